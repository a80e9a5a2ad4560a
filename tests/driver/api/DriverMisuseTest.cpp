// Misuse of the API with the driver called directly (no driver manager between to check first): each misuse gets the
// state ODBC gives it, never a silent success.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <functional>
#include <string>

namespace driver_test {
namespace {

// Calls the driver's entry points directly with bad arguments or in the wrong order, and compares
// each return code and diagnostic record with the expected ones. The set-up gives the tests two
// statements on one connection: one left alone, and one holding an open result of a single row,
// with its two row descriptors. The misuses sit in a table of lambdas, so none runs until the loop
// reaches it. All of them share the same handles, which means a row added to the table must leave
// those handles as the later rows and the closing checks expect them.
class DriverMisuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &fStatement), SQL_SUCCESS);
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &fResult), SQL_SUCCESS);
        // A named, writable string, because SQLExecDirectW takes a pointer to non-const text.
        std::wstring query = L"select 1 as one";
        ASSERT_EQ(d.SQLExecDirectW(fResult, query.data(), SQL_NTS), SQL_SUCCESS);
        // Both descriptors are the statement's own, asked for after the execution. By then the IRD
        // describes one column, which is what makes record 2 the first one beyond its count.
        ASSERT_EQ(d.SQLGetStmtAttrW(fResult, SQL_ATTR_IMP_ROW_DESC, &fIRD, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(d.SQLGetStmtAttrW(fResult, SQL_ATTR_APP_ROW_DESC, &fARD, 0, nullptr), SQL_SUCCESS);
    }

    ConnectedDriverHandles h;
    // Bound to a member of h, so h has to stay declared before it: members are initialised in the
    // order of their declaration.
    const DriverLibrary& d = h.fDriver;
    /// A statement never executed, and one with a result of one column.
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
    SQLHSTMT fResult = SQL_NULL_HSTMT;
    SQLHDESC fIRD = SQL_NULL_HDESC;
    SQLHDESC fARD = SQL_NULL_HDESC;
};

/// One misuse: the call, its answer, and the one record it leaves on the handle.
struct Misuse {
    const char* name;
    // Deferred, so that building the table calls nothing and each misuse runs under its own trace.
    std::function<SQLRETURN()> call;
    SQLRETURN rc;
    SQLSMALLINT type;
    std::function<SQLHANDLE()> handle;
    // The expected SQLSTATE, or nullptr in the row that answers SQL_NO_DATA and so names no state.
    const wchar_t* state;
};

