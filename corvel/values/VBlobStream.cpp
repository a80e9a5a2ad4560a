// VBlobStream over the blob's virtual operations.
#include "corvel/values/VBlobStream.h"

#include "corvel/kernel/VError.h"
#include "corvel/values/VBlob.h"

namespace corv {

// Presents a blob as a stream by using the current stream position as a 32-bit offset for each
// read or write. The blob does the storing, and its error codes are passed back. A blob the stream
// made for itself is deleted with it.
VBlobStream::VBlobStream(VBlob* blob)
    : fBlob(blob != nullptr ? blob : new VBlobWithPtr()), fOwnsBlob(blob == nullptr) {}

VBlobStream::~VBlobStream() {
    if (fOwnsBlob)
        delete fBlob;
}

VError VBlobStream::DoPutData(const void* buffer, uint32_t count) {
    const int64_t position = GetPos();
    if (position < 0 || position > INT32_MAX)
        return VE_STREAM_NO_MEMORY;
    return fBlob->PutData(buffer, count, int32_t(position));
}

VError VBlobStream::DoGetData(void* buffer, uint32_t* ioCount) {
    const int64_t position = GetPos();
    if (position < 0 || position > INT32_MAX) {
        *ioCount = 0;
        return VE_STREAM_EOF;
    }
    // `*ioCount` goes in as the wanted count and comes back as the number of bytes copied.
    return fBlob->GetData(buffer, *ioCount, int32_t(position), ioCount);
}

int64_t VBlobStream::DoGetSize() { return fBlob->GetSize(); }

VError VBlobStream::DoSetSize(int64_t size) {
    if (size < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    if (size > int64_t(UINT32_MAX))
        return VE_STREAM_NO_MEMORY;
    return fBlob->SetSize(uint32_t(size));
}

VError VBlobStream::DoSetPos(int64_t position) {
    if (position < 0)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    // A position equal to the size is accepted, so a writer can append there.
    if (position <= int64_t(fBlob->GetSize()))
        return VE_OK;
    if (!IsWriting())
        return _ThrowError(VE_STREAM_EOF);
    return DoSetSize(position);
}

} // namespace corv
