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

#include <cstdint>

namespace corv {

class VFileSystem;
class VFileSystemNamespace;
class VFolder;
class VURL;
struct FSRef;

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
    VError GetSize(int64_t* outSize) const;
    /// The resource fork's size: 0 on this platform (error 608 when the file is missing).
    VError GetResourceForkSize(int64_t* outSize) const;
    bool HasResourceFork() const;
    /// The folder of the file, with the file system when it authorises it; a parent outside the file system
    /// gives null when `sandboxed`, else a folder without file system. Null when there is no parent.
    VFolder* RetainParentFolder(bool sandboxed = false) const;

    /// The "file" URL of the path; returns 0.
    VError GetURL(VString& outURL, bool encoded) const;
    /// The URL without the beginning that is the folder's URL; returns 0.
    VError GetRelativeURL(const VFolder* folder, VString& outURL, bool encoded) const;

    // ---- Operations.

    /// Opens a fork. `outDesc` is null on failure (error 602 with "access" and "options"); the caller owns
    /// the descriptor and deletes it to close the fork.
    VError Open(FileAccess access, VFileDesc** outDesc, FileOpenOptions options = 0) const;
    /// Creates an empty file; FCR_Overwrite replaces an existing one (error 607 with "options").
    VError Create(FileCreateOptions options = FCR_Default) const;
    /// Swaps the contents of the two files on disk (error 615 with "source" and "dest").
    VError Exchange(const VFile& other) const;
    /// Renames the file; `outFile`, when given, receives a new VFile for the new name (the name carries its
    /// extension), or null on failure (error 601 with "newname").
    VError Rename(const VString& newName, VFile** outFile = nullptr) const;
    /// Deletes the file; a missing file counts as deleted. An invalid path fails (error 604).
    VError Delete() const;

    /// The whole data fork into the buffer, sized to fit; a file of 4 GiB or more, or a buffer that cannot be
    /// sized, fails without reading and leaves the buffer as it was.
    VError GetContent(VMemoryBufferT<1024, 2, 1048576>& outContent) const;
    /// Replaces the content by the bytes, creating the file when needed.
    VError SetContent(const void* bytes, uint32_t count) const;
    /// The content decoded in the character set (a leading byte-order mark overrides it), with its line ends
    /// converted; the string is cleared on failure. Returns the last error raised meanwhile.
    VError GetContentAsString(VString& outText, CharSet charSet, ECarriageReturnMode mode) const;
    /// Replaces the content by the text encoded in the character set with its line ends converted, preceded
    /// by the set's byte-order mark when asked and the text is not empty. Error 208 when the set has no
    /// encoder. Returns the last error raised meanwhile.
    VError SetContentAsString(const VString& text, CharSet charSet, ECarriageReturnMode mode, bool withBOM) const;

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

    XMacCarbonFile fImpl;
    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
};

} // namespace corv
