// Tasks: states and their races, death, per-task data, names, sleep, and fiber tasks.
#include "corvel/kernel/VTask.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacTask.h"
#include "corvel/text/VString.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::BlockingWatch;
using test::FunctionTask;
using test::NewFunctionTask;
using test::OnForeignThread;
using test::RoundRobinScheduler;
using test::Signal;
using test::TaskMgrFixture;
using test::WaitUntil;

using Clock = std::chrono::steady_clock;

// Drives VTask through its life: start, kill, death, sleep, per-task data, names and fibers. In
// the typical test the main task creates a task, which stays in the created state until Run starts
// it, then calls WaitForDeath before it reads what the body wrote into captured locals. That wait
// also keeps those locals alive for as long as the body can touch them. Where two threads must
// meet at a known point, a Signal or BlockingWatch fixes the order instead of a delay. The fiber
// tests at the end bring the manager up in fiber mode, where control moves between tasks through
// Run, Yield and waits.
std::string ThreadName(pthread_t thread) {
    char name[32] = {};
    pthread_getname_np(thread, name, sizeof name);
    return name;
}

using VTaskTest = TaskMgrFixture;

// ---- States and life cycle ---------------------------------------------------------------------------

TEST_F(VTaskTest, EntryProcedureRunsOnItsOwnThreadThroughTheStates) {
    // The two ids start at 0, which the check GetID() > 0 rules out as a match, so a body that
    // never ran cannot pass the comparisons below.
    std::atomic<int32_t> stateInside{-1};
    std::atomic<VTask*> currentInside{nullptr};
    std::atomic<int32_t> idInside{0};
    std::atomic<int32_t> kernelID{0};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask* self) {
        stateInside = self->GetState();
        currentInside = VTask::GetCurrent();
        idInside = VTaskMgr::GetCurrentTaskID();
        kernelID = int32_t(gettid());
    });
    EXPECT_EQ(task->GetState(), TS_CREATED);
    EXPECT_GT(task->GetID(), 0);
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->GetState(), TS_DEAD);
    EXPECT_EQ(stateInside, TS_RUNNING);
    EXPECT_EQ(currentInside, task.Get());
    EXPECT_EQ(idInside, task->GetID());
    // A preemptive task's id is its thread's kernel id, known before it ran.
    EXPECT_EQ(kernelID, task->GetID());
    EXPECT_TRUE(VTask::IsCurrentMain());
}

TEST_F(VTaskTest, RunFailsUnlessCreatedAndCalledByATask) {
    Signal release;
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) { release.Wait(); });
    // Starts as true so that only a real refusal by Run can turn it false.
    bool fromForeign = true;
    OnForeignThread([&] { fromForeign = task->Run(); });
    EXPECT_FALSE(fromForeign);
    // A refused Run must leave the task created; otherwise the main task's Run just below could
    // not succeed.
    EXPECT_EQ(task->GetState(), TS_CREATED);

    ASSERT_TRUE(task->Run());
    EXPECT_FALSE(task->Run()); // starting or running
    // The body is held until here so that the second Run surely meets a task that has not ended.
    // After the release and the wait, the third Run meets a dead one.
    release.Set();
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_FALSE(task->Run()); // dead
    EXPECT_EQ(task->GetState(), TS_DEAD);
}

TEST_F(VTaskTest, StylesThatCannotBeServedGiveATaskWithIdZeroThatCannotRun) {
    constexpr int32_t kStyles[] = {0, 2, 3, 4};
    for (int32_t style : kStyles) {
        SCOPED_TRACE(style);
        VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {}, 0, ETaskStyle(style));
        // The constructor reports no failure itself. A style that gets no platform task shows only
        // as a null platform task, an id of 0 and a Run that answers false, so callers have to
        // look at one of these.
        EXPECT_EQ(task->GetPlatformTask(), nullptr);
        EXPECT_EQ(task->GetID(), 0);
        EXPECT_FALSE(task->Run());
        EXPECT_EQ(task->GetState(), TS_CREATED);
    }
}

