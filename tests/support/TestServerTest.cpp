// Tests of the test-server support: the child process, its control channel, and hand-written protocol bytes.
#include "tests/support/TestServer.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace corv::test {
namespace {

// The blank line ends the header and no body follows. The request ID is the first three
// characters, so a test can overwrite them in place to send a second login with an ID of its own.
const std::string kLogin = "0.0 LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: dGVzdGVy\r\n"
                           "USER-PASSWORD-BASE64: c2VjcmV0\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n";

/// A plain loopback connection to the server's protocol port, read with a time-out.
class RawClient {
public:
    // A failure is not reported here but through IsConnected, because a refused connection is the
    // expected outcome in one of the tests. connect is tried only when socket gave a descriptor.
    explicit RawClient(uint16_t port) {
        fFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fConnected = fFd >= 0 && ::connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        // Closing the descriptor is also how a test ends its session from the client's side. It is
        // still -1 when no socket could be made.
        if (fFd >= 0)
            ::close(fFd);
    }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool IsConnected() const { return fConnected; }

    // True only when the kernel took all the bytes in one call; a partial send counts as a failure
    // and is not continued. MSG_NOSIGNAL turns a connection closed by the server into an error
    // result, where SIGPIPE would end the whole test process.
    bool Send(const std::string& bytes) {
        return ::send(fFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    /// Reads until `done` holds for what was received, the server closes, or ten seconds pass.
    template <typename Done> std::string ReadUntil(Done done) {
        // One deadline covers the whole loop, so a server that sends a byte now and then cannot
        // stretch the wait beyond ten seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the first poll because an earlier read may have left
        // enough bytes in fReceived; waiting for new ones would then run into the time-out.
        while (!done(fReceived)) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            pollfd entry{fFd, POLLIN, 0};
            // The check of `left` has to come first: poll takes a negative time-out as "wait for
            // ever".
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
                break;
            char buffer[4096];
            ssize_t count = ::recv(fFd, buffer, sizeof buffer, 0);
            // 0 means the server closed the connection, a negative count an error. Either way the
            // caller gets what has arrived so far.
            if (count <= 0)
                break;
            fReceived.append(buffer, static_cast<size_t>(count));
        }
        // The bytes also stay in fReceived. ReadHeader and ReadBytes remove what they hand out; a
        // direct caller of ReadUntil sees the same bytes again next time.
        return fReceived;
    }

    /// The next reply header (up to CR LF CR LF); what follows it stays for ReadBytes.
    std::string ReadHeader() {
        std::string all = ReadUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
        size_t end = all.find("\r\n\r\n");
        // Without a complete header the partial text is returned, so that a failed comparison
        // shows what did arrive.
        if (end == std::string::npos)
            return all;
        // For "0.0 OK" and its blank line `end` is 6: the header is the first 10 characters, and
        // the rest, from index 10, is the start of the body or of the next reply.
        fReceived = all.substr(end + 4);
        return all.substr(0, end + 4);
    }

    // Returns fewer than `count` bytes when the server closes or the time runs out; these are then
    // used up as well.
    std::string ReadBytes(size_t count) {
        std::string all = ReadUntil([count](const std::string& s) { return s.size() >= count; });
        fReceived = all.size() > count ? all.substr(count) : std::string();
        return all.substr(0, count);
    }

private:
    int fFd = -1;
    bool fConnected = false;
    std::string fReceived;
};

// GoogleTest makes a new fixture object for each test, so each one has its own server with an
// empty private database, and request indexes and session numbers start afresh. When the start
// fails, the ASSERT in SetUp keeps the test body from running.
class TestServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fServer.Start()) << fServer.GetError(); }

    /// Creates t (a INTEGER, b VARCHAR(5)) holding (7, 'ab'), logs `client` in (with updatable results when asked)
    /// and executes "select a, b from t". Returns the reply header; its page stays to be read.
    std::string SelectFromT(RawClient& client, bool updatable) {
        // EXPECT is used throughout because the ASSERT macros return without a value, which a
        // function returning a string does not allow.
        EXPECT_TRUE(fServer.Sql("create table t (a INTEGER, b VARCHAR(5)); insert into t values (7, 'ab')"))
            << fServer.GetError();
        // This must come before the login, as the setting applies only to sessions that log in
        // after it.
        EXPECT_TRUE(!updatable || fServer.SetUpdatableResults(true)) << fServer.GetError();
        EXPECT_TRUE(client.Send(kLogin));
        EXPECT_EQ(client.ReadHeader(), "0.0 OK\r\n\r\n");
        EXPECT_TRUE(client.Send("0.1 EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: c2VsZWN0IGEsIGIgZnJvbSB0\r\n"
                                "OUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 10\r\n\r\n"));
        return client.ReadHeader();
    }

    TestServer fServer;
};

