// Tests of JSON objects: properties and their order, custom objects, shared objects and their rules, iterators.
#include "corvel/bags_json/VJSONObject.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONGraph.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/kernel/IRefCountable.h"

#include "tests/bags_json/VJSONTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::AdoptedValue;
using test::NewArrayValue;
using test::NewObjectValue;
using test::S;
using test::Stringified;
using test::UTF8;

// The rvalue reference to the base class lets callers pass a temporary iterator of any kind. The
// walk uses the iterator up.
std::vector<std::string> Names(VJSONPropertyIteratorBase&& it) {
    std::vector<std::string> names;
    for (; it.IsValid(); it.Next())
        names.push_back(UTF8(it.GetName()));
    return names;
}

class VJSONObjectTest : public test::JSONFixture {};

TEST_F(VJSONObjectTest, UndefinedRemovesAndRemovalKeepsTheOrderOfTheRest) {
    VJSONValue value = NewObjectValue();
    VJSONObject* object = value.GetObject();
    for (const char* name : {"a", "b", "c"})
        object->SetProperty(S(name), VJSONValue(VString(name)));
    // Setting undefined is a removal and still reports success; a false result is kept for refused
    // changes.
    EXPECT_TRUE(object->SetProperty(S("b"), VJSONValue(JSON_undefined)));
    EXPECT_TRUE(object->GetProperty(S("b")).IsUndefined());
    object->RemoveProperty(S("absent"));
    object->SetProperty(S("d"), VJSONValue(4.0));
    object->SetProperty(S("a"), VJSONValue(1.0)); // a replaced value keeps its place
    // The b that was removed leaves no gap, and d, added after the removal, goes to the end
    // instead of taking the free place.
    EXPECT_EQ(Stringified(value), "{\"a\":1,\"c\":\"c\",\"d\":4}");
    EXPECT_EQ(Names(VJSONPropertyConstOrderedIterator(object, true)), (std::vector<std::string>{"a", "c", "d"}));

    // Names are compared unit by unit: case matters.
    object->SetProperty(S("A"), VJSONValue(JSON_true));
    EXPECT_EQ(object->GetProperty(S("a")).GetNumber(), 1.0);
    EXPECT_TRUE(object->GetProperty(S("A")).IsTrue());
}

TEST_F(VJSONObjectTest, MergingTakesTheOtherPropertiesAndSharesItsContainers) {
    // The two objects collide on b only. With onlyMissing the own value 2 stays, without it the
    // other object's 20 replaces it; c and d are taken over in both modes.
    for (const bool onlyMissing : {false, true}) {
        SCOPED_TRACE(onlyMissing);
        VJSONValue mine = test::Parsed("{\"a\": 1, \"b\": 2}");
        VJSONValue theirs = test::Parsed("{\"b\": 20, \"c\": [3], \"d\": 4}");
        EXPECT_EQ(mine.GetObject()->MergeWith(theirs.GetObject(), onlyMissing), VE_OK);
        EXPECT_EQ(Stringified(mine),
                  onlyMissing ? "{\"a\":1,\"b\":2,\"c\":[3],\"d\":4}" : "{\"a\":1,\"b\":20,\"c\":[3],\"d\":4}");
        // Comparing pointers shows that both objects now refer to one array, so a change made to
        // it through either object is seen in the other.
        EXPECT_EQ(mine.GetObject()->GetProperty(S("c")).GetArray(), theirs.GetObject()->GetProperty(S("c")).GetArray())
            << "not copied";
        EXPECT_EQ(Stringified(theirs), "{\"b\":20,\"c\":[3],\"d\":4}");
        EXPECT_EQ(mine.GetObject()->MergeWith(nullptr, false), VE_OK);
        // Merging an object with itself, like merging with null, is accepted and reports VE_OK;
        // callers need not test for either case first.
        EXPECT_EQ(mine.GetObject()->MergeWith(mine.GetObject(), false), VE_OK);
    }
}

TEST_F(VJSONObjectTest, ClearPropertyEmptiesWithinTheKind) {
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(S("{\"t\":true,\"s\":\"x\",\"o\":{},\"n\":3}"), value, 0), VE_OK);
    VJSONObject* object = value.GetObject();
    for (const char* name : {"t", "s", "o", "n", "missing"})
        object->ClearProperty(S(name));
    // Each property keeps its name and place and gets the empty value of its kind: true becomes
    // false, "x" becomes "", 3 becomes 0, and an object becomes null. Clearing the name "missing"
    // does not create a property.
    EXPECT_EQ(Stringified(value), "{\"t\":false,\"s\":\"\",\"o\":null,\"n\":0}");
    object->Clear();
    EXPECT_TRUE(object->IsEmpty());
    EXPECT_EQ(Stringified(value), "{}");
}

