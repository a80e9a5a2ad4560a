// XBsdNetAddr over the BSD socket structures of this platform.
#include "corvel/network/mac/XBsdNetAddr.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/text/CharSet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corv {

// Keeps one IPv4 or IPv6 socket address as raw bytes and converts it from and to text, numbers and
// the system's structures. The family field inside those bytes steers the readers: IsV4 and IsV6
// test it, and the address, port and length are then read through the matching structure. Text
// comes in through FromIpAndPort, which parses it with inet_pton and hands the result to
// FromIP4AndPort or FromIP6AndPort. Addresses of live descriptors come in through FromNameCall.
// The interface index is kept apart from the bytes, and only the constructor that takes an index
// sets it.
static_assert(XBsdNetAddr::eFamilyV4 == AF_INET && XBsdNetAddr::eFamilyV6 == AF_INET6);
// Whole storages are copied in and out with sizeof(fStorage) as the length, so a difference in
// size would read or write past one of the two.
static_assert(sizeof(sockaddr_storage) == XBsdNetAddr::kStorageSize);
// The byte array is aligned to 8 in the class, and the casts to socket structures rely on that
// being enough.
static_assert(alignof(sockaddr_storage) <= 8);

namespace {

/// The longest address text inet_ntop writes, with its terminator (INET6_ADDRSTRLEN).
constexpr uint32_t kIPTextSize = 46;
static_assert(kIPTextSize == INET6_ADDRSTRLEN);

// The first 12 bytes of a mapped address; the IPv4 number fills the 4 bytes after them.
const uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
const uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kV6Any[16] = {};

} // namespace

// A zero family is neither AF_INET nor AF_INET6, so IsV4 and IsV6 both answer false until an
// address is set.
XBsdNetAddr::XBsdNetAddr() { std::memset(fStorage, 0, sizeof(fStorage)); }

XBsdNetAddr::XBsdNetAddr(const sockaddr_storage& storage) { std::memcpy(fStorage, &storage, sizeof(fStorage)); }

// The default constructor runs first, so the bytes beyond the shorter structure are zero and not
// left unset.
XBsdNetAddr::XBsdNetAddr(const sockaddr_in& address) : XBsdNetAddr() {
    std::memcpy(fStorage, &address, sizeof(address));
}

XBsdNetAddr::XBsdNetAddr(const sockaddr_in6& address) : XBsdNetAddr() {
    std::memcpy(fStorage, &address, sizeof(address));
}

// The index is kept even when the address is null or of another family; the storage then stays all
// zero.
XBsdNetAddr::XBsdNetAddr(const sockaddr* address, int32_t index) : XBsdNetAddr() {
    fIndex = index;
    if (address == nullptr)
        return;
    if (address->sa_family == AF_INET)
        std::memcpy(fStorage, address, sizeof(sockaddr_in));
    else if (address->sa_family == AF_INET6)
        std::memcpy(fStorage, address, sizeof(sockaddr_in6));
}

// The number is turned to network order first: 0x7F000001 is stored as the bytes 127, 0, 0, 1.
XBsdNetAddr::XBsdNetAddr(uint32_t ipv4HostOrder, int32_t port) : XBsdNetAddr() {
    (void)FromIP4AndPort(htonl(ipv4HostOrder), port);
}

// Only the low 16 bits of the port are kept, so 65616 would be stored as 80.
VError XBsdNetAddr::FromIP4AndPort(uint32_t ipv4NetworkOrder, int32_t port) {
    std::memset(fStorage, 0, sizeof(fStorage));
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(fStorage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port));
    v4->sin_addr.s_addr = ipv4NetworkOrder;
    return VE_OK;
}

// `address` must not refer to this object's own storage, which is cleared before the address is
// copied in.
VError XBsdNetAddr::FromIP6AndPort(const in6_addr& address, int32_t port) {
    std::memset(fStorage, 0, sizeof(fStorage));
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(fStorage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port));
    v6->sin6_addr = address;
    return VE_OK;
}

