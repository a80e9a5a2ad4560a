// Task-owned re-entrant locks, events and the condition variable.
#include "corvel/kernel/VCriticalSection.h"

#include "corvel/kernel/VConditionVariable.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::BlockingWatch;

/// Host threads get ids of their own only once the task manager is initialised, as after start-up.
/// The main task is a thread of the fixture's own, so the test's thread stays a host thread.
class TaskIdsFixture : public testing::Test {
protected:
    // Starts the thread that becomes the main task and blocks until it reports. `fInited` is 0
    // while pending, 1 on success and -1 on failure, so a failed Init wakes this wait too instead
    // of hanging it.
    void SetUp() override {
        fMainThread = std::thread([this] {
            const bool ok = VTaskMgr::Init(nullptr);
            {
                std::lock_guard<std::mutex> guard(fMutex);
                fInited = ok ? 1 : -1;
            }
            fChanged.notify_all();
            std::unique_lock<std::mutex> lock(fMutex);
            // The predicate also covers a stop requested before this thread gets here: it then
            // returns without sleeping.
            fChanged.wait(lock, [this] { return fStop; });
            VTaskMgr::DeInit();
        });
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait(lock, [this] { return fInited != 0; });
        ASSERT_EQ(fInited, 1);
    }
    // Lets the main thread run DeInit and joins it, so the task manager is gone before the next
    // test calls Init. Setting `fStop` under the mutex keeps the notification from falling between
    // the other side's check and its sleep.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fStop = true;
        }
        fChanged.notify_all();
        fMainThread.join();
    }

private:
    std::thread fMainThread;
    std::mutex fMutex;
    // Serves both directions, start-up and stop; each side waits with its own predicate.
    std::condition_variable fChanged;
    int fInited = 0;
    bool fStop = false;
};

using VCriticalSectionTest = TaskIdsFixture;

TEST_F(VCriticalSectionTest, HostThreadsGetDistinctNegativeIdsForLife) {
    const VTaskID mine = VTaskMgr::GetCurrentTaskID();
    EXPECT_LT(mine, 0);
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), mine);
    VTaskID other = 0;
    // The join orders the write before the reads below, so a plain variable is enough.
    std::thread([&other] { other = VTaskMgr::GetCurrentTaskID(); }).join();
    EXPECT_LT(other, 0);
    EXPECT_NE(other, mine);
}

TEST_F(VCriticalSectionTest, ThreeLevelsNeedThreeUnlocksBeforeAnotherTaskGetsIt) {
    VCriticalSection section;
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.TryToLock());
    EXPECT_EQ(section.GetLockCount(), 3);
    EXPECT_EQ(section.GetOwner(), VTaskMgr::GetCurrentTaskID());

    // The attempt needs a thread of its own, since the owner's TryToLock would succeed by
    // re-entry. A lock it does get is given back at once.
    auto otherTries = [&section] {
        bool got = false;
        std::thread([&] {
            got = section.TryToLock();
            if (got)
                section.Unlock();
        }).join();
        return got;
    };
    // The attempts meet lock counts 3, 2, 1 and 0, and only the last one succeeds.
    EXPECT_FALSE(otherTries());
    section.Unlock();
    EXPECT_FALSE(otherTries());
    section.Unlock();
    EXPECT_FALSE(otherTries());
    section.Unlock();
    EXPECT_EQ(section.GetOwner(), 0);
    EXPECT_TRUE(otherTries());
}

TEST_F(VCriticalSectionTest, WaiterGetsTheLockAfterTheLastUnlock) {
    VCriticalSection section;
    section.Lock();
    std::atomic<bool> acquired{false};
    BlockingWatch locking;
    std::thread waiter([&] {
        locking.Enter();
        section.Lock();
        acquired = true;
        section.Unlock();
    });
    // Once the waiter sleeps inside Lock, `acquired` being false means that it is held off, not
    // merely that it hasn't started yet.
    EXPECT_TRUE(locking.WaitUntilBlocked());
    EXPECT_FALSE(acquired);
    section.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(section.GetLockCount(), 0);
}

TEST_F(VCriticalSectionTest, ContendedCounterStaysExact) {
    VCriticalSection section;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each turn takes the section to level 2 and the destructors bring it back to 0.
                // The counter is deliberately not atomic: two threads inside at once could lose
                // increments and end below 16000.
                StLocker outer(&section);
                StLocker inner(&section); // re-entry
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 2000);
    EXPECT_EQ(section.GetLockCount(), 0);
    EXPECT_EQ(section.GetOwner(), 0);
}

TEST(VCriticalSectionBeforeTaskMgrTest, CountsLevelsButExcludesNobody) {
    // Uses no fixture: before Init, threads have no ids of their own, so the section can't tell
    // the second thread from the owner and lets it in as if re-entering.
    ASSERT_FALSE(VTaskMgr::IsInited());
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), 0);
    VCriticalSection section;
    section.Lock();
    bool other = false;
    std::thread([&] {
        other = section.TryToLock();
        if (other)
            section.Unlock();
    }).join();
    EXPECT_TRUE(other);
    // The other thread has undone its level, so the one taken here remains.
    EXPECT_EQ(section.GetLockCount(), 1);
    section.Unlock();
}

