// XMacCarbonFileIterator and XMacCarbonFolderIterator: the platform iterators over the items of a folder.
#pragma once

#include "corvel/kernel/VObject.h"

#include <cstdint>
#include <string>

namespace corv {

class VFile;
class VFileSystem;
class VFilePath;
class VFolder;

/// Iterator options: bits of an unsigned 32-bit word, shared by the file and the folder iterators.
using FileIteratorOptions = uint32_t;
constexpr FileIteratorOptions FI_WANT_FOLDERS = 0x02;
constexpr FileIteratorOptions FI_WANT_FILES = 0x04;
/// Include the items whose name begins with "." (otherwise skipped).
constexpr FileIteratorOptions FI_WANT_INVISIBLES = 0x08;
/// Return the targets of symbolic links instead of the links.
constexpr FileIteratorOptions FI_RESOLVE_ALIASES = 0x10;
/// Items may be deleted while the iteration goes on.
constexpr FileIteratorOptions FI_ITERATE_DELETE = 0x20;

/// The common part of the platform iterators: the folder's directory stream (none when it could not be
/// opened), the options, the folder's file system (borrowed) and the count of items returned.
class XMacCarbonItemIterator : public VObject {
public:
    XMacCarbonItemIterator(const VFolder* folder, FileIteratorOptions options);
    ~XMacCarbonItemIterator() override;
    XMacCarbonItemIterator(const XMacCarbonItemIterator&) = delete;
    XMacCarbonItemIterator& operator=(const XMacCarbonItemIterator&) = delete;

    int32_t GetCount() const { return fCount; }

protected:
    /// The colon path of the next item that passes the options and is a folder or not as asked; false at the
    /// end. Items outside the file system's root are skipped.
    bool _NextItem(bool wantFolders, VFilePath& outPath);

    VFileSystem* fFileSystem;

private:
    void* fStream = nullptr;
    std::string fFolderPath;
    FileIteratorOptions fOptions;
    int32_t fCount = 0;
};

/// Returns the files of a folder (with FI_WANT_FILES), each a new VFile owned by the caller.
class XMacCarbonFileIterator : public XMacCarbonItemIterator {
public:
    XMacCarbonFileIterator(const VFolder* folder, FileIteratorOptions options);
    /// The next file, or null at the end.
    VFile* Next();
};

/// Returns the subfolders of a folder (with FI_WANT_FOLDERS), each a new VFolder owned by the caller.
class XMacCarbonFolderIterator : public XMacCarbonItemIterator {
public:
    XMacCarbonFolderIterator(const VFolder* folder, FileIteratorOptions options);
    /// The next folder, or null at the end.
    VFolder* Next();
};

} // namespace corv
