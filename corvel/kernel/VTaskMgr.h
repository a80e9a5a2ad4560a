// The task manager: the task list, task ids, stack sizes, per-task data keys, delayed messages and the
// fiber scheduler hooks.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace corv {

class IFiberScheduler;
class IMessageable;
class VMessage;
class VProcess;
class VTask;
class XMacTaskMgr;

/// Keys of per-task data, counted from 1; 0 is no key.
using VTaskDataKey = uint32_t;

/// Disposes of a value a task stored under a data key.
using TaskDataDisposeProc = void (*)(void* value);

/// One per-task data key: the procedure that disposes of the stored values, and whether it was deleted.
struct VTaskDataKeyDesc {
    TaskDataDisposeProc fDispose = nullptr;
    bool fDeleted = false;
};

/// The process-wide registry of tasks, one static instance. Between Init and DeInit it keeps the main
/// task (the thread that called Init) and the task list, hands out task ids, owns the stack sizes, the
/// per-task data keys and the delayed messages, and forwards to the fiber scheduler.
///
/// Task ids: a preemptive task's id is its thread's kernel id (positive). Fiber tasks draw ids from
/// -0x40000000 downwards, reusing the ids of purged tasks first; host threads that are not tasks draw
/// theirs from -1 downwards to -0x3FFFFFFF, once for their whole life. The ranges never meet, so two
/// owners of the task-owned locks never share an id. 0 means no task manager.
///
/// The manager's lock is re-entrant per OS thread; it guards the list, the ids, the stack sizes, the
/// keys, the scheduler, the delayed messages and every task's name, properties, idlers and death
/// watchers. Releases that may destroy a task happen after it is released.
class VTaskMgr : public VObject {
public:
    VTaskMgr();
    ~VTaskMgr() override;
    VTaskMgr(const VTaskMgr&) = delete;
    VTaskMgr& operator=(const VTaskMgr&) = delete;

    /// The single instance.
    static VTaskMgr* Get() { return &sInstance; }

    /// True between a successful Init and DeInit; every current-task lookup tests it first.
    static std::atomic<bool> sInstanceInited;
    /// Whether the manager is initialised: sInstanceInited, read atomically.
    static bool IsInited() { return sInstanceInited.load(); }

    /// Makes the calling thread the main task, on a fiber when the process asked for fibers (a host without
    /// a process object, such as a test, chooses with the second form). False when already initialised.
    static bool Init(VProcess* process);
    static bool Init(VProcess* process, bool fiberMode);
    /// Ends the main task (disposes of its data, marks it dead, releases it) and drops the delayed
    /// messages. Other tasks are not touched.
    static void DeInit();

    // ---- Ids.

    /// 0 before Init; the current task's id; else the calling host thread's own negative id.
    static VTaskID GetCurrentTaskID();
    /// The id for a new task: its platform task's id, else a counter id; 0 without a platform task.
    VTaskID GetNewTaskID(VTask* task);

    // ---- The task list.

    VTask* GetMainTask() const { return fMainTask; }
    /// Purges dead tasks, then lists the task (retained) right after the main task.
    void RegisterTask(VTask* task);
    /// Names the calling thread after the task.
    void _TaskStarted(VTask* task);
    void _TaskStopped(VTask* task);
    /// Unlinks dead tasks, recycles their counter ids and releases them (outside the lock).
    void PurgeDeadTasks();
    /// A fiber task that is no longer scheduled: made dead unless current or already dead; then purge.
    void FiberStoppedBeingScheduled(VTask* task);
    /// Listed tasks, main task included: with `alive`, those created, starting or running; else
    /// those running or dying.
    int32_t GetTaskCount(bool alive) const;
    /// The first listed task with `id` that is not dead, retained; null when none.
    VTask* RetainTaskByID(VTaskID id) const;
    VRefPtr<VTask> GetTaskByID(VTaskID id) const;
    /// Appends every listed task, dead or not, in list order.
    void GetTasks(std::vector<VRefPtr<VTask>>& outTasks) const;
    /// From the main task: kills the other tasks and purges them until none is left or `milliseconds`
    /// have passed. From any other thread it only answers. True when no task follows the main task.
    bool KillAllTasks(int32_t milliseconds);

