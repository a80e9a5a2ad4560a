// Folders: existence, creation, deletion (plain, with contents, forced), listing and the iterator options,
// renaming, relative items and file systems, system folders and URLs.
#include "corvel/files/VFolder.h"

#include "corvel/files/VFSObjectIterator.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/values/VArrayString.h"

#include "tests/support/StEnvironment.h"
#include "tests/support/TempFolderFixture.h"
#include "tests/support/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::StEnvironment;
using test::Text;
using test::UTF8;

// Puts a Carbon status into a VError, so that an expected error list can name the system cause
// next to the folder error reported on top of it.
constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }

// Gives the tests two probes that do not depend on the calls under test: the path text a folder
// object holds, and the permission bits on disk.
class VFolderTest : public test::TempFolderTest {
protected:
    // A null folder gives an empty text, so a lookup that failed shows up as a mismatch in the
    // comparison instead of a crash.
    static std::string PathOf(const VFolder* folder) {
        return folder != nullptr ? UTF8(folder->GetPath().GetPath()) : "";
    }
    // Uses lstat, so a link would be reported itself and not its target. The mask drops the file
    // type bits, and the failure value mode_t(-1) cannot equal any masked mode.
    static mode_t ModeOf(const std::string& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
    }
};

/// The names an iterator returns, sorted.
template <class Iterator> std::vector<std::string> Names(const VFolder* folder, FileIteratorOptions options) {
    std::vector<std::string> names;
    VString name;
    for (Iterator it(folder, options); it.IsValid(); ++it) {
        it->GetName(name);
        names.push_back(UTF8(name));
    }
    // Directory order is not fixed, so the names are sorted before comparison. Duplicates are kept
    // on purpose: two entries that resolve to one target must show up twice.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Existence and creation --------------------------------------------------------------------------------

TEST_F(VFolderTest, ExistsOnlyForFolderPathsOfFolders) {
    MakeFolder("real");
    WriteFile("file", "");
    ASSERT_EQ(::symlink(Posix("real").c_str(), Posix("link").c_str()), 0);
    EXPECT_TRUE(Folder("real")->Exists());
    EXPECT_TRUE(Folder("link")->Exists()) << "links are followed";
    EXPECT_FALSE(Folder("file")->Exists());
    EXPECT_FALSE(Folder("missing")->Exists());
    // The directory exists on disk, but this path is built as a file path, without the closing
    // colon. Exists must refuse it because of the form of the path alone.
    VRefPtr<VFolder> withoutColon;
    withoutColon.Adopt(new VFolder(FilePath("real")));
    EXPECT_FALSE(withoutColon->Exists());
    // A negative answer from Exists is an ordinary result, so none of the calls above may leave an
    // error behind.
    EXPECT_TRUE(InnermostErrors().empty());
}

TEST_F(VFolderTest, CreateMakesOneLevelAndCreateRecursiveTheMissingOnes) {
    MakeFolder("a");
    // Empties the task's error list, so that the codes compared below come from the calls that
    // follow and not from the setup.
    VTask::FlushErrors();
    // Creating a folder that is already there counts as success and adds no error, which the exact
    // list two lines further down also relies on.
    EXPECT_EQ(Folder("a")->Create(), VE_OK);
    EXPECT_EQ(Folder("x/y")->Create(), VE_FOLDER_NOT_FOUND);
    // The list runs from the cause outwards: first the Carbon status, then the folder error that
    // the caller gets back. Here the parent x is missing, and Create does not make it.
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dirNFErr), VE_FOLDER_NOT_FOUND}));
    WriteFile("taken", "");
    VTask::FlushErrors();
    // A plain file holds the name, so this is a failure, unlike the existing folder above. The
    // cause changes to the duplicate name status.
    EXPECT_EQ(Folder("taken")->Create(), VE_FOLDER_CANNOT_CREATE);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dupFNErr), VE_FOLDER_CANNOT_CREATE}));

    // Sets a mode that differs from the 0777 expected of new levels, so that a recursive creation
    // that also touched existing levels would be noticed.
    ASSERT_EQ(::chmod(Posix("a").c_str(), 0755), 0);
    ASSERT_EQ(Folder("a/b/c")->CreateRecursive(true), VE_OK);
    EXPECT_EQ(ModeOf(Posix("a")), 0755u) << "an existing level is left as it is";
    // The comparison is exact: a bare mkdir with 0777 under a umask of 022 would leave 0755 and
    // fail here.
    EXPECT_EQ(ModeOf(Posix("a/b")), 0777u);
    EXPECT_EQ(ModeOf(Posix("a/b/c")), 0777u);
    ASSERT_EQ(Folder("p/q")->CreateRecursive(false), VE_OK);
    EXPECT_TRUE(Folder("p/q")->Exists());

    VTask::FlushErrors();
    // A file stands where a parent folder is needed. Only failure and some recorded error are
    // required; the exact code is left open.
    EXPECT_NE(Folder("taken/sub")->CreateRecursive(false), VE_OK);
    EXPECT_FALSE(InnermostErrors().empty());
}

