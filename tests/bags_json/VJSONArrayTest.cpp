// Tests of JSON arrays: element access, resizing, removal, text, shared arrays and their rules.
#include "corvel/bags_json/VJSONArray.h"

#include "corvel/bags_json/VJSONGraph.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/kernel/IRefCountable.h"

#include "tests/bags_json/VJSONTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::NewArrayValue;
using test::NewObjectValue;
using test::Parsed;
using test::Stringified;
using test::UTF8;

// The cases check how a JSON array answers indexing, growth, removal, joining and sharing. Most
// build a value, change it through the array pointer that the value hands out, and then compare
// the text of the whole array, so that a change to a neighbouring element shows too. Where text
// would write undefined as null, Kinds compares the element types instead. The shared case depends
// on its order of calls: changes are refused first, then the locker is taken, and the same kinds
// of change are tried again.
class VJSONArrayTest : public test::JSONFixture {
protected:
    // Writes each type number as one digit, so the result has one character per element: 7 is
    // undefined, 6 an array and 5 an object.
    static std::string Kinds(const VJSONArray* array) {
        std::string kinds;
        for (uint32_t i = 0; i < array->GetCount(); ++i)
            kinds += std::to_string(int(array->GetAt(i).GetType()));
        return kinds;
    }
    // Uses the array's own GetString, which joins the elements without brackets or quotes, unlike
    // the JSON text of Stringified. The value must hold an array, as the pointer is not tested.
    static std::string TextOf(const VJSONValue& value) {
        VString text;
        EXPECT_EQ(value.GetArray()->GetString(text), VE_OK);
        return UTF8(text);
    }
};

TEST_F(VJSONArrayTest, IndexesOutsideTheArrayChangeNothing) {
    VJSONValue value = Parsed("[1, 2]");
    VJSONArray* array = value.GetArray();
    // SetAt and SetAt_unchecked count from 0 and SetNth from 1, so 2, 5 and 0 all miss an array of
    // two. A miss still returns true: the result does not tell whether an element was stored.
    EXPECT_TRUE(array->SetAt(2, VJSONValue(9.0)));
    EXPECT_TRUE(array->SetAt_unchecked(5, VJSONValue(9.0)));
    EXPECT_TRUE(array->SetNth(0, VJSONValue(9.0)));
    EXPECT_TRUE(array->GetAt(2).IsUndefined());
    EXPECT_TRUE(array->GetAt(0xFFFFFFFFu).IsUndefined());
    // Position 1 is index 0 here, while the next call writes index 1, which gives [5,true].
    EXPECT_TRUE(array->SetNth(1, VJSONValue(5.0)));
    EXPECT_TRUE(array->SetAt_unchecked(1, VJSONValue(JSON_true)));
    EXPECT_EQ(Stringified(value), "[5,true]");
}

TEST_F(VJSONArrayTest, ResizeGrowsWithNullOrTheKindAndCuts) {
    VJSONValue value = NewArrayValue();
    VJSONArray* array = value.GetArray();
    EXPECT_TRUE(array->Resize(3));
    EXPECT_EQ(Stringified(value), "[null,null,null]");
    EXPECT_TRUE(array->Resize(1));
    // The element that was kept stays null; only the two added ones take the kind's starting
    // value, 0.
    EXPECT_TRUE(array->Resize(3, JSON_number));
    EXPECT_EQ(Stringified(value), "[null,0,0]");
    EXPECT_TRUE(array->Resize(5, JSON_object));
    // Each new element has a container of its own.
    EXPECT_NE(array->GetAt(3).GetObject(), array->GetAt(4).GetObject());
    // GetAt gives a value that refers to the same object, so the property set through it appears
    // in the array.
    array->GetAt(3).SetProperty(VString("x"), VJSONValue(1.0));
    EXPECT_EQ(Stringified(value), "[null,0,0,{\"x\":1},{}]");
    EXPECT_TRUE(array->Resize(2));
    EXPECT_EQ(Stringified(value), "[null,0]");
}

