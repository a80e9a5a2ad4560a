// The connection strings of the connect entries: their attributes as the ODBC grammar reads them, the key values
// and the driver they give, and the completed string written back.
#include "driver/datasource/ConnectionString.h"

#include "driver/convert/StringUtils.h"

#include <cstdlib>

using corv::UniChar;
using corv::VString;

// CompletedPairs writes this name between braces without doubling anything, so the name itself
// must hold no "}".
const wchar_t ConnectionString::kDriverName[] = L"Orvane v17 ODBC Driver 32-bit";

namespace {

// Every unit up to U+0020 counts as blank, tabs, line ends and other control characters included.
bool IsBlank(UniChar c) { return c <= ' '; }

/// The units from `first` (0-based) up to `end` (excluded), without white space at either end.
VString TrimmedRange(const UniChar* units, int32_t first, int32_t end) {
    VString range;
    range.AppendUniChars(units + first, end - first);
    return StringUtils::Trimmed(range);
}

} // namespace

// Each pass of the loop takes one attribute and the ";" that ends it, so the index moves forward
// every time. "DSN=a;;UID=b" gives DSN with "a", an empty attribute ended by ";", and UID with
// "b", which no ";" ends.
std::vector<ConnectionString::Attribute> ConnectionString::Split(const VString& text) {
    std::vector<Attribute> attributes;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t i = 0;
    while (i < length) {
        Attribute attribute;
        const int32_t keyStart = i;
        // Only ";" and "=" end a key; a brace in a key is an ordinary character.
        while (i < length && units[i] != ';' && units[i] != '=')
            ++i;
        attribute.fKey = TrimmedRange(units, keyStart, i);
        if (i < length && units[i] == '=') {
            attribute.fHasValue = true;
            ++i;
            int32_t valueStart = i;
            // Blanks are passed over before the test for "{", so "PWD= {a;b}" is still read as a
            // braced value.
            while (valueStart < length && IsBlank(units[valueStart]))
                ++valueStart;
            if (valueStart < length && units[valueStart] == '{') {
                // A braced value: "}}" stands for "}", and the first lone "}" closes it. What follows the
                // closing brace up to the next ";" belongs to nothing.
                VString inner;
                i = valueStart + 1;
                // With "{a}}b}" the pair "}}" adds one "}" and the last "}" ends the loop, which
                // gives "a}b". Without a closing brace the value runs to the end of the text, any
                // ";" in it included.
                while (i < length) {
                    if (units[i] == '}') {
                        if (i + 1 < length && units[i + 1] == '}') {
                            inner.AppendUniChar('}');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    inner.AppendUniChar(units[i]);
                    ++i;
                }
                while (i < length && units[i] != ';')
                    ++i;
                attribute.fValue = StringUtils::Trimmed(inner);
            } else {
                // The scan starts before the skipped blanks but cannot stop short of valueStart,
                // since none of them is a ";". For "A=  ;" both end at the ";" and the value is
                // empty.
                while (i < length && units[i] != ';')
                    ++i;
                attribute.fValue = TrimmedRange(units, valueStart, i);
            }
        }
        if (i < length && units[i] == ';') {
            attribute.fEndedBySemicolon = true;
            ++i;
        }
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

wchar_t* ConnectionString::CreateValueStringFromKey(const VString& key, const VString& text) {
    return CreateValueStringFromKey(key, Split(text));
}

wchar_t* ConnectionString::CreateValueStringFromKey(const VString& key, const std::vector<Attribute>& attributes) {
    const VString* value = FindValueOfKey(key, attributes);
    if (value == nullptr)
        return nullptr;
    // An empty value is returned as a lone terminator, so null keeps meaning that the key is
    // absent or memory failed. The caller owns the copy; this one comes from calloc.
    return value->IsEmpty() ? static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)))
                            : StringUtils::CreateUniCString(*value);
}

// The first match wins: "UID=a;uid=b" gives "a".
const VString* ConnectionString::FindValueOfKey(const VString& key, const std::vector<Attribute>& attributes) {
    for (const Attribute& attribute : attributes) {
        if (StringUtils::EqualsIgnoringASCIICase(attribute.fKey, key))
            return &attribute.fValue;
    }
    return nullptr;
}

void ConnectionString::AppendValue(VString& out, const VString& value) {
    const UniChar* units = value.GetCPointer();
    const int32_t length = value.GetLength();
    bool braced = false;
    // "=" needs no braces, because Split ends an unbraced value at ";" alone.
    for (int32_t i = 0; i < length && !braced; ++i)
        braced = units[i] == ';' || units[i] == '{' || units[i] == '}';
    if (!braced) {
        out.AppendString(value);
        return;
    }
    out.AppendUniChar('{');
    for (int32_t i = 0; i < length; ++i) {
        out.AppendUniChar(units[i]);
        // Only "}" is doubled, as Split takes "{" inside braces literally: "a;b}c" is written as
        // "{a;b}}c}".
        if (units[i] == '}')
            out.AppendUniChar('}');
    }
    out.AppendUniChar('}');
}

ConnectionString::Given ConnectionString::Read(const VString& text) {
    std::vector<Attribute> attributes = Split(text);
    if (!attributes.empty() && StringUtils::EqualsIgnoringASCIICase(attributes[0].fKey, VString("DSN")) &&
        attributes[0].fHasValue) {
        for (size_t i = 1; i < attributes.size(); ++i) {
            const Attribute& part = attributes[i];
            // "DSN=x;DRIVER={y};;Server=z" has its empty attribute third, so the list is cut to
            // DSN alone and the driver and the server are both dropped. The rule applies only when
            // DSN comes first and has an "=".
            if (part.fKey.IsEmpty() && !part.fHasValue && part.fEndedBySemicolon) {
                attributes.resize(1);
                break;
            }
        }
    }
    Given given;
    for (int32_t k = 0; k < kDataSourceKeyCount; ++k) {
        // A key named without a value is set to an empty text, whereas a key the string does not
        // name is not set.
        if (const VString* value = FindValueOfKey(VString(DataSourceStore::gKey[k]), attributes))
            given.fValues.Set(EDataSourceKey(k), *value);
    }
    if (const VString* driver = FindValueOfKey(VString("DRIVER"), attributes))
        given.fDriver = *driver;
    return given;
}

std::vector<VString> ConnectionString::CompletedPairs(const CKeyValues& values, const VString* driver) {
    std::vector<VString> pairs;
    for (int32_t k = 0; k < kDataSourceKeyCount; ++k) {
        const auto key = EDataSourceKey(k);
        VString pair;
        // The description's own text is never written; its place in the key order serves for the
        // driver.
        if (key == eKeyDescription) {
            // A driver manager takes a driver named after a data source for the driver to load.
            const bool named = driver != nullptr && !driver->IsEmpty();
            // A named driver is written even beside a data source. An empty driver name counts as
            // none.
            if (!named && values.HasText(eKeyDSN))
                continue;
            pair.AppendCString("DRIVER=");
            if (named) {
                AppendValue(pair, *driver);
            } else {
                pair.AppendUniChar('{');
                pair.AppendString(VString(kDriverName));
                pair.AppendUniChar('}');
            }
        } else if (values.HasText(key)) {
            pair.AppendString(VString(DataSourceStore::gKey[k]));
            pair.AppendUniChar('=');
            AppendValue(pair, *values.Get(key));
        } else {
            continue;
        }
        pairs.push_back(pair);
    }
    return pairs;
}
