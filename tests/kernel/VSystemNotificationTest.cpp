// User notifications, processes, executables and symbolic links of VSystem.
#include "corvel/files/VFilePath.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XBSDSystem.h"
#include "corvel/kernel/mac/XMacUserNotification.h"

#include "tests/support/RecordingPresenter.h"
#include "tests/support/TempFolderFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using test::RecordingPresenter;
using test::Text;
using test::UTF8;

// ---- Notifications

TEST(VSystemNotificationTest, TheFlagsChooseTheButtonsAndTheirAnswers) {
    // One row gives the three buttons expected for a flags value, each with the code it answers.
    // An empty title with code 0 stands for a button that is not there.
    struct Row {
        const char* name;
        uint32_t flags;
        const char* defaultTitle;
        uint32_t defaultCode;
        const char* alternateTitle;
        uint32_t alternateCode;
        const char* otherTitle;
        uint32_t otherCode;
    };
    // The low four bits choose the buttons, and bits 4 and 5 which comes first: 0x14 is 0x10 + 4,
    // Yes No Cancel with Yes as the default, and 0x24 makes it No. A 3 there, as in 0x34, gives
    // the same order as 0x04. Values with no set of their own, 3 and 15, get the single button.
    const Row rows[] = {
        {"single", 0, "", 1, "", 0, "", 0},
        {"single 3", 3, "", 1, "", 0, "", 0},
        {"single 6 to 15", 15, "", 1, "", 0, "", 0},
        {"OK Cancel", 1, "Cancel", 2, "OK", 1, "", 0},
        {"OK Cancel, OK first", 0x11, "OK", 1, "Cancel", 2, "", 0},
        {"Yes No", 2, "No", 4, "Yes", 3, "", 0},
        {"Yes No, Yes first", 0x12, "Yes", 3, "No", 4, "", 0},
        {"Yes No Cancel", 4, "Cancel", 2, "No", 4, "Yes", 3},
        {"Yes No Cancel, Yes first", 0x14, "Yes", 3, "No", 4, "Cancel", 2},
        {"Yes No Cancel, No first", 0x24, "No", 4, "Yes", 3, "Cancel", 2},
        {"Yes No Cancel, bits 4-5 = 3", 0x34, "Cancel", 2, "No", 4, "Yes", 3},
        {"Retry Ignore Abort", 5, "Retry", 6, "Ignore", 7, "Abort", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The notification is examined as built, before anything is shown, so a wrong button is
        // told apart from a wrong answer.
        const XMacUserNotification made = XMacUserNotifications::Make("Title", "Message", row.flags);
        EXPECT_EQ(made.fDefaultTitle, row.defaultTitle);
        EXPECT_EQ(made.fDefaultCode, row.defaultCode);
        EXPECT_EQ(made.fAlternateTitle, row.alternateTitle);
        EXPECT_EQ(made.fAlternateCode, row.alternateCode);
        EXPECT_EQ(made.fOtherTitle, row.otherTitle);
        EXPECT_EQ(made.fOtherCode, row.otherCode);
        EXPECT_FALSE(made.fCaution);

        // Each button pressed answers its code; a dismissed notification answers 8.
        RecordingPresenter presenter;
        // Buttons the row does not have are pressed as well; they answer their code of 0.
        // Dismissal gives 8 whatever the flags.
        const std::pair<ENotificationButton, uint32_t> presses[] = {
            {ENotificationButton::kDefault, row.defaultCode},
            {ENotificationButton::kAlternate, row.alternateCode},
            {ENotificationButton::kOther, row.otherCode},
            {ENotificationButton::kDismissed, 8},
        };
        for (const auto& [pressed, code] : presses) {
            presenter.fAnswer = pressed;
            // No button answers 99, so a response left unwritten fails the comparison.
            uint32_t response = 99;
            EXPECT_TRUE(VSystem::DisplayNotification(VString("Title"), VString("Message"), row.flags, &response));
            EXPECT_EQ(response, code);
        }
    }
    // 0x205 is 0x200 + 5. The row with 5 alone has no caution, so the mark comes from the added
    // bit.
    EXPECT_TRUE(XMacUserNotifications::Make("T", "M", 0x205).fCaution);
}

TEST(VSystemNotificationTest, HeaderMessageWaitingAndFailure) {
    RecordingPresenter presenter;
    // With an empty title the message moves up into the header, hence "Only a message|" below. An
    // empty message stays where it is: "Title|".
    EXPECT_TRUE(VSystem::DisplayNotification(VString(""), VString("Only a message"), 0));
    EXPECT_TRUE(VSystem::DisplayNotification(VString("Title"), VString("Body"), 0));
    uint32_t response = 99;
    // Passing a response pointer is what makes the call wait; of the three calls only this one is
    // recorded as waiting.
    EXPECT_TRUE(VSystem::DisplayNotification(VString("Title"), VString(""), 1, &response));
    EXPECT_EQ(presenter.Texts(), (std::vector<std::string>{"Only a message|", "Title|Body", "Title|"}));
    EXPECT_EQ(presenter.fWaited, (std::vector<bool>{false, false, true}));

    // A notification that cannot be shown answers false, and 0 to a waiting caller.
    presenter.fCanShow = false;
    // Set again so that the 0 expected after the failure must have been written by that call.
    response = 99;
    EXPECT_FALSE(VSystem::DisplayNotification(VString("Title"), VString("Body"), 5, &response));
    EXPECT_EQ(response, 0u);
    EXPECT_FALSE(VSystem::DisplayNotification(VString("Title"), VString("Body"), 5));

    VSystem::CancelAllPendingUserNotifications();
    EXPECT_EQ(presenter.fCancels, 1);
}

TEST(VSystemNotificationTest, TheDefaultPresenterWritesOnStandardErrorAndAnswersTheDefaultButton) {
    uint32_t response = 0;
    // No recording presenter is made in this test, so the default one is in force. The capture has
    // to start before the first notification and ends when its text is fetched.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(VSystem::DisplayNotification(VString("Initialization failed"), VString("Try again"), 5, &response));
    EXPECT_TRUE(VSystem::DisplayNotification(VString(""), VString("Alone"), 0));
    const std::string written = testing::internal::GetCapturedStderr();
    // The title and the message are joined by ": ". With an empty title the message stands alone,
    // without the separator.
    EXPECT_EQ(written, "Initialization failed: Try again\nAlone\n");
    // Retry is the default button of flags 5, and the default presenter answers it without asking
    // anyone.
    EXPECT_EQ(response, uint32_t(kNotificationRetry));
    VSystem::CancelAllPendingUserNotifications();
}

// ---- Processes

/// A child that waits for a signal, in a process group of its own; killed and reaped by the test if it is
/// still there at the end.
class ChildProcess {
public:
    // fork returns 0 in the child, the child's id in the parent and -1 on failure. The child
    // leaves by _exit, so it does not run the exit handlers or flush the output buffers it copied
    // from the test program.
    ChildProcess() : fPid(::fork()) {
        if (fPid == 0) {
            ::setpgid(0, 0);
            ::pause();
            ::_exit(0);
        }
        // The parent sets the group as well as the child. Whichever runs first, the group exists
        // before the test uses the id.
        if (fPid > 0)
            ::setpgid(fPid, fPid);
    }
    ~ChildProcess() {
        // Once a child has been reaped, the system may give its id to another process, so no
        // signal may be sent to it then. Otherwise SIGKILL ends the child for certain and waitpid
        // returns.
        if (fPid > 0 && !fReaped) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    pid_t Get() const { return fPid; }
    // To be called once a wait has collected the child; the destructor then leaves the id alone.
    void MarkReaped() { fReaped = true; }

private:
    pid_t fPid;
    bool fReaped = false;
};

TEST(VSystemProcessTest, KillRefusesIdsThatNameGroupsAndKillsAChild) {
    ChildProcess child;
    ASSERT_GT(child.Get(), 0);
    // 0 and negative ids would reach a whole process group: nothing is sent, and the child's group lives on.
    EXPECT_FALSE(VSystem::KillProcess(0));
    // The child leads a group of its own, so this negative id names that group and not the one the
    // tests run in.
    EXPECT_FALSE(VSystem::KillProcess(-int32_t(child.Get())));
    VSystem::EWFP_Reason reason = VSystem::EWFP_Reason(0);
    // A time of 0 asks without waiting. The child still running also proves that neither refused
    // call sent a signal.
    EXPECT_FALSE(VSystem::WaitForProcess(child.Get(), 0, &reason)) << "a running child";
    EXPECT_EQ(reason, VSystem::EWFP_STILL_RUNNING);
    EXPECT_TRUE(VSystem::KillProcess(child.Get()));
    // With -1 the wait has no time limit. It also reaps the child, which is why the object is told
    // so next.
    EXPECT_TRUE(VSystem::WaitForProcess(child.Get(), -1, &reason));
    child.MarkReaped();

    reason = VSystem::EWFP_Reason(0);
    // The parent of the test program certainly exists but is not its child, so the reason must be
    // something other than still running.
    EXPECT_FALSE(VSystem::WaitForProcess(::getppid(), 0, &reason)) << "not a child";
    EXPECT_EQ(reason, VSystem::EWFP_NOT_A_CHILD);
    // Only the low 32 bits of the id count.
    reason = VSystem::EWFP_Reason(0);
    // The upper half holds 7 and the lower half the parent's id, so the answer has to be the same
    // as for the parent's id alone.
    EXPECT_FALSE(VSystem::WaitForProcess((int64_t(7) << 32) | ::getppid(), 0, &reason));
    EXPECT_EQ(reason, VSystem::EWFP_NOT_A_CHILD);
}

TEST(VSystemProcessTest, ListNameAndPathOfProcesses) {
    // The value -5 is no process id and marks the start of the list, to show that the call keeps
    // what was there.
    std::vector<int32_t> ids{-5};
    VSystem::GetProcessList(ids);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front(), -5) << "appended, not emptied";
    EXPECT_NE(std::find(ids.begin(), ids.end(), int32_t(::getpid())), ids.end());

    char executable[PATH_MAX] = {};
    // readlink writes no terminating zero. The zero-filled array and the size reduced by one make
    // sure there is one.
    ASSERT_GT(::readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    std::string comm;
    // The kernel cuts this name to 15 characters, so the expected text is read from there and not
    // taken from the executable's path.
    std::getline(std::ifstream("/proc/self/comm"), comm);

    VString name("unchanged");
    VSystem::GetProcessName(::getpid(), name);
    EXPECT_EQ(UTF8(name), comm);
    VString path("unchanged");
    VSystem::GetProcessPath(::getpid(), path);
    EXPECT_EQ(UTF8(path), executable);

    // None of these ids names a process to look up. The texts keep their content instead of being
    // emptied, so a caller cannot recognise failure by an empty text.
    for (int32_t missing : {0, -3, INT32_MAX}) {
        SCOPED_TRACE(missing);
        VString untouchedName("unchanged");
        VString untouchedPath("unchanged");
        VSystem::GetProcessName(missing, untouchedName);
        VSystem::GetProcessPath(missing, untouchedPath);
        EXPECT_EQ(UTF8(untouchedName), "unchanged");
        EXPECT_EQ(UTF8(untouchedPath), "unchanged");
    }
}

// ---- Executables and links

class VSystemExecutableTest : public test::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // PATH and the working folder belong to the whole test program, so both are saved here and
        // put back in TearDown.
        const char* path = std::getenv("PATH");
        fHadPath = path != nullptr;
        if (fHadPath)
            fPath = path;
        ASSERT_NE(::getcwd(fWorkingFolder, sizeof fWorkingFolder), nullptr);
    }
    void TearDown() override {
        if (fHadPath)
            ::setenv("PATH", fPath.c_str(), 1);
        else
            ::unsetenv("PATH");
        // The test may have moved into a folder below the temporary one, so it has to leave before
        // the base class tears that down.
        EXPECT_EQ(::chdir(fWorkingFolder), 0);
        TempFolderTest::TearDown();
    }
    void MakeTool(const std::string& relative, mode_t mode) {
        WriteFile(relative, "#!/bin/sh\n");
        // The mode is set by chmod after writing, so the umask has no say in it.
        ASSERT_EQ(::chmod(Posix(relative).c_str(), mode), 0);
    }
    /// The POSIX text of a found path, or "" when not found (the path is then cleared).
    static std::string Search(const char* name) {
        // Starts with a path in it, so that clearing it after a failed search can be seen.
        VFilePath found(VString("Disk:before"), FPS_SYSTEM);
        const bool ok = VSystem::SearchExecutablePath(VString(name), found);
        if (!ok) {
            EXPECT_TRUE(found.IsEmpty()) << "a failed search clears the path";
            return "";
        }
        VString posix;
        found.GetPosixPath(posix);
        return UTF8(posix);
    }

    bool fHadPath = false;
    std::string fPath;
    char fWorkingFolder[PATH_MAX] = {};
};

