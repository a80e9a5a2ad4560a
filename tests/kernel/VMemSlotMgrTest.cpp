// The handle manager and the platform relocatable blocks it stands on.
#include "corvel/kernel/VMemSlotMgr.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/mac/XMacMemoryHandles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace corv {
namespace {

using Platform = XMacMemoryHandles;

// Makes a handle from a raw number without asking the manager, so that a test can pass values that
// were never handed out. The result is only a code and must not be dereferenced.
OpaqueHandle* Code(uintptr_t value) { return reinterpret_cast<OpaqueHandle*>(value); }
uintptr_t Value(OpaqueHandle* handle) { return reinterpret_cast<uintptr_t>(handle); }

/// Fills `size` bytes of a handle with a pattern that depends on `seed` and the position.
void FillPattern(void* data, uint32_t size, uint32_t seed) {
    // Byte i holds the low 8 bits of seed * 31 + i, so seed 5 starts at 155, 156, 157. The bytes
    // repeat every 256 positions, and seeds that differ by a multiple of 256 give the same
    // pattern.
    auto* bytes = static_cast<unsigned char*>(data);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed * 31 + i);
}

bool HasPattern(const void* data, uint32_t size, uint32_t seed) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(seed * 31 + i))
            return false;
    return true;
}

// Checks the half-open range from `from` up to but not including `to`; an empty range counts as
// zero.
bool AllZero(const void* data, uint32_t from, uint32_t to) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty manager
// whose first handle takes slot 1. The exact handle values and slot counts expected below depend
// on that.
class VMemSlotMgrTest : public ::testing::Test {
protected:
    // The armed failure count belongs to the platform class, not to fMgr, so it outlives the
    // fixture. Resetting it keeps a failure that a test armed but did not use up from hitting the
    // next test.
    void TearDown() override { Platform::FailNextAllocations(0); }

    /// A new handle of `size` bytes filled with the pattern of `seed`.
    OpaqueHandle* MakeFilled(uint32_t size, uint32_t seed, uint16_t granularity = 0) {
        OpaqueHandle* handle = fMgr.NewHandle(size, granularity);
        // A handle of size 0 locks to null, so there is no address to fill and no lock to undo.
        if (handle != nullptr && size != 0) {
            FillPattern(fMgr.LockHandle(handle), size, seed);
            fMgr.UnlockHandle(handle);
        }
        return handle;
    }

    // Compares under a lock, because the address is only fixed while the handle is locked. Size 0
    // matches without locking, since an empty handle has no address to give. A failed lock gives
    // false, and the unlock that still follows does no harm on a handle whose count is already
    // zero.
    bool HandleHasPattern(OpaqueHandle* handle, uint32_t size, uint32_t seed) {
        if (size == 0)
            return true;
        void* data = fMgr.LockHandle(handle);
        const bool same = data != nullptr && HasPattern(data, size, seed);
        fMgr.UnlockHandle(handle);
        return same;
    }

    /// The size of the platform block behind `handle`, which stops being a handle: the block is
    /// taken out of the manager and freed.
    uint32_t TakePhysicalSize(OpaqueHandle* handle) {
        // The size has to be read between these two steps: the manager gives up the block first,
        // then it is measured, then freed. The slot becomes free as well, so a later NewHandle can
        // return the same handle value.
        XMacHandle block = fMgr.ForgetTrueHandle(handle);
        EXPECT_NE(block, nullptr);
        const uint32_t size = Platform::GetHandleSize(block);
        Platform::DisposeHandle(block);
        return size;
    }

    VMemSlotMgr fMgr;
};

// Slot n is coded as 0x7FFFFFFF - n, the complement of its index in the low 31 bits. Slot 1 gives
// 0x7FFFFFFE and slot 2 gives 0x7FFFFFFD. Slot 0 is not handed out, which leaves its code
// 0x7FFFFFFF invalid.
TEST_F(VMemSlotMgrTest, HandleValuesAreComplementedSlotIndexes) {
    OpaqueHandle* first = fMgr.NewHandle(4);
    OpaqueHandle* second = fMgr.NewHandle(8);
    EXPECT_EQ(Value(first), 0x7FFFFFFEu);
    EXPECT_EQ(Value(second), 0x7FFFFFFDu);
    // Bit 31 is not part of the slot code.
    EXPECT_EQ(fMgr.GetHandleSize(Code(0xFFFFFFFE)), 4u);
    EXPECT_EQ(fMgr.GetHandleSize(Code(0xFFFFFFFD)), 8u);
    EXPECT_EQ(fMgr.CountSlots(), 2u);
}

