// The memory manager of raw blocks, its implementations, the static block functions and the library entry and exit.
#pragma once

#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VLeaksChecker.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/internal/VSpinFlag.h"

#include <mutex>
#include <vector>

namespace corv {

class VCppMemMgr;
class VMemStats;
class VMemoryMgr;
class VSyncEvent;

/// Block tags: four characters, the first in the most significant byte ('memb' is 0x6D656D62).
using VMemTag = int32_t;

/// An implementation of the memory manager: the C library's heap, or one arena.
/// Every operation but Init is called under the manager's mutex in arena mode.
class XMemCppImpl {
public:
    XMemCppImpl() = default;
    XMemCppImpl(const XMemCppImpl&) = delete;
    XMemCppImpl& operator=(const XMemCppImpl&) = delete;
    virtual ~XMemCppImpl();

    /// Called once by the manager that adopted the implementation.
    virtual void Init(VCppMemMgr* inManager) = 0;
    /// A block of `inSize` bytes tagged `inTag`, or null. `inIsPage` asks for a page of small blocks and
    /// `inIsObject` marks a block that holds an object (both for arenas).
    virtual void* Malloc(uint32_t inSize, uint8_t inIsPage, bool inIsObject, VMemTag inTag) = 0;
    virtual void Free(void* inBlock) = 0;
    virtual void* Realloc(void* inBlock, uint32_t inSize) = 0;
    /// The usable size of a block; 0 for null.
    virtual uint32_t GetPtrSize(const void* inBlock) const = 0;
    virtual bool CheckPtr(const void* inBlock) const = 0;
    virtual bool Check(const void* inAddress) const = 0;
    /// Reserves `inSize` bytes more for the implementation's own use.
    virtual bool AddAllocation(VSize inSize, void* inHintAddress, uint8_t inPhysicalMemory) = 0;
    /// The number of chunks of memory held.
    virtual int32_t CountAllocations() const = 0;
    virtual void SetAutoAllocationState(bool inOn) = 0;
    /// Adds the implementation's figures to `ioStats`, as arena number `inArena`.
    virtual void GetStats(VMemStats& ioStats, int16_t inArena) = 0;
    virtual VSize GetTotalAllocation() const = 0;
    /// The memory held and the memory in use.
    virtual void GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const = 0;

    /// The number of the arena that owns `inBlock`; implementations that are not arenas answer 0.
    virtual int32_t GetAllocationBlockNumber(const void* inBlock) const;
};

/// The implementation over the C library's heap. Blocks carry no header of their own.
class VMemCppImpl_stdlib : public XMemCppImpl {
public:
    void Init(VCppMemMgr* inManager) override;
    void* Malloc(uint32_t inSize, uint8_t inIsPage, bool inIsObject, VMemTag inTag) override;
    void Free(void* inBlock) override;
    void* Realloc(void* inBlock, uint32_t inSize) override;
    uint32_t GetPtrSize(const void* inBlock) const override;
    bool CheckPtr(const void* inBlock) const override;
    bool Check(const void* inAddress) const override;
    bool AddAllocation(VSize inSize, void* inHintAddress, uint8_t inPhysicalMemory) override;
    int32_t CountAllocations() const override;
    void SetAutoAllocationState(bool inOn) override;
    void GetStats(VMemStats& ioStats, int16_t inArena) override;
    VSize GetTotalAllocation() const override;
    void GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const override;
};

/// A record of a task that registered itself as a big user of memory.
class VMemoryHog {
public:
    explicit VMemoryHog(VTaskID inTaskID) : fTaskID(inTaskID) {}
    VMemoryHog(const VMemoryHog&) = delete;
    VMemoryHog& operator=(const VMemoryHog&) = delete;

    VCriticalSection& GetCriticalSection() { return fCriticalSection; }
    /// The id of the task that registered the hog.
    VTaskID GetTaskID() const { return fTaskID; }

private:
    VCriticalSection fCriticalSection;
    VTaskID fTaskID;
};

/// The process-wide memory manager of raw blocks, reached through `VObject::sCppMemMgr`. It serves
/// blocks from the C library's heap (malloc mode) or from arenas. It reports failure only by null.
/// The manager itself lives in whole pages of its own (see operator new), never in the heap it serves.
class VCppMemMgr {
public:
    /// 0: chosen by the host's Info.plist value "MemoryAllocator"; 1: the C library's heap; 2: four arenas.
    enum EAllocatorKind : int32_t { eAllocatorFromBundle = 0, eAllocatorStdlib = 1, eAllocatorArenas = 2 };