// ---- Listing and iteration ---------------------------------------------------------------------------------

TEST_F(VFolderTest, IteratorOptionsChooseFilesFoldersInvisiblesAndLinks) {
    MakeFolder("dir");
    MakeFolder("dir/sub");
    MakeFolder("dir/.hidden-sub");
    WriteFile("dir/file", "");
    WriteFile("dir/.hidden", "");
    // The link texts here are relative, so they are resolved from inside dir: file-link leads to
    // dir/file and sub-link to dir/sub.
    ASSERT_EQ(::symlink("file", Posix("dir/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("sub", Posix("dir/sub-link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Posix("dir/dangling").c_str()), 0);
    VRefPtr<VFolder> dir = Folder("dir");

    using Names_t = std::vector<std::string>;
    // One set of options with the names expected from the file iterator and from the folder
    // iterator.
    struct Row {
        const char* label;
        FileIteratorOptions options;
        Names_t files;
        Names_t folders;
    };
    // With links resolved, file-link turns into a second "file", sub-link moves from the files to
    // the folders as a second "sub", and dangling drops out because it has no target. Without
    // resolving, all three links are listed as files under their own names.
    const Row rows[] = {
        {"nothing asked", 0, {}, {}},
        {"visible items; links are files",
         FI_WANT_FILES | FI_WANT_FOLDERS,
         {"dangling", "file", "file-link", "sub-link"},
         {"sub"}},
        {"invisible items too",
         FI_WANT_FILES | FI_WANT_FOLDERS | FI_WANT_INVISIBLES,
         {".hidden", "dangling", "file", "file-link", "sub-link"},
         {".hidden-sub", "sub"}},
        {"links resolved to their targets",
         FI_WANT_FILES | FI_WANT_FOLDERS | FI_RESOLVE_ALIASES,
         {"file", "file"},
         {"sub", "sub"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Both iterators get the same options, often with both kinds wanted, and each must still
        // return only its own kind.
        EXPECT_EQ(Names<VFileIterator>(dir.Get(), row.options), row.files);
        EXPECT_EQ(Names<VFolderIterator>(dir.Get(), row.options), row.folders);
    }
    VFolderIterator folders(dir.Get(), FI_WANT_FOLDERS);
    ASSERT_TRUE(folders.IsValid());
    EXPECT_TRUE(folders->GetPath().IsFolder());
    // The one item is sub: .hidden-sub is invisible, and sub-link counts as a file while links are
    // not resolved.
    EXPECT_EQ(folders.GetCount(), 1);
    ++folders;
    EXPECT_FALSE(folders.IsValid());
    // Past the end the current item is null, so a caller has to check IsValid before using the
    // arrow operator.
    EXPECT_EQ(folders.Current(), nullptr);

    // A missing or unreadable folder iterates nothing.
    EXPECT_TRUE(Names<VFileIterator>(Folder("none").Get(), FI_WANT_FILES).empty());
}

TEST_F(VFolderTest, ContentsLeaveOutInvisibleItemsThatStillMakeAFolderNotEmpty) {
    MakeFolder("only-hidden");
    WriteFile("only-hidden/.dot", "");
    // IsEmpty counts the invisible file although GetContents, called next, leaves it out. Two
    // empty lists therefore do not mean that the folder can be deleted as empty.
    EXPECT_FALSE(Folder("only-hidden")->IsEmpty());
    std::vector<VRefPtr<VFile>> files;
    std::vector<VRefPtr<VFolder>> folders;
    Folder("only-hidden")->GetContents(files, folders);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());

    MakeFolder("mixed");
    MakeFolder("mixed/inner");
    WriteFile("mixed/abc.txt", "");
    Folder("mixed")->GetContents(files, folders);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(files[0]->GetPath().IsFile());
    EXPECT_TRUE(folders[0]->GetPath().IsFolder());
    // The names: files first, then folders, as the filter asks.
    MakeFolder("mixed/.hidden-folder");
    WriteFile("mixed/zed.txt", "");
    // Each row pairs a filter with the exact list expected. The last filter value matches none of
    // the three named ones and must give an empty array, not null.
    const struct {
        const char* fName;
        FolderFilter fFilter;
        std::vector<std::string> fNames;
    } rows[] = {
        {"files and folders", FF_FILES_AND_FOLDERS, {"abc.txt", "zed.txt", "inner"}},
        {"files", FF_FILES, {"abc.txt", "zed.txt"}},
        {"folders", FF_FOLDERS, {"inner"}},
        {"another filter", FolderFilter(3), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        // The caller owns the returned array, so it is held in a unique_ptr and freed at the end
        // of each round.
        const std::unique_ptr<VArrayString> names(Folder("mixed")->GetContents(row.fFilter));
        ASSERT_NE(names, nullptr);
        std::vector<std::string> listed;
        // VArrayString counts from 1, so the last valid index is GetCount itself.
        for (VIndex i = 1; i <= names->GetCount(); ++i) {
            VString name;
            names->GetString(name, i);
            listed.push_back(UTF8(name));
        }
        // The two files come in the directory's own order.
        std::sort(listed.begin(), listed.begin() + std::min<size_t>(listed.size(), 2));
        // Only the first two entries were sorted, so the rule of files before folders is still
        // tested: a list of inner, abc.txt, zed.txt would become abc.txt, inner, zed.txt and fail.
        // The limit of two is cut to the list size for the rows with one name or none.
        EXPECT_EQ(listed, row.fNames);
    }
    // A missing folder gives null, which keeps it apart from a folder where the filter matched
    // nothing.
    EXPECT_EQ(std::unique_ptr<VArrayString>(Folder("missing")->GetContents(FF_FILES_AND_FOLDERS)), nullptr);
    // Only abc.txt ends in this text, so a part of a name is enough for a match. The next two
    // checks show that case is ignored and that a subfolder's name does not count.
    EXPECT_TRUE(Folder("mixed")->Contains(VString(L"c.txt")));
    EXPECT_TRUE(Folder("mixed")->Contains(VString(L"C.TXT")));
    EXPECT_FALSE(Folder("mixed")->Contains(VString(L"inner")));
    // A missing folder also answers that it is empty, so IsEmpty cannot be used to test for
    // existence.
    EXPECT_TRUE(Folder("missing")->IsEmpty());
    MakeFolder("empty");
    EXPECT_TRUE(Folder("empty")->IsEmpty());
}

TEST_F(VFolderTest, IterationThroughAFileSystemStaysInsideItsRoot) {
    MakeFolder("root");
    WriteFile("root/inside.txt", "");
    WriteFile("outside.txt", "");
    // The link lies inside the root but its target is outside, so resolving it would lead out of
    // the file system.
    ASSERT_EQ(::symlink(Posix("outside.txt").c_str(), Posix("root/escape").c_str()), 0);
    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(VFileSystem::Create(VString(L"Data"), FolderPath("root"), 0, 0, 0));
    VRefPtr<VFolder> root;
    root.Adopt(new VFolder(FolderPath("root"), fileSystem.Get()));

    // Following escape gives a path outside the root, and the iterator must drop that entry
    // instead of returning outside.txt.
    EXPECT_EQ(Names<VFileIterator>(root.Get(), FI_WANT_FILES | FI_RESOLVE_ALIASES),
              std::vector<std::string>{"inside.txt"});
    VFileIterator files(root.Get(), FI_WANT_FILES);
    ASSERT_TRUE(files.IsValid());
    // Items found by the iterator carry the file system of the folder they were found in, so the
    // root limit also holds for work done with them.
    EXPECT_EQ(files->GetFileSystem(), fileSystem.Get());
}

// ---- Deletion ----------------------------------------------------------------------------------------------

TEST_F(VFolderTest, DeleteRemovesEmptyFoldersAndContentsOnlyWhenAsked) {
    MakeFolder("empty");
    EXPECT_EQ(Folder("empty")->Delete(false), VE_OK);
    EXPECT_FALSE(PosixExists("empty"));
    EXPECT_EQ(Folder("empty")->Delete(false), VE_OK) << "a missing folder counts as deleted";

    MakeFolder("full");
    MakeFolder("full/deep");
    WriteFile("full/deep/.dot", "");
    WriteFile("full/a.txt", "");
    VTask::FlushErrors();
    EXPECT_EQ(Folder("full")->Delete(false), VE_FOLDER_NOT_EMPTY);
    // The refusal records just the folder error, with no system status before it.
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_FOLDER_NOT_EMPTY});
    // A refused deletion must leave the contents alone; a version that removed files first and
    // then stopped at the folder would fail here.
    EXPECT_TRUE(PosixExists("full/a.txt"));
    EXPECT_EQ(Folder("full")->Delete(true), VE_OK);
    EXPECT_FALSE(PosixExists("full"));

    MakeFolder("files-only");
    MakeFolder("files-only/kept");
    WriteFile("files-only/x", "");
    // Without the flag only the direct files go. The subfolder stays, even though it is empty.
    EXPECT_EQ(Folder("files-only")->DeleteContents(false), VE_OK);
    EXPECT_FALSE(PosixExists("files-only/x"));
    EXPECT_TRUE(PosixExists("files-only/kept"));
}

TEST_F(VFolderTest, DeleteForcedRemovesTheTreeWithoutFollowingLinks) {
    MakeFolder("tree");
    MakeFolder("tree/a");
    MakeFolder("tree/a/b");
    WriteFile("tree/a/b/.dot", "");
    WriteFile("tree/a/file", "");
    WriteFile("outside.txt", "kept");
    MakeFolder("outside-folder");
    WriteFile("outside-folder/kept.txt", "kept");
    // These links have absolute targets outside the tree. The walk has to remove the links
    // themselves; descending into to-folder would delete kept.txt.
    ASSERT_EQ(::symlink(Posix("outside.txt").c_str(), Posix("tree/a/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(Posix("outside-folder").c_str(), Posix("tree/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Posix("tree/dangling").c_str()), 0);

    EXPECT_EQ(Folder("tree")->DeleteForced(), VE_OK);
    EXPECT_FALSE(PosixExists("tree"));
    EXPECT_EQ(ReadFile("outside.txt"), "kept");
    EXPECT_EQ(ReadFile("outside-folder/kept.txt"), "kept");

    EXPECT_EQ(Folder("tree")->DeleteForced(), VE_OK) << "a missing folder counts as deleted";
    VTask::FlushErrors();
    // Here the parent is missing, not just the folder, and that is an error, whereas the missing
    // folder above counts as deleted.
    EXPECT_EQ(Folder("no-parent/tree")->DeleteForced(), VE_FOLDER_NOT_FOUND);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dirNFErr), VE_FOLDER_NOT_FOUND}));
}

