// The arena allocator: big blocks carved from reserved chunks, small blocks from pages of equal slots.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"

#include <cstdint>

namespace corv {

class VMemCppImpl;
class VMemStats;
struct VMemImplAllocation;
struct VMemImplBlock;
struct VMemImplSmallBlock;
struct VPageAllocationImpl;

/// The small-block part of an arena: one list of pages per size class. A request of up to 8,191 bytes plus its
/// 8-byte header (n) falls into a class: n up to 1,024 in steps of 16, up to 4,096 in steps of 64, up to 8,199 in
/// steps of 256. Only pages with a free slot are listed.
class VMemThreadImpl {
public:
    static constexpr int32_t kClassCount = 132;
    /// The largest request the small-block part serves.
    static constexpr uint32_t kMaxSmallRequest = 8191;

    explicit VMemThreadImpl(VMemCppImpl* arena) : fArena(arena) {}
    VMemThreadImpl(const VMemThreadImpl&) = delete;
    VMemThreadImpl& operator=(const VMemThreadImpl&) = delete;

    /// The class of a request of `n` bytes with its header (8 to 8,199), and the class's step (16, 64 or 256).
    static int32_t GetStepFromSize(uint32_t n, uint32_t* outStep = nullptr);
    /// The slot size of a class: the largest n it serves.
    static uint32_t GetSlotSize(int32_t classIndex);
    /// The size asked of the big-block part for a page of slots of `slotSize` bytes.
    static uint32_t GetPageRequestSize(uint32_t slotSize);

    /// A slot for `n` bytes with their header, or null. Requires: the arena's lock.
    void* Malloc(uint32_t n, bool inIsObject, VMemTag inTag);
    /// Takes a slot of one of this part's pages back. Requires: the arena's lock.
    void Free(VMemImplSmallBlock* inBlock, VPageAllocationImpl* inPage);
    /// Takes the page out of its class list.
    void MarkPageAsFull(VPageAllocationImpl* inPage);
    /// Puts the page at the head of its class list unless it is listed.
    void MarkPageAsNotFull(VPageAllocationImpl* inPage);
    /// Takes the page out of its list and frees it as a big block.
    void RemovePage(VPageAllocationImpl* inPage);
    /// The counts and the free list of every listed page are consistent.
    bool Check() const;

    VMemCppImpl* GetArena() const { return fArena; }
    /// The first page of a class list, or null.
    VPageAllocationImpl* GetFirstPage(int32_t classIndex) const { return fPages[classIndex]; }

private:
    VMemCppImpl* fArena;
    VPageAllocationImpl* fPages[kClassCount] = {};
};

/// One arena of the memory manager. Big blocks are carved from chunks of reserved memory, always at the used end
/// of a chunk; freed big blocks merge with their free neighbours and wait in 1,026 free lists (list k: k KiB up to
/// just below k + 1 KiB; list 1025: above 1 MiB), unless they end their chunk, whose used end then moves back.
/// Small blocks come from pages of equal slots (VMemThreadImpl). Every data address is 16-byte aligned.
///
/// An arena takes no lock of its own: the memory manager calls it under its mutex. Blocks are told apart by the
/// word 8 bytes before their data (a big block's previous-size word is never negative, a small block's offset word
/// always is); a block handed to the wrong arena goes to the arena that owns its chunk or page.
///
/// The memory manager gives its arenas chunks (AddAlreadyAllocatedMem) or switches on their automatic allocation, by
/// which an arena reserves a chunk of at least 20 MiB when nothing else serves a request and releases each chunk
/// that empties, but for its last one. An arena without chunks and with automatic allocation off answers null.
///
/// An arena that still holds blocks when its manager goes is retired instead of destroyed (Retire): its chunks stay
/// until the last of those blocks is freed, by whatever manager is current then, and the arena goes with them.
class VMemCppImpl : public XMemCppImpl {
public:
    /// Requests above this are refused.
    static constexpr uint32_t kMaxRequest = 0x7FFFF7FE;
    /// The size below which AddAllocation refuses.
    static constexpr VSize kMinAllocation = 65536;
    /// The smallest chunk that automatic allocation reserves.
    static constexpr uint32_t kMinAutoChunk = 0x1400000; // 20 MiB
    /// The free list of blocks above 1 MiB.
    static constexpr int32_t kLastBucket = 1025;

    /// An empty arena, automatic allocation off.
    explicit VMemCppImpl(int16_t inNumber);
    /// Frees nothing: the chunks belong to the memory manager, which releases them (ReleaseChunks) or retires the
    /// arena.
    ~VMemCppImpl() override;

