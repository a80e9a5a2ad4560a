// The arena allocator: big blocks carved from reserved chunks, small blocks from pages of equal slots.
#include "corvel/kernel/VMemCppImpl.h"

#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/internal/VMemArenaLayout.h"
#include "corvel/kernel/mac/XMacSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace corv {

namespace {

// Header sizes come from the structures themselves, so a field added to one of them changes every
// block size, offset and capacity computed below.
constexpr uint32_t kBigHeader = sizeof(VMemImplBlock);
constexpr uint32_t kSmallHeader = sizeof(VMemImplSmallBlock);
constexpr uint32_t kChunkHeader = sizeof(VMemImplAllocation);
// The border between two regimes: up to this size a free list covers a span of 1024 bytes, above
// it all blocks share the list kLastBucket.
constexpr uint32_t kOneMiB = 1048576;
/// A taken free block is split only when at least this much would remain.
constexpr uint32_t kSplitThreshold = 8192;
/// Room that automatic allocation adds to a chunk beyond the block that asked for it.
constexpr uint32_t kAutoChunkExtra = 1024;

// Works only when `step` is a power of two, because the mask clears the low bits, and when `value
// + step - 1` does not wrap. RoundUp(5000, 1024) computes 6023 and clears it down to 5120.
constexpr uint32_t RoundUp(uint32_t value, uint32_t step) { return (value + step - 1) & ~(step - 1); }

VMemImplBlock* BlockAt(void* address) { return static_cast<VMemImplBlock*>(address); }

// Meaningful only when another block follows. For the last block of a chunk the result lies at the
// chunk's unused end, where no header may exist, so callers rule that case out first.
VMemImplBlock* NextBlock(VMemImplBlock* block) { return BlockAt(reinterpret_cast<uint8_t*>(block) + block->GetSize()); }

// Valid only when `fPreviousSize` is not 0; a chunk's first block has 0 there and would yield
// itself.
VMemImplBlock* PreviousBlock(VMemImplBlock* block) {
    return BlockAt(reinterpret_cast<uint8_t*>(block) - block->fPreviousSize);
}

/// The offset of a block from its chunk's first block.
uint32_t AreaOffset(const VMemImplBlock* block) { return block->fChunkOffset - kChunkHeader; }

/// The word 8 bytes before a block's data: a big block's previous size (never negative) or a small block's offset
/// word (always negative).
int32_t WordBeforeTag(const void* data) {
    // The sign of this word is what tells the two kinds of block apart, so it is read before the
    // block is taken for either type. Both headers must keep their word at this distance from the
    // data.
    int32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(data) - 2 * sizeof(int32_t), sizeof word);
    return word;
}

// The slot's own offset word leads back to the page header at the start of the page's data, so no
// search is needed. It stays valid as long as nobody overwrites the word in front of the data.
VPageAllocationImpl* PageOf(VMemImplSmallBlock* slot) {
    return reinterpret_cast<VPageAllocationImpl*>(reinterpret_cast<uint8_t*>(slot) - slot->GetOffset());
}

/// The retired arenas, linked through their chunk lists' owners; guarded by sRetiredMutex. Plain statics so that
/// they outlive every other static of the process (a block of a retired arena may be freed at exit).
std::mutex sRetiredMutex;
// Follows the number of links in the list, changed only with sRetiredMutex held, but atomic so
// that HasRetiredArenas can read it without the lock.
std::atomic<int32_t> sRetiredCount{0};

// One node per retired arena that still has chunks. Retire makes it; _FreeInRetired deletes it
// together with the arena.
struct RetiredLink {
    VMemCppImpl* fArena;
    RetiredLink* fNext;
};
// Head of the list, newest arena first.
RetiredLink* sRetired = nullptr;

/// The class name of an object held in a block, UTF-8; empty when it cannot be read.
std::string ObjectClassName(const void* data) {
    // The first pointer-sized word of a polymorphic object is taken as its virtual table pointer.
    // A block that is allocated but still zeroed has none, and `typeid` on it would follow a null
    // pointer, hence the test before the cast.
    const void* table = nullptr;
    std::memcpy(&table, data, sizeof table);
    if (table == nullptr)
        return {};
    const char* mangled = typeid(*static_cast<const VObject*>(data)).name();
    std::string name;
    // When demangling fails the raw name is kept, so an object with a table pointer still gets a
    // non-empty name.
    if (!XMacSystem::DemangleSymbol(mangled, name))
        name = mangled;
    return name;
}

/// Adds a used block or slot of `size` bytes to the statistics by tag or, for an object, by class.
void CountUsed(VMemStats& stats, const void* data, bool holdsObject, int32_t tag, uint32_t size) {
    // An object whose class name comes back empty falls through and is counted under its tag, so
    // no used block is missing from the statistics. `size` is the whole block or slot, header
    // included.
    if (holdsObject) {
        std::string name = ObjectClassName(data);
        if (!name.empty()) {
            VMemStatsObjectInfo& info = stats.fObjectInfo[std::type_index(typeid(*static_cast<const VObject*>(data)))];
            info.fName = std::move(name);
            ++info.fCount;
            info.fSize += size;
            ++stats.fNbObjects;
            return;
        }
    }
    VMemStatsCountAndSize& byTag = stats.fBlocksByTag[tag];
    ++byTag.fCount;
    byTag.fSize += size;
}

// Saturates instead of wrapping: 5 GiB is reported as 4294967295, not as 1 GiB.
uint32_t Clamped32(VSize value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

} // namespace

// ---- VMemThreadImpl ------------------------------------------------------------------------------------------

int32_t VMemThreadImpl::GetStepFromSize(uint32_t n, uint32_t* outStep) {
    // Classes 0 to 64 step by 16 bytes: a total of 100 gives (100 + 15) / 16 = 7, a slot of 112
    // bytes. `n` already includes the small header, so callers never ask for class 0.
    if (n <= 1024) {
        if (outStep != nullptr)
            *outStep = 16;
        return int32_t((n + 15) / 16);
    }
    if (n <= 4096) {
        if (outStep != nullptr)
            *outStep = 64;
        // Classes here step by 64 bytes: 1025 gives 64 / 64 + 65 = 66, a slot of 1088 bytes, and
        // 4096 gives 113. Class 65 is never returned, as 1024 already belongs to class 64.
        return int32_t((n - 961) / 64 + 65);
    }
    if (outStep != nullptr)
        *outStep = 256;
    // Classes here step by 256 bytes: 4097 gives 256 / 256 + 114 = 115, a slot of 4352 bytes.
    // Class 114 is never returned, since 4096 belongs to class 113.
    return int32_t((n - 3841) / 256 + 114);
}

