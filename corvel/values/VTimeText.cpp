// VTime's text forms: RFC 3339 (also the XML form and the body of the JSON form), RFC 822, the locale's display
// form, the local form, the "day!month!year" form, the string reader and the compiler's build stamps.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VTime.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace corv {

namespace {

constexpr const char* kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekDayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

/// The text of a null time in every RFC 3339 form.
constexpr const char* kNullRfc3339 = "0000-00-00T00:00:00Z";

/// The largest year an RFC 3339 text may name.
constexpr int32_t kMaxRfc3339Year = 22000;

/// The seven fields of a time.
struct Fields {
    int16_t f[7] = {0, 0, 0, 0, 0, 0, 0};
    int16_t& Year() { return f[0]; }
    int16_t& Month() { return f[1]; }
    int16_t& Day() { return f[2]; }
    int16_t& Hour() { return f[3]; }
    int16_t& Minute() { return f[4]; }
    int16_t& Second() { return f[5]; }
    int16_t& Millisecond() { return f[6]; }
};

Fields UTCFieldsOf(const VTime& time) {
    Fields x;
    time.GetUTCTime(x.f[0], x.f[1], x.f[2], x.f[3], x.f[4], x.f[5], x.f[6]);
    return x;
}

Fields LocalFieldsOf(const VTime& time) {
    Fields x;
    time.GetLocalTime(x.f[0], x.f[1], x.f[2], x.f[3], x.f[4], x.f[5], x.f[6]);
    return x;
}

/// The seconds of a date and time counted from day number 0.
int64_t SecondsOf(Fields& x) {
    return VTime::ComputeJulianDay(x.Year(), x.Month(), x.Day()) * 86400 + (int64_t(x.Hour()) * 60 + x.Minute()) * 60 +
           x.Second();
}

bool IsASCIIDigit(char c) { return c >= '0' && c <= '9'; }

/// A reader of ASCII text with the conversions of the C library's scanner that the RFC 3339 reader uses, without
/// its locale: white space is skipped before a number, a sign counts in the width, and a literal character must
/// be there.
class Scanner {
public:
    explicit Scanner(const char* text) : fAt(text) {}

    /// "%Nd" (N 0 for no width): false, with `out` untouched, when no digit is read.
    bool Integer(int32_t width, int32_t& out) {
        _SkipSpace();
        const char* p = fAt;
        int32_t left = width > 0 ? width : INT32_MAX;
        bool negative = false;
        if ((*p == '-' || *p == '+') && left > 0) {
            negative = *p == '-';
            ++p;
            --left;
        }
        int64_t value = 0;
        const char* first = p;
        while (left > 0 && IsASCIIDigit(*p)) {
            value = value < INT32_MAX ? value * 10 + (*p - '0') : value; // saturates, as no time needs more
            ++p;
            --left;
        }
        if (p == first)
            return false;
        fAt = p;
        value = value > INT32_MAX ? INT32_MAX : value;
        out = int32_t(negative ? -value : value);
        return true;
    }

    /// "%lf" for seconds: whole seconds and the milliseconds of the fraction, read from its digits (so ".002" is
    /// 2 ms and digits beyond the third are dropped). An exponent is not read.
    bool Seconds(int32_t& outWhole, int32_t& outMilliseconds) {
        _SkipSpace();
        const char* p = fAt;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';
        int64_t whole = 0;
        bool digits = false;
        for (; IsASCIIDigit(*p); ++p, digits = true)
            whole = whole < INT32_MAX ? whole * 10 + (*p - '0') : whole;
        int32_t milliseconds = 0;
        if (*p == '.') {
            ++p;
            int32_t scale = 100;
            for (; IsASCIIDigit(*p); ++p, digits = true) {
                milliseconds += (*p - '0') * scale;
                scale /= 10;
            }
        }
        if (!digits)
            return false;
        fAt = p;
        whole = whole > INT32_MAX ? INT32_MAX : whole;
        outWhole = int32_t(negative ? -whole : whole);
        outMilliseconds = negative ? -milliseconds : milliseconds;
        return true;
    }

    bool Literal(char c) {
        if (*fAt != c)
            return false;
        ++fAt;
        return true;
    }

private:
    void _SkipSpace() {
        while (*fAt == ' ' || (*fAt >= '\t' && *fAt <= '\r'))
            ++fAt;
    }

    const char* fAt;
};

/// Appends the text of a printf format of integers (locale-independent).
template <class... Args> void AppendFormatted(VString& out, const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof(text), format, args...);
    out.AppendCString(text);
}

