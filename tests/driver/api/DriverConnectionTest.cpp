// Connecting through the iODBC driver manager to the protocol test server, over plain TCP and over TLS:
// the login on the wire, data sources and connection strings, server errors, time-outs, broken replies,
// and the goodbyes of a disconnection.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <string>
#include <vector>

namespace driver_test {
namespace {

using corv::test::RecordedRequest;

// These texts are compared for equality with the specific text of a record, so wording, blanks and
// line breaks all count.
const std::wstring kTimeout = L"Timeout on network byte-reading.";
const std::wstring kNoServer = L"Is the SQL Server Started ?\nClient unable to establish connection.";
const std::wstring kNoTLS =
    L"Client unable to establish a TLS connection: the server's certificate was not verified, or the TLS "
    L"handshake failed.";
/// The same with the reason why the server's certificate was refused.
std::wstring RefusedCertificate(const std::wstring& reason) {
    // The reason is passed without its full stop, which is added here: "hostname mismatch" ends
    // the text as "refused: hostname mismatch.".
    return kNoTLS + L"\nThe server's certificate was refused: " + reason + L".";
}
/// A TLS handshake that the login time-out ended.
const std::wstring kTLSTimedOut =
    L"Client unable to establish a TLS connection: the login time-out expired during the TLS handshake.";

enum class ETransport { kPlain, kTLS };

/// The records of a handle of the driver manager, newest first.
std::vector<Diagnostic> ManagerDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    // Records must be read through the library that allocated the handle. Handles of the driver
    // itself go through ReadDiagnostics without this function pointer.
    return ReadDiagnostics(&::SQLGetDiagRecW, type, handle);
}

/// The connection number in a request ID ("<number>.<counter>").
int32_t ConnectionNumber(const RecordedRequest& request) { return std::stoi(request.fId); }

/// A server (plain or TLS, by the parameter), a data source "orvane" for it with a user and a password of
/// its own, and a connection handle of the driver manager.
class ConnectionTest : public ::testing::TestWithParam<ETransport> {
protected:
    void SetUp() override {
        // The test parameter picks the transport, so each test of this fixture runs once against a
        // plain server and once against one with a good certificate.
        ASSERT_TRUE(
            fSetup.Start(GetParam() == ETransport::kTLS ? EServerCertificate::kGood : EServerCertificate::kNone))
            << fSetup.GetError();
        WriteDataSource("UID = dsnuser\nPWD = dsnpass\n");
    }

    /// The data source "orvane" of this server, with further lines.
    void WriteDataSource(const std::string& lines) {
        fFiles.WriteOdbcIni("[ODBC Data Sources]\norvane = Orvane\n\n[orvane]\nDriver = Orvane\n" +
                            fSetup.DataSourceLines() + lines);
    }
    SQLRETURN DriverConnect(const std::string& text, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT) {
        std::wstring in = Wide(text);
        return SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, completion);
    }
    SQLRETURN Connect(const std::wstring& dsn, const std::wstring& user, const std::wstring& password) {
        // SQLConnectW takes pointers to non-const text, hence the local copies. An empty password
        // is passed as an empty string, not as a null pointer.
        std::wstring d = dsn, u = user, p = password;
        return SQLConnectW(fDbc, d.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS);
    }
    std::vector<Diagnostic> Records() { return ManagerDiagnostics(SQL_HANDLE_DBC, fDbc); }
    /// Exactly one record on the connection, of that state, specific text and native error.
    void ExpectRecord(const wchar_t* state, const std::wstring& specific, SQLINTEGER native = 0) {
        const std::vector<Diagnostic> records = Records();
        // The fatal check guards the accesses to records[0] below. It leaves only this helper, so
        // the calling test goes on after a failure.
        ASSERT_EQ(records.size(), 1u) << UTF8(records.empty() ? L"" : records[0].fMessage);
        EXPECT_EQ(records[0].fState, state);
        EXPECT_EQ(SpecificText(records[0]), specific);
        EXPECT_EQ(records[0].fNative, native);
    }
    /// The query time-out a new statement of the connection reads.
    SQLULEN QueryTimeout() {
        // A statement can be allocated only on an open connection, so call this between connecting
        // and disconnecting. The statement is freed again and leaves nothing behind on the
        // connection.
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLULEN seconds = 0;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &statement), SQL_SUCCESS);
        EXPECT_EQ(SQLGetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT, &seconds, sizeof seconds, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        return seconds;
    }
    SQLUINTEGER ConnectionDead() {
        // 99 is neither SQL_CD_TRUE nor SQL_CD_FALSE, so a value the call did not write fails
        // either comparison.
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr), SQL_SUCCESS);
        return dead;
    }
    corv::test::TestServer& Server() { return fSetup.GetServer(); }
    /// The commands of the requests from `since` on, joined by blanks.
    std::string Commands(int64_t since = 0) {
        // A request without a command is shown as "(probe)", so it cannot vanish from the joined
        // text. A refused login, for example, gives "LOGIN LOGOUT QUIT".
        std::string commands;
        for (const RecordedRequest& request : fSetup.GetRequests(since))
            commands += (commands.empty() ? "" : " ") + (request.fCommand.empty() ? "(probe)" : request.fCommand);
        return commands;
    }

    DataSourceFolder fFiles;
    ServerSetup fSetup;
    ManagerHandles fHandles;
    // Both handles are copied out of fHandles, which therefore has to be declared before them.
    const SQLHENV fEnv = fHandles.fEnv;
    const SQLHDBC fDbc = fHandles.fDbc;
};

