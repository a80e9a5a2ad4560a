// JSON text pieces shared by the JSON value, the text reader and the text writer: the dates.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/internal/VJSONEscape.h"

#include <cstdint>

namespace corv {

class VString;

namespace internal {

/// The JSON option bits that the date forms read (the string form's are the text escape's: kJSONQuoted,
/// kJSONNoEscape, kJSONExtraEscapes).
constexpr uint32_t kJSONLocalMidnight = 0x80;
constexpr uint32_t kJSONDateAlone = 0x200;
constexpr uint32_t kJSONDateMarks = 0x1000;

/// A packed JSON date: year << 16 + month << 8 + day.
constexpr uint32_t PackJSONDate(int32_t year, int32_t month, int32_t day) {
    return (uint32_t(uint16_t(year)) << 16) + (uint32_t(uint8_t(month)) << 8) + uint32_t(uint8_t(day));
}
constexpr int16_t JSONDateYear(uint32_t packed) { return int16_t(uint16_t(packed >> 16)); }
constexpr int16_t JSONDateMonth(uint32_t packed) { return int16_t((packed >> 8) & 0xFF); }
constexpr int16_t JSONDateDay(uint32_t packed) { return int16_t(packed & 0xFF); }

/// Replaces `out` by the JSON text of the midnight of a packed date: midnight UTC, or with
/// kJSONLocalMidnight midnight in the process's time zone, written in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ";
/// with kJSONDateAlone a moment without milliseconds of the day is written as its date alone
/// ("YYYY-MM-DD"); kJSONDateMarks wraps the text in "!!" and kJSONQuoted puts it between quotation marks.
void JSONDateText(uint32_t packed, uint32_t options, VString& out);

/// Reads an RFC 3339 date ("YYYY-MM-DD", taken as UTC) or date and time ("YYYY-MM-DDTHH:MM:SS", optional
/// fraction, then "Z", a "+HH:MM" or "-HH:MM" offset, or nothing for local time) and gives the UTC calendar
/// date of that moment. Dates are checked (month 1 to 12, the month's days, 29 February in leap years, year
/// 0 to 22000); the all-zero date stands for the zero date (packed 0), except in an all-zero date and
/// time, which names no moment. False, with `outPacked` untouched, for any other text.
bool JSONDateFromText(const UniChar* units, int32_t count, uint32_t& outPacked);

/// Exactly ten units of the shape dddd-dd-dd (d an ASCII digit).
bool IsISODateText(const UniChar* units, int32_t count);
/// Exactly fourteen units of the shape !!dddd-dd-dd!!.
bool IsNonAmbiguousDateText(const UniChar* units, int32_t count);

} // namespace internal
} // namespace corv
