// Shared pieces of the driver's connection tests: the driver manager's files of a test, a port on which
// nothing listens, the protocol test server over plain TCP or TLS, and UTF-8 and wide texts.
#include "ConnectionTestSupport.h"

#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"

#include <gtest/gtest.h>

#include "DriverTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace driver_test {

// Decodes by the lead byte: its value gives the number of continuation bytes, and the mask 0x3F >>
// extra strips the length bits, leaving 5, 4 or 3 payload bits. For C3 A9, extra is 1, the lead
// gives 3, and (3 << 6) | 0x29 is 0xE9. Nothing is validated, so malformed input yields wrong
// characters, not an error.
std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // The bound on size keeps a sequence cut off at the end of the text from reading past it;
        // the bits read so far then become the character.
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        // One element per code point relies on a 32-bit wchar_t; there are no surrogate pairs here
        // or in UTF8().
        out.push_back(wchar_t(c));
        i += size_t(extra) + 1;
    }
    return out;
}

// Picks the shortest form by range, then writes six bits per continuation byte, highest first.
// 0x20AC falls below 0x10000 and becomes E2 82 AC.
std::string UTF8(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        const auto c = uint32_t(w);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring Wide(const corv::VString& text) {
    // The copy belongs to the caller and is released with free. A null result becomes the visible
    // text "<null>", since building a wstring from a null pointer is undefined.
    wchar_t* copy = StringUtils::CreateUniCString(text);
    std::wstring result = copy != nullptr ? copy : L"<null>";
    std::free(copy);
    return result;
}

ManagerHandles::ManagerHandles(SQLINTEGER version) {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
    // The version must be set before a connection handle can be allocated from the environment.
    // The attribute is an integer passed in the pointer argument itself, not an address.
    EXPECT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t(version)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
}

ManagerHandles::~ManagerHandles() {
    if (fDbc != SQL_NULL_HDBC) {
        // The result is ignored because a test may never have connected or may have disconnected
        // already. The order matters: an open connection cannot be freed, nor an environment that
        // still has connections.
        SQLDisconnect(fDbc);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, fDbc), SQL_SUCCESS);
    }
    if (fEnv != SQL_NULL_HENV) {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, fEnv), SQL_SUCCESS);
    }
}

namespace {

/// A new socket bound to a free loopback port, listening with `backlog`; its address into `address` and its
/// port (0 on failure) into `port`.
int BindLoopback(int backlog, sockaddr_in& address, uint16_t& port) {
    // The descriptor is returned even when a later step fails, so the caller has to close it
    // whenever it is not negative; a port of 0 is the sign of failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    // The port stays zero from the initialisation, which asks the system to choose a free one;
    // getsockname then reads back the choice.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, backlog) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentListener::SilentListener(bool full, int holdMs) {
    sockaddr_in address{};
    fFd = BindLoopback(full ? 0 : 16, address, fPort);
    EXPECT_NE(fPort, 0) << "no loopback listener could be made";
    // A queue of none takes one connection: two fill it whatever the system adds.
    for (int i = 0; full && fPort != 0 && i < 2; ++i) {
        // Non-blocking, because the connect that finds the queue full would otherwise hang the
        // constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            continue;
        // Fillers stay open until Close(), as they are what keeps the queue occupied.
        fFillers.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Waits up to 200 ms for this connection to complete before the next is tried. Running
        // into the time-out is expected once the queue is full.
        pollfd watched = {filler, POLLOUT, 0};
        ::poll(&watched, 1, 200);
    }
    // Started last, when the descriptors are in place, since from here on this thread alone
    // touches them.
    fCloser = std::thread([this, holdMs] {
        std::unique_lock<std::mutex> lock(fMutex);
        // Returns at holdMs or as soon as the destructor sets fStopping, whichever is first. The
        // predicate covers spurious wake-ups and a stop requested before the wait began.
        fDone.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return fStopping; });
        Close();
    });
}

SilentListener::~SilentListener() {
    {
        // The flag is set under the mutex so that the notification cannot slip in between the
        // thread's check and its wait.
        std::lock_guard<std::mutex> lock(fMutex);
        fStopping = true;
    }
    fDone.notify_all();
    // Joining guarantees that the sockets are closed and that the thread no longer uses the
    // members about to be destroyed.
    fCloser.join();
}

void SilentListener::Close() {
    for (const int filler : fFillers)
        ::close(filler);
    fFillers.clear();
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
}

