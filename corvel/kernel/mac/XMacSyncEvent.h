// The platform event behind VSyncEvent: a mutex, a condition variable and a signalled flag.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace corv {

/// A manual-reset event on POSIX threads. Lock waits until the flag is set; Unlock sets it and wakes
/// every waiter; the flag stays set until Reset.
class XMacSyncEvent {
public:
    XMacSyncEvent();
    ~XMacSyncEvent();
    XMacSyncEvent(const XMacSyncEvent&) = delete;
    XMacSyncEvent& operator=(const XMacSyncEvent&) = delete;

    /// Waits without limit until the flag is set. Returns true.
    bool Lock();
    /// Waits at most `milliseconds` (only tests the flag when <= 0). Returns the flag; a wake-up
    /// before the time is up is not followed by another wait.
    bool Lock(int32_t milliseconds);
    /// Sets the flag and wakes every waiter. Returns true.
    bool Unlock();
    /// Clears the flag under the mutex.
    void Reset();
    bool IsSignaled() const;

private:
    mutable pthread_mutex_t fMutex;
    pthread_cond_t fCondition;
    bool fSignaled = false;
};

} // namespace corv