TEST_F(DriverMisuseTest, EachMisuseGetsTheStateODBCGivesIt) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Input in three roles: the SQL for SQLNativeSqlW, the table name for SQLTablesW and the
    // column name written to the IRD. In the second role the length of -5 is the misuse, not the
    // text.
    SQLWCHAR text[16] = L"select 1";
    SQLWCHAR out[16];
    SQLSMALLINT small = 0;
    SQLINTEGER length = 0;
    // Shared by the two allocations on the unconnected connection, and checked once after the
    // loop.
    SQLHANDLE made = SQL_NULL_HANDLE;
    // A second set of handles that is never connected. A refused allocation has no new handle to
    // carry its record, so the record is looked for on this connection.
    DriverHandles unconnected;
    const auto statement = [&] { return SQLHANDLE(fStatement); };
    const auto result = [&] { return SQLHANDLE(fResult); };
    const auto connection = [&] { return SQLHANDLE(h.fDbc); };
    const Misuse misuses[] = {
        // Negative buffer lengths.
        {"SQLBindCol", [&] { return d.SQLBindCol(fResult, 1, SQL_C_CHAR, out, -1, &indicator); }, SQL_ERROR,
         SQL_HANDLE_STMT, result, L"HY090"},
        {"SQLBindParameter",
         [&] {
             return d.SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 0, 0, out, -4, &indicator);
         },
         SQL_ERROR, SQL_HANDLE_STMT, statement, L"HY090"},
        {"SQLNativeSqlW", [&] { return d.SQLNativeSqlW(h.fDbc, text, SQL_NTS, out, -2, &length); }, SQL_ERROR,
         SQL_HANDLE_DBC, connection, L"HY090"},
        {"SQLTablesW", [&] { return d.SQLTablesW(fStatement, nullptr, 0, nullptr, 0, text, -5, nullptr, 0); },
         SQL_ERROR, SQL_HANDLE_STMT, statement, L"HY090"},
        {"SQLDescribeColW",
         [&] { return d.SQLDescribeColW(fResult, 1, out, -1, &small, nullptr, nullptr, nullptr, nullptr); }, SQL_ERROR,
         SQL_HANDLE_STMT, result, L"HY090"},
        {"SQLColAttributeW of a text",
         [&] { return d.SQLColAttributeW(fResult, 1, SQL_DESC_NAME, out, -8, &small, nullptr); }, SQL_ERROR,
         SQL_HANDLE_STMT, result, L"HY090"},
        // A rowset of no row.
        {"SQL_ATTR_ROW_ARRAY_SIZE 0", [&] { return d.SQLSetStmtAttrW(fResult, SQL_ATTR_ROW_ARRAY_SIZE, nullptr, 0); },
         SQL_ERROR, SQL_HANDLE_STMT, result, L"HY024"},
        {"SQL_ROWSET_SIZE 0", [&] { return d.SQLSetStmtAttrW(fResult, SQL_ROWSET_SIZE, nullptr, 0); }, SQL_ERROR,
         SQL_HANDLE_STMT, result, L"HY024"},
        {"the ARD's SQL_DESC_ARRAY_SIZE 0",
         [&] { return d.SQLSetDescFieldW(fARD, 0, SQL_DESC_ARRAY_SIZE, nullptr, 0); }, SQL_ERROR, SQL_HANDLE_DESC,
         [&] { return SQLHANDLE(fARD); }, L"HY024"},
        // The implementation row descriptor is the driver's.
        {"an IRD field", [&] { return d.SQLSetDescFieldW(fIRD, 1, SQL_DESC_NAME, text, SQL_NTS); }, SQL_ERROR,
         SQL_HANDLE_DESC, [&] { return SQLHANDLE(fIRD); }, L"HY016"},
        {"the IRD's count", [&] { return d.SQLSetDescFieldW(fIRD, 0, SQL_DESC_COUNT, AsPointer(3), 0); }, SQL_ERROR,
         SQL_HANDLE_DESC, [&] { return SQLHANDLE(fIRD); }, L"HY016"},
        {"an IRD record", [&] { return d.SQLSetDescRec(fIRD, 1, SQL_INTEGER, 0, 4, 0, 0, &value, nullptr, nullptr); },
         SQL_ERROR, SQL_HANDLE_DESC, [&] { return SQLHANDLE(fIRD); }, L"HY016"},
        // Records that are not there.
        {"a record beyond the count",
         [&] { return d.SQLGetDescFieldW(fIRD, 2, SQL_DESC_TYPE, &small, sizeof small, nullptr); }, SQL_NO_DATA,
         SQL_HANDLE_DESC, [&] { return SQLHANDLE(fIRD); }, nullptr},
        {"a negative record",
         [&] { return d.SQLGetDescFieldW(fIRD, -1, SQL_DESC_TYPE, &small, sizeof small, nullptr); }, SQL_ERROR,
         SQL_HANDLE_DESC, [&] { return SQLHANDLE(fIRD); }, L"07009"},
        // Calls out of their order.
        {"SQLFreeHandle of a connected connection", [&] { return d.SQLFreeHandle(SQL_HANDLE_DBC, h.fDbc); }, SQL_ERROR,
         SQL_HANDLE_DBC, connection, L"HY010"},
        {"a statement of an unconnected connection",
         [&] { return d.SQLAllocHandle(SQL_HANDLE_STMT, unconnected.fDbc, &made); }, SQL_ERROR, SQL_HANDLE_DBC,
         [&] { return SQLHANDLE(unconnected.fDbc); }, L"08003"},
        {"a descriptor of an unconnected connection",
         [&] { return d.SQLAllocHandle(SQL_HANDLE_DESC, unconnected.fDbc, &made); }, SQL_ERROR, SQL_HANDLE_DBC,
         [&] { return SQLHANDLE(unconnected.fDbc); }, L"08003"},
        {"SQLExecute of a statement never prepared", [&] { return d.SQLExecute(fStatement); }, SQL_ERROR,
         SQL_HANDLE_STMT, statement, L"HY010"},
        {"SQLFetch of a statement never executed", [&] { return d.SQLFetch(fStatement); }, SQL_ERROR, SQL_HANDLE_STMT,
         statement, L"HY010"},
        {"SQLPutData with nothing pending", [&] { return d.SQLPutData(fStatement, &value, 4); }, SQL_ERROR,
         SQL_HANDLE_STMT, statement, L"HY010"},
    };
    // The call comes before the look at the handle, because the record is what the call leaves
    // there. A later ODBC call on the same handle replaces its records, so one statement can serve
    // several rows and still show a single record each time. EXPECT rather than ASSERT lets the
    // remaining rows run after a failure.
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(misuse.name);
        EXPECT_EQ(misuse.call(), misuse.rc);
        ExpectOnlyRecord(misuse.type, misuse.handle(), misuse.state);
    }
    EXPECT_EQ(made, nullptr) << "no handle made on an unconnected connection";
    // In ODBC the statement attribute and the ARD's SQL_DESC_ARRAY_SIZE are the same value, so
    // this one read covers both refused attempts to set it to 0. The expected 1 is the default.
    SQLULEN size = 0;
    ASSERT_EQ(d.SQLGetStmtAttrW(fResult, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u) << "the refused size changed nothing";
    // The single row is fetched here for the first time, so this also shows that no misuse moved
    // the cursor.
    ASSERT_EQ(d.SQLFetch(fResult), SQL_SUCCESS) << "the result is still there";
}

// Two ways to have no result set give two states: a statement that was executed but returned no
// rows answers 24000, while one whose cursor was closed answers HY010, as a statement never
// executed does.
TEST_F(DriverMisuseTest, AFetchWithoutAResultSetIsAnInvalidCursorState) {
    std::wstring create = L"create table t (a INTEGER)";
    ASSERT_EQ(d.SQLExecDirectW(fStatement, create.data(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(d.SQLFetch(fStatement), SQL_ERROR);
    ExpectOnlyRecord(SQL_HANDLE_STMT, fStatement, L"24000");
    // Closed, the statement is back to its prepared state.
    ASSERT_EQ(d.SQLFetch(fResult), SQL_SUCCESS);
    ASSERT_EQ(d.SQLCloseCursor(fResult), SQL_SUCCESS);
    EXPECT_EQ(d.SQLFetch(fResult), SQL_ERROR);
    ExpectOnlyRecord(SQL_HANDLE_STMT, fResult, L"HY010");
}

} // namespace
} // namespace driver_test
