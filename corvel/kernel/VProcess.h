// The process object that starts and stops the library, and the activity tokens it keeps.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VObject.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <set>

namespace corv {

class ILogger;
class VActivityToken;
class VFile;
class VFilePath;
class VFileSystemNamespace;
class VFolder;
class VIntlMgr;
class VLogger;
class VResourceFile;

/// The process singleton through which a host starts and stops the library: `Init` runs the start-up of the
/// library's managers in a fixed order, and deleting the object runs the shut-down in another fixed order. A
/// host creates it with the global `new`, calls `Init` once, and deletes it when it is done with the library
/// (also after a failed `Init`). It also answers the folders of the host's bundle, the executable's path, the
/// product name and version, and whether activities are in progress.
///
/// The start-up: the system version check, the instance, the fiber flag, the international manager, the
/// file, file-kind and resource-file layers, the case-insensitive install check, the task manager (the
/// calling thread becomes the main task), the error objects, the debug manager, the progress manager, and
/// the named file systems (".USER_HOME_DIRECTORY" for the Documents folder, then the definitions of
/// "fileSystems.json" in the resources folder), and, when asked for, the logger. Only the version check and the install
/// check tell the user, by a notification titled "Initialization failed".
class VProcess : public VObject, public virtual IMessageable {
public:
    /// Flag of `Init`: the main task runs on fibers.
    static constexpr uint32_t kInitFibered = 0x04;
    /// Flag of `Init`: the process keeps a logger, started when the start-up succeeded.
    static constexpr uint32_t kInitWithLogger = 0x20;

    /// Folder kinds of RetainFolder (four-character codes).
    static constexpr uint32_t kFolderExecutable = 0x45584543; // 'EXEC'
    static constexpr uint32_t kFolderInfoPlist = 0x504C5354;  // 'PLST'
    static constexpr uint32_t kFolderBundle = 0x424E444C;     // 'BNDL'
    static constexpr uint32_t kFolderResources = 0x52535243;  // 'RSRC'
    static constexpr uint32_t kFolderDTDs = 0x44544473;       // 'DTDs'
    static constexpr uint32_t kFolderXSDs = 0x58534473;       // 'XSDs'
    static constexpr uint32_t kFolderXSLs = 0x58534C73;       // 'XSLs'
    static constexpr uint32_t kFolderComponents = 0x4E434D50; // 'NCMP'

    /// Nothing is started. Makes the empty token set and the file-system namespace and reads the product
    /// name and version from the main bundle.
    VProcess();
    /// Releases the resource file and the namespace, stops and releases the logger, then stops what `Init` started,
    /// when `Init` was called (whether it succeeded or not).
    ~VProcess() override;
    VProcess(const VProcess&) = delete;
    VProcess& operator=(const VProcess&) = delete;

    /// Starts the library; true when every step succeeded. Each step runs only when those before it
    /// succeeded. A second call, with any flags, returns the first call's result and starts nothing.
    /// Requires: called on the thread that is to become the main task.
    virtual bool Init(uint32_t flags);
    /// Kills the main task and wakes its message loop; the text is not used.
    virtual void QuitAsynchronously(const VString* message = nullptr);
    /// The resource file of the host (made on first use over the current resource file), retained.
    virtual VResourceFile* RetainResourceFile();
    /// A new folder of the host's bundle for `kind` (see the kinds above), or null for any other kind.
    virtual VFolder* RetainFolder(uint32_t kind) const;
    /// A copy of the product name.
    virtual VString GetLogSourceIdentifier() const;
    /// The work of a derived host's main loop; nothing here.
    virtual void DoRun();
    virtual void DoQuit();
    /// The version check of the start-up: true when the running system is at least `version`; otherwise a
    /// notification "Initialization failed" says which release is needed, and false.
    virtual bool DoCheckSystemVersion(SystemVersion version);

    /// The main loop of an application host: on the main task, starts the library when it was not started
    /// (flags 0xA1) and then runs DoRun and DoQuit; raises 'corv' error 4 when the start-up failed.
    void Run();
    /// There is a main task and it is not dying.
    bool IsRunning() const;

