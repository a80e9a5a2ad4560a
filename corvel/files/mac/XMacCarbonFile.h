// XMacCarbonFile: the platform part of a file object, and the path and reference conversions of the back end.
#pragma once

#include "corvel/files/VFileDesc.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/files/mac/XMacFileMetadata.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace corv {

class VFile;
class VFileKind;
class VFilePath;
class VFileSystem;
class VString;
class VTime;

/// An item's icon. This platform has no icon service: no icon is ever made.
struct OpaqueIconRef;
using IconRef = OpaqueIconRef*;

/// VFile::Create options.
using FileCreateOptions = uint32_t;
constexpr FileCreateOptions FCR_Default = 0;
/// Replace an existing file by an empty one.
constexpr FileCreateOptions FCR_Overwrite = 0x04;

/// Copy and move options: bits of an unsigned 32-bit word; unknown bits are ignored.
using FileCopyOptions = uint32_t;
constexpr FileCopyOptions FCP_Default = 0;
/// An item of the same name at the destination is replaced (a folder there is deleted with its contents).
constexpr FileCopyOptions FCP_Overwrite = 0x04;
/// Folders copied item by item go on after a failure and answer the first one.
constexpr FileCopyOptions FCP_ContinueOnError = 0x08;
/// Folders copied item by item leave out invisible items.
constexpr FileCopyOptions FCP_SkipInvisibles = 0x10;
/// Copy synchronously whatever the task. Every copy runs on the calling task here, so it changes nothing.
constexpr FileCopyOptions FCP_Synchronous = 0x20;

/// The platform part of a VFile: finds the file again by its POSIX path for every operation. The POSIX path
/// is made on first need and published once (a thread that loses the race frees its own copy). Operations
/// answer ('CARB', status) or ('POSX', errno) codes, 0 on success.
class XMacCarbonFile : public VObject {
public:
    explicit XMacCarbonFile(VFile* owner);
    ~XMacCarbonFile() override;
    XMacCarbonFile(const XMacCarbonFile&) = delete;
    XMacCarbonFile& operator=(const XMacCarbonFile&) = delete;

    /// The file's POSIX path (UTF-8), null when its colon path has no POSIX form.
    const char* GetPosixPathCString() const;

    /// A reference to the item at the path, a final symbolic link not followed; true only when it exists and
    /// is not a folder.
    bool _BuildFSRefFile(FSRef& outRef) const;
    /// The parent folder's reference and the file's POSIX name; the status of finding the parent.
    [[nodiscard]] VError _BuildParentFSRefFile(FSRef& outParent, std::string& outName) const;

    /// _BuildFSRefFile succeeds.
    bool Exists() const;
    /// fnfErr unless the file exists; else its POSIX path.
    [[nodiscard]] VError GetPosixPath(VString& outPath) const;
    /// The data fork's size (links followed); fnfErr when the file cannot be found.
    [[nodiscard]] VError GetSize(int64_t* outSize) const;
    /// Files have no resource fork here: 0 for an existing file.
    [[nodiscard]] VError GetResourceForkSize(int64_t* outSize) const;
    /// False: files have no resource fork here.
    bool HasResourceFork() const;

    /// Opens the data fork with the access and options (the resource fork answers ENOTSUP); the new
    /// descriptor goes to `outDesc`.
    [[nodiscard]] VError Open(FileAccess access, FileOpenOptions options, VFileDesc** outDesc) const;
    /// Creates an empty file; with FCR_Overwrite an existing one is replaced by an empty one in its place.
    [[nodiscard]] VError Create(FileCreateOptions options) const;
    /// Swaps the two files; fnfErr unless both exist as files.
    [[nodiscard]] VError Exchange(const VFile& other) const;
    /// Renames the file in its folder; an existing item of the new name makes it fail.
    [[nodiscard]] VError Rename(const VString& newName) const;
    /// Deletes the file; fnfErr when it is not found.
    [[nodiscard]] VError Delete() const;
    // ---- Copy, move, trash.

