// JSON text pieces shared by the JSON value, the text reader and the text writer.
#include "corvel/bags_json/internal/VJSONText.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <cstdio>

namespace corv::internal {

namespace {

int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = int32_t(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int32_t(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = int32_t(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

/// Reads `width` ASCII digits at `units[pos]`; false when one is missing.
bool ReadDigits(const UniChar* units, int32_t count, int32_t pos, int32_t width, int32_t& out) {
    if (pos + width > count)
        return false;
    int32_t value = 0;
    for (int32_t i = 0; i < width; ++i) {
        if (!IsDigit(units[pos + i]))
            return false;
        value = value * 10 + (units[pos + i] - u'0');
    }
    out = value;
    return true;
}

} // namespace

void JSONDateText(uint32_t packed, uint32_t options, VString& out) {
    int16_t fields[kDATE_FIELD_COUNT] = {JSONDateYear(packed), JSONDateMonth(packed), JSONDateDay(packed), 0, 0, 0, 0};
    if ((options & kJSONLocalMidnight) != 0)
        VSystem::LocalToUTCTime(fields);
    const bool dateAlone = (options & kJSONDateAlone) != 0 && fields[kDATE_HOUR] == 0 && fields[kDATE_MINUTE] == 0 &&
                           fields[kDATE_SECOND] == 0;
    const char* marks = (options & kJSONDateMarks) != 0 ? "!!" : "";
    const char* quote = (options & kJSONQuoted) != 0 ? "\"" : "";
    char text[96];
    if (dateAlone) {
        std::snprintf(text, sizeof(text), "%s%s%04d-%02d-%02d%s%s", quote, marks, fields[kDATE_YEAR],
                      fields[kDATE_MONTH], fields[kDATE_DAY], marks, quote);
    } else {
        std::snprintf(text, sizeof(text), "%s%s%04d-%02d-%02dT%02d:%02d:%02d.%03dZ%s%s", quote, marks,
                      fields[kDATE_YEAR], fields[kDATE_MONTH], fields[kDATE_DAY], fields[kDATE_HOUR],
                      fields[kDATE_MINUTE], fields[kDATE_SECOND], 0, marks, quote);
    }
    out.FromCString(text);
}

bool JSONDateFromText(const UniChar* units, int32_t count, uint32_t& outPacked) {
    int32_t year = 0, month = 0, day = 0;
    if (count < 10 || !ReadDigits(units, count, 0, 4, year) || units[4] != u'-' ||
        !ReadDigits(units, count, 5, 2, month) || units[7] != u'-' || !ReadDigits(units, count, 8, 2, day))
        return false;
    const bool zeroDate = year == 0 && month == 0 && day == 0;
    if (!zeroDate && (year > 22000 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)))
        return false;
    if (count == 10) {
        outPacked = zeroDate ? 0 : PackJSONDate(year, month, day);
        return true;
    }

    int32_t hour = 0, minute = 0, second = 0;
    if (units[10] != u'T' || !ReadDigits(units, count, 11, 2, hour) || count < 14 || units[13] != u':' ||
        !ReadDigits(units, count, 14, 2, minute) || count < 17 || units[16] != u':' ||
        !ReadDigits(units, count, 17, 2, second))
        return false;
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    int32_t pos = 19;
    bool fraction = false;
    if (pos < count && units[pos] == u'.') {
        ++pos;
        const int32_t first = pos;
        while (pos < count && IsDigit(units[pos])) {
            fraction = fraction || units[pos] != u'0';
            ++pos;
        }
        if (pos == first)
            return false;
    }
    enum { kLocal, kUTC, kOffset } zone = kLocal;
    int32_t offsetMinutes = 0;
    if (pos < count && units[pos] == u'Z') {
        zone = kUTC;
        ++pos;
    } else if (pos < count && (units[pos] == u'+' || units[pos] == u'-')) {
        int32_t offsetHours = 0, offsetMins = 0;
        if (!ReadDigits(units, count, pos + 1, 2, offsetHours) || pos + 3 >= count || units[pos + 3] != u':' ||
            !ReadDigits(units, count, pos + 4, 2, offsetMins) || offsetHours > 23 || offsetMins > 59)
            return false;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (units[pos] == u'-' ? -1 : 1);
        zone = kOffset;
        pos += 6;
    }
    if (pos != count)
        return false;
    if (zeroDate) {
        if (hour == 0 && minute == 0 && second == 0 && !fraction)
            return false; // the text of a time that names no moment
        outPacked = 0;
        return true;
    }

    if (zone == kLocal) {
        int16_t fields[kDATE_FIELD_COUNT] = {
            int16_t(year), int16_t(month), int16_t(day), int16_t(hour), int16_t(minute), int16_t(second), 0};
        VSystem::LocalToUTCTime(fields);
        year = fields[kDATE_YEAR];
        month = fields[kDATE_MONTH];
        day = fields[kDATE_DAY];
    } else if (zone == kOffset) {
        const int64_t minutes = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offsetMinutes;
        const int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
        CivilFromDays(days, year, month, day);
    }
    if (year < 0 || year > 32767)
        return false;
    outPacked = PackJSONDate(year, month, day);
    return true;
}

bool IsISODateText(const UniChar* units, int32_t count) {
    if (count != 10)
        return false;
    for (int32_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? units[i] != u'-' : !IsDigit(units[i]))
            return false;
    }
    return true;
}

bool IsNonAmbiguousDateText(const UniChar* units, int32_t count) {
    return count == 14 && units[0] == u'!' && units[1] == u'!' && units[12] == u'!' && units[13] == u'!' &&
           IsISODateText(units + 2, 10);
}

} // namespace corv::internal
