// The memory streams: over a relocatable handle, over an owned growable buffer, over the caller's memory.
#pragma once

#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/values/VStream.h"

#include <cstdint>

namespace corv {

struct OpaqueHandle;

/// A stream over a relocatable handle of the handle manager (VMemory::sMemoryMgr). While open, the
/// handle is locked and the stream keeps the data's logical size and the handle's allocated size;
/// writing grows the handle by 1024 bytes beyond the need. Bytes that growth adds read as zero.
/// Positions are refused below 0 (error 3) and, while reading, beyond the data (error 200).
///
/// Each memory stream offers its data as the read window when it opens for reading, so a derived class
/// that reads otherwise than DoGetData here overrides DoOpenReading as well and offers nothing.
class VHandleStream : public VStream {
public:
    /// Over a new empty handle that the stream owns (no handle when there is no handle manager).
    VHandleStream();
    /// Over `*ioHandle`, not owned; a null `*ioHandle` first receives a new empty handle, which is
    /// then the caller's. A null `ioHandle` is as the default constructor.
    explicit VHandleStream(OpaqueHandle** ioHandle);
    /// Over a new owned handle holding a copy of the source's data (its logical size).
    explicit VHandleStream(VHandleStream* source);
    /// Unlocks the handle when the stream is still open; disposes it when owned.
    ~VHandleStream() override;

    /// The locked data address; null, raising 205, when there is no handle or the stream is not open
    /// (or holds no bytes).
    void* GetDataPtr();

protected:
    /// 205 without a handle; locks it; both sizes become its size; offers the data as the read window.
    [[nodiscard]] VError DoOpenReading() override;
    /// 205 without a handle, 204 when someone else holds it locked; else as DoOpenReading.
    [[nodiscard]] VError DoOpenWriting() override;
    /// Unlocks the handle. The logical size stays that of the data (the handle's size).
    [[nodiscard]] VError DoCloseReading() override;
    /// Unlocks the handle and, with `setSize`, cuts it to the logical size, which the stream keeps.
    [[nodiscard]] VError DoCloseWriting(bool setSize) override;
    /// Grows the handle to the end plus 1024 when needed (100 when it cannot).
    [[nodiscard]] VError DoPutData(const void* buffer, uint32_t count) override;
    /// Copies what remains up to `*ioCount`; a short read raises and returns 200.
    [[nodiscard]] VError DoGetData(void* buffer, uint32_t* ioCount) override;
    int64_t DoGetSize() override;
    /// Resizes the handle to `size`; bytes added read as zero. 100 on failure, 3 below 0.
    [[nodiscard]] VError DoSetSize(int64_t size) override;
    /// Writing: a position past the end extends the data with zeros (the handle grows to it plus 1024).
    /// Reading: a position past the end raises and returns 200.
    [[nodiscard]] VError DoSetPos(int64_t position) override;

private:
    /// Resizes the unlocked handle to `size` (added bytes zeroed) and locks it again; 100 raised on failure.
    [[nodiscard]] VError _ResizeHandle(int64_t size);
    /// Zeroes the bytes from the logical size up to `end` and makes `end` the logical size.
    void _ExtendTo(int64_t end);
    void _ReadSizes();

    OpaqueHandle* fHandle = nullptr;
    /// The data address while locked, else null.
    uint8_t* fData = nullptr;
    int64_t fLogicalSize = 0;
    int64_t fAllocatedSize = 0;
    bool fOwnsHandle = false;
};

/// A stream over a growable buffer of its own, empty at construction. Writing grows the buffer with its
/// amortised growth (up to 4 GiB); bytes that growth or SetSize adds read as zero. Positions are refused
/// below 0 (error 3) and, while reading, beyond the data (error 200).
class VPtrStream : public VStream {
public:
    VPtrStream() = default;
    ~VPtrStream() override;

    /// The data (GetSize bytes); null while the buffer is empty.
    const void* GetDataPtr() const { return fBuffer.GetDataPtr(); }

protected:
    /// Offers the data as the read window. Result: 0.
    [[nodiscard]] VError DoOpenReading() override;
    /// 100 (not raised) when the buffer cannot grow.
    [[nodiscard]] VError DoPutData(const void* buffer, uint32_t count) override;
    /// Copies what remains up to `*ioCount`; a short read raises and returns 200.
    [[nodiscard]] VError DoGetData(void* buffer, uint32_t* ioCount) override;
    int64_t DoGetSize() override;
    /// The capacity and the used length both become `size` (0 frees the buffer); 100 (not raised) when
    /// the buffer cannot be had, 3 below 0.
    [[nodiscard]] VError DoSetSize(int64_t size) override;
    /// Writing: a position past the end calls DoSetSize(position). Reading: past the end, 200 raised.
    [[nodiscard]] VError DoSetPos(int64_t position) override;

private:
    VMemoryBuffer fBuffer;
};

/// A read-only stream over the caller's memory, which it neither owns nor changes; the memory must
/// outlive the stream. Every write operation raises and returns 204.
class VConstPtrStream : public VStream {
public:
    /// Over `size` bytes at `data` (no bytes when `data` is null).
    VConstPtrStream(const void* data, uint32_t size);
    ~VConstPtrStream() override;

protected:
    /// Offers the caller's memory as the read window. Result: 0.
    [[nodiscard]] VError DoOpenReading() override;
    [[nodiscard]] VError DoOpenWriting() override;
    [[nodiscard]] VError DoPutData(const void* buffer, uint32_t count) override;
    /// Copies what remains up to `*ioCount`; a short read raises and returns 200.
    [[nodiscard]] VError DoGetData(void* buffer, uint32_t* ioCount) override;
    int64_t DoGetSize() override;
    [[nodiscard]] VError DoSetSize(int64_t size) override;
    /// Positions from 0 to the size; beyond it 200, below 0 error 3 (both raised).
    [[nodiscard]] VError DoSetPos(int64_t position) override;

private:
    const uint8_t* fData;
    uint32_t fSize;
};

} // namespace corv
