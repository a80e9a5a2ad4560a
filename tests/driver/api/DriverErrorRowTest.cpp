// Rows the server could not give, scripted in the protocol test server as cells of status byte 2, and rows with a
// value longer than the connection takes: fetched alone they fail the fetch with a record of their own, in a rowset
// they are marked in the row status array beside the rows delivered, and neither a bound buffer nor SQLGetData ever
// receives their values as data.
#include "driver/api/ODBCEntry.h"

#include "StatementTestSupport.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace driver_test {
namespace {

/// A record as SQLGetDiagFieldW of the driver manager reads it.
struct FieldRecord {
    std::wstring fState;
    SQLINTEGER fNative = 0;
    SQLLEN fRow = 0;
    SQLINTEGER fColumn = 0;
    std::wstring fMessage;
    bool operator==(const FieldRecord& other) const {
        return fState == other.fState && fNative == other.fNative && fRow == other.fRow && fColumn == other.fColumn &&
               fMessage == other.fMessage;
    }
};

std::ostream& operator<<(std::ostream& out, const FieldRecord& record) {
    return out << UTF8(record.fState) << " native " << record.fNative << " row " << record.fRow << " column "
               << record.fColumn << " \"" << UTF8(record.fMessage) << "\"";
}

/// The text of a cell the server could not give, which names its column and its row within the result.
std::wstring ErrorCellText(int column, int row, const std::wstring& state = L"General error") {
    return state + L":\nThe server could not give the value of column " + std::to_wstring(column) + L" in row " +
           std::to_wstring(row) + L" of the result.";
}

class DriverErrorRowTest : public StatementTest {
protected:
    /// A table t of `rows` rows: a INTEGER from 1 and b TEXT "row <a>".
    void MakeRows(int rows) {
        ServerSql("create table t (a INTEGER, b TEXT)");
        ServerSql("with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(rows) +
                  ") insert into t select i, 'row ' || i from n");
    }
    /// The statement's records, in the order the application reads them, field by field through the driver
    /// manager's SQLGetDiagFieldW or another.
    std::vector<FieldRecord> Records(SQLHSTMT statement = SQL_NULL_HSTMT,
                                     decltype(&::SQLGetDiagFieldW) field = &::SQLGetDiagFieldW) {
        if (statement == SQL_NULL_HSTMT)
            statement = fStatement;
        SQLINTEGER count = 0;
        EXPECT_EQ(field(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        std::vector<FieldRecord> records;
        for (SQLSMALLINT number = 1; number <= count; ++number) {
            SCOPED_TRACE(number);
            FieldRecord record;
            SQLWCHAR state[6] = {};
            SQLWCHAR message[512] = {};
            EXPECT_EQ(field(SQL_HANDLE_STMT, statement, number, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(field(SQL_HANDLE_STMT, statement, number, SQL_DIAG_NATIVE, &record.fNative, 0, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(field(SQL_HANDLE_STMT, statement, number, SQL_DIAG_ROW_NUMBER, &record.fRow, 0, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(field(SQL_HANDLE_STMT, statement, number, SQL_DIAG_COLUMN_NUMBER, &record.fColumn, 0, nullptr),
                      SQL_SUCCESS);
            EXPECT_EQ(
                field(SQL_HANDLE_STMT, statement, number, SQL_DIAG_MESSAGE_TEXT, message, sizeof message, nullptr),
                SQL_SUCCESS);
            record.fState = state;
            record.fMessage = message;
            records.push_back(record);
        }
        return records;
    }
};

/// Bound columns a and b of a rowset, column-wise, filled with marks that a delivery would overwrite.
struct Buffers {
    explicit Buffers(size_t rows) : a(rows), aLength(rows), b(rows * 16), bLength(rows) { Mark(); }
    void Mark() {
        std::fill(a.begin(), a.end(), -5);
        std::fill(aLength.begin(), aLength.end(), -5);
        std::fill(b.begin(), b.end(), SQLCHAR('#'));
        std::fill(bLength.begin(), bLength.end(), -5);
    }
    void Bind(SQLHSTMT statement) {
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_LONG, a.data(), 0, aLength.data()), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 2, SQL_C_CHAR, b.data(), 16, bLength.data()), SQL_SUCCESS);
    }
    std::string Text(size_t row) const { return std::string(reinterpret_cast<const char*>(&b[row * 16]), 5); }
    /// Row `row` holds table row `value`.
    void ExpectRow(size_t row, int value) const {
        SCOPED_TRACE(row);
        EXPECT_EQ(a[row], value);
        EXPECT_EQ(aLength[row], SQLLEN(sizeof(SQLINTEGER)));
        EXPECT_EQ(Text(row), "row " + std::to_string(value));
        EXPECT_EQ(bLength[row], 5);
    }
    /// Row `row` was left as it was.
    void ExpectUntouched(size_t row) const {
        SCOPED_TRACE(row);
        EXPECT_EQ(a[row], -5);
        EXPECT_EQ(aLength[row], -5);
        EXPECT_EQ(Text(row), "#####");
        EXPECT_EQ(bLength[row], -5);
    }
    std::vector<SQLINTEGER> a;
    std::vector<SQLLEN> aLength;
    std::vector<SQLCHAR> b;
    std::vector<SQLLEN> bLength;
};

TEST_F(DriverErrorRowTest, AnErrorRowFetchedAloneFailsTheFetchWithItsOwnRecordAndGivesNoData) {
    // The record's state is the class of the server's code, its native error the code.
    struct Case {
        const char* fName;
        int fCode;
        const wchar_t* fState;
        std::wstring fMessage;
    };
    const Case cases[] = {
        {"a code of no class", 77, L"HY000", ErrorCellText(2, 2)},
        {"a code beyond 31 bits", -2, L"HY000", ErrorCellText(2, 2)},
        {"an unknown column", 3302, L"42S22", ErrorCellText(2, 2, L"Column not found")},
    };
    Connect();
    MakeRows(3);
    // The statement keeps these pointers from one case to the next.
    SQLUSMALLINT status = 99;
    SQLULEN fetched = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})",
                                    R"({"error_cells":[[1,2,)" + std::to_string(c.fCode) + "]]}"));
        ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        Buffers buffers(1);
        ASSERT_NO_FATAL_FAILURE(buffers.Bind(fStatement));
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        buffers.ExpectRow(0, 1);

        buffers.Mark();
        EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
        const std::vector<FieldRecord> expected = {{c.fState, c.fCode, 1, 2, c.fMessage}};
        EXPECT_EQ(Records(), expected);
        EXPECT_EQ(status, SQL_ROW_ERROR);
        EXPECT_EQ(fetched, 1u);
        buffers.ExpectUntouched(0);

        // Neither the cell the server could not give nor the row's other cell is data.
        for (const SQLUSMALLINT column : {1, 2}) {
            SCOPED_TRACE(column);
            SQLCHAR text[16];
            std::memset(text, '#', sizeof text);
            SQLLEN length = -5;
            EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_CHAR, text, sizeof text, &length), SQL_ERROR);
            EXPECT_EQ(Records(), expected);
            EXPECT_EQ(length, -5);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 4), "####");
        }

        // The cursor goes on past the row.
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(status, SQL_ROW_SUCCESS);
        buffers.ExpectRow(0, 3);
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    }
}

