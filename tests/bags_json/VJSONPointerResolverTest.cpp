// Tests of JSON pointers and "$ref" references: pointer steps, patching, recursion, documents read from a folder or
// a named file system and kept inside them, and the bounded cache.
#include "corvel/bags_json/VJSONPointerResolver.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/Adopted.h"
#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace corv::test {
namespace {

/// A reference object of the text.
VJSONValue Reference(const std::string& text) {
    VJSONValue reference = NewObjectValue();
    reference.SetProperty(VJSONPointerResolver::sRefPropertyName, VJSONValue(Text(text)));
    return reference;
}

/// The codes recorded by a resolver, with the named parameter of each ("code:name=text").
std::string Recorded(const VJSONPointerResolver& resolver, const char* parameter = nullptr) {
    std::string text;
    const VJSONArray* errors = resolver.GetErrors();
    for (uint32_t i = 0; errors != nullptr && i < errors->GetCount(); ++i) {
        const VJSONValue error = errors->GetAt(i);
        if (!text.empty())
            text += " ";
        text += std::to_string(int32_t(error.GetProperty(S("code")).GetNumber()));
        if (parameter != nullptr) {
            VString value;
            EXPECT_EQ(error.GetProperty(S(parameter)).GetString(value), VE_OK);
            text += std::string(":") + parameter + "=" + UTF8(value);
        }
    }
    return text;
}

/// What one reference resolved to: its quoted text ("undefined" when it failed) and the codes recorded.
struct Outcome {
    bool replaced;
    std::string value;
    std::string errors;
};

Outcome ResolveOne(const VJSONValue& root, VFolder* folder, VFileSystemNamespace* fileSystems,
                   const std::string& text) {
    const VRefPtr<VJSONPointerResolver> resolver =
        Adopted(new VJSONPointerResolver(root, folder, fileSystems, nullptr));
    VJSONValue out;
    const bool replaced = resolver->ResolveOnePointer(Reference(text), false, out);
    return {replaced, out.IsUndefined() ? "undefined" : Stringified(out), Recorded(*resolver)};
}

class VJSONPointerResolverTest : public TempFolderTest {
protected:
    void TearDown() override {
        VTask::FlushErrors();
        TempFolderTest::TearDown();
    }
    VRefPtr<VFolder> Folder(const std::string& relative) const { return Adopted(new VFolder(FolderPath(relative))); }
};

TEST_F(VJSONPointerResolverTest, PointersWalkTheRootValue) {
    const VJSONValue root = Parsed("{\"a/b\":1,\"m~n\":2,\"arr\":[10,20],\"o\":{\"p\":true},\"num\":3,\"\":\"empty\"}");
    struct Row {
        const char* reference;
        const char* value;
        const char* errors;
    };
    const Row rows[] = {
        {"#/arr/0", "10", ""},
        {"#/a~1b", "1", ""},
        {"#/m~0n", "2", ""},
        {"#/m%7E0n", "2", ""}, // percent-decoded first
        {"#/o/p", "true", ""},
        {"#/", "\"empty\"", ""},
        {"#/missing", "undefined", "906"},
        {"#/arr/2", "undefined", "906"},
        {"#/arr/99999999999999999999999", "undefined", "906"},
        {"#/arr/01", "undefined", "907"},
        {"#/arr/", "undefined", "907"},
        {"#/arr/1x", "undefined", "907"},
        {"#/arr/-", "undefined", "909"},
        {"#a", "undefined", "907"},
        {"#/num/x", "undefined", "910"},
        {"elsewhere.json#/a", "undefined", "913"}, // no folder to look in
        {"/docs/x.json", "undefined", "913"},      // no named file systems
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        const Outcome outcome = ResolveOne(root, nullptr, nullptr, row.reference);
        EXPECT_TRUE(outcome.replaced);
        EXPECT_EQ(outcome.value, row.value);
        EXPECT_EQ(outcome.errors, row.errors);
    }

    // "#" alone, and no "#" at all, give the root itself.
    for (const char* whole : {"#", ""}) {
        const VRefPtr<VJSONPointerResolver> resolver =
            Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
        VJSONValue out;
        EXPECT_TRUE(resolver->ResolveOnePointer(Reference(whole), false, out));
        EXPECT_EQ(out.GetObject(), root.GetObject());
    }
    // An object without a string "$ref" is no reference.
    const VRefPtr<VJSONPointerResolver> resolver = Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
    VJSONValue out;
    EXPECT_FALSE(resolver->ResolveOnePointer(Parsed("{\"$ref\":1}"), false, out));
    EXPECT_TRUE(out.IsObject());

    // Errors name the reference.
    const VRefPtr<VJSONPointerResolver> failing = Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
    failing->ResolveOnePointer(Reference("#/missing"), false, out);
    EXPECT_EQ(Recorded(*failing, "pointerURI"), "906:pointerURI=#/missing");
    EXPECT_TRUE(InnermostCodes().empty()); // nothing on the task's stack
}

TEST_F(VJSONPointerResolverTest, PatchingLaysTheSiblingsOverTheReferredObject) {
    for (bool patch : {false, true}) {
        SCOPED_TRACE(patch ? "patch" : "no patch");
        VJSONValue root = Parsed("{\"target\":{\"x\":2,\"y\":3},\"ref\":{\"$ref\":\"#/target\",\"x\":1}}");
        const VRefPtr<VJSONPointerResolver> resolver =
            Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
        resolver->ResolveRecursively(root, patch);
        EXPECT_EQ(Stringified(root.GetProperty(S("target"))), "{\"x\":2,\"y\":3}");
        if (patch) {
            EXPECT_EQ(Stringified(root.GetProperty(S("ref"))), "{\"x\":1,\"y\":3}");
        } else {
            EXPECT_EQ(root.GetProperty(S("ref")).GetObject(), root.GetProperty(S("target")).GetObject());
        }
        EXPECT_EQ(Recorded(*resolver), "");
    }
}

TEST_F(VJSONPointerResolverTest, RecursionEndsOnCycles) {
    // A reference to the root makes a cycle; the pending pass meets the root as already visited.
    VJSONValue root = Parsed("{\"r\":{\"$ref\":\"#\"},\"list\":[{\"$ref\":\"#/list\"},{\"$ref\":\"#/none\"}]}");
    // An array that holds itself, walked once.
    root.GetProperty(S("list")).GetArray()->Push(root.GetProperty(S("list")));
    const VRefPtr<VJSONPointerResolver> resolver = Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
    resolver->ResolveRecursively(root, false);
    EXPECT_EQ(root.GetProperty(S("r")).GetObject(), root.GetObject());
    const VJSONArray* list = root.GetProperty(S("list")).GetArray();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetAt(0).GetArray(), list);
    EXPECT_TRUE(list->GetAt(1).IsUndefined()); // a failed reference becomes undefined
    EXPECT_EQ(Recorded(*resolver), "906");
    root.GetProperty(S("list")).GetArray()->Clear();

