// VUUID: construction, text forms, conversions, forms and the descriptor of kind 13.
#include "corvel/values/VUUID.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VStream.h"
#include "corvel/values/internal/VValueScalarImpl.h"
#include "corvel/values/mac/XMacUUID.h"

#include <cstring>

namespace corv {

// The bytes of a null identifier: Clear and DoNullChanged store them, and IsZero compares with
// them.
const VUUIDBuffer kNULL_UUID_DATA = {};

// The descriptor first: the null identifier below is a value of its kind.
const VUUID_info VUUID::sInfo;
const VUUID VUUID::sNullUUID;

template class VValueScalar<VUUID, VUUIDBuffer>;

namespace {

// Pads texts shorter than kSize bytes in BuildFromAnsiString.
constexpr uint8_t kBlank = 0x20;

/// The value of a hexadecimal digit, or -1.
int32_t HexDigit(uint32_t c) {
    // The argument is 32 bits wide so that a UTF-16 unit is tested whole: U+0130 cut to 8 bits
    // would pass for '0'.
    if (c >= '0' && c <= '9')
        return int32_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return int32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int32_t(c - 'a' + 10);
    return -1;
}

// Copies byte by byte, so `data` needs no alignment, but kSize bytes must be readable there.
VUUIDBuffer LoadBuffer(const void* data) {
    VUUIDBuffer bytes;
    std::memcpy(bytes.fBytes, data, VUUIDBuffer::kSize);
    return bytes;
}

// Only the sign of `order` counts, since memcmp promises no particular magnitude.
CompareResult AsCompareResult(int32_t order) { return order < 0 ? CR_SMALLER : (order > 0 ? CR_BIGGER : CR_EQUAL); }

} // namespace

// ---- VUUIDBuffer

bool VUUIDBuffer::IsZero() const { return Compare(kNULL_UUID_DATA) == 0; }

// Bytes compare as unsigned from the first on, so 0x7F sorts before 0x80.
int32_t VUUIDBuffer::Compare(const VUUIDBuffer& other) const {
    const int order = std::memcmp(fBytes, other.fBytes, kSize);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// ---- VUUID_info

VUUID_info::VUUID_info() = default;
VUUID_info::~VUUID_info() = default;

VValue* VUUID_info::Generate() const { return new VUUID(); }
VValue* VUUID_info::Generate(VBlob* /*blob*/) const { return new VUUID(); }

// The bytes are copied even when a reference would do, and all-zero bytes give a null value.
VValue* VUUID_info::LoadFromPtr(const void* data, bool /*refOnly*/) const { return new VUUID(LoadBuffer(data)); }

// An identifier is a plain byte sequence without a native order, so there is nothing to swap.
void* VUUID_info::ByteSwapPtr(void* data, bool /*fromNative*/) const { return data; }

CompareResult VUUID_info::CompareTwoPtrToData(const void* a, const void* b, bool /*diacritical*/) const {
    return AsCompareResult(std::memcmp(a, b, VUUIDBuffer::kSize));
}

// Compares all kSize bytes; there is no prefix match for identifiers.
CompareResult VUUID_info::CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const {
    return CompareTwoPtrToData(a, b, diacritical);
}

CompareResult VUUID_info::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                         const VCompareOptions& /*options*/) const {
    return CompareTwoPtrToData(a, b, false);
}

uint32_t VUUID_info::GetSizeOfValueDataPtr(const void* /*data*/) const { return VUUIDBuffer::kSize; }

uint32_t VUUID_info::GetAvgSpace() const { return VUUIDBuffer::kSize; }

// ---- VUUID: construction

VUUID::VUUID() noexcept { fFlags = uint8_t(kFlagNull | kFlagDirty); }

VUUID::VUUID(bool generate) : VUUID() {
    // Without an identifier from the system the value stays the null one.
    if (generate && XMacUUID::Generate(&fValue))
        _Took(false);
}

VUUID::VUUID(const VUUIDBuffer& bytes) : VUUID() {
    fValue = bytes;
    _Took(true);
}

VUUID::VUUID(const char* text) : VUUID() { FromBuffer(text); }

// The cached string belongs to one value, as the destructor deletes it. The copy therefore starts
// without one and makes its own on demand.
VUUID::VUUID(const VUUID& source) : VValueScalar(source) {
    fCachedString = nullptr;
    fFlags = uint8_t(source.fFlags | kFlagDirty);
}

VUUID& VUUID::operator=(const VUUID& source) {
    FromVUUID(source);
    return *this;
}

VUUID::~VUUID() { delete fCachedString; }

void VUUID::Clear() {
    fValue = kNULL_UUID_DATA;
    SetNull(true);
    SetDirty(true);
    _Refresh();
}

VValue* VUUID::Clone() const { return new VUUID(fValue); }

void VUUID::Regenerate() {
    XMacUUID::Generate(&fValue);
    _Took(false);
}

// The common end of the setters. fValue must already hold the new bytes, because _Refresh formats
// the cached string from them.
void VUUID::_GotValue(bool isNull) {
    SetNull(isNull);
    SetDirty(true);
    _Refresh();
}

// With `nullWhenZero`, all-zero bytes mean null; without it the value is non-null whatever its
// bytes. So a text of 2 * kSize zeros gives null through FromBuffer but a non-null value through
// FromString.
void VUUID::_Took(bool nullWhenZero) { _GotValue(nullWhenZero && fValue.IsZero()); }

void VUUID::_Refresh() {
    if (fCachedString == nullptr)
        return;
    // GetString writes digits for a null value too, so the null state has to be carried over
    // separately.
    GetString(*fCachedString);
    fCachedString->SetNull(IsNull());
}

void VUUID::DoNullChanged() {
    if (!IsNull())
        return;
    // Drops the old bytes, so that a value turned null does not keep its former identifier.
    fValue = kNULL_UUID_DATA;
    if (fCachedString != nullptr)
        fCachedString->SetNull(true);
}

// ---- Bytes

void VUUID::FromBuffer(const VUUIDBuffer& bytes) {
    fValue = bytes;
    _Took(true);
}

void VUUID::FromBuffer(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Up to kSize characters are taken as raw bytes, not as digits, and filled up with zeros:
    // "abc" gives 61 62 63 and then 00. A null pointer counts as an empty text and ends as the
    // null value.
    if (length <= size_t(VUUIDBuffer::kSize)) {
        fValue = kNULL_UUID_DATA;
        if (length != 0)
            std::memcpy(fValue.fBytes, text, length);
    } else if (length == 2 * size_t(VUUIDBuffer::kSize)) {
        for (int32_t k = 0; k < VUUIDBuffer::kSize; ++k) {
            const int32_t high = HexDigit(uint8_t(text[2 * k]));
            const int32_t low = HexDigit(uint8_t(text[2 * k + 1]));
            // "7F" gives 7 * 16 + 15 = 127. A character that is no hexadecimal digit counts as 0,
            // so "G1" gives 1.
            fValue.fBytes[k] = uint8_t((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
        }
    }
    _Took(true);
}

void VUUID::ToBuffer(VUUIDBuffer& out) const { out = fValue; }

// ---- Conversions

void VUUID::FromVUUID(const VUUID& source) {
    fValue = source.fValue;
    _GotValue(source.IsNull());
}

void VUUID::GetVUUID(VUUID& out) const { out.FromVUUID(*this); }

void VUUID::GetValue(VValueSingle& out) const { out.FromVUUID(*this); }

void VUUID::FromValue(const VValueSingle& value) { value.GetVUUID(*this); }

void VUUID::GetString(VString& out) const {
    static const char kDigits[] = "0123456789ABCDEF";
    constexpr int32_t kUnits = 2 * VUUIDBuffer::kSize;
    UniChar* units = out.GetCPointerForWrite(kUnits);
    // Without room for the digits, `out` is left without a call to Validate.
    if (units == nullptr)
        return;
    for (int32_t k = 0; k < VUUIDBuffer::kSize; ++k) {
        // High half first: 0xA7 gives 'A' (10) and then '7'. No separators are written.
        units[2 * k] = UniChar(kDigits[fValue.fBytes[k] >> 4]);
        units[2 * k + 1] = UniChar(kDigits[fValue.fBytes[k] & 0x0F]);
    }
    // Sets the length once the units are in place.
    out.Validate(kUnits);
}

void VUUID::FromString(const VString& text) {
    // Digits are gathered aside, so fValue stays unchanged until the text proves to have enough of
    // them.
    VUUIDBuffer bytes = kNULL_UUID_DATA;
    int32_t digits = 0;
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < text.GetLength() && digits < 2 * VUUIDBuffer::kSize; ++i) {
        const int32_t digit = HexDigit(units[i]);
        // Skips dashes, braces and other separators. Hexadecimal letters inside surrounding words
        // still count as digits.
        if (digit < 0)
            continue;
        uint8_t& byte = bytes.fBytes[digits / 2];
        // An even digit fills the high half and clears the low one, the next is merged in: '7'
        // gives 0x70, then 'F' gives 0x7F.
        byte = uint8_t(digits % 2 == 0 ? digit << 4 : byte | digit);
        ++digits;
    }
    // Too few digits: the text itself becomes the bytes. Anything after the last digit needed is
    // ignored.
    if (digits < 2 * VUUIDBuffer::kSize) {
        BuildFromAnsiString(text);
        return;
    }
    fValue = bytes;
    _Took(false);
}

void VUUID::BuildFromAnsiString(const VString& text) {
    // Blanks go in first, so a short text ends in 0x20, where FromBuffer pads with zeros. The
    // result is non-null even for an empty text.
    std::memset(fValue.fBytes, kBlank, VUUIDBuffer::kSize);
    uint32_t produced = 0;
    VTextConverters::Get()->ConvertFromVString(text, nullptr, fValue.fBytes, VUUIDBuffer::kSize, &produced, VTC_UTF8);
    _Took(false);
}

// The value keeps ownership of the string and rewrites it in place at each change, so callers must
// not delete it or use it after the value is gone. Without `create` the result may be null.
VString* VUUID::GetCachedConvertedString(bool create) {
    if (fCachedString == nullptr && create) {
        fCachedString = new VString();
        _Refresh();
    }
    return fCachedString;
}

VError VUUID::GetJSONString(VString& text, uint32_t options) const {
    VString form;
    GetString(form);
    return form.GetJSONString(text, options);
}

VError VUUID::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    if (IsNull()) {
        json.SetNull();
        return VE_OK;
    }
    VString form;
    GetString(form);
    json.SetString(form);
    return VE_OK;
}

VError VUUID::FromJSONValue(const VJSONValue& json) {
    if (json.IsNull()) {
        SetNull(true);
        SetDirty(true);
        _Refresh();
        return VE_OK;
    }
    VString text;
    // A value without a text of its own gives what it could, read as any other text.
    (void)json.GetString(text);
    // A text with too few digits is no error here: FromString takes its characters as bytes, and
    // the result is still VE_OK.
    FromString(text);
    return VE_OK;
}

// ---- Forms and comparisons

bool VUUID::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    // The cast is unchecked; the caller must pass a VUUID.
    FromVUUID(*static_cast<const VUUID*>(other));
    return true;
}

const void* VUUID::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadBuffer(data);
    _Took(true);
    // Points just past the bytes read, where the next stored value would begin.
    return static_cast<const uint8_t*>(data) + VUUIDBuffer::kSize;
}

VError VUUID::ReadFromStream(VStream* stream, int32_t /*param*/) {
    const VError result = stream->GetData(fValue.fBytes, VUUIDBuffer::kSize);
    _Took(false);
    return result;
}

CompareResult VUUID::CompareTo(const VValueSingle& other, bool diacritical) const {
    // Other kinds are not converted for the comparison, even if their text would name the same
    // identifier.
    if (other.GetValueInfo()->GetKind() != VK_UUID)
        return CR_UNCOMPARABLE;
    return CompareToSameKind(&other, diacritical);
}

} // namespace corv
