// Dates, locked and hidden flags, permissions (as the owner, as an unprivileged user, with many groups), the
// effective permission, unlocking, volume space with its cache, and type and creator codes of files and folders.
#include "corvel/files/mac/XMacFileMetadata.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/values/VTime.h"

#include "tests/support/TempFolderFixture.h"
#include "tests/support/UnprivilegedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Text;
using test::UTF8;

// Pairs a Carbon status such as fnfErr with the Carbon component, which is the form the tests
// compare native errors in, both when one lies beneath a file error and when it is answered alone.
constexpr VError Carbon(int16_t status) { return MakeVError(kCOMPONENT_CARBON, status); }

/// The UTC time of the fields.
VTime Time(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
           int16_t millisecond = 0) {
    VTime time;
    time.FromUTCTime(year, month, day, hour, minute, second, millisecond);
    return time;
}

// Prints the seven fields without padding, so 3 February 2001 at 04:05:06 reads "2001-2-3
// 4:5:6.0". The expected strings must be written the same way. A null time gives "null" whatever
// its fields hold, so it cannot be mistaken for a time whose fields are all zero.
std::string Fields(const VTime& time) {
    int16_t f[7];
    time.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    std::ostringstream text;
    text << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":" << f[5] << "." << f[6];
    return time.IsNull() ? "null" : text.str();
}

class XMacFileMetadataTest : public test::TempFolderTest {
protected:
    // Uses lstat, so a link answers for itself. The mask 07777 keeps the set-id and sticky bits
    // along with the nine permission bits. A failed lstat gives mode_t(-1), which no masked mode
    // can equal, so a comparison with an expected mode fails instead of passing by chance.
    mode_t ModeOf(const std::string& relative) const {
        struct stat info;
        return ::lstat(Posix(relative).c_str(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
    }
    struct stat StatOf(const std::string& relative) const {
        // Zeroed first, because a failed lstat is only recorded by EXPECT_EQ and the function
        // still returns the structure. ASSERT_EQ cannot be used in a function that returns a
        // value.
        struct stat info {};
        EXPECT_EQ(::lstat(Posix(relative).c_str(), &info), 0) << relative;
        return info;
    }
    /// Whether the file system of the test's folder keeps the immutable flag and this process may set it.
    bool CanLock() const {
        WriteFile("probe", "");
        // The answer comes from trying it on a throwaway file. The flag has to be cleared again
        // before the unlink, since an immutable file cannot be deleted and the probe would stay in
        // the folder.
        const bool locked = XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("probe").c_str(), true) == 0;
        if (locked)
            XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("probe").c_str(), false);
        ::unlink(Posix("probe").c_str());
        return locked;
    }
};

/// Unlocks an item at the end of the scope, so that the test's folder can be removed.
class StUnlockAtEnd {
public:
    // Takes the full path, not one relative to the test's folder, because the destructor hands it
    // to SetLockedAt as it is.
    explicit StUnlockAtEnd(std::string path) : fPath(std::move(path)) {}
    // The status is ignored on purpose: a test may have unlocked or deleted the item by then, and
    // the call then has nothing left to do.
    ~StUnlockAtEnd() { XMacFileMetadata::SetLockedAt(AT_FDCWD, fPath.c_str(), false); }
    // A copy would unlock the same path at the end of its own scope, perhaps while the test still
    // needs the item locked.
    StUnlockAtEnd(const StUnlockAtEnd&) = delete;
    StUnlockAtEnd& operator=(const StUnlockAtEnd&) = delete;

private:
    std::string fPath;
};

// ---- Dates ---------------------------------------------------------------------------------------------------

