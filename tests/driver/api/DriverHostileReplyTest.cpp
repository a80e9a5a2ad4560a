// Replies that must not be taken for results, scripted in the protocol test server: reply headers whose row or column
// counts say nothing true of the result (the first or a later one), fewer column types than columns,
// update counts beyond 32 bits, and a link lost in the middle of a page.
#include "StatementTestSupport.h"

#include <string>
#include <vector>

namespace driver_test {
namespace {

class DriverHostileReplyTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ServerSql("create table t (a INTEGER, b TEXT); insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
    }
    /// The connection serves the next statement: the table read whole.
    void ExpectUsable() {
        SQLFreeStmt(fStatement, SQL_CLOSE);
        ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLINTEGER a = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
        for (const SQLINTEGER expected : {1, 2, 3}) {
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            EXPECT_EQ(a, expected);
        }
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
    /// Exactly one record on the statement, of that state and specific text.
    void ExpectRecord(const wchar_t* state, const std::wstring& text) {
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_EQ(records.size(), 1u) << UTF8(StatementStates());
        EXPECT_EQ(records[0].fState, state);
        EXPECT_EQ(SpecificText(records[0]), text);
    }
};

TEST_F(DriverHostileReplyTest, AnExecutionReplyWhoseCountsNoResultHasIsAProtocolError) {
    const std::wstring badCount = L"The server's reply gives a row count that no result can have.";
    const std::wstring badPage = L"The server announced a first page that its result does not hold.";
    const std::wstring badColumns = L"The server's reply gives a column count that its result does not have.";
    struct Row {
        const char* fName;
        const char* fStatement;
        const char* fHeaders;
        std::wstring fText;
    };
    const Row rows[] = {
        {"no Row-Count", "select a, b from t", R"({"Row-Count":null})", badCount},
        {"no Row-Count for an update count", "update t set a = a", R"({"Row-Count":null})", badCount},
        {"a negative Row-Count", "select a, b from t", R"({"Row-Count":"-1"})", badCount},
        {"a Row-Count beyond 32 bits", "select a, b from t", R"({"Row-Count":"4294967296"})", badCount},
        {"a Row-Count that is no number", "select a, b from t", R"({"Row-Count":"three"})", badCount},
        {"a Row-Count-Sent beyond the Row-Count", "select a, b from t", R"({"Row-Count-Sent":"4"})", badPage},
        {"a negative Row-Count-Sent", "select a, b from t", R"({"Row-Count-Sent":"-1"})", badPage},
        {"a Row-Count-Sent beyond 32 bits", "select a, b from t", R"({"Row-Count-Sent":"4294967299"})", badPage},
        // The two columns were one when the count was cut to 16 bits, none for a negative count or no number.
        {"a Column-Count beyond a SQLSMALLINT", "select a, b from t", R"({"Column-Count":"65537"})", badColumns},
        {"a Column-Count beyond a SQLSMALLINT that 16 bits make negative", "select a, b from t",
         R"({"Column-Count":"40000"})", badColumns},
        {"a negative Column-Count", "select a, b from t", R"({"Column-Count":"-1"})", badColumns},
        {"a Column-Count that is no number", "select a, b from t", R"({"Column-Count":"abc"})", badColumns},
        {"a Column-Count below the columns described", "select a, b from t", R"({"Column-Count":"1"})", badColumns},
        {"a Column-Count that is no number before a later result's", "select a from t; select b from t",
         R"({"Column-Count":"one 1"})", badColumns},
        {"a Column-Count of no column for an update count", "update t set a = a", R"({"Column-Count":"0"})",
         badColumns},
    };
    Connect();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_TRUE(
            Server().Script(R"({"command":"EXECUTE-STATEMENT"})", std::string(R"({"headers":)") + row.fHeaders + "}"))
            << Server().GetError();
        EXPECT_EQ(ExecDirect(row.fStatement), SQL_ERROR);
        ExpectRecord(L"08S01", row.fText);
        // The rows that followed the header are dropped, not read as the next reply.
        ASSERT_NO_FATAL_FAILURE(ExpectUsable());
    }
}

TEST_F(DriverHostileReplyTest, ALaterResultWhoseCountsNoResultHasIsAProtocolError) {
    Connect();
    const std::wstring badRows = L"The server's reply gives a row count that no result can have.";
    const std::wstring badColumns = L"The server's reply gives a column count that its result does not have.";
    // The first result is the table's three rows of one column; the counts of the second are the script's, and of a
    // third that follows it.
    const char* const three = "select a from t; select b from t; select a from t";
    struct Row {
        const char* fHeaders;
        std::wstring fText;
        const char* fStatement = "select a from t; select b from t";
    };
    const Row rows[] = {
        {R"({"Row-Count":"3 2147483648"})", badRows},
        {R"({"Row-Count":"3 4294967299"})", badRows},
        {R"({"Row-Count":"3 -1"})", badRows},
        {R"({"Row-Count":"3 three"})", badRows},
        {R"({"Row-Count":"3 three 3"})", badRows, three},
        {R"({"Column-Count":"1 65537"})", badColumns},
        {R"({"Column-Count":"1 -1"})", badColumns},
        {R"({"Column-Count":"1 one"})", badColumns},
        {R"({"Column-Count":"1 0"})", badColumns},
        // The count of a result that is not the last is read as the last one's is.
        {R"({"Column-Count":"1 one 1"})", badColumns, three},
        {R"({"Column-Count":"1 -1 1"})", badColumns, three},
        {R"({"Column-Count":"1 65537 1"})", badColumns, three},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fHeaders);
        ASSERT_TRUE(
            Server().Script(R"({"command":"EXECUTE-STATEMENT"})", std::string(R"({"headers":)") + row.fHeaders + "}"))
            << Server().GetError();
        ASSERT_EQ(ExecDirect(row.fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        SQLLEN count = 0;
        ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(SQLMoreResults(fStatement), SQL_ERROR);
        ExpectRecord(L"08S01", row.fText);
        EXPECT_NE(SQLFetch(fStatement), SQL_SUCCESS) << "no rows of a result that was not opened";
        ASSERT_NO_FATAL_FAILURE(ExpectUsable());
    }
}

TEST_F(DriverHostileReplyTest, AFetchReplyOfAnotherRowCountThanAskedForIsAProtocolError) {
    // Pages of one row: the second row is asked for with FETCH-RESULT, rows 1 to 2 (the 0-based indexes).
    Connect("DefaultPageSize = 1\n");
    for (const char* sent : {"1", "3", "x"}) {
        SCOPED_TRACE(sent);
        ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLINTEGER a = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
        ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})",
                                    std::string(R"({"headers":{"Row-Count-Sent":")") + sent + R"("}})"));
        Mark();
        EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
        ExpectRecord(L"08S01", L"The server announced another number of rows than asked for.");
        const std::vector<corv::test::RecordedRequest> pages = Requests("FETCH-RESULT");
        ASSERT_EQ(pages.size(), 1u) << "a protocol error is not asked again";
        EXPECT_EQ(HeaderValue(pages[0], "LAST-ROW-INDEX"), "2");
        ASSERT_NO_FATAL_FAILURE(ExpectUsable());
    }
}

