// Test support: the library started for a test (a process object, the test's thread as the main task) and the
// errors on the current task's stack.
#pragma once

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace corv::test {

/// A process object exists and the test's thread is the main task for the length of each test, so that raised
/// errors reach the task's error stack.
class StartedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        VProcess::sInstance = &fProcess;
        ASSERT_TRUE(VTaskMgr::Init(nullptr));
    }
    void TearDown() override {
        VTask::FlushErrors();
        VTaskMgr::DeInit();
        VProcess::sInstance = nullptr;
    }

    /// The errors of the current task's innermost level, oldest first.
    static std::vector<VErrorBase*> InnermostErrors() {
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        if (stack == nullptr || stack->GetStack().empty())
            return {};
        return stack->GetStack().back()->GetErrors();
    }

    /// The codes of those errors.
    static std::vector<VError> StackCodes() {
        std::vector<VError> codes;
        for (const VErrorBase* error : InnermostErrors())
            codes.push_back(error->GetError());
        return codes;
    }

    VProcess fProcess;
};

} // namespace corv::test