TEST_F(VJSONObjectTest, ChangesRaiseTheChangeCounter) {
    VJSONValue value = NewObjectValue();
    VJSONObject* object = value.GetObject();
    VRefPtr<VJSONChangeCounter> counter;
    // Adopt takes over the reference that new created. The test keeps this pointer so that it can
    // read the count after the object has raised it.
    counter.Adopt(new VJSONChangeCounter());
    object->SetChangeCounter(counter.Get());
    object->SetProperty(S("a"), VJSONValue(1.0));
    object->SetProperty(S("a"), VJSONValue(2.0));
    object->RemoveProperty(S("a"));
    object->RemoveProperty(S("a")); // raised in any case
    object->Clear();
    // Five calls make five counts: adding a, replacing its value, removing it, removing it again
    // and clearing the object that is empty by then. The counter therefore counts requests for a
    // change, not actual differences.
    EXPECT_EQ(counter->GetCount(), 5u);
}

/// A custom object answering for the names "virtual" (a number), "broken" (fails) and "owned" (stored by the
/// custom object itself); it refuses to be emptied and lists its names first.
class TestCustom : public IJSONObject {
public:
    // The status steers the object: handled means that out holds the answer, default sends the
    // object on to its own properties, and failed ends the lookup with undefined.
    EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString& name, VJSONValue& out) override {
        if (name.EqualToUSASCIICString("virtual")) {
            out.SetNumber(42.0);
            return JSON_status_handled;
        }
        if (name.EqualToUSASCIICString("owned")) {
            out = fOwned;
            return JSON_status_handled;
        }
        return name.EqualToUSASCIICString("broken") ? JSON_status_failed : JSON_status_default;
    }
    // On handled the object stores nothing itself, on default it stores the value in its own
    // table, and on failed SetProperty returns false.
    EJSONStatus IJSON_SetProperty(VJSONObject*, const VString& name, const VJSONValue& value) override {
        if (name.EqualToUSASCIICString("owned")) {
            fOwned = value;
            return JSON_status_handled;
        }
        return name.EqualToUSASCIICString("broken") ? JSON_status_failed : JSON_status_default;
    }
    EJSONStatus IJSON_RemoveProperty(VJSONObject*, const VString& name) override {
        if (name.EqualToUSASCIICString("owned")) {
            fOwned.SetUndefined();
            return JSON_status_handled;
        }
        return JSON_status_default;
    }
    // Always false, so the object reports itself as not empty even when its own table has been
    // cleared.
    bool IJSON_IsEmpty(const VJSONObject*) override { return false; }
    // Returning handled does not hide the object's own properties: the plain iterator and the
    // writer go on to list them after these names.
    EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& names) override {
        names.push_back(S("virtual"));
        names.push_back(S("owned"));
        return JSON_status_handled;
    }
    EJSONStatus IJSON_GetPropertyByIndex(const VJSONObject*, uint32_t index, VJSONValue& out) override {
        // Gives the index back as the value, so the test can see that the index it asked for
        // arrived unchanged.
        out.SetNumber(double(index));
        return JSON_status_handled;
    }

    // Public so that the test can look at the stored value directly and compare it with what the
    // object returns.
    VJSONValue fOwned;
};