TEST_P(ConnectionTest, SQLConnectLogsInWithItsValuesAsTheyAreAndDisconnectSaysGoodbye) {
    // Texts that would be keys in a connection string stay the user's and the password's own.
    ASSERT_EQ(Connect(L"orvane", L"x;Server=evil", L"p\u00e4ss;UID=evil"), SQL_SUCCESS)
        << UTF8(Records().at(0).fMessage);
    EXPECT_EQ(ConnectionDead(), SQLUINTEGER(SQL_CD_FALSE));
    std::vector<RecordedRequest> requests = fSetup.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The number is taken from the login instead of being fixed, since it depends on how many
    // connections came before. The later requests must repeat it.
    const int32_t number = ConnectionNumber(requests[0]);
    EXPECT_EQ(requests[0].fId, std::to_string(number) + ".0") << "a new connection's first request";
    // LoginBytes gets the user and the password in Base64. Comparing the whole header also shows
    // that neither text was split at its ";" into a further setting.
    EXPECT_EQ(requests[0].fHeader, LoginBytes(requests[0].fId, "eDtTZXJ2ZXI9ZXZpbA==", "cMOkc3M7VUlEPWV2aWw="));

    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    requests = fSetup.GetRequests();
    ASSERT_EQ(requests.size(), 3u);
    // The counter goes on from the login's 0, so LOGOUT is 1 and QUIT is 2. Both are sent before
    // the connection closes.
    EXPECT_EQ(requests[1].fHeader, std::to_string(number) + ".1 LOGOUT\r\n\r\n");
    EXPECT_EQ(requests[2].fHeader, std::to_string(number) + ".2 QUIT\r\n\r\n");
    // The server notices the end of the session in its own time, so the test waits for it instead
    // of looking once.
    EXPECT_TRUE(Server().WaitForSessionClosed(requests[0].fSession)) << Server().GetError();
    EXPECT_EQ(ConnectionDead(), SQLUINTEGER(SQL_CD_TRUE));
}

