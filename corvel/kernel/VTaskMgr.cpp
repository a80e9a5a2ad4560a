// The task manager: the task list, task ids, stack sizes, per-task data keys, delayed messages and the
// fiber scheduler hooks.
#include "corvel/kernel/VTaskMgr.h"

#include "corvel/kernel/IFiberScheduler.h"
#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VMessageQueue.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/XMacTask.h"
#include "corvel/kernel/mac/XMacTaskMgr.h"
#include "corvel/text/VString.h"

#include <algorithm>
#include <climits>

namespace corv {

// Keeps the process's tasks in a singly linked list headed by the main task, and hands out task
// ids, data keys, stack sizes and delayed messages around it. Init creates the main task on the
// calling thread; RegisterTask links other tasks behind it, and PurgeDeadTasks unlinks those that
// have died. One lock guards the list, keys, scheduler pointer and delayed messages. References
// are collected or taken over under that lock and mostly released after it, because a last release
// may join a thread. Yields and flag waits go to the installed fiber scheduler, retained for the
// length of the call.
std::atomic<bool> VTaskMgr::sInstanceInited{false};
VTaskMgr VTaskMgr::sInstance;

namespace {

/// Host threads that are not tasks: -1 down to kLastForeignID.
constexpr VTaskID kLastForeignID = -0x3FFFFFFF;
/// Tasks whose platform gives no id (fibers): kFirstCounterID downwards.
constexpr VTaskID kFirstCounterID = -0x40000000;

// The counter stays for the life of the process, across starts of the manager.
std::atomic<int32_t> sForeignIDCounter{0};

// Counts down from -1, so the first thread gets 0 - 1 = -1. When a draw falls to -0x40000000, the
// exchange resets the counter to 0 and the loop draws again. If another thread has drawn
// meanwhile, the exchange fails and the loop simply tries once more, so a number outside the range
// is never returned.
VTaskID DrawForeignID() {
    for (;;) {
        int32_t id = sForeignIDCounter.fetch_sub(1) - 1;
        if (id < 0 && id >= kLastForeignID)
            return id;
        // Past the end of the range: restart at -1.
        sForeignIDCounter.compare_exchange_strong(id, 0);
    }
}

} // namespace

VTaskMgr::VTaskMgr() : fMacTaskMgr(new XMacTaskMgr) {}

VTaskMgr::~VTaskMgr() {
    // DeInit already clears this pointer, so a scheduler is found here only when the manager was
    // not shut down or its last start failed.
    if (fFiberScheduler != nullptr)
        fFiberScheduler->Release();
    delete fMacTaskMgr;
}

// ---- Start and stop --------------------------------------------------------------------------------

bool VTaskMgr::Init(VProcess* process) { return Init(process, process != nullptr && process->IsFibered()); }

// False means either that the manager was already running, which is left untouched, or that the
// platform part failed to start. The flag is set after _Init returns, so calls that test IsInited
// still take their not-started branch while the main task is being made.
bool VTaskMgr::Init(VProcess* process, bool fiberMode) {
    if (IsInited())
        return false;
    const bool ok = sInstance._Init(process, fiberMode);
    sInstanceInited.store(ok);
    return ok;
}

void VTaskMgr::DeInit() {
    if (!IsInited())
        return;
    // The flag is cleared last, so that code called during the shut-down, such as the dispose
    // procedures of the main task's data, can still obtain task ids.
    sInstance._DeInit();
    sInstanceInited.store(false);
}

// The do-nothing scheduler goes in before the platform part starts. If that start fails, the
// scheduler stays installed and the next _Init releases it as the previous one. The creation
// reference of the main task belongs to fMainTask until _DeInit.
bool VTaskMgr::_Init(VProcess*, bool fiberMode) {
    auto* scheduler = new VScheduler_void;
    IFiberScheduler* previous = nullptr;
    {
        StTaskMgrLocker locker(this);
        previous = fFiberScheduler;
        fFiberScheduler = scheduler;
        fDelayedMessages.clear();
        fDueTicks.clear();
    }
    if (previous != nullptr)
        previous->Release();
    if (!fMacTaskMgr->Init(fiberMode))
        return false;
    auto* mainTask = new VTask(this);
    {
        StTaskMgrLocker locker(this);
        fMainTask = mainTask;
    }
    _TaskStarted(mainTask);
    return true;
}

void VTaskMgr::_DeInit() {
    // Dead tasks still listed go first: nothing else would release the list's references to them.
    PurgeDeadTasks();
    VTask* mainTask = nullptr;
    std::vector<VMessage*> delayed;
    IFiberScheduler* scheduler = nullptr;
    {
        // Everything shared is detached in one locked step and released later without the lock.
        // From here on RetainFiberScheduler returns null, so yields by fibers and flag waits
        // return at once.
        StTaskMgrLocker locker(this);
        mainTask = fMainTask;
        delayed.swap(fDelayedMessages);
        fDueTicks.clear();
        scheduler = fFiberScheduler;
        fFiberScheduler = nullptr;
    }
    if (mainTask != nullptr) {
        // The values are disposed of while the main task is still listed and not yet dead, so a
        // dispose procedure can still find it. DisposeData leaves the vector as it is, hence the
        // clear that follows.
        DisposeData(mainTask->fData);
        mainTask->fData.clear();
        mainTask->_SetStateDeadForShutdown();
        // The shut-down may run on the main task's own thread: from now on it is no task.
        if (XMacTaskMgr::GetCurrentTaskKey() == mainTask)
            XMacTaskMgr::SetCurrentTaskKey(nullptr);
        {
            StTaskMgrLocker locker(this);
            fMainTask = nullptr;
        }
        mainTask->Release();
    }
    // Delayed messages that never became due are dropped: out of flight, and the manager's references
    // released.
    for (VMessage* message : delayed) {
        message->_DropContext();
        message->Release();
    }
    if (scheduler != nullptr)
        scheduler->Release();
    fMacTaskMgr->Deinit();
}

// ---- Ids -------------------------------------------------------------------------------------------

VTaskID VTaskMgr::GetCurrentTaskID() {
    // Looks first for an id kept for the thread, then for the thread's task, and finally for a
    // foreign id. A thread without a task draws a foreign id on its first call and stores it, so
    // later calls give the same number.
    if (!IsInited())
        return 0;
    if (const VTaskID kept = XMacTaskMgr::GetCurrentTaskIDKey(); kept != 0)
        return kept;
    if (VTask* task = XMacTaskMgr::GetCurrentTaskKey()) {
        // The main task's key is set before its id is drawn: setting the key again keeps the id now known.
        XMacTaskMgr::SetCurrentTaskKey(task);
        return task->GetID();
    }
    VTaskID id = XMacTaskMgr::GetForeignIDKey();
    if (id == 0) {
        id = DrawForeignID();
        XMacTaskMgr::SetForeignIDKey(id);
    }
    return id;
}

// The platform's id wins; otherwise the most recently freed id is reused before the counter moves.
// The counter gives -0x40000000, then -0x40000001 and so on, and returns to the first value after
// INT_MIN. Foreign ids end at -0x3FFFFFFF, so the two ranges cannot meet. 0 means that there is no
// platform task.
VTaskID VTaskMgr::GetNewTaskID(VTask* task) {
    if (task == nullptr || task->GetPlatformTask() == nullptr)
        return 0;
    const VTaskID platformID = task->GetPlatformTask()->GetValueForVTaskID();
    if (platformID != 0)
        return platformID;
    StTaskMgrLocker locker(this);
    if (!fFreeTaskIDs.empty()) {
        const VTaskID id = fFreeTaskIDs.back();
        fFreeTaskIDs.pop_back();
        return id;
    }
    fTaskIDCounter = (fTaskIDCounter == 0 || fTaskIDCounter == INT_MIN) ? kFirstCounterID : fTaskIDCounter - 1;
    return fTaskIDCounter;
}

// ---- The task list ---------------------------------------------------------------------------------

void VTaskMgr::RegisterTask(VTask* task) {
    // Purging comes before the lock is taken, because it may release the last reference to a task
    // and so wait for a thread to end.
    PurgeDeadTasks();
    StTaskMgrLocker locker(this);
    if (task == nullptr || fMainTask == nullptr)
        return;
    // The list holds a reference of its own, given up in PurgeDeadTasks. New tasks go directly
    // behind the main task, which therefore stays the head; a null link in it means that no other
    // task is listed.
    task->Retain();
    task->fNextTask = fMainTask->fNextTask;
    fMainTask->fNextTask = task;
}

void VTaskMgr::_TaskStarted(VTask* task) {
    fMacTaskMgr->TaskStarted(task);
    VString name;
    task->GetName(name);
    XMacTaskMgr::SetCurrentThreadName(name, task->GetID());
}

void VTaskMgr::_TaskStopped(VTask* task) {
    fMacTaskMgr->TaskStopped(task);
    PurgeDeadTasks();
}

// Walks the links rather than the tasks, so that unlinking needs no special case. With main, A
// (dead), B in the list, the main task's link is pointed at B and examined again without
// advancing. The main task itself is never removed, since the walk starts at its link.
void VTaskMgr::PurgeDeadTasks() {
    std::vector<VTask*> dead;
    {
        StTaskMgrLocker locker(this);
        if (fMainTask == nullptr)
            return;
        VTask** link = &fMainTask->fNextTask;
        while (*link != nullptr) {
            VTask* task = *link;
            if (task->GetState() != TS_DEAD) {
                link = &task->fNextTask;
                continue;
            }
            *link = task->fNextTask;
            task->fNextTask = nullptr;
            // An id that the platform did not give came from the counter: it is free again.
            const VTaskID platformID =
                task->GetPlatformTask() != nullptr ? task->GetPlatformTask()->GetValueForVTaskID() : 0;
            if (task->GetID() != 0 && task->GetID() != platformID)
                fFreeTaskIDs.push_back(task->GetID());
            // The list's reference moves into the vector, so the count does not change until the
            // release below.
            dead.push_back(task);
        }
    }
    // Outside the lock: the last release of a task joins its thread.
    for (VTask* task : dead)
        task->Release();
}

// A fiber that is no longer scheduled cannot finish its own ending, so its death is recorded here
// for it. The current task is excepted because it is still executing.
void VTaskMgr::FiberStoppedBeingScheduled(VTask* task) {
    if (task == nullptr)
        return;
    if (task->GetStyle() == eTaskStyleFiber && task != VTask::GetCurrent() && task->GetState() != TS_DEAD)
        task->_SetStateDead();
    PurgeDeadTasks();
}

// With `alive`, counts created, starting and running tasks; without it, running and dying ones.
// One task in each of the five states gives 3 and 2. The main task is included, and a running task
// counts either way.
int32_t VTaskMgr::GetTaskCount(bool alive) const {
    StTaskMgrLocker locker(this);
    int32_t count = 0;
    for (VTask* task = fMainTask; task != nullptr; task = task->fNextTask) {
        const int32_t state = task->GetState();
        if (alive ? state < TS_DYING : (state == TS_RUNNING || state == TS_DYING))
            ++count;
    }
    return count;
}

VTask* VTaskMgr::RetainTaskByID(VTaskID id) const {
    StTaskMgrLocker locker(this);
    for (VTask* task = fMainTask; task != nullptr; task = task->fNextTask) {
        if (task->GetID() == id && task->GetState() != TS_DEAD) {
            // Retained while the lock still protects the list's own reference; after unlocking, a
            // purge on another thread could release the task before the caller had a hold on it.
            task->Retain();
            return task;
        }
    }
    return nullptr;
}

VRefPtr<VTask> VTaskMgr::GetTaskByID(VTaskID id) const {
    VRefPtr<VTask> task;
    task.Adopt(RetainTaskByID(id));
    return task;
}

void VTaskMgr::GetTasks(std::vector<VRefPtr<VTask>>& outTasks) const {
    StTaskMgrLocker locker(this);
    // Appends without clearing the vector and without filtering by state, so dead tasks not yet
    // purged are included. The references let callers visit the tasks after the lock is gone.
    for (VTask* task = fMainTask; task != nullptr; task = task->fNextTask)
        outTasks.emplace_back(task);
}

bool VTaskMgr::KillAllTasks(int32_t milliseconds) {
    VTask* mainTask = nullptr;
    {
        StTaskMgrLocker locker(this);
        mainTask = fMainTask;
        if (mainTask == nullptr)
            return true;
        // Only the main task drives the killing. From any other thread this merely reports whether
        // the main task is alone in the list.
        if (VTask::GetCurrent() != mainTask)
            return mainTask->fNextTask == nullptr;
    }
    const uint32_t start = VSystem::GetCurrentTime();
    for (;;) {
        {
            StTaskMgrLocker locker(this);
            for (VTask* task = mainTask->fNextTask; task != nullptr; task = task->fNextTask) {
                // Kill waits while a task is starting, which must not happen with the lock held;
                // such a task is caught in a later pass, once it runs. A listed task that was
                // never started is not killed and keeps the loop going until the time limit.
                if (task->GetState() > TS_STARTING)
                    task->Kill();
            }
        }
        PurgeDeadTasks();
        YieldNow();
        VMessageQueue* queue = mainTask->_GetQueue();
        // Messages queued for the main task are executed between passes, so that a task waiting on
        // one of them can get on with its ending.
        mainTask->_ExecuteMessages(queue != nullptr ? queue->RetainMessage() : nullptr, false);
        bool empty;
        {
            StTaskMgrLocker locker(this);
            empty = mainTask->fNextTask == nullptr;
        }
        if (empty)
            return true;
        // Tested after a full pass, so a limit of 0 still gives one. The unsigned subtraction
        // survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 milliseconds.
        if (int64_t(VSystem::GetCurrentTime() - start) >= int64_t(milliseconds))
            return false;
    }
}

// ---- Stack sizes -----------------------------------------------------------------------------------

uint32_t VTaskMgr::GetStackSizeForMainTask() {
    StTaskMgrLocker locker(this);
    // Computed once and kept; 64 KB stands in when the platform reports 0.
    if (fMainStackSize == 0) {
        fMainStackSize = fMacTaskMgr->ComputeMainTaskStackSize();
        if (fMainStackSize == 0)
            fMainStackSize = 0x10000;
    }
    return fMainStackSize;
}

uint32_t VTaskMgr::GetDefaultStackSize() {
    StTaskMgrLocker locker(this);
    // The smaller of the main task's size and 1 MB: a main stack of 8 MB gives 1 MB, one of 64 KB
    // gives 64 KB. The nested call takes the lock again, so the lock has to be re-entrant. Setting
    // the default to 0 makes the next call compute it anew.
    if (fDefaultStackSize == 0)
        fDefaultStackSize = std::min<uint32_t>(GetStackSizeForMainTask(), 0x100000);
    return fDefaultStackSize;
}

void VTaskMgr::SetDefaultStackSize(uint32_t bytes) {
    StTaskMgrLocker locker(this);
    fDefaultStackSize = bytes;
}

uint32_t VTaskMgr::GetCurrentFreeStackSize() const { return fMacTaskMgr->GetCurrentFreeStackSize(); }

// ---- Per-task data keys ----------------------------------------------------------------------------

VTaskDataKey VTaskMgr::CreateDataKey(TaskDataDisposeProc dispose) {
    StTaskMgrLocker locker(this);
    // Keys are slot numbers plus one, which keeps 0 free to mean no key: slot 2 is key 3. The
    // lowest deleted slot is reused before the table grows.
    for (size_t i = 0; i < fDataKeys.size(); ++i) {
        if (fDataKeys[i].fDeleted) {
            fDataKeys[i].fDispose = dispose;
            fDataKeys[i].fDeleted = false;
            return VTaskDataKey(i + 1);
        }
    }
    fDataKeys.push_back({dispose, false});
    return VTaskDataKey(fDataKeys.size());
}

void VTaskMgr::DeleteDataKey(VTaskDataKey key) {
    if (key == 0 || !IsInited())
        return;
    StTaskMgrLocker locker(this);
    // The slot is only marked, so the other keys keep their numbers. Values that tasks still hold
    // under this key are not disposed of here, and DisposeData passes over them while the slot
    // stays deleted.
    if (key <= fDataKeys.size())
        fDataKeys[key - 1].fDeleted = true;
}

bool VTaskMgr::CheckDataKey(VTaskDataKey key) const {
    StTaskMgrLocker locker(this);
    return key >= 1 && key <= fDataKeys.size() && !fDataKeys[key - 1].fDeleted;
}

// The procedure is looked up under the lock but called outside it, so it may call back into the
// manager or take locks of its own. Values with a null, a deleted key or no procedure are skipped.
void VTaskMgr::DisposeData(const std::vector<void*>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == nullptr)
            continue;
        TaskDataDisposeProc dispose = nullptr;
        {
            StTaskMgrLocker locker(this);
            if (i < fDataKeys.size() && !fDataKeys[i].fDeleted)
                dispose = fDataKeys[i].fDispose;
        }
        if (dispose != nullptr)
            dispose(values[i]);
    }
}

