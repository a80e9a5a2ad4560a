// VFileSystem and VFileSystemNamespace: a short name for a root folder, and a registry of such names.
#pragma once

#include "corvel/files/VFilePath.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <unordered_map>

namespace corv {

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
    uint32_t GetFree() const { return fFree; }

    /// The path is the root or inside it (compared exactly): the one access rule of the file system.
    bool IsAuthorized(const VFilePath& path) const;
    /// "/", the name, "/" and the path relative to the root in POSIX form (the whole path in POSIX form when it
    /// is not inside).
    void GetPosixPathOf(const VFilePath& path, VString& outPath) const;

private:
    VString fName;
    VFilePath fRoot;
    uint32_t fQuota;
    uint32_t fFlags;
    uint32_t fFree;
};

/// A registry of named file systems by name (compared unit by unit), with an optional parent registry.
/// Every access to the map holds the registry's lock. Reference-counted.
class VFileSystemNamespace : public VObject, public IRefCountable {
public:
    /// Look-up options.
    static constexpr uint32_t kHideCodeRegistered = 0x01;
    static constexpr uint32_t kSearchParents = 0x02;

    /// Retains the parent.
    explicit VFileSystemNamespace(VFileSystemNamespace* parent = nullptr);
    /// Releases the parent and every file system.
    ~VFileSystemNamespace() override;
    VFileSystemNamespace(const VFileSystemNamespace&) = delete;
    VFileSystemNamespace& operator=(const VFileSystemNamespace&) = delete;

    /// Sets the entry of the file system's name to it (retained), replacing an earlier one; nothing for null.
    void RegisterFileSystem(VFileSystem* fileSystem);
    /// Creates a file system (no quota) and registers it; returns the creation's error code.
    VError RegisterFileSystem(const VString& name, const VFilePath& root, uint32_t flags);
    void UnregisterFileSystem(const VString& name);
    /// The entry of that name, retained; with kSearchParents the parents are searched when this registry has
    /// none. A file system registered by code is not returned under kHideCodeRegistered (and the search stops
    /// there). Null when not found.
    VFileSystem* RetainFileSystem(const VString& name, uint32_t options) const;

    /// A text "/name/rest" with a registered name: the path of the rest inside that file system's root
    /// ("/name/" alone gives the root) and the file system, retained, in `outFileSystem` when given. False,
    /// with `outPath` untouched and `outFileSystem` null, for any other text or a path that leaves the root.
    bool ParsePathWithFileSystem(const VString& text, VFilePath& outPath, VFileSystem** outFileSystem,
                                 uint32_t options) const;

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
