// Tests of value bags: attributes, elements, bag lists, paths, merging, sorting, typed keys and the depth bound.
#include "corvel/bags_json/VValueBag.h"

#include "corvel/bags_json/VBagKey.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "tests/support/Adopted.h"
#include "tests/support/BagTestValues.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using Key = StPackedDictionaryKey;

// The length is counted by strlen, so the name must end in a zero byte, and the key covers the
// bytes before it without the terminator.
Key K(const char* name) { return Key(name, uint32_t(std::strlen(name))); }

/// A new empty bag, held.
VRefPtr<VValueBag> NewBag() { return test::Adopted(new VValueBag()); }

// The out value is seeded with `absent`, and GetAttribute leaves it alone when the name is
// missing, so the seed comes back. With the default, a stored -1 looks the same as a missing
// attribute; tests that need the difference must pass another seed or ask AttributeExists. Values
// of another kind are converted to a number on the way out.
int32_t NumberAttribute(const VValueBag* bag, const char* name, int32_t absent = -1) {
    TestNumber n(absent);
    bag->GetAttribute(K(name), n);
    return n.fValue;
}

// Positions count from 1, and one VString is reused because each call overwrites it. A name
// appears once however many bags its list holds: after adding x, y, x the result is {"x", "y"}.
std::vector<std::string> ElementNames(const VValueBag* bag) {
    std::vector<std::string> names;
    VString name;
    for (VIndex n = 1; n <= bag->GetElementNamesCount(); ++n) {
        bag->GetNthElementName(n, &name);
        names.push_back(UTF8(name));
    }
    return names;
}

/// A new bag with one number attribute "id", held.
VRefPtr<VValueBag> NewBagWithId(int32_t id) {
    VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("id"), TestNumber(id));
    return bag;
}

/// Adds a child with the attribute "id" under `name`; the parent holds the only reference. Returns the child.
VValueBag* AddChild(VValueBag* parent, const char* name, int32_t id) {
    // This local reference goes away on return, which leaves the count at 1. The raw pointer
    // handed back is therefore valid just as long as the parent's list keeps the child; replacing
    // or removing the element ends its life.
    const VRefPtr<VValueBag> child = NewBagWithId(id);
    parent->AddElement(K(name), child.Get());
    return child.Get();
}

// ---------------------------------------------------------------------------------------------------------
// Attributes

TEST(VValueBagTest, AttributesKeepInsertionOrderAndTheirKinds) {
    const VRefPtr<VValueBag> bag = NewBag();
    EXPECT_TRUE(bag->IsEmpty());
    bag->SetAttribute(K("zeta"), TestNumber(1));
    bag->SetAttribute(K("alpha"), TestText(u"text"));
    bag->SetAttribute(K("mid"), TestNumber(3));
    bag->SetAttribute(K("zeta"), TestNumber(10)); // replaced in its place
    EXPECT_FALSE(bag->IsEmpty());
    ASSERT_EQ(bag->GetAttributesCount(), 3);

    // GetNthAttribute counts from 1 and this array from 0, hence the n - 1 below. "zeta" staying
    // first shows that setting an existing name again keeps its position.
    const char* const kOrder[] = {"zeta", "alpha", "mid"};
    VString name;
    for (VIndex n = 1; n <= 3; ++n) {
        ASSERT_NE(bag->GetNthAttribute(n, &name), nullptr);
        EXPECT_EQ(UTF8(name), kOrder[n - 1]);
    }
    // A null name pointer is accepted when the caller wants just the value. The cast also proves
    // that the text kept its own class and was not turned into a number.
    EXPECT_EQ(dynamic_cast<const TestText*>(bag->GetNthAttribute(2, nullptr))->fText, u"text");
    EXPECT_EQ(NumberAttribute(bag.Get(), "zeta"), 10);
    // The valid positions are 1 to 3, so these values lie just below, just above and on the
    // negative side. The name is filled beforehand to show that a miss clears it and does not
    // leave the old text behind.
    for (VIndex n : {0, 4, -1}) {
        name.FromCString("stale");
        EXPECT_EQ(bag->GetNthAttribute(n, &name), nullptr);
        EXPECT_TRUE(name.IsEmpty());
    }

    // Removing the first of three entries moves the others up by one, so "alpha" goes from
    // position 2 to position 1. Positions held across a removal are no longer valid.
    bag->RemoveAttribute(K("zeta"));
    EXPECT_EQ(bag->GetAttributesCount(), 2);
    EXPECT_FALSE(bag->AttributeExists(K("zeta")));
    bag->GetNthAttribute(1, &name);
    EXPECT_EQ(UTF8(name), "alpha");
    EXPECT_EQ(NumberAttribute(bag.Get(), "zeta"), -1); // absent: the out value is left as it was
}

// The same name is used once as an attribute and once as an element. Neither may hide the other on
// reading, and removing the element list must leave the attribute's value of 5 in place.
TEST(VValueBagTest, AttributeAndElementNamesAreIndependent) {
    const VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("item"), TestNumber(5));
    AddChild(bag.Get(), "item", 6);
    EXPECT_EQ(NumberAttribute(bag.Get(), "item"), 5);
    EXPECT_EQ(NumberAttribute(bag->GetElements(K("item"))->GetNth(1), "id"), 6);
    bag->RemoveElements(K("item"));
    EXPECT_EQ(NumberAttribute(bag.Get(), "item"), 5);
}

TEST(VValueBagTest, TextContentAloneMakesTheBagNotEmpty) {
    const VRefPtr<VValueBag> bag = NewBag();
    EXPECT_TRUE(bag->IsEmpty());
    // Text content is stored as an attribute under the reserved name "<>", so it counts in IsEmpty
    // like other attributes and can be read and replaced through the same calls.
    EXPECT_EQ(VValueBag::CDataAttributeName(), K("<>"));
    bag->SetAttribute(VValueBag::CDataAttributeName(), TestText(u"content"));
    EXPECT_FALSE(bag->IsEmpty());

    const VRefPtr<VValueBag> onlyElement = NewBag();
    AddChild(onlyElement.Get(), "child", 1);
    EXPECT_FALSE(onlyElement->IsEmpty());
    // Removing the last list also removes its name, otherwise IsEmpty would still find an element
    // entry here.
    onlyElement->RemoveElements(K("child"));
    EXPECT_TRUE(onlyElement->IsEmpty());

    bag->Destroy();
    EXPECT_TRUE(bag->IsEmpty());
    bag->SetAttribute(K("usable"), TestNumber(1)); // still usable after Destroy
    EXPECT_EQ(bag->GetAttributesCount(), 1);
}

TEST(VValueBagTest, IsAValueOfKind200) {
    const VRefPtr<VValueBag> bag = NewBag();
    EXPECT_EQ(bag->GetValueInfo()->GetKind(), VK_BAG);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_BAG), &VValueBag::sInfo);
    // NewValueFromValueKind returns a reference that belongs to the caller, so Adopted takes it
    // over without adding one. The cast yields null if the kind were registered for some other
    // class, and the assertion below then stops the test.
    const VRefPtr<VValueBag> asBag = test::Adopted(dynamic_cast<VValueBag*>(VValue::NewValueFromValueKind(VK_BAG)));
    ASSERT_TRUE(asBag);
    EXPECT_TRUE(asBag->IsEmpty());
    // A bag is a value but not a single value, so the query answers null and callers can use it to
    // tell the two apart.
    EXPECT_EQ(bag->IsVValueSingle(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Elements

TEST(VValueBagTest, AddElementRetainsAndKeepsOrder) {
    const VRefPtr<VValueBag> bag = NewBag();
    const VRefPtr<VValueBag> a = NewBagWithId(1);
    const VRefPtr<VValueBag> b = NewBagWithId(2);
    EXPECT_TRUE(bag->AddElement(K("x"), a.Get()));
    EXPECT_TRUE(bag->AddElement(K("y"), b.Get()));
    EXPECT_TRUE(bag->AddElement(K("x"), b.Get()));
    EXPECT_FALSE(bag->AddElement(K("x"), nullptr));
    // Each list entry holds one reference besides the local one. Bag a is in one list, giving 2; b
    // is under both "y" and "x", giving 3. The refused null adds no entry.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 3);
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"x", "y"}));
    const VBagArray* xs = bag->GetElements(K("x"));
    ASSERT_NE(xs, nullptr);
    EXPECT_EQ(xs->GetCount(), 2);
    EXPECT_EQ(xs->GetNth(1), a.Get());
    EXPECT_EQ(xs->GetNth(2), b.Get());
    EXPECT_EQ(bag->GetElements(K("absent")), nullptr);

    VString name("stale");
    EXPECT_EQ(bag->GetNthElementName(3, &name), nullptr);
    EXPECT_TRUE(name.IsEmpty());

    // Dropping the list under "x" releases one reference on each of its bags: a falls from 2 to 1,
    // and b from 3 to 2 because "y" still holds it.
    bag->RemoveElements(K("x"));
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 2);
}

