// VFile: the reference-counted object for one file named by a full path.
#include "corvel/files/VFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VUUID.h"

#include <memory>

namespace corv {

namespace {

/// Owns a descriptor until the end of the scope.
using StFileDesc = std::unique_ptr<VFileDesc>;

} // namespace

VFile::VFile(const VFile& other) : VObject(other), IRefCountable(), fImpl(this), fPath(other.fPath) {
    _SetFileSystem(other.fFileSystem);
}

VFile::VFile(const VFilePath& path, VFileSystem* fileSystem) : fImpl(this), fPath(path) { _SetFileSystem(fileSystem); }

VFile::VFile(const VString& fullPath, FilePathStyle style) : fImpl(this), fPath(fullPath, style) {}

VFile::VFile(const VFolder& folder, const VString& relativePath, FilePathStyle style)
    : fImpl(this), fPath(folder.GetPath(), relativePath, style, false) {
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
        fFileSystem = fileSystem;
    } else {
        if (fileSystem != nullptr)
            fileSystem->Release();
        fPath.FromFullPath(text, FPS_POSIX);
    }
}

VFile::VFile(const VURL& url) : fImpl(this) { url.GetFilePath(fPath); }

VFile::VFile(const FSRef& ref) : fImpl(this) {
    VString path;
    XMacCarbonFile::FSRefToHFSPath(ref, path);
    fPath.FromFullPath(path, FPS_SYSTEM);
}

VFile::~VFile() {
    if (fFileSystem != nullptr)
        fFileSystem->Release();
}

void VFile::_SetFileSystem(VFileSystem* fileSystem) { CopyRefCountable(&fFileSystem, fileSystem); }

CharSet VFile::DebugDump(char* buffer, int32_t& size) const { return fPath.DebugDump(buffer, size); }

// ---- Questions

void VFile::GetPath(VString& outPath, FilePathStyle style, bool relativeToFileSystem) const {
    outPath.Clear();
    if (style == FPS_SYSTEM) {
        outPath.FromString(fPath.GetPath());
    } else if (style == FPS_POSIX) {
        if (relativeToFileSystem && fFileSystem != nullptr)
            fFileSystem->GetPosixPathOf(fPath, outPath);
        else if (fImpl.GetPosixPath(outPath) != VE_OK)
            fPath.GetPosixPath(outPath);
    }
}

bool VFile::Exists() const { return fPath.IsFile() && fImpl.Exists(); }

VError VFile::GetSize(int64_t* outSize) const {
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

VError VFile::Rename(const VString& newName, VFile** outFile) const {
    if (outFile != nullptr)
        *outFile = nullptr;
    const VError status = fImpl.Rename(newName);
    if (status != VE_OK) {
        return VFileError::ThrowNative(status, VE_FILE_CANNOT_RENAME, fPath,
                                       {FileErrorParameter::Text(FileErrorKeys::newname, newName)});
    }
    if (outFile != nullptr) {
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
    if (status == XMacFileManager::CarbonStatus(fnfErr))
        return VE_OK;
    return VFileError::ThrowNative(status, VE_FILE_CANNOT_DELETE, fPath);
}

VError VFile::GetContent(VMemoryBufferT<1024, 2, 1048576>& outContent) const {
    VFileDesc* opened = nullptr;
    VError error = Open(FA_READ, &opened, FO_Sequential);
    StFileDesc desc(opened);
    if (error != VE_OK)
        return error;
    const int64_t size = desc->GetSize();
    if (size > int64_t(UINT32_MAX) || !outContent._Reallocate(uint32_t(size)))
        return VFileError::Throw(VE_MEMORY_FULL, fPath, {FileErrorParameter::Long8(FileErrorKeys::size, size)});
    outContent.SetDataSize(uint32_t(size));
    if (size != 0)
        error = desc->GetData(outContent.GetDataPtr(), uint32_t(size), 0);
    return error;
}

VError VFile::SetContent(const void* bytes, uint32_t count) const {
    VFileDesc* opened = nullptr;
    VError error = Open(FA_READ_WRITE, &opened, FO_Sequential | FO_Overwrite | FO_CreateIfNotFound);
    StFileDesc desc(opened);
    if (error == VE_OK)
        error = desc->SetSize(count);
    if (error == VE_OK)
        error = desc->PutData(bytes, count, 0);
    return error;
}

VError VFile::GetContentAsString(VString& outText, CharSet charSet, ECarriageReturnMode mode) const {
    StErrorContextInstaller context(true, false);
    VMemoryBufferT<1024, 2, 1048576> content;
    if (GetContent(content) != VE_OK) {
        outText.Clear();
        return context.GetLastError();
    }
    if (!outText.FromBlockWithOptionalBOM(content.GetDataPtr(), content.GetDataSize(), charSet))
        _ThrowError(VE_STREAM_NO_CONVERTER);
    if (!outText.ConvertCarriageReturns(mode))
        _ThrowError(VE_MEMORY_FULL);
    return context.GetLastError();
}

VError VFile::SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode, bool withBOM) const {
    StErrorContextInstaller context(true, false);
    VRefPtr<VFromUnicodeConverter> encoder;
    encoder.Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(charSet));
    if (!encoder || !encoder->IsValid()) {
        _ThrowError(VE_STREAM_NO_CONVERTER);
        return context.GetLastError();
    }
    StStringConverter<char> encoded(text, charSet, mode);
    if (!encoded.IsOK()) {
        _ThrowError(VE_MEMORY_FULL);
        return context.GetLastError();
    }
    VFileDesc* opened = nullptr;
    VError error = Open(FA_READ_WRITE, &opened, FO_Sequential | FO_Overwrite | FO_CreateIfNotFound);
    StFileDesc desc(opened);
    if (error == VE_OK) {
        uint32_t bomSize = 0;
        const void* bom = VTextConverters::Get()->GetBOMForCharSet(charSet, &bomSize);
        if (encoded.GetSize() != 0 && withBOM && bom != nullptr) {
            error = desc->SetSize(int64_t(bomSize) + encoded.GetSize());
            if (error == VE_OK)
                error = desc->PutDataAtPos(bom, bomSize);
        }
        if (error == VE_OK)
            desc->PutDataAtPos(encoded.GetCPointer(), encoded.GetSize());
    }
    return context.GetLastError();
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
    if (file->Create(FCR_Default) != VE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

} // namespace corv
