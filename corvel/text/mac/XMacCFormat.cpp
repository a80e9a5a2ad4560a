// The C library's formatting of one printf conversion in the C locale.
#include "corvel/text/mac/XMacCFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace corv {

namespace {

/// The C locale object, made once and kept for the life of the process; 0 when it cannot be made. Its
/// characters are those of UTF-8 where the system has that locale, so that wide characters and strings are
/// written in the encoding the formatted bytes are read in.
locale_t CLocale() {
    static const locale_t sLocale = [] {
        const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (c == locale_t(0))
            return c;
        const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", c); // takes `c` over when it succeeds
        return utf8 != locale_t(0) ? utf8 : c;
    }();
    return sLocale;
}

} // namespace

int XMacCFormat::Format(char* buffer, size_t size, const char* spec, ...) {
    va_list arguments;
    va_start(arguments, spec);
    const locale_t c = CLocale();
    const locale_t previous = c != locale_t(0) ? uselocale(c) : locale_t(0);
    const int written = std::vsnprintf(buffer, size, spec, arguments);
    if (previous != locale_t(0))
        uselocale(previous);
    va_end(arguments);
    return written;
}

} // namespace corv
