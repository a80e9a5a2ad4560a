// The blob values: the shared behaviour, the owned and the read-only blob, and the descriptor of kind 11.
#include "corvel/values/VBlob.h"

#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/values/VStream.h"

#include <algorithm>
#include <cstring>

namespace corv {

// Stores byte strings as values, either in an owned buffer or as a view of the caller's memory.
// One shared descriptor creates owned blobs and measures or byte-swaps packed data. The base class
// builds comparison, the packed and stream forms and the handing of bytes to another blob on the
// virtual GetSize and GetDataPtr, so both kinds of blob share that code. An owned blob keeps its
// size in its buffer, whose block may be larger than the data; a view refuses writes. Both forms
// put the length before the bytes, so a reader can size the blob before it copies.
const VBlob_info VBlob::sInfo;

namespace {

// Copied byte by byte because packed data may start at an address that is not aligned for an
// int32_t.
int32_t LoadLength(const void* data) {
    int32_t length;
    std::memcpy(&length, data, sizeof length);
    return length;
}

/// GetData over `size` bytes at `data`.
[[nodiscard]] VError CopyBytes(const uint8_t* data, uint32_t size, void* buffer, uint32_t count, int32_t offset,
                               uint32_t* outCount) {
    if (offset < 0) {
        if (outCount != nullptr)
            *outCount = 0;
        return VE_STREAM_BAD_ARGUMENT;
    }
    const uint32_t start = uint32_t(offset);
    // Testing `start < size` first keeps the unsigned `size - start` from wrapping. With size 10,
    // offset 8 and count 5, n is 2 and the result is VE_STREAM_EOF; at offset 10, n is 0.
    const uint32_t n = start < size ? std::min(count, size - start) : 0;
    if (n != 0)
        std::memcpy(buffer, data + start, n);
    if (outCount != nullptr)
        *outCount = n;
    // Asking for 0 bytes succeeds even at or past the end, since n and count are then both 0.
    return n == count ? VE_OK : VE_STREAM_EOF;
}

} // namespace

// ---- VBlob_info

VBlob_info::VBlob_info() : VValueInfo_default(VK_BLOB) {}
VBlob_info::~VBlob_info() = default;

VValue* VBlob_info::Generate() const { return new VBlobWithPtr(); }
VValue* VBlob_info::Generate(VBlob* /*blob*/) const { return new VBlobWithPtr(); }

// `refOnly` makes no difference: VBlobWithPtr copies the bytes, so the new value does not depend
// on `data` afterwards. The caller receives the allocated object.
VValue* VBlob_info::LoadFromPtr(const void* data, bool refOnly) const {
    VBlobWithPtr* blob = new VBlobWithPtr();
    blob->LoadFromPtr(data, refOnly);
    return blob;
}

// Only the length has a byte order. The returned address is that of the first content byte, not
// the end of the packed blob.
void* VBlob_info::ByteSwapPtr(void* data, bool /*fromNative*/) const {
    internal::ByteSwapElements(data, sizeof(int32_t), 1);
    return static_cast<uint8_t*>(data) + sizeof(int32_t);
}

// The length must already be in the host's order. A stored length of 5 gives 9; a stored -1 counts
// as no bytes and gives 4.
uint32_t VBlob_info::GetSizeOfValueDataPtr(const void* data) const {
    const int32_t length = LoadLength(data);
    return uint32_t(sizeof(int32_t)) + (length > 0 ? uint32_t(length) : 0);
}

// ---- VBlob

VBlob::~VBlob() = default;

const VValueInfo* VBlob::GetValueInfo() const { return &sInfo; }

// Emptying a blob cannot fail.
void VBlob::Clear() { (void)FromData(nullptr, 0); }

CompareResult VBlob::CompareTo(const VValueSingle& /*other*/, bool /*diacritical*/) const { return CR_UNCOMPARABLE; }

uint32_t VBlob::GetFullSpaceOnDisk() const { return GetSize(); }

bool VBlob::CanBeEvaluated() const { return false; }

void VBlob::GetValue(VValueSingle& /*out*/) const {}

void VBlob::FromValue(const VValueSingle& /*value*/) {}

const void* VBlob::LoadFromPtr(const void* /*data*/, bool /*refOnly*/) { return nullptr; }

void* VBlob::WriteToPtr(void* /*data*/, bool /*refOnly*/, uint32_t /*max*/) const { return nullptr; }

// The static_cast is unchecked, so the caller must have made sure that `other` is a blob. The
// common beginning decides first, then the size: {1, 2} against {1, 2, 0} compares 2 equal bytes
// and answers CR_SMALLER because 2 < 3.
CompareResult VBlob::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    const auto* blob = static_cast<const VBlob*>(other);
    const uint32_t mine = GetSize();
    const uint32_t theirs = blob->GetSize();
    const uint32_t common = std::min(mine, theirs);
    // GetDataPtr may be null for an empty blob, so memcmp is skipped when there is nothing in
    // common.
    const int order = common == 0 ? 0 : std::memcmp(GetDataPtr(), blob->GetDataPtr(), common);
    if (order != 0)
        return order < 0 ? CR_SMALLER : CR_BIGGER;
    return mine == theirs ? CR_EQUAL : (mine < theirs ? CR_SMALLER : CR_BIGGER);
}

