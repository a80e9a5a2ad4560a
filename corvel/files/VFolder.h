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

    VError GetURL(VString& outURL, bool encoded) const;
    VError GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const;

    // ---- Operations.

    /// Creates the folder in its parent (error 652); nothing when it exists.
    VError Create() const;
    /// Creates the missing levels, each made writable by all when asked (error 655 for that step).
    VError CreateRecursive(bool makeWritableByAll = false);
    /// Deletes an empty folder, or a non-empty one with `withContents` (its contents first); without it a
    /// non-empty folder fails with 651. Error 653 for native failures.
    VError Delete(bool withContents) const;
    /// Deletes the files and, when `recursive`, the subfolders with their contents; stops at the first failure.
    VError DeleteContents(bool recursive) const;
    /// Deletes the folder and its tree, unlocking what stands in the way; error 5 by default.
    VError DeleteForced() const;
    /// Renames the folder; `outFolder`, when given, receives a new folder for the new name, or null on
    /// failure (error 657 with "newname").
    VError Rename(const VString& newName, VFolder** outFolder = nullptr) const;

    const XMacCarbonFolder& GetImpl() const { return fImpl; }

private:
    XMacCarbonFolder fImpl;
    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
};

} // namespace corv