TEST(VValueBagTest, ReplaceElementCases) {
    const VRefPtr<VValueBag> bag = NewBag();
    VValueBag* only = AddChild(bag.Get(), "e", 1);

    // The result tells whether a bag was put in place, not whether the call went well: false here
    // means that there was nothing to do.
    EXPECT_FALSE(bag->ReplaceElement(K("e"), only)); // already the only element: nothing changes
    EXPECT_EQ(bag->GetElements(K("e"))->GetCount(), 1);
    EXPECT_EQ(only->GetRefCount(), 1);

    const VRefPtr<VValueBag> other = NewBagWithId(2);
    // The list held the sole reference to `only`, so this call destroys that bag and the pointer
    // must not be used afterwards. `other` ends at 2, one for the local reference and one for the
    // list.
    EXPECT_TRUE(bag->ReplaceElement(K("e"), other.Get()));
    EXPECT_EQ(bag->GetElements(K("e"))->GetCount(), 1);
    EXPECT_EQ(bag->GetElements(K("e"))->GetNth(1), other.Get());
    EXPECT_EQ(other->GetRefCount(), 2);

    EXPECT_TRUE(bag->ReplaceElement(K("new"), other.Get())); // an absent name is created
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"e", "new"}));

    // The result is false although the name does go away, since no bag was put in.
    // ReplaceElementByPath answers true for a null bag, so the two results can't be read alike.
    EXPECT_FALSE(bag->ReplaceElement(K("e"), nullptr)); // a null bag removes the name
    EXPECT_EQ(bag->GetElements(K("e")), nullptr);
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"new"}));
}

TEST(VValueBagTest, ReplaceElementKeepsABagThatOnlyTheListHolds) {
    const VRefPtr<VValueBag> bag = NewBag();
    AddChild(bag.Get(), "e", 1);
    VValueBag* kept = AddChild(bag.Get(), "e", 2); // held only by the list
    ASSERT_EQ(kept->GetRefCount(), 1);

    // The old entries are released by the replacement, and `kept` is one of them with a count of
    // 1. It has to be retained before the list lets go of it; in the opposite order the count
    // would reach zero and the bag would be destroyed before it is stored again.
    EXPECT_TRUE(bag->ReplaceElement(K("e"), kept));
    const VBagArray* list = bag->GetElements(K("e"));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetNth(1), kept);
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(NumberAttribute(kept, "id"), 2); // alive (a sanitizer build reports any use after free)
}

TEST(VValueBagTest, UniqueElementQueries) {
    const VRefPtr<VValueBag> bag = NewBag();
    VString name("stale");
    EXPECT_EQ(bag->GetUniqueElementAnyKind(&name), nullptr);
    EXPECT_TRUE(name.IsEmpty());

    VValueBag* child = AddChild(bag.Get(), "only", 1);
    // One name with one bag counts as unique, and the name is reported along with the child.
    EXPECT_EQ(bag->GetUniqueElementAnyKind(&name), child);
    EXPECT_EQ(UTF8(name), "only");

    // A second bag under the same name is enough to end uniqueness, even though there is still a
    // single name. The reported name is cleared again, so a caller can't mistake the earlier
    // "only" for a result.
    AddChild(bag.Get(), "only", 2);
    EXPECT_EQ(bag->GetUniqueElementAnyKind(&name), nullptr);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(VValueBagTest, RetainUniqueElementWithAttribute) {
    const VRefPtr<VValueBag> bag = NewBag();
    AddChild(bag.Get(), "row", 1);
    VValueBag* two = AddChild(bag.Get(), "row", 2);
    // The bag is created with id 2 and then changed to 3. That leaves one match for 2, and the
    // lookup has to see the current value for the search below to count as unique.
    AddChild(bag.Get(), "row", 2)->SetAttribute(K("id"), TestNumber(3));
    AddChild(bag.Get(), "row", 7);
    AddChild(bag.Get(), "row", 7);
    VValueBag* noId = AddChild(bag.Get(), "row", 0);
    noId->RemoveAttribute(K("id"));

    // A hit comes back with a reference added for the caller, which is why it is adopted here. The
    // misses further down return a plain null, so nothing has to be released for them.
    VRefPtr<VValueBag> found = test::Adopted(bag->RetainUniqueElementWithAttribute(K("row"), K("id"), TestNumber(2)));
    EXPECT_EQ(found.Get(), two);
    EXPECT_EQ(two->GetRefCount(), 2); // retained for the caller
    found = VRefPtr<VValueBag>();

    struct Row {
        const char* element;
        int32_t wanted;
    };
    constexpr Row kNone[] = {
        {"row", 7},    // two matches
        {"row", 5},    // no match
        {"row", 0},    // the bag without the attribute does not match the cleared value
        {"absent", 1}, // no list
    };
    for (const Row& row : kNone) {
        SCOPED_TRACE(row.wanted);
        EXPECT_EQ(bag->RetainUniqueElementWithAttribute(K(row.element), K("id"), TestNumber(row.wanted)), nullptr);
    }
    // Matching converts the attribute to the wanted value's kind.
    found = test::Adopted(bag->RetainUniqueElementWithAttribute(K("row"), K("id"), TestText(u"3")));
    // The wanted value is the text "3" while the attribute is the number 3. The bag is found
    // because the number is converted to text before the comparison, not the text to a number.
    ASSERT_TRUE(found);
    EXPECT_EQ(NumberAttribute(found.Get(), "id"), 3);
}

// ---------------------------------------------------------------------------------------------------------
// VBagArray

class VBagArrayTest : public ::testing::Test {
protected:
    // The fixture holds one reference to each bag, with ids 1, 2 and 3 at indexes 0, 1 and 2. A
    // reference count in these tests is therefore 1 plus the number of list entries and other
    // holders.
    void SetUp() override {
        for (int32_t i = 0; i < 3; ++i)
            fBags[i] = NewBagWithId(i + 1);
    }
    // Shows the list as ids in list order, so an expectation such as {3, 1, 2} checks the length,
    // the order and the identity of the bags at once.
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (VIndex n = 1; n <= fList->GetCount(); ++n)
            ids.push_back(NumberAttribute(fList->GetNth(n), "id"));
        return ids;
    }

    VRefPtr<VValueBag> fBags[3];
    const VRefPtr<VBagArray> fList = test::Adopted(new VBagArray());
};

