// Test support: a TLS server on loopback, run on a thread of its own with a certificate made at test time.
#pragma once

#include "tests/network/NetTestSupport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <string>
#include <thread>

namespace corv::test {

/// Accepts one connection, runs the TLS 1.2 server handshake with the given certificate and key, and
/// then the script with the connection and its descriptor. The script answers whether it closed the
/// descriptor itself; otherwise the server closes it (without close notification). SIGPIPE is blocked
/// on the server's thread, so that the test's own peer never stops the test.
class TlsTestServer {
public:
    using Script = std::function<bool(SSL* connection, int fd)>;

    TlsTestServer(const std::string& certFile, const std::string& keyFile, Script script) : fScript(std::move(script)) {
        fContext = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(fContext, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(fContext, TLS1_2_VERSION);
        fReady = SSL_CTX_use_certificate_chain_file(fContext, certFile.c_str()) == 1 &&
                 SSL_CTX_use_PrivateKey_file(fContext, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 && fListener.IsValid();
        SSL_CTX_set_tlsext_servername_callback(fContext, &TlsTestServer::RecordServerName);
        SSL_CTX_set_tlsext_servername_arg(fContext, this);
        fThread = std::thread([this] { Serve(); });
    }
    ~TlsTestServer() {
        Finish();
        SSL_CTX_free(fContext);
    }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool IsReady() const { return fReady; }
    int GetPort() const { return fListener.GetPort(); }
    /// Waits for the server to end; whether its handshake succeeded.
    bool Finish() {
        if (fThread.joinable())
            fThread.join();
        return fHandshakeDone;
    }
    /// The server name the client sent, bytes as they came; valid after Finish.
    const std::string& GetServerName() const { return fServerName; }
    bool GotServerName() const { return fGotServerName; }

private:
    static int RecordServerName(SSL* connection, int*, void* self) {
        auto* server = static_cast<TlsTestServer*>(self);
        const char* name = SSL_get_servername(connection, TLSEXT_NAMETYPE_host_name);
        server->fGotServerName = name != nullptr;
        server->fServerName = name != nullptr ? name : "";
        return SSL_TLSEXT_ERR_OK;
    }

    void Serve() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = fListener.Accept();
        if (fd < 0 || !fReady)
            return;
        SSL* connection = SSL_new(fContext);
        SSL_set_fd(connection, fd);
        fHandshakeDone = SSL_accept(connection) == 1;
        bool closed = false;
        if (fHandshakeDone)
            closed = fScript(connection, fd);
        SSL_free(connection);
        if (!closed)
            close(fd);
        ERR_clear_error();
    }

    LoopbackListener fListener;
    SSL_CTX* fContext = nullptr;
    Script fScript;
    bool fReady = false;
    bool fHandshakeDone = false;
    bool fGotServerName = false;
    std::string fServerName;
    std::thread fThread;
};

} // namespace corv::test