TEST_F(TestServerTest, LoginIsAnsweredAndRecordedByteForByte) {
    RawClient client(fServer.GetPort());
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(client.Send(kLogin));
    EXPECT_EQ(client.ReadHeader(), "0.0 OK\r\n\r\n");

    std::vector<RecordedRequest> requests;
    ASSERT_TRUE(fServer.GetRequests(&requests)) << fServer.GetError();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fHeader, kLogin);
    EXPECT_EQ(requests[0].fCommand, "LOGIN");
    EXPECT_EQ(requests[0].fId, "0.0");
    // Session numbers start from 1, and this client made the first connection.
    EXPECT_EQ(requests[0].fSession, 1);
    EXPECT_TRUE(requests[0].fBody.empty());
    EXPECT_TRUE(requests[0].fIncomplete.empty());
}

TEST_F(TestServerTest, ScriptedErrorReplyReplacesTheCommandOnce) {
    ASSERT_TRUE(fServer.ScriptError("LOGIN", 4711, "Table \"x\" not found")) << fServer.GetError();
    RawClient client(fServer.GetPort());
    ASSERT_TRUE(client.Send(kLogin));
    EXPECT_EQ(client.ReadHeader(), "0.0 ERROR\r\nError-Code:4711\r\nError-Description:Table \"x\" not found\r\n\r\n");
    // The same login with only its ID changed, on the same connection. The OK shows that the
    // script was used up by one request and that the session outlived the error reply.
    std::string again = kLogin;
    again.replace(0, 3, "0.1");
    ASSERT_TRUE(client.Send(again));
    EXPECT_EQ(client.ReadHeader(), "0.1 OK\r\n\r\n");
}

TEST_F(TestServerTest, SqlSetsUpRowsThatAQuerySendsInTheirStreamForms) {
    RawClient client(fServer.GetPort());
    std::string header = SelectFromT(client, false);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(header.rfind("0.1 OK\r\n", 0), 0u) << header;
    // The CR LF in front ties the match to the start of a header line.
    EXPECT_NE(header.find("\r\nColumn-Types: VK_LONG VK_STRING\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nRow-Count: 1\r\n"), std::string::npos) << header;
    // "1", VLong 7; "1", VString of minus two units and "ab" in UTF-16.
    const std::string row("\x31\x07\x00\x00\x00\x31\xFE\xFF\xFF\xFF\x61\x00\x62\x00", 14);
    // The 14 bytes are 1 + 4 for the long and 1 + 4 + 4 for the string. FE FF FF FF is -2 with the
    // low byte first. The literal needs its explicit length because it contains zero bytes.
    EXPECT_EQ(client.ReadBytes(row.size()), row);

    std::vector<std::vector<JsonValue>> rows;
    ASSERT_TRUE(fServer.Sql("select a, b, x'00ff', null from t", &rows)) << fServer.GetError();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 4u);
    EXPECT_EQ(rows[0][0].GetInteger(), 7);
    EXPECT_EQ(rows[0][1].GetString(), "ab");
    EXPECT_EQ(rows[0][2]["$hex"].GetString(), "00FF");
    EXPECT_TRUE(rows[0][3].IsNull());
}

