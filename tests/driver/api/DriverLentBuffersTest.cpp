// The buffers an application lends a statement through the iODBC driver manager: each call writes only those that
// its function reference says it writes (the fetch calls the rows fetched, the row statuses and the bound columns;
// the executions the parameters processed and their statuses), so that a buffer an application frees between the
// calls that write it is never written.
#include "StatementTestSupport.h"

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace driver_test {
namespace {

/// Every buffer the statement is lent, poisoned before each call.
struct Lent {
    SQLULEN rowsFetched;
    // One element is enough while the rowset keeps ODBC's default of one row. A test that raises
    // the row array size needs arrays here and in the column buffers.
    SQLUSMALLINT rowStatus;
    SQLULEN paramsProcessed;
    SQLUSMALLINT paramStatus;
    SQLINTEGER a;
    SQLLEN aIndicator;
    SQLCHAR b[16];
    SQLLEN bIndicator;
    SQLINTEGER parameter;
    SQLLEN parameterIndicator;
};

/// The buffers of Lent by name, with their place and size.
struct Field {
    const char* name;
    // Offsets rather than pointers, so that one table addresses the same field in both fLent and
    // fBefore.
    size_t offset;
    size_t size;
};

// The names are also the keys of the expected sets in the test, so the two must change together. A
// member of Lent without an entry here is poisoned but never compared, and a write to it goes
// unnoticed.
const Field kFields[] = {
    {"rows fetched", offsetof(Lent, rowsFetched), sizeof(SQLULEN)},
    {"row status", offsetof(Lent, rowStatus), sizeof(SQLUSMALLINT)},
    {"params processed", offsetof(Lent, paramsProcessed), sizeof(SQLULEN)},
    {"param status", offsetof(Lent, paramStatus), sizeof(SQLUSMALLINT)},
    {"column a", offsetof(Lent, a), sizeof(SQLINTEGER)},
    {"column a's indicator", offsetof(Lent, aIndicator), sizeof(SQLLEN)},
    {"column b", offsetof(Lent, b), 16},
    {"column b's indicator", offsetof(Lent, bIndicator), sizeof(SQLLEN)},
    {"the parameter", offsetof(Lent, parameter), sizeof(SQLINTEGER)},
    {"the parameter's indicator", offsetof(Lent, parameterIndicator), sizeof(SQLLEN)},
};

// Detects writes by difference: Poison fills the buffers in place and keeps a copy, the call under
// test runs, and Written lists the fields that no longer match the copy.
class DriverLentBuffersTest : public StatementTest {
protected:
    /// Poisons every buffer but the parameter's value and indicator, which the application sets.
    void Poison() {
        // An execution reads these two through the bound addresses, so they are carried over the
        // fill. Otherwise the query would run with poison as its argument and as its indicator.
        const SQLINTEGER parameter = fLent.parameter;
        const SQLLEN indicator = fLent.parameterIndicator;
        // The pattern differs from what a successful call stores here, such as a row count of 1 or
        // a status of 0, so those writes show up.
        std::memset(&fLent, 0xA5, sizeof fLent);
        fLent.parameter = parameter;
        fLent.parameterIndicator = indicator;
        // Copied after the parameter is put back, so that restoring it does not count as a write.
        std::memcpy(&fBefore, &fLent, sizeof fLent);
    }
    /// The names of the buffers the call wrote since the poison.
    std::set<std::string> Written() const {
        std::set<std::string> written;
        for (const Field& field : kFields) {
            // One changed byte marks the whole field: "two" and its terminator alter only 4 of
            // column b's 16 bytes. Storing bytes equal to the poison would not be seen.
            if (std::memcmp(reinterpret_cast<const char*>(&fLent) + field.offset,
                            reinterpret_cast<const char*>(&fBefore) + field.offset, field.size) != 0)
                written.insert(field.name);
        }
        return written;
    }

    Lent fLent{};
    // fLent as the last Poison left it; Written is meaningful only after a Poison.
    Lent fBefore{};
};

TEST_F(DriverLentBuffersTest, EachCallWritesOnlyTheBuffersItsFunctionWrites) {
    Connect();
    ServerSql("create table t (a INTEGER, b TEXT); insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
    // With a >= 2 the query yields rows 2 and 3, so each execution has a row for the fetch that
    // follows it.
    fLent.parameter = 2;
    fLent.parameterIndicator = 0;
    // The statement keeps these addresses from call to call, which is why Poison refills fLent in
    // place and nothing is bound again.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fLent.rowsFetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, &fLent.rowStatus, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAMS_PROCESSED_PTR, &fLent.paramsProcessed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAM_STATUS_PTR, &fLent.paramStatus, 0), SQL_SUCCESS);
    // SQL_CLOSE and SQLCloseCursor leave column bindings in force, so the buffers stay lent during
    // the catalog calls too.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &fLent.a, 0, &fLent.aIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, fLent.b, sizeof fLent.b, &fLent.bIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &fLent.parameter, 0,
                               &fLent.parameterIndicator),
              SQL_SUCCESS);

    std::wstring query = L"select a, b from t where a >= ? order by a";
    SQLWCHAR table[] = L"t";
    const std::set<std::string> fetched = {"rows fetched",         "row status", "column a",
                                           "column a's indicator", "column b",   "column b's indicator"};
    const std::set<std::string> executed = {"params processed", "param status"};
    const std::set<std::string> none;
    struct Call {
        const char* name;
        std::function<SQLRETURN()> call;
        SQLRETURN rc;
        std::set<std::string> writes;
    };
    // The order matters, since each call starts from the state the one before left: the fetch
    // needs the execution, and SQLMoreResults, finding no further result, ends the cursor so that
    // the direct execution can start.
    const Call calls[] = {
        {"prepare", [&] { return SQLPrepareW(fStatement, query.data(), SQL_NTS); }, SQL_SUCCESS, none},
        {"count the columns",
         [&] {
             SQLSMALLINT count = 0;
             return SQLNumResultCols(fStatement, &count);
         },
         SQL_SUCCESS, none},
        {"execute", [&] { return SQLExecute(fStatement); }, SQL_SUCCESS, executed},
        {"describe a column",
         [&] {
             SQLSMALLINT type = 0;
             return SQLDescribeColW(fStatement, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
         },
         SQL_SUCCESS, none},
        {"fetch", [&] { return SQLFetch(fStatement); }, SQL_SUCCESS, fetched},
        {"get data into a buffer of its own",
         [&] {
             // Column 1 is also bound to fLent.a; the value must arrive here and leave the bound
             // buffer poisoned.
             SQLINTEGER own = 0;
             SQLLEN length = 0;
             return SQLGetData(fStatement, 1, SQL_C_LONG, &own, 0, &length);
         },
         SQL_SUCCESS, none},
        {"count the rows",
         [&] {
             SQLLEN count = 0;
             return SQLRowCount(fStatement, &count);
         },
         SQL_SUCCESS, none},
        {"the next result", [&] { return SQLMoreResults(fStatement); }, SQL_NO_DATA, none},
        {"execute directly", [&] { return SQLExecDirectW(fStatement, query.data(), SQL_NTS); }, SQL_SUCCESS, executed},
        {"fetch the next rowset", [&] { return SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0); }, SQL_SUCCESS, fetched},
        {"close the cursor", [&] { return SQLCloseCursor(fStatement); }, SQL_SUCCESS, none},
        {"list the tables", [&] { return SQLTablesW(fStatement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0); },
         SQL_SUCCESS, none},
        {"close it", [&] { return SQLFreeStmt(fStatement, SQL_CLOSE); }, SQL_SUCCESS, none},
        {"list the columns",
         [&] { return SQLColumnsW(fStatement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0); }, SQL_SUCCESS,
         none},
        {"list the types", [&] { return SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES); }, SQL_SUCCESS, none},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        Poison();
        // EXPECT rather than ASSERT, so that one failing call still lets the later ones be
        // checked.
        EXPECT_EQ(call.call(), call.rc) << UTF8(StatementStates());
        EXPECT_EQ(Written(), call.writes);
    }
}

