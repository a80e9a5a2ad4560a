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
    // Under the spin flag the owner is read and written relaxed: the flag's acquire and release order them.
    for (;;) {
        const VTaskID owner = fOwner.load(std::memory_order_relaxed);
        if (owner == 0) {
            fOwner.store(id, std::memory_order_relaxed);
            break;
        }
        if (owner == id)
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
        if (fOwner.load(std::memory_order_relaxed) == 0) {
            fOwner.store(id, std::memory_order_relaxed);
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
    const VTaskID owner = fOwner.load(std::memory_order_relaxed);
    if (owner == 0) {
        fOwner.store(id, std::memory_order_relaxed);
    } else if (owner != id) {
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
    fOwner.store(0, std::memory_order_relaxed);
    VSyncEvent* event = std::exchange(fWaitingEvent, nullptr);
    ReleaseSpinFlag(fLockWord, 0);
    if (event != nullptr) {
        event->Unlock();
        event->Release();
    }
    return true;
}

VTaskID VCriticalSection::GetOwner() const { return fOwner.load(std::memory_order_acquire); }

int32_t VCriticalSection::GetLockCount() const { return WordValue(fLockWord); }

} // namespace corv
