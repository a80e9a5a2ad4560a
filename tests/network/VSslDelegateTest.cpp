// TLS on loopback: the client delegate against a test server with certificates made at test time.
#include "corvel/network/VSslDelegate.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XBsdTCPSocket.h"
#include "corvel/network/mac/XSslContext.h"

#include "tests/network/NetTestSupport.h"
#include "tests/network/TlsTestServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>

namespace corv::test {
namespace {

using DelegatePtr = std::unique_ptr<VSslDelegate>;

const StPackedDictionaryKey kP1("p1", StPackedDictionaryKey::Borrow());

/// Server scripts.
bool Echo(SSL* connection, int) {
    char buffer[256];
    const int got = SSL_read(connection, buffer, sizeof(buffer));
    if (got > 0)
        SSL_write(connection, buffer, got);
    SSL_shutdown(connection);
    return false;
}

bool SendByeThenCloseNotify(SSL* connection, int) {
    SSL_write(connection, "bye", 3);
    SSL_shutdown(connection);
    return false;
}

bool SendByeThenCloseAbruptly(SSL* connection, int fd) {
    SSL_write(connection, "bye", 3);
    close(fd);
    return true;
}

bool ResetAfterHandshake(SSL*, int fd) {
    ResetAndClose(fd);
    return true;
}

/// Waits for the client's data and answers whether it was "x" alone.
bool ExpectX(SSL* connection, int) {
    char buffer[8];
    const int got = SSL_read(connection, buffer, sizeof(buffer));
    SSL_write(connection, got == 1 && buffer[0] == 'x' ? "ok" : "no", 2);
    SSL_shutdown(connection);
    return false;
}

/// The certificates of the whole suite; the authority is trusted by the process's context once.
class TlsTest : public NetFixture {
protected:
    static void SetUpTestSuite() {
        sCertificates = new TestCertificates();
        ASSERT_TRUE(sCertificates->IsValid()) << sCertificates->GetError();
        VServerNetManager::Get();
        ASSERT_EQ(SslFramework::AddTrustedCALocation(VString(sCertificates->GetCAFile().c_str()), VString()), VE_OK);
    }
    static void TearDownTestSuite() {
        delete sCertificates;
        sCertificates = nullptr;
    }

    /// A client socket to the server, promoted, and its delegate.
    void Connect(const TlsTestServer& server, const char* host) {
        ASSERT_TRUE(server.IsReady());
        fSocket.reset(XBsdTCPSocket::NewClientConnectedSock(VString(host), server.GetPort(), 10000));
        ASSERT_NE(fSocket, nullptr);
        ASSERT_EQ(fSocket->PromoteToSSL(nullptr), VE_OK);
        fDelegate.reset(fSocket->CreateAndGetSSLDelegate());
        ASSERT_NE(fDelegate, nullptr);
    }

    static VError WriteText(VSslDelegate& delegate, const std::string& text) {
        uint32_t length = uint32_t(text.size());
        const VError error = delegate.Write(text.data(), &length);
        EXPECT_EQ(length, error == VE_OK ? text.size() : 0u);
        return error;
    }

    static std::string ReadText(VSslDelegate& delegate, VError& outError) {
        char buffer[256];
        uint32_t length = sizeof(buffer);
        outError = delegate.Read(buffer, &length);
        return std::string(buffer, length);
    }

