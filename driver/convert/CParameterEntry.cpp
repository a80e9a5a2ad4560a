// One parameter of a request: what the application bound, how it travels, and the value written for it.
#include "driver/convert/CParameterEntry.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/ConversionContext.h"
#include "driver/convert/DateTimeText.h"
#include "driver/convert/StringUtils.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using corv::VDuration;
using corv::VString;
using corv::VTime;
using corv::VValueSingle;

namespace {

bool IsIntegerKind(corv::ValueKind kind) { return kind >= corv::VK_BYTE && kind <= corv::VK_LONG8; }

/// The value of an unsigned integer C value of the integer C type's size at `data`: a long long, or beyond what one
/// holds a decimal, or its digits for a text.
VValueSingle* NewUnsigned(Eodbc3Type cType, const void* data, bool asText) {
    uint64_t number = 0;
    // Little-endian: the bytes of a narrower integer are the low ones.
    std::memcpy(&number, data, size_t(ODBCParsing::GetByteSize(cType, 8)));
    if (asText)
        return new VString(std::to_string(number).c_str());
    if (number <= uint64_t(INT64_MAX))
        return new corv::VLong8(int64_t(number));
    auto* decimal = new corv::VFloat;
    VString(std::to_string(number).c_str()).GetFloat(*decimal);
    return decimal;
}

bool IsIntegerCType(Eodbc3Type cType) {
    return cType == eODBC_TINYINT || cType == eODBC_SMALLINT || cType == eODBC_INTEGER || cType == eODBC_BIGINT;
}

/// The date, time, timestamp and interval SQL types.
bool IsDateTimeType(Eodbc3Type sqlType) {
    return sqlType == eODBC_TYPE_DATE || sqlType == eODBC_TYPE_TIME || sqlType == eODBC_TYPE_TIMESTAMP ||
           sqlType == eODBC_INTERVAL_DAY_TO_SECOND;
}

/// The C type whose bytes are those of a value of the SQL type, as bytes go into it: the numbers, the bit, the date,
/// the time and the timestamp; eODBC_UNKNOWN for the others (an identifier, an interval, the texts and bytes).
Eodbc3Type CTypeOfBytes(Eodbc3Type sqlType) {
    switch (sqlType) {
    case eODBC_NUMERIC:
    case eODBC_INTEGER:
    case eODBC_SMALLINT:
    case eODBC_REAL:
    case eODBC_DOUBLE:
    case eODBC_BIGINT:
    case eODBC_TINYINT:
    case eODBC_BIT:
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
        return sqlType;
    default:
        return eODBC_UNKNOWN;
    }
}

/// Whether ODBC defines the conversion of an application's C type into the parameter's SQL type: character data
/// goes into every type, bytes into the texts and bytes and into the types whose values have bytes of their own
/// (CTypeOfBytes), every type into the texts and bytes; numbers into the numbers and the interval; a date into the
/// dates and timestamps, a time into the times and timestamps, a timestamp into all three; an interval into the
/// interval; a GUID into the identifier.
bool IsDefinedConversion(Eodbc3Type cType, Eodbc3Type sqlType) {
    if (ODBCParsing::IsTextType(cType) || ODBCParsing::IsTextOrBytesType(sqlType))
        return true;
    if (cType == eODBC_BINARY)
        return CTypeOfBytes(sqlType) != eODBC_UNKNOWN;
    if (ODBCParsing::IsNumberType(sqlType))
        return ODBCParsing::IsNumberType(cType);
    switch (sqlType) {
    case eODBC_TYPE_DATE:
        return cType == eODBC_TYPE_DATE || cType == eODBC_TYPE_TIMESTAMP;
    case eODBC_TYPE_TIME:
        return cType == eODBC_TYPE_TIME || cType == eODBC_TYPE_TIMESTAMP;
    case eODBC_TYPE_TIMESTAMP:
        return cType == eODBC_TYPE_DATE || cType == eODBC_TYPE_TIME || cType == eODBC_TYPE_TIMESTAMP;
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return cType == eODBC_INTERVAL_DAY_TO_SECOND || ODBCParsing::IsNumberType(cType);
    case eODBC_GUID:
        return cType == eODBC_GUID;
    default:
        return true;
    }
}

/// The Boolean of a text: a number (0 false, 1 true), or the words true and false; false when the text is
/// neither, or a number other than 0 and 1 (`outOutOfRange` set).
bool BooleanOfText(const VString& text, bool* outValue, bool* outOutOfRange) {
    const VString trimmed = StringUtils::Trimmed(text);
    if (StringUtils::IsNumericLiteral(trimmed)) {
        const double number = trimmed.GetReal();
        *outOutOfRange = number != 0 && number != 1;
        *outValue = number != 0;
        return !*outOutOfRange;
    }
    if (StringUtils::EqualsIgnoringASCIICase(trimmed, VString("true")) ||
        StringUtils::EqualsIgnoringASCIICase(trimmed, VString("false"))) {
        *outValue = StringUtils::EqualsIgnoringASCIICase(trimmed, VString("true"));
        return true;
    }
    return false;
}

/// The number of a numeric literal (StringUtils::IsNumericLiteral) with its fraction cut off, its exponent applied;
/// false when it lies beyond 64 bits.
bool IntegerOfLiteral(const VString& text, int64_t* outValue) {
    const VString trimmed = StringUtils::Trimmed(text);
    const corv::UniChar* units = trimmed.GetCPointer();
    const int32_t length = trimmed.GetLength();
    int32_t i = 0;
    auto at = [&](int32_t position) { return position < length ? units[position] : corv::UniChar(0); };
    auto isDigit = [&](int32_t position) { return at(position) >= '0' && at(position) <= '9'; };
    const bool negative = at(i) == '-';
    if (at(i) == '+' || at(i) == '-')
        ++i;
    std::string digits;
    for (; isDigit(i); ++i)
        digits += char(at(i));
    int64_t exponent = 0;
    if (at(i) == '.') {
        for (++i; isDigit(i); ++i, --exponent)
            digits += char(at(i));
    }
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        const bool negativeExponent = at(i) == '-';
        if (at(i) == '+' || at(i) == '-')
            ++i;
        // Beyond every length of text: the digits that follow change nothing.
        int64_t written = 0;
        for (; isDigit(i); ++i)
            written = std::min<int64_t>(written * 10 + (at(i) - '0'), INT32_MAX);
        exponent += negativeExponent ? -written : written;
    }
    digits.erase(0, digits.find_first_not_of('0'));
    if (exponent < 0)
        digits.resize(digits.size() - size_t(std::min<int64_t>(-exponent, int64_t(digits.size()))));
    else if (!digits.empty() && int64_t(digits.size()) + exponent > 19)
        return false;
    else if (!digits.empty())
        digits.append(size_t(exponent), '0');
    if (digits.size() > 19)
        return false;
    uint64_t magnitude = 0;
    for (const char c : digits)
        magnitude = magnitude * 10 + uint64_t(c - '0');
    if (magnitude > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    *outValue = negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
    return true;
}

/// The largest number of an integer SQL type's class.
int64_t IntegerLimit(Eodbc3Type sqlType) {
    return sqlType == eODBC_TINYINT    ? INT8_MAX
           : sqlType == eODBC_SMALLINT ? INT16_MAX
           : sqlType == eODBC_INTEGER  ? INT32_MAX
                                       : INT64_MAX;
}

/// The integer part of a number (an integer or Boolean, a real, a decimal), truncated toward zero, and whether 64 bits
/// hold it (`outHeld`); false for a value of another kind.
bool IntegerPartOf(const VValueSingle& value, int64_t* outNumber, bool* outHeld) {
    const corv::ValueKind kind = value.GetValueInfo()->GetKind();
    if (IsIntegerKind(kind) || kind == corv::VK_BOOLEAN) {
        *outNumber = value.GetLong8();
        *outHeld = true;
        return true;
    }
    if (kind == corv::VK_REAL) {
        // The bounds are powers of two, which a double holds exactly.
        const double truncated = std::trunc(value.GetReal());
        *outHeld = truncated >= -0x1p63 && truncated < 0x1p63;
        *outNumber = *outHeld ? int64_t(truncated) : 0;
        return true;
    }
    if (kind == corv::VK_FLOAT) {
        // A decimal's text holds every digit.
        VString text;
        value.GetString(text);
        *outHeld = IntegerOfLiteral(text, outNumber);
        return true;
    }
    return false;
}

/// Whether the time fields of a timestamp C value are all 0: a date takes no time of day.
bool IsMidnight(const void* data) {
    TIMESTAMP_STRUCT stamp;
    std::memcpy(&stamp, data, sizeof stamp);
    return stamp.hour == 0 && stamp.minute == 0 && stamp.second == 0 && stamp.fraction == 0;
}

/// The shortest text that reads back as the REAL or DOUBLE C value at `data`, as its own type (a float's for REAL).
VString RealText(Eodbc3Type cType, const void* data) {
    char text[StringUtils::kRealTextCapacity + 1];
    int32_t length = 0;
    if (cType == eODBC_REAL) {
        float real;
        std::memcpy(&real, data, sizeof real);
        length = StringUtils::WriteRealText(real, text);
    } else {
        double real;
        std::memcpy(&real, data, sizeof real);
        length = StringUtils::WriteRealText(real, text);
    }
    text[length] = 0;
    return VString(text);
}

/// Whether a REAL or DOUBLE C value is a number: no infinity, no NaN. True for any other C type.
bool IsFiniteNumber(Eodbc3Type cType, const void* data) {
    if (cType == eODBC_REAL) {
        float real;
        std::memcpy(&real, data, sizeof real);
        return std::isfinite(real);
    }
    if (cType == eODBC_DOUBLE) {
        double real;
        std::memcpy(&real, data, sizeof real);
        return std::isfinite(real);
    }
    return true;
}

/// Whether a number is one of an integer SQL type's class: one it cannot hold is refused, not wrapped, nor cut at
/// the class's limit.
bool FitsIntegerType(int64_t number, Eodbc3Type sqlType) {
    const int64_t limit = IntegerLimit(sqlType);
    return number >= -limit - 1 && number <= limit;
}

/// The C types of a structure: the date, the time, the timestamp, the interval and the identifier.
bool IsStructureCType(Eodbc3Type cType) { return IsDateTimeType(cType) || cType == eODBC_GUID; }

// The stages of a parameter's conversion (CParameterEntry::CreateValue), in their order: the refusals that no value
// comes through (RefusalOf); bytes for a number, a bit, a date or a time read as the C value of its type
// (BytesAsCValue); the value made from its source kind, the text made from character data (FromText), a structure
// (FromStructure) or a number (FromNumber), and the C value as the parser loads it otherwise (FromCValue); and that
// value fitted to the class of the SQL type and its range (FitToType).

/// The refusal of a parameter before any value is made of it, or eConverted for none: a conversion ODBC does not
/// define, a date or time of fields that no date or time has, a timestamp with a time of day for a date, an
/// infinity or a NaN. `data` is the parameter's bytes, or zeros for none.
CSQLParser::EConversion RefusalOf(const CParameterEntry& entry, const void* data) {
    if (!IsDefinedConversion(entry.fCType, entry.fSQLType))
        return CSQLParser::eNotConvertible;
    // A date or time whose fields no date or time has is no value to send, whatever it would become: ODBC's state
    // is that of a datetime format for the date and time types, of a datetime field overflow for the others.
    if (!DateTimeText::HasValidFields(entry.fCType, data, entry.fSQLType))
        return IsDateTimeType(entry.fSQLType) ? CSQLParser::eInvalidDatetime : CSQLParser::eDatetimeOverflow;
    // A date has no room for a time of day: a timestamp that has one is refused, not cut to its date.
    if (entry.fCType == eODBC_TYPE_TIMESTAMP && entry.fSQLType == eODBC_TYPE_DATE && !IsMidnight(data))
        return CSQLParser::eDatetimeTruncated;
    // An infinity or a NaN is beyond the range of every type: the server's numbers have neither.
    if (!IsFiniteNumber(entry.fCType, data))
        return CSQLParser::eOutOfRange;
    return CSQLParser::eConverted;
}

/// Bytes for a number, a bit, a date or a time, as the C value of that type (CTypeOfBytes) in `outValue`; false,
/// out of range, when they are none or not as long as one.
bool BytesAsCValue(const CParameterEntry& bytes, CParameterEntry* outValue) {
    outValue->fCType = CTypeOfBytes(bytes.fSQLType);
    outValue->fSQLType = bytes.fSQLType;
    outValue->fData = bytes.fData;
    outValue->fLength = bytes.fLength;
    return bytes.fData != nullptr && bytes.fLength == ODBCParsing::GetByteSize(outValue->fCType, -1);
}

/// The value of a C value as the parser loads it: character data and bytes as they are, and the numbers and
/// structures that the other stages leave to it.
VValueSingle* FromCValue(const CParameterEntry& entry, corv::CharSet charSet) {
    CSQLParser parser;
    parser.SetCharSet(charSet);
    if (!parser._Init(entry.fCType, entry.fData, entry.fLength, true))
        return nullptr;
    return parser.CreateVValue();
}

/// The value that the text made from character data (or from bytes for a text type) says, read as the SQL type.
VValueSingle* FromText(const VString& text, Eodbc3Type sqlType, CSQLParser::EConversion* outFailure) {
    // A text for a number holds one: a text that is no number is refused, not read as 0.
    if (ODBCParsing::IsNumberType(sqlType) && sqlType != eODBC_BIT && !StringUtils::IsNumericLiteral(text))
        return nullptr;
    switch (sqlType) {
    case eODBC_WCHAR:
    case eODBC_CHAR:
        return new VString(text);
    case eODBC_BIT: {
        bool value = false;
        bool outOfRange = false;
        if (!BooleanOfText(text, &value, &outOfRange)) {
            if (outOfRange)
                *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
        return new corv::VBoolean(value);
    }
    case eODBC_TINYINT:
    case eODBC_SMALLINT:
    case eODBC_INTEGER:
    case eODBC_BIGINT: {
        // The number the text says, its fraction cut off, when the type's class holds it.
        int64_t number = 0;
        if (!IntegerOfLiteral(text, &number) || !FitsIntegerType(number, sqlType)) {
            *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
        if (sqlType == eODBC_TINYINT)
            return new corv::VByte(int8_t(number));
        if (sqlType == eODBC_SMALLINT)
            return new corv::VWord(int16_t(number));
        if (sqlType == eODBC_INTEGER)
            return new corv::VLong(int32_t(number));
        return new corv::VLong8(number);
    }
    case eODBC_REAL:
        return new corv::VReal(text.GetReal());
    case eODBC_DOUBLE: {
        auto number = std::make_unique<corv::VFloat>();
        text.GetFloat(*number);
        return number.release();
    }
    case eODBC_BINARY:
        return CParameterEntry::CreateFromHexText(text);
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
    case eODBC_INTERVAL_DAY_TO_SECOND: {
        // A timestamp's text with a time of day is no date: refused, not cut to its date.
        bool cut = false;
        std::unique_ptr<VValueSingle> value(DateTimeText::CreateValue(text, sqlType, &cut));
        if (cut) {
            *outFailure = CSQLParser::eDatetimeTruncated;
            return nullptr;
        }
        return value.release();
    }
    default:
        // Any other type reads the text by its own rules.
        return new VString(text);
    }
}

/// The value of a date, a time, a timestamp, an interval or an identifier C value at `data`.
VValueSingle* FromStructure(const CParameterEntry& entry, const void* data, const ConversionContext& context) {
    const bool intoText = ODBCParsing::IsTextType(entry.fSQLType);
    // A timestamp sent as a time: the duration of its time of day (PrepareConversion).
    if (entry.fDuration != nullptr)
        return new VDuration(*entry.fDuration);
    if (intoText && entry.fCType != eODBC_GUID && entry.fCType != eODBC_INTERVAL_DAY_TO_SECOND) {
        // A date or time goes into a text in ODBC's form, not in the text of a time value, which follows the
        // locale.
        return new VString(DateTimeText::TextOf(entry.fCType, data));
    }
    if (intoText && entry.fCType == eODBC_GUID) {
        // An identifier is its 36 characters with hyphens as text, not the 32 digits of an identifier's text.
        SQLGUID guid;
        std::memcpy(&guid, data, sizeof guid);
        return new VString(CSQLParser::TextOfGUID(guid));
    }
    if (intoText) {
        // An interval is the text of its duration, as a fetched duration is written, not its count of milliseconds.
        CSQLParser parser;
        std::unique_ptr<VValueSingle> duration;
        if (parser._Init(entry.fCType, data, entry.fLength, true))
            duration.reset(parser.CreateVValue());
        if (duration == nullptr)
            return nullptr;
        return new VString(CSQLParser::TextOfDuration(static_cast<const VDuration&>(*duration)));
    }
    if (entry.fCType == eODBC_TYPE_TIME && entry.fSQLType == eODBC_TYPE_TIMESTAMP) {
        // A time of day sent as a timestamp falls on today's date, as ODBC converts it.
        TIME_STRUCT clock;
        std::memcpy(&clock, data, sizeof clock);
        const DATE_STRUCT& today = context.GetToday();
        auto time = std::make_unique<VTime>();
        time->FromUTCTime(today.year, int16_t(today.month), int16_t(today.day), int16_t(clock.hour),
                          int16_t(clock.minute), int16_t(clock.second), 0);
        // A time of day that is none was refused among the refusals; a date that is none makes no value.
        if (time->IsNull())
            return nullptr;
        return time.release();
    }
    return FromCValue(entry, context.GetCharSet());
}

/// The value of a number C value (an integer, a real, a decimal or a bit) at `data`.
VValueSingle* FromNumber(const CParameterEntry& entry, const void* data, const ConversionContext& context,
                         CSQLParser::EConversion* outFailure) {
    const bool intoText = ODBCParsing::IsTextType(entry.fSQLType);
    const bool real = entry.fCType == eODBC_REAL || entry.fCType == eODBC_DOUBLE;
    if (real && (intoText || entry.fSQLType == eODBC_DOUBLE || entry.fSQLType == eODBC_NUMERIC)) {
        // A real goes into a text or a decimal as the shortest text that reads back as the same real, of its own
        // type: every digit a double needs, and no more digits than a float has.
        const VString text = RealText(entry.fCType, data);
        if (intoText)
            return new VString(text);
        auto decimal = std::make_unique<corv::VFloat>();
        decimal->FromString(text);
        return decimal.release();
    }
    if (intoText && entry.fCType == eODBC_BIT) {
        // A bit is "0" or "1" as text, not the words of a Boolean's text.
        return new VString(*static_cast<const unsigned char*>(data) != 0 ? "1" : "0");
    }
    const bool unsignedInteger = entry.fUnsigned && IsIntegerCType(entry.fCType);
    if (entry.fSQLType == eODBC_INTERVAL_DAY_TO_SECOND) {
        // A number is a count of seconds, as a fetched number goes into an interval, to the millisecond.
        CSQLParser parser;
        parser.SetCharSet(context.GetCharSet());
        std::unique_ptr<VValueSingle> number;
        if (unsignedInteger)
            number.reset(NewUnsigned(entry.fCType, data, false));
        else if (parser._Init(entry.fCType, data, entry.fLength, true))
            number.reset(parser.CreateVValue());
        const double seconds = number != nullptr ? number->GetReal() : 0;
        if (number == nullptr || !(std::fabs(seconds) < 9.2e15)) {
            *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
        return new VDuration(int64_t(std::trunc(seconds * 1000)));
    }
    // An unsigned integer keeps its number, which the signed integer of its size would not.
    if (unsignedInteger)
        return NewUnsigned(entry.fCType, data, intoText);
    return FromCValue(entry, context.GetCharSet());
}

/// The value made from the parameter's source kind, not yet of the class of its SQL type.
VValueSingle* MakeValue(const CParameterEntry& entry, const void* data, const ConversionContext& context,
                        CSQLParser::EConversion* outFailure) {
    if (entry.fText != nullptr)
        return FromText(*entry.fText, entry.fSQLType, outFailure);
    const int64_t size = ODBCParsing::GetByteSize(entry.fCType, -1);
    if (entry.fSQLType == eODBC_BINARY && entry.fCType != eODBC_BINARY && size > 0) {
        // A number or a structure, of a fixed size, goes into bytes as its own bytes, as ODBC converts it.
        return new corv::VBlobWithPtr(data, uint32_t(size));
    }
    if (IsStructureCType(entry.fCType))
        return FromStructure(entry, data, context);
    if (ODBCParsing::IsNumberType(entry.fCType))
        return FromNumber(entry, data, context, outFailure);
    return FromCValue(entry, context.GetCharSet());
}

/// The value made (`made`) in the class of the parameter's SQL type, the class of its name: a number is a bit when
/// it is 0 or 1, and goes into an integer class as its integer part when that class holds it; null, out of range,
/// otherwise.
VValueSingle* FitToType(const CParameterEntry& entry, const void* data, std::unique_ptr<VValueSingle> made,
                        CSQLParser::EConversion* outFailure) {
    // A double is read as itself, whose decimal has only the digits that tell it from its neighbours.
    double real = 0;
    if (entry.fCType == eODBC_DOUBLE)
        std::memcpy(&real, data, sizeof real);
    const corv::VReal exact(real);
    const VValueSingle& number = entry.fCType == eODBC_DOUBLE ? static_cast<const VValueSingle&>(exact) : *made;
    // A number is a bit when it is 0 or 1; any other number is beyond its range, not true.
    if (entry.fSQLType == eODBC_BIT && entry.fCType != eODBC_BIT && entry.fText == nullptr &&
        ODBCParsing::IsNumberType(entry.fCType)) {
        const double bit = number.GetReal();
        if (bit != 0 && bit != 1) {
            *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
    }
    std::unique_ptr<VValueSingle> converted(ODBCParsing::CreateVValue(entry.fSQLType));
    if (converted == nullptr || converted->GetValueInfo()->GetKind() == made->GetValueInfo()->GetKind())
        return made.release();
    converted->FromValue(*made);
    converted->SetNull(false);
    int64_t integer = 0;
    bool held = false;
    if (IsIntegerKind(converted->GetValueInfo()->GetKind()) && IntegerPartOf(number, &integer, &held)) {
        if (!held || !FitsIntegerType(integer, entry.fSQLType)) {
            *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
        converted->FromLong8(integer);
    }
    return converted.release();
}

} // namespace

CParameterEntry::CParameterEntry() = default;
CParameterEntry::~CParameterEntry() = default;
CParameterEntry::CParameterEntry(CParameterEntry&&) noexcept = default;
CParameterEntry& CParameterEntry::operator=(CParameterEntry&&) noexcept = default;

bool CParameterEntry::MakeText(corv::CharSet charSet) {
    if (fText != nullptr)
        return true;
    fText.reset(new VString);
    if (fData == nullptr)
        return true;
    // The parser reads the application's text up to its terminator or its length, whichever comes first; bytes are
    // read as character data of their length, which no terminator stands for.
    CSQLParser parser;
    parser.SetCharSet(charSet);
    const bool bytes = fCType == eODBC_BINARY;
    if (!parser._Init(bytes ? eODBC_CHAR : fCType, fData, bytes ? std::max<int64_t>(fLength, 0) : fLength, false))
        return false;
    const std::unique_ptr<VValueSingle> text(parser.CreateVValue());
    if (text != nullptr)
        text->GetString(*fText);
    return true;
}

bool CParameterEntry::PrepareConversion(corv::CharSet charSet) {
    if (fData == nullptr || fCType == fSQLType)
        return true;
    if (ODBCParsing::IsTextType(fCType) || (fCType == eODBC_BINARY && ODBCParsing::IsTextType(fSQLType)))
        return MakeText(charSet);
    // A timestamp whose time of day is none is refused by CreateValue: it makes no duration.
    if (fCType == eODBC_TYPE_TIMESTAMP && fSQLType == eODBC_TYPE_TIME &&
        DateTimeText::HasValidFields(fCType, fData, fSQLType)) {
        TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, fData, sizeof stamp);
        fDuration.reset(new VDuration(int64_t(stamp.hour) * VDuration::kMillisecondsPerHour +
                                      int64_t(stamp.minute) * VDuration::kMillisecondsPerMinute +
                                      int64_t(stamp.second) * VDuration::kMillisecondsPerSecond +
                                      stamp.fraction / 1000000));
    }
    return true;
}

VValueSingle* CParameterEntry::CreateFromHexText(const VString& text) {
    // The parser's conversion of a text into binary bytes reads the digits.
    std::vector<uint8_t> bytes(size_t(text.GetLength() / 2) + 1);
    CSQLParser parser;
    parser.SetCType(eODBC_BINARY);
    parser._AdoptBuffer(bytes.data(), int32_t(bytes.size()));
    parser._Init(text, 0, 0);
    return new corv::VBlobWithPtr(bytes.data(), uint32_t(std::max(parser.GetHeldLength(), 0)));
}

VValueSingle* CParameterEntry::CreateValue(const ConversionContext& context,
                                           CSQLParser::EConversion* outFailure) const {
    // A fixed C value without bytes reads as zeros, as the parser loads it.
    alignas(16) static constexpr unsigned char kNoBytes[32] = {};
    const void* const data = fData != nullptr ? fData : kNoBytes;
    *outFailure = RefusalOf(*this, data);
    if (*outFailure != CSQLParser::eConverted)
        return nullptr;
    // What a stage refuses without saying why is no value of the type (or memory failed).
    *outFailure = CSQLParser::eInvalidCharacter;
    if (fCType == eODBC_BINARY && !ODBCParsing::IsTextOrBytesType(fSQLType)) {
        CParameterEntry value;
        if (!BytesAsCValue(*this, &value)) {
            *outFailure = CSQLParser::eOutOfRange;
            return nullptr;
        }
        return value.CreateValue(context, outFailure);
    }
    std::unique_ptr<VValueSingle> made(MakeValue(*this, data, context, outFailure));
    if (made == nullptr)
        return nullptr;
    return FitToType(*this, data, std::move(made), outFailure);
}
