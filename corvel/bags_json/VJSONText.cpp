// JSON text pieces shared by the JSON value, the text reader and the text writer.
#include "corvel/bags_json/internal/VJSONText.h"

#include "corvel/text/VString.h"
#include "corvel/values/VTime.h"

#include <cstdint>

namespace corv::internal {

namespace {

// Only ASCII digits count; the decimal digits of other scripts are refused, so the `c - u'0'`
// arithmetic elsewhere holds.
bool IsDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

/// Reads `width` ASCII digits at `units[pos]`; false when one is missing.
bool ReadDigits(const UniChar* units, int32_t count, int32_t pos, int32_t width, int32_t& out) {
    // The bound is tested before any unit is read, so callers may pass a position near or past the
    // end. `out` changes only when the whole field was read.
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

// The packed day becomes a time at midnight, local or UTC, and the time writes its own text. The
// mask keeps kJSONLocalMidnight from reaching GetJSONString: here it only picks the zone of that
// midnight.
void JSONDateText(uint32_t packed, uint32_t options, VString& out) {
    VTime midnight;
    if ((options & kJSONLocalMidnight) != 0)
        midnight.FromLocalTime(JSONDateYear(packed), JSONDateMonth(packed), JSONDateDay(packed), 0, 0, 0, 0);
    else
        midnight.FromUTCTime(JSONDateYear(packed), JSONDateMonth(packed), JSONDateDay(packed), 0, 0, 0, 0);
    // A date's text is always made; this writer has no error to answer.
    (void)midnight.GetJSONString(out, options & (kJSONQuoted | kJSONDateAlone | kJSONDateMarks));
}

// Takes YYYY-MM-DD alone, or with Thh:mm:ss, an optional fraction and an optional Z or offset;
// anything left over refuses the text. The packed day is the UTC one, so 2024-03-01T00:30:00+02:00
// gives 29 February 2024. `outPacked` is written only on success.
bool JSONDateFromText(const UniChar* units, int32_t count, uint32_t& outPacked) {
    // The shapes that count as dates in JSON text; what they mean is the time's RFC 3339 reader's.
    int32_t field = 0;
    if (count < 10 || !ReadDigits(units, count, 0, 4, field) || units[4] != u'-' ||
        !ReadDigits(units, count, 5, 2, field) || units[7] != u'-' || !ReadDigits(units, count, 8, 2, field))
        return false;
    if (count > 10) {
        // Each count test stands before the unit it guards: the hour read proves 13 units, so
        // units[13] needs its own test for 14.
        if (units[10] != u'T' || !ReadDigits(units, count, 11, 2, field) || count < 14 || units[13] != u':' ||
            !ReadDigits(units, count, 14, 2, field) || count < 17 || units[16] != u':' ||
            !ReadDigits(units, count, 17, 2, field))
            return false;
        // Index 19 follows the seconds; the read at 17 has proved that at least 19 units exist.
        int32_t pos = 19;
        if (pos < count && units[pos] == u'.') {
            const int32_t first = ++pos;
            while (pos < count && IsDigit(units[pos]))
                ++pos;
            if (pos == first)
                return false;
        }
        if (pos < count && units[pos] == u'Z') {
            ++pos;
        } else if (pos < count && (units[pos] == u'+' || units[pos] == u'-')) {
            int32_t offsetHours = 0, offsetMinutes = 0;
            // `pos` is at the sign: hours at +1, the colon at +3, minutes at +4, which makes the
            // six units skipped below, as in +05:30.
            if (!ReadDigits(units, count, pos + 1, 2, offsetHours) || pos + 3 >= count || units[pos + 3] != u':' ||
                !ReadDigits(units, count, pos + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
                return false;
            pos += 6;
        }
        if (pos != count)
            return false;
    }
    VString text;
    VTime time;
    if (!text.FromUniString(units, count) || !time.FromRfc3339String(text) || time.IsNull())
        return false;
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    // An offset can move the first day of year 0 back into a negative year, which is refused
    // before packing.
    if (year < 0)
        return false;
    outPacked = PackJSONDate(year, month, day);
    return true;
}

// Rewrites the number as plain ASCII while checking its form. The JSON form allows a leading minus
// and no extra leading zeros; the other form is the reverse. On false, `outASCII` may hold a
// partial number.
bool ScanDecimalNumber(const UniChar* units, int32_t count, bool jsonForm, std::string& outASCII, bool& outIntegral) {
    constexpr UniChar kMinusSign = 0x2212;
    outASCII.clear();
    outIntegral = true;
    int32_t i = 0;
    if (jsonForm && i < count && units[i] == u'-')
        outASCII.push_back(char(units[i++]));
    if (i >= count || !IsDigit(units[i]))
        return false;
    // A leading zero ends the integer part: 0.5 goes on to the fraction, while 012 stops at the 1
    // and fails the final length test.
    if (jsonForm && units[i] == u'0') {
        outASCII.push_back('0');
        ++i;
    } else {
        while (i < count && IsDigit(units[i]))
            outASCII.push_back(char(units[i++]));
    }
    if (i < count && units[i] == u'.') {
        outASCII.push_back('.');
        if (++i >= count || !IsDigit(units[i]))
            return false;
        while (i < count && IsDigit(units[i]))
            outASCII.push_back(char(units[i++]));
        // Integral describes the spelling, not the value: 1.0 and 1e2 both count as not integral.
        outIntegral = false;
    }
    if (i < count && (units[i] == u'e' || units[i] == u'E')) {
        outASCII.push_back('e');
        ++i;
        // Both forms accept U+2212 in an exponent and write it as an ASCII minus.
        if (i < count && (units[i] == u'+' || units[i] == u'-' || units[i] == kMinusSign))
            outASCII.push_back(units[i++] == u'+' ? '+' : '-');
        if (i >= count || !IsDigit(units[i]))
            return false;
        while (i < count && IsDigit(units[i]))
            outASCII.push_back(char(units[i++]));
        outIntegral = false;
    }
    return i == count;
}

// Any point or exponent gives false. Empty text or a lone minus gives 0 and true, so the form must
// be checked beforehand.
bool DecimalToInt64(const std::string& ascii, int64_t& out) {
    const bool minus = !ascii.empty() && ascii[0] == '-';
    uint64_t magnitude = 0;
    for (size_t i = minus ? 1 : 0; i < ascii.size(); ++i) {
        if (ascii[i] < '0' || ascii[i] > '9')
            return false;
        const uint64_t digit = uint64_t(ascii[i] - '0');
        // Tests before multiplying, so the magnitude cannot wrap: 1844674407370955161 may take a
        // final 5, which makes UINT64_MAX, but not a 6.
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    constexpr uint64_t kLimit = uint64_t(1) << 63;
    if (magnitude > kLimit || (magnitude == kLimit && !minus))
        return false;
    // The magnitude 2^63 fits only as a negative number and is answered directly, because negating
    // it as an int64_t would overflow.
    out = magnitude == kLimit ? INT64_MIN : (minus ? -int64_t(magnitude) : int64_t(magnitude));
    return true;
}

// Tests the shape only: 2024-99-99 passes.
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

// The form is an ISO date between double exclamation marks, as in !!2024-03-01!!, 2 + 10 + 2
// units.
bool IsNonAmbiguousDateText(const UniChar* units, int32_t count) {
    return count == 14 && units[0] == u'!' && units[1] == u'!' && units[12] == u'!' && units[13] == u'!' &&
           IsISODateText(units + 2, 10);
}

} // namespace corv::internal
