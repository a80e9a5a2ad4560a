// VSslDelegate::XConnection over OpenSSL 3, with a socket BIO that never raises SIGPIPE.
#include "corvel/network/mac/XSslConnection.h"

#include "corvel/network/mac/XSslContext.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/socket.h>

namespace corv {

namespace {

// ---- The socket BIO --------------------------------------------------------------------------------

/// Whether a failed socket call only has to be tried again later.
bool IsRetryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == EINPROGRESS; }

// The BIO's data pointer holds the descriptor number itself, not an address, so nothing is
// allocated or freed for it.
int Descriptor(BIO* bio) { return int(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

int SocketWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = send(Descriptor(bio), data, size_t(length), MSG_NOSIGNAL);
    // The retry flag is what makes SSL_get_error answer "want write" instead of a system call
    // error. EINTR counts as retryable too, so an interrupted send goes back to the caller as a
    // wait rather than being repeated here.
    if (sent < 0 && IsRetryable(errno))
        BIO_set_retry_write(bio);
    return int(sent);
}

int SocketRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    if (buffer == nullptr)
        return 0;
    // A return of 0 is the peer's end of stream. It sets no retry flag, so OpenSSL does not take
    // it for a reason to wait.
    const ssize_t received = recv(Descriptor(bio), buffer, size_t(length), 0);
    if (received < 0 && IsRetryable(errno))
        BIO_set_retry_read(bio);
    return int(received);
}

int SocketPuts(BIO* bio, const char* text) { return SocketWrite(bio, text, int(std::strlen(text))); }

long SocketCtrl(BIO* bio, int command, long /*number*/, void* pointer) {
    switch (command) {
    case BIO_C_GET_FD: {
        const int fd = Descriptor(bio);
        if (pointer != nullptr)
            *static_cast<int*>(pointer) = fd;
        return fd;
    }
    case BIO_CTRL_GET_CLOSE:
        return BIO_NOCLOSE;
    case BIO_CTRL_SET_CLOSE:
    case BIO_CTRL_DUP:
    // OpenSSL flushes its BIO while it sends handshake messages and takes 0 or less as a failure.
    // Nothing is buffered here, so the flush has no work and reports success.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

int SocketCreate(BIO* bio) {
    // -1 marks a BIO without a descriptor until Create stores the real one.
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(-1)));
    // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

/// The descriptor is not the BIO's: destroying it closes nothing.
int SocketDestroy(BIO*) { return 1; }

const BIO_METHOD* NoSignalSocketMethod() {
    // Built once, on first use, and shared by all connections; C++ makes this initialisation
    // thread-safe. The table is never freed, since BIOs keep pointing to it.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_TYPE_SOCKET | BIO_get_new_index(), "corvel socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, &SocketWrite);
            BIO_meth_set_read(made, &SocketRead);
            BIO_meth_set_puts(made, &SocketPuts);
            BIO_meth_set_ctrl(made, &SocketCtrl);
            BIO_meth_set_create(made, &SocketCreate);
            BIO_meth_set_destroy(made, &SocketDestroy);
        }
        return made;
    }();
    return method;
}

/// Tells what happened to the peer's certificates; the verdict is OpenSSL's.
int ValidationCallBack(int preverified, X509_STORE_CTX*) { return preverified; }

} // namespace

// ---- The connection --------------------------------------------------------------------------------

VSslDelegate::XConnection::XConnection(ssl_st* connection) : fConnection(connection) {}

// The BIO goes with the connection but leaves the descriptor open, so closing the socket remains
// the caller's task.
VSslDelegate::XConnection::~XConnection() { SslFramework::XContext::ConnectionFreed(fConnection); }

VSslDelegate::XConnection* VSslDelegate::XConnection::Create(int32_t fd) {
    SslFramework::XContext* context = SslFramework::GetContext();
    const BIO_METHOD* method = NoSignalSocketMethod();
    // The checks come before anything is allocated, so this return has nothing to release.
    if (context == nullptr || method == nullptr || fd < 0)
        return nullptr;
    SSL* connection = context->NewConnection();
    if (connection == nullptr)
        return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) {
        SslFramework::XContext::ConnectionFreed(connection);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
    // The connection takes the BIO for both directions.
    SSL_set_bio(connection, bio, bio);
    XConnection* made = new (std::nothrow) XConnection(connection);
    // SSL_set_bio has already given the BIO to the connection, so freeing it separately here would
    // free it twice.
    if (made == nullptr)
        SslFramework::XContext::ConnectionFreed(connection);
    return made;
}

void VSslDelegate::XConnection::SetClientMode() {
    SSL_set_connect_state(fConnection);
    // With SSL_VERIFY_PEER on a client, a server certificate that fails verification ends the
    // handshake; the callback passes OpenSSL's verdict on unchanged.
    SSL_set_verify(fConnection, SSL_VERIFY_PEER, &ValidationCallBack);
}

void VSslDelegate::XConnection::SetServerMode(bool verifyPeer) {
    SSL_set_accept_state(fConnection);
    // SSL_VERIFY_CLIENT_ONCE asks the client for its certificate in the first handshake only, not
    // again on a renegotiation.
    if (verifyPeer)
        SSL_set_verify(fConnection, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, &ValidationCallBack);
    else
        SSL_set_verify(fConnection, SSL_VERIFY_NONE, nullptr);
}

