// Tests of the JSON tools: paths, typed path readers, property stamps, alteration, cloning, type tests,
// descriptions and the conversion of JSON values to library values.
#include "corvel/bags_json/VJSONTools.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/kernel/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {
namespace {

// These tests drive path splitting, storing, reading, stamps, alteration, cloning and conversion
// on small values, and check results mainly by comparing their compact JSON text. A failing call
// leaves its error on the current task, so tests that inspect an error flush the older ones first.
// The base fixture counts live objects and arrays at the end of each test, so a test that builds a
// cycle has to break it before it returns. Values parsed from text serve as sources, and pointer
// comparisons tell a shared container from a copied one.
class VJSONToolsTest : public JSONFixture {
protected:
    /// The parts of a path joined by "|", or "<error N>|" and the parts kept.
    static std::string Parts(const std::string& path) {
        std::vector<VString> parts;
        const VError error = VJSONObject::ExtractPath(Text(path), parts);
        std::string text = error != VE_OK ? "<error " + std::to_string(ErrorNumber(error)) + ">" : "";
        // Parts are listed even after an error, since the splitter keeps what it had found. For
        // "a..b" that is "a" and then the empty part that failed, which gives "<error 902>|a|".
        for (const VString& part : parts)
            text += "|" + UTF8(part);
        VTask::FlushErrors();
        return text;
    }
};

TEST_F(VJSONToolsTest, PathsSplitIntoNamesAndIndexes) {
    struct Row {
        const char* path;
        const char* parts;
    };
    // A dotted number and a bracketed one split alike, so the parts do not tell which form was
    // written. Blanks around names and inside brackets are dropped. An unclosed bracket has its
    // own code, 901, and still keeps the index read so far; an empty path counts as one empty
    // part.
    const Row rows[] = {
        {"a.b[2].c", "|a|b|2|c"},   {"a.b.2.c", "|a|b|2|c"},    {" a . b [ 3 ] ", "|a|b|3"},
        {"m[1][2]", "|m|1|2"},      {"a..b", "<error 902>|a|"}, {"a.[1]", "<error 902>|a|"},
        {"a[1", "<error 901>|a|1"}, {"a[]", "<error 902>|a|"},  {"", "<error 902>|"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Parts(row.path), row.parts);
    }
}

TEST_F(VJSONToolsTest, SettingByPathMakesTheMissingSteps) {
    VJSONValue root = NewObjectValue();
    VJSONObject* object = root.GetObject();
    // The part that follows decides what a missing step becomes: "b" after "a" makes an object,
    // "2" after "b" makes an array. Setting element 2 grows that array to three, and the two
    // elements before it print as null.
    EXPECT_TRUE(object->SetPropertyWithPath(S("a.b[2].c"), VJSONValue(1.0)));
    EXPECT_EQ(Stringified(root), "{\"a\":{\"b\":[null,null,{\"c\":1}]}}");
    // The numeric part alone makes "x" an array; no brackets are needed.
    EXPECT_TRUE(object->SetPropertyWithPath(S("x.0"), VJSONValue::sTrue));
    EXPECT_EQ(Stringified(root.GetProperty(S("x"))), "[true]");
    // A negative index stores nothing.
    EXPECT_TRUE(object->SetPropertyWithPath(S("x[-1].y"), VJSONValue(2.0)));
    EXPECT_EQ(Stringified(root.GetProperty(S("x"))), "[true]");

    // A step into a value that is no container fails with the previous part.
    object->SetProperty(S("n"), VJSONValue(5.0));
    struct Row {
        const char* path;
        VError error;
    };
    const Row rows[] = {
        {"n.y", VE_JSON_PATH_NAME_IN_SCALAR},
        {"n.7", VE_JSON_PATH_INDEX_IN_SCALAR},
        {"a..b", VE_JSON_PATH_EMPTY_PART},
        {"x[1048576]", VE_CORV(3)}, // an index beyond the bound grows nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Without this flush, back() could return the error of an earlier row.
        VTask::FlushErrors();
        EXPECT_FALSE(object->SetPropertyWithPath(S(row.path), VJSONValue::sNull));
        ASSERT_FALSE(InnermostErrors().empty());
        EXPECT_EQ(InnermostErrors().back()->GetError(), row.error);
    }
    // This reads the error left by the last row of the table, so the row with index 1048576 has to
    // stay last.
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "p1"), "1048576");
    VTask::FlushErrors();
    EXPECT_FALSE(object->SetPropertyWithPath(S("n.y"), VJSONValue::sNull));
    EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "p1"), "n");
    // The refused index left the array at its single element.
    EXPECT_EQ(root.GetProperty(S("x")).GetArray()->GetCount(), 1u);
    // The count is the index plus one, so 1048575 grows the array to 1048576 elements, while
    // 1048576 was refused above.
    EXPECT_TRUE(object->SetPropertyWithPath(S("x[1048575]"), VJSONValue::sNull)); // the largest index taken
    EXPECT_EQ(root.GetProperty(S("x")).GetArray()->GetCount(), 1048576u);

    // Several at once.
    const std::vector<std::pair<VString, VJSONValue>> pairs = {{S("p.q"), VJSONValue(1.0)}, {S("n.z"), VJSONValue()}};
    // "n" holds the number 5, so "n.z" fails and the whole call returns false. The pair before it
    // stays stored: nothing is rolled back.
    EXPECT_FALSE(object->SetPropertiesWithPaths(pairs));
    EXPECT_EQ(Stringified(root.GetProperty(S("p"))), "{\"q\":1}");
    EXPECT_TRUE(object->SetProperties({{S("s"), VJSONValue(S("t"))}}));
    EXPECT_EQ(Stringified(root.GetProperty(S("s"))), "\"t\"");
}