TEST_F(VJSONArrayTest, RemoveAtClipsToTheEnd) {
    struct Row {
        const char* name;
        uint32_t index;
        uint32_t count;
        const char* left;
    };
    // The count is cut to what follows the index: from index 1 of three, a count of 100 removes
    // two elements and leaves [1]. Index 3 equals the length, so there is nothing to remove.
    const Row rows[] = {
        {"one from the middle", 1, 1, "[1,3]"},
        {"past the end clipped", 1, 100, "[1]"},
        {"all", 0, 3, "[]"},
        {"index past the end", 3, 1, "[1,2,3]"},
        {"none", 0, 0, "[1,2,3]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VJSONValue value = Parsed("[1,2,3]");
        value.GetArray()->RemoveAt(row.index, row.count);
        EXPECT_EQ(Stringified(value), row.left);
    }
}

TEST_F(VJSONArrayTest, ConcatenatingWithItselfDoublesOnce) {
    VJSONValue value = Parsed("[1,{\"a\":2}]");
    VJSONArray* array = value.GetArray();
    // The array is source and target at once. Only the two elements present at the start may be
    // copied; following the growing count would never end.
    EXPECT_TRUE(array->Concatenate(*array));
    EXPECT_EQ(Stringified(value), "[1,{\"a\":2},1,{\"a\":2}]");
    EXPECT_EQ(array->GetAt(1).GetObject(), array->GetAt(3).GetObject()); // shared, not copied
}

TEST_F(VJSONArrayTest, TextJoinsElementsAndSurvivesCycles) {
    // The inner array is joined first, to "1,2", so the nesting disappears from the text.
    EXPECT_EQ(TextOf(Parsed("[[1, 2], 3]")), "1,2,3");
    EXPECT_EQ(TextOf(Parsed("[]")), "");
    // Null adds empty text but keeps its separator, hence the leading comma.
    EXPECT_EQ(TextOf(Parsed("[null, {}, \"x\", 2.5, false]")), ",[object Object],x,2.5,false");

    VJSONValue value = Parsed("[1, 2]");
    VJSONArray* array = value.GetArray();
    array->SetAt(1, value); // the array inside itself
    // An element after the cycle shows that joining goes on past it: the inner occurrence gives
    // empty text between two commas.
    array->Push(VJSONValue(3.0));
    EXPECT_EQ(TextOf(value), "1,,3");
}

TEST_F(VJSONArrayTest, ChangesRaiseTheChangeCounter) {
    VJSONValue value = NewArrayValue();
    VJSONArray* array = value.GetArray();
    VRefPtr<VJSONChangeCounter> counter;
    counter.Adopt(new VJSONChangeCounter());
    array->SetChangeCounter(counter.Get());
    array->Push(VJSONValue(1.0));
    array->Resize(3);
    array->RemoveAt(0);
    array->RemoveAt(9); // nothing removed
    array->Clear();
    // Push, Resize, RemoveAt(0) and Clear count once each, however many elements they touch.
    // RemoveAt(9) finds two elements and counts nothing.
    EXPECT_EQ(counter->GetCount(), 4u);
}

// ---- Shared arrays --------------------------------------------------------------------------------------

TEST_F(VJSONArrayTest, SharedArraysNeedTheUseAndRefuseForeignMembersLeavingNothingBehind) {
    VJSONValue value = NewArrayValue(true);
    VJSONArray* array = value.GetArray();
    VStorageLocker* locker = array->GetLocker();
    // Gives the last recorded error code, or VE_OK when there is none, so it is only meaningful
    // right after a call that failed.
    const auto lastError = [this] {
        const std::vector<VError> codes = InnermostCodes();
        return codes.empty() ? VE_OK : codes.back();
    };

    EXPECT_FALSE(array->Push(VJSONValue(1.0)));
    EXPECT_EQ(lastError(), VE_JSON_ARRAY_NOT_IN_USE);
    EXPECT_FALSE(array->Resize(2));
    EXPECT_FALSE(array->Resize(2, JSON_number));
    EXPECT_FALSE(array->SetAt(0, VJSONValue(1.0)));
    EXPECT_EQ(ErrorNumber(lastError()), -10720);
    EXPECT_EQ(array->GetCount(), 0u);

    // The changes below need the use, so the test stops here if it is not granted.
    ASSERT_TRUE(locker->Use());
    EXPECT_TRUE(array->Resize(3));
    EXPECT_EQ(Kinds(array), "777"); // undefined elements in a shared array
    // This object was made without sharing, which a shared array refuses even while it is in use.
    EXPECT_FALSE(array->Push(NewObjectValue()));
    EXPECT_EQ(lastError(), VE_JSON_MEMBER_NOT_SHARED);
    EXPECT_EQ(array->GetCount(), 3u); // the refused element left nothing behind
    EXPECT_FALSE(array->SetAt(0, NewArrayValue()));
    EXPECT_EQ(Kinds(array), "777");

    VJSONValue member = NewArrayValue(true);
    EXPECT_TRUE(array->Push(member));
    EXPECT_EQ(member.GetArray()->GetLocker(), locker); // adopted the group's locker
    // The array has four elements by now, so only index 4 is new. A container made by Resize gets
    // the group's locker just as a pushed one does.
    EXPECT_TRUE(array->Resize(5, JSON_object));
    EXPECT_EQ(array->GetAt(4).GetObject()->GetLocker(), locker);
    locker->EndUse();

    array->RemoveAt(0, 2); // needs no use
    // The kinds were 77765: three undefined, the pushed array and the new object. Dropping the
    // first two leaves 765.
    EXPECT_EQ(Kinds(array), "765");
}

} // namespace
} // namespace corv
