// VFloat: conversions, packed and stream forms, text form, comparisons, arithmetic and the descriptor.
#include "corvel/values/VFloat.h"

#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace corv {

const VFloat_info VFloat::sInfo;

namespace {

/// Bytes of the packed form before the digit bytes: exponent (4), sign (1), digit count (4).
constexpr uint32_t kPackedHeader = VFloat::kFormHeader;
constexpr size_t kSignOffset = VFloat::kFormSignOffset;
constexpr size_t kCountOffset = VFloat::kFormCountOffset;
/// The digit bytes of a stream form are read in chunks of this size.
constexpr uint32_t kReadChunk = 256;

constexpr const internal::DecimalDigitPairs& kDigitPairs = internal::kDecimalDigitPairs;

template <class T> void StoreField(void* data, size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(data) + offset, &value, sizeof value);
}

/// The digit count of the packed form at `data`; a negative count (which no writer makes) counts as 0.
uint32_t PackedCount(const void* data) {
    return uint32_t(std::max<int32_t>(VFloat::LoadFormField<int32_t>(data, kCountOffset), 0));
}

/// Appends the digits held in one digit-pair byte: both, or only the tens when `last` is the odd last digit.
/// False when the byte is not a pair of decimal digits.
bool AppendPair(std::string& digits, uint8_t pair, bool onlyTens) {
    if (pair > 99)
        return false;
    digits.append(kDigitPairs.fText + 2 * pair, onlyTens ? 1 : 2);
    return true;
}

/// The digits of the first `pairCount` bytes of a stream form, two a byte, into `digits`; false when a byte is
/// above 99.
bool DecodePairs(const unsigned char* bytes, int32_t pairCount, char* digits) {
    for (int32_t k = 0; k < pairCount; ++k) {
        if (bytes[k] > 99)
            return false;
        std::memcpy(digits + 2 * k, kDigitPairs.fText + 2 * bytes[k], 2);
    }
    return true;
}

/// The number of the packed form at `data`, or 0 when its fields are not a valid number.
XMacDecimal LoadPacked(const void* data) {
    XMacDecimal number;
    const int32_t exponent = VFloat::LoadFormField<int32_t>(data, 0);
    const int8_t sign = VFloat::LoadFormField<int8_t>(data, kSignOffset);
    const int32_t count = VFloat::LoadFormField<int32_t>(data, kCountOffset);
    if (!VFloat::FormHeaderIsValid(exponent, sign, count))
        return number;
    const auto* pairs = static_cast<const unsigned char*>(data) + kPackedHeader;
    std::string digits;
    digits.reserve(size_t(count) + 1);
    const int32_t pairCount = (count + 1) / 2;
    for (int32_t k = 0; k < pairCount; ++k) {
        if (!AppendPair(digits, pairs[k], 2 * k + 1 == count))
            return number;
    }
    number.SetFields(sign, exponent, digits);
    return number;
}

/// The N digit bytes of `number`: the digit pairs, then zeros.
std::vector<unsigned char> DigitBytes(const XMacDecimal& number) {
    const std::string& digits = number.GetDigits();
    const size_t count = digits.size();
    std::vector<unsigned char> bytes(count, 0);
    for (size_t i = 0; i < count; ++i)
        bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] + (digits[i] - '0') * (i % 2 == 0 ? 10 : 1));
    return bytes;
}

/// Refuses a stream form that fails its checks: the stream stores its bad-argument error ('corv' 3),
/// which becomes its sticky error, so a larger read stops too. Result: the stream's last error.
[[nodiscard]] VError RefuseStreamForm(VStream* stream) {
    if (stream->GetLastError() == VE_OK)
        // A negative length always fails: the stream stores the refusal, read below.
        (void)stream->CheckReadLength(-1);
    return stream->GetLastError();
}

/// The integer text read into T, saturated to T's range.
template <class T> T SaturatedInteger(const std::string& text) {
    T value = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        return !text.empty() && text[0] == '-' ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return value;
}

} // namespace

// ---- Descriptor

VFloat_info::VFloat_info() = default;
VFloat_info::~VFloat_info() = default;

