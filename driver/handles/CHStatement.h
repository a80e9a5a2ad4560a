// The statement handle, which ties its parts together (its attributes, implicit descriptors, prepared text, open
// result, call marks and cursor): preparing and executing statement texts, the fetch, data at execution, positioned
// and bulk changes, and the local result sets of the catalog functions.
#pragma once

#include "corvel/text/VString.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/ParameterPayload.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHEnvironment.h"
#include "driver/handles/CSQLHandle.h"
#include "driver/handles/DataAtExecution.h"
#include "driver/handles/ImplicitDescriptors.h"
#include "driver/handles/OpenResult.h"
#include "driver/handles/PreparedText.h"
#include "driver/handles/StatementAttributes.h"
#include "driver/result/CResultCache.h"
#include "driver/result/Cursor.h"
#include "driver/wire/CBuffer.h"
#include "driver/wire/CBulkPayload.h"
#include "driver/wire/CallMarks.h"
#include "driver/wire/ServerProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CHConnection;
class CSQLParser;
class ConversionContext;

namespace corv {
class VValueSingle;
}

/// One column of a result set described by the driver itself: its name, its server type name, and whether it never
/// holds NULL (described as SQL_NO_NULLS; the others as SQL_NULLABLE).
struct ColumnDescriptor {
    const char* fName;
    const char* fTypeName;
    bool fNoNulls = false;
};

/// The row callback of RequestAndCallbackForeachRow: the new row (holding its bookmark as column 0), to
/// which it appends one value per result column (null for NULL); the column buffers of the query's row,
/// each holding its value in the C type the caller asked for (texts as zero-terminated UTF-32, empty for
/// NULL; numbers 0 for NULL); the user data. True keeps the row.
using RowCallback = bool (*)(CRow& row, void* const* buffers, void* userData);

/// The statement handle (type 3), a child of a connection. It makes four implicit descriptors
/// (application and implementation parameter and row descriptors), which are children of the
/// connection and serve this statement.
///
/// Preparing has the server prepare the text and describes the result and the parameters in the
/// implementation descriptors; executing sends the text again with the parameter values for the server to
/// run, and reads the first page of rows into the result cache. Fetching moves over the result as ODBC defines
/// it and asks the server for a page whenever a row is not cached; closing the cursor has the server close
/// its statement when it keeps one. The requests themselves are written by ServerRequest (ServerProtocol.h).
///
/// Concurrency: a statement is used under its connection's lock (CSQLHandle), one call at a time from whichever
/// thread; only CancelCall may come from another thread, while a call is under way.
class CHStatement : public CSQLHandle {
public:
    /// The private attribute by which the driver binds every result column itself.
    static constexpr int32_t SQLORVANE_ATTR_DYNAMIC_BIND = StatementAttributes::kDynamicBindAttribute;
    /// The bit of SQLORVANE_ATTR_DYNAMIC_BIND that switches dynamic binding on.
    static constexpr int64_t kDynamicBind = 8;
    /// The block a dynamically bound column starts with.
    static constexpr int64_t kDynamicBlockSize = 1024;
    /// The highest record number a descriptor holds.
    static constexpr uint16_t kMaxRecordNumber = 32767;
    /// What a negative buffer length is told.
    static constexpr wchar_t kNegativeBufferLengthText[] = L"You provided a minus buffer length.";

    /// Requires a live connection as parent, else the construction fails.
    explicit CHStatement(CSQLHandle* connection);
    /// Closes the cursor and destroys the implicit descriptors.
    ~CHStatement() override;

    using CSQLHandle::SetAttribute;
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// Ends the transaction on the connection with the connection's own statement that commits it or rolls it
    /// back (a rollback closes the cursor first); the reply is read whole. True when it ended.
    bool SQLEndTran(int16_t completion) override;

    // ---- Preparing and executing.

