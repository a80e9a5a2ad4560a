// Tasks: the library's unit of execution, with its state, messages, idlers, per-task data and name.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VDialect.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace corv {

class IIdleable;
class VActivityToken;
class VErrorBase;
class VErrorContext;
class VErrorTaskContext;
class VIntlMgr;
class VMessageQueue;
class VString;
class VTask;
class VTaskMgr;
class VValueBag;
class XMacTask;

/// Entry procedure of a task: run instead of the DoInit / DoRun / DoDeInit loop.
using TaskRunProcPtr = int32_t (*)(VTask* task);

/// Task styles: what runs a task.
enum ETaskStyle : int32_t {
    eTaskStylePreemptive = 1, ///< a thread of its own
    eTaskStyleFiber = 3       ///< a cooperative fiber (only in fiber mode)
};

/// Task states.
enum ETaskState : int32_t { TS_CREATED = 0, TS_STARTING = 1, TS_RUNNING = 2, TS_DYING = 3, TS_DEAD = 4 };

/// A unit of execution: a POSIX thread of its own (preemptive), a cooperative fiber (fiber mode only),
/// or the host thread that initialised the task manager (the main task). Reference-counted: a new task's
/// count is 1 and belongs to its creator.
///
/// Static operations act on the current task (the task of the calling thread) and take their no-task
/// branch, as stated with each, before the task manager is initialised and on a host thread that is
/// not a task.
///
/// The state changes only by atomic compare-exchange or exchange, so Run, Kill, the run body and the
/// death may race from several threads. The name, properties, idlers and death watchers are guarded by
/// the task manager's lock; the per-task data is touched only by the task itself.
class VTask : public VObject, public IMessageable, public IRefCountable {
public:
    /// A created task (state 0). `creator` is not kept. Style 1 makes the thread at once, waiting for
    /// Run; style 3 makes a fiber task in fiber mode only; any other style, or a thread that cannot be
    /// created, leaves the task without platform task: its id is then 0 and it cannot run.
    VTask(VObject* creator, uint32_t stackSize, ETaskStyle style, TaskRunProcPtr entry);
    /// The main task, made by the task manager's Init on the calling thread: running from the start.
    explicit VTask(VTaskMgr* manager);

    // ---- Life cycle.

    /// Starts a created task. False, with nothing changed, when the manager is not initialised, the
    /// caller is not a task, there is no platform task, a fiber task is started by a task other than
    /// the main task, or the state is not 0.
    bool Run();
    /// Asks the task to end: waits while it is starting (unless it is the caller), calls DoPrepareToDie
    /// (at every call), then moves a running task to dying and records the tick of that move.
    void Kill();
    /// True when the task is dying or dead; `outTicks`, when given, receives the ticks since the kill
    /// for such a task, else 0.
    bool IsDying(uint32_t* outTicks = nullptr) const;
    int32_t GetState() const;
    /// Waits at most `milliseconds` for the task's death, executing the caller's messages meanwhile.
    /// False at once when called by the task itself or on a thread that is not a task; else whether
    /// the task is dead.
    bool WaitForDeath(int32_t milliseconds);
    /// Ends the current task from inside: a preemptive task ends its thread, a fiber hands control to
    /// `switchTo`. Nothing outside a task, for the main task (a host thread is never ended), or when the
    /// state is not starting, running or dying.
    static void Exit(VTask* switchTo);

    /// The run body, on the task's own thread or fiber.
    void _Run();
    /// The ending steps of a task without the final switch.
    void _Exit();
    /// Moves a dying task to dead and wakes the tasks waiting for its death.
    void _SetStateDead();
    /// Disposes of the per-task data values and empties the vector.
    void DisposeAllData();
    /// Moves the task to dead whatever its state (the task manager's shut-down of the main task).
    void _SetStateDeadForShutdown();

    // ---- Hooks; the defaults do nothing, DoRun answers true.

    virtual void DoInit();
    virtual void DoDeInit();
    /// One turn of the task's loop; false ends the task.
    virtual bool DoRun();
    virtual void DoIdle();
    virtual void DoPrepareToDie();

    // ---- Identity and facts.

    VTaskID GetID() const { return fID; }
    ETaskStyle GetStyle() const { return fStyle; }
    bool IsFiber() const { return fIsFiber; }
    bool IsPreemptive() const { return fIsPreemptive; }
    bool IsMain() const;
    XMacTask* GetPlatformTask() const { return fPlatformTask; }

    /// What the task serves, set by its creator (a four-character code, 0 at creation).
    uint32_t GetKind() const { return fKind; }
    void SetKind(uint32_t kind) { fKind = kind; }
    /// The creator's object for that kind.
    void* GetKindData() const { return fKindData; }
    void SetKindData(void* data) { fKindData = data; }

