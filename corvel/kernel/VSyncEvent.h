// Events that tasks wait on.
#pragma once

#include "corvel/kernel/IRefCountable.h"

#include <atomic>
#include <cstdint>

namespace corv {

class XMacSyncEvent;

/// Common part of the synchronisation objects: the number of fiber tasks waiting.
class VSyncObject {
public:
    int32_t GetFiberWaiters() const { return fFiberWaiters.load(); }

protected:
    std::atomic<int32_t> fFiberWaiters{0};
};

/// A reference-counted manual-reset event. Unsignalled when made; Unlock signals it and it stays
/// signalled, so later Lock calls return at once. Free it with Release, never with delete.
class VSyncEvent : public IRefCountable, public VSyncObject {
public:
    VSyncEvent();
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
    /// The platform event, made with this one and owned by it.
    XMacSyncEvent* fEvent;
    /// A plain word, changed with VInterlocked: the fiber scheduler watches it through a pointer.
    int32_t fStamp = 0;
};

} // namespace corv
