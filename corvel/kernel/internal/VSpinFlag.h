// The spin flag in bit 31 of a lock word, shared by the critical section and the condition variable.
#pragma once

#include "corvel/kernel/VInterlocked.h"

#include <sched.h>

namespace corv::internal {

constexpr int32_t kSpinFlag = int32_t(0x80000000u);

/// Acquires bit 31 of `word`, yielding the thread after each failed try. Waiters watch the word with plain
/// loads until the flag looks free, so that only one read-modify-write per release competes with the holder.
inline void AcquireSpinFlag(int32_t* word) {
    while (VInterlocked::TestAndSet(word, 31)) {
        do
            sched_yield();
        while ((__atomic_load_n(word, __ATOMIC_RELAXED) & kSpinFlag) != 0);
    }
}

/// Stores `value` (bit 31 clear) as the new word, releasing the flag in the same store.
inline void ReleaseSpinFlag(int32_t* word, int32_t value) {
    __atomic_store_n(word, value & ~kSpinFlag, __ATOMIC_SEQ_CST);
}

/// The word's bits below the spin flag.
inline int32_t WordValue(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST) & ~kSpinFlag; }

} // namespace corv::internal
