// Stand-in for the system locale object over ICU's locale data and the POSIX locale environment.
#include "corvel/text/mac/XMacLocale.h"

#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacICUText.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace corv {

namespace {

/// The parts of a POSIX locale name or a language tag.
struct LocaleParts {
    // Two or three letters, in lower case.
    std::string fLanguage;
    // Four letters with a capital first, such as "Latn"; empty when the name gives none.
    std::string fScript;
    // Two upper-case letters or three digits; empty when the name gives none.
    std::string fRegion;
};

bool IsAsciiLetters(const std::string& s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    // An empty text is not letters, so an empty part between two separators is never taken for a
    // language.
    return !s.empty();
}

bool IsAsciiDigits(const std::string& s) {
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return !s.empty();
}

// Maps ASCII letters only, so the result does not depend on the C locale as tolower's would.
std::string Lower(std::string s) {
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return s;
}

/// "language[_Script][_REGION][.codeset][@modifier]", with '-' accepted for '_'. "C" and "POSIX"
/// (with any code set) are en-US. False for a text that names no language.
bool ParseLocaleName(const std::string& name, LocaleParts& out) {
    std::string main = name;
    std::string modifier;
    // The modifier is cut off before the code set, because cutting at the dot first would throw it
    // away too. "sr_RS.UTF-8@latin" gives modifier "latin" and main "sr_RS", and in the end
    // language "sr", region "RS" and script "Latn".
    const size_t at = main.find('@');
    if (at != std::string::npos) {
        modifier = Lower(main.substr(at + 1));
        main.erase(at);
    }
    const size_t dot = main.find('.');
    if (dot != std::string::npos)
        main.erase(dot);

    out = LocaleParts();
    // Tested after the cuts, so "C.UTF-8" is covered. The comparison is case-sensitive.
    if (main == "C" || main == "POSIX") {
        out.fLanguage = "en";
        out.fRegion = "US";
        return true;
    }
    size_t start = 0;
    bool first = true;
    // The `<=` gives an empty name one pass, in which its empty first part is rejected as a
    // language.
    while (start <= main.size()) {
        size_t end = main.find_first_of("_-", start);
        if (end == std::string::npos)
            end = main.size();
        const std::string part = main.substr(start, end - start);
        if (first) {
            if (!IsAsciiLetters(part) || part.size() < 2 || part.size() > 3)
                return false;
            out.fLanguage = Lower(part);
            first = false;
        } else if (part.size() == 4 && IsAsciiLetters(part) && out.fScript.empty() && out.fRegion.empty()) {
            // A script is accepted only before the region, and only once; a four-letter part in
            // any other place ends the parsing.
            out.fScript = Upper(part.substr(0, 1)) + Lower(part.substr(1));
        } else if (((part.size() == 2 && IsAsciiLetters(part)) || (part.size() == 3 && IsAsciiDigits(part))) &&
                   out.fRegion.empty()) {
            out.fRegion = Upper(part);
        } else {
            // Variants and anything further are not part of what the library looks at.
            break;
        }
        // Steps over the separator. After the last part `end` is the size, so `start` passes it
        // and the loop ends.
        start = end + 1;
    }
    // A script written in the name wins over the modifier. Other modifiers, such as "euro", have
    // no effect.
    if (out.fScript.empty()) {
        if (modifier == "latin")
            out.fScript = "Latn";
        else if (modifier == "cyrillic")
            out.fScript = "Cyrl";
    }
    return true;
}

/// The value of an environment variable when it is set and not empty; for LANGUAGE, its first entry.
std::string EnvValue(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == 0)
        return std::string();
    std::string text(value);
    if (std::strcmp(variable, "LANGUAGE") == 0) {
        // "de:en" gives "de". A list that starts with a colon gives an empty text, which
        // FirstEnvValue treats as not set.
        const size_t colon = text.find(':');
        if (colon != std::string::npos)
            text.erase(colon);
    }
    return text;
}

/// The first set value among the variables, or "".
std::string FirstEnvValue(std::initializer_list<const char*> variables) {
    for (const char* variable : variables) {
        std::string value = EnvValue(variable);
        if (!value.empty())
            return value;
    }
    return std::string();
}

/// The POSIX name of the user's current locale.
std::string CurrentLocaleName() { return FirstEnvValue({"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LANG", "LANGUAGE"}); }

} // namespace

// Returns a new object that the caller must release, whatever the tag: an empty or malformed one
// gives an object with an empty name, ICU's root locale.
XMacLocale* XMacLocale::Create(const std::string& tagOrName) {
    std::string tag = tagOrName;
    // ICU's parser expects the hyphens of a language tag, so "de_DE" is read as "de-DE".
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    std::string name;
    if (!tag.empty()) {
        char buffer[ULOC_FULLNAME_CAPACITY] = {0};
        int32_t parsed = 0;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uloc_forLanguageTag(tag.c_str(), buffer, int32_t(sizeof(buffer)) - 1, &parsed, &status);
        // ICU can succeed after reading only the well-formed start of a tag. Comparing `parsed`
        // with the tag's size rejects such a partial result, so the name stands for the whole tag
        // or stays empty.
        if (U_SUCCESS(status) && parsed == int32_t(tag.size()) && length > 0)
            name.assign(buffer, size_t(length));
    }
    return new XMacLocale(std::move(name));
}