    /// Rewrites the text for the server and prepares it, sending no parameter value (the execution converts and
    /// checks them): the result the server announces describes the IRD, and its description of the markers answers
    /// DescribedParameterType and types the IPD's records that the application did not type. Nothing described for
    /// the text prepared before stays: without the server's description the IRD holds no column and the markers no
    /// type. The server's verdict on the text comes with the execution: the preparation leaves no record but the
    /// connection's failure when there is no connection, or HY010 when a data-at-execution sequence is under way
    /// (which changes nothing).
    void Prepare(const corv::VString& text);
    /// The work of SQLExecute: executes the prepared text with the bound parameters and reads the first page of its
    /// first result; writes the one set of parameters processed and its status through SQL_ATTR_PARAMS_PROCESSED_PTR
    /// and SQL_ATTR_PARAM_STATUS_PTR. When parameters take their data at execution, their sequence begins instead
    /// (an open cursor is closed, nothing is sent) and the answer is SQL_NEED_DATA. A statement never prepared, or
    /// one whose sequence is under way, is a function sequence error (HY010) and nothing changes. Answers the stored
    /// code otherwise.
    SQLRETURN Execute();
    /// The type the server described the marker of number `number` with (the value class its values travel in);
    /// eODBC_UNKNOWN for a marker it did not describe.
    Eodbc3Type GetDescribedParameterType(int32_t number) const { return fPrepared.DescribedType(number); }
    /// The markers of the text prepared last, whether or not the server could describe it.
    int32_t GetMarkerCount() const { return fPrepared.fMarkerCount; }
    /// Moves to the next result of the executed text: describes it in the IRD and returns 0, or 100 when
    /// there is none; another code on failure.
    SQLRETURN LoadResultSet();
    /// Reads the update count of an update-count result; 0, or an error code.
    SQLRETURN LoadUpdateCount();
    /// Stores the update count of the current result; a null pointer pushes HY009.
    void GetUpdateCount(SQLLEN* outCount);
    SQLLEN GetUpdateCountValue() const { return fResult.fUpdateCount; }
    /// Closes the cursor and forgets the current result; answers whether a cursor was open.
    bool CloseCursor();
    /// The statement text as rewritten for the server.
    const corv::VString& GetText() const { return fPrepared.fText; }

    // ---- Data at execution.

    /// The work of SQLParamData: the value of the parameter asked for before is whole, and the next parameter that
    /// takes its data at execution is asked for (SQL_NEED_DATA, its token through `outToken`); when none is left the
    /// statement executes with the values put and the sequence ends, the answer that of the execution. HY010 when
    /// no sequence is under way.
    SQLRETURN ParamData(void** outToken);
    /// The work of SQLPutData: a piece of the value of the parameter asked for (DataAtExecution::Put). HY010 when no
    /// parameter was asked for; a piece that cannot be taken (HY009, HY090, HY019, HY020, HY001) ends the sequence.
    /// Answers the stored code.
    SQLRETURN PutData(const void* data, SQLLEN length);
    /// Ends a data-at-execution sequence under way and forgets its values (SQLCancel).
    void CancelDataAtExecution() { fDataAtExec.End(); }
    /// A call that a data-at-execution sequence under way does not allow: HY010 and true while one is, else false.
    /// Inline, as the fetch and SQLGetData ask it at every call. The entry points ask it, each as the list of entry
    /// points marks it.
    bool RefuseDuringDataAtExecution() {
        if (__builtin_expect(!fDataAtExec.IsUnderWay(), 1))
            return false;
        _RefuseDuringDataAtExecution();
        return true;
    }
    bool IsWaitingForData() const override { return fDataAtExec.IsUnderWay(); }

    // ---- Fetching.

