// The local interface listing over getifaddrs and the name query over getaddrinfo.
#include "corvel/network/mac/XBsdAddrQuery.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <cerrno>
#include <charconv>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace corv {

// The policy is consulted only for IP_FAMILY_BY_POLICY; an explicit family is taken whatever the
// policy lists. Entries come one per address, so an interface with several addresses can be
// appended several times.
VError XBsdAddrLocalQuery::FillAddrList(VNetAddressList& list, IPFamily family) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return vThrowPosixCombo(VE_SRVR_CANNOT_LIST_INTERFACES, errno);

    const bool takeV4 = family == IP_FAMILY_V4 || (family == IP_FAMILY_BY_POLICY && ServerNetTools::ListV4());
    const bool takeV6 = family == IP_FAMILY_V6 || (family == IP_FAMILY_BY_POLICY && ServerNetTools::ListV6());
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, and the family below is read
        // through this pointer.
        if (entry->ifa_addr == nullptr)
            continue;
        const int addressFamily = entry->ifa_addr->sa_family;
        if (!((addressFamily == AF_INET && takeV4) || (addressFamily == AF_INET6 && takeV6)))
            continue;
        int32_t index = int32_t(if_nametoindex(entry->ifa_name));
        if (index == 0) {
            if (errno != 0)
                ThrowLastPosixError();
            // An interface whose index cannot be found is still eligible; -1 stands for no index.
            index = -1;
        }
        // The mask keeps three flags and the comparison wants IFF_UP alone, so one test refuses
        // interfaces that are down, loopback or point-to-point.
        if ((entry->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT)) != IFF_UP)
            continue;
        list.PushXNetAddr(XBsdNetAddr(entry->ifa_addr, index));
    }
    freeifaddrs(interfaces);
    return VE_OK;
}

namespace {

/// The longest host text the resolver is given, in bytes of UTF-8 with the terminator.
constexpr uint32_t kHostBufferSize = 255;
/// The longest port text, in characters.
constexpr uint32_t kMaxPortDigits = 5;

} // namespace

// Works in three stages: the port is checked, the host is tried as a literal address, and only
// then is the resolver asked. The list is only appended to, so a caller can gather several hosts
// in one list.
VError XBsdAddrDnsQuery::FillAddrList(VNetAddressList& list, const VString& host, int32_t port, EProtocol protocol,
                                      const VIpPolicyRules* rules) {
    // Both 0 and -1 mean no port; from here on only -1 has to be tested.
    if (port == 0)
        port = -1;
    const bool withPort = port != -1;
    // A port that does not fit a port number is refused before any attempt, a literal's included.
    if (withPort && (port < 0 || port > 65535))
        return _ThrowError(VE_NET_INVALID_ARGUMENT);

    if (withPort) {
        // A host name failing to parse as a literal is the ordinary case, so the attempt has an
        // error context of its own, which ends with this block.
        StErrorContextInstaller literalTry(false, true);
        XBsdNetAddr literal;
        if (literal.FromIpAndPort(host, port) == VE_OK) {
            list.PushXNetAddr(literal);
            return VE_OK;
        }
    }

    const std::string node = internal::ToUTF8(host);
    // The size leaves out the terminator, so 254 bytes is the longest host accepted.
    if (node.size() >= kHostBufferSize)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);

    // Five digits hold the largest port, 65535, and the sixth byte its terminator, which to_chars
    // does not write.
    char service[kMaxPortDigits + 1] = {};
    if (withPort) {
        const std::to_chars_result written = std::to_chars(service, service + kMaxPortDigits, port);
        if (written.ec != std::errc())
            return _ThrowError(VE_NET_INVALID_ARGUMENT);
        *written.ptr = 0;
    }

    addrinfo hints = {};
    // Both families are requested, and the choice between them is left to the rules applied at the
    // end. AI_NUMERICSERV keeps the resolver from looking the port text up as a service name.
    hints.ai_family = AF_UNSPEC;
    if (withPort)
        hints.ai_flags = AI_NUMERICSERV;
    addrinfo* results = nullptr;
    int status;
    do {
        // Cleared before each attempt so that the value read afterwards cannot be left over from
        // an earlier call. Only EAI_SYSTEM makes errno meaningful, and an interrupted call is
        // repeated.
        errno = 0;
        status = getaddrinfo(node.c_str(), withPort ? service : nullptr, &hints, &results);
    } while (status == EAI_SYSTEM && errno == EINTR);
    if (status != 0) {
        // Saved before the debug message, whose own calls could change errno.
        const int systemError = status == EAI_SYSTEM ? errno : 0;
        DebugMsg(
            "[%d] XBsdAddrDnsQuery::FillAddrList() : getaddrinfo for node %s and service %s failed with err %d, %s\n",
            int(VTask::GetCurrentID()), node.c_str(), service, status, gai_strerror(status));
        // Only a failure of the system itself carries an errno; the resolver's own answers (no
        // such name, no data) leave the list as it was.
        if (systemError != 0)
            return ThrowPosixError(systemError);
        // A name that does not resolve is therefore success with nothing added; callers must look
        // at the list to tell.
        return VE_OK;
    }

    std::vector<VResolverAnswer> answers;
    for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
        if (result->ai_addr == nullptr)
            continue;
        if (result->ai_family != AF_INET && result->ai_family != AF_INET6)
            continue;
        // The protocol travels with each address because AppendResolverAnswers filters by it. The
        // index is -1, as an answer names no interface.
        answers.push_back(VResolverAnswer{XBsdNetAddr(result->ai_addr, -1), result->ai_protocol});
    }
    freeaddrinfo(results);
    list.AppendResolverAnswers(answers, protocol, rules != nullptr ? *rules : ServerNetTools::GetIpPolicyRules());
    return VE_OK;
}

} // namespace corv
