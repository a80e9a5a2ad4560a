// Stand-in for the platform's relocatable memory blocks (handles), its free-memory figure and heap block sizes.
#pragma once

#include "corvel/kernel/VMemoryMgr.h"

#include <cstddef>
#include <cstdint>

namespace corv {

/// Status of the last block operation of the calling thread (0 when it succeeded).
using XMacOSErr = int16_t;

/// Relocatable blocks over the C library's heap. A block is a master pointer record: `*handle` is
/// the current data address (null while the size is 0), which changes when the block is resized;
/// the record itself never moves, so a handle stays the same for the block's life. Every operation
/// sets the status that MemError answers, per thread.
class XMacMemoryHandles {
public:
    static constexpr XMacOSErr kNoErr = 0;
    /// Not enough memory for the request.
    static constexpr XMacOSErr kMemFullErr = -108;
    /// The operation was given a null handle.
    static constexpr XMacOSErr kNilHandleErr = -109;

    /// A new block of `size` bytes (contents undefined), or null with kMemFullErr.
    static XMacHandle NewHandle(uint32_t size);
    /// Resizes the block, keeping the smaller of the two sizes' bytes. On failure the block is
    /// unchanged and MemError says why.
    static void SetHandleSize(XMacHandle handle, uint32_t size);
    /// The block's size; 0 with kNilHandleErr for null.
    static uint32_t GetHandleSize(XMacHandle handle);
    /// Frees the block and its record; nothing but kNilHandleErr for null.
    static void DisposeHandle(XMacHandle handle);
    /// Allows the block to move again. Blocks here move only when resized, so this only validates.
    static void HUnlock(XMacHandle handle);
    /// The status of the calling thread's last operation above.
    static XMacOSErr MemError();

    /// For tests of callers' failure paths: the next `count` allocations (NewHandle, or a
    /// SetHandleSize that needs more memory) made by the calling thread fail with kMemFullErr.
    static void FailNextAllocations(uint32_t count);
};

/// The platform's memory figures.
class XMacMemoryMgr {
public:
    /// The free memory reported to the library: the constant 20,971,520 bytes.
    static uint32_t GetFreeMemory() { return 0x1400000; }
    /// The bytes usable in `block`, a non-null block of the C library's heap (at least its size asked).
    static size_t GetUsableSize(const void* block);
};

} // namespace corv