TEST_F(VJSONObjectTest, TheCustomObjectIsAskedFirst) {
    VRefPtr<TestCustom> custom;
    custom.Adopt(new TestCustom());
    // Neither shared nor given a locker, so the changes below need no use of a locker and only the
    // custom object's answers decide the outcome.
    const VJSONValue value = AdoptedValue(new VJSONObject(custom.Get(), false, nullptr));
    VJSONObject* object = value.GetObject();

    EXPECT_EQ(object->GetProperty(S("virtual")).GetNumber(), 42.0);
    // For this name the failed status makes the set return false and the read below give
    // undefined; the object does not fall back to its own table in either case.
    EXPECT_FALSE(object->SetProperty(S("broken"), VJSONValue(1.0)));
    EXPECT_TRUE(object->GetProperty(S("broken")).IsUndefined());
    EXPECT_TRUE(object->SetProperty(S("owned"), VJSONValue(7.0)));
    EXPECT_TRUE(object->SetProperty(S("plain"), VJSONValue(8.0)));
    EXPECT_EQ(object->GetPropertyCount(), 1u); // "owned" went to the custom object
    EXPECT_EQ(custom->fOwned.GetNumber(), 7.0);
    EXPECT_EQ(object->GetProperty(S("owned")).GetNumber(), 7.0);

    // The unordered iterator asks the custom object for its names and puts them first. The ordered
    // one, created with false, walks only the object's own properties and so misses "virtual" and
    // "owned". The writer shows all three.
    EXPECT_EQ(Names(VJSONPropertyConstIterator(object)), (std::vector<std::string>{"virtual", "owned", "plain"}));
    EXPECT_EQ(Names(VJSONPropertyConstOrderedIterator(object, false)), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(Stringified(value), "{\"virtual\":42,\"owned\":7,\"plain\":8}");

    // Starts with a status the call is not expected to return, so that the check below proves it
    // was written by the call.
    EJSONStatus status = JSON_status_failed;
    EXPECT_EQ(object->GetPropertyByIndex(3, &status).GetNumber(), 3.0);
    EXPECT_EQ(status, JSON_status_handled);

    // The removal goes to the custom object, which handles it by setting its stored value to
    // undefined. The object's own table never held this name.
    object->RemoveProperty(S("owned"));
    EXPECT_TRUE(custom->fOwned.IsUndefined());
    object->Clear();
    EXPECT_FALSE(object->IsEmpty()); // the custom object still has something to show
}

TEST_F(VJSONObjectTest, PlainPropertiesHaveNoIndexAccess) {
    const VJSONValue value = NewObjectValue();
    value.SetProperty(S("a"), VJSONValue(1.0));
    EJSONStatus status = JSON_status_failed;
    // Without a custom object to answer, an index finds nothing even though the object has a
    // property; the status is default, not failed.
    EXPECT_TRUE(value.GetObject()->GetPropertyByIndex(0, &status).IsUndefined());
    EXPECT_EQ(status, JSON_status_default);
}

TEST_F(VJSONObjectTest, IteratorsFollowInsertionOrderOnPlainObjectsAndHashOrderOnSharedOnes) {
    const std::vector<std::string> inserted{"zeta", "alpha", "mid", "beta", "omega", "k1", "k2", "k3"};
    VJSONValue plain = NewObjectValue();
    VJSONValue shared = NewObjectValue(true);
    VStorageLocker* locker = shared.GetObject()->GetLocker();
    // Filling the shared object needs its locker in use; the plain one has no such rule. Both get
    // the same names in the same sequence, so any difference in the listing comes from the kind of
    // object.
    ASSERT_TRUE(locker->Use());
    for (const std::string& name : inserted) {
        plain.SetProperty(S(name.c_str()), VJSONValue(1.0));
        shared.SetProperty(S(name.c_str()), VJSONValue(1.0));
    }
    locker->EndUse();
    EXPECT_EQ(Names(VJSONPropertyConstOrderedIterator(plain.GetObject(), true)), inserted);
    const std::vector<std::string> hashOrder = Names(VJSONPropertyConstIterator(shared.GetObject()));
    // A shared object does not keep the order of insertion, so asking for the ordered iterator
    // gives the same listing as the unordered one.
    EXPECT_EQ(Names(VJSONPropertyConstOrderedIterator(shared.GetObject(), true)), hashOrder);
    // The unordered iterator ignores the insertion order on plain objects too. Code that needs a
    // stable, readable order has to use the ordered iterator on a plain object.
    EXPECT_EQ(Names(VJSONPropertyConstIterator(plain.GetObject())), hashOrder); // the same table order
}

TEST_F(VJSONObjectTest, TheChangingIteratorReplacesValuesAndIgnoresUndefined) {
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(S("{\"a\":1,\"b\":2}"), value, 0), VE_OK);
    {
        // SetValue differs from SetProperty here: undefined does not remove the property but is
        // ignored, so a keeps 1, while b becomes 2 * 10 = 20. The walk can thus never lose the
        // entry it stands on.
        VJSONPropertyIterator it(value.GetObject());
        for (; it.IsValid(); it.Next()) {
            if (UTF8(it.GetName()) == "a")
                it.SetValue(VJSONValue(JSON_undefined));
            else
                it.SetValue(VJSONValue(it.GetValue().GetNumber() * 10));
        }
    }
    EXPECT_EQ(Stringified(value), "{\"a\":1,\"b\":20}");
}

// ---- Shared objects -------------------------------------------------------------------------------------

