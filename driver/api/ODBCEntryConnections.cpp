// The entry points of connections: connecting, the native form of a statement text, driver
// information and the setup entry.
#include "corvel/text/VString.h"

#include "driver/api/ODBCEntry.h"
#include "driver/catalog/CDriverInfo.h"
#include "driver/convert/StringUtils.h"
#include "driver/datasource/ConnectionSettings.h"
#include "driver/datasource/ConnectionString.h"
#include "driver/datasource/DataSourceStore.h"
#include "driver/handles/CHConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

using corv::VString;

namespace {

/// The longest user name and password SQLConnect takes, in characters.
constexpr int32_t kMaxCredentialLength = 32768;

/// The completed connection string, its pairs separated by ";". A buffer too short takes the pairs that fit whole,
/// with 01004; the length out is the whole string's.
void WriteCompletedString(CHConnection* connection, const CKeyValues& values, const VString* driver, SQLWCHAR* out,
                          SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
    const int32_t room = int32_t(bufferLength) / int32_t(sizeof(SQLWCHAR)) - 1;
    VString completed;
    VString fitting;
    bool cut = false;
    for (const VString& pair : ConnectionString::CompletedPairs(values, driver)) {
        if (!completed.IsEmpty())
            completed.AppendUniChar(';');
        completed.AppendString(pair);
        if (!cut && StringUtils::GetUTF32Length(completed) <= room)
            fitting = completed;
        else
            cut = true;
    }
    // A buffer of less than one character holds not even the terminator: nothing is written, the rest is told.
    if (room >= 0)
        out[StringUtils::CopyToUTF32(fitting, out, room)] = 0;
    if (outLength != nullptr)
        *outLength = SQLSMALLINT(std::min<int32_t>(StringUtils::GetUTF32Length(completed), INT16_MAX));
    // The only warning that belongs to a completed string: that the application did not get all of it.
    if (cut)
        connection->PushError(e01004);
}

/// Connects with the values an application gave (null for a key not given): the values merged with the data
/// source's and the defaults, the completion, the connection, and the completed string.
void ConnectWithValues(CHConnection* connection, void* window, const CKeyValues& given, const VString* driver,
                       SQLWCHAR* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    const CKeyValues values = ConnectionSettings::Merge(given);
    if (const VString* dsn = values.Get(eKeyDSN))
        connection->SetDataSourceName(*dsn);

    const bool complete = values.HasText(eKeyServer) && values.HasText(eKeyPort) && values.HasText(eKeyUID);
    bool connect = false;
    bool prompt = false;
    switch (completion) {
    case SQL_DRIVER_NOPROMPT:
        connect = complete;
        if (!complete)
            connection->PushError(eIM007);
        break;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
        connect = complete;
        prompt = !complete;
        break;
    case SQL_DRIVER_PROMPT:
        prompt = true;
        break;
    default:
        connection->PushError(eHY110);
        break;
    }
    bool declined = false;
    if (prompt && !connection->DriverPrompt(window, values)) {
        declined = true;
        connection->PushError(e01000, L"User cancelled the connect dialog.");
    }
    if (connect && connection->Succeeded())
        connection->Connect(values);
    if (out != nullptr && bufferLength > 0)
        WriteCompletedString(connection, values, driver, out, bufferLength, outLength);
    if (declined && connection->Succeeded())
        connection->SetReturnCode(SQL_NO_DATA);
}

} // namespace

SQLRETURN ODBCEntry::SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                 SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return WithHandle<CHConnection, NeedData::SQLConnectW>(handle, eConnection, [&](CHConnection* connection) {
        const int32_t dsnChars = StringUtils::ComputeODBCWStringCharLength(dsn, dsnLength);
        const int32_t userChars = StringUtils::ComputeODBCWStringCharLength(user, userLength);
        const int32_t passwordChars = StringUtils::ComputeODBCWStringCharLength(password, passwordLength);
        if (dsnChars <= 0) {
            connection->PushError(eHY090, L"See the DSN string.");
        } else if (userChars >= kMaxCredentialLength) {
            connection->PushError(eHY090, L"See the UID string.");
        } else if (passwordChars >= kMaxCredentialLength) {
            connection->PushError(eHY090, L"See the PWDstring.");
        } else if (userChars == 0 || user[0] == 0) {
            connection->PushError(e28000, L"A user name is required.");
        } else {
            // The three values go to the connection as they are: no text of theirs is read as a key.
            CKeyValues given;
            VString text;
            StringUtils::VStringFromODBCWString(dsn, dsnChars, text, false);
            given.Set(eKeyDSN, text);
            StringUtils::VStringFromODBCWString(user, userChars, text, false);
            given.Set(eKeyUID, text);
            if (password != nullptr) {
                StringUtils::VStringFromODBCWString(password, passwordChars, text, false);
                given.Set(eKeyPWD, text);
            }
            ConnectWithValues(connection, nullptr, given, nullptr, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
    });
}

SQLRETURN ODBCEntry::SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                       SQLWCHAR* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                                       SQLUSMALLINT completion) {
    return WithHandle<CHConnection, NeedData::SQLDriverConnectW>(handle, eConnection, [&](CHConnection* connection) {
        VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty()) {
            connection->PushError(eHY090);
            return;
        }
        // The driver as the application named it: the completed string names it alike, to connect again.
        const ConnectionString::Given given = ConnectionString::Read(text);
        ConnectWithValues(connection, window, given.fValues, given.fDriver ? &*given.fDriver : nullptr, out,
                          bufferLength, outLength, completion);
    });
}

SQLRETURN ODBCEntry::SQLDisconnect(SQLHDBC handle) {
    return WithHandle<CHConnection, NeedData::SQLDisconnect>(
        handle, eConnection, [&](CHConnection* connection) { connection->Disconnect(); });
}

SQLRETURN ODBCEntry::SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                   SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return WithHandle<CSQLHandle, NeedData::SQLNativeSqlW>(handle, eConnection, [&](CSQLHandle* connection) {
        corv::VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty()) {
            connection->PushError(eHY090, L"Empty input string.");
        } else if (bufferLength < 0) {
            connection->PushError(eHY090, L"You provided a minus buffer length.");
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

SQLRETURN ODBCEntry::SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* outLength) {
    return WithHandle<CHConnection, NeedData::SQLGetInfoW>(handle, eConnection, [&](CHConnection* connection) {
        internalSQLGetInfo(connection, type, value, bufferLength, outLength);
    });
}

BOOL ODBCEntry::ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) {
    // There is no setup dialog: data sources are edited in the driver manager's files.
    return FALSE;
}
