// XMacFileOperation: the file operations of this platform: copying, moving, trashing and removing items and trees.
#include "corvel/files/mac/XMacFileOperation.h"

#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

/// Temporary names tried before a copy gives up.
constexpr int kTemporaryNameAttempts = 15;
/// Names tried in the trash before trashing gives up.
constexpr int kTrashNameAttempts = 1000;
/// The bytes of a name kept in the trash; the rest is cut (on a character boundary) so that the suffixes fit.
constexpr size_t kTrashNameBytes = 200;
/// The bytes moved at a time by a copy.
constexpr size_t kCopyChunk = size_t(1) << 30;

[[nodiscard]] VError StatusOf(int err) { return XMacFileManager::StatusFromErrno(err); }

/// Closes a descriptor at the end of the scope.
class StDescriptor {
public:
    explicit StDescriptor(int descriptor) : fDescriptor(descriptor) {}
    ~StDescriptor() {
        if (fDescriptor >= 0)
            ::close(fDescriptor);
    }
    StDescriptor(const StDescriptor&) = delete;
    StDescriptor& operator=(const StDescriptor&) = delete;
    int Get() const { return fDescriptor; }

private:
    int fDescriptor;
};

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

/// Copies the bytes of `in` to `out` from their current positions to the end of `in`.
int CopyBytes(int in, int out) {
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                return 0;
            if (errno == EINTR)
                continue;
            // File systems and kernels that cannot copy between these two: the bytes pass through memory.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                return errno;
            kernelCopy = false;
        }
        char buffer[65536];
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        const int err = XMacFileManager::WriteAll(out, buffer, size_t(got));
        if (err != 0)
            return err;
    }
}

/// The modification and access dates of `info` in the order the time calls take them.
void StampsOf(const struct stat& info, struct timespec outStamps[2]) {
    outStamps[0] = info.st_atim;
    outStamps[1] = info.st_mtim;
}

int CopyEntryAt(int sourceFolder, const char* sourceName, int targetFolder, const char* targetName,
                const struct stat& info);