TEST_F(VFolderTest, DeleteForcedUnlocksWhatAnOrdinaryUserLockedAndRestoresTheParent) {
    // Root ignores permission bits, so the locks below would prove nothing for it. The body
    // therefore runs unprivileged and hands its result back as text; an empty report means that
    // every check passed.
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        std::ostringstream failures;
        // Adds the description of a failed check to the report and goes on, so one run can show
        // several failures.
        auto check = [&failures](bool condition, const std::string& what) {
            if (!condition)
                failures << what << "; ";
        };
        ::mkdir(Posix("parent").c_str(), 0700);
        ::mkdir(Posix("parent/tree").c_str(), 0700);
        ::mkdir(Posix("parent/tree/locked").c_str(), 0700);
        WriteFile("parent/tree/locked/file", "x");
        ::mkdir(Posix("parent/tree/closed").c_str(), 0700);
        WriteFile("parent/tree/closed/file", "x");
        ::chmod(Posix("parent/tree/locked").c_str(), 0500);
        ::chmod(Posix("parent/tree/closed").c_str(), 0000);
        ::chmod(Posix("parent").c_str(), 0500);

        // Three locks are in the way: the file in locked cannot be unlinked from a 0500 folder,
        // closed with mode 0000 can be neither listed nor entered, and tree cannot be removed from
        // a 0500 parent. Forced deletion has to lift all of them.
        check(Folder("parent/tree")->DeleteForced() == VE_OK, "forced deletion of a locked tree");
        check(!PosixExists("parent/tree"), "the tree is gone");
        // The parent outlives the deletion, so the write permission it needed for a moment must be
        // taken away again.
        check(ModeOf(Posix("parent")) == 0500, "the parent's mode is restored");

        // An entry that cannot be removed stops the walk; the parent is restored all the same.
        ::chmod(Posix("parent").c_str(), 0700);
        ::mkdir(Posix("parent/stuck").c_str(), 0700);
        ::mkfifo(Posix("parent/stuck/pipe").c_str(), 0600);
        ::chmod(Posix("parent").c_str(), 0500);
        VTask::FlushErrors();
        // The tree holds a pipe, which is neither a regular file, a folder nor a link.
        const VError error = Folder("parent/stuck")->DeleteForced();
        check(error == VE_ACCESS_DENIED, "a walk that fails answers error 5");
        // The pipe is still in place, so removing its folder reports ENOTEMPTY. That errno comes
        // first in the list, followed by the error the caller receives.
        check(InnermostCodes() == std::vector<VError>{MakePosixError(ENOTEMPTY), VE_ACCESS_DENIED},
              "the walk's errno, then the folder error");
        check(ModeOf(Posix("parent")) == 0500, "the parent's mode is restored after a failure");
        ::chmod(Posix("parent").c_str(), 0700);
        // The parent was opened again just before, so that its remaining entries can be removed
        // later.
        return failures.str();
    });
    EXPECT_EQ(report, "");
}