// The inverse of GetStepFromSize. For each class that function returns, feeding the slot size back
// must give the same class, because pages store only their slot size and find their list again
// through it. Change the two together.
uint32_t VMemThreadImpl::GetSlotSize(int32_t classIndex) {
    if (classIndex <= 64)
        return uint32_t(classIndex) * 16;
    if (classIndex <= 113)
        return 1024 + uint32_t(classIndex - 65) * 64;
    return 3840 + uint32_t(classIndex - 113) * 256;
}

// Larger slots get larger pages, so that a page still holds a number of them. Each value is 16
// bytes below a power of two, such as 8176 = 8192 - 16; Malloc adds the big block header on top.
uint32_t VMemThreadImpl::GetPageRequestSize(uint32_t slotSize) {
    if (slotSize < 256)
        return 8176;
    if (slotSize < 1024)
        return 16368;
    if (slotSize < 4096)
        return 65520;
    return 131056;
}

// Serves from the first page listed for the class. Listed pages have at least one slot to give,
// since full ones are taken off the list, so no search is needed. `n` includes the slot header.
void* VMemThreadImpl::Malloc(uint32_t n, bool inIsObject, VMemTag inTag) {
    const int32_t classIndex = GetStepFromSize(n);
    VPageAllocationImpl* page = fPages[classIndex];
    if (page == nullptr) {
        const uint32_t slotSize = GetSlotSize(classIndex);
        const uint32_t request = GetPageRequestSize(slotSize);
        // The page is itself a big block of the arena, with its own header in front. Null means
        // the arena has no room, and no state has changed by then.
        VMemImplBlock* block = fArena->_AllocateBig(
            request + kBigHeader, VMemImplBlock::kPageFlag | (inIsObject ? VMemImplBlock::kObjectFlag : 0), 0);
        if (block == nullptr)
            return nullptr;
        page = static_cast<VPageAllocationImpl*>(block->GetData());
        page->fOwner = this;
        page->fFreeHead = nullptr;
        page->fNext = nullptr;
        page->fPrevious = nullptr;
        page->fPageSize = request;
        page->fFirstUnused = VPageAllocationImpl::kFirstSlotOffset;
        page->fFreeCount = 0;
        page->fUsedCount = 0;
        // The division drops the remainder, so a tail shorter than one slot stays unused at the
        // page's end.
        page->fCapacity = uint16_t((request - VPageAllocationImpl::kFirstSlotOffset) / slotSize);
        page->fSlotSize = uint16_t(slotSize);
        // The page's slots are counted as used one by one.
        fArena->_AdjustUsed(-int64_t(page->fCapacity) * slotSize);
        MarkPageAsNotFull(page);
    }
    // Freed slots are reused first, last freed first out. Only when there are none is a new slot
    // cut at `fFirstUnused`, so a fresh page needs no pass to link its slots.
    VMemImplSmallBlock* slot = page->fFreeHead;
    if (slot != nullptr) {
        page->fFreeHead = slot->NextFree();
        --page->fFreeCount;
    } else {
        slot = page->SlotAt(page->fFirstUnused);
        page->fFirstUnused += page->fSlotSize;
    }
    const uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(slot) - reinterpret_cast<uint8_t*>(page));
    // Negative for every slot, because slots start behind the page header and the offset is never
    // 0. A slot at offset 1000 gets -1000, or -1001 when it holds an object, so the one word
    // carries the way to the page, the block kind and the object flag.
    slot->fOffsetWord = -int32_t(offset) - (inIsObject ? 1 : 0);
    slot->fTag = inTag;
    ++page->fUsedCount;
    fArena->_AdjustUsed(page->fSlotSize);
    if (page->fUsedCount == page->fCapacity)
        MarkPageAsFull(page);
    return slot->GetData();
}

void VMemThreadImpl::Free(VMemImplSmallBlock* inBlock, VPageAllocationImpl* inPage) {
    // Must be taken before the counts change, since it tells whether the page is absent from its
    // class list and has to be put back.
    const bool wasFull = inPage->fUsedCount == inPage->fCapacity;
    inBlock->NextFree() = inPage->fFreeHead;
    inPage->fFreeHead = inBlock;
    ++inPage->fFreeCount;
    --inPage->fUsedCount;
    fArena->_AdjustUsed(-int64_t(inPage->fSlotSize));
    // An empty page is returned at once, even if it was the only page of its class. `inPage` may
    // be gone from memory after this call, so nothing may touch it afterwards.
    if (inPage->fUsedCount == 0)
        RemovePage(inPage);
    else if (wasFull)
        MarkPageAsNotFull(inPage);
}

// Unlinks the page from its class list. RemovePage uses it as well, for pages that are empty
// rather than full.
void VMemThreadImpl::MarkPageAsFull(VPageAllocationImpl* inPage) {
    const int32_t classIndex = GetStepFromSize(inPage->fSlotSize);
    // A null `fPrevious` fits both the head of the list and an unlisted page, so only the
    // comparison with the head separates them. The unlisted case arises when a page with room for
    // one slot loses that slot: it was full, and Free removes it without listing it again.
    if (inPage->fPrevious != nullptr)
        inPage->fPrevious->fNext = inPage->fNext;
    else if (fPages[classIndex] == inPage)
        fPages[classIndex] = inPage->fNext;
    else
        return; // not listed
    if (inPage->fNext != nullptr)
        inPage->fNext->fPrevious = inPage->fPrevious;
    // Both links must be cleared, because MarkPageAsNotFull treats a page with a non-null
    // `fPrevious` as listed.
    inPage->fNext = nullptr;
    inPage->fPrevious = nullptr;
}

void VMemThreadImpl::MarkPageAsNotFull(VPageAllocationImpl* inPage) {
    const int32_t classIndex = GetStepFromSize(inPage->fSlotSize);
    if (inPage->fPrevious != nullptr || fPages[classIndex] == inPage)
        return; // already listed
    // Put at the front, so the page that has just regained a slot serves the next request of its
    // class.
    inPage->fNext = fPages[classIndex];
    inPage->fPrevious = nullptr;
    if (inPage->fNext != nullptr)
        inPage->fNext->fPrevious = inPage;
    fPages[classIndex] = inPage;
}

