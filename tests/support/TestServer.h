// Test support: the protocol test server (tests/server) as a child process, and its control channel.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {

/// A JSON value as the control channel sends it: null, a Boolean, a number, a string, an array or an object.
class JsonValue {
public:
    enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

    JsonValue() = default;

    /// Parses one JSON text (UTF-8). Nesting is limited to 64 levels. On failure returns false and leaves a
    /// reason in `error`.
    static bool Parse(const std::string& text, JsonValue* out, std::string* error);

    Kind GetKind() const { return fKind; }
    bool IsNull() const { return fKind == Kind::kNull; }
    /// The Boolean; false for any other kind.
    bool GetBoolean() const { return fKind == Kind::kBoolean && fBoolean; }
    /// The number; 0 for any other kind.
    double GetNumber() const { return fKind == Kind::kNumber ? fNumber : 0; }
    /// The number as an integer (exact for integers up to 2^53); 0 for any other kind.
    int64_t GetInteger() const { return static_cast<int64_t>(GetNumber()); }
    /// The string (UTF-8); empty for any other kind.
    const std::string& GetString() const { return fString; }
    /// The elements of an array; empty for any other kind.
    const std::vector<JsonValue>& GetElements() const { return fElements; }
    /// The member of an object with that name, or a null value (also for any other kind).
    const JsonValue& operator[](const std::string& name) const;
    bool HasMember(const std::string& name) const;

private:
    friend class JsonReader;
    Kind fKind = Kind::kNull;
    bool fBoolean = false;
    double fNumber = 0;
    std::string fString;
    std::vector<JsonValue> fElements;                        // array elements
    std::vector<std::pair<std::string, JsonValue>> fMembers; // object members in order
};

/// A UTF-8 text as a JSON string literal, quotes included (for building control requests).
std::string JsonQuote(const std::string& utf8);

/// One request as the test server received it.
struct RecordedRequest {
    int64_t fIndex = 0;   // from 0, over the server's life
    int64_t fSession = 0; // the server's number of the connection, from 1
    std::string fId;      // the request ID as sent (the first line before its first blank)
    std::string fCommand;
    std::string fStatement;  // the decoded statement text of statement commands
    std::string fHeader;     // the raw header bytes, CR LF CR LF included
    std::string fBody;       // the raw bytes read after the header (parameter values)
    std::string fIncomplete; // not empty for a request that never ended: why
};

struct TestServerOptions {
    std::string fDatabase = ":memory:"; // an SQLite file, or ":memory:" for a private database
    std::string fCertificateFile;       // with fKeyFile: serve TLS 1.2
    std::string fKeyFile;
    std::vector<std::string> fExtraArguments; // further command-line options of the server
    int fStartTimeoutMs = 30000;
};

/// The protocol test server as a real child process on loopback (free ports picked by the server). The
/// destructor stops it; it also stops by itself when this process dies. The child is also stopped when the
/// thread that started it ends (PR_SET_PDEATHSIG follows the thread): start it from a thread that outlives it.
class TestServer {
public:
    TestServer();
    explicit TestServer(TestServerOptions options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// Starts the server and waits for its ready line. Returns false (see GetError) when it did not start.
    bool Start();
    /// Asks the server to stop and waits for it (killing it after ten seconds). Does nothing when not running.
    void Stop();
    bool IsRunning() const { return fPid > 0; }
    /// Why the last operation failed.
    const std::string& GetError() const { return fError; }
    uint16_t GetPort() const { return fPort; }
    uint16_t GetControlPort() const { return fControlPort; }

    /// Sends one control request: `op` and the further members of the request object as JSON text (for
    /// example "\"sql\":\"select 1\""). Returns whether the server answered with "ok": true; `reply`, when
    /// given, receives the whole answer.
    bool Control(const std::string& op, const std::string& members = std::string(), JsonValue* reply = nullptr);
    /// Runs SQL on the server's database (several statements when there are no parameters); `rows` receives
    /// the result rows of a query (blobs as objects {"$hex": ...}).
    bool Sql(const std::string& sql, std::vector<std::vector<JsonValue>>* rows = nullptr);
    /// Installs a misbehaviour script (README.md in tests/server): `match` and `action` are JSON objects;
    /// `times` 0 means every matching request.
    bool Script(const std::string& match, const std::string& action, int times = 1);
    /// Scripts an error reply in place of the next `times` requests of a command.
    bool ScriptError(const std::string& command, int code, const std::string& description, int times = 1);
    /// Changes settings: members of the "set" request (transactions, credentials, param_wait...).
    bool Set(const std::string& members) { return Control("set", members); }
    /// Whether queries of the rows of one table give updatable results (their row keys in the row stream, rows
    /// changed by BULK-MODIFY) in the sessions that log in from now on. Off when the server starts.
    bool SetUpdatableResults(bool on) { return Set(on ? "\"updatable_results\":true" : "\"updatable_results\":false"); }
    /// The recorded requests from index `since` on.
    bool GetRequests(std::vector<RecordedRequest>* out, int64_t since = 0);
    bool ClearRequests() { return Control("clear_requests"); }
    /// Waits until the server has recorded at least `count` requests.
    bool WaitForRequests(int64_t count, int timeoutMs = 10000);
    /// Waits until the server has ended its session number `session`.
    bool WaitForSessionClosed(int64_t session, int timeoutMs = 10000);

    /// The server script: $CORV_TEST_SERVER_SCRIPT, else the one of this source tree.
    static std::string GetScriptPath();
    /// The interpreter: $CORV_PYTHON, else /usr/bin/python3.
    static std::string GetPythonPath();
    /// Writes a throwaway test CA and certificates into `folder` (ca.pem, server.pem and server.key for
    /// localhost and 127.0.0.1, wrong-name.pem and wrong-name.key, other-ca.pem). False with `error` on failure.
    static bool CreateTestPki(const std::string& folder, std::string* error);

private:
    bool Fail(const std::string& error);
    bool ReadReadyLine();
    bool Call(const std::string& op, const std::string& members, JsonValue* reply, int timeoutMs);
    bool Exchange(const std::string& line, std::string* answer, int timeoutMs);

    TestServerOptions fOptions;
    int fPid = -1;
    int fOutput = -1; // the read end of the server's standard output
    uint16_t fPort = 0;
    uint16_t fControlPort = 0;
    std::string fToken;
    std::string fError;
};

} // namespace corv::test