TEST_F(VFolderTest, TraversableFollowsTheUsersSearchPermission) {
    // Runs unprivileged for the same reason as the locked tree test: root can usually enter a
    // directory without search permission being granted to it.
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        std::string failures;
        ::mkdir(Posix("open").c_str(), 0700);
        ::mkdir(Posix("closed").c_str(), 0600);
        if (!Folder("open")->IsTraversable())
            failures += "an open folder is traversable; ";
        // Mode 0600 allows the owner to read and write but lacks the search bit, so read access
        // alone must not be taken for the right to pass through.
        if (Folder("closed")->IsTraversable())
            failures += "a folder without search permission is not; ";
        ::chmod(Posix("closed").c_str(), 0700);
        return failures;
    });
    EXPECT_EQ(report, "");
}

// ---- Renaming, relatives, file systems ---------------------------------------------------------------------

TEST_F(VFolderTest, RenameGivesTheNewFolderAndRefusesToReplace) {
    MakeFolder("old");
    MakeFolder("taken");
    VFolder* renamedRaw = nullptr;
    VTask::FlushErrors();
    // The target name is taken by another folder. The rename must fail, not replace it, and leave
    // the output pointer null.
    EXPECT_EQ(Folder("old")->Rename(VString(L"taken"), &renamedRaw), VE_FOLDER_CANNOT_RENAME);
    EXPECT_EQ(renamedRaw, nullptr);
    ASSERT_EQ(InnermostErrors().size(), 2u);
    // The second error is the folder error, and it carries the refused name as its newname
    // parameter for use in a message.
    EXPECT_EQ(ErrorParameter(InnermostErrors()[1], "newname"), "taken");

    ASSERT_EQ(Folder("old")->Rename(VString(L"new"), &renamedRaw), VE_OK);
    VRefPtr<VFolder> renamed;
    // Rename hands over a reference through the output pointer, and Adopt takes it without adding
    // another, so the folder is released once.
    renamed.Adopt(renamedRaw);
    EXPECT_EQ(PathOf(renamed.Get()), UTF8(FolderPath("new").GetPath()));
    EXPECT_TRUE(renamed->Exists());
    VTask::FlushErrors();
    // The old path no longer names anything after the rename. This call also shows that the output
    // pointer may be left out.
    EXPECT_EQ(Folder("old")->Rename(VString(L"other")), VE_FOLDER_NOT_FOUND);
}

