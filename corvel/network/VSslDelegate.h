// VSslDelegate: the TLS side of one socket.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <string>

namespace corv {

class VKeyCertChain;

/// One TLS connection in client or server mode over a socket descriptor that it never owns or closes.
/// Used by one task at a time. Every operation starts with an empty TLS error queue and leaves it empty:
/// a failure pushes one ('srvr', 49) per queued library error (its text in "p1"; a failed system call
/// first as ('POSX', errno)) and then the operation's own code.
class VSslDelegate : public VObject {
public:
    /// The connection object; its body lives with the TLS back end.
    class XConnection;

    /// What the last read or write did; read by endpoints to choose the readiness to wait for.
    enum EState : int32_t {
        eStateDone = 0,
        eStateNew = 1,
        eStateWantsReadable = 2,
        eStateWantsWritable = 3,
        eStatePeerClosed = 4
    };

    /// A client on `fd` that verifies the server's chain against the global context's trust and, with a
    /// chain, presents it (retained while the delegate lives). With a chain that cannot be loaded the
    /// delegate comes without it (the failure is pushed). Null, with ('srvr', 41) pushed, when no
    /// connection object can be made.
    static VSslDelegate* NewClientDelegate(int32_t fd, VKeyCertChain* chain);
    /// A server on `fd` presenting the chain (retained while the delegate lives), else the global
    /// context's default certificate; with `verifyPeer` a client certificate is verified when one is
    /// sent. Null when the connection object cannot be made or the chain cannot be loaded (pushed).
    static VSslDelegate* NewServerDelegate(int32_t fd, VKeyCertChain* chain, bool verifyPeer);
    /// Frees the connection object and releases the chain; does not shut TLS down or close the socket.
    ~VSslDelegate() override;

    /// The host name the client sends as server name indication and that the server's certificate
    /// must match (its whole UTF-8 form). An empty text forgets the previous name. A name the library
    /// refuses pushes its errors and ('srvr', 41): the caller must then not use the delegate.
    [[nodiscard]] VError SetServerNameIdentification(const VString& name);
    /// The address (its text, brackets allowed) that the server's certificate must name, for a client
    /// connected by an address literal. An empty text forgets it; a refused text fails as above.
    [[nodiscard]] VError SetServerIPVerification(const VString& ip);
    /// Makes this connection alone trust, besides the platform's default locations, the certificate
    /// authorities of a PEM file and/or a folder of hashed certificates (an empty text skips it); the
    /// authorities added to the global context do not apply to it then. A location the library cannot
    /// load pushes its errors and ('srvr', 46), and the connection's trust is left as it was.
    [[nodiscard]] VError SetTrustedCALocation(const VString& caFilePath, const VString& caFolderPath);
    /// Runs the handshake. 0 when done or waiting for the peer's data; otherwise the library's errors
    /// and ('corv', 5) pushed.
    [[nodiscard]] VError HandShake();
    /// The zero-length write: runs the handshake when it is not done yet.
    [[nodiscard]] VError DummyWriteToTriggerHandshake();
    /// Decrypted bytes ready to read without touching the socket.
    uint32_t GetBufferedDataLen() const;
    /// Why the peer's certificate was refused in the handshake, in the library's words ("certificate has
    /// expired", "hostname mismatch", "unable to get local issuer certificate"...); empty when it was not.
    VString GetVerificationFailure() const;

    /// One read of at most *ioLength bytes; *ioLength becomes the count (0 on failure). 0 for a length
    /// of 0. The peer's close (with or without close notification) gives ('srvr', 59), pushed; would
    /// block gives ('srvr', 52), not pushed; other failures ('srvr', 42). Null pointers: 42.
    [[nodiscard]] VError Read(void* buffer, uint32_t* ioLength);
    /// One write of *ioLength bytes; *ioLength becomes the count (0 on failure). A length of 0 runs the
    /// handshake when it is not done yet and sends nothing else. Would block: ('srvr', 52), not
    /// pushed; failures ('srvr', 43). A null pointer: 43.
    [[nodiscard]] VError Write(const void* data, uint32_t* ioLength);
    /// Sends the close notification (result ignored). Returns 0. The socket stays open.
    [[nodiscard]] VError Shutdown();

    int32_t GetState() const { return fState; }
    XConnection* GetConnection() const { return fConnection; }

private:
    explicit VSslDelegate(XConnection* connection);
    /// A delegate on `fd` in state 1, or null with ('srvr', 41) pushed.
    static VSslDelegate* NewDelegate(int32_t fd);
    /// The state and the result of one read or write (`result` an XConnection::EResult); failures
    /// push the system's and the library's errors and `failure`.
    [[nodiscard]] VError _Outcome(int32_t result, int err, VError failure);
    /// Gives the stored server name and address to the connection.
    [[nodiscard]] VError _ApplyVerificationTarget();
    /// Retains the chain loaded into the connection.
    void _KeepChain(VKeyCertChain* chain);

    int32_t fState = eStateNew;
    XConnection* fConnection;
    VKeyCertChain* fChain = nullptr;
    /// UTF-8, empty when none.
    std::string fServerName;
    std::string fServerIP;
};

} // namespace corv
