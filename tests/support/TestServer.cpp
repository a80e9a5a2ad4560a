// Test support: the protocol test server as a child process, its ready line and its control channel.
#include "tests/support/TestServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corv::test {

namespace {

// Runs the test server script as a child process and talks to it over a loopback control port, one
// JSON line each way. Start spawns the child and reads its ready line, which gives the two ports
// and the token that each control request must carry. A request opens its own connection, and its
// answer is parsed by the small JSON reader here into a JsonValue. Failures are returned as false
// with the reason in fError. Stop asks for a shutdown, waits for the child's output to end, kills
// the child if that takes too long, and reaps it.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxAnswer = 256u << 20; // bytes of one control answer
constexpr int kAnswerTimeoutMs = 60000;   // for a control answer, on top of a wait's own time-out

// Uses the steady clock, so a change of the wall clock cannot stretch or cut a deadline. Only
// differences between these values have a meaning.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts the top bits in the lead byte and six bits in each byte after it: 0x20AC takes the
// three-byte branch and gives E2 82 AC. Surrogates are not checked here; ReadString pairs or
// refuses them before it calls this.
void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Takes digits of either case, so "4a6F" gives "Jo", and an empty text gives an empty result. An
// odd length fails before `out` is touched, while a bad digit leaves the bytes decoded so far in
// it.
bool DecodeHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0)
        return false;
    out->clear();
    out->reserve(hex.size() / 2);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

