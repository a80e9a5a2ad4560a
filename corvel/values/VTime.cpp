// VDuration and VTime: conversions, parts, calendar and day-number arithmetic, local time, stream forms.
#include "corvel/values/VTime.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/values/internal/VValueScalarImpl.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace corv {

// Descriptors, registered under their kinds while the library is loaded: the duration's first.
const VValueInfo_scalar<VDuration, VK_DURATION, int64_t> VDuration::sInfo;
const VValueInfo_scalar<VTime, VK_TIME, uint64_t> VTime::sInfo;

template class VValueScalar<VDuration, int64_t>;
template class VValueNumber<VDuration, int64_t>;
template class VValueScalar<VTime, uint64_t>;

namespace {

// Arithmetic on counts that may leave the 64-bit range wraps instead of overflowing.
inline int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t WrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t WrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

/// a / b rounded toward minus infinity. Requires: b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

/// a mod b in 0 ... b - 1. Requires: b > 0.
inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

/// Days of each month, February counting 29; indexed 1 to 12.
constexpr int32_t kDaysInMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
/// Days from 1 March to the first of each month in the year that begins in March; indexed 1 to 12.
constexpr int32_t kMonthOffset[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
/// The Gregorian day number of 0000-03-01, less 1.
constexpr int64_t kGregorianEpoch = 1721118;
/// The Julian-calendar day number of 0000-03-01, less 1.
constexpr int64_t kJulianEpoch = 1721116;
/// The days of 400 Gregorian years, the calendar's period.
constexpr int64_t kDaysPer400Years = 146097;

/// The day number of a Gregorian date whose month is 1 to 12.
int64_t GregorianDayNumber(int64_t year, int32_t month, int64_t day) {
    const int64_t y = month < 3 ? year - 1 : year;
    return day + kMonthOffset[month] + 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + kGregorianEpoch;
}

/// A date of the Gregorian calendar, the year unbounded.
struct Date {
    int64_t year;
    int32_t month;
    int32_t day;
};

/// The Gregorian date of day number `dayNumber`, for any day number. The date of a day within the first 400
/// years from 0000-03-01 is computed, and the calendar's period of 400 years carries it to its own year, so the
/// intermediate values stay small whatever the day.
Date GregorianDate(int64_t dayNumber) {
    const int64_t z = WrapSub(dayNumber, kGregorianEpoch); // wraps only for day numbers no date can hold
    const int64_t periods = FloorDiv(z, kDaysPer400Years);
    const int64_t zr = z - periods * kDaysPer400Years; // 0 ... 146,096
    const int64_t t = 100 * zr - 25;
    const int64_t a = FloorDiv(t, 3652425);
    const int64_t b = a - FloorDiv(a, 4);
    int64_t y = FloorDiv(100 * b + t, 36525);
    const int64_t c = (b + zr - 365 * y) - FloorDiv(y, 4); // 1 ... 366: the day of the year from 1 March on
    int64_t m = (5 * c + 456) / 153;
    const int64_t d = c - (153 * m - 457) / 5;
    if (m >= 13) {
        y += 1;
        m -= 12;
    }
    return Date{WrapAdd(y, WrapMul(periods, 400)), int32_t(m), int32_t(d)};
}

/// The Julian-calendar date of day number `dayNumber`. Requires: a day number within a few million years of
/// the era, as every date of a VTime is.
Date JulianDate(int64_t dayNumber) {
    const int64_t l = dayNumber - kJulianEpoch;
    int64_t y = FloorDiv(100 * l - 25, 36525);
    const int64_t c = l - 365 * y - FloorDiv(y, 4); // 1 ... 366
    int64_t m = (5 * c + 456) / 153;
    const int64_t d = c - (153 * m - 457) / 5;
    if (m > 12) {
        y += 1;
        m -= 12;
    }
    return Date{y, int32_t(m), int32_t(d)};
}

/// The year of a local field: `year` when a valid date can hold it, else -1, which no date accepts.
int16_t LocalYearField(int64_t year) { return year >= 0 && year <= INT16_MAX ? int16_t(year) : int16_t(-1); }

/// The milliseconds of a time of day given by its fields, cut to 32 bits.
int32_t MillisecondsOfDay(int64_t hour, int64_t minute, int64_t second, int64_t millisecond) {
    return internal::LowBits<int32_t>(hour * VDuration::kMillisecondsPerHour +
                                      minute * VDuration::kMillisecondsPerMinute +
                                      second * VDuration::kMillisecondsPerSecond + millisecond);
}

// The fields of FieldsOfStreamForm and SplitMillisecondsOfDay, by their index.
static_assert(kDATE_YEAR == 0 && kDATE_MONTH == 1 && kDATE_DAY == 2 && kDATE_HOUR == 3 && kDATE_MINUTE == 4 &&
                  kDATE_SECOND == 5 && kDATE_MILLISECOND == 6,
              "the order of the time fields");

/// An integer of a duration's XML text, read the same way whatever the process locale: every decimal digit up to
/// the first '.', wherever it stands, a '-' met while the value is still 0 making it negative; wraps modulo 2^64.
int64_t XMLInteger(const UniChar* units, size_t count) {
    uint64_t v = 0;
    bool negative = false;
    for (size_t i = 0; i < count && units[i] != '.'; ++i) {
        const UniChar c = units[i];
        if (c >= '0' && c <= '9')
            v = v * 10 + unsigned(c - '0');
        else if (c == '-' && v == 0)
            negative = true;
    }
    return int64_t(negative ? uint64_t(0) - v : v);
}

/// The same integer when it fits 32 bits, else 0.
int64_t XMLLong(const UniChar* units, size_t count) {
    const int64_t v = XMLInteger(units, count);
    return v >= INT32_MIN && v <= INT32_MAX ? v : 0;
}

/// The longest prefix of the units (at most 255, as bytes) that reads as a real with '.' as the decimal mark;
/// 0.0 when there is none.
double XMLReal(const UniChar* units, size_t count) {
    constexpr size_t kMaxBytes = 255;
    char bytes[kMaxBytes + 1];
    size_t n = 0;
    // A unit beyond ASCII can only end the number: the copy stops there.
    for (; n < count && n < kMaxBytes && units[n] > 0 && units[n] <= 0x7F; ++n)
        bytes[n] = char(units[n]);
    bytes[n] = 0;
    return VValueSingle::TextToReal(bytes, nullptr);
}

/// Appends the decimal text of `value` at `p`; returns the end. Requires: room for 20 characters.
char* AppendInteger(char* p, int64_t value) { return std::to_chars(p, p + 20, value).ptr; }

} // namespace

// ---- VDuration

VDuration::~VDuration() = default;

VDuration& VDuration::operator=(const VDuration& source) noexcept {
    _Set(source.fValue);
    return *this;
}

VValue* VDuration::Clone() const { return new VDuration(fValue); }

int64_t VDuration::DatumFromInteger(int64_t seconds) { return WrapMul(seconds, kMillisecondsPerSecond); }

int64_t VDuration::DatumFromReal(double seconds) { return TruncRealToLong8(seconds * 1000.0); }

double VDuration::JSONNumberOf(int64_t count, uint32_t options) {
    const double milliseconds = double(count);
    return (options & kJSONOptionMilliseconds) != 0 ? milliseconds : milliseconds / 1000.0;
}

int64_t VDuration::DatumFromJSONNumber(double seconds) {
    // Seconds written with a decimal fraction of milliseconds rarely have an exact binary form: 1.001 x 1000 is
    // 1000.9999999999999. A product that misses a whole number only by those rounding errors (a few units in its
    // last place) is that number, so that every count comes back from its JSON seconds; any other product is
    // truncated toward zero.
    const double milliseconds = seconds * 1000.0;
    const double nearest = std::round(milliseconds);
    if (std::fabs(milliseconds - nearest) <= std::fabs(milliseconds) * 4.0 * std::numeric_limits<double>::epsilon())
        return TruncRealToLong8(nearest);
    return TruncRealToLong8(milliseconds);
}

int32_t VDuration::DatumToLong(int64_t count) { return internal::LowBits<int32_t>(count / kMillisecondsPerSecond); }

int64_t VDuration::DatumToLong8(int64_t count) { return count / kMillisecondsPerSecond; }

CompareResult VDuration::CompareDatumWith(int64_t count, const VValueSingle& other) {
    VDuration converted;
    other.GetDuration(converted);
    return CompareDatum(count, converted.fValue, nullptr);
}

CompareResult VDuration::CompareTo(const VDuration& other) const { return CompareDatum(fValue, other.fValue, nullptr); }

void VDuration::_Set(int64_t count) {
    fValue = count;
    _MarkStored();
}

void VDuration::_AddCount(int64_t delta) { _Set(WrapAdd(fValue, delta)); }

int64_t VDuration::GetLong8OrMilliSeconds() const { return fValue; }

double VDuration::GetReal() const { return double(fValue) / 1000.0; }

void VDuration::GetFloat(VFloat& out) const { out.FromReal(double(fValue) / 1000.0); }

void VDuration::GetDuration(VDuration& out) const { out.fValue = fValue; }

void VDuration::GetString(VString& out) const {
    out.Clear();
    if (!IsNull())
        out.FromLong8(fValue);
}

void VDuration::GetValue(VValueSingle& out) const { out.FromDuration(*this); }

void VDuration::FromFloat(const VFloat& value) { _Set(value.GetLong8()); }

void VDuration::FromDuration(const VDuration& value) { _Set(value.fValue); }

void VDuration::FromString(const VString& value) { _Set(value.GetLong8()); }

void VDuration::FromValue(const VValueSingle& value) {
    value.GetDuration(*this);
    SetNull(value.IsNull());
    SetDirty(true);
}

VError VDuration::FromJSONString(const VString& text, uint32_t /*options*/) {
    _Set(text.GetLong8());
    return VE_OK;
}

VError VDuration::GetJSONString(VString& text, uint32_t /*options*/) const {
    text.FromLong8(fValue);
    return VE_OK;
}

void VDuration::GetXMLString(VString& out, uint32_t options) const {
    if ((options & kXMLOptionISO8601) == 0) {
        out.FromLong8(fValue / kMillisecondsPerSecond);
        return;
    }
    const bool null = IsNull();
    const int64_t days = null ? -1 : GetDay();
    const int64_t hours = null ? -1 : GetHour();
    const int64_t minutes = null ? -1 : GetMinute();
    const int64_t seconds = null ? -1 : GetSecond();
    const int64_t milliseconds = null ? -1 : GetMillisecond();

    char text[256];
    char* p = text;
    *p++ = 'P';
    if (days != 0) {
        p = AppendInteger(p, days);
        *p++ = 'D';
    }
    *p++ = 'T';
    p = AppendInteger(p, hours);
    *p++ = 'H';
    p = AppendInteger(p, minutes);
    *p++ = 'M';
    if (milliseconds == 0) {
        p = AppendInteger(p, seconds);
    } else {
        // The fraction goes through 32-bit floating point, as the form always did: 1,001 ms is 1.00100004673004.
        const float sum = float(seconds) + float(double(milliseconds) / 1000.0);
        p = std::to_chars(p, text + sizeof text - 2, double(sum), std::chars_format::fixed, 14).ptr;
    }
    *p++ = 'S';
    *p = 0;
    out.FromCString(text);
}

bool VDuration::FromXMLString(const VString& text) {
    const UniChar* units = text.GetCPointer();
    const size_t length = size_t(text.GetLength());
    if (length == 0 || units[0] != 'P') {
        bool hasColon = false;
        for (size_t i = 0; i < length && !hasColon; ++i)
            hasColon = units[i] == ':';
        if (hasColon)
            FromString(text);
        else
            _Set(WrapMul(XMLInteger(units, length), kMillisecondsPerSecond));
        return true;
    }

    // The units that decide nothing gather in `pending` until a designator of the current part reads them; a
    // designator of the other part ('Y' or 'D' after the 'T', 'H' or 'S' before it) gathers like a digit.
    int64_t years = 0, months = 0, days = 0, hours = 0, minutes = 0;
    double seconds = 0.0;
    std::vector<UniChar> pending;
    pending.reserve(length);
    bool inTimePart = false;
    for (size_t i = 1; i < length && units[i] != 0; ++i) {
        const UniChar c = units[i];
        int64_t* field = nullptr;
        if (c == 'T') {
            inTimePart = true;
            continue;
        }
        if (!inTimePart && (c == 'Y' || c == 'M' || c == 'D')) {
            field = c == 'Y' ? &years : (c == 'M' ? &months : &days);
        } else if (inTimePart && (c == 'H' || c == 'M')) {
            field = c == 'H' ? &hours : &minutes;
        } else if (inTimePart && c == 'S') {
            seconds = XMLReal(pending.data(), pending.size());
            pending.clear();
            continue;
        } else {
            pending.push_back(c);
            continue;
        }
        *field = XMLLong(pending.data(), pending.size());
        pending.clear();
    }

    const double wholeSeconds = std::trunc(seconds);
    int64_t count = WrapMul(years * 360 + months * 30 + days, kMillisecondsPerDay);
    count = WrapAdd(count, hours * kMillisecondsPerHour + minutes * kMillisecondsPerMinute);
    count = WrapAdd(count, WrapMul(TruncRealToLong8(wholeSeconds), kMillisecondsPerSecond));
    count = WrapAdd(count, TruncRealToLong8((seconds - wholeSeconds) * 1000.0));
    _Set(count);
    return true;
}

void VDuration::GetFormattedString(VString& out) const {
    const bool null = IsNull();
    const int64_t parts[] = {null ? -1 : GetDay(), null ? -1 : GetHour(), null ? -1 : GetMinute(),
                             null ? -1 : GetSecond(), null ? -1 : GetMillisecond()};
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        if (i > 0)
            out.AppendUniChar(':');
        out.AppendLong8(parts[i]);
    }
}