/// The room of the RFC 3339 reader's text: 256 bytes of UTF-8 and the terminator.
using ReaderText = char[257];

/// The text as zero-terminated UTF-8, cut to 256 bytes.
void ToReaderText(const VString& text, ReaderText& out) {
    const uint32_t bytes = text.ToBlock(out, sizeof(out) - 1, VTC_UTF8, false, false);
    out[bytes < sizeof(out) - 1 ? bytes : sizeof(out) - 1] = 0;
}

/// Makes the time null with zeroed fields: a reader's answer to a text that names no time.
void SetNullTime(VTime& time) {
    time.FromUTCTime(0, 0, 0, 0, 0, 0, 0);
    time.SetNull(true);
}

/// The time of local fields; fields that make no date and time (but for the zero date) give the null time
/// before the conversion to UTC, which would carry them into the other fields.
void FromCheckedLocalFields(VTime& time, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second) {
    const bool zeroDate = year == 0 && month == 0 && day == 0;
    const bool valid = VTime::CheckDate(int16_t(year), int16_t(month), int16_t(day)) && hour >= 0 && hour <= 23 &&
                       minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    if (!valid && !zeroDate) {
        SetNullTime(time);
        return;
    }
    time.FromLocalTime(int16_t(year), int16_t(month), int16_t(day), int16_t(hour), int16_t(minute), int16_t(second), 0);
}

/// The value of a token of a build stamp as atoi reads it: an optional sign and the digits that follow.
int32_t TokenNumber(const char* token) {
    if (*token == '+')
        ++token;
    int32_t value = 0;
    std::from_chars(token, token + std::strlen(token), value);
    return value;
}

} // namespace

int32_t VTime::GetGMTOffsetAtTime() const {
    if (IsNull())
        return 0;
    Fields utc = UTCFieldsOf(*this);
    Fields local = LocalFieldsOf(*this);
    return int32_t(SecondsOf(local) - SecondsOf(utc));
}

// ---- Writers -------------------------------------------------------------------------------------------------

void VTime::GetString(VString& out) const { FormatByOS(out, true); }

void VTime::FormatByOS(VString& out, bool utc) const {
    VString date, time;
    FormatByOS(date, time, utc);
    out.Clear();
    if (IsNull())
        return;
    out.AppendString(date).AppendUniChar(u' ').AppendString(time);
}

void VTime::FormatByOS(VString& outDate, VString& outTime, bool utc) const {
    outDate.Clear();
    outTime.Clear();
    VIntlMgr* manager = VTask::GetCurrentIntlManager();
    if (IsNull() || manager == nullptr)
        return;
    manager->FormatDate(*this, outDate, eOS_SHORT_FORMAT, utc);
    manager->FormatTime(*this, outTime, eOS_SHORT_FORMAT, utc);
}

void VTime::GetStringLocalTime(VString& out) const {
    out.Clear();
    if (IsNull())
        return;
    Fields x = LocalFieldsOf(*this);
    AppendFormatted(out, "%04d-%02d-%02d %02d:%02d:%02d:%03d", x.Year(), x.Month(), x.Day(), x.Hour(), x.Minute(),
                    x.Second(), x.Millisecond());
}

void VTime::toSimpleDateString(VString& out) const {
    if (IsNull()) {
        out.SetNull(true);
        return;
    }
    Fields x = UTCFieldsOf(*this);
    out.FromString(ToString(int32_t(x.Day())));
    out.AppendUniChar(u'!').AppendString(ToString(int32_t(x.Month())));
    out.AppendUniChar(u'!').AppendString(ToString(int32_t(x.Year())));
}

void VTime::GetXMLString(VString& out, uint32_t options) const { GetRfc3339String(out, options); }

