// The entry points of statements: binding, describing, preparing and executing, data at execution, the cancel,
// results and row counts, fetching and SQLGetData, closing the cursor, and positioned and bulk changes.
#include "corvel/text/VString.h"

#include "driver/api/ODBCEntry.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/StringUtils.h"
#include "driver/convert/TypeTable.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

SQLRETURN internalSQLPrepare(CHStatement* statement, const SQLWCHAR* text, SQLINTEGER length) {
    corv::VString request;
    StringUtils::VStringFromODBCWString(text, length, request, false);
    if (request.IsEmpty())
        return statement->PushError(eHY090);
    statement->Prepare(request);
    return statement->GetReturnCode();
}

/// SQL_NEED_DATA, when the statement's work answered it, becomes its stored code.
SQLRETURN StoreNeedData(CHStatement* statement, SQLRETURN answer) {
    if (answer == SQL_NEED_DATA && statement->Succeeded())
        statement->SetReturnCode(SQL_NEED_DATA);
    return statement->GetReturnCode();
}

SQLRETURN internalSQLMoreResults(CHStatement* statement) {
    const SQLRETURN loaded = statement->LoadResultSet();
    if (loaded != SQL_SUCCESS && loaded != SQL_SUCCESS_WITH_INFO)
        return loaded;
    return statement->LoadUpdateCount();
}

/// What a negative buffer length is told.
constexpr const wchar_t* kMinusBufferLength = CHStatement::kNegativeBufferLengthText;

/// The buffer through which SQLDescribeColW reads a column name: 1023 characters and a terminator.
constexpr int32_t kColumnNameBytes = 4096;

/// The highest record number a descriptor holds.
constexpr SQLUSMALLINT kMaxRecordNumber = CHStatement::kMaxRecordNumber;
/// The buffer length SQLBindParam binds with: the one it is not given.
constexpr SQLLEN kSQLBindParamBufferLength = 256;

/// SQL_ARD_TYPE of SQLGetData: the type the application's row descriptor gives the column; 07009 when it has no
/// record of it.
[[gnu::noinline]] SQLSMALLINT ARDTypeOf(CHStatement* statement, SQLUSMALLINT column) {
    CHDescriptor* ard = statement->GetDescriptor(SQL_ATTR_APP_ROW_DESC);
    if (ard == nullptr || int32_t(column) > ard->GetSQL_DESC_COUNT()) {
        statement->PushError(e07009, L"SQL_ARD_TYPE for a column the ARD has no record of.");
        return 0;
    }
    SQLSMALLINT type = 0;
    int32_t length = sizeof type;
    ard->GetAttribute(SQL_DESC_CONCISE_TYPE, &type, &length, SQLSMALLINT(column), eDriverRead);
    return type;
}

/// The statement's descriptor of the attribute; HY000 when it has none.
CHDescriptor* DescriptorOf(CHStatement* statement, int32_t attribute) {
    CHDescriptor* descriptor = statement->GetDescriptor(attribute);
    if (descriptor == nullptr)
        statement->PushError(eHY000, L"Unrecoverable error: Lack of application descriptor.");
    return descriptor;
}

/// Makes sure the descriptor holds the record, then binds it; stops at the first failure.
void BindRecord(CHStatement* statement, CHDescriptor* descriptor, SQLUSMALLINT number, Eodbc3Type type, SQLPOINTER data,
                SQLLEN length, SQLLEN* indicator) {
    if (descriptor->GetSQL_DESC_COUNT() < int32_t(number))
        descriptor->SetSQL_DESC_COUNT(int16_t(number));
    if (statement->Succeeded())
        descriptor->Bind(int16_t(number), type, data, length, indicator);
}

/// How SQLDescribeColW and SQLColAttributeW show a column: the SQL type the IRD describes it with, as the
/// application's version and the compatibility switches show it, and its column size. Both calls give the same.
struct ShownColumn {
    /// The IRD's type (ODBC 3), before it is shown.
    Eodbc3Type fDescribed = eODBC_UNKNOWN;
    SQLSMALLINT fType = SQL_UNKNOWN_TYPE;
    SQLULEN fSize = 0;
};

