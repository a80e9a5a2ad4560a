// The IP policy of the network layer and the address families of the local listing.
#pragma once

#include <cstdint>

namespace corv {

/// Which IP versions names and literals may give. 0 asks the network manager to choose from the stacks.
enum IpPolicy : int32_t {
    IP_POLICY_CHOOSE = 0,
    /// IPv4 only.
    IP_POLICY_V4_ONLY = 1,
    /// IPv4 names, IPv6 literals accepted.
    IP_POLICY_V4_WITH_V6_LITERALS = 2,
    /// IPv6 names with an IPv4 fallback, IPv4 literals accepted.
    IP_POLICY_V6_WITH_V4_FALLBACK = 3,
    /// IPv6 only.
    IP_POLICY_V6_ONLY = 4
};

/// The families of a local interface listing: by policy, IPv4 or IPv6.
enum IPFamily : int32_t { IP_FAMILY_BY_POLICY = 0, IP_FAMILY_V4 = 1, IP_FAMILY_V6 = 2 };

} // namespace corv