TEST_F(TestServerTest, UpdatableResultsCarryRowKeysAndTakeBulkModifyRows) {
    RawClient client(fServer.GetPort());
    std::string header = SelectFromT(client, true);
    EXPECT_NE(header.find("\r\nColumn-Updateability: Y Y\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nStatement-ID: 1\r\n"), std::string::npos) << header;
    // "1" and the row key 1 first, then the columns as before.
    const std::string row("\x31\x01\x00\x00\x00\x31\x07\x00\x00\x00\x31\xFE\xFF\xFF\xFF\x61\x00\x62\x00", 19);
    EXPECT_EQ(client.ReadBytes(row.size()), row);

    // One row added: "2", one column entry, column index 0, "1" and the long 8. Its new key comes back.
    const std::string add("\x32\x01\x00\x00\x00\x31\x08\x00\x00\x00", 10);
    // The statement ID is the one the select's reply header gave. The row's 10 bytes follow the
    // blank line directly; the request states a count of rows but no length in bytes.
    ASSERT_TRUE(client.Send("0.2 BULK-MODIFY\r\nSTATEMENT-ID: 1\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 1\r\n\r\n" + add));
    EXPECT_EQ(client.ReadHeader(), "0.2 OK\r\n\r\n");
    EXPECT_EQ(client.ReadBytes(4), std::string("\x02\x00\x00\x00", 4));

    std::vector<std::vector<JsonValue>> rows;
    // Ordering by rowid puts the added row second. It named only column 0, so b is NULL there.
    ASSERT_TRUE(fServer.Sql("select a, b from t order by rowid", &rows)) << fServer.GetError();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0].GetInteger(), 8);
    EXPECT_TRUE(rows[1][1].IsNull());
    std::vector<RecordedRequest> requests;
    ASSERT_TRUE(fServer.GetRequests(&requests)) << fServer.GetError();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().fCommand, "BULK-MODIFY");
    EXPECT_EQ(requests.back().fBody, add);
}

TEST_F(TestServerTest, RefusedControlRequestsReportTheServersReason) {
    EXPECT_FALSE(fServer.Sql("select * from missing"));
    EXPECT_EQ(fServer.GetError(), "sql: no such table: missing");
    EXPECT_FALSE(fServer.Script("{}", "{\"explode\":true}"));
    EXPECT_EQ(fServer.GetError(), "script: unknown action fields: explode");
    // No client has connected, so the wait must fail; 50 ms keeps that short.
    EXPECT_FALSE(fServer.WaitForRequests(1, 50));
    EXPECT_EQ(fServer.GetError(), "wait_requests: timeout");
}

TEST_F(TestServerTest, WaitsFollowTheServersObservableState) {
    {
        // The inner block ends the client's life, and so its connection, before the wait for the
        // end of session 1.
        RawClient client(fServer.GetPort());
        ASSERT_TRUE(client.Send(kLogin));
        ASSERT_EQ(client.ReadHeader(), "0.0 OK\r\n\r\n");
        EXPECT_TRUE(fServer.WaitForRequests(1, 5000)) << fServer.GetError();
    }
    EXPECT_TRUE(fServer.WaitForSessionClosed(1, 5000)) << fServer.GetError();
}

TEST_F(TestServerTest, StopEndsTheProcessAndItsPort) {
    // Read before Stop, since the test then connects to the port the server used to have.
    uint16_t port = fServer.GetPort();
    fServer.Stop();
    EXPECT_FALSE(fServer.IsRunning());
    RawClient client(port);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(fServer.Sql("select 1"));
    // The same object can be started again. The new port is only checked for not being 0, because
    // the server picks a free one at each start.
    ASSERT_TRUE(fServer.Start()) << fServer.GetError();
    EXPECT_NE(fServer.GetPort(), 0);
}