TEST_F(VMemSlotMgrTest, InvalidValuesAnswerNeutrallyAndChangeNothing) {
    OpaqueHandle* kept = MakeFilled(16, 5);
    struct Row {
        const char* what;
        uintptr_t value;
    };
    // Only slot 1 is in use here. 0x7FFFFFFD decodes to slot 2, one past the end. The last row has
    // 0x7FFFFFFE, the code of the kept handle, in its low 32 bits, so cutting the value down to 32
    // bits would wrongly reach that handle.
    const Row rows[] = {
        {"slot 0", 0x7FFFFFFF},
        {"slot 0 with bit 31", 0xFFFFFFFF},
        {"slot beyond those handed out", 0x7FFFFFFD},
        {"bit 31 alone (slot 0x7FFFFFFF)", 0x80000000},
        {"bits above 31", 0x17FFFFFFEull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpaqueHandle* bad = Code(row.value);
        EXPECT_EQ(fMgr.GetHandleSize(bad), 0u);
        EXPECT_FALSE(fMgr.SetHandleSize(bad, 4));
        EXPECT_FALSE(fMgr.SetHandleSizeClear(bad, 4));
        EXPECT_EQ(fMgr.LockHandle(bad), nullptr);
        fMgr.UnlockHandle(bad);
        EXPECT_FALSE(fMgr.IsLocked(bad));
        EXPECT_EQ(fMgr.NewHandleFromHandle(bad), nullptr);
        EXPECT_EQ(fMgr.NewPtr(bad), nullptr);
        EXPECT_EQ(fMgr.ForgetTrueHandle(bad), nullptr);
        fMgr.DisposeHandle(bad);
    }
    // One live handle is kept through the loop so that a bad value that reached a real slot would
    // show up here as a changed size, a stray lock, a freed block or altered bytes.
    EXPECT_EQ(fMgr.CountSlots(), 1u);
    EXPECT_EQ(fMgr.GetHandleSize(kept), 16u);
    EXPECT_FALSE(fMgr.IsLocked(kept));
    EXPECT_TRUE(HandleHasPattern(kept, 16, 5));
}

TEST_F(VMemSlotMgrTest, NullHandleAnswersNullZeroOrFalse) {
    EXPECT_EQ(fMgr.GetHandleSize(nullptr), 0u);
    EXPECT_FALSE(fMgr.SetHandleSize(nullptr, 10));
    EXPECT_FALSE(fMgr.SetHandleSizeClear(nullptr, 10));
    EXPECT_EQ(fMgr.LockHandle(nullptr), nullptr);
    fMgr.UnlockHandle(nullptr);
    EXPECT_FALSE(fMgr.IsLocked(nullptr));
    fMgr.DisposeHandle(nullptr);
    EXPECT_EQ(fMgr.ForgetTrueHandle(nullptr), nullptr);
    EXPECT_EQ(fMgr.InsertTrueHandle(nullptr), nullptr);
    EXPECT_EQ(fMgr.NewHandleFromHandle(nullptr), nullptr);
    // The refused InsertTrueHandle(nullptr) has not used up a slot either.
    EXPECT_EQ(fMgr.CountSlots(), 0u);
}

// With a granularity g above 0 the block takes g * (size / g + 1) bytes, which is strictly more
// than the size: 32 by 16 gives 16 * 3 = 48, not 32, and an empty handle still gets 16.
// Granularity 0 reserves exactly the size.
TEST_F(VMemSlotMgrTest, GranularityReservesTheNextMultipleAboveTheSize) {
    struct Row {
        uint32_t size;
        uint16_t granularity;
        uint32_t reserved;
    };
    constexpr Row rows[] = {
        {32, 16, 48}, {31, 16, 32}, {33, 16, 48}, {0, 16, 16}, {100, 1, 101}, {10, 0, 10}, {0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " by " << row.granularity);
        OpaqueHandle* handle = fMgr.NewHandle(row.size, row.granularity);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(fMgr.GetHandleSize(handle), row.size);
        EXPECT_EQ(TakePhysicalSize(handle), row.reserved);
    }
}

TEST_F(VMemSlotMgrTest, ReservedSizeThatWouldWrapFails) {
    // 16 x (0xFFFFFFF0 / 16 + 1) is 2^32: it must not wrap to a 0-byte block.
    EXPECT_EQ(fMgr.NewHandle(0xFFFFFFF0u, 16), nullptr);
    EXPECT_EQ(fMgr.NewHandleClear(0xFFFFFFFFu, 16), nullptr);
    // A count of 0 shows that the size is refused before a slot is taken. When the platform
    // refuses the block instead, the slot has already been counted; see
    // PlatformRefusalFreesTheSlot.
    EXPECT_EQ(fMgr.CountSlots(), 0u);

    OpaqueHandle* handle = MakeFilled(32, 9, 16);
    // 0xFFFFFFF8 / 16 + 1 is 0x10000000, and 16 times that is again 2^32. A resize must refuse
    // this before touching the block, so the size, the bytes and the 48 reserved bytes stay as
    // they were.
    EXPECT_FALSE(fMgr.SetHandleSize(handle, 0xFFFFFFF8u));
    EXPECT_FALSE(fMgr.SetHandleSizeClear(handle, 0xFFFFFFF8u));
    EXPECT_EQ(fMgr.GetHandleSize(handle), 32u);
    EXPECT_TRUE(HandleHasPattern(handle, 32, 9));
    EXPECT_EQ(TakePhysicalSize(handle), 48u);
}

TEST_F(VMemSlotMgrTest, NewHandleVariantsFillTheirBytes) {
    OpaqueHandle* cleared = fMgr.NewHandleClear(40, 16);
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(fMgr.GetHandleSize(cleared), 40u);
    EXPECT_TRUE(AllZero(fMgr.LockHandle(cleared), 0, 40));
    fMgr.UnlockHandle(cleared);

    unsigned char source[24];
    FillPattern(source, sizeof source, 3);
    OpaqueHandle* copied = fMgr.NewHandleFromData(source, sizeof source);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(fMgr.GetHandleSize(copied), 24u);
    EXPECT_TRUE(HandleHasPattern(copied, 24, 3));
    EXPECT_EQ(TakePhysicalSize(copied), 24u); // no granularity

    OpaqueHandle* empty = fMgr.NewHandleFromData(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(fMgr.GetHandleSize(empty), 0u);
    // A null source with bytes to copy is refused rather than read.
    EXPECT_EQ(fMgr.NewHandleFromData(nullptr, 8), nullptr);
}

TEST_F(VMemSlotMgrTest, NewHandleFromHandleCopiesLogicalBytesAndGranularity) {
    OpaqueHandle* source = MakeFilled(40, 7, 16);
    // The block keeps its 48 bytes because only 48 - 36 = 12 of them are spare, less than one
    // granularity. The copy has to follow the logical 36 bytes, not the size of the block.
    ASSERT_TRUE(fMgr.SetHandleSize(source, 36)); // logical 36 within a 48-byte block
    OpaqueHandle* copy = fMgr.NewHandleFromHandle(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(fMgr.GetHandleSize(copy), 36u);
    EXPECT_TRUE(HandleHasPattern(copy, 36, 7));
    EXPECT_EQ(TakePhysicalSize(copy), 48u); // 16 x (36 / 16 + 1)
    EXPECT_TRUE(HandleHasPattern(source, 36, 7));
}

TEST_F(VMemSlotMgrTest, NewHandleFromHandleSurvivesTheTableMoving) {
    // These 127 handles and the source fill the first 128 slots exactly, so the next handle forces
    // the table to grow. An address into the old table taken before that growth could not be used
    // after it.
    for (uint32_t i = 1; i < 128; ++i)
        ASSERT_NE(fMgr.NewHandle(1), nullptr);
    OpaqueHandle* source = MakeFilled(300, 11);
    ASSERT_EQ(fMgr.GetSlotCapacity(), 128u);
    // The copy takes slot 129: the table grows (and may move) while the source is being copied.
    OpaqueHandle* copy = fMgr.NewHandleFromHandle(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(fMgr.GetSlotCapacity(), 256u);
    EXPECT_EQ(fMgr.GetHandleSize(copy), 300u);
    EXPECT_TRUE(HandleHasPattern(copy, 300, 11));
}

TEST_F(VMemSlotMgrTest, SetHandleSizeFollowsTheGranularityRules) {
    struct Row {
        const char* what;
        uint16_t granularity;
        uint32_t initial;
        uint32_t size;
        uint32_t physical;
    };
    // Spare room is measured against the block, not the old logical size. Going from 32 to 20
    // drops only 12 bytes, but the 48-byte block would have 28 spare, so it is cut to 16 * (20 /
    // 16 + 1) = 32. Going from 40 to 35 leaves 13 spare and keeps the 48 bytes. Growing to 48 fits
    // exactly and keeps the block, although a new handle of that size would reserve 64.
    constexpr Row rows[] = {
        {"shrink without granularity resizes", 0, 10, 5, 5},
        {"shrink to 0 empties the block", 0, 10, 0, 0},
        {"equal size keeps the block", 0, 10, 10, 10},
        {"growth without granularity is exact", 0, 10, 11, 11},
        {"shrink by more than a granularity resizes", 16, 32, 20, 32},
        {"shrink within a granularity keeps the block", 16, 40, 35, 48},
        {"growth inside the block keeps it", 16, 32, 47, 48},
        {"growth beyond the block reserves a multiple above", 16, 32, 100, 112},
        {"growth to the block's size keeps it", 16, 32, 48, 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpaqueHandle* handle = MakeFilled(row.initial, 21, row.granularity);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(fMgr.SetHandleSize(handle, row.size));
        EXPECT_EQ(fMgr.GetHandleSize(handle), row.size);
        // Only the bytes present both before and after the resize have a defined content;
        // SetHandleSize promises nothing about added ones.
        EXPECT_TRUE(HandleHasPattern(handle, std::min(row.initial, row.size), 21));
        // This comes last because it uses up the handle.
        EXPECT_EQ(TakePhysicalSize(handle), row.physical);
    }
}

TEST_F(VMemSlotMgrTest, SetHandleSizeClearZeroesOnlyTheAddedBytes) {
    OpaqueHandle* handle = MakeFilled(40, 13, 16); // a 48-byte block
    ASSERT_TRUE(fMgr.SetHandleSize(handle, 36));   // the block is kept, bytes 36 to 39 still hold data

    // Clearing has to start at the old logical size, 36. Bytes 36 to 39 still hold the old pattern
    // from when the handle was 40 bytes long, so clearing only from 40 would let them reappear.
    ASSERT_TRUE(fMgr.SetHandleSizeClear(handle, 44)); // inside the block
    auto* data = static_cast<unsigned char*>(fMgr.LockHandle(handle));
    EXPECT_TRUE(HasPattern(data, 36, 13));
    EXPECT_TRUE(AllZero(data, 36, 44));
    fMgr.UnlockHandle(handle);

    ASSERT_TRUE(fMgr.SetHandleSizeClear(handle, 500)); // the block is resized
    // The address is fetched again because the resize may have moved the block: 500 bytes need 16
    // * (500 / 16 + 1) = 512, far more than 48.
    data = static_cast<unsigned char*>(fMgr.LockHandle(handle));
    EXPECT_TRUE(HasPattern(data, 36, 13));
    EXPECT_TRUE(AllZero(data, 36, 500));
    fMgr.UnlockHandle(handle);
    EXPECT_EQ(fMgr.GetHandleSize(handle), 500u);

    ASSERT_TRUE(fMgr.SetHandleSizeClear(handle, 20)); // a shrink zeroes nothing
    EXPECT_TRUE(HandleHasPattern(handle, 20, 13));
}

TEST_F(VMemSlotMgrTest, LockedHandleIsNotResized) {
    OpaqueHandle* handle = MakeFilled(32, 17);
    void* data = fMgr.LockHandle(handle);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(fMgr.IsLocked(handle));
    EXPECT_FALSE(fMgr.SetHandleSize(handle, 4096));
    // A shrink is refused as well as a growth, so no resize can change the block while someone
    // holds its address.
    EXPECT_FALSE(fMgr.SetHandleSizeClear(handle, 8));
    EXPECT_EQ(fMgr.GetHandleSize(handle), 32u);
    EXPECT_TRUE(HasPattern(data, 32, 17));
    EXPECT_EQ(fMgr.LockHandle(handle), data); // the address holds while locked
    // Two locks were taken, the second only to compare addresses, so two unlocks are needed before
    // the resize can succeed.
    fMgr.UnlockHandle(handle);
    fMgr.UnlockHandle(handle);
    EXPECT_FALSE(fMgr.IsLocked(handle));
    EXPECT_TRUE(fMgr.SetHandleSize(handle, 4096));
    EXPECT_EQ(fMgr.GetHandleSize(handle), 4096u);
}

TEST_F(VMemSlotMgrTest, UnlockingMoreThanLockedLeavesTheCountAtZero) {
    OpaqueHandle* handle = MakeFilled(8, 1);
    fMgr.UnlockHandle(handle); // never locked
    EXPECT_FALSE(fMgr.IsLocked(handle));
    ASSERT_NE(fMgr.LockHandle(handle), nullptr);
    fMgr.UnlockHandle(handle);
    fMgr.UnlockHandle(handle); // once too often
    EXPECT_FALSE(fMgr.IsLocked(handle));
    // The count did not go negative: one lock is undone by one unlock.
    ASSERT_NE(fMgr.LockHandle(handle), nullptr);
    EXPECT_TRUE(fMgr.IsLocked(handle));
    fMgr.UnlockHandle(handle);
    EXPECT_FALSE(fMgr.IsLocked(handle));
}

TEST_F(VMemSlotMgrTest, EmptyHandleIsNeverLocked) {
    const uint16_t granularities[] = {0, 16};
    for (uint16_t granularity : granularities) {
        SCOPED_TRACE(granularity);
        OpaqueHandle* handle = fMgr.NewHandle(0, granularity);
        ASSERT_NE(handle, nullptr);
        // What counts is the logical size: with granularity 16 the block has 16 bytes, yet the
        // handle still locks to null and its lock count stays at zero. After growing to 12 bytes
        // it can be locked normally.
        EXPECT_EQ(fMgr.LockHandle(handle), nullptr);
        EXPECT_FALSE(fMgr.IsLocked(handle));
        fMgr.UnlockHandle(handle); // nothing to undo, nothing raised
        EXPECT_FALSE(fMgr.IsLocked(handle));
        EXPECT_TRUE(fMgr.SetHandleSize(handle, 12));
        EXPECT_NE(fMgr.LockHandle(handle), nullptr);
        EXPECT_TRUE(fMgr.IsLocked(handle));
        fMgr.UnlockHandle(handle);
    }
}

TEST_F(VMemSlotMgrTest, LockCountDoesNotWrapToUnlocked) {
    OpaqueHandle* handle = MakeFilled(8, 2);
    for (int i = 0; i < 32767; ++i)
        ASSERT_NE(fMgr.LockHandle(handle), nullptr);
    // One more level would make the 16-bit count negative and, later, zero while still held.
    EXPECT_EQ(fMgr.LockHandle(handle), nullptr);
    EXPECT_TRUE(fMgr.IsLocked(handle));
    EXPECT_FALSE(fMgr.SetHandleSize(handle, 64));
    // The refused lock was not counted, so exactly 32767 unlocks bring the handle back to
    // unlocked. A caller must not unlock after a lock that returned null.
    for (int i = 0; i < 32767; ++i)
        fMgr.UnlockHandle(handle);
    EXPECT_FALSE(fMgr.IsLocked(handle));
}

TEST_F(VMemSlotMgrTest, DisposedValueIsInvalidUntilItsSlotIsReused) {
    OpaqueHandle* first = MakeFilled(10, 1);
    OpaqueHandle* second = MakeFilled(20, 2);
    fMgr.DisposeHandle(first);
    EXPECT_EQ(fMgr.GetHandleSize(first), 0u);
    EXPECT_EQ(fMgr.LockHandle(first), nullptr);
    fMgr.DisposeHandle(first); // a second dispose is refused, not repeated
    EXPECT_EQ(fMgr.GetHandleSize(second), 20u);

    // A handle value carries no mark of which use of the slot it belongs to. Once slot 1 is taken
    // again, the old `first` is valid once more and refers to the new 7-byte block, so callers
    // must drop a value when they dispose it.
    OpaqueHandle* reused = fMgr.NewHandle(7);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(fMgr.GetHandleSize(first), 7u);
    EXPECT_EQ(fMgr.CountSlots(), 2u);
}

TEST_F(VMemSlotMgrTest, FreedSlotsAreReusedLastFreedFirst) {
    OpaqueHandle* a = fMgr.NewHandle(1);
    OpaqueHandle* b = fMgr.NewHandle(1);
    OpaqueHandle* c = fMgr.NewHandle(1);
    fMgr.DisposeHandle(a);
    fMgr.DisposeHandle(c);
    fMgr.DisposeHandle(b);
    // Free slots work as a stack: freed in the order a, c, b, they come back as b, c, a. A slot
    // never used before is taken only when the stack is empty, so the next handle gets slot 4.
    EXPECT_EQ(fMgr.NewHandle(1), b);
    EXPECT_EQ(fMgr.NewHandle(1), c);
    EXPECT_EQ(fMgr.NewHandle(1), a);
    EXPECT_EQ(Value(fMgr.NewHandle(1)), 0x7FFFFFFBu); // slot 4
}

TEST_F(VMemSlotMgrTest, TableGrowsBy128SlotsAndKeepsItsHandles) {
    EXPECT_EQ(fMgr.GetSlotCapacity(), 0u);
    std::vector<OpaqueHandle*> handles;
    for (uint32_t i = 1; i <= 129; ++i) {
        // Each handle gets its own size and seed, so after the growth a mixed-up or lost slot
        // entry shows as a wrong size or pattern.
        handles.push_back(MakeFilled(i, i));
        ASSERT_NE(handles.back(), nullptr);
        EXPECT_EQ(fMgr.GetSlotCapacity(), i <= 128 ? 128u : 256u);
    }
    // The 129th handle has slot 129 and is the first to need the second group of 128 slots.
    EXPECT_EQ(Value(handles.back()), 0x7FFFFFFFu - 129);
    EXPECT_EQ(fMgr.CountSlots(), 129u);
    for (uint32_t i = 1; i <= 129; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fMgr.GetHandleSize(handles[i - 1]), i);
        EXPECT_TRUE(HandleHasPattern(handles[i - 1], i, i));
    }
}

TEST_F(VMemSlotMgrTest, TableThatCannotGrowAnswersNull) {
    // On an empty manager the table is the first thing allocated, so the armed failure hits the
    // table. Capacity and slot count both stay 0.
    Platform::FailNextAllocations(1);
    EXPECT_EQ(fMgr.NewHandle(8), nullptr);
    EXPECT_EQ(fMgr.GetSlotCapacity(), 0u);
    EXPECT_EQ(fMgr.CountSlots(), 0u);

    std::vector<OpaqueHandle*> handles;
    for (uint32_t i = 1; i <= 128; ++i)
        handles.push_back(MakeFilled(4, i));
    Platform::FailNextAllocations(1);
    EXPECT_EQ(fMgr.NewHandle(8), nullptr);
    // The outside block is allocated before the failure is armed. InsertTrueHandle needs no new
    // block, so the failure can then only fall on the growth of the full table.
    XMacHandle outside = Platform::NewHandle(8);
    Platform::FailNextAllocations(1);
    EXPECT_EQ(fMgr.InsertTrueHandle(outside), nullptr);
    EXPECT_EQ(Platform::GetHandleSize(outside), 8u); // still the caller's
    Platform::DisposeHandle(outside);
    EXPECT_EQ(fMgr.GetSlotCapacity(), 128u);
    EXPECT_EQ(fMgr.CountSlots(), 128u);
    EXPECT_TRUE(HandleHasPattern(handles[127], 4, 128));

    EXPECT_NE(fMgr.NewHandle(8), nullptr);
    EXPECT_EQ(fMgr.GetSlotCapacity(), 256u);
}

TEST_F(VMemSlotMgrTest, PlatformRefusalFreesTheSlot) {
    // This first handle makes the table exist, so the failures armed below fall on the data block
    // and not on the table.
    ASSERT_NE(fMgr.NewHandle(8), nullptr);
    Platform::FailNextAllocations(1);
    EXPECT_EQ(fMgr.NewHandle(8), nullptr);
    Platform::FailNextAllocations(1);
    EXPECT_EQ(fMgr.NewHandleClear(8, 4), nullptr);
    // Each failed call took slot 2 and gave it back, so the count is 2 and not 3. CountSlots
    // counts slots that have been taken at some time, including those now free.
    EXPECT_EQ(fMgr.CountSlots(), 2u);
    EXPECT_EQ(Value(fMgr.NewHandle(8)), 0x7FFFFFFDu); // slot 2 again
}

TEST_F(VMemSlotMgrTest, FailedGrowthLeavesTheHandleAsItWas) {
    OpaqueHandle* handle = MakeFilled(10, 4);
    Platform::FailNextAllocations(1);
    EXPECT_FALSE(fMgr.SetHandleSize(handle, 1000));
    Platform::FailNextAllocations(1);
    EXPECT_FALSE(fMgr.SetHandleSizeClear(handle, 1000));
    EXPECT_EQ(fMgr.GetHandleSize(handle), 10u);
    EXPECT_TRUE(HandleHasPattern(handle, 10, 4));
    EXPECT_EQ(TakePhysicalSize(handle), 10u);
}

TEST_F(VMemSlotMgrTest, InsertAndForgetTrueHandleHandOverThePlatformBlock) {
    XMacHandle block = Platform::NewHandle(24);
    ASSERT_NE(block, nullptr);
    // An XMacHandle points to a master pointer, so *block is the address of the data. It has to be
    // read again after a resize, as the later checks do.
    FillPattern(*block, 24, 8);
    OpaqueHandle* handle = fMgr.InsertTrueHandle(block);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(fMgr.GetHandleSize(handle), 24u);
    EXPECT_FALSE(fMgr.IsLocked(handle));
    EXPECT_EQ(fMgr.LockHandle(handle), *block);
    fMgr.UnlockHandle(handle);
    // No granularity: a shrink by one byte gives memory back.
    ASSERT_TRUE(fMgr.SetHandleSize(handle, 23));
    EXPECT_EQ(Platform::GetHandleSize(block), 23u);

    // Forgetting returns the same platform handle that was inserted and passes ownership back to
    // the caller, who then has to dispose the block. Forgetting it twice gives null.
    EXPECT_EQ(fMgr.ForgetTrueHandle(handle), block);
    EXPECT_EQ(fMgr.GetHandleSize(handle), 0u);
    EXPECT_EQ(fMgr.ForgetTrueHandle(handle), nullptr);
    EXPECT_TRUE(HasPattern(*block, 23, 8)); // not disposed
    Platform::DisposeHandle(block);
    EXPECT_EQ(fMgr.NewHandle(1), handle); // the slot is free again
}

// 20971520 is 20 x 1024 x 1024.
TEST_F(VMemSlotMgrTest, FreeMemoryIsTheFixedFigure) { EXPECT_EQ(fMgr.GetFreeMemory(), 20971520u); }

/// The library entered for the test's length (left again only when the test entered it).
class VMemSlotMgrLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be read before _EnterLibrary, because entering sets the managers. Afterwards it
        // could no longer be told whether the library was already in use, and TearDown might leave
        // it under another user.
        fEntered = VObject::sCppMemMgr == nullptr && VMemory::sMemoryMgr == nullptr;
        _EnterLibrary();
    }
    void TearDown() override {
        if (fEntered)
            _LeaveLibrary();
    }

    bool fEntered = false;
};

TEST_F(VMemSlotMgrLibraryTest, EntryMakesTheHandleManager) {
    ASSERT_NE(VMemory::sMemoryMgr, nullptr);
    EXPECT_NE(dynamic_cast<VMemSlotMgr*>(VMemory::sMemoryMgr), nullptr);
}

TEST_F(VMemSlotMgrLibraryTest, NewPtrCopiesTheLogicalBytes) {
    VMemoryMgr* mgr = VMemory::sMemoryMgr;
    ASSERT_NE(mgr, nullptr);
    OpaqueHandle* handle = mgr->NewHandle(40, 16);
    ASSERT_NE(handle, nullptr);
    FillPattern(mgr->LockHandle(handle), 40, 12);
    mgr->UnlockHandle(handle);
    ASSERT_TRUE(mgr->SetHandleSize(handle, 30));

    // NewPtr takes its block from VObject::sCppMemMgr, which is why this test needs the library
    // entered. The result is a separate copy owned by the caller and freed through that same
    // manager, while the handle stays unlocked and unchanged.
    void* block = mgr->NewPtr(handle);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(HasPattern(block, 30, 12));
    EXPECT_GE(VObject::sCppMemMgr->GetPtrSize(block), 30u);
    EXPECT_FALSE(mgr->IsLocked(handle));
    EXPECT_EQ(mgr->GetHandleSize(handle), 30u);
    VObject::sCppMemMgr->Free(block);
    mgr->DisposeHandle(handle);
    EXPECT_EQ(mgr->NewPtr(handle), nullptr); // disposed
}

TEST(VMemSlotMgrLifeTest, DestructionFreesEveryRemainingBlock) {
    // The leak checker of the sanitizer build sees any block left behind.
    auto* mgr = new VMemSlotMgr;
    // 200 handles make the table grow past 128 slots, and the sizes include an empty block.
    // Together with one handle left locked and one already disposed, they cover the states the
    // destructor meets; a held lock must not keep a block from being freed.
    for (uint32_t i = 0; i < 200; ++i)
        mgr->NewHandle(i * 3, static_cast<uint16_t>(i % 3 == 0 ? 0 : 16));
    OpaqueHandle* locked = mgr->NewHandle(64);
    ASSERT_NE(mgr->LockHandle(locked), nullptr);
    mgr->DisposeHandle(mgr->NewHandle(5));
    delete mgr;
}

TEST(VMemSlotMgrThreadTest, HandlesAreMadeAndFreedFromManyThreads) {
    VMemSlotMgr mgr;
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it, while the manager and the
        // failure counter are shared by all threads. Each thread seeds its own generator with t +
        // 1, so its random sequence repeats from run to run although the interleaving does not.
        threads.emplace_back([&mgr, &failures, t] {
            std::mt19937 random(static_cast<uint32_t>(t) + 1);
            struct Held {
                OpaqueHandle* handle;
                uint32_t size;
                uint32_t seed;
            };
            std::vector<Held> held;
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t seed = static_cast<uint32_t>(t * kRounds + round);
                // About two rounds in three make a handle, up to 40 held per thread; the others
                // check a held one, then resize or dispose it. A thread works only on handles it
                // made, so what is shared is the manager's table and free slots.
                if (held.size() < 40 && random() % 3 != 0) {
                    const uint32_t size = random() % 200;
                    OpaqueHandle* handle = mgr.NewHandle(size, static_cast<uint16_t>(random() % 2 ? 16 : 0));
                    if (handle == nullptr) {
                        ++failures;
                        continue;
                    }
                    if (size != 0) {
                        FillPattern(mgr.LockHandle(handle), size, seed);
                        mgr.UnlockHandle(handle);
                    }
                    held.push_back({handle, size, seed});
                } else if (!held.empty()) {
                    const size_t which = random() % held.size();
                    // This is a copy, so it stays usable even when the entry is erased from the
                    // vector below.
                    Held item = held[which];
                    if (mgr.GetHandleSize(item.handle) != item.size)
                        ++failures;
                    if (item.size != 0) {
                        void* data = mgr.LockHandle(item.handle);
                        if (data == nullptr || !HasPattern(data, item.size, item.seed))
                            ++failures;
                        mgr.UnlockHandle(item.handle);
                    }
                    if (random() % 2 == 0) {
                        // Grows, then shrinks back: the bytes held stay the same.
                        if (!mgr.SetHandleSize(item.handle, item.size + random() % 100))
                            ++failures;
                        if (!mgr.SetHandleSize(item.handle, item.size))
                            ++failures;
                    } else {
                        mgr.DisposeHandle(item.handle);
                        held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
                    }
                }
            }
            for (const Held& item : held) {
                if (mgr.GetHandleSize(item.handle) != item.size)
                    ++failures;
                mgr.DisposeHandle(item.handle);
            }
        });
    }
    // All threads must finish before `mgr` and `failures` go out of scope, and before the totals
    // are read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // At most 8 * 40 = 320 handles are alive at once, and freed slots are reused before new ones
    // are taken. A higher count would mean that freed slots were lost between threads.
    EXPECT_LE(mgr.CountSlots(), uint32_t(kThreads * 40));
    EXPECT_GE(mgr.GetSlotCapacity(), mgr.CountSlots());
}