    /// Copies `name` into the task's name; on the task's own thread the OS thread is named as well.
    void SetName(const VString& name);
    /// The name, or an empty string when none was set.
    void GetName(VString& outName) const;
    /// Replaces the task's property bag: the new one is retained and the previous one released.
    /// Null clears it.
    void SetProperties(VValueBag* properties);
    /// The property bag, retained for the caller; null when there is none.
    VValueBag* RetainProperties() const;
    /// The stored stack size; when 0, the main task takes the manager's main stack size and every other
    /// task the default stack size, and the result is stored.
    uint32_t GetStackSize();
    /// The POSIX thread handle behind the task, null without one.
    void* GetSystemID() const;
    bool GetCPUUsage(double& outUsage) const;
    bool GetCPUTimes(double& outSystemSeconds, double& outUserSeconds) const;

    // ---- The current task.

    /// The calling thread's task; null before the manager is initialised and on a host thread.
    static VTask* GetCurrent();
    /// The current task is the main task; before the manager is initialised, true when there is no
    /// main task either.
    static bool IsCurrentMain();
    /// The current task's id (VTaskMgr::GetCurrentTaskID).
    static VTaskID GetCurrentID();

    // ---- Sleep and wake-up.

    /// Suspends the current task for `milliseconds` (ended early by WakeUp). Nothing for 0 or less, or
    /// outside a task.
    static void Sleep(int32_t milliseconds);
    /// Ends the task's sleep; a wake-up given while it is not sleeping ends its next sleep at once.
    void WakeUp();

    // ---- Per-task data.

    /// The current task's value for `key`; null for key 0, outside a task, or when the task never
    /// stored a value that far.
    static void* GetCurrentData(VTaskDataKey key);
    /// Stores `value` for `key` in the current task, growing its vector with nulls. Key 0 and calls
    /// outside a task are ignored.
    static void SetCurrentData(VTaskDataKey key, void* value);

    // ---- Messages (the task's queue is made on first need).

    /// Queues `message` on the task's queue.
    bool AddMessage(VMessage* message);
    /// The queue, retained for the caller (made when absent).
    VMessageQueue* RetainMessageQueue();
    /// Whether the task has a queue afterwards.
    bool _AllocateMessageQueueIfNeeded();
    /// Waits at most `milliseconds` for a message of the task's queue.
    VMessage* _RetainMessageWithTimeout(int32_t milliseconds, bool* outTimedOut = nullptr);
    static VMessage* RetainMessageWithTimeout(int32_t milliseconds);
    /// Executes `first` and then every message queued, without waiting; without a message and with
    /// `idleAllowed`, runs an idle pass when one is due. True when a message was executed.
    bool _ExecuteMessages(VMessage* first, bool idleAllowed);
    static bool ExecuteMessages(bool idleAllowed);
    static bool ExecuteMessagesWithTimeout(int32_t milliseconds, bool idleAllowed);
    /// Executes the current task's messages until `milliseconds` have passed (then `outTimedOut` is
    /// set), SetMessageQueueEvent was called, or the task is dying.
    static void WaitAndExecuteMessages(int32_t milliseconds, bool* outTimedOut);
    /// As above without a time limit.
    static void WaitAndExecuteMessages();
    /// Ends a WaitAndExecuteMessages of the task.
    void SetMessageQueueEvent();
    int32_t GetMessageQueueStamp() const;
    bool IsAnyMessagePending() const;
    int32_t CountMessagesFor(const IMessageable* target) const;
    void CancelMessages(const IMessageable* target);
    /// A message pass ended less than a second ago.
    bool IsResponding() const;

    // ---- Idlers.

    void RegisterIdler(IIdleable* idler);
    /// Removes `idler` from the task's list, from any thread. On another thread than the task's own,
    /// waits until a call of that idler in progress has returned, so that nothing calls it afterwards.
    void UnregisterIdler(IIdleable* idler);
    /// On the task's own thread: calls each registered idler while the list stays unchanged.
    void CallIdlers();
    /// The idle pass alone (DoIdle, the idlers, the delayed messages) when due; whether it ran.
    bool _CheckIdleEvents();

    // ---- Errors (the error stack itself and these operations live with the error contexts).

