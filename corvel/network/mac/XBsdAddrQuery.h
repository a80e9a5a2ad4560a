// The platform's address queries: the local interfaces (getifaddrs) and name resolution (getaddrinfo).
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/network/IpPolicy.h"

#include <cstdint>

namespace corv {

class VNetAddressList;
class VString;

/// The local interface addresses.
class XBsdAddrLocalQuery {
public:
    XBsdAddrLocalQuery() = delete;
    /// Appends, in the system's order, the addresses of the family of every interface that is up and
    /// neither loopback nor point-to-point, with its interface index. ('srvr', 32) with the errno
    /// when the interfaces cannot be listed, else 0.
    [[nodiscard]] static VError FillAddrList(VNetAddressList& list, IPFamily family);
};

/// Name resolution under the IP policy.
class XBsdAddrDnsQuery {
public:
    /// The transport whose answers a query keeps.
    enum EProtocol : int32_t { eTCP = 0, eUDP = 1 };

    XBsdAddrDnsQuery() = delete;
    /// Appends the addresses of `host` with `port` (0 or -1: none) to `list`, never removing what it
    /// held. With a port, a literal the policy allows is taken as it is; otherwise the resolver is
    /// asked and its answers filtered (VNetAddressList::AppendResolverAnswers). ('corv', 3) for a host
    /// of 255 bytes of UTF-8 or more or a port outside 0 to 65535; ('POSX', errno) when the resolver
    /// fails with errno set; 0 otherwise, also when nothing usable was found. `rules` (null: the network
    /// manager's) decide what is kept.
    [[nodiscard]] static VError FillAddrList(VNetAddressList& list, const VString& host, int32_t port,
                                             EProtocol protocol, const VIpPolicyRules* rules = nullptr);
};

} // namespace corv