TEST_P(ConnectionTest, ConnectionStringsTakeTheDataSourceUnderTheirOwnValues) {
    struct Row {
        const char* fName;
        std::string fText;
        const char* fUser;     // Base64 at the server
        const char* fPassword; // Base64 at the server
    };
    // A UID in the string also drops the data source's password, so that password is not sent for
    // another user. In "{a;b=c}}d}" the doubled brace stands for one, which gives "a;b=c}d". A
    // star leaves the data source's value in force. After the empty pair in
    // "DSN=orvane;;UID=other" the UID is not applied, and the data source's user logs in.
    const Row rows[] = {
        {"the data source's user and password", "DSN=orvane", "ZHNudXNlcg==", "ZHNucGFzcw=="},
        {"a user of its own drops the data source's password", "DSN=orvane;UID=other", "b3RoZXI=", ""},
        {"a braced password holds ; = and }", "DSN=orvane;UID=other;PWD={a;b=c}}d}", "b3RoZXI=", "YTtiPWN9ZA=="},
        {"keys without regard to case, blanks around", "DSN=orvane; uid = { other } ", "b3RoZXI=", ""},
        {"a star stands for no value", "DSN=orvane;UID=*", "ZHNudXNlcg==", "ZHNucGFzcw=="},
        {"a completed string given back stands for its data source", "DSN=orvane;;UID=other",
         "ZHNudXNlcg==", "ZHNucGFzcw=="},
        {"no data source", "DRIVER={Orvane};" + fSetup.ConnectionAttributes() + "UID=tester;PWD=", "dGVzdGVy", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The number of requests so far serves as the start index, so that the row sees just its
        // own login.
        const size_t since = fSetup.GetRequests().size();
        ASSERT_TRUE(SQL_SUCCEEDED(DriverConnect(row.fText))) << UTF8(Records().at(0).fMessage);
        const std::vector<RecordedRequest> requests = fSetup.GetRequests(int64_t(since));
        ASSERT_EQ(requests.size(), 1u);
        // The driver manager may keep the driver's connection between two connects: its counter goes on.
        EXPECT_EQ(requests[0].fHeader, LoginBytes(requests[0].fId, row.fUser, row.fPassword));
        EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

TEST_P(ConnectionTest, EachConnectionNumbersItsOwnRequests) {
    SQLHDBC second = SQL_NULL_HDBC;
    // The second connection shares the environment, and its login and goodbyes fall between those
    // of the first. A counter shared by both would show up in the IDs.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &second), SQL_SUCCESS);
    ASSERT_EQ(Connect(L"orvane", L"tester", L""), SQL_SUCCESS);
    std::wstring text = Wide("DSN=orvane;UID=tester");
    ASSERT_EQ(SQLDriverConnectW(second, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(second), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);

    const std::vector<RecordedRequest> requests = fSetup.GetRequests();
    ASSERT_EQ(requests.size(), 6u);
    const int32_t first = ConnectionNumber(requests[0]);
    const std::string a = std::to_string(first);
    // The connection opened next gets the next number, so with a first number of 5 the second
    // connection's requests are 6.0, 6.1 and 6.2.
    const std::string b = std::to_string(first + 1);
    std::vector<std::string> ids;
    for (const RecordedRequest& request : requests)
        ids.push_back(request.fId + " " + request.fCommand);
    // Commands are listed in the order they reached the server: the second connection is closed
    // first, and the first one then goes on at its own counter 1.
    EXPECT_EQ(ids, (std::vector<std::string>{a + ".0 LOGIN", b + ".0 LOGIN", b + ".1 LOGOUT", b + ".2 QUIT",
                                             a + ".1 LOGOUT", a + ".2 QUIT"}));
}

TEST_P(ConnectionTest, AServerErrorFailsTheLoginWithTheServersTextAndCode) {
    struct Row {
        const char* fName;
        const char* fCredentials; // for the "set" request, or null
        int fScriptedCode;        // 0: no script
        const wchar_t* fText;
        SQLINTEGER fNative;
    };
    // The first row makes the server check the password itself, the second scripts an error for
    // the LOGIN. The scripted text starts with a blank, which must arrive in the diagnostic
    // unchanged.
    const Row rows[] = {
        {"a password the server refuses", R"("credentials":{"user":"tester","password":"right"})", 0, L"Login failed.",
         3004},
        {"a scripted error", nullptr, 4711, L" Table not found", 4711},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        if (row.fCredentials != nullptr) {
            ASSERT_TRUE(Server().Set(row.fCredentials)) << Server().GetError();
        }
        if (row.fScriptedCode != 0) {
            ASSERT_TRUE(Server().ScriptError("LOGIN", row.fScriptedCode, " Table not found")) << Server().GetError();
        }
        const size_t since = fSetup.GetRequests().size();
        EXPECT_EQ(Connect(L"orvane", L"tester", L"wrong-s3cret"), SQL_ERROR);
        // The state is the driver's, while the text and the native error are the server's own:
        // code 4711 arrives as native error 4711.
        ExpectRecord(L"08004", row.fText, row.fNative);
        EXPECT_EQ(Records().at(0).fMessage.find(L"s3cret"), std::wstring::npos) << "no password in a diagnostic";
        // The failed login is followed by the goodbyes, each read in step.
        EXPECT_EQ(Commands(int64_t(since)), "LOGIN LOGOUT QUIT");
        EXPECT_EQ(ConnectionDead(), SQLUINTEGER(SQL_CD_TRUE));
        // Lifts the credentials check again. Otherwise it would still be in force at the next row,
        // whose failure should come from the script alone.
        ASSERT_TRUE(Server().Set(R"("credentials":null)"));
    }
}

TEST_P(ConnectionTest, AReplyOfAnotherRequestFailsAndTheStreamIsBroughtBackInStep) {
    // The first argument selects the request, the second says how to answer it: here with the ID
    // of another request, sent one byte at a time.
    ASSERT_TRUE(Server().Script(R"({"command":"LOGIN"})", R"({"wrong_id":true,"chunk":1})")) << Server().GetError();
    EXPECT_EQ(Connect(L"orvane", L"tester", L""), SQL_ERROR);
    const std::vector<RecordedRequest> requests = fSetup.GetRequests();
    // A LOGIN, a probe that finds the place in the stream again, then LOGOUT and QUIT. The probe
    // takes no number from the counter, so LOGOUT is still 1.
    ASSERT_EQ(requests.size(), 4u);
    const std::string number = std::to_string(ConnectionNumber(requests[0]));
    // Without an "Error-Description" the whole header is the text.
    ExpectRecord(L"08004", Wide(number + ".1 OK"));
    // The probe carries no request ID: its first line is all ID, of 46 marker characters and digits.
    const std::string& probe = requests[1].fHeader;
    EXPECT_EQ(requests[1].fCommand, "");
    // 46 marker characters, at least one digit and the 4 line-end characters make 51 or more. This
    // is also what keeps the positions used below within the text.
    ASSERT_GT(probe.size(), 50u);
    EXPECT_EQ(probe.substr(probe.size() - 4), "\r\n\r\n");
    // A blank would end the ID and start a command, so its absence makes the whole line an ID.
    EXPECT_EQ(probe.find(' '), std::string::npos);
    // From position 46 on, the first character that is not a digit must be the start of the
    // closing line ends, so nothing but digits follows the marker.
    EXPECT_EQ(probe.find_first_not_of("0123456789", 46), probe.size() - 4) << probe;
    EXPECT_EQ(requests[2].fHeader, number + ".1 LOGOUT\r\n\r\n");
    EXPECT_EQ(requests[3].fHeader, number + ".2 QUIT\r\n\r\n");
}

TEST_P(ConnectionTest, ALoginReplyThatComesTooLateFailsAfterTheLoginTimeOut) {
    struct Row {
        const char* fName;
        const char* fAction;
        bool fSucceeds;
    };
    // The limit has to cover the whole reply, not each read. In the trickling row a byte comes
    // every 300 ms, so no single wait reaches one second, yet after four pauses 1200 ms have
    // passed and the login must already have failed. The delay of 200 ms stays below the limit and
    // succeeds.
    const Row rows[] = {
        {"a silent server", R"({"silence":true})", false},
        {"a late first byte", R"({"delay_ms":4000})", false},
        // Each byte within the limit of the one before, the whole reply far beyond the login time-out.
        {"a reply that trickles in", R"({"chunk":1,"chunk_pause_ms":300})", false},
        {"a first byte within the limit", R"({"delay_ms":200})", true},
    };
    // Sets a login time-out of one second for all rows. The user comes from Connect, as these
    // lines leave out the one SetUp wrote.
    WriteDataSource("LoginTimeout = 1\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_TRUE(Server().Script(R"({"command":"LOGIN"})", row.fAction)) << Server().GetError();
        const size_t since = fSetup.GetRequests().size();
        // Taken right before the connect, so that scripting the server is not counted in the
        // elapsed time.
        const int64_t start = NowMs();
        const SQLRETURN rc = Connect(L"orvane", L"tester", L"");
        const int64_t elapsed = NowMs() - start;
        if (row.fSucceeds) {
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
            continue;
        }
        EXPECT_EQ(rc, SQL_ERROR);
        ExpectRecord(L"HYT00", kTimeout);
        // The login time-out of one second, and not much more.
        EXPECT_GE(elapsed, 900);
        EXPECT_LE(elapsed, 2000);
        // A reply still on its way would be taken for the next one's: the connection is just closed.
        const std::vector<RecordedRequest> requests = fSetup.GetRequests(int64_t(since));
        // Just the LOGIN: no probe, LOGOUT or QUIT follows, unlike after an error reply that was
        // read to its end.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].fCommand, "LOGIN");
        EXPECT_TRUE(Server().WaitForSessionClosed(requests[0].fSession)) << Server().GetError();
    }
}

TEST_P(ConnectionTest, BrokenRepliesAndByteByByteRepliesAreToldApart) {
    struct Row {
        const char* fName;
        const char* fAction;
        SQLRETURN fRc;
        const wchar_t* fState;
        const wchar_t* fText;
    };
    // A reply in single bytes is merely slow and must be put together. A connection closed after 3
    // bytes leaves a reply that can never be completed, and that is a communication error, not a
    // time-out.
    const Row rows[] = {
        {"a reply header one byte at a time", R"({"chunk":1})", SQL_SUCCESS, nullptr, nullptr},
        {"a server closing in the middle of its reply", R"({"close_after":3})", SQL_ERROR, L"08S01",
         L"Can't read from server."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_TRUE(Server().Script(R"({"command":"LOGIN"})", row.fAction)) << Server().GetError();
        EXPECT_EQ(Connect(L"orvane", L"tester", L""), row.fRc);
        if (row.fState != nullptr) {
            ExpectRecord(row.fState, row.fText);
        } else {
            EXPECT_TRUE(Records().empty());
        }
        // The result is not checked, since the second row never got a connection to close.
        SQLDisconnect(fDbc);
    }
}

TEST_P(ConnectionTest, TheConnectionFollowsTheDataSourcesSettings) {
    struct Row {
        const char* fName;
        const char* fLines;
        SQLUINTEGER fPacketSize;
    };
    // The setting is in kilobytes and the packet size in bytes: 64 * 1024 = 65536. A setting of 0
    // reads back as 128 * 1024 = 131072, and 20000 is held to the upper limit of 10240 * 1024 =
    // 10485760.
    const Row rows[] = {
        {"kilobytes of receive buffer", "NetworkCacheSize = 64\n", 65536},
        {"no receive buffer", "NetworkCacheSize = 0\n", 131072},
        {"more than a data source may ask", "NetworkCacheSize = 20000\n", 10485760},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The three time-outs differ from one another, so a value that ended up in the wrong
        // attribute would be noticed.
        WriteDataSource(std::string("LoginTimeout = 7\nPhysicalConnectionTimeout = 9\nQueryTimeout = 11\n") +
                        row.fLines);
        ASSERT_EQ(Connect(L"orvane", L"tester", L""), SQL_SUCCESS);
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_LOGIN_TIMEOUT, &value, sizeof value, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_CONNECTION_TIMEOUT, &value, sizeof value, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 9u);
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_PACKET_SIZE, &value, sizeof value, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, row.fPacketSize);
        EXPECT_EQ(QueryTimeout(), 11u);
        EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

TEST_P(ConnectionTest, ABadNumberOrBooleanIsRefusedAndALongValueIsReadWhole) {
    struct Row {
        const char* fName;
        const char* fLine;
        const wchar_t* fText;
    };
    // Each row holds one bad line, so the message must name that key with its own range. "64k"
    // shows that digits followed by something else are refused and not read as 64. MaxValueSize
    // has a narrower range than the others and does not admit 0.
    const Row rows[] = {
        {"a time-out in words", "QueryTimeout = soon\n",
         L"The data source's QueryTimeout is not a number from 0 to 2147483647."},
        {"a negative time-out", "LoginTimeout = -1\n",
         L"The data source's LoginTimeout is not a number from 0 to 2147483647."},
        {"digits and more", "NetworkCacheSize = 64k\n",
         L"The data source's NetworkCacheSize is not a number from 0 to 2147483647."},
        {"a Boolean of another word", "OpenQuery = yes\n", L"The data source's OpenQuery is neither true nor false."},
        {"a longest value beyond what the driver takes", "MaxValueSize = 2048\n",
         L"The data source's MaxValueSize is not a number from 1 to 1023."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        WriteDataSource(row.fLine);
        // The settings are checked before anything goes out, so the count of requests must not
        // move, not even by a LOGIN.
        const size_t since = fSetup.GetRequests().size();
        EXPECT_EQ(Connect(L"orvane", L"tester", L""), SQL_ERROR);
        ExpectRecord(L"08001", row.fText);
        EXPECT_EQ(fSetup.GetRequests(int64_t(since)).size(), 0u) << "nothing is sent";
    }

    // A value of more than 255 bytes reaches the server whole.
    const std::string formats(400, 'f');
    WriteDataSource("FavouriteImageFormats = " + formats + "\n");
    ASSERT_EQ(Connect(L"orvane", L"tester", L""), SQL_SUCCESS) << UTF8(Records().empty() ? L"" : Records()[0].fMessage);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &statement), SQL_SUCCESS);
    // The image formats are looked for in the request that executes a statement, so a login alone
    // would not show them; any simple query will do.
    std::wstring query = Wide("select 1");
    EXPECT_EQ(SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    bool seen = false;
    for (const RecordedRequest& request : fSetup.GetRequests()) {
        // The line end is part of the text looked for, so a value that was cut short or had
        // something appended does not match.
        if (request.fCommand == "EXECUTE-STATEMENT")
            seen = seen || request.fHeader.find("PREFERRED-IMAGE-TYPES: " + formats + "\r\n") != std::string::npos;
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
}

TEST_P(ConnectionTest, TheApplicationsTimeOutsWinOverTheDataSources) {
    WriteDataSource("LoginTimeout = 7\nPhysicalConnectionTimeout = 9\nQueryTimeout = 11\n");
    // Through the driver manager, which passes the login time-out on when it loads the driver; the driver's own
    // connection takes both.
    const DriverHandles direct;
    const DriverLibrary& driver = direct.fDriver;
    // Integer attributes travel in the pointer argument itself, which AsPointer provides; the
    // length of 0 has no meaning for them.
    ASSERT_EQ(SQLSetConnectAttrW(fDbc, SQL_ATTR_LOGIN_TIMEOUT, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLSetConnectAttrW(direct.fDbc, SQL_ATTR_LOGIN_TIMEOUT, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(driver.SQLSetConnectAttrW(direct.fDbc, SQL_ATTR_CONNECTION_TIMEOUT, AsPointer(4), 0), SQL_SUCCESS);
    // The second round shows that the application's values outlast a disconnection. If connecting
    // had replaced them by the data source's, the login time-out would now read 7 instead of 3.
    for (const char* round : {"first connection", "after a disconnection"}) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Connect(L"orvane", L"tester", L""), SQL_SUCCESS);
        std::wstring in = Wide("DSN=orvane;UID=tester");
        ASSERT_EQ(driver.SQLDriverConnectW(direct.fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        SQLUINTEGER value = 0;
        // 3 is the application's value, 7 the data source's. The same check follows on the
        // driver's own connection, where the connection time-out must also read 4 and not 9.
        EXPECT_EQ(SQLGetConnectAttrW(fDbc, SQL_ATTR_LOGIN_TIMEOUT, &value, sizeof value, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 3u);
        EXPECT_EQ(driver.SQLGetConnectAttrW(direct.fDbc, SQL_ATTR_LOGIN_TIMEOUT, &value, sizeof value, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(value, 3u);
        EXPECT_EQ(driver.SQLGetConnectAttrW(direct.fDbc, SQL_ATTR_CONNECTION_TIMEOUT, &value, sizeof value, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(value, 4u);
        // The query time-out is the data source's, as a connection string's would be.
        EXPECT_EQ(QueryTimeout(), 11u);
        EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
        EXPECT_EQ(driver.SQLDisconnect(direct.fDbc), SQL_SUCCESS);
    }
}

TEST_P(ConnectionTest, APeerThatClosedMakesTheConnectionDead) {
    ASSERT_EQ(Connect(L"orvane", L"tester", L""), SQL_SUCCESS);
    EXPECT_EQ(ConnectionDead(), SQLUINTEGER(SQL_CD_FALSE));
    // Ends the server while the connection is open. The test sends no request before it asks
    // again, so the driver has to notice the closed peer from the attribute call alone.
    Server().Stop();
    EXPECT_EQ(ConnectionDead(), SQLUINTEGER(SQL_CD_TRUE));
    // Nothing is sent to a dead peer: the disconnection just closes.
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    // A disconnection from a peer that is gone must not leave a warning or an error on the handle.
    EXPECT_TRUE(Records().empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionTest, ::testing::Values(ETransport::kPlain, ETransport::kTLS),
                         [](const ::testing::TestParamInfo<ETransport>& info) {
                             // GoogleTest puts this into the test's name, where it allows just
                             // letters, digits and underscores; the names must also differ from
                             // each other.
                             return info.param == ETransport::kTLS ? "TLS" : "Plain";
                         });

/// Connections that fail before any login: no listener, a port outside the range, TLS that cannot be
/// had. Each row starts its own server.
class ConnectionSetupTest : public ::testing::Test {
protected:
    SQLRETURN DriverConnect(const std::string& text) {
        std::wstring in = Wide(text);
        return SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }

    DataSourceFolder fFiles;
    ManagerHandles fHandles;
    const SQLHDBC fDbc = fHandles.fDbc;
};

TEST_F(ConnectionSetupTest, NoListenerOrABadPortFailsWithTheDriversDiagnostic) {
    // Lives until the end of the test, so the port it reports belongs to it while the rows run.
    const ClosedPort closed;
    struct Row {
        const char* fName;
        std::string fPort;
        std::wstring fText;
    };
    // Numbers beyond the range must be refused, not cut to 16 bits: 70000 would turn into 4464, a
    // valid port, and 65536 into 0. These rows fail with the text about the setting, not with the
    // one about a server that does not answer.
    const Row rows[] = {
        {"nothing listens", std::to_string(closed.GetPort()), kNoServer},
        {"a port beyond 65535", "70000", L"The data source's Port is not a number from 1 to 65535."},
        {"the first port beyond 65535", "65536", L"The data source's Port is not a number from 1 to 65535."},
        {"port 0", "0", L"The data source's Port is not a number from 1 to 65535."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(DriverConnect("DRIVER={Orvane};Server=127.0.0.1;Port=" + row.fPort + ";UID=tester"), SQL_ERROR);
        const std::vector<Diagnostic> records = ManagerDiagnostics(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(records.size(), 1u);
        // A refused connection and a bad port share the state 08001, so the text is what tells
        // them apart.
        EXPECT_EQ(records[0].fState, L"08001");
        EXPECT_EQ(SpecificText(records[0]), row.fText);
    }
}

TEST_F(ConnectionSetupTest, TheLoginTimeOutBoundsTheWholeConnectAndTheConnectionTimeOutTheTCPConnect) {
    struct Row {
        const char* fName;
        bool fFullQueue; // the connect itself does not complete
        std::string fAttributes;
        // Set by the application before connecting (0: not set), on the driver's own connection: the driver
        // manager passes this attribute on only once connected.
        SQLUINTEGER fConnectionTimeout;
        const wchar_t* fState;
        std::wstring fText;
        int64_t fAtLeastMs;
        int64_t fAtMostMs;
        int fHoldMs; // when the listener closes
    };
    // The state tells which limit ran out: 08001 for the connection time-out, HYT00 for the login
    // time-out, even where the text is the same. A limit of 0 means none, and of two limits the
    // shorter one decides: 1 and 5 seconds end after one second. The application's 1 wins over the
    // string's 20. With a hold of 8000 ms, an end within 2000 ms must be the client's own doing;
    // the row without limits ends through the listener, which closes after 1500 ms.
    const Row rows[] = {
        {"a connect that does not complete, the application's connection time-out", true,
         "PhysicalConnectionTimeout=20;LoginTimeout=0;", 1, L"08001", kNoServer, 900, 2000, 8000},
        {"a connect that does not complete, the data source's connection time-out", true,
         "PhysicalConnectionTimeout=1;LoginTimeout=0;", 0, L"08001", kNoServer, 900, 2000, 8000},
        {"a connect that does not complete within a connection time-out shorter than the login time-out", true,
         "PhysicalConnectionTimeout=1;LoginTimeout=5;", 0, L"08001", kNoServer, 900, 2000, 8000},
        {"a connect that does not complete within a shorter login time-out", true,
         "PhysicalConnectionTimeout=20;LoginTimeout=1;", 0, L"HYT00", kNoServer, 900, 2000, 8000},
        {"a connect that does not complete, no connection time-out", true,
         "PhysicalConnectionTimeout=0;LoginTimeout=1;", 0, L"HYT00", kNoServer, 900, 2000, 8000},
        // Without any limit the connect waits until the listener goes, and its next try is refused.
        {"a connect that does not complete, no time-out at all", true, "PhysicalConnectionTimeout=0;LoginTimeout=0;", 0,
         L"08001", kNoServer, 1400, 7000, 1500},
        {"a TLS handshake that gets no answer", false, "SSL=true;LoginTimeout=1;", 0, L"HYT00", kTLSTimedOut, 900, 2000,
         8000},
        {"a login that gets no answer", false, "LoginTimeout=1;", 0, L"HYT00", kTimeout, 900, 2000, 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // Closed in the end: a client that did not give up by then is answered all the same.
        const SilentListener listener(row.fFullQueue, row.fHoldMs);
        // Made anew for each row, so a connection time-out set for one row cannot reach the next.
        const DriverHandles direct;
        const std::wstring text = Wide("DRIVER={Orvane};Server=127.0.0.1;Port=" + std::to_string(listener.GetPort()) +
                                       ";UID=tester;" + row.fAttributes);
        std::wstring in = text;
        SQLHDBC dbc = fDbc;
        // Rows with a time-out from the application use the driver's own handle, the others the
        // driver manager's. The connect and the diagnostics below must make the same choice, as a
        // handle is valid only in the library that allocated it.
        if (row.fConnectionTimeout != 0) {
            dbc = direct.fDbc;
            ASSERT_EQ(direct.fDriver.SQLSetConnectAttrW(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                                                        AsPointer(row.fConnectionTimeout), 0),
                      SQL_SUCCESS);
        }
        const int64_t start = NowMs();
        EXPECT_EQ(row.fConnectionTimeout != 0
                      ? direct.fDriver.SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr,
                                                         SQL_DRIVER_NOPROMPT)
                      : SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        // Taken before the diagnostics are read, so that only the connect is measured.
        const int64_t elapsed = NowMs() - start;
        const std::vector<Diagnostic> records = row.fConnectionTimeout != 0 ? ReadDiagnostics(SQL_HANDLE_DBC, dbc)
                                                                            : ManagerDiagnostics(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, row.fState);
        EXPECT_EQ(SpecificText(records[0]), row.fText);
        EXPECT_GE(elapsed, row.fAtLeastMs);
        EXPECT_LE(elapsed, row.fAtMostMs);
    }
}

TEST_F(ConnectionSetupTest, TLSNeedsAServerThatProvesItsName) {
    struct Row {
        const char* fName;
        EServerCertificate fCertificate;
        const char* fHost;
        const char* fTrust; // "test": the test authority; "none": no setting; else a path
        bool fTLS;
        const wchar_t* fState;
        std::wstring fText;
    };
    // The host in the string is the name the certificate is checked against, so the same wrong
    // certificate gives "hostname mismatch" for localhost and "IP address mismatch" for 127.0.0.1.
    // A good certificate is refused too when its authority is not named. An authority file that
    // cannot be loaded fails with a text of its own, not as a refused certificate.
    const Row rows[] = {
        {"checked by address", EServerCertificate::kGood, "127.0.0.1", "test", true, nullptr, L""},
        {"an authority nothing trusts", EServerCertificate::kUntrusted, "localhost", "test", true, L"08001",
         RefusedCertificate(L"unable to get local issuer certificate")},
        {"a certificate for another name", EServerCertificate::kWrongName, "localhost", "test", true, L"08001",
         RefusedCertificate(L"hostname mismatch")},
        {"a certificate for another address", EServerCertificate::kWrongName, "127.0.0.1", "test", true, L"08001",
         RefusedCertificate(L"IP address mismatch")},
        {"an expired certificate", EServerCertificate::kExpired, "localhost", "test", true, L"08001",
         RefusedCertificate(L"certificate has expired")},
        {"the test authority not named", EServerCertificate::kGood, "localhost", "none", true, L"08001",
         RefusedCertificate(L"unable to get local issuer certificate")},
        {"an authority file that cannot be read", EServerCertificate::kGood, "localhost", "/nonexistent/ca.pem", true,
         L"08001", L"The certificate authorities of the data source's SSLCAFile or SSLCAFolder cannot be loaded."},
        // The plain server waits for the end of a request that never comes: the handshake outlasts the login time-out.
        {"a TLS client and a plain server", EServerCertificate::kNone, "127.0.0.1", "none", true, L"HYT00",
         kTLSTimedOut},
        {"a plain client and a TLS server", EServerCertificate::kGood, "localhost", "none", false, L"08S01",
         L"Can't read from server."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // A server of its own for each row, because the certificate is chosen when it starts.
        ServerSetup setup;
        ASSERT_TRUE(setup.Start(row.fCertificate)) << setup.GetError();
        // The login time-out of 2 seconds ends the row with a plain server, where the handshake
        // gets no answer.
        std::string text = std::string("DRIVER={Orvane};Server=") + row.fHost +
                           ";Port=" + std::to_string(setup.GetServer().GetPort()) +
                           ";UID=tester;LoginTimeout=2;SSL=" + (row.fTLS ? "true" : "false");
        // The path is braced because it may hold characters that separate pairs. With "none" the
        // key is left out altogether, which is not the same as naming a file that cannot be read.
        if (std::string(row.fTrust) == "test")
            text += ";SSLCAFile={" + setup.GetCertificates().GetCAFile() + "}";
        else if (std::string(row.fTrust) != "none")
            text += std::string(";SSLCAFile=") + row.fTrust;
        const SQLRETURN rc = DriverConnect(text);
        const std::vector<Diagnostic> records = ManagerDiagnostics(SQL_HANDLE_DBC, fDbc);
        // A row without a state is one that must connect. It is closed again here, because the
        // next row uses the same handle.
        if (row.fState == nullptr) {
            EXPECT_EQ(rc, SQL_SUCCESS) << UTF8(records.empty() ? L"" : records[0].fMessage);
            EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
            continue;
        }
        EXPECT_EQ(rc, SQL_ERROR);
        // Collects all records for the failure message, so that an unexpected second one can be
        // read there.
        std::wstring listed;
        for (const Diagnostic& record : records)
            listed += record.fState + L" " + record.fMessage + L"\n";
        ASSERT_EQ(records.size(), 1u) << UTF8(listed);
        EXPECT_EQ(records[0].fState, row.fState);
        EXPECT_EQ(SpecificText(records[0]), row.fText);
    }
}

} // namespace
} // namespace driver_test
