// XBsdUDPSocket: a datagram socket for broadcast and multicast over one BSD descriptor.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

class VNetAddress;

/// A UDP socket. Its creator owns it and calls Close before deleting it: the destructor does not close
/// the descriptor. Used by one task at a time. A failed system call pushes ('POSX', errno) and then the
/// layer's code; would block (52) is returned without pushing.
class XBsdUDPSocket : public VObject {
public:
    /// An IPv4 socket bound to 0.0.0.0 and `port` that may send broadcasts and shares its port
    /// (SO_REUSEPORT); non-blocking. Null on failure: a failed bind pushes ('srvr', 66). `text` is not used.
    static XBsdUDPSocket* NewBroadcastSock(const VString& text, int32_t port);
    /// A socket bound to the any address of `port` that has joined the group `group`: an IPv6 group on
    /// every interface with a global IPv6 address (the last interface's outcome decides) when the policy
    /// lists IPv6, an IPv4 group on the system's choice of interface when it lists IPv4. Blocking. Null
    /// with ('srvr', 21) pushed when the group suits neither, no interface can take it, or joining or
    /// binding fails.
    static XBsdUDPSocket* NewMulticastSock(const VString& group, int32_t port);
    /// Does not close the descriptor.
    ~XBsdUDPSocket() override;
    XBsdUDPSocket(const XBsdUDPSocket&) = delete;
    XBsdUDPSocket& operator=(const XBsdUDPSocket&) = delete;

    /// O_NONBLOCK cleared (blocking) or set; a failure pushes and returns ('POSX', errno).
    [[nodiscard]] VError SetBlocking(bool blocking);
    /// Closes the descriptor once; it is -1 afterwards in any case. A failure pushes and returns
    /// ('POSX', errno).
    [[nodiscard]] VError Close();
    /// One datagram of at most *ioLength bytes; *ioLength becomes its size (0 for an empty datagram, and
    /// on failure) and `outSender`, when given, its sender. Would block: ('srvr', 52); a reset, closed or
    /// wrong descriptor: ('srvr', 51); another failure ('srvr', 53); null pointers ('corv', 3) pushed.
    [[nodiscard]] VError Read(void* buffer, uint32_t* ioLength, VNetAddress* outSender = nullptr);
    /// One datagram of `length` bytes to `destination`. Would block: ('srvr', 52); a reset, closed or
    /// wrong descriptor: ('srvr', 51); another failure ('srvr', 54); null data ('corv', 3) pushed.
    [[nodiscard]] VError Write(const void* data, uint32_t length, const VNetAddress& destination);

    int32_t GetRawSocket() const { return fSocket; }

private:
    explicit XBsdUDPSocket(int32_t fd);
    /// A socket object for the descriptor, or null with the descriptor closed.
    static XBsdUDPSocket* _Adopt(int32_t fd);

    int32_t fSocket;
};

} // namespace corv