// Expects a page without used slots. The slot bytes are added back first because _FreeBig
// subtracts the full block size; without that, `fUsedSize` would drop by the capacity twice.
void VMemThreadImpl::RemovePage(VPageAllocationImpl* inPage) {
    MarkPageAsFull(inPage);
    // The page's slots go back to being counted as part of the page's big block.
    fArena->_AdjustUsed(int64_t(inPage->fCapacity) * inPage->fSlotSize);
    fArena->_FreeBig(inPage->GetBlock());
}

bool VMemThreadImpl::Check() const {
    for (int32_t classIndex = 0; classIndex < kClassCount; ++classIndex) {
        const VPageAllocationImpl* previous = nullptr;
        int32_t guard = 0;
        for (const VPageAllocationImpl* page = fPages[classIndex]; page != nullptr; page = page->fNext) {
            // A full page in a list is an error too: Malloc takes the first page without checking
            // that it has a slot left. The counter bounds the walk if the links are damaged.
            if (page->fOwner != this || page->fPrevious != previous || page->fUsedCount >= page->fCapacity ||
                GetStepFromSize(page->fSlotSize) != classIndex || ++guard > (1 << 24))
                return false;
            previous = page;
        }
    }
    return true;
}

// ---- VPageAllocationImpl -------------------------------------------------------------------------------------

bool VPageAllocationImpl::IsBlockFree(const VMemImplSmallBlock* inSlot) const {
    const uint32_t offset = uint32_t(reinterpret_cast<const uint8_t*>(inSlot) - reinterpret_cast<const uint8_t*>(this));
    // Slots from `fFirstUnused` on were never handed out, and their memory holds no valid header
    // or link yet.
    if (offset >= fFirstUnused)
        return true;
    uint32_t guard = 0;
    // Walks the free list, so the cost grows with the number of free slots. The guard ends the
    // walk when a damaged list runs in a circle.
    for (const VMemImplSmallBlock* free = fFreeHead; free != nullptr && guard <= fCapacity;
         free = const_cast<VMemImplSmallBlock*>(free)->NextFree(), ++guard) {
        if (free == inSlot)
            return true;
    }
    return false;
}

bool VPageAllocationImpl::Check(const VMemThreadImpl* inOwner) const {
    if (fOwner != inOwner || fSlotSize < 16 || fSlotSize % internal::kArenaAlignment != 0)
        return false;
    // The capacity must follow from the page size exactly as Malloc computed it, since the
    // accounting of the arena multiplies it by the slot size.
    if (fCapacity != (fPageSize - kFirstSlotOffset) / fSlotSize)
        return false;
    if (fUsedCount > fCapacity || fFreeCount > fCapacity || (fFreeCount == 0 && fFreeHead != nullptr))
        return false;
    if (fFirstUnused < kFirstSlotOffset || (fFirstUnused - kFirstSlotOffset) % fSlotSize != 0 ||
        fFirstUnused > kFirstSlotOffset + uint32_t(fCapacity) * fSlotSize)
        return false;
    const uint32_t handedOut = (fFirstUnused - kFirstSlotOffset) / fSlotSize;
    // Each slot cut so far is either used or in the free list. With 10 slots cut and 7 in use,
    // exactly 3 must be free.
    if (uint32_t(fUsedCount) + fFreeCount != handedOut)
        return false;
    // The free list holds exactly the free slots, each a handed-out slot of the page.
    uint32_t length = 0;
    for (const VMemImplSmallBlock* free = fFreeHead; free != nullptr;
         free = const_cast<VMemImplSmallBlock*>(free)->NextFree()) {
        const auto offset = uint32_t(reinterpret_cast<const uint8_t*>(free) - reinterpret_cast<const uint8_t*>(this));
        if (reinterpret_cast<const uint8_t*>(free) < reinterpret_cast<const uint8_t*>(this) || offset >= fFirstUnused ||
            offset < kFirstSlotOffset || (offset - kFirstSlotOffset) % fSlotSize != 0)
            return false;
        // Stopping as soon as the list is longer than the count also ends the walk on a circular
        // list.
        if (++length > fFreeCount)
            return false;
    }
    if (length != fFreeCount)
        return false;
    // Every handed-out slot's offset word points back at the slot.
    for (uint32_t offset = kFirstSlotOffset; offset < fFirstUnused; offset += fSlotSize) {
        const auto* slot = reinterpret_cast<const VMemImplSmallBlock*>(reinterpret_cast<const uint8_t*>(this) + offset);
        // Free slots are tested as well, so the link written by NextFree has to leave the offset
        // word untouched.
        if (slot->fOffsetWord >= 0 || slot->GetOffset() != offset)
            return false;
    }
    return true;
}

void VPageAllocationImpl::GetStats(VMemStats& ioStats) const {
    ++ioStats.fNbPages;
    VMemStatsPageCount& bySize = ioStats.fPagesBySize[fPageSize];
    if (fUsedCount == fCapacity)
        ++bySize.fFull;
    else
        ++bySize.fPartial;
    ioStats.fNbSmallBlocks += fCapacity;
    ioStats.fNbUsedSmallBlocks += fUsedCount;
    // Counts the freed slots together with those never cut, as both can still be given out.
    ioStats.fNbFreeSmallBlocks += uint32_t(fCapacity) - fUsedCount;
    ioStats.fFreeMem += (uint32_t(fCapacity) - fUsedCount) * fSlotSize;
    // Only cut slots have a header to read, so the walk ends at `fFirstUnused`. IsBlockFree
    // searches the free list for each slot, which makes this much slower than an allocation.
    for (uint32_t offset = kFirstSlotOffset; offset < fFirstUnused; offset += fSlotSize) {
        auto* slot = const_cast<VPageAllocationImpl*>(this)->SlotAt(offset);
        if (IsBlockFree(slot))
            continue;
        ++ioStats.fSmallBlocksBySize[fSlotSize];
        CountUsed(ioStats, slot->GetData(), slot->HoldsObject(), slot->fTag, fSlotSize);
    }
}

