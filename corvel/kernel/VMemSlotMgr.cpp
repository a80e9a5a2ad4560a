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

template <class Act> VError VMemSlotMgr::_Locked(Act&& act) {
    VError error;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        error = act();
    }
    Raise(error);
    return error;
}

template <class Act> VError VMemSlotMgr::_WithValidSlot(OpaqueHandle* handle, Act&& act) {
    return _Locked([&]() -> VError {
        const uint32_t index = _GetValidIndex(handle);
        return index == 0 ? kErrInvalidHandle : act(fSlots[index - 1], index);
    });
}

template <class Fill> OpaqueHandle* VMemSlotMgr::_NewFilledHandle(uint32_t size, uint16_t granularity, Fill&& fill) {
    OpaqueHandle* handle = nullptr;
    _Locked([&] {
        VError error = VE_OK;
        handle = _NewHandle(size, granularity, error);
        if (handle != nullptr && size != 0)
            fill(*fSlots[DecodeHandle(handle) - 1].fHandle);
        return error;
    });
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandle(uint32_t size, uint16_t granularity) {
    return _NewFilledHandle(size, granularity, [](char*) {});
}

OpaqueHandle* VMemSlotMgr::NewHandleClear(uint32_t size, uint16_t granularity) {
    return _NewFilledHandle(size, granularity, [size](char* data) { std::memset(data, 0, size); });
}

OpaqueHandle* VMemSlotMgr::NewHandleFromData(const void* data, uint32_t size) {
    if (data == nullptr && size != 0)
        return nullptr; // nothing to copy from
    return _NewFilledHandle(size, 0, [data, size](char* copy) { std::memcpy(copy, data, size); });
}

OpaqueHandle* VMemSlotMgr::NewHandleFromHandle(OpaqueHandle* source) {
    OpaqueHandle* handle = nullptr;
    _WithValidSlot(source, [&](const VMemSlot& slot, uint32_t) {
        // Copied before the new slot is taken: growing the table moves every slot.
        const VMemSlot original = slot;
        VError error = VE_OK;
        handle = _NewHandle(original.fLogicalSize, original.fGranularity, error);
        if (handle != nullptr && original.fLogicalSize != 0)
            std::memcpy(*fSlots[DecodeHandle(handle) - 1].fHandle, *original.fHandle, original.fLogicalSize);
        return error;
    });
    return handle;
}

void VMemSlotMgr::DisposeHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return;
    _WithValidSlot(handle, [this](const VMemSlot& slot, uint32_t index) {
        XMacHandle block = slot.fHandle;
        _LooseSlot(index);
        Platform::DisposeHandle(block);
        return VE_OK;
    });
}

uint32_t VMemSlotMgr::GetHandleSize(OpaqueHandle* handle) {
    if (handle == nullptr)
        return 0;
    uint32_t size = 0;
    _WithValidSlot(handle, [&size](const VMemSlot& slot, uint32_t) {
        size = slot.fLogicalSize;
        return VE_OK;
    });
    return size;
}

bool VMemSlotMgr::SetHandleSize(OpaqueHandle* handle, uint32_t size) { return _SetHandleSize(handle, size, false); }

bool VMemSlotMgr::SetHandleSizeClear(OpaqueHandle* handle, uint32_t size) { return _SetHandleSize(handle, size, true); }

bool VMemSlotMgr::_SetHandleSize(OpaqueHandle* handle, uint32_t size, bool clear) {
    if (handle == nullptr)
        return false;
    bool done = false;
    _WithValidSlot(handle, [&](VMemSlot& slot, uint32_t) -> VError {
        if (slot.fLockCount != 0)
            return kErrResizeLocked;
        const uint32_t oldSize = slot.fLogicalSize;
        // A shrink gives memory back only when more than a granularity's worth would be freed; a growth
        // moves the block only beyond its physical size.
        const bool resize =
            size < oldSize ? uint64_t(size) + slot.fGranularity < slot.fPhysicalSize : size > slot.fPhysicalSize;
        if (resize) {
            uint32_t reserved = 0;
            if (!ReservedSize(size, slot.fGranularity, reserved))
                return kErrNoMemory;
            Platform::SetHandleSize(slot.fHandle, reserved);
            if (Platform::MemError() != Platform::kNoErr)
                return kErrNoMemory;
            slot.fPhysicalSize = Platform::GetHandleSize(slot.fHandle);
        }
        if (clear && size > oldSize)
            std::memset(*slot.fHandle + oldSize, 0, size - oldSize);
        slot.fLogicalSize = size;
        done = true;
        return VE_OK;
    });
    return done;
}

void* VMemSlotMgr::LockHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return nullptr;
    void* data = nullptr;
    _WithValidSlot(handle, [&data](VMemSlot& slot, uint32_t) {
        if (slot.fLogicalSize == 0)
            return VE_OK; // an empty handle has no data to keep in place
        // One more level would wrap the count to "unlocked" while every holder still relies on the data
        // address: refused.
        if (slot.fLockCount == std::numeric_limits<int16_t>::max())
            return kErrNoMemory;
        ++slot.fLockCount;
        data = *slot.fHandle;
        return VE_OK;
    });
    return data;
}

void VMemSlotMgr::UnlockHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return;
    _WithValidSlot(handle, [](VMemSlot& slot, uint32_t) {
        if (slot.fLogicalSize == 0)
            return VE_OK; // empty handles are never counted as locked
        if (slot.fLockCount == 0)
            return kErrUnlockUnlocked;
        --slot.fLockCount;
        return VE_OK;
    });
}

bool VMemSlotMgr::IsLocked(OpaqueHandle* handle) {
    if (handle == nullptr)
        return false;
    bool locked = false;
    _WithValidSlot(handle, [&locked](const VMemSlot& slot, uint32_t) {
        locked = slot.fLockCount != 0;
        return VE_OK;
    });
    return locked;
}

OpaqueHandle* VMemSlotMgr::InsertTrueHandle(XMacHandle platformHandle) {
    if (platformHandle == nullptr)
        return nullptr;
    OpaqueHandle* handle = nullptr;
    _Locked([&] {
        VError error = VE_OK;
        const uint32_t index = _GetSlot(error);
        if (index != 0) {
            Platform::HUnlock(platformHandle);
            const uint32_t size = Platform::GetHandleSize(platformHandle);
            fSlots[index - 1] = VMemSlot{platformHandle, size, size, 0, 0};
            handle = EncodeHandle(index);
        }
        return error;
    });
    return handle;
}

XMacHandle VMemSlotMgr::ForgetTrueHandle(OpaqueHandle* handle) {
    if (handle == nullptr)
        return nullptr;
    XMacHandle block = nullptr;
    _WithValidSlot(handle, [&](const VMemSlot& slot, uint32_t index) {
        block = slot.fHandle;
        _LooseSlot(index);
        return VE_OK;
    });
    return block;
}

void* VMemSlotMgr::NewPtr(OpaqueHandle* handle) {
    uint32_t size = 0;
    const char* data = nullptr;
    const VError error = _WithValidSlot(handle, [&](const VMemSlot& slot, uint32_t) {
        size = slot.fLogicalSize;
        data = *slot.fHandle;
        return VE_OK;
    });
    if (error != VE_OK)
        return nullptr;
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
