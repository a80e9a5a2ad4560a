// The process object: the start-up order and each of its failures, the shut-down, starting again, the bundle's
// folders, the product version, activity tokens and the main loop.
#include "corvel/kernel/VProcess.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VResourceFile.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/internal/VProcessSteps.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/progress/VProgressManager.h"
#include "corvel/text/VIntlMgr.h"

#include "tests/support/Adopted.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/TempFolderFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace corv {
namespace {

using internal::EProcessStep;
using test::Adopted;
using test::Text;
using test::UTF8;

/// A process whose version check gives the answer the test chose, and counts its calls.
class VersionedProcess : public VProcess {
public:
    // The answer is fixed at construction, so a test decides how the version step ends without
    // touching the system version that XMacSystem holds.
    explicit VersionedProcess(bool systemIsRecentEnough) : fAnswer(systemIsRecentEnough) {}
    // Does not call the base check, so no notification comes from it. The count and the version
    // asked for are noted before answering, so that they are there for a refused version as well.
    bool DoCheckSystemVersion(SystemVersion version) override {
        ++fChecks;
        fAskedFor = version;
        return fAnswer;
    }
    bool fAnswer;
    int fChecks = 0;
    // Starts at a version other than the 10.10 a test expects, so a check that did not run cannot
    // look like one that asked for the right version.
    SystemVersion fAskedFor = MAC_OSX_10_4;
};

/// The errors pushed on the calling task's innermost error level.
size_t PendingErrorCount() {
    // A task context may be missing, or may hold no level; both count as no pending error. This
    // lets the tests call the helper after the shut-down, when there is no current task.
    VErrorTaskContext* stack = VTask::GetErrorContext(false);
    if (stack == nullptr || stack->GetStack().empty())
        return 0;
    // The last level is the innermost one, so errors held by outer levels are not counted.
    return stack->GetStack().back()->GetErrors().size();
}

// The steps the hook saw, and the one it makes fail (0: none).
std::vector<int> gSteps;
// The hook is installed by its address and has no object to keep state in, hence these globals.
// SetUp resets both, so that one test's steps do not leak into the next. Step numbers start at 1,
// so 0 matches none.
int gFailingStep = 0;

// The step is recorded before the answer is given, so a failing step is still the last one in
// gSteps: with gFailingStep at 4, a start leaves 1, 2, 3, 4. False makes the start-up treat the
// step as failed.
bool RecordStep(EProcessStep step) {
    gSteps.push_back(int(step));
    return int(step) != gFailingStep;
}

// Both ends are included: StepRange(1, 3) gives 1, 2, 3. A last step below the first gives an
// empty list.
std::vector<int> StepRange(int first, int last) {
    std::vector<int> steps;
    for (int step = first; step <= last; ++step)
        steps.push_back(step);
    return steps;
}

/// The library is entered as the driver enters it before its process object. Each test gets a bundle of its
/// own, <root>/App.app/Contents/MacOS holding the executable, a Documents folder that does not exist yet and a
/// clean start-up hook; everything is put back afterwards.
class VProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The instance and the task manager are shared by the whole test program. Something left
        // behind by an earlier test is reported here, and the test body is then skipped.
        ASSERT_EQ(VProcess::sInstance, nullptr);
        ASSERT_FALSE(VTaskMgr::sInstanceInited);
        _EnterLibrary();
        fFolder = std::make_unique<test::StTemporaryFolder>("corv-process-");
        ASSERT_TRUE(fFolder->IsMade()) << fFolder->GetError();
        fRoot = fFolder->GetPath();
        // mkdir makes one level at a time, so each parent has to come before its child.
        MakeFolder("App.app");
        MakeFolder("App.app/Contents");
        MakeFolder("App.app/Contents/MacOS");
        // The path set is that of the folder holding the executable, not of App.app. The bundle's
        // other folders are expected relative to it: Contents one level up, App.app two.
        XMacBundle::SetMainBundlePath(fRoot + "/App.app/Contents/MacOS");
        // The value is copied into fDocuments before setenv runs, because the pointer from getenv
        // may not survive a change of the environment. The flag tells an unset variable from an
        // empty one.
        const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
        fHadDocuments = documents != nullptr;
        if (fHadDocuments)
            fDocuments = documents;
        ::setenv("XDG_DOCUMENTS_DIR", (fRoot + "/Documents").c_str(), 1);
        gSteps.clear();
        gFailingStep = 0;
    }
    void TearDown() override {
        // A process that is a local of the test body is already gone here, so its shut-down steps
        // still reached the hook.
        internal::SetProcessStepHook(nullptr);
        // Zeros drop the version a test chose. A process starts normally after this same call in
        // the test of old systems.
        XMacSystem::SetSystemVersion(0, 0, 0);
        XMacBundle::SetCaseSensitiveInstallAccepted(true);
        XMacBundle::SetMainBundlePath("");
        // The dictionary outlives the test. A name left in it would give a product name to the
        // process that another test expects to be unnamed.
        XMacBundle::RemoveInfoDictionaryValue("CFBundleName");
        XMacBundle::RemoveInfoDictionaryValue("CFBundleShortVersionString");
        if (fHadDocuments)
            ::setenv("XDG_DOCUMENTS_DIR", fDocuments.c_str(), 1);
        else
            ::unsetenv("XDG_DOCUMENTS_DIR");
        fFolder.reset();
        // These checks do not leave TearDown, so _LeaveLibrary still runs and balances the
        // _EnterLibrary of SetUp when one of them fails.
        EXPECT_EQ(VProcess::sInstance, nullptr);
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
        _LeaveLibrary();
    }

    // A folder that already exists is a failure too. The assertion returns only from this helper;
    // the calling test goes on.
    void MakeFolder(const std::string& relative) const {
        ASSERT_EQ(::mkdir((fRoot + "/" + relative).c_str(), 0700), 0);
    }
    // The parent folder must exist, since fopen makes none. The assertion returns before a null
    // FILE could reach fputs.
    void WriteFile(const std::string& relative, const std::string& content) const {
        FILE* file = std::fopen((fRoot + "/" + relative).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(content.c_str(), file);
        std::fclose(file);
    }
    /// The colon path of a folder below the root.
    VFilePath FolderPath(const std::string& relative) const {
        // The trailing slash makes this the path of a folder; the path of a file is built without
        // one, as for fileSystems.json below.
        return VFilePath(Text(fRoot + "/" + relative + "/"), FPS_POSIX);
    }
    // No folder gives an empty text, so a table can expect "" for a kind without a folder and the
    // comparison needs no null check.
    static std::string PathOf(const VFolder* folder) {
        return folder != nullptr ? UTF8(folder->GetPath().GetPath()) : "";
    }

    // Held by pointer because it has to be made after the library is entered and dropped before
    // the library is left.
    std::unique_ptr<test::StTemporaryFolder> fFolder;
    std::string fRoot;
    bool fHadDocuments = false;
    std::string fDocuments;
};

