// Shared pieces of the driver's connection tests: the driver manager's files of a test, a port on which
// nothing listens, the protocol test server over plain TCP or TLS, and UTF-8 and wide texts.
#pragma once

#include "tests/support/ClosedPort.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include <sql.h>
#include <sqlext.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corv {
class VString;
}

namespace driver_test {

/// The UTF-32 text of a UTF-8 text (valid UTF-8 required), and back.
std::wstring Wide(const std::string& utf8);
std::string UTF8(const std::wstring& text);
/// The UTF-32 text of a library string.
std::wstring Wide(const corv::VString& text);

/// An environment (of ODBC 3 unless another version is given) and a connection of the driver manager, freed with the
/// object (the connection disconnected first).
class ManagerHandles {
public:
    explicit ManagerHandles(SQLINTEGER version = SQL_OV_ODBC3);
    ~ManagerHandles();
    ManagerHandles(const ManagerHandles&) = delete;
    ManagerHandles& operator=(const ManagerHandles&) = delete;

    SQLHENV fEnv = SQL_NULL_HENV;
    SQLHDBC fDbc = SQL_NULL_HDBC;
};

/// A loopback port on which nothing listens for as long as the object lives.
using corv::test::ClosedPort;

/// A loopback listener that never answers. Connections to it complete (the system queues them) and nothing is read
/// or written; with `full`, its queue is filled first, so that further connections do not complete. It is closed
/// after `holdMs` at the latest, so that a client that does not give up by itself is answered in the end.
class SilentListener {
public:
    SilentListener(bool full, int holdMs);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    uint16_t GetPort() const { return fPort; }

private:
    void Close();

    int fFd = -1;
    uint16_t fPort = 0;
    std::vector<int> fFillers;
    std::mutex fMutex;
    std::condition_variable fDone;
    bool fStopping = false;
    std::thread fCloser;
};

/// Milliseconds on the monotonic clock, for the bounds of time-out tests.
int64_t NowMs();

/// A temporary folder holding the driver manager's odbcinst.ini (the driver "Orvane", the built module)
/// and an odbc.ini of the test's own, named by ODBCINSTINI and ODBCINI for the object's life; both are
/// removed afterwards and ODBCINI names a missing file again.
class DataSourceFolder {
public:
    DataSourceFolder();
    ~DataSourceFolder();
    DataSourceFolder(const DataSourceFolder&) = delete;
    DataSourceFolder& operator=(const DataSourceFolder&) = delete;

    /// Replaces odbc.ini with the text.
    void WriteOdbcIni(const std::string& text) const;
    std::string GetPath(const std::string& name) const { return (fFolder / name).string(); }

private:
    const corv::test::StTemporaryFolder fTemporary{"orvane-dsn-"};
    std::filesystem::path fFolder;
    std::string fPreviousOdbcIni;
};

/// Which certificate a TLS test server shows.
enum class EServerCertificate { kNone, kGood, kWrongName, kUntrusted, kExpired };

/// The protocol test server and the certificates of a TLS one: a server certificate for localhost and
/// 127.0.0.1 issued by the test authority, one for another name, one of an authority nothing trusts, or one
/// that expired.
class ServerSetup {
public:
    /// Starts the server (plain TCP for kNone); false with the reason in GetError when it did not start.
    bool Start(EServerCertificate certificate);
    corv::test::TestServer& GetServer() const { return *fServer; }
    const corv::test::TestCertificates& GetCertificates() const { return *fCertificates; }
    const std::string& GetError() const { return fError; }
    bool IsTLS() const { return fCertificate != EServerCertificate::kNone; }

    /// The data-source lines of this server: "Server", "Port", and for TLS "SSL" and the test authority
    /// in "SSLCAFile" ("localhost" for TLS, so that the name is checked; "127.0.0.1" otherwise).
    std::string DataSourceLines() const;
    /// The same as attributes of a connection string, each followed by ";".
    std::string ConnectionAttributes() const;

    /// The requests the server recorded, from index `since` on (a failure is a test failure).
    std::vector<corv::test::RecordedRequest> GetRequests(int64_t since = 0);

private:
    EServerCertificate fCertificate = EServerCertificate::kNone;
    std::unique_ptr<corv::test::TestCertificates> fCertificates;
    std::unique_ptr<corv::test::TestServer> fServer;
    std::string fError;
};

/// The LOGIN request as the server must receive it under the request ID `id` ("<connection>.<counter>").
std::string LoginBytes(const std::string& id, const std::string& userBase64, const std::string& passwordBase64);

} // namespace driver_test
