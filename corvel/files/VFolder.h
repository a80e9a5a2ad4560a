// VFolder: the reference-counted object for one folder named by a folder path, and the system folders.
#pragma once

#include "corvel/files/VFilePath.h"
#include "corvel/files/mac/XMacCarbonFileIterator.h"
#include "corvel/files/mac/XMacCarbonFolder.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VArrayString;
class VFile;
class VFileSystem;
class VTime;
struct FSRef;

/// The system folders (the kinds without a counterpart on this platform give dirNFErr and no folder).
enum ESystemFolderKind : int32_t {
    eFK_Executable = 0,            ///< the folder of the running executable
    eFK_UserDocuments = 1,         ///< $XDG_DOCUMENTS_DIR, else ~/Documents
    eFK_Temporary = 2,             ///< $TMPDIR when it is a folder, else /tmp
    eFK_WhereToEmptyTrash = 3,     ///< none here
    eFK_CommonPreferences = 4,     ///< the application-support folder: the first of $XDG_DATA_DIRS
    eFK_UserPreferences = 5,       ///< the application-support folder: $XDG_DATA_HOME, else ~/.local/share
    eFK_CommonApplicationData = 6, ///< the first of $XDG_DATA_DIRS, else /usr/local/share
    eFK_UserApplicationData = 7,   ///< $XDG_DATA_HOME, else ~/.local/share
    eFK_CommonCache = 10,          ///< /var/cache
    eFK_UserCache = 11,            ///< $XDG_CACHE_HOME, else ~/.cache
    eFK_UserLibrary = 12           ///< none here
};

/// What GetContents lists.
enum FolderFilter : int32_t { FF_FILES_AND_FOLDERS = 0, FF_FILES = 1, FF_FOLDERS = 2 };

/// One folder named by a folder path (ending with ":"). It holds nothing open: each operation finds the folder
/// again. A folder reached through a named file system keeps it (retained). Reference-counted.
///
/// Questions push nothing; failing operations return their code and push the native error and a VFileError
/// naming the folder. Deleting a missing folder and creating an existing one succeed.
class VFolder : public VObject, public IRefCountable {
public:
    VFolder(const VFolder& other);
    explicit VFolder(const VFilePath& path, VFileSystem* fileSystem = nullptr);
    /// A full path text; no ":" is added, so a text without one names no folder.
    VFolder(const VString& fullPath, FilePathStyle style);
    /// A subfolder: the separator is added to a relative text that lacks it. The parent's file system is kept
    /// when the result is its root or inside it, and then the text may not leave the root.
    VFolder(const VFolder& parent, const VString& relativePath, FilePathStyle style);
    explicit VFolder(const FSRef& ref);
    VFolder& operator=(const VFolder&) = delete;
    ~VFolder() override;

    /// Dumps the path text (UTF-16).
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    // ---- Questions.

    const VFilePath& GetPath() const { return fPath; }
    void GetPath(VFilePath& outPath) const { outPath.FromFilePath(fPath); }
    /// As VFile::GetPath; the POSIX form ends with "/".
    void GetPath(VString& outPath, FilePathStyle style = FPS_SYSTEM, bool relativeToFileSystem = false) const;
    void GetName(VString& outName) const { fPath.GetName(outName); }
    void GetExtension(VString& outExtension) const { fPath.GetExtension(outExtension); }
    void GetNameWithoutExtension(VString& outName) const { fPath.GetFolderName(outName, false); }
    bool MatchExtension(const VString& extension) const { return fPath.MatchExtension(extension, false); }
    VFileSystem* GetFileSystem() const { return fFileSystem; }

    /// A folder path, and a folder exists there (symbolic links followed).
    bool Exists() const;
    /// True when the folder does not exist or holds no item at all, invisible ones included.
    bool IsEmpty() const;
    /// The names of the visible files, then of the visible subfolders (without their ":"), as the filter asks; a
    /// filter of another value lists nothing. A new array owned by the caller; null when the folder does not exist.
    VArrayString* GetContents(FolderFilter filter) const;
    /// Appends the visible files, then the visible subfolders, as new references.
    void GetContents(std::vector<VRefPtr<VFile>>& outFiles, std::vector<VRefPtr<VFolder>>& outFolders) const;
    /// One of the visible files' names ends with the text (ignoring case and diacritics).
    bool Contains(const VString& text) const;
    /// The two path texts are equal, ignoring case and diacritics; false for null.
    bool IsSameFolder(const VFolder* other) const;
    /// The reference of the folder; false when there is none.
    bool MAC_GetFSRef(FSRef& outRef) const;
    /// The calling user may search the folder.
    bool IsTraversable() const { return fImpl.IsTraversable(); }

    /// The parent, with the file system when it authorises it; a parent outside gives null when `sandboxed`
    /// and the folder has a file system, else a folder without one. Null when there is no parent.
    VFolder* RetainParentFolder(bool sandboxed = false) const;
    /// A subfolder by a relative text (the separator added when missing), with the file system; null when
    /// the result is not a folder path or leaves the file system.
    VFolder* RetainRelativeFolder(const VString& relativePath, FilePathStyle style) const;
    /// The same for a file.
    VFile* RetainRelativeFile(const VString& relativePath, FilePathStyle style) const;
    /// A new folder for the kind, created when missing and `create`; null when it cannot be had.
    static VFolder* RetainSystemFolder(ESystemFolderKind kind, bool create);

    [[nodiscard]] VError GetURL(VString& outURL, bool encoded) const;
    [[nodiscard]] VError GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const;

    // ---- Operations.

