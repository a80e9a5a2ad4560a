// One parameter of a request: what the application bound, how it travels, and the value written for it.
#pragma once

#include "corvel/text/CharSet.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/ConversionContext.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/ValueStatus.h"

#include <cstdint>
#include <memory>

namespace corv {
class VDuration;
class VString;
class VValueSingle;
} // namespace corv

/// One parameter of a request, built from an APD record for one request and dropped after it.
///
/// Its value travels in the stream form of the class of its SQL type, the type whose name the request's line of
/// parameter types gives (ServerRequest::AppendParameterTypes): a value made from the C type is converted to that
/// class first, so that the name and the bytes always agree.
struct CParameterEntry {
    CParameterEntry();
    ~CParameterEntry();
    CParameterEntry(CParameterEntry&&) noexcept;
    CParameterEntry& operator=(CParameterEntry&&) noexcept;

    Eodbc3Type fCType = eODBC_UNKNOWN;
    /// The integer C type is the unsigned one of its size (SQL_C_UTINYINT ...).
    bool fUnsigned = false;
    Eodbc3Type fSQLType = eODBC_UNKNOWN;
    /// The application's bytes (borrowed), or null.
    const void* fData = nullptr;
    /// Bytes of the value for the types that take a length; SQL_NULL_DATA for NULL.
    int64_t fLength = 0;
    /// The status byte the parameter is sent with (ValueStatus): not decided (nor sent), NULL, a value follows.
    uint8_t fStatus = ValueStatus::kNotSent;
    /// A text made from character data, to be read as the SQL type; or none.
    std::unique_ptr<corv::VString> fText;
    /// The time of day of a timestamp sent as a time; or none.
    std::unique_ptr<corv::VDuration> fDuration;

    /// Makes the text from the character data when there is none yet: CHAR bytes in the character set, WCHAR
    /// UTF-32, up to the terminator or the length; BINARY bytes as CHAR of their length (none for a length below 1).
    /// False when memory fails.
    bool MakeText(corv::CharSet charSet);
    /// Prepares the conversion of data whose C type differs from the SQL type: character data becomes the text
    /// (MakeText), bytes for a text type too, as ODBC takes them for the character data in the connection's
    /// character set; a timestamp sent as a time the duration of its time of day (hour, minute, second and
    /// fraction; its date does not count), when that is a time of day. False when memory fails.
    bool PrepareConversion(corv::CharSet charSet);
    /// A new value of the class of the SQL type, owned by the caller, in stages: the refusals that no value comes
    /// through, the value made from its source kind (the text made from character data, a structure or a number),
    /// and that value fitted to the class of the SQL type and its range. The context gives the character set and the
    /// date a time of day sent as a timestamp falls on. Character data or bytes of length 0 (with a
    /// value pointer) are a value, not NULL: the empty text into a text type, the empty blob into BINARY. Into a
    /// text type a value takes ODBC's character form: a bit "0" or "1", a GUID its 36 characters
    /// (CSQLParser::TextOfGUID), a date or time DateTimeText's form, bytes their characters (PrepareConversion), a
    /// real or a double the shortest text that reads back as it (StringUtils::WriteRealText), which is also the
    /// decimal it goes into DOUBLE and NUMERIC as. Bytes go into a number, a bit, a date, a time or a timestamp as
    /// the C value of the SQL type (SQL_C_SBIGINT's 8 bytes for BIGINT, a DATE_STRUCT for a date...). Null, with the
    /// reason in `outFailure`, when ODBC defines no conversion of the C type into the SQL type (eNotConvertible:
    /// SQLSTATE 07006), when a text is no value of the SQL type (a number, date or time, the empty text among them:
    /// eInvalidCharacter, SQLSTATE 22018), when a number does not fit the SQL type's class (an integer type takes a
    /// number's integer part; an infinity or a NaN fits no type) or bytes are not as long as the C value of the type
    /// (the empty bytes among them: eOutOfRange, SQLSTATE 22003), when a date, time or timestamp C value has fields
    /// that no date or time has (DateTimeText::HasValidFields: eInvalidDatetime, SQLSTATE 22007, into a date, time,
    /// timestamp or interval type, eDatetimeOverflow, SQLSTATE 22008, into any other), when a timestamp, or the text
    /// of one, has a time of day for a date (eDatetimeTruncated, SQLSTATE 22008), or when memory fails
    /// (eInvalidCharacter too).
    corv::VValueSingle* CreateValue(const ConversionContext& context, CSQLParser::EConversion* outFailure) const;

    /// The bytes that a text of hexadecimal digits writes, two digits a byte, the first the high half; an odd
    /// last digit is left out, and any other character counts as 0.
    static corv::VValueSingle* CreateFromHexText(const corv::VString& text);
};
