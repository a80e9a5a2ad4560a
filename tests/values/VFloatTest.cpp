// Tests of the decimal value: descriptor, packed and stream forms in literal bytes, the checks of the stream
// reader, text forms, conversions, flags, comparisons and the arithmetic.
#include "corvel/values/VFloat.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/ValueStreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<unsigned char>;

// Keeps the low byte of each character, so it suits the digits, signs and points of number text.
// The length comes from the string itself, not from a terminator.
std::string Narrow(const VString& s) {
    std::string out;
    for (int32_t i = 0; i < s.GetLength(); ++i)
        out.push_back(char(s.GetCPointer()[i]));
    return out;
}

/// A decimal read from text.
VFloat F(const char* text) {
    // Text that is not a number reads as 0 and not as null ("abc" gives "0.0" in TextForm), so a
    // typing slip in a test number shows up as a wrong value, not as a failure here.
    VFloat f;
    VString s;
    s.FromCString(text);
    f.FromString(s);
    return f;
}

// Goes through GetString, which makes the string null for a null decimal, so this suits decimals
// that are not null.
std::string Text(const VFloat& f) {
    VString s;
    f.GetString(s);
    return Narrow(s);
}

/// Expects `f` to hold the number of `expected` (compared as numbers).
void ExpectNumber(const VFloat& f, const char* expected) {
    // Equality looks at the number alone: the null flag of `f` does not matter, and many tests
    // below rely on that when they check the number kept by a null decimal. "1e3" and "1000" would
    // also pass as the same.
    EXPECT_TRUE(f == F(expected)) << Text(f) << " is not " << expected;
}

/// The packed form of `f`.
Bytes Packed(const VFloat& f) {
    // Three spare bytes follow the space the value asks for, filled with a pattern that is not a
    // digit pair, so a write slightly too long stays inside the buffer and shows in the end
    // pointer.
    Bytes bytes(f.GetSpace(0) + 3, 0xCC);
    auto* end = static_cast<unsigned char*>(f.WriteToPtr(bytes.data(), false, 0));
    // The end pointer has to agree with GetSpace, since callers reserve that many bytes before
    // writing. After a mismatch the form is still cut at the real end, so the comparison in the
    // test shows the bytes too.
    EXPECT_EQ(end, bytes.data() + f.GetSpace(0));
    bytes.resize(size_t(end - bytes.data()));
    return bytes;
}

// ---- Descriptor

TEST(VFloatTest, KindSevenCreatesDecimals) {
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_FLOAT), &VFloat::sInfo);
    EXPECT_EQ(VFloat::sInfo.GetKind(), VK_FLOAT);
    EXPECT_EQ(VFloat::sInfo.GetRegistryKind(), VK_FLOAT);
    EXPECT_EQ(VFloat::sInfo.GetAvgSpace(), 25u);
    // Both ways of making a value hand over a raw pointer that the caller owns; the loop puts each
    // one in a unique_ptr.
    VValue* const made[] = {VValue::NewValueFromValueKind(VK_FLOAT), VFloat::sInfo.Generate(nullptr)};
    for (VValue* raw : made) {
        const std::unique_ptr<VValue> value(raw);
        ASSERT_NE(value, nullptr);
        // Compares the dynamic type, so a value of a class derived from VFloat would not pass
        // either.
        EXPECT_EQ(typeid(*value), typeid(VFloat));
        EXPECT_EQ(value->GetValueInfo(), &VFloat::sInfo);
        // A fresh decimal is the number 0, not null, and already dirty. The read tests below set
        // the opposite flags first, to see whether a read touches them.
        EXPECT_FALSE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());
        EXPECT_TRUE(value->CanBeEvaluated());
        EXPECT_EQ(Text(*static_cast<VFloat*>(value.get())), "0.0");
    }
}

// ---- Packed form

struct FormCase {
    const char* number;
    // Four bytes of exponent, one of sign (1, 0 or 0xFF for -1), four of digit count, then as many
    // bytes as there are digits. The digits stand two to a byte from the front, each byte 0 to 99,
    // and the bytes left over are 0.
    Bytes little;
    // Differs from the little-endian form only in the exponent and the count, since the sign and
    // the digit pairs are single bytes.
    Bytes big;
};

// The number is 0.d1d2d3... times ten to the exponent. For 123 that is 0.1230 x 10^3: exponent 3,
// sign 1, count 3, pairs 12 and 30 (0x0C, 0x1E), and a third byte of 0 because the count is 3. For
// 0.005 it is 0.50 x 10^-2: exponent -2 and the single pair 50. Zero has sign 0 and still one
// digit.
std::vector<FormCase> FormCases() {
    return {
        {"123",
         {0x03, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x1E, 0x00},
         {0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x0C, 0x1E, 0x00}},
        {"0",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
        {"-0.5",
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x32},
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x32}},
        {"0.005",
         {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x32},
         {0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x01, 0x32}},
        {"-12.5",
         {0x02, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x32, 0x00},
         {0x00, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x03, 0x0C, 0x32, 0x00}},
        {"1234",
         {0x04, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x0C, 0x22, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x04, 0x0C, 0x22, 0x00, 0x00}},
    };
}

