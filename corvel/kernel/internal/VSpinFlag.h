// The spin flag in bit 31 of a lock word, shared by the critical section, the condition variable and the memory
// manager's lock.
#pragma once

#include "corvel/kernel/mac/XMacTaskMgr.h"

#include <atomic>
#include <cstdint>

namespace corv::internal {

constexpr int32_t kSpinFlag = int32_t(0x80000000u);

/// Acquires bit 31 of `word`, yielding the thread after each failed try. Waiters watch the word with plain
/// loads until the flag looks free, so that only one read-modify-write per release competes with the holder.
/// The acquiring read-modify-write pairs with the releasing store of ReleaseSpinFlag: what the previous holder
/// wrote under the flag, in plain or relaxed fields, is seen by the next.
inline void AcquireSpinFlag(std::atomic<int32_t>& word) {
    while ((word.fetch_or(kSpinFlag, std::memory_order_acquire) & kSpinFlag) != 0) {
        do
            XMacTaskMgr::YieldThread();
        while ((word.load(std::memory_order_relaxed) & kSpinFlag) != 0);
    }
}

/// Stores `value` (bit 31 clear) as the new word, releasing the flag in the same store.
inline void ReleaseSpinFlag(std::atomic<int32_t>& word, int32_t value) {
    word.store(value & ~kSpinFlag, std::memory_order_release);
}

/// The word's bits below the spin flag: read by the holder of the flag, or as a snapshot by anyone.
inline int32_t WordValue(const std::atomic<int32_t>& word) { return word.load(std::memory_order_acquire) & ~kSpinFlag; }

/// Holds the spin flag of a word that carries nothing else for its scope; the release stores 0.
class StSpinFlagLocker {
public:
    explicit StSpinFlagLocker(std::atomic<int32_t>& word) : fWord(word) { AcquireSpinFlag(fWord); }
    ~StSpinFlagLocker() { ReleaseSpinFlag(fWord, 0); }
    StSpinFlagLocker(const StSpinFlagLocker&) = delete;
    StSpinFlagLocker& operator=(const StSpinFlagLocker&) = delete;

private:
    std::atomic<int32_t>& fWord;
};

/// A lock that the thread holding it may take again, on the spin flag of its own word: for the memory manager, which
/// serves every thread, tasks or not, before and after the task manager. Each outermost lock costs one
/// read-modify-write and each outermost unlock one releasing store. Meets BasicLockable (std::unique_lock works).
class VRecursiveSpinLock {
public:
    VRecursiveSpinLock() = default;
    VRecursiveSpinLock(const VRecursiveSpinLock&) = delete;
    VRecursiveSpinLock& operator=(const VRecursiveSpinLock&) = delete;

    void lock() {
        const void* self = CurrentThreadMark();
        // Only this thread ever stores its own mark, and it clears it before releasing: a match means it holds the
        // lock.
        if (fOwner.load(std::memory_order_relaxed) == self) {
            ++fDepth;
            return;
        }
        AcquireSpinFlag(fWord);
        fOwner.store(self, std::memory_order_relaxed);
        fDepth = 1;
    }
    /// Requires: the calling thread holds the lock.
    void unlock() {
        if (--fDepth > 0)
            return;
        fOwner.store(nullptr, std::memory_order_relaxed);
        ReleaseSpinFlag(fWord, 0);
    }

private:
    /// An address that is the calling thread's alone.
    static const void* CurrentThreadMark() {
        static thread_local const char tMark = 0;
        return &tMark;
    }

    std::atomic<int32_t> fWord{0};
    std::atomic<const void*> fOwner{nullptr};
    int32_t fDepth = 0; // touched by the holder only
};

} // namespace corv::internal
