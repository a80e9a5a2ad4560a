// Preparing and executing through the iODBC driver manager against the protocol test server: the requests as the
// server receives them, parameters of every type checked byte by byte, NULL and unsent parameters, data at
// execution, update counts and texts of several statements, cursors closed on the server, and transactions.
#include "tests/support/StEnvironment.h"

#include "StatementTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace driver_test {
namespace {

// Exercises parameter binding, preparation and execution, and judges each call by up to three
// views of it: the return code and SQLSTATE the application gets, the request the test server
// recorded, and the rows the server holds afterwards. A typical test connects, makes its tables
// with ServerSql, prepares and binds on the shared fStatement, calls Mark, executes, and then
// reads the request with TheExecution or Requests and the rows with ServerRows. Mark has to come
// after the set-up and before the call under test, because requests are counted from it. Bound
// buffers and indicators are read at execution, not at binding, so they must outlive the bindings
// that point to them. Tests that need the driver's own answer, without the driver manager's state
// checks in between, go through DriverLibrary and a second connection.
class DriverExecuteTest : public StatementTest {
protected:
    /// The one EXECUTE-STATEMENT since the mark (a test failure when there is not exactly one).
    corv::test::RecordedRequest TheExecution() {
        // A function that returns a value cannot use ASSERT_EQ, so the count is checked with
        // EXPECT_EQ and the test goes on. An empty list then gives a default request, whose
        // comparisons fail in the caller, instead of an access to element 0 of an empty vector.
        std::vector<corv::test::RecordedRequest> executions = Requests("EXECUTE-STATEMENT");
        EXPECT_EQ(executions.size(), 1u);
        return executions.empty() ? corv::test::RecordedRequest() : executions[0];
    }
    /// A server value as text: numbers as integers when whole, blobs as their hexadecimal, NULL as "NULL".
    static std::string Text(const corv::test::JsonValue& value) {
        // The kind decides the form, so that tests can compare a column of mixed kinds with one
        // expected string. A blob arrives as an object with a "$hex" member and gets an "x" in
        // front: the bytes 0A FF show as "x0AFF" and cannot be taken for the text "0AFF".
        switch (value.GetKind()) {
        case corv::test::JsonValue::Kind::kNull:
            return "NULL";
        case corv::test::JsonValue::Kind::kNumber: {
            const double number = value.GetNumber();
            // A number that equals its own integer value is written without a fraction: 42.0 gives
            // "42". For 1.5 the comparison fails and the number goes on to the general format
            // below.
            if (number == double(value.GetInteger()))
                return std::to_string(value.GetInteger());
            char text[32];
            // The format keeps six significant digits, enough for the 1.5 and 123.45 stored here.
            // A test that stores a fraction with more digits would compare against a rounded text,
            // so it should read the number itself.
            std::snprintf(text, sizeof text, "%g", number);
            return text;
        }
        case corv::test::JsonValue::Kind::kObject:
            return "x" + value["$hex"].GetString();
        default:
            return value.GetString();
        }
    }
    /// A function sequence error, as the driver (HY010) or the driver manager (its S1010) reports it, in the newest
    /// of the states: the driver manager keeps the driver's records of the call before when it answers alone.
    static bool IsSequenceError(const std::wstring& states) {
        // The states are joined with blanks, the newest first. For "HY010 07002" the cut gives
        // "HY010"; with a single state find returns npos and substr keeps the whole string. An
        // empty string stays empty and is no sequence error.
        const std::wstring newest = states.substr(0, states.find(L' '));
        return newest == L"HY010" || newest == L"S1010";
    }
    SQLRETURN Bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, void* value, SQLLEN* indicator) {
        // Binds an input parameter with column size, decimal digits and buffer length all 0, for
        // tests where the value and its indicator alone matter. A null indicator means a value
        // that is not NULL, a text being read up to its terminator. Neither the value nor the
        // indicator is copied here by the caller's reckoning: both must still be alive when the
        // statement executes.
        return SQLBindParameter(fStatement, number, SQL_PARAM_INPUT, cType, sqlType, 0, 0, value, 0, indicator);
    }
};

/// The host's locale is one whose dates and times read otherwise than ODBC's forms: LANG names it, and nothing that
/// wins over LANG is set, from before the fixture's handles start the library.
class HostLocale {
protected:
    HostLocale() {
        // A locale category set in the environment, and LC_ALL above all, takes precedence over
        // LANG. Were one of these left from the machine that runs the tests, the German locale
        // named below might not take effect and the test would prove nothing.
        for (const char* variable : {"LC_ALL", "LC_TIME", "LC_COLLATE", "LC_CTYPE"})
            fEnvironment.Set(variable, nullptr);
        fEnvironment.Set("LANG", "de_DE.UTF-8");
    }

    corv::test::StEnvironment fEnvironment;
};

// The order of the bases matters: C++ constructs them as listed, so the variables are set before
// StatementTest is built and its handles start the library. Swapped, the library could have read
// the old locale already. Destruction runs the other way round, so the environment object also
// outlives the fixture's handles.
class DriverExecuteInLocaleTest : protected HostLocale, public DriverExecuteTest {};

