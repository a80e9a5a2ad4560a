// The memory streams: VHandleStream, VPtrStream, VConstPtrStream.
#include "corvel/values/VMemoryStreams.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"

#include <algorithm>
#include <cstring>

namespace corv {

namespace {

/// Extra bytes a handle grows by beyond the need.
constexpr int64_t kHandleSlack = 1024;

/// Copies up to `*ioCount` of the bytes between `position` and `size` of `data` into `buffer` and
/// sets `*ioCount` to their number; fewer than asked raises and returns end of data.
[[nodiscard]] VError CopyOut(const uint8_t* data, int64_t size, int64_t position, void* buffer, uint32_t* ioCount) {
    // A position at or past the end leaves 0 bytes rather than a negative count, so the call turns
    // into a short read unless nothing was asked for.
    const int64_t remaining = position < size ? size - position : 0;
    // The minimum is taken in 64 bits, and the cast loses nothing because the result cannot exceed
    // *ioCount. With 10 bytes, position 7 and a request for 5, n is 3: three bytes are copied,
    // *ioCount becomes 3 and end of data is returned.
    const uint32_t n = uint32_t(std::min<int64_t>(*ioCount, remaining));
    // An empty stream may have a null data address, which memcpy must not be given even for zero
    // bytes.
    if (n != 0)
        std::memcpy(buffer, data + position, n);
    // Must be worked out before *ioCount is overwritten with n, or the request would be lost.
    const bool shortRead = n < *ioCount;
    *ioCount = n;
    return shortRead ? _ThrowError(VE_STREAM_EOF) : VE_OK;
}

} // namespace

// ---- VHandleStream ---------------------------------------------------------------------------------------

VHandleStream::VHandleStream() : VHandleStream(static_cast<OpaqueHandle**>(nullptr)) {}

VHandleStream::VHandleStream(OpaqueHandle** ioHandle) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (ioHandle != nullptr) {
        // The new handle is written back through ioHandle and fOwnsHandle stays false, so the
        // destructor leaves it for the caller to dispose.
        if (*ioHandle == nullptr && manager != nullptr)
            *ioHandle = manager->NewHandle(0);
        fHandle = *ioHandle;
    } else if (manager != nullptr) {
        fHandle = manager->NewHandle(0);
        fOwnsHandle = true;
    }
    _ReadSizes();
}

VHandleStream::VHandleStream(VHandleStream* source) : fOwnsHandle(true) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr)
        return;
    // The logical size is copied, not the allocated one, so a source still being written does not
    // pass on its slack: 10 bytes in a handle of 1034 give a copy of 10.
    const int64_t size = source->fLogicalSize;
    fHandle = manager->NewHandle(size > 0 ? uint32_t(size) : 0);
    if (fHandle != nullptr && size > 0) {
        const void* from = manager->LockHandle(source->fHandle);
        void* to = manager->LockHandle(fHandle);
        if (from != nullptr && to != nullptr)
            std::memcpy(to, from, size_t(size));
        manager->UnlockHandle(fHandle);
        manager->UnlockHandle(source->fHandle);
    }
    // Reads the sizes from the new handle itself, so a failed allocation leaves both at 0.
    _ReadSizes();
}

VHandleStream::~VHandleStream() {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr || fHandle == nullptr)
        return;
    // A stream destroyed while open still holds the lock taken at opening; it is released before
    // an owned handle is disposed.
    if (IsReading() || IsWriting())
        manager->UnlockHandle(fHandle);
    if (fOwnsHandle)
        manager->DisposeHandle(fHandle);
}

void VHandleStream::_ReadSizes() {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    const int64_t size = (manager != nullptr && fHandle != nullptr) ? manager->GetHandleSize(fHandle) : 0;
    fLogicalSize = size;
    fAllocatedSize = size;
}

void* VHandleStream::GetDataPtr() {
    if (fHandle == nullptr || fData == nullptr) {
        _ThrowError(VE_STREAM_NO_HANDLE);
        return nullptr;
    }
    return fData;
}

VError VHandleStream::DoOpenReading() {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (fHandle == nullptr || manager == nullptr)
        return _ThrowError(VE_STREAM_NO_HANDLE);
    fData = static_cast<uint8_t*>(manager->LockHandle(fHandle));
    // The handle may have been resized elsewhere while the stream was closed, so the sizes are
    // read afresh once it is locked.
    _ReadSizes();
    OfferReadWindow(fData, fLogicalSize);
    return VE_OK;
}

