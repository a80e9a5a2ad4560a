// The statement handle: its life and implicit descriptors, its attributes, preparing and executing statement texts,
// the pages read from the server, closing the cursor and ending the transaction, and data at execution.
#include "driver/handles/CHStatement.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/ConversionContext.h"
#include "driver/convert/StringUtils.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

using corv::VString;

namespace {

const wchar_t kBadRowCount[] = L"The server's reply gives a row count that no result can have.";
const wchar_t kNoUpdateCount[] = L"Can't get update count from server.";

} // namespace

// ---- Life ----------------------------------------------------------------------------------------------------

CHStatement::CHStatement(CSQLHandle* connection) : CSQLHandle(connection, eStatement) {
    _IsConstructorFailure(eConnection, connection);
    _Init();
}

bool CHStatement::CancelCall() { return fCalls.Cancel(); }

CHStatement::~CHStatement() {
    // A cancel from another thread reaches the call marks through the set of live handles: the statement leaves it
    // before anything of it goes.
    _LeaveLiveHandles();
    // Also after a failed construction: descriptors made before the failure must not be left behind.
    _Flush();
    fCursor.FreeDynamicBlocks();
    if (GetHandleType(GetParent()) == eConnection)
        static_cast<CHConnection*>(GetParent())->ForgetRequestBuffer(&fBuffer);
}

void CHStatement::_Init() {
    _InitAttributes();
    fBuffer.Init();
    // The waits of the statement's requests end with a cancel of its calls.
    fBuffer.SetCallMarks(&fCalls);
    fResult.Close();
    fCursor.SetFirstPageRows(0);
    fCursor.SetRowCount(0);
    fCursor.ForgetPieces();
    if (IsConstructionFailed())
        return;
    for (int32_t attribute :
         {SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_APP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC}) {
        if (_CreateDescriptor(attribute) == nullptr)
            return;
    }
}

void CHStatement::_InitAttributes() { fAttributes.Init(); }

void CHStatement::_FlushAttributes() {}

CSQLHandle* CHStatement::_CreateChild(EHandleType) { return nullptr; }

CHDescriptor* CHStatement::_CreateDescriptor(int32_t attribute) {
    CSQLHandle* child = GetParent() != nullptr ? GetParent()->CreateChild(eDescriptor) : nullptr;
    if (child == nullptr) {
        _SetConstructorFailure(L"MemoryAllocationFailure:\nCan't allocate descriptors.");
        return nullptr;
    }
    auto* descriptor = static_cast<CHDescriptor*>(child);
    descriptor->SetStatement(this);
    descriptor->SetKindFlags(CHDescriptor::kImplicit | ImplicitDescriptors::RoleOf(attribute));
    fImplicit.For(attribute) = descriptor;
    _Slot(attribute)->fPointer = descriptor;
    return descriptor;
}

void CHStatement::_Flush() {
    CloseCursor();
    fDataAtExec.End();
    fImplicit.DeleteAll();
}

CHDescriptor* CHStatement::GetDescriptor(int32_t attribute) {
    AttributeValue* slot = fAttributes.DescriptorSlot(attribute);
    if (slot == nullptr)
        return nullptr;
    // The implicit descriptors live as long as the statement knows them; an application's is looked up.
    if (slot->fPointer != nullptr && slot->fPointer == fImplicit.For(attribute))
        return static_cast<CHDescriptor*>(slot->fPointer);
    if (GetHandleType(slot->fPointer) != eDescriptor)
        return nullptr;
    return static_cast<CHDescriptor*>(slot->fPointer);
}

uint32_t CHStatement::GetRoleOf(const CHDescriptor* descriptor) {
    for (const ImplicitDescriptors::Role& role : ImplicitDescriptors::kRoles) {
        if (_Slot(role.fAttribute)->fPointer == descriptor)
            return role.fRole;
    }
    return 0;
}

void CHStatement::ForgetDescriptor(const CHDescriptor* descriptor) {
    for (const ImplicitDescriptors::Role& role : ImplicitDescriptors::kRoles) {
        CHDescriptor*& implicit = fImplicit.For(role.fAttribute);
        if (implicit == descriptor)
            implicit = nullptr;
        AttributeValue* slot = _Slot(role.fAttribute);
        if (slot->fPointer == descriptor) {
            slot->fPointer = implicit;
            if (implicit != nullptr)
                implicit->SetStatement(this);
        }
    }
    fCursor.ForgetDescriptor(descriptor);
}

void CHStatement::_FlushErrors() {
    for (const ImplicitDescriptors::Role& role : ImplicitDescriptors::kRoles) {
        if (CHDescriptor* descriptor = GetDescriptor(role.fAttribute))
            descriptor->FlushErrors();
    }
}

// ---- Attributes ----------------------------------------------------------------------------------------------

AttributeValue* CHStatement::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    if (identifier == SQLORVANE_ATTR_DYNAMIC_BIND && (rights & (eDriverRead | eDriverWrite)) == 0) {
        PushError(eHY092, L"You tried to access a private attribute.");
        return nullptr;
    }
    if ((identifier == SQL_ATTR_IMP_ROW_DESC || identifier == SQL_ATTR_IMP_PARAM_DESC) &&
        (rights & (eAppRead | eDriverRead | eDriverWrite)) == 0) {
        PushError(eHY092, L"You tried to access SQL_ATTR_IMP_XXX_DESC private attribute.");
        return nullptr;
    }
    AttributeValue* slot = _Slot(identifier);
    if (slot == nullptr)
        PushError(eHY092, L"CSQLHandle:_GetAvailableAttribute");
    return slot;
}