// Follows one statement through both requests: the preparation, looked at first without and then
// with markers, and the execution. The metadata calls in between are answered before anything is
// executed, which shows that the preparation alone brought the description.
TEST_F(DriverExecuteTest, PreparingAndExecutingSendTheTextWithTheLinesOfEachRequest) {
    Connect();
    // The second column has a blank in its name, so it can be addressed only in quotes or
    // brackets. That makes the translation of the quoted form visible in the recorded statement.
    ServerSql("create table t (a INTEGER, [b c] TEXT); insert into t values (1, 'x')");
    Mark();
    ASSERT_EQ(Prepare("select a, \"b c\" from t"), SQL_SUCCESS) << UTF8(StatementStates());
    std::vector<corv::test::RecordedRequest> prepares = Requests("PREPARE-STATEMENT");
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_EQ(prepares[0].fStatement, "select a, [b c] from t") << "quoted identifiers in brackets";
    // The line that asks for a description of the parameters would be pointless for a text without
    // markers, so its absence is checked as well as its presence further down. The body is empty
    // for the same reason: it has one byte for each marker.
    EXPECT_EQ(prepares[0].fHeader.find("describe-parameters"), std::string::npos) << "no markers, no line";
    EXPECT_EQ(prepares[0].fHeader.find("PARAMETER-TYPES"), std::string::npos);
    EXPECT_EQ(prepares[0].fBody, "");
    // The preparation described the result.
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    SQLWCHAR name[8];
    SQLSMALLINT nameLength = 0;
    // The buffer's size is given in characters, not bytes: 8 is room for the three characters of
    // the name and the terminator. The outputs that are of no interest here are null pointers.
    ASSERT_EQ(SQLDescribeColW(fStatement, 2, name, 8, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"b c") << "the alias without its brackets";

    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // The execution repeats the translated text, with brackets in place of the quotes, rather than
    // the text the application gave.
    const corv::test::RecordedRequest execution = TheExecution();
    EXPECT_EQ(execution.fStatement, "select a, [b c] from t");
    EXPECT_EQ(HeaderValue(execution, "OUTPUT-MODE"), "RELEASE");
    EXPECT_EQ(HeaderValue(execution, "FIRST-PAGE-SIZE"), "100") << "the data source's default";
    EXPECT_EQ(execution.fBody, "");

    // With markers but nothing bound: the line that asks for the parameters, and a byte "not sent" per marker.
    Mark();
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // The cursor of the first execution was closed just before, because a statement with an open
    // cursor cannot be prepared anew through the driver manager. The close falls after the mark,
    // but the checks below ask for PREPARE-STATEMENT alone and so do not count it.
    ASSERT_EQ(Prepare("select a from t where a = ? or a = ?"), SQL_SUCCESS);
    prepares = Requests("PREPARE-STATEMENT");
    ASSERT_EQ(prepares.size(), 1u);
    // The line is searched with the line ends on both sides, so that a longer header name or
    // another value which merely contains the text would not match.
    EXPECT_NE(prepares[0].fHeader.find("\r\ndescribe-parameters:Y\r\n"), std::string::npos);
    EXPECT_EQ(prepares[0].fHeader.find("PARAMETER-TYPES"), std::string::npos);
    // Two markers give two bytes of value 0. They are not the characters '0' and '1' which an
    // execution sends for NULL and for a value, so a reader of the body must not mix up the two.
    EXPECT_EQ(Hex(prepares[0].fBody), Hex(Bytes({0, 0})));
    SQLSMALLINT parameters = 0;
    ASSERT_EQ(SQLNumParams(fStatement, &parameters), SQL_SUCCESS);
    EXPECT_EQ(parameters, 2);
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    // The outputs start at values the description cannot have, so that an output the call leaves
    // untouched fails its comparison instead of passing by chance.
    SQLSMALLINT digits = -1;
    SQLSMALLINT nullable = -1;
    ASSERT_EQ(SQLDescribeParam(fStatement, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER) << "the type of the column the marker is compared with";
    EXPECT_EQ(size, 10u) << "the column size of an INTEGER";
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // The text has two markers, so number 3 is beyond the last one and is answered with the state
    // for an invalid descriptor index.
    EXPECT_EQ(SQLDescribeParam(fStatement, 3, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07009");
}

// The server's description and the application's binding are two separate things. SQLDescribeParam
// has to keep answering with the server's type, while the implementation parameter descriptor
// (IPD) changes to the type of the binding. The test reads both after the preparation, after the
// binding, after a second preparation and after a reset.
TEST_F(DriverExecuteTest, EachParameterIsDescribedAsAColumnOfItsTypeWhateverTypeItIsBoundWith) {
    Connect();
    ServerSql("create table p (at DATETIME, i INTEGER, tx TEXT, bl BLOB, d DOUBLE, big BIGINT, tm TIME)");
    // The columns are listed in the order of the table of descriptions below, so the marker's
    // number less one is the index of its row. Change the two together.
    const char* insert = "insert into p (at, i, tx, bl, d, big, tm) values (?, ?, ?, ?, ?, ?, ?)";
    ASSERT_EQ(Prepare(insert), SQL_SUCCESS) << UTF8(StatementStates());
    struct Described {
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    // A text's or bytes' size is the longest value of its type (0 would read as no limit): they are long data.
    const Described described[] = {
        {"the server's time, a timestamp to the millisecond", SQL_TYPE_TIMESTAMP, 23, 3},
        {"an integer", SQL_INTEGER, 10, 0},
        {"a text", SQL_LONGVARCHAR, 2147483647, 0},
        {"bytes", SQL_LONGVARBINARY, 2147483647, 0},
        {"a double", SQL_DOUBLE, 15, 0},
        {"a big integer", SQL_BIGINT, 19, 0},
        {"a time of day, to the millisecond", SQL_TYPE_TIME, 12, 3},
    };
    SQLHDESC ipd = SQL_NULL_HDESC;
    // The handle is the statement's implicit descriptor, so one fetch is enough: later bindings,
    // preparations and resets show through the same handle, and it is not freed here.
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    // The same comparison runs before and after the parameters are bound, with the moment in the
    // trace. An ASSERT inside a lambda leaves the lambda alone, so a failure stops this round of
    // checks but not the test.
    auto expectDescribed = [&](const char* when) {
        SCOPED_TRACE(when);
        // Parameter numbers begin at 1 and the array's indexes at 0, hence the minus one in the
        // loop's first line.
        for (SQLUSMALLINT number = 1; number <= std::size(described); ++number) {
            const Described& row = described[number - 1];
            SCOPED_TRACE(row.name);
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = -1;
            SQLSMALLINT nullable = -1;
            ASSERT_EQ(SQLDescribeParam(fStatement, number, &type, &size, &digits, &nullable), SQL_SUCCESS)
                << UTF8(StatementStates());
            EXPECT_EQ(type, row.type);
            EXPECT_EQ(size, row.size);
            EXPECT_EQ(digits, row.digits);
            EXPECT_EQ(nullable, SQL_NULLABLE);
        }
    };
    expectDescribed("prepared");
    // Until the application binds a parameter, the IPD holds the server's description of it.
    SQLSMALLINT concise = 0;
    // Record 6 is the BIGINT column. It is the one bound as a text later, so its type shows which
    // side wrote the descriptor last.
    ASSERT_EQ(SQLGetDescFieldW(ipd, 6, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_BIGINT);
    // A timestamp bound as the description says keeps its milliseconds; the big integer bound as a text is sent as
    // one, and the description stays the server's.
    TIMESTAMP_STRUCT stamp{2024, 5, 6, 7, 8, 9, 250000000};
    // The fraction of a timestamp counts billionths of a second: 250000000 is 0.250 s. Bound with
    // 23 and 3, as the description says, the value must arrive as "07:08:09.250"; if the fraction
    // were dropped the stored text below would end after the seconds.
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamp,
                               0, nullptr),
              SQL_SUCCESS);
    // Eleven digits, a number beyond 32 bits. It is bound as SQL_VARCHAR and has to travel as a
    // text even though the marker was described as a big integer.
    char big[] = "12345678901";
    SQLLEN bigLength = SQL_NTS;
    ASSERT_EQ(
        SQLBindParameter(fStatement, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 11, 0, big, sizeof big, &bigLength),
        SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescFieldW(ipd, 6, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    // The binding has overwritten the server's type in the IPD, which is right for the
    // application's own view. The next round of descriptions shows that SQLDescribeParam does not
    // take its answer from this field.
    EXPECT_EQ(concise, SQL_VARCHAR);
    // The others NULL, each bound as a text.
    SQLLEN nullIndicator = SQL_NULL_DATA;
    // Numbers 1 and 6 have been bound above, and these are the other five. A null value pointer is
    // allowed because the indicator says NULL. The five share one indicator, which has to stay
    // SQL_NULL_DATA until the execution has read it.
    for (const SQLUSMALLINT number : {2, 3, 4, 5, 7}) {
        ASSERT_EQ(SQLBindParameter(fStatement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, nullptr, 0,
                                   &nullIndicator),
                  SQL_SUCCESS);
    }
    expectDescribed("bound");
    Mark();
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // Seven parameters but two type names: a NULL is sent without a type, so the header names the
    // types of the timestamp and of the text bound for the big integer, in the order of their
    // markers.
    EXPECT_EQ(HeaderValue(TheExecution(), "PARAMETER-TYPES"), "VK_TIME VK_TEXT");
    const auto rows = ServerRows("select at, big from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetString(), "2024-05-06 07:08:09.250");
    // The number was sent as a text, and it comes back as an integer because the column is a
    // BIGINT.
    EXPECT_EQ(rows[0][1].GetInteger(), 12345678901);
    // Prepared again, the parameters keep the types the application bound them with.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // The same text is prepared while the bindings are still in place. The server describes the
    // markers again, but that description must not replace what the application has set in the
    // descriptor.
    ASSERT_EQ(Prepare(insert), SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescFieldW(ipd, 6, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_VARCHAR);
    // Their bindings reset, the next preparation describes them again.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    // After SQL_RESET_PARAMS no binding of the application is left to protect, so this preparation
    // may fill the IPD from the server and record 6 is a BIGINT again.
    ASSERT_EQ(Prepare(insert), SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescFieldW(ipd, 6, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_BIGINT);
}

// Binds date and time structures as texts under a German locale, where a conversion that followed
// the host's locale would write another order and other separators. Each case stores one row and
// compares the text exactly, then the last row is read back through the driver.
TEST_F(DriverExecuteInLocaleTest, DatesAndTimesGoIntoTextsInTheFormsOfODBCWhateverTheLocale) {
    Connect();
    ServerSql("create table p (tx TEXT)");
    // Without a column list the server takes the marker for a text; the parameters are bound as texts too.
    ASSERT_EQ(Prepare("insert into p values (?)"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLSMALLINT described = 0;
    // SQLDescribeParam accepts null pointers for outputs that are not wanted. The type is
    // asserted, since the cases below are meant for a marker the server takes for a text.
    ASSERT_EQ(SQLDescribeParam(fStatement, 1, &described, nullptr, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(described, SQL_LONGVARCHAR);
    // The three structures share one address, so a single variable serves all the bindings. The C
    // type given in the binding decides which of them is read, and the loop must fill the matching
    // member first.
    union {
        DATE_STRUCT date;
        TIME_STRUCT time;
        TIMESTAMP_STRUCT stamp;
    } value{};
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        TIMESTAMP_STRUCT fields; // the structure's fields, of which the C type takes its own
        const char* stored;
    };
    // The fraction decides how long the text is. A fraction of 0 leaves it out, 10000000
    // billionths is 0.010 s and gives ".010" with its last zero kept, and 123456700 needs seven
    // digits and gives ".1234567". Midnight is written out as 00:00:00 and not shortened to a
    // date.
    const Case cases[] = {
        {"a date", SQL_C_TYPE_DATE, SQL_VARCHAR, {2024, 5, 6, 0, 0, 0, 0}, "2024-05-06"},
        {"a time", SQL_C_TYPE_TIME, SQL_CHAR, {0, 0, 0, 7, 8, 9, 0}, "07:08:09"},
        {"a timestamp", SQL_C_TYPE_TIMESTAMP, SQL_WVARCHAR, {2024, 5, 6, 7, 8, 9, 0}, "2024-05-06 07:08:09"},
        {"a timestamp at midnight",
         SQL_C_TYPE_TIMESTAMP,
         SQL_LONGVARCHAR,
         {2024, 5, 6, 0, 0, 0, 0},
         "2024-05-06 00:00:00"},
        {"a timestamp with milliseconds",
         SQL_C_TYPE_TIMESTAMP,
         SQL_LONGVARCHAR,
         {1999, 12, 31, 23, 59, 58, 10000000},
         "1999-12-31 23:59:58.010"},
        {"a timestamp with a finer fraction",
         SQL_C_TYPE_TIMESTAMP,
         SQL_LONGVARCHAR,
         {2024, 5, 6, 7, 8, 9, 123456700},
         "2024-05-06 07:08:09.1234567"},
        {"a timestamp as the time kind of ODBC 2",
         SQL_C_TIMESTAMP,
         SQL_VARCHAR,
         {2024, 5, 6, 7, 8, 9, 0},
         "2024-05-06 07:08:09"},
    };
    // One preparation serves all the cases. Only the binding changes, and the insert leaves no
    // cursor that would have to be closed between the executions.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ServerSql("delete from p");
        const TIMESTAMP_STRUCT& f = row.fields;
        // A date takes the first three fields of the case and a time the three after them, copied
        // by name. The structures do not begin alike: the hour of a TIME_STRUCT lies where the
        // year of a TIMESTAMP_STRUCT does, so copying the whole structure would not do.
        if (row.cType == SQL_C_TYPE_DATE)
            value.date = {f.year, f.month, f.day};
        else if (row.cType == SQL_C_TYPE_TIME)
            value.time = {f.hour, f.minute, f.second};
        else
            value.stamp = f;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, row.cType, row.sqlType, 0, 0, &value, 0, nullptr),
                  SQL_SUCCESS)
            << UTF8(StatementStates());
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const auto stored = ServerRows("select tx from p");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(Text(stored[0][0]), row.stored);
    }
    // What was stored reads back through the driver, as a text and as the timestamp it holds.
    SQLHSTMT reader = SQL_NULL_HSTMT;
    // A statement of its own reads the row back, which leaves fStatement with its prepared insert
    // and its binding untouched.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select tx from p", reader), SQL_SUCCESS) << UTF8(StatementStates(reader));
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS) << UTF8(StatementStates(reader));
    TIMESTAMP_STRUCT read{};
    SQLLEN length = 0;
    // The column is a TEXT, so the driver has to parse the stored "2024-05-06 07:08:09" of the
    // last case into a timestamp here. For a structure of fixed size the buffer length of 0 is not
    // used.
    ASSERT_EQ(SQLGetData(reader, 1, SQL_C_TYPE_TIMESTAMP, &read, 0, &length), SQL_SUCCESS)
        << UTF8(StatementStates(reader));
    EXPECT_EQ(std::vector<int>({read.year, read.month, read.day, read.hour, read.minute, read.second}),
              std::vector<int>({2024, 5, 6, 7, 8, 9}));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, reader), SQL_SUCCESS);
}

// A time of day bound for a timestamp falls on today's date, execution after execution of one statement.
TEST_F(DriverExecuteTest, ATimeOfDayBoundForATimestampFallsOnToday) {
    Connect();
    ServerSql("create table p (ts TIMESTAMP)");
    ASSERT_EQ(Prepare("insert into p (ts) values (?)"), SQL_SUCCESS) << UTF8(StatementStates());
    // The variable is bound once and filled anew before each execution. The driver reads it at the
    // bound address when it executes, so the second insert takes the second time without another
    // binding.
    TIME_STRUCT clock{};
    ASSERT_EQ(
        SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, 0, 0, &clock, 0, nullptr),
        SQL_SUCCESS)
        << UTF8(StatementStates());
    // The local date is taken before and after the inserts. A run that passes midnight may store
    // either date, and a test with a single date would then fail for no reason of the driver's.
    const std::vector<int> before = LocalDate();
    for (const TIME_STRUCT time : {TIME_STRUCT{7, 8, 9}, TIME_STRUCT{23, 59, 59}}) {
        clock = time;
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    }
    const std::vector<int> after = LocalDate();
    // The order by makes the rows come in the order they were inserted: 07:08:09 comes before
    // 23:59:59 on one day, and still does if the second insert fell on the next day.
    ASSERT_EQ(ExecDirect("select ts from p order by ts"), SQL_SUCCESS) << UTF8(StatementStates());
    for (const TIME_STRUCT time : {TIME_STRUCT{7, 8, 9}, TIME_STRUCT{23, 59, 59}}) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        TIMESTAMP_STRUCT read{};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_TYPE_TIMESTAMP, &read, 0, &length), SQL_SUCCESS)
            << UTF8(StatementStates());
        // Today, whichever side of midnight the executions fell.
        const std::vector<int> date{read.year, read.month, read.day};
        // The dates are compared as vectors of year, month and day. The message prints the date
        // that was read, because EXPECT_TRUE alone would show nothing but a false condition.
        EXPECT_TRUE(date == before || date == after) << read.year << "-" << read.month << "-" << read.day;
        EXPECT_EQ(std::vector<int>({read.hour, read.minute, read.second, int(read.fraction)}),
                  std::vector<int>({time.hour, time.minute, time.second, 0}));
    }
}

// One table of values drives the whole round trip. For each row the value is bound, executed and
// checked byte by byte in the request, then in the server's table, and then as the text the driver
// gives back. A type added to the driver needs a row here with all of these expectations.
TEST_F(DriverExecuteTest, EachParameterTravelsAsTheSQLTypeItIsBoundWithAndReadsBack) {
    Connect();
    // nt has no declared type: the server describes its marker as a text.
    ServerSql("create table p (i INTEGER, s SMALLINT, t TINYINT, big BIGINT, r REAL, dc DECIMAL, tx TEXT, dt DATE, "
              "ts TIMESTAMP, tm TIME, bo BOOLEAN, bl BLOB, u UUID, nt)");
    // A case holds the application's bytes and indicator on one side and the expected results on
    // the other: the type's name in the header, the body after the status byte, the server's text
    // and the driver's text. The last two differ where the driver writes a value its own way, as
    // with a DATE, stored as "1999-12-31" and read as "1999-12-31 00:00:00".
    struct Value {
        const char* name;
        const char* column;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::string bytes; // the application's value
        SQLLEN indicator;
        const char* typeName;
        std::string body; // after the status byte
        const char* stored;
        const char* read; // the column read back through the driver as SQL_C_CHAR
    };
    // The terminator is copied into the string on purpose, hence the + 1. Most of these values are
    // bound with SQL_NTS, which looks for it.
    auto text = [](const char* t) { return std::string(t, std::strlen(t) + 1); };
    // The bytes of a wide text are counted as characters times the size of a wchar_t, terminator
    // included. Through this driver manager an SQLWCHAR is a wchar_t, so the buffer can be bound
    // as SQL_C_WCHAR as it is.
    auto wide = [](const std::wstring& t) {
        return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * sizeof(wchar_t));
    };
    // Copies a value's memory as it is, so that integers, structures and doubles can stand in one
    // table of byte strings. The argument must be a plain value without pointers.
    auto of = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    const SQLINTEGER i = 42;
    const SQLSMALLINT s = -2;
    const SQLSCHAR t = 5;
    const SQLBIGINT largest = INT64_MAX;
    // 200 does not fit a signed byte, where the same bits mean -56. The case shows that the C
    // type's sign is respected when the value is widened to a SMALLINT.
    const SQLCHAR unsignedByte = 200;
    // 3000000000 is beyond 2147483647. Read as a signed long the same bits would be -1294967296,
    // and a BIGINT would store that without complaint.
    const SQLUINTEGER unsignedLong = 3000000000u;
    const SQLUBIGINT unsignedLargest = UINT64_MAX;
    const SQLBIGINT smallest = INT64_MIN;
    const SQLDOUBLE r = 1.5;
    const DATE_STRUCT date{1999, 12, 31};
    const TIMESTAMP_STRUCT stamp{2024, 2, 29, 13, 14, 15, 678000000};
    const TIME_STRUCT clock{1, 2, 3};
    const SQLCHAR bit = 1;
    // The first three fields are numbers, which a little-endian machine stores with the last byte
    // first. The expected bytes below have them in reading order, 00 11 22 33, so the driver must
    // not copy the structure's memory.
    const SQLGUID guid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    const std::string guidBytes =
        Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    const char* const guidText = "00112233-4455-6677-8899-AABBCCDDEEFF";
    // Numbers are little-endian. A text is a negative count of characters in four bytes, then two
    // bytes a character: "abc" is -3, FD FF FF FF. A date is the year in two bytes, month and day,
    // then the milliseconds of the day: 13:14:15.678 is 46800000 + 840000 + 15678 = 47655678,
    // 02D72AFE. A time is milliseconds in eight bytes: 01:02:03 is 3723000, 38CEF8. Bytes have a
    // positive count before them.
    const Value values[] = {
        {"an integer", "i", SQL_C_LONG, SQL_INTEGER, of(i), 0, "VK_LONG", Bytes({0x2A, 0, 0, 0}), "42", "42"},
        {"a small integer", "s", SQL_C_SHORT, SQL_SMALLINT, of(s), 0, "VK_WORD", Bytes({0xFE, 0xFF}), "-2", "-2"},
        {"a tiny integer in 16 bits", "t", SQL_C_STINYINT, SQL_TINYINT, of(t), 0, "VK_BYTE", Bytes({5, 0}), "5", "5"},
        {"the largest big integer", "big", SQL_C_SBIGINT, SQL_BIGINT, of(largest), 0, "VK_LONG8",
         Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "9223372036854775807", "9223372036854775807"},
        {"the smallest big integer", "big", SQL_C_SBIGINT, SQL_BIGINT, of(smallest), 0, "VK_LONG8",
         Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), "-9223372036854775808", "-9223372036854775808"},
        {"an unsigned tiny integer keeps its number", "s", SQL_C_UTINYINT, SQL_SMALLINT, of(unsignedByte), 0, "VK_WORD",
         Bytes({200, 0}), "200", "200"},
        {"an unsigned long beyond 31 bits", "big", SQL_C_ULONG, SQL_BIGINT, of(unsignedLong), 0, "VK_LONG8",
         Bytes({0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}), "3000000000", "3000000000"},
        {"the largest unsigned long long into a text", "tx", SQL_C_UBIGINT, SQL_VARCHAR, of(unsignedLargest), 0,
         "VK_TEXT",
         Bytes({0xEC, 0xFF, 0xFF, 0xFF}) +
             [] {
                 // Builds the expected characters from the digits instead of spelling out forty
                 // bytes. The count in front is -20, the length of "18446744073709551615", which
                 // no signed 64-bit integer can hold and which therefore goes into a text here.
                 std::string units;
                 for (const char c : std::string("18446744073709551615"))
                     units += std::string({c, 0});
                 // The initializer list makes a string of exactly two characters, the second of
                 // them zero. A string built from a C literal would end at that zero.
                 return units;
             }(),
         "18446744073709551615", "18446744073709551615"},
        {"a big integer from text beyond 32 bits", "big", SQL_C_CHAR, SQL_BIGINT, text("99999999999"), SQL_NTS,
         "VK_LONG8", Bytes({0xFF, 0xE7, 0x76, 0x48, 0x17, 0, 0, 0}), "99999999999", "99999999999"},
        {"a double into a real", "r", SQL_C_DOUBLE, SQL_REAL, of(r), 0, "VK_REAL",
         Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "1.5", "1.5"},
        {"a decimal from text", "dc", SQL_C_CHAR, SQL_DECIMAL, text("123.45"), SQL_NTS, "VK_FLOAT",
         Bytes({3, 0, 0, 0, 1, 5, 0, 0, 0, 12, 34, 50, 0, 0}), "123.45", "123.45"},
        {"a text", "tx", SQL_C_CHAR, SQL_VARCHAR, text("abc"), SQL_NTS, "VK_TEXT",
         Bytes({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0}), "abc", "abc"},
        {"a text of a given length", "tx", SQL_C_CHAR, SQL_LONGVARCHAR, text("abcdef"), 2, "VK_TEXT",
         Bytes({0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0}), "ab", "ab"},
        {"a wide text", "tx", SQL_C_WCHAR, SQL_WVARCHAR, wide(L"\u00e9t\u00e9"), SQL_NTS, "VK_TEXT",
         Bytes({0xFD, 0xFF, 0xFF, 0xFF, 0xE9, 0, 't', 0, 0xE9, 0}), "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"an integer into a text", "tx", SQL_C_LONG, SQL_VARCHAR, of(i), 0, "VK_TEXT",
         Bytes({0xFE, 0xFF, 0xFF, 0xFF, '4', 0, '2', 0}), "42", "42"},
        {"an integer bound as a text into an integer column", "i", SQL_C_LONG, SQL_VARCHAR, of(i), 0, "VK_TEXT",
         Bytes({0xFE, 0xFF, 0xFF, 0xFF, '4', 0, '2', 0}), "42", "42"},
        {"a text into an integer", "i", SQL_C_CHAR, SQL_INTEGER, text("77"), SQL_NTS, "VK_LONG", Bytes({77, 0, 0, 0}),
         "77", "77"},
        {"a date", "dt", SQL_C_TYPE_DATE, SQL_TYPE_DATE, of(date), 0, "VK_TIME",
         Bytes({0xCF, 0x07, 12, 31, 0, 0, 0, 0}), "1999-12-31", "1999-12-31 00:00:00"},
        {"a date escape clause", "dt", SQL_C_CHAR, SQL_TYPE_DATE, text("{d '1999-12-31'}"), SQL_NTS, "VK_TIME",
         Bytes({0xCF, 0x07, 12, 31, 0, 0, 0, 0}), "1999-12-31", "1999-12-31 00:00:00"},
        {"a timestamp", "ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, of(stamp), 0, "VK_TIME",
         Bytes({0xE8, 0x07, 2, 29, 0xFE, 0x2A, 0xD7, 0x02}), "2024-02-29 13:14:15.678", "2024-02-29 13:14:15.678"},
        {"a timestamp escape clause with a fraction of one digit", "ts", SQL_C_CHAR, SQL_TYPE_TIMESTAMP,
         text("{ts '2001-02-03 04:05:06.7'}"), SQL_NTS, "VK_TIME", Bytes({0xD1, 0x07, 2, 3, 0x0C, 0x68, 0xE0, 0x00}),
         "2001-02-03 04:05:06.700", "2001-02-03 04:05:06.700"},
        {"a time", "tm", SQL_C_TYPE_TIME, SQL_TYPE_TIME, of(clock), 0, "VK_DURATION",
         Bytes({0xF8, 0xCE, 0x38, 0, 0, 0, 0, 0}), "01:02:03", "01:02:03"},
        {"a Boolean in 16 bits", "bo", SQL_C_BIT, SQL_BIT, of(bit), 0, "VK_BOOLEAN", Bytes({1, 0}), "1", "1"},
        {"a Boolean from a word", "bo", SQL_C_CHAR, SQL_BIT, text("TRUE"), SQL_NTS, "VK_BOOLEAN", Bytes({1, 0}), "1",
         "1"},
        {"a Boolean into a text is a digit", "tx", SQL_C_BIT, SQL_CHAR, of(bit), 0, "VK_TEXT",
         Bytes({0xFF, 0xFF, 0xFF, 0xFF, '1', 0}), "1", "1"},
        {"bytes", "bl", SQL_C_BINARY, SQL_VARBINARY, Bytes({0x0A, 0xFF}), 2, "VK_BLOB", Bytes({2, 0, 0, 0, 0x0A, 0xFF}),
         "x0AFF", "0AFF"},
        {"long bytes into a marker the server describes as a text", "nt", SQL_C_BINARY, SQL_LONGVARBINARY,
         Bytes({0x0A, 0xFF}), 2, "VK_BLOB", Bytes({2, 0, 0, 0, 0x0A, 0xFF}), "x0AFF", "0AFF"},
        {"bytes from hexadecimal text", "bl", SQL_C_CHAR, SQL_BINARY, text("0aFf"), SQL_NTS, "VK_BLOB",
         Bytes({2, 0, 0, 0, 0x0A, 0xFF}), "x0AFF", "0AFF"},
        {"an identifier: the structure's fields as the text reads them", "u", SQL_C_GUID, SQL_GUID, of(guid), 0,
         "VK_UUID", guidBytes, "00112233445566778899AABBCCDDEEFF", guidText},
        {"an identifier into a text in its hyphenated form", "tx", SQL_C_GUID, SQL_VARCHAR, of(guid), 0, "VK_TEXT",
         Bytes({0xDC, 0xFF, 0xFF, 0xFF}) +
             [&] {
                 std::string units;
                 // The hyphenated form has 36 characters, and the count before it is accordingly
                 // -36. The loop stops at the literal's terminator, which is not part of the value
                 // sent.
                 for (const char* c = guidText; *c != 0; ++c)
                     units += std::string({*c, 0});
                 return units;
             }(),
         guidText, guidText},
    };
    // The reader runs its selects on a handle of its own, so that fStatement keeps its row count
    // and never holds a cursor between the cases.
    SQLHSTMT reader = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
    for (const Value& value : values) {
        SCOPED_TRACE(value.name);
        ServerSql("delete from p");
        // The reset drops the pointers to the buffer and the indicator of the case before, which
        // went out of scope with its loop pass.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(Prepare(std::string("insert into p (") + value.column + ") values (?)"), SQL_SUCCESS);
        std::string buffer = value.bytes;
        // The copy is writable, as SQLBindParameter wants a pointer that is not const, and it is
        // filled with zeros up to 64 bytes. The resize comes before data() is taken: growing the
        // string afterwards could move it and leave the binding on freed memory.
        buffer.resize(std::max<size_t>(buffer.size(), 64), '\0');
        SQLLEN indicator = value.indicator;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, value.cType, value.sqlType, 0, 0, buffer.data(), 0,
                                   &indicator),
                  SQL_SUCCESS)
            << UTF8(StatementStates());
        // The mark is set after the preparation and the binding, so that what follows it is the
        // execution and nothing of the set-up.
        Mark();
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const corv::test::RecordedRequest execution = TheExecution();
        EXPECT_EQ(HeaderValue(execution, "PARAMETER-TYPES"), value.typeName);
        // The character "1" is the status byte for a value that is there; the body of the case
        // follows directly. The hexadecimal form makes a difference readable in the failure's
        // message.
        EXPECT_EQ(Hex(execution.fBody), Hex("1" + value.body));
        // Integers as their text, which no double rounds.
        const std::string column = value.column;
        // A number in the server's answer is read as a double, which holds integers exactly only
        // up to 2^53: 9223372036854775807 would come out as 9223372036854775808. The cast to text
        // happens in the server and keeps the digits. Values of other kinds pass through the else
        // as they are.
        const auto rows = ServerRows("select case typeof(" + column + ") when 'integer' then cast(" + column +
                                     " as text) else " + column + " end from p");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Text(rows[0][0]), value.stored);
        SQLLEN count = -1;
        // The count starts at -1, which is also what an unknown count would be, so the 1 below
        // must have come from the insert's reply.
        ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
        // Read back as a client reads a value it shows: as text.
        ASSERT_EQ(ExecDirect(std::string("select ") + value.column + " from p", reader), SQL_SUCCESS)
            << UTF8(StatementStates(reader));
        ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS) << UTF8(StatementStates(reader));
        char read[128] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(reader, 1, SQL_C_CHAR, read, sizeof read, &length), SQL_SUCCESS)
            << UTF8(StatementStates(reader));
        EXPECT_EQ(std::string(read), value.read);
        // The length told by SQLGetData is in bytes and leaves out the terminator, as strlen does.
        // For "\xC3\xA9t\xC3\xA9" that is 5 bytes for three characters.
        EXPECT_EQ(length, SQLLEN(std::strlen(value.read)));
        // Without the close the reader's cursor would still be open when the next case executes
        // its select on the same handle.
        ASSERT_EQ(SQLFreeStmt(reader, SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, reader), SQL_SUCCESS);
}

// Sends bytes to a marker with no column to give it a type and reads them back unchanged. With a
// zero byte first and bytes above 0x7F, any stage that treated them as a text would cut or convert
// them.
TEST_F(DriverExecuteTest, BytesSelectedAsAParameterComeBackAsTheSameBytes) {
    Connect();
    ASSERT_EQ(Prepare("select ?"), SQL_SUCCESS) << UTF8(StatementStates());
    unsigned char bytes[] = {0x00, 0x01, 0xFE, 0xFF, 0x7F};
    SQLLEN length = sizeof bytes;
    // For bytes there is no terminator, so the indicator must give the length. It is a variable
    // that lives until the execution, since the driver reads it then.
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, sizeof bytes, 0, bytes,
                               sizeof bytes, &length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    unsigned char read[16] = {};
    SQLLEN readLength = 0;
    // The buffer has 16 bytes for 5, so the call must answer SQL_SUCCESS; SQL_SUCCESS_WITH_INFO
    // would mean a truncated value. The length is checked before the comparison, which would
    // otherwise compare bytes that were not read.
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_BINARY, read, sizeof read, &readLength), SQL_SUCCESS)
        << UTF8(StatementStates());
    ASSERT_EQ(readLength, SQLLEN(sizeof bytes));
    EXPECT_EQ(std::memcmp(read, bytes, sizeof bytes), 0);
}

