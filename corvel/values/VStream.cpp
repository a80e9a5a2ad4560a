// VStream: states, position, sticky error, typed reads and writes.
#include "corvel/values/VStream.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"
#include "corvel/values/VValue.h"
#include "corvel/values/VValueInfo.h"

#include <algorithm>
#include <cstring>

namespace corv {

namespace {

/// Tag of the temporary block of reversed numbers.
constexpr VMemTag kSwapBlockTag = VMemTag(FourCC("stm "));
/// Chunk of PutContentInto.
constexpr uint32_t kCopyChunk = 4096;

constexpr const char* kReadingTitle = "Reading From Stream";
constexpr const char* kWritingTitle = "Writing to Stream";

} // namespace

VStream::VStream() = default;

VStream::~VStream() {
    _ReleaseConverters();
    if (fProgressIndicator != nullptr)
        fProgressIndicator->Release();
}

VError VStream::_Fail(VError error) {
    _StoreLastError(error);
    return _ThrowError(error);
}

void VStream::_StoreLastError(VError error) {
    fLastError = error;
    _RefreshReadWindow();
}

// ---- The read window -----------------------------------------------------------------------------------

void VStream::_RefreshReadWindow() {
    const bool open =
        fIsReading && fLastError == VE_OK && !fNeedSwap && fProgressIndicator == nullptr && fOfferedData != nullptr;
    fWindowData = open ? fOfferedData : nullptr;
    fWindowEnd = open ? fOfferedSize : -1;
}

void VStream::OfferReadWindow(const void* data, int64_t size) {
    fOfferedData = size >= 0 ? static_cast<const uint8_t*>(data) : nullptr;
    fOfferedSize = fOfferedData != nullptr ? size : 0;
    _RefreshReadWindow();
}

// ---- Converters ------------------------------------------------------------------------------------

namespace {

/// Keeps a held converter that can convert; releases one that cannot and leaves null. True when one is kept.
template <class CONVERTER> bool KeepIfValid(CONVERTER*& converter) {
    if (converter->IsValid())
        return true;
    converter->Release();
    converter = nullptr;
    return false;
}

} // namespace

bool VStream::_RetainToUnicodeConverter() {
    if (fToUnicode == nullptr)
        fToUnicode = VTextConverters::Get()->RetainToUnicodeConverter(fCharSet);
    return KeepIfValid(fToUnicode);
}

bool VStream::_RetainFromUnicodeConverter() {
    if (fFromUnicode == nullptr)
        fFromUnicode = VTextConverters::Get()->RetainFromUnicodeConverter(fCharSet);
    return KeepIfValid(fFromUnicode);
}

void VStream::_ReleaseConverters() {
    if (fToUnicode != nullptr)
        fToUnicode->Release();
    if (fFromUnicode != nullptr)
        fFromUnicode->Release();
    fToUnicode = nullptr;
    fFromUnicode = nullptr;
}

VError VStream::SetCharSet(CharSet charSet) {
    if (fLastError != VE_OK)
        return fLastError;
    _ReleaseConverters();
    fCharSet = charSet;
    if (fIsReading && !_RetainToUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    if (fIsWriting && !_RetainFromUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    return fLastError;
}

// ---- Progress ----------------------------------------------------------------------------------------

// The only places that talk to the progress indicator: BeginSession(maximum, title); Progress(position)
// answering whether to go on; EndSession. The position is reported, so that a reading session runs up to its
// maximum, the size.

void VStream::SetProgressIndicator(VProgressIndicator* indicator) {
    CopyRefCountable(&fProgressIndicator, indicator);
    _RefreshReadWindow();
}

void VStream::_BeginProgressSession(int64_t maximum, const char* title) {
    fProgressIndicator->BeginSession(maximum, VString(title));
}

bool VStream::_TellProgress() { return fProgressIndicator->Progress(fPosition); }

void VStream::_EndProgressSession() { fProgressIndicator->EndSession(); }

// ---- State and position ------------------------------------------------------------------------------

VError VStream::_Open(bool forWriting) {
    if (fIsReading || fIsWriting)
        return _ThrowError(VE_STREAM_ALREADY_OPENED);
    if (forWriting ? fIsReadOnly : fIsWriteOnly)
        return _ThrowError(forWriting ? VE_STREAM_NOT_OPENED_FOR_WRITING : VE_STREAM_NOT_OPENED_FOR_READING);
    if (!(forWriting ? _RetainFromUnicodeConverter() : _RetainToUnicodeConverter()))
        return _ThrowError(VE_STREAM_NO_CONVERTER);
    fPosition = 0;
    OfferReadWindow(nullptr, 0); // an earlier opening's offer is gone
    _StoreLastError(forWriting ? DoOpenWriting() : DoOpenReading());
    if (fLastError != VE_OK)
        return fLastError;
    (forWriting ? fIsWriting : fIsReading) = true;
    _RefreshReadWindow();
    if (fProgressIndicator != nullptr)
        _BeginProgressSession(forWriting ? -1 : DoGetSize(), forWriting ? kWritingTitle : kReadingTitle);
    return fLastError;
}

VError VStream::OpenReading() { return _Open(false); }

VError VStream::OpenReading(uint32_t signature) {
    const VError opened = OpenReading();
    if (opened != VE_OK)
        return opened;
    uint32_t found = 0;
    GetData(&found, sizeof(found));
    if (fNeedSwap)
        found = internal::ByteSwap(found);
    if (fLastError == VE_OK) {
        if (found == signature)
            return fLastError;
        if (internal::ByteSwap(found) == signature) {
            // The data's order is the other one than assumed: with the flag already set, that is the host's.
            SetNeedSwap(!fNeedSwap);
            return fLastError;
        }
        SetPos(0);
    }
    return _ThrowError(VE_STREAM_BAD_SIGNATURE);
}

VError VStream::OpenWriting() { return _Open(true); }

VError VStream::CloseReading() {
    if (!fIsReading)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_READING);
    DoCloseReading();
    if (fProgressIndicator != nullptr)
        _EndProgressSession();
    fIsReading = false;
    OfferReadWindow(nullptr, 0);
    return fLastError;
}

VError VStream::CloseWriting(bool setSize) {
    if (!fIsWriting)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
    if (fLastError == VE_OK)
        _StoreLastError(DoFlush());
    DoCloseWriting(setSize);
    if (fProgressIndicator != nullptr)
        _EndProgressSession();
    fIsWriting = false;
    return fLastError;
}

VError VStream::Flush() {
    if (!fIsWriting)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoFlush());
    return fLastError;
}

int64_t VStream::GetSize() { return DoGetSize(); }

VError VStream::SetSize(int64_t size) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoSetSize(size));
    if (fLastError == VE_OK && fPosition > size)
        fPosition = size;
    return fLastError;
}

