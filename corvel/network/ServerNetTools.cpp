// ServerNetTools: the policy predicates, the error helpers and the IP text helpers.
#include "corvel/network/ServerNetTools.h"

#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFileError.h"
#include "corvel/files/VFolder.h"
#include "corvel/files/VURL.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/internal/VPemFile.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>

namespace corv {

namespace {

// Answers static questions about the process's networking, with the settings kept in the network
// manager and not here: the policy predicates fetch its rules anew on each call. The IP text
// helpers turn a text into a socket address, or a DNS query or interface listing into a list of
// them, and judge those addresses instead of comparing strings. Failures travel as returned codes,
// with an error object pushed on the current task where a helper does so, while some lookups
// install a quiet error context first. The TLS part finds and reads the default PEM files and
// hands keys and certificates to SslFramework. The endpoint calls at the end read addresses from
// the raw socket.
VIpPolicyRules Rules() { return VServerNetManager::Get()->GetIpPolicyRules(); }

// Borrowing suits these keys because string literals last as long as the program, so the static
// objects never refer to dead text.
const StPackedDictionaryKey kKey1("key1", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey kKey2("key2", StPackedDictionaryKey::Borrow());

/// The port of a port text: -1 when it is empty or not a number from 0 to 65535.
int32_t PortFromText(const VString& text) {
    if (text.IsEmpty())
        return -1;
    const std::string digits = internal::ToUTF8(text);
    const char* first = digits.data();
    const char* last = first + digits.size();
    int32_t port = -1;
    // from_chars skips no blanks and takes no plus sign, but it does read a minus, hence the test
    // for a negative port. It stops at the first character that is no digit, so "80a" reads 80 and
    // is refused because read.ptr is short of the end. "70000" parses and fails the range test,
    // and a number too large for int32_t sets read.ec.
    const std::from_chars_result read = std::from_chars(first, last, port);
    if (read.ec != std::errc() || read.ptr != last || port < 0 || port > 65535)
        return -1;
    return port;
}

/// Converts a literal the policy allows into `outAddress`, leaving no error behind.
bool ConvertsAllowed(const VString& text, XBsdNetAddr& outAddress) {
    StErrorContextInstaller quiet(false, true);
    return outAddress.FromIpAndPort(text, 0) == VE_OK;
}

/// Whether the text converts as a literal of the family, whatever the policy, leaving no error behind.
bool ConvertsInFamily(const VString& text, int32_t family) {
    StErrorContextInstaller quiet(false, true);
    XBsdNetAddr address;
    return address.FromIpAndPort(family, text, 0) == VE_OK;
}

/// The address counts by its IPv4 number: IPv4, or IPv4-mapped IPv6 where the policy accepts it.
bool JudgedAsV4(const XBsdNetAddr& address) {
    return address.IsV4() || (address.IsV4MappedV6() && ServerNetTools::WithV4MappedV6());
}

bool Equivalent(const XBsdNetAddr& a, const XBsdNetAddr& b) {
    if (a.IsLoopBack() && b.IsLoopBack())
        return true;
    if (JudgedAsV4(a))
        return JudgedAsV4(b) && a.GetV4() == b.GetV4();
    // Reached when the first address is not judged as IPv4. Both must be IPv6 before their 16
    // bytes are read, so a plain IPv4 second address gives false here.
    return a.IsV6() && b.IsV6() && std::memcmp(a.GetV6(), b.GetV6(), 16) == 0;
}

} // namespace

// ---- The policy ------------------------------------------------------------------------------------

bool ServerNetTools::ConvertFromV4() { return Rules().ConvertFromV4(); }
bool ServerNetTools::ConvertFromV6() { return Rules().ConvertFromV6(); }
bool ServerNetTools::ResolveToV4() { return Rules().ResolveToV4(); }
bool ServerNetTools::ResolveToV6() { return Rules().ResolveToV6(); }
bool ServerNetTools::ResolveWithV4Fallback() { return Rules().ResolveWithV4Fallback(); }
bool ServerNetTools::ListV4() { return Rules().ListV4(); }
bool ServerNetTools::ListV6() { return Rules().ListV6(); }
bool ServerNetTools::WithV4MappedV6() { return Rules().WithV4MappedV6(); }
// True for policy 2 alone, and then only when the stacks found are 6 or 46.
bool ServerNetTools::PromoteAnyToV6() { return Rules().PromoteAnyToV6(); }
bool ServerNetTools::HasV4Stack() { return Rules().HasV4Stack(); }
bool ServerNetTools::HasV6Stack() { return Rules().HasV6Stack(); }
IpPolicy ServerNetTools::GetIpPolicy() { return Rules().GetPolicy(); }
// Returns a copy, so a caller with several questions can put them all to one policy. Separate
// predicate calls each ask the manager again and could see different settings in between.
VIpPolicyRules ServerNetTools::GetIpPolicyRules() { return Rules(); }

// ---- The manager's settings ------------------------------------------------------------------------

int32_t ServerNetTools::GetSelectIODelay() { return VServerNetManager::Get()->GetSelectIODelay(); }
int32_t ServerNetTools::SetSelectIODelay(int32_t milliseconds) {
    return VServerNetManager::Get()->SetSelectIODelay(milliseconds);
}
int32_t ServerNetTools::GetDefaultClientIdleTimeOut() {
    return VServerNetManager::Get()->GetDefaultClientIdleTimeOut();
}
int32_t ServerNetTools::SetDefaultClientIdleTimeOut(int32_t milliseconds) {
    return VServerNetManager::Get()->SetDefaultClientIdleTimeOut(milliseconds);
}
int32_t ServerNetTools::GetNextSimpleID() { return VServerNetManager::Get()->GetNextSimpleID(); }

// ---- Errors ----------------------------------------------------------------------------------------

VError ServerNetTools::ThrowNetError(VError error, const VString* key1, const VString* key2) {
    // Without a process object nothing is pushed and the caller still gets its code. Every path
    // returns the error passed in, so a call can stand directly in a return statement.
    if (VProcess::sInstance == nullptr)
        return error;
    // The nothrow form keeps a lack of memory from replacing the network error with an exception:
    // the code is returned without an error object.
    VErrorBase* object = new (std::nothrow) VErrorBase(error);
    if (object == nullptr)
        return error;
    // The second text is looked at only when the first is given, so passing key2 alone sets no
    // parameter.
    if (key1 != nullptr) {
        object->SetParameter(kKey1, *key1);
        if (key2 != nullptr)
            object->SetParameter(kKey2, *key2);
    }
    VTask::PushError(object);
    // Gives up the reference that came from new. It must follow the push, since the object could
    // be gone otherwise before the task takes it.
    object->Release();
    return error;
}

VError ServerNetTools::SignalNetError(VError error) { return VServerNetManager::Get()->SignalCriticalError(error); }

VError vThrowPosixCombo(VError error, int err) {
    // The stack is made on the first failure, so that a task's first network error is not lost.
    const VErrorTaskContext* stack = VTask::GetErrorContext(true);
    if (stack == nullptr)
        return error;
    // An error already on the task's stack is not pushed a second time, and neither is err.
    // Several layers can therefore report the same failure on its way up without piling up
    // duplicates.
    if (error != VE_OK && stack->Find(error) != nullptr)
        return error;
    // The system error goes in first and the network error after it, so the cause precedes its
    // consequence. With err 0 only the network error is pushed.
    if (err != 0)
        ThrowPosixError(err);
    if (error != VE_OK)
        _ThrowError(error);
    return error;
}

// ---- IP texts --------------------------------------------------------------------------------------

int32_t ServerNetTools::InetPtoN(int32_t family, const char* text, void* outAddress) {
    return XBsdNetAddr::InetPtoN(family, text, outAddress);
}

const char* ServerNetTools::InetNtoP(int32_t family, const void* address, char* outText, uint32_t size) {
    return XBsdNetAddr::InetNtoP(family, address, outText, size);
}

bool ServerNetTools::IsIPv4(const VString& text) { return ConvertsInFamily(text, XBsdNetAddr::eFamilyV4); }

bool ServerNetTools::IsIPv6(const VString& text) { return ConvertsInFamily(text, XBsdNetAddr::eFamilyV6); }

// Compares with four fixed spellings and parses nothing, so the policy has no say and another
// spelling of the same address, such as 0:0:0:0:0:0:0:0, gives false.
bool ServerNetTools::IsAny(const VString& text) {
    for (const char* any : {"0", "0.0.0.0", "::", "[::]"}) {
        if (text.EqualToStringRaw(VString(any)))
            return true;
    }
    return false;
}

bool ServerNetTools::IsLoopBack(const VString& text) {
    XBsdNetAddr address;
    // The brackets come off first, so "[::1]" is judged like "::1". A literal the policy refuses
    // gives false even when it is a loopback address.
    return ConvertsAllowed(RemoveIPv6Brackets(text), address) && address.IsLoopBack();
}

VString ServerNetTools::RemoveIPv6Brackets(const VString& text) {
    const int32_t length = text.GetLength();
    // The length test keeps an empty text from being indexed at -1. Both brackets must be the
    // outermost characters: "[::1]" has length 5 and yields the 3 characters from index 1, while
    // "[::1]:80" comes back unchanged.
    if (length >= 2 && text.GetCPointer()[0] == '[' && text.GetCPointer()[length - 1] == ']') {
        VString inner;
        inner.FromUniString(text.GetCPointer() + 1, length - 2);
        return inner;
    }
    return text;
}

VString ServerNetTools::AddIPv6Brackets(const VString& text) {
    XBsdNetAddr address;
    // A host name, an IPv4 literal or a literal that does not convert is returned as it came. For
    // IPv6 the text between the brackets is the one the address gives, which may differ from the
    // caller's spelling.
    if (address.FromIpAndPort(text, 0) != VE_OK || !address.IsV6())
        return text;
    VString bracketed("[");
    bracketed.AppendString(address.GetIP()).AppendUniChar(']');
    return bracketed;
}

VString ServerNetTools::GetAnyIP() { return VNetAddress::GetAnyIP(); }

VString ServerNetTools::GetLoopbackIP(bool withBrackets) {
    // The bracketed form is given only under policies 3 and 4, which list IPv6. Under the others
    // the request for brackets has no effect.
    if (withBrackets && ListV6())
        return VString("[::1]");
    return VNetAddress::GetLoopbackIP();
}

bool ServerNetTools::AreEquivalentIPs(const VString& first, const VString& second) {
    XBsdNetAddr a;
    XBsdNetAddr b;
    // Both texts must convert as literals, so two equal host names are not equivalent: no name is
    // resolved here.
    if (!ConvertsAllowed(RemoveIPv6Brackets(first), a) || !ConvertsAllowed(RemoveIPv6Brackets(second), b))
        return false;
    return Equivalent(a, b);
}

bool ServerNetTools::IsLocalInterface(const VString& text) {
    StErrorContextInstaller quiet(false, true);
    XBsdNetAddr address;
    if (address.FromIpAndPort(text, 0) != VE_OK)
        return false;
    VNetAddressList interfaces;
    // The listing follows the family of the address and not the policy. Policy 2 accepts IPv6
    // literals but lists only IPv4, so a listing by policy would not hold the interfaces such a
    // literal has to be compared with.
    if (interfaces.FromLocalInterfaces(address.IsV4() ? IP_FAMILY_V4 : IP_FAMILY_V6) != VE_OK)
        return false;
    for (const VNetAddress& local : interfaces) {
        if (Equivalent(address, local.GetXAddr()))
            return true;
    }
    return false;
}

bool ServerNetTools::IsLocalName(const VString& name) {
    StErrorContextInstaller quiet(false, true);
    VNetAddressList resolved;
    VNetAddressList interfaces;
    // The interfaces are listed only once the name has resolved. The port 1234 merely fills the
    // query's argument, because the comparison below ignores ports. One address in common is
    // enough for a match.
    if (resolved.FromDnsQuery(name, 1234) != VE_OK || interfaces.FromLocalInterfaces(IP_FAMILY_BY_POLICY) != VE_OK)
        return false;
    for (const VNetAddress& address : resolved) {
        for (const VNetAddress& local : interfaces) {
            if (Equivalent(address.GetXAddr(), local.GetXAddr()))
                return true;
        }
    }
    return false;
}

VString ServerNetTools::GetFirstResolvedAddress(const VString& name) {
    VNetAddressList resolved;
    // The port 80 does not show in the result, which is the IP text alone. A failed query and an
    // empty answer both give an empty text, and no quiet context is installed, so any error the
    // query pushes stays visible to the caller.
    if (resolved.FromDnsQuery(name, 80) != VE_OK || resolved.empty())
        return VString();
    return resolved.begin()->GetIP();
}

VString ServerNetTools::GetFirstLocalAddress() {
    StErrorContextInstaller quiet(false, true);
    VNetAddressList interfaces;
    // Leaving on an empty list is what makes the last line's begin() valid to read.
    if (interfaces.FromLocalInterfaces(IP_FAMILY_BY_POLICY) != VE_OK || interfaces.empty())
        return VString();
    // Each preference gets its own pass over the whole list, so a local address in last place
    // still wins over a locally assigned one in first place. Merging the loops would let the
    // listing order decide.
    for (const VNetAddress& address : interfaces) {
        if (address.IsLocal())
            return address.GetIP();
    }
    for (const VNetAddress& address : interfaces) {
        if (address.IsLocallyAssigned())
            return address.GetIP();
    }
    return interfaces.begin()->GetIP();
}

int32_t ServerNetTools::GetHostIPs(std::vector<VString>* outIPs, IPFamily family) {
    if (outIPs == nullptr)
        return -1;
    outIPs->clear();
    StErrorContextInstaller quiet(false, true);
    VNetAddressList interfaces;
    // A failed listing returns 0 with the vector empty, apart from -1 for a null vector. A
    // successful listing gives at least 1, because of the loopback fallback below.
    if (interfaces.FromLocalInterfaces(family) != VE_OK)
        return 0;
    for (const VNetAddress& address : interfaces) {
        if (!address.IsLoopBack())
            outIPs->push_back(address.GetIP());
    }
    // When the interfaces gave nothing but loopback addresses, or nothing at all, the loopback
    // address stands in so that the caller has one to use.
    if (outIPs->empty())
        outIPs->push_back(VNetAddress::GetLoopbackIP());
    return int32_t(outIPs->size());
}

int32_t ServerNetTools::GetHostIPs(VString* outIPs, const VString& separator, IPFamily family) {
    if (outIPs == nullptr)
        return -1;
    outIPs->Clear();
    std::vector<VString> texts;
    // The count comes from the vector form, so its values keep their meaning here: 0 goes with an
    // empty text. Three addresses are joined by two separators, with none at either end.
    const int32_t count = GetHostIPs(&texts, family);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            outIPs->AppendString(separator);
        outIPs->AppendString(texts[i]);
    }
    return count;
}

VString ServerNetTools::BeautifyIPString(const VString& text) {
    // This comes before the prefix is stripped, so an address of this machine reads "localhost" in
    // whichever form it was written.
    if (IsLocalInterface(text) || IsLoopBack(text))
        return VString("localhost");
    if (WithV4MappedV6()) {
        const VNetAddress address(text, -1);
        const VString prefix("::ffff:");
        if (address.IsV4MappedV6() && text.GetLength() >= prefix.GetLength() &&
            std::memcmp(text.GetCPointer(), prefix.GetCPointer(), sizeof(UniChar) * size_t(prefix.GetLength())) == 0) {
            VString rest;
            rest.FromUniString(text.GetCPointer() + prefix.GetLength(), text.GetLength() - prefix.GetLength());
            return rest;
        }
    }
    return text;
}

VString ServerNetTools::GetStringFromIP4(uint32_t ipv4NetworkOrder) { return VNetAddress(ipv4NetworkOrder, 0).GetIP(); }

uint32_t ServerNetTools::GetIP4FromString(const VString& text) {
    const VNetAddress address(text, -1);
    if (address.IsV4() || (address.IsV4MappedV6() && WithV4MappedV6()))
        return address.GetXAddr().GetV4();
    return 0;
}

void ServerNetTools::ParseTransportAddress(const VString& text, VString& outHost, int32_t& outPort) {
    const VString scheme("http://");
    VString urlText(scheme);
    urlText.AppendString(text).AppendUniChar('/');
    VURL url;
    url.FromString(urlText, scheme, false);
    VString host;
    url.GetHostName(host, false);
    if (host.IsEmpty())
        outHost.Clear();
    else
        outHost = RemoveIPv6Brackets(host);
    VString port;
    url.GetPortNumber(port, false);
    outPort = PortFromText(port);
}

// ---- TLS material ----------------------------------------------------------------------------------

VKeyCertChain* ServerNetTools::RetainClientKeyCertChain() {
    return VServerNetManager::Get()->RetainClientCertificate();
}

namespace {

// The padding sign counts as part of the data, since dropping it would damage the end of the
// block. Line ends and blanks fail the test, which is how the rewrapping sheds them.
bool IsBase64Unit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

/// The PEM text with its Base64 wrapped into lines of 64 characters between its BEGIN and END lines, each
/// line ended by LF; whatever else stands between them (the line ends as they were, or what replaced
/// them) is dropped. A text without both lines is returned as it is.
std::string RewrapPem(const char* text, uint32_t length) {
    const std::string pem(text, length);
    const size_t begin = pem.find("-----BEGIN ");
    // Each search starts behind the previous find: 11 is the length of "-----BEGIN ", 9 that of
    // "-----END " and 5 that of the closing dashes. A failed search passes npos on through the
    // chain, so the single test of endEnd covers all four.
    const size_t beginEnd = begin == std::string::npos ? begin : pem.find("-----", begin + 11);
    const size_t end = beginEnd == std::string::npos ? beginEnd : pem.find("-----END ", beginEnd + 5);
    const size_t endEnd = end == std::string::npos ? end : pem.find("-----", end + 9);
    if (endEnd == std::string::npos)
        return pem;
    // The result starts at the BEGIN line and stops after the END line, so text around the block
    // is dropped, and so is a second block after it.
    std::string wrapped = pem.substr(begin, beginEnd + 5 - begin);
    wrapped += '\n';
    size_t column = 0;
    for (size_t i = beginEnd + 5; i < end; ++i) {
        if (!IsBase64Unit(pem[i]))
            continue;
        wrapped += pem[i];
        if (++column == 64) {
            wrapped += '\n';
            column = 0;
        }
    }
    // Closes a line only when it is unfinished. 100 characters give lines of 64 and 36, while
    // exactly 64 give one line, already ended in the loop, and no blank line after it.
    if (column != 0)
        wrapped += '\n';
    wrapped.append(pem, end, endEnd + 5 - end);
    wrapped += '\n';
    return wrapped;
}

/// The default certificate and key paths; false, with ('corv', 600) pushed, when a default is needed and
/// the process has no resources folder.
bool DefaultCertificatePaths(VFilePath& outCertificate, VFilePath& outKey) {
    VServerNetManager::Get()->GetDefaultCertificatePaths(outCertificate, outKey);
    // With both paths set in the manager the resources folder is not needed, so its absence is no
    // error.
    if (outCertificate.IsFile() && outKey.IsFile())
        return true;
    VRefPtr<VFolder> resources;
    if (VProcess::sInstance != nullptr)
        resources.Adopt(VProcess::sInstance->RetainFolder(VProcess::kFolderResources));
    if (!resources) {
        const VString text("no resources folder for the default certificate and key");
        _ThrowError(VE_FILE_NOT_FOUND, &text);
        return false;
    }
    // Only the missing path is filled in. A certificate path set in the manager can therefore be
    // paired with key.pem from the resources folder.
    if (!outCertificate.IsFile())
        outCertificate.FromRelativePath(resources->GetPath(), VString("cert.pem"), FPS_POSIX);
    if (!outKey.IsFile())
        outKey.FromRelativePath(resources->GetPath(), VString("key.pem"), FPS_POSIX);
    return true;
}

// Pushes the error with the POSIX path as its text, so the report names the file that was missing.
[[nodiscard]] VError FileNotFound(const VFilePath& path) {
    VString text;
    path.GetPosixPath(text);
    return _ThrowError(VE_FILE_NOT_FOUND, &text);
}

/// A copy of the bytes in a buffer, for the forms that take bytes; false when memory runs out.
bool CopyToBuffer(const void* bytes, uint32_t size, VMemoryBuffer& outBuffer) {
    // Null bytes are accepted only with size 0. The test comes first, so PutData is not handed a
    // null pointer with a length.
    return (bytes != nullptr || size == 0) && outBuffer.PutData(0, bytes, size);
}

} // namespace

VError ServerNetTools::Encrypt(const char* keyText, uint32_t keyLength, const void* data, uint32_t length, void* output,
                               uint32_t* ioOutputLength) {
    // ioOutputLength is read as well as written to, so it must hold a nonzero size on entry. A bad
    // argument is answered by the code alone, with nothing pushed here.
    if (keyText == nullptr || keyLength == 0 || data == nullptr || length == 0 || output == nullptr ||
        ioOutputLength == nullptr || *ioOutputLength == 0)
        return VE_SRVR_INVALID_ARGUMENT;
    // A key whose line breaks were lost or replaced is brought back into PEM lines before
    // SslFramework sees it. The local string keeps the bytes alive during the call.
    const std::string key = RewrapPem(keyText, keyLength);
    return SslFramework::Encrypt(key.data(), uint32_t(key.size()), data, length, output, ioOutputLength);
}

uint32_t ServerNetTools::GetEncryptedPKCS1DataSize(uint32_t keySize, uint32_t dataLength) {
    return SslFramework::GetEncryptedPKCS1DataSize(keySize, dataLength);
}

void ServerNetTools::SetDefaultCertificatePaths(const VFilePath& certificate, const VFilePath& key) {
    VServerNetManager::Get()->SetDefaultCertificatePaths(certificate, key);
}

VError ServerNetTools::GetResourcesCertificateAndKeyPaths(VFilePath& outCertificate, VFilePath& outKey) {
    // Returns the bare code because the helper has already pushed the error; throwing again would
    // report it twice.
    if (!DefaultCertificatePaths(outCertificate, outKey))
        return VE_FILE_NOT_FOUND;
    // The certificate is checked before the key and the first missing file ends the search. Both
    // output paths are already filled by then, also when the call fails.
    for (const VFilePath* path : {&outCertificate, &outKey}) {
        VRefPtr<VFile> file;
        file.Adopt(new VFile(*path));
        if (!file->Exists())
            return FileNotFound(*path);
    }
    return VE_OK;
}

VError ServerNetTools::GetResourcesCertificateAndKey(VMemoryBuffer& outCertificate, VMemoryBuffer& outKey) {
    // Emptied before anything can fail, so an early return does not leave a previous call's
    // material in the buffers.
    outCertificate.SetDataSize(0);
    outKey.SetDataSize(0);
    VFilePath certificatePath;
    VFilePath keyPath;
    if (!DefaultCertificatePaths(certificatePath, keyPath))
        return VE_FILE_NOT_FOUND;
    VRefPtr<VFile> certificate;
    certificate.Adopt(new VFile(certificatePath));
    VError error = internal::ReadPemFile(*certificate, outCertificate);
    // A missing certificate is pushed here with its path, while other read errors are passed on as
    // they are.
    if (error == VE_FILE_NOT_FOUND)
        return FileNotFound(certificatePath);
    if (error != VE_OK)
        return error;
    VRefPtr<VFile> key;
    key.Adopt(new VFile(keyPath));
    error = internal::ReadKeyFile(*key, outKey);
    // A missing key file is no failure: the caller gets VE_OK with the certificate and must be
    // ready for an empty key. GetResourcesCertificateAndKeyPaths is stricter and demands both
    // files.
    if (error == VE_FILE_NOT_FOUND)
        return VE_OK;
    // When the key exists but cannot be read, the certificate is withdrawn too, so a failed call
    // does not hand out half of the pair.
    if (error != VE_OK)
        outCertificate.SetDataSize(0);
    return error;
}

VError ServerNetTools::GetResourcesCertificateAndKey(VString& outCertificate, VString& outKey) {
    VMemoryBuffer certificate;
    VMemoryBuffer key;
    const VError error = GetResourcesCertificateAndKey(certificate, key);
    // The output strings are written only on success and keep their former contents otherwise,
    // unlike the buffers of the other form, which are emptied at the start.
    if (error == VE_OK) {
        outCertificate.FromBlock(certificate.GetDataPtr(), certificate.GetDataSize(), VTC_UTF8);
        outKey.FromBlock(key.GetDataPtr(), key.GetDataSize(), VTC_UTF8);
    }
    return error;
}

VError ServerNetTools::Set_Orvane_DefaultSSLPrivateKey(const VMemoryBuffer& pem) {
    return SslFramework::SetDefaultPrivateKey(pem);
}

VError ServerNetTools::Set_Orvane_DefaultSSLPrivateKey(const void* bytes, uint32_t size) {
    VMemoryBuffer pem;
    // Bytes that cannot be copied, whether null with a nonzero size or for lack of memory, are
    // reported as a rejected key. After the copy both forms take the same path.
    if (!CopyToBuffer(bytes, size, pem))
        return _ThrowError(VE_SRVR_PRIVATE_KEY_REJECTED);
    return SslFramework::SetDefaultPrivateKey(pem);
}

VError ServerNetTools::Set_Orvane_DefaultSSLCertificate(const VMemoryBuffer& pem) {
    return SslFramework::SetDefaultCertificate(pem);
}

VError ServerNetTools::Set_Orvane_DefaultSSLCertificate(const void* bytes, uint32_t size) {
    VMemoryBuffer pem;
    // Works like the byte form for the private key, but a failed copy is reported as a rejected
    // certificate.
    if (!CopyToBuffer(bytes, size, pem))
        return _ThrowError(VE_SRVR_CERTIFICATE_REJECTED);
    return SslFramework::SetDefaultCertificate(pem);
}

VError ServerNetTools::AddIntermediateCertificateDirectory(const VFolder& folder) {
    return SslFramework::AddCertificateDirectory(folder);
}

// ---- Endpoint addresses -----------------------------------------------------------------------------------

namespace {

/// The endpoint's local or peer address, from an address made with the port -1 (which a failed lookup keeps).
VNetAddress EndPointAddress(const VTCPEndPoint* endpoint, bool peer) {
    VNetAddress address(-1);
    const int32_t fd = endpoint->GetRawSocket();
    // A failed lookup returns a fresh address instead of the one passed to the call, so nothing
    // half filled gets out.
    if ((peer ? address.FromPeerAddr(fd) : address.FromLocalAddr(fd)) != VE_OK)
        return VNetAddress(-1);
    return address;
}

} // namespace

VString ServerNetTools::GetLocalIP(const VTCPEndPoint* endpoint) {
    return endpoint != nullptr ? EndPointAddress(endpoint, false).GetIP() : VString();
}

VString ServerNetTools::GetPeerIP(const VTCPEndPoint* endpoint) {
    // A postponed endpoint gives an empty text, as a null one does, and its socket is not asked.
    return endpoint != nullptr && !endpoint->IsPostponed() ? EndPointAddress(endpoint, true).GetIP() : VString();
}

int32_t ServerNetTools::GetLocalPort(const VTCPEndPoint* endpoint) {
    return endpoint != nullptr ? EndPointAddress(endpoint, false).GetPort() : -1;
}

int32_t ServerNetTools::GetPeerPort(const VTCPEndPoint* endpoint) {
    // A null endpoint gives -1, the same port a failed lookup starts from, so callers have one
    // value to test.
    return endpoint != nullptr ? EndPointAddress(endpoint, true).GetPort() : -1;
}

} // namespace corv
