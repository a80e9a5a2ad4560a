// One value held in an ODBC C type, with its conversions from and to the library's values.
#include "driver/convert/CSQLParser.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CRowForm.h"
#include "driver/convert/DateTimeText.h"
#include "driver/convert/StringUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using corv::ValueKind;
using corv::VBlob;
using corv::VDuration;
using corv::VFloat;
using corv::VString;
using corv::VTime;
using corv::VUUID;
using corv::VValueSingle;

namespace {

using uint128 = unsigned __int128;

/// The fraction fields of the C structures count billionths of a second.
constexpr uint64_t kNanosecondsPerMillisecond = 1000000;

/// The further text kinds, which the driver treats as text.
constexpr ValueKind kTextKinds[] = {corv::VK_STRING, 14, 19, 20};

bool IsTextKind(ValueKind kind) {
    return std::find(std::begin(kTextKinds), std::end(kTextKinds), kind) != std::end(kTextKinds);
}

bool IsIntegerKind(ValueKind kind) { return kind >= corv::VK_BOOLEAN && kind <= corv::VK_LONG8; }

/// Times and durations give numbers as their milliseconds divided by 1000: seconds.
bool IsTimeKind(ValueKind kind) { return kind == corv::VK_TIME || kind == corv::VK_DURATION; }

ValueKind KindOf(const VValueSingle& value) { return value.GetValueInfo()->GetKind(); }

/// The size a C type is loaded with whatever length comes with it; 0 for the types that take the length.
int64_t FixedLoadLength(Eodbc3Type cType) {
    switch (cType) {
    case eODBC_UNKNOWN:
    case eODBC_REAL:
        return 4;
    case eODBC_CHAR:
    case eODBC_WCHAR:
    case eODBC_BINARY:
        return 0;
    default:
        // GUID among them: its 16 bytes are read whatever length the caller gives.
        return ODBCParsing::GetByteSize(cType, 0);
    }
}

/// The decimal digits of a 128-bit magnitude.
std::string DecimalText(uint128 magnitude) {
    std::string digits;
    do {
        digits.push_back(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

VFloat DecimalFromText(const std::string& text) {
    VFloat number;
    number.FromString(VString(text.c_str()));
    return number;
}

/// The decimal of a finite double's shortest text (StringUtils::WriteRealText); null for an infinity or a NaN.
VFloat DecimalOfReal(double value) {
    if (!std::isfinite(value))
        return VFloat(value);
    char text[StringUtils::kRealTextCapacity + 1];
    text[StringUtils::WriteRealText(value, text)] = 0;
    return DecimalFromText(text);
}

/// The value as a decimal; false when it is no number (a real that is not finite).
bool ToDecimal(const VValueSingle& value, ValueKind kind, VFloat& out) {
    if (IsTimeKind(kind)) {
        out = DecimalFromText(std::to_string(value.GetLong8OrMilliSeconds()) + "e-3");
        return true;
    }
    if (kind == corv::VK_REAL) {
        // The double's own digits, not the library's 15.
        out = DecimalOfReal(value.GetReal());
        return !out.IsNull();
    }
    value.GetFloat(out);
    return true;
}

/// The integer part of a decimal, truncated toward zero, as a magnitude and a sign; false when the
/// magnitude needs more than 128 bits.
bool IntegerPart(const VFloat& number, uint128& magnitude, bool& negative) {
    magnitude = 0;
    negative = number.Sign() < 0;
    // 10^39 is above 2^128: no need to write out the digits of a larger number.
    if (number.Sign() != 0 && number.Exponent() >= 39)
        return false;
    VString text;
    number.GetString(text);
    constexpr uint128 kMax = ~uint128(0);
    for (int32_t i = 1; i <= text.GetLength(); ++i) {
        const corv::UniChar c = text.GetUniChar(i);
        if (c == '-')
            continue;
        if (c < '0' || c > '9')
            break;
        const unsigned digit = unsigned(c - '0');
        if (magnitude > (kMax - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

/// UTF-16 units at an address that need not be aligned, read as an array.
struct UnalignedUnits {
    const uint8_t* fBytes;
    corv::UniChar operator[](int64_t i) const {
        corv::UniChar unit;
        std::memcpy(&unit, fBytes + 2 * i, sizeof unit);
        return unit;
    }
};

/// The bytes of a text's units, aligned or not.
inline const uint8_t* UnitBytes(UnalignedUnits units) { return units.fBytes; }
inline const uint8_t* UnitBytes(const corv::UniChar* units) { return reinterpret_cast<const uint8_t*>(units); }

/// Four units from `bytes`, each in a 16-bit lane, the first in the lowest on a little-endian host.
inline uint64_t LoadFourUnits(const uint8_t* bytes) {
    uint64_t four;
    std::memcpy(&four, bytes, sizeof four);
    return four;
}

/// The lanes of four units hold the unit in the lowest, as the packing of four units into one word needs.
constexpr bool kLanesInOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

/// Whether every unit is an ASCII character, four units at a time: each 16-bit lane holds units or'ed together,
/// ASCII when none has a bit from 0x80 up.
template <class UNITS> bool IsASCII(UNITS units, int64_t length) {
    const uint8_t* const bytes = UnitBytes(units);
    uint64_t seen = 0;
    int64_t i = 0;
    for (; i + 4 <= length; i += 4)
        seen |= LoadFourUnits(bytes + 2 * i);
    for (; i < length; ++i)
        seen |= units[i];
    return (seen & 0xFF80FF80FF80FF80u) == 0;
}

/// Whether one of four units in 16-bit lanes is half of a surrogate pair: a lane is 0 where its unit is from 0xD800
/// to 0xDFFF, and the borrow of the subtraction marks a lane of 0.
inline bool HasSurrogateInFour(uint64_t four) {
    const uint64_t marks = (four & 0xF800F800F800F800u) ^ 0xD800D800D800D800u;
    return ((marks - 0x0001000100010001u) & ~marks & 0x8000800080008000u) != 0;
}

/// Whether a unit is half of a surrogate pair, four units at a time, the last four those that end the text.
template <class UNITS> bool HasSurrogate(UNITS units, int64_t length) {
    if (length < 4) {
        for (int64_t i = 0; i < length; ++i) {
            if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
                return true;
        }
        return false;
    }
    const uint8_t* const bytes = UnitBytes(units);
    for (int64_t i = 0; i < length - 4; i += 4) {
        if (HasSurrogateInFour(LoadFourUnits(bytes + 2 * i)))
            return true;
    }
    return HasSurrogateInFour(LoadFourUnits(bytes + 2 * (length - 4)));
}

/// The low bytes of four units in 16-bit lanes, each below 0x100, gathered into the four low bytes in order.
inline uint32_t PackFourUnits(uint64_t four) {
    four = (four | (four >> 8)) & 0x0000FFFF0000FFFFu;
    return uint32_t(four | (four >> 16));
}

/// When every one of the `length` units is ASCII, writes each as its byte and answers true; else writes nothing and
/// answers false. Eight units at a time: a scan of the units, then their bytes stored; the last eight (or four) are
/// those that end the text, which may overlap the ones before and store the same bytes again.
template <class UNITS>
[[gnu::always_inline]] inline bool NarrowASCII(UNITS units, int64_t length, unsigned char* __restrict out) {
    const uint8_t* const bytes = UnitBytes(units);
    if (!kLanesInOrder || length < 4) {
        if (!IsASCII(units, length))
            return false;
        for (int64_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(units[i]);
        return true;
    }
    if (length < 8) {
        const uint64_t first = LoadFourUnits(bytes);
        const uint64_t last = LoadFourUnits(bytes + 2 * (length - 4));
        if (((first | last) & 0xFF80FF80FF80FF80u) != 0)
            return false;
        const uint32_t low = PackFourUnits(first);
        const uint32_t high = PackFourUnits(last);
        std::memcpy(out + length - 4, &high, sizeof high);
        std::memcpy(out, &low, sizeof low);
        return true;
    }
#if defined(__SSE2__)
    // Eight units a vector: a scan of them all, then sixteen packed into their bytes at a time; the last vectors are
    // those that end the text.
    auto load = [bytes](int64_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * at)); };
    const int64_t lastStart = length - 8;
    __m128i seen = _mm_or_si128(load(0), load(lastStart));
    for (int64_t i = 8; i < lastStart; i += 8)
        seen = _mm_or_si128(seen, load(i));
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, high), _mm_setzero_si128())) != 0xFFFF)
        return false;
    // The bytes of the eight units from `at`, and of the sixteen from `at`, stored at the same place of `out`.
    auto storeEight = [&](int64_t at) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(load(at), load(at)));
    };
    auto storeSixteen = [&](int64_t at) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(load(at), load(at + 8)));
    };
    if (length < 16) {
        storeEight(0);
        storeEight(lastStart);
        return true;
    }
    for (int64_t i = 0; i < length - 16; i += 16)
        storeSixteen(i);
    storeSixteen(length - 16);
    return true;
