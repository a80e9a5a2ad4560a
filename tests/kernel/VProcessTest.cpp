// The process object: the start-up order and its failures, the shut-down, and starting again.
#include "corvel/kernel/VProcess.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace corv {
namespace {

/// A process whose version check gives the answer the test chose, and counts its calls.
class VersionedProcess : public VProcess {
public:
    explicit VersionedProcess(bool systemIsRecentEnough) : fAnswer(systemIsRecentEnough) {}
    bool DoCheckSystemVersion(SystemVersion version) override {
        ++fChecks;
        fAskedFor = version;
        return fAnswer;
    }
    bool fAnswer;
    int fChecks = 0;
    SystemVersion fAskedFor = MAC_OSX_10_4;
};

/// The errors pushed on the calling task's innermost error level.
size_t PendingErrorCount() {
    VErrorTaskContext* stack = VTask::GetErrorContext(false);
    if (stack == nullptr || stack->GetStack().empty())
        return 0;
    return stack->GetStack().back()->GetErrors().size();
}

class VProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VProcess::sInstance, nullptr);
        ASSERT_FALSE(VTaskMgr::sInstanceInited);
    }
    void TearDown() override {
        EXPECT_EQ(VProcess::sInstance, nullptr);
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
    }
};

TEST_F(VProcessTest, InitStartsTheManagersAndDeletionStopsThem) {
    auto process = std::make_unique<VProcess>();
    EXPECT_FALSE(process->IsInitCalled());
    EXPECT_TRUE(process->UsesApplicationSupportFolder());
    EXPECT_EQ(process->GetIntlManager(), nullptr);

    ASSERT_TRUE(process->Init(0x81));
    EXPECT_EQ(VProcess::sInstance, process.get());
    EXPECT_TRUE(process->GetInitResult());
    EXPECT_FALSE(process->IsFibered());
    EXPECT_NE(process->GetIntlManager(), nullptr);
    ASSERT_TRUE(VTaskMgr::sInstanceInited);
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), int32_t(gettid())) << "the calling thread is the main task";
    EXPECT_TRUE(VTask::IsCurrentMain());

    // While the process runs, library errors reach the calling task's error stack.
    EXPECT_EQ(_ThrowError(VE_MEMORY_FULL), VE_MEMORY_FULL);
    EXPECT_EQ(PendingErrorCount(), 1u);

    process.reset();
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), 0);
    EXPECT_EQ(VTask::GetCurrent(), nullptr);
    // Stopped: errors are dropped again.
    _ThrowError(VE_MEMORY_FULL);
    EXPECT_EQ(PendingErrorCount(), 0u);
}

TEST_F(VProcessTest, SecondInitAnswersTheFirstResultWithoutStartingAgain) {
    VersionedProcess process(true);
    ASSERT_TRUE(process.Init(0x81));
    EXPECT_EQ(process.fChecks, 1);
    EXPECT_EQ(process.fAskedFor, MAC_OSX_10_10);
    VTask* mainTask = VTask::GetCurrent();
    EXPECT_TRUE(process.Init(0xFFFFFFFF));
    EXPECT_EQ(process.fChecks, 1);
    EXPECT_FALSE(process.IsFibered()) << "the flags of the second call change nothing";
    EXPECT_EQ(VTask::GetCurrent(), mainTask);
}

TEST_F(VProcessTest, AnOldSystemFailsTheStartUpButSetsTheInstance) {
    {
        VersionedProcess process(false);
        EXPECT_FALSE(process.Init(0x81));
        EXPECT_FALSE(process.Init(0x81));
        EXPECT_EQ(process.fChecks, 1);
        EXPECT_EQ(VProcess::sInstance, &process);
        EXPECT_EQ(process.GetIntlManager(), nullptr) << "nothing after the check runs";
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
    }
    // The failed process was deleted cleanly: a new one starts.
    VProcess process;
    EXPECT_TRUE(process.Init(0x81));
}

TEST_F(VProcessTest, StartsAndStopsRepeatedlyInOneProcess) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* process = new VProcess;
        ASSERT_TRUE(process->Init(0x81));
        EXPECT_EQ(VProcess::sInstance, process);
        EXPECT_TRUE(VTask::IsCurrentMain());
        _ThrowError(VE_MEMORY_FULL);
        EXPECT_EQ(PendingErrorCount(), 1u) << "each start has a fresh error stack";
        delete process;
        EXPECT_EQ(VProcess::sInstance, nullptr);
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
    }
}

TEST_F(VProcessTest, AProcessNeverStartedStopsNothing) {
    { VProcess process; }
    // A test fixture's task manager is left alone by a process that never ran Init.
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    { VProcess process; }
    EXPECT_TRUE(VTaskMgr::sInstanceInited);
    VTaskMgr::DeInit();
}

} // namespace
} // namespace corv
