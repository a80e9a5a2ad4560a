// The process object that starts and stops the library, and the activity tokens it keeps.
#include "corvel/kernel/VProcess.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileKind.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VFileSystem.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VResourceFile.h"
#include "corvel/files/mac/XMacResourceManager.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/internal/VProcessSteps.h"
#include "corvel/kernel/mac/XBSDSystem.h"
#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/progress/VProgressManager.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"

#include <atomic>
#include <string>

namespace corv {

// Starts the library's managers in a fixed order, stops them again, and drives the main task
// between the two. Init runs the start once and remembers its result; the destructor runs the stop
// steps after any attempt, even a failed one. This pointer is set early in the start and cleared
// first in the stop, and activity tokens find their process through it. The remaining methods
// derive folders from the executable's path and split the bundle's version text into its parts.
VProcess* VProcess::sInstance = nullptr;

namespace internal {

namespace {

std::atomic<ProcessStepHook> sStepHook{nullptr};

} // namespace

// Answers the hook that was installed before, so a caller can put it back afterwards.
ProcessStepHook SetProcessStepHook(ProcessStepHook hook) { return sStepHook.exchange(hook); }

} // namespace internal

namespace {

using internal::EProcessStep;

/// Tells the hook, when one is installed, of the step about to run; false when the hook fails it.
bool Step(EProcessStep step) {
    // Loaded once into a local, so that a hook removed by another thread between the test and the
    // call cannot lead to a call through null.
    internal::ProcessStepHook hook = internal::sStepHook.load();
    return hook == nullptr || hook(step);
}

const VString kInitializationFailed("Initialization failed");

void NotifyInitializationFailed(const char* message) {
    VSystem::DisplayNotification(kInitializationFailed, VString(message), 0, nullptr);
}

bool IsWhiteSpace(UniChar c) { return c <= 0x20 || VIntlMgr::_CharTest(c, VIntlMgr::GetUniSpaceRanges()); }

void TrimWhiteSpace(VString& ioText) {
    // Both ends are 1-based and inclusive: " 12 " ends with first 2 and last 3, hence a length of
    // 2. In a blank text first passes last and the length is 0.
    int32_t first = 1;
    int32_t last = ioText.GetLength();
    while (first <= last && IsWhiteSpace(ioText.GetUniChar(first)))
        ++first;
    while (last >= first && IsWhiteSpace(ioText.GetUniChar(last)))
        --last;
    VString trimmed;
    ioText.GetSubString(first, last - first + 1, trimmed);
    ioText.FromString(trimmed);
}

/// The 1-based position of "build " in the version text, without regard to case or accents; 0 when absent.
int32_t FindBuild(const VString& text) {
    static const VString kBuild("build ");
    VIntlMgr* manager = VTask::GetCurrentIntlManager();
    if (manager != nullptr && manager->GetCollator() != nullptr)
        return manager->GetCollator()->FindString(text.GetCPointer(), text.GetLength(), kBuild.GetCPointer(),
                                                  kBuild.GetLength(), false, nullptr);
    // Without the library started: the ASCII letters folded.
    const int32_t length = text.GetLength() - kBuild.GetLength() + 1;
    // `length` is the last position where a match can start: a text of 12 characters can hold the
    // 6 of "build " at 7 at the latest. A shorter text gives 0 or less and skips the loop.
    for (int32_t at = 1; at <= length; ++at) {
        int32_t i = 0;
        for (; i < kBuild.GetLength(); ++i) {
            UniChar c = text.GetUniChar(at + i);
            // Only the text's letter is folded, as kBuild is already in lower case.
            if (c >= u'A' && c <= u'Z')
                c = UniChar(c - u'A' + u'a');
            if (c != kBuild.GetUniChar(i + 1))
                break;
        }
        if (i == kBuild.GetLength())
            return at;
    }
    return 0;
}

/// The Info.plist value of `key` as text, empty when absent.
void ReadInfoValue(const char* key, VString& outValue) {
    std::string value;
    XMacBundle::GetInfoDictionaryValue(key, value);
    outValue.FromCString(value.c_str());
}

/// The folder of the POSIX path `folder` (with or without its final "/").
VFolder* NewFolderFromPosix(std::string folder) {
    if (folder.empty())
        return nullptr;
    if (folder.back() != '/')
        folder += '/';
    VString text;
    text.FromCString(folder.c_str());
    const VFilePath path(text, FPS_POSIX);
    return path.IsFolder() ? new VFolder(path) : nullptr;
}

/// The first character of the folder's last component with its ASCII case flipped, as a sibling folder.
VFolder* NewFolderWithFlippedCase(const VFolder& folder) {
    VString name;
    folder.GetName(name);
    if (name.IsEmpty())
        return nullptr;
    UniChar first = name.GetUniChar(1);
    // "Resources" becomes "resources". A first character outside A-Z and a-z stays as it is; the
    // install check then compares the folder with itself and passes.
    if (first >= u'a' && first <= u'z')
        first = UniChar(first - u'a' + u'A');
    else if (first >= u'A' && first <= u'Z')
        first = UniChar(first - u'A' + u'a');
    name.SetUniChar(1, first);
    VFilePath flipped(folder.GetPath());
    flipped.SetName(name);
    return flipped.IsFolder() ? new VFolder(flipped) : nullptr;
}

} // namespace

// ---- Life ---------------------------------------------------------------------------------------------

VProcess::VProcess()
    : fLastActivityEnd(VSystem::GetCurrentTime()), fFileSystemNamespace(new VFileSystemNamespace(nullptr)) {
    _ReadProductName(fProductName);
    // Starts as a copy of the product name; RetainProductSystemFolder names the product's folders
    // after it.
    fProductFolderName.FromString(fProductName);
    _ReadProductVersion(fProductVersion);
}

VProcess::~VProcess() {
    // The resource file and the file system namespace go while the managers are still up, because
    // _DeInit stops the resource and file managers.
    if (fResourceFile != nullptr) {
        fResourceFile->Release();
        fResourceFile = nullptr;
    }
    if (fFileSystemNamespace != nullptr) {
        fFileSystemNamespace->Release();
        fFileSystemNamespace = nullptr;
    }
    // Stopped first, so that its task has ended and the entries it kept reached its listeners.
    _ReleaseLogger();
    // Depends on Init having been called, not on its success, so a start that broke off halfway is
    // stopped as well.
    if (fInitCalled)
        _DeInit();
    StLocker locker(&fTokensMutex);
    // Drops the entries only; the token objects live on with their owners and unregister in their
    // own destructor.
    fTokens.clear();
}

// Only the first call starts anything. A later call answers the stored result and ignores its
// flags, even after a failure.
bool VProcess::Init(uint32_t flags) {
    if (!fInitCalled) {
        fInitCalled = true;
        fInitResult = _Init(flags);
    }
    return fInitResult;
}

bool VProcess::DoCheckSystemVersion(SystemVersion version) {
    if (VSystem::IsSystemVersionOrAbove(version))
        return true;
    NotifyInitializationFailed(version == MAC_OSX_10_10 ? "This application needs at least OS X 10.10"
                                                        : "This application needs at least OS X 10.7");
    return false;
}

// Runs the steps in order and gives up at the first that fails, without undoing the earlier ones:
// that is left to _DeInit in the destructor. The hook is told of each step before it runs and can
// make it fail, except for the version check, the instance pointer and the fiber flag, where its
// answer is ignored.
bool VProcess::_Init(uint32_t flags) {
    Step(EProcessStep::kCheckSystemVersion);
    const bool versionOK = DoCheckSystemVersion(MAC_OSX_10_10);
    // Set whatever the check answered: the shut-down clears it again.
    Step(EProcessStep::kSetInstance);
    sInstance = this;
    if (!versionOK)
        return false;
    Step(EProcessStep::kSetFiberFlag);
    fFibered = (flags & kInitFibered) != 0;

    if (!Step(EProcessStep::kCreateIntlManager))
        return false;
    fIntlMgr = VIntlMgr::Create(DC_NONE, DC_NONE, 1);
    if (fIntlMgr == nullptr)
        return false;
    if (!Step(EProcessStep::kInitFiles) || !VFile::Init() || !VFileKindManager::Init() || !VResourceFile::Init())
        return false;
    if (!Step(EProcessStep::kCheckInstallFolder) || !_CheckCaseInsensitiveInstallFolder())
        return false;
    if (!Step(EProcessStep::kInitTaskManager) || !VTaskMgr::Init(this))
        return false;
    if (!Step(EProcessStep::kInitErrors) || !VErrorBase::Init())
        return false;
    if (!Step(EProcessStep::kInitDebugManager) || !VDebugMgr::Get()->Init())
        return false;
    if (!Step(EProcessStep::kInitProgressManager) || !VProgressManager::Init())
        return false;
    if (!Step(EProcessStep::kInitFileSystems) || !_Init_FileSystems())
        return false;
    // Comes last, so a start that failed earlier leaves fLogger null and no logger running.
    if ((flags & kInitWithLogger) != 0) {
        fLogger = new VLogger;
        fLogger->Start();
    }
    return true;
}

// Not retained for the caller. Null unless kInitWithLogger was given and the whole start
// succeeded, and null again once the logger is released.
ILogger* VProcess::GetLogger() const { return fLogger; }

// Clears the pointer after the release, which lets both the destructor and _DeInit call it: the
// second call finds null and returns.
void VProcess::_ReleaseLogger() {
    if (fLogger == nullptr)
        return;
    fLogger->Stop();
    fLogger->Release();
    fLogger = nullptr;
}

// Not the exact reverse of the start: the progress manager starts after the task and file managers
// but is stopped after them too. The hook's answers are ignored, so no stop step can be skipped.
void VProcess::_DeInit() {
    // Every stop step accepts a manager that was never started.
    Step(EProcessStep::kClearInstance);
    // Cleared before any manager stops, so a token created or destroyed from here on no longer
    // reaches this process.
    sInstance = nullptr;
    Step(EProcessStep::kDeInitDebugManager);
    VDebugMgr::Get()->DeInit();
    Step(EProcessStep::kDeInitErrors);
    VErrorBase::DeInit();
    Step(EProcessStep::kDeInitTaskManager);
    VTaskMgr::DeInit();
    Step(EProcessStep::kDeInitFiles);
    VResourceFile::DeInit();
    VFileKindManager::DeInit();
    VFile::DeInit();
    Step(EProcessStep::kDeInitProgressManager);
    VProgressManager::Deinit();
    Step(EProcessStep::kReleaseIntlManager);
    if (fIntlMgr != nullptr) {
        fIntlMgr->Release();
        fIntlMgr = nullptr;
    }
    _ReleaseLogger();
    Step(EProcessStep::kCleanUpICU);
    // ICU expects its objects to be closed before its clean-up, so the international manager is
    // released first.
    VIntlMgr::ICU_Cleanup();
}

bool VProcess::_CheckCaseInsensitiveInstallFolder() const {
    // This platform's file systems are case-sensitive and an installation there is accepted as it is.
    if (XMacBundle::IsCaseSensitiveInstallAccepted())
        return true;
    VRefPtr<VFolder> resources;
    resources.Adopt(RetainFolder(kFolderResources));
    if (!resources)
        return true;
    VRefPtr<VFolder> flipped;
    flipped.Adopt(NewFolderWithFlippedCase(*resources));
    const bool original = resources->Exists();
    const bool other = flipped && flipped->Exists();
    // Probes the same folder under two spellings. Both exist where case is ignored, and neither
    // exists when there is nothing to judge; only a difference between the two shows a
    // case-sensitive file system.
    if (original == other)
        return true;
    NotifyInitializationFailed("Please install the application on a case insensitive file system.");
    return false;
}

// Missing pieces are no failure: without a documents folder, a resources folder or a definition
// file the step still succeeds. It fails without a namespace, when the registration is refused, or
// when an existing definition file does not load.
bool VProcess::_Init_FileSystems() {
    if (fFileSystemNamespace == nullptr)
        return false;
    VRefPtr<VFolder> documents;
    documents.Adopt(VFolder::RetainSystemFolder(eFK_UserDocuments, false));
    if (documents) {
        const VError registered = fFileSystemNamespace->RegisterFileSystem(
            VString(".USER_HOME_DIRECTORY"), documents->GetPath(), VFileSystem::kRegisteredByCode);
        if (registered != VE_OK)
            return false;
    }
    VRefPtr<VFolder> resources;
    resources.Adopt(RetainFolder(kFolderResources));
    if (!resources)
        return true;
    VRefPtr<VFile> definitions;
    definitions.Adopt(new VFile(*resources, VString("fileSystems.json"), FPS_POSIX));
    if (!definitions->Exists())
        return true;
    return fFileSystemNamespace->LoadFromDefinitionFile(definitions.Get()) == VE_OK;
}

// ---- Main loop --------------------------------------------------------------------------------------

void VProcess::Run() {
    VTask* main = VTaskMgr::Get()->GetMainTask();
    // Must be called from the main task itself while that task is running; any other caller gets a
    // plain return without an error.
    if (!VTaskMgr::IsInited() || main == nullptr || VTask::GetCurrent() != main || main->GetState() != TS_RUNNING)
        return;
    // Starts the library here when Init was not called before, and stores the result in the same
    // fields, so a later Init does not start it again.
    if (!fInitCalled) {
        fInitCalled = true;
        fInitResult = _Init(0xA1);
    }
    // Run has no return value, so a failed start is reported as a thrown error, and neither DoRun
    // nor DoQuit is called.
    if (!fInitResult) {
        const VString text("VApplication::DoInit failed");
        _ThrowError(VE_CORV(4), &text);
        return;
    }
    VTask::FlushErrors();
    StartMessaging();
    DoRun();
    DoQuit();
    // Killed after DoQuit, so the main task is not marked dying by Run while the quit work is
    // going on. Messages are refused only after that.
    main->Kill();
    StopMessaging();
}

void VProcess::DoRun() {}

void VProcess::DoQuit() {}

// Returns without waiting for the end. The queue event is set after the kill so that a main task
// waiting for a message wakes up without one. The text argument is not used.
void VProcess::QuitAsynchronously(const VString*) {
    if (!VTaskMgr::IsInited())
        return;
    if (VTask* main = VTaskMgr::Get()->GetMainTask()) {
        main->Kill();
        main->SetMessageQueueEvent();
    }
}

// Follows the main task's state and not the progress of Run: it turns false as soon as the main
// task is dying, even if DoRun has not returned yet.
bool VProcess::IsRunning() const {
    if (!VTaskMgr::IsInited())
        return false;
    VTask* main = VTaskMgr::Get()->GetMainTask();
    return main != nullptr && !main->IsDying();
}

int32_t VProcess::GetSystemID() { return XBSDSystem::GetCurrentProcessID(); }

VString VProcess::GetLogSourceIdentifier() const { return fProductName; }

void VProcess::xDllMain() {}

// ---- Folders and files ------------------------------------------------------------------------------

VFilePath VProcess::GetExecutableFilePath() const {
    const std::string executable = XMacBundle::GetExecutablePath();
    if (executable.empty())
        return VFilePath();
    VString text;
    text.FromCString(executable.c_str());
    return VFilePath(text, FPS_POSIX);
}

VFilePath VProcess::GetExecutableFolderPath() const {
    VFilePath folder;
    GetExecutableFilePath().GetParent(folder);
    return folder;
}

VFile* VProcess::RetainExecutableFile() const {
    const VFilePath path = GetExecutableFilePath();
    return path.IsFile() ? new VFile(path) : nullptr;
}

// Works on the path text alone. For "/Apps/X.app/Contents/MacOS/x" the executable folder is
// "/Apps/X.app/Contents/MacOS/", the Info.plist folder "/Apps/X.app/Contents/", the bundle
// "/Apps/X.app/", and the resources lie in "/Apps/X.app/Contents/Resources/". Callers that need
// the folder on disk test Exists themselves.
VFolder* VProcess::RetainFolder(uint32_t kind) const {
    const std::string executable = XMacBundle::GetExecutablePath();
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    const std::string exec = executable.substr(0, slash + 1);
    auto parentOf = [](const std::string& folder) {
        // "/a/b/" gives "/a/"; the root stays the root.
        const size_t cut = folder.size() > 1 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
        return cut == std::string::npos ? folder : folder.substr(0, cut + 1);
    };
    const std::string plist = parentOf(exec);
    switch (kind) {
    case kFolderExecutable:
        return NewFolderFromPosix(exec);
    case kFolderInfoPlist:
        return NewFolderFromPosix(plist);
    case kFolderBundle:
        return NewFolderFromPosix(parentOf(plist));
    case kFolderResources:
        return NewFolderFromPosix(plist + "Resources/");
    case kFolderDTDs:
        return NewFolderFromPosix(plist + "Resources/DTD/");
    case kFolderXSDs:
        return NewFolderFromPosix(plist + "Resources/XSD/");
    case kFolderXSLs:
        return NewFolderFromPosix(plist + "Resources/XSL/");
    case kFolderComponents:
        return NewFolderFromPosix(plist + "Native Components/");
    default:
        return nullptr;
    }
}

// Looks in the folder of `kind` first and of `fallbackKind` second; a kind of 0 is skipped. The
// first file that exists is handed over with its reference, otherwise the answer is null.
VFile* VProcess::RetainFile(uint32_t kind, const VString& name, uint32_t fallbackKind) const {
    // A file exists only in a folder that exists: the fallback folder needs no test of its own.
    for (uint32_t folderKind : {kind, fallbackKind}) {
        VRefPtr<VFolder> folder;
        if (folderKind != 0)
            folder.Adopt(RetainFolder(folderKind));
        if (!folder)
            continue;
        VRefPtr<VFile> file;
        file.Adopt(new VFile(*folder, name, FPS_SYSTEM));
        if (file->Exists())
            return file.Forget();
    }
    return nullptr;
}

// Kinds 3, 8, 9 and those outside 1 to 11 answer the system folder itself; the others answer a
// subfolder named after the product. Kinds 1, 2 and 4 fall back to 5, 6 to 7, and 10 to 11. Since
// 5, 7 and 11 have no fallback, the method calls itself at most once.
VFolder* VProcess::RetainProductSystemFolder(int32_t kind, bool create) const {
    if (kind == 3 || kind == 8 || kind == 9 || kind < 1 || kind > 11)
        return VFolder::RetainSystemFolder(ESystemFolderKind(kind), create);
    int32_t fallback = 0;
    if (kind == 1 || kind == 2 || kind == 4)
        fallback = 5;
    else if (kind == 6)
        fallback = 7;
    else if (kind == 10)
        fallback = 11;
    const bool mayFallBack = fallback != 0;

    // Without a product name no folder can be named after it.
    if (fProductFolderName.IsEmpty())
        return nullptr;
    VRefPtr<VFolder> system;
    system.Adopt(VFolder::RetainSystemFolder(ESystemFolderKind(kind), create));
    if (!system)
        return nullptr;
    // Finder aliases do not exist on this platform: the result is always the folder named after the product.
    VRefPtr<VFolder> result;
    result.Adopt(new VFolder(*system, fProductFolderName, FPS_SYSTEM));
    if (!result->Exists()) {
        // The fallback is for failed creation only: with `create` false a missing folder answers
        // null, even if the fallback folder exists.
        if (!create)
            return nullptr;
        VError created = VE_OK;
        if (mayFallBack) {
            StErrorContextInstaller silent(false, true);
            created = result->CreateRecursive(true);
        } else {
            created = result->CreateRecursive(false);
        }
        // If the folder for kind 4 cannot be created, kind 5 is tried with creation on; if that
        // fails too, the answer is null.
        if (created != VE_OK)
            return mayFallBack ? RetainProductSystemFolder(fallback, true) : nullptr;
    }
    return result.Forget();
}

// ---- Product name and version -----------------------------------------------------------------------

void VProcess::_ReadProductName(VString& outName) { ReadInfoValue("CFBundleName", outName); }

void VProcess::_ReadProductVersion(VString& outVersion) { ReadInfoValue("CFBundleShortVersionString", outVersion); }

void VProcess::GetShortProductVersion(VString& outVersion) const {
    // For "12.3 build 45.678" the marker is at 6, so characters 1 to 5 are taken and trimmed to
    // "12.3". Without a marker the whole text is the short version.
    const int32_t build = FindBuild(fProductVersion);
    if (build > 0)
        fProductVersion.GetSubString(1, build - 1, outVersion);
    else
        outVersion.FromString(fProductVersion);
    TrimWhiteSpace(outVersion);
}

void VProcess::GetMainProductVersion(VString& outVersion) const {
    VString shortVersion;
    GetShortProductVersion(shortVersion);
    // "12.3" has its first dot at 3 and gives "12"; a version without a dot is answered whole.
    const int32_t dot = shortVersion.FindUniChar(u'.');
    if (dot > 0)
        shortVersion.GetSubString(1, dot - 1, outVersion);
    else
        outVersion.FromString(shortVersion);
}

void VProcess::GetBuildNumber(VString& outNumber) const {
    const int32_t build = FindBuild(fProductVersion);
    if (build <= 0) {
        outNumber.Clear();
        return;
    }
    // The marker has 6 characters. In "12.3 build 45.678", 17 long with the marker at 6, the
    // number starts at 12 and has 17 - 6 - 5 = 6 characters: "45.678".
    fProductVersion.GetSubString(build + 6, fProductVersion.GetLength() - build - 5, outNumber);
    TrimWhiteSpace(outNumber);
}

int32_t VProcess::GetChangeListNumber() const {
    VString build;
    GetBuildNumber(build);
    // Searches backwards from the end, so the last dot counts: "45.678" gives 678, and so does
    // "45.6.678". A build number without a dot gives 0.
    const int32_t dot = build.FindUniChar(u'.', build.GetLength(), true);
    if (dot <= 0)
        return 0;
    VString tail;
    build.GetSubString(dot + 1, build.GetLength() - dot, tail);
    return tail.GetLong();
}

// ---- Resource file ----------------------------------------------------------------------------------

VResourceFile* VProcess::RetainResourceFile() {
    // Created on the first call, so the resource file current at that moment is the one kept from
    // then on. The process keeps the first reference until its destructor, and each caller gets
    // one more to release.
    if (fResourceFile == nullptr) {
        auto* file = new VMacResFile(XMacResourceManager::CurResFile());
        file->SetUseResourceChain(true);
        fResourceFile = file;
    }
    fResourceFile->Retain();
    return fResourceFile;
}

// ---- Activity tokens ----------------------------------------------------------------------------------

void VProcess::RegisterActivityToken(VActivityToken* token) {
    if (token == nullptr)
        return;
    StLocker locker(&fTokensMutex);
    fTokens.insert(token);
}

void VProcess::UnregisterActivityToken(VActivityToken* token) {
    StLocker locker(&fTokensMutex);
    // The time is taken only when a registered token was removed and it was the last one.
    // Unregistering an unknown token, such as one created before the process was set, does not
    // prolong the activity.
    if (fTokens.erase(token) != 0 && fTokens.empty())
        fLastActivityEnd = VSystem::GetCurrentTime();
}

bool VProcess::HasSomeActivityTokens(uint32_t milliseconds) const {
    StLocker locker(&fTokensMutex);
    if (!fTokens.empty())
        return true;
    // Activity lingers after the last token: if it ended 1200 ms ago, 2000 answers true and 1000
    // false. The constructor sets the same time, so a new process counts as active for that long
    // too. With 0 only registered tokens count.
    return VSystem::_DeltaCount(fLastActivityEnd, VSystem::GetCurrentTime()) < milliseconds;
}

// Registers its own address with the current process. Created while no process is set, it is held
// by none and does not count as activity later.
VActivityToken::VActivityToken(const VString& name) : fName(name) {
    if (VProcess* process = VProcess::sInstance)
        process->RegisterActivityToken(this);
}

VActivityToken::~VActivityToken() {
    // A token that outlived its process finds it no more; a later process never held it.
    if (VProcess* process = VProcess::sInstance)
        process->UnregisterActivityToken(this);
}

} // namespace corv
