// VBlobStream: a memory stream whose data is a blob value.
#pragma once

#include "corvel/values/VStream.h"

#include <cstdint>

namespace corv {

class VBlob;

/// A stream over the bytes of a blob, reached through the blob's GetSize, SetSize, GetData and PutData. Positions
/// are refused below 0 (error 3, raised) and, while reading, beyond the data (error 200, raised); while writing, a
/// position or a write past the end extends the blob with zeros. Blob offsets are 32-bit: the stream reaches the
/// first 2 GiB of a blob. The blob's own errors become the stream's (a read-only blob refuses writes with 204).
class VBlobStream : public VStream {
public:
    /// Over `blob`, which the stream does not own and which must outlive it; with null, over an empty VBlobWithPtr
    /// of its own, deleted with the stream.
    explicit VBlobStream(VBlob* blob = nullptr);
    ~VBlobStream() override;

    /// The blob the stream works on.
    VBlob* GetBlob() const { return fBlob; }

protected:
    [[nodiscard]] VError DoPutData(const void* buffer, uint32_t count) override;
    [[nodiscard]] VError DoGetData(void* buffer, uint32_t* ioCount) override;
    int64_t DoGetSize() override;
    [[nodiscard]] VError DoSetSize(int64_t size) override;
    [[nodiscard]] VError DoSetPos(int64_t position) override;

private:
    VBlob* fBlob;
    bool fOwnsBlob;
};

} // namespace corv
