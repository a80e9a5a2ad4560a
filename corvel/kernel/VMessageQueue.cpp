// The message queue of a task.
#include "corvel/kernel/VMessageQueue.h"

#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VSyncEvent.h"

#include <vector>

namespace corv {

// Keeps retained messages in arrival order and an event in step with them: adding to an empty
// queue signals the event, and taking the last message out resets it unless a SetEvent is still
// pending in fWoken. Readers wait on the event outside the lock and then look at the queue under
// it, so a signalled wait may still find nothing. Each queued pointer carries one reference, which
// passes to the reader or is released on removal.
VMessageQueue::VMessageQueue() : fEvent(new VSyncEvent) {}

VMessageQueue::~VMessageQueue() {
    for (VMessage* message : fMessages)
        message->Release();
    fEvent->Release();
}

void VMessageQueue::_ResetEventIfIdle() {
    // A pending SetEvent keeps the event signalled until a waiter consumes it.
    if (fMessages.empty() && !fWoken)
        fEvent->Reset();
}

bool VMessageQueue::AddMessage(VMessage* message) {
    if (message == nullptr)
        return false;
    const uint32_t signature = message->GetCoalescingSignature();
    StLocker locker(&fLock);
    if (signature != 0) {
        for (VMessage* queued : fMessages) {
            if (queued->GetCoalescingSignature() == signature) {
                // Runs with the queue's lock held, and only the first queued message with this
                // signature is asked. A refusal leaves the queue, the event and the stamp
                // untouched.
                if (!queued->DoCoalesce(message))
                    return false;
                break;
            }
        }
    }
    // Tested before the push: only the step from empty to one message has to signal, since the
    // event then stays signalled until the queue is idle again.
    if (fMessages.empty())
        fEvent->Unlock();
    ++fStamp;
    message->Retain();
    fMessages.push_back(message);
    return true;
}

VMessage* VMessageQueue::RetainMessage() {
    StLocker locker(&fLock);
    return _RetainMessage();
}

VMessage* VMessageQueue::_RetainMessage() {
    if (fMessages.empty())
        return nullptr;
    VMessage* message = fMessages.front();
    fMessages.pop_front();
    _ResetEventIfIdle();
    return message;
}

VMessage* VMessageQueue::RetainMessageWithTimeout(int32_t milliseconds, bool* outTimedOut) {
    // The wait comes before the lock, because AddMessage and SetEvent need that lock to signal the
    // event.
    const bool signalled = fEvent->Lock(milliseconds);
    if (outTimedOut != nullptr)
        *outTimedOut = !signalled;
    StLocker locker(&fLock);
    // A pending SetEvent wins over queued messages: this call answers null, the event stays
    // signalled if messages remain, and the next call takes the first one. It also overrides a
    // time-out that ended just before the lock was taken.
    if (fWoken) {
        if (outTimedOut != nullptr)
            *outTimedOut = false;
        fWoken = false;
        _ResetEventIfIdle();
        return nullptr;
    }
    if (!signalled)
        return nullptr;
    VMessage* message = _RetainMessage();
    if (message == nullptr)
        _ResetEventIfIdle(); // another reader took the last message first
    return message;
}

void VMessageQueue::SetEvent() {
    StLocker locker(&fLock);
    ++fStamp;
    fWoken = true;
    fEvent->Unlock();
}

void VMessageQueue::CancelMessages(const IMessageable* target) {
    std::vector<VMessage*> cancelled;
    {
        StLocker locker(&fLock);
        for (auto it = fMessages.begin(); it != fMessages.end();) {
            if ((*it)->_GetContextTarget() == target) {
                cancelled.push_back(*it);
                it = fMessages.erase(it);
            } else {
                ++it;
            }
        }
        _ResetEventIfIdle();
    }
    // Aborting wakes the senders, which may take other queues' locks: done outside this one.
    for (VMessage* message : cancelled) {
        // The queue's reference is given up after Abort, so the message is still alive while it
        // wakes its sender.
        message->Abort();
        message->Release();
    }
}

void VMessageQueue::CancelMessages() {
    std::deque<VMessage*> cancelled;
    {
        StLocker locker(&fLock);
        cancelled.swap(fMessages);
        _ResetEventIfIdle();
    }
    for (VMessage* message : cancelled) {
        message->Abort();
        message->Release();
    }
}

bool VMessageQueue::RemoveMessage(VMessage* message) {
    VMessage* removed = nullptr;
    {
        StLocker locker(&fLock);
        for (auto it = fMessages.begin(); it != fMessages.end(); ++it) {
            if (*it == message) {
                removed = *it;
                fMessages.erase(it);
                break;
            }
        }
        _ResetEventIfIdle();
    }
    if (removed == nullptr)
        return false;
    // Released outside the lock, as this may be the last reference and run the message's
    // destructor.
    removed->Release();
    return true;
}

int32_t VMessageQueue::CountMessages() const {
    StLocker locker(&fLock);
    return int32_t(fMessages.size());
}

int32_t VMessageQueue::CountMessagesFor(const IMessageable* target) const {
    StLocker locker(&fLock);
    int32_t count = 0;
    for (VMessage* message : fMessages) {
        if (message->_GetContextTarget() == target)
            ++count;
    }
    return count;
}

bool VMessageQueue::IsEmpty() const {
    StLocker locker(&fLock);
    return fMessages.empty();
}

int32_t VMessageQueue::GetStamp() const { return fStamp.load(); }

} // namespace corv
