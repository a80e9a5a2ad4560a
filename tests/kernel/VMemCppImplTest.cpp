// The arena allocator: size classes, small and big blocks, split and merge, checks, statistics, retired arenas.
#include "corvel/kernel/VMemCppImpl.h"

#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/VSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace corv {
namespace {

constexpr VMemTag kTagTest = VMemTag(FourCC("test"));
constexpr VMemTag kTagOther = VMemTag(FourCC("othr"));
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

/// An arena of the test's: the chunks it holds are released when the test ends, whatever state it left them in.
class ArenaHolder {
public:
    explicit ArenaHolder(bool autoAllocation, int16_t number = 0) : fArena(new VMemCppImpl(number)) {
        fArena->SetAutoAllocationState(autoAllocation);
        fArena->Init(nullptr);
    }
    ~ArenaHolder() {
        fArena->ReleaseChunks();
        delete fArena;
    }
    ArenaHolder(const ArenaHolder&) = delete;
    ArenaHolder& operator=(const ArenaHolder&) = delete;

    VMemCppImpl* operator->() const { return fArena; }
    VMemCppImpl& operator*() const { return *fArena; }

private:
    VMemCppImpl* fArena;
};

/// The byte of a block's pattern at `index`, different for each block.
uint8_t PatternByte(uint32_t seed, size_t index) { return uint8_t(seed * 131u + index * 7u + 1u); }

void Fill(void* block, size_t size, uint32_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = PatternByte(seed, i);
}

bool HasPattern(const void* block, size_t size, uint32_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != PatternByte(seed, i))
            return false;
    return true;
}

uintptr_t Address(const void* block) { return reinterpret_cast<uintptr_t>(block); }

// ---- Size classes and buckets ----------------------------------------------------------------------------------

struct ClassRow {
    uint32_t fRequest; // with its 8-byte header
    int32_t fClass;
    uint32_t fStep;
    uint32_t fSlotSize;
    uint32_t fPageRequest;
};

constexpr ClassRow kClassRows[] = {
    {8, 1, 16, 16, 8176},          {16, 1, 16, 16, 8176},          {17, 2, 16, 32, 8176},
    {240, 15, 16, 240, 8176},      {264, 17, 16, 272, 16368},      {1024, 64, 16, 1024, 65520},
    {1025, 66, 64, 1088, 65520},   {1088, 66, 64, 1088, 65520},    {1089, 67, 64, 1152, 65520},
    {4096, 113, 64, 4096, 131056}, {4097, 115, 256, 4352, 131056}, {8199, 131, 256, 8448, 131056},
};

TEST(VMemCppImplClassesTest, RequestsFallIntoTheirClassesAndPages) {
    for (const ClassRow& row : kClassRows) {
        SCOPED_TRACE(row.fRequest);
        uint32_t step = 0;
        EXPECT_EQ(VMemThreadImpl::GetStepFromSize(row.fRequest, &step), row.fClass);
        EXPECT_EQ(step, row.fStep);
        EXPECT_EQ(VMemThreadImpl::GetSlotSize(row.fClass), row.fSlotSize);
        // A page is found again from its slot size.
        EXPECT_EQ(VMemThreadImpl::GetStepFromSize(row.fSlotSize), row.fClass);
        EXPECT_EQ(VMemThreadImpl::GetPageRequestSize(row.fSlotSize), row.fPageRequest);
    }
}

TEST(VMemCppImplClassesTest, BigBlocksGoToBucketsOfOneKiB) {
    uint32_t step = 1;
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(1, &step), 1);
    EXPECT_EQ(step, 1024u);
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(1024), 1);
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(1025), 2);
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(kMiB), 1024);
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(kMiB + 1, &step), 1025);
    EXPECT_EQ(step, 0u);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(2047), 1);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(kMiB), 1024);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(kMiB + 16), 1025);
}

// ---- Without memory ------------------------------------------------------------------------------------------------