VValue* VFloat_info::LoadFromPtr(const void* data, bool refOnly) const {
    return new VFloat(static_cast<const unsigned char*>(data), refOnly);
}

void* VFloat_info::ByteSwapPtr(void* data, bool fromNative) const {
    uint32_t count = PackedCount(data);
    StoreField(data, 0, internal::ByteSwap(VFloat::LoadFormField<int32_t>(data, 0)));
    StoreField(data, kCountOffset, internal::ByteSwap(VFloat::LoadFormField<int32_t>(data, kCountOffset)));
    if (!fromNative)
        count = PackedCount(data);
    return static_cast<unsigned char*>(data) + kPackedHeader + count;
}

CompareResult VFloat_info::CompareTwoPtrToData(const void* a, const void* b, bool /*diacritical*/) const {
    return CompareResult(XMacDecimal::Compare(LoadPacked(a), LoadPacked(b)));
}

CompareResult VFloat_info::CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const {
    return CompareTwoPtrToData(a, b, diacritical);
}

CompareResult VFloat_info::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                          const VCompareOptions& /*options*/) const {
    return CompareTwoPtrToData(a, b, false);
}

uint32_t VFloat_info::GetSizeOfValueDataPtr(const void* data) const { return kPackedHeader + PackedCount(data); }

uint32_t VFloat_info::GetAvgSpace() const { return 25; }

// ---- Construction and copies

VFloat::VFloat(const VFloat& source) : VValueSingle(source), fNumber(source.fNumber) { fFlags |= kFlagDirty; }

VFloat::VFloat(double value) {
    if (!fNumber.SetDouble(value))
        fFlags = uint8_t(fFlags | kFlagNull);
}

VFloat::VFloat(int32_t value) : fNumber(value) {}

VFloat::VFloat(int64_t value) : fNumber(value) {}

VFloat::VFloat(const unsigned char* data, bool /*refOnly*/) : fNumber(LoadPacked(data)) {}

VFloat::~VFloat() = default;

VFloat& VFloat::operator=(const VFloat& source) {
    fNumber = source.fNumber;
    SetNull(source.IsNull());
    SetDirty(true);
    return *this;
}

VFloat& VFloat::operator=(double value) {
    FromReal(value);
    return *this;
}

VFloat& VFloat::operator=(int32_t value) {
    fNumber.SetLong(value);
    SetNull(false);
    SetDirty(true);
    return *this;
}

const VValueInfo* VFloat::GetValueInfo() const { return &sInfo; }

void VFloat::Clear() { fNumber = XMacDecimal(); }

VValue* VFloat::Clone() const { return new VFloat(*this); }

bool VFloat::CanBeEvaluated() const { return true; }

// ---- Comparisons

CompareResult VFloat::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false);
}

bool VFloat::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const {
    return CompareToSameKind(other, false) == CR_EQUAL;
}

CompareResult VFloat::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false);
}

bool VFloat::EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& /*options*/) const {
    return CompareToSameKindPtr(data, false) == CR_EQUAL;
}

CompareResult VFloat::CompareToSameKind(const VValue* other, bool /*diacritical*/) const {
    return CompareResult(Compare(*static_cast<const VFloat*>(other)));
}

bool VFloat::EqualToSameKind(const VValue* other, bool diacritical) const {
    return CompareToSameKind(other, diacritical) == CR_EQUAL;
}

bool VFloat::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    fNumber = static_cast<const VFloat*>(other)->fNumber;
    SetNull(other->IsNull());
    SetDirty(true);
    return true;
}

CompareResult VFloat::CompareToSameKindPtr(const void* data, bool /*diacritical*/) const {
    return CompareResult(XMacDecimal::Compare(fNumber, LoadPacked(data)));
}

bool VFloat::EqualToSameKindPtr(const void* data, bool diacritical) const {
    return CompareToSameKindPtr(data, diacritical) == CR_EQUAL;
}

CompareResult VFloat::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    VFloat converted;
    other.GetFloat(converted);
    return CompareResult(Compare(converted));
}

// ---- Packed and stream forms

const void* VFloat::LoadFromPtr(const void* data, bool /*refOnly*/) {
    fNumber = LoadPacked(data);
    return static_cast<const unsigned char*>(data) + kPackedHeader + PackedCount(data);
}

