// Copying, moving and trashing files and folders: the option bits, replacement through a temporary name, links
// copied as links, folder merges with their stop and continue modes, moves across file systems and the trash.
#include "corvel/files/mac/XMacFileOperation.h"

#include "corvel/files/VFSObjectIterator.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/mac/XMacError.h"

#include "tests/support/StEnvironment.h"
#include "tests/support/TempFolderFixture.h"
#include "tests/support/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::StEnvironment;
using test::Text;
using test::UTF8;

// Used for the native half of an expected error, such as dupFNErr for a name already taken or
// paramErr for a destination folder that does not exist.
constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }

class XMacFileOperationTest : public test::TempFolderTest {
protected:
    struct stat StatOf(const std::string& relative) const {
        // Uses lstat on a zeroed structure: a link answers for itself, and a missing item records
        // a failure and yields zeros, not leftover memory.
        struct stat info {};
        EXPECT_EQ(::lstat(Posix(relative).c_str(), &info), 0) << relative;
        return info;
    }
    std::string LinkOf(const std::string& relative) const {
        // readlink adds no terminating zero, so the string is built from the returned length. The
        // text is the target as stored, not resolved. An item that is missing or is no link gives
        // a marker that no test expects.
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(Posix(relative).c_str(), buffer, sizeof(buffer));
        return length < 0 ? "<not a link>" : std::string(buffer, size_t(length));
    }
    /// Sets the modification and access dates of the item, to the second.
    void SetDates(const std::string& relative, time_t modification, time_t access) const {
        // utimensat takes the access date first and the modification date second, the reverse of
        // this helper's parameters. The call does not follow links.
        const struct timespec stamps[2] = {{access, 0}, {modification, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Posix(relative).c_str(), stamps, AT_SYMLINK_NOFOLLOW), 0);
    }
    /// The error stack holds the native error, then the file error `code` with "destination".
    void ExpectError(VError native, VError code, const VFilePath& destination) const {
        const std::vector<VErrorBase*> errors = InnermostErrors();
        // Passing VE_OK as the native error means that the file error stands alone, so the count
        // is 1 instead of 2. The count is asserted because the lines below index into the list,
        // but a failure leaves only this helper and the calling test goes on.
        ASSERT_EQ(errors.size(), native == VE_OK ? 1u : 2u);
        if (native != VE_OK) {
            EXPECT_EQ(errors[0]->GetError(), native);
        }
        EXPECT_EQ(errors.back()->GetError(), code);
        EXPECT_EQ(ErrorParameter(errors.back(), "destination"), UTF8(destination.GetPath()));
    }
};

// ---- Files ---------------------------------------------------------------------------------------------------