TEST_F(XMacFileMetadataTest, FileDatesAreWrittenAndReadToTheSecondAndOnlyThoseGiven) {
    WriteFile("dated.txt", "x");
    const VTime modification = Time(2001, 2, 3, 4, 5, 6, 789);
    const VTime access = Time(2010, 12, 31, 23, 59, 58);
    // The order is modification, creation, access. A null pointer leaves that date out of the
    // call.
    ASSERT_EQ(File("dated.txt")->SetTimeAttributes(&modification, nullptr, &access), VE_OK);
    const struct stat info = StatOf("dated.txt");
    // 789 milliseconds are 789,000,000 nanoseconds. This is checked with lstat because
    // GetTimeAttributes drops the fraction, as the ".0" below shows.
    EXPECT_EQ(info.st_mtim.tv_nsec, 789000000) << "written to the millisecond";

    VTime readModification, readCreation, readAccess;
    ASSERT_EQ(File("dated.txt")->GetTimeAttributes(&readModification, &readCreation, &readAccess), VE_OK);
    EXPECT_EQ(Fields(readModification), "2001-2-3 4:5:6.0") << "read to the second";
    EXPECT_EQ(Fields(readAccess), "2010-12-31 23:59:58.0");
    // Only the presence of a creation date is checked, since its value depends on when the test
    // ran.
    EXPECT_FALSE(readCreation.IsNull());

    // A creation date alone changes nothing: this platform cannot write one.
    const VTime creation = Time(1990, 1, 1, 0, 0, 0);
    ASSERT_EQ(File("dated.txt")->SetTimeAttributes(nullptr, &creation, nullptr), VE_OK);
    ASSERT_EQ(File("dated.txt")->GetTimeAttributes(&readModification, nullptr, &readAccess), VE_OK);
    EXPECT_EQ(Fields(readModification), "2001-2-3 4:5:6.0");
    EXPECT_EQ(Fields(readAccess), "2010-12-31 23:59:58.0");

    // A link's own dates, not its target's.
    ASSERT_EQ(::symlink("dated.txt", Posix("link").c_str()), 0);
    const VTime linkDate = Time(2020, 6, 1, 12, 0, 0);
    ASSERT_EQ(File("link")->SetTimeAttributes(&linkDate, nullptr, nullptr), VE_OK);
    // The target is read back rather than the link. Had the call followed the link, the target
    // would now carry the 2020 date.
    ASSERT_EQ(File("dated.txt")->GetTimeAttributes(&readModification), VE_OK);
    EXPECT_EQ(Fields(readModification), "2001-2-3 4:5:6.0");

    VTask::FlushErrors();
    const VTime null = [] {
        VTime time;
        time.SetNull(true);
        return time;
    }();
    // A null pointer and a null VTime differ: the pointer means "leave this date alone", while a
    // null time is a request that cannot be met and is refused with paramErr.
    EXPECT_EQ(File("dated.txt")->SetTimeAttributes(&null), VE_FILE_CANNOT_GET_ATTRIBUTES) << "no date to write";
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(paramErr), VE_FILE_CANNOT_GET_ATTRIBUTES}));
    VTask::FlushErrors();
    // Starts as a real date, so the zeros expected below can only come from the failing call. The
    // time is cleared but not set to null, or Fields would answer "null".
    VTime cleared = Time(2001, 1, 1, 0, 0, 0);
    EXPECT_EQ(File("missing")->GetTimeAttributes(&cleared), VE_FILE_NOT_FOUND);
    EXPECT_EQ(Fields(cleared), "0-0-0 0:0:0.0") << "cleared on failure";
}

TEST_F(XMacFileMetadataTest, FolderDatesWriteOnlyWhatIsGiven) {
    MakeFolder("box");
    const VTime modification = Time(2005, 5, 5, 5, 5, 5);
    const VTime access = Time(2006, 6, 6, 6, 6, 6);
    ASSERT_EQ(Folder("box")->SetTimeAttributes(&modification, nullptr, &access), VE_OK);
    const VTime later = Time(2007, 7, 7, 7, 7, 7);
    // The second call gives only the access date. The modification date must stay at 2005 while
    // the access date goes from 2006 to 2007, so the omitted date has to be preserved, not reset
    // to the current time.
    ASSERT_EQ(Folder("box")->SetTimeAttributes(nullptr, nullptr, &later), VE_OK);
    VTime readModification, readAccess;
    ASSERT_EQ(Folder("box")->GetTimeAttributes(&readModification, nullptr, &readAccess), VE_OK);
    EXPECT_EQ(Fields(readModification), "2005-5-5 5:5:5.0");
    EXPECT_EQ(Fields(readAccess), "2007-7-7 7:7:7.0");

    VTask::FlushErrors();
    EXPECT_EQ(Folder("missing")->GetTimeAttributes(&readModification), VE_FOLDER_NOT_FOUND);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(dirNFErr), VE_FOLDER_NOT_FOUND}));
    VTask::FlushErrors();
    // Writing the dates of a missing folder answers the file's error code, while reading them
    // above answers the folder's. A caller that compares codes has to expect both.
    EXPECT_EQ(Folder("missing")->SetTimeAttributes(&later), VE_FILE_NOT_FOUND);
}