TEST_F(VFolderTest, RelativeItemsStayInsideTheFileSystem) {
    VRefPtr<VFolder> plain = Folder("base");
    VRefPtr<VFolder> sub;
    sub.Adopt(plain->RetainRelativeFolder(VString(L"sub"), FPS_POSIX));
    EXPECT_EQ(PathOf(sub.Get()), UTF8(FolderPath("base/sub").GetPath()));
    // This folder has no file system, so a relative path may climb: base/../up ends at up, beside
    // base.
    sub.Adopt(plain->RetainRelativeFolder(VString(L"../up"), FPS_POSIX));
    EXPECT_EQ(PathOf(sub.Get()), UTF8(FolderPath("up").GetPath()));

    VRefPtr<VFileSystem> fileSystem;
    fileSystem.Adopt(VFileSystem::Create(VString(L"Data"), FolderPath("base"), 0, 0, 0));
    VRefPtr<VFolder> root;
    root.Adopt(new VFolder(FolderPath("base"), fileSystem.Get()));
    // A relative text, and whether a folder and a file object are expected for it.
    struct Row {
        const char* relative;
        bool folderGiven;
        bool fileGiven;
    };
    // Nothing is created on disk, so the first two rows show that the target need not exist. In
    // the last row sub/.. returns to base and the second .. leaves it, so what counts is where the
    // path ends, not how it starts.
    const Row rows[] = {
        {"sub", true, true},
        {"a/b", true, true},
        {"x:y", false, false},
        {"../up", false, false},
        {"sub/../../up", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        VRefPtr<VFolder> folder;
        folder.Adopt(root->RetainRelativeFolder(Text(row.relative), FPS_POSIX));
        EXPECT_EQ(bool(folder), row.folderGiven);
        if (folder) {
            // A relative folder inherits the file system, so later steps taken from it remain
            // limited to the same root.
            EXPECT_EQ(folder->GetFileSystem(), fileSystem.Get());
        }
        VRefPtr<VFile> file;
        file.Adopt(root->RetainRelativeFile(Text(row.relative), FPS_POSIX));
        EXPECT_EQ(bool(file), row.fileGiven);
    }

    VRefPtr<VFolder> leaving;
    // A constructor cannot return null as the Retain calls do, so a path that leads outside shows
    // itself by the lack of a file system.
    leaving.Adopt(new VFolder(*root, VString(L"../up"), FPS_POSIX));
    EXPECT_EQ(leaving->GetFileSystem(), nullptr) << "a folder outside the root is not in the file system";
    VRefPtr<VFolder> colon;
    colon.Adopt(new VFolder(*root, VString(L"x:y"), FPS_POSIX));
    EXPECT_FALSE(colon->GetPath().IsValid()) << "a relative text of a file system may not hold a colon";
    VRefPtr<VFolder> staying;
    staying.Adopt(new VFolder(*root, VString(L"in"), FPS_POSIX));
    EXPECT_EQ(staying->GetFileSystem(), fileSystem.Get());

    // With true the parent must lie within the file system, and the root has none there. With
    // false the real parent is given, but without the file system it lies outside of.
    EXPECT_EQ(root->RetainParentFolder(true), nullptr);
    VRefPtr<VFolder> parent;
    parent.Adopt(root->RetainParentFolder(false));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetFileSystem(), nullptr);
    // The parent of base/in is base, the root itself, which still belongs to the file system.
    parent.Adopt(staying->RetainParentFolder(true));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetFileSystem(), fileSystem.Get());

    VString text;
    staying->GetPath(text, FPS_POSIX, true);
    // With true the path starts at the file system's name, Data, in place of the real location.
    // With false, below, it is the full path on disk.
    EXPECT_EQ(UTF8(text), "/Data/in/");
    staying->GetPath(text, FPS_POSIX, false);
    EXPECT_EQ(UTF8(text), Posix("base/in") + "/");
    // One folder has a file system and the other has none, so only the location decides whether
    // they are the same.
    EXPECT_TRUE(root->IsSameFolder(plain.Get()));
    EXPECT_FALSE(root->IsSameFolder(nullptr));
}

