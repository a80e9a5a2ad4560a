// Proxy settings from the environment, the choice of a URL's proxy and the exception patterns.
#include "corvel/network/VProxyManager.h"

#include "corvel/network/VServerNetErrors.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace corv::test {
namespace {

/// Sets or removes the three proxy variables for a test and puts the process's back afterwards,
/// reading the proxy settings again from them.
class ProxyTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            fSaved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < fSaved.size(); ++i)
            Set(kNames[i], fSaved[i] ? fSaved[i]->c_str() : nullptr);
        VProxyManager::Init();
        NetFixture::TearDown();
    }
    static void Set(const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static void SetAll(const char* http, const char* https, const char* exceptions) {
        Set("http_proxy", http);
        Set("https_proxy", https);
        Set("no_proxy", exceptions);
    }

    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "no_proxy"};
    std::vector<std::optional<std::string>> fSaved;
};

std::vector<std::string> Texts(const std::vector<VString>& texts) {
    std::vector<std::string> result;
    for (const VString& text : texts)
        result.push_back(UTF8(text));
    return result;
}

TEST_F(ProxyTest, SettingsAreReadFromTheLowerCaseVariables) {
    struct Row {
        const char* fName;
        const char* fHttp;
        const char* fHttps;
        const char* fExceptions;
        VError fResult;
        const char* fHttpHost;
        int32_t fHttpPort;
        const char* fHttpsHost;
        int32_t fHttpsPort;
        std::vector<std::string> fPatterns;
    };
    const Row rows[] = {
        {"nothing set", nullptr, nullptr, nullptr, VE_SRVR_PROXY_SETTINGS_UNREADABLE, "", -1, "", -1, {}},
        {"an HTTP proxy with its port",
         "http://proxy.example:3128/",
         nullptr,
         nullptr,
         VE_OK,
         "proxy.example",
         3128,
         "",
         -1,
         {}},
        {"hosts alone get the default ports",
         "proxy.example",
         "secure.example",
         nullptr,
         VE_OK,
         "proxy.example",
         80,
         "secure.example",
         443,
         {}},
        {"credentials are never kept",
         "http://user:secret@proxy.example:8080",
         nullptr,
         nullptr,
         VE_OK,
         "proxy.example",
         8080,
         "",
         -1,
         {}},
        // The user information ends at the last '@' before the path (the first '/'), so a password's own '@' stays
        // out of the host.
        {"a password holding an '@'",
         "http://user:p@ss@proxy.example:8080",
         "user@name:se@cret?@secure.example",
         nullptr,
         VE_OK,
         "proxy.example",
         8080,
         "secure.example",
         443,
         {}},
        {"an '@' after the location",
         "user@proxy.example:8080/a@b",
         nullptr,
         nullptr,
         VE_OK,
         "proxy.example",
         8080,
         "",
         -1,
         {}},
        {"an IPv6 proxy", "http://[fd00::1]:3128", nullptr, nullptr, VE_OK, "fd00::1", 3128, "", -1, {}},
        {"exceptions with a proxy",
         "proxy.example",
         nullptr,
         "localhost, .example.com,*.corp,,",
         VE_OK,
         "proxy.example",
         80,
         "",
         -1,
         {"localhost", "*.localhost", "example.com", "*.example.com", "*.corp"}},
        // A cut sequence at the end of an entry is dropped by the reading, the blank before it by the trimming.
        {"an exception that is not UTF-8 is passed over, the blanks after a leading dot go with it",
         "proxy.example",
         nullptr,
         "localhost, bad\xFF\xFE, . \texample.com, .x\t\xE9",
         VE_OK,
         "proxy.example",
         80,
         "",
         -1,
         {"localhost", "*.localhost", "example.com", "*.example.com", "x", "*.x"}},
        {"exceptions without a proxy are not kept", nullptr, nullptr, "localhost", VE_OK, "", -1, "", -1, {}},
        {"an empty variable is no proxy", "", nullptr, nullptr, VE_OK, "", -1, "", -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        SetAll(row.fHttp, row.fHttps, row.fExceptions);
        Set("HTTP_PROXY", "upper.example:1");
        VString httpHost("stale");
        VString httpsHost("stale");
        int32_t httpPort = 0;
        int32_t httpsPort = 0;
        std::vector<VString> patterns{VString("stale")};
        EXPECT_EQ(VProxyManager::GetInfos(httpHost, httpPort, httpsHost, httpsPort, &patterns), row.fResult);
        EXPECT_EQ(UTF8(httpHost), row.fHttpHost);
        EXPECT_EQ(httpPort, row.fHttpPort);
        EXPECT_EQ(UTF8(httpsHost), row.fHttpsHost);
        EXPECT_EQ(httpsPort, row.fHttpsPort);
        EXPECT_EQ(Texts(patterns), row.fPatterns);
        Set("HTTP_PROXY", nullptr);
    }
}

TEST_F(ProxyTest, AURLGetsTheProxyOfItsSchemeUnlessItsHostIsAnException) {
    SetAll("http://proxy.example:3128", nullptr, "*.example,fd00::1");
    VProxyManager::Init();
    EXPECT_TRUE(VProxyManager::fUseHttpProxy);
    EXPECT_FALSE(VProxyManager::fUseHttpsProxy);
    struct Row {
        const char* fName;
        const char* fURL;
        const char* fHost;
        int32_t fPort;
    };
    const Row rows[] = {
        {"http", "http://server.test/page", "proxy.example", 3128},
        {"scheme in another case", "Http://server.test/", "proxy.example", 3128},
        {"https without an HTTPS proxy", "https://server.test/", "unchanged", 7},
        {"another scheme", "ftp://server.test/", "unchanged", 7},
        {"an exception", "http://a.example/", "", -1},
        {"exceptions are case-sensitive", "http://A.EXAMPLE/", "proxy.example", 3128},
        {"an IPv6 host is matched without its brackets", "http://[fd00::1]:8080/x", "", -1},
        {"the host follows the user information", "http://a.example@server.test/", "proxy.example", 3128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString host("unchanged");
        int32_t port = 7;
        EXPECT_EQ(VProxyManager::GetProxyForURL(VString(row.fURL), &host, &port), VE_OK);
        EXPECT_EQ(UTF8(host), row.fHost);
        EXPECT_EQ(port, row.fPort);
    }
    StErrorContextInstaller context;
    int32_t port = 0;
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("http://x/"), nullptr, &port), VE_NET_INVALID_ARGUMENT);
    EXPECT_TRUE(InnermostCodes().empty());

    VProxyInfos* infos = VProxyManager::CreateProxyInfos();
    EXPECT_EQ(UTF8(infos->GetHttpProxyHost()), "proxy.example");
    EXPECT_EQ(infos->GetHttpProxyPort(), 3128);
    infos->Release();

    VProxyManager::DeInit();
    EXPECT_TRUE(VProxyManager::fProxyExceptionsList.empty());
    EXPECT_EQ(UTF8(VProxyManager::fHttpProxyServerAddress), "proxy.example");
}

