// One statement handle used for statement after statement through the iODBC driver manager against the protocol
// test server: each preparation and execution answers for its own text (its markers, their types, its columns, its
// counts and records), whatever the handle prepared or executed before.
#include "StatementTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace driver_test {
namespace {

class DriverStatementReuseTest : public StatementTest {
protected:
    /// What is called on the handle before a step.
    enum Between : unsigned {
        kNothing = 0,
        kCloseCursor = 1,
        kFreeClose = 2,
        kResetParams = 4,
    };

    /// One statement run on the handle, and what the handle answers for it.
    struct Step {
        /// Calls made before it, in the order SQLCloseCursor, SQL_CLOSE, SQL_RESET_PARAMS.
        unsigned before;
        /// Run by SQLExecDirect, else prepared and then executed.
        bool direct;
        const char* sql;
        /// One integer bound for each marker.
        std::vector<SQLINTEGER> values;
        SQLSMALLINT markers;
        /// The type SQLDescribeParam gives the first marker (none without markers).
        SQLSMALLINT firstMarkerType;
        /// The columns described by the preparation (not asked of a direct execution).
        SQLSMALLINT preparedColumns;
        /// The execution's SQLSTATE, or none when it succeeds.
        const wchar_t* failure;
        SQLSMALLINT columns;
        SQLLEN rowCount;
        /// The first row, read as big integers; none for an update count.
        std::vector<SQLBIGINT> row;
    };

    /// Runs the steps on the statement one after the other, each checked as it goes.
    void Run(const std::vector<Step>& steps) {
        for (size_t n = 0; n < steps.size(); ++n) {
            const Step& step = steps[n];
            SCOPED_TRACE("step " + std::to_string(n + 1) + ": " + step.sql);
            if ((step.before & kCloseCursor) != 0) {
                ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            }
            if ((step.before & kFreeClose) != 0) {
                ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
            }
            if ((step.before & kResetParams) != 0) {
                ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS) << UTF8(StatementStates());
            }
            // Each buffer lives until the next step binds its own.
            fValues = step.values;
            auto bind = [&] {
                for (size_t k = 0; k < fValues.size(); ++k) {
                    ASSERT_EQ(SQLBindParameter(fStatement, SQLUSMALLINT(k + 1), SQL_PARAM_INPUT, SQL_C_LONG,
                                               SQL_INTEGER, 0, 0, &fValues[k], 0, nullptr),
                              SQL_SUCCESS)
                        << UTF8(StatementStates());
                }
            };
            SQLRETURN executed = SQL_ERROR;
            if (step.direct) {
                bind();
                executed = ExecDirect(step.sql);
            } else {
                ASSERT_EQ(Prepare(step.sql), SQL_SUCCESS) << UTF8(StatementStates());
                SQLSMALLINT columns = -1;
                ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
                EXPECT_EQ(columns, step.preparedColumns) << "described by the preparation";
                ExpectMarkers(step);
                bind();
                executed = SQLExecute(fStatement);
            }
            if (step.failure != nullptr) {
                EXPECT_EQ(executed, SQL_ERROR);
                EXPECT_EQ(StatementStates(), step.failure);
            } else {
                EXPECT_EQ(executed, SQL_SUCCESS) << UTF8(StatementStates());
                EXPECT_EQ(StatementStates(), L"") << "no record of an earlier statement";
            }
            // A direct execution that failed leaves the handle with no statement.
            if (step.failure != nullptr && step.direct)
                continue;
            ExpectMarkers(step);
            SQLSMALLINT columns = -1;
            ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
            EXPECT_EQ(columns, step.columns);
            if (step.failure != nullptr)
                continue;
            SQLLEN rowCount = -7;
            ASSERT_EQ(SQLRowCount(fStatement, &rowCount), SQL_SUCCESS);
            EXPECT_EQ(rowCount, step.rowCount);
            if (step.row.empty())
                continue;
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            std::vector<SQLBIGINT> row;
            for (SQLUSMALLINT column = 1; column <= step.row.size(); ++column) {
                SQLBIGINT value = -7;
                SQLLEN indicator = 0;
                EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_SBIGINT, &value, 0, &indicator), SQL_SUCCESS)
                    << UTF8(StatementStates());
                row.push_back(value);
            }
            EXPECT_EQ(row, step.row);
        }
    }

    /// SQLNumParams and SQLDescribeParam answer the markers of the step's text.
    void ExpectMarkers(const Step& step) {
        SQLSMALLINT markers = -1;
        ASSERT_EQ(SQLNumParams(fStatement, &markers), SQL_SUCCESS);
        EXPECT_EQ(markers, step.markers);
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (step.markers > 0) {
            EXPECT_EQ(SQLDescribeParam(fStatement, 1, &type, &size, &digits, &nullable), SQL_SUCCESS)
                << UTF8(StatementStates());
            EXPECT_EQ(type, step.firstMarkerType);
        }
        EXPECT_EQ(SQLDescribeParam(fStatement, SQLUSMALLINT(step.markers + 1), &type, &size, &digits, &nullable),
                  SQL_ERROR)
            << "a marker beyond the text's";
        EXPECT_EQ(StatementStates(), L"07009");
    }

    std::vector<SQLINTEGER> fValues;
};