void CHStatement::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    const auto number = int64_t(reinterpret_cast<intptr_t>(value));
    switch (identifier) {
    case SQL_ATTR_ASYNC_ENABLE:
        if (number != 0)
            PushError(eHYC00, L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        // A rowset holds a row at least.
        if (number >= 1)
            slot->fInt64 = number;
        else
            PushError(eHY024, L"SQL_ATTR_ROW_ARRAY_SIZE must be 1 or more.");
        break;
    case SQL_ATTR_PARAMSET_SIZE: {
        // An execution sends one set of parameters. A larger set, whatever its size (an SQLULEN), is refused, never
        // narrowed with a warning: an application that tests only for success would take the rows it did not store
        // for stored.
        const auto size = uint64_t(reinterpret_cast<uintptr_t>(value));
        if (size == 1)
            slot->fInt64 = 1;
        else if (size > 1)
            PushError(eHYC00, L"Arrays of parameters are not supported: SQL_ATTR_PARAMSET_SIZE must be 1.");
        else
            PushError(e01S02, L"SQL_ATTR_PARAMSET_SIZE must be set to 1.");
        break;
    }
    case SQLORVANE_ATTR_DYNAMIC_BIND:
        if (number == 0 || number == kDynamicBind)
            slot->fInt64 = number;
        else
            PushError(eHY003, L"Illegal value for SQLORVANE_ATTR_DYNAMIC_BIND.");
        break;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
        CHDescriptor* chosen = fImplicit.For(identifier);
        if (value != nullptr) {
            if (GetHandleType(value) != eDescriptor) {
                PushError(eHY105);
                return;
            }
            chosen = static_cast<CHDescriptor*>(value);
        }
        auto* previous = static_cast<CHDescriptor*>(slot->fPointer);
        slot->fPointer = chosen;
        if (chosen != nullptr)
            chosen->SetStatement(this);
        if (previous != nullptr && previous != chosen && GetHandleType(previous) == eDescriptor &&
            previous->GetStatement() == this)
            previous->SetStatement(nullptr);
        break;
    }
    case SQL_ATTR_METADATA_ID:
        slot->fInt64 = SQL_TRUE;
        break;
    default:
        slot->fInt64 = number;
        break;
    }
}

CHConnection* CHStatement::_GetLiveParent() {
    // A handle's parent lives as long as it does: deleting a handle deletes its children first.
    CSQLHandle* parent = GetParent();
    if (parent == nullptr || parent->GetType() != eConnection || static_cast<CHConnection*>(parent)->IsDead())
        return nullptr;
    return static_cast<CHConnection*>(parent);
}

CHConnection* CHStatement::_GetParentIfConnected() {
    CHConnection* connection = _GetLiveParent();
    if (connection == nullptr) {
        // A connection that still holds its socket lost its link; one without was never connected or closed.
        CSQLHandle* parent = GetParent();
        if (parent != nullptr && parent->GetType() == eConnection && static_cast<CHConnection*>(parent)->IsConnected())
            PushError(e08S01, L"The connection to the server was lost.");
        else
            PushError(e08003, L"No database connection.");
        return nullptr;
    }
    connection->FlushErrors();
    return connection;
}

void CHStatement::_SetOpenQueryFetchIndicator(uint16_t column, bool flag) {
    if (flag)
        fOpenQueryFetchIndicators.insert(column);
    else
        fOpenQueryFetchIndicators.erase(column);
}

// ---- Requests ------------------------------------------------------------------------------------------------

void CHStatement::_ParameterPointers(CHDescriptor* apd, int16_t record, void** outData, SQLLEN** outIndicator,
                                     SQLLEN** outOctetLength) {
    int32_t length = sizeof(void*);
    void* data = nullptr;
    SQLLEN* indicator = nullptr;
    SQLLEN* octetLength = nullptr;
    apd->GetAttribute(SQL_DESC_DATA_PTR, &data, &length, record, eDriverRead);
    length = sizeof(void*);
    apd->GetAttribute(SQL_DESC_INDICATOR_PTR, &indicator, &length, record, eDriverRead);
    length = sizeof(void*);
    apd->GetAttribute(SQL_DESC_OCTET_LENGTH_PTR, &octetLength, &length, record, eDriverRead);
    // The parameters' bind offset moves every pointer of every parameter alike.
    if (const auto* offset = static_cast<const SQLLEN*>(_SlotPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR))) {
        auto move = [offset](auto* pointer) {
            using Pointer = decltype(pointer);
            return pointer == nullptr ? pointer : reinterpret_cast<Pointer>(reinterpret_cast<char*>(pointer) + *offset);
        };
        data = move(static_cast<char*>(data));
        indicator = move(indicator);
        octetLength = move(octetLength);
    }
    *outData = data;
    *outIndicator = indicator;
    *outOctetLength = octetLength;
}

