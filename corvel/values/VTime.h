// VDuration (a signed count of milliseconds, kind 9) and VTime (a UTC instant, kind 8), and their descriptors.
#pragma once

#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueScalar.h"

#include <cstdint>
#include <cstring>

namespace corv {

/// A signed duration in milliseconds (kind 9); any count is valid, negative ones included.
///
/// Packed form: the 64-bit count in the host's order. Stream form: the same 8 bytes, little-endian unless the
/// stream swaps. Neither carries the kind or the null flag; reading one changes neither flag.
///
/// The integer and real kinds carry seconds: GetLong gives count / 1000, FromLong(n) stores n x 1000, and
/// FromReal(x) x x 1000 truncated; a decimal given to a duration is taken as milliseconds (FromFloat), while
/// GetFloat gives seconds. Text and JSON text carry milliseconds. Integer results truncate toward zero, and every
/// part of a negative duration is 0 or negative. Arithmetic wraps modulo 2^64 where it leaves the 64-bit range.
///
/// The null flag changes nothing but the text (an empty GetString), the parts (GetDuration with five outputs,
/// GetFormattedString and the ISO 8601 text give -1 for each) and the comparisons, which ignore it. A copy, a
/// clone or an assignment is never null.
class VDuration : public VValueNumber<VDuration, int64_t> {
public:
    static constexpr int64_t kMillisecondsPerSecond = 1000;
    static constexpr int64_t kMillisecondsPerMinute = 60 * kMillisecondsPerSecond;
    static constexpr int64_t kMillisecondsPerHour = 60 * kMillisecondsPerMinute;
    static constexpr int64_t kMillisecondsPerDay = 24 * kMillisecondsPerHour;
    /// The option of GetXMLString that asks for the ISO 8601 text.
    static constexpr uint32_t kXMLOptionISO8601 = 0x1;
    /// The option of GetJSONValue that asks for milliseconds in place of seconds.
    static constexpr uint32_t kJSONOptionMilliseconds = 0x2;

    /// 0 milliseconds, not null, dirty.
    VDuration() noexcept = default;
    explicit VDuration(int64_t milliseconds) noexcept : VValueNumber(milliseconds) {}
    /// With `initialise` (or a null `data`) 0 milliseconds; otherwise the count at `data`.
    VDuration(const int64_t* data, bool initialise) noexcept : VValueNumber(data, initialise) {}
    /// The count; not null, dirty.
    VDuration(const VDuration& source) noexcept : VValueNumber(source.fValue) {}
    /// The count; not null, dirty.
    VDuration& operator=(const VDuration& source) noexcept;
    ~VDuration() override;

    /// A copy of the count, not null, dirty.
    VValue* Clone() const override;

    // ---- Conversions.

    /// The count.
    int64_t GetLong8OrMilliSeconds() const override;
    /// count / 1000.0.
    double GetReal() const override;
    /// FromReal(count / 1000.0) on `out`: seconds.
    void GetFloat(VFloat& out) const override;
    /// `out`'s count becomes this count; its flags are not touched.
    void GetDuration(VDuration& out) const override;
    /// Cleared, then, when this duration is not null, the decimal digits of the count.
    void GetString(VString& out) const override;
    /// out.FromDuration(this).
    void GetValue(VValueSingle& out) const override;

    /// The decimal's integer part (its GetLong8), as milliseconds.
    void FromFloat(const VFloat& value) override;
    /// The count, not null, dirty, whatever the source's null flag.
    void FromDuration(const VDuration& value) override;
    /// The text's GetLong8, as milliseconds.
    void FromString(const VString& value) override;
    /// value.GetDuration(this), then the null flag of `value`; dirty.
    void FromValue(const VValueSingle& value) override;