// Each row starts from ids {1, 2} and inserts bag 3. Position 2 puts it in second place, giving
// {1, 3, 2}. Positions of 1 or less mean the head, and positions past the end, such as 99, mean
// the tail.
TEST_F(VBagArrayTest, AddNthClampsThePosition) {
    struct Row {
        VIndex position;
        std::vector<int32_t> ids;
    };
    const Row kRows[] = {{0, {3, 1, 2}}, {-4, {3, 1, 2}}, {1, {3, 1, 2}},
                         {2, {1, 3, 2}}, {3, {1, 2, 3}},  {99, {1, 2, 3}}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.position);
        // Empties the list that the rows share and releases its references. Without it the entries
        // would pile up, and the count of 2 on bag 3 after the loop would not hold.
        fList->Destroy();
        ASSERT_TRUE(fList->AddTail(fBags[0].Get()));
        ASSERT_TRUE(fList->AddTail(fBags[1].Get()));
        ASSERT_TRUE(fList->AddNth(fBags[2].Get(), row.position));
        EXPECT_EQ(Ids(), row.ids);
    }
    // Null bags are refused and leave the list as the last row made it, with three entries.
    EXPECT_FALSE(fList->AddNth(nullptr, 1));
    EXPECT_FALSE(fList->AddTail(nullptr));
    EXPECT_EQ(fList->GetCount(), 3);
    EXPECT_EQ(fBags[2]->GetRefCount(), 2);
}

TEST_F(VBagArrayTest, SetDeleteFindAndRetain) {
    for (const VRefPtr<VValueBag>& bag : fBags)
        fList->AddTail(bag.Get());
    // Find returns a position counted from 1, which leaves 0 free to mean that the bag is not in
    // the list.
    EXPECT_EQ(fList->Find(fBags[1].Get()), 2);
    EXPECT_EQ(fList->Find(nullptr), 0);

    // Overwriting entry 1 releases the bag that was there and retains the new one. Bag 1 is back
    // to the fixture's reference; bag 3 now sits at positions 1 and 3, giving 1 + 2 = 3.
    fList->SetNth(fBags[2].Get(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2, 3}));
    EXPECT_EQ(fBags[0]->GetRefCount(), 1);
    EXPECT_EQ(fBags[2]->GetRefCount(), 3);
    // A null bag and a position beyond the end are both ignored, so SetNth can neither leave a
    // hole in the list nor make it longer.
    fList->SetNth(nullptr, 1);
    fList->SetNth(fBags[0].Get(), 4); // out of range
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2, 3}));

    // Bag 3 is in the list twice, and one call takes out one entry. Its count stays at 3 because
    // the list's reference isn't released but passed on: fixture, remaining entry and caller.
    // Without the Release below, the bag would outlive the test.
    fList->Delete(fBags[2].Get()); // the first entry, and its reference goes to the caller
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(fBags[2]->GetRefCount(), 3);
    fBags[2]->Release(); // the reference that Delete handed over

    // DeleteNth releases the list's reference itself, unlike Delete, so there is nothing for the
    // caller to give back and bag 2 drops to 1. A position outside the list changes nothing.
    fList->DeleteNth(1);
    EXPECT_EQ(fBags[1]->GetRefCount(), 1);
    fList->DeleteNth(5);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3}));

    const VRefPtr<VValueBag> retained = test::Adopted(fList->RetainNth(1));
    EXPECT_EQ(retained, fBags[2]);
    // The result isn't null even for a bad position, so the caller must always take over the
    // returned reference, and an empty bag can't be told from a position that does not exist.
    for (VIndex n : {0, 2}) {
        const VRefPtr<VValueBag> fresh = test::Adopted(fList->RetainNth(n)); // out of range: a new empty bag
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->IsEmpty());
        EXPECT_EQ(fresh->GetRefCount(), 1);
    }
}

TEST_F(VBagArrayTest, CopyHoldsCopiesOfTheBags) {
    fList->AddTail(fBags[0].Get());
    fList->AddTail(fBags[1].Get());
    // Copying the list clones its bags and does not add references to them. The pointers differ,
    // and each clone has a count of 1, held by the new list alone.
    const VRefPtr<VBagArray> copy = test::Adopted(new VBagArray(*fList));
    ASSERT_EQ(copy->GetCount(), 2);
    EXPECT_NE(copy->GetNth(1), fBags[0].Get());
    EXPECT_EQ(copy->GetNth(1)->GetRefCount(), 1);
    EXPECT_EQ(NumberAttribute(copy->GetNth(2), "id"), 2);
    EXPECT_EQ(copy->GetRefCount(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Copies

TEST(VValueBagTest, CloneIsDeepAndIndependent) {
    const VRefPtr<VValueBag> bag = NewBag();
    // The number is replaced by a text on purpose. Clone has to carry over the current value;
    // taking it from what was stored for the number would give the copy 1 in place of "cached".
    bag->SetAttribute(K("a"), TestNumber(1));
    bag->SetAttribute(K("a"), TestText(u"cached")); // a cache newer than its entry
    VValueBag* child = AddChild(bag.Get(), "kid", 2);
    AddChild(child, "grandkid", 3);

    const VRefPtr<VValueBag> clone = test::Adopted(bag->Clone());
    ASSERT_NE(clone.Get(), nullptr);
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(dynamic_cast<const TestText*>(clone->GetAttribute(K("a")))->fText, u"cached");
    VValueBag* clonedChild = clone->GetElements(K("kid"))->GetNth(1);
    EXPECT_NE(clonedChild, child);
    EXPECT_EQ(NumberAttribute(clonedChild->GetUniqueElementByPath(VString("grandkid")), "id"), 3);

    // The source child is changed after cloning. The clone's child keeps 2, which shows that child
    // bags are not shared between the two trees.
    child->SetAttribute(K("id"), TestNumber(20));
    EXPECT_EQ(NumberAttribute(clonedChild, "id"), 2);

    // The copy constructor follows the same rule as Clone: the names match, but the lists behind
    // them are separate objects, so adding to one bag does not reach the other.
    VValueBag copied(*bag);
    EXPECT_EQ(ElementNames(&copied), (std::vector<std::string>{"kid"}));
    EXPECT_NE(copied.GetElements(K("kid")), bag->GetElements(K("kid")));
}

// ---------------------------------------------------------------------------------------------------------
// Paths

TEST(VValueBagTest, LargeBagsFindEveryNameThroughCopiesRemovalsAndSorting) {
    // Past the name index's threshold on both dictionaries: names that differ in case only, a copy and a clone
    // changed apart from the source, removals and replacements, and a sort that makes the element dictionary anew.
    const int count = 3 * int(VBagAttributes::kNameIndexThreshold);
    // The temporary string lives until the end of the full statement, which covers making the key
    // and the call that uses it. Keys made from it must not be kept beyond that statement.
    auto name = [](const char* stem, int i) { return std::string(stem) + std::to_string(i); };
    const VRefPtr<VValueBag> bag = NewBag();
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(bag->SetAttribute(K(name("a", i).c_str()), TestNumber(i)));
        // The value is shifted by 1000 so that a lookup ignoring case would show up: "a5" must
        // give 5 and "A5" must give 1005.
        ASSERT_TRUE(bag->SetAttribute(K(name("A", i).c_str()), TestNumber(1000 + i)));
        ASSERT_TRUE(bag->AddElement(K(name("e", i).c_str()), NewBagWithId(i).Get()));
    }
    // Gives -1 both for a missing name and for an empty list. The replacement bag put into the
    // clone below has the id -2 for this reason, so it can't be confused with a missing one.
    auto id = [](const VValueBag* owner, const std::string& element) {
        const VBagArray* list = owner->GetElements(K(element.c_str()));
        return list != nullptr && list->GetCount() > 0 ? NumberAttribute(list->GetNth(1), "id") : -1;
    };
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(NumberAttribute(bag.Get(), name("a", i).c_str()), i);
        EXPECT_EQ(NumberAttribute(bag.Get(), name("A", i).c_str()), 1000 + i);
        EXPECT_EQ(id(bag.Get(), name("e", i)), i);
    }
    // Confirms that the attributes did switch to the name index; without it the lookups might pass
    // without the index being used at all.
    EXPECT_TRUE(bag->GetAttributes()._HasNameIndex());

    VValueBag copy(*bag);
    const VRefPtr<VValueBag> clone = test::Adopted(bag->Clone());
    ASSERT_NE(clone.Get(), nullptr);
    // Each of the three bags is changed in different places: the copy loses a0 and e1, the clone
    // gets new values for e2 and a3, and the source loses its last "a" name and e0. If any two
    // shared an index or a list, a change in one would surface in the other in the loop below.
    copy.RemoveAttribute(K("a0"));
    copy.RemoveElements(K("e1"));
    ASSERT_TRUE(clone->ReplaceElement(K("e2"), NewBagWithId(-2).Get()));
    ASSERT_TRUE(clone->SetAttribute(K("a3"), TestNumber(-3)));
    bag->RemoveAttribute(K(name("a", count - 1).c_str()));
    bag->RemoveElements(K("e0"));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NumberAttribute(bag.Get(), name("a", i).c_str()), i == count - 1 ? -1 : i);
        EXPECT_EQ(NumberAttribute(&copy, name("a", i).c_str()), i == 0 ? -1 : i);
        EXPECT_EQ(NumberAttribute(clone.Get(), name("a", i).c_str()), i == 3 ? -3 : i);
        EXPECT_EQ(NumberAttribute(clone.Get(), name("A", i).c_str()), 1000 + i);
        EXPECT_EQ(id(bag.Get(), name("e", i)), i == 0 ? -1 : i);
        EXPECT_EQ(id(&copy, name("e", i)), i == 1 ? -1 : i);
        EXPECT_EQ(id(clone.Get(), name("e", i)), i == 2 ? -2 : i);
    }

    // Sorting puts "e5" before "e4" (after the unlisted names) in a new element dictionary, which must find every name
    // as well.
    const StPackedDictionaryKey parent("root", StPackedDictionaryKey::Borrow());
    const StPackedDictionaryKey e4("e4", StPackedDictionaryKey::Borrow());
    const StPackedDictionaryKey e5("e5", StPackedDictionaryKey::Borrow());
    // A row gives a parent's name and the wanted order of its children, and a row with a null
    // parent ends the table. The row holds pointers to the keys, so these must stay alive while
    // the table is in use.
    const VValueBag::StBagElementsOrdering table[] = {{&parent, {&e5, &e4}}, {nullptr, {}}};
    ASSERT_TRUE(bag->SortElements(parent, table));
    const std::vector<std::string> sorted = ElementNames(bag.Get());
    EXPECT_LT(std::find(sorted.begin(), sorted.end(), "e5"), std::find(sorted.begin(), sorted.end(), "e4"));
    // Starts at 1 because e0 was removed from this bag above.
    for (int i = 1; i < count; ++i)
        EXPECT_EQ(id(bag.Get(), name("e", i)), i) << i;
}