TEST(VMemCppImplTest, WithoutChunksAndWithoutAutomaticAllocationEveryRequestFails) {
    ArenaHolder arena(false);
    for (uint32_t size : {0u, 1u, 8191u, 8192u, kMiB, 3 * kMiB}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(arena->Malloc(size, 0, false, kTagTest), nullptr);
    }
    EXPECT_EQ(arena->CountAllocations(), 0);
    EXPECT_TRUE(arena->Check(nullptr));
    EXPECT_FALSE(arena->AddAllocation(65535, nullptr, 0)); // too small for a chunk
    EXPECT_EQ(arena->Malloc(VMemCppImpl::kMaxRequest + 1, 0, false, kTagTest), nullptr);
}

// ---- Small blocks --------------------------------------------------------------------------------------------------

TEST(VMemCppImplTest, EverySizeClassServesAlignedBlocksOfItsSlotSize) {
    ArenaHolder arena(true);
    struct Served {
        void* fBlock;
        uint32_t fSize;
    };
    std::vector<Served> served;
    for (int32_t classIndex = 1; classIndex < VMemThreadImpl::kClassCount; ++classIndex) {
        if (classIndex == 65 || classIndex == 114)
            continue; // no request falls into these
        const uint32_t slot = VMemThreadImpl::GetSlotSize(classIndex);
        const uint32_t request = std::min(slot - 8, VMemThreadImpl::kMaxSmallRequest);
        SCOPED_TRACE(request);
        void* block = arena->Malloc(request, 0, false, kTagTest);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % 16, 0u);
        EXPECT_EQ(arena->GetPtrSize(block), slot - 8);
        EXPECT_TRUE(arena->CheckPtr(block));
        EXPECT_EQ(arena->GetAllocationBlockNumber(block), 0);
        Fill(block, request, uint32_t(classIndex));
        served.push_back({block, request});
    }
    EXPECT_TRUE(arena->Check(nullptr));
    VMemStats stats;
    arena->GetStats(stats, 0);
    EXPECT_EQ(stats.fNbPages, served.size()); // one page per class
    EXPECT_EQ(stats.fNbUsedSmallBlocks, served.size());
    EXPECT_EQ(stats.fBlocksByTag[kTagTest].fCount, served.size());
    std::vector<void*> blocks;
    for (const Served& entry : served) {
        // No block overlaps another: each still holds its own pattern.
        EXPECT_TRUE(HasPattern(entry.fBlock, entry.fSize, uint32_t(VMemThreadImpl::GetStepFromSize(entry.fSize + 8))));
        blocks.push_back(entry.fBlock);
    }
    for (void* block : blocks)
        arena->Free(block);
    EXPECT_TRUE(arena->Check(nullptr));
    EXPECT_EQ(arena->GetUsedSize(), 0u);
    EXPECT_EQ(arena->CountAllocations(), 1); // the arena keeps its last chunk, emptied
}

TEST(VMemCppImplTest, APageLeavesItsListWhenFullComesBackWhenASlotIsFreedAndGoesWhenEmpty) {
    ArenaHolder arena(true);
    const uint32_t capacity = (8176 - 56) / 16;
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < capacity; ++i)
        blocks.push_back(arena->Malloc(8, 0, false, kTagTest));
    VMemStats stats;
    arena->GetStats(stats, 0);
    EXPECT_EQ(stats.fNbPages, 1u);
    EXPECT_EQ(stats.fPagesBySize[8176].fFull, 1u);

    // The full page is no longer listed: the next block opens a second page.
    void* extra = arena->Malloc(8, 0, false, kTagTest);
    ASSERT_NE(extra, nullptr);
    stats = VMemStats();
    arena->GetStats(stats, 0);
    EXPECT_EQ(stats.fNbPages, 2u);

    // A slot freed in the full page puts it back at the head of its list: its slot is served next.
    void* freed = blocks[100];
    arena->Free(freed);
    EXPECT_FALSE(arena->CheckPtr(freed));
    void* again = arena->Malloc(1, 0, false, kTagOther);
    EXPECT_EQ(again, freed);
    EXPECT_TRUE(arena->Check(nullptr));

    // The second page goes when its only block goes; the first when its last does.
    arena->Free(extra);
    stats = VMemStats();
    arena->GetStats(stats, 0);
    EXPECT_EQ(stats.fNbPages, 1u);
    blocks[100] = again;
    for (void* block : blocks)
        arena->Free(block);
    EXPECT_EQ(arena->GetUsedSize(), 0u);
    EXPECT_TRUE(arena->Check(nullptr));
}