class VJSONSharedObjectTest : public test::JSONFixture {
protected:
    /// Runs `body` while the test's task holds the locker in use.
    template <class Body> static void Using(VStorageLocker* locker, Body body) {
        // A failed assertion returns from this helper only: the body is skipped and the calling
        // test continues. An assertion that fails inside the body likewise leaves just the body,
        // so EndUse() still runs and the use is given back.
        ASSERT_TRUE(locker->Use());
        body();
        locker->EndUse();
    }
    VError LastError() const {
        // Takes the last code, so after several refused changes the answer belongs to the latest
        // one. VE_OK means that no error has been raised.
        const std::vector<VError> codes = InnermostCodes();
        return codes.empty() ? VE_OK : codes.back();
    }
    static int32_t LockerID(const VJSONValue& object) {
        // The ID is read through a pseudo-property that looks like an ordinary number. Its sign
        // carries information: negative as long as the locker is not attached.
        return int32_t(object.GetProperty(S("__LockerID")).GetNumber());
    }
};

TEST_F(VJSONSharedObjectTest, ChangesNeedTheUseOfTheLocker) {
    VJSONValue shared = NewObjectValue(true);
    VStorageLocker* locker = shared.GetObject()->GetLocker();
    // Without the use the change is refused in three visible ways: SetProperty returns false, an
    // error is raised, and the property count stays 0.
    EXPECT_FALSE(shared.SetProperty(S("a"), VJSONValue(1.0)));
    EXPECT_EQ(LastError(), VE_JSON_OBJECT_NOT_IN_USE);
    EXPECT_EQ(ErrorNumber(LastError()), -10719);
    EXPECT_EQ(ErrorComponent(LastError()), FourCC("OVNX"));
    EXPECT_EQ(shared.GetObject()->GetPropertyCount(), 0u);

    Using(locker, [&] {
        EXPECT_TRUE(shared.SetProperty(S("a"), VJSONValue(1.0)));
        // Uses nest: a second use by the same task does not wait, and must be given back as often.
        ASSERT_TRUE(locker->Use());
        locker->EndUse();
        // The inner EndUse() gave back only the second of two uses, so the task still holds the
        // locker until Using() returns the first.
        EXPECT_TRUE(locker->IsUsedByCurrentTask());
    });
    EXPECT_FALSE(locker->IsUsedByCurrentTask());
    // Removing needs no use.
    shared.GetObject()->RemoveProperty(S("a"));
    EXPECT_EQ(shared.GetObject()->GetPropertyCount(), 0u);
}

TEST_F(VJSONSharedObjectTest, TheLockerIDReadsNegatedUntilTheLockerIsAttached) {
    VJSONValue parent = NewObjectValue(true);
    VJSONValue child = NewObjectValue(true);
    const int32_t parentID = parent.GetObject()->GetLocker()->GetID();
    // Holds because the two objects are created directly one after the other; creating another
    // shared object with its own locker between them would break the + 1.
    EXPECT_EQ(child.GetObject()->GetLocker()->GetID(), parentID + 1); // numbered in creation order
    EXPECT_EQ(LockerID(parent), -parentID);
    EXPECT_EQ(LockerID(child), -(parentID + 1));

    Using(parent.GetObject()->GetLocker(), [&] {
        EXPECT_TRUE(parent.SetProperty(S("child"), child));
        // The pseudo-property is read-only. The set returns false even though the locker is in use
        // at this point.
        EXPECT_FALSE(parent.SetProperty(S("__LockerID"), VJSONValue(5.0)));
    });
    EXPECT_TRUE(InnermostCodes().empty()); // refusing the pseudo-property raises nothing
    // The child adopted the parent's locker: one use now covers both.
    EXPECT_EQ(child.GetObject()->GetLocker(), parent.GetObject()->GetLocker());
    // Attaching the child also settles the parent's locker. With a parentID of 7, say, the two
    // read -7 and -8 before and 7 and 7 afterwards; the child's own number no longer shows.
    EXPECT_EQ(LockerID(parent), parentID);
    EXPECT_EQ(LockerID(child), parentID);
}