// A slash ends a key, even an empty one, while the text after the last slash becomes a key just
// when it isn't empty. So "a//b/" gives "a", "" and "b" with nothing for the trailing slash, "//"
// gives two empty keys, and the empty path gives none.
TEST(VValueBagTest, KeysFromPath) {
    struct Row {
        const char* path;
        std::vector<std::string> keys;
    };
    const Row kRows[] = {
        {"", {}},          {"a", {"a"}},  {"a/b", {"a", "b"}}, {"a//b/", {"a", "", "b"}},
        {"/a", {"", "a"}}, {"a/", {"a"}}, {"/", {""}},         {"//", {"", ""}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.path);
        StKeyPath keys;
        // A leftover key makes sure that the function replaces the content of the vector and does
        // not append to it.
        keys.push_back(K("stale"));
        VValueBag::GetKeysFromPath(VString(row.path), keys);
        ASSERT_EQ(keys.size(), row.keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(keys[i].EqualsBytes(row.keys[i].data(), uint32_t(row.keys[i].size()))) << i;

        StKeyPath borrowed;
        VValueBag::GetKeysFromUTF8PathNoCopy(row.path, borrowed);
        ASSERT_EQ(borrowed.size(), row.keys.size());
        for (size_t i = 0; i < borrowed.size(); ++i) {
            EXPECT_EQ(borrowed[i], keys[i]) << i;
            // A borrowed key points into the path itself, so the path's bytes must outlive the
            // keys. The check asks that the key does not start before the path.
            EXPECT_GE(borrowed[i].GetKey(), row.path); // the caller's bytes
        }
    }
}

TEST(VValueBagTest, PathPiecesAreCutToWholeCharactersWithin255Bytes) {
    // 200 two-byte characters: 127 fit in 255 bytes.
    std::wstring piece(200, L'\u00e9');
    StKeyPath keys;
    VValueBag::GetKeysFromPath(VString((piece + L"/x").c_str()), keys);
    ASSERT_EQ(keys.size(), 2u);
    // A cut at exactly 255 bytes would keep the first byte of the 128th character and lose its
    // second. The key therefore stops at 127 * 2 = 254, and the rest of the long piece is skipped
    // up to the slash, so "x" is still found as the next key.
    EXPECT_EQ(keys[0].GetKeyLength(), 254u);
    EXPECT_EQ(keys[1], K("x"));

    // Borrowed keys are not limited, and a longer one finds nothing.
    const std::string longPiece(300, 'p');
    VValueBag::GetKeysFromUTF8PathNoCopy(longPiece.c_str(), keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].GetKeyLength(), 300u);
    const VRefPtr<VValueBag> bag = NewBag();
    // The key is longer than an element name may be, so the bag refuses it and does not come to
    // hold itself. The count of 0 below shows that no empty list was left behind for the refused
    // name.
    EXPECT_FALSE(bag->AddElement(keys[0], bag.Get()));
    EXPECT_EQ(bag->GetElementNamesCount(), 0);
}

