// XBsdTCPSocket over BSD sockets and poll().
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/mac/XBsdDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corv {

namespace {

// Makes, uses and closes TCP sockets for clients and servers. A client goes from
// NewClientConnectedSock through _ConnectToFirst to Connect, trying addresses in turn against one
// clock; a server goes through Listen, and Accept then makes a new object for each connection.
// WaitFor does the waiting for these and for the timed transfers, which pair it with DoRead or
// DoWrite. Connect, Listen and Accept set fState, which later decides the address GetIP reports
// and the kind of TLS delegate made. The destructor does not close the descriptor, so a socket
// that owns one needs Close before delete.
int32_t ElapsedSince(uint32_t start) { return int32_t(VSystem::_DeltaCount(start, VSystem::GetCurrentTime())); }

/// Pauses the caller: through the fiber scheduler for a fiber, else the thread sleeps.
void Pause(int32_t milliseconds) {
    // Putting the thread to sleep would also stop the other fibers that run on it.
    if (VTaskMgr::_CurrentTaskIsFiber())
        VTask::Sleep(milliseconds);
    else
        VSystem::Delay(milliseconds);
}

/// Closes a descriptor once: on this platform a close interrupted by a signal has released it all the same.
int CloseOnce(int fd) { return XBsdDescriptor::Close(fd); }

/// The errno of a read or write on a descriptor that is gone.
bool IsGoneError(int err) { return err == ECONNRESET || err == ENOTSOCK || err == EBADF; }

// A set other than read or write watches for urgent data.
short PollEvents(XBsdTCPSocket::FdSet set) {
    switch (set) {
    case XBsdTCPSocket::kREAD_SET:
        return POLLIN;
    case XBsdTCPSocket::kWRITE_SET:
        return POLLOUT;
    default:
        return POLLPRI;
    }
}

// Only switches options on, as the value passed is fixed at 1.
[[nodiscard]] VError SetOption(int fd, int level, int name) {
    const int on = 1;
    return setsockopt(fd, level, name, &on, sizeof(on)) == 0 ? VE_OK : ThrowLastPosixError();
}

} // namespace

// Takes the descriptor as it is, with no check and no change of its mode.
XBsdTCPSocket::XBsdTCPSocket(int32_t fd) : fSocket(fd) {}

// Gives back the reference to the chain taken by PromoteToSSL. The descriptor is left open, which
// lets the factory methods delete an object whose descriptor they have closed themselves or must
// leave to the caller.
XBsdTCPSocket::~XBsdTCPSocket() {
    if (fChain != nullptr)
        fChain->Release();
}

// Both rounds count from the same start, so `wholeMs` also covers the name queries. The caller
// owns the returned socket; null means that no address could be reached.
XBsdTCPSocket* XBsdTCPSocket::NewClientConnectedSock(const VString& host, int32_t port, int32_t timeoutMs,
                                                     int32_t wholeMs) {
    const uint32_t start = VSystem::GetCurrentTime();
    VNetAddressList addresses;
    (void)addresses.FromDnsQuery(host, port);
    // A query that failed or found nothing leaves no address to try, and the fallback below still
    // gets its chance.
    if (XBsdTCPSocket* made = _ConnectToFirst(addresses, host, timeoutMs, start, wholeMs))
        return made;
    // A name whose IPv6 addresses all refuse may still be reached at an IPv4 one (a server listening on
    // 127.0.0.1 for "localhost", which names ::1 first).
    const VIpPolicyRules rules = ServerNetTools::GetIpPolicyRules();
    if (!rules.ResolveWithV4Fallback() || !rules.HasV4Stack())
        return nullptr;
    // The second query asks for IPv4 only, with the same stacks as the current policy.
    const VIpPolicyRules v4Only(IP_POLICY_V4_ONLY, rules.GetStacks());
    VNetAddressList v4;
    (void)XBsdAddrDnsQuery::FillAddrList(v4, host, port, XBsdAddrDnsQuery::eTCP, &v4Only);
    VNetAddressList untried;
    for (const VNetAddress& address : v4) {
        bool tried = false;
        for (const VNetAddress& earlier : addresses)
            tried = tried || earlier.GetIP().EqualToStringRaw(address.GetIP());
        if (!tried)
            untried.PushXNetAddr(address.GetXAddr());
    }
    return untried.empty() ? nullptr : _ConnectToFirst(untried, host, timeoutMs, start, wholeMs);
}

// Here the clock starts at the call, since the addresses are known already.
XBsdTCPSocket* XBsdTCPSocket::NewClientConnectedSock(const VNetAddressList& addresses, const VString& host,
                                                     int32_t timeoutMs, int32_t wholeMs) {
    return _ConnectToFirst(addresses, host, timeoutMs, VSystem::GetCurrentTime(), wholeMs);
}

// Tries the addresses in list order and returns the first that connects. A negative `wholeMs`
// means no overall limit; each address then gets the full `timeoutMs`.
XBsdTCPSocket* XBsdTCPSocket::_ConnectToFirst(const VNetAddressList& addresses, const VString& host, int32_t timeoutMs,
                                              uint32_t start, int32_t wholeMs) {
    bool tried = false;
    for (const VNetAddress& address : addresses) {
        int32_t limitMs = timeoutMs;
        if (wholeMs >= 0) {
            const int32_t left = wholeMs - ElapsedSince(start);
            // The first address gets its poll at least; the others only while time is left.
            if (left <= 0 && tried)
                return nullptr;
            // With `timeoutMs` 3000, `wholeMs` 5000 and 4000 ms spent, 1000 ms are left and become
            // the limit. If the time is already over for the first address, the limit is 0, which
            // still allows one poll.
            limitMs = std::min(limitMs, std::max(left, 0));
        }
        tried = true;
        const int fd = socket(address.GetPfFamily(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            // One family may be missing on this machine while another works, so the next address
            // is still tried.
            ThrowLastPosixError();
            continue;
        }
        // Sends pass MSG_NOSIGNAL: this platform has no socket option against SIGPIPE.
        if (SetOption(fd, IPPROTO_TCP, TCP_NODELAY) != VE_OK || SetOption(fd, SOL_SOCKET, SO_KEEPALIVE) != VE_OK) {
            CloseOnce(fd);
            return nullptr;
        }
        XBsdTCPSocket* made = new (std::nothrow) XBsdTCPSocket(fd);
        if (made == nullptr) {
            CloseOnce(fd);
            return nullptr;
        }
        // Connect leaves the descriptor open when it fails, so it is closed here before the object
        // goes.
        if (made->Connect(address, limitMs) != VE_OK) {
            (void)made->Close(false);
            delete made;
            continue;
        }
        made->fServicePort = address.GetPort();
        // The host is kept only if it is a real name, for the TLS delegate to check the server
        // against. For a literal, fHost stays empty and the address is checked instead.
        if (!ServerNetTools::IsAny(host) && !ServerNetTools::IsIPv4(host) && !ServerNetTools::IsIPv6(host))
            made->fHost = host;
        return made;
    }
    return nullptr;
}

// The socket is made non-blocking so that the time limit can apply: connect only starts the
// attempt and WaitFor waits for its end. Blocking mode comes back only on success; after a failure
// the socket has to be closed.
VError XBsdTCPSocket::Connect(const VNetAddress& address, int32_t timeoutMs) {
    VError error = SetBlocking(false);
    if (error != VE_OK)
        return error;
    const int fd = GetRawSocket();
    int connected;
    do {
        connected = connect(fd, address.GetXAddr().GetSockAddr(), address.GetAddrLen());
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        // EALREADY can follow an interrupted connect: the attempt goes on in the system, and the
        // repeated call finds it under way.
        if (errno != EINPROGRESS && errno != EALREADY)
            return ThrowLastPosixError();
        error = WaitFor(fd, kWRITE_SET, timeoutMs);
        if (error != VE_OK)
            return error;
        // Write readiness comes with the outcome of the attempt, which the socket keeps as its error.
        int pending = 0;
        socklen_t size = sizeof(pending);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
            return ThrowLastPosixError();
        if (pending != 0 && pending != EISCONN)
            return ThrowPosixError(pending);
    }
    // From here on GetIP gives the peer's address and a TLS delegate is made for the client side.
    fState = eStateConnectedClient;
    return SetBlocking(true);
}

// Answers VE_OK as soon as poll reports something on the descriptor, errors and hang-ups included,
// so the next call on the socket has to find out which it was. A time-out of 0 polls once.
// `outElapsedMs` is not written when the descriptor is -1 or the time-out negative, so callers set
// it beforehand.
VError XBsdTCPSocket::WaitFor(int32_t fd, FdSet set, int32_t timeoutMs, int32_t* outElapsedMs) {
    if (fd == -1)
        return VE_SRVR_SOCKET_GONE;
    if (timeoutMs < 0)
        return VE_SRVR_TIMEOUT;
    const uint32_t start = VSystem::GetCurrentTime();
    // A fiber must not block its thread: it polls and hands over between polls. A thread waits in the
    // poll itself, so that it wakes as soon as the descriptor is ready.
    const bool fiber = VTaskMgr::_CurrentTaskIsFiber();
    for (int32_t i = 0;; ++i) {
        const int32_t spent = ElapsedSince(start);
        pollfd watched = {fd, PollEvents(set), 0};
        // The time already spent is taken off, so that an interrupted poll does not start the full
        // wait again.
        const int ready = poll(&watched, 1, fiber ? 0 : std::max<int32_t>(0, timeoutMs - spent));
        if (ready < 0 && errno == EINTR)
            continue;
        const int32_t elapsed = ElapsedSince(start);
        if (outElapsedMs != nullptr)
            *outElapsedMs = elapsed;
        if (ready < 0)
            return ThrowLastPosixError();
        // POLLNVAL means that the number is not an open descriptor, so it is reported as EBADF and
        // not as ready.
        if (ready > 0)
            return (watched.revents & POLLNVAL) != 0 ? ThrowPosixError(EBADF) : VE_OK;
        if (elapsed >= timeoutMs)
            return VE_SRVR_TIMEOUT;
        if (fiber) {
            // The first ten rounds only yield, for a quick answer. After that the sleep grows by 1
            // ms every ten rounds: 1 ms for rounds 10 to 19, 2 ms for 20 to 29. The last sleep may
            // therefore run a little past the limit.
            if (i < 10)
                VTaskMgr::Yield();
            else
                VTask::Sleep(i / 10);
        }
    }
}

VError XBsdTCPSocket::WaitForConnect(int32_t timeoutMs, int32_t* outElapsedMs) {
    return WaitFor(GetRawSocket(), kWRITE_SET, timeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForWrite(int32_t timeoutMs, int32_t* outElapsedMs) {
    return WaitFor(GetRawSocket(), kWRITE_SET, timeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForAccept(int32_t timeoutMs, int32_t* outElapsedMs) {
    return WaitFor(GetRawSocket(), kREAD_SET, timeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForRead(int32_t timeoutMs, int32_t* outElapsedMs) {
    return WaitFor(GetRawSocket(), kREAD_SET, timeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::SetBlocking(bool blocking) { return XBsdDescriptor::SetBlocking(GetRawSocket(), blocking); }

// Answers false on failure too, with the error pushed, so false alone does not prove that the
// socket is non-blocking.
bool XBsdTCPSocket::IsBlocking() {
    const int flags = fcntl(GetRawSocket(), F_GETFL);
    if (flags == -1) {
        ThrowLastPosixError();
        return false;
    }
    return (flags & O_NONBLOCK) == 0;
}

VError XBsdTCPSocket::SetNoDelay(bool noDelay) {
    const int value = noDelay ? 1 : 0;
    return setsockopt(GetRawSocket(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0 ? VE_OK
                                                                                            : ThrowLastPosixError();
}

// Tells whether the stream is still open, not whether data is waiting: an empty but open
// connection also gives true. False means the end of the stream or an error. The peeked byte stays
// in place for the next read.
bool XBsdTCPSocket::IsReadable() {
    char byte;
    ssize_t peeked;
    do {
        peeked = recv(GetRawSocket(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// `ioLength` holds the room in the buffer on entry and the bytes received on return, which may be
// fewer than asked. It is 0 on every failure.
VError XBsdTCPSocket::DoRead(void* buffer, uint32_t* ioLength) {
    if (buffer == nullptr || ioLength == nullptr) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    }
    // Without this, a receive of 0 bytes would return 0 and be taken for the end of the stream.
    if (*ioLength == 0)
        return VE_OK;
    ssize_t received;
    do {
        received = recv(GetRawSocket(), buffer, *ioLength, 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        *ioLength = uint32_t(received);
        return VE_OK;
    }
    *ioLength = 0;
    // The peer's close and an empty non-blocking socket are ordinary outcomes, so both are
    // returned without pushing an error.
    if (received == 0)
        return VE_SRVR_PEER_CLOSED;
    // Saved at once, because later calls may change errno.
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        return VE_SRVR_WOULD_BLOCK;
    return vThrowPosixCombo(IsGoneError(err) ? VE_SRVR_SOCKET_GONE : VE_SRVR_RECEIVE_FAILED, err);
}

// May send only a part: `ioLength` then holds the bytes taken, and the caller has to send the
// rest. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
// which by default would end the process.
VError XBsdTCPSocket::DoWrite(const void* data, uint32_t* ioLength) {
    if (data == nullptr || ioLength == nullptr) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    }
    const ssize_t sent = send(GetRawSocket(), data, *ioLength, MSG_NOSIGNAL);
    if (sent >= 0) {
        *ioLength = uint32_t(sent);
        return VE_OK;
    }
    *ioLength = 0;
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        return VE_SRVR_WOULD_BLOCK;
    return vThrowPosixCombo(IsGoneError(err) ? VE_SRVR_SOCKET_GONE : VE_SRVR_SEND_FAILED, err);
}

// Waits for readiness, makes one transfer and repeats only if the transfer would block. A part
// transferred ends the loop as a success. The time given out sums the waits and pauses, not the
// transfer itself.
template <class Transfer>
VError XBsdTCPSocket::_TransferWithTimeout(FdSet set, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs,
                                           Transfer transfer) {
    /// The pause after a readiness that brought nothing to transfer.
    constexpr int32_t kRetryPauseMs = 100;
    if (ioLength == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    const uint32_t asked = *ioLength;
    int32_t total = 0;
    int32_t remaining = timeoutMs;
    VError error;
    for (;;) {
        int32_t waited = 0;
        error = WaitFor(GetRawSocket(), set, remaining, &waited);
        total += waited;
        if (error != VE_OK) {
            *ioLength = 0;
            break;
        }
        // Each try starts from the full length, because the one before has set its own to 0.
        uint32_t length = asked;
        error = transfer(&length);
        *ioLength = length;
        if (error != VE_SRVR_WOULD_BLOCK)
            break;
        Pause(kRetryPauseMs);
        // With a time-out of 250 ms and a descriptor that is ready at once but brings nothing,
        // `remaining` goes 150, 50, -50. The fourth wait then times out immediately, after 300 ms
        // in total.
        remaining -= waited + kRetryPauseMs;
        total += kRetryPauseMs;
    }
    if (outElapsedMs != nullptr)
        *outElapsedMs = total;
    return error;
}

VError XBsdTCPSocket::DoReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs) {
    return _TransferWithTimeout(kREAD_SET, ioLength, timeoutMs, outElapsedMs,
                                [this, buffer](uint32_t* length) { return DoRead(buffer, length); });
}

VError XBsdTCPSocket::DoWriteWithTimeout(const void* data, uint32_t* ioLength, int32_t timeoutMs,
                                         int32_t* outElapsedMs) {
    return _TransferWithTimeout(kWRITE_SET, ioLength, timeoutMs, outElapsedMs,
                                [this, data](uint32_t* length) { return DoWrite(data, length); });
}

// Ends the sending side first, then optionally reads what the peer still sends, then closes.
// Closing with unread data can make TCP reset the connection, and the peer could lose the last
// bytes sent to it; `drain` is there to avoid that.
VError XBsdTCPSocket::Close(bool drain) {
    StErrorContextInstaller errors(true, true);
    // The number is taken and replaced by -1 in one step. A second Close finds -1 and gets EBADF,
    // instead of closing a number that the system may have given out again.
    const int fd = fSocket.exchange(-1);
    if (fd == -1)
        return ThrowPosixError(EBADF);
    // A socket marked for TLS is put back in blocking mode before the shutdown. If the flags
    // cannot be read or set, closing goes on all the same.
    if (fIsSSL) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // If the shutdown fails, as on a socket that is not connected, there is nothing to drain.
    if (shutdown(fd, SHUT_WR) == 0 && drain)
        TrashWithTimeout(fd, 3000);
    const int err = CloseOnce(fd);
    return err == 0 ? VE_OK : ThrowPosixError(err);
}

// Leaves the descriptor open and owned by the object, so Close is still needed. A thread waiting
// in a read or poll on it wakes up and finds the end of the stream.
void XBsdTCPSocket::ShutdownBothWays() {
    const int fd = GetRawSocket();
    if (fd != -1)
        shutdown(fd, SHUT_RDWR);
}

// Reads and drops data until the peer closes, an error comes or the time is over. The limit covers
// the whole loop, so a peer that keeps sending cannot prolong it.
void XBsdTCPSocket::TrashWithTimeout(int32_t fd, int32_t timeoutMs, int32_t* outElapsedMs) {
    if (fd == -1 || timeoutMs < 0)
        return;
    const uint32_t start = VSystem::GetCurrentTime();
    for (;;) {
        const int32_t left = timeoutMs - ElapsedSince(start);
        // Exactly 0 ms left still allows one last poll without waiting.
        if (left < 0)
            return;
        pollfd watched = {fd, POLLIN, 0};
        const int ready = poll(&watched, 1, left);
        if (outElapsedMs != nullptr)
            *outElapsedMs = ElapsedSince(start);
        if (ready < 0 && errno == EINTR)
            continue;
        // A time-out gives 0 and ends the draining like an error does.
        if (ready != 1 || (watched.revents & POLLNVAL) != 0)
            return;
        char discarded[1024];
        ssize_t received;
        do {
            received = recv(fd, discarded, sizeof(discarded), 0);
        } while (received < 0 && errno == EINTR);
        if (received <= 0)
            return;
    }
}

// A client socket reports the peer it reached; in any other state, accepted sockets included, the
// local address is reported. The text is empty if the address cannot be read.
VString XBsdTCPSocket::GetIP() const {
    XBsdNetAddr address;
    const int fd = GetRawSocket();
    const VError error = fState == eStateConnectedClient ? address.FromPeerAddr(fd) : address.FromLocalAddr(fd);
    return error == VE_OK ? address.GetIP() : VString();
}

VError XBsdTCPSocket::PromoteToSSL(VKeyCertChain* chain) {
    // The delegates made later present the chain: the socket keeps it alive until then.
    CopyRefCountable(&fChain, chain);
    // Close looks at this flag; the delegate itself is made only by CreateAndGetSSLDelegate.
    fIsSSL = true;
    return VE_OK;
}

// The state picks the side: accepted sockets act as server, connected ones as client, and others
// get null. The caller receives the delegate as a plain pointer, and it works on this socket's
// descriptor.
VSslDelegate* XBsdTCPSocket::CreateAndGetSSLDelegate() {
    const int fd = GetRawSocket();
    if (fState == eStateAccepted)
        return VSslDelegate::NewServerDelegate(fd, fChain, false);
    if (fState != eStateConnectedClient)
        return nullptr;
    VSslDelegate* delegate = VSslDelegate::NewClientDelegate(fd, fChain);
    if (delegate == nullptr)
        return nullptr;
    // A client always checks whom it reached: the name it asked for, else the address it connected to.
    VError error;
    if (!fHost.IsEmpty()) {
        error = delegate->SetServerNameIdentification(fHost);
    } else {
        const VString ip = GetIP();
        // An address that cannot be read counts as a failure, because there would be nothing to
        // check the server against.
        error = ip.IsEmpty() ? VE_SRVR_TLS_CANNOT_CREATE_CONNECTION : delegate->SetServerIPVerification(ip);
    }
    if (error != VE_OK) {
        // A client delegate without a name or address to verify is never handed out.
        delete delegate;
        return nullptr;
    }
    return delegate;
}

// ---- Listening and accepting -----------------------------------------------------------------------

XBsdTCPSocket* XBsdTCPSocket::NewServerListeningSock(const VNetAddress& address, int32_t fd, bool reuseAddress) {
    // -1 asks for a new socket. Any other descriptor is taken as already bound and stays the
    // caller's if this method fails, so only one made here is closed below.
    const bool made = fd == -1;
    if (made) {
        fd = socket(address.GetPfFamily(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            ThrowLastPosixError();
            return nullptr;
        }
    }
    XBsdTCPSocket* listening = new (std::nothrow) XBsdTCPSocket(fd);
    if (listening == nullptr) {
        if (made)
            CloseOnce(fd);
        _ThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    // Accept waits by polling, so the listening socket is non-blocking from the start.
    if (listening->Listen(address, !made, reuseAddress) != VE_OK || listening->SetBlocking(false) != VE_OK) {
        if (made)
            CloseOnce(fd);
        delete listening;
        return nullptr;
    }
    // The port listened on, which the system chooses when asked for port 0.
    XBsdNetAddr local;
    listening->fServicePort = local.FromLocalAddr(fd) == VE_OK ? local.GetPort() : address.GetPort();
    return listening;
}

// Listens on the "any" address that the network tools give for this port.
XBsdTCPSocket* XBsdTCPSocket::NewServerListeningSock(int32_t port, int32_t fd, bool reuseAddress) {
    VNetAddress address;
    (void)address.FromAnyIpAndPort(port);
    return NewServerListeningSock(address, fd, reuseAddress);
}

// An already bound descriptor goes straight to listen. For a new one the options come before bind,
// since bind is what applies them to the port.
VError XBsdTCPSocket::Listen(const VNetAddress& address, bool alreadyBound, bool reuseAddress) {
    /// The connections the system keeps waiting for Accept.
    constexpr int kBacklog = 128;
    const int fd = GetRawSocket();
    if (!alreadyBound) {
        // Set both ways, so that the system's default plays no part.
        const int v6Only = ServerNetTools::WithV4MappedV6() ? 0 : 1;
        if (address.IsV6() && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof(v6Only)) != 0)
            return ThrowLastPosixError();
        const VError reused = reuseAddress ? SetOption(fd, SOL_SOCKET, SO_REUSEADDR) : VE_OK;
        if (reused != VE_OK)
            return reused;
        if (bind(fd, address.GetXAddr().GetSockAddr(), address.GetAddrLen()) != 0)
            return ThrowLastPosixError();
    }
    if (listen(fd, kBacklog) != 0)
        return ThrowLastPosixError();
    fState = eStateListening;
    return VE_OK;
}

// A time-out of 0 skips the wait and tries at once; a negative one gives null. The new socket is
// the caller's, in blocking mode.
XBsdTCPSocket* XBsdTCPSocket::Accept(int32_t timeoutMs) {
    if (timeoutMs != 0 && WaitForAccept(timeoutMs) != VE_OK)
        return nullptr;
    // Done after the wait as well, because a connection seen by poll may be gone before accept4,
    // which would then block.
    if (SetBlocking(false) != VE_OK)
        return nullptr;
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    int fd;
    do {
        fd = accept4(GetRawSocket(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno != 0)
            ThrowLastPosixError();
        return nullptr;
    }
    // Sends pass MSG_NOSIGNAL: this platform has no socket option against SIGPIPE.
    if ((peer.ss_family != AF_INET && peer.ss_family != AF_INET6) || SetOption(fd, IPPROTO_TCP, TCP_NODELAY) != VE_OK ||
        SetOption(fd, SOL_SOCKET, SO_KEEPALIVE) != VE_OK) {
        // No object owns the new descriptor yet, so it is closed directly.
        CloseOnce(fd);
        return nullptr;
    }
    XBsdTCPSocket* accepted = new (std::nothrow) XBsdTCPSocket(fd);
    if (accepted == nullptr) {
        CloseOnce(fd);
        _ThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    // Marks the server side, which makes CreateAndGetSSLDelegate ask for a server delegate.
    accepted->fState = eStateAccepted;
    if (accepted->SetBlocking(true) != VE_OK) {
        (void)accepted->Close(false);
        delete accepted;
        return nullptr;
    }
    // The accepted socket carries the port listened on, not the peer's own port.
    accepted->fServicePort = fServicePort;
    return accepted;
}

} // namespace corv