VError VHandleStream::DoOpenWriting() {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (fHandle == nullptr || manager == nullptr)
        return _ThrowError(VE_STREAM_NO_HANDLE);
    // Tested before this stream takes its own lock, which would otherwise make the answer true.
    // Growing needs a handle that may move, and another holder's lock forbids that.
    if (manager->IsLocked(fHandle))
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
    return DoOpenReading();
}

VError VHandleStream::DoCloseReading() {
    if (VMemoryMgr* manager = VMemory::sMemoryMgr; manager != nullptr && fHandle != nullptr)
        manager->UnlockHandle(fHandle);
    fData = nullptr;
    _ReadSizes();
    return VE_OK;
}

VError VHandleStream::DoCloseWriting(bool setSize) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager != nullptr && fHandle != nullptr) {
        manager->UnlockHandle(fHandle);
        // Cuts off the growth slack. The next opening takes the handle's whole size as the logical
        // size, so slack left in place would then count as data.
        if (setSize)
            manager->SetHandleSize(fHandle, uint32_t(fLogicalSize));
        fAllocatedSize = manager->GetHandleSize(fHandle);
    }
    fData = nullptr;
    return VE_OK;
}

VError VHandleStream::_ResizeHandle(int64_t size) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr || fHandle == nullptr)
        return _ThrowError(VE_STREAM_NO_HANDLE);
    // Handle sizes are 32 bits wide. Without this test the cast below would wrap, and a request
    // for 4294967296 bytes would become one for 0.
    if (size > int64_t(UINT32_MAX))
        return _ThrowError(VE_STREAM_NO_MEMORY);
    // A locked block cannot move, so the lock is dropped for the resize. Any address obtained from
    // fData earlier must be treated as stale afterwards.
    manager->UnlockHandle(fHandle);
    const bool resized = manager->SetHandleSizeClear(fHandle, uint32_t(size));
    // Size and address are fetched again even when the resize failed, so the stream goes on with a
    // locked handle and its real size; the error is reported only at the end.
    fAllocatedSize = manager->GetHandleSize(fHandle);
    fData = static_cast<uint8_t*>(manager->LockHandle(fHandle));
    // Keeps the logical size within the allocated size after a shrink.
    if (fLogicalSize > fAllocatedSize)
        fLogicalSize = fAllocatedSize;
    return resized ? VE_OK : _ThrowError(VE_STREAM_NO_MEMORY);
}

void VHandleStream::_ExtendTo(int64_t end) {
    // Requires: end <= fAllocatedSize.
    if (end > fLogicalSize) {
        // With a logical size of 10 and an end of 15, bytes 10 to 14 are zeroed and the logical
        // size becomes 15. An end inside the data changes nothing, so this never shortens the
        // stream.
        std::memset(fData + fLogicalSize, 0, size_t(end - fLogicalSize));
        fLogicalSize = end;
    }
}

VError VHandleStream::DoPutData(const void* buffer, uint32_t count) {
    const int64_t position = GetPos();
    const int64_t end = position + count;
    // The slack spares a resize on every small write. Writing 50 bytes at position 100 with 120
    // allocated gives an end of 150 and a handle of 1174 bytes; later writes ending by 1174 need
    // no resize.
    if (end > fAllocatedSize) {
        if (VError error = _ResizeHandle(end + kHandleSlack); error != VE_OK)
            return error;
    }
    // Fills any gap between the old end and the position. It follows the resize because _ExtendTo
    // needs the room to exist already.
    _ExtendTo(position);
    if (count != 0)
        std::memcpy(fData + position, buffer, count);
    // The maximum keeps the tail when a write lands in the middle: 5 bytes written at 0 over 20
    // leave the size at 20.
    fLogicalSize = std::max(fLogicalSize, end);
    return VE_OK;
}

VError VHandleStream::DoGetData(void* buffer, uint32_t* ioCount) {
    return CopyOut(fData, fLogicalSize, GetPos(), buffer, ioCount);
}

int64_t VHandleStream::DoGetSize() { return fLogicalSize; }