    // A failed reference held by a property is removed with it.
    VJSONValue other = Parsed("{\"gone\":{\"$ref\":\"#/nothing\"},\"kept\":1}");
    const VRefPtr<VJSONPointerResolver> second = Adopted(new VJSONPointerResolver(other, nullptr, nullptr, nullptr));
    second->ResolveRecursively(other, false);
    EXPECT_EQ(Stringified(other), "{\"kept\":1}");
}

TEST_F(VJSONPointerResolverTest, PatchedCopiesThatComeBackToTheirReferenceEnd) {
    // With patching each resolution makes a new object, which the later passes resolve again: a reference to
    // itself, or two that refer to each other, must end with the cycle recorded.
    struct Row {
        const char* text;
        const char* errors;
    };
    const Row rows[] = {
        {"{\"base\":{\"$ref\":\"#/base\",\"y\":3}}", "908"},
        {"{\"a\":{\"$ref\":\"#/b\",\"p\":1},\"b\":{\"$ref\":\"#/a\",\"q\":2}}", "908 908"},
        // A chain that goes through a reference object to a plain one is no cycle.
        {"{\"c\":{\"x\":1},\"b\":{\"$ref\":\"#/c\",\"q\":2},\"u\":{\"$ref\":\"#/b\",\"p\":1}}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VJSONValue root = Parsed(row.text);
        const VRefPtr<VJSONPointerResolver> resolver =
            Adopted(new VJSONPointerResolver(root, nullptr, nullptr, nullptr));
        resolver->ResolveRecursively(root, true);
        EXPECT_EQ(Recorded(*resolver), row.errors);
    }
}

TEST_F(VJSONPointerResolverTest, AddressesAreNeverFetched) {
    MakeFolder("base");
    const VRefPtr<VFolder> base = Folder("base");
    for (const char* address : {"http://example.com/doc.json#/a", "HTTPS://example.com/", "file:///etc/hosts"}) {
        SCOPED_TRACE(address);
        const Outcome outcome = ResolveOne(Parsed("{}"), base.Get(), nullptr, address);
        EXPECT_EQ(outcome.value, "undefined");
        EXPECT_EQ(outcome.errors, "913 909");
    }
}

TEST_F(VJSONPointerResolverTest, DocumentsStayInsideTheirFolder) {
    MakeFolder("base");
    MakeFolder("base/sub");
    WriteFile("base/doc.json", "{\"k\":{\"v\":5},\"d\":\"2015-03-04\"}");
    WriteFile("base/sub/b.json", "{\"next\":{\"$ref\":\"c.json#/z\"},\"up\":{\"$ref\":\"../doc.json#/k/v\"}}");
    WriteFile("base/sub/c.json", "{\"z\":7}");
    WriteFile("base/bad.json", "{\"k\":");
    WriteFile("secret.json", "{\"s\":\"secret\"}");
    ASSERT_EQ(::symlink(Posix("secret.json").c_str(), Posix("base/link.json").c_str()), 0);
    const VRefPtr<VFolder> base = Folder("base");

    struct Row {
        const char* reference;
        const char* value;
        const char* errors;
    };
    const Row rows[] = {
        {"doc.json#/k/v", "5", ""},
        {"  doc.json  #/k", "{\"v\":5}", ""},
        {"doc.json#/d", "\"2015-03-04T00:00:00.000Z\"", ""}, // read with ISO dates
        {"sub/../doc.json#/k/v", "5", ""},
        {"../secret.json", "undefined", "913"},
        {"sub/../../secret.json", "undefined", "913"},
        {"link.json", "undefined", "913"}, // a link that leads outside
        {"missing.json", "undefined", "913"},
        {"bad.json", "undefined", "912"},
        {"sub", "undefined", "913"}, // a folder is no document
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        const Outcome outcome = ResolveOne(Parsed("{}"), base.Get(), nullptr, row.reference);
        EXPECT_EQ(outcome.value, row.value);
        EXPECT_EQ(outcome.errors, row.errors);
    }

    // References inside a referred document are taken relative to it, and stay inside the first folder.
    VJSONValue root = Parsed("{\"x\":{\"$ref\":\"sub/b.json\"}}");
    const VRefPtr<VJSONPointerResolver> resolver =
        Adopted(new VJSONPointerResolver(root, base.Get(), nullptr, nullptr));
    resolver->ResolveRecursively(root, false);
    EXPECT_EQ(Stringified(root), "{\"x\":{\"next\":7,\"up\":5}}");
    EXPECT_EQ(Recorded(*resolver), "");

    const VRefPtr<VFolder> sub = Folder("base/sub");
    const Outcome escape = ResolveOne(Parsed("{}"), sub.Get(), nullptr, "../doc.json#/k/v");
    EXPECT_EQ(escape.errors, "913"); // outside the folder the resolver was given
}

TEST_F(VJSONPointerResolverTest, DocumentsOfNamedFileSystemsStayInsideTheirRoot) {
    MakeFolder("base");
    WriteFile("base/doc.json", "{\"k\":{\"v\":5},\"near\":{\"$ref\":\"near.json\"}}");
    WriteFile("base/near.json", "[1]");
    WriteFile("secret.json", "{}");
    const VRefPtr<VFileSystemNamespace> fileSystems = Adopted(new VFileSystemNamespace());
    ASSERT_EQ(fileSystems->RegisterFileSystem(S("docs"), FolderPath("base"), 0), VE_OK);
    struct Row {
        const char* reference;
        const char* value;
        const char* errors;
    };
    const Row rows[] = {
        {"/docs/doc.json#/k/v", "5", ""},
        {"/docs/../secret.json", "undefined", "913"},
        {"/other/doc.json", "undefined", "913"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        const Outcome outcome = ResolveOne(Parsed("{}"), nullptr, fileSystems.Get(), row.reference);
        EXPECT_EQ(outcome.value, row.value);
        EXPECT_EQ(outcome.errors, row.errors);
    }
    // A document reached through a file system refers to its neighbours relative to itself.
    VJSONValue root = Parsed("{\"d\":{\"$ref\":\"/docs/doc.json\"}}");
    const VRefPtr<VJSONPointerResolver> resolver =
        Adopted(new VJSONPointerResolver(root, nullptr, fileSystems.Get(), nullptr));
    resolver->ResolveRecursively(root, false);
    EXPECT_EQ(Stringified(root.GetProperty(S("d")).GetProperty(S("near"))), "[1]");
}

TEST_F(VJSONPointerResolverTest, DocumentsAreReadOnceAndTheCacheIsBounded) {
    MakeFolder("base");
    WriteFile("base/doc.json", "{\"v\":5}");
    const VRefPtr<VFolder> base = Folder("base");
    const VRefPtr<VJSONFileCache> cache = Adopted(new VJSONFileCache());
    const VRefPtr<VJSONPointerResolver> resolver =
        Adopted(new VJSONPointerResolver(Parsed("{}"), base.Get(), nullptr, cache.Get()));
    VJSONValue out;
    resolver->ResolveOnePointer(Reference("doc.json#/v"), false, out);
    EXPECT_EQ(Stringified(out), "5");
    WriteFile("base/doc.json", "{\"v\":6}");
    resolver->ResolveOnePointer(Reference("doc.json#/v"), false, out);
    EXPECT_EQ(Stringified(out), "5"); // from the cache
    EXPECT_EQ(ResolveOne(Parsed("{}"), base.Get(), nullptr, "doc.json#/v").value, "6");

    // A document larger than the bound is refused before it is read.
    WriteFile("base/big.json", "[" + std::string(size_t(VJSONFileCache::kMaxDocumentBytes), ' ') + "]");
    EXPECT_EQ(ResolveOne(Parsed("{}"), base.Get(), nullptr, "big.json").errors, "912");

    // The cache takes documents up to its totals, and an undefined value removes an entry.
    const VRefPtr<VJSONFileCache> bounded = Adopted(new VJSONFileCache());
    const VJSONValue value(1.0);
    int32_t stored = 0;
    while (bounded->SetDocument(FilePath("f" + std::to_string(stored)), value, VJSONFileCache::kMaxDocumentBytes))
        ++stored;
    EXPECT_EQ(stored, int32_t(VJSONFileCache::kMaxTotalBytes / VJSONFileCache::kMaxDocumentBytes));
    EXPECT_FALSE(bounded->HasRoomFor(1));
    bounded->SetValue(FilePath("f0"), VJSONValue());
    EXPECT_TRUE(bounded->GetValue(FilePath("f0")).IsUndefined());
    EXPECT_TRUE(bounded->HasRoomFor(VJSONFileCache::kMaxDocumentBytes));
    EXPECT_FALSE(bounded->HasRoomFor(VJSONFileCache::kMaxDocumentBytes + 1));
}

} // namespace
} // namespace corv::test
