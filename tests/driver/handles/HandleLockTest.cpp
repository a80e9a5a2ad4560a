// The lock of the calls on a connection or an environment: one holder at a time among threads that take it by turns
// and wait for it, and a lock given back while held and waited for.
#include "driver/handles/HandleLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(HandleLockTest, OneThreadHoldsItAtATimeWhileOthersWaitForIt) {
    // Each holder works a while under the lock, so that the others find it held and wait; a plain counter written
    // under it (a race that ThreadSanitizer reports when two hold it at once) counts every turn.
    const HandleLock::Owned owned = HandleLock::Make();
    HandleLock* lock = owned.get();
    constexpr int kThreads = 4;
    constexpr int kTurns = 5000;
    std::atomic<int> holders{0};
    std::atomic<int> together{0};
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int turn = 0; turn < kTurns; ++turn) {
                lock->Lock();
                if (holders.fetch_add(1) != 0)
                    ++together;
                const int64_t before = counter;
                for (int spin = 0; spin < 50; ++spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                counter = before + 1;
                holders.fetch_sub(1);
                lock->Unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(together.load(), 0);
    EXPECT_EQ(counter, int64_t(kThreads) * kTurns);
    // Free again, for the next holder.
    lock->Lock();
    lock->Unlock();
}

TEST(HandleLockTest, ALockGivenBackWhileHeldAndWaitedForStaysForItsHolderAndItsWaiter) {
    // A handle goes while another thread waits for its lock: the holder gives the lock back before it gives it up,
    // the waiter takes it afterwards and gives it up too (AddressSanitizer reports a lock that went meanwhile).
    HandleLock::Owned owned = HandleLock::Make();
    HandleLock* lock = owned.get();
    lock->Lock();
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        lock->Lock();
        taken = true;
        lock->Unlock();
    });
    owned.reset();
    EXPECT_FALSE(taken.load());
    lock->Unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
    // The next lock made is one given back, free.
    const HandleLock::Owned next = HandleLock::Make();
    EXPECT_EQ(next.get(), lock);
    next->Lock();
    next->Unlock();
}

} // namespace
