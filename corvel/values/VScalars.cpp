// The scalar values: conversions, packed and stream forms, text forms, comparisons, descriptors.
#include "corvel/values/VScalars.h"

#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace corv {

// Descriptors, registered under their kinds while the library is loaded.
const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> VBoolean::sInfo;
const VValueInfo_scalar<VByte, VK_BYTE, int8_t> VByte::sInfo;
const VValueInfo_scalar<VWord, VK_WORD, int16_t> VWord::sInfo;
const VValueInfo_scalar<VLong, VK_LONG, int32_t> VLong::sInfo;
const VValueInfo_scalar<VLong8, VK_LONG8, int64_t> VLong8::sInfo;
const VReal::VValueInfo_real VReal::sInfo;

namespace {

/// The tolerance of the real comparisons that take no options.
constexpr double kRealEpsilon = 1e-6;

/// The low bits of `value` that fit in TO, read as TO's signed type (two's complement).
template <class TO, class FROM> TO LowBits(FROM value) {
    static_assert(std::is_integral<TO>::value && std::is_integral<FROM>::value, "integers only");
    return static_cast<TO>(static_cast<std::make_unsigned_t<TO>>(value));
}

template <class T> CompareResult Order(T a, T b) { return a == b ? CR_EQUAL : (a > b ? CR_BIGGER : CR_SMALLER); }

/// The datum of a packed form, which need not be aligned.
template <class T> T LoadPacked(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

template <class T> void* StorePacked(void* data, T value) {
    std::memcpy(data, &value, sizeof value);
    return static_cast<unsigned char*>(data) + sizeof value;
}

void ReverseBytes(unsigned char* bytes, size_t count) {
    for (size_t i = 0, j = count - 1; i < j; ++i, --j) {
        const unsigned char b = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = b;
    }
}

/// Writes one number as a whole, byte-reversed when the stream swaps. Requires: `stream` is not null.
template <class T> VError PutStreamNumber(VStream* stream, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof bytes);
    if (stream->NeedSwap())
        ReverseBytes(bytes, sizeof bytes);
    stream->PutData(bytes, uint32_t(sizeof bytes));
    return stream->GetLastError();
}

/// Reads one number into zeroed bytes, byte-reversed when the stream swaps: a failed read gives 0,
/// or what the medium delivered before failing. The caller checks the stream's last error.
/// Requires: `stream` is not null.
template <class T> T GetStreamNumber(VStream* stream) {
    unsigned char bytes[sizeof(T)] = {};
    stream->GetData(bytes, uint32_t(sizeof bytes));
    if (stream->NeedSwap())
        ReverseBytes(bytes, sizeof bytes);
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

/// The value now holds a datum given by a setter: not null and dirty.
void MarkStored(VValue& value) {
    value.SetNull(false);
    value.SetDirty(true);
}

/// The value takes a source's null flag and becomes dirty.
void MarkFrom(VValue& value, bool sourceIsNull) {
    value.SetNull(sourceIsNull);
    value.SetDirty(true);
}

/// True when `text` is `word` (lower-case ASCII) in any letter case.
bool EqualsASCIIIgnoringCase(const VString& text, const char* word) {
    const size_t length = std::strlen(word);
    if (text.GetLength() != int32_t(length))
        return false;
    const UniChar* units = text.GetCPointer();
    for (size_t i = 0; i < length; ++i) {
        UniChar c = units[i];
        if (c >= 'A' && c <= 'Z')
            c = UniChar(c - 'A' + 'a');
        if (c != UniChar(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

} // namespace

// ---- VReal's comparisons, used by the other sections below

CompareResult VReal::CompareReals(double a, double b, double epsilon) {
    if (std::isnan(a) || std::isnan(b))
        return CR_SMALLER;
    // The same number is equal under any epsilon, so an infinity equals itself and an epsilon of
    // 0 still finds equal reals equal.
    if (a == b || std::fabs(a - b) < epsilon)
        return CR_EQUAL;
    return a > b ? CR_BIGGER : CR_SMALLER;
}

CompareResult VReal::VValueInfo_real::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                                     const VCompareOptions& options) const {
    const double x = Load(a);
    const double y = Load(b);
    const bool xNaN = std::isnan(x);
    const bool yNaN = std::isnan(y);
    if (xNaN || yNaN)
        return xNaN && yNaN ? CR_EQUAL : (xNaN ? CR_SMALLER : CR_BIGGER);
    if (options.IsDiacritical())
        return Order(x, y);
    return CompareReals(x, y, options.GetEpsilon());
}

// ---- VBoolean

VBoolean::~VBoolean() = default;

const VValueInfo* VBoolean::GetValueInfo() const { return &sInfo; }

void VBoolean::Clear() {
    fValue = 0;
    MarkStored(*this);
}

VValue* VBoolean::Clone() const {
    VBoolean* clone = new VBoolean(fValue != 0);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VBoolean::GetBoolean() const { return fValue != 0; }
int8_t VBoolean::GetByte() const { return int8_t(fValue); }
int16_t VBoolean::GetWord() const { return int16_t(fValue); }
int32_t VBoolean::GetLong() const { return int32_t(fValue); }
int64_t VBoolean::GetLong8() const { return int64_t(fValue); }
double VBoolean::GetReal() const { return fValue != 0 ? 1.0 : 0.0; }
void VBoolean::GetString(VString& out) const { out.FromBoolean(fValue != 0); }
void VBoolean::GetValue(VValueSingle& out) const { out.FromBoolean(fValue != 0); }

void VBoolean::FromBoolean(bool value) {
    fValue = value ? 1 : 0;
    MarkStored(*this);
}
void VBoolean::FromByte(int8_t value) { FromBoolean(value != 0); }
void VBoolean::FromWord(int16_t value) { FromBoolean(value != 0); }
void VBoolean::FromLong(int32_t value) { FromBoolean(value != 0); }
void VBoolean::FromLong8(int64_t value) { FromBoolean(value != 0); }
void VBoolean::FromReal(double value) { FromBoolean(value != 0.0); }

void VBoolean::FromString(const VString& value) {
    MarkFrom(*this, value.IsNull());
    fValue = value.GetBoolean() ? 1 : 0;
}

void VBoolean::FromValue(const VValueSingle& value) {
    fValue = value.GetBoolean() ? 1 : 0;
    MarkFrom(*this, value.IsNull());
}

void VBoolean::GetXMLString(VString& out, uint32_t /*options*/) const {
    out.FromCString(fValue != 0 ? "true" : "false");
}

bool VBoolean::FromXMLString(const VString& text) {
    bool value;
    if (text.GetLength() == 1 && text.GetCPointer()[0] == '0')
        value = false;
    else if (text.GetLength() == 1 && text.GetCPointer()[0] == '1')
        value = true;
    else if (EqualsASCIIIgnoringCase(text, "false"))
        value = false;
    else if (EqualsASCIIIgnoringCase(text, "true"))
        value = true;
    else
        return false;
    FromBoolean(value);
    return true;
}

VError VBoolean::GetJSONString(VString& text, uint32_t /*options*/) const {
    text.FromCString(fValue != 0 ? "true" : "false");
    return VE_OK;
}

VError VBoolean::FromJSONString(const VString& text, uint32_t /*options*/) {
    if (!FromXMLString(text))
        FromBoolean(false);
    return VE_OK;
}

CompareResult VBoolean::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return Order(fValue, static_cast<const VBoolean*>(other)->fValue);
}

CompareResult VBoolean::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return Order(fValue, LoadPacked<uint8_t>(data));
}

CompareResult VBoolean::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

CompareResult VBoolean::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

CompareResult VBoolean::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return Order<uint8_t>(fValue, other.GetBoolean() ? 1 : 0);
}

bool VBoolean::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VBoolean*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VBoolean::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<uint8_t>(data) != 0 ? 1 : 0;
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + 1;
}

void* VBoolean::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const {
    return StorePacked<uint8_t>(data, fValue != 0 ? 1 : 0);
}

uint32_t VBoolean::GetSpace(uint32_t /*max*/) const { return 1; }

VError VBoolean::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = GetStreamNumber<int16_t>(stream) != 0 ? 1 : 0;
    return stream->GetLastError();
}

