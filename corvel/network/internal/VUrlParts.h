// The scheme and authority parts of a URL text, as the network layer reads them.
#pragma once

#include "corvel/text/VString.h"

namespace corv::internal {

/// The parts of "scheme://[user[:password]@]host[:port][/...]" that the network layer needs. A text
/// without "://" has no scheme and is read as an authority. An IPv6 host keeps its brackets here.
struct VUrlParts {
    VString fScheme;
    VString fHost;
    /// The digits after the host's ':', empty when there is none.
    VString fPortText;
    bool fHasPort = false;

    explicit VUrlParts(const VString& url);
    /// The port, or -1 when there is none or it is not a number from 0 to 65535.
    int32_t GetPort() const;
};

} // namespace corv::internal