// ---- VMemCppImpl: life ---------------------------------------------------------------------------------------

VMemCppImpl::VMemCppImpl(int16_t inNumber) : fSmallBlocks(this), fNumber(inNumber) {}

// Releases no chunks. ReleaseChunks or Retire has to deal with them before the arena is deleted.
VMemCppImpl::~VMemCppImpl() = default;

// The manager is only remembered, not owned; Retire clears it again.
void VMemCppImpl::Init(VCppMemMgr* inManager) { fManager = inManager; }

// Governs both directions: whether _AllocateBig may reserve a new chunk, and whether _FreeBig may
// give an emptied one back.
void VMemCppImpl::SetAutoAllocationState(bool inOn) { fAutoAllocation = inOn; }

int32_t VMemCppImpl::CountAllocations() const {
    int32_t count = 0;
    for (const VMemImplAllocation* chunk = fFirstChunk; chunk != nullptr; chunk = chunk->fNext)
        ++count;
    return count;
}

void VMemCppImpl::GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const {
    // The total includes the chunk headers; the used size includes the headers of blocks and
    // slots.
    outTotal = Clamped32(fTotalSize);
    outUsed = Clamped32(fUsedSize);
}

int32_t VMemCppImpl::GetStepFromSize(uint32_t inSize, uint32_t* outStep) {
    if (inSize > kOneMiB) {
        if (outStep != nullptr)
            *outStep = 0;
        return kLastBucket;
    }
    if (outStep != nullptr)
        *outStep = 1024;
    // Rounds up, unlike GetExactStepFromSize: 1500 bytes give 2 here and 1 there. The free lists
    // are indexed by the other one.
    return int32_t((inSize + 1023) / 1024);
}

int32_t VMemCppImpl::GetExactStepFromSize(uint32_t inSize) {
    // Rounds down, so list 3 holds free blocks of 3072 to 4095 bytes. Every block of list k
    // therefore has at least k * 1024 bytes, which lets an allocation take the head without
    // comparing sizes.
    return inSize <= kOneMiB ? int32_t(inSize / 1024) : kLastBucket;
}

// ---- VMemCppImpl: chunks -------------------------------------------------------------------------------------

bool VMemCppImpl::AddAllocation(VSize inSize, void* inHintAddress, uint8_t inPhysicalMemory) {
    // The lower limit is tested first so that the subtraction is only reached with a plausible
    // size. The upper limit exists because a chunk keeps its capacity in 32 bits.
    if (inSize < kMinAllocation || inSize - kChunkHeader > UINT32_MAX)
        return false;
    bool wired = false;
    void* memory = inPhysicalMemory != 0 ? VSystem::VirtualAllocPhysicalMemory(inSize, inHintAddress, wired)
                                         : VSystem::VirtualAlloc(inSize, inHintAddress);
    if (memory == nullptr)
        return false;
    return _AdoptChunk(memory, inSize, inPhysicalMemory != 0);
}

// On success the arena takes the memory over and later hands it to VSystem::VirtualFree, so it
// must come from a matching reservation. On false it stays with the caller.
bool VMemCppImpl::AddAlreadyAllocatedMem(void* inMemory, VSize inSize, bool inPhysicalMemory) {
    if (inMemory == nullptr || inSize < kMinAllocation || inSize - kChunkHeader > UINT32_MAX ||
        reinterpret_cast<uintptr_t>(inMemory) % internal::kArenaAlignment != 0)
        return false;
    return _AdoptChunk(inMemory, inSize, inPhysicalMemory);
}

bool VMemCppImpl::_AdoptChunk(void* inMemory, VSize inSize, bool inPhysicalMemory) {
    // The chunk's header lives at the start of the memory itself, and blocks follow it. New chunks
    // go to the front, so _AllocateAtTheEnd tries the newest one first.
    auto* chunk = static_cast<VMemImplAllocation*>(inMemory);
    chunk->fArena = this;
    chunk->fNext = fFirstChunk;
    chunk->fPrevious = nullptr;
    chunk->fCapacity = uint32_t(inSize - kChunkHeader);
    chunk->fUsedEnd = 0;
    chunk->fLastBlockSize = 0;
    chunk->fPhysical = inPhysicalMemory ? 1 : 0;
    if (fFirstChunk != nullptr)
        fFirstChunk->fPrevious = chunk;
    fFirstChunk = chunk;
    fTotalSize += inSize;
    return true;
}

// Does not touch the free lists, so no block of the chunk may still be listed, unless the caller
// resets the lists as ReleaseChunks does.
void VMemCppImpl::_ReleaseChunk(VMemImplAllocation* inChunk) {
    if (inChunk->fPrevious != nullptr)
        inChunk->fPrevious->fNext = inChunk->fNext;
    else
        fFirstChunk = inChunk->fNext;
    if (inChunk->fNext != nullptr)
        inChunk->fNext->fPrevious = inChunk->fPrevious;
    // The size has to be read before the memory goes, because the header is part of it.
    const VSize total = inChunk->GetTotalSize();
    fTotalSize -= total;
    VSystem::VirtualFree(inChunk, total, inChunk->fPhysical != 0);
}

void VMemCppImpl::ReleaseChunks() {
    // Drops all chunks, blocks in use included; every pointer handed out from them becomes
    // invalid. The loop ends because _ReleaseChunk moves `fFirstChunk` on.
    while (fFirstChunk != nullptr)
        _ReleaseChunk(fFirstChunk);
    std::fill(std::begin(fFreeLists), std::end(fFreeLists), nullptr);
    std::fill(std::begin(fFreeListBits), std::end(fFreeListBits), 0);
    fUsedSize = 0;
}

// ---- VMemCppImpl: free lists ---------------------------------------------------------------------------------

void VMemCppImpl::_PushFree(VMemImplBlock* inBlock) {
    const int32_t list = GetExactStepFromSize(inBlock->GetSize());
    VMemImplBlock* head = fFreeLists[list];
    inBlock->NextFree() = head;
    inBlock->PreviousFree() = nullptr;
    if (head != nullptr)
        head->PreviousFree() = inBlock;
    fFreeLists[list] = inBlock;
    // The bit tells that the list is not empty, so a search can skip 64 lists at a time. List 70
    // is bit 6 of word 1. The size word must be final before the block is pushed, since it selects
    // the list.
    fFreeListBits[list / 64] |= uint64_t(1) << (list % 64);
}