VError VBoolean::WriteToStream(VStream* stream, int32_t /*param*/) const {
    return PutStreamNumber<int16_t>(stream, fValue != 0 ? 1 : 0);
}

uint32_t VBoolean::GetStreamSpace() const { return 2; }

// ---- VByte

VByte::~VByte() = default;

const VValueInfo* VByte::GetValueInfo() const { return &sInfo; }

void VByte::Clear() {
    fValue = 0;
    MarkStored(*this);
}

VValue* VByte::Clone() const {
    VByte* clone = new VByte(fValue);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VByte::GetBoolean() const { return fValue != 0; }
int8_t VByte::GetByte() const { return fValue; }
int16_t VByte::GetWord() const { return fValue; }
int32_t VByte::GetLong() const { return fValue; }
int64_t VByte::GetLong8() const { return fValue; }
double VByte::GetReal() const { return fValue; }
void VByte::GetString(VString& out) const { out.FromWord(fValue); }
void VByte::GetValue(VValueSingle& out) const { out.FromWord(fValue); }

void VByte::FromBoolean(bool value) {
    fValue = value ? 1 : 0;
    MarkStored(*this);
}
void VByte::FromByte(int8_t value) {
    fValue = value;
    MarkStored(*this);
}
void VByte::FromWord(int16_t value) { FromByte(LowBits<int8_t>(value)); }
void VByte::FromLong(int32_t value) { FromByte(LowBits<int8_t>(value)); }
void VByte::FromLong8(int64_t value) { FromByte(LowBits<int8_t>(value)); }
void VByte::FromReal(double value) { FromByte(LowBits<int8_t>(TruncRealToLong(value))); }

void VByte::FromString(const VString& value) {
    MarkFrom(*this, value.IsNull());
    fValue = LowBits<int8_t>(value.GetWord());
}

void VByte::FromValue(const VValueSingle& value) {
    fValue = LowBits<int8_t>(value.GetWord());
    MarkFrom(*this, value.IsNull());
}

CompareResult VByte::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return Order(fValue, static_cast<const VByte*>(other)->fValue);
}