namespace {

using NameCall = int (*)(int, sockaddr*, socklen_t*);

// Shared by the local and the peer query, which differ only in the system call passed in. The
// answer goes to a local structure first, so that a failed call leaves the caller's storage
// untouched.
[[nodiscard]] VError FromNameCall(uint8_t* storage, int32_t fd, NameCall call) {
    // There is no return here: the system call then fails on -1 as well, and its errno is what the
    // caller gets back.
    if (fd == -1)
        _ThrowError(VE_NET_INVALID_ARGUMENT);
    sockaddr_storage found;
    std::memset(&found, 0, sizeof(found));
    socklen_t length = sizeof(found);
    if (call(fd, reinterpret_cast<sockaddr*>(&found), &length) != 0)
        return ThrowLastPosixError();
    std::memcpy(storage, &found, sizeof(found));
    return VE_OK;
}

} // namespace

VError XBsdNetAddr::FromLocalAddr(int32_t fd) { return FromNameCall(fStorage, fd, &getsockname); }

VError XBsdNetAddr::FromPeerAddr(int32_t fd) { return FromNameCall(fStorage, fd, &getpeername); }

VError XBsdNetAddr::FromIpAndPort(const VString& ip, int32_t port) {
    StErrorContextInstaller attempts(true, true);
    // This value is returned as it is when the policy allows neither family.
    VError result = VE_UNKNOWN_ERROR;
    // The order matters: a later result replaces an earlier one. For "::1" with both allowed, the
    // IPv4 attempt fails, the IPv6 one succeeds and VE_OK is returned.
    const struct {
        bool fAllowed;
        int32_t fFamily;
    } tries[] = {{ServerNetTools::ConvertFromV4(), AF_INET}, {ServerNetTools::ConvertFromV6(), AF_INET6}};
    for (const auto& attempt : tries) {
        if (!attempt.fAllowed)
            continue;
        result = FromIpAndPort(attempt.fFamily, ip, port);
        if (result == VE_OK) {
            // The failed IPv4 attempt before an IPv6 success leaves nothing behind.
            if (attempts.GetContext() != nullptr)
                attempts.GetContext()->Flush();
            return VE_OK;
        }
    }
    return result;
}

VError XBsdNetAddr::FromIpAndPort(int32_t family, const VString& ip, int32_t port) {
    const std::string utf8 = internal::ToUTF8(ip);
    if (utf8.empty())
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    if (family != AF_INET && family != AF_INET6)
        return _ThrowError(VE_SRVR_FAMILY_NOT_SUPPORTED);
    // No literal is longer than the platform's longest address text; a longer text (or one with a
    // zero inside) is refused whole rather than read by its prefix.
    const char* text = utf8.c_str();
    // The limit leaves room for the terminator, so 45 bytes pass and 46 do not. The strlen test
    // finds a zero byte inside the text, where inet_pton would stop reading.
    if (utf8.size() >= kIPTextSize || std::strlen(text) != utf8.size())
        return _ThrowError(VE_NET_INVALID_ARGUMENT);

    // Sized for the larger family: inet_pton writes 4 bytes for IPv4 and 16 for IPv6.
    uint8_t address[sizeof(in6_addr)];
    const int converted = inet_pton(family, text, address);
    if (converted == 1) {
        if (family == AF_INET) {
            // Copied rather than cast, because the byte buffer need not be aligned for a 32-bit
            // number.
            uint32_t v4;
            std::memcpy(&v4, address, sizeof(v4));
            return FromIP4AndPort(v4, port);
        }
        in6_addr v6;
        std::memcpy(&v6, address, sizeof(v6));
        return FromIP6AndPort(v6, port);
    }
    // 0 means that the text is not a literal of this family, and errno is not set then; only -1
    // brings an errno to report.
    if (converted == 0)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    return vThrowPosixCombo(VE_NET_INVALID_ARGUMENT, errno);
}

const sockaddr_storage* XBsdNetAddr::GetAddr() const { return reinterpret_cast<const sockaddr_storage*>(fStorage); }

const sockaddr* XBsdNetAddr::GetSockAddr() const { return reinterpret_cast<const sockaddr*>(fStorage); }

// Connect and Listen pass the length of the real structure to the system, not that of the whole
// storage.
uint32_t XBsdNetAddr::GetAddrLen() const {
    switch (GetPfFamily()) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return kStorageSize;
    }
}