// ---- Big blocks: split and merge -----------------------------------------------------------------------------------

/// An arena of one chunk of exactly 1 MiB of blocks, without automatic allocation, filled with four blocks of
/// 256 KiB (header included).
class BigBlocksTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fArena->AddAllocation(kMiB + 48, nullptr, 0));
        for (void*& block : fBlocks) {
            block = fArena->Malloc(256 * kKiB - 16, 0, false, kTagTest);
            ASSERT_NE(block, nullptr);
        }
        ASSERT_EQ(fArena->Malloc(1, 0, false, kTagTest), nullptr); // no room left, not even for a page
    }

    VMemStats Stats() const {
        VMemStats stats;
        fArena->GetStats(stats, 0);
        return stats;
    }

    ArenaHolder fArena{false};
    void* fBlocks[4] = {};
};

TEST_F(BigBlocksTest, BlocksAreHandedOutOneAfterTheOtherAtTheChunksEnd) {
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Address(fBlocks[i]) - Address(fBlocks[i - 1]), 256u * kKiB);
    EXPECT_EQ(Address(fBlocks[0]) % 16, 0u);
    EXPECT_EQ(fArena->GetPtrSize(fBlocks[0]), 256 * kKiB - 16);
    uint32_t total = 0, used = 0;
    fArena->GetMemUsageInfo(total, used);
    EXPECT_EQ(used, kMiB);
    EXPECT_GE(total, kMiB + 48);
    EXPECT_TRUE(fArena->Check(nullptr));
}

TEST_F(BigBlocksTest, ASmallerRequestSplitsABiggerFreeBlockAndTheRestServesItsOwnSize) {
    fArena->Free(fBlocks[1]);
    EXPECT_FALSE(fArena->CheckPtr(fBlocks[1]));
    VMemStats stats = Stats();
    EXPECT_EQ(stats.fNbFreeBigBlocks, 1u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 256u * kKiB);

    void* front = fArena->Malloc(32 * kKiB - 16, 0, false, kTagOther);
    EXPECT_EQ(front, fBlocks[1]);
    EXPECT_EQ(fArena->GetPtrSize(front), 32 * kKiB - 16);
    stats = Stats();
    EXPECT_EQ(stats.fNbFreeBigBlocks, 1u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 224u * kKiB);
    EXPECT_EQ(stats.fBlocksByTag[kTagOther].fSize, 32u * kKiB);
    EXPECT_TRUE(fArena->Check(nullptr));

    void* rest = fArena->Malloc(224 * kKiB - 16, 0, false, kTagTest);
    EXPECT_EQ(Address(rest), Address(front) + 32 * kKiB);
    EXPECT_EQ(Stats().fNbFreeBigBlocks, 0u);
    EXPECT_TRUE(fArena->Check(nullptr));
}

TEST_F(BigBlocksTest, ASurplusBelowEightKiBStaysWithTheBlock) {
    fArena->Free(fBlocks[2]);
    void* block = fArena->Malloc(250 * kKiB - 16, 0, false, kTagTest);
    EXPECT_EQ(block, fBlocks[2]);
    EXPECT_EQ(fArena->GetPtrSize(block), 256 * kKiB - 16);
    EXPECT_EQ(Stats().fNbFreeBigBlocks, 0u);
}