TEST_F(VJSONSharedObjectTest, MembersMustBeSharedAndOfTheSameGroup) {
    VJSONValue parent = NewObjectValue(true);
    VJSONValue otherGroup = NewObjectValue(true);
    VJSONValue attachedObject = NewObjectValue(true);
    VJSONValue attachedArray = NewArrayValue(true);
    // Putting the two members into otherGroup gives them its locker and attaches it. A shared
    // object that has not been attached yet would simply be adopted by the parent, so this step is
    // what makes them foreign.
    Using(otherGroup.GetObject()->GetLocker(), [&] {
        otherGroup.SetProperty(S("o"), attachedObject);
        otherGroup.SetProperty(S("a"), attachedArray);
    });

    struct Row {
        const char* name;
        VJSONValue member;
        VError error;
    };
    // A member that is not shared gets one code for objects and arrays alike, while a member of
    // another group gets a code that depends on its kind.
    const Row rows[] = {
        {"plain object", NewObjectValue(), VE_JSON_MEMBER_NOT_SHARED},
        {"plain array", NewArrayValue(), VE_JSON_MEMBER_NOT_SHARED},
        {"object of another group", attachedObject, VE_JSON_OBJECT_OF_OTHER_GROUP},
        {"array of another group", attachedArray, VE_JSON_ARRAY_OF_OTHER_GROUP},
    };
    Using(parent.GetObject()->GetLocker(), [&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_FALSE(parent.SetProperty(S("m"), row.member));
            EXPECT_EQ(LastError(), row.error);
            // A refused member must not be stored either. All rows use the same name m, so a
            // member that slipped in would also show up in the rows after it.
            EXPECT_TRUE(parent.GetProperty(S("m")).IsUndefined());
        }
        // Scalars are not restricted in a group.
        EXPECT_TRUE(parent.SetProperty(S("n"), VJSONValue(1.0)));
    });
}

TEST_F(VJSONSharedObjectTest, ARootHoldsOtherGroupsAndNoScalars) {
    // The constant passed in place of a locker makes the object create a root locker of its own.
    const VJSONValue root = AdoptedValue(new VJSONObject(nullptr, true, VJSONObject::kNewRootLocker));
    VStorageLocker* rootLocker = root.GetObject()->GetLocker();
    EXPECT_TRUE(rootLocker->IsRoot());
    EXPECT_EQ(LockerID(root), -rootLocker->GetID());

    // Two kinds of member are prepared: fresh still has its own unattached locker, while grouped
    // already belongs to the group of groupParent.
    VJSONValue fresh = NewObjectValue(true);
    VJSONValue grouped = NewObjectValue(true);
    VJSONValue groupParent = NewObjectValue(true);
    Using(groupParent.GetObject()->GetLocker(), [&] { groupParent.SetProperty(S("g"), grouped); });

    Using(rootLocker, [&] {
        EXPECT_TRUE(root.SetProperty(S("fresh"), fresh));
        // An ordinary shared parent refuses such an object with VE_JSON_OBJECT_OF_OTHER_GROUP. A
        // root takes it, since its members keep their own lockers.
        EXPECT_TRUE(root.SetProperty(S("grouped"), grouped));
        // Null is let in although the number in the next line is refused with the scalar error.
        EXPECT_TRUE(root.SetProperty(S("nothing"), VJSONValue(JSON_null)));
        EXPECT_FALSE(root.SetProperty(S("scalar"), VJSONValue(1.0)));
        EXPECT_EQ(LastError(), VE_JSON_SCALAR_IN_ROOT);
    });
    // The fresh member keeps its own locker, now attached; the root stays a root.
    EXPECT_NE(fresh.GetObject()->GetLocker(), rootLocker);
    EXPECT_EQ(LockerID(fresh), fresh.GetObject()->GetLocker()->GetID());
    // Unlike an ordinary parent, whose ID turns positive with its first container member, a root
    // keeps reading negative after members have been added.
    EXPECT_EQ(LockerID(root), -rootLocker->GetID());
}

TEST_F(VJSONSharedObjectTest, TheChangingIteratorHoldsTheUseForItsWalk) {
    VJSONValue shared = NewObjectValue(true);
    VStorageLocker* locker = shared.GetObject()->GetLocker();
    Using(locker, [&] {
        shared.SetProperty(S("a"), VJSONValue(1.0));
        shared.SetProperty(S("b"), VJSONValue(2.0));
    });
    {
        // The iterator takes the use of the locker when it is created and gives it back when it is
        // destroyed. The braces around it matter: they end its life before the check that the task
        // no longer uses the locker.
        VJSONPropertyIterator it(shared.GetObject());
        EXPECT_TRUE(locker->IsUsedByCurrentTask());
        for (; it.IsValid(); it.Next())
            it.SetValue(VJSONValue(it.GetValue().GetNumber() + 1));
    }
    EXPECT_FALSE(locker->IsUsedByCurrentTask());
    // SetValue on a shared object without the use would raise an error, so an empty list shows
    // that the iterator's own use covered both changes.
    EXPECT_TRUE(InnermostCodes().empty());
    // Reading needs no use of the locker, only changing values does. The walk added 1 to each
    // value, turning 1 and 2 into 2 and 3.
    EXPECT_EQ(shared.GetProperty(S("a")).GetNumber(), 2.0);
    EXPECT_EQ(shared.GetProperty(S("b")).GetNumber(), 3.0);
}

} // namespace
} // namespace corv