std::vector<ParameterRecord> CHStatement::_ParameterRecords(CHDescriptor* apd) {
    CHDescriptor* ipd = GetDescriptor(SQL_ATTR_IMP_PARAM_DESC);
    const int32_t version = GetODBCVersion();
    // Records beyond the markers are not sent; a marker without a record is no parameter bound.
    const int32_t markers = std::max(fPrepared.fMarkerCount, 0);
    const int32_t count = std::min<int32_t>(apd->GetSQL_DESC_COUNT(), markers);
    const int16_t typed = ipd != nullptr ? ipd->GetSQL_DESC_COUNT() : 0;
    std::vector<ParameterRecord> records(static_cast<size_t>(markers));
    for (int32_t number = 1; number <= count; ++number) {
        const auto k = int16_t(number);
        ParameterRecord& record = records[size_t(k - 1)];
        record.fCType = ODBCParsing::ODBC3Datatype(apd->GetField16(SQL_DESC_CONCISE_TYPE, k), version);
        record.fUnsigned = apd->GetField16(SQL_DESC_UNSIGNED, k) == SQL_TRUE;
        // The application's type when it bound one, else the server's description.
        if (k <= typed) {
            int16_t type = 0;
            int32_t length = sizeof type;
            ipd->GetAttribute(SQL_DESC_CONCISE_TYPE, &type, &length, k, eDriverRead);
            const Eodbc3Type sqlType = ODBCParsing::ODBC3Datatype(type, version);
            if (sqlType != eODBC_DEFAULT)
                record.fSQLType = sqlType;
        }
        void* data = nullptr;
        SQLLEN* indicator = nullptr;
        SQLLEN* octetLengthPointer = nullptr;
        _ParameterPointers(apd, k, &data, &indicator, &octetLengthPointer);
        record.fData = data;
        record.fIndicator = indicator;
        record.fOctetLengthPointer = octetLengthPointer;
        int32_t length = sizeof record.fOctetLength;
        apd->GetAttribute(SQL_DESC_OCTET_LENGTH, &record.fOctetLength, &length, k, eDriverRead);
    }
    return records;
}

std::vector<std::optional<ParameterValueAtExecution>> CHStatement::_ValuesAtExecution() const {
    std::vector<std::optional<ParameterValueAtExecution>> values;
    if (!fDataAtExec.IsUnderWay())
        return values;
    values.resize(size_t(std::max(fPrepared.fMarkerCount, 0)));
    for (size_t index = 0; index < values.size(); ++index) {
        const auto number = int32_t(index + 1);
        const DataAtExecution::Parameter* collected = fDataAtExec.SettledParameter(number);
        if (collected == nullptr)
            continue;
        const DataAtExecution::Value& gathered = *fDataAtExec.ValueOf(number);
        values[index] =
            ParameterValueAtExecution{collected->fCType, collected->fUnsigned, DataAtExecution::BytesOf(gathered),
                                      int64_t(gathered.fBytes.size()), gathered.fNull};
    }
    return values;
}

void CHStatement::_BindParameters(VString& request, VString& header, EParameterMode mode) {
    header.Clear();
    CHConnection* connection = _GetParentIfConnected();
    CHDescriptor* apd = GetDescriptor(SQL_ATTR_APP_PARAM_DESC);
    if (connection == nullptr || apd == nullptr)
        return;
    const ParameterPayload payload = ParameterPayload::Build(mode, _ParameterRecords(apd), _ValuesAtExecution(),
                                                             IsWindev(), ConversionContext(GetCharSet()));
    if (const auto& refusal = payload.GetRefusal()) {
        PushError(refusal->fCode, refusal->fText);
        return;
    }
    ServerRequest::AppendParameterTypes(request, payload.GetTypeNames());
    const uint32_t size = payload.GetSize();
    if (connection->OpenRequest(fBuffer, request) != SQL_ERROR) {
        if (size > 0 && connection->GetChannel().PutData(payload.GetData(), size) != corv::VE_OK) {
            connection->ReportChannelEvents();
            connection->PushError(e08S01, L"Can't send the parameters.");
        }
        if (connection->Succeeded())
            connection->CloseRequest(fBuffer, &header);
    }
    if (!connection->Succeeded())
        _PushLastError(connection);
}

void CHStatement::Prepare(const VString& text) {
    FlushErrors();
    // Nothing of the statement prepared before is this one's: its result, its columns, its markers' types.
    fPrepared.fText = text;
    fPrepared.fDescribedTypes.clear();
    fPrepared.fMarkerCount = CHConnection::NativeSQL(fPrepared.fText);
    const bool connected = _GetParentIfConnected() != nullptr;
    CloseCursor();
    if (CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC))
        ird->SetSQL_DESC_COUNT(0);
    if (connected) {
        fPrepared.fPrepared = true;
        VString request = ServerRequest::Prepare(fPrepared.fText, fPrepared.fMarkerCount > 0);
        VString header;
        // The values are the execution's to convert and check: the application may bind its buffers before it
        // fills them.
        _BindParameters(request, header, EParameterMode::ePrepare);
        if (Succeeded()) {
            fResult.fCommandIndex = -1;
            fResult.fDescription = ResultDescription::Read(header, ResultDescription::ePrepared);
            const SQLRETURN loaded = LoadResultSet();
            if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO && loaded != SQL_NO_DATA)
                CloseCursor();
        }
        // The server's description of the markers, one type each.
        const int32_t markers = std::min(fPrepared.fMarkerCount, int32_t(kMaxRecordNumber));
        for (int32_t number = 1; Succeeded() && fResult.fDescription.fParameterTypes.HasTokens() && number <= markers;
             ++number) {
            Eodbc3Type type = eODBC_UNKNOWN;
            int32_t size = 0;
            ODBCParsing::GetType(*fResult.fDescription.fParameterTypes.First(), type, size, IsOpenQuery());
            fPrepared.fDescribedTypes.push_back(type);
            fResult.fDescription.fParameterTypes.Pop();
        }
        if (!Succeeded())
            CloseCursor();
    }
    _DescribeParameters();
    // Without a connection the preparation fails; the server's verdict on the text comes with the execution, which
    // sends it again.
    if (connected)
        FlushErrors();
}

