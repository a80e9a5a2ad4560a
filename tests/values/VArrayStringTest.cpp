// Tests of the arrays of reference elements: the string, decimal and blob arrays' stream forms in literal bytes,
// absent elements in every operation, searches, binary searches and sorts, independent copies, and the image array.
#include "corvel/values/VArrayString.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/support/TextTestSupport.h"
#include "tests/support/ValueStreamForms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// The markers are four-byte numbers with the low byte first, so their letters stand in reverse in
// the stream.
const Bytes kNullMarker = {0x4C, 0x4C, 0x55, 0x4E};  // 'NULL'
const Bytes kFloatMarker = {0x41, 0x4F, 0x4C, 0x46}; // 'FLOA'

// Joins the pieces so that an expected form can name its markers instead of repeating their bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds the decimal from text, so no binary rounding of a double enters the expected values.
VFloat F(const char* text) {
    VFloat f;
    f.FromString(test::Text(text));
    return f;
}

/// Whether element `index` of a reference array is absent (its slot in the element block is null).
bool IsAbsent(const VArrayValue& array, VIndex index) {
    // The element block is an array of pointers and index is one-based. The getters return an
    // empty value for an absent element, so only the slot tells absent from empty. There is no
    // bounds check: index must lie within the count.
    return reinterpret_cast<void**>(array.LockAndGetData())[index - 1] == nullptr;
}

/// The strings of the array, "-" for an absent element.
std::vector<std::string> Texts(const VArrayString& array) {
    std::vector<std::string> texts;
    for (VIndex i = 1; i <= array.GetCount(); ++i) {
        VString s;
        array.GetString(s, i);
        // An absent element and an empty string both read as empty, hence the separate look at the
        // slot. Test data should not use "-" as a real text.
        texts.push_back(IsAbsent(array, i) ? "-" : test::UTF8(s));
    }
    return texts;
}