    /// Creates the folder in its parent (error 652); nothing when it exists.
    [[nodiscard]] VError Create() const;
    /// Creates the missing levels, each made writable by all when asked (error 655 for that step).
    [[nodiscard]] VError CreateRecursive(bool makeWritableByAll = false);
    /// Deletes an empty folder, or a non-empty one with `withContents` (its contents first); without it a
    /// non-empty folder fails with 651. Error 653 for native failures.
    [[nodiscard]] VError Delete(bool withContents) const;
    /// Deletes the files and, when `recursive`, the subfolders with their contents; stops at the first failure.
    [[nodiscard]] VError DeleteContents(bool recursive) const;
    /// Deletes the folder and its tree, unlocking what stands in the way; error 5 by default.
    [[nodiscard]] VError DeleteForced() const;
    /// Renames the folder; `outFolder`, when given, receives a new folder for the new name, or null on
    /// failure (error 657 with "newname").
    [[nodiscard]] VError Rename(const VString& newName, VFolder** outFolder = nullptr) const;

    // ---- Copy, move, trash. Each runs on the calling task; an output folder is null first.

    /// CopyTo into the destination under this folder's name.
    [[nodiscard]] VError CopyTo(const VFolder& destination, VFolder** outFolder = nullptr,
                                FileCopyOptions options = FCP_Default) const;
    /// Copies the folder to the subfolder `name` of `destinationParent`. Without FCP_Overwrite the contents are
    /// merged into whatever is there (CopyContentsTo); with it an existing folder there is deleted with its
    /// contents and the folder is copied whole, item by item when the whole copy fails. A destination parent that
    /// is this folder or inside it, or a new folder that is this folder or holds it, fails with 660 with
    /// "destination" before anything is touched. `outFolder` receives the new folder, also when a later step
    /// failed.
    [[nodiscard]] VError CopyTo(const VFolder& destinationParent, const VString& name, VFolder** outFolder = nullptr,
                                FileCopyOptions options = FCP_Default) const;
    /// Copies the subfolders (each with CopyTo) and then the files of this folder into `destination`, created
    /// when missing. The first failure is answered; without FCP_ContinueOnError it ends the copy. FCP_SkipInvisibles
    /// leaves invisible items out. 660 for a destination that is this folder or inside it.
    [[nodiscard]] VError CopyContentsTo(const VFolder& destination, FileCopyOptions options = FCP_Default) const;
    /// Moves the folder into the destination under its name (error 657).
    [[nodiscard]] VError Move(const VFolder& destination, VFolder** outFolder = nullptr) const;
    /// Moves the folder into the destination under `newName` (an empty name keeps the old one; error 657).
    [[nodiscard]] VError Move(const VFolder& destination, const VString& newName, VFolder** outFolder = nullptr) const;
    /// Moves the folder to the user's trash; a missing folder succeeds without doing anything (error 661).
    [[nodiscard]] VError MoveToTrash() const;

    // ---- Attributes, permissions, volume space.

    /// The modification, creation and last-access dates, each output given, cleared first (error 654).
    [[nodiscard]] VError GetTimeAttributes(VTime* outModification = nullptr, VTime* outCreation = nullptr,
                                           VTime* outAccess = nullptr) const;
    /// Writes only the dates given (the creation date cannot be written here; error 608).
    [[nodiscard]] VError SetTimeAttributes(const VTime* modification = nullptr, const VTime* creation = nullptr,
                                           const VTime* access = nullptr) const;
    /// The total bytes of the folder's volume (error 654).
    [[nodiscard]] VError GetVolumeCapacity(int64_t* outTotal) const;
    /// The free bytes of the folder's volume (error 654); `withQuotas` does not change the answer.
    [[nodiscard]] VError GetVolumeFreeSpace(int64_t* outFree, bool withQuotas = false) const;
    /// Whether the folder is invisible; the platform's status is answered without a file error.
    [[nodiscard]] VError IsHidden(bool& outHidden) const;
    /// One of the write bits (0222) is set: it says nothing about who may write, so no decision rests on it.
    bool IsWritableByAll() const { return fImpl.IsWritableByAll(); }
    /// Adds read, write and search permission for everyone (error 655).
    [[nodiscard]] VError MakeWritableByAll() const;
    /// Sets the permission bits to exactly `mode` & 07777 (error 655).
    [[nodiscard]] VError MAC_SetPermissions(uint32_t mode) const;
    /// The 16-bit mode (error 654).
    [[nodiscard]] VError MAC_GetPermissions(uint16_t& outMode) const;

    // ---- Finder operations.

    /// There is no file browser to show the folder in: error 656 behind ('POSX', ENOTSUP). `content` is not
    /// used, since no item can be shown either.
    [[nodiscard]] VError RevealInFinder(bool content) const;
    /// When `*ioFolder` names no existing folder and its path without the final ":" is a symbolic link: a
    /// link to an existing folder replaces `*ioFolder` (released) by a new VFolder of it, without file system. A
    /// link to a file, or one that cannot be resolved, is deleted with `deleteInvalidAlias` (its deletion's result
    /// is answered); without it error 618 or 611 is pushed. In every other case nothing changes: 0.
    [[nodiscard]] static VError ResolveAliasFolder(VFolder** ioFolder, bool deleteInvalidAlias);
    /// A new VFolder for the name in the folder, resolved with ResolveAliasFolder deleting invalid links; null
    /// on failure.
    static VFolder* CreateAndResolveAlias(const VFolder& folder, const VString& relativePath);
    /// The folder's icon: there is none here (false, null icon).
    bool MAC_GetIconFile(IconRef& outIcon) const { return fImpl.GetIconFile(outIcon); }

    const XMacCarbonFolder& GetImpl() const { return fImpl; }

private:
    /// Whether `other` is this folder or lies inside it, by their paths or on disk (through links).
    bool _IsSameOrHolds(const VFolder& other) const;

    XMacCarbonFolder fImpl;
    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
};

} // namespace corv
