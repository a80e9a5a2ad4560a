// VFileDesc: one open fork of a file, its access modes and open options.
#pragma once

#include "corvel/files/mac/XMacCarbonFileDesc.h"
#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

class VFile;

/// The access a fork is opened with.
enum FileAccess : int32_t {
    FA_READ = 0,
    FA_READ_WRITE = 1,
    FA_SHARED = 2, ///< read and write, shared with other writers
    FA_MAX = 3     ///< read and write when possible, else read
};

/// Open options: bits of an unsigned 32-bit word.
using FileOpenOptions = uint32_t;
/// The resource fork instead of the data fork (this platform has none: the open fails with ENOTSUP).
constexpr FileOpenOptions FO_OpenResourceFork = 0x01;
/// Create the file when it does not exist; otherwise a missing file fails with fnfErr.
constexpr FileOpenOptions FO_CreateIfNotFound = 0x02;
/// Cut the fork to size 0 after opening an existing file.
constexpr FileOpenOptions FO_Overwrite = 0x04;
/// Reads do not keep their data in the platform's cache.
constexpr FileOpenOptions FO_NoCache = 0x40;
/// A hint for whole-content reads and writes; the open ignores it.
constexpr FileOpenOptions FO_Sequential = 0x80;

/// One open fork of a file. It holds a reference to its file; destroying it closes the fork. Every failure
/// pushes the native error and a VFileError naming the file, and leaves the descriptor usable.
class VFileDesc : public VObject {
public:
    /// Takes over the open descriptor and retains the file.
    VFileDesc(VFile* file, int32_t descriptor, FileAccess access);
    /// Closes the fork and releases the file.
    ~VFileDesc() override;
    VFileDesc(const VFileDesc&) = delete;
    VFileDesc& operator=(const VFileDesc&) = delete;

    FileAccess GetMode() const { return fAccess; }
    VFile* GetParentVFile() const { return fFile; }
    void SetNoCache(bool noCache) { fImpl.SetNoCache(noCache); }
    bool GetNoCache() const { return fImpl.GetNoCache(); }

    /// The fork's size; 0 when it cannot be read (error 218 pushed).
    int64_t GetSize() const;
    /// Sets the fork's size; error 219 with "size".
    [[nodiscard]] VError SetSize(int64_t size) const;
    /// The mark; 0 when it cannot be read (error 213 pushed).
    int64_t GetPos() const;
    /// Moves the mark to `offset` from the start, or by `offset` from the mark; error 214 with "offset" (the
    /// position asked) and "size".
    [[nodiscard]] VError SetPos(int64_t offset, bool fromStart) const;
    /// Reads up to `count` bytes at `offset` from the start; the count read goes to `outDone` also on failure.
    /// Reading past the end fails with eofErr (error 200). Error 215 with "count", "offset" and "size".
    [[nodiscard]] VError GetData(void* buffer, uint32_t count, int64_t offset, uint32_t* outDone = nullptr) const;
    /// The same at the mark moved by `offset`; "offset" is that position.
    [[nodiscard]] VError GetDataAtPos(void* buffer, uint32_t count, int64_t offset = 0,
                                      uint32_t* outDone = nullptr) const;
    /// Writes `count` bytes at `offset` from the start; a count of 0 writes nothing. Error 216.
    [[nodiscard]] VError PutData(const void* buffer, uint32_t count, int64_t offset, uint32_t* outDone = nullptr) const;
    /// The same at the mark moved by `offset`.
    [[nodiscard]] VError PutDataAtPos(const void* buffer, uint32_t count, int64_t offset = 0,
                                      uint32_t* outDone = nullptr) const;
    /// Flushes the fork to the disk; error 217.
    [[nodiscard]] VError Flush() const;

private:
    [[nodiscard]] VError _Read(void* buffer, uint32_t count, int64_t pos, uint32_t* outDone) const;
    [[nodiscard]] VError _Write(const void* buffer, uint32_t count, int64_t pos, uint32_t* outDone) const;
    /// Reports a failed read or write with "count", "offset" and, when it can be read, "size".
    VError _ThrowTransferError(VError status, VError defaultCode, uint32_t count, int64_t pos) const;
    /// The mark plus `offset`, in `outPos`; the status of reading the mark.
    [[nodiscard]] VError _PosFromMark(int64_t offset, int64_t& outPos) const;

    FileAccess fAccess;
    VFile* fFile;
    XMacCarbonFileDesc fImpl;
};

} // namespace corv
