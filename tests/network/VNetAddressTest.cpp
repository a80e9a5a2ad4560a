// Addresses: classification, conversions, the resolver's filter, name queries and the network manager.
#include "corvel/network/VNetAddress.h"

#include "corvel/kernel/VDebugMgr.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VServerNetManager.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace corv::test {
namespace {

/// An address from a literal of the family its text shows, whatever the policy.
XBsdNetAddr Literal(const char* text, int32_t port = 0) {
    XBsdNetAddr address;
    const bool v6 = std::string(text).find(':') != std::string::npos;
    // The family is passed explicitly because the form without it lets the policy decide, which
    // would refuse some literals these tests need. A failed conversion is reported with its text,
    // but the address is still returned.
    EXPECT_EQ(address.FromIpAndPort(v6 ? XBsdNetAddr::eFamilyV6 : XBsdNetAddr::eFamilyV4, VString(text), port), VE_OK)
        << text;
    return address;
}

// Keeps the order of the list, so comparisons with the result check the sequence of addresses as
// well as their presence.
std::vector<std::string> Texts(const VNetAddressList& list) {
    std::vector<std::string> texts;
    for (const VNetAddress& address : list)
        texts.push_back(UTF8(address.GetIP()));
    return texts;
}

using AddressTest = NetFixture;

TEST_F(AddressTest, ClassificationOfPrivateLinkLocalAndUniqueLocalAddresses) {
    struct Row {
        const char* fName;
        IpPolicy fPolicy;
        const char* fText;
        bool fLocal;
        bool fULA;
        bool fLocallyAssigned;
        bool fAPIPA;
    };
    // The two ULA rows differ in the lowest bit of the first byte: 0xfd ends in 1 and 0xfc in 0.
    // For 172.16/12 the second number runs from 16 to 31, so the rows try 16 and 31 inside, 15 and
    // 32 outside.
    const Row rows[] = {
        {"ULA with the L bit", IP_POLICY_V6_WITH_V4_FALLBACK, "fd12::1", true, true, true, false},
        {"ULA without the L bit", IP_POLICY_V6_WITH_V4_FALLBACK, "fc00::1", true, true, false, false},
        {"link-local", IP_POLICY_V6_WITH_V4_FALLBACK, "fe80::1", true, false, false, false},
        {"multicast", IP_POLICY_V6_WITH_V4_FALLBACK, "ff02::1", false, false, false, false},
        {"deprecated site-local", IP_POLICY_V6_WITH_V4_FALLBACK, "fec0::1", false, false, false, false},
        {"documentation", IP_POLICY_V6_WITH_V4_FALLBACK, "2001:db8::1", false, false, false, false},
        {"10/8", IP_POLICY_V4_ONLY, "10.1.2.3", true, false, false, false},
        {"172.16/12 last", IP_POLICY_V4_ONLY, "172.31.0.1", true, false, false, false},
        {"172.16/12 first", IP_POLICY_V4_ONLY, "172.16.0.0", true, false, false, false},
        {"above 172.16/12", IP_POLICY_V4_ONLY, "172.32.0.1", false, false, false, false},
        {"below 172.16/12", IP_POLICY_V4_ONLY, "172.15.255.255", false, false, false, false},
        {"192.168/16", IP_POLICY_V4_ONLY, "192.168.0.1", true, false, false, false},
        {"APIPA", IP_POLICY_V4_ONLY, "169.254.1.1", true, false, true, true},
        {"public IPv4", IP_POLICY_V4_ONLY, "192.0.2.7", false, false, false, false},
        {"mapped private, mapped accepted", IP_POLICY_V6_WITH_V4_FALLBACK, "::ffff:10.1.2.3", true, false, false,
         false},
        {"mapped private, mapped not accepted", IP_POLICY_V6_ONLY, "::ffff:10.1.2.3", false, false, false, false},
        {"mapped APIPA is not judged as APIPA", IP_POLICY_V6_WITH_V4_FALLBACK, "::ffff:169.254.1.1", false, false,
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StIpPolicy policy(row.fPolicy);
        const VNetAddress address(Literal(row.fText));
        // IsULA() takes a place to write the bit to. The row's expectation is checked through
        // IsLocallyAssigned() instead, which also answers true for an APIPA address, where there
        // is no such bit.
        bool locallyAssignedBit = false;
        EXPECT_EQ(address.IsLocal(), row.fLocal);
        EXPECT_EQ(address.IsULA(&locallyAssignedBit), row.fULA);
        EXPECT_EQ(address.IsLocallyAssigned(), row.fLocallyAssigned);
        EXPECT_EQ(address.IsAPIPA(), row.fAPIPA);
    }
}

// Asks about one site-local and one link-local address while stderr is captured, then checks that
// what was written ends with the message for the first.
TEST_F(AddressTest, ADeprecatedSiteLocalAddressIsToldToTheDebugManager) {
    VDebugMgr* manager = VDebugMgr::Get();
    manager->SetMessagesEnabled(true);
    manager->SetLogInDebugger(true);
    testing::internal::CaptureStderr();
    const bool local = VNetAddress(Literal("fec0::1")).IsLocal();
    const bool linkLocal = VNetAddress(Literal("fe80::1")).IsLocal();
    const std::string written = testing::internal::GetCapturedStderr();
    // Both switches belong to the shared manager and are turned off before the checks, because the
    // ASSERT below can leave the test early and would otherwise leave messages enabled for later
    // tests.
    manager->SetLogInDebugger(false);
    manager->SetMessagesEnabled(false);
    EXPECT_FALSE(local);
    EXPECT_TRUE(linkLocal);
    const std::string message = "] VNetAddress::IsLocal() : fec0::1 is a deprecated site local address\n";
    // Guards the subtraction below, which is unsigned and would wrap round if less text than the
    // message had been written. Strictly greater, because the message starts at "]" and a prefix
    // opening with '[' has to precede it.
    ASSERT_GT(written.size(), message.size()) << written;
    EXPECT_EQ(written.front(), '[');
    // Only the end of the output is compared. The link-local address was asked about second, so a
    // message for it would stand last and make this fail.
    EXPECT_EQ(written.substr(written.size() - message.size()), message) << "one message, for the site-local one";
}

TEST_F(AddressTest, LoopbackIsExactAndMappedLoopbackDependsOnThePolicy) {
    struct Row {
        const char* fName;
        const char* fText;
        IpPolicy fPolicy;
        bool fLoopBack;
    };
    // The four mapped rows use one text under all four policies. Only policies 2 and 3 accept
    // mapped addresses, so only there is the IPv4 loopback inside recognised.
    const Row rows[] = {
        {"IPv4 loopback", "127.0.0.1", IP_POLICY_V4_ONLY, true},
        {"elsewhere in 127/8", "127.0.0.2", IP_POLICY_V4_ONLY, false},
        {"IPv6 loopback", "::1", IP_POLICY_V6_ONLY, true},
        {"mapped loopback, policy 2", "::ffff:127.0.0.1", IP_POLICY_V4_WITH_V6_LITERALS, true},
        {"mapped loopback, policy 3", "::ffff:127.0.0.1", IP_POLICY_V6_WITH_V4_FALLBACK, true},
        {"mapped loopback, policy 1", "::ffff:127.0.0.1", IP_POLICY_V4_ONLY, false},
        {"mapped loopback, policy 4", "::ffff:127.0.0.1", IP_POLICY_V6_ONLY, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StIpPolicy policy(row.fPolicy);
        EXPECT_EQ(Literal(row.fText).IsLoopBack(), row.fLoopBack);
    }
}

TEST_F(AddressTest, PropertiesListTheNameFamilyAndLabelsInOrder) {
    struct Row {
        const char* fName;
        const char* fText;
        const char* fSeparator;
        const char* fProperties;
    };
    // The separators vary to show that one stands between labels and none at the end: ", " gives
    // "v4, any". The mapped row earns its Local label only under a policy that accepts mapped
    // addresses, and the fixture's policy applies here.
    const Row rows[] = {
        {"IPv4 loopback", "127.0.0.1", ",", "v4,loopback"},
        {"IPv4 any", "0.0.0.0", ", ", "v4, any"},
        {"APIPA", "169.254.1.1", "|", "v4|APIPA|Local|LocallyAssigned"},
        {"ULA with the L bit", "fd12::1", ",", "v6,ULA,Local,LocallyAssigned"},
        {"mapped private", "::ffff:10.0.0.1", ",", "v6,v4 mapped v6,Local"},
        {"IPv6 any", "::", ",", "v6,any"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(UTF8(VNetAddress(Literal(row.fText)).GetProperties(VString(row.fSeparator))), row.fProperties);
    }
}

TEST_F(AddressTest, LiteralConversionFollowsThePolicyAndLeavesNoErrorOnSuccess) {
    {
        StIpPolicy policy(IP_POLICY_V4_ONLY);
        StErrorContextInstaller context;
        XBsdNetAddr address;
        // Without a family argument the policy chooses how the text is read. Policy 1 allows IPv4
        // alone, so an IPv6 literal is an invalid argument, and exactly one error is recorded for
        // it.
        EXPECT_EQ(address.FromIpAndPort(VString("::1"), 80), VE_NET_INVALID_ARGUMENT);
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_NET_INVALID_ARGUMENT});
    }
    {
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        StErrorContextInstaller context;
        XBsdNetAddr address;
        EXPECT_EQ(address.FromIpAndPort(VString("::1"), 80), VE_OK);
        EXPECT_TRUE(InnermostCodes().empty());
        EXPECT_TRUE(address.IsV6());
        EXPECT_EQ(address.GetPort(), 80);
        // 28 bytes is the size of sockaddr_in6: 2 for the family, 2 for the port, 4 for the flow
        // label, 16 for the address and 4 for the scope.
        EXPECT_EQ(address.GetAddrLen(), 28u);
        EXPECT_EQ(UTF8(address.GetIP()), "::1");
    }

    struct Row {
        const char* fName;
        VString fText;
        int32_t fFamily;
        VError fResult;
    };
    const UniChar withZero[] = {'1', '.', '2', '.', '3', '.', '4', 0, '9'};
    VString embeddedZero;
    embeddedZero.FromUniString(withZero, 9);
    // The longest literal has 45 characters: six groups of four digits with their colons make 30,
    // and the IPv4 part adds 15. With one more character behind it the text must be refused, not
    // cut back to a valid address.
    const Row rows[] = {
        {"empty text", VString(), XBsdNetAddr::eFamilyV4, VE_NET_INVALID_ARGUMENT},
        {"host name", VString("localhost"), XBsdNetAddr::eFamilyV4, VE_NET_INVALID_ARGUMENT},
        {"IPv6 text as IPv4", VString("::1"), XBsdNetAddr::eFamilyV4, VE_NET_INVALID_ARGUMENT},
        {"unknown family", VString("1.2.3.4"), 99, VE_SRVR_FAMILY_NOT_SUPPORTED},
        {"longest literal", VString("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"), XBsdNetAddr::eFamilyV6, VE_OK},
        {"longest literal with more behind", VString("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255x"),
         XBsdNetAddr::eFamilyV6, VE_NET_INVALID_ARGUMENT},
        {"a zero inside", embeddedZero, XBsdNetAddr::eFamilyV4, VE_NET_INVALID_ARGUMENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StErrorContextInstaller context;
        XBsdNetAddr address;
        EXPECT_EQ(address.FromIpAndPort(row.fFamily, row.fText, 7), row.fResult);
        // A refused literal leaves exactly one error, the same as the returned code. A converted
        // one leaves none.
        EXPECT_EQ(InnermostCodes(), row.fResult == VE_OK ? std::vector<VError>{} : std::vector<VError>{row.fResult});
    }
}

TEST_F(AddressTest, PortAndIPv4NumberTravelInNetworkOrder) {
    // Both numbers are given in host order: 0x0A000102 is 10.0.1.2. The bytes are then read
    // straight from the socket address, where a little-endian machine without conversion would
    // show the port as 0x34, 0x12.
    const XBsdNetAddr address(0x0A000102u, 0x1234);
    const uint8_t* storage = reinterpret_cast<const uint8_t*>(address.GetAddr());
    // sockaddr_in: family (2 bytes), port (2 bytes, big-endian), address (4 bytes, big-endian).
    EXPECT_EQ(storage[2], 0x12);
    EXPECT_EQ(storage[3], 0x34);
    EXPECT_EQ(storage[4], 10);
    EXPECT_EQ(storage[7], 2);
    EXPECT_EQ(address.GetPort(), 0x1234);
    EXPECT_EQ(UTF8(address.GetIP()), "10.0.1.2");
    // 16 bytes is the size of sockaddr_in, including the padding behind the address.
    EXPECT_EQ(address.GetAddrLen(), 16u);
}

TEST_F(AddressTest, AnAddressOfNoFamilyReportsItAndGivesEmptyResults) {
    StErrorContextInstaller context;
    const XBsdNetAddr empty;
    EXPECT_TRUE(empty.GetIP().IsEmpty());
    EXPECT_EQ(empty.GetPort(), 0);
    // With no family to choose a structure by, the length is that of the whole storage, 128 bytes
    // as in sockaddr_storage, and not zero.
    EXPECT_EQ(empty.GetAddrLen(), 128u);
    EXPECT_FALSE(empty.IsAny());
    // Four questions were asked but only two errors are recorded, so two of them give their empty
    // answer silently.
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{VE_SRVR_FAMILY_NOT_SUPPORTED, VE_SRVR_FAMILY_NOT_SUPPORTED}));
}

// ---- The resolver's answers ------------------------------------------------------------------------

TEST(ResolverFilterTest, AnswersKeptByPolicyStacksProtocolAndDuplicates) {
    // These are the protocol numbers the resolver puts into its answers. An answer with protocol 0
    // names no transport, and the rows below expect it to be kept for a TCP query.
    constexpr int32_t kTCP = 6;
    constexpr int32_t kUDP = 17;
    struct Answer {
        const char* fText;
        int32_t fProtocol;
    };
    struct Row {
        const char* fName;
        IpPolicy fPolicy;
        int32_t fStacks;
        std::vector<Answer> fAnswers;
        // Addresses put into the list before the answers arrive. They count both for finding
        // duplicates and for deciding whether the list is empty enough for a fallback.
        std::vector<const char*> fAlready;
        std::vector<std::string> fExpected;
    };
    const Row rows[] = {
        {"policy 3 keeps IPv6 only",
         IP_POLICY_V6_WITH_V4_FALLBACK,
         IP_STACKS_BOTH,
         {{"127.0.0.1", kTCP}, {"::1", kTCP}},
         {},
         {"::1"}},
        {"policy 1 keeps IPv4 only",
         IP_POLICY_V4_ONLY,
         IP_STACKS_BOTH,
         {{"::1", kTCP}, {"127.0.0.1", kTCP}},
         {},
         {"127.0.0.1"}},
        {"policy 2 keeps IPv4 only",
         IP_POLICY_V4_WITH_V6_LITERALS,
         IP_STACKS_BOTH,
         {{"::1", kTCP}, {"127.0.0.1", kTCP}},
         {},
         {"127.0.0.1"}},
        {"policy 3 falls back to the first answer",
         IP_POLICY_V6_WITH_V4_FALLBACK,
         IP_STACKS_BOTH,
         {{"10.0.0.1", kTCP}, {"10.0.0.2", kTCP}},
         {},
         {"10.0.0.1"}},
        {"policy 3 on an IPv4-only machine takes IPv4",
         IP_POLICY_V6_WITH_V4_FALLBACK,
         IP_STACKS_V4,
         {{"::1", kTCP}, {"127.0.0.1", kTCP}},
         {},
         {"127.0.0.1"}},
        {"policy 4 drops IPv4 without fallback", IP_POLICY_V6_ONLY, IP_STACKS_BOTH, {{"192.168.1.5", kTCP}}, {}, {}},
        {"another transport is skipped",
         IP_POLICY_V4_ONLY,
         IP_STACKS_V4,
         {{"10.0.0.1", kUDP}, {"10.0.0.2", kTCP}, {"10.0.0.3", 0}},
         {},
         {"10.0.0.2", "10.0.0.3"}},
        {"the same address twice appears once",
         IP_POLICY_V4_ONLY,
         IP_STACKS_V4,
         {{"10.0.0.1", kTCP}, {"10.0.0.1", 0}, {"10.0.0.1", kTCP}},
         {},
         {"10.0.0.1"}},
        {"mapped addresses only where accepted",
         IP_POLICY_V6_ONLY,
         IP_STACKS_BOTH,
         {{"::ffff:10.0.0.1", kTCP}, {"::2", kTCP}},
         {},
         {"::2"}},
        {"mapped addresses kept under policy 3",
         IP_POLICY_V6_WITH_V4_FALLBACK,
         IP_STACKS_BOTH,
         {{"::ffff:10.0.0.1", kTCP}},
         {},
         {"::ffff:10.0.0.1"}},
        {"addresses already listed count as duplicates",
         IP_POLICY_V4_ONLY,
         IP_STACKS_V4,
         {{"10.0.0.9", kTCP}, {"10.0.0.1", kTCP}},
         {"10.0.0.9"},
         {"10.0.0.9", "10.0.0.1"}},
        {"no fallback into a list that holds addresses",
         IP_POLICY_V6_WITH_V4_FALLBACK,
         IP_STACKS_BOTH,
         {{"10.0.0.1", kTCP}},
         {"10.0.0.9"},
         {"10.0.0.9"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VNetAddressList list;
        for (const char* text : row.fAlready)
            list.PushXNetAddr(Literal(text, 1));
        std::vector<VResolverAnswer> answers;
        // The port is 1 here and for the entries already listed, so addresses with the same text
        // are equal in every part and the duplicate rows do not depend on whether ports are
        // compared.
        for (const Answer& answer : row.fAnswers)
            answers.push_back(VResolverAnswer{Literal(answer.fText, 1), answer.fProtocol});
        // The rules are built from the row's policy and stacks and passed in, so these cases
        // depend neither on the manager's current policy nor on the interfaces of the machine.
        list.AppendResolverAnswers(answers, XBsdAddrDnsQuery::eTCP, VIpPolicyRules(row.fPolicy, row.fStacks));
        EXPECT_EQ(Texts(list), row.fExpected);
    }
}

// The mirror of the TCP rows: protocol 6 is now the foreign transport, and only the answer with
// protocol 17 remains.
TEST(ResolverFilterTest, AUDPQuerySkipsTCPAnswers) {
    VNetAddressList list;
    list.AppendResolverAnswers({{Literal("10.0.0.1"), 6}, {Literal("10.0.0.2"), 17}}, XBsdAddrDnsQuery::eUDP,
                               VIpPolicyRules(IP_POLICY_V4_ONLY, IP_STACKS_V4));
    EXPECT_EQ(Texts(list), std::vector<std::string>{"10.0.0.2"});
}

using NameQueryTest = NetFixture;

TEST_F(NameQueryTest, LiteralsWithAPortAreTakenAsTheyAreUnderThePolicy) {
    {
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        VNetAddressList list;
        EXPECT_EQ(list.FromDnsQuery(VString("::1"), 5), VE_OK);
        ASSERT_EQ(Texts(list), std::vector<std::string>{"::1"});
        // The port given to the query has to reach the address, although a literal needs no
        // lookup.
        EXPECT_EQ(list.begin()->GetPort(), 5);
    }
    {
        // The literal is refused under policy 4; the resolver's IPv4 answer is dropped, with no fallback.
        StIpPolicy policy(IP_POLICY_V6_ONLY);
        StErrorContextInstaller context;
        VNetAddressList list;
        EXPECT_EQ(list.FromDnsQuery(VString("192.168.1.5"), 80), VE_OK);
        // Success does not promise an address. A caller has to check for an empty list, since
        // answers dropped by the policy leave neither a failing result nor a recorded error.
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(InnermostCodes().empty());
    }
}

TEST_F(NameQueryTest, LocalhostResolvesToLoopbackUnderEveryClientPolicy) {
    {
        StIpPolicy policy(IP_POLICY_V4_ONLY);
        VNetAddressList list;
        EXPECT_EQ(list.FromDnsQuery(VString("localhost"), 0), VE_OK);
        // The comparison is with the whole list, so an IPv6 loopback from the resolver must have
        // been dropped and a repeated IPv4 answer must appear once.
        EXPECT_EQ(Texts(list), std::vector<std::string>{"127.0.0.1"});
    }
    {
        // Policy 3 keeps the IPv6 loopback when the resolver gives one, else falls back to IPv4.
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        VNetAddressList list;
        EXPECT_EQ(list.FromDnsQuery(VString("localhost"), 0), VE_OK);
        // One entry is right in either case: the IPv6 loopback that was kept, or the single IPv4
        // address of the fallback. The ASSERT also protects the access to the first element below.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list.begin()->IsLoopBack());
    }
}

TEST_F(NameQueryTest, HostAndPortTextsBeyondTheirLimitsAreRefused) {
    struct Row {
        const char* fName;
        size_t fHostBytes;
        int32_t fPort;
        bool fRefused;
    };
    // Each limit is tried at its last accepted value and one step beyond. The port is limited by
    // the length of its text: 65535 has five digits and passes, 100000 has six and is refused.
    const Row rows[] = {
        {"host of 254 bytes", 254, 80, false},
        {"host of 255 bytes", 255, 80, true},
        {"port of 5 digits", 9, 65535, false},
        {"port of 6 digits", 9, 100000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StErrorContextInstaller context(false, true);
        // Numeric hosts: the resolver answers them without asking the network.
        std::string host = "127.0.0.1";
        // Pads the nine characters of the address with leading zeros up to the wanted length: 245
        // zeros for 254 bytes, none for 9.
        host.insert(0, row.fHostBytes - host.size(), '0');
        VNetAddressList list;
        const VError result =
            XBsdAddrDnsQuery::FillAddrList(list, VString(host.c_str()), row.fPort, XBsdAddrDnsQuery::eTCP);
        // Only the refusal is judged. Whether the resolver makes something of so many leading
        // zeros is its own affair, so another error still counts as "not refused".
        EXPECT_EQ(result == VE_NET_INVALID_ARGUMENT, row.fRefused);
    }
}

TEST_F(NameQueryTest, LocalInterfacesAreUpAndNeitherLoopbackNorOfTheOtherFamily) {
    VNetAddressList v4;
    VNetAddressList v6;
    ASSERT_EQ(v4.FromLocalInterfaces(IP_FAMILY_V4), VE_OK);
    ASSERT_EQ(v6.FromLocalInterfaces(IP_FAMILY_V6), VE_OK);
    // A machine without a suitable interface gives an empty list, and the loops then pass without
    // checking anything. Interface indexes start at 1, so 0 would mean that none was filled in.
    for (const VNetAddress& address : v4) {
        EXPECT_TRUE(address.IsV4());
        EXPECT_FALSE(address.IsLoopBack());
        EXPECT_GT(address.GetIndex(), 0);
        EXPECT_FALSE(address.GetName().IsEmpty());
    }
    for (const VNetAddress& address : v6) {
        EXPECT_TRUE(address.IsV6());
        EXPECT_FALSE(address.IsLoopBack());
    }
}

// ---- The network manager ---------------------------------------------------------------------------

class RecordingHandler : public ICriticalError {
public:
    // Records the error and does nothing else, so a test can see which handler was called, how
    // often and in what order.
    void SignalCriticalError(VError error) override { fSignalled.push_back(error); }
    std::vector<VError> fSignalled;
};

using ManagerTest = NetFixture;

TEST_F(ManagerTest, InitCountNeverGoesBelowZeroSoALaterInitProbesAgain) {
    VServerNetManager* manager = VServerNetManager::Get();
    // More calls than there are Inits to match them. Without a floor, a count of 1 would end at
    // -4, and the next Init would not find the zero that makes it probe.
    for (int i = 0; i < 5; ++i)
        VServerNetManager::DeInit();
    EXPECT_EQ(manager->GetInitCount(), 0);
    // An Init that probes sets the policy it is given; one that returned early would keep policy 3.
    VServerNetManager::Init(nullptr, IP_POLICY_V4_ONLY);
    EXPECT_EQ(manager->GetIpPolicy(), IP_POLICY_V4_ONLY);
    // Not compared with 1, because the count depends on the machine: as the test after this one
    // shows, it stays 0 where only one address family is present.
    EXPECT_GE(manager->GetInitCount(), 0);
    // The manager is shared by all tests, so policy 3 is put back before the test ends.
    StIpPolicy::Force(IP_POLICY_V6_WITH_V4_FALLBACK);
    EXPECT_EQ(manager->GetIpPolicy(), IP_POLICY_V6_WITH_V4_FALLBACK);
}

TEST_F(ManagerTest, StacksFollowTheLocalInterfacesAndPolicyZeroChoosesFromThem) {
    VNetAddressList v4;
    VNetAddressList v6;
    // A family the host has no interface of lists none.
    (void)v4.FromLocalInterfaces(IP_FAMILY_V4);
    (void)v6.FromLocalInterfaces(IP_FAMILY_V6);
    StIpPolicy policy(IP_POLICY_CHOOSE);
    VServerNetManager* manager = VServerNetManager::Get();
    // A machine with neither kind of interface, such as one with loopback only, falls through to
    // IPv4. Both lists leave out loopback addresses, so that case can occur.
    const int32_t expectedStacks = (!v4.empty() && !v6.empty())  ? IP_STACKS_BOTH
                                   : (v4.empty() && !v6.empty()) ? IP_STACKS_V6
                                                                 : IP_STACKS_V4;
    EXPECT_EQ(manager->GetIpStacks(), expectedStacks);
    // Only a machine with both families keeps its Init counted. With one family the policy has no
    // real choice and the count is back at 0.
    EXPECT_EQ(manager->GetInitCount(), expectedStacks == IP_STACKS_BOTH ? 1 : 0);
    switch (expectedStacks) {
    case IP_STACKS_V4:
        EXPECT_EQ(manager->GetIpPolicy(), IP_POLICY_V4_ONLY);
        break;
    case IP_STACKS_V6:
        EXPECT_EQ(manager->GetIpPolicy(), IP_POLICY_V6_ONLY);
        break;
    default:
        // With both families either dual-stack policy is a valid choice, and the lists gathered
        // here do not tell which one it will be. The single-family policies would be wrong.
        EXPECT_TRUE(manager->GetIpPolicy() == IP_POLICY_V4_WITH_V6_LITERALS ||
                    manager->GetIpPolicy() == IP_POLICY_V6_WITH_V4_FALLBACK);
    }
}

TEST_F(ManagerTest, TheFirstHandlerStaysAndReceivesCriticalErrors) {
    RecordingHandler first;
    RecordingHandler second;
    VServerNetManager::Init(&first, IP_POLICY_V6_WITH_V4_FALLBACK);
    VServerNetManager::Init(&second, IP_POLICY_V6_WITH_V4_FALLBACK);
    // The error comes back unchanged, so a caller can signal and return it in one statement. It
    // must reach the first handler once and the second not at all.
    EXPECT_EQ(ServerNetTools::SignalNetError(VE_SRVR_TIMEOUT), VE_SRVR_TIMEOUT);
    EXPECT_EQ(first.fSignalled, std::vector<VError>{VE_SRVR_TIMEOUT});
    EXPECT_TRUE(second.fSignalled.empty());
}

TEST_F(ManagerTest, SettersAnswerThePreviousValueAndIdsAreUniqueAcrossThreads) {
    const int32_t delay = ServerNetTools::GetSelectIODelay();
    // Each setter is called twice: the first call must answer the value read before, the second
    // puts that value back and must answer the trial value. The process-wide settings are thus
    // unchanged for later tests.
    EXPECT_EQ(ServerNetTools::SetSelectIODelay(123), delay);
    EXPECT_EQ(ServerNetTools::SetSelectIODelay(delay), 123);
    const int32_t idle = ServerNetTools::GetDefaultClientIdleTimeOut();
    EXPECT_EQ(ServerNetTools::SetDefaultClientIdleTimeOut(77), idle);
    EXPECT_EQ(ServerNetTools::SetDefaultClientIdleTimeOut(idle), 77);

    const int32_t before = ServerNetTools::GetNextSimpleID();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Sized before the threads start and not resized afterwards. Each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run. The
        // vector can be captured by reference, since the threads are joined before it goes away.
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(ServerNetTools::GetNextSimpleID());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> all;
    for (const auto& each : ids)
        all.insert(each.begin(), each.end());
    // A set drops repeated values, so a single ID handed out twice would make it smaller than 4 *
    // 500 = 2000.
    ASSERT_EQ(all.size(), size_t(kThreads * kEach));
    // With 2000 distinct IDs, a lowest of before + 1 and a highest of before + 2000 leave no room
    // for a gap. This holds only while nothing else in the process draws IDs.
    EXPECT_EQ(*all.begin(), before + 1);
    EXPECT_EQ(*all.rbegin(), before + kThreads * kEach);
}

} // namespace
} // namespace corv::test