TEST(VValueBagTest, WalkCreateAndReplaceByPath) {
    const VRefPtr<VValueBag> bag = NewBag();
    StKeyPath none;
    // An empty path stands for the bag itself when walking. Replacing needs at least one key,
    // since a bag can't replace itself inside a parent it does not know, and so the second call
    // fails.
    EXPECT_EQ(bag->GetUniqueElementByPath(none), bag.Get());
    EXPECT_FALSE(bag->ReplaceElementByPath(none, bag.Get()));

    StKeyPath abc;
    VValueBag::GetKeysFromPath(VString("a/b/c"), abc);
    EXPECT_EQ(bag->GetUniqueElementByPath(abc), nullptr);

    // Creates the missing levels a, b and c in one go and returns the last one. The plain walk
    // above returned null and must not have created anything on its way.
    VValueBag* created = bag->GetElementByPathAndCreateIfDontExists(abc);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsEmpty());
    EXPECT_EQ(bag->GetUniqueElementByPath(abc), created);
    // The first two keys of abc name the middle level. The walking and the creating call must
    // agree on that existing bag, which shows that creation attached real intermediate bags.
    EXPECT_EQ(bag->GetUniqueElementByPath(VString("a/b")),
              bag->GetElementByPathAndCreateIfDontExists(StKeyPath(abc.begin(), abc.begin() + 2)));
    EXPECT_EQ(bag->GetElementByPathAndCreateIfDontExists(abc), created); // found, not made again

    // The first bag of each list is followed.
    VValueBag* a = bag->GetUniqueElementByPath(VString("a"));
    // The new "b" goes to the end of the list, so the walk still reaches `created` through the
    // first one. A path lookup therefore does not require a single bag at each level, whatever its
    // name suggests.
    AddChild(a, "b", 2);
    EXPECT_EQ(bag->GetUniqueElementByPath(abc), created);

    const VRefPtr<VValueBag> replacement = NewBagWithId(9);
    StKeyPath xy;
    VValueBag::GetKeysFromPath(VString("x/y"), xy);
    // The level x does not exist yet and is made on the way, then y is set below it. The second
    // call answers false for the same reason as ReplaceElement: this bag is already the sole
    // entry.
    EXPECT_TRUE(bag->ReplaceElementByPath(xy, replacement.Get()));
    EXPECT_EQ(bag->GetUniqueElementByPath(xy), replacement.Get());
    EXPECT_FALSE(bag->ReplaceElementByPath(xy, replacement.Get())); // already the only element

    StKeyPath single;
    VValueBag::GetKeysFromPath(VString("solo"), single);
    // A path of one key has no level to walk, so the replacement happens directly in this bag. The
    // same child is now held under both "solo" and "x/y".
    EXPECT_TRUE(bag->ReplaceElementByPath(single, replacement.Get()));
    EXPECT_EQ(bag->GetElements(K("solo"))->GetNth(1), replacement.Get());

    // Just the last key's list is removed. The level x stays, although it is now empty, because
    // paths are not pruned upwards.
    EXPECT_TRUE(bag->ReplaceElementByPath(xy, nullptr)); // removes y below x
    EXPECT_EQ(bag->GetUniqueElementByPath(xy), nullptr);
    EXPECT_NE(bag->GetUniqueElementByPath(VString("x")), nullptr);
    StKeyPath missing;
    VValueBag::GetKeysFromPath(VString("nothing/here"), missing);
    // Removing something whose parent is absent counts as done. It must not create the level
    // "nothing" just to delete from it, which the next check confirms.
    EXPECT_TRUE(bag->ReplaceElementByPath(missing, nullptr));
    EXPECT_EQ(bag->GetUniqueElementByPath(VString("nothing")), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Merging

TEST(VValueBagTest, UnionCloneReplacesAttributesAndAppendsClones) {
    const VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("keep"), TestNumber(1));
    bag->SetAttribute(K("shared"), TestNumber(2));
    AddChild(bag.Get(), "list", 10);

    const VRefPtr<VValueBag> other = NewBag();
    other->SetAttribute(K("shared"), TestText(u"theirs"));
    other->SetAttribute(K("new"), TestNumber(3));
    VValueBag* theirs = AddChild(other.Get(), "list", 20);
    AddChild(other.Get(), "extra", 30);

    // Attributes from the other bag win: "shared" changes from a number to a text and keeps its
    // place, and "new" is added as the third. Elements are not matched up with each other; their
    // clones go to the end of the list of the same name.
    EXPECT_TRUE(bag->UnionClone(other.Get()));
    EXPECT_EQ(NumberAttribute(bag.Get(), "keep"), 1);
    EXPECT_EQ(dynamic_cast<const TestText*>(bag->GetAttribute(K("shared")))->fText, u"theirs");
    EXPECT_EQ(NumberAttribute(bag.Get(), "new"), 3);
    VString name;
    bag->GetNthAttribute(3, &name);
    EXPECT_EQ(UTF8(name), "new");

    const VBagArray* list = bag->GetElements(K("list"));
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_NE(list->GetNth(2), theirs); // a clone
    EXPECT_EQ(NumberAttribute(list->GetNth(2), "id"), 20);
    // The count is still 1, so the target took no share in the source's child and either tree can
    // change later without touching the other.
    EXPECT_EQ(theirs->GetRefCount(), 1);
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"list", "extra"}));

    EXPECT_TRUE(bag->UnionClone(nullptr));
    // The lists grow while they are also the source, so the entries added by the call must not be
    // visited in turn or it would not end. "list" goes from 2 to 4 and "extra" from 1 to 2.
    EXPECT_TRUE(bag->UnionClone(bag.Get())); // into itself: every list doubles
    EXPECT_EQ(bag->GetElements(K("list"))->GetCount(), 4);
    EXPECT_EQ(bag->GetElements(K("extra"))->GetCount(), 2);
}

TEST(VValueBagTest, OverrideMergesSingleChildrenAndAppendsOthers) {
    const VRefPtr<VValueBag> bag = NewBag();
    VValueBag* mine = AddChild(bag.Get(), "options", 1);
    mine->SetAttribute(K("mine"), TestNumber(1));
    AddChild(bag.Get(), "many", 1);
    AddChild(bag.Get(), "many", 2);

    const VRefPtr<VValueBag> other = NewBag();
    VValueBag* theirs = AddChild(other.Get(), "options", 2);
    theirs->SetAttribute(K("theirs"), TestNumber(2));
    AddChild(theirs, "deep", 5);
    AddChild(other.Get(), "many", 3);

    // Where both sides have exactly one bag under a name, the two are merged level by level and
    // the other side's attributes win: id becomes 2, "mine" stays and "theirs" is added. Where
    // either side has more, there is no way to pair them, so clones are appended.
    EXPECT_TRUE(bag->Override(other.Get()));
    const VBagArray* options = bag->GetElements(K("options"));
    ASSERT_EQ(options->GetCount(), 1); // one on each side: merged
    // The merge happens inside the existing child, so pointers to it held elsewhere stay valid and
    // see the merged content.
    EXPECT_EQ(options->GetNth(1), mine);
    EXPECT_EQ(NumberAttribute(mine, "id"), 2);
    EXPECT_EQ(NumberAttribute(mine, "mine"), 1);
    EXPECT_EQ(NumberAttribute(mine, "theirs"), 2);
    EXPECT_EQ(NumberAttribute(mine->GetUniqueElementByPath(VString("deep")), "id"), 5);
    EXPECT_EQ(bag->GetElements(K("many"))->GetCount(), 3); // two on one side: appended
    EXPECT_EQ(NumberAttribute(bag->GetElements(K("many"))->GetNth(3), "id"), 3);
    EXPECT_EQ(other->GetElements(K("many"))->GetCount(), 1); // the other bag is untouched
    EXPECT_EQ(theirs->GetRefCount(), 1);

    EXPECT_TRUE(bag->Override(nullptr));
    // Overriding with a bag that lies inside this one reads a copy of it.
    EXPECT_TRUE(bag->Override(mine));
    // The attributes of the child "options" have now reached the root. Reading from a copy matters
    // because the source is part of the tree being changed during the call.
    EXPECT_EQ(NumberAttribute(bag.Get(), "theirs"), 2);
    // With itself as the source, a name with one bag merges with that same bag and stays single,
    // whereas the three bags under "many" are appended again: 3 + 3 = 6.
    EXPECT_TRUE(bag->Override(bag.Get()));
    EXPECT_EQ(bag->GetElements(K("many"))->GetCount(), 6);
}

// ---------------------------------------------------------------------------------------------------------
// Sorting

const Key kParent("parent", Key::Borrow());
const Key kX("x", Key::Borrow());
const Key kY("y", Key::Borrow());
const Key kInner("inner", Key::Borrow());
const Key kB("b", Key::Borrow());
const Key kA("a", Key::Borrow());

// The rows store the addresses of the keys, so those are defined at namespace scope and live as
// long as the table. Position in a row is the rank of a name: for "parent", x comes before y and y
// before inner. The null row ends the table.
const VValueBag::StBagElementsOrdering kOrdering[] = {
    {&kParent, {&kX, &kY, &kInner}},
    {&kInner, {&kA, &kB}},
    {nullptr, {}},
};