TEST_F(BigBlocksTest, FreedNeighboursMergeAndTheLastBlockGivesTheSpaceBackToTheChunk) {
    fArena->Free(fBlocks[0]);
    fArena->Free(fBlocks[2]);
    EXPECT_EQ(Stats().fNbFreeBigBlocks, 2u);
    fArena->Free(fBlocks[1]); // merges with both neighbours
    VMemStats stats = Stats();
    EXPECT_EQ(stats.fNbFreeBigBlocks, 1u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 768u * kKiB);
    EXPECT_TRUE(fArena->Check(nullptr));
    // A request of the merged size takes the merged block whole.
    void* merged = fArena->Malloc(768 * kKiB - 16, 0, false, kTagTest);
    EXPECT_EQ(merged, fBlocks[0]);
    fArena->Free(merged);

    fArena->Free(fBlocks[3]); // the last block: everything before it returns to the chunk's end
    stats = Stats();
    EXPECT_EQ(stats.fNbBigBlocks, 0u);
    EXPECT_EQ(stats.fFreeMem, kMiB);
    EXPECT_EQ(fArena->GetUsedSize(), 0u);
    EXPECT_EQ(fArena->CountAllocations(), 1); // without automatic allocation the chunk stays
    EXPECT_EQ(fArena->Malloc(kMiB - 16, 0, false, kTagTest), fBlocks[0]);
    EXPECT_TRUE(fArena->Check(nullptr));
}

TEST(VMemCppImplTest, BlocksAboveOneMiBAreTakenByBestFit) {
    ArenaHolder arena(false);
    ASSERT_TRUE(arena->AddAllocation(16 * kMiB, nullptr, 0));
    // Three free blocks of 3, 2 and 2.5 MiB, kept apart by used blocks.
    const uint32_t sizes[] = {3 * kMiB, 2 * kMiB, 5 * kMiB / 2};
    void* big[3];
    void* guards[3];
    for (int i = 0; i < 3; ++i) {
        big[i] = arena->Malloc(sizes[i] - 16, 0, false, kTagTest);
        guards[i] = arena->Malloc(64 * kKiB, 0, false, kTagTest);
        ASSERT_NE(big[i], nullptr);
        ASSERT_NE(guards[i], nullptr);
    }
    // Fill the chunk's end so that requests come from the free lists.
    void* filler = arena->Malloc(uint32_t(16 * kMiB - 48 - (3 + 2) * kMiB - 5 * kMiB / 2 - 3 * 65 * kKiB - 16), 0,
                                 false, kTagTest);
    ASSERT_NE(filler, nullptr);
    for (void* block : big)
        arena->Free(block);
    EXPECT_TRUE(arena->Check(nullptr));

    EXPECT_EQ(arena->Malloc(2 * kMiB - 16, 0, false, kTagTest), big[1]);     // exactly the size
    void* larger = arena->Malloc(2 * kMiB + 200 * kKiB, 0, false, kTagTest); // the smallest larger one
    EXPECT_EQ(larger, big[2]);
    EXPECT_EQ(arena->GetPtrSize(larger), 2 * kMiB + 200 * kKiB);     // the rest was split off
    EXPECT_EQ(arena->Malloc(5 * kMiB, 0, false, kTagTest), nullptr); // none is large enough
    EXPECT_TRUE(arena->Check(nullptr));
}

// ---- Checks, statistics, owners ------------------------------------------------------------------------------------

struct CountedObject : VObject {
    int32_t fValue = 7;
};

