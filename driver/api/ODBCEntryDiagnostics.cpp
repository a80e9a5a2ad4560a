// The diagnostic read-out: SQLGetDiagRecW and SQLGetDiagFieldW.
#include "driver/api/ODBCEntry.h"
#include "driver/handles/CHStatement.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

/// The text the origin fields answer.
constexpr wchar_t kISO9075[] = L"ISO 9075";

/// Writes as much of a zero-terminated text as `bytes` bytes hold, terminator included. Answers true
/// when the whole text fitted.
bool WriteWholeOrCut(const wchar_t* text, size_t characters, SQLPOINTER value, SQLSMALLINT bytes) {
    // Rounds down to whole characters, and a zero or negative size gives no room. With a 4-byte
    // SQLWCHAR, 24 bytes hold 6 characters, enough for a five-character state and its terminator;
    // 16 bytes hold 4, so 3 are copied and the answer is false.
    const size_t room = bytes > 0 ? size_t(bytes) / sizeof(SQLWCHAR) : 0;
    // Tested before the room, so a caller that passes no buffer to learn the length gets no
    // truncation warning.
    if (value == nullptr)
        return true;
    if (room == 0)
        return false;
    auto* out = static_cast<SQLWCHAR*>(value);
    // The room is at least 1 here; without the return above, `room - 1` would wrap around to a
    // huge unsigned value.
    const size_t copied = std::min(characters, room - 1);
    std::wmemcpy(out, text, copied);
    out[copied] = 0;
    return copied == characters;
}

/// The record a record field reads: SQL_ERROR for a record number below 1, SQL_NO_DATA for one
/// above the count, else SQL_SUCCESS with the record.
SQLRETURN FindRecord(const CSQLHandle* handle, SQLSMALLINT number, const CDiagRec** outRecord) {
    // `*outRecord` is left untouched on this path, so callers may use it only after SQL_SUCCESS.
    if (number < 1)
        return SQL_ERROR;
    *outRecord = handle->GetDiagRec(number);
    return *outRecord != nullptr ? SQL_SUCCESS : SQL_NO_DATA;
}

} // namespace

SQLRETURN ODBCEntry::SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                    SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* messageLength) {
    // The lambda returns its own code, so the handle's stored code is not what the caller gets,
    // and it stays readable through SQL_DIAG_RETURNCODE. The diagnostics must be kept: clearing
    // them first would erase the records being asked for. A `type` that is no handle type matches
    // nothing and gives SQL_INVALID_HANDLE.
    return WithHandle<CSQLHandle, NeedData::SQLGetDiagRecW>(
        handle, EHandleType(type),
        [&](CSQLHandle* target) -> SQLRETURN {
            // A refusal shows in the return code alone; pushing a record would change the very
            // list being read.
            if (record < 1 || bufferLength < 0)
                return SQL_ERROR;
            const CDiagRec* found = target->GetDiagRec(record);
            if (found == nullptr)
                return SQL_NO_DATA;
            if (state != nullptr) {
                // The function has no length argument for the state, so the caller's buffer must
                // hold six characters.
                found->GetSQLState(state);
                state[5] = 0;
            }
            if (nativeError != nullptr)
                *nativeError = found->GetNativeError();
            // The whole length, also when the message is cut, so that the caller can size a second try.
            const int32_t whole = found->GetTextLengthForOutput();
            // The length out is a 16-bit value, so a text of 40000 characters is reported as
            // 32767.
            if (messageLength != nullptr)
                *messageLength = SQLSMALLINT(std::min<int32_t>(whole, 0x7FFF));
            if (message != nullptr) {
                // This buffer length counts characters while GetTextForOutput takes bytes. The
                // product needs 32 bits: 32767 characters are 131068 bytes.
                const int32_t written =
                    bufferLength >= 4 ? found->GetTextForOutput(message, int32_t(bufferLength) * 4) : 0;
                // Reached only with a message buffer, so asking for the length alone answers
                // SQL_SUCCESS.
                if (written < whole)
                    return SQL_SUCCESS_WITH_INFO;
            }
            return SQL_SUCCESS;
        },
        EDiagnostics::eKeep);
}

SQLRETURN ODBCEntry::SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                      SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
    // The mask only widens what is accepted; the tag in the handle still decides. A real
    // connection therefore passes as well, and internalSQLGetDiagFieldW then answers SQL_ERROR for
    // its row count.
    HandleTypes types{EHandleType(type)};
    // The driver manager asks for the row count of a statement with the connection's handle type.
    if (field == SQL_DIAG_ROW_COUNT && type == SQL_HANDLE_DBC)
        types = types.Or(eStatement);
    return WithHandle<CSQLHandle, NeedData::SQLGetDiagFieldW>(
        handle, types,
        [&](CSQLHandle* target) {
            return internalSQLGetDiagFieldW(target, record, field, value, bufferLength, outLength);
        },
        EDiagnostics::eKeep);
}