TEST_F(VProcessTest, InitStartsTheManagersAndDeletionStopsThem) {
    // Owned by pointer so that the test can delete the process halfway and look at what remains.
    auto process = std::make_unique<VProcess>();
    // Construction alone starts nothing: the managers come with Init.
    EXPECT_FALSE(process->IsInitCalled());
    EXPECT_TRUE(process->UsesApplicationSupportFolder());
    EXPECT_EQ(process->GetIntlManager(), nullptr);

    ASSERT_TRUE(process->Init(0x81));
    EXPECT_EQ(VProcess::sInstance, process.get());
    EXPECT_TRUE(process->GetInitResult());
    EXPECT_FALSE(process->IsFibered());
    EXPECT_NE(process->GetIntlManager(), nullptr);
    ASSERT_TRUE(VTaskMgr::sInstanceInited);
    // The main task takes the kernel's id of the calling thread. Once the process is deleted the
    // current id is 0 again.
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), int32_t(gettid())) << "the calling thread is the main task";
    EXPECT_TRUE(VTask::IsCurrentMain());
    EXPECT_NE(VFileKindManager::sManager, nullptr);
    EXPECT_NE(VProgressManager::Get(), nullptr);

    // While the process runs, library errors reach the calling task's error stack.
    EXPECT_EQ(_ThrowError(VE_MEMORY_FULL), VE_MEMORY_FULL);
    EXPECT_EQ(PendingErrorCount(), 1u);

    process.reset();
    // With the task manager stopped, the thread is no task any more, so there is no error stack
    // left to receive what is thrown below.
    EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), 0);
    EXPECT_EQ(VTask::GetCurrent(), nullptr);
    EXPECT_EQ(VFileKindManager::sManager, nullptr);
    EXPECT_EQ(VProgressManager::Get(), nullptr);
    // Stopped: errors are dropped again.
    _ThrowError(VE_MEMORY_FULL);
    EXPECT_EQ(PendingErrorCount(), 0u);
}