TEST_F(ProxyTest, AnHTTPSProxyServesHTTPSOnly) {
    SetAll(nullptr, "secure.example", nullptr);
    VProxyManager::Init();
    VString host("unchanged");
    int32_t port = 7;
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("https://server.test/"), &host, &port), VE_OK);
    EXPECT_EQ(UTF8(host), "secure.example");
    EXPECT_EQ(port, 443);
    host = VString("unchanged");
    EXPECT_EQ(VProxyManager::GetProxyForURL(VString("http://server.test/"), &host, &port), VE_OK);
    EXPECT_EQ(UTF8(host), "unchanged");
}

TEST_F(ProxyTest, LocalHostsBypassTheProxy) {
    const struct {
        const char* fHost;
        bool fBypass;
    } rows[] = {{"", false},     {"localhost", true},  {"LocalHost", true},    {"127.0.0.1", true},
                {"[::1]", true}, {"127.0.0.2", false}, {"example.com", false}, {"localhost.example", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fHost);
        EXPECT_EQ(VProxyManager::ByPassProxyOnLocalhost(VString(row.fHost)), row.fBypass);
    }
}

TEST(StrMatchTest, WildcardsMatchRunsAndSingleUnitsWithCaseSignificant) {
    const struct {
        const char* fPattern;
        const char* fText;
        bool fMatches;
    } rows[] = {
        {"*.example", "a.example", true},
        {"*.example", "A.EXAMPLE", false},
        {"*.example", "example", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*", "", true},
        {"a*", "a", true},
        {"**b", "ab", true},
        {"a*b*c", "axbyc", true},
        {"a*b", "axbyc", false},
        {"", "", true},
        {"", "a", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fPattern) + " / " + row.fText);
        EXPECT_EQ(StrMatch(VString(row.fPattern).GetCPointer(), VString(row.fText).GetCPointer()), row.fMatches);
    }
}

} // namespace
} // namespace corv::test
