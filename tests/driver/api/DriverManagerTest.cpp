// The driver through the iODBC driver manager, with data-source files of the test's own: the manager
// loads the driver, allocates the driver's handles for a connection and reports its diagnostics.
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace driver_test {
namespace {

/// Writes odbcinst.ini and odbc.ini into a folder of its own and points the driver manager at them.
class DriverManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemporary.IsMade()) << fTemporary.GetError();
        fFolder = fTemporary.GetPath();
        std::ofstream(fFolder / "odbcinst.ini")
            << "[ODBC Drivers]\nOrvane = Installed\n\n[Orvane]\nDriver = " << DriverPath() << "\n";
        std::ofstream(fFolder / "odbc.ini") << "[ODBC Data Sources]\norvanetest = Orvane\n\n[orvanetest]\n"
                                               "Driver = Orvane\nServer = 127.0.0.1\nPort = "
                                            << fClosed.GetPort() << "\n";
        setenv("ODBCINSTINI", (fFolder / "odbcinst.ini").c_str(), 1);
        setenv("ODBCINI", (fFolder / "odbc.ini").c_str(), 1);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, fDbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, fEnv), SQL_SUCCESS);
        unsetenv("ODBCINSTINI");
        unsetenv("ODBCINI");
    }

    /// The newest record on the connection, as the driver manager hands it on.
    Diagnostic NewestOnConnection() {
        Diagnostic record;
        SQLWCHAR state[6] = {};
        SQLWCHAR message[512] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, fDbc, 1, state, &record.fNative, message, 512, &length), SQL_SUCCESS);
        record.fState = state;
        record.fMessage = message;
        return record;
    }

    const ClosedPort fClosed;
    const corv::test::StTemporaryFolder fTemporary{"orvane-dm-"};
    std::filesystem::path fFolder;
    SQLHENV fEnv = SQL_NULL_HENV;
    SQLHDBC fDbc = SQL_NULL_HDBC;
};

const std::wstring kNoServer = Message(L"Client unable to establish connection",
                                       L"Is the SQL Server Started ?\nClient unable to establish connection.");

TEST_F(DriverManagerTest, ConnectingWithoutAServerFailsWithTheDriversDiagnostic) {
    SQLWCHAR in[] = L"DSN=orvanetest;UID=tester";
    EXPECT_EQ(SQLDriverConnectW(fDbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
    const Diagnostic record = NewestOnConnection();
    EXPECT_EQ(record.fState, L"08001");
    EXPECT_NE(record.fMessage.find(kNoServer), std::wstring::npos) << UTF8(record.fMessage);
}

TEST_F(DriverManagerTest, AnApplicationOfNarrowTextReachesTheWideDriver) {
    SQLCHAR in[] = "DSN=orvanetest;UID=tester";
    EXPECT_EQ(SQLDriverConnect(fDbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = -1;
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, fDbc, 1, state, &native, message, sizeof message, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "08001");
    EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("Is the SQL Server Started ?"), std::string::npos)
        << message;

    SQLCHAR dsn[] = "orvanetest";
    SQLCHAR user[] = "tester";
    EXPECT_EQ(SQLConnect(fDbc, dsn, SQL_NTS, user, SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_NE(NewestOnConnection().fMessage.find(kNoServer), std::wstring::npos);
}

TEST_F(DriverManagerTest, EachConnectionAttemptLoadsTheDriverAndFreesItsHandlesAgain) {
    // Each attempt makes the driver's environment and connection and frees them when it fails: the
    // driver's library starts and stops every time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        SQLWCHAR in[] = L"DSN=orvanetest";
        EXPECT_EQ(SQLDriverConnectW(fDbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
        EXPECT_EQ(NewestOnConnection().fState, L"IM007") << "no user name";
    }
}

} // namespace
} // namespace driver_test