/// Waits until the descriptor is readable (or hung up) within the deadline (steady milliseconds).
bool WaitReadable(int fd, int64_t deadline) {
    while (true) {
        // Worked out anew on each turn, so that a signal interrupting poll does not restart the
        // full wait. Once the deadline has passed the answer is false without a look at the
        // descriptor.
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Stands for a missing member. Since it lives as long as the program, operator[] can return a
// reference to it, and lookups can be chained without a check at each step.
const JsonValue kNullValue;

} // namespace

// ---- JSON ---------------------------------------------------------------------------------------------------

/// A recursive-descent reader of one JSON text.
class JsonReader {
public:
    // Keeps a reference and no copy, so the text must outlive the reader.
    explicit JsonReader(const std::string& text) : fText(text) {}

    // One value and blanks must fill the whole text: "1 2" fails with "text after the value at
    // offset 2". On failure `out` may hold the part read so far.
    bool Read(JsonValue* out, std::string* error) {
        bool ok = ReadValue(out, 0);
        SkipBlanks();
        if (ok && fPosition != fText.size())
            ok = Fail("text after the value");
        if (!ok && error != nullptr)
            *error = fError + " at offset " + std::to_string(fPosition);
        return ok;
    }

private:
    // Keeps the first reason, which is the one nearest to the cause, and returns false so that a
    // caller can fail in a single statement.
    bool Fail(const char* why) {
        if (fError.empty())
            fError = why;
        return false;
    }

    void SkipBlanks() {
        while (fPosition < fText.size() && (fText[fPosition] == ' ' || fText[fPosition] == '\t' ||
                                            fText[fPosition] == '\n' || fText[fPosition] == '\r'))
            ++fPosition;
    }

    bool Literal(const char* word) {
        size_t length = std::strlen(word);
        // compare stops at the end of the text, so a cut-off "tru" is merely unequal. What follows
        // the word is left to the caller: in "nullx" the x is met where a separator or the end is
        // due.
        if (fText.compare(fPosition, length, word) != 0)
            return Fail("unknown literal");
        fPosition += length;
        return true;
    }

    // Each digit moves the earlier ones up by four bits: "20AC" passes through 0x2, 0x20 and 0x20A
    // to 0x20AC. The position must be just after the u.
    bool ReadHex4(uint32_t* code) {
        if (fPosition + 4 > fText.size())
            return Fail("short \\u escape");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = fText[fPosition++];
            *code <<= 4;
            if (c >= '0' && c <= '9')
                *code |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *code |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                *code |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return Fail("bad \\u escape");
        }
        return true;
    }

    // Must be called with the position on the opening quote. It appends to `out`, which therefore
    // has to be empty at the start.
    bool ReadString(std::string* out) {
        ++fPosition; // the opening quote
        while (fPosition < fText.size()) {
            char c = fText[fPosition++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: the bytes of non-ASCII UTF-8 would otherwise
            // be negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (fPosition >= fText.size())
                break;
            char escape = fText[fPosition++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out->push_back(escape);
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                uint32_t code = 0;
                if (!ReadHex4(&code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low = 0;
                    if (fText.compare(fPosition, 2, "\\u") != 0)
                        return Fail("lone high surrogate");
                    fPosition += 2;
                    if (!ReadHex4(&low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return Fail("high surrogate without a low one");
                    // A code point above U+FFFF comes as two escapes of ten bits each. For D83D
                    // and DE00, 0x3D shifted by ten is 0xF400, and adding 0x200 and 0x10000 gives
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return Fail("lone low surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                return Fail("unknown escape");
            }
        }
        return Fail("unterminated string");
    }

    // Gathers every character a number can contain and lets the conversion judge the form. "1.5.2"
    // is gathered whole, but the conversion stops after "1.5", so the test on `end` refuses it.
    bool ReadNumber(double* out) {
        size_t start = fPosition;
        if (fPosition < fText.size() && fText[fPosition] == '-')
            ++fPosition;
        size_t digits = fPosition;
        while (fPosition < fText.size() &&
               (std::isdigit(static_cast<unsigned char>(fText[fPosition])) || fText[fPosition] == '.' ||
                fText[fPosition] == 'e' || fText[fPosition] == 'E' || fText[fPosition] == '+' ||
                fText[fPosition] == '-'))
            ++fPosition;
        // A digit has to follow the optional minus sign, which refuses "+1", ".5" and a lone "-".
        if (fPosition == digits || !std::isdigit(static_cast<unsigned char>(fText[digits])))
            return Fail("bad number");
        // The control channel writes numbers with '.' whatever the locale: parse them without the locale.
        std::string number = fText.substr(start, fPosition - start);
        char* end = nullptr;
        // Being static, the locale is created once, at the first number, and kept for the life of
        // the process.
        static locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        *out = ::strtod_l(number.c_str(), &end, cLocale);
        // A number too large for a double, such as 1e999, converts to infinity and is refused
        // here.
        if (end != number.c_str() + number.size() || !std::isfinite(*out))
            return Fail("bad number");
        return true;
    }

    // The first character decides the kind, and whatever fits no other kind is tried as a number.
    // `out` must be a fresh value, because strings, elements and members are added to what it
    // already holds.
    bool ReadValue(JsonValue* out, int depth) {
        // Bounds the recursion, and so the stack. The outermost value has depth 0, so a value
        // inside 64 containers is still read and one inside 65 is refused.
        if (depth > kMaxDepth)
            return Fail("nesting too deep");
        SkipBlanks();
        if (fPosition >= fText.size())
            return Fail("missing value");
        char c = fText[fPosition];
        if (c == 'n') {
            out->fKind = JsonValue::Kind::kNull;
            return Literal("null");
        }
        if (c == 't' || c == 'f') {
            out->fKind = JsonValue::Kind::kBoolean;
            out->fBoolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == '"') {
            out->fKind = JsonValue::Kind::kString;
            return ReadString(&out->fString);
        }
        if (c == '[') {
            out->fKind = JsonValue::Kind::kArray;
            ++fPosition;
            SkipBlanks();
            // The empty array is handled apart because the loop below demands a value on every
            // turn. That also refuses a trailing comma, as in "[1,]".
            if (fPosition < fText.size() && fText[fPosition] == ']') {
                ++fPosition;
                return true;
            }
            while (true) {
                out->fElements.emplace_back();
                if (!ReadValue(&out->fElements.back(), depth + 1))
                    return false;
                SkipBlanks();
                if (fPosition >= fText.size())
                    return Fail("unterminated array");
                char next = fText[fPosition++];
                if (next == ']')
                    return true;
                if (next != ',')
                    return Fail("expected , or ]");
            }
        }
        if (c == '{') {
            out->fKind = JsonValue::Kind::kObject;
            ++fPosition;
            SkipBlanks();
            if (fPosition < fText.size() && fText[fPosition] == '}') {
                ++fPosition;
                return true;
            }
            while (true) {
                SkipBlanks();
                if (fPosition >= fText.size() || fText[fPosition] != '"')
                    return Fail("expected a member name");
                // Repeated names are all kept, in the order of the text; a lookup by name finds
                // the first.
                out->fMembers.emplace_back();
                if (!ReadString(&out->fMembers.back().first))
                    return false;
                SkipBlanks();
                if (fPosition >= fText.size() || fText[fPosition++] != ':')
                    return Fail("expected :");
                if (!ReadValue(&out->fMembers.back().second, depth + 1))
                    return false;
                SkipBlanks();
                if (fPosition >= fText.size())
                    return Fail("unterminated object");
                char next = fText[fPosition++];
                if (next == '}')
                    return true;
                if (next != ',')
                    return Fail("expected , or }");
            }
        }
        out->fKind = JsonValue::Kind::kNumber;
        return ReadNumber(&out->fNumber);
    }

    const std::string& fText;
    size_t fPosition = 0;
    std::string fError;
};

// Starts from a fresh value, because the reader only adds to the one it is given.
bool JsonValue::Parse(const std::string& text, JsonValue* out, std::string* error) {
    *out = JsonValue();
    return JsonReader(text).Read(out, error);
}

// Searches in order and returns the first match. A missing member gives the shared null value, so
// only HasMember can tell it from a member that is null.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    for (const auto& member : fMembers) {
        if (member.first == name)
            return member.second;
    }
    return kNullValue;
}

bool JsonValue::HasMember(const std::string& name) const {
    for (const auto& member : fMembers) {
        if (member.first == name)
            return true;
    }
    return false;
}

// Bytes from 0x20 up, other than the quote and the backslash, pass unchanged, so the input must
// already be valid UTF-8. A line feed becomes an escape ending in 000A, which keeps a control
// request on its single line.
std::string JsonQuote(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            // Room for the six characters of the escape and the terminating zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// ---- The server process -------------------------------------------------------------------------------------

TestServer::TestServer() = default;

TestServer::TestServer(TestServerOptions options) : fOptions(std::move(options)) {}

TestServer::~TestServer() { Stop(); }

// The environment variable comes first, then the path given at compile time, then one relative to
// the working directory. An empty variable counts as not set.
std::string TestServer::GetScriptPath() {
    const char* given = std::getenv("CORV_TEST_SERVER_SCRIPT");
    if (given != nullptr && *given != '\0')
        return given;
#ifdef CORV_TEST_SERVER_SCRIPT
    return CORV_TEST_SERVER_SCRIPT;
#else
    return "tests/server/orvane_test_server.py";
#endif
}

// Must be a path and not a bare program name, since Spawn uses execv, which does not search PATH.
std::string TestServer::GetPythonPath() {
    const char* given = std::getenv("CORV_PYTHON");
    return given != nullptr && *given != '\0' ? given : "/usr/bin/python3";
}

// A later failure replaces an earlier one, unlike in JsonReader; that is why Start saves the
// reason around its call of Stop.
bool TestServer::Fail(const std::string& error) {
    fError = error;
    return false;
}

namespace {

/// Starts a program (an absolute path and its arguments) with its standard output on a pipe whose read end is
/// returned in `output`, standard input from /dev/null, and death when this process dies. Returns the child's
/// id, or -1 with errno set.
pid_t Spawn(const std::vector<std::string>& arguments, int* output) {
    // Built before the fork, because allocating in the child could deadlock if another thread held
    // the allocator's lock at that moment. The pointers borrow from `arguments`.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    // Close-on-exec keeps the write end out of other programs this process starts, where an open
    // copy would hold back the end of file. dup2 does not pass the flag on, so the child's
    // standard output survives the exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // the server then stops the orderly way
        // The parent may have died before prctl took effect, in which case no signal would come. A
        // changed parent id shows that.
        if (::getppid() != parent)
            ::_exit(126);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (input >= 0)
            ::dup2(input, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Keeps fork's errno, which the close calls may change. The parent gives up its own write end,
    // or the read end would not see the end of file when the child exits.
    int saved = errno;
    ::close(pipeEnds[1]);
    if (input >= 0)
        ::close(input);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        errno = saved;
        return -1;
    }
    *output = pipeEnds[0];
    return pid;
}

/// Reads and drops a child's output until it ends (the child exited) or the deadline passes.
bool DrainUntilEnd(int fd, int64_t deadline) {
    // Reading on also keeps the child from blocking on a full pipe before it can exit.
    while (WaitReadable(fd, deadline)) {
        char buffer[512];
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR))
            return true;
    }
    return false;
}

/// Waits for a child; kills it first unless `ended`. Its exit status, or -1 when it did not exit normally.
int Reap(pid_t pid, bool ended) {
    // A child whose output has ended is not killed, so that its own exit status is kept. The wait
    // below has no time limit, so `ended` should be true only for a child that is on its way out.
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool TestServer::CreateTestPki(const std::string& folder, std::string* error) {
    std::string script = GetScriptPath();
    // The script is expected beside the server's: "a/b.py" gives the folder part "a/". Without a
    // slash, npos + 1 wraps to 0, which leaves the folder part empty.
    std::string pki = script.substr(0, script.find_last_of('/') + 1) + "make_test_pki.py";
    int output = -1;
    pid_t pid = Spawn({GetPythonPath(), pki, folder}, &output);
    if (pid < 0) {
        if (error != nullptr)
            *error = std::string("cannot start make_test_pki.py: ") + std::strerror(errno);
        return false;
    }
    // Allows 60 seconds. A script still running after that is killed by Reap and reported with
    // status -1.
    bool ended = DrainUntilEnd(output, NowMs() + 60000);
    ::close(output);
    int status = Reap(pid, ended);
    if (status != 0 && error != nullptr)
        *error = "make_test_pki.py failed with status " + std::to_string(status);
    return status == 0;
}

bool TestServer::Start() {
    if (IsRunning())
        return true;
    fError.clear();
    std::vector<std::string> arguments = {GetPythonPath(),  GetScriptPath(),
                                          "--port",         "0",
                                          "--control-port", "0",
                                          "--database",     fOptions.fDatabase,
                                          "--parent-pid",   std::to_string(::getpid())};
    // Either name alone brings in both options, with an empty text for the one not given.
    if (!fOptions.fCertificateFile.empty() || !fOptions.fKeyFile.empty()) {
        arguments.insert(arguments.end(), {"--tls-cert", fOptions.fCertificateFile, "--tls-key", fOptions.fKeyFile});
    }
    arguments.insert(arguments.end(), fOptions.fExtraArguments.begin(), fOptions.fExtraArguments.end());
    int output = -1;
    pid_t pid = Spawn(arguments, &output);
    if (pid < 0)
        return Fail(std::string("cannot start the test server: ") + std::strerror(errno));
    // Stored before the ready line is read, because ReadReadyLine works on these members and Stop
    // needs them to clean up after a failed start.
    fPid = pid;
    fOutput = output;
    if (!ReadReadyLine()) {
        // Stop can overwrite fError through Exchange, so the reason for the failed start is put
        // back afterwards.
        std::string why = fError;
        Stop();
        fError = why;
        return false;
    }
    return true;
}

bool TestServer::ReadReadyLine() {
    // One deadline covers the whole line, so a server that prints it piece by piece gains no time.
    int64_t deadline = NowMs() + fOptions.fStartTimeoutMs;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        // Checked before each read of at most 512 bytes, so at most 4608 bytes are gathered
        // without a newline.
        if (line.size() > 4096)
            return Fail("the server's first line is too long");
        if (!WaitReadable(fOutput, deadline))
            return Fail("the server printed no ready line in time");
        char buffer[512];
        ssize_t count = ::read(fOutput, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The output has ended, so the child is reaped without a kill, to learn its status.
            // Clearing fPid keeps Stop from waiting for the same child again; it then only closes
            // the pipe.
            int status = Reap(fPid, true);
            fPid = -1;
            return Fail("the server exited before it was ready (status " + std::to_string(status) +
                        "; its errors are above)");
        }
        line.append(buffer, static_cast<size_t>(count));
    }
    // Whatever arrived after the newline in the same read is dropped.
    line.resize(line.find('\n'));
    unsigned port = 0;
    unsigned control = 0;
    char token[65] = {};
    // All three fields must be found: "port=40001 control=40002 token=ab12" after the fixed words
    // gives 3. The ports are read into a wider type and checked first, so the casts to 16 bits
    // below cannot alter them. The token is cut at 64 characters, which with the zero fills its
    // array.
    if (std::sscanf(line.c_str(), "ORVANE-TEST-SERVER READY port=%u control=%u token=%64s", &port, &control, token) !=
            3 ||
        port == 0 || port > 65535 || control == 0 || control > 65535)
        return Fail("unexpected ready line: " + line);
    fPort = static_cast<uint16_t>(port);
    fControlPort = static_cast<uint16_t>(control);
    fToken = token;
    return true;
}

// Works in steps of growing force: up to 5 seconds for the answer to a shutdown request, up to 10
// seconds for the output to end, then a kill. It can be called again, since without a child it
// only closes a pipe that is still open.
void TestServer::Stop() {
    if (fPid <= 0) {
        if (fOutput >= 0)
            ::close(fOutput);
        fOutput = -1;
        return;
    }
    // A control port of 0 means there is no channel to ask on. The result of the request is
    // ignored, because the steps below also deal with a server that does not answer.
    if (fControlPort != 0) {
        std::string answer;
        Exchange("{\"token\":" + JsonQuote(fToken) + ",\"op\":\"shutdown\"}\n", &answer, 5000);
    }
    // The server's standard output ends when it exits.
    bool ended = fOutput >= 0 && DrainUntilEnd(fOutput, NowMs() + 10000);
    Reap(fPid, ended);
    fPid = -1;
    if (fOutput >= 0)
        ::close(fOutput);
    fOutput = -1;
    // Cleared so that, if a later Start fails before its ready line, Stop does not send a shutdown
    // to the old port.
    fPort = 0;
    fControlPort = 0;
}

// ---- The control channel ------------------------------------------------------------------------------------

bool TestServer::Exchange(const std::string& line, std::string* answer, int timeoutMs) {
    // Each request has a connection of its own, so one that timed out leaves no late answer for
    // the next to read.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(fControlPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so the reason is saved first.
        int saved = errno;
        ::close(fd);
        return Fail(std::string("connect to the control port: ") + std::strerror(saved));
    }
    for (size_t sent = 0; sent < line.size();) {
        // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would by
        // default end the test process. send may take only part of the line, hence the loop.
        ssize_t count = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            int saved = errno;
            ::close(fd);
            return Fail(std::string("send to the control port: ") + std::strerror(saved));
        }
        sent += static_cast<size_t>(count);
    }
    answer->clear();
    // The time-out covers the wait for the answer; connecting and sending are already done.
    int64_t deadline = NowMs() + timeoutMs;
    while (answer->find('\n') == std::string::npos) {
        // The limit is 268435456 bytes, tested before each read. An answer beyond it is reported
        // with the same words as a late one.
        if (answer->size() > kMaxAnswer || !WaitReadable(fd, deadline)) {
            ::close(fd);
            return Fail("no control answer in time");
        }
        char buffer[65536];
        ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ::close(fd);
            return Fail("the control connection closed without an answer");
        }
        answer->append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    // Cuts the newline and anything after it.
    answer->resize(answer->find('\n'));
    return true;
}

bool TestServer::Control(const std::string& op, const std::string& members, JsonValue* reply) {
    return Call(op, members, reply, kAnswerTimeoutMs);
}

// `members` is JSON text that goes in unquoted and unchecked, without braces or a leading comma.
// With op "requests" and members "since":5 the object ends in "op":"requests","since":5.
bool TestServer::Call(const std::string& op, const std::string& members, JsonValue* reply, int timeoutMs) {
    if (!IsRunning())
        return Fail("the server is not running");
    std::string line = "{\"token\":" + JsonQuote(fToken) + ",\"op\":" + JsonQuote(op);
    if (!members.empty())
        line += "," + members;
    line += "}\n";
    std::string answer;
    if (!Exchange(line, &answer, timeoutMs))
        return false;
    JsonValue parsed;
    std::string error;
    if (!JsonValue::Parse(answer, &parsed, &error))
        return Fail("bad control answer (" + error + "): " + answer);
    bool ok = parsed["ok"].GetBoolean();
    // When the server gives no error text, its whole answer is shown instead.
    if (!ok)
        fError = op + ": " + (parsed["error"].GetString().empty() ? answer : parsed["error"].GetString());
    // The reply is handed over also when the server refused the request, so the caller can look
    // into it. After a failed exchange or parse it is left as it was.
    if (reply != nullptr)
        *reply = std::move(parsed);
    return ok;
}

bool TestServer::Sql(const std::string& sql, std::vector<std::vector<JsonValue>>* rows) {
    JsonValue reply;
    if (!Control("sql", "\"sql\":" + JsonQuote(sql), &reply))
        return false;
    // Cleared only after success, so a failed query leaves the caller's earlier rows in place.
    if (rows != nullptr) {
        rows->clear();
        for (const JsonValue& row : reply["rows"].GetElements())
            rows->push_back(row.GetElements());
    }
    return true;
}

// `match` and `action` are inserted as they stand, so both must be complete JSON values. A
// positive `times` is sent as a number; zero or less is sent as null.
bool TestServer::Script(const std::string& match, const std::string& action, int times) {
    return Control("script", "\"match\":" + match + ",\"action\":" + action +
                                 ",\"times\":" + (times > 0 ? std::to_string(times) : std::string("null")));
}

// Quotes its texts itself, so plain strings can be given. Command "get", code 5 and description
// "busy" make the match {"command":"get"} and the action
// {"error":{"code":5,"description":"busy"}}.
bool TestServer::ScriptError(const std::string& command, int code, const std::string& description, int times) {
    return Script("{\"command\":" + JsonQuote(command) + "}",
                  "{\"error\":{\"code\":" + std::to_string(code) + ",\"description\":" + JsonQuote(description) + "}}",
                  times);
}

bool TestServer::GetRequests(std::vector<RecordedRequest>* out, int64_t since) {
    JsonValue reply;
    if (!Control("requests", "\"since\":" + std::to_string(since), &reply))
        return false;
    // An entry with bad hexadecimal ends the loop below with false, and the requests before it
    // stay in `out`.
    out->clear();
    for (const JsonValue& entry : reply["requests"].GetElements()) {
        RecordedRequest request;
        request.fIndex = entry["index"].GetInteger();
        request.fSession = entry["session"].GetInteger();
        request.fId = entry["id"].GetString();
        request.fCommand = entry["command"].GetString();
        request.fStatement = entry["statement"].GetString();
        request.fIncomplete = entry["incomplete"].GetString();
        // Header and body come as hexadecimal because a JSON string cannot carry arbitrary bytes
        // unchanged.
        if (!DecodeHex(entry["header_hex"].GetString(), &request.fHeader) ||
            !DecodeHex(entry["body_hex"].GetString(), &request.fBody))
            return Fail("bad hexadecimal in a recorded request");
        out->push_back(std::move(request));
    }
    return true;
}

// The server bounds a wait by its time-out; its answer is awaited that long and a margin more.
bool TestServer::WaitForRequests(int64_t count, int timeoutMs) {
    // With timeoutMs 5000 the answer is awaited for 65000 ms, so the server's own time-out can be
    // reported before this side gives up.
    return Call("wait_requests", "\"count\":" + std::to_string(count) + ",\"timeout_ms\":" + std::to_string(timeoutMs),
                nullptr, timeoutMs + kAnswerTimeoutMs);
}

// Uses the same margin as WaitForRequests. False covers both a refusal by the server and a failed
// exchange; fError tells which.
bool TestServer::WaitForSessionClosed(int64_t session, int timeoutMs) {
    return Call("wait_session_closed",
                "\"session\":" + std::to_string(session) + ",\"timeout_ms\":" + std::to_string(timeoutMs), nullptr,
                timeoutMs + kAnswerTimeoutMs);
}

} // namespace corv::test
