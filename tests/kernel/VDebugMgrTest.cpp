// The debug manager: events with messages off and on, the handler's answers and the ignore lists, the busy and
// low-level guards, the notification handler and the assert file.
#include "corvel/kernel/VDebugMgr.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/XMacBundle.h"

#include "tests/support/Adopted.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::Adopted;

/// Answers as the test chose and records what it was asked.
class ScriptedHandler : public IDebugMessageHandler {
public:
    uint32_t AssertFailed(VDebugContext&, const char* condition, const char* fileName, int32_t line) override {
        fAsked.push_back(std::string("assert ") + condition + " " + fileName + ":" + std::to_string(line));
        return fAnswer;
    }
    uint32_t ErrorThrown(VDebugContext&, VErrorBase* error) override {
        fAsked.push_back("error " + std::to_string(ErrorNumber(error->GetError())));
        // The error goes out while the manager is still waiting for this answer. The entry above
        // is already made, so if the nested error were offered as well it would show up as a
        // second entry.
        if (fRaiseInside)
            _ThrowError(VE_CORV(9));
        return fAnswer;
    }
    uint32_t fAnswer = kContinue;
    bool fRaiseInside = false;
    std::vector<std::string> fAsked;
};

/// The library is started; the manager's messages are on and a scripted handler is installed for each test.
class VDebugMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fLibrary.IsStarted());
        fManager = VDebugMgr::Get();
        // Init and DeInit both leave messages off, and with messages off no handler is asked. The
        // tests that expect a question depend on this line.
        fManager->SetMessagesEnabled(true);
        fManager->SetDebugMessageHandler(fHandler.Get());
    }
    void TearDown() override {
        // The manager is one object for the whole process, so a setting changed by one test would
        // still hold in the next. Both flags go back to false, the value the first test expects
        // for break-on-assert.
        fManager->SetLogInDebugger(false);
        fManager->SetBreakOnAssert(false);
    }

    test::StStartedProcess fLibrary;
    VDebugMgr* fManager = nullptr;
    // The fixture holds one reference and the manager takes another when the handler is installed,
    // which is why a test can still read fAsked after the manager has let go of it. Members are
    // destroyed in reverse order, so this reference goes before fLibrary ends.
    VRefPtr<ScriptedHandler> fHandler = Adopted(new ScriptedHandler);
};

