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

using testing_support::FunctionTask;
using testing_support::KillAndRelease;
using testing_support::MessageLoopTask;
using testing_support::OnForeignThread;
using testing_support::RoundRobinScheduler;
using testing_support::TaskMgrFixture;
using testing_support::WaitUntil;

using Clock = std::chrono::steady_clock;

std::string ThreadName(pthread_t thread) {
    char name[32] = {};
    pthread_getname_np(thread, name, sizeof name);
    return name;
}

using VTaskTest = TaskMgrFixture;

// ---- States and life cycle ---------------------------------------------------------------------------

TEST_F(VTaskTest, EntryProcedureRunsOnItsOwnThreadThroughTheStates) {
    std::atomic<int32_t> stateInside{-1};
    std::atomic<VTask*> currentInside{nullptr};
    std::atomic<int32_t> idInside{0};
    std::atomic<int32_t> kernelID{0};
    auto* task = new FunctionTask([&](VTask* self) {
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
    EXPECT_EQ(currentInside, task);
    EXPECT_EQ(idInside, task->GetID());
    // A preemptive task's id is its thread's kernel id, known before it ran.
    EXPECT_EQ(kernelID, task->GetID());
    EXPECT_TRUE(VTask::IsCurrentMain());
    task->Release();
}

TEST_F(VTaskTest, RunFailsUnlessCreatedAndCalledByATask) {
    std::atomic<bool> release{false};
    auto* task = new FunctionTask([&](VTask*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    bool fromForeign = true;
    OnForeignThread([&] { fromForeign = task->Run(); });
    EXPECT_FALSE(fromForeign);
    EXPECT_EQ(task->GetState(), TS_CREATED);

    ASSERT_TRUE(task->Run());
    EXPECT_FALSE(task->Run()); // starting or running
    release = true;
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_FALSE(task->Run()); // dead
    EXPECT_EQ(task->GetState(), TS_DEAD);
    task->Release();
}

TEST_F(VTaskTest, StylesThatCannotBeServedGiveATaskWithIdZeroThatCannotRun) {
    constexpr int32_t kStyles[] = {0, 2, 3, 4};
    for (int32_t style : kStyles) {
        SCOPED_TRACE(style);
        auto* task = new FunctionTask([](VTask*) {}, 0, ETaskStyle(style));
        EXPECT_EQ(task->GetPlatformTask(), nullptr);
        EXPECT_EQ(task->GetID(), 0);
        EXPECT_FALSE(task->Run());
        EXPECT_EQ(task->GetState(), TS_CREATED);
        task->Release();
    }
}

TEST(VTaskBeforeInitTest, RunFailsBeforeTheManagerIsInitialised) {
    ASSERT_FALSE(VTaskMgr::sInstanceInited);
    std::atomic<bool> ran{false};
    auto* task = new FunctionTask([&](VTask*) { ran = true; });
    EXPECT_FALSE(task->Run());
    EXPECT_EQ(VTask::GetCurrent(), nullptr);
    EXPECT_TRUE(VTask::IsCurrentMain()); // no main task either
    task->Release();
    EXPECT_FALSE(ran);
}

TEST_F(VTaskTest, ConcurrentRunsStartTheTaskOnce) {
    // Several tasks race to start one target; exactly one Run succeeds and the body runs once.
    constexpr int kRacers = 8;
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> bodies{0};
        auto* target = new FunctionTask([&](VTask*) { bodies.fetch_add(1); });
        std::atomic<int> successes{0};
        std::atomic<bool> go{false};
        std::vector<VTask*> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.push_back(new FunctionTask([&](VTask*) {
                while (!go)
                    std::this_thread::yield();
                if (target->Run())
                    successes.fetch_add(1);
            }));
            ASSERT_TRUE(racers.back()->Run());
        }
        go = true;
        for (VTask* racer : racers) {
            EXPECT_TRUE(racer->WaitForDeath(10000));
            racer->Release();
        }
        EXPECT_TRUE(target->WaitForDeath(10000));
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(bodies, 1);
        target->Release();
    }
}

/// Counts DoPrepareToDie calls; its loop turns until the task is killed.
class KillableTask : public VTask {
public:
    KillableTask() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {}
    void DoPrepareToDie() override { fPrepares.fetch_add(1); }
    bool DoRun() override {
        fTurns.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    }
    std::atomic<int> fPrepares{0};
    std::atomic<int> fTurns{0};
};

TEST_F(VTaskTest, KillRacingRunEndsTheTask) {
    for (int round = 0; round < 20; ++round) {
        auto* task = new KillableTask;
        std::atomic<bool> killed{false};
        auto* killer = new FunctionTask([&](VTask*) {
            task->Kill(); // may come before, during or after the start
            killed = true;
        });
        ASSERT_TRUE(killer->Run());
        const bool started = task->Run();
        ASSERT_TRUE(WaitUntil([&] { return killed.load(); }));
        if (started) {
            // A kill that came before Run found the task created and changed nothing.
            if (task->GetState() < TS_DYING)
                task->Kill();
            EXPECT_TRUE(task->WaitForDeath(10000));
        }
        EXPECT_GE(task->fPrepares, 1);
        EXPECT_TRUE(killer->WaitForDeath(10000));
        killer->Release();
        task->Release();
    }
}

TEST_F(VTaskTest, SecondKillPreparesAgainButKeepsTheFirstKillTick) {
    std::atomic<bool> release{false};
    auto* task = new FunctionTask([&](VTask*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    uint32_t ticks = 12345;
    EXPECT_FALSE(task->IsDying(&ticks));
    EXPECT_EQ(ticks, 0u);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return task->GetState() == TS_RUNNING; }));
    EXPECT_FALSE(task->IsDying(&ticks));
    EXPECT_EQ(ticks, 0u);

    task->Kill();
    ASSERT_TRUE(task->IsDying());
    const uint32_t firstKill = VSystem::GetCurrentTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // a few ticks
    task->Kill();
    ASSERT_TRUE(task->IsDying(&ticks));
    // Measured from the first kill, not the second.
    EXPECT_GE(ticks + 1, VSystem::GetCurrentDeltaTicks(firstKill));
    EXPECT_GE(ticks, 2u);
    release = true;
    EXPECT_TRUE(task->WaitForDeath(10000));
    task->Release();
}

TEST_F(VTaskTest, KillEndsTheRunLoopAndPreparesEveryTime) {
    auto* task = new KillableTask;
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return task->fTurns > 3; }));
    task->Kill();
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->fPrepares, 2);
    task->Release();
}