void VMemCppImpl::RemoveBlockFromChainList(VMemImplBlock* inBlock) {
    // The list is found through the block's current size, so a block must be removed before its
    // size word is changed.
    const int32_t list = GetExactStepFromSize(inBlock->GetSize());
    VMemImplBlock* next = inBlock->NextFree();
    VMemImplBlock* previous = inBlock->PreviousFree();
    if (previous != nullptr)
        previous->NextFree() = next;
    else
        fFreeLists[list] = next;
    if (next != nullptr)
        next->PreviousFree() = previous;
    if (fFreeLists[list] == nullptr)
        fFreeListBits[list / 64] &= ~(uint64_t(1) << (list % 64));
}

void VMemCppImpl::MergeContiguousFreeBlock(VMemImplBlock* inBlock, VMemImplBlock* inNext) {
    // `inBlock` itself must not be in a list at this point, or its entry would no longer match its
    // new size.
    RemoveBlockFromChainList(inNext);
    const uint32_t size = inBlock->GetSize() + inNext->GetSize();
    inBlock->fSizeWord = -int32_t(size);
    // There is a block behind the merged one, because a chunk never ends with a free block. Its
    // back link must span the whole merged size, or a later merge would look for a header in the
    // wrong place.
    NextBlock(inBlock)->fPreviousSize = int32_t(size);
}

// ---- VMemCppImpl: big blocks ---------------------------------------------------------------------------------

VMemImplBlock* VMemCppImpl::_UseBlock(VMemImplBlock* inBlock, uint32_t inSize, int32_t inFlags, VMemTag inTag) {
    // `inBlock` must already be out of the free lists and have at least `inSize` bytes, or the
    // subtraction below wraps.
    uint32_t size = inBlock->GetSize();
    // Taking 3072 bytes from a block of 12288 leaves 9216, which becomes a free block. Taking them
    // from 10240 would leave 7168, so the caller gets all 10240.
    if (size - inSize >= kSplitThreshold) {
        // The rest of the block stays free, in the list of its own size.
        VMemImplBlock* rest = BlockAt(reinterpret_cast<uint8_t*>(inBlock) + inSize);
        rest->fChunkOffset = inBlock->fChunkOffset + inSize;
        rest->fSizeWord = -int32_t(size - inSize);
        rest->fPreviousSize = int32_t(inSize);
        rest->fTag = 0;
        // A split only happens to a block that was free, and such a block always has a follower.
        // That follower is in use, so the rest has no free neighbour to merge with.
        NextBlock(rest)->fPreviousSize = int32_t(size - inSize);
        _PushFree(rest);
        size = inSize;
    }
    // The positive sign marks the block as used. The flags share the word with the size, so they
    // may only use bits that are 0 in every block size.
    inBlock->fSizeWord = int32_t(size) | inFlags;
    inBlock->fTag = inTag;
    fUsedSize += size;
    return inBlock;
}

VMemImplBlock* VMemCppImpl::_TakeFromBucket(int32_t inBucket, uint32_t inSize) {
    VMemImplBlock* found = fFreeLists[inBucket];
    if (found != nullptr && inBucket == kLastBucket) {
        // Above 1 MiB the sizes vary: the block of exactly the size, else the smallest larger one.
        VMemImplBlock* best = nullptr;
        // Walks the whole list unless an exact match turns up, so large requests slow down as
        // large free blocks pile up. The result is null when all of them are too small.
        for (VMemImplBlock* block = found; block != nullptr; block = block->NextFree()) {
            const uint32_t size = block->GetSize();
            if (size == inSize) {
                best = block;
                break;
            }
            if (size > inSize && (best == nullptr || size < best->GetSize()))
                best = block;
        }
        found = best;
    }
    if (found != nullptr)
        RemoveBlockFromChainList(found);
    return found;
}

// Takes the first chunk with enough room behind its last block. The new block is neither tagged
// nor counted as used until it passes through _UseBlock.
VMemImplBlock* VMemCppImpl::_AllocateAtTheEnd(uint32_t inSize) {
    for (VMemImplAllocation* chunk = fFirstChunk; chunk != nullptr; chunk = chunk->fNext) {
        if (chunk->fCapacity - chunk->fUsedEnd < inSize)
            continue;
        VMemImplBlock* block = BlockAt(chunk->GetBlocks() + chunk->fUsedEnd);
        block->fChunkOffset = kChunkHeader + chunk->fUsedEnd;
        // Links the new block back to the one before it; 0 marks the first block of a chunk and
        // stops backward merging there.
        block->fPreviousSize = int32_t(chunk->fLastBlockSize);
        block->fSizeWord = int32_t(inSize);
        chunk->fUsedEnd += inSize;
        chunk->fLastBlockSize = inSize;
        return block;
    }
    return nullptr;
}

// Tries the list of the size, then the unused end of a chunk, then larger free blocks, and
// reserves a chunk last. Sizes up to 1 MiB must be multiples of 1024, because a list's head is
// accepted without a size test. `inSize` includes the header.
VMemImplBlock* VMemCppImpl::_AllocateBig(uint32_t inSize, int32_t inFlags, VMemTag inTag) {
    const int32_t bucket = inSize <= kOneMiB ? int32_t(inSize / 1024) : kLastBucket;
    if (VMemImplBlock* block = _TakeFromBucket(bucket, inSize))
        return _UseBlock(block, inSize, inFlags, inTag);
    if (VMemImplBlock* block = _AllocateAtTheEnd(inSize))
        return _UseBlock(block, inSize, inFlags, inTag);
    if (bucket < kLastBucket) {
        // Any bigger free block, searched from the biggest list down.
        for (int32_t word = kLastBucket / 64; word >= 0; --word) {
            uint64_t bits = fFreeListBits[word];
            // Hides the lists below the wanted one in its own word. For bucket 70 that is word 1
            // with bits 0 to 5 cleared, leaving lists 70 to 127.
            if (word == bucket / 64)
                bits &= ~uint64_t(0) << (bucket % 64);
            if (bits == 0) {
                if (word <= bucket / 64)
                    break;
                continue;
            }
            // The highest set bit names the biggest non-empty list. With only bit 6 set in word 1,
            // 57 leading zeros give 64 + 63 - 57 = 70.
            const int32_t list = word * 64 + 63 - __builtin_clzll(bits);
            VMemImplBlock* block = fFreeLists[list];
            RemoveBlockFromChainList(block);
            return _UseBlock(block, inSize, inFlags, inTag);
        }
    }
    if (fAutoAllocation) {
        // Adds the chunk header to the block size, as the request must still fit once the header
        // has been placed. The sum is done in VSize so it cannot wrap at 32 bits.
        const VSize wanted = std::max<VSize>(VSize(inSize) + kChunkHeader + kAutoChunkExtra, kMinAutoChunk);
        if (AddAllocation(VSystem::RoundUpVMPageSize(wanted), nullptr, 0)) {
            if (VMemImplBlock* block = _AllocateAtTheEnd(inSize))
                return _UseBlock(block, inSize, inFlags, inTag);
        }
    }
    return nullptr;
}

