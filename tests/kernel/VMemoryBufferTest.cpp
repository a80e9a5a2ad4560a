// The byte buffer: allocation, amortised and exact growth, PutData and Fill, failures.
#include "corvel/kernel/VMemoryBuffer.h"

#include "corvel/kernel/VMemStats.h"

#include "tests/support/RecordingHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

// Drives the byte buffer through growth, shrinking and refused requests, and checks its size,
// capacity and bytes. The fixture points VObject::sCppMemMgr at a manager on a recording heap, and
// a buffer keeps the manager it finds there when it is constructed. The heap's log shows which
// sizes were asked for, and its fLimit makes larger requests fail, so a test can tell an exact
// request from an amortised one. The last test leaves the fixture aside and grows a buffer on the
// C library's heap.
constexpr VMemTag kTagMemb = VMemTag(FourCC("memb"));

using test::HeapLog;
/// Fills every new block with 0xAA, so that bytes left undefined show up.
using PoisoningHeap = test::RecordingHeap;

/// Buffers made in these tests allocate from a poisoning heap of their own.
class VMemoryBufferTest : public testing::Test {
protected:
    void SetUp() override {
        fSaved = VObject::sCppMemMgr;
        fManager.reset(new VCppMemMgr(new PoisoningHeap(&fHeap)));
        VObject::sCppMemMgr = fManager.get();
    }
    // The saved manager goes back before the test's own is destroyed, so the global never points
    // at a dead manager.
    void TearDown() override {
        VObject::sCppMemMgr = fSaved;
        fManager.reset();
    }

    // Takes the length from the data size, so zero bytes are compared too and unused capacity is
    // left out.
    static std::string Bytes(const VMemoryBuffer& buffer) {
        return std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
    }

    // The manager's heap writes into this log, so it is declared first and is destroyed after the
    // manager.
    HeapLog fHeap;
    std::unique_ptr<VCppMemMgr> fManager;
    VCppMemMgr* fSaved = nullptr;
};

TEST_F(VMemoryBufferTest, NewBufferIsEmptyAndAllocatesNothing) {
    {
        VMemoryBuffer buffer;
        EXPECT_EQ(buffer.GetDataPtr(), nullptr);
        EXPECT_EQ(buffer.GetDataSize(), 0u);
        EXPECT_EQ(buffer.GetAllocatedSize(), 0u);
        EXPECT_TRUE(buffer._Allocate(0));
        EXPECT_EQ(buffer.GetDataPtr(), nullptr);
    }
    EXPECT_TRUE(fHeap.fMallocSizes.empty());
}

TEST_F(VMemoryBufferTest, AllocateSetsSizeAndCapacityAndTagsTheBlock) {
    {
        VMemoryBuffer buffer;
        ASSERT_TRUE(buffer._Allocate(100));
        EXPECT_EQ(buffer.GetDataSize(), 100u);
        EXPECT_EQ(buffer.GetAllocatedSize(), 100u);
        ASSERT_TRUE(buffer._Allocate(10)); // a new block replaces the old one
        EXPECT_EQ(buffer.GetDataSize(), 10u);
        EXPECT_EQ(fHeap.fFrees, 1);
        fHeap.fLimit = 50;
        // A refused request leaves the old block, its size and its capacity alone; the heap still
        // logs it, which is why three tags are expected below.
        EXPECT_FALSE(buffer._Allocate(51));
        EXPECT_EQ(buffer.GetDataSize(), 10u);
        EXPECT_EQ(buffer.GetAllocatedSize(), 10u);
    }
    EXPECT_EQ(fHeap.fMallocTags, (std::vector<VMemTag>{kTagMemb, kTagMemb, kTagMemb}));
    EXPECT_TRUE(fHeap.fLiveBlocks.empty()); // the destructor freed the block
}

struct AmortizedRow {
    uint32_t fAsked;
    uint32_t fCapacity;
};