TEST_F(XMacFileOperationTest, CopyFollowsItsDestinationAndOptions) {
    // One copy and its outcome. The existing content is written to "out/taken.txt" whatever the
    // destination says, so a row that sets it must aim at that path. On failure the native error
    // is the one expected beneath the file error.
    struct Row {
        const char* label;
        const char* destination; ///< relative POSIX path; a trailing "/" makes a folder path
        const char* existing;    ///< content of an item at the copy's path before the copy, or null
        FileCopyOptions options;
        VError expected;
        VError native;
        const char* copyName; ///< where the copy is, when it succeeds
    };
    const Row rows[] = {
        {"into a folder, same name", "out/", nullptr, FCP_Default, VE_OK, VE_OK, "out/source.txt"},
        {"to a file path, renamed", "out/renamed.txt", nullptr, FCP_Default, VE_OK, VE_OK, "out/renamed.txt"},
        {"onto an existing file", "out/taken.txt", "old", FCP_Default, VE_FILE_CANNOT_COPY, Carbon(dupFNErr), nullptr},
        {"onto an existing file, replacing", "out/taken.txt", "old", FCP_Overwrite, VE_OK, VE_OK, "out/taken.txt"},
        {"into a missing folder", "missing/", nullptr, FCP_Default, VE_FILE_CANNOT_COPY, Carbon(paramErr), nullptr},
        {"unknown option bits", "out/", nullptr, 0xFF00, VE_OK, VE_OK, "out/source.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts with an empty "out". A copy left by an earlier row would otherwise count
        // as a duplicate name and break the check for a single entry at the end.
        test::RemovePosixTree(Posix("out"));
        MakeFolder("out");
        WriteFile("source.txt", "the content");
        ASSERT_EQ(::chmod(Posix("source.txt").c_str(), 0640), 0);
        // Set after the content is written, since writing would change the modification date. The
        // two dates differ, so a copy that swapped them would be noticed.
        SetDates("source.txt", 1000000000, 1100000000);
        if (row.existing != nullptr)
            WriteFile("out/taken.txt", row.existing);
        const std::string destinationText = Posix(row.destination);
        const VFilePath destination(Text(destinationText), FPS_POSIX);
        VTask::FlushErrors();
        // Deliberately not null, so that the null expected after a failure shows that CopyTo
        // clears the pointer itself.
        VFile* copy = reinterpret_cast<VFile*>(1);
        EXPECT_EQ(File("source.txt")->CopyTo(destination, &copy, row.options), row.expected);
        VRefPtr<VFile> held;
        // The returned copy carries a reference that belongs to the caller. Adopting it at once
        // releases it even when an ASSERT leaves the test early.
        held.Adopt(copy);
        EXPECT_EQ(ReadFile("source.txt"), "the content") << "the source stays";
        if (row.expected != VE_OK) {
            EXPECT_EQ(copy, nullptr);
            ExpectError(row.native, row.expected, destination);
            if (row.existing != nullptr) {
                EXPECT_EQ(ReadFile("out/taken.txt"), row.existing);
            }
            continue;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(UTF8(copy->GetPath().GetPath()), UTF8(FilePath(row.copyName).GetPath()));
        // Before the copy is read, which would change its access date.
        const struct stat info = StatOf(row.copyName);
        EXPECT_EQ(ReadFile(row.copyName), "the content");
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode is kept";
        EXPECT_EQ(info.st_mtime, 1000000000) << "the modification date is kept";
        EXPECT_EQ(info.st_atime, 1100000000) << "the access date is kept";
        const std::vector<std::string> names = EntryNames("out");
        EXPECT_EQ(names.size(), 1u) << "no temporary item is left beside the copy";
    }
}

TEST_F(XMacFileOperationTest, CopyKeepsLinksAndNeverLosesTheSourceOrWhatItReplaces) {
    WriteFile("target.txt", "target");
    ASSERT_EQ(::symlink("target.txt", Posix("link").c_str()), 0);
    MakeFolder("out");
    ASSERT_EQ(File("link")->CopyTo(FolderPath("out")), VE_OK);
    // The link's text is relative, so inside "out" it names a file that does not exist there. The
    // copy must neither resolve nor adjust it.
    EXPECT_EQ(LinkOf("out/link"), "target.txt") << "a link is copied as a link, its content unchanged";

    // Onto itself: without replacing it is refused, with replacing the file becomes a copy of itself.
    WriteFile("self.txt", "mine");
    VTask::FlushErrors();
    EXPECT_EQ(File("self.txt")->CopyTo(*File("self.txt")), VE_FILE_CANNOT_COPY);
    // Source and destination are the same file here. Replacement must not remove the old file
    // before the new content is complete, or "mine" would be lost.
    EXPECT_EQ(File("self.txt")->CopyTo(*File("self.txt"), FCP_Overwrite), VE_OK);
    EXPECT_EQ(ReadFile("self.txt"), "mine");

    // A folder in the way is never replaced by a file.
    MakeFolder("out/busy");
    WriteFile("out/busy/inside", "kept");
    WriteFile("busy", "file");
    VTask::FlushErrors();
    // Overwrite lets a file replace a file, but not a folder. The folder "busy" and its content
    // must survive even with the option set.
    EXPECT_EQ(File("busy")->CopyTo(FolderPath("out"), nullptr, FCP_Overwrite), VE_FILE_CANNOT_COPY);
    EXPECT_EQ(ReadFile("out/busy/inside"), "kept");

    // A pipe is not a file that can be copied: refused at once, never waited on.
    ASSERT_EQ(::mkfifo(Posix("pipe").c_str(), 0600), 0);
    VTask::FlushErrors();
    EXPECT_EQ(File("pipe")->CopyTo(FolderPath("out")), VE_FILE_CANNOT_COPY);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{MakePosixError(ENOTSUP), VE_FILE_CANNOT_COPY}));
    // "busy" is the folder made above and "link" the first copy. The refused pipe left no entry
    // and no temporary item behind.
    EXPECT_EQ(EntryNames("out"), (std::vector<std::string>{"busy", "link"}));

    VTask::FlushErrors();
    EXPECT_EQ(File("missing")->CopyTo(FolderPath("out")), VE_FILE_NOT_FOUND);
    VTask::FlushErrors();
    EXPECT_EQ(File("target.txt")->CopyTo(VFilePath()), VE_FILE_CANNOT_COPY) << "an invalid destination";
    // An invalid destination is refused without a native error beneath, which is what VE_OK as the
    // first argument states.
    ExpectError(VE_OK, VE_FILE_CANNOT_COPY, VFilePath());
}