TEST(VTaskBeforeInitTest, RunFailsBeforeTheManagerIsInitialised) {
    // This test stands outside the fixture because it needs the manager down. The assertion stops
    // it if an earlier test left the manager initialised.
    ASSERT_FALSE(VTaskMgr::IsInited());
    std::atomic<bool> ran{false};
    {
        // The inner scope destroys the task before the flag is read, so the check also covers a
        // body started by the destruction.
        VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) { ran = true; });
        EXPECT_FALSE(task->Run());
        EXPECT_EQ(VTask::GetCurrent(), nullptr);
        EXPECT_TRUE(VTask::IsCurrentMain()); // no main task either
    }
    EXPECT_FALSE(ran);
}

TEST_F(VTaskTest, ConcurrentRunsStartTheTaskOnce) {
    // Several tasks race to start one target; exactly one Run succeeds and the body runs once.
    constexpr int kRacers = 8;
    // One round may happen to run the racers one after the other, so the race is repeated with a
    // fresh target each time.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> bodies{0};
        VRefPtr<FunctionTask> target = NewFunctionTask([&](VTask*) { bodies.fetch_add(1); });
        std::atomic<int> successes{0};
        std::atomic<bool> go{false};
        std::vector<VRefPtr<FunctionTask>> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.push_back(NewFunctionTask([&](VTask*) {
                // The racers spin here until the main task has started all eight, so that their
                // calls to Run fall as close together as possible.
                while (!go)
                    std::this_thread::yield();
                if (target->Run())
                    successes.fetch_add(1);
            }));
            ASSERT_TRUE(racers.back()->Run());
        }
        go = true;
        for (auto& racer : racers)
            EXPECT_TRUE(racer->WaitForDeath(10000));
        // The main task did not start the target itself, but it can still wait for it: once the
        // racers are dead, the winning Run has already returned.
        EXPECT_TRUE(target->WaitForDeath(10000));
        // Read only after every racer is dead, so the count is final: one Run answered true and
        // the other seven false.
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(bodies, 1);
    }
}

/// Counts DoPrepareToDie calls; its loop turns until the task is killed.
class KillableTask : public VTask {
public:
    KillableTask() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {}
    void DoPrepareToDie() override { fPrepares.fetch_add(1); }
    // Answering true asks for another turn, so this loop has no end of its own and only a kill can
    // stop it.
    bool DoRun() override {
        fTurns.fetch_add(1);
        std::this_thread::yield();
        return true;
    }
    std::atomic<int> fPrepares{0};
    std::atomic<int> fTurns{0};
};

TEST_F(VTaskTest, KillRacingRunEndsTheTask) {
    for (int round = 0; round < 20; ++round) {
        // Adopted takes over the reference that the object is born with, so the smart pointer's
        // release is the last one and no extra release is needed.
        VRefPtr<KillableTask> task = Adopted(new KillableTask);
        Signal killed;
        VRefPtr<FunctionTask> killer = NewFunctionTask([&](VTask*) {
            task->Kill(); // may come before, during or after the start
            killed.Set();
        });
        ASSERT_TRUE(killer->Run());
        // Run may answer either way here: true if it won the race, false if the kill caught the
        // task during its start. Only a started task has a death to wait for.
        const bool started = task->Run();
        // Waiting for the killer's call to finish means no kill is still on its way when the state
        // is read. A state below TS_DYING then surely means that the kill came too early.
        ASSERT_TRUE(killed.Wait());
        if (started) {
            // A kill that came before Run found the task created and changed nothing.
            if (task->GetState() < TS_DYING)
                task->Kill();
            EXPECT_TRUE(task->WaitForDeath(10000));
        }
        // At least one and not exactly one, since the kill above may have added a second call to
        // the killer's.
        EXPECT_GE(task->fPrepares, 1);
        // The killer's body refers to this round's task and signal, so it must be over before they
        // go out of scope.
        EXPECT_TRUE(killer->WaitForDeath(10000));
    }
}