/// The column of the IRD record; false when the record cannot be read (the IRD then holds the failure).
bool ShowColumn(CHStatement* statement, CHDescriptor* ird, int16_t record, ShownColumn& out) {
    SQLSMALLINT concise = SQL_UNKNOWN_TYPE;
    int32_t length = sizeof concise;
    ird->GetAttribute(SQL_DESC_CONCISE_TYPE, &concise, &length, record, eDriverRead);
    SQLLEN maximum = 0;
    length = sizeof maximum;
    ird->GetAttribute(SQL_DESC_LENGTH, &maximum, &length, record, eDriverRead);
    if (!ird->Succeeded())
        return false;
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(concise, SQL_OV_ODBC3);
    out.fDescribed = type;
    // A text or bytes column is as long as its longest value can be; the other types have the size ODBC gives them.
    // The column's record keeps its own code, unless a compatibility switch shows the texts as its applications read
    // them.
    const TypeDescription described =
        TypeTable::Describe(type, maximum, TypeUse::eResult, statement->GetTypeSwitches());
    const bool switched = described.fRow != nullptr && described.fReported != described.fRow->fReported;
    out.fType = statement->GetShownType(switched ? described.fReported : concise);
    out.fSize = static_cast<SQLULEN>(described.fColumnSize);
    return true;
}

} // namespace

// ---- Binding and describing --------------------------------------------------------------------------

SQLRETURN ODBCEntry::SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT inputOutput,
                                      SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                                      SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                                      SQLLEN* indicator) {
    return WithHandle<CHStatement, NeedData::SQLBindParameter>(handle, eStatement, [&](CHStatement* statement) {
        // A parameter without a value pointer is NULL or comes at execution: its indicator says which.
        if (value == nullptr && indicator == nullptr) {
            statement->PushError(eHY009, L"The application provided a null inParameterValuePtr.");
            return;
        }
        if (bufferLength < 0) {
            statement->PushError(eHY090, kMinusBufferLength);
            return;
        }
        const int32_t version = statement->GetODBCVersion();
        const Eodbc3Type sqlType = ODBCParsing::ODBC3Datatype(parameterType, version);
        // SQL_C_DEFAULT reads the buffer as the C type of the SQL type; a code that is no C type is refused, not
        // read as another type.
        Eodbc3Type type = ODBCParsing::ODBC3Datatype(valueType, version);
        if (type == eODBC_DEFAULT)
            type = sqlType;
        if (type == eODBC_UNKNOWN)
            statement->PushError(eHY003, L"The parameter Type wasn't a valid data type.");
        else if (sqlType == eODBC_DEFAULT || sqlType == eODBC_UNKNOWN)
            statement->PushError(eHY004, L"The ParameterType argument is no SQL data type.");
        else if (number == 0)
            statement->PushError(e07009,
                                 L"Null ColumnNumber argument supported for SQLBindCol, not for SQLBindParameter.");
        else if (number > kMaxRecordNumber)
            statement->PushError(e07009, L"The ParameterNumber argument is above 32767.");
        if (!statement->Succeeded())
            return;
        if (CHDescriptor* apd = DescriptorOf(statement, SQL_ATTR_APP_PARAM_DESC)) {
            BindRecord(statement, apd, number, type, value, bufferLength, indicator);
            // An unsigned integer is read as one: its normalised type is that of the signed one of its size.
            if (statement->Succeeded() && ODBCParsing::IsUnsignedCType(valueType))
                apd->SetUnsigned(SQLSMALLINT(number), true);
        }
        // The parameter's SQL type, column size and decimal digits are the IPD record's, as the application gave
        // them: the value travels as that type.
        CHDescriptor* ipd = statement->Succeeded() ? DescriptorOf(statement, SQL_ATTR_IMP_PARAM_DESC) : nullptr;
        if (ipd != nullptr) {
            if (ipd->GetSQL_DESC_COUNT() < int32_t(number))
                ipd->SetSQL_DESC_COUNT(int16_t(number));
            ipd->TypeParameter(SQLSMALLINT(number), parameterType, columnSize, decimalDigits, inputOutput);
        }
    });
}