// Half of the asked size is added, then the sum is rounded up: 1000 + 500 = 1500 gives 2048, and
// 3000 + 1500 = 4500 gives 5120. In the last row the step is cut to 1 MiB, and the odd 5000 bytes
// round up to 5120.
constexpr AmortizedRow kAmortizedRows[] = {
    {2, 1024},
    {1000, 2048},
    {1024, 2048},
    {3000, 5120},
    {2u << 20, 3u << 20},                             // half of 2 MiB is exactly the largest step
    {4u << 20, (4u << 20) + (1u << 20)},              // from 4 MiB on the step is exactly 1 MiB
    {(4u << 20) + 1, (4u << 20) + (1u << 20) + 1024}, // ... before rounding up
    {(10u << 20) + 5000, (11u << 20) + 5120},
};

TEST_F(VMemoryBufferTest, EnlargeAmortizedAddsHalfAtMostOneMebibyteRoundedToOneKibibyte) {
    for (const AmortizedRow& row : kAmortizedRows) {
        SCOPED_TRACE(row.fAsked);
        EXPECT_EQ(VMemoryBuffer::AmortizedCapacity(row.fAsked), row.fCapacity);
        VMemoryBuffer buffer;
        // PutData grows exactly, so the capacity is 1 here and each row has to enlarge.
        ASSERT_TRUE(buffer.PutData(0, "a", 1));
        ASSERT_TRUE(buffer._EnlargeAmortized(row.fAsked));
        EXPECT_EQ(buffer.GetAllocatedSize(), row.fCapacity);
        EXPECT_EQ(Bytes(buffer), "a"); // data kept, size unchanged
    }
}

TEST_F(VMemoryBufferTest, EnlargeAmortizedFallsBackToTheExactSize) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abc", 3));
    // The amortised request for 3000 is 5120, over this limit, while 3000 itself fits.
    fHeap.fLimit = 5000;
    ASSERT_TRUE(buffer._EnlargeAmortized(3000));
    EXPECT_EQ(buffer.GetAllocatedSize(), 3000u);
    EXPECT_EQ(Bytes(buffer), "abc");
    EXPECT_EQ(std::vector<uint32_t>(fHeap.fMallocSizes.end() - 2, fHeap.fMallocSizes.end()),
              (std::vector<uint32_t>{5120, 3000}));

    EXPECT_FALSE(buffer._EnlargeAmortized(6000)); // neither 9216 nor 6000 can be had
    EXPECT_EQ(buffer.GetAllocatedSize(), 3000u);
    EXPECT_EQ(Bytes(buffer), "abc");
}

TEST_F(VMemoryBufferTest, EnlargeAmortizedNearFourGibibytesAsksTheExactSizeNeverAWrappedOne) {
    VMemoryBuffer buffer;
    // In 32 bits the amortised size would wrap: 0xFFFFFC01 plus 1 MiB, rounded up, is 0x100100000,
    // which cut to 32 bits is 0x100000, exactly this limit.
    fHeap.fLimit = 1u << 20;
    const uint32_t asked = 0xFFFFFC01u; // the amortised capacity would pass 32 bits
    EXPECT_GT(VMemoryBuffer::AmortizedCapacity(asked), uint64_t(UINT32_MAX));
    EXPECT_FALSE(buffer._EnlargeAmortized(asked));
    EXPECT_EQ(fHeap.fMallocSizes, (std::vector<uint32_t>{asked}));
    EXPECT_EQ(buffer.GetAllocatedSize(), 0u);
}

TEST_F(VMemoryBufferTest, EnlargingNeverShrinksBelowTheData) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer._EnlargeAmortized(1500));
    ASSERT_TRUE(buffer.Fill(0, 'x', 1500));
    // 1500 + 750 = 2250, rounded up to 3072. Requests below that return true without touching the
    // heap, even when they are smaller than the data.
    const uint32_t capacity = buffer.GetAllocatedSize();
    fHeap.fMallocSizes.clear();
    EXPECT_TRUE(buffer._EnlargeAmortized(100));
    EXPECT_TRUE(buffer._Enlarge(100));
    EXPECT_EQ(buffer.GetAllocatedSize(), capacity);
    EXPECT_EQ(buffer.GetDataSize(), 1500u);
    EXPECT_TRUE(fHeap.fMallocSizes.empty());
    ASSERT_TRUE(buffer._Enlarge(capacity + 1));
    EXPECT_EQ(buffer.GetAllocatedSize(), capacity + 1);
    EXPECT_EQ(buffer.GetDataSize(), 1500u);
}