    bool IsInitCalled() const { return fInitCalled; }
    /// The result of `Init`; false before it was called.
    bool GetInitResult() const { return fInitResult; }
    /// True when `Init` asked for a main task on fibers.
    bool IsFibered() const { return fFibered; }
    /// The file layer reads it to choose the application-support folder for system folder kinds 4 and 5.
    bool UsesApplicationSupportFolder() const { return fApplicationSupport; }
    /// The process's international manager (borrowed); null before start-up made it.
    VIntlMgr* GetIntlManager() const { return fIntlMgr; }
    /// The process's logger (borrowed); null unless the start-up was asked for one (kInitWithLogger) and succeeded.
    ILogger* GetLogger() const;
    /// The process's registry of named file systems (borrowed); null once the process is being destroyed.
    VFileSystemNamespace* GetFileSystemNamespace() const { return fFileSystemNamespace; }
    /// The process id.
    static int32_t GetSystemID();

    // ---- Folders and files of the host.

    /// A new file for `name` (colon syntax) inside the folder of `kind` when that file exists; otherwise,
    /// with a fallback kind (not 0), the file of that name in the fallback folder when both exist; else null.
    VFile* RetainFile(uint32_t kind, const VString& name, uint32_t fallbackKind) const;
    /// The main bundle's executable; an empty path when there is none.
    VFilePath GetExecutableFilePath() const;
    /// Its folder.
    VFilePath GetExecutableFolderPath() const;
    VFile* RetainExecutableFile() const;
    /// The folder named after the product inside the system folder of `kind`, created with `create`, with a
    /// fallback to another system folder for some kinds; null when it cannot be had or the product has no name.
    VFolder* RetainProductSystemFolder(int32_t kind, bool create) const;

    // ---- Product name and version (from the main bundle's Info.plist; empty when absent).

    const VString& GetProductName() const { return fProductName; }
    /// The version text before "build ", trimmed.
    void GetShortProductVersion(VString& outVersion) const;
    /// The short version up to its first ".".
    void GetMainProductVersion(VString& outVersion) const;
    /// The text after "build ", trimmed; empty without one.
    void GetBuildNumber(VString& outNumber) const;
    /// The build number's text after its last ".", as a number; 0 when it has no ".".
    int32_t GetChangeListNumber() const;
    static void _ReadProductName(VString& outName);
    static void _ReadProductVersion(VString& outVersion);

    // ---- Activity tokens.

    void RegisterActivityToken(VActivityToken* token);
    void UnregisterActivityToken(VActivityToken* token);
    /// A token lives, or fewer than `milliseconds` have passed since the last one went.
    bool HasSomeActivityTokens(uint32_t milliseconds) const;

    /// A hook of the library with no work.
    static void xDllMain();

    /// The running process object: set by `Init`, cleared by the shut-down and by library exit.
    static VProcess* sInstance;

private:
    bool _Init(uint32_t flags);
    void _DeInit();
    bool _CheckCaseInsensitiveInstallFolder() const;
    bool _Init_FileSystems();
    /// Stops and releases the logger, when there is one.
    void _ReleaseLogger();

    mutable VCriticalSection fTokensMutex;
    std::set<VActivityToken*> fTokens;
    uint32_t fLastActivityEnd = 0;
    VResourceFile* fResourceFile = nullptr;
    bool fInitCalled = false;
    bool fInitResult = false;
    bool fFibered = false;
    bool fApplicationSupport = true;
    VIntlMgr* fIntlMgr = nullptr;
    VLogger* fLogger = nullptr;
    VFileSystemNamespace* fFileSystemNamespace = nullptr;
    VString fProductName;
    VString fProductVersion;
    /// Names the product's system folders.
    VString fProductFolderName;
};

/// A named activity in progress: while one lives, the process has activity. Making one registers it with
/// the running process (none when no process runs); destroying it unregisters it. Reference-counted.
class VActivityToken : public VObject, public IRefCountable {
public:
    explicit VActivityToken(const VString& name);
    ~VActivityToken() override;
    VActivityToken(const VActivityToken&) = delete;
    VActivityToken& operator=(const VActivityToken&) = delete;

    const VString& GetName() const { return fName; }

private:
    VString fName;
};

} // namespace corv