VArrayString Strings(const std::vector<const char*>& texts) {
    VArrayString array(VIndex(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        // New slots start out absent, so skipping a null pointer is enough to leave that element
        // absent.
        if (texts[i] != nullptr)
            array.FromString(test::Text(texts[i]), VIndex(i + 1));
    }
    return array;
}

/// The decimals of the array as text, "" for an absent element.
std::vector<std::string> Numbers(const VArrayFloat& array) {
    std::vector<std::string> numbers;
    for (VIndex i = 1; i <= array.GetCount(); ++i) {
        VFloat f;
        array.GetFloat(f, i);
        VString s;
        f.GetString(s);
        // An absent decimal reads as 0, so without the slot check it would look like a real
        // number.
        numbers.push_back(IsAbsent(array, i) ? "" : test::UTF8(s));
    }
    return numbers;
}

// The file-level byte constants are plain vectors, so they can exist before the library is
// entered; library objects belong inside the tests.
class VArrayStringTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- Strings

TEST_F(VArrayStringTest, StringStreamFormMarksEachElement) {
    const VArrayString array = Strings({nullptr, "b", nullptr});
    // A present string has marker 2, then its text: the length as a negative number (0xFFFFFFFF =
    // -1 for one character) and two bytes for each character. An absent one is only the four-byte
    // marker.
    const Bytes form = Cat({{0x03, 0x00, 0x00, 0x00},
                            kNullMarker,
                            {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'b', 0x00},
                            kNullMarker});
    EXPECT_EQ(test::WrittenForm(array), form);

    // All three elements exist beforehand, so the read has to remove the first and third as well
    // as replace the second.
    VArrayString read = Strings({"x", "y", "z"});
    // Element 2 is replaced in place: the same object takes the new text.
    const VString* kept = reinterpret_cast<VString**>(read.LockAndGetData())[1];
    EXPECT_EQ(test::ReadForm(read, form), VE_OK);
    EXPECT_EQ(Texts(read), (std::vector<std::string>{"-", "b", "-"}));
    // An element present both before and after a read keeps its object, so the pointer taken
    // earlier remains valid.
    EXPECT_EQ(reinterpret_cast<VString**>(read.LockAndGetData())[1], kept);

    // Any marker but 2 makes an element absent.
    VArrayString other = Strings({"x"});
    // Marker 7 is followed by no text: the whole form is the count and one marker, and "x" is
    // dropped.
    EXPECT_EQ(test::ReadForm(other, {0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}), VE_OK);
    EXPECT_EQ(Texts(other), (std::vector<std::string>{"-"}));
}

TEST_F(VArrayStringTest, AbsentElementsReadEmptyAndAreCreatedByTheSetters) {
    VArrayString array(2);
    // The old text shows that reading an absent element empties the target instead of leaving it
    // alone.
    VString out = test::Text("old");
    array.GetString(out, 1);
    EXPECT_TRUE(out.IsEmpty());
    // The slot is null until now; the setter has to create the string before it can store the
    // text.
    array.FromString(test::Text("made"), 1);
    array.GetString(out, 1);
    EXPECT_EQ(test::UTF8(out), "made");
    array.FromValue(VLong(42), 2);
    array.GetString(out, 2);
    EXPECT_EQ(test::UTF8(out), "42");
    array.FromString(test::Text("no"), 3); // a bad index stores nothing
    EXPECT_EQ(array.GetCount(), 2);
    array.GetString(out, 3);
    EXPECT_TRUE(out.IsEmpty());
    VLong number(5);
    // The stored text "42" converts back to a number on the way out.
    array.GetValue(number, 2);
    EXPECT_EQ(number.GetLong(), 42);
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(1));
    EXPECT_EQ(clone->GetValueInfo()->GetKind(), VK_STRING);
    VString cloneText;
    clone->GetString(cloneText);
    EXPECT_EQ(test::UTF8(cloneText), "made");
    // The second argument asks for case to count: with false "made" equals "MADE", with true it
    // does not.
    EXPECT_EQ(array.CompareTo(test::Text("MADE"), false, 1), CR_EQUAL);
    EXPECT_NE(array.CompareTo(test::Text("MADE"), true, 1), CR_EQUAL);
    // An absent element ranks below any text compared here.
    EXPECT_EQ(VArrayString(1).CompareTo(test::Text("a"), false, 1), CR_SMALLER);
}

TEST_F(VArrayStringTest, SearchesIgnoreCaseAndSortsDoNot) {
    const VArrayString array = Strings({"x", nullptr, "abc", "b"});
    EXPECT_EQ(array.Find(test::Text("ABC"), 1, true, CM_EQUAL), 3);
    EXPECT_EQ(array.Find(test::Text("ABC"), 4, false, CM_EQUAL), 3);
    // The absent element 2 is skipped although CompareTo ranks it lowest, so the first match is
    // "abc" at 3.
    EXPECT_EQ(array.Find(test::Text("b"), 1, true, CM_SMALLER), 3);
    EXPECT_EQ(array.Find(test::Text("B"), 1, true, CM_BIGGER), 1);
    // From 2 the absent slot is skipped, "abc" is too small, and "b" equals "B" when case is
    // ignored.
    EXPECT_EQ(array.Find(test::Text("B"), 2, true, CM_BIGGER_OR_EQUAL), 4);
    EXPECT_EQ(array.Find(test::Text("zz"), 1, true, CM_EQUAL), -1);
    EXPECT_EQ(array.Find(test::Text("x"), 0, true, CM_EQUAL), -1);
    // With a method that names no relation the start index itself comes back, as in the numeric
    // arrays.
    EXPECT_EQ(array.Find(VLong(1), 1, true, CompareMethod(9)), 1);

    VArrayString cased = Strings({"abc", "ABC"});
    uint8_t* data = cased.LockAndGetData();
    // CompareElements takes the raw block and zero-based positions, unlike the one-based indices
    // elsewhere, and it tells the two cases apart.
    EXPECT_NE(cased.CompareElements(data, 0, 1), CR_EQUAL);

    VArrayString mixed = Strings({"b", nullptr, "a"});
    // Sorting puts absent elements first when ascending and last when descending.
    mixed.Sort(1, 3, false);
    EXPECT_EQ(Texts(mixed), (std::vector<std::string>{"-", "a", "b"}));
    mixed.Sort(1, 3, true);
    EXPECT_EQ(Texts(mixed), (std::vector<std::string>{"b", "a", "-"}));
}