CompareResult VByte::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return Order(fValue, LoadPacked<int8_t>(data));
}

CompareResult VByte::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

CompareResult VByte::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

CompareResult VByte::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return Order<int32_t>(fValue, other.GetLong());
}

bool VByte::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VByte*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VByte::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<int8_t>(data);
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + 1;
}

void* VByte::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return StorePacked(data, fValue); }

uint32_t VByte::GetSpace(uint32_t /*max*/) const { return 1; }

VError VByte::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = LowBits<int8_t>(GetStreamNumber<int16_t>(stream));
    return stream->GetLastError();
}

VError VByte::WriteToStream(VStream* stream, int32_t /*param*/) const {
    return PutStreamNumber<int16_t>(stream, fValue);
}

uint32_t VByte::GetStreamSpace() const { return 2; }

// ---- VWord

VWord::~VWord() = default;

const VValueInfo* VWord::GetValueInfo() const { return &sInfo; }

void VWord::Clear() {
    fValue = 0;
    MarkStored(*this);
}

VValue* VWord::Clone() const {
    VWord* clone = new VWord(fValue);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VWord::GetBoolean() const { return fValue != 0; }
int8_t VWord::GetByte() const { return LowBits<int8_t>(fValue); }
int16_t VWord::GetWord() const { return fValue; }
int32_t VWord::GetLong() const { return fValue; }
int64_t VWord::GetLong8() const { return fValue; }
double VWord::GetReal() const { return fValue; }
void VWord::GetString(VString& out) const { out.FromWord(fValue); }
void VWord::GetValue(VValueSingle& out) const { out.FromWord(fValue); }

void VWord::FromBoolean(bool value) { FromWord(value ? 1 : 0); }
void VWord::FromByte(int8_t value) { FromWord(value); }
void VWord::FromWord(int16_t value) {
    fValue = value;
    MarkStored(*this);
}
void VWord::FromLong(int32_t value) { FromWord(LowBits<int16_t>(value)); }
void VWord::FromLong8(int64_t value) { FromWord(LowBits<int16_t>(value)); }
void VWord::FromReal(double value) { FromWord(LowBits<int16_t>(TruncRealToLong(value))); }

void VWord::FromString(const VString& value) {
    MarkFrom(*this, value.IsNull());
    fValue = LowBits<int16_t>(value.GetLong());
}

void VWord::FromValue(const VValueSingle& value) {
    fValue = value.GetWord();
    MarkFrom(*this, value.IsNull());
}

CompareResult VWord::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return Order(fValue, static_cast<const VWord*>(other)->fValue);
}