SQLRETURN ODBCEntry::SQLBindParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT valueType,
                                  SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                                  SQLLEN* indicator) {
    // The driver manager may bring an application's SQLBindParameter here without its buffer length,
    // and the indicator is often set only before the execution: nothing is sized by what it holds
    // now. The execution reads the lengths from the indicator.
    return SQLBindParameter(statement, number, SQL_PARAM_INPUT, valueType, parameterType, columnSize, digits, value,
                            kSQLBindParamBufferLength, indicator);
}

SQLRETURN ODBCEntry::SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                SQLLEN bufferLength, SQLLEN* indicator) {
    return WithHandle<CHStatement, NeedData::SQLBindCol>(handle, eStatement, [&](CHStatement* statement) {
        statement->BindColumn(column, type, target, bufferLength, indicator);
        statement->SetOpenQueryFetchIndicator(column, true);
    });
}

SQLRETURN ODBCEntry::SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return WithHandle<CHStatement, NeedData::SQLDescribeParam>(handle, eStatement, [&](CHStatement* statement) {
        // The server's description of the marker, whatever type the application bound it with.
        if (number == 0 || int32_t(number) > statement->GetMarkerCount()) {
            statement->PushError(e07009);
            return;
        }
        Eodbc3Type valueType = statement->GetDescribedParameterType(number);
        // A marker the server did not describe takes whatever a text holds.
        if (valueType == eODBC_UNKNOWN)
            valueType = eODBC_WCHAR;
        // A parameter is described as a column of its type is, a text or bytes one with the longest value its
        // type holds: a size of 0 would read as no limit.
        const TypeDescription described =
            TypeTable::Describe(valueType, 0, TypeUse::eParameter, statement->GetTypeSwitches());
        if (type != nullptr)
            *type = statement->GetShownType(described.fReported);
        if (size != nullptr)
            *size = static_cast<SQLULEN>(described.fColumnSize);
        if (digits != nullptr)
            *digits = described.fRow != nullptr && described.fRow->HasDecimalDigits() ? described.fRow->fDecimalDigits
                                                                                      : SQLSMALLINT(0);
        if (nullable != nullptr)
            *nullable = SQL_NULLABLE;
    });
}

SQLRETURN ODBCEntry::SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count) {
    return WithHandle<CHStatement, NeedData::SQLNumParams>(handle, eStatement, [&](CHStatement* statement) {
        // The markers of the text prepared, whatever the application bound.
        if (count != nullptr)
            *count = SQLSMALLINT(std::min<int32_t>(statement->GetMarkerCount(), kMaxRecordNumber));
    });
}

SQLRETURN ODBCEntry::SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
    return WithHandle<CHStatement, NeedData::SQLNumResultCols>(handle, eStatement, [&](CHStatement* statement) {
        CHDescriptor* ird = statement->GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
        if (count != nullptr && ird != nullptr)
            *count = ird->GetSQL_DESC_COUNT();
    });
}

