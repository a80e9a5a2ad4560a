// XMacCarbonFile: the platform part of a file object, and the path and reference conversions of the back end.
#include "corvel/files/mac/XMacCarbonFile.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/mac/XMacFileOperation.h"
#include "corvel/files/mac/XMacTypeIdentifiers.h"
#include "corvel/kernel/mac/XBSDSystem.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

/// The number of temporary names tried when an existing file is replaced.
constexpr int kTemporaryNameAttempts = 15;

/// `action` on the POSIX path of the existing file, else fnfErr.
template <class Action> [[nodiscard]] VError OnExistingFile(const XMacCarbonFile& file, Action&& action) {
    // The reference lives until the action returns, so the text handed over stays valid for the
    // whole call. The action must not keep the pointer. A folder at the path counts as no file and
    // gives fnfErr too.
    FSRef ref;
    if (!file._BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    return action(ref.fPath.c_str());
}

// Removes the name itself: when it is a symbolic link, the link goes and its target stays.
[[nodiscard]] VError Unlink(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? VE_OK : XMacFileManager::StatusFromErrno(errno);
}

} // namespace

XMacCarbonFile::XMacCarbonFile(VFile* owner) : fOwner(owner) {}

// The cached text comes from malloc in PosixPathFromHFSPath, so it must go back through free,
// which accepts null when no path was ever made. The owner is not released here.
XMacCarbonFile::~XMacCarbonFile() { std::free(fPosixPath.load()); }

// The text belongs to the cache and lives as long as this object, so callers must not free it. It
// is null when the owner's path cannot be converted, and it does not tell whether a file exists
// there.
const char* XMacCarbonFile::GetPosixPathCString() const {
    return _CachedPosixPath(fPosixPath, fOwner->GetPath().GetPath(), false);
}

// Makes the text once and hands out the same pointer afterwards, without a lock. After the first
// success the colon path given is no longer looked at. A failed conversion stores nothing, so the
// next call tries again.
const char* XMacCarbonFile::_CachedPosixPath(std::atomic<char*>& cache, const VString& hfsPath, bool isFolder) {
    char* path = cache.load();
    if (path != nullptr)
        return path;
    char* made = PosixPathFromHFSPath(hfsPath, isFolder);
    if (made == nullptr)
        return nullptr;
    // Two threads may both find the cache empty and each make a copy. The exchange lets only the
    // first one store its copy; the other gets the stored pointer in `expected`, frees its own
    // copy and returns the shared one.
    char* expected = nullptr;
    if (cache.compare_exchange_strong(expected, made))
        return made;
    std::free(made);
    return expected;
}

// The common test behind nearly all operations here: the path must convert, something must be
// there, and it must not be a folder. On false the reference must not be used.
bool XMacCarbonFile::_BuildFSRefFile(FSRef& outRef) const {
    const char* path = GetPosixPathCString();
    return path != nullptr && XMacFileManager::MakeRef(path, false, outRef) == VE_OK && !outRef.fIsFolder;
}

// Needs only the folder to exist, not the file, which is why the creating methods use it. The name
// comes from the cached path, so it is already in POSIX form.
VError XMacCarbonFile::_BuildParentFSRefFile(FSRef& outParent, std::string& outName) const {
    const char* path = GetPosixPathCString();
    std::string parent;
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parent, outName))
        return XMacFileManager::CarbonStatus(dirNFErr);
    const VError status = XMacFileManager::MakeRef(parent.c_str(), true, outParent);
    // A missing parent, or a parent that is not a folder, is reported as dirNFErr, so a caller can
    // tell it from a missing file. Other failures pass through unchanged.
    if (status == XMacFileManager::CarbonStatus(fnfErr) || (status == VE_OK && !outParent.fIsFolder))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return status;
}

bool XMacCarbonFile::Exists() const {
    FSRef ref;
    return _BuildFSRefFile(ref);
}

// Unlike GetPosixPathCString, this succeeds only for an existing file and otherwise leaves an
// empty text.
VError XMacCarbonFile::GetPosixPath(VString& outPath) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref)) {
        outPath.Clear();
        return XMacFileManager::CarbonStatus(fnfErr);
    }
    outPath.FromBlock(ref.fPath.data(), uint32_t(ref.fPath.size()), VTC_UTF8);
    return VE_OK;
}