int64_t VDuration::GetDay() const { return fValue / kMillisecondsPerDay; }
int32_t VDuration::GetHour() const { return int32_t(fValue % kMillisecondsPerDay / kMillisecondsPerHour); }
int32_t VDuration::GetMinute() const { return int32_t(fValue % kMillisecondsPerHour / kMillisecondsPerMinute); }
int32_t VDuration::GetSecond() const { return int32_t(fValue % kMillisecondsPerMinute / kMillisecondsPerSecond); }
int32_t VDuration::GetMillisecond() const { return int32_t(fValue % kMillisecondsPerSecond); }

void VDuration::GetDuration(int32_t& days, int32_t& hours, int32_t& minutes, int32_t& seconds,
                            int32_t& milliseconds) const {
    if (IsNull()) {
        days = hours = minutes = seconds = milliseconds = -1;
        return;
    }
    days = internal::LowBits<int32_t>(GetDay());
    hours = GetHour();
    minutes = GetMinute();
    seconds = GetSecond();
    milliseconds = GetMillisecond();
}

namespace {

/// The count of a duration given by its parts; it always fits 64 bits.
int64_t CountOfParts(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds) {
    return days * VDuration::kMillisecondsPerDay + hours * VDuration::kMillisecondsPerHour +
           minutes * VDuration::kMillisecondsPerMinute + seconds * VDuration::kMillisecondsPerSecond + milliseconds;
}

} // namespace