    /// The current task's error stack, made when absent and `create` is true; null outside a task.
    static VErrorTaskContext* GetErrorContext(bool create);
    /// Pushes the error, retained, on the current task's error stack (made when absent) and hands it
    /// to the debug manager unless an error context filtered it. False for a null error, outside a
    /// task (the error is then not recorded) or when it could not be pushed.
    static bool PushError(VErrorBase* error);
    /// PushError, then releases the caller's reference.
    static bool PushRetainedError(VErrorBase* error);
    /// Copies the context's errors onto the current task's error stack; nothing for an empty context
    /// or outside a task.
    static void PushErrors(const VErrorContext* context);
    /// Flushes the innermost level of the current task's error stack; nothing without one.
    static void FlushErrors();
    /// The newest error code of the innermost level of the task's error stack; 0 without one.
    [[nodiscard]] VError GetLastError() const;
    /// The innermost level's failed-for-memory flag; false without an error stack.
    bool FailedForMemory() const;
    /// The debug manager's state for this task.
    VDebugContext& GetDebugContext() { return fDebugContext; }

    // ---- International manager.

    /// The current task's manager (borrowed); outside a task the process's manager; null when there is
    /// no process either.
    static VIntlMgr* GetCurrentIntlManager();
    /// The wildcard unit of the current international manager; '@' without one.
    static UniChar GetWildChar();
    /// In a task, installs `manager` (retained) in place of a different current one, which is released;
    /// nothing outside a task or for null.
    static void SetCurrentIntlManager(VIntlMgr* manager);
    /// Installs a new manager of `dialect` (VIntlMgr::Create with the dialect for both of its dialects
    /// and `options`) as SetCurrentIntlManager does.
    static void SetCurrentDialectCode(DialectCode dialect, uint8_t options);
    /// The dialect of the task's manager; 0 when the task has none.
    DialectCode GetDialectCode() const;
    /// The task's manager (borrowed), or null.
    VIntlMgr* GetIntlManager() const { return fIntlMgr; }

    // ---- Activity.

    /// The current task drops its activity token; nothing outside a task.
    static void ReleaseCurrentActivityToken();
    /// The token held while the task runs (borrowed), or null.
    VActivityToken* GetActivityToken() const { return fActivityToken.load(); }

protected:
    /// Releases what the task holds and ends its thread (joined) or fiber.
    ~VTask() override;

private:
    friend class VTaskMgr;

    bool _ChangeState(int32_t from, int32_t to);
    /// Moves the task from `from` to dying and records the tick of the move; whether it moved.
    bool _EnterDying(int32_t from);
    /// Takes the death watchers and moves the task to dead under the manager's lock (from dying only,
    /// unless `fromAnyState`), then wakes the watchers.
    void _BecomeDead(bool fromAnyState);
    VMessageQueue* _GetQueue() const;
    bool _IdlePass();
    /// Releases the activity token, when there is one.
    void _ReleaseActivityToken();
    /// Takes a clone of the process's international manager, when there is one.
    void _CloneProcessIntlManager();

    XMacTask* fPlatformTask = nullptr;
    VTaskID fID = 0;
    ETaskStyle fStyle;
    VTaskMgr* fManager;
    std::atomic<int32_t> fState{TS_CREATED};
    std::atomic<uint32_t> fKillTick{0};
    /// Link of the manager's task list, guarded by the manager's lock.
    VTask* fNextTask = nullptr;
    uint32_t fLastIdleTick = 0;
    uint32_t fIdlePeriod = 1;
    uint32_t fKind = 0;
    void* fKindData = nullptr;
    TaskRunProcPtr fEntry = nullptr;
    VString* fName = nullptr;
    VValueBag* fProperties = nullptr;
    /// Installed by compare-exchange so that two threads posting to a task without a queue install one.
    std::atomic<VMessageQueue*> fMessageQueue{nullptr};
    std::atomic<int32_t> fQueueEventCount{0};
    uint32_t fStackSize = 0;
    /// The error stack, made on first need; the task holds the creation reference.
    VErrorTaskContext* fErrorContext = nullptr;
    VDebugContext fDebugContext;
    bool fIsFiber = false;
    bool fIsPreemptive = false;
    bool fIsMainTask = false;
    std::vector<IIdleable*> fIdlers;
    bool fIdlersUnchanged = false;
    std::vector<void*> fData;
    /// A clone of the process's manager at creation (null without one); replaced only by the task itself.
    VIntlMgr* fIntlMgr = nullptr;
    /// Made by Run, released when the task dies or drops it; exchanged atomically since the creator and the
    /// task's own thread both touch it.
    std::atomic<VActivityToken*> fActivityToken{nullptr};
    std::vector<VMessageQueue*>* fDeathWatchers = nullptr;
    /// A plain word, changed with VInterlocked: the fiber scheduler watches it through a pointer.
    int32_t fFiberWakeFlag = 0;
    std::atomic<uint32_t> fLastMessagingTime{0};

    /// The idler being called by CallIdlers, so that an unregistration from another thread waits for
    /// that call to return.
    std::mutex fIdlerCallMutex;
    std::condition_variable fIdlerCallDone;
    IIdleable* fCallingIdler = nullptr;
};

} // namespace corv
