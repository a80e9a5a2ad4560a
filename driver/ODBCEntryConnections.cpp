// The entry points of connections: connecting, the native form of a statement text, driver
// information and the setup entry.
#include "corvel/text/VString.h"

#include "driver/CDriverInfo.h"
#include "driver/CHConnection.h"
#include "driver/DataSourceStore.h"
#include "driver/ODBCEntry.h"
#include "driver/StringUtils.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

using corv::VString;

namespace {

/// The longest user name and password SQLConnect takes, in characters.
constexpr int32_t kMaxCredentialLength = 32768;
/// The driver's name in a completed connection string.
constexpr wchar_t kDriverName[] = L"Orvane v17 ODBC Driver 32-bit";
/// From this output length on, in bytes, a completed string holds whole key=value pairs only.
constexpr int32_t kWholePairsLength = 804;

// Only the exact text "*" counts: null, "" and "*x" all give false. ConnectWithValues reads a star
// as a value not given.
bool IsStar(const wchar_t* value) { return value != nullptr && value[0] == L'*' && value[1] == 0; }

/// The completed connection string: every present value after its key, the driver in place of the
/// description.
void WriteCompletedString(CHConnection* connection, const CKeyValues& values, SQLWCHAR* out, SQLSMALLINT bufferLength,
                          SQLSMALLINT* outLength) {
    const int32_t bytes = bufferLength;
    VString completed;
    VString candidate;
    // Passes over the keys in index order and keeps two strings: completed grows with every pair,
    // while candidate is the last state of it that still fits.
    for (int32_t k = 0; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        if (key == eKeyDescription) {
            // Written whether or not a description is present. The text brings its own semicolon
            // at both ends, so the separator of the next pair makes ";;", the empty part by which
            // SQLDriverConnectW recognises a completed string.
            completed.AppendCString(";DRIVER={");
            completed.AppendString(VString(kDriverName));
            completed.AppendCString("};");
        } else if (values.HasText(key)) {
            if (!completed.IsEmpty())
                completed.AppendUniChar(';');
            completed.AppendString(VString(DataSourceStore::gKey[k]));
            completed.AppendUniChar('=');
            StringUtils::AppendConnectionValue(completed, VString(values.Get(key)));
        }
        // With four-byte characters, 804 bytes give 804 / 4 - 1 = 200, so a string of 199
        // characters becomes the candidate and one of 200 does not. Since completed never shrinks,
        // candidate then stays at the last whole pair. Below 804 bytes it follows completed, and
        // the copy may cut it inside a pair.
        if (bytes < kWholePairsLength || StringUtils::GetUTF32Length(completed) < bytes / int32_t(sizeof(SQLWCHAR)) - 1)
            candidate = completed;
    }
    const int32_t room = bytes / int32_t(sizeof(SQLWCHAR));
    // A buffer too small for even the terminator is left untouched, and so is outLength.
    if (room < 1)
        return;
    // Measured before the copy, so in a short buffer the reported length can exceed the characters
    // written.
    const int32_t length = StringUtils::GetUTF32Length(candidate);
    // The limit of room - 1 leaves a place for the terminator, which goes at the index the copy
    // returns.
    out[StringUtils::CopyToUTF32(candidate, out, room - 1)] = 0;
    if (outLength != nullptr)
        *outLength = SQLSMALLINT(length);
    // The only warning that belongs to a completed string: that the application did not get all of it.
    if (length > room - 1 || candidate.GetLength() < completed.GetLength())
        connection->PushError(e01004);
}

/// Connects with the values an application gave (null for a key not given): the data source's values
/// under them, the defaults, the completion, the connection, and the completed string.
void ConnectWithValues(CHConnection* connection, void* window, const CKeyValues& given, SQLWCHAR* out,
                       SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    // Filled in three layers, and the order matters: the data source first, then the given values
    // over it, then defaults for keys that are still null.
    CKeyValues values;
    const wchar_t* dsn = IsStar(given.Get(eKeyDSN)) ? nullptr : given.Get(eKeyDSN);
    // Without a name no data source is read, and values holds no DSN, so none appears in the
    // completed string. The loops over the other keys start at eKeyDescription, which is why the
    // DSN is set on its own here.
    if (dsn != nullptr && dsn[0] != 0) {
        values.Adopt(eKeyDSN, StringUtils::CreateUniCString(dsn, int32_t(std::wcslen(dsn))));
        for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k)
            values.Adopt(EDataSourceKey(k), connection->CreateStringFromDSN(dsn, DataSourceStore::gKey[k],
                                                                            DataSourceStore::gDefaultValue[k]));
    }
    // A user of the application's own replaces the data source's user together with its password.
    const bool dataSourceUser = values.Get(eKeyUID) != nullptr;
    // Null and "*" leave the data source's value in place, while a given empty text is not
    // skipped.
    for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        const wchar_t* value = given.Get(key);
        if (value == nullptr || IsStar(value))
            continue;
        values.Adopt(key, StringUtils::CreateUniCString(VString(value)));
        // If the data source has user a with password p and the application gives only UID=b, p is
        // dropped rather than sent with b. This happens even when both names are equal.
        if (key == eKeyUID && dataSourceUser && (given.Get(eKeyPWD) == nullptr || IsStar(given.Get(eKeyPWD))))
            values.Adopt(eKeyPWD, nullptr);
    }
    // Must be read before the loop, which may itself set the default user. Read inside it, that
    // default user could block its own default password.
    const bool hasUser = values.Get(eKeyUID) != nullptr;
    for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        const wchar_t* fallback = DataSourceStore::gDefaultValue[k];
        // The default user and password go in only when neither the data source nor the
        // application named a user, so a default password is not joined to somebody else's name.
        if (values.Get(key) != nullptr || fallback[0] == 0 || (hasUser && (key == eKeyUID || key == eKeyPWD)))
            continue;
        values.Adopt(key, StringUtils::CreateUniCString(fallback, int32_t(std::wcslen(fallback))));
    }

    // The password is not among the required values; its absence alone neither fails the call nor
    // opens the dialog.
    const bool complete = values.HasText(eKeyServer) && values.HasText(eKeyPort) && values.HasText(eKeyUID);
    bool connect = false;
    bool prompt = false;
    // At most one of connect and prompt becomes true. An incomplete set is an error without
    // prompting, but opens the dialog in the two complete modes.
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
    // The dialog is asked for even when the values are complete, and connect stays false, so the
    // Connect call below is skipped.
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
    // An error already recorded, for example for an unknown completion value, stops the attempt
    // here.
    if (connect && connection->HasNotFailed())
        connection->Connect(values);
    // Does not depend on a successful connection. SQLConnectW passes a null buffer and so skips
    // it.
    if (out != nullptr && bufferLength > 0)
        WriteCompletedString(connection, values, out, bufferLength, outLength);
    // Comes last, after the warnings that the dialog and the completed string may push. A real
    // failure keeps its own return code instead of becoming SQL_NO_DATA.
    if (declined && connection->HasNotFailed())
        connection->SetReturnCode(SQL_NO_DATA);
}

} // namespace

