// The C library's formatting of one printf conversion in the C locale.
#pragma once

#include <cstddef>

namespace corv {

/// snprintf in the C locale: '.' is the decimal mark and nothing is grouped, whatever the process or
/// thread locale. The calling thread's locale is switched for the call only.
class XMacCFormat {
public:
    /// snprintf(buffer, size, spec, ...) under the C locale; its result. Requires: `spec` and the
    /// arguments match, as for snprintf.
    static int Format(char* buffer, size_t size, const char* spec, ...);
};

} // namespace corv
