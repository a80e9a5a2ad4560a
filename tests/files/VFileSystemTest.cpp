// Named file systems as files and folders use them: creation, the root rule, look-ups, parsing and deletion.
#include "corvel/files/VFileSystem.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"

#include "tests/support/Adopted.h"
#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::Text;
using test::UTF8;

// Shared base for the tests below. Load sends JSON through a real file on disk, so it exercises
// reading as well as registering. RootOf and FlagsOf reduce a look-up to a plain value that can be
// compared. Both adopt the retained reference, so it is given back before they return. A missing
// name yields a marker value rather than a failure, which lets a test assert absence with the same
// comparison it uses for presence.
class VFileSystemTest : public test::TempFolderTest {
protected:
    /// Loads a definition text given as a file of the test's folder.
    VError Load(VFileSystemNamespace& names, const std::string& json) {
        // The file name is fixed, so a second Load in one test replaces the text of the first. The
        // tests of failing definitions look for this same name in the error's "path" parameter.
        WriteFile("fileSystems.json", json);
        const VRefPtr<VFile> file = Adopted(new VFile(FilePath("fileSystems.json")));
        return names.LoadFromDefinitionFile(file.Get());
    }
    /// The root of a registered file system as a colon path text, "" when there is none.
    static std::string RootOf(const VFileSystemNamespace& names, const char* name, uint32_t options = 0) {
        // With the default options of 0 the look-up stays in this registry and also sees entries
        // registered by code.
        const VRefPtr<VFileSystem> found = Adopted(names.RetainFileSystem(Text(name), options));
        return found ? UTF8(found->GetRoot().GetPath()) : "";
    }
    static uint32_t FlagsOf(const VFileSystemNamespace& names, const char* name) {
        const VRefPtr<VFileSystem> found = Adopted(names.RetainFileSystem(Text(name), 0));
        // All bits set stands for "not found". 0 would not do, because it is a valid set of flags
        // for an entry registered without options.
        return found ? found->GetFlags() : 0xFFFFFFFF;
    }
};

// A refused creation must report in three ways that agree: a null result, the code in the out
// parameter, and exactly one pushed error that carries the offending name.
TEST_F(VFileSystemTest, CreationRefusesEmptyNamesAndNamesWithASlash) {
    // A slash ends the file system's name in texts such as "/Data/a", so a name containing one
    // could not be told from a name followed by a path.
    for (const char* name : {"", "a/b"}) {
        SCOPED_TRACE(name);
        // Without this the second round would find two errors on the stack, its own and the one
        // left by "", and the count of one would fail.
        VTask::FlushErrors();
        VError error = VE_OK;
        EXPECT_EQ(VFileSystem::Create(Text(name), FolderPath(), 0, 0, 0, &error), nullptr);
        EXPECT_EQ(error, VE_CORV(686));
        // This has to be a fatal assertion, because the next lines index the first element.
        ASSERT_EQ(InnermostErrors().size(), 1u);
        EXPECT_EQ(InnermostErrors()[0]->GetError(), VE_CORV(686));
        EXPECT_EQ(ErrorParameter(InnermostErrors()[0], "name"), name);
    }
    VRefPtr<VFileSystem> fileSystem;
    // The last two numbers are the quota and the amount already used, so 100 - 30 leaves the 70
    // checked below.
    fileSystem.Adopt(VFileSystem::Create(VString(L"Data"), FolderPath("root"), 0, 100, 30));
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->GetFree(), 70u);
    EXPECT_TRUE(fileSystem->IsAuthorized(FolderPath("root")));
    EXPECT_TRUE(fileSystem->IsAuthorized(FilePath("root/a")));
    // "rootless" starts with the letters of "root" but is a sibling of it. Comparing bare text
    // prefixes would wrongly accept it.
    EXPECT_FALSE(fileSystem->IsAuthorized(FilePath("rootless")));
}

