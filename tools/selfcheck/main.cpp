// A short self-check of the library: enters it, exercises its kernel and leaves it.
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VSyncEvent.h"

#include <cstdio>

namespace {

int gFailures = 0;

void Check(bool ok, const char* what) {
    std::printf("%-48s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        ++gFailures;
}

} // namespace

int main() {
    using namespace corv;

    int32_t word = 5;
    Check(!VInterlocked::TestAndSet(&word, 31) && VInterlocked::TestAndSet(&word, 31), "atomic bit test-and-set");

    auto* event = new VSyncEvent;
    event->Unlock();
    Check(event->Lock(10) && event->Release() == 0, "event signalled and released");

    VCriticalSection section;
    Check(section.Lock() && section.TryToLock() && section.GetLockCount() == 2, "re-entrant lock");
    section.Unlock();
    section.Unlock();

    std::printf("%s\n", gFailures == 0 ? "self-check passed" : "self-check FAILED");
    return gFailures == 0 ? 0 : 1;
}
