// XMacCarbonFolder: the platform part of a folder object, forced deletion and the system folders.
#pragma once

#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace corv {

class VFilePath;
class VFolder;
class VString;
class VTime;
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
    /// The item at the path (without its trailing "/") is a symbolic link.
    bool IsSymbolicLink() const;
    /// fnfErr unless the folder exists; else its POSIX path.
    [[nodiscard]] VError GetPosixPath(VString& outPath) const;
    /// The calling user may search the folder.
    bool IsTraversable() const;
    /// Whether the item at `path` (when it is missing, its deepest existing folder) is this existing folder or
    /// lies inside it on disk, links resolved.
    bool IsSameOrHoldsOnDisk(const VFilePath& path) const;

    /// Creates the folder in its parent; dirNFErr when the parent is missing.
    [[nodiscard]] VError Create() const;
    /// Removes the empty folder; fnfErr when there is none.
    [[nodiscard]] VError Delete() const;
    /// Renames the folder in its parent; dirNFErr when the path is not a folder.
    [[nodiscard]] VError Rename(const VString& newName) const;
    /// Adds read, write and search permission for everyone (0777 alone when the mode cannot be read).
    [[nodiscard]] VError MakeWritableByAll() const;
    /// Removes the folder and everything in it, through descriptors and without following any symbolic link.
    /// The parent's mode is widened for its owner while needed and restored afterwards (a failed restoration
    /// pushes error 655 for the folder). The walk stops at the first failure, as ('POSX', errno).
    [[nodiscard]] VError DeleteForced() const;

    // ---- Copy, move, trash.

    /// Moves the folder into `destination` under `name` (its own name when null or empty); `outFolder`, when
    /// given, receives the moved folder with the destination's file system. fnfErr when this folder is missing,
    /// paramErr when the destination is.
    [[nodiscard]] VError Move(const VFolder& destination, const VString* name, VFolder** outFolder) const;
    /// Copies the folder with everything in it, in one operation, to `name` in `destinationParent`, where no item
    /// of that name may be. fnfErr when this folder is missing, the destination's status when it is; a failed
    /// copy leaves nothing behind.
    [[nodiscard]] VError CopyToNonExistingFolder(const VFolder& destinationParent, const VString& name) const;
    /// Moves the folder to the user's trash; fnfErr when it is missing.
    [[nodiscard]] VError MoveToTrash() const;

    // ---- Attributes, permissions, volume space. The folder is found by its path, links followed.

    /// The three dates (see XMacFileMetadata::GetTimes); dirNFErr when the folder is missing.
    [[nodiscard]] VError GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const;
    /// Writes the dates given but the creation date; fnfErr when the folder is missing.
    [[nodiscard]] VError SetTimeAttributes(const VTime* modification, const VTime* creation, const VTime* access) const;
    /// The free and total bytes of the folder's volume; dirNFErr when the folder is missing.
    [[nodiscard]] VError GetVolumeSpace(uint64_t* outFree, uint64_t* outTotal) const;
    /// Whether the folder is invisible (its name begins with "."); dirNFErr when it is missing.
    [[nodiscard]] VError IsHidden(bool& outHidden) const;
    /// One of the write bits (0222) is set; false when the mode cannot be read.
    bool IsWritableByAll() const;
    /// Sets the permission bits to exactly `mode` & 07777.
    [[nodiscard]] VError SetPermissions(uint32_t mode) const;
    /// The 16-bit mode: file type and permission bits.
    [[nodiscard]] VError GetPermissions(uint16_t& outMode) const;
    /// As for a file; dirNFErr when the folder is missing.
    [[nodiscard]] VError GetFolderAttributes(FileAttributes& ioAttributes) const;
    [[nodiscard]] VError SetFolderAttributes(FileAttributes attributes) const;

    // ---- Finder operations.

    /// Showing the folder in a file browser: ('POSX', ENOTSUP); dirNFErr when it is missing.
    [[nodiscard]] VError RevealInFinder() const;
    /// The folder's icon: false with a null icon; see XMacCarbonFile::GetIconFile.
    bool GetIconFile(IconRef& outIcon) const;

    /// The folder of the kind, created when missing and asked; dirNFErr for a kind without counterpart here.
    [[nodiscard]] static VError RetainSystemFolder(ESystemFolderKind kind, bool create, VFolder** outFolder);

private:
    /// The folder's POSIX path without its trailing "/"; false (dirNFErr for the caller) when the folder is missing.
    bool _ExistingPath(std::string& outPath) const;

    VFolder* fOwner;
    mutable std::atomic<char*> fPosixPath{nullptr};
};

} // namespace corv