// An empty value and NULL are easily confused when a length of 0 is taken to mean nothing. The
// columns are NOT NULL, so a parameter sent as NULL fails in the insert, and typeof and length
// then confirm an empty text or blob.
TEST_F(DriverExecuteTest, EmptyTextsAndBytesAreValuesNotNull) {
    Connect();
    ServerSql("create table e (tx TEXT NOT NULL, w TEXT NOT NULL, bl BLOB NOT NULL)");
    ASSERT_EQ(Prepare("insert into e (tx, w, bl) values (?, ?, ?)"), SQL_SUCCESS) << UTF8(StatementStates());
    // The buffers hold data which the length of 0 must hide. A driver that ignored the length, and
    // read the text up to its terminator, would store the seven characters of "ignored".
    char textBuffer[8] = "ignored";
    SQLWCHAR wideBuffer[8] = L"ignored";
    unsigned char blobBuffer[8] = {1, 2, 3};
    char emptyText[1] = "";
    struct Case {
        const char* name;
        void* text;
        SQLLEN textLength;
        SQLLEN wideLength;
        SQLLEN blobLength;
    };
    // The three ways to say empty: a length of 0 over a filled buffer, SQL_NTS over a text that is
    // its terminator alone, and data put at execution in one piece of no bytes. The wide text and
    // the bytes keep the length of 0 in the second case.
    const Case cases[] = {
        {"lengths of 0", textBuffer, 0, 0, 0},
        {"an empty text up to its terminator", emptyText, SQL_NTS, 0, 0},
        {"data at execution of no bytes", textBuffer, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0), SQL_DATA_AT_EXEC},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ServerSql("delete from e");
        SQLLEN textLength = row.textLength;
        SQLLEN wideLength = row.wideLength;
        SQLLEN blobLength = row.blobLength;
        ASSERT_EQ(
            SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, row.text, 8, &textLength),
            SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, wideBuffer,
                                   sizeof wideBuffer, &wideLength),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, blobBuffer,
                                   sizeof blobBuffer, &blobLength),
                  SQL_SUCCESS);
        Mark();
        SQLRETURN rc = SQLExecute(fStatement);
        SQLPOINTER token = nullptr;
        // The first two cases never enter this loop, as their execution succeeds at once. In the
        // third, SQLParamData names one waiting parameter after another, and the last call of it
        // runs the statement and gives the final return code.
        while (rc == SQL_NEED_DATA) {
            rc = SQLParamData(fStatement, &token);
            if (rc == SQL_NEED_DATA) {
                // The token is the bound buffer, so the pointer is not null; the length of 0 alone
                // makes the piece empty. The piece has to be put all the same, because a parameter
                // that is asked for and given nothing has no value.
                ASSERT_EQ(SQLPutData(fStatement, token, 0), SQL_SUCCESS) << UTF8(StatementStates());
            }
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(HeaderValue(TheExecution(), "PARAMETER-TYPES"), "VK_TEXT VK_TEXT VK_BLOB");
        const auto stored = ServerRows("select typeof(tx), length(tx), typeof(w), length(w), typeof(bl), length(bl) "
                                       "from e");
        ASSERT_EQ(stored.size(), 1u);
        std::vector<std::string> shown;
        for (const auto& value : stored[0])
            shown.push_back(Text(value));
        // One row per case is expected, shown as text. A NULL would appear as "null" for its
        // typeof and "NULL" for its length.
        EXPECT_EQ(shown, (std::vector<std::string>{"text", "0", "text", "0", "blob", "0"}));
    }
    // Read back, each is empty and not NULL.
    SQLHSTMT reader = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select tx, w, bl from e", reader), SQL_SUCCESS) << UTF8(StatementStates(reader));
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS) << UTF8(StatementStates(reader));
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        // The buffer and the length start with values an empty result does not have. An answer of
        // NULL would set the length to SQL_NULL_DATA, which is -1, and would fail too.
        char read[8] = "x";
        SQLLEN length = -7;
        EXPECT_EQ(SQLGetData(reader, column, column == 3 ? SQL_C_BINARY : SQL_C_CHAR, read, sizeof read, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, reader), SQL_SUCCESS);
}

// A value goes into its SQL type as ODBC's tables of conversions from C say, or is refused with their state and
// nothing sent: bytes into a number, a date or a time only as long as the C value of the type, a date or a time of a
// text or a timestamp only when the type holds all of it.
TEST_F(DriverExecuteTest, ValuesGoIntoTheirTypesAsODBCsTablesSayOrAreRefusedBeforeSending) {
    // Each case is executed directly, in one step and without a preparation. A refused value must
    // leave three traces at once: an error with the one state of its kind, no EXECUTE-STATEMENT at
    // the server, and an empty table.
    Connect();
    ServerSql("create table v (big BIGINT, dt DATE, tm TIME)");
    auto of = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    const SQLBIGINT lowest = INT64_MIN;
    const DATE_STRUCT leapDay{2024, 2, 29};
    const TIMESTAMP_STRUCT morning{2023, 1, 1, 10, 0, 0, 0};
    const TIMESTAMP_STRUCT midnight{2023, 1, 1, 0, 0, 0, 0};
    auto text = [](const char* t) { return std::string(t, std::strlen(t) + 1); };
    // The last field has two meanings, chosen by fRefused: the SQLSTATE of a refusal, or the
    // column's text at the server. The states are 22003 for bytes of the wrong number, 22008 for a
    // time of day that a date cannot hold, and 22018 for a text that is no literal of the type.
    const struct {
        const char* fName;
        const char* fColumn;
        SQLSMALLINT fCType;
        SQLSMALLINT fSQLType;
        std::string fBytes;
        SQLLEN fLength;
        bool fRefused;
        const char* fStored; // the column as the server holds it, or the state of the refusal
    } rows[] = {
        {"no bytes into a BIGINT", "big", SQL_C_BINARY, SQL_BIGINT, "", 0, true, "22003"},
        {"bytes shorter than a BIGINT", "big", SQL_C_BINARY, SQL_BIGINT, "\x01\x02\x03\x04", 4, true, "22003"},
        {"the bytes of a BIGINT", "big", SQL_C_BINARY, SQL_BIGINT, of(lowest), 8, false, "-9223372036854775808"},
        {"the bytes of a date", "dt", SQL_C_BINARY, SQL_TYPE_DATE, of(leapDay), 6, false, "2024-02-29"},
        // A text for a date or a time is a literal of a date, a time or a timestamp, whose time of day has no room in
        // a date, and whose date a time leaves out; a text of no date or time is no value of the type.
        {"a timestamp's text for a date", "dt", SQL_C_CHAR, SQL_TYPE_DATE, text("2023-01-01 10:00:00"), SQL_NTS, true,
         "22008"},
        {"a timestamp's text at midnight for a date", "dt", SQL_C_CHAR, SQL_TYPE_DATE, text("2023-01-01 00:00:00"),
         SQL_NTS, false, "2023-01-01"},
        {"a day February has not", "dt", SQL_C_CHAR, SQL_TYPE_DATE, text("2023-02-30"), SQL_NTS, true, "22018"},
        {"an hour no day has", "tm", SQL_C_CHAR, SQL_TYPE_TIME, text("25:00:00"), SQL_NTS, true, "22018"},
        {"a timestamp's text for a time", "tm", SQL_C_CHAR, SQL_TYPE_TIME, text("2023-01-01 10:11:12"), SQL_NTS, false,
         "10:11:12"},
        {"a timestamp with a time of day for a date", "dt", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, of(morning), 0, true,
         "22008"},
        {"a timestamp at midnight for a date", "dt", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, of(midnight), 0, false,
         "2023-01-01"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        ServerSql("delete from v");
        std::string buffer = row.fBytes;
        // The buffer is filled with zeros to 32 bytes, longer than any of the values, and the
        // length alone says how much of it belongs to the value. For the case of 4 bytes, the
        // length must therefore lead to the refusal; the memory behind it would be readable and
        // would make a plausible BIGINT.
        buffer.resize(32, '\0');
        SQLLEN length = row.fLength;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, row.fCType, row.fSQLType, 0, 0, buffer.data(),
                                   SQLLEN(buffer.size()), &length),
                  SQL_SUCCESS);
        Mark();
        // The return code is kept first, and the server's rows are read for both outcomes. That
        // read must not appear among the EXECUTE-STATEMENT requests, since the refused cases count
        // them afterwards and expect none.
        const SQLRETURN rc = ExecDirect(std::string("insert into v (") + row.fColumn + ") values (?)");
        const auto stored = ServerRows(std::string("select cast(") + row.fColumn + " as text) from v");
        if (row.fRefused) {
            EXPECT_EQ(rc, SQL_ERROR);
            // The joined states are compared as a whole, so a second diagnostic record would fail
            // the case as well.
            EXPECT_EQ(UTF8(StatementStates()), row.fStored);
            EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty()) << "nothing is sent";
            EXPECT_TRUE(stored.empty());
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << UTF8(StatementStates());
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(Text(stored[0][0]), row.fStored);
        }
        // The binding points at this pass's buffer and length, so it is dropped before they go out
        // of scope.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
}

// Starts with three executions of one prepared insert: with a marker unbound, with a default
// parameter, and with two NULLs beside a value. A table of values their types cannot hold follows.
// The insert of the NULLs is the one row ever stored, and the count at the end checks that.
TEST_F(DriverExecuteTest, NullAndUnsentParametersCostOneStatusByteEachAndBadValuesAreRefusedBeforeSending) {
    Connect();
    ServerSql("create table p (i INTEGER, tx TEXT, s SMALLINT, dt DATE, r REAL, bo BOOLEAN, ts TIMESTAMP, tm TIME)");
    ASSERT_EQ(Prepare("insert into p (i, tx, s) values (?, ?, ?)"), SQL_SUCCESS);
    SQLINTEGER i = 1;
    SQLCHAR text[4] = "abc";
    SQLLEN nullIndicator = SQL_NULL_DATA;
    // The indicator says NULL, so the value 1 in the variable must not be sent. Two parameters
    // share the indicator; it is read and not written.
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &i, &nullIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, text, &nullIndicator), SQL_SUCCESS);
    // The third marker has nothing bound to it: no execution.
    Mark();
    // Two of three markers are bound. The state is the one for a wrong number of parameters, and
    // it must come from the client's side, as no request was recorded.
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07002");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());

    // A default parameter belongs to a procedure call: in any other statement it would be stored as NULL, so the
    // execution is refused and nothing is sent.
    SQLLEN defaultIndicator = SQL_DEFAULT_PARAM;
    SQLSMALLINT s = 3;
    ASSERT_EQ(Bind(3, SQL_C_SHORT, SQL_SMALLINT, &s, &defaultIndicator), SQL_SUCCESS);
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    // A default parameter is a valid indicator value, so this is not an error of the length. The
    // state says that the default is used where it has no meaning, outside a procedure call.
    EXPECT_EQ(StatementStates(), L"07S01");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    // Two NULLs and a value: a status byte of NULL each, and the value with its type.
    SQLLEN sLength = 0;
    // The record is bound again over the refused one. The length of 0 is of no account for a
    // number of fixed size, and simply is not one of the special values.
    ASSERT_EQ(Bind(3, SQL_C_SHORT, SQL_SMALLINT, &s, &sLength), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    corv::test::RecordedRequest execution = TheExecution();
    EXPECT_EQ(HeaderValue(execution, "PARAMETER-TYPES"), "VK_WORD");
    // Here '0' is the character 0x30 and marks a NULL, with nothing after it. The '1' is followed
    // by the two bytes of the SMALLINT 3. So the three parameters take five bytes.
    EXPECT_EQ(Hex(execution.fBody), Hex(Bytes({'0', '0', '1', 3, 0})));
    EXPECT_EQ(ServerRows("select count(*) from p where i is null and tx is null and s = 3")[0][0].GetInteger(), 1);

    // Values that the parameter's type cannot hold: refused, and nothing reaches the server.
    struct Refused {
        const char* name;
        const char* text;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::string value;
        const wchar_t* state;
    };
    auto of = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    // 5000000000 is beyond 2147483647, the largest INTEGER. Cut to 32 bits it would be 705032704,
    // a wrong number stored in silence, which is why it must be refused.
    const SQLBIGINT big = 5000000000;
    const DATE_STRUCT date{2024, 1, 2};
    // Fields that no date or time has, whatever type they go into: 22008 into a text, 22007 into a date or time.
    const TIMESTAMP_STRUCT noStamp{2024, 13, 45, 99, 99, 99, 1};
    const TIMESTAMP_STRUCT hour99{2024, 5, 6, 99, 0, 0, 0};
    // The fraction goes up to 999999999 billionths. One more is a whole second, which would have
    // to be carried into the seconds; the value is refused instead.
    const TIMESTAMP_STRUCT billion{2024, 5, 6, 1, 2, 3, 1000000000};
    const TIMESTAMP_STRUCT minute99{2024, 5, 6, 1, 99, 3, 0};
    const DATE_STRUCT february30{2023, 2, 30};
    const DATE_STRUCT month13{2023, 13, 1};
    const TIME_STRUCT hour25{25, 0, 0};
    const SQLUBIGINT unsignedLargest = UINT64_MAX;
    // The texts are built with an explicit length that is one more than their characters, so that
    // the terminator is part of the string: "70000" with 6, "not a date" with 11. The states
    // depend on the target: the same impossible date is 22008 for a text and 22007 for a date or
    // timestamp, while a pair of types with no conversion is 07006.
    const Refused refused[] = {
        {"a big integer beyond the 32 bits of an integer", "insert into p (i) values (?)", SQL_C_SBIGINT, SQL_INTEGER,
         of(big), L"22003"},
        {"an unsigned long long beyond a big integer", "insert into p (i) values (?)", SQL_C_UBIGINT, SQL_BIGINT,
         of(unsignedLargest), L"22003"},
        {"a text that is no date", "insert into p (dt) values (?)", SQL_C_CHAR, SQL_TYPE_DATE,
         std::string("not a date", 11), L"22018"},
        {"a text whose number the small integer cannot hold", "insert into p (s) values (?)", SQL_C_CHAR, SQL_SMALLINT,
         std::string("70000", 6), L"22003"},
        {"a text that is no integer", "insert into p (i) values (?)", SQL_C_CHAR, SQL_INTEGER, std::string("12abc", 6),
         L"22018"},
        {"a text that is no real", "insert into p (r) values (?)", SQL_C_CHAR, SQL_REAL, std::string("1,5", 4),
         L"22018"},
        {"a text that is no Boolean", "insert into p (bo) values (?)", SQL_C_CHAR, SQL_BIT, std::string("yes", 4),
         L"22018"},
        {"a number that is no Boolean", "insert into p (bo) values (?)", SQL_C_CHAR, SQL_BIT, std::string("2", 2),
         L"22003"},
        {"an integer is no date", "insert into p (dt) values (?)", SQL_C_LONG, SQL_TYPE_DATE, of(i), L"07006"},
        {"a date is no integer", "insert into p (i) values (?)", SQL_C_TYPE_DATE, SQL_INTEGER, of(date), L"07006"},
        {"a timestamp of no day into a text", "insert into p (tx) values (?)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR,
         of(noStamp), L"22008"},
        {"a timestamp of no day into a timestamp", "insert into p (ts) values (?)", SQL_C_TYPE_TIMESTAMP,
         SQL_TYPE_TIMESTAMP, of(noStamp), L"22007"},
        {"a timestamp of hour 99 into a time", "insert into p (tm) values (?)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME,
         of(hour99), L"22007"},
        {"a fraction of a whole second", "insert into p (ts) values (?)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
         of(billion), L"22007"},
        {"a minute 99 into a text", "insert into p (tx) values (?)", SQL_C_TYPE_TIMESTAMP, SQL_CHAR, of(minute99),
         L"22008"},
        {"the 30th of February", "insert into p (dt) values (?)", SQL_C_TYPE_DATE, SQL_TYPE_DATE, of(february30),
         L"22007"},
        {"month 13 into a text", "insert into p (tx) values (?)", SQL_C_TYPE_DATE, SQL_WVARCHAR, of(month13), L"22008"},
        {"a time of hour 25 into a time", "insert into p (tm) values (?)", SQL_C_TYPE_TIME, SQL_TYPE_TIME, of(hour25),
         L"22007"},
        {"a time of hour 25 into a timestamp", "insert into p (ts) values (?)", SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP,
         of(hour25), L"22007"},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(Prepare(row.text), SQL_SUCCESS);
        std::string buffer = row.value;
        // Texts are read up to their terminator, so they need SQL_NTS. The numbers and structures
        // have fixed sizes, and 0 is an ordinary length for them.
        SQLLEN indicator = row.cType == SQL_C_CHAR ? SQL_NTS : 0;
        ASSERT_EQ(Bind(1, row.cType, row.sqlType, buffer.data(), &indicator), SQL_SUCCESS);
        Mark();
        EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
        EXPECT_EQ(StatementStates(), row.state);
        EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    }
    // This counts the table after all the refusals. A value that had slipped through would show
    // here even if its request had been missed.
    EXPECT_EQ(ServerRows("select count(*) from p")[0][0].GetInteger(), 1) << "the row of NULLs alone";
}

// The indicator's negative values have fixed meanings, and a number outside them points to a
// mistake in the application. The test puts such a number at each of three parameters in turn, an
// integer, a text and bytes, and then shows that the values ODBC does define are still accepted.
TEST_F(DriverExecuteTest, ALengthThatIsNoneOfODBCsValuesIsRefusedAndNothingIsSent) {
    Connect();
    ServerSql("create table p (i INTEGER, tx TEXT, bl BLOB)");
    ASSERT_EQ(Prepare("insert into p (i, tx, bl) values (?, ?, ?)"), SQL_SUCCESS);
    SQLINTEGER i = 5;
    char text[4] = "abc";
    unsigned char bytes[3] = {1, 2, 3};
    // The bindings point at the elements of this array, so the loop changes the lengths without
    // binding again.
    SQLLEN lengths[3] = {};
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &i, &lengths[0]), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, text, sizeof text, &lengths[1]),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 3, 0, bytes, sizeof bytes,
                               &lengths[2]),
              SQL_SUCCESS);
    const SQLLEN good[3] = {0, 3, 3};
    // SQL_NO_TOTAL, SQL_COLUMN_IGNORE and the numbers between ODBC's values and SQL_LEN_DATA_AT_EXEC's are no length
    // of a parameter, whatever its type.
    for (const SQLLEN bad : {SQLLEN(SQL_NO_TOTAL), SQLLEN(SQL_COLUMN_IGNORE), SQLLEN(-7), SQLLEN(-99)}) {
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("parameter " + std::to_string(k + 1) + ", length " + std::to_string(bad));
            // The good lengths are restored first, so that exactly one parameter is at fault in
            // each pass and the error cannot come from the one tried before.
            std::copy(std::begin(good), std::end(good), std::begin(lengths));
            lengths[k] = bad;
            Mark();
            EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
            EXPECT_EQ(StatementStates(), L"HY090");
            EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
        }
    }
    // The same length in a length buffer of its own, the indicator saying it is no NULL.
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    SQLLEN textLength = -7;
    std::copy(std::begin(good), std::end(good), std::begin(lengths));
    // From here on record 2 takes its length from textLength, while its indicator stays the
    // third-party-free element lengths[1], which holds 3 and so says that the value is not NULL.
    // The driver must check the length buffer separately.
    ASSERT_EQ(SQLSetDescFieldW(apd, 2, SQL_DESC_OCTET_LENGTH_PTR, &textLength, 0), SQL_SUCCESS);
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY090");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    EXPECT_EQ(ServerRows("select count(*) from p")[0][0].GetInteger(), 0);
    // A default parameter is one of ODBC's values, for a procedure call: in this statement 07S01, nothing sent.
    textLength = SQL_NTS;
    lengths[0] = SQL_NULL_DATA;
    lengths[2] = SQL_DEFAULT_PARAM;
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    // The text's length was set right just before, and the integer is NULL. The default parameter
    // is thus the one reason left, and it has its own state instead of HY090.
    EXPECT_EQ(StatementStates(), L"07S01");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    // ODBC's own values are taken: a length, the text up to its terminator, NULL.
    lengths[2] = SQL_NULL_DATA;
    Mark();
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // The body shows each kind once: '0' for the NULL integer, '1' with the count -3 and three
    // characters for the text, and '0' for the NULL bytes.
    EXPECT_EQ(Hex(TheExecution().fBody), Hex(Bytes({'0', '1', 0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0, '0'})));
    // And data at execution of a length announced.
    lengths[0] = SQL_LEN_DATA_AT_EXEC(4);
    // The macro gives -104 for a length of 4. It is the announcement of data still to come, so the
    // execution stops and asks for it. The cancel afterwards ends that wait.
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    ASSERT_EQ(SQLCancel(fStatement), SQL_SUCCESS);
}