// ---- System folders and URLs -------------------------------------------------------------------------------

TEST_F(VFolderTest, SystemFoldersComeFromTheEnvironment) {
    StEnvironment environment;
    environment.Set("HOME", Posix("home").c_str());
    environment.Set("TMPDIR", Posix("tmp").c_str());
    environment.Set("XDG_DOCUMENTS_DIR", Posix("docs").c_str());
    // A relative value is not accepted for this variable, so the data folder falls back to
    // .local/share below HOME, as the rows expect.
    environment.Set("XDG_DATA_HOME", "relative/is/ignored");
    environment.Set("XDG_CACHE_HOME", Posix("cache").c_str());
    // Only home and tmp are made here. The docs and cache folders have to be missing at first for
    // the rows about creation to mean anything.
    MakeFolder("home");
    MakeFolder("tmp");

    struct Row {
        ESystemFolderKind kind;
        bool create;
        const char* expected; // relative to the test's folder; empty: none
    };
    // The order of the rows matters. The documents folder is first asked for without creation and
    // gives none, then it is created. The preferences row succeeds without creation because the
    // application data row before it has made the same folder.
    const Row rows[] = {
        {eFK_Temporary, false, "tmp"},
        {eFK_UserDocuments, false, ""},
        {eFK_UserDocuments, true, "docs"},
        {eFK_UserApplicationData, true, "home/.local/share"},
        {eFK_UserPreferences, false, "home/.local/share"},
        {eFK_UserCache, true, "cache"},
        {eFK_WhereToEmptyTrash, true, ""},
        {ESystemFolderKind(8), true, ""},
        {eFK_UserLibrary, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(int(row.kind)) + (row.create ? " created" : ""));
        VRefPtr<VFolder> folder;
        folder.Adopt(VFolder::RetainSystemFolder(row.kind, row.create));
        // An empty expectation means that no folder may be returned, even where creation was asked
        // for.
        if (row.expected[0] == 0) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder);
        EXPECT_EQ(PathOf(folder.Get()), UTF8(FolderPath(row.expected).GetPath()));
        EXPECT_TRUE(folder->Exists());
    }

    // TMPDIR now names a folder that does not exist, so the temporary folder must fall back to
    // /tmp/ instead of returning a path that cannot be used.
    environment.Set("TMPDIR", Posix("no-such-folder").c_str());
    VRefPtr<VFolder> fallback;
    fallback.Adopt(VFolder::RetainSystemFolder(eFK_Temporary, false));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(PathOf(fallback.Get()), UTF8(VFilePath(VString(L"/tmp/"), FPS_POSIX).GetPath()));
    VRefPtr<VFolder> executable;
    executable.Adopt(VFolder::RetainSystemFolder(eFK_Executable, false));
    ASSERT_TRUE(executable);
    EXPECT_TRUE(executable->Exists());
}

