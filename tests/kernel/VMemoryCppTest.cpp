// The memory manager: choice of the heap, blocks, Realloc, arenas and purges, hogs, library entry and exit.
#include "corvel/kernel/VMemoryCpp.h"

#include "corvel/kernel/VMemCppImpl.h"
#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/text/VString.h"

#include "tests/support/RecordingHeap.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Tests the memory manager in its two modes, blocks from one heap and blocks from a list of
// arenas, and the code layered on it. In many tests a recording heap or fake arenas stand behind
// the manager and log what reaches them, so sizes, tags and the order of tries can be compared.
// The VMemory functions, _EnterLibrary and _LeaveLibrary work through process-wide pointers, which
// their fixtures save, replace and put back. Where a leak checker is built in, the macro set here
// enables the one test that asks it.
#define CORV_TEST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang reports sanitizers through __has_feature. The check is nested because a compiler without
// that operator could not parse it inside the #elif.
#define CORV_TEST_LEAK_CHECKER 1
#endif
#endif
#if defined(CORV_TEST_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

#include "TaskTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::HeapLog;
using test::RecordingHeap;

constexpr VMemTag kTagTest = VMemTag(FourCC("test"));
// Realloc gives this tag to the new block it copies into, whatever tag the old one had.
constexpr VMemTag kTagGrow = VMemTag(FourCC("grow"));

using ManagerPtr = std::unique_ptr<VCppMemMgr>;

// ---- Choice of the heap ----------------------------------------------------------------------------------

/// Sets the host's "MemoryAllocator" value for one test and takes it away afterwards.
class VCppMemMgrChoiceTest : public testing::Test {
protected:
    // The value is process-wide: left in place, it would choose the heap for later tests that read
    // it.
    void TearDown() override { XMacBundle::RemoveInfoDictionaryValue("MemoryAllocator"); }
};

// fValue only counts when fPresent is set; for an absent value the key is removed from the
// dictionary, not stored as empty.
struct AllocatorRow {
    bool fPresent;
    const char* fValue;
    VCppMemMgr::EAllocatorKind fKind;
};

// Only the whole word corv, in upper or lower case, chooses arenas: a trailing space, a missing
// letter, an empty or unknown value all fall back to the C library's heap.
constexpr AllocatorRow kAllocatorRows[] = {
    {false, "", VCppMemMgr::eAllocatorStdlib},       {true, "stdlib", VCppMemMgr::eAllocatorStdlib},
    {true, "STDLIB", VCppMemMgr::eAllocatorStdlib},  {true, "StdLib", VCppMemMgr::eAllocatorStdlib},
    {true, "corv", VCppMemMgr::eAllocatorArenas},    {true, "CORV", VCppMemMgr::eAllocatorArenas},
    {true, "cOrV", VCppMemMgr::eAllocatorArenas},    {true, "", VCppMemMgr::eAllocatorStdlib},
    {true, "corv ", VCppMemMgr::eAllocatorStdlib},   {true, "cor", VCppMemMgr::eAllocatorStdlib},
    {true, "stdlibs", VCppMemMgr::eAllocatorStdlib}, {true, "malloc", VCppMemMgr::eAllocatorStdlib},
};

TEST_F(VCppMemMgrChoiceTest, InfoPlistValueChoosesTheKindAndEveryKindServesBlocks) {
    for (const AllocatorRow& row : kAllocatorRows) {
        SCOPED_TRACE(std::string(row.fPresent ? "\"" : "absent ") + row.fValue + (row.fPresent ? "\"" : ""));
        if (row.fPresent)
            XMacBundle::SetInfoDictionaryValue("MemoryAllocator", row.fValue);
        else
            XMacBundle::RemoveInfoDictionaryValue("MemoryAllocator");
        EXPECT_EQ(VCppMemMgr::GetAllocatorKindFromBundle(), row.fKind);

        ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorFromBundle));
        const bool arenas = row.fKind == VCppMemMgr::eAllocatorArenas;
        EXPECT_EQ(manager->IsStdlibMode(), !arenas);
        void* block = manager->Malloc(100, false, kTagTest);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, 100);
        EXPECT_GE(manager->GetPtrSize(block), 100u);
        // The heap counts as one allocation; the arenas reserved a chunk for the block.
        EXPECT_EQ(manager->CountVirtualAllocations(), 1);
        manager->Free(block);
    }
}

TEST_F(VCppMemMgrChoiceTest, ExplicitKindsIgnoreTheInfoPlist) {
    // Asks for arenas, so the stdlib round shows that an explicit kind wins over the dictionary.
    XMacBundle::SetInfoDictionaryValue("MemoryAllocator", "corv");
    for (auto kind : {VCppMemMgr::eAllocatorStdlib, VCppMemMgr::eAllocatorArenas}) {
        SCOPED_TRACE(kind);
        ManagerPtr manager(new VCppMemMgr(kind, true, false));
        EXPECT_EQ(manager->IsStdlibMode(), kind == VCppMemMgr::eAllocatorStdlib);
        void* block = manager->Malloc(1, false, kTagTest);
        EXPECT_NE(block, nullptr);
        manager->Free(block);
    }
}