// Covers how the two look-up options combine, and what replacing and removing an entry does in a
// registry that has a parent.
TEST_F(VFileSystemTest, LookUpsHideCodeRegisteredNamesAndSearchParents) {
    VRefPtr<VFileSystemNamespace> parent;
    parent.Adopt(new VFileSystemNamespace);
    VRefPtr<VFileSystemNamespace> child;
    child.Adopt(new VFileSystemNamespace(parent.Get()));
    ASSERT_EQ(parent->RegisterFileSystem(VString(L"Up"), FolderPath("up"), 0), VE_OK);
    ASSERT_EQ(child->RegisterFileSystem(VString(L"Code"), FolderPath("code"), VFileSystem::kRegisteredByCode), VE_OK);
    // The parent gets a visible "Code" while the child's own is registered by code. A look-up that
    // both hides code entries and searches parents must still find nothing: the hidden entry in
    // the child ends the search instead of letting the parent's show through.
    ASSERT_EQ(parent->RegisterFileSystem(VString(L"Code"), FolderPath("parent-code"), 0), VE_OK);

    struct Row {
        const wchar_t* name;
        uint32_t options;
        const char* root; // empty: not found
    };
    // "Up" exists in the parent alone, so it needs kSearchParents. "up" fails even then, because
    // names are compared with their case.
    const Row rows[] = {
        {L"Up", 0, ""},
        {L"Up", VFileSystemNamespace::kSearchParents, "up"},
        {L"up", VFileSystemNamespace::kSearchParents, ""},
        {L"Code", 0, "code"},
        {L"Code", VFileSystemNamespace::kHideCodeRegistered | VFileSystemNamespace::kSearchParents, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(UTF8(VString(row.name)) + " " + std::to_string(row.options));
        VRefPtr<VFileSystem> found;
        found.Adopt(child->RetainFileSystem(VString(row.name), row.options));
        // A fatal check, so a row whose presence is wrong stops here instead of comparing roots.
        ASSERT_EQ(bool(found), row.root[0] != 0);
        if (found) {
            EXPECT_EQ(UTF8(found->GetRoot().GetPath()), UTF8(FolderPath(row.root).GetPath()));
        }
    }
    // Registering over the code entry must replace its flags as well as its root. Had
    // kRegisteredByCode survived, the next look-up, which hides such entries, would return null.
    ASSERT_EQ(child->RegisterFileSystem(VString(L"Code"), FolderPath("replaced"), 0), VE_OK);
    VRefPtr<VFileSystem> replaced;
    replaced.Adopt(child->RetainFileSystem(VString(L"Code"), VFileSystemNamespace::kHideCodeRegistered));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(UTF8(replaced->GetRoot().GetPath()), UTF8(FolderPath("replaced").GetPath()));
    child->UnregisterFileSystem(VString(L"Code"));
    // The parent still has its own "Code". It is not returned because the options are 0 and
    // parents are not searched.
    EXPECT_EQ(child->RetainFileSystem(VString(L"Code"), 0), nullptr);
}

// The first segment of a text selects the file system and the rest is placed below its root. On
// refusal the path must keep its old value while the file system pointer must become null.
TEST_F(VFileSystemTest, PathsParsedInsideTheRoot) {
    VRefPtr<VFileSystemNamespace> names;
    names.Adopt(new VFileSystemNamespace);
    ASSERT_EQ(names->RegisterFileSystem(VString(L"Data"), FolderPath("data"), 0), VE_OK);
    struct Row {
        const char* text;
        const char* path; // empty: refused
        bool folder;
    };
    // "/Data/a/b.txt" drops "/Data/" and gives data/a/b.txt. A trailing slash makes a folder, so
    // "/Data/" is the root itself, while "/Data" without it is refused. "/Data/../x" climbs above
    // the root, "//x" has an empty name, "/Other/x" an unregistered one, and "Data/x" lacks the
    // leading slash.
    const Row rows[] = {
        {"/Data/a/b.txt", "data/a/b.txt", false},
        {"/Data/", "data", true},
        {"/Data/sub/", "data/sub", true},
        {"/Data/../x", "", false},
        {"/Data", "", false},
        {"//x", "", false},
        {"/Other/x", "", false},
        {"Data/x", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A recognisable starting value shows whether a refused parse has written to the path.
        VFilePath path(VString(L"Disk:untouched"), FPS_SYSTEM);
        // A non-null dummy address proves that the call writes the pointer itself. If a refusal
        // left it alone, the check that nothing is held would fail.
        VFileSystem* fileSystem = reinterpret_cast<VFileSystem*>(1);
        const bool parsed = names->ParsePathWithFileSystem(Text(row.text), path, &fileSystem, 0);
        VRefPtr<VFileSystem> held;
        // Taking ownership before the assertion means that a reference is given back even when the
        // assertion leaves the test.
        held.Adopt(fileSystem);
        ASSERT_EQ(parsed, row.path[0] != 0);
        if (parsed) {
            ASSERT_TRUE(held);
            // The kind of path depends on the trailing slash of the text, so each row says whether
            // a folder or a file path is expected.
            const VFilePath expected = row.folder ? FolderPath(row.path) : FilePath(row.path);
            EXPECT_EQ(UTF8(path.GetPath()), UTF8(expected.GetPath()));
        } else {
            EXPECT_FALSE(held);
            EXPECT_EQ(UTF8(path.GetPath()), "Disk:untouched");
        }
    }
}

// Deletion of the root is tied to the end of the last reference, not to the end of the first
// owner. A second file system without the flag serves as the control.
TEST_F(VFileSystemTest, ARootMarkedForDeletionGoesWithTheLastReference) {
    MakeFolder("temporary");
    // The root is filled with a nested folder and a file, so removing it has to work on a tree
    // that is not empty.
    MakeFolder("temporary/sub");
    WriteFile("temporary/sub/file", "x");
    MakeFolder("kept");
    {
        VRefPtr<VFileSystem> deleting;
        deleting.Adopt(
            VFileSystem::Create(VString(L"T"), FolderPath("temporary"), VFileSystem::kDeleteRootWhenDestroyed, 0, 0));
        VRefPtr<VFileSystem> keeping;
        keeping.Adopt(VFileSystem::Create(VString(L"K"), FolderPath("kept"), 0, 0, 0));
        VRefPtr<VFolder> holder;
        // The folder object receives the file system and keeps a reference of its own, which is
        // what holds the root on disk after the next line.
        holder.Adopt(new VFolder(FolderPath("temporary"), deleting.Get()));
        // Gives up the test's own reference. From here the folder object is the sole owner, and
        // its destruction at the end of the block triggers the deletion.
        deleting = VRefPtr<VFileSystem>();
        EXPECT_TRUE(PosixExists("temporary")) << "a folder still holds the file system";
    }
    EXPECT_FALSE(PosixExists("temporary"));
    EXPECT_TRUE(PosixExists("kept"));
}

// Checks how a definition's path, parent and writable members turn into a root and flags, and
// which values in the array are passed over.
TEST_F(VFileSystemTest, DefinitionsRegisterFileSystemsRelativeToTheirParents) {
    VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace);
    // The array mixes objects with a number, a string and a null, which are skipped without an
    // error. "Data" comes first so that "Sub" can name it as parent: the relative "x" then becomes
    // data/x. "Abs" names the same parent but gives an absolute path, which is used as it is, with
    // its trailing slash making no difference.
    ASSERT_EQ(Load(*names, "[{\"name\": \"Data\", \"path\": \"" + Posix("data") +
                               "\"},"
                               " 12, \"skipped\", null,"
                               " {\"name\": \"Sub\", \"parent\": \"Data\", \"path\": \"x\", \"writable\": true},"
                               " {\"name\": \"Abs\", \"parent\": \"Data\", \"path\": \"" +
                               Posix("abs") +
                               "/\"},"
                               " {\"name\": \"Loose\", \"path\": \"" +
                               Posix("loose") + "\", \"writable\": \"yes\"}]"),
              VE_OK);
    EXPECT_EQ(RootOf(*names, "Data"), UTF8(FolderPath("data").GetPath()));
    EXPECT_EQ(FlagsOf(*names, "Data"), VFileSystem::kDefinedByFile) << "not writable without \"writable\"";
    EXPECT_EQ(RootOf(*names, "Sub"), UTF8(FolderPath("data/x").GetPath())) << "inside the root of Data";
    // The flags are compared as a whole, so a stray extra flag would fail as surely as a missing
    // one.
    EXPECT_EQ(FlagsOf(*names, "Sub"), VFileSystem::kDefinedByFile | VFileSystem::kWritable);
    EXPECT_EQ(RootOf(*names, "Abs"), UTF8(FolderPath("abs").GetPath())) << "an absolute path replaces the root";
    EXPECT_EQ(FlagsOf(*names, "Loose"), VFileSystem::kDefinedByFile) << "only true makes it writable";

    // A top-level value that is not an array changes nothing and is no error.
    EXPECT_EQ(Load(*names, "{\"name\": \"Data\"}"), VE_OK);
    // The earlier entry is still there with its old root, so the rejected shape did not clear the
    // registry.
    EXPECT_EQ(RootOf(*names, "Data"), UTF8(FolderPath("data").GetPath()));
}

// Whether a definition may replace an existing entry depends on how that entry was made. The test
// sets up one of each kind and then redefines the three in a single load.
TEST_F(VFileSystemTest, LaterDefinitionsReplaceDefinitionsAndHiddenCodeEntriesOnly) {
    VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace);
    // This entry carries kRegisteredByCode, so a definition may override it. "Fixed" below is
    // registered with flags 0 and may not be overridden.
    ASSERT_EQ(
        names->RegisterFileSystem(Text(".USER_HOME_DIRECTORY"), FolderPath("home"), VFileSystem::kRegisteredByCode),
        VE_OK);
    ASSERT_EQ(names->RegisterFileSystem(Text("Fixed"), FolderPath("fixed"), 0), VE_OK);
    ASSERT_EQ(Load(*names, "[{\"name\": \"Data\", \"path\": \"" + Posix("one") + "\"}]"), VE_OK);
    // The load returns VE_OK although "Fixed" is left as it was: a definition that loses to an
    // existing entry is passed over quietly and does not stop the others.
    ASSERT_EQ(Load(*names, "[{\"name\": \"Data\", \"path\": \"" + Posix("two") +
                               "\"},"
                               " {\"name\": \".USER_HOME_DIRECTORY\", \"path\": \"" +
                               Posix("defined-home") +
                               "\"},"
                               " {\"name\": \"Fixed\", \"path\": \"" +
                               Posix("elsewhere") + "\"}]"),
              VE_OK);
    EXPECT_EQ(RootOf(*names, "Data"), UTF8(FolderPath("two").GetPath()));
    EXPECT_EQ(RootOf(*names, ".USER_HOME_DIRECTORY"), UTF8(FolderPath("defined-home").GetPath()));
    // The flags come from the definition too. With kRegisteredByCode gone, look-ups that hide code
    // entries now see this one.
    EXPECT_EQ(FlagsOf(*names, ".USER_HOME_DIRECTORY"), VFileSystem::kDefinedByFile);
    EXPECT_EQ(RootOf(*names, "Fixed"), UTF8(FolderPath("fixed").GetPath())) << "registered by code, not hidden";
}