// A marker with nothing bound must stop the execution wherever it stands: after 1,024 bound ones,
// in the middle, at the end, or with no binding at all. The opposite case, more bindings than
// markers, must be accepted.
TEST_F(DriverExecuteTest, AMarkerLeftUnboundRefusesTheExecutionAndNothingIsStored) {
    Connect();
    ServerSql("create table w (a INTEGER)");
    // The vector gets its full size at once and is not changed after it is filled, so the
    // addresses of its elements, which the bindings keep, stay valid. Element n holds n + 1, the
    // number of its marker.
    std::vector<SQLINTEGER> values(2000);
    for (size_t n = 0; n < values.size(); ++n)
        values[n] = SQLINTEGER(n + 1);
    // Binds the markers from the first to the last number inclusive. It has no return value, which
    // is what lets ASSERT_EQ be used inside; a failure leaves the lambda and not the test.
    auto bind = [&](int from, int to) {
        for (int n = from; n <= to; ++n) {
            ASSERT_EQ(Bind(SQLUSMALLINT(n), SQL_C_LONG, SQL_INTEGER, &values[size_t(n - 1)], nullptr), SQL_SUCCESS)
                << n << UTF8(StatementStates());
        }
    };
    // One marker a row, as an application adds many rows with one statement; the driver manager binds no
    // parameter beyond 1,024.
    auto insertOf = [](int markers) {
        // For three markers the text is "insert into w (a) values (?), (?), (?)". The first marker
        // is in the start of the text, so the loop begins at 2, and one marker is the least this
        // can make.
        std::string insert = "insert into w (a) values (?)";
        for (int n = 2; n <= markers; ++n)
            insert += ", (?)";
        return insert;
    };
    ASSERT_EQ(Prepare(insertOf(2000)), SQL_SUCCESS) << UTF8(StatementStates());
    // Binds as many as the driver manager takes and leaves 976 of the 2,000 markers without a
    // value.
    bind(1, 1024);
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07002");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());

    // The 1,024 bindings made above survive this preparation and would cover all five markers.
    // That is why each case below begins with a reset.
    ASSERT_EQ(Prepare(insertOf(5)), SQL_SUCCESS) << UTF8(StatementStates());
    struct Case {
        const char* name;
        std::function<void()> bindSome;
    };
    // The middle case binds 1, 2, 4 and 5. A check that merely compared the highest bound number
    // with the number of markers would let it through, and marker 3 would have no value.
    const Case cases[] = {
        {"nothing bound", [] {}},
        {"every marker bound but one in the middle", [&] { bind(1, 2), bind(4, 5); }},
        {"every marker bound but the last", [&] { bind(1, 4); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
        row.bindSome();
        Mark();
        EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
        EXPECT_EQ(StatementStates(), L"07002");
        EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    }
    EXPECT_EQ(ServerRows("select count(*) from w")[0][0].GetInteger(), 0);
    // Number 5 is what the last case left out. Binding 1 to 4 again over themselves does no harm.
    bind(1, 5);
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // The second column of the one row is the sum: 1 + 2 + 3 + 4 + 5 = 15, which shows that each
    // marker got its own value and not merely that five rows arrived.
    EXPECT_EQ(ServerRows("select count(*), sum(a) from w")[0][1].GetInteger(), 15);
    // Parameters bound beyond the markers are no parameters of the text.
    ASSERT_EQ(Prepare(insertOf(1)), SQL_SUCCESS);
    // Five parameters are bound but the text has one marker. The first binding's value, 1, is
    // stored, and together with the row of the insert before there are two rows with a = 1.
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(ServerRows("select count(*) from w where a = 1")[0][0].GetInteger(), 2);
}

// Each case binds with one C type and then changes the type in the application parameter
// descriptor (APD). The value in the buffer fits the second type, so the stored number tells which
// of the two the driver used, and the sign of the value tells whether it went by the right
// signedness.
TEST_F(DriverExecuteTest, ACTypeSetInTheParameterDescriptorIsTheTypeTheValueIsReadAsSignIncluded) {
    Connect();
    ServerSql("create table p (b BIGINT)");
    ASSERT_EQ(Prepare("insert into p (b) values (?)"), SQL_SUCCESS);
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    auto of = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    // A case has the C type of the binding, the descriptor field to write, the type written into
    // it, and the value's bytes. The last field is what SQL_DESC_UNSIGNED must say afterwards,
    // although nothing sets it directly.
    struct Case {
        const char* name;
        SQLSMALLINT bound;
        SQLSMALLINT field;
        SQLSMALLINT set;
        std::string value;
        int64_t stored;
        SQLSMALLINT isUnsigned;
    };
    // The values are chosen so that the wrong sign changes them: 3000000000 would be -1294967296
    // as a signed long, 65535 would be -1 as a short, and 200 would be -56 as a byte. The unsigned
    // big integer stays below 9223372036854775807, because the column is a signed BIGINT.
    const Case cases[] = {
        {"an unsigned long over a long", SQL_C_LONG, SQL_DESC_CONCISE_TYPE, SQL_C_ULONG, of(SQLUINTEGER(3000000000u)),
         3000000000, SQL_TRUE},
        {"a big integer over a text", SQL_C_CHAR, SQL_DESC_TYPE, SQL_C_SBIGINT, of(SQLBIGINT(-5000000000)), -5000000000,
         SQL_FALSE},
        {"a signed long over an unsigned one", SQL_C_ULONG, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG, of(SQLINTEGER(-7)), -7,
         SQL_FALSE},
        {"a long over an unsigned one", SQL_C_ULONG, SQL_DESC_TYPE, SQL_C_LONG, of(SQLINTEGER(-1)), -1, SQL_FALSE},
        {"an unsigned short over a short", SQL_C_SHORT, SQL_DESC_TYPE, SQL_C_USHORT, of(SQLUSMALLINT(65535)), 65535,
         SQL_TRUE},
        {"an unsigned tiny integer over a text", SQL_C_CHAR, SQL_DESC_CONCISE_TYPE, SQL_C_UTINYINT, of(SQLCHAR(200)),
         200, SQL_TRUE},
        {"an unsigned big integer over a big integer", SQL_C_SBIGINT, SQL_DESC_CONCISE_TYPE, SQL_C_UBIGINT,
         of(SQLUBIGINT(9000000000000000000u)), 9000000000000000000, SQL_TRUE},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ServerSql("delete from p");
        // The buffer is aligned for the largest of the types, and zeros follow the shorter values.
        // No case has more than 8 bytes, which the copy below relies on.
        alignas(8) char buffer[8] = {};
        std::memcpy(buffer, row.value.data(), row.value.size());
        // A length of 1 would matter if the value were still read as a text or as bytes. For a
        // number of fixed size it must be ignored, or the eight-byte cases would lose seven of
        // their bytes.
        SQLLEN indicator = 1;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, row.bound, SQL_BIGINT, 0, 0, buffer, sizeof buffer,
                                   &indicator),
                  SQL_SUCCESS);
        // SQLSetDescFieldW takes small integers in its pointer argument; AsPointer packs the type
        // that way, and no address is meant.
        ASSERT_EQ(SQLSetDescFieldW(apd, 1, row.field, AsPointer(row.set), 0), SQL_SUCCESS) << UTF8(StatementStates());
        // The fields read back as set.
        SQLSMALLINT concise = 0;
        SQLSMALLINT verbose = 0;
        SQLSMALLINT isUnsigned = -1;
        ASSERT_EQ(SQLGetDescFieldW(apd, 1, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLGetDescFieldW(apd, 1, SQL_DESC_TYPE, &verbose, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLGetDescFieldW(apd, 1, SQL_DESC_UNSIGNED, &isUnsigned, 0, nullptr), SQL_SUCCESS);
        // These types are their own concise form, so the two type fields must agree whichever of
        // them was written.
        EXPECT_EQ(concise, row.set);
        EXPECT_EQ(verbose, row.set);
        EXPECT_EQ(isUnsigned, row.isUnsigned);
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const auto stored = ServerRows("select b from p");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0][0].GetInteger(), row.stored);
    }
}

// There are two ways to fill a parameter record, one call of SQLBindParameter or single descriptor
// fields. The test executes the same value both ways and compares the two requests and the two
// stored rows, so the first round serves as the expectation for the second.
TEST_F(DriverExecuteTest, AParameterRecordSetFieldByFieldSendsWhatTheSameRecordBoundInOneCallSends) {
    Connect();
    ServerSql("create table p (d DATE, ts TIMESTAMP, tm TIME, b BIGINT, tx TEXT)");
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    auto of = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    struct Case {
        const char* name;
        const char* column;
        SQLSMALLINT sqlType;
        // The C type as SQLBindParameter gives it, and as the descriptor's fields do: the verbose type and its code,
        // or the concise type alone (a field of 0 is not set).
        SQLSMALLINT cType;
        SQLSMALLINT verbose;
        SQLSMALLINT code;
        SQLSMALLINT concise;
        std::string value;
        SQLLEN length;
        const char* stored;
    };
    const std::wstring wide = L"w\u00e9";
    // SQL_DATETIME is the verbose type shared by dates, times and timestamps, and the code tells
    // them apart; together with SQL_CODE_DATE it must come out as SQL_C_TYPE_DATE. The time and
    // the wide text go by the concise type alone. A null stored text means that the two rounds are
    // compared with each other only.
    const Case cases[] = {
        {"a date as SQL_DATETIME and its code", "d", SQL_TYPE_DATE, SQL_C_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, 0,
         of(DATE_STRUCT{2024, 5, 6}), 0, nullptr},
        {"a timestamp as SQL_DATETIME and its code", "ts", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME,
         SQL_CODE_TIMESTAMP, 0, of(TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 0}), 0, nullptr},
        {"a time as its concise type", "tm", SQL_TYPE_TIME, SQL_C_TYPE_TIME, 0, 0, SQL_C_TYPE_TIME,
         of(TIME_STRUCT{7, 8, 9}), 0, nullptr},
        {"a big integer as its verbose type", "b", SQL_BIGINT, SQL_C_SBIGINT, SQL_C_SBIGINT, 0, 0,
         of(SQLBIGINT(-5000000000)), 0, "-5000000000"},
        {"a wide text as its concise type", "tx", SQL_WVARCHAR, SQL_C_WCHAR, 0, 0, SQL_C_WCHAR,
         std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t)), SQL_NTS,
         "w\xc3\xa9"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ServerSql("delete from p");
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(Prepare(std::string("insert into p (") + row.column + ") values (?)"), SQL_SUCCESS);
        alignas(8) char buffer[32] = {};
        // The value is copied into zeroed, aligned memory, so that a structure can be read in
        // place there. The longest value is well within the 32 bytes.
        std::memcpy(buffer, row.value.data(), row.value.size());
        SQLLEN indicator = row.length;
        // In one call.
        ASSERT_EQ(Bind(1, row.cType, row.sqlType, buffer, &indicator), SQL_SUCCESS);
        Mark();
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const corv::test::RecordedRequest bound = TheExecution();
        // Without this check two empty headers would compare equal below, and the test would pass
        // with no parameter sent.
        ASSERT_FALSE(HeaderValue(bound, "PARAMETER-TYPES").empty());
        const auto boundRows = ServerRows(std::string("select ") + row.column + " from p");
        ASSERT_EQ(boundRows.size(), 1u);
        if (row.stored != nullptr) {
            EXPECT_EQ(Text(boundRows[0][0]), row.stored);
        }
        // Empties the table between the rounds, so that the row read later can only be that of the
        // second execution.
        ServerSql("delete from p");

        // Field by field, over a record bound as a text: a type set unbinds the record, so its pointers come last.
        ASSERT_EQ(Bind(1, SQL_C_CHAR, row.sqlType, buffer, &indicator), SQL_SUCCESS);
        // The order follows the descriptor's rules: the code refines a verbose type that must
        // already be there, and a concise type sets both by itself. A 0 in the case skips the
        // field, so each case writes either the type with its code or the concise type, never
        // both.
        for (const auto& [field, value] : {std::pair<SQLSMALLINT, SQLSMALLINT>{SQL_DESC_TYPE, row.verbose},
                                           {SQL_DESC_DATETIME_INTERVAL_CODE, row.code},
                                           {SQL_DESC_CONCISE_TYPE, row.concise}}) {
            if (value != 0) {
                ASSERT_EQ(SQLSetDescFieldW(apd, 1, field, AsPointer(value), 0), SQL_SUCCESS) << UTF8(StatementStates());
            }
        }
        // One variable serves as indicator and as length, just as SQLBindParameter sets up the two
        // pointers from its single argument. The data pointer is written last, since that is what
        // makes the record bound and lets it be checked for consistency.
        ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_OCTET_LENGTH_PTR, &indicator, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS) << UTF8(StatementStates());
        SQLSMALLINT concise = 0;
        ASSERT_EQ(SQLGetDescFieldW(apd, 1, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
        // Whatever fields were written, the record must now hold the same concise C type as after
        // the single call.
        EXPECT_EQ(concise, row.cType);
        Mark();
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const corv::test::RecordedRequest fields = TheExecution();
        EXPECT_EQ(HeaderValue(fields, "PARAMETER-TYPES"), HeaderValue(bound, "PARAMETER-TYPES"));
        // The bodies are equal byte for byte, so the record filled field by field lost neither its
        // type, nor its length, nor its value.
        EXPECT_EQ(Hex(fields.fBody), Hex(bound.fBody));
        const auto fieldRows = ServerRows(std::string("select ") + row.column + " from p");
        ASSERT_EQ(fieldRows.size(), 1u);
        EXPECT_EQ(Text(fieldRows[0][0]), Text(boundRows[0][0]));
    }
}

// SQLBindParameter gives a record one pointer for two purposes. Here the descriptor splits them,
// and the driver has to ask the indicator whether the value is NULL and the length buffer how long
// it is.
TEST_F(DriverExecuteTest, AnIndicatorApartFromTheLengthSaysWhetherTheValueIsNull) {
    Connect();
    ServerSql("create table q (tx TEXT)");
    ASSERT_EQ(Prepare("insert into q (tx) values (?)"), SQL_SUCCESS);
    char text[8] = "abcdef";
    SQLLEN indicator = 0;
    SQLLEN length = 0;
    ASSERT_EQ(
        SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, sizeof text, &indicator),
        SQL_SUCCESS);
    // The APD's record points its indicator and its length at two places.
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    // The binding pointed both fields at the indicator. This moves the length to its own variable;
    // the line after it sets the indicator's pointer explicitly, so that the record does not
    // depend on what the first write left there.
    ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_OCTET_LENGTH_PTR, &length, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
    struct Row {
        const char* fName;
        SQLLEN fIndicator;
        SQLLEN fLength;
        std::string fStored;
    };
    // In the first case the length of 3 looks valid and must be ignored because of the NULL. In
    // the other two the indicator is 0, which must not be taken for the length: "abcdef" would
    // then be stored as an empty text.
    const Row rows[] = {
        {"NULL whatever the length", SQL_NULL_DATA, 3, "NULL"},
        {"a value of the length's bytes", 0, 3, "abc"},
        {"a value up to its terminator", 0, SQL_NTS, "abcdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ServerSql("delete from q");
        // Both variables are filled just before the execution, and the binding stays as it is. The
        // driver reads them through the two pointers at that moment.
        indicator = row.fIndicator;
        length = row.fLength;
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        const auto stored = ServerRows("select tx from q");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(Text(stored[0][0]), row.fStored);
    }
}

// Three of four parameters are supplied while the statement runs. SQLExecute answers that data is
// needed, SQLParamData names the next parameter by its token, SQLPutData takes the pieces, and the
// last SQLParamData sends the one request. Running it twice shows that no piece of the first round
// is left over for the second.
TEST_F(DriverExecuteTest, DataAtExecutionSendsThePiecesPutAndGivesTheApplicationItsParametersBack) {
    Connect();
    ServerSql("create table p (tx TEXT, bl BLOB, i INTEGER, w TEXT)");
    ASSERT_EQ(Prepare("insert into p (tx, bl, i, w) values (?, ?, ?, ?)"), SQL_SUCCESS);
    char textBuffer[4];
    unsigned char blobBuffer[4];
    SQLWCHAR wideBuffer[4];
    SQLINTEGER i = 5;
    // The buffers bound with these indicators are never read as values. Their addresses just come
    // back from SQLParamData, which is why they are left without contents.
    SQLLEN textIndicator = SQL_DATA_AT_EXEC;
    SQLLEN blobIndicator = SQL_LEN_DATA_AT_EXEC(3);
    SQLLEN wideIndicator = SQL_DATA_AT_EXEC;
    SQLLEN iIndicator = 0;
    // The tokens are the application's: here the buffers it bound.
    ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, textBuffer, &textIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_BINARY, SQL_VARBINARY, blobBuffer, &blobIndicator), SQL_SUCCESS);
    // The integer has its value at once, so the sequence skips it: after the bytes of parameter 2
    // the next token is that of parameter 4.
    ASSERT_EQ(Bind(3, SQL_C_LONG, SQL_INTEGER, &i, &iIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(4, SQL_C_WCHAR, SQL_WVARCHAR, wideBuffer, &wideIndicator), SQL_SUCCESS);

    for (int execution = 1; execution <= 2; ++execution) {
        SCOPED_TRACE(execution);
        Mark();
        ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<SQLPOINTER>(textBuffer));
        char hello[] = "hello ";
        char world[] = "world";
        // The two pieces use the two ways of giving a length, SQL_NTS and a count of bytes. They
        // have to be joined without a terminator in between.
        ASSERT_EQ(SQLPutData(fStatement, hello, SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(fStatement, world, 5), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<SQLPOINTER>(blobBuffer));
        unsigned char bytes[] = {1, 2, 3};
        ASSERT_EQ(SQLPutData(fStatement, bytes, 2), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(fStatement, bytes + 2, 1), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<SQLPOINTER>(wideBuffer));
        SQLWCHAR ab[] = L"ab";
        SQLWCHAR cd[] = L"cd";
        // The length is in bytes even for wide characters: two characters of four bytes each make
        // 8.
        ASSERT_EQ(SQLPutData(fStatement, ab, 8), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(fStatement, cd, 8), SQL_SUCCESS);
        // With no parameter left to ask for, this call executes the statement, and its return code
        // is that of the execution.
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());

        const corv::test::RecordedRequest request = TheExecution();
        EXPECT_EQ(HeaderValue(request, "PARAMETER-TYPES"), "VK_TEXT VK_BLOB VK_LONG VK_TEXT");
        // The pieces appear joined: the text has the count -11 for "hello world", the bytes have
        // the count 3, and the wide text has -4 for "abcd". The integer stands at its own marker
        // between them, although it was never asked for.
        EXPECT_EQ(Hex(request.fBody),
                  Hex(Bytes({'1', 0xF5, 0xFF, 0xFF, 0xFF, 'h',  0,    'e',  0,    'l', 0, 'l', 0, 'o', 0, ' ', 0, 'w',
                             0,   'o',  0,    'r',  0,    'l',  0,    'd',  0,    '1', 3, 0,   0, 0,   1, 2,   3, '1',
                             5,   0,    0,    0,    '1',  0xFC, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0, 'd', 0})));
        // The application's parameters are as it bound them: its own tokens, its own indicators.
        EXPECT_EQ(textIndicator, SQL_DATA_AT_EXEC);
        // The announced length of 3 is still in the application's variable. Had the driver written
        // the real length there, the next execution would take the buffer's contents for the value
        // instead of asking.
        EXPECT_EQ(blobIndicator, SQL_LEN_DATA_AT_EXEC(3));
        SQLHDESC apd = SQL_NULL_HDESC;
        ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
        SQLPOINTER data = nullptr;
        ASSERT_EQ(SQLGetDescFieldW(apd, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(data, static_cast<SQLPOINTER>(textBuffer));
    }
    const auto rows = ServerRows("select tx, hex(bl), i, w from p");
    // One row for each of the two executions, and the same contents in both.
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].GetString(), "hello world");
        EXPECT_EQ(row[1].GetString(), "010203");
        EXPECT_EQ(row[2].GetInteger(), 5);
        EXPECT_EQ(row[3].GetString(), "abcd");
    }
}

