// What the conversion of an application's value reads beside the value: the character set and today's date.
#pragma once

#include "corvel/text/CharSet.h"

#include "driver/ODBCHeaders.h"

/// What the conversion of a parameter's value reads beside the value (CParameterEntry::CreateValue), given by its
/// caller: the character set of the connection's character data, and today's date, which a time of day sent as a
/// timestamp falls on. A statement makes one for each execution, whose date is read from the system's clock when a
/// conversion first needs it, and then kept; a test gives one a date of its own.
class ConversionContext {
public:
    /// The context of an execution in the character set.
    explicit ConversionContext(corv::CharSet charSet) : fCharSet(charSet) {}
    /// The context in the character set on the date given for today.
    ConversionContext(corv::CharSet charSet, const DATE_STRUCT& today)
        : fCharSet(charSet), fHasToday(true), fToday(today) {}

    corv::CharSet GetCharSet() const { return fCharSet; }
    /// Today's local date: the one given, or the system's clock's at the first call.
    const DATE_STRUCT& GetToday() const;

private:
    corv::CharSet fCharSet;
    mutable bool fHasToday = false;
    mutable DATE_STRUCT fToday{};
};