void VTime::GetRfc3339String(VString& out, uint32_t options) const {
    out.Clear();
    if (IsNull()) {
        out.AppendCString(kNullRfc3339);
        return;
    }
    const bool timeOnly = (options & kRfc3339TimeOnly) != 0;
    const bool dateOnly = !timeOnly && (options & kRfc3339DateOnly) != 0;
    const bool zeroDate = (options & kRfc3339ZeroDate) != 0;
    const bool milliseconds = (options & kRfc3339NoMillisecond) == 0;
    const bool utc = (options & kRfc3339UTC) != 0;
    Fields x = utc ? UTCFieldsOf(*this) : LocalFieldsOf(*this);
    const int dateYear = zeroDate ? 0 : x.Year();
    const int dateMonth = zeroDate ? 0 : x.Month();
    const int dateDay = zeroDate ? 0 : x.Day();

    if (utc || (options & kRfc3339Local) != 0) {
        const char* zone = utc ? "Z" : "";
        if (timeOnly)
            AppendFormatted(out, "%02d:%02d:%02d%s", x.Hour(), x.Minute(), x.Second(), zone);
        else if (dateOnly)
            AppendFormatted(out, "%04d-%02d-%02d", x.Year(), x.Month(), x.Day());
        else if (milliseconds)
            AppendFormatted(out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", dateYear, dateMonth, dateDay, x.Hour(),
                            x.Minute(), x.Second(), x.Millisecond(), zone);
        else
            AppendFormatted(out, "%04d-%02d-%02dT%02d:%02d:%02d%s", dateYear, dateMonth, dateDay, x.Hour(), x.Minute(),
                            x.Second(), zone);
        return;
    }

    // Local time with the offset from GMT in force at that instant, so that the text names the instant itself.
    const int32_t offset = GetGMTOffsetAtTime();
    const char sign = offset < 0 ? '-' : '+';
    const int32_t magnitude = offset < 0 ? -offset : offset;
    const int offsetHours = magnitude / 3600;
    const int offsetMinutes = (magnitude % 3600) / 60;
    if (timeOnly)
        AppendFormatted(out, "%02d:%02d:%02d%c%02d:%02d", x.Hour(), x.Minute(), x.Second(), sign, offsetHours,
                        offsetMinutes);
    else if (dateOnly)
        AppendFormatted(out, "%04d-%02d-%02d%c%02d:%02d", x.Year(), x.Month(), x.Day(), sign, offsetHours,
                        offsetMinutes);
    else
        AppendFormatted(out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", dateYear, dateMonth, dateDay, x.Hour(),
                        x.Minute(), x.Second(), sign, offsetHours, offsetMinutes);
}

void VTime::GetRfc822String(VString& out) const {
    out.Clear();
    Fields x = UTCFieldsOf(*this);
    if (!IsNull())
        out.AppendCString(kWeekDayAbbreviations[ComputeWeekDay(x.Year(), x.Month(), x.Day())]);
    AppendFormatted(out, ", %02d ", x.Day());
    if (x.Month() >= 1 && x.Month() <= 12)
        out.AppendCString(kMonthAbbreviations[x.Month() - 1]);
    AppendFormatted(out, " %04d %02d:%02d:%02d GMT", x.Year(), x.Hour(), x.Minute(), x.Second());
}

VError VTime::GetJSONString(VString& out, uint32_t options) const {
    Fields x = UTCFieldsOf(*this);
    const bool midnight = x.Hour() == 0 && x.Minute() == 0 && x.Second() == 0 && x.Millisecond() == 0;
    VString text;
    GetRfc3339String(text, (options & kJSONDateAlone) != 0 && midnight ? kRfc3339UTC | kRfc3339DateOnly : kRfc3339UTC);
    const bool quoted = (options & kJSONQuoted) != 0;
    const bool marks = (options & kJSONDateMarks) != 0;
    out.Clear();
    if (quoted)
        out.AppendUniChar(u'"');
    if (marks)
        out.AppendCString("!!");
    out.AppendString(text);
    if (marks)
        out.AppendCString("!!");
    if (quoted)
        out.AppendUniChar(u'"');
    return VE_OK;
}

VError VTime::GetJSONValue(VJSONValue& json, uint32_t options) const {
    if (IsNull()) {
        json.SetNull();
    } else if ((options & kJSONQuoted) != 0) {
        json.SetTime(*this);
    } else {
        VString text;
        // A date's text is always made.
        (void)GetJSONString(text, 0);
        json.SetString(text);
    }
    return VE_OK;
}

// ---- Readers -------------------------------------------------------------------------------------------------

void VTime::FromString(const VString& text) {
    int16_t numbers[7] = {0, 0, 0, 0, 0, 0, 0};
    int32_t stored = 0;
    bool simple = false;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t runStart = -1;
    // Stores the run of digits that ends before `end`, as GetLong reads it, kept to 16 bits.
    auto storeRun = [&](int32_t end) {
        if (runStart < 0)
            return;
        VString digits;
        digits.FromUniString(units + runStart, end - runStart);
        numbers[stored++] = int16_t(uint16_t(uint32_t(digits.GetLong())));
        runStart = -1;
    };
    for (int32_t i = 0; i <= length && stored < 7; ++i) {
        const UniChar c = i < length ? units[i] : 0;
        if (c >= u'0' && c <= u'9') {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (c == u'!' && !simple) {
            if (stored != 0)
                break; // the digits of the run in progress are dropped
            simple = true;
        }
        storeRun(i);
    }

    if (!simple) {
        FromUTCTime(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6]);
        return;
    }
    // Day, month and year: all 0 is the zero date, a date that does not exist the null time.
    FromUTCTime(numbers[2], numbers[1], numbers[0], 0, 0, 0, 0);
}

