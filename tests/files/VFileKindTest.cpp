// File kinds: the registry's look-ups by identifier, extension and OS type, private kinds, conformance of kinds
// and of files, localized strings, and repeated start-up.
#include "corvel/files/VFileKind.h"

#include "corvel/files/VFile.h"
#include "corvel/files/mac/XMacFileManager.h"

#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::UTF8;

// Keeps the order of the brace list, so List({L"exd", L"exdoc"}) gives a vector with exd first. An
// empty brace list gives an empty vector.
std::vector<VString> List(std::initializer_list<const wchar_t*> texts) {
    std::vector<VString> list;
    for (const wchar_t* text : texts)
        list.emplace_back(text);
    return list;
}

// Starts and ends the registry around each test, so private kinds and localized strings that one
// test registers do not reach the next. The last test shows the effect: after a stop and a start,
// the replaced string is back to its default.
class VFileKindTest : public test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test works with a null
        // fManager. TearDown still runs then and calls DeInit.
        ASSERT_TRUE(VFileKindManager::Init());
        fManager = VFileKindManager::sManager;
        ASSERT_NE(fManager, nullptr);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the registry goes first, then the folder set up by the
        // base class.
        VFileKindManager::DeInit();
        TempFolderTest::TearDown();
    }
    VRefPtr<VFileKind> Kind(const wchar_t* identifier) {
        VRefPtr<VFileKind> kind;
        // The pointer takes over the reference the look-up returns, as it does for a new VFile
        // further down. An unknown identifier leaves the pointer empty, so callers test it before
        // use.
        kind.Adopt(fManager->RetainFileKind(VString(identifier)));
        return kind;
    }

    // Borrowed from the manager's static pointer. It must be read again after DeInit and Init, as
    // the last test does.
    VFileKindManager* fManager = nullptr;
};

TEST_F(VFileKindTest, PublicKindsAreDeclaredOncePerProcess) {
    VRefPtr<VFileKind> jpeg = Kind(L"public.jpeg");
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->IsPublic());
    EXPECT_EQ(UTF8(jpeg->GetDescription()), "JPEG image");
    VString text;
    EXPECT_TRUE(jpeg->GetPreferredExtension(text));
    EXPECT_EQ(UTF8(text), "jpg");
    // text still holds "jpg" from the call before, so the empty result proves that a getter
    // returning false clears its output.
    EXPECT_FALSE(jpeg->GetPreferredOsKind(text));
    EXPECT_TRUE(text.IsEmpty());
    // The stale entry shows that the parents replace the list's contents: appending would give a
    // size of 2.
    std::vector<VString> parents = List({L"stale"});
    EXPECT_TRUE(jpeg->GetParentIDs(parents));
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(UTF8(parents[0]), "public.image");

    // Comparing pointers, not identifiers, shows that a repeated look-up returns the same object
    // and does not build an equal one.
    EXPECT_EQ(Kind(L"public.jpeg").Get(), jpeg.Get());
    EXPECT_EQ(Kind(L"Public.JPEG").Get(), jpeg.Get()) << "identifiers compare without regard to case";
    EXPECT_FALSE(Kind(L"org.example.unknown"));
    // public.item has no parents. The list still holds "public.image" at this point, so finding it
    // empty shows that it was cleared.
    VRefPtr<VFileKind> item = Kind(L"public.item");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->GetPreferredExtension(text));
    EXPECT_FALSE(item->GetParentIDs(parents));
    EXPECT_TRUE(parents.empty());
}

