// VMemoryBuffer: a growable byte buffer in one block of the memory manager.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"

#include <cstring>

namespace corv {

/// A byte buffer: data of a size within a capacity, in one block tagged 'memb' of the memory manager
/// that was current at construction. Amortised growth rounds capacities up to multiples of
/// `kGranularity` and adds the size asked divided by `kGrowthDivisor`, at most `kMaxGrowth` bytes.
/// Every operation that fails returns false and leaves the buffer as it was. Sizes are 32-bit; an
/// operation whose end would pass 4 GiB fails.
template <uint32_t kGranularity, uint32_t kGrowthDivisor, uint32_t kMaxGrowth> class VMemoryBufferT : public VObject {
    static_assert(kGranularity > 0 && (kGranularity & (kGranularity - 1)) == 0, "granularity: a power of two");
    static_assert(kGrowthDivisor > 0, "growth divisor");

public:
    static constexpr VMemTag kTag = VMemTag(FourCC("memb"));

    /// An empty buffer: no storage, size 0, capacity 0.
    VMemoryBufferT() : fMemMgr(VObject::sCppMemMgr) {}
    ~VMemoryBufferT() override {
        if (fData != nullptr)
            fMemMgr->Free(fData);
    }
    VMemoryBufferT(const VMemoryBufferT&) = delete;
    VMemoryBufferT& operator=(const VMemoryBufferT&) = delete;

    /// The data; null when the buffer has no storage.
    void* GetDataPtr() { return fData; }
    const void* GetDataPtr() const { return fData; }
    uint32_t GetDataSize() const { return fDataSize; }
    uint32_t GetAllocatedSize() const { return fAllocatedSize; }

    /// Sets the data size to `inSize`, at most the capacity; false above it. Bytes between the old
    /// size and a larger new one are the caller's to have written.
    bool SetDataSize(uint32_t inSize) {
        if (inSize > fAllocatedSize)
            return false;
        fDataSize = inSize;
        return true;
    }

    /// Replaces the storage with a new block of `inSize` bytes, size and capacity both `inSize`.
    /// With 0 there is no block and the result is true. The old block, if any, is freed on success.
    bool _Allocate(uint32_t inSize) {
        void* block = nullptr;
        if (inSize != 0) {
            if (fMemMgr == nullptr)
                return false;
            block = fMemMgr->Malloc(inSize, false, kTag, -1);
            if (block == nullptr)
                return false;
        }
        if (fData != nullptr)
            fMemMgr->Free(fData);
        fData = static_cast<uint8_t*>(block);
        fDataSize = inSize;
        fAllocatedSize = inSize;
        return true;
    }

    /// Makes the capacity exactly `inSize`, cutting the size when it is larger. 0 frees the block.
    bool _Reallocate(uint32_t inSize) {
        if (inSize == fAllocatedSize)
            return true;
        if (inSize == 0) {
            if (fData != nullptr)
                fMemMgr->Free(fData);
            fData = nullptr;
            fDataSize = 0;
            fAllocatedSize = 0;
            return true;
        }
        if (fData == nullptr)
            return _Allocate(inSize);
        if (!_Resize(inSize))
            return false;
        if (fDataSize > inSize)
            fDataSize = inSize;
        return true;
    }

    /// Makes the capacity exactly `inSize` when that is larger; a smaller one changes nothing, so the
    /// data always fits. The size is not changed.
    bool _Enlarge(uint32_t inSize) {
        if (inSize <= fAllocatedSize)
            return true;
        return _Resize(inSize);
    }

    /// Makes room for `inSize` bytes with amortised growth: the capacity becomes inSize plus half of
    /// it (at most kMaxGrowth more), rounded up to a multiple of kGranularity; when that block cannot
    /// be had (or passes 4 GiB), exactly `inSize`. A size within the capacity changes nothing.
    /// The data size is not changed.
    bool _EnlargeAmortized(uint32_t inSize) {
        if (inSize <= fAllocatedSize)
            return true;
        const uint64_t amortized = AmortizedCapacity(inSize);
        if (amortized <= UINT32_MAX && _Resize(uint32_t(amortized)))
            return true;
        return _Resize(inSize);
    }

    /// The capacity that amortised growth gives for `inSize` bytes, before it is checked against 32 bits.
    static constexpr uint64_t AmortizedCapacity(uint32_t inSize) {
        const uint64_t growth = inSize / kGrowthDivisor < kMaxGrowth ? inSize / kGrowthDivisor : kMaxGrowth;
        return (uint64_t(inSize) + growth + (kGranularity - 1)) & ~uint64_t(kGranularity - 1);
    }

    /// Copies `inCount` bytes of `inSource` to `inPosition`, growing the capacity to exactly the end
    /// when it is too small; the size becomes that end when it is larger. Bytes between the old size
    /// and `inPosition` are zeroed.
    bool PutData(uint32_t inPosition, const void* inSource, uint32_t inCount) {
        uint8_t* target = nullptr;
        if (!_PrepareRange(inPosition, inCount, target))
            return false;
        if (inCount != 0)
            std::memmove(target, inSource, inCount);
        return true;
    }

    /// As PutData with `inCount` copies of `inByte`.
    bool Fill(uint32_t inPosition, uint8_t inByte, uint32_t inCount) {
        uint8_t* target = nullptr;
        if (!_PrepareRange(inPosition, inCount, target))
            return false;
        if (inCount != 0)
            std::memset(target, inByte, inCount);
        return true;
    }

private:
    /// Makes [inPosition, inPosition + inCount) part of the data: grows the block to that end, zeroes
    /// a gap after the old size, raises the size, and sets `outTarget` to the range's first byte (null
    /// for an empty buffer). False when the end passes 4 GiB or the block cannot grow (the buffer unchanged).
    bool _PrepareRange(uint32_t inPosition, uint32_t inCount, uint8_t*& outTarget) {
        const uint64_t end = uint64_t(inPosition) + inCount;
        if (end > UINT32_MAX)
            return false;
        if (end > fAllocatedSize && !_Enlarge(uint32_t(end)))
            return false;
        if (fData == nullptr)
            return true; // end is 0: nothing to write
        if (inPosition > fDataSize)
            std::memset(fData + fDataSize, 0, inPosition - fDataSize);
        if (end > fDataSize)
            fDataSize = uint32_t(end);
        outTarget = fData + inPosition;
        return true;
    }

    /// Capacity exactly `inSize` (> 0): Realloc of the block, or a new block when there is none.
    bool _Resize(uint32_t inSize) {
        if (fMemMgr == nullptr)
            return false;
        void* block = fData == nullptr ? fMemMgr->Malloc(inSize, false, kTag, -1) : fMemMgr->Realloc(fData, inSize);
        if (block == nullptr)
            return false;
        fData = static_cast<uint8_t*>(block);
        fAllocatedSize = inSize;
        return true;
    }

    VCppMemMgr* fMemMgr;
    uint8_t* fData = nullptr;
    uint32_t fDataSize = 0;
    uint32_t fAllocatedSize = 0;
};

/// The library's byte buffer: 1 KiB steps, growth by half the size asked, at most 1 MiB at a time.
using VMemoryBuffer = VMemoryBufferT<1024, 2, 1048576>;

} // namespace corv
