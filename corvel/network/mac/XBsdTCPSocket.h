// XBsdTCPSocket: a TCP socket over one BSD descriptor, client side.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VKeyCertChain;
class VNetAddress;
class VNetAddressList;
class VSslDelegate;

/// A TCP socket over one descriptor. Its creator owns it and calls Close before deleting it: the
/// destructor does not close the descriptor. Used by one task at a time, except that Close may be
/// called while another task waits on the descriptor (the descriptor is taken once, atomically).
///
/// Errors: a failed system call pushes ('POSX', errno) and then the 'srvr' code; would block (52),
/// peer closed (59), time-out (50) and a wait on a closed descriptor (51) are returned without
/// pushing. Time-outs are in milliseconds; 0 means a single poll. Reads and writes make one system
/// call and report its count; sends never raise SIGPIPE.
class XBsdTCPSocket : public VObject {
public:
    /// What a wait watches.
    enum FdSet : int32_t { kREAD_SET = 0, kWRITE_SET = 1, kEXCEPT_SET = 2 };
    /// The socket's role.
    enum EState : int32_t { eStateNone = 0, eStateListening = 1, eStateAccepted = 2, eStateConnectedClient = 3 };

    /// Resolves `host` under the IP policy and connects to each address in turn, each with the whole
    /// `timeoutMs`, until one connects: a blocking, connected client socket with TCP_NODELAY and
    /// SO_KEEPALIVE, whose host text is `host` unless that is an address text. Under the policy of IPv6
    /// names with an IPv4 fallback, a name none of whose addresses connects is tried at its IPv4 addresses
    /// that the policy passed over. With `wholeMs` of 0 or more, the resolution and all the attempts
    /// together take no longer than that: each address gets at most what is left of it, and none is tried
    /// once it is used up. Null when nothing connects; the attempts' errors stay pushed (a time-out leaves
    /// none).
    static XBsdTCPSocket* NewClientConnectedSock(const VString& host, int32_t port, int32_t timeoutMs,
                                                 int32_t wholeMs = -1);
    /// The same for the addresses of `host` given in `addresses`, in their order.
    static XBsdTCPSocket* NewClientConnectedSock(const VNetAddressList& addresses, const VString& host,
                                                 int32_t timeoutMs, int32_t wholeMs = -1);
    /// Does not close the descriptor; releases the chain of PromoteToSSL.
    ~XBsdTCPSocket() override;
    XBsdTCPSocket(const XBsdTCPSocket&) = delete;
    XBsdTCPSocket& operator=(const XBsdTCPSocket&) = delete;

    /// A non-blocking connect that waits for write readiness at most `timeoutMs`; the socket is
    /// blocking again after a success. A time-out returns ('srvr', 50) without pushing.
    [[nodiscard]] VError Connect(const VNetAddress& address, int32_t timeoutMs);

    /// Waits until `fd` is ready for the set, at most `timeoutMs` (0: one poll). ('srvr', 51) for a
    /// descriptor of -1 and ('srvr', 50) for a negative time-out or when the time is up, neither
    /// pushed; a failed poll pushes and returns ('POSX', errno). `outElapsedMs` receives the time spent.
    [[nodiscard]] static VError WaitFor(int32_t fd, FdSet set, int32_t timeoutMs, int32_t* outElapsedMs = nullptr);
    [[nodiscard]] VError WaitForConnect(int32_t timeoutMs, int32_t* outElapsedMs = nullptr);
    [[nodiscard]] VError WaitForWrite(int32_t timeoutMs, int32_t* outElapsedMs = nullptr);
    [[nodiscard]] VError WaitForAccept(int32_t timeoutMs, int32_t* outElapsedMs = nullptr);
    [[nodiscard]] VError WaitForRead(int32_t timeoutMs, int32_t* outElapsedMs = nullptr);

    /// O_NONBLOCK cleared (blocking) or set; a failure pushes and returns ('POSX', errno).
    [[nodiscard]] VError SetBlocking(bool blocking);
    /// Whether O_NONBLOCK is clear; false, with ('POSX', errno) pushed, when it cannot be read.
    bool IsBlocking();
    [[nodiscard]] VError SetNoDelay(bool noDelay);
    /// The connection is alive: a byte is waiting or a read would block; false when the peer closed
    /// it or an error is pending. Does not consume anything.
    bool IsReadable();