// A load is not undone on failure: it stops at the bad element and keeps what it registered
// before. The error stack then runs from the specific cause to a last error that names the
// definition file.
TEST_F(VFileSystemTest, ABadDefinitionStopsTheLoadAndNamesTheFile) {
    struct Row {
        const char* name;
        std::string definition;
        VError returned;
    };
    // A missing member is treated like an empty one: no name gives the same code as "", and no
    // path the same as "". A path of another type, here the number 5, also counts as empty.
    const Row rows[] = {
        {"empty name", "{\"name\": \"\", \"path\": \"" + Posix("p") + "\"}", VE_CORV(686)},
        {"name with a slash", "{\"name\": \"a/b\", \"path\": \"" + Posix("p") + "\"}", VE_CORV(686)},
        {"no name", "{\"path\": \"" + Posix("p") + "\"}", VE_CORV(686)},
        {"empty path", "{\"name\": \"Root\", \"path\": \"\"}", VE_CORV(680)},
        {"no path", "{\"name\": \"Root\"}", VE_CORV(680)},
        {"path of another type", "{\"name\": \"Root\", \"path\": 5}", VE_CORV(680)},
        {"not JSON", "[{\"name\": \"x\",", VE_CORV(550)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VTask::FlushErrors();
        VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace);
        // The bad definition is set between two others to show where the load stops. Broken JSON
        // is used alone, because the whole text has to fail to parse.
        const std::string text = row.returned == VE_CORV(550)
                                     ? row.definition
                                     : "[{\"name\": \"Before\", \"path\": \"" + Posix("before") + "\"}, " +
                                           row.definition + ", {\"name\": \"After\", \"path\": \"/\"}]";
        EXPECT_EQ(Load(*names, text), row.returned);
        const std::vector<VError> codes = InnermostCodes();
        ASSERT_FALSE(codes.empty());
        // For broken JSON the first code is compared with itself, so that row relies on the
        // returned code and the last one.
        EXPECT_EQ(codes.front(), row.returned == VE_CORV(550) ? codes.front() : row.returned);
        // The last error pushed is the outer one, and its "path" parameter tells which file was
        // being read.
        EXPECT_EQ(codes.back(), VE_CORV(687));
        EXPECT_EQ(ErrorParameter(InnermostErrors().back(), "path"), UTF8(FilePath("fileSystems.json").GetPath()));
        if (row.returned != VE_CORV(550)) {
            EXPECT_NE(RootOf(*names, "Before"), "") << "what came before the failure stays";
            EXPECT_EQ(RootOf(*names, "After"), "") << "nothing after it is read";
            EXPECT_EQ(RootOf(*names, "Root"), "") << "no file system stands for the top of the disk";
        }
    }
    VTask::FlushErrors();
    VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace);
    // With no file there is nothing to name, so the stack holds the single argument error and no
    // closing one with a path. A null array, by contrast, counts as nothing to load and succeeds.
    EXPECT_EQ(names->LoadFromDefinitionFile(nullptr), VE_CORV(1));
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_CORV(1)});
    EXPECT_EQ(names->LoadFromJSONArray(nullptr), VE_OK);
}