// The clock's starting point is arbitrary, so only differences between two calls mean something.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DataSourceFolder::DataSourceFolder() {
    EXPECT_TRUE(fTemporary.IsMade()) << fTemporary.GetError();
    fFolder = fTemporary.GetPath();
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before anything reads it.
    std::ofstream(fFolder / "odbcinst.ini")
        << "[ODBC Drivers]\nOrvane = Installed\n\n[Orvane]\nDriver = " << DriverPath() << "\n";
    WriteOdbcIni("");
    // Must be read before ODBCINI is overwritten below, as the destructor puts this value back.
    if (const char* previous = std::getenv("ODBCINI"))
        fPreviousOdbcIni = previous;
    // The environment is shared by the whole process, so connections have to be made while this
    // object lives to see its files.
    setenv("ODBCINSTINI", GetPath("odbcinst.ini").c_str(), 1);
    setenv("ODBCINI", GetPath("odbc.ini").c_str(), 1);
}

DataSourceFolder::~DataSourceFolder() {
    unsetenv("ODBCINSTINI");
    if (fPreviousOdbcIni.empty())
        unsetenv("ODBCINI");
    else
        setenv("ODBCINI", fPreviousOdbcIni.c_str(), 1);
}

void DataSourceFolder::WriteOdbcIni(const std::string& text) const { std::ofstream(fFolder / "odbc.ini") << text; }

bool ServerSetup::Start(EServerCertificate certificate) {
    // Set first because IsTLS() reads it, both here and in the text builders below.
    fCertificate = certificate;
    corv::test::TestServerOptions options;
    if (IsTLS()) {
        // Kept as a member because the CA file's path is still needed after the start, when
        // connection texts are built.
        fCertificates = std::make_unique<corv::test::TestCertificates>();
        if (!fCertificates->IsValid()) {
            fError = fCertificates->GetError();
            return false;
        }
        const corv::test::TestCertificates& files = *fCertificates;
        switch (certificate) {
        case EServerCertificate::kWrongName:
            options.fCertificateFile = files.GetWrongNameCertFile();
            options.fKeyFile = files.GetWrongNameKeyFile();
            break;
        case EServerCertificate::kUntrusted:
            options.fCertificateFile = files.GetUntrustedCertFile();
            options.fKeyFile = files.GetUntrustedKeyFile();
            break;
        case EServerCertificate::kExpired:
            options.fCertificateFile = files.GetExpiredCertFile();
            // The expired certificate is paired with the good certificate's key, unlike the other
            // two variants, which have keys of their own.
            options.fKeyFile = files.GetServerKeyFile();
            break;
        // Within the TLS branch this is kGood, as kNone never gets here.
        default:
            options.fCertificateFile = files.GetServerCertFile();
            options.fKeyFile = files.GetServerKeyFile();
            break;
        }
    }
    fServer = std::make_unique<corv::test::TestServer>(options);
    if (!fServer->Start()) {
        fError = fServer->GetError();
        return false;
    }
    return true;
}

// Needs a successful Start(), because the port comes from the running server.
std::string ServerSetup::DataSourceLines() const {
    std::string lines = std::string("Server = ") + (IsTLS() ? "localhost" : "127.0.0.1") +
                        "\nPort = " + std::to_string(fServer->GetPort()) + "\n";
    if (IsTLS())
        lines += "SSL = true\nSSLCAFile = " + fCertificates->GetCAFile() + "\n";
    return lines;
}

std::string ServerSetup::ConnectionAttributes() const {
    std::string attributes = std::string("Server=") + (IsTLS() ? "localhost" : "127.0.0.1") +
                             ";Port=" + std::to_string(fServer->GetPort()) + ";";
    if (IsTLS())
        attributes += "SSL=true;SSLCAFile={" + fCertificates->GetCAFile() + "};";
    return attributes;
}

std::vector<corv::test::RecordedRequest> ServerSetup::GetRequests(int64_t since) {
    std::vector<corv::test::RecordedRequest> requests;
    // A failure is recorded without stopping the test, so the caller still gets a vector and
    // should expect that it may be empty.
    EXPECT_TRUE(fServer->GetRequests(&requests, since)) << fServer->GetError();
    return requests;
}

// The user name and password must already be Base64, as they are inserted unchanged. Header order
// and spacing count when the result is compared byte for byte, and the empty line at the end
// closes the request.
std::string LoginBytes(const std::string& id, const std::string& userBase64, const std::string& passwordBase64) {
    return id + " LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: " + userBase64 +
           "\r\nUSER-PASSWORD-BASE64: " + passwordBase64 + "\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n";
}

} // namespace driver_test
