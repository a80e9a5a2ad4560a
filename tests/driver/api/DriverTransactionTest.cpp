// Transactions through the iODBC driver manager against the protocol test server: manual-commit mode, which
// opens a transaction with START TRANSACTION that only SQLEndTran ends, what a second connection sees meanwhile,
// the cursors a commit keeps and a rollback closes (in either mode), the ends of an environment's connections, and a
// link lost while a transaction ends or before.
#include "StatementTestSupport.h"

#include <set>
#include <string>
#include <vector>

namespace driver_test {
namespace {

class DriverTransactionTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ServerSql("create table t (a INTEGER)");
    }
    SQLRETURN SetAutocommit(SQLHDBC dbc, SQLUINTEGER on) {
        return SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, AsPointer(on), 0);
    }
    /// The statements executed since the mark, in order ("START TRANSACTION", "COMMIT", an insert...), but the
    /// queries that look at the table.
    std::vector<std::string> Executed() {
        std::vector<std::string> statements;
        for (const corv::test::RecordedRequest& request : Requests("EXECUTE-STATEMENT")) {
            if (request.fStatement.rfind("select", 0) != 0)
                statements.push_back(request.fStatement);
        }
        return statements;
    }
    /// The sessions that executed the statement since the mark.
    std::set<int64_t> SessionsOf(const std::string& statement) {
        std::set<int64_t> sessions;
        for (const corv::test::RecordedRequest& request : Requests("EXECUTE-STATEMENT")) {
            if (request.fStatement == statement)
                sessions.insert(request.fSession);
        }
        return sessions;
    }
    /// The values of t as a connection of the server's own sees them: what is committed.
    std::vector<int64_t> Committed() {
        std::vector<int64_t> values;
        for (const auto& row : ServerRows("select a from t order by a"))
            values.push_back(row[0].GetInteger());
        return values;
    }
    /// The values of t as a second connection of the driver sees them.
    std::vector<int64_t> SeenByAnother(SQLHDBC other) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        std::vector<int64_t> values;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &statement), SQL_SUCCESS);
        EXPECT_EQ(ExecDirect("select a from t order by a", statement), SQL_SUCCESS) << UTF8(StatementStates(statement));
        SQLINTEGER a = 0;
        EXPECT_EQ(SQLBindCol(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
        while (SQLFetch(statement) == SQL_SUCCESS)
            values.push_back(a);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        return values;
    }
    /// Connects a second connection of the same environment to the server.
    void ConnectOther(SQLHDBC* other) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fHandles.fEnv, other), SQL_SUCCESS);
        std::wstring text = Wide("DSN=orvane;UID=other");
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(*other, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    }
    void FreeOther(SQLHDBC other) {
        EXPECT_EQ(SQLDisconnect(other), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, other), SQL_SUCCESS);
    }
};