TEST(VCriticalSectionBeforeTaskMgrTest, UnbalancedUnlockLeavesTheLockUsable) {
    VCriticalSection section;
    // Where assertions are on, the statement runs in a child process that dies, and this process's
    // section is untouched. With NDEBUG it runs right here, so the checks below also show that the
    // extra Unlock leaves the count at 0, not at -1.
    EXPECT_DEBUG_DEATH(section.Unlock(), "without a matching Lock");
    EXPECT_EQ(section.GetLockCount(), 0);
    EXPECT_TRUE(section.TryToLock());
    EXPECT_EQ(section.GetLockCount(), 1);
    section.Unlock();
    EXPECT_EQ(section.GetLockCount(), 0);
}

TEST(VSyncEventTest, ZeroTimeoutOnlyTestsTheFlag) {
    VRefPtr<VSyncEvent> event = Adopted(new VSyncEvent);
    EXPECT_FALSE(event->Lock(0));
    EXPECT_FALSE(event->Lock(-5));
    // The flag stays raised after a successful wait, so one Unlock satisfies all three Lock calls
    // below.
    event->Unlock();
    EXPECT_TRUE(event->Lock(0));
    EXPECT_TRUE(event->Lock(100000)); // already signalled: no wait
    EXPECT_TRUE(event->Lock());
    EXPECT_EQ(event->GetRefCount(), 1); // the waits kept no reference
}

TEST(VSyncEventTest, TimedWaitExpiresUnsignalled) {
    VRefPtr<VSyncEvent> event = Adopted(new VSyncEvent);
    EXPECT_FALSE(event->Lock(30));
}

TEST(VSyncEventTest, SignalFromAnotherThreadWakesWaiters) {
    VRefPtr<VSyncEvent> event = Adopted(new VSyncEvent);
    const int32_t stamp = event->GetStamp();
    constexpr int kWaiters = 4;
    std::vector<std::thread> waiters;
    // One watch for each waiter, as a watch remembers a single thread.
    BlockingWatch locking[kWaiters];
    std::atomic<int> woken{0};
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&, i] {
            locking[i].Enter();
            if (event->Lock())
                ++woken;
        });
    // All four must be asleep before the signal; a late one would find the flag already raised and
    // never test the wake-up.
    for (const BlockingWatch& watch : locking)
        EXPECT_TRUE(watch.WaitUntilBlocked());
    EXPECT_EQ(woken, 0);
    event->Unlock();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, kWaiters);
    // The stamp counts signals, not woken threads: one Unlock with four waiters adds 1.
    EXPECT_EQ(event->GetStamp(), stamp + 1);
}

using VConditionVariableTest = TaskIdsFixture;

TEST_F(VConditionVariableTest, BroadcastWakesTheWaiterWhichRelocks) {
    VCriticalSection section;
    VConditionVariable condition;
    std::atomic<bool> waiting{false};
    bool result = false;
    VTaskID ownerAfter = 0, waiterId = 0;
    std::thread waiter([&] {
        section.Lock();
        waiterId = VTaskMgr::GetCurrentTaskID();
        waiting = true;
        result = condition.Wait(&section);
        ownerAfter = section.GetOwner();
        section.Unlock();
    });
    // The flag is raised while the waiter holds the section, so the Lock below succeeds only after
    // Wait has released it. Broadcasting sooner could find nobody waiting, and this wait has no
    // timeout to end it.
    while (!waiting)
        std::this_thread::yield();
    // The waiter released the section while waiting.
    section.Lock();
    section.Unlock();
    condition.Broadcast();
    waiter.join();
    EXPECT_TRUE(result);
    // The owner was read in the waiter between Wait and Unlock, so equal ids show that Wait took
    // the section again before returning.
    EXPECT_EQ(ownerAfter, waiterId);
}

TEST_F(VConditionVariableTest, TimedWaitWithoutBroadcastReturnsFalseAndRelocks) {
    VCriticalSection section;
    VConditionVariable condition;
    section.Lock();
    EXPECT_FALSE(condition.Wait(&section, 20));
    // Wait relocks on timeout as well, so the caller owes an Unlock whatever the result.
    EXPECT_EQ(section.GetLockCount(), 1);
    EXPECT_EQ(section.GetOwner(), VTaskMgr::GetCurrentTaskID());
    section.Unlock();
}

TEST_F(VConditionVariableTest, SecondWaiterWithAnotherSectionFailsAtOnce) {
    VCriticalSection first, second;
    VConditionVariable condition;
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        first.Lock();
        waiting = true;
        // The timeout bounds the test should the Broadcast not reach this waiter.
        condition.Wait(&first, 2000);
        first.Unlock();
    });
    while (!waiting)
        std::this_thread::yield();
    // Make sure the first waiter is registered: it has released its section.
    first.Lock();
    first.Unlock();
    second.Lock();
    // While the first waiter is inside, the condition is tied to `first`. A wait with `second` is
    // refused and returns false, with the caller's lock still at level 1.
    EXPECT_FALSE(condition.Wait(&second, 1000));
    EXPECT_EQ(second.GetLockCount(), 1); // still held
    second.Unlock();
    // Ends the first wait early, so the join needn't sit out the 2000.
    condition.Broadcast();
    waiter.join();
}

} // namespace
} // namespace corv