TEST_F(VTaskTest, SecondKillPreparesAgainButKeepsTheFirstKillTick) {
    Signal running, release;
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        running.Set();
        release.Wait();
    });
    // A stale value shows that IsDying writes 0 for a task that is not dying, rather than leaving
    // the argument as it was.
    uint32_t ticks = 12345;
    EXPECT_FALSE(task->IsDying(&ticks));
    EXPECT_EQ(ticks, 0u);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(running.Wait());
    EXPECT_EQ(task->GetState(), TS_RUNNING);
    EXPECT_FALSE(task->IsDying(&ticks));
    EXPECT_EQ(ticks, 0u);

    task->Kill();
    ASSERT_TRUE(task->IsDying());
    // Read after the first Kill, so the tick stored by the task is this one or slightly earlier.
    const uint32_t firstKill = VSystem::GetCurrentTicks();
    // The gap of three ticks is what tells the two kills apart. With a first kill at tick 100 and
    // a second at 103, IsDying should report about 3; had the second kill replaced the tick, it
    // would report about 0.
    ASSERT_TRUE(WaitUntil([&] { return VSystem::GetCurrentDeltaTicks(firstKill) >= 3; }));
    task->Kill();
    ASSERT_TRUE(task->IsDying(&ticks));
    // Measured from the first kill, not the second.
    EXPECT_GE(ticks + 1, VSystem::GetCurrentDeltaTicks(firstKill));
    // The tick count is read again after IsDying answered, so the comparison above allows one tick
    // of drift: 3 reported against 4 measured still passes. This lower bound stands on its own,
    // without a second clock reading.
    EXPECT_GE(ticks, 2u);
    // A kill does not interrupt the body. It stays in its wait, and the task stays dying, until
    // the signal is set.
    release.Set();
    EXPECT_TRUE(task->WaitForDeath(10000));
}

TEST_F(VTaskTest, KillEndsTheRunLoopAndPreparesEveryTime) {
    VRefPtr<KillableTask> task = Adopted(new KillableTask);
    ASSERT_TRUE(task->Run());
    // Waiting for a few turns makes sure that the kills meet a loop already under way and not a
    // task still starting.
    ASSERT_TRUE(WaitUntil([&] { return task->fTurns > 3; }));
    task->Kill();
    // The task may be dying or already dead by now. DoPrepareToDie is expected to run for this
    // call too, which makes the count exactly 2.
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->fPrepares, 2);
}

TEST_F(VTaskTest, DoRunAnsweringFalseEndsTheTask) {
    // Logs one letter per hook. The string needs no lock because the task's own thread writes it
    // and the test reads it only after the death. "ird" means one init, a single turn, and a
    // de-init that still follows when DoRun ends the loop.
    class OneTurn : public VTask {
    public:
        OneTurn() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {}
        void DoInit() override { fLog.push_back('i'); }
        bool DoRun() override {
            fLog.push_back('r');
            return false;
        }
        void DoDeInit() override { fLog.push_back('d'); }
        std::string fLog;
    };
    VRefPtr<OneTurn> task = Adopted(new OneTurn);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->fLog, "ird");
}

// ---- WaitForDeath --------------------------------------------------------------------------------------

TEST_F(VTaskTest, WaitForDeathOnItselfOrFromAHostThreadAnswersFalseAtOnce) {
    std::atomic<int> self{-1};
    // The inner time-out of 100000 is ten times the outer one. If waiting for itself really
    // blocked, the outer wait would run out first and the test would fail there.
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask* me) { self = me->WaitForDeath(100000) ? 1 : 0; });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    // 0 means the inner call answered false; -1 would mean that the body never got so far, and 1
    // that it claimed a death.
    EXPECT_EQ(self, 0);
    bool foreign = true;
    // The task is dead by now, and a calling task would get true. A host thread still gets false,
    // so false from such a thread says nothing about the task's state.
    OnForeignThread([&] { foreign = task->WaitForDeath(100000); });
    EXPECT_FALSE(foreign);
}

TEST_F(VTaskTest, WaitForDeathOnADeadTaskAnswersTrueWithoutWaiting) {
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    // With a time-out of 0 there is no time to wait, so true can only come from the state the task
    // is already in.
    EXPECT_TRUE(task->WaitForDeath(0));
}