TEST(TestServerStartTest, AServerThatCannotStartReportsIt) {
    TestServerOptions options;
    // SQLite creates a missing file but not a missing folder, so the database cannot be opened.
    options.fDatabase = "/nonexistent-folder/database.sqlite";
    TestServer server(options);
    EXPECT_FALSE(server.Start());
    EXPECT_NE(server.GetError().find("exited before it was ready"), std::string::npos) << server.GetError();
    EXPECT_FALSE(server.IsRunning());
}

TEST(TestServerStartTest, TlsWithAThrowawayAuthority) {
    // Declared before the server and therefore destroyed after it, so the folder object outlives
    // the process that uses its files.
    const StTemporaryFolder temporary("corv-pki-");
    ASSERT_TRUE(temporary.IsMade()) << temporary.GetError();
    const std::string folder = temporary.GetPath();
    std::string error;
    ASSERT_TRUE(TestServer::CreateTestPki(folder, &error)) << error;
    TestServerOptions options;
    options.fCertificateFile = std::string(folder) + "/server.pem";
    options.fKeyFile = std::string(folder) + "/server.key";
    TestServer server(options);
    ASSERT_TRUE(server.Start()) << server.GetError();
    // A client that speaks no TLS gets no protocol reply.
    RawClient client(server.GetPort());
    ASSERT_TRUE(client.Send(kLogin));
    // Stops at the first bytes of any kind. An empty answer, from a server that just closes,
    // passes too.
    std::string answer = client.ReadUntil([](const std::string& s) { return !s.empty(); });
    EXPECT_EQ(answer.find("0.0 OK"), std::string::npos);
    server.Stop();
}

TEST(JsonValueTest, ReadsWhatTheControlChannelWrites) {
    JsonValue value;
    std::string error;
    // Covers blanks around the text, an exponent (-12.5e1 is -125) and a surrogate pair: d83d de00
    // is U+1F600, four bytes in UTF-8.
    ASSERT_TRUE(JsonValue::Parse(
        R"( {"ok":true,"n":-12.5e1,"s":"a\"\\\/\n\u00e9\ud83d\ude00","a":[null,false,[]],"o":{}} )", &value, &error))
        << error;
    EXPECT_TRUE(value["ok"].GetBoolean());
    EXPECT_EQ(value["n"].GetNumber(), -125);
    EXPECT_EQ(value["s"].GetString(), "a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_EQ(value["a"].GetElements().size(), 3u);
    EXPECT_TRUE(value["a"].GetElements()[0].IsNull());
    EXPECT_EQ(value["a"].GetElements()[1].GetKind(), JsonValue::Kind::kBoolean);
    EXPECT_EQ(value["o"].GetKind(), JsonValue::Kind::kObject);
    EXPECT_TRUE(value["missing"].IsNull());
    // operator[] gives null for a missing member as well as for one that is null; only HasMember
    // tells them apart.
    EXPECT_FALSE(value.HasMember("missing"));
}

TEST(JsonValueTest, RefusesMalformedTexts) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The last text is balanced, so only the limit of 64 levels can refuse its 100.
    const Case cases[] = {
        {"empty", ""},
        {"unterminated string", "\"abc"},
        {"lone surrogate", "\"\\ud800\""},
        {"lone low surrogate", "\"\\udc00x\""},
        {"control character", std::string("\"a\x01\"")},
        {"trailing text", "1 2"},
        {"missing colon", "{\"a\" 1}"},
        {"trailing comma", "[1,]"},
        {"bad literal", "nul"},
        {"number without digits", "-"},
        {"too deep", std::string(100, '[') + std::string(100, ']')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue value;
        std::string error;
        EXPECT_FALSE(JsonValue::Parse(c.text, &value, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(JsonValueTest, QuotesTextsForRequests) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01\xC3\xA9"), "\"a\\\"b\\\\c\\u000A\\u0001\xC3\xA9\"");
}

} // namespace
} // namespace corv::test