TEST(VMemCppImplTest, StatisticsCountBlocksByTagObjectsByClassAndAgreeWithTheUsedSize) {
    ArenaHolder arena(true);
    void* small = arena->Malloc(100, 0, false, kTagTest);
    void* big = arena->Malloc(20000, 0, false, kTagOther);
    void* objectBlock = arena->Malloc(sizeof(CountedObject), 0, true, 0);
    auto* object = new (objectBlock) CountedObject;
    VMemStats stats;
    arena->GetStats(stats, 3);
    EXPECT_EQ(stats.fBlocksByTag[kTagTest].fCount, 1u);
    EXPECT_EQ(stats.fBlocksByTag[kTagTest].fSize, 112u); // the slot of 100 bytes and its header
    EXPECT_EQ(stats.fBlocksByTag[kTagOther].fCount, 1u);
    EXPECT_EQ(stats.fBlocksByTag[kTagOther].fSize, 20u * kKiB);
    EXPECT_EQ(stats.fNbObjects, 1u);
    ASSERT_EQ(stats.fObjectInfo.size(), 1u);
    EXPECT_NE(stats.fObjectInfo.begin()->second.fName.find("CountedObject"), std::string::npos);
    EXPECT_EQ(stats.fUsedMem, arena->GetUsedSize());
    ASSERT_EQ(stats.fArenaRanges.size(), 1u);
    EXPECT_EQ(stats.fArenaRanges[0].fArena, 3);
    // Every byte of the chunk past its header is used or free, a page counting by its slots.
    uint32_t total = 0, used = 0;
    arena->GetMemUsageInfo(total, used);
    EXPECT_EQ(stats.fUsedMem, used);
    EXPECT_EQ(stats.fUsedMem + stats.fFreeMem, total - 48);
    object->~CountedObject();
    for (void* block : {small, big, objectBlock})
        arena->Free(block);
    EXPECT_EQ(arena->GetUsedSize(), 0u);
}

TEST(VMemCppImplTest, CheckFindsABrokenPageOrBlockHeader) {
    ArenaHolder arena(true);
    void* small = arena->Malloc(24, 0, false, kTagTest);
    void* big = arena->Malloc(10000, 0, false, kTagTest);
    void* after = arena->Malloc(10000, 0, false, kTagTest);
    ASSERT_TRUE(arena->Check(nullptr));

    int32_t* offsetWord = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(small) - 8);
    const int32_t savedOffset = *offsetWord;
    *offsetWord = savedOffset - 16; // no longer points back at its slot
    EXPECT_FALSE(arena->Check(nullptr));
    *offsetWord = savedOffset;
    EXPECT_TRUE(arena->Check(nullptr));

    int32_t* previousSize = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(after) - 8);
    const int32_t savedPrevious = *previousSize;
    *previousSize = savedPrevious + 1024;
    EXPECT_FALSE(arena->Check(nullptr));
    *previousSize = savedPrevious;
    EXPECT_TRUE(arena->Check(nullptr));
    for (void* block : {small, big, after})
        arena->Free(block);
}

TEST(VMemCppImplTest, ABlockFreedThroughAnotherArenaGoesToItsOwner) {
    ArenaHolder first(true, 0);
    ArenaHolder second(true, 1);
    void* small = second->Malloc(40, 0, false, kTagTest);
    void* big = second->Malloc(50000, 0, false, kTagTest);
    EXPECT_EQ(first->GetAllocationBlockNumber(small), 1);
    EXPECT_EQ(first->GetAllocationBlockNumber(big), 1);
    EXPECT_EQ(first->GetPtrSize(small), 40u);
    first->Free(small);
    first->Free(big);
    EXPECT_EQ(second->GetUsedSize(), 0u);
    EXPECT_EQ(first->CountAllocations(), 0);
    EXPECT_TRUE(second->Check(nullptr));
}

TEST(VMemCppImplTest, ReallocKeepsTheTagAndTheContents) {
    ArenaHolder arena(true);
    void* block = arena->Malloc(30, 0, false, kTagOther);
    Fill(block, 30, 5);
    void* grown = arena->Realloc(block, 20000);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(HasPattern(grown, 30, 5));
    void* shrunk = arena->Realloc(grown, 10);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(HasPattern(shrunk, 10, 5));
    VMemStats stats;
    arena->GetStats(stats, 0);
    EXPECT_EQ(stats.fBlocksByTag[kTagOther].fCount, 1u);
    EXPECT_EQ(stats.fBlocksByTag.count(kTagTest), 0u);
    arena->Free(shrunk);
    EXPECT_EQ(arena->GetUsedSize(), 0u);
}

