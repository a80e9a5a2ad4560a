// What the driver tells an application about itself and its data source: the answers of SQLGetInfo.
#pragma once

#include "corvel/text/VString.h"

#include "driver/ODBCHeaders.h"

#include <cstdint>

class CHConnection;

/// The driver's answer to one information type: a text, a 16-bit or a 32-bit integer, or none for a
/// type the driver does not answer. Most answers are constants of the driver; the data-source name, the
/// server, the user, the collation, the ODBC version texts and the ALTER TABLE mask come from the
/// connection (and its environment) as they are at the time of the call.
class CDriverInfo {
public:
    enum EKind : uint8_t {
        eRefused,
        eText,
        eInt16,
        eInt32,
    };

    /// The ODBC 2 number of SQL_OJ_CAPABILITIES, which ODBC 3 headers no longer name.
    static constexpr SQLUSMALLINT kODBC2OuterJoinCapabilities = 65003;

    /// The answer of `connection` to the information type.
    static CDriverInfo Find(const CHConnection& connection, SQLUSMALLINT type);

    EKind GetKind() const { return fKind; }
    /// The integer of an eInt16 or eInt32 answer.
    uint32_t GetNumber() const { return fNumber; }
    /// The text of an eText answer.
    const corv::VString& GetText() const { return fText; }

private:
    EKind fKind = eRefused;
    uint32_t fNumber = 0;
    corv::VString fText;
};

/// SQLGetInfo on a live connection whose records were cleared: writes the answer to `type` into
/// `value` and its length in bytes into `outLength` (when given).
/// - A 16-bit or 32-bit answer is written whole whatever `bufferLength` says; the length is 2 or 4.
/// - A text is zero-terminated UTF-32 cut to the whole characters of `bufferLength` bytes (the
///   terminator included), with 01004 when cut; nothing is written when the buffer has no room for
///   the terminator. The length is the whole text's, terminator excluded. A negative `bufferLength`
///   gives HY090 "You provided a minus buffer length.".
/// - A null `value` writes nothing and only gives the length.
/// - A type the driver does not answer gives HY096 and writes nothing.
/// Nothing is written outside the application's buffer. Answers the stored code.
SQLRETURN internalSQLGetInfo(CHConnection* connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* outLength);