SQLRETURN ODBCEntry::SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                     SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                     SQLSMALLINT* nullable) {
    return WithHandle<CHStatement, NeedData::SQLDescribeColW>(handle, eStatement, [&](CHStatement* statement) {
        if (bufferLength < 0) {
            statement->PushError(eHY090, kMinusBufferLength);
            return;
        }
        CHDescriptor* ird = statement->GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
        if (ird == nullptr) {
            statement->PushError(eHYC00, L"Unrecoverable error: Lack of implementation row descriptor.");
            return;
        }
        if (int32_t(column) > ird->GetSQL_DESC_COUNT()) {
            statement->PushError(e07009);
            return;
        }
        const auto record = SQLSMALLINT(column);
        if ((name != nullptr && bufferLength != 0) || nameLength != nullptr) {
            // The name passes through a buffer of 1023 characters and a terminator.
            alignas(4) unsigned char colName[kColumnNameBytes];
            std::memset(colName, 0, sizeof(SQLWCHAR));
            int32_t length = kColumnNameBytes;
            ird->GetAttribute(SQL_DESC_NAME, colName, &length, record, eDriverRead);
            const int32_t characters =
                std::min<int32_t>(length, kColumnNameBytes - int32_t(sizeof(SQLWCHAR))) / int32_t(sizeof(SQLWCHAR));
            if (name != nullptr && bufferLength > 0) {
                const int32_t room = std::min<int32_t>(characters, bufferLength - 1);
                std::memcpy(name, colName, size_t(room) * sizeof(SQLWCHAR));
                name[room] = 0;
                if (room < characters)
                    statement->PushError(e01004);
            }
            if (nameLength != nullptr)
                *nameLength = SQLSMALLINT(std::min<int32_t>(length / int32_t(sizeof(SQLWCHAR)), 32767));
        }
        ShownColumn shown;
        if (!ShowColumn(statement, ird, record, shown))
            return;
        if (type != nullptr)
            *type = shown.fType;
        if (size != nullptr)
            *size = shown.fSize;
        if (digits != nullptr && ird->Succeeded())
            *digits = ird->GetDecimalDigits(record);
        if (nullable != nullptr && ird->Succeeded()) {
            SQLSMALLINT value = 0;
            int32_t length = sizeof value;
            ird->GetAttribute(SQL_DESC_NULLABLE, &value, &length, record, eDriverRead);
            *nullable = value;
        }
    });
}

