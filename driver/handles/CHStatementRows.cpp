// The row side of the statement handle: the result cache and its pages, the fetch and SQLGetData, data at
// execution, and the local result sets of the catalog functions.
#include "corvel/kernel/VSystem.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"
#include "driver/wire/ODBCHeaderParsing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

using corv::VString;
using corv::VValueSingle;

namespace {

template <class T> T* Advanced(T* pointer, int64_t bytes) {
    return pointer == nullptr ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + bytes);
}

/// The unit of a character C type's terminator: 1 for CHAR, 4 for WCHAR, 0 for the others.
int64_t TerminatorOf(Eodbc3Type cType) {
    return cType == eODBC_CHAR ? 1 : (cType == eODBC_WCHAR ? int64_t(sizeof(wchar_t)) : 0);
}

/// The length and indicator of a value of `total` bytes delivered whole, `step` bytes on from a target's first
/// ones: its length without the terminator's `unit` bytes, and 0 into an indicator apart from the length.
void StoreWholeLength(SQLLEN* octetLength, SQLLEN* indicator, int64_t step, int32_t total, int64_t unit) {
    if (octetLength != nullptr)
        *Advanced(octetLength, step) = static_cast<SQLLEN>(total - unit);
    if (indicator != nullptr && indicator != octetLength)
        *Advanced(indicator, step) = 0;
}

int64_t Field64(CHDescriptor* descriptor, int32_t field, int16_t record) {
    int64_t value = 0;
    int32_t length = sizeof value;
    descriptor->GetAttribute(field, &value, &length, record, eDriverRead);
    return value;
}

int16_t Field16(CHDescriptor* descriptor, int32_t field, int16_t record) {
    int16_t value = 0;
    int32_t length = sizeof value;
    descriptor->GetAttribute(field, &value, &length, record, eDriverRead);
    return value;
}

void SetField64(CHDescriptor* descriptor, int32_t field, int16_t record, int64_t value) {
    if (AttributeValue* slot = descriptor->GetAttributePtr(field, record, eDriverWrite)) {
        slot->fInt64 = value;
        descriptor->MarkChanged();
    }
}

/// The most bytes of the server's row stream a later page of a forward scan grows to: a long scan makes few round
/// trips while the cache holds a bounded amount, whatever the size of the result.
constexpr int64_t kForwardPageBytes = int64_t(1) << 19;

/// The rows of the next page of a forward scan, after a page of `heldRows` rows that took `heldBytes` of the stream:
/// twice as many, as far as rows of the same size stay within kForwardPageBytes; never fewer than the first page's
/// `firstPageRows`. Without the bytes of the last page, the first page's size.
int64_t ForwardPageRows(int64_t heldRows, int64_t heldBytes, int64_t firstPageRows) {
    if (heldRows <= 0 || heldBytes <= 0)
        return firstPageRows;
    const int64_t rowBytes = std::max<int64_t>(1, heldBytes / heldRows);
    return std::max(firstPageRows, std::min(heldRows * 2, kForwardPageBytes / rowBytes));
}

} // namespace

// ---- The cache -----------------------------------------------------------------------------------------------

void CHStatement::_FlushCache() {
    fCache.Flush();
    fGetDataColumn = -1;
    fGetDataOffset = 0;
}

int64_t CHStatement::_LastRowNumber() {
    const int64_t maxRows = fMaxRows->fInt64;
    return maxRows > 0 && maxRows < fRowCount ? maxRows : fRowCount;
}

bool CHStatement::_FillCacheFromNetwork(int32_t first, int32_t last) {
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return false;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    const int64_t count = int64_t(last) - int64_t(first) + 1;
    if (count <= 0) {
        fCache.Flush();
        return false;
    }
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    if (ird == nullptr) {
        PushError(eHY000, L"Unrecoverable error: No ImplementationRowDescriptor.");
        return false;
    }
    int32_t stopCode = 0;
    const CResultCache::EPageEnd end = fCache.ReadPage(connection->GetChannel(), first, int32_t(count), &stopCode);
    connection->ReportChannelEvents();
    const bool unread = end == CResultCache::eStatusUnreadable || end == CResultCache::eValueUnreadable;
    if (unread && connection->GetReadFailure() != ServerChannel::eReadOK) {
        // No row stream is left to read: the wait ended (HYT00, HY008) or the link was lost (08S01). Either is the
        // connection's failure too, so that the page is not asked for again.
        fCache.Flush();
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
        fCache.Flush();
        connection->FlushStream();
        PushError(e40001, L"Can't get value.");
    }
    // The lengths of the character and binary columns as the page shows them.
    const int16_t columns = ird->GetSQL_DESC_COUNT();
    for (int16_t column = 1; column <= columns; ++column) {
        const int64_t longest = fCache.GetLongestLength(column);
        if (longest < 0)
            continue;
        const Eodbc3Type type = fCache.GetColumnType(column);
        SetField64(ird, SQL_DESC_OCTET_LENGTH, column, longest);
        const int64_t display = type == eODBC_WCHAR ? (IsOpenQuery() ? longest : longest / 4)
                                                    : (type == eODBC_BINARY ? 2 * longest : longest);
        SetField64(ird, SQL_DESC_DISPLAY_SIZE, column, display);
    }
    return end == CResultCache::eComplete;
}