TEST_F(VArrayStringTest, TheQuicksortPathAndTheBinarySearch) {
    const char* words[] = {"kilo", "alpha", "juliet", "echo",    "bravo", "india",
                           "golf", "delta", "hotel",  "foxtrot", "lima",  "charlie"};
    std::vector<const char*> texts(words, words + 12);
    // Twelve words and one absent element make 13. The absent one sorts to position 1, so each
    // word stands one place later than its alphabetical rank: "alpha" is at 2 and "lima" at 13.
    texts.push_back(nullptr);
    VArrayString array = Strings(texts);
    array.Sort(1, array.GetCount(), false);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"-", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                                      "golf", "hotel", "india", "juliet", "kilo", "lima"}));
    // The binary search ignores case while the sort does not. The words are all lower case, so
    // both orders agree, which the search depends on.
    EXPECT_EQ(array.QuickFind(test::Text("Hotel")), 9);
    EXPECT_EQ(array.QuickFind(test::Text("alpha")), 2);
    EXPECT_EQ(array.QuickFind(test::Text("lima")), 13);
    EXPECT_EQ(array.QuickFind(test::Text("zulu")), -1);
    EXPECT_EQ(VArrayString().QuickFind(test::Text("a")), -1);
}

TEST_F(VArrayStringTest, CopiesShareNoString) {
    const VArrayString source = Strings({"one", nullptr, "three"});
    VArrayString copy(source);
    // Elements are pointers, so a copy that took over the slots would change the source here.
    // Filling the absent slot of the copy must leave the source's slot null too.
    copy.FromString(test::Text("changed"), 1);
    copy.FromString(test::Text("new"), 2);
    EXPECT_EQ(Texts(source), (std::vector<std::string>{"one", "-", "three"}));
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"changed", "new", "three"}));
    VArrayString assigned = Strings({"a", "b", "c", "d"});
    // Copying replaces the whole content: four elements become three, and the absent one is
    // carried over as absent.
    EXPECT_TRUE(assigned.Copy(source));
    EXPECT_EQ(Texts(assigned), (std::vector<std::string>{"one", "-", "three"}));
    const std::unique_ptr<VValue> clone(source.Clone());
    EXPECT_EQ(Texts(*static_cast<VArrayString*>(clone.get())), Texts(source));
    // Takes out two elements starting at the first.
    assigned.Delete(1, 2);
    EXPECT_EQ(Texts(assigned), (std::vector<std::string>{"three"}));
    // An array of another kind is refused, and the target keeps its elements.
    EXPECT_FALSE(assigned.Copy(VArrayFloat(2)));
    EXPECT_EQ(Texts(assigned), (std::vector<std::string>{"three"}));
}

TEST_F(VArrayStringTest, StringReadsAreBounded) {
    VArrayString array = Strings({"kept"});
    int64_t position = 0;
    // Two billion elements announced, each at least a marker: refused before any allocation.
    EXPECT_EQ(test::ReadForm(array, {0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x00, 0x00, 0x00}, false, &position), VE_STREAM_EOF);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"kept"}));
    // 0xFFFFFFFE is -2. As with the numeric arrays this succeeds and keeps the old elements.
    EXPECT_EQ(test::ReadForm(array, {0xFE, 0xFF, 0xFF, 0xFF}, false, &position),
              VE_OK); // a negative count: nothing read
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"kept"}));
}