/// Copies the regular file `sourceName` to the new file `targetName`; the new file is removed on failure.
int CopyFileAt(int sourceFolder, const char* sourceName, int targetFolder, const char* targetName,
               const struct stat& info) {
    // Not blocking, so that a pipe swapped in is found out by its status instead of waited on.
    StDescriptor in(::openat(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.Get() < 0)
        return errno;
    struct stat opened;
    if (::fstat(in.Get(), &opened) != 0)
        return errno;
    if (!S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev)
        return ENOTSUP;
    const int flags = ::fcntl(in.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK);
    // Readable by the owner alone until it is complete.
    StDescriptor out(::openat(targetFolder, targetName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0)
        return errno;
    int err = CopyBytes(in.Get(), out.Get());
    struct timespec stamps[2];
    StampsOf(opened, stamps);
    if (err == 0 && ::fchmod(out.Get(), opened.st_mode & 07777) != 0)
        err = errno;
    if (err == 0 && ::futimens(out.Get(), stamps) != 0)
        err = errno;
    if (err != 0)
        ::unlinkat(targetFolder, targetName, 0);
    return err;
}

/// Copies the folder `sourceName` with its contents to the new folder `targetName`. On failure what was made
/// stays for the caller to remove.
int CopyFolderAt(int sourceFolder, const char* sourceName, int targetFolder, const char* targetName,
                 const struct stat& info) {
    StDescriptor source(::openat(sourceFolder, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (source.Get() < 0)
        return errno;
    if (::mkdirat(targetFolder, targetName, 0700) != 0)
        return errno;
    StDescriptor target(::openat(targetFolder, targetName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.Get() < 0)
        return errno;
    const int listed = ::dup(source.Get());
    DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (stream == nullptr) {
        const int err = errno;
        if (listed >= 0)
            ::close(listed);
        return err;
    }
    int err = 0;
    while (err == 0) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            err = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat entryInfo;
        if (::fstatat(source.Get(), entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                err = errno;
            continue;
        }
        err = CopyEntryAt(source.Get(), entry->d_name, target.Get(), entry->d_name, entryInfo);
    }
    ::closedir(stream);
    struct timespec stamps[2];
    StampsOf(info, stamps);
    if (err == 0 && ::fchmod(target.Get(), info.st_mode & 07777) != 0)
        err = errno;
    if (err == 0 && ::futimens(target.Get(), stamps) != 0)
        err = errno;
    return err;
}

/// Copies one item of any kind this platform copies: a file, a link (as a link) or a folder (with its tree).
int CopyEntryAt(int sourceFolder, const char* sourceName, int targetFolder, const char* targetName,
                const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return CopyFileAt(sourceFolder, sourceName, targetFolder, targetName, info);
    if (S_ISDIR(info.st_mode))
        return CopyFolderAt(sourceFolder, sourceName, targetFolder, targetName, info);
    if (!S_ISLNK(info.st_mode))
        return ENOTSUP;
    std::string content;
    int err = XMacFileManager::ReadLinkAt(sourceFolder, sourceName, content);
    if (err == 0 && ::symlinkat(content.c_str(), targetFolder, targetName) != 0)
        err = errno;
    if (err == 0) {
        struct timespec stamps[2];
        StampsOf(info, stamps);
        ::utimensat(targetFolder, targetName, stamps, AT_SYMLINK_NOFOLLOW);
    }
    return err;
}

/// Renames without replacing an existing item. File systems without the atomic form get a hard link for items
/// that are not folders, and a look before the rename for folders.
int RenameNoReplace(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat info;
    if (::fstatat(fromFolder, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(fromFolder, fromName, toFolder, toName, 0) != 0)
            return errno;
        return ::unlinkat(fromFolder, fromName, 0) == 0 ? 0 : errno;
    }
    if (::fstatat(toFolder, toName, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, fromName, toFolder, toName) == 0 ? 0 : errno;
}

int Rename(int fromFolder, const char* fromName, int toFolder, const char* toName, bool replace) {
    if (!replace)
        return RenameNoReplace(fromFolder, fromName, toFolder, toName);
    return ::renameat(fromFolder, fromName, toFolder, toName) == 0 ? 0 : errno;
}

/// Copies `source` (described by `info`) under a temporary name of `target`, then renames the copy to `name`.
int CopyIntoPlace(const std::string& source, const struct stat& info, int target, const std::string& name,
                  bool replace) {
    int err = EEXIST;
    std::string temporary;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && err == EEXIST; ++attempt) {
        temporary = "." + XMacFileManager::MakeTemporaryName();
        err = CopyEntryAt(AT_FDCWD, source.c_str(), target, temporary.c_str(), info);
        if (err != 0 && err != EEXIST)
            XMacFileOperation::RemoveTree(target, temporary, true);
    }
    if (err == 0) {
        err = Rename(target, temporary.c_str(), target, name.c_str(), replace);
        if (err != 0)
            XMacFileOperation::RemoveTree(target, temporary, true);
    }
    return err;
}

/// Checks the copy's source and opens its destination folder.
int PrepareCopy(const std::string& source, const std::string& folder, struct stat& outInfo, int& outFolder) {
    outFolder = -1;
    if (::lstat(source.c_str(), &outInfo) != 0)
        return errno;
    outFolder = OpenFolder(folder);
    return outFolder < 0 ? errno : 0;
}

/// Removes the item at a path and what it holds, as far as the user may: nothing is unlocked or opened up.
int RemovePath(const std::string& path) {
    std::string parent;
    std::string name;
    if (!XMacFileManager::SplitPosixPath(path, parent, name))
        return EINVAL;
    StDescriptor folder(OpenFolder(parent));
    if (folder.Get() < 0)
        return errno;
    return XMacFileOperation::RemoveTree(folder.Get(), name, false);
}

// ---- Trash

/// Makes the folder and its missing parents, each new level with mode 0700.
int MakeFolders(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    std::string parent;
    std::string name;
    if (XMacFileManager::SplitPosixPath(path, parent, name)) {
        const int err = MakeFolders(parent);
        if (err != 0)
            return err;
    }
    return (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) ? 0 : errno;
}

/// The first `limit` bytes of a UTF-8 name at most, cut before a continuation byte.
std::string CutName(const std::string& name, size_t limit) {
    if (name.size() <= limit)
        return name;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

/// The text of a ".trashinfo" file: the path, escaped as in URLs (so that no byte of it can end its line),
/// and the local date and time of now.
std::string TrashInfo(const std::string& path) {
    VString escaped;
    escaped.FromBlock(path.data(), uint32_t(path.size()), VTC_UTF8);
    VURL::Encode(escaped, true, false, true);
    StStringConverter<char> utf8(escaped, VTC_UTF8);
    const time_t now = ::time(nullptr);
    struct tm fields;
    char date[32] = "";
    if (::localtime_r(&now, &fields) != nullptr)
        std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &fields);
    return std::string("[Trash Info]\nPath=") + std::string(utf8.GetCPointer(), utf8.GetSize()) +
           "\nDeletionDate=" + date + "\n";
}

// ---- Removing trees

/// One directory of the walk: its stream, and its name in the directory above.
struct WalkLevel {
    DIR* fStream;
    std::string fName;
};

/// Opens the directory `name` of `parent` without following a link; with `force` it is unlocked and its owner
/// given search, read and write permission when it lacks them. The directory is never reached through a symbolic
/// link: a link swapped in fails the open.
int OpenDirectory(int parent, const char* name, const struct stat& info, bool force) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const uid_t user = ::geteuid();
    if (!force)
        return ::openat(parent, name, flags);
    XMacFileMetadata::SetLockedAt(parent, name, false);
    int descriptor = ::openat(parent, name, flags);
    if (descriptor < 0 && errno == EACCES && info.st_uid == user) {
        if (::fchmodat(parent, name, (info.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        descriptor = ::openat(parent, name, flags);
    }
    if (descriptor < 0)
        return -1;
    struct stat opened;
    if (::fstat(descriptor, &opened) == 0 && opened.st_uid == user && (opened.st_mode & 0700) != 0700)
        ::fchmod(descriptor, (opened.st_mode & 07777) | 0700);
    return descriptor;
}

/// Removes a file or a link of `parent`; when that fails and `force` is given, unlocks it, gives a file's owner
/// full permission on it and tries once more.
int RemoveEntry(int parent, const char* name, const struct stat& info, bool force) {
    if (::unlinkat(parent, name, 0) == 0)
        return 0;
    const int err = errno;
    if (!force)
        return err;
    XMacFileMetadata::SetLockedAt(parent, name, false);
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        ::fchmodat(parent, name, (info.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW);
    return ::unlinkat(parent, name, 0) == 0 ? 0 : (errno != 0 ? errno : err);
}

} // namespace

VError XMacFileOperation::CopyItem(const std::string& source, const std::string& folder, const std::string& name,
                                   bool replace) {
    struct stat info;
    int descriptor = -1;
    int err = PrepareCopy(source, folder, info, descriptor);
    StDescriptor target(descriptor);
    if (err == 0 && S_ISDIR(info.st_mode))
        err = EISDIR;
    struct stat existing;
    if (err == 0 && !replace && ::fstatat(target.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        err = EEXIST;
    if (err == 0)
        err = CopyIntoPlace(source, info, target.Get(), name, replace);
    return StatusOf(err);
}

VError XMacFileOperation::CopyTree(const std::string& source, const std::string& folder, const std::string& name) {
    struct stat info;
    int descriptor = -1;
    int err = PrepareCopy(source, folder, info, descriptor);
    StDescriptor target(descriptor);
    if (err == 0 && !S_ISDIR(info.st_mode))
        err = ENOTDIR;
    struct stat existing;
    if (err == 0 && ::fstatat(target.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        err = EEXIST;
    if (err == 0)
        err = CopyIntoPlace(source, info, target.Get(), name, false);
    return StatusOf(err);
}

VError XMacFileOperation::MoveItem(const std::string& source, const std::string& folder, const std::string& name,
                                   bool replace) {
    struct stat info;
    int descriptor = -1;
    int err = PrepareCopy(source, folder, info, descriptor);
    StDescriptor target(descriptor);
    if (err == 0)
        err = Rename(AT_FDCWD, source.c_str(), target.Get(), name.c_str(), replace);
    if (err == EXDEV) {
        // Another file system: a copy in place first, then the original goes.
        err = CopyIntoPlace(source, info, target.Get(), name, replace && !S_ISDIR(info.st_mode));
        if (err == 0)
            err = RemovePath(source);
    }
    return StatusOf(err);
}

VError XMacFileOperation::MoveToTrash(const std::string& item) {
    const std::string home = XMacFileManager::UserFolder("XDG_DATA_HOME", "/.local/share");
    if (home.empty())
        return XMacFileManager::CarbonStatus(dirNFErr);
    const std::string trash = home + "/Trash";
    const std::string filesPath = trash + "/files";
    int err = MakeFolders(filesPath);
    if (err == 0)
        err = MakeFolders(trash + "/info");
    if (err != 0)
        return StatusOf(err);
    StDescriptor info(OpenFolder(trash + "/info"));
    if (info.Get() < 0)
        return StatusOf(errno);
    std::string parent;
    std::string name;
    if (!XMacFileManager::SplitPosixPath(item, parent, name))
        return XMacFileManager::CarbonStatus(paramErr);
    const std::string base = CutName(name, kTrashNameBytes);
    const std::string record = TrashInfo(item);
    for (int attempt = 1; attempt <= kTrashNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "." + std::to_string(attempt);
        const std::string infoName = candidate + ".trashinfo";
        // The record reserves the name: it is made first, and only by whoever makes it.
        const int descriptor = ::openat(info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return StatusOf(errno);
        }
        err = XMacFileManager::WriteAll(descriptor, record.data(), record.size());
        if (::close(descriptor) != 0 && err == 0)
            err = errno;
        VError status = StatusOf(err);
        if (err == 0)
            status = MoveItem(item, filesPath, candidate, false);
        if (status == VE_OK)
            return VE_OK;
        ::unlinkat(info.Get(), infoName.c_str(), 0);
        if (status != XMacFileManager::CarbonStatus(dupFNErr))
            return status;
    }
    return XMacFileManager::CarbonStatus(dupFNErr);
}

int XMacFileOperation::RemoveTree(int parent, const std::string& name, bool force) {
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return RemoveEntry(parent, name.c_str(), info, force);

    std::vector<WalkLevel> levels;
    auto closeAll = [&levels] {
        for (WalkLevel& level : levels)
            ::closedir(level.fStream);
        levels.clear();
    };
    auto enter = [&levels, force](int above, const std::string& entry, const struct stat& entryInfo) {
        const int descriptor = OpenDirectory(above, entry.c_str(), entryInfo, force);
        if (descriptor < 0)
            return errno;
        DIR* stream = ::fdopendir(descriptor);
        if (stream == nullptr) {
            const int err = errno;
            ::close(descriptor);
            return err;
        }
        levels.push_back(WalkLevel{stream, entry});
        return 0;
    };

    int err = enter(parent, name, info);
    while (err == 0 && !levels.empty()) {
        WalkLevel& level = levels.back();
        const int here = ::dirfd(level.fStream);
        errno = 0;
        const struct dirent* entry = ::readdir(level.fStream);
        if (entry == nullptr) {
            if (errno != 0) {
                err = errno;
                break;
            }
            const std::string leaving = level.fName;
            ::closedir(level.fStream);
            levels.pop_back();
            const int above = levels.empty() ? parent : ::dirfd(levels.back().fStream);
            if (::unlinkat(above, leaving.c_str(), AT_REMOVEDIR) != 0)
                err = errno;
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat entryInfo;
        if (::fstatat(here, entry->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                err = errno;
            continue;
        }
        if (S_ISDIR(entryInfo.st_mode))
            err = enter(here, entry->d_name, entryInfo);
        else if (S_ISREG(entryInfo.st_mode) || S_ISLNK(entryInfo.st_mode))
            err = RemoveEntry(here, entry->d_name, entryInfo, force);
        // Other kinds of entries (sockets, pipes, devices) are left alone.
    }
    closeAll();
    return err;
}

} // namespace corv
