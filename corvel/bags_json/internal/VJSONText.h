// JSON text pieces shared by the JSON value, the text reader and the writers: the dates and the bag's text steps.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/internal/VJSONEscape.h"

#include <cstdint>
#include <string>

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

/// Scans the units as a decimal number and gives its C-locale text in `outASCII` (U+2212 written '-'): with
/// `jsonForm` an optional '-' and then a lone 0 or digits not beginning with 0, else digits of any form; then
/// optionally '.' and one or more digits, and optionally 'e' or 'E', a sign ('+', '-' or U+2212) and one or more
/// digits; nothing may follow. `outIntegral` tells whether there was neither a fraction nor an exponent. False for
/// any other text.
bool ScanDecimalNumber(const UniChar* units, int32_t count, bool jsonForm, std::string& outASCII, bool& outIntegral);
/// The integer of a text of an optional '-' and digits; false when it does not fit 64 bits.
bool DecimalToInt64(const std::string& ascii, int64_t& out);

/// Exactly ten units of the shape dddd-dd-dd (d an ASCII digit).
bool IsISODateText(const UniChar* units, int32_t count);
/// Exactly fourteen units of the shape !!dddd-dd-dd!!.
bool IsNonAmbiguousDateText(const UniChar* units, int32_t count);

// The text steps of the bag's JSON writer. `pretty` adds the line feeds and tabs; `ioLevel` counts the open
// objects and arrays.

/// In pretty mode an LF.
void AppendJSONNewline(VString& out, bool pretty);
/// In pretty mode one tab per level.
void AjustJSONTab(VString& out, int32_t level, bool pretty);
/// In pretty mode an LF and one tab per level; then "{" or "["; the level goes up.
void AppendBeginJSONObject(VString& out, int32_t& ioLevel, bool pretty);
void AppendBeginJSONArray(VString& out, int32_t& ioLevel, bool pretty);
/// The level goes down; in pretty mode an LF and one tab per level; then "}" or "]".
void AppendEndJSONObject(VString& out, int32_t& ioLevel, bool pretty);
void AppendEndJSONArray(VString& out, int32_t& ioLevel, bool pretty);
/// In pretty mode an LF and one tab per level; the name's quoted JSON string form; then " : " in pretty mode,
/// else ":".
void AppendJSONPropertyName(VString& out, const VString& name, int32_t level, bool pretty);

} // namespace internal
} // namespace corv