void VDuration::SetDuration(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds) {
    _Set(CountOfParts(days, hours, minutes, seconds, milliseconds));
}

void VDuration::AddDuration(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds) {
    _AddCount(CountOfParts(days, hours, minutes, seconds, milliseconds));
}

void VDuration::AddDays(int32_t days) { _AddCount(days * kMillisecondsPerDay); }
void VDuration::AddHours(int32_t hours) { _AddCount(hours * kMillisecondsPerHour); }
void VDuration::AddMinutes(int32_t minutes) { _AddCount(minutes * kMillisecondsPerMinute); }
void VDuration::AddSeconds(int32_t seconds) { _AddCount(seconds * kMillisecondsPerSecond); }
void VDuration::AddMilliseconds(int64_t milliseconds) { _AddCount(milliseconds); }
void VDuration::FromNbDays(int64_t days) { _Set(WrapMul(days, kMillisecondsPerDay)); }
void VDuration::FromNbHours(int64_t hours) { _Set(WrapMul(hours, kMillisecondsPerHour)); }
void VDuration::FromNbMinutes(int64_t minutes) { _Set(WrapMul(minutes, kMillisecondsPerMinute)); }
void VDuration::FromNbSeconds(int64_t seconds) { _Set(WrapMul(seconds, kMillisecondsPerSecond)); }
void VDuration::FromNbMilliseconds(int64_t milliseconds) { _Set(milliseconds); }

