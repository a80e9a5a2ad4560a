// Shared pieces of the statement tests: a statement of the driver manager on a connection to the protocol test
// server, and the helpers that read what the server received and what the driver answered.
#pragma once

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace driver_test {

/// A statement of the driver manager on a connection to a test server of its own. The data source takes the
/// extra lines given to Connect (a page size ...).
class StatementTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Connects with the data-source lines added; a failure is fatal to the test.
    void Connect(const std::string& extraLines = std::string());
    /// Connects another connection of the driver manager (an application of ODBC 2's, say) to the data source that
    /// Connect wrote; a failure is fatal to the test.
    void ConnectAlso(SQLHDBC connection);
    /// Connects the driver's own connection (no driver manager between) to the server, with further attributes
    /// of the connection string ("Key=value;..."); a failure is fatal to the test.
    void ConnectDirect(const DriverHandles& direct, const std::string& attributes = std::string());
    /// The connection lost its link: the next statement fails with 08S01 "The connection to the server was lost."
    /// and the connection reads dead. The statement is freed and the connection closed afterwards.
    void ExpectLinkLost();
    /// Runs SQL on the server's database directly (a failure is a test failure).
    void ServerSql(const std::string& sql, std::vector<std::vector<corv::test::JsonValue>>* rows = nullptr);
    /// The rows of a query run on the server directly.
    std::vector<std::vector<corv::test::JsonValue>> ServerRows(const std::string& sql);
    /// SQLExecDirectW of a UTF-8 text.
    SQLRETURN ExecDirect(const std::string& sql, SQLHSTMT statement = SQL_NULL_HSTMT);
    SQLRETURN Prepare(const std::string& sql, SQLHSTMT statement = SQL_NULL_HSTMT);

    /// The recorded requests of a command from the mark on (see Mark).
    std::vector<corv::test::RecordedRequest> Requests(const std::string& command);
    /// From now on Requests sees only what the server receives afterwards.
    void Mark();
    /// The value of a header line of a recorded request ("" when absent).
    static std::string HeaderValue(const corv::test::RecordedRequest& request, const std::string& name);

    /// The statement's records, newest first, through the driver manager.
    std::vector<Diagnostic> StatementRecords(SQLHSTMT statement = SQL_NULL_HSTMT);
    /// Their SQLSTATEs, newest first, joined by blanks.
    std::wstring StatementStates(SQLHSTMT statement = SQL_NULL_HSTMT);

    corv::test::TestServer& Server() { return fSetup.GetServer(); }

    DataSourceFolder fFiles;
    ServerSetup fSetup;
    ManagerHandles fHandles;
    const SQLHDBC fDbc = fHandles.fDbc;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
    int64_t fMark = 0;
};

/// The driver's own environment and connection (DriverHandles), the connection open on a protocol test server of its
/// own for the object's life: what the driver's statements and descriptors need. Failures to start or to connect are
/// test failures.
class ConnectedDriverHandles : public DriverHandles {
public:
    ConnectedDriverHandles();
    /// Disconnects while the server still answers.
    ~ConnectedDriverHandles();

    ServerSetup fServer;
};

/// Connects the driver's own connection to the server, with further attributes of the connection string
/// ("Key=value;..."): SQL_SUCCESS, or the driver's answer.
SQLRETURN ConnectDirect(const DriverHandles& direct, const ServerSetup& server,
                        const std::string& attributes = std::string());

/// Bytes as a string, for comparing recorded bytes with literal ones.
std::string Bytes(std::initializer_list<int> bytes);
/// The bytes of a string in hexadecimal, two digits a byte, for failure messages.
std::string Hex(const std::string& bytes);
/// Today's local date by the system's clock, as year, month and day.
std::vector<int> LocalDate();

} // namespace driver_test
