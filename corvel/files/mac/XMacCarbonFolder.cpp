// XMacCarbonFolder: the platform part of a folder object, forced deletion and the system folders.
#include "corvel/files/mac/XMacCarbonFolder.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

/// The path without its trailing "/" (the root stays "/").
std::string WithoutTrailingSlash(const char* path) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// ---- Forced deletion

/// One directory of the walk: its stream, and its name in the directory above.
struct WalkLevel {
    DIR* fStream;
    std::string fName;
};

/// Opens the directory `name` of `parent` without following a link, giving its owner search, read and write
/// permission when it lacks them. The directory is never reached through a symbolic link: a link swapped in
/// fails the open.
int OpenAndUnlockDirectory(int parent, const char* name, const struct stat& info) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const uid_t user = ::geteuid();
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

/// Removes a file or a link of `parent`; when that fails, gives a file's owner full permission on it and
/// tries once more.
int RemoveEntry(int parent, const char* name, const struct stat& info) {
    if (::unlinkat(parent, name, 0) == 0)
        return 0;
    const int err = errno;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        ::fchmodat(parent, name, (info.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW);
    return ::unlinkat(parent, name, 0) == 0 ? 0 : (errno != 0 ? errno : err);
}

/// Removes the entry `name` of the directory `parent` and, for a directory, everything below it, depth
/// first. Returns 0 or the errno of the first failure. A missing entry counts as removed.
int RemoveTree(int parent, const std::string& name) {
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return RemoveEntry(parent, name.c_str(), info);

    std::vector<WalkLevel> levels;
    auto closeAll = [&levels] {
        for (WalkLevel& level : levels)
            ::closedir(level.fStream);
        levels.clear();
    };
    auto enter = [&levels](int above, const std::string& entry, const struct stat& entryInfo) {
        const int descriptor = OpenAndUnlockDirectory(above, entry.c_str(), entryInfo);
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
            err = RemoveEntry(here, entry->d_name, entryInfo);
        // Other kinds of entries (sockets, pipes, devices) are left alone.
    }
    closeAll();
    return err;
}

// ---- System folders

/// An environment variable that holds an absolute path, else empty.
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = AbsoluteFromEnvironment("HOME");
    if (home.empty()) {
        if (const struct passwd* entry = ::getpwuid(::geteuid()))
            home = entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
    }
    return home;
}

/// The XDG folder of `variable`, else `fallback` under the home folder (empty without a home folder).
std::string UserFolder(const char* variable, const char* fallback) {
    std::string folder = AbsoluteFromEnvironment(variable);
    if (folder.empty()) {
        const std::string home = HomeFolder();
        if (!home.empty())
            folder = home + fallback;
    }
    return folder;
}

/// The first absolute entry of the XDG data folders, else /usr/local/share.
std::string LocalDataFolder() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs != nullptr) {
        const std::string list(dirs);
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = list.find(':', start);
            const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!entry.empty() && entry[0] == '/')
                return entry;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return "/usr/local/share";
}

std::string TemporaryFolder() {
    const std::string folder = AbsoluteFromEnvironment("TMPDIR");
    if (!folder.empty() && XMacFileManager::FolderExists(folder.c_str()))
        return folder;
    return "/tmp";
}

} // namespace

XMacCarbonFolder::XMacCarbonFolder(VFolder* owner) : fOwner(owner) {}

XMacCarbonFolder::~XMacCarbonFolder() { std::free(fPosixPath.load()); }

const char* XMacCarbonFolder::GetPosixPathCString() const {
    return XMacCarbonFile::_CachedPosixPath(fPosixPath, fOwner->GetPath().GetPath(), true);
}

bool XMacCarbonFolder::Exists() const { return XMacFileManager::FolderExists(GetPosixPathCString()); }

VError XMacCarbonFolder::GetPosixPath(VString& outPath) const {
    outPath.Clear();
    if (!Exists())
        return XMacFileManager::CarbonStatus(fnfErr);
    outPath.FromCString(GetPosixPathCString());
    return VE_OK;
}