// ---- Fiber scheduler and yielding ------------------------------------------------------------------

void VTaskMgr::SetFiberScheduler(IFiberScheduler* scheduler) {
    if (scheduler == nullptr)
        return;
    IFiberScheduler* old = nullptr;
    {
        StTaskMgrLocker locker(this);
        if (scheduler == fFiberScheduler)
            return;
        // The new scheduler is retained before it is published, and the old one is released only
        // after unlocking. Callers that retained the old one can finish their call on it.
        scheduler->Retain();
        old = fFiberScheduler;
        fFiberScheduler = scheduler;
    }
    if (old != nullptr)
        old->Release();
}

// Retaining under the lock keeps a concurrent SetFiberScheduler from releasing the last reference
// in between. The caller must release the result, which may be null.
IFiberScheduler* VTaskMgr::RetainFiberScheduler() const {
    StTaskMgrLocker locker(this);
    if (fFiberScheduler != nullptr)
        fFiberScheduler->Retain();
    return fFiberScheduler;
}

bool VTaskMgr::_CurrentTaskIsFiber() {
    if (!IsInited())
        return false;
    VTask* task = XMacTaskMgr::GetCurrentTaskKey();
    return task != nullptr && !task->IsPreemptive();
}

IFiberScheduler* VTaskMgr::_RetainCurrentFiberScheduler() { return IsInited() ? RetainFiberScheduler() : nullptr; }

