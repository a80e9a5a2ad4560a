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

/// The IP stacks a machine was found to have: not probed, IPv4 only, IPv6 only, both.
enum IpStacks : int32_t { IP_STACKS_UNKNOWN = 0, IP_STACKS_V4 = 4, IP_STACKS_V6 = 6, IP_STACKS_BOTH = 46 };

/// What one IP policy allows on a machine with the given stacks. ServerNetTools answers these
/// predicates for the network manager's policy and stacks.
class VIpPolicyRules {
public:
    constexpr VIpPolicyRules(IpPolicy policy, int32_t stacks) : fPolicy(policy), fStacks(stacks) {}

    constexpr bool ConvertFromV4() const { return Is(1) || Is(2) || Is(3); }
    constexpr bool ConvertFromV6() const { return Is(2) || Is(3) || Is(4); }
    constexpr bool ResolveToV4() const { return Is(1) || Is(2); }
    constexpr bool ResolveToV6() const { return Is(3) || Is(4); }
    constexpr bool ResolveWithV4Fallback() const { return Is(3); }
    constexpr bool ListV4() const { return Is(1) || Is(2); }
    constexpr bool ListV6() const { return Is(3) || Is(4); }
    constexpr bool WithV4MappedV6() const { return Is(2) || Is(3); }
    constexpr bool PromoteAnyToV6() const { return Is(2) && HasV6Stack(); }
    constexpr bool HasV4Stack() const { return fStacks == IP_STACKS_V4 || fStacks == IP_STACKS_BOTH; }
    constexpr bool HasV6Stack() const { return fStacks == IP_STACKS_V6 || fStacks == IP_STACKS_BOTH; }
    constexpr IpPolicy GetPolicy() const { return fPolicy; }
    constexpr int32_t GetStacks() const { return fStacks; }

private:
    constexpr bool Is(int32_t policy) const { return int32_t(fPolicy) == policy; }

    IpPolicy fPolicy;
    int32_t fStacks;
};

} // namespace corv