TEST_F(VTaskTest, WaitForDeathTimesOutOnALivingTaskAndWakesAtTheDeath) {
    Signal running, release;
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        running.Set();
        release.Wait();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(running.Wait());
    // The body is held by its signal, so the task cannot die and only the time-out can end this
    // wait.
    EXPECT_FALSE(task->WaitForDeath(30));
    EXPECT_EQ(task->GetState(), TS_RUNNING);

    // The task ends while the main task waits for its death.
    BlockingWatch waiting;
    // The main task is about to block, so another thread has to release the body. It first waits
    // until the main task is seen blocked; a release before that could let the wait find a dead
    // task and never be woken.
    std::thread releaser([&] {
        EXPECT_TRUE(waiting.WaitUntilBlocked());
        release.Set();
    });
    const auto start = Clock::now();
    // Must come directly before the wait, on the thread that will block, since this is the moment
    // from which the releaser watches it.
    waiting.Enter();
    EXPECT_TRUE(task->WaitForDeath(60000));
    // Woken by the death itself, long before the time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // A std::thread must be joined before its destructor runs, or the program is terminated. The
    // join also keeps the captured signals alive long enough.
    releaser.join();
}

// ---- Exit, sleep and wake-up ---------------------------------------------------------------------------

TEST_F(VTaskTest, ExitEndsTheTaskFromInside) {
    std::atomic<bool> after{false};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        // Exit does not return when a task calls it on itself, so the assignment that follows must
        // never be reached.
        VTask::Exit(nullptr);
        after = true;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_FALSE(after);
}

TEST_F(VTaskTest, ExitOnTheMainTaskOrAHostThreadDoesNothing) {
    VTask::Exit(nullptr);
    // The main task cannot be ended this way: the call returns and the state stays running.
    EXPECT_EQ(VTask::GetCurrent()->GetState(), TS_RUNNING);
    bool returned = false;
    OnForeignThread([&] {
        VTask::Exit(nullptr);
        returned = true;
    });
    EXPECT_TRUE(returned);
}

TEST_F(VTaskTest, WakeUpEndsASleepAndIsRememberedWhenNotSleeping) {
    BlockingWatch sleeping;
    Signal woken, wokenAgain;
    std::atomic<int64_t> firstMs{-1}, secondMs{-1};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        auto start = Clock::now();
        sleeping.Enter();
        // An undisturbed sleep would measure at least 60000 ms, so a result under 30000 can only
        // come from a wake-up.
        VTask::Sleep(60000);
        firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        woken.Set();
        // A wake-up given before this sleep (see below) ends it at once.
        wokenAgain.Wait();
        start = Clock::now();
        VTask::Sleep(60000);
        secondMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    ASSERT_TRUE(task->Run());
    // The wake-up must wait until the task is really asleep. Given earlier, it would be remembered
    // instead, and the test would not show that a sleep in progress can be ended.
    ASSERT_TRUE(sleeping.WaitUntilBlocked());
    task->WakeUp();
    ASSERT_TRUE(woken.Wait());
    // Given while the body waits for wokenAgain, and before that signal is set. The pending
    // wake-up has to outlast that wait and be used up by the second sleep.
    task->WakeUp(); // while it is not sleeping
    wokenAgain.Set();
    // This time-out is shorter than the second sleep, so a lost wake-up already fails here.
    ASSERT_TRUE(task->WaitForDeath(30000));
    EXPECT_LT(firstMs, 30000);
    EXPECT_GE(secondMs, 0);
    EXPECT_LT(secondMs, 30000);
}

TEST_F(VTaskTest, WakeUpBeforeRunDoesNotStartOrEndTheThread) {
    std::atomic<bool> ran{false};
    std::atomic<int64_t> sleptMs{-1};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        ran = true;
        const auto start = Clock::now();
        VTask::Sleep(60000);
        sleptMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    // The thread waits for its start; the wake-up must neither start nor end it.
    task->WakeUp();
    EXPECT_FALSE(ran);
    EXPECT_EQ(task->GetState(), TS_CREATED);
    // Run must still work after the early wake-up, which shows that the waiting thread took it
    // neither for a start nor for an order to end.
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(30000));
    EXPECT_TRUE(ran);
    // The early wake-up was remembered for the first sleep.
    EXPECT_GE(sleptMs, 0);
    EXPECT_LT(sleptMs, 30000);
}