    /// Called while an arena allocation or PurgeMem waits for memory, with the mutex released: the
    /// arena index, the size wanted and whether this is the first call within one allocation. The
    /// result is ignored.
    using PurgeHandlerProc = uint32_t (*)(int32_t inArenaIndex, uint32_t inSizeWanted, bool inFirstCall);

    explicit VCppMemMgr(EAllocatorKind inKind);
    /// The two Booleans are kept and have no effect.
    VCppMemMgr(EAllocatorKind inKind, bool inOption1, bool inOption2);
    /// A manager over an implementation of the caller's (adopted) that serves every request, as in
    /// malloc mode: for hosts that bring their own heap, and for tests.
    explicit VCppMemMgr(XMemCppImpl* inHeap);
    /// A manager over the caller's arenas (adopted, at least one), each given Init, that can serve
    /// blocks of up to `inMaxBlockSize` bytes.
    VCppMemMgr(std::vector<XMemCppImpl*> inArenas, uint32_t inMaxBlockSize);
    virtual ~VCppMemMgr();

    VCppMemMgr(const VCppMemMgr&) = delete;
    VCppMemMgr& operator=(const VCppMemMgr&) = delete;

    /// Places the manager at the start of whole pages of virtual memory, the total size kept before it.
    static void* operator new(size_t inSize);
    static void operator delete(void* inObject);

    /// The kind that kind 0 stands for, from the host's Info.plist value "MemoryAllocator": absent or
    /// "stdlib" (any case) the C library's heap, "corv" (any case) the arenas, any other text the heap.
    static EAllocatorKind GetAllocatorKindFromBundle();

    /// True when one implementation serves every request (malloc mode).
    bool IsStdlibMode() const { return fStdlibMode; }

    /// A block of `inSize` bytes tagged `inTag`, or null. `inIsObject` is handed to the implementation.
    /// `inPreferredArena` is tried first in arena mode; -1 for none.
    void* Malloc(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena = -1);
    /// A zero-filled block of `inCount` x `inSize` bytes; null when that product exceeds 32 bits.
    void* Calloc(uint32_t inCount, uint32_t inSize, VMemTag inTag);
    /// A null block: a new block. Size 0: frees the block, null. Else a new block ('grow') with the
    /// contents of the old one up to the smaller size, the old one freed; null on failure, the old
    /// block then kept.
    void* Realloc(void* inBlock, uint32_t inSize);
    void Free(void* inBlock);
    /// The usable size of a block; 0 for null.
    uint32_t GetPtrSize(const void* inBlock);
    /// One round of tries over the arenas without locking and without purging; null when all refuse.
    void* TryToMalloc(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena);

    /// Runs the purge handler for arena `inArenaIndex` (-1: arena 0 is marked as purged). Nothing in malloc mode.
    void PurgeMem(int32_t inArenaIndex);
    /// Returns the previous handler.
    PurgeHandlerProc SetPurgeHandlerProc(PurgeHandlerProc inHandler);

    /// Reserves address space for the arenas. False in malloc mode; true at once, reserving nothing,
    /// for a size below 50 MiB.
    bool AddVirtualAllocation(VSize inSize, const void* inHintAddress, bool inPhysicalMemory);
    /// The chunks held by the implementations (1 in malloc mode).
    int32_t CountVirtualAllocations() const;

    // ---- Statistics ---------------------------------------------------------------------------------

    VSize GetAllocatedMem() const;
    void GetMemUsageInfo(uint32_t& outTotal, uint32_t& outUsed) const;
    /// The third value is the allocated memory; all the others are 0.
    void GetMemStatistics(VSize& outValue1, VSize& outValue2, VSize& outAllocated, VSize& outValue4, VSize& outValue5,
                          VSize& outValue6, VSize& outValue7, VSize& outValue8, VSize& outValue9) const;
    /// Clears the counters of `ioStats`, then adds the statistics of arena `inArenaIndex`, of every
    /// arena when it is out of range, or of the heap in malloc mode.
    void GetStatistics(VMemStats& ioStats, int32_t inArenaIndex);
    VSize GetFreeMemory() const { return 0; }
    VSize GetMaxFree() const { return 0; }
    VSize GetMaxUsed() const { return 0; }
    VSize GetUsedMem() const { return 0; }
    /// The number of the arena holding `inBlock`; 0 in malloc mode.
    int32_t GetAllocationBlockNumber(const void* inBlock) const;