VError XMacCarbonFile::GetSize(int64_t* outSize) const {
    *outSize = 0;
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    struct stat info;
    // stat follows links, so a symbolic link reports the size of the file it leads to, and a link
    // that leads nowhere gives an error with the size left at 0.
    if (::stat(ref.fPath.c_str(), &info) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    *outSize = info.st_size;
    return VE_OK;
}

// The size is 0 in every case, in agreement with HasResourceFork; only the status varies, telling
// whether the file exists.
VError XMacCarbonFile::GetResourceForkSize(int64_t* outSize) const {
    *outSize = 0;
    return Exists() ? VE_OK : XMacFileManager::CarbonStatus(fnfErr);
}

bool XMacCarbonFile::HasResourceFork() const { return false; }

// On success the caller owns the descriptor and must close it; on every failure it is -1 and
// nothing stays open.
VError XMacCarbonFile::_Open(const char* posixPath, FileAccess access, int32_t& outDescriptor) {
    outDescriptor = -1;
    int flags = 0;
    switch (access) {
    case FA_READ:
        // Reading never widens to writing.
        flags = O_RDONLY;
        break;
    // These three ask for reading and writing. Only FA_MAX may settle for less, in the second
    // attempt below; the other two fail when writing is refused.
    case FA_READ_WRITE:
    case FA_SHARED:
    case FA_MAX:
        flags = O_RDWR;
        break;
    default:
        return XMacFileManager::CarbonStatus(qErr);
    }
    // O_CLOEXEC keeps the descriptor from leaking into programs the process starts.
    int descriptor = ::open(posixPath, flags | O_CLOEXEC);
    if (descriptor < 0 && access == FA_MAX)
        descriptor = ::open(posixPath, O_RDONLY | O_CLOEXEC);
    // After a second attempt errno is that of the read-only open, so FA_MAX reports why even
    // reading failed.
    if (descriptor < 0)
        return XMacFileManager::StatusFromErrno(errno);
    // Opening a directory for reading succeeds on POSIX systems, so the kind is checked on the
    // open descriptor, which cannot change to another item meanwhile. A directory is reported like
    // a missing file.
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return XMacFileManager::CarbonStatus(fnfErr);
    }
    outDescriptor = descriptor;
    return VE_OK;
}