TEST_F(VTaskTest, SleepOutsideATaskOrForNoTimeReturnsAtOnce) {
    // One clock covers all three calls. The host thread alone asks for 60 seconds, so a total
    // below 30 shows that its sleep was ignored.
    const auto start = Clock::now();
    VTask::Sleep(0);
    VTask::Sleep(-5);
    OnForeignThread([] { VTask::Sleep(60000); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// ---- Per-task data -------------------------------------------------------------------------------------

std::atomic<int> gDisposed{0};
// These counters are globals because the dispose callback is a plain function that receives
// nothing but the value. Every test that uses them resets the count first.
std::atomic<intptr_t> gDisposedValue{0};
// The values are small integers stored as pointers. They are only converted back and never
// dereferenced, so nothing is freed here.
void DisposeCounting(void* value) {
    gDisposed.fetch_add(1);
    gDisposedValue = reinterpret_cast<intptr_t>(value);
}

TEST_F(VTaskTest, PerTaskDataIsPrivateAndDisposedWhenTheTaskEnds) {
    gDisposed = 0;
    VTaskMgr* mgr = VTaskMgr::Get();
    const VTaskDataKey key = mgr->CreateDataKey(&DisposeCounting);
    // A key may have no dispose function; its values are then simply dropped at the end of the
    // task.
    const VTaskDataKey plain = mgr->CreateDataKey(nullptr);
    ASSERT_NE(key, 0u);
    // The main task stores its own value under the same key, so a leak between tasks would show as
    // 1 in seenBefore instead of 0.
    VTask::SetCurrentData(key, reinterpret_cast<void*>(1));
    std::atomic<intptr_t> seenBefore{-1}, seenAfter{-1}, beyond{-1};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        seenBefore = reinterpret_cast<intptr_t>(VTask::GetCurrentData(key));
        VTask::SetCurrentData(key, reinterpret_cast<void*>(77));
        VTask::SetCurrentData(plain, reinterpret_cast<void*>(78));
        VTask::SetCurrentData(0, reinterpret_cast<void*>(79)); // ignored
        seenAfter = reinterpret_cast<intptr_t>(VTask::GetCurrentData(key));
        // A key that this test never created must read as null.
        beyond = reinterpret_cast<intptr_t>(VTask::GetCurrentData(plain + 10));
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, 77);
    EXPECT_EQ(beyond, 0);
    // Exactly one disposal: 77 has a dispose function, 78 belongs to a key without one, 79 was
    // ignored, and the main task's 1 is still in use.
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDisposedValue, 77);
    // The main task's own value is untouched; key 0 answers null.
    EXPECT_EQ(VTask::GetCurrentData(key), reinterpret_cast<void*>(1));
    EXPECT_EQ(VTask::GetCurrentData(0), nullptr);
    OnForeignThread([&] {
        // A host thread has no task to hold the value, so the store is ignored and the read that
        // follows gives null.
        VTask::SetCurrentData(key, reinterpret_cast<void*>(5));
        EXPECT_EQ(VTask::GetCurrentData(key), nullptr);
    });
    // Clears the main task's entry, since values still set at shut-down are handed to the dispose
    // function.
    VTask::SetCurrentData(key, nullptr);
}

TEST_F(VTaskTest, ValuesOfADeletedKeyAreNotDisposed) {
    gDisposed = 0;
    VTaskMgr* mgr = VTaskMgr::Get();
    const VTaskDataKey key = mgr->CreateDataKey(&DisposeCounting);
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        VTask::SetCurrentData(key, reinterpret_cast<void*>(9));
        // The key goes while the task still holds 9 under it. At the task's end the value is
        // dropped without a call, so whoever deletes a key is left to deal with the values stored
        // under it.
        mgr->DeleteDataKey(key);
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(gDisposed, 0);
    EXPECT_FALSE(mgr->CheckDataKey(key));
}

TEST_F(VTaskTest, MainTaskDataIsDisposedAtShutDown) {
    gDisposed = 0;
    const VTaskDataKey key = VTaskMgr::Get()->CreateDataKey(&DisposeCounting);
    VTask::SetCurrentData(key, reinterpret_cast<void*>(3));
    // The main task does not end by itself like the others; its values are disposed when the
    // manager shuts down.
    VTaskMgr::DeInit();
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDisposedValue, 3);
    ASSERT_TRUE(VTaskMgr::Init(nullptr)); // for the fixture
}

// ---- Names and facts -----------------------------------------------------------------------------------

