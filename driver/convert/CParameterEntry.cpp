// One parameter of a request: what the application bound, how it travels, and the value written for it.
#include "driver/convert/CParameterEntry.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/StringUtils.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

using corv::VDuration;
using corv::VString;
using corv::VTime;
using corv::VValueSingle;

namespace {

/// Up to `count` fields of decimal digits from the 1-based position `from`, each ended by one character of
/// any kind; the last may end with the text. Answers the fields read; `outDigits` receives each one's digit
/// count. A field must hold a digit.
int32_t ReadFields(const VString& text, int32_t from, int32_t count, int64_t* fields, int32_t* outDigits) {
    int32_t read = 0;
    int32_t position = from;
    const int32_t length = text.GetLength();
    while (read < count && position <= length) {
        int64_t value = 0;
        int32_t digits = 0;
        for (; position <= length; ++position) {
            const corv::UniChar c = text.GetUniChar(position);
            if (c < '0' || c > '9')
                break;
            // Digits beyond what any field holds change nothing that a valid value could have.
            if (digits < 12)
                value = value * 10 + (c - '0');
            ++digits;
        }
        if (digits == 0)
            break;
        fields[read] = value;
        outDigits[read] = digits;
        ++read;
        ++position; // the separator
    }
    return read;
}

/// The milliseconds of a fraction field: its first three digits, missing digits counting as zeros.
int64_t MillisecondsOfFraction(int64_t fraction, int32_t digits) {
    while (digits > 3) {
        fraction /= 10;
        --digits;
    }
    while (digits < 3) {
        fraction *= 10;
        ++digits;
    }
    return fraction;
}

/// A date and a time of day as a time; null when the fields give no valid one.
VValueSingle* NewTime(const int64_t* f, int64_t milliseconds) {
    if (f[0] > 32767 || f[1] > 12 || f[2] > 31 || f[3] > 23 || f[4] > 59 || f[5] > 59 || milliseconds > 999)
        return nullptr;
    auto* time = new (std::nothrow) VTime;
    if (time == nullptr)
        return nullptr;
    time->FromUTCTime(int16_t(f[0]), int16_t(f[1]), int16_t(f[2]), int16_t(f[3]), int16_t(f[4]), int16_t(f[5]),
                      int16_t(milliseconds));
    // A date that the calendar does not have is no value to send.
    if (time->IsNull() || (f[0] == 0 && f[1] == 0 && f[2] == 0)) {
        delete time;
        return nullptr;
    }
    return time;
}

VValueSingle* NewDuration(const int64_t* clock, int64_t milliseconds) {
    if (clock[1] > 59 || clock[2] > 59 || milliseconds > 999)
        return nullptr;
    return new (std::nothrow)
        VDuration(clock[0] * VDuration::kMillisecondsPerHour + clock[1] * VDuration::kMillisecondsPerMinute +
                  clock[2] * VDuration::kMillisecondsPerSecond + milliseconds);
}

bool IsIntegerKind(corv::ValueKind kind) { return kind >= corv::VK_BYTE && kind <= corv::VK_LONG8; }

bool ContainsNoCase(const VString& text, const char* needle) { return text.Find(VString(needle), 1, false) > 0; }

/// Whether ODBC defines the conversion of an application's C type into the parameter's SQL type: character data
/// and bytes go into every type, and every type into the texts and bytes; numbers into the numbers and the
/// interval; a date into the dates and timestamps, a time into the times and timestamps, a timestamp into all three;
/// an interval into the interval; a GUID into the identifier.
bool IsDefinedConversion(Eodbc3Type cType, Eodbc3Type sqlType) {
    if (cType == eODBC_CHAR || cType == eODBC_WCHAR || cType == eODBC_BINARY || sqlType == eODBC_CHAR ||
        sqlType == eODBC_WCHAR || sqlType == eODBC_BINARY)
        return true;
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

} // namespace

CParameterEntry::CParameterEntry() = default;
CParameterEntry::~CParameterEntry() = default;
CParameterEntry::CParameterEntry(CParameterEntry&&) noexcept = default;
CParameterEntry& CParameterEntry::operator=(CParameterEntry&&) noexcept = default;

bool CParameterEntry::MakeText(corv::CharSet charSet) {
    if (fText != nullptr)
        return true;
    fText.reset(new VString);
    if (fText == nullptr)
        return false;
    if (fData == nullptr)
        return true;
    // The parser reads the application's text up to its terminator or its length, whichever comes first.
    CSQLParser parser;
    parser.SetCharSet(charSet);
    if (!parser._Init(fCType, fData, fLength, false))
        return false;
    const std::unique_ptr<VValueSingle> text(parser.CreateVValue());
    if (text != nullptr)
        text->GetString(*fText);
    return true;
}

bool CParameterEntry::PrepareConversion(corv::CharSet charSet) {
    if (fData == nullptr || fCType == fSQLType)
        return true;
    if (fCType == eODBC_CHAR || fCType == eODBC_WCHAR)
        return MakeText(charSet);
    if (fCType == eODBC_TYPE_TIMESTAMP && fSQLType == eODBC_TYPE_TIME) {
        TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, fData, sizeof stamp);
        fDuration.reset(new (std::nothrow) VDuration(int64_t(stamp.hour) * VDuration::kMillisecondsPerHour +
                                                     int64_t(stamp.minute) * VDuration::kMillisecondsPerMinute +
                                                     int64_t(stamp.second) * VDuration::kMillisecondsPerSecond +
                                                     stamp.fraction / 1000000));
    }
    return true;
}

