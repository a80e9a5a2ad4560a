// A short self-check of the library: starts it through the process object as a host does, exercises it and
// stops it, twice.
#include "corvel/files/VFileSystem.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTask.h"
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/progress/VProgressManager.h"
#include "corvel/text/VString.h"

#include <cstdio>

namespace {

// Failed checks add up here across both rounds; main turns any nonzero total into exit status 1.
int gFailures = 0;

// A failure is only printed and counted, so the checks after it still run.
void Check(bool ok, const char* what) {
    std::printf("%-48s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        ++gFailures;
}

/// One start and stop of the library, as the driver's first and last handles do it.
void CheckStartAndStop(int round) {
    using namespace corv;
    std::printf("-- start %d\n", round);
    // Must come before the process is created; its counterpart _LeaveLibrary runs only once the
    // process is deleted.
    _EnterLibrary();
    auto* process = new VProcess;
    Check(process->Init(0x81), "the process starts the library");
    Check(VProcess::sInstance == process && VTask::IsCurrentMain(), "the calling thread is the main task");

    // The bytes are UTF-8 for "été"; passing false asks for a match that ignores both case and
    // accents.
    Check(VString("\xC3\xA9t\xC3\xA9").EqualToString(VString("ETE"), false),
          "strings compare through the task's manager");
    {
        // The inner block ends the installer's life while the process and its main task still
        // exist.
        StErrorContextInstaller errors;
        _ThrowError(VE_MEMORY_FULL);
        Check(errors.GetLastError() == VE_MEMORY_FULL, "library errors reach the task's error stack");
    }
    {
        VRefPtr<VProgressIndicator> indicator;
        indicator.Adopt(new VProgressIndicator);
        indicator->BeginSession(4, VString("outer"));
        indicator->Progress(1);
        indicator->BeginSession(100, VString("inner"));
        indicator->Progress(50);
        VRefPtr<VProgressIndicator> found;
        found.Adopt(VProgressManager::RetainProgress(indicator->GetUUID()));
        // The outer session stands at 1 of 4 and the inner one, half done at 50 of 100, fills half
        // of the next step: (1 + 0.5) / 4 = 0.375.
        Check(found == indicator && indicator->ComputePercentDone() == 0.375f,
              "progress sessions are registered and nest");
        indicator->EndSession();
        indicator->EndSession();
    }
    VRefPtr<VFileSystem> missing;
    // An unknown name must give a null result, not a file system.
    missing.Adopt(process->GetFileSystemNamespace()->RetainFileSystem(VString("no such file system"), 0));
    Check(!missing, "named file systems are looked up");

    delete process;
    Check(VProcess::sInstance == nullptr && VTask::GetCurrent() == nullptr, "deleting the process stops it");
    _LeaveLibrary();
}

} // namespace

int main() {
    using namespace corv;

    int32_t word = 5;
    // In 5 only bits 0 and 2 are set, so the first call must find bit 31 clear and the second must
    // find it set; && guarantees that order.
    Check(!VInterlocked::TestAndSet(&word, 31) && VInterlocked::TestAndSet(&word, 31), "atomic bit test-and-set");

    auto* event = new VSyncEvent;
    // Signalled before the wait, as no other thread here could do it during Lock.
    event->Unlock();
    // Release returning 0 means the last reference is gone, so event must not be used afterwards.
    Check(event->Lock(10) && event->Release() == 0, "event signalled and released");

    VCriticalSection section;
    // The same thread takes the lock twice, hence the two Unlock calls below.
    Check(section.Lock() && section.TryToLock() && section.GetLockCount() == 2, "re-entrant lock");
    section.Unlock();
    section.Unlock();

    CheckStartAndStop(1);
    // The second round shows that a full stop leaves the library able to start again.
    CheckStartAndStop(2);

    std::printf("%s\n", gFailures == 0 ? "self-check passed" : "self-check FAILED");
    return gFailures == 0 ? 0 : 1;
}
