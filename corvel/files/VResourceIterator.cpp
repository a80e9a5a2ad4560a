// VResourceIterator and its platform and generic forms: walking the resources of one type of a resource file.
#include "corvel/files/VResourceIterator.h"

#include "corvel/files/VResourceFile.h"
#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/values/VArrayLong.h"

namespace corv {

// ---- VResourceIterator

VResourceIterator::VResourceIterator(bool loaded) : fPosition(loaded ? 0 : -1) {}

// A position of -1 means the ids have not been read yet, 0 means before the first, and 1 to the
// count names a current resource. The ids are read once and kept, so a resource added to the file
// afterwards is not visited.
void VResourceIterator::_EnsureLoaded() {
    if (fPosition >= 0)
        return;
    fIDs.clear();
    _Load();
    fPosition = 0;
}

// Positions count from 1 and the vector from 0, so position 3 reads fIDs[2]. Anything out of
// range, including -1 and 0, gives null. The data is fetched anew on each call.
OpaqueHandle* VResourceIterator::_At(int32_t position) const {
    return position >= 1 && position <= _Count() ? _Resource(fIDs[size_t(position - 1)]) : nullptr;
}

OpaqueHandle* VResourceIterator::First() {
    _EnsureLoaded();
    fPosition = _Count() > 0 ? 1 : 0;
    return _At(fPosition);
}

OpaqueHandle* VResourceIterator::Last() {
    _EnsureLoaded();
    fPosition = _Count();
    return _At(fPosition);
}

// Before loading, this acts as First. At the last resource it gives null and stays there: with
// three ids, Next at 3 leaves the position at 3, and Previous then gives the second. Null can also
// mean that a resource could not be fetched, in which case the position has still advanced.
OpaqueHandle* VResourceIterator::Next() {
    if (fPosition < 0)
        return First();
    if (fPosition >= _Count())
        return nullptr;
    return _At(++fPosition);
}

// Stepping back from 1 moves to 0 and gives null, so a following Next gives the first resource
// again.
OpaqueHandle* VResourceIterator::Previous() {
    if (fPosition <= 0 || fPosition > _Count())
        return nullptr;
    return _At(--fPosition);
}

OpaqueHandle* VResourceIterator::Current() { return _At(fPosition); }

bool VResourceIterator::SetPos(int32_t position) {
    _EnsureLoaded();
    // A position out of range leaves the current one as it was.
    if (position < 1 || position > _Count())
        return false;
    fPosition = position;
    return true;
}

void VResourceIterator::SetCurrent(OpaqueHandle*) {}

int32_t VResourceIterator::GetCurrentResourceID() const {
    return fPosition >= 1 && fPosition <= _Count() ? fIDs[size_t(fPosition - 1)] : 0;
}

void VResourceIterator::GetCurrentResourceName(VString& outName) const {
    outName.Clear();
    if (fPosition >= 1 && fPosition <= _Count())
        _Name(fIDs[size_t(fPosition - 1)], outName);
}

// ---- VMacResourceIterator

VMacResourceIterator::VMacResourceIterator(int16_t refNum, bool useChain, uint32_t type)
    : VResourceIterator(false), fRefNum(refNum), fUseChain(useChain), fType(type) {}

void VMacResourceIterator::_Load() {
    std::vector<XMacResourceManager::ResourceInfo> resources;
    // A type the file cannot list gives no resources, and the iteration is empty.
    (void)XMacResourceManager::GetResources(fRefNum, fType, resources);
    for (const XMacResourceManager::ResourceInfo& resource : resources)
        fIDs.push_back(resource.fID);
}

OpaqueHandle* VMacResourceIterator::_Resource(int32_t id) const {
    std::vector<unsigned char> data;
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    // The id came from this file's own listing in _Load, as a resource's fID.
    if (manager == nullptr || XMacResourceManager::ReadResource(fRefNum, fType, int16_t(id), data) != VE_OK)
        return nullptr;
    return manager->NewHandleFromData(data.data(), uint32_t(data.size()));
}

void VMacResourceIterator::_Name(int32_t id, VString& outName) const {
    XMacResourceManager::ResourceInfo info;
    if (XMacResourceManager::GetResourceInfo(fRefNum, fType, int16_t(id), info) == VE_OK)
        outName.FromBlock(info.fName.data(), uint32_t(info.fName.size()), VTC_SYSTEM_DEFAULT);
}

// ---- VClassicResourceIterator

VClassicResourceIterator::VClassicResourceIterator(const VResourceFile& file, const VString& type)
    : VResourceIterator(true), fFile(file), fType(type) {
    // The base constructor cannot reach this class's _Load, so it is called here. Passing true to
    // the base set the position to 0, which keeps _EnsureLoaded from loading a second time.
    _Load();
}

void VClassicResourceIterator::_Load() {
    VArrayLong ids;
    // A type the file cannot list gives no ids, and the iteration is empty.
    (void)fFile.GetResourceListIDs(fType, ids);
    // VArrayLong is indexed from 1, unlike fIDs.
    for (VIndex i = 1; i <= ids.GetCount(); ++i)
        fIDs.push_back(ids.GetLong(i));
}

OpaqueHandle* VClassicResourceIterator::_Resource(int32_t id) const { return fFile.GetResource(fType, id); }

// A resource without a name keeps the empty name.
void VClassicResourceIterator::_Name(int32_t id, VString& outName) const {
    (void)fFile.GetResourceName(fType, id, outName);
}

} // namespace corv