void VTaskMgr::Yield() {
    if (!_CurrentTaskIsFiber())
        return;
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->Yield();
        scheduler->Release();
    }
}

void VTaskMgr::YieldNow() {
    if (_CurrentTaskIsFiber()) {
        if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
            scheduler->YieldNow();
            scheduler->Release();
        }
        // A fiber returns here even when no scheduler was found; yielding the thread is only for
        // preemptive tasks and host threads.
        return;
    }
    XMacTaskMgr::YieldThread();
}

void VTaskMgr::YieldToFiber(VTask* task) { sInstance.fMacTaskMgr->YieldToFiber(task); }

// Without a scheduler this returns at once, so its return alone does not prove that the flag
// changed. The reference held during the wait keeps the scheduler alive if another is installed
// meanwhile.
void VTaskMgr::CurrentFiberWaitFlag(int32_t* flag, int32_t value) {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->WaitFlag(flag, value);
        scheduler->Release();
    }
}

void VTaskMgr::CurrentFiberWaitFlagWithTimeout(int32_t* flag, int32_t value, int32_t milliseconds) {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->WaitFlagWithTimeout(flag, value, milliseconds);
        scheduler->Release();
    }
}

// Reaches only the scheduler installed at this moment; the setting is not stored here, so a
// scheduler installed later does not receive it.
void VTaskMgr::SetSystemEventPolling(bool polling) {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->SetSystemEventPolling(polling);
        scheduler->Release();
    }
}

