// What the driver tells an application about itself and its data source: the answers of SQLGetInfo.
#include "driver/catalog/CDriverInfo.h"

#include "corvel/text/CharSet.h"

#include "driver/convert/StringUtils.h"
#include "driver/handles/CHConnection.h"

#include <climits>
#include <cstring>

using corv::VString;

namespace {

/// One constant answer.
struct InfoEntry {
    SQLUSMALLINT fType;
    CDriverInfo::EKind fKind;
    uint32_t fNumber;
    const wchar_t* fText;
};

constexpr InfoEntry Text(SQLUSMALLINT type, const wchar_t* text) { return {type, CDriverInfo::eText, 0, text}; }
constexpr InfoEntry Int16(SQLUSMALLINT type, uint16_t number) { return {type, CDriverInfo::eInt16, number, nullptr}; }
constexpr InfoEntry Int32(SQLUSMALLINT type, uint32_t number) { return {type, CDriverInfo::eInt32, number, nullptr}; }

// What the cursors do, as the statements do it.
/// The orientations of the fetch (SQLFetchScroll, and SQLExtendedFetch for ODBC 2): all but SQL_FETCH_RESUME.
constexpr uint32_t kFetchDirections = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                                      SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK;
/// The operations of SQLSetPos: a position (the driver's own), an update, a delete and an add; no refresh.
constexpr uint32_t kPositionOperations = SQL_POS_POSITION | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD;
/// What a cursor of every type does besides its moves: SQLSetPos positions, updates and deletes with
/// SQL_LOCK_NO_CHANGE, the one lock type (the server locks no row for the driver), and SQLBulkOperations adds rows
/// and updates and deletes them by bookmark. There are no cursor names, hence no positioned statements, and the server
/// takes no SELECT FOR UPDATE.
constexpr uint32_t kCursorOperations = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE |
                                       SQL_CA1_POS_DELETE | SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                       SQL_CA1_BULK_DELETE_BY_BOOKMARK;
/// SQL_ATTR_CURSOR_TYPE takes every cursor type, and the cursors of all of them scroll in every orientation of the
/// fetch over the server's result. A forward-only cursor is described by its next moves (the fetch scrolls it too).
constexpr uint32_t kScrollableCursor =
    SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK | kCursorOperations;
constexpr uint32_t kForwardOnlyCursor = SQL_CA1_NEXT | kCursorOperations;
constexpr uint32_t kScrollOptions =
    SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED | SQL_SO_STATIC;

/// The answers that do not depend on the connection.
constexpr InfoEntry kConstants[] = {
    // Names, versions and terms.
    Text(SQL_DRIVER_NAME, L"Orvane ODBC x32"),
    Text(SQL_DRIVER_VER, L"17.00.0.0"),
    Text(SQL_SEARCH_PATTERN_ESCAPE, L"\\"),
    Text(SQL_DATABASE_NAME, L""),
    Text(SQL_CATALOG_TERM, L""),
    Text(SQL_SPECIAL_CHARACTERS, L""),
    Text(SQL_DBMS_NAME, L"Orvane"),
    Text(SQL_DBMS_VER, L"17.00.0000.0000"),
    Text(SQL_IDENTIFIER_QUOTE_CHAR, L"`"),
    Text(SQL_SCHEMA_TERM, L"Owner"),
    Text(SQL_PROCEDURE_TERM, L"Procedure"),
    Text(SQL_CATALOG_NAME_SEPARATOR, L"."),
    Text(SQL_TABLE_TERM, L"Table"),
    Text(SQL_XOPEN_CLI_YEAR, L"1995"),
    // Yes and no.
    Text(SQL_ACCESSIBLE_TABLES, L"Y"),
    Text(SQL_ACCESSIBLE_PROCEDURES, L"Y"),
    Text(SQL_EXPRESSIONS_IN_ORDERBY, L"Y"),
    Text(SQL_MULT_RESULT_SETS, L"Y"),
    Text(SQL_INTEGRITY, L"Y"),
    Text(SQL_LIKE_ESCAPE_CLAUSE, L"Y"),
    Text(SQL_DESCRIBE_PARAMETER, L"Y"),
    Text(SQL_ROW_UPDATES, L"N"),
    Text(SQL_PROCEDURES, L"N"),
    Text(SQL_DATA_SOURCE_READ_ONLY, L"N"),
    Text(SQL_MULTIPLE_ACTIVE_TXN, L"N"),
    Text(SQL_COLUMN_ALIAS, L"N"),
    Text(SQL_ORDER_BY_COLUMNS_IN_SELECT, L"N"),
    Text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, L"N"),
    Text(SQL_NEED_LONG_DATA_LEN, L"N"),
    Text(SQL_CATALOG_NAME, L"N"),

