// Messages between tasks: the message, its target mixin and the context that links them.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"

#include <atomic>

namespace corv {

class IMessageable;
class VMessage;
class VMessageQueue;
class VSyncEvent;
class VTask;

/// The link between messages and a target: the target (not retained, cleared when the target is
/// destroyed), the id of the task the target belongs to, and whether it accepts messages.
class VMessagingContext : public VObject, public IRefCountable {
public:
    /// `target` belongs to the calling thread's task and accepts messages.
    explicit VMessagingContext(IMessageable* target);

    IMessageable* GetTarget() const { return fTarget.load(); }
    /// The task id of the target; 0 once the target is gone.
    VTaskID GetMessagingTask() const { return fTarget.load() != nullptr ? fMessagingTask.load() : 0; }
    void SetMessagingTask(VTaskID id) { fMessagingTask.store(id); }
    bool IsEnabled() const { return fEnabled.load(); }
    void SetEnabled(bool enabled) { fEnabled.store(enabled); }
    void _ClearTarget() { fTarget.store(nullptr); }

private:
    std::atomic<IMessageable*> fTarget;
    std::atomic<VTaskID> fMessagingTask;
    std::atomic<bool> fEnabled{true};
};

/// An object that receives messages. It belongs to one task, its messaging task: the task of the
/// thread that created it unless another is set. Messages still in flight when it is destroyed reach
/// nobody.
class IMessageable {
public:
    IMessageable();
    virtual ~IMessageable();
    IMessageable(const IMessageable&) = delete;
    IMessageable& operator=(const IMessageable&) = delete;

    /// Receives a message whose DoExecute is the default one; does nothing by default.
    virtual void DoMessage(VMessage* message);

    /// Accepts / refuses new messages.
    void StartMessaging();
    void StopMessaging();
    /// The id of the task the object belongs to; 0 when it has none.
    VTaskID GetMessagingTask() const;
    void SetMessagingTask(VTaskID id);
    /// The context, retained for the caller, or null.
    VMessagingContext* RetainMessagingContext() const;

private:
    VMessagingContext* fMessagingContext;
};

/// A reference-counted message to an IMessageable. A message is idle (no context), in flight (context
/// installed: queued, delayed or being sent), then answered or aborted; it executes at most once per
/// flight, because whoever takes its context out (execution, abort, withdrawal) is the only one to act.
class VMessage : public VObject, public IRefCountable {
public:
    VMessage() = default;
    VMessage(const VMessage&) = delete;
    VMessage& operator=(const VMessage&) = delete;

    /// 0 (the default): the message never coalesces with another.
    virtual uint32_t GetCoalescingSignature() const;
    /// The message's work; the default hands the message to its target's DoMessage.
    virtual void DoExecute();
    /// Asked of a queued message when a newer one with the same signature arrives: true (the default)
    /// queues the newer one too, false drops it.
    virtual bool DoCoalesce(VMessage* newer);

    /// Waits until the target's task has executed the message, at most `milliseconds`; executes it at
    /// once when the target belongs to the caller's task. False for a null target, a message in flight,
    /// a target that accepts no message or whose task does not run, a time-out, or an abort.
    bool SendTo(IMessageable* target, int32_t milliseconds);
    /// As above, waiting without limit.
    bool SendTo(IMessageable* target);
    /// Queues the message for the target's task (executes it at once when `executeAtOnce` and the
    /// target belongs to the caller's task); with a positive `delayMilliseconds` it is queued once the
    /// delay has passed. True at once, with nothing done, for a message already in flight.
    bool PostTo(IMessageable* target, bool executeAtOnce = false, int32_t delayMilliseconds = 0);
    /// Posts the message and executes the caller's own messages until it is answered, at most
    /// `milliseconds`. Answers whether it was answered. Requires: the caller is a task.
    bool PostToAndWaitExecutingMessages(IMessageable* target, int32_t milliseconds);
    bool PostToAndWaitExecutingMessages(IMessageable* target);
    /// Sends (with `send`, waiting at most `sendMilliseconds`) or posts the message to a context.
    bool SendOrPostTo(VMessagingContext* context, int32_t delayMilliseconds, bool executeAtOnce, bool send,
                      int32_t sendMilliseconds);

    /// Takes the context out and runs DoExecute for its target, then wakes the sender. Nothing when the
    /// message was aborted, withdrawn or already executed.
    void Execute();
    /// Takes the context out and marks the message aborted, waking the sender. Nothing when the message
    /// is not in flight.
    void Abort();
    bool Answered() const { return fAnswered.load(); }
    void AnswerIt() { fAnswered.store(true); }
    bool IsAborted() const { return fAborted.load(); }
    /// Whether a context is installed: the message is queued, delayed or being sent.
    bool IsInFlight() const;

    /// Installs the target's context (retained; the previous one released); whether there is one now.
    bool ActivateContext(IMessageable* target);
    /// Queues a delayed message for its target's task now; drops it (without aborting it) when the
    /// target refuses messages or its task no longer runs.
    void RePost();
    /// Clears answered and aborted; with an enabled context whose target's task is listed and not dead,
    /// installs the context and answers that task, retained; otherwise releases the context and answers
    /// null. `context` brings one reference, which is handed over.
    VTask* _InstallContextAndRetainTask(VMessagingContext* context);

    /// The target the message is being executed for, during DoExecute; null otherwise.
    IMessageable* GetTarget() const { return fExecutingTarget; }
    /// The target of the installed context, or null (for queue and manager look-ups).
    IMessageable* _GetContextTarget() const;
    /// Takes the context out and releases it, without aborting: the message is dropped.
    void _DropContext();

protected:
    ~VMessage() override;

private:
    bool _Send(VMessagingContext* context, int32_t milliseconds, bool withoutLimit);
    bool _Post(VMessagingContext* context, bool executeAtOnce);
    bool _PostDelayed(VMessagingContext* context, int32_t delayMilliseconds);
    /// Installs `context` (handed over) in place of the current one, which is released.
    void _InstallContext(VMessagingContext* context);
    /// Takes the context out; the caller gets its reference. Null when none.
    VMessagingContext* _TakeContext();
    void _DoExecuteFor(IMessageable* target);
    /// Sets `outcome` (answered or aborted), releases the taken `context` and wakes the sender: the sync
    /// event and the reply queue, when present.
    void _Conclude(std::atomic<bool>& outcome, VMessagingContext* context);

    /// Guarded by the spin flag of fContextLock, so that look-ups of its target never read a context
    /// that another thread is releasing.
    VMessagingContext* fContext = nullptr;
    mutable std::atomic<int32_t> fContextLock{0};
    VSyncEvent* fSyncEvent = nullptr;
    VMessageQueue* fReplyQueue = nullptr;
    std::atomic<bool> fAnswered{false};
    std::atomic<bool> fAborted{false};
    IMessageable* fExecutingTarget = nullptr;
};

} // namespace corv
