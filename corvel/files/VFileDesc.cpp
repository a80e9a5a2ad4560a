// VFileDesc: one open fork of a file, its access modes and open options.
#include "corvel/files/VFileDesc.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"

namespace corv {

// The reference taken here keeps the file alive as long as the descriptor, because the error
// reports below read the path from fFile. The destructor gives it back under the same null test,
// so the two must stay paired.
VFileDesc::VFileDesc(VFile* file, int32_t descriptor, FileAccess access)
    : fAccess(access), fFile(file), fImpl(descriptor) {
    if (fFile != nullptr)
        fFile->Retain();
}

// The body runs before the members are destroyed, so the file is released first and fImpl goes
// after it. Closing the fork must therefore not depend on fFile.
VFileDesc::~VFileDesc() {
    if (fFile != nullptr)
        fFile->Release();
}

int64_t VFileDesc::GetSize() const {
    int64_t size = 0;
    const VError status = fImpl.GetSize(size);
    // The return value is the size, so the code from ThrowNative is dropped and a caller learns of
    // a failure only through the pushed error.
    if (status != VE_OK)
        VFileError::ThrowNative(status, VE_STREAM_CANNOT_GET_EOF, fFile->GetPath());
    return size;
}

VError VFileDesc::SetSize(int64_t size) const {
    const VError status = fImpl.SetSize(size);
    // No test of the status is needed, since ThrowNative turns VE_OK into VE_OK without pushing
    // anything.
    return VFileError::ThrowNative(status, VE_STREAM_CANNOT_SET_EOF, fFile->GetPath(),
                                   {FileErrorParameter::Long8(FileErrorKeys::size, size)});
}

int64_t VFileDesc::GetPos() const {
    int64_t pos = 0;
    const VError status = fImpl.GetPos(pos);
    if (status != VE_OK)
        VFileError::ThrowNative(status, VE_STREAM_CANNOT_GET_POS, fFile->GetPath());
    return pos;
}

// Returns the raw native status and pushes nothing, so that each caller can report it once under
// the code of its own operation. With the mark at 100 and an offset of -20, outPos becomes 80.
VError VFileDesc::_PosFromMark(int64_t offset, int64_t& outPos) const {
    int64_t mark = 0;
    const VError status = fImpl.GetPos(mark);
    outPos = mark + offset;
    return status;
}

VError VFileDesc::SetPos(int64_t offset, bool fromStart) const {
    int64_t pos = offset;
    // From the start, the offset is already the position and the mark is not read. Otherwise a
    // failure to read the mark skips the move and falls through to the report below.
    VError status = fromStart ? VE_OK : _PosFromMark(offset, pos);
    if (status == VE_OK)
        status = fImpl.SetPos(pos);
    if (status == VE_OK)
        return VE_OK;
    std::vector<FileErrorParameter> parameters{FileErrorParameter::Long8(FileErrorKeys::offset, pos)};
    int64_t size = 0;
    // Asks fImpl rather than this class's GetSize, which would push a second error if the size
    // could not be read. Here the parameter is simply left out.
    if (fImpl.GetSize(size) == VE_OK)
        parameters.push_back(FileErrorParameter::Long8(FileErrorKeys::size, size));
    return VFileError::ThrowNative(status, VE_STREAM_CANNOT_SET_POS, fFile->GetPath(), parameters);
}

VError VFileDesc::_ThrowTransferError(VError status, VError defaultCode, uint32_t count, int64_t pos) const {
    if (status == VE_OK)
        return VE_OK;
    std::vector<FileErrorParameter> parameters{FileErrorParameter::Long(FileErrorKeys::count, int32_t(count)),
                                               FileErrorParameter::Long8(FileErrorKeys::offset, pos)};
    int64_t size = 0;
    if (fImpl.GetSize(size) == VE_OK)
        parameters.push_back(FileErrorParameter::Long8(FileErrorKeys::size, size));
    return VFileError::ThrowNative(status, defaultCode, fFile->GetPath(), parameters);
}

VError VFileDesc::_Read(void* buffer, uint32_t count, int64_t pos, uint32_t* outDone) const {
    uint32_t done = 0;
    const VError status = fImpl.Read(buffer, count, pos, done);
    // Stored before the status is looked at, so the caller gets the count of a partial transfer
    // too.
    if (outDone != nullptr)
        *outDone = done;
    return _ThrowTransferError(status, VE_STREAM_CANNOT_READ, count, pos);
}

VError VFileDesc::_Write(const void* buffer, uint32_t count, int64_t pos, uint32_t* outDone) const {
    uint32_t done = 0;
    // A count of 0 never reaches fImpl: done stays 0 and the result is VE_OK, whatever the
    // position. _Read has no such shortcut.
    const VError status = count == 0 ? VE_OK : fImpl.Write(buffer, count, pos, done);
    if (outDone != nullptr)
        *outDone = done;
    return _ThrowTransferError(status, VE_STREAM_CANNOT_WRITE, count, pos);
}

VError VFileDesc::GetData(void* buffer, uint32_t count, int64_t offset, uint32_t* outDone) const {
    return _Read(buffer, count, offset, outDone);
}

VError VFileDesc::GetDataAtPos(void* buffer, uint32_t count, int64_t offset, uint32_t* outDone) const {
    int64_t pos = 0;
    const VError status = _PosFromMark(offset, pos);
    // Without the mark there is no position to read at, so nothing is transferred and the count is
    // set to 0. The failure is reported as a read error, with default 215 instead of the 213 of
    // GetPos, and without "offset" because none was computed.
    if (status != VE_OK) {
        if (outDone != nullptr)
            *outDone = 0;
        return VFileError::ThrowNative(status, VE_STREAM_CANNOT_READ, fFile->GetPath());
    }
    return _Read(buffer, count, pos, outDone);
}

VError VFileDesc::PutData(const void* buffer, uint32_t count, int64_t offset, uint32_t* outDone) const {
    return _Write(buffer, count, offset, outDone);
}

VError VFileDesc::PutDataAtPos(const void* buffer, uint32_t count, int64_t offset, uint32_t* outDone) const {
    int64_t pos = 0;
    const VError status = _PosFromMark(offset, pos);
    // Same handling as in GetDataAtPos, with the write code as default. It also applies to a count
    // of 0, because the mark is read before _Write sees the count.
    if (status != VE_OK) {
        if (outDone != nullptr)
            *outDone = 0;
        return VFileError::ThrowNative(status, VE_STREAM_CANNOT_WRITE, fFile->GetPath());
    }
    return _Write(buffer, count, pos, outDone);
}

VError VFileDesc::Flush() const {
    return VFileError::ThrowNative(fImpl.Flush(), VE_STREAM_CANNOT_FLUSH, fFile->GetPath());
}

} // namespace corv
