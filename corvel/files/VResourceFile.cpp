// VResourceFile and VMacResFile: files of typed, numbered and optionally named blocks of data, read and written
// through the platform's resource manager.
#include "corvel/files/VResourceFile.h"

#include "corvel/files/VFileError.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VResourceIterator.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/files/mac/internal/XMacBigEndian.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VArrayLong.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VBlob.h"

#include <algorithm>
#include <cstdlib>

namespace corv {

namespace {

constexpr VError VE_RES_BAD_ARGUMENT = VE_CORV(3);
constexpr VError VE_RES_CANNOT_LOCK = VE_CORV(104);
constexpr VError VE_RES_NO_FILE = VE_CORV(201);
constexpr VError VE_RES_FILE_OPEN = VE_CORV(202);
constexpr VError VE_RES_BAD_ID = VE_CORV(402);

/// Data of more bytes than this is written by resizing the resource and writing it in place.
constexpr uint32_t kWholeWriteLimit = 4096;

const VString kStringType("STR ");
const VString kStringListType("STR#");

[[nodiscard]] VError ResourceNotFound() { return XMacFileManager::CarbonStatus(resNotFound); }

bool IsShortID(int32_t id) { return id >= INT16_MIN && id <= INT16_MAX; }

/// The name in the system's 8-bit character set; false when it does not fit in 255 bytes.
bool NameBytes(const VString& name, std::string& outBytes) {
    StStringConverter<char> bytes(name, VTC_SYSTEM_DEFAULT);
    if (!bytes.IsOK() || bytes.GetSize() > XMacResourceManager::kMaxNameBytes)
        return false;
    outBytes.assign(bytes.GetCPointer(), bytes.GetSize());
    return true;
}

void NameText(const std::string& bytes, VString& outName) {
    outName.FromBlock(bytes.data(), uint32_t(bytes.size()), VTC_SYSTEM_DEFAULT);
}

/// A new handle of the memory manager holding a copy of the bytes; null when there is no manager or memory.
OpaqueHandle* NewHandleOf(const std::vector<unsigned char>& data) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    return manager != nullptr ? manager->NewHandleFromData(data.data(), uint32_t(data.size())) : nullptr;
}

/// Walks the length-prefixed strings that follow the 16-bit count of a string list: the `index`-th (1-based)
/// into `outBytes`. False when the list holds fewer strings or ends inside one.
bool StringOfList(const std::vector<unsigned char>& list, int32_t index, std::string& outBytes) {
    if (list.size() < 2 || index < 1)
        return false;
    const int32_t count = internal::ReadBigEndian<uint16_t>(list.data());
    if (index > count)
        return false;
    size_t at = 2;
    for (int32_t i = 1; i <= index; ++i) {
        if (at >= list.size() || at + 1 + list[at] > list.size())
            return false;
        if (i == index)
            outBytes.assign(reinterpret_cast<const char*>(list.data() + at + 1), list[at]);
        at += 1 + size_t(list[at]);
    }
    return true;
}

} // namespace

// ---- VResourceFile

bool VResourceFile::Init() { return true; }

void VResourceFile::DeInit() {}

VError VResourceFile::CopyResourcesInto(VResourceFile& target) const {
    if (!IsValid() || !target.IsValid())
        return VE_RES_NO_FILE;
    VArrayString types;
    VError error = GetResourceListTypes(types);
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    VString type;
    VString name;
    for (VIndex t = types.GetCount(); t >= 1 && error == VE_OK; --t) {
        types.GetString(type, t);
        VArrayLong ids;
        error = GetResourceListIDs(type, ids);
        DebugMsg("copying %d ressources of type '%S'\n", int(ids.GetCount()), static_cast<const VObject*>(&type));
        for (VIndex i = ids.GetCount(); i >= 1 && error == VE_OK; --i) {
            const int32_t id = ids.GetLong(i);
            OpaqueHandle* data = GetResource(type, id);
            // A resource without a name keeps the empty name.
            (void)GetResourceName(type, id, name);
            const uint32_t size = manager != nullptr ? manager->GetHandleSize(data) : 0;
            const void* bytes = size != 0 ? manager->LockHandle(data) : nullptr;
            error = size != 0 && bytes == nullptr
                        ? VE_RES_CANNOT_LOCK
                        : target.WriteResource(type, id, bytes, size, name.IsEmpty() ? nullptr : &name);
            if (bytes != nullptr)
                manager->UnlockHandle(data);
            if (manager != nullptr)
                manager->DisposeHandle(data);
            VTaskMgr::Yield();
        }
    }
    DebugMsg("Done !!\n");
    return error;
}

