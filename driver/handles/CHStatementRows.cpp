// The row side of the statement handle: the records of what the cursor reports, binding columns, the fetch and
// SQLGetData over the cursor, and the local result sets of the catalog functions.
#include "corvel/kernel/VSystem.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/TypeTable.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"
#include "driver/wire/ReplyHeader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

using corv::VString;

// ---- Binding and fetching ------------------------------------------------------------------------------------

void CHStatement::BindColumn(uint16_t column, int16_t type, void* target, SQLLEN bufferLength, SQLLEN* indicator) {
    if (bufferLength < 0) {
        PushError(eHY090, kNegativeBufferLengthText);
        return;
    }
    if (column == 0 && type != SQL_C_BOOKMARK && type != SQL_C_VARBOOKMARK) {
        PushError(e07006, L"The ColumnNumber argument was 0\n"
                          L" and the TargetType argument was not SQL_C_BOOKMARK or SQL_C_VARBOOKMARK.");
        return;
    }
    const Eodbc3Type normalized = ODBCParsing::ODBC3Datatype(type, GetODBCVersion());
    if (normalized == eODBC_UNKNOWN) {
        PushError(eHY003, L"The argument Type was neither a valid data type nor SQL_C_DEFAULT.");
        return;
    }
    // A descriptor counts its records in 16 signed bits.
    if (column > kMaxRecordNumber) {
        PushError(e07009, L"The ColumnNumber argument is above 32767.");
        return;
    }
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (ard == nullptr) {
        PushError(eHY000, L"Unrecoverable error: Lack of application descriptor.");
        return;
    }
    if (ard->GetSQL_DESC_COUNT() < int32_t(column))
        ard->SetSQL_DESC_COUNT(int16_t(column));
    if (Succeeded())
        ard->Bind(int16_t(column), normalized, target, bufferLength, indicator);
    if (Succeeded() && ODBCParsing::IsUnsignedCType(type))
        ard->SetUnsigned(int16_t(column), true);
    if (Succeeded())
        SetOpenQueryFetchIndicator(column, false);
}

void CHStatement::_TakeGrownDynamicBlocks() {
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    for (const Cursor::GrownBlock& grown : fCursor.TakeGrownBlocks()) {
        if (ard == nullptr)
            continue;
        ard->SetField64(SQL_DESC_DATA_PTR, grown.fColumn, int64_t(reinterpret_cast<intptr_t>(grown.fBlock)));
        ard->SetField64(SQL_DESC_LENGTH, grown.fColumn, grown.fSize);
        ard->SetField64(SQL_DESC_OCTET_LENGTH, grown.fColumn, grown.fSize);
    }
}

