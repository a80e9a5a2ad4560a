// The handle manager: numbered slots over platform relocatable blocks.
#include "corvel/kernel/VMemSlotMgr.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/mac/XMacMemoryHandles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace corv {

/// One handle. A free slot has no platform block and keeps the next free slot's index in
/// fLogicalSize (0 at the end of the list).
struct VMemSlot {
    XMacHandle fHandle;
    uint32_t fPhysicalSize;
    uint32_t fLogicalSize;
    uint16_t fGranularity;
    int16_t fLockCount;
};
static_assert(std::is_trivially_copyable_v<VMemSlot>, "slots live in a block that is moved by realloc");

namespace {

using Platform = XMacMemoryHandles;

constexpr uint32_t kHandleMask = 0x7FFFFFFF;
constexpr uint32_t kSlotGrowth = 128;
/// The highest slot count: its index must encode to a non-null value and the table's byte size
/// must fit in 32 bits.
constexpr uint32_t kMaxSlots = std::min<uint64_t>(kHandleMask - 1, UINT32_MAX / sizeof(VMemSlot));

constexpr VError kErrNoMemory = VE_CORV(100);
constexpr VError kErrInvalidHandle = VE_CORV(102);
constexpr VError kErrResizeLocked = VE_CORV(103);
constexpr VError kErrUnlockUnlocked = VE_CORV(105);

OpaqueHandle* EncodeHandle(uint32_t index) {
    return reinterpret_cast<OpaqueHandle*>(static_cast<uintptr_t>(~index & kHandleMask));
}

/// The slot index a handle value names, bit 31 ignored; 0 for values no slot can have (0x7FFFFFFF,
/// and values with bits above 31, which no 32-bit code carries).
uint32_t DecodeHandle(OpaqueHandle* handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value > UINT32_MAX)
        return 0;
    return ~static_cast<uint32_t>(value) & kHandleMask;
}

/// The block size reserved for `size` bytes: the size itself without a granularity, else the next
/// multiple of the granularity strictly above it. False when that does not fit in 32 bits.
bool ReservedSize(uint32_t size, uint16_t granularity, uint32_t& reserved) {
    if (granularity == 0) {
        reserved = size;
        return true;
    }
    const uint64_t wanted = uint64_t(granularity) * (uint64_t(size / granularity) + 1);
    if (wanted > UINT32_MAX)
        return false;
    reserved = static_cast<uint32_t>(wanted);
    return true;
}

/// Errors are raised once the table's mutex is released, so that whatever the error layer does
/// may use the handle manager again.
void Raise(VError error) {
    if (error != VE_OK)
        _ThrowError(error);
}

} // namespace

VMemSlotMgr::VMemSlotMgr() : fTable(Platform::NewHandle(0)) {}

VMemSlotMgr::~VMemSlotMgr() {
    for (uint32_t index = fCount; index >= 1; --index) {
        VMemSlot& slot = fSlots[index - 1];
        if (slot.fHandle != nullptr) {
            slot.fLockCount = 0;
            Platform::DisposeHandle(slot.fHandle);
            slot.fHandle = nullptr;
        }
    }
    if (fTable != nullptr)
        Platform::DisposeHandle(fTable);
}

uint32_t VMemSlotMgr::_GetValidIndex(OpaqueHandle* handle) const {
    const uint32_t index = DecodeHandle(handle);
    if (index == 0 || index > fCount || fSlots[index - 1].fHandle == nullptr)
        return 0;
    return index;
}

uint32_t VMemSlotMgr::_GetSlot(VError& error) {
    uint32_t index = fFirstFree;
    if (index != 0) {
        fFirstFree = fSlots[index - 1].fLogicalSize;
    } else {
        if (fCount == fCapacity) {
            if (fCapacity > kMaxSlots - kSlotGrowth) {
                error = kErrNoMemory;
                return 0;
            }
            const uint32_t capacity = fCapacity + kSlotGrowth;
            Platform::SetHandleSize(fTable, capacity * uint32_t(sizeof(VMemSlot)));
            if (Platform::MemError() != Platform::kNoErr) {
                error = kErrNoMemory;
                return 0;
            }
            fSlots = reinterpret_cast<VMemSlot*>(*fTable);
            fCapacity = capacity;
        }
        index = ++fCount;
    }
    fSlots[index - 1] = VMemSlot{nullptr, 0, 0, 0, 0};
    return index;
}

void VMemSlotMgr::_LooseSlot(uint32_t index) {
    fSlots[index - 1] = VMemSlot{nullptr, 0, fFirstFree, 0, 0};
    fFirstFree = index;
}

