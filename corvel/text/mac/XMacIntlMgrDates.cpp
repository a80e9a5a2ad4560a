// The platform part of the international manager over ICU: dates, times and durations in the locale's styles, and
// the locale's month and weekday names.
#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacICUText.h"
#include "corvel/text/mac/XMacIntlMgr.h"
#include "corvel/text/mac/XMacLocale.h"
#include "corvel/values/VTime.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corv {

// Turns times and durations into locale text through ICU, and loads the locale's month and weekday
// names. A time becomes an ICU date in UTC milliseconds plus a zone text. The zone, not the date,
// carries the local offset. Both then go to a formatter that lives for one call, opened by styles
// or by a pattern. The names are read once into this struct and published through the manager's
// atomic pointer, so the name getters must call LoadCalendarSymbols before they read it. When no
// formatter can be made, the caller's string keeps its old text.
struct XMacIntlMgr::CalendarSymbols {
    // Index 0 is January, so month 1 to 12 is looked up at month - 1.
    VString fMonths[12];
    VString fShortMonths[12];
    /// Sunday first.
    VString fWeekDays[7];
    // In the same order as fWeekDays: index 0 is Sunday, and ICU's index is one higher.
    VString fShortWeekDays[7];
};

// Defined here because the struct is complete only in this source; the manager's destructor, in
// another source, goes through this function. A null pointer is accepted, for a manager that
// loaded no names.
void XMacIntlMgr::_DisposeCalendarSymbols(CalendarSymbols* symbols) { delete symbols; }

namespace {

using internal::ICUStyleOf;
using internal::ReadICUText;
using internal::StICUDateFormat;

// 64-bit, so that the product with a day count is too: 25 days of milliseconds already pass the
// 32-bit range.
constexpr int64_t kMillisecondsPerDay = 86400000;

/// ICU's date of the time's UTC fields, its milliseconds dropped.
UDate ICUDateOf(const VTime& time) {
    // Year, month, day, hour, minute, second and milliseconds, in that order; the last is read but
    // not used.
    int16_t f[7];
    time.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    // ICU's dates count from 1970-01-01.
    const int64_t day = VTime::ComputeJulianDay(f[0], f[1], f[2]) - VTime::ComputeJulianDay(1970, 1, 1);
    // 1970-01-02 01:02:03 gives day 1 and 3723 seconds, so 86400000 + 3723000 = 90123000.
    return UDate(day * kMillisecondsPerDay + ((f[3] * 60 + f[4]) * 60 + f[5]) * int64_t(1000));
}

/// The zone a text shows: GMT, or GMT with the process's offset at that instant ("GMT+01:00"), so that the text
/// agrees with the system's conversion to local time.
std::u16string ZoneOf(const VTime& time, bool utc) {
    const int32_t offset = utc ? 0 : time.GetGMTOffsetAtTime();
    if (offset == 0)
        return u"GMT";
    // The offset is in seconds. The sign is taken off first, so that the division and remainder
    // below work on a value that is not negative: 19800 gives 330 minutes and "GMT+05:30", -12600
    // gives 210 and "GMT-03:30". Seconds beyond a whole minute are dropped.
    const int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[16];
    std::snprintf(text, sizeof(text), "GMT%c%02d:%02d", offset < 0 ? '-' : '+', int(minutes / 60), int(minutes % 60));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

/// Replaces `out` by the formatter's text of `date`; false (with `out` untouched) when there is no formatter.
bool Format(const StICUDateFormat& format, UDate date, VString& out) {
    // The null test must come first, since the call below hands the formatter straight to ICU.
    return format.Get() != nullptr &&
           ReadICUText(
               [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
                   return udat_format(format.Get(), date, buffer, capacity, nullptr, &status);
               },
               out);
}

/// Formats in the styles; both none give an empty text, as a formatter without styles does.
void FormatStyled(const std::string& locale, UDate date, const std::u16string& zone, int32_t dateStyle,
                  int32_t timeStyle, VString& out) {
    const auto dates = XMacLocale::EDateStyle(dateStyle), times = XMacLocale::EDateStyle(timeStyle);
    // Compared after the mapping to ICU's styles, so a number that is no known style counts as
    // none as well. With just one of the two none, the formatter shows the other part alone.
    if (ICUStyleOf(dates) == UDAT_NONE && ICUStyleOf(times) == UDAT_NONE) {
        out.Clear();
        return;
    }
    Format(StICUDateFormat(locale, dates, times, zone), date, out);
}

} // namespace

void XMacIntlMgr::FormatVTime(const VTime& time, VString& out, int32_t dateStyle, int32_t timeStyle, bool utc) const {
    FormatStyled(GetCFLocaleRef()->GetName(), ICUDateOf(time), ZoneOf(time, utc), dateStyle, timeStyle, out);
}

// Works in two steps: ICU's pattern generator turns the skeleton into the locale's best pattern,
// then a formatter opened with that pattern writes the text. A failure in either step returns with
// `out` unchanged.
void XMacIntlMgr::FormatVTimeWithTemplate(const VTime& time, VString& out, const VString& skeleton, bool utc) const {
    const std::string& locale = GetCFLocaleRef()->GetName();
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        if (generator != nullptr)
            udatpg_close(generator);
        return;
    }
    // The pattern gets its own string, so that `out` is written only by the final formatting.
    VString pattern;
    const bool found = ReadICUText(
        [&](UChar* buffer, int32_t capacity, UErrorCode& callStatus) {
            return udatpg_getBestPattern(generator, skeleton.GetCPointer(), skeleton.GetLength(), buffer, capacity,
                                         &callStatus);
        },
        pattern);
    // Closed before the result is tested, so that both paths free the generator.
    udatpg_close(generator);
    if (!found)
        return;
    const std::u16string patternUnits(pattern.GetCPointer(), size_t(pattern.GetLength()));
    // The two styles are ignored here, because the formatter takes the pattern when one is given.
    Format(StICUDateFormat(locale, XMacLocale::kNoStyle, XMacLocale::kNoStyle, ZoneOf(time, utc), &patternUnits),
           ICUDateOf(time), out);
}

