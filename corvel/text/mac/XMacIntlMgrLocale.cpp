// The platform part of the international manager over ICU: its locale, case mapping and character classes.
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/mac/XMacIntlMgr.h"
#include "corvel/text/mac/XMacLocale.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>

namespace corv {

// Gives the manager its locale, and maps case and classifies units by ICU's Unicode data. The
// locale is made on first request and shared through an atomic pointer, which the destructor
// releases. Copying takes over the dialect alone, so no two managers share a cached pointer. Case
// mapping and classification are static and use neither the dialect nor the locale.
XMacIntlMgr::XMacIntlMgr(DialectCode dialect) : fDialectCode(dialect) {}

XMacIntlMgr::XMacIntlMgr(const XMacIntlMgr& other) : fDialectCode(other.fDialectCode) {}

XMacIntlMgr::~XMacIntlMgr() {
    if (XMacLocale* locale = fLocale.load())
        locale->Release();
    _DisposeCalendarSymbols(fCalendarSymbols.load());
}

XMacLocale* XMacIntlMgr::GetCFLocaleRef() const {
    XMacLocale* locale = fLocale.load();
    if (locale != nullptr)
        return locale;
    // DC_NONE resolves to the current dialect, so a manager of that dialect follows the user's
    // environment instead of the dialect table.
    XMacLocale* made = (fDialectCode == VIntlMgr::ResolveDialectCode(DC_NONE)) ? XMacLocale::CopyCurrent()
                                                                               : CreateCFLocaleRef(fDialectCode);
    XMacLocale* expected = nullptr;
    // When another thread stored its locale first, the exchange fails and puts that locale in
    // `expected`; the one made here is released and the stored one returned, so all callers get
    // the same object.
    if (fLocale.compare_exchange_strong(expected, made))
        return made;
    made->Release();
    return expected;
}

XMacLocale* XMacIntlMgr::RetainCFLocaleRef() const {
    XMacLocale* locale = GetCFLocaleRef();
    if (locale != nullptr)
        locale->Retain();
    return locale;
}

XMacLocale* XMacIntlMgr::CreateCFLocaleRef(DialectCode dialect) {
    std::string tag;
    // A row with language "de" and region "DE" gives "de-DE"; without a region it gives "de". With
    // no row the tag stays empty, which Create turns into the root locale.
    if (const VDialectRow* row = FindDialectRow(dialect)) {
        tag = row->fISO6391;
        if (!tag.empty() && row->fISO3166[0] != 0) {
            tag += '-';
            tag += row->fISO3166;
        }
    }
    return XMacLocale::Create(tag);
}

bool XMacIntlMgr::ToUpperLowerCase(const UniChar* source, int32_t count, UniChar* destination, int32_t& ioCapacity,
                                   bool upper) {
    // A negative count must not reach ICU, which takes -1 to mean text that ends at a zero unit.
    if (source == nullptr || count < 0)
        count = 0;
    const int32_t room = (destination == nullptr || ioCapacity < 0) ? 0 : ioCapacity;
    auto map = [&](UChar* out, int32_t capacity, UErrorCode& status) {
        // The root locale: the mapping of the Unicode data without any language's rules.
        return upper ? u_strToUpper(out, capacity, source, count, "", &status)
                     : u_strToLower(out, capacity, source, count, "", &status);
    };
    UErrorCode status = U_ZERO_ERROR;
    int32_t mapped = map(destination, room, status);
    // Upper-casing "straße" with room for 6 units overflows with a full length of 7. The second
    // pass maps "STRASSE" into `whole`, 6 units are copied out, and ioCapacity becomes 7, which
    // tells the caller the room it needs.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // The text is longer than the room: map it whole, then hand out what fits.
        std::u16string whole(size_t(mapped), u'\0');
        status = U_ZERO_ERROR;
        mapped = map(whole.data(), mapped, status);
        if (U_SUCCESS(status))
            std::copy_n(whole.data(), std::min(room, mapped), destination);
    }
    // Any other ICU failure is reported as length 0, which makes the result false unless the input
    // was empty.
    if (U_FAILURE(status))
        mapped = 0;
    ioCapacity = mapped;
    return mapped != 0 || count == 0;
}

uint8_t XMacIntlMgr::GetUnicodeClass(UniChar c) {
    // The mask has a single bit, that of the unit's general category, so at most one class is set.
    // N is wider than the decimal digits: U+00BD, the fraction one half, counts as a digit too.
    const uint32_t mask = U_GET_GC_MASK(c);
    uint8_t classes = 0;
    if ((mask & U_GC_L_MASK) != 0)
        classes |= kClassLetter;
    if ((mask & U_GC_N_MASK) != 0)
        classes |= kClassDigit;
    if ((mask & U_GC_P_MASK) != 0)
        classes |= kClassPunctuation;
    return classes;
}

} // namespace corv