// ---- A randomized soak against a shadow map ----------------------------------------------------------------------

/// Blocks of every path (small, big, above 1 MiB) allocated, freed and reallocated at random, each filled with its
/// own pattern and compared with the map of what should be there.
TEST(VMemCppImplTest, RandomAllocFreeReallocKeepsEveryBlocksContents) {
    ArenaHolder arena(true);
    std::mt19937 random(20240611);
    struct Shadow {
        uint32_t fSize;
        uint32_t fSeed;
    };
    std::map<void*, Shadow> live;
    auto pickSize = [&random]() -> uint32_t {
        const uint32_t kind = random() % 100;
        if (kind < 70)
            return random() % 600;
        if (kind < 90)
            return random() % 9000;
        if (kind < 99)
            return random() % 300000;
        return kMiB + random() % (2 * kMiB);
    };
    uint32_t seed = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t action = random() % 10;
        if (live.empty() || action < 5) {
            const uint32_t size = pickSize();
            void* block = arena->Malloc(size, 0, false, kTagTest);
            ASSERT_NE(block, nullptr) << size;
            ASSERT_EQ(Address(block) % 16, 0u);
            ASSERT_GE(arena->GetPtrSize(block), size);
            ASSERT_EQ(live.count(block), 0u) << "a block handed out twice";
            Fill(block, size, ++seed);
            live[block] = {size, seed};
            continue;
        }
        auto it = live.begin();
        std::advance(it, random() % live.size());
        ASSERT_TRUE(HasPattern(it->first, it->second.fSize, it->second.fSeed)) << "step " << step;
        if (action < 8) {
            arena->Free(it->first);
            live.erase(it);
        } else {
            const uint32_t size = pickSize();
            const Shadow old = it->second;
            void* block = arena->Realloc(it->first, size);
            ASSERT_NE(block, nullptr);
            live.erase(it);
            ASSERT_TRUE(HasPattern(block, std::min(size, old.fSize), old.fSeed));
            Fill(block, size, ++seed);
            live[block] = {size, seed};
        }
        if (step % 1000 == 0) {
            ASSERT_TRUE(arena->Check(nullptr)) << "step " << step;
        }
    }
    ASSERT_TRUE(arena->Check(nullptr));
    for (const auto& entry : live) {
        ASSERT_TRUE(HasPattern(entry.first, entry.second.fSize, entry.second.fSeed));
        arena->Free(entry.first);
    }
    EXPECT_TRUE(arena->Check(nullptr));
    EXPECT_EQ(arena->GetUsedSize(), 0u);
    EXPECT_EQ(arena->CountAllocations(), 1); // emptied chunks went back, but for the last one
}

// ---- The memory manager's arenas -----------------------------------------------------------------------------------