VError XMacCarbonFile::_CreateFileAt(const std::string& parent, const std::string& name) {
    // O_EXCL makes the test for an existing name and the creation one step: a taken name, even a
    // link that leads nowhere, fails and is never opened or emptied. The mode 0666 is reduced by
    // the process's umask, for example to 0644 with a umask of 022.
    const int descriptor =
        ::open(XMacFileManager::JoinPosix(parent, name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return XMacFileManager::StatusFromErrno(errno);
    ::close(descriptor);
    return VE_OK;
}

VError XMacCarbonFile::Open(FileAccess access, FileOpenOptions options, VFileDesc** outDesc) const {
    *outDesc = nullptr;
    // Resource forks are refused before anything is touched, so this option can neither create nor
    // empty a file.
    if ((options & FO_OpenResourceFork) != 0)
        return MakePosixError(ENOTSUP);
    int32_t descriptor = -1;
    VError status = VE_OK;
    FSRef ref;
    // An existing file is simply opened, even when FO_CreateIfNotFound is set; that option matters
    // only in the last branch.
    if (_BuildFSRefFile(ref)) {
        status = _Open(ref.fPath.c_str(), access, descriptor);
        // Emptying happens through the descriptor after the open has succeeded, so a refused open
        // leaves the content alone. It needs write access: with FA_READ, or with FA_MAX that fell
        // back to reading, the truncation fails and so does the whole call.
        if (status == VE_OK && (options & FO_Overwrite) != 0 && ::ftruncate(descriptor, 0) != 0) {
            // errno is turned into a status before the close, which could overwrite it.
            status = XMacFileManager::StatusFromErrno(errno);
            ::close(descriptor);
            descriptor = -1;
        }
    } else if ((options & FO_CreateIfNotFound) == 0) {
        status = XMacFileManager::CarbonStatus(fnfErr);
    } else {
        // A folder at the path also leads here, since it is not taken for a file; the exclusive
        // creation then fails on the taken name.
        FSRef parent;
        std::string name;
        // Any trouble with the parent becomes fnfErr here, whereas Create hands on the finer
        // status, such as dirNFErr.
        if (_BuildParentFSRefFile(parent, name) != VE_OK)
            return XMacFileManager::CarbonStatus(fnfErr);
        // The creation closes its own write-only descriptor, so the new file is opened again with
        // the access that was asked.
        status = _CreateFileAt(parent.fPath, name);
        if (status == VE_OK)
            status = _Open(GetPosixPathCString(), access, descriptor);
    }
    if (status != VE_OK)
        return status;
    // The descriptor object is created only once everything has succeeded, and it passes to the
    // caller. On every earlier return the output is null.
    VFileDesc* desc = new VFileDesc(fOwner, descriptor, access);
    desc->SetNoCache((options & FO_NoCache) != 0);
    *outDesc = desc;
    return VE_OK;
}

// Without FCR_Overwrite an existing file makes the call fail, through the exclusive creation at
// the end. With it, an exchange is tried first, and deleting followed by creating is the second
// choice.
VError XMacCarbonFile::Create(FileCreateOptions options) const {
    FSRef existing;
    if ((options & FCR_Overwrite) != 0 && _BuildFSRefFile(existing)) {
        FSRef parent;
        std::string name;
        const VError parentStatus = _BuildParentFSRefFile(parent, name);
        if (parentStatus != VE_OK)
            return parentStatus;
        // An empty file of a new name takes the place of the existing one in one exchange, so the path never
        // stops naming a file; the old content then leaves with the temporary name.
        std::string temporary;
        bool created = false;
        // Only a name that is already taken is worth another try. Any other error, such as a
        // folder that cannot be written, would come back for each name, so the loop ends and the
        // plain replacement below gives the final status.
        for (int attempt = 0; attempt < kTemporaryNameAttempts && !created; ++attempt) {
            const std::string temporaryName = XMacFileManager::MakeTemporaryName();
            temporary = XMacFileManager::JoinPosix(parent.fPath, temporaryName);
            const VError status = _CreateFileAt(parent.fPath, temporaryName);
            created = status == VE_OK;
            if (status != VE_OK && status != XMacFileManager::CarbonStatus(dupFNErr))
                break;
        }
        if (created) {
            // The new file takes over the permissions of the old one, which the umask would
            // otherwise decide. The mask 07777 drops the file type bits: a st_mode of 0100640
            // gives 0640. A failure here does not stop the replacement.
            struct stat info;
            if (::stat(existing.fPath.c_str(), &info) == 0)
                ::chmod(temporary.c_str(), info.st_mode & 07777);
            // Both names must exist for an exchange, which is why the temporary file is created
            // first. It sits in the same folder because a rename cannot cross file systems.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, existing.fPath.c_str(), RENAME_EXCHANGE) == 0) {
                if (Unlink(temporary) == VE_OK)
                    return VE_OK;
            } else {
                // The exchange failed: the temporary copy is removed on the best effort, and the plain replacement
                // follows.
                (void)Unlink(temporary);
            }
        }
        // Reached when no temporary file could be made or the exchange was not completed. The old
        // file must go first, because the creation below refuses a taken name.
        const VError deleted = Unlink(existing.fPath);
        if (deleted != VE_OK)
            return deleted;
    }
    FSRef parent;
    std::string name;
    const VError parentStatus = _BuildParentFSRefFile(parent, name);
    if (parentStatus != VE_OK)
        return parentStatus;
    return _CreateFileAt(parent.fPath, name);
}

// Both files must exist. The two names trade their items in one step, so each object keeps its
// path but afterwards finds the other's content there. Files on different file systems cannot be
// exchanged and give an error.
VError XMacCarbonFile::Exchange(const VFile& other) const {
    FSRef mine;
    FSRef theirs;
    if (!_BuildFSRefFile(mine) || !other.GetImpl()._BuildFSRefFile(theirs))
        return XMacFileManager::CarbonStatus(fnfErr);
    if (::renameat2(AT_FDCWD, mine.fPath.c_str(), AT_FDCWD, theirs.fPath.c_str(), RENAME_EXCHANGE) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

// Changes the name within the same folder. The owner's path and the cached text are not updated,
// so this object still names the old place afterwards.
VError XMacCarbonFile::Rename(const VString& newName) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    std::string name;
    const VError nameStatus = XMacFileManager::PosixNameFromHFSName(newName, name);
    if (nameStatus != VE_OK)
        return nameStatus;
    std::string parent;
    std::string oldName;
    if (!XMacFileManager::SplitPosixPath(ref.fPath, parent, oldName))
        return XMacFileManager::CarbonStatus(fnfErr);
    const std::string target = XMacFileManager::JoinPosix(parent, name);
    // RENAME_NOREPLACE makes a taken name an error instead of silently replacing the file that has
    // it.
    if (::renameat2(AT_FDCWD, ref.fPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFile::Delete() const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    return Unlink(ref.fPath);
}

// ---- Copy, move, trash

VError XMacCarbonFile::_Transfer(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                                 FileCopyOptions options, bool move) const {
    // Cleared before the first test that can fail, so the caller finds null after any error.
    if (outFile != nullptr)
        *outFile = nullptr;
    FSRef source;
    if (!_BuildFSRefFile(source))
        return XMacFileManager::CarbonStatus(fnfErr);
    // A destination that is a file path supplies the new name; otherwise the item keeps its
    // present name. For example, a destination ending in "b.txt" stores "a.txt" as "b.txt".
    VString targetName;
    if (destination.IsFile())
        destination.GetFileName(targetName, true);
    else
        fOwner->GetPath().GetFileName(targetName, true);
    VFilePath folder;
    destination.GetFolder(folder);
    // The destination folder must already exist; it is not created here. HFSPathToFSRef reports
    // paramErr when it cannot be found.
    FSRef folderRef;
    VError status = HFSPathToFSRef(folder.GetPath(), folderRef);
    std::string name;
    if (status == VE_OK)
        status = XMacFileManager::PosixNameFromHFSName(targetName, name);
    if (status != VE_OK)
        return status;
    const bool replace = (options & FCP_Overwrite) != 0;
    status = move ? XMacFileOperation::MoveItem(source.fPath, folderRef.fPath, name, replace)
                  : XMacFileOperation::CopyItem(source.fPath, folderRef.fPath, name, replace);
    // The result is built from the colon path of the folder and the colon name, not from the POSIX
    // name used on disk. The new object passes to the caller.
    if (status == VE_OK && outFile != nullptr) {
        VFilePath target(folder);
        target.ToSubFile(targetName);
        *outFile = new VFile(target, fileSystem);
    }
    return status;
}

VError XMacCarbonFile::Copy(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                            FileCopyOptions options) const {
    return _Transfer(destination, fileSystem, outFile, options, false);
}

VError XMacCarbonFile::Move(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                            FileCopyOptions options) const {
    return _Transfer(destination, fileSystem, outFile, options, true);
}

VError XMacCarbonFile::MoveToTrash() const {
    return OnExistingFile(*this, [&](const char* path) { return XMacFileOperation::MoveToTrash(path); });
}

// ---- Attributes, permissions, volume space

VError XMacCarbonFile::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const {
    return OnExistingFile(*this, [&](const char* path) {
        return XMacFileMetadata::GetTimes(path, false, outModification, outCreation, outAccess);
    });
}

VError XMacCarbonFile::SetTimeAttributes(const VTime* modification, const VTime* creation, const VTime* access) const {
    return OnExistingFile(*this, [&](const char* path) {
        return XMacFileMetadata::SetTimes(path, false, modification, creation, access);
    });
}

VError XMacCarbonFile::GetFileAttributes(FileAttributes& ioAttributes) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    return GetFSRefAttributes(ref, ioAttributes);
}

VError XMacCarbonFile::SetFileAttributes(FileAttributes attributes) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    return SetFSRefAttributes(ref, attributes);
}

// Works from a reference already at hand, so the path is neither converted nor looked up again.
// The same holds for SetFSRefAttributes.
VError XMacCarbonFile::GetFSRefAttributes(const FSRef& ref, FileAttributes& ioAttributes) {
    return XMacFileMetadata::GetAttributes(ref.fPath.c_str(), false, ioAttributes);
}

VError XMacCarbonFile::SetFSRefAttributes(const FSRef& ref, FileAttributes attributes) {
    return XMacFileMetadata::SetAttributes(ref.fPath.c_str(), false, attributes);
}

VError XMacCarbonFile::GetVolumeSpace(uint64_t* outFree, uint64_t* outTotal) const {
    return OnExistingFile(*this,
                          [&](const char* path) { return XMacFileMetadata::GetVolumeSpace(path, outFree, outTotal); });
}

VError XMacCarbonFile::GetFSVolumeRefNum(uint64_t& outVolume) const {
    outVolume = 0;
    return OnExistingFile(*this, [&](const char* path) { return XMacFileMetadata::GetVolume(path, outVolume); });
}

VError XMacCarbonFile::MakeWritableByAll() const {
    // The bits are added to the present mode, so nothing is taken away, and reading is granted to
    // all along with writing: 0644 becomes 0666 and 0755 becomes 0777.
    uint16_t mode = 0;
    const VError status = GetPermissions(mode);
    return status != VE_OK ? status : SetPermissions(mode | 0666);
}

bool XMacCarbonFile::IsWritableByAll() const {
    uint16_t mode = 0;
    return GetPermissions(mode) == VE_OK && (mode & 0222) != 0;
}

VError XMacCarbonFile::SetPermissions(uint32_t mode) const {
    return OnExistingFile(*this, [&](const char* path) { return XMacFileMetadata::SetMode(path, false, mode); });
}

VError XMacCarbonFile::GetPermissions(uint16_t& outMode) const {
    outMode = 0;
    return OnExistingFile(*this, [&](const char* path) { return XMacFileMetadata::GetMode(path, false, outMode); });
}

namespace {

/// Whether the group is the process's effective group or one of its supplementary groups.
bool IsGroupOfProcess(gid_t group) {
    // Tested apart because POSIX leaves open whether getgroups includes the effective group.
    if (group == ::getegid())
        return true;
    for (;;) {
        // A size of 0 asks only for the number of groups. With none, or on an error, the answer is
        // no.
        const int count = ::getgroups(0, nullptr);
        if (count <= 0)
            return false;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        // The list grew meanwhile: read it again.
        if (got < 0 && errno == EINVAL)
            continue;
        // Runs to the number really delivered, which may be smaller than the count asked for.
        // After an error it is negative, so the loop does nothing and the answer is no.
        for (int i = 0; i < got; ++i) {
            if (groups[size_t(i)] == group)
                return true;
        }
        return false;
    }
}

/// The status of the item at the path, a final link not followed: fnfErr when missing, else the errno in a
/// 'POSX' code.
[[nodiscard]] VError StatNoFollow(const char* posixPath, struct stat& outInfo) {
    if (posixPath == nullptr || ::lstat(posixPath, &outInfo) != 0) {
        // errno has a meaning only when lstat was called, so a null path is given ENOENT by hand.
        // ENOTDIR, where a component before the last is not a folder, also counts as missing.
        const int err = posixPath == nullptr ? ENOENT : errno;
        return (err == ENOENT || err == ENOTDIR) ? XMacFileManager::CarbonStatus(fnfErr) : MakePosixError(err);
    }
    return VE_OK;
}

} // namespace

// Works out the rights of the effective user from the mode bits, as the sum of read, write and
// execute, without trying an access. The order of the tests matters: root first, then the lock,
// then the class of the user.
VError XMacCarbonFile::GetEffectivePermission(const char* posixPath, uint8_t& outPermission) {
    outPermission = 0;
    struct stat info;
    const VError status = StatNoFollow(posixPath, info);
    if (status != VE_OK)
        return status;
    const uid_t user = ::geteuid();
    if (user == 0) {
        outPermission = kPermissionRead | kPermissionWrite | kPermissionExecute;
        return VE_OK;
    }
    // A locked item succeeds with no right at all, since the output is still 0. Root has already
    // returned above, so the lock does not count for it.
    if (XMacFileMetadata::IsLockedAt(AT_FDCWD, posixPath))
        return VE_OK;
    // Just one class applies, as in POSIX: owner, else group, else others, and the rights of the
    // classes are not combined. With mode 0640 the owner gets 6, a group member (0640 >> 3) & 07 =
    // 4, and others 0.
    int shift = 0;
    if (info.st_uid == user)
        shift = 6;
    else if (IsGroupOfProcess(info.st_gid))
        shift = 3;
    outPermission = uint8_t((info.st_mode >> shift) & 07);
    return VE_OK;
}

// Takes the lock off first, then gives the owner full rights where the process may do so. A
// failure to unlock ends the call before the mode is touched.
VError XMacCarbonFile::UnlockPath(const char* posixPath) {
    struct stat info;
    const VError status = StatNoFollow(posixPath, info);
    if (status != VE_OK)
        return status;
    const int err = XMacFileMetadata::SetLockedAt(AT_FDCWD, posixPath, false);
    if (err != 0)
        return MakePosixError(err);
    const uid_t user = ::geteuid();
    // chmod follows links, so a link is left out to spare its target. Only root or the owner may
    // change a mode; for others the call still succeeds with the lock removed. The remaining bits
    // are kept: 0444 becomes 0744.
    if (!S_ISLNK(info.st_mode) && (user == 0 || user == info.st_uid) && (info.st_mode & 0700) != 0700 &&
        ::chmod(posixPath, (info.st_mode & 07777) | 0700) != 0)
        return MakePosixError(errno);
    return VE_OK;
}

// ---- Finder operations

VError XMacCarbonFile::RevealInFinder() const {
    // Showing a file is not supported here, so an existing one gives ENOTSUP; a missing one is
    // still told apart by fnfErr.
    return Exists() ? MakePosixError(ENOTSUP) : XMacFileManager::CarbonStatus(fnfErr);
}

// Symbolic links are the only kind of alias known here, so ResolveAlias refuses all other files.
bool XMacCarbonFile::IsAliasFile() const { return IsSymbolicLink(); }

bool XMacCarbonFile::IsSymbolicLink() const {
    FSRef ref;
    struct stat info;
    // lstat looks at the link itself; stat would describe its target and never report a link.
    return _BuildFSRefFile(ref) && ::lstat(ref.fPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Follows one link by its text, so the result may itself be a link, or name something that does
// not exist. The output stays empty on every failure.
VError XMacCarbonFile::ResolveAlias(VFilePath& outTarget) const {
    outTarget.Clear();
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    if (!IsSymbolicLink())
        return MakePosixError(ENOTSUP);
    VString content;
    const VError status = ReadSymbolicLink(content);
    if (status != VE_OK)
        return status;
    VFilePath target;
    // Positions count from 1, so this is the first unit. A text beginning with "/" is a full path;
    // any other is read from the folder that holds the link, not from the process's working
    // directory.
    if (content.GetUniChar(1) == u'/') {
        target.FromFullPath(content, FPS_POSIX);
    } else {
        VFilePath folder;
        fOwner->GetPath().GetFolder(folder);
        target.FromRelativePath(folder, content, FPS_POSIX);
    }
    if (!target.IsValid())
        return XMacFileManager::CarbonStatus(paramErr);
    // A link that leads to a folder names a folder.
    struct stat info;
    // The link text does not show whether it names a folder, so stat follows the link to find out.
    // In colon syntax a final ":" marks a folder: "Disk:Docs" becomes "Disk:Docs:". When the
    // target is missing, the file path is kept.
    if (target.IsFile() && ::stat(ref.fPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        VString folderPath(target.GetPath());
        folderPath.AppendUniChar(u':');
        target.FromFullPath(folderPath, FPS_SYSTEM);
    }
    outTarget.FromFilePath(target);
    return VE_OK;
}

VError XMacCarbonFile::CreateAlias(const VFilePath&) const { return MakePosixError(ENOTSUP); }

// Gives the text stored in the link, which may be relative, without resolving it. A missing file
// is reported as VE_FILE_NOT_FOUND here, not as fnfErr.
VError XMacCarbonFile::ReadSymbolicLink(VString& outContent) const {
    outContent.Clear();
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return VE_FILE_NOT_FOUND;
    std::string content;
    const int err = XMacFileManager::ReadLinkAt(AT_FDCWD, ref.fPath.c_str(), content);
    if (err != 0)
        return MakePosixError(err);
    outContent.FromBlock(content.data(), uint32_t(content.size()), VTC_UTF8);
    return VE_OK;
}

VError XMacCarbonFile::CreateSymbolicLink(const VFilePath& target, bool absolute) const {
    VString text;
    VFilePath folder;
    fOwner->GetPath().GetFolder(folder);
    // A relative text is preferred unless a full one is asked for. When no relative path can be
    // formed, the full path is used even though `absolute` is false.
    if (absolute || !target.GetRelativePosixPath(folder, text))
        target.GetPosixPath(text);
    // The cached path is used because the link need not exist yet.
    const char* path = GetPosixPathCString();
    std::string parent;
    std::string name;
    if (text.IsEmpty() || path == nullptr || !XMacFileManager::SplitPosixPath(path, parent, name))
        return _ThrowError(XMacFileManager::CarbonStatus(paramErr));
    StStringConverter<char> content(text, VTC_UTF8);
    if (!content.IsOK())
        return _ThrowError(XMacFileManager::CarbonStatus(paramErr));
    // Made in the folder of the final path, so that the rename stays within one file system and
    // replaces the old item in one step.
    const std::string temporary = XMacFileManager::JoinPosix(parent, "." + XMacFileManager::MakeTemporaryName());
    VError status = XBSDSystem::CreateSymbolicLink(content.GetCPointer(), temporary.c_str());
    if (status != VE_OK)
        return status;
    // The finished link takes the place of what was there; a folder there stays and fails the rename.
    if (::rename(temporary.c_str(), path) != 0) {
        // The error is taken before the temporary link is removed, since unlink could change
        // errno.
        status = ThrowLastPosixError();
        ::unlink(temporary.c_str());
    }
    return status;
}

VError XMacCarbonFile::_GetCodes(uint32_t& outType, uint32_t& outCreator) const {
    outType = 0;
    outCreator = 0;
    return OnExistingFile(
        *this, [&](const char* path) { return XMacFileMetadata::GetTypeAndCreator(path, outType, outCreator); });
}

VError XMacCarbonFile::_SetCode(bool isType, uint32_t code) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    // Type and creator are written together, so the one that is not being changed is read first
    // and written back. When they cannot be read, both start at 0 and the other code is stored as
    // 0.
    uint32_t type = 0;
    uint32_t creator = 0;
    if (XMacFileMetadata::GetTypeAndCreator(ref.fPath.c_str(), type, creator) != VE_OK)
        type = creator = 0;
    (isType ? type : creator) = code;
    return XMacFileMetadata::SetTypeAndCreator(ref.fPath.c_str(), type, creator);
}

VError XMacCarbonFile::GetKind(uint32_t& outType) const {
    uint32_t creator = 0;
    return _GetCodes(outType, creator);
}

VError XMacCarbonFile::GetCreator(uint32_t& outCreator) const {
    uint32_t type = 0;
    return _GetCodes(type, outCreator);
}

VError XMacCarbonFile::SetKind(uint32_t type) const { return _SetCode(true, type); }

VError XMacCarbonFile::SetCreator(uint32_t creator) const { return _SetCode(false, creator); }

// No icon is delivered: an existing file raises an error that carries its path, a missing one
// gives false without an error.
bool XMacCarbonFile::GetIconFile(IconRef& outIcon) const {
    outIcon = nullptr;
    if (Exists())
        VFileError::ThrowNative(MakePosixError(ENOTSUP), VE_FILE_CANNOT_GET_ATTRIBUTES, fOwner->GetPath());
    return false;
}

// The type follows from the extension alone; the content is not read, although the file must
// exist.
VError XMacCarbonFile::GetUTIString(VString& outIdentifier) const {
    outIdentifier.Clear();
    if (!Exists())
        return XMacFileManager::CarbonStatus(fnfErr);
    VString extension;
    fOwner->GetPath().GetExtension(extension);
    XMacTypeIdentifiers::GetContentTypeOfFile(extension, outIdentifier);
    return VE_OK;
}

void XMacCarbonFile::SetFinderComment(const VString&) const {}

void XMacCarbonFile::GetFinderComment(VString&) const {}

VError XMacCarbonFile::ConformsTo(const VFileKind& kind, bool* outResult) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    VString extension;
    fOwner->GetPath().GetExtension(extension);
    // A public kind matches through the content type of the extension or, failing that, through
    // its own list of extensions; a file without an extension skips that second test. Other kinds
    // are matched by extension only. The result is written only when the file exists.
    if (kind.IsPublic()) {
        VString contentType;
        XMacTypeIdentifiers::GetContentTypeOfFile(extension, contentType);
        *outResult = XMacTypeIdentifiers::ConformsTo(contentType, kind.GetIdentifier()) ||
                     (!extension.IsEmpty() && kind.MatchExtension(extension));
    } else {
        *outResult = kind.MatchExtension(extension);
    }
    return VE_OK;
}

// ---- Conversions

bool XMacCarbonFile::PosixPathFromHFSPath(const VString& hfsPath, VString& outPosixPath, bool isFolder) {
    // Every outcome other than a finished conversion counts as failure and clears the output, so
    // no partial path is left behind.
    if (XMacFileManager::HFSToPosix(hfsPath, isFolder, outPosixPath) == XMacFileManager::EConversion::kDone)
        return true;
    outPosixPath.Clear();
    return false;
}

// The caller owns the returned text and must release it with free, not delete. It is null when the
// path cannot be converted or memory runs out.
char* XMacCarbonFile::PosixPathFromHFSPath(const VString& hfsPath, bool isFolder) {
    VString posix;
    if (!PosixPathFromHFSPath(hfsPath, posix, isFolder))
        return nullptr;
    StStringConverter<char> utf8(posix, VTC_UTF8);
    if (!utf8.IsOK())
        return nullptr;
    // One byte more than the size holds the final zero, which the copy takes along: "/ab" has 3
    // bytes and needs 4.
    char* copy = static_cast<char*>(std::malloc(utf8.GetSize() + 1));
    if (copy != nullptr)
        std::memcpy(copy, utf8.GetCPointer(), utf8.GetSize() + 1);
    return copy;
}

// The item must exist. A path that does not convert and an item that is not found both give
// paramErr, so callers cannot tell them apart.
VError XMacCarbonFile::HFSPathToFSRef(const VString& hfsPath, FSRef& outRef) {
    VString posix;
    if (!PosixPathFromHFSPath(hfsPath, posix, false))
        return XMacFileManager::CarbonStatus(paramErr);
    StStringConverter<char> utf8(posix, VTC_UTF8);
    if (XMacFileManager::MakeRef(utf8.GetCPointer(), true, outRef) != VE_OK)
        return XMacFileManager::CarbonStatus(paramErr);
    return VE_OK;
}

VError XMacCarbonFile::FSRefToHFSPath(const FSRef& ref, VString& outPath) {
    VString posix;
    posix.FromBlock(ref.fPath.data(), uint32_t(ref.fPath.size()), VTC_UTF8);
    if (XMacFileManager::PosixToHFS(posix, false, outPath) != XMacFileManager::EConversion::kDone) {
        outPath.Clear();
        return XMacFileManager::CarbonStatus(paramErr);
    }
    // The final ":" of a folder is dropped, so the result has the same form for files and folders:
    // "Disk:Docs:" becomes "Disk:Docs". Positions count from 1, so the length is the place of the
    // last unit.
    if (outPath.GetUniChar(outPath.GetLength()) == u':')
        outPath.Truncate(outPath.GetLength() - 1);
    return VE_OK;
}

// ---- File kinds

VFileKind* XMacCarbonFile::CreatePublicFileKind(const VString& identifier) {
    return XMacTypeIdentifiers::CreateFileKind(identifier);
}

VFileKind* XMacCarbonFile::CreatePublicFileKindFromExtension(const VString& extension) {
    VString identifier;
    // Null when the extension has no known identifier; otherwise the kind is made from that
    // identifier.
    if (!XMacTypeIdentifiers::GetPreferredIdentifierForExtension(extension, identifier))
        return nullptr;
    return CreatePublicFileKind(identifier);
}

VFileKind* XMacCarbonFile::CreatePublicFileKindFromOsKind(const VString& osKind) {
    VString identifier;
    // The text is first turned into a type code, then the code into an identifier; null when no
    // identifier is known for it.
    if (!XMacTypeIdentifiers::GetPreferredIdentifierForOsType(XMacTypeIdentifiers::OsTypeFromText(osKind), identifier))
        return nullptr;
    return CreatePublicFileKind(identifier);
}

bool XMacCarbonFile::IsFileKindConformsTo(const VFileKind& kind, const VFileKind& otherKind) {
    // The kind's own parents first, so that a private kind conforms to the public types it names.
    if (XMacTypeIdentifiers::ConformsTo(kind.GetIdentifier(), otherKind.GetIdentifier()))
        return true;
    // The parents are asked only when the kind's own identifier does not conform. The first parent
    // that conforms settles it, and a kind without parents gives false.
    std::vector<VString> parents;
    kind.GetParentIDs(parents);
    for (const VString& parent : parents) {
        if (XMacTypeIdentifiers::ConformsTo(parent, otherKind.GetIdentifier()))
            return true;
    }
    return false;
}

} // namespace corv
