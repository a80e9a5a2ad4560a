// Test support: a TLS client on loopback, run on a thread of its own, that verifies the server it reaches.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corv::test {

/// Connects to 127.0.0.1 on the port, runs the TLS 1.2 client handshake trusting only `caFile` and
/// checking the name "localhost", sends "ping" and reads the answer. `cipherList` and `groups`, when not
/// empty, restrict the ciphers and the key-exchange groups offered. SIGPIPE is blocked on the client's
/// thread.
class TlsTestClient {
public:
    TlsTestClient(int port, const std::string& caFile, const std::string& cipherList = std::string(),
                  const std::string& groups = std::string())
        : fThread([this, port, caFile, cipherList, groups] { Run(port, caFile, cipherList, groups); }) {}
    ~TlsTestClient() { Finish(); }
    TlsTestClient(const TlsTestClient&) = delete;
    TlsTestClient& operator=(const TlsTestClient&) = delete;

    /// Waits for the client to end; whether its handshake succeeded.
    bool Finish() {
        if (fThread.joinable())
            fThread.join();
        return fHandshakeDone;
    }
    /// Valid after Finish: the certificates the server sent, the cipher agreed, and its answer.
    int GetPeerChainLength() const { return fPeerChainLength; }
    const std::string& GetCipher() const { return fCipher; }
    const std::string& GetAnswer() const { return fAnswer; }

private:
    void Run(int port, const std::string& caFile, const std::string& cipherList, const std::string& groups) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        if (!cipherList.empty())
            SSL_CTX_set_cipher_list(context, cipherList.c_str());
        if (!groups.empty())
            SSL_CTX_set1_groups_list(context, groups.c_str());
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            SSL* connection = SSL_new(context);
            SSL_set_fd(connection, fd);
            SSL_set1_host(connection, "localhost");
            fHandshakeDone = SSL_connect(connection) == 1;
            if (fHandshakeDone) {
                const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(connection);
                fPeerChainLength = chain != nullptr ? sk_X509_num(chain) : 0;
                fCipher = SSL_get_cipher_name(connection);
                SSL_write(connection, "ping", 4);
                char buffer[64];
                const int got = SSL_read(connection, buffer, sizeof(buffer));
                if (got > 0)
                    fAnswer.assign(buffer, size_t(got));
                SSL_shutdown(connection);
            }
            SSL_free(connection);
        }
        close(fd);
        SSL_CTX_free(context);
        ERR_clear_error();
    }

    bool fHandshakeDone = false;
    int fPeerChainLength = 0;
    std::string fCipher;
    std::string fAnswer;
    std::thread fThread;
};

} // namespace corv::test