constexpr const char* kInsert = "insert into t (a, b, c) values (?, ?, ?)";

TEST_F(DriverStatementReuseTest, PreparingAgainMakesTheHandleTheNewStatement) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE)");
    // The markers of an INSERT are typed by their columns: a INTEGER, b BIGINT, c DOUBLE.
    Run({
        {kNothing, false, kInsert, {1, 2, 3}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kNothing, false, "select count(*) from t where c = ?", {3}, 1, SQL_DOUBLE, 1, nullptr, 1, 1, {1}},
        {kFreeClose, false, "select a, b, c from t where b = ?", {2}, 1, SQL_BIGINT, 3, nullptr, 3, 1, {1, 2, 3}},
        {kFreeClose, false, kInsert, {4, 5, 6}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kNothing, false, "delete from t where b = ?", {5}, 1, SQL_BIGINT, 0, nullptr, 0, 1, {}},
    });
    EXPECT_EQ(ServerRows("select a from t")[0][0].GetInteger(), 1) << "the first row alone is left";
}

TEST_F(DriverStatementReuseTest, DirectExecutionsOfThreeOneAndNoMarkersInTurn) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE)");
    Run({
        {kNothing, true, kInsert, {4, 5, 6}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kNothing, true, "select b from t where a = ?", {4}, 1, SQL_INTEGER, 0, nullptr, 1, 1, {5}},
        {kCloseCursor, true, "select count(*), sum(a) from t", {}, 0, 0, 0, nullptr, 2, 1, {1, 4}},
        {kFreeClose, true, kInsert, {7, 8, 9}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kFreeClose | kResetParams, true, "select count(*) from t", {}, 0, 0, 0, nullptr, 1, 1, {2}},
        {kCloseCursor | kResetParams, true, "select c from t where b = ?", {8}, 1, SQL_BIGINT, 0, nullptr, 1, 1, {9}},
    });
}

TEST_F(DriverStatementReuseTest, ASelectAfterAnInsertAndBackWithTheCursorClosedAndTheParametersResetBetween) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE)");
    Run({
        {kNothing, false, kInsert, {1, 2, 3}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kResetParams, false, "select a, c from t where a = ?", {1}, 1, SQL_INTEGER, 2, nullptr, 2, 1, {1, 3}},
        {kCloseCursor | kResetParams, false, kInsert, {4, 5, 6}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kResetParams, true, "select a, b, c from t where c > ?", {3}, 1, SQL_DOUBLE, 0, nullptr, 3, 1, {4, 5, 6}},
        {kFreeClose, true, kInsert, {7, 8, 9}, 3, SQL_INTEGER, 0, nullptr, 0, 1, {}},
        {kResetParams, false, "select count(*) from t", {}, 0, 0, 1, nullptr, 1, 1, {3}},
    });
}

