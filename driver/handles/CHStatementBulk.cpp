// Positioned and bulk changes of the statement handle: SQLSetPos and SQLBulkOperations, sent to the server cursor
// as the rows of one request that changes rows of its result.
#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CParameterEntry.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

using corv::VValueSingle;

namespace {

/// The bookmark buffers whose C types hold a row key: a 32-bit or 64-bit integer, or bytes.
bool HoldsKey(Eodbc3Type cType) { return cType == eODBC_INTEGER || cType == eODBC_BIGINT || cType == eODBC_BINARY; }

/// The row status that a change done gives a row.
SQLUSMALLINT StatusOfChange(EBulkOperation operation) {
    switch (operation) {
    case eBulkUpdate:
        return SQL_ROW_UPDATED;
    case eBulkDelete:
        return SQL_ROW_DELETED;
    case eBulkAdd:
        return SQL_ROW_ADDED;
    default:
        return SQL_ROW_SUCCESS;
    }
}

/// Bytes of character or binary data of a bound value: `length` as the application gave it (SQL_NTS, or a
/// count of bytes), never more than the buffer holds, and for texts up to their first zero character.
/// -1 for a length that is none of these.
int64_t BoundLength(Eodbc3Type cType, const unsigned char* data, int64_t bufferLength, int64_t length) {
    const int64_t capacity = std::max<int64_t>(bufferLength, 0);
    if (length == SQL_NTS)
        length = capacity;
    else if (length < 0)
        return -1;
    length = std::min(length, capacity);
    if (cType == eODBC_CHAR) {
        const void* zero = std::memchr(data, 0, size_t(length));
        return zero != nullptr ? static_cast<const unsigned char*>(zero) - data : length;
    }
    if (cType == eODBC_WCHAR) {
        const int64_t unit = int64_t(sizeof(wchar_t));
        int64_t units = 0;
        for (; units < length / unit; ++units) {
            wchar_t c = 0;
            std::memcpy(&c, data + units * unit, sizeof c);
            if (c == 0)
                break;
        }
        return units * unit;
    }
    return length;
}

/// The row `row` of a bound array: `base` moved by the bind offset and `row` strides; null for null.
template <class T> T* RowOf(T* base, const AttributeValue* bindOffset, int64_t stride, int64_t row) {
    if (base == nullptr)
        return nullptr;
    const int64_t offset = bindOffset->fPointer != nullptr ? *static_cast<const SQLLEN*>(bindOffset->fPointer) : 0;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(offset + row * stride));
}

} // namespace

// ---- SQLSetPos and SQLBulkOperations --------------------------------------------------------------------------

void CHStatement::SetPos(EBulkOperation operation, uint64_t row) {
    if (operation == eBulkNone) {
        PushError(eHYC00);
        return;
    }
    // A position is the driver's own: the rows of a result without a server cursor take it too.
    const bool position = operation == eBulkPosition;
    const bool onFetchedRows = operation != eBulkAdd;
    if (!fResult.fCursorOpen || (!position && fResult.fServerStatementID == 0)) {
        PushError(e24000, L"The statement has no open cursor.");
        return;
    }
    if (fCursor.GetBulkSinceFetch()) {
        PushError(eHY109, L"SQLBulkOperations has used the rowset's buffers since the last fetch.");
        return;
    }
    if (onFetchedRows && (fCursor.GetRowsFetched() <= 0 || fCursor.GetRowsetStart() < 1)) {
        PushError(e24000, L"The cursor is not positioned on a rowset.");
        return;
    }
    // The buffers of the rowset hold SQL_ATTR_ROW_ARRAY_SIZE rows, the fetched ones of them the rows fetched.
    const int64_t arraySize = std::max<int64_t>(fAttributes.fRowArraySize->fInt64, 0);
    const int64_t rowCount = onFetchedRows ? std::min(fCursor.GetRowsFetched(), arraySize) : arraySize;
    if (row > uint64_t(rowCount)) {
        PushError(eHY107, L"The row number is beyond the rows of the rowset.");
        return;
    }
    if (position) {
        if (row == 0) {
            PushError(eHY109, L"SQL_POSITION needs the number of a row of the rowset.");
            return;
        }
        // A deleted row too: SQLGetData then refuses it.
        _PositionOn(int64_t(row) - 1);
        return;
    }
    auto deleted = [&](int64_t index) {
        return onFetchedRows && fCursor.GetDeletedRows().count(fCursor.GetRowsetStart() + index) != 0;
    };
    std::vector<int64_t> rows;
    if (row > 0) {
        if (deleted(int64_t(row) - 1)) {
            PushError(eHY109, L"The row at that position was deleted.");
            return;
        }
        rows.push_back(int64_t(row) - 1);
        // An update or a delete positions the cursor on its row, as a position does.
        if (onFetchedRows)
            _PositionOn(int64_t(row) - 1);
    } else {
        // Every row of the rowset, but those the row operation array ignores and those deleted already.
        const auto* operations = static_cast<const SQLUSMALLINT*>(_SlotPointer(SQL_ATTR_ROW_OPERATION_PTR));
        for (int64_t index = 0; index < rowCount; ++index) {
            if ((operations == nullptr || operations[index] != SQL_ROW_IGNORE) && !deleted(index))
                rows.push_back(index);
        }
    }
    if (!rows.empty())
        _BulkOperation(operation, rows, false);
    // The current row, deleted now, is no data any more.
    if (operation == eBulkDelete && deleted(fCursor.GetCurrentRow()) && !fCursor.IsCurrentRowDeleted())
        _PositionOn(fCursor.GetCurrentRow());
}