TEST_F(VArrayStringTest, SplittingIntoAnArrayReplacesItsElements) {
    struct Row {
        const char* name;
        const char* text;
        bool keepEmpty;
        bool trim;
        std::vector<std::string> parts;
        bool found;
    } rows[] = {
        {"empty parts kept", "a,,b,", true, false, {"a", "", "b", ""}, true},
        {"empty parts dropped, trimmed", " a , ,b", false, true, {"a", "b"}, true},
        {"no separator", "abc", false, false, {"abc"}, false},
        {"the empty text", "", false, false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The target begins with old elements, one of them absent, so leftovers would show up in
        // the result.
        VArrayString parts = Strings({"stale", nullptr, "old"});
        // The result tells whether a separator was found, not whether there are parts: "abc" gives
        // one part and false. Trimming comes before the test for emptiness, so the blank part
        // between the commas of " a , ,b" is dropped.
        EXPECT_EQ(test::Text(row.text).GetSubStrings(u',', parts, row.keepEmpty, row.trim), row.found);
        // A kept empty part is a present, empty string; if it were absent, Texts would show "-".
        EXPECT_EQ(Texts(parts), row.parts); // every part present, none left from before
    }
}

// ---- Decimals

TEST_F(VArrayStringTest, DecimalStreamFormMarksEachElement) {
    VArrayFloat array(2);
    array.FromFloat(F("123"), 1);
    const Bytes form = Cat({{0x02, 0x00, 0x00, 0x00},
                            kFloatMarker,
                            {0x03, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x1E, 0x00},
                            kNullMarker});
    EXPECT_EQ(test::WrittenForm(array), form);
    // The target has three elements and the form two, so the count must shrink.
    VArrayFloat read(3);
    EXPECT_EQ(test::ReadForm(read, form), VE_OK);
    EXPECT_EQ(read.GetCount(), 2);
    EXPECT_EQ(Numbers(read), (std::vector<std::string>{"123.0", ""}));
    // A marker other than 'FLOA', 2 included, leaves the element absent and reads no number.
    VArrayFloat other(1);
    other.FromFloat(F("5"), 1);
    int64_t position = 0;
    // Marker 2 means a present element in the string array but not here. The old 5 is removed, and
    // position 8 covers just the count and the marker.
    EXPECT_EQ(test::ReadForm(other, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, false, &position), VE_OK);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(Numbers(other), (std::vector<std::string>{""}));
}

TEST_F(VArrayStringTest, DecimalsCompareAsNumbersAndAbsentAsZero) {
    VArrayFloat array(4);
    array.FromFloat(F("2"), 1);
    array.FromFloat(F("-1.5"), 3);
    array.FromValue(F("10"), 4);
    // Numeric order puts 2 before 10, where text order would not, and the absent element falls
    // between -1.5 and 2 because it counts as 0.
    array.Sort(1, 4, false);
    EXPECT_EQ(Numbers(array), (std::vector<std::string>{"-1.5", "", "2.0", "10.0"}));
    EXPECT_EQ(array.QuickFind(F("2")), 3);
    EXPECT_EQ(array.QuickFind(F("0")), 2); // the absent element counts as 0
    EXPECT_EQ(array.QuickFind(F("3")), -1);
    EXPECT_EQ(array.Find(F("0"), 1, true, CM_EQUAL), -1); // the typed search skips it
    EXPECT_EQ(array.Find(F("2"), 1, true, CM_BIGGER), 4);
    const VFloat two = F("2");
    // The cast picks the overload for general values. Going backward from 4, 10 is too big and 2
    // matches at 3.
    EXPECT_EQ(array.Find(static_cast<const VValueSingle&>(two), 4, false, CM_SMALLER_OR_EQUAL), 3);
    EXPECT_EQ(array.Find(F("-1.5"), 1, true, CM_EQUAL), 1);
    EXPECT_EQ(array.CompareTo(F("3"), false, 3), CR_SMALLER);
    EXPECT_EQ(array.CompareTo(F("0"), false, 2), CR_EQUAL);

    // Starting from 7 shows that reading the absent element sets the target to 0.
    VFloat out(int32_t(7));
    array.GetFloat(out, 2);
    EXPECT_TRUE(out == F("0"));
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(4));
    EXPECT_TRUE(*static_cast<VFloat*>(clone.get()) == F("10"));

    VArrayFloat copy(array);
    // Changing the copy's first decimal must not reach the original, so each array holds its own
    // numbers.
    copy.FromFloat(F("99"), 1);
    EXPECT_EQ(Numbers(array)[0], "-1.5");
    EXPECT_EQ(Numbers(copy)[0], "99.0");
}