int32_t XBsdNetAddr::GetPfFamily() const { return GetSockAddr()->sa_family; }

void XBsdNetAddr::FillAddrStorage(sockaddr_storage* outStorage) const {
    if (outStorage != nullptr)
        std::memcpy(outStorage, fStorage, sizeof(fStorage));
}

void XBsdNetAddr::SetAddr(const sockaddr_storage& storage) { std::memcpy(fStorage, &storage, sizeof(fStorage)); }

// `outVersion` is written before the text is made, so it is set even if inet_ntop fails, but it is
// left alone for another family.
VString XBsdNetAddr::GetIP(int32_t* outVersion) const {
    const void* address;
    int32_t version;
    if (IsV4()) {
        address = &reinterpret_cast<const sockaddr_in*>(fStorage)->sin_addr;
        version = 4;
    } else if (IsV6()) {
        address = &reinterpret_cast<const sockaddr_in6*>(fStorage)->sin6_addr;
        version = 6;
    } else {
        _ThrowError(VE_SRVR_FAMILY_NOT_SUPPORTED);
        return VString();
    }
    if (outVersion != nullptr)
        *outVersion = version;
    char text[kIPTextSize];
    if (inet_ntop(GetPfFamily(), address, text, sizeof(text)) == nullptr) {
        ThrowLastPosixError();
        return VString();
    }
    return VString(text, uint32_t(std::strlen(text)), VTC_UTF8);
}

int32_t XBsdNetAddr::GetPort() const {
    if (IsV4())
        return ntohs(reinterpret_cast<const sockaddr_in*>(fStorage)->sin_port);
    if (IsV6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(fStorage)->sin6_port);
    _ThrowError(VE_SRVR_FAMILY_NOT_SUPPORTED);
    return 0;
}

// The name is looked up at each call, so an interface that has gone since gives an empty text, as
// an unknown index does.
VString XBsdNetAddr::GetName() const {
    char name[IF_NAMESIZE + 1] = {};
    if (fIndex <= 0 || if_indextoname(uint32_t(fIndex), name) == nullptr)
        return VString();
    return VString(name, uint32_t(std::strlen(name)), VTC_UTF8);
}

bool XBsdNetAddr::IsV4() const { return GetPfFamily() == AF_INET; }

bool XBsdNetAddr::IsV6() const { return GetPfFamily() == AF_INET6; }

// The family is tested first because GetV6 reads the bytes at the IPv6 position whatever the
// family is.
bool XBsdNetAddr::IsV4MappedV6() const {
    return IsV6() && std::memcmp(GetV6(), kV4MappedPrefix, sizeof(kV4MappedPrefix)) == 0;
}

uint32_t XBsdNetAddr::GetV4() const {
    if (IsV4())
        return reinterpret_cast<const sockaddr_in*>(fStorage)->sin_addr.s_addr;
    uint32_t last;
    std::memcpy(&last, GetV6() + 12, sizeof(last));
    return last;
}

const uint8_t* XBsdNetAddr::GetV6() const {
    return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(fStorage)->sin6_addr);
}

bool XBsdNetAddr::IsLoopBack() const {
    if (IsV4())
        return GetV4() == htonl(INADDR_LOOPBACK);
    if (!IsV6())
        return false;
    if (std::memcmp(GetV6(), kV6Loopback, sizeof(kV6Loopback)) == 0)
        return true;
    // GetV4 gives the last 4 bytes here, so the mapped form is compared with the same constant as
    // a plain IPv4 address.
    return ServerNetTools::WithV4MappedV6() && IsV4MappedV6() && GetV4() == htonl(INADDR_LOOPBACK);
}

bool XBsdNetAddr::IsAny() const {
    if (IsV4())
        return GetV4() == htonl(INADDR_ANY);
    return IsV6() && std::memcmp(GetV6(), kV6Any, sizeof(kV6Any)) == 0;
}

int32_t XBsdNetAddr::InetPtoN(int32_t family, const char* text, void* outAddress) {
    return inet_pton(family, text, outAddress);
}

const char* XBsdNetAddr::InetNtoP(int32_t family, const void* address, char* outText, uint32_t size) {
    return inet_ntop(family, address, outText, socklen_t(size));
}

} // namespace corv