TEST_F(DriverErrorRowTest, ARowsetMarksItsErrorRowsAndDeliversTheOthers) {
    // A rowset of 4 across two pages of 3: row 2 lacks its text in the first page, row 4 both values in the next.
    Connect("DefaultPageSize = 3\n");
    MakeRows(8);
    ASSERT_TRUE(Server().Script(R"({"command":["EXECUTE-STATEMENT","FETCH-RESULT"]})",
                                R"({"error_cells":[[1,2,77],[3,1,5],[3,2,6]]})", 2));
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLUSMALLINT status[4];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    Buffers buffers(4);
    ASSERT_NO_FATAL_FAILURE(buffers.Bind(fStatement));

    EXPECT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);
    const std::vector<FieldRecord> expected = {
        {L"01S01", 0, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER, L"Error in row"},
        {L"HY000", 77, 2, 2, ErrorCellText(2, 2)},
        {L"HY000", 5, 4, 1, ErrorCellText(1, 4)},
        {L"HY000", 6, 4, 2, ErrorCellText(2, 4)},
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS, SQL_ROW_ERROR}));
    EXPECT_EQ(fetched, 4u) << "error rows count among the rows fetched";
    buffers.ExpectRow(0, 1);
    buffers.ExpectUntouched(1);
    buffers.ExpectRow(2, 3);
    buffers.ExpectUntouched(3);
    // SQLGetData reads the rowset's first row, which is whole.
    SQLINTEGER a = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a, 1);

    // The rows after them are whole again.
    buffers.Mark();
    EXPECT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(4, SQL_ROW_SUCCESS));
    for (size_t row = 0; row < 4; ++row)
        buffers.ExpectRow(row, int(row) + 5);
}