    void Init(VCppMemMgr* inManager) override;
    /// `inIsPage` asks for a page of small blocks (big path only).
    void* Malloc(uint32_t inSize, uint8_t inIsPage, bool inIsObject, VMemTag inTag) override;
    void Free(void* inBlock) override;
    /// A new block of `inSize` bytes with the old block's tag and its contents up to the smaller size; the old one
    /// freed. Null when the new block cannot be had (the old one then stays).
    void* Realloc(void* inBlock, uint32_t inSize) override;
    /// The usable size: a small block's slot size - 8, a big block's size - 16; 0 for null.
    uint32_t GetPtrSize(const void* inBlock) const override;
    /// A big block in use, or a small block inside its page and not on the page's free list.
    bool CheckPtr(const void* inBlock) const override;
    /// Walks every block of every chunk and every page: false at the first inconsistency. `inAddress` is not used.
    bool Check(const void* inAddress) const override;
    /// Reserves a chunk of `inSize` bytes (above 65,535) and puts it at the head of the chunk list.
    bool AddAllocation(VSize inSize, void* inHintAddress, uint8_t inPhysicalMemory) override;
    /// Adopts memory reserved by the caller as a chunk, as AddAllocation does. False (nothing adopted) for memory
    /// of 65,535 bytes or less, or of more than 4 GiB.
    bool AddAlreadyAllocatedMem(void* inMemory, VSize inSize, bool inPhysicalMemory);
    int32_t CountAllocations() const override;
    void SetAutoAllocationState(bool inOn) override;
    bool GetAutoAllocationState() const { return fAutoAllocation; }
    void GetStats(VMemStats& ioStats, int16_t inArena) override;
    VSize GetTotalAllocation() const override { return fTotalSize; }
    /// The chunks' total size and the used size.
    void GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const override;
    int32_t GetAllocationBlockNumber(const void* inBlock) const override;

    int16_t GetNumber() const { return fNumber; }
    /// The bytes of the blocks in use (slots counted one by one, plus each page's own overhead).
    VSize GetUsedSize() const { return fUsedSize; }

    /// The bucket of a block of `inSize` bytes: 1025 above 1 MiB (step 0), else (size + 1023) / 1024 (step 1024).
    static int32_t GetStepFromSize(uint32_t inSize, uint32_t* outStep = nullptr);
    /// The free list of a free block of `inSize` bytes: size / 1024 up to 1 MiB, else 1025.
    static int32_t GetExactStepFromSize(uint32_t inSize);

    /// Releases every chunk. Requires: no block of the arena is in use any more, or none will be touched again.
    void ReleaseChunks();
    /// Ends the arena's service to its manager, which is going: an arena without blocks in use is deleted; any other
    /// releases its empty chunks and is kept until its last block is freed. Returns nothing; the arena must not be
    /// used by the caller afterwards.
    static void Retire(VMemCppImpl* inArena);
    /// Whether some retired arena still holds blocks (a relaxed look, for the heap mode's Free).
    static bool HasRetiredArenas();
    /// When `inBlock` lies in a chunk of a retired arena: frees it there and answers true.
    static bool FreeIfRetired(void* inBlock);
    /// When `inBlock` lies in a chunk of a retired arena: its usable size, and true.
    static bool GetPtrSizeIfRetired(const void* inBlock, uint32_t& outSize);

    // ---- Helpers of the operations above, for the small-block part and the checks -----------------------------

    /// A big block of `inSize` bytes or more (header included, a multiple of 16), flagged and tagged. Null when
    /// neither the free lists nor the chunks nor automatic allocation can serve it.
    VMemImplBlock* _AllocateBig(uint32_t inSize, int32_t inFlags, VMemTag inTag);
    /// Frees a big block of this arena.
    void _FreeBig(VMemImplBlock* inBlock);
    /// Takes a free block out of its free list.
    void RemoveBlockFromChainList(VMemImplBlock* inBlock);
    /// Merges the free block after `inBlock` into it: the neighbour leaves its free list and the next block's
    /// previous-size word follows. The result is marked free with the summed size.
    void MergeContiguousFreeBlock(VMemImplBlock* inBlock, VMemImplBlock* inNext);
    /// Adds or removes bytes counted as used (the small-block part counts its slots one by one).
    void _AdjustUsed(int64_t inDelta) { fUsedSize = VSize(int64_t(fUsedSize) + inDelta); }

private:
    /// The block that owns `inData`'s header and the arena it belongs to.
    static VMemCppImpl* _OwnerOf(void* inData);
    void _FreeOwn(void* inData);
    VMemImplBlock* _TakeFromBucket(int32_t inBucket, uint32_t inSize);
    VMemImplBlock* _AllocateAtTheEnd(uint32_t inSize);
    /// Marks a taken free block as used, splitting off a surplus of 8,192 bytes or more.
    VMemImplBlock* _UseBlock(VMemImplBlock* inBlock, uint32_t inSize, int32_t inFlags, VMemTag inTag);
    void _PushFree(VMemImplBlock* inBlock);
    bool _AdoptChunk(void* inMemory, VSize inSize, bool inPhysicalMemory);
    void _ReleaseChunk(VMemImplAllocation* inChunk);
    /// The chunk of a retired arena that holds `inAddress`, or null. Requires: the retired arenas' lock.
    static VMemImplAllocation* _FindRetiredChunk(const void* inAddress);
    /// Frees a block of a retired arena, deleting the arena with its last chunk. Requires: the retired arenas' lock.
    static void _FreeInRetired(VMemCppImpl* inArena, void* inBlock);

    VMemThreadImpl fSmallBlocks;
    VCppMemMgr* fManager = nullptr;
    VMemImplAllocation* fFirstChunk = nullptr;
    VMemImplBlock* fFreeLists[kLastBucket + 1] = {};
    /// Bit k set: free list k is not empty.
    uint64_t fFreeListBits[(kLastBucket + 64) / 64] = {};
    VSize fTotalSize = 0;
    VSize fUsedSize = 0;
    int16_t fNumber;
    bool fAutoAllocation = false;
    bool fRetired = false;
};

} // namespace corv