void VMemCppImpl::_FreeBig(VMemImplBlock* inBlock) {
    VMemImplAllocation* chunk = inBlock->GetChunk();
    if (chunk == nullptr)
        return;
    uint32_t size = inBlock->GetSize();
    fUsedSize -= size;
    // Say a chunk holds a used block of 2048, a free one of 1024 and a used one of 4096. Freeing
    // the last moves the start back over the free one, so `fUsedEnd` falls from 7168 to 2048 and
    // `fLastBlockSize` becomes 2048.
    if (AreaOffset(inBlock) + size == chunk->fUsedEnd) {
        // The chunk's last block: it and the free blocks before it go back to the chunk's unused end.
        VMemImplBlock* start = inBlock;
        while (start->fPreviousSize != 0) {
            VMemImplBlock* previous = PreviousBlock(start);
            if (!previous->IsFree())
                break;
            // It has to leave its list, since the space behind `fUsedEnd` is no longer walked as
            // blocks and will be overwritten by new ones.
            RemoveBlockFromChainList(previous);
            start = previous;
        }
        chunk->fUsedEnd = AreaOffset(start);
        chunk->fLastBlockSize = uint32_t(start->fPreviousSize);
        // An emptied chunk goes back to the system, but for the arena's last one while the arena serves: a
        // round of blocks that ends empty would otherwise reserve and release a chunk every time.
        if (chunk->fUsedEnd == 0 && fAutoAllocation && (fRetired || fFirstChunk != chunk || chunk->fNext != nullptr))
            _ReleaseChunk(chunk);
        return;
    }
    // The negative size marks the block as free and drops the flags. Free neighbours are then
    // joined, at most one on each side, because two free blocks never stay adjacent.
    inBlock->fSizeWord = -int32_t(size);
    VMemImplBlock* block = inBlock;
    if (block->fPreviousSize != 0) {
        VMemImplBlock* previous = PreviousBlock(block);
        if (previous->IsFree()) {
            RemoveBlockFromChainList(previous);
            previous->fSizeWord = -int32_t(previous->GetSize() + size);
            NextBlock(previous)->fPreviousSize = int32_t(previous->GetSize());
            block = previous;
        }
    }
    // The block is not the chunk's last, so a header does follow it.
    VMemImplBlock* next = NextBlock(block);
    if (next->IsFree())
        MergeContiguousFreeBlock(block, next);
    _PushFree(block);
}

// ---- VMemCppImpl: the operations -----------------------------------------------------------------------------

void* VMemCppImpl::Malloc(uint32_t inSize, uint8_t inIsPage, bool inIsObject, VMemTag inTag) {
    // Small requests share pages unless the caller asks for a page, which always gets a big block
    // of its own.
    if (inIsPage == 0 && inSize <= VMemThreadImpl::kMaxSmallRequest)
        return fSmallBlocks.Malloc(inSize + kSmallHeader, inIsObject, inTag);
    // Tested before the header is added and the sum rounded, so that neither step can wrap.
    if (inSize > kMaxRequest)
        return nullptr;
    // A total of 5000 bytes becomes 5120, which suits the 1024-byte lists. Above 1 MiB the lists
    // no longer depend on that step, and the finer rounding wastes less.
    uint32_t size = RoundUp(inSize + kBigHeader, 1024);
    if (size > kOneMiB)
        size = RoundUp(inSize + kBigHeader, internal::kArenaAlignment);
    const int32_t flags =
        (inIsObject ? VMemImplBlock::kObjectFlag : 0) | (inIsPage != 0 ? VMemImplBlock::kPageFlag : 0);
    VMemImplBlock* block = _AllocateBig(size, flags, inTag);
    return block != nullptr ? block->GetData() : nullptr;
}

// Works for a block of any arena, as it follows the block's own headers: slot to page to owner, or
// block to chunk. The pointer must be one an arena returned.
VMemCppImpl* VMemCppImpl::_OwnerOf(void* inData) {
    if (WordBeforeTag(inData) < 0)
        return PageOf(VMemImplSmallBlock::FromData(inData))->fOwner->GetArena();
    VMemImplAllocation* chunk = VMemImplBlock::FromData(inData)->GetChunk();
    return chunk != nullptr ? chunk->fArena : nullptr;
}

void VMemCppImpl::_FreeOwn(void* inData) {
    if (WordBeforeTag(inData) < 0) {
        VMemImplSmallBlock* slot = VMemImplSmallBlock::FromData(inData);
        fSmallBlocks.Free(slot, PageOf(slot));
    } else {
        _FreeBig(VMemImplBlock::FromData(inData));
    }
}

void VMemCppImpl::Free(void* inBlock) {
    if (inBlock == nullptr)
        return;
    // The block goes back to the arena it came from, which need not be this one. No lock is taken
    // for an arena still serving, so callers must not let two threads work in it at once.
    VMemCppImpl* owner = _OwnerOf(inBlock);
    if (owner == nullptr)
        return; // a big block without chunk
    if (!owner->fRetired) {
        owner->_FreeOwn(inBlock);
        return;
    }
    // A retired arena may be reached from several threads, and its last block deletes it, so the
    // whole release happens under the mutex.
    std::lock_guard<std::mutex> lock(sRetiredMutex);
    _FreeInRetired(owner, inBlock);
}