bool VTime::FromXMLString(const VString& text) {
    const int32_t length = text.GetLength();
    if (length > 2 && text.GetUniChar(1) == u'!' && text.GetUniChar(2) == u'!') {
        VString inner;
        text.GetSubString(3, length - 4, inner);
        return FromRfc3339String(inner);
    }
    if (text.FindUniChar(u'!') == 0)
        return FromRfc3339String(text);
    FromString(text);
    return true;
}

bool VTime::FromRfc3339String(const VString& text) {
    if (text.IsNull() || text.IsEmpty()) {
        SetNullTime(*this);
        return false;
    }
    ReaderText utf8;
    ToReaderText(text, utf8);

    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, seconds = 0, fraction = 0;
    enum { kOther, kDateAndTime, kDateOnly } form = kOther;
    // The fields converted before the first that fails, as the C library's scanner counts them.
    int32_t fields = 0;
    auto field = [&fields](bool read) {
        fields += read ? 1 : 0;
        return read;
    };
    Scanner scan(utf8);
    if (text.FindUniChar(u'T') == 11) {
        field(scan.Integer(4, year)) && scan.Literal('-') && field(scan.Integer(2, month)) && scan.Literal('-') &&
            field(scan.Integer(2, day)) && scan.Literal('T') && field(scan.Integer(2, hour)) && scan.Literal(':') &&
            field(scan.Integer(2, minute)) && scan.Literal(':') && field(scan.Seconds(seconds, fraction));
        if (year != 0 || month != 0 || day != 0) {
            form = kDateAndTime;
        } else if (fields == 6) {
            form = kDateAndTime;
            fields = 3;
        }
    } else if (const int32_t colon = text.FindUniChar(u':'); colon >= 3 && colon <= 5) {
        field(scan.Integer(0, hour)) && scan.Literal(':') && field(scan.Integer(2, minute)) && scan.Literal(':') &&
            field(scan.Seconds(seconds, fraction));
    } else if (text.FindUniChar(u'-') == 5) {
        form = kDateOnly;
        field(scan.Integer(4, year)) && scan.Literal('-') && field(scan.Integer(2, month)) && scan.Literal('-') &&
            field(scan.Integer(2, day));
    } else {
        // A number of seconds: its hours and minutes, the rest dropped; it counts as three fields.
        int32_t number = 0;
        if (scan.Integer(0, number)) {
            hour = number / 3600;
            minute = (number % 3600) / 60;
            fields = 3;
        }
    }

    const bool utc = text.GetLength() < 11 || text.FindUniChar(u'Z') != 0;
    int32_t zoneAt = text.FindUniChar(u'+', text.GetLength(), true);
    bool negativeZone = false;
    if (zoneAt == 0) {
        zoneAt = text.FindUniChar(u'-', text.GetLength(), true);
        if (zoneAt != 0 && (form == kOther || zoneAt > 10))
            negativeZone = true;
        else
            zoneAt = 0;
    }

    bool badDate = false;
    if (year != 0 || month != 0 || day != 0) {
        if (year < 0 || year > kMaxRfc3339Year || !CheckDate(int16_t(year), int16_t(month), int16_t(day))) {
            badDate = true;
            year = month = day = hour = minute = seconds = fraction = 0;
        }
    }
    const bool dateIsZero = year == 0 && month == 0 && day == 0;
    const bool taken = (form == kDateAndTime && fields == 6) || (form == kOther && (fields == 2 || fields == 3)) ||
                       (form == kDateOnly && fields == 3) || (form == kDateAndTime && fields == 3 && dateIsZero);
    if (!taken) {
        SetNullTime(*this);
        return false;
    }
    // The text of a null time, and a date that does not exist (also alone: it is no "zero date"), name no time.
    if ((form == kDateAndTime && dateIsZero && hour == 0 && minute == 0 && seconds == 0 && fraction == 0) ||
        (form == kDateOnly && badDate)) {
        SetNullTime(*this);
        return true;
    }
    if (dateIsZero) {
        FromUTCTime(0, 0, 0, int16_t(hour), int16_t(minute), int16_t(seconds), int16_t(fraction));
        return true;
    }

    if (utc) {
        FromUTCTime(int16_t(year), int16_t(month), int16_t(day), int16_t(hour), int16_t(minute), int16_t(seconds), 0);
    } else if (zoneAt != 0) {
        VString zoneText;
        text.GetSubString(zoneAt + 1, text.GetLength() - zoneAt, zoneText);
        ReaderText zoneUTF8;
        ToReaderText(zoneText, zoneUTF8);
        Scanner zone(zoneUTF8);
        int32_t offsetHours = 0, offsetMinutes = 0;
        if (form == kDateOnly ||
            !(zone.Integer(2, offsetHours) && zone.Literal(':') && zone.Integer(2, offsetMinutes))) {
            SetNullTime(*this);
            return false;
        }
        if (negativeZone) {
            offsetHours = -offsetHours;
            offsetMinutes = -offsetMinutes;
        }
        // The wall time at that offset: the instant is the wall time less the offset.
        FromUTCTime(int16_t(year), int16_t(month), int16_t(day), int16_t(hour), int16_t(minute), int16_t(seconds), 0);
        if (!IsNull())
            AddSeconds(-(offsetHours * 3600 + offsetMinutes * 60));
    } else {
        FromCheckedLocalFields(*this, year, month, day, hour, minute, seconds);
    }
    if (fraction != 0 && !IsNull())
        FromMilliseconds(GetMilliseconds() + fraction);
    return true;
}

