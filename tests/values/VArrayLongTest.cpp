// Tests of the arrays of fixed-size elements: for every numeric kind the searches, the binary search, both sort
// paths and the stream form in literal bytes; the kinds' own conversions, extremes and statistics; and the Boolean
// array's bits, block sizes, sorts and stream form.
#include "corvel/values/VArrayLong.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/support/ValueStreamForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// Indices are one-based, so values[0] goes to element 1. Each number passes through VLong and
// FromValue, so the array does its own narrowing or widening; in the Boolean array a nonzero
// number becomes true.
template <class ARRAY> ARRAY Make(const std::vector<int32_t>& values) {
    ARRAY array(VIndex(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array.FromValue(VLong(values[i]), VIndex(i + 1));
    return array;
}

// Widens each element to double so that one expected list serves all element types. Values up to
// 2^53 in size come through exactly, which covers the small numbers compared here.
template <class ARRAY> std::vector<double> Elements(const ARRAY& array) {
    std::vector<double> values;
    for (VIndex i = 1; i <= array.GetCount(); ++i) {
        VReal element;
        array.GetValue(element, i);
        values.push_back(element.GetReal());
    }
    return values;
}

// Brackets each test with the library's enter and leave calls. Arrays and values belong inside the
// test body, where they are destroyed before TearDown runs.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- What every numeric kind does alike

template <class ARRAY> class NumericArrayTest : public ArrayTest {};

using NumericArrays = ::testing::Types<VArrayByte, VArrayWord, VArrayLong, VArrayLong8, VArrayReal>;
// Each TYPED_TEST below runs once for each listed type. A type added here must provide Element,
// QuickFind and the value conversions, and must hold -100 to 100.
TYPED_TEST_SUITE(NumericArrayTest, NumericArrays);

// The relation reads "element, method, value": in {4, 7, 4, 2} a search for CM_SMALLER than 4
// stops at the 2 in position 4. The start element itself is examined, and a start of 0 or beyond
// the count gives -1.
TYPED_TEST(NumericArrayTest, FindsInBothDirectionsByEachRelation) {
    const TypeParam array = Make<TypeParam>({4, 7, 4, 2});
    struct Row {
        int32_t value;
        VIndex start;
        bool forward;
        CompareMethod method;
        VIndex expected;
    } rows[] = {
        {4, 1, true, CM_EQUAL, 1},
        {4, 2, true, CM_EQUAL, 3},
        {4, 4, false, CM_EQUAL, 3},
        {4, 1, true, CM_SMALLER, 4},
        {4, 4, false, CM_BIGGER, 2},
        {4, 2, true, CM_SMALLER_OR_EQUAL, 3},
        {5, 4, false, CM_BIGGER_OR_EQUAL, 2},
        {9, 1, true, CM_EQUAL, -1},
        {4, 0, true, CM_EQUAL, -1},
        {4, 5, true, CM_EQUAL, -1},
        {4, 2, true, CompareMethod(7), 2}, // no relation: the start itself
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.value << " from " << row.start << " method " << row.method);
        // The first overload takes any value object and converts it, the second takes the native
        // element type. Both must give the same index.
        EXPECT_EQ(array.Find(VLong(row.value), row.start, row.forward, row.method), row.expected);
        EXPECT_EQ(array.Find(typename TypeParam::Element(row.value), row.start, row.forward, row.method), row.expected);
    }
    // In an empty array even start 1 is out of range, so nothing is read.
    EXPECT_EQ(TypeParam().Find(VLong(4), 1, true, CM_EQUAL), -1);
}

// The binary search needs ascending order and returns a one-based index. The hits cover the first,
// middle and last positions; 4 falls in the gap between -3 and 5 and gives -1. Finding -3 also
// requires the narrow types to compare as signed.
TYPED_TEST(NumericArrayTest, QuickFindSearchesAnAscendingArray) {
    using E = typename TypeParam::Element;
    const TypeParam array = Make<TypeParam>({-3, 5, 9, 20, 21});
    EXPECT_EQ(array.QuickFind(E(9)), 3);
    EXPECT_EQ(array.QuickFind(E(-3)), 1);
    EXPECT_EQ(array.QuickFind(E(21)), 5);
    EXPECT_EQ(array.QuickFind(E(4)), -1);
    EXPECT_EQ(TypeParam().QuickFind(E(4)), -1);
}

TYPED_TEST(NumericArrayTest, SortsBothPathsInBothDirections) {
    // The lengths run from short to long so that both sort paths are taken.
    for (VIndex count : {3, 9, 10, 257}) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE(::testing::Message() << count << (descending ? " descending" : " ascending"));
            // Seeding with the count repeats the same input for both directions and on each run,
            // so a failure can be reproduced.
            std::mt19937 random{uint32_t(count)};
            std::vector<int32_t> values(static_cast<size_t>(count));
            // The values lie between -100 and 99, which a signed byte can hold. With 257 elements
            // and only 200 possible values, duplicates are certain.
            for (int32_t& v : values)
                v = int32_t(random() % 200) - 100; // fits every width, with repeats
            TypeParam array = Make<TypeParam>(values);
            array.Sort(1, count, descending);
            // std::sort supplies the expected order. Equal numbers cannot be told apart, so the
            // comparison asks nothing about stability.
            std::vector<double> expected(values.begin(), values.end());
            std::sort(expected.begin(), expected.end());
            if (descending)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Elements(array), expected);
        }
    }
    TypeParam part = Make<TypeParam>({9, 5, 3, 1});
    // Both bounds are one-based and inclusive: only the 5 and the 3 change places, while the 9
    // before and the 1 after stay put.
    part.Sort(2, 3, false);
    EXPECT_EQ(Elements(part), (std::vector<double>{9, 3, 5, 1}));
    part.Sort(1, 1, false); // bad bounds
    EXPECT_EQ(Elements(part), (std::vector<double>{9, 3, 5, 1}));
}