void CHStatement::_DescribeParameters() {
    const int32_t markers = std::min(fPrepared.fMarkerCount, int32_t(kMaxRecordNumber));
    fPrepared.fDescribedTypes.resize(size_t(std::max(markers, 0)), eODBC_UNKNOWN);
    CHDescriptor* ipd = GetDescriptor(SQL_ATTR_IMP_PARAM_DESC);
    if (ipd == nullptr)
        return;
    // The records the application typed are its own, beyond the markers too; every other record describes a marker
    // of this text as the server did, or nothing.
    auto count = int16_t(markers);
    for (int16_t record = ipd->GetSQL_DESC_COUNT(); record > count; --record) {
        if (ipd->IsTypedByApplication(record))
            count = record;
    }
    ipd->SetSQL_DESC_COUNT(count);
    for (int32_t number = 1; number <= ipd->GetSQL_DESC_COUNT(); ++number) {
        const auto record = int16_t(number);
        if (ipd->IsTypedByApplication(record))
            continue;
        ipd->ResetRecord(record);
        // A fixed-size type takes its own length.
        const Eodbc3Type type = fPrepared.DescribedType(number);
        if (type != eODBC_UNKNOWN)
            ipd->Bind(record, type, nullptr, 0, nullptr);
    }
}

SQLRETURN CHStatement::Execute() {
    if (!fPrepared.fPrepared) {
        // A statement without its connection says so first.
        if (_GetParentIfConnected() != nullptr)
            PushError(eHY010, L"The statement was not prepared.");
        return GetReturnCode();
    }
    // Parameters whose data comes at execution are asked for, one at a time, before the request goes; the cursor of
    // an earlier execution does not outlive the new one's beginning.
    if (CHDescriptor* apd = GetDescriptor(SQL_ATTR_APP_PARAM_DESC)) {
        std::vector<DataAtExecution::Parameter> parameters = _DataAtExecParameters(apd);
        if (!parameters.empty()) {
            CloseCursor();
            if (!Succeeded())
                return GetReturnCode();
            fDataAtExec.Begin(std::move(parameters));
            return SQL_NEED_DATA;
        }
    }
    _ExecuteAndReport();
    return GetReturnCode();
}

void CHStatement::_ExecuteAndReport() {
    _Execute();
    // Whatever the execution came to, the values gathered at execution were for it alone: the next one asks for
    // the data again.
    fDataAtExec.End();
    // The one set of parameters an execution processes, and how it went.
    if (auto* processed = static_cast<SQLULEN*>(_SlotPointer(SQL_ATTR_PARAMS_PROCESSED_PTR)))
        *processed = 1;
    if (auto* status = static_cast<SQLUSMALLINT*>(_SlotPointer(SQL_ATTR_PARAM_STATUS_PTR)))
        *status = !Succeeded()                               ? SQLUSMALLINT(SQL_PARAM_ERROR)
                  : GetReturnCode() == SQL_SUCCESS_WITH_INFO ? SQLUSMALLINT(SQL_PARAM_SUCCESS_WITH_INFO)
                                                             : SQLUSMALLINT(SQL_PARAM_SUCCESS);
}

void CHStatement::_Execute() {
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return;
    CloseCursor();
    // In manual-commit mode the statement runs inside the connection's transaction.
    if (!connection->BeginTransaction()) {
        _PushLastError(connection);
        return;
    }
    VString request = ServerRequest::Execute(fPrepared.fText, connection->GetSettings().fPageSizeText,
                                             connection->GetSettings().fImageFormatsText);
    VString header;
    _BindParameters(request, header, EParameterMode::eExecute);
    int64_t sent = 0;
    if (Succeeded()) {
        fResult.fCommandIndex = -1;
        ExecuteReply reply = ExecuteReply::Read(header);
        fResult.fDescription = std::move(reply.fDescription);
        fResult.fServerStatementID = reply.fStatementID;
        sent = reply.fRowsSent;
        // A reply that says nothing true of its result is not taken for one: the bytes after it are dropped.
        if (reply.fFault == ExecuteReply::eBadRowCount)
            _ProtocolError(connection, kBadRowCount);
        else if (reply.fFault == ExecuteReply::eBadFirstPage)
            _ProtocolError(connection, L"The server announced a first page that its result does not hold.");
    }
    if (Succeeded() && LoadResultSet() == SQL_ERROR)
        connection->FlushStream(); // what follows the header is not read
    if (Succeeded())
        LoadUpdateCount();
    if (Succeeded() && fCursor.GetRowCount() != 0 && sent > 0 && _FillCacheFromNetwork(0, int32_t(sent) - 1))
        fCursor.SetFirstPageRows(fCursor.GetCache().GetRowCount());
    if (Succeeded())
        _ReadLaterUpdateCounts();
    // The connection keeps the records of the failure (a stop status's 40001 among them).
    if (!Succeeded())
        _CloseCursor(false);
    else
        fResult.fExecuted = true;
}

void CHStatement::_ProtocolError(CHConnection* connection, const wchar_t* text) {
    PushError(e08S01, text);
    connection->FlushStream();
}

void CHStatement::_ReportStreamFailure(CHConnection* connection, const wchar_t* text) {
    connection->ReportChannelEvents();
    switch (connection->GetReadFailure()) {
    case ServerChannel::eReadTimedOut:
    case ServerChannel::eReadCancelled:
        // The connection holds the wait's HYT00 or HY008.
        _PushLastError(connection);
        break;
    case ServerChannel::eReadLinkLost:
        PushError(e08S01, L"Can't read from server.");
        break;
    case ServerChannel::eReadOK:
        PushError(e08S01, text);
        connection->FlushStream();
        break;
    }
}