    /// The text's GetLong8 as milliseconds; 0.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// The decimal digits of the count, also for a null duration; 0.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    // The JSON value is a number of seconds (of milliseconds with kJSONOptionMilliseconds), or JSON null for a
    // null duration; a JSON null makes the duration null and keeps its count, any other JSON value gives its
    // number of seconds x 1000, truncated toward zero as FromReal truncates, except that a product within
    // rounding error of a whole number of milliseconds is that number, so each count comes back from its JSON
    // seconds (VValueNumber's GetJSONValue and FromJSONValue).
    /// Without kXMLOptionISO8601 the whole seconds (count / 1000), also for a null duration; with it the ISO 8601
    /// text: "PT<h>H<m>M<s>S" below a day, "P<d>DT<h>H<m>M<s>S" from a day on, the seconds with 14 decimals when
    /// there are milliseconds (passed through 32-bit floating point as they always were, so 1001 ms gives
    /// "PT0H0M1.00100004673004S"); '.' as the decimal mark whatever the process locale.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// An ISO 8601 duration ("P1Y2M3DT4H5M6.5S", a year counting 360 days and a month 30); another text without a
    /// ':' holds whole seconds; one with a ':' is read by FromString. Locale-independent; never fails: text that
    /// does not parse counts as 0. Not null, dirty; true.
    bool FromXMLString(const VString& text) override;
    /// Appends (without clearing `out`) days, hours, minutes, seconds and milliseconds joined by ':'; a null
    /// duration appends -1 for each.
    void GetFormattedString(VString& out) const;

    /// CompareTo(const VValueSingle&, bool): against a temporary duration filled by GetDuration of `other`; the
    /// flag is not used.
    using VValueNumber::CompareTo;
    /// The order of the two counts.
    CompareResult CompareTo(const VDuration& other) const;
    friend bool operator==(const VDuration& a, const VDuration& b) { return a.fValue == b.fValue; }
    friend bool operator!=(const VDuration& a, const VDuration& b) { return a.fValue != b.fValue; }
    friend bool operator<(const VDuration& a, const VDuration& b) { return a.fValue < b.fValue; }
    friend bool operator>(const VDuration& a, const VDuration& b) { return a.fValue > b.fValue; }
    friend bool operator<=(const VDuration& a, const VDuration& b) { return a.fValue <= b.fValue; }
    friend bool operator>=(const VDuration& a, const VDuration& b) { return a.fValue >= b.fValue; }

    // ---- Parts, arithmetic. The setters below store the new count, not null, dirty; Add, Substract, Multiply,
    // Divide and Remainder leave the flags alone.

    /// count / 86,400,000.
    int64_t GetDay() const;
    /// (count mod 86,400,000) / 3,600,000.
    int32_t GetHour() const;
    /// (count mod 3,600,000) / 60,000.
    int32_t GetMinute() const;
    /// (count mod 60,000) / 1000.
    int32_t GetSecond() const;
    /// count mod 1000.
    int32_t GetMillisecond() const;
    /// The five parts; all -1 when null. The days are cut to 32 bits.
    void GetDuration(int32_t& days, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& milliseconds) const;
    void SetDuration(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);
    void AddDuration(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);

    void AddDays(int32_t days);
    void AddHours(int32_t hours);
    void AddMinutes(int32_t minutes);
    void AddSeconds(int32_t seconds);
    void AddMilliseconds(int64_t milliseconds);
    void FromNbDays(int64_t days);
    void FromNbHours(int64_t hours);
    void FromNbMinutes(int64_t minutes);
    void FromNbSeconds(int64_t seconds);
    void FromNbMilliseconds(int64_t milliseconds);
    /// The count.
    int64_t ConvertToMilliseconds() const { return fValue; }
    int64_t ConvertToSeconds() const { return fValue / kMillisecondsPerSecond; }
    int64_t ConvertToMinutes() const { return fValue / kMillisecondsPerMinute; }
    int64_t ConvertToHours() const { return fValue / kMillisecondsPerHour; }

    /// The days become `days`; the time of day is kept.
    void AdjustDay(int64_t days);
    /// The hour part becomes `hours` (the difference is added, so other parts carry as needed).
    void AdjustHour(int32_t hours);
    void AdjustMinute(int32_t minutes);
    void AdjustSecond(int32_t seconds);
    void AdjustMillisecond(int32_t milliseconds);

