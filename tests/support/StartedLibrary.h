// Test support: the library started for a test (a process object, the test's thread as the main task) and the
// errors on the current task's stack; the library started for a scope as the driver starts it.
#pragma once

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/text/VString.h"

#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {

/// A process object exists and the test's thread is the main task for the length of each test, so that raised
/// errors reach the task's error stack. A fixture built with `entersLibrary` also starts the memory managers
/// before and removes them after each test, so that nothing one test allocated outlives it.
class StartedLibraryTest : public ::testing::Test {
protected:
    explicit StartedLibraryTest(bool entersLibrary = false) : fEntersLibrary(entersLibrary) {}

    void SetUp() override {
        if (fEntersLibrary)
            _EnterLibrary();
        VProcess::sInstance = &fProcess;
        ASSERT_TRUE(VTaskMgr::Init(nullptr));
    }
    void TearDown() override {
        VTask::FlushErrors();
        VTaskMgr::DeInit();
        VProcess::sInstance = nullptr;
        if (fEntersLibrary)
            _LeaveLibrary();
    }

    /// The errors of the current task's innermost level, oldest first (borrowed).
    static std::vector<VErrorBase*> InnermostErrors() {
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        if (stack == nullptr || stack->GetStack().empty())
            return {};
        return stack->GetStack().back()->GetErrors();
    }

    /// The codes of those errors.
    static std::vector<VError> InnermostCodes() {
        std::vector<VError> codes;
        for (const VErrorBase* error : InnermostErrors())
            codes.push_back(error->GetError());
        return codes;
    }

    /// The text of an error's parameter, or "<absent>" (also for a null error).
    static std::string ErrorParameter(const VErrorBase* error, const char* name) {
        const StPackedDictionaryKey key(name, uint32_t(std::strlen(name)), StPackedDictionaryKey::Borrow());
        const VValueSingle* value =
            error != nullptr && error->GetBag() != nullptr ? error->GetBag()->GetAttribute(key) : nullptr;
        if (value == nullptr)
            return "<absent>";
        VString text;
        value->GetString(text);
        return UTF8(text);
    }

    VProcess fProcess;

private:
    bool fEntersLibrary;
};

/// The library started for a scope as the driver starts it for its first handle: entered (its memory managers), a
/// process object started (the calling thread its main task) and the network manager; all stopped again at the end
/// of the scope, the last first. The tests of the driver's layers below its handles start the library so, without a
/// handle of their own.
class StStartedLibrary {
public:
    StStartedLibrary() {
        _EnterLibrary();
        fProcess = std::make_unique<VProcess>();
        fStarted = fProcess->Init(0);
        if (fStarted)
            VServerNetManager::Init(nullptr, IP_POLICY_V6_WITH_V4_FALLBACK);
    }
    ~StStartedLibrary() {
        if (fStarted)
            VServerNetManager::DeInit();
        fProcess.reset();
        _LeaveLibrary();
    }
    StStartedLibrary(const StStartedLibrary&) = delete;
    StStartedLibrary& operator=(const StStartedLibrary&) = delete;

    /// Whether the process object started.
    bool IsStarted() const { return fStarted; }

private:
    std::unique_ptr<VProcess> fProcess;
    bool fStarted = false;
};

} // namespace corv::test
