// The memory manager of raw blocks, its implementations, the static block functions and the library entry and exit.
#include "corvel/kernel/VMemoryCpp.h"

#include "corvel/kernel/VMemCppImpl.h"
#include "corvel/kernel/VMemSlotMgr.h"
#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacMemoryHandles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Under a leak checker the manager's own pages are among the memory it scans for pointers: the heap objects that the
// manager alone points to are not leaks.
#if defined(__SANITIZE_ADDRESS__)
#define CORV_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang tells of its sanitizers through __has_feature. The call stands in an #if of its own
// because a preprocessor without that macro could not parse it.
#define CORV_LEAK_CHECKER 1
#endif
#endif
#if defined(CORV_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace corv {

// Null outside the span between _EnterLibrary and _LeaveLibrary, and also when the handle manager
// could not be allocated.
VMemoryMgr* VMemory::sMemoryMgr = nullptr;

VCriticalSection gDumpMemMutex;

namespace {

// The tag of blocks made by Realloc. It replaces the tag the block had before, so a resized block
// is counted under this one.
constexpr VMemTag kGrowTag = VMemTag(FourCC("grow"));
/// Room kept before the manager for its total size; keeps the manager 16-byte aligned.
constexpr size_t kHeaderBytes = 16;
/// Sizes below this need no reservation for the arenas.
constexpr VSize kMinVirtualAllocation = 0x3200000; // 50 MiB

/// ASCII comparison ignoring case.
bool EqualsIgnoringCase(const std::string& inText, const char* inOther) {
    // The lengths are compared first, so the loop can index both texts with one counter. Only A to
    // Z are folded, by hand, which keeps the result independent of the locale.
    const size_t length = std::strlen(inOther);
    if (inText.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(inText[i]);
        unsigned char b = static_cast<unsigned char>(inOther[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Smaller free regions are not collected, and a remainder of a share that is no larger than this
// is left unreserved.
constexpr VSize kTenMiB = 0xA00000;
// A piece below this size is not tried: halving stops here and the attempt fails.
constexpr VSize kTwentyMiB = 0x1400000;
/// The largest piece reserved at once for one arena.
constexpr VSize kMaxPiece = 0x7FFFFF00;
/// An arena that holds more chunks than this and still needs memory ends an attempt.
constexpr int32_t kMaxChunksPerArena = 20;

/// A free region of the address space.
struct FreeRegion {
    uintptr_t fStart;
    VSize fSize;
};

/// Memory reserved for an arena.
struct ReservedChunk {
    void* fMemory;
    VSize fSize;
    // Index into the manager's fArenas.
    int32_t fArena;
};

/// The free regions of the address space of at least 10 MiB, smallest first; answers their total.
VSize CollectFreeRegions(std::vector<FreeRegion>& outRegions) {
    outRegions.clear();
    VSize total = 0;
    uintptr_t address = 0;
    for (;;) {
        VSize size = 0;
        int32_t state = 0;
        void* base = nullptr;
        // A size of 0 must end the walk as a failed query does, since the address would no longer
        // advance.
        if (!VSystem::VirtualQuery(reinterpret_cast<void*>(address), &size, &state, &base) || size == 0)
            break;
        // State 1 is treated as free. Regions in other states are stepped over from their base,
        // which may lie before the address asked about.
        if (state == 1) {
            if (size >= kTenMiB) {
                outRegions.push_back({address, size});
                total += size;
            }
            address += size;
        } else {
            address = reinterpret_cast<uintptr_t>(base) + size;
        }
    }
    // PickRegion relies on this ascending order for both its best fit and its fallback to the last
    // element.
    std::sort(outRegions.begin(), outRegions.end(),
              [](const FreeRegion& a, const FreeRegion& b) { return a.fSize < b.fSize; });
    return total;
}

/// Takes the region for a piece out of the collection: the smallest that holds it, else the largest whole. A region
/// more than 10 MiB larger than the piece gives only the piece, the rest going back. False when none is left.
bool PickRegion(std::vector<FreeRegion>& ioRegions, VSize inPiece, FreeRegion& outPicked) {
    if (ioRegions.empty())
        return false;
    // In ascending order the first region large enough is also the tightest fit.
    auto found = std::find_if(ioRegions.begin(), ioRegions.end(),
                              [inPiece](const FreeRegion& region) { return region.fSize >= inPiece; });
    if (found == ioRegions.end())
        found = ioRegions.end() - 1;
    outPicked = *found;
    ioRegions.erase(found);
    // For a 40 MiB piece, a 45 MiB region is given whole, while one of 100 MiB gives 40 and puts
    // 60 back. What goes back is thus larger than 10 MiB, and upper_bound keeps the collection
    // sorted.
    if (outPicked.fSize > inPiece + kTenMiB) {
        const FreeRegion rest{outPicked.fStart + inPiece, outPicked.fSize - inPiece};
        outPicked.fSize = inPiece;
        ioRegions.insert(std::upper_bound(ioRegions.begin(), ioRegions.end(), rest,
                                          [](const FreeRegion& a, const FreeRegion& b) { return a.fSize < b.fSize; }),
                         rest);
    }
    return true;
}

void* Reserve(VSize inSize, const void* inAddress, bool inPhysicalMemory) {
    // The flag that chose the call here is also passed to VirtualFree when AddVirtualAllocation
    // gives the memory back.
    bool wired = false;
    return inPhysicalMemory ? VSystem::VirtualAllocPhysicalMemory(inSize, inAddress, wired)
                            : VSystem::VirtualAlloc(inSize, inAddress);
}

/// One attempt at reserving `inSize` bytes in equal shares for `inArenas` arenas, appending the chunks. False when
/// the attempt fails (the caller frees what was reserved).
bool ReserveShares(VSize inSize, int32_t inArenas, bool inPhysicalMemory, std::vector<FreeRegion>& ioRegions,
                   std::vector<ReservedChunk>& ioChunks) {
    const VSize share = inSize / VSize(inArenas);
    for (int32_t arena = 0; arena < inArenas; ++arena) {
        VSize remaining = share;
        int32_t count = 0;
        // The last 10 MiB or less of a share are not worth a chunk here: a share of exactly 10 MiB
        // reserves nothing and still counts as a success.
        while (remaining > kTenMiB) {
            if (count > kMaxChunksPerArena)
                return false;
            VSize piece = std::min(remaining, kMaxPiece);
            void* memory = nullptr;
            VSize chunkSize = piece;
            // Each round tries a known free region first, then any address, and then halves the
            // piece. A piece of 100 MiB is followed by 50 and 25; the next half, 12.5, is below 20
            // MiB and ends the attempt.
            for (;;) {
                FreeRegion region{0, 0};
                // An address of 0 would mean anywhere: such a region is tried as "any address" below.
                if (PickRegion(ioRegions, piece, region) && region.fStart != 0) {
                    // The region can be up to 10 MiB larger than the piece, or smaller when none
                    // holds it, so the chunk takes the region's size and not the piece's.
                    chunkSize = region.fSize;
                    memory = Reserve(chunkSize, reinterpret_cast<void*>(region.fStart), inPhysicalMemory);
                }
                if (memory == nullptr) {
                    chunkSize = piece;
                    memory = Reserve(piece, nullptr, inPhysicalMemory);
                    // The collection is read again because it no longer matches the address space:
                    // a region was taken out of it without being used, or memory was reserved at
                    // an address it does not know of.
                    CollectFreeRegions(ioRegions);
                }
                if (memory != nullptr)
                    break;
                if (piece < kTwentyMiB)
                    return false;
                piece /= 2;
                if (piece < kTwentyMiB)
                    return false;
            }
            ioChunks.push_back({memory, chunkSize, arena});
            ++count;
            // The chunk can exceed what is left, and VSize must not wrap below zero: with 30 MiB
            // remaining and a 38 MiB region taken whole, the rest is 0.
            remaining = chunkSize >= remaining ? 0 : remaining - chunkSize;
        }
    }
    return true;
}

} // namespace

// ---- XMemCppImpl ---------------------------------------------------------------------------------------

XMemCppImpl::~XMemCppImpl() = default;

// The answer for heaps that do not override this.
int32_t XMemCppImpl::GetAllocationBlockNumber(const void*) const { return 0; }

// ---- VMemCppImpl_stdlib --------------------------------------------------------------------------------

void VMemCppImpl_stdlib::Init(VCppMemMgr*) {}

// Only the size reaches malloc. The tag and the object flag are dropped, so this heap has nothing
// to report by tag or by class.
void* VMemCppImpl_stdlib::Malloc(uint32_t inSize, uint8_t, bool, VMemTag) { return std::malloc(inSize); }

void VMemCppImpl_stdlib::Free(void* inBlock) { std::free(inBlock); }

// VCppMemMgr::Realloc does not come through here: it allocates, copies and frees by itself in both
// modes.
void* VMemCppImpl_stdlib::Realloc(void* inBlock, uint32_t inSize) { return std::realloc(inBlock, inSize); }

uint32_t VMemCppImpl_stdlib::GetPtrSize(const void* inBlock) const {
    // The answer for null is 0, and a usable size beyond 32 bits is capped rather than cut to its
    // low bits.
    if (inBlock == nullptr)
        return 0;
    const size_t usable = XMacMemoryMgr::GetUsableSize(inBlock);
    return usable > UINT32_MAX ? UINT32_MAX : uint32_t(usable);
}

// Nothing is examined: true is the answer for any pointer, so it says nothing about the block.
bool VMemCppImpl_stdlib::CheckPtr(const void*) const { return true; }

bool VMemCppImpl_stdlib::Check(const void*) const { return true; }

bool VMemCppImpl_stdlib::AddAllocation(VSize, void*, uint8_t) { return false; }

// A fixed answer, as are the 1048576 bytes given by GetTotalAllocation and GetMemUsageInfo and the
// 0 bytes in use: none of them is measured.
int32_t VMemCppImpl_stdlib::CountAllocations() const { return 1; }

void VMemCppImpl_stdlib::SetAutoAllocationState(bool) {}

void VMemCppImpl_stdlib::GetStats(VMemStats&, int16_t) {}

VSize VMemCppImpl_stdlib::GetTotalAllocation() const { return 1048576; }

void VMemCppImpl_stdlib::GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const {
    outTotal = 1048576;
    outUsed = 0;
}

// ---- VCppMemMgr: life ----------------------------------------------------------------------------------

void* VCppMemMgr::operator new(size_t inSize) {
    // The total is kept in the header because operator delete needs it to return the pages, and it
    // lies outside the object, so it is still readable after the destructor has run.
    const size_t total = inSize + kHeaderBytes;
    void* pages = VSystem::VirtualAlloc(total, nullptr);
    if (pages == nullptr)
        throw std::bad_alloc();
    *static_cast<size_t*>(pages) = total;
#if defined(CORV_LEAK_CHECKER)
    __lsan_register_root_region(pages, total);
#endif
    return static_cast<char*>(pages) + kHeaderBytes;
}

void VCppMemMgr::operator delete(void* inObject) {
    if (inObject == nullptr)
        return;
    char* pages = static_cast<char*>(inObject) - kHeaderBytes;
#if defined(CORV_LEAK_CHECKER)
    // The region has to be unregistered with the size it was registered with, and before the pages
    // go away.
    __lsan_unregister_root_region(pages, *reinterpret_cast<size_t*>(pages));
#endif
    VSystem::VirtualFree(pages, *reinterpret_cast<size_t*>(pages), false);
}

VCppMemMgr::VCppMemMgr(EAllocatorKind inKind) { _Init(inKind); }

VCppMemMgr::VCppMemMgr(EAllocatorKind inKind, bool inOption1, bool inOption2)
    : fOption1(inOption1), fOption2(inOption2) {
    _Init(inKind);
}

VCppMemMgr::VCppMemMgr(XMemCppImpl* inHeap) {
    // The manager takes ownership of the heap and deletes it in its destructor. Null selects the
    // standard heap.
    fStdImpl = inHeap != nullptr ? inHeap : new VMemCppImpl_stdlib;
    fStdImpl->Init(this);
    fStdlibMode = true;
}

VCppMemMgr::VCppMemMgr(std::vector<XMemCppImpl*> inArenas, uint32_t inMaxBlockSize) {
    // Dropping null entries shifts the indices of those behind them: in {a, null, b} arena b gets
    // index 1. Preferred arenas and purge calls use the shifted index.
    inArenas.erase(std::remove(inArenas.begin(), inArenas.end(), nullptr), inArenas.end());
    if (inArenas.empty()) {
        _Init(eAllocatorStdlib);
        return;
    }
    _AdoptArenas(inArenas);
    // Set after _AdoptArenas, which resets the limit to 0; in the other order Malloc would refuse
    // all sizes above 0.
    fMaxBlockSize = inMaxBlockSize;
}

VCppMemMgr::~VCppMemMgr() {
    delete fStdImpl;
    for (XMemCppImpl* arena : fArenas) {
        // The library's own arenas release their memory, or stay while blocks of theirs are still in use.
        if (fOwnsArenas)
            VMemCppImpl::Retire(static_cast<VMemCppImpl*>(arena));
        else
            delete arena;
    }
    // Hogs that were never unregistered belong to the manager and go with it.
    for (VMemoryHog* hog : fHogs)
        delete hog;
    if (fPurgeEvent != nullptr)
        fPurgeEvent->Release();
}

VCppMemMgr::EAllocatorKind VCppMemMgr::GetAllocatorKindFromBundle() {
    std::string value;
    // A missing key and an unknown value both lead to the standard heap; the arenas are chosen
    // only by "corv", in upper or lower case.
    if (!XMacBundle::GetInfoDictionaryValue("MemoryAllocator", value) || EqualsIgnoringCase(value, "stdlib"))
        return eAllocatorStdlib;
    return EqualsIgnoringCase(value, "corv") ? eAllocatorArenas : eAllocatorStdlib;
}

void VCppMemMgr::_Init(EAllocatorKind inKind) {
    fPurgeHandler = nullptr;
    // No arena has index -1, so _TryArenas skips none while no purge is running.
    fPurgingArena = -1;
    fPurgeEvent = nullptr;
    const EAllocatorKind kind = inKind == eAllocatorFromBundle ? GetAllocatorKindFromBundle() : inKind;
    if (kind == eAllocatorArenas) {
        // Four arenas of the library's own. Their automatic allocation is on, so that they serve blocks without
        // a host's AddVirtualAllocation: each reserves chunks as it needs them and releases those that empty.
        std::vector<XMemCppImpl*> arenas;
        for (int16_t i = 0; i < kArenaCount; ++i) {
            auto* arena = new VMemCppImpl(i);
            arena->SetAutoAllocationState(true);
            arenas.push_back(arena);
        }
        _AdoptArenas(arenas);
        fOwnsArenas = true;
        // This must follow _AdoptArenas, which sets the limit to 0. Without it Malloc would turn
        // down all requests above 0 bytes.
        fMaxBlockSize = VMemCppImpl::kMaxRequest;
        return;
    }
    fStdImpl = new VMemCppImpl_stdlib;
    fStdImpl->Init(this);
    fStdlibMode = true;
}

void VCppMemMgr::_AdoptArenas(std::vector<XMemCppImpl*>& ioArenas) {
    // The swap leaves the caller's vector with what the manager held before, so the arenas have
    // one owner afterwards.
    fArenas.swap(ioArenas);
    for (XMemCppImpl* arena : fArenas)
        arena->Init(this);
    fArenaCount = int32_t(fArenas.size());
    fCurrentArena = 0;
    fPurgingArena = -1;
    fMaxBlockSize = 0;
    fStdlibMode = false;
}

// ---- VCppMemMgr: blocks --------------------------------------------------------------------------------

void* VCppMemMgr::_TryArenas(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena) {
    // An index out of range, such as the usual -1, means no preference.
    const bool hasPreferred = inPreferredArena >= 0 && inPreferredArena < fArenaCount;
    if (hasPreferred) {
        if (void* block = fArenas[size_t(inPreferredArena)]->Malloc(inSize, 0, inIsObject, inTag))
            return block;
    }
    // One lap over the arenas from the current one, with wrap-around: with four arenas and 2
    // current, the order is 2, 3, 0, 1. At least one arena is required. A success does not move
    // fCurrentArena; Malloc does that after a purge.
    int32_t index = fCurrentArena;
    do {
        // The preferred arena has had its turn above, and the one being purged is left alone so
        // that new blocks do not fill it again.
        if (!(hasPreferred && index == inPreferredArena) && index != fPurgingArena) {
            if (void* block = fArenas[size_t(index)]->Malloc(inSize, 0, inIsObject, inTag))
                return block;
        }
        index = index + 1 == fArenaCount ? 0 : index + 1;
    } while (index != fCurrentArena);
    return nullptr;
}

void VCppMemMgr::_WaitForPurge(std::unique_lock<internal::VRecursiveSpinLock>& ioLock) {
    // Requires the lock held. The waiter needs a reference of its own before it unlocks: _RunPurge
    // drops the manager's reference right after signalling, and the event could be gone before
    // Lock returns.
    VSyncEvent* event = fPurgeEvent;
    event->Retain();
    ioLock.unlock();
    event->Lock();
    event->Release();
    ioLock.lock();
}

void VCppMemMgr::_RunPurge(std::unique_lock<internal::VRecursiveSpinLock>& ioLock, int32_t inMarkedArena,
                           int32_t inHandlerArena, uint32_t inSize, bool inFirstCall) {
    // Requires the lock held and no purge running. A non-null fPurgeEvent is the sign of a running
    // purge, which other tasks wait on instead of starting a second one.
    fPurgeEvent = new VSyncEvent;
    fPurgingArena = inMarkedArena;
    // The handler is copied under the lock and called without it, so it can free blocks through
    // the manager while other tasks go on allocating.
    const PurgeHandlerProc handler = fPurgeHandler;
    ioLock.unlock();
    if (handler != nullptr)
        handler(inHandlerArena, inSize, inFirstCall);
    ioLock.lock();
    // The state is reset before the event is signalled. Waiters that then get the lock find no
    // purge running, unless another task has started a new one.
    VSyncEvent* event = fPurgeEvent;
    fPurgeEvent = nullptr;
    fPurgingArena = -1;
    event->Unlock();
    event->Release();
}

void* VCppMemMgr::Malloc(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena) {
    if (fStdlibMode)
        return fStdImpl->Malloc(inSize, 0, inIsObject, inTag);

    std::unique_lock<internal::VRecursiveSpinLock> lock(fMutex);
    // Larger requests are refused at once, since purging could not make them fit.
    if (inSize > fMaxBlockSize)
        return nullptr;
    // The loop ends when fCurrentArena comes back to this value. From 0 with four arenas, purges
    // of 0, 1, 2 and 3 take it round to 0 again; with one arena a single purge does.
    const int32_t start = fCurrentArena;
    bool firstHandlerCall = true;
    for (;;) {
        if (void* block = _TryArenas(inSize, inIsObject, inTag, inPreferredArena))
            return block;
        if (fPurgeEvent == nullptr) {
            _RunPurge(lock, fCurrentArena, fCurrentArena, inSize, firstHandlerCall);
            // The handler is told true for the first purge of this request and false for those
            // that follow.
            firstHandlerCall = false;
            // The next purge, by this request or a later one, takes the following arena, which
            // spreads purging over them all.
            fCurrentArena = fCurrentArena + 1 == fArenaCount ? 0 : fCurrentArena + 1;
            if (void* block = _TryArenas(inSize, inIsObject, inTag, -1))
                return block;
        } else {
            _WaitForPurge(lock);
        }
        // The preference counts for the first try only; later rounds take whichever arena has
        // room.
        inPreferredArena = -1;
        if (fCurrentArena == start)
            return nullptr; // every arena has been purged once
    }
}

void* VCppMemMgr::TryToMalloc(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena) {
    if (fStdlibMode)
        return fStdImpl->Malloc(inSize, 0, inIsObject, inTag);
    // A single lap: when it fails the answer is null, without the purging and waiting that Malloc
    // does.
    return _TryArenas(inSize, inIsObject, inTag, inPreferredArena);
}

void* VCppMemMgr::Calloc(uint32_t inCount, uint32_t inSize, VMemTag inTag) {
    // Multiplied in 64 bits: 65536 times 65536 would wrap to 0 in 32 bits and yield a block far
    // too small, whereas here it gives null.
    const uint64_t total = uint64_t(inCount) * inSize;
    if (total > UINT32_MAX)
        return nullptr;
    void* block = Malloc(uint32_t(total), false, inTag, -1);
    if (block != nullptr)
        std::memset(block, 0, size_t(total));
    return block;
}

void* VCppMemMgr::Realloc(void* inBlock, uint32_t inSize) {
    // The new block has tag 0, as there is no earlier block or caller's tag to go by.
    if (inBlock == nullptr)
        return Malloc(inSize, false, 0, -1);
    // Null is the normal result here and not a failure; the block is gone.
    if (inSize == 0) {
        Free(inBlock);
        return nullptr;
    }
    // The new block is had before the old one is touched, so on failure the caller still owns the
    // old block with its contents. VMemoryBufferT counts on this when a resize fails.
    void* block = Malloc(inSize, false, kGrowTag, -1);
    if (block == nullptr)
        return nullptr;
    // The smaller of the two sizes is copied: shrinking from 100 to 40 bytes copies 40, and
    // growing leaves the bytes beyond the old size unset.
    const uint32_t oldSize = GetPtrSize(inBlock);
    std::memcpy(block, inBlock, std::min(inSize, oldSize));
    Free(inBlock);
    return block;
}

void VCppMemMgr::Free(void* inBlock) {
    if (fStdlibMode) {
        // A block of arenas of an earlier manager, retired with blocks still in use, goes back to them.
        if (VMemCppImpl::HasRetiredArenas() && VMemCppImpl::FreeIfRetired(inBlock))
            return;
        fStdImpl->Free(inBlock);
        return;
    }
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    // The first arena is given the block whichever arena served it, so an arena's Free has to cope
    // with blocks of the others. GetPtrSize depends on the same.
    if (inBlock != nullptr)
        fArenas[0]->Free(inBlock);
}

uint32_t VCppMemMgr::GetPtrSize(const void* inBlock) {
    if (fStdlibMode) {
        // Retired arenas are asked first, as in Free, because the standard heap knows nothing of
        // their blocks.
        uint32_t size = 0;
        if (VMemCppImpl::HasRetiredArenas() && VMemCppImpl::GetPtrSizeIfRetired(inBlock, size))
            return size;
        return fStdImpl->GetPtrSize(inBlock);
    }
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    return fArenas[0]->GetPtrSize(inBlock);
}

void VCppMemMgr::PurgeMem(int32_t inArenaIndex) {
    if (fStdlibMode)
        return;
    std::unique_lock<internal::VRecursiveSpinLock> lock(fMutex);
    // A loop, because another task may start a purge between the signal and this task getting the
    // lock back.
    while (fPurgeEvent != nullptr)
        _WaitForPurge(lock);
    // With -1 the handler receives -1, but arena 0 is the one marked as being purged. The size 0
    // tells that no request is behind the purge.
    _RunPurge(lock, inArenaIndex == -1 ? 0 : inArenaIndex, inArenaIndex, 0, true);
}

VCppMemMgr::PurgeHandlerProc VCppMemMgr::SetPurgeHandlerProc(PurgeHandlerProc inHandler) {
    // A purge already running keeps the handler it copied, so the previous one may still be at
    // work after this returns.
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    const PurgeHandlerProc previous = fPurgeHandler;
    fPurgeHandler = inHandler;
    return previous;
}

bool VCppMemMgr::AddVirtualAllocation(VSize inSize, const void*, bool inPhysicalMemory) {
    if (fStdlibMode)
        return false;
    // Such a request reserves nothing and still answers true.
    if (inSize < kMinVirtualAllocation)
        return true;
    // Only the library's own arenas take memory reserved for them.
    if (!fOwnsArenas)
        return false;
    VSize size = inSize;
    bool reduced = false;
    std::vector<ReservedChunk> chunks;
    for (;;) {
        if (size < kMinVirtualAllocation)
            return false;
        std::vector<FreeRegion> regions;
        const VSize total = CollectFreeRegions(regions);
        // More than the free regions hold cannot be had. With 120 MiB free, a request for 300 goes
        // on with 70, leaving 50 MiB of address space for others.
        if (size > total) {
            size = total > kMinVirtualAllocation ? total - kMinVirtualAllocation : 0;
            reduced = true;
            if (size < kMinVirtualAllocation)
                return false;
        }
        if (ReserveShares(size, fArenaCount, inPhysicalMemory, regions, chunks))
            break;
        for (const ReservedChunk& chunk : chunks)
            VSystem::VirtualFree(chunk.fMemory, chunk.fSize, inPhysicalMemory);
        chunks.clear();
        // A third less for the next attempt: 300 MiB, then 200, then about 133, until one succeeds
        // or the size falls below the minimum.
        size -= size / 3;
        reduced = true;
        if (size < VSize(fArenaCount) * kTenMiB)
            return false;
    }
    // The lock is taken only to hand the chunks over, so the slow reservation above does not hold
    // up other tasks' allocations.
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    for (const ReservedChunk& chunk : chunks) {
        auto* arena = static_cast<VMemCppImpl*>(fArenas[size_t(chunk.fArena)]);
        // A chunk the arena does not take still belongs to this function and goes back to the
        // platform.
        if (!arena->AddAlreadyAllocatedMem(chunk.fMemory, chunk.fSize, inPhysicalMemory)) {
            VSystem::VirtualFree(chunk.fMemory, chunk.fSize, inPhysicalMemory);
            continue;
        }
        fMaxBlockSize = std::max(fMaxBlockSize, uint32_t(std::min<VSize>(chunk.fSize, VMemCppImpl::kMaxRequest)));
    }
    // False can also mean that memory was added, but less than was asked.
    return !reduced;
}

int32_t VCppMemMgr::CountVirtualAllocations() const {
    if (fStdlibMode)
        return fStdImpl->CountAllocations();
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    int32_t count = 0;
    for (const XMemCppImpl* arena : fArenas)
        count += arena->CountAllocations();
    return count;
}

// ---- VCppMemMgr: statistics ----------------------------------------------------------------------------

VSize VCppMemMgr::GetAllocatedMem() const {
    if (fStdlibMode)
        return fStdImpl->GetTotalAllocation();
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    VSize total = 0;
    for (const XMemCppImpl* arena : fArenas)
        total += arena->GetTotalAllocation();
    return total;
}

void VCppMemMgr::GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const {
    if (fStdlibMode) {
        fStdImpl->GetMemUsageInfo(outTotal, outUsed);
        return;
    }
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    outTotal = 0;
    outUsed = 0;
    for (const XMemCppImpl* arena : fArenas) {
        uint32_t total = 0, used = 0;
        arena->GetMemUsageInfo(total, used);
        outTotal += total;
        outUsed += used;
    }
}

void VCppMemMgr::GetMemStatistics(VSize& outValue1, VSize& outValue2, VSize& outAllocated, VSize& outValue4,
                                  VSize& outValue5, VSize& outValue6, VSize& outValue7, VSize& outValue8,
                                  VSize& outValue9) const {
    // Only outAllocated carries a figure; the other eight are set to 0 so that the caller never
    // reads unset values.
    outValue1 = outValue2 = 0;
    outAllocated = GetAllocatedMem();
    outValue4 = outValue5 = outValue6 = outValue7 = outValue8 = outValue9 = 0;
}

void VCppMemMgr::GetStatistics(VMemStats& ioStats, int32_t inArenaIndex) {
    // This resets the counters but not the collections, so a caller that reuses a record has to
    // empty those itself.
    ioStats.Clear();
    if (fStdlibMode) {
        fStdImpl->GetStats(ioStats, 0);
        return;
    }
    std::lock_guard<internal::VRecursiveSpinLock> lock(fMutex);
    // An index out of range, such as -1, asks for all the arenas together.
    if (inArenaIndex >= 0 && inArenaIndex < fArenaCount) {
        fArenas[size_t(inArenaIndex)]->GetStats(ioStats, int16_t(inArenaIndex));
        return;
    }
    for (int32_t i = 0; i < fArenaCount; ++i)
        fArenas[size_t(i)]->GetStats(ioStats, int16_t(i));
}

int32_t VCppMemMgr::GetAllocationBlockNumber(const void* inBlock) const {
    if (fStdlibMode)
        return 0;
    return fArenas[0]->GetAllocationBlockNumber(inBlock);
}

// ---- VCppMemMgr: memory hogs ---------------------------------------------------------------------------

VMemoryHog* VCppMemMgr::RegisterMemHog() {
    // The manager owns the hog until UnRegisterMemHog or its own destructor deletes it. Null is
    // the answer both when the hog and when its place in the list cannot be allocated.
    VMemoryHog* hog = new (std::nothrow) VMemoryHog(VTaskMgr::GetCurrentTaskID());
    if (hog == nullptr)
        return nullptr;
    StLocker locker(&fHogsCriticalSection);
    try {
        fHogs.push_back(hog);
    } catch (const std::bad_alloc&) {
        delete hog;
        return nullptr;
    }
    return hog;
}

void VCppMemMgr::UnRegisterMemHog(VMemoryHog* inHog) {
    StLocker locker(&fHogsCriticalSection);
    // The pointer is only compared until it is found, so null or an unregistered pointer is
    // ignored without being read.
    auto found = std::find(fHogs.begin(), fHogs.end(), inHog);
    if (found == fHogs.end())
        return;
    fHogs.erase(found);
    delete inHog;
}

// ---- VMemory -------------------------------------------------------------------------------------------

void* VMemory::NewPtr(uint32_t inSize, VMemTag inTag) {
    // Before library entry and after exit there is no manager, and the result is null as for a
    // failed allocation.
    VCppMemMgr* manager = VObject::sCppMemMgr;
    return manager != nullptr ? manager->Malloc(inSize, false, inTag, -1) : nullptr;
}

void* VMemory::NewPtrClear(uint32_t inSize, VMemTag inTag) {
    void* block = NewPtr(inSize, inTag);
    // The check is needed because memset must not be given null.
    if (block != nullptr)
        std::memset(block, 0, inSize);
    return block;
}

void VMemory::DisposePtr(void* inBlock) {
    VCppMemMgr* manager = VObject::sCppMemMgr;
    if (inBlock != nullptr && manager != nullptr)
        manager->Free(inBlock);
}

void* VMemory::SetPtrSize(void* inBlock, uint32_t inSize) {
    VCppMemMgr* manager = VObject::sCppMemMgr;
    // This follows Realloc: a null block gives a new one, size 0 frees the block and answers null,
    // and after a failure the old block is still the caller's.
    return manager != nullptr ? manager->Realloc(inBlock, inSize) : nullptr;
}

// ---- Library entry and exit ----------------------------------------------------------------------------

void _EnterLibrary() {
    // Called by the driver's C entry points: a failure leaves the pointer null and raises nothing.
    if (VObject::sCppMemMgr == nullptr) {
        // The constructors of the manager and its heap may throw as well as operator new, hence a
        // try block rather than nothrow. A repeated call makes only what is missing; entries are
        // not counted, so a single _LeaveLibrary ends them all.
        try {
            VObject::sCppMemMgr = new VCppMemMgr(VCppMemMgr::eAllocatorFromBundle);
        } catch (const std::bad_alloc&) {
        }
    }
    if (VMemory::sMemoryMgr == nullptr)
        VMemory::sMemoryMgr = new (std::nothrow) VMemSlotMgr;
}

void _LeaveLibrary() {
    // The process pointer is only cleared here, not deleted; the same goes for sAlternateCppMemMgr
    // below.
    VProcess::sInstance = nullptr;
    VMemoryMgr* handles = VMemory::sMemoryMgr;
    // Each global is cleared before its object is deleted, so code that runs during the
    // destruction finds null and not a half-destroyed manager. The handle manager goes first,
    // while the block manager still exists.
    VMemory::sMemoryMgr = nullptr;
    delete handles;
    VCppMemMgr* manager = VObject::sCppMemMgr;
    VObject::sCppMemMgr = nullptr;
    VObject::sAlternateCppMemMgr = nullptr;
    delete manager;
}

} // namespace corv