// ---- Flags ---------------------------------------------------------------------------------------------------

TEST_F(XMacFileMetadataTest, HiddenComesWithTheNameAndLockedWithTheImmutableFlag) {
    WriteFile(".secret", "s");
    WriteFile("plain", "p");
    // 0x100 stands for a bit the call does not own, and the locked bit is set beforehand to show
    // that it gets cleared. For ".secret" the value goes from 0x100 with locked to 0x100 with
    // hidden, and for "plain" it then goes to 0x100 alone.
    FileAttributes attributes = 0x100 | FATT_LockedFile;
    ASSERT_EQ(File(".secret")->GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, 0x100u | FATT_HiddenFile) << "other bits are kept";
    ASSERT_EQ(File("plain")->GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, 0x100u);
    // Starts as true, so the false expected below must have been written by the call.
    bool hidden = true;
    MakeFolder("shown");
    ASSERT_EQ(Folder("shown")->IsHidden(hidden), VE_OK);
    EXPECT_FALSE(hidden);
    EXPECT_EQ(Folder("missing")->IsHidden(hidden), Carbon(dirNFErr)) << "the platform's status, no file error";

    VTask::FlushErrors();
    // Whether a file is hidden follows from the leading dot of its name, so there is nothing to
    // store for "plain" and the request fails with ENOTSUP. For ".secret" the same request already
    // holds and succeeds.
    EXPECT_EQ(File("plain")->SetFileAttributes(FATT_HiddenFile), VE_FILE_CANNOT_GET_ATTRIBUTES);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{MakePosixError(ENOTSUP), VE_FILE_CANNOT_GET_ATTRIBUTES}));
    EXPECT_EQ(File(".secret")->SetFileAttributes(FATT_HiddenFile), VE_OK) << "what the name says already";

    // GTEST_SKIP leaves the test at once, so everything that does not need the immutable flag is
    // checked above this point.
    if (!CanLock())
        GTEST_SKIP() << "the immutable flag cannot be set here";
    // Declared before the file is locked, so that a failing ASSERT further down still leaves the
    // file unlocked.
    const StUnlockAtEnd unlock(Posix("plain"));
    ASSERT_EQ(File("plain")->SetFileAttributes(FATT_LockedFile), VE_OK);
    // Reset because GetFileAttributes keeps foreign bits: the 0x100 from above would otherwise
    // survive and spoil the exact comparison.
    attributes = 0;
    ASSERT_EQ(File("plain")->GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, FATT_LockedFile);
    EXPECT_NE(::unlink(Posix("plain").c_str()), 0) << "a locked file cannot be deleted";
    // Zero asks for neither flag and so unlocks the file, which the Delete that follows depends
    // on.
    ASSERT_EQ(File("plain")->SetFileAttributes(0), VE_OK);
    EXPECT_EQ(File("plain")->Delete(), VE_OK);

    // UnlockPath clears the flag and gives the owner its bits.
    WriteFile("closed", "c");
    const StUnlockAtEnd unlockClosed(Posix("closed"));
    ASSERT_EQ(::chmod(Posix("closed").c_str(), 0400), 0);
    ASSERT_EQ(XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("closed").c_str(), true), 0);
    ASSERT_EQ(XMacCarbonFile::UnlockPath(Posix("closed").c_str()), VE_OK);
    EXPECT_FALSE(XMacFileMetadata::IsLockedAt(AT_FDCWD, Posix("closed").c_str()));
    // The mode 0400 becomes 0700: the owner gains write and execute, while the group and the
    // others keep the nothing they had.
    EXPECT_EQ(ModeOf("closed"), 0700u);
    EXPECT_EQ(XMacCarbonFile::UnlockPath(Posix("missing").c_str()), Carbon(fnfErr));
}