TEST_F(VProcessTest, TheFiberFlagMakesTheMainTaskAFiber) {
    // The two values differ in bit 0x04 only (0x81 ^ 0x85 = 4). The expected answer is computed
    // from kInitFibered rather than written beside each value.
    for (const uint32_t flags : {0x81u, 0x85u}) {
        SCOPED_TRACE(flags);
        // A local of the loop body, so the first process is shut down before the second starts. A
        // task manager still running would fail the second Init.
        VProcess process;
        ASSERT_TRUE(process.Init(flags));
        const bool fibered = (flags & VProcess::kInitFibered) != 0;
        EXPECT_EQ(process.IsFibered(), fibered);
        EXPECT_EQ(VTask::GetCurrent()->IsFiber(), fibered);
        EXPECT_EQ(VTask::GetCurrent()->IsPreemptive(), !fibered);
    }
}

TEST_F(VProcessTest, StartAndStopRunTheirStepsInOrder) {
    internal::SetProcessStepHook(&RecordStep);
    auto process = std::make_unique<VProcess>();
    ASSERT_TRUE(process->Init(0x81));
    // The start-up numbers its steps 1 to 11 and the shut-down 101 to 108, so one list can hold
    // both without confusion.
    EXPECT_EQ(gSteps, StepRange(1, 11));
    // Emptied so that the next comparison sees the steps of the shut-down alone.
    gSteps.clear();
    process.reset();
    EXPECT_EQ(gSteps, StepRange(101, 108));
}

TEST_F(VProcessTest, SecondInitAnswersTheFirstResultWithoutStartingAgain) {
    VersionedProcess process(true);
    ASSERT_TRUE(process.Init(0x81));
    EXPECT_EQ(process.fChecks, 1);
    EXPECT_EQ(process.fAskedFor, MAC_OSX_10_10);
    VTask* mainTask = VTask::GetCurrent();
    // Installed only after the first start, so any step recorded from here to the check could come
    // only from the second Init.
    internal::SetProcessStepHook(&RecordStep);
    // Every bit is set, the fiber flag included. Had these flags been applied, IsFibered would
    // change its answer.
    EXPECT_TRUE(process.Init(0xFFFFFFFF));
    EXPECT_EQ(process.fChecks, 1);
    EXPECT_TRUE(gSteps.empty());
    EXPECT_FALSE(process.IsFibered()) << "the flags of the second call change nothing";
    EXPECT_EQ(VTask::GetCurrent(), mainTask);
}

TEST_F(VProcessTest, AnOldSystemIsToldAndFailsTheStartUpButSetsTheInstance) {
    struct Row {
        int major, minor;
        SystemVersion asked;
        const char* message; // null: the check passes
    };
    const Row rows[] = {
        {10, 9, MAC_OSX_10_10, "This application needs at least OS X 10.10"},
        {10, 6, MAC_OSX_10_7, "This application needs at least OS X 10.7"},
        {10, 10, MAC_OSX_10_10, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minor);
        // A fresh presenter for each row, so what it holds was shown by that row's check.
        test::RecordingPresenter presenter;
        XMacSystem::SetSystemVersion(row.major, row.minor, 0);
        VProcess process;
        // The parts are compared as numbers: 10.9 is older than 10.10 because 9 is less than 10,
        // although the decimal 10.9 is larger than 10.10. An equal version passes. The check works
        // without Init.
        EXPECT_EQ(process.DoCheckSystemVersion(row.asked), row.message == nullptr);
        if (row.message == nullptr) {
            EXPECT_TRUE(presenter.fShown.empty());
            continue;
        }
        EXPECT_EQ(presenter.Texts(), std::vector<std::string>{std::string("Initialization failed|") + row.message});
    }

    test::RecordingPresenter presenter;
    XMacSystem::SetSystemVersion(10, 9, 5);
    {
        VProcess process;
        EXPECT_FALSE(process.Init(0x81));
        // The second call answers the kept result without checking again; the list below would
        // otherwise hold the message twice.
        EXPECT_FALSE(process.Init(0x81));
        EXPECT_EQ(presenter.Texts(),
                  std::vector<std::string>{"Initialization failed|This application needs at least OS X 10.10"});
        EXPECT_FALSE(presenter.fWaited[0]) << "the notification is shown without waiting";
        // The instance is set although the start-up failed, and stays so until the process is
        // deleted.
        EXPECT_EQ(VProcess::sInstance, &process);
        EXPECT_EQ(process.GetIntlManager(), nullptr) << "nothing after the check runs";
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
    }
    // The failed process was deleted cleanly: a new one starts.
    XMacSystem::SetSystemVersion(0, 0, 0);
    // Works only because the block above has ended: the failed process is gone and the instance is
    // free again.
    VProcess process;
    EXPECT_TRUE(process.Init(0x81));
}