CompareResult VBlob::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

// Works through the virtual SetSize and PutData, so a subclass that refuses SetSize refuses this
// too. PutData is not called for an empty result, which lets Clear pass a null buffer.
VError VBlob::FromData(const void* buffer, uint32_t count) {
    if (VError error = SetSize(count); error != VE_OK)
        return error;
    return count != 0 ? PutData(buffer, count, 0) : VE_OK;
}

void VBlob::DoNullChanged() {
    if (IsNull())
        // Emptying a blob cannot fail.
        (void)SetSize(0);
}

// The caller must provide GetSize() + 4 bytes at `data`. Three bytes of content advance the
// returned pointer by 7.
void* VBlob::_WritePacked(void* data) const {
    const uint32_t size = GetSize();
    std::memcpy(data, &size, sizeof size);
    auto* bytes = static_cast<uint8_t*>(data) + sizeof size;
    if (size != 0)
        std::memcpy(bytes, GetDataPtr(), size);
    return bytes + size;
}

VError VBlob::_WriteStreamForm(VStream* stream) const {
    const uint32_t size = GetSize();
    if (size > uint32_t(INT32_MAX))
        return stream->StoreError(VE_STREAM_BAD_ARGUMENT); // no reader would accept the length
    if (VError error = stream->PutLong(int32_t(size)); error != VE_OK)
        return error;
    if (size != 0)
        // The stream keeps the first failed write's error, which is the answer.
        (void)stream->PutData(GetDataPtr(), size);
    return stream->GetLastError();
}

// The target's own FromData does the work, so a read-only target stays as it was. The null flag is
// not handed over: a VBlobWithPtr target ends up not null even when this blob is null.
void VBlob::_GiveBytesTo(VValueSingle& out) const {
    if (out.GetValueInfo()->GetKind() != VK_BLOB)
        return;
    if (auto* blob = dynamic_cast<VBlob*>(&out); blob != nullptr && blob != this)
        // A copy that finds no memory raises its error; the copy has no result of its own.
        (void)blob->FromData(GetDataPtr(), GetSize());
}

// ---- VBlobWithPtr

VBlobWithPtr::VBlobWithPtr(const void* data, uint32_t size) {
    if (size != 0 && data != nullptr && fBuffer._Allocate(size))
        std::memcpy(fBuffer.GetDataPtr(), data, size);
}

VBlobWithPtr::VBlobWithPtr(const VBlobWithPtr& source) : VBlob(source) {
    fFlags = uint8_t(source.fFlags | kFlagDirty);
    const uint32_t size = source.GetSize();
    if (size != 0 && fBuffer._Allocate(size))
        std::memcpy(fBuffer.GetDataPtr(), source.GetDataPtr(), size);
}

VBlobWithPtr::VBlobWithPtr(const VBlob& source) : VBlob(source) {
    fFlags = uint8_t(source.IsNull() ? kFlagNull | kFlagDirty : kFlagDirty);
    // A null source counts as empty whatever size it reports, because a read-only view can be null
    // and still have its bytes.
    const uint32_t size = source.IsNull() ? 0 : source.GetSize();
    if (size != 0 && fBuffer._Allocate(size))
        // The room is allocated above: the source's bytes are all there to copy.
        (void)source.GetData(fBuffer.GetDataPtr(), size, 0);
}

VBlobWithPtr::~VBlobWithPtr() = default;

VValue* VBlobWithPtr::Clone() const { return new VBlobWithPtr(*this); }

uint32_t VBlobWithPtr::GetSize() const { return fBuffer.GetDataSize(); }

