// The system's proxy settings on this platform: the environment's http_proxy, https_proxy and no_proxy.
#pragma once

#include <string>

namespace corv {

/// The raw settings, UTF-8; a variable that is not set is reported as absent.
struct XMacProxySettings {
    bool fHasHttp = false;
    std::string fHttp;
    bool fHasHttps = false;
    std::string fHttps;
    bool fHasExceptions = false;
    std::string fExceptions;

    /// Reads the lower-case variables, as the common tools do.
    static XMacProxySettings Read();
};

} // namespace corv
