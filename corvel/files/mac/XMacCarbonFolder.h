// XMacCarbonFolder: the platform part of a folder object, forced deletion and the system folders.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VFolder;
class VString;
enum ESystemFolderKind : int32_t;

/// The platform part of a VFolder: finds the folder again by its POSIX path (which ends with "/") for every
/// operation; the path is made on first need and published once. Operations answer ('CARB', status) or
/// ('POSX', errno) codes, 0 on success.
class XMacCarbonFolder : public VObject {
public:
    explicit XMacCarbonFolder(VFolder* owner);
    ~XMacCarbonFolder() override;
    XMacCarbonFolder(const XMacCarbonFolder&) = delete;
    XMacCarbonFolder& operator=(const XMacCarbonFolder&) = delete;

    /// The folder's POSIX path (UTF-8, ending with "/"), null when its colon path has no POSIX form.
    const char* GetPosixPathCString() const;

    /// A folder exists at the path, symbolic links followed.
    bool Exists() const;
    /// fnfErr unless the folder exists; else its POSIX path.
    VError GetPosixPath(VString& outPath) const;
    /// The calling user may search the folder.
    bool IsTraversable() const;

    /// Creates the folder in its parent; dirNFErr when the parent is missing.
    VError Create() const;
    /// Removes the empty folder; fnfErr when there is none.
    VError Delete() const;
    /// Renames the folder in its parent; dirNFErr when the path is not a folder.
    VError Rename(const VString& newName) const;
    /// Adds read, write and search permission for everyone.
    VError MakeWritableByAll() const;
    /// Removes the folder and everything in it, through descriptors and without following any symbolic link.
    /// The parent's mode is widened for its owner while needed and restored afterwards (a failed restoration
    /// pushes error 655 for the folder). The walk stops at the first failure, as ('POSX', errno).
    VError DeleteForced() const;

    /// The folder of the kind, created when missing and asked; dirNFErr for a kind without counterpart here.
    static VError RetainSystemFolder(ESystemFolderKind kind, bool create, VFolder** outFolder);

private:
    VFolder* fOwner;
    mutable std::atomic<char*> fPosixPath{nullptr};
};

} // namespace corv