OpaqueHandle* VMemSlotMgr::_NewHandle(uint32_t size, uint16_t granularity, VError& error) {
    uint32_t reserved = 0;
    if (!ReservedSize(size, granularity, reserved)) {
        error = kErrNoMemory;
        return nullptr;
    }
    const uint32_t index = _GetSlot(error);
    if (index == 0)
        return nullptr;
    XMacHandle block = Platform::NewHandle(reserved);
    if (block == nullptr) {
        // The platform's refusal is answered by null alone.
        _LooseSlot(index);
        return nullptr;
    }
    fSlots[index - 1] = VMemSlot{block, Platform::GetHandleSize(block), size, granularity, 0};
    return EncodeHandle(index);
}

OpaqueHandle* VMemSlotMgr::NewHandle(uint32_t size, uint16_t granularity) {
    VError error = VE_OK;
    OpaqueHandle* handle;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        handle = _NewHandle(size, granularity, error);
    }
    Raise(error);
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleClear(uint32_t size, uint16_t granularity) {
    VError error = VE_OK;
    OpaqueHandle* handle;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        handle = _NewHandle(size, granularity, error);
        if (handle != nullptr && size != 0)
            std::memset(*fSlots[DecodeHandle(handle) - 1].fHandle, 0, size);
    }
    Raise(error);
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleFromData(const void* data, uint32_t size) {
    if (data == nullptr && size != 0)
        return nullptr; // nothing to copy from
    VError error = VE_OK;
    OpaqueHandle* handle;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        handle = _NewHandle(size, 0, error);
        if (handle != nullptr && size != 0)
            std::memcpy(*fSlots[DecodeHandle(handle) - 1].fHandle, data, size);
    }
    Raise(error);
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleFromHandle(OpaqueHandle* source) {
    VError error = VE_OK;
    OpaqueHandle* handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t sourceIndex = _GetValidIndex(source);
        if (sourceIndex == 0) {
            error = kErrInvalidHandle;
        } else {
            // Taken before the new slot: growing the table moves every slot.
            const VMemSlot original = fSlots[sourceIndex - 1];
            handle = _NewHandle(original.fLogicalSize, original.fGranularity, error);
            if (handle != nullptr && original.fLogicalSize != 0)
                std::memcpy(*fSlots[DecodeHandle(handle) - 1].fHandle, *original.fHandle, original.fLogicalSize);
        }
    }
    Raise(error);
    return handle;
}

void VMemSlotMgr::DisposeHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return;
    VError error = VE_OK;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        if (index == 0) {
            error = kErrInvalidHandle;
        } else {
            XMacHandle block = fSlots[index - 1].fHandle;
            _LooseSlot(index);
            Platform::DisposeHandle(block);
        }
    }
    Raise(error);
}

uint32_t VMemSlotMgr::GetHandleSize(OpaqueHandle* handle) {
    if (handle == nullptr)
        return 0;
    uint32_t size = 0;
    bool valid;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        valid = index != 0;
        if (valid)
            size = fSlots[index - 1].fLogicalSize;
    }
    if (!valid)
        Raise(kErrInvalidHandle);
    return size;
}

bool VMemSlotMgr::SetHandleSize(OpaqueHandle* handle, uint32_t size) { return _SetHandleSize(handle, size, false); }

bool VMemSlotMgr::SetHandleSizeClear(OpaqueHandle* handle, uint32_t size) { return _SetHandleSize(handle, size, true); }

bool VMemSlotMgr::_SetHandleSize(OpaqueHandle* handle, uint32_t size, bool clear) {
    if (handle == nullptr)
        return false;
    VError error = VE_OK;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        if (index == 0) {
            error = kErrInvalidHandle;
        } else {
            VMemSlot& slot = fSlots[index - 1];
            const uint32_t oldSize = slot.fLogicalSize;
            bool resize;
            if (slot.fLockCount != 0) {
                error = kErrResizeLocked;
                resize = false;
            } else if (size < oldSize) {
                // A shrink gives memory back only when more than a granularity's worth would be freed.
                resize = uint64_t(size) + slot.fGranularity < slot.fPhysicalSize;
                if (!resize) {
                    slot.fLogicalSize = size;
                    done = true;
                }
            } else {
                resize = size > slot.fPhysicalSize;
                if (!resize) {
                    if (clear && size > oldSize)
                        std::memset(*slot.fHandle + oldSize, 0, size - oldSize);
                    slot.fLogicalSize = size;
                    done = true;
                }
            }
            if (resize) {
                uint32_t reserved = 0;
                if (!ReservedSize(size, slot.fGranularity, reserved)) {
                    error = kErrNoMemory;
                } else {
                    Platform::SetHandleSize(slot.fHandle, reserved);
                    if (Platform::MemError() != Platform::kNoErr) {
                        error = kErrNoMemory;
                    } else {
                        if (clear && size > oldSize)
                            std::memset(*slot.fHandle + oldSize, 0, size - oldSize);
                        slot.fPhysicalSize = Platform::GetHandleSize(slot.fHandle);
                        slot.fLogicalSize = size;
                        done = true;
                    }
                }
            }
        }
    }
    Raise(error);
    return done;
}