    /// count / 3,600,000.0.
    double GetDecimalHour() const;
    /// hours x 3,600,000, truncated.
    void FromDecimalHour(double hours);
    void AddDecimalHour(double hours);

    void Add(const VDuration& other);
    void Substract(const VDuration& other);
    /// count x factor in double precision, truncated; a result that is no 64-bit number (infinite, NaN, out of
    /// range) gives the most negative count. Returns this duration.
    VDuration& Multiply(double factor);
    /// count / divisor, as Multiply.
    VDuration& Divide(double divisor);
    /// count / other's count as a double.
    double Divide(const VDuration& other) const;
    /// count mod other's count, with the sign of the count; a remainder by 0 leaves the count as it is.
    void Remainder(const VDuration& other);

    static const VValueInfo_scalar<VDuration, VK_DURATION, int64_t> sInfo;

private:
    friend class VValueNumber<VDuration, int64_t>;
    friend class VTime;

    // The rules of the number template that differ for a count of milliseconds.
    static int64_t DatumFromInteger(int64_t seconds);
    static int64_t DatumFromReal(double seconds);
    static int32_t DatumToLong(int64_t count);
    static int64_t DatumToLong8(int64_t count);
    static CompareResult CompareDatumWith(int64_t count, const VValueSingle& other);
    static double JSONNumberOf(int64_t count, uint32_t options);
    static int64_t DatumFromJSONNumber(double seconds);
    static constexpr bool kNullJSONKeepsDatum = true;

    /// Stores `count`: not null, dirty.
    void _Set(int64_t count);
    /// Adds `delta` (wrapping): not null, dirty.
    void _AddCount(int64_t delta);
};

/// What VTime(VTimeInitParam) holds.
enum VTimeInitParam : int32_t {
    eInitWithZero = 0,
    eInitWithCurrentTime = 1,
};

/// An instant in UTC (kind 8): a Gregorian date (signed 16-bit year, 8-bit month and day) and the signed 32-bit
/// milliseconds since midnight. Year, month and day all 0 is the zero date, a valid value meaning that there is
/// no date; it may hold a time of day, which everything that works on the millisecond count ignores.
///
/// The datum is the stamp year << 48 | month << 40 | day << 32 | milliseconds, the packed form in the host's
/// order (so stamps ordered as unsigned numbers order valid times). Stream form: year (int16), month (int8),
/// day (int8), milliseconds of the day (int32), the multi-byte fields little-endian unless the stream swaps.
/// Neither form carries the kind or the null flag. A stamp, packed form or stream form whose date is neither the
/// zero date nor a valid date (CheckDate) gives the null time with zeroed fields; otherwise reading a stream
/// form changes neither flag.
///
/// Arithmetic works on the millisecond count (GetMilliseconds): the day number x 86,400,000 + the milliseconds
/// of the day, 0 for the zero date and -1 for a null time, so adding a duration d to a null time gives
/// FromMilliseconds(d - 1). Day numbers are the Gregorian day number: the astronomical Julian Day Number minus 1
/// (2000-01-01 is 2,451,544), in 64 bits.
///
/// The integer, Boolean and other conversions not named here keep VValueSingle's defaults. The text, XML and
/// JSON forms are those of VTimeText.cpp.
class VTime : public VValueScalar<VTime, uint64_t> {
public:
    /// The zero date, 0 milliseconds, not null, dirty.
    VTime() noexcept = default;
    /// The four fields and the null flag; dirty.
    VTime(const VTime& source) noexcept;
    /// The fields of `stamp` (see the class comment for a bad date); not null, dirty.
    explicit VTime(uint64_t stamp) noexcept;
    /// With `initialise` (or a null `data`) the zero date; otherwise the fields of the stamp at `data`.
    VTime(const uint64_t* data, bool initialise) noexcept;
    /// eInitWithCurrentTime: FromUTCTime of the current UTC time; anything else: the zero date.
    explicit VTime(VTimeInitParam init);
    /// The four fields and the null flag; dirty.
    VTime& operator=(const VTime& source) noexcept;
    ~VTime() override;