SQLRETURN CHStatement::FetchScroll(int16_t orientation, int64_t offset, SQLUSMALLINT* statusArray,
                                   const int32_t* bookmark) {
    fCursor.ForgetPieces();
    fCursor.SetRowsFetched(0);
    // A statement fetches once it was executed; rows in the cache need no connection: only a page asked of the server
    // makes sure it is alive.
    if (!fResult.fExecuted) {
        PushError(eHY010, L"The statement was not executed.");
        return GetReturnCode();
    }
    CSQLHandle* parent = GetParent();
    if (parent == nullptr || parent->GetType() != eConnection || !static_cast<CHConnection*>(parent)->IsConnected()) {
        PushError(e08003, L"No database connection.");
        return GetReturnCode();
    }
    if (auto* fetched = static_cast<SQLULEN*>(fAttributes.fRowsFetchedPtr->fPointer))
        *fetched = 0;
    CHDescriptor* ird = _GetRowDescriptor(SQL_ATTR_IMP_ROW_DESC);
    CHDescriptor* ard = _GetRowDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (ird == nullptr || ard == nullptr)
        PushError(eHYC00, L"Unrecoverable error: Lack of row descriptor.");
    else if (ird->GetSQL_DESC_COUNT() <= 0)
        PushError(e24000, L"The statement has no result set.");
    else if (ard->GetSQL_DESC_COUNT() > ird->GetSQL_DESC_COUNT())
        PushError(eHY000, L"Too many binded columns.");
    if (!Succeeded())
        return GetReturnCode();
    const int64_t rowsetSize = int64_t(fAttributes.fRowArraySize->fInt64);
    if (rowsetSize <= 0) {
        SetReturnCode(SQL_NO_DATA);
        return SQL_NO_DATA;
    }
    if (statusArray != nullptr) {
        for (int64_t i = 0; i < rowsetSize; ++i)
            statusArray[i] = SQL_ROW_NOROW;
    }
    const int64_t lastRow = _LastRowNumber();
    const int64_t start = fCursor.NextRowsetStart(orientation, offset, rowsetSize, lastRow, bookmark);
    _RecordCursorReports();
    const int64_t rowsetStart = std::clamp<int64_t>(start, 0, lastRow + 1);
    fCursor.SetRowset(rowsetStart, rowsetSize);
    fCursor.SetBulkSinceFetch(false);
    int64_t delivered = 0;
    if (rowsetStart >= 1 && rowsetStart <= lastRow && _CreateTargetDescArray(ird, ard)) {
        // The cursor fills the rowset from the cache; the pages it does not hold are asked of the server here.
        Cursor::RowsetFill fill;
        fill.fStart = rowsetStart;
        fill.fRowsetSize = rowsetSize;
        fill.fLastRow = lastRow;
        fill.fStatusArray = statusArray;
        const Cursor::ConvertSettings settings = _GetConvertSettings();
        for (;;) {
            const bool filled = fCursor.FillRowset(fill, settings);
            _RecordCursorReports();
            if (filled || !_FillCacheFromServer(int32_t(fill.NextIndex()), rowsetSize - fill.fDelivered))
                break;
        }
        if (fCursor.HasGrownBlocks())
            _TakeGrownDynamicBlocks();
        // A row the server could not give a value of has a record of each such value, as a row one of whose values
        // did not convert has one of it. Alone in its rowset, the row fails the fetch; among others, the fetch
        // delivered the others and says that a row is in error.
        if (fill.fErrorRows) {
            const bool ofSeveralRows = rowsetSize > 1;
            fCursor.ReportRowErrors(fill.fRowErrors, ofSeveralRows);
            _RecordCursorReports();
            if (ofSeveralRows)
                PushError(e01S01);
        }
        delivered = fill.fDelivered;
    }
    fAttributes.fRowNumber->fInt64 = delivered > 0 ? rowsetStart : 0;
    fCursor.SetRowsFetched(delivered);
    if (auto* fetched = static_cast<SQLULEN*>(fAttributes.fRowsFetchedPtr->fPointer))
        *fetched = static_cast<SQLULEN>(delivered);
    // SQLGetData starts afresh after a fetch, whatever column the fetch converted last.
    fCursor.ForgetPieces();
    if (delivered == 0 && Succeeded())
        SetReturnCode(SQL_NO_DATA);
    return GetReturnCode();
}

template <bool kOfARD>
SQLRETURN CHStatement::_GetData(uint16_t column, Eodbc3Type cType, void* buffer, SQLLEN bufferLength,
                                SQLLEN* indicator) {
    if (buffer == nullptr)
        return GetReturnCode();
    CHDescriptor* ird = _GetRowDescriptor(SQL_ATTR_IMP_ROW_DESC);
    if (bufferLength < 0)
        PushError(eHY090, L"You musn't provide a minus buffer length.");
    else if (ird == nullptr)
        PushError(eHYC00, L"Unrecoverable error: Lack of implementation row descriptor.");
    else if (int32_t(column) > ird->GetSQL_DESC_COUNT())
        PushError(e07009, L"Column index overflow.");
    else if (column == 0 && _SlotNumber(SQL_ATTR_USE_BOOKMARKS) == SQL_UB_OFF)
        PushError(e07009, L"The bookmark column was asked for while bookmarks are off.");
    else if (!_IsOnRow())
        PushError(e24000, L"The cursor is not positioned on a row.");
    else if (fCursor.IsCurrentRowDeleted())
        PushError(eHY109, L"The row the cursor is positioned on was deleted.");
    if (!Succeeded())
        return GetReturnCode();
    const int64_t index = fCursor.GetCurrentIndex();
    const CResultCache& cache = fCursor.GetCache();
    if (!cache.Holds(index) && !_FillCacheFromServer(int32_t(index), 1))
        return GetReturnCode();
    // The row statuses are the fetch's to write, not SQLGetData's. The values of a row the server could not give are
    // no data: the row's records, and nothing written.
    const uint16_t rowStatus = cache.GetRowStatus(index);
    if (rowStatus == SQL_ROW_ERROR) {
        fCursor.ReportRowErrors(fCursor.RowErrorsOf(index, fCursor.GetCurrentRow() + 1), false);
        _RecordCursorReports();
        return GetReturnCode();
    }
    // The column's target for this C type and buffer length is worked out once, and again only when a descriptor
    // behind it changed.
    Cursor::GetDataKey key = _GetDataKeyOf(ird, cType, bufferLength);
    CHDescriptor* ard = nullptr;
    if constexpr (kOfARD) {
        ard = _GetRowDescriptor(SQL_ATTR_APP_ROW_DESC);
        key.fARD = ard;
        key.fARDGeneration = ard != nullptr ? ard->GetGeneration() : 0;
    }
    if (!fCursor.HasGetDataTarget(column, key))
        _SetGetDataTarget(column, key, ird, ard);
    SQLLEN local = 0;
    const Cursor::EConverted converted = fCursor.GetData(index, column, buffer, &local, _GetDeliverySettings());
    // A delivery that reports answers something else than delivered.
    if (converted != Cursor::eDelivered)
        _RecordCursorReports();
    if (fCursor.HasGrownBlocks())
        _TakeGrownDynamicBlocks();
    if (converted == Cursor::eUnavailable)
        return GetReturnCode();
    // A column whose value went whole (its last piece, a NULL, a fixed-size value) has nothing left, whatever C type
    // it is asked for in now: SQL_NO_DATA, and neither the buffer nor the indicator is written. Another column in
    // between starts it afresh.
    if (converted == Cursor::eNothingLeft) {
        SetReturnCode(SQL_NO_DATA);
        return GetReturnCode();
    }
    if (indicator != nullptr) {
        *indicator = local;
    } else if (local == SQL_NULL_DATA) {
        // The NULL was not delivered: asked for again, with an indicator, the column gives it.
        PushError(e22002, L"A NULL value was fetched without an indicator to receive it.");
        fCursor.ForgetPieces();
    }
    return GetReturnCode();
}