TEST_F(VMemoryBufferTest, PutDataPastTheEndGrowsExactlyAndZeroesTheGap) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(10, "12345", 5));
    EXPECT_EQ(buffer.GetAllocatedSize(), 15u);
    EXPECT_EQ(buffer.GetDataSize(), 15u);
    // The new block came filled with 0xAA: the gap must not show it.
    EXPECT_EQ(Bytes(buffer), std::string(10, '\0') + "12345");
}

TEST_F(VMemoryBufferTest, PutDataGapAfterTheSizeDoesNotShowOldBytes) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abcdefgh", 8));
    ASSERT_TRUE(buffer.SetDataSize(2));
    // The write ends at 7 and fits the capacity of 8, so the block stays and offsets 2 to 5 still
    // hold cdef; PutData has to zero them itself.
    ASSERT_TRUE(buffer.PutData(6, "z", 1));
    EXPECT_EQ(Bytes(buffer), std::string("ab\0\0\0\0z", 7));
    EXPECT_EQ(buffer.GetAllocatedSize(), 8u);
    EXPECT_FALSE(buffer.SetDataSize(9));
}

TEST_F(VMemoryBufferTest, PutDataInsideKeepsTheSize) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abcdef", 6));
    ASSERT_TRUE(buffer.PutData(1, "XY", 2));
    EXPECT_EQ(Bytes(buffer), "aXYdef");
    ASSERT_TRUE(buffer.PutData(5, "ZZ", 2));
    EXPECT_EQ(Bytes(buffer), "aXYdeZZ");
    EXPECT_EQ(buffer.GetAllocatedSize(), 7u);
    ASSERT_TRUE(buffer.PutData(3, "", 0));
    EXPECT_EQ(buffer.GetDataSize(), 7u);
}

TEST_F(VMemoryBufferTest, FillWritesRepeatedBytesAndZeroesTheGap) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.Fill(4, 'x', 3));
    EXPECT_EQ(Bytes(buffer), std::string("\0\0\0\0xxx", 7));
    ASSERT_TRUE(buffer.Fill(0, 'y', 2));
    EXPECT_EQ(Bytes(buffer), std::string("yy\0\0xxx", 7));
}

TEST_F(VMemoryBufferTest, AnEndPastFourGibibytesFailsWithoutAllocating) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abc", 3));
    fHeap.fMallocSizes.clear();
    // In 32 bits 0xFFFFFFF0 + 19 wraps to 3, which would seem to fit the 3 bytes held, and
    // UINT32_MAX + 2 wraps to 1. The overflow therefore has to be caught before the end is
    // compared with the capacity.
    EXPECT_FALSE(buffer.PutData(0xFFFFFFF0u, "0123456789abcdefXYZ", 19));
    EXPECT_FALSE(buffer.Fill(UINT32_MAX, 'x', 2));
    EXPECT_TRUE(fHeap.fMallocSizes.empty());
    EXPECT_EQ(Bytes(buffer), "abc");
    EXPECT_EQ(buffer.GetAllocatedSize(), 3u);
}

TEST_F(VMemoryBufferTest, FailedGrowthLeavesTheBufferAsItWas) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abc", 3));
    // Each call below needs 101 bytes, one over the limit: 100 + 1, 98 + 3, and 101 for the rest.
    fHeap.fLimit = 100;
    EXPECT_FALSE(buffer.PutData(100, "d", 1));
    EXPECT_FALSE(buffer.Fill(98, 'd', 3));
    EXPECT_FALSE(buffer.PutData(101, "", 0)); // an empty write past the end still needs the room
    EXPECT_FALSE(buffer._Reallocate(101));
    EXPECT_FALSE(buffer._Enlarge(101));
    EXPECT_EQ(Bytes(buffer), "abc");
    EXPECT_EQ(buffer.GetAllocatedSize(), 3u);
}