TEST(VValueBagTest, SortElementsByTheParentRow) {
    struct Row {
        std::vector<const char*> names;
        std::vector<std::string> sorted;
    };
    // In the rows that change, a listed name stands directly after one that ranks later, as x
    // after y in {y, x, z}. The unlisted names then move to the front and the listed ones follow
    // in table order. Where an unlisted name stands between them, as in {y, z, x}, the order is
    // kept, so the result is not a full sort for every input.
    const Row kRows[] = {
        {{"y", "x", "z"}, {"z", "x", "y"}},
        {{"y", "z", "x"}, {"y", "z", "x"}}, // x follows the unlisted z: left as it is
        {{"x", "y"}, {"x", "y"}},
        {{"y", "x"}, {"x", "y"}},
        {{"inner", "x", "q"}, {"q", "x", "inner"}},
        {{"inner", "q", "x"}, {"inner", "q", "x"}}, // each listed name follows a higher or unlisted one
        {{"y"}, {"y"}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.sorted.front());
        const VRefPtr<VValueBag> bag = NewBag();
        for (const char* name : row.names)
            AddChild(bag.Get(), name, 1);
        // The result is true for the rows that need no move as well, so it reports success and not
        // whether the order changed.
        EXPECT_TRUE(bag->SortElements(kParent, kOrdering));
        EXPECT_EQ(ElementNames(bag.Get()), row.sorted);
    }
}

TEST(VValueBagTest, SortElementsRecursesByRowsAndKeepsTheLists) {
    const VRefPtr<VValueBag> bag = NewBag();
    VValueBag* inner = AddChild(bag.Get(), "inner", 1);
    AddChild(inner, "b", 1);
    AddChild(inner, "a", 2);
    AddChild(bag.Get(), "x", 1);
    const VBagArray* innerList = bag->GetElements(K("inner"));

    // The child bag is sorted by the row that carries its own element name, "inner", and not by
    // its parent's row. That turns its b, a into a, b in the same call that moves "inner" behind
    // "x".
    EXPECT_TRUE(bag->SortElements(kParent, kOrdering));
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"x", "inner"}));
    EXPECT_EQ(bag->GetElements(K("inner")), innerList); // the same lists, in a new order
    // The list changes over to the new dictionary without gaining or losing a holder. A count of 2
    // would mean that the old dictionary's reference was left behind.
    EXPECT_EQ(innerList->GetRefCount(), 1);
    EXPECT_EQ(ElementNames(inner), (std::vector<std::string>{"a", "b"}));

    // Nothing without a table or a row for the name.
    const VRefPtr<VValueBag> unsorted = NewBag();
    AddChild(unsorted.Get(), "y", 1);
    AddChild(unsorted.Get(), "x", 1);
    // A missing table and a name without a row both mean that no order is asked for. This counts
    // as success, and y, x stays although the row for "parent" would turn it round.
    EXPECT_TRUE(unsorted->SortElements(kParent, nullptr));
    EXPECT_TRUE(unsorted->SortElements(K("unknown"), kOrdering));
    EXPECT_EQ(ElementNames(unsorted.Get()), (std::vector<std::string>{"y", "x"}));
}

// ---------------------------------------------------------------------------------------------------------
// The depth bound of the recursive operations

/// A chain of `levels` bags below a root, each the only "next" element of its parent.
VRefPtr<VValueBag> NewChain(int32_t levels) {
    // The root is not counted: NewChain(2) gives a root without an id, a child with id 0 and below
    // it one with id 1. The raw pointer walks down while each parent holds the next bag, so the
    // returned root keeps the whole chain alive.
    VRefPtr<VValueBag> root = NewBag();
    VValueBag* bag = root.Get();
    for (int32_t i = 0; i < levels; ++i)
        bag = AddChild(bag, "next", i);
    return root;
}

TEST(VValueBagTest, RecursiveOperationsStopAtTheDepthLimit) {
    // Exactly kMaxDepth levels below the root is the last depth that works, and one more is
    // refused. Both sides of the limit are tested, so an off-by-one change in the bound shows up.
    const VRefPtr<VValueBag> deepest = NewChain(VValueBag::kMaxDepth);
    const VRefPtr<VValueBag> clone = test::Adopted(deepest->Clone());
    ASSERT_NE(clone.Get(), nullptr);
    const VRefPtr<VValueBag> tooDeep = NewChain(VValueBag::kMaxDepth + 1);
    EXPECT_EQ(tooDeep->Clone(), nullptr);
    EXPECT_FALSE(NewBag()->Override(tooDeep.Get()));
    const VRefPtr<VValueBag> target = NewBag();
    EXPECT_FALSE(target->UnionClone(tooDeep.Get())); // the clone of its child is one level too deep as well
    // The target that refused the deeper chain still accepts one within the limit, so the failed
    // call left it usable.
    EXPECT_TRUE(target->UnionClone(clone.Get()));

    const VRefPtr<VBagArray> list = test::Adopted(new VBagArray());
    list->AddTail(tooDeep.Get());
    // A constructor has no result to report a failure with, so a tree that is too deep shows up as
    // an empty copy. Callers that must tell failure from an empty source should use Clone, which
    // returns null.
    VBagArray listCopy(*list); // too deep to copy: the copy is empty
    EXPECT_TRUE(listCopy.IsEmpty());
    VValueBag bagCopy(*tooDeep);
    EXPECT_TRUE(bagCopy.IsEmpty());
}