// ---- Blobs

TEST_F(VArrayStringTest, BlobStreamFormIsTheBareBlobForms) {
    VArrayBlob array(3);
    array.FromValue(VBlobWithPtr("ab", 2), 1);
    array.FromValue(VBlobWithPtr("", 0), 3);
    // Each blob is a four-byte size and its bytes, with no marker. An absent element therefore
    // cannot be told from an empty one in the stream, and after reading it is present with size 0.
    const Bytes form = {0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                        0x00, 'a',  'b',  0x00, 0x00, 0x00, 0x00, // the absent element, as an empty blob
                        0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(test::WrittenForm(array), form);
    VArrayBlob read;
    EXPECT_EQ(test::ReadForm(read, form), VE_OK);
    ASSERT_EQ(read.GetCount(), 3);
    VBlobWithPtr element;
    read.GetValue(element, 1);
    EXPECT_EQ(element.GetSize(), 2u);
    EXPECT_EQ(std::memcmp(element.GetDataPtr(), "ab", 2), 0);
    EXPECT_EQ(test::WrittenForm(read), form);
    EXPECT_EQ(read.CompareTo(VBlobWithPtr(), false, 2), CR_EQUAL); // present now, and empty
}

TEST_F(VArrayStringTest, BlobsTakeCopiesOfBlobsOnlyAndCompareByTheirBytes) {
    // The buffer is changed after the first element is stored; the "zz" expected further down
    // proves that the array kept its own bytes.
    char bytes[] = "zz";
    VArrayBlob array(4);
    array.FromValue(VConstBlobWithPtr(bytes, 2), 1); // a copy, not a view of the caller's bytes
    array.FromValue(VBlobWithPtr("b", 1), 2);
    array.FromValue(VBlobWithPtr("ba", 2), 4);
    array.FromValue(VLong(7), 3); // not a blob: ignored
    bytes[0] = 'a';
    // The third slot is still absent and sorts first. "b" comes before "ba" because a blob that is
    // the beginning of another ranks lower.
    array.Sort(1, 4, false);
    std::vector<std::string> sorted;
    for (VIndex i = 1; i <= 4; ++i) {
        // The "?" must be gone even for the absent element, so GetValue has to empty its target
        // there.
        VBlobWithPtr out("?", 1);
        array.GetValue(out, i);
        const auto* data = static_cast<const char*>(out.GetDataPtr());
        // An empty blob may give a null data pointer, which must not be passed on to the
        // std::string constructor.
        sorted.push_back(data == nullptr ? std::string() : std::string(data, out.GetSize()));
    }
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "b", "ba", "zz"}));
    EXPECT_EQ(array.Find(VBlobWithPtr("ba", 2), 1, true, CM_EQUAL), 3);
    // Nothing present is smaller than "b", and the absent element at 1 is skipped, so the search
    // fails instead of giving 1.
    EXPECT_EQ(array.Find(VBlobWithPtr("b", 1), 4, false, CM_SMALLER), -1);
    EXPECT_EQ(array.Find(VBlobWithPtr("c", 1), 1, true, CM_BIGGER), 4);
    EXPECT_EQ(array.Find(VLong(1), 1, true, CM_EQUAL), -1);
    EXPECT_EQ(array.CompareTo(VBlobWithPtr("b", 1), false, 2), CR_EQUAL);
    // A value that is not a blob has no order relative to the bytes, so the comparison says so
    // instead of picking a side.
    EXPECT_EQ(array.CompareTo(VLong(1), false, 2), CR_UNCOMPARABLE);
    EXPECT_EQ(array.CompareTo(VBlobWithPtr("b", 1), false, 1), CR_SMALLER); // absent

    // A target that is not a blob is left unchanged, not set to 0.
    VLong untouched(3);
    array.GetValue(untouched, 2);
    EXPECT_EQ(untouched.GetLong(), 3);
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(4));
    EXPECT_EQ(static_cast<VBlob*>(clone.get())->GetSize(), 2u);
    VArrayBlob copy(array);
    copy.FromValue(VBlobWithPtr("new", 3), 4);
    VBlobWithPtr original;
    array.GetValue(original, 4);
    EXPECT_EQ(std::memcmp(original.GetDataPtr(), "zz", 2), 0);
}

