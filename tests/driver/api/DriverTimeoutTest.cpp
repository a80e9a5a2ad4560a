// Time-outs and cancels against the protocol test server: a stalled server answered by HYT00 within the query
// time-out, the connection brought back in step afterwards, time-outs too long for 32 bits and replies that keep
// coming slowly waited for, waits of the connection's own requests bounded by the login time-out, and SQLCancel from
// another thread ending a blocked wait, forgotten by the next call, and finding its statement safely while handles
// come and go.
#include "StatementTestSupport.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace driver_test {
namespace {

/// The bounds of a wait that the time-out of `seconds` ends: not before it, and within a second after it.
void ExpectTimedOutAfter(int64_t elapsedMs, int64_t seconds) {
    EXPECT_GE(elapsedMs, seconds * 1000 - 100);
    EXPECT_LE(elapsedMs, seconds * 1000 + 1000);
}

class DriverTimeoutTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ServerSql("create table t (a INTEGER); insert into t values (1), (2), (3), (4), (5)");
    }
    SQLRETURN SetQueryTimeout(SQLULEN seconds) {
        return SQLSetStmtAttrW(fStatement, SQL_ATTR_QUERY_TIMEOUT, AsPointer(int64_t(seconds)), 0);
    }
    /// The connection serves the next statement: a query of the table, all its rows fetched.
    void ExpectUsable() {
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLINTEGER a = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
        int64_t rows = 0;
        while (SQLFetch(fStatement) == SQL_SUCCESS)
            EXPECT_EQ(a, ++rows);
        EXPECT_EQ(rows, 5);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
};

TEST_F(DriverTimeoutTest, AStalledServerIsAnsweredByHYT00WithinTheQueryTimeOut) {
    struct Row {
        const char* fName;
        const char* fCommand;
        const char* fAction;
        bool fServerStays; // else it closes the connection after the time-out
    };
    const Row rows[] = {
        {"an execution never answered", "EXECUTE-STATEMENT", R"({"silence":true})", true},
        {"an execution answered late", "EXECUTE-STATEMENT", R"({"delay_ms":2500})", true},
        {"a page never answered", "FETCH-RESULT", R"({"silence":true})", true},
        {"a close never answered", "CLOSE-STATEMENT", R"({"silence":true})", true},
        {"a page half sent, then the connection closed", "FETCH-RESULT", R"({"truncate_rows":1,"hold_ms":1500})",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        if (fStatement == SQL_NULL_HSTMT)
            Connect("DefaultPageSize = 2\n");
        ASSERT_EQ(SetQueryTimeout(1), SQL_SUCCESS);
        const std::string command = row.fCommand;
        if (command != "EXECUTE-STATEMENT") {
            ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        }
        ASSERT_TRUE(Server().Script(R"({"command":")" + command + R"("})", row.fAction)) << Server().GetError();
        const int64_t start = NowMs();
        SQLRETURN rc = SQL_SUCCESS;
        if (command == "EXECUTE-STATEMENT") {
            rc = ExecDirect("select a from t order by a");
        } else if (command == "FETCH-RESULT") {
            ASSERT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_ABSOLUTE, 4), SQL_ERROR);
            rc = SQL_ERROR;
        } else {
            rc = SQLCloseCursor(fStatement);
        }
        const int64_t elapsed = NowMs() - start;
        EXPECT_EQ(rc, SQL_ERROR);
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_EQ(records.size(), 1u) << UTF8(StatementStates());
        EXPECT_EQ(records[0].fState, L"HYT00");
        EXPECT_EQ(records[0].fMessage, L"Timeout expired");
        ExpectTimedOutAfter(elapsed, 1);
        if (row.fServerStays) {
            // The next request brings the stream back in step first: a late reply is not taken for its own.
            ASSERT_NO_FATAL_FAILURE(ExpectUsable());
            continue;
        }
        // The stream cannot be brought back in step: the connection is dead, and says so.
        ASSERT_NO_FATAL_FAILURE(ExpectLinkLost());
    }
}

