// The message queue of a task.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <deque>

namespace corv {

class IMessageable;
class VMessage;
class VSyncEvent;

/// A first-in first-out queue of retained messages with a not-empty event. The event is signalled
/// while the queue holds messages, and by SetEvent, which wakes a waiter without giving it a message.
/// Every operation takes the queue's lock.
class VMessageQueue : public VObject, public IRefCountable {
public:
    VMessageQueue();

    /// Queues `message` (retained), unless a queued message with the same non-zero coalescing
    /// signature refuses it (DoCoalesce answers false): then false.
    bool AddMessage(VMessage* message);
    /// The first message, removed and handed over with the queue's reference; null when empty.
    VMessage* RetainMessage();
    /// As RetainMessage, without taking the lock. Requires: the caller holds the queue's lock.
    VMessage* _RetainMessage();
    /// Waits at most `milliseconds` for the event, then answers the first message. Null when the wait
    /// timed out (`outTimedOut` set) or was ended by SetEvent (`outTimedOut` cleared).
    VMessage* RetainMessageWithTimeout(int32_t milliseconds, bool* outTimedOut = nullptr);
    /// Wakes a waiter of RetainMessageWithTimeout without a message.
    void SetEvent();
    /// Aborts and removes the messages for `target` (a message without context matches null).
    void CancelMessages(const IMessageable* target);
    /// Aborts and removes every message.
    void CancelMessages();
    /// Removes the first occurrence of `message` without aborting it; whether it was queued.
    bool RemoveMessage(VMessage* message);
    int32_t CountMessages() const;
    int32_t CountMessagesFor(const IMessageable* target) const;
    bool IsEmpty() const;
    /// + 1 for every message added and every SetEvent.
    int32_t GetStamp() const;

protected:
    /// Releases the queued messages without aborting them.
    ~VMessageQueue() override;

private:
    /// Resets the event when the queue is empty and no SetEvent is pending. Requires: the lock is held.
    void _ResetEventIfIdle();

    std::deque<VMessage*> fMessages;
    mutable VCriticalSection fLock;
    VSyncEvent* fEvent;
    /// Changed under the lock; read without it by GetStamp.
    std::atomic<int32_t> fStamp{0};
    bool fWoken = false;
};

} // namespace corv