TEST_F(XMacFileOperationTest, CopyFromAndTheFileSystemsOfCopies) {
    MakeFolder("root");
    MakeFolder("root/in");
    WriteFile("root/a.txt", "a");
    VRefPtr<VFileSystem> fileSystem;
    // Create returns a reference that the caller owns, so it is adopted and not retained a second
    // time.
    fileSystem.Adopt(VFileSystem::Create(Text("Data"), FolderPath("root"), 1, 0, 0));
    const VFile source(FilePath("root/a.txt"), fileSystem.Get());

    VFile* inside = nullptr;
    ASSERT_EQ(source.CopyTo(FolderPath("root/in"), &inside), VE_OK);
    // The copy takes over the source's file system only if its new path still lies under that file
    // system's root, here "root".
    EXPECT_EQ(inside->GetFileSystem(), fileSystem.Get()) << "a copy inside the root keeps the file system";
    inside->Release();
    VFile* outside = nullptr;
    ASSERT_EQ(source.CopyTo(FolderPath(""), &outside), VE_OK);
    // The test's folder lies above "root", so this copy is outside the file system and carries
    // none.
    EXPECT_EQ(outside->GetFileSystem(), nullptr);
    outside->Release();

    const VFolder folder(FolderPath("root/in"), fileSystem.Get());
    WriteFile("b.txt", "b");
    VFile* intoFolder = nullptr;
    ASSERT_EQ(File("b.txt")->CopyTo(folder, &intoFolder), VE_OK);
    // "b.txt" lies outside the root, so the file system cannot come from the source here. It is
    // taken from the destination folder object.
    EXPECT_EQ(intoFolder->GetFileSystem(), fileSystem.Get()) << "a copy into a folder takes the folder's";
    intoFolder->Release();

    // CopyFrom names the other file in its error, with this path as the destination.
    VTask::FlushErrors();
    EXPECT_EQ(File("root/a.txt")->CopyFrom(*File("missing.txt")), VE_FILE_NOT_FOUND);
    const std::vector<VErrorBase*> errors = InnermostErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(ErrorParameter(errors[1], "path"), UTF8(FilePath("missing.txt").GetPath()));
    // The call is made on "root/a.txt", so that is the destination in the error, although it is
    // the object the method was called on. The missing file is named as the path.
    EXPECT_EQ(ErrorParameter(errors[1], "destination"), UTF8(FilePath("root/a.txt").GetPath()));
    ASSERT_EQ(File("copy.txt")->CopyFrom(*File("b.txt")), VE_OK);
    EXPECT_EQ(ReadFile("copy.txt"), "b");
}