void VDuration::AdjustDay(int64_t days) {
    _Set(WrapAdd(fValue % kMillisecondsPerDay, WrapMul(days, kMillisecondsPerDay)));
}

void VDuration::AdjustHour(int32_t hours) { _AddCount((int64_t(hours) - GetHour()) * kMillisecondsPerHour); }

void VDuration::AdjustMinute(int32_t minutes) { _AddCount((int64_t(minutes) - GetMinute()) * kMillisecondsPerMinute); }

void VDuration::AdjustSecond(int32_t seconds) { _AddCount((int64_t(seconds) - GetSecond()) * kMillisecondsPerSecond); }

void VDuration::AdjustMillisecond(int32_t milliseconds) { _AddCount(int64_t(milliseconds) - GetMillisecond()); }

double VDuration::GetDecimalHour() const { return double(fValue) / double(kMillisecondsPerHour); }

void VDuration::FromDecimalHour(double hours) { _Set(TruncRealToLong8(hours * double(kMillisecondsPerHour))); }

void VDuration::AddDecimalHour(double hours) { _AddCount(TruncRealToLong8(hours * double(kMillisecondsPerHour))); }

void VDuration::Add(const VDuration& other) { fValue = WrapAdd(fValue, other.fValue); }

void VDuration::Substract(const VDuration& other) { fValue = WrapSub(fValue, other.fValue); }

