// The handle manager: numbered slots over platform relocatable blocks.
#pragma once

#include "corvel/kernel/VLeaksChecker.h"
#include "corvel/kernel/VMemoryMgr.h"

#include <mutex>

namespace corv {

struct VMemSlot;

/// The library's handle manager (one instance, made at library entry). Each handle is a slot of one
/// table: its platform block, the block's physical size, the logical size the caller sees, a growth
/// granularity and a lock count. Handles are made and freed from any task: the table is guarded by
/// a mutex of its own. Each handle is used by one task at a time; the data address answered by
/// LockHandle stays valid until that task unlocks and resizes or disposes the handle.
class VMemSlotMgr : public VMemoryMgr {
public:
    /// An empty table: nothing handed out, capacity 0.
    VMemSlotMgr();
    /// Frees every block still in the table, then the table.
    ~VMemSlotMgr() override;

    OpaqueHandle* NewHandle(uint32_t size, uint16_t granularity = 0) override;
    OpaqueHandle* NewHandleFromHandle(OpaqueHandle* handle) override;
    OpaqueHandle* NewHandleFromData(const void* data, uint32_t size) override;
    OpaqueHandle* NewHandleClear(uint32_t size, uint16_t granularity = 0) override;
    void DisposeHandle(OpaqueHandle* handle) override;
    uint32_t GetHandleSize(OpaqueHandle* handle) override;
    bool SetHandleSize(OpaqueHandle* handle, uint32_t size) override;
    bool SetHandleSizeClear(OpaqueHandle* handle, uint32_t size) override;
    void* LockHandle(OpaqueHandle* handle) override;
    void UnlockHandle(OpaqueHandle* handle) override;
    bool IsLocked(OpaqueHandle* handle) override;
    OpaqueHandle* InsertTrueHandle(XMacHandle platformHandle) override;
    XMacHandle ForgetTrueHandle(OpaqueHandle* handle) override;
    void* NewPtr(OpaqueHandle* handle) override;
    uint32_t GetFreeMemory() override;
    /// Leak checking of handles is not kept: does nothing.
    void SetWithLeaksCheck(bool check) override;
    /// Does nothing.
    void DumpLeaks() override;

    /// The number of slots handed out so far, in use or free: the highest slot index in use.
    uint32_t CountSlots() const;
    /// The number of slots the table holds before it grows (by 128 slots at a time).
    uint32_t GetSlotCapacity() const;

private:
    /// The index of a valid handle's slot, else 0.
    // Requires: fMutex held.
    uint32_t _GetValidIndex(OpaqueHandle* handle) const;
    /// A slot taken from the free list, else a new one (the table grows when full); 0 and `error`
    /// set to 100 when the table cannot grow. The slot's fields are cleared.
    // Requires: fMutex held.
    uint32_t _GetSlot(VError& error);
    /// Clears the slot and pushes it on the free list.
    // Requires: fMutex held.
    void _LooseSlot(uint32_t index);
    /// The body of NewHandle: null when no slot or no block could be had (`error` set for the former).
    // Requires: fMutex held.
    OpaqueHandle* _NewHandle(uint32_t size, uint16_t granularity, VError& error);
    /// The body of SetHandleSize and SetHandleSizeClear.
    bool _SetHandleSize(OpaqueHandle* handle, uint32_t size, bool clear);
    /// Runs `act` (answering a VError) under fMutex, then raises its error once the mutex is released,
    /// so that whatever the error layer does may use the handle manager again. Answers that error aside, as the
    /// raising functions do: the callers answer through their own results (null, 0, false).
    template <class Act> VError _Locked(Act&& act);
    /// _Locked for one handle: `act` gets the handle's slot and its index. A handle that names no slot
    /// in use gives kErrInvalidHandle without calling `act`.
    template <class Act> VError _WithValidSlot(OpaqueHandle* handle, Act&& act);
    /// A new handle (as _NewHandle, under fMutex) whose `size` bytes `fill` writes before anyone sees it.
    template <class Fill> OpaqueHandle* _NewFilledHandle(uint32_t size, uint16_t granularity, Fill&& fill);

    /// The platform block holding the slot table.
    XMacHandle fTable = nullptr;
    /// The table's data address, refreshed after each growth.
    VMemSlot* fSlots = nullptr;
    /// The most recently freed slot (1-based), 0 when none is free.
    uint32_t fFirstFree = 0;
    /// Slots the table can hold.
    uint32_t fCapacity = 0;
    /// Slots handed out so far.
    uint32_t fCount = 0;
    /// Kept for hosts; handles are not registered with it.
    VLeaksChecker fLeaksChecker;
    /// Guards the table and every slot.
    mutable std::mutex fMutex;
};

} // namespace corv