TEST_F(VProcessTest, EachFailingStepStopsTheStartUpAndTheDeletionStopsWhatRan) {
    internal::SetProcessStepHook(&RecordStep);
    // The loop counts through the enumerators, so the steps between these two must keep
    // consecutive values.
    for (int failing = int(EProcessStep::kCreateIntlManager); failing <= int(EProcessStep::kInitFileSystems);
         ++failing) {
        SCOPED_TRACE(failing);
        gSteps.clear();
        gFailingStep = failing;
        auto process = std::make_unique<VProcess>();
        EXPECT_FALSE(process->Init(0x81));
        // The failing step is in the list as well, because the hook notes it before refusing it.
        // With 5 failing, the list is 1, 2, 3, 4, 5.
        EXPECT_EQ(gSteps, StepRange(1, failing)) << "no step after the failing one runs";
        EXPECT_EQ(VProcess::sInstance, process.get());
        // A manager exists only when its own step lies before the failing one. The comparison is
        // strict because a refused step leaves its manager unmade.
        EXPECT_EQ(process->GetIntlManager() != nullptr, failing > int(EProcessStep::kCreateIntlManager));
        EXPECT_EQ(VFileKindManager::sManager != nullptr, failing > int(EProcessStep::kInitFiles));
        EXPECT_EQ(VTaskMgr::IsInited(), failing > int(EProcessStep::kInitTaskManager));
        EXPECT_EQ(VProgressManager::Get() != nullptr, failing > int(EProcessStep::kInitProgressManager));

        gSteps.clear();
        // The hook is still installed and the list empty, so a start-up run a second time would
        // show up in gSteps.
        EXPECT_FALSE(process->Init(0x81)) << "the first result is kept";
        EXPECT_TRUE(gSteps.empty());

        process.reset();
        // The shut-down is not cut to match how far the start came, so each of its steps has to
        // cope with a manager that was not started. The numbers from 101 up cannot equal
        // gFailingStep, so the hook refuses none of them.
        EXPECT_EQ(gSteps, StepRange(101, 108)) << "the whole shut-down runs after a failed start";
        EXPECT_EQ(VProcess::sInstance, nullptr);
        EXPECT_FALSE(VTaskMgr::IsInited());
        EXPECT_EQ(VFileKindManager::sManager, nullptr);
        EXPECT_EQ(VProgressManager::Get(), nullptr);
    }
    // The hook stays installed; with 0 it refuses no step and the last process starts.
    gFailingStep = 0;
    VProcess process;
    EXPECT_TRUE(process.Init(0x81));
}

TEST_F(VProcessTest, AStartedTaskManagerFailsTheStartUp) {
    // Started outside any process, so the start-up's own task manager step finds it running and
    // fails.
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    {
        VProcess process;
        EXPECT_FALSE(process.Init(0x81));
        EXPECT_EQ(VProcess::sInstance, &process);
        // Shows the order of the steps: the manager made before the task manager's step is there,
        // the one made after it is not.
        EXPECT_NE(process.GetIntlManager(), nullptr);
        EXPECT_EQ(VProgressManager::Get(), nullptr) << "nothing after the task manager runs";
    }
    EXPECT_FALSE(VTaskMgr::IsInited()) << "the shut-down stops the task manager whoever started it";
}

TEST_F(VProcessTest, TheInstallCheckFailsOnlyWhenACaseSensitiveInstallIsRefused) {
    // Only the capital spelling exists at first. The lower-case one is added further down as a
    // second folder, which mkdir accepts only on a case-sensitive file system, so the temporary
    // folder has to be on one.
    MakeFolder("App.app/Contents/Resources");
    {
        // Made before the process, so that it receives whatever the start-up shows.
        test::RecordingPresenter presenter;
        VProcess process;
        EXPECT_TRUE(process.Init(0x81)) << "this platform accepts its case-sensitive file systems";
        EXPECT_TRUE(presenter.fShown.empty());
    }
    // The setting is global and stays in force for the last block too; TearDown puts it back.
    XMacBundle::SetCaseSensitiveInstallAccepted(false);
    {
        test::RecordingPresenter presenter;
        VProcess process;
        EXPECT_FALSE(process.Init(0x81));
        EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"Initialization failed|Please install the application "
                                                              "on a case insensitive file system."});
        EXPECT_FALSE(VTaskMgr::IsInited());
    }
    // Both spellings there: the file system folds case, and the start-up goes on.
    MakeFolder("App.app/Contents/resources");
    {
        test::RecordingPresenter presenter;
        VProcess process;
        // The refusal is still on. The start succeeds because the folder is now found under both
        // spellings, which the check takes as a sign of folded case.
        EXPECT_TRUE(process.Init(0x81));
        EXPECT_TRUE(presenter.fShown.empty());
    }
}

