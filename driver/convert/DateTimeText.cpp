// Date, time and timestamp texts: the reading of the literals of the SQL types and their ODBC escape clauses, and
// the writing of the C types' values as ODBC's character forms.
#include "driver/convert/DateTimeText.h"

#include "corvel/text/VString.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/ODBCHeaders.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    auto time = std::make_unique<VTime>();
    time->FromUTCTime(int16_t(f[0]), int16_t(f[1]), int16_t(f[2]), int16_t(f[3]), int16_t(f[4]), int16_t(f[5]),
                      int16_t(milliseconds));
    // A date that the calendar does not have is no value to send.
    if (time->IsNull() || (f[0] == 0 && f[1] == 0 && f[2] == 0))
        return nullptr;
    return time.release();
}

/// A duration of hours, minutes, seconds and milliseconds; null when the minutes, seconds or milliseconds are beyond
/// their field, or the hours beyond a day's for a time of day (`ofDay`).
VValueSingle* NewDuration(const int64_t* clock, int64_t milliseconds, bool ofDay) {
    if ((ofDay && clock[0] > 23) || clock[1] > 59 || clock[2] > 59 || milliseconds > 999)
        return nullptr;
    return new VDuration(clock[0] * VDuration::kMillisecondsPerHour + clock[1] * VDuration::kMillisecondsPerMinute +
                         clock[2] * VDuration::kMillisecondsPerSecond + milliseconds);
}

/// The date of the fields of a date or of a timestamp, whose time of day a date has no room for: `outCut` (when
/// given) tells whether it had one. Null when the fields give no valid date, or a time of day that is none.
VValueSingle* NewDate(const int64_t* f, int64_t milliseconds, bool* outCut) {
    if (f[3] > 23 || f[4] > 59 || f[5] > 59 || milliseconds > 999)
        return nullptr;
    if (outCut != nullptr)
        *outCut = f[3] != 0 || f[4] != 0 || f[5] != 0 || milliseconds != 0;
    const int64_t date[7] = {f[0], f[1], f[2], 0, 0, 0, 0};
    return NewTime(date, 0);
}

bool ContainsNoCase(const VString& text, const char* needle) { return text.Find(VString(needle), 1, false) > 0; }

} // namespace

VValueSingle* DateTimeText::CreateValue(const VString& text, Eodbc3Type sqlType, bool* outCut) {
    if (outCut != nullptr)
        *outCut = false;
    int64_t f[7] = {};
    int32_t digits[7] = {};
    const bool ofDay = sqlType == eODBC_TYPE_TIME;
    const int32_t quote = text.FindUniChar('\'');
    if (quote >= 3) {
        // An escape clause: the keyword before the quote tells the fields.
        if (ContainsNoCase(text, "ts")) {
            if (ReadFields(text, quote + 1, 7, f, digits) < 6)
                return nullptr;
            const int64_t ms = digits[6] > 0 ? MillisecondsOfFraction(f[6], digits[6]) : 0;
            if (sqlType == eODBC_TYPE_TIME || sqlType == eODBC_INTERVAL_DAY_TO_SECOND)
                return NewDuration(f + 3, ms, ofDay);
            return sqlType == eODBC_TYPE_DATE ? NewDate(f, ms, outCut) : NewTime(f, ms);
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
        // A time of day is no date.
        if (sqlType == eODBC_TYPE_DATE)
            return nullptr;
        if (sqlType == eODBC_TYPE_TIMESTAMP) {
            // A time of day on the zero date, as the server reads a time without a date.
            const int64_t zero[7] = {0, 0, 0, clock[0], clock[1], clock[2], 0};
            if (clock[0] > 23 || clock[1] > 59 || clock[2] > 59)
                return nullptr;
            auto* time = new VTime;
            time->FromUTCTime(0, 0, 0, int16_t(zero[3]), int16_t(zero[4]), int16_t(zero[5]), int16_t(ms));
            return time;
        }
        return NewDuration(clock, ms, ofDay);
    }
    // A bare literal: its fields from the start, read as the SQL type asks.
    const int32_t start = 1;
    switch (sqlType) {
    case eODBC_TYPE_DATE: {
        // A date, or a timestamp whose time of day the date has no room for.
        const int32_t read = ReadFields(text, start, 7, f, digits);
        if (read < 3)
            return nullptr;
        return NewDate(f, read == 7 ? MillisecondsOfFraction(f[6], digits[6]) : 0, outCut);
    }
    case eODBC_TYPE_TIMESTAMP: {
        const int32_t read = ReadFields(text, start, 7, f, digits);
        if (read != 3 && read < 6)
            return nullptr;
        return NewTime(f, read == 7 ? MillisecondsOfFraction(f[6], digits[6]) : 0);
    }
    case eODBC_TYPE_TIME: {
        // A time of day, or a timestamp whose date the time leaves out.
        const int32_t read = ReadFields(text, start, 7, f, digits);
        if (read == 3 || read == 4)
            return NewDuration(f, read == 4 ? MillisecondsOfFraction(f[3], digits[3]) : 0, true);
        if (read < 6)
            return nullptr;
        return NewDuration(f + 3, read == 7 ? MillisecondsOfFraction(f[6], digits[6]) : 0, true);
    }
    default: {
        int64_t clock[4] = {};
        const int32_t read = ReadFields(text, start, 4, clock, digits);
        if (read < 3)
            return nullptr;
        return NewDuration(clock, read == 4 ? MillisecondsOfFraction(clock[3], digits[3]) : 0, false);
    }
    }
}

VString DateTimeText::TextOf(Eodbc3Type cType, const void* data) {
    switch (cType) {
    case eODBC_TYPE_DATE: {
        DATE_STRUCT date;
        std::memcpy(&date, data, sizeof date);
        return DateText(date);
    }
    case eODBC_TYPE_TIME: {
        TIME_STRUCT clock;
        std::memcpy(&clock, data, sizeof clock);
        return ClockText(clock);
    }
    case eODBC_TYPE_TIMESTAMP: {
        TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, data, sizeof stamp);
        return StampText(stamp);
    }
    default:
        return VString();
    }
}