// Takes each form through the ways in and out of packed memory: writing, measuring, three ways of
// reading, comparing in place, and swapping.
TEST(VFloatTest, PackedFormsInLiteralBytes) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.number);
        const VFloat f = F(c.number);
        // Packed forms are in the host's byte order, so the literal bytes are those of a
        // little-endian host.
        EXPECT_EQ(Packed(f), c.little);
        EXPECT_EQ(f.GetSpace(0), uint32_t(c.little.size()));
        // The size is found from the bytes alone, as 9 bytes of header plus the digit count: 9 + 3
        // = 12 for 123.
        EXPECT_EQ(VFloat::sInfo.GetSizeOfValueDataPtr(c.little.data()), uint32_t(c.little.size()));

        // Read back by the value, the packed constructor and the descriptor: the same number; the
        // value's own read leaves its flags alone.
        VFloat read(7);
        // Null and not dirty are the opposite of a fresh value's flags, and 7 is none of the
        // numbers in the table, so both a changed flag and an unread number would show.
        read.SetNull(true);
        read.SetDirty(false);
        // The pointer returned is one past the form, which lets a caller read packed values that
        // lie one after another.
        EXPECT_EQ(read.LoadFromPtr(c.little.data(), false), c.little.data() + c.little.size());
        EXPECT_TRUE(read == f);
        EXPECT_TRUE(read.IsNull());
        EXPECT_FALSE(read.IsDirty());
        EXPECT_TRUE(VFloat(c.little.data(), false) == f);
        // The descriptor makes a new value that the caller owns. Unlike the value's own read
        // above, it comes out not null and dirty.
        std::unique_ptr<VValue> loaded(VFloat::sInfo.LoadFromPtr(c.little.data(), false));
        EXPECT_EQ(loaded->CompareToSameKind(&f, false), CR_EQUAL);
        EXPECT_FALSE(loaded->IsNull());
        EXPECT_TRUE(loaded->IsDirty());
        EXPECT_TRUE(f.EqualToSameKindPtr(c.little.data(), false));

        // Swapped from the host's order and back: the same end pointer both ways.
        Bytes swapped = c.little;
        // The flag says whether the bytes are in the host's order on entry. The end of the form
        // follows from the digit count, so the call has to know in which order that count stands.
        EXPECT_EQ(VFloat::sInfo.ByteSwapPtr(swapped.data(), true), swapped.data() + swapped.size());
        EXPECT_EQ(swapped, c.big);
        EXPECT_EQ(VFloat::sInfo.ByteSwapPtr(swapped.data(), false), swapped.data() + swapped.size());
        EXPECT_EQ(swapped, c.little);
    }
}

// Checks each pair in both directions and each number against itself, so the expected result
// follows from the two indexes alone.
TEST(VFloatTest, PackedFormsCompareByNumber) {
    // The order of this list is the expected result, so a new number has to go in at its place.
    // 0.005 and 0.05 differ only in their exponent, and 1, 123 and 1234 begin with the same digit;
    // the negative numbers show that a larger exponent then means a smaller number.
    const char* const ascending[] = {"-1e10", "-12.5", "-0.5", "0", "0.005", "0.05", "1", "123", "1234"};
    const size_t count = sizeof ascending / sizeof ascending[0];
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            const VFloat x = F(ascending[i]);
            const VFloat y = F(ascending[j]);
            // The comparison results are taken as -1, 0 and 1, for smaller, equal and larger.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            const Bytes pa = Packed(x);
            const Bytes pb = Packed(y);
            // Compares the two packed forms without a value object; the calls after these take one
            // or both sides as a decimal and have to agree with them.
            EXPECT_EQ(VFloat::sInfo.CompareTwoPtrToData(pa.data(), pb.data(), true), expected);
            EXPECT_EQ(VFloat::sInfo.CompareTwoPtrToDataBegining(pa.data(), pb.data(), false), expected);
            EXPECT_EQ(VFloat::sInfo.CompareTwoPtrToDataWithOptions(pa.data(), pb.data(), VCompareOptions()), expected);
            EXPECT_EQ(x.CompareToSameKindPtr(pb.data(), false), expected);
            EXPECT_EQ(x.CompareToSameKindPtrWithOptions(pb.data(), VCompareOptions()), expected);
            EXPECT_EQ(x.CompareToSameKind(&y, true), expected);
            EXPECT_EQ(x.CompareToSameKindWithOptions(&y, VCompareOptions()), expected);
            EXPECT_EQ(x.CompareTo(y, false), expected);
            EXPECT_EQ(x.EqualToSameKind(&y, false), expected == 0);
            EXPECT_EQ(x == y, expected == 0);
            EXPECT_EQ(x != y, expected != 0);
            EXPECT_EQ(x < y, expected < 0);
            EXPECT_EQ(x <= y, expected <= 0);
            EXPECT_EQ(x > y, expected > 0);
            EXPECT_EQ(x >= y, expected >= 0);
        }
    }
}

// ---- Stream form

/// The memory streams take their buffers from the memory manager.
class VFloatStreamTest : public testing::Test {
protected:
    // GoogleTest calls TearDown even when a fatal assertion ends the test body, so entering and
    // leaving stay paired. Streams that are locals of a body are destroyed before the library is
    // left.
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

using test::ReadStreamBytes;
using test::StreamBytes;

// On a little-endian host the stream form equals the packed form, so one table serves both;
// swapping gives the big-endian column.
TEST_F(VFloatStreamTest, StreamFormsInBothByteOrders) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.number);
        const VFloat f = F(c.number);
        EXPECT_EQ(StreamBytes(f, false), c.little);
        EXPECT_EQ(StreamBytes(f, true), c.big);
        for (bool swap : {false, true}) {
            SCOPED_TRACE(swap ? "swapped" : "little-endian");
            VFloat read(99);
            // Reading from a stream replaces the number and leaves both flags as they were, just
            // like reading the packed form.
            read.SetNull(true);
            read.SetDirty(false);
            int64_t position = 0;
            EXPECT_EQ(ReadStreamBytes(read, swap ? c.big : c.little, swap, &position), VE_OK);
            // The read takes exactly the bytes of the form in both orders, so the next value in a
            // stream begins where this one ends.
            EXPECT_EQ(position, int64_t(c.little.size()));
            EXPECT_TRUE(read == f);
            EXPECT_TRUE(read.IsNull());
            EXPECT_FALSE(read.IsDirty());
        }
    }
}