void* VFloat::WriteToPtr(void* data, bool /*refOnly*/, uint32_t /*max*/) const {
    StoreField<int32_t>(data, 0, fNumber.GetExponent());
    StoreField<int8_t>(data, kSignOffset, fNumber.GetSign());
    StoreField<int32_t>(data, kCountOffset, fNumber.GetDigitCount());
    const std::vector<unsigned char> bytes = DigitBytes(fNumber);
    auto* digits = static_cast<unsigned char*>(data) + kPackedHeader;
    std::memcpy(digits, bytes.data(), bytes.size());
    return digits + bytes.size();
}

uint32_t VFloat::GetSpace(uint32_t /*max*/) const { return kPackedHeader + uint32_t(fNumber.GetDigitCount()); }

VError VFloat::ReadFromStream(VStream* stream, int32_t /*param*/) {
    int32_t exponent = 0;
    int8_t sign = 0;
    int32_t count = 0;
    // A failed read keeps its error in the stream, read below.
    (void)stream->Get(exponent);
    (void)stream->Get(sign);
    (void)stream->Get(count);
    if (stream->GetLastError() != VE_OK || !VFloat::FormHeaderIsValid(exponent, sign, count) ||
        stream->CheckReadLength(count) != VE_OK) {
        fNumber = XMacDecimal();
        return stream->GetLastError() != VE_OK ? stream->GetLastError() : RefuseStreamForm(stream);
    }

    // The first (N + 1) / 2 bytes hold the digit pairs; the rest are read past.
    const int32_t pairCount = (count + 1) / 2;
    if (uint32_t(count) <= kReadChunk) {
        // The usual number: its bytes in one read, its digits on the stack.
        unsigned char bytes[kReadChunk];
        char digits[kReadChunk + 1];
        if (stream->GetData(bytes, uint32_t(count)) != VE_OK) {
            fNumber = XMacDecimal();
            return stream->GetLastError();
        }
        if (!DecodePairs(bytes, pairCount, digits)) {
            fNumber = XMacDecimal();
            return RefuseStreamForm(stream);
        }
        if (!fNumber.SetFields(sign, exponent, std::string_view(digits, size_t(count))))
            return RefuseStreamForm(stream);
        return stream->GetLastError();
    }
    fNumber = XMacDecimal();
    std::string digits;
    digits.reserve(size_t(count) + 1);
    unsigned char chunk[kReadChunk];
    bool valid = true;
    for (int32_t done = 0; done < count;) {
        const uint32_t size = std::min<uint32_t>(kReadChunk, uint32_t(count - done));
        if (stream->GetData(chunk, size) != VE_OK)
            return stream->GetLastError();
        for (uint32_t i = 0; i < size && valid; ++i) {
            const int32_t k = done + int32_t(i);
            if (k < pairCount)
                valid = AppendPair(digits, chunk[i], 2 * k + 1 == count);
        }
        done += int32_t(size);
    }
    if (!valid || !fNumber.SetFields(sign, exponent, digits))
        return RefuseStreamForm(stream);
    return stream->GetLastError();
}

size_t VFloat::WriteSmallFormFixedText(const void* form, char* out, size_t room) {
    return WriteSmallFormFixedTextInline(form, out, room);
}

size_t VFloat::_WriteTrimmedFixedText(const void* form, char* out, size_t room) {
    const int32_t exponent = VFloat::LoadFormField<int32_t>(form, 0);
    const int8_t sign = VFloat::LoadFormField<int8_t>(form, kSignOffset);
    const int32_t count = VFloat::LoadFormField<int32_t>(form, kCountOffset);
    const auto* pairs = static_cast<const unsigned char*>(form) + kPackedHeader;
    // The number's fields as SetFields keeps them: the digits without the zeros around them (none for 0).
    char digits[kFormDigits + 1];
    DecodePairs(pairs, (count + 1) / 2, digits);
    size_t first = 0;
    const std::string_view kept = XMacDecimal::TrimmedDigits(std::string_view(digits, size_t(count)), &first);
    const XMacDecimal::Fields fields{sign, int64_t(exponent) - int64_t(first), kept};
    const size_t length = XMacDecimal::FixedTextLength(fields);
    if (length <= room)
        XMacDecimal::WriteFixedText(fields, out);
    return length;
}

