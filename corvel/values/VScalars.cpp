// The scalar values: the rules where each kind differs from the number template, text forms, descriptors.
#include "corvel/values/VScalars.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/text/VString.h"
#include "corvel/values/internal/VValueScalarImpl.h"

#include <cmath>
#include <cstring>

namespace corv {

// Descriptors, registered under their kinds while the library is loaded.
const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> VBoolean::sInfo;
const VValueInfo_scalar<VByte, VK_BYTE, int8_t> VByte::sInfo;
const VValueInfo_scalar<VWord, VK_WORD, int16_t> VWord::sInfo;
const VValueInfo_scalar<VLong, VK_LONG, int32_t> VLong::sInfo;
const VValueInfo_scalar<VLong8, VK_LONG8, int64_t> VLong8::sInfo;
// Reals have a descriptor class of their own because their comparison under options must place NaN
// in a consistent order.
const VReal::VValueInfo_real VReal::sInfo;

// These explicit instantiations emit the template members for each kind here, where
// VValueScalarImpl.h is included, so that units including only VScalars.h can link to them. A new
// scalar kind needs its own pair.
template class VValueScalar<VBoolean, uint8_t>;
template class VValueNumber<VBoolean, uint8_t>;
template class VValueScalar<VByte, int8_t>;
template class VValueNumber<VByte, int8_t>;
template class VValueScalar<VWord, int16_t>;
template class VValueNumber<VWord, int16_t>;
template class VValueScalar<VLong, int32_t>;
template class VValueNumber<VLong, int32_t>;
template class VValueScalar<VLong8, int64_t>;
template class VValueNumber<VLong8, int64_t>;
template class VValueScalar<VReal, double>;
template class VValueNumber<VReal, double>;

namespace {

/// True when `text` is `word` (lower-case ASCII) in any letter case.
bool EqualsASCIIIgnoringCase(const VString& text, const char* word) {
    const size_t length = std::strlen(word);
    // Equal lengths are required first, which also keeps the loop within both texts.
    if (text.GetLength() != int32_t(length))
        return false;
    const UniChar* units = text.GetCPointer();
    for (size_t i = 0; i < length; ++i) {
        UniChar c = units[i];
        // Only A to Z are folded, independent of the locale; a unit beyond ASCII stays as it is
        // and cannot match.
        if (c >= 'A' && c <= 'Z')
            c = UniChar(c - 'A' + 'a');
        if (c != UniChar(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

} // namespace

// ---- VBoolean

VBoolean::~VBoolean() = default;

// Keeps the datum at 0 or 1, so that a stored 2 and a stored 1 compare as equal.
uint8_t VBoolean::Normalized(uint8_t value) { return value != 0 ? 1 : 0; }
uint8_t VBoolean::DatumFromStream(int16_t form) { return form != 0 ? 1 : 0; }
// Tests all 64 bits. Narrowing to a byte first would turn 256 into 0, that is, false.
uint8_t VBoolean::DatumFromInteger(int64_t value) { return value != 0 ? 1 : 0; }
// 0.5 gives 1 and -0.0 gives 0; a NaN differs from 0.0 and so gives 1.
uint8_t VBoolean::DatumFromReal(double value) { return value != 0.0 ? 1 : 0; }
uint8_t VBoolean::DatumOf(const VValueSingle& source) { return source.GetBoolean() ? 1 : 0; }
void VBoolean::GiveDatum(uint8_t value, VValueSingle& out) { out.FromBoolean(value != 0); }

CompareResult VBoolean::CompareDatumWith(uint8_t value, const VValueSingle& other) {
    // The other value is reduced to 0 or 1 too, so its truth is compared and not its magnitude.
    return CompareDatum(value, other.GetBoolean() ? 1 : 0, nullptr);
}

void VBoolean::GetXMLString(VString& out, uint32_t /*options*/) const {
    out.FromCString(fValue != 0 ? "true" : "false");
}

bool VBoolean::FromXMLString(const VString& text) {
    // Nothing is trimmed: " true" is refused for its leading space. The value is stored only after
    // a match, so a refusal leaves the object as it was.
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
    // A refused text is no error for the caller: "yes" gives false and still returns VE_OK.
    if (!FromXMLString(text))
        FromBoolean(false);
    return VE_OK;
}

VError VBoolean::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    // The null flag is tested first, since fValue alone cannot tell null from false.
    if (IsNull())
        json.SetNull();
    else
        json.SetBool(fValue != 0);
    return VE_OK;
}

VError VBoolean::FromJSONValue(const VJSONValue& json) {
    fValue = json.GetBool() ? 1 : 0;
    // Comes after the datum is stored and sets the null flag from the JSON value, so a later JSON
    // true also clears an earlier null.
    _MarkFrom(json.IsNull());
    return VE_OK;
}

// ---- VByte, VWord, VLong, VLong8

VByte::~VByte() = default;

// A form of 511 (0x01FF) keeps only 0xFF and reads as -1.
int8_t VByte::DatumFromStream(int16_t form) { return internal::LowBits<int8_t>(form); }

VWord::~VWord() = default;

// A text of 70000 wraps to 4464 (70000 - 65536) instead of being clamped.
int16_t VWord::DatumOfText(const VString& text) { return internal::LowBits<int16_t>(text.GetLong()); }

VLong::~VLong() = default;

VLong8::~VLong8() = default;

// ---- VReal

VReal::~VReal() = default;

CompareResult VReal::CompareDatum(double a, double b, const VCompareOptions* options) {
    return CompareNumbers(a, b, options != nullptr ? options->GetEpsilon() : kDefaultRealEpsilon);
}

CompareResult VReal::VValueInfo_real::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                                     const VCompareOptions& options) const {
    const double x = Load(a);
    const double y = Load(b);
    const bool xNaN = std::isnan(x);
    const bool yNaN = std::isnan(y);
    // Sorting needs answers that agree in both directions: NaN against 1 is smaller, 1 against NaN
    // is bigger, and two NaNs are equal. CompareDatum, by contrast, answers CR_SMALLER for a NaN
    // on either side.
    if (xNaN || yNaN)
        return xNaN && yNaN ? CR_EQUAL : (xNaN ? CR_SMALLER : CR_BIGGER);
    // An epsilon of 0.0 leaves only identical numbers equal, which is how the diacritical option
    // asks for an exact comparison.
    return CompareNumbers(x, y, options.IsDiacritical() ? 0.0 : options.GetEpsilon());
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
    // Checked before any unit is copied, so the fixed buffer cannot overflow.
    if (length <= 0 || length >= kMaxBytes)
        return false;
    char bytes[kMaxBytes];
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < length; ++i) {
        const UniChar c = units[i];
        if (c == 0 || c > 0x7F)
            return false;
        // A comma is a decimal mark, not a thousands separator: "1,5" reads as 1.5 and "1,000" as
        // 1.
        bytes[i] = c == ',' ? '.' : char(c);
    }
    bytes[length] = 0;
    const char* end = nullptr;
    const double value = TextToReal(bytes, &end);
    // Parsing must stop exactly at the terminator. In "12x" it stops after the 2, so the text is
    // refused rather than read as 12.
    if (end != bytes + length)
        return false;
    FromReal(value);
    return true;
}

VError VReal::GetJSONString(VString& text, uint32_t /*options*/) const {
    // Infinities are caught here as well as NaN, whereas RealToXMLString singles out only NaN.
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
    // As with VBoolean, a refusal is not reported: "12x" stores 0.0 and returns VE_OK.
    if (!FromXMLString(text))
        FromReal(0.0);
    return VE_OK;
}

} // namespace corv