#else
    // The first eight and the last eight, then those between them.
    const int64_t lastStart = length - 8;
    uint64_t seen = LoadFourUnits(bytes) | LoadFourUnits(bytes + 8) | LoadFourUnits(bytes + 2 * lastStart) |
                    LoadFourUnits(bytes + 2 * lastStart + 8);
    for (int64_t i = 8; i < lastStart; i += 8)
        seen |= LoadFourUnits(bytes + 2 * i) | LoadFourUnits(bytes + 2 * i + 8);
    if ((seen & 0xFF80FF80FF80FF80u) != 0)
        return false;
    auto storeEight = [&](int64_t at) {
        const uint64_t eight = uint64_t(PackFourUnits(LoadFourUnits(bytes + 2 * at))) |
                               uint64_t(PackFourUnits(LoadFourUnits(bytes + 2 * at + 8))) << 32;
        std::memcpy(out + at, &eight, sizeof eight);
    };
    storeEight(0);
    for (int64_t i = 8; i < lastStart; i += 8)
        storeEight(i);
    storeEight(lastStart);
    return true;
#endif
}

/// Writes each of `length` units as the wchar_t of the same value, then a zero wchar_t: four units at a time, the
/// last four those that end the text, which may store the same characters again. Requires: no unit is half of a
/// surrogate pair.
template <class UNITS> void WidenUnits(UNITS units, int64_t length, unsigned char* __restrict out) {
    constexpr int64_t kUnit = sizeof(wchar_t);
    if constexpr (kLanesInOrder && kUnit == 4) {
        if (length >= 4) {
            const uint8_t* const bytes = UnitBytes(units);
            auto storeFour = [&](int64_t at) {
                // Each lane moved into the low half of its own 32 bits.
                const uint64_t four = LoadFourUnits(bytes + 2 * at);
                const uint64_t low = (four & 0xFFFFu) | ((four & 0xFFFF0000u) << 16);
                const uint64_t high = ((four >> 32) & 0xFFFFu) | ((four >> 16) & 0xFFFF00000000u);
                std::memcpy(out + at * kUnit, &low, sizeof low);
                std::memcpy(out + at * kUnit + 8, &high, sizeof high);
            };
            for (int64_t i = 0; i < length - 4; i += 4)
                storeFour(i);
            storeFour(length - 4);
            const wchar_t zero = L'\0';
            std::memcpy(out + length * kUnit, &zero, sizeof zero);
            return;
        }
    }
    for (int64_t i = 0; i <= length; ++i) {
        const wchar_t c = i < length ? wchar_t(units[i]) : L'\0';
        std::memcpy(out + i * kUnit, &c, sizeof c);
    }
}

/// A fixed C value read from bytes that need not be aligned.
template <class T> T ReadFixed(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

/// The Boolean, integer, real and decimal kinds.
bool IsNumberKind(ValueKind kind) { return IsIntegerKind(kind) || kind == corv::VK_REAL || kind == corv::VK_FLOAT; }

/// A number of seconds as milliseconds, truncated toward zero; false when they need more than 64 bits.
bool MillisecondsOfSeconds(const VValueSingle& value, ValueKind kind, int64_t& out) {
    if (IsIntegerKind(kind))
        return !__builtin_mul_overflow(value.GetLong8(), VDuration::kMillisecondsPerSecond, &out);
    const double milliseconds = value.GetReal() * double(VDuration::kMillisecondsPerSecond);
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= 0x1p63)
        return false;
    out = int64_t(milliseconds);
    return true;
}

/// The value as a real; times and durations in seconds.
double RealOf(const VValueSingle& value) {
    if (IsTimeKind(KindOf(value)))
        return double(value.GetLong8OrMilliSeconds()) / double(VDuration::kMillisecondsPerSecond);
    return value.GetReal();
}

/// The text of a duration: "hh:mm:ss", as DateTimeText writes a time of day, then a point and three digits of
/// milliseconds when there are any; the hours have as many digits as there are, and a negative duration begins with
/// "-".
VString DurationText(const VDuration& duration) {
    const int64_t count = duration.ConvertToMilliseconds();
    uint64_t milliseconds = count < 0 ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    const uint64_t hours = milliseconds / VDuration::kMillisecondsPerHour;
    milliseconds %= VDuration::kMillisecondsPerHour;
    const auto minutes = unsigned(milliseconds / VDuration::kMillisecondsPerMinute);
    const auto seconds = unsigned(milliseconds % VDuration::kMillisecondsPerMinute / VDuration::kMillisecondsPerSecond);
    const auto fraction = unsigned(milliseconds % VDuration::kMillisecondsPerSecond);
    char text[48];
    int length = std::snprintf(text, sizeof text, "%s%02llu:%02u:%02u", count < 0 ? "-" : "",
                               static_cast<unsigned long long>(hours), minutes, seconds);
    if (fraction != 0)
        std::snprintf(text + length, sizeof text - size_t(length), ".%03u", fraction);
    return VString(text);
}

/// A time as ODBC writes a timestamp in text, from its UTC fields (as the timestamp structure is filled):
/// DateTimeText::StampText, "yyyy-mm-dd hh:mm:ss" followed by ".fff" when there are milliseconds, also at midnight.
VString TimeText(const VTime& time) {
    int16_t f[7] = {};
    time.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return DateTimeText::StampText(TIMESTAMP_STRUCT{f[0], SQLUSMALLINT(f[1]), SQLUSMALLINT(f[2]), SQLUSMALLINT(f[3]),
                                                    SQLUSMALLINT(f[4]), SQLUSMALLINT(f[5]),
                                                    SQLUINTEGER(uint64_t(f[6]) * kNanosecondsPerMillisecond)});
}

