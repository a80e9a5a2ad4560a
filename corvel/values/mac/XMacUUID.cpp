// XMacUUID over getrandom(2).
#include "corvel/values/mac/XMacUUID.h"

#include "corvel/values/VUUID.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <sys/types.h>

namespace corv {

// Collects random bytes in a local buffer, stamps the version and variant bits, and copies the
// result out only once it is complete.
bool XMacUUID::Generate(VUUIDBuffer* out) {
    if (out == nullptr)
        return false;
    uint8_t bytes[VUUIDBuffer::kSize];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // A call may deliver fewer bytes than asked, so each pass requests only the remainder.
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += size_t(got);
    }
    // Only the high four bits change: 0xAB becomes 0x4B.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // the variant of RFC 4122
    std::memcpy(out->fBytes, bytes, sizeof bytes);
    return true;
}

} // namespace corv