    /// The fields of the stamp at `data` (see the class comment for a bad date); not null, dirty. Returns data + 8.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// The stream form; returns the stream's last error. `param` is not used.
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// Reads the four fields, each into zeroed bytes, so that a failed read leaves 0 in the fields not delivered;
    /// a bad date gives the null time, any other date leaves the flags alone. Returns the stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;

    uint64_t GetStamp() const { return fValue; }
    /// The fields of `stamp` (see the class comment for a bad date); not null, dirty.
    void FromStamp(uint64_t stamp);

    // ---- Fields.

    /// Year, month and day all 0: the zero date holding the time of day made of the four time fields, unchecked.
    /// Otherwise a valid date (CheckDate) and a valid time (hour up to 23, minute and second up to 59,
    /// millisecond up to 999, none negative) are stored; anything else gives the null time with zeroed fields.
    void FromUTCTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                     int16_t millisecond);
    /// The seven fields, the time fields split from the milliseconds of the day; all 0 when null.
    void GetUTCTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute, int16_t& second,
                    int16_t& millisecond) const;
    /// The current UTC time, stored without checks; not null, dirty.
    void FromSystemTime();
    /// FromUTCTime of the current UTC time on `time`.
    static void Now(VTime& time);
    /// Makes a zero date null (its time of day is not looked at).
    void NullIfZero();

    // ---- Conversions.

    /// out.FromTime(this).
    void GetTime(VTime& out) const override;
    /// out.FromTime(this).
    void GetValue(VValueSingle& out) const override;
    /// The four fields, then the null flag through SetNull.
    void FromTime(const VTime& value) override;
    /// value.GetTime(this), then the null flag of `value`; dirty.
    void FromValue(const VValueSingle& value) override;
    /// The stamp as a double.
    double GetReal() const override;
    /// GetMilliseconds.
    int64_t GetLong8OrMilliSeconds() const override;

    // ---- Calendar.

    /// The day number of a date; a month outside 1 to 12 counts from January of `year` (month 13 is January
    /// of the next year, month 0 December of the previous one).
    static int64_t ComputeJulianDay(int32_t year, int32_t month, int32_t day);
    /// The day number of the date; -1 when null.
    int64_t GetJulianDay() const;
    /// The date of day number `day`, 0 milliseconds; not null (dirty only through SetNull's rule).
    void FromJulianDay(int64_t day);
    /// 0 Sunday, 1 Monday ... 6 Saturday.
    static int32_t ComputeWeekDay(int32_t year, int32_t month, int32_t day);
    /// ComputeWeekDay of the date; -1 when null.
    int32_t GetWeekDay() const;
    /// 1 for the first of January.
    static int32_t ComputeYearDay(int32_t year, int32_t month, int32_t day);
    /// ComputeYearDay of the date; -1 when null.
    int32_t GetYearDay() const;
    /// True for a Gregorian date with a year from 0, a month from 1 to 12 and a day within the month (29 February
    /// in a leap year only). The zero date is not valid here.
    static bool CheckDate(int16_t year, int16_t month, int16_t day);
    /// The fields, as GetUTCTime gives them, of the time that ReadFromStream reads from the stream form at `form`
    /// (its 8 bytes in the host's order); false, `fields` untouched, when that time is null.
    static bool FieldsOfStreamForm(const void* form, int16_t fields[7]) {
        // As ReadFromStream and GetUTCTime: the fields of the checked stamp, a bad date giving the null time.
        const auto* bytes = static_cast<const unsigned char*>(form);
        int16_t year = 0;
        int32_t milliseconds = 0;
        std::memcpy(&year, bytes, sizeof year);
        std::memcpy(&milliseconds, bytes + 4, sizeof milliseconds);
        const auto month = int8_t(bytes[2]);
        const auto day = int8_t(bytes[3]);
        const bool zeroDate = year == 0 && month == 0 && day == 0;
        // Every month has a 28th day: only a later one needs the month's length, and the year's for February.
        const bool earlyDay = year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 28;
        if (!zeroDate && !earlyDay && !CheckDate(year, month, day))
            return false;
        // In the order of GetUTCTime's fields (kDATE_YEAR ... kDATE_MILLISECOND).
        fields[0] = year;
        fields[1] = month;
        fields[2] = day;
        SplitMillisecondsOfDay(milliseconds, fields);
        return true;
    }
    /// The time fields of the milliseconds of a day, from the hour's index (kDATE_HOUR) on, each the low 16 bits of
    /// its number.
    static void SplitMillisecondsOfDay(int32_t milliseconds, int16_t fields[7]) {
        constexpr auto kHour = int32_t(VDuration::kMillisecondsPerHour);
        constexpr auto kMinute = int32_t(VDuration::kMillisecondsPerMinute);
        constexpr auto kSecond = int32_t(VDuration::kMillisecondsPerSecond);
        // Each field from what the one before leaves (a count's remainder by an hour divides as the count does,
        // the sign of a negative count kept), in unsigned arithmetic for a count that is not negative.
        auto split = [fields](auto count, auto hour, auto minute, auto second) {
            const auto hours = count / hour;
            const auto inHour = count - hours * hour;
            const auto minutes = inHour / minute;
            const auto inMinute = inHour - minutes * minute;
            const auto seconds = inMinute / second;
            fields[3] = int16_t(uint16_t(hours));
            fields[4] = int16_t(uint16_t(minutes));
            fields[5] = int16_t(uint16_t(seconds));
            fields[6] = int16_t(uint16_t(inMinute - seconds * second));
        };
        if (milliseconds >= 0)
            split(uint32_t(milliseconds), uint32_t(kHour), uint32_t(kMinute), uint32_t(kSecond));
        else
            split(milliseconds, kHour, kMinute, kSecond);
    }
    /// Divisible by 4 and not by 100, or divisible by 400.
    static bool IsLeapYear(int16_t year);
    /// The date in the Julian calendar; 0, 0, 0 when null.
    void GetJulianDate(int16_t& year, int16_t& month, int16_t& day) const;
    /// A date of the Julian calendar (29 February in any year divisible by 4), stored as its Gregorian date with
    /// 0 milliseconds, not null, dirty. An invalid date makes the time null and leaves its fields as they were.
    void FromJulianDate(int16_t year, int16_t month, int16_t day);

    // ---- The millisecond count and arithmetic. Each operation below but AddYears and AddMonths stores its
    // result with FromMilliseconds.

    /// -1 when null, 0 for the zero date, else day number x 86,400,000 + the milliseconds of the day.
    int64_t GetMilliseconds() const;
    /// 0: the zero date; -1: null, the fields kept; any other count: its date and milliseconds of the day (with
    /// the sign of the count), not null. Dirty in every case.
    void FromMilliseconds(int64_t count);
    void Add(const VDuration& duration);
    void Substract(const VDuration& duration);
    /// `result` holds this count minus the other's; not null, dirty.
    void Substract(const VTime& other, VDuration& result) const;
    void AddDays(int32_t days);
    void AddHours(int32_t hours);
    void AddMinutes(int32_t minutes);
    void AddSeconds(int32_t seconds);
    void AddMilliseconds(int64_t milliseconds);
    /// The year plus `years`, cut to 16 bits; nothing else changes and no flag is touched.
    void AddYears(int32_t years);
    /// Moves the month by `months`, carrying into the year, the month kept in 1 to 12; the day is kept as it is
    /// (so 31 January plus one month is 31 February); no flag is touched.
    void AddMonths(int32_t months);

    // ---- Local time, through the system's time-zone conversions.

    /// The seven fields converted to local time; a null time converts seven zeros.
    void GetLocalTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute, int16_t& second,
                      int16_t& millisecond) const;
    int16_t GetLocalYear() const;
    int16_t GetLocalMonth() const;
    int16_t GetLocalDay() const;
    int16_t GetLocalHour() const;
    int16_t GetLocalMinute() const;
    int16_t GetLocalSecond() const;
    int16_t GetLocalMillisecond() const;
    /// The local time of day as a duration, not null.
    VDuration GetLocalDurationSinceMidnight() const;
    /// The first six fields converted from local time to UTC, the millisecond unchanged, then FromUTCTime.
    void FromLocalTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                       int16_t millisecond);
    // Each setter changes one local field and stores the result with FromUTCTime (an invalid result gives the
    // null time). A month, day, hour, minute, second or millisecond beyond its range rolls into the larger fields.
    void SetLocalYear(int32_t year);
    void SetLocalMonth(int32_t month);
    void SetLocalDay(int32_t day);
    void SetLocalHour(int32_t hour);
    void SetLocalMinute(int32_t minute);
    void SetLocalSecond(int32_t second);
    void SetLocalMillisecond(int32_t millisecond);
    /// Local midnight of today, moved by `offset` milliseconds.
    void FromToday(int32_t offset);

    // ---- Comparisons: field by field, each as a signed number (year, month, day, milliseconds of the day);
    // the flag, the options and the null flags are not used.

    /// Against a temporary time filled by GetTime of `other`.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    CompareResult CompareTo(const VTime& other) const;
    friend bool operator==(const VTime& a, const VTime& b) { return a.CompareTo(b) == CR_EQUAL; }
    friend bool operator!=(const VTime& a, const VTime& b) { return a.CompareTo(b) != CR_EQUAL; }
    friend bool operator<(const VTime& a, const VTime& b) { return a.CompareTo(b) == CR_SMALLER; }
    friend bool operator>(const VTime& a, const VTime& b) { return a.CompareTo(b) == CR_BIGGER; }
    friend bool operator<=(const VTime& a, const VTime& b) { return a.CompareTo(b) != CR_BIGGER; }
    friend bool operator>=(const VTime& a, const VTime& b) { return a.CompareTo(b) != CR_SMALLER; }

    // ---- Text forms (VTimeText.cpp). None depends on the process's locale.

    // Options of the RFC 3339 writer (GetRfc3339String, GetXMLString). Without kRfc3339UTC and kRfc3339Local the
    // text is the local time followed by the offset from GMT in force at the time.
    static constexpr uint32_t kRfc3339UTC = 0x01;           ///< UTC, ending in "Z"
    static constexpr uint32_t kRfc3339Local = 0x02;         ///< local time without zone (when kRfc3339UTC is clear)
    static constexpr uint32_t kRfc3339TimeOnly = 0x04;      ///< the time of day only (wins over kRfc3339DateOnly)
    static constexpr uint32_t kRfc3339DateOnly = 0x08;      ///< the date only
    static constexpr uint32_t kRfc3339ZeroDate = 0x10;      ///< zeros for the date of a date and time
    static constexpr uint32_t kRfc3339NoMillisecond = 0x20; ///< no milliseconds in a UTC or local date and time
    // Options of the JSON writer (GetJSONString, GetJSONValue).
    static constexpr uint32_t kJSONQuoted = 0x001;     ///< between double quotes; for GetJSONValue: a JSON date
    static constexpr uint32_t kJSONDateAlone = 0x200;  ///< a time without milliseconds of the day as its date alone
    static constexpr uint32_t kJSONDateMarks = 0x1000; ///< between "!!" marks (inside the quotes)

    /// FormatByOS(out, true).
    void GetString(VString& out) const override;
    /// The current task's international manager's short date, a blank and its short time, in UTC or in the
    /// process's time zone; cleared for a null time.
    void FormatByOS(VString& out, bool utc) const;
    /// The two texts of FormatByOS apart; both cleared for a null time.
    void FormatByOS(VString& outDate, VString& outTime, bool utc) const;
    /// The local time as "YYYY-MM-DD HH:MM:SS:mmm"; cleared for a null time.
    void GetStringLocalTime(VString& out) const;
    /// "day!month!year" in plain decimals ("5!1!2024"); a null time makes `out` null and leaves its text.
    void toSimpleDateString(VString& out) const;
    /// GetRfc3339String.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// The RFC 3339 text by the options above: "2024-01-05T13:04:05.250Z", "2024-01-05T14:04:05+01:00",
    /// "13:04:05Z", "2024-01-05"...; the form with an offset has no milliseconds. A null time gives
    /// "0000-00-00T00:00:00Z" whatever the options.
    void GetRfc3339String(VString& out, uint32_t options) const;
    /// The mail header form in UTC, without milliseconds: "Fri, 05 Jan 2024 13:04:05 GMT". A null time writes no
    /// weekday and no month name, and zeros.
    void GetRfc822String(VString& out) const;
    /// The RFC 3339 UTC date and time with milliseconds (with kJSONDateAlone and no milliseconds of the day, the
    /// date alone), quoted and marked as the options ask. 0.
    [[nodiscard]] VError GetJSONString(VString& out, uint32_t options) const override;
    /// A null time: a JSON null; with kJSONQuoted a JSON date of the UTC date; else the JSON string of
    /// GetJSONString(text, 0). 0.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;

    /// Up to seven runs of decimal digits as year, month, day, hour, minute, second and millisecond in UTC; a text
    /// that begins with "!" before any number is "day!month!year" (all 0: the zero date). A "!" after a number
    /// ends the reading, dropping the digits it cuts. Fields that do not make a time give the null time.
    void FromString(const VString& text) override;
    /// A text between "!!" marks, or without "!", by FromRfc3339String (its result); any other by FromString
    /// (true).
    bool FromXMLString(const VString& text) override;
    /// Reads "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)?" (without zone: local time), "YYYY-MM-DD" (UTC),
    /// "HH:MM[:SS[.fff]]" and a number of seconds (both the zero date holding that time of day); the fraction is
    /// read from its digits, to the millisecond. A text of a null time, or a date that does not exist, gives the
    /// null time and true. False, with the null time, for a text it cannot take.
    bool FromRfc3339String(const VString& text);
    /// Reads the day, the English month abbreviation, the year, the hour, the minute and the second of a mail
    /// header date as UTC; the weekday and the zone are not read. No digit gives the zero date; a missing or
    /// unknown month the null time.
    void FromRfc822String(const VString& text);
    /// FromXMLString; the options are not used. 0.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// A JSON null makes the time null; any other value's text is read with FromXMLString. 0.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;
    /// A compiler's build stamp ("Feb 12 2020" and "10:11:12") taken as local time; missing parts are 0. Either
    /// text may be null.
    void FromCompilerDateTime(const char* date, const char* time);

    /// Seconds east of GMT of the process's time zone at this instant, daylight saving included; 0 for a null time.
    int32_t GetGMTOffsetAtTime() const;

    static const VValueInfo_scalar<VTime, VK_TIME, uint64_t> sInfo;