    /// Copies the file (a link as a link) into the folder part of `destination`, under the destination's name
    /// when it is a file path, else under this file's name; `outFile`, when given, receives a new VFile of the
    /// copy with `fileSystem`, or null on failure. fnfErr when the file is missing; the destination folder's
    /// reference status (paramErr) when it is missing.
    [[nodiscard]] VError Copy(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                              FileCopyOptions options) const;
    /// The same for a move (the file itself goes; across file systems it is copied, then deleted).
    [[nodiscard]] VError Move(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                              FileCopyOptions options) const;
    /// Moves the file to the user's trash; fnfErr when it is missing.
    [[nodiscard]] VError MoveToTrash() const;

    // ---- Attributes, permissions, volume space. The item is the file itself: a final link is not followed.

    /// The three dates, each output given (see XMacFileMetadata::GetTimes).
    [[nodiscard]] VError GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const;
    /// Writes the dates given but the creation date, which this platform cannot write.
    [[nodiscard]] VError SetTimeAttributes(const VTime* modification, const VTime* creation, const VTime* access) const;
    /// Sets or clears FATT_LockedFile and FATT_HiddenFile of `ioAttributes`.
    [[nodiscard]] VError GetFileAttributes(FileAttributes& ioAttributes) const;
    [[nodiscard]] VError SetFileAttributes(FileAttributes attributes) const;
    /// The statics of the two above on a reference.
    [[nodiscard]] static VError GetFSRefAttributes(const FSRef& ref, FileAttributes& ioAttributes);
    [[nodiscard]] static VError SetFSRefAttributes(const FSRef& ref, FileAttributes attributes);
    /// The free and total bytes of the file's volume.
    [[nodiscard]] VError GetVolumeSpace(uint64_t* outFree, uint64_t* outTotal) const;
    /// The number of the file's volume (its device); fnfErr when the file is missing.
    [[nodiscard]] VError GetFSVolumeRefNum(uint64_t& outVolume) const;
    /// Adds read and write permission for everyone (0666).
    [[nodiscard]] VError MakeWritableByAll() const;
    /// One of the write bits (0222) is set; false when the mode cannot be read.
    bool IsWritableByAll() const;
    /// Sets the permission bits to exactly `mode` & 07777.
    [[nodiscard]] VError SetPermissions(uint32_t mode) const;
    /// The 16-bit mode: file type and permission bits.
    [[nodiscard]] VError GetPermissions(uint16_t& outMode) const;

    /// The permission bits (kPermissionRead, kPermissionWrite, kPermissionExecute) that apply to the calling
    /// process on the item at the POSIX path (a final link not followed): 7 for the superuser; 0 for a locked
    /// item; otherwise the owner's bits when the process's effective user owns it, else the group's bits when its
    /// group is the process's effective group or one of its supplementary groups (however many), else the
    /// others'. fnfErr for a missing item; another failure answers ('POSX', errno) and 0.
    [[nodiscard]] static VError GetEffectivePermission(const char* posixPath, uint8_t& outPermission);
    /// Makes the item at the POSIX path changeable by its owner: unlocks it, then, when the process is the
    /// superuser or owns it and the owner's bits (0700) are not all set, adds them. fnfErr for a missing item;
    /// another failure answers ('POSX', errno).
    [[nodiscard]] static VError UnlockPath(const char* posixPath);

    // ---- Finder operations. This platform has no Finder, no bookmark data and no icon service: symbolic links
    // are the only aliases.