// Containment is judged by where a path really leads, not by its text. The same rows are run
// through the namespace and through the file system, so both ways in must agree.
TEST_F(VFileSystemTest, LinksCannotLeadOutOfTheRoot) {
    MakeFolder("root");
    MakeFolder("root/inner");
    MakeFolder("outside");
    WriteFile("outside/secret", "x");
    WriteFile("root/inner/file", "x");
    // Four links are placed in the root: to an outside folder, to an outside file, to a folder
    // inside, and to an outside target that does not exist. The last link, "root-link", points at
    // the root itself and is used as a root further on.
    ASSERT_EQ(::symlink(Posix("outside").c_str(), Posix("root/escape").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("outside/secret").c_str(), Posix("root/secret-link").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("root/inner").c_str(), Posix("root/inside-link").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("outside/not-yet").c_str(), Posix("root/dangling").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("root").c_str(), Posix("root-link").c_str()), 0);

    struct Row {
        const char* rootFolder;
        const char* text;
        bool inside;
    };
    // New names below existing or missing folders are accepted as long as what does exist stays
    // inside. In "/Data/./inner/../../outside/secret" the first ".." returns to the root and the
    // second leaves it, while "/Data/inner/./../inner/file" comes back to where it started. The
    // dangling link is refused although its target is missing. With "root-link" the root is itself
    // reached through a link, so its own target has to count as the boundary.
    const Row rows[] = {
        {"root", "/Data/inner/file", true},
        {"root", "/Data/inner/new-file", true},
        {"root", "/Data/new-folder/new-file", true},
        {"root", "/Data/inside-link/file", true},
        {"root", "/Data/escape/secret", false},
        {"root", "/Data/escape/new-file", false},
        {"root", "/Data/escape/", false},
        {"root", "/Data/secret-link", false},
        {"root", "/Data/dangling", false},
        {"root", "/Data/./inner/../../outside/secret", false},
        {"root", "/Data/inner/./../inner/file", true},
        {"root-link", "/Data/inner/file", true},
        {"root-link", "/Data/escape/secret", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rootFolder) + " " + row.text);
        VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace);
        ASSERT_EQ(names->RegisterFileSystem(Text("Data"), FolderPath(row.rootFolder), 0), VE_OK);
        VFilePath path;
        VFileSystem* fileSystem = nullptr;
        EXPECT_EQ(names->ParsePathWithFileSystem(Text(row.text), path, &fileSystem, 0), row.inside);
        // Adopted at once, as a successful parse hands over a reference.
        const VRefPtr<VFileSystem> held = Adopted(fileSystem);
        VRefPtr<VFileSystem> data = Adopted(names->RetainFileSystem(Text("Data"), 0));
        VTask::FlushErrors();
        VFilePath parsed;
        // Dropping the first five characters removes "/Data", so "/Data/inner/file" becomes
        // "/inner/file", which is read from the root.
        const VError error =
            data->ParsePosixPath(Text(std::string(row.text).substr(5)), data->GetRoot(), false, parsed);
        // The comparison asks just whether the code is 681. A name inside the root that does not
        // exist may give another error, and that still counts as inside.
        EXPECT_EQ(error == VE_CORV(681), !row.inside) << "ParsePosixPath applies the same rule";
    }
}