TEST_F(XMacFileOperationTest, MoveRenamesOnTheWayAndReplacesOnlyWhenAsked) {
    MakeFolder("out");
    WriteFile("a.txt", "a");
    VFile* moved = nullptr;
    ASSERT_EQ(File("a.txt")->Move(FolderPath("out"), &moved), VE_OK);
    // A folder path as the destination keeps the file's name, so "a.txt" becomes "out/a.txt". The
    // file path used next gives the name as well.
    EXPECT_EQ(UTF8(moved->GetPath().GetPath()), UTF8(FilePath("out/a.txt").GetPath()));
    moved->Release();
    EXPECT_FALSE(PosixExists("a.txt"));

    ASSERT_EQ(File("out/a.txt")->Move(FilePath("out/b.txt")), VE_OK) << "a file path renames";
    EXPECT_EQ(ReadFile("out/b.txt"), "a");

    WriteFile("c.txt", "c");
    VTask::FlushErrors();
    // The name is taken and no option was given, so the move is refused with dupFNErr. Both files
    // must keep their contents, as checked below, before the same move is repeated with Overwrite.
    EXPECT_EQ(File("c.txt")->Move(*File("out/b.txt")), VE_FILE_CANNOT_MOVE);
    ExpectError(Carbon(dupFNErr), VE_FILE_CANNOT_MOVE, FilePath("out/b.txt"));
    EXPECT_EQ(ReadFile("c.txt"), "c");
    EXPECT_EQ(ReadFile("out/b.txt"), "a");
    ASSERT_EQ(File("c.txt")->Move(*File("out/b.txt"), FCP_Overwrite), VE_OK);
    EXPECT_EQ(ReadFile("out/b.txt"), "c");
    EXPECT_FALSE(PosixExists("c.txt"));

    ASSERT_EQ(::symlink("b.txt", Posix("out/link").c_str()), 0);
    ASSERT_EQ(File("out/link")->Move(FolderPath("")), VE_OK);
    // The text "b.txt" is unchanged although nothing of that name exists in the folder above
    // "out". Moving the link neither touches its target nor rewrites the path it holds.
    EXPECT_EQ(LinkOf("link"), "b.txt") << "a link moves itself";
    EXPECT_EQ(ReadFile("out/b.txt"), "c");
}

