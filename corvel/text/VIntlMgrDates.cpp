// The international manager's dates and times: the locale's styles through the platform part, and the library's own
// formatter of date-format patterns.
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/mac/XMacLocale.h"
#include "corvel/values/VTime.h"

#include <cstdio>

namespace corv {

namespace {

/// The system styles of the locale forms: EOSFormats 0 to 2 as the date's short, medium and full styles or the
/// time's short, medium and long ones; none for anything else.
int32_t DateStyleOf(EOSFormats format) {
    switch (format) {
    case eOS_SHORT_FORMAT:
        return XMacLocale::kShortStyle;
    case eOS_MEDIUM_FORMAT:
        return XMacLocale::kMediumStyle;
    case eOS_LONG_FORMAT:
        return XMacLocale::kFullStyle;
    default:
        return XMacLocale::kNoStyle;
    }
}

int32_t TimeStyleOf(EOSFormats format) {
    // The sum stands in for the style constants: eOS_LONG_FORMAT, 2, becomes 3. It therefore
    // depends on XMacLocale numbering its short, medium and long styles 1, 2 and 3. Dates cannot
    // share it, because their long format maps to the full style.
    return format >= eOS_SHORT_FORMAT && format <= eOS_LONG_FORMAT ? int32_t(format) + 1 : XMacLocale::kNoStyle;
}

/// Appends `value` with at least `width` digits ("%0*d"), never cut.
void AppendNumber(VString& out, int64_t value, int32_t width) {
    char text[1024]; // room for the widest run, 999 digits
    // The width counts a minus sign too, so -5 at width 3 gives "-05". The cast makes the argument
    // match %lld whatever type int64_t is on the platform.
    std::snprintf(text, sizeof(text), "%0*lld", int(width), static_cast<long long>(value));
    out.AppendCString(text);
}

/// The longest run of a letter that the pattern formatter takes at once.
int32_t MaximumRun(UniChar letter) {
    // A longer run is split and each piece formatted on its own: "ddd" is taken as "dd" and then
    // "d", so day 5 gives "055". The cap of 999 also keeps AppendNumber within its buffer.
    switch (letter) {
    case u'y':
    case u'Y':
    case u'g':
        return 999;
    case u'M':
    case u'L':
    case u'G':
        return 5;
    case u'E':
        return 6;
    case u'D':
        return 3;
    case u'd':
    case u'H':
    case u'k':
    case u'K':
    case u'h':
    case u'm':
    case u's':
        return 2;
    default:
        return 1;
    }
}

/// Appends the first `count` units of `name` (as many as it has).
void AppendFirstUnits(VString& out, const VString& name, int32_t count) {
    out.AppendUniChars(name.GetCPointer(), name.GetLength() < count ? name.GetLength() : count);
}

} // namespace

void VIntlMgr::FormatDate(const VTime& time, VString& out, EOSFormats format, bool utc) const {
    const int32_t style = DateStyleOf(format);
    // The test is what keeps `out` untouched for an unknown format. FormatTime and FormatDuration
    // have no such test and pass the missing style on to the platform part.
    if (style != XMacLocale::kNoStyle)
        fImpl.FormatVTime(time, out, style, XMacLocale::kNoStyle, utc);
}

void VIntlMgr::FormatTime(const VTime& time, VString& out, EOSFormats format, bool utc) const {
    fImpl.FormatVTime(time, out, XMacLocale::kNoStyle, TimeStyleOf(format), utc);
}

void VIntlMgr::FormatDuration(const VDuration& duration, VString& out, EOSFormats format) const {
    fImpl.FormatVDuration(duration, out, XMacLocale::kNoStyle, TimeStyleOf(format));
}

void VIntlMgr::GetMonthName(int32_t month, bool abbreviated, VString& out) const {
    // The platform part is only asked for months 1 to 12.
    if (month < 1 || month > 12)
        out.Clear();
    else
        fImpl.GetMonthName(month, abbreviated, out);
}

void VIntlMgr::GetWeekDayName(int32_t weekday, bool abbreviated, VString& out) const {
    if (weekday < 0 || weekday > 6)
        out.Clear();
    else
        fImpl.GetWeekDayName(weekday, abbreviated, out);
}

void VIntlMgr::FormatDateTimeWithPattern(const VTime& time, const VString& pattern, bool utc, const VString* monthText,
                                         VString& out) const {
    // The fields are split once, in UTC or local time, and the two lambdas below capture them by
    // reference, so names and numbers describe the same moment.
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (utc)
        time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    else
        time.GetLocalTime(year, month, day, hour, minute, second, millisecond);

    // A name that cannot be had is empty.
    auto monthName = [&](bool abbreviated) {
        VString name;
        // The given text replaces the name in every form: "MMM" and "MMMM" both write it whole,
        // and "MMMMM" writes its first unit.
        if (monthText != nullptr)
            name.FromString(*monthText);
        else
            GetMonthName(month, abbreviated, name);
        return name;
    };
    auto weekDayName = [&](bool abbreviated) {
        VString name;
        // The weekday comes from the split date, so it follows the choice of UTC or local time
        // near midnight.
        GetWeekDayName(VTime::ComputeWeekDay(year, month, day), abbreviated, name);
        return name;
    };

    // The text is gathered apart from `out`, so `out` may be the same string as `pattern` or
    // `monthText`, which are still being read in the loop.
    VString result;
    const UniChar* units = pattern.GetCPointer();
    const int32_t length = pattern.GetLength();
    // The loop has no step of its own: `at` moves on by `run`, which is at least 1. An empty
    // pattern leaves the result empty.
    for (int32_t at = 0; at < length;) {
        const UniChar letter = units[at];
        const int32_t maximum = MaximumRun(letter);
        int32_t run = 1;
        // The bound is tested before the unit is read. In "yyyy-MM" the passes take 4, 1 and 2
        // units.
        while (run < maximum && at + run < length && units[at + run] == letter)
            ++run;
        at += run;
        switch (letter) {
        case u'y':
        case u'Y':
            // The run is only a minimum width: "yy" writes 2024 in full, and "yyyyy" writes 02024.
            AppendNumber(result, year, run);
            break;
        case u'M':
        case u'L':
            if (run <= 2)
                AppendNumber(result, month, run);
            else if (run == 5)
                AppendFirstUnits(result, monthName(false), 1);
            else
                result.AppendString(monthName(run == 3));
            break;
        case u'd':
            AppendNumber(result, day, run);
            break;
        case u'D':
            AppendNumber(result, VTime::ComputeYearDay(year, month, day), run);
            break;
        case u'g':
            AppendNumber(result, VTime::ComputeJulianDay(year, month, day), run);
            break;
        case u'E':
            // A run of 5 gives one unit of the full name and a run of 6 gives two, hence run - 4.
            if (run <= 3)
                result.AppendString(weekDayName(true));
            else if (run == 4)
                result.AppendString(weekDayName(false));
            else
                AppendFirstUnits(result, weekDayName(false), run - 4);
            break;
        case u'G':
            result.AppendCString(run <= 3 ? "AD" : run == 4 ? "Anno Domini" : "A");
            break;
        case u'H':
            AppendNumber(result, hour, run);
            break;
        case u'k':
            AppendNumber(result, hour == 0 ? 24 : hour, run);
            break;
        case u'K':
            AppendNumber(result, hour % 12, run);
            break;
        case u'h':
            // Hours 0 and 12 both give 12, and 13 gives 1.
            AppendNumber(result, hour % 12 == 0 ? 12 : hour % 12, run);
            break;
        case u'm':
            AppendNumber(result, minute, run);
            break;
        case u's':
            AppendNumber(result, second, run);
            break;
        case u'a':
            result.AppendCString(hour > 11 ? "PM" : "AM");
            break;
        // These letters have a maximum run of 1, so "SSS" passes here three times and writes
        // nothing.
        case u'A':
        case u'F':
        case u'Q':
        case u'S':
        case u'V':
        case u'W':
        case u'Z':
        case u'c':
        case u'e':
        case u'q':
        case u'u':
        case u'v':
        case u'w':
        case u'z':
            break;
        default:
            // Letters without a case land here as well, so the word "at" in a pattern gives "AMt"
            // in the morning.
            result.AppendUniChar(letter);
            break;
        }
    }
    out.FromString(result);
}

} // namespace corv
