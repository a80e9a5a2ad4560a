// Messages between tasks: the message, its target mixin and the context that links them.
#include "corvel/kernel/VMessage.h"

#include "corvel/kernel/VMessageQueue.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/internal/VSpinFlag.h"

#include <algorithm>
#include <utility>

namespace corv {

using internal::StSpinFlagLocker;

// ---- VMessagingContext and IMessageable ------------------------------------------------------------

VMessagingContext::VMessagingContext(IMessageable* target)
    : fTarget(target), fMessagingTask(VTaskMgr::GetCurrentTaskID()) {}

// The reference that comes with `new` belongs to this object until the destructor releases it. The
// context starts out bound to the task that constructs the target.
IMessageable::IMessageable() : fMessagingContext(new VMessagingContext(this)) {}

// Messages in flight may keep the context alive after the target is gone, so the target pointer is
// cleared before this reference is dropped.
IMessageable::~IMessageable() {
    fMessagingContext->_ClearTarget();
    fMessagingContext->Release();
}

void IMessageable::DoMessage(VMessage*) {}

void IMessageable::StartMessaging() { fMessagingContext->SetEnabled(true); }

// The enabled flag is tested when a message is sent, posted or reposted. Execute does not test it,
// so messages already queued are not withdrawn here.
void IMessageable::StopMessaging() { fMessagingContext->SetEnabled(false); }

VTaskID IMessageable::GetMessagingTask() const { return fMessagingContext->GetMessagingTask(); }

void IMessageable::SetMessagingTask(VTaskID id) { fMessagingContext->SetMessagingTask(id); }

VMessagingContext* IMessageable::RetainMessagingContext() const {
    fMessagingContext->Retain();
    return fMessagingContext;
}

// ---- VMessage: context handling --------------------------------------------------------------------

namespace {

/// The task listed under the context's task id, not dead, when the context accepts messages; retained.
VTask* RetainContextTask(const VMessagingContext* context) {
    if (context == nullptr || !context->IsEnabled() || context->GetTarget() == nullptr)
        return nullptr;
    const VTaskID id = context->GetMessagingTask();
    return id != 0 ? VTaskMgr::Get()->RetainTaskByID(id) : nullptr;
}

/// Removes a withdrawn message from the queue of the task it was queued for, so that no stale entry is
/// left to take a later flight's context.
void RemoveFromTaskQueue(VMessage* message, VTaskID taskID) {
    if (taskID == 0)
        return;
    if (VTask* task = VTaskMgr::Get()->RetainTaskByID(taskID)) {
        if (VMessageQueue* queue = task->RetainMessageQueue()) {
            queue->RemoveMessage(message);
            queue->Release();
        }
        task->Release();
    }
}

} // namespace

VMessage::~VMessage() {
    if (fContext != nullptr)
        fContext->Release();
    if (fSyncEvent != nullptr)
        fSyncEvent->Release();
    if (fReplyQueue != nullptr)
        fReplyQueue->Release();
}

// This exchange decides who ends a flight. Execute, Abort and a sender that timed out all come
// through here, and just one of them gets the non-null context, together with its reference; the
// others see null and back off.
VMessagingContext* VMessage::_TakeContext() {
    StSpinFlagLocker locker(fContextLock);
    return std::exchange(fContext, nullptr);
}

void VMessage::_InstallContext(VMessagingContext* context) {
    VMessagingContext* old;
    {
        StSpinFlagLocker locker(fContextLock);
        old = std::exchange(fContext, context);
    }
    // The old context is released after the spin lock is dropped, so that whatever Release sets
    // off does not run under it.
    if (old != nullptr)
        old->Release();
}

void VMessage::_DropContext() {
    if (VMessagingContext* context = _TakeContext())
        context->Release();
}

bool VMessage::IsInFlight() const {
    StSpinFlagLocker locker(fContextLock);
    return fContext != nullptr;
}

IMessageable* VMessage::_GetContextTarget() const {
    StSpinFlagLocker locker(fContextLock);
    return fContext != nullptr ? fContext->GetTarget() : nullptr;
}

// Consumes the caller's reference to `context` in every case: it is either installed in the
// message or released. A non-null result is retained and must be released by the caller.
VTask* VMessage::_InstallContextAndRetainTask(VMessagingContext* context) {
    fAnswered.store(false);
    fAborted.store(false);
    if (context == nullptr)
        return nullptr;
    VTask* task = RetainContextTask(context);
    if (task == nullptr) {
        context->Release();
        return nullptr;
    }
    _InstallContext(context);
    return task;
}

// A null target installs nothing and merely reports whether the message is in flight. Neither the
// enabled flag nor the existence of the task is checked here.
bool VMessage::ActivateContext(IMessageable* target) {
    if (target != nullptr)
        _InstallContext(target->RetainMessagingContext());
    return IsInFlight();
}

// ---- VMessage: hooks -------------------------------------------------------------------------------

uint32_t VMessage::GetCoalescingSignature() const { return 0; }

void VMessage::DoExecute() {
    if (fExecutingTarget != nullptr)
        fExecutingTarget->DoMessage(this);
}

bool VMessage::DoCoalesce(VMessage*) { return true; }

void VMessage::_DoExecuteFor(IMessageable* target) {
    IMessageable* previous = fExecutingTarget;
    fExecutingTarget = target;
    DoExecute();
    // Restoring the previous target, rather than null, keeps an outer execution of the same
    // message intact when executions nest.
    fExecutingTarget = previous;
}

// ---- VMessage: execution and abort -----------------------------------------------------------------

void VMessage::_Conclude(std::atomic<bool>& outcome, VMessagingContext* context) {
    // The waiters are noted (and held) before the sender can see the outcome and leave with the message:
    // nothing of this message is touched after the store.
    VRefPtr<VSyncEvent> event(fSyncEvent);
    VRefPtr<VMessageQueue> replyQueue(fReplyQueue);
    outcome.store(true);
    context->Release();
    if (event)
        event->Unlock();
    if (replyQueue)
        replyQueue->SetEvent();
}

void VMessage::Execute() {
    // Held by a smart pointer: a task that exits from inside DoExecute still releases it.
    VRefPtr<VMessagingContext> context;
    // Taking the context first means a message that was aborted or withdrawn is skipped, and that
    // the message no longer counts as in flight while DoExecute runs.
    context.Adopt(_TakeContext());
    if (!context)
        return;
    _DoExecuteFor(context->GetTarget());
    _Conclude(fAnswered, context.Forget());
}

// Has an effect only while the context is still installed. Once Execute has taken it, the message
// runs to its end and is marked answered, not aborted.
void VMessage::Abort() {
    if (VMessagingContext* context = _TakeContext())
        _Conclude(fAborted, context);
}

void VMessage::RePost() {
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    VTask* task = RetainContextTask(context);
    if (task == nullptr) {
        context->Release();
        return;
    }
    // The context goes back before the message is queued, since the other task may call Execute at
    // once and would skip a message without one.
    _InstallContext(context);
    if (!task->AddMessage(this))
        _DropContext(); // refused by coalescing: not queued, so not in flight either
    task->Release();
}

// ---- VMessage: sending and posting -----------------------------------------------------------------

bool VMessage::SendTo(IMessageable* target, int32_t milliseconds) {
    if (target == nullptr || IsInFlight())
        return false;
    return _Send(target->RetainMessagingContext(), milliseconds, false);
}

bool VMessage::SendTo(IMessageable* target) {
    if (target == nullptr || IsInFlight())
        return false;
    return _Send(target->RetainMessagingContext(), 0, true);
}

bool VMessage::_Send(VMessagingContext* context, int32_t milliseconds, bool withoutLimit) {
    fAnswered.store(false);
    fAborted.store(false);
    if (context == nullptr)
        return false;
    // Read now because the next call gives the reference away, and the id is needed later to find
    // the queue if the wait times out.
    const VTaskID taskID = context->GetMessagingTask();
    VTask* task = _InstallContextAndRetainTask(context);
    if (task == nullptr)
        return false;
    bool result = false;
    // A task that sends to itself runs the message directly. Waiting would block the very task
    // that has to execute it.
    if (task == VTask::GetCurrent()) {
        _DoExecuteFor(_GetContextTarget());
        fAnswered.store(true);
        result = true;
    } else {
        auto* event = new VSyncEvent;
        // Must be set before AddMessage: the target task can finish the message immediately, and
        // _Conclude signals only the event it finds here.
        fSyncEvent = event;
        if (task->AddMessage(this)) {
            const bool signalled = withoutLimit ? event->Lock() : event->Lock(milliseconds);
            if (signalled) {
                // Both Execute and Abort signal the event, so the flag tells which of them ended
                // the message.
                result = !fAborted.load();
            } else if (VMessagingContext* withdrawn = _TakeContext()) {
                // Not started: withdrawn, and out of the target's queue.
                fAborted.store(true);
                withdrawn->Release();
                RemoveFromTaskQueue(this, taskID);
                result = false;
            } else {
                // Being executed right now: its end is near.
                event->Lock();
                result = !fAborted.load();
            }
        }
    }
    task->Release();
    // Releases the context left by direct execution or by a refused AddMessage; after a queued
    // flight it has already been taken and this does nothing.
    _DropContext();
    if (VSyncEvent* event = fSyncEvent) {
        fSyncEvent = nullptr;
        event->Release();
    }
    return result;
}

bool VMessage::_Post(VMessagingContext* context, bool executeAtOnce) {
    fAnswered.store(false);
    fAborted.store(false);
    VTask* task = _InstallContextAndRetainTask(context);
    if (task == nullptr) {
        _DropContext();
        return false;
    }
    if (executeAtOnce && task == VTask::GetCurrent()) {
        _DoExecuteFor(_GetContextTarget());
        fAnswered.store(true);
        _DropContext();
        task->Release();
        return true;
    }
    const bool queued = task->AddMessage(this);
    if (!queued)
        _DropContext();
    task->Release();
    return queued;
}

// Consumes the reference to `context`. The task is looked up only to refuse a target that cannot
// receive now, and is not kept during the delay. The installed context makes the message count as
// in flight while it waits.
bool VMessage::_PostDelayed(VMessagingContext* context, int32_t delayMilliseconds) {
    if (context == nullptr)
        return false;
    fAnswered.store(false);
    fAborted.store(false);
    VTask* task = RetainContextTask(context);
    if (task == nullptr) {
        context->Release();
        return false;
    }
    task->Release();
    _InstallContext(context);
    return VTaskMgr::Get()->RegisterDelayedMessage(this, delayMilliseconds);
}

bool VMessage::PostTo(IMessageable* target, bool executeAtOnce, int32_t delayMilliseconds) {
    if (target == nullptr)
        return false;
    // Posting a message already in flight counts as success but changes nothing: the earlier
    // target and delay stay in force. The sending functions answer false in this case.
    if (IsInFlight())
        return true;
    VMessagingContext* context = target->RetainMessagingContext();
    if (delayMilliseconds > 0)
        return _PostDelayed(context, delayMilliseconds);
    return _Post(context, executeAtOnce);
}

bool VMessage::SendOrPostTo(VMessagingContext* context, int32_t delayMilliseconds, bool executeAtOnce, bool send,
                            int32_t sendMilliseconds) {
    if (context == nullptr || IsInFlight())
        return false;
    // _PostDelayed, _Send and _Post each consume one reference, so one is added here and the
    // caller keeps its own. A positive delay wins over `send`: with a delay of 50 and `send` true,
    // the call returns without waiting.
    context->Retain();
    if (delayMilliseconds > 0)
        return _PostDelayed(context, delayMilliseconds);
    if (send)
        return _Send(context, sendMilliseconds, false);
    return _Post(context, executeAtOnce);
}

// Waits while executing the caller's own messages, so two tasks that wait for each other in this
// way can still serve one another.
bool VMessage::PostToAndWaitExecutingMessages(IMessageable* target, int32_t milliseconds) {
    if (target == nullptr || IsInFlight())
        return false;
    VTask* caller = VTask::GetCurrent();
    if (caller == nullptr)
        return false;
    // Set before posting, so that _Conclude finds the queue to signal however quickly the target
    // finishes.
    fReplyQueue = caller->RetainMessageQueue();
    const uint32_t start = VSystem::GetCurrentTime();
    VMessagingContext* context = target->RetainMessagingContext();
    const VTaskID taskID = context->GetMessagingTask();
    const bool posted = _Post(context, true);
    if (posted && !Answered()) {
        for (;;) {
            // The unsigned subtraction survives a wrap of the 32-bit clock: from 0xFFFFFFF0 to
            // 0x00000010 gives 32 elapsed milliseconds.
            const int64_t elapsed = int64_t(uint32_t(VSystem::GetCurrentTime() - start));
            const int64_t remaining = std::max<int64_t>(int64_t(milliseconds) - elapsed, 0);
            // Waits in slices of at most 1000 ms, so a limit of 2500 gives about 1000, 1000 and
            // 500. Abort and the caller's own state are thus looked at between slices.
            VTask::ExecuteMessagesWithTimeout(int32_t(std::min<int64_t>(remaining, 1000)), true);
            if (Answered())
                break;
            // Tested after Answered, so an answer that arrives in the last slice still counts even
            // if the limit has passed.
            if (int64_t(uint32_t(VSystem::GetCurrentTime() - start)) >= int64_t(milliseconds) || IsAborted())
                break;
            if (caller->GetState() >= TS_DYING)
                break;
        }
        if (!Answered()) {
            // Getting the context proves that execution has not begun, so the message can be
            // withdrawn. Otherwise the loop below stays until the outcome is stored, because the
            // message is still in use.
            if (VMessagingContext* withdrawn = _TakeContext()) {
                fAborted.store(true);
                withdrawn->Release();
                RemoveFromTaskQueue(this, taskID);
            } else {
                while (!Answered() && !IsAborted())
                    VTask::Sleep(10);
            }
        }
    }
    VMessageQueue* replyQueue = fReplyQueue;
    fReplyQueue = nullptr;
    if (replyQueue != nullptr)
        replyQueue->Release();
    return Answered();
}

bool VMessage::PostToAndWaitExecutingMessages(IMessageable* target) {
    if (target == nullptr || IsInFlight())
        return false;
    VTask* caller = VTask::GetCurrent();
    if (caller == nullptr)
        return false;
    fReplyQueue = caller->RetainMessageQueue();
    const bool posted = _Post(target->RetainMessagingContext(), true);
    if (posted) {
        while (!Answered() && !IsAborted())
            VTask::ExecuteMessagesWithTimeout(1000, true);
    }
    VMessageQueue* replyQueue = fReplyQueue;
    fReplyQueue = nullptr;
    if (replyQueue != nullptr)
        replyQueue->Release();
    // A refused post leaves both flags cleared, so `posted` supplies the false; an aborted message
    // answers false although it was posted.
    return IsAborted() ? false : posted;
}

} // namespace corv
