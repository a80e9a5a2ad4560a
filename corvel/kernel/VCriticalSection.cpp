// The re-entrant lock owned by a task id.
#include "corvel/kernel/VCriticalSection.h"

#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/internal/VSpinFlag.h"

#include <cassert>
#include <utility>

namespace corv {

using internal::AcquireSpinFlag;
using internal::ReleaseSpinFlag;
using internal::WordValue;

VCriticalSection::~VCriticalSection() {
    while (WordValue(fLockWord) != 0)
        Unlock();
}

bool VCriticalSection::Lock() {
    const VTaskID id = VTaskMgr::GetCurrentTaskID();
    AcquireSpinFlag(fLockWord);
    for (;;) {
        if (fOwner == 0) {
            fOwner = id;
            break;
        }
        if (fOwner == id)
            break; // re-entry
        if (fWaitingEvent != nullptr) {
            VSyncEvent* event = fWaitingEvent;
            event->Retain();
            ReleaseSpinFlag(fLockWord, WordValue(fLockWord));
            event->Lock();
            event->Release();
            AcquireSpinFlag(fLockWord);
            continue;
        }
        // Second contender: make the event to wait on outside the spin flag.
        ReleaseSpinFlag(fLockWord, WordValue(fLockWord));
        auto* event = new VSyncEvent;
        AcquireSpinFlag(fLockWord);
        if (fOwner == 0) {
            fOwner = id;
            ReleaseSpinFlag(fLockWord, WordValue(fLockWord) + 1);
            event->Release();
            return true;
        }
        if (fWaitingEvent != nullptr) {
            ReleaseSpinFlag(fLockWord, WordValue(fLockWord));
            event->Release();
            // A fiber lets the other fibers of its chain run rather than only its thread's peers.
            VTaskMgr::YieldNow();
            AcquireSpinFlag(fLockWord);
            continue;
        }
        fWaitingEvent = event;
    }
    ReleaseSpinFlag(fLockWord, WordValue(fLockWord) + 1);
    return true;
}

bool VCriticalSection::TryToLock() {
    const VTaskID id = VTaskMgr::GetCurrentTaskID();
    AcquireSpinFlag(fLockWord);
    if (fOwner == 0) {
        fOwner = id;
    } else if (fOwner != id) {
        ReleaseSpinFlag(fLockWord, WordValue(fLockWord));
        return false;
    }
    ReleaseSpinFlag(fLockWord, WordValue(fLockWord) + 1);
    return true;
}

bool VCriticalSection::Unlock() {
    AcquireSpinFlag(fLockWord);
    const int32_t count = WordValue(fLockWord);
    if (count == 0) {
        // Unbalanced Unlock: decrementing would borrow into the spin flag and corrupt the word.
        assert(!"VCriticalSection::Unlock without a matching Lock");
        ReleaseSpinFlag(fLockWord, 0);
        return true;
    }
    if (count > 1) {
        ReleaseSpinFlag(fLockWord, count - 1);
        return true;
    }
    fOwner = 0;
    VSyncEvent* event = std::exchange(fWaitingEvent, nullptr);
    ReleaseSpinFlag(fLockWord, 0);
    if (event != nullptr) {
        event->Unlock();
        event->Release();
    }
    return true;
}

VTaskID VCriticalSection::GetOwner() const { return fOwner.load(); }

int32_t VCriticalSection::GetLockCount() const { return WordValue(fLockWord); }

} // namespace corv
