// XBsdUDPSocket over BSD sockets.
#include "corvel/network/mac/XBsdUDPSocket.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/mac/XBsdDescriptor.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/socket.h>

namespace corv {

namespace {

// Opens datagram sockets for IPv4 broadcast and for multicast groups, and moves one datagram per
// call through them. Both factories open a descriptor, set its options, bind it and hand it to
// _Adopt; a failure after the opening goes through Abandon, so the descriptor ends either in the
// returned object or closed. Read and Write sort errno alike: would block is returned quietly,
// while other failures push errno with a code that tells a gone descriptor from a failed transfer.
// Close leaves -1 in the object, so a later transfer fails with EBADF and reports the socket as
// gone.
bool IsGoneError(int err) { return err == ECONNRESET || err == ENOTSOCK || err == EBADF; }

bool SetOption(int fd, int level, int name) {
    const int on = 1;
    return setsockopt(fd, level, name, &on, sizeof(on)) == 0;
}

/// A new UDP descriptor of the family, or -1 with ('POSX', errno) pushed.
int NewDatagramDescriptor(int family) {
    // SOCK_CLOEXEC sets the flag in the same call, so no program started by another thread can
    // inherit the descriptor in between.
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        ThrowLastPosixError();
    return fd;
}

/// Joins an IPv6 group on every interface that has a global IPv6 address, one interface per name in the
/// order of the names; the last interface's errno, ENODEV when there is none.
int JoinOnGlobalInterfaces(int fd, const VNetAddress& group) {
    VNetAddressList interfaces;
    (void)interfaces.FromLocalInterfaces(IP_FAMILY_BY_POLICY);
    // Keyed by name because an interface can have several global addresses: with two on eth0,
    // emplace keeps the first and the group is joined there once. A second join on the same
    // interface would fail and could become the result.
    std::map<std::string, int32_t> byName;
    for (const VNetAddress& address : interfaces) {
        // An index of 0 would leave the choice of interface to the system, so such entries are
        // passed over.
        if (address.IsV6() && !address.IsLocal() && !address.IsLoopBack() && address.GetIndex() > 0)
            byName.emplace(internal::ToUTF8(address.GetName()), address.GetIndex());
    }
    int err = ENODEV;
    for (const auto& [name, index] : byName) {
        ipv6_mreq membership = {};
        std::memcpy(&membership.ipv6mr_multiaddr, group.GetXAddr().GetV6(), sizeof(membership.ipv6mr_multiaddr));
        membership.ipv6mr_interface = unsigned(index);
        const unsigned outgoing = unsigned(index);
        // The second option also makes this interface the outgoing one, so the last interface to
        // get through both calls stays the one for sending. When the join fails, && skips the
        // second call and errno is still the join's.
        const bool joined = setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &membership, sizeof(membership)) == 0 &&
                            setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &outgoing, sizeof(outgoing)) == 0;
        // errno is read before the text and the debug message are made, since either could change
        // it.
        err = joined ? 0 : errno;
        const VString text(name.c_str());
        DebugMsg(joined ? "Subscribed multicast on interface %S\n" : "Fail to subscribe to multicast on interface %S\n",
                 &text);
    }
    return err;
}

/// Closes the descriptor and answers null, for the failures of the constructors.
XBsdUDPSocket* Abandon(int fd) {
    XBsdDescriptor::Close(fd);
    return nullptr;
}

} // namespace

XBsdUDPSocket::XBsdUDPSocket(int32_t fd) : fSocket(fd) {}

XBsdUDPSocket::~XBsdUDPSocket() = default;

XBsdUDPSocket* XBsdUDPSocket::NewBroadcastSock(const VString& /*text*/, int32_t port) {
    const int fd = NewDatagramDescriptor(AF_INET);
    if (fd < 0)
        return nullptr;
    // SO_REUSEPORT has to be set before bind to let several sockets share the port.
    if (!SetOption(fd, SOL_SOCKET, SO_REUSEPORT) || !SetOption(fd, SOL_SOCKET, SO_BROADCAST))
        return Abandon(fd);
    VNetAddress local(uint32_t(htonl(INADDR_ANY)), port);
    if (bind(fd, local.GetXAddr().GetSockAddr(), local.GetAddrLen()) != 0) {
        // The error is pushed before Abandon, because closing the descriptor may overwrite errno.
        vThrowPosixCombo(VE_SRVR_BROADCAST_FAILED, errno);
        return Abandon(fd);
    }
    if (XBsdDescriptor::SetBlocking(fd, false) != VE_OK)
        return Abandon(fd);
    return _Adopt(fd);
}