void VResourceFile::GetStringList(int32_t listID, VArrayString& outStrings) const {
    outStrings.Destroy();
    VString text;
    for (int32_t index = 1; index <= UINT16_MAX && GetString(text, listID, index); ++index)
        outStrings.AppendString(text);
}

void VResourceFile::GetStringList(const VString& name, VArrayString& outStrings) const {
    outStrings.Destroy();
    int32_t id = 0;
    if (GetResourceID(kStringListType, name, id) == VE_OK)
        GetStringList(id, outStrings);
}

VError VResourceFile::Flush() { return VE_OK; }

VError VResourceFile::WriteResourceHandle(const VString& type, int32_t id, OpaqueHandle* handle, const VString* name) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    const uint32_t size = manager != nullptr ? manager->GetHandleSize(handle) : 0;
    if (size == 0)
        return WriteResource(type, id, nullptr, 0, name);
    const void* bytes = manager->LockHandle(handle);
    if (bytes == nullptr)
        return VE_RES_CANNOT_LOCK;
    const VError error = WriteResource(type, id, bytes, size, name);
    manager->UnlockHandle(handle);
    return error;
}

VError VResourceFile::AddResourceHandle(const VString& type, OpaqueHandle* handle, const VString* name,
                                        int32_t& outID) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    const uint32_t size = manager != nullptr ? manager->GetHandleSize(handle) : 0;
    if (size == 0)
        return AddResource(type, nullptr, 0, name, outID);
    const void* bytes = manager->LockHandle(handle);
    if (bytes == nullptr) {
        outID = 0;
        return VE_RES_CANNOT_LOCK;
    }
    const VError error = AddResource(type, bytes, size, name, outID);
    manager->UnlockHandle(handle);
    return error;
}

// ---- VMacResFile

VMacResFile::VMacResFile(int16_t refNum)
    : fRefNum(XMacResourceManager::IsOpenResFile(refNum) ? refNum : XMacResourceManager::kNoFile) {
    uint16_t attributes = 0;
    if (fRefNum != XMacResourceManager::kNoFile && XMacResourceManager::GetResFileAttrs(fRefNum, attributes) == VE_OK)
        fReadOnly = (attributes & XMacResourceManager::kMapReadOnly) != 0 || !XMacResourceManager::IsWritable(fRefNum);
}

VMacResFile::VMacResFile(const VFilePath& path, FileAccess access, bool create)
    : fRefNum(XMacResourceManager::kNoFile) {
    // A constructor has no result: a file that cannot be opened keeps no reference number, which its users test.
    (void)_Open(path, access, create);
}

VMacResFile::~VMacResFile() {
    if (fRefNum == XMacResourceManager::kNoFile)
        return;
    if (fOpenedHere)
        // A destructor has no result: what cannot be closed or written on the way out is dropped.
        (void)XMacResourceManager::CloseResFile(fRefNum);
    else if (!fReadOnly)
        (void)XMacResourceManager::UpdateResFile(fRefNum);
}

void VMacResFile::DoOnRefCountZero() {
    if (IsValid())
        // The last release has no result: what cannot be closed then is dropped.
        (void)Close();
    VResourceFile::DoOnRefCountZero();
}

VError VMacResFile::Open(const VFilePath& path, FileAccess access, bool create) { return _Open(path, access, create); }

