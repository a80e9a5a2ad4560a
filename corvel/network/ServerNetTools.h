// ServerNetTools: the IP-policy predicates, the error helpers and the IP text helpers of the network layer.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/network/IpPolicy.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VFilePath;
class VFolder;
class VKeyCertChain;
class VTCPEndPoint;
class VValueBag;

/// Static facade of the network layer. Every predicate reads the network manager's current policy (and
/// for the stack tests its IP stacks), through VServerNetManager::Get.
///
/// The text helpers convert inside an error context of their own that is silent and drops its errors,
/// so that a failed conversion leaves nothing behind, except AddIPv6Brackets, GetIP4FromString,
/// BeautifyIPString and GetFirstResolvedAddress, whose failures stay on the caller's error stack.
class ServerNetTools {
public:
    ServerNetTools() = delete;

    // ---- The policy.

    /// An IPv4 literal may be converted: policies 1, 2, 3.
    static bool ConvertFromV4();
    /// An IPv6 literal may be converted: policies 2, 3, 4.
    static bool ConvertFromV6();
    /// A name query keeps IPv4 results: policies 1, 2.
    static bool ResolveToV4();
    /// A name query keeps IPv6 results: policies 3, 4.
    static bool ResolveToV6();
    /// A query that kept nothing takes the resolver's first answer: policy 3.
    static bool ResolveWithV4Fallback();
    /// Local listings by policy hold IPv4; the any and loopback addresses are IPv4: policies 1, 2.
    static bool ListV4();
    /// The same for IPv6: policies 3, 4.
    static bool ListV6();
    /// IPv4-mapped IPv6 addresses are accepted and judged by their IPv4 address: policies 2, 3.
    static bool WithV4MappedV6();
    /// The any address becomes "::" under policy 2 when the machine has IPv6.
    static bool PromoteAnyToV6();
    static bool HasV4Stack();
    static bool HasV6Stack();
    static IpPolicy GetIpPolicy();
    /// The network manager's policy and stacks.
    static VIpPolicyRules GetIpPolicyRules();

    // ---- The manager's settings.

    static int32_t GetSelectIODelay();
    static int32_t SetSelectIODelay(int32_t milliseconds);
    static int32_t GetDefaultClientIdleTimeOut();
    static int32_t SetDefaultClientIdleTimeOut(int32_t milliseconds);
    static int32_t GetNextSimpleID();

    // ---- Errors.

    /// Pushes an error of `error` with `key1` as the parameter "key1" and, only together with it,
    /// `key2` as "key2" (the way _ThrowError pushes); returns `error`.
    static VError ThrowNetError(VError error, const VString* key1 = nullptr, const VString* key2 = nullptr);
    /// Calls the manager's critical-error handler with `error` when one is set; returns `error`.
    static VError SignalNetError(VError error);

    // ---- IP texts.

    /// The platform's inet_pton and inet_ntop, results as they are.
    static int32_t InetPtoN(int32_t family, const char* text, void* outAddress);
    static const char* InetNtoP(int32_t family, const void* address, char* outText, uint32_t size);

    /// The text converts as an IPv4 (IPv6) literal, whatever the policy.
    static bool IsIPv4(const VString& text);
    static bool IsIPv6(const VString& text);
    /// Exactly "0", "0.0.0.0", "::" or "[::]".
    static bool IsAny(const VString& text);
    /// The text without IPv6 brackets is a literal the policy allows, and a loopback address.
    static bool IsLoopBack(const VString& text);
    static VString RemoveIPv6Brackets(const VString& text);
    /// "[" address "]" for an IPv6 literal the policy allows, in inet_ntop's writing; else the text.
    static VString AddIPv6Brackets(const VString& text);
    static VString GetAnyIP();
    /// "[::1]" with brackets under policies 3 and 4; otherwise VNetAddress::GetLoopbackIP().
    static VString GetLoopbackIP(bool withBrackets);
    /// Both literals the policy allows, and the same address: two loopbacks, the same IPv4 number
    /// (IPv4-mapped IPv6 counting as IPv4 under policies 2 and 3), or the same 16 IPv6 bytes.
    static bool AreEquivalentIPs(const VString& first, const VString& second);
    /// A literal the policy allows that is equivalent to a local interface address of its family.
    static bool IsLocalInterface(const VString& text);
    /// Some address of the name is equivalent to some local interface address (listed by policy).
    /// Loopback addresses are not interface addresses: "localhost" is not a local name.
    static bool IsLocalName(const VString& name);
    /// The text of the first address of a query for the name (TCP, port 80), or an empty text.
    static VString GetFirstResolvedAddress(const VString& name);
    /// Of the local interface addresses by policy: the first IsLocal, else the first IsLocallyAssigned,
    /// else the first; an empty text when there is none.
    static VString GetFirstLocalAddress();
    /// The texts of the non-loopback local interface addresses of the family, or the loopback text
    /// alone when there is none. Returns the count, -1 for a null output.
    static int32_t GetHostIPs(std::vector<VString>* outIPs, IPFamily family);
    /// The same texts joined by `separator` into `outIPs` (cleared first).
    static int32_t GetHostIPs(VString* outIPs, const VString& separator, IPFamily family);
    /// "localhost" for a local interface or loopback text; otherwise the text, without a leading
    /// "::ffff:" when it is an IPv4-mapped address under policies 2 and 3.
    static VString BeautifyIPString(const VString& text);
    /// The dotted text of an IPv4 number in network byte order.
    static VString GetStringFromIP4(uint32_t ipv4NetworkOrder);
    /// The IPv4 number (network byte order) of an IPv4 text, or of an IPv4-mapped IPv6 text under
    /// policies 2 and 3; 0 otherwise.
    static uint32_t GetIP4FromString(const VString& text);
    /// Host and port of a transport address "host", "host:port", "[v6]" or "[v6]:port" read as the
    /// authority of an http URL; the port is -1 when absent, the host empty when there is none.
    static void ParseTransportAddress(const VString& text, VString& outHost, int32_t& outPort);