// ---- The heap mode -----------------------------------------------------------------------------------------

TEST(VCppMemMgrTest, ManagerLivesInPagesOfItsOwnAndStays16ByteAligned) {
    ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    const auto address = reinterpret_cast<uintptr_t>(manager.get());
    EXPECT_EQ(address % 16, 0u);
    EXPECT_EQ(address % VSystem::GetVMPageSize(), 16u); // the total size sits in the 16 bytes before it
}

// The heap object of a manager in the heap mode is pointed to by the manager alone, in pages the manager maps for
// itself: a leak checker scans those pages, and finds no leak while the manager lives.
TEST(VCppMemMgrTest, WhatTheManagerAlonePointsToIsNoLeak) {
#if defined(CORV_TEST_LEAK_CHECKER)
    ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    void* block = manager->Malloc(24, false, 0);
    ASSERT_NE(block, nullptr);
    // Zero means that no leak was found; the recoverable form returns its result and lets the
    // process go on.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    manager->Free(block);
#else
    GTEST_SKIP() << "no leak checker in this build";
#endif
}

TEST(VCppMemMgrTest, HeapModeFiguresAreFixed) {
    ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    EXPECT_EQ(manager->GetAllocatedMem(), 1048576u);
    // Starts at 1, as the array below starts at 9, so that an expected 0 must have been written by
    // the call.
    uint32_t total = 1, used = 1;
    manager->GetMemUsageInfo(total, used);
    EXPECT_EQ(total, 1048576u);
    EXPECT_EQ(used, 0u);
    VSize v[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    manager->GetMemStatistics(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    const VSize expected[9] = {0, 0, 1048576, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(v[i], expected[i]) << i;
    // The arena mode accepts the same 40 MiB request; in heap mode the answer is false for either
    // size.
    EXPECT_FALSE(manager->AddVirtualAllocation(40u << 20, nullptr, false));
    EXPECT_FALSE(manager->AddVirtualAllocation(100u << 20, nullptr, false));
    EXPECT_EQ(manager->GetAllocationBlockNumber(&total), 0);

    VMemStats stats;
    stats.fUsedMem = 5;
    stats.fBiggestFreeBlock = 6;
    stats.fBlocksByTag[kTagTest].fCount = 3;
    manager->GetStatistics(stats, 2);
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 0u);
    EXPECT_EQ(stats.fBlocksByTag[kTagTest].fCount, 3u); // collections are the caller's
}

TEST(VCppMemMgrTest, HeapModeNeverCallsThePurgeHandler) {
    // The static outlives the test, so a repeated run has to start again from 0. A captureless
    // lambda can reach it, and the + turns the lambda into the plain function pointer the manager
    // takes.
    static int sCalls = 0;
    sCalls = 0;
    auto handler = +[](int32_t, uint32_t, bool) -> uint32_t { return uint32_t(++sCalls); };
    HeapLog log;
    // Refusing 11 bytes creates the shortage in which an arena manager would call its purge
    // handler.
    log.fLimit = 10;
    ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
    EXPECT_EQ(manager->SetPurgeHandlerProc(handler), nullptr);
    EXPECT_EQ(manager->Malloc(11, false, kTagTest), nullptr);
    manager->PurgeMem(-1);
    EXPECT_EQ(sCalls, 0);
    EXPECT_EQ(manager->SetPurgeHandlerProc(nullptr), handler);
}

TEST(VCppMemMgrTest, MallocHandsSizeTagAndObjectFlagToTheHeap) {
    HeapLog log;
    ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
    // The last argument of both calls is the preferred arena; with a single heap it changes
    // nothing.
    void* a = manager->Malloc(24, true, kTagTest, 3);
    void* b = manager->TryToMalloc(8, false, kTagGrow, -1);
    ASSERT_EQ(log.fMallocSizes, (std::vector<uint32_t>{24, 8}));
    EXPECT_EQ(log.fMallocTags, (std::vector<VMemTag>{kTagTest, kTagGrow}));
    EXPECT_EQ(log.fMallocObjectFlags, (std::vector<bool>{true, false}));
    manager->Free(a);
    manager->Free(b);
    manager->Free(nullptr);
    EXPECT_EQ(log.fFrees, 2);
}

TEST(VCppMemMgrTest, ReallocOfNullAllocatesAndToZeroFrees) {
    HeapLog log;
    ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
    // A null block makes Realloc allocate with tag 0, not with the grow tag that a copied block
    // gets.
    void* block = manager->Realloc(nullptr, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(log.fMallocSizes, (std::vector<uint32_t>{10}));
    EXPECT_EQ(log.fMallocTags, (std::vector<VMemTag>{0}));
    EXPECT_EQ(manager->GetPtrSize(block), 10u);

    // Null is the normal result for size 0 and the block is gone. For a nonzero size null means
    // failure and the old block stays valid, so callers must tell the two apart by the size they
    // passed.
    EXPECT_EQ(manager->Realloc(block, 0), nullptr);
    EXPECT_EQ(log.fFrees, 1);
    EXPECT_TRUE(log.fLiveBlocks.empty());
}

TEST(VCppMemMgrTest, ReallocCopiesIntoANewGrowBlock) {
    struct Row {
        uint32_t fOldSize, fNewSize, fCopied;
    };
    // fCopied is the smaller of the two sizes. Equal sizes still get a new block: Realloc has no
    // shortcut for them.
    constexpr Row kRows[] = {{8, 20, 8}, {20, 8, 8}, {16, 16, 16}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::to_string(row.fOldSize) + " -> " + std::to_string(row.fNewSize));
        HeapLog log;
        ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
        auto* old = static_cast<uint8_t*>(manager->Malloc(row.fOldSize, false, kTagTest));
        for (uint32_t i = 0; i < row.fOldSize; ++i)
            old[i] = uint8_t(i + 1);
        auto* grown = static_cast<uint8_t*>(manager->Realloc(old, row.fNewSize));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(log.fMallocTags.back(), kTagGrow);
        EXPECT_EQ(log.fMallocSizes.back(), row.fNewSize);
        // Growing 8 to 20 leaves bytes 8 to 19 as the heap filled them, 0xAA here; Realloc neither
        // clears nor copies past the old size.
        for (uint32_t i = 0; i < row.fNewSize; ++i)
            EXPECT_EQ(grown[i], i < row.fCopied ? uint8_t(i + 1) : 0xAA) << i;
        EXPECT_EQ(log.fFrees, 1);
        EXPECT_EQ(log.fReallocs, 0); // the heap's own realloc is not used
        // Holds because the new block is taken while the old one still exists, so the two
        // addresses differ.
        EXPECT_EQ(log.fLiveBlocks.count(old), 0u);
        manager->Free(grown);
    }
}

TEST(VCppMemMgrTest, FailedReallocKeepsTheOldBlock) {
    HeapLog log;
    ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
    auto* old = static_cast<char*>(manager->Malloc(6, false, kTagTest));
    std::memcpy(old, "hello", 6);
    // Realloc has to ask for the new block before it frees the old one, or this refusal would lose
    // the data.
    log.fLimit = 100;
    EXPECT_EQ(manager->Realloc(old, 101), nullptr);
    EXPECT_EQ(log.fFrees, 0);
    EXPECT_STREQ(old, "hello");
    manager->Free(old);
}

TEST(VCppMemMgrTest, CallocZeroFillsAndRefusesAProductPast32Bits) {
    HeapLog log;
    ManagerPtr manager(new VCppMemMgr(new RecordingHeap(&log)));
    auto* block = static_cast<uint8_t*>(manager->Calloc(3, 5, kTagTest));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(log.fMallocSizes.back(), 15u);
    // The heap hands blocks out filled with 0xAA, so these zeros come from Calloc.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(block[i], 0) << i;
    manager->Free(block);

    log.fMallocSizes.clear();
    EXPECT_EQ(manager->Calloc(0x10000, 0x10000, kTagTest), nullptr); // 2^32 would wrap to 0
    EXPECT_EQ(manager->Calloc(0x80000001u, 2, kTagTest), nullptr);   // would wrap to 2
    // The product is refused before the heap is asked; a wrapped request would give a block far
    // smaller than the caller counts on.
    EXPECT_TRUE(log.fMallocSizes.empty());
}

TEST(VCppMemMgrTest, RealHeapServesBlocksThatSurviveTheManager) {
    ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    auto* block = static_cast<uint8_t*>(manager->Realloc(nullptr, 10));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789", 10);
    block = static_cast<uint8_t*>(manager->Realloc(block, 4000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
    EXPECT_GE(manager->GetPtrSize(block), 4000u);
    EXPECT_EQ(manager->GetPtrSize(nullptr), 0u);
    // In heap mode destroying the manager leaves its blocks alone, so their owner can still free
    // them.
    manager.reset();
    std::free(block); // still a block of the C library's heap
}

// ---- Memory hogs --------------------------------------------------------------------------------------------

TEST(VCppMemMgrTest, MemoryHogsHoldTheTaskIdAndLeaveTheListOnce) {
    VTaskMgr::sInstanceInited = true;
    ManagerPtr manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    VMemoryHog* first = manager->RegisterMemHog();
    VMemoryHog* second = manager->RegisterMemHog();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetTaskID(), VTaskMgr::GetCurrentTaskID());
    EXPECT_NE(first->GetTaskID(), 0);
    // Lives on the stack, so unregistering must look for it in the list and not simply delete the
    // pointer it is given.
    VMemoryHog stranger(0);
    manager->UnRegisterMemHog(&stranger); // unknown: nothing happens
    manager->UnRegisterMemHog(first);
    EXPECT_TRUE(second->GetCriticalSection().Lock());
    EXPECT_TRUE(second->GetCriticalSection().Unlock());
    VTaskMgr::sInstanceInited = false;
    // `second` is still registered: the manager destroys it with the list.
}

// ---- Arenas supplied by the host ----------------------------------------------------------------------------

/// What the fake arenas did, in order ("try 2", "free 0", "stats 1"), shared by the arenas of one manager.
struct ArenaLog {
    // Guards fEvents alone; the fRoom flags are atomic because one thread's purge handler sets
    // them while another thread's Malloc may read them without the lock.
    std::mutex fMutex;
    std::vector<std::string> fEvents;
    std::atomic<bool> fRoom[4] = {{false}, {false}, {false}, {false}};

    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(fMutex);
        fEvents.push_back(std::move(event));
    }
    // Hands over the events and leaves the list empty, so each comparison sees only what happened
    // since the previous one.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(fMutex);
        std::vector<std::string> events;
        events.swap(fEvents);
        return events;
    }
};

/// An arena that serves blocks from malloc while the log says it has room.
class FakeArena : public XMemCppImpl {
public:
    FakeArena(ArenaLog* log, int number) : fLog(log), fNumber(number) {}
    void Init(VCppMemMgr*) override { fLog->Add("init " + std::to_string(fNumber)); }
    // Logs the try before the outcome is known, so refused requests show in the order too. malloc
    // may return null for size 0, which would look like a full arena, hence at least 1 byte.
    void* Malloc(uint32_t size, uint8_t, bool, VMemTag) override {
        fLog->Add("try " + std::to_string(fNumber));
        return fLog->fRoom[fNumber] ? std::malloc(size == 0 ? 1 : size) : nullptr;
    }
    // The fake arenas share the C library's heap, so each of them can free a block that another
    // one served.
    void Free(void* block) override {
        fLog->Add("free " + std::to_string(fNumber));
        std::free(block);
    }
    void* Realloc(void*, uint32_t) override { return nullptr; }
    uint32_t GetPtrSize(const void* block) const override { return block != nullptr ? 1 : 0; }
    bool CheckPtr(const void*) const override { return true; }
    bool Check(const void*) const override { return true; }
    bool AddAllocation(VSize, void*, uint8_t) override { return false; }
    int32_t CountAllocations() const override { return fNumber; }
    void SetAutoAllocationState(bool) override {}
    void GetStats(VMemStats&, int16_t arena) override {
        fLog->Add("stats " + std::to_string(fNumber) + " as " + std::to_string(arena));
    }
    // The figures differ by arena, so a sum shows whether each one was counted: arenas 0 and 1
    // give 1000 + 2000 here and 100 + 200 below.
    VSize GetTotalAllocation() const override { return VSize(1000 * (fNumber + 1)); }
    void GetMemUsageInfo(uint32_t& total, uint32_t& used) const override {
        total = uint32_t(100 * (fNumber + 1));
        used = uint32_t(fNumber + 1);
    }
    int32_t GetAllocationBlockNumber(const void*) const override { return 40 + fNumber; }

private:
    ArenaLog* fLog;
    int fNumber;
};

/// Calls of the purge handler, filled by the handler the fixture installs.
struct PurgeCall {
    int32_t fArena;
    uint32_t fSize;
    // True for the first purge of a request, false for the ones that follow it.
    bool fFirst;
    bool operator==(const PurgeCall& other) const {
        return fArena == other.fArena && fSize == other.fSize && fFirst == other.fFirst;
    }
};

class VCppMemMgrArenaTest : public testing::Test {
protected:
    // The handler's state is static and outlives the fixture object, so it is cleared for each
    // test. sGivenAtCall is read only while sGiveRoomTo names an arena, so a test that wants room
    // sets both.
    void SetUp() override {
        sLog = &fLog;
        sPurges.clear();
        sGiveRoomTo = -1;
    }
    void TearDown() override { sLog = nullptr; }

    // Builds four fake arenas numbered 0 to 3, installs Purge and drops the init events, so the
    // log starts empty. maxBlockSize is the largest size that Malloc accepts: with 0 it refuses a
    // single byte, while TryToMalloc still tries the arenas.
    ManagerPtr MakeManager(uint32_t maxBlockSize) {
        std::vector<XMemCppImpl*> arenas;
        for (int i = 0; i < 4; ++i)
            arenas.push_back(new FakeArena(&fLog, i));
        ManagerPtr manager(new VCppMemMgr(arenas, maxBlockSize));
        manager->SetPurgeHandlerProc(&Purge);
        fLog.Take();
        return manager;
    }

    // Notes the call and, when it is call number sGivenAtCall, opens room in arena sGiveRoomTo. It
    // returns 0 even then, and the manager tries the arenas again all the same.
    static uint32_t Purge(int32_t arena, uint32_t size, bool first) {
        sPurges.push_back({arena, size, first});
        if (sGiveRoomTo >= 0 && sPurges.size() == size_t(sGivenAtCall))
            sLog->fRoom[sGiveRoomTo] = true;
        return 0;
    }

    ArenaLog fLog;
    // The purge handler is a plain function pointer without a context argument, so it reaches the
    // fixture's log through this static.
    static ArenaLog* sLog;
    static std::vector<PurgeCall> sPurges;
    static int sGiveRoomTo;  // the arena that the purge handler frees memory in, -1 for none
    static int sGivenAtCall; // at its call number (from 1)
};

ArenaLog* VCppMemMgrArenaTest::sLog = nullptr;
std::vector<PurgeCall> VCppMemMgrArenaTest::sPurges;
int VCppMemMgrArenaTest::sGiveRoomTo = -1;
int VCppMemMgrArenaTest::sGivenAtCall = 1;

using Events = std::vector<std::string>;

TEST_F(VCppMemMgrArenaTest, ArenasAreInitialisedAndFiguresAreSummed) {
    // Made without MakeManager, which would discard the init events checked here.
    std::vector<XMemCppImpl*> arenas{new FakeArena(&fLog, 0), new FakeArena(&fLog, 1)};
    ManagerPtr manager(new VCppMemMgr(arenas, 0));
    EXPECT_FALSE(manager->IsStdlibMode());
    EXPECT_EQ(fLog.Take(), (Events{"init 0", "init 1"}));
    EXPECT_EQ(manager->CountVirtualAllocations(), 0 + 1);
    EXPECT_EQ(manager->GetAllocatedMem(), 1000u + 2000u);
    uint32_t total = 0, used = 0;
    manager->GetMemUsageInfo(total, used);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(manager->GetAllocationBlockNumber(&total), 40);
    EXPECT_TRUE(manager->AddVirtualAllocation(40u << 20, nullptr, false)); // below 50 MiB: nothing to reserve
}

TEST_F(VCppMemMgrArenaTest, WithoutMemoryAMallocFailsAtOnceWithoutPurging) {
    ManagerPtr manager = MakeManager(0);
    EXPECT_EQ(manager->Malloc(1, false, kTagTest), nullptr);
    EXPECT_TRUE(fLog.Take().empty());
    EXPECT_TRUE(sPurges.empty());
}

TEST_F(VCppMemMgrArenaTest, PreferredArenaFirstThenTheRoundFromTheCurrentOne) {
    ManagerPtr manager = MakeManager(4096);
    fLog.fRoom[3] = true;
    // The preferred arena 2 goes first and is left out of the round that follows from the current
    // arena 0, so each arena is tried once.
    void* block = manager->Malloc(64, false, kTagTest, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(fLog.Take(), (Events{"try 2", "try 0", "try 1", "try 3"}));
    EXPECT_TRUE(sPurges.empty());
    manager->Free(block);
    EXPECT_EQ(fLog.Take(), (Events{"free 0"})); // the first arena finds the owner
    EXPECT_EQ(manager->GetPtrSize(nullptr), 0u);
    EXPECT_EQ(manager->Malloc(4097, false, kTagTest), nullptr); // above the biggest block
    EXPECT_TRUE(fLog.Take().empty());
}

TEST_F(VCppMemMgrArenaTest, EveryArenaIsPurgedOnceBeforeGivingUp) {
    ManagerPtr manager = MakeManager(4096);
    // One turn is a round over the arenas, a purge of the current arena and a second round from
    // the next one. Four turns purge arenas 0 to 3 once each and make 4 x 8 = 32 tries before the
    // null result.
    EXPECT_EQ(manager->Malloc(64, false, kTagTest, 1), nullptr);
    const std::vector<PurgeCall> expected{{0, 64, true}, {1, 64, false}, {2, 64, false}, {3, 64, false}};
    EXPECT_EQ(sPurges, expected);
    const Events events = fLog.Take();
    // First round: the preferred arena, then the others from the current one; after each purge a
    // full round from the next arena, then a round without preferred arena.
    const Events firstRounds{"try 1", "try 0", "try 2", "try 3",  // round
                             "try 1", "try 2", "try 3", "try 0",  // after purging 0
                             "try 1", "try 2", "try 3", "try 0"}; // next round
    ASSERT_GE(events.size(), firstRounds.size());
    EXPECT_EQ(Events(events.begin(), events.begin() + long(firstRounds.size())), firstRounds);
    EXPECT_EQ(events.size(), 4u * 8u); // four purges, two full rounds each
}

TEST_F(VCppMemMgrArenaTest, APurgeThatFreesMemoryServesTheRequest) {
    ManagerPtr manager = MakeManager(4096);
    sGiveRoomTo = 2;
    // Room opens in arena 2 during the second purge, that of arena 1. The round after it starts at
    // arena 2 and succeeds, so arenas 2 and 3 are not purged.
    sGivenAtCall = 2;
    void* block = manager->Malloc(64, false, kTagTest);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sPurges, (std::vector<PurgeCall>{{0, 64, true}, {1, 64, false}}));
    manager->Free(block);

    // The current arena moved on with each purge: the next round starts at arena 2.
    fLog.Take();
    block = manager->TryToMalloc(8, false, kTagTest, -1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(fLog.Take(), (Events{"try 2"}));
    manager->Free(block);
}

TEST_F(VCppMemMgrArenaTest, TryToMallocMakesOneRoundWithoutPurging) {
    ManagerPtr manager = MakeManager(0);
    EXPECT_EQ(manager->TryToMalloc(64, false, kTagTest, 3), nullptr);
    EXPECT_EQ(fLog.Take(), (Events{"try 3", "try 0", "try 1", "try 2"}));
    EXPECT_TRUE(sPurges.empty());
}

TEST_F(VCppMemMgrArenaTest, PurgeMemCallsTheHandlerWithTheIndexAsGiven) {
    ManagerPtr manager = MakeManager(0);
    // -1 is passed on as it is, not spread over the arenas, so the handler must know what to make
    // of it. A direct purge carries size 0 and counts as a first one.
    manager->PurgeMem(-1);
    manager->PurgeMem(2);
    EXPECT_EQ(sPurges, (std::vector<PurgeCall>{{-1, 0, true}, {2, 0, true}}));
}

TEST_F(VCppMemMgrArenaTest, StatisticsOfOneArenaOrOfAll) {
    ManagerPtr manager = MakeManager(0);
    VMemStats stats;
    manager->GetStatistics(stats, 1);
    EXPECT_EQ(fLog.Take(), (Events{"stats 1 as 1"}));
    // 4 is one past the last index; like -1 it asks for all four arenas.
    manager->GetStatistics(stats, 4);
    EXPECT_EQ(fLog.Take(), (Events{"stats 0 as 0", "stats 1 as 1", "stats 2 as 2", "stats 3 as 3"}));
    manager->GetStatistics(stats, -1);
    EXPECT_EQ(fLog.Take().size(), 4u);
}

TEST_F(VCppMemMgrArenaTest, AnAllocationDuringAPurgeWaitsForItInsteadOfPurgingAgain) {
    ManagerPtr manager = MakeManager(4096);
    // The handler is a plain function: what it shares with the test lives in statics, made anew each run.
    static std::atomic<int> sInHandler{0};
    static std::atomic<int> sMostInHandler{0};
    static std::unique_ptr<test::Signal> sEntered, sRelease;
    sInHandler = 0;
    sMostInHandler = 0;
    sEntered = std::make_unique<test::Signal>();
    sRelease = std::make_unique<test::Signal>();
    manager->SetPurgeHandlerProc(+[](int32_t, uint32_t, bool) -> uint32_t {
        const int inside = ++sInHandler;
        if (inside > sMostInHandler)
            sMostInHandler = inside;
        // Reports that the purge is running; the wait then holds it there until the test has
        // watched the second allocation.
        sEntered->Set();
        sRelease->Wait();
        // Room appears only after the wait, so the second Malloc cannot succeed while the purge is
        // held up.
        sLog->fRoom[0] = sLog->fRoom[1] = sLog->fRoom[2] = sLog->fRoom[3] = true;
        --sInHandler;
        return 0;
    });
    void* first = nullptr;
    void* second = nullptr;
    std::thread purging([&] { first = manager->Malloc(16, false, kTagTest); });
    // The second thread must start only once the purge is running; otherwise it might be the one
    // that purges.
    ASSERT_TRUE(sEntered->Wait());
    test::BlockingWatch allocating;
    std::thread waiting([&] {
        allocating.Enter();
        second = manager->Malloc(16, false, kTagTest);
    });
    EXPECT_TRUE(allocating.WaitUntilBlocked()); // the second caller waits for the purge
    sRelease->Set();
    purging.join();
    waiting.join();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(sMostInHandler, 1);
    manager->Free(first);
    manager->Free(second);
}

// ---- VMemory --------------------------------------------------------------------------------------------------

/// Installs a manager of the test's as the process's memory manager, putting the previous one back after.
class ManagerSwapTest : public testing::Test {
protected:
    void SetUp() override {
        fSaved = VObject::sCppMemMgr;
        fManager.reset(new VCppMemMgr(new RecordingHeap(&fHeap)));
        VObject::sCppMemMgr = fManager.get();
    }
    // The order matters: once fManager is reset, a global still pointing at it would dangle.
    void TearDown() override {
        VObject::sCppMemMgr = fSaved;
        fManager.reset();
    }

    HeapLog fHeap;
    ManagerPtr fManager;
    VCppMemMgr* fSaved = nullptr;
};

using VMemoryTest = ManagerSwapTest;

TEST_F(VMemoryTest, BlockFunctionsGoThroughTheManager) {
    auto* plain = static_cast<uint8_t*>(VMemory::NewPtr(12, kTagTest));
    ASSERT_NE(plain, nullptr);
    // NewPtr does not clear: the last byte still shows the heap's filling.
    EXPECT_EQ(plain[11], 0xAA);
    auto* clear = static_cast<uint8_t*>(VMemory::NewPtrClear(12, kTagTest));
    ASSERT_NE(clear, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(clear[i], 0) << i;
    EXPECT_EQ(fHeap.fMallocTags, (std::vector<VMemTag>{kTagTest, kTagTest}));
    EXPECT_EQ(fHeap.fMallocObjectFlags, (std::vector<bool>{false, false}));

    // Goes through Realloc, so the block moves and only the returned pointer may be used from here
    // on.
    plain = static_cast<uint8_t*>(VMemory::SetPtrSize(plain, 30));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(fHeap.fMallocTags.back(), kTagGrow);
    VMemory::DisposePtr(nullptr);
    EXPECT_EQ(fHeap.fFrees, 1); // the old block of SetPtrSize
    VMemory::DisposePtr(plain);
    VMemory::DisposePtr(clear);
    EXPECT_EQ(fHeap.fFrees, 3);

    fHeap.fLimit = 4;
    EXPECT_EQ(VMemory::NewPtrClear(5, kTagTest), nullptr);
}

TEST_F(VMemoryTest, WithoutManagerNothingIsAllocated) {
    VObject::sCppMemMgr = nullptr;
    EXPECT_EQ(VMemory::NewPtr(4, kTagTest), nullptr);
    EXPECT_EQ(VMemory::NewPtrClear(4, kTagTest), nullptr);
    EXPECT_EQ(VMemory::SetPtrSize(nullptr, 4), nullptr);
    VMemory::DisposePtr(nullptr);
    EXPECT_TRUE(fHeap.fMallocSizes.empty());
}

// ---- Library entry and exit -------------------------------------------------------------------------------------

/// Runs each test with no managers and no process object, and puts the process's own back afterwards.
class VMemoryLibraryEntryTest : public testing::Test {
protected:
    // With the four globals null, _EnterLibrary has to create what it needs, and _LeaveLibrary
    // cannot touch the objects of the test process.
    void SetUp() override {
        fCppMemMgr = VObject::sCppMemMgr;
        fAlternate = VObject::sAlternateCppMemMgr;
        fMemoryMgr = VMemory::sMemoryMgr;
        fProcess = VProcess::sInstance;
        VObject::sCppMemMgr = nullptr;
        VObject::sAlternateCppMemMgr = nullptr;
        VMemory::sMemoryMgr = nullptr;
        VProcess::sInstance = nullptr;
    }
    // Leaves only what the test left installed, and does so before the saved pointers return; the
    // other way round _LeaveLibrary would take down the process's own managers.
    void TearDown() override {
        if (VObject::sCppMemMgr != nullptr || VMemory::sMemoryMgr != nullptr)
            _LeaveLibrary();
        VObject::sCppMemMgr = fCppMemMgr;
        VObject::sAlternateCppMemMgr = fAlternate;
        VMemory::sMemoryMgr = fMemoryMgr;
        VProcess::sInstance = fProcess;
    }

    VCppMemMgr* fCppMemMgr = nullptr;
    VCppMemMgr* fAlternate = nullptr;
    VMemoryMgr* fMemoryMgr = nullptr;
    VProcess* fProcess = nullptr;
};

TEST_F(VMemoryLibraryEntryTest, EnteringTwiceKeepsTheManagersAndLeavingClearsEverything) {
    _EnterLibrary();
    VCppMemMgr* manager = VObject::sCppMemMgr;
    VMemoryMgr* handles = VMemory::sMemoryMgr;
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(handles, nullptr);
    EXPECT_TRUE(manager->IsStdlibMode());
    // Entries are not counted: this second one changes nothing, and the single _LeaveLibrary below
    // undoes both.
    _EnterLibrary();
    EXPECT_EQ(VObject::sCppMemMgr, manager);
    EXPECT_EQ(VMemory::sMemoryMgr, handles);

    void* block = VMemory::NewPtr(32, kTagTest);
    ASSERT_NE(block, nullptr);
    OpaqueHandle* handle = handles->NewHandle(16);
    EXPECT_NE(handle, nullptr);
    handles->DisposeHandle(handle);

    static VProcess sProcess;
    VProcess::sInstance = &sProcess;
    // Both globals point at one manager, so leaving has to destroy it once and clear both.
    VObject::sAlternateCppMemMgr = manager;
    _LeaveLibrary();
    EXPECT_EQ(VObject::sCppMemMgr, nullptr);
    EXPECT_EQ(VObject::sAlternateCppMemMgr, nullptr);
    EXPECT_EQ(VMemory::sMemoryMgr, nullptr);
    EXPECT_EQ(VProcess::sInstance, nullptr);
    std::free(block); // blocks of the heap mode outlive the manager

    _EnterLibrary(); // the next first handle gets fresh managers
    EXPECT_NE(VObject::sCppMemMgr, nullptr);
    EXPECT_NE(VMemory::sMemoryMgr, nullptr);
    _LeaveLibrary();
    EXPECT_EQ(VObject::sCppMemMgr, nullptr);
}

TEST_F(VMemoryLibraryEntryTest, EnteringKeepsAManagerAlreadyInstalled) {
    HeapLog log;
    ManagerPtr own(new VCppMemMgr(new RecordingHeap(&log)));
    VObject::sCppMemMgr = own.get();
    _EnterLibrary();
    EXPECT_EQ(VObject::sCppMemMgr, own.get());
    EXPECT_NE(VMemory::sMemoryMgr, nullptr);
    // With this pointer null, _LeaveLibrary finds no manager to destroy, yet it still has to
    // remove the handle manager.
    VObject::sCppMemMgr = nullptr; // ours: the test deletes it
    _LeaveLibrary();
    EXPECT_EQ(VMemory::sMemoryMgr, nullptr);
}

TEST_F(VMemoryLibraryEntryTest, LeavingWithoutEnteringDoesNothingHarmful) {
    _LeaveLibrary();
    EXPECT_EQ(VObject::sCppMemMgr, nullptr);
    EXPECT_EQ(VMemory::sMemoryMgr, nullptr);
}

TEST_F(VMemoryLibraryEntryTest, ArenaRequestInTheInfoPlistServesBlocksFromTheArenas) {
    XMacBundle::SetInfoDictionaryValue("MemoryAllocator", "Corv");
    _EnterLibrary();
    XMacBundle::RemoveInfoDictionaryValue("MemoryAllocator");
    ASSERT_NE(VObject::sCppMemMgr, nullptr);
    EXPECT_FALSE(VObject::sCppMemMgr->IsStdlibMode());
    void* block = VMemory::NewPtrClear(64, kTagTest);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(block)[63], 0);
    EXPECT_EQ(VObject::sCppMemMgr->GetAllocationBlockNumber(block), 0);
    // Given back first: a block still held when TearDown leaves the library would keep its arena
    // alive, as the next test shows.
    VMemory::DisposePtr(block);
}

TEST_F(VMemoryLibraryEntryTest, AStringThatOutlivesTheLibraryKeepsItsArenaUntilTheNextStartFreesIt) {
    XMacBundle::SetInfoDictionaryValue("MemoryAllocator", "corv");
    _EnterLibrary();
    // Held by pointer so that the test decides when it dies: after the library was left and
    // entered again.
    auto text = std::make_unique<VString>();
    for (int i = 0; i < 200; ++i)
        text->AppendUniChar(UniChar(u'a' + i % 26)); // beyond the inline buffer: a block of the arenas
    const UniChar* units = text->GetCPointer();
    _LeaveLibrary();
    // An arena that still holds a live block is retired, not released, when the library is left.
    EXPECT_TRUE(VMemCppImpl::HasRetiredArenas());
    EXPECT_EQ(text->GetCPointer(), units);
    // GetUniChar counts from 1, so 200 is the unit appended at i = 199: 199 % 26 = 17, the letter
    // r.
    EXPECT_EQ(text->GetUniChar(200), u'a' + 199 % 26); // the block's memory is still there

    _EnterLibrary(); // the next start; the string goes back to the arena it came from
    XMacBundle::RemoveInfoDictionaryValue("MemoryAllocator");
    // Frees the last block in the retired arena, and with it the arena, though new managers are
    // installed by now.
    text.reset();
    EXPECT_FALSE(VMemCppImpl::HasRetiredArenas());
    _LeaveLibrary();
}

} // namespace
} // namespace corv