XMacLocale* XMacLocale::CopyCurrent() {
    LocaleParts parts;
    // An environment that is unset or names no language gives en-US, the same locale as "C" and
    // "POSIX".
    if (!ParseLocaleName(CurrentLocaleName(), parts)) {
        parts.fLanguage = "en";
        parts.fScript.clear();
        parts.fRegion = "US";
    }
    // The tag is rebuilt from the parts because the raw name may carry a code set or modifier that
    // Create would reject: "de_DE.UTF-8" becomes "de-DE".
    std::string tag = parts.fLanguage;
    if (!parts.fScript.empty())
        tag += "-" + parts.fScript;
    if (!parts.fRegion.empty())
        tag += "-" + parts.fRegion;
    return Create(tag);
}

// A separate object with the same name, not another reference to this one.
XMacLocale* XMacLocale::CreateCopy() const { return new XMacLocale(fName); }

bool XMacLocale::GetNumberSymbol(ENumberSymbol symbol, VString& out) const {
    UErrorCode status = U_ZERO_ERROR;
    // The currency symbol is read from a currency formatter, the separators from a decimal one.
    UNumberFormat* format = unum_open(symbol == kCurrencySymbol ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0,
                                      fName.c_str(), nullptr, &status);
    if (U_FAILURE(status)) {
        if (format != nullptr)
            unum_close(format);
        return false;
    }
    // The default for every symbol other than the two tested below.
    UNumberFormatSymbol which = UNUM_DECIMAL_SEPARATOR_SYMBOL;
    if (symbol == kGroupingSeparator)
        which = UNUM_GROUPING_SEPARATOR_SYMBOL;
    else if (symbol == kCurrencySymbol)
        which = UNUM_CURRENCY_SYMBOL;
    const bool done = internal::ReadICUText(
        [&](UChar* buffer, int32_t capacity, UErrorCode& callStatus) {
            return unum_getSymbol(format, which, buffer, capacity, &callStatus);
        },
        out);
    // Reached whether or not the read succeeded, so the formatter is closed on both paths.
    unum_close(format);
    return done;
}

bool XMacLocale::GetDateTimePattern(EDateStyle dateStyle, EDateStyle timeStyle, VString& out) const {
    // Without any style there is no pattern to report, and `out` is left as it was.
    if (dateStyle == kNoStyle && timeStyle == kNoStyle)
        return false;
    // In GMT: the patterns do not depend on the zone, and naming one spares ICU the look-up of the system's.
    const internal::StICUDateFormat format(fName, dateStyle, timeStyle, u"GMT");
    return format.Get() != nullptr && internal::ReadICUText(
                                          [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
                                              // `false` asks for the standard pattern letters
                                              // instead of the locale's own.
                                              return udat_toPattern(format.Get(), false, buffer, capacity, &status);
                                          },
                                          out);
}

bool XMacLocale::GetAMPMSymbols(VString& outAM, VString& outPM) const {
    const internal::StICUDateFormat format(fName, kNoStyle, kShortStyle, u"GMT");
    if (format.Get() == nullptr)
        return false;
    auto read = [&](int32_t index, VString& out) {
        return internal::ReadICUText(
            [&](UChar* buffer, int32_t capacity, UErrorCode& status) {
                return udat_getSymbols(format.Get(), UDAT_AM_PMS, index, buffer, capacity, &status);
            },
            out);
    };
    // Index 0 is AM and 1 is PM. The PM text is read only after AM succeeded, so on a false result
    // outAM may already be replaced.
    return read(0, outAM) && read(1, outPM);
}

// Keeps the language and at most one more part, the script before the region: "sr_RS@latin" gives
// "sr-Latn" and "de_DE.UTF-8" gives "de-DE". The result is empty when the name has no language.
std::string XMacLocale::CanonicalLanguageIdentifier(const std::string& posixName) {
    LocaleParts parts;
    if (!ParseLocaleName(posixName, parts))
        return std::string();
    if (parts.fLanguage == "zh" && parts.fScript.empty()) {
        // Chinese is identified by its script where the region implies one.
        if (parts.fRegion == "CN") {
            parts.fScript = "Hans";
            parts.fRegion.clear();
        } else if (parts.fRegion == "TW" || parts.fRegion == "MO") {
            parts.fScript = "Hant";
            parts.fRegion.clear();
        }
    }
    if (!parts.fScript.empty())
        return parts.fLanguage + "-" + parts.fScript;
    if (!parts.fRegion.empty())
        return parts.fLanguage + "-" + parts.fRegion;
    return parts.fLanguage;
}

std::string XMacLocale::CopyCurrentLanguageIdentifier() {
    const std::string identifier = CanonicalLanguageIdentifier(CurrentLocaleName());
    // The same fallback as CopyCurrent, so the language and the locale agree when the environment
    // names none.
    return identifier.empty() ? std::string("en-US") : identifier;
}

void XMacLocale::CopyPreferredLanguages(std::vector<std::string>& out) {
    out.clear();
    const char* languages = std::getenv("LANGUAGE");
    // A LANGUAGE that is set decides alone; the other variables are then not read. Its order of
    // preference is kept: "de:en_US" gives "de", then "en-US".
    if (languages != nullptr && languages[0] != 0) {
        const std::string list(languages);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            // Skips the empty entries that doubled, leading or trailing colons leave.
            if (end > start)
                out.push_back(CanonicalLanguageIdentifier(list.substr(start, end - start)));
            start = end + 1;
        }
        return;
    }
    // Reads LC_MESSAGES, the category of message language, where CurrentLocaleName looks at
    // LC_COLLATE and LC_CTYPE. With none of the three set, the list stays empty.
    const std::string name = FirstEnvValue({"LC_ALL", "LC_MESSAGES", "LANG"});
    if (!name.empty())
        out.push_back(CanonicalLanguageIdentifier(name));
}

} // namespace corv