TEST_F(VTaskTest, DoRunAnsweringFalseEndsTheTask) {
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
    auto* task = new OneTurn;
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->fLog, "ird");
    task->Release();
}

// ---- WaitForDeath --------------------------------------------------------------------------------------

TEST_F(VTaskTest, WaitForDeathOnItselfOrFromAHostThreadAnswersFalseAtOnce) {
    std::atomic<int> self{-1};
    auto* task = new FunctionTask([&](VTask* me) { self = me->WaitForDeath(100000) ? 1 : 0; });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(self, 0);
    bool foreign = true;
    OnForeignThread([&] { foreign = task->WaitForDeath(100000); });
    EXPECT_FALSE(foreign);
    task->Release();
}

TEST_F(VTaskTest, WaitForDeathOnADeadTaskAnswersTrueWithoutWaiting) {
    auto* task = new FunctionTask([](VTask*) {});
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_TRUE(task->WaitForDeath(0));
    task->Release();
}

TEST_F(VTaskTest, WaitForDeathTimesOutOnALivingTaskAndWakesAtTheDeath) {
    std::atomic<bool> release{false};
    auto* task = new FunctionTask([&](VTask*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(task->Run());
    EXPECT_FALSE(task->WaitForDeath(30));
    EXPECT_EQ(task->GetState(), TS_RUNNING);

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    const auto start = Clock::now();
    EXPECT_TRUE(task->WaitForDeath(60000));
    // Woken by the death itself, long before the time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    releaser.join();
    task->Release();
}

// ---- Exit, sleep and wake-up ---------------------------------------------------------------------------

TEST_F(VTaskTest, ExitEndsTheTaskFromInside) {
    std::atomic<bool> after{false};
    auto* task = new FunctionTask([&](VTask*) {
        VTask::Exit(nullptr);
        after = true;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(10000));
    EXPECT_FALSE(after);
    task->Release();
}

TEST_F(VTaskTest, ExitOnTheMainTaskOrAHostThreadDoesNothing) {
    VTask::Exit(nullptr);
    EXPECT_EQ(VTask::GetCurrent()->GetState(), TS_RUNNING);
    bool returned = false;
    OnForeignThread([&] {
        VTask::Exit(nullptr);
        returned = true;
    });
    EXPECT_TRUE(returned);
}

TEST_F(VTaskTest, WakeUpEndsASleepAndIsRememberedWhenNotSleeping) {
    std::atomic<bool> asleep{false};
    std::atomic<int64_t> firstMs{0}, secondMs{0};
    auto* task = new FunctionTask([&](VTask*) {
        asleep = true;
        auto start = Clock::now();
        VTask::Sleep(60000);
        firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // A wake-up given before this sleep (see below) ends it at once.
        while (asleep)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        start = Clock::now();
        VTask::Sleep(60000);
        secondMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return asleep.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    task->WakeUp();
    ASSERT_TRUE(WaitUntil([&] { return firstMs.load() > 0; }));
    task->WakeUp(); // while it is not sleeping
    asleep = false;
    ASSERT_TRUE(task->WaitForDeath(30000));
    EXPECT_LT(firstMs, 30000);
    EXPECT_LT(secondMs, 30000);
    task->Release();
}

TEST_F(VTaskTest, WakeUpBeforeRunDoesNotStartOrEndTheThread) {
    std::atomic<bool> ran{false};
    std::atomic<int64_t> sleptMs{-1};
    auto* task = new FunctionTask([&](VTask*) {
        ran = true;
        const auto start = Clock::now();
        VTask::Sleep(60000);
        sleptMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    task->WakeUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    EXPECT_EQ(task->GetState(), TS_CREATED);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(30000));
    EXPECT_TRUE(ran);
    // The early wake-up was remembered for the first sleep.
    EXPECT_GE(sleptMs, 0);
    EXPECT_LT(sleptMs, 30000);
    task->Release();
}

TEST_F(VTaskTest, SleepOutsideATaskOrForNoTimeReturnsAtOnce) {
    const auto start = Clock::now();
    VTask::Sleep(0);
    VTask::Sleep(-5);
    OnForeignThread([] { VTask::Sleep(60000); });
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// ---- Per-task data -------------------------------------------------------------------------------------

std::atomic<int> gDisposed{0};
std::atomic<intptr_t> gDisposedValue{0};
void DisposeCounting(void* value) {
    gDisposed.fetch_add(1);
    gDisposedValue = reinterpret_cast<intptr_t>(value);
}

TEST_F(VTaskTest, PerTaskDataIsPrivateAndDisposedWhenTheTaskEnds) {
    gDisposed = 0;
    VTaskMgr* mgr = VTaskMgr::Get();
    const VTaskDataKey key = mgr->CreateDataKey(&DisposeCounting);
    const VTaskDataKey plain = mgr->CreateDataKey(nullptr);
    ASSERT_NE(key, 0u);
    VTask::SetCurrentData(key, reinterpret_cast<void*>(1));
    std::atomic<intptr_t> seenBefore{-1}, seenAfter{-1}, beyond{-1};
    auto* task = new FunctionTask([&](VTask*) {
        seenBefore = reinterpret_cast<intptr_t>(VTask::GetCurrentData(key));
        VTask::SetCurrentData(key, reinterpret_cast<void*>(77));
        VTask::SetCurrentData(plain, reinterpret_cast<void*>(78));
        VTask::SetCurrentData(0, reinterpret_cast<void*>(79)); // ignored
        seenAfter = reinterpret_cast<intptr_t>(VTask::GetCurrentData(key));
        beyond = reinterpret_cast<intptr_t>(VTask::GetCurrentData(plain + 10));
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, 77);
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDisposedValue, 77);
    // The main task's own value is untouched; key 0 answers null.
    EXPECT_EQ(VTask::GetCurrentData(key), reinterpret_cast<void*>(1));
    EXPECT_EQ(VTask::GetCurrentData(0), nullptr);
    OnForeignThread([&] {
        VTask::SetCurrentData(key, reinterpret_cast<void*>(5));
        EXPECT_EQ(VTask::GetCurrentData(key), nullptr);
    });
    VTask::SetCurrentData(key, nullptr);
    task->Release();
}

TEST_F(VTaskTest, ValuesOfADeletedKeyAreNotDisposed) {
    gDisposed = 0;
    VTaskMgr* mgr = VTaskMgr::Get();
    const VTaskDataKey key = mgr->CreateDataKey(&DisposeCounting);
    auto* task = new FunctionTask([&](VTask*) {
        VTask::SetCurrentData(key, reinterpret_cast<void*>(9));
        mgr->DeleteDataKey(key);
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(gDisposed, 0);
    EXPECT_FALSE(mgr->CheckDataKey(key));
    task->Release();
}

TEST_F(VTaskTest, MainTaskDataIsDisposedAtShutDown) {
    gDisposed = 0;
    const VTaskDataKey key = VTaskMgr::Get()->CreateDataKey(&DisposeCounting);
    VTask::SetCurrentData(key, reinterpret_cast<void*>(3));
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
    const std::string expected = (" (id = " + std::to_string(mainTask->GetID()) + ")").substr(0, 15);
    EXPECT_EQ(ThreadName(pthread_self()), expected);
    EXPECT_EQ(mainTask->GetID(), int32_t(gettid()));
}

TEST_F(VTaskTest, SetNameRenamesTheThreadOnlyOnTheTasksOwnThread) {
    std::atomic<bool> renamed{false}, release{false};
    std::string nameInside;
    auto* task = new FunctionTask([&](VTask* self) {
        self->SetName(VString("worker"));
        nameInside = ThreadName(pthread_self());
        renamed = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return renamed.load(); }));
    EXPECT_EQ(nameInside, ("worker (id = " + std::to_string(task->GetID()) + ")").substr(0, 15));

    const std::string mainName = ThreadName(pthread_self());
    const auto thread = reinterpret_cast<uintptr_t>(task->GetSystemID());
    task->SetName(VString("renamed"));
    VString name;
    task->GetName(name);
    EXPECT_TRUE(name.GetLength() == 7 && name.GetUniChar(1) == u'r');
    EXPECT_EQ(ThreadName(pthread_t(thread)), nameInside);
    EXPECT_EQ(ThreadName(pthread_self()), mainName);
    release = true;
    ASSERT_TRUE(task->WaitForDeath(10000));
    task->Release();
}

TEST_F(VTaskTest, GetNameWithoutANameIsEmpty) {
    auto* task = new FunctionTask([](VTask*) {});
    VString name("stale");
    task->GetName(name);
    EXPECT_EQ(name.GetLength(), 0);
    task->Release();
}

TEST_F(VTaskTest, PropertiesAreRetainedAndReplaced) {
    auto* task = new FunctionTask([](VTask*) {});
    EXPECT_EQ(task->RetainProperties(), nullptr);
    auto* bag = new VValueBag;
    task->SetProperties(bag);
    EXPECT_EQ(bag->GetRefCount(), 2);
    task->SetProperties(bag); // the same bag: nothing changes
    EXPECT_EQ(bag->GetRefCount(), 2);
    VValueBag* got = task->RetainProperties();
    EXPECT_EQ(got, bag);
    got->Release();
    auto* other = new VValueBag;
    task->SetProperties(other);
    EXPECT_EQ(bag->GetRefCount(), 1);
    task->Release(); // releases its bag
    EXPECT_EQ(other->GetRefCount(), 1);
    bag->Release();
    other->Release();
}

TEST_F(VTaskTest, StackSizesDefaultToTheMainStackCappedAtOneMegabyte) {
    auto* task = new FunctionTask([](VTask*) {});
    const uint32_t mainSize = VTaskMgr::Get()->GetStackSizeForMainTask();
    EXPECT_EQ(task->GetStackSize(), std::min<uint32_t>(mainSize, 0x100000));
    EXPECT_EQ(VTask::GetCurrent()->GetStackSize(), mainSize);
    EXPECT_NE(task->GetSystemID(), nullptr);
    task->Release();
}

TEST_F(VTaskTest, CPUTimesAreKnownOnlyOnceTheTaskRuns) {
    std::atomic<bool> release{false};
    auto* task = new FunctionTask([&](VTask*) {
        volatile uint64_t sink = 0;
        while (!release)
            for (int i = 0; i < 100000; ++i)
                sink = sink + uint64_t(i);
    });
    double system = 1, user = 1, usage = 1;
    EXPECT_FALSE(task->GetCPUTimes(system, user));
    EXPECT_EQ(system, 0.0);
    EXPECT_EQ(user, 0.0);
    EXPECT_FALSE(task->GetCPUUsage(usage));
    EXPECT_EQ(usage, 0.0);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(WaitUntil([&] { return task->GetCPUTimes(system, user) && system + user >= 0.02; }));
    EXPECT_TRUE(task->GetCPUUsage(usage));
    EXPECT_GT(usage, 0.0);
    release = true;
    ASSERT_TRUE(task->WaitForDeath(10000));
    task->Release();
}

// ---- Fiber tasks ---------------------------------------------------------------------------------------

class VTaskFiberTest : public TaskMgrFixture {
protected:
    bool UsesFibers() const override { return true; }
};

TEST_F(VTaskFiberTest, WithTheNullSchedulerAFiberRunsToItsEndInsideRun) {
    VTask* mainTask = VTask::GetCurrent();
    ASSERT_TRUE(mainTask->IsFiber());
    EXPECT_FALSE(mainTask->IsPreemptive());
    std::vector<int> log;
    std::atomic<VTask*> currentInside{nullptr};
    auto* fiber = new FunctionTask(
        [&](VTask*) {
            currentInside = VTask::GetCurrent();
            log.push_back(1);
            VTaskMgr::Yield();  // the null scheduler returns at once
            VTask::Sleep(1000); // likewise
            log.push_back(2);
        },
        0, eTaskStyleFiber);
    EXPECT_LE(fiber->GetID(), -0x40000000);
    ASSERT_TRUE(fiber->Run());
    // Run came back only when the fiber handed control on, at its end.
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(fiber->GetState(), TS_DEAD);
    EXPECT_EQ(currentInside, fiber);
    EXPECT_EQ(VTask::GetCurrent(), mainTask);
    fiber->Release();
}

TEST_F(VTaskFiberTest, OnlyTheMainTaskStartsFibers) {
    auto* fiber = new FunctionTask([](VTask*) {}, 0, eTaskStyleFiber);
    std::atomic<int> fromTask{-1};
    auto* other = new FunctionTask([&](VTask*) { fromTask = fiber->Run() ? 1 : 0; });
    ASSERT_TRUE(other->Run());
    ASSERT_TRUE(other->WaitForDeath(10000));
    EXPECT_EQ(fromTask, 0);
    EXPECT_EQ(fiber->GetState(), TS_CREATED);
    other->Release();
    fiber->Release();
}

TEST_F(VTaskFiberTest, NullSchedulerTimedWaitsOfTheMainFiberEndAtOnce) {
    // The main task is no preemptive task in fiber mode: its waits go through the scheduler.
    auto* event = new VSyncEvent;
    EXPECT_FALSE(event->Lock(100000));
    event->Unlock();
    EXPECT_TRUE(event->Lock(100000));
    EXPECT_TRUE(event->Lock());
    event->Release();
}

class VTaskFiberSchedulerTest : public VTaskFiberTest {
protected:
    void SetUp() override {
        VTaskFiberTest::SetUp();
        fScheduler = new RoundRobinScheduler;
        VTaskMgr::Get()->SetFiberScheduler(fScheduler);
    }
    void TearDown() override {
        fScheduler->Release();
        VTaskFiberTest::TearDown();
    }
    RoundRobinScheduler* fScheduler = nullptr;
};

TEST_F(VTaskFiberSchedulerTest, MainAndFiberTakeTurnsThroughTheScheduler) {
    std::vector<int> log;
    auto* fiber = new FunctionTask(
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
    VTaskMgr::Yield(); // the fiber ends
    EXPECT_EQ(fiber->GetState(), TS_DEAD);
    VTaskMgr::Yield(); // nothing left to run
    EXPECT_EQ(log, (std::vector<int>{10, 0, 11, 1, 12, 2}));
    fiber->Release();
}

TEST_F(VTaskFiberSchedulerTest, FiberWaitsOnEventsAndLocksWithoutBlockingItsChain) {
    auto* event = new VSyncEvent;
    VCriticalSection section;
    std::vector<int> log;
    auto* fiber = new FunctionTask(
        [&](VTask*) {
            log.push_back(1);
            event->Lock(); // yields to the main task until signalled
            log.push_back(3);
            section.Lock(); // held by the main task: yields until released
            log.push_back(5);
            EXPECT_EQ(section.GetOwner(), VTask::GetCurrent()->GetID());
            section.Unlock();
            EXPECT_TRUE(event->Lock(0));
        },
        0, eTaskStyleFiber);
    ASSERT_TRUE(fiber->Run());
    log.push_back(2);
    section.Lock();
    event->Unlock();
    EXPECT_GT(fScheduler->fWakeUps, 0); // a fiber was waiting
    VTaskMgr::Yield();                  // the fiber sees the event, then waits for the lock
    log.push_back(4);
    section.Unlock();
    while (fiber->GetState() != TS_DEAD)
        VTaskMgr::Yield();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
    event->Release();
    fiber->Release();
}

TEST_F(VTaskFiberSchedulerTest, KilledFiberLoopEndsAtItsNextTurn) {
    class LoopingFiber : public VTask {
    public:
        LoopingFiber() : VTask(nullptr, 0, eTaskStyleFiber, nullptr) {}
        bool DoRun() override {
            fTurns.fetch_add(1);
            return true;
        }
        std::atomic<int> fTurns{0};
    };
    auto* fiber = new LoopingFiber;
    ASSERT_TRUE(fiber->Run());
    for (int i = 0; i < 3; ++i)
        VTaskMgr::Yield();
    EXPECT_GE(fiber->fTurns, 3);
    fiber->Kill();
    while (fiber->GetState() != TS_DEAD)
        VTaskMgr::Yield();
    fiber->Release();
}

} // namespace
} // namespace corv
