// The task manager: ids, the task list and its purge, data keys, stack sizes, start and stop.
#include "corvel/kernel/VTaskMgr.h"

#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VTask.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::FunctionTask;
using test::KillAndWait;
using test::MessageLoopTask;
using test::NewFunctionTask;
using test::OnForeignThread;
using test::Signal;
using test::TaskMgrFixture;
using test::WaitUntil;

// Fiber tasks get this id or one below it, counting down. Host threads that are no tasks get
// negative ids strictly above it, and preemptive tasks get positive ids, so the sign and this
// bound tell the three kinds apart.
constexpr VTaskID kFirstFiberID = -0x40000000;

using VTaskMgrTest = TaskMgrFixture;

// ---- Ids -----------------------------------------------------------------------------------------------

TEST_F(VTaskMgrTest, MainTaskIdIsTheKernelIdOfTheCallingThread) {
    // The main task carries its thread's kernel id, so this holds only when the test body runs on
    // the thread that started the manager.
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), int32_t(gettid()));
    EXPECT_EQ(VTaskMgr::Get()->GetMainTask(), VTask::GetCurrent());
    EXPECT_EQ(VTask::GetCurrent()->GetState(), TS_RUNNING);
}

TEST_F(VTaskMgrTest, HostThreadsKeepDistinctNegativeIdsOutsideTheFiberRange) {
    constexpr int kThreads = 8;
    std::vector<VTaskID> ids(kThreads), again(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only the slots of its own index, and the vectors are read after
            // the joins, so they need no lock. The second call checks that a host thread keeps the
            // id it was first given.
            ids[i] = VTaskMgr::GetCurrentTaskID();
            again[i] = VTaskMgr::GetCurrentTaskID();
        });
    for (auto& t : threads)
        t.join();
    std::set<VTaskID> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_LT(ids[i], 0);
        EXPECT_GT(ids[i], kFirstFiberID);
        EXPECT_EQ(again[i], ids[i]);
    }
}

// Uses no fixture, because it needs to begin with the manager not started. Get() still has to
// return a usable object after DeInit(), as the last check calls through it.
TEST(VTaskMgrLifeTest, IdsAreZeroOutsideInitAndDeInit) {
    ASSERT_FALSE(VTaskMgr::IsInited());
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), 0);
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    EXPECT_FALSE(VTaskMgr::Init(nullptr)); // once
    EXPECT_NE(VTaskMgr::GetCurrentTaskID(), 0);
    VTaskMgr::DeInit();
    EXPECT_FALSE(VTaskMgr::IsInited());
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), 0);
    EXPECT_EQ(VTask::GetCurrent(), nullptr);
    EXPECT_EQ(VTaskMgr::Get()->GetMainTask(), nullptr);
}

// Start and stop are run by two different threads in turn. The first thread was a task in the
// first start, yet in the second it has to be treated like a host thread: no current task, and a
// fresh negative id in place of its old one.
TEST(VTaskMgrLifeTest, AThreadThatWasTheMainTaskOfAnEarlierStartIsNoTaskAfterARestart) {
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    const VTaskID firstMain = VTaskMgr::GetCurrentTaskID();
    VTaskMgr::DeInit();
    // Another thread starts the library; this thread's key from the first start no longer counts.
    Signal started, stop;
    std::thread host([&] {
        ASSERT_TRUE(VTaskMgr::Init(nullptr));
        // Set only after Init() has succeeded, so the outer thread makes its checks while the
        // second start is live. The host thread then waits for stop, since its DeInit() would
        // otherwise end that start under the checks.
        started.Set();
        stop.Wait();
        VTaskMgr::DeInit();
    });
    ASSERT_TRUE(started.Wait());
    EXPECT_EQ(VTask::GetCurrent(), nullptr);
    const VTaskID now = VTaskMgr::GetCurrentTaskID();
    EXPECT_LT(now, 0);
    EXPECT_NE(now, firstMain);
    stop.Set();
    host.join();
}