SQLRETURN ODBCEntry::SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                      SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
    return WithHandle<CHStatement, NeedData::SQLColAttributeW>(handle, eStatement, [&](CHStatement* statement) {
        if (textLength != nullptr)
            *textLength = 0;
        int32_t mapped = field;
        switch (field) {
        case SQL_COLUMN_COUNT:
        case SQL_DESC_COUNT:
            mapped = SQL_DESC_COUNT;
            break;
        case SQL_COLUMN_NAME:
        case SQL_DESC_NAME:
            mapped = SQL_DESC_NAME;
            break;
        case SQL_COLUMN_TYPE:
            mapped = SQL_DESC_CONCISE_TYPE;
            break;
        case SQL_COLUMN_LENGTH:
            // ODBC 2's length: the bytes of a value in the column's default C type, the octet length.
            mapped = SQL_DESC_OCTET_LENGTH;
            break;
        case SQL_COLUMN_NULLABLE:
        case SQL_DESC_NULLABLE:
            mapped = SQL_DESC_NULLABLE;
            break;
        case SQL_COLUMN_TABLE_NAME:
            mapped = SQL_DESC_BASE_TABLE_NAME;
            break;
        default:
            break;
        }
        const int32_t usable =
            bufferLength == SQL_NTS ? 1028 : (bufferLength >= 9 ? int32_t(uint16_t(bufferLength)) : 0);
        if (number == nullptr && textLength == nullptr && (text == nullptr || usable == 0))
            return;
        CHDescriptor* ird = statement->GetDescriptor(SQL_ATTR_IMP_ROW_DESC);
        if (ird == nullptr) {
            statement->PushError(eHYC00, L"Unrecoverable error: Lack of implementation row descriptor.");
            return;
        }
        if (mapped != SQL_DESC_COUNT && int32_t(column) > ird->GetSQL_DESC_COUNT()) {
            statement->PushError(e07009, L"Column index overflow.");
            return;
        }
        // ODBC 2's precision and scale are the column size and the decimal digits, as SQLDescribeColW gives them,
        // not the descriptor's fields of the same names (a timestamp's precision is its 23 characters, not the 3
        // digits of its fraction).
        if (field == SQL_COLUMN_PRECISION || field == SQL_COLUMN_SCALE) {
            ShownColumn shown;
            if (!ShowColumn(statement, ird, int16_t(column), shown))
                return;
            const SQLLEN value = field == SQL_COLUMN_PRECISION ? static_cast<SQLLEN>(shown.fSize)
                                                               : SQLLEN(ird->GetDecimalDigits(int16_t(column)));
            if (number != nullptr && ird->Succeeded())
                *number = value;
            return;
        }
        // A column attribute passes through a buffer of 255 characters and a terminator.
        alignas(8) unsigned char attributeValue[1024];
        std::memset(attributeValue, 0, 8);
        int32_t length = sizeof attributeValue;
        int32_t type = 0;
        ird->GetAttribute(mapped, attributeValue, &length, int16_t(column), eAppRead, &type);
        // The type and the length are those SQLDescribeColW gives: a date and time type's SQL_DESC_TYPE is its
        // verbose type, which SQL_DESC_DATETIME_INTERVAL_CODE completes.
        ShownColumn shown;
        if ((mapped == SQL_DESC_CONCISE_TYPE || mapped == SQL_DESC_TYPE || mapped == SQL_DESC_LENGTH) &&
            ird->Succeeded() && ShowColumn(statement, ird, int16_t(column), shown)) {
            if (mapped == SQL_DESC_LENGTH) {
                const TypeRow* row = TypeTable::Find(shown.fDescribed);
                if (row != nullptr && row->fVariable) {
                    const auto size = int64_t(shown.fSize);
                    std::memcpy(attributeValue, &size, sizeof size);
                }
            } else {
                int16_t code = shown.fType;
                int16_t verbose;
                std::memcpy(&verbose, attributeValue, sizeof verbose);
                if (mapped == SQL_DESC_TYPE && (verbose == SQL_DATETIME || verbose == SQL_INTERVAL))
                    code = verbose;
                std::memcpy(attributeValue, &code, sizeof code);
            }
        }
        // Numbers are written whole into the SQLLEN output, whatever the field's width.
        SQLLEN value = 0;
        switch (type) {
        case AttributeValue::kString: {
            if (bufferLength < 0 && bufferLength != SQL_NTS) {
                statement->PushError(eHY090, kMinusBufferLength);
                return;
            }
            int32_t copied = 0;
            if (text != nullptr && usable >= 5) {
                const int32_t available = std::min<int32_t>(length, int32_t(sizeof attributeValue) - 4);
                const int32_t characters = std::min(usable - 4, available) / int32_t(sizeof(SQLWCHAR));
                auto* out = static_cast<SQLWCHAR*>(text);
                std::memcpy(out, attributeValue, size_t(characters) * sizeof(SQLWCHAR));
                out[characters] = 0;
                copied = characters * int32_t(sizeof(SQLWCHAR));
            }
            // A text that the application's buffer could not hold whole is reported as cut.
            if (text != nullptr && copied < length)
                statement->PushError(e01004);
            if (textLength != nullptr)
                *textLength = SQLSMALLINT(length);
            return;
        }
        case AttributeValue::kInt16: {
            int16_t v;
            std::memcpy(&v, attributeValue, sizeof v);
            value = v;
            break;
        }
        case AttributeValue::kInt64:
            std::memcpy(&value, attributeValue, sizeof value);
            break;
        default: {
            int32_t v;
            std::memcpy(&v, attributeValue, sizeof v);
            value = v;
            break;
        }
        }
        if (number != nullptr)
            *number = value;
    });
}

// ---- Preparing and executing -------------------------------------------------------------------------

SQLRETURN ODBCEntry::SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    return WithHandle<CHStatement, NeedData::SQLPrepareW>(
        handle, eStatement, [&](CHStatement* statement) { internalSQLPrepare(statement, text, length); });
}

SQLRETURN ODBCEntry::SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    return WithHandle<CHStatement, NeedData::SQLExecDirectW>(handle, eStatement, [&](CHStatement* statement) {
        internalSQLPrepare(statement, text, length);
        if (statement->Succeeded())
            StoreNeedData(statement, statement->Execute());
    });
}

SQLRETURN ODBCEntry::SQLExecute(SQLHSTMT handle) {
    return WithHandle<CHStatement, NeedData::SQLExecute>(
        handle, eStatement, [&](CHStatement* statement) { StoreNeedData(statement, statement->Execute()); });
}

SQLRETURN ODBCEntry::SQLParamData(SQLHSTMT handle, SQLPOINTER* value) {
    return WithHandle<CHStatement, NeedData::SQLParamData>(
        handle, eStatement, [&](CHStatement* statement) { StoreNeedData(statement, statement->ParamData(value)); });
}