// Each row runs twice, quietly and raising, to separate what is returned from what is pushed on
// the error stack.
TEST_F(VFileSystemTest, PosixPathsParsedFromTheRootOrABase) {
    MakeFolder("root");
    MakeFolder("root/folder");
    MakeFolder("root/folder/deeper");
    WriteFile("root/folder/file.txt", "x");
    VRefPtr<VFileSystem> fileSystem = Adopted(VFileSystem::Create(Text("Data"), FolderPath("root"), 0, 0, 0));
    struct Row {
        const char* text;
        bool fromFolder; // relative to root/folder rather than the root
        VError result;
        const char* path; // below the test folder; a trailing "/" for a folder
    };
    // A leading slash starts at the root, anything else at the given base. "../folder/deeper/"
    // from root/folder goes up to root and down again, so it is accepted; "../../outside" goes one
    // step further and is refused. For a missing target the trailing slash alone decides between
    // file and folder, whereas an existing folder yields a folder path even without one.
    const Row rows[] = {
        {"", false, VE_CORV(680), nullptr},
        {"/", false, VE_OK, "root/"},
        {"/folder/file.txt", false, VE_OK, "root/folder/file.txt"},
        {"/folder/deeper", false, VE_OK, "root/folder/deeper/"}, // a file text naming a folder
        {"/folder/missing", false, VE_CORV(682), "root/folder/missing"},
        {"/folder/missing/", false, VE_CORV(682), "root/folder/missing/"},
        {"file.txt", true, VE_OK, "root/folder/file.txt"},
        {"../folder/deeper/", true, VE_OK, "root/folder/deeper/"},
        {"../../outside", true, VE_CORV(681), nullptr},
        {"/../outside", false, VE_CORV(681), nullptr},
        {"//etc/passwd", false, VE_CORV(681), nullptr},
    };
    for (const bool raise : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.text) + (raise ? " raising" : ""));
            // The stack is compared as a whole below, so errors of the previous row must be gone.
            VTask::FlushErrors();
            VFilePath out;
            const VFilePath base = row.fromFolder ? FolderPath("root/folder") : fileSystem->GetRoot();
            EXPECT_EQ(fileSystem->ParsePosixPath(Text(row.text), base, raise, out), row.result);
            // Rows with a null path fail before there is a result, so the out value is left
            // unchecked.
            if (row.path != nullptr) {
                const std::string expected(row.path);
                // The slash is a marker in the table and has to be cut off before the folder path
                // is built: "root/" becomes FolderPath("root").
                const VFilePath wanted =
                    expected.back() == '/' ? FolderPath(expected.substr(0, expected.size() - 1)) : FilePath(expected);
                EXPECT_EQ(UTF8(out.GetPath()), UTF8(wanted.GetPath()));
            }
            // A missing target (682) is pushed only on request, because the path is still
            // delivered and the caller may want to create it. The other failures are pushed either
            // way. So "/folder/missing" without raising returns 682, fills the path and leaves the
            // stack empty.
            const bool raised = row.result != VE_OK && (row.result != VE_CORV(682) || raise);
            EXPECT_EQ(InnermostCodes(), raised ? std::vector<VError>{row.result} : std::vector<VError>{});
        }
    }
    // A URL's path is read from the file system's root like any text beginning with "/": it stays inside.
    VURL url(FilePath("root/folder/file.txt"));
    VFilePath fromURL;
    // The URL holds the full disk path of the file. Read again from the root it names a place deep
    // below root that does not exist, which explains 682 for a file that is really there.
    EXPECT_EQ(fileSystem->ParseURL(url, fileSystem->GetRoot(), false, fromURL), VE_CORV(682));
    EXPECT_TRUE(fromURL.IsChildOf(fileSystem->GetRoot()));
    VTask::FlushErrors();
}