TEST_F(VProcessTest, TheDocumentsFolderAndTheDefinitionFileGiveNamedFileSystems) {
    const VString home(".USER_HOME_DIRECTORY");
    {
        VProcess process;
        ASSERT_TRUE(process.Init(0x81)) << "a missing Documents folder is no failure";
        // Adopted takes over the reference handed out by the Retain call, so it is released at the
        // end of the statement. No result means no file system of that name.
        EXPECT_FALSE(Adopted(process.GetFileSystemNamespace()->RetainFileSystem(home, 0)));
    }
    // The folder and the definition file have to be there before the next Init, since the file
    // systems are registered during the start-up.
    MakeFolder("Documents");
    MakeFolder("App.app/Contents/Resources");
    WriteFile("App.app/Contents/Resources/fileSystems.json",
              "[{\"name\": \"Data\", \"path\": \"" + fRoot + "/data\", \"writable\": true}]");
    {
        VProcess process;
        ASSERT_TRUE(process.Init(0x81));
        VFileSystemNamespace* names = process.GetFileSystemNamespace();
        const VRefPtr<VFileSystem> documents = Adopted(names->RetainFileSystem(home, 0));
        ASSERT_TRUE(documents);
        // The flags are compared as a whole: the Documents file system is registered by code and
        // is not writable.
        EXPECT_EQ(documents->GetFlags(), VFileSystem::kRegisteredByCode);
        EXPECT_EQ(UTF8(documents->GetRoot().GetPath()), UTF8(FolderPath("Documents").GetPath()));
        // The same name is not found once the caller asks to hide what code registered.
        EXPECT_FALSE(Adopted(names->RetainFileSystem(home, VFileSystemNamespace::kHideCodeRegistered)));
        const VRefPtr<VFileSystem> data = Adopted(names->RetainFileSystem(VString("Data"), 0));
        ASSERT_TRUE(data);
        // The writable flag comes from the entry's "writable": true.
        EXPECT_EQ(data->GetFlags(), VFileSystem::kDefinedByFile | VFileSystem::kWritable);
        // The folder "data" was not made, so a definition does not need its folder to exist. Its
        // path has no trailing slash in the file and still becomes a folder path.
        EXPECT_EQ(UTF8(data->GetRoot().GetPath()), UTF8(FolderPath("data").GetPath()));
    }
}

TEST_F(VProcessTest, ABadDefinitionFileFailsTheStartUp) {
    MakeFolder("App.app/Contents/Resources");
    // The text breaks off after the "path" key, so it is not valid JSON.
    WriteFile("App.app/Contents/Resources/fileSystems.json", "[{\"name\": \"Data\", \"path\": ");
    VProcess process;
    EXPECT_FALSE(process.Init(0x81));
    // File systems are set up after the task manager, so the manager is running and the main
    // task's error stack can be read. The process must stay alive while the errors are inspected.
    ASSERT_TRUE(VTaskMgr::IsInited());
    VErrorTaskContext* stack = VTask::GetErrorContext(false);
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->GetStack().empty());
    // A reference into the error stack, not a copy: it must not be used after the errors are
    // flushed.
    const std::vector<VErrorBase*>& errors = stack->GetStack().back()->GetErrors();
    ASSERT_FALSE(errors.empty());
    // Errors are kept in the order they were pushed: first the cause, last the error that tells
    // which file was being read.
    EXPECT_EQ(errors.front()->GetError(), VE_CORV(554)) << "the parse error comes first";
    EXPECT_EQ(errors.back()->GetError(), VE_CORV(687));
    VString path;
    // The 4 is the length of "path".
    ASSERT_TRUE(errors.back()->GetBag()->GetAttribute(StPackedDictionaryKey("path", 4), path));
    EXPECT_EQ(UTF8(path),
              UTF8(VFilePath(Text(fRoot + "/App.app/Contents/Resources/fileSystems.json"), FPS_POSIX).GetPath()));
    // Comes after the last use of the errors above and empties the stack before the process is
    // deleted.
    VTask::FlushErrors();
}