XBsdUDPSocket* XBsdUDPSocket::NewMulticastSock(const VString& group, int32_t port) {
    const VNetAddress local(port);
    const VNetAddress groupAddress(group, port);
    // The family comes from the local any address, so the bind below gets an address that fits the
    // descriptor.
    const int fd = NewDatagramDescriptor(local.GetPfFamily());
    if (fd < 0)
        return nullptr;
    if (!SetOption(fd, SOL_SOCKET, SO_REUSEPORT))
        return Abandon(fd);
    int err;
    // Both the policy and the group's own family must agree: an IPv6 group under a policy that
    // lists only IPv4 falls through to the argument error.
    if (ServerNetTools::ListV6() && groupAddress.IsV6()) {
        err = JoinOnGlobalInterfaces(fd, groupAddress);
    } else if (ServerNetTools::ListV4() && groupAddress.IsV4()) {
        ip_mreq membership = {};
        membership.imr_multiaddr.s_addr = groupAddress.GetXAddr().GetV4();
        membership.imr_interface.s_addr = htonl(INADDR_ANY);
        err = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0 ? 0 : errno;
    } else {
        _ThrowError(VE_NET_INVALID_ARGUMENT);
        _ThrowError(VE_SRVR_MULTICAST_FAILED);
        return Abandon(fd);
    }
    // Binding is tried only after a successful join, so err holds the first of the two steps to
    // fail.
    if (err == 0 && bind(fd, local.GetXAddr().GetSockAddr(), local.GetAddrLen()) != 0)
        err = errno;
    if (err != 0) {
        vThrowPosixCombo(VE_SRVR_MULTICAST_FAILED, err);
        return Abandon(fd);
    }
    return _Adopt(fd);
}

XBsdUDPSocket* XBsdUDPSocket::_Adopt(int32_t fd) {
    XBsdUDPSocket* made = new (std::nothrow) XBsdUDPSocket(fd);
    if (made == nullptr) {
        _ThrowError(VE_MEMORY_FULL);
        return Abandon(fd);
    }
    return made;
}

VError XBsdUDPSocket::SetBlocking(bool blocking) { return XBsdDescriptor::SetBlocking(fSocket, blocking); }

VError XBsdUDPSocket::Close() {
    const int fd = fSocket;
    // Cleared before the close and whatever its outcome: the number may soon belong to another
    // descriptor, which a second close would hit.
    fSocket = -1;
    const int err = XBsdDescriptor::Close(fd);
    return err == 0 ? VE_OK : ThrowPosixError(err);
}

VError XBsdUDPSocket::Read(void* buffer, uint32_t* ioLength, VNetAddress* outSender) {
    if (buffer == nullptr || ioLength == nullptr) {
        // The count is zeroed for a null buffer too, so a caller that looks only at the count sees
        // no data.
        if (ioLength != nullptr)
            *ioLength = 0;
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    }
    sockaddr_storage sender = {};
    socklen_t senderLength = sizeof(sender);
    ssize_t received;
    // A signal that interrupts the wait is not reported; the receive simply starts again.
    do {
        // A datagram longer than the buffer is cut without an error and its rest is lost: 1500
        // bytes read with a length of 512 give 512, and the next call gets the next datagram.
        received = recvfrom(fSocket, buffer, *ioLength, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    } while (received < 0 && errno == EINTR);
    // A count of 0 is an empty datagram and a success here, not the end of a stream as it would be
    // with TCP.
    if (received >= 0) {
        *ioLength = uint32_t(received);
        if (outSender != nullptr)
            outSender->SetAddr(sender);
        return VE_OK;
    }
    *ioLength = 0;
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        return VE_SRVR_WOULD_BLOCK;
    return vThrowPosixCombo(IsGoneError(err) ? VE_SRVR_SOCKET_GONE : VE_SRVR_RECEIVE_FAILED, err);
}

VError XBsdUDPSocket::Write(const void* data, uint32_t length, const VNetAddress& destination) {
    if (data == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    const ssize_t sent =
        sendto(fSocket, data, length, MSG_NOSIGNAL, destination.GetXAddr().GetSockAddr(), destination.GetAddrLen());
    // No count is handed back, since a datagram is sent whole or not at all.
    if (sent >= 0)
        return VE_OK;
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
        return VE_SRVR_WOULD_BLOCK;
    return vThrowPosixCombo(IsGoneError(err) ? VE_SRVR_SOCKET_GONE : VE_SRVR_SEND_FAILED, err);
}

} // namespace corv