TEST_F(DriverTransactionTest, ManualCommitRunsTheStatementsInOneTransactionThatOnlySQLEndTranEnds) {
    Connect();
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_NO_FATAL_FAILURE(ConnectOther(&other));
    SQLHSTMT second = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &second), SQL_SUCCESS);

    Mark();
    ASSERT_EQ(SetAutocommit(fDbc, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_TRUE(fSetup.GetRequests(fMark).empty()) << "nothing is sent before a statement";
    ASSERT_EQ(ExecDirect("insert into t values (1)"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(ExecDirect("insert into t values (2)", second), SQL_SUCCESS) << UTF8(StatementStates(second));
    EXPECT_EQ(Executed(),
              (std::vector<std::string>{"START TRANSACTION", "insert into t values (1)", "insert into t values (2)"}));
    EXPECT_EQ(SeenByAnother(other), std::vector<int64_t>()) << "nothing is seen before the commit";
    EXPECT_EQ(Committed(), std::vector<int64_t>());

    // A rollback undoes both statements' work, with one request for the connection.
    Mark();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Executed(), std::vector<std::string>{"ROLLBACK"});
    EXPECT_EQ(Committed(), std::vector<int64_t>());

    // The next statement opens the next transaction, which a commit makes everyone's.
    Mark();
    ASSERT_EQ(ExecDirect("insert into t values (3)"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(SeenByAnother(other), std::vector<int64_t>());
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Executed(), (std::vector<std::string>{"START TRANSACTION", "insert into t values (3)", "COMMIT"}));
    EXPECT_EQ(SeenByAnother(other), std::vector<int64_t>{3});

    // Without a statement since, there is nothing to end.
    Mark();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_TRUE(Executed().empty());

    // Autocommit switched on commits the open transaction; from then on each statement commits by itself.
    ASSERT_EQ(ExecDirect("insert into t values (4)"), SQL_SUCCESS) << UTF8(StatementStates());
    Mark();
    ASSERT_EQ(SetAutocommit(fDbc, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    EXPECT_EQ(Executed(), std::vector<std::string>{"COMMIT"});
    EXPECT_EQ(Committed(), (std::vector<int64_t>{3, 4}));
    Mark();
    ASSERT_EQ(ExecDirect("insert into t values (5)"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Executed(), std::vector<std::string>{"insert into t values (5)"});
    EXPECT_EQ(SeenByAnother(other), (std::vector<int64_t>{3, 4, 5}));

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    FreeOther(other);
}

TEST_F(DriverTransactionTest, ACommitKeepsTheCursorsARollbackClosesThem) {
    Connect("DefaultPageSize = 2\n");
    ServerSql("insert into t values (1), (2), (3), (4)");
    SQLUSMALLINT commit = 0;
    SQLUSMALLINT rollback = 0;
    ASSERT_EQ(SQLGetInfoW(fDbc, SQL_CURSOR_COMMIT_BEHAVIOR, &commit, sizeof commit, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfoW(fDbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &rollback, sizeof rollback, nullptr), SQL_SUCCESS);
    EXPECT_EQ(commit, SQL_CB_PRESERVE);
    EXPECT_EQ(rollback, SQL_CB_CLOSE);

    // On the driver's own handles: the driver manager puts its statements back in their prepared state after any
    // transaction end.
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct, "DefaultPageSize=2"));
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLSetConnectAttrW(direct.fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    std::wstring query = Wide("select a from t order by a");
    SQLINTEGER a = 0;
    ASSERT_EQ(driver.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLBindCol(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, direct.fDbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_TRUE(Requests("CLOSE-STATEMENT").empty());
    // Past the first page: the server's cursor is still there.
    for (const SQLINTEGER expected : {2, 3, 4}) {
        ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statement));
        EXPECT_EQ(a, expected);
    }
    EXPECT_EQ(Requests("FETCH-RESULT").size(), 1u);

    ASSERT_EQ(driver.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, direct.fDbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Requests("CLOSE-STATEMENT").size(), 1u);
    EXPECT_EQ(Executed(), std::vector<std::string>{"ROLLBACK"});
    // The cursor is closed: a fetch finds no executed statement, and the statement executes again as it stands.
    EXPECT_EQ(driver.SQLFetch(statement), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, statement), L"HY010");
    ASSERT_EQ(driver.SQLExecute(statement), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statement));
    ASSERT_EQ(driver.SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(a, 1);
}

TEST_F(DriverTransactionTest, InAutocommitModeACommitKeepsTheCursorsARollbackClosesThem) {
    Connect();
    ServerSql("insert into t values (1), (2), (3), (4)");
    // On the driver's own handles, autocommit on as a connection starts: two statements with a result each, partly
    // fetched (pages of two rows, so that the server's cursors stay open).
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct, "DefaultPageSize=2"));
    SQLUINTEGER autocommit = 0;
    ASSERT_EQ(driver.SQLGetConnectAttrW(direct.fDbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(autocommit, SQLUINTEGER(SQL_AUTOCOMMIT_ON));
    SQLHSTMT statements[2] = {SQL_NULL_HSTMT, SQL_NULL_HSTMT};
    SQLINTEGER values[2] = {0, 0};
    std::wstring query = Wide("select a from t order by a");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statements[i]), SQL_SUCCESS);
        ASSERT_EQ(driver.SQLExecDirectW(statements[i], query.data(), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(driver.SQLBindCol(statements[i], 1, SQL_C_LONG, &values[i], 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(driver.SQLFetch(statements[i]), SQL_SUCCESS);
    }
    // A commit keeps the cursors, past their first pages.
    Mark();
    ASSERT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, direct.fDbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_TRUE(Requests("CLOSE-STATEMENT").empty());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        for (const SQLINTEGER expected : {2, 3}) {
            ASSERT_EQ(driver.SQLFetch(statements[i]), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statements[i]));
            EXPECT_EQ(values[i], expected);
        }
    }
    // A rollback closes each of them, at the server too, as SQL_CURSOR_ROLLBACK_BEHAVIOR says.
    Mark();
    ASSERT_EQ(driver.SQLEndTran(SQL_HANDLE_DBC, direct.fDbc, SQL_ROLLBACK), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_DBC, direct.fDbc));
    EXPECT_EQ(Requests("CLOSE-STATEMENT").size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(driver.SQLFetch(statements[i]), SQL_ERROR);
        EXPECT_EQ(States(SQL_HANDLE_STMT, statements[i]), L"HY010");
        ASSERT_EQ(driver.SQLExecute(statements[i]), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_STMT, statements[i]));
        ASSERT_EQ(driver.SQLFetch(statements[i]), SQL_SUCCESS);
        EXPECT_EQ(values[i], 1);
    }
}

TEST_F(DriverTransactionTest, TheEnvironmentEndsTheTransactionOfEachConnection) {
    Connect();
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_NO_FATAL_FAILURE(ConnectOther(&other));
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &statement), SQL_SUCCESS);
    for (SQLHDBC dbc : {fDbc, other})
        ASSERT_EQ(SetAutocommit(dbc, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    // One connection writes while the other reads (the server's database takes one writer at a time).
    Mark();
    ASSERT_EQ(ExecDirect("insert into t values (1)"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(ExecDirect("select count(*) from t", statement), SQL_SUCCESS) << UTF8(StatementStates(statement));
    ASSERT_EQ(SQLCloseCursor(statement), SQL_SUCCESS);
    EXPECT_EQ(SessionsOf("START TRANSACTION").size(), 2u);
    EXPECT_EQ(Committed(), std::vector<int64_t>());
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, fHandles.fEnv, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SessionsOf("COMMIT"), SessionsOf("START TRANSACTION")) << "each connection's transaction ended";
    EXPECT_EQ(Committed(), std::vector<int64_t>{1});

    Mark();
    ASSERT_EQ(ExecDirect("insert into t values (2)", statement), SQL_SUCCESS) << UTF8(StatementStates(statement));
    ASSERT_EQ(ExecDirect("select count(*) from t"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, fHandles.fEnv, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SessionsOf("ROLLBACK").size(), 2u);
    EXPECT_EQ(Committed(), std::vector<int64_t>{1});

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    FreeOther(other);
}

TEST_F(DriverTransactionTest, ALinkLostWhileATransactionEndsLeavesItsOutcomeUnknown) {
    struct Row {
        const char* fName;
        SQLUINTEGER fAutocommit;
        SQLSMALLINT fCompletion;
        const char* fMatch;
    };
    const Row rows[] = {
        {"manual commit, the connection's own request", SQL_AUTOCOMMIT_OFF, SQL_COMMIT,
         R"({"command":"EXECUTE-STATEMENT","statement_contains":"COMMIT"})"},
        {"autocommit, the statement's request", SQL_AUTOCOMMIT_ON, SQL_COMMIT,
         R"({"command":"EXECUTE-STATEMENT","statement_contains":"COMMIT"})"},
        {"manual commit, a rollback", SQL_AUTOCOMMIT_OFF, SQL_ROLLBACK,
         R"({"command":"EXECUTE-STATEMENT","statement_contains":"ROLLBACK"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        Connect();
        ASSERT_EQ(SetAutocommit(fDbc, row.fAutocommit), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect("insert into t values (1)"), SQL_SUCCESS) << UTF8(StatementStates());
        // The server ends the transaction, and the connection goes before a byte of the reply.
        ASSERT_TRUE(Server().Script(row.fMatch, R"({"close_after":0})")) << Server().GetError();
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, row.fCompletion), SQL_ERROR);
        const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
        ASSERT_FALSE(records.empty());
        std::wstring all;
        for (const Diagnostic& record : records)
            all += record.fState + L" " + record.fMessage + L" | ";
        EXPECT_EQ(records[0].fState, L"08007") << UTF8(all);
        // The connection is dead from then on.
        ASSERT_NO_FATAL_FAILURE(ExpectLinkLost());
        ServerSql("delete from t");
    }
}

TEST_F(DriverTransactionTest, ALinkLostBeforeTheTransactionEndsIsALostLinkAndNothingIsSent) {
    for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        SCOPED_TRACE(completion == SQL_COMMIT ? "commit" : "rollback");
        Connect();
        ASSERT_EQ(SetAutocommit(fDbc, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect("insert into t values (1)"), SQL_SUCCESS) << UTF8(StatementStates());
        // The next statement loses the link: the transaction's end that follows never leaves the driver.
        ASSERT_TRUE(
            Server().Script(R"({"command":"EXECUTE-STATEMENT","statement_contains":"insert"})", R"({"close_after":0})"))
            << Server().GetError();
        EXPECT_EQ(ExecDirect("insert into t values (2)"), SQL_ERROR);
        Mark();
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, completion), SQL_ERROR);
        const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
        std::wstring states;
        for (const Diagnostic& record : records)
            states += (states.empty() ? L"" : L" ") + record.fState;
        EXPECT_EQ(states, L"08S01");
        EXPECT_TRUE(Requests("EXECUTE-STATEMENT").empty());
        ASSERT_NO_FATAL_FAILURE(ExpectLinkLost());
    }
}

TEST_F(DriverTransactionTest, TheDriversOwnEnvironmentEndsEachConnectionsTransactionAndTellsALostLink) {
    // Without the driver manager, which may end an environment's transactions itself.
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    ASSERT_NO_FATAL_FAILURE(ConnectDirect(direct));
    SQLHDBC idle = SQL_NULL_HDBC; // never connected: nothing to end
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_DBC, direct.fEnv, &idle), SQL_SUCCESS);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(driver.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLSetConnectAttrW(direct.fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    std::wstring insert = Wide("insert into t values (1)");
    ASSERT_EQ(driver.SQLExecDirectW(statement, insert.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLEndTran(SQL_HANDLE_ENV, direct.fEnv, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Committed(), std::vector<int64_t>{1});

    insert = Wide("insert into t values (2)");
    ASSERT_EQ(driver.SQLExecDirectW(statement, insert.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(
        Server().Script(R"({"command":"EXECUTE-STATEMENT","statement_contains":"COMMIT"})", R"({"close_after":0})"));
    EXPECT_EQ(driver.SQLEndTran(SQL_HANDLE_ENV, direct.fEnv, SQL_COMMIT), SQL_ERROR);
    const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_ENV, direct.fEnv);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, L"08007") << UTF8(records[0].fMessage);
    EXPECT_EQ(driver.SQLFreeHandle(SQL_HANDLE_DBC, idle), SQL_SUCCESS);
}

} // namespace
} // namespace driver_test