SQLRETURN ODBCEntry::SQLConnectW(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                 SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    // The checks run in the order DSN, user, password, and the first that fails is the only one
    // reported. A user of "*" passes them but later counts as not given, so the data source's user
    // applies.
    return WithHandle<CHConnection>(handle, eConnection, [&](CHConnection* connection) {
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
            given.Adopt(eKeyDSN, StringUtils::CreateUniCString(dsn, dsnChars));
            given.Adopt(eKeyUID, StringUtils::CreateUniCString(user, userChars));
            // A null password stays out of given and counts as not given. An empty one is stored
            // as a real, empty value that replaces the data source's password.
            if (password != nullptr) {
                wchar_t* copy = passwordChars > 0 ? StringUtils::CreateUniCString(password, passwordChars)
                                                  : static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
                given.Adopt(eKeyPWD, copy);
            }
            // Null here means that a copy could not be made. Without this test ConnectWithValues
            // would take the missing copy for a key the application did not give.
            if (given.Get(eKeyDSN) == nullptr || given.Get(eKeyUID) == nullptr ||
                (password != nullptr && given.Get(eKeyPWD) == nullptr))
                connection->PushError(eHY000);
            else
                ConnectWithValues(connection, nullptr, given, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
    });
}

SQLRETURN ODBCEntry::SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                       SQLWCHAR* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                                       SQLUSMALLINT completion) {
    return WithHandle<CHConnection>(handle, eConnection, [&](CHConnection* connection) {
        VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty()) {
            connection->PushError(eHY090);
            return;
        }
        std::vector<StringUtils::ConnectionAttribute> attributes = StringUtils::SplitConnectionString(text);
        // A completed string of this driver given back ("DSN=name;DRIVER={...};;Server=...") stands for
        // its data source alone.
        if (!attributes.empty() && StringUtils::EqualsIgnoringASCIICase(attributes[0].fKey, VString("DSN")) &&
            attributes[0].fHasValue) {
            // Starts at 1 because the first part is the DSN pair to keep.
            for (size_t i = 1; i < attributes.size(); ++i) {
                const StringUtils::ConnectionAttribute& part = attributes[i];
                // All three conditions are needed: the part must be empty, have no value and be
                // closed by a semicolon. An empty rest after the last semicolon is therefore no
                // mark. "DSN=name;UID=u;;Port=1" does match and shrinks to "DSN=name", which loses
                // the UID too.
                if (part.fKey.IsEmpty() && !part.fHasValue && part.fEndedBySemicolon) {
                    // Destroys the element that part refers to, so the loop has to end at once.
                    attributes.resize(1);
                    break;
                }
            }
        }
        CKeyValues given;
        for (int32_t k = 0; k < kDataSourceKeyCount; ++k)
            given.Adopt(EDataSourceKey(k),
                        StringUtils::CreateValueStringFromKey(VString(DataSourceStore::gKey[k]), attributes));
        ConnectWithValues(connection, window, given, out, bufferLength, outLength, completion);
    });
}

