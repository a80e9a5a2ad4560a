// The connection strings of the connect entries: their attributes as the ODBC grammar reads them, the key values
// and the driver they give, and the completed string written back.
#pragma once

#include "corvel/text/VString.h"

#include "driver/datasource/DataSourceStore.h"

#include <optional>
#include <vector>

/// The reader and writer of connection strings.
class ConnectionString {
public:
    ConnectionString() = delete;

    /// The driver's name in a completed connection string that names no other.
    static const wchar_t kDriverName[];

    /// One attribute of a connection string as the ODBC grammar reads it: attributes are separated by
    /// ";", a key ends at "=", and a value that begins with "{" runs to the matching "}" (in which "}}"
    /// stands for "}") and may hold ";" and "=".
    struct Attribute {
        /// White space around it removed.
        corv::VString fKey;
        /// Braces removed, white space around it removed (also inside the braces); empty without "=".
        corv::VString fValue;
        /// Whether an "=" followed the key.
        bool fHasValue = false;
        /// Whether a ";" ended the attribute (an empty attribute so ended is a ";;").
        bool fEndedBySemicolon = false;
    };
    /// The attributes in order, empty ones included; nothing follows the last ";".
    static std::vector<Attribute> Split(const corv::VString& text);
    /// The value of the first attribute whose key equals `key` without regard to case, as a new
    /// zero-terminated UTF-32 copy (empty when the attribute has no value); null when no attribute has
    /// that key or memory fails.
    static wchar_t* CreateValueStringFromKey(const corv::VString& key, const corv::VString& text);
    /// The same over attributes already split.
    static wchar_t* CreateValueStringFromKey(const corv::VString& key, const std::vector<Attribute>& attributes);
    /// The value of the first attribute whose key equals `key` without regard to case (empty when the attribute has
    /// no value); null when no attribute has that key. Valid while the attributes are.
    static const corv::VString* FindValueOfKey(const corv::VString& key, const std::vector<Attribute>& attributes);
    /// Appends the value so that Split reads it back: between braces, with "}" doubled, when it holds ";", "{" or
    /// "}".
    static void AppendValue(corv::VString& out, const corv::VString& value);

    /// What an application's connection string gives a connect.
    struct Given {
        /// The value of each data-source key the string names (its first attribute of the key).
        CKeyValues fValues;
        /// The driver as the application named it ("DRIVER"), when it did.
        std::optional<corv::VString> fDriver;
    };
    /// Reads an application's connection string. A completed string of this driver given back
    /// ("DSN=name;DRIVER={...};;Server=...") stands for its data source alone.
    static Given Read(const corv::VString& text);

    /// The pairs of the completed connection string, in key order: every present value after its key, and in place
    /// of the description the driver as the application named it (else none after a data source, which names it,
    /// else kDriverName). Joined by ";", they connect again.
    static std::vector<corv::VString> CompletedPairs(const CKeyValues& values, const corv::VString* driver);
};