/// A folder of the test on another file system (the shared-memory one), removed at the end; empty when there is
/// none.
class StOtherFileSystem {
public:
    // Different device numbers are the condition: on the same device a plain rename would succeed
    // and the copying path would not be tried. The path stays empty if either stat fails, the
    // devices match or no folder can be made, and the test then skips itself.
    explicit StOtherFileSystem(const std::string& testFolder) {
        struct stat mine;
        struct stat shared;
        if (::stat(testFolder.c_str(), &mine) != 0 || ::stat("/dev/shm", &shared) != 0 || mine.st_dev == shared.st_dev)
            return;
        // A writable array and not a pointer to a literal, since mkdtemp replaces the six X
        // characters in place.
        char pattern[] = "/dev/shm/corv-files-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            fPath = pattern;
    }
    ~StOtherFileSystem() {
        // An empty path means that no folder was made, so there is nothing to remove.
        if (!fPath.empty())
            test::RemovePosixTree(fPath);
    }
    // A copy would remove the folder at the end of its own scope while the original still points
    // to it.
    StOtherFileSystem(const StOtherFileSystem&) = delete;
    StOtherFileSystem& operator=(const StOtherFileSystem&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

TEST_F(XMacFileOperationTest, MovesAcrossFileSystemsCopyThenDelete) {
    const StOtherFileSystem other(fRoot);
    if (other.Path().empty())
        GTEST_SKIP() << "no second file system";
    WriteFile("far.txt", "far");
    // An unusual mode, so that one a new file would get by default, such as 0644 or 0600, cannot
    // pass for a preserved one.
    ASSERT_EQ(::chmod(Posix("far.txt").c_str(), 0604), 0);
    // The slash at the end makes this a folder path. A file path would be read as the new name of
    // the moved item.
    const VFolder destination(VFilePath(Text(other.Path() + "/"), FPS_POSIX));
    // A rename cannot cross file systems, so the file has to be copied, with its mode, before the
    // original is deleted.
    ASSERT_EQ(File("far.txt")->Move(destination), VE_OK);
    EXPECT_FALSE(PosixExists("far.txt"));
    struct stat info;
    ASSERT_EQ(::stat((other.Path() + "/far.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    MakeFolder("tree");
    MakeFolder("tree/sub");
    WriteFile("tree/sub/leaf", "leaf");
    ASSERT_EQ(::symlink("sub/leaf", Posix("tree/link").c_str()), 0);
    VFolder* moved = nullptr;
    ASSERT_EQ(Folder("tree")->Move(destination, Text("renamed"), &moved), VE_OK);
    VRefPtr<VFolder> held;
    held.Adopt(moved);
    EXPECT_FALSE(PosixExists("tree"));
    EXPECT_TRUE(moved->Exists());
    char buffer[64];
    const ssize_t length = ::readlink((other.Path() + "/renamed/link").c_str(), buffer, sizeof(buffer));
    // A failed readlink gives -1, which is raised to 0 so that the comparison fails with an empty
    // string and does not build one of enormous length.
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(length, 0))), "sub/leaf");
    EXPECT_EQ(::access((other.Path() + "/renamed/sub/leaf").c_str(), F_OK), 0);

    // An original that cannot be deleted (its folder is read-only) stays beside its copy, and the move fails.
    if (test::RunsAsRoot()) {
        const struct passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        // mkdtemp makes a folder that only its creator may use. Made by the superuser, it must
        // change owner, or the unprivileged user could not write the copy and the move would fail
        // for the wrong reason.
        ASSERT_EQ(::chown(other.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const std::string report = test::RunUnprivileged(fRoot, [&]() -> std::string {
        ::mkdir(Posix("stuck").c_str(), 0700);
        // Written while the folder is still 0700. With 0500 the user can then enter it and read
        // the file, but not remove an entry, so the copy succeeds and the deletion fails. The
        // superuser would not be held back by the mode, hence the unprivileged run.
        WriteFile("stuck/f", "f");
        ::chmod(Posix("stuck").c_str(), 0500);
        VTask::FlushErrors();
        // The answer is kept while the folder gets its write permission back, so that the tree can
        // be cleaned up whatever the checks below find.
        const VError error = File("stuck/f")->Move(destination);
        ::chmod(Posix("stuck").c_str(), 0700);
        std::string failures;
        if (error != VE_ACCESS_DENIED)
            failures += "the move answers " + std::to_string(ErrorNumber(error)) + "; ";
        if (ReadFile("stuck/f") != "f")
            failures += "the original is gone; ";
        if (::access((other.Path() + "/f").c_str(), F_OK) != 0)
            failures += "the copy is gone; ";
        return failures;
    });
    EXPECT_EQ(report, "");
}

// ---- Trash ---------------------------------------------------------------------------------------------------

TEST_F(XMacFileOperationTest, TrashKeepsTheFreedesktopLayout) {
    StEnvironment environment;
    // Points the trash into the test's folder, so the trash of the user running the test is not
    // touched.
    environment.Set("XDG_DATA_HOME", Posix("data").c_str());
    WriteFile("doc.txt", "one");
    ASSERT_EQ(File("doc.txt")->MoveToTrash(), VE_OK);
    EXPECT_FALSE(PosixExists("doc.txt"));
    EXPECT_EQ(ReadFile("data/Trash/files/doc.txt"), "one");
    EXPECT_EQ(StatOf("data/Trash").st_mode & 0777, 0700u) << "the trash is the user's alone";
    const std::string info = ReadFile("data/Trash/info/doc.txt.trashinfo");
    const std::string expectedStart = "[Trash Info]\nPath=" + Posix("doc.txt") + "\nDeletionDate=";
    EXPECT_EQ(info.substr(0, expectedStart.size()), expectedStart);
    // The date and time, as in 2020-06-01T12:00:00, take 19 characters and the line's end one
    // more, which makes 20. The T stands at offset 10, after the ten characters of the date. The
    // size is asserted because the next lines index into the text.
    ASSERT_EQ(info.size(), expectedStart.size() + 20) << "a local date and time, then the line's end";
    EXPECT_EQ(info[expectedStart.size() + 10], 'T');
    EXPECT_EQ(info.back(), '\n');

    // The same name again gets a number; a name with a line end or a space is escaped in the record.
    WriteFile("doc.txt", "two");
    ASSERT_EQ(File("doc.txt")->MoveToTrash(), VE_OK);
    // The number follows the whole name, extension included, and starts at 2. The first "doc.txt"
    // stays in the trash under its own name.
    EXPECT_EQ(ReadFile("data/Trash/files/doc.txt.2"), "two");
    WriteFile("odd\nname x", "odd");
    ASSERT_EQ(File("odd\nname x")->MoveToTrash(), VE_OK);
    // The record's file name keeps the raw line end and space. Only the Path value inside is
    // escaped, to %0A and %20, since an unescaped line end would break the record into an extra
    // line.
    const std::string odd = ReadFile("data/Trash/info/odd\nname x.trashinfo");
    EXPECT_NE(odd.find("/odd%0Aname%20x\n"), std::string::npos) << odd;

    // "doc.txt" was already moved away above. An item that is not there needs no trashing, so the
    // call succeeds. An invalid path, at the end of this test, is an error all the same.
    EXPECT_EQ(File("doc.txt")->MoveToTrash(), VE_OK) << "a missing file";
    EXPECT_EQ(Folder("nothing")->MoveToTrash(), VE_OK) << "a missing folder";
    MakeFolder("box");
    WriteFile("box/inside", "in");
    ASSERT_EQ(Folder("box")->MoveToTrash(), VE_OK);
    EXPECT_EQ(ReadFile("data/Trash/files/box/inside"), "in");
    // A folder goes into the trash whole, with one record under its own name.
    EXPECT_TRUE(PosixExists("data/Trash/info/box.trashinfo"));

    VTask::FlushErrors();
    EXPECT_EQ(VFile(VFilePath()).MoveToTrash(), VE_FILE_CANNOT_DELETE) << "an invalid path";
}

TEST_F(XMacFileOperationTest, TrashDefaultsToTheHomeDataFolderAndNeedsItsFolders) {
    StEnvironment environment;
    // With this variable unset the data folder is derived from HOME, which is pointed into the
    // test's folder as well. "home" does not exist yet, so the call has to create the whole chain
    // down to the trash.
    environment.Set("XDG_DATA_HOME", nullptr);
    environment.Set("HOME", Posix("home").c_str());
    WriteFile("doc.txt", "one");
    ASSERT_EQ(File("doc.txt")->MoveToTrash(), VE_OK);
    EXPECT_EQ(ReadFile("home/.local/share/Trash/files/doc.txt"), "one") << "the default data folder";

    // A trash folder that cannot be made: the file stays where it is.
    test::RemovePosixTree(Posix("home"));
    // A regular file in the place of the home folder keeps any folder from being made below it,
    // for the superuser too, which a permission would not achieve.
    WriteFile("home", "a file where the home folder should be");
    WriteFile("doc.txt", "two");
    VTask::FlushErrors();
    EXPECT_EQ(File("doc.txt")->MoveToTrash(), VE_FOLDER_NOT_FOUND);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dirNFErr), VE_FOLDER_NOT_FOUND}));
    // The trash folders have to be ready before the file is touched, so a failure leaves the file
    // with its content in place.
    EXPECT_EQ(ReadFile("doc.txt"), "two");
}

// ---- Folders -------------------------------------------------------------------------------------------------

class XMacFolderCopyTest : public XMacFileOperationTest {
protected:
    /// src: the files "a" and ".hidden", the folder "sub" with "b", and the invisible folder ".cache" with "c".
    void MakeSource() const {
        MakeFolder("src");
        WriteFile("src/a", "a");
        WriteFile("src/.hidden", "h");
        MakeFolder("src/sub");
        WriteFile("src/sub/b", "b");
        MakeFolder("src/.cache");
        WriteFile("src/.cache/c", "c");
    }
};

TEST_F(XMacFolderCopyTest, CopyMergesOrReplacesAndLeavesOutInvisiblesWhenAsked) {
    MakeSource();
    MakeFolder("dst");
    MakeFolder("dst/src");
    // The one item that the source does not have. It tells a merge, which keeps it, from a
    // replacement, which drops it.
    WriteFile("dst/src/extra", "x");

    VFolder* copy = nullptr;
    ASSERT_EQ(Folder("src")->CopyTo(*Folder("dst"), &copy), VE_OK);
    VRefPtr<VFolder> held;
    held.Adopt(copy);
    EXPECT_EQ(UTF8(copy->GetPath().GetPath()), UTF8(FolderPath("dst/src").GetPath()));
    EXPECT_EQ(EntryNames("dst/src"), (std::vector<std::string>{".cache", ".hidden", "a", "extra", "sub"}))
        << "merged into what was there";
    EXPECT_EQ(ReadFile("dst/src/sub/b"), "b");

    ASSERT_EQ(Folder("src")->CopyTo(*Folder("dst"), nullptr, FCP_Overwrite), VE_OK);
    EXPECT_EQ(EntryNames("dst/src"), (std::vector<std::string>{".cache", ".hidden", "a", "sub"})) << "replaced whole";

    ASSERT_EQ(Folder("src")->CopyTo(*Folder("dst"), Text("visible"), nullptr, FCP_SkipInvisibles), VE_OK);
    // ".hidden" and ".cache" both begin with a dot, so the option leaves out the file as well as
    // the folder with all it contains.
    EXPECT_EQ(EntryNames("dst/visible"), (std::vector<std::string>{"a", "sub"}));
    // A link in the way is replaced itself; the folder it leads to keeps its contents.
    MakeFolder("elsewhere");
    WriteFile("elsewhere/precious", "p");
    ASSERT_EQ(::symlink(Posix("elsewhere").c_str(), Posix("dst/linked").c_str()), 0);
    ASSERT_EQ(Folder("src")->CopyTo(*Folder("dst"), Text("linked"), nullptr, FCP_Overwrite), VE_OK);
    EXPECT_EQ(ReadFile("elsewhere/precious"), "p");
    // StatOf does not follow links, so a folder type here shows that the link itself is gone and a
    // real folder stands in its place.
    EXPECT_EQ(StatOf("dst/linked").st_mode & S_IFMT, unsigned(S_IFDIR));
    EXPECT_EQ(EntryNames("dst/linked"), (std::vector<std::string>{".cache", ".hidden", "a", "sub"}));

    // The items go straight into "flat", without a level named "src" in between, unlike with
    // CopyTo.
    ASSERT_EQ(Folder("src")->CopyContentsTo(*Folder("flat")), VE_OK) << "a missing destination is created";
    EXPECT_EQ(EntryNames("flat"), (std::vector<std::string>{".cache", ".hidden", "a", "sub"}));
}

TEST_F(XMacFolderCopyTest, CopyStopsAtTheFirstFailureOrGoesOn) {
    // The subfolders come first: a pipe in one of them fails its copy before any file of the folder is copied.
    MakeFolder("src");
    MakeFolder("src/sub");
    // A pipe fails to copy for every user, so the outcome does not depend on whether the tests run
    // as the superuser.
    ASSERT_EQ(::mkfifo(Posix("src/sub/pipe").c_str(), 0600), 0);
    WriteFile("src/a", "a");
    WriteFile("src/b", "b");
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "continue" : "stop");
        const char* name = goOn ? "on" : "off";
        VTask::FlushErrors();
        // When stopping, "sub" is made, its pipe fails and the files "a" and "b" are not reached,
        // which leaves only "sub". When going on, the pipe is passed over and both files follow.
        // The answer is the same error either way, so success cannot be inferred from the files
        // that arrived.
        EXPECT_EQ(Folder("src")->CopyTo(*Folder(""), Text(name), nullptr, goOn ? FCP_ContinueOnError : FCP_Default),
                  VE_FILE_CANNOT_COPY)
            << "the first failure is answered";
        EXPECT_EQ(EntryNames(name),
                  goOn ? (std::vector<std::string>{"a", "b", "sub"}) : (std::vector<std::string>{"sub"}));
    }
    // A whole copy that fails falls back to the items one by one.
    VTask::FlushErrors();
    EXPECT_EQ(Folder("src")->CopyTo(*Folder(""), Text("whole"), nullptr, FCP_Overwrite | FCP_ContinueOnError),
              VE_FILE_CANNOT_COPY);
    // The same three entries as with ContinueOnError alone: the pipe spoils the attempt at the
    // whole folder but does not cost the files beside it.
    EXPECT_EQ(EntryNames("whole"), (std::vector<std::string>{"a", "b", "sub"}));
}