// The descriptor holds offsets within a block, and a separate variable holds the block's address.
// The driver must add the two for the value, for the indicator and for the token it hands out,
// without writing the sum back into the descriptor.
TEST_F(DriverExecuteTest, DataAtExecutionWithABindOffsetAsksForTheApplicationsAddressesAndLeavesItsParameters) {
    Connect();
    ServerSql("create table p (tx TEXT, i INTEGER, w TEXT)");
    ASSERT_EQ(Prepare("insert into p (tx, i, w) values (?, ?, ?)"), SQL_SUCCESS);
    // Every pointer bound is relative to the bind offset, as an application binds one block for all its
    // parameters: the text and the wide text come at execution, the integer is in the block.
    struct Block {
        SQLINTEGER id; // no parameter's: a pointer relative to the block is never null
        SQLLEN textIndicator;
        char text[8];
        SQLLEN iIndicator;
        SQLINTEGER i;
        SQLLEN wideIndicator;
        SQLWCHAR wide[4];
    };
    Block blocks[2] = {};
    // The attribute set below points at this variable, so a change of it moves all the bindings at
    // the next execution. It has to live as long as the attribute is set.
    SQLLEN offset = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    // Turns the position of a member within the block into the pointer that the binding expects.
    // It is no address until the offset is added, and must not be dereferenced before.
    auto relative = [](size_t member) { return reinterpret_cast<SQLPOINTER>(member); };
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0,
                               relative(offsetof(Block, text)), sizeof blocks[0].text,
                               static_cast<SQLLEN*>(relative(offsetof(Block, textIndicator)))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                               relative(offsetof(Block, i)), 0,
                               static_cast<SQLLEN*>(relative(offsetof(Block, iIndicator)))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                               relative(offsetof(Block, wide)), sizeof blocks[0].wide,
                               static_cast<SQLLEN*>(relative(offsetof(Block, wideIndicator)))),
              SQL_SUCCESS);
    struct Case {
        const char* name;
        int block;
        const char* text; // put in two pieces, split after its first character
        SQLINTEGER i;
        const wchar_t* wide;
    };
    const Case cases[] = {
        {"the first block", 0, "first", 11, L"one"},
        {"the second block", 1, "second one", 22, L"two"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Block& block = blocks[row.block];
        // The offset is the whole address of the chosen block. A record bound at offsetof(Block,
        // text) then means block.text, and the second case moves to the other block without a new
        // binding.
        offset = reinterpret_cast<SQLLEN>(&block);
        // The announced length of 100 is only a hint for the driver. The pieces put below are far
        // shorter, and their real lengths count.
        block.textIndicator = SQL_LEN_DATA_AT_EXEC(100);
        block.iIndicator = 0;
        block.i = row.i;
        block.wideIndicator = SQL_DATA_AT_EXEC;
        ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
        // The parameter asked for is told by the address its value really has: the bound one moved by the offset.
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA) << UTF8(StatementStates());
        EXPECT_EQ(token, static_cast<SQLPOINTER>(block.text));
        std::string text = row.text;
        // The text goes in two pieces, "f" and "irst" in the first case, the second starting one
        // byte further on. The length of the second is what remains, so the text must not be
        // empty.
        ASSERT_EQ(SQLPutData(fStatement, text.data(), 1), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(fStatement, text.data() + 1, SQLLEN(text.size() - 1)), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA) << UTF8(StatementStates());
        EXPECT_EQ(token, static_cast<SQLPOINTER>(block.wide));
        std::wstring wide = row.wide;
        ASSERT_EQ(SQLPutData(fStatement, wide.data(), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());

        // The descriptor and the application's buffers are as it left them.
        EXPECT_EQ(block.textIndicator, SQL_LEN_DATA_AT_EXEC(100));
        EXPECT_EQ(block.wideIndicator, SQL_DATA_AT_EXEC);
        SQLHDESC apd = SQL_NULL_HDESC;
        ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
        // Records 1 and 3 are the ones whose data came at execution. Their data pointers must
        // still be the bare offsets; an absolute address left there would have the offset added
        // once more at the next execution.
        for (const auto& [record, member] : {std::pair{1, offsetof(Block, text)}, {3, offsetof(Block, wide)}}) {
            SQLPOINTER data = nullptr;
            ASSERT_EQ(SQLGetDescFieldW(apd, SQLSMALLINT(record), SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(data, relative(member)) << "record " << record;
        }
        // The integer identifies the row of this case, 11 or 22. It was read from the block, so
        // finding the row at all shows that the offset was applied to it too.
        const auto stored = ServerRows("select tx, i, w from p where i = " + std::to_string(row.i));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0][0].GetString(), row.text);
        EXPECT_EQ(stored[0][2].GetString(), UTF8(row.wide));
    }
}

// The driver takes one set of parameters per execution. An application that asked for five and was
// not told would lose four rows unnoticed, so the request for an array itself is an error, and the
// size stays 1 on both ways of setting it.
TEST_F(DriverExecuteTest, AnArrayOfParametersIsRefusedAndNothingOfItIsSent) {
    Connect();
    ServerSql("create table p (i INTEGER)");
    ASSERT_EQ(Prepare("insert into p (i) values (?)"), SQL_SUCCESS);
    SQLINTEGER values[5] = {1, 2, 3, 4, 5};
    // 77 is a number no execution would report. It must still be there at the end, as the test
    // never gets as far as executing.
    SQLULEN processed = 77;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, values, nullptr), SQL_SUCCESS);
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    Mark();
    // An application that tests only for success stops here, whichever way it asks for the array and whatever its
    // size (an SQLULEN: the sizes of the top bit are no negative numbers).
    struct Way {
        const char* name;
        std::function<SQLRETURN(SQLULEN)> set;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
    };
    const Way ways[] = {
        {"the statement attribute",
         [&](SQLULEN size) {
             // The size travels as an integer in the pointer argument, as ODBC passes attributes
             // that are numbers.
             return SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
         },
         SQL_HANDLE_STMT, fStatement},
        {"the parameter descriptor's array size",
         [&](SQLULEN size) {
             return SQLSetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0);
         },
         SQL_HANDLE_DESC, apd},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // 1 << 63 and the complement of 0 have the top bit set. If the size were handled as a
        // signed number they would be negative, and a test for "greater than 1" would miss them.
        for (const SQLULEN size : {static_cast<SQLULEN>(2), static_cast<SQLULEN>(5), static_cast<SQLULEN>(1) << 63,
                                   ~static_cast<SQLULEN>(0)}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(way.set(size), SQL_ERROR);
            const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, way.handleType, way.handle);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].fState, L"HYC00");
            // The size is read through the statement attribute for both ways, since the attribute
            // and the descriptor's field are the same setting.
            SQLULEN set = 0;
            ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_PARAMSET_SIZE, &set, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(set, 1u);
        }
        // 0 is no size: the size stays 1, with a warning.
        EXPECT_EQ(way.set(0), SQL_SUCCESS_WITH_INFO);
        const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, way.handleType, way.handle);
        // A size of 0 is replaced by 1, which is reported as a changed option value and is not an
        // error. Setting 1 afterwards gives no record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, L"01S02");
        EXPECT_EQ(way.set(1), SQL_SUCCESS);
    }
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    EXPECT_EQ(processed, 77u);
    EXPECT_TRUE(ServerRows("select i from p").empty());
    // The answers of the driver's information say so too.
    SQLUINTEGER rowCounts = 0;
    SQLUINTEGER selects = 0;
    // An application that asks first, instead of trying, must get the same message: no row counts
    // for arrays, and no selects with them.
    ASSERT_EQ(SQLGetInfoW(fDbc, SQL_PARAM_ARRAY_ROW_COUNTS, &rowCounts, sizeof rowCounts, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfoW(fDbc, SQL_PARAM_ARRAY_SELECTS, &selects, sizeof selects, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rowCounts, SQLUINTEGER(SQL_PARC_NO_BATCH));
    EXPECT_EQ(selects, SQLUINTEGER(SQL_PAS_NO_SELECT));
}

// A null value pointer has a meaning as long as the indicator says NULL or data at execution. With
// an ordinary length there is nothing to read, and the execution is refused. The test also follows
// the processed count and the status, which are written by failed executions as well.
TEST_F(DriverExecuteTest, ANullValuePointerIsANullOrADataAtExecutionParameterAndEachExecutionReportsItsSet) {
    Connect();
    ServerSql("create table p (i INTEGER, tx TEXT, s SMALLINT)");
    ASSERT_EQ(Prepare("insert into p (i, tx, s) values (?, ?, ?)"), SQL_SUCCESS);
    SQLULEN processed = 77;
    SQLUSMALLINT status = 77;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_PARAM_STATUS_PTR, &status, 0), SQL_SUCCESS);
    SQLLEN nullIndicator = SQL_NULL_DATA;
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    SQLSMALLINT s = 3;
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, nullptr, &nullIndicator), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, nullptr, &atExecution), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(Bind(3, SQL_C_SHORT, SQL_SMALLINT, &s, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    // The token starts as the address of a real variable. The null found below must therefore have
    // been written by SQLParamData and is not just the initial value.
    SQLPOINTER token = &s;
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, nullptr) << "the application's token: its null value pointer";
    char xy[] = "xy";
    ASSERT_EQ(SQLPutData(fStatement, xy, SQL_NTS), SQL_SUCCESS);
    // The mark can come this late because the request is not sent before the next call; SQLExecute
    // and SQLPutData have sent no execution.
    Mark();
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(status, SQL_PARAM_SUCCESS);
    // The NULL is a lone '0', the text has the count -2 and two characters, and the SMALLINT 3
    // takes two bytes. The first part is a literal string and the rest comes from Bytes, joined
    // before the conversion.
    EXPECT_EQ(Hex(TheExecution().fBody), Hex("0" + Bytes({'1', 0xFE, 0xFF, 0xFF, 0xFF, 'x', 0, 'y', 0, '1', 3, 0})));
    EXPECT_EQ(ServerRows("select count(*) from p where i is null and tx = 'xy' and s = 3")[0][0].GetInteger(), 1);

    // A null value pointer whose indicator gives a length has no value to send: nothing reaches the server.
    SQLLEN four = 4;
    // Just the first parameter is wrong now: a null pointer with a length of 4. The text is bound
    // to its value with no indicator, so it is read up to its terminator and cannot cause the
    // error.
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, nullptr, &four), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, xy, nullptr), SQL_SUCCESS);
    // The count is set back to 77, so that the 1 below is known to come from this execution. The
    // refused set counts as processed, and its status tells that it failed.
    processed = 77;
    Mark();
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY009");
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(status, SQL_PARAM_ERROR);
    // So does an execution the server refuses.
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, nullptr, &nullIndicator), SQL_SUCCESS);
    // The table goes away after the binding was repaired, so the values are in order and the
    // request does reach the server. The error is then the server's, for an unknown table.
    ServerSql("drop table p");
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"42S02");
    EXPECT_EQ(status, SQL_PARAM_ERROR);
}

// Data at execution need not be a text: the integer is asked for as well, and is answered with
// NULL. The wide text then checks that a terminator is searched in steps of whole wide characters.
TEST_F(DriverExecuteTest, PutDataOfANullOrOfAWideTextUpToItsTerminator) {
    Connect();
    ServerSql("create table p (i INTEGER, w TEXT)");
    ASSERT_EQ(Prepare("insert into p (i, w) values (?, ?)"), SQL_SUCCESS);
    SQLINTEGER i = 9;
    SQLWCHAR wide[4];
    SQLLEN iIndicator = SQL_DATA_AT_EXEC;
    SQLLEN wideIndicator = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &i, &iIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_WCHAR, SQL_WVARCHAR, wide, &wideIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    // NULL is put with the length SQL_NULL_DATA, and the pointer is of no account. It counts as
    // the parameter's value, so the sequence moves on to the second parameter.
    ASSERT_EQ(SQLPutData(fStatement, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    // SQL_NTS counts the text's bytes, four a character: all three characters.
    SQLWCHAR text[] = L"\u00e9t\u00e9";
    // In memory the first character is the bytes E9 00 00 00. A search for a single zero byte
    // would end within it, while the whole text is 12 bytes before its terminator.
    ASSERT_EQ(SQLPutData(fStatement, text, SQL_NTS), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Hex(TheExecution().fBody), Hex(Bytes({'0', '1', 0xFD, 0xFF, 0xFF, 0xFF, 0xE9, 0, 't', 0, 0xE9, 0})))
        << "NULL for the integer, the whole text";
    const auto rows = ServerRows("select i, w from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetKind(), corv::test::JsonValue::Kind::kNull);
    EXPECT_EQ(rows[0][1].GetString(), "\xC3\xA9t\xC3\xA9");
}

// The type a piece was put with has to be remembered with the piece. Between SQLPutData and the
// end of the sequence the shared descriptor changes from a text to a big integer, and the one byte
// already put must still be read as the text "7".
TEST_F(DriverExecuteTest, AValuePutAtExecutionIsReadAsTheTypeItWasPutAsWhateverTheDescriptorSaysSince) {
    Connect();
    ServerSql("create table p (i BIGINT)");
    // Two statements share an application's parameter descriptor: the second binds it anew while the first waits.
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    SQLHDESC apd = SQL_NULL_HDESC;
    // An explicitly allocated descriptor can be set on several statements, which the implicit one
    // cannot. Bindings made through either of the two statements land in its records.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &apd), SQL_SUCCESS);
    for (const SQLHSTMT statement : {fStatement, other}) {
        ASSERT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_APP_PARAM_DESC, apd, 0), SQL_SUCCESS)
            << UTF8(StatementStates(statement));
    }
    ASSERT_EQ(Prepare("insert into p (i) values (?)"), SQL_SUCCESS);
    char token[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_BIGINT, token, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(fStatement, &asked), SQL_NEED_DATA);
    // A piece of one byte.
    const auto piece = std::make_unique<char>('7');
    ASSERT_EQ(SQLPutData(fStatement, piece.get(), 1), SQL_SUCCESS);
    // The descriptor itself is not the waiting statement's to change; the other statement binds it as a big integer.
    EXPECT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_C_SBIGINT), 0), SQL_ERROR);
    const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DESC, apd);
    // The refusal may be the driver's or the driver manager's, so either state is accepted, in the
    // newest record.
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(IsSequenceError(records[0].fState)) << UTF8(records[0].fState);
    SQLBIGINT big = 0;
    // This is the change that does go through: the other statement is not waiting, and its binding
    // rewrites record 1, which both statements use.
    ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &atExecution),
              SQL_SUCCESS)
        << UTF8(StatementStates(other));
    Mark();
    ASSERT_EQ(SQLParamData(fStatement, &asked), SQL_SUCCESS) << UTF8(StatementStates());
    // The parameter's SQL type is BIGINT before and after, so the header looks the same in either
    // case. The stored 7 further down is what tells a text from eight raw bytes.
    EXPECT_EQ(HeaderValue(TheExecution(), "PARAMETER-TYPES"), "VK_LONG8");
    const auto rows = ServerRows("select i from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetInteger(), 7) << "the text put, not eight bytes read from its one";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    // The statement that shares the descriptor is freed first. Freeing the descriptor then puts
    // fStatement back on its implicit one.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, apd), SQL_SUCCESS);
}

