// The settings of one connection: the key values a connect uses, merged from the application's, the data source's
// and the defaults, and the settings read once from them (texts as they go to the server, numbers and Booleans
// checked).
#include "driver/datasource/ConnectionSettings.h"

#include "driver/convert/StringUtils.h"

#include <climits>
#include <optional>
#include <string>

using corv::VString;

namespace {

/// The key's name, for the texts of the refusals.
VString KeyName(EDataSourceKey key) { return VString(DataSourceStore::gKey[key]); }

/// The value of a numeric key within [min, max]; `fallback` without text. False with the reason otherwise.
bool ReadNumber(const CKeyValues& values, EDataSourceKey key, int64_t min, int64_t max, int64_t fallback, int64_t& out,
                VString& outError) {
    out = fallback;
    if (!values.HasText(key))
        return true;
    const VString& text = *values.Get(key);
    // Digits alone: every range begins at 0 or above, and a sign, "-0" too, is refused.
    const int32_t length = text.GetLength();
    bool valid = length > 0;
    int64_t number = 0;
    for (int32_t i = 1; valid && i <= length; ++i) {
        const corv::UniChar c = text.GetUniChar(i);
        valid = c >= '0' && c <= '9';
        // Beyond every range: the digits that follow change nothing.
        if (valid && number <= INT64_MAX / 10 - 10)
            number = number * 10 + (c - '0');
    }
    if (valid && number >= min && number <= max) {
        out = number;
        return true;
    }
    outError = VString("The data source's ");
    outError.AppendString(KeyName(key));
    outError.AppendCString(
        (" is not a number from " + std::to_string(min) + " to " + std::to_string(max) + ".").c_str());
    return false;
}

/// The value of a Boolean key; false without text. False with the reason for any other text.
bool ReadBoolean(const CKeyValues& values, EDataSourceKey key, bool& out, VString& outError) {
    out = false;
    if (!values.HasText(key))
        return true;
    const VString& text = *values.Get(key);
    if (StringUtils::EqualsIgnoringASCIICase(text, VString("true"))) {
        out = true;
        return true;
    }
    if (StringUtils::EqualsIgnoringASCIICase(text, VString("false")))
        return true;
    outError = VString("The data source's ");
    outError.AppendString(KeyName(key));
    outError.AppendCString(" is neither true nor false.");
    return false;
}

bool IsStar(const VString* value) { return value != nullptr && value->EqualToStringRaw(VString("*")); }

/// The value of the key in the data source `dsn`, else its default, without white space at its ends; none when
/// that is empty.
std::optional<VString> DataSourceValue(const VString& dsn, int32_t key) {
    VString value(DataSourceStore::gDefaultValue[key]);
    VString found;
    if (DataSourceStore::GetValue(dsn, VString(DataSourceStore::gKey[key]), found))
        value = found;
    value = StringUtils::Trimmed(value);
    if (value.IsEmpty())
        return std::nullopt;
    return value;
}

} // namespace

bool ConnectionSettings::Read(const CKeyValues& values, ConnectionSettings& out, VString& outError) {
    out = ConnectionSettings();
    outError.Clear();
    out.fServer = values.HasText(eKeyServer) ? *values.Get(eKeyServer) : VString("localhost");
    // A number outside the port range would name another port once cut to 16 bits.
    int64_t port = kDefaultPort;
    if (!ReadNumber(values, eKeyPort, 1, 65535, kDefaultPort, port, outError))
        return false;
    out.fPort = uint16_t(port);
    int64_t kilobytes = 0;
    if (!ReadBoolean(values, eKeySSL, out.fTLS, outError) ||
        !ReadBoolean(values, eKeyOpenQuery, out.fOpenQuery, outError) ||
        !ReadBoolean(values, eKeyMSAccess, out.fMSAccess, outError) ||
        !ReadBoolean(values, eKeyWindev, out.fWindev, outError) ||
        !ReadNumber(values, eKeyNetworkCacheSize, 0, INT32_MAX, 0, kilobytes, outError) ||
        !ReadNumber(values, eKeyPhysicalConnectionTimeout, 0, INT32_MAX, 0, out.fPhysicalConnectionTimeout, outError) ||
        !ReadNumber(values, eKeyLoginTimeout, 0, INT32_MAX, 0, out.fLoginTimeout, outError) ||
        !ReadNumber(values, eKeyQueryTimeout, 0, INT32_MAX, 0, out.fQueryTimeout, outError) ||
        !ReadNumber(values, eKeyMaxValueSize, 1, kMaxMaxValueMegabytes, kDefaultMaxValueMegabytes,
                    out.fMaxValueMegabytes, outError))
        return false;
    if (values.HasText(eKeyNetworkCacheSize))
        out.fNetworkCacheKilobytes = kilobytes;
    // The page size goes to the server as the data source gives it, once it is known to be a number.
    int64_t pageSize = 0;
    if (!ReadNumber(values, eKeyDefaultPageSize, 0, INT32_MAX, 0, pageSize, outError))
        return false;
    out.fPageSizeText = values.GetText(eKeyDefaultPageSize);
    out.fImageFormatsText = values.GetText(eKeyFavouriteImageFormats);
    out.fCharSet = values.HasText(eKeyCharsEncoding) &&
                           !StringUtils::EqualsIgnoringASCIICase(*values.Get(eKeyCharsEncoding), VString("UTF-8"))
                       ? corv::VTC_SYSTEM_DEFAULT
                       : corv::VTC_UTF8;
    out.fCertificateAuthorityFile = values.GetText(eKeySSLCAFile);
    out.fCertificateAuthorityFolder = values.GetText(eKeySSLCAFolder);
    out.fUserName = values.GetText(eKeyUID);
    if (values.Get(eKeyPWD) != nullptr)
        out.fPassword = *values.Get(eKeyPWD);
    return true;
}

CKeyValues ConnectionSettings::Merge(const CKeyValues& given) {
    CKeyValues values;
    const VString* dsn = IsStar(given.Get(eKeyDSN)) ? nullptr : given.Get(eKeyDSN);
    if (dsn != nullptr && !dsn->IsEmpty()) {
        values.Set(eKeyDSN, *dsn);
        for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k) {
            if (const std::optional<VString> value = DataSourceValue(*dsn, k))
                values.Set(EDataSourceKey(k), *value);
        }
    }
    // A user of the application's own replaces the data source's user together with its password.
    const bool dataSourceUser = values.Get(eKeyUID) != nullptr;
    for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        const VString* value = given.Get(key);
        if (value == nullptr || IsStar(value))
            continue;
        values.Set(key, *value);
        if (key == eKeyUID && dataSourceUser && (given.Get(eKeyPWD) == nullptr || IsStar(given.Get(eKeyPWD))))
            values.Remove(eKeyPWD);
    }
    const bool hasUser = values.Get(eKeyUID) != nullptr;
    for (int32_t k = eKeyDescription; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        const wchar_t* fallback = DataSourceStore::gDefaultValue[k];
        if (values.Get(key) != nullptr || fallback[0] == 0 || (hasUser && (key == eKeyUID || key == eKeyPWD)))
            continue;
        values.Set(key, VString(fallback));
    }
    return values;
}
