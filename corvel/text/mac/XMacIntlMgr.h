// The platform part of the international manager: its locale, case mapping and character classes, and the
// factories of the system code-page converters.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VDialect.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VToUnicodeConverter;
class VFromUnicodeConverter;
class XMacLocale;

/// The platform side of the international manager. Embedded in each manager, it holds the system
/// locale of the manager's dialect, made on first use; a copy keeps only the dialect and makes its
/// own locale when it needs one.
class XMacIntlMgr {
public:
    /// A new system decoder of `inCharSet`, holding one reference for the caller; null when the platform cannot
    /// convert the set.
    static VToUnicodeConverter* NewToUnicodeConverter(CharSet inCharSet);
    /// A new system encoder of `inCharSet`, holding one reference for the caller; null when the platform cannot
    /// convert the set.
    static VFromUnicodeConverter* NewFromUnicodeConverter(CharSet inCharSet);

    // ---- The manager's locale, case mapping and character classes (XMacIntlMgrLocale.cpp).

    explicit XMacIntlMgr(DialectCode dialect);
    XMacIntlMgr(const XMacIntlMgr& other);
    XMacIntlMgr& operator=(const XMacIntlMgr&) = delete;
    virtual ~XMacIntlMgr();

    DialectCode GetDialectCode() const { return fDialectCode; }

    /// The locale, borrowed: the user's current locale when the dialect is the current dialect,
    /// else the locale of the dialect's BCP 47 code. Made on the first call, which may come from
    /// several threads at once.
    XMacLocale* GetCFLocaleRef() const;
    /// The locale with one more reference for the caller.
    XMacLocale* RetainCFLocaleRef() const;
    /// A new locale for the dialect's BCP 47 code (the root locale for an unknown code).
    static XMacLocale* CreateCFLocaleRef(DialectCode dialect);

    /// Locale-independent upper or lower casing of `count` units into `destination`. `ioCapacity`
    /// gives the room in units and receives the length of the whole mapped text, of which
    /// min(room, mapped length) units are written. True when the mapped text is not empty or the
    /// input was empty.
    static bool ToUpperLowerCase(const UniChar* source, int32_t count, UniChar* destination, int32_t& ioCapacity,
                                 bool upper);

    /// Character classes of the Unicode data, as bit flags.
    enum { kClassPunctuation = 4, kClassDigit = 2, kClassLetter = 8 };
    /// The classes of a unit: letter for the general category L, digit for N, punctuation for P
    /// (surrogate units are none of them).
    static uint8_t GetUnicodeClass(UniChar c);

private:
    DialectCode fDialectCode;
    mutable std::atomic<XMacLocale*> fLocale{nullptr};
};

} // namespace corv
