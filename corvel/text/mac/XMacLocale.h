// Stand-in for the system locale object: a reference-counted locale name with its number and date facts.
#pragma once

#include "corvel/kernel/IRefCountable.h"

#include <string>
#include <vector>

namespace corv {

class VString;

/// A locale of the system's locale data, named by its canonical identifier ("fr_FR", "" for the
/// root locale). Reference-counted; `Create...` and `Copy...` give one reference to the caller.
///
/// The user's current locale is taken from the environment: the first set and non-empty of
/// LC_ALL, LC_COLLATE, LC_CTYPE and LANG, else the first entry of LANGUAGE; "C" and "POSIX" (with
/// or without a code set) stand for en-US, and nothing set at all means en-US as well.
class XMacLocale : public IRefCountable {
public:
    /// Styles of the date formatter: none, short, medium, long, full.
    enum EDateStyle { kNoStyle = 0, kShortStyle = 1, kMediumStyle = 2, kLongStyle = 3, kFullStyle = 4 };
    /// Number facts.
    enum ENumberSymbol { kDecimalSeparator, kGroupingSeparator, kCurrencySymbol };

    /// The locale of a language tag ("fr-CA", "zh-Hant") or of a locale name ("fr_CA"); an empty or
    /// unknown text gives the root locale.
    static XMacLocale* Create(const std::string& tagOrName);
    /// The user's current locale.
    static XMacLocale* CopyCurrent();
    XMacLocale* CreateCopy() const;

    const std::string& GetName() const { return fName; }

    /// The symbol in `out`; false (and `out` untouched) when the system cannot give it.
    bool GetNumberSymbol(ENumberSymbol symbol, VString& out) const;
    /// The pattern, in the Unicode date-format notation, of a formatter with these styles.
    bool GetDateTimePattern(EDateStyle dateStyle, EDateStyle timeStyle, VString& out) const;
    /// The AM and PM symbols of a formatter with no date style and the short time style.
    bool GetAMPMSymbols(VString& outAM, VString& outPM) const;

    /// The canonical language identifier of the user's current locale ("fr-FR", "zh-Hans", "en-US").
    static std::string CopyCurrentLanguageIdentifier();
    /// The user's preferred languages for the interface, most preferred first, as canonical
    /// language identifiers: the entries of LANGUAGE when it is set, else the single locale of
    /// LC_ALL, LC_MESSAGES or LANG; empty when none is set. An entry that names no language
    /// gives "".
    static void CopyPreferredLanguages(std::vector<std::string>& out);
    /// A canonical language identifier from a POSIX locale name ("fr_FR.UTF-8@euro" gives "fr-FR",
    /// "sr_RS@latin" gives "sr-Latn-RS", "zh_CN" gives "zh-Hans", "C" gives "en-US"). Texts that
    /// are already language tags come back with their separators as hyphens.
    static std::string CanonicalLanguageIdentifier(const std::string& posixName);

private:
    explicit XMacLocale(std::string name) : fName(std::move(name)) {}

    std::string fName;
};

} // namespace corv
