// VProxyManager: the system's HTTP and HTTPS proxy settings, read once, and the proxy of a URL.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"

#include <cstdint>
#include <vector>

namespace corv {

class VURL;

/// A snapshot of the HTTP proxy. Not reference-counted: Release deletes it.
class VProxyInfos : public VObject {
public:
    VProxyInfos(const VString& host, int32_t port) : fHost(host), fPort(port) {}
    ~VProxyInfos() override;
    virtual VString GetHttpProxyHost() const { return fHost; }
    virtual int32_t GetHttpProxyPort() const { return fPort; }
    virtual void Release() { delete this; }

private:
    VString fHost;
    int32_t fPort;
};

/// The proxy settings of the process, read from the environment's http_proxy, https_proxy and
/// no_proxy (lower case only) by Init, which the network manager's first Init runs. The members are
/// written by Init and DeInit without a lock, before anything asks for a proxy.
class VProxyManager {
public:
    VProxyManager() = delete;

    /// Reads the settings: hosts empty and ports -1 first; then each proxy with its port (80 or 443
    /// when none is given) and the exception patterns. ('srvr', 13), not pushed, when the system
    /// gives no proxy settings at all.
    [[nodiscard]] static VError GetInfos(VString& outHttpHost, int32_t& outHttpPort, VString& outHttpsHost,
                                         int32_t& outHttpsPort, std::vector<VString>* outExceptions = nullptr);
    /// GetInfos into the members; each proxy is used when its host is not empty.
    static void Init();
    /// Empties the exception list; the hosts, ports and flags stay.
    static void DeInit();
    /// The HTTP proxy of a fresh GetInfos; the caller releases it.
    static VProxyInfos* CreateProxyInfos();
    /// Whether the host matches an exception pattern ('*' any run, '?' one unit, case significant).
    static bool MatchProxyException(const VString& host);
    /// "localhost" (ASCII, any case), a local interface address or a loopback address text.
    static bool ByPassProxyOnLocalhost(const VString& host);
    /// For an "http" ("https") URL, when that proxy is used: the proxy's host and port, or an empty
    /// host and -1 when the URL's host is an exception; other URLs leave the outputs as they were.
    /// ('corv', 3), not pushed, for null outputs.
    [[nodiscard]] static VError GetProxyForURL(const VURL& url, VString* outHost, int32_t* outPort);
    /// The same for a URL text (not percent-decoded).
    [[nodiscard]] static VError GetProxyForURL(const VString& url, VString* outHost, int32_t* outPort);

    static VString fHttpProxyServerAddress;
    static int32_t fHttpProxyServerPort;
    static VString fHttpsProxyServerAddress;
    static int32_t fHttpsProxyServerPort;
    static std::vector<VString> fProxyExceptionsList;
    static bool fUseHttpProxy;
    static bool fUseHttpsProxy;
};

/// Whether the whole `text` matches the whole `pattern` ('*' any run, '?' one unit, case significant).
bool StrMatch(const UniChar* pattern, const UniChar* text);

} // namespace corv