VError VMacResFile::_Open(const VFilePath& path, FileAccess access, bool create) {
    if (IsValid())
        return VE_RES_FILE_OPEN;
    fOpenedHere = true;
    char* posix = XMacCarbonFile::PosixPathFromHFSPath(path.GetPath(), false);
    if (posix == nullptr || !path.IsFile()) {
        std::free(posix);
        return XMacFileManager::CarbonStatus(fnfErr);
    }
    XMacResourceManager::EPermission permission = XMacResourceManager::kCurrentPermission;
    if (access == FA_READ)
        permission = XMacResourceManager::kReadPermission;
    else if (access == FA_READ_WRITE)
        permission = XMacResourceManager::kWritePermission;
    else if (access == FA_SHARED)
        permission = XMacResourceManager::kSharedPermission;
    FSRef existing;
    if (create && XMacFileManager::MakeRef(posix, true, existing) != VE_OK) {
        // A new resource file is of the unknown type and creator '????'.
        if (XMacResourceManager::CreateResFile(posix) == VE_OK)
            // The type and creator are a courtesy: the file is made either way, and its opening answers below.
            (void)XMacFileMetadata::SetTypeAndCreator(posix, 0x3F3F3F3F, 0x3F3F3F3F);
    }
    int16_t refNum = XMacResourceManager::kNoFile;
    VError status = XMacResourceManager::OpenResFile(posix, permission, refNum);
    if (status != VE_OK && create && XMacResourceManager::CreateResFile(posix) == VE_OK)
        status = XMacResourceManager::OpenResFile(posix, permission, refNum);
    std::free(posix);
    fRefNum = refNum;
    uint16_t attributes = 0;
    fReadOnly = refNum == XMacResourceManager::kNoFile || access == FA_READ ||
                XMacResourceManager::GetResFileAttrs(refNum, attributes) != VE_OK ||
                (attributes & XMacResourceManager::kMapReadOnly) != 0 || !XMacResourceManager::IsWritable(refNum);
    return status;
}

VError VMacResFile::Close() {
    if (!IsValid())
        return VE_RES_NO_FILE;
    const VError status = fOpenedHere ? XMacResourceManager::CloseResFile(fRefNum) : VE_OK;
    fRefNum = XMacResourceManager::kNoFile;
    fReadOnly = true;
    _ForgetStringList();
    return status;
}

VError VMacResFile::Flush() {
    _ForgetStringList();
    return IsValid() && !fReadOnly ? XMacResourceManager::UpdateResFile(fRefNum) : VE_OK;
}

bool VMacResFile::IsValid() const { return fRefNum != XMacResourceManager::kNoFile; }

void VMacResFile::_ForgetStringList() const {
    fStringList.clear();
    fHasStringList = false;
}

VError VMacResFile::_Find(const VString& type, int32_t id, const VString* name, uint32_t& outType,
                          XMacResourceManager::ResourceInfo& outInfo) const {
    outType = 0;
    outInfo = XMacResourceManager::ResourceInfo();
    if (!IsValid())
        return VE_RES_NO_FILE;
    if (name == nullptr && !IsShortID(id))
        return VE_RES_BAD_ID;
    outType = type.GetOsType();
    if (outType == 0)
        return VE_RES_BAD_ARGUMENT;
    if (name == nullptr)
        return XMacResourceManager::GetResourceInfo(fRefNum, outType, int16_t(id), outInfo);
    std::string bytes;
    if (!NameBytes(*name, bytes))
        return ResourceNotFound();
    return XMacResourceManager::GetNamedResourceInfo(fRefNum, outType, bytes, outInfo);
}

VError VMacResFile::_Read(const VString& type, int32_t id, const VString* name,
                          std::vector<unsigned char>& outData) const {
    outData.clear();
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    const VError status = _Find(type, id, name, code, info);
    return status != VE_OK ? status : XMacResourceManager::ReadResource(fRefNum, code, info.fID, outData);
}

OpaqueHandle* VMacResFile::GetResource(const VString& type, int32_t id) const {
    std::vector<unsigned char> data;
    return _Read(type, id, nullptr, data) == VE_OK ? NewHandleOf(data) : nullptr;
}

OpaqueHandle* VMacResFile::GetResource(const VString& type, const VString& name) const {
    std::vector<unsigned char> data;
    return _Read(type, 0, &name, data) == VE_OK ? NewHandleOf(data) : nullptr;
}

bool VMacResFile::GetResource(const VString& type, int32_t id, VBlob& outData) const {
    // Emptying a blob cannot fail.
    (void)outData.SetSize(0);
    std::vector<unsigned char> data;
    return _Read(type, id, nullptr, data) == VE_OK && outData.FromData(data.data(), uint32_t(data.size())) == VE_OK;
}