    /// One receive of at most *ioLength bytes. *ioLength becomes the count, 0 on failure. A length of
    /// 0 returns 0 at once. The peer's close: ('srvr', 59); would block: ('srvr', 52); a reset, closed
    /// or wrong descriptor: ('srvr', 51) pushed with its errno; another failure ('srvr', 53).
    /// Null pointers: ('corv', 3) pushed.
    [[nodiscard]] VError Read(void* buffer, uint32_t* ioLength) { return DoRead(buffer, ioLength); }
    /// One send of *ioLength bytes (a send of 0 bytes included). *ioLength becomes the count sent,
    /// which may be smaller, 0 on failure. Would block: ('srvr', 52); reset, closed or wrong
    /// descriptor: ('srvr', 51); another failure ('srvr', 54); a null pointer ('corv', 3).
    [[nodiscard]] VError Write(const void* data, uint32_t* ioLength) { return DoWrite(data, ioLength); }
    /// Waits for read readiness and reads once, trying again after 100 ms while ready without data,
    /// until `timeoutMs` is used up (then ('srvr', 50)). `outElapsedMs` receives the time spent.
    [[nodiscard]] VError ReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                         int32_t* outElapsedMs = nullptr) {
        return DoReadWithTimeout(buffer, ioLength, timeoutMs, outElapsedMs);
    }
    /// The same for writing; the count may be smaller than asked.
    [[nodiscard]] VError WriteWithTimeout(const void* data, uint32_t* ioLength, int32_t timeoutMs,
                                          int32_t* outElapsedMs = nullptr) {
        return DoWriteWithTimeout(data, ioLength, timeoutMs, outElapsedMs);
    }
    /// Takes the descriptor once (a second Close returns ('POSX', EBADF) pushed), shuts the sending
    /// side down, drains pending input for at most 3000 ms when asked, and closes the descriptor once.
    [[nodiscard]] VError Close(bool drain);
    /// Shuts both directions down without closing the descriptor: a read or write that another task has waiting
    /// on it ends at once, and later ones fail. Failures (a connection already gone) are ignored.
    void ShutdownBothWays();
    /// Reads and discards input from `fd` until the end of the stream, an error, nothing more within
    /// the time left, or `timeoutMs` has passed.
    static void TrashWithTimeout(int32_t fd, int32_t timeoutMs, int32_t* outElapsedMs = nullptr);

    [[nodiscard]] VError DoRead(void* buffer, uint32_t* ioLength);
    [[nodiscard]] VError DoWrite(const void* data, uint32_t* ioLength);
    [[nodiscard]] VError DoReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs);
    [[nodiscard]] VError DoWriteWithTimeout(const void* data, uint32_t* ioLength, int32_t timeoutMs,
                                            int32_t* outElapsedMs);

    int32_t GetRawSocket() const { return fSocket.load(); }
    int32_t GetPort() const { return fServicePort; }
    int32_t GetServicePort() const { return fServicePort; }
    [[nodiscard]] VError SetServicePort(int32_t port) {
        fServicePort = port;
        return VE_OK;
    }
    int32_t GetState() const { return fState; }
    bool IsSSL() const { return fIsSSL; }
    /// The host text the client socket was opened for; empty for an address literal. A client's delegate sends
    /// it as server name and checks the server's certificate against it.
    const VString& GetHost() const { return fHost; }
    void SetHost(const VString& host) { fHost = host; }
    /// The peer's address text for a connected client, the local one otherwise; empty on failure.
    VString GetIP() const;

    // ---- Listening and accepting.

    /// A new non-blocking socket listening on `address` (backlog 128), owned by the caller, or null with
    /// the reason pushed. With `fd` of -1 a descriptor of the address's family is made (and closed again
    /// on failure); a given descriptor is taken as already bound and stays its owner's on failure. An
    /// IPv6 socket takes IPv4 clients through mapped addresses only under policies 2 and 3. The service
    /// port is the port listened on (the one the system chose for port 0).
    static XBsdTCPSocket* NewServerListeningSock(const VNetAddress& address, int32_t fd, bool reuseAddress);
    /// The same on the any address of `port` ("::" under policies 3 and 4, else 0.0.0.0).
    static XBsdTCPSocket* NewServerListeningSock(int32_t port, int32_t fd, bool reuseAddress);
    /// Unless already bound: IPV6_V6ONLY for IPv6 outside policies 2 and 3, SO_REUSEADDR when asked,
    /// bind. Then listen; the state becomes listening. The first failure pushes and returns
    /// ('POSX', errno).
    [[nodiscard]] VError Listen(const VNetAddress& address, bool alreadyBound, bool reuseAddress);
    /// The next connection of a listening socket: a new blocking socket with TCP_NODELAY and
    /// SO_KEEPALIVE in the accepted state, with the listener's service port, owned by the caller. With
    /// `timeoutMs` above 0 it first waits that long for a connection; with 0 it takes one only when
    /// one is waiting (else null, with ('POSX', EAGAIN) pushed). Null on failure; a connection that
    /// cannot be prepared is closed at once.
    XBsdTCPSocket* Accept(int32_t timeoutMs);

    /// Remembers the chain (retained until the socket goes or is promoted again) and marks the socket for TLS;
    /// TLS starts with the delegate.
    [[nodiscard]] VError PromoteToSSL(VKeyCertChain* chain);
    /// A new delegate, owned by the caller: for a connected client, a client that verifies the
    /// server's certificate against the host text (sent as server name) or, for a socket opened for
    /// an address, against the peer's address; for an accepted socket, a server without peer
    /// verification; otherwise null. Null too when the delegate cannot be made (the reason pushed).
    VSslDelegate* CreateAndGetSSLDelegate();

private:
    explicit XBsdTCPSocket(int32_t fd);

    /// The attempts of NewClientConnectedSock for the addresses, `wholeMs` counted from `start` on.
    static XBsdTCPSocket* _ConnectToFirst(const VNetAddressList& addresses, const VString& host, int32_t timeoutMs,
                                          uint32_t start, int32_t wholeMs);

    /// One pass of a timed transfer: wait for `set`, then `transfer` once.
    template <class Transfer>
    [[nodiscard]] VError _TransferWithTimeout(FdSet set, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs,
                                              Transfer transfer);

    std::atomic<int32_t> fSocket;
    int32_t fServicePort = -1;
    int32_t fState = eStateNone;
    VKeyCertChain* fChain = nullptr;
    bool fIsSSL = false;
    VString fHost;
};

} // namespace corv