TEST_F(VFolderTest, URLsOfFoldersAndOfFilesRelativeToThem) {
    MakeFolder("with space");
    VRefPtr<VFolder> folder = Folder("with space");
    VString url;
    // The flag asks for encoding, which turns the space into %20; the second call leaves it as it
    // is. A folder's URL ends in a slash in both forms.
    ASSERT_EQ(folder->GetURL(url, true), VE_OK);
    std::string expected = "file://" + Posix("with%20space") + "/";
    EXPECT_EQ(UTF8(url), expected);
    ASSERT_EQ(folder->GetURL(url, false), VE_OK);
    EXPECT_EQ(UTF8(url), "file://" + Posix("with space") + "/");

    VRefPtr<VFile> file;
    file.Adopt(new VFile(FilePath("with space/a b.txt")));
    // With a base folder only the rest of the path is given, here the file name, encoded. With a
    // null base the full file URL comes back.
    ASSERT_EQ(file->GetRelativeURL(folder.Get(), url, true), VE_OK);
    EXPECT_EQ(UTF8(url), "a%20b.txt");
    ASSERT_EQ(file->GetRelativeURL(nullptr, url, false), VE_OK);
    EXPECT_EQ(UTF8(url), "file://" + Posix("with space/a b.txt"));
}

// ---- Finder operations ---------------------------------------------------------------------------------------