TEST_F(DriverErrorRowTest, APositionOnAnErrorRowGivesSQLGetDataTheRowsRecordsAndNoData) {
    // A rowset of three in one page; the server could not give the text of row 2.
    Connect();
    MakeRows(3);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"error_cells":[[1,2,77]]})"));
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLUSMALLINT status[3];
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO);

    // The error row is a row of the rowset: the cursor takes the position, and SQLGetData gives the row's records,
    // numbered as the row of the rowset it is, for either of its columns.
    ASSERT_EQ(SQLSetPos(fStatement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<FieldRecord> expected = {{L"HY000", 77, 2, 2, ErrorCellText(2, 2)}};
    for (const SQLUSMALLINT column : {1, 2}) {
        SCOPED_TRACE(column);
        SQLCHAR text[16];
        std::memset(text, '#', sizeof text);
        SQLLEN length = -5;
        EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_CHAR, text, sizeof text, &length), SQL_ERROR);
        EXPECT_EQ(Records(), expected);
        EXPECT_EQ(length, -5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 4), "####");
    }
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS}))
        << "the statuses are the fetch's";

    // The rows around it are whole.
    for (const SQLSETPOSIROW row : {3, 1}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLSetPos(fStatement, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
        SQLINTEGER a = 0;
        SQLCHAR b[16] = {};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, b, sizeof b, &length), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, SQLINTEGER(row));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "row " + std::to_string(row));
    }
}