TEST_F(VTaskTest, MainThreadIsNamedAfterItsId) {
    VTask* mainTask = VTask::GetCurrent();
    ASSERT_NE(mainTask, nullptr);
    EXPECT_TRUE(VTask::IsCurrentMain());
    // The name is empty, so only the id part remains, cut to the 15 bytes that Linux allows for a
    // thread name. An id of 1234567 just fits as " (id = 1234567)"; one more digit would push out
    // the bracket.
    const std::string expected = (" (id = " + std::to_string(mainTask->GetID()) + ")").substr(0, 15);
    EXPECT_EQ(ThreadName(pthread_self()), expected);
    EXPECT_EQ(mainTask->GetID(), int32_t(gettid()));
}

TEST_F(VTaskTest, SetNameRenamesTheThreadOnlyOnTheTasksOwnThread) {
    Signal renamed, release;
    std::string nameInside;
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask* self) {
        self->SetName(VString("worker"));
        nameInside = ThreadName(pthread_self());
        renamed.Set();
        release.Wait();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(renamed.Wait());
    // The id part is cut as well: with id 12345 the thread is called "worker (id = 12".
    EXPECT_EQ(nameInside, ("worker (id = " + std::to_string(task->GetID()) + ")").substr(0, 15));

    const std::string mainName = ThreadName(pthread_self());
    // The system id is the pthread_t carried in a pointer, so it is converted back before it is
    // used to query the thread.
    const auto thread = reinterpret_cast<uintptr_t>(task->GetSystemID());
    // Called from the main task, this changes only the stored name. Neither the worker's thread
    // nor the calling thread may be renamed by it.
    task->SetName(VString("renamed"));
    VString name;
    task->GetName(name);
    // GetUniChar counts from 1, so index 1 is the first letter.
    EXPECT_TRUE(name.GetLength() == 7 && name.GetUniChar(1) == u'r');
    EXPECT_EQ(ThreadName(pthread_t(thread)), nameInside);
    EXPECT_EQ(ThreadName(pthread_self()), mainName);
    // The worker must live until its thread name has been read, because a pthread_t may not be
    // used once its thread has ended and been joined.
    release.Set();
    ASSERT_TRUE(task->WaitForDeath(10000));
}

TEST_F(VTaskTest, GetNameWithoutANameIsEmpty) {
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    // Filled beforehand to show that GetName empties the string when the task has no name.
    VString name("stale");
    task->GetName(name);
    EXPECT_EQ(name.GetLength(), 0);
}

TEST_F(VTaskTest, PropertiesAreRetainedAndReplaced) {
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    EXPECT_EQ(task->RetainProperties(), nullptr);
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    task->SetProperties(bag.Get());
    // One reference belongs to the test and one to the task.
    EXPECT_EQ(bag->GetRefCount(), 2);
    task->SetProperties(bag.Get()); // the same bag: nothing changes
    EXPECT_EQ(bag->GetRefCount(), 2);
    // RetainProperties hands the caller a reference of its own, so it is adopted here. It is
    // dropped again below, or the later count of 1 would be off.
    VRefPtr<VValueBag> got = Adopted(task->RetainProperties());
    EXPECT_EQ(got, bag);
    got = VRefPtr<VValueBag>();
    VRefPtr<VValueBag> other = Adopted(new VValueBag);
    task->SetProperties(other.Get());
    // Replacing the bag released the task's reference to the old one, which leaves the test's.
    EXPECT_EQ(bag->GetRefCount(), 1);
    task = VRefPtr<FunctionTask>(); // the last release of the task releases its bag
    EXPECT_EQ(other->GetRefCount(), 1);
}

TEST_F(VTaskTest, StackSizesDefaultToTheMainStackCappedAtOneMegabyte) {
    VRefPtr<FunctionTask> task = NewFunctionTask([](VTask*) {});
    const uint32_t mainSize = VTaskMgr::Get()->GetStackSizeForMainTask();
    // A main stack of 8 MiB gives the task 1 MiB (0x100000 bytes), while one of 512 KiB is passed
    // on as it is. The cap does not apply to the main task itself.
    EXPECT_EQ(task->GetStackSize(), std::min<uint32_t>(mainSize, 0x100000));
    EXPECT_EQ(VTask::GetCurrent()->GetStackSize(), mainSize);
    EXPECT_NE(task->GetSystemID(), nullptr);
}

