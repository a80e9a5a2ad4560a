// The blob values (kind 11): the abstract VBlob, VBlobWithPtr over its own bytes, VConstBlobWithPtr over the caller's.
#pragma once

#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <cstdint>

namespace corv {

class VBlobWithPtr;

/// The descriptor of kind 11 (registered under 11): creates VBlobWithPtr values and reads packed blobs, a 32-bit
/// length in the host's order followed by that many bytes.
class VBlob_info : public VValueInfo_default<VBlobWithPtr, VK_BLOB> {
public:
    VBlob_info();
    ~VBlob_info() override;

    /// A new empty blob, dirty.
    VValue* Generate() const override;
    VValue* Generate(VBlob* blob) const override;
    /// A new blob holding the packed bytes at `data` (empty for a length of 0 or less).
    VValue* LoadFromPtr(const void* data, bool refOnly) const override;
    /// Reverses the 32-bit length in place; returns data + 4.
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    /// The length at `data` plus 4 (4 for a negative length).
    uint32_t GetSizeOfValueDataPtr(const void* data) const override;
};

/// A string of bytes of any length. Offsets are counted from 0 and refused below 0 ('corv' error 3).
///
/// Packed form: a 32-bit length in the host's order, then the bytes. Stream form: a 32-bit length (reversed when the
/// stream swaps), then the bytes. Neither carries the kind or the null flag.
///
/// Blobs have no order against other kinds (CompareTo answers CR_UNCOMPARABLE); between blobs, the same-kind
/// comparisons order the bytes as unsigned bytes, a blob that is the beginning of another coming first. No
/// operation raises an error: 'corv' 100 when memory cannot be had, 200 when fewer bytes than asked could be read,
/// 204 for every change asked of a read-only blob.
class VBlob : public VValueSingle {
public:
    VBlob() noexcept = default;
    VBlob(const VBlob&) = default;
    ~VBlob() override;

    /// VBlob::sInfo, for every blob.
    const VValueInfo* GetValueInfo() const override;
    /// FromData(null, 0): the blob becomes empty.
    void Clear() override;
    /// CR_UNCOMPARABLE.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    /// GetSize.
    uint32_t GetFullSpaceOnDisk() const override;
    /// False.
    bool CanBeEvaluated() const override;
    /// Nothing here; the subclasses give their bytes to a blob target.
    void GetValue(VValueSingle& out) const override;
    /// Nothing here.
    void FromValue(const VValueSingle& value) override;
    /// Reads nothing here; returns null.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// Writes nothing here; returns null.
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;

    /// The byte order of the two blobs. Requires: `other` is a blob.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;

    /// The number of bytes.
    virtual uint32_t GetSize() const = 0;
    /// Makes the blob hold `size` bytes, keeping the first ones; bytes added are 0.
    [[nodiscard]] virtual VError SetSize(uint32_t size) = 0;
    /// Copies min(count, size - offset) bytes from `offset` (none at or beyond the end); `outCount`, when given,
    /// receives their number. 0 when all `count` bytes were copied, else 200; a negative offset copies nothing
    /// and gives error 3.
    [[nodiscard]] virtual VError GetData(void* buffer, uint32_t count, int32_t offset,
                                         uint32_t* outCount = nullptr) const = 0;
    /// Writes `count` bytes at `offset`, growing the blob; a gap before `offset` reads as 0. A negative offset gives
    /// error 3 and writes nothing.
    [[nodiscard]] virtual VError PutData(const void* buffer, uint32_t count, int32_t offset) = 0;
    /// The blob becomes the `count` bytes: SetSize(count) (its error returned), then PutData at 0.
    [[nodiscard]] virtual VError FromData(const void* buffer, uint32_t count);
    /// The bytes (GetSize of them); null when there are none.
    virtual const void* GetDataPtr() const = 0;

    static const VBlob_info sInfo;

protected:
    /// When the blob has become null, SetSize(0).
    void DoNullChanged() override;
    /// The packed form of the bytes at `data`: the 32-bit size, then the bytes; returns data + 4 + size.
    void* _WritePacked(void* data) const;
    /// The stream form: the 32-bit size (a size beyond 32 signed bits stores error 3 in the stream), then the bytes.
    [[nodiscard]] VError _WriteStreamForm(VStream* stream) const;
    /// The bytes of a blob target: out.FromData(these bytes) when `out` is a blob, else nothing.
    void _GiveBytesTo(VValueSingle& out) const;
};

/// A blob that owns its bytes in a growable buffer tagged 'memb'. The class the kind registry creates.
class VBlobWithPtr : public VBlob {
public:
    /// Empty, not null, dirty.
    VBlobWithPtr() noexcept = default;
    /// A copy of the `size` bytes; empty when the memory cannot be had. Not null, dirty.
    VBlobWithPtr(const void* data, uint32_t size);
    /// A copy of the source's bytes (empty when the memory cannot be had); the source's flags plus dirty.
    VBlobWithPtr(const VBlobWithPtr& source);
    /// The source's flags plus dirty; when it is not null, a copy of its bytes.
    explicit VBlobWithPtr(const VBlob& source);
    VBlobWithPtr& operator=(const VBlobWithPtr&) = delete;
    ~VBlobWithPtr() override;

