// The condition variable that works with a VCriticalSection.
#include "corvel/kernel/VConditionVariable.h"

#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/internal/VSpinFlag.h"

namespace corv {

using internal::AcquireSpinFlag;
using internal::ReleaseSpinFlag;

// Waiters share one event, made on the first wait and released here. A wait registers under the
// spin flag, gives up the section, blocks on the event and then takes the section back, while a
// broadcast signals the event. The event is reset once neither waiters nor broadcasts remain,
// which readies it for the next round.
VConditionVariable::~VConditionVariable() {
    if (fEvent != nullptr)
        fEvent->Release();
}

bool VConditionVariable::_Wait(VCriticalSection* section, bool withTimeout, int32_t milliseconds) {
    AcquireSpinFlag(fLockWord);
    const uint16_t before = fWaiters;
    ++fWaiters;
    if (before > 0 && fSection != section) {
        fWaiters = before;
        ReleaseSpinFlag(fLockWord, 0);
        return false;
    }
    if (before == 0) {
        if (fEvent == nullptr)
            fEvent = new VSyncEvent;
        fSection = section;
    }
    VSyncEvent* event = fEvent;
    ReleaseSpinFlag(fLockWord, 0);
    section->Unlock();

    const bool broadcast = withTimeout ? event->Lock(milliseconds) : event->Lock();

    AcquireSpinFlag(fLockWord);
    --fWaiters;
    if (fWaiters == 0) {
        // A broadcast still under way may signal after this point, so the reset is left to it;
        // resetting first would leave the event signalled for the next waiter.
        if (fBroadcasts == 0)
            event->Reset();
        fSection = nullptr;
    }
    ReleaseSpinFlag(fLockWord, 0);
    section->Lock();
    return broadcast;
}

bool VConditionVariable::Broadcast() {
    AcquireSpinFlag(fLockWord);
    if (fEvent != nullptr) {
        ++fBroadcasts;
        VSyncEvent* event = fEvent;
        ReleaseSpinFlag(fLockWord, 0);
        event->Unlock();
        AcquireSpinFlag(fLockWord);
        --fBroadcasts;
        if (fBroadcasts == 0 && fWaiters == 0)
            event->Reset();
    }
    ReleaseSpinFlag(fLockWord, 0);
    return true;
}

} // namespace corv