VError VStream::SetPos(int64_t position) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading && !fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED);
    _StoreLastError(DoSetPos(position));
    if (fLastError == VE_OK)
        fPosition = position;
    return fLastError;
}

VError VStream::SetPosByOffset(int64_t offset) {
    if (fLastError != VE_OK)
        return fLastError;
    int64_t target = 0;
    if (__builtin_add_overflow(fPosition, offset, &target) || target < 0)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    return SetPos(target);
}

VError VStream::SetReadOnly(bool readOnly) {
    fIsReadOnly = readOnly;
    return VE_OK;
}

VError VStream::SetWriteOnly(bool writeOnly) {
    fIsWriteOnly = writeOnly;
    return VE_OK;
}

// ---- Bytes ---------------------------------------------------------------------------------------------

VError VStream::_GetDataThroughMedium(void* buffer, uint32_t count, uint32_t* outCount) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    uint32_t delivered = count;
    _StoreLastError(DoGetData(buffer, &delivered));
    delivered = std::min(delivered, count); // a medium never delivers more than asked
    fPosition += delivered;
    if (outCount != nullptr)
        *outCount = delivered;
    if (count != 0 && fProgressIndicator != nullptr && !_TellProgress() && fLastError == VE_OK)
        _Fail(VE_STREAM_USER_ABORTED);
    return fLastError;
}