TEST(VMemCppImplManagerTest, TheArenaModeServesBlocksWithoutAHostsReservation) {
    std::unique_ptr<VCppMemMgr> manager(new VCppMemMgr(VCppMemMgr::eAllocatorArenas));
    EXPECT_FALSE(manager->IsStdlibMode());
    void* small = manager->Malloc(1, false, kTagTest);
    void* big = manager->Malloc(3 * kMiB, false, kTagTest);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    // A block larger than automatic allocation's usual chunk gets a chunk of its own size.
    void* huge = manager->Malloc(40 * kMiB, false, kTagTest);
    ASSERT_NE(huge, nullptr);
    static_cast<uint8_t*>(huge)[40 * kMiB - 1] = 1;
    EXPECT_EQ(manager->GetPtrSize(huge), 40 * kMiB);
    manager->Free(huge);
    EXPECT_EQ(Address(small) % 16, 0u);
    EXPECT_EQ(Address(big) % 16, 0u);
    EXPECT_EQ(manager->GetPtrSize(small), 8u);
    EXPECT_GE(manager->CountVirtualAllocations(), 1);
    EXPECT_GE(manager->GetAllocatedMem(), VSize(VMemCppImpl::kMinAutoChunk));
    Fill(small, 1, 1);
    void* grown = manager->Realloc(small, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(HasPattern(grown, 1, 1));
    VMemStats stats;
    manager->GetStatistics(stats, -1);
    EXPECT_EQ(stats.fBlocksByTag[int32_t(FourCC("grow"))].fCount, 1u);
    EXPECT_EQ(stats.fBlocksByTag[kTagTest].fCount, 1u);
    manager->Free(grown);
    manager->Free(big);
    uint32_t total = 0, used = 0;
    manager->GetMemUsageInfo(total, used);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(manager->CountVirtualAllocations(), 1); // emptied chunks went back, but for the arena's last one
}

TEST(VMemCppImplManagerTest, AddVirtualAllocationGivesEachArenaItsShare) {
    std::unique_ptr<VCppMemMgr> manager(new VCppMemMgr(VCppMemMgr::eAllocatorArenas));
    EXPECT_TRUE(manager->AddVirtualAllocation(40 * VSize(kMiB), nullptr, false)); // below 50 MiB: nothing reserved
    EXPECT_EQ(manager->CountVirtualAllocations(), 0);
    EXPECT_TRUE(manager->AddVirtualAllocation(200 * VSize(kMiB), nullptr, false));
    EXPECT_GE(manager->CountVirtualAllocations(), 4);
    VMemStats stats;
    manager->GetStatistics(stats, -1);
    std::map<int16_t, VSize> reserved;
    for (const VMemStatsArenaRange& range : stats.fArenaRanges)
        reserved[range.fArena] +=
            VSize(static_cast<const uint8_t*>(range.fEnd) - static_cast<const uint8_t*>(range.fStart));
    ASSERT_EQ(reserved.size(), 4u);
    for (const auto& entry : reserved)
        EXPECT_GE(entry.second, 40 * VSize(kMiB)) << entry.first;
    // A block bigger than automatic allocation's smallest chunk fits a reserved chunk.
    void* block = manager->Malloc(30 * kMiB, false, kTagTest);
    ASSERT_NE(block, nullptr);
    manager->Free(block);
}

TEST(VMemCppImplManagerTest, BlocksOutlivingTheirManagerStayValidAndAreFreedByTheNextOne) {
    std::unique_ptr<VCppMemMgr> first(new VCppMemMgr(VCppMemMgr::eAllocatorArenas));
    void* small = first->Malloc(48, false, kTagTest);
    void* big = first->Malloc(100000, false, kTagTest);
    void* third = first->Malloc(64, false, kTagTest);
    Fill(small, 48, 1);
    Fill(big, 100000, 2);
    first.reset();
    ASSERT_TRUE(VMemCppImpl::HasRetiredArenas());
    EXPECT_TRUE(HasPattern(small, 48, 1));
    EXPECT_TRUE(HasPattern(big, 100000, 2));

    // The next arena manager frees a block of the retired arenas, a heap-mode manager another.
    std::unique_ptr<VCppMemMgr> arenas(new VCppMemMgr(VCppMemMgr::eAllocatorArenas));
    EXPECT_EQ(arenas->GetPtrSize(small), 56u);
    arenas->Free(small);
    std::unique_ptr<VCppMemMgr> heap(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    EXPECT_EQ(heap->GetPtrSize(big), 100352u - 16); // 100,016 bytes rounded up to whole KiB
    heap->Free(big);
    EXPECT_TRUE(VMemCppImpl::HasRetiredArenas());
    heap->Free(third); // the last one: the retired arena goes with it
    EXPECT_FALSE(VMemCppImpl::HasRetiredArenas());
}

} // namespace
} // namespace corv