VValueSingle* CParameterEntry::CreateFromDateTimeText(const VString& text, Eodbc3Type sqlType) {
    int64_t f[7] = {};
    int32_t digits[7] = {};
    const int32_t quote = text.FindUniChar('\'');
    if (quote >= 3) {
        // An escape clause: the keyword before the quote tells the fields.
        if (ContainsNoCase(text, "ts")) {
            if (ReadFields(text, quote + 1, 7, f, digits) < 6)
                return nullptr;
            const int64_t ms = digits[6] > 0 ? MillisecondsOfFraction(f[6], digits[6]) : 0;
            return sqlType == eODBC_TYPE_TIME || sqlType == eODBC_INTERVAL_DAY_TO_SECOND ? NewDuration(f + 3, ms)
                                                                                         : NewTime(f, ms);
        }
        if (ContainsNoCase(text, "d")) {
            if (ReadFields(text, quote + 1, 3, f, digits) < 3)
                return nullptr;
            return sqlType == eODBC_TYPE_TIME || sqlType == eODBC_INTERVAL_DAY_TO_SECOND ? nullptr : NewTime(f, 0);
        }
        int64_t clock[4] = {};
        if (ReadFields(text, quote + 1, 4, clock, digits) < 3)
            return nullptr;
        const int64_t ms = digits[3] > 0 ? MillisecondsOfFraction(clock[3], digits[3]) : 0;
        if (sqlType == eODBC_TYPE_DATE || sqlType == eODBC_TYPE_TIMESTAMP) {
            // A time of day on the zero date, as the server reads a time without a date.
            const int64_t zero[7] = {0, 0, 0, clock[0], clock[1], clock[2], 0};
            if (clock[0] > 23 || clock[1] > 59 || clock[2] > 59)
                return nullptr;
            auto* time = new (std::nothrow) VTime;
            if (time != nullptr)
                time->FromUTCTime(0, 0, 0, int16_t(zero[3]), int16_t(zero[4]), int16_t(zero[5]), int16_t(ms));
            return time;
        }
        return NewDuration(clock, ms);
    }
    // A bare literal: its fields from the start, read as the SQL type asks.
    const int32_t start = 1;
    switch (sqlType) {
    case eODBC_TYPE_DATE:
        if (ReadFields(text, start, 3, f, digits) < 3)
            return nullptr;
        return NewTime(f, 0);
    case eODBC_TYPE_TIMESTAMP: {
        const int32_t read = ReadFields(text, start, 7, f, digits);
        if (read != 3 && read < 6)
            return nullptr;
        return NewTime(f, read == 7 ? MillisecondsOfFraction(f[6], digits[6]) : 0);
    }
    default: {
        int64_t clock[4] = {};
        const int32_t read = ReadFields(text, start, 4, clock, digits);
        if (read < 3)
            return nullptr;
        return NewDuration(clock, read == 4 ? MillisecondsOfFraction(clock[3], digits[3]) : 0);
    }
    }
}