void CHStatement::_PositionOn(int64_t row) {
    const int64_t number = fCursor.GetRowsetStart() + row;
    fCursor.PositionOn(row, fCursor.GetDeletedRows().count(number) != 0);
    fAttributes.fRowNumber->fInt64 = number;
}

void CHStatement::BulkOperation(EBulkOperation operation) {
    if (operation == eBulkNone) {
        PushError(eHYC00, L"Operation wasn't one of: SQL_ADD=4,SQL_UPDATE_BY_BOOKMARK=5,SQL_DELETE_BY_BOOKMARK=6 or "
                          L"SQL_FETCH_BY_BOOKMARK=7");
        return;
    }
    if (!fResult.fCursorOpen || fResult.fServerStatementID == 0) {
        PushError(e24000, L"The statement has no open cursor.");
        return;
    }
    const int64_t arraySize = std::max<int64_t>(fAttributes.fRowArraySize->fInt64, 0);
    const auto* operations = static_cast<const SQLUSMALLINT*>(_SlotPointer(SQL_ATTR_ROW_OPERATION_PTR));
    std::vector<int64_t> rows;
    for (int64_t index = 0; index < arraySize; ++index) {
        if (operations == nullptr || operations[index] != SQL_ROW_IGNORE)
            rows.push_back(index);
    }
    // From now on the buffers hold the rows of this operation, not those of the rowset.
    fCursor.SetBulkSinceFetch(true);
    if (!rows.empty())
        _BulkOperation(operation, rows, true);
}

// ---- The request ---------------------------------------------------------------------------------------------