void* VMemCppImpl::Realloc(void* inBlock, uint32_t inSize) {
    if (inBlock == nullptr)
        return Malloc(inSize, 0, false, 0);
    const bool small = WordBeforeTag(inBlock) < 0;
    const VMemTag tag = small ? VMemImplSmallBlock::FromData(inBlock)->fTag : VMemImplBlock::FromData(inBlock)->fTag;
    // A new block is always taken, even to shrink, and from this arena even if the old one belongs
    // to another. The tag is kept but the object flag is not. On failure the old block stays valid
    // and unchanged.
    void* block = Malloc(inSize, 0, false, tag);
    if (block == nullptr)
        return nullptr;
    // Copies no more than either block holds. GetPtrSize gives the usable size, which can exceed
    // what was first requested, so bytes in the rounding are carried over as well.
    std::memcpy(block, inBlock, std::min(inSize, GetPtrSize(inBlock)));
    Free(inBlock);
    return block;
}

uint32_t VMemCppImpl::GetPtrSize(const void* inBlock) const {
    if (inBlock == nullptr)
        return 0;
    void* data = const_cast<void*>(inBlock);
    // Reports the room in the block rather than the size asked for: a slot of 112 bytes yields 112
    // less its header.
    if (WordBeforeTag(data) < 0)
        return uint32_t(PageOf(VMemImplSmallBlock::FromData(data))->fSlotSize) - kSmallHeader;
    return VMemImplBlock::FromData(data)->GetSize() - kBigHeader;
}

bool VMemCppImpl::CheckPtr(const void* inBlock) const {
    // The words in front of the data are read before anything is verified, so the pointer must at
    // least lie in readable memory.
    if (inBlock == nullptr)
        return false;
    void* data = const_cast<void*>(inBlock);
    if (WordBeforeTag(data) < 0) {
        VMemImplSmallBlock* slot = VMemImplSmallBlock::FromData(data);
        const VPageAllocationImpl* page = PageOf(slot);
        const uint32_t offset = slot->GetOffset();
        // The offset must hit the start of a slot that was cut from the page and is not in its
        // free list.
        return offset >= VPageAllocationImpl::kFirstSlotOffset && offset < page->fFirstUnused &&
               (offset - VPageAllocationImpl::kFirstSlotOffset) % page->fSlotSize == 0 && !page->IsBlockFree(slot);
    }
    VMemImplBlock* block = VMemImplBlock::FromData(data);
    return block->GetChunk() != nullptr && !block->IsFree();
}

int32_t VMemCppImpl::GetAllocationBlockNumber(const void* inBlock) const {
    if (inBlock == nullptr)
        return 0;
    const VMemCppImpl* owner = _OwnerOf(const_cast<void*>(inBlock));
    return owner != nullptr ? owner->fNumber : 0;
}

// ---- VMemCppImpl: the walks ----------------------------------------------------------------------------------

bool VMemCppImpl::Check(const void*) const {
    if (!fSmallBlocks.Check())
        return false;
    // The used size is computed afresh from the blocks and compared with the running counter,
    // which exposes any path that adjusted `fUsedSize` wrongly.
    VSize used = 0;
    uint32_t freeBlocks = 0;
    for (const VMemImplAllocation* chunk = fFirstChunk; chunk != nullptr; chunk = chunk->fNext) {
        if (chunk->fArena != this || chunk->fUsedEnd > chunk->fCapacity ||
            (chunk->fNext != nullptr && chunk->fNext->fPrevious != chunk))
            return false;
        uint32_t offset = 0;
        uint32_t previousSize = 0;
        bool previousFree = false;
        auto* blocks = const_cast<VMemImplAllocation*>(chunk)->GetBlocks();
        while (offset < chunk->fUsedEnd) {
            VMemImplBlock* block = BlockAt(blocks + offset);
            const uint32_t size = block->GetSize();
            // `offset` grows by a verified size of at least one header, so the loop ends even if
            // the chunk is damaged.
            if (size < kBigHeader || size % internal::kArenaAlignment != 0 || size > chunk->fUsedEnd - offset ||
                block->fChunkOffset != kChunkHeader + offset || uint32_t(block->fPreviousSize) != previousSize)
                return false;
            if (block->IsFree()) {
                // Free neighbours are always merged, and a chunk never ends with a free block.
                if (previousFree || offset + size == chunk->fUsedEnd)
                    return false;
                ++freeBlocks;
            } else {
                used += size;
                if ((block->fSizeWord & VMemImplBlock::kPageFlag) != 0) {
                    const auto* page = static_cast<const VPageAllocationImpl*>(block->GetData());
                    // The page may be smaller than its block, because a block is not split when
                    // too little would remain.
                    if (page->fPageSize > size - kBigHeader || !page->Check(&fSmallBlocks))
                        return false;
                    // Mirrors the accounting of the small blocks: the page's overhead always
                    // counts as used, its slots only while handed out.
                    used = used - VSize(page->fCapacity) * page->fSlotSize + VSize(page->fUsedCount) * page->fSlotSize;
                }
            }
            previousFree = block->IsFree();
            previousSize = size;
            offset += size;
        }
        if (offset != chunk->fUsedEnd || previousSize != chunk->fLastBlockSize)
            return false;
    }
    if (used != fUsedSize)
        return false;
    // Each free block is in the list of its size, once.
    uint32_t listed = 0;
    for (int32_t list = 0; list <= kLastBucket; ++list) {
        const bool bit = (fFreeListBits[list / 64] >> (list % 64)) & 1;
        if (bit != (fFreeLists[list] != nullptr))
            return false;
        VMemImplBlock* previous = nullptr;
        for (VMemImplBlock* block = fFreeLists[list]; block != nullptr; block = block->NextFree()) {
            // Counting against `freeBlocks` ends the walk on a circular list, and the equality at
            // the end shows that no free block was left out of the lists.
            if (!block->IsFree() || GetExactStepFromSize(block->GetSize()) != list ||
                block->PreviousFree() != previous || ++listed > freeBlocks)
                return false;
            previous = block;
        }
    }
    return listed == freeBlocks;
}