VError VHandleStream::DoSetSize(int64_t size) {
    if (size < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    // Unlike writing, this asks for the exact size, without slack.
    if (VError error = _ResizeHandle(size); error != VE_OK)
        return error;
    // Handles shrinking, while _ExtendTo handles growing; for a given size at most one of the two
    // changes the logical size.
    fLogicalSize = std::min(fLogicalSize, size);
    _ExtendTo(size);
    return VE_OK;
}

VError VHandleStream::DoSetPos(int64_t position) {
    if (position < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    // A position equal to the size is accepted, being the end of the data; only a later read from
    // there reports end of data.
    if (!IsWriting())
        return position > fLogicalSize ? _ThrowError(VE_STREAM_EOF) : VE_OK;
    if (position > fAllocatedSize) {
        if (VError error = _ResizeHandle(position + kHandleSlack); error != VE_OK)
            return error;
    }
    _ExtendTo(position);
    return VE_OK;
}

// ---- VPtrStream ------------------------------------------------------------------------------------------

VPtrStream::~VPtrStream() = default;

VError VPtrStream::DoOpenReading() {
    // The window is the buffer's address and used length at this moment.
    OfferReadWindow(fBuffer.GetDataPtr(), fBuffer.GetDataSize());
    return VE_OK;
}

VError VPtrStream::DoPutData(const void* buffer, uint32_t count) {
    const int64_t position = GetPos();
    const int64_t end = position + count;
    // The limits are checked in 64 bits before the casts below. Position 4294967290 with 10 bytes
    // ends at 4294967300, over the limit of 4294967295, and is refused.
    if (position < 0 || end > int64_t(UINT32_MAX))
        return VE_STREAM_NO_MEMORY;
    // Room is made first, and the short circuit skips PutData when the buffer could not grow.
    if (!fBuffer._EnlargeAmortized(uint32_t(end)) || !fBuffer.PutData(uint32_t(position), buffer, count))
        return VE_STREAM_NO_MEMORY;
    return VE_OK;
}

VError VPtrStream::DoGetData(void* buffer, uint32_t* ioCount) {
    return CopyOut(static_cast<const uint8_t*>(fBuffer.GetDataPtr()), fBuffer.GetDataSize(), GetPos(), buffer, ioCount);
}

int64_t VPtrStream::DoGetSize() { return fBuffer.GetDataSize(); }

VError VPtrStream::DoSetSize(int64_t size) {
    if (size < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    if (size > int64_t(UINT32_MAX))
        return VE_STREAM_NO_MEMORY;
    const uint32_t newSize = uint32_t(size);
    // Taken before the buffer changes, since it marks where the zeroing must start.
    const uint32_t oldSize = fBuffer.GetDataSize();
    if (!fBuffer._Reallocate(newSize))
        return VE_STREAM_NO_MEMORY;
    // Growing from 8 to 12 zeroes bytes 8 to 11; shrinking has nothing to clear.
    if (newSize > oldSize)
        std::memset(static_cast<uint8_t*>(fBuffer.GetDataPtr()) + oldSize, 0, newSize - oldSize);
    fBuffer.SetDataSize(newSize);
    return VE_OK;
}

VError VPtrStream::DoSetPos(int64_t position) {
    if (position < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    if (position <= int64_t(fBuffer.GetDataSize()))
        return VE_OK;
    if (!IsWriting())
        return _ThrowError(VE_STREAM_EOF);
    // Extends to exactly this position, with zeros after the old data, so the size changes even if
    // nothing is written afterwards.
    return DoSetSize(position);
}

// ---- VConstPtrStream -------------------------------------------------------------------------------------

VConstPtrStream::VConstPtrStream(const void* data, uint32_t size)
    : fData(static_cast<const uint8_t*>(data)), fSize(data != nullptr ? size : 0) {}

VConstPtrStream::~VConstPtrStream() = default;

VError VConstPtrStream::DoOpenReading() {
    OfferReadWindow(fData, fSize);
    return VE_OK;
}

// Refusing to open is the first barrier; DoPutData and DoSetSize refuse as well, so the caller's
// memory stays untouched whichever is called.
VError VConstPtrStream::DoOpenWriting() { return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING); }

VError VConstPtrStream::DoPutData(const void* /*buffer*/, uint32_t /*count*/) {
    return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
}

VError VConstPtrStream::DoGetData(void* buffer, uint32_t* ioCount) {
    return CopyOut(fData, fSize, GetPos(), buffer, ioCount);
}

int64_t VConstPtrStream::DoGetSize() { return fSize; }

VError VConstPtrStream::DoSetSize(int64_t /*size*/) { return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING); }

VError VConstPtrStream::DoSetPos(int64_t position) {
    if (position < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    // The end itself is a valid position, as in the other two streams.
    return position > int64_t(fSize) ? _ThrowError(VE_STREAM_EOF) : VE_OK;
}

} // namespace corv