// Shrinking and growing both go through here, and the old size is read before the block changes so
// that the zero fill knows where the earlier bytes ended. Growing from 4 to 10 clears bytes 4 to
// 9.
VError VBlobWithPtr::SetSize(uint32_t size) {
    const uint32_t old = fBuffer.GetDataSize();
    // Compared with the allocated size, not the data size, since PutData may have left spare room.
    // With 10 bytes in a block of 16, SetSize(16) keeps the block and only clears the last 6
    // bytes.
    if (size != fBuffer.GetAllocatedSize() && !fBuffer._Reallocate(size))
        return VE_STREAM_NO_MEMORY;
    if (size > old)
        std::memset(static_cast<uint8_t*>(fBuffer.GetDataPtr()) + old, 0, size - old);
    fBuffer.SetDataSize(size);
    return VE_OK;
}

VError VBlobWithPtr::GetData(void* buffer, uint32_t count, int32_t offset, uint32_t* outCount) const {
    return CopyBytes(static_cast<const uint8_t*>(fBuffer.GetDataPtr()), fBuffer.GetDataSize(), buffer, count, offset,
                     outCount);
}

VError VBlobWithPtr::PutData(const void* buffer, uint32_t count, int32_t offset) {
    VError result = VE_OK;
    // Computed in 64 bits, as an offset near INT32_MAX plus a large count would wrap in 32 bits
    // and pass for a small end.
    const int64_t end = int64_t(offset) + count;
    if (offset < 0)
        result = VE_STREAM_BAD_ARGUMENT;
    else if (end > int64_t(UINT32_MAX) || !fBuffer._EnlargeAmortized(uint32_t(end)) ||
             !fBuffer.PutData(uint32_t(offset), buffer, count))
        result = VE_STREAM_NO_MEMORY;
    SetNull(false);
    SetDirty(true);
    return result;
}

VError VBlobWithPtr::FromData(const void* buffer, uint32_t count) {
    VError result = VE_OK;
    if (count != fBuffer.GetAllocatedSize() && !fBuffer._Reallocate(count)) {
        result = VE_STREAM_NO_MEMORY;
    } else {
        // memmove permits overlap: when the block is kept, `buffer` may point into this blob's own
        // bytes.
        if (count != 0)
            std::memmove(fBuffer.GetDataPtr(), buffer, count);
        fBuffer.SetDataSize(count);
    }
    SetNull(false);
    SetDirty(true);
    return result;
}

const void* VBlobWithPtr::GetDataPtr() const { return fBuffer.GetDataPtr(); }

bool VBlobWithPtr::FromValueSameKind(const VValue* other) {
    const auto* blob = dynamic_cast<const VBlob*>(other);
    if (blob == nullptr)
        return false;
    // A blob given itself skips the copy but still goes on to be marked dirty. A failed copy
    // returns before the source's null flag is taken over.
    if (blob != this && FromData(blob->GetDataPtr(), blob->GetSize()) != VE_OK)
        return false;
    // Must follow FromData, which resets the null flag and would otherwise undo this.
    SetNull(blob->IsNull());
    SetDirty(true);
    return true;
}

void VBlobWithPtr::GetValue(VValueSingle& out) const { _GiveBytesTo(out); }

void VBlobWithPtr::FromValue(const VValueSingle& value) {
    // Has to come before Clear, which would wipe the bytes that are about to be copied.
    if (&value == this)
        return;
    // A value of another kind therefore leaves this blob empty rather than unchanged. Clear also
    // makes it not null, and the source's null flag is not copied, unlike in FromValueSameKind.
    Clear();
    if (value.GetValueInfo()->GetKind() != VK_BLOB)
        return;
    if (const auto* blob = dynamic_cast<const VBlob*>(&value); blob != nullptr && blob->GetSize() != 0)
        // A write that finds no memory raises its error; the assignment has no result of its own.
        (void)PutData(blob->GetDataPtr(), blob->GetSize(), 0);
}

uint32_t VBlobWithPtr::GetSpace(uint32_t /*max*/) const { return GetSize() + uint32_t(sizeof(int32_t)); }

void* VBlobWithPtr::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return _WritePacked(data); }

const void* VBlobWithPtr::LoadFromPtr(const void* data, bool /*refOnly*/) {
    const int32_t length = LoadLength(data);
    const auto* bytes = static_cast<const uint8_t*>(data) + sizeof length;
    // The blob is left untouched here, so only a newly made blob is sure to be empty after loading
    // a length of 0.
    if (length <= 0)
        return bytes;
    // A load that finds no memory raises its error; the load answers where the form ends either way.
    (void)FromData(bytes, uint32_t(length));
    return bytes + length;
}

// Both forms are a 4-byte length plus the bytes, and GetSpace ignores its argument, so 0 serves.
uint32_t VBlobWithPtr::GetStreamSpace() const { return GetSpace(0); }

VError VBlobWithPtr::WriteToStream(VStream* stream, int32_t /*param*/) const { return _WriteStreamForm(stream); }

