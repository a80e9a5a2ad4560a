// VFile: the reference-counted object for one file named by a full path.
#pragma once

#include "corvel/files/VFileDesc.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/mac/XMacCarbonFile.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VFileKind;
class VFileSystem;
class VFileSystemNamespace;
class VFolder;
class VTime;
class VURL;
struct FSRef;

/// One answer of VFile::GetVolumeFreeSpace kept for a while: when it was taken (VSystem::GetCurrentTime), the
/// Boolean it was asked with, the free and the total bytes. Reference-counted.
class VVolumeInfo : public VObject, public IRefCountable {
public:
    VVolumeInfo(uint32_t time, bool withQuotas, int64_t freeBytes, int64_t totalBytes)
        : fTime(time), fWithQuotas(withQuotas), fFreeBytes(freeBytes), fTotalBytes(totalBytes) {}

    uint32_t GetTime() const { return fTime; }
    bool GetWithQuotas() const { return fWithQuotas; }
    int64_t GetFreeBytes() const { return fFreeBytes; }
    int64_t GetTotalBytes() const { return fTotalBytes; }

private:
    uint32_t fTime;
    bool fWithQuotas;
    int64_t fFreeBytes;
    int64_t fTotalBytes;
};

/// One file named by a full path. It holds nothing open: each operation finds the file on disk again. The
/// path never changes after construction. A file reached through a named file system keeps it (retained).
/// Reference-counted: a new file has the count 1, its creator's.
///
/// Every failing operation returns its code and pushes the native error and a VFileError naming the file.
class VFile : public VObject, public IRefCountable {
public:
    VFile(const VFile& other);
    /// The path, with the file system it was reached through (retained) or null.
    explicit VFile(const VFilePath& path, VFileSystem* fileSystem = nullptr);
    /// A full path text in a syntax.
    VFile(const VString& fullPath, FilePathStyle style);
    /// A path relative to the folder; the folder's file system is kept when the path stays inside its root.
    VFile(const VFolder& folder, const VString& relativePath, FilePathStyle style);
    /// A path relative to a base path.
    VFile(const VFilePath& base, const VString& relativePath, FilePathStyle style);
    /// A text "/name/rest" of a file system of the registry (code-registered ones hidden, parents searched),
    /// else the text read as a full POSIX path.
    VFile(const VFileSystemNamespace& fileSystems, const VString& text);
    /// The file path of a "file" URL.
    explicit VFile(const VURL& url);
    /// The item of a reference.
    explicit VFile(const FSRef& ref);
    VFile& operator=(const VFile&) = delete;
    /// Releases the file system.
    ~VFile() override;

    /// Dumps the path text (UTF-16).
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    // ---- Questions.

    const VFilePath& GetPath() const { return fPath; }
    void GetPath(VFilePath& outPath) const { outPath.FromFilePath(fPath); }
    /// The colon text; in POSIX: with `relativeToFileSystem` and a file system "/name/" and the path inside its
    /// root, else the platform's path when the file exists, else the converted text. Empty for other styles.
    void GetPath(VString& outPath, FilePathStyle style = FPS_SYSTEM, bool relativeToFileSystem = false) const;
    void GetName(VString& outName) const { fPath.GetName(outName); }
    void GetExtension(VString& outExtension) const { fPath.GetExtension(outExtension); }
    void GetNameWithoutExtension(VString& outName) const { fPath.GetFileName(outName, false); }
    /// The extension compared ignoring case and diacritics.
    bool MatchExtension(const VString& extension) const { return fPath.MatchExtension(extension, false); }
    VFileSystem* GetFileSystem() const { return fFileSystem; }

    /// A file path, and a file (not a folder) exists there.
    bool Exists() const;
    /// The data fork's size; 0 on failure (error 608).
    [[nodiscard]] VError GetSize(int64_t* outSize) const;
    /// The resource fork's size: 0 on this platform (error 608 when the file is missing).
    [[nodiscard]] VError GetResourceForkSize(int64_t* outSize) const;
    bool HasResourceFork() const;
    /// The folder of the file, with the file system when it authorises it; a parent outside the file system
    /// gives null when `sandboxed`, else a folder without file system. Null when there is no parent.
    VFolder* RetainParentFolder(bool sandboxed = false) const;

    /// The "file" URL of the path; returns 0.
    [[nodiscard]] VError GetURL(VString& outURL, bool encoded) const;
    /// The URL without the beginning that is the folder's URL; returns 0.
    [[nodiscard]] VError GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const;

    // ---- Operations.