// Adds to what `ioStats` already holds, so several arenas can be gathered in one object. Used and
// free memory together cover each chunk's capacity, without the chunk header.
void VMemCppImpl::GetStats(VMemStats& ioStats, int16_t inArena) {
    for (VMemImplAllocation* chunk = fFirstChunk; chunk != nullptr; chunk = chunk->fNext) {
        ioStats.fArenaRanges.push_back(
            {chunk, reinterpret_cast<const uint8_t*>(chunk) + chunk->GetTotalSize(), inArena});
        uint8_t* blocks = chunk->GetBlocks();
        for (uint32_t offset = 0; offset < chunk->fUsedEnd;) {
            VMemImplBlock* block = BlockAt(blocks + offset);
            const uint32_t size = block->GetSize();
            ++ioStats.fNbBigBlocks;
            ioStats.fBiggestBlock = std::max(ioStats.fBiggestBlock, size);
            if (block->IsFree()) {
                ++ioStats.fNbFreeBigBlocks;
                ioStats.fFreeMem += size;
                ioStats.fBiggestFreeBlock = std::max(ioStats.fBiggestFreeBlock, size);
                ++ioStats.fOtherBlocksBySize[size];
            } else if ((block->fSizeWord & VMemImplBlock::kPageFlag) != 0) {
                ++ioStats.fNbUsedBigBlocks;
                const auto* page = static_cast<const VPageAllocationImpl*>(block->GetData());
                // A block of 8192 bytes whose page has 72 slots of 112, 5 of them used, adds 8192
                // - 8064 + 560 = 688. The page's own GetStats adds the other 7504 as free memory.
                ioStats.fUsedMem +=
                    size - uint32_t(page->fCapacity) * page->fSlotSize + uint32_t(page->fUsedCount) * page->fSlotSize;
                page->GetStats(ioStats);
            } else {
                ++ioStats.fNbUsedBigBlocks;
                ioStats.fUsedMem += size;
                ++ioStats.fOtherBlocksBySize[size];
                CountUsed(ioStats, block->GetData(), (block->fSizeWord & VMemImplBlock::kObjectFlag) != 0, block->fTag,
                          size);
            }
            offset += size;
        }
        // The chunk's unused end is free memory too.
        const uint32_t unused = chunk->fCapacity - chunk->fUsedEnd;
        ioStats.fFreeMem += unused;
        ioStats.fBiggestFreeBlock = std::max(ioStats.fBiggestFreeBlock, unused);
    }
}

// ---- Retired arenas ------------------------------------------------------------------------------------------

void VMemCppImpl::Retire(VMemCppImpl* inArena) {
    // Takes over the arena: it is deleted here or after its last block is freed, so the caller
    // must not use the pointer afterwards.
    if (inArena == nullptr)
        return;
    for (VMemImplAllocation* chunk = inArena->fFirstChunk; chunk != nullptr;) {
        // Read before the release, which may give the memory holding the link back to the system.
        VMemImplAllocation* next = chunk->fNext;
        if (chunk->fUsedEnd == 0)
            inArena->_ReleaseChunk(chunk);
        chunk = next;
    }
    if (inArena->fFirstChunk == nullptr) {
        delete inArena;
        return;
    }
    // Blocks are still in use (a cache of the host's that outlives the library, say): the chunks that hold them
    // stay until the last one is freed, and each chunk goes as it empties.
    inArena->fManager = nullptr;
    // Switched on for its effect in _FreeBig, which releases emptied chunks only in this mode.
    // Together with `fRetired` it lets even the last chunk go.
    inArena->fAutoAllocation = true;
    auto* link = new RetiredLink{inArena, nullptr};
    std::lock_guard<std::mutex> lock(sRetiredMutex);
    inArena->fRetired = true;
    link->fNext = sRetired;
    sRetired = link;
    sRetiredCount.fetch_add(1);
}

// A cheap test without the mutex. The answer may be outdated at once, so the functions that act on
// retired arenas search again under the lock.
bool VMemCppImpl::HasRetiredArenas() { return sRetiredCount.load(std::memory_order_relaxed) != 0; }

// The caller must hold sRetiredMutex, and for as long as it uses the chunk returned.
VMemImplAllocation* VMemCppImpl::_FindRetiredChunk(const void* inAddress) {
    const auto* address = static_cast<const uint8_t*>(inAddress);
    for (RetiredLink* link = sRetired; link != nullptr; link = link->fNext) {
        for (VMemImplAllocation* chunk = link->fArena->fFirstChunk; chunk != nullptr; chunk = chunk->fNext) {
            const uint8_t* start = chunk->GetBlocks();
            // The start itself is excluded, as a block's data always lies behind its header. The
            // test proves only that the address is within the chunk's blocks, not that a block
            // begins there.
            if (address > start && address < start + chunk->fUsedEnd)
                return chunk;
        }
    }
    return nullptr;
}

// The caller must hold sRetiredMutex. `inArena` may be deleted on return.
void VMemCppImpl::_FreeInRetired(VMemCppImpl* inArena, void* inBlock) {
    inArena->_FreeOwn(inBlock);
    if (inArena->fFirstChunk != nullptr)
        return;
    // The arena's last block: the arena goes with its last chunk.
    for (RetiredLink** link = &sRetired; *link != nullptr; link = &(*link)->fNext) {
        // `link` points at the pointer that leads to the node, so the head and the inner nodes are
        // unlinked in the same way.
        if ((*link)->fArena == inArena) {
            RetiredLink* gone = *link;
            *link = gone->fNext;
            delete gone;
            break;
        }
    }
    sRetiredCount.fetch_sub(1);
    delete inArena;
}

bool VMemCppImpl::FreeIfRetired(void* inBlock) {
    std::lock_guard<std::mutex> lock(sRetiredMutex);
    // Finds the arena by address range instead of reading the words in front of the block, so it
    // can be asked about a pointer from elsewhere. On false the block is untouched and still the
    // caller's to free.
    VMemImplAllocation* chunk = _FindRetiredChunk(inBlock);
    if (chunk == nullptr)
        return false;
    _FreeInRetired(chunk->fArena, inBlock);
    return true;
}

bool VMemCppImpl::GetPtrSizeIfRetired(const void* inBlock, uint32_t& outSize) {
    std::lock_guard<std::mutex> lock(sRetiredMutex);
    VMemImplAllocation* chunk = _FindRetiredChunk(inBlock);
    if (chunk == nullptr)
        return false;
    // Computed while the lock is held, as another thread could otherwise free the arena's last
    // block meanwhile. `outSize` is left alone when the result is false.
    outSize = chunk->fArena->GetPtrSize(inBlock);
    return true;
}

} // namespace corv
