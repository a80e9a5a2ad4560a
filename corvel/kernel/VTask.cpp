// Tasks: the library's unit of execution, with its state, messages, idlers, per-task data and name.
#include "corvel/kernel/VTask.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/IFiberScheduler.h"
#include "corvel/kernel/IIdleable.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VMessageQueue.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacTask.h"
#include "corvel/kernel/mac/XMacTaskMgr.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"

#include <algorithm>

namespace corv {

namespace {

// Runs units of work as threads or fibers and carries each one from creation to death through a
// single atomic state. Run registers a created task and starts its platform half; _Run is the body
// of a started task, either one call of the entry procedure or a loop over DoRun, messages and
// idlers, and it ends in _Exit. Kill is cooperative: it marks a running task as dying, and the
// loop notices. The state and the message queue pointer are atomics, while the name, properties,
// idler list and death watchers are changed under the task manager's lock.
int64_t ElapsedSince(uint32_t start) { return int64_t(uint32_t(VSystem::GetCurrentTime() - start)); }

} // namespace

// ---- Creation and destruction ----------------------------------------------------------------------

VTask::VTask(VObject*, uint32_t stackSize, ETaskStyle style, TaskRunProcPtr entry)
    : fStyle(style), fManager(VTaskMgr::Get()), fEntry(entry), fStackSize(stackSize),
      fIsFiber(style == eTaskStyleFiber), fIsPreemptive(style == eTaskStylePreemptive) {
    _CloneProcessIntlManager();
    fPlatformTask = fManager->GetMacTaskMgr().Create(this, style);
    fID = fManager->GetNewTaskID(this);
    SetMessagingTask(fID);
}

// Wraps the thread that is already executing, so the state starts at TS_RUNNING and neither Run
// nor _Run is needed. Whether the main task counts as a fiber follows the manager's mode rather
// than a style argument.
VTask::VTask(VTaskMgr* manager) : fStyle(eTaskStylePreemptive), fManager(manager), fState(TS_RUNNING) {
    fIsMainTask = true;
    fIsFiber = manager->GetMacTaskMgr().IsFiberMode();
    fIsPreemptive = !fIsFiber;
    fStackSize = manager->GetStackSizeForMainTask();
    _CloneProcessIntlManager();
    fPlatformTask = manager->GetMacTaskMgr().CreateMain(this);
    fID = manager->GetNewTaskID(this);
    SetMessagingTask(fID);
}

VTask::~VTask() {
    if (fIntlMgr != nullptr)
        fIntlMgr->Release();
    if (fProperties != nullptr)
        fProperties->Release();
    _ReleaseActivityToken();
    // The pointer is detached before the queue is emptied, so _GetQueue already answers null while
    // the remaining messages are cancelled.
    VMessageQueue* queue = fMessageQueue.exchange(nullptr);
    if (queue != nullptr) {
        queue->CancelMessages();
        queue->Release();
    }
    if (fErrorContext != nullptr)
        fErrorContext->Release();
    if (fDeathWatchers != nullptr) {
        // Each entry still listed here owns one reference, taken by a WaitForDeath and not yet
        // handed back by _BecomeDead.
        for (VMessageQueue* watcher : *fDeathWatchers)
            watcher->Release();
        delete fDeathWatchers;
    }
    // A preemptive task's thread is signalled and joined here.
    delete fPlatformTask;
    delete fName;
}

// ---- State -----------------------------------------------------------------------------------------

bool VTask::_ChangeState(int32_t from, int32_t to) { return fState.compare_exchange_strong(from, to); }

// Moves to TS_DYING only from the given state. Just one caller can win the exchange, so the kill
// tick is written once here and a second Kill does not restart the count that IsDying reports.
bool VTask::_EnterDying(int32_t from) {
    if (!_ChangeState(from, TS_DYING))
        return false;
    fKillTick.store(VSystem::GetCurrentTicks());
    return true;
}

int32_t VTask::GetState() const { return fState.load(); }

bool VTask::IsMain() const { return fIsMainTask; }

// Starts the task at most once: the exchange from TS_CREATED to TS_STARTING lets a single caller
// through, and later calls return false. It needs an initialised manager and a calling task.
bool VTask::Run() {
    if (!VTaskMgr::IsInited())
        return false;
    VTask* caller = GetCurrent();
    if (caller == nullptr || fPlatformTask == nullptr)
        return false;
    // A fiber can be started only from the main task; any other caller is refused before the state
    // is touched.
    if (fStyle == eTaskStyleFiber && caller != fManager->GetMainTask())
        return false;
    if (!_ChangeState(TS_CREATED, TS_STARTING))
        return false;
    VString activity("Running task ");
    VString name;
    GetName(name);
    activity.AppendString(name);
    // The token shows the task as active until it dies or calls ReleaseCurrentActivityToken.
    // Exchanging it in hands back any earlier token, which is then released exactly once.
    VActivityToken* token = new VActivityToken(activity);
    if (VActivityToken* previous = fActivityToken.exchange(token))
        previous->Release();
    // Registration comes before the start, because a preemptive task may run, and even finish,
    // before the platform call returns here.
    fManager->RegisterTask(this);
    const bool started = fPlatformTask->Run();
    if (!started) {
        // A failed start must still pass through TS_DYING, since _SetStateDead only moves a dying
        // task to TS_DEAD. Tasks waiting for this one are then woken.
        _EnterDying(TS_STARTING);
        _SetStateDead();
    }
    return started;
}

void VTask::_Run() {
    // The state may have moved on since Run, for example when a shutdown declared the task dead;
    // the body is then skipped altogether.
    if (!_ChangeState(TS_STARTING, TS_RUNNING))
        return;
    fManager->_TaskStarted(this);
    if (fEntry != nullptr) {
        fEntry(this);
        // Has no effect when the entry procedure returned because of a Kill: the state is already
        // TS_DYING and the first kill tick is kept.
        _EnterDying(TS_RUNNING);
    } else {
        DoInit();
        do {
            VTaskMgr::Yield();
            // A false answer from DoRun ends the task by its own Kill, so DoPrepareToDie is called
            // on this path too. No messages are executed after that last DoRun.
            if (!DoRun()) {
                Kill();
                break;
            }
            VMessageQueue* queue = _GetQueue();
            // With no message waiting, null is passed and the call becomes an idle pass, so idlers
            // still run between rounds of DoRun.
            _ExecuteMessages(queue != nullptr ? queue->RetainMessage() : nullptr, true);
        } while (GetState() < TS_DYING);
        DoDeInit();
    }
    _Exit();
}

// The task's own cleanup, shared by _Run and Exit. Messaging is stopped before the queue is
// emptied, and the per-task data is disposed of while the task is still current. Purging dead
// tasks comes last.
void VTask::_Exit() {
    StopMessaging();
    if (VMessageQueue* queue = _GetQueue())
        queue->CancelMessages();
    DisposeAllData();
    fManager->GetMacTaskMgr().TaskStopped(this);
    fManager->PurgeDeadTasks();
}

// Asks the task to end without interrupting it. DoPrepareToDie runs on the thread of the caller,
// before the state changes, and on each call, even for a task that is not running.
void VTask::Kill() {
    if (this != GetCurrent()) {
        // _EnterDying below works only from TS_RUNNING, so a kill sent during the start would be
        // lost without this wait. The task itself skips it, as it cannot wait for its own start.
        while (GetState() == TS_STARTING)
            VTaskMgr::YieldNow();
    }
    DoPrepareToDie();
    _EnterDying(TS_RUNNING);
}

// A dead task counts as dying too. The optional result is the number of ticks since the kill was
// recorded, or 0 while the task is still alive.
bool VTask::IsDying(uint32_t* outTicks) const {
    const bool dying = GetState() >= TS_DYING;
    if (outTicks != nullptr)
        *outTicks = dying ? VSystem::GetCurrentDeltaTicks(fKillTick.load()) : 0;
    return dying;
}

void VTask::_SetStateDead() { _BecomeDead(false); }

void VTask::_SetStateDeadForShutdown() { _BecomeDead(true); }

// Taking the watchers and setting the state happen under one hold of the manager's lock. A
// WaitForDeath therefore either sees TS_DEAD or has its queue in the list before it is taken, so
// no wake-up falls between the two.
void VTask::_BecomeDead(bool fromAnyState) {
    _ReleaseActivityToken();
    std::vector<VMessageQueue*> watchers;
    {
        StTaskMgrLocker locker(fManager);
        if (fDeathWatchers != nullptr)
            watchers.swap(*fDeathWatchers);
        if (fromAnyState)
            fState.store(TS_DEAD);
        else
            _ChangeState(TS_DYING, TS_DEAD);
    }
    // The task may be destroyed from here on by another thread; only the taken queues are touched.
    for (VMessageQueue* watcher : watchers) {
        // The event ends the waiter's blocking wait so that it reads the state again. The
        // reference taken by the waiter is released here, because the list no longer holds it.
        watcher->SetEvent();
        watcher->Release();
    }
}

// Waits on the caller's own queue, so the caller goes on executing its messages and idlers
// meanwhile. Zero or a negative time only looks at the state. Without a current task, or for a
// task waiting for itself, the answer is false.
bool VTask::WaitForDeath(int32_t milliseconds) {
    VTask* caller = GetCurrent();
    if (caller == nullptr || caller == this)
        return false;
    const uint32_t start = VSystem::GetCurrentTime();
    VMessageQueue* watcher = nullptr;
    {
        StTaskMgrLocker locker(fManager);
        if (GetState() != TS_DEAD) {
            if (fDeathWatchers == nullptr)
                fDeathWatchers = new std::vector<VMessageQueue*>;
            watcher = caller->RetainMessageQueue();
            fDeathWatchers->push_back(watcher);
        }
    }
    while (GetState() != TS_DEAD) {
        const int64_t elapsed = ElapsedSince(start);
        if (elapsed >= int64_t(milliseconds))
            break;
        // The loop check leaves 0 <= elapsed < milliseconds, so the wait is at least 1 and fits 32
        // bits. With 500 asked and 120 elapsed, it lasts at most 380 ms.
        VMessage* message = caller->_RetainMessageWithTimeout(int32_t(int64_t(milliseconds) - elapsed));
        caller->_ExecuteMessages(message, true);
    }
    if (watcher != nullptr) {
        bool found = false;
        {
            StTaskMgrLocker locker(fManager);
            if (fDeathWatchers != nullptr) {
                // Nested waits can list the same queue more than once. Each entry stands for one
                // reference, so removing any one of them and releasing once keeps the count right.
                auto it = std::find(fDeathWatchers->begin(), fDeathWatchers->end(), watcher);
                if (it != fDeathWatchers->end()) {
                    fDeathWatchers->erase(it);
                    found = true;
                }
            }
        }
        // When the death took the queue, it released it too.
        if (found)
            watcher->Release();
    }
    return GetState() == TS_DEAD;
}

// Ends the calling task from any depth of its call stack. The main task is refused, and so is a
// task that has not started or is already dead.
void VTask::Exit(VTask* switchTo) {
    VTask* task = GetCurrent();
    if (task == nullptr || task->fIsMainTask || task->fPlatformTask == nullptr)
        return;
    const int32_t state = task->GetState();
    if (state < TS_STARTING || state > TS_DYING)
        return;
    // A task that was already dying keeps its earlier kill tick; only the step out of TS_RUNNING
    // records a new one.
    if (task->fState.exchange(TS_DYING) == TS_RUNNING)
        task->fKillTick.store(VSystem::GetCurrentTicks());
    task->_Exit();
    task->fPlatformTask->Exit(switchTo);
}

void VTask::DisposeAllData() {
    fManager->DisposeData(fData);
    fData.clear();
}

// ---- Hooks -----------------------------------------------------------------------------------------

void VTask::DoInit() {}
void VTask::DoDeInit() {}
bool VTask::DoRun() { return true; }
void VTask::DoIdle() {}
void VTask::DoPrepareToDie() {}

// ---- Name, stack, system facts ---------------------------------------------------------------------

void VTask::SetName(const VString& name) {
    {
        StTaskMgrLocker locker(fManager);
        if (fName == nullptr)
            fName = VString::NewString(0);
        if (fName != nullptr)
            fName->FromString(name);
    }
    // The system's thread name can be set only from the thread itself, so naming another task
    // changes just the stored name.
    if (this == GetCurrent())
        XMacTaskMgr::SetCurrentThreadName(name, fID);
}

void VTask::GetName(VString& outName) const {
    StTaskMgrLocker locker(fManager);
    if (fName != nullptr)
        outName.FromString(*fName);
    else
        outName.Clear();
}

void VTask::SetProperties(VValueBag* properties) {
    VValueBag* old = nullptr;
    {
        StTaskMgrLocker locker(fManager);
        if (properties == fProperties)
            return;
        // The new bag is retained before it is published, so a concurrent RetainProperties never
        // meets an unowned pointer. The old bag is released after the lock is dropped, so its
        // destruction does not run under it.
        if (properties != nullptr)
            properties->Retain();
        old = fProperties;
        fProperties = properties;
    }
    if (old != nullptr)
        old->Release();
}

// Reading the pointer and retaining the bag form one step under the lock; otherwise SetProperties
// could release the bag in between. The caller owns the returned reference, which may be null.
VValueBag* VTask::RetainProperties() const {
    StTaskMgrLocker locker(fManager);
    if (fProperties != nullptr)
        fProperties->Retain();
    return fProperties;
}

uint32_t VTask::GetStackSize() {
    // Zero means not chosen: the manager's default is looked up at the first request and then
    // remembered.
    if (fStackSize == 0)
        fStackSize = fIsMainTask ? fManager->GetStackSizeForMainTask() : fManager->GetDefaultStackSize();
    return fStackSize;
}

void* VTask::GetSystemID() const {
    if (fPlatformTask == nullptr || !fPlatformTask->IsThreadKnown())
        return nullptr;
    return reinterpret_cast<void*>(uintptr_t(fPlatformTask->GetThread()));
}

bool VTask::GetCPUUsage(double& outUsage) const {
    // The results are cleared first, so a task without a platform half reports 0 along with false.
    outUsage = 0.0;
    return fPlatformTask != nullptr && fPlatformTask->GetCPUUsage(outUsage);
}

bool VTask::GetCPUTimes(double& outSystemSeconds, double& outUserSeconds) const {
    outSystemSeconds = 0.0;
    outUserSeconds = 0.0;
    return fPlatformTask != nullptr && fPlatformTask->GetCPUTimes(outSystemSeconds, outUserSeconds);
}

// ---- The current task ------------------------------------------------------------------------------

VTask* VTask::GetCurrent() { return VTaskMgr::IsInited() ? XMacTaskMgr::GetCurrentTaskKey() : nullptr; }

bool VTask::IsCurrentMain() { return GetCurrent() == VTaskMgr::Get()->GetMainTask(); }

VTaskID VTask::GetCurrentID() { return VTaskMgr::GetCurrentTaskID(); }

// ---- International manager -------------------------------------------------------------------------

void VTask::_CloneProcessIntlManager() {
    VProcess* process = VProcess::sInstance;
    VIntlMgr* processManager = process != nullptr ? process->GetIntlManager() : nullptr;
    // Each task gets its own clone, so a change of settings in one task leaves the process's
    // manager and the other tasks alone. It stays null when the process has none.
    fIntlMgr = processManager != nullptr ? processManager->Clone() : nullptr;
}

// The result is not retained and belongs to the task or the process. The process's manager serves
// only threads without a task; a task whose own manager is null gets null.
VIntlMgr* VTask::GetCurrentIntlManager() {
    if (VTask* task = GetCurrent())
        return task->fIntlMgr;
    VProcess* process = VProcess::sInstance;
    return process != nullptr ? process->GetIntlManager() : nullptr;
}

UniChar VTask::GetWildChar() {
    VIntlMgr* manager = GetCurrentIntlManager();
    return manager != nullptr ? manager->GetWildChar() : UniChar(u'@');
}

void VTask::SetCurrentIntlManager(VIntlMgr* manager) {
    VTask* task = GetCurrent();
    if (task == nullptr || manager == nullptr || manager == task->fIntlMgr)
        return;
    // Retained before the swap, so the task owns its reference before it gives up the old one.
    manager->Retain();
    VIntlMgr* old = task->fIntlMgr;
    task->fIntlMgr = manager;
    if (old != nullptr)
        old->Release();
}

void VTask::SetCurrentDialectCode(DialectCode dialect, uint8_t options) {
    VRefPtr<VIntlMgr> manager;
    // The smart pointer takes over the reference from Create and drops it on return, while
    // SetCurrentIntlManager adds the task's own. If Create gives null, the current manager stays.
    manager.Adopt(VIntlMgr::Create(dialect, dialect, options));
    SetCurrentIntlManager(manager.Get());
}

DialectCode VTask::GetDialectCode() const { return fIntlMgr != nullptr ? fIntlMgr->GetDialectCode() : DC_NONE; }

// ---- Activity --------------------------------------------------------------------------------------

void VTask::_ReleaseActivityToken() {
    // The exchange gives the token to one caller only, so the task's death, its destructor and an
    // early release by the task cannot release it twice.
    if (VActivityToken* token = fActivityToken.exchange(nullptr))
        token->Release();
}

void VTask::ReleaseCurrentActivityToken() {
    if (VTask* task = GetCurrent())
        task->_ReleaseActivityToken();
}

// ---- Sleep and wake-up -----------------------------------------------------------------------------

void VTask::Sleep(int32_t milliseconds) {
    if (milliseconds <= 0)
        return;
    VTask* task = GetCurrent();
    if (task == nullptr)
        return;
    if (task->fIsFiber) {
        // Clears what an earlier WakeUp left behind, so that only a wake-up arriving from now on
        // ends this sleep early.
        VInterlocked::Exchange(&task->fFiberWakeFlag, 0);
        VTaskMgr::CurrentFiberWaitFlagWithTimeout(&task->fFiberWakeFlag, 0, milliseconds);
    } else if (task->fPlatformTask != nullptr) {
        task->fPlatformTask->Sleep(milliseconds);
    }
}

void VTask::WakeUp() {
    if (fPlatformTask == nullptr)
        return;
    // Fibers wait on a flag in memory and threads in their platform task, so the choice here must
    // match the one in Sleep.
    if (fIsFiber)
        VInterlocked::Exchange(&fFiberWakeFlag, 1);
    else
        fPlatformTask->WakeUp();
}

// ---- Per-task data ---------------------------------------------------------------------------------

void* VTask::GetCurrentData(VTaskDataKey key) {
    VTask* task = GetCurrent();
    // Keys count from 1, so key 3 is slot 2 and key 0 is invalid. A key beyond the vector was
    // never set in this task and reads as null.
    if (task == nullptr || key == 0 || key > task->fData.size())
        return nullptr;
    return task->fData[key - 1];
}

void VTask::SetCurrentData(VTaskDataKey key, void* value) {
    VTask* task = GetCurrent();
    if (task == nullptr || key == 0)
        return;
    // The vector grows on demand: setting key 3 in an empty vector makes three slots, with the
    // first two null.
    if (task->fData.size() < key)
        task->fData.resize(key, nullptr);
    task->fData[key - 1] = value;
}

// ---- Messages --------------------------------------------------------------------------------------

VMessageQueue* VTask::_GetQueue() const { return fMessageQueue.load(); }

bool VTask::_AllocateMessageQueueIfNeeded() {
    if (_GetQueue() != nullptr)
        return true;
    auto* queue = new VMessageQueue;
    VMessageQueue* installed = nullptr;
    // Several threads may reach this point together. Only the first exchange from null succeeds;
    // the others release their own queue and use the installed one, so messages never end up in
    // two queues.
    if (!fMessageQueue.compare_exchange_strong(installed, queue))
        queue->Release(); // another thread installed one first
    return _GetQueue() != nullptr;
}

bool VTask::AddMessage(VMessage* message) {
    if (!_AllocateMessageQueueIfNeeded())
        return false;
    return _GetQueue()->AddMessage(message);
}

VMessageQueue* VTask::RetainMessageQueue() {
    if (!_AllocateMessageQueueIfNeeded())
        return nullptr;
    VMessageQueue* queue = _GetQueue();
    queue->Retain();
    return queue;
}

VMessage* VTask::_RetainMessageWithTimeout(int32_t milliseconds, bool* outTimedOut) {
    if (!_AllocateMessageQueueIfNeeded())
        return nullptr;
    IFiberScheduler* scheduler = fManager->RetainFiberScheduler();
    // Direct updates are allowed only for the length of this wait, and the flag must be reset
    // before the scheduler is released.
    if (scheduler != nullptr)
        scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(true);
    VMessage* message = _GetQueue()->RetainMessageWithTimeout(milliseconds, outTimedOut);
    if (scheduler != nullptr) {
        scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(false);
        scheduler->Release();
    }
    return message;
}

VMessage* VTask::RetainMessageWithTimeout(int32_t milliseconds) {
    VTask* task = GetCurrent();
    return task != nullptr ? task->_RetainMessageWithTimeout(milliseconds) : nullptr;
}

// Takes over the reference to the first message, then drains the queue until it is empty,
// including messages added meanwhile. Idling happens only when there was no message at all. True
// means that at least one message was executed.
bool VTask::_ExecuteMessages(VMessage* first, bool idleAllowed) {
    bool executed = false;
    if (first != nullptr) {
        VMessageQueue* queue = _GetQueue();
        // Held by a smart pointer: a task that exits from inside a message still releases it.
        VRefPtr<VMessage> message;
        message.Adopt(first);
        while (message) {
            message->Execute();
            message.Adopt(queue != nullptr ? queue->RetainMessage() : nullptr);
        }
        executed = true;
    } else if (idleAllowed) {
        _IdlePass();
    }
    // Recorded even when nothing was executed: reaching this point is what IsResponding takes as a
    // sign of life.
    fLastMessagingTime.store(VSystem::GetCurrentTime());
    return executed;
}

bool VTask::_IdlePass() {
    const uint32_t now = VSystem::GetCurrentTicks();
    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFE to 3 it is 5. The
    // pass runs only when strictly more ticks than the period have gone by.
    if (uint32_t(now - fLastIdleTick) <= fIdlePeriod)
        return false;
    // Stored before the hooks run, so a nested message loop inside one of them does not start
    // another pass at once.
    fLastIdleTick = now;
    DoIdle();
    CallIdlers();
    fManager->_CheckDelayedMessages();
    return true;
}

bool VTask::_CheckIdleEvents() { return _IdlePass(); }

bool VTask::ExecuteMessages(bool idleAllowed) {
    VTask* task = GetCurrent();
    if (task == nullptr)
        return false;
    VMessageQueue* queue = task->_GetQueue();
    return task->_ExecuteMessages(queue != nullptr ? queue->RetainMessage() : nullptr, idleAllowed);
}

bool VTask::ExecuteMessagesWithTimeout(int32_t milliseconds, bool idleAllowed) {
    VTask* task = GetCurrent();
    if (task == nullptr)
        return false;
    return task->_ExecuteMessages(task->_RetainMessageWithTimeout(milliseconds), idleAllowed);
}

// Executes messages until the time is up, an event is set, or the task starts dying. Only the
// first of these reports a time-out, and a time of 0 or less counts as already expired.
void VTask::WaitAndExecuteMessages(int32_t milliseconds, bool* outTimedOut) {
    if (milliseconds <= 0) {
        if (outTimedOut != nullptr)
            *outTimedOut = true;
        return;
    }
    VTask* task = GetCurrent();
    if (task == nullptr) {
        if (outTimedOut != nullptr)
            *outTimedOut = false;
        return;
    }
    // The count is compared on each round, which catches an event set while a message was being
    // executed and not only one that interrupts a wait.
    const int32_t eventCount = task->fQueueEventCount.load();
    const uint32_t start = VSystem::GetCurrentTime();
    bool timedOut = false;
    while (task->GetState() <= TS_RUNNING) {
        if (task->fQueueEventCount.load() != eventCount)
            break;
        const int64_t remaining = int64_t(milliseconds) - ElapsedSince(start);
        bool waitTimedOut = false;
        // Waiting in slices of at most 1000 ms lets idlers run and the state be checked again.
        // With 2500 asked and no messages, the slices are about 1000, 1000 and 500. The lower
        // bound turns an overrun into a plain poll.
        VMessage* message =
            task->_RetainMessageWithTimeout(int32_t(std::clamp<int64_t>(remaining, 0, 1000)), &waitTimedOut);
        if (message == nullptr && !waitTimedOut)
            break; // SetEvent
        task->_ExecuteMessages(message, true);
        if (ElapsedSince(start) >= int64_t(milliseconds)) {
            timedOut = true;
            break;
        }
    }
    if (outTimedOut != nullptr)
        *outTimedOut = timedOut;
}

// Has no time limit: it ends only on an event or when the task leaves TS_RUNNING. The 1000 ms
// slices keep idlers going and bound the delay before a Kill is noticed.
void VTask::WaitAndExecuteMessages() {
    VTask* task = GetCurrent();
    if (task == nullptr)
        return;
    const int32_t eventCount = task->fQueueEventCount.load();
    while (task->GetState() <= TS_RUNNING) {
        if (task->fQueueEventCount.load() != eventCount)
            break;
        bool waitTimedOut = false;
        VMessage* message = task->_RetainMessageWithTimeout(1000, &waitTimedOut);
        if (message == nullptr && !waitTimedOut)
            break;
        task->_ExecuteMessages(message, true);
    }
}

void VTask::SetMessageQueueEvent() {
    if (!_AllocateMessageQueueIfNeeded())
        return;
    // The counter changes before the waiter is woken, so a task that was busy executing a message
    // still sees the event at its next check.
    ++fQueueEventCount;
    _GetQueue()->SetEvent();
}

// This query and the ones below never create a queue; a task without one answers 0 or false.
int32_t VTask::GetMessageQueueStamp() const {
    VMessageQueue* queue = _GetQueue();
    return queue != nullptr ? queue->GetStamp() : 0;
}

bool VTask::IsAnyMessagePending() const {
    VMessageQueue* queue = _GetQueue();
    return queue != nullptr && !queue->IsEmpty();
}

int32_t VTask::CountMessagesFor(const IMessageable* target) const {
    VMessageQueue* queue = _GetQueue();
    return queue != nullptr ? queue->CountMessagesFor(target) : 0;
}

void VTask::CancelMessages(const IMessageable* target) {
    if (VMessageQueue* queue = _GetQueue())
        queue->CancelMessages(target);
}

// True when the last message or idle pass ended less than 1000 ms ago: 999 passes and 1000 does
// not. The unsigned difference also holds across a wrap of the clock.
bool VTask::IsResponding() const { return uint32_t(VSystem::GetCurrentTime() - fLastMessagingTime.load()) < 1000; }

// ---- Idlers ----------------------------------------------------------------------------------------

void VTask::RegisterIdler(IIdleable* idler) {
    if (idler == nullptr)
        return;
    // Idlers are kept as plain pointers, so one must be unregistered before it is destroyed. A
    // second registration is ignored and does not disturb a running pass.
    StTaskMgrLocker locker(fManager);
    if (std::find(fIdlers.begin(), fIdlers.end(), idler) == fIdlers.end()) {
        fIdlers.push_back(idler);
        fIdlersUnchanged = false;
    }
}

void VTask::UnregisterIdler(IIdleable* idler) {
    if (idler == nullptr)
        return;
    {
        StTaskMgrLocker locker(fManager);
        auto it = std::find(fIdlers.begin(), fIdlers.end(), idler);
        if (it != fIdlers.end()) {
            fIdlers.erase(it);
            fIdlersUnchanged = false;
        }
    }
    // On another thread, a call of this idler may be in progress: wait for its end, so that the
    // caller may destroy the idler once this returns. The task's own thread is never inside a call
    // it would wait for, except its own (an idler that unregisters itself from DoIdle).
    if (GetCurrent() != this) {
        std::unique_lock<std::mutex> lock(fIdlerCallMutex);
        fIdlerCallDone.wait(lock, [this, idler] { return fCallingIdler != idler; });
    }
}

// Runs on the task's own thread only. It works on a copy of the list, so no manager lock is held
// while an idler runs and an idler may register or unregister others.
void VTask::CallIdlers() {
    if (GetCurrent() != this)
        return;
    std::vector<IIdleable*> idlers;
    {
        StTaskMgrLocker locker(fManager);
        idlers = fIdlers;
        fIdlersUnchanged = true;
    }
    for (IIdleable* idler : idlers) {
        {
            // The list check and the marking of the idler share this mutex. UnregisterIdler
            // changes the list first and takes the mutex afterwards, so it either stops the call
            // or sees it in progress and waits. The manager's lock nests inside this mutex, and
            // the reverse order could deadlock.
            std::lock_guard<std::mutex> guard(fIdlerCallMutex);
            bool unchanged;
            {
                StTaskMgrLocker locker(fManager);
                unchanged = fIdlersUnchanged;
            }
            // After any change the copy may hold a pointer to a destroyed idler, so the rest of
            // the pass is dropped. The next pass starts from a fresh copy.
            if (!unchanged)
                return;
            fCallingIdler = idler;
        }
        idler->Idle();
        {
            std::lock_guard<std::mutex> guard(fIdlerCallMutex);
            fCallingIdler = nullptr;
        }
        // Wakes all waiting threads, as several may be unregistering idlers at once; each checks
        // whether its own is still being called.
        fIdlerCallDone.notify_all();
    }
}

} // namespace corv
