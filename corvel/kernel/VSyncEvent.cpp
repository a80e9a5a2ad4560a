// Events that tasks wait on.
#include "corvel/kernel/VSyncEvent.h"

#include "corvel/kernel/VInterlocked.h"

namespace corv {

// Only the thread path exists: no task of this library runs as a cooperative fiber yet, so no
// waiter needs the fiber scheduler.

VSyncEvent::~VSyncEvent() = default;

bool VSyncEvent::Lock() { return fEvent.Lock(); }

bool VSyncEvent::Lock(int32_t milliseconds) { return fEvent.Lock(milliseconds); }

bool VSyncEvent::Unlock() {
    fEvent.Unlock();
    VInterlocked::Increment(&fStamp);
    return true;
}

void VSyncEvent::Reset() { fEvent.Reset(); }

int32_t VSyncEvent::GetStamp() const { return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fStamp), 0); }

} // namespace corv
