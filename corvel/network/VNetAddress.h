// VNetAddress, an IPv4 or IPv6 address with its classification, and VNetAddressList.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/network/IpPolicy.h"
#include "corvel/network/mac/XBsdAddrQuery.h"
#include "corvel/network/mac/XBsdNetAddr.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

/// One socket address. Copied by value. Every operation not described here is the XBsdNetAddr one.
class VNetAddress : public VObject {
public:
    /// The any address with `port`: IPv6 "::" when the policy lists IPv6, else IPv4 0.0.0.0.
    explicit VNetAddress(int32_t port = 0);
    explicit VNetAddress(const sockaddr_storage& storage);
    explicit VNetAddress(const sockaddr_in& address);
    explicit VNetAddress(const sockaddr_in6& address);
    explicit VNetAddress(const XBsdNetAddr& address);
    /// IPv4 from a number in network byte order.
    VNetAddress(uint32_t ipv4NetworkOrder, int32_t port);
    VNetAddress(const in6_addr& address, int32_t port);
    /// A literal; an empty or any-address text means GetAnyIP(). A bad text leaves the address empty
    /// (no family) and its errors pushed.
    VNetAddress(const VString& ip, int32_t port);
    VNetAddress(const VNetAddress& other) = default;
    VNetAddress& operator=(const VNetAddress& other) = default;
    ~VNetAddress() override;

    /// "::" when the policy lists IPv6 or promotes the any address, else "0.0.0.0".
    static VString GetAnyIP();
    /// "::1" when the policy lists IPv6, else "127.0.0.1".
    static VString GetLoopbackIP();

    /// The any address of the listed family (no promotion).
    [[nodiscard]] VError FromAnyIpAndPort(int32_t port);
    [[nodiscard]] VError FromLocalAddr(int32_t fd) { return fAddr.FromLocalAddr(fd); }
    [[nodiscard]] VError FromPeerAddr(int32_t fd) { return fAddr.FromPeerAddr(fd); }
    [[nodiscard]] VError FromIpAndPort(const VString& ip, int32_t port) { return fAddr.FromIpAndPort(ip, port); }
    void SetAddr(const sockaddr_storage& storage) { fAddr.SetAddr(storage); }

    const XBsdNetAddr& GetXAddr() const { return fAddr; }
    const sockaddr_storage* GetAddr() const { return fAddr.GetAddr(); }
    uint32_t GetAddrLen() const { return fAddr.GetAddrLen(); }
    VString GetIP(int32_t* outVersion = nullptr) const { return fAddr.GetIP(outVersion); }
    VString GetName() const { return fAddr.GetName(); }
    int32_t GetIndex() const { return fAddr.GetIndex(); }
    int32_t GetPort() const { return fAddr.GetPort(); }
    int32_t GetPfFamily() const { return fAddr.GetPfFamily(); }
    bool IsV4() const { return fAddr.IsV4(); }
    bool IsV6() const { return fAddr.IsV6(); }
    bool IsV4MappedV6() const { return fAddr.IsV4MappedV6(); }
    bool IsLoopBack() const { return fAddr.IsLoopBack(); }
    bool IsAny() const { return fAddr.IsAny(); }
    void FillAddrStorage(sockaddr_storage* outStorage) const { fAddr.FillAddrStorage(outStorage); }
    /// Copy GetV4() or the 16 IPv6 bytes; nothing for null.
    void FillIpV4(uint32_t* outIPv4) const;
    void FillIpV6(in6_addr* outIPv6) const;

    // ---- Classification.

    /// IPv4 in 169.254.0.0/16.
    bool IsAPIPA() const;
    /// IPv6 in fc00::/7; `outLocallyAssigned`, when given, receives the L bit (fd00::/8).
    bool IsULA(bool* outLocallyAssigned = nullptr) const;
    /// APIPA, or a ULA with the L bit.
    bool IsLocallyAssigned() const;
    /// Private IPv4 ranges and APIPA (mapped addresses judged by their IPv4 address, APIPA apart,
    /// under policies 2 and 3); IPv6 link-local or ULA.
    bool IsLocal() const;
    /// The interface name and `separator` when there is a name, then "v4" or "v6", then each label
    /// that holds, preceded by the separator: "v4 mapped v6", "loopback", "any", "APIPA", "ULA",
    /// "Local", "LocallyAssigned".
    VString GetProperties(const VString& separator) const;

private:
    XBsdNetAddr fAddr;
};

/// One answer of the resolver: its address (index -1) and its transport protocol number.
struct VResolverAnswer {
    XBsdNetAddr fAddress;
    int32_t fProtocol = 0;
};

/// An ordered list of address copies, in the order of insertion.
class VNetAddressList : public VObject {
public:
    using const_iterator = std::vector<VNetAddress>::const_iterator;

    VNetAddressList();
    ~VNetAddressList() override;

    /// Appends the local interface addresses of the family (up, neither loopback nor point-to-point).
    /// ('srvr', 32) when they cannot be listed, else 0.
    [[nodiscard]] VError FromLocalInterfaces(IPFamily family);
    /// Appends the addresses of a host for TCP under the IP policy; see XBsdAddrDnsQuery.
    [[nodiscard]] VError FromDnsQuery(const VString& host, int32_t port);
    /// Appends a copy.
    void PushXNetAddr(const XBsdNetAddr& address);
    /// Appends what `rules` keep of the resolver's answers, in their order: IPv6 answers are dropped
    /// under policies 1 and 2 (and under policy 3 on a machine found to have IPv4 and no IPv6);
    /// under policy 3 the first remaining answer is the fallback; IPv4 answers are dropped under
    /// policies 3 and 4, mapped addresses unless the policy accepts them, answers of the other
    /// transport, and addresses whose text is already in the list. When the list is empty afterwards
    /// and there is a fallback, the fallback is appended.
    void AppendResolverAnswers(const std::vector<VResolverAnswer>& answers, XBsdAddrDnsQuery::EProtocol protocol,
                               const VIpPolicyRules& rules);

    const_iterator begin() const { return fAddresses.begin(); }
    const_iterator end() const { return fAddresses.end(); }
    bool empty() const { return fAddresses.empty(); }
    size_t size() const { return fAddresses.size(); }

private:
    std::vector<VNetAddress> fAddresses;
};

} // namespace corv