TYPED_TEST(NumericArrayTest, ReadsBackWhatItWritesInEitherOrder) {
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "plain");
        const TypeParam written = Make<TypeParam>({1, -2, 100});
        const Bytes form = test::WrittenForm(written, swap);
        // The form is a four-byte count followed by the raw elements: 4 + 3 * 1 = 7 bytes for the
        // byte array, 4 + 3 * 8 = 28 for eight-byte elements.
        EXPECT_EQ(form.size(), 4 + 3 * sizeof(typename TypeParam::Element));
        // The target starts with one element, so the read has to replace the old content and
        // change the count.
        TypeParam read = Make<TypeParam>({5});
        int64_t position = 0;
        EXPECT_EQ(test::ReadForm(read, form, swap, &position), VE_OK);
        EXPECT_EQ(position, int64_t(form.size()));
        EXPECT_EQ(Elements(read), (std::vector<double>{1, -2, 100}));
    }
    // This is a count of -1 in either byte order. The read consumes the four count bytes, reports
    // success and leaves the existing elements as they were.
    const Bytes negative = {0xFF, 0xFF, 0xFF, 0xFF};
    TypeParam kept = Make<TypeParam>({5});
    int64_t position = 0;
    EXPECT_EQ(test::ReadForm(kept, negative, false, &position), VE_OK);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(Elements(kept), (std::vector<double>{5}));
}

TYPED_TEST(NumericArrayTest, BadIndicesReadZeroAndStoreNothing) {
    TypeParam array = Make<TypeParam>({1, 2});
    // Index 0 and count + 1 are the nearest bad indices on each side. Storing there neither fails
    // loudly nor grows the array.
    array.FromValue(VLong(9), 0);
    array.FromValue(VLong(9), 3);
    EXPECT_EQ(Elements(array), (std::vector<double>{1, 2}));
    // Starting from 7 shows that a bad index really writes 0 into the target instead of leaving it
    // alone.
    VLong out(7);
    array.GetValue(out, 3);
    EXPECT_EQ(out.GetLong(), 0);
    // The caller owns the clone. Its kind is the array's element kind, whatever type the value had
    // when it was stored.
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(2));
    EXPECT_EQ(clone->GetValueInfo()->GetKind(), array.GetElemValueKind());
    EXPECT_EQ(clone->GetLong(), 2);
    EXPECT_FALSE(clone->IsNull());
    EXPECT_EQ(array.CompareTo(VLong(2), false, 2), CR_EQUAL);
    // The result describes the element relative to the argument: element 2 holds 2, which is
    // smaller than 3.
    EXPECT_EQ(array.CompareTo(VLong(3), false, 2), CR_SMALLER);
    EXPECT_EQ(array.CompareTo(VLong(-3), false, 1), CR_BIGGER);
}

