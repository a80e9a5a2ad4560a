// VFileSystem and VFileSystemNamespace: a short name for a root folder, and a registry of such names.
#pragma once

#include "corvel/files/VFilePath.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace corv {

class VFile;
class VFolder;
class VJSONArray;
class VURL;

/// A named file system: a name (not empty, without "/") given to a root folder. Files and folders reached
/// through it stay inside the root. Reference-counted: a new one has the count 1, its creator's.
class VFileSystem : public VObject, public IRefCountable {
public:
    /// Requests and relinquishments of space are allowed.
    static constexpr uint32_t kWritable = 0x01;
    /// Defined by a definition file; a later definition of the same name replaces it.
    static constexpr uint32_t kDefinedByFile = 0x02;
    /// The root folder and its contents are deleted when the file system is destroyed.
    static constexpr uint32_t kDeleteRootWhenDestroyed = 0x04;
    /// Registered by code; hidden from look-ups made with the option kHideCodeRegistered.
    static constexpr uint32_t kRegisteredByCode = 0x10;

    /// The free amount is the quota minus the amount in use.
    VFileSystem(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota, uint32_t amountInUse);
    /// With kDeleteRootWhenDestroyed, deletes the root folder and its contents when it exists; a failure is
    /// dropped and does not stop the destruction.
    ~VFileSystem() override;
    VFileSystem(const VFileSystem&) = delete;
    VFileSystem& operator=(const VFileSystem&) = delete;

    /// A new file system, or null when the name is empty or holds "/": then 'corv' error 686 with the
    /// parameter "name" is pushed and stored in `outError` when given.
    static VFileSystem* Create(const VString& name, const VFilePath& root, uint32_t flags, uint32_t quota,
                               uint32_t amountInUse, VError* outError = nullptr);

    const VString& GetName() const { return fName; }
    const VFilePath& GetRoot() const { return fRoot; }
    uint32_t GetFlags() const { return fFlags; }
    uint32_t GetQuota() const { return fQuota; }
    uint32_t GetFree() const { return fFree.load(); }

    /// The one access rule of the file system: the path is the root or inside it, compared exactly after its
    /// "." and ".." steps were resolved; and the deepest item of the path that exists (the item itself, else
    /// its nearest existing folder) lies, with every symbolic link resolved, inside the root as resolved too. A
    /// link that cannot be resolved is outside.
    bool IsAuthorized(const VFilePath& path) const;

    /// Takes `amount` from the free amount, atomically: 684 when not writable, 0 without a quota, 685 (nothing
    /// taken) when it exceeds the free amount. Pushes nothing.
    [[nodiscard]] VError Request(uint32_t amount);
    /// Gives `amount` back (the free amount never exceeds the quota): 684 when not writable, else 0.
    [[nodiscard]] VError Relinquish(uint32_t amount);

    /// The path of a POSIX text: from the root for a text that begins with "/" ("/" alone is the root), else
    /// relative to `base`. 680 (raised) for an empty text or an invalid path, 681 (raised) outside the root,
    /// 682 (raised only with `throwIfMissing`) when nothing exists there. A file text whose folder exists under
    /// that name gives the folder path.
    [[nodiscard]] VError ParsePosixPath(const VString& text, const VFilePath& base, bool throwIfMissing,
                                        VFilePath& outPath) const;
    /// ParsePosixPath of the URL's path.
    [[nodiscard]] VError ParseURL(const VURL& url, const VFilePath& base, bool throwIfMissing,
                                  VFilePath& outPath) const;
    /// "/", the name, "/" and the path relative to the root in POSIX form (the whole path in POSIX form when it
    /// is not inside).
    void GetPosixPathOf(const VFilePath& path, VString& outPath) const;

private:
    VString fName;
    VFilePath fRoot;
    uint32_t fQuota;
    uint32_t fFlags;
    std::atomic<uint32_t> fFree;
};

/// A registry of named file systems by name (compared unit by unit), with an optional parent registry.
/// Every access to the map holds the registry's lock. Reference-counted.
class VFileSystemNamespace : public VObject, public IRefCountable {
public:
    /// Look-up options.
    static constexpr uint32_t kHideCodeRegistered = 0x01;
    static constexpr uint32_t kSearchParents = 0x02;

    /// Names compared unit by unit.
    struct NameLess {
        bool operator()(const VString& a, const VString& b) const { return a.CompareToStringRaw(b) == CR_SMALLER; }
    };
    using FileSystemMap = std::map<VString, VRefPtr<VFileSystem>, NameLess>;