TEST(VValueBagTest, BagHoldingItselfFailsCleanly) {
    const Key kSelf("self", Key::Borrow());
    // The row is for "self", which is also the name under which the bag holds itself. Each step
    // down therefore finds the same row again, and the sort keeps going deeper until the depth
    // limit ends it.
    const VValueBag::StBagElementsOrdering kSelfRow[] = {{&kSelf, {&kY, &kX}}, {nullptr, {}}};
    const VRefPtr<VValueBag> bag = NewBag();
    AddChild(bag.Get(), "y", 1);
    AddChild(bag.Get(), "x", 1);
    ASSERT_TRUE(bag->AddElement(kSelf, bag.Get())); // a cycle

    // Following "self" leads back to the same bag without end, so the depth limit is what stops
    // the clone, the override and the sort. Each reports failure, as null or false.
    EXPECT_EQ(bag->Clone(), nullptr);
    const VRefPtr<VValueBag> target = NewBag();
    EXPECT_FALSE(target->Override(bag.Get()));
    EXPECT_FALSE(bag->SortElements(kSelf, kSelfRow));
    EXPECT_EQ(ElementNames(bag.Get()), (std::vector<std::string>{"y", "x", "self"}));
    // The bag's own list holds a reference to it, so its count could not reach zero while the
    // cycle exists. Dropping the list brings it back to the single local reference.
    bag->RemoveElements(kSelf); // breaks the cycle
    EXPECT_EQ(bag->GetRefCount(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Saving objects into bags

class Baggable : public IBaggable {
public:
    explicit Baggable(VError result) : fResult(result) {}
    // Writes the attribute and the kind even when the result is an error. This lets the test below
    // show that the half-made content is thrown away and not added to the parent.
    VError SaveToBag(VValueBag& bag, VString& outKind) const override {
        bag.SetAttribute(K("saved"), TestNumber(1));
        outKind.FromCString("thing");
        return fResult;
    }
    VError fResult;
};

TEST(VValueBagTest, AddElementOfAnObject) {
    const VRefPtr<VValueBag> bag = NewBag();
    // Without an object there is nothing to save, and this is reported as success. The cast makes
    // the pointer type plain for the overload that takes an object.
    EXPECT_EQ(bag->AddElement(static_cast<const IBaggable*>(nullptr)), VE_OK);
    const Baggable failing(VE_CORV(3));
    // The object's own error code comes back unchanged, and the parent stays empty although
    // SaveToBag had already filled its bag.
    EXPECT_EQ(bag->AddElement(&failing), VE_CORV(3));
    EXPECT_TRUE(bag->IsEmpty());
    const Baggable saving(VE_OK);
    EXPECT_EQ(bag->AddElement(&saving), VE_OK);
    // The kind that the object reported is used as the element name. The count of 1 below shows
    // that just the parent's list still holds the saved bag.
    VValueBag* saved = bag->GetUniqueElementByPath(VString("thing"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(NumberAttribute(saved, "saved"), 1);
    EXPECT_EQ(saved->GetRefCount(), 1);

    Baggable object(VE_OK);
    // The class doesn't override the loading calls, so this runs the interface's defaults, which
    // accept a bag and report success. The loader may be null there.
    EXPECT_EQ(object.LoadFromBag(*bag.Get()), VE_OK);
    EXPECT_EQ(object.LoadFromBagWithLoader(*bag.Get(), nullptr, nullptr), VE_OK);
}

// ---------------------------------------------------------------------------------------------------------
// Typed keys

const StBagKeyWithDefault<uint32_t, TestNumber> kLevel("level", 4);
// The first type is what callers pass and receive, the second is the value class kept in the bag.
// One value class can serve several types, as TestNumber does here for int32_t, bool and int64_t.
const StBagKeyNoDefault<int32_t, TestNumber> kLine("line_number");
const StBagKeyNoDefault<bool, TestNumber> kFlag("is_set");
const StBagKeyNoDefault<int64_t, TestNumber> kWide("wide");
const StBagKeyNoDefault<TestText, TestText> kSame("same");

TEST(VBagKeyTest, KeysWithoutDefault) {
    const VRefPtr<VValueBag> bag = NewBag();
    int32_t line = -1;
    // For a key without a default, a failed read returns false and leaves the variable untouched,
    // hence line is still -1. Callers have to look at the result or set the variable first.
    EXPECT_FALSE(kLine.Get(bag.Get(), line));
    EXPECT_EQ(line, -1);
    kLine.Set(bag.Get(), 120);
    EXPECT_TRUE(kLine.Get(bag.Get(), line));
    EXPECT_EQ(line, 120);
    EXPECT_NE(dynamic_cast<const TestNumber*>(bag->GetAttribute(kLine)), nullptr); // stored as the value class

    bool flag = false;
    kFlag.Set(bag.Get(), true);
    EXPECT_TRUE(kFlag.Get(bag.Get(), flag));
    EXPECT_TRUE(flag);
    int64_t wide = 0;
    kWide.Set(bag.Get(), 77);
    EXPECT_TRUE(kWide.Get(bag.Get(), wide));
    EXPECT_EQ(wide, 77);

    kSame.Set(bag.Get(), TestText(u"as is"));
    TestText text;
    EXPECT_TRUE(kSame.Get(bag.Get(), text));
    EXPECT_EQ(text.fText, u"as is");

    kLine.Set(nullptr, 1); // nothing for a null bag
    EXPECT_FALSE(kLine.Get(nullptr, line));
    EXPECT_EQ(kLine.GetKey(), K("line_number"));
    // The four are line_number, is_set, wide and same. The calls with a null bag added nothing.
    EXPECT_EQ(bag->GetAttributesCount(), 4);
}

TEST(VBagKeyTest, KeyWithDefaultRemovesTheDefault) {
    const VRefPtr<VValueBag> bag = NewBag();
    EXPECT_EQ(kLevel.Get(bag.Get()), 4u); // absent: the default
    kLevel.Set(bag.Get(), 6);
    EXPECT_EQ(kLevel.Get(bag.Get()), 6u);
    EXPECT_EQ(NumberAttribute(bag.Get(), "level"), 6);
    // Storing the default removes an attribute that is already there, so a bag doesn't grow by
    // values that a reader would assume anyway. An explicit 4 can thus no longer be told from one
    // that was not set.
    kLevel.Set(bag.Get(), 4); // the default is not stored: the attribute goes
    EXPECT_FALSE(bag->AttributeExists(kLevel));
    EXPECT_TRUE(bag->IsEmpty());
    uint32_t level = 0;
    // Unlike a key without a default, this one writes to the variable even when the attribute is
    // missing: the result is false, but level changes from 0 to 4.
    EXPECT_FALSE(kLevel.Get(bag.Get(), level));
    EXPECT_EQ(level, 4u);
    EXPECT_EQ(kLevel.Get(nullptr), 4u);

    const StBagKeyWithDefault<uint32_t, TestNumber> wideName(L"level", 4);
    kLevel.Set(bag.Get(), 7);
    EXPECT_EQ(wideName.Get(bag.Get()), 7u); // a key from a wide literal names the same attribute
}

TEST(VBagKeyTest, StaticKeysAreConstantInitialised) {
    // Keys over literals hold the literal and its hash from load on.
    static const Key kStatic("uuid", Key::Borrow());
    // The hash kept in the key must equal the one computed from the same four bytes at run time;
    // otherwise a lookup with a static key would miss entries stored under a key built from text.
    EXPECT_EQ(kStatic.GetHashCode(), Key::GetHashCode("uuid", 4));
    EXPECT_EQ(kLevel.GetKey().GetKeyLength(), 5u);
}

// ---------------------------------------------------------------------------------------------------------
// Debug dump

/// Makes the process object look present for the dump, which only tests that it exists.
class FakeProcess {
public:
    // The pointer refers to plain storage and not to a real object, so no member of it may be used
    // while this is in place. The former value is put back at the end of the scope, or the pointer
    // would outlive the storage it refers to.
    FakeProcess() : fSaved(VProcess::sInstance) { VProcess::sInstance = reinterpret_cast<VProcess*>(&fStorage); }
    ~FakeProcess() { VProcess::sInstance = fSaved; }

private:
    VProcess* fSaved;
    alignas(16) char fStorage[16] = {};
};

std::u16string Dump(const VValueBag& bag, int32_t bytes) {
    // Two extra bytes filled with 'Z' follow the size announced to the dump, and the first of them
    // is checked afterwards. `size` goes in as the capacity in bytes and comes back as the bytes
    // written, so half of it is the number of UTF-16 units.
    std::vector<char> buffer(size_t(bytes) + 2, 'Z');
    int32_t size = bytes;
    EXPECT_EQ(bag.DebugDump(buffer.data(), size), VTC_UTF16_NATIVE);
    EXPECT_EQ(size % 2, 0);
    EXPECT_EQ(buffer[size_t(bytes)], 'Z'); // nothing beyond the given size
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), size_t(size) / 2);
}

TEST(VValueBagTest, DebugDump) {
    const VRefPtr<VValueBag> bag = NewBag();
    bag->SetAttribute(K("a"), TestNumber(1));
    AddChild(bag.Get(), "kid", 2);
    AddChild(bag.Get(), "kid", 3);
    {
        ASSERT_EQ(VProcess::sInstance, nullptr);
        char buffer[8];
        int32_t size = 8;
        bag->DebugDump(buffer, size);
        EXPECT_EQ(size, 0); // no process object: nothing
    }
    FakeProcess process;
    // Attributes come first, one to a line, then a separator. Each element name follows with the
    // number of its bags in front, here 2, and each bag is printed after a line of two dashes.
    const std::u16string full = u"a = 1\n=======\n2 kid :\n--\nid = 2\n--\nid = 3\n";
    EXPECT_EQ(Dump(*bag.Get(), 400), full);
    // Nine bytes hold four whole units and one spare byte, so the text is cut to "a = " and the
    // odd byte is not used.
    EXPECT_EQ(Dump(*bag.Get(), 9), full.substr(0, 4)); // cut to half the size in units

    AddChild(bag.Get(), "self", 0);
    bag->GetElements(K("self"))->AddTail(bag.Get()); // a cycle: the dump stops at the depth limit
    const std::u16string cyclic = Dump(*bag.Get(), 1 << 22);
    // The buffer has room for 2^21 units. Staying below that shows that the dump ended because of
    // the depth limit and not because the space ran out, and the closing "..." marks the place
    // where it stopped.
    EXPECT_LT(cyclic.size(), size_t(1) << 21);
    EXPECT_EQ(cyclic.substr(cyclic.size() - 4), u"...\n");
    // The bag is still an entry in its own list, so without this it would keep itself alive after
    // the test.
    bag->RemoveElements(K("self"));
}

// ---------------------------------------------------------------------------------------------------------
// Text values (VString as the library's single value of kind 10)

TEST(VValueBagTest, AppendToCDataCases) {
    const VRefPtr<VValueBag> bag = NewBag();
    bag->AppendToCData(VString("ab")); // absent: a new text content
    const auto* content = dynamic_cast<const VString*>(bag->GetAttribute(VValueBag::CDataAttributeName()));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(UTF8(*content), "ab");
    EXPECT_FALSE(bag->IsEmpty());

    bag->AppendToCData(VString("cd")); // a text: appended in place
    // The same address shows that the text grew inside the existing value. `content` stays usable
    // for that reason; an append to a value of another kind puts a new object in its place, as the
    // number below does.
    EXPECT_EQ(bag->GetAttribute(VValueBag::CDataAttributeName()), content);
    EXPECT_EQ(UTF8(*content), "abcd");
    // Appending changed the value object but not its stored form, so the two differ until the next
    // packing. The clone must not be built from the older form, or it would have "ab".
    EXPECT_TRUE(bag->GetAttributes().NeedsPacking());
    const VRefPtr<VValueBag> clone = test::Adopted(bag->Clone()); // the copy is packed from the changed text
    VString cloned;
    ASSERT_TRUE(clone->GetAttribute(VValueBag::CDataAttributeName(), cloned));
    EXPECT_EQ(UTF8(cloned), "abcd");

    const VRefPtr<VValueBag> number = NewBag();
    number->SetAttribute(VValueBag::CDataAttributeName(), TestNumber(12));
    // The number 12 is first turned into the text "12" and then joined with "x". The new text
    // value replaces the number under the same name, so there is still one attribute.
    number->AppendToCData(VString("x")); // another kind: its text, then the new text, as a text value
    const VValueSingle* joined = number->GetAttribute(VValueBag::CDataAttributeName());
    ASSERT_NE(dynamic_cast<const VString*>(joined), nullptr);
    EXPECT_EQ(joined->GetValueInfo()->GetKind(), VK_STRING);
    EXPECT_EQ(UTF8(*static_cast<const VString*>(joined)), "12x");
    EXPECT_EQ(number->GetAttributesCount(), 1);
}

TEST(VValueBagTest, TextAttributesArePackedAsCountAndUnits) {
    const VRefPtr<VValueBag> bag = NewBag();
    ASSERT_TRUE(bag->SetAttribute(K("s"), VString("hi")));
    // The store consists of 16-bit units: the kind, the character count in two units with the low
    // one first, then the characters. For "hi" the count 2 becomes 2, 0 and the entry takes five
    // units.
    EXPECT_EQ(bag->GetAttributes()._GetValueStore(), (std::vector<uint16_t>{VK_STRING, 2, 0, u'h', u'i'}));
    // "yo" needs the same five units as "hi", so it can overwrite them where they are, and no
    // repacking is due.
    ASSERT_TRUE(bag->SetAttribute(K("s"), VString("yo"))); // same size: rewritten in place
    EXPECT_FALSE(bag->GetAttributes().NeedsPacking());
    EXPECT_EQ(bag->GetAttributes()._GetValueStore(), (std::vector<uint16_t>{VK_STRING, 2, 0, u'y', u'o'}));
    TestNumber n(-1);
    ASSERT_TRUE(bag->SetAttribute(K("n"), VString("42")));
    EXPECT_TRUE(bag->GetAttribute(K("n"), n)); // converted on the way out
    EXPECT_EQ(n.fValue, 42);
}

const StBagKeyNoDefault<VString, VString> kMessage("message");
const StBagKeyNoDefault<const char*, const char*> kPayload("payload");

TEST(VBagKeyTest, TextKeys) {
    const VRefPtr<VValueBag> bag = NewBag();
    kMessage.Set(bag.Get(), VString("hello"));
    VString out;
    EXPECT_TRUE(kMessage.Get(bag.Get(), out));
    EXPECT_EQ(UTF8(out), "hello");

    kPayload.Set(bag.Get(), "bytes \xC3\xA9");
    ASSERT_NE(dynamic_cast<const VString*>(bag->GetAttribute(kPayload)), nullptr); // stored as a text value
    EXPECT_TRUE(kPayload.Get(bag.Get(), out));
    // The literal has eight bytes, but its last two form a single character in UTF-8, so the text
    // is 6 + 1 = 7 characters long. GetUniChar counts from 1, which makes 7 the last position.
    EXPECT_EQ(out.GetLength(), 7);
    EXPECT_EQ(out.GetUniChar(7), UniChar(0xE9));
    kPayload.Set(nullptr, "x");
    EXPECT_FALSE(kPayload.Get(nullptr, out));
}

// ---------------------------------------------------------------------------------------------------------
// The library's own scalar values through the typed keys

const StBagKeyWithDefault<uint32_t, VLong> kLogLevel("level", 4);
const StBagKeyNoDefault<uint64_t, VLong8> kErrorCode("error_code");
const StBagKeyNoDefault<bool, VBoolean> kIsSSL("is_ssl");

TEST(VBagKeyTest, ScalarValueClasses) {
    const VRefPtr<VValueBag> bag = NewBag();
    kLogLevel.Set(bag.Get(), 6);
    // The number does not fit in 32 bits, so a narrowing conversion on the way in or out would
    // change it and fail the comparison below.
    kErrorCode.Set(bag.Get(), 0x636F727600000064ull);
    kIsSSL.Set(bag.Get(), true);
    EXPECT_EQ(bag->GetAttribute(kLogLevel)->GetValueInfo()->GetKind(), VK_LONG);
    EXPECT_EQ(bag->GetAttribute(kErrorCode)->GetValueInfo()->GetKind(), VK_LONG8);
    EXPECT_EQ(bag->GetAttribute(kIsSSL)->GetValueInfo()->GetKind(), VK_BOOLEAN);
    // Entries by the size rules: long 6 bytes, long long 10, Boolean 3 (padded to 4).
    EXPECT_EQ(bag->GetAttributes()._GetValueStore().size(), size_t(3 + 5 + 2));
    EXPECT_EQ(kLogLevel.Get(bag.Get()), 6u);
    uint64_t code = 0;
    EXPECT_TRUE(kErrorCode.Get(bag.Get(), code));
    EXPECT_EQ(code, 0x636F727600000064ull);
    bool ssl = false;
    EXPECT_TRUE(kIsSSL.Get(bag.Get(), ssl));
    EXPECT_TRUE(ssl);

    kLogLevel.Set(bag.Get(), 4); // the default: removed
    EXPECT_FALSE(bag->AttributeExists(kLogLevel));
    EXPECT_EQ(kLogLevel.Get(bag.Get()), 4u);
}

TEST(VValueBagTest, AppendToCDataOnALongContent) {
    const VRefPtr<VValueBag> bag = NewBag();
    VLong twelve;
    twelve.FromLong(12);
    bag->SetAttribute(VValueBag::CDataAttributeName(), twelve);
    // The content is the library's own number class here and not a test class. Its text "12" is
    // joined with the new text exactly as given, so the blank comes from the argument, and the
    // stored kind changes from number to text.
    bag->AppendToCData(VString(" apples"));
    VString content;
    ASSERT_TRUE(bag->GetAttribute(VValueBag::CDataAttributeName(), content));
    EXPECT_EQ(UTF8(content), "12 apples");
    EXPECT_EQ(bag->GetAttribute(VValueBag::CDataAttributeName())->GetValueInfo()->GetKind(), VK_STRING);
}

} // namespace
} // namespace corv::test
