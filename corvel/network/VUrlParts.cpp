// The scheme and authority parts of a URL text.
#include "corvel/network/internal/VUrlParts.h"

#include "corvel/network/internal/VNetText.h"
#include "corvel/text/CharSet.h"

#include <charconv>

namespace corv::internal {

VUrlParts::VUrlParts(const VString& url) {
    const UniChar* units = url.GetCPointer();
    const int32_t length = url.GetLength();
    int32_t start = 0;
    for (int32_t i = 0; i + 2 < length; ++i) {
        if (units[i] == '/' || units[i] == '?' || units[i] == '#' || units[i] == '@')
            break;
        if (units[i] == ':' && units[i + 1] == '/' && units[i + 2] == '/') {
            fScheme.FromUniString(units, i);
            start = i + 3;
            break;
        }
    }
    int32_t end = start;
    while (end < length && units[end] != '/' && units[end] != '?' && units[end] != '#')
        ++end;
    // The user information ends at the authority's last '@'.
    for (int32_t i = end - 1; i >= start; --i) {
        if (units[i] == '@') {
            start = i + 1;
            break;
        }
    }
    int32_t hostEnd = start;
    // Colons inside brackets are part of the address, so "[::1]:80" splits after the ']'. Without
    // a closing bracket the host runs to the end of the authority.
    if (hostEnd < end && units[hostEnd] == '[') {
        while (hostEnd < end && units[hostEnd] != ']')
            ++hostEnd;
        if (hostEnd < end)
            ++hostEnd;
    } else {
        while (hostEnd < end && units[hostEnd] != ':')
            ++hostEnd;
    }
    fHost.FromUniString(units + start, hostEnd - start);
    if (hostEnd < end && units[hostEnd] == ':') {
        // Set by the colon alone: "host:" has a port with an empty text, for which GetPort gives
        // -1.
        fHasPort = true;
        fPortText.FromUniString(units + hostEnd + 1, end - hostEnd - 1);
    }
}

int32_t VUrlParts::GetPort() const {
    if (!fHasPort || fPortText.IsEmpty())
        return -1;
    const std::string digits = ToUTF8(fPortText);
    const char* first = digits.data();
    const char* last = first + digits.size();
    int32_t port = -1;
    const std::from_chars_result read = std::from_chars(first, last, port);
    // Comparing with last refuses trailing characters such as "80x", and a number too big for an
    // int32_t sets ec. A minus sign parses, hence the test below 0.
    if (read.ec != std::errc() || read.ptr != last || port < 0 || port > 65535)
        return -1;
    return port;
}

} // namespace corv::internal