// ---- Each kind's own form and rules

TEST_F(ArrayTest, StreamFormsInLiteralBytes) {
    // The function in make returns a new object that the loop below takes into a unique_ptr. The
    // two byte lists are the same value written without and with byte swapping.
    struct Row {
        const char* name;
        std::function<VValue*()> make;
        Bytes plain;
        Bytes swapped;
    };
    const Row rows[] = {
        {"bytes",
         [] {
             // Single bytes have no order to swap, so the two forms differ in the count alone; -1
             // is stored as 0xFF.
             return new VArrayByte(Make<VArrayByte>({1, -1}));
         },
         {0x02, 0x00, 0x00, 0x00, 0x01, 0xFF},
         {0x00, 0x00, 0x00, 0x02, 0x01, 0xFF}},
        {"words",
         [] {
             // Swapping works inside each element and never moves elements: -2 is 0xFFFE, written
             // FE FF or FF FE, and stays second.
             return new VArrayWord(Make<VArrayWord>({1, -2}));
         },
         {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFE, 0xFF},
         {0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xFF, 0xFE}},
        {"longs",
         [] { return new VArrayLong(Make<VArrayLong>({0x01020304})); },
         {0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01},
         {0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}},
        {"long longs",
         [] { return new VArrayLong8(Make<VArrayLong8>({-2})); },
         {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"reals",
         [] { return new VArrayReal(Make<VArrayReal>({1})); },
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F},
         {0x00, 0x00, 0x00, 0x01, 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"Booleans",
         [] {
             // The first element takes the lowest bit: elements 1, 3, 4 and 8 give 1 + 4 + 8 + 128
             // = 0x8D. Eight elements fill one byte exactly, yet a second, zero byte follows.
             // Swapping touches the count only.
             return new VArrayBoolean(Make<VArrayBoolean>({1, 0, 1, 1, 0, 0, 0, 1}));
         },
         {0x08, 0x00, 0x00, 0x00, 0x8D, 0x00},
         {0x00, 0x00, 0x00, 0x08, 0x8D, 0x00}},
        {"no Boolean", [] { return new VArrayBoolean(-1); }, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VValue> value(row.make());
        EXPECT_EQ(test::WrittenForm(*value, false), row.plain);
        EXPECT_EQ(test::WrittenForm(*value, true), row.swapped);
        // Generate makes a new object of the same kind from the type information. Reading the
        // swapped form into it and writing it plainly shows that the swap is undone on reading,
        // not merely carried along.
        const std::unique_ptr<VValue> read(value->GetValueInfo()->Generate());
        EXPECT_EQ(test::ReadForm(*read, row.swapped, true), VE_OK);
        EXPECT_EQ(test::WrittenForm(*read, false), row.plain);
    }
}

TEST_F(ArrayTest, EachKindTakesAndGivesItsOwnWidth) {
    VArrayByte bytes(1);
    // 300 - 256 = 44.
    bytes.FromValue(VLong(300), 1); // the low byte of the value's GetByte
    EXPECT_EQ(bytes.GetByte(1), 44);
    VString text;
    // The search narrows its argument as storing does, so "300" also becomes 44 and matches the
    // stored element.
    text.FromCString("300");
    EXPECT_EQ(bytes.Find(text, 1, true, CM_EQUAL), 1); // a search reads the text as a word, then its low byte
    VArrayWord words(1);
    // Narrowing to 16 bits wraps instead of clamping: 70000 - 65536 = 4464.
    words.FromValue(VLong(70000), 1);
    EXPECT_EQ(words.GetWord(1), 4464);
    VArrayLong8 longs(1);
    // A real loses its fraction toward zero: -3.9 becomes -3, not -4.
    longs.FromValue(VReal(-3.9), 1);
    EXPECT_EQ(longs.GetLong8(1), -3);
    VArrayReal reals(1);
    // 2^53 is the limit up to which a double represents every integer exactly; larger 64-bit
    // values may be rounded when stored in this array.
    reals.FromValue(VLong8(int64_t(1) << 53), 1);
    EXPECT_EQ(reals.GetReal(1), 9007199254740992.0);

    VString out;
    longs.GetValue(out, 1);
    EXPECT_EQ(out.GetLong(), -3);
    // The clone is a VReal even though the element was set from a VLong8.
    const std::unique_ptr<VValueSingle> clone(reals.CloneValue(1));
    EXPECT_NE(dynamic_cast<VReal*>(clone.get()), nullptr);
}

TEST_F(ArrayTest, ExtremesOfTheSmallIntegers) {
    // An empty array gives the lowest value of its type as the maximum and the highest as the
    // minimum. Callers that must tell "empty" from a real -128 have to check the count first.
    EXPECT_EQ(VArrayByte().GetMax(), -128);
    EXPECT_EQ(VArrayByte().GetMin(), 127);
    EXPECT_EQ(VArrayWord().GetMax(), -32768);
    EXPECT_EQ(VArrayWord().GetMin(), 32767);
    EXPECT_EQ(VArrayLong().GetMax(), INT32_MIN);
    EXPECT_EQ(VArrayLong().GetMin(), INT32_MAX);
    const VArrayLong longs = Make<VArrayLong>({3, -1, 8, 2});
    EXPECT_EQ(longs.GetMin(), -1);
    EXPECT_EQ(longs.GetMax(), 8);
    EXPECT_EQ(Make<VArrayWord>({3, -1}).GetMin(), -1);
    // The bytes compare as signed: taken as unsigned, -100 would be 156 and beat the 5.
    EXPECT_EQ(Make<VArrayByte>({-100, 5, -7}).GetMax(), 5);
}

TEST_F(ArrayTest, RealStatisticsAndNaN) {
    const VArrayReal pair = Make<VArrayReal>({1, 3});
    EXPECT_EQ(pair.GetSum(), 4.0);
    EXPECT_EQ(pair.GetAverage(), 2.0);
    // The squares are those of the distances from the average 2: (1 - 2)^2 + (3 - 2)^2 = 2, not 1
    // + 9 = 10.
    EXPECT_EQ(pair.GetSquareSum(), 2.0);
    // The square sum 2 is divided by the count 2; dividing by the count minus one would give 2.
    EXPECT_EQ(pair.GetStdDev(), 1.0); // the variance
    // With no elements the average and the variance are defined as 0, so no division by a zero
    // count shows up as NaN.
    const VArrayReal empty;
    EXPECT_EQ(empty.GetSum(), 0.0);
    EXPECT_EQ(empty.GetAverage(), 0.0);
    EXPECT_EQ(empty.GetSquareSum(), 0.0);
    EXPECT_EQ(empty.GetStdDev(), 0.0);

    VArrayReal withNaN = Make<VArrayReal>({1, 0, 2});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    withNaN.FromReal(nan, 2);
    // NaN is unequal even to itself, so the search misses it although element 2 holds it.
    EXPECT_EQ(withNaN.Find(nan, 1, true, CM_EQUAL), -1);
    EXPECT_EQ(withNaN.Find(1.5, 1, true, CM_BIGGER), 3); // the NaN is in no relation
    // Going backward from 3, the 2 is not smaller than 1.5, the NaN is passed over, and the 1
    // matches.
    EXPECT_EQ(withNaN.Find(1.5, 3, false, CM_SMALLER), 1);
    EXPECT_EQ(withNaN.QuickFind(nan), -1);
}

// ---- The Boolean array

std::vector<bool> Bits(const VArrayBoolean& array) {
    // Reading through GetBoolean compares the logical elements only. Spare bits in the last byte
    // do not show here; tests that care about them look at the data block or the stream form.
    std::vector<bool> bits;
    for (VIndex i = 1; i <= array.GetCount(); ++i)
        bits.push_back(array.GetBoolean(i));
    return bits;
}

VArrayBoolean BooleansOf(const std::vector<bool>& bits) {
    VArrayBoolean array(VIndex(bits.size()));
    for (size_t i = 0; i < bits.size(); ++i)
        array.FromBoolean(bits[i], VIndex(i + 1));
    return array;
}

// For a positive count the block holds count / 8 + 1 bytes: 7 gives 1, 8 gives 2 and 16 gives 3. A
// count of 0 has no block at all.
TEST_F(ArrayTest, BooleanBlocksHoldOneByteMoreAtMultiplesOfEight) {
    struct Row {
        VIndex count;
        int32_t bytes;
    } rows[] = {{0, 0}, {1, 1}, {7, 1}, {8, 2}, {9, 2}, {16, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(VArrayBoolean(row.count).GetDataSize(), row.bytes);
    }
    // A negative count is taken as 0 elements but still gets one byte, unlike a count of exactly
    // 0.
    const VArrayBoolean negative(-3);
    EXPECT_EQ(negative.GetCount(), 0);
    EXPECT_EQ(negative.GetDataSize(), 1);
}

TEST_F(ArrayTest, BooleanNewElementsAreAlwaysFalse) {
    VArrayBoolean array = BooleansOf({true, true, true, true, true});
    // Shrinking from five true elements must clear bits 2 to 4, or growing to six would bring them
    // back as true.
    ASSERT_TRUE(array.SetCount(2));
    ASSERT_TRUE(array.SetCount(6)); // the bits that were true come back false
    EXPECT_EQ(Bits(array), (std::vector<bool>{true, true, false, false, false, false}));
    // Only the first two bits remain: 1 + 2 = 0x03.
    EXPECT_EQ(array.LockAndGetData()[0], 0x03);
    // The new element is false and pushes the later ones up by one bit.
    array.Insert(1, 1);
    EXPECT_EQ(Bits(array), (std::vector<bool>{false, true, true, false, false, false, false}));
    // Removes one element starting at the second; the following bits move down and the bit freed
    // at the end becomes 0.
    array.Delete(2, 1);
    EXPECT_EQ(Bits(array), (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_EQ(array.LockAndGetData()[0], 0x02); // nothing left beyond the count
    // A negative count is accepted and empties the array.
    EXPECT_TRUE(array.SetCount(-1));
    EXPECT_EQ(array.GetCount(), 0);
}

TEST_F(ArrayTest, BooleanSortsCountOrCompare) {
    // Bounds are one-based and inclusive, false sorts before true, and elements outside the bounds
    // keep their values. Bounds with from equal to to count as bad and change nothing.
    struct Row {
        const char* name;
        std::vector<bool> start;
        VIndex from;
        VIndex to;
        bool descending;
        std::vector<bool> expected;
    } rows[] = {
        {"whole, ascending", {true, false, true}, 1, 3, false, {false, true, true}},
        {"whole, descending", {true, false, true}, 1, 3, true, {true, true, false}},
        {"a part, descending", {true, false, true}, 2, 3, true, {true, true, false}},
        {"a part, ascending", {true, true, false, false}, 1, 3, false, {false, true, true, false}},
        {"bad bounds", {true, false}, 2, 2, false, {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VArrayBoolean array = BooleansOf(row.start);
        array.Sort(row.from, row.to, row.descending);
        EXPECT_EQ(Bits(array), row.expected);
    }
    // Across whole bytes: 21 elements, 8 true.
    std::vector<bool> many(21, false);
    // The positions lie in all three bytes and on both sides of the boundaries at 8 and 16.
    for (size_t i : {0, 3, 8, 9, 15, 16, 19, 20})
        many[i] = true;
    VArrayBoolean array = BooleansOf(many);
    array.Sort(1, 21, false);
    std::vector<bool> expected(21, false);
    // 21 elements less 8 true ones leave 13 false, so the true ones start at offset 13.
    std::fill(expected.begin() + 13, expected.end(), true);
    EXPECT_EQ(Bits(array), expected);
    // Unsort does not bring back the order from before the sort.
    array.Unsort();
    EXPECT_EQ(Bits(array), expected);
}

TEST_F(ArrayTest, BooleanSearchesAndComparisons) {
    const VArrayBoolean array = BooleansOf({false, true, false, true});
    // If CM_SMALLER counted, the false in element 1 would match first; the search looks for
    // equality and gives 2.
    EXPECT_EQ(array.Find(true, 1, true, CM_SMALLER), 2); // the method is not used
    EXPECT_EQ(array.Find(true, 3, false, CM_EQUAL), 2);
    // The number 0 converts to false. Element 2 is true, so the next false is element 3.
    EXPECT_EQ(array.Find(VLong(0), 2, true, CM_EQUAL), 3);
    EXPECT_EQ(array.Find(true, 5, true, CM_EQUAL), -1);
    EXPECT_EQ(BooleansOf({false, false}).Find(true, 1, true, CM_EQUAL), -1);
    EXPECT_EQ(array.CompareTo(VBoolean(true), false, 2), CR_EQUAL);
    EXPECT_EQ(array.CompareTo(VBoolean(false), false, 2), CR_BIGGER);
    EXPECT_EQ(array.CompareTo(VBoolean(true), false, 1), CR_SMALLER);
    // A bad index reads as false.
    EXPECT_FALSE(array.GetBoolean(9));
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(4));
    EXPECT_NE(dynamic_cast<VBoolean*>(clone.get()), nullptr);
    EXPECT_TRUE(clone->GetBoolean());
    const VArrayBoolean copy(array);
    EXPECT_EQ(Bits(copy), Bits(array));
}

TEST_F(ArrayTest, BooleanReadingIgnoresTheWritersSpareBits) {
    VArrayBoolean array;
    // 0xFD is 1111 1101 in binary: the low three bits give true, false, true, and the upper five
    // belong to no element. They must be cleared on reading, since writing sends the whole byte
    // and growing would expose them.
    EXPECT_EQ(test::ReadForm(array, {0x03, 0x00, 0x00, 0x00, 0xFD}, false), VE_OK); // bits beyond the third are set
    EXPECT_EQ(Bits(array), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(test::WrittenForm(array, false), (Bytes{0x03, 0x00, 0x00, 0x00, 0x05}));
    VArrayBoolean cut;
    // Nine elements need 9 / 8 + 1 = 2 bytes. The short read reports the end of the stream and
    // leaves the array empty instead of half filled.
    EXPECT_EQ(test::ReadForm(cut, {0x09, 0x00, 0x00, 0x00, 0xFF}, false),
              VE_STREAM_EOF); // two bytes announced, one there
    EXPECT_EQ(cut.GetCount(), 0);
}

// ---- Times and durations

VTime Day(int16_t year, int16_t month, int16_t day, int16_t millisecond = 0) {
    VTime time;
    // Hour, minute and second stay 0, so two results differ only by date and milliseconds.
    time.FromUTCTime(year, month, day, 0, 0, 0, millisecond);
    return time;
}

TEST_F(ArrayTest, TimesAreStampsInTheStreamAndTimesOutside) {
    VArrayTime array(2);
    array.FromTime(Day(2000, 1, 2, 5), 1);
    // Each time takes eight bytes, in plain order the milliseconds (5), the day (2), the month (1)
    // and the year (0x07D0 = 2000). The second element was never set and is all zero.
    EXPECT_EQ(test::WrittenForm(array, false),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x01, 0xD0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Swapping reverses the eight bytes as one number, not field by field, so the year comes
    // first. Both sides must keep to this for the forms to match.
    EXPECT_EQ(test::WrittenForm(array, true),
              (Bytes{0x00, 0x00, 0x00, 0x02, 0x07, 0xD0, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}));
    VArrayTime read;
    EXPECT_EQ(test::ReadForm(read, test::WrittenForm(array, true), true), VE_OK);
    // Starting from the current time shows that GetTime really overwrites its target.
    VTime out(eInitWithCurrentTime);
    read.GetTime(out, 1);
    EXPECT_EQ(out, Day(2000, 1, 2, 5));
    read.GetTime(out, 3); // a bad index leaves the time alone
    EXPECT_EQ(out, Day(2000, 1, 2, 5));

    const std::unique_ptr<VValueSingle> clone(array.CloneValue(9)); // a bad index: the zero date
    ASSERT_NE(dynamic_cast<VTime*>(clone.get()), nullptr);
    EXPECT_EQ(*static_cast<VTime*>(clone.get()), VTime());
    EXPECT_EQ(array.CompareTo(Day(2000, 1, 2, 5), false, 1), CR_EQUAL);
    EXPECT_EQ(array.CompareTo(Day(2000, 1, 3), false, 1), CR_SMALLER);
    // Appending returns the index of the new element, which is the new count.
    EXPECT_EQ(array.AppendTime(Day(1999, 12, 31)), 3);
    EXPECT_EQ(array.AppendLong(5), 4); // not a time: a cleared element
    EXPECT_EQ(array.CompareTo(VTime(), false, 4), CR_EQUAL);
}

TEST_F(ArrayTest, TimesSortAndFindInTheirOrder) {
    // The list holds 2000-01-01 twice and two pairs that differ by milliseconds alone, so both
    // ties and the finest step of the order are tested.
    const VTime days[] = {Day(2001, 3, 1),    Day(1999, 12, 31, 999), Day(2001, 2, 28), Day(2000, 1, 1),
                          Day(2024, 2, 29),   Day(1999, 12, 31),      Day(2000, 1, 1),  Day(1970, 1, 1),
                          Day(2001, 3, 1, 1), Day(1600, 3, 15),       Day(2100, 1, 1)};
    // Takes the first 4 or all 11 days, a short and a longer sort.
    for (VIndex count : {4, 11}) {
        SCOPED_TRACE(count);
        VArrayTime array(count);
        for (VIndex i = 1; i <= count; ++i)
            array.FromTime(days[i - 1], i);
        array.Sort(1, count, false);
        std::vector<VTime> expected(days, days + count);
        std::sort(expected.begin(), expected.end());
        for (VIndex i = 1; i <= count; ++i) {
            VTime element;
            array.GetTime(element, i);
            EXPECT_EQ(element, expected[size_t(i - 1)]) << i;
        }
        // In the sorted list of 11, 1600, 1970 and the two times of 1999-12-31 come first, so the
        // earlier of the equal days is at 5. In the list of 4 only one time precedes it.
        EXPECT_EQ(array.Find(Day(2000, 1, 1), 1, true, CM_EQUAL), count == 4 ? 2 : 5);
        // Searching backward from the end, the first smaller element is the one just before the
        // equal days.
        EXPECT_EQ(array.Find(Day(2000, 1, 1), count, false, CM_SMALLER), count == 4 ? 1 : 4);
        EXPECT_EQ(array.Find(Day(2001, 3, 1), 1, true, CM_BIGGER_OR_EQUAL), count == 4 ? 4 : 8);
        array.Sort(1, count, true);
        VTime first;
        array.GetTime(first, 1);
        EXPECT_EQ(first, expected.back());
    }
}

// Elements are stored as signed 64-bit milliseconds: 1500 is 0x05DC, two seconds are 2000 =
// 0x07D0, and -1 is eight bytes of 0xFF.
TEST_F(ArrayTest, DurationsKeepMillisecondsAndTakeTheValuesDurations) {
    VArrayDuration array(3);
    array.FromDuration(VDuration(1500), 1);
    array.FromValue(VLong(2), 2); // a long gives seconds
    array.FromValue(VDuration(-1), 3);
    EXPECT_EQ(test::WrittenForm(array, false),
              (Bytes{0x03, 0x00, 0x00, 0x00, 0xDC, 0x05, 0,    0,    0,    0,    0,    0,    0xD0, 0x07,
                     0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    VDuration out(77);
    array.GetDuration(out, 4); // a bad index: 0 milliseconds
    EXPECT_EQ(out.ConvertToMilliseconds(), 0);
    // The order becomes -1, 1500, 2000; the indices expected below refer to it.
    array.Sort(1, 3, false);
    array.GetDuration(out, 1);
    EXPECT_EQ(out.ConvertToMilliseconds(), -1);
    EXPECT_EQ(array.QuickFind(VDuration(1500)), 2);
    EXPECT_EQ(array.QuickFind(VDuration(1501)), -1);
    // The search converts the number as storing does: 2 means 2000 milliseconds, which is element
    // 3.
    EXPECT_EQ(array.Find(VLong(2), 1, true, CM_EQUAL), 3);
    EXPECT_EQ(array.Find(VDuration(0), 3, false, CM_SMALLER), 1);
    EXPECT_EQ(array.CompareTo(VDuration(1500), false, 2), CR_EQUAL);
    EXPECT_EQ(array.CompareTo(VDuration(1501), false, 2), CR_SMALLER);
    // Outward conversion to a plain number also counts in seconds, here with the fraction kept:
    // 1500 milliseconds give 1.5.
    VReal seconds;
    array.GetValue(seconds, 2);
    EXPECT_EQ(seconds.GetReal(), 1.5);
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(3));
    ASSERT_NE(dynamic_cast<VDuration*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<VDuration*>(clone.get())->ConvertToMilliseconds(), 2000);
    EXPECT_EQ(array.AppendDuration(VDuration(9)), 4);
    // Unlike FromValue, which turns a number into seconds, appending a real adds an element of 0
    // milliseconds. The returned index still grows.
    EXPECT_EQ(array.AppendReal(3.0), 5); // not a duration: a cleared element
    array.GetDuration(out, 5);
    EXPECT_EQ(out.ConvertToMilliseconds(), 0);
}

} // namespace
} // namespace corv
