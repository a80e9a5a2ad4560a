// Shared pieces of the task, task manager and message tests.
#pragma once

#include "corvel/kernel/IFiberScheduler.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace corv::testing_support {

/// The test's thread is the main task for the length of each test. Tasks still listed at the end are
/// killed and purged first, so no thread outlives its test.
class TaskMgrFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VTaskMgr::Init(nullptr, UsesFibers())); }
    void TearDown() override {
        VTaskMgr::Get()->KillAllTasks(10000);
        VTaskMgr::DeInit();
    }
    virtual bool UsesFibers() const { return false; }
};

/// Runs `body` on a new host thread (not a task) and waits for it.
inline void OnForeignThread(const std::function<void()>& body) { std::thread(body).join(); }

/// Spins, with short sleeps, until `condition` holds or about ten seconds have passed.
inline bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

/// A task that runs `fBody` as its entry procedure (through a std::function, so tests capture locals).
class FunctionTask : public VTask {
public:
    explicit FunctionTask(std::function<void(VTask*)> body, uint32_t stackSize = 0,
                          ETaskStyle style = eTaskStylePreemptive)
        : VTask(nullptr, stackSize, style, &FunctionTask::Entry), fBody(std::move(body)) {}

private:
    static int32_t Entry(VTask* task) {
        static_cast<FunctionTask*>(task)->fBody(task);
        return 0;
    }
    std::function<void(VTask*)> fBody;
};

/// A task whose loop executes its messages, waiting at most 20 ms each turn, until it is killed.
class MessageLoopTask : public VTask {
public:
    explicit MessageLoopTask(ETaskStyle style = eTaskStylePreemptive) : VTask(nullptr, 0, style, nullptr) {}
    bool DoRun() override {
        VTask::ExecuteMessagesWithTimeout(20, true);
        return true;
    }
};

/// Kills `task`, waits for its death (executing the caller's messages) and releases it.
inline void KillAndRelease(VTask* task) {
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(10000));
    task->Release();
}

/// A fiber scheduler for tests: the main task and the fiber tasks hand control to each other in turn.
/// Waits yield until the flag changes (or the time is up).
class RoundRobinScheduler : public VObject, public IFiberScheduler {
public:
    void Yield() override {
        VTask* current = VTask::GetCurrent();
        VTask* mainTask = VTaskMgr::Get()->GetMainTask();
        if (current != mainTask) {
            VTaskMgr::YieldToFiber(mainTask);
            return;
        }
        std::vector<VRefPtr<VTask>> tasks;
        VTaskMgr::Get()->GetTasks(tasks);
        std::vector<VTask*> fibers;
        for (auto& task : tasks) {
            if (task.Get() != mainTask && task->IsFiber() && task->GetState() < TS_DEAD)
                fibers.push_back(task.Get());
        }
        if (fibers.empty())
            return;
        VTask* next = fibers[fNext++ % fibers.size()];
        VTaskMgr::YieldToFiber(next);
    }
    void YieldNow() override { Yield(); }
    void WaitFlag(int32_t* flag, int32_t value) override {
        while (__atomic_load_n(flag, __ATOMIC_SEQ_CST) == value)
            Yield();
    }
    void WaitFlagWithTimeout(int32_t* flag, int32_t value, int32_t milliseconds) override {
        const uint32_t start = VSystem::GetCurrentTime();
        while (__atomic_load_n(flag, __ATOMIC_SEQ_CST) == value &&
               int64_t(uint32_t(VSystem::GetCurrentTime() - start)) < int64_t(milliseconds))
            Yield();
    }
    void SetSystemEventPolling(bool) override {}
    bool WithSystemEventPolling() override { return true; }
    void PollAndExecuteUpdateEvent() override {}
    void SetDirectUpdate(bool) override {}
    void WakeUpSystemEventPolling() override { fWakeUps.fetch_add(1); }
    void RequiresSystemEventPolling() override {}
    void SetSystemCallCFRunloop(bool) override {}
    bool ExecuteInProcess0() override { return false; }
    void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool) override {}

    std::atomic<int> fWakeUps{0};

private:
    size_t fNext = 0;
};

} // namespace corv::testing_support
