// VNetAddress and VNetAddressList: the portable side of addresses, their classification and lists.
#include "corvel/network/VNetAddress.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/ServerNetTools.h"

#include <cstring>

namespace corv {

namespace {

/// The four bytes of an IPv4 number kept in network byte order, first byte first.
void V4Bytes(uint32_t ipv4NetworkOrder, uint8_t outBytes[4]) { std::memcpy(outBytes, &ipv4NetworkOrder, 4); }

// The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match: 31 & 0xF0 is
// 16, while 32 & 0xF0 is 32 and falls outside.
bool IsPrivateV4(const uint8_t b[4]) {
    return (b[0] == 192 && b[1] == 168) || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16);
}

bool IsAPIPAV4(const uint8_t b[4]) { return b[0] == 169 && b[1] == 254; }

} // namespace

// A constructor has no result: an address whose IP or port is refused stays as the failed call left it, and its
// users look at it (IsValid, the port).
VNetAddress::VNetAddress(int32_t port) { (void)FromAnyIpAndPort(port); }

VNetAddress::VNetAddress(const sockaddr_storage& storage) : fAddr(storage) {}

VNetAddress::VNetAddress(const sockaddr_in& address) : fAddr(address) {}

VNetAddress::VNetAddress(const sockaddr_in6& address) : fAddr(address) {}

VNetAddress::VNetAddress(const XBsdNetAddr& address) : fAddr(address) {}

VNetAddress::VNetAddress(uint32_t ipv4NetworkOrder, int32_t port) {
    (void)fAddr.FromIP4AndPort(ipv4NetworkOrder, port);
}

VNetAddress::VNetAddress(const in6_addr& address, int32_t port) { (void)fAddr.FromIP6AndPort(address, port); }

VNetAddress::VNetAddress(const VString& ip, int32_t port) {
    if (ip.IsEmpty() || ip.IsNull() || ServerNetTools::IsAny(ip))
        (void)fAddr.FromIpAndPort(GetAnyIP(), port);
    else
        (void)fAddr.FromIpAndPort(ip, port);
}

VNetAddress::~VNetAddress() = default;

VString VNetAddress::GetAnyIP() {
    return VString(ServerNetTools::ListV6() || ServerNetTools::PromoteAnyToV6() ? "::" : "0.0.0.0");
}

VString VNetAddress::GetLoopbackIP() { return VString(ServerNetTools::ListV6() ? "::1" : "127.0.0.1"); }

VError VNetAddress::FromAnyIpAndPort(int32_t port) {
    if (ServerNetTools::ListV6()) {
        uint8_t any[16] = {};
        return fAddr.FromIP6AndPort(*reinterpret_cast<const in6_addr*>(any), port);
    }
    // Zero reads the same in either byte order, so it needs no conversion.
    return fAddr.FromIP4AndPort(0, port);
}

void VNetAddress::FillIpV4(uint32_t* outIPv4) const {
    if (outIPv4 != nullptr)
        *outIPv4 = fAddr.GetV4();
}

void VNetAddress::FillIpV6(in6_addr* outIPv6) const {
    if (outIPv6 != nullptr)
        std::memcpy(static_cast<void*>(outIPv6), fAddr.GetV6(), 16);
}

bool VNetAddress::IsAPIPA() const {
    if (!IsV4())
        return false;
    uint8_t b[4];
    V4Bytes(fAddr.GetV4(), b);
    return IsAPIPAV4(b);
}

// Clearing the lowest bit lets both 0xFC and 0xFD pass as the first byte; that bit is then the L
// bit.
bool VNetAddress::IsULA(bool* outLocallyAssigned) const {
    if (!IsV6())
        return false;
    const uint8_t first = fAddr.GetV6()[0];
    if ((first & 0xFE) != 0xFC)
        return false;
    // Written only for a ULA. On the false returns the caller's variable keeps its value, so
    // callers must initialise it.
    if (outLocallyAssigned != nullptr)
        *outLocallyAssigned = (first & 0x01) != 0;
    return true;
}

bool VNetAddress::IsLocallyAssigned() const {
    bool locallyAssigned = false;
    return IsAPIPA() || (IsULA(&locallyAssigned) && locallyAssigned);
}