// ---- Images

TEST_F(VArrayStringTest, ImageSlotsHoldCopiesOfAnyKind) {
    VArrayImage array(2);
    // An empty slot is written as four zero bytes.
    EXPECT_EQ(test::WrittenForm(array),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(test::WrittenForm(VArrayImage()), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(test::WrittenForm(VArrayImage()), test::WrittenForm(VArrayImage(-1)));
    // A null number still carries its 5. The form below writes 05 00 00 00 for it, so the null
    // flag does not reach the stream.
    VLong nullNumber(5);
    nullNumber.SetNull(true);
    array.FromValue(nullNumber, 1);
    array.FromValue(test::Text("text"), 2);
    array.FromValue(VLong(1), 3); // a bad index
    // Each value writes its own form with nothing to name its kind: the number takes four bytes,
    // the text has length -4 and then two bytes for each character.
    EXPECT_EQ(test::WrittenForm(array), (Bytes{0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFC, 0xFF,
                                               0xFF, 0xFF, 't',  0x00, 'e',  0x00, 'x',  0x00, 't',  0x00}));
    VLong target(9);
    array.GetValue(target, 1); // only the flags
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetLong(), 9);
    const std::unique_ptr<VValueSingle> clone(array.CloneValue(2));
    EXPECT_EQ(clone->GetValueInfo()->GetKind(), VK_STRING);
    // An empty slot or a bad index gives a null pointer here, while the other arrays return a
    // default value. Callers must check before using the clone.
    EXPECT_EQ(array.CloneValue(3), nullptr);
    // Searching is not supported and gives 0, not the -1 of the other arrays, so a test for -1
    // would miss it. Clone gives a null pointer; Copy is the way to duplicate the array.
    EXPECT_EQ(array.Find(test::Text("text"), 1, true, CM_EQUAL), 0);
    EXPECT_EQ(array.Clone(), nullptr);

    array.Insert(1, 1); // a null slot at the end, values unmoved
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.CloneValue(3), nullptr);
    // Sorting and unsorting leave the slots where they are, so the string is still found at 2.
    array.Sort(1, 3, false);
    array.Unsort();
    const std::unique_ptr<VValueSingle> still(array.CloneValue(2));
    EXPECT_EQ(still->GetValueInfo()->GetKind(), VK_STRING);
    array.SetCount(1); // the string's slot goes, and its value with it
    EXPECT_EQ(array.GetCount(), 1);
    // The value goes but the slot stays, as the count of 1 in the copy below confirms.
    array.DeleteElements(1, 1);
    EXPECT_EQ(array.CloneValue(1), nullptr);

    VArrayImage copy;
    EXPECT_TRUE(copy.Copy(array));
    EXPECT_EQ(copy.GetCount(), 1);
}

TEST_F(VArrayStringTest, ImageReadsMakeNullSlotsWithoutReadingTheirData) {
    VArrayImage array(1);
    array.FromValue(VLong(1), 1);
    int64_t position = 0;
    // Two slots need at least eight bytes, and eight are there, so the count is accepted. The data
    // itself is not consumed: position 4 means that the stream still stands before it.
    EXPECT_EQ(test::ReadForm(array, {0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4}, false, &position),
              VE_OK);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.CloneValue(1), nullptr);
    // Three slots would need 12 bytes but only eight follow the count. Here the failed read
    // empties the array, whereas the string array keeps its elements when the announced count is
    // too large.
    EXPECT_EQ(test::ReadForm(array, {0x03, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, false, &position),
              VE_STREAM_EOF); // 4 bytes a slot
    EXPECT_EQ(array.GetCount(), 0);
}

} // namespace
} // namespace corv
