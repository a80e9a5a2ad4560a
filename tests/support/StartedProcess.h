// Test support: the library started for a scope as a host starts it, through the process object.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"

#include <gtest/gtest.h>

#include <memory>

namespace corv::test {

/// The library entered and a process object whose Init (0x81, as the driver starts it, unless other flags are given)
/// ran on the calling thread, which is the main task until the scope ends; then, as the driver's last handle does,
/// the process is deleted and the library left. Errors left on the task are dropped first.
class StStartedProcess {
public:
    explicit StStartedProcess(uint32_t flags = 0x81) {
        _EnterLibrary();
        fProcess = std::make_unique<VProcess>();
        fStarted = fProcess->Init(flags);
    }
    ~StStartedProcess() {
        if (fStarted)
            VTask::FlushErrors();
        fProcess.reset();
        _LeaveLibrary();
    }
    StStartedProcess(const StStartedProcess&) = delete;
    StStartedProcess& operator=(const StStartedProcess&) = delete;

    bool IsStarted() const { return fStarted; }
    VProcess& Get() const { return *fProcess; }

private:
    std::unique_ptr<VProcess> fProcess;
    bool fStarted = false;
};

} // namespace corv::test
