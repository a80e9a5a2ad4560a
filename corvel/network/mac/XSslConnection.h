// VSslDelegate::XConnection: one OpenSSL connection over a socket descriptor.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/network/VSslDelegate.h"

#include <cstdint>

struct ssl_st;

namespace corv {

/// One OpenSSL connection made from the global context, reading and writing its descriptor through a
/// socket BIO of its own that sends with MSG_NOSIGNAL, so that a peer gone away never raises SIGPIPE.
/// The descriptor is not owned.
class VSslDelegate::XConnection : public VObject {
public:
    /// What one operation did.
    enum EResult : int32_t { eDone, eWantsReadable, eWantsWritable, ePeerClosed, eFailed };

    /// A connection on `fd` from the global context, or null (no context, or OpenSSL failing).
    static XConnection* Create(int32_t fd);
    /// SSL_free.
    ~XConnection() override;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    /// Client mode, verifying the peer's chain.
    void SetClientMode();
    /// Server mode; with `verifyPeer` a client certificate, when sent, is verified once.
    void SetServerMode(bool verifyPeer);
    /// Sends `name` as server name indication and makes it the name the peer's certificate must
    /// match (null: neither); false when OpenSSL refuses it.
    bool SetExpectedHost(const char* name);
    /// Makes the address (its text) the one the peer's certificate must name (null: none); false
    /// when OpenSSL refuses it.
    bool SetExpectedIP(const char* ip);

    /// Verifies the peer against a store of its own: the platform's default locations and the PEM file
    /// and/or folder given (null: none); false, leaving the verification as it was, when one cannot be
    /// loaded.
    bool SetTrustedCALocation(const char* caFile, const char* caFolder);

    /// One operation each; `outCount` receives the bytes moved. On eFailed, `outErrno` receives the
    /// errno of a failed system call (0 when the failure is OpenSSL's own).
    EResult Read(void* buffer, uint32_t length, uint32_t& outCount, int& outErrno);
    EResult Write(const void* data, uint32_t length, uint32_t& outCount, int& outErrno);
    EResult HandShake(int& outErrno);
    bool IsHandshakeDone() const;
    /// OpenSSL's text of the verification result that refused the peer's certificate; null when none did.
    const char* GetVerificationFailure() const;
    uint32_t GetPending() const;
    /// Sends the close notification; the result is ignored.
    void Shutdown();

    ssl_st* GetConnection() const { return fConnection; }

private:
    explicit XConnection(ssl_st* connection);
    EResult _Result(int returned, int& outErrno) const;
    /// One read or write through `call`, which answers the library's result and the bytes moved.
    template <class Call> EResult _Transfer(Call call, uint32_t& outCount, int& outErrno);

    ssl_st* fConnection;
};

} // namespace corv