void CHStatement::_SetGetDataTarget(uint16_t column, const Cursor::GetDataKey& key, CHDescriptor* ird,
                                    CHDescriptor* ard) {
    TargetDesc target;
    target.fBufferLength = key.fBufferLength;
    target.fCType = key.fCType;
    // SQL_ARD_TYPE takes the precision and scale of a NUMERIC value from the ARD's record of the column.
    if (ard != nullptr && int32_t(column) <= ard->GetSQL_DESC_COUNT()) {
        target.fScale = ard->GetField16(SQL_DESC_SCALE, int16_t(column));
        target.fPrecision = ard->GetField16(SQL_DESC_PRECISION, int16_t(column));
    }
    target.fSQLType = ODBCParsing::ODBC3Datatype(ird->GetField16(SQL_DESC_CONCISE_TYPE, int16_t(column)), SQL_OV_ODBC3);
    target.fByteSize =
        ODBCParsing::GetByteSize(key.fCType == eODBC_DEFAULT ? target.fSQLType : key.fCType, key.fBufferLength);
    fCursor.SetGetDataTarget(column, key, target);
}

// The two forms the header's GetData and GetDataOfARD call.
template SQLRETURN CHStatement::_GetData<false>(uint16_t, Eodbc3Type, void*, SQLLEN, SQLLEN*);
template SQLRETURN CHStatement::_GetData<true>(uint16_t, Eodbc3Type, void*, SQLLEN, SQLLEN*);

// ---- Local result sets ---------------------------------------------------------------------------------------

void CHStatement::BuildEmptyResultSet(const ColumnDescriptor* columns, int32_t count) {
    if (columns == nullptr || count <= 0)
        return;
    CloseCursor();
    // A catalog function's result takes the place of the text prepared before: the statement has no markers and
    // is prepared no more.
    fPrepared = PreparedText();
    std::vector<VString> names;
    std::vector<VString> types;
    std::vector<bool> noNulls;
    for (int32_t i = 0; i < count; ++i) {
        names.push_back(VString(columns[i].fName));
        types.push_back(VString(columns[i].fTypeName));
        noNulls.push_back(columns[i].fNoNulls);
    }
    fResult.fDescription = ResultDescription::Local(names, types, noNulls);
    LoadResultSet();
    fResult.fExecuted = true;
}

void CHStatement::DescribeLocalTexts() {
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    if (ird == nullptr)
        return;
    const CResultCache& cache = fCursor.GetCache();
    for (int16_t column = 1; column <= ird->GetSQL_DESC_COUNT(); ++column) {
        if (!ODBCParsing::IsTextType(cache.GetColumnType(column)))
            continue;
        // The cache counts 4 bytes a UTF-16 unit and 4 for the terminator: a character beyond the BMP counts as two,
        // never fewer than the characters delivered.
        const TypeDescription described = TypeTable::DescribeBuiltText((cache.GetLongestLength(column) - 4) / 4);
        AttributeValue* concise = ird->GetAttributePtr(SQL_DESC_CONCISE_TYPE, column, eDriverWrite);
        AttributeValue* verbose = ird->GetAttributePtr(SQL_DESC_TYPE, column, eDriverWrite);
        AttributeValue* length = ird->GetAttributePtr(SQL_DESC_LENGTH, column, eDriverWrite);
        AttributeValue* octets = ird->GetAttributePtr(SQL_DESC_OCTET_LENGTH, column, eDriverWrite);
        AttributeValue* display = ird->GetAttributePtr(SQL_DESC_DISPLAY_SIZE, column, eDriverWrite);
        AttributeValue* precision = ird->GetAttributePtr(SQL_DESC_PRECISION, column, eDriverWrite);
        if (concise == nullptr || verbose == nullptr || length == nullptr || octets == nullptr || display == nullptr ||
            precision == nullptr)
            return;
        concise->fInt16 = described.fReported;
        verbose->fInt16 = described.fReported;
        length->fInt64 = described.fColumnSize;
        octets->fInt64 = described.fOctetLength;
        display->fInt64 = described.fColumnSize;
        precision->fInt16 = int16_t(std::min<int64_t>(described.fColumnSize, INT16_MAX));
    }
    ird->MarkChanged();
}

