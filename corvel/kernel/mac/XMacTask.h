// The platform tasks behind VTask: POSIX threads with guarded stacks, and cooperative fibers.
#pragma once

#include "corvel/kernel/VObject.h"

#include <atomic>
#include <pthread.h>
#include <semaphore.h>

namespace corv {

class VMacFiber;
class VTask;
class XMacTaskMgr;

/// The thread or fiber that runs one VTask. Each is used by its own thread, except Run, WakeUp, the
/// CPU operations and destruction, which other threads call.
class XMacTask : public VObject {
public:
    ~XMacTask() override;
    XMacTask(const XMacTask&) = delete;
    XMacTask& operator=(const XMacTask&) = delete;

    /// Starts the task's thread or fiber; false when it cannot.
    virtual bool Run() = 0;
    /// Ends the task's next (or current) Sleep or Freeze early; remembered when it is not waiting.
    virtual void WakeUp() = 0;
    /// Waits until WakeUp.
    virtual void Freeze() = 0;
    /// Waits `milliseconds` at most, or until WakeUp.
    virtual void Sleep(int32_t milliseconds) = 0;
    virtual bool CheckSystemMessages() = 0;
    /// Ends the calling task for good: never returns. A fiber hands control to `switchTo`.
    virtual void Exit(VTask* switchTo) = 0;
    /// The id the platform gives the task, or 0 when it gives none.
    virtual VTaskID GetValueForVTaskID() const { return 0; }
    /// The fraction of one processor that the task's thread used over its life; 0.0 and false before
    /// the task runs or when the system cannot tell.
    virtual bool GetCPUUsage(double& outUsage) const;
    /// System and user seconds of the task's thread; both 0.0 and false before the task runs or when
    /// the system cannot tell.
    virtual bool GetCPUTimes(double& outSystemSeconds, double& outUserSeconds) const;

    /// The stack size minus the distance between the stack top and a local of the caller.
    /// Requires: called on the task's own thread.
    uint32_t GetCurrentFreeStackSize() const;
    uint32_t GetStackSize() const { return fStackSize; }
    /// The thread that runs the task; valid once IsThreadKnown.
    pthread_t GetThread() const { return fThread; }
    bool IsThreadKnown() const { return fThreadKnown.load(); }
    VMacFiber* GetFiber() const { return fFiber; }
    VTask* GetReturnTask() const { return fReturnTask; }
    bool WrapsThread() const { return fWrapsThread; }

    static XMacTaskMgr* GetManager();

protected:
    explicit XMacTask(VTask* task) : fTask(task) {}

    /// The body shared by the thread and fiber procedures: records the stack top and the thread, makes
    /// the task the thread's current task, runs it, then exits. Never returns.
    void _Run();

    /// Written before fThreadKnown is set, and read once it is.
    pthread_t fThread{};
    std::atomic<bool> fThreadKnown{false};
    /// The system's id of the running thread (its kernel thread id); 0 until the task runs.
    std::atomic<int32_t> fThreadPort{0};
    VMacFiber* fFiber = nullptr;
    VTask* fTask;
    VTask* fReturnTask = nullptr;
    uint32_t fStackSize = 0;
    char* fStackTop = nullptr;
    bool fWrapsThread = false;
};

/// A POSIX thread with a stack of its own, guarded by an inaccessible page below it. The thread is
/// made with the task and waits for Run's start signal; its id is its kernel thread id, reported
/// through a start handshake before Create returns.
///
/// The start signal and the wake-up signal are separate semaphores: a WakeUp given before Run only
/// ends the task's first Sleep early and never starts or ends the thread.
class XMacTask_preemptive : public XMacTask {
public:
    /// Wraps the calling thread, for the main task.
    static XMacTask_preemptive* CreateMain(VTask* task, bool fiberMode);
    /// A new thread for `task`, waiting for its start signal; null when it cannot be created (an error
    /// of component 'POSX' is raised).
    static XMacTask_preemptive* Create(VTask* task);

    /// Signals the end of the wait of a thread that was never started (it ends without running the
    /// task) and joins the thread; frees the stack.
    ~XMacTask_preemptive() override;

    bool Run() override;
    void WakeUp() override;
    void Freeze() override;
    void Sleep(int32_t milliseconds) override;
    bool CheckSystemMessages() override { return false; }
    void Exit(VTask* switchTo) override;
    VTaskID GetValueForVTaskID() const override { return fSystemID; }

    /// The stack a thread gets for a request of `requested` bytes: at least the system's minimum plus
    /// room for the thread-local storage of every loaded module, rounded up to whole pages.
    static size_t _ComputeStackSize(uint32_t requested);
    /// Bytes mapped for the stack (the guard page included); 0 for a wrapped thread.
    size_t GetStackAllocationSize() const { return fStackAllocationSize; }

private:
    XMacTask_preemptive(VTask* task, bool wrapsCallingThread, bool fiberMode);
    bool _CreateThread();
    static void* _ThreadProc(void* self);
    /// Joins and frees the threads of tasks destroyed on their own thread, once they have ended.
    static void _ReapOrphans();

    void* fStackMemory = nullptr;
    size_t fStackAllocationSize = 0;
    sem_t fStartSemaphore;
    sem_t fWakeSemaphore;
    sem_t fReadySemaphore;
    bool fFiberMode = false;
    /// Set by the destructor before the start signal of a thread that was never started.
    std::atomic<bool> fCancelled{false};
    /// The thread's kernel id, reported by the thread before Create returns.
    VTaskID fSystemID = 0;
};

/// A cooperative fiber task, in fiber mode only. Run switches to the new fiber at once; the task runs
/// until it hands control on (through the fiber scheduler, or its Exit).
class XMacTask_fiber : public XMacTask {
public:
    explicit XMacTask_fiber(VTask* task) : XMacTask(task) {}
    ~XMacTask_fiber() override;

    bool Run() override;
    void WakeUp() override;
    void Freeze() override;
    void Sleep(int32_t milliseconds) override;
    bool CheckSystemMessages() override { return false; }
    /// Hands control to `switchTo`'s fiber for good. Requires: `switchTo` is not null.
    void Exit(VTask* switchTo) override;

private:
    static void _ThreadProc(void* fiberData);

    /// A plain word, changed with VInterlocked: the fiber scheduler watches it through a pointer.
    int32_t fWakeCounter = 0;
};

} // namespace corv
