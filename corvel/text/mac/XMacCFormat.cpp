// The C library's formatting of one printf conversion in the C locale.
#include "corvel/text/mac/XMacCFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace corv {

namespace {

/// The C locale object, made once and kept for the life of the process; 0 when it cannot be made.
locale_t CLocale() {
    static const locale_t sLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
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
