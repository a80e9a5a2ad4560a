// The settings of one connection: the key values a connect uses, merged from the application's, the data source's
// and the defaults, and the settings read once from them (texts as they go to the server, numbers and Booleans
// checked).
#pragma once

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/datasource/DataSourceStore.h"

#include <cstdint>
#include <optional>

/// What CHConnection::Connect takes from the key values. A number is a run of decimal digits alone (no sign) within
/// the key's range; a Boolean is "true" or "false" in any case of its letters; a key
/// without text takes its default. A bad value is refused with a text that names its key.
struct ConnectionSettings {
    /// The port of a data source that names none.
    static constexpr uint16_t kDefaultPort = 19812;
    /// The longest value a connection takes from the server, in megabytes (MiB) of the bytes the server sends for it
    /// (a text's UTF-16 units two bytes each): by default, and at most, which keeps a text's conversion into an
    /// application's C type within the 2 GiB a conversion delivers.
    static constexpr int64_t kDefaultMaxValueMegabytes = 512;
    static constexpr int64_t kMaxMaxValueMegabytes = 1023;

    corv::VString fServer;
    uint16_t fPort = kDefaultPort;
    bool fTLS = false;
    corv::VString fCertificateAuthorityFile;
    corv::VString fCertificateAuthorityFolder;
    corv::VString fUserName;
    corv::VString fPassword;
    /// The texts that the execution requests give as the size of the first page and the image formats the driver
    /// prefers (ServerRequest::Execute).
    corv::VString fPageSizeText;
    corv::VString fImageFormatsText;
    /// The receive buffer the data source asks for, in kilobytes, when it names one.
    std::optional<int64_t> fNetworkCacheKilobytes;
    /// The longest value the connection takes, in megabytes (MiB): a longer one is passed over, an error of its row.
    int64_t fMaxValueMegabytes = kDefaultMaxValueMegabytes;
    /// The time-outs, in seconds.
    int64_t fPhysicalConnectionTimeout = 0;
    int64_t fLoginTimeout = 0;
    int64_t fQueryTimeout = 0;
    corv::CharSet fCharSet = corv::VTC_UTF8;
    bool fOpenQuery = false;
    bool fMSAccess = false;
    bool fWindev = false;

    /// Reads the values into `out`; false with the reason in `outError` for the first bad value.
    static bool Read(const CKeyValues& values, ConnectionSettings& out, corv::VString& outError);

    /// The key values a connect uses, from those an application gave (a key it did not give is absent; "*" gives
    /// nothing). Under the application's values lie those of the data source its DSN names: each key's value in the
    /// data-source files, else the key's default, white space at its ends removed, absent when empty. A user of the
    /// application's own replaces the data source's user together with its password, unless the application gave a
    /// password too. The keys still absent then take their defaults, but for the user and the password once a user
    /// is named. DSN is present exactly when a data source was named.
    static CKeyValues Merge(const CKeyValues& given);
};