TEST_F(VDebugMgrTest, WithMessagesOffEventsReturnAtOnce) {
    fManager->SetMessagesEnabled(false);
    // Logging is switched on to show that the messages flag outranks it: with messages off, the
    // error, the two assertions and the text below must leave standard error empty.
    fManager->SetLogInDebugger(true);
    testing::internal::CaptureStderr();
    _ThrowError(VE_CORV(7));
    EXPECT_FALSE(fManager->AssertFailed("x > 0", "file.cpp", 12)) << "the break-on-assert default";
    // With messages off the return value comes straight from this setting, so the same assertion
    // that returned false above returns true now. No handler is involved in either answer.
    fManager->SetBreakOnAssert(true);
    EXPECT_TRUE(fManager->AssertFailed("x > 0", "file.cpp", 12)) << "the break-on-assert setting";
    fManager->DebugMsg(VString("quiet\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fHandler->fAsked.empty());
    // Messages being off only quiets the debug manager. The error thrown above is still recorded
    // for the task and has to be removed here.
    VTask::FlushErrors();

    // The start-up turns them off again.
    fManager->SetMessagesEnabled(true);
    EXPECT_TRUE(fManager->Init());
    EXPECT_FALSE(fManager->GetMessagesEnabled());
}

TEST_F(VDebugMgrTest, AnAssertionIgnoredOnceStaysIgnoredAtItsPlaceOnly) {
    // Only the first call gets this answer. The answer is then changed to kContinue, so the
    // silence on the second call can come only from what the manager remembered.
    fHandler->fAnswer = IDebugMessageHandler::kIgnoreThis;
    EXPECT_FALSE(fManager->AssertFailed("a", "file.cpp", 12));
    fHandler->fAnswer = IDebugMessageHandler::kContinue;
    EXPECT_FALSE(fManager->AssertFailed("a", "file.cpp", 12)) << "ignored: the handler is not asked";
    EXPECT_FALSE(fManager->AssertFailed("b", "file.cpp", 13));
    // The line number is again 12 but the file differs, and the question is asked. File and line
    // count together, so an ignored place does not hide the same line of another file.
    EXPECT_FALSE(fManager->AssertFailed("c", "other.cpp", 12));
    EXPECT_EQ(fHandler->fAsked,
              (std::vector<std::string>{"assert a file.cpp:12", "assert b file.cpp:13", "assert c other.cpp:12"}));

    // A break answer makes the caller break; without a handler the break-on-assert setting decides.
    fHandler->fAnswer = IDebugMessageHandler::kBreak;
    // The return value is an instruction to the caller: true means stop in the debugger here.
    // kContinue and kIgnoreThis both gave false above.
    EXPECT_TRUE(fManager->AssertFailed("d", "file.cpp", 20));
    fManager->SetDebugMessageHandler(nullptr);
    fManager->SetBreakOnAssert(true);
    EXPECT_TRUE(fManager->AssertFailed("e", "file.cpp", 21));
}

TEST_F(VDebugMgrTest, AnErrorIgnoredOnceStaysIgnoredForItsCodeOnly) {
    fHandler->fAnswer = IDebugMessageHandler::kIgnoreThis;
    _ThrowError(VE_CORV(700));
    fHandler->fAnswer = IDebugMessageHandler::kContinue;
    // This is a new error with the same code, and it is skipped because the ignore list goes by
    // code. Code 701 is asked about, so the list ends up with 700 once and 701 once.
    _ThrowError(VE_CORV(700));
    _ThrowError(VE_CORV(701));
    EXPECT_EQ(fHandler->fAsked, (std::vector<std::string>{"error 700", "error 701"}));

    // A break answer traps only into a debugger that traces the process: this one goes on.
    fHandler->fAnswer = IDebugMessageHandler::kBreak;
    _ThrowError(VE_CORV(702));
    EXPECT_EQ(fHandler->fAsked, (std::vector<std::string>{"error 700", "error 701", "error 702"}));
    VTask::FlushErrors();
}

TEST_F(VDebugMgrTest, IgnoringAllOfAKindLeavesTheOtherKind) {
    // The ignore lists live as long as the process: this runs in a child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lambda runs in the child process, where a failed EXPECT would not reach the parent's
    // result. It therefore compares the record itself and reports through the exit status, 0 for a
    // match and 1 otherwise.
    auto ignoreAll = [this] {
        fHandler->fAnswer = IDebugMessageHandler::kIgnoreAll;
        _ThrowError(VE_CORV(703));
        _ThrowError(VE_CORV(704));
        // Error 703 was answered with kIgnoreAll, so 704 was skipped. That must not cover
        // assertions, so this one is asked. Its own answer is kIgnoreAll too, which silences the
        // next assertion although it is at another line. Two entries remain.
        fManager->AssertFailed("still asked", "file.cpp", 1);
        fManager->AssertFailed("not asked", "file.cpp", 2);
        const bool expected =
            fHandler->fAsked == std::vector<std::string>{"error 703", "assert still asked file.cpp:1"};
        // _Exit ends the child at once, without running exit handlers or static destructors, so
        // nothing that happens on the way out can change the status.
        std::_Exit(expected ? 0 : 1);
    };
    EXPECT_EXIT(ignoreAll(), testing::ExitedWithCode(0), "");
}

TEST_F(VDebugMgrTest, AnEventRaisedWhileHandlingOneAndLowLevelModeAreNotHandled) {
    fHandler->fRaiseInside = true;
    _ThrowError(VE_CORV(800));
    // The handler threw error 9 while it was answering for 800. A second entry here would mean
    // that the manager had called the handler again from inside itself, which could recurse
    // without end.
    EXPECT_EQ(fHandler->fAsked, std::vector<std::string>{"error 800"}) << "the error raised inside is not offered";
    fHandler->fRaiseInside = false;

    fManager->StartLowLevelMode();
    _ThrowError(VE_CORV(801));
    // In low-level mode the assertion returns false without a question, just as error 801 goes by
    // unasked. Error 802, thrown after the mode is stopped, is offered again.
    EXPECT_FALSE(fManager->AssertFailed("low", "file.cpp", 2));
    fManager->StopLowLevelMode();
    _ThrowError(VE_CORV(802));
    EXPECT_EQ(fHandler->fAsked, (std::vector<std::string>{"error 800", "error 802"}));
    // The busy mark belongs to the task's own context and must be back at zero after the nested
    // error and the low-level events. A count left behind would make later events look as if they
    // were raised during handling.
    EXPECT_EQ(VTask::GetCurrent()->GetDebugContext().fBusy, 0);
    VTask::FlushErrors();

    int32_t type = 0;
    EXPECT_TRUE(fManager->_GetDebuggerType(&type));
    EXPECT_EQ(type, 2);
}

TEST_F(VDebugMgrTest, LoggingInTheDebuggerEchoesEventsOnStandardError) {
    fManager->SetLogInDebugger(true);
    // Without a handler, the text on standard error comes from the echo alone and no answer can
    // influence it.
    fManager->SetDebugMessageHandler(nullptr);
    testing::internal::CaptureStderr();
    fManager->AssertFailed("x > 0", "file.cpp", 12);
    fManager->DebugMsg(VString("line ending\n"));
    // No line end is added to a message, so the "[7]" of the next call follows "5-xyz" directly in
    // the expected text.
    fManager->DebugMsg("%d-%s", 5, "xyz");
    // The library's sink formats with the library's own conversions, in low-level mode too.
    const VString name(L"n\u00E9");
    // For %S the object is passed as a VObject pointer and its text is written as UTF-8, so the
    // single character U+00E9 comes out as the two bytes C3 A9.
    DebugMsg("[%d] %S\n", 7, static_cast<const VObject*>(&name));
    fManager->StartLowLevelMode();
    DebugMsg("low %S\n", static_cast<const VObject*>(&name));
    fManager->StopLowLevelMode();
    _ThrowError(VE_CORV(42));
    const std::string written = testing::internal::GetCapturedStderr();
    // A backward search from position 0 can match only at the very start, so a result of 0 means
    // that the output begins with this text. The error's own line follows it and is checked more
    // loosely below.
    EXPECT_EQ(written.rfind("Assert Failed: x > 0, file.cpp, 12\nline ending\n5-xyz[7] n\xC3\xA9\nlow n\xC3\xA9\n", 0),
              0u)
        << written;
    EXPECT_NE(written.find("Error: "), std::string::npos);
    EXPECT_EQ(written.back(), '\n');
    VTask::FlushErrors();
}

TEST_F(VDebugMgrTest, AQuitAnswerEndsTheProcessWithAFailureStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fHandler->fAnswer = IDebugMessageHandler::kQuit;
    // ExitedWithCode accepts a normal exit only and rejects a death by signal. The same holds for
    // Abort below, which has to end the process through an exit status.
    EXPECT_EXIT(fManager->AssertFailed("fatal", "file.cpp", 3), testing::ExitedWithCode(EXIT_FAILURE), "");
    EXPECT_EXIT(fManager->Abort(), testing::ExitedWithCode(EXIT_FAILURE), "");
}

TEST_F(VDebugMgrTest, TheNotificationHandlerAsksWithRetryIgnoreAndAbort) {
    test::RecordingPresenter presenter;
    const VRefPtr<VNotificationDebugMessageHandler> handler = Adopted(new VNotificationDebugMessageHandler);
    VDebugContext& context = VTask::GetCurrent()->GetDebugContext();
    struct Row {
        ENotificationButton pressed;
        uint32_t answer;
    };
    const Row rows[] = {
        {ENotificationButton::kDefault, IDebugMessageHandler::kContinue},     // Retry
        {ENotificationButton::kAlternate, IDebugMessageHandler::kIgnoreThis}, // Ignore
        {ENotificationButton::kOther, IDebugMessageHandler::kBreak},          // Abort, a debugger may be present
        {ENotificationButton::kDismissed, IDebugMessageHandler::kIgnoreThis},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.pressed));
        presenter.fAnswer = row.pressed;
        // The handler is called directly and not through the manager. It keeps no ignore list of
        // its own here: the second row answers kIgnoreThis, yet the same place is shown again for
        // the third and fourth rows, which makes four notifications.
        EXPECT_EQ(handler->AssertFailed(context, "x > 0", "file.cpp", 12), row.answer);
    }
    ASSERT_EQ(presenter.fShown.size(), 4u);
    EXPECT_EQ(presenter.Texts()[0], "Assert Failed|Condition: x > 0\nFile: file.cpp, 12");
    EXPECT_EQ(presenter.fShown[0].fOtherTitle, "Abort");
    EXPECT_TRUE(presenter.fWaited[0]);

    // This error is built by hand and never thrown, so it is not on the task's stack and needs no
    // flush afterwards.
    const VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(5)));
    presenter.fAnswer = ENotificationButton::kDefault;
    EXPECT_EQ(handler->ErrorThrown(context, error.Get()), IDebugMessageHandler::kContinue);
    VString dump;
    // The expected message is built from the error's own dump, so the test checks the frame around
    // the dump and does not fix the wording inside it.
    error->DumpToString(dump);
    EXPECT_EQ(presenter.Texts().back(), "Error Thrown|Error: " + test::UTF8(dump) + "\n");

    // No notification at all: ignore this; interface suppression: nothing is shown and the answer is continue.
    presenter.fCanShow = false;
    EXPECT_EQ(handler->AssertFailed(context, "x", "f", 1), IDebugMessageHandler::kIgnoreThis);
    presenter.fCanShow = true;
    // The count is taken after the attempt that could not be shown, so the comparison below covers
    // only the two calls made under suppression.
    const size_t shown = presenter.fShown.size();
    context.fInterfaceSuppression[2] = 1;
    EXPECT_EQ(handler->AssertFailed(context, "x", "f", 1), IDebugMessageHandler::kContinue);
    EXPECT_EQ(handler->ErrorThrown(context, error.Get()), IDebugMessageHandler::kContinue);
    // The context is the current task's own and not a copy, so the counter must be put back or
    // later notifications on this task would stay suppressed.
    context.fInterfaceSuppression[2] = 0;
    EXPECT_EQ(presenter.fShown.size(), shown);

    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(kNotificationRetry), 0u);
    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(kNotificationNoResponse), 3u);
}

