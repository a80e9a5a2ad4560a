// The data-source keys with their defaults, the key values of one connection, and the reader of the
// driver manager's data-source files.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The data-source keys, indexed alike by data sources, connection strings and CHConnection::Connect.
enum EDataSourceKey : int32_t {
    eKeyDSN = 0,
    eKeyDescription,
    eKeyServer,
    eKeyPort,
    eKeyUID,
    eKeyPWD,
    eKeySSL,
    eKeyPhysicalConnectionTimeout,
    eKeyLoginTimeout,
    eKeyQueryTimeout,
    eKeyDefaultPageSize,
    eKeyFavouriteImageFormats,
    eKeyNetworkCacheSize,
    eKeyCharsEncoding,
    eKeyOpenQuery,
    eKeyMSAccess,
    eKeyWindev,
    /// A PEM file of certificate authorities that the connection trusts besides the platform's own.
    eKeySSLCAFile,
    /// A folder of hashed certificate authority files that the connection trusts besides the platform's own.
    eKeySSLCAFolder,
    /// The longest value the connection takes from the server, in megabytes (MiB) of its bytes as the server sends it.
    eKeyMaxValueSize,
    kDataSourceKeyCount
};

/// The value of every data-source key for one connection, each possibly absent: the one form in which a setting
/// travels from the connection string or the data source to the connection.
class CKeyValues {
public:
    /// The value, or null when absent.
    const corv::VString* Get(EDataSourceKey key) const {
        const std::optional<corv::VString>& value = fValues[size_t(key)];
        return value.has_value() ? &*value : nullptr;
    }
    /// Whether the value is present and not empty.
    bool HasText(EDataSourceKey key) const { return Get(key) != nullptr && !Get(key)->IsEmpty(); }
    /// The value when present and not empty, else an empty text.
    corv::VString GetText(EDataSourceKey key) const { return HasText(key) ? *Get(key) : corv::VString(); }
    void Set(EDataSourceKey key, const corv::VString& value) { fValues[size_t(key)] = value; }
    void Remove(EDataSourceKey key) { fValues[size_t(key)].reset(); }

private:
    std::array<std::optional<corv::VString>, kDataSourceKeyCount> fValues;
};

/// The reader of the data-source files, their key table and the setup entries that have no dialog.
///
/// Data sources are sections of the files the driver manager reads: $ODBCINI when it is set, else
/// ~/.odbc.ini and then /etc/odbc.ini; a section is looked up in the first of them that holds it. Every
/// lookup reads the files again. A file that cannot be opened is simply not found; nothing is repaired.
class DataSourceStore {
public:
    DataSourceStore() = delete;

    /// The key names ("DSN" to "MaxValueSize") and their defaults (empty for none).
    static const wchar_t* const gKey[kDataSourceKeyCount];
    static const wchar_t* const gDefaultValue[kDataSourceKeyCount];
    /// The contents written into an empty data-source file.
    static const char kSkeleton[];
    /// The largest data-source file read; a larger one is not read.
    static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

    /// The value of `key` in the section `section`, written into `buffer` (which holds `length`
    /// characters) as zero-terminated UTF-32, at most length - 1 bytes of its UTF-8 form; answers the
    /// value's length in bytes. When there is none the buffer receives `defaultValue` (cut to length - 1
    /// characters) and 0 is answered. The file name is not used. Requires: buffer holds `length`
    /// characters, length >= 1.
    static int32_t SQLGetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                               wchar_t* buffer, int32_t length, const wchar_t* fileName);
    /// The whole value of `key` in the data source `section` from the data-source files, read as UTF-8; false when
    /// there is none (also for an empty value and empty arguments).
    static bool GetValue(const corv::VString& section, const corv::VString& key, corv::VString& outValue);
    /// In the file image `data`: without a key, the offset of the section's opening bracket; with one,
    /// the offset of the key's entry in the section; -1 when absent. A section begins with a line that
    /// holds its name between square brackets (exact, case-sensitive) and runs to the next line that
    /// begins with "["; an entry is a line that begins, after blanks, with the key (exact) followed by "="
    /// or a character below "!".
    static int32_t _SearchForEntry(const std::string& section, const std::string& data, const std::string& key);
    /// The value of the entry that begins at `entry` (the key's offset) in `data`: what follows the key,
    /// one "=" and blanks up to the end of the line, without trailing characters below "!"; empty when
    /// the line holds no value.
    static std::string ReadEntryValue(const std::string& data, size_t entry, size_t keyLength);

    /// The connect dialog of a completion that needs one: there is none, so the prompt declines (false).
    static bool PromptForDriverConnect(void* window, const CKeyValues& values);

private:
    static std::string _ToUTF8(const corv::VString& text);
    /// The value of `key` in the section (both UTF-8) from the data-source files into `buffer` (UTF-8 and
    /// a zero byte, at most length - 1 bytes of value, cut on a character boundary); its length, or 0 when
    /// there is none (also for an empty value and empty arguments).
    static int32_t _GetStringFromSystemDSN(const std::string& section, const std::string& key, char* buffer,
                                           int32_t length);
    /// GetValue in UTF-8 bytes.
    static bool _LookUpValue(const std::string& section, const std::string& key, std::string* outValue);
    /// Reads the data-source file at `path` (whole, at most kMaxFileSize bytes) into `outData`. An empty
    /// file receives the skeleton when it can be written; the lookup then finds nothing in it. False
    /// when the file cannot be read (a missing file is simply not found; nothing is created).
    static bool _LoadOdbcIni(const std::string& path, std::string* outData);
    /// The data-source files in the order they are searched.
    static std::vector<std::string> _GetDataSourceFiles();
};