// First the arithmetic and limits of the quota on one thread, then the same requests from several
// threads at once.
TEST_F(VFileSystemTest, QuotaRequestsAreAtomic) {
    {
        VRefPtr<VFileSystem> fileSystem =
            Adopted(VFileSystem::Create(Text("Q"), FolderPath("q"), VFileSystem::kWritable, 100, 0));
        EXPECT_EQ(fileSystem->Request(60), VE_OK);
        // 60 of 100 are taken, so 50 more do not fit. The request is refused whole: the 40 that
        // remain are neither granted in part nor lost.
        EXPECT_EQ(fileSystem->Request(50), VE_CORV(685));
        EXPECT_EQ(fileSystem->GetFree(), 40u);
        // Giving back 500 when 60 are in use brings the used amount to 0 and no lower, so the free
        // amount returns to 100.
        EXPECT_EQ(fileSystem->Relinquish(500), VE_OK);
        EXPECT_EQ(fileSystem->GetFree(), 100u) << "never more than the quota";
        VRefPtr<VFileSystem> readOnly = Adopted(VFileSystem::Create(Text("R"), FolderPath("r"), 0, 100, 0));
        // A file system without kWritable refuses both directions, even with its whole quota of
        // 100 unused.
        EXPECT_EQ(readOnly->Request(1), VE_CORV(684));
        EXPECT_EQ(readOnly->Relinquish(1), VE_CORV(684));
        VRefPtr<VFileSystem> unlimited =
            Adopted(VFileSystem::Create(Text("U"), FolderPath("u"), VFileSystem::kWritable, 0, 0));
        // A quota of 0 means no limit, so the largest request passes. GetFree then reports 0,
        // which must not be read as "full" here.
        EXPECT_EQ(unlimited->Request(UINT32_MAX), VE_OK);
        EXPECT_EQ(unlimited->GetFree(), 0u);
    }
    // Several threads share a quota of 1000: exactly 1000 single units are granted.
    constexpr uint32_t kQuota = 1000;
    VRefPtr<VFileSystem> shared =
        Adopted(VFileSystem::Create(Text("S"), FolderPath("s"), VFileSystem::kWritable, kQuota, 0));
    std::atomic<uint32_t> granted{0};
    std::vector<std::thread> threads;
    // Four threads ask 500 times each, 2000 requests for 1000 units. If checking and adding were
    // separate steps, two threads could both take the last unit and the total granted would exceed
    // 1000.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (shared->Request(1) == VE_OK)
                    ++granted;
            }
        });
    }
    // The counters are read after the joins, when no thread can still change them.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(granted.load(), kQuota);
    EXPECT_EQ(shared->GetFree(), 0u);
}