    /// Showing the file in a file browser: ('POSX', ENOTSUP); fnfErr when it is missing.
    [[nodiscard]] VError RevealInFinder() const;
    /// The file is a symbolic link.
    bool IsAliasFile() const;
    /// The target of the link: its content read as a full POSIX path, or as a path relative to the link's
    /// folder; a folder path when the link leads to a folder. fnfErr when the file is missing, ('POSX', ENOTSUP)
    /// for a file that is not a link.
    [[nodiscard]] VError ResolveAlias(VFilePath& outTarget) const;
    /// Alias files cannot be made here: ('POSX', ENOTSUP); nothing is touched.
    [[nodiscard]] VError CreateAlias(const VFilePath& target) const;
    /// The link's content, whatever its length, decoded as UTF-8. ('corv', 600) when the file is missing; the
    /// errno in a 'POSX' code when the read fails.
    [[nodiscard]] VError ReadSymbolicLink(VString& outContent) const;
    /// The file is a symbolic link; false when it is missing.
    bool IsSymbolicLink() const;
    /// Makes this file a symbolic link to the target: the target's POSIX path, or with `absolute` false its path
    /// relative to this file's folder when it lies inside it. The link is made beside the file under a
    /// temporary name and renamed over it, so an existing file is only replaced by the finished link (a folder
    /// is never replaced). A failure is pushed and answered.
    [[nodiscard]] VError CreateSymbolicLink(const VFilePath& target, bool absolute) const;
    /// The four-character type and creator codes: 0 when the file has none.
    [[nodiscard]] VError GetKind(uint32_t& outType) const;
    [[nodiscard]] VError GetCreator(uint32_t& outCreator) const;
    /// Replaces one code and keeps the other (a damaged stored value gives way, the other code then 0).
    [[nodiscard]] VError SetKind(uint32_t type) const;
    [[nodiscard]] VError SetCreator(uint32_t creator) const;
    /// The item's icon: false with a null icon; the file error 608 behind ('POSX', ENOTSUP) is pushed for an
    /// existing file (nothing for a missing one).
    bool GetIconFile(IconRef& outIcon) const;
    /// The file's content type from its extension (the type table's identifier, else "public.data"); fnfErr,
    /// the text cleared, when the file is missing.
    [[nodiscard]] VError GetUTIString(VString& outIdentifier) const;
    /// File browser comments do not exist here: both do nothing.
    void SetFinderComment(const VString& comment) const;
    void GetFinderComment(VString& outComment) const;

    /// Whether the file is of the kind: for a kind of the type table, its content type (from its extension)
    /// conforms to the kind or the kind lists its extension; for a private kind, the kind lists its extension.
    /// fnfErr when the file cannot be found.
    [[nodiscard]] VError ConformsTo(const VFileKind& kind, bool* outResult) const;

    // ---- Conversions.

    /// The POSIX path of a colon path of this volume; false (output empty) when there is none.
    static bool PosixPathFromHFSPath(const VString& hfsPath, VString& outPosixPath, bool isFolder);
    /// The same as a zero-terminated UTF-8 string from malloc, which the caller frees; null when there is none.
    static char* PosixPathFromHFSPath(const VString& hfsPath, bool isFolder);
    /// The reference of the item at a colon path; paramErr when there is none.
    [[nodiscard]] static VError HFSPathToFSRef(const VString& hfsPath, FSRef& outRef);
    /// The colon path of a reference, without a trailing ":" for a folder.
    [[nodiscard]] static VError FSRefToHFSPath(const FSRef& ref, VString& outPath);
    /// The POSIX path held by `cache`, made from the colon path and published on first need: a thread that
    /// loses the race frees its copy and answers the one published. Null when the path has no POSIX form.
    static const char* _CachedPosixPath(std::atomic<char*>& cache, const VString& hfsPath, bool isFolder);

    // ---- File kinds: answers from the type table of the back end.

    /// A public kind for a type identifier of the table, null for another identifier.
    static VFileKind* CreatePublicFileKind(const VString& identifier);
    static VFileKind* CreatePublicFileKindFromExtension(const VString& extension);
    static VFileKind* CreatePublicFileKindFromOsKind(const VString& osKind);
    /// The first kind's identifier, or one of its parent identifiers, conforms to the second's through the
    /// table's parents.
    static bool IsFileKindConformsTo(const VFileKind& kind, const VFileKind& otherKind);

private:
    /// Opens the POSIX path with the access; a folder found there counts as a missing file.
    [[nodiscard]] static VError _Open(const char* posixPath, FileAccess access, int32_t& outDescriptor);
    [[nodiscard]] static VError _CreateFileAt(const std::string& parent, const std::string& name);
    /// The type and creator codes; one code replaced, the other kept.
    [[nodiscard]] VError _GetCodes(uint32_t& outType, uint32_t& outCreator) const;
    [[nodiscard]] VError _SetCode(bool isType, uint32_t code) const;
    /// Copy and Move.
    [[nodiscard]] VError _Transfer(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                                   FileCopyOptions options, bool move) const;

    VFile* fOwner;
    mutable std::atomic<char*> fPosixPath{nullptr};
};

} // namespace corv
