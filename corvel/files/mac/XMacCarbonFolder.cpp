// XMacCarbonFolder: the platform part of a folder object, forced deletion and the system folders.
#include "corvel/files/mac/XMacCarbonFolder.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"
#include "corvel/files/mac/XMacFileOperation.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// ---- System folders

/// The first absolute entry of the XDG data folders, else /usr/local/share.
std::string LocalDataFolder() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs != nullptr) {
        const std::string list(dirs);
        size_t start = 0;
        // Start may equal the length: for "share:" the last entry is then empty and the search
        // ends at the missing colon. In "share:/opt/share:/usr/share" the relative first entry is
        // passed over and "/opt/share" is the answer.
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
    const char* folder = std::getenv("TMPDIR");
    // A relative TMPDIR would depend on the current folder, so it is ignored, as is one that names
    // no existing folder.
    if (folder != nullptr && folder[0] == '/' && XMacFileManager::FolderExists(folder))
        return folder;
    return "/tmp";
}

} // namespace

XMacCarbonFolder::XMacCarbonFolder(VFolder* owner) : fOwner(owner) {}

// The cached path is a malloc string, hence free and not delete; free accepts the null of a path
// that was never made.
XMacCarbonFolder::~XMacCarbonFolder() { std::free(fPosixPath.load()); }

const char* XMacCarbonFolder::GetPosixPathCString() const {
    // The string belongs to the cache and lives as long as this object, so callers must not free
    // it. It is null when the colon path has no POSIX form.
    return XMacCarbonFile::_CachedPosixPath(fPosixPath, fOwner->GetPath().GetPath(), true);
}

bool XMacCarbonFolder::Exists() const { return XMacFileManager::FolderExists(GetPosixPathCString()); }