VError VBlobWithPtr::ReadFromStream(VStream* stream, int32_t /*param*/) {
    int32_t length = 0;
    if (stream->GetLong(length) != VE_OK)
        return stream->GetLastError();
    return ReadFromStreamAfterLength(stream, length);
}

VError VBlobWithPtr::ReadFromStreamAfterLength(VStream* stream, int32_t length) {
    // Checked before SetSize, so a refused length neither allocates memory nor disturbs the
    // present bytes.
    if (stream->CheckReadLength(length) != VE_OK)
        return stream->GetLastError();
    if (SetSize(uint32_t(length)) != VE_OK)
        return stream->StoreError(VE_STREAM_NO_MEMORY);
    if (length > 0) {
        uint32_t got = 0;
        // A failed read delivers what it could and keeps its error in the stream, which is the answer.
        (void)stream->GetData(fBuffer.GetDataPtr(), uint32_t(length), &got);
        // SetSize clears only bytes it adds, so earlier content can remain below the old size. If
        // an 8-byte blob is to read 6 bytes and gets 4, bytes 4 and 5 are cleared here.
        if (got < uint32_t(length)) // what was not delivered reads as 0, not as the blob's earlier bytes
            std::memset(static_cast<uint8_t*>(fBuffer.GetDataPtr()) + got, 0, uint32_t(length) - got);
    }
    return stream->GetLastError();
}

// ---- VConstBlobWithPtr

VConstBlobWithPtr::VConstBlobWithPtr(const void* data, uint32_t size)
    : fData(static_cast<const uint8_t*>(data)), fSize(data != nullptr ? size : 0) {}

// Copies the pointer, not the bytes, so a copy or clone needs the caller's memory to stay alive
// just as the source does.
VConstBlobWithPtr::VConstBlobWithPtr(const VConstBlobWithPtr& source)
    : VBlob(source), fData(source.fData), fSize(source.fSize) {
    fFlags = uint8_t(source.fFlags | kFlagDirty);
}

VConstBlobWithPtr::~VConstBlobWithPtr() = default;

VValue* VConstBlobWithPtr::Clone() const { return new VConstBlobWithPtr(*this); }

uint32_t VConstBlobWithPtr::GetSize() const { return fSize; }

VError VConstBlobWithPtr::SetSize(uint32_t /*size*/) { return VE_STREAM_NOT_OPENED_FOR_WRITING; }

VError VConstBlobWithPtr::GetData(void* buffer, uint32_t count, int32_t offset, uint32_t* outCount) const {
    return CopyBytes(fData, fSize, buffer, count, offset, outCount);
}

VError VConstBlobWithPtr::PutData(const void* /*buffer*/, uint32_t /*count*/, int32_t /*offset*/) {
    return VE_STREAM_NOT_OPENED_FOR_WRITING;
}

// Clear arrives here with a count of 0 and is refused as well, so the view keeps its bytes.
VError VConstBlobWithPtr::FromData(const void* /*buffer*/, uint32_t /*count*/) {
    return VE_STREAM_NOT_OPENED_FOR_WRITING;
}

// A view of size 0 answers null even when it was built with a non-null pointer, as the base class
// promises for an empty blob.
const void* VConstBlobWithPtr::GetDataPtr() const { return fSize != 0 ? fData : nullptr; }

// Redirects this view to the other's memory instead of copying, which is why an owned blob is not
// accepted as the source. The new memory must then outlive this blob too.
bool VConstBlobWithPtr::FromValueSameKind(const VValue* other) {
    const auto* blob = dynamic_cast<const VConstBlobWithPtr*>(other);
    if (blob == nullptr)
        return false;
    fData = blob->fData;
    fSize = blob->fSize;
    SetNull(blob->IsNull());
    SetDirty(true);
    return true;
}

void VConstBlobWithPtr::GetValue(VValueSingle& out) const { _GiveBytesTo(out); }

uint32_t VConstBlobWithPtr::GetSpace(uint32_t /*max*/) const { return fSize + uint32_t(sizeof(int32_t)); }

void* VConstBlobWithPtr::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return _WritePacked(data); }

uint32_t VConstBlobWithPtr::GetStreamSpace() const { return GetSpace(0); }

VError VConstBlobWithPtr::WriteToStream(VStream* stream, int32_t /*param*/) const { return _WriteStreamForm(stream); }

VError VConstBlobWithPtr::ReadFromStream(VStream* /*stream*/, int32_t /*param*/) {
    return VE_STREAM_NOT_OPENED_FOR_WRITING;
}

} // namespace corv
