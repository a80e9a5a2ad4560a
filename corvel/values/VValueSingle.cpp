// The single value's default conversions, the conversion primitives and the empty value.
#include "corvel/values/VValueSingle.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corv {

VValueSingle::~VValueSingle() = default;

CharSet VValueSingle::DebugDump(char* buffer, int32_t& size) const {
    constexpr CharSet kUTF16Native = 2;
    // The text may need the process's services (the international manager), so without a process
    // object nothing is dumped.
    if (VProcess::sInstance == nullptr || buffer == nullptr || size <= 0) {
        size = 0;
        return kUTF16Native;
    }
    VString text;
    GetString(text);
    const int32_t units = std::min(text.GetLength(), size / 2);
    if (units > 0)
        std::memcpy(buffer, text.GetCPointer(), size_t(units) * sizeof(UniChar));
    size = units * int32_t(sizeof(UniChar));
    return kUTF16Native;
}

const VValueSingle* VValueSingle::IsVValueSingle() const { return this; }
VValueSingle* VValueSingle::IsVValueSingle() { return this; }

VError VValueSingle::FromJSONString(const VString& text, uint32_t /*options*/) {
    FromString(text);
    return VE_OK;
}

VError VValueSingle::GetJSONString(VString& text, uint32_t /*options*/) const {
    GetString(text);
    return VE_OK;
}

VError VValueSingle::FromJSONValue(const VJSONValue& /*json*/) {
    Clear();
    return VE_CORV_NOT_IMPLEMENTED;
}

VError VValueSingle::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    json.SetNull();
    return VE_CORV_NOT_IMPLEMENTED;
}

bool VValueSingle::GetBoolean() const { return false; }
int8_t VValueSingle::GetByte() const { return 0; }
int16_t VValueSingle::GetWord() const { return 0; }
int32_t VValueSingle::GetLong() const { return 0; }
int64_t VValueSingle::GetLong8() const { return 0; }
int64_t VValueSingle::GetLong8OrMilliSeconds() const { return GetLong8(); }
double VValueSingle::GetReal() const { return 0.0; }
void VValueSingle::GetFloat(VFloat& out) const { out.Clear(); }
void VValueSingle::GetDuration(VDuration& out) const { out.Clear(); }
void VValueSingle::GetTime(VTime& out) const { out.Clear(); }
void VValueSingle::GetString(VString& out) const { out.Clear(); }
void VValueSingle::GetVUUID(VUUID& out) const { out.Clear(); }
void VValueSingle::GetValue(VValueSingle& out) const { out.Clear(); }

void VValueSingle::FromBoolean(bool /*value*/) {}
void VValueSingle::FromByte(int8_t /*value*/) {}
void VValueSingle::FromWord(int16_t /*value*/) {}
void VValueSingle::FromLong(int32_t /*value*/) {}
void VValueSingle::FromLong8(int64_t /*value*/) {}
void VValueSingle::FromReal(double /*value*/) {}
void VValueSingle::FromFloat(const VFloat& /*value*/) {}
void VValueSingle::FromDuration(const VDuration& /*value*/) {}
void VValueSingle::FromTime(const VTime& /*value*/) {}
void VValueSingle::FromString(const VString& /*value*/) {}
void VValueSingle::FromVUUID(const VUUID& /*value*/) {}
void VValueSingle::FromValue(const VValueSingle& /*value*/) {}

void VValueSingle::GetXMLString(VString& out, uint32_t /*options*/) const { GetString(out); }

bool VValueSingle::FromXMLString(const VString& text) {
    FromString(text);
    return true;
}

bool VValueSingle::EqualTo(const VValueSingle& other, bool diacritical) const {
    return CompareTo(other, diacritical) == CR_EQUAL;
}

VValueSingle* VValueSingle::ConvertTo(ValueKind kind) const {
    VValue* created = NewValueFromValueKind(kind);
    if (created == nullptr)
        return nullptr;
    VValueSingle* single = created->IsVValueSingle();
    if (single == nullptr) {
        delete created;
        return nullptr;
    }
    GetValue(*single);
    single->SetNull(IsNull());
    return single;
}

VValueSingle* VValueSingle::ConvertVValueToJSONScalar(const VValueSingle& value, bool inMilliseconds) {
    // Kinds of this table that no class of the library has (14, 16, 17, 19, 20) keep their row all the same,
    // for values of other libraries registered under them.
    const ValueKind kind = value.GetValueInfo()->GetKind();
    switch (kind) {
    case VK_BYTE:
    case VK_WORD:
    case VK_LONG:
    case VK_LONG8:
    case VK_FLOAT:
    case 16: {
        auto* real = new VReal(value.GetReal());
        real->SetNull(value.IsNull());
        return real;
    }
    case VK_DURATION: {
        auto* real = new VReal;
        if (value.IsNull()) {
            real->SetNull(true);
        } else {
            const double milliseconds = double(value.GetLong8OrMilliSeconds());
            real->FromReal(inMilliseconds ? milliseconds : milliseconds / 1000.0);
        }
        return real;
    }
    case VK_UUID:
    case 14:
    case 17:
    case 19:
    case 20: {
        auto* text = new VString;
        text->FromValue(value);
        return text;
    }
    default: {
        VValue* copy = value.Clone();
        VValueSingle* single = copy != nullptr ? copy->IsVValueSingle() : nullptr;
        if (single == nullptr)
            delete copy;
        return single;
    }
    }
}