    /// The work of SQLFetchScroll and SQLFetch: moves the cursor and fills the bound columns of the new
    /// rowset, asking the server for pages as needed. `statusArray` (or null) receives one status per row
    /// of the rowset. Answers the stored code, or 100 when no row was fetched.
    SQLRETURN FetchScroll(int16_t orientation, int64_t offset, SQLUSMALLINT* statusArray) {
        return FetchScroll(orientation, offset, statusArray,
                           static_cast<const int32_t*>(fAttributes.fFetchBookmark->fPointer));
    }
    /// FetchScroll with the bookmark that SQL_FETCH_BOOKMARK moves from (null: none, the rowset stays), in place of
    /// SQL_ATTR_FETCH_BOOKMARK_PTR's.
    SQLRETURN FetchScroll(int16_t orientation, int64_t offset, SQLUSMALLINT* statusArray, const int32_t* bookmark);
    /// The work of SQLGetData: converts a column of the current row (the rowset's first, or the one SQLSetPos
    /// positioned the cursor on) into the buffer, in pieces for a text or binary value read over several calls. A row
    /// SQLSetPos deleted gives HY109. Answers the stored code, or 100 when the value went whole already.
    SQLRETURN GetData(uint16_t column, Eodbc3Type cType, void* buffer, SQLLEN bufferLength, SQLLEN* indicator) {
        // The next column of the row the cursor is on, its target kept: a look-up and a delivery. The index of a
        // deleted row is none the cache holds: _GetData refuses it.
        if (CHDescriptor* ird = _GetRowDescriptor(SQL_ATTR_IMP_ROW_DESC);
            ird != nullptr && buffer != nullptr && column != 0 && _IsOnRow()) {
            if (fCursor.GetDataStraight(fCursor.GetCurrentIndex(), column, _GetDataKeyOf(ird, cType, bufferLength),
                                        buffer, indicator, GetCharSet()))
                return GetReturnCode();
        }
        return _GetData<false>(column, cType, buffer, bufferLength, indicator);
    }
    /// GetData for SQL_ARD_TYPE: `cType` is the ARD record's, and a NUMERIC takes the record's precision and scale.
    SQLRETURN GetDataOfARD(uint16_t column, Eodbc3Type cType, void* buffer, SQLLEN bufferLength, SQLLEN* indicator) {
        return _GetData<true>(column, cType, buffer, bufferLength, indicator);
    }
    /// The work of SQLBindCol: binds the column of the ARD to the buffer with the C type (checked and normalised for
    /// the statement's ODBC version); a failure is recorded.
    void BindColumn(uint16_t column, int16_t type, void* target, SQLLEN bufferLength, SQLLEN* indicator);
    /// The statement's SQL_ATTR_ROW_STATUS_PTR.
    SQLUSMALLINT* GetExtendedStatusArray() const {
        return static_cast<SQLUSMALLINT*>(fAttributes.fRowStatus->fPointer);
    }
    /// The rows the last fetch delivered.
    int64_t GetRowsFetched() const { return fCursor.GetRowsFetched(); }

    // ---- Positioned and bulk changes.

    /// The work of SQLSetPos. A position makes row `row` of the rowset the current row, the one SQLGetData reads and
    /// SQL_ATTR_ROW_NUMBER counts, and asks nothing of the server. The changes go through the server cursor with
    /// the request that changes rows of a server result, for row `row` (which becomes the current row) or every row
    /// of the rowset for 0: an update or a delete of the row as fetched, an add of the row's buffers. The row status
    /// array receives SQL_ROW_UPDATED, SQL_ROW_DELETED or SQL_ROW_ADDED for each row changed, SQL_ROW_ERROR for each
    /// row of a request that failed. eBulkNone pushes HYC00.
    void SetPos(EBulkOperation operation, uint64_t row);
    /// The work of SQLBulkOperations: adds the rows of the buffers, or updates or deletes the rows whose
    /// bookmarks the bookmark column's buffers hold, for SQL_ATTR_ROW_ARRAY_SIZE rows. The keys of added rows
    /// come back into the bookmark column's buffers. eBulkNone pushes HYC00.
    void BulkOperation(EBulkOperation operation);

    // ---- Local result sets, for the catalog functions.

    /// Describes a result of `count` columns without the server (no rows yet).
    void BuildEmptyResultSet(const ColumnDescriptor* columns, int32_t count);
    /// Once the rows of a local result are all appended, describes its text columns as wide varying texts
    /// (SQL_WVARCHAR) as long as their longest value, at least one character: the rows are the driver's, so no value
    /// is longer. Their octet length counts an SQLWCHAR a character. Requires: the result is local
    /// (BuildEmptyResultSet), as a catalog function's that succeeded is.
    void DescribeLocalTexts();
    /// Appends a row to a local result (its values the statement's from now on); the row and update counts
    /// follow. A row that cannot be kept (HY001) is dropped with its values.
    void AddToRowSet(CRow&& row);
    /// Runs the query on an internal statement of the same connection and hands each of its rows to the
    /// callback, its first `count` columns converted into the C types `cTypes`; the rows it keeps become
    /// this statement's result, numbered from its rows so far. A failed query, or a result of fewer
    /// columns, is this statement's failure. True when a row was kept.
    bool RequestAndCallbackForeachRow(const corv::VString& query, RowCallback callback, void* userData,
                                      const Eodbc3Type* cTypes, int32_t count);

    // ---- Descriptors and attributes.