bool CHStatement::_FillCacheFromServer(int32_t first, int64_t wanted) {
    // A forward scan (the page starts where the page held ended) asks for growing pages; any other move for pages
    // of the first page's size.
    const int64_t held = fCache.GetRowCount();
    const bool forward = held > 0 && int64_t(first) == int64_t(fCache.GetBase()) + held;
    const int64_t pageRows = forward ? ForwardPageRows(held, fCache.GetPageBytes(), fCachedRowCount) : fCachedRowCount;
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHConnection* connection = _GetParentIfConnected();
        if (connection == nullptr)
            return false;
        const int64_t lastRow = _LastRowNumber();
        int64_t last = int64_t(first) - 1 + std::max<int64_t>(wanted + fRowArraySize->fInt64, pageRows);
        if (last >= lastRow)
            last = lastRow - 1;
        if (first < 0 || last < first) {
            PushError(eHY000, L"The rows asked for lie outside the result.");
            return false;
        }
        VString request("FETCH-RESULT");
        for (const auto& [name, number] : {std::pair<const char*, int64_t>{"STATEMENT-ID: ", fServerStatementID},
                                           {"COMMAND-INDEX: ", fCommandIndex},
                                           {"FIRST-ROW-INDEX: ", first},
                                           {"LAST-ROW-INDEX: ", last}}) {
            request.AppendCString("\r\n");
            request.AppendCString(name);
            request.AppendCString(std::to_string(number).c_str());
        }
        request.AppendCString("\r\nOUTPUT-MODE: RELEASE");
        VString header;
        if (connection->Request(fBuffer, request, &header, nullptr, 0) == SQL_ERROR) {
            _PushLastError(connection);
            return false;
        }
        // The page holds the rows asked for: a reply that says otherwise is not read as one.
        const auto sentList = ODBCHeaderParsing::CreateStringVector(VString("Row-Count-Sent"), header);
        int64_t sent = 0;
        if (sentList != nullptr &&
            (!ODBCHeaderParsing::ReadNumber(&sentList->front(), sent) || sent != last - first + 1)) {
            _ProtocolError(connection, L"The server announced another number of rows than asked for.");
            return false;
        }
        if (_FillCacheFromNetwork(first, int32_t(last)))
            return true;
        // A failure that the connection saw too (a status byte it could not read, a stop) is final, and the
        // fetch reports it; a page that ended on a bad value is asked once more.
        if (!connection->HasNotFailed() || attempt == 1)
            return false;
        FlushErrors();
    }
    return false;
}

// ---- Fetching ------------------------------------------------------------------------------------------------

SQLUSMALLINT* CHStatement::GetExtendedStatusArray() const { return static_cast<SQLUSMALLINT*>(fRowStatus->fPointer); }

int64_t CHStatement::_UpdateFetchOffset(int16_t orientation, int64_t offset, int64_t rowsetSize, int64_t lastRow) {
    const int64_t afterEnd = lastRow + 1;
    const int64_t current = fRowsetStart;
    const bool beforeStart = current <= 0;
    const bool pastEnd = current > lastRow;
    auto firstWithWarning = [this]() {
        PushError(e01S06, L"Offset sets the rowset in no-data zone.");
        return int64_t(1);
    };
    auto absolute = [&](int64_t k) -> int64_t {
        if (k < 0) {
            if (-k <= lastRow)
                return lastRow + k + 1;
            return -k > rowsetSize ? 0 : firstWithWarning();
        }
        if (k == 0)
            return 0;
        return k <= lastRow ? k : afterEnd;
    };
    switch (orientation) {
    case SQL_FETCH_NEXT: {
        if (beforeStart)
            return 1;
        if (pastEnd)
            return afterEnd;
        // The rowset size of the fetch that made the current rowset.
        const int64_t step = fRowsetSize > 0 ? fRowsetSize : rowsetSize;
        return current + step <= lastRow ? current + step : afterEnd;
    }
    case SQL_FETCH_FIRST:
        return 1;
    case SQL_FETCH_LAST:
        return rowsetSize <= lastRow ? lastRow - rowsetSize + 1 : 1;
    case SQL_FETCH_PRIOR:
        if (beforeStart || current == 1)
            return 0;
        if (pastEnd)
            return lastRow < rowsetSize ? firstWithWarning() : lastRow - rowsetSize + 1;
        return current > rowsetSize ? current - rowsetSize : firstWithWarning();
    case SQL_FETCH_ABSOLUTE:
        return absolute(offset);
    case SQL_FETCH_RELATIVE:
        if ((beforeStart && offset > 0) || (pastEnd && offset < 0))
            return absolute(offset);
        if (beforeStart)
            return 0;
        if (pastEnd)
            return afterEnd;
        if (current + offset < 1) {
            if (current == 1)
                return 0;
            return -offset > rowsetSize ? 0 : firstWithWarning();
        }
        return current + offset <= lastRow ? current + offset : afterEnd;
    case SQL_FETCH_BOOKMARK: {
        // The driver's bookmarks are 0-based row indexes.
        const auto* bookmark = static_cast<const int32_t*>(_SlotPointer(SQL_ATTR_FETCH_BOOKMARK_PTR));
        const int64_t row = bookmark != nullptr ? int64_t(*bookmark) + 1 + offset : current;
        return row < 1 ? 0 : (row > lastRow ? afterEnd : row);
    }
    default:
        return current;
    }
}