TEST_F(VJSONToolsTest, ReadingByPath) {
    const VJSONValue root = Parsed("{\"a\":[1,{\"b\":2.9}],\"t\":true,\"s\":\"7\",\"neg\":-2.9,\"big\":1e20}");
    const VJSONObject* object = root.GetObject();
    // An array answers "length" with its element count, in upper or lower case.
    EXPECT_EQ(Stringified(object->GetPropertyWithPath(S("a.length"))), "2");
    EXPECT_EQ(Stringified(object->GetPropertyWithPath(S("a.LENGTH"))), "2");
    EXPECT_EQ(Stringified(object->GetPropertyWithPath(S("a[1].b"))), "2.9");
    EXPECT_TRUE(object->GetPropertyWithPath(S("a.5")).IsUndefined());
    EXPECT_TRUE(object->GetPropertyWithPath(S("t.x")).IsUndefined());
    EXPECT_TRUE(object->GetPropertyWithPath(S("a..b")).IsUndefined());
    // An empty list of parts means no step at all and gives the object itself, unlike an empty
    // path text, which is an error.
    EXPECT_EQ(object->GetPropertyWithPath(std::vector<VString>()).GetObject(), object);

    // Numbers are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, not -3. A string is not
    // converted, even "7", and a number beyond the range stops at its limit, as 1e20 does at
    // INT32_MAX.
    EXPECT_EQ(VJSONValue::GetLongByPath(root, S("a[1].b")), 2);
    EXPECT_EQ(VJSONValue::GetLongByPath(root, S("neg")), -2);
    EXPECT_EQ(VJSONValue::GetLongByPath(root, S("s")), 0);
    EXPECT_EQ(VJSONValue::GetLongByPath(root, S("big")), INT32_MAX);
    EXPECT_TRUE(VJSONValue::GetBoolByPath(root, S("t")));
    EXPECT_FALSE(VJSONValue::GetBoolByPath(root, S("s")));
    VString text("kept");
    EXPECT_TRUE(VJSONValue::GetStringByPath(root, S("s"), text));
    EXPECT_EQ(UTF8(text), "7");
    // A failed read returns false and leaves the output alone, so the text still holds "7" from
    // the call before.
    EXPECT_FALSE(VJSONValue::GetStringByPath(root, S("t"), text));
    EXPECT_EQ(UTF8(text), "7");
    EXPECT_FALSE(VJSONValue::GetBoolByPath(VJSONValue(1.0), S("t")));
    VTask::FlushErrors();
}