bool CHStatement::_ReadLaterUpdateCounts() {
    fResult.fLaterUpdateCounts.clear();
    CHConnection* connection = static_cast<CHConnection*>(GetParent());
    for (const VString& kind : fResult.fDescription.fResultTypes.GetTokens()) {
        if (!ResultDescription::IsUpdateCount(kind))
            continue;
        int64_t count = 0;
        if (connection->GetChannel().GetLong8(count) != corv::VE_OK) {
            _ReportStreamFailure(connection, kNoUpdateCount);
            return false;
        }
        fResult.fLaterUpdateCounts.push_back(count);
    }
    return true;
}

SQLRETURN CHStatement::LoadResultSet() {
    fCursor.GetDeletedRows().clear();
    fCursor.SetBulkSinceFetch(false);
    fResult.fUpdatable = false;
    fCursor.SetRowCount(0);
    fResult.ForgetUpdateCount();
    fCursor.FlushCache();
    const bool dynamic = _IsDynamicBind();
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (dynamic && ard != nullptr) {
        ard->SetSQL_DESC_COUNT(0);
        fCursor.FreeDynamicBlocks();
    }
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    fAttributes.fRowNumber->fInt64 = 0;
    fCursor.ForgetPosition();
    if (ird == nullptr) {
        PushError(eHYC00, L"Unrecoverable error: Lack of implementation row descriptor.");
        return GetReturnCode();
    }
    // The rows fetched are the fetch calls' to write: the application's buffer for them may be gone by now.
    fResult.fCursorOpen = true;
    const DescribedResult described = fResult.fDescription.TakeResult();
    if (described.fFault == DescribedResult::eNoResult)
        return SQL_NO_DATA;
    // A description with some of its lists only tells nothing sure of the result.
    if (described.fFault == DescribedResult::ePartial) {
        PushError(e08S01, L"The server's reply describes its result in part only.");
        return GetReturnCode();
    }
    if (described.fFault == DescribedResult::eBadColumnCount) {
        PushError(e08S01, L"The server's reply gives a column count that its result does not have.");
        return GetReturnCode();
    }
    const int16_t columns = described.fColumnCount;
    ird->Bind(0, eODBC_INTEGER, nullptr, 4, nullptr);
    fResult.fUpdatable = described.fAnyUpdatable;
    if (described.fFault == DescribedResult::eBadRowCount) {
        PushError(e08S01, kBadRowCount);
        return GetReturnCode();
    }
    SQLRETURN result = SQL_SUCCESS;
    if (!described.fHasRowCount) {
        // No further result.
        result = SQL_NO_DATA;
    } else {
        fCursor.SetRowCount(described.fRowCount);
    }

    if (described.fUpdateCount) {
        // No columns: the count follows on the stream.
        ird->SetSQL_DESC_COUNT(0);
        ++fResult.fCommandIndex;
        fCursor.GetCache().SetColumns({}, fResult.fUpdatable);
        return result;
    }
    fResult.SetUpdateCount(fCursor.GetRowCount());
    if (columns <= 0) {
        ird->SetSQL_DESC_COUNT(0);
        ++fResult.fCommandIndex;
        fCursor.GetCache().SetColumns({}, fResult.fUpdatable);
        return result;
    }
    // The classes the values travel in, for the cache; the IRD describes each column as ODBC types it.
    std::vector<Eodbc3Type> valueTypes;
    for (int16_t i = 1; i <= columns; ++i) {
        ird->SetSQL_DESC_COUNT(i);
        if (size_t(i) > described.fColumns.size()) {
            PushError(e08S01, L"The server described fewer column types than columns.");
            return GetReturnCode();
        }
        const DescribedResult::Column& column = described.fColumns[size_t(i) - 1];
        Eodbc3Type type = eODBC_UNKNOWN;
        int32_t size = 0;
        if (!ODBCParsing::GetType(column.fTypeName, type, size, ird->IsOpenQuery())) {
            // A type the driver does not know travels as text.
            type = eODBC_WCHAR;
            ODBCParsing::GetType(VString(), type, size, ird->IsOpenQuery());
        }
        wchar_t* name = StringUtils::CreateUniCString(column.fName);
        for (const int32_t field : {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME}) {
            const wchar_t* value = name != nullptr ? name : L"";
            ird->SetAttribute(field, const_cast<wchar_t*>(value), SQL_NTS, i, eDriverWrite);
        }
        std::free(name);
        AttributeValue* updatableSlot = ird->GetAttributePtr(SQL_DESC_UPDATABLE, i, eDriverWrite);
        if (updatableSlot != nullptr)
            updatableSlot->fInt16 = column.fUpdatable ? 1 : 0;
        ird->DescribeValues(i, type, size);
        AttributeValue* nullableSlot = ird->GetAttributePtr(SQL_DESC_NULLABLE, i, eDriverWrite);
        if (nullableSlot != nullptr)
            nullableSlot->fInt16 = column.fNullable ? SQL_NULLABLE : SQL_NO_NULLS;
        valueTypes.push_back(type);
        if (dynamic && ard != nullptr) {
            ard->SetSQL_DESC_COUNT(i);
            void* block = std::malloc(size_t(kDynamicBlockSize));
            if (block == nullptr) {
                PushError(eHY001, L"Can't allocate internal buffer.");
                return GetReturnCode();
            }
            fCursor.KeepDynamicBlock(i, block);
            ard->Bind(i, type, block, kDynamicBlockSize, nullptr);
        }
    }
    ++fResult.fCommandIndex;
    fCursor.GetCache().SetColumns(valueTypes, fResult.fUpdatable);
    return result;
}