TEST_F(VSystemExecutableTest, TheSearchGoesAlongThePathAndSkipsWhatNamesNoFolder) {
    MakeFolder("first");
    MakeFolder("second");
    MakeFolder("current");
    // Has no execute permission, so the search must pass over it and go on to the file of the same
    // name in the second folder.
    MakeTool("first/plain", 0644);
    MakeTool("second/plain", 0755);
    MakeTool("second/tool", 0700);
    MakeTool("current/here", 0755);
    MakeTool("current/plain", 0755);
    // The current folder holds an executable "here". If an empty entry in PATH meant the current
    // folder, the row with ":" at the start and "::" at the end would find it; it is expected not
    // to.
    ASSERT_EQ(::chdir(Posix("current").c_str()), 0);

    // An entry of 1101 characters. It is skipped without ending the search, and the tool in the
    // entry after it is found.
    const std::string tooLong = "/" + std::string(1100, 'x');
    struct Row {
        const char* name;
        std::string path;
        std::string found; // "" for not found
    };
    const Row rows[] = {
        {"plain", Posix("first") + ":" + Posix("second"), Posix("second/plain")},
        {"tool", Posix("second") + "/", Posix("second/tool")},
        {"here", ":" + Posix("second") + "::", ""},
        {"tool", tooLong + ":" + Posix("second"), Posix("second/tool")},
        {"missing", Posix("first") + ":" + Posix("second"), ""},
        {"tool", "", ""},
    };
    for (const Row& row : rows) {
        // Cut to 60 characters, since one of the paths is more than 1100 long.
        SCOPED_TRACE(std::string(row.name) + " in " + row.path.substr(0, 60));
        ::setenv("PATH", row.path.c_str(), 1);
        EXPECT_EQ(Search(row.name), row.found);
    }
    ::unsetenv("PATH");
    EXPECT_EQ(Search("tool"), "");
    // A name holding "/" is resolved, not searched.
    EXPECT_EQ(Search((Posix("first") + "/../second/tool").c_str()), Posix("second/tool"));
    // Resolved against the working folder, and found although PATH is not set.
    EXPECT_EQ(Search("./here"), Posix("current/here"));
    EXPECT_EQ(Search((Posix("first") + "/plain").c_str()), "") << "not executable";
    EXPECT_EQ(Search((Posix("first")).c_str()), "") << "a folder";
}

TEST_F(VSystemExecutableTest, SymbolicLinksAreMadeAndTheirFailuresPushed) {
    WriteFile("target", "x");
    ASSERT_EQ(XBSDSystem::CreateSymbolicLink(Posix("target").c_str(), Posix("link").c_str()), VE_OK);
    char content[PATH_MAX] = {};
    ASSERT_GT(::readlink(Posix("link").c_str(), content, sizeof content - 1), 0);
    // The link holds the target's path exactly as it was given.
    EXPECT_EQ(std::string(content), Posix("target"));

    // Installed before the second call, so that the error it pushes is caught here.
    StErrorContextInstaller errors;
    const VError exists = MakeVError(FourCC("POSX"), EEXIST);
    // The link already exists, so the system answers EEXIST. The error is both returned and pushed
    // on the caller's error stack.
    EXPECT_EQ(XBSDSystem::CreateSymbolicLink(Posix("target").c_str(), Posix("link").c_str()), exists);
    EXPECT_EQ(errors.GetLastError(), exists);
}

} // namespace
} // namespace corv
