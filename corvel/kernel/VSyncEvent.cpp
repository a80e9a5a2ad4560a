// Events that tasks wait on.
#include "corvel/kernel/VSyncEvent.h"

#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacSyncEvent.h"

namespace corv {

// A task that is not preemptive (a fiber, or the main task in fiber mode) never blocks its thread
// here: it watches the stamp through the fiber scheduler, which lets the other fibers run. Every other
// caller, a host thread that is not a task included, waits on the platform event.

VSyncEvent::VSyncEvent() : fEvent(new XMacSyncEvent) {}

VSyncEvent::~VSyncEvent() { delete fEvent; }

bool VSyncEvent::Lock() {
    if (!VTaskMgr::_CurrentTaskIsFiber())
        return fEvent->Lock();
    ++fFiberWaiters;
    for (;;) {
        const int32_t stamp = VInterlocked::AtomicAdd(&fStamp, 0);
        if (fEvent->IsSignaled())
            break;
        VTaskMgr::CurrentFiberWaitFlag(&fStamp, stamp);
    }
    --fFiberWaiters;
    return true;
}

bool VSyncEvent::Lock(int32_t milliseconds) {
    if (!VTaskMgr::_CurrentTaskIsFiber())
        return fEvent->Lock(milliseconds);
    if (fEvent->IsSignaled())
        return true;
    int32_t stamp = VInterlocked::AtomicAdd(&fStamp, 0);
    ++fFiberWaiters;
    const uint32_t start = VSystem::GetCurrentTime();
    int32_t remaining = milliseconds;
    bool signaled = false;
    for (;;) {
        VTaskMgr::CurrentFiberWaitFlagWithTimeout(&fStamp, stamp, remaining);
        const int32_t now = VInterlocked::AtomicAdd(&fStamp, 0);
        if (now == stamp)
            break; // the scheduler gave up: timed out
        // The clock wraps: measure the time waited by difference.
        const int64_t elapsed = int64_t(uint32_t(VSystem::GetCurrentTime() - start));
        if (elapsed >= int64_t(milliseconds))
            break;
        remaining = int32_t(int64_t(milliseconds) - elapsed);
        stamp = now;
        if (fEvent->IsSignaled()) {
            signaled = true;
            break;
        }
    }
    --fFiberWaiters;
    return signaled;
}

bool VSyncEvent::Unlock() {
    fEvent->Unlock();
    VInterlocked::Increment(&fStamp);
    if (fFiberWaiters.load() > 0)
        VTaskMgr::WakeUpSystemEventPolling();
    return true;
}

void VSyncEvent::Reset() { fEvent->Reset(); }

int32_t VSyncEvent::GetStamp() const { return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fStamp), 0); }

} // namespace corv