TEST_F(DriverHostileReplyTest, FewerColumnTypesThanColumnsAreAProtocolError) {
    Connect();
    struct Row {
        const char* fName;
        const char* fHeaders;
        std::wstring fText;
    };
    const std::wstring fewer = L"The server described fewer column types than columns.";
    const std::wstring part = L"The server's reply describes its result in part only.";
    const Row rows[] = {
        {"one type for two columns", R"({"Column-Types":"VK_LONG"})", fewer},
        {"more columns than every list", R"({"Column-Count":"7"})", fewer},
        {"no types", R"({"Column-Types":null})", part},
        {"no aliases", R"({"Column-Aliases-Base64":null})", part},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The preparation's reply as well: the execution describes the result again.
        ASSERT_TRUE(Server().Script(R"({"command":["PREPARE-STATEMENT","EXECUTE-STATEMENT"]})",
                                    std::string(R"({"headers":)") + row.fHeaders + "}", 2));
        ASSERT_EQ(Prepare("select a, b from t"), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(SQLExecute(fStatement), SQL_ERROR);
        ExpectRecord(L"08S01", row.fText);
        ASSERT_NO_FATAL_FAILURE(ExpectUsable());
    }
}

TEST_F(DriverHostileReplyTest, AnUpdateCountBeyond32BitsComesBackWhole) {
    Connect();
    const int64_t counts[] = {int64_t(1) << 32, (int64_t(1) << 32) + 5, INT64_MAX};
    for (const int64_t count : counts) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(
            Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"update_count":)" + std::to_string(count) + "}"));
        ASSERT_EQ(ExecDirect("update t set a = a"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLLEN rows = 0;
        ASSERT_EQ(SQLRowCount(fStatement, &rows), SQL_SUCCESS);
        EXPECT_EQ(int64_t(rows), count);
    }
}

TEST_F(DriverHostileReplyTest, ALinkLostInTheMiddleOfAPageIsACommunicationLinkFailure) {
    struct Row {
        const char* fName;
        const char* fCommand;
        int fRowsSent;
    };
    for (const Row& row : {Row{"the first page", "EXECUTE-STATEMENT", 1}, Row{"a later page", "FETCH-RESULT", 0}}) {
        SCOPED_TRACE(row.fName);
        Connect("DefaultPageSize = 2\n");
        SQLINTEGER a = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
        const std::string command = row.fCommand;
        if (command == "FETCH-RESULT") {
            ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
        }
        // A part of the page, and the server goes.
        ASSERT_TRUE(Server().Script(R"({"command":")" + command + R"("})",
                                    R"({"truncate_rows":)" + std::to_string(row.fRowsSent) + "}"));
        const SQLRETURN rc = command == "FETCH-RESULT" ? SQLFetch(fStatement) : ExecDirect("select a from t");
        EXPECT_EQ(rc, SQL_ERROR);
        // Whether the end of the stream is met in a read or seen before it, the link is what failed.
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_EQ(records.size(), 1u) << UTF8(StatementStates());
        EXPECT_EQ(records[0].fState, L"08S01") << UTF8(records[0].fMessage);
        // Every later call says so too; the cursor closes without the server.
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(ExpectLinkLost());
    }
}

} // namespace
} // namespace driver_test
