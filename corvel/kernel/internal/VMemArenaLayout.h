// The headers an arena writes into its memory: chunks, big blocks, small-block pages and small blocks.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VMemCppImpl;
class VMemStats;
class VMemThreadImpl;

namespace internal {

/// Every block's data starts on this boundary, and every header size is a multiple of it.
constexpr uint32_t kArenaAlignment = 16;

} // namespace internal

/// A chunk of reserved memory: this header at its start, then the blocks, handed out from the front.
struct VMemImplAllocation {
    VMemCppImpl* fArena;
    VMemImplAllocation* fNext;
    VMemImplAllocation* fPrevious;
    /// The chunk's size less this header.
    uint32_t fCapacity;
    /// Offset, from the first block, of the first byte never handed out.
    uint32_t fUsedEnd;
    /// The size of the block that ends at fUsedEnd (0 when the chunk is empty).
    uint32_t fLastBlockSize;
    /// The pages were locked in physical memory.
    uint8_t fPhysical;
    uint8_t fReserved[3];
    uint64_t fPadding;

    /// The first block's address.
    uint8_t* GetBlocks() { return reinterpret_cast<uint8_t*>(this) + sizeof(VMemImplAllocation); }
    const uint8_t* GetBlocks() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(VMemImplAllocation); }
    /// The size of the reserved memory.
    VSize GetTotalSize() const { return VSize(fCapacity) + sizeof(VMemImplAllocation); }
};
static_assert(sizeof(VMemImplAllocation) % internal::kArenaAlignment == 0, "blocks start aligned");

/// The header of a big block; the caller's data follows it. A free block keeps the links of its free list in its
/// first data words.
struct VMemImplBlock {
    /// The block's distance from the start of its chunk; 0 for a block without chunk.
    uint32_t fChunkOffset;
    /// A used block: its size (header included) with the flags kObjectFlag and kPageFlag in the low bits; a free
    /// block: its negated size.
    int32_t fSizeWord;
    /// The size of the block before it in the chunk; 0 for the chunk's first block. Never negative, which tells a
    /// big block from a small one.
    int32_t fPreviousSize;
    int32_t fTag;

    static constexpr int32_t kObjectFlag = 1;
    static constexpr int32_t kPageFlag = 2;
    static constexpr int32_t kFlags = kObjectFlag | kPageFlag;

    bool IsFree() const { return fSizeWord < 0; }
    uint32_t GetSize() const { return fSizeWord < 0 ? uint32_t(-int64_t(fSizeWord)) : uint32_t(fSizeWord & ~kFlags); }
    void* GetData() { return reinterpret_cast<uint8_t*>(this) + sizeof(VMemImplBlock); }
    VMemImplAllocation* GetChunk() {
        return fChunkOffset == 0
                   ? nullptr
                   : reinterpret_cast<VMemImplAllocation*>(reinterpret_cast<uint8_t*>(this) - fChunkOffset);
    }
    /// The free-list links of a free block.
    VMemImplBlock*& NextFree() { return reinterpret_cast<VMemImplBlock**>(GetData())[0]; }
    VMemImplBlock*& PreviousFree() { return reinterpret_cast<VMemImplBlock**>(GetData())[1]; }

    static VMemImplBlock* FromData(void* data) {
        return reinterpret_cast<VMemImplBlock*>(static_cast<uint8_t*>(data) - sizeof(VMemImplBlock));
    }
};
static_assert(sizeof(VMemImplBlock) == 16, "a big block's header keeps the data aligned");

/// The header of a small block; the caller's data follows it. A freed small block keeps the link of its page's
/// free list in its first data word.
struct VMemImplSmallBlock {
    /// The negated offset of the block inside its page, less 1 when the block holds an object: always negative.
    int32_t fOffsetWord;
    int32_t fTag;

    void* GetData() { return reinterpret_cast<uint8_t*>(this) + sizeof(VMemImplSmallBlock); }
    VMemImplSmallBlock*& NextFree() { return *reinterpret_cast<VMemImplSmallBlock**>(GetData()); }
    uint32_t GetOffset() const { return uint32_t(-int64_t(fOffsetWord)) & ~1u; }
    bool HoldsObject() const { return ((uint32_t(-int64_t(fOffsetWord))) & 1u) != 0; }

    static VMemImplSmallBlock* FromData(void* data) {
        return reinterpret_cast<VMemImplSmallBlock*>(static_cast<uint8_t*>(data) - sizeof(VMemImplSmallBlock));
    }
};
static_assert(sizeof(VMemImplSmallBlock) == 8, "the word before the tag tells small blocks from big ones");

/// A page of equal slots for small blocks: the data of a big block with the page flag, starting with this header.
struct VPageAllocationImpl {
    VMemThreadImpl* fOwner;
    VMemImplSmallBlock* fFreeHead;
    VPageAllocationImpl* fNext;
    VPageAllocationImpl* fPrevious;
    /// The page's bytes, this header included.
    uint32_t fPageSize;
    /// The offset of the first slot never handed out.
    uint32_t fFirstUnused;
    uint16_t fFreeCount;
    uint16_t fUsedCount;
    uint16_t fCapacity;
    uint16_t fSlotSize;

    /// The offset of the first slot: past this header, placed so that each slot's data is aligned.
    static constexpr uint32_t kFirstSlotOffset = 56;

    VMemImplSmallBlock* SlotAt(uint32_t offset) {
        return reinterpret_cast<VMemImplSmallBlock*>(reinterpret_cast<uint8_t*>(this) + offset);
    }
    /// The big block that holds the page.
    VMemImplBlock* GetBlock() { return VMemImplBlock::FromData(this); }

    /// The slot is on the free list or was never handed out.
    bool IsBlockFree(const VMemImplSmallBlock* inSlot) const;
    /// The header's counts, the free list and every handed-out slot's offset word are consistent.
    bool Check(const VMemThreadImpl* inOwner) const;
    /// Adds the page and its slots to the statistics.
    void GetStats(VMemStats& ioStats) const;
};
static_assert(sizeof(VPageAllocationImpl) <= VPageAllocationImpl::kFirstSlotOffset, "the slots follow the header");
static_assert((VPageAllocationImpl::kFirstSlotOffset + sizeof(VMemImplSmallBlock)) % internal::kArenaAlignment == 0,
              "a slot's data is aligned");

} // namespace corv