    static TestCertificates* sCertificates;
    SocketPtr fSocket;
    DelegatePtr fDelegate;
};

TestCertificates* TlsTest::sCertificates = nullptr;

TEST_F(TlsTest, AVerifiedServerIsReachedByNameOrByAddress) {
    struct Row {
        const char* fName;
        const char* fHost;
        bool fSendsName;
    };
    const Row rows[] = {
        {"by name, which is sent and checked", "localhost", true},
        {"by address, which is checked", "127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), &Echo);
        Connect(server, row.fHost);
        StErrorContextInstaller context;
        EXPECT_EQ(fDelegate->GetState(), VSslDelegate::eStateNew);
        EXPECT_EQ(WriteText(*fDelegate, "ping"), VE_OK);
        EXPECT_EQ(fDelegate->GetState(), VSslDelegate::eStateDone);
        VError error;
        EXPECT_EQ(ReadText(*fDelegate, error), "ping");
        EXPECT_EQ(error, VE_OK);
        EXPECT_TRUE(InnermostCodes().empty());
        EXPECT_TRUE(server.Finish());
        EXPECT_EQ(server.GotServerName(), row.fSendsName);
        if (row.fSendsName) {
            EXPECT_EQ(server.GetServerName(), "localhost");
        }
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, AServerThatDoesNotProveItsIdentityFailsTheFirstWrite) {
    enum EFile { kServer, kWrongName, kUntrusted };
    struct Row {
        const char* fName;
        EFile fCertificate;
        const char* fHost;
        bool fExplicitHandshake;
        VError fExpected;
    };
    const Row rows[] = {
        {"untrusted authority", kUntrusted, "localhost", false, VE_SRVR_TLS_WRITE_FAILED},
        {"name not in the certificate", kWrongName, "localhost", false, VE_SRVR_TLS_WRITE_FAILED},
        {"address not in the certificate", kWrongName, "127.0.0.1", false, VE_SRVR_TLS_WRITE_FAILED},
        {"untrusted authority, explicit handshake", kUntrusted, "127.0.0.1", true, VE_NET_ACCESS_REFUSED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        const TestCertificates& files = *sCertificates;
        const std::string cert = row.fCertificate == kServer      ? files.GetServerCertFile()
                                 : row.fCertificate == kWrongName ? files.GetWrongNameCertFile()
                                                                  : files.GetUntrustedCertFile();
        const std::string key = row.fCertificate == kServer      ? files.GetServerKeyFile()
                                : row.fCertificate == kWrongName ? files.GetWrongNameKeyFile()
                                                                 : files.GetUntrustedKeyFile();
        TlsTestServer server(cert, key, &Echo);
        Connect(server, row.fHost);
        StErrorContextInstaller context;
        const VError error = row.fExplicitHandshake ? fDelegate->HandShake() : WriteText(*fDelegate, "ping");
        EXPECT_EQ(error, row.fExpected);
        // The library's own entries come first, the operation's code last.
        const std::vector<VError> codes = InnermostCodes();
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes.back(), row.fExpected);
        for (size_t i = 0; i + 1 < codes.size(); ++i)
            EXPECT_EQ(codes[i], VE_SRVR_TLS_LIBRARY_ERROR);
        VString text;
        context.GetContext()->GetFirst()->GetBag()->GetAttribute(kP1, text);
        EXPECT_NE(UTF8(text).find("certificate verify failed"), std::string::npos) << UTF8(text);
        EXPECT_FALSE(server.Finish());
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, ARefusedCertificateTellsWhy) {
    struct Row {
        const char* fName;
        std::string fCertificate;
        std::string fKey;
        const char* fHost;
        const char* fReason; // empty: verified
    };
    const TestCertificates& files = *sCertificates;
    const Row rows[] = {
        {"verified", files.GetServerCertFile(), files.GetServerKeyFile(), "localhost", ""},
        {"expired", files.GetExpiredCertFile(), files.GetServerKeyFile(), "localhost", "certificate has expired"},
        {"another name", files.GetWrongNameCertFile(), files.GetWrongNameKeyFile(), "localhost", "hostname mismatch"},
        {"another address", files.GetWrongNameCertFile(), files.GetWrongNameKeyFile(), "127.0.0.1",
         "IP address mismatch"},
        {"an authority nothing trusts", files.GetUntrustedCertFile(), files.GetUntrustedKeyFile(), "localhost",
         "unable to get local issuer certificate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        TlsTestServer server(row.fCertificate, row.fKey, &Echo);
        Connect(server, row.fHost);
        StErrorContextInstaller context;
        EXPECT_EQ(WriteText(*fDelegate, "ping"), *row.fReason == 0 ? VE_OK : VE_SRVR_TLS_WRITE_FAILED);
        EXPECT_EQ(UTF8(fDelegate->GetVerificationFailure()), row.fReason);
        server.Finish();
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, AWildcardStandsForAWholeLabelOnly) {
    struct Row {
        const char* fName;
        std::string fCertificate;
        bool fVerified;
    };
    const Row rows[] = {
        {"*.example.test", sCertificates->GetWildcardCertFile(), true},
        {"a partial wildcard, f*.example.test", sCertificates->GetPartialWildcardCertFile(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        TlsTestServer server(row.fCertificate, sCertificates->GetServerKeyFile(), &Echo);
        ASSERT_TRUE(server.IsReady());
        // The server on loopback, reached as foo.example.test: the name the certificate must match.
        VNetAddressList address;
        XBsdNetAddr loopback;
        ASSERT_EQ(loopback.FromIpAndPort(VString("127.0.0.1"), server.GetPort()), VE_OK);
        address.PushXNetAddr(loopback);
        fSocket.reset(XBsdTCPSocket::NewClientConnectedSock(address, VString("foo.example.test"), 10000));
        ASSERT_NE(fSocket, nullptr);
        ASSERT_EQ(fSocket->PromoteToSSL(nullptr), VE_OK);
        fDelegate.reset(fSocket->CreateAndGetSSLDelegate());
        ASSERT_NE(fDelegate, nullptr);
        StErrorContextInstaller context;
        EXPECT_EQ(WriteText(*fDelegate, "ping"), row.fVerified ? VE_OK : VE_SRVR_TLS_WRITE_FAILED);
        EXPECT_EQ(UTF8(fDelegate->GetVerificationFailure()), row.fVerified ? "" : "hostname mismatch");
        EXPECT_EQ(server.Finish(), row.fVerified);
        EXPECT_EQ(server.GetServerName(), "foo.example.test");
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, AConnectionsOwnAuthoritiesReplaceTheContextsForItAlone) {
    struct Row {
        const char* fName;
        std::string fFile;
        VError fSet;
        VError fWrite;
    };
    const Row rows[] = {
        {"the test authority", sCertificates->GetCAFile(), VE_OK, VE_OK},
        {"a certificate that is no authority of the server's", sCertificates->GetWrongNameCertFile(), VE_OK,
         VE_SRVR_TLS_WRITE_FAILED},
        {"a file that cannot be read leaves the trust as it was", "/nonexistent/ca.pem", VE_SRVR_CERTIFICATE_UNUSABLE,
         VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), &Echo);
        Connect(server, "localhost");
        StErrorContextInstaller context;
        // The context trusts the test authority; the connection's own store decides for it.
        EXPECT_EQ(fDelegate->SetTrustedCALocation(VString(row.fFile.c_str()), VString()), row.fSet);
        EXPECT_EQ(WriteText(*fDelegate, "ping"), row.fWrite);
        server.Finish();
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, ThePeersCloseEndsReadingWithOrWithoutCloseNotification) {
    struct Row {
        const char* fName;
        TlsTestServer::Script fScript;
    };
    const Row rows[] = {
        {"close notification", &SendByeThenCloseNotify},
        {"connection closed without notification", &SendByeThenCloseAbruptly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), row.fScript);
        Connect(server, "localhost");
        StErrorContextInstaller context;
        ASSERT_EQ(fDelegate->HandShake(), VE_OK);
        VError error;
        EXPECT_EQ(ReadText(*fDelegate, error), "bye");
        EXPECT_EQ(error, VE_OK);
        EXPECT_EQ(ReadText(*fDelegate, error), "");
        EXPECT_EQ(error, VE_SRVR_PEER_CLOSED);
        EXPECT_EQ(fDelegate->GetState(), VSslDelegate::eStatePeerClosed);
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_SRVR_PEER_CLOSED});
        EXPECT_TRUE(server.Finish());
        fDelegate.reset();
        fSocket.reset();
    }
}

TEST_F(TlsTest, AZeroLengthWriteRunsTheHandshakeAndSendsNothing) {
    TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), &ExpectX);
    Connect(server, "localhost");
    StErrorContextInstaller context;
    uint32_t length = 0;
    EXPECT_EQ(fDelegate->Write("", &length), VE_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(fDelegate->DummyWriteToTriggerHandshake(), VE_OK);
    EXPECT_EQ(WriteText(*fDelegate, "x"), VE_OK);
    VError error;
    EXPECT_EQ(ReadText(*fDelegate, error), "ok");
    EXPECT_TRUE(server.Finish());
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(TlsTest, TheServerNameIsSentAsItsWholeUTF8Form) {
    TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), &Echo);
    Connect(server, "127.0.0.1");
    const VString name(L"b\u00FCcher.\u4E2D.localhost");
    ASSERT_EQ(fDelegate->SetServerNameIdentification(name), VE_OK);
    StErrorContextInstaller context(false, true);
    // The certificate does not hold that name, so the handshake fails; the server has seen the name.
    EXPECT_EQ(WriteText(*fDelegate, "ping"), VE_SRVR_TLS_WRITE_FAILED);
    server.Finish();
    EXPECT_TRUE(server.GotServerName());
    EXPECT_EQ(server.GetServerName(), "b\xC3\xBC"
                                      "cher.\xE4\xB8\xAD.localhost");
}

TEST_F(TlsTest, NullBuffersAndEmptyReadsAreRefusedOrAnsweredAtOnce) {
    TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(), &Echo);
    Connect(server, "localhost");
    StErrorContextInstaller context;
    char buffer[4];
    uint32_t length = 0;
    EXPECT_EQ(fDelegate->Read(buffer, &length), VE_OK);
    length = 4;
    EXPECT_EQ(fDelegate->Read(nullptr, &length), VE_SRVR_TLS_READ_FAILED);
    EXPECT_EQ(length, 0u);
    length = 4;
    EXPECT_EQ(fDelegate->Write(nullptr, &length), VE_SRVR_TLS_WRITE_FAILED);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{VE_SRVR_TLS_READ_FAILED, VE_SRVR_TLS_WRITE_FAILED}));
    EXPECT_EQ(WriteText(*fDelegate, "ping"), VE_OK);
    VError error;
    EXPECT_EQ(ReadText(*fDelegate, error), "ping");
    EXPECT_EQ(fDelegate->GetBufferedDataLen(), 0u);
    EXPECT_EQ(fDelegate->Shutdown(), VE_OK);
    server.Finish();
}

TEST_F(TlsTest, APeerResettingDuringTLSWritesFailsTheWriteWithoutSignallingTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TlsTestServer server(sCertificates->GetServerCertFile(), sCertificates->GetServerKeyFile(),
                                 &ResetAfterHandshake);
            Connect(server, "localhost");
            if (fDelegate->HandShake() != VE_OK || !server.Finish())
                std::_Exit(2);
            if (fSocket->WaitForRead(10000) != VE_OK)
                std::_Exit(3);
            const std::string block(65536, 'w');
            VError error = VE_OK;
            for (int i = 0; i < 16 && error == VE_OK; ++i) {
                uint32_t length = uint32_t(block.size());
                error = fDelegate->Write(block.data(), &length);
            }
            uint32_t length = uint32_t(block.size());
            const VError again = fDelegate->Write(block.data(), &length);
            std::_Exit(error == VE_SRVR_TLS_WRITE_FAILED && again == VE_SRVR_TLS_WRITE_FAILED ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- The process's context -------------------------------------------------------------------------

using TlsContextTest = NetFixture;

TEST_F(TlsContextTest, InitIsOnceAndTheContextSpeaksTLS12WithTheFixedOptions) {
    SslFramework::XContext* context = SslFramework::GetContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SslFramework::Init(), VE_OK);
    EXPECT_EQ(SslFramework::GetContext(), context);

    const uint64_t fixed = SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION;
    EXPECT_EQ(context->GetOptions(), fixed);
    int32_t version = 0;
    EXPECT_EQ(SslFramework::GetMinTLSVersion(&version), VE_OK);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context->GetOpenSSLContext()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_verify_depth(context->GetOpenSSLContext()), 10);

    EXPECT_EQ(SslFramework::SetMinTLSVersion(1), VE_OK);
    EXPECT_EQ(SslFramework::GetMinTLSVersion(&version), VE_OK);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(context->GetOptions(), fixed);
    EXPECT_EQ(SslFramework::SetMinTLSVersion(3), VE_OK);

    EXPECT_EQ(SslFramework::SetLegacyServerConnect(true), VE_OK);
    EXPECT_EQ(context->GetOptions(), fixed | SSL_OP_LEGACY_SERVER_CONNECT);
    EXPECT_EQ(SslFramework::SetLegacyServerConnect(false), VE_OK);
    EXPECT_EQ(context->GetOptions(), fixed);
    EXPECT_FALSE(SslFramework::DoesCipherSuiteSupportPFS());
    EXPECT_EQ(UTF8(SslFramework::GetSSLVersion()).rfind("OpenSSL 3", 0), 0u);
}

TEST_F(TlsContextTest, CipherListsAreCheckedAndAnEmptyOneRestoresTheDefault) {
    VString initial;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&initial), VE_OK);
    EXPECT_NE(UTF8(initial).find("ECDHE-ECDSA-AES128-GCM-SHA256"), std::string::npos) << UTF8(initial);
    EXPECT_EQ(UTF8(initial).find("RC4"), std::string::npos);
    {
        StErrorContextInstaller context;
        EXPECT_EQ(SslFramework::SetDefaultCipherList(VString("NO-SUCH-CIPHER")), VE_SRVR_CIPHER_LIST_REJECTED);
        const std::vector<VError> codes = InnermostCodes();
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes.front(), VE_SRVR_TLS_LIBRARY_ERROR);
        EXPECT_EQ(codes.back(), VE_SRVR_CIPHER_LIST_REJECTED);
    }
    ASSERT_EQ(SslFramework::SetDefaultCipherList(VString("AES256-GCM-SHA384")), VE_OK);
    VString narrowed;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&narrowed), VE_OK);
    EXPECT_EQ(UTF8(narrowed).find("ECDHE-ECDSA-AES128-GCM-SHA256"), std::string::npos);
    ASSERT_EQ(SslFramework::SetDefaultCipherList(VString()), VE_OK);
    VString restored;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&restored), VE_OK);
    EXPECT_EQ(UTF8(restored), UTF8(initial));
}

TEST_F(TlsContextTest, AnUnreadableAuthorityFileIsRefusedWithTheLibrarysReasons) {
    StErrorContextInstaller context;
    EXPECT_EQ(SslFramework::AddTrustedCALocation(VString("/nonexistent/ca.pem"), VString()),
              VE_SRVR_CERTIFICATE_UNUSABLE);
    const std::vector<VError> codes = InnermostCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), VE_SRVR_CERTIFICATE_UNUSABLE);
}

TEST_F(TlsContextTest, ADelegateNeedsAnOpenDescriptor) {
    StErrorContextInstaller context;
    EXPECT_EQ(VSslDelegate::NewClientDelegate(-1, nullptr), nullptr);
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_SRVR_TLS_CANNOT_CREATE_CONNECTION});
}

} // namespace
} // namespace corv::test