    // ---- Checks and hooks, kept for hosts; none checks or records anything -------------------------

    bool Check() const { return true; }
    bool CheckNow() const { return true; }
    bool CheckPtr(const void*) const { return true; }
    bool IsAPtr(const void*) const { return true; }
    void RegisterUser(VMemTag /*inTag*/, const char* /*inName*/) {}
    void UnregisterUser(VMemTag /*inTag*/) {}
    void RegisterBlock(const void* /*inBlock*/) {}
    void UnregisterBlock(const void* /*inBlock*/) {}
    void DumpLeaks() {}
    void GetUsage() const {}
    int32_t Walk() const { return 0; }
    const VObject* CheckVObject(const VObject* inObject) const { return inObject; }

    // ---- Memory hogs ---------------------------------------------------------------------------------

    /// A new hog holding the current task's id, appended to the list; null when that failed.
    VMemoryHog* RegisterMemHog();
    /// Takes `inHog` out of the list and destroys it; an unknown hog changes nothing.
    void UnRegisterMemHog(VMemoryHog* inHog);

    VLeaksChecker& GetLeaksChecker() { return fLeaksChecker; }

private:
    void _Init(EAllocatorKind inKind);
    void _AdoptArenas(std::vector<XMemCppImpl*>& ioArenas);
    // Requires: the caller holds fMutex, or TryToMalloc's caller accepts no locking.
    void* _TryArenas(uint32_t inSize, bool inIsObject, VMemTag inTag, int32_t inPreferredArena);
    // Requires: `ioLock` holds fMutex once; it is released while another thread's purge is waited for.
    void _WaitForPurge(std::unique_lock<internal::VRecursiveSpinLock>& ioLock);
    // Requires: `ioLock` holds fMutex once and no purge runs; it is released while the handler runs.
    void _RunPurge(std::unique_lock<internal::VRecursiveSpinLock>& ioLock, int32_t inMarkedArena,
                   int32_t inHandlerArena, uint32_t inSize, bool inFirstCall);

    /// The number of arenas of kind 2.
    static constexpr int16_t kArenaCount = 4;

    /// Guards every arena operation; the thread holding it may take it again.
    mutable internal::VRecursiveSpinLock fMutex;
    XMemCppImpl* fStdImpl = nullptr; // the heap, in malloc mode only
    std::vector<XMemCppImpl*> fArenas;
    int32_t fArenaCount = 0;
    int32_t fCurrentArena = 0;         // where a round of tries starts
    int32_t fPurgingArena = -1;        // -1: no purge runs
    uint32_t fMaxBlockSize = 0;        // the largest chunk given to any arena
    VSyncEvent* fPurgeEvent = nullptr; // signalled when the running purge ends
    PurgeHandlerProc fPurgeHandler = nullptr;
    bool fStdlibMode = false;
    bool fOwnsArenas = false; // the arenas are the library's own (kind 2)
    [[maybe_unused]] bool fOption1 = false;
    [[maybe_unused]] bool fOption2 = false;
    VLeaksChecker fLeaksChecker;
    VCriticalSection fHogsCriticalSection; // guards fHogs
    std::vector<VMemoryHog*> fHogs;
};

/// Static block functions over the memory manager, which must exist (they answer null and do
/// nothing while it does not).
class VMemory {
public:
    VMemory() = delete;

    /// A block of `inSize` bytes tagged `inTag`, or null.
    static void* NewPtr(uint32_t inSize, VMemTag inTag);
    /// The same, zero-filled.
    static void* NewPtrClear(uint32_t inSize, VMemTag inTag);
    static void DisposePtr(void* inBlock);
    /// `VCppMemMgr::Realloc`: the block, possibly moved, or null (the old block then kept).
    static void* SetPtrSize(void* inBlock, uint32_t inSize);

    /// The handle manager; null before library entry and after library exit.
    static VMemoryMgr* sMemoryMgr;
};

/// Kept for hosts that serialise their memory dumps; constructed when the library is loaded and locked
/// by nothing in the library.
extern VCriticalSection gDumpMemMutex;

/// Library entry: creates the memory manager (kind 0) and the handle manager when they do not exist
/// yet. Calling it again changes nothing. Takes no lock.
void _EnterLibrary();

/// Library exit: clears `VProcess::sInstance`, then deletes the handle manager and the memory manager,
/// clearing their pointers (and `VObject::sAlternateCppMemMgr`) first. Takes no lock.
void _LeaveLibrary();

} // namespace corv
