// Shared pieces of the statement tests: a statement of the driver manager on a connection to the protocol test
// server, and the helpers that read what the server received and what the driver answered.
#include "StatementTestSupport.h"

#include "corvel/kernel/VSystem.h"

#include "DriverTestSupport.h"

#include <cstdio>

namespace driver_test {

// Runs statement tests against a protocol server that belongs to the fixture. SetUp starts the
// server, and Connect then writes the data source, connects through the driver manager and
// allocates the statement that ExecDirect and Prepare use by default. What the server received is
// read back through Requests, which looks only from the mark on, and what the driver answered
// through the diagnostic helpers. ConnectedDriverHandles and the free ConnectDirect do the same
// job for the driver's own entry points, without the driver manager.
void StatementTest::SetUp() { ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError(); }

void StatementTest::TearDown() {
    // ExpectLinkLost frees the statement itself and resets the handle, and a test that never
    // connected has none, so the null check prevents a second or an empty free.
    if (fStatement != SQL_NULL_HSTMT) {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
    }
}

// Needs the server from SetUp, because the data source lines describe the running server. The
// extra lines land at the end of the [orvane] section.
void StatementTest::Connect(const std::string& extraLines) {
    fFiles.WriteOdbcIni("[ODBC Data Sources]\norvane = Orvane\n\n[orvane]\nDriver = Orvane\n" +
                        fSetup.DataSourceLines() + extraLines);
    // A fatal assertion only leaves the function it stands in. Without this wrapper a failed
    // ConnectAlso would return here and a statement would be allocated on an unconnected handle.
    ASSERT_NO_FATAL_FAILURE(ConnectAlso(fDbc));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStatement), SQL_SUCCESS);
}

void StatementTest::ConnectAlso(SQLHDBC connection) {
    SQLWCHAR dsn[] = L"orvane";
    SQLWCHAR user[] = L"tester";
    SQLWCHAR password[] = L"secret";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnectW(connection, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS)));
}

SQLRETURN ConnectDirect(const DriverHandles& direct, const ServerSetup& server, const std::string& attributes) {
    std::wstring in = Wide("DRIVER={Orvane};" + server.ConnectionAttributes() + "UID=tester;" + attributes);
    return direct.fDriver.SQLDriverConnectW(direct.fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr,
                                            SQL_DRIVER_NOPROMPT);
}

ConnectedDriverHandles::ConnectedDriverHandles() {
    if (!fServer.Start(EServerCertificate::kNone)) {
        // Fatal assertions return from a void function and cannot be used in a constructor, so the
        // failure is recorded and the connect skipped by hand.
        ADD_FAILURE() << fServer.GetError();
        return;
    }
    EXPECT_EQ(ConnectDirect(*this, fServer), SQL_SUCCESS) << UTF8(States(SQL_HANDLE_DBC, fDbc));
}

// The body runs before the member fServer is destroyed, which is what keeps the server there for
// the disconnect.
ConnectedDriverHandles::~ConnectedDriverHandles() { fDriver.SQLDisconnect(fDbc); }

void StatementTest::ConnectDirect(const DriverHandles& direct, const std::string& attributes) {
    // The qualification is needed: inside the class the member of the same name hides the free
    // function.
    ASSERT_EQ(driver_test::ConnectDirect(direct, fSetup, attributes), SQL_SUCCESS);
}

void StatementTest::ExpectLinkLost() {
    EXPECT_EQ(ExecDirect("select 1"), SQL_ERROR);
    // Read directly after the failing call, before another call on the statement replaces its
    // records.
    const std::vector<Diagnostic> records = StatementRecords();
    ASSERT_EQ(records.size(), 1u) << UTF8(StatementStates());
    EXPECT_EQ(records[0].fState, L"08S01");
    EXPECT_EQ(SpecificText(records[0]), L"The connection to the server was lost.");
    SQLUINTEGER dead = 0;
    EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, SQLUINTEGER(SQL_CD_TRUE));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
    // Keeps TearDown from freeing the handle a second time.
    fStatement = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
}

void StatementTest::ServerSql(const std::string& sql, std::vector<std::vector<corv::test::JsonValue>>* rows) {
    EXPECT_TRUE(Server().Sql(sql, rows)) << Server().GetError() << "\n" << sql;
}

std::vector<std::vector<corv::test::JsonValue>> StatementTest::ServerRows(const std::string& sql) {
    std::vector<std::vector<corv::test::JsonValue>> rows;
    ServerSql(sql, &rows);
    return rows;
}

SQLRETURN StatementTest::ExecDirect(const std::string& sql, SQLHSTMT statement) {
    std::wstring text = Wide(sql);
    return SQLExecDirectW(statement != SQL_NULL_HSTMT ? statement : fStatement, text.data(), SQL_NTS);
}

SQLRETURN StatementTest::Prepare(const std::string& sql, SQLHSTMT statement) {
    std::wstring text = Wide(sql);
    return SQLPrepareW(statement != SQL_NULL_HSTMT ? statement : fStatement, text.data(), SQL_NTS);
}

std::vector<corv::test::RecordedRequest> StatementTest::Requests(const std::string& command) {
    std::vector<corv::test::RecordedRequest> chosen;
    for (corv::test::RecordedRequest& request : fSetup.GetRequests(fMark)) {
        if (request.fCommand == command)
            chosen.push_back(std::move(request));
    }
    return chosen;
}

void StatementTest::Mark() {
    const std::vector<corv::test::RecordedRequest> all = fSetup.GetRequests(0);
    // One past the last recorded index: if the last request has index 6, the mark becomes 7. With
    // nothing recorded it is 0, so everything counts.
    fMark = all.empty() ? 0 : all.back().fIndex + 1;
}

// Walks the header line by line and returns the first match. The name is compared with case. For
// "Host: abc" the colon is at 4, the value starts at 5, and skipping the blank gives "abc".
std::string StatementTest::HeaderValue(const corv::test::RecordedRequest& request, const std::string& name) {
    const std::string& header = request.fHeader;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find("\r\n", start);
        if (end == std::string::npos)
            end = header.size();
        const std::string line = header.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && line.substr(0, colon) == name) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            return line.substr(value);
        }
        // Steps over the CRLF. After a last line without one, start lies past the size and the
        // loop ends.
        start = end + 2;
    }
    return std::string();
}

std::vector<Diagnostic> StatementTest::StatementRecords(SQLHSTMT statement) {
    return ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_STMT, statement != SQL_NULL_HSTMT ? statement : fStatement);
}

std::wstring StatementTest::StatementStates(SQLHSTMT statement) {
    std::wstring states;
    for (const Diagnostic& record : StatementRecords(statement)) {
        if (!states.empty())
            states += L' ';
        states += record.fState;
    }
    return states;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out.push_back(char(b));
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Two digits, a blank and the terminator fill the four characters exactly.
    char digits[4];
    // Unsigned, so that a byte such as 0xFF prints as "FF" and is not sign-extended to a longer
    // number. Each byte leaves a blank behind it, the last one too.
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

std::vector<int> LocalDate() {
    int16_t now[7] = {};
    corv::VSystem::GetSystemLocalTime(now);
    return {now[0], now[1], now[2]};
}

} // namespace driver_test
