// The condition variable that works with a VCriticalSection.
#pragma once

#include <atomic>
#include <cstdint>

namespace corv {

class VCriticalSection;
class VSyncEvent;

/// Waiters release a critical section they hold and wait for a broadcast; all current waiters must
/// use the same critical section.
class VConditionVariable {
public:
    VConditionVariable() = default;
    ~VConditionVariable();
    VConditionVariable(const VConditionVariable&) = delete;
    VConditionVariable& operator=(const VConditionVariable&) = delete;

    /// Requires: the caller holds `section`. Unlocks it, waits for a broadcast (at most
    /// `milliseconds` when `withTimeout`), locks it again. Returns whether a broadcast ended the
    /// wait; false at once, with the section still held, when other waiters use another section.
    bool _Wait(VCriticalSection* section, bool withTimeout, int32_t milliseconds);
    bool Wait(VCriticalSection* section) { return _Wait(section, false, 0); }
    bool Wait(VCriticalSection* section, int32_t milliseconds) { return _Wait(section, true, milliseconds); }

    /// Wakes every current waiter. Returns true.
    bool Broadcast();

private:
    // Every field is guarded by the spin flag in bit 31 of fLockWord.
    VSyncEvent* fEvent = nullptr;
    VCriticalSection* fSection = nullptr;
    std::atomic<int32_t> fLockWord{0};
    uint16_t fWaiters = 0;
    uint16_t fBroadcasts = 0;
};

} // namespace corv