void VTime::FromRfc822String(const VString& text) {
    const VIntlMgr* manager = VTask::GetCurrentIntlManager();
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    auto isDigit = [&](UniChar c) { return manager != nullptr ? manager->IsDigit(c) : (c >= u'0' && c <= u'9'); };
    auto isAlpha = [&](UniChar c) {
        return manager != nullptr ? manager->IsAlpha(c) : ((c | 0x20) >= u'a' && (c | 0x20) <= u'z');
    };
    int32_t at = 0;
    // The next run of units of the class, after skipping the others; false when the text ends first.
    auto nextRun = [&](auto&& inClass, VString& run) {
        while (at < length && !inClass(units[at]))
            ++at;
        const int32_t start = at;
        while (at < length && inClass(units[at]))
            ++at;
        run.FromUniString(units + start, at - start);
        return at > start;
    };

    int32_t parts[6] = {0, 0, 0, 0, 0, 0}; // day, month, year, hour, minute, second
    VString run;
    if (nextRun(isDigit, run)) {
        parts[0] = run.GetLong();
        if (nextRun(isAlpha, run)) {
            for (int32_t m = 0; m < 12; ++m) {
                if (run.EqualToString(VString(kMonthAbbreviations[m]), false)) {
                    parts[1] = m + 1;
                    break;
                }
            }
            for (int32_t i = 2; i < 6 && nextRun(isDigit, run); ++i)
                parts[i] = run.GetLong();
        }
    }
    FromUTCTime(int16_t(parts[2]), int16_t(parts[1]), int16_t(parts[0]), int16_t(parts[3]), int16_t(parts[4]),
                int16_t(parts[5]), 0);
}

VError VTime::FromJSONString(const VString& text, uint32_t /*options*/) {
    FromXMLString(text);
    return VE_OK;
}

VError VTime::FromJSONValue(const VJSONValue& json) {
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    VString text;
    // A value without a text of its own gives what it could, read as any other text.
    (void)json.GetString(text);
    FromXMLString(text);
    return VE_OK;
}

void VTime::FromCompilerDateTime(const char* date, const char* time) {
    // The compiler's "Mmm dd yyyy" and "hh:mm:ss" need 21 bytes; longer texts are cut to the buffer.
    char stamp[269];
    std::snprintf(stamp, sizeof(stamp), "%s %s", date != nullptr ? date : "", time != nullptr ? time : "");
    int32_t parts[6] = {0, 0, 0, 0, 0, 0}; // month, day, year, hour, minute, second
    int32_t index = 0;
    char* rest = stamp;
    for (char* token = strtok_r(stamp, " ,:", &rest); token != nullptr && index < 6;
         token = strtok_r(nullptr, " ,:", &rest), ++index) {
        if (index > 0) {
            parts[index] = TokenNumber(token);
            continue;
        }
        for (int32_t m = 0; m < 12; ++m) {
            const char* name = kMonthAbbreviations[m];
            if ((token[0] == name[0] || token[0] == name[0] - 'A' + 'a') && std::strcmp(token + 1, name + 1) == 0)
                parts[0] = m + 1;
        }
    }
    FromCheckedLocalFields(*this, parts[2], parts[0], parts[1], parts[3], parts[4], parts[5]);
}

} // namespace corv