// Runs an empty piece through the sequence with the switch set on the data source, for a narrow
// and a wide text. The result has to be the same empty text that the default behaviour gives.
TEST_F(DriverExecuteTest, WithTheWindevSwitchAnEmptyTextPutAtExecutionIsTheEmptyText) {
    Connect("Windev=true\n");
    ServerSql("create table p (tx TEXT, w TEXT)");
    ASSERT_EQ(Prepare("insert into p (tx, w) values (?, ?)"), SQL_SUCCESS);
    char textToken[4];
    SQLWCHAR wideToken[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, textToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_WCHAR, SQL_WVARCHAR, wideToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(fStatement, &asked), SQL_NEED_DATA);
    char text[] = "";
    // A length of 0 with a valid pointer is a piece of no characters. The parameter has thereby
    // been given a value, so the next SQLParamData goes on to the wide one.
    ASSERT_EQ(SQLPutData(fStatement, text, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(fStatement, &asked), SQL_NEED_DATA);
    SQLWCHAR wide[] = L"";
    ASSERT_EQ(SQLPutData(fStatement, wide, 0), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLParamData(fStatement, &asked), SQL_SUCCESS) << UTF8(StatementStates());
    // Each parameter is the status '1' and a count of 0 in four bytes. A NULL would be the
    // character '0' with nothing after it.
    EXPECT_EQ(Hex(TheExecution().fBody), Hex(Bytes({'1', 0, 0, 0, 0, '1', 0, 0, 0, 0})));
    const auto rows = ServerRows("select typeof(tx), length(tx), typeof(w), length(w) from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetString(), "text");
    EXPECT_EQ(rows[0][1].GetInteger(), 0);
    EXPECT_EQ(rows[0][2].GetString(), "text");
    EXPECT_EQ(rows[0][3].GetInteger(), 0);
}

// Values of fixed size have a length given by their C type, so the length argument of SQLPutData
// must not matter, be it too small, too large or SQL_NTS. The four rows of lengths therefore
// expect identical requests. A second piece makes no sense for such a value and has to be refused.
TEST_F(DriverExecuteTest, DataAtExecutionTakesAFixedSizeValueWholeInOnePieceWhateverItsLengthSays) {
    Connect();
    ServerSql("create table p (i INTEGER, d DOUBLE, ts TIMESTAMP, tx TEXT)");
    ASSERT_EQ(Prepare("insert into p (i, d, ts, tx) values (?, ?, ?, ?)"), SQL_SUCCESS);
    SQLINTEGER iToken = 0;
    SQLDOUBLE dToken = 0;
    TIMESTAMP_STRUCT tsToken{};
    char txToken[4];
    // The four parameters share one indicator. That works because its value stays
    // SQL_DATA_AT_EXEC; the loop relies on it for four more executions.
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &iToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(Bind(2, SQL_C_DOUBLE, SQL_DOUBLE, &dToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(Bind(3, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &tsToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(Bind(4, SQL_C_CHAR, SQL_VARCHAR, txToken, &atExecution), SQL_SUCCESS);
    // Each value lives alone, so that a read past it is a read past the application's variable.
    const auto i = std::make_unique<SQLINTEGER>(4242);
    const auto d = std::make_unique<SQLDOUBLE>(2.5);
    const auto stamp = std::make_unique<TIMESTAMP_STRUCT>(TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 0});
    struct Lengths {
        const char* name;
        SQLLEN integer;
        SQLLEN real;
        SQLLEN timestamp;
    };
    // A length of 1 taken at its word would cut 4242 to its lowest byte. 100 would read far past
    // the timestamp's 16 bytes, which the separate allocations above make visible to a memory
    // checker.
    const Lengths lengths[] = {
        {"lengths of 0", 0, 0, 0},
        {"a length of one byte", 1, 1, 1},
        {"lengths beyond the values", 16, 64, 100},
        {"SQL_NTS", SQL_NTS, SQL_NTS, SQL_NTS},
    };
    for (const Lengths& row : lengths) {
        SCOPED_TRACE(row.name);
        ServerSql("delete from p");
        Mark();
        ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        // The first token is asserted and not merely expected, as the pieces that follow would
        // otherwise go to the wrong parameters.
        ASSERT_EQ(token, static_cast<SQLPOINTER>(&iToken));
        ASSERT_EQ(SQLPutData(fStatement, i.get(), row.integer), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(fStatement, d.get(), row.real), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(fStatement, stamp.get(), row.timestamp), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        char text[] = "ab";
        // The text is the counterpart: its length does count, and it may come in several pieces.
        // Two pieces of one byte must give "ab".
        ASSERT_EQ(SQLPutData(fStatement, text, 1), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(fStatement, text + 1, 1), SQL_SUCCESS) << "a text comes in pieces";
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
        // The bytes on the wire are the values whole: 4242, 2.5 as a decimal, the timestamp, "ab".
        const corv::test::RecordedRequest request = TheExecution();
        EXPECT_EQ(HeaderValue(request, "PARAMETER-TYPES"), "VK_LONG VK_FLOAT VK_TIME VK_TEXT");
        // 4242 is 1092 in hexadecimal, written 92 10 00 00. The time 07:08:09 is 25200000 + 480000
        // + 9000 = 25689000 milliseconds, 0187FBA8, after the year, month and day. The double has
        // the type name of a decimal in the header, which is why its bytes are not those of a C
        // double.
        EXPECT_EQ(Hex(request.fBody), Hex(Bytes({'1',  0x92, 0x10, 0,    0,    '1',  1,    0,    0, 0,   1,    2,
                                                 0,    0,    0,    25,   0,    '1',  0xE8, 0x07, 5, 6,   0xA8, 0xFB,
                                                 0x87, 0x01, '1',  0xFE, 0xFF, 0xFF, 0xFF, 'a',  0, 'b', 0})));
        const auto rows = ServerRows("select i, d, ts, tx from p");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].GetInteger(), 4242);
        EXPECT_EQ(rows[0][1].GetNumber(), 2.5);
        EXPECT_EQ(rows[0][2].GetString(), "2024-05-06 07:08:09");
        EXPECT_EQ(rows[0][3].GetString(), "ab");
    }
    // A second piece of a fixed-size value is refused, and ends the sequence as a refused piece does: nothing is
    // stored, and the next execution asks for every value again.
    ServerSql("delete from p");
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(fStatement, i.get(), 0), SQL_SUCCESS);
    // The same pointer is put again while the integer already has its value. The state is the one
    // for data other than characters and bytes sent in pieces.
    EXPECT_EQ(SQLPutData(fStatement, i.get(), 0), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY019");
    // The refusal has ended the sequence, so the statement no longer waits, and a call that
    // belongs to a sequence is out of order.
    EXPECT_EQ(SQLParamData(fStatement, &token), SQL_ERROR);
    EXPECT_TRUE(IsSequenceError(StatementStates())) << UTF8(StatementStates());
    EXPECT_TRUE(ServerRows("select i from p").empty());
    // After the failure the statement can be executed again without a new preparation or binding.
    // The first token shows that the integer from the broken sequence was not kept.
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(&iToken)) << "the first parameter again";
    ASSERT_EQ(SQLCancel(fStatement), SQL_SUCCESS);
}

// NULL cannot be combined with pieces, in either order, and a parameter cannot be passed over.
// Each violation ends the sequence with nothing stored, and the statement then starts a new one
// from its first parameter.
TEST_F(DriverExecuteTest, DataAtExecutionNullIsTheWholeValueAndEachParameterIsGivenAValue) {
    Connect();
    ServerSql("create table p (tx TEXT, bl BLOB)");
    ASSERT_EQ(Prepare("insert into p (tx, bl) values (?, ?)"), SQL_SUCCESS);
    char textToken[4];
    unsigned char blobToken[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, textToken, &atExecution), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, blobToken, 0, &atExecution),
        SQL_SUCCESS);
    char piece[] = "abc";
    // NULL is the whole value: a piece after it, NULL after it, or NULL after a piece is refused, which ends the
    // sequence, nothing stored.
    struct Puts {
        const char* name;
        void* first;
        SQLLEN firstLength;
        void* second;
        SQLLEN secondLength;
        const wchar_t* state;
    };
    const Puts refused[] = {
        {"a piece after NULL", nullptr, SQL_NULL_DATA, piece, SQL_NTS, L"HY020"},
        {"NULL after NULL", nullptr, SQL_NULL_DATA, nullptr, SQL_NULL_DATA, L"HY020"},
        {"NULL after a piece", piece, SQL_NTS, nullptr, SQL_NULL_DATA, L"HY020"},
    };
    SQLPOINTER token = nullptr;
    // The passes share one preparation and one binding. Each execution works because the refusal
    // before it has already ended its sequence, so no cancel is needed between them.
    for (const Puts& row : refused) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
        ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
        ASSERT_EQ(SQLPutData(fStatement, row.first, row.firstLength), SQL_SUCCESS);
        EXPECT_EQ(SQLPutData(fStatement, row.second, row.secondLength), SQL_ERROR);
        EXPECT_EQ(StatementStates(), row.state);
        EXPECT_EQ(SQLParamData(fStatement, &token), SQL_ERROR);
        EXPECT_TRUE(IsSequenceError(StatementStates())) << UTF8(StatementStates());
    }
    EXPECT_TRUE(ServerRows("select tx from p").empty());

    // A parameter asked for and given nothing is no value either: the next SQLParamData is a sequence error, which
    // ends the sequence (as the driver manager takes it), nothing sent.
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(fStatement, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(blobToken));
    // The second parameter has been asked for and given nothing yet. The mark is set here to show
    // that the following SQLParamData does not send an execution with one value missing.
    Mark();
    EXPECT_EQ(SQLParamData(fStatement, &token), SQL_ERROR);
    EXPECT_TRUE(IsSequenceError(StatementStates())) << UTF8(StatementStates());
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    // This tries to supply the missing value after all, but the failed SQLParamData has ended the
    // sequence, so the piece comes too late.
    EXPECT_EQ(SQLPutData(fStatement, nullptr, SQL_NULL_DATA), SQL_ERROR);
    EXPECT_TRUE(IsSequenceError(StatementStates())) << UTF8(StatementStates());
    // NULL for both.
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(fStatement, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(fStatement, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
    // Two NULLs are two characters '0' and no more. The header would have no type to name either.
    EXPECT_EQ(Hex(TheExecution().fBody), Hex(Bytes({'0', '0'})));
    EXPECT_EQ(ServerRows("select count(*) from p where tx is null and bl is null")[0][0].GetInteger(), 1);
    SQLRETURN rc = SQLFreeStmt(fStatement, SQL_CLOSE);
    EXPECT_EQ(rc, SQL_SUCCESS) << UTF8(StatementStates());
}

/// The calls of a data-at-execution sequence, through the driver manager or straight into the driver.
struct SequenceCalls {
    // The tables that fill this structure give their entries by position, not by name. A new
    // member must be put at the same place in both tables, and two neighbours with the same
    // signature, such as execDirect and prepare, would be swapped without a compiler error.
    const char* name;
    SQLRETURN (*execute)(SQLHSTMT);
    SQLRETURN (*execDirect)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
    SQLRETURN (*prepare)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
    SQLRETURN (*paramData)(SQLHSTMT, SQLPOINTER*);
    SQLRETURN (*putData)(SQLHSTMT, SQLPOINTER, SQLLEN);
    SQLRETURN (*freeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN(*bindParameter)
    (SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN(*getDiagRec)
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    SQLRETURN (*getStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    SQLRETURN (*setStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*setDescField)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*getDescField)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    SQLRETURN (*numResultCols)(SQLHSTMT, SQLSMALLINT*);
    SQLRETURN (*rowCount)(SQLHSTMT, SQLLEN*);
    SQLRETURN(*describeCol)
    (SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);
    SQLRETURN (*getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*endTran)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT);
    SQLRETURN (*disconnect)(SQLHDBC);
    SQLRETURN (*numParams)(SQLHSTMT, SQLSMALLINT*);
    SQLRETURN (*describeParam)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);
    SQLRETURN (*colAttribute)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*);
    SQLRETURN (*fetch)(SQLHSTMT);
    SQLRETURN (*bindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
};

// Runs the same sequence twice, once through the driver manager and once straight into the driver,
// and interrupts it in the middle with calls that are not allowed then. Each call must fail with a
// sequence error on its own handle, and the sequence must afterwards finish with both pieces of
// its text, as if nothing had happened.
TEST_F(DriverExecuteTest, OutOfItsSequenceDataAtExecutionIsAFunctionSequenceErrorAndTheSequenceGoesOn) {
    Connect();
    ServerSql("create table p (i INTEGER, tx TEXT)");
    const DriverLibrary& driver = DriverLibrary::Get();
    DriverHandles direct;
    // The direct calls need handles made by the driver itself: those of the driver manager wrap
    // the driver's and cannot be passed to it.
    ConnectDirect(direct);
    SQLHSTMT directStatement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &directStatement), SQL_SUCCESS);
    const SequenceCalls ways[] = {
        {"through the driver manager",
         &::SQLExecute,
         &::SQLExecDirectW,
         &::SQLPrepareW,
         &::SQLParamData,
         &::SQLPutData,
         &::SQLFreeStmt,
         &::SQLBindParameter,
         &::SQLGetDiagRecW,
         &::SQLGetStmtAttrW,
         &::SQLSetStmtAttrW,
         &::SQLSetDescFieldW,
         &::SQLGetDescFieldW,
         &::SQLNumResultCols,
         &::SQLRowCount,
         &::SQLDescribeColW,
         &::SQLGetData,
         &::SQLEndTran,
         &::SQLDisconnect,
         &::SQLNumParams,
         &::SQLDescribeParam,
         &::SQLColAttributeW,
         &::SQLFetch,
         &::SQLBindCol},
        {"straight into the driver", driver.SQLExecute,       driver.SQLExecDirectW,  driver.SQLPrepareW,
         driver.SQLParamData,        driver.SQLPutData,       driver.SQLFreeStmt,     driver.SQLBindParameter,
         driver.SQLGetDiagRecW,      driver.SQLGetStmtAttrW,  driver.SQLSetStmtAttrW, driver.SQLSetDescFieldW,
         driver.SQLGetDescFieldW,    driver.SQLNumResultCols, driver.SQLRowCount,     driver.SQLDescribeColW,
         driver.SQLGetData,          driver.SQLEndTran,       driver.SQLDisconnect,   driver.SQLNumParams,
         driver.SQLDescribeParam,    driver.SQLColAttributeW, driver.SQLFetch,        driver.SQLBindCol},
    };
    // These arrays run parallel to the table of calls, with the index w for all three. A handle of
    // one route must not be used with the functions of the other.
    const SQLHSTMT statements[] = {fStatement, directStatement};
    const SQLHDBC connections[] = {fDbc, direct.fDbc};
    std::wstring insert = L"insert into p (i, tx) values (?, ?)";
    for (size_t w = 0; w < std::size(ways); ++w) {
        const SequenceCalls& c = ways[w];
        const SQLHSTMT statement = statements[w];
        const SQLHDBC connection = connections[w];
        SCOPED_TRACE(c.name);
        // Reads the records through the same route as the calls, with c.getDiagRec, since a record
        // is kept where the error was found. The states are joined with blanks, which is the form
        // IsSequenceError splits.
        auto statesOf = [&](SQLSMALLINT type, SQLHANDLE handle) {
            std::wstring joined;
            for (const Diagnostic& record : ReadDiagnostics(c.getDiagRec, type, handle))
                joined += (joined.empty() ? L"" : L" ") + record.fState;
            return joined;
        };
        auto states = [&] { return statesOf(SQL_HANDLE_STMT, statement); };
        SQLHDESC apd = SQL_NULL_HDESC;
        // The implicit descriptor of this statement is taken by the same route. It is used below
        // for the calls that try to change and to read it during the sequence.
        ASSERT_EQ(c.getStmtAttr(statement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
        ServerSql("delete from p");
        SQLINTEGER i = 7;
        char textToken[4];
        SQLLEN iLength = 0;
        SQLLEN atExecution = SQL_DATA_AT_EXEC;
        // The bindings are made before the preparation and must survive it. The first parameter
        // has its value at once, so the text is the one that is asked for.
        ASSERT_EQ(c.bindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, &iLength),
                  SQL_SUCCESS);
        ASSERT_EQ(
            c.bindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, textToken, 0, &atExecution),
            SQL_SUCCESS);
        // A statement never prepared asks for no data: the execution is refused first.
        EXPECT_EQ(c.execute(statement), SQL_ERROR);
        EXPECT_TRUE(IsSequenceError(states())) << UTF8(states());
        // The refused execution has not opened a sequence. The token may be null, since the call
        // has to fail before it would write one.
        EXPECT_EQ(c.paramData(statement, nullptr), SQL_ERROR) << "no execution asked for data";
        EXPECT_TRUE(IsSequenceError(states())) << UTF8(states());
        ASSERT_EQ(c.prepare(statement, insert.data(), SQL_NTS), SQL_SUCCESS) << UTF8(states());
        SQLPOINTER token = nullptr;
        // A preparation does not make the statement wait for data either, although a parameter
        // bound for data at execution is there.
        EXPECT_EQ(c.paramData(statement, &token), SQL_ERROR) << "prepared, but not executed";
        EXPECT_TRUE(IsSequenceError(states())) << UTF8(states());
        EXPECT_TRUE(ServerRows("select i from p").empty());

        ASSERT_EQ(c.execute(statement), SQL_NEED_DATA) << UTF8(states());
        if (statement == directStatement) {
            // (The driver manager ends the sequence on any refused piece, this one too.)
            EXPECT_EQ(c.putData(statement, textToken, SQL_NTS), SQL_ERROR) << "no parameter asked for yet";
            EXPECT_EQ(states(), L"HY010");
        }
        ASSERT_EQ(c.paramData(statement, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, static_cast<SQLPOINTER>(textToken));
        char first[] = "first ";
        ASSERT_EQ(c.putData(statement, first, SQL_NTS), SQL_SUCCESS);
        // In the middle of the sequence: each is refused, and the sequence is as it was (ODBC's state tables): what
        // would change the statement, its descriptors or its transaction, and what reads what the execution gives.
        std::wstring other = L"insert into p (i) values (99)";
        // A case is a call and the handle whose diagnostics it fills: the statement, the
        // descriptor or the connection.
        struct Refused {
            const char* name;
            std::function<SQLRETURN()> call;
            SQLSMALLINT handleType;
            SQLHANDLE handle;
        };
        // These variables take the outputs of the calls that are refused. Several outputs share
        // one variable, as the calls are not expected to write anything of use.
        SQLWCHAR name[16];
        SQLSMALLINT number = 0;
        SQLLEN count = 0;
        char read[8];
        const Refused refused[] = {
            {"execute", [&] { return c.execute(statement); }, SQL_HANDLE_STMT, statement},
            {"execute directly", [&] { return c.execDirect(statement, other.data(), SQL_NTS); }, SQL_HANDLE_STMT,
             statement},
            {"prepare", [&] { return c.prepare(statement, other.data(), SQL_NTS); }, SQL_HANDLE_STMT, statement},
            {"close", [&] { return c.freeStmt(statement, SQL_CLOSE); }, SQL_HANDLE_STMT, statement},
            {"reset the parameters", [&] { return c.freeStmt(statement, SQL_RESET_PARAMS); }, SQL_HANDLE_STMT,
             statement},
            {"bind a parameter",
             [&] {
                 return c.bindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
             },
             SQL_HANDLE_STMT, statement},
            {"set the type of the parameter put",
             [&] { return c.setDescField(apd, 2, SQL_DESC_CONCISE_TYPE, AsPointer(SQL_C_SBIGINT), 0); },
             SQL_HANDLE_DESC, apd},
            {"set the length of the other parameter",
             [&] { return c.setDescField(apd, 1, SQL_DESC_OCTET_LENGTH, AsPointer(2), 0); }, SQL_HANDLE_DESC, apd},
            {"set a statement attribute", [&] { return c.setStmtAttr(statement, SQL_ATTR_MAX_ROWS, AsPointer(5), 0); },
             SQL_HANDLE_STMT, statement},
            {"count the result's columns", [&] { return c.numResultCols(statement, &number); }, SQL_HANDLE_STMT,
             statement},
            {"count the rows", [&] { return c.rowCount(statement, &count); }, SQL_HANDLE_STMT, statement},
            {"describe a column",
             [&] { return c.describeCol(statement, 1, name, 16, &number, &number, nullptr, &number, &number); },
             SQL_HANDLE_STMT, statement},
            {"read a column", [&] { return c.getData(statement, 1, SQL_C_CHAR, read, sizeof read, &count); },
             SQL_HANDLE_STMT, statement},
            {"end the transaction", [&] { return c.endTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK); }, SQL_HANDLE_DBC,
             connection},
            {"disconnect", [&] { return c.disconnect(connection); }, SQL_HANDLE_DBC, connection},
            {"read a field of the descriptor",
             [&] { return c.getDescField(apd, 2, SQL_DESC_CONCISE_TYPE, &number, 0, nullptr); }, SQL_HANDLE_DESC, apd},
            {"read a statement attribute",
             [&] { return c.getStmtAttr(statement, SQL_ATTR_MAX_ROWS, &count, 0, nullptr); }, SQL_HANDLE_STMT,
             statement},
            {"count the markers", [&] { return c.numParams(statement, &number); }, SQL_HANDLE_STMT, statement},
            {"describe a marker",
             [&] {
                 SQLULEN size = 0;
                 return c.describeParam(statement, 1, &number, &size, &number, &number);
             },
             SQL_HANDLE_STMT, statement},
            {"read a column's attribute",
             [&] { return c.colAttribute(statement, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &count); }, SQL_HANDLE_STMT,
             statement},
            {"fetch", [&] { return c.fetch(statement); }, SQL_HANDLE_STMT, statement},
            {"bind a column", [&] { return c.bindCol(statement, 1, SQL_C_CHAR, read, sizeof read, &count); },
             SQL_HANDLE_STMT, statement},
        };
        for (const Refused& call : refused) {
            SCOPED_TRACE(call.name);
            EXPECT_EQ(call.call(), SQL_ERROR);
            // The records are read right after the call, before another call on the same handle
            // could clear them. The handle is the one of the case, because a descriptor's or a
            // connection's error is not in the statement's records.
            EXPECT_TRUE(IsSequenceError(statesOf(call.handleType, call.handle)))
                << UTF8(statesOf(call.handleType, call.handle));
        }
        char second[] = "second";
        // The first piece was put before the interruptions. That this one is accepted, and that
        // the stored text is "first second", shows that the waiting parameter and its data were
        // kept.
        ASSERT_EQ(c.putData(statement, second, SQL_NTS), SQL_SUCCESS) << UTF8(states());
        ASSERT_EQ(c.paramData(statement, &token), SQL_SUCCESS) << UTF8(states());
        SQLSMALLINT type = 0;
        ASSERT_EQ(c.getDescField(apd, 2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        // One of the refused calls tried to set this field to a big integer, so the type proves
        // that the refusal left the record alone.
        EXPECT_EQ(type, SQL_C_CHAR) << "the descriptor as it was";
        const auto rows = ServerRows("select i, tx from p");
        ASSERT_EQ(rows.size(), 1u) << "one row, of the whole sequence";
        // Had one of the refused executions run, with the text that inserts 99, there would be a
        // second row or another number.
        EXPECT_EQ(rows[0][0].GetInteger(), 7);
        EXPECT_EQ(rows[0][1].GetString(), "first second");
        EXPECT_EQ(c.paramData(statement, &token), SQL_ERROR) << "the sequence is over";
        EXPECT_TRUE(IsSequenceError(states())) << UTF8(states());
        // The records point at variables of this loop pass, which end here, so they are unbound
        // first. That goes for the driver manager's statement, which the fixture keeps, as well as
        // for the direct one.
        ASSERT_EQ(c.freeStmt(statement, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_STMT, directStatement), SQL_SUCCESS);
}

/// The names of the entry points that the entry list marks as refused while a statement waits for the data of its
/// parameters.
std::set<std::string> EntriesRefusedDuringDataAtExecution() {
    std::set<std::string> names;
// The list is a header of macro calls, one for each entry point. The macro is defined here to turn
// each call into a statement that keeps the name if its last argument is spelled eRefused. The
// argument is compared as text, so a different spelling in the list would drop the entry without
// an error.
#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData)                                                \
    if (std::string(#needData) == "eRefused")                                                                          \
        names.insert(#name);
// The list has entries of a second kind, which have no such argument. They expand to nothing, but
// the macro must be defined for the inclusion to compile. Both are undefined afterwards, so that
// the list can be included again with other meanings.
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments)
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY
    return names;
}

// Ties the driver's behaviour to its entry list. The table below calls the entry points while a
// statement waits, and the set of names it called is compared with the set the list marks as
// refused. An entry added to the list without a call here fails the test, and so does a call for
// an entry the list does not refuse.
TEST_F(DriverExecuteTest, WhileAStatementWaitsForDataEachCallTheEntryListRefusesIsHY010OnItsHandleAndTheOthersRun) {
    // Straight into the driver, so that every entry point is the driver's own answer.
    Connect();
    ServerSql("create table p (i INTEGER, tx TEXT)");
    const DriverLibrary& driver = DriverLibrary::Get();
    DriverHandles direct;
    ConnectDirect(direct);
    const SQLHDBC connection = direct.fDbc;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    SQLHDESC apd = SQL_NULL_HDESC;
    ASSERT_EQ(driver.SQLGetStmtAttrW(statement, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    SQLINTEGER i = 7;
    SQLLEN iLength = 0;
    char textToken[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    // The first parameter is complete and the second is left for the sequence. The direct
    // statement now waits in the middle of its text, with one piece put, while the table below is
    // worked through.
    ASSERT_EQ(driver.SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, &iLength),
              SQL_SUCCESS);
    ASSERT_EQ(driver.SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, textToken, 0,
                                      &atExecution),
              SQL_SUCCESS);
    std::wstring insert = L"insert into p (i, tx) values (?, ?)";
    ASSERT_EQ(driver.SQLPrepareW(statement, insert.data(), SQL_NTS), SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA);
    ASSERT_EQ(driver.SQLParamData(statement, &token), SQL_NEED_DATA);
    char first[] = "first ";
    ASSERT_EQ(driver.SQLPutData(statement, first, SQL_NTS), SQL_SUCCESS);

    // The message names the reason from the view of the handle that was used. There are three of
    // them, since the waiting statement is found by itself, through its descriptor, or through its
    // connection.
    const wchar_t* const ofStatement =
        L"The statement waits for the data of its parameters (SQLParamData and SQLPutData).";
    const wchar_t* const ofDescriptor = L"A statement that holds the descriptor waits for the data of its parameters.";
    const wchar_t* const ofConnection = L"A statement of the connection waits for the data of its parameters.";
    std::wstring other = L"insert into p (i) values (99)";
    std::wstring table = L"p";
    // Output variables for the calls below. One buffer serves as a parameter's and as a column's
    // value; none of the calls should get far enough to use it.
    SQLWCHAR name[16];
    SQLSMALLINT number = 0;
    SQLLEN count = 0;
    SQLULEN size = 0;
    char read[8];
    SQLUSMALLINT statuses[1];
    // Unlike the tests through the driver manager, each case also has the exact text of the
    // record, so that the answer can be told from another HY010.
    struct Refused {
        const char* entry;
        std::function<SQLRETURN()> call;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
        const wchar_t* text;
    };
    // An entry may appear more than once, when it has options or attributes that could take
    // different paths: SQLFreeStmt with three options, the attributes of the row limit and of the
    // timeout, or SQLRowCount with a null pointer. SQL_DROP is left out here, as it is allowed
    // while the statement waits.
    const Refused refused[] = {
        {"SQLFreeStmt", [&] { return driver.SQLFreeStmt(statement, SQL_CLOSE); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLFreeStmt", [&] { return driver.SQLFreeStmt(statement, SQL_UNBIND); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLFreeStmt", [&] { return driver.SQLFreeStmt(statement, SQL_RESET_PARAMS); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLSetStmtAttrW", [&] { return driver.SQLSetStmtAttrW(statement, SQL_ATTR_MAX_ROWS, AsPointer(5), 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLSetStmtAttrW", [&] { return driver.SQLSetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT, AsPointer(5), 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLGetStmtAttrW", [&] { return driver.SQLGetStmtAttrW(statement, SQL_ATTR_MAX_ROWS, &count, 0, nullptr); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLGetStmtAttrW",
         [&] { return driver.SQLGetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT, &count, 0, nullptr); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLSetDescFieldW", [&] { return driver.SQLSetDescFieldW(apd, 1, SQL_DESC_OCTET_LENGTH, AsPointer(2), 0); },
         SQL_HANDLE_DESC, apd, ofDescriptor},
        {"SQLGetDescFieldW",
         [&] { return driver.SQLGetDescFieldW(apd, 2, SQL_DESC_CONCISE_TYPE, &number, 0, nullptr); }, SQL_HANDLE_DESC,
         apd, ofDescriptor},
        {"SQLSetDescRec",
         [&] { return driver.SQLSetDescRec(apd, 1, SQL_C_SBIGINT, 0, 8, 0, 0, read, nullptr, nullptr); },
         SQL_HANDLE_DESC, apd, ofDescriptor},
        {"SQLGetDescRecW",
         [&] {
             return driver.SQLGetDescRecW(apd, 1, name, sizeof name, &number, &number, &number, &count, &number,
                                          &number, &number);
         },
         SQL_HANDLE_DESC, apd, ofDescriptor},
        {"SQLDisconnect", [&] { return driver.SQLDisconnect(connection); }, SQL_HANDLE_DBC, connection, ofConnection},
        {"SQLBindParameter",
         [&] {
             return driver.SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0,
                                            nullptr);
         },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLBindParam", [&] { return driver.SQLBindParam(statement, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, nullptr); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLBindCol", [&] { return driver.SQLBindCol(statement, 1, SQL_C_CHAR, read, sizeof read, &count); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLDescribeParam", [&] { return driver.SQLDescribeParam(statement, 1, &number, &size, &number, &number); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLNumParams", [&] { return driver.SQLNumParams(statement, &number); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLNumResultCols", [&] { return driver.SQLNumResultCols(statement, &number); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLDescribeColW",
         [&] { return driver.SQLDescribeColW(statement, 1, name, 16, &number, &number, &size, &number, &number); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLColAttributeW",
         [&] { return driver.SQLColAttributeW(statement, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &count); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLPrepareW", [&] { return driver.SQLPrepareW(statement, other.data(), SQL_NTS); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLExecDirectW", [&] { return driver.SQLExecDirectW(statement, other.data(), SQL_NTS); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLExecute", [&] { return driver.SQLExecute(statement); }, SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLCloseCursor", [&] { return driver.SQLCloseCursor(statement); }, SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLRowCount", [&] { return driver.SQLRowCount(statement, &count); }, SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLRowCount", [&] { return driver.SQLRowCount(statement, nullptr); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLMoreResults", [&] { return driver.SQLMoreResults(statement); }, SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLFetch", [&] { return driver.SQLFetch(statement); }, SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLFetchScroll", [&] { return driver.SQLFetchScroll(statement, SQL_FETCH_FIRST, 0); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLExtendedFetch", [&] { return driver.SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &size, statuses); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLExtendedFetch", [&] { return driver.SQLExtendedFetch(statement, SQL_FETCH_BOOKMARK, 1, &size, statuses); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLGetData", [&] { return driver.SQLGetData(statement, 1, SQL_C_CHAR, read, sizeof read, &count); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLSetPos", [&] { return driver.SQLSetPos(statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLBulkOperations", [&] { return driver.SQLBulkOperations(statement, SQL_ADD); }, SQL_HANDLE_STMT, statement,
         ofStatement},
        {"SQLGetTypeInfoW", [&] { return driver.SQLGetTypeInfoW(statement, SQL_ALL_TYPES); }, SQL_HANDLE_STMT,
         statement, ofStatement},
        {"SQLTablesW",
         [&] { return driver.SQLTablesW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLColumnsW",
         [&] { return driver.SQLColumnsW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLPrimaryKeysW",
         [&] { return driver.SQLPrimaryKeysW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLForeignKeysW",
         [&] {
             return driver.SQLForeignKeysW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0,
                                           nullptr, 0, nullptr, 0);
         },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLSpecialColumnsW",
         [&] {
             return driver.SQLSpecialColumnsW(statement, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, table.data(), SQL_NTS,
                                              SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLStatisticsW",
         [&] {
             return driver.SQLStatisticsW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, SQL_INDEX_ALL,
                                          SQL_QUICK);
         },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLProceduresW", [&] { return driver.SQLProceduresW(statement, nullptr, 0, nullptr, 0, nullptr, 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLProcedureColumnsW",
         [&] { return driver.SQLProcedureColumnsW(statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLTablePrivilegesW",
         [&] { return driver.SQLTablePrivilegesW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS); },
         SQL_HANDLE_STMT, statement, ofStatement},
        {"SQLColumnPrivilegesW",
         [&] {
             return driver.SQLColumnPrivilegesW(statement, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0);
         },
         SQL_HANDLE_STMT, statement, ofStatement},
    };
    std::set<std::string> called;
    for (const Refused& call : refused) {
        SCOPED_TRACE(call.entry);
        // The names go into a set, so the repeated entries count once, as in the set taken from
        // the list.
        called.insert(call.entry);
        EXPECT_EQ(call.call(), SQL_ERROR);
        ExpectOnlyRecord(call.handleType, call.handle, L"HY010", call.text);
    }
    EXPECT_EQ(called, EntriesRefusedDuringDataAtExecution()) << "each entry the list refuses is called, and no other";

    // The others run: the diagnostics, the environment's and the connection's calls, another statement's making and
    // freeing. The end of a transaction is refused by its own work, which an environment reaches too.
    SQLINTEGER native = 0;
    SQLWCHAR state[6];
    SQLWCHAR message[256];
    // Reading diagnostics must work while the statement waits, or an application could not learn
    // why a call was refused. The record read is that of the last refused call on the statement.
    EXPECT_EQ(driver.SQLGetDiagRecW(SQL_HANDLE_STMT, statement, 1, state, &native, message, 256, &number), SQL_SUCCESS);
    EXPECT_EQ(driver.SQLGetDiagFieldW(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &native, 0, nullptr),
              SQL_SUCCESS);
    // The number of records is still 1 after the record itself was read. Here the variable is used
    // for the count and no longer for a native error code.
    EXPECT_EQ(native, 1) << "the diagnostics are read, not cleared";
    SQLINTEGER version = 0;
    EXPECT_EQ(driver.SQLGetEnvAttr(direct.fEnv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    SQLUINTEGER autocommit = 0;
    EXPECT_EQ(driver.SQLGetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(driver.SQLGetConnectOptionW(connection, SQL_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
    EXPECT_EQ(driver.SQLGetInfoW(connection, SQL_DBMS_NAME, name, sizeof name, &number), SQL_SUCCESS);
    SQLWCHAR translated[64];
    SQLINTEGER translatedLength = 0;
    EXPECT_EQ(driver.SQLNativeSqlW(connection, other.data(), SQL_NTS, translated, 64, &translatedLength), SQL_SUCCESS);
    SQLHSTMT second = SQL_NULL_HSTMT;
    // A second statement on the same connection may be made and freed during the wait, by the ODBC
    // 3 calls and then by those of ODBC 2. It is not freed by SQLFreeHandle twice: each of the two
    // allocations has its own release.
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, connection, &second), SQL_SUCCESS);
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLAllocStmt(connection, &second), SQL_SUCCESS);
    EXPECT_EQ(driver.SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
    // The rollback would end the transaction in which the waiting execution is to run. It is
    // missing from the table above because the entry list does not refuse it; the refusal comes
    // from the work of the call itself.
    EXPECT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK), SQL_ERROR);
    ExpectOnlyRecord(SQL_HANDLE_DBC, connection, L"HY010", ofConnection);

    // The sequence goes on as it was, and ends with the execution of its values.
    char rest[] = "second";
    // Forty-odd refused calls lie between the two pieces. The row must still be the integer and
    // the joined text, and none with the number 99.
    ASSERT_EQ(driver.SQLPutData(statement, rest, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLParamData(statement, &token), SQL_SUCCESS);
    const auto rows = ServerRows("select i, tx from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetInteger(), 7);
    EXPECT_EQ(rows[0][1].GetString(), "first second");

    // A cancel ends a sequence and the statement takes calls again; a statement that waits is freed as any other.
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA);
    EXPECT_EQ(driver.SQLCancel(statement), SQL_SUCCESS);
    // The same call was refused in the table above and now runs, so the cancel has really ended
    // the wait. The preparation has survived it, as the two markers show.
    EXPECT_EQ(driver.SQLNumParams(statement, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 2);
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA);
    // The statement is waiting once more when it is dropped. Freeing is the way out of a sequence
    // that must not be blocked, and nothing put or announced may reach the server through it.
    EXPECT_EQ(driver.SQLFreeStmt(statement, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(ServerRows("select i from p").size(), 1u) << "nothing of the cancelled or freed sequences stored";
}

// Here the driver itself has to reject an execution that comes before any preparation. It must not
// remember that data was to be asked for, or a piece put in the meantime would become the value of
// the next, proper execution.
TEST_F(DriverExecuteTest, AnExecutionRefusedBeforeItsPreparationLeavesNoValueForTheNextOne) {
    // Straight into the driver: the driver manager refuses the execution of an unprepared statement itself.
    Connect();
    ServerSql("create table p (tx TEXT)");
    const DriverLibrary& driver = DriverLibrary::Get();
    DriverHandles direct;
    ConnectDirect(direct);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    char token[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        driver.SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, token, 0, &atExecution),
        SQL_SUCCESS);
    EXPECT_EQ(driver.SQLExecute(statement), SQL_ERROR);
    SQLPOINTER asked = nullptr;
    // Both calls of a sequence are refused, because the failed execution has not started one. The
    // "stale" text put next must be thrown away.
    EXPECT_EQ(driver.SQLParamData(statement, &asked), SQL_ERROR);
    char stale[] = "stale";
    EXPECT_EQ(driver.SQLPutData(statement, stale, SQL_NTS), SQL_ERROR);
    std::wstring insert = L"insert into p (tx) values (?)";
    ASSERT_EQ(driver.SQLPrepareW(statement, insert.data(), SQL_NTS), SQL_SUCCESS);
    Mark();
    // The preparation is followed by an execution that asks anew. If the stale piece had been
    // kept, the parameter could count as supplied and the request would be sent at once.
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA) << "the data is asked for";
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
    ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_NEED_DATA);
    char fresh[] = "fresh";
    ASSERT_EQ(driver.SQLPutData(statement, fresh, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_SUCCESS);
    const auto rows = ServerRows("select tx from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetString(), "fresh");
    // A piece that is none is refused, and ends the sequence as every refused piece does (through the driver manager
    // it never reaches the driver).
    for (const SQLLEN length : {SQLLEN(5), SQLLEN(-7)}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA);
        ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_NEED_DATA);
        // Two faults are tried: a null pointer with a length of 5, and a valid pointer with a
        // length of -7, which is none of ODBC's values. They give different states, HY009 for the
        // pointer and HY090 for the length.
        EXPECT_EQ(driver.SQLPutData(statement, length == 5 ? nullptr : fresh, length), SQL_ERROR);
        const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_STMT, statement);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, length == 5 ? L"HY009" : L"HY090");
        // The refused piece has ended the sequence. That is what lets the loop's next pass execute
        // the statement again without a cancel.
        EXPECT_EQ(driver.SQLParamData(statement, &asked), SQL_ERROR);
    }
    // The one row is that of the "fresh" text. The two broken sequences after it have stored
    // nothing.
    EXPECT_EQ(ServerRows("select count(*) from p")[0][0].GetInteger(), 1);
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
}

// The driver passes ODBC's escape clauses on, and the server interprets them. The test therefore
// checks both ends: a brace must still be in the recorded text, and the rows must be those of the
// interpreted clause.
TEST_F(DriverExecuteTest, EscapeClausesReachTheServerAsTheyAreAndAreReadThere) {
    Connect();
    ServerSql("create table e (id INTEGER, name TEXT, placed DATETIME, at TIME);"
              "insert into e values (1, 'ana_b', '2024-01-15', '08:00:00'), (2, 'bob', '2024-02-29 13:14:15', NULL);"
              "create table o (id INTEGER, total INTEGER); insert into o values (1, 10)");
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> rows; // the first column of each row, as text
    };
    // The results are chosen so that a clause taken wrongly shows. YEAR * 100 + MONTH gives 2024 *
    // 100 + 1 = 202401, and the outer join has no partner for id 2, so IFNULL gives 0. In the LIKE
    // pattern the doubled backslash is one character, which makes the underscore an ordinary one.
    const Case cases[] = {
        {"a date", "select id from e where placed = {d '2024-01-15'}", {"1"}},
        {"a timestamp", "select id from e where placed = {ts '2024-02-29 13:14:15'}", {"2"}},
        {"a time", "select id from e where at = {t '08:00:00'}", {"1"}},
        {"scalar functions, nested",
         "select {fn CONCAT({fn UCASE(name)}, {fn LEFT('xyz', 1)})} from e order by id",
         {"ANA_Bx", "BOBx"}},
        {"a date's parts",
         "select {fn YEAR(placed)} * 100 + {fn MONTH(placed)} from e order by id",
         {"202401", "202402"}},
        {"an outer join",
         "select {fn IFNULL(o.total, 0)} from {oj e LEFT OUTER JOIN o ON e.id = o.id} order by e.id",
         {"10", "0"}},
        {"a LIKE escape", "select id from e where name like 'ana\\_%' {escape '\\'}", {"1"}},
        {"a call", "{call abs(-5)}", {"5"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(ExecDirect(row.text), SQL_SUCCESS) << UTF8(StatementStates());
        const std::vector<corv::test::RecordedRequest> executions = Requests("EXECUTE-STATEMENT");
        ASSERT_EQ(executions.size(), 1u);
        EXPECT_NE(executions[0].fStatement.find('{'), std::string::npos) << "the clause travels as written";
        std::vector<std::string> rows;
        // The loop ends on anything but SQL_SUCCESS, an error included. A result cut short by an
        // error then shows as missing rows in the comparison below.
        while (SQLFetch(fStatement) == SQL_SUCCESS) {
            SQLCHAR text[64] = {};
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
            // The length is looked at first, since for a NULL the buffer is not filled and would
            // read as an empty text.
            rows.push_back(length == SQL_NULL_DATA ? "NULL" : reinterpret_cast<char*>(text));
        }
        EXPECT_EQ(rows, row.rows);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
    // With parameters: the markers inside the clauses are the statement's.
    ASSERT_EQ(Prepare("insert into e (id, placed, name) values (?, {ts '2001-02-03 04:05:06'}, {fn LCASE(?)})"),
              SQL_SUCCESS);
    SQLINTEGER id = 3;
    SQLCHAR name[] = "CLARA";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(Bind(1, SQL_C_LONG, SQL_INTEGER, &id, nullptr), SQL_SUCCESS);
    // The second marker stands inside the {fn LCASE(?)} clause and still is parameter 2. The
    // stored "clara" shows that the value went through the function at the server.
    ASSERT_EQ(Bind(2, SQL_C_CHAR, SQL_VARCHAR, name, &nts), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    const auto rows = ServerRows("select placed, name from e where id = 3");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetString(), "2001-02-03 04:05:06");
    EXPECT_EQ(rows[0][1].GetString(), "clara");
    // The bindings of the insert are still in place, but this text has no markers, so they are not
    // used.
    ASSERT_EQ(ExecDirect("select placed from e where id = 3"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    TIMESTAMP_STRUCT stamp{};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(std::vector<int>({stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second}),
              std::vector<int>({2001, 2, 3, 4, 5, 6}));
}

// SQLCancel has two uses on a statement that is not busy in another thread: it gives up a sequence
// of data at execution, and it closes an open cursor. After each the statement has to be usable
// again at once.
TEST_F(DriverExecuteTest, CancelEndsAnExecutionThatWaitsForDataAndClosesAnOpenCursor) {
    Connect();
    ServerSql("create table p (tx TEXT)");
    ASSERT_EQ(Prepare("insert into p (tx) values (?)"), SQL_SUCCESS);
    char buffer[4];
    SQLLEN indicator = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(1, SQL_C_CHAR, SQL_VARCHAR, buffer, &indicator), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    SQLPOINTER token = nullptr;
    // The cancel comes after a piece was put, which is the hardest moment for it: a text has been
    // collected, and it must be dropped and not sent.
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    char abandoned[] = "abandoned";
    ASSERT_EQ(SQLPutData(fStatement, abandoned, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLCancel(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty()) << "nothing was executed";
    // The indicator must be unchanged, because it is what makes the next execution ask for the
    // data again.
    EXPECT_EQ(indicator, SQL_DATA_AT_EXEC) << "the application's indicator is its own again";

    // The next execution asks for the data again and sends only what it is given.
    ASSERT_EQ(SQLExecute(fStatement), SQL_NEED_DATA) << UTF8(StatementStates());
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(buffer));
    char kept[] = "kept";
    ASSERT_EQ(SQLPutData(fStatement, kept, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(fStatement, &token), SQL_SUCCESS) << UTF8(StatementStates());
    // One row with the second text alone. A leftover of the cancelled sequence would show as
    // "abandonedkept" or as a second row.
    const auto rows = ServerRows("select tx from p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].GetString(), "kept");

    // A cancel with a cursor open closes it, on the server too.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select tx from p"), SQL_SUCCESS) << UTF8(StatementStates());
    // The mark is set after the select has run, so the close counted below belongs to the cancel.
    // The rows were not fetched, so the cursor was still open on the server.
    Mark();
    ASSERT_EQ(SQLCancel(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Requests("CLOSE-STATEMENT").size(), 1u);
    ASSERT_EQ(ExecDirect("select count(*) from p"), SQL_SUCCESS) << UTF8(StatementStates());
}

// An execution that must wait for data has a time between its start and its result. In that time
// the cursor of the execution before must already be gone, in the driver and on the server, or a
// fetch would hand out rows that do not belong to the new parameters.
TEST_F(DriverExecuteTest, AStatementExecutedAgainWithDataAtExecutionClosesItsCursorBeforeItAsksForTheData) {
    // Straight into the driver: the driver manager refuses an execution while a cursor is open, and a fetch while
    // the data is asked for.
    Connect("DefaultPageSize = 1\n");
    // The page size of 1 keeps most of the rows at the server: after the first fetch the cursor is
    // still open there, which makes the later close necessary and visible.
    ServerSql("create table t (a INTEGER, tx TEXT); insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
    const DriverLibrary& driver = DriverLibrary::Get();
    DriverHandles direct;
    ConnectDirect(direct);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    // The parameter excludes one row by its text, so the first row of a result tells which value
    // was used: 2 when "one" is excluded, and 1 for either of the others.
    std::wstring select = L"select a from t where tx <> ? order by a";
    ASSERT_EQ(driver.SQLPrepareW(statement, select.data(), SQL_NTS), SQL_SUCCESS);
    char token[4];
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        driver.SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, token, 0, &atExecution),
        SQL_SUCCESS);
    auto states = [&] { return States(SQL_HANDLE_STMT, statement); };
    // Runs a whole sequence with one value and gives the first row of its result. It uses EXPECT
    // throughout, because a lambda that returns a value cannot contain ASSERT. The cursor is left
    // open on purpose, for the execution that follows.
    auto firstRow = [&](const char* excluded) {
        SQLPOINTER asked = nullptr;
        EXPECT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA) << UTF8(states());
        EXPECT_EQ(driver.SQLParamData(statement, &asked), SQL_NEED_DATA) << UTF8(states());
        EXPECT_EQ(driver.SQLPutData(statement, const_cast<char*>(excluded), SQL_NTS), SQL_SUCCESS) << UTF8(states());
        EXPECT_EQ(driver.SQLParamData(statement, &asked), SQL_SUCCESS) << UTF8(states());
        EXPECT_EQ(driver.SQLFetch(statement), SQL_SUCCESS) << UTF8(states());
        SQLINTEGER a = 0;
        EXPECT_EQ(driver.SQLGetData(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS) << UTF8(states());
        return a;
    };
    EXPECT_EQ(firstRow("one"), 2);
    // Executed again with its cursor open: the cursor is closed, on the server too, before the data is asked for,
    // and no fetch reaches the rows of the execution before.
    Mark();
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA) << UTF8(states());
    // The close has been sent although SQLExecute has only asked for data so far. It must not wait
    // for the last SQLParamData.
    EXPECT_EQ(Requests("CLOSE-STATEMENT").size(), 1u);
    EXPECT_EQ(driver.SQLFetch(statement), SQL_ERROR) << "the row after 2 of the cursor before";
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_NEED_DATA);
    char two[] = "two";
    ASSERT_EQ(driver.SQLPutData(statement, two, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_SUCCESS) << UTF8(states());
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS) << UTF8(states());
    SQLINTEGER a = 0;
    ASSERT_EQ(driver.SQLGetData(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    // With "two" excluded the rows are 1 and 3. A 3 here could have come from the old cursor,
    // which had stopped after row 2; the 1 cannot.
    EXPECT_EQ(a, 1) << "the first row of the new execution";
    // A sequence that a refused piece ends leaves no cursor either.
    ASSERT_EQ(driver.SQLExecute(statement), SQL_NEED_DATA) << UTF8(states());
    ASSERT_EQ(driver.SQLParamData(statement, &asked), SQL_NEED_DATA);
    // The null pointer with a length of 5 is refused and ends the sequence. The new execution then
    // never ran, and the old cursor was closed when it began, so there is nothing to fetch from.
    EXPECT_EQ(driver.SQLPutData(statement, nullptr, 5), SQL_ERROR);
    EXPECT_EQ(driver.SQLFetch(statement), SQL_ERROR) << "the row after 1 of the cursor before";
    // A full sequence works after the broken one. Its result begins with 1, since "three" was
    // excluded.
    EXPECT_EQ(firstRow("three"), 1);
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
}

// Four statements in one text give four results, which the application steps through with
// SQLMoreResults. The counts must match their own statements even though pages of a row set are
// fetched in between, so the test places an update after a row set that does not fit in one page.
TEST_F(DriverExecuteTest, TheResultsOfATextOfSeveralStatementsComeOneByOneWithTheirCounts) {
    Connect("DefaultPageSize = 2\n");
    ServerSql("create table m (a INTEGER)");
    // An update, a second one, a row set larger than a page, and an update after it whose count the server
    // sends with the first result.
    ASSERT_EQ(ExecDirect("insert into m values (1); insert into m values (2), (3), (4); select a from m order by a; "
                         "delete from m where a > 2"),
              SQL_SUCCESS)
        << UTF8(StatementStates());
    // Both outputs start at -1. An update has 0 result columns, and that 0 is how an application
    // tells an update from a row set.
    SQLLEN count = -1;
    SQLSMALLINT columns = -1;
    ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
    ASSERT_EQ(SQLMoreResults(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
    // The second insert adds three rows. The count must replace the 1 of the first result and not
    // be added to it.
    EXPECT_EQ(count, 3);
    Mark();
    ASSERT_EQ(SQLMoreResults(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 1);
    SQLINTEGER a = 0;
    // The column is bound after the move to the row set, so the fetches below write straight into
    // the variable. It is unbound before the next result is asked for.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    // The rows are 1 to 4 in order, and with two rows a page the driver has to ask for more on the
    // way. The delete has run at the server already, and its effect must not be seen in these
    // rows.
    for (int row = 1; row <= 4; ++row) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, row);
    }
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    const std::vector<corv::test::RecordedRequest> pages = Requests("FETCH-RESULT");
    // The loop below would pass without doing anything if no page had been asked for, so the list
    // is checked first.
    ASSERT_FALSE(pages.empty());
    for (const corv::test::RecordedRequest& page : pages)
        EXPECT_EQ(HeaderValue(page, "COMMAND-INDEX"), "2") << "the third result";
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLMoreResults(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
    // The delete takes away 3 and 4. Its count was waiting while the pages of the row set were
    // fetched.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SQLMoreResults(fStatement), SQL_NO_DATA);

    // A row set first, larger than a page, then an update: its count is not lost to the pages asked for.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // Rows 1 and 2 are left of the first text, so with these three the table has five, again more
    // than a page.
    ServerSql("insert into m values (5), (6), (7)");
    ASSERT_EQ(ExecDirect("select a from m; update m set a = a + 10"), SQL_SUCCESS) << UTF8(StatementStates());
    int fetched = 0;
    // Counts the rows up to the end of the set. A failed fetch would end the loop as well, and the
    // wrong number would show it.
    while (SQLFetch(fStatement) == SQL_SUCCESS)
        ++fetched;
    EXPECT_EQ(fetched, 5);
    ASSERT_EQ(SQLMoreResults(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
    // The update has changed the same five rows. A count taken from the last page would be 1, as
    // the pages hold 2, 2 and 1 rows.
    EXPECT_EQ(count, 5);
}

// Looks at the server's own list of sessions to see that no statement is left behind, besides the
// recorded requests. Both are needed: the request shows that a close was sent, and the list shows
// that it named the right statement.
TEST_F(DriverExecuteTest, ClosingACursorClosesItsServerStatement) {
    Connect();
    ServerSql("create table t (a INTEGER); insert into t values (1), (2)");
    ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
    corv::test::JsonValue sessions;
    // Tries the control call once with an ASSERT before the lambda relies on it. Inside the lambda
    // a failure could only be noted, and the count would come out as 0.
    ASSERT_TRUE(Server().Control("sessions", "", &sessions));
    auto openStatements = [&]() {
        corv::test::JsonValue answer;
        EXPECT_TRUE(Server().Control("sessions", "", &answer));
        size_t open = 0;
        // Adds up the statements over the sessions the server knows, without asking which one
        // belongs to this test. The expected totals of 1 and 0 therefore hold as long as no other
        // session keeps a statement open.
        for (const corv::test::JsonValue& session : answer["sessions"].GetElements())
            open += session["statements"].GetElements().size();
        return open;
    };
    ASSERT_EQ(openStatements(), 1u);
    Mark();
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<corv::test::RecordedRequest> closes = Requests("CLOSE-STATEMENT");
    ASSERT_EQ(closes.size(), 1u);
    // The close has to name the server's statement. An id of 0 would mean that the driver had lost
    // it or never read it from the reply.
    EXPECT_NE(HeaderValue(closes[0], "STATEMENT-ID"), "0");
    EXPECT_EQ(openStatements(), 0u);

    // Executing again closes the cursor that is open first; a text without rows keeps none on the server.
    ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
    // The same select runs a second time with no close in between by the test. One open statement
    // afterwards means that the first was closed and the second is there.
    ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS);
    EXPECT_EQ(openStatements(), 1u);
    ASSERT_EQ(ExecDirect("update t set a = a"), SQL_SUCCESS);
    // An update has no rows to fetch, so there is no reason for the server to keep its statement.
    // The one of the select before it has to be gone too.
    EXPECT_EQ(openStatements(), 0u);
    Mark();
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // A close sent for a statement that does not exist at the server would be a needless round
    // trip at best. SQL_CLOSE without a cursor is no error for the application either.
    EXPECT_TRUE(Requests("CLOSE-STATEMENT").empty()) << "no server statement, nothing to close";
}

// Each statement takes part in the connection's transaction at the server, so a commit or a
// rollback has to be sent once for each of them. The test counts the requests with one statement,
// with two and with none, and looks at the table from outside to see what was committed.
TEST_F(DriverExecuteTest, CommitAndRollbackEndTheTransactionOnceForEachStatement) {
    // The setting is made before the connection is opened, so the session starts with implicit
    // transactions: the insert below stays open until it is ended.
    ASSERT_TRUE(Server().Set(R"("transactions":"implicit")"));
    Connect();
    ServerSql("create table t (a INTEGER)");
    ASSERT_EQ(ExecDirect("insert into t values (1)"), SQL_SUCCESS) << UTF8(StatementStates());
    // ServerRows looks from outside the session's transaction, so a row that is not yet committed
    // is not counted.
    EXPECT_EQ(ServerRows("select count(*) from t")[0][0].GetInteger(), 0) << "not committed yet";
    Mark();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_ROLLBACK), SQL_SUCCESS);
    std::vector<corv::test::RecordedRequest> ends = Requests("EXECUTE-STATEMENT");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].fStatement, "ROLLBACK");
    EXPECT_EQ(HeaderValue(ends[0], "OUTPUT-MODE"), "RELEASE");

    ASSERT_EQ(ExecDirect("insert into t values (2)"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLHSTMT second = SQL_NULL_HSTMT;
    // The second statement never executes anything before the commit. It still counts: two
    // requests are expected below.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &second), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS);
    ends = Requests("EXECUTE-STATEMENT");
    ASSERT_EQ(ends.size(), 2u) << "one for each statement";
    for (const corv::test::RecordedRequest& end : ends)
        EXPECT_EQ(end.fStatement, "COMMIT");
    const auto rows = ServerRows("select a from t");
    ASSERT_EQ(rows.size(), 1u);
    // The row 1 was rolled back and 2 was committed, so a single row with 2 is left. An
    // ineffective rollback would have left both.
    EXPECT_EQ(rows[0][0].GetInteger(), 2);

    // The statements still read their own replies after the counts the driver left unread.
    ASSERT_EQ(ExecDirect("select a from t", second), SQL_SUCCESS) << UTF8(StatementStates(second));
    // The second statement now reads a row of its own. If the reply to its COMMIT were still in
    // the way, it would be taken for the reply to this select.
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(second, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(second), SQL_SUCCESS);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);

    // Without a statement the connection ends its transaction itself.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
    // The fixture's handle has just been freed here, so the member is set to null and the freed
    // handle is not used again.
    fStatement = SQL_NULL_HSTMT;
    Mark();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS);
    ends = Requests("EXECUTE-STATEMENT");
    // With both statements gone there is still one COMMIT: the transaction belongs to the
    // connection, and the application's call must have an effect.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].fStatement, "COMMIT");
}

// The server gives its own codes, and the driver has to map them to SQLSTATEs while it passes the
// code and the text on unchanged. A refusal of a statement is no failure of the connection, which
// is checked after each case.
TEST_F(DriverExecuteTest, AStatementTheServerRefusesGetsAStateOfItsKindAndTheLinkStaysUp) {
    Connect();
    ServerSql("create table keyed (k INTEGER PRIMARY KEY); insert into keyed values (1)");
    // The state is the driver's choice and the native code and text are the server's. A code
    // without a state of its own gets the general HY000, as the last case and the refused page
    // below show.
    struct Row {
        const char* fName;
        const char* fStatement;
        const wchar_t* fState;
        SQLINTEGER fNative;
        const wchar_t* fText; // the server's own
    };
    const Row rows[] = {
        {"a syntax error", "selec 1", L"42000", 3300, L"near \"selec\": syntax error"},
        {"an unknown table", "select * from nowhere", L"42S02", 3301, L"no such table: nowhere"},
        {"an unknown column", "select missing from keyed", L"42S22", 3302, L"no such column: missing"},
        {"a constraint violation", "insert into keyed values (1)", L"23000", 3119,
         L"UNIQUE constraint failed: keyed.k"},
        {"any other refusal", "select 1 union select 1, 2", L"HY000", 3101,
         L"SELECTs to the left and right of UNION do not have the same number of result columns"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(ExecDirect(row.fStatement), SQL_ERROR);
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, row.fState);
        EXPECT_EQ(records[0].fNative, row.fNative);
        EXPECT_EQ(SpecificText(records[0]), row.fText);
        // 99 is neither of the attribute's two values, so the answer must have been written by the
        // call.
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr), SQL_SUCCESS);
        EXPECT_EQ(dead, SQLUINTEGER(SQL_CD_FALSE));
    }
    // A page the server refuses is the statement's refusal too (the second result comes page by page).
    ASSERT_TRUE(Server().ScriptError("FETCH-RESULT", 3022, "Rows 0 to 0 are outside the 0 rows of the result."));
    // Two results are needed: the first row set comes with the reply to the execution, so no page
    // would be asked for and the scripted error would not be met. The second is fetched page by
    // page.
    ASSERT_EQ(ExecDirect("select k from keyed; select k from keyed"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLMoreResults(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY000");
    // The access with at fails with an exception if there is no record, where an index would read
    // past the end of an empty vector.
    EXPECT_EQ(StatementRecords().at(0).fNative, 3022);
}

// A preparation of a text the server cannot run still succeeds, and the error comes when the
// statement is executed. Applications must therefore look at the execution for the verdict, and
// the driver must not report the same error twice.
TEST_F(DriverExecuteTest, TheServersVerdictOnATextComesWithTheExecution) {
    Connect();
    Mark();
    EXPECT_EQ(Prepare("select * from missing"), SQL_SUCCESS) << "the preparation does not report";
    // The preparation did go to the server. Its success is thus not due to the driver having put
    // off the request.
    EXPECT_EQ(Requests("PREPARE-STATEMENT").size(), 1u);
    EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
    const std::vector<Diagnostic> records = StatementRecords();
    // One record, with the state, the code and a text that names the table. A trace of the
    // preparation's own failure would appear as a second one.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, L"42S02");
    EXPECT_EQ(records[0].fNative, 3301) << "the server's code of an unknown table";
    EXPECT_NE(SpecificText(records[0]).find(L"missing"), std::wstring::npos);
    // The connection is in step: the next text runs.
    ASSERT_EQ(ExecDirect("select 1"), SQL_SUCCESS) << UTF8(StatementStates());
}

} // namespace
} // namespace driver_test
