// Date, time and timestamp texts: the reading of the literals of the SQL types and their ODBC escape clauses, and
// the writing of the C types' values as ODBC's character forms.
#pragma once

#include "driver/convert/ODBCParsing.h"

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
    /// Dates and timestamps give a time, times and intervals a duration; null when the text holds no such value.
    static corv::VValueSingle* CreateValue(const corv::VString& text, Eodbc3Type sqlType);

    /// The text of a date, time or timestamp C value (the structure of `cType` at `data`, at any alignment) as ODBC
    /// converts it to a character SQL type: "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss", a timestamp's fraction
    /// of a second after a point when it has one (three digits, more only where the fraction holds more). Neither
    /// the locale nor the system's date format plays a part. Empty for any other C type.
    static corv::VString TextOf(Eodbc3Type cType, const void* data);
};