TEST_F(VFileKindTest, PrivateKindsReplaceAndMatchExtensionsAndOsKinds) {
    fManager->RegisterPrivateFileKind(VString(L"org.example.doc"), List({L"EXDC"}), VString(L"First"), List({L"exd"}),
                                      List({L"public.text"}));
    // The same identifier is registered again with a new description and one more extension. The
    // checks for "Second" and for exdoc can pass only if the later registration wins.
    fManager->RegisterPrivateFileKind(VString(L"org.example.doc"), List({L"EXDC"}), VString(L"Second"),
                                      List({L"exd", L"exdoc"}), List({L"public.text"}));
    VRefPtr<VFileKind> doc = Kind(L"org.example.doc");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->IsPublic());
    EXPECT_EQ(UTF8(doc->GetDescription()), "Second");
    EXPECT_TRUE(doc->MatchExtension(VString(L"EXDOC")));
    // "ex" is the beginning of both extensions, so this fails if a prefix is taken for a match.
    EXPECT_FALSE(doc->MatchExtension(VString(L"ex")));
    EXPECT_TRUE(doc->MatchOsKind(VString(L"EXDC")));
    // OS types compare with regard to case, while the extension "EXDOC" above matches exdoc.
    EXPECT_FALSE(doc->MatchOsKind(VString(L"exdc")));

    VRefPtr<VFileKind> found;
    found.Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString(L"Exd")));
    EXPECT_EQ(found.Get(), doc.Get());
    found.Adopt(fManager->RetainFirstFileKindMatchingWithOsKind(VString(L"EXDC")));
    EXPECT_EQ(found.Get(), doc.Get());
}

TEST_F(VFileKindTest, LookUpsByExtensionRegisterWhatTheyMakeAndByOsKindDoNot) {
    VRefPtr<VFileKind> png;
    // Nothing in this test has asked for PNG before, so this look-up has to make the kind. The
    // identifier look-up below then returns that very object, which shows it was registered.
    png.Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString(L"PNG")));
    ASSERT_TRUE(png);
    EXPECT_EQ(UTF8(png->GetIdentifier()), "public.png");
    EXPECT_EQ(Kind(L"public.png").Get(), png.Get());
    VRefPtr<VFileKind> none;
    none.Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString(L"zzz")));
    EXPECT_FALSE(none);

    // A registered kind of the same identifier that lacks the extension keeps its place.
    fManager->RegisterPrivateFileKind(VString(L"public.tiff"), VString(L"Mine"), std::vector<VString>(),
                                      std::vector<VString>());
    // The private public.tiff has no extensions, so "tif" cannot match it and the public kind is
    // returned. The identifier still leads to the private one, hence two different objects.
    VRefPtr<VFileKind> tiff;
    tiff.Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString(L"tif")));
    ASSERT_TRUE(tiff);
    EXPECT_TRUE(tiff->IsPublic());
    EXPECT_NE(Kind(L"public.tiff").Get(), tiff.Get());

    // The identifier public.jpeg must not be looked up earlier in this test: that would register a
    // kind which this look-up might find. fromOsKind stays held during the comparison, so a new
    // object cannot reuse its address.
    VRefPtr<VFileKind> fromOsKind;
    fromOsKind.Adopt(fManager->RetainFirstFileKindMatchingWithOsKind(VString(L"JPEG")));
    ASSERT_TRUE(fromOsKind);
    EXPECT_EQ(UTF8(fromOsKind->GetIdentifier()), "public.jpeg");
    EXPECT_NE(Kind(L"public.jpeg").Get(), fromOsKind.Get()) << "the OS-type look-up registers nothing";
    none.Adopt(fManager->RetainFirstFileKindMatchingWithOsKind(VString(L"????")));
    EXPECT_FALSE(none);
}