TEST(XMacMemoryHandlesTest, BlocksResizeInPlaceOfTheirMasterPointer) {
    XMacHandle empty = Platform::NewHandle(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Platform::MemError(), Platform::kNoErr);
    EXPECT_EQ(*empty, nullptr);
    EXPECT_EQ(Platform::GetHandleSize(empty), 0u);

    Platform::SetHandleSize(empty, 16);
    EXPECT_EQ(Platform::MemError(), Platform::kNoErr);
    ASSERT_NE(*empty, nullptr);
    FillPattern(*empty, 16, 6);
    // The XMacHandle itself stays the same through every resize; only the master pointer behind it
    // changes, and it is null while the block is empty. That lets the manager keep one value per
    // block for as long as it lives.
    Platform::SetHandleSize(empty, 100000);
    EXPECT_EQ(Platform::GetHandleSize(empty), 100000u);
    EXPECT_TRUE(HasPattern(*empty, 16, 6));
    Platform::SetHandleSize(empty, 0);
    EXPECT_EQ(*empty, nullptr);
    Platform::HUnlock(empty);
    EXPECT_EQ(Platform::MemError(), Platform::kNoErr);
    Platform::DisposeHandle(empty);
    EXPECT_EQ(Platform::MemError(), Platform::kNoErr);
}