SQLRETURN CHStatement::LoadUpdateCount() {
    if (fResult.fUpdateCountKnown)
        return SQL_SUCCESS;
    fResult.fUpdateCount = 0;
    if (fResult.TakeLaterUpdateCount())
        return SQL_SUCCESS;
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return GetReturnCode();
    int64_t count = 0;
    if (connection->GetChannel().GetLong8(count) != corv::VE_OK) {
        _ReportStreamFailure(connection, kNoUpdateCount);
        return GetReturnCode();
    }
    fResult.SetUpdateCount(static_cast<SQLLEN>(count));
    return SQL_SUCCESS;
}

void CHStatement::GetUpdateCount(SQLLEN* outCount) {
    if (outCount == nullptr) {
        PushError(eHY009);
        return;
    }
    *outCount = fResult.fUpdateCount;
}

bool CHStatement::CloseCursor() { return _CloseCursor(true); }

bool CHStatement::_CloseCursor(bool flushConnection) {
    const bool wasOpen = fResult.fCursorOpen;
    fCursor.FlushCache();
    if (fResult.fServerStatementID != 0) {
        // A connection that lost its link lost the server's cursor with it: the cursor is closed here alone, so that
        // the application can go on with the statement. After a failure the connection keeps its records.
        if (CHConnection* connection = _GetLiveParent()) {
            if (flushConnection)
                connection->FlushErrors();
            if (connection->Request(fBuffer, ServerRequest::CloseStatement(fResult.fServerStatementID), nullptr,
                                    nullptr, 0) == SQL_ERROR)
                _PushLastError(connection);
        }
    }
    fResult.Close();
    fCursor.SetRowCount(0);
    fCursor.SetFirstPageRows(0);
    FlushOpenQueryFetchIndicator();
    fAttributes.fRowNumber->fInt64 = 0;
    fCursor.ForgetPosition();
    return wasOpen;
}

bool CHStatement::SQLEndTran(int16_t completion) {
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return false;
    if (completion == SQL_ROLLBACK)
        CloseCursor();
    if (connection->EndTransaction(fBuffer, completion))
        return true;
    _PushLastError(connection);
    return false;
}

// ---- Pages of the result ------------------------------------------------------------------------------------

bool CHStatement::_FillCacheFromNetwork(int32_t first, int32_t last) {
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return false;
    fCursor.ForgetPieces();
    CResultCache& cache = fCursor.GetCache();
    const int64_t count = int64_t(last) - int64_t(first) + 1;
    if (count <= 0) {
        cache.Flush();
        return false;
    }
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    if (ird == nullptr) {
        PushError(eHY000, L"Unrecoverable error: No ImplementationRowDescriptor.");
        return false;
    }
    int32_t stopCode = 0;
    // The rows' bytes stay in the blocks the connection received them in.
    WindowTaker taker;
    taker.fTake = [](void* channel, uint32_t length) {
        return static_cast<ServerChannel*>(channel)->TakeWindowBytes(length);
    };
    taker.fContext = &connection->GetChannel();
    const CResultCache::EPageEnd end =
        cache.ReadPage(connection->GetChannel(), first, int32_t(count), &stopCode, taker);
    connection->ReportChannelEvents();
    const bool unread = end == CResultCache::eStatusUnreadable || end == CResultCache::eValueUnreadable;
    if (unread && connection->GetReadFailure() != ServerChannel::eReadOK) {
        // No row stream is left to read: the wait ended (HYT00, HY008) or the link was lost (08S01). Either is the
        // connection's failure too, so that the page is not asked for again.
        cache.Flush();
        _ReportStreamFailure(connection, nullptr);
        if (connection->GetReadFailure() == ServerChannel::eReadLinkLost)
            connection->PushError(e08S01, L"Can't read from server.");
        return false;
    }
    switch (end) {
    case CResultCache::eComplete:
    case CResultCache::eValueUnreadable:
        break;
    case CResultCache::eStatusUnreadable:
        PushError(e40001, L"Can't get status byte.");
        connection->PushError(e40001, L"Can't get status byte.");
        break;
    case CResultCache::eStopped:
        for (CSQLHandle* handle : {static_cast<CSQLHandle*>(this), static_cast<CSQLHandle*>(connection)})
            handle->PushError(e40001, L"-1: Must stop the fetch process.");
        for (CSQLHandle* handle : {static_cast<CSQLHandle*>(this), static_cast<CSQLHandle*>(connection)})
            handle->PushError(e40001, L"-1 as status byte, have to stop fetch process", stopCode);
        break;
    case CResultCache::eInvalidStatus:
        PushError(e40001, L"Unavailable status byte.");
        break;
    }
    if (end != CResultCache::eComplete) {
        cache.Flush();
        connection->FlushStream();
        PushError(e40001, L"Can't get value.");
    }
    return end == CResultCache::eComplete;
}

