// The platform part of the international manager: its locale, case mapping and character classes, and the
// factories of the system code-page converters.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VDialect.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VDuration;
class VFromUnicodeConverter;
class VString;
class VTime;
class VToUnicodeConverter;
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

    // ---- Dates and times by the locale (XMacIntlMgrDates.cpp).

    /// Replaces `out` by the locale's text of the time (its milliseconds dropped) in the styles of the system's
    /// date formatter (XMacLocale::EDateStyle): in GMT
    /// with `utc`, else in the process's time zone with the offset in force at that instant. Both styles
    /// none give an empty text. `out` stays as it was when the formatter cannot be made.
    void FormatVTime(const VTime& time, VString& out, int32_t dateStyle, int32_t timeStyle, bool utc) const;
    /// As FormatVTime with the locale's pattern for a skeleton of date-format letters ("yMMMd").
    void FormatVTimeWithTemplate(const VTime& time, VString& out, const VString& skeleton, bool utc) const;
    /// The duration's hours, minutes and seconds (its days and milliseconds dropped) as a time of day in
    /// these styles, in GMT.
    void FormatVDuration(const VDuration& duration, VString& out, int32_t dateStyle, int32_t timeStyle) const;
    /// Loads the locale's month and weekday names, full and abbreviated, once; true when they are loaded.
    bool LoadCalendarSymbols() const;
    /// The name of month 1 to 12; `out` stays as it was when the names cannot be loaded. Requires: a month
    /// from 1 to 12.
    void GetMonthName(int32_t month, bool abbreviated, VString& out) const;
    /// The name of weekday 0 (Sunday) to 6; as GetMonthName. Requires: a weekday from 0 to 6.
    void GetWeekDayName(int32_t weekday, bool abbreviated, VString& out) const;

private:
    /// The four name arrays of LoadCalendarSymbols.
    struct CalendarSymbols;
    static void _DisposeCalendarSymbols(CalendarSymbols* symbols);

    DialectCode fDialectCode;
    mutable std::atomic<XMacLocale*> fLocale{nullptr};
    mutable std::atomic<CalendarSymbols*> fCalendarSymbols{nullptr};
};

} // namespace corv