TEST_F(XMacFileMetadataTest, DeleteForcedUnlocksLockedItemsAndTheirParent) {
    if (!CanLock())
        GTEST_SKIP() << "the immutable flag cannot be set here";
    MakeFolder("parent");
    MakeFolder("parent/tree");
    WriteFile("parent/tree/file", "x");
    // The guards run in reverse order, so the parent is unlocked before the file inside it. After
    // a successful deletion the file is gone and its guard has no effect.
    const StUnlockAtEnd unlockFile(Posix("parent/tree/file"));
    const StUnlockAtEnd unlockParent(Posix("parent"));
    // Two flags stand in the way. The one on the file prevents its own removal, and the one on the
    // parent prevents the entry "tree" from being taken out of it. DeleteForced has to lift both
    // and put only the parent's back.
    ASSERT_EQ(XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("parent/tree/file").c_str(), true), 0);
    ASSERT_EQ(XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("parent").c_str(), true), 0);
    ASSERT_EQ(Folder("parent/tree")->DeleteForced(), VE_OK);
    EXPECT_FALSE(PosixExists("parent/tree"));
    EXPECT_TRUE(XMacFileMetadata::IsLockedAt(AT_FDCWD, Posix("parent").c_str())) << "the parent is locked again";
}

// ---- Permissions ---------------------------------------------------------------------------------------------

TEST_F(XMacFileMetadataTest, PermissionsAreSetExactlyAsAsked) {
    // The mode before the call, the value handed to the call and the mode expected afterwards. The
    // asked value may carry file type bits, while the expected one holds only what ModeOf returns.
    struct Row {
        const char* label;
        bool folder;
        mode_t before;
        uint32_t asked;
        mode_t after;
    };
    const Row rows[] = {
        {"file, bits added", false, 0600, 0644, 0644},
        {"file, bits removed", false, 0755, 0644, 0644},
        {"file, type bits given", false, 0600, S_IFREG | 0640, 0640},
        {"file, set-group-id asked", false, 0600, 02750, 02750},
        {"folder", true, 0755, 0644, 0644},
        {"folder, nothing", true, 0755, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The number is the asked mode in decimal, so 0644 gives "file 420". The first two rows
        // therefore share one file, which works because each row sets its starting mode again.
        const std::string name = std::string(row.folder ? "folder " : "file ") + std::to_string(row.asked);
        if (row.folder)
            MakeFolder(name);
        else
            WriteFile(name, "x");
        // Set explicitly, because the mode of a newly created item depends on the process's umask.
        ASSERT_EQ(::chmod(Posix(name).c_str(), row.before), 0);
        const VError error =
            row.folder ? Folder(name)->MAC_SetPermissions(row.asked) : File(name)->MAC_SetPermissions(row.asked);
        EXPECT_EQ(error, VE_OK);
        EXPECT_EQ(ModeOf(name), row.after);
        uint16_t mode = 0;
        EXPECT_EQ(row.folder ? Folder(name)->MAC_GetPermissions(mode) : File(name)->MAC_GetPermissions(mode), VE_OK);
        // The getter returns the whole mode word: for a file set to 0640 that is 0100640, the
        // regular file type together with the permission bits. ModeOf masks the type out, hence
        // the two different expectations.
        EXPECT_EQ(mode, uint16_t((row.folder ? S_IFDIR : S_IFREG) | row.after)) << "the type bits come along";
        ::chmod(Posix(name).c_str(), 0700);
    }

    WriteFile("shared", "x");
    ASSERT_EQ(::chmod(Posix("shared").c_str(), 0600), 0);
    ASSERT_EQ(File("shared")->MAC_MakeWritableByAll(), VE_OK);
    // Making a file writable by all grants reading too, so 0600 becomes 0666 and not 0622. A
    // folder below goes from 0700 to 0777 and keeps its search permission.
    EXPECT_EQ(ModeOf("shared"), 0666u);
    MakeFolder("open", 0700);
    ASSERT_EQ(::chmod(Posix("open").c_str(), 0700), 0);
    ASSERT_EQ(Folder("open")->MakeWritableByAll(), VE_OK);
    EXPECT_EQ(ModeOf("open"), 0777u);

    // Any write bit answers true: the owner's of 0644 is enough.
    WriteFile("readable", "x");
    ASSERT_EQ(::chmod(Posix("readable").c_str(), 0644), 0);
    EXPECT_TRUE(File("readable")->MAC_IsWritableByAll());
    ASSERT_EQ(::chmod(Posix("readable").c_str(), 0444), 0);
    EXPECT_FALSE(File("readable")->MAC_IsWritableByAll());
    // A missing file also answers false, so false alone does not tell a read-only file from an
    // absent one.
    EXPECT_FALSE(File("missing")->MAC_IsWritableByAll());
    EXPECT_TRUE(Folder("open")->IsWritableByAll());

    VTask::FlushErrors();
    EXPECT_EQ(File("missing")->MAC_SetPermissions(0644), VE_FILE_NOT_FOUND);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{Carbon(fnfErr), VE_FILE_NOT_FOUND}));
    VTask::FlushErrors();
    EXPECT_EQ(Folder("missing")->MAC_SetPermissions(0644), VE_FOLDER_NOT_FOUND);
}