VDuration& VDuration::Multiply(double factor) {
    fValue = TruncRealToLong8(double(fValue) * factor);
    return *this;
}

VDuration& VDuration::Divide(double divisor) {
    fValue = TruncRealToLong8(double(fValue) / divisor);
    return *this;
}

double VDuration::Divide(const VDuration& other) const { return double(fValue) / double(other.fValue); }

void VDuration::Remainder(const VDuration& other) {
    // By 0 the count stays; by -1 every count divides evenly (and the most negative one would overflow).
    if (other.fValue == 0)
        return;
    fValue = other.fValue == -1 ? 0 : fValue % other.fValue;
}

// ---- VTime: construction, stamps, the packed and stream forms

namespace {

uint64_t MakeStamp(int16_t year, int16_t month, int16_t day, int32_t millisecondsOfDay) {
    return uint64_t(uint16_t(year)) << 48 | uint64_t(uint8_t(month)) << 40 | uint64_t(uint8_t(day)) << 32 |
           uint64_t(uint32_t(millisecondsOfDay));
}

/// One field of the stream form, read into zeroed bytes (a failed read keeps what was delivered, else 0) and
/// reversed when the stream swaps.
template <class T> T ReadField(VStream* stream) {
    unsigned char bytes[sizeof(T)] = {};
    // A failed read leaves the bytes zero and keeps its error in the stream, which the caller reads.
    (void)stream->GetData(bytes, uint32_t(sizeof bytes));
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return stream->NeedSwap() ? internal::ByteSwap(value) : value;
}

} // namespace

VTime::VTime(const VTime& source) noexcept : VValueScalar(source) { fFlags = uint8_t(fFlags | kFlagDirty); }

VTime::VTime(uint64_t stamp) noexcept { _SetCheckedStamp(stamp); }

VTime::VTime(const uint64_t* data, bool initialise) noexcept {
    if (!initialise && data != nullptr)
        _SetCheckedStamp(*data);
}

VTime::VTime(VTimeInitParam init) {
    if (init == eInitWithCurrentTime)
        Now(*this);
}

VTime& VTime::operator=(const VTime& source) noexcept {
    fValue = source.fValue;
    SetNull(source.IsNull());
    SetDirty(true);
    return *this;
}

VTime::~VTime() = default;

bool VTime::_SetCheckedStamp(uint64_t stamp) {
    fValue = stamp;
    if (_IsZeroDate() || CheckDate(_Year(), _Month(), _Day()))
        return true;
    fValue = 0;
    SetNull(true);
    return false;
}

void VTime::FromStamp(uint64_t stamp) {
    if (_SetCheckedStamp(stamp))
        _MarkStored();
    else
        SetDirty(true);
}

const void* VTime::LoadFromPtr(const void* data, bool /*refOnly*/) {
    uint64_t stamp;
    std::memcpy(&stamp, data, sizeof stamp);
    FromStamp(stamp);
    return static_cast<const unsigned char*>(data) + sizeof stamp;
}

VError VTime::WriteToStream(VStream* stream, int32_t /*param*/) const {
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->Put<int16_t>(_Year());
    (void)stream->Put<int8_t>(_Month());
    (void)stream->Put<int8_t>(_Day());
    (void)stream->Put<int32_t>(_MillisecondsOfDay());
    return stream->GetLastError();
}

VError VTime::ReadFromStream(VStream* stream, int32_t /*param*/) {
    const int16_t year = ReadField<int16_t>(stream);
    const int8_t month = ReadField<int8_t>(stream);
    const int8_t day = ReadField<int8_t>(stream);
    const int32_t milliseconds = ReadField<int32_t>(stream);
    _SetCheckedStamp(MakeStamp(year, month, day, milliseconds));
    return stream->GetLastError();
}

void VTime::_SetFields(int16_t year, int16_t month, int16_t day, int32_t millisecondsOfDay) {
    fValue = MakeStamp(year, month, day, millisecondsOfDay);
}