void XMacIntlMgr::FormatVDuration(const VDuration& duration, VString& out, int32_t dateStyle, int32_t timeStyle) const {
    int32_t days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    duration.GetDuration(days, hours, minutes, seconds, milliseconds);
    // The duration is placed on 1970-01-01 as a time of day: 1 day 02:03:04 drops the day and
    // gives 7384 seconds, or 7384000 milliseconds. Formatting in GMT keeps the hours from being
    // shifted by an offset.
    const UDate date = UDate(((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000);
    FormatStyled(GetCFLocaleRef()->GetName(), date, u"GMT", dateStyle, timeStyle, out);
}

// Safe to call from several threads without a lock: each fills a private set, and the first to
// finish publishes it. A failed load is not remembered, so a later call tries again.
bool XMacIntlMgr::LoadCalendarSymbols() const {
    if (fCalendarSymbols.load() != nullptr)
        return true;
    // The formatter serves only as the source of the symbols; no date is formatted with it.
    const StICUDateFormat format(GetCFLocaleRef()->GetName(), XMacLocale::kNoStyle, XMacLocale::kShortStyle, u"GMT");
    if (format.Get() == nullptr)
        return false;
    auto* symbols = new CalendarSymbols;
    auto read = [&](UDateFormatSymbolType type, int32_t index, VString& out) {
        return ReadICUText(
            [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
                return udat_getSymbols(format.Get(), type, index, buffer, capacity, &status);
            },
            out);
    };
    bool loaded = true;
    for (int32_t i = 0; i < 12 && loaded; ++i)
        loaded = read(UDAT_MONTHS, i, symbols->fMonths[i]) && read(UDAT_SHORT_MONTHS, i, symbols->fShortMonths[i]);
    // ICU's weekdays are numbered from 1, Sunday.
    for (int32_t i = 0; i < 7 && loaded; ++i)
        loaded = read(UDAT_WEEKDAYS, i + 1, symbols->fWeekDays[i]) &&
                 read(UDAT_SHORT_WEEKDAYS, i + 1, symbols->fShortWeekDays[i]);
    CalendarSymbols* expected = nullptr;
    // The exchange succeeds only while the pointer is still null. A thread that lost the race, or
    // whose set is incomplete, deletes its own set, which no other thread has seen.
    if (!loaded || !fCalendarSymbols.compare_exchange_strong(expected, symbols))
        delete symbols;
    // Asks the shared pointer rather than `loaded`, so a thread whose own read failed still
    // succeeds when another has published the names.
    return fCalendarSymbols.load() != nullptr;
}

void XMacIntlMgr::GetMonthName(int32_t month, bool abbreviated, VString& out) const {
    if (!LoadCalendarSymbols())
        return;
    const CalendarSymbols* symbols = fCalendarSymbols.load();
    // The month is not checked here; a value outside 1 to 12 would index past the array.
    out.FromString((abbreviated ? symbols->fShortMonths : symbols->fMonths)[month - 1]);
}

void XMacIntlMgr::GetWeekDayName(int32_t weekday, bool abbreviated, VString& out) const {
    if (!LoadCalendarSymbols())
        return;
    const CalendarSymbols* symbols = fCalendarSymbols.load();
    out.FromString((abbreviated ? symbols->fShortWeekDays : symbols->fWeekDays)[weekday]);
}

} // namespace corv
