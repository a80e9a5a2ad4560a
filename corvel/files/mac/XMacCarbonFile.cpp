// XMacCarbonFile: the platform part of a file object, and the path and reference conversions of the back end.
#include "corvel/files/mac/XMacCarbonFile.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/mac/XMacTypeIdentifiers.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VUUID.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

/// The number of temporary names tried when an existing file is replaced.
constexpr int kTemporaryNameAttempts = 15;

std::string JoinPosix(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

VError Unlink(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? VE_OK : XMacFileManager::StatusFromErrno(errno);
}

} // namespace

XMacCarbonFile::XMacCarbonFile(VFile* owner) : fOwner(owner) {}

XMacCarbonFile::~XMacCarbonFile() { std::free(fPosixPath.load()); }

const char* XMacCarbonFile::GetPosixPathCString() const {
    return _CachedPosixPath(fPosixPath, fOwner->GetPath().GetPath(), false);
}

const char* XMacCarbonFile::_CachedPosixPath(std::atomic<char*>& cache, const VString& hfsPath, bool isFolder) {
    char* path = cache.load();
    if (path != nullptr)
        return path;
    char* made = PosixPathFromHFSPath(hfsPath, isFolder);
    if (made == nullptr)
        return nullptr;
    char* expected = nullptr;
    if (cache.compare_exchange_strong(expected, made))
        return made;
    std::free(made);
    return expected;
}

bool XMacCarbonFile::_BuildFSRefFile(FSRef& outRef) const {
    const char* path = GetPosixPathCString();
    return path != nullptr && XMacFileManager::MakeRef(path, false, outRef) == VE_OK && !outRef.fIsFolder;
}

VError XMacCarbonFile::_BuildParentFSRefFile(FSRef& outParent, std::string& outName) const {
    const char* path = GetPosixPathCString();
    std::string parent;
    if (path == nullptr || !XMacFileManager::SplitPosixPath(path, parent, outName))
        return XMacFileManager::CarbonStatus(dirNFErr);
    const VError status = XMacFileManager::MakeRef(parent.c_str(), true, outParent);
    if (status == XMacFileManager::CarbonStatus(fnfErr) || (status == VE_OK && !outParent.fIsFolder))
        return XMacFileManager::CarbonStatus(dirNFErr);
    return status;
}

bool XMacCarbonFile::Exists() const {
    FSRef ref;
    return _BuildFSRefFile(ref);
}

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
    if (::stat(ref.fPath.c_str(), &info) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    *outSize = info.st_size;
    return VE_OK;
}

VError XMacCarbonFile::GetResourceForkSize(int64_t* outSize) const {
    *outSize = 0;
    return Exists() ? VE_OK : XMacFileManager::CarbonStatus(fnfErr);
}

bool XMacCarbonFile::HasResourceFork() const { return false; }

VError XMacCarbonFile::_Open(const char* posixPath, FileAccess access, int32_t& outDescriptor) {
    outDescriptor = -1;
    int flags = 0;
    switch (access) {
    case FA_READ:
        // Reading never widens to writing.
        flags = O_RDONLY;
        break;
    case FA_READ_WRITE:
    case FA_SHARED:
    case FA_MAX:
        flags = O_RDWR;
        break;
    default:
        return XMacFileManager::CarbonStatus(qErr);
    }
    int descriptor = ::open(posixPath, flags | O_CLOEXEC);
    if (descriptor < 0 && access == FA_MAX)
        descriptor = ::open(posixPath, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return XMacFileManager::StatusFromErrno(errno);
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return XMacFileManager::CarbonStatus(fnfErr);
    }
    outDescriptor = descriptor;
    return VE_OK;
}