    // 16-bit answers: limits (0 for none), conformance and behaviours.
    Int16(SQL_MAX_DRIVER_CONNECTIONS, 0),
    Int16(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    Int16(SQL_CONCAT_NULL_BEHAVIOR, 0),
    Int16(SQL_MAX_CURSOR_NAME_LEN, 0),
    Int16(SQL_MAX_CATALOG_NAME_LEN, 0),
    Int16(SQL_FILE_USAGE, 0),
    Int16(SQL_NULL_COLLATION, 0),
    Int16(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    Int16(SQL_MAX_COLUMNS_IN_INDEX, 0),
    Int16(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    Int16(SQL_MAX_COLUMNS_IN_SELECT, 0),
    Int16(SQL_MAX_COLUMNS_IN_TABLE, 0),
    Int16(SQL_MAX_TABLES_IN_SELECT, 0),
    Int16(SQL_CATALOG_LOCATION, 0),
    Int16(SQL_NON_NULLABLE_COLUMNS, 1),
    Int16(SQL_ACTIVE_ENVIRONMENTS, 1),
    Int16(SQL_ODBC_API_CONFORMANCE, 2),
    Int16(SQL_ODBC_SQL_CONFORMANCE, 2),
    // Transactions: every statement of a manual-commit connection is in one (DDL included); a commit keeps the
    // cursors (SQL_CB_PRESERVE), a rollback closes them (SQL_CB_CLOSE).
    Int16(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE),
    Int16(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE),
    Int16(SQL_TXN_CAPABLE, SQL_TC_ALL),
    Int16(SQL_CORRELATION_NAME, 2),
    Int16(SQL_GROUP_BY, 2),
    Int16(SQL_IDENTIFIER_CASE, 4),
    Int16(SQL_QUOTED_IDENTIFIER_CASE, 4),
    Int16(SQL_MAX_COLUMN_NAME_LEN, 30),
    Int16(SQL_MAX_SCHEMA_NAME_LEN, 30),
    Int16(SQL_MAX_TABLE_NAME_LEN, 30),
    Int16(SQL_MAX_USER_NAME_LEN, 30),
    Int16(SQL_MAX_IDENTIFIER_LEN, 30),
    Int16(SQL_MAX_PROCEDURE_NAME_LEN, 92),

    // 32-bit answers: limits, bit masks of what is supported, conformance levels.
    // The driver sets no isolation level: the server's own, which shows no uncommitted row of another connection.
    Int32(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    Int32(SQL_SCROLL_CONCURRENCY, 0),
    Int32(SQL_SYSTEM_FUNCTIONS, 0),
    Int32(SQL_CONVERT_BINARY, 0),
    Int32(SQL_CONVERT_VARBINARY, 0),
    Int32(SQL_CONVERT_LONGVARBINARY, 0),
    Int32(SQL_STATIC_SENSITIVITY, 0),
    Int32(SQL_SCHEMA_USAGE, 0),
    Int32(SQL_CATALOG_USAGE, 0),
    Int32(SQL_UNION, 0),
    Int32(SQL_MAX_INDEX_SIZE, 0),
    Int32(SQL_MAX_ROW_SIZE, 0),
    Int32(SQL_MAX_STATEMENT_LEN, 0),
    Int32(SQL_MAX_CHAR_LITERAL_LEN, 0),
    Int32(SQL_MAX_BINARY_LITERAL_LEN, 0),
    Int32(SQL_ALTER_DOMAIN, 0),
    Int32(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    Int32(SQL_CREATE_ASSERTION, 0),
    Int32(SQL_CREATE_CHARACTER_SET, 0),
    Int32(SQL_CREATE_COLLATION, 0),
    Int32(SQL_CREATE_DOMAIN, 0),
    Int32(SQL_CREATE_SCHEMA, 0),
    Int32(SQL_CREATE_TRANSLATION, 0),
    Int32(SQL_CREATE_VIEW, 0),
    Int32(SQL_DROP_ASSERTION, 0),
    Int32(SQL_DROP_CHARACTER_SET, 0),
    Int32(SQL_DROP_COLLATION, 0),
    Int32(SQL_DROP_DOMAIN, 0),
    Int32(SQL_DROP_SCHEMA, 0),
    Int32(SQL_DROP_TRANSLATION, 0),
    Int32(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0),
    Int32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0),
    Int32(SQL_INDEX_KEYWORDS, 0),
    Int32(SQL_INFO_SCHEMA_VIEWS, 0),
    Int32(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    Int32(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0),
    Int32(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0),
    Int32(SQL_SQL92_GRANT, 0),
    Int32(SQL_SQL92_REVOKE, 0),
    Int32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0),
    Int32(SQL_STATIC_CURSOR_ATTRIBUTES2, 0),
    Int32(SQL_DTC_TRANSITION_COST, 0),
    Int32(SQL_ASYNC_MODE, 0),
    Int32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
    Int32(SQL_DROP_TABLE, 1),
    Int32(SQL_DROP_VIEW, 1),
    // No arrays of parameters (SQL_ATTR_PARAMSET_SIZE is 1): no batch of them either.
    Int32(SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH),
    Int32(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT),
    Int32(SQL_CURSOR_SENSITIVITY, 1),
    Int32(SQL_BATCH_ROW_COUNT, 2),
    Int32(SQL_STANDARD_CLI_CONFORMANCE, 2),
    Int32(SQL_CONVERT_FUNCTIONS, 3),
    Int32(SQL_BATCH_SUPPORT, 3),
    Int32(SQL_ODBC_INTERFACE_CONFORMANCE, 3),
    Int32(SQL_DDL_INDEX, 3),
    Int32(SQL_INSERT_STATEMENT, 3),
    Int32(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    Int32(SQL_SQL_CONFORMANCE, 8),
    Int32(SQL_TXN_ISOLATION_OPTION, 0xA),
    Int32(SQL_GETDATA_EXTENSIONS, 0xF),
    Int32(SQL_SQL92_VALUE_EXPRESSIONS, 0xF),
    Int32(SQL_SUBQUERIES, 0x17),
    Int32(SQL_BOOKMARK_PERSISTENCE, 0x1D),
    Int32(SQL_OJ_CAPABILITIES, 0x27),
    Int32(CDriverInfo::kODBC2OuterJoinCapabilities, 0x27),
    Int32(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0x3F),
    Int32(SQL_AGGREGATE_FUNCTIONS, 0x7F),
    Int32(SQL_SQL92_STRING_FUNCTIONS, 0xEE),
    Int32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x158),
    Int32(SQL_TIMEDATE_ADD_INTERVALS, 0x15F),
    Int32(SQL_TIMEDATE_DIFF_INTERVALS, 0x15F),
    Int32(SQL_CONVERT_CHAR, 0x301),
    Int32(SQL_DATETIME_LITERALS, 0x1007),
    Int32(SQL_CREATE_TABLE, 0x1601),
    Int32(SQL_SQL92_PREDICATES, 0x1F07),
    Int32(SQL_CONVERT_BIGINT, 0x63FB),
    Int32(SQL_CONVERT_DECIMAL, 0x63FB),
    Int32(SQL_CONVERT_DOUBLE, 0x63FB),
    Int32(SQL_CONVERT_FLOAT, 0x63FB),
    Int32(SQL_CONVERT_INTEGER, 0x63FB),
    Int32(SQL_CONVERT_LONGVARCHAR, 0x63FB),
    Int32(SQL_CONVERT_NUMERIC, 0x63FB),
    Int32(SQL_CONVERT_REAL, 0x63FB),
    Int32(SQL_CONVERT_SMALLINT, 0x63FB),
    Int32(SQL_CONVERT_TINYINT, 0x63FB),
    Int32(SQL_CONVERT_VARCHAR, 0x63FB),
    Int32(SQL_CONVERT_BIT, 0x73FB),
    Int32(SQL_CONVERT_DATE, 0x8301),
    Int32(SQL_CONVERT_TIME, 0x163FB),
    Int32(SQL_CONVERT_TIMESTAMP, 0x263FB),
    Int32(SQL_CONVERT_INTERVAL_DAY_TIME, 1074171),
    Int32(SQL_TIMEDATE_FUNCTIONS, 2072574),
    Int32(SQL_STRING_FUNCTIONS, 16547775),
    Int32(SQL_NUMERIC_FUNCTIONS, 16777215),
    // The cursors: their moves, positions and changes.
    Int32(SQL_FETCH_DIRECTION, kFetchDirections),
    Int32(SQL_POS_OPERATIONS, kPositionOperations),
    Int32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, kForwardOnlyCursor),
    Int32(SQL_POSITIONED_STATEMENTS, 0),
    Int32(SQL_LOCK_TYPES, SQL_LCK_NO_CHANGE),
    Int32(SQL_SCROLL_OPTIONS, kScrollOptions),
    Int32(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, kScrollableCursor),
    Int32(SQL_KEYSET_CURSOR_ATTRIBUTES1, kScrollableCursor),
    Int32(SQL_STATIC_CURSOR_ATTRIBUTES1, kScrollableCursor),
};

/// SQL_ALTER_TABLE: adding and dropping columns (ODBC 3 bits), or the ODBC 2 bits of the same.
constexpr uint32_t kAlterTableODBC3 = 0x28;
constexpr uint32_t kAlterTableODBC2 = 0x3;

/// The longest byte length a text's length output can say: whole characters within 16 bits.
constexpr int32_t kMaxReportedTextBytes = (SHRT_MAX / int32_t(sizeof(SQLWCHAR))) * int32_t(sizeof(SQLWCHAR));

} // namespace

CDriverInfo CDriverInfo::Find(const CHConnection& connection, SQLUSMALLINT type) {
    CDriverInfo answer;
    const bool odbc3 = connection.GetODBCVersion() != SQL_OV_ODBC2;
    answer.fKind = eText;
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
        answer.fText = connection.GetDataSourceName();
        return answer;
    case SQL_SERVER_NAME:
        answer.fText = connection.GetHost();
        answer.fText.AppendUniChar(':');
        answer.fText.AppendLong(connection.GetPort());
        return answer;
    case SQL_USER_NAME:
        answer.fText = connection.GetUserName();
        return answer;
    case SQL_DRIVER_ODBC_VER:
    case SQL_ODBC_VER:
        // The version the application works with: its environment's.
        answer.fText = VString(odbc3 ? L"03.52" : L"02.00");
        if (type == SQL_ODBC_VER)
            answer.fText.AppendCString(".0000");
        return answer;
    case SQL_KEYWORDS:
        // The list lives while any handle does.
        answer.fText = *CSQLHandle::sSQLKeywords;
        return answer;
    case SQL_COLLATION_SEQ:
        answer.fText = VString(connection.GetCharSet() == corv::VTC_UTF8 ? L"UTF-8" : L"MAC ROMAN");
        return answer;
    case SQL_ALTER_TABLE:
        answer.fKind = eInt32;
        answer.fNumber = odbc3 ? kAlterTableODBC3 : kAlterTableODBC2;
        return answer;
    default:
        break;
    }
    answer.fKind = eRefused;
    for (const InfoEntry& entry : kConstants) {
        if (entry.fType != type)
            continue;
        answer.fKind = entry.fKind;
        answer.fNumber = entry.fNumber;
        if (entry.fText != nullptr)
            answer.fText = VString(entry.fText);
        break;
    }
    return answer;
}

SQLRETURN internalSQLGetInfo(CHConnection* connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* outLength) {
    const CDriverInfo answer = CDriverInfo::Find(*connection, type);
    int32_t length = 0;
    switch (answer.GetKind()) {
    case CDriverInfo::eRefused:
        return connection->PushError(eHY096);
    case CDriverInfo::eInt16: {
        // Fixed-size answers need no buffer length: ODBC has the application pass any.
        const SQLUSMALLINT number = SQLUSMALLINT(answer.GetNumber());
        if (value != nullptr)
            std::memcpy(value, &number, sizeof number);
        length = int32_t(sizeof number);
        break;
    }
    case CDriverInfo::eInt32: {
        const SQLUINTEGER number = answer.GetNumber();
        if (value != nullptr)
            std::memcpy(value, &number, sizeof number);
        length = int32_t(sizeof number);
        break;
    }
    case CDriverInfo::eText: {
        if (bufferLength < 0)
            return connection->PushError(eHY090, L"You provided a minus buffer length.");
        auto* buffer = static_cast<SQLWCHAR*>(value);
        if (buffer != nullptr && bufferLength >= SQLSMALLINT(sizeof(SQLWCHAR))) {
            length = connection->GetWString(answer.GetText(), buffer, bufferLength);
        } else {
            // No room for the terminator: nothing is written, the application learns the length.
            length = StringUtils::GetUTF32Length(answer.GetText()) * int32_t(sizeof(SQLWCHAR));
            if (buffer != nullptr)
                connection->PushError(e01004);
        }
        if (length > kMaxReportedTextBytes)
            length = kMaxReportedTextBytes;
        break;
    }
    }
    if (outLength != nullptr && connection->Succeeded())
        *outLength = SQLSMALLINT(length);
    return connection->GetReturnCode();
}