VError VStream::_PutChecked(const void* buffer, uint32_t count) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoPutData(buffer, count));
    if (fLastError == VE_OK) {
        fPosition += count;
        if (count != 0 && fProgressIndicator != nullptr && !_TellProgress())
            _Fail(VE_STREAM_USER_ABORTED);
    }
    return fLastError;
}

VError VStream::PutData(const void* buffer, uint32_t count) { return _PutChecked(buffer, count); }

VError VStream::UngetData(const void* buffer, uint32_t count) {
    if (fLastError != VE_OK) {
        if (fLastError != VE_STREAM_EOF || count == 0)
            return fLastError;
    } else if (count == 0) {
        return VE_OK;
    }
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (fPosition < int64_t(count))
        return _Fail(VE_STREAM_CANNOT_UNGET);
    _StoreLastError(DoUngetData(buffer, count));
    if (fLastError == VE_OK)
        fPosition -= count;
    return fLastError;
}

VError VStream::StoreError(VError error) {
    if (fLastError != VE_OK || error == VE_OK)
        return fLastError;
    return _Fail(error);
}

VError VStream::_CheckReadLengthThroughMedium(int64_t count, uint32_t itemSize) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (count < 0)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    int64_t bytes = 0;
    if (__builtin_mul_overflow(count, int64_t(itemSize), &bytes))
        return _Fail(VE_STREAM_NO_MEMORY);
    const int64_t size = DoGetSize();
    if (size >= 0 && bytes > std::max<int64_t>(size - fPosition, 0))
        return _Fail(VE_STREAM_EOF);
    if (bytes > fMaxReadLength)
        return _Fail(VE_STREAM_NO_MEMORY);
    return VE_OK;
}

// ---- Numbers -------------------------------------------------------------------------------------------

VError VStream::_PutNumber(const void* value, uint32_t size) {
    uint8_t bytes[8];
    std::memcpy(bytes, value, size);
    if (fNeedSwap)
        internal::ByteSwapElements(bytes, size, 1);
    return _PutChecked(bytes, size);
}

VError VStream::_GetNumber(void* value, uint32_t size) {
    uint8_t bytes[8];
    uint32_t delivered = 0;
    if (GetData(bytes, size, &delivered) != VE_OK || delivered != size)
        return fLastError;
    if (fNeedSwap)
        internal::ByteSwapElements(bytes, size, 1);
    std::memcpy(value, bytes, size);
    return fLastError;
}

VError VStream::_GetNumbers(void* buffer, int32_t* ioCount, uint32_t width) {
    const int32_t count = *ioCount;
    *ioCount = 0;
    if (fLastError != VE_OK)
        return fLastError;
    if (count < 0 || uint64_t(count) * width > UINT32_MAX)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    uint32_t delivered = 0;
    GetData(buffer, uint32_t(count) * width, &delivered);
    const uint32_t whole = delivered / width;
    if (fNeedSwap)
        internal::ByteSwapElements(buffer, width, whole);
    *ioCount = int32_t(whole);
    return fLastError;
}

VError VStream::_PutNumbers(const void* buffer, int32_t count, uint32_t width) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    if (count < 0 || uint64_t(count) * width > UINT32_MAX)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    const uint32_t bytes = uint32_t(count) * width;
    if (!fNeedSwap || bytes == 0)
        return _PutChecked(buffer, bytes);
    void* reversed = VMemory::NewPtr(bytes, kSwapBlockTag);
    if (reversed == nullptr)
        return _Fail(VE_STREAM_NO_MEMORY);
    std::memcpy(reversed, buffer, bytes);
    internal::ByteSwapElements(reversed, width, uint32_t(count));
    _PutChecked(reversed, bytes);
    VMemory::DisposePtr(reversed);
    return fLastError;
}

VError VStream::GetWords(int16_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 2); }
VError VStream::GetLongs(int32_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 4); }
VError VStream::GetLong8s(int64_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 8); }
VError VStream::GetReals(double* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 8); }
VError VStream::PutWords(const int16_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 2); }
VError VStream::PutLongs(const int32_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 4); }
VError VStream::PutLong8s(const int64_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 8); }
VError VStream::PutReals(const double* buffer, int32_t count) { return _PutNumbers(buffer, count, 8); }