bool VNetAddress::IsLocal() const {
    // A mapped address that the policy does not accept goes on to the IPv6 tests, where its
    // leading zero byte matches no range, so it is not local.
    if (IsV4() || (IsV4MappedV6() && ServerNetTools::WithV4MappedV6())) {
        uint8_t b[4];
        V4Bytes(fAddr.GetV4(), b);
        return IsPrivateV4(b) || (IsV4() && IsAPIPAV4(b));
    }
    if (!IsV6())
        return false;
    const uint8_t* v6 = fAddr.GetV6();
    // Link-local fe80::/10 is local; site-local fec0::/10 is deprecated and judged as any other.
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80)
        return true;
    // This branch only logs. The final IsULA() then yields false, because 0xFE & 0xFE is not 0xFC.
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0xC0) {
        const VString ip = GetIP();
        DebugMsg("[%d] VNetAddress::IsLocal() : %S is a deprecated site local address\n", int(VTask::GetCurrentID()),
                 static_cast<const VObject*>(&ip));
    }
    return IsULA();
}

VString VNetAddress::GetProperties(const VString& separator) const {
    VString text;
    const VString name = GetName();
    if (!name.IsEmpty())
        text.AppendString(name).AppendString(separator);
    text.AppendCString(IsV4() ? "v4" : "v6");
    const struct {
        bool fHolds;
        const char* fLabel;
    } labels[] = {{IsV4MappedV6(), "v4 mapped v6"},
                  {IsLoopBack(), "loopback"},
                  {IsAny(), "any"},
                  {IsAPIPA(), "APIPA"},
                  {IsULA(), "ULA"},
                  {IsLocal(), "Local"},
                  {IsLocallyAssigned(), "LocallyAssigned"}};
    for (const auto& label : labels) {
        if (label.fHolds)
            text.AppendString(separator).AppendCString(label.fLabel);
    }
    return text;
}

// ---- VNetAddressList ---------------------------------------------------------------------------------

VNetAddressList::VNetAddressList() = default;

VNetAddressList::~VNetAddressList() = default;

VError VNetAddressList::FromLocalInterfaces(IPFamily family) { return XBsdAddrLocalQuery::FillAddrList(*this, family); }

VError VNetAddressList::FromDnsQuery(const VString& host, int32_t port) {
    return XBsdAddrDnsQuery::FillAddrList(*this, host, port, XBsdAddrDnsQuery::eTCP);
}

// The new element may move the vector's storage, so iterators taken from begin() or end() must not
// be used after it.
void VNetAddressList::PushXNetAddr(const XBsdNetAddr& address) { fAddresses.emplace_back(address); }

namespace {

// Only these two numbers can exclude an answer; one with another number, such as the default 0,
// passes the transport test.
constexpr int32_t kProtocolTCP = 6;
constexpr int32_t kProtocolUDP = 17;

} // namespace

void VNetAddressList::AppendResolverAnswers(const std::vector<VResolverAnswer>& answers,
                                            XBsdAddrDnsQuery::EProtocol protocol, const VIpPolicyRules& rules) {
    const bool toV4 = rules.ResolveToV4();
    const bool toV6 = rules.ResolveToV6();
    const bool withFallback = rules.ResolveWithV4Fallback();
    // A machine probed and found without IPv6 cannot reach an IPv6 answer: under the fallback policy
    // its IPv4 answers are the ones to take.
    const bool v6Unreachable = withFallback && !rules.HasV6Stack() && rules.HasV4Stack();
    const VResolverAnswer* fallback = nullptr;
    for (const VResolverAnswer& answer : answers) {
        const XBsdNetAddr& address = answer.fAddress;
        if (address.IsV6() && ((toV4 && !toV6) || v6Unreachable))
            continue;
        // This must stay ahead of the IPv4 test below, which would otherwise discard the very
        // answer the fallback exists to keep.
        if (withFallback && fallback == nullptr)
            fallback = &answer;
        if (address.IsV4() && toV6 && !toV4)
            continue;
        if (address.IsV4MappedV6() && !rules.WithV4MappedV6())
            continue;
        if ((protocol == XBsdAddrDnsQuery::eTCP && answer.fProtocol == kProtocolUDP) ||
            (protocol == XBsdAddrDnsQuery::eUDP && answer.fProtocol == kProtocolTCP))
            continue;
        const VString text = address.GetIP();
        bool known = false;
        // The scan covers entries from before this call as well as those just added. Only the IP
        // text counts, so the same address with another port is a duplicate.
        for (const VNetAddress& kept : fAddresses)
            known = known || kept.GetIP().EqualToStringRaw(text);
        if (known)
            continue;
        PushXNetAddr(address);
    }
    // The whole list must be empty, so entries from an earlier call also suppress the fallback.
    if (fallback != nullptr && fAddresses.empty())
        PushXNetAddr(fallback->fAddress);
}

} // namespace corv
