// The abstract handle manager and its relocatable handle type.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// A relocatable memory block of the handle manager. The type is never defined: an `OpaqueHandle*`
/// is not an address but a code of the handle's slot, the complement of its 1-based slot index masked
/// to 31 bits (slot 1 is 0x7FFFFFFE). A null `OpaqueHandle*` is the null handle.
struct OpaqueHandle;

/// A platform relocatable block: the address of its master pointer, which holds the current data
/// address (null while the block is empty). The data moves when the block is resized.
using XMacHandle = char**;

/// The handle manager: relocatable blocks with a logical size, a growth granularity and a lock count.
/// Sizes are 32-bit byte counts. A locked handle keeps its data address, since it is never resized.
/// Failing operations raise 'corv' errors: 100 memory exhausted, 102 invalid handle, 103 a locked
/// handle resized, 105 a handle unlocked more often than locked; they then answer null, 0 or false
/// and leave the handle as it was.
class VMemoryMgr {
public:
    VMemoryMgr() = default;
    VMemoryMgr(const VMemoryMgr&) = delete;
    VMemoryMgr& operator=(const VMemoryMgr&) = delete;
    virtual ~VMemoryMgr() = default;

    /// A new handle of `size` bytes (contents undefined), or null. With a granularity the block
    /// reserves granularity x (size / granularity + 1) bytes so that small growths need no move.
    virtual OpaqueHandle* NewHandle(uint32_t size, uint16_t granularity = 0) = 0;
    /// A new handle with the logical size, granularity and bytes of `handle`, or null.
    virtual OpaqueHandle* NewHandleFromHandle(OpaqueHandle* handle) = 0;
    /// A new handle holding a copy of `size` bytes at `data`, or null.
    virtual OpaqueHandle* NewHandleFromData(const void* data, uint32_t size) = 0;
    /// As NewHandle, with the first `size` bytes zeroed.
    virtual OpaqueHandle* NewHandleClear(uint32_t size, uint16_t granularity = 0) = 0;
    /// Frees the handle; nothing for null.
    virtual void DisposeHandle(OpaqueHandle* handle) = 0;
    /// The logical size; 0 for null.
    virtual uint32_t GetHandleSize(OpaqueHandle* handle) = 0;
    /// Sets the logical size; the bytes kept keep their values. False for null and on failure.
    virtual bool SetHandleSize(OpaqueHandle* handle, uint32_t size) = 0;
    /// As SetHandleSize, with the bytes added by a growth zeroed.
    virtual bool SetHandleSizeClear(OpaqueHandle* handle, uint32_t size) = 0;
    /// Counts one lock and answers the data address; null (nothing counted) for null or empty handles.
    virtual void* LockHandle(OpaqueHandle* handle) = 0;
    /// Drops one lock; nothing for null or empty handles.
    virtual void UnlockHandle(OpaqueHandle* handle) = 0;
    /// Whether the handle holds at least one lock.
    virtual bool IsLocked(OpaqueHandle* handle) = 0;
    /// Adopts a platform block as a new handle of its size, or answers null (the block then stays
    /// the caller's). Null for a null block.
    virtual OpaqueHandle* InsertTrueHandle(XMacHandle platformHandle) = 0;
    /// Takes the platform block out of the manager without freeing it and answers it; the handle
    /// becomes invalid. Null for null and invalid handles.
    virtual XMacHandle ForgetTrueHandle(OpaqueHandle* handle) = 0;
    /// A raw block of the memory manager holding a copy of the handle's bytes, or null.
    virtual void* NewPtr(OpaqueHandle* handle) = 0;
    /// The free memory figure of the platform.
    virtual uint32_t GetFreeMemory() = 0;
    virtual void SetWithLeaksCheck(bool check) = 0;
    virtual void DumpLeaks() = 0;
};

} // namespace corv