void* VMemSlotMgr::LockHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return nullptr;
    VError error = VE_OK;
    void* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        if (index == 0) {
            error = kErrInvalidHandle;
        } else {
            VMemSlot& slot = fSlots[index - 1];
            if (slot.fLogicalSize == 0) {
                // An empty handle has no data to keep in place.
            } else if (slot.fLockCount == std::numeric_limits<int16_t>::max()) {
                // One more level would wrap the count to "unlocked" while every holder still
                // relies on the data address: refused.
                error = kErrNoMemory;
            } else {
                ++slot.fLockCount;
                data = *slot.fHandle;
            }
        }
    }
    Raise(error);
    return data;
}

void VMemSlotMgr::UnlockHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return;
    VError error = VE_OK;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        if (index == 0) {
            error = kErrInvalidHandle;
        } else {
            VMemSlot& slot = fSlots[index - 1];
            if (slot.fLogicalSize == 0) {
                // Empty handles are never counted as locked.
            } else if (slot.fLockCount == 0) {
                error = kErrUnlockUnlocked;
            } else {
                --slot.fLockCount;
            }
        }
    }
    Raise(error);
}

bool VMemSlotMgr::IsLocked(OpaqueHandle* handle) {
    if (handle == nullptr)
        return false;
    bool locked = false;
    bool valid;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        valid = index != 0;
        if (valid)
            locked = fSlots[index - 1].fLockCount != 0;
    }
    if (!valid)
        Raise(kErrInvalidHandle);
    return locked;
}

OpaqueHandle* VMemSlotMgr::InsertTrueHandle(XMacHandle platformHandle) {
    if (platformHandle == nullptr)
        return nullptr;
    VError error = VE_OK;
    OpaqueHandle* handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetSlot(error);
        if (index != 0) {
            Platform::HUnlock(platformHandle);
            const uint32_t size = Platform::GetHandleSize(platformHandle);
            fSlots[index - 1] = VMemSlot{platformHandle, size, size, 0, 0};
            handle = EncodeHandle(index);
        }
    }
    Raise(error);
    return handle;
}

XMacHandle VMemSlotMgr::ForgetTrueHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return nullptr;
    XMacHandle block = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        if (index != 0) {
            block = fSlots[index - 1].fHandle;
            _LooseSlot(index);
        }
    }
    if (block == nullptr)
        Raise(kErrInvalidHandle);
    return block;
}

void* VMemSlotMgr::NewPtr(OpaqueHandle* handle) {
    uint32_t size = 0;
    const char* data = nullptr;
    bool valid;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const uint32_t index = _GetValidIndex(handle);
        valid = index != 0;
        if (valid) {
            size = fSlots[index - 1].fLogicalSize;
            data = *fSlots[index - 1].fHandle;
        }
    }
    if (!valid) {
        Raise(kErrInvalidHandle);
        return nullptr;
    }
    // The memory manager is asked outside the table's mutex: its purge handler may run host code.
    // The handle's data stays put meanwhile, since only the task using the handle resizes it.
    VCppMemMgr* manager = VObject::sCppMemMgr;
    if (manager == nullptr)
        return nullptr; // no memory manager outside library entry and exit
    void* block = manager->Malloc(size, false, static_cast<VMemTag>(FourCC("slot")), -1);
    if (block != nullptr && size != 0)
        std::memcpy(block, data, size);
    return block;
}

uint32_t VMemSlotMgr::GetFreeMemory() { return XMacMemoryMgr::GetFreeMemory(); }

void VMemSlotMgr::SetWithLeaksCheck(bool /*check*/) {}

void VMemSlotMgr::DumpLeaks() {}

uint32_t VMemSlotMgr::CountSlots() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCount;
}

uint32_t VMemSlotMgr::GetSlotCapacity() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCapacity;
}

} // namespace corv