CompareResult VWord::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return Order(fValue, LoadPacked<int16_t>(data));
}

CompareResult VWord::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

CompareResult VWord::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

CompareResult VWord::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return Order<int32_t>(fValue, other.GetLong());
}

bool VWord::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VWord*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VWord::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<int16_t>(data);
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + sizeof fValue;
}

void* VWord::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return StorePacked(data, fValue); }

uint32_t VWord::GetSpace(uint32_t /*max*/) const { return 2; }

VError VWord::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = GetStreamNumber<int16_t>(stream);
    return stream->GetLastError();
}

VError VWord::WriteToStream(VStream* stream, int32_t /*param*/) const { return PutStreamNumber(stream, fValue); }

// ---- VLong

VLong::~VLong() = default;

const VValueInfo* VLong::GetValueInfo() const { return &sInfo; }

void VLong::Clear() {
    fValue = 0;
    MarkStored(*this);
}

VValue* VLong::Clone() const {
    VLong* clone = new VLong(fValue);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VLong::GetBoolean() const { return fValue != 0; }
int8_t VLong::GetByte() const { return LowBits<int8_t>(fValue); }
int16_t VLong::GetWord() const { return LowBits<int16_t>(fValue); }
int32_t VLong::GetLong() const { return fValue; }
int64_t VLong::GetLong8() const { return fValue; }
double VLong::GetReal() const { return fValue; }
void VLong::GetString(VString& out) const { out.FromLong(fValue); }
void VLong::GetValue(VValueSingle& out) const { out.FromLong(fValue); }

void VLong::FromBoolean(bool value) { FromLong(value ? 1 : 0); }
void VLong::FromByte(int8_t value) { FromLong(value); }
void VLong::FromWord(int16_t value) { FromLong(value); }
void VLong::FromLong(int32_t value) {
    fValue = value;
    MarkStored(*this);
}
void VLong::FromLong8(int64_t value) { FromLong(LowBits<int32_t>(value)); }
void VLong::FromReal(double value) { FromLong(TruncRealToLong(value)); }

void VLong::FromString(const VString& value) {
    MarkFrom(*this, value.IsNull());
    fValue = value.GetLong();
}

void VLong::FromValue(const VValueSingle& value) {
    fValue = value.GetLong();
    MarkFrom(*this, value.IsNull());
}

CompareResult VLong::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return Order(fValue, static_cast<const VLong*>(other)->fValue);
}

CompareResult VLong::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return Order(fValue, LoadPacked<int32_t>(data));
}

CompareResult VLong::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

CompareResult VLong::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

CompareResult VLong::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return Order(fValue, other.GetLong());
}

bool VLong::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VLong*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VLong::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<int32_t>(data);
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + sizeof fValue;
}

void* VLong::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return StorePacked(data, fValue); }

