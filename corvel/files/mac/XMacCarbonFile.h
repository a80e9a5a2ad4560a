// XMacCarbonFile: the platform part of a file object, and the path and reference conversions of the back end.
#pragma once

#include "corvel/files/VFileDesc.h"
#include "corvel/files/mac/XMacFileManager.h"
#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace corv {

class VFile;
class VFileKind;
class VString;

/// VFile::Create options.
using FileCreateOptions = uint32_t;
constexpr FileCreateOptions FCR_Default = 0;
/// Replace an existing file by an empty one.
constexpr FileCreateOptions FCR_Overwrite = 0x04;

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
    VError _BuildParentFSRefFile(FSRef& outParent, std::string& outName) const;

    /// _BuildFSRefFile succeeds.
    bool Exists() const;
    /// fnfErr unless the file exists; else its POSIX path.
    VError GetPosixPath(VString& outPath) const;
    /// The data fork's size (links followed); fnfErr when the file cannot be found.
    VError GetSize(int64_t* outSize) const;
    /// Files have no resource fork here: 0 for an existing file.
    VError GetResourceForkSize(int64_t* outSize) const;
    /// False: files have no resource fork here.
    bool HasResourceFork() const;

    /// Opens the data fork with the access and options (the resource fork answers ENOTSUP); the new
    /// descriptor goes to `outDesc`.
    VError Open(FileAccess access, FileOpenOptions options, VFileDesc** outDesc) const;
    /// Creates an empty file; with FCR_Overwrite an existing one is replaced by an empty one in its place.
    VError Create(FileCreateOptions options) const;
    /// Swaps the two files; fnfErr unless both exist as files.
    VError Exchange(const VFile& other) const;
    /// Renames the file in its folder; an existing item of the new name makes it fail.
    VError Rename(const VString& newName) const;
    /// Deletes the file; fnfErr when it is not found.
    VError Delete() const;
    /// Whether the file is of the kind: for a kind of the type table, its content type (from its extension)
    /// conforms to the kind or the kind lists its extension; for a private kind, the kind lists its extension.
    /// fnfErr when the file cannot be found.
    VError ConformsTo(const VFileKind& kind, bool* outResult) const;

    // ---- Conversions.

    /// The POSIX path of a colon path of this volume; false (output empty) when there is none.
    static bool PosixPathFromHFSPath(const VString& hfsPath, VString& outPosixPath, bool isFolder);
    /// The same as a zero-terminated UTF-8 string from malloc, which the caller frees; null when there is none.
    static char* PosixPathFromHFSPath(const VString& hfsPath, bool isFolder);
    /// The reference of the item at a colon path; paramErr when there is none.
    static VError HFSPathToFSRef(const VString& hfsPath, FSRef& outRef);
    /// The colon path of a reference, without a trailing ":" for a folder.
    static VError FSRefToHFSPath(const FSRef& ref, VString& outPath);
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
    static VError _Open(const char* posixPath, FileAccess access, int32_t& outDescriptor);
    static VError _CreateFileAt(const std::string& parent, const std::string& name);

    VFile* fOwner;
    mutable std::atomic<char*> fPosixPath{nullptr};
};

} // namespace corv