namespace {

/// Writes "yyyy-mm-dd" into the `room` bytes at `out` and answers its length.
int WriteDate(char* out, size_t room, const DATE_STRUCT& date) {
    return std::snprintf(out, room, "%04d-%02u-%02u", int(date.year), unsigned(date.month), unsigned(date.day));
}

/// Writes "hh:mm:ss" and the fraction of the nanoseconds into the `room` bytes at `out` and answers its length.
int WriteClock(char* out, size_t room, const TIME_STRUCT& clock, uint32_t nanoseconds) {
    int length = std::snprintf(out, room, "%02u:%02u:%02u", unsigned(clock.hour), unsigned(clock.minute),
                               unsigned(clock.second));
    nanoseconds %= 1000000000u;
    if (nanoseconds != 0 && length > 0 && size_t(length) < room) {
        // Nine digits, of which the zeros after the third that end them are left out.
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09u", unsigned(nanoseconds));
        size_t digits = 9;
        while (digits > 3 && fraction[digits - 1] == '0')
            --digits;
        fraction[digits] = 0;
        length += std::snprintf(out + length, room - size_t(length), ".%s", fraction);
    }
    return length;
}

} // namespace

VString DateTimeText::DateText(const DATE_STRUCT& date) {
    char text[48];
    WriteDate(text, sizeof text, date);
    return VString(text);
}

VString DateTimeText::ClockText(const TIME_STRUCT& clock, uint32_t nanoseconds) {
    char text[64];
    WriteClock(text, sizeof text, clock, nanoseconds);
    return VString(text);
}

VString DateTimeText::StampText(const TIMESTAMP_STRUCT& stamp) {
    char text[128];
    const int length = WriteDate(text, sizeof text, DATE_STRUCT{stamp.year, stamp.month, stamp.day});
    text[length] = ' ';
    WriteClock(text + length + 1, sizeof text - size_t(length) - 1, TIME_STRUCT{stamp.hour, stamp.minute, stamp.second},
               stamp.fraction);
    return VString(text);
}

int32_t DateTimeText::DaysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool DateTimeText::HasValidFields(Eodbc3Type cType, const void* data, Eodbc3Type sqlType) {
    auto validDate = [](int32_t year, int32_t month, int32_t day) {
        return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
    };
    auto validClock = [](uint32_t hour, uint32_t minute, uint32_t second) {
        return hour <= 23 && minute <= 59 && second <= 59;
    };
    switch (cType) {
    case eODBC_TYPE_DATE: {
        DATE_STRUCT date;
        std::memcpy(&date, data, sizeof date);
        return validDate(date.year, date.month, date.day);
    }
    case eODBC_TYPE_TIME: {
        TIME_STRUCT clock;
        std::memcpy(&clock, data, sizeof clock);
        return validClock(clock.hour, clock.minute, clock.second);
    }
    case eODBC_TYPE_TIMESTAMP: {
        TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, data, sizeof stamp);
        return validClock(stamp.hour, stamp.minute, stamp.second) && stamp.fraction <= 999999999u &&
               (sqlType == eODBC_TYPE_TIME || validDate(stamp.year, stamp.month, stamp.day));
    }
    default:
        return true;
    }
}