bool CHStatement::_FillCacheFromServer(int32_t first, int64_t wanted) {
    // A forward scan (the page starts where the page held ended) asks for growing pages; any other move for pages
    // of the first page's size.
    const int64_t pageRows = fCursor.GetPageRows(first);
    // What the fetch recorded before the page (the rows of the rowset delivered so far) outlives an attempt that
    // failed.
    const DiagnosticsMark beforePage = MarkDiagnostics();
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHConnection* connection = _GetParentIfConnected();
        if (connection == nullptr)
            return false;
        const int64_t lastRow = _LastRowNumber();
        int64_t last = int64_t(first) - 1 + std::max<int64_t>(wanted + fAttributes.fRowArraySize->fInt64, pageRows);
        if (last >= lastRow)
            last = lastRow - 1;
        if (first < 0 || last < first) {
            PushError(eHY000, L"The rows asked for lie outside the result.");
            return false;
        }
        const VString request =
            ServerRequest::FetchPage(fResult.fServerStatementID, fResult.fCommandIndex, first, last);
        VString header;
        if (connection->Request(fBuffer, request, &header, nullptr, 0) == SQL_ERROR) {
            _PushLastError(connection);
            return false;
        }
        // The page holds the rows asked for: a reply that says otherwise is not read as one.
        if (!PageReplyHolds(header, last - first + 1)) {
            _ProtocolError(connection, L"The server announced another number of rows than asked for.");
            return false;
        }
        if (_FillCacheFromNetwork(first, int32_t(last)))
            return true;
        // A failure that the connection saw too (a status byte it could not read, a stop) is final, and the
        // fetch reports it; a page that ended on a bad value is asked once more.
        if (!connection->Succeeded() || attempt == 1)
            return false;
        TakeBackDiagnostics(beforePage);
    }
    return false;
}

// ---- The targets of the bound columns ------------------------------------------------------------------------

bool CHStatement::_BuildTargetDescArray(CHDescriptor* ird, CHDescriptor* ard, const Cursor::TargetsKey& key) {
    const int64_t bindType = key.fBindType;
    const int16_t columns = ird->GetSQL_DESC_COUNT();
    const int16_t bound = ard->GetSQL_DESC_COUNT();
    const int32_t version = GetODBCVersion();
    std::vector<TargetDesc> targets(size_t(std::max<int16_t>(columns, 0)) + 1, TargetDesc());
    for (int16_t column = 0; column <= columns; ++column) {
        TargetDesc& target = targets[size_t(column)];
        target.fSQLType = ODBCParsing::ODBC3Datatype(ird->GetField16(SQL_DESC_CONCISE_TYPE, column), SQL_OV_ODBC3);
        target.fValueType = fCursor.GetCache().GetColumnType(column);
        if (column > bound)
            continue;
        target.fData = reinterpret_cast<void*>(ard->GetField64(SQL_DESC_DATA_PTR, column));
        target.fIndicator = reinterpret_cast<SQLLEN*>(ard->GetField64(SQL_DESC_INDICATOR_PTR, column));
        target.fOctetLength = reinterpret_cast<SQLLEN*>(ard->GetField64(SQL_DESC_OCTET_LENGTH_PTR, column));
        target.fBufferLength = ard->GetField64(SQL_DESC_OCTET_LENGTH, column);
        target.fCType = ODBCParsing::ODBC3Datatype(ard->GetField16(SQL_DESC_CONCISE_TYPE, column), version);
        target.fScale = ard->GetField16(SQL_DESC_SCALE, column);
        target.fPrecision = ard->GetField16(SQL_DESC_PRECISION, column);
        const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
        target.fByteSize = ODBCParsing::GetByteSize(cType, target.fBufferLength);
        // Column-wise, a fixed-size type's elements are as long as the type, whatever length it was bound with.
        target.fStride = bindType != SQL_BIND_BY_COLUMN ? bindType : target.fByteSize;
        target.fIndicatorStride = bindType != SQL_BIND_BY_COLUMN ? bindType : int64_t(sizeof(SQLLEN));
    }
    return fCursor.SetTargets(std::move(targets), key);
}

// ---- What the cursor reports -------------------------------------------------------------------------------

void CHStatement::_PushValueRecord(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t row,
                                   int32_t column, bool ofSeveralRows) {
    if (row == Cursor::kNoRow)
        PushError(code, text, nativeError);
    else
        PushRowError(code, text, nativeError, row, column, ofSeveralRows);
}

void CHStatement::_RecordReports() {
    for (const CursorReport& report : fCursor.TakeReports()) {
        switch (report.fKind) {
        case CursorReport::eRowsetInNoDataZone:
            PushError(e01S06, L"Offset sets the rowset in no-data zone.");
            break;
        case CursorReport::eNoInternalBuffer:
            PushError(eHY001, L"Can't allocate internal buffer.");
            break;
        case CursorReport::eNullWithoutIndicator:
            _PushValueRecord(e22002, L"A NULL value was fetched into a column bound without an indicator.", 0,
                             report.fRow, report.fColumn, report.fOfSeveralRows);
            break;
        case CursorReport::eTruncated:
            _PushValueRecord(e01004, nullptr, 0, report.fRow, report.fColumn, report.fOfSeveralRows);
            break;
        case CursorReport::eConversion: {
            const auto [code, text] = SQLStates::ConversionFailure(report.fOutcome, EConversionSubject::eFetchedValue);
            _PushValueRecord(code, text, 0, report.fRow, report.fColumn, report.fOfSeveralRows);
            break;
        }
        case CursorReport::eErrorCell: {
            const std::wstring text = L"The server could not give the value of column " +
                                      std::to_wstring(report.fColumn) + L" in row " +
                                      std::to_wstring(_ResultRowOf(report.fRow)) + L" of the result.";
            PushRowError(CDiagRec::GetServerErrorCode(report.fCode), text.c_str(), report.fCode, report.fRow,
                         report.fColumn, report.fOfSeveralRows);
            break;
        }
        case CursorReport::eValueTooLong: {
            const CSQLHandle* parent = GetParent();
            const int64_t megabytes = parent != nullptr && parent->GetType() == eConnection
                                          ? static_cast<const CHConnection*>(parent)->GetSettings().fMaxValueMegabytes
                                          : ConnectionSettings::kDefaultMaxValueMegabytes;
            const std::wstring text =
                L"The value of column " + std::to_wstring(report.fColumn) + L" in row " +
                std::to_wstring(_ResultRowOf(report.fRow)) + L" of the result is " + std::to_wstring(report.fLength) +
                L" bytes long as the server sends it (a text two bytes a character), beyond the " +
                std::to_wstring(megabytes) +
                L" MiB the connection takes of a value: the data source's MaxValueSize sets it (at most " +
                std::to_wstring(ConnectionSettings::kMaxMaxValueMegabytes) + L").";
            PushRowError(eHY000, text.c_str(), 0, report.fRow, report.fColumn, report.fOfSeveralRows);
            break;
        }
        }
    }
}

