// Events that tasks wait on.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/mac/XMacSyncEvent.h"

namespace corv {

/// Common part of the synchronisation objects: the number of fiber tasks waiting.
class VSyncObject {
public:
    int32_t GetFiberWaiters() const { return fFiberWaiters; }

protected:
    int32_t fFiberWaiters = 0;
};

/// A reference-counted manual-reset event. Unsignalled when made; Unlock signals it and it stays
/// signalled, so later Lock calls return at once. Free it with Release, never with delete.
class VSyncEvent : public IRefCountable, public VSyncObject {
public:
    VSyncEvent() = default;
    VSyncEvent(const VSyncEvent&) = delete;
    VSyncEvent& operator=(const VSyncEvent&) = delete;

    /// Waits without limit until the event is signalled. Returns true.
    bool Lock();
    /// Waits at most `milliseconds`; with 0 or less only tests the flag. Returns whether signalled.
    bool Lock(int32_t milliseconds);
    /// Signals the event. Returns true.
    bool Unlock();
    /// Clears the signalled flag (used by the condition variable).
    void Reset();

    /// Incremented at every signal; fiber waiters watch it.
    int32_t GetStamp() const;

protected:
    ~VSyncEvent() override;

private:
    XMacSyncEvent fEvent;
    int32_t fStamp = 0;
};

} // namespace corv
