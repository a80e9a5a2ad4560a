// XBsdNetAddr: a BSD socket address of either IP family, with its interface index.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VString.h"

#include <cstdint>

struct in6_addr;
struct sockaddr;
struct sockaddr_in;
struct sockaddr_in6;
struct sockaddr_storage;

namespace corv {

/// A plain value: a 128-byte socket address storage holding an IPv4 or IPv6 address (port and IPv4
/// number in network byte order inside it, flow information and scope id 0 in the addresses built
/// here) and an interface index, -1 when unknown. The storage is opaque here so that no socket header
/// reaches the users of this header.
class XBsdNetAddr {
public:
    /// The address families, as this platform numbers them (AF_INET, AF_INET6).
    enum EFamily : int32_t { eFamilyV4 = 2, eFamilyV6 = 10 };
    static constexpr uint32_t kStorageSize = 128;

    /// All zero (no family), index -1.
    XBsdNetAddr();
    /// A copy of the whole storage, index -1.
    explicit XBsdNetAddr(const sockaddr_storage& storage);
    /// The IPv4 or IPv6 address, the rest zero, index -1.
    explicit XBsdNetAddr(const sockaddr_in& address);
    explicit XBsdNetAddr(const sockaddr_in6& address);
    /// 16 bytes copied for IPv4, 28 for IPv6, nothing for another family; the index as given.
    XBsdNetAddr(const sockaddr* address, int32_t index);
    /// IPv4 from a number in host byte order.
    XBsdNetAddr(uint32_t ipv4HostOrder, int32_t port);

    /// IPv4 from a number already in network byte order. Clears the storage, keeps the index; 0.
    [[nodiscard]] VError FromIP4AndPort(uint32_t ipv4NetworkOrder, int32_t port);
    /// IPv6 from its 16 bytes. Clears the storage, keeps the index; 0.
    [[nodiscard]] VError FromIP6AndPort(const in6_addr& address, int32_t port);
    /// The local or peer address of a connected descriptor (getsockname, getpeername). On failure
    /// ('POSX', errno) is pushed and returned and the address is left as it was; a descriptor of -1
    /// first pushes ('corv', 3).
    [[nodiscard]] VError FromLocalAddr(int32_t fd);
    [[nodiscard]] VError FromPeerAddr(int32_t fd);
    /// A literal, never a host name: IPv4 and then IPv6, each only when the IP policy converts that
    /// version. The first success leaves no error behind; otherwise the last attempt's code is
    /// returned and the attempts' errors stay pushed (('corv', 1) when no attempt was allowed).
    [[nodiscard]] VError FromIpAndPort(const VString& ip, int32_t port);
    /// One attempt in one family: ('corv', 3) for an empty text or a text that is not a literal of
    /// the family (at most 45 bytes of UTF-8 are read), ('srvr', 55) for another family; pushed.
    [[nodiscard]] VError FromIpAndPort(int32_t family, const VString& ip, int32_t port);

    const sockaddr_storage* GetAddr() const;
    const sockaddr* GetSockAddr() const;
    /// 16 for IPv4, 28 for IPv6, 128 otherwise: the length to give to system calls.
    uint32_t GetAddrLen() const;
    int32_t GetPfFamily() const;
    int32_t GetIndex() const { return fIndex; }
    /// Copies the 128 bytes; nothing for null.
    void FillAddrStorage(sockaddr_storage* outStorage) const;
    /// Copies the storage in and keeps the index.
    void SetAddr(const sockaddr_storage& storage);

    /// The address text (inet_ntop); `outVersion`, when given, receives 4 or 6. Another family pushes
    /// ('srvr', 55) and gives an empty text.
    VString GetIP(int32_t* outVersion = nullptr) const;
    /// The port in host order; another family pushes ('srvr', 55) and gives 0.
    int32_t GetPort() const;
    /// The interface name when the index is above 0, else empty.
    VString GetName() const;

    bool IsV4() const;
    bool IsV6() const;
    /// IPv6 in ::ffff:0:0/96.
    bool IsV4MappedV6() const;
    /// The IPv4 number in network byte order, or the last 4 bytes of an IPv6 address.
    uint32_t GetV4() const;
    /// The 16 bytes of an IPv6 address (meaningless for another family).
    const uint8_t* GetV6() const;
    /// 127.0.0.1 exactly, ::1 exactly, and ::ffff:127.0.0.1 when the policy accepts mapped addresses.
    bool IsLoopBack() const;
    /// 0.0.0.0 or ::.
    bool IsAny() const;

    // ---- The platform's text conversions, as they are.

    /// inet_pton: 1 converted, 0 not a literal of the family, -1 with errno set.
    static int32_t InetPtoN(int32_t family, const char* text, void* outAddress);
    /// inet_ntop: the buffer, or null with errno set.
    static const char* InetNtoP(int32_t family, const void* address, char* outText, uint32_t size);

private:
    alignas(8) uint8_t fStorage[kStorageSize];
    int32_t fIndex = -1;
};

} // namespace corv