TEST_F(VFloatStreamTest, ANullDecimalWritesItsNumberAndValuesTravelWithTheirKind) {
    VFloat f = F("-12.5");
    f.SetNull(true);
    // Index 4 is the -12.5 row of FormCases, so a row put in before it would break this. The null
    // flag is not in the form: a null decimal gives the same bytes as one that is not null.
    EXPECT_EQ(StreamBytes(f, false), FormCases()[4].little);

    // The stream is written and closed before it is opened for reading. PutValue records the kind
    // with each value, which is how GetValue can create a decimal without being told the type.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutValue(F("123")), VE_OK);
    EXPECT_EQ(stream.PutValue(F("0.005")), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // Read in the order in which they were put; the caller owns each value returned.
    std::unique_ptr<VValue> first(stream.GetValue());
    std::unique_ptr<VValue> second(stream.GetValue());
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    // Fatal, because the casts below dereference both pointers.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ExpectNumber(*static_cast<VFloat*>(first.get()), "123");
    ExpectNumber(*static_cast<VFloat*>(second.get()), "0.005");
}

// Most rows change one field of a form that would otherwise read. A form refused for its content
// gives a bad argument, and a form that ends too soon gives end of stream.
TEST_F(VFloatStreamTest, MalformedFormsAreStreamErrorsAndLeaveZero) {
    struct Row {
        const char* name;
        Bytes bytes;
        VError error;
    };
    // The count bytes A1 86 01 00 are 100001, which is beyond the limit. The largest count,
    // 0x7FFFFFFF, is a bad argument although only one digit byte follows, so the count is checked
    // before the digits are fetched. A count of 5 with two bytes left is acceptable in itself and
    // fails as end of stream. The exponents refused are the two ends of a 32-bit integer.
    const Row rows[] = {
        {"no digits", {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, VE_STREAM_BAD_ARGUMENT},
        {"negative digit count", {0x01, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}, VE_STREAM_BAD_ARGUMENT},
        {"digit count beyond the limit",
         {0x01, 0x00, 0x00, 0x00, 0x01, 0xA1, 0x86, 0x01, 0x00, 0x10},
         VE_STREAM_BAD_ARGUMENT},
        {"largest digit count", {0x01, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x10}, VE_STREAM_BAD_ARGUMENT},
        {"digit count beyond the data",
         {0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x10, 0x20},
         VE_STREAM_EOF},
        {"sign out of range", {0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x10}, VE_STREAM_BAD_ARGUMENT},
        {"zero sign with a digit",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x50},
         VE_STREAM_BAD_ARGUMENT},
        {"a sign without a digit",
         {0x01, 0x00, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
         VE_STREAM_BAD_ARGUMENT},
        {"digit byte above 99",
         {0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x64, 0x00},
         VE_STREAM_BAD_ARGUMENT},
        {"exponent beyond the limit",
         {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10},
         VE_STREAM_BAD_ARGUMENT},
        {"exponent below the limit",
         {0x00, 0x00, 0x00, 0x80, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10},
         VE_STREAM_BAD_ARGUMENT},
        {"cut in the header", {0x01, 0x00, 0x00, 0x00, 0x01, 0x01}, VE_STREAM_EOF},
        {"cut in the digits", {0x02, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0C}, VE_STREAM_EOF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts at 42 so that the sign 0 below proves the failed read cleared the number and did
        // not just leave it alone.
        VFloat read(42);
        read.SetDirty(false);
        EXPECT_EQ(ReadStreamBytes(read, r.bytes, false), r.error);
        EXPECT_EQ(read.Sign(), 0);
        // A failed read does not make the value null, so the caller learns of the failure from the
        // error alone.
        EXPECT_FALSE(read.IsNull());
        EXPECT_FALSE(read.IsDirty());
    }

    // The error is sticky: a good form after a bad one is not read.
    const Bytes two = {0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x10, 0x03,
                       0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x1E, 0x00};
    // The first 10 bytes are a form with the sign 5, which is refused; the 12 bytes after them are
    // the good form of 123.
    VConstPtrStream stream(two.data(), uint32_t(two.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    VFloat first;
    // Holds 5 beforehand, so the zero after the refused read comes from that read.
    VFloat second(5);
    EXPECT_EQ(first.ReadFromStream(&stream, 0), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(second.ReadFromStream(&stream, 0), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(second.Sign(), 0);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
}

// The reader accepts these forms and brings them to the same number as the normalised form, so
// equality does not depend on how a form was written.
TEST_F(VFloatStreamTest, FormsThatAreNotNormalisedReadAsTheirNumber) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* number;
    };
    // With exponent 1 the pair 32 is 0.32 x 10 = 3.2, and the zero pairs after it add nothing. A
    // count of 1 uses only the tens of its byte, so 29 reads as 0.2 x 10 = 2. With the sign 0 the
    // exponent has no effect.
    const Row rows[] = {
        // 0.0123 x 10^3 with a leading zero pair: 12.3.
        {"leading zero digit", {0x03, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 1, 23, 0, 0}, "12.3"},
        {"trailing zero digits", {0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 32, 0, 0, 0}, "3.2"},
        // The units of an odd last digit are not a digit of the number.
        {"units after the odd last digit", {0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 29}, "2"},
        {"zero with an exponent", {0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VFloat read;
        int64_t position = 0;
        EXPECT_EQ(ReadStreamBytes(read, r.bytes, false, &position), VE_OK);
        // The zero bytes that fill the form up to its count are read past as well.
        EXPECT_EQ(position, int64_t(r.bytes.size()));
        ExpectNumber(read, r.number);
    }
}

// The fixed text of a small form, written straight from its digit bytes, is the text of the number read from it:
// normalised or not, whatever the place of the point, and nothing is written without room for all of it.
TEST_F(VFloatStreamTest, TheFixedTextOfASmallFormIsThatOfItsNumber) {
    // Collects stream forms from four sources: the literal table, numbers of very different size,
    // the point at each place among the digits, and forms that are not normalised.
    std::vector<Bytes> forms;
    for (const FormCase& c : FormCases())
        forms.push_back(c.little);
    // Large and small exponents need zeros that are not in the digit bytes: 1e30 has one digit and
    // a long tail of zeros, and -7e-40 has its zeros after the point.
    for (const char* number : {"12345.67", "-0.000123", "1e30", "-7e-40", "100", "0.1", "99999999999999999999", "1.5",
                               "12.25", "-123.456", "98765.4321", "5", "-0.5", "0.07", "1234567890123.45678", "7e3"})
        forms.push_back(StreamBytes(F(number), false));
    // The point at every place among an odd and an even count of digits, splitting a digit pair or not.
    for (const std::string digits : {"123456789", "1234567891"}) {
        // With 9 digits the point takes 8 places and with 10 digits it takes 9. At 3 the number is
        // 123.456789 and the point falls inside the pair 34; at 2 it falls between 12 and 34.
        for (size_t point = 1; point < digits.size(); ++point) {
            const std::string number = digits.substr(0, point) + "." + digits.substr(point);
            forms.push_back(StreamBytes(F(number.c_str()), false));
            forms.push_back(StreamBytes(F(("-" + number).c_str()), false));
        }
    }
    // Leading and trailing zero digits (a zero pair, and the units of an even count's last pair: 1.230), the units
    // after an odd last digit, and a zero with an exponent.
    forms.push_back({0x03, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 1, 23, 0, 0});
    forms.push_back({0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 32, 0, 0, 0});
    forms.push_back({0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 12, 30, 0, 0});
    forms.push_back({0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 29});
    forms.push_back({0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    // Exponent -5, sign -1 and the three digits 0, 0, 5: -0.005 x 10^-5, which is -0.00000005.
    forms.push_back({0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0, 50, 0});
    for (const Bytes& form : forms) {
        // The writer below is given no length for the form, so the form is measured against its
        // real size first.
        ASSERT_EQ(VFloat::MeasureSmallForm(form.data(), int64_t(form.size())), form.size());
        VFloat read;
        ASSERT_EQ(ReadStreamBytes(read, form, false), VE_OK);
        // The expected text comes from a decimal read from the same bytes, so the test holds the
        // direct writer and the decimal's own writer to one result.
        std::string expected(read.GetFixedTextLength(), '\0');
        read.WriteFixedText(expected.data());
        SCOPED_TRACE(expected);
        // Two extra characters as a marker: if they are still there afterwards, the writer added
        // no terminator and did not run past the text.
        std::string text(expected.size() + 2, '#');
        EXPECT_EQ(VFloat::WriteSmallFormFixedText(form.data(), text.data(), text.size()), expected.size());
        EXPECT_EQ(text, expected + "##");
        // Room for exactly the text is enough.
        std::string tight(expected.size(), '#');
        EXPECT_EQ(VFloat::WriteSmallFormFixedText(form.data(), tight.data(), tight.size()), expected.size());
        EXPECT_EQ(tight, expected);
        std::string short_(expected.size(), '#');
        // With one character too few the result is still the full length, so a caller tells that
        // nothing was written by comparing the result with the room it gave.
        EXPECT_EQ(VFloat::WriteSmallFormFixedText(form.data(), short_.data(), expected.size() - 1), expected.size());
        EXPECT_EQ(short_, std::string(expected.size(), '#')) << "nothing written without room for the whole text";
    }
}

// A form is measured exactly when it reads: every digit byte a pair of two digits, wherever a bad one stands and
// whether bytes of the next value follow the form or not, and the sign 0 exactly when every digit is 0 (of the last
// byte of an odd count only its tens).
TEST_F(VFloatStreamTest, AFormIsMeasuredExactlyWhenItReads) {
    // Builds a form with exponent 3 from a sign, a digit count and digit pairs. The caller may
    // pass pairs and signs that do not fit together.
    auto form = [](int8_t sign, int32_t count, const std::vector<unsigned char>& pairs, size_t following) {
        Bytes bytes = {0x03, 0x00, 0x00, 0x00, static_cast<unsigned char>(sign)};
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(uint32_t(count) >> shift));
        bytes.insert(bytes.end(), pairs.begin(), pairs.end());
        // There are (count + 1) / 2 pairs, never more than the count when it is at least 1, so
        // this only adds zeros and cuts no pair off.
        bytes.resize(9 + size_t(count), 0);
        // 0x77 is 119, not a valid digit pair, so a measurement that looked beyond the form would
        // wrongly refuse it.
        bytes.resize(bytes.size() + following, 0x77);
        return bytes;
    };
    // Holds the reader and the measurement to the same answer without saying which answer is
    // right; what is refused is fixed by the literal rows of the malformed forms above. A form
    // that does not read must measure as 0.
    auto check = [](const Bytes& bytes, size_t size, const char* what) {
        SCOPED_TRACE(what);
        VFloat read;
        const bool reads = ReadStreamBytes(read, bytes, false) == VE_OK;
        const uint32_t measured = VFloat::MeasureSmallForm(bytes.data(), int64_t(bytes.size()));
        EXPECT_EQ(measured != 0, reads);
        EXPECT_EQ(measured, reads ? size : 0u);
    };
    // One to 17 digits make one to nine pairs, so the checks run over short and longer runs of
    // digit bytes, with odd and even counts.
    for (int32_t count = 1; count <= 17; ++count) {
        const int32_t pairCount = (count + 1) / 2;
        for (const size_t following : {size_t(0), size_t(8)}) {
            // -1 stands for no bad pair; the other values put the bad byte at each pair in turn,
            // the last one included.
            for (int32_t bad = -1; bad < pairCount; ++bad) {
                // 100 is the first value that is not a pair of digits, and 0xFF is the largest
                // byte, which would look negative if it were taken as signed.
                for (const unsigned char value : {static_cast<unsigned char>(100), static_cast<unsigned char>(0xFF)}) {
                    std::vector<unsigned char> pairs;
                    // Good pairs lie between 11 and 98, so none is 0 and the sign 1 fits them: k =
                    // 1 gives 24, and k = 7 gives 11 + 91 % 88 = 14.
                    for (int32_t k = 0; k < pairCount; ++k)
                        pairs.push_back(k == bad ? value : static_cast<unsigned char>(11 + (k * 13) % 88));
                    const std::string what = "count " + std::to_string(count) + ", bad pair " + std::to_string(bad) +
                                             ", " + std::to_string(following) + " bytes after";
                    check(form(1, count, pairs, following), 9 + size_t(count), what.c_str());
                }
            }
            // The sign against the digits: zeros, a lone units digit after an odd count's last tens.
            const std::vector<unsigned char> zeros(size_t(pairCount), 0);
            std::vector<unsigned char> unitsOnly = zeros;
            // A last byte of 05 is a real digit when the count is even. When it is odd, only the
            // tens count, the digits are all 0, and the form needs the sign 0.
            unitsOnly.back() = 5;
            // For all-zero digits only the sign 0 fits; -1 and 1 are tried so that the measurement
            // has to refuse them together with the reader.
            for (const int8_t sign : {int8_t(-1), int8_t(0), int8_t(1)}) {
                check(form(sign, count, zeros, following), 9 + size_t(count), "zero digits");
                check(form(sign, count, unitsOnly, following), 9 + size_t(count), "a units digit last");
            }
        }
    }
}

TEST_F(VFloatStreamTest, ManyDigitsRoundTrip) {
    // More digits than one read chunk holds, odd in number.
    std::string digits = "9";
    // The factor 7 shares no divisor with 10, so the digits run through all ten values: 3, 0, 7,
    // 4, 1, 8, 5, 2, 9, 6 and again. With the 9 in front and the 1 at the end there are 1202
    // digits.
    for (int i = 0; i < 1200; ++i)
        digits.push_back(char('0' + (i * 7 + 3) % 10));
    digits.push_back('1');
    const VFloat f = F(("-0." + digits).c_str());
    // The first and last digits are not 0, so normalising drops none; a smaller count here would
    // mean the text was cut when it was read.
    ASSERT_EQ(f.SignificantDigits(), int32_t(digits.size()));
    const Bytes bytes = StreamBytes(f, true);
    // The header takes 9 bytes and there is one byte for each digit, although two digits share a
    // byte: 9 + 1202 = 1211.
    EXPECT_EQ(bytes.size(), 9 + digits.size());
    VFloat read;
    EXPECT_EQ(ReadStreamBytes(read, bytes, true), VE_OK);
    EXPECT_TRUE(read == f);
    EXPECT_EQ(Text(read), "-0." + digits);
}

// ---- Text and conversions

TEST(VFloatTest, TextForm) {
    // A whole number gets ".0", an exponent is written out (1.5E3 gives 1500.0), and blanks in
    // front are skipped. Text without a number gives 0 that is not null.
    const char* const rows[][2] = {{"123", "123.0"},    {"100", "100.0"},      {"0.001", "0.001"},
                                   {"-12.5", "-12.5"},  {"-0.25", "-0.25"},    {"0", "0.0"},
                                   {"1.5E3", "1500.0"}, {"  -7e-3", "-0.007"}, {"abc", "0.0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        const VFloat f = F(row[0]);
        EXPECT_EQ(Text(f), row[1]);
        EXPECT_FALSE(f.IsNull());
    }

    // A null decimal makes the string null; a null string makes the decimal null and leaves its number.
    VFloat f = F("2.5");
    f.SetNull(true);
    VString s;
    // Starts as a string that is not null, so the null flag seen below comes from GetString.
    s.FromCString("kept");
    f.GetString(s);
    EXPECT_TRUE(s.IsNull());
    VFloat g = F("4.5");
    g.FromString(s);
    EXPECT_TRUE(g.IsNull());
    // Taking the null flag off again shows that the number from before the null string is still
    // there.
    g.SetNull(false);
    ExpectNumber(g, "4.5");
}

TEST(VFloatTest, IntegerAndRealConversions) {
    struct Row {
        const char* number;
        int32_t l;
        int64_t l8;
        int16_t word;
        double real;
        bool boolean;
    };
    // Integers drop the fraction towards zero and stop at the ends of their range. The word is the
    // low 16 bits of the 32-bit result: 70000 is 0x11170, so 0x1170 = 4464, and a number stopped
    // at INT32_MAX gives 0xFFFF = -1. The boolean looks at the number before any of this, so
    // -0.0001 is true although its integers are 0.
    const Row rows[] = {
        {"2.9", 2, 2, 2, 2.9, true},
        {"-2.9", -2, -2, -2, -2.9, true},
        {"0", 0, 0, 0, 0.0, false},
        {"-0.0001", 0, 0, 0, -0.0001, true},
        {"70000", 70000, 70000, 4464, 70000.0, true},
        {"12345678901.5", INT32_MAX, 12345678901, -1, 12345678901.5, true},
        {"-1e20", INT32_MIN, INT64_MIN, 0, -1e20, true},
        {"1e20", INT32_MAX, INT64_MAX, -1, 1e20, true},
        {"0.1", 0, 0, 0, 0.1, true},
        {"1e400", INT32_MAX, INT64_MAX, -1, std::numeric_limits<double>::infinity(), true},
        {"-1e-400", 0, 0, 0, -0.0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        const VFloat f = F(r.number);
        EXPECT_EQ(f.GetLong(), r.l);
        EXPECT_EQ(f.GetLong8(), r.l8);
        EXPECT_EQ(f.GetLong8OrMilliSeconds(), r.l8);
        EXPECT_EQ(f.GetWord(), r.word);
        // Compared exactly, not within a tolerance. A number too large for a double becomes
        // infinity and one too small becomes zero; -0.0 equals 0.0 here, so the sign of that zero
        // is not checked.
        EXPECT_EQ(f.GetReal(), r.real);
        EXPECT_EQ(f.GetBoolean(), r.boolean);
        // The byte is 0 in each row, even where the word is not: 2.9 gives the word 2 and the byte
        // 0.
        EXPECT_EQ(f.GetByte(), 0);
    }
    // The nearest double of a long text.
    EXPECT_EQ(F("0.1000000000000000055511151231257827021181583404541015625").GetReal(), 0.1);
    EXPECT_EQ(F("3.141592653589793238462643383279502884197").GetReal(), M_PI);
}

TEST(VFloatTest, NumberTextDoesNotDependOnTheLocale) {
    // The C library's number functions follow the locale's decimal mark. Under a comma locale they
    // would stop reading "2.5" at the point or write "0,1", so text in both directions is checked
    // while this object lives.
    test::StCommaLocale comma;
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a comma decimal mark";
    VFloat f(0.1);
    EXPECT_EQ(Text(f), "0.1");
    EXPECT_EQ(F("2.5").GetReal(), 2.5);
    EXPECT_EQ(F("-1.25e2").GetLong(), -125);
    f.FromReal(1234.5);
    EXPECT_EQ(Text(f), "1234.5");
}

TEST(VFloatTest, ConstructorsAndSettersKeepTheFlagsAsStated) {
    ExpectNumber(VFloat(0.1), "0.1");
    // A double is taken to 15 significant digits, not with its exact binary expansion. That is why
    // 0.1 becomes exactly 0.1 and a third becomes fifteen 3s.
    ExpectNumber(VFloat(1.0 / 3.0), "0.333333333333333");
    ExpectNumber(VFloat(int32_t(-7)), "-7");
    // The one 64-bit value whose positive counterpart does not fit, so it cannot be converted by
    // negating it first.
    ExpectNumber(VFloat(int64_t(INT64_MIN)), "-9223372036854775808");
    // There is no earlier number to keep in a constructor, so a value made from NaN is null with
    // the number 0.
    const VFloat nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(nan.IsNull());
    EXPECT_EQ(nan.Sign(), 0);
    EXPECT_TRUE(VFloat(std::numeric_limits<double>::infinity()).IsNull());

    // A double that is not finite makes the value null and keeps the number; always dirty.
    VFloat f(int32_t(5));
    f.SetDirty(false);
    f = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.IsDirty());
    ExpectNumber(f, "5");
    f.SetDirty(false);
    f.FromReal(2.5);
    EXPECT_FALSE(f.IsNull());
    EXPECT_TRUE(f.IsDirty());
    f.SetDirty(false);
    // Setting the same number again still makes the value dirty, unlike the integer setters below.
    f.FromReal(2.5);
    EXPECT_TRUE(f.IsDirty());

    // The setters through SetNull alone make a value dirty only when the null flag changes.
    f.SetDirty(false);
    // The number goes from 2.5 to 9 and the dirty flag stays off, because the value was not null
    // before and is not null after.
    f.FromLong(9);
    EXPECT_FALSE(f.IsDirty());
    ExpectNumber(f, "9");
    f.FromLong8(INT64_MAX);
    f.FromWord(-3);
    f.FromBoolean(true);
    EXPECT_FALSE(f.IsDirty());
    ExpectNumber(f, "1");
    // From null to not null is a change of the flag, so the same kind of setter now does make the
    // value dirty.
    f.SetNull(true);
    f.SetDirty(false);
    f.FromLong8(-12);
    EXPECT_FALSE(f.IsNull());
    EXPECT_TRUE(f.IsDirty());
    ExpectNumber(f, "-12");

    // Clear keeps the flags: a null decimal stays null, with the number 0.
    f.SetNull(true);
    f.SetDirty(false);
    f.Clear();
    EXPECT_TRUE(f.IsNull());
    EXPECT_FALSE(f.IsDirty());
    EXPECT_EQ(f.Sign(), 0);

    // Copies carry the number and the null flag, and are dirty.
    VFloat source = F("-3.75");
    source.SetNull(true);
    // The source is not dirty, so the dirty flag of each copy below comes from the copying and is
    // not carried over from it.
    source.SetDirty(false);
    const VFloat copy(source);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_TRUE(copy.IsDirty());
    ExpectNumber(copy, "-3.75");
    std::unique_ptr<VValue> clone(source.Clone());
    EXPECT_TRUE(clone->IsNull());
    EXPECT_TRUE(clone->IsDirty());
    EXPECT_EQ(clone->CompareToSameKind(&source, false), CR_EQUAL);
    VFloat assigned(int32_t(1));
    assigned.SetDirty(false);
    assigned = source;
    EXPECT_TRUE(assigned.IsNull());
    EXPECT_TRUE(assigned.IsDirty());
    ExpectNumber(assigned, "-3.75");
    VFloat same;
    same.SetDirty(false);
    EXPECT_TRUE(same.FromValueSameKind(&source));
    EXPECT_TRUE(same.IsNull());
    EXPECT_TRUE(same.IsDirty());
    ExpectNumber(same, "-3.75");
    // Assigning an integer takes away the null flag that came with the copy above.
    assigned = int32_t(8);
    EXPECT_FALSE(assigned.IsNull());
    ExpectNumber(assigned, "8");
}

TEST(VFloatTest, DecimalsFillAndTakeDecimals) {
    VFloat source = F("6.25");
    source.SetNull(true);
    VFloat target(int32_t(1));
    // The target starts at 1 and not null, so both the number and the null flag have to arrive
    // from the source; the same holds for the two ways that follow.
    source.GetFloat(target);
    EXPECT_TRUE(target.IsNull());
    ExpectNumber(target, "6.25");

    VFloat viaValue(int32_t(1));
    source.GetValue(viaValue);
    EXPECT_TRUE(viaValue.IsNull());
    ExpectNumber(viaValue, "6.25");

    VFloat fromValue(int32_t(1));
    fromValue.FromValue(source);
    EXPECT_TRUE(fromValue.IsNull());
    ExpectNumber(fromValue, "6.25");

    VFloat fromFloat(int32_t(1));
    source.SetNull(false);
    // The opposite case: a source that is not null clears the null flag of the target.
    fromFloat.SetNull(true);
    fromFloat.FromFloat(source);
    EXPECT_FALSE(fromFloat.IsNull());
    ExpectNumber(fromFloat, "6.25");
}

TEST(VFloatTest, OtherKindsGiveAndTakeDecimals) {
    struct Row {
        const char* name;
        // Makes a new value on each call; the caller owns it.
        std::function<VValueSingle*()> make;
        const char* given; // the decimal that the value's GetFloat gives
        double taken;      // GetReal of the value after FromFloat(70000.75)
    };
    // 70000.75 loses its fraction in the integer kinds, and the small ones keep the low bits:
    // 70000 is 0x11170, so the byte holds 0x70 = 112 and the word 0x1170 = 4464. The boolean
    // becomes 1 because the number is not 0.
    const Row rows[] = {
        {"boolean", [] { return new VBoolean(true); }, "1", 1.0},
        {"byte", [] { return new VByte(int8_t(-2)); }, "-2", 112.0},
        {"word", [] { return new VWord(int16_t(300)); }, "300", 4464.0},
        {"long", [] { return new VLong(int32_t(-7)); }, "-7", 70000.0},
        {"long long", [] { return new VLong8(int64_t(12345678901234)); }, "12345678901234", 70000.0},
        {"real, to 15 digits", [] { return new VReal(0.1); }, "0.1", 70000.75},
        {"string", [] { return new VString(VString("3.25")); }, "3.25", 70000.75},
        {"duration, in seconds", [] { return new VDuration(2500); }, "2.5", 70.0},
        {"time, which gives no decimal", [] { return new VTime(); }, "0", 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<VValueSingle> value(r.make());
        // 77 is not given by any row, so a kind that wrote nothing into the decimal would be
        // noticed; the time does write a 0.
        VFloat given(int32_t(77));
        value->GetFloat(given);
        ExpectNumber(given, r.given);
        VFloat viaValue(int32_t(77));
        viaValue.FromValue(*value);
        ExpectNumber(viaValue, r.given);
        // A decimal can be compared with a value of another kind. The real 0.1 equals the decimal
        // 0.1 here, not its longer binary expansion.
        EXPECT_EQ(F(r.given).CompareTo(*value, false), CR_EQUAL);
        // -1000000 lies below each number given in the table, the smallest being -7.
        EXPECT_EQ(F("-1000000").CompareTo(*value, false), CR_SMALLER);

        value->FromFloat(F("70000.75"));
        EXPECT_EQ(value->GetReal(), r.taken);
    }

    // The null flag travels with the conversions to and from numbers and text.
    VFloat nullDecimal = F("5");
    nullDecimal.SetNull(true);
    VLong number(int32_t(1));
    number.FromFloat(nullDecimal);
    EXPECT_TRUE(number.IsNull());
    // The number is carried over together with the null flag, so the 5 can be read from a null
    // integer.
    EXPECT_EQ(number.GetLong(), 5);
    VString text("x");
    text.FromFloat(nullDecimal);
    EXPECT_TRUE(text.IsNull());
    VFloat fromNullText = F("9");
    VString nullText("7");
    nullText.SetNull(true);
    nullText.GetFloat(fromNullText);
    EXPECT_TRUE(fromNullText.IsNull());
    // A null string passes on only its null flag: the 9 stays and the 7 in the string is not
    // taken.
    ExpectNumber(fromNullText, "9");
    text.FromFloat(F("-12.5"));
    EXPECT_EQ(Narrow(text), "-12.5");
}

// ---- Arithmetic

using Binary = void (VFloat::*)(VFloat&, const VFloat&) const;
using Unary = void (VFloat::*)(VFloat&) const;

/// One operation of a decimal: binary with `b`, or unary when `b` is null. The expected text is the exact
/// text form when `exactText`, else a number compared as a number.
struct OperationCase {
    const char* name;
    const char* a;
    // Exactly one of `binary` and `unary` is set in a case; CheckOperations calls `unary` whenever
    // `binary` is null. Both kinds write into their first argument.
    Binary binary;
    Unary unary;
    const char* b;
    const char* expected;
    bool exactText;
};

void CheckOperations(const std::vector<OperationCase>& cases) {
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + c.a + (c.b != nullptr ? std::string(" and ") + c.b : ""));
        // Starts at 7, which no case expects, so an operation that left its result alone would
        // fail.
        VFloat result(int32_t(7));
        // The operation is called through a pointer to a member, and the operands are temporaries
        // that live until the call has finished.
        if (c.binary != nullptr)
            (F(c.a).*c.binary)(result, F(c.b));
        else
            (F(c.a).*c.unary)(result);
        if (c.exactText)
            EXPECT_EQ(Text(result), c.expected);
        else
            ExpectNumber(result, c.expected);
    }
}

// The precision is 30 significant digits, or the digit count of the longest operand when that is
// larger: 1 / 3 gives thirty 3s, while a dividend of 40 digits gives a quotient of 40. The
// exponent of a power counts as an operand too.
TEST(VFloatTest, ArithmeticWorksToThirtyDigitsOrTheOperandsDigits) {
    // Cases with exact text also fix how the result is written. The power with the 40-digit
    // exponent is compared as a number, because its fortieth digit is a 0 that the text of a
    // normalised number would not show.
    CheckOperations({
        {"divide", "1", &VFloat::Divide, nullptr, "3", "0.333333333333333333333333333333", true},
        {"divide", "1234567890123456789012345678901234567890", &VFloat::Divide, nullptr, "3",
         "411522630041152263004115226300411522630.0", true},
        {"divide", "1.000000000000000000000000000000000000001", &VFloat::Divide, nullptr, "3",
         "0.3333333333333333333333333333333333333337", true},
        {"sqrt", "2", nullptr, &VFloat::Sqrt, nullptr, "1.41421356237309504880168872421", true},
        // Trailing zeros are not digits of the number: 30 places.
        {"sqrt", "2.00000000000000000000000000000000000000", nullptr, &VFloat::Sqrt, nullptr,
         "1.41421356237309504880168872421", true},
        {"sqrt", "2.000000000000000000000000000000000000001", nullptr, &VFloat::Sqrt, nullptr,
         "1.41421356237309504880168872420969807857", true},
        {"pow", "2", &VFloat::Pow, nullptr, "0.5", "1.41421356237309504880168872421", false},
        {"pow", "1.5", &VFloat::Pow, nullptr, "2.5", "2.75567596063107536047194458404", false},
        {"pow", "2", &VFloat::Pow, nullptr, "0.5000000000000000000000000000000000000001",
         "1.414213562373095048801688724209698078570", false},
        {"log", "1", nullptr, &VFloat::Log, nullptr, "0", false},
        {"exp", "1", nullptr, &VFloat::Exp, nullptr, "2.71828182845904523536028747135", false},
        {"add", "0.1", &VFloat::Add, nullptr, "0.2", "0.3", false},
        {"sub", "0.1", &VFloat::Sub, nullptr, "0.2", "-0.1", false},
        {"multiply", "1.5", &VFloat::Multiply, nullptr, "-0.02", "-0.03", false},
        {"integer divide", "10", &VFloat::IntegerDivide, nullptr, "3", "3", false},
        {"remainder", "10", &VFloat::IntegerDivRemainder, nullptr, "3", "1", false},
        {"abs", "-4.5", nullptr, &VFloat::Abs, nullptr, "4.5", false},
        {"negate", "-4.5", nullptr, &VFloat::Negate, nullptr, "4.5", false},
        {"negate", "0", nullptr, &VFloat::Negate, nullptr, "0", false},
    });
}

// An operation without a real result writes 0 into its result, so a caller cannot tell it from a
// true 0 by the number and has to check the operands beforehand.
TEST(VFloatTest, DomainErrorsGiveZero) {
    CheckOperations({
        {"divide", "1", &VFloat::Divide, nullptr, "0", "0", false},
        {"remainder", "5", &VFloat::IntegerDivRemainder, nullptr, "0", "0", false},
        {"pow", "-8", &VFloat::Pow, nullptr, "0.5", "0", false},
        {"sqrt", "-1", nullptr, &VFloat::Sqrt, nullptr, "0", false},
        {"log", "0", nullptr, &VFloat::Log, nullptr, "0", false},
        {"asin", "2", nullptr, &VFloat::Asin, nullptr, "0", false},
    });
}

TEST(VFloatTest, RoundingAndIntegerParts) {
    struct Row {
        const char* x;
        int32_t places;
        const char* rounded;
        const char* floor;
        const char* ceil;
    };
    // Round counts its places after the first significant digit, not after the point: 12.345 with
    // 2 places keeps the three digits 12.3, and 0.995 with 1 place keeps two and carries up to 1.
    // With -5 places one digit is still kept, so -7.5 becomes -8. Floor and Ceil go by the number
    // line, so for -12.35 they give -13 and -12.
    const Row rows[] = {
        {"12.345", 2, "12.3", "12", "13"},
        {"-12.35", 2, "-12.4", "-13", "-12"},
        {"0.995", 1, "1", "0", "1"},
        {"-7.5", -5, "-8", "-8", "-7"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        // One result serves all three operations, each of which replaces the number of the one
        // before.
        VFloat result;
        F(r.x).Round(result, r.places);
        ExpectNumber(result, r.rounded);
        F(r.x).Floor(result);
        ExpectNumber(result, r.floor);
        F(r.x).Ceil(result);
        ExpectNumber(result, r.ceil);
    }
}

TEST(VFloatTest, ResultsKeepTheirFlagsAndMayBeTheOperand) {
    VFloat result(int32_t(1));
    // Arithmetic replaces only the number. A result that was null stays null, unlike with the
    // setters, so a caller who reuses a null decimal has to clear the flag.
    result.SetNull(true);
    result.SetDirty(false);
    F("2").Multiply(result, F("21"));
    EXPECT_TRUE(result.IsNull());
    EXPECT_FALSE(result.IsDirty());
    ExpectNumber(result, "42");

    VFloat x = F("2.5");
    // The result is both operands at once, so an operation must not overwrite its operands before
    // it has finished reading them.
    x.Add(x, x);
    ExpectNumber(x, "5");
    x.Divide(x, F("4"));
    ExpectNumber(x, "1.25");
    // The square root of 1.25 to 30 digits, with the operand again as its own result.
    x.Sqrt(x);
    ExpectNumber(x, "1.11803398874989484820458683437");
}

TEST(VFloatTest, FieldsPiAndRandom) {
    struct Row {
        const char* x;
        int16_t sign;
        int32_t exponent;
        int32_t digits;
        bool integer;
    };
    // Exponent() is the place of the first digit, as in 1.23 x 10^2 for 123, and so one less than
    // the exponent in the packed form, which is 3. Zero answers exponent 0 and one digit. Zeros at
    // the end are not counted: -1.5e3 has two digits and is still an integer, because both stand
    // before the point.
    const Row rows[] = {{"123", 1, 2, 3, true},    {"0.005", 1, -3, 1, false}, {"-12.5", -1, 1, 3, false},
                        {"0", 0, 0, 1, true},      {"1e30", 1, 30, 1, true},   {"-1.5e3", -1, 3, 2, true},
                        {"0.999", 1, -1, 3, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        const VFloat f = F(r.x);
        EXPECT_EQ(f.Sign(), r.sign);
        EXPECT_EQ(f.Exponent(), r.exponent);
        EXPECT_EQ(f.SignificantDigits(), r.digits);
        EXPECT_EQ(f.IsInteger(), r.integer);
    }

    VFloat pi;
    VFloat::Pi(pi);
    // Only the first 32 decimals are compared below; this count covers the length of the constant.
    EXPECT_EQ(pi.SignificantDigits(), 132);
    EXPECT_EQ(Text(pi).substr(0, 34), "3.14159265358979323846264338327950");

    const VFloat zero;
    const VFloat one(int32_t(1));
    // The numbers differ from run to run, so only their range is checked: 0 may occur, 1 may not.
    for (int i = 0; i < 50; ++i) {
        VFloat r;
        VFloat::Random(r);
        EXPECT_TRUE(r >= zero);
        EXPECT_TRUE(r < one);
    }
}

} // namespace
} // namespace corv
