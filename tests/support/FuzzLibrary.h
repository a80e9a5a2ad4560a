// Test support of the fuzz targets: the library started for the run, the check of a property, and the text of an
// input.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corv::test {

/// Stops the run with the fuzzer's crash report when a property does not hold, naming the line of the check.
inline void Check(bool condition, int line = __builtin_LINE()) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}

/// The text of an input's `size` bytes: with `rawUnits`, UTF-16 units as they come (lone surrogates and zero units
/// among them, which UTF-8 cannot hold; an odd last byte left out), else UTF-8.
inline VString TextOfInput(const uint8_t* data, size_t size, bool rawUnits) {
    VString text;
    if (rawUnits) {
        // Copied first: the bytes need not be aligned for units.
        std::vector<UniChar> units(size / 2);
        if (!units.empty())
            std::memcpy(units.data(), data, units.size() * 2);
        text.FromUniString(units.data(), int32_t(units.size()));
    } else {
        text.FromBlock(data, uint32_t(size), VTC_UTF8);
    }
    return text;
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