int64_t CHStatement::_ResultRowOf(int64_t rowsetRow) const { return fCursor.GetRowsetStart() + rowsetRow - 1; }

// ---- Data at execution ---------------------------------------------------------------------------------------

std::vector<DataAtExecution::Parameter> CHStatement::_DataAtExecParameters(CHDescriptor* apd) {
    std::vector<DataAtExecution::Parameter> parameters;
    const int32_t version = GetODBCVersion();
    // The records beyond the markers of the text are no parameters of it.
    const int32_t count = std::min<int32_t>(apd->GetSQL_DESC_COUNT(), fPrepared.fMarkerCount);
    for (int32_t number = 1; number <= count; ++number) {
        const auto k = int16_t(number);
        void* data = nullptr;
        SQLLEN* indicator = nullptr;
        SQLLEN* octetLength = nullptr;
        _ParameterPointers(apd, k, &data, &indicator, &octetLength);
        if (indicator == nullptr || (*indicator != SQL_DATA_AT_EXEC && *indicator > SQL_LEN_DATA_AT_EXEC_OFFSET))
            continue;
        // The token is the parameter's value pointer as the application reads it: moved by the bind offset, as
        // every pointer of a parameter is.
        DataAtExecution::Parameter parameter;
        parameter.fNumber = uint16_t(k);
        parameter.fCType = ODBCParsing::ODBC3Datatype(apd->GetField16(SQL_DESC_CONCISE_TYPE, k), version);
        parameter.fUnsigned = apd->GetField16(SQL_DESC_UNSIGNED, k) == SQL_TRUE;
        parameter.fToken = data;
        parameters.push_back(parameter);
    }
    return parameters;
}

void CHStatement::_RefuseDuringDataAtExecution() {
    PushError(eHY010, L"The statement waits for the data of its parameters (SQLParamData and SQLPutData).");
}

SQLRETURN CHStatement::ParamData(void** outToken) {
    if (!fDataAtExec.IsUnderWay()) {
        PushError(eHY010, L"No parameter waits for data at execution.");
        return GetReturnCode();
    }
    // The parameter asked for takes a value (or NULL) through SQLPutData before the next one is asked for. The
    // driver manager takes the refusal for the end of the sequence, and so does the driver: nothing is sent.
    if (fDataAtExec.AwaitsPut()) {
        PushError(eHY010, L"The parameter asked for was given no data: SQLPutData comes before SQLParamData.");
        fDataAtExec.End();
        return GetReturnCode();
    }
    if (const DataAtExecution::Parameter* next = fDataAtExec.Next()) {
        if (outToken != nullptr)
            *outToken = next->fToken;
        return SQL_NEED_DATA;
    }
    // Every parameter has its value: the request goes.
    _ExecuteAndReport();
    return GetReturnCode();
}

SQLRETURN CHStatement::PutData(const void* data, SQLLEN length) {
    if (fDataAtExec.Current() == nullptr) {
        // Nothing was asked for: the sequence, if one is under way, goes on as it was.
        PushError(eHY010, L"Put data was called when there was no data-at-exec binded value.");
        return GetReturnCode();
    }
    // No data is allowed for a NULL value and for an empty one.
    if (data == nullptr && length != SQL_NULL_DATA && length != 0)
        PushError(eHY009);
    else if (length < SQL_NULL_DATA && length != SQL_NTS)
        PushError(eHY090);
    else {
        switch (fDataAtExec.Put(data, length)) {
        case DataAtExecution::EPut::eTaken:
            return GetReturnCode();
        case DataAtExecution::EPut::eNoParameter:
            PushError(eHY010, L"Put data was called when there was no data-at-exec binded value.");
            return GetReturnCode();
        case DataAtExecution::EPut::eNotInPieces:
            PushError(eHY019, L"A parameter of a fixed-size C type takes its whole value in one SQLPutData.");
            break;
        case DataAtExecution::EPut::eAfterNull:
            PushError(eHY020, L"A NULL value is the whole value of its parameter.");
            break;
        case DataAtExecution::EPut::eNoData:
            PushError(eHY009, L"A parameter of a fixed-size C type was given no value.");
            break;
        case DataAtExecution::EPut::eNoMemory:
            PushError(eHY001, L"Can't allocate the data-at-execution buffer.");
            break;
        }
    }
    // A piece refused ends the sequence, as ODBC has it: the statement is back where it was before its execution,
    // as the driver manager takes it to be.
    fDataAtExec.End();
    return GetReturnCode();
}