bool CHStatement::_CreateTargetDescArray(CHDescriptor* ird, CHDescriptor* ard) {
    std::vector<TargetDesc>& targets = fTargets;
    const int64_t bindType = fRowBindType->fInt64;
    if (ard == fTargetsARD && ird == fTargetsIRD && ard->GetGeneration() == fTargetsARDGeneration &&
        ird->GetGeneration() == fTargetsIRDGeneration && bindType == fTargetsBindType)
        return true;
    const int16_t columns = ird->GetSQL_DESC_COUNT();
    const int16_t bound = ard->GetSQL_DESC_COUNT();
    const int32_t version = GetODBCVersion();
    try {
        targets.assign(size_t(std::max<int16_t>(columns, 0)) + 1, TargetDesc());
    } catch (const std::bad_alloc&) {
        PushError(eHY001, L"Can't create fetch pointers.");
        return false;
    }
    for (int16_t column = 0; column <= columns; ++column) {
        TargetDesc& target = targets[size_t(column)];
        target.fSQLType = ODBCParsing::ODBC3Datatype(Field16(ird, SQL_DESC_CONCISE_TYPE, column), SQL_OV_ODBC3);
        target.fValueType = fCache.GetColumnType(column);
        if (column > bound)
            continue;
        target.fData = reinterpret_cast<void*>(Field64(ard, SQL_DESC_DATA_PTR, column));
        target.fIndicator = reinterpret_cast<SQLLEN*>(Field64(ard, SQL_DESC_INDICATOR_PTR, column));
        target.fOctetLength = reinterpret_cast<SQLLEN*>(Field64(ard, SQL_DESC_OCTET_LENGTH_PTR, column));
        target.fBufferLength = Field64(ard, SQL_DESC_OCTET_LENGTH, column);
        target.fCType = ODBCParsing::ODBC3Datatype(Field16(ard, SQL_DESC_CONCISE_TYPE, column), version);
        target.fScale = Field16(ard, SQL_DESC_SCALE, column);
        target.fPrecision = Field16(ard, SQL_DESC_PRECISION, column);
        const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
        target.fByteSize = ODBCParsing::GetByteSize(cType, target.fBufferLength);
        // Column-wise, a fixed-size type's elements are as long as the type, whatever length it was bound with.
        target.fStride = bindType != SQL_BIND_BY_COLUMN ? bindType : target.fByteSize;
        target.fIndicatorStride = bindType != SQL_BIND_BY_COLUMN ? bindType : int64_t(sizeof(SQLLEN));
    }
    try {
        fBoundColumns.clear();
        for (size_t column = 0; column < targets.size(); ++column) {
            const TargetDesc& target = targets[column];
            if (target.fData == nullptr)
                continue;
            BoundColumn entry;
            entry.fColumn = int32_t(column);
            entry.fTarget = &target;
            entry.fCType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
            entry.fByteSize = std::min<int64_t>(target.fByteSize, INT32_MAX);
            entry.fUnit = TerminatorOf(entry.fCType);
            fBoundColumns.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        fBoundColumns.clear();
        PushError(eHY001, L"Can't create fetch pointers.");
        return false;
    }
    fTargetsARD = ard;
    fTargetsIRD = ird;
    fTargetsARDGeneration = ard->GetGeneration();
    fTargetsIRDGeneration = ird->GetGeneration();
    fTargetsBindType = bindType;
    return true;
}

bool CHStatement::_GrowDynamicBlock(int32_t column, int64_t size, TargetDesc& target) {
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    void* block = size > 0 && size <= INT32_MAX ? std::malloc(size_t(size)) : nullptr;
    if (ard == nullptr || block == nullptr) {
        std::free(block);
        PushError(eHY001, L"Can't allocate internal buffer.");
        return false;
    }
    if (size_t(column) < fDynamicBlocks.size() && fDynamicBlocks[size_t(column)] == target.fData) {
        if (target.fBufferLength != 0)
            std::free(fDynamicBlocks[size_t(column)]);
    } else {
        fDynamicBlocks.resize(std::max(fDynamicBlocks.size(), size_t(column) + 1), nullptr);
    }
    fDynamicBlocks[size_t(column)] = block;
    SetField64(ard, SQL_DESC_DATA_PTR, int16_t(column), int64_t(reinterpret_cast<intptr_t>(block)));
    SetField64(ard, SQL_DESC_LENGTH, int16_t(column), size);
    SetField64(ard, SQL_DESC_OCTET_LENGTH, int16_t(column), size);
    target.fData = block;
    target.fBufferLength = size;
    return true;
}

CHStatement::ConvertSettings CHStatement::_GetConvertSettings() {
    ConvertSettings settings;
    settings.fBindOffset =
        fRowBindOffset->fPointer != nullptr ? *static_cast<const SQLLEN*>(fRowBindOffset->fPointer) : 0;
    settings.fDynamic = _IsDynamicBind();
    settings.fCharSet = GetCharSet();
    return settings;
}

inline bool CHStatement::_DeliverWhole(const VValueSingle* value, ERowForm kind, const uint8_t* form,
                                       const TargetDesc& target, int64_t row, const ConvertSettings& settings) {
    const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
    const int64_t bindOffset = settings.fBindOffset;
    auto* data = static_cast<char*>(target.fData) + bindOffset + row * target.fStride;
    const int64_t byteSize = std::min<int64_t>(target.fByteSize, INT32_MAX);
    int32_t total = 0;
    if (form != nullptr ? !CSQLParser::DeliverForm(kind, form, cType, settings.fCharSet, data, byteSize, &total)
                        : !CSQLParser::DeliverDirect(*value, cType, settings.fCharSet, data, byteSize, &total))
        return false;
    StoreWholeLength(target.fOctetLength, target.fIndicator, bindOffset + row * target.fIndicatorStride, total,
                     TerminatorOf(cType));
    return true;
}

inline bool CHStatement::_ConvertDirect(const VValueSingle* value, ERowForm kind, const uint8_t* form,
                                        const TargetDesc& target, int64_t row, int32_t column,
                                        const ConvertSettings& settings) {
    _ClearGetDataOffsetIfNeeded(column);
    if ((value == nullptr && form == nullptr) || fGetDataOffset != 0 || target.fData == nullptr ||
        !_DeliverWhole(value, kind, form, target, row, settings))
        return false;
    // As the general path gives a value delivered whole as its first piece: nothing cut, nothing to grow.
    const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
    fGetDataOffset = std::max<int64_t>(std::min<int64_t>(target.fByteSize, INT32_MAX) - TerminatorOf(cType), 0);
    return true;
}

CHStatement::EConverted CHStatement::_ConvertColumn(const VValueSingle* value, const TargetDesc& given, int64_t row,
                                                    int32_t column, const ConvertSettings& settings,
                                                    CSQLParser& parser) {
    // The callers have tried the direct delivery: this is the general conversion, from the column's piece on.
    _ClearGetDataOffsetIfNeeded(column);
    TargetDesc target = given;
    const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
    const int64_t bindOffset = settings.fBindOffset;
    auto* data = Advanced(static_cast<char*>(target.fData), bindOffset + row * target.fStride);
    SQLLEN* indicator = Advanced(target.fIndicator, bindOffset + row * target.fIndicatorStride);
    SQLLEN* octetLength = Advanced(target.fOctetLength, bindOffset + row * target.fIndicatorStride);
    const bool dynamic = settings.fDynamic;
    const int64_t unit = TerminatorOf(cType);
    int64_t byteSize = std::min<int64_t>(target.fByteSize, INT32_MAX);

    auto deliverNull = [&]() {
        if (cType == eODBC_CHAR && byteSize >= 2)
            data[0] = 0;
        else if (cType == eODBC_WCHAR && byteSize >= 5)
            std::memset(data, 0, sizeof(wchar_t));
        else if (dynamic && data != nullptr && unit == 0 && byteSize > 0)
            // The driver's own buffer holds no stale or unset bytes where the value is NULL.
            std::memset(data, 0, size_t(byteSize));
        if (indicator != nullptr) {
            *indicator = SQL_NULL_DATA;
        } else if (!dynamic) {
            PushError(e22002, L"A NULL value was fetched into a column bound without an indicator.");
            return eFailed;
        }
        return eDelivered;
    };
    if (value == nullptr)
        return deliverNull();

    const int64_t offset = fGetDataOffset;
    parser._Init(settings.fCharSet);
    parser.SetCType(cType);
    parser.SetPrecision(target.fPrecision);
    if (data != nullptr && byteSize > 0)
        parser._AdoptBuffer(data, int32_t(byteSize));
    const CSQLParser::EConversion converted = parser._Init(*value, target.fScale, offset);
    if (converted == CSQLParser::eOutOfRange) {
        PushError(e22003, L"The value does not fit the column's C type.");
        return eFailed;
    }
    if (converted == CSQLParser::eNotConvertible) {
        PushError(e07006, L"The value cannot be converted into the column's C type.");
        return eFailed;
    }
    if (converted == CSQLParser::eInvalidCharacter) {
        PushError(e22018, L"The text is no value of the column's C type.");
        return eFailed;
    }
    if (IsMSAccess() && cType == eODBC_TYPE_TIMESTAMP && value->GetValueInfo()->GetKind() == corv::VK_DURATION &&
        data != nullptr && byteSize >= int64_t(sizeof(TIMESTAMP_STRUCT))) {
        auto* stamp = reinterpret_cast<TIMESTAMP_STRUCT*>(data);
        if (stamp->year == 0 && stamp->month == 0 && stamp->day == 0) {
            int16_t now[7] = {};
            corv::VSystem::GetSystemLocalTime(now);
            stamp->year = now[0];
            stamp->month = SQLUSMALLINT(now[1]);
            stamp->day = SQLUSMALLINT(now[2]);
        }
    }
    const int64_t total = parser.GetTotalLength();
    // A later piece that finds everything delivered: nothing is left.
    if (offset > 0 && offset >= total)
        return deliverNull();
    int64_t remaining = total - offset;
    fGetDataOffset = offset + std::max<int64_t>(byteSize - unit, 0);
    EConverted result = eDelivered;
    if (remaining > byteSize) {
        if (dynamic && offset == 0) {
            if (!_GrowDynamicBlock(column, remaining, target))
                return eFailed;
            data = static_cast<char*>(target.fData);
            byteSize = remaining;
            parser._Init(settings.fCharSet);
            parser.SetCType(cType);
            parser._AdoptBuffer(data, int32_t(byteSize));
            parser._Init(*value, target.fScale, 0);
            fGetDataOffset = std::max<int64_t>(byteSize - unit, 0);
        } else if (cType == eODBC_CHAR || cType == eODBC_WCHAR || cType == eODBC_BINARY) {
            PushError(e01004);
            result = eTruncated;
        }
    }
    const SQLLEN length = static_cast<SQLLEN>(remaining - unit);
    if (octetLength != nullptr)
        *octetLength = length;
    if (indicator != nullptr && indicator != octetLength)
        *indicator = 0;
    return result;
}

int64_t CHStatement::_FetchRowSetFromCache(int64_t start, int64_t rowsetSize, int64_t lastRow,
                                           SQLUSMALLINT* statusArray) {
    CSQLParser parser;
    const ConvertSettings settings = _GetConvertSettings();
    const int64_t bindOffset = settings.fBindOffset;
    int64_t delivered = 0;
    bool errorRows = false;
    for (int64_t number = start; number <= lastRow && delivered < rowsetSize; ++number) {
        if (delivered > 0) {
            fGetDataColumn = -1;
            fGetDataOffset = 0;
        }
        const int64_t index = number - 1;
        if (!fCache.Holds(index) && !_FillCacheFromServer(int32_t(index), rowsetSize - delivered))
            break;
        uint16_t status = fCache.GetRowStatus(index);
        errorRows |= status == SQL_ROW_ERROR;
        const CResultCache::RowForms forms = fCache.GetRowForms(index);
        for (const BoundColumn& bound : fBoundColumns) {
            // A fetch starts every column at its first piece and leaves no SQLGetData offset behind: a value
            // delivered whole needs none of the piece bookkeeping of _ConvertDirect.
            const TargetDesc& target = *bound.fTarget;
            ERowForm kind = ERowForm::eNone;
            const uint8_t* form = forms.Get(bound.fColumn, &kind);
            int32_t total = 0;
            if (form != nullptr && CSQLParser::FormDeliveryOf(kind)(form, bound.fCType, settings.fCharSet,
                                                                    static_cast<char*>(target.fData) + bindOffset +
                                                                        delivered * target.fStride,
                                                                    bound.fByteSize, &total)) {
                StoreWholeLength(target.fOctetLength, target.fIndicator,
                                 bindOffset + delivered * target.fIndicatorStride, total, bound.fUnit);
                continue;
            }
            const VValueSingle* value = nullptr;
            if (!fCache.GetValue(index, bound.fColumn, &value)) {
                PushError(eHY001, L"Can't allocate internal buffer.");
                status = SQL_ROW_ERROR;
                continue;
            }
            if (value != nullptr && _DeliverWhole(value, ERowForm::eNone, nullptr, target, delivered, settings))
                continue;
            const EConverted converted = _ConvertColumn(value, target, delivered, bound.fColumn, settings, parser);
            if (converted == eFailed)
                status = SQL_ROW_ERROR;
            else if (converted == eTruncated && status == SQL_ROW_SUCCESS)
                status = SQL_ROW_SUCCESS_WITH_INFO;
        }
        if (statusArray != nullptr)
            statusArray[delivered] = status;
        ++delivered;
    }
    // A row the server could not give a value of: the fetch tells it.
    if (errorRows)
        PushError(e01S01);
    return delivered;
}

SQLRETURN CHStatement::FetchScroll(int16_t orientation, int64_t offset, SQLUSMALLINT* statusArray) {
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fRowsFetched = 0;
    // A statement fetches once it was executed; rows in the cache need no connection: only a page asked of the server
    // makes sure it is alive.
    if (!fExecuted) {
        PushError(eHY010, L"The statement was not executed.");
        return GetReturnCode();
    }
    CSQLHandle* parent = GetParent();
    if (parent == nullptr || parent->GetType() != eConnection || !static_cast<CHConnection*>(parent)->IsConnected()) {
        PushError(e08003, L"No database connection.");
        return GetReturnCode();
    }
    if (auto* fetched = static_cast<SQLULEN*>(fRowsFetchedPtr->fPointer))
        *fetched = 0;
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (ird == nullptr || ard == nullptr)
        PushError(eHYC00, L"Unrecoverable error: Lack of row descriptor.");
    else if (ird->GetSQL_DESC_COUNT() <= 0)
        PushError(e24000, L"The statement has no result set.");
    else if (ard->GetSQL_DESC_COUNT() > ird->GetSQL_DESC_COUNT())
        PushError(eHY000, L"Too many binded columns.");
    if (!HasNotFailed())
        return GetReturnCode();
    const int64_t rowsetSize = int64_t(fRowArraySize->fInt64);
    if (rowsetSize <= 0) {
        SetReturnCode(SQL_NO_DATA);
        return SQL_NO_DATA;
    }
    if (statusArray != nullptr) {
        for (int64_t i = 0; i < rowsetSize; ++i)
            statusArray[i] = SQL_ROW_NOROW;
    }
    const int64_t lastRow = _LastRowNumber();
    const int64_t start = _UpdateFetchOffset(orientation, offset, rowsetSize, lastRow);
    fRowsetStart = std::clamp<int64_t>(start, 0, lastRow + 1);
    fRowsetSize = rowsetSize;
    fBulkSinceFetch = false;
    int64_t delivered = 0;
    if (fRowsetStart >= 1 && fRowsetStart <= lastRow && _CreateTargetDescArray(ird, ard))
        delivered = _FetchRowSetFromCache(fRowsetStart, rowsetSize, lastRow, statusArray);
    fRowNumber->fInt64 = delivered > 0 ? fRowsetStart : 0;
    fRowsFetched = delivered;
    if (auto* fetched = static_cast<SQLULEN*>(fRowsFetchedPtr->fPointer))
        *fetched = static_cast<SQLULEN>(delivered);
    // SQLGetData starts afresh after a fetch, whatever column the fetch converted last.
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    if (delivered == 0 && HasNotFailed())
        SetReturnCode(SQL_NO_DATA);
    return GetReturnCode();
}

template <bool kOfARD>
SQLRETURN CHStatement::_GetData(uint16_t column, Eodbc3Type cType, void* buffer, SQLLEN bufferLength,
                                SQLLEN* indicator) {
    const bool firstPiece = _ClearGetDataOffsetIfNeeded(column);
    if (buffer == nullptr)
        return GetReturnCode();
    CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    if (bufferLength < 0)
        PushError(eHY090, L"You musn't provide a minus buffer length.");
    else if (ird == nullptr)
        PushError(eHYC00, L"Unrecoverable error: Lack of implementation row descriptor.");
    else if (int32_t(column) > ird->GetSQL_DESC_COUNT())
        PushError(e07009, L"Column index overflow.");
    else if (column == 0 && _SlotNumber(SQL_ATTR_USE_BOOKMARKS) == SQL_UB_OFF)
        PushError(e07009, L"The bookmark column was asked for while bookmarks are off.");
    else if (!fCursorOpen || fRowsFetched == 0 || fRowsetStart < 1 || fRowsetStart > _LastRowNumber())
        PushError(e24000, L"The cursor is not positioned on a row.");
    if (!HasNotFailed())
        return GetReturnCode();
    const int64_t index = fRowsetStart - 1;
    if (!fCache.Holds(index) && !_FillCacheFromServer(int32_t(index), 1))
        return GetReturnCode();
    if (SQLUSMALLINT* status = GetExtendedStatusArray())
        status[0] = fCache.GetRowStatus(index);
    TargetDesc target;
    target.fData = buffer;
    target.fBufferLength = bufferLength;
    SQLLEN local = 0;
    target.fIndicator = &local;
    target.fOctetLength = &local;
    target.fCType = cType;
    // SQL_ARD_TYPE takes the precision and scale of a NUMERIC value from the ARD's record of the column.
    if constexpr (kOfARD) {
        CHDescriptor* ard = GetDescriptor(SQL_ATTR_APP_ROW_DESC);
        if (ard != nullptr && int32_t(column) <= ard->GetSQL_DESC_COUNT()) {
            target.fScale = Field16(ard, SQL_DESC_SCALE, int16_t(column));
            target.fPrecision = Field16(ard, SQL_DESC_PRECISION, int16_t(column));
        }
    }
    // The column's SQL type as the targets of the last fetch hold it, while the IRD has not changed since.
    const bool known = ird == fTargetsIRD && ird->GetGeneration() == fTargetsIRDGeneration && column < fTargets.size();
    target.fSQLType =
        known ? fTargets[column].fSQLType
              : ODBCParsing::ODBC3Datatype(Field16(ird, SQL_DESC_CONCISE_TYPE, int16_t(column)), SQL_OV_ODBC3);
    target.fByteSize = ODBCParsing::GetByteSize(cType == eODBC_DEFAULT ? target.fSQLType : cType, bufferLength);
    // The application's buffer is this one; no bind offset moves it.
    ConvertSettings settings = _GetConvertSettings();
    settings.fBindOffset = 0;
    // A kept form goes straight into the buffer when it can; otherwise its value is read and converted.
    ERowForm kind = ERowForm::eNone;
    const uint8_t* form = fCache.GetRowForms(index).Get(column, &kind);
    if (form == nullptr || !_ConvertDirect(nullptr, kind, form, target, 0, column, settings)) {
        const VValueSingle* value = nullptr;
        if (!fCache.GetValue(index, column, &value)) {
            PushError(eHY001, L"Can't allocate internal buffer.");
            return GetReturnCode();
        }
        if (!_ConvertDirect(value, ERowForm::eNone, nullptr, target, 0, column, settings)) {
            CSQLParser parser;
            _ConvertColumn(value, target, 0, column, settings, parser);
        }
    }
    if (indicator != nullptr)
        *indicator = local;
    else if (local == SQL_NULL_DATA && firstPiece)
        PushError(e22002, L"A NULL value was fetched without an indicator to receive it.");
    if (!firstPiece && HasNotFailed() && local <= 0)
        SetReturnCode(SQL_NO_DATA);
    return GetReturnCode();
}

// The two forms the header's GetData and GetDataOfARD call.
template SQLRETURN CHStatement::_GetData<false>(uint16_t, Eodbc3Type, void*, SQLLEN, SQLLEN*);
template SQLRETURN CHStatement::_GetData<true>(uint16_t, Eodbc3Type, void*, SQLLEN, SQLLEN*);

// ---- Data at execution ---------------------------------------------------------------------------------------

bool CHStatement::_NeedsDataAtExec(CHDescriptor* apd, int16_t record) {
    void* data = nullptr;
    SQLLEN* indicator = nullptr;
    SQLLEN* octetLength = nullptr;
    _ParameterPointers(apd, record, &data, &indicator, &octetLength);
    return indicator != nullptr && (*indicator == SQL_DATA_AT_EXEC || *indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

int32_t CHStatement::ParamData(void** outToken) {
    CHDescriptor* apd = GetDescriptor(SQL_ATTR_APP_PARAM_DESC);
    if (apd == nullptr)
        return 0;
    int32_t current = 0;
    if (!fDataAtExecBuffers.empty()) {
        current = fDataAtExecBuffers.rbegin()->first;
        if (current > apd->GetSQL_DESC_COUNT()) {
            apd->PushError(e07009);
        } else if (_NeedsDataAtExec(apd, int16_t(current))) {
            void* data = nullptr;
            SQLLEN* indicator = nullptr;
            SQLLEN* octetLength = nullptr;
            _ParameterPointers(apd, int16_t(current), &data, &indicator, &octetLength);
            ConsumedParameter consumed;
            consumed.fIndicator = *indicator;
            consumed.fData = reinterpret_cast<void*>(Field64(apd, SQL_DESC_DATA_PTR, int16_t(current)));
            consumed.fOctetLength = Field64(apd, SQL_DESC_OCTET_LENGTH, int16_t(current));
            fConsumed.emplace(uint16_t(current), consumed);
            if (outToken == nullptr)
                return current;
            // The parameter now holds the data gathered: a fixed-size type at least its own size.
            DataAtExecBuffer& gathered = fDataAtExecBuffers[uint16_t(current)];
            const Eodbc3Type cType =
                ODBCParsing::ODBC3Datatype(Field16(apd, SQL_DESC_CONCISE_TYPE, int16_t(current)), GetODBCVersion());
            const int64_t fixed = ODBCParsing::GetByteSize(cType, 0);
            if (fixed > 0 && int64_t(gathered.fBytes.size()) < fixed)
                gathered.fBytes.resize(size_t(fixed), 0);
            if (gathered.fBytes.empty())
                gathered.fBytes.reserve(1);
            const auto size = static_cast<SQLLEN>(gathered.fBytes.size());
            SetField64(apd, SQL_DESC_DATA_PTR, int16_t(current),
                       int64_t(reinterpret_cast<intptr_t>(gathered.fBytes.data())));
            SetField64(apd, SQL_DESC_OCTET_LENGTH, int16_t(current), size);
            *indicator = gathered.fNull ? SQL_NULL_DATA : size;
        }
    }
    for (int16_t k = int16_t(current + 1); k <= apd->GetSQL_DESC_COUNT(); ++k) {
        if (!_NeedsDataAtExec(apd, k))
            continue;
        if (outToken != nullptr) {
            try {
                fDataAtExecBuffers[uint16_t(k)];
            } catch (const std::bad_alloc&) {
                PushError(eHY001);
                return 0;
            }
            *outToken = reinterpret_cast<void*>(Field64(apd, SQL_DESC_DATA_PTR, k));
        }
        return k;
    }
    return 0;
}

SQLRETURN CHStatement::PutData(const void* data, SQLLEN length) {
    CHDescriptor* apd = GetDescriptor(SQL_ATTR_APP_PARAM_DESC);
    if (apd == nullptr || fDataAtExecBuffers.empty()) {
        PushError(eHY010, L"Put data was called when there was no data-at-exec binded value.");
        return GetReturnCode();
    }
    const auto current = int16_t(fDataAtExecBuffers.rbegin()->first);
    if (current > apd->GetSQL_DESC_COUNT()) {
        apd->PushError(e07009);
        PushError(eHY010, L"Put data was called when there was no data-at-exec binded value.");
        return GetReturnCode();
    }
    if (!_NeedsDataAtExec(apd, current)) {
        PushError(eHY010, L"Put data was called when there was no data-at-exec binded value.");
        return GetReturnCode();
    }
    const Eodbc3Type cType = ODBCParsing::ODBC3Datatype(Field16(apd, SQL_DESC_CONCISE_TYPE, current), GetODBCVersion());
    DataAtExecBuffer& gathered = fDataAtExecBuffers[uint16_t(current)];
    if (length == SQL_NULL_DATA) {
        gathered.fNull = true;
        return GetReturnCode();
    }
    int64_t count = length;
    if (data == nullptr)
        count = 0;
    else if (length == SQL_NTS)
        count = cType == eODBC_CHAR ? int64_t(std::strlen(static_cast<const char*>(data)))
                : cType == eODBC_WCHAR
                    ? int64_t(std::wcslen(static_cast<const wchar_t*>(data))) * int64_t(sizeof(wchar_t))
                    : 0;
    else if (length < 0)
        count = 0;
    try {
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (cType == eODBC_WCHAR) {
            // The text keeps a zero character after it: the new piece goes over the old one's terminator.
            const size_t end = gathered.fBytes.size() >= sizeof(wchar_t) ? gathered.fBytes.size() - sizeof(wchar_t) : 0;
            gathered.fBytes.resize(end);
            gathered.fBytes.insert(gathered.fBytes.end(), bytes, bytes + count);
            gathered.fBytes.insert(gathered.fBytes.end(), sizeof(wchar_t), 0);
        } else if (count > 0) {
            gathered.fBytes.insert(gathered.fBytes.end(), bytes, bytes + count);
        }
    } catch (const std::bad_alloc&) {
        PushError(eHY001, L"Can't allocate the data-at-execution buffer.");
    } catch (const std::length_error&) {
        PushError(eHY001, L"Can't allocate the data-at-execution buffer.");
    }
    return GetReturnCode();
}

void CHStatement::_FlushDataAtExecTotalBuffers() {
    CHDescriptor* apd = GetDescriptor(SQL_ATTR_APP_PARAM_DESC);
    // The application's token, length and indicator come back before the buffers go: nothing points at them.
    for (const auto& [number, consumed] : fConsumed) {
        if (apd == nullptr || int32_t(number) > apd->GetSQL_DESC_COUNT())
            continue;
        const auto record = int16_t(number);
        SetField64(apd, SQL_DESC_DATA_PTR, record, int64_t(reinterpret_cast<intptr_t>(consumed.fData)));
        SetField64(apd, SQL_DESC_OCTET_LENGTH, record, consumed.fOctetLength);
        void* data = nullptr;
        SQLLEN* indicator = nullptr;
        SQLLEN* octetLength = nullptr;
        _ParameterPointers(apd, record, &data, &indicator, &octetLength);
        if (indicator != nullptr)
            *indicator = consumed.fIndicator;
    }
    fConsumed.clear();
    fDataAtExecBuffers.clear();
}

// ---- Local result sets ---------------------------------------------------------------------------------------

void CHStatement::BuildEmptyResultSet(const ColumnDescriptor* columns, int32_t count) {
    if (columns == nullptr || count <= 0)
        return;
    CloseCursor();
    auto list = [] { return std::make_unique<std::vector<VString>>(); };
    fColumnAliasesList = list();
    fColumnTypesList = list();
    fColumnUpdateabilityList = list();
    for (int32_t i = 0; i < count; ++i) {
        fColumnAliasesList->push_back(VString(columns[i].fName));
        fColumnTypesList->push_back(VString(columns[i].fTypeName));
        fColumnUpdateabilityList->push_back(VString("N"));
    }
    fResultTypeList = list();
    fResultTypeList->push_back(VString("Row-Set"));
    fColumnCountList = list();
    fColumnCountList->push_back(VString(std::to_string(count).c_str()));
    fRowCountList = list();
    fRowCountList->push_back(VString("0"));
    LoadResultSet();
    fExecuted = true;
}

void CHStatement::AddToRowSet(CRow* row) {
    if (row == nullptr)
        return;
    if (!fCache.AppendRow(row)) {
        PushError(eHY001, L"Can't allocate internal buffer.");
        return;
    }
    fRowCount = fCache.GetRowCount();
    fUpdateCount = fRowCount;
    fUpdateCountKnown = true;
    if (CHDescriptor* ird = GetDescriptor(SQL_ATTR_IMP_ROW_DESC))
        ird->UpdateSQL_ATTR_ROWS_FETCHED_PTR(static_cast<SQLULEN>(fRowCount));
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
    internal->SetAttribute(SQLORVANE_ATTR_DYNAMIC_BIND, reinterpret_cast<void*>(intptr_t(kDynamicBind)), 0, 0,
                           eDriverWrite);
    if (HasNotFailed() && internal->HasNotFailed())
        internal->Prepare(query);
    if (HasNotFailed() && internal->HasNotFailed())
        internal->Execute();
    if (!internal->HasNotFailed()) {
        // The query's failure is this statement's: its result stays empty.
        _PushLastError(internal.get());
        return false;
    }
    const int64_t rows = internal->fRowCount;
    CHDescriptor* internalIRD = internal->GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
    CHDescriptor* ard = internal->GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    const int16_t columns = internalIRD != nullptr ? internalIRD->GetSQL_DESC_COUNT() : 0;
    if (count > 0 && columns < count) {
        PushError(eHY000, L"The server answered a catalog query with too few columns.");
        return false;
    }
    // The callback reads each column in the C type it asked for, whatever type the server announced.
    for (int16_t column = 1; column <= count && ard != nullptr && ard->GetSQL_DESC_COUNT() >= column; ++column)
        ard->Bind(column, cTypes[column - 1], reinterpret_cast<void*>(Field64(ard, SQL_DESC_DATA_PTR, column)),
                  kDynamicBlockSize, nullptr);
    std::vector<CRow*> kept;
    if (rows > 0 && columns > 0) {
        std::vector<void*> buffers(size_t(columns), nullptr);
        internalIRD->Bind(0, eODBC_INTEGER, nullptr, 4, nullptr);
        for (int64_t i = 0; i < rows && HasNotFailed(); ++i) {
            const SQLRETURN fetched = internal->FetchScroll(SQL_FETCH_NEXT, 1, nullptr);
            if (fetched != SQL_SUCCESS && fetched != SQL_SUCCESS_WITH_INFO) {
                if (!internal->HasNotFailed())
                    PushError(eHY000, L"Internal error");
                break;
            }
            // The bookmark is the row's index within this statement's result.
            auto row = std::make_unique<CRow>();
            row->push_back(new (std::nothrow) corv::VLong8(int64_t(fCache.GetRowCount()) + int64_t(kept.size())));
            for (int16_t column = 1; column <= columns; ++column) {
                buffers[size_t(column - 1)] =
                    ard != nullptr ? reinterpret_cast<void*>(Field64(ard, SQL_DESC_DATA_PTR, column)) : nullptr;
                if (buffers[size_t(column - 1)] == nullptr)
                    PushError(eHY001, L"Memory allocation error.\nCan't allocate internal buffer");
            }
            if (row->front() == nullptr)
                PushError(eHY001, L"Can't allocate internal buffer.");
            if (!HasNotFailed()) {
                for (VValueSingle* value : *row)
                    delete value;
                break;
            }
            if (callback(*row, buffers.data(), userData)) {
                kept.push_back(row.release());
            } else {
                for (VValueSingle* value : *row)
                    delete value;
            }
        }
    }
    const bool any = !kept.empty();
    for (CRow* row : kept)
        AddToRowSet(row);
    return any;
}
