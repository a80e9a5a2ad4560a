// The platform event behind VSyncEvent: a mutex, a condition variable and a signalled flag.
#include "corvel/kernel/mac/XMacSyncEvent.h"

#include "corvel/kernel/mac/XMacSystem.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace corv {

XMacSyncEvent::XMacSyncEvent() {
    pthread_mutex_init(&fMutex, nullptr);
    // Time-outs are relative: measure them on the monotonic clock so that setting the wall clock
    // neither shortens nor stretches a wait.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&fCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

XMacSyncEvent::~XMacSyncEvent() {
    // A condition that still has waiters reports busy: wake them and try again.
    while (pthread_cond_destroy(&fCondition) == EBUSY) {
        pthread_cond_broadcast(&fCondition);
        sched_yield();
    }
    pthread_mutex_destroy(&fMutex);
}

bool XMacSyncEvent::Lock() {
    pthread_mutex_lock(&fMutex);
    while (!fSignaled)
        pthread_cond_wait(&fCondition, &fMutex);
    pthread_mutex_unlock(&fMutex);
    return true;
}

bool XMacSyncEvent::Lock(int32_t milliseconds) {
    pthread_mutex_lock(&fMutex);
    if (milliseconds > 0 && !fSignaled) {
        const timespec deadline = XMacSystem::GetMonotonicDeadline(milliseconds);
        pthread_cond_timedwait(&fCondition, &fMutex, &deadline);
    }
    const bool signaled = fSignaled;
    pthread_mutex_unlock(&fMutex);
    return signaled;
}

bool XMacSyncEvent::Unlock() {
    pthread_mutex_lock(&fMutex);
    fSignaled = true;
    pthread_cond_broadcast(&fCondition);
    pthread_mutex_unlock(&fMutex);
    return true;
}

void XMacSyncEvent::Reset() {
    pthread_mutex_lock(&fMutex);
    fSignaled = false;
    pthread_mutex_unlock(&fMutex);
}

bool XMacSyncEvent::IsSignaled() const {
    pthread_mutex_lock(&fMutex);
    const bool signaled = fSignaled;
    pthread_mutex_unlock(&fMutex);
    return signaled;
}

} // namespace corv