TEST_F(VDebugMgrTest, DeInitForgetsTheHandlerButKeepsTheIgnoreLists) {
    fHandler->fAnswer = IDebugMessageHandler::kIgnoreThis;
    fManager->AssertFailed("kept", "deinit.cpp", 5);
    fManager->DeInit();
    EXPECT_EQ(fManager->GetDebugMessageHandler(), nullptr);
    EXPECT_EQ(fHandler->GetRefCount(), 1) << "the manager's reference was given back";
    EXPECT_FALSE(fManager->GetMessagesEnabled());
    fManager->SetMessagesEnabled(true);
    fManager->SetDebugMessageHandler(fHandler.Get());
    // A question asked now would return true. The false below therefore shows that the place was
    // found in the ignore list, and the record still holds only the first question.
    fHandler->fAnswer = IDebugMessageHandler::kBreak;
    EXPECT_FALSE(fManager->AssertFailed("kept", "deinit.cpp", 5)) << "still ignored";
    EXPECT_EQ(fHandler->fAsked.size(), 1u);
}

// ---- The assert file

/// The main bundle is a folder of the test's own temporary folder.
class VDebugMgrAssertFileTest : public test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The manager outlives each test, so it is shut down before a new bundle path is chosen,
        // and again in TearDown before the base class finishes with the temporary folder.
        VDebugMgr::Get()->DeInit();
    }
    void TearDown() override {
        XMacBundle::SetMainBundlePath("");
        VDebugMgr::Get()->DeInit();
        TempFolderTest::TearDown();
    }
    static int Count(const std::string& text, const std::string& piece) {
        int count = 0;
        // Each search resumes one character after the last match, so overlapping matches count
        // too: "aa" is found twice in "aaa". The pieces searched for here cannot overlap
        // themselves.
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }
};

