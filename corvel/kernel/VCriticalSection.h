// The re-entrant lock owned by a task id, and its scoped holder.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <atomic>

namespace corv {

class VSyncEvent;

/// A re-entrant lock owned by a task id. The owner may lock it again; each Lock or successful
/// TryToLock is matched by one Unlock. Before the task manager is initialised every caller has the
/// id 0, the free value, so the lock then counts levels but excludes nobody.
/// Waiting is not fair: every waiter wakes at the final release and races for the lock.
class VCriticalSection {
public:
    VCriticalSection() = default;
    ~VCriticalSection();
    VCriticalSection(const VCriticalSection&) = delete;
    VCriticalSection& operator=(const VCriticalSection&) = delete;

    /// Waits until the lock is free or owned by the caller's task, then takes one level. Returns true.
    bool Lock();
    /// Takes one level when that needs no wait. Returns whether it did.
    bool TryToLock();
    /// Drops one level; the last level frees the lock and wakes every waiter.
    /// An Unlock with no level held is ignored (asserted in debug builds).
    bool Unlock();

    /// The owner's task id, 0 when free (for diagnostics and tests).
    VTaskID GetOwner() const;
    /// The number of levels held.
    int32_t GetLockCount() const;

private:
    /// Guarded by the spin flag.
    VSyncEvent* fWaitingEvent = nullptr;
    /// Changed under the spin flag; read without it by GetOwner.
    std::atomic<VTaskID> fOwner{0};
    /// Bit 31: the spin flag guarding the three fields; bits 0 to 30: the recursion count.
    std::atomic<int32_t> fLockWord{0};
};

/// Holds one level of a critical section for its scope.
class StLocker {
public:
    explicit StLocker(VCriticalSection* section) : fSection(section) {
        if (fSection != nullptr)
            fSection->Lock();
    }
    ~StLocker() {
        if (fSection != nullptr)
            fSection->Unlock();
    }
    StLocker(const StLocker&) = delete;
    StLocker& operator=(const StLocker&) = delete;

private:
    VCriticalSection* fSection;
};

} // namespace corv