void VTime::_SetDayNumber(int64_t day, int32_t millisecondsOfDay) {
    const Date date = GregorianDate(day);
    _SetFields(internal::LowBits<int16_t>(date.year), int16_t(date.month), int16_t(date.day), millisecondsOfDay);
}

CompareResult VTime::CompareDatum(uint64_t a, uint64_t b, const VCompareOptions* /*options*/) {
    // The fields from the most significant down, each widened as the signed number it is.
    const int64_t fieldsA[] = {int16_t(uint16_t(a >> 48)), int8_t(uint8_t(a >> 40)), int8_t(uint8_t(a >> 32)),
                               int32_t(uint32_t(a))};
    const int64_t fieldsB[] = {int16_t(uint16_t(b >> 48)), int8_t(uint8_t(b >> 40)), int8_t(uint8_t(b >> 32)),
                               int32_t(uint32_t(b))};
    for (size_t i = 0; i < 4; ++i) {
        if (fieldsA[i] != fieldsB[i])
            return fieldsA[i] > fieldsB[i] ? CR_BIGGER : CR_SMALLER;
    }
    return CR_EQUAL;
}

CompareResult VTime::CompareTo(const VTime& other) const { return CompareDatum(fValue, other.fValue, nullptr); }

CompareResult VTime::CompareTo(const VValueSingle& other, bool /*diacritical*/) const {
    VTime converted;
    other.GetTime(converted);
    return CompareDatum(fValue, converted.fValue, nullptr);
}

// ---- VTime: fields and conversions

void VTime::FromUTCTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                        int16_t millisecond) {
    const bool zeroDate = year == 0 && month == 0 && day == 0;
    // Compared as unsigned 16-bit numbers, a negative time field is out of range.
    const bool valid = zeroDate || (CheckDate(year, month, day) && uint16_t(hour) <= 23 && uint16_t(minute) <= 59 &&
                                    uint16_t(second) <= 59 && uint16_t(millisecond) <= 999);
    if (!valid) {
        Clear();
        SetNull(true);
        return;
    }
    _SetFields(year, month, day, MillisecondsOfDay(hour, minute, second, millisecond));
    _MarkStored();
}

void VTime::GetUTCTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute, int16_t& second,
                       int16_t& millisecond) const {
    int16_t fields[7] = {};
    if (!IsNull()) {
        fields[kDATE_YEAR] = _Year();
        fields[kDATE_MONTH] = _Month();
        fields[kDATE_DAY] = _Day();
        SplitMillisecondsOfDay(_MillisecondsOfDay(), fields);
    }
    year = fields[kDATE_YEAR];
    month = fields[kDATE_MONTH];
    day = fields[kDATE_DAY];
    hour = fields[kDATE_HOUR];
    minute = fields[kDATE_MINUTE];
    second = fields[kDATE_SECOND];
    millisecond = fields[kDATE_MILLISECOND];
}

void VTime::FromSystemTime() {
    int16_t f[7];
    VSystem::GetSystemUTCTime(f);
    _SetFields(f[kDATE_YEAR], f[kDATE_MONTH], f[kDATE_DAY],
               MillisecondsOfDay(f[kDATE_HOUR], f[kDATE_MINUTE], f[kDATE_SECOND], f[kDATE_MILLISECOND]));
    _MarkStored();
}

void VTime::Now(VTime& time) {
    int16_t f[7];
    VSystem::GetSystemUTCTime(f);
    time.FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

void VTime::NullIfZero() {
    if (_IsZeroDate())
        SetNull(true);
}

void VTime::GetTime(VTime& out) const { out.FromTime(*this); }

void VTime::GetValue(VValueSingle& out) const { out.FromTime(*this); }

void VTime::FromTime(const VTime& value) {
    fValue = value.fValue;
    SetNull(value.IsNull());
}

void VTime::FromValue(const VValueSingle& value) {
    value.GetTime(*this);
    SetNull(value.IsNull());
    SetDirty(true);
}

double VTime::GetReal() const { return double(fValue); }

int64_t VTime::GetLong8OrMilliSeconds() const { return GetMilliseconds(); }

// ---- VTime: calendar

int64_t VTime::ComputeJulianDay(int32_t year, int32_t month, int32_t day) {
    // A month outside 1 to 12 carries into the year, so no month reads outside the tables.
    const int64_t k = int64_t(month) - 1;
    return GregorianDayNumber(year + FloorDiv(k, 12), int32_t(FloorMod(k, 12)) + 1, day);
}

int64_t VTime::GetJulianDay() const { return IsNull() ? -1 : ComputeJulianDay(_Year(), _Month(), _Day()); }

void VTime::FromJulianDay(int64_t day) {
    _SetDayNumber(day, 0);
    SetNull(false);
}

int32_t VTime::ComputeWeekDay(int32_t year, int32_t month, int32_t day) {
    return int32_t(FloorMod(ComputeJulianDay(year, month, day) + 2, 7));
}

int32_t VTime::GetWeekDay() const { return IsNull() ? -1 : ComputeWeekDay(_Year(), _Month(), _Day()); }

int32_t VTime::ComputeYearDay(int32_t year, int32_t month, int32_t day) {
    return int32_t(ComputeJulianDay(year, month, day) - ComputeJulianDay(year, 1, 1) + 1);
}

int32_t VTime::GetYearDay() const { return IsNull() ? -1 : ComputeYearDay(_Year(), _Month(), _Day()); }

bool VTime::CheckDate(int16_t year, int16_t month, int16_t day) {
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month])
        return false;
    return month != 2 || day != 29 || IsLeapYear(year);
}