int HexDigit(corv::UniChar c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

bool IsHexDigit(corv::UniChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// The 16 bytes of a UUID written as text: 32 hexadecimal digits, with or without the hyphens of the usual form and
/// the braces around it. False for any other text.
bool UUIDOfText(const VString& text, corv::VUUIDBuffer& out) {
    const VString trimmed = StringUtils::Trimmed(text);
    int32_t first = 1;
    int32_t last = trimmed.GetLength();
    if (last >= 2 && trimmed.GetUniChar(1) == '{' && trimmed.GetUniChar(last) == '}') {
        ++first;
        --last;
    }
    int32_t digits = 0;
    for (int32_t i = first; i <= last; ++i) {
        const corv::UniChar c = trimmed.GetUniChar(i);
        if (c == '-')
            continue;
        if (!IsHexDigit(c) || digits == 32)
            return false;
        const auto half = uint8_t(HexDigit(c));
        out.fBytes[digits / 2] = digits % 2 == 0 ? uint8_t(half << 4) : uint8_t(out.fBytes[digits / 2] | half);
        ++digits;
    }
    return digits == 32;
}

/// The identifier's bytes as the fields of the structure: the first three fields are the first eight bytes read
/// most significant byte first (as the text form shows them), held in the machine's order.
SQLGUID GUIDOfBytes(const corv::VUUIDBuffer& bytes) {
    const uint8_t* b = bytes.fBytes;
    SQLGUID guid{};
    guid.Data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    guid.Data2 = uint16_t((b[4] << 8) | b[5]);
    guid.Data3 = uint16_t((b[6] << 8) | b[7]);
    std::memcpy(guid.Data4, b + 8, sizeof guid.Data4);
    return guid;
}

corv::VUUIDBuffer BytesOfGUID(const SQLGUID& guid) {
    corv::VUUIDBuffer bytes{};
    uint8_t* b = bytes.fBytes;
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(guid.Data1 >> (24 - 8 * i));
    b[4] = uint8_t(guid.Data2 >> 8);
    b[5] = uint8_t(guid.Data2);
    b[6] = uint8_t(guid.Data3 >> 8);
    b[7] = uint8_t(guid.Data3);
    std::memcpy(b + 8, guid.Data4, sizeof guid.Data4);
    return bytes;
}

/// What a value is, for the conversions that ODBC defines.
enum class ESource { eText, eNumber, eTime, eDuration, eBytes, eIdentifier, eOther };

ESource SourceOf(ValueKind kind) {
    if (IsTextKind(kind))
        return ESource::eText;
    if (IsNumberKind(kind))
        return ESource::eNumber;
    switch (kind) {
    case corv::VK_TIME:
        return ESource::eTime;
    case corv::VK_DURATION:
        return ESource::eDuration;
    case corv::VK_BLOB:
        return ESource::eBytes;
    case corv::VK_UUID:
        return ESource::eIdentifier;
    default:
        return ESource::eOther;
    }
}

/// Whether ODBC defines the conversion of a value of the kind into the C type: a text converts into every C type;
/// every value into the texts and into bytes; numbers into the numbers and the interval; times (the dates) into the
/// date and time types; durations (the times) into the time types and the interval; identifiers into GUID. Kinds the
/// server does not send are left to the conversions themselves.
bool IsDefinedConversion(ValueKind kind, Eodbc3Type cType) {
    const ESource source = SourceOf(kind);
    if (source == ESource::eText || source == ESource::eOther || ODBCParsing::IsTextOrBytesType(cType))
        return true;
    if (ODBCParsing::IsNumberType(cType))
        return source == ESource::eNumber;
    switch (cType) {
    case eODBC_TYPE_DATE:
        return source == ESource::eTime;
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
        return source == ESource::eTime || source == ESource::eDuration;
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return source == ESource::eNumber || source == ESource::eDuration;
    case eODBC_GUID:
        return source == ESource::eIdentifier;
    default:
        return true;
    }
}

} // namespace

// ---- Life ------------------------------------------------------------------------------------------------

CSQLParser::CSQLParser() : fBuffer(fInline), fCharSet(corv::VTC_UTF8) {}

CSQLParser::~CSQLParser() { _FreeBuffer(); }

CSQLParser::CSQLParser(const CSQLParser& other) : CSQLParser() { _Clone(other); }

CSQLParser& CSQLParser::operator=(const CSQLParser& other) {
    if (this != &other)
        _Clone(other);
    return *this;
}

CSQLParser::CSQLParser(bool value) : CSQLParser() { _InitFixed(eODBC_BIT, static_cast<unsigned char>(value)); }
CSQLParser::CSQLParser(signed char value) : CSQLParser() { _InitFixed(eODBC_TINYINT, value); }
CSQLParser::CSQLParser(unsigned char value) : CSQLParser() { _InitFixed(eODBC_TINYINT, value); }
CSQLParser::CSQLParser(int16_t value) : CSQLParser() { _InitFixed(eODBC_SMALLINT, value); }
CSQLParser::CSQLParser(uint16_t value) : CSQLParser() { _InitFixed(eODBC_SMALLINT, value); }
CSQLParser::CSQLParser(int32_t value) : CSQLParser() { _InitFixed(eODBC_INTEGER, value); }
CSQLParser::CSQLParser(uint32_t value) : CSQLParser() { _InitFixed(eODBC_INTEGER, value); }
CSQLParser::CSQLParser(int64_t value) : CSQLParser() { _InitFixed(eODBC_BIGINT, value); }
CSQLParser::CSQLParser(uint64_t value) : CSQLParser() { _InitFixed(eODBC_BIGINT, value); }
CSQLParser::CSQLParser(float value) : CSQLParser() { _InitFixed(eODBC_REAL, value); }
CSQLParser::CSQLParser(double value) : CSQLParser() { _InitFixed(eODBC_DOUBLE, value); }
CSQLParser::CSQLParser(const DATE_STRUCT& value) : CSQLParser() { _InitFixed(eODBC_TYPE_DATE, value); }
CSQLParser::CSQLParser(const TIME_STRUCT& value) : CSQLParser() { _InitFixed(eODBC_TYPE_TIME, value); }
CSQLParser::CSQLParser(const TIMESTAMP_STRUCT& value) : CSQLParser() { _InitFixed(eODBC_TYPE_TIMESTAMP, value); }
CSQLParser::CSQLParser(const SQL_INTERVAL_STRUCT& value) : CSQLParser() {
    _InitFixed(eODBC_INTERVAL_DAY_TO_SECOND, value);
}
CSQLParser::CSQLParser(const SQL_NUMERIC_STRUCT& value) : CSQLParser() { _InitFixed(eODBC_NUMERIC, value); }
CSQLParser::CSQLParser(const SQLGUID& value) : CSQLParser() { _InitFixed(eODBC_GUID, value); }

CSQLParser::CSQLParser(corv::CharSet charSet, const char* text) : CSQLParser() {
    fCharSet = charSet;
    _Init(eODBC_CHAR, text, SQL_NTS, true);
}

CSQLParser::CSQLParser(corv::CharSet charSet, const wchar_t* text) : CSQLParser() {
    fCharSet = charSet;
    _Init(eODBC_WCHAR, text, SQL_NTS, true);
}

// ---- Buffers ---------------------------------------------------------------------------------------------

bool CSQLParser::_AllocateOwned(int64_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size_t(std::max<int64_t>(size, 1))));
    if (block == nullptr)
        return false;
    _FreeBuffer();
    fBuffer = block;
    fCapacity = int32_t(size);
    fOutside = true;
    fOwned = true;
    return true;
}

bool CSQLParser::_FromBuffer(const void* bytes, int64_t length) {
    fTotalLength = bytes != nullptr ? int32_t(std::clamp<int64_t>(length, 0, INT32_MAX)) : 0;
    fHeldLength = std::min(fTotalLength, fCapacity);
    if (fHeldLength > 0)
        std::memcpy(fBuffer, bytes, size_t(fHeldLength));
    return fHeldLength > 0;
}

void CSQLParser::_FreeOwned() { std::free(fBuffer); }

void CSQLParser::_Flush() {
    _FreeBuffer();
    fCType = eODBC_UNKNOWN;
    fScale = 0;
    fCharSet = corv::VTC_UTF8;
}

void CSQLParser::_Clone(const CSQLParser& other) {
    if (this == &other)
        return;
    fCharSet = other.fCharSet;
    _Init(other.fCType, other._GetDataBuffer(), other.fHeldLength, true);
    fTotalLength = other.fTotalLength;
}

// ---- C values in -----------------------------------------------------------------------------------------

bool CSQLParser::_Init(Eodbc3Type cType, const void* data, int64_t length, bool copy) {
    _FreeBuffer();
    fCType = cType;
    const int64_t fixed = FixedLoadLength(cType);
    if (fixed > 0) {
        length = fixed;
    } else if (ODBCParsing::IsTextType(cType) && data != nullptr) {
        const int64_t unit = cType == eODBC_CHAR ? 1 : int64_t(sizeof(wchar_t));
        if (length == SQL_NULL_DATA) {
            fTotalLength = -1;
            return true;
        }
        if (length == SQL_NTS) {
            // The text and its terminator.
            length = StringUtils::TerminatedLength(cType, data) + unit;
        } else if (length < unit) {
            length = 0;
        } else {
            length -= length % unit;
            const auto* last = static_cast<const unsigned char*>(data) + length - unit;
            const bool terminated = std::all_of(last, last + unit, [](unsigned char b) { return b == 0; });
            if (!terminated && copy) {
                if (length + unit > INT32_MAX || !_AllocateOwned(length + unit))
                    return false;
                std::memcpy(fBuffer, data, size_t(length));
                std::memset(fBuffer + length, 0, size_t(unit));
                fTotalLength = fHeldLength = int32_t(length + unit);
                return true;
            }
        }
    } else if (length <= 0) {
        length = 0;
    }
    if (length > INT32_MAX)
        return false;
    if (!copy && data != nullptr) {
        fBuffer = static_cast<unsigned char*>(const_cast<void*>(data));
        fCapacity = fTotalLength = fHeldLength = int32_t(length);
        fOutside = true;
        return true;
    }
    // A value larger than the inline buffer is copied whole into a block of the parser's own.
    if (length > fCapacity && !_AllocateOwned(length))
        return false;
    if (data != nullptr)
        return _FromBuffer(data, length) || length == 0;
    std::memset(fBuffer, 0, size_t(length));
    fTotalLength = fHeldLength = int32_t(length);
    return true;
}