VError VFloat::WriteToStream(VStream* stream, int32_t param) const {
    // The stream keeps the first failed write's error, which is the answer.
    (void)VValueSingle::WriteToStream(stream, param);
    (void)stream->Put<int32_t>(fNumber.GetExponent());
    (void)stream->Put<int8_t>(fNumber.GetSign());
    (void)stream->Put<int32_t>(fNumber.GetDigitCount());
    const std::vector<unsigned char> bytes = DigitBytes(fNumber);
    (void)stream->PutData(bytes.data(), uint32_t(bytes.size()));
    return stream->GetLastError();
}

// ---- Conversions
//
// Every kind of the library converts to and from a decimal through these slots and its own GetFloat and
// FromFloat, but for those that wait for their classes: the UUID (GetVUUID and FromVUUID keep the defaults) and
// the JSON value forms (FromJSONValue and GetJSONValue join with the JSON forms of the value kinds).

bool VFloat::GetBoolean() const { return !fNumber.IsZero(); }

int16_t VFloat::GetWord() const { return static_cast<int16_t>(static_cast<uint16_t>(GetLong())); }

int32_t VFloat::GetLong() const { return SaturatedInteger<int32_t>(fNumber.ToIntegerText()); }

int64_t VFloat::GetLong8() const { return SaturatedInteger<int64_t>(fNumber.ToIntegerText()); }

double VFloat::GetReal() const { return TextToReal(fNumber.ToScientificText().c_str(), nullptr); }

void VFloat::GetFloat(VFloat& out) const {
    out.SetNull(IsNull());
    out.fNumber = fNumber;
}

void VFloat::GetDuration(VDuration& out) const {
    // Milliseconds, as FromDuration and VDuration::FromFloat take them, so a duration comes back unchanged.
    if (IsNull())
        out.SetNull(true);
    else
        out.FromNbMilliseconds(GetLong8());
}

void VFloat::GetString(VString& out) const {
    if (IsNull()) {
        out.SetNull(true);
        return;
    }
    out.FromCString(fNumber.ToFixedText().c_str());
}

void VFloat::GetValue(VValueSingle& out) const { out.FromFloat(*this); }

void VFloat::FromBoolean(bool value) {
    SetNull(false);
    fNumber.SetLong(value ? 1 : 0);
}

void VFloat::FromWord(int16_t value) {
    SetNull(false);
    fNumber.SetLong(value);
}

void VFloat::FromLong(int32_t value) {
    SetNull(false);
    fNumber.SetLong(value);
}

void VFloat::FromLong8(int64_t value) {
    SetNull(false);
    fNumber.SetLong(value);
}

void VFloat::FromReal(double value) {
    if (std::isfinite(value)) {
        fNumber.SetDouble(value);
        SetNull(false);
    } else {
        SetNull(true);
    }
    SetDirty(true);
}

void VFloat::FromFloat(const VFloat& value) {
    SetNull(value.IsNull());
    fNumber = value.fNumber;
}

void VFloat::FromDuration(const VDuration& value) { FromLong8(value.ConvertToMilliseconds()); }

void VFloat::FromString(const VString& value) {
    if (value.IsNull()) {
        SetNull(true);
        return;
    }
    SetNull(false);
    const StStringConverter<char> text(value, VTC_UTF8);
    fNumber.SetText(std::string_view(text.GetCPointer(), text.GetLength()));
}

void VFloat::FromValue(const VValueSingle& value) { value.GetFloat(*this); }

// ---- Arithmetic

int32_t VFloat::_Places() const { return std::max(kMinPlaces, fNumber.GetDigitCount()); }

void VFloat::_Apply(EDecimalFunction function, VFloat& result) const {
    XMacDecimal::Apply(function, fNumber, _Places(), result.fNumber);
}

void VFloat::Add(VFloat& result, const VFloat& b) const { XMacDecimal::Add(fNumber, b.fNumber, result.fNumber); }