TEST_F(VJSONToolsTest, StampsGrowWithEveryStoreAndTouch) {
    VJSONValue root = Parsed("{\"a\":1,\"list\":[1,2]}");
    VJSONObject* object = root.GetObject();
    const uint32_t first = object->GetPropertyStamp(S("a"));
    // Zero is the answer for a property that does not exist, so a stored one must have another
    // stamp.
    EXPECT_NE(first, 0u);
    object->SetProperty(S("a"), VJSONValue(1.0)); // even the same value
    const uint32_t second = object->GetPropertyStamp(S("a"));
    EXPECT_GT(second, first);
    object->TouchPropertyStamp(S("a"));
    EXPECT_GT(object->GetPropertyStamp(S("a")), second);
    EXPECT_EQ(object->GetPropertyStamp(S("absent")), 0u);
    // Touching an absent property must not create it.
    object->TouchPropertyStamp(S("absent"));
    EXPECT_TRUE(object->GetProperty(S("absent")).IsUndefined());

    const uint32_t element = object->GetPropertyStampWithPath(S("list[1]"));
    EXPECT_NE(element, 0u);
    object->TouchPropertyStampWithPath(S("list[1]"));
    EXPECT_GT(object->GetPropertyStampWithPath(S("list[1]")), element);
    EXPECT_EQ(object->GetPropertyStampWithPath(S("list.length")), 2u);
    EXPECT_EQ(object->GetPropertyStampWithPath(S("list[5]")), 0u);
    EXPECT_EQ(object->GetPropertyStampWithPath(S("a")), object->GetPropertyStamp(S("a")));
    EXPECT_EQ(object->GetPropertyStampWithPath(S("")), 0u);
    VTask::FlushErrors();
}

TEST_F(VJSONToolsTest, AlterationMakesTheRootAnObject) {
    // The root starts as a string, which the first alteration replaces by an object before it
    // follows the path.
    VJSONValue root(S("a string"));
    VJSONAlter(root, S("p.q"), int32_t(3));
    EXPECT_EQ(Stringified(root), "{\"p\":{\"q\":3}}");
    VJSONAlter(root, S("b"), true);
    VJSONAlter(root, S("d"), 0.5);
    VJSONAlter(root, S("s"), "text");
    VJSONAlter(root, S("u"), u"units");
    // A null string is stored as JSON null, not as an empty string.
    VString nothing;
    nothing.SetNull(true);
    VJSONAlter(root, S("n"), nothing);
    const VJSONValue shared = Parsed("[]");
    VJSONAlter(root, S("v"), shared);
    EXPECT_EQ(Stringified(root),
              "{\"p\":{\"q\":3},\"b\":true,\"d\":0.5,\"s\":\"text\",\"u\":\"units\",\"n\":null,\"v\":[]}");
    // The container itself is stored, not a copy, so both values refer to the same array.
    EXPECT_EQ(root.GetProperty(S("v")).GetArray(), shared.GetArray());
    // Removal takes the name as it is, without a path.
    root.SetProperty(S("a.b"), VJSONValue(1.0));
    VJSONAlter(root, S("a.b"));
    // No property is literally named "p.q", so this removes nothing and "p" stays.
    VJSONAlter(root, S("p.q"));
    EXPECT_TRUE(root.GetProperty(S("a.b")).IsUndefined());
    EXPECT_FALSE(root.GetProperty(S("p")).IsUndefined());
}