TEST_F(DriverTimeoutTest, AQueryTimeOutOfZeroWaitsWithoutLimit) {
    Connect();
    ASSERT_EQ(SetQueryTimeout(0), SQL_SUCCESS);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"delay_ms":1500})"));
    const int64_t start = NowMs();
    ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_GE(NowMs() - start, 1400);
}

TEST_F(DriverTimeoutTest, AQueryTimeOutBeyondWhatMillisecondsOf32BitsHoldWaitsPastALateReply) {
    Connect();
    // Seconds beyond 32 bits, and seconds whose milliseconds are beyond them: neither is cut to a short wait.
    for (const uint64_t seconds : {(uint64_t(1) << 32) + 1, uint64_t(4294968)}) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(SQL_SUCCEEDED(SetQueryTimeout(static_cast<SQLULEN>(seconds)))) << UTF8(StatementStates());
        ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"delay_ms":1500})"));
        const int64_t start = NowMs();
        ASSERT_EQ(ExecDirect("select a from t"), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_GE(NowMs() - start, 1400);
        ASSERT_NO_FATAL_FAILURE(ExpectUsable());
    }
}

TEST_F(DriverTimeoutTest, AReplyThatKeepsComingInSmallPiecesIsReadWholeWhateverItsLength) {
    // Two texts of 40 000 characters, 1 KB every 30 ms: more than a second for each value and about 2.5 s in all,
    // under a time-out of one second that each piece starts again.
    Connect();
    ServerSql("create table wide (a INTEGER, b TEXT)");
    ServerSql("insert into wide values (1, printf('%.40000c', 'x')), (2, printf('%.40000c', 'y'))");
    ASSERT_EQ(SetQueryTimeout(1), SQL_SUCCESS);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"chunk":1024,"chunk_pause_ms":30})"));
    const int64_t start = NowMs();
    ASSERT_EQ(ExecDirect("select a, b from wide order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_GE(NowMs() - start, 2000) << "the reply came in its pieces";
    SQLINTEGER a = 0;
    std::vector<SQLCHAR> b(40001);
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b.data(), SQLLEN(b.size()), &length), SQL_SUCCESS);
    Mark();
    for (const char fill : {'x', 'y'}) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, fill == 'x' ? 1 : 2);
        EXPECT_EQ(length, 40000);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), std::string(40000, fill));
    }
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    EXPECT_TRUE(Requests("FETCH-RESULT").empty()) << "both rows came with the execution";
    EXPECT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(ExpectUsable());
}