void VFloat::Sub(VFloat& result, const VFloat& b) const { XMacDecimal::Subtract(fNumber, b.fNumber, result.fNumber); }

void VFloat::Multiply(VFloat& result, const VFloat& b) const {
    XMacDecimal::Multiply(fNumber, b.fNumber, result.fNumber);
}

void VFloat::Divide(VFloat& result, const VFloat& b) const {
    XMacDecimal::Divide(fNumber, b.fNumber, _Places(), result.fNumber);
}

void VFloat::IntegerDivide(VFloat& result, const VFloat& b) const {
    XMacDecimal::IntegerDivide(fNumber, b.fNumber, result.fNumber);
}

void VFloat::IntegerDivRemainder(VFloat& remainder, const VFloat& b) const {
    XMacDecimal::IntegerDivRemainder(fNumber, b.fNumber, remainder.fNumber);
}

void VFloat::Pow(VFloat& result, const VFloat& e) const {
    XMacDecimal::Pow(fNumber, e.fNumber, std::max(_Places(), e.fNumber.GetDigitCount()), result.fNumber);
}

void VFloat::Sqrt(VFloat& result) const { _Apply(EDecimalFunction::eSqrt, result); }
void VFloat::Cbrt(VFloat& result) const { _Apply(EDecimalFunction::eCbrt, result); }
void VFloat::Log(VFloat& result) const { _Apply(EDecimalFunction::eLog, result); }
void VFloat::Exp(VFloat& result) const { _Apply(EDecimalFunction::eExp, result); }
void VFloat::Log10(VFloat& result) const { _Apply(EDecimalFunction::eLog10, result); }
void VFloat::Sin(VFloat& result) const { _Apply(EDecimalFunction::eSin, result); }
void VFloat::Asin(VFloat& result) const { _Apply(EDecimalFunction::eAsin, result); }
void VFloat::Cos(VFloat& result) const { _Apply(EDecimalFunction::eCos, result); }
void VFloat::Acos(VFloat& result) const { _Apply(EDecimalFunction::eAcos, result); }
void VFloat::Tan(VFloat& result) const { _Apply(EDecimalFunction::eTan, result); }
void VFloat::Atan(VFloat& result) const { _Apply(EDecimalFunction::eAtan, result); }
void VFloat::Sinh(VFloat& result) const { _Apply(EDecimalFunction::eSinh, result); }
void VFloat::Asinh(VFloat& result) const { _Apply(EDecimalFunction::eAsinh, result); }
void VFloat::Cosh(VFloat& result) const { _Apply(EDecimalFunction::eCosh, result); }
void VFloat::Acosh(VFloat& result) const { _Apply(EDecimalFunction::eAcosh, result); }
void VFloat::Tanh(VFloat& result) const { _Apply(EDecimalFunction::eTanh, result); }
void VFloat::Atanh(VFloat& result) const { _Apply(EDecimalFunction::eAtanh, result); }

void VFloat::Abs(VFloat& result) const { XMacDecimal::Abs(fNumber, result.fNumber); }

void VFloat::Negate(VFloat& result) const { XMacDecimal::Negate(fNumber, result.fNumber); }

void VFloat::Floor(VFloat& result) const { XMacDecimal::Floor(fNumber, result.fNumber); }

void VFloat::Ceil(VFloat& result) const { XMacDecimal::Ceil(fNumber, result.fNumber); }

void VFloat::Round(VFloat& result, int32_t places) const {
    XMacDecimal::Round(fNumber, int64_t(std::max(places, 0)) + 1, result.fNumber);
}

void VFloat::Pi(VFloat& result) { result.fNumber = XMacDecimal::Pi(); }

void VFloat::Random(VFloat& result) { XMacDecimal::Random(result.fNumber); }

int16_t VFloat::Sign() const { return fNumber.GetSign(); }

int32_t VFloat::Exponent() const { return fNumber.IsZero() ? 0 : fNumber.GetExponent() - 1; }

int32_t VFloat::SignificantDigits() const { return fNumber.GetDigitCount(); }

bool VFloat::IsInteger() const { return fNumber.IsInteger(); }

} // namespace corv