void CHStatement::AddToRowSet(CRow&& row) {
    CResultCache& cache = fCursor.GetCache();
    if (!cache.AppendRow(std::move(row))) {
        PushError(eHY001, L"Can't allocate internal buffer.");
        return;
    }
    fCursor.SetRowCount(cache.GetRowCount());
    fResult.SetUpdateCount(fCursor.GetRowCount());
}

bool CHStatement::RequestAndCallbackForeachRow(const VString& query, RowCallback callback, void* userData,
                                               const Eodbc3Type* cTypes, int32_t count) {
    if (query.IsEmpty() || callback == nullptr || GetParent() == nullptr)
        return false;
    CSQLHandle* made = GetParent()->CreateChild(eStatement);
    if (made == nullptr) {
        PushError(eHY001, L"Memory allocation error.\nCan't allocate internal buffer");
        return false;
    }
    std::unique_ptr<CHStatement> internal(static_cast<CHStatement*>(made));
    // The query is part of this statement's call: a cancel of it ends the query's waits.
    internal->fBuffer.SetCallMarks(&fCalls);
    internal->SetAttribute(SQLORVANE_ATTR_DYNAMIC_BIND, reinterpret_cast<void*>(intptr_t(kDynamicBind)), 0, 0,
                           eDriverWrite);
    if (Succeeded() && internal->Succeeded())
        internal->Prepare(query);
    if (Succeeded() && internal->Succeeded())
        internal->Execute();
    if (!internal->Succeeded()) {
        // The query's failure is this statement's: its result stays empty.
        _PushLastError(internal.get());
        return false;
    }
    const int64_t rows = internal->fCursor.GetRowCount();
    CHDescriptor* internalIRD = internal->GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    CHDescriptor* ard = internal->GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    const int16_t columns = internalIRD != nullptr ? internalIRD->GetSQL_DESC_COUNT() : 0;
    if (count > 0 && columns < count) {
        PushError(eHY000, L"The server answered a catalog query with too few columns.");
        return false;
    }
    // The callback reads each column in the C type it asked for, whatever type the server announced.
    for (int16_t column = 1; column <= count && ard != nullptr && ard->GetSQL_DESC_COUNT() >= column; ++column)
        ard->Bind(column, cTypes[column - 1], reinterpret_cast<void*>(ard->GetField64(SQL_DESC_DATA_PTR, column)),
                  kDynamicBlockSize, nullptr);
    std::vector<CRow> kept;
    if (rows > 0 && columns > 0) {
        std::vector<void*> buffers(size_t(columns), nullptr);
        internalIRD->Bind(0, eODBC_INTEGER, nullptr, 4, nullptr);
        for (int64_t i = 0; i < rows && Succeeded(); ++i) {
            const SQLRETURN fetched = internal->FetchScroll(SQL_FETCH_NEXT, 1, nullptr);
            if (fetched != SQL_SUCCESS && fetched != SQL_SUCCESS_WITH_INFO) {
                // The query's record tells why (a row the server could not give has its code); the catalog's
                // result ends before the row.
                if (!internal->Succeeded()) {
                    _PushLastError(internal.get());
                    PushError(eHY000, L"Internal error");
                }
                break;
            }
            // The bookmark is the row's index within this statement's result.
            CRow row;
            row.push_back(
                std::make_unique<corv::VLong8>(int64_t(fCursor.GetCache().GetRowCount()) + int64_t(kept.size())));
            for (int16_t column = 1; column <= columns; ++column) {
                buffers[size_t(column - 1)] =
                    ard != nullptr ? reinterpret_cast<void*>(ard->GetField64(SQL_DESC_DATA_PTR, column)) : nullptr;
                if (buffers[size_t(column - 1)] == nullptr)
                    PushError(eHY001, L"Memory allocation error.\nCan't allocate internal buffer");
            }
            if (!Succeeded())
                break;
            if (callback(row, buffers.data(), userData))
                kept.push_back(std::move(row));
        }
    }
    const bool any = !kept.empty();
    for (CRow& row : kept)
        AddToRowSet(std::move(row));
    return any;
}