TEST_F(DriverStatementReuseTest, TextsTheServerCannotDescribeBeforeTheyRunCountTheirMarkersAndDescribeNoColumn) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE); insert into t values (1, 2, 3)");
    ServerSql("create table n (id INTEGER, name TEXT NOT NULL)");
    // The server describes by running the text with NULL markers, which a missing table or a NOT NULL column makes
    // fail: the markers are undescribed (any text), the result has no column until the execution gives one.
    Run({
        {kNothing, false, "select a, b, c from t", {}, 0, 0, 3, nullptr, 3, 1, {1, 2, 3}},
        {kFreeClose,
         false,
         "select cast(? as integer) from no_such_table",
         {1},
         1,
         SQL_LONGVARCHAR,
         0,
         L"42S02",
         0,
         0,
         {}},
        {kNothing,
         false,
         "insert into n (id, name) values (?, ?) returning id",
         {7, 8},
         2,
         SQL_LONGVARCHAR,
         0,
         nullptr,
         1,
         1,
         {7}},
        {kFreeClose, true, "select cast(? as integer) from no_such_table", {1}, 1, 0, 0, L"42S02", 0, 0, {}},
        {kNothing, false, "select a + ? from t", {10}, 1, SQL_LONGVARCHAR, 1, nullptr, 1, 1, {11}},
    });
    const auto stored = ServerRows("select id, name from n");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].GetInteger(), 7);
    EXPECT_EQ(stored[0][1].GetString(), "8");
}