TEST_F(VFolderTest, FoldersCannotBeRevealedAndHaveNoIcon) {
    MakeFolder("shown");
    // Both values of the flag must fail alike, with ENOTSUP as the cause; the list is emptied each
    // round so that the codes do not add up.
    for (const bool content : {false, true}) {
        VTask::FlushErrors();
        EXPECT_EQ(Folder("shown")->RevealInFinder(content), VE_FOLDER_CANNOT_REVEAL);
        EXPECT_EQ(InnermostCodes(), (std::vector<VError>{MakePosixError(ENOTSUP), VE_FOLDER_CANNOT_REVEAL}));
    }
    VTask::FlushErrors();
    // A missing folder is reported as missing, not as one that cannot be revealed, so existence
    // has to be settled first.
    EXPECT_EQ(Folder("missing")->RevealInFinder(false), VE_FOLDER_NOT_FOUND);
    // Starts from a value other than null, so the check for null below proves that the failed call
    // has reset the output.
    IconRef icon = reinterpret_cast<IconRef>(1);
    EXPECT_FALSE(Folder("missing")->MAC_GetIconFile(icon));
    EXPECT_EQ(icon, nullptr);
}

TEST_F(VFolderTest, ResolveAliasFolderFollowsOnlyLinksThatNameNoFolder) {
    MakeFolder("real");
    WriteFile("file.txt", "f");
    ASSERT_EQ(::symlink("real", Posix("works").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", Posix("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("gone", Posix("dangling").c_str()), 0);

    // A link to a folder is a folder already: nothing to do.
    VFolder* folder = Folder("works").Forget();
    // Forget gave up the smart pointer's reference, so this test owns the raw one and has to
    // release it. The copy lets the next check see whether the call replaced the object.
    VFolder* const same = folder;
    EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, false), VE_OK);
    EXPECT_EQ(folder, same);
    folder->Release();

    // A link name, the flag for deleting links that lead to no folder, the expected result, and
    // whether the link is still on disk afterwards.
    struct Row {
        const char* link;
        bool deleteInvalid;
        VError expected;
        bool linkStays;
    };
    // The rows that keep the links come before those that delete them, since both use the same two
    // links. The last name has no link at all, which is not an error.
    const Row rows[] = {
        {"to-file", false, VE_FILE_ALIAS_TARGET_NOT_A_FOLDER, true},
        {"dangling", false, VE_FILE_CANNOT_RESOLVE_ALIAS, true},
        {"to-file", true, VE_OK, false},
        {"dangling", true, VE_OK, false},
        {"nothing", false, VE_OK, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.link) + (row.deleteInvalid ? ", deleting" : ""));
        VTask::FlushErrors();
        folder = Folder(row.link).Forget();
        EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, row.deleteInvalid), row.expected);
        EXPECT_EQ(PosixExists(row.link), row.linkStays);
        // Errors are recorded exactly when the call fails; a link deleted on request counts as
        // success and leaves none.
        EXPECT_EQ(InnermostCodes().empty(), row.expected == VE_OK);
        // Releases whatever the pointer holds after the call, since it is passed by address and
        // may have been changed.
        folder->Release();
    }
    EXPECT_EQ(ReadFile("file.txt"), "f") << "deleting a link never touches its target";

    // Made and resolved in one step: a link to a folder is kept, a broken one is deleted.
    VRefPtr<VFolder> resolved;
    // The name is taken relative to the test's own folder, and the returned reference belongs to
    // the caller.
    resolved.Adopt(VFolder::CreateAndResolveAlias(*Folder(""), Text("works")));
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->Exists());
    ASSERT_EQ(::symlink("gone", Posix("broken").c_str()), 0);
    resolved.Adopt(VFolder::CreateAndResolveAlias(*Folder(""), Text("broken")));
    // A folder object is returned even though the broken link has been deleted, so a result other
    // than null does not mean that the folder exists.
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(PosixExists("broken"));
}

} // namespace
} // namespace corv
