// The tasks' international managers: a clone of the process's per task, the current one's look-up, its
// replacement by dialect, and the strings' linguistic operations going through it.
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"

#include "tests/support/Adopted.h"
#include "tests/support/StartedProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corv {
namespace {

using test::Adopted;

TEST(VTaskIntlMgrTest, WithoutProcessThereIsNoManager) {
    ASSERT_EQ(VProcess::sInstance, nullptr);
    EXPECT_EQ(VTask::GetCurrentIntlManager(), nullptr);
    EXPECT_EQ(VTask::GetWildChar(), u'@');
    // The strings then compare without one: unit by unit, ASCII letters folded.
    EXPECT_EQ(VString("abc").CompareToString(VString("ABD"), false), CR_SMALLER);
    EXPECT_TRUE(VString("\xC3\xA9").CompareToString(VString("e"), false) != CR_EQUAL);
}

class VTaskIntlMgrProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fLibrary.IsStarted()); }
    test::StStartedProcess fLibrary;
};

TEST_F(VTaskIntlMgrProcessTest, EveryTaskHoldsItsOwnCloneOfTheProcessManager) {
    VIntlMgr* processManager = fLibrary.Get().GetIntlManager();
    ASSERT_NE(processManager, nullptr);
    VTask* mainTask = VTask::GetCurrent();
    ASSERT_NE(mainTask->GetIntlManager(), nullptr);
    EXPECT_NE(mainTask->GetIntlManager(), processManager);
    EXPECT_NE(mainTask->GetIntlManager()->GetCollator(), processManager->GetCollator());
    EXPECT_EQ(mainTask->GetIntlManager()->GetDialectCode(), processManager->GetDialectCode());
    EXPECT_EQ(VTask::GetCurrentIntlManager(), mainTask->GetIntlManager());
    EXPECT_EQ(VTask::GetWildChar(), processManager->GetWildChar());

    // A new task gets a clone of its own; a host thread that is not a task falls back on the process's.
    const VRefPtr<VTask> task = Adopted(new VTask(nullptr, 0, eTaskStylePreemptive, nullptr));
    EXPECT_NE(task->GetIntlManager(), nullptr);
    EXPECT_NE(task->GetIntlManager(), mainTask->GetIntlManager());
    VIntlMgr* seenByHost = nullptr;
    std::thread([&seenByHost] { seenByHost = VTask::GetCurrentIntlManager(); }).join();
    EXPECT_EQ(seenByHost, processManager);
}

TEST_F(VTaskIntlMgrProcessTest, TheCurrentDialectIsTheTasksOwn) {
    VTask* mainTask = VTask::GetCurrent();
    VIntlMgr* before = mainTask->GetIntlManager();
    VTask::SetCurrentIntlManager(nullptr);
    VTask::SetCurrentIntlManager(before);
    EXPECT_EQ(mainTask->GetIntlManager(), before) << "null and the current one change nothing";

    // Swedish sorts the letter a with diaeresis after z; English with a.
    const VString umlaut("\xC3\xA4");
    const VString z("z");
    const DialectCode english = 1033, swedish = 1053;
    VTask::SetCurrentDialectCode(english, 1);
    EXPECT_EQ(mainTask->GetDialectCode(), english);
    EXPECT_EQ(umlaut.CompareToString(z, true), CR_SMALLER);
    VTask::SetCurrentDialectCode(swedish, 1);
    EXPECT_EQ(mainTask->GetDialectCode(), swedish);
    EXPECT_EQ(umlaut.CompareToString(z, true), CR_BIGGER);
    EXPECT_NE(fLibrary.Get().GetIntlManager()->GetDialectCode(), swedish) << "the process's manager stays";

    // Outside a task a new dialect goes nowhere.
    std::thread([] { VTask::SetCurrentDialectCode(1036, 1); }).join();
    EXPECT_EQ(mainTask->GetDialectCode(), swedish);
}

TEST_F(VTaskIntlMgrProcessTest, CreatingTheCurrentKindCopiesTheCurrentManagerWithItsOwnCollator) {
    VTask::SetCurrentDialectCode(1036, 1);
    VIntlMgr* current = VTask::GetCurrentIntlManager();
    current->GetCollator()->SetWildChar(u'*');
    const VRefPtr<VIntlMgr> first = Adopted(VIntlMgr::Create(1036, 1036, 1));
    const VRefPtr<VIntlMgr> second = Adopted(VIntlMgr::Create(1036, 1036, 1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetCollator(), second->GetCollator());
    EXPECT_NE(first->GetCollator(), current->GetCollator());
    EXPECT_EQ(first->GetDialectCode(), 1036u);
    EXPECT_EQ(first->GetDecimalSeparator().GetLength(), current->GetDecimalSeparator().GetLength());
    EXPECT_EQ(first->GetWildChar(), VCollator::sDefaultWildChar) << "the copy's collator is reset";
    EXPECT_EQ(current->GetWildChar(), u'*');
}

} // namespace
} // namespace corv