void VTaskMgr::WakeUpSystemEventPolling() {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->WakeUpSystemEventPolling();
        scheduler->Release();
    }
}

void VTaskMgr::PollAndExecuteUpdateEvent() {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->PollAndExecuteUpdateEvent();
        scheduler->Release();
    }
}

void VTaskMgr::SetDirectUpdate(bool direct) {
    if (IFiberScheduler* scheduler = sInstance._RetainCurrentFiberScheduler()) {
        scheduler->SetDirectUpdate(direct);
        scheduler->Release();
    }
}

// ---- Delayed messages ------------------------------------------------------------------------------

bool VTaskMgr::RegisterDelayedMessage(VMessage* message, int32_t delayMilliseconds) {
    if (message == nullptr)
        return true;
    // 64-bit arithmetic: delay × 60 overflows 32 bits for delays above ten hours.
    const uint32_t delayTicks = uint32_t(int64_t(delayMilliseconds) * 60 / 1000);
    StTaskMgrLocker locker(this);
    // 500 milliseconds make 30 ticks, while 10 milliseconds truncate to 0 and make the message due
    // as soon as the tick count moves on. The sum may wrap, which _CheckDelayedMessages allows
    // for.
    const uint32_t due = VSystem::GetCurrentTicks() + delayTicks;
    message->Retain();
    fDelayedMessages.push_back(message);
    fDueTicks.push_back(due);
    return true;
}