TEST_F(VMemoryBufferTest, ReallocateSetsTheCapacityAndCutsTheSize) {
    VMemoryBuffer buffer;
    // Unlike _EnlargeAmortized, which leaves the size of an empty buffer at 0, this makes the new
    // bytes count as data at once.
    ASSERT_TRUE(buffer._Reallocate(8)); // without a block: allocates, size too
    EXPECT_EQ(buffer.GetDataSize(), 8u);
    EXPECT_EQ(buffer.GetAllocatedSize(), 8u);
    ASSERT_TRUE(buffer.PutData(0, "abcdefgh", 8));
    const size_t asked = fHeap.fMallocSizes.size();
    ASSERT_TRUE(buffer._Reallocate(8)); // the capacity already: nothing
    EXPECT_EQ(fHeap.fMallocSizes.size(), asked);
    ASSERT_TRUE(buffer._Reallocate(20));
    EXPECT_EQ(buffer.GetAllocatedSize(), 20u);
    EXPECT_EQ(Bytes(buffer), "abcdefgh");
    ASSERT_TRUE(buffer._Reallocate(5));
    EXPECT_EQ(Bytes(buffer), "abcde");
    EXPECT_EQ(buffer.GetAllocatedSize(), 5u);
}

TEST_F(VMemoryBufferTest, ReallocateToZeroEmptiesTheBuffer) {
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.PutData(0, "abc", 3));
    EXPECT_TRUE(buffer._Reallocate(0));
    EXPECT_EQ(buffer.GetDataPtr(), nullptr);
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_EQ(buffer.GetAllocatedSize(), 0u);
    EXPECT_TRUE(fHeap.fLiveBlocks.empty());
    EXPECT_TRUE(buffer._Reallocate(0));
}

TEST_F(VMemoryBufferTest, WithoutMemoryManagerEveryAllocationFails) {
    VObject::sCppMemMgr = nullptr;
    VMemoryBuffer buffer;
    VObject::sCppMemMgr = fManager.get(); // the buffer keeps the manager of its construction
    EXPECT_FALSE(buffer.PutData(0, "a", 1));
    EXPECT_FALSE(buffer._EnlargeAmortized(10));
    EXPECT_FALSE(buffer._Reallocate(10));
    // Needs no memory, so it succeeds even without a manager.
    EXPECT_TRUE(buffer._Allocate(0));
    EXPECT_TRUE(fHeap.fMallocSizes.empty());
}

TEST(VMemoryBufferRealHeapTest, GrowsThroughTheProcessManager) {
    VCppMemMgr* saved = VObject::sCppMemMgr;
    std::unique_ptr<VCppMemMgr> manager(new VCppMemMgr(VCppMemMgr::eAllocatorStdlib));
    VObject::sCppMemMgr = manager.get();
    {
        VMemoryBuffer buffer;
        std::string expected;
        // 2000 chunks of 7 bytes: the first enlarge gives 1024 bytes, and the chunk ending at 1029
        // asks for 1029 + 514 = 1543 and gets 2048.
        for (uint32_t i = 0; i < 2000; ++i) {
            const uint32_t end = buffer.GetDataSize() + 7;
            if (end > buffer.GetAllocatedSize()) {
                ASSERT_TRUE(buffer._EnlargeAmortized(end));
            }
            // The pointer is fetched again in each turn because enlarging may move the block, and
            // the copy goes to the old end, so SetDataSize must follow it.
            std::memcpy(static_cast<char*>(buffer.GetDataPtr()) + buffer.GetDataSize(), "chunk!\n", 7);
            ASSERT_TRUE(buffer.SetDataSize(end));
            expected += "chunk!\n";
        }
        EXPECT_EQ(std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize()), expected);
        // A multiple of 1024 shows that the last growth took the amortised size and did not fall
        // back to the exact one.
        EXPECT_EQ(buffer.GetAllocatedSize() % 1024, 0u);
    }
    VObject::sCppMemMgr = saved;
}

} // namespace
} // namespace corv