TEST_F(DriverLentBuffersTest, ARowsFetchedBufferFreedBetweenExecutionsIsNotWritten) {
    // Under AddressSanitizer an execution that wrote the freed buffer would stop the test.
    Connect();
    ServerSql("create table t (a INTEGER); insert into t values (1), (2)");
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    for (int execution = 1; execution <= 2; ++execution) {
        SCOPED_TRACE(execution);
        // On the heap, so that AddressSanitizer can recognise a write after the release. 77 is
        // neither the 0 of an empty fetch nor the 1 expected below, so any count stored shows.
        auto fetched = std::make_unique<SQLULEN>(77);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, fetched.get(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepareW(fStatement, Wide("select a from t order by a").data(), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(*fetched, 77u) << "an execution fetches nothing";
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        // One row of the table's two, as the rowset holds a single row.
        EXPECT_EQ(*fetched, 1u);
        EXPECT_EQ(a, 1);
        // The buffer goes; the next execution must not write where it was.
        fetched.reset();
        // Closing the cursor allows the next execution but does not withdraw the rows-fetched
        // address, so the statement still holds the freed one when SQLExecDirectW runs.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // No fetch may follow here: a fetch is entitled to write the count, and would write it to
        // the freed address.
        ASSERT_EQ(SQLExecDirectW(fStatement, Wide("select a from t").data(), SQL_NTS), SQL_SUCCESS)
            << UTF8(StatementStates());
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // Withdraws the stale address before the next pass lends a new buffer, or before the
        // fixture is torn down after the last.
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    }
}

} // namespace
} // namespace driver_test
