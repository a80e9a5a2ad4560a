// Test support: strings made from and read as UTF-16 units and UTF-8 text.
#pragma once

#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corv::test {

/// The units of the string's text.
inline std::u16string UnitsOf(const VString& s) {
    return std::u16string(s.GetCPointer(), s.GetCPointer() + s.GetLength());
}

/// A string holding `units` (an embedded zero included).
inline VString StringOf(std::u16string_view units) {
    VString s;
    s.FromUniString(units.data(), int32_t(units.size()));
    return s;
}

/// The text as UTF-8, so that ASCII text reads as itself. Encoded by the UTF-8 converter alone, without the
/// library's registry; the text ends at a unit that UTF-8 cannot hold (a lone surrogate).
inline std::string UTF8(const VString& s) {
    VFromUnicodeConverter_UTF8 encoder;
    std::string out(size_t(s.GetLength()) * 3, '\0');
    uint32_t produced = 0;
    encoder.Convert(s.GetCPointer(), s.GetLength(), nullptr, out.empty() ? nullptr : &out[0], uint32_t(out.size()),
                    &produced);
    out.resize(produced);
    return out;
}

/// A string decoded from UTF-8 bytes (an embedded zero included) by the UTF-8 converter alone.
inline VString Text(std::string_view utf8) {
    VToUnicodeConverter_UTF8 decoder;
    std::u16string units(utf8.size(), u'\0');
    uint32_t consumed = 0;
    int32_t produced = 0;
    decoder.Convert(utf8.data(), uint32_t(utf8.size()), &consumed, units.empty() ? nullptr : &units[0],
                    int32_t(units.size()), &produced);
    units.resize(produced);
    return StringOf(units);
}

/// The units of a text as bytes, each unit the byte of its value: the bytes again of a text decoded as ISO-8859-1,
/// which gives each byte the unit of its value. Requires: no unit is above 0xFF.
inline std::string Latin1Bytes(const VString& s) {
    std::string bytes;
    bytes.reserve(size_t(s.GetLength()));
    for (int32_t i = 0; i < s.GetLength(); ++i)
        bytes.push_back(char(s.GetCPointer()[i]));
    return bytes;
}

/// A text at an edge of what strings and converters must carry, as UTF-16 units and as the same text in UTF-32.
struct EdgeString {
    const char* name;
    std::u16string units;
    std::wstring wide;
};

/// The edge strings every form of text is tried with.
inline const EdgeString kEdgeStrings[] = {
    {"empty", u"", L""},
    {"embedded zero", std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3)},
    {"supplementary plane", u"x\U0001F600y", L"x\U0001F600y"},
    {"last valid code point", u"\U0010FFFF", L"\U0010FFFF"},
    {"last BMP unit", u"\uFFFF", L"\uFFFF"},
};

} // namespace corv::test