void CHStatement::_BulkOperation(EBulkOperation operation, const std::vector<int64_t>& rows, bool keysFromBookmarks) {
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return;
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (ird == nullptr || ard == nullptr || ird->GetSQL_DESC_COUNT() <= 0) {
        PushError(e24000, L"The statement has no result set.");
        return;
    }
    if (!_CreateTargetDescArray(ird, ard))
        return;
    const std::vector<TargetDesc>& targets = fCursor.GetTargets();
    const TargetDesc& bookmark = targets[0];
    const bool keyed = operation == eBulkUpdate || operation == eBulkDelete;
    if (keyed && keysFromBookmarks && (bookmark.fData == nullptr || !HoldsKey(bookmark.fCType))) {
        PushError(eHY092, L"The bookmark column is not bound as SQL_C_BOOKMARK or SQL_C_VARBOOKMARK.");
        return;
    }
    // The columns that the rows carry: those the server can change and the application bound.
    std::vector<int16_t> columns;
    if (operation != eBulkDelete) {
        for (size_t column = 1; column < targets.size(); ++column) {
            const AttributeValue* updatable = ird->GetAttributePtr(SQL_DESC_UPDATABLE, int16_t(column), eDriverRead);
            const TargetDesc& target = targets[column];
            if (updatable != nullptr && updatable->fInt16 == SQL_ATTR_WRITE && target.fData != nullptr &&
                target.fBufferLength != SQL_COLUMN_IGNORE)
                columns.push_back(int16_t(column));
        }
    }
    if (operation == eBulkUpdate && columns.empty()) {
        PushError(e21S02, L"No bound column of the result can be updated.");
        return;
    }

    SQLUSMALLINT* status = GetExtendedStatusArray();
    auto markRows = [&](SQLUSMALLINT value, size_t from) {
        for (size_t i = from; status != nullptr && i < rows.size(); ++i)
            status[rows[i]] = value;
    };
    CBulkPayload payload;
    std::vector<std::unique_ptr<VValueSingle>> values;
    std::vector<CBulkPayload::Entry> entries;
    const ConversionContext context(GetCharSet());
    for (const int64_t row : rows) {
        int32_t key = 0;
        values.clear();
        entries.clear();
        if ((keyed && !_BulkRowKey(bookmark, row, keysFromBookmarks, key)) ||
            (operation != eBulkDelete && !_BulkEntries(targets, columns, row, context, values, entries))) {
            // Nothing was sent: the row in error is the only one that failed.
            if (status != nullptr)
                status[row] = SQL_ROW_ERROR;
            return;
        }
        if (!payload.AddRow(operation, key, entries)) {
            PushError(eHY001, L"Can't allocate the rows of the operation.");
            return;
        }
    }

    // In manual-commit mode the changes belong to the connection's transaction.
    if (!connection->BeginTransaction()) {
        _PushLastError(connection);
        markRows(SQL_ROW_ERROR, 0);
        return;
    }
    const corv::VString request =
        ServerRequest::BulkModify(fResult.fServerStatementID, fResult.fCommandIndex, payload.GetRowCount());
    if (connection->Request(fBuffer, request, nullptr, payload.GetData(), payload.GetSize()) == SQL_ERROR) {
        // The server applies the rows of a request all or none. A refusal may come before it read every row
        // (rows it cannot parse, or whose row set it does not know): what it left is read as the next request.
        _PushLastError(connection);
        markRows(SQL_ROW_ERROR, 0);
        if (!connection->IsDead())
            connection->FlushStream();
        return;
    }
    if (operation == eBulkAdd) {
        for (size_t i = 0; i < rows.size(); ++i) {
            int32_t key = 0;
            if (connection->GetChannel().GetLong(key) != corv::VE_OK) {
                _ReportStreamFailure(connection, L"Can't get the keys of the added rows.");
                markRows(SQL_ROW_ERROR, i);
                return;
            }
            _StoreBulkKey(bookmark, rows[i], key);
            if (status != nullptr)
                status[rows[i]] = SQL_ROW_ADDED;
        }
        return;
    }
    markRows(StatusOfChange(operation), 0);
    if (operation == eBulkDelete && !keysFromBookmarks) {
        for (const int64_t row : rows)
            fCursor.GetDeletedRows().insert(fCursor.GetRowsetStart() + row);
    }
}

bool CHStatement::_BulkRowKey(const TargetDesc& bookmark, int64_t row, bool fromBookmark, int32_t& outKey) {
    if (!fromBookmark) {
        // The row as fetched: the key the server sent as its column 0.
        const int64_t index = fCursor.GetRowsetStart() - 1 + row;
        if (!fCursor.GetCache().Holds(index) && !_FillCacheFromServer(int32_t(index), 1))
            return false;
        const VValueSingle* key = nullptr;
        if (!fCursor.GetCache().GetValue(index, 0, &key)) {
            PushError(eHY001, L"Can't allocate internal buffer.");
            return false;
        }
        if (key == nullptr) {
            PushError(eHY109, L"The row at that position has no key.");
            return false;
        }
        outKey = key->GetLong();
        return true;
    }
    const auto* data =
        RowOf(static_cast<const unsigned char*>(bookmark.fData), fAttributes.fRowBindOffset, bookmark.fStride, row);
    switch (bookmark.fCType) {
    case eODBC_INTEGER:
        std::memcpy(&outKey, data, sizeof outKey);
        return true;
    case eODBC_BIGINT: {
        int64_t wide = 0;
        std::memcpy(&wide, data, sizeof wide);
        if (wide < INT32_MIN || wide > INT32_MAX) {
            PushError(eHY111, L"A bookmark holds no row key.");
            return false;
        }
        outKey = int32_t(wide);
        return true;
    }
    default: {
        // Bytes: the first four, or fewer in a shorter buffer, the first byte the most significant.
        const int64_t count = std::clamp<int64_t>(bookmark.fBufferLength, 0, 4);
        uint32_t key = 0;
        for (int64_t i = 0; i < count; ++i)
            key = (key << 8) | data[i];
        outKey = int32_t(key);
        return true;
    }
    }
}

