// Tests of the bag loader: identifiers kept or replaced, one replacement per old identifier, resolution, and the
// identifier's way through a bag (stored from a value or read from text).
#include "corvel/bags_json/VBagLoader.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VUUID.h"

#include "tests/support/Adopted.h"

#include <gtest/gtest.h>

namespace corv {
namespace {

const VUUIDBuffer kOld = {
    {0x6F, 0x96, 0x19, 0xFF, 0x8B, 0x86, 0xD0, 0x11, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};

class VBagLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }

    /// A bag whose "uuid" holds `id`; with `asText` its text form as a string.
    static VRefPtr<VValueBag> BagWith(const VUUID& id, bool asText = false) {
        VRefPtr<VValueBag> bag = test::Adopted(new VValueBag());
        if (asText) {
            VString text;
            id.GetString(text);
            bag->SetAttribute(BagLoaderKeys::uuid, text);
        } else {
            bag->SetAttribute(BagLoaderKeys::uuid, id);
        }
        return bag;
    }
};

TEST_F(VBagLoaderTest, WithoutRegenerationTheBagsIdentifierIsKept) {
    VBagLoader loader(false);
    for (bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "stored as text" : "stored as an identifier");
        VUUID out;
        EXPECT_TRUE(loader.GetUUID(*BagWith(VUUID(kOld), asText), out));
        EXPECT_EQ(out, VUUID(kOld));
    }
    VUUID fresh;
    EXPECT_FALSE(loader.GetUUID(*test::Adopted(new VValueBag()), fresh));
    EXPECT_FALSE(fresh.IsNull()); // an object without one gets a new identifier
    VUUID io(kOld);
    EXPECT_TRUE(loader.ResolveUUID(io));
    EXPECT_EQ(io, VUUID(kOld));
}

TEST_F(VBagLoaderTest, WithRegenerationEachOldIdentifierHasOneReplacement) {
    VBagLoader loader(true);
    const VRefPtr<VValueBag> bag = BagWith(VUUID(kOld));
    VUUID first;
    VUUID second;
    EXPECT_TRUE(loader.GetUUID(*bag, first));
    EXPECT_TRUE(loader.GetUUID(*BagWith(VUUID(kOld), true), second));
    EXPECT_NE(first, VUUID(kOld));
    EXPECT_FALSE(first.IsNull());
    EXPECT_EQ(second, first);

    VUUID resolved(kOld);
    EXPECT_TRUE(loader.ResolveUUID(resolved));
    EXPECT_EQ(resolved, first);
    VUUID unknown(true);
    const VUUID before = unknown;
    EXPECT_FALSE(loader.ResolveUUID(unknown));
    EXPECT_EQ(unknown, before);

    VUUID fromNull;
    EXPECT_TRUE(loader.GetUUID(*BagWith(VUUID()), fromNull)); // present but null: a new one, not recorded
    EXPECT_FALSE(fromNull.IsNull());
    VUUID nullId;
    EXPECT_FALSE(loader.ResolveUUID(nullId));
    VUUID fromNothing;
    EXPECT_FALSE(loader.GetUUID(*test::Adopted(new VValueBag()), fromNothing));
    EXPECT_FALSE(fromNothing.IsNull());
    EXPECT_NE(fromNothing, fromNull);
}

TEST_F(VBagLoaderTest, TheKeyStoresNothingForTheNullIdentifier) {
    const VRefPtr<VValueBag> bag = test::Adopted(new VValueBag());
    BagLoaderKeys::uuid.Set(bag.Get(), VUUID());
    EXPECT_EQ(bag->GetAttributesCount(), 0);
    BagLoaderKeys::uuid.Set(bag.Get(), VUUID(kOld));
    EXPECT_EQ(BagLoaderKeys::uuid.Get(bag.Get()), VUUID(kOld));
    EXPECT_TRUE(BagLoaderKeys::uuid.Get(test::Adopted(new VValueBag()).Get()).IsNull());
}

} // namespace
} // namespace corv