VValueSingle* CParameterEntry::CreateFromHexText(const VString& text) {
    // The parser's conversion of a text into binary bytes reads the digits.
    std::vector<uint8_t> bytes(size_t(text.GetLength() / 2) + 1);
    CSQLParser parser;
    parser.SetCType(eODBC_BINARY);
    parser._AdoptBuffer(bytes.data(), int32_t(bytes.size()));
    parser._Init(text, 0, 0);
    return new (std::nothrow) corv::VBlobWithPtr(bytes.data(), uint32_t(std::max(parser.GetHeldLength(), 0)));
}

VValueSingle* CParameterEntry::CreateValue(corv::CharSet charSet, CSQLParser::EConversion* outFailure) const {
    *outFailure = CSQLParser::eInvalidCharacter;
    if (!IsDefinedConversion(fCType, fSQLType)) {
        *outFailure = CSQLParser::eNotConvertible;
        return nullptr;
    }
    std::unique_ptr<VValueSingle> made;
    if (fText != nullptr) {
        const VString& text = *fText;
        // A text for a number holds one: a text that is no number is refused, not read as 0.
        if (ODBCParsing::IsNumberType(fSQLType) && fSQLType != eODBC_BIT && !StringUtils::IsNumericLiteral(text))
            return nullptr;
        switch (fSQLType) {
        case eODBC_WCHAR:
        case eODBC_CHAR:
            made.reset(new VString(text));
            break;
        case eODBC_BIT: {
            bool value = false;
            bool outOfRange = false;
            if (!BooleanOfText(text, &value, &outOfRange)) {
                if (outOfRange)
                    *outFailure = CSQLParser::eOutOfRange;
                return nullptr;
            }
            made.reset(new (std::nothrow) corv::VBoolean(value));
            break;
        }
        case eODBC_TINYINT:
        case eODBC_SMALLINT:
        case eODBC_INTEGER: {
            // A number the type's class cannot hold is refused, not wrapped.
            const int64_t number = text.GetLong8();
            const int64_t limit =
                fSQLType == eODBC_TINYINT ? INT8_MAX : (fSQLType == eODBC_SMALLINT ? INT16_MAX : INT32_MAX);
            if (number < -limit - 1 || number > limit) {
                *outFailure = CSQLParser::eOutOfRange;
                return nullptr;
            }
            if (fSQLType == eODBC_TINYINT)
                made.reset(new (std::nothrow) corv::VByte(int8_t(number)));
            else if (fSQLType == eODBC_SMALLINT)
                made.reset(new (std::nothrow) corv::VWord(int16_t(number)));
            else
                made.reset(new (std::nothrow) corv::VLong(int32_t(number)));
            break;
        }
        case eODBC_BIGINT:
            made.reset(new (std::nothrow) corv::VLong8(text.GetLong8()));
            break;
        case eODBC_REAL:
            made.reset(new (std::nothrow) corv::VReal(text.GetReal()));
            break;
        case eODBC_DOUBLE: {
            auto* number = new (std::nothrow) corv::VFloat;
            if (number != nullptr)
                text.GetFloat(*number);
            made.reset(number);
            break;
        }
        case eODBC_BINARY:
            made.reset(CreateFromHexText(text));
            break;
        case eODBC_TYPE_DATE:
        case eODBC_TYPE_TIME:
        case eODBC_TYPE_TIMESTAMP:
        case eODBC_INTERVAL_DAY_TO_SECOND:
            return CreateFromDateTimeText(text, fSQLType);
        default:
            // Any other type reads the text by its own rules.
            made.reset(new VString(text));
            break;
        }
    } else if (fDuration != nullptr) {
        made.reset(new (std::nothrow) VDuration(*fDuration));
    } else {
        CSQLParser parser;
        parser.SetCharSet(charSet);
        if (parser._Init(fCType, fData, fLength, true))
            made.reset(parser.CreateVValue());
    }
    if (made == nullptr)
        return nullptr;
    // The value travels in the class of its type's name.
    std::unique_ptr<VValueSingle> converted(ODBCParsing::CreateVValue(fSQLType));
    if (converted == nullptr || converted->GetValueInfo()->GetKind() == made->GetValueInfo()->GetKind())
        return made.release();
    converted->FromValue(*made);
    converted->SetNull(false);
    // An integer goes into a narrower class only when it keeps its value there.
    if (IsIntegerKind(converted->GetValueInfo()->GetKind()) && IsIntegerKind(made->GetValueInfo()->GetKind()) &&
        converted->GetLong8() != made->GetLong8()) {
        *outFailure = CSQLParser::eOutOfRange;
        return nullptr;
    }
    return converted.release();
}