bool CHStatement::_BulkEntries(const std::vector<TargetDesc>& targets, const std::vector<int16_t>& columns, int64_t row,
                               const ConversionContext& context, std::vector<std::unique_ptr<VValueSingle>>& outValues,
                               std::vector<CBulkPayload::Entry>& outEntries) {
    for (const int16_t column : columns) {
        const TargetDesc& target = targets[size_t(column)];
        const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
        const auto* data =
            RowOf(static_cast<const unsigned char*>(target.fData), fAttributes.fRowBindOffset, target.fStride, row);
        const SQLLEN* indicator = RowOf(target.fIndicator, fAttributes.fRowBindOffset, target.fIndicatorStride, row);
        const SQLLEN* octetLength =
            RowOf(target.fOctetLength, fAttributes.fRowBindOffset, target.fIndicatorStride, row);
        const uint16_t index = uint16_t(column - 1);
        if ((indicator != nullptr && *indicator == SQL_COLUMN_IGNORE) ||
            (octetLength != nullptr && *octetLength == SQL_COLUMN_IGNORE))
            continue;
        if (indicator != nullptr && *indicator == SQL_NULL_DATA) {
            outEntries.push_back({index, nullptr});
            continue;
        }
        const SQLLEN* lengthSource = octetLength != nullptr ? octetLength : indicator;
        int64_t length = lengthSource != nullptr ? *lengthSource : SQL_NTS;
        if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
            PushError(eHYC00, L"Positioned and bulk changes take no data at execution.");
            return false;
        }
        const bool variable = ODBCParsing::IsTextOrBytesType(cType);
        if (variable) {
            length = BoundLength(cType, data, target.fBufferLength, length);
            if (length < 0) {
                PushError(eHY090, L"A bound column's length is neither SQL_NTS nor a number of bytes.");
                return false;
            }
        }
        std::unique_ptr<VValueSingle> value;
        if (variable && length == 0) {
            // No character or byte: the empty value of the column's class.
            value.reset(ODBCParsing::CreateVValue(target.fValueType));
            if (value != nullptr)
                value->SetNull(false);
        } else {
            CParameterEntry entry;
            entry.fCType = cType;
            entry.fSQLType = target.fValueType;
            entry.fData = data;
            entry.fLength = length;
            entry.fStatus = ValueStatus::kValue;
            if (!entry.PrepareConversion(GetCharSet())) {
                PushError(eHY001, L"Can't allocate the rows of the operation.");
                return false;
            }
            CSQLParser::EConversion failure = CSQLParser::eConverted;
            value.reset(entry.CreateValue(context, &failure));
            if (value == nullptr) {
                const auto [code, text] = SQLStates::ConversionFailure(failure, EConversionSubject::eBulkValue);
                PushError(code, text);
                return false;
            }
        }
        if (value == nullptr) {
            PushError(eHY001, L"Can't allocate the rows of the operation.");
            return false;
        }
        outEntries.push_back({index, value.get()});
        outValues.push_back(std::move(value));
    }
    return true;
}

void CHStatement::_StoreBulkKey(const TargetDesc& bookmark, int64_t row, int32_t key) {
    if (bookmark.fData == nullptr || !HoldsKey(bookmark.fCType))
        return;
    auto* data = RowOf(static_cast<unsigned char*>(bookmark.fData), fAttributes.fRowBindOffset, bookmark.fStride, row);
    SQLLEN length = 0;
    switch (bookmark.fCType) {
    case eODBC_INTEGER:
        std::memcpy(data, &key, sizeof key);
        length = sizeof key;
        break;
    case eODBC_BIGINT: {
        const int64_t wide = key;
        std::memcpy(data, &wide, sizeof wide);
        length = sizeof wide;
        break;
    }
    default: {
        // Bytes as _BulkRowKey reads them: the first the most significant, as many as the buffer holds.
        const unsigned char bytes[4] = {uint8_t(uint32_t(key) >> 24), uint8_t(uint32_t(key) >> 16),
                                        uint8_t(uint32_t(key) >> 8), uint8_t(key)};
        const int64_t count = std::clamp<int64_t>(bookmark.fBufferLength, 0, 4);
        std::memcpy(data, bytes, size_t(count));
        if (count < 4)
            PushError(e01004, L"A bookmark buffer is too short for the key of an added row.");
        length = sizeof bytes;
        break;
    }
    }
    if (SQLLEN* indicator = RowOf(bookmark.fIndicator, fAttributes.fRowBindOffset, bookmark.fIndicatorStride, row))
        *indicator = length;
}