uint32_t VLong::GetSpace(uint32_t /*max*/) const { return 4; }

VError VLong::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = GetStreamNumber<int32_t>(stream);
    return stream->GetLastError();
}

VError VLong::WriteToStream(VStream* stream, int32_t /*param*/) const { return PutStreamNumber(stream, fValue); }

// ---- VLong8

VLong8::~VLong8() = default;

const VValueInfo* VLong8::GetValueInfo() const { return &sInfo; }

void VLong8::Clear() {
    fValue = 0;
    MarkStored(*this);
}

VValue* VLong8::Clone() const {
    VLong8* clone = new VLong8(fValue);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VLong8::GetBoolean() const { return fValue != 0; }
int8_t VLong8::GetByte() const { return LowBits<int8_t>(fValue); }
int16_t VLong8::GetWord() const { return LowBits<int16_t>(fValue); }
int32_t VLong8::GetLong() const { return LowBits<int32_t>(fValue); }
int64_t VLong8::GetLong8() const { return fValue; }
double VLong8::GetReal() const { return double(fValue); }
void VLong8::GetString(VString& out) const { out.FromLong8(fValue); }
void VLong8::GetValue(VValueSingle& out) const { out.FromLong8(fValue); }

void VLong8::FromBoolean(bool value) { FromLong8(value ? 1 : 0); }
void VLong8::FromByte(int8_t value) { FromLong8(value); }
void VLong8::FromWord(int16_t value) { FromLong8(value); }
void VLong8::FromLong(int32_t value) { FromLong8(value); }
void VLong8::FromLong8(int64_t value) {
    fValue = value;
    MarkStored(*this);
}
void VLong8::FromReal(double value) { FromLong8(TruncRealToLong8(value)); }

void VLong8::FromString(const VString& value) {
    if (value.IsNull()) {
        SetNull(true);
        return;
    }
    MarkFrom(*this, value.IsNull());
    fValue = value.GetLong8();
}

void VLong8::FromValue(const VValueSingle& value) {
    fValue = value.GetLong8();
    MarkFrom(*this, value.IsNull());
}

CompareResult VLong8::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return Order(fValue, static_cast<const VLong8*>(other)->fValue);
}

CompareResult VLong8::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return Order(fValue, LoadPacked<int64_t>(data));
}

CompareResult VLong8::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

CompareResult VLong8::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

CompareResult VLong8::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return Order(fValue, other.GetLong8());
}

bool VLong8::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VLong8*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VLong8::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<int64_t>(data);
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + sizeof fValue;
}

void* VLong8::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return StorePacked(data, fValue); }

uint32_t VLong8::GetSpace(uint32_t /*max*/) const { return 8; }

VError VLong8::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = GetStreamNumber<int64_t>(stream);
    return stream->GetLastError();
}

VError VLong8::WriteToStream(VStream* stream, int32_t /*param*/) const { return PutStreamNumber(stream, fValue); }

// ---- VReal

VReal::~VReal() = default;

const VValueInfo* VReal::GetValueInfo() const { return &sInfo; }

void VReal::Clear() {
    fValue = 0.0;
    MarkStored(*this);
}

VValue* VReal::Clone() const {
    VReal* clone = new VReal(fValue);
    clone->fFlags = uint8_t(fFlags | kFlagDirty);
    return clone;
}

bool VReal::GetBoolean() const { return fValue != 0.0; }
int8_t VReal::GetByte() const { return LowBits<int8_t>(TruncRealToLong(fValue)); }
int16_t VReal::GetWord() const { return LowBits<int16_t>(TruncRealToLong(fValue)); }
int32_t VReal::GetLong() const { return TruncRealToLong(fValue); }
int64_t VReal::GetLong8() const { return TruncRealToLong8(fValue); }
double VReal::GetReal() const { return fValue; }
void VReal::GetString(VString& out) const { out.FromReal(fValue); }
void VReal::GetValue(VValueSingle& out) const { out.FromReal(fValue); }