TEST_F(VFileKindTest, ConformanceThroughParents) {
    VRefPtr<VFileKind> jpeg = Kind(L"public.jpeg");
    struct Row {
        const wchar_t* identifier;
        bool conforms;
    };
    // A kind conforms to itself. Its one direct parent is public.image, so the rows for
    // public.data and public.item pass only if parents of parents are followed.
    const Row rows[] = {
        {L"public.jpeg", true}, {L"public.image", true}, {L"public.data", true},
        {L"public.item", true}, {L"public.text", false}, {L"org.example.unknown", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(UTF8(VString(row.identifier)));
        EXPECT_EQ(jpeg->ConformsTo(VString(row.identifier)), row.conforms);
    }
    fManager->RegisterPrivateFileKind(VString(L"org.example.notes"), VString(L"Notes"), List({L"notes"}),
                                      List({L"public.plain-text"}));
    VRefPtr<VFileKind> notes = Kind(L"org.example.notes");
    // The temporary pointer returned by Kind lives until the end of the full expression, so the
    // reference stays valid during the call. Conformance runs from child to parent only, as the
    // two checks below show.
    EXPECT_TRUE(notes->ConformsTo(*Kind(L"public.text")));
    EXPECT_FALSE(notes->ConformsTo(*jpeg));
    EXPECT_FALSE(jpeg->ConformsTo(*notes));
}

TEST_F(VFileKindTest, FilesConformByTheirExtension) {
    // The files are empty, so their contents cannot decide the kind. The capital JPG also checks
    // that case is ignored here.
    WriteFile("photo.JPG", "");
    WriteFile("data.unknown", "");
    WriteFile("list.notes", "");
    fManager->RegisterPrivateFileKind(VString(L"org.example.notes"), VString(L"Notes"), List({L"notes"}),
                                      List({L"public.plain-text"}));
    struct Row {
        const char* file;
        const wchar_t* kind;
        bool conforms;
    };
    // An extension that no kind claims still counts as public.data, but not as anything more
    // specific such as public.image.
    const Row rows[] = {
        {"photo.JPG", L"public.image", true},       {"photo.JPG", L"public.text", false},
        {"data.unknown", L"public.data", true},     {"data.unknown", L"public.image", false},
        {"list.notes", L"org.example.notes", true}, {"photo.JPG", L"org.example.notes", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + UTF8(VString(row.kind)));
        VRefPtr<VFile> file;
        file.Adopt(new VFile(FilePath(row.file)));
        // Starts as the opposite of the expected value, so a call that reports VE_OK without
        // writing the result fails the check.
        bool conforms = !row.conforms;
        ASSERT_EQ(file->GetImpl().ConformsTo(*Kind(row.kind), &conforms), VE_OK);
        EXPECT_EQ(conforms, row.conforms);
    }
    VRefPtr<VFile> missing;
    // The name alone would point to an image, yet a file that does not exist gives an error and
    // not an answer.
    missing.Adopt(new VFile(FilePath("missing.jpg")));
    bool conforms = false;
    EXPECT_EQ(missing->GetImpl().ConformsTo(*Kind(L"public.image"), &conforms), XMacFileManager::CarbonStatus(fnfErr));
}

TEST_F(VFileKindTest, LocalizedStringsAndRepeatedStartUp) {
    VString text(L"untouched");
    fManager->GetLocalizedString(0, text);
    EXPECT_EQ(UTF8(text), "All");
    fManager->GetLocalizedString(1, text);
    EXPECT_EQ(UTF8(text), "All readable documents");
    fManager->RegisterLocalizedString(0, VString(L"Tout"));
    // An empty text does not replace the default, and index 2 is not accepted: reading it leaves
    // the caller's string as it was.
    fManager->RegisterLocalizedString(1, VString());
    fManager->RegisterLocalizedString(2, VString(L"ignored"));
    fManager->GetLocalizedString(0, text);
    EXPECT_EQ(UTF8(text), "Tout");
    fManager->GetLocalizedString(1, text);
    EXPECT_EQ(UTF8(text), "All readable documents");
    text = VString(L"untouched");
    fManager->GetLocalizedString(2, text);
    EXPECT_EQ(UTF8(text), "untouched");

    // A kind held past the registry's end stays usable.
    VRefPtr<VFileKind> held = Kind(L"public.png");
    VFileKindManager::DeInit();
    EXPECT_EQ(VFileKindManager::sManager, nullptr);
    EXPECT_EQ(UTF8(held->GetIdentifier()), "public.png");
    EXPECT_FALSE(held->ConformsTo(VString(L"public.image"))) << "no registry, no look-up";
    // A stop without a running registry and a second start in a row are both allowed, and each
    // Init returns true.
    VFileKindManager::DeInit();
    ASSERT_TRUE(VFileKindManager::Init());
    ASSERT_TRUE(VFileKindManager::Init());
    // The old pointer refers to the registry that has ended, so it is fetched anew before Kind
    // uses it.
    fManager = VFileKindManager::sManager;
    ASSERT_NE(fManager, nullptr);
    // held keeps the earlier object alive, so a different address proves that the new registry
    // made its own kind. The default "All" below shows that "Tout" went with the old registry.
    EXPECT_NE(Kind(L"public.png").Get(), held.Get());
    fManager->GetLocalizedString(0, text);
    EXPECT_EQ(UTF8(text), "All");
}

} // namespace
} // namespace corv
