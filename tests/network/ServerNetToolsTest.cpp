// The IP text helpers, the error helpers and the TLS material helpers of the network layer.
#include "corvel/network/ServerNetTools.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFolder.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"

#include "tests/network/NetTestSupport.h"
#include "tests/network/TlsMaterialSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace corv::test {
namespace {

using TextHelpersTest = NetFixture;

TEST_F(TextHelpersTest, AnyAddressTextsAreExact) {
    const struct {
        const char* fText;
        bool fAny;
    } rows[] = {{"0", true},       {"0.0.0.0", true}, {"::", true}, {"[::]", true},       {"0.0.0.0 ", false},
                {"[0::0]", false}, {"0::0", false},   {"", false},  {"127.0.0.1", false}, {"00", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        EXPECT_EQ(ServerNetTools::IsAny(VString(row.fText)), row.fAny);
    }
}

TEST_F(TextHelpersTest, LoopbackAndEquivalenceOfTextsUnderThePolicy) {
    struct Row {
        const char* fName;
        IpPolicy fPolicy;
        const char* fFirst;
        const char* fSecond;
        bool fEquivalent;
    };
    // Addresses are compared, not spellings, so the long and short forms of ::1 match. The
    // loopbacks of the two families count as equal although their bytes differ, while an any
    // address is no wildcard and matches no specific one.
    const Row equivalence[] = {
        {"the two loopbacks under policy 3", IP_POLICY_V6_WITH_V4_FALLBACK, "127.0.0.1", "::1", true},
        {"bracketed loopback", IP_POLICY_V6_WITH_V4_FALLBACK, "[::1]", "127.0.0.1", true},
        {"IPv4 and its mapped form under policy 3", IP_POLICY_V6_WITH_V4_FALLBACK, "10.0.0.1", "::ffff:10.0.0.1", true},
        {"mapped form first", IP_POLICY_V4_WITH_V6_LITERALS, "::ffff:10.0.0.1", "10.0.0.1", true},
        {"IPv4 literals refused under policy 4", IP_POLICY_V6_ONLY, "10.0.0.1", "::ffff:10.0.0.1", false},
        {"two writings of one IPv6 address", IP_POLICY_V6_ONLY, "0:0:0:0:0:0:0:1", "::1", true},
        {"any and an IPv4 address", IP_POLICY_V6_WITH_V4_FALLBACK, "::", "1.2.3.4", false},
        {"different IPv4 numbers", IP_POLICY_V4_ONLY, "10.0.0.1", "10.0.0.2", false},
        {"a name is no literal", IP_POLICY_V4_ONLY, "localhost", "127.0.0.1", false},
    };
    for (const Row& row : equivalence) {
        SCOPED_TRACE(row.fName);
        // The policy object restarts the network manager and restores the previous policy at the
        // end of the iteration, so it has to be a named local that outlives the checks.
        StIpPolicy policy(row.fPolicy);
        StErrorContextInstaller context;
        EXPECT_EQ(ServerNetTools::AreEquivalentIPs(VString(row.fFirst), VString(row.fSecond)), row.fEquivalent);
        // Texts that cannot be read, such as "localhost", must give false quietly. The context
        // installed for this row has to stay empty.
        EXPECT_TRUE(InnermostCodes().empty());
    }

    const struct {
        const char* fName;
        IpPolicy fPolicy;
        const char* fText;
        bool fLoopBack;
    } loopback[] = {
        {"bracketed IPv6 under policy 3", IP_POLICY_V6_WITH_V4_FALLBACK, "[::1]", true},
        {"elsewhere in 127/8", IP_POLICY_V6_WITH_V4_FALLBACK, "127.0.0.2", false},
        {"IPv6 literal under policy 1", IP_POLICY_V4_ONLY, "::1", false},
        {"IPv4 literal under policy 4", IP_POLICY_V6_ONLY, "127.0.0.1", false},
        {"mapped loopback under policy 2", IP_POLICY_V4_WITH_V6_LITERALS, "::ffff:127.0.0.1", true},
    };
    for (const auto& row : loopback) {
        SCOPED_TRACE(row.fName);
        StIpPolicy policy(row.fPolicy);
        EXPECT_EQ(ServerNetTools::IsLoopBack(VString(row.fText)), row.fLoopBack);
    }
}

// Removing brackets works on the text alone, so "[]" becomes empty and the unclosed "[x" stays.
// Adding them needs a readable IPv6 literal and writes the address in its short form: "0:0::1"
// becomes "[::1]". Text that already has brackets does not get a second pair.
TEST_F(TextHelpersTest, BracketsComeAndGoOnlyAroundIPv6Literals) {
    StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
    const struct {
        const char* fText;
        const char* fRemoved;
        const char* fAdded;
    } rows[] = {
        {"[::1]", "::1", "[::1]"},         {"::1", "::1", "[::1]"}, {"0:0::1", "0:0::1", "[::1]"},
        {"1.2.3.4", "1.2.3.4", "1.2.3.4"}, {"[]", "", "[]"},        {"[x", "[x", "[x"},
        {"host", "host", "host"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        StErrorContextInstaller context(false, true);
        EXPECT_EQ(UTF8(ServerNetTools::RemoveIPv6Brackets(VString(row.fText))), row.fRemoved);
        EXPECT_EQ(UTF8(ServerNetTools::AddIPv6Brackets(VString(row.fText))), row.fAdded);
    }
    // This second policy is nested in the first. Locals are destroyed in reverse order, so policy
    // 3 comes back first and then the policy of the fixture.
    StIpPolicy v4(IP_POLICY_V4_ONLY);
    StErrorContextInstaller context(false, true);
    // Under policy 1 the text is not accepted as an IPv6 literal, so it comes back without
    // brackets.
    EXPECT_EQ(UTF8(ServerNetTools::AddIPv6Brackets(VString("::1"))), "::1");
}

TEST_F(TextHelpersTest, LoopbackAndAnyTextsFollowTheListedFamily) {
    {
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        EXPECT_EQ(UTF8(ServerNetTools::GetLoopbackIP(true)), "[::1]");
        EXPECT_EQ(UTF8(ServerNetTools::GetLoopbackIP(false)), "::1");
        EXPECT_EQ(UTF8(ServerNetTools::GetAnyIP()), "::");
        // "0" names no family of its own, so the address takes the one the policy prefers, here
        // IPv6.
        EXPECT_TRUE(VNetAddress(VString("0"), 80).IsV6());
    }
    {
        StIpPolicy policy(IP_POLICY_V4_ONLY);
        EXPECT_EQ(UTF8(ServerNetTools::GetLoopbackIP(true)), "127.0.0.1");
        EXPECT_EQ(UTF8(ServerNetTools::GetAnyIP()), "0.0.0.0");
        // An empty text stands for the any address of the policy's family and keeps the port it
        // was given.
        const VNetAddress any(VString(), 80);
        EXPECT_TRUE(any.IsV4());
        EXPECT_TRUE(any.IsAny());
        EXPECT_EQ(any.GetPort(), 80);
    }
}

TEST_F(TextHelpersTest, IPv4NumbersAndTextsConvertBothWays) {
    const uint32_t tenOneTwoThree = htonl(0x0A010203u);
    EXPECT_EQ(UTF8(ServerNetTools::GetStringFromIP4(tenOneTwoThree)), "10.1.2.3");
    struct Row {
        const char* fName;
        IpPolicy fPolicy;
        const char* fText;
        uint32_t fNumber;
    };
    // A result of 0 means that the text holds no IPv4 address the policy lets through. The mapped
    // form converts under policy 3 but gives 0 under policy 4, and ::1 has no IPv4 part to return.
    const Row rows[] = {
        {"IPv4", IP_POLICY_V4_ONLY, "10.1.2.3", tenOneTwoThree},
        {"mapped under policy 3", IP_POLICY_V6_WITH_V4_FALLBACK, "::ffff:10.1.2.3", tenOneTwoThree},
        {"mapped under policy 4", IP_POLICY_V6_ONLY, "::ffff:10.1.2.3", 0},
        {"IPv6", IP_POLICY_V6_WITH_V4_FALLBACK, "::1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StIpPolicy policy(row.fPolicy);
        EXPECT_EQ(ServerNetTools::GetIP4FromString(VString(row.fText)), row.fNumber);
    }
}

TEST_F(TextHelpersTest, BeautifiedTextsNameTheLocalHostAndDropTheMappedPrefix) {
    StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
    const struct {
        const char* fText;
        const char* fBeautified;
    } rows[] = {
        {"127.0.0.1", "localhost"},      {"[::1]", "localhost"},
        {"::ffff:10.1.2.3", "10.1.2.3"}, {"::FFFF:10.1.2.3", "::FFFF:10.1.2.3"},
        {"192.0.2.200", "192.0.2.200"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        StErrorContextInstaller context(false, true);
        EXPECT_EQ(UTF8(ServerNetTools::BeautifyIPString(VString(row.fText))), row.fBeautified);
    }
    std::vector<VString> hostIPs;
    ServerNetTools::GetHostIPs(&hostIPs, IP_FAMILY_V4);
    // This part depends on the machine. A host with no IPv4 address, or with loopback alone, has
    // no interface address to try, so the check is skipped there.
    if (!hostIPs.empty() && !ServerNetTools::IsLoopBack(hostIPs.front())) {
        EXPECT_TRUE(ServerNetTools::IsLocalInterface(hostIPs.front()));
        EXPECT_EQ(UTF8(ServerNetTools::BeautifyIPString(hostIPs.front())), "localhost");
    }
    StIpPolicy v6Only(IP_POLICY_V6_ONLY);
    StErrorContextInstaller context(false, true);
    // Under policy 4 the mapped prefix is kept, unlike in the same row under policy 3 above.
    EXPECT_EQ(UTF8(ServerNetTools::BeautifyIPString(VString("::ffff:10.1.2.3"))), "::ffff:10.1.2.3");
}

TEST_F(TextHelpersTest, HostAddressesLeaveLoopbackOutUnlessNothingElseIsThere) {
    // A null output is answered with -1, which cannot be confused with a count. The casts give the
    // null pointers a type, so that each call names the overload it means.
    EXPECT_EQ(ServerNetTools::GetHostIPs(static_cast<std::vector<VString>*>(nullptr), IP_FAMILY_V4), -1);
    EXPECT_EQ(ServerNetTools::GetHostIPs(static_cast<VString*>(nullptr), VString(","), IP_FAMILY_V4), -1);
    for (IPFamily family : {IP_FAMILY_V4, IP_FAMILY_V6}) {
        SCOPED_TRACE(int(family));
        // The old entry must be replaced, not added to: if it stayed, it would be checked below as
        // if it were an address of the host.
        std::vector<VString> texts{VString("stale")};
        const int32_t count = ServerNetTools::GetHostIPs(&texts, family);
        ASSERT_EQ(count, int32_t(texts.size()));
        ASSERT_GE(count, 1);
        // A single loopback entry means that the host has nothing else in this family, which is
        // allowed. In any other case no entry may be loopback, so a list of one real address and
        // ::1 fails.
        if (count > 1 || !ServerNetTools::IsLoopBack(texts.front())) {
            for (const VString& text : texts)
                EXPECT_FALSE(VNetAddress(text, 0).IsLoopBack()) << UTF8(text);
        }
        VString joined("stale");
        // The joined form must report the same count as the list form and put the separator only
        // between entries, so two addresses give "a | b" with nothing before or after.
        EXPECT_EQ(ServerNetTools::GetHostIPs(&joined, VString(" | "), family), count);
        std::string expected;
        for (size_t i = 0; i < texts.size(); ++i)
            expected += (i > 0 ? " | " : "") + UTF8(texts[i]);
        EXPECT_EQ(UTF8(joined), expected);
    }
    // Loopback is kept apart from the machine's own interfaces and names, so callers that want to
    // include it have to ask IsLoopBack as well.
    EXPECT_FALSE(ServerNetTools::IsLocalInterface(VString("127.0.0.1")));
    EXPECT_FALSE(ServerNetTools::IsLocalName(VString("localhost")));
}

// A port of -1 means none was given or it cannot be used: "server:" has no digits and 99999 is
// above 65535, yet both keep their host. Brackets and a leading "user@" are dropped from the host.
TEST_F(TextHelpersTest, TransportAddressesSplitIntoHostAndPort) {
    const struct {
        const char* fText;
        const char* fHost;
        int32_t fPort;
    } rows[] = {
        {"[::1]:8080", "::1", 8080},      {"[::1]", "::1", -1},
        {"server", "server", -1},         {"server:443", "server", 443},
        {"10.0.0.1:21", "10.0.0.1", 21},  {":80", "", 80},
        {"user@server:25", "server", 25}, {"server:", "server", -1},
        {"server:99999", "server", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        VString host("stale");
        // No row expects port 0 or the host "stale", so a call that leaves either output unset
        // fails.
        int32_t port = 0;
        ServerNetTools::ParseTransportAddress(VString(row.fText), host, port);
        EXPECT_EQ(UTF8(host), row.fHost);
        EXPECT_EQ(port, row.fPort);
    }
}

// ---- Errors ----------------------------------------------------------------------------------------

const StPackedDictionaryKey kKey1("key1", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kKey2("key2", StPackedDictionaryKey::Borrow());

// The text of an error's named attribute. An error without a bag and a bag without the attribute
// both give "<absent>", which keeps a missing parameter distinct from an empty one.
std::string Parameter(const VErrorBase* error, const StPackedDictionaryKey& name) {
    const VValueSingle* value = error->GetBag() != nullptr ? error->GetBag()->GetAttribute(name) : nullptr;
    if (value == nullptr)
        return "<absent>";
    VString text;
    value->GetString(text);
    return UTF8(text);
}

using NetErrorTest = NetFixture;

TEST_F(NetErrorTest, NetErrorsCarryTheirKeysTheSecondOnlyWithTheFirst) {
    const VString one("one");
    const VString two("two");
    struct Row {
        const char* fName;
        const VString* fKey1;
        const VString* fKey2;
        const char* fExpected1;
        const char* fExpected2;
    };
    // The second text is attached only together with the first. Given alone it is dropped, and the
    // error is still raised with neither attribute.
    const Row rows[] = {
        {"both", &one, &two, "one", "two"},
        {"first only", &one, nullptr, "one", "<absent>"},
        {"second only is dropped", nullptr, &two, "<absent>", "<absent>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // A context for each row makes sure that GetLast finds the error of this row and not one
        // left by the row before.
        StErrorContextInstaller context;
        EXPECT_EQ(ServerNetTools::ThrowNetError(VE_SRVR(30), row.fKey1, row.fKey2), VE_SRVR(30));
        const VErrorBase* error = context.GetContext()->GetLast();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetError(), VE_SRVR(30));
        EXPECT_EQ(Parameter(error, kKey1), row.fExpected1);
        EXPECT_EQ(Parameter(error, kKey2), row.fExpected2);
    }
}

/// What a new task found on its error stack after its first network failure.
std::vector<VError> gFirstFailureCodes;

// Body of the new task. The failure is raised before anything else here touches the error stack,
// so recording it cannot depend on an earlier call having set the stack up. The codes are copied
// out for the test to compare once the task has ended.
int32_t FailOnceOnANewTask(VTask*) {
    vThrowPosixCombo(VE_SRVR_RECEIVE_FAILED, ETIMEDOUT);
    gFirstFailureCodes.clear();
    if (const VErrorTaskContext* stack = VTask::GetErrorContext(false)) {
        // All levels are walked, not just one, so the codes are found whichever level they were
        // recorded on.
        for (const VErrorContext* level : stack->GetStack()) {
            for (const VErrorBase* error : level->GetErrors())
                gFirstFailureCodes.push_back(error->GetError());
        }
    }
    return 0;
}

// The return value is the consequence code in every case, whether or not anything was pushed. The
// checks build on one another: the fixture's stack keeps the errors of the earlier calls, so their
// order matters.
TEST_F(NetErrorTest, PosixCombosPushCauseThenConsequenceOnceAndNothingOffTask) {
    EXPECT_EQ(vThrowPosixCombo(VE_SRVR_SOCKET_GONE, ECONNRESET), VE_SRVR_SOCKET_GONE);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{PosixCode(ECONNRESET), VE_SRVR_SOCKET_GONE}));
    // A code the stack already holds is not pushed again, nor its cause.
    EXPECT_EQ(vThrowPosixCombo(VE_SRVR_SOCKET_GONE, EBADF), VE_SRVR_SOCKET_GONE);
    // Still the two codes from the first call. EBADF is missing although it is new, because the
    // consequence was already on the stack and its cause is skipped with it.
    EXPECT_EQ(InnermostCodes().size(), 2u);
    // With VE_OK there is no consequence to add, so only the cause is pushed and VE_OK comes back.
    EXPECT_EQ(vThrowPosixCombo(VE_OK, EPIPE), VE_OK);
    EXPECT_EQ(InnermostCodes().back(), PosixCode(EPIPE));

    // A task that never had an error stack records its first failure all the same.
    VRefPtr<VTask> task;
    task.Adopt(new VTask(nullptr, 0, eTaskStylePreemptive, &FailOnceOnANewTask));
    ASSERT_TRUE(task->Run());
    // The task fills gFirstFailureCodes without a lock, so the test may read it only after the
    // task has ended. The assertion stops the test if that takes longer than ten seconds.
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(gFirstFailureCodes, (std::vector<VError>{PosixCode(ETIMEDOUT), VE_SRVR_RECEIVE_FAILED}));

    VError offTask = VE_OK;
    // A plain std::thread is not a library task and has no error stack to push to, but the code
    // must still be returned. Joining at once ends the thread before offTask is read or goes out
    // of scope.
    std::thread([&offTask] { offTask = vThrowPosixCombo(VE_SRVR_SEND_FAILED, EPIPE); }).join();
    EXPECT_EQ(offTask, VE_SRVR_SEND_FAILED);
}

// ---- TLS material ----------------------------------------------------------------------------------

/// The PEM text with each line end replaced by `replacement` (empty: removed).
std::string WithoutLineEnds(const std::string& pem, const std::string& replacement) {
    std::string flat;
    for (char c : pem)
        flat += c == '\n' ? replacement : std::string(1, c);
    return flat;
}

using TlsMaterialToolsTest = TlsMaterialTest;

// A key whose line ends were replaced or removed must encrypt exactly as the intact PEM does. The
// reference result comes from SslFramework with the intact text, and the tested call gets the
// altered one. The rows mix key sizes, both key formats and four kinds of line end.
TEST_F(TlsMaterialToolsTest, EncryptionRewrapsACopyOfTheKeyWhateverItsSize) {
    const std::string data = "the data to encrypt";
    struct Row {
        const char* fName;
        int fBits;
        bool fTraditional;
        std::string fReplacement;
    };
    const Row rows[] = {
        {"1024 bits, line ends become blanks", 1024, true, " "},
        {"2048 bits, line ends removed", 2048, true, ""},
        {"PKCS#8, line ends become CR", 1536, false, "\r"},
        {"line ends kept", 1024, false, "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        const std::string pem = MakeRsaKeyPem(row.fBits, row.fTraditional);
        ASSERT_FALSE(pem.empty());
        std::string flat = WithoutLineEnds(pem, row.fReplacement);
        const std::string original = flat;
        // An RSA result is as long as the modulus: 128 bytes for 1024 bits, 192 for 1536 and 256
        // for 2048.
        std::string expected(size_t(row.fBits / 8), '\0');
        uint32_t expectedLength = uint32_t(expected.size());
        ASSERT_EQ(SslFramework::Encrypt(pem.data(), uint32_t(pem.size()), data.data(), uint32_t(data.size()),
                                        expected.data(), &expectedLength),
                  VE_OK);
        std::string output(expected.size(), '\0');
        uint32_t length = uint32_t(output.size());
        EXPECT_EQ(ServerNetTools::Encrypt(flat.data(), uint32_t(flat.size()), data.data(), uint32_t(data.size()),
                                          output.data(), &length),
                  VE_OK);
        // Comparing bytes works only because the same key and data encrypt to the same result each
        // time. With random padding, two correct results would differ.
        EXPECT_EQ(output.substr(0, length), expected.substr(0, expectedLength));
        // The key is rewrapped in a copy, so the caller's buffer must come back byte for byte as
        // it was.
        EXPECT_EQ(flat, original);
    }
}

// After the first call, which passes neither a key nor a length, each call spoils a single
// argument and keeps the rest valid, so the refusal can only come from that argument.
TEST_F(TlsMaterialToolsTest, EncryptionRefusesMissingArgumentsWithoutPushing) {
    const std::string pem = MakeRsaKeyPem(1024, true);
    char output[128];
    uint32_t length = sizeof(output);
    // An output capacity of zero, which is refused in the same way as a null output buffer.
    uint32_t none = 0;
    StErrorContextInstaller errors;
    EXPECT_EQ(ServerNetTools::Encrypt(nullptr, 0, "x", 1, output, &length), VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ServerNetTools::Encrypt(pem.data(), 0, "x", 1, output, &length), VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ServerNetTools::Encrypt(pem.data(), uint32_t(pem.size()), nullptr, 1, output, &length),
              VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ServerNetTools::Encrypt(pem.data(), uint32_t(pem.size()), "x", 0, output, &length),
              VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ServerNetTools::Encrypt(pem.data(), uint32_t(pem.size()), "x", 1, nullptr, &length),
              VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ServerNetTools::Encrypt(pem.data(), uint32_t(pem.size()), "x", 1, output, &none),
              VE_SRVR_INVALID_ARGUMENT);
    // The argument refusals are reported through the return value alone. This has to be checked
    // before the next call, which gets as far as the key reader and fails there.
    EXPECT_TRUE(InnermostCodes().empty());
    // A text without its BEGIN and END lines goes to the key reader as it is, which refuses it.
    EXPECT_EQ(ServerNetTools::Encrypt("not a key", 9, "x", 1, output, &length), VE_SRVR_RSA_ENCRYPTION_FAILED);
    EXPECT_EQ(ServerNetTools::GetEncryptedPKCS1DataSize(128, 100), 139u);
}

/// Points the default certificate and key at files of the test's folder, and back at the resources folder
/// afterwards.
class DefaultCertificateTest : public TlsMaterialTest {
protected:
    // The base class goes first because FilePath needs the test's folder. The files themselves do
    // not exist yet; each test writes the ones it needs.
    void SetUp() override {
        TlsMaterialTest::SetUp();
        ServerNetTools::SetDefaultCertificatePaths(FilePath("cert.pem"), FilePath("key.pem"));
    }
    // The paths are static settings that would outlive the test, so they are cleared before the
    // base class cleans up. Empty paths select the resources folder again.
    void TearDown() override {
        ServerNetTools::SetDefaultCertificatePaths(VFilePath(), VFilePath());
        TlsMaterialTest::TearDown();
    }
};

// Reading the material and finding its paths are checked side by side because they fail
// differently. A key with mode 0640 is refused when read, though its path is found. A missing key
// is no error when reading but makes the path lookup report VE_FILE_NOT_FOUND.
TEST_F(DefaultCertificateTest, TheDefaultCertificateAndKeyAreReadFromTheirSettings) {
    const std::string cert = File(sCertificates->GetServerCertFile());
    const std::string key = File(sCertificates->GetServerKeyFile());
    struct Row {
        const char* fName;
        bool fWithCert;
        bool fWithKey;
        // Permission bits of the key file: 0600 leaves it to the owner, 0640 adds reading for the
        // group and 0604 for others. Either addition gets the key refused.
        mode_t fKeyMode;
        VError fExpected;
        bool fKeyRead;
        VError fPaths;
    };
    const Row rows[] = {
        {"both files", true, true, 0600, VE_OK, true, VE_OK},
        {"a key file that the group may read is refused", true, true, 0640, VE_SRVR_PRIVATE_KEY_REJECTED, false, VE_OK},
        {"a key file that others may read is refused", true, true, 0604, VE_SRVR_PRIVATE_KEY_REJECTED, false, VE_OK},
        {"no key file is no error", true, false, 0600, VE_OK, false, VE_FILE_NOT_FOUND},
        {"no certificate file", false, true, 0600, VE_FILE_NOT_FOUND, false, VE_FILE_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // All rows use the same two file names, so files of the previous row must go first.
        // Otherwise the row without a key would find the old one.
        unlink(Posix("cert.pem").c_str());
        unlink(Posix("key.pem").c_str());
        if (row.fWithCert)
            WriteFile("cert.pem", cert);
        if (row.fWithKey)
            WriteFileWithMode("key.pem", key, row.fKeyMode);
        StErrorContextInstaller errors(false, true);
        PemBuffer certBuffer;
        PemBuffer keyBuffer;
        EXPECT_EQ(ServerNetTools::GetResourcesCertificateAndKey(certBuffer, keyBuffer), row.fExpected);
        EXPECT_EQ(LastCode(), row.fExpected);
        // A refused key empties the certificate too, so a caller never gets one half of the pair
        // along with an error. Only a key file that is absent leaves the certificate filled by
        // itself.
        EXPECT_EQ(certBuffer.Text(), row.fExpected == VE_OK ? cert : "");
        EXPECT_EQ(keyBuffer.Text(), row.fKeyRead ? key : "");
        VString certText;
        VString keyText;
        EXPECT_EQ(ServerNetTools::GetResourcesCertificateAndKey(certText, keyText), row.fExpected);
        EXPECT_EQ(UTF8(certText), row.fExpected == VE_OK ? cert : "");
        VFilePath certPath;
        VFilePath keyPath;
        EXPECT_EQ(ServerNetTools::GetResourcesCertificateAndKeyPaths(certPath, keyPath), row.fPaths);
        // Both paths are filled in even when the lookup reports a missing file, so a caller can
        // say which file was expected.
        EXPECT_EQ(UTF8(certPath.GetPath()), UTF8(FilePath("cert.pem").GetPath()));
        EXPECT_EQ(UTF8(keyPath.GetPath()), UTF8(FilePath("key.pem").GetPath()));
    }
}

TEST_F(DefaultCertificateTest, WithoutSettingsTheFilesOfTheResourcesFolderAreTheDefaults) {
    // Undoes what SetUp of this fixture did, since this test is about the defaults that apply
    // without any setting.
    ServerNetTools::SetDefaultCertificatePaths(VFilePath(), VFilePath());
    VFilePath certPath;
    VFilePath keyPath;
    // The lookup reports an error when the resources folder lacks these files. That does not
    // matter here, because only the names and the folder are checked, so the result is ignored and
    // a context is installed for the call.
    StErrorContextInstaller errors(false, true);
    (void)ServerNetTools::GetResourcesCertificateAndKeyPaths(certPath, keyPath);
    VString name;
    certPath.GetName(name);
    EXPECT_EQ(UTF8(name), "cert.pem");
    keyPath.GetName(name);
    EXPECT_EQ(UTF8(name), "key.pem");
    VRefPtr<VFolder> resources;
    resources.Adopt(fProcess.RetainFolder(VProcess::kFolderResources));
    ASSERT_TRUE(resources);
    EXPECT_TRUE(certPath.IsChildOf(resources->GetPath()));
}

// The certificate and the key can each be set from a pointer with a length or from a PemBuffer,
// and both forms must accept the same material. Null data with a nonzero length is refused before
// it can be read, and each setter reports its own rejection code.
TEST_F(DefaultCertificateTest, TheBytesFormsSetTheContextsDefaults) {
    const std::string cert = File(sCertificates->GetServerCertFile());
    const std::string key = File(sCertificates->GetServerKeyFile());
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLCertificate(cert.data(), uint32_t(cert.size())), VE_OK);
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLPrivateKey(key.data(), uint32_t(key.size())), VE_OK);
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLCertificate(PemBuffer(cert)), VE_OK);
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLPrivateKey(PemBuffer(key)), VE_OK);
    StErrorContextInstaller errors;
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLPrivateKey(nullptr, 5), VE_SRVR_PRIVATE_KEY_REJECTED);
    EXPECT_EQ(ServerNetTools::Set_Orvane_DefaultSSLCertificate("junk", 4), VE_SRVR_CERTIFICATE_REJECTED);
}

} // namespace
} // namespace corv::test