    // ---- TLS material.

    /// The chain of the network manager's client certificate source (retained), or null.
    static VKeyCertChain* RetainClientKeyCertChain();
    /// SslFramework::Encrypt with a copy of the key text whose Base64 is wrapped again into lines of 64
    /// characters between its BEGIN and END lines, whatever stands where its line ends were (the
    /// caller's text is never written). ('srvr', 9) without pushing for a null or empty key, data or
    /// output.
    [[nodiscard]] static VError Encrypt(const char* keyText, uint32_t keyLength, const void* data, uint32_t length,
                                        void* output, uint32_t* ioOutputLength);
    static uint32_t GetEncryptedPKCS1DataSize(uint32_t keySize, uint32_t dataLength);

    /// The paths of the default certificate and private key, kept by the network manager; an empty
    /// (invalid) path stands for its default, "cert.pem" or "key.pem" in the process's resources folder.
    static void SetDefaultCertificatePaths(const VFilePath& certificate, const VFilePath& key);
    /// The two paths in effect; 0 when both name existing files, else ('corv', 600) pushed.
    [[nodiscard]] static VError GetResourcesCertificateAndKeyPaths(VFilePath& outCertificate, VFilePath& outKey);
    /// The default certificate file into the first buffer and, when it exists, the private-key file into
    /// the second (which stays empty otherwise). A missing certificate file (or no resources folder for a
    /// default) gives ('corv', 600); a key file that group or others may read is refused with
    /// ('srvr', 47); a failed read gives its error. All pushed.
    [[nodiscard]] static VError GetResourcesCertificateAndKey(VMemoryBuffer& outCertificate, VMemoryBuffer& outKey);
    /// The same as texts decoded from UTF-8 (left as they were on failure).
    [[nodiscard]] static VError GetResourcesCertificateAndKey(VString& outCertificate, VString& outKey);
    /// SslFramework::SetDefaultPrivateKey and SetDefaultCertificate, from a buffer or from bytes.
    [[nodiscard]] static VError Set_Orvane_DefaultSSLPrivateKey(const VMemoryBuffer& pem);
    [[nodiscard]] static VError Set_Orvane_DefaultSSLPrivateKey(const void* bytes, uint32_t size);
    [[nodiscard]] static VError Set_Orvane_DefaultSSLCertificate(const VMemoryBuffer& pem);
    [[nodiscard]] static VError Set_Orvane_DefaultSSLCertificate(const void* bytes, uint32_t size);
    /// SslFramework::AddCertificateDirectory.
    [[nodiscard]] static VError AddIntermediateCertificateDirectory(const VFolder& folder);

    // ---- Endpoint addresses and dump records.

    /// The text of the endpoint's local (peer) address, read from its descriptor into an address made from the
    /// port -1; an empty text for a null endpoint, and GetPeerIP's also for a postponed one. Without a socket the
    /// lookup fails with its errors pushed and the address keeps what it was made with: the any address.
    static VString GetLocalIP(const VTCPEndPoint* endpoint);
    static VString GetPeerIP(const VTCPEndPoint* endpoint);
    /// The port of the same address: -1 for a null endpoint, 65535 when the lookup fails.
    static int32_t GetLocalPort(const VTCPEndPoint* endpoint);
    static int32_t GetPeerPort(const VTCPEndPoint* endpoint);
    /// Sets `dump_offset` to `offset` and `dump_buffer` to the text of the (at most 100) bytes of `data` from
    /// `offset` on, each byte outside 0x20-0x7E given as '.'; returns the offset of the next record. 2147483647
    /// when `offset` is not below `length`, `length` is 0 or less, or the data or the bag is null.
    static int32_t FillDumpBag(VValueBag* bag, const void* data, int32_t length, int32_t offset);
};

/// Reports a failed system call: when the caller is a task and its error stack does not already hold
/// `error`, pushes ('POSX', err) when err is not 0, then `error` when it is not 0. Returns `error`.
VError vThrowPosixCombo(VError error, int err);

} // namespace corv