bool VTime::IsLeapYear(int16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void VTime::GetJulianDate(int16_t& year, int16_t& month, int16_t& day) const {
    if (IsNull()) {
        year = month = day = 0;
        return;
    }
    const Date date = JulianDate(GetJulianDay());
    year = internal::LowBits<int16_t>(date.year);
    month = int16_t(date.month);
    day = int16_t(date.day);
}

void VTime::FromJulianDate(int16_t year, int16_t month, int16_t day) {
    if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month] || (month == 2 && day == 29 && year % 4 != 0)) {
        SetNull(true);
        return;
    }
    const int64_t y = month < 3 ? year - 1 : year;
    _SetDayNumber(day + kMonthOffset[month] + 365 * y + FloorDiv(y, 4) + kJulianEpoch, 0);
    _MarkStored();
}

// ---- VTime: the millisecond count and arithmetic

int64_t VTime::GetMilliseconds() const {
    if (IsNull())
        return -1;
    if (_IsZeroDate())
        return 0;
    return WrapAdd(WrapMul(GetJulianDay(), VDuration::kMillisecondsPerDay), _MillisecondsOfDay());
}

void VTime::FromMilliseconds(int64_t count) {
    if (count == 0) {
        fValue = 0;
        SetNull(false);
    } else if (count == -1) {
        SetNull(true);
    } else {
        _SetDayNumber(count / VDuration::kMillisecondsPerDay, int32_t(count % VDuration::kMillisecondsPerDay));
        SetNull(false);
    }
    SetDirty(true);
}

void VTime::Add(const VDuration& duration) { FromMilliseconds(WrapAdd(GetMilliseconds(), duration.fValue)); }

void VTime::Substract(const VDuration& duration) { FromMilliseconds(WrapSub(GetMilliseconds(), duration.fValue)); }

void VTime::Substract(const VTime& other, VDuration& result) const {
    result._Set(WrapSub(GetMilliseconds(), other.GetMilliseconds()));
}

void VTime::AddDays(int32_t days) { AddMilliseconds(days * VDuration::kMillisecondsPerDay); }
void VTime::AddHours(int32_t hours) { AddMilliseconds(hours * VDuration::kMillisecondsPerHour); }
void VTime::AddMinutes(int32_t minutes) { AddMilliseconds(minutes * VDuration::kMillisecondsPerMinute); }
void VTime::AddSeconds(int32_t seconds) { AddMilliseconds(seconds * VDuration::kMillisecondsPerSecond); }
void VTime::AddMilliseconds(int64_t milliseconds) { FromMilliseconds(WrapAdd(GetMilliseconds(), milliseconds)); }

void VTime::AddYears(int32_t years) {
    _SetFields(internal::LowBits<int16_t>(_Year() + int64_t(years)), _Month(), _Day(), _MillisecondsOfDay());
}

void VTime::AddMonths(int32_t months) {
    const int64_t k = int64_t(_Month()) - 1 + months;
    _SetFields(internal::LowBits<int16_t>(_Year() + FloorDiv(k, 12)), int16_t(FloorMod(k, 12) + 1), _Day(),
               _MillisecondsOfDay());
}

// ---- VTime: local time

void VTime::_GetLocalFields(int16_t fields[7]) const {
    GetUTCTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    VSystem::UTCToLocalTime(fields);
}

void VTime::_FromLocalFields(int16_t fields[7]) {
    VSystem::LocalToUTCTime(fields);
    FromUTCTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
}