SQLRETURN ODBCEntry::SQLDisconnect(SQLHDBC handle) {
    return WithHandle<CHConnection>(handle, eConnection, [&](CHConnection* connection) { connection->Disconnect(); });
}

SQLRETURN ODBCEntry::SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                   SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    // Asks for a connection handle but works through the CSQLHandle type, as only its error and
    // text functions are used.
    return WithHandle<CSQLHandle>(handle, eConnection, [&](CSQLHandle* connection) {
        corv::VString text;
        StringUtils::VStringFromODBCWString(in, inLength, text, false);
        if (text.IsEmpty()) {
            connection->PushError(eHY090, L"Empty input string.");
        } else if (bufferLength < 0) {
            // Refused even when out is null, so a negative length is not taken for a request for
            // the length alone.
            connection->PushError(eHY090, L"You provided a minus buffer length.");
        } else if (out != nullptr && bufferLength > 0) {
            // The text goes out unchanged; the length is the whole text's, also when it was cut.
            const int32_t bytes = connection->GetWString(text, out, bufferLength * int32_t(sizeof(SQLWCHAR)));
            // GetWString counts in bytes while this function's lengths are in characters, so the
            // size is multiplied on the way in and divided on the way out.
            if (outLength != nullptr)
                *outLength = bytes / int32_t(sizeof(SQLWCHAR));
        } else if (outLength != nullptr) {
            *outLength = StringUtils::GetUTF32Length(text);
        }
    });
}

SQLRETURN ODBCEntry::SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* outLength) {
    return WithHandle<CHConnection>(handle, eConnection, [&](CHConnection* connection) {
        internalSQLGetInfo(connection, type, value, bufferLength, outLength);
    });
}

// No argument is read, so adding, changing and removing a data source all get the same answer.
BOOL ODBCEntry::ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) {
    // There is no setup dialog: data sources are edited in the driver manager's files.
    return FALSE;
}