void VReal::FromBoolean(bool value) { FromReal(value ? 1.0 : 0.0); }
void VReal::FromByte(int8_t value) { FromReal(value); }
void VReal::FromWord(int16_t value) { FromReal(value); }
void VReal::FromLong(int32_t value) { FromReal(value); }
void VReal::FromLong8(int64_t value) { FromReal(double(value)); }
void VReal::FromReal(double value) {
    fValue = value;
    MarkStored(*this);
}

void VReal::FromString(const VString& value) {
    if (value.IsNull()) {
        SetNull(true);
        return;
    }
    MarkFrom(*this, value.IsNull());
    fValue = value.GetReal();
}

void VReal::FromValue(const VValueSingle& value) {
    fValue = value.GetReal();
    MarkFrom(*this, value.IsNull());
}

void VReal::RealToXMLString(double value, VString& out) {
    // Any NaN, whatever its sign bit, is XML's "NaN".
    if (std::isnan(value)) {
        out.FromCString("NaN");
        return;
    }
    char text[kRealTextSize];
    RealToText(value, text, kRealTextSize);
    out.FromCString(text);
}

void VReal::GetXMLString(VString& out, uint32_t /*options*/) const { RealToXMLString(fValue, out); }

bool VReal::FromXMLString(const VString& text) {
    // The longest text accepted fits a 255-byte buffer with its terminator. A number is ASCII, so
    // a unit beyond it (or an embedded zero) can only end the number early: the text is refused.
    constexpr int32_t kMaxBytes = 255;
    const int32_t length = text.GetLength();
    if (length <= 0 || length >= kMaxBytes)
        return false;
    char bytes[kMaxBytes];
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < length; ++i) {
        const UniChar c = units[i];
        if (c == 0 || c > 0x7F)
            return false;
        bytes[i] = c == ',' ? '.' : char(c);
    }
    bytes[length] = 0;
    const char* end = nullptr;
    const double value = TextToReal(bytes, &end);
    if (end != bytes + length)
        return false;
    FromReal(value);
    return true;
}

VError VReal::GetJSONString(VString& text, uint32_t /*options*/) const {
    if (std::isnan(fValue) || std::isinf(fValue)) {
        text.FromCString("null");
        return VE_OK;
    }
    char buffer[kRealTextSize];
    RealToText(fValue, buffer, kRealTextSize);
    text.FromCString(buffer);
    return VE_OK;
}

VError VReal::FromJSONString(const VString& text, uint32_t /*options*/) {
    if (!FromXMLString(text))
        FromReal(0.0);
    return VE_OK;
}

CompareResult VReal::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return CompareReals(fValue, static_cast<const VReal*>(other)->fValue, kRealEpsilon);
}

CompareResult VReal::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return CompareReals(fValue, LoadPacked<double>(data), kRealEpsilon);
}

CompareResult VReal::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const {
    return CompareReals(fValue, static_cast<const VReal*>(other)->fValue, options.GetEpsilon());
}

CompareResult VReal::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    return CompareReals(fValue, LoadPacked<double>(data), options.GetEpsilon());
}

CompareResult VReal::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    return CompareReals(fValue, other.GetReal(), kRealEpsilon);
}

bool VReal::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fValue = static_cast<const VReal*>(other)->fValue;
    MarkFrom(*this, other->IsNull());
    return true;
}

const void* VReal::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fValue = LoadPacked<double>(data);
    MarkStored(*this);
    return static_cast<const unsigned char*>(data) + sizeof fValue;
}

void* VReal::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const { return StorePacked(data, fValue); }

uint32_t VReal::GetSpace(uint32_t /*max*/) const { return 8; }

VError VReal::ReadFromStream(VStream* stream, int32_t /*param*/) {
    fValue = GetStreamNumber<double>(stream);
    return stream->GetLastError();
}

VError VReal::WriteToStream(VStream* stream, int32_t /*param*/) const { return PutStreamNumber(stream, fValue); }

} // namespace corv