TEST_F(VTaskTest, CPUTimesAreKnownOnlyOnceTheTaskRuns) {
    std::atomic<bool> release{false};
    VRefPtr<FunctionTask> task = NewFunctionTask([&](VTask*) {
        // Volatile keeps the compiler from removing the loop, which must use up real processor
        // time.
        volatile uint64_t sink = 0;
        while (!release)
            for (int i = 0; i < 100000; ++i)
                sink = sink + uint64_t(i);
    });
    // Starting from 1 shows that the failing calls set their results to zero.
    double system = 1, user = 1, usage = 1;
    EXPECT_FALSE(task->GetCPUTimes(system, user));
    EXPECT_EQ(system, 0.0);
    EXPECT_EQ(user, 0.0);
    EXPECT_FALSE(task->GetCPUUsage(usage));
    EXPECT_EQ(usage, 0.0);
    ASSERT_TRUE(task->Run());
    // The times are filled in by the call on the left, so the order of the two conditions matters.
    // Waiting for a total of 0.02 gives the usage check something above zero to find.
    ASSERT_TRUE(WaitUntil([&] { return task->GetCPUTimes(system, user) && system + user >= 0.02; }));
    EXPECT_TRUE(task->GetCPUUsage(usage));
    EXPECT_GT(usage, 0.0);
    release = true;
    ASSERT_TRUE(task->WaitForDeath(10000));
}

// ---- Fiber tasks ---------------------------------------------------------------------------------------

class VTaskFiberTest : public TaskMgrFixture {
protected:
    // Switches the whole fixture to fiber mode, in which the main task is itself a fiber.
    bool UsesFibers() const override { return true; }
};

TEST_F(VTaskFiberTest, WithTheNullSchedulerAFiberRunsToItsEndInsideRun) {
    VTask* mainTask = VTask::GetCurrent();
    ASSERT_TRUE(mainTask->IsFiber());
    EXPECT_FALSE(mainTask->IsPreemptive());
    // A plain vector is enough: the fiber and the main task never run at the same time, as control
    // passes from one to the other.
    std::vector<int> log;
    std::atomic<VTask*> currentInside{nullptr};
    VRefPtr<FunctionTask> fiber = NewFunctionTask(
        [&](VTask*) {
            currentInside = VTask::GetCurrent();
            log.push_back(1);
            VTaskMgr::Yield();  // the null scheduler returns at once
            VTask::Sleep(1000); // likewise
            log.push_back(2);
        },
        0, eTaskStyleFiber);
    // Fiber ids lie at or below -1073741824, so they can never equal a preemptive task's id, which
    // is a positive kernel id.
    EXPECT_LE(fiber->GetID(), -0x40000000);
    ASSERT_TRUE(fiber->Run());
    // Run came back only when the fiber handed control on, at its end.
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(fiber->GetState(), TS_DEAD);
    EXPECT_EQ(currentInside, fiber.Get());
    EXPECT_EQ(VTask::GetCurrent(), mainTask);
}

TEST_F(VTaskFiberTest, OnlyTheMainTaskStartsFibers) {
    VRefPtr<FunctionTask> fiber = NewFunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    std::atomic<int> fromTask{-1};
    // A preemptive task can start other tasks but not a fiber. Its Run is refused and the fiber
    // stays created.
    VRefPtr<FunctionTask> other = NewFunctionTask([&](VTask*) { fromTask = fiber->Run() ? 1 : 0; });
    ASSERT_TRUE(other->Run());
    ASSERT_TRUE(other->WaitForDeath(10000));
    EXPECT_EQ(fromTask, 0);
    EXPECT_EQ(fiber->GetState(), TS_CREATED);
}

TEST_F(VTaskFiberTest, NullSchedulerTimedWaitsOfTheMainFiberEndAtOnce) {
    // The main task is no preemptive task in fiber mode: its waits go through the scheduler.
    VRefPtr<VSyncEvent> event = Adopted(new VSyncEvent);
    // Nobody has signalled the event, and the null scheduler does not wait, so the long time-out
    // ends at once with false.
    EXPECT_FALSE(event->Lock(100000));
    event->Unlock();
    EXPECT_TRUE(event->Lock(100000));
    // The event stays signalled after a successful wait, so even this call without a time-out
    // returns.
    EXPECT_TRUE(event->Lock());
}