VError XMacCarbonFile::_CreateFileAt(const std::string& parent, const std::string& name) {
    const int descriptor = ::open(JoinPosix(parent, name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return XMacFileManager::StatusFromErrno(errno);
    ::close(descriptor);
    return VE_OK;
}

VError XMacCarbonFile::Open(FileAccess access, FileOpenOptions options, VFileDesc** outDesc) const {
    *outDesc = nullptr;
    if ((options & FO_OpenResourceFork) != 0)
        return MakePosixError(ENOTSUP);
    int32_t descriptor = -1;
    VError status = VE_OK;
    FSRef ref;
    if (_BuildFSRefFile(ref)) {
        status = _Open(ref.fPath.c_str(), access, descriptor);
        if (status == VE_OK && (options & FO_Overwrite) != 0 && ::ftruncate(descriptor, 0) != 0) {
            status = XMacFileManager::StatusFromErrno(errno);
            ::close(descriptor);
            descriptor = -1;
        }
    } else if ((options & FO_CreateIfNotFound) == 0) {
        status = XMacFileManager::CarbonStatus(fnfErr);
    } else {
        FSRef parent;
        std::string name;
        if (_BuildParentFSRefFile(parent, name) != VE_OK)
            return XMacFileManager::CarbonStatus(fnfErr);
        status = _CreateFileAt(parent.fPath, name);
        if (status == VE_OK)
            status = _Open(GetPosixPathCString(), access, descriptor);
    }
    if (status != VE_OK)
        return status;
    VFileDesc* desc = new VFileDesc(fOwner, descriptor, access);
    desc->SetNoCache((options & FO_NoCache) != 0);
    *outDesc = desc;
    return VE_OK;
}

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
        for (int attempt = 0; attempt < kTemporaryNameAttempts && !created; ++attempt) {
            VString random;
            VUUID(true).GetString(random);
            random.AppendCString(".temp");
            StStringConverter<char> utf8(random, VTC_UTF8);
            temporary = JoinPosix(parent.fPath, utf8.GetCPointer());
            const VError status = _CreateFileAt(parent.fPath, utf8.GetCPointer());
            created = status == VE_OK;
            if (status != VE_OK && status != XMacFileManager::CarbonStatus(dupFNErr))
                break;
        }
        if (created) {
            struct stat info;
            if (::stat(existing.fPath.c_str(), &info) == 0)
                ::chmod(temporary.c_str(), info.st_mode & 07777);
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, existing.fPath.c_str(), RENAME_EXCHANGE) == 0) {
                if (Unlink(temporary) == VE_OK)
                    return VE_OK;
            } else {
                Unlink(temporary);
            }
        }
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

VError XMacCarbonFile::Exchange(const VFile& other) const {
    FSRef mine;
    FSRef theirs;
    if (!_BuildFSRefFile(mine) || !other.GetImpl()._BuildFSRefFile(theirs))
        return XMacFileManager::CarbonStatus(fnfErr);
    if (::renameat2(AT_FDCWD, mine.fPath.c_str(), AT_FDCWD, theirs.fPath.c_str(), RENAME_EXCHANGE) != 0)
        return XMacFileManager::StatusFromErrno(errno);
    return VE_OK;
}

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
    const std::string target = JoinPosix(parent, name);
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

VError XMacCarbonFile::ConformsTo(const VFileKind& kind, bool* outResult) const {
    FSRef ref;
    if (!_BuildFSRefFile(ref))
        return XMacFileManager::CarbonStatus(fnfErr);
    VString extension;
    fOwner->GetPath().GetExtension(extension);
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
    if (XMacFileManager::HFSToPosix(hfsPath, isFolder, outPosixPath) == XMacFileManager::EConversion::kDone)
        return true;
    outPosixPath.Clear();
    return false;
}

char* XMacCarbonFile::PosixPathFromHFSPath(const VString& hfsPath, bool isFolder) {
    VString posix;
    if (!PosixPathFromHFSPath(hfsPath, posix, isFolder))
        return nullptr;
    StStringConverter<char> utf8(posix, VTC_UTF8);
    if (!utf8.IsOK())
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(utf8.GetSize() + 1));
    if (copy != nullptr)
        std::memcpy(copy, utf8.GetCPointer(), utf8.GetSize() + 1);
    return copy;
}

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
    if (!XMacTypeIdentifiers::GetPreferredIdentifierForExtension(extension, identifier))
        return nullptr;
    return CreatePublicFileKind(identifier);
}

VFileKind* XMacCarbonFile::CreatePublicFileKindFromOsKind(const VString& osKind) {
    VString identifier;
    if (!XMacTypeIdentifiers::GetPreferredIdentifierForOsType(XMacTypeIdentifiers::OsTypeFromText(osKind), identifier))
        return nullptr;
    return CreatePublicFileKind(identifier);
}

bool XMacCarbonFile::IsFileKindConformsTo(const VFileKind& kind, const VFileKind& otherKind) {
    // The kind's own parents first, so that a private kind conforms to the public types it names.
    if (XMacTypeIdentifiers::ConformsTo(kind.GetIdentifier(), otherKind.GetIdentifier()))
        return true;
    std::vector<VString> parents;
    kind.GetParentIDs(parents);
    for (const VString& parent : parents) {
        if (XMacTypeIdentifiers::ConformsTo(parent, otherKind.GetIdentifier()))
            return true;
    }
    return false;
}

} // namespace corv