bool VMacResFile::ResourceExists(const VString& type, int32_t id) const {
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    return _Find(type, id, nullptr, code, info) == VE_OK;
}

bool VMacResFile::ResourceExists(const VString& type, const VString& name) const {
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    return _Find(type, 0, &name, code, info) == VE_OK;
}

VError VMacResFile::GetResourceSize(const VString& type, int32_t id, int64_t& outSize) const {
    return _GetSize(type, id, nullptr, outSize);
}

VError VMacResFile::GetResourceSize(const VString& type, const VString& name, int64_t& outSize) const {
    return _GetSize(type, 0, &name, outSize);
}

VError VMacResFile::_GetSize(const VString& type, int32_t id, const VString* name, int64_t& outSize) const {
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    const VError status = _Find(type, id, name, code, info);
    outSize = info.fSize;
    return status;
}

VError VMacResFile::WriteResource(const VString& type, int32_t id, const void* data, uint32_t length,
                                  const VString* name) {
    if (!IsValid())
        return VE_RES_NO_FILE;
    if (fReadOnly)
        return VE_ACCESS_DENIED;
    if (!IsShortID(id) || (data == nullptr && length != 0))
        return VE_RES_BAD_ARGUMENT;
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    VError status = _Find(type, id, nullptr, code, info);
    const bool exists = status == VE_OK;
    const int16_t shortID = int16_t(id);
    if (!exists && status != ResourceNotFound())
        return status;
    std::string nameBytes;
    if (name != nullptr && !NameBytes(*name, nameBytes))
        return VE_RES_BAD_ARGUMENT;
    const std::string* newName = name != nullptr && !nameBytes.empty() ? &nameBytes : nullptr;
    _ForgetStringList();
    if (exists) {
        status = name != nullptr ? XMacResourceManager::SetResourceName(fRefNum, code, shortID, newName) : VE_OK;
        if (status == VE_OK && length <= kWholeWriteLimit)
            status = XMacResourceManager::ReplaceResource(fRefNum, code, shortID, data, length);
        else if (status == VE_OK)
            status = XMacResourceManager::SetResourceSize(fRefNum, code, shortID, length);
        if (status == VE_OK && length > kWholeWriteLimit)
            status = XMacResourceManager::WritePartialResource(fRefNum, code, shortID, 0, data, length);
        return status;
    }
    if (length <= kWholeWriteLimit)
        return XMacResourceManager::AddResource(fRefNum, code, shortID, newName, data, length);
    status = XMacResourceManager::AddResource(fRefNum, code, shortID, newName, nullptr, 0);
    if (status == VE_OK)
        status = XMacResourceManager::SetResourceSize(fRefNum, code, shortID, length);
    if (status == VE_OK)
        status = XMacResourceManager::WritePartialResource(fRefNum, code, shortID, 0, data, length);
    // A resource that could not be written whole does not stay half made.
    if (status != VE_OK)
        // The write's error is the answer; a resource that cannot be removed either is left to it.
        (void)XMacResourceManager::RemoveResource(fRefNum, code, shortID);
    return status;
}

VError VMacResFile::AddResource(const VString& type, const void* data, uint32_t length, const VString* name,
                                int32_t& outID) {
    outID = 0;
    if (!IsValid())
        return VE_RES_NO_FILE;
    const uint32_t code = type.GetOsType();
    if (code == 0)
        return VE_RES_BAD_ARGUMENT;
    if (fReadOnly)
        return VE_ACCESS_DENIED;
    int16_t id = 0;
    VError status = XMacResourceManager::UniqueID(fRefNum, code, id);
    if (status == VE_OK)
        status = WriteResource(type, id, data, length, name);
    if (status == VE_OK)
        outID = id;
    return status;
}

VError VMacResFile::DeleteResource(const VString& type, int32_t id) { return _Delete(type, id, nullptr); }

VError VMacResFile::DeleteResource(const VString& type, const VString& name) { return _Delete(type, 0, &name); }

VError VMacResFile::_Delete(const VString& type, int32_t id, const VString* name) {
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    VError status = _Find(type, id, name, code, info);
    if (status == VE_OK) {
        _ForgetStringList();
        status = XMacResourceManager::RemoveResource(fRefNum, code, info.fID);
    }
    return status;
}