TEST_F(XMacFolderCopyTest, CopyNeverDeletesOrEntersItsSource) {
    MakeSource();
    MakeFolder("src/inner");
    // The path of "alias" shows no relation to "src", yet it leads to "src/inner". Comparing path
    // texts would miss this, so the check has to look at the folder really reached.
    ASSERT_EQ(::symlink(Posix("src/inner").c_str(), Posix("alias").c_str()), 0);
    struct Row {
        const char* label;
        const char* parent;
        const char* name;
        FileCopyOptions options;
    };
    const Row rows[] = {
        {"into a subfolder", "src/inner", "src", FCP_Default},
        {"into itself", "src", "again", FCP_Default},
        {"into its own parent under its name", "", "src", FCP_Default},
        {"into its own parent under its name, replacing", "", "src", FCP_Overwrite},
        {"into a link that leads inside it", "alias", "copy", FCP_Default},
        {"over a folder that holds it, replacing", "", "src", FCP_Overwrite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The word "holds" in the label selects "src/sub" as the source for the last row. There
        // the folder to be replaced is "src", the parent of the source, and replacing it would
        // delete the source too. Rewording that label would change what the row tests.
        VRefPtr<VFolder> source = Folder(std::string(row.label).find("holds") != std::string::npos ? "src/sub" : "src");
        VRefPtr<VFolder> parent = Folder(row.parent);
        VTask::FlushErrors();
        // Not null at first, so that the null expected below must have been written by the refused
        // call.
        VFolder* copy = reinterpret_cast<VFolder*>(1);
        EXPECT_EQ(source->CopyTo(*parent, Text(row.name), &copy, row.options), VE_FOLDER_CANNOT_COPY);
        EXPECT_EQ(copy, nullptr);
        // The folder error stands alone, with no native error beneath it: the copy is refused by a
        // check, not by a failed operation of the platform.
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_FOLDER_CANNOT_COPY});
        EXPECT_EQ(EntryNames("src"), (std::vector<std::string>{".cache", ".hidden", "a", "inner", "sub"}));
        EXPECT_EQ(EntryNames("src/inner"), std::vector<std::string>{}) << "nothing was made";
    }
    VTask::FlushErrors();
    // The same rule holds when only the contents are copied. "sub" is itself one of the items, so
    // the copy would be taken into its own source.
    EXPECT_EQ(Folder("src")->CopyContentsTo(*Folder("src/sub")), VE_FOLDER_CANNOT_COPY);
    EXPECT_EQ(EntryNames("src/sub"), std::vector<std::string>{"b"});
}