    /// Opens a fork. `outDesc` is null on failure (error 602 with "access" and "options"); the caller owns
    /// the descriptor and deletes it to close the fork.
    [[nodiscard]] VError Open(FileAccess access, VFileDesc** outDesc, FileOpenOptions options = 0) const;
    /// Creates an empty file; FCR_Overwrite replaces an existing one (error 607 with "options").
    [[nodiscard]] VError Create(FileCreateOptions options = FCR_Default) const;
    /// Swaps the contents of the two files on disk (error 615 with "source" and "dest").
    [[nodiscard]] VError Exchange(const VFile& other) const;
    /// Renames the file; `outFile`, when given, receives a new VFile for the new name (the name carries its
    /// extension), or null on failure (error 601 with "newname").
    [[nodiscard]] VError Rename(const VString& newName, VFile** outFile = nullptr) const;
    /// Deletes the file; a missing file counts as deleted. An invalid path fails (error 604).
    [[nodiscard]] VError Delete() const;

    /// The whole data fork into the buffer, sized to fit; a file of 4 GiB or more, or a buffer that cannot be
    /// sized, fails without reading and leaves the buffer as it was.
    [[nodiscard]] VError GetContent(VMemoryBufferT<1024, 2, 1048576>& outContent) const;
    /// Replaces the content by the bytes, creating the file when needed.
    [[nodiscard]] VError SetContent(const void* bytes, uint32_t count) const;
    /// The content decoded in the character set (a leading byte-order mark overrides it), with its line ends
    /// converted; the string is cleared on failure. Returns the last error raised meanwhile.
    [[nodiscard]] VError GetContentAsString(VString& outText, CharSet charSet, ECarriageReturnMode mode) const;
    /// Replaces the content by the text encoded in the character set with its line ends converted, preceded
    /// by the set's byte-order mark when asked and the text is not empty. Error 208 when the set has no
    /// encoder. Returns the last error raised meanwhile.
    [[nodiscard]] VError SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode,
                                            bool withBOM) const;

    // ---- Copy, move, trash. Each runs on the calling task. `outFile`, when given, is null first and receives a
    // new VFile (the caller's) only on success. A copy keeps the permission bits and the modification and access
    // dates, and a symbolic link is copied as a link. A copy or move that fails leaves nothing at the
    // destination; a replaced item stays until its copy is complete.

    /// Copies the file to `destination`: a file path names the copy, a folder path keeps this file's name. The
    /// copy keeps this file's file system when it lies inside its root. FCP_Overwrite replaces an item of that
    /// name; without it such an item fails the copy. Error 605 with "destination" and "options" (also for an
    /// invalid path).
    [[nodiscard]] VError CopyTo(const VFilePath& destination, VFile** outFile = nullptr,
                                FileCopyOptions options = FCP_Default) const;
    /// Copies the file to the other file's path.
    [[nodiscard]] VError CopyTo(const VFile& destination, FileCopyOptions options = FCP_Default) const;
    /// Copies the file into the folder under its name; the copy has the folder's file system.
    [[nodiscard]] VError CopyTo(const VFolder& destination, VFile** outFile = nullptr,
                                FileCopyOptions options = FCP_Default) const;
    /// Copies the other file to this file's path (error 605 for the other file).
    [[nodiscard]] VError CopyFrom(const VFile& source, FileCopyOptions options = FCP_Default) const;
    /// Moves the file as CopyTo copies it; across file systems the file is copied, then deleted. Error 606 with
    /// "destination" and "options".
    [[nodiscard]] VError Move(const VFilePath& destination, VFile** outFile = nullptr,
                              FileCopyOptions options = FCP_Default) const;
    [[nodiscard]] VError Move(const VFile& destination, FileCopyOptions options = FCP_Default) const;
    [[nodiscard]] VError Move(const VFolder& destination, VFile** outFile = nullptr,
                              FileCopyOptions options = FCP_Default) const;
    /// Moves the file to the user's trash (see XMacFileOperation::MoveToTrash); a missing file succeeds without
    /// doing anything. Error 604 (also for an invalid path).
    [[nodiscard]] VError MoveToTrash() const;

    // ---- Attributes, permissions, volume space. The file itself is meant: a final link is not followed.

    /// The modification, creation and last-access dates, each output given, in UTC to the second; on failure
    /// the given outputs are cleared (error 608).
    [[nodiscard]] VError GetTimeAttributes(VTime* outModification = nullptr, VTime* outCreation = nullptr,
                                           VTime* outAccess = nullptr) const;
    /// Writes the dates given; the creation date cannot be written here and is not used (error 608).
    [[nodiscard]] VError SetTimeAttributes(const VTime* modification = nullptr, const VTime* creation = nullptr,
                                           const VTime* access = nullptr) const;
    /// Sets or clears FATT_LockedFile and FATT_HiddenFile of `ioAttributes` and keeps its other bits (error 608).
    [[nodiscard]] VError GetFileAttributes(FileAttributes& ioAttributes) const;
    /// Locks or unlocks the file as the bits say; a visibility other than the name's fails (error 608).
    [[nodiscard]] VError SetFileAttributes(FileAttributes attributes) const;
    /// The free and total bytes of the file's volume; both 0 on failure (error 608). With `cacheMilliseconds`
    /// above 0, an answer taken with the same `withQuotas` at most that long ago is given again without asking
    /// the platform. `withQuotas` does not change the platform's answer.
    [[nodiscard]] VError GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal, bool withQuotas,
                                            uint32_t cacheMilliseconds) const;
    /// Adds read and write permission for everyone (error 609).
    [[nodiscard]] VError MAC_MakeWritableByAll() const;
    /// One of the write bits (0222) is set: it says nothing about who may write, so no decision rests on it.
    bool MAC_IsWritableByAll() const;
    /// Sets the permission bits to exactly `mode` & 07777: bits not given are cleared (error 609).
    [[nodiscard]] VError MAC_SetPermissions(uint32_t mode) const;
    /// The 16-bit mode, file type bits included (error 608).
    [[nodiscard]] VError MAC_GetPermissions(uint16_t& outMode) const;

    // ---- Finder operations. Symbolic links are the aliases of this platform; there is no file browser to show
    // a file in, no bookmark data and no icon service.

    /// Fails, pushing error 612 behind ('POSX', ENOTSUP) (600 for a missing file): false.
    bool RevealInFinder() const;
    /// The file is a symbolic link.
    bool IsAliasFile() const;
    /// The link's target (a folder path when it leads to a folder); cleared on failure (error 611).
    [[nodiscard]] VError ResolveAlias(VFilePath& outTarget) const;
    /// When `*ioFile` is a link: a target that is a file replaces `*ioFile` (released) by a new VFile of it,
    /// without file system. When the link cannot be resolved, its target is missing or is a folder: with
    /// `deleteInvalidAlias` the link is deleted (the deletion's result is answered), else error 611 or, for a
    /// folder, 617 is pushed. A file that is not a link, or a null file, is left as it is: 0.
    [[nodiscard]] static VError ResolveAliasFile(VFile** ioFile, bool deleteInvalidAlias);
    /// A new VFile for the name in the folder, resolved with ResolveAliasFile deleting invalid links; null on
    /// failure.
    static VFile* CreateAndResolveAlias(const VFolder& folder, const VString& relativePath, FilePathStyle style);
    /// Alias files cannot be made here: error 610 behind ('POSX', ENOTSUP); nothing is touched. The second path
    /// is not used.
    [[nodiscard]] VError CreateAlias(const VFilePath& target, const VFilePath* unused = nullptr) const;
    /// The other file is not null and its path is equal to this one.
    bool IsSameFile(const VFile* other) const;
    /// The file is of the kind (false on failure).
    bool ConformsTo(const VFileKind& kind) const;
    /// The same with the registered kind of the identifier; false when there is none.
    bool ConformsTo(const VString& kindIdentifier) const;
    /// The four-character type or creator code (0 for none): errors 608, 609, 608.
    [[nodiscard]] VError MAC_GetKind(uint32_t& outType) const;
    [[nodiscard]] VError MAC_SetKind(uint32_t type) const;
    [[nodiscard]] VError MAC_GetCreator(uint32_t& outCreator) const;
    /// The same write for the creator; the platform's status is answered without a file error.
    [[nodiscard]] VError MAC_SetCreator(uint32_t creator) const;
    /// The reference of the file's path; false when there is none.
    bool MAC_GetFSRef(FSRef& outRef) const;
    /// Extensions are always shown here: nothing to do.
    void MAC_SetExtensionVisible(bool visible) const;
    /// The file is a symbolic link; false when it is missing.
    bool MAC_IsSymbolicLink() const;
    /// Makes this file a symbolic link to the target (its POSIX path, or with `absolute` false its path relative
    /// to this file's folder when it lies inside it), replacing a file there only once the link is made. A
    /// failure is pushed and answered.
    [[nodiscard]] VError MAC_CreateSymbolicLink(const VFilePath& target, bool absolute) const;

    // ---- Class services.

    /// Start-up hook: true. Shut-down hook: nothing.
    static bool Init();
    static void DeInit();
    /// A new empty file "crv_" and 32 hexadecimal digits in the temporary folder, owned by the caller; null
    /// when it cannot be created (its error stays pushed) or there is no temporary folder.
    static VFile* CreateTemporaryFile();

    const XMacCarbonFile& GetImpl() const { return fImpl; }

private:
    void _SetFileSystem(VFileSystem* fileSystem);
    /// The file system of an item at `path` reached from this file: this file's when the path is inside its root.
    VFileSystem* _FileSystemFor(const VFilePath& path) const;
    /// CopyTo and Move of this file to a path, with the file system of the result.
    [[nodiscard]] VError _Transfer(const VFilePath& destination, VFileSystem* fileSystem, VFile** outFile,
                                   FileCopyOptions options, bool move) const;

    XMacCarbonFile fImpl;
    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
    /// The last answer of GetVolumeFreeSpace, exchanged atomically; released with the file.
    mutable std::atomic<VVolumeInfo*> fVolumeInfo{nullptr};
};

} // namespace corv