// Moves from listing a registry to the objects built from its paths, including the cases in which
// no object is made.
TEST_F(VFileSystemTest, RootFoldersMapsAndObjectsMadeFromFileSystemPaths) {
    MakeFolder("up");
    MakeFolder("data");
    MakeFolder("data/sub");
    WriteFile("data/file", "x");
    VRefPtr<VFileSystemNamespace> parent = Adopted(new VFileSystemNamespace);
    VRefPtr<VFileSystemNamespace> names = Adopted(new VFileSystemNamespace(parent.Get()));
    ASSERT_EQ(parent->RegisterFileSystem(Text("Up"), FolderPath("up"), 0), VE_OK);
    // The parent's "Data" points at another folder than the child's. The listing below must show
    // the child's, since the nearer entry wins over one of the same name.
    ASSERT_EQ(parent->RegisterFileSystem(Text("Data"), FolderPath("up"), 0), VE_OK);
    ASSERT_EQ(names->RegisterFileSystem(Text("Data"), FolderPath("data"), 0), VE_OK);
    ASSERT_EQ(names->RegisterFileSystem(Text("Code"), FolderPath("data"), VFileSystem::kRegisteredByCode), VE_OK);

    VFileSystemNamespace::FileSystemMap map;
    EXPECT_EQ(names->RetainMapOfFileSystems(map, VFileSystemNamespace::kSearchParents |
                                                     VFileSystemNamespace::kHideCodeRegistered),
              VE_OK);
    std::vector<std::string> listed;
    for (const auto& [name, fileSystem] : map)
        listed.push_back(UTF8(name) + "=" + UTF8(fileSystem->GetRoot().GetPath()));
    // "Code" is missing because it is hidden. The comparison includes the order, so the map must
    // list "Data" before "Up".
    EXPECT_EQ(listed, (std::vector<std::string>{"Data=" + UTF8(FolderPath("data").GetPath()),
                                                "Up=" + UTF8(FolderPath("up").GetPath())}));

    const VRefPtr<VFolder> root = Adopted(names->RetainFileSystemRootFolder(Text("Data"), 0));
    ASSERT_TRUE(root);
    // Compares addresses: the root folder must carry the registered file system itself, not
    // another one with an equal root.
    EXPECT_EQ(root->GetFileSystem(), Adopted(names->RetainFileSystem(Text("Data"), 0)).Get());
    EXPECT_FALSE(Adopted(names->RetainFileSystemRootFolder(Text("Up"), 0))) << "not in this registry";

    const VRefPtr<VFile> file =
        Adopted(VFileSystemNamespace::CreateFileFromFileSystemPath(Text("/Data/file"), nullptr, names.Get()));
    ASSERT_TRUE(file);
    EXPECT_EQ(UTF8(file->GetPath().GetPath()), UTF8(FilePath("data/file").GetPath()));
    EXPECT_NE(file->GetFileSystem(), nullptr);
    const VRefPtr<VFolder> folder =
        Adopted(VFileSystemNamespace::CreateFolderFromFileSystemPath(Text("/Data/sub"), nullptr, names.Get()));
    ASSERT_TRUE(folder);
    EXPECT_EQ(UTF8(folder->GetPath().GetPath()), UTF8(FolderPath("data/sub").GetPath()));
    // A text without a leading slash is read from the given folder. The same text with a null
    // folder gives no object further down, because there is nothing to start from.
    const VRefPtr<VFile> relative =
        Adopted(VFileSystemNamespace::CreateFileFromFileSystemPath(Text("file"), root.Get(), names.Get()));
    ASSERT_TRUE(relative);
    EXPECT_EQ(UTF8(relative->GetPath().GetPath()), UTF8(FilePath("data/file").GetPath()));
    EXPECT_FALSE(Adopted(VFileSystemNamespace::CreateFileFromFileSystemPath(Text(""), root.Get(), names.Get())));
    EXPECT_FALSE(Adopted(VFileSystemNamespace::CreateFileFromFileSystemPath(Text("/Data/sub/"), nullptr, names.Get())))
        << "a folder text gives no file";
    EXPECT_FALSE(Adopted(VFileSystemNamespace::CreateFileFromFileSystemPath(Text("file"), nullptr, names.Get())));

    // Both out pointers start as dummies, since the call must write both: the one that matches the
    // text and a null for the other.
    VFile* asFile = reinterpret_cast<VFile*>(1);
    VFolder* asFolder = reinterpret_cast<VFolder*>(1);
    EXPECT_TRUE(names->ParsePathWithFileSystem(Text("/Data/sub/"), &asFile, &asFolder, 0));
    // Takes the reference before asFolder is reused by the next call, which would otherwise
    // overwrite the one pointer to it.
    const VRefPtr<VFolder> heldFolder = Adopted(asFolder);
    EXPECT_EQ(asFile, nullptr);
    ASSERT_NE(asFolder, nullptr);
    // The folder "up" exists on disk, but reaching it through ".." leaves the root of "Data". The
    // refusal also resets the old folder pointer to null.
    EXPECT_FALSE(names->ParsePathWithFileSystem(Text("/Data/../up/"), &asFile, &asFolder, 0));
    EXPECT_EQ(asFolder, nullptr);
}

} // namespace
} // namespace corv