VValueSingle* CSQLParser::CreateVValue() const {
    // Characters and bytes of length 0 are the empty text and the empty blob, not NULL.
    if (fTotalLength < 0 ||
        (!ODBCParsing::IsTextOrBytesType(fCType) && (fHeldLength <= 0 || fHeldLength < FixedLoadLength(fCType))))
        return nullptr;
    const unsigned char* bytes = fBuffer;
    switch (fCType) {
    case eODBC_CHAR: {
        VString* text = VString::NewString(0);
        if (text == nullptr)
            return nullptr;
        const size_t length = strnlen(reinterpret_cast<const char*>(bytes), size_t(fHeldLength));
        text->FromBlock(bytes, uint32_t(length), fCharSet);
        return text;
    }
    case eODBC_WCHAR: {
        // The application's units are copied: its buffer need not be aligned for wchar_t.
        std::wstring units(size_t(fHeldLength) / sizeof(wchar_t), L'\0');
        std::memcpy(units.data(), bytes, units.size() * sizeof(wchar_t));
        VString* text = VString::NewString(0);
        if (text == nullptr)
            return nullptr;
        StringUtils::VStringFromODBCWString(units.c_str(), int32_t(units.size()), *text, false);
        return text;
    }
    case eODBC_BIT:
        return new corv::VBoolean(bytes[0] != 0);
    case eODBC_TINYINT:
        return new corv::VByte(ReadFixed<int8_t>(bytes));
    case eODBC_SMALLINT:
        return new corv::VWord(ReadFixed<int16_t>(bytes));
    case eODBC_INTEGER:
        return new corv::VLong(ReadFixed<int32_t>(bytes));
    case eODBC_BIGINT:
        return new corv::VLong8(ReadFixed<int64_t>(bytes));
    case eODBC_REAL:
        return new corv::VReal(ReadFixed<float>(bytes));
    case eODBC_DOUBLE:
        // A double travels as a decimal of every digit its shortest text has, which reads back as the same double.
        return new VFloat(DecimalOfReal(ReadFixed<double>(bytes)));
    case eODBC_TYPE_DATE: {
        const auto date = ReadFixed<DATE_STRUCT>(bytes);
        auto* time = new VTime;
        time->FromUTCTime(date.year, int16_t(date.month), int16_t(date.day), 0, 0, 0, 0);
        return time;
    }
    case eODBC_TYPE_TIME: {
        const auto clock = ReadFixed<TIME_STRUCT>(bytes);
        return new VDuration((int64_t(clock.hour) * 60 + clock.minute) * VDuration::kMillisecondsPerMinute +
                             int64_t(clock.second) * VDuration::kMillisecondsPerSecond);
    }
    case eODBC_TYPE_TIMESTAMP: {
        const auto stamp = ReadFixed<TIMESTAMP_STRUCT>(bytes);
        auto* time = new VTime;
        time->FromUTCTime(stamp.year, int16_t(stamp.month), int16_t(stamp.day), int16_t(stamp.hour),
                          int16_t(stamp.minute), int16_t(stamp.second),
                          int16_t(stamp.fraction / kNanosecondsPerMillisecond));
        return time;
    }
    case eODBC_INTERVAL_DAY_TO_SECOND: {
        // Every field is an unsigned 32-bit number: the count is made in 64 bits, where they all fit.
        const auto interval = ReadFixed<SQL_INTERVAL_STRUCT>(bytes);
        const SQL_DAY_SECOND_STRUCT& parts = interval.intval.day_second;
        const int64_t count =
            ((int64_t(parts.day) * 24 + parts.hour) * 60 + parts.minute) * VDuration::kMillisecondsPerMinute +
            int64_t(parts.second) * VDuration::kMillisecondsPerSecond +
            int64_t(parts.fraction / kNanosecondsPerMillisecond);
        return new VDuration(interval.interval_sign == SQL_TRUE ? -count : count);
    }
    case eODBC_GUID:
        return new VUUID(BytesOfGUID(ReadFixed<SQLGUID>(bytes)));
    case eODBC_BINARY:
        return new corv::VBlobWithPtr(bytes, uint32_t(fHeldLength));
    case eODBC_NUMERIC: {
        const auto numeric = ReadFixed<SQL_NUMERIC_STRUCT>(bytes);
        uint128 magnitude = 0;
        for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
            magnitude = (magnitude << 8) | numeric.val[i];
        // The value bytes divided by 10 to the power of the scale: the digits with an exponent of
        // minus the scale, exact for every scale.
        std::string text = numeric.sign == 0 ? "-" : "";
        text += DecimalText(magnitude) + "e" + std::to_string(-int(numeric.scale));
        return new VFloat(DecimalFromText(text));
    }
    default:
        return nullptr;
    }
}

VString CSQLParser::TextOfDuration(const VDuration& duration) { return DurationText(duration); }

VString CSQLParser::TextOfGUID(const SQLGUID& guid) {
    char text[48];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(guid.Data1),
                  unsigned(guid.Data2), unsigned(guid.Data3), unsigned(guid.Data4[0]), unsigned(guid.Data4[1]),
                  unsigned(guid.Data4[2]), unsigned(guid.Data4[3]), unsigned(guid.Data4[4]), unsigned(guid.Data4[5]),
                  unsigned(guid.Data4[6]), unsigned(guid.Data4[7]));
    return VString(text);
}

// ---- Library values out ----------------------------------------------------------------------------------

void CSQLParser::_Deliver(const unsigned char* bytes, int64_t total, int64_t offset, int32_t unit) {
    fTotalLength = int32_t(total);
    const int64_t step = std::max(unit, 1);
    int64_t start = std::clamp<int64_t>(offset, 0, total);
    start -= start % step;
    int64_t count = std::min<int64_t>(total - start, fCapacity);
    count -= count % step;
    if (count > 0)
        std::memcpy(fBuffer, bytes + start, size_t(count));
    fHeldLength = int32_t(count);
    // A piece of a text ends with a terminator; the last piece ends with the text's own.
    if (unit > 0 && count >= unit)
        std::memset(fBuffer + count - unit, 0, size_t(unit));
}

CSQLParser::EConversion CSQLParser::_Init(const VValueSingle& value, int16_t scale, int64_t offset) {
    fScale = scale;
    fTotalLength = 0;
    fHeldLength = 0;
    if (value.IsNull()) {
        fTotalLength = -1;
        return eConverted;
    }
    const ValueKind kind = KindOf(value);
    if (!IsDefinedConversion(kind, fCType))
        return eNotConvertible;
    // A text is read as the number a numeric C type holds: a text that is no number is refused, not read as 0.
    if (IsTextKind(kind) && ODBCParsing::IsNumberType(fCType)) {
        VString text;
        value.GetString(text);
        if (!StringUtils::IsNumericLiteral(text))
            return eInvalidCharacter;
    }
    switch (fCType) {
    case eODBC_CHAR:
    case eODBC_WCHAR:
        return _ToText(value, offset);
    case eODBC_BIT: {
        const unsigned char bit = value.GetLong() != 0 ? 1 : 0;
        _FromBuffer(&bit, sizeof bit);
        return eConverted;
    }
    case eODBC_TINYINT:
        return _ToInteger(value, 1);
    case eODBC_SMALLINT:
        return _ToInteger(value, 2);
    case eODBC_INTEGER:
        return _ToInteger(value, 4);
    case eODBC_BIGINT:
        return _ToInteger(value, 8);
    case eODBC_REAL: {
        const float real = float(RealOf(value));
        _FromBuffer(&real, sizeof real);
        return eConverted;
    }
    case eODBC_DOUBLE: {
        const double real = RealOf(value);
        _FromBuffer(&real, sizeof real);
        return eConverted;
    }
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
        return _ToDateTime(value);
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return _ToInterval(value);
    case eODBC_NUMERIC:
        return _ToNumeric(value);
    case eODBC_BINARY:
        return _ToBinary(value, offset);
    case eODBC_GUID: {
        // The structure's fields hold the identifier as its text form reads; a text gives the identifier it writes.
        corv::VUUIDBuffer bytes{};
        if (kind == corv::VK_UUID) {
            bytes = static_cast<const VUUID&>(value).GetBuffer();
        } else {
            VString text;
            value.GetString(text);
            if (!UUIDOfText(text, bytes))
                return eInvalidCharacter;
        }
        const SQLGUID guid = GUIDOfBytes(bytes);
        _FromBuffer(&guid, sizeof guid);
        return eConverted;
    }
    default:
        return eNotConvertible;
    }
}

