// Shared pieces of the kernel's thread tests: the task fixture, test tasks, and waits on observable states.
#pragma once

#include "corvel/kernel/IFiberScheduler.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include "tests/support/Adopted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corv::test {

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

/// Polls `condition`, a state of the library that gives no notice of its changes, every millisecond until
/// it holds or about ten seconds have passed; whether it holds.
inline bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

/// A flag that one thread raises and others wait for.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fSet = true;
        }
        fChanged.notify_all();
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> guard(fMutex);
        return fSet;
    }
    /// Waits at most about ten seconds; whether the flag was raised.
    bool Wait() const {
        std::unique_lock<std::mutex> lock(fMutex);
        return fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fSet; });
    }

private:
    mutable std::mutex fMutex;
    mutable std::condition_variable fChanged;
    bool fSet = false;
};

/// Whether thread `tid` of this process is asleep in the kernel (state S or D of its stat file).
inline bool IsThreadAsleep(int32_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char text[512];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = 0;
    // The state follows the command name, which may hold parentheses: it comes after the last ')'.
    const char* end = std::strrchr(text, ')');
    return end != nullptr && end[1] == ' ' && (end[2] == 'S' || end[2] == 'D');
}

/// Tells another thread that this one has reached a blocking call: the thread calls Enter just before
/// the call, and once it is asleep in the kernel after that, it waits inside the call.
class BlockingWatch {
public:
    void Enter() { fThread.store(int32_t(gettid())); }
    /// Waits (at most about ten seconds) until the thread entered and sleeps; whether it did.
    bool WaitUntilBlocked() const {
        return WaitUntil([this] {
            const int32_t tid = fThread.load();
            return tid != 0 && IsThreadAsleep(tid);
        });
    }

private:
    std::atomic<int32_t> fThread{0};
};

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

/// A new FunctionTask, held.
inline VRefPtr<FunctionTask> NewFunctionTask(std::function<void(VTask*)> body, uint32_t stackSize = 0,
                                             ETaskStyle style = eTaskStylePreemptive) {
    return Adopted(new FunctionTask(std::move(body), stackSize, style));
}

/// A task whose loop executes its messages, waiting at most 20 ms each turn, until it is killed.
class MessageLoopTask : public VTask {
public:
    explicit MessageLoopTask(ETaskStyle style = eTaskStylePreemptive) : VTask(nullptr, 0, style, nullptr) {}
    bool DoRun() override {
        VTask::ExecuteMessagesWithTimeout(20, true);
        return true;
    }
};

/// Kills `task` and waits for its death, executing the caller's messages meanwhile.
inline void KillAndWait(VTask* task) {
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(10000));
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
        while (VInterlocked::AtomicAdd(flag, 0) == value)
            Yield();
    }
    void WaitFlagWithTimeout(int32_t* flag, int32_t value, int32_t milliseconds) override {
        const uint32_t start = VSystem::GetCurrentTime();
        while (VInterlocked::AtomicAdd(flag, 0) == value &&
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

} // namespace corv::test
