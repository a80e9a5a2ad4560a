// Fuzz target of the connection settings: the key values of an arbitrary connection string, or of a data source's
// section in an arbitrary file image, read into the settings, and each number and Boolean checked against what
// its text says.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/datasource/ConnectionSettings.h"
#include "driver/datasource/ConnectionString.h"
#include "driver/datasource/DataSourceStore.h"

#include "tests/support/FuzzLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using corv::test::Check;
using corv::test::UnitsOf;

using corv::VString;

bool Same(const VString& a, const VString& b) { return UnitsOf(a) == UnitsOf(b); }

bool Holds(const VString& text, const VString& part) {
    return UnitsOf(text).find(UnitsOf(part)) != std::u16string::npos;
}

/// A key's number: decimal digits alone within [min, max]; none for any other text. A text that is absent or
/// empty gives `fallback`.
std::optional<int64_t> NumberOf(const CKeyValues& values, EDataSourceKey key, int64_t min, int64_t max,
                                int64_t fallback) {
    if (!values.HasText(key))
        return fallback;
    std::u16string digits = UnitsOf(*values.Get(key));
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    digits.erase(0, digits.find_first_not_of(u'0'));
    if (digits.size() > 18)
        return std::nullopt;
    int64_t number = 0;
    for (const char16_t c : digits)
        number = number * 10 + (c - u'0');
    if (number < min || number > max)
        return std::nullopt;
    return number;
}

/// A key's Boolean: true or false in any case of its letters; false without text; none for any other text.
std::optional<bool> BooleanOf(const CKeyValues& values, EDataSourceKey key) {
    if (!values.HasText(key))
        return false;
    std::u16string text = UnitsOf(*values.Get(key));
    for (char16_t& c : text)
        c = c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

/// The values of a file image's section "[fuzz]", each read as the data-source reader reads its entries.
CKeyValues ValuesOfImage(const std::string& image) {
    CKeyValues values;
    for (int32_t k = 0; k < kDataSourceKeyCount; ++k) {
        // The key names are ASCII.
        std::string key;
        for (const wchar_t* c = DataSourceStore::gKey[k]; *c != 0; ++c)
            key += char(*c);
        const int32_t entry = DataSourceStore::_SearchForEntry("fuzz", image, key);
        if (entry < 0)
            continue;
        const std::string value = DataSourceStore::ReadEntryValue(image, size_t(entry), key.size());
        values.Set(EDataSourceKey(k), VString(value.data(), uint32_t(value.size()), corv::VTC_UTF8));
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the source: odd for a data-source file image, even for a connection string.
    if (size < 1 || size > 1 << 16)
        return 0;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    CKeyValues values;
    if ((data[0] & 1) != 0) {
        values = ValuesOfImage(std::string(text, size - 1));
    } else {
        const std::vector<ConnectionString::Attribute> attributes =
            ConnectionString::Split(VString(text, uint32_t(size - 1), corv::VTC_UTF8));
        for (int32_t k = 0; k < kDataSourceKeyCount; ++k) {
            if (const VString* value = ConnectionString::FindValueOfKey(VString(DataSourceStore::gKey[k]), attributes))
                values.Set(EDataSourceKey(k), *value);
        }
    }

    ConnectionSettings settings;
    VString error;
    const bool read = ConnectionSettings::Read(values, settings, error);

    // The values in the order in which they are read: the first bad one names its key in the refusal.
    const auto port = NumberOf(values, eKeyPort, 1, 65535, ConnectionSettings::kDefaultPort);
    const auto tls = BooleanOf(values, eKeySSL);
    const auto openQuery = BooleanOf(values, eKeyOpenQuery);
    const auto msAccess = BooleanOf(values, eKeyMSAccess);
    const auto windev = BooleanOf(values, eKeyWindev);
    const auto cache = NumberOf(values, eKeyNetworkCacheSize, 0, INT32_MAX, 0);
    const auto physical = NumberOf(values, eKeyPhysicalConnectionTimeout, 0, INT32_MAX, 0);
    const auto login = NumberOf(values, eKeyLoginTimeout, 0, INT32_MAX, 0);
    const auto query = NumberOf(values, eKeyQueryTimeout, 0, INT32_MAX, 0);
    const auto maxValue = NumberOf(values, eKeyMaxValueSize, 1, ConnectionSettings::kMaxMaxValueMegabytes,
                                   ConnectionSettings::kDefaultMaxValueMegabytes);
    const auto pageSize = NumberOf(values, eKeyDefaultPageSize, 0, INT32_MAX, 0);
    const std::pair<EDataSourceKey, bool> checks[] = {
        {eKeyPort, port.has_value()},
        {eKeySSL, tls.has_value()},
        {eKeyOpenQuery, openQuery.has_value()},
        {eKeyMSAccess, msAccess.has_value()},
        {eKeyWindev, windev.has_value()},
        {eKeyNetworkCacheSize, cache.has_value()},
        {eKeyPhysicalConnectionTimeout, physical.has_value()},
        {eKeyLoginTimeout, login.has_value()},
        {eKeyQueryTimeout, query.has_value()},
        {eKeyMaxValueSize, maxValue.has_value()},
        {eKeyDefaultPageSize, pageSize.has_value()},
    };
    for (const auto& [key, good] : checks) {
        if (!good) {
            Check(!read && Holds(error, VString(DataSourceStore::gKey[key])));
            return 0;
        }
    }
    Check(read && error.IsEmpty());

    Check(settings.fPort == *port && settings.fTLS == *tls && settings.fOpenQuery == *openQuery &&
          settings.fMSAccess == *msAccess && settings.fWindev == *windev);
    Check(settings.fPhysicalConnectionTimeout == *physical && settings.fLoginTimeout == *login &&
          settings.fQueryTimeout == *query && settings.fMaxValueMegabytes == *maxValue);
    Check(settings.fNetworkCacheKilobytes.has_value() == values.HasText(eKeyNetworkCacheSize) &&
          settings.fNetworkCacheKilobytes.value_or(0) == *cache);
    // The texts go to the server as they were given.
    Check(Same(settings.fServer, values.HasText(eKeyServer) ? *values.Get(eKeyServer) : VString("localhost")));
    Check(Same(settings.fPageSizeText, values.GetText(eKeyDefaultPageSize)));
    Check(Same(settings.fImageFormatsText, values.GetText(eKeyFavouriteImageFormats)));
    Check(Same(settings.fUserName, values.GetText(eKeyUID)));
    Check(Same(settings.fPassword, values.Get(eKeyPWD) != nullptr ? *values.Get(eKeyPWD) : VString()));
    Check(Same(settings.fCertificateAuthorityFile, values.GetText(eKeySSLCAFile)));
    return 0;
}