    /// The descriptor that the attribute (SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_PARAM_DESC,
    /// SQL_ATTR_APP_ROW_DESC or SQL_ATTR_IMP_ROW_DESC) holds now, or null.
    CHDescriptor* GetDescriptor(int32_t attribute);
    /// The environment's ODBC version, read straight from the environment of the statement's connection.
    int32_t GetODBCVersion() const override {
        // A statement's parent is a connection, which holds no version of its own: the environment's is read
        // inline.
        const CSQLHandle* connection = GetParent();
        const CSQLHandle* environment = connection != nullptr ? connection->GetParent() : nullptr;
        if (environment != nullptr && environment->GetType() == eEnvironment)
            return static_cast<const CHEnvironment*>(environment)->CHEnvironment::GetODBCVersion();
        return CSQLHandle::GetODBCVersion();
    }
    /// The role bit (CHDescriptor::kAPD ...) of the first of the four descriptor attributes, in the
    /// order APD, IPD, ARD, IRD, that holds `descriptor`; 0 when none does.
    uint32_t GetRoleOf(const CHDescriptor* descriptor) override;
    /// Called by a descriptor that is being destroyed: an application descriptor that this statement
    /// holds gives way to the implicit one; an implicit one is forgotten.
    void ForgetDescriptor(const CHDescriptor* descriptor) override;

    /// Under the OpenQuery flag, adds the column to the columns that the OpenQuery fetch marks (flag
    /// true) or removes it; nothing without the flag. Closing the cursor empties the set.
    void SetOpenQueryFetchIndicator(uint16_t column, bool flag) {
        if (IsOpenQuery())
            _SetOpenQueryFetchIndicator(column, flag);
    }
    void FlushOpenQueryFetchIndicator() { fOpenQueryFetchIndicators.clear(); }

    // ---- Calls and their cancel.

    /// SQLCancel from another thread: when a call of the application is under way on the statement, asks the call's
    /// waits for the server to end (the call then fails with HY008) and answers true, touching nothing else; false
    /// when no call is under way. Thread-safe; reached through
    /// CSQLHandle::CancelCallOf.
    bool CancelCall() override;
    /// Marks the start and the end of a call of the application (StStatementCall); a cancel asked for before the
    /// call began never reaches it. Each mark is one release store (CallMarks).
    void BeginCall() { fCalls.Begin(); }
    void EndCall() { fCalls.End(); }

protected:
    /// A statement has no children.
    CSQLHandle* _CreateChild(EHandleType type) override;
    /// Flushes the diagnostics of the four descriptors the attributes hold.
    void _FlushErrors() override;
    virtual void _InitAttributes();
    virtual void _FlushAttributes();

private:
    // What the cursor reports, recorded on the statement.
    /// Records what the cursor's last calls could not deliver; required after each call of the cursor that may
    /// report (a move, a fill, SQLGetData, the reports of error cells).
    void _RecordCursorReports() {
        if (__builtin_expect(fCursor.HasReports(), 0))
            _RecordReports();
    }
    /// Takes the cursor's reports and records them, out of the fetch's way.
    [[gnu::cold]] void _RecordReports();
    /// The 1-based number within the result of the rowset's row `rowsetRow` (1-based).
    int64_t _ResultRowOf(int64_t rowsetRow) const;
    /// A record about a value: of the rowset's row `row`, or of no row for Cursor::kNoRow.
    void _PushValueRecord(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t row, int32_t column,
                          bool ofSeveralRows);

    /// What every column of one fetch converts with, read once for the fetch.
    Cursor::ConvertSettings _GetConvertSettings() {
        Cursor::ConvertSettings settings = _GetDeliverySettings();
        settings.fBindOffset = fAttributes.fRowBindOffset->fPointer != nullptr
                                   ? *static_cast<const SQLLEN*>(fAttributes.fRowBindOffset->fPointer)
                                   : 0;
        return settings;
    }
    /// The settings without a bind offset, as SQLGetData converts into the application's buffer.
    Cursor::ConvertSettings _GetDeliverySettings() {
        Cursor::ConvertSettings settings;
        settings.fDynamic = _IsDynamicBind();
        settings.fMSAccess = IsMSAccess();
        settings.fCharSet = GetCharSet();
        return settings;
    }
    /// The ARD's records take the buffers of dynamic binding that the cursor's deliveries grew.
    void _TakeGrownDynamicBlocks();

