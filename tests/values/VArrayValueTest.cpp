// Tests of the value array base: counts and the exact element block, insertion, deletion and moves, copies, the
// multi-criteria, synchronized and selection/quicksort paths, the fixed shuffle, the stream frame and its bounded
// reading, the kind descriptors and the appends through each class's conversions.
#include "corvel/values/VArrayValue.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/support/RecordingHeap.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/ValueStreamForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// Sets the count first through the constructor, then fills the elements in place. Vector offsets
// start at 0 and array indices at 1, hence i + 1. An empty vector gives an array of count 0.
VArrayLong Longs(const std::vector<int32_t>& values) {
    VArrayLong array(VIndex(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array.FromLong(values[i], VIndex(i + 1));
    return array;
}

// Turns the array into a plain vector, so one EXPECT_EQ checks the count and the values together
// and prints both sides when they differ.
std::vector<int32_t> Elements(const VArrayLong& array) {
    std::vector<int32_t> values;
    for (VIndex i = 1; i <= array.GetCount(); ++i)
        values.push_back(array.GetLong(i));
    return values;
}

// One VString serves for the whole loop, so its text is converted and stored before the next
// GetString puts another element into it.
std::vector<std::string> Texts(const VArrayString& array) {
    std::vector<std::string> texts;
    VString s;
    for (VIndex i = 1; i <= array.GetCount(); ++i) {
        array.GetString(s, i);
        texts.push_back(test::UTF8(s));
    }
    return texts;
}

// The arrays are locals of the test bodies, so they are destroyed before TearDown leaves the
// library.
class VArrayValueTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- Counts and the block

TEST_F(VArrayValueTest, TheBlockHoldsExactlyTheElementsAndAddsZeros) {
    test::StRecordingMemoryManager memory; // new blocks are full of 0xAA
    VArrayLong array(5);
    EXPECT_EQ(array.GetDataSize(), 20);
    for (VIndex i = 1; i <= 5; ++i)
        array.FromLong(100 + i, i);
    EXPECT_TRUE(array.SetCount(2));
    // Two longs take 2 x 4 = 8 bytes: the data size follows the count down and shows no spare room
    // from the five elements before.
    EXPECT_EQ(array.GetDataSize(), 8);
    EXPECT_TRUE(array.SetCount(4));
    // Elements 3 and 4 held 103 and 104 before the cut to two. Reading them as 0 shows that growth
    // clears what it adds, neither bringing back old values nor showing the heap's fill.
    EXPECT_EQ(Elements(array), (std::vector<int32_t>{101, 102, 0, 0}));
    EXPECT_TRUE(array.SetCount(-3)); // taken as 0
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetDataSize(), 0);
    // Without elements there is no block, so a null pointer here means an empty array and not a
    // failed lock. Empty is also not the same as null, as IsNull shows below.
    EXPECT_EQ(array.LockAndGetData(), nullptr);
    EXPECT_TRUE(array.IsDirty());
    EXPECT_FALSE(array.IsNull());
}

TEST_F(VArrayValueTest, SizesAreComputedInSixtyFourBitsAndRefusedBeyondTheLimit) {
    VArrayLong8 array(3);
    EXPECT_FALSE(array.SetCount(INT32_MAX)); // 16 GiB of elements
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetDataSize(), 24);
    // Were the product taken in 32 bits, this request would look like a block of 0 bytes and
    // succeed, leaving a count of 2^29 with no memory behind it.
    EXPECT_FALSE(array.SetCount(0x20000000)); // 2^29 x 8 overflows 32 bits to 0
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_FALSE(array.SetDataSize(VArrayValue::kMaxDataSize + 1));
    // Index 4 is a legal place to insert into three elements, so it is the size that is refused.
    // The new count, 3 + INT32_MAX, would not fit a signed 32-bit integer either.
    EXPECT_FALSE(array.Insert(4, INT32_MAX));
    EXPECT_EQ(array.GetCount(), 3);

    test::StRecordingMemoryManager memory;
    VArrayLong small(2);
    // Ten longs need 40 bytes, over the 16 granted from here on, so SetCount fails and the two old
    // elements stay. The array remains usable: a smaller request afterwards succeeds.
    memory.RefuseAbove(16);
    EXPECT_FALSE(small.SetCount(10));
    EXPECT_EQ(small.GetCount(), 2);
    EXPECT_EQ(small.AppendLong(7), 3); // 12 bytes fit
    EXPECT_EQ(Elements(small), (std::vector<int32_t>{0, 0, 7}));
}