private:
    friend class VValueScalar<VTime, uint64_t>;

    /// Field by field, signed.
    static CompareResult CompareDatum(uint64_t a, uint64_t b, const VCompareOptions* options);

    int16_t _Year() const { return int16_t(uint16_t(fValue >> 48)); }
    int8_t _Month() const { return int8_t(uint8_t(fValue >> 40)); }
    int8_t _Day() const { return int8_t(uint8_t(fValue >> 32)); }
    int32_t _MillisecondsOfDay() const { return int32_t(uint32_t(fValue)); }
    bool _IsZeroDate() const { return (fValue >> 32) == 0; }
    /// The fields, without any check or flag change.
    void _SetFields(int16_t year, int16_t month, int16_t day, int32_t millisecondsOfDay);
    /// The date of day number `day` with `millisecondsOfDay`, without any flag change.
    void _SetDayNumber(int64_t day, int32_t millisecondsOfDay);
    /// Keeps `stamp` when its date is the zero date or valid; otherwise the null time. No other flag change.
    /// Answers whether the stamp was kept.
    bool _SetCheckedStamp(uint64_t stamp);
    /// The seven fields (zeros when null) converted to local time.
    void _GetLocalFields(int16_t fields[7]) const;
    /// The seven local fields converted to UTC and stored with FromUTCTime.
    void _FromLocalFields(int16_t fields[7]);
    /// The local fields with the field `index` set to 0 and `amount` milliseconds added to them, rolling into
    /// the larger fields.
    void _SetLocalRolling(int index, int64_t amount);
};

} // namespace corv