TEST_F(VJSONToolsTest, CloningKeepsSharedPartsSharedAndCyclesCyclic) {
    VJSONValue source = Parsed("{\"x\":{\"n\":1},\"list\":[1,{\"m\":2}]}");
    // "x" and "y" now hold one object, and "self" closes a cycle through the root.
    source.SetProperty(S("y"), source.GetProperty(S("x")));
    source.SetProperty(S("self"), source);
    VJSONCloner cloner(true);
    VJSONValue clone;
    ASSERT_EQ(cloner.CloneObject(source.GetObject(), clone), VE_OK);
    ASSERT_TRUE(clone.IsObject());
    EXPECT_NE(clone.GetObject(), source.GetObject());
    EXPECT_NE(clone.GetProperty(S("x")).GetObject(), source.GetProperty(S("x")).GetObject());
    EXPECT_EQ(clone.GetProperty(S("x")).GetObject(), clone.GetProperty(S("y")).GetObject());
    EXPECT_EQ(clone.GetProperty(S("self")).GetObject(), clone.GetObject());
    EXPECT_NE(clone.GetProperty(S("list")).GetArray(), source.GetProperty(S("list")).GetArray());
    // Both values are cyclic through "self", so the comparison has to recognise cycles in order to
    // end.
    EXPECT_TRUE(clone.DeepEqualTo(source, VCompareOptions()));
    // A second call of the same cloner gives the same clone.
    VJSONValue again;
    ASSERT_EQ(cloner.CloneObject(source.GetObject(), again), VE_OK);
    EXPECT_EQ(again.GetObject(), clone.GetObject());
    // The clone is its own: changing it leaves the source alone.
    clone.GetProperty(S("x")).SetProperty(S("n"), VJSONValue(9.0));
    EXPECT_EQ(Stringified(source.GetProperty(S("x"))), "{\"n\":1}");
    // Each root holds a reference to itself that would keep it alive for good, and the fixture
    // would then report objects left alive.
    source.GetObject()->RemoveProperty(S("self"));
    clone.GetObject()->RemoveProperty(S("self"));

    VJSONCloner none(false);
    // The value starts as a number to show that cloning a null array resets the output to
    // undefined and still succeeds.
    VJSONValue nothing(1.0);
    EXPECT_EQ(none.CloneArray(nullptr, nothing), VE_OK);
    EXPECT_TRUE(nothing.IsUndefined());
}

TEST_F(VJSONToolsTest, SharedContainersAreClonedOnlyWhenAsked) {
    VJSONValue holder = NewObjectValue();
    const VJSONValue shared = NewObjectValue(true);
    holder.SetProperty(S("s"), shared);
    for (bool cloneShared : {false, true}) {
        SCOPED_TRACE(cloneShared ? "cloned" : "kept");
        VJSONCloner cloner(cloneShared);
        VJSONValue clone;
        ASSERT_EQ(cloner.CloneObject(holder.GetObject(), clone), VE_OK);
        const VJSONObject* member = clone.GetProperty(S("s")).GetObject();
        // Without cloning, the clone's member is the very same shared object. With it, the member
        // is a new object that is no longer shared.
        EXPECT_EQ(member == shared.GetObject(), !cloneShared);
        EXPECT_EQ(member->IsShared(), !cloneShared);
    }
}

/// A custom object whose cloning fails.
class Unclonable : public IJSONObject {
public:
    // The status reports the failure and outError carries its code, which the test below expects
    // back unchanged from CloneProperties.
    EJSONStatus IJSON_Clone(const VJSONObject*, VJSONCloner&, VJSONValue&, VError* outError) override {
        *outError = VE_CORV(3);
        return JSON_status_failed;
    }
};

TEST_F(VJSONToolsTest, AFailedCloneLeavesTheTargetAsItWas) {
    // Declared before the source, the custom object outlives the JSON object built on it.
    VRefPtr<Unclonable> custom;
    custom.Adopt(new Unclonable());
    VJSONValue source = Parsed("{\"a\":1}");
    source.SetProperty(S("c"), AdoptedValue(new VJSONObject(custom.Get(), false, nullptr)));
    VJSONValue target = Parsed("{\"kept\":true}");
    VJSONCloner cloner(true);
    // "a" can be cloned although "c" fails, so the unchanged target shows that no partial result
    // reaches it.
    EXPECT_EQ(source.GetObject()->CloneProperties(cloner, target.GetObject()), VE_CORV(3));
    EXPECT_EQ(Stringified(target), "{\"kept\":true}");
    // Without the failing member the properties replace the target's.
    source.GetObject()->RemoveProperty(S("c"));
    EXPECT_EQ(source.GetObject()->CloneProperties(cloner, target.GetObject()), VE_OK);
    // The target's own "kept" is gone: its properties are replaced, not merged.
    EXPECT_EQ(Stringified(target), "{\"a\":1}");
    EXPECT_EQ(source.GetObject()->CloneProperties(cloner, nullptr), VE_OK);
}

