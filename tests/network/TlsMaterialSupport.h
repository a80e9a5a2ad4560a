// Shared pieces of the TLS material tests: PEM buffers, the started library with a folder, a TLS server turn.
#pragma once

#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "tests/network/NetTestSupport.h"
#include "tests/network/TlsTestClient.h"
#include "tests/support/TempFolderFixture.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace corv::test {

/// A byte buffer holding a text.
struct PemBuffer : VMemoryBuffer {
    PemBuffer() = default;
    explicit PemBuffer(const std::string& text) { PutData(0, text.data(), uint32_t(text.size())); }
    std::string Text() const { return std::string(static_cast<const char*>(GetDataPtr()), GetDataSize()); }
};

/// The library started with a folder of the test's own and the network manager initialised as the driver
/// does it; the certificates of the whole suite are made once.
class TlsMaterialTest : public TempFolderTest {
protected:
    static void SetUpTestSuite() {
        sCertificates = new TestCertificates();
        ASSERT_TRUE(sCertificates->IsValid()) << sCertificates->GetError();
    }
    static void TearDownTestSuite() {
        delete sCertificates;
        sCertificates = nullptr;
    }
    void SetUp() override {
        TempFolderTest::SetUp();
        VServerNetManager::Init(nullptr, IP_POLICY_V6_WITH_V4_FALLBACK);
    }
    void TearDown() override {
        VTask::FlushErrors();
        VServerNetManager::DeInit();
        TempFolderTest::TearDown();
    }

    static std::string File(const std::string& path) { return ReadWholeFile(path); }
    /// Writes a file of the test's folder with the mode.
    void WriteFileWithMode(const std::string& relative, const std::string& content, mode_t mode) const {
        WriteFile(relative, content);
        ASSERT_EQ(chmod(Posix(relative).c_str(), mode), 0);
    }

    /// The last code of the innermost error level, 0 without one.
    static VError LastCode() {
        const std::vector<VError> codes = InnermostCodes();
        return codes.empty() ? VE_OK : codes.back();
    }

    static TestCertificates* sCertificates;
};

inline TestCertificates* TlsMaterialTest::sCertificates = nullptr;

/// Gives the process a fresh TLS context when the scope ends, for a test that narrows what the context offers
/// (its key-exchange groups, say), so that no later test of the same run meets what it left.
struct StFreshTlsContextAtEnd {
    StFreshTlsContextAtEnd() = default;
    StFreshTlsContextAtEnd(const StFreshTlsContextAtEnd&) = delete;
    StFreshTlsContextAtEnd& operator=(const StFreshTlsContextAtEnd&) = delete;
    ~StFreshTlsContextAtEnd() {
        EXPECT_EQ(SslFramework::DeInit(), VE_OK);
        EXPECT_EQ(SslFramework::Init(), VE_OK);
    }
};

/// A TLS server turn on loopback: a listening socket of the library on 127.0.0.1, a client thread that
/// trusts the test authority alone (offering only the ciphers and groups given, when given), and the
/// accepted socket's server delegate, presenting `chain` (or the context's default certificate for
/// null), which reads the client's "ping" and answers "pong".
struct TlsServerTurn {
    bool fServerRead = false;
    bool fClientHandshake = false;
    int fPeerChainLength = 0;
    std::string fCipher;
    std::string fAnswer;
};

inline TlsServerTurn RunTlsServerTurn(VKeyCertChain* chain, const std::string& caFile,
                                      const std::string& cipherList = std::string(),
                                      const std::string& groups = std::string()) {
    TlsServerTurn turn;
    SocketPtr listener(XBsdTCPSocket::NewServerListeningSock(VNetAddress(VString("127.0.0.1"), 0), -1, true));
    EXPECT_NE(listener, nullptr);
    if (!listener)
        return turn;
    TlsTestClient client(listener->GetServicePort(), caFile, cipherList, groups);
    SocketPtr accepted(listener->Accept(10000));
    EXPECT_NE(accepted, nullptr);
    if (accepted) {
        EXPECT_EQ(accepted->PromoteToSSL(chain), VE_OK);
        std::unique_ptr<VSslDelegate> server(accepted->CreateAndGetSSLDelegate());
        if (server) {
            char buffer[16];
            uint32_t length = sizeof(buffer);
            turn.fServerRead = server->Read(buffer, &length) == VE_OK && std::string(buffer, length) == "ping";
            uint32_t answer = 4;
            if (turn.fServerRead) {
                EXPECT_EQ(server->Write("pong", &answer), VE_OK);
            }
            (void)server->Shutdown();
        }
        (void)accepted->Close(false);
    }
    turn.fClientHandshake = client.Finish();
    turn.fPeerChainLength = client.GetPeerChainLength();
    turn.fCipher = client.GetCipher();
    turn.fAnswer = client.GetAnswer();
    return turn;
}

} // namespace corv::test