// Lengths are in bytes here, both in and out, unlike the characters of SQLGetDiagRecW. Numeric
// fields ignore `bufferLength`: the caller must provide room for the field's whole type.
SQLRETURN internalSQLGetDiagFieldW(CSQLHandle* handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
    const CDiagRec* found = nullptr;
    switch (field) {
    case SQL_DIAG_RETURNCODE: {
        const SQLRETURN code = handle->GetReturnCode();
        // Copied bytewise, as `value` is untyped and need not be aligned for the type.
        if (value != nullptr)
            std::memcpy(value, &code, sizeof code);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_NUMBER: {
        const SQLINTEGER count = handle->GetDiagRecCount();
        if (value != nullptr)
            std::memcpy(value, &count, sizeof count);
        if (outLength != nullptr)
            *outLength = sizeof count;
        return SQL_SUCCESS;
    }
    case SQL_DIAG_ROW_COUNT: {
        // The check must precede the cast below, which is valid only for a statement.
        if (handle->GetType() != eStatement)
            return SQL_ERROR;
        const SQLLEN count = static_cast<CHStatement*>(handle)->GetUpdateCountValue();
        if (value != nullptr)
            std::memcpy(value, &count, sizeof count);
        if (outLength != nullptr)
            *outLength = sizeof count;
        return SQL_SUCCESS;
    }
    case SQL_DIAG_SQLSTATE: {
        found = handle->GetDiagRec(record);
        if (found == nullptr)
            return SQL_ERROR;
        // A local buffer takes the whole state, so that a short caller's buffer can be filled by a
        // bounded copy; the zeroed sixth character ends it.
        wchar_t state[6] = {};
        found->GetSQLState(state);
        // The terminator is not counted: 20 bytes with a 4-byte SQLWCHAR, also when the copy is
        // cut.
        if (outLength != nullptr)
            *outLength = 5 * sizeof(SQLWCHAR);
        return WriteWholeOrCut(state, 5, value, bufferLength) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    }
    case SQL_DIAG_NATIVE: {
        // From here on, `found` is not null once `located` is SQL_SUCCESS.
        const SQLRETURN located = FindRecord(handle, record, &found);
        if (located != SQL_SUCCESS)
            return located;
        const SQLINTEGER native = found->GetNativeError();
        if (value != nullptr)
            std::memcpy(value, &native, sizeof native);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_ROW_NUMBER: {
        const SQLRETURN located = FindRecord(handle, record, &found);
        if (located != SQL_SUCCESS)
            return located;
        // Widened to SQLLEN, so the caller's variable must be that large, unlike the SQLINTEGER of
        // the column number.
        const SQLLEN row = static_cast<SQLLEN>(found->GetRowNumber());
        if (value != nullptr)
            std::memcpy(value, &row, sizeof row);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER: {
        const SQLRETURN located = FindRecord(handle, record, &found);
        if (located != SQL_SUCCESS)
            return located;
        const SQLINTEGER column = found->GetColumnNumber();
        if (value != nullptr)
            std::memcpy(value, &column, sizeof column);
        return SQL_SUCCESS;
    }
    case SQL_DIAG_MESSAGE_TEXT: {
        const SQLRETURN located = FindRecord(handle, record, &found);
        if (located != SQL_SUCCESS)
            return located;
        // Comes after the record lookup, so a record past the end answers SQL_NO_DATA even with a
        // negative length.
        if (bufferLength < 0)
            return SQL_ERROR;
        const int32_t whole = found->GetTextLengthForOutput();
        // 100 characters are reported as 400 bytes, and 10000 characters, 40000 bytes, as the
        // 16-bit limit of 32767.
        if (outLength != nullptr)
            *outLength = SQLSMALLINT(std::min<int32_t>(whole * int32_t(sizeof(SQLWCHAR)), 0x7FFF));
        if (value == nullptr)
            return SQL_SUCCESS;
        auto* out = static_cast<SQLWCHAR*>(value);
        int32_t written = 0;
        // A buffer below one character stays untouched; `written` is then 0, so any text that is
        // not empty answers SQL_SUCCESS_WITH_INFO.
        if (bufferLength >= int32_t(sizeof(SQLWCHAR))) {
            out[0] = 0;
            written = found->GetTextForOutput(out, bufferLength);
        }
        return written < whole ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        const size_t characters = std::wcslen(kISO9075);
        WriteWholeOrCut(kISO9075, characters, value, bufferLength);
        if (outLength != nullptr)
            *outLength = SQLSMALLINT(characters * sizeof(SQLWCHAR));
        // The text has 8 characters, so 36 bytes are needed with its terminator, while the length
        // reported above is 32.
        return bufferLength < SQLSMALLINT((characters + 1) * sizeof(SQLWCHAR)) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    default:
        // An unsupported field leaves both outputs as they were.
        return SQL_ERROR;
    }
}