TEST_F(VTaskMgrTest, TargetsOfHostThreadsBelongToNoTask) {
    VTaskID targetTask = 0;
    OnForeignThread([&] {
        // The target takes its messaging task from the thread that constructs it, here a host
        // thread. It therefore holds a negative id, for which no task can be retained.
        IMessageable target;
        targetTask = target.GetMessagingTask();
    });
    EXPECT_LT(targetTask, 0);
    EXPECT_EQ(VTaskMgr::Get()->RetainTaskByID(targetTask), nullptr);
}

// ---- The task list -------------------------------------------------------------------------------------

TEST_F(VTaskMgrTest, ListHoldsTheMainTaskThenTheLatestTaskFirst) {
    VTaskMgr* mgr = VTaskMgr::Get();
    VRefPtr<MessageLoopTask> first = Adopted(new MessageLoopTask);
    VRefPtr<MessageLoopTask> second = Adopted(new MessageLoopTask);
    ASSERT_TRUE(first->Run());
    ASSERT_TRUE(second->Run());
    std::vector<VRefPtr<VTask>> tasks;
    mgr->GetTasks(tasks);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].Get(), mgr->GetMainTask());
    EXPECT_EQ(tasks[1].Get(), second.Get());
    EXPECT_EQ(tasks[2].Get(), first.Get());

    // The count with true includes tasks that are still starting, so it is 3 at once. The count
    // with false takes in only running or dying ones, so the test has to wait until both loops
    // have really begun.
    EXPECT_EQ(mgr->GetTaskCount(true), 3);
    ASSERT_TRUE(WaitUntil([&] { return mgr->GetTaskCount(false) == 3; }));
    VRefPtr<VTask> found = mgr->GetTaskByID(first->GetID());
    EXPECT_EQ(found.Get(), first.Get());
    EXPECT_EQ(mgr->RetainTaskByID(0), nullptr);
    found = VRefPtr<VTask>();
    tasks.clear();
    KillAndWait(first.Get());
    KillAndWait(second.Get());
}

TEST_F(VTaskMgrTest, ADyingTaskCountsAsRunningButNoLongerAsAlive) {
    // Alive: created, starting or running. Running: running or dying. The task is held between its kill
    // and its end, so each count is read in each state.
    VTaskMgr* mgr = VTaskMgr::Get();
    Signal running, dying, release;
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask* self) {
        running.Set();
        while (!self->IsDying())
            VTask::Sleep(1000); // ended early by the killer's wake-up
        dying.Set();
        release.Wait();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(running.Wait());
    EXPECT_EQ(mgr->GetTaskCount(true), 2);
    EXPECT_EQ(mgr->GetTaskCount(false), 2);

    // The kill comes before the wake-up so that the woken loop finds IsDying() true and leaves.
    // Woken first, it could see itself still alive and go back to sleep.
    task->Kill();
    task->WakeUp();
    ASSERT_TRUE(dying.Wait());
    EXPECT_EQ(task->GetState(), TS_DYING);
    // Only the main task is alive now, but the dying one still occupies its thread, hence 1
    // against 2. Both counts fall to 1 once it is dead.
    EXPECT_EQ(mgr->GetTaskCount(true), 1);
    EXPECT_EQ(mgr->GetTaskCount(false), 2);

    release.Set();
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(mgr->GetTaskCount(true), 1);
    EXPECT_EQ(mgr->GetTaskCount(false), 1);
}

TEST_F(VTaskMgrTest, DeadTasksAreNeverFoundAndArePurgedByTheNextRegistration) {
    VTaskMgr* mgr = VTaskMgr::Get();
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    // Dead but still listed: not found by id, counted by neither count.
    EXPECT_EQ(mgr->RetainTaskByID(task->GetID()), nullptr);
    std::vector<VRefPtr<VTask>> tasks;
    mgr->GetTasks(tasks);
    EXPECT_EQ(tasks.size(), 2u);
    // The vector holds a reference to each listed task. Without clearing it, the count checked
    // below would be 3 instead of 2.
    tasks.clear();
    EXPECT_EQ(mgr->GetTaskCount(true), 1);
    EXPECT_EQ(mgr->GetTaskCount(false), 1);
    EXPECT_EQ(task->GetRefCount(), 2); // the test's and the list's
    VRefPtr<MessageLoopTask> next = Adopted(new MessageLoopTask);
    ASSERT_TRUE(next->Run());
    // Starting another task has made the manager drop the dead one from its list, which leaves
    // only the test's own reference.
    EXPECT_EQ(task->GetRefCount(), 1);
    KillAndWait(next.Get());
}

