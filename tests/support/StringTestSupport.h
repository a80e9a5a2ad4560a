// Test support of the string tests: a fixture whose memory manager records every block, and string internals.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include "tests/support/RecordingHeap.h"
#include "tests/support/StartedProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>

namespace corv::test {

/// Installs a memory manager over a RecordingHeap for each test and checks that every block went back to it.
class StringHeapTest : public ::testing::Test {
protected:
    void SetUp() override { fMemory.emplace(); }
    void TearDown() override {
        EXPECT_EQ(LiveBlocks(), 0u) << "string blocks leaked";
        EXPECT_EQ(fMemory->GetLog().fForeignFrees, 0) << "blocks given to the wrong heap";
        fMemory.reset();
    }

    /// Runs `body` with no memory manager, as before library entry.
    template <class F> void WithoutManager(F body) {
        VObject::sCppMemMgr = nullptr;
        body();
        VObject::sCppMemMgr = fMemory->GetManager();
    }

    /// Every block is refused while `refuse` holds.
    void RefuseBlocks(bool refuse) { fMemory->RefuseAbove(refuse ? 0 : UINT32_MAX); }
    /// Runs `body` while every block is refused.
    template <class F> void WithBlocksRefused(F body) {
        RefuseBlocks(true);
        body();
        RefuseBlocks(false);
    }
    int Mallocs() { return fMemory->CountMallocs(); }
    size_t LiveBlocks() { return fMemory->CountLiveBlocks(); }
    /// The live block at `p` ({0, 0} for none).
    HeapLog::Block BlockOf(const void* p) { return fMemory->GetLog().BlockOf(p); }

    std::optional<StRecordingMemoryManager> fMemory;
};

/// The reference count of a shareable block: a 32-bit integer at unit (capacity + 2) rounded down to even.
inline int32_t BlockCount(const UniChar* block, int32_t capacity) {
    int32_t count;
    std::memcpy(&count, block + ((capacity + 2) & ~1), sizeof count);
    return count;
}
inline int32_t BlockCount(const VString& s) { return BlockCount(s.GetCPointer(), s.GetCapacity()); }

/// A string whose buffer must not be replaced: growth fails with error 106.
class FixedCapacityString : public VStr<4> {
public:
    FixedCapacityString() { fFlags |= kFlagFixedCapacity; }
};

/// The string tests of the linguistic operations, which go through the current task's international manager:
/// the library is started before the fixture's memory manager is installed, so that the managers' texts do not
/// live in its heap.
class LinguisticStringTest : public StringHeapTest {
protected:
    void SetUp() override {
        fLibrary.emplace();
        ASSERT_TRUE(fLibrary->IsStarted());
        StringHeapTest::SetUp();
    }
    void TearDown() override {
        StringHeapTest::TearDown();
        fLibrary.reset();
    }

    std::optional<StStartedProcess> fLibrary;
};

} // namespace corv::test