    /// CloseCursor; the connection's records of a failure stay when not `flushConnection`.
    bool _CloseCursor(bool flushConnection);
    /// The parent connection when it is alive, with its diagnostics flushed; otherwise null, with 08S01 on this
    /// statement when the connection lost its link, else HY010 "No database connection.".
    CHConnection* _GetParentIfConnected();
    /// The parent connection when it is alive, or null; nothing is flushed or pushed.
    CHConnection* _GetLiveParent();
    void _Init();
    void _Flush();
    void _Execute();
    /// The IPD and the described types as the markers of the text prepared give them: the server's description of
    /// each marker types its record unless the application typed it; records of no marker go, but for the
    /// application's.
    void _DescribeParameters();
    /// Creates one implicit descriptor for the attribute of its role; null (and a failed
    /// construction) when it cannot be made.
    CHDescriptor* _CreateDescriptor(int32_t attribute);
    AttributeValue* _Slot(int32_t identifier) { return fAttributes.Find(identifier); }
    int64_t _SlotNumber(int32_t identifier) { return _Slot(identifier)->fInt64; }
    void* _SlotPointer(int32_t identifier) { return _Slot(identifier)->fPointer; }

    // Requests.
    /// Sends one request and reads the reply header: after its header the parameters of the markers built for
    /// `mode` (ParameterPayload), whose refusal is stored and sends nothing.
    void _BindParameters(corv::VString& request, corv::VString& header, EParameterMode mode);
    /// The records of the APD and the IPD for the markers of the text, one for each marker.
    std::vector<ParameterRecord> _ParameterRecords(CHDescriptor* apd);
    /// The values that data at execution settled, by marker; none for a marker whose data did not come at
    /// execution.
    std::vector<std::optional<ParameterValueAtExecution>> _ValuesAtExecution() const;
    /// Reads the update counts that the server sends after the first result's bytes for the later
    /// update-count results of the text.
    bool _ReadLaterUpdateCounts();
    /// A reply that breaks the protocol: 08S01 with the text, and the stream brought back in step.
    void _ProtocolError(CHConnection* connection, const wchar_t* text);
    /// A value that could not be read from the connection's stream: the wait's HYT00 or HY008 when it ended, 08S01
    /// "Can't read from server." when the link was lost, else 08S01 with the text (the stream then brought back
    /// in step).
    void _ReportStreamFailure(CHConnection* connection, const wchar_t* text);
    /// The dynamic bind switch of the current ARD.
    bool _IsDynamicBind() { return (fAttributes.fDynamicBind->fInt64 & kDynamicBind) != 0; }
    /// SetOpenQueryFetchIndicator under the OpenQuery flag.
    void _SetOpenQueryFetchIndicator(uint16_t column, bool flag);
    /// GetDescriptor of a row descriptor attribute, the implicit descriptor found inline.
    CHDescriptor* _GetRowDescriptor(int32_t attribute) {
        const AttributeValue* slot = fAttributes.DescriptorSlot(attribute);
        if (slot != nullptr && slot->fPointer != nullptr && slot->fPointer == fImplicit.For(attribute))
            return static_cast<CHDescriptor*>(slot->fPointer);
        return GetDescriptor(attribute);
    }

    // The cache.
    /// Reads rows first ... last from the connection into the cache; false on failure (recorded).
    bool _FillCacheFromNetwork(int32_t first, int32_t last);
    /// Asks the server for a page from row `first` holding at least `wanted` rows, and reads it.
    bool _FillCacheFromServer(int32_t first, int64_t wanted);
    /// The rows of the current result that a fetch may reach: SQL_ATTR_MAX_ROWS when positive and smaller.
    int64_t _LastRowNumber() { return fCursor.GetLastRowNumber(fAttributes.fMaxRows->fInt64); }
    /// Whether the cursor is open and on a row of the result, as SQLGetData needs.
    bool _IsOnRow() {
        return fResult.fCursorOpen && fCursor.GetRowsFetched() != 0 && fCursor.GetRowsetStart() >= 1 &&
               fCursor.GetRowsetStart() <= _LastRowNumber();
    }