TEST_F(VJSONToolsTest, TypeTestsClassNamesAndDescriptions) {
    const VJSONValue plain = Parsed("{\"a\":[1,\"x\"]}");
    const VJSONValue shared = NewObjectValue(true);
    VString text;
    plain.GetObject()->getClassName(text);
    EXPECT_EQ(UTF8(text), "Object");
    shared.GetObject()->getClassName(text);
    EXPECT_EQ(UTF8(text), "Shared Object");
    EXPECT_TRUE(plain.GetObject()->TypeOf(S("Object")));
    EXPECT_FALSE(plain.GetObject()->TypeOf(S("Shared Object")));
    // A shared object answers to both names, a plain one only to "Object".
    EXPECT_TRUE(shared.GetObject()->TypeOf(S("Object")));
    EXPECT_TRUE(shared.GetObject()->TypeOf(S("Shared Object")));
    EXPECT_FALSE(plain.GetObject()->TypeOf(S("Array")));

    plain.GetObject()->GetDescription(text);
    EXPECT_EQ(UTF8(text), "{\"a\":[1,\"x\"]}");
    shared.GetObject()->GetDescription(text);
    EXPECT_EQ(UTF8(text), "{}");

    // While another task holds the locker's critical section, the description says so instead of waiting.
    VStorageLocker* locker = shared.GetObject()->GetLocker();
    // Two flags order the threads: "held" tells the test that the section is locked, and "release"
    // tells the task to unlock it.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    VRefPtr<FunctionTask> task;
    task.Adopt(new FunctionTask([&](VTask*) {
        locker->GetCriticalSection().Lock();
        held = true;
        WaitUntil([&] { return release.load(); });
        locker->GetCriticalSection().Unlock();
    }));
    ASSERT_TRUE(task->Run());
    // Without this wait the description could be taken before the lock and give "{}".
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    shared.GetObject()->GetDescription(text);
    EXPECT_EQ(UTF8(text), "<<Shared #" + std::to_string(locker->GetID()) + " Busy>>");
    release = true;
    // The task's function uses local variables by reference, so it must have ended before they go
    // out of scope.
    EXPECT_TRUE(task->WaitForDeath(10000));
}

TEST_F(VJSONToolsTest, ValuesBecomeLibraryValues) {
    struct Row {
        const char* name;
        VJSONValue value;
        bool mark;
        ValueKind kind;
        std::u16string text;
        bool null;
    };
    // The mark matters only for containers: with it an object and an array become texts that
    // differ in their last character, without it an object becomes a null string. Null and
    // undefined give a null string even with the mark.
    const Row rows[] = {
        {"true", VJSONValue::sTrue, false, VK_BOOLEAN, u"true", false},
        {"string", VJSONValue(S("s")), false, VK_STRING, u"s", false},
        {"number", VJSONValue(2.5), false, VK_REAL, u"2.5", false},
        {"object marked", Parsed("{}"), true, VK_STRING, u"\u0001\u0002\u0003\u0001", false},
        {"array marked", Parsed("[]"), true, VK_STRING, u"\u0001\u0002\u0003\u0002", false},
        {"object", Parsed("{}"), false, VK_STRING, u"", true},
        {"null", VJSONValue(JSON_null), true, VK_STRING, u"", true},
        {"undefined", VJSONValue(), true, VK_STRING, u"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The caller owns the value returned, so it is held by a unique_ptr.
        const std::unique_ptr<VValue> value(row.value.CreateVValue(row.mark));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
        EXPECT_EQ(value->IsNull(), row.null);
        VString text;
        value->IsVValueSingle()->GetString(text);
        EXPECT_EQ(std::u16string(text.GetCPointer(), size_t(text.GetLength())), row.text);
    }
    const std::unique_ptr<VValue> date(Date(2024, 3, 5).CreateVValue(false));
    // The kind is asserted first because the static_cast below relies on it.
    ASSERT_EQ(date->GetValueInfo()->GetKind(), VK_TIME);
    // The time parts start at 1, so the zero sum below proves that the call wrote them.
    int16_t year = 0, month = 0, day = 0, hour = 1, minute = 1, second = 1, ms = 1;
    static_cast<const VTime*>(date.get())->GetUTCTime(year, month, day, hour, minute, second, ms);
    // Year, month and day are packed into one number: 20240000 + 300 + 5 = 20240305.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240305);
    EXPECT_EQ(hour + minute + second + ms, 0);
}

} // namespace
} // namespace corv::test