    // ---- Stack sizes.

    uint32_t GetStackSizeForMainTask();
    /// The main stack size capped at 1 MiB, unless set.
    uint32_t GetDefaultStackSize();
    /// 0 makes the next GetDefaultStackSize compute it again.
    void SetDefaultStackSize(uint32_t bytes);
    uint32_t GetCurrentFreeStackSize() const;

    // ---- Per-task data keys (from 1).

    /// Reuses the first deleted key, else appends one.
    VTaskDataKey CreateDataKey(TaskDataDisposeProc dispose);
    void DeleteDataKey(VTaskDataKey key);
    bool CheckDataKey(VTaskDataKey key) const;
    /// Calls the procedure of each value's key (outside the lock); the values stay in place.
    void DisposeData(const std::vector<void*>& values);

    // ---- Fiber scheduler and yielding.

    /// Installs `scheduler` (retained); nothing for null.
    void SetFiberScheduler(IFiberScheduler* scheduler);
    IFiberScheduler* RetainFiberScheduler() const;
    /// For a fiber current task, the scheduler's Yield; else nothing.
    static void Yield();
    /// For a fiber current task, the scheduler's YieldNow; else the thread gives up the processor.
    static void YieldNow();
    /// Switches to `task`'s fiber when it returns to the same task as the current one.
    static void YieldToFiber(VTask* task);
    static void CurrentFiberWaitFlag(int32_t* flag, int32_t value);
    static void CurrentFiberWaitFlagWithTimeout(int32_t* flag, int32_t value, int32_t milliseconds);
    static void SetSystemEventPolling(bool polling);
    static void WakeUpSystemEventPolling();
    static void PollAndExecuteUpdateEvent();
    static void SetDirectUpdate(bool direct);
    /// The current task waits through the fiber scheduler (it is not preemptive).
    static bool _CurrentTaskIsFiber();

    // ---- Delayed messages.

    /// Keeps `message` (retained) until its due tick: now plus delay × 60 / 1000. Always true.
    bool RegisterDelayedMessage(VMessage* message, int32_t delayMilliseconds);
    /// Re-posts every delayed message that is due (its due tick is before now).
    void _CheckDelayedMessages();
    /// Aborts the delayed and queued messages for `target`.
    void CancelMessages(const IMessageable* target);
    int32_t CountMessagesFor(const IMessageable* target) const;
    int32_t CountDelayedMessages() const;

    // ---- Internals shared with the tasks.

    /// The platform part, made with the manager and kept for its whole life.
    XMacTaskMgr& GetMacTaskMgr() { return *fMacTaskMgr; }
    void _Lock() const { fLock.lock(); }
    void _Unlock() const { fLock.unlock(); }

private:
    bool _Init(VProcess* process, bool fiberMode);
    void _DeInit();
    IFiberScheduler* _RetainCurrentFiberScheduler();
    /// Removes the first delayed message for which `match(message, due tick)` holds, under the lock, and
    /// hands over the manager's reference to it; null when none matches.
    template <class Match> VMessage* _TakeDelayedMessage(Match&& match);

    static VTaskMgr sInstance;

    VTask* fMainTask = nullptr;
    uint32_t fMainStackSize = 0;
    uint32_t fDefaultStackSize = 0;
    mutable std::recursive_mutex fLock;
    XMacTaskMgr* fMacTaskMgr;
    std::vector<VMessage*> fDelayedMessages;
    std::vector<uint32_t> fDueTicks;
    int32_t fTaskIDCounter = 0;
    std::deque<VTaskID> fFreeTaskIDs;
    std::vector<VTaskDataKeyDesc> fDataKeys;
    IFiberScheduler* fFiberScheduler = nullptr;
};

/// Holds the task manager's lock for its scope.
class StTaskMgrLocker {
public:
    explicit StTaskMgrLocker(const VTaskMgr* manager) : fManager(manager) { fManager->_Lock(); }
    ~StTaskMgrLocker() { fManager->_Unlock(); }
    StTaskMgrLocker(const StTaskMgrLocker&) = delete;
    StTaskMgrLocker& operator=(const StTaskMgrLocker&) = delete;

private:
    const VTaskMgr* fManager;
};

} // namespace corv