    // Fetching.
    /// The cursor's targets of the bound columns 0 ... c, from the IRD and the ARD; false on a failure (recorded).
    /// Those of the last fetch stay while the descriptors and the bind type are as they were.
    bool _CreateTargetDescArray(CHDescriptor* ird, CHDescriptor* ard) {
        Cursor::TargetsKey key;
        key.fARD = ard;
        key.fIRD = ird;
        key.fARDGeneration = ard->GetGeneration();
        key.fIRDGeneration = ird->GetGeneration();
        key.fBindType = fAttributes.fRowBindType->fInt64;
        return key == fCursor.GetTargetsKey() || _BuildTargetDescArray(ird, ard, key);
    }
    /// Works the targets out for `key` and gives them to the cursor.
    bool _BuildTargetDescArray(CHDescriptor* ird, CHDescriptor* ard, const Cursor::TargetsKey& key);
    /// GetData and GetDataOfARD, apart so that the plain call pays nothing for the ARD's record.
    template <bool kOfARD>
    SQLRETURN _GetData(uint16_t column, Eodbc3Type cType, void* buffer, SQLLEN bufferLength, SQLLEN* indicator);
    /// Works out SQLGetData's target of the column for the key, from the IRD and, for SQL_ARD_TYPE, the ARD (or null).
    void _SetGetDataTarget(uint16_t column, const Cursor::GetDataKey& key, CHDescriptor* ird, CHDescriptor* ard);
    /// The key of SQLGetData's target of a call of the C type and buffer length, without the ARD.
    static Cursor::GetDataKey _GetDataKeyOf(const CHDescriptor* ird, Eodbc3Type cType, SQLLEN bufferLength) {
        Cursor::GetDataKey key;
        key.fIRD = ird;
        key.fIRDGeneration = ird->GetGeneration();
        key.fCType = cType;
        key.fBufferLength = bufferLength;
        return key;
    }

    // Positioned and bulk changes.
    /// Makes the row `row` of the rowset (0-based) the current row, SQL_ATTR_ROW_NUMBER its number in the result.
    void _PositionOn(int64_t row);
    /// Sends the rows `rows` (0-based within the buffers of the rowset) with one request that changes rows of the
    /// server result (ServerRequest::BulkModify), their keys taken from the bookmark column's buffers or from the
    /// rows as fetched.
    void _BulkOperation(EBulkOperation operation, const std::vector<int64_t>& rows, bool keysFromBookmarks);
    /// The key of a row of the operation; false on a failure (recorded).
    bool _BulkRowKey(const TargetDesc& bookmark, int64_t row, bool fromBookmark, int32_t& outKey);
    /// The column entries of a row: the values of the columns given, made from the row's buffers. False on a
    /// failure (recorded).
    bool _BulkEntries(const std::vector<TargetDesc>& targets, const std::vector<int16_t>& columns, int64_t row,
                      const ConversionContext& context, std::vector<std::unique_ptr<corv::VValueSingle>>& outValues,
                      std::vector<CBulkPayload::Entry>& outEntries);
    /// Stores the key of an added row in the row's bookmark buffer, as the buffer's C type holds it.
    void _StoreBulkKey(const TargetDesc& bookmark, int64_t row, int32_t key);

    // Data at execution.
    /// The refusal of RefuseDuringDataAtExecution: HY010.
    [[gnu::cold]] void _RefuseDuringDataAtExecution();
    /// The APD record's data pointer, indicator and octet-length pointer, bind offset applied.
    void _ParameterPointers(CHDescriptor* apd, int16_t record, void** outData, SQLLEN** outIndicator,
                            SQLLEN** outOctetLength);
    /// The parameters of the APD whose indicators say that their data comes at execution, in order.
    std::vector<DataAtExecution::Parameter> _DataAtExecParameters(CHDescriptor* apd);
    /// The execution proper, with the values that data at execution gathered: the sequence ends with it.
    void _ExecuteAndReport();

    /// The marks of the application's calls, for a cancel from another thread.
    CallMarks fCalls;
    StatementAttributes fAttributes;
    ImplicitDescriptors fImplicit;
    /// The text prepared and the server's description of its markers.
    PreparedText fPrepared;
    /// The parameters whose data comes at execution, and their values.
    DataAtExecution fDataAtExec;
    /// The open result on the server.
    OpenResult fResult;
    CBuffer fBuffer;
    /// The row side of the current result.
    Cursor fCursor;
    std::set<uint16_t> fOpenQueryFetchIndicators;
};

/// A call of the application on a statement, for the scope's life: a cancel from another thread then ends the
/// call's waits for the server instead of touching the statement. Requires: the statement is live.
class StStatementCall {
public:
    explicit StStatementCall(CHStatement* statement) : fStatement(statement) { statement->BeginCall(); }
    ~StStatementCall() { fStatement->EndCall(); }
    StStatementCall(const StStatementCall&) = delete;
    StStatementCall& operator=(const StStatementCall&) = delete;

private:
    CHStatement* fStatement;
};
