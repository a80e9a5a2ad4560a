// VProxyManager: the proxy settings of the process and the choice of a URL's proxy.
#include "corvel/network/VProxyManager.h"

#include "corvel/files/VURL.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XMacProxySettings.h"
#include "corvel/text/VTextConverters.h"

namespace corv {

VString VProxyManager::fHttpProxyServerAddress;
int32_t VProxyManager::fHttpProxyServerPort = 80;
VString VProxyManager::fHttpsProxyServerAddress;
int32_t VProxyManager::fHttpsProxyServerPort = 443;
std::vector<VString> VProxyManager::fProxyExceptionsList;
bool VProxyManager::fUseHttpProxy = false;
bool VProxyManager::fUseHttpsProxy = false;

VProxyInfos::~VProxyInfos() = default;

namespace {

VString FromUTF8(const std::string& text) { return VString(text.data(), uint32_t(text.size()), VTC_UTF8); }

/// The location without its user information, which ends at the last '@' before the first '/' (where
/// the network location of a URL ends): a password may hold an '@' of its own, a host never does.
VString WithoutUserInformation(const VString& location) {
    const int32_t slash = location.FindUniChar('/');
    const int32_t end = slash != 0 ? slash - 1 : location.GetLength();
    const int32_t at = end > 0 ? location.FindUniChar('@', end, true) : 0;
    if (at == 0)
        return location;
    VString rest;
    location.GetSubString(at + 1, location.GetLength() - at, rest);
    return rest;
}

/// The host and port of a proxy setting "[scheme://][user[:password]@]host[:port][/]"; the user
/// information is never kept. Nothing for an empty setting.
void ReadProxy(const std::string& setting, int32_t defaultPort, VString& outHost, int32_t& outPort) {
    const VString text = FromUTF8(setting);
    const VURL url(text, false);
    VString scheme;
    url.GetScheme(scheme);
    // A setting without a scheme is a transport address as it stands.
    VString location(text);
    if (!scheme.IsEmpty())
        url.GetNetworkLocation(location, false);
    location = WithoutUserInformation(location);
    VString host;
    int32_t port = -1;
    ServerNetTools::ParseTransportAddress(location, host, port);
    if (host.IsEmpty())
        return;
    outHost = host;
    outPort = port != -1 ? port : defaultPort;
}

bool HasWildcard(const VString& text) { return text.FindUniChar('*') > 0 || text.FindUniChar('?') > 0; }

bool IsBlank(UniChar c) { return c == ' ' || c == '\t'; }

/// The text from the unit `first` (0-based) to its end, without the blanks at either end.
VString Trimmed(const VString& text, int32_t first) {
    const UniChar* units = text.GetCPointer();
    int32_t last = text.GetLength();
    while (first < last && IsBlank(units[first]))
        ++first;
    while (last > first && IsBlank(units[last - 1]))
        --last;
    VString trimmed;
    trimmed.FromUniString(units + first, last - first);
    return trimmed;
}

/// The patterns of a no_proxy list: "*" stays; a name, with or without a leading '.', stands for
/// itself and every name under it; an entry holding a wildcard is a pattern as it is. Each entry is
/// read as UTF-8 (what is no UTF-8 does not count) and then trimmed, so that no pattern has blanks at
/// its ends; an entry left empty gives none.
void ReadExceptions(const std::string& list, std::vector<VString>& outPatterns) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        VString entry = Trimmed(FromUTF8(list.substr(start, end - start)), 0);
        if (HasWildcard(entry)) {
            outPatterns.push_back(entry);
        } else {
            // The blanks after a leading '.' go with it.
            if (!entry.IsEmpty() && entry.GetCPointer()[0] == '.')
                entry = Trimmed(entry, 1);
            if (!entry.IsEmpty()) {
                VString under("*.");
                under.AppendString(entry);
                outPatterns.push_back(entry);
                outPatterns.push_back(under);
            }
        }
        start = end + 1;
    }
}

} // namespace