TEST_F(VProcessTest, StartsAndStopsRepeatedlyInOneProcess) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* process = new VProcess;
        ASSERT_TRUE(process->Init(0x81));
        EXPECT_EQ(VProcess::sInstance, process);
        EXPECT_TRUE(VTask::IsCurrentMain());
        EXPECT_EQ(VTask::GetCurrentIntlManager(), VTask::GetCurrent()->GetIntlManager());
        _ThrowError(VE_MEMORY_FULL);
        // The count is 1 in each of the three rounds. Errors carried over from an earlier start
        // would make it 2, then 3.
        EXPECT_EQ(PendingErrorCount(), 1u) << "each start has a fresh error stack";
        delete process;
        EXPECT_EQ(VProcess::sInstance, nullptr);
        EXPECT_FALSE(VTaskMgr::sInstanceInited);
        EXPECT_EQ(VTask::GetCurrentIntlManager(), nullptr);
    }
}

TEST_F(VProcessTest, AProcessNeverStartedStopsNothing) {
    internal::SetProcessStepHook(&RecordStep);
    { VProcess process; }
    // The shut-down depends on Init having been called: neither constructing nor deleting the
    // process reaches the hook.
    EXPECT_TRUE(gSteps.empty());
    // A test fixture's task manager is left alone by a process that never ran Init.
    ASSERT_TRUE(VTaskMgr::Init(nullptr));
    { VProcess process; }
    // Differs from a process whose Init was called and failed: that one stops a task manager it
    // did not start.
    EXPECT_TRUE(VTaskMgr::sInstanceInited);
    // The test started the manager itself, so it must stop it; TearDown checks that none is
    // running.
    VTaskMgr::DeInit();
}