TEST_F(XMacFileMetadataTest, EffectivePermissionOfTheSuperuserAndOfAnOrdinaryUser) {
    WriteFile("any", "x");
    // With no permission bits at all, whatever is granted below can only come from who is asking.
    ASSERT_EQ(::chmod(Posix("any").c_str(), 0000), 0);
    // Starts with all bits set, so that the 0 expected after the failed call shows that the output
    // is cleared on error.
    uint8_t permission = 0xFF;
    EXPECT_EQ(XMacCarbonFile::GetEffectivePermission(Posix("missing").c_str(), permission), Carbon(fnfErr));
    EXPECT_EQ(permission, 0);
    if (test::RunsAsRoot()) {
        ASSERT_EQ(XMacCarbonFile::GetEffectivePermission(Posix("any").c_str(), permission), VE_OK);
        EXPECT_EQ(permission, 7) << "the superuser may do everything";
    }

    // The callback collects its findings as text, and an empty report means that every case
    // matched.
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        std::ostringstream failures;
        auto expect = [&failures](const char* what, uint8_t got, uint8_t wanted) {
            if (got != wanted)
                failures << what << ": " << int(got) << " instead of " << int(wanted) << "; ";
        };
        // Created inside the callback, so the file belongs to the unprivileged user and the
        // owner's digit decides. With 0640 that is 6, read and write.
        WriteFile("mine", "x");
        ::chmod(Posix("mine").c_str(), 0640);
        uint8_t bits = 0;
        EXPECT_EQ(XMacCarbonFile::GetEffectivePermission(Posix("mine").c_str(), bits), VE_OK);
        expect("the owner's bits", bits, 6);
        ::chmod(Posix("mine").c_str(), 0075);
        EXPECT_EQ(XMacCarbonFile::GetEffectivePermission(Posix("mine").c_str(), bits), VE_OK);
        // In 0075 the owner's digit is 0, the group's 7 and the others' 5. The classes are not
        // combined: the owner is judged by the first digit alone and gets 0, even though strangers
        // could read the file.
        expect("the owner's bits, though the others have more", bits, 0);
        ::chmod(Posix("mine").c_str(), 0700);
        // A folder's search permission is its traversability.
        ::mkdir(Posix("dir").c_str(), 0600);
        EXPECT_EQ(XMacCarbonFile::GetEffectivePermission(Posix("dir").c_str(), bits), VE_OK);
        // 0600 gives 6, read and write without search. IsTraversable must then answer false,
        // because entering a folder needs the missing bit.
        expect("a folder without search permission", bits, 6);
        if (Folder("dir")->IsTraversable())
            failures << "a folder without search permission is traversable; ";
        return failures.str();
    });
    EXPECT_EQ(report, "");
}