TEST_F(DriverTimeoutTest, TheConnectionsOwnRequestsAreWaitedForWithTheLoginTimeOut) {
    // A query time-out of none does not bound them; the login time-out of one second does.
    Connect("LoginTimeout = 1\nQueryTimeout = 0\n");
    ASSERT_EQ(SQLSetConnectAttrW(fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("insert into t values (6)"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_TRUE(
        Server().Script(R"({"command":"EXECUTE-STATEMENT","statement_contains":"COMMIT"})", R"({"silence":true})"));
    const int64_t start = NowMs();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_ERROR);
    ExpectTimedOutAfter(NowMs() - start, 1);
    // Whether the commit was made is not known; the time-out is told as well.
    const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
    std::wstring states;
    for (const Diagnostic& record : records)
        states += (states.empty() ? L"" : L" ") + record.fState;
    EXPECT_EQ(states, L"08007 HYT00");

    // The goodbyes too: a disconnection from a server that does not answer them ends after the time-out.
    ASSERT_TRUE(Server().Script(R"({"command":"LOGOUT"})", R"({"silence":true})"));
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
    fStatement = SQL_NULL_HSTMT;
    const int64_t goodbye = NowMs();
    SQLDisconnect(fDbc);
    EXPECT_LE(NowMs() - goodbye, 2000 + 1000);
}

TEST_F(DriverTimeoutTest, SQLCancelFromAnotherThreadEndsABlockedWait) {
    // On the driver's own handles: the driver manager may hold a lock of its own for the blocked call.
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct, "QueryTimeout=0"));
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"silence":true})"));
    Mark();

    std::atomic<SQLRETURN> rc{SQL_SUCCESS};
    std::atomic<bool> done{false};
    std::thread blocked([&] {
        std::wstring query = Wide("select a from t");
        rc = driver.SQLExecDirectW(statement, query.data(), SQL_NTS);
        done = true;
    });
    // The execution is on its way, and its reply will not come.
    ASSERT_TRUE(Server().WaitForRequests(fMark + 1)) << Server().GetError();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "the wait has no limit of its own";
    const int64_t start = NowMs();
    EXPECT_EQ(driver.SQLCancel(statement), SQL_SUCCESS);
    blocked.join();
    EXPECT_LE(NowMs() - start, 1000);
    EXPECT_EQ(rc.load(), SQL_ERROR);
    const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_STMT, statement);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, L"HY008");

    // The connection serves the next statement, and a cancel of no call under way closes the cursor.
    std::wstring query = Wide("select count(*) from t");
    ASSERT_EQ(driver.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
    SQLINTEGER count = 0;
    ASSERT_EQ(driver.SQLBindCol(statement, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    Mark();
    EXPECT_EQ(driver.SQLCancel(statement), SQL_SUCCESS);
    EXPECT_EQ(Requests("CLOSE-STATEMENT").size(), 1u);
    // A cancel asked for between two calls does not end the next call's wait.
    ASSERT_EQ(driver.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
}

TEST_F(DriverTimeoutTest, ACancelThatLandsWhileTheTransactionOpensIsForgottenByTheNextCall) {
    // On the driver's own handles, in manual-commit mode: the execution opens the transaction first, which the server
    // refuses late, while SQLCancel lands.
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct, "QueryTimeout=0"));
    ASSERT_EQ(driver.SQLSetConnectAttrW(direct.fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    std::wstring query = Wide("select count(*) from t");
    ASSERT_EQ(driver.SQLPrepareW(statement, query.data(), SQL_NTS), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT","statement_contains":"START TRANSACTION"})",
                                R"({"delay_ms":800,"error":{"code":1234,"description":"Not now."}})"));
    Mark();
    std::atomic<SQLRETURN> rc{SQL_SUCCESS};
    std::thread executing([&] { rc = driver.SQLExecute(statement); });
    ASSERT_TRUE(Server().WaitForRequests(fMark + 1)) << Server().GetError();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(driver.SQLCancel(statement), SQL_SUCCESS);
    executing.join();
    EXPECT_EQ(rc.load(), SQL_ERROR);
    EXPECT_EQ(Requests("EXECUTE-STATEMENT").size(), 1u) << "the statement waits for its transaction";

    // The next execution opens the transaction and runs, undisturbed by the cancel of the call before.
    ASSERT_EQ(driver.SQLExecute(statement), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statement));
    SQLINTEGER count = 0;
    ASSERT_EQ(driver.SQLBindCol(statement, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, direct.fDbc, SQL_ROLLBACK), SQL_SUCCESS);
}

TEST_F(DriverTimeoutTest, SQLCancelFromAnotherThreadFindsItsStatementWhileHandlesComeAndGo) {
    // The cancel's look-up of its statement reads the set of live handles, which the application's thread changes
    // meanwhile (under ThreadSanitizer, a look-up without a guard is reported here).
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct, "QueryTimeout=0"));
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    constexpr int kRounds = 2000;
    std::atomic<int> refused{0};
    std::thread canceller([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (driver.SQLCancel(statement) != SQL_SUCCESS)
                ++refused;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_DBC, direct.fEnv, &connection), SQL_SUCCESS);
        SQLUINTEGER timeout = 0;
        EXPECT_EQ(driver.SQLGetConnectAttrW(connection, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(driver.SQLFreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    }
    canceller.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
}

} // namespace
} // namespace driver_test