SQLRETURN ODBCEntry::SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
    return WithHandle<CHStatement, NeedData::SQLPutData>(
        handle, eStatement, [&](CHStatement* statement) { statement->PutData(data, length); });
}

// ---- Cursors and results -----------------------------------------------------------------------------

SQLRETURN ODBCEntry::SQLCancel(SQLHSTMT handle) {
    // From another thread, while a call is under way on the statement (which holds its connection's lock): that call's
    // wait for the server ends, and nothing else of the statement is touched here.
    if (CSQLHandle::CancelCallOf(handle))
        return SQL_SUCCESS;
    return WithHandle<CHStatement, NeedData::SQLCancel>(handle, eStatement, [&](CHStatement* statement) {
        statement->CloseCursor();
        // A data-at-execution sequence ends with the cancel: the next execution asks for the data again.
        statement->CancelDataAtExecution();
    });
}

SQLRETURN ODBCEntry::SQLCloseCursor(SQLHSTMT handle) {
    return WithHandle<CHStatement, NeedData::SQLCloseCursor>(handle, eStatement, [&](CHStatement* statement) {
        if (!statement->CloseCursor())
            statement->PushError(e24000, L"No cursor was open on this StatementHandle.");
    });
}

SQLRETURN ODBCEntry::SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
    return WithHandle<CHStatement, NeedData::SQLRowCount>(handle, eStatement, [&](CHStatement* statement) {
        if (count != nullptr)
            statement->GetUpdateCount(count);
    });
}

SQLRETURN ODBCEntry::SQLMoreResults(SQLHSTMT handle) {
    return WithHandle<CHStatement, NeedData::SQLMoreResults>(
        handle, eStatement, [](CHStatement* statement) { return internalSQLMoreResults(statement); });
}

// ---- Fetching ----------------------------------------------------------------------------------------

SQLRETURN internalFetchScroll(CHStatement* statement, SQLSMALLINT orientation, SQLLEN offset,
                              SQLUSMALLINT* statusArray) {
    switch (orientation) {
    case SQL_FETCH_NEXT:
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
    case SQL_FETCH_PRIOR:
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_RELATIVE:
    case SQL_FETCH_BOOKMARK:
        break;
    default:
        return statement->PushError(eHYC00, L"For Fetch orientation, supported are:\nSQL_FETCH_NEXT=1\n"
                                            L"SQL_FETCH_FIRST=2\nSQL_FETCH_LAST=3\nSQL_FETCH_PRIOR=4\n"
                                            L"SQL_FETCH_ABSOLUTE=5\nSQL_FETCH_RELATIVE=6\nSQL_FETCH_BOOKMARK=8");
    }
    if (!statement->Succeeded())
        return statement->GetReturnCode();
    return statement->FetchScroll(orientation, offset, statusArray);
}

SQLRETURN ODBCEntry::SQLFetch(SQLHSTMT handle) {
    return WithHandle<CHStatement, NeedData::SQLFetch>(handle, eStatement, [&](CHStatement* statement) {
        internalFetchScroll(statement, SQL_FETCH_NEXT, 1, statement->GetExtendedStatusArray());
    });
}

SQLRETURN ODBCEntry::SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
    return WithHandle<CHStatement, NeedData::SQLFetchScroll>(handle, eStatement, [&](CHStatement* statement) {
        internalFetchScroll(statement, orientation, offset, statement->GetExtendedStatusArray());
    });
}

SQLRETURN ODBCEntry::SQLExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                                      SQLUSMALLINT* rowStatus) {
    // The fetch of ODBC 2, which the driver manager passes on as it is: its rowset size is SQL_ROWSET_SIZE (the
    // statement's rowset size), its statuses go into its own array, and for SQL_FETCH_BOOKMARK the offset is the
    // bookmark itself.
    return WithHandle<CHStatement, NeedData::SQLExtendedFetch>(handle, eStatement, [&](CHStatement* statement) {
        if (orientation == SQL_FETCH_BOOKMARK) {
            const auto bookmark = int32_t(std::clamp<SQLLEN>(offset, INT32_MIN, INT32_MAX));
            statement->FetchScroll(SQL_FETCH_BOOKMARK, 0, rowStatus, &bookmark);
        } else {
            internalFetchScroll(statement, SQLSMALLINT(orientation), offset, rowStatus);
        }
        // The rows of the rowset fetched, whichever way the cursor moved.
        if (rowCount != nullptr)
            *rowCount = static_cast<SQLULEN>(statement->GetRowsFetched());
    });
}