TEST_F(VTaskMgrTest, KillAllTasksFromTheMainTaskEndsEveryTask) {
    VTaskMgr* mgr = VTaskMgr::Get();
    std::vector<VRefPtr<MessageLoopTask>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(Adopted(new MessageLoopTask));
        ASSERT_TRUE(tasks.back()->Run());
    }
    // Begins at -1 so that a body that never ran can't be mistaken for the answer false, which is
    // stored as 0.
    std::atomic<int> fromOther{-1};
    VRefPtr<FunctionTask> other = NewFunctionTask([&](VTask*) { fromOther = mgr->KillAllTasks(100000) ? 1 : 0; });
    ASSERT_TRUE(other->Run());
    ASSERT_TRUE(other->WaitForDeath(10000));
    EXPECT_EQ(fromOther, 0); // answers only: tasks follow the main task
    for (auto& task : tasks)
        EXPECT_LT(task->GetState(), TS_DYING); // starting or running, not killed

    EXPECT_TRUE(mgr->KillAllTasks(10000));
    for (auto& task : tasks)
        EXPECT_EQ(task->GetState(), TS_DEAD);
    EXPECT_EQ(mgr->GetTaskCount(true), 1);
}

TEST_F(VTaskMgrTest, ShutDownReleasesDeadTasksStillListed) {
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->GetRefCount(), 2);
    // Stopping the manager releases the list's reference even though no later registration purged
    // the task, so the count goes from 2 to 1.
    VTaskMgr::DeInit();
    EXPECT_EQ(task->GetRefCount(), 1);
    // Starts the manager again, so that the test leaves it running as it found it.
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
}

// ---- Stack sizes and data keys -------------------------------------------------------------------------

TEST_F(VTaskMgrTest, DefaultStackSizeIsTheMainStackCappedAndCanBeSet) {
    VTaskMgr* mgr = VTaskMgr::Get();
    const uint32_t mainSize = mgr->GetStackSizeForMainTask();
    EXPECT_GT(mainSize, 0u);
    // The cap is 0x100000 bytes, or 1 MiB: a main stack of 8 MiB gives a default of 1 MiB, while
    // one of 512 KiB is taken as it is.
    EXPECT_EQ(mgr->GetDefaultStackSize(), std::min<uint32_t>(mainSize, 0x100000));
    mgr->SetDefaultStackSize(300000);
    EXPECT_EQ(mgr->GetDefaultStackSize(), 300000u);
    mgr->SetDefaultStackSize(0); // computed again
    EXPECT_EQ(mgr->GetDefaultStackSize(), std::min<uint32_t>(mainSize, 0x100000));
}

// Fresh keys are consecutive. With a, a + 1 and a + 2 handed out and the middle one deleted, the
// next key is a + 1 again, not a + 3. Zero is not a valid key, and neither is one that has not
// been handed out yet.
TEST_F(VTaskMgrTest, DeletedDataKeysAreReusedFirst) {
    VTaskMgr* mgr = VTaskMgr::Get();
    const VTaskDataKey a = mgr->CreateDataKey(nullptr);
    const VTaskDataKey b = mgr->CreateDataKey(nullptr);
    const VTaskDataKey c = mgr->CreateDataKey(nullptr);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    mgr->DeleteDataKey(b);
    EXPECT_FALSE(mgr->CheckDataKey(b));
    EXPECT_TRUE(mgr->CheckDataKey(c));
    EXPECT_FALSE(mgr->CheckDataKey(0));
    EXPECT_FALSE(mgr->CheckDataKey(c + 1));
    EXPECT_EQ(mgr->CreateDataKey(nullptr), b);
    EXPECT_TRUE(mgr->CheckDataKey(b));
    mgr->DeleteDataKey(0); // nothing
    for (VTaskDataKey key : {a, b, c})
        mgr->DeleteDataKey(key);
}

// ---- Delayed messages at shut-down ---------------------------------------------------------------------