bool VSslDelegate::XConnection::SetExpectedHost(const char* name) {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(fConnection);
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Two separate settings: the first sends the name to the server, the second has the
    // certificate checked against it. The length 0 tells OpenSSL to measure the text itself.
    return SSL_set_tlsext_host_name(fConnection, name) == 1 && X509_VERIFY_PARAM_set1_host(parameters, name, 0) == 1;
}

bool VSslDelegate::XConnection::SetTrustedCALocation(const char* caFile, const char* caFolder) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return false;
    // The file and the folder add to the system's default authorities, they do not replace them.
    // Each step runs only if those before it succeeded, and on failure the connection keeps the
    // store it had.
    bool loaded = X509_STORE_set_default_paths(store) == 1;
    if (loaded && caFile != nullptr)
        loaded = X509_STORE_load_file(store, caFile) == 1;
    if (loaded && caFolder != nullptr)
        loaded = X509_STORE_load_path(store, caFolder) == 1;
    // The connection takes its own reference.
    if (loaded)
        loaded = SSL_set1_verify_cert_store(fConnection, store) == 1;
    // Releases only the local reference, on success and failure alike.
    X509_STORE_free(store);
    return loaded;
}

bool VSslDelegate::XConnection::SetExpectedIP(const char* ip) {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(fConnection);
    // A null address removes the expectation, so that no address is checked.
    if (ip == nullptr)
        return X509_VERIFY_PARAM_set1_ip(parameters, nullptr, 0) == 1;
    return X509_VERIFY_PARAM_set1_ip_asc(parameters, ip) == 1;
}

VSslDelegate::XConnection::EResult VSslDelegate::XConnection::_Result(int returned, int& outErrno) const {
    outErrno = 0;
    // Saved first, because the OpenSSL calls below may change errno.
    const int savedErrno = errno;
    switch (SSL_get_error(fConnection, returned)) {
    case SSL_ERROR_WANT_READ:
        return eWantsReadable;
    case SSL_ERROR_WANT_WRITE:
    // A connect still in progress shows its end as write readiness, so it shares the answer of a
    // blocked write.
    case SSL_ERROR_WANT_CONNECT:
        return eWantsWritable;
    case SSL_ERROR_ZERO_RETURN:
        return ePeerClosed;
    case SSL_ERROR_SYSCALL:
        // An end of stream without close notification is reported here by older libraries and as
        // SSL_R_UNEXPECTED_EOF_WHILE_READING by OpenSSL 3: both are the peer's close.
        if (returned == 0 && ERR_peek_error() == 0)
            return ePeerClosed;
        outErrno = savedErrno;
        return eFailed;
    case SSL_ERROR_SSL:
        // Peeking leaves the error in OpenSSL's queue.
        if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return ePeerClosed;
        return eFailed;
    default:
        return eFailed;
    }
}

template <class Call>
VSslDelegate::XConnection::EResult VSslDelegate::XConnection::_Transfer(Call call, uint32_t& outCount, int& outErrno) {
    outCount = 0;
    size_t moved = 0;
    // Cleared so that _Result cannot report an errno left by an earlier, unrelated call.
    errno = 0;
    const int returned = call(&moved);
    // The _ex calls return 1 only when data has moved and give the count separately. It fits 32
    // bits because the requested length does.
    if (returned == 1) {
        outCount = uint32_t(moved);
        outErrno = 0;
        return eDone;
    }
    return _Result(returned, outErrno);
}

VSslDelegate::XConnection::EResult VSslDelegate::XConnection::Read(void* buffer, uint32_t length, uint32_t& outCount,
                                                                   int& outErrno) {
    return _Transfer([&](size_t* read) { return SSL_read_ex(fConnection, buffer, length, read); }, outCount, outErrno);
}

VSslDelegate::XConnection::EResult VSslDelegate::XConnection::Write(const void* data, uint32_t length,
                                                                    uint32_t& outCount, int& outErrno) {
    // A write that ends in a wait has to be repeated with the same data and length: OpenSSL may
    // already have encrypted part of it. The wait may be for reading, too.
    return _Transfer([&](size_t* written) { return SSL_write_ex(fConnection, data, length, written); }, outCount,
                     outErrno);
}

VSslDelegate::XConnection::EResult VSslDelegate::XConnection::HandShake(int& outErrno) {
    errno = 0;
    // On a non-blocking descriptor this takes several calls: the caller waits for the readiness
    // named by the result and calls again until eDone.
    const int returned = SSL_do_handshake(fConnection);
    if (returned == 1) {
        outErrno = 0;
        return eDone;
    }
    return _Result(returned, outErrno);
}

bool VSslDelegate::XConnection::IsHandshakeDone() const { return SSL_is_init_finished(fConnection) == 1; }

const char* VSslDelegate::XConnection::GetVerificationFailure() const {
    // OpenSSL starts from X509_V_OK, so null before the handshake means only that no failure has
    // been recorded yet. The text is a constant of the library and must not be freed.
    const long result = SSL_get_verify_result(fConnection);
    return result == X509_V_OK ? nullptr : X509_verify_cert_error_string(result);
}

// These bytes are already decrypted and held by OpenSSL, so a poll of the descriptor does not show
// them; check here before waiting for read readiness.
uint32_t VSslDelegate::XConnection::GetPending() const { return uint32_t(SSL_pending(fConnection)); }

// A single call sends the close notification without waiting for the peer's; its result is
// ignored.
void VSslDelegate::XConnection::Shutdown() { SSL_shutdown(fConnection); }

} // namespace corv