SQLRETURN ODBCEntry::SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                SQLLEN bufferLength, SQLLEN* indicator) {
    return WithHandle<CHStatement, NeedData::SQLGetData>(handle, eStatement, [&](CHStatement* statement) {
        if (target == nullptr) {
            statement->PushError(eHY009, L"You provided a null TargetPtr");
            return;
        }
        const bool ofARD = type == SQL_ARD_TYPE;
        if (ofARD) {
            type = ARDTypeOf(statement, column);
            if (!statement->Succeeded())
                return;
        }
        // The handle is a statement: its version is read without the virtual call.
        const Eodbc3Type cType = ODBCParsing::ODBC3Datatype(type, statement->CHStatement::GetODBCVersion());
        if (cType == eODBC_UNKNOWN) {
            statement->PushError(eHY003, L"The argument TargetType was neither a valid data type nor SQL_C_DEFAULT.");
            return;
        }
        statement->SetOpenQueryFetchIndicator(column, false);
        if (ofARD)
            statement->GetDataOfARD(column, cType, target, bufferLength, indicator);
        else
            statement->GetData(column, cType, target, bufferLength, indicator);
    });
}

SQLRETURN ODBCEntry::SQLSetPos(SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    return WithHandle<CHStatement, NeedData::SQLSetPos>(handle, eStatement, [&](CHStatement* statement) {
        EBulkOperation code = eBulkNone;
        switch (operation) {
        case SQL_POSITION:
            code = eBulkPosition;
            break;
        case SQL_UPDATE:
            code = eBulkUpdate;
            break;
        case SQL_DELETE:
            code = eBulkDelete;
            break;
        case SQL_ADD:
            code = eBulkAdd;
            break;
        case SQL_REFRESH:
            break;
        default:
            statement->PushError(eHY092, L"Operation wasn't one of: SQL_POSITION=0,SQL_REFRESH=1,SQL_UPDATE=2,"
                                         L"SQL_DELETE=3 or SQL_ADD=4");
            return;
        }
        // The server locks no row on the driver's behalf: a row stays as locked as it was.
        switch (lock) {
        case SQL_LOCK_NO_CHANGE:
            break;
        case SQL_LOCK_EXCLUSIVE:
        case SQL_LOCK_UNLOCK:
            statement->PushError(eHYC00, L"Rows are neither locked nor unlocked: the lock type is SQL_LOCK_NO_CHANGE.");
            return;
        default:
            statement->PushError(eHY092, L"LockType wasn't one of: SQL_LOCK_NO_CHANGE=0,SQL_LOCK_EXCLUSIVE=1 or "
                                         L"SQL_LOCK_UNLOCK=2");
            return;
        }
        statement->SetPos(code, row);
    });
}

SQLRETURN ODBCEntry::SQLBulkOperations(SQLHSTMT handle, SQLSMALLINT operation) {
    return WithHandle<CHStatement, NeedData::SQLBulkOperations>(handle, eStatement, [&](CHStatement* statement) {
        EBulkOperation code = eBulkNone;
        switch (operation) {
        case SQL_ADD:
            code = eBulkAdd;
            break;
        case SQL_UPDATE_BY_BOOKMARK:
            code = eBulkUpdate;
            break;
        case SQL_DELETE_BY_BOOKMARK:
            code = eBulkDelete;
            break;
        case SQL_FETCH_BY_BOOKMARK:
            break;
        default:
            statement->PushError(eHY092, L"Operation wasn't one of: SQL_ADD=4,SQL_UPDATE_BY_BOOKMARK=5,"
                                         L"SQL_DELETE_BY_BOOKMARK=6 or SQL_FETCH_BY_BOOKMARK=7");
            return;
        }
        statement->BulkOperation(code);
    });
}