bool XMacCarbonFolder::IsTraversable() const {
    const char* path = GetPosixPathCString();
    return path != nullptr && ::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

VError XMacCarbonFolder::Create() const {
    const char* path = GetPosixPathCString();
    std::string parent;
    std::string name;
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parent, name) ||
        !XMacFileManager::FolderExists(parent.c_str()))
        return XMacFileManager::CarbonStatus(dirNFErr);
    if (::mkdir(WithoutTrailingSlash(path).c_str(), 0777) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFolder::Delete() const {
    const char* path = GetPosixPathCString();
    if (path == nullptr)
        return XMacFileManager::CarbonStatus(dirNFErr);
    if (::rmdir(WithoutTrailingSlash(path).c_str()) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFolder::Rename(const VString& newName) const {
    if (!Exists())
        return XMacFileManager::CarbonStatus(dirNFErr);
    std::string name;
    const VError nameStatus = XMacFileManager::PosixNameFromHFSName(newName, name);
    if (nameStatus != VE_OK)
        return nameStatus;
    const std::string path = WithoutTrailingSlash(GetPosixPathCString());
    std::string parent;
    std::string oldName;
    if (!XMacFileManager::SplitPosixPath(path, parent, oldName))
        return XMacFileManager::CarbonStatus(dirNFErr);
    const std::string target = parent == "/" ? "/" + name : parent + "/" + name;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFolder::MakeWritableByAll() const {
    const char* path = GetPosixPathCString();
    if (path == nullptr)
        return XMacFileManager::CarbonStatus(dirNFErr);
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return XMacFileManager::StatusFromErrno(errno);
    struct stat info;
    int result = ::fstat(descriptor, &info);
    if (result == 0)
        result = ::fchmod(descriptor, (info.st_mode & 07777) | 0777);
    const int err = errno;
    ::close(descriptor);
    return result == 0 ? VE_OK : XMacFileManager::StatusFromErrno(err);
}

VError XMacCarbonFolder::DeleteForced() const {
    const char* path = GetPosixPathCString();
    std::string parentPath;
    std::string name;
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parentPath, name))
        return XMacFileManager::CarbonStatus(dirNFErr);
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? XMacFileManager::CarbonStatus(dirNFErr)
                                                     : XMacFileManager::StatusFromErrno(errno);
    struct stat info;
    if (::fstat(parent, &info) != 0) {
        const int err = errno;
        ::close(parent);
        return XMacFileManager::StatusFromErrno(err);
    }
    // The owner of the parent needs to write and search it to remove the folder.
    const mode_t oldMode = info.st_mode & 07777;
    const uid_t user = ::geteuid();
    bool widened = false;
    if ((oldMode & 0700) != 0700 && info.st_uid == user && user != 0) {
        if (::fchmod(parent, oldMode | 0700) != 0) {
            const int err = errno;
            ::close(parent);
            return XMacFileManager::StatusFromErrno(err);
        }
        widened = true;
    }
    const VError result = MakePosixError(RemoveTree(parent, name));
    if (widened && ::fchmod(parent, oldMode) != 0)
        VFileError::ThrowNative(XMacFileManager::StatusFromErrno(errno), VE_FOLDER_CANNOT_SET_ATTRIBUTES,
                                fOwner->GetPath());
    ::close(parent);
    return result;
}

VError XMacCarbonFolder::RetainSystemFolder(ESystemFolderKind kind, bool create, VFolder** outFolder) {
    *outFolder = nullptr;
    std::string path;
    switch (kind) {
    case eFK_Executable:
        path = XMacBundle::GetMainBundlePath();
        create = false;
        break;
    case eFK_UserDocuments:
        path = UserFolder("XDG_DOCUMENTS_DIR", "/Documents");
        break;
    case eFK_Temporary:
        path = TemporaryFolder();
        break;
    case eFK_CommonPreferences:
    case eFK_CommonApplicationData:
        path = LocalDataFolder();
        break;
    case eFK_UserPreferences:
    case eFK_UserApplicationData:
        path = UserFolder("XDG_DATA_HOME", "/.local/share");
        break;
    case eFK_CommonCache:
        path = "/var/cache";
        break;
    case eFK_UserCache:
        path = UserFolder("XDG_CACHE_HOME", "/.cache");
        break;
    default:
        break;
    }
    if (path.empty())
        return XMacFileManager::CarbonStatus(dirNFErr);
    if (path.back() != '/')
        path.push_back('/');
    VString posix;
    posix.FromBlock(path.data(), uint32_t(path.size()), VTC_UTF8);
    VFolder* folder = new VFolder(VFilePath(posix, FPS_POSIX));
    if (!folder->Exists() && create)
        folder->CreateRecursive(false);
    if (!folder->Exists()) {
        folder->Release();
        return XMacFileManager::CarbonStatus(dirNFErr);
    }
    *outFolder = folder;
    return VE_OK;
}

} // namespace corv
