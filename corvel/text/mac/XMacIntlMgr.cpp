// The platform part of the international manager: the factories of the system code-page converters.
#include "corvel/text/mac/XMacIntlMgr.h"

#include "corvel/text/mac/XMacTextConverters.h"

namespace corv {

VToUnicodeConverter* XMacIntlMgr::NewToUnicodeConverter(CharSet inCharSet) {
    XMacToUnicodeConverter* converter = new XMacToUnicodeConverter(inCharSet);
    if (!converter->IsValid()) {
        converter->Release();
        return nullptr;
    }
    return converter;
}

VFromUnicodeConverter* XMacIntlMgr::NewFromUnicodeConverter(CharSet inCharSet) {
    XMacFromUnicodeConverter* converter = new XMacFromUnicodeConverter(inCharSet);
    if (!converter->IsValid()) {
        converter->Release();
        return nullptr;
    }
    return converter;
}

} // namespace corv