void VTime::GetLocalTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute, int16_t& second,
                         int16_t& millisecond) const {
    int16_t f[7];
    _GetLocalFields(f);
    year = f[0];
    month = f[1];
    day = f[2];
    hour = f[3];
    minute = f[4];
    second = f[5];
    millisecond = f[6];
}

namespace {

/// One field of the local time of `time`.
int16_t LocalField(const VTime& time, int index) {
    int16_t f[7];
    time.GetLocalTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return f[index];
}

} // namespace

int16_t VTime::GetLocalYear() const { return LocalField(*this, kDATE_YEAR); }
int16_t VTime::GetLocalMonth() const { return LocalField(*this, kDATE_MONTH); }
int16_t VTime::GetLocalDay() const { return LocalField(*this, kDATE_DAY); }
int16_t VTime::GetLocalHour() const { return LocalField(*this, kDATE_HOUR); }
int16_t VTime::GetLocalMinute() const { return LocalField(*this, kDATE_MINUTE); }
int16_t VTime::GetLocalSecond() const { return LocalField(*this, kDATE_SECOND); }
int16_t VTime::GetLocalMillisecond() const { return LocalField(*this, kDATE_MILLISECOND); }

VDuration VTime::GetLocalDurationSinceMidnight() const {
    int16_t f[7];
    _GetLocalFields(f);
    return VDuration(f[kDATE_HOUR] * VDuration::kMillisecondsPerHour +
                     f[kDATE_MINUTE] * VDuration::kMillisecondsPerMinute +
                     f[kDATE_SECOND] * VDuration::kMillisecondsPerSecond + f[kDATE_MILLISECOND]);
}

void VTime::FromLocalTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                          int16_t millisecond) {
    int16_t f[7] = {year, month, day, hour, minute, second, millisecond};
    _FromLocalFields(f);
}

void VTime::SetLocalYear(int32_t year) {
    int16_t f[7];
    _GetLocalFields(f);
    f[kDATE_YEAR] = LocalYearField(year);
    _FromLocalFields(f);
}

void VTime::SetLocalMonth(int32_t month) {
    int16_t f[7];
    _GetLocalFields(f);
    const int64_t k = int64_t(month) - 1;
    f[kDATE_YEAR] = LocalYearField(f[kDATE_YEAR] + FloorDiv(k, 12));
    f[kDATE_MONTH] = int16_t(FloorMod(k, 12) + 1);
    _FromLocalFields(f);
}

void VTime::SetLocalDay(int32_t day) {
    int16_t f[7];
    _GetLocalFields(f);
    // The local date read as if it were UTC gives its day number; the new day moves it, rolling across months.
    VTime date;
    date.FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    const Date moved = GregorianDate(date.GetJulianDay() + day - f[kDATE_DAY]);
    f[kDATE_YEAR] = LocalYearField(moved.year);
    f[kDATE_MONTH] = int16_t(moved.month);
    f[kDATE_DAY] = int16_t(moved.day);
    _FromLocalFields(f);
}

void VTime::_SetLocalRolling(int index, int64_t amount) {
    int16_t f[7];
    _GetLocalFields(f);
    f[index] = 0;
    // The local fields read as if they were UTC, moved on the millisecond count, carry into the larger fields.
    VTime rolled;
    rolled.FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    rolled.FromMilliseconds(WrapAdd(rolled.GetMilliseconds(), amount));
    rolled.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    _FromLocalFields(f);
}

void VTime::SetLocalHour(int32_t hour) { _SetLocalRolling(kDATE_HOUR, hour * VDuration::kMillisecondsPerHour); }

void VTime::SetLocalMinute(int32_t minute) {
    _SetLocalRolling(kDATE_MINUTE, minute * VDuration::kMillisecondsPerMinute);
}

void VTime::SetLocalSecond(int32_t second) {
    _SetLocalRolling(kDATE_SECOND, second * VDuration::kMillisecondsPerSecond);
}

void VTime::SetLocalMillisecond(int32_t millisecond) { _SetLocalRolling(kDATE_MILLISECOND, millisecond); }

void VTime::FromToday(int32_t offset) {
    int16_t f[7];
    VSystem::GetSystemLocalTime(f);
    f[kDATE_HOUR] = f[kDATE_MINUTE] = f[kDATE_SECOND] = f[kDATE_MILLISECOND] = 0;
    _FromLocalFields(f);
    AddMilliseconds(offset);
}

} // namespace corv