TEST_F(XMacFileMetadataTest, EffectivePermissionFindsTheGroupAmongMoreThanAHundred) {
    if (!test::RunsAsRoot())
        GTEST_SKIP() << "giving a process many groups needs the superuser";
    // 150 groups of this process; the file's group is the last of them.
    std::vector<gid_t> groups;
    // The range 40000 to 40149 gives 150 groups, and groups.back() is 40149. A lookup that stopped
    // at a shorter fixed limit would miss it.
    for (gid_t group = 40000; group < 40150; ++group)
        groups.push_back(group);
    WriteFile("grouped", "x");
    WriteFile("foreign", "x");
    ASSERT_EQ(::chown(Posix("grouped").c_str(), 0, groups.back()), 0);
    // In 0054 the group gets 5 and the others get 4, so the answer tells which class was chosen: 5
    // if the group was found in the list, 4 if it was not.
    ASSERT_EQ(::chmod(Posix("grouped").c_str(), 0054), 0);
    // Group 39999 lies just below the range given to the process, so this file must fall through
    // to the others' digit.
    ASSERT_EQ(::chown(Posix("foreign").c_str(), 0, 39999), 0);
    ASSERT_EQ(::chmod(Posix("foreign").c_str(), 0054), 0);
    const std::string report = test::RunUnprivileged(
        fRoot,
        [this]() -> std::string {
            std::ostringstream failures;
            uint8_t bits = 0;
            if (XMacCarbonFile::GetEffectivePermission(Posix("grouped").c_str(), bits) != VE_OK || bits != 5)
                failures << "the 150th group's bits: " << int(bits) << "; ";
            if (XMacCarbonFile::GetEffectivePermission(Posix("foreign").c_str(), bits) != VE_OK || bits != 4)
                failures << "another group's file gives the others' bits: " << int(bits) << "; ";
            return failures.str();
        },
        groups);
    EXPECT_EQ(report, "");
}