// ---- Handles, hex, copies ------------------------------------------------------------------------------

VError VStream::GetHandle(OpaqueHandle*& handle) {
    handle = nullptr;
    int32_t count = 0;
    if (GetLong(count) != VE_OK || CheckReadLength(count) != VE_OK)
        return fLastError;
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr)
        return fLastError;
    OpaqueHandle* fresh = manager->NewHandle(uint32_t(count));
    if (fresh == nullptr)
        return fLastError;
    if (count > 0) {
        void* data = manager->LockHandle(fresh);
        GetData(data, uint32_t(count));
        manager->UnlockHandle(fresh);
        if (fLastError != VE_OK) {
            manager->DisposeHandle(fresh);
            return fLastError;
        }
    }
    handle = fresh;
    return fLastError;
}

VError VStream::PutHandle(OpaqueHandle* handle) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    const uint32_t size = manager != nullptr ? manager->GetHandleSize(handle) : 0;
    if (fLastError != VE_OK)
        return fLastError;
    if (size > uint32_t(INT32_MAX))
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    if (PutLong(int32_t(size)) != VE_OK || size == 0)
        return fLastError;
    const void* data = manager->LockHandle(handle);
    PutData(data, size);
    manager->UnlockHandle(handle);
    return fLastError;
}

VError VStream::PutHexBytes(const char* bytes, uint32_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count && fLastError == VE_OK; ++i) {
        const uint8_t byte = uint8_t(bytes[i]);
        if (PutData(&kDigits[byte >> 4], 1) == VE_OK)
            PutData(&kDigits[byte & 0x0F], 1);
    }
    return fLastError;
}

VError VStream::PutContentInto(VStream* destination) {
    if (destination == nullptr)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    const VError opened = OpenReading();
    if (opened != VE_OK)
        return opened;
    VError result = SetPos(0);
    const int64_t size = DoGetSize();
    uint8_t chunk[kCopyChunk];
    for (int64_t done = 0; result == VE_OK && done < size;) {
        const uint32_t n = uint32_t(std::min<int64_t>(size - done, kCopyChunk));
        result = GetData(chunk, n);
        if (result == VE_OK)
            result = destination->PutData(chunk, n);
        done += n;
    }
    CloseReading();
    return result;
}

// ---- Values --------------------------------------------------------------------------------------------

VError VStream::PutValue(const VValue& value, bool withKind) {
    if (withKind) {
        const uint16_t kind = value.GetValueInfo()->GetRegistryKind();
        Put(kind);
    }
    return value.WriteToStream(this, 0);
}

VValue* VStream::GetValue() {
    uint16_t kind = 0;
    if (Get(kind) != VE_OK)
        return nullptr;
    VValue* value = VValue::NewValueFromValueKind(kind);
    if (value != nullptr)
        value->ReadFromStream(this, 0);
    return value;
}

VError VStream::PutDuration(const VDuration& value) { return PutValue(value, false); }
VError VStream::GetDuration(VDuration& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutTime(const VTime& value) { return PutValue(value, false); }
VError VStream::GetTime(VTime& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutFloat(const VFloat& value) { return PutValue(value, false); }
VError VStream::GetFloat(VFloat& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutUUID(const VUUID& value) { return PutValue(value, false); }
VError VStream::GetUUID(VUUID& value) { return value.ReadFromStream(this, 0); }

// ---- The base versions of the medium -------------------------------------------------------------------

VError VStream::DoOpenReading() { return VE_OK; }
VError VStream::DoOpenWriting() { return VE_OK; }
VError VStream::DoCloseReading() { return VE_OK; }
VError VStream::DoCloseWriting(bool /*setSize*/) { return VE_OK; }
VError VStream::DoUngetData(const void* /*buffer*/, uint32_t /*count*/) { return VE_OK; }
VError VStream::DoSetPos(int64_t /*position*/) { return VE_OK; }
VError VStream::DoFlush() { return VE_OK; }

} // namespace corv