    /// Retains the parent.
    explicit VFileSystemNamespace(VFileSystemNamespace* parent = nullptr);
    /// Releases the parent and every file system.
    ~VFileSystemNamespace() override;
    VFileSystemNamespace(const VFileSystemNamespace&) = delete;
    VFileSystemNamespace& operator=(const VFileSystemNamespace&) = delete;

    /// Sets the entry of the file system's name to it (retained), replacing an earlier one; nothing for null.
    void RegisterFileSystem(VFileSystem* fileSystem);
    /// Creates a file system (no quota) and registers it; returns the creation's error code.
    [[nodiscard]] VError RegisterFileSystem(const VString& name, const VFilePath& root, uint32_t flags);
    void UnregisterFileSystem(const VString& name);
    /// The entry of that name, retained; with kSearchParents the parents are searched when this registry has
    /// none. A file system registered by code is not returned under kHideCodeRegistered (and the search stops
    /// there). Null when not found.
    VFileSystem* RetainFileSystem(const VString& name, uint32_t options) const;
    /// A new folder for the root of that file system, which the folder keeps; null when not found.
    VFolder* RetainFileSystemRootFolder(const VString& name, uint32_t options) const;
    /// Fills `ioMap` by name: with kSearchParents the parents' entries first (the farthest first), then this
    /// registry's, which replace those of the same names; kHideCodeRegistered leaves out those registered by
    /// code. 0.
    [[nodiscard]] VError RetainMapOfFileSystems(FileSystemMap& ioMap, uint32_t options) const;

    /// Reads a definition file: a JSON array of objects with "name", "path" (a POSIX path, relative to the root
    /// of "parent" when that names a registered file system), "parent" and "writable", and registers them (see
    /// LoadFromJSONArray). A null file raises 'corv' 1. When the file cannot be read or parsed, or a definition
    /// fails, 687 with the parameter "path" follows the cause and the cause's code is returned. A top-level
    /// value that is not an array gives 0.
    [[nodiscard]] VError LoadFromDefinitionFile(const VFile* file);
    /// Registers the definitions in order under the registry's lock, stopping at the first failure; those
    /// registered before it stay. Elements that are not objects are skipped; so is a name registered by code
    /// and not hidden (flag 0x10) or registered by another definition. A definition gets the flags 2 and, when
    /// "writable" is true, 1. An empty name or one holding "/" fails with 686; an empty or missing "path" is
    /// refused with 680. 0 for a null array.
    [[nodiscard]] VError LoadFromJSONArray(const VJSONArray* definitions);

    /// A text "/name/rest" with a registered name: the path of the rest inside that file system's root
    /// ("/name/" alone gives the root) and the file system, retained, in `outFileSystem` when given. False,
    /// with `outPath` untouched and `outFileSystem` null, for any other text or a path that leaves the root.
    bool ParsePathWithFileSystem(const VString& text, VFilePath& outPath, VFileSystem** outFileSystem,
                                 uint32_t options) const;
    /// The same parse giving a new file for a file path (when `outFile` is given) or a new folder for a folder
    /// path (when `outFolder` is given), both with the file system; both outputs are null first.
    bool ParsePathWithFileSystem(const VString& text, VFile** outFile, VFolder** outFolder, uint32_t options) const;

    /// A new file for a text: "/name/rest" through the registry (options 3), any other text relative to
    /// `folder` (POSIX style). Null for an empty text, without the registry or folder it needs, or when the
    /// text does not give a file.
    static VFile* CreateFileFromFileSystemPath(const VString& text, const VFolder* folder,
                                               const VFileSystemNamespace* fileSystems);
    /// The same for folders: a "/name/rest" text is taken as a folder (a "/" added when it lacks one).
    static VFolder* CreateFolderFromFileSystemPath(const VString& text, const VFolder* folder,
                                                   const VFileSystemNamespace* fileSystems);

private:
    struct NameHash {
        size_t operator()(const VString& name) const { return name.GetHashValue(); }
    };
    struct NameEqual {
        bool operator()(const VString& a, const VString& b) const { return a.EqualToStringRaw(b); }
    };

    std::unordered_map<VString, VFileSystem*, NameHash, NameEqual> fFileSystems;
    mutable VCriticalSection fMutex;
    VFileSystemNamespace* fParent;
};

} // namespace corv
