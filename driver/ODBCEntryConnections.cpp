// The entry points of connections: connecting, the native form of a statement text, driver
// information and the setup entry.
#include "corvel/text/VString.h"

#include "driver/CHConnection.h"
#include "driver/ODBCEntry.h"
#include "driver/StringUtils.h"

namespace {

/// The longest user name and password SQLConnect takes, in characters.
constexpr int32_t kMaxCredentialLength = 32768;

} // namespace

SQLRETURN ODBCEntry::SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                 SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return WithHandle<CSQLHandle>(handle, eConnection, [&](CSQLHandle* connection) {
        if (StringUtils::ComputeODBCWStringCharLength(dsn, dsnLength) <= 0)
            connection->PushError(eHY090, L"See the DSN string.");
        else if (StringUtils::ComputeODBCWStringCharLength(user, userLength) >= kMaxCredentialLength)
            connection->PushError(eHY090, L"See the UID string.");
        else if (StringUtils::ComputeODBCWStringCharLength(password, passwordLength) >= kMaxCredentialLength)
            connection->PushError(eHY090, L"See the PWDstring.");
        else
            PushNotSupported(connection, L"SQLConnect");
    });
}

SQLRETURN ODBCEntry::SQLDriverConnectW(SQLHDBC handle, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR*,
                                       SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
    return WithHandle<CSQLHandle>(handle, eConnection, [&](CSQLHandle* connection) {
        corv::VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty())
            connection->PushError(eHY090);
        else
            PushNotSupported(connection, L"SQLDriverConnect");
    });
}

SQLRETURN ODBCEntry::SQLDisconnect(SQLHDBC handle) {
    return WithHandle<CSQLHandle>(handle, eConnection,
                                  [&](CSQLHandle* connection) { PushNotSupported(connection, L"SQLDisconnect"); });
}

SQLRETURN ODBCEntry::SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                   SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return WithHandle<CSQLHandle>(handle, eConnection, [&](CSQLHandle* connection) {
        corv::VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty()) {
            connection->PushError(eHY090, L"Empty input string.");
        } else if (out != nullptr && bufferLength > 0) {
            // The text goes out unchanged; the length is the whole text's, also when it was cut.
            const int32_t bytes = connection->GetWString(text, out, bufferLength * int32_t(sizeof(SQLWCHAR)));
            if (outLength != nullptr)
                *outLength = bytes / int32_t(sizeof(SQLWCHAR));
        } else if (outLength != nullptr) {
            *outLength = StringUtils::GetUTF32Length(text);
        }
    });
}

SQLRETURN ODBCEntry::SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) {
    return WithHandle<CSQLHandle>(handle, eConnection,
                                  [&](CSQLHandle* connection) { PushNotSupported(connection, L"SQLGetInfo"); });
}

BOOL ODBCEntry::ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) {
    // There is no setup dialog: data sources are edited in the driver manager's files.
    return FALSE;
}