TEST_F(VArrayValueTest, InsertAndDeleteWithinTheirBounds) {
    // Insert takes an index from 1 to count + 1, Delete a range that lies wholly inside the array.
    // A range reaching past the end is refused, not clipped: deleting 2 elements at 3 of {1, 2, 3}
    // leaves the 3 in place. The huge range has an end that overflows 32 bits if index and count
    // are simply added.
    struct Row {
        const char* name;
        std::vector<int32_t> start;
        bool insert;
        VIndex index;
        VIndex count;
        std::vector<int32_t> expected;
    } rows[] = {
        {"insert two at the end", {7, 8}, true, 3, 2, {7, 8, 0, 0}},
        {"insert one at the front", {7, 8}, true, 1, 1, {0, 7, 8}},
        {"insert in the middle", {1, 2, 3}, true, 2, 2, {1, 0, 0, 2, 3}},
        {"insert at 0", {7, 8}, true, 0, 1, {7, 8}},
        {"insert past the end", {7, 8}, true, 4, 1, {7, 8}},
        {"insert none", {7, 8}, true, 1, 0, {7, 8}},
        {"delete the middle", {1, 2, 3}, false, 2, 1, {1, 3}},
        {"delete the tail", {1, 2, 3}, false, 2, 2, {1}},
        {"delete everything", {1, 2, 3}, false, 1, 3, {}},
        {"delete past the end", {1, 2, 3}, false, 3, 2, {1, 2, 3}},
        {"delete at 0", {1, 2, 3}, false, 0, 1, {1, 2, 3}},
        {"delete a huge range", {1, 2, 3}, false, 2, INT32_MAX, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VArrayLong array = Longs(row.start);
        // The outcome is judged by the elements alone, so a refused row simply expects its start
        // values again.
        if (row.insert)
            array.Insert(row.index, row.count);
        else
            array.Delete(row.index, row.count);
        EXPECT_EQ(Elements(array), row.expected);
        EXPECT_EQ(array.GetDataSize(), int32_t(row.expected.size() * 4));
    }
}

TEST_F(VArrayValueTest, MovesOutsideTheElementsChangeNothing) {
    VArrayLong array = Longs({1, 2});
    // MoveElements takes source, target and count, with offsets from 0, unlike the indices from 1
    // used elsewhere. With two elements these calls are, in order, a move onto itself, a target
    // past the end, a source before the start and a count of 0.
    array.MoveElements(0, 0, 1);
    array.MoveElements(1, 2, 1);
    array.MoveElements(-1, 0, 1);
    array.MoveElements(0, 1, 0);
    EXPECT_EQ(Elements(array), (std::vector<int32_t>{1, 2}));
    VArrayLong overlapping = Longs({1, 2, 3, 4});
    // Source 0 to 2 and target 1 to 3 overlap. Copying upwards one by one would spread the first
    // value and give {1, 1, 1, 1}; the expected result needs a move that allows for overlap.
    // Element 1 keeps its old value.
    overlapping.MoveElements(0, 1, 3);
    EXPECT_EQ(Elements(overlapping), (std::vector<int32_t>{1, 1, 2, 3}));
}

TEST_F(VArrayValueTest, CopyTakesOnlyAnArrayOfTheSameClass) {
    VArrayLong target = Longs({1, 2, 3});
    VArrayWord words(2);
    words.FromWord(9, 1);
    // The class is checked before the target is touched: the refused copy neither empties nor
    // resizes it.
    EXPECT_FALSE(target.Copy(words));
    EXPECT_EQ(Elements(target), (std::vector<int32_t>{1, 2, 3}));
    const VArrayLong source = Longs({4, 5});
    EXPECT_TRUE(target.Copy(source));
    EXPECT_EQ(Elements(target), (std::vector<int32_t>{4, 5}));
    // Copying an array onto itself has to keep the elements; a copy that dropped the target's
    // block first would lose its own source.
    EXPECT_TRUE(target.Copy(target));
    EXPECT_EQ(Elements(target), (std::vector<int32_t>{4, 5}));

    VArrayLong assigned;
    assigned = source;
    EXPECT_EQ(Elements(assigned), (std::vector<int32_t>{4, 5}));
    // Clone hands a new object to the caller, who must delete it. It has the class of the source
    // and not just the VValue base, which the typeid comparison checks.
    const std::unique_ptr<VValue> clone(source.Clone());
    EXPECT_EQ(typeid(*clone), typeid(VArrayLong));
    EXPECT_EQ(Elements(*static_cast<VArrayLong*>(clone.get())), (std::vector<int32_t>{4, 5}));

    test::StRecordingMemoryManager memory;
    VArrayLong big = Longs(std::vector<int32_t>(100, 1));
    VArrayLong copy = Longs({1});
    // The limit comes after both arrays are built, since big itself needs 400 bytes. Unlike a
    // refused SetCount or a copy from another class, a copy that fails for lack of memory leaves
    // the target empty, so callers can't count on the old elements.
    memory.RefuseAbove(64);
    EXPECT_FALSE(copy.Copy(big));
    EXPECT_EQ(copy.GetCount(), 0);
}

// ---- Sorting

/// Keys of the multi-criteria tests: the row number follows every exchange.
struct KeyRows {
    VArrayLong first;
    VArrayLong second;
    // Holds 1 to count at the start, so after a sort the value at i tells which original row now
    // stands there.
    VArrayLong row;
};

// The first key has just the values 0 to 3, so larger counts are bound to have ties that the
// second key must settle. A std::mt19937 gives the same sequence for the same seed on every
// platform, so a failing count can be repeated.
KeyRows MakeKeys(VIndex count, uint32_t seed) {
    KeyRows keys{VArrayLong(count), VArrayLong(count), VArrayLong(count)};
    std::mt19937 random(seed);
    for (VIndex i = 1; i <= count; ++i) {
        keys.first.FromLong(int32_t(random() % 4), i);
        // The cast comes before the subtraction because the generator's numbers are unsigned: 20 -
        // 500 would wrap instead of giving -480.
        keys.second.FromLong(int32_t(random() % 1000) - 500, i);
        keys.row.FromLong(i, i);
    }
    return keys;
}

TEST_F(VArrayValueTest, MultiCriteriaSortOrdersByEachKeyInTurnOnBothPaths) {
    for (VIndex count : {2, 9, 10, 300}) {
        for (bool secondDescending : {false, true}) {
            SCOPED_TRACE(::testing::Message() << count << (secondDescending ? " descending" : " ascending"));
            KeyRows keys = MakeKeys(count, uint32_t(count));
            // Taken before the sort, which exchanges the elements in place; the comparison below
            // needs the old rows.
            const KeyRows original = keys;
            // The null pointer ends the list. With two criteria, the first two arrays decide the
            // order and row is merely exchanged along with them. The bounds passed below are
            // offsets from 0, so the last one is count - 1, whereas Sort counts from 1.
            ISortable* sortables[] = {&keys.first, &keys.second, &keys.row, nullptr};
            const uint8_t descending[] = {0, uint8_t(secondDescending ? 1 : 0)};
            ISortable::MultiCriteriaQSort(sortables, descending, 2, 0, count - 1);
            for (VIndex i = 1; i <= count; ++i) {
                // Every row moved whole.
                const VIndex from = keys.row.GetLong(i);
                EXPECT_EQ(keys.first.GetLong(i), original.first.GetLong(from));
                EXPECT_EQ(keys.second.GetLong(i), original.second.GetLong(from));
            }
            // Looks at neighbours instead of one expected order, since rows equal in both keys may
            // end up either way round. The second key counts only where the first ties: (1, 35)
            // before (1, -20) is right when it descends and wrong when it ascends, while the first
            // key ascends in both runs.
            for (VIndex i = 2; i <= count; ++i) {
                const auto before = std::make_tuple(keys.first.GetLong(i - 1), keys.second.GetLong(i - 1));
                const auto after = std::make_tuple(keys.first.GetLong(i), keys.second.GetLong(i));
                ASSERT_LE(std::get<0>(before), std::get<0>(after)) << i;
                if (std::get<0>(before) == std::get<0>(after)) {
                    if (secondDescending)
                        ASSERT_GE(std::get<1>(before), std::get<1>(after)) << i;
                    else
                        ASSERT_LE(std::get<1>(before), std::get<1>(after)) << i;
                }
            }
        }
    }
}

TEST_F(VArrayValueTest, TheMultiCriteriaSortRefusesBadCriteriaCounts) {
    KeyRows keys = MakeKeys(20, 7);
    const std::vector<int32_t> before = Elements(keys.first);
    // One array stands before the null, yet the first call below announces two criteria. That call
    // is dropped whole instead of sorting by the one key there is; a criteria count of 0 is
    // dropped as well.
    ISortable* sortables[] = {&keys.first, nullptr};
    const uint8_t descending[] = {0, 0};
    ISortable::MultiCriteriaQSort(sortables, descending, 2, 0, 19);
    ISortable::MultiCriteriaQSort(sortables, descending, 0, 0, 19);
    EXPECT_EQ(Elements(keys.first), before);
}

TEST_F(VArrayValueTest, SortBoundsAreCheckedByEveryClass) {
    VArrayString strings(2);
    VString b;
    b.FromCString("b");
    VString a;
    a.FromCString("a");
    strings.FromString(b, 1);
    strings.FromString(a, 2);
    VArrayLong longs = Longs({2, 1});
    // Sort takes indices from 1, both ends included, and acts when 1 <= from < to <= count. The
    // pairs are a single element, a start before the first, an end past the last and a reversed
    // range. {1, 3} would sort both elements if the end were clipped to 2.
    for (auto [from, to] : {std::pair<VIndex, VIndex>{2, 2}, {0, 2}, {1, 3}, {2, 1}}) {
        SCOPED_TRACE(::testing::Message() << from << " to " << to);
        strings.Sort(from, to, false);
        longs.Sort(from, to, false);
        EXPECT_EQ(Texts(strings), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(Elements(longs), (std::vector<int32_t>{2, 1}));
    }
    // The same arrays with a valid range do get sorted, so it was the bounds that stopped the
    // calls above.
    strings.Sort(1, 2, false);
    longs.Sort(1, 2, false);
    EXPECT_EQ(Texts(strings), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Elements(longs), (std::vector<int32_t>{1, 2}));
}

TEST_F(VArrayValueTest, SynchronizedSortCarriesTheOtherArrays) {
    VArrayLong keys = Longs({3, 1, 2});
    VArrayString names(3);
    const char* texts[] = {"c", "a", "b"};
    for (VIndex i = 1; i <= 3; ++i) {
        VString s;
        s.FromCString(texts[i - 1]);
        names.FromString(s, i);
    }
    VArrayReal reals(4);
    for (VIndex i = 1; i <= 4; ++i)
        reals.FromReal(i * 0.5, i);
    // The first array gives the order and the others follow its exchanges, up to the null pointer
    // that ends the list. Keys {3, 1, 2} become {1, 2, 3}, so the reals 0.5, 1.0, 1.5 become 1.0,
    // 1.5, 0.5. An array longer than the keys is accepted.
    VArrayValue::SynchronizedSort(false, &keys, &names, &reals, static_cast<VArrayValue*>(nullptr));
    EXPECT_EQ(Elements(keys), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(reals.GetReal(1), 1.0);
    EXPECT_EQ(reals.GetReal(3), 0.5);
    EXPECT_EQ(reals.GetReal(4), 2.0); // beyond the keys: untouched

    VArrayValue::SynchronizedSort(true, &keys, &names, static_cast<VArrayValue*>(nullptr));
    EXPECT_EQ(Elements(keys), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"c", "b", "a"}));

    VArrayLong shorter = Longs({9, 8});
    // Ascending order would turn the keys into {1, 2, 3}. That they stay as they were shows the
    // lengths are checked before the first exchange.
    VArrayValue::SynchronizedSort(false, &keys, &shorter, static_cast<VArrayValue*>(nullptr));
    EXPECT_EQ(Elements(keys), (std::vector<int32_t>{3, 2, 1})); // refused: the second array is too short
    EXPECT_EQ(Elements(shorter), (std::vector<int32_t>{9, 8}));
}

TEST_F(VArrayValueTest, UnsortIsAFixedShuffle) {
    // The expected orders are literal, so a change to the shuffle's steps shows here even if the
    // result is still a permutation. With one element or none there is nothing to exchange.
    struct Row {
        std::vector<int32_t> start;
        std::vector<int32_t> expected;
    } rows[] = {
        {{1, 2, 3, 4, 5}, {5, 3, 2, 4, 1}},
        {{1, 2}, {2, 1}},
        {{1}, {1}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start.size());
        VArrayLong array = Longs(row.start);
        array.Unsort();
        EXPECT_EQ(Elements(array), row.expected);
    }
    VArrayString strings(2);
    VString x;
    x.FromCString("x");
    // Element 1 is not set and reads as an empty text. The shuffle then exchanges the two just as
    // it turns {1, 2} into {2, 1}, whatever the element class.
    strings.FromString(x, 2);
    strings.Unsort();
    EXPECT_EQ(Texts(strings), (std::vector<std::string>{"x", ""}));
}

// ---- The stream frame

TEST_F(VArrayValueTest, TheFrameIsTheCountAndOnRequestTheKindWord) {
    const VArrayLong empty;
    EXPECT_EQ(test::WrittenForm(empty, false, 0), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // On request four more bytes go before the same four bytes of the count. A reader has to pass
    // the same parameter, or it would take them for the count.
    EXPECT_EQ(test::WrittenForm(empty, false, VArrayValue::kKindWordParam),
              (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(empty.GetValueKind(), VK_UNDEFINED);

    // PutValue writes the registered kind before the form, and GetValue reads it back.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutValue(Longs({5, -1})), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    // The kind comes as two bytes, 67 00, then the count 2 in four bytes and the elements 5 and -1
    // in four each, low byte first: 14 bytes in all.
    EXPECT_EQ(Bytes(data, data + stream.GetSize()),
              (Bytes{0x67, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    const std::unique_ptr<VValue> read(stream.GetValue());
    // The class read back follows from the kind in the stream. The check is an ASSERT because the
    // static_cast below relies on it.
    ASSERT_NE(dynamic_cast<VArrayLong*>(read.get()), nullptr);
    EXPECT_EQ(Elements(*static_cast<VArrayLong*>(read.get())), (std::vector<int32_t>{5, -1}));
}

TEST_F(VArrayValueTest, ReadCountsAreBoundedByTheData) {
    // The count is checked before the elements are read, so the position stays at 4, just behind
    // it. Three longs need 12 bytes where 4 are left, which is an end of stream; two longs are
    // present but pass a maximum of 4 bytes, which is reported as no memory. A negative count is
    // no error, yet unlike SetCount(-3) it doesn't empty the array.
    struct Row {
        const char* name;
        Bytes form;
        int64_t maxReadLength;
        VError expected;
        int64_t positionAfter;
    } rows[] = {
        {"a negative count", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, INT32_MAX, VE_OK, 4},
        {"more than the data", {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, INT32_MAX, VE_STREAM_EOF, 4},
        {"the largest count", {0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX, VE_STREAM_EOF, 4},
        {"beyond the stream's maximum", {0x02, 0x00, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}, 4, VE_STREAM_NO_MEMORY, 4},
        {"a count cut short", {0x02, 0x00}, INT32_MAX, VE_STREAM_EOF, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream stream(row.form.data(), uint32_t(row.form.size()));
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        stream.SetMaxReadLength(row.maxReadLength);
        VArrayLong array = Longs({7, 8});
        EXPECT_EQ(array.ReadFromStream(&stream, 0), row.expected);
        EXPECT_EQ(stream.GetPos(), row.positionAfter);
        EXPECT_EQ(Elements(array), (std::vector<int32_t>{7, 8})); // left as it was
    }
}

// ---- Descriptors and appends

TEST_F(VArrayValueTest, TheTwelveKindsCreateEmptyArraysOfTheirClass) {
    struct Row {
        ValueKind kind;
        ValueKind elementKind;
        // A reference is enough, because the type_info objects that typeid answers live until the
        // program ends.
        const std::type_info& type;
        bool evaluated;
    } rows[] = {
        {VK_ARRAY_BOOLEAN, VK_BOOLEAN, typeid(VArrayBoolean), true},
        {VK_ARRAY_BYTE, VK_BYTE, typeid(VArrayByte), true},
        {VK_ARRAY_WORD, VK_WORD, typeid(VArrayWord), true},
        {VK_ARRAY_LONG, VK_LONG, typeid(VArrayLong), true},
        {VK_ARRAY_LONG8, VK_LONG8, typeid(VArrayLong8), true},
        {VK_ARRAY_REAL, VK_REAL, typeid(VArrayReal), true},
        {VK_ARRAY_FLOAT, VK_FLOAT, typeid(VArrayFloat), true},
        {VK_ARRAY_TIME, VK_TIME, typeid(VArrayTime), true},
        {VK_ARRAY_DURATION, VK_DURATION, typeid(VArrayDuration), true},
        {VK_ARRAY_STRING, VK_STRING, typeid(VArrayString), true},
        {VK_ARRAY_BLOB, VK_BLOB, typeid(VArrayBlob), true},
        {VK_ARRAY_IMAGE, 12, typeid(VArrayImage), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const VValueInfo* info = VValue::ValueInfoFromValueKind(row.kind);
        ASSERT_NE(info, nullptr);
        const std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(row.kind));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(typeid(*made), row.type);
        // Compares addresses: the object answers the very descriptor registered for its kind, not
        // an equal copy.
        EXPECT_EQ(made->GetValueInfo(), info);
        const auto* array = static_cast<const VArrayValue*>(made.get());
        EXPECT_EQ(array->GetCount(), 0);
        EXPECT_EQ(array->GetElemValueKind(), row.elementKind);
        EXPECT_EQ(array->CanBeEvaluated(), row.evaluated);
        EXPECT_EQ(array->IsVValueSingle(), nullptr);
        // Without any data to load, the descriptor still makes an array of its class. The caller
        // owns it.
        const std::unique_ptr<VValue> loaded(info->LoadFromPtr(nullptr, false));
        EXPECT_EQ(typeid(*loaded), row.type);
        uint8_t byte = 0;
        EXPECT_EQ(info->ByteSwapPtr(&byte, true), &byte);
        VString json;
        EXPECT_EQ(made->GetJSONString(json, 0), VE_CORV_NOT_IMPLEMENTED);
    }
}

TEST_F(VArrayValueTest, AppendsReachAnElementOnlyThroughTheClassesConversions) {
    // Each append adds an element and sets it through the setter of its type; the element read back as a real.
    enum Setter { kBoolean, kByte, kWord, kLong, kLong8, kReal, kString };
    // Appends one fixed value per setter and answers the index of the new element. The 0 after the
    // switch can't be such an index, since they start at 1, so a setter without a case would fail
    // the check below.
    auto append = [](VArrayValue& array, Setter setter) {
        VString text;
        text.FromCString("12");
        switch (setter) {
        case kBoolean:
            return array.AppendBoolean(true);
        case kByte:
            return array.AppendByte(-5);
        case kWord:
            return array.AppendWord(300);
        case kLong:
            return array.AppendLong(70000);
        case kLong8:
            return array.AppendLong8(5000000000LL);
        case kReal:
            return array.AppendReal(2.5);
        case kString:
            return array.AppendString(text);
        }
        return VIndex(0);
    };
    struct Row {
        const char* name;
        std::function<VArrayValue*()> make;
        // The columns follow the order of Setter. Acceptance is not a matter of width: a word
        // array takes a Boolean and a word but ignores a byte, and a long long array takes nothing
        // but its own type. The text "12" reaches the string array alone and reads back as 12.
        double expected[7]; // by setter; 0 where the class ignores it
    };
    const Row rows[] = {
        {"Boolean", [] { return new VArrayBoolean(); }, {1, 0, 0, 0, 0, 0, 0}},
        {"byte", [] { return new VArrayByte(); }, {0, -5, 0, 0, 0, 0, 0}},
        {"word", [] { return new VArrayWord(); }, {1, 0, 300, 0, 0, 0, 0}},
        {"long", [] { return new VArrayLong(); }, {1, -5, 300, 70000, 0, 0, 0}},
        {"long long", [] { return new VArrayLong8(); }, {0, 0, 0, 0, 5000000000.0, 0, 0}},
        {"real", [] { return new VArrayReal(); }, {1, -5, 300, 70000, 5000000000.0, 2.5, 0}},
        {"string", [] { return new VArrayString(); }, {0, 0, 0, 0, 0, 0, 12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VArrayValue> array(row.make());
        for (int s = kBoolean; s <= kString; ++s) {
            SCOPED_TRACE(s);
            // The appends of a row go to the same array, so setter s makes element s + 1. The
            // element is added even when the class ignores the value, and it then reads as 0.
            EXPECT_EQ(append(*array, Setter(s)), s + 1);
            VReal element;
            array->GetValue(element, s + 1);
            EXPECT_EQ(element.GetReal(), row.expected[s]);
        }
    }
}

} // namespace
} // namespace corv
