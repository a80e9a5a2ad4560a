// A stream reports to its progress indicator: a session per open, the position after each transfer, and a stop
// answer that fails the transfer.
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VStream.h"

#include "tests/support/Adopted.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::Adopted;

/// Records the sessions and reports it gets, and answers stop once its budget of reports is spent.
class RecordingIndicator : public VProgressIndicator {
public:
    std::vector<std::string> fEvents;
    // The default is far above the number of reports a test makes, so the indicator answers stop
    // only where a test lowers it.
    int fReportsBeforeStop = 1 << 30;

protected:
    // Message and maximum are read when the session begins, so the event shows what the stream had
    // set by then; count is the number that follows the # sign.
    void DoBeginSession(int32_t count) override {
        VString message;
        GetMessage(message);
        fEvents.push_back("begin " + test::UTF8(message) + " " + std::to_string(GetMaxValue()) + " #" +
                          std::to_string(count));
    }
    void DoEndSession(int32_t count) override { fEvents.push_back("end #" + std::to_string(count)); }
    bool DoProgress() override {
        fEvents.push_back("at " + std::to_string(GetCurrentValue()));
        // The post-decrement compares the old value: with a budget of 1 the first report sees 1
        // and continues, the second sees 0 and stops. The event is pushed before this, so a
        // stopped report is recorded too.
        return fReportsBeforeStop-- > 0;
    }
};

class VStreamProgressTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fLibrary.IsStarted()); }
    test::StStartedProcess fLibrary;
    // Declared after fLibrary and so destroyed before it, which drops the fixture's reference
    // while the started process still exists.
    VRefPtr<RecordingIndicator> fIndicator = Adopted(new RecordingIndicator);
};

TEST_F(VStreamProgressTest, ReadingAndWritingReportThePosition) {
    const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        // The inner block ends the life of both streams before the reference count is checked
        // again below.
        VConstPtrStream reading(data, sizeof data);
        reading.SetProgressIndicator(fIndicator.Get());
        EXPECT_EQ(fIndicator->GetRefCount(), 2) << "the stream holds a reference";
        ASSERT_EQ(reading.OpenReading(), VE_OK);
        char buffer[10];
        EXPECT_EQ(reading.GetData(buffer, 4), VE_OK);
        EXPECT_EQ(reading.GetData(buffer, 0), VE_OK) << "an empty transfer reports nothing";
        EXPECT_EQ(reading.GetData(buffer, 6), VE_OK);
        EXPECT_EQ(reading.CloseReading(), VE_OK);

        VPtrStream writing;
        writing.SetProgressIndicator(fIndicator.Get());
        ASSERT_EQ(writing.OpenWriting(), VE_OK);
        EXPECT_EQ(writing.PutLong(7), VE_OK);
        EXPECT_EQ(writing.CloseWriting(), VE_OK);
    }
    EXPECT_EQ(fIndicator->GetRefCount(), 1) << "destroyed streams gave their references back";
    // Positions are cumulative: 4 bytes, then 0, then 6 give "at 4" and "at 10". The reading
    // session has the array size as its maximum, the writing one -1. Both are #1 because the first
    // session ends before the second begins.
    EXPECT_EQ(fIndicator->fEvents,
              (std::vector<std::string>{"begin Reading From Stream 10 #1", "at 4", "at 10", "end #1",
                                        "begin Writing to Stream -1 #1", "at 4", "end #1"}));
}

TEST_F(VStreamProgressTest, AStopAnswerFailsTheTransferWith206) {
    fIndicator->fReportsBeforeStop = 1;
    const char data[8] = {};
    VConstPtrStream reading(data, sizeof data);
    reading.SetProgressIndicator(fIndicator.Get());
    ASSERT_EQ(reading.OpenReading(), VE_OK);
    char buffer[4];
    EXPECT_EQ(reading.GetData(buffer, 2), VE_OK);
    EXPECT_EQ(reading.GetData(buffer, 2), VE_CORV(206));
    EXPECT_EQ(reading.GetData(buffer, 2), VE_CORV(206)) << "the error is sticky";
    // Closing answers again the error the stream keeps, looked at above.
    (void)reading.CloseReading();

    // The failed read left the budget below zero; at 0 the very first report is already answered
    // with stop.
    fIndicator->fReportsBeforeStop = 0;
    VPtrStream writing;
    writing.SetProgressIndicator(fIndicator.Get());
    ASSERT_EQ(writing.OpenWriting(), VE_OK);
    EXPECT_EQ(writing.PutByte(1), VE_CORV(206));
    // Closing answers again the error the stream keeps, looked at above.
    (void)writing.CloseWriting();
    // Sessions must balance even after failed transfers: both closes ended what their opens began.
    EXPECT_EQ(fIndicator->GetSessionCount(), 0);
    VTask::FlushErrors();

    // Detached, the stream reports nothing.
    fIndicator->fEvents.clear();
    // The budget is still spent, so an indicator that was asked would stop this write; VE_OK shows
    // it is not. The reopening also shows that the earlier 206 does not outlast a new open.
    writing.SetProgressIndicator(nullptr);
    ASSERT_EQ(writing.OpenWriting(), VE_OK);
    EXPECT_EQ(writing.PutByte(1), VE_OK);
    EXPECT_EQ(writing.CloseWriting(), VE_OK);
    EXPECT_TRUE(fIndicator->fEvents.empty());
}

} // namespace
} // namespace corv