TEST_F(VProcessTest, FoldersOfTheBundle) {
    // Init is not called: finding folders and files needs only the bundle path set by the fixture.
    VProcess process;
    struct Row {
        uint32_t kind;
        const char* folder; // below the root; null: none
    };
    const Row rows[] = {
        {VProcess::kFolderExecutable, "App.app/Contents/MacOS"},
        {VProcess::kFolderInfoPlist, "App.app/Contents"},
        {VProcess::kFolderBundle, "App.app"},
        {VProcess::kFolderResources, "App.app/Contents/Resources"},
        {VProcess::kFolderDTDs, "App.app/Contents/Resources/DTD"},
        {VProcess::kFolderXSDs, "App.app/Contents/Resources/XSD"},
        {VProcess::kFolderXSLs, "App.app/Contents/Resources/XSL"},
        {VProcess::kFolderComponents, "App.app/Contents/Native Components"},
        {0x61626364 /* 'abcd' */, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Resources and the folders below it have not been made yet, so a folder is answered
        // without having to exist. An unknown kind gives none.
        const VRefPtr<VFolder> folder = Adopted(process.RetainFolder(row.kind));
        EXPECT_EQ(PathOf(folder.Get()), row.folder != nullptr ? UTF8(FolderPath(row.folder).GetPath()) : "");
    }
    const VFilePath executable = process.GetExecutableFilePath();
    ASSERT_TRUE(executable.IsFile());
    EXPECT_EQ(UTF8(process.GetExecutableFolderPath().GetPath()), UTF8(FolderPath("App.app/Contents/MacOS").GetPath()));

    // A file of the first folder, else of the fallback folder when both exist.
    MakeFolder("App.app/Contents/Resources");
    WriteFile("App.app/Contents/Resources/only-resources", "x");
    WriteFile("App.app/Contents/MacOS/both", "x");
    WriteFile("App.app/Contents/Resources/both", "x");
    const uint32_t exec = VProcess::kFolderExecutable, resources = VProcess::kFolderResources;
    // The name exists in both folders, and the first folder wins over the fallback.
    const VRefPtr<VFile> both = Adopted(process.RetainFile(exec, VString("both"), resources));
    ASSERT_TRUE(both);
    EXPECT_NE(UTF8(both->GetPath().GetPath()).find("MacOS:both"), std::string::npos);
    const VRefPtr<VFile> fallback = Adopted(process.RetainFile(exec, VString("only-resources"), resources));
    ASSERT_TRUE(fallback);
    EXPECT_NE(UTF8(fallback->GetPath().GetPath()).find("Resources:only-resources"), std::string::npos);
    // With 0 there is no fallback, so the file in Resources is not found.
    EXPECT_FALSE(Adopted(process.RetainFile(exec, VString("only-resources"), 0)));
    EXPECT_FALSE(Adopted(process.RetainFile(exec, VString("nowhere"), resources)));
}

TEST_F(VProcessTest, ProductSystemFoldersAreNamedAfterTheProduct) {
    // The text is copied at once, because setenv may invalidate the pointer. Afterwards the
    // pointer is only compared with null, to know whether the variable was set.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string saved = dataHome != nullptr ? dataHome : "";
    MakeFolder("data-home");
    ::setenv("XDG_DATA_HOME", (fRoot + "/data-home").c_str(), 1);
    {
        // The name is not in the dictionary yet. Even the request to create the folder then gives
        // none.
        VProcess unnamed;
        EXPECT_FALSE(Adopted(unnamed.RetainProductSystemFolder(eFK_UserApplicationData, true)))
            << "no folder is named after a product without a name";
    }
    XMacBundle::SetInfoDictionaryValue("CFBundleName", "Sample");
    {
        VProcess process;
        EXPECT_EQ(UTF8(process.GetProductName()), "Sample");
        EXPECT_FALSE(Adopted(process.RetainProductSystemFolder(eFK_UserApplicationData, false)))
            << "missing and not created";
        // The last argument allows creation. The call before it found nothing and left nothing
        // behind; the one after it finds the folder made here.
        const VRefPtr<VFolder> made = Adopted(process.RetainProductSystemFolder(eFK_UserApplicationData, true));
        EXPECT_EQ(PathOf(made.Get()), UTF8(FolderPath("data-home/Sample").GetPath()));
        EXPECT_TRUE(made && made->Exists());
        const VRefPtr<VFolder> found = Adopted(process.RetainProductSystemFolder(eFK_UserApplicationData, false));
        EXPECT_EQ(PathOf(found.Get()), PathOf(made.Get()));
        // Kinds outside the product table are the system folders themselves.
        const VRefPtr<VFolder> temporary = Adopted(process.RetainProductSystemFolder(eFK_WhereToEmptyTrash, false));
        EXPECT_FALSE(temporary) << "this platform has no trash folder";
    }
    // Only EXPECT checks come before this in the test body, and they do not leave the test, so the
    // variable is put back after a failed check too.
    if (dataHome != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(VProcessTest, VersionTextsComeFromTheShortVersion) {
    struct Row {
        const char* version;
        const char* shortVersion;
        const char* mainVersion;
        const char* build;
        int32_t changeList;
    };
    // The word "build", in any case, splits the text: "2.1.3 build 19.12345" gives 2.1.3 and
    // 19.12345. The main version ends at the first dot, 2. The change list is what follows the dot
    // of the build number, 12345; a build of 42 has no dot and gives 0. Surrounding blanks are
    // dropped.
    const Row rows[] = {
        {"2.1.3 build 19.12345", "2.1.3", "2", "19.12345", 12345},
        {"2.1", "2.1", "2", "", 0},
        {"  7 Build  42 ", "7", "7", "42", 0},
        {"", "", "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        XMacBundle::SetInfoDictionaryValue("CFBundleShortVersionString", row.version);
        VProcess process;
        // Shared by the three getters, so each must overwrite it: for "2.1" the build number has
        // to replace the "2" left by the call before.
        VString text;
        process.GetShortProductVersion(text);
        EXPECT_EQ(UTF8(text), row.shortVersion);
        process.GetMainProductVersion(text);
        EXPECT_EQ(UTF8(text), row.mainVersion);
        process.GetBuildNumber(text);
        EXPECT_EQ(UTF8(text), row.build);
        EXPECT_EQ(process.GetChangeListNumber(), row.changeList);
    }
}

TEST_F(VProcessTest, ActivityTokensKeepTheProcessBusy) {
    // Without a process a token registers nowhere.
    { const VRefPtr<VActivityToken> orphan = Adopted(new VActivityToken(VString("early"))); }
    VProcess process;
    ASSERT_TRUE(process.Init(0x81));
    {
        // The token registers with the running process when it is made and counts until its last
        // reference is released, here at the end of the block.
        const VRefPtr<VActivityToken> token = Adopted(new VActivityToken(VString("copying")));
        EXPECT_EQ(UTF8(token->GetName()), "copying");
        EXPECT_TRUE(process.HasSomeActivityTokens(0));
    }
    EXPECT_FALSE(process.HasSomeActivityTokens(0)) << "no time is allowed after the last one";
    // The argument is a time in milliseconds during which the process still counts as busy after
    // its last token went: with 0 it is idle at once, with 60000 only after a minute.
    EXPECT_TRUE(process.HasSomeActivityTokens(60000)) << "it went less than a minute ago";

    // A running task holds a token named after it.
    const VRefPtr<VTask> task = Adopted(new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        while (!VTask::GetCurrent()->IsDying())
            VTask::Sleep(5);
        return 0;
    }));
    // Set before Run, because the token carries the task's name and is read as soon as Run
    // returns.
    task->SetName(VString("worker"));
    ASSERT_TRUE(task->Run());
    ASSERT_NE(task->GetActivityToken(), nullptr);
    EXPECT_EQ(UTF8(task->GetActivityToken()->GetName()), "Running task worker");
    EXPECT_TRUE(process.HasSomeActivityTokens(0));
    task->Kill();
    // Ends a sleep early, so that the task sees soon that it is dying.
    task->WakeUp();
    // The checks below hold only for a dead task, so the test stops here if it is still alive
    // after ten seconds.
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(task->GetActivityToken(), nullptr) << "a dead task holds no token";
    EXPECT_FALSE(process.HasSomeActivityTokens(0));
}

TEST_F(VProcessTest, TheResourceFileOfThisPlatformIsInvalidAndFindsNothing) {
    VProcess process;
    const VRefPtr<VResourceFile> file = Adopted(process.RetainResourceFile());
    ASSERT_TRUE(file);
    // Both calls give the same object, though each hands out a reference of its own.
    EXPECT_EQ(Adopted(process.RetainResourceFile()), file) << "made once";
    EXPECT_FALSE(file->IsValid());
    EXPECT_FALSE(file->ResourceExists(VString("TEXT"), 128));
    // Starts at -1 so that the 0 expected below must have been written by the failing call.
    int64_t size = -1;
    EXPECT_EQ(file->GetResourceSize(VString("TEXT"), 40000, size), VE_CORV(201)) << "no file comes first";
    EXPECT_EQ(size, 0);
    VString text;
    EXPECT_FALSE(file->GetString(text, 1));
    EXPECT_FALSE(file->GetString(text, 1, 1));
    EXPECT_EQ(file->Close(), VE_CORV(201));
}

/// A host's main loop: DoRun and DoQuit, with the start-up's result seen from inside.
class LoopingProcess : public VProcess {
public:
    void DoRun() override {
        // Read from inside the loop, because the main task is killed by the time Run returns.
        fRunning = IsRunning();
        // The blank separates the two calls, so "run quit" proves both their order and that each
        // came once.
        fCalls += "run ";
    }
    void DoQuit() override { fCalls += "quit"; }
    bool fRunning = false;
    std::string fCalls;
};

TEST_F(VProcessTest, RunStartsTheLibraryAndEndsTheMainTask) {
    {
        LoopingProcess process;
        // Run does not call Init on the caller's behalf.
        process.Run();
        EXPECT_TRUE(process.fCalls.empty()) << "without a main task nothing runs";
        EXPECT_FALSE(process.IsInitCalled());
    }
    LoopingProcess process;
    ASSERT_TRUE(process.Init(0x81));
    // DoRun returns at once here; Run then calls DoQuit and kills the main task.
    process.Run();
    EXPECT_EQ(process.fCalls, "run quit");
    EXPECT_TRUE(process.fRunning);
    EXPECT_FALSE(process.IsRunning()) << "the main task was killed";
}

TEST_F(VProcessTest, RunAfterAFailedStartRaisesTheFailure) {
    // This step comes after the task manager's, so the failed start leaves a main task for Run to
    // find.
    gFailingStep = int(EProcessStep::kInitProgressManager);
    internal::SetProcessStepHook(&RecordStep);
    LoopingProcess process;
    EXPECT_FALSE(process.Init(0x81));
    // Installed after the failed Init, so it catches only what Run raises. It is declared after
    // the process and so goes away first, while the main task still exists.
    StErrorContextInstaller errors;
    process.Run();
    EXPECT_TRUE(process.fCalls.empty());
    EXPECT_EQ(errors.GetLastError(), VE_CORV(4));
}

TEST_F(VProcessTest, QuitAsynchronouslyKillsTheMainTask) {
    VProcess process;
    EXPECT_FALSE(process.IsRunning());
    ASSERT_TRUE(process.Init(0x81));
    EXPECT_TRUE(process.IsRunning());
    // Takes effect without a main loop: the main task counts as killed when the call returns.
    process.QuitAsynchronously();
    EXPECT_FALSE(process.IsRunning());
    EXPECT_EQ(VProcess::GetSystemID(), int32_t(::getpid()));
}

} // namespace
} // namespace corv