TEST_F(XMacFileMetadataTest, ALockedFileGivesNoPermissionEvenToItsOwner) {
    if (!CanLock())
        GTEST_SKIP() << "the immutable flag cannot be set here";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    WriteFile("locked", "x");
    ASSERT_EQ(::chmod(Posix("locked").c_str(), 0600), 0);
    // Owner and mode are set while the file is still unlocked, since an immutable file refuses
    // both changes. Without the flag, 0600 would give the owner 6, so a result of 0 shows that the
    // flag takes precedence.
    ASSERT_EQ(::chown(Posix("locked").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const StUnlockAtEnd unlock(Posix("locked"));
    ASSERT_EQ(XMacFileMetadata::SetLockedAt(AT_FDCWD, Posix("locked").c_str(), true), 0);
    const std::string report = test::RunUnprivileged(fRoot, [this]() -> std::string {
        uint8_t bits = 0xFF;
        if (XMacCarbonFile::GetEffectivePermission(Posix("locked").c_str(), bits) != VE_OK || bits != 0)
            return "a locked file gives " + std::to_string(bits);
        // An ordinary user cannot lock or unlock.
        if (File("locked")->SetFileAttributes(0) != VE_ACCESS_DENIED)
            return "an ordinary user unlocked a file";
        return "";
    });
    EXPECT_EQ(report, "");
}

// ---- Volume space --------------------------------------------------------------------------------------------

TEST_F(XMacFileMetadataTest, VolumeSpaceIsCachedForTheSameBooleanAndAWhile) {
    WriteFile("probe", "x");
    // The answer is kept by the file object.
    const VRefPtr<VFile> probe = File("probe");
    int64_t free1 = 0, total = 0;
    ASSERT_EQ(probe->GetVolumeFreeSpace(&free1, &total, false, 60000), VE_OK);
    EXPECT_GT(free1, 0);
    EXPECT_GE(total, free1);

    // 32 MiB taken from the volume: a fresh answer sees them, a cached one does not.
    {
        // The inner scope closes the stream and so hands its buffered data to the system before
        // the file is opened again for fsync. 32 blocks of 1,048,576 bytes make 33,554,432 bytes.
        // The sync matters on file systems that allocate blocks only when data is written out.
        std::ofstream big(Posix("big"), std::ios::binary);
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 32; ++i)
            big << block;
    }
    const int descriptor = ::open(Posix("big").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ::fsync(descriptor);
    ::close(descriptor);
    int64_t free2 = 0;
    ASSERT_EQ(probe->GetVolumeFreeSpace(&free2, nullptr, false, 60000), VE_OK);
    EXPECT_EQ(free2, free1) << "the same Boolean within the time: the answer kept";
    int64_t free3 = 0;
    ASSERT_EQ(probe->GetVolumeFreeSpace(&free3, nullptr, true, 60000), VE_OK);
    // Compared for difference and not for less, because other processes may free or take space on
    // the same volume in the meantime.
    EXPECT_NE(free3, free1) << "another Boolean: asked again";
    ASSERT_EQ(File("probe")->GetVolumeFreeSpace(&free2, nullptr, false, 60000), VE_OK);
    EXPECT_NE(free2, free1) << "another file object keeps its own answers";
    int64_t folderFree = 0, capacity = 0;
    ASSERT_EQ(Folder("")->GetVolumeFreeSpace(&folderFree), VE_OK);
    ASSERT_EQ(Folder("")->GetVolumeCapacity(&capacity), VE_OK);
    // The capacity can be compared exactly with the earlier total, as writing a file changes the
    // free space but not the size of the volume.
    EXPECT_EQ(capacity, total);
    EXPECT_GT(folderFree, 0);

    VTask::FlushErrors();
    // Both start at 7, so the zeros expected after the failure must have been written by the call.
    free1 = total = 7;
    EXPECT_EQ(File("missing")->GetVolumeFreeSpace(&free1, &total, false, 0), VE_FILE_NOT_FOUND);
    EXPECT_EQ(free1, 0);
    EXPECT_EQ(total, 0);
    VTask::FlushErrors();
    EXPECT_EQ(Folder("missing")->GetVolumeCapacity(&capacity), VE_FOLDER_NOT_FOUND);
}

// ---- Type and creator ----------------------------------------------------------------------------------------

TEST_F(XMacFileMetadataTest, TypeAndCreatorLiveInOneAttributeOfEightBytes) {
    WriteFile("doc", "x");
    // Both start at 1 to show that a file without the attribute answers zero as a success, not as
    // an error.
    uint32_t type = 1, creator = 1;
    ASSERT_EQ(File("doc")->MAC_GetKind(type), VE_OK);
    ASSERT_EQ(File("doc")->MAC_GetCreator(creator), VE_OK);
    EXPECT_EQ(type, 0u) << "none yet";
    EXPECT_EQ(creator, 0u);
    const uint32_t text = Text("TEXT").GetOsType();
    const uint32_t editor = Text("ttxt").GetOsType();
    ASSERT_EQ(File("doc")->MAC_SetKind(text), VE_OK);
    ASSERT_EQ(File("doc")->MAC_SetCreator(editor), VE_OK);
    ASSERT_EQ(File("doc")->MAC_GetKind(type), VE_OK);
    ASSERT_EQ(File("doc")->MAC_GetCreator(creator), VE_OK);
    // Both codes share one stored value, so setting either means reading the other half and
    // writing it back. A setter that wrote only its own half would lose what the other one stored.
    EXPECT_EQ(type, text) << "writing the creator kept the type";
    EXPECT_EQ(creator, editor);
    char stored[16];
    // Read past the class to fix the layout: bytes 0 to 3 hold the type and bytes 4 to 7 the
    // creator. The buffer is larger than eight bytes, so a value that is up to eight bytes too
    // long would show in the comparison. A failed read gives an empty string.
    const ssize_t size = ::getxattr(Posix("doc").c_str(), "user.corv.type-creator", stored, sizeof(stored));
    EXPECT_EQ(std::string(stored, size_t(size > 0 ? size : 0)), "TEXTttxt");

    // A damaged value is reported by the reader and replaced by a writer.
    ASSERT_EQ(::setxattr(Posix("doc").c_str(), "user.corv.type-creator", "abc", 3, 0), 0);
    VTask::FlushErrors();
    EXPECT_EQ(File("doc")->MAC_GetKind(type), VE_FILE_CANNOT_GET_ATTRIBUTES);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{MakePosixError(EBADMSG), VE_FILE_CANNOT_GET_ATTRIBUTES}));
    ASSERT_EQ(File("doc")->MAC_SetKind(text), VE_OK);
    ASSERT_EQ(File("doc")->MAC_GetCreator(creator), VE_OK);
    // The writer starts afresh from the damaged value, so the half it was not asked to set becomes
    // zero.
    EXPECT_EQ(creator, 0u);

    VTask::FlushErrors();
    EXPECT_EQ(File("missing")->MAC_SetKind(text), VE_FILE_NOT_FOUND);
    // The two setters differ for a missing file: MAC_SetKind wraps the status in a file error,
    // while MAC_SetCreator answers the Carbon status directly.
    EXPECT_EQ(File("missing")->MAC_SetCreator(editor), Carbon(fnfErr)) << "the platform's status alone";
}

} // namespace
} // namespace corv
