// The system's proxy settings from the environment.
#include "corvel/network/mac/XMacProxySettings.h"

#include <cstdlib>

namespace corv {

// Copies three proxy variables of the process environment into one value, so later changes to the
// environment do not affect it. A variable set to an empty text counts as present.
XMacProxySettings XMacProxySettings::Read() {
    XMacProxySettings settings;
    const auto read = [](const char* name, bool& outHas, std::string& outValue) {
        const char* value = std::getenv(name);
        outHas = value != nullptr;
        outValue = value != nullptr ? value : "";
    };
    read("http_proxy", settings.fHasHttp, settings.fHttp);
    read("https_proxy", settings.fHasHttps, settings.fHttps);
    read("no_proxy", settings.fHasExceptions, settings.fExceptions);
    return settings;
}

} // namespace corv
