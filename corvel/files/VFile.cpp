// VFile: the reference-counted object for one file named by a full path.
#include "corvel/files/VFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include <memory>

namespace corv {

namespace {

/// Owns a descriptor until the end of the scope.
using StFileDesc = std::unique_ptr<VFileDesc>;

} // namespace

// The implementation object is bound to this new file, not copied from the other one, because it
// works on the VFile it was given. The reference count also starts fresh, and the volume space
// answer kept by the other file is not taken over.
VFile::VFile(const VFile& other) : VObject(other), IRefCountable(), fImpl(this), fPath(other.fPath) {
    _SetFileSystem(other.fFileSystem);
}

VFile::VFile(const VFilePath& path, VFileSystem* fileSystem) : fImpl(this), fPath(path) { _SetFileSystem(fileSystem); }

VFile::VFile(const VString& fullPath, FilePathStyle style) : fImpl(this), fPath(fullPath, style) {}

VFile::VFile(const VFolder& folder, const VString& relativePath, FilePathStyle style)
    : fImpl(this), fPath(folder.GetPath(), relativePath, style, false) {
    // The file system is set only after the path is built, because the test needs the finished
    // path: a relative path may lead out of the folder. A file outside the root is still a valid
    // VFile, just without a file system.
    VFileSystem* fileSystem = folder.GetFileSystem();
    if (fileSystem != nullptr && fPath.IsChildOf(fileSystem->GetRoot()))
        _SetFileSystem(fileSystem);
}

VFile::VFile(const VFilePath& base, const VString& relativePath, FilePathStyle style)
    : fImpl(this), fPath(base, relativePath, style, false) {}

VFile::VFile(const VFileSystemNamespace& fileSystems, const VString& text) : fImpl(this) {
    VFileSystem* fileSystem = nullptr;
    const uint32_t options = VFileSystemNamespace::kHideCodeRegistered | VFileSystemNamespace::kSearchParents;
    if (fileSystems.ParsePathWithFileSystem(text, fPath, &fileSystem, options) && fPath.IsFile()) {
        // The parse hands over a reference it has already retained, so the pointer is stored
        // directly. Going through _SetFileSystem here would retain it a second time, and the
        // destructor releases it only once.
        fFileSystem = fileSystem;
    } else {
        // The parse can succeed and still lead here, when the text names a folder. The file system
        // it gave is then not kept, so its reference has to be given back.
        if (fileSystem != nullptr)
            fileSystem->Release();
        // This replaces whatever the parse may have left in the path.
        fPath.FromFullPath(text, FPS_POSIX);
    }
}

VFile::VFile(const VURL& url) : fImpl(this) { url.GetFilePath(fPath); }

VFile::VFile(const FSRef& ref) : fImpl(this) {
    VString path;
    // A constructor has no result: a reference without a path gives the empty path, which names no file.
    (void)XMacCarbonFile::FSRefToHFSPath(ref, path);
    fPath.FromFullPath(path, FPS_SYSTEM);
}

VFile::~VFile() {
    if (fFileSystem != nullptr)
        fFileSystem->Release();
    // Taking the pointer out with an exchange leaves null behind, so the kept answer is released
    // exactly once.
    if (VVolumeInfo* info = fVolumeInfo.exchange(nullptr))
        info->Release();
}

void VFile::_SetFileSystem(VFileSystem* fileSystem) { CopyRefCountable(&fFileSystem, fileSystem); }

CharSet VFile::DebugDump(char* buffer, int32_t& size) const { return fPath.DebugDump(buffer, size); }

// ---- Questions

void VFile::GetPath(VString& outPath, FilePathStyle style, bool relativeToFileSystem) const {
    // Clearing first is what makes a style handled by neither branch give an empty text.
    outPath.Clear();
    if (style == FPS_SYSTEM) {
        outPath.FromString(fPath.GetPath());
    } else if (style == FPS_POSIX) {
        // The three sources are tried in order and the first that applies decides. With a file
        // system and the relative form asked for, its answer is final and there is no fallback to
        // the other two. The plain conversion of the path comes last because it does not need the
        // file to exist.
        if (relativeToFileSystem && fFileSystem != nullptr)
            fFileSystem->GetPosixPathOf(fPath, outPath);
        else if (fImpl.GetPosixPath(outPath) != VE_OK)
            fPath.GetPosixPath(outPath);
    }
}

// The path is tested first, so a folder path or an invalid one answers false without asking the
// platform.
bool VFile::Exists() const { return fPath.IsFile() && fImpl.Exists(); }

VError VFile::GetSize(int64_t* outSize) const {
    // ThrowNative is called whatever the status, so it has to hand VE_OK through as success. The
    // other operations that end in such a call rely on the same rule.
    return VFileError::ThrowNative(fImpl.GetSize(outSize), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::GetResourceForkSize(int64_t* outSize) const {
    return VFileError::ThrowNative(fImpl.GetResourceForkSize(outSize), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

bool VFile::HasResourceFork() const { return fImpl.HasResourceFork(); }

VFolder* VFile::RetainParentFolder(bool sandboxed) const {
    VFilePath parent;
    fPath.GetParent(parent);
    if (!parent.IsValid())
        return nullptr;
    // A file without a file system passes this test too and gives a parent without one, so
    // `sandboxed` matters only when there is a file system and it does not authorise the parent.
    if (fFileSystem == nullptr || fFileSystem->IsAuthorized(parent))
        return new VFolder(parent, fFileSystem);
    return sandboxed ? nullptr : new VFolder(parent);
}

VError VFile::GetURL(VString& outURL, bool encoded) const {
    VURL::GetURLOfPath(fPath, nullptr, outURL, encoded);
    return VE_OK;
}

VError VFile::GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const {
    VURL::GetURLOfPath(fPath, folder, outURL, encoded);
    return VE_OK;
}

// ---- Operations

VError VFile::Open(FileAccess access, VFileDesc** outDesc, FileOpenOptions options) const {
    *outDesc = nullptr;
    const VError status = fImpl.Open(access, options, outDesc);
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_OPEN, fPath,
                                   {FileErrorParameter::Long(FileErrorKeys::access, int32_t(access)),
                                    FileErrorParameter::Long(FileErrorKeys::options, int32_t(options))});
}

VError VFile::Create(FileCreateOptions options) const {
    return VFileError::ThrowNative(fImpl.Create(options), VE_FILE_CANNOT_CREATE, fPath,
                                   {FileErrorParameter::Long(FileErrorKeys::options, int32_t(options))});
}

VError VFile::Exchange(const VFile& other) const {
    return VFileError::ThrowNative(fImpl.Exchange(other), VE_FILE_CANNOT_EXCHANGE, fPath,
                                   {FileErrorParameter::Text(FileErrorKeys::source, fPath.GetPath()),
                                    FileErrorParameter::Text(FileErrorKeys::dest, other.fPath.GetPath())});
}

// This object keeps the old path after a successful rename and then names a file that is no longer
// there. A caller that goes on working with the file needs `outFile`.
VError VFile::Rename(const VString& newName, VFile** outFile) const {
    if (outFile != nullptr)
        *outFile = nullptr;
    const VError status = fImpl.Rename(newName);
    if (status != VE_OK) {
        return VFileError::ThrowNative(status, VE_FILE_CANNOT_RENAME, fPath,
                                       {FileErrorParameter::Text(FileErrorKeys::newname, newName)});
    }
    if (outFile != nullptr) {
        // The new path is worked out on a copy, since the path of a VFile stays fixed. The new
        // name replaces the whole old one, extension included: "a.txt" renamed to "b.md" gives
        // "b.md" in the same folder.
        VFilePath renamed(fPath);
        renamed.SetFileName(newName, true);
        *outFile = new VFile(renamed, fFileSystem);
    }
    return VE_OK;
}

VError VFile::Delete() const {
    if (!fPath.IsFile())
        return VFileError::Throw(VE_FILE_CANNOT_DELETE, fPath);
    const VError status = fImpl.Delete();
    // The status is compared before it reaches ThrowNative, so deleting a file that is already
    // gone pushes no error at all.
    if (status == XMacFileManager::CarbonStatus(fnfErr))
        return VE_OK;
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_DELETE, fPath);
}

VError VFile::GetContent(VMemoryBufferT<1024, 2, 1048576>& outContent) const {
    VFileDesc* opened = nullptr;
    VError error = Open(FA_READ, &opened, FO_Sequential);
    // The descriptor gets its owner before the error is tested, so every return below closes the
    // fork. After a failed open the pointer is null and there is nothing to delete.
    StFileDesc desc(opened);
    if (error != VE_OK)
        return error;
    const int64_t size = desc->GetSize();
    // The size is tested before it is narrowed to 32 bits. A file of exactly 4 GiB (4294967296
    // bytes) would otherwise be cast to 0 and pass for an empty one. The order of the two
    // conditions matters for that reason.
    if (size > int64_t(UINT32_MAX) || !outContent._Reallocate(uint32_t(size)))
        return VFileError::Throw(VE_MEMORY_FULL, fPath, {FileErrorParameter::Long8(FileErrorKeys::size, size)});
    outContent.SetDataSize(uint32_t(size));
    // An empty file needs no read and succeeds with a data size of 0. When a read fails, the
    // buffer already has its new size, so its bytes count only if the result is VE_OK.
    if (size != 0)
        error = desc->GetData(outContent.GetDataPtr(), uint32_t(size), 0);
    return error;
}

VError VFile::SetContent(const void* bytes, uint32_t count) const {
    VFileDesc* opened = nullptr;
    VError error = Open(FA_READ_WRITE, &opened, FO_Sequential | FO_Overwrite | FO_CreateIfNotFound);
    StFileDesc desc(opened);
    // The length is fixed before the bytes are written, so no tail of a longer old content can
    // remain: 10 bytes written over a file of 100 leave a file of 10.
    if (error == VE_OK)
        error = desc->SetSize(count);
    if (error == VE_OK)
        error = desc->PutData(bytes, count, 0);
    return error;
}

VError VFile::GetContentAsString(VString& outText, CharSet charSet, ECarriageReturnMode mode) const {
    // The context is installed before anything can fail, because the answer is read from it: it
    // has to see the errors raised by GetContent as well as those thrown here.
    StErrorContextInstaller context(true, false);
    VMemoryBufferT<1024, 2, 1048576> content;
    if (GetContent(content) != VE_OK) {
        outText.Clear();
        return context.GetLastError();
    }
    if (!outText.FromBlockWithOptionalBOM(content.GetDataPtr(), content.GetDataSize(), charSet))
        _ThrowError(VE_STREAM_NO_CONVERTER);
    // This step also runs after a failed decoding. If both steps fail, the last error raised is
    // the one answered, here VE_MEMORY_FULL.
    if (!outText.ConvertCarriageReturns(mode))
        _ThrowError(VE_MEMORY_FULL);
    return context.GetLastError();
}

VError VFile::SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode, bool withBOM) const {
    StErrorContextInstaller context(true, false);
    VRefPtr<VFromUnicodeConverter> encoder;
    // The encoder is fetched only to learn whether the character set has one; the encoding itself
    // is done by the string converter below. Adopt takes over the reference that the call returns.
    encoder.Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(charSet));
    if (!encoder || !encoder->IsValid()) {
        _ThrowError(VE_STREAM_NO_CONVERTER);
        return context.GetLastError();
    }
    // The whole text is encoded in memory before the file is opened for overwriting. A missing
    // encoder or a failed conversion therefore returns while the existing file is still untouched.
    StStringConverter<char> encoded(text, charSet, mode);
    if (!encoded.IsOK()) {
        _ThrowError(VE_MEMORY_FULL);
        return context.GetLastError();
    }
    VFileDesc* opened = nullptr;
    // From here on `error` only decides whether the next step runs. The result of the method comes
    // from the error context.
    VError error = Open(FA_READ_WRITE, &opened, FO_Sequential | FO_Overwrite | FO_CreateIfNotFound);
    StFileDesc desc(opened);
    if (error == VE_OK) {
        uint32_t bomSize = 0;
        const void* bom = VTextConverters::Get()->GetBOMForCharSet(charSet, &bomSize);
        if (encoded.GetSize() != 0 && withBOM && bom != nullptr) {
            // The length covers the mark and the text together: a UTF-8 mark of 3 bytes and 5
            // bytes of text give 8. The sum is made in 64 bits so that it cannot wrap. The mark
            // has to be written before the text, as neither write names a position.
            error = desc->SetSize(int64_t(bomSize) + encoded.GetSize());
            if (error == VE_OK)
                error = desc->PutDataAtPos(bom, bomSize);
        }
        if (error == VE_OK)
            // A failed write raises its error, which the error context answers below.
            (void)desc->PutDataAtPos(encoded.GetCPointer(), encoded.GetSize());
    }
    return context.GetLastError();
}

// ---- Copy, move, trash

VFileSystem* VFile::_FileSystemFor(const VFilePath& path) const {
    // The pointer is borrowed from this file and not retained for the caller. Without a file
    // system, or for a path it does not authorise, the answer is null.
    return fFileSystem != nullptr && fFileSystem->IsAuthorized(path) ? fFileSystem : nullptr;
}

VError VFile::_Transfer(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile, FileCopyOptions options,
                        bool move) const {
    if (outFile != nullptr)
        *outFile = nullptr;
    const VError defaultCode = move ? VE_FILE_CANNOT_MOVE : VE_FILE_CANNOT_COPY;
    // The parameters are made before the checks, so a refused path and a failure of the platform
    // report the same details.
    const std::vector<FileErrorParameter> parameters = {
        FileErrorParameter::Text(FileErrorKeys::destination, destination.GetPath()),
        FileErrorParameter::Long(FileErrorKeys::options, int32_t(options))};
    // The source has to be a file path, while the destination need only be valid, since a folder
    // path is accepted there and keeps the name of the file.
    if (!fPath.IsFile() || !destination.IsValid())
        return VFileError::Throw(defaultCode, fPath, parameters);
    const VError status = move ? fImpl.Move(destination, fileSystem, outFile, options)
                               : fImpl.Copy(destination, fileSystem, outFile, options);
    return VFileError::ThrowNative(status, defaultCode, fPath, parameters);
}

VError VFile::CopyTo(const VFilePath& destination, VFile** outFile, FileCopyOptions options) const {
    return _Transfer(destination, _FileSystemFor(destination), outFile, options, false);
}

VError VFile::CopyTo(const VFile& destination, FileCopyOptions options) const {
    return _Transfer(destination.fPath, nullptr, nullptr, options, false);
}

VError VFile::CopyTo(const VFolder& destination, VFile** outFile, FileCopyOptions options) const {
    return _Transfer(destination.GetPath(), destination.GetFileSystem(), outFile, options, false);
}

VError VFile::CopyFrom(const VFile& source, FileCopyOptions options) const { return source.CopyTo(*this, options); }

VError VFile::Move(const VFilePath& destination, VFile** outFile, FileCopyOptions options) const {
    return _Transfer(destination, _FileSystemFor(destination), outFile, options, true);
}

VError VFile::Move(const VFile& destination, FileCopyOptions options) const {
    return _Transfer(destination.fPath, destination.fFileSystem, nullptr, options, true);
}

VError VFile::Move(const VFolder& destination, VFile** outFile, FileCopyOptions options) const {
    return _Transfer(destination.GetPath(), destination.GetFileSystem(), outFile, options, true);
}

VError VFile::MoveToTrash() const {
    if (!fPath.IsFile())
        return VFileError::Throw(VE_FILE_CANNOT_DELETE, fPath);
    // An invalid path has already been refused above as an error, whereas a file that is merely
    // absent counts as done and pushes nothing.
    if (!Exists())
        return VE_OK;
    return VFileError::ThrowNative(fImpl.MoveToTrash(), VE_FILE_CANNOT_DELETE, fPath);
}

// ---- Attributes, permissions, volume space

VError VFile::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const {
    const VError status = fImpl.GetTimeAttributes(outModification, outCreation, outAccess);
    if (status != VE_OK) {
        // The platform call may have filled some of the dates before it failed. Clearing each one
        // given keeps a caller from using a partial set.
        for (VTime* time : {outModification, outCreation, outAccess}) {
            if (time != nullptr)
                time->Clear();
        }
    }
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::SetTimeAttributes(const VTime* modification, const VTime* creation, const VTime* access) const {
    return VFileError::ThrowNative(fImpl.SetTimeAttributes(modification, creation, access),
                                   VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::GetFileAttributes(FileAttributes& ioAttributes) const {
    return VFileError::ThrowNative(fImpl.GetFileAttributes(ioAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::SetFileAttributes(FileAttributes attributes) const {
    return VFileError::ThrowNative(fImpl.SetFileAttributes(attributes), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal, bool withQuotas,
                                 uint32_t cacheMilliseconds) const {
    VVolumeInfo* info = nullptr;
    VError status = VE_OK;
    // With 0 the kept answer is neither read nor replaced: the platform is asked, and an answer
    // stored by an earlier call stays for later ones.
    if (cacheMilliseconds > 0) {
        // The exchange takes the kept answer, with its reference, out of the shared field. No
        // other thread can release it while it is read here; one that calls meanwhile finds null
        // and asks the platform itself.
        info = fVolumeInfo.exchange(nullptr);
        if (info != nullptr) {
            // A clock that stepped back counts as close too: the distance either way.
            const uint32_t since = VSystem::_DeltaCount(info->GetTime(), VSystem::GetCurrentTime());
            // The difference is unsigned, so a clock that went back 50 ms gives 4294967246. That
            // is above the half range of 2147483647, and negating it gives the distance 50.
            const uint32_t distance = since <= UINT32_MAX / 2 ? since : 0u - since;
            // The limit itself still counts as fresh: with 1000 ms, a distance of 1000 is accepted
            // and 1001 is not. An answer that is dropped must be released here, because the
            // exchange made this call its owner.
            if (info->GetWithQuotas() != withQuotas || distance > cacheMilliseconds) {
                info->Release();
                info = nullptr;
            }
        }
    }
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;
    if (info != nullptr) {
        freeBytes = info->GetFreeBytes();
        totalBytes = info->GetTotalBytes();
    } else {
        uint64_t free = 0;
        uint64_t total = 0;
        status = fImpl.GetVolumeSpace(&free, &total);
        // On failure both totals stay 0 and `info` stays null, so a failure is never kept and the
        // next call asks the platform again.
        if (status == VE_OK) {
            // The platform counts in unsigned 64 bits. A value above INT64_MAX would turn negative
            // in the signed result, so it is held at that maximum.
            freeBytes = int64_t(free > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : free);
            totalBytes = int64_t(total > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : total);
            if (cacheMilliseconds > 0)
                info = new VVolumeInfo(VSystem::GetCurrentTime(), withQuotas, freeBytes, totalBytes);
        }
    }
    // A reused answer goes back with its original time, so reading it does not prolong its life.
    // Taken at 0 with a limit of 1000 ms, it serves a call at 900 but not one at 1100.
    if (info != nullptr) {
        // Another thread may have stored its own answer since the field was emptied. The exchange
        // returns that one, and it is released here so that it does not leak.
        if (VVolumeInfo* replaced = fVolumeInfo.exchange(info))
            replaced->Release();
    }
    if (outFree != nullptr)
        *outFree = freeBytes;
    if (outTotal != nullptr)
        *outTotal = totalBytes;
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::MAC_MakeWritableByAll() const {
    return VFileError::ThrowNative(fImpl.MakeWritableByAll(), VE_FILE_CANNOT_SET_ATTRIBUTES, fPath);
}

bool VFile::MAC_IsWritableByAll() const { return fImpl.IsWritableByAll(); }

VError VFile::MAC_SetPermissions(uint32_t mode) const {
    return VFileError::ThrowNative(fImpl.SetPermissions(mode), VE_FILE_CANNOT_SET_ATTRIBUTES, fPath);
}

VError VFile::MAC_GetPermissions(uint16_t& outMode) const {
    return VFileError::ThrowNative(fImpl.GetPermissions(outMode), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

// ---- Finder operations

bool VFile::RevealInFinder() const {
    return VFileError::ThrowNative(fImpl.RevealInFinder(), VE_FILE_CANNOT_REVEAL, fPath) == VE_OK;
}

bool VFile::IsAliasFile() const { return fPath.IsFile() && fImpl.IsAliasFile(); }

VError VFile::ResolveAlias(VFilePath& outTarget) const {
    const VError status = fImpl.ResolveAlias(outTarget);
    if (status != VE_OK)
        outTarget.Clear();
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_RESOLVE_ALIAS, fPath);
}

VError VFile::ResolveAliasFile(VFile** ioFile, bool deleteInvalidAlias) {
    // The tests run from left to right, so the file is only asked once both pointers are known not
    // to be null.
    if (ioFile == nullptr || *ioFile == nullptr || !(*ioFile)->IsAliasFile())
        return VE_OK;
    VFile* alias = *ioFile;
    VFilePath target;
    // The implementation is called directly instead of the public ResolveAlias, which would push
    // an error at once. That way a broken link that is then deleted as asked leaves no error
    // behind.
    const VError status = alias->fImpl.ResolveAlias(target);
    const bool toFolder = status == VE_OK && target.IsFolder();
    // The temporary VFile serves only to ask whether the target exists. The one handed to the
    // caller is made separately, with a count of 1, and takes the place of the reference to the
    // link, which is released.
    if (status == VE_OK && !toFolder && VFile(target).Exists()) {
        *ioFile = new VFile(target);
        alias->Release();
        return VE_OK;
    }
    // This comes before the error cases, so it covers an unresolved link, a missing target and a
    // folder alike. `*ioFile` then still holds the VFile of the deleted link, so VE_OK does not
    // prove that the file exists.
    if (deleteInvalidAlias)
        return alias->Delete();
    if (toFolder)
        return VFileError::Throw(VE_FILE_ALIAS_TARGET_NOT_A_FILE, alias->fPath);
    // The link was read, but no file is at its target. There is no native failure to report, and
    // ThrowNative would take the VE_OK status for success, so the error is thrown directly.
    if (status == VE_OK)
        return VFileError::Throw(VE_FILE_CANNOT_RESOLVE_ALIAS, alias->fPath);
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_RESOLVE_ALIAS, alias->fPath);
}

VFile* VFile::CreateAndResolveAlias(const VFolder& folder, const VString& relativePath, FilePathStyle style) {
    VFile* file = new VFile(folder, relativePath, style);
    if (ResolveAliasFile(&file, true) != VE_OK) {
        // When the call fails, `file` is still the object made above, because it is replaced only
        // on a path that returns VE_OK. Releasing it drops the sole reference.
        file->Release();
        return nullptr;
    }
    return file;
}

VError VFile::CreateAlias(const VFilePath& target, const VFilePath*) const {
    return VFileError::ThrowNative(fImpl.CreateAlias(target), VE_FILE_CANNOT_CREATE_ALIAS, fPath);
}

bool VFile::IsSameFile(const VFile* other) const {
    // Only the stored path texts are compared and the disk is not consulted, so a link and its
    // target count as different files.
    return other != nullptr && fPath.GetPath().EqualToStringRaw(other->fPath.GetPath());
}

bool VFile::ConformsTo(const VFileKind& kind) const {
    bool result = false;
    // A failed query counts as "not of this kind", and no error is thrown for it here.
    return fImpl.ConformsTo(kind, &result) == VE_OK && result;
}

bool VFile::ConformsTo(const VString& kindIdentifier) const {
    if (VFileKindManager::sManager == nullptr)
        return false;
    VRefPtr<VFileKind> kind;
    // Adopt takes over the reference returned by the manager. For an unknown identifier the
    // pointer stays null, and the test below answers false.
    kind.Adopt(VFileKindManager::sManager->RetainFileKind(kindIdentifier));
    return kind && ConformsTo(*kind);
}

VError VFile::MAC_GetKind(uint32_t& outType) const {
    return VFileError::ThrowNative(fImpl.GetKind(outType), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::MAC_SetKind(uint32_t type) const {
    return VFileError::ThrowNative(fImpl.SetKind(type), VE_FILE_CANNOT_SET_ATTRIBUTES, fPath);
}

VError VFile::MAC_GetCreator(uint32_t& outCreator) const {
    return VFileError::ThrowNative(fImpl.GetCreator(outCreator), VE_FILE_CANNOT_GET_ATTRIBUTES, fPath);
}

VError VFile::MAC_SetCreator(uint32_t creator) const { return fImpl.SetCreator(creator); }

bool VFile::MAC_GetFSRef(FSRef& outRef) const {
    return XMacCarbonFile::HFSPathToFSRef(fPath.GetPath(), outRef) == VE_OK;
}

void VFile::MAC_SetExtensionVisible(bool) const {}

bool VFile::MAC_IsSymbolicLink() const { return fPath.IsFile() && fImpl.IsSymbolicLink(); }

VError VFile::MAC_CreateSymbolicLink(const VFilePath& target, bool absolute) const {
    return fImpl.CreateSymbolicLink(target, absolute);
}

// ---- Class services

bool VFile::Init() { return true; }

void VFile::DeInit() {}

VFile* VFile::CreateTemporaryFile() {
    VRefPtr<VFolder> folder;
    folder.Adopt(VFolder::RetainSystemFolder(eFK_Temporary, true));
    if (!folder)
        return nullptr;
    VString name(L"crv_");
    VString random;
    VUUID(true).GetString(random);
    name.AppendString(random);
    VFile* file = new VFile(*folder, name, FPS_SYSTEM);
    // FCR_Default does not replace an existing file. Should the name already be taken, the
    // creation fails and null is returned, and the other file keeps its content.
    if (file->Create(FCR_Default) != VE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

} // namespace corv