TEST_F(XMacFolderCopyTest, MoveKeepsOrChangesTheNameAndNeverReplaces) {
    MakeSource();
    MakeFolder("dst");
    VFolder* moved = nullptr;
    ASSERT_EQ(Folder("src/sub")->Move(*Folder("dst"), &moved), VE_OK);
    EXPECT_EQ(UTF8(moved->GetPath().GetPath()), UTF8(FolderPath("dst/sub").GetPath()));
    moved->Release();
    // The parent is the same folder, so a move with a new name acts as a plain rename.
    ASSERT_EQ(Folder("dst/sub")->Move(*Folder("dst"), Text("renamed")), VE_OK);
    EXPECT_EQ(EntryNames("dst"), std::vector<std::string>{"renamed"});

    MakeFolder("src/renamed");
    VTask::FlushErrors();
    // This Move is given no option to replace, so a taken name is refused with dupFNErr.
    // "src/renamed" is empty, and "b" still found in "dst/renamed" shows that the older folder was
    // neither replaced nor merged.
    EXPECT_EQ(Folder("src/renamed")->Move(*Folder("dst")), VE_FOLDER_CANNOT_RENAME);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dupFNErr), VE_FOLDER_CANNOT_RENAME}));
    EXPECT_EQ(ReadFile("dst/renamed/b"), "b");
    VTask::FlushErrors();
    // A missing source answers the file's not-found code, although the object is a folder.
    EXPECT_EQ(Folder("missing")->Move(*Folder("dst")), VE_FILE_NOT_FOUND);
    VTask::FlushErrors();
    // A folder cannot become its own descendant. The refusal must come before anything is moved,
    // so "src/a" is still found at its old path.
    EXPECT_EQ(Folder("src")->Move(*Folder("src/.cache")), VE_FOLDER_CANNOT_RENAME) << "into itself";
    EXPECT_TRUE(PosixExists("src/a"));
}

} // namespace
} // namespace corv