VError VMacResFile::GetResourceID(const VString& type, const VString& name, int32_t& outID) const {
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    const VError status = _Find(type, 0, &name, code, info);
    outID = info.fID;
    return status;
}

VError VMacResFile::GetResourceName(const VString& type, int32_t id, VString& outName) const {
    outName.Clear();
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    const VError status = _Find(type, id, nullptr, code, info);
    NameText(info.fName, outName);
    return status;
}

VError VMacResFile::SetResourceName(const VString& type, int32_t id, const VString& name) {
    if (IsValid() && fReadOnly)
        return VE_ACCESS_DENIED;
    uint32_t code = 0;
    XMacResourceManager::ResourceInfo info;
    VError status = _Find(type, id, nullptr, code, info);
    std::string bytes;
    if (status == VE_OK && !NameBytes(name, bytes))
        status = VE_RES_BAD_ARGUMENT;
    if (status == VE_OK) {
        _ForgetStringList();
        status = XMacResourceManager::SetResourceName(fRefNum, code, info.fID, bytes.empty() ? nullptr : &bytes);
    }
    return status;
}

bool VMacResFile::GetString(VString& outText, int32_t id) const {
    std::vector<unsigned char> data;
    if (_Read(kStringType, id, nullptr, data) != VE_OK || data.empty() || size_t(data[0]) + 1 > data.size())
        return false;
    NameText(std::string(reinterpret_cast<const char*>(data.data() + 1), data[0]), outText);
    return true;
}

bool VMacResFile::GetString(VString& outText, int32_t listID, int32_t index) const {
    std::vector<unsigned char> read;
    const std::vector<unsigned char>* list = &read;
    if (fReadOnly && fHasStringList && fStringListID == listID) {
        list = &fStringList;
    } else {
        if (_Read(kStringListType, listID, nullptr, read) != VE_OK)
            return false;
        if (fReadOnly) {
            fStringList = std::move(read);
            fStringListID = listID;
            fHasStringList = true;
            list = &fStringList;
        }
    }
    std::string bytes;
    if (!StringOfList(*list, index, bytes))
        return false;
    NameText(bytes, outText);
    return true;
}

VResourceIterator* VMacResFile::NewIterator(const VString& type) const {
    const uint32_t code = type.GetOsType();
    if (!IsValid() || code == 0)
        return nullptr;
    return new VMacResourceIterator(fRefNum, fUseChain, code);
}

VError VMacResFile::_ListResources(const VString& type,
                                   std::vector<XMacResourceManager::ResourceInfo>& outResources) const {
    outResources.clear();
    if (!IsValid())
        return VE_RES_NO_FILE;
    const uint32_t code = type.GetOsType();
    if (code == 0)
        return VE_RES_BAD_ARGUMENT;
    return XMacResourceManager::GetResources(fRefNum, code, outResources);
}

VError VMacResFile::GetResourceListNames(const VString& type, VArrayString& outNames) const {
    outNames.Destroy();
    std::vector<XMacResourceManager::ResourceInfo> resources;
    const VError status = _ListResources(type, resources);
    std::vector<std::string> listed;
    VString name;
    for (const XMacResourceManager::ResourceInfo& resource : resources) {
        if (resource.fName.empty() || std::find(listed.begin(), listed.end(), resource.fName) != listed.end())
            continue;
        listed.push_back(resource.fName);
        NameText(resource.fName, name);
        outNames.AppendString(name);
    }
    return status;
}

VError VMacResFile::GetResourceListIDs(const VString& type, VArrayLong& outIDs) const {
    outIDs.Destroy();
    std::vector<XMacResourceManager::ResourceInfo> resources;
    const VError status = _ListResources(type, resources);
    for (const XMacResourceManager::ResourceInfo& resource : resources)
        outIDs.AppendLong(resource.fID);
    return status;
}

VError VMacResFile::GetResourceListTypes(VArrayString& outTypes) const {
    outTypes.Destroy();
    if (!IsValid())
        return VE_RES_NO_FILE;
    std::vector<uint32_t> types;
    const VError status = XMacResourceManager::GetTypes(fRefNum, types);
    for (const uint32_t code : types)
        outTypes.AppendString(VOsTypeString(code));
    return status;
}

} // namespace corv
