// The platform part of the international manager: for now, the factories of the system code-page converters.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

class VToUnicodeConverter;
class VFromUnicodeConverter;

/// The platform side of the international manager.
class XMacIntlMgr {
public:
    /// A new system decoder of `inCharSet`, holding one reference for the caller; null when the platform cannot
    /// convert the set.
    static VToUnicodeConverter* NewToUnicodeConverter(CharSet inCharSet);
    /// A new system encoder of `inCharSet`, holding one reference for the caller; null when the platform cannot
    /// convert the set.
    static VFromUnicodeConverter* NewFromUnicodeConverter(CharSet inCharSet);
};

} // namespace corv
