// Stand-in for the platform's relocatable memory blocks (handles) over the C library's heap.
#include "corvel/kernel/mac/XMacMemoryHandles.h"

#include <cstdlib>
#include <malloc.h>
#include <type_traits>

namespace corv {
namespace {

/// The master pointer record behind a handle. The data address is the first member, so a handle
/// (the record's address seen as `char**`) dereferences to the data as callers expect.
struct XMacMasterRecord {
    char* fData;
    uint32_t fSize;
};
static_assert(std::is_standard_layout_v<XMacMasterRecord>, "a handle must be the address of fData");

// Both variables exist once per thread, so one thread's failures neither show in another's
// MemError nor use up its injected count.
thread_local XMacOSErr tLastError = XMacMemoryHandles::kNoErr;
thread_local uint32_t tFailuresPending = 0;

/// Consumes one injected failure of the calling thread when one is pending.
bool InjectedFailure() {
    if (tFailuresPending == 0)
        return false;
    --tFailuresPending;
    return true;
}

// Valid only for a non-null handle from NewHandle that has not been disposed; callers test for
// null first.
XMacMasterRecord* RecordOf(XMacHandle handle) { return reinterpret_cast<XMacMasterRecord*>(handle); }

} // namespace

XMacHandle XMacMemoryHandles::NewHandle(uint32_t size) {
    if (InjectedFailure()) {
        tLastError = kMemFullErr;
        return nullptr;
    }
    auto* record = static_cast<XMacMasterRecord*>(std::malloc(sizeof(XMacMasterRecord)));
    if (record == nullptr) {
        tLastError = kMemFullErr;
        return nullptr;
    }
    // A zero-size block keeps these values and still succeeds: the handle is non-null while its
    // data pointer is null.
    record->fData = nullptr;
    record->fSize = 0;
    if (size != 0) {
        record->fData = static_cast<char*>(std::malloc(size));
        if (record->fData == nullptr) {
            std::free(record);
            tLastError = kMemFullErr;
            return nullptr;
        }
        record->fSize = size;
    }
    tLastError = kNoErr;
    return reinterpret_cast<XMacHandle>(record);
}

void XMacMemoryHandles::SetHandleSize(XMacHandle handle, uint32_t size) {
    if (handle == nullptr) {
        tLastError = kNilHandleErr;
        return;
    }
    XMacMasterRecord* record = RecordOf(handle);
    if (size == record->fSize) {
        tLastError = kNoErr;
        return;
    }
    // Handled apart because realloc with size 0 may free the data and return null, which the code
    // below would take for a failure, leaving fData dangling.
    if (size == 0) {
        std::free(record->fData);
        record->fData = nullptr;
        record->fSize = 0;
        tLastError = kNoErr;
        return;
    }
    // The size test comes first so that shrinking never consumes an injected failure. With one
    // pending, going from 100 to 40 bytes leaves it pending; going back to 100 uses it up and
    // fails.
    if (size > record->fSize && InjectedFailure()) {
        tLastError = kMemFullErr;
        return;
    }
    // The result is held apart from fData because a failed realloc leaves the old data allocated.
    // For an empty block fData is null, and realloc then acts as malloc.
    void* moved = std::realloc(record->fData, size);
    if (moved == nullptr) {
        tLastError = kMemFullErr;
        return;
    }
    record->fData = static_cast<char*>(moved);
    record->fSize = size;
    tLastError = kNoErr;
}

uint32_t XMacMemoryHandles::GetHandleSize(XMacHandle handle) {
    if (handle == nullptr) {
        tLastError = kNilHandleErr;
        return 0;
    }
    tLastError = kNoErr;
    return RecordOf(handle)->fSize;
}

void XMacMemoryHandles::DisposeHandle(XMacHandle handle) {
    if (handle == nullptr) {
        tLastError = kNilHandleErr;
        return;
    }
    XMacMasterRecord* record = RecordOf(handle);
    // The data goes first, since its address is held in the record.
    std::free(record->fData);
    std::free(record);
    tLastError = kNoErr;
}

void XMacMemoryHandles::HUnlock(XMacHandle handle) { tLastError = handle == nullptr ? kNilHandleErr : kNoErr; }

// Reading the status does not clear it.
XMacOSErr XMacMemoryHandles::MemError() { return tLastError; }

// Replaces any count still pending rather than adding to it; 0 cancels the injection.
void XMacMemoryHandles::FailNextAllocations(uint32_t count) { tFailuresPending = count; }

size_t XMacMemoryMgr::GetUsableSize(const void* block) { return ::malloc_usable_size(const_cast<void*>(block)); }

} // namespace corv