class VTaskFiberSchedulerTest : public VTaskFiberTest {
protected:
    void SetUp() override {
        // The base set-up must come first, because it creates the manager to which the scheduler
        // is given.
        VTaskFiberTest::SetUp();
        fScheduler = Adopted(new RoundRobinScheduler);
        VTaskMgr::Get()->SetFiberScheduler(fScheduler.Get());
    }
    void TearDown() override {
        fScheduler = VRefPtr<RoundRobinScheduler>();
        VTaskFiberTest::TearDown();
    }
    // Kept by the fixture so that tests can read the scheduler's own counters.
    VRefPtr<RoundRobinScheduler> fScheduler;
};

TEST_F(VTaskFiberSchedulerTest, MainAndFiberTakeTurnsThroughTheScheduler) {
    std::vector<int> log;
    VRefPtr<FunctionTask> fiber = NewFunctionTask(
        [&](VTask*) {
            for (int i = 0; i < 3; ++i) {
                log.push_back(10 + i);
                VTaskMgr::Yield();
            }
        },
        0, eTaskStyleFiber);
    ASSERT_TRUE(fiber->Run()); // the fiber runs until its first yield
    log.push_back(0);
    VTaskMgr::Yield();
    log.push_back(1);
    VTaskMgr::Yield();
    log.push_back(2);
    // The fiber comes back from its third Yield, finds i at 3, leaves its loop and dies, and
    // control returns here.
    VTaskMgr::Yield(); // the fiber ends
    EXPECT_EQ(fiber->GetState(), TS_DEAD);
    VTaskMgr::Yield(); // nothing left to run
    // Run logs 10, and each of the next two yields lets the fiber log once, 11 and then 12,
    // between the main task's 0, 1 and 2.
    EXPECT_EQ(log, (std::vector<int>{10, 0, 11, 1, 12, 2}));
}

TEST_F(VTaskFiberSchedulerTest, FiberWaitsOnEventsAndLocksWithoutBlockingItsChain) {
    VRefPtr<VSyncEvent> event = Adopted(new VSyncEvent);
    VCriticalSection section;
    std::vector<int> log;
    VRefPtr<FunctionTask> fiber = NewFunctionTask(
        [&](VTask*) {
            log.push_back(1);
            event->Lock(); // yields to the main task until signalled
            log.push_back(3);
            section.Lock(); // held by the main task: yields until released
            log.push_back(5);
            EXPECT_EQ(section.GetOwner(), VTask::GetCurrent()->GetID());
            section.Unlock();
            // The event is still signalled from the main task's one Unlock, so a wait of 0
            // succeeds.
            EXPECT_TRUE(event->Lock(0));
        },
        0, eTaskStyleFiber);
    ASSERT_TRUE(fiber->Run());
    log.push_back(2);
    // Taken before the event is signalled, so that the fiber is sure to find the section held when
    // it wakes.
    section.Lock();
    event->Unlock();
    EXPECT_GT(fScheduler->fWakeUps, 0); // a fiber was waiting
    VTaskMgr::Yield();                  // the fiber sees the event, then waits for the lock
    log.push_back(4);
    section.Unlock();
    // How many turns the fiber needs to finish is left open, so the main task keeps yielding until
    // it is dead.
    while (fiber->GetState() != TS_DEAD)
        VTaskMgr::Yield();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(VTaskFiberSchedulerTest, KilledFiberLoopEndsAtItsNextTurn) {
    class LoopingFiber : public VTask {
    public:
        LoopingFiber() : VTask(nullptr, 0, eTaskStyleFiber, nullptr) {}
        // This body never yields, yet Run returns to the main task. The task's loop must therefore
        // give up control between turns, and without that this test would hang in Run.
        bool DoRun() override {
            fTurns.fetch_add(1);
            return true;
        }
        std::atomic<int> fTurns{0};
    };
    VRefPtr<LoopingFiber> fiber = Adopted(new LoopingFiber);
    ASSERT_TRUE(fiber->Run());
    for (int i = 0; i < 3; ++i)
        VTaskMgr::Yield();
    EXPECT_GE(fiber->fTurns, 3);
    fiber->Kill();
    // Kill by itself does not stop a fiber that has no control at that moment. It needs another
    // turn to see the kill and end, and these yields provide it.
    while (fiber->GetState() != TS_DEAD)
        VTaskMgr::Yield();
}

} // namespace
} // namespace corv
