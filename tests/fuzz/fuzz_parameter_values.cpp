// Fuzz target of the parameter values: every C type the driver accepts for a parameter, bound for every SQL type with
// any length, made into the value that travels as the statement makes it (MakeText, PrepareConversion, CreateValue),
// and checked against what the C value says: the value's class that of its type, a refusal with its reason, a date or
// time of no such fields refused with ODBC's state, a valid one keeping its fields, an integer its number, a real its
// integer part (an infinity or a NaN refused), a bit and a GUID their character forms, an empty text or blob empty.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/CParameterEntry.h"
#include "driver/convert/CSQLParser.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/ValueStatus.h"
#include "driver/handles/CHEnvironment.h"

#include "tests/support/FuzzLibrary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using corv::test::Check;

using corv::VString;
using corv::VValueSingle;

CHEnvironment* sEnvironment = nullptr;

/// The C types a parameter is accepted with.
constexpr Eodbc3Type kCTypes[] = {
    eODBC_CHAR,      eODBC_WCHAR,          eODBC_BINARY,
    eODBC_BIT,       eODBC_TINYINT,        eODBC_SMALLINT,
    eODBC_INTEGER,   eODBC_BIGINT,         eODBC_REAL,
    eODBC_DOUBLE,    eODBC_NUMERIC,        eODBC_TYPE_DATE,
    eODBC_TYPE_TIME, eODBC_TYPE_TIMESTAMP, eODBC_INTERVAL_DAY_TO_SECOND,
    eODBC_GUID,
};

/// The SQL types of fuzz_parameter_text.
constexpr Eodbc3Type kSQLTypes[] = {
    eODBC_CHAR,    eODBC_WCHAR,     eODBC_BIT,       eODBC_TINYINT,        eODBC_SMALLINT,
    eODBC_INTEGER, eODBC_BIGINT,    eODBC_REAL,      eODBC_DOUBLE,         eODBC_NUMERIC,
    eODBC_BINARY,  eODBC_TYPE_DATE, eODBC_TYPE_TIME, eODBC_TYPE_TIMESTAMP, eODBC_INTERVAL_DAY_TO_SECOND,
    eODBC_GUID,
};

bool IsText(Eodbc3Type type) { return type == eODBC_CHAR || type == eODBC_WCHAR; }
bool IsVariable(Eodbc3Type type) { return IsText(type) || type == eODBC_BINARY; }
bool IsInteger(Eodbc3Type type) {
    return type == eODBC_TINYINT || type == eODBC_SMALLINT || type == eODBC_INTEGER || type == eODBC_BIGINT;
}
bool IsDateTimeC(Eodbc3Type type) {
    return type == eODBC_TYPE_DATE || type == eODBC_TYPE_TIME || type == eODBC_TYPE_TIMESTAMP;
}
bool IsDateTimeSQL(Eodbc3Type type) { return IsDateTimeC(type) || type == eODBC_INTERVAL_DAY_TO_SECOND; }

/// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and back: a date is one the calendar has when
/// its days give it back.
int64_t DaysOfDate(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void DateOfDays(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    *month = shifted < 10 ? shifted + 3 : shifted - 9;
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

bool IsDate(int64_t year, int64_t month, int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    int64_t y = 0, m = 0, d = 0;
    DateOfDays(DaysOfDate(year, month, day), &y, &m, &d);
    return y == year && m == month && d == day;
}

bool IsClock(unsigned hour, unsigned minute, unsigned second) { return hour < 24 && minute < 60 && second < 60; }

/// The fields of a date or time C value, as a timestamp; `outValid` whether they are a date or time for the SQL type.
TIMESTAMP_STRUCT FieldsOf(Eodbc3Type cType, const unsigned char* bytes, Eodbc3Type sqlType, bool* outValid) {
    TIMESTAMP_STRUCT stamp{};
    if (cType == eODBC_TYPE_DATE) {
        DATE_STRUCT date;
        std::memcpy(&date, bytes, sizeof date);
        stamp.year = date.year;
        stamp.month = date.month;
        stamp.day = date.day;
        *outValid = IsDate(date.year, date.month, date.day);
    } else if (cType == eODBC_TYPE_TIME) {
        TIME_STRUCT clock;
        std::memcpy(&clock, bytes, sizeof clock);
        stamp.hour = clock.hour;
        stamp.minute = clock.minute;
        stamp.second = clock.second;
        *outValid = IsClock(clock.hour, clock.minute, clock.second);
    } else {
        std::memcpy(&stamp, bytes, sizeof stamp);
        *outValid = IsClock(stamp.hour, stamp.minute, stamp.second) && stamp.fraction < 1000000000u &&
                    (sqlType == eODBC_TYPE_TIME || IsDate(stamp.year, stamp.month, stamp.day));
    }
    return stamp;
}

/// Whether ODBC converts the date or time C type into the SQL type: into the texts (and the driver's bytes), a date
/// into the dates and timestamps, a time into the times and timestamps, a timestamp into all three.
bool ConvertsDateTime(Eodbc3Type cType, Eodbc3Type sqlType) {
    if (IsVariable(sqlType) || sqlType == eODBC_TYPE_TIMESTAMP)
        return true;
    return (sqlType == eODBC_TYPE_DATE && cType != eODBC_TYPE_TIME) ||
           (sqlType == eODBC_TYPE_TIME && cType != eODBC_TYPE_DATE);
}

/// The ASCII characters of a text; any other unit as '?'.
std::string Ascii(const VString& text) {
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        const corv::UniChar c = text.GetCPointer()[i];
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

/// The length an input chooses: SQL_NTS, 0, a negative one, the bytes' own, fewer, or more than the bytes.
int64_t LengthOf(uint8_t choice, uint8_t amount, size_t bytes) {
    switch (choice % 8) {
    case 0:
        return SQL_NTS;
    case 1:
        return 0;
    case 2:
        return SQL_NULL_DATA;
    case 3:
        return -int64_t(amount) - 4;
    case 4:
        return int64_t(bytes);
    case 5:
        return bytes == 0 ? 0 : int64_t(amount % bytes);
    case 6:
        return int64_t(bytes) + 1 + amount;
    default:
        return INT64_MIN + amount;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sEnvironment = new CHEnvironment;
    std::atexit([] { delete sEnvironment; });
    // One run of each C type into a text of each character set first: what the library makes once for the process
    // (its converters) is made before the runs whose leaks are looked for.
    for (uint8_t c = 0; c < std::size(kCTypes); ++c) {
        for (const uint8_t flags : {uint8_t(0), uint8_t(2)}) {
            const uint8_t warmUp[] = {c, 0, 4, 0, flags, 'a', 0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            LLVMFuzzerTestOneInput(warmUp, sizeof warmUp);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The C type, the SQL type, the length's choice and amount, flags (bit 0: the text is made first, as for a Windev
    // application; bit 1: Windows-1252 instead of UTF-8), then the application's bytes.
    if (size < 5 || size > 1 << 12)
        return 0;
    const Eodbc3Type cType = kCTypes[data[0] % std::size(kCTypes)];
    const Eodbc3Type sqlType = kSQLTypes[data[1] % std::size(kSQLTypes)];
    const corv::CharSet charSet = (data[4] & 2) != 0 ? corv::VTC_WIN_1252 : corv::VTC_UTF8;
    const uint8_t* input = data + 5;
    const size_t inputSize = size - 5;

    // A fixed C value in a block of exactly its structure's size (missing bytes 0), character data and bytes in a
    // block of exactly the bytes given: a read past either is seen. The length SQL_NTS promises a terminator, which
    // the block then ends with (a whole zero character).
    const bool variable = IsVariable(cType);
    int64_t length = LengthOf(data[2], data[3], inputSize);
    size_t blockSize = inputSize;
    if (!variable) {
        blockSize = size_t(ODBCParsing::GetByteSize(cType, 0));
    } else if (length > int64_t(inputSize)) {
        // A length beyond the bytes is a buffer the application does not have, which no driver can tell from one
        // it has: the bytes given are taken whole.
        length = int64_t(inputSize);
    }
    const size_t unit = cType == eODBC_WCHAR ? sizeof(wchar_t) : 1;
    const bool terminated = variable && cType != eODBC_BINARY && length == SQL_NTS;
    if (terminated)
        blockSize = inputSize - inputSize % unit + unit;
    std::unique_ptr<unsigned char[]> block(new unsigned char[std::max<size_t>(blockSize, 1)]);
    std::memset(block.get(), 0, blockSize);
    std::memcpy(block.get(), input, std::min(inputSize, terminated ? blockSize - unit : blockSize));
    const unsigned char* bytes = block.get();

    CParameterEntry entry;
    entry.fCType = cType;
    entry.fSQLType = sqlType;
    entry.fData = bytes;
    entry.fLength = length;
    entry.fStatus = ValueStatus::kValue;
    // Bit 2: an integer C type is the unsigned one of its size.
    const bool isUnsigned = (data[4] & 4) != 0 && IsInteger(cType);
    entry.fUnsigned = isUnsigned;
    if ((data[4] & 1) != 0 && IsText(cType))
        Check(entry.MakeText(charSet));
    Check(entry.PrepareConversion(charSet));
    CSQLParser::EConversion failure = CSQLParser::eConverted;
    // A time of day sent as a timestamp falls on the context's date.
    const ConversionContext context{charSet, {2024, 2, 29}};
    const std::unique_ptr<VValueSingle> value(entry.CreateValue(context, &failure));

    // A value travels in the class of its type's name and is no NULL (but the identifier of 16 zero bytes, which is
    // the library's null identifier); a refusal says why.
    const std::unique_ptr<VValueSingle> model(ODBCParsing::CreateVValue(sqlType));
    Check(model != nullptr);
    if (value != nullptr) {
        Check(value->GetValueInfo()->GetKind() == model->GetValueInfo()->GetKind());
        Check(!value->IsNull() || sqlType == eODBC_GUID);
    } else {
        Check(failure != CSQLParser::eConverted);
    }
    VString text;
    if (value != nullptr && IsText(sqlType))
        value->GetString(text);

    if (IsDateTimeC(cType)) {
        bool valid = false;
        const TIMESTAMP_STRUCT f = FieldsOf(cType, bytes, sqlType, &valid);
        if (!ConvertsDateTime(cType, sqlType)) {
            Check(value == nullptr && failure == CSQLParser::eNotConvertible);
        } else if (!valid) {
            // Never sent, and refused with ODBC's state for the type it was meant for.
            Check(value == nullptr);
            Check(failure == (IsDateTimeSQL(sqlType) ? CSQLParser::eInvalidDatetime : CSQLParser::eDatetimeOverflow));
        } else if (cType == eODBC_TYPE_TIMESTAMP && sqlType == eODBC_TYPE_DATE &&
                   (f.hour != 0 || f.minute != 0 || f.second != 0 || f.fraction != 0)) {
            // A date has no room for a time of day: refused, not cut.
            Check(value == nullptr && failure == CSQLParser::eDatetimeTruncated);
        } else if (IsDateTimeSQL(sqlType)) {
            Check(value != nullptr);
            const uint32_t milliseconds = f.fraction / 1000000;
            if (sqlType == eODBC_TYPE_TIME) {
                const int64_t ofDay = ((int64_t(f.hour) * 60 + f.minute) * 60 + f.second) * 1000 + milliseconds;
                Check(value->GetLong8OrMilliSeconds() == ofDay);
            } else {
                int16_t t[7] = {};
                static_cast<const corv::VTime&>(*value).GetUTCTime(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
                // A date keeps its date, a timestamp its date and time; a time falls on the context's date.
                if (cType == eODBC_TYPE_TIME)
                    Check(t[0] == context.GetToday().year && t[1] == context.GetToday().month &&
                          t[2] == context.GetToday().day);
                else
                    Check(t[0] == f.year && t[1] == f.month && t[2] == f.day);
                if (sqlType == eODBC_TYPE_TIMESTAMP)
                    Check(t[3] == f.hour && t[4] == f.minute && t[5] == f.second && t[6] == int16_t(milliseconds));
            }
        } else if (IsText(sqlType)) {
            // ODBC's form, which reads back as the fields: the date, the time of day, and the fraction's digits.
            Check(value != nullptr);
            const std::string written = Ascii(text);
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, read = 0;
            if (cType == eODBC_TYPE_TIME) {
                Check(written.size() == 8);
                Check(std::sscanf(written.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &read) == 3 && read == 8);
            } else {
                Check(std::sscanf(written.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &read) == 3 && read == 10);
                Check(year == f.year && month == f.month && day == f.day);
                if (cType == eODBC_TYPE_TIMESTAMP) {
                    Check(std::sscanf(written.c_str() + 10, " %2d:%2d:%2d%n", &hour, &minute, &second, &read) == 3 &&
                          read == 9);
                    const std::string fraction = written.substr(19);
                    if (f.fraction == 0) {
                        Check(fraction.empty());
                    } else {
                        // A point and three digits at least, nine at most, that give the nanoseconds.
                        Check(fraction.size() >= 4 && fraction.size() <= 10 && fraction[0] == '.');
                        std::string nine = fraction.substr(1);
                        Check(nine.find_first_not_of("0123456789") == std::string::npos);
                        nine.resize(9, '0');
                        Check(std::strtoul(nine.c_str(), nullptr, 10) == f.fraction);
                    }
                } else {
                    Check(written.size() == 10);
                }
            }
            Check(hour == f.hour && minute == f.minute && second == f.second);
        }
    }

    if (IsInteger(cType) && sqlType == eODBC_BIT && !isUnsigned) {
        // A number is a bit only when it is 0 or 1; any other is out of range, not true.
        int64_t number = 0;
        std::memcpy(&number, bytes, size_t(ODBCParsing::GetByteSize(cType, -1)));
        const int64_t bits = 8 * ODBCParsing::GetByteSize(cType, -1);
        if (bits < 64 && (number & (int64_t(1) << (bits - 1))) != 0)
            number -= int64_t(1) << bits; // the sign of a narrower integer
        if (number == 0 || number == 1)
            Check(value != nullptr && value->GetBoolean() == (number == 1));
        else
            Check(value == nullptr && failure == CSQLParser::eOutOfRange);
    }

    if (isUnsigned && (IsInteger(sqlType) || IsText(sqlType))) {
        // The unsigned number the C value holds travels whole, or is refused beyond the integer type's range.
        uint64_t number = 0;
        std::memcpy(&number, bytes, size_t(ODBCParsing::GetByteSize(cType, 8)));
        if (IsText(sqlType)) {
            Check(value != nullptr && Ascii(text) == std::to_string(number));
        } else {
            const uint64_t limit = sqlType == eODBC_TINYINT    ? INT8_MAX
                                   : sqlType == eODBC_SMALLINT ? INT16_MAX
                                   : sqlType == eODBC_INTEGER  ? INT32_MAX
                                                               : INT64_MAX;
            if (number > limit)
                Check(value == nullptr && failure == CSQLParser::eOutOfRange);
            else
                Check(value != nullptr && uint64_t(value->GetLong8()) == number);
        }
    } else if (IsInteger(cType) && IsInteger(sqlType)) {
        // The number the C value holds, read signed as the parser reads it, travels or is refused out of range.
        int64_t number = 0;
        if (cType == eODBC_TINYINT) {
            int8_t n;
            std::memcpy(&n, bytes, sizeof n);
            number = n;
        } else if (cType == eODBC_SMALLINT) {
            int16_t n;
            std::memcpy(&n, bytes, sizeof n);
            number = n;
        } else if (cType == eODBC_INTEGER) {
            int32_t n;
            std::memcpy(&n, bytes, sizeof n);
            number = n;
        } else {
            std::memcpy(&number, bytes, sizeof number);
        }
        const int64_t limit = sqlType == eODBC_TINYINT    ? INT8_MAX
                              : sqlType == eODBC_SMALLINT ? INT16_MAX
                              : sqlType == eODBC_INTEGER  ? INT32_MAX
                                                          : INT64_MAX;
        if (number < -limit - 1 || number > limit)
            Check(value == nullptr && failure == CSQLParser::eOutOfRange);
        else
            Check(value != nullptr && value->GetLong8() == number);
    }

    if (cType == eODBC_REAL || cType == eODBC_DOUBLE) {
        // An infinity or a NaN is no number of any type; a finite one goes into an integer type as its integer part,
        // or is refused out of range.
        double real = 0;
        if (cType == eODBC_REAL) {
            float narrow;
            std::memcpy(&narrow, bytes, sizeof narrow);
            real = narrow;
        } else {
            std::memcpy(&real, bytes, sizeof real);
        }
        const bool converts =
            IsVariable(sqlType) || ODBCParsing::IsNumberType(sqlType) || sqlType == eODBC_INTERVAL_DAY_TO_SECOND;
        if (!converts) {
            Check(value == nullptr && failure == CSQLParser::eNotConvertible);
        } else if (!std::isfinite(real)) {
            Check(value == nullptr && failure == CSQLParser::eOutOfRange);
        } else if (IsInteger(sqlType)) {
            const long double limit = sqlType == eODBC_TINYINT    ? 127.0L
                                      : sqlType == eODBC_SMALLINT ? 32767.0L
                                      : sqlType == eODBC_INTEGER  ? 2147483647.0L
                                                                  : 9223372036854775807.0L;
            const long double integer = std::trunc((long double)real);
            if (integer < -limit - 1 || integer > limit)
                Check(value == nullptr && failure == CSQLParser::eOutOfRange);
            else
                Check(value != nullptr && (long double)value->GetLong8() == integer);
        } else if (IsText(sqlType)) {
            // The shortest text that reads back as the real of its own type, at most a double's display size.
            Check(value != nullptr && text.GetLength() <= 24);
            const std::string written = Ascii(text);
            const char* const end = written.data() + written.size();
            if (cType == eODBC_REAL) {
                float back = 0;
                const std::from_chars_result read = std::from_chars(written.data(), end, back);
                Check(read.ec == std::errc() && read.ptr == end && back == float(real));
            } else {
                double back = 0;
                const std::from_chars_result read = std::from_chars(written.data(), end, back);
                Check(read.ec == std::errc() && read.ptr == end && back == real);
            }
        } else if (sqlType == eODBC_DOUBLE || sqlType == eODBC_REAL) {
            // The same number, a double's own or a float's.
            Check(value != nullptr);
            Check(cType == eODBC_REAL ? float(value->GetReal()) == float(real) : value->GetReal() == real);
        }
    }

    if (cType == eODBC_BIT && IsText(sqlType))
        Check(value != nullptr && Ascii(text) == (bytes[0] != 0 ? "1" : "0"));

    if (cType == eODBC_GUID && IsText(sqlType)) {
        // 36 characters, hyphens after the 8th, 12th, 16th and 20th digits, upper-case digits of the fields.
        Check(value != nullptr);
        const std::string written = Ascii(text);
        Check(written.size() == 36);
        for (size_t i = 0; i < written.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            Check(hyphen ? written[i] == '-' : std::strchr("0123456789ABCDEF", written[i]) != nullptr);
        }
        SQLGUID guid;
        std::memcpy(&guid, bytes, sizeof guid);
        unsigned fields[11] = {};
        Check(std::sscanf(written.c_str(), "%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X", &fields[0], &fields[1], &fields[2],
                          &fields[3], &fields[4], &fields[5], &fields[6], &fields[7], &fields[8], &fields[9],
                          &fields[10]) == 11);
        Check(fields[0] == guid.Data1 && fields[1] == guid.Data2 && fields[2] == guid.Data3);
        for (int i = 0; i < 8; ++i)
            Check(fields[3 + i] == unsigned(guid.Data4[i]));
    }

    // Bytes go into a number, a date or a time as the C value of its type, only when they are as long as one, and
    // into no identifier or interval; a structure of a fixed size goes into bytes as its own bytes.
    if (cType == eODBC_BINARY && !IsVariable(sqlType)) {
        if (sqlType == eODBC_GUID || sqlType == eODBC_INTERVAL_DAY_TO_SECOND) {
            Check(value == nullptr && failure == CSQLParser::eNotConvertible);
        } else if (length != ODBCParsing::GetByteSize(sqlType, -1)) {
            Check(value == nullptr && failure == CSQLParser::eOutOfRange);
        } else if (IsInteger(sqlType)) {
            int64_t number = 0;
            std::memcpy(&number, bytes, size_t(length));
            const int bits = int(8 * length);
            if (bits < 64 && (number & (int64_t(1) << (bits - 1))) != 0)
                number -= int64_t(1) << bits; // the sign of a narrower integer
            Check(value != nullptr && value->GetLong8() == number);
        } else if (sqlType == eODBC_DOUBLE) {
            double real;
            std::memcpy(&real, bytes, sizeof real);
            if (std::isfinite(real))
                Check(value != nullptr && value->GetReal() == real);
            else
                Check(value == nullptr && failure == CSQLParser::eOutOfRange);
        }
    }
    if (!variable && sqlType == eODBC_BINARY && value != nullptr) {
        const auto& blob = static_cast<const corv::VBlob&>(*value);
        Check(int64_t(blob.GetSize()) == ODBCParsing::GetByteSize(cType, -1));
        Check(std::memcmp(blob.GetDataPtr(), bytes, blob.GetSize()) == 0);
    }
    if (variable && length == 0 && (IsText(sqlType) || sqlType == eODBC_BINARY)) {
        // No character or byte is the empty value, not NULL.
        Check(value != nullptr);
        if (sqlType == eODBC_BINARY)
            Check(static_cast<const corv::VBlob&>(*value).GetSize() == 0);
        else
            Check(text.GetLength() == 0);
    }
    return 0;
}