    VValue* Clone() const override;

    uint32_t GetSize() const override;
    /// The block is sized to exactly `size` (0 frees it); 100 when it cannot be (the blob unchanged). The flags are
    /// not touched.
    [[nodiscard]] VError SetSize(uint32_t size) override;
    [[nodiscard]] VError GetData(void* buffer, uint32_t count, int32_t offset,
                                 uint32_t* outCount = nullptr) const override;
    /// Grows the buffer with its amortised growth; 100 when it cannot (nothing copied) or when the end would pass
    /// 4 GiB. Not null and dirty afterwards, in every case.
    [[nodiscard]] VError PutData(const void* buffer, uint32_t count, int32_t offset) override;
    /// The block is sized to exactly `count` (100 when it cannot), then the bytes are copied. Not null and dirty
    /// afterwards, in every case.
    [[nodiscard]] VError FromData(const void* buffer, uint32_t count) override;
    const void* GetDataPtr() const override;

    /// A copy of another blob's bytes, then its null flag; dirty. False for a null `other`, one that is not a
    /// blob, or when the memory cannot be had.
    bool FromValueSameKind(const VValue* other) override;
    /// A blob target takes a copy of these bytes (FromData); any other kind gets nothing.
    void GetValue(VValueSingle& out) const override;
    /// Clear; then, when `value` is a blob, a copy of its bytes.
    void FromValue(const VValueSingle& value) override;

    /// 4 + size.
    uint32_t GetSpace(uint32_t max) const override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// A length above 0 makes the blob those bytes; a length of 0 or less leaves it as it was. Returns the address
    /// past the form (data + 4 for a length of 0 or less).
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// 4 + size.
    uint32_t GetStreamSpace() const override;
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// Reads the length, checks it against what the stream holds and its maximum read length (a length that fails
    /// stores the stream's error and leaves the blob as it was), sizes the blob to it (100 stored when it cannot)
    /// and reads the bytes straight into it. After a short read the blob keeps the size it was given, the bytes
    /// not delivered being 0. The null flag is not touched. The stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    /// ReadFromStream after its length `length` was read from the stream by the caller: the checks of the length
    /// and the bytes, as ReadFromStream reads them.
    [[nodiscard]] VError ReadFromStreamAfterLength(VStream* stream, int32_t length);

private:
    VMemoryBuffer fBuffer;
};

/// A read-only view of `size` bytes that belong to the caller, who keeps them alive and unchanged for the blob's
/// lifetime. Every change (SetSize, PutData, FromData, ReadFromStream, and so Clear) answers 204 and changes nothing.
class VConstBlobWithPtr : public VBlob {
public:
    /// A view of the caller's bytes (none for a null `data`); not null, dirty.
    VConstBlobWithPtr(const void* data, uint32_t size);
    /// The same view; the source's flags plus dirty.
    VConstBlobWithPtr(const VConstBlobWithPtr& source);
    VConstBlobWithPtr& operator=(const VConstBlobWithPtr&) = delete;
    ~VConstBlobWithPtr() override;

    VValue* Clone() const override;

    uint32_t GetSize() const override;
    [[nodiscard]] VError SetSize(uint32_t size) override;
    [[nodiscard]] VError GetData(void* buffer, uint32_t count, int32_t offset,
                                 uint32_t* outCount = nullptr) const override;
    [[nodiscard]] VError PutData(const void* buffer, uint32_t count, int32_t offset) override;
    [[nodiscard]] VError FromData(const void* buffer, uint32_t count) override;
    const void* GetDataPtr() const override;

    /// The view of another read-only blob, then its null flag; dirty; true. False for a null `other` or one that is
    /// not a VConstBlobWithPtr.
    bool FromValueSameKind(const VValue* other) override;
    /// A blob target takes a copy of these bytes.
    void GetValue(VValueSingle& out) const override;

    /// 4 + size.
    uint32_t GetSpace(uint32_t max) const override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 4 + size.
    uint32_t GetStreamSpace() const override;
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// 204.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

private:
    const uint8_t* fData;
    uint32_t fSize;
};

} // namespace corv
