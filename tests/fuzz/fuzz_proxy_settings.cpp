// Fuzz target of the proxy settings and transport addresses: arbitrary text read as a transport address
// "host[:port]", and as the three proxy variables (one line each: http_proxy, https_proxy, then no_proxy to the
// end). A host that is a name or an address comes back the same when it is written again with its port; every
// port read lies within 0 to 65535; a proxy without a host has no port; the user information of a setting never
// reaches its host; every exception pattern is a trimmed entry of the list without its separators, and the list's
// names match themselves and the names under them.
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VProxyManager.h"
#include "corvel/text/VString.h"

#include "tests/support/FuzzLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using corv::test::Check;

using corv::UniChar;
using corv::VString;

bool Holds(const VString& text, UniChar c) {
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (text.GetCPointer()[i] == c)
            return true;
    }
    return false;
}

bool IsPort(int32_t port) { return port >= 0 && port <= 65535; }

/// The transport address of a host and port as a proxy setting writes it: an IPv6 host in brackets, the port
/// after a colon when there is one.
VString Written(const VString& host, int32_t port) {
    VString text;
    if (Holds(host, ':'))
        text.AppendUniChar('[').AppendString(host).AppendUniChar(']');
    else
        text.AppendString(host);
    if (port != -1)
        text.AppendUniChar(':').AppendLong(port);
    return text;
}

/// A host that is a name or an address, written again with its port, reads back the same. A host read after
/// the first '@' of a transport address (which ends its user information) may hold further ones, which a second
/// reading takes for user information again; and a text that is no address, such as "a:b]:80" or "[[x]", gives a
/// host with a bracket of its own, which no writing can hold: neither is read twice.
void CheckReadAgain(const VString& host, int32_t port) {
    if (Holds(host, '@') || Holds(host, '[') || Holds(host, ']'))
        return;
    VString again;
    int32_t againPort = 7;
    corv::ServerNetTools::ParseTransportAddress(Written(host, port), again, againPort);
    Check(again.EqualToStringRaw(host));
    Check(againPort == port);
}

void CheckTransportAddress(const VString& text) {
    VString host;
    int32_t port = 7;
    corv::ServerNetTools::ParseTransportAddress(text, host, port);
    Check(port == -1 || IsPort(port));
    if (!host.IsEmpty())
        CheckReadAgain(host, port);
}

/// One proxy as GetInfos gives it: never a part of the user information in its host.
void CheckProxy(const VString& host, int32_t port) {
    if (host.IsEmpty()) {
        Check(port == -1);
        return;
    }
    Check(IsPort(port));
    Check(!Holds(host, '@'));
    CheckReadAgain(host, port);
}

bool StartsWith(const VString& text, const char* prefix) {
    int32_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= text.GetLength() || text.GetCPointer()[i] != UniChar(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool IsBlank(UniChar c) { return c == ' ' || c == '\t'; }

void CheckExceptions(const std::vector<VString>& patterns) {
    for (const VString& pattern : patterns) {
        const int32_t n = pattern.GetLength();
        Check(n > 0);
        Check(!Holds(pattern, ','));
        Check(!IsBlank(pattern.GetCPointer()[0]) && !IsBlank(pattern.GetCPointer()[n - 1]));
        // A pattern matches its own text, its wildcards standing for themselves.
        Check(corv::StrMatch(pattern.GetCPointer(), pattern.GetCPointer()));
    }
    corv::VProxyManager::Init();
    for (const VString& pattern : patterns) {
        if (Holds(pattern, '*') || Holds(pattern, '?') || StartsWith(pattern, "*."))
            continue;
        // A name stands for itself and every name under it.
        Check(corv::VProxyManager::MatchProxyException(pattern));
        VString under("www.");
        under.AppendString(pattern);
        Check(corv::VProxyManager::MatchProxyException(under));
    }
    corv::VProxyManager::DeInit();
}

/// The text up to its first zero byte, as the environment holds it.
std::string AsVariable(const std::string& text) { return text.substr(0, text.find('\0')); }

VString FromUTF8(const std::string& text) { return VString(text.data(), uint32_t(text.size()), corv::VTC_UTF8); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckTransportAddress(FromUTF8(input));

    const size_t firstEnd = std::min(input.find('\n'), input.size());
    const size_t secondStart = std::min(firstEnd + 1, input.size());
    const size_t secondEnd = std::min(input.find('\n', secondStart), input.size());
    const std::string http = AsVariable(input.substr(0, firstEnd));
    const std::string https = AsVariable(input.substr(secondStart, secondEnd - secondStart));
    const std::string exceptions = AsVariable(input.substr(std::min(secondEnd + 1, input.size())));
    setenv("http_proxy", http.c_str(), 1);
    setenv("https_proxy", https.c_str(), 1);
    setenv("no_proxy", exceptions.c_str(), 1);
    CheckTransportAddress(FromUTF8(http));
    CheckTransportAddress(FromUTF8(https));

    VString httpHost;
    VString httpsHost;
    int32_t httpPort = 7;
    int32_t httpsPort = 7;
    std::vector<VString> patterns;
    Check(corv::VProxyManager::GetInfos(httpHost, httpPort, httpsHost, httpsPort, &patterns) == corv::VE_OK);
    CheckProxy(httpHost, httpPort);
    CheckProxy(httpsHost, httpsPort);
    Check(patterns.empty() || !httpHost.IsEmpty() || !httpsHost.IsEmpty());
    CheckExceptions(patterns);
    return 0;
}