namespace {

/// A value object, as the direct delivery reads it.
class ObjectSource {
public:
    explicit ObjectSource(const VValueSingle& value) : fValue(value), fKind(KindOf(value)) {}
    ValueKind Kind() const { return fKind; }
    int64_t Integer() const { return fValue.GetLong8(); }
    bool Real(double* out) const {
        *out = fValue.GetReal();
        return true;
    }
    bool TimeFields(int16_t f[7]) const {
        static_cast<const VTime&>(fValue).GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        return true;
    }
    /// The text's units. Requires: the value is a string.
    const corv::UniChar* Units() const { return static_cast<const VString&>(fValue).GetCPointer(); }
    int64_t Length() const { return static_cast<const VString&>(fValue).GetLength(); }
    /// The decimal's text length, and the text into `out` when it holds `room` bytes at least.
    size_t WriteDecimalText(char* out, size_t room) const {
        const auto& number = static_cast<const VFloat&>(fValue);
        const size_t length = number.GetFixedTextLength();
        if (length <= room)
            number.WriteFixedText(out);
        return length;
    }

private:
    const VValueSingle& fValue;
    const ValueKind fKind;
};

/// The value kind a kept form reads as.
constexpr ValueKind KindOfForm(ERowForm form) {
    switch (form) {
    case ERowForm::eWord:
        return corv::VK_WORD;
    case ERowForm::eLong:
        return corv::VK_LONG;
    case ERowForm::eLong8:
        return corv::VK_LONG8;
    case ERowForm::eReal:
        return corv::VK_REAL;
    case ERowForm::eTime:
        return corv::VK_TIME;
    case ERowForm::eText:
        return corv::VK_STRING;
    case ERowForm::eDecimal:
        return corv::VK_FLOAT;
    case ERowForm::eNone:
        break;
    }
    return corv::VK_EMPTY;
}

/// A stream form of the kind `Form` kept by the cache, as the direct delivery reads it: what the value object read
/// from it would give. A decimal gives no number (its double is left to the object). The kind is fixed when the
/// delivery is made, so that each form's delivery holds only its own cases; `kInline` writes a decimal's text with
/// the writer inline.
template <ERowForm Form, bool kInline = false> class FormSource {
public:
    explicit FormSource(const uint8_t* bytes) : fBytes(bytes) {}
    ValueKind Kind() const { return KindOfForm(Form); }
    int64_t Integer() const {
        switch (Form) {
        case ERowForm::eWord:
            return Load<int16_t>();
        case ERowForm::eLong:
            return Load<int32_t>();
        default:
            return Load<int64_t>();
        }
    }
    bool Real(double* out) const {
        if (Form == ERowForm::eDecimal)
            return false;
        *out = Form == ERowForm::eReal ? Load<double>() : double(Integer());
        return true;
    }
    bool TimeFields(int16_t f[7]) const { return VTime::FieldsOfStreamForm(fBytes, f); }
    UnalignedUnits Units() const { return UnalignedUnits{fBytes + 4}; }
    int64_t Length() const { return -int64_t(Load<int32_t>()); }
    size_t WriteDecimalText(char* out, size_t room) const {
        if constexpr (kInline)
            return VFloat::WriteSmallFormFixedTextInline(fBytes, out, room);
        else
            return VFloat::WriteSmallFormFixedText(fBytes, out, room);
    }

private:
    template <class T> T Load() const {
        T value;
        std::memcpy(&value, fBytes, sizeof value);
        return value;
    }

    const uint8_t* const fBytes;
};

/// The direct delivery of CSQLParser::DeliverDirect, from a value object or a kept stream form.
template <class Source>
[[gnu::always_inline]] inline bool Deliver(const Source& value, Eodbc3Type cType, corv::CharSet charSet, void* buffer,
                                           int64_t size, int32_t* outTotal) {
    const ValueKind kind = value.Kind();
    auto* __restrict const bytes = static_cast<unsigned char*>(buffer);
    auto fixed = [&](const auto& datum) {
        if (size < int64_t(sizeof datum))
            return false;
        std::memcpy(bytes, &datum, sizeof datum);
        *outTotal = int32_t(sizeof datum);
        return true;
    };
    switch (cType) {
    case eODBC_TINYINT:
    case eODBC_SMALLINT:
    case eODBC_INTEGER:
    case eODBC_BIGINT: {
        if (kind < corv::VK_BYTE || kind > corv::VK_LONG8)
            return false;
        const int64_t number = value.Integer();
        const int32_t width = cType == eODBC_TINYINT ? 1 : cType == eODBC_SMALLINT ? 2 : cType == eODBC_INTEGER ? 4 : 8;
        // As _ToInteger: a value that the signed or the unsigned type of the width holds.
        if (width < 8) {
            const int bits = width * 8;
            if (number < -(int64_t(1) << (bits - 1)) || number > (int64_t(1) << bits) - 1)
                return false;
        }
        if (size < width)
            return false;
        const auto raw = uint64_t(number);
        std::memcpy(bytes, &raw, size_t(width));
        *outTotal = width;
        return true;
    }
    case eODBC_REAL:
    case eODBC_DOUBLE: {
        if (!((kind >= corv::VK_BYTE && kind <= corv::VK_LONG8) || kind == corv::VK_REAL || kind == corv::VK_FLOAT))
            return false;
        double number = 0;
        if (!value.Real(&number))
            return false;
        return cType == eODBC_REAL ? fixed(float(number)) : fixed(number);
    }
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIMESTAMP: {
        int16_t f[7] = {};
        if (kind != corv::VK_TIME || !value.TimeFields(f))
            return false;
        if (cType == eODBC_TYPE_DATE)
            return fixed(DATE_STRUCT{f[0], SQLUSMALLINT(f[1]), SQLUSMALLINT(f[2])});
        // The structure's fields stored one by one where they lie, as the structure written whole would put them.
        if (size < int64_t(sizeof(TIMESTAMP_STRUCT)))
            return false;
        auto put = [bytes](size_t offset, auto field) { std::memcpy(bytes + offset, &field, sizeof field); };
        put(offsetof(TIMESTAMP_STRUCT, year), SQLSMALLINT(f[0]));
        put(offsetof(TIMESTAMP_STRUCT, month), SQLUSMALLINT(f[1]));
        put(offsetof(TIMESTAMP_STRUCT, day), SQLUSMALLINT(f[2]));
        put(offsetof(TIMESTAMP_STRUCT, hour), SQLUSMALLINT(f[3]));
        put(offsetof(TIMESTAMP_STRUCT, minute), SQLUSMALLINT(f[4]));
        put(offsetof(TIMESTAMP_STRUCT, second), SQLUSMALLINT(f[5]));
        put(offsetof(TIMESTAMP_STRUCT, fraction), SQLUINTEGER(uint64_t(f[6]) * kNanosecondsPerMillisecond));
        *outTotal = int32_t(sizeof(TIMESTAMP_STRUCT));
        return true;
    }
    case eODBC_CHAR: {
        if (charSet != corv::VTC_UTF8)
            return false;
        if (kind == corv::VK_FLOAT) {
            // The text and its terminator, or nothing written; a text longer than a double's display size is the
            // general conversion's to write.
            const size_t room = size > 1 ? size_t(std::min<int64_t>(size - 1, kDoubleDisplaySize)) : 0;
            const size_t length = value.WriteDecimalText(reinterpret_cast<char*>(bytes), room);
            if (length > room)
                return false;
            bytes[length] = 0;
            *outTotal = int32_t(length) + 1;
            return true;
        }
        if (kind == corv::VK_REAL) {
            // The shortest text of the double and its terminator, or nothing written.
            double number = 0;
            value.Real(&number);
            char text[StringUtils::kRealTextCapacity];
            const int32_t length = StringUtils::WriteRealText(number, text);
            if (length + 1 > size)
                return false;
            std::memcpy(bytes, text, size_t(length));
            bytes[length] = 0;
            *outTotal = length + 1;
            return true;
        }
        if (kind != corv::VK_STRING)
            return false;
        const auto units = value.Units();
        const int64_t length = value.Length();
        if (length + 1 > size || !NarrowASCII(units, length, bytes))
            return false;
        bytes[length] = 0;
        *outTotal = int32_t(length + 1);
        return true;
    }
    case eODBC_WCHAR: {
        if (kind != corv::VK_STRING)
            return false;
        const auto units = value.Units();
        const int64_t length = value.Length();
        constexpr int64_t kUnit = sizeof(wchar_t);
        if ((length + 1) * kUnit > size || (length + 1) * kUnit > INT32_MAX || HasSurrogate(units, length))
            return false;
        WidenUnits(units, length, bytes);
        *outTotal = int32_t((length + 1) * kUnit);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool CSQLParser::DeliverDirect(const VValueSingle& value, Eodbc3Type cType, corv::CharSet charSet, void* buffer,
                               int64_t size, int32_t* outTotal) {
    return Deliver(ObjectSource(value), cType, charSet, buffer, size, outTotal);
}

namespace {

/// The C type whose bytes are those of the form, which is then stored as it is; eODBC_UNKNOWN for the others.
constexpr Eodbc3Type CTypeOfSameBytes(ERowForm form) {
    switch (form) {
    case ERowForm::eWord:
        return eODBC_SMALLINT;
    case ERowForm::eLong:
        return eODBC_INTEGER;
    case ERowForm::eLong8:
        return eODBC_BIGINT;
    case ERowForm::eReal:
        return eODBC_DOUBLE;
    default:
        return eODBC_UNKNOWN;
    }
}

template <ERowForm Form, bool kInline = false>
[[gnu::always_inline]] inline bool DeliverFormOf(const uint8_t* bytes, Eodbc3Type cType, corv::CharSet charSet,
                                                 void* buffer, int64_t size, int32_t* outTotal) {
    // A number into the C type of its own bytes (the host's order, as the cache reads them) is a store.
    constexpr Eodbc3Type kSame = CTypeOfSameBytes(Form);
    if constexpr (kSame != eODBC_UNKNOWN) {
        constexpr int32_t kSize = int32_t(FixedRowFormSize(Form));
        if (cType == kSame) {
            if (size < kSize)
                return false;
            std::memcpy(buffer, bytes, size_t(kSize));
            *outTotal = kSize;
            return true;
        }
    }
    return Deliver(FormSource<Form, kInline>(bytes), cType, charSet, buffer, size, outTotal);
}

bool DeliverNoForm(const uint8_t*, Eodbc3Type, corv::CharSet, void*, int64_t, int32_t*) { return false; }

template <ERowForm Form> void DeliverFormColumnOf(const CSQLParser::FormColumn& column) {
    const uint8_t* const* cells = column.fCells;
    int32_t* totals = column.fTotals;
    char* data = column.fData;
    for (int64_t r = 0; r < column.fRows; ++r) {
        if (*totals >= 0) {
            int32_t total = 0;
            if (*cells == nullptr ||
                !DeliverFormOf<Form>(*cells, column.fCType, column.fCharSet, data, column.fSize, &total))
                total = 0;
            *totals = total;
        }
        cells += column.fCellStride;
        totals += column.fTotalStride;
        data += column.fStride;
    }
}

void DeliverNoFormColumn(const CSQLParser::FormColumn& column) {
    int32_t* totals = column.fTotals;
    for (int64_t r = 0; r < column.fRows; ++r, totals += column.fTotalStride) {
        if (*totals >= 0)
            *totals = 0;
    }
}

} // namespace

// In the order of ERowForm.
const CSQLParser::FormDelivery CSQLParser::kFormDeliveries[] = {
    DeliverNoForm,
    DeliverFormOf<ERowForm::eWord>,
    DeliverFormOf<ERowForm::eLong>,
    DeliverFormOf<ERowForm::eLong8>,
    DeliverFormOf<ERowForm::eReal>,
    DeliverFormOf<ERowForm::eTime>,
    DeliverFormOf<ERowForm::eText>,
    DeliverFormOf<ERowForm::eDecimal>,
};
static_assert(size_t(ERowForm::eDecimal) == 7, "one delivery for each form, in the order of ERowForm");

const CSQLParser::FormColumnDelivery CSQLParser::kFormColumnDeliveries[] = {
    DeliverNoFormColumn,
    DeliverFormColumnOf<ERowForm::eWord>,
    DeliverFormColumnOf<ERowForm::eLong>,
    DeliverFormColumnOf<ERowForm::eLong8>,
    DeliverFormColumnOf<ERowForm::eReal>,
    DeliverFormColumnOf<ERowForm::eTime>,
    DeliverFormColumnOf<ERowForm::eText>,
    DeliverFormColumnOf<ERowForm::eDecimal>,
};

uint64_t CSQLParser::DeliverRowForms(const uint8_t* const* cells, const ERowForm* kinds, size_t width,
                                     const FormTarget* targets, size_t count, corv::CharSet charSet, int64_t offset) {
    uint64_t left = 0;
    for (size_t b = 0; b < count; ++b) {
        const FormTarget& target = targets[b];
        const auto column = size_t(target.fColumn);
        const uint8_t* form = column < width ? cells[column] : nullptr;
        int32_t total = 0;
        char* const data = target.fData + offset;
        bool done = false;
        if (form != nullptr) {
            // Each kind's delivery inline in the loop, whose state then stays in registers.
            const Eodbc3Type cType = target.fCType;
            const int64_t size = target.fSize;
            switch (kinds[column]) {
            case ERowForm::eWord:
                done = DeliverFormOf<ERowForm::eWord>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eLong:
                done = DeliverFormOf<ERowForm::eLong>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eLong8:
                done = DeliverFormOf<ERowForm::eLong8>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eReal:
                done = DeliverFormOf<ERowForm::eReal>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eTime:
                done = DeliverFormOf<ERowForm::eTime>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eText:
                done = DeliverFormOf<ERowForm::eText>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eDecimal:
                done = DeliverFormOf<ERowForm::eDecimal, true>(form, cType, charSet, data, size, &total);
                break;
            case ERowForm::eNone:
                break;
            default:
                // The cache's forms are its own: no other kind is held.
                __builtin_unreachable();
            }
        }
        if (!done) {
            left |= uint64_t(1) << b;
            continue;
        }
        SQLLEN* const octetLength = target.fOctetLength;
        if (octetLength != nullptr)
            *reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(octetLength) + offset) = SQLLEN(total - target.fUnit);
        if (target.fIndicator != nullptr)
            *reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(target.fIndicator) + offset) = 0;
    }
    return left;
}

bool CSQLParser::_DeliverUnits(const VString& text, int64_t offset) {
    const corv::UniChar* __restrict units = text.GetCPointer();
    const int64_t length = text.GetLength();
    unsigned char* __restrict const buffer = fBuffer;
    if (fCType == eODBC_CHAR) {
        if (fCharSet != corv::VTC_UTF8 || !IsASCII(units, length))
            return false;
        // The text and its terminator, from the offset on, as much as the buffer holds.
        const int64_t total = length + 1;
        const int64_t start = std::clamp<int64_t>(offset, 0, total);
        const int64_t count = std::min<int64_t>(total - start, fCapacity);
        const int64_t copied = std::clamp<int64_t>(length - start, 0, count);
        for (int64_t k = 0; k < copied; ++k)
            buffer[k] = static_cast<unsigned char>(units[start + k]);
        if (count > copied)
            std::memset(buffer + copied, 0, size_t(count - copied));
        if (count > 0)
            buffer[count - 1] = 0;
        fTotalLength = int32_t(total);
        fHeldLength = int32_t(count);
        return true;
    }
    constexpr int64_t kUnit = sizeof(wchar_t);
    if (fCType != eODBC_WCHAR || (length + 1) * kUnit > INT32_MAX || HasSurrogate(units, length))
        return false;
    const int64_t total = (length + 1) * kUnit;
    int64_t start = std::clamp<int64_t>(offset, 0, total);
    start -= start % kUnit;
    int64_t count = std::min<int64_t>(total - start, fCapacity);
    count -= count % kUnit;
    const int64_t characters = count / kUnit;
    const int64_t first = start / kUnit;
    for (int64_t k = 0; k < characters; ++k) {
        // The last character delivered is the terminator, of a piece as of the whole text.
        const wchar_t c = k + 1 < characters && first + k < length ? wchar_t(units[first + k]) : L'\0';
        std::memcpy(buffer + k * kUnit, &c, sizeof c);
    }
    fTotalLength = int32_t(total);
    fHeldLength = int32_t(count);
    return true;
}

bool CSQLParser::_DeliverHex(const VBlob& blob, int64_t offset) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Two upper-case digits a byte and the terminator, a character of the C type each: only the characters of the
    // piece asked for are written, from the blob's bytes where they lie.
    const int64_t unit = fCType == eODBC_CHAR ? 1 : int64_t(sizeof(wchar_t));
    const int64_t digits = int64_t(blob.GetSize()) * 2;
    const int64_t total = (digits + 1) * unit;
    if (total > INT32_MAX)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(blob.GetDataPtr());
    int64_t start = std::clamp<int64_t>(offset, 0, total);
    start -= start % unit;
    int64_t count = std::min<int64_t>(total - start, fCapacity);
    count -= count % unit;
    const int64_t first = start / unit;
    const int64_t characters = count / unit;
    for (int64_t k = 0; k < characters; ++k) {
        // The last character delivered is the terminator, of a piece as of the whole text.
        const int64_t j = first + k;
        wchar_t c = 0;
        if (k + 1 < characters && j < digits)
            c = wchar_t(kDigits[j % 2 == 0 ? bytes[j / 2] >> 4 : bytes[j / 2] & 0x0F]);
        if (unit == 1)
            fBuffer[k] = static_cast<unsigned char>(c);
        else
            std::memcpy(fBuffer + k * unit, &c, sizeof c);
    }
    fTotalLength = int32_t(total);
    fHeldLength = int32_t(count);
    return true;
}

CSQLParser::EConversion CSQLParser::_ToText(const VValueSingle& value, int64_t offset) {
    const ValueKind kind = KindOf(value);
    // The usual texts go straight into the buffer: a string whose units are the target's characters, and the text
    // of a decimal, which is ASCII.
    if (kind == corv::VK_STRING && _DeliverUnits(static_cast<const VString&>(value), offset))
        return eConverted;
    if (kind == corv::VK_FLOAT && static_cast<const VFloat&>(value).GetFixedTextLength() > size_t(kDoubleDisplaySize)) {
        // A decimal whose plain text is longer than a double's display size is written in scientific notation when
        // that is short enough: every digit is kept either way.
        const std::string scientific = static_cast<const VFloat&>(value).GetScientificText();
        if (scientific.size() <= size_t(kDoubleDisplaySize))
            return _ToText(VString(scientific.c_str()), offset);
    }
    if (kind == corv::VK_FLOAT && fCType == eODBC_CHAR && fCharSet == corv::VTC_UTF8) {
        const auto& number = static_cast<const VFloat&>(value);
        const size_t length = number.GetFixedTextLength();
        char small[64];
        std::string large;
        char* fixed = small;
        if (length >= sizeof small) {
            large.resize(length + 1);
            fixed = large.data();
        }
        number.WriteFixedText(fixed);
        fixed[length] = 0;
        _Deliver(reinterpret_cast<const unsigned char*>(fixed), int64_t(length) + 1, offset, 1);
        return eConverted;
    }
    if (kind == corv::VK_REAL) {
        // The shortest text that reads back as the same double, not the library's 14 digits.
        char real[StringUtils::kRealTextCapacity + 1];
        const int32_t length = StringUtils::WriteRealText(value.GetReal(), real);
        real[length] = 0;
        if (fCType == eODBC_CHAR) {
            // ASCII, the same bytes in every character set the driver takes.
            _Deliver(reinterpret_cast<const unsigned char*>(real), length + 1, offset, 1);
        } else {
            wchar_t units[StringUtils::kRealTextCapacity + 1];
            for (int32_t i = 0; i < length; ++i)
                units[i] = wchar_t(real[i]);
            units[length] = 0;
            _Deliver(reinterpret_cast<const unsigned char*>(units), (int64_t(length) + 1) * int64_t(sizeof(wchar_t)),
                     offset, int32_t(sizeof(wchar_t)));
        }
        return eConverted;
    }
    if (kind == corv::VK_BLOB)
        return _DeliverHex(static_cast<const VBlob&>(value), offset) ? eConverted : eNoRoom;
    VString text;
    if (kind == corv::VK_DURATION)
        text = DurationText(static_cast<const VDuration&>(value));
    else if (kind == corv::VK_UUID)
        text = TextOfGUID(GUIDOfBytes(static_cast<const VUUID&>(value).GetBuffer()));
    else if (kind == corv::VK_TIME)
        text = TimeText(static_cast<const VTime&>(value));
    else if (kind == corv::VK_BOOLEAN)
        text = VString(value.GetBoolean() ? "1" : "0"); // a bit's text, not the words of a Boolean's
    else
        value.GetString(text);
    if (fCType == eODBC_CHAR) {
        int32_t size = 0;
        char* block = StringUtils::CreateCString(fCharSet, text, &size);
        if (block != nullptr)
            _Deliver(reinterpret_cast<const unsigned char*>(block), size, offset, 1);
        std::free(block);
        return eConverted;
    }
    // A UTF-16 unit gives at most one character.
    const int64_t room = int64_t(text.GetLength()) + 1;
    if (room * int64_t(sizeof(wchar_t)) > INT32_MAX)
        return eNoRoom;
    std::unique_ptr<wchar_t[]> units(new wchar_t[size_t(room)]);
    const int32_t characters = StringUtils::CopyToUTF32(text, units.get(), text.GetLength());
    units[size_t(characters)] = 0;
    _Deliver(reinterpret_cast<const unsigned char*>(units.get()), (int64_t(characters) + 1) * int64_t(sizeof(wchar_t)),
             offset, int32_t(sizeof(wchar_t)));
    return eConverted;
}

CSQLParser::EConversion CSQLParser::_ToInteger(const VValueSingle& value, int32_t bytes) {
    const ValueKind kind = KindOf(value);
    uint128 magnitude = 0;
    bool negative = false;
    if (IsIntegerKind(kind) || IsTimeKind(kind)) {
        const int64_t number =
            IsTimeKind(kind) ? value.GetLong8OrMilliSeconds() / VDuration::kMillisecondsPerSecond : value.GetLong8();
        negative = number < 0;
        magnitude = negative ? uint128(uint64_t(0) - uint64_t(number)) : uint128(number);
    } else if (kind == corv::VK_REAL) {
        const double real = std::trunc(value.GetReal());
        if (!std::isfinite(real) || std::fabs(real) >= 0x1p64)
            return eOutOfRange;
        negative = real < 0;
        magnitude = uint128(std::fabs(real));
    } else {
        VFloat number;
        if (!ToDecimal(value, kind, number) || !IntegerPart(number, magnitude, negative))
            return eOutOfRange;
    }
    // The normalised C types do not tell a signed target from an unsigned one: a value that one of
    // the two holds is delivered.
    const int bits = bytes * 8;
    const uint128 limit = negative ? uint128(1) << (bits - 1) : (uint128(1) << bits) - 1;
    if (magnitude > limit)
        return eOutOfRange;
    const uint64_t raw = negative ? uint64_t(0) - uint64_t(magnitude) : uint64_t(magnitude);
    _FromBuffer(&raw, bytes);
    return eConverted;
}

CSQLParser::EConversion CSQLParser::_ToNumeric(const VValueSingle& value) {
    VFloat number;
    if (!ToDecimal(value, KindOf(value), number))
        return eOutOfRange;
    // A scale with bit 15 set counts as 0; the structure holds at most 15 decimal digits here.
    const int32_t scale = (uint16_t(fScale) & 0x8000) != 0 ? 0 : std::min<int32_t>(fScale, 15);
    VFloat scaled;
    number.Abs(scaled);
    scaled.Multiply(scaled, DecimalFromText("1e" + std::to_string(scale)));
    // Halves are rounded up.
    scaled.Add(scaled, DecimalFromText("0.5"));
    scaled.Floor(scaled);
    uint128 magnitude = 0;
    bool negative = false;
    if (!IntegerPart(scaled, magnitude, negative))
        return eOutOfRange;
    SQL_NUMERIC_STRUCT numeric{};
    // The precision the application gave the target (the driver's default when it gave none), within what the
    // structure's 16 value bytes hold.
    const int16_t precision = fPrecision > 0 ? fPrecision : kNumericDefaultPrecision;
    numeric.precision = SQLCHAR(std::min<int16_t>(precision, 38));
    numeric.scale = SQLSCHAR(scale);
    numeric.sign = number.Sign() < 0 ? 0 : 1;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
        numeric.val[i] = SQLCHAR(magnitude >> (8 * i));
    _FromBuffer(&numeric, sizeof numeric);
    return eConverted;
}

CSQLParser::EConversion CSQLParser::_ToBinary(const VValueSingle& value, int64_t offset) {
    const ValueKind kind = KindOf(value);
    if (kind == corv::VK_BLOB) {
        const auto& blob = static_cast<const VBlob&>(value);
        _Deliver(static_cast<const unsigned char*>(blob.GetDataPtr()), blob.GetSize(), offset, 0);
        return eConverted;
    }
    if (kind == corv::VK_REAL) {
        // A double is its 8 bytes, whole: a buffer that cannot hold them gets nothing.
        const double real = value.GetReal();
        if (offset == 0 && fCapacity < int32_t(sizeof real))
            return eOutOfRange;
        _Deliver(reinterpret_cast<const unsigned char*>(&real), sizeof real, offset, 0);
        return eConverted;
    }
    // The library's blob takes the bytes of no other kind: such a value has no binary form to deliver.
    if (!IsTextKind(kind))
        return eNotConvertible;
    VString text;
    value.GetString(text);
    // Two hexadecimal digits a byte, the first the high half; an odd last digit is left.
    std::string bytes(size_t(text.GetLength() / 2), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(text.GetUniChar(int32_t(2 * i + 1)));
        const int low = HexDigit(text.GetUniChar(int32_t(2 * i + 2)));
        bytes[i] = char((high << 4) | low);
    }
    _Deliver(reinterpret_cast<const unsigned char*>(bytes.data()), int64_t(bytes.size()), offset, 0);
    return eConverted;
}

CSQLParser::EConversion CSQLParser::_FromDateTimeText(const VValueSingle& text) {
    // A date, time or timestamp literal, or its escape clause; anything else is no value of the type.
    VString literal;
    text.GetString(literal);
    const std::unique_ptr<VValueSingle> parsed(DateTimeText::CreateValue(StringUtils::Trimmed(literal), fCType));
    if (parsed == nullptr)
        return eInvalidCharacter;
    return fCType == eODBC_INTERVAL_DAY_TO_SECOND ? _ToInterval(*parsed) : _ToDateTime(*parsed);
}

CSQLParser::EConversion CSQLParser::_ToDateTime(const VValueSingle& value) {
    const ValueKind kind = KindOf(value);
    if (IsTextKind(kind))
        return _FromDateTimeText(value);
    // Every field a target takes; a date and a time take theirs from it.
    TIMESTAMP_STRUCT stamp{};
    if (kind == corv::VK_DURATION) {
        // The days of a duration are its day field; a date has no room for a negative one.
        const auto& duration = static_cast<const VDuration&>(value);
        if (duration.ConvertToMilliseconds() < 0 || duration.GetDay() > UINT16_MAX)
            return eOutOfRange;
        stamp = {0,
                 0,
                 SQLUSMALLINT(duration.GetDay()),
                 SQLUSMALLINT(duration.GetHour()),
                 SQLUSMALLINT(duration.GetMinute()),
                 SQLUSMALLINT(duration.GetSecond()),
                 SQLUINTEGER(duration.GetMillisecond() * kNanosecondsPerMillisecond)};
    } else {
        int16_t f[7] = {};
        if (kind == corv::VK_TIME) {
            static_cast<const VTime&>(value).GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        } else {
            VTime time;
            if (IsNumberKind(kind)) {
                int64_t milliseconds = 0;
                if (!MillisecondsOfSeconds(value, kind, milliseconds))
                    return eOutOfRange;
                time.FromMilliseconds(milliseconds);
            } else {
                time.FromValue(value);
            }
            time.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        }
        stamp = {f[0],
                 SQLUSMALLINT(f[1]),
                 SQLUSMALLINT(f[2]),
                 SQLUSMALLINT(f[3]),
                 SQLUSMALLINT(f[4]),
                 SQLUSMALLINT(f[5]),
                 SQLUINTEGER(uint64_t(f[6]) * kNanosecondsPerMillisecond)};
    }
    switch (fCType) {
    case eODBC_TYPE_DATE: {
        const DATE_STRUCT date{stamp.year, stamp.month, stamp.day};
        _FromBuffer(&date, sizeof date);
        break;
    }
    case eODBC_TYPE_TIME: {
        const TIME_STRUCT clock{stamp.hour, stamp.minute, stamp.second};
        _FromBuffer(&clock, sizeof clock);
        break;
    }
    default:
        _FromBuffer(&stamp, sizeof stamp);
        break;
    }
    return eConverted;
}

CSQLParser::EConversion CSQLParser::_ToInterval(const VValueSingle& value) {
    const ValueKind kind = KindOf(value);
    if (IsTextKind(kind))
        return _FromDateTimeText(value);
    int64_t count = 0;
    if (kind == corv::VK_DURATION) {
        count = static_cast<const VDuration&>(value).ConvertToMilliseconds();
    } else if (IsNumberKind(kind)) {
        if (!MillisecondsOfSeconds(value, kind, count))
            return eOutOfRange;
    } else {
        VDuration duration;
        duration.FromValue(value);
        count = duration.ConvertToMilliseconds();
    }
    // The fields hold the magnitude; the sign is its own field.
    const uint64_t magnitude = count < 0 ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    const uint64_t days = magnitude / VDuration::kMillisecondsPerDay;
    if (days > UINT32_MAX)
        return eOutOfRange;
    const uint64_t ofDay = magnitude % VDuration::kMillisecondsPerDay;
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.interval_sign = count < 0 ? SQL_TRUE : SQL_FALSE;
    interval.intval.day_second.day = SQLUINTEGER(days);
    interval.intval.day_second.hour = SQLUINTEGER(ofDay / VDuration::kMillisecondsPerHour);
    interval.intval.day_second.minute =
        SQLUINTEGER(ofDay % VDuration::kMillisecondsPerHour / VDuration::kMillisecondsPerMinute);
    interval.intval.day_second.second =
        SQLUINTEGER(ofDay % VDuration::kMillisecondsPerMinute / VDuration::kMillisecondsPerSecond);
    interval.intval.day_second.fraction =
        SQLUINTEGER(ofDay % VDuration::kMillisecondsPerSecond * kNanosecondsPerMillisecond);
    _FromBuffer(&interval, sizeof interval);
    return eConverted;
}