// MemError gives the status of the latest platform call, and GetHandleSize sets it too. Each
// status therefore has to be read straight after the call it belongs to, before the size is
// checked.
TEST(XMacMemoryHandlesTest, FailuresReportTheirStatus) {
    EXPECT_EQ(Platform::GetHandleSize(nullptr), 0u);
    EXPECT_EQ(Platform::MemError(), Platform::kNilHandleErr);
    Platform::SetHandleSize(nullptr, 4);
    EXPECT_EQ(Platform::MemError(), Platform::kNilHandleErr);

    Platform::FailNextAllocations(1);
    EXPECT_EQ(Platform::NewHandle(4), nullptr);
    EXPECT_EQ(Platform::MemError(), Platform::kMemFullErr);

    XMacHandle block = Platform::NewHandle(4);
    ASSERT_NE(block, nullptr);
    FillPattern(*block, 4, 1);
    // A failed resize must leave the old block in place, with its 4 bytes and their content.
    // VMemSlotMgr relies on this when a growth fails and the handle has to stay as it was.
    Platform::FailNextAllocations(1);
    Platform::SetHandleSize(block, 64);
    EXPECT_EQ(Platform::MemError(), Platform::kMemFullErr);
    EXPECT_EQ(Platform::GetHandleSize(block), 4u);
    EXPECT_TRUE(HasPattern(*block, 4, 1));
    Platform::DisposeHandle(block);
}

} // namespace
} // namespace corv