JSONType VValueSingle::ValueKindToJsonType(ValueKind kind) {
    switch (kind) {
    case VK_BOOLEAN:
        return JSON_true;
    case VK_REAL:
        return JSON_number;
    case VK_TIME:
        return JSON_date;
    case VK_STRING:
        return JSON_string;
    default:
        return JSON_null;
    }
}

int32_t VValueSingle::TruncRealToLong(double value) {
    // The open interval holds exactly the doubles whose truncation fits; NaN fails both tests.
    if (value > -2147483649.0 && value < 2147483648.0)
        return int32_t(value);
    return INT32_MIN;
}

int64_t VValueSingle::TruncRealToLong8(double value) {
    // -2^63 and 2^63 are exact doubles; every double in [-2^63, 2^63) truncates into range.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return int64_t(value);
    return INT64_MIN;
}

int32_t VValueSingle::RealToText(double value, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // to_chars with a precision formats as printf does in the C locale, independent of setlocale.
    const std::to_chars_result result = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::general, 14);
    if (result.ec != std::errc()) {
        buffer[0] = 0;
        return 0;
    }
    *result.ptr = 0;
    // "%G" writes the exponent mark and the texts of infinities and NaN in upper case.
    for (char* p = buffer; p != result.ptr; ++p) {
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    }
    return int32_t(result.ptr - buffer);
}

namespace {

/// The white space that strtod skips in the C locale.
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// Whether the number text `first` to `last`, which from_chars found out of range, lies above the largest double
/// (rather than below the smallest): its order of magnitude, the place of its first non-zero digit in the mantissa
/// moved by its exponent, is positive. The two limits are hundreds of orders apart, so the estimate decides.
bool IsAboveTheRange(const char* first, const char* last, bool hex) {
    const int64_t digitOrder = hex ? 4 : 1; // an exponent counts bits in hexadecimal and digits in decimal
    const char exponentMark = hex ? 'p' : 'e';
    int64_t order = 0;
    bool seenPoint = false;
    bool seenNonZero = false;
    const char* p = first;
    for (; p != last && ((hex ? IsHexDigit(*p) : IsDigit(*p)) || *p == '.'); ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (!seenNonZero && *p != '0') {
            seenNonZero = true;
            if (seenPoint)
                order -= digitOrder;
        } else if (seenNonZero != seenPoint) {
            order += seenNonZero ? digitOrder : -digitOrder; // digits before the point, or zeros after it
        }
    }
    if (p != last && (*p | 0x20) == exponentMark) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        int64_t exponent = 0;
        for (; p != last && IsDigit(*p); ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t(1) << 40);
        order += negative ? -exponent : exponent;
    }
    return order > 0;
}

} // namespace

double VValueSingle::TextToReal(const char* text, const char** end) {
    if (end != nullptr)
        *end = text;
    if (text == nullptr)
        return 0.0;
    // strtod's grammar in the C locale over from_chars, which knows no locale: white space, then a sign, then a
    // decimal or "0x" hexadecimal number, an infinity or a NaN.
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char* const last = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result result{p, std::errc::invalid_argument};
    bool hex = false;
    if (p[0] == '0' && (p[1] | 0x20) == 'x') {
        // "0x" without a hexadecimal digit after it is the number 0 followed by other text.
        if (IsHexDigit(p[2]) || (p[2] == '.' && IsHexDigit(p[3]))) {
            hex = true;
            result = std::from_chars(p + 2, last, value, std::chars_format::hex);
        } else {
            result = {p + 1, std::errc()};
        }
    } else if (IsDigit(*p) || *p == '.' || (*p | 0x20) == 'i' || (*p | 0x20) == 'n') {
        result = std::from_chars(p, last, value, std::chars_format::general);
    }
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    if (result.ec == std::errc::result_out_of_range)
        value = IsAboveTheRange(hex ? p + 2 : p, result.ptr, hex) ? HUGE_VAL : 0.0;
    if (end != nullptr)
        *end = result.ptr;
    return negative ? -value : value;
}

// ---- VEmpty

const VEmpty_info VEmpty::sInfo;

VEmpty_info::VEmpty_info() : VValueInfo(VK_EMPTY) {}
VEmpty_info::~VEmpty_info() = default;

VValue* VEmpty_info::Generate() const { return new VEmpty(); }
VValue* VEmpty_info::Generate(VBlob* /*blob*/) const { return new VEmpty(); }
VValue* VEmpty_info::LoadFromPtr(const void* /*data*/, bool /*refOnly*/) const { return new VEmpty(); }
void* VEmpty_info::ByteSwapPtr(void* data, bool /*fromNative*/) const { return data; }

VEmpty::~VEmpty() = default;

const VValueInfo* VEmpty::GetValueInfo() const { return &sInfo; }

VValue* VEmpty::Clone() const { return new VEmpty(); }

bool VEmpty::CanBeEvaluated() const { return false; }

CompareResult VEmpty::CompareTo(const VValueSingle& /*other*/, bool /*diacritical*/) const { return CR_UNCOMPARABLE; }

} // namespace corv