// Removes the first match in order of registration, not of due time, from both parallel vectors,
// whose indexes must stay in step. The list's reference passes to the caller. Taking one message
// per call lets the caller repost or abort it outside the lock.
template <class Match> VMessage* VTaskMgr::_TakeDelayedMessage(Match&& match) {
    StTaskMgrLocker locker(this);
    for (size_t i = 0; i < fDelayedMessages.size(); ++i) {
        if (match(fDelayedMessages[i], fDueTicks[i])) {
            VMessage* message = fDelayedMessages[i];
            fDelayedMessages.erase(fDelayedMessages.begin() + ptrdiff_t(i));
            fDueTicks.erase(fDueTicks.begin() + ptrdiff_t(i));
            return message;
        }
    }
    return nullptr;
}

void VTaskMgr::_CheckDelayedMessages() {
    // Read once for the whole pass, so a message registered again meanwhile with a delay of 0 or
    // more is not due before `now` and cannot keep the loop running. With a due tick of 0xFFFFFFFE
    // and `now` at 3, the difference is -5 and the message goes out.
    const uint32_t now = VSystem::GetCurrentTicks();
    // Ticks wrap: the due tick is before now when the difference is negative.
    while (VMessage* due = _TakeDelayedMessage([now](VMessage*, uint32_t tick) { return int32_t(tick - now) < 0; })) {
        due->RePost();
        due->Release();
    }
}

void VTaskMgr::CancelMessages(const IMessageable* target) {
    while (VMessage* message = _TakeDelayedMessage(
               [target](VMessage* delayed, uint32_t) { return delayed->_GetContextTarget() == target; })) {
        message->Abort();
        message->Release();
    }
    // The queues are cancelled outside the manager's lock: aborting wakes senders, which may need it.
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (auto& task : tasks)
        task->CancelMessages(target);
}

int32_t VTaskMgr::CountMessagesFor(const IMessageable* target) const {
    int32_t count = 0;
    {
        StTaskMgrLocker locker(this);
        for (VMessage* message : fDelayedMessages) {
            if (message->_GetContextTarget() == target)
                ++count;
        }
    }
    // The queues are counted after the lock is released, so the total is not a snapshot of one
    // instant: a message that moves from the delayed list to a queue in between can be counted
    // twice.
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (auto& task : tasks)
        count += task->CountMessagesFor(target);
    return count;
}

int32_t VTaskMgr::CountDelayedMessages() const {
    StTaskMgrLocker locker(this);
    return int32_t(fDelayedMessages.size());
}

} // namespace corv
