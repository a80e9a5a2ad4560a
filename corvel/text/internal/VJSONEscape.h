// The JSON string escape shared by the string's JSON form and the JSON text writer and reader.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VString;

namespace internal {

/// The JSON option bits of the string form.
constexpr uint32_t kJSONQuoted = 0x01;
constexpr uint32_t kJSONNoEscape = 0x10;
constexpr uint32_t kJSONExtraEscapes = 0x400;

/// The value of a hexadecimal digit of either case, -1 for any other unit.
inline int32_t HexDigitValue(UniChar c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

/// Appends the JSON string form of `count` units to `ioOut`: between quotation marks with kJSONQuoted; the
/// units as they are with kJSONNoEscape; else backspace, tab, LF, form feed, CR, the quotation mark and the
/// backslash as their two-unit escapes, the other units below U+0020 and U+007F as "\u00" and two
/// upper-case hexadecimal digits, and with kJSONExtraEscapes also '&' and the apostrophe. The units may lie
/// in `ioOut` itself. Returns 0; ('corv', 107) when the form could pass the 32-bit length limit and
/// ('corv', 100) when `ioOut` cannot grow, both with `ioOut` unchanged and nothing raised but the
/// string's own error of growth.
[[nodiscard]] VError AppendJSONStringForm(const UniChar* units, int32_t count, uint32_t options, VString& ioOut);

} // namespace internal
} // namespace corv