TEST_F(VTaskMgrTest, ShutDownDropsDelayedMessagesAndTheirReferences) {
    IMessageable target;
    VRefPtr<VMessage> message = Adopted(new VMessage);
    // The long delay keeps the message pending for the whole test. While it waits, the manager
    // holds a second reference to it.
    ASSERT_TRUE(message->PostTo(&target, false, 60000));
    EXPECT_TRUE(message->IsInFlight());
    EXPECT_EQ(message->GetRefCount(), 2);
    EXPECT_EQ(VTaskMgr::Get()->CountDelayedMessages(), 1);
    VTaskMgr::DeInit();
    EXPECT_FALSE(message->IsInFlight());
    // A message dropped at shut-down is no longer in flight, but it isn't marked as aborted
    // either, so the flag can't be used to detect this case.
    EXPECT_FALSE(message->IsAborted());
    EXPECT_EQ(message->GetRefCount(), 1);
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
}

// ---- Fiber task ids ------------------------------------------------------------------------------------

class VTaskMgrFiberTest : public TaskMgrFixture {
protected:
    bool UsesFibers() const override { return true; }
};

// Ids are given at construction. If the first is -0x40000000, the second is -0x40000001; the third
// reuses the purged -0x40000000, and the fourth goes on from the lowest id so far with
// -0x40000002.
TEST_F(VTaskMgrFiberTest, FiberIdsComeFromTheirOwnRangeAndPurgedIdsAreReusedFirst) {
    VRefPtr<FunctionTask> first = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    VRefPtr<FunctionTask> second = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    EXPECT_LE(first->GetID(), kFirstFiberID);
    EXPECT_EQ(second->GetID(), first->GetID() - 1);
    const VTaskID freed = first->GetID();

    ASSERT_TRUE(first->Run()); // runs to its end (null scheduler)
    ASSERT_EQ(first->GetState(), TS_DEAD);
    // The purge frees the id although the test still holds a reference to the dead task, so first
    // and third report the same id from here on.
    VTaskMgr::Get()->PurgeDeadTasks();
    VRefPtr<FunctionTask> third = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    EXPECT_EQ(third->GetID(), freed);
    VRefPtr<FunctionTask> fourth = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    EXPECT_EQ(fourth->GetID(), second->GetID() - 1);

    // A preemptive task's id is its thread's and never joins the free ids.
    VRefPtr<FunctionTask> thread = NewFunctionTask([](VTask*) {});
    const VTaskID threadID = thread->GetID();
    EXPECT_GT(threadID, 0);
    ASSERT_TRUE(thread->Run());
    ASSERT_TRUE(thread->WaitForDeath(10000));
    VTaskMgr::Get()->PurgeDeadTasks();
    VRefPtr<FunctionTask> fifth = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    // Had the purged thread's id joined the free ids, this task would have received that positive
    // number instead of the next one down.
    EXPECT_EQ(fifth->GetID(), fourth->GetID() - 1);
}

TEST_F(VTaskMgrFiberTest, FiberTaskIdsNeverMeetHostThreadIds) {
    VRefPtr<FunctionTask> fiber = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    VTaskID host = 0;
    OnForeignThread([&] { host = VTaskMgr::GetCurrentTaskID(); });
    EXPECT_LT(host, 0);
    EXPECT_NE(host, fiber->GetID());
    EXPECT_GT(host, kFirstFiberID);
}

// Covers the two calls that change nothing: one with null and one with a preemptive task that is
// dying.
TEST_F(VTaskMgrFiberTest, FiberStoppedBeingScheduledMakesADyingFiberDead) {
    VTaskMgr* mgr = VTaskMgr::Get();
    mgr->FiberStoppedBeingScheduled(nullptr);
    // A preemptive task is not touched.
    Signal running, release;
    VRefPtr<FunctionTask> thread = NewFunctionTask([&](VTask*) {
        running.Set();
        release.Wait();
    });
    ASSERT_TRUE(thread->Run());
    ASSERT_TRUE(running.Wait());
    // The body is blocked on release, so the killed task can't end by itself. A state other than
    // TS_DYING after the next call could only come from that call.
    thread->Kill();
    mgr->FiberStoppedBeingScheduled(thread.Get());
    EXPECT_EQ(thread->GetState(), TS_DYING);
    release.Set();
    ASSERT_TRUE(thread->WaitForDeath(10000));
}

} // namespace
} // namespace corv
