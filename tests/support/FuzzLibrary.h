// Test support of the fuzz targets: the library started for the run, and the check of a property.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <cstdlib>

namespace corv::test {

/// Stops the run with the fuzzer's crash report when a property does not hold.
inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

/// Enters the library once for the whole fuzz run and leaves it at exit, as a host does. The body of a target's
/// LLVMFuzzerInitialize; answers 0.
inline int EnterLibraryForTheRun() {
    _EnterLibrary();
    std::atexit([] { _LeaveLibrary(); });
    return 0;
}

/// As EnterLibraryForTheRun, with a process object and the fuzzing thread as the main task, so that errors are
/// recorded on its stack as in a host (a target flushes them after each input). Answers 0.
inline int StartLibraryWithTasksForTheRun() {
    static VProcess sProcess;
    _EnterLibrary();
    VProcess::sInstance = &sProcess;
    VTaskMgr::Init(nullptr);
    std::atexit([] {
        VTask::FlushErrors();
        VTaskMgr::DeInit();
        VProcess::sInstance = nullptr;
        _LeaveLibrary();
    });
    return 0;
}

} // namespace corv::test