bool XMacCarbonFolder::IsSymbolicLink() const {
    const char* path = GetPosixPathCString();
    struct stat info;
    // The slash has to go: with "/a/link/" lstat would follow the link and report the folder
    // behind it.
    return path != nullptr && ::lstat(WithoutTrailingSlash(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

VError XMacCarbonFolder::GetPosixPath(VString& outPath) const {
    outPath.Clear();
    if (!Exists())
        return XMacFileManager::CarbonStatus(fnfErr);
    outPath.FromCString(GetPosixPathCString());
    return VE_OK;
}

bool XMacCarbonFolder::IsTraversable() const {
    const char* path = GetPosixPathCString();
    // AT_EACCESS tests with the effective user and group, which count when files are really
    // opened; plain access rules would use the real ones. Execute permission on a folder is the
    // right to search it.
    return path != nullptr && ::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

// Tells whether the path is this folder or lies inside it, comparing resolved disk paths so that
// symbolic links cannot hide the relation. A path that cannot be resolved on either side answers
// false.
bool XMacCarbonFolder::IsSameOrHoldsOnDisk(const VFilePath& path) const {
    const char* mine = GetPosixPathCString();
    char* real = mine != nullptr ? ::realpath(mine, nullptr) : nullptr;
    if (real == nullptr)
        return false;
    const std::string folder(real);
    std::free(real);
    char* other = XMacCarbonFile::PosixPathFromHFSPath(path.GetPath(), path.IsFolder());
    std::string item;
    const bool resolved = other != nullptr && XMacFileManager::ResolveDeepestExistingItem(other, item);
    std::free(other);
    if (!resolved)
        return false;
    // The character after the prefix must be a slash: folder "/a/b" holds "/a/b/c" but not
    // "/a/bc". The root needs its own case, since it ends in the slash itself and in "/a" the
    // character at index 1 is "a".
    return item == folder || (item.size() > folder.size() && item.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || item[folder.size()] == '/'));
}

VError XMacCarbonFolder::Create() const {
    const char* path = GetPosixPathCString();
    std::string parent;
    std::string name;
    // Just the last level is made here, so a missing parent is an error and not something to
    // create.
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parent, name) ||
        !XMacFileManager::FolderExists(parent.c_str()))
        return XMacFileManager::CarbonStatus(dirNFErr);
    // The process's umask takes its bits from 0777. An item already at the path makes mkdir fail
    // with EEXIST and stays as it is.
    if (::mkdir(WithoutTrailingSlash(path).c_str(), 0777) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFolder::Delete() const {
    const char* path = GetPosixPathCString();
    if (path == nullptr)
        return XMacFileManager::CarbonStatus(dirNFErr);
    // rmdir takes nothing but an empty folder; one with contents fails and keeps them.
    // DeleteForced is the way to remove a whole tree.
    if (::rmdir(WithoutTrailingSlash(path).c_str()) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

// Renames the item on disk within its parent. The owner's path and the cached POSIX path are not
// changed here, so after a success this object still names the old location.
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
    // The root is joined separately, as the general form would give "//name".
    const std::string target = parent == "/" ? "/" + name : parent + "/" + name;
    // RENAME_NOREPLACE makes the test for an existing item and the rename one step. A plain rename
    // would silently replace an empty folder of the new name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

VError XMacCarbonFolder::MakeWritableByAll() const {
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    uint16_t mode = 0;
    // A mode that cannot be read counts as 0, so the result is then exactly 0777. Otherwise the
    // special bits survive: 01755 becomes 01777.
    if (XMacFileMetadata::GetMode(path.c_str(), true, mode) != VE_OK)
        mode = 0;
    return XMacFileMetadata::SetMode(path.c_str(), true, (mode & 07777) | 0777);
}

// Common entry check of the operations on an existing folder: they get the path without its slash,
// or false with an empty path, which each turns into its own status. The folder can still vanish
// afterwards, and then the following call reports it.
bool XMacCarbonFolder::_ExistingPath(std::string& outPath) const {
    outPath.clear();
    if (!Exists())
        return false;
    outPath = WithoutTrailingSlash(GetPosixPathCString());
    return true;
}

// ---- Copy, move, trash

VError XMacCarbonFolder::Move(const VFolder& destination, const VString* name, VFolder** outFolder) const {
    // Cleared before the first return, so a failure at any step leaves the caller with null.
    if (outFolder != nullptr)
        *outFolder = nullptr;
    std::string source;
    if (!_ExistingPath(source))
        return XMacFileManager::CarbonStatus(fnfErr);
    FSRef target;
    if (!destination.MAC_GetFSRef(target) || !target.fIsFolder)
        return XMacFileManager::CarbonStatus(paramErr);
    VString newName;
    // An empty name counts as none given: the folder then keeps its present name.
    if (name != nullptr && !name->IsEmpty())
        newName.FromString(*name);
    else
        fOwner->GetName(newName);
    std::string posixName;
    VError status = XMacFileManager::PosixNameFromHFSName(newName, posixName);
    if (status == VE_OK)
        status = XMacFileOperation::MoveItem(source, target.fPath, posixName, false);
    if (status == VE_OK && outFolder != nullptr) {
        // The new object is built from the colon name, not from the POSIX name used on disk, and
        // takes the destination's file system. This object goes on naming the old place.
        VFilePath moved(destination.GetPath());
        moved.ToSubFolder(newName);
        *outFolder = new VFolder(moved, destination.GetFileSystem());
    }
    return status;
}

VError XMacCarbonFolder::CopyToNonExistingFolder(const VFolder& destinationParent, const VString& name) const {
    std::string source;
    if (!_ExistingPath(source))
        return XMacFileManager::CarbonStatus(fnfErr);
    FSRef target;
    VError status = XMacCarbonFile::HFSPathToFSRef(destinationParent.GetPath().GetPath(), target);
    if (status != VE_OK)
        return status;
    std::string posixName;
    // Whatever the reason a name is refused, the answer is qErr, whereas Move passes on the status
    // of the conversion.
    if (XMacFileManager::PosixNameFromHFSName(name, posixName) != VE_OK)
        return XMacFileManager::CarbonStatus(qErr);
    return XMacFileOperation::CopyTree(source, target.fPath, posixName);
}

VError XMacCarbonFolder::MoveToTrash() const {
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(fnfErr);
    return XMacFileOperation::MoveToTrash(path);
}

// ---- Attributes, permissions, volume space

VError XMacCarbonFolder::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const {
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return XMacFileMetadata::GetTimes(path.c_str(), true, outModification, outCreation, outAccess);
}

VError XMacCarbonFolder::SetTimeAttributes(const VTime* modification, const VTime* creation,
                                           const VTime* access) const {
    std::string path;
    // A missing folder is fnfErr when dates are written but dirNFErr when they are read, so a
    // caller comparing codes has to know both.
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(fnfErr);
    return XMacFileMetadata::SetTimes(path.c_str(), true, modification, creation, access);
}

VError XMacCarbonFolder::GetVolumeSpace(uint64_t* outFree, uint64_t* outTotal) const {
    std::string path;
    if (!_ExistingPath(path))
        path.clear();
    // The call is made even for a missing folder, with a null path, so the outputs reach it in
    // either case; its status then gives way to dirNFErr.
    const VError status = XMacFileMetadata::GetVolumeSpace(path.empty() ? nullptr : path.c_str(), outFree, outTotal);
    return path.empty() ? XMacFileManager::CarbonStatus(dirNFErr) : status;
}

VError XMacCarbonFolder::IsHidden(bool& outHidden) const {
    outHidden = false;
    FileAttributes attributes = 0;
    const VError status = GetFolderAttributes(attributes);
    // A missing folder leaves the attributes at 0 and so reads as not hidden; the status tells
    // that apart from a real answer.
    outHidden = (attributes & FATT_HiddenFile) != 0;
    return status;
}

bool XMacCarbonFolder::IsWritableByAll() const {
    uint16_t mode = 0;
    // One write bit is enough: 0755 & 0222 is 0200 and answers true, while 0555 gives 0 and
    // answers false. An unreadable mode is false too.
    return GetPermissions(mode) == VE_OK && (mode & 0222) != 0;
}

VError XMacCarbonFolder::SetPermissions(uint32_t mode) const {
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return XMacFileMetadata::SetMode(path.c_str(), true, mode);
}

VError XMacCarbonFolder::GetPermissions(uint16_t& outMode) const {
    outMode = 0;
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return XMacFileMetadata::GetMode(path.c_str(), true, outMode);
}

VError XMacCarbonFolder::GetFolderAttributes(FileAttributes& ioAttributes) const {
    std::string path;
    // ioAttributes is left untouched on this return; IsHidden relies on that and on its own
    // starting value of 0.
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return XMacFileMetadata::GetAttributes(path.c_str(), true, ioAttributes);
}

VError XMacCarbonFolder::SetFolderAttributes(FileAttributes attributes) const {
    std::string path;
    if (!_ExistingPath(path))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return XMacFileMetadata::SetAttributes(path.c_str(), true, attributes);
}

// ---- Finder operations

VError XMacCarbonFolder::RevealInFinder() const {
    return Exists() ? MakePosixError(ENOTSUP) : XMacFileManager::CarbonStatus(dirNFErr);
}

bool XMacCarbonFolder::GetIconFile(IconRef& outIcon) const {
    outIcon = nullptr;
    // Only an existing folder gets an error reported; for a missing one the false result is all
    // the caller sees.
    if (Exists())
        VFileError::ThrowNative(MakePosixError(ENOTSUP), VE_FOLDER_CANNOT_GET_ATTRIBUTES, fOwner->GetPath());
    return false;
}

// Deletes the folder with its contents through an open descriptor of its parent. The parent is
// first unlocked and given the owner bits where needed, and these changes are undone in reverse
// order after the removal, whether or not it worked.
VError XMacCarbonFolder::DeleteForced() const {
    const char* path = GetPosixPathCString();
    std::string parentPath;
    std::string name;
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parentPath, name))
        return XMacFileManager::CarbonStatus(dirNFErr);
    // O_DIRECTORY refuses anything but a folder. The descriptor stays bound to this very folder,
    // so the mode changed below is restored on the same one even if its path is renamed meanwhile.
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? XMacFileManager::CarbonStatus(dirNFErr)
                                                     : XMacFileManager::StatusFromErrno(errno);
    struct stat info;
    // err keeps the first failure of the preparation; each further step runs only while it is 0.
    int err = ::fstat(parent, &info) == 0 ? 0 : errno;
    // A locked parent is unlocked for the deletion, and the owner of the parent needs to write and search it.
    const bool unlocked = err == 0 && XMacFileMetadata::IsLockedAt(AT_FDCWD, parentPath.c_str());
    // The flag records that the parent was found locked, not that unlocking worked, so the lock is
    // set again at the end in both cases.
    if (unlocked)
        err = XMacFileMetadata::SetLockedAt(AT_FDCWD, parentPath.c_str(), false);
    const mode_t oldMode = info.st_mode & 07777;
    const uid_t user = ::geteuid();
    bool widened = false;
    // Only a mode that lacks owner bits is widened: 0555 becomes 0755 for the time of the
    // deletion. A user who is neither the owner nor the superuser may not change the mode, and the
    // superuser does not need the bits.
    if (err == 0 && (oldMode & 0700) != 0700 && info.st_uid == user && user != 0) {
        err = ::fchmod(parent, oldMode | 0700) == 0 ? 0 : errno;
        widened = err == 0;
    }
    // If the preparation failed, RemoveTree is not called and nothing is deleted.
    const VError result = err != 0 ? XMacFileManager::StatusFromErrno(err)
                                   : MakePosixError(XMacFileOperation::RemoveTree(parent, name, true));
    // By now the tree may be gone, so a failure to restore the parent is reported on its own and
    // leaves the deletion's result as it is.
    if (widened && ::fchmod(parent, oldMode) != 0)
        VFileError::ThrowNative(XMacFileManager::StatusFromErrno(errno), VE_FOLDER_CANNOT_SET_ATTRIBUTES,
                                fOwner->GetPath());
    if (unlocked) {
        // The lock goes back last, after the mode is restored.
        err = XMacFileMetadata::SetLockedAt(AT_FDCWD, parentPath.c_str(), true);
        if (err != 0)
            VFileError::ThrowNative(XMacFileManager::StatusFromErrno(err), VE_FOLDER_CANNOT_SET_ATTRIBUTES,
                                    fOwner->GetPath());
    }
    ::close(parent);
    return result;
}

// Picks the path for the kind, makes the folder if asked, and hands out a folder object that the
// caller must release. On failure the output stays null.
VError XMacCarbonFolder::RetainSystemFolder(ESystemFolderKind kind, bool create, VFolder** outFolder) {
    *outFolder = nullptr;
    std::string path;
    switch (kind) {
    case eFK_Executable:
        path = XMacBundle::GetMainBundlePath();
        // The program's own folder is looked up but not made, whatever the caller asked for.
        create = false;
        break;
    case eFK_UserDocuments:
        path = XMacFileManager::UserFolder("XDG_DOCUMENTS_DIR", "/Documents");
        break;
    case eFK_Temporary:
        path = TemporaryFolder();
        break;
    // Preferences and application data share one folder, here and for the user kinds below, so
    // callers must keep their item names apart.
    case eFK_CommonPreferences:
    case eFK_CommonApplicationData:
        path = LocalDataFolder();
        break;
    case eFK_UserPreferences:
    case eFK_UserApplicationData:
        path = XMacFileManager::UserFolder("XDG_DATA_HOME", "/.local/share");
        break;
    case eFK_CommonCache:
        path = "/var/cache";
        break;
    case eFK_UserCache:
        path = XMacFileManager::UserFolder("XDG_CACHE_HOME", "/.cache");
        break;
    default:
        break;
    }
    // An unknown kind ends here with an empty path. The test also has to come before back(), which
    // is undefined on an empty string.
    if (path.empty())
        return XMacFileManager::CarbonStatus(dirNFErr);
    if (path.back() != '/')
        path.push_back('/');
    VString posix;
    posix.FromBlock(path.data(), uint32_t(path.size()), VTC_UTF8);
    VFolder* folder = new VFolder(VFilePath(posix, FPS_POSIX));
    if (!folder->Exists() && create)
        // A folder that could not be made does not exist, which the next test answers.
        (void)folder->CreateRecursive(false);
    // Existence decides, not the result of the creation: a folder that another process made in the
    // meantime counts as success.
    if (!folder->Exists()) {
        // The object was created here and goes to nobody on this path, so its reference is given
        // up before returning.
        folder->Release();
        return XMacFileManager::CarbonStatus(dirNFErr);
    }
    *outFolder = folder;
    return VE_OK;
}

} // namespace corv