VError VProxyManager::GetInfos(VString& outHttpHost, int32_t& outHttpPort, VString& outHttpsHost, int32_t& outHttpsPort,
                               std::vector<VString>* outExceptions) {
    outHttpHost.Clear();
    outHttpsHost.Clear();
    outHttpPort = -1;
    outHttpsPort = -1;
    if (outExceptions != nullptr)
        outExceptions->clear();
    const XMacProxySettings settings = XMacProxySettings::Read();
    if (!settings.fHasHttp && !settings.fHasHttps && !settings.fHasExceptions)
        return VE_SRVR_PROXY_SETTINGS_UNREADABLE;
    ReadProxy(settings.fHttp, 80, outHttpHost, outHttpPort);
    ReadProxy(settings.fHttps, 443, outHttpsHost, outHttpsPort);
    if (outExceptions != nullptr && (!outHttpHost.IsEmpty() || !outHttpsHost.IsEmpty()))
        ReadExceptions(settings.fExceptions, *outExceptions);
    return VE_OK;
}

void VProxyManager::Init() {
    // Settings that cannot be read leave every output empty: no proxy.
    (void)GetInfos(fHttpProxyServerAddress, fHttpProxyServerPort, fHttpsProxyServerAddress, fHttpsProxyServerPort,
                   &fProxyExceptionsList);
    fUseHttpProxy = !fHttpProxyServerAddress.IsEmpty();
    fUseHttpsProxy = !fHttpsProxyServerAddress.IsEmpty();
}

void VProxyManager::DeInit() { fProxyExceptionsList.clear(); }

VProxyInfos* VProxyManager::CreateProxyInfos() {
    VString httpHost;
    VString httpsHost;
    int32_t httpPort = -1;
    int32_t httpsPort = -1;
    // Settings that cannot be read leave the outputs empty: no proxy.
    (void)GetInfos(httpHost, httpPort, httpsHost, httpsPort, nullptr);
    return new VProxyInfos(httpHost, httpPort);
}

bool VProxyManager::MatchProxyException(const VString& host) {
    for (const VString& pattern : fProxyExceptionsList) {
        if (StrMatch(pattern.GetCPointer(), host.GetCPointer()))
            return true;
    }
    return false;
}

bool VProxyManager::ByPassProxyOnLocalhost(const VString& host) {
    if (host.IsEmpty() || host.IsNull())
        return false;
    const UniChar* units = host.GetCPointer();
    static const char kLocalhost[] = "localhost";
    bool isLocalhost = host.GetLength() == int32_t(sizeof(kLocalhost) - 1);
    for (int32_t i = 0; isLocalhost && i < host.GetLength(); ++i) {
        const UniChar c = (units[i] >= 'A' && units[i] <= 'Z') ? UniChar(units[i] - 'A' + 'a') : units[i];
        isLocalhost = c == UniChar(kLocalhost[i]);
    }
    return isLocalhost || ServerNetTools::IsLocalInterface(host) || ServerNetTools::IsLoopBack(host);
}

VError VProxyManager::GetProxyForURL(const VString& url, VString* outHost, int32_t* outPort) {
    return GetProxyForURL(VURL(url, false), outHost, outPort);
}

VError VProxyManager::GetProxyForURL(const VURL& url, VString* outHost, int32_t* outPort) {
    if (outHost == nullptr || outPort == nullptr)
        return VE_NET_INVALID_ARGUMENT;
    VString scheme;
    url.GetScheme(scheme);
    while (!scheme.IsEmpty() && scheme.GetCPointer()[0] == ' ')
        scheme.Remove(1, 1);
    while (!scheme.IsEmpty() && scheme.GetCPointer()[scheme.GetLength() - 1] == ' ')
        scheme.Truncate(scheme.GetLength() - 1);
    const bool http = fUseHttpProxy && scheme.CompareToString(VString("HTTP"), false) == CR_EQUAL;
    const bool https = fUseHttpsProxy && scheme.CompareToString(VString("HTTPS"), false) == CR_EQUAL;
    if (!http && !https)
        return VE_OK;
    VString host;
    url.GetHostName(host, false);
    if (MatchProxyException(host)) {
        outHost->Clear();
        *outPort = -1;
    } else if (http) {
        *outHost = fHttpProxyServerAddress;
        *outPort = fHttpProxyServerPort;
    } else {
        *outHost = fHttpsProxyServerAddress;
        *outPort = fHttpsProxyServerPort;
    }
    return VE_OK;
}

bool StrMatch(const UniChar* pattern, const UniChar* text) {
    if (pattern == nullptr || text == nullptr)
        return false;
    // Backtracks to the last '*' only: linear in practice, never recursive.
    const UniChar* star = nullptr;
    const UniChar* resume = nullptr;
    while (*text != 0) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern != 0 && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace corv