TEST_F(DriverErrorRowTest, ExtendedFetchMarksTheErrorRowInItsOwnStatusArray) {
    // The driver called directly: its own handles, made in this process, are fetched from.
    MakeRows(5);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"error_cells":[[2,1,9]]})"));
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(ODBCEntry::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(ODBCEntry::SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, AsPointer(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(ODBCEntry::SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::wstring in = Wide(fSetup.ConnectionAttributes() + "UID=tester;");
    ASSERT_EQ(ODBCEntry::SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    ASSERT_EQ(ODBCEntry::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement), SQL_SUCCESS);
    ASSERT_EQ(ODBCEntry::SQLSetStmtAttrW(statement, SQL_ROWSET_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    std::wstring query = L"select a, b from t order by a";
    ASSERT_EQ(ODBCEntry::SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    Buffers buffers(3);
    ASSERT_EQ(ODBCEntry::SQLBindCol(statement, 1, SQL_C_LONG, buffers.a.data(), 0, buffers.aLength.data()),
              SQL_SUCCESS);
    ASSERT_EQ(ODBCEntry::SQLBindCol(statement, 2, SQL_C_CHAR, buffers.b.data(), 16, buffers.bLength.data()),
              SQL_SUCCESS);
    SQLULEN rows = 0;
    SQLUSMALLINT status[3] = {99, 99, 99};
    EXPECT_EQ(ODBCEntry::SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &rows, status), SQL_SUCCESS_WITH_INFO);
    const std::vector<FieldRecord> expected = {
        {L"01S01", 0, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER, L"Error in row"},
        {L"HY000", 9, 3, 1, ErrorCellText(1, 3)},
    };
    EXPECT_EQ(Records(statement, &ODBCEntry::SQLGetDiagFieldW), expected);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_ERROR}));
    buffers.ExpectRow(0, 1);
    buffers.ExpectRow(1, 2);
    buffers.ExpectUntouched(2);

    // The next rowset holds rows 4 and 5, whole.
    EXPECT_EQ(ODBCEntry::SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &rows, status), SQL_SUCCESS);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW}));
    buffers.ExpectRow(0, 4);
    buffers.ExpectRow(1, 5);
    EXPECT_EQ(ODBCEntry::SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(ODBCEntry::SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(ODBCEntry::SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(ODBCEntry::SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(DriverErrorRowTest, AValueLongerThanTheConnectionTakesIsAnErrorOfItsRowAndTheConnectionGoesOn) {
    // A connection that takes values of 1 MiB: a text of 524,288 characters and 1 MiB of bytes come whole, a character
    // more (1,048,578 bytes as the server sends it) and a byte more are passed over. Two rows come with the execution,
    // the others in a page fetched after.
    Connect("MaxValueSize = 1\nDefaultPageSize = 2\n");
    ServerSql("create table v (k INTEGER, s TEXT, b BLOB)");
    ServerSql("insert into v values (1, replace(hex(zeroblob(262144)), '00', 'ab'), zeroblob(1048576)), "
              "(2, replace(hex(zeroblob(262144)), '00', 'ab') || 'c', x'01'), (3, 'short', zeroblob(1048577)), "
              "(4, 'after', x'02')");
    auto tooLong = [](int column, int row, int64_t bytes) {
        return L"General error:\nThe value of column " + std::to_wstring(column) + L" in row " + std::to_wstring(row) +
               L" of the result is " + std::to_wstring(bytes) +
               L" bytes long as the server sends it (a text two bytes a character), beyond the 1 MiB the connection "
               L"takes of a value: the data source's MaxValueSize sets it (at most 1023).";
    };
    const std::vector<FieldRecord> row2 = {{L"HY000", 0, 1, 2, tooLong(2, 2, 1048578)}};
    const std::vector<FieldRecord> row3 = {{L"HY000", 0, 1, 3, tooLong(3, 3, 1048577)}};
    std::vector<char> text(2 << 20);
    SQLLEN length = 0;
    SQLINTEGER k = -5;
    SQLLEN kLength = -5;

    // One row at a time: each row in error fails its fetch, and the cursor goes on past it.
    ASSERT_EQ(ExecDirect("select k, s, b from v order by k"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &k, 0, &kLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(k, 1);
    ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text.data(), SQLLEN(text.size()), &length), SQL_SUCCESS);
    EXPECT_EQ(length, 524288);
    EXPECT_EQ(std::string(text.data(), 4), "abab");
    EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_BINARY, text.data(), SQLLEN(text.size()), &length), SQL_SUCCESS);
    EXPECT_EQ(length, 1048576);
    for (const auto& [row, records] : {std::make_pair(2, row2), std::make_pair(3, row3)}) {
        SCOPED_TRACE(row);
        k = -5;
        EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
        EXPECT_EQ(Records(), records);
        EXPECT_EQ(k, -5) << "the row's bound buffers keep what they held";
        length = -5;
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &k, 0, &length), SQL_ERROR);
        EXPECT_EQ(Records(), records);
        EXPECT_EQ(length, -5);
    }
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(k, 4);
    ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text.data(), SQLLEN(text.size()), &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), "after");
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);

    // A rowset of all four rows marks the two and delivers the others.
    SQLUSMALLINT status[4];
    SQLINTEGER keys[4] = {-5, -5, -5, -5};
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, keys, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select k, s, b from v order by k"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO);
    const std::vector<FieldRecord> expected = {
        {L"01S01", 0, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER, L"Error in row"},
        {L"HY000", 0, 2, 2, tooLong(2, 2, 1048578)},
        {L"HY000", 0, 3, 3, tooLong(3, 3, 1048577)},
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_SUCCESS}));
    EXPECT_EQ(std::vector<SQLINTEGER>(keys, keys + 4), (std::vector<SQLINTEGER>{1, -5, -5, 4}));
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);

    // The stream stayed in step: the next statement runs on the same connection.
    ASSERT_EQ(ExecDirect("select 42"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(k, 42);
}

TEST_F(DriverErrorRowTest, AValueThatDoesNotConvertMakesAnErrorRowOfItsRowAlone) {
    Connect();
    ServerSql("create table n (a INTEGER); insert into n values (1), (300), (3)");
    const std::wstring outOfRange = L"Numeric value out of range:\nThe value does not fit the column's C type.";
    struct Case {
        const char* fName;
        SQLULEN fRowsetSize;
        SQLRETURN fRc;
        std::vector<FieldRecord> fRecords;
    };
    const Case cases[] = {
        {"in a rowset",
         3,
         SQL_SUCCESS_WITH_INFO,
         {{L"01S01", 0, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER, L"Error in row"}, {L"22003", 0, 2, 1, outOfRange}}},
        {"alone", 1, SQL_ERROR, {{L"22003", 0, 1, 1, outOfRange}}},
    };
    SQLUSMALLINT status[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(SQLLEN(c.fRowsetSize)), 0),
                  SQL_SUCCESS);
        std::fill(status, status + 3, SQLUSMALLINT(99));
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect("select a from n order by rowid"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLSCHAR tiny[3] = {};
        SQLLEN length[3] = {};
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_STINYINT, tiny, 0, length), SQL_SUCCESS);
        // The rowset size of 1 reaches the row of 300 by a second fetch.
        if (c.fRowsetSize == 1) {
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            EXPECT_EQ(tiny[0], 1);
        }
        EXPECT_EQ(SQLFetch(fStatement), c.fRc);
        EXPECT_EQ(Records(), c.fRecords);
        if (c.fRowsetSize == 3) {
            EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3),
                      (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS}));
            EXPECT_EQ(tiny[0], 1);
            EXPECT_EQ(tiny[2], 3);
        } else {
            EXPECT_EQ(status[0], SQL_ROW_ERROR);
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    }
}

} // namespace
} // namespace driver_test
