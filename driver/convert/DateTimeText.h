// Date, time and timestamp texts: the reading of the literals of the SQL types and their ODBC escape clauses, and
// the writing of the C types' values as ODBC's character forms.
#pragma once

#include "driver/ODBCHeaders.h"
#include "driver/convert/ODBCParsing.h"

#include <cstdint>

namespace corv {
class VString;
class VValueSingle;
} // namespace corv

/// The date, time and timestamp texts that parameters and conversions read.
class DateTimeText {
public:
    DateTimeText() = delete;

    /// The value of a date, time or timestamp text for the SQL type (91, 92, 93 or 110): an ODBC escape clause
    /// ({d '...'}, {t '...'}, {ts '...'}: its fields after the first quote, the kind told by "ts" or "d" in the
    /// text) or a bare literal (its fields from the start, the kind told by the SQL type). Fields are runs of
    /// decimal digits, each ended by one character; a fraction gives its first three digits as milliseconds.
    /// Dates and timestamps give a time, times and intervals a duration; null when the text holds no such value
    /// (a time of day an hour beyond 23 among them; an interval's hours have no such bound). A timestamp's text gives a
    /// date its date, `outCut` (when given) telling whether it had a time of day, which the date has no room for, and a
    /// time its time of day, its date left out; a time of day gives no date.
    static corv::VValueSingle* CreateValue(const corv::VString& text, Eodbc3Type sqlType, bool* outCut = nullptr);

    /// The text of a date, time or timestamp C value (the structure of `cType` at `data`, at any alignment) as ODBC
    /// converts it to a character SQL type: DateText, ClockText or StampText of its fields. Empty for any other C
    /// type.
    static corv::VString TextOf(Eodbc3Type cType, const void* data);

    // ---- The one writer of dates and times as text, for the parameters and the fetched values alike. Neither the
    // locale nor the system's date format plays a part.

    /// "yyyy-mm-dd": the year in four digits at least, the month and the day in two.
    static corv::VString DateText(const DATE_STRUCT& date);
    /// "hh:mm:ss", then the fraction of a second of `nanoseconds` after a point when it has one: three digits, more
    /// only where the fraction holds more (up to nine). Nanoseconds of a second and more count their remainder only.
    static corv::VString ClockText(const TIME_STRUCT& clock, uint32_t nanoseconds = 0);
    /// DateText and ClockText of the timestamp's fields and fraction, with a space between them: also at midnight,
    /// where the time of day is "00:00:00".
    static corv::VString StampText(const TIMESTAMP_STRUCT& stamp);

    // ---- The fields that a date or a time has.

    /// Whether the fields of the date, time or timestamp C value (the structure of `cType` at `data`, at any
    /// alignment) are those of a date or time of day, as they count for the SQL type it goes into: a year from 1 to
    /// 9999, a month from 1 to 12, a day of that month in the Gregorian calendar; an hour from 0 to 23, a minute and a
    /// second from 0 to 59; a fraction below a second (999,999,999 nanoseconds). A date has only its date fields, a
    /// time only its time fields; a timestamp into SQL_TYPE_TIME counts its time fields and fraction only, as the
    /// conversion leaves its date out. True for any other C type.
    static bool HasValidFields(Eodbc3Type cType, const void* data, Eodbc3Type sqlType);
    /// The days of the month of the year in the Gregorian calendar; 0 for a month that is not from 1 to 12.
    static int32_t DaysInMonth(int32_t year, int32_t month);
};
