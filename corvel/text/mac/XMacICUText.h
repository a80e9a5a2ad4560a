// ICU helpers shared by the text back ends' sources (never included by a public header): reading ICU's texts and
// opening its date formatters.
#pragma once

#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacLocale.h"

#include <unicode/udat.h>

#include <string>

namespace corv::internal {

/// Reads a text from an ICU call that takes a buffer and a capacity and answers the full length; false when ICU
/// fails, with `out` untouched.
template <class Call> bool ReadICUText(Call&& call, VString& out) {
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(buffer, int32_t(sizeof(buffer) / sizeof(buffer[0])), status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        std::u16string whole(size_t(length), u'\0');
        status = U_ZERO_ERROR;
        length = call(whole.data(), length, status);
        return U_SUCCESS(status) && out.FromUniString(whole.data(), length);
    }
    return U_SUCCESS(status) && out.FromUniString(buffer, length);
}

inline UDateFormatStyle ICUStyleOf(XMacLocale::EDateStyle style) {
    switch (style) {
    case XMacLocale::kShortStyle:
        return UDAT_SHORT;
    case XMacLocale::kMediumStyle:
        return UDAT_MEDIUM;
    case XMacLocale::kLongStyle:
        return UDAT_LONG;
    case XMacLocale::kFullStyle:
        return UDAT_FULL;
    default:
        return UDAT_NONE;
    }
}

/// Owns an ICU date formatter of a locale, in these styles or by `pattern` when given, showing the time zone
/// `zone` ("GMT", "GMT+01:00"); without a formatter when ICU cannot make it.
class StICUDateFormat {
public:
    StICUDateFormat(const std::string& locale, XMacLocale::EDateStyle dateStyle, XMacLocale::EDateStyle timeStyle,
                    const std::u16string& zone, const std::u16string* pattern = nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        fFormat = pattern != nullptr
                      ? udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), zone.data(), int32_t(zone.size()),
                                  pattern->data(), int32_t(pattern->size()), &status)
                      : udat_open(ICUStyleOf(timeStyle), ICUStyleOf(dateStyle), locale.c_str(), zone.data(),
                                  int32_t(zone.size()), nullptr, 0, &status);
        if (U_FAILURE(status) && fFormat != nullptr) {
            udat_close(fFormat);
            fFormat = nullptr;
        }
    }
    ~StICUDateFormat() {
        if (fFormat != nullptr)
            udat_close(fFormat);
    }
    StICUDateFormat(const StICUDateFormat&) = delete;
    StICUDateFormat& operator=(const StICUDateFormat&) = delete;

    /// The formatter, null when ICU could not make it.
    UDateFormat* Get() const { return fFormat; }

private:
    UDateFormat* fFormat = nullptr;
};

} // namespace corv::internal