TEST_F(VDebugMgrAssertFileTest, ThePathCutsOnlyTheLastComponentsExtension) {
    struct Row {
        const char* bundle;
        const char* file;
    };
    // The file lies beside the bundle, not in it. Only the last dot of the last component counts:
    // "a.b.c" loses ".c", "dir.v2" keeps its dot because it is a folder above, and the leading dot
    // of ".hidden" starts a name, not an extension. A closing slash changes nothing.
    const Row rows[] = {
        {"Sample.app", "Sample_asserts.txt"},
        {"Sample.app/", "Sample_asserts.txt"},
        {"dir.v2/App", "dir.v2/App_asserts.txt"},
        {"dir.v2/.hidden", "dir.v2/.hidden_asserts.txt"},
        {"a.b.c", "a.b_asserts.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bundle);
        VDebugMgr::Get()->DeInit();
        XMacBundle::SetMainBundlePath(Posix(row.bundle));
        EXPECT_EQ(VDebugMgr::Get()->_GetAssertFilePath(), Posix(row.file));
    }
    VDebugMgr::Get()->DeInit();
    XMacBundle::SetMainBundlePath(Posix("caf\xC3\xA9.app"));
    EXPECT_EQ(VDebugMgr::Get()->_GetAssertFilePath(), "") << "a path that is not ASCII gives no file";
}

TEST_F(VDebugMgrAssertFileTest, TheFirstRecordEmptiesTheFileLaterOnesAppendAndABigFileIsSetAside) {
    XMacBundle::SetMainBundlePath(Posix("Sample.app"));
    WriteFile("Sample_asserts.txt", "left over from an earlier run\n");
    VDebugMgr* manager = VDebugMgr::Get();
    manager->WriteToAssertFile(VString("first record\n"), true, true);
    manager->WriteToAssertFile(VString("second record\n"), true, true);
    std::string text = ReadFile("Sample_asserts.txt");
    EXPECT_EQ(text.find("left over"), std::string::npos);
    EXPECT_EQ(text.rfind("Orvane log file opened on ", 0), 0u);
    // The header appears once although two records were written, so the second call went on with
    // the same file instead of starting it again.
    EXPECT_EQ(Count(text, "log file opened"), 1);
    EXPECT_LT(text.find("first record\n"), text.find("second record\n"));
    EXPECT_GE(Count(text, "  :: frame "), 2) << "each record carries its call stack";
    // A record: an empty line, the date line, the frames, the text.
    const size_t second = text.find("second record");
    // The search runs backwards: from the second record's text to its frame 0, and from there to
    // the nearest empty line, which is where the record starts.
    const size_t recordStart = text.rfind("\n\n", text.rfind("  :: frame 0:", second));
    EXPECT_NE(recordStart, std::string::npos);

    // Above 10 MiB the file is set aside under its name followed by 0, then 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The limit is 10 * 1024 * 1024 = 10485760 bytes, so this is one byte above it. truncate
        // extends the file without the test having to write 10 MiB.
        ASSERT_EQ(::truncate(Posix("Sample_asserts.txt").c_str(), 10485761), 0);
        manager->WriteToAssertFile(VString("after rotation\n"), true, false);
        EXPECT_TRUE(PosixExists("Sample_asserts.txt" + std::to_string(round)));
        text = ReadFile("Sample_asserts.txt");
        // The numbers in the header run two ahead of the round: round 0 sets the first log aside
        // as "Sample_asserts.txt0" and opens log 2, and round 1 leaves a file ending in 1 and
        // opens log 3.
        EXPECT_EQ(text.rfind(std::to_string(round + 2) + " nth log opened on ", 0), 0u) << text.substr(0, 40);
        EXPECT_NE(text.find("after rotation\n"), std::string::npos);
    }
}

TEST_F(VDebugMgrAssertFileTest, ALinkAtTheAssertFilePathIsNotFollowed) {
    XMacBundle::SetMainBundlePath(Posix("Sample.app"));
    WriteFile("elsewhere", "precious\n");
    ASSERT_EQ(::symlink(Posix("elsewhere").c_str(), Posix("Sample_asserts.txt").c_str()), 0);
    VDebugMgr::Get()->WriteToAssertFile(VString("record\n"), true, true);
    // The first record of a run empties the assert file, so following the link would have wiped
    // this text as well as adding to it. Unchanged contents rule out both.
    EXPECT_EQ(ReadFile("elsewhere"), "precious\n");
}

} // namespace
} // namespace corv