TEST_F(DriverStatementReuseTest, TheImplementationParameterDescriptorHoldsTheMarkersOfTheTextPrepared) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE)");
    SQLHDESC ipd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    auto count = [&] {
        SQLSMALLINT records = -1;
        EXPECT_EQ(SQLGetDescFieldW(ipd, 0, SQL_DESC_COUNT, &records, 0, nullptr), SQL_SUCCESS);
        return records;
    };
    auto typeOf = [&](SQLSMALLINT record) {
        SQLSMALLINT type = 0;
        EXPECT_EQ(SQLGetDescFieldW(ipd, record, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        return type;
    };
    ASSERT_EQ(Prepare("insert into t (b, a) values (?, ?)"), SQL_SUCCESS);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(typeOf(1), SQL_BIGINT);
    EXPECT_EQ(typeOf(2), SQL_INTEGER);
    // Fewer markers: the records of the markers gone go, and the first one is typed by the new text's column.
    ASSERT_EQ(Prepare("select c from t where a = ?"), SQL_SUCCESS);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(typeOf(1), SQL_INTEGER);
    ASSERT_EQ(Prepare("delete from t where b = ?"), SQL_SUCCESS);
    EXPECT_EQ(typeOf(1), SQL_BIGINT);
    // A text the server cannot describe types no marker.
    ASSERT_EQ(Prepare("insert into no_such_table values (?, ?, ?)"), SQL_SUCCESS);
    EXPECT_EQ(count(), 3);
    for (SQLSMALLINT record = 1; record <= 3; ++record) {
        EXPECT_NE(typeOf(record), SQL_BIGINT) << record;
        EXPECT_NE(typeOf(record), SQL_INTEGER) << record;
    }
    // The types the application gives are its own until it resets its parameters, beyond the markers too.
    SQLINTEGER value = 5;
    ASSERT_EQ(SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_VARCHAR, 10, 0, &value, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(Prepare("insert into t (b, a) values (?, ?)"), SQL_SUCCESS);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(typeOf(1), SQL_BIGINT);
    EXPECT_EQ(typeOf(2), SQL_INTEGER);
    EXPECT_EQ(typeOf(3), SQL_VARCHAR);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(Prepare("select c from t where b = ?"), SQL_SUCCESS);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(typeOf(1), SQL_BIGINT);
}

TEST_F(DriverStatementReuseTest, BuffersBoundBeforeTheyHoldValuesChangeNothingThePreparationDescribes) {
    Connect();
    ServerSql("create table d (dt DATE, i INTEGER); insert into d values ('2024-05-06', 7)");
    // The common pattern: bind first, fill the buffers before each execution.
    DATE_STRUCT date{};
    char number[8] = {};
    SQLLEN numberLength = SQL_NTS;
    ASSERT_EQ(
        SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, number, sizeof number,
                               &numberLength),
              SQL_SUCCESS);
    Mark();
    ASSERT_EQ(Prepare("select i, dt from d where dt = ? and i = ?"), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<corv::test::RecordedRequest> prepares = Requests("PREPARE-STATEMENT");
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_EQ(prepares[0].fHeader.find("PARAMETER-TYPES"), std::string::npos);
    EXPECT_EQ(Hex(prepares[0].fBody), Hex(Bytes({0, 0}))) << "no value, as with nothing bound";
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    const SQLSMALLINT described[] = {SQL_TYPE_TIMESTAMP, SQL_INTEGER};
    for (SQLUSMALLINT number = 1; number <= 2; ++number) {
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLDescribeParam(fStatement, number, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, described[number - 1]) << number;
    }
    // The values are the execution's to check: an empty text is no integer.
    date = DATE_STRUCT{2024, 5, 6};
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"22018");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    std::strcpy(number, "7");
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER i = 0;
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &i, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(i, 7);
}

TEST_F(DriverStatementReuseTest, DataAtExecutionAsksForTheParametersOfTheTextPreparedOnly) {
    Connect();
    ServerSql("create table p (tx TEXT, w TEXT)");
    char first[4];
    char second[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    for (const auto& [number, token] : {std::pair{1, first}, {2, second}}) {
        ASSERT_EQ(SQLBindParameter(fStatement, SQLUSMALLINT(number), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                   token, 0, &atExecution),
                  SQL_SUCCESS);
    }
    auto run = [&](const char* sql, std::vector<std::pair<char*, std::string>> asked) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(Prepare(sql), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
        SQLPOINTER token = nullptr;
        for (auto& [expected, value] : asked) {
            ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
            EXPECT_EQ(token, static_cast<SQLPOINTER>(expected));
            ASSERT_EQ(SQLPutData(fStatement, value.data(), SQL_NTS), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
    };
    run("insert into p (tx, w) values (?, ?)", {{first, "a"}, {second, "b"}});
    // The second parameter stays bound, but the text has one marker.
    run("insert into p (tx) values (?)", {{first, "c"}});
    run("update p set w = ? where tx = ?", {{first, "d"}, {second, "c"}});
    const auto rows = ServerRows("select tx, w from p order by tx");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].GetString(), "b");
    EXPECT_EQ(rows[1][0].GetString(), "c");
    EXPECT_EQ(rows[1][1].GetString(), "d");
}

TEST_F(DriverStatementReuseTest, ACatalogFunctionTakesThePlaceOfTheTextPreparedBefore) {
    Connect();
    ServerSql("create table t (a INTEGER, b BIGINT, c DOUBLE)");
    ASSERT_EQ(Prepare(kInsert), SQL_SUCCESS) << UTF8(StatementStates());
    SQLSMALLINT markers = -1;
    ASSERT_EQ(SQLNumParams(fStatement, &markers), SQL_SUCCESS);
    ASSERT_EQ(markers, 3);
    std::wstring table = L"t";
    ASSERT_EQ(
        SQLTablesW(fStatement, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(table.data()), SQL_NTS, nullptr, 0),
        SQL_SUCCESS)
        << UTF8(StatementStates());
    ASSERT_EQ(SQLNumParams(fStatement, &markers), SQL_SUCCESS);
    EXPECT_EQ(markers, 0) << "the catalog's result has no markers";
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS);
    // The insert is prepared no more: its execution would store a row the application no longer asked for.
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    const std::wstring states = StatementStates();
    EXPECT_TRUE(states.substr(0, 5) == L"HY010" || states.substr(0, 5) == L"S1010") << UTF8(states);
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    EXPECT_EQ(ServerRows("select count(*) from t")[0][0].GetInteger(), 0);
}

/// What a statement says of its columns: for each, SQLDescribeCol's type, size, digits and nullability, and the
/// fields of SQLColAttribute a client sizes its buffers from.
std::vector<std::vector<SQLLEN>> DescriptionOf(SQLHSTMT statement) {
    std::vector<std::vector<SQLLEN>> columns;
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumResultCols(statement, &count), SQL_SUCCESS);
    for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(std::max<SQLSMALLINT>(count, 0)); ++column) {
        SQLWCHAR name[64] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        EXPECT_EQ(SQLDescribeColW(statement, column, name, 64, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        std::vector<SQLLEN> described = {type, SQLLEN(size), digits, nullable};
        for (const SQLUSMALLINT field :
             {SQLUSMALLINT(SQL_DESC_CONCISE_TYPE), SQLUSMALLINT(SQL_DESC_LENGTH), SQLUSMALLINT(SQL_DESC_OCTET_LENGTH),
              SQLUSMALLINT(SQL_DESC_PRECISION), SQLUSMALLINT(SQL_DESC_SCALE), SQLUSMALLINT(SQL_DESC_DISPLAY_SIZE),
              SQLUSMALLINT(SQL_DESC_NUM_PREC_RADIX)}) {
            SQLLEN value = 0;
            EXPECT_EQ(SQLColAttributeW(statement, column, field, nullptr, 0, nullptr, &value), SQL_SUCCESS) << field;
            described.push_back(value);
        }
        columns.push_back(described);
    }
    return columns;
}

// A catalog result describes its texts by their longest value, a query's by the server's type: on one handle, each
// call's columns are described as a fresh handle describes them, and its values read whole, whatever came before.
TEST_F(DriverStatementReuseTest, CatalogResultsAndQueriesInTurnAreEachDescribedAsOnAFreshHandle) {
    Connect();
    ServerSql("create table a_table_of_a_long_name (k INTEGER, t TEXT, d DOUBLE)");
    const double third = 1.0 / 3.0;
    const double sum = 0.1 + 0.2;
    ServerSql("insert into a_table_of_a_long_name values (1, 'o''clock', 0.30000000000000004)");
    ServerSql("insert into a_table_of_a_long_name values (2, 'h\xC3\xA9llo', 0.3333333333333333)");
    const std::string query = "select k, t, d from a_table_of_a_long_name order by k";
    SQLWCHAR table[] = L"a_table_of_a_long_name";
    const auto tables = [&](SQLHSTMT statement) {
        return SQLTablesW(statement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
    };
    const auto columns = [&](SQLHSTMT statement) {
        return SQLColumnsW(statement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0);
    };
    const auto select = [&](SQLHSTMT statement) { return ExecDirect(query, statement); };
    // What the rows of the query hold, read on the handle: the text as wide characters, the double's bits.
    const auto readQuery = [&] {
        const std::vector<std::pair<std::wstring, double>> expected = {{L"o'clock", sum}, {L"h\u00E9llo", third}};
        for (const auto& [text, number] : expected) {
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            SQLWCHAR buffer[32] = {};
            SQLLEN indicator = 0;
            ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_WCHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
            EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(buffer)), text);
            double read = 0;
            ASSERT_EQ(SQLGetData(fStatement, 3, SQL_C_DOUBLE, &read, 0, &indicator), SQL_SUCCESS);
            EXPECT_EQ(std::memcmp(&read, &number, sizeof read), 0) << read;
        }
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    };
    // The name of the table as the catalog's row gives it, read into a buffer of the described size.
    const auto readTableName = [&](SQLUSMALLINT column) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        SQLLEN octets = 0;
        ASSERT_EQ(SQLColAttributeW(fStatement, column, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets),
                  SQL_SUCCESS);
        std::vector<SQLWCHAR> buffer(size_t(octets) / sizeof(SQLWCHAR) + 1, 0xFFFF);
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(fStatement, column, SQL_C_WCHAR, buffer.data(), SQLLEN(buffer.size() * sizeof(SQLWCHAR)),
                             &indicator),
                  SQL_SUCCESS)
            << UTF8(StatementStates());
        EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(buffer.data())), L"a_table_of_a_long_name");
    };
    struct Step {
        const char* name;
        std::function<SQLRETURN(SQLHSTMT)> call;
        std::function<void()> read;
    };
    const std::vector<Step> steps = {
        {"the tables", tables, [&] { readTableName(3); }},
        {"the query after the tables", select, readQuery},
        {"the columns after the query", columns, [&] { readTableName(3); }},
        {"the query again", select, readQuery},
        {"the tables again", tables, [&] { readTableName(3); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SQLHSTMT fresh = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fresh), SQL_SUCCESS);
        ASSERT_EQ(step.call(fresh), SQL_SUCCESS) << UTF8(StatementStates(fresh));
        const auto expected = DescriptionOf(fresh);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fresh), SQL_SUCCESS);
        ASSERT_EQ(step.call(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(DescriptionOf(fStatement), expected);
        step.read();
        ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    }
}

} // namespace
} // namespace driver_test
