// The dialect table and the static look-ups of the international manager between dialect codes and tags.
#include "corvel/text/VDialect.h"

#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/mac/XMacIntlMgr.h"

#include <string>

namespace corv {

// One row per line, in table order.
// clang-format off
const VDialectRow sDialectsList[kDialectCount] = {
    {1078, "af", "afr", "afrikaans", "ZA", ""},
    {1052, "sq", "alb", "albanian", "AL", ""},
    {94, "am", "amh", "amharic", "", ""},
    {1, "ar", "ara", "arabic", "", ""},
    {1025, "ar", "ara", "arabic", "SA", "sa"},
    {2049, "ar", "ara", "arabic", "IQ", "iq"},
    {3073, "ar", "ara", "arabic", "EG", "eg"},
    {4097, "ar", "ara", "arabic", "LY", "ly"},
    {5121, "ar", "ara", "arabic", "DZ", "dz"},
    {6145, "ar", "ara", "arabic", "MA", "ma"},
    {7169, "ar", "ara", "arabic", "TN", "tn"},
    {8193, "ar", "ara", "arabic", "OM", "om"},
    {9217, "ar", "ara", "arabic", "YE", "ye"},
    {10241, "ar", "ara", "arabic", "SY", "sy"},
    {11265, "ar", "ara", "arabic", "JO", "jo"},
    {12289, "ar", "ara", "arabic", "LB", "lb"},
    {13313, "ar", "ara", "arabic", "KW", "kw"},
    {14337, "ar", "ara", "arabic", "AE", "ae"},
    {15361, "ar", "ara", "arabic", "BH", "bh"},
    {16385, "ar", "ara", "arabic", "QA", "qa"},
    {1067, "hy", "hye", "armenian", "AM", ""},
    {44, "az", "aze", "azerbaijani", "", ""},
    {1069, "eu", "baq", "spanish", "ES", "es"},
    {1059, "be", "bel", "belarusian", "BY", ""},
    {1093, "bn", "ben", "bangladesh", "BD", "bd"},
    {1026, "bg", "bul", "bulgarian", "BG", ""},
    {1027, "ca", "cat", "catalan", "ES", ""},
    {1028, "zh", "chi", "chinese", "TW", "Hant"},
    {2052, "zh", "chi", "chinese", "CN", "Hans"},
    {3076, "zh", "chi", "chinese", "HK", "hk"},
    {4100, "zh", "chi", "chinese", "SG", "sg"},
    {1050, "hr", "scr", "croatian", "HR", ""},
    {1029, "cs", "cze", "czech", "CZ", ""},
    {1030, "da", "dan", "danish", "DK", ""},
    {1043, "nl", "dut", "dutch", "NL", ""},
    {2067, "nl", "dut", "dutch", "BE", "be"},
    {1122, "fy", "dut", "dutch", "NL", "nl"},
    {1033, "en", "eng", "english", "US", ""},
    {2057, "en", "eng", "english", "GB", "gb"},
    {3081, "en", "eng", "english", "AU", "au"},
    {4105, "en", "eng", "english", "CA", "ca"},
    {5129, "en", "eng", "english", "NZ", "nz"},
    {6153, "en", "eng", "english", "IE", "ie"},
    {7177, "en", "eng", "english", "ZA", "za"},
    {8201, "en", "eng", "english", "JM", "jm"},
    {9225, "en", "eng", "english", "CB", "cb"},
    {10249, "en", "eng", "english", "BZ", "bz"},
    {11273, "en", "eng", "english", "TT", "tt"},
    {1061, "et", "est", "estonian", "EE", ""},
    {1080, "fo", "fao", "faorese", "FO", ""},
    {1065, "fa", "per", "persian", "IR", ""},
    {1035, "fi", "fin", "finnish", "FI", ""},
    {1036, "fr", "fre", "french", "FR", ""},
    {2060, "fr", "fre", "french", "BE", "be"},
    {3084, "fr", "fre", "french", "CA", "ca"},
    {4108, "fr", "fre", "french", "CH", "ch"},
    {5132, "fr", "fre", "french", "LU", "lu"},
    {8192, "fr", "fre", "french", "NC", ""},
    {11264, "fr", "fre", "french", "NC", ""},
    {1169, "gd", "eng", "english", "GB", ""},
    {1110, "gl", "spa", "spanish", "ES", ""},
    {1031, "de", "ger", "german", "DE", ""},
    {2055, "de", "ger", "german", "CH", "ch"},
    {3079, "de", "ger", "german", "AT", "at"},
    {4103, "de", "ger", "german", "LU", "lu"},
    {5127, "de", "ger", "german", "LI", "li"},
    {1032, "el", "gre", "greek", "GR", ""},
    {1095, "gu", "guj", "india", "IN", ""},
    {1037, "he", "heb", "hebrew", "IL", ""},
    {1081, "hi", "hin", "india", "IN", ""},
    {1038, "hu", "hun", "hungarian", "HU", ""},
    {1039, "is", "ice", "iceland", "IS", ""},
    {1057, "id", "ind", "indonesian", "ID", ""},
    {2108, "ga", "gle", "ireland", "IE", ""},
    {1040, "it", "ita", "italian", "IT", ""},
    {2064, "it", "ita", "italian", "CH", "ch"},
    {1041, "ja", "jpn", "japanese", "JP", ""},
    {83, "kh", "khm", "khmer", "", ""},
    {1159, "rw", "kin", "kinyarwanda", "RW", ""},
    {1089, "sw", "swk", "kiswahili", "KE", ""},
    {1042, "ko", "kor", "korean", "", ""},
    {2066, "ko", "kor", "korean", "", ""},
    {1062, "lv", "lav", "latvian", "LV", ""},
    {1063, "lt", "lit", "lithuanian", "LT", ""},
    {1134, "lb", "ltz", "luxembourg", "LU", "lu"},
    {1071, "mk", "mkd", "macedonian", "MK", ""},
    {1086, "ms", "may", "malaysian", "MY", "my"},
    {58, "mt", "mlt", "malte", "", ""},
    {129, "mi", "mao", "new zealand", "", ""},
    {1102, "mr", "mar", "india", "IN", ""},
    {1100, "ml", "mal", "india", "IN", ""},
    {1104, "mn", "mon", "mongolian", "MN", ""},
    {1121, "ne", "nep", "nepali", "NP", ""},
    {1044, "no", "nor", "norwegian", "NO", ""},
    {1044, "nb", "nob", "bokmal", "NO", "no"},
    {2068, "nn", "nno", "nynorsk", "NO", "no"},
    {1154, "oc", "oci", "french", "FR", "fr"},
    {72, "or", "ori", "oriya", "", ""},
    {1065, "fa", "peo", "persian", "IR", "ir"},
    {1045, "pl", "pol", "polish", "PL", ""},
    {2070, "pt", "por", "portuguese", "PT", ""},
    {1046, "pt", "por", "portuguese", "BR", "br"},
    {70, "pa", "pan", "punjabi", "", ""},
    {1131, "qu", "que", "bolivia", "BO", ""},
    {1048, "ro", "rum", "romanian", "RO", ""},
    {1049, "ru", "rus", "russian", "RU", ""},
    {1083, "se", "sme", "Sami", "", ""},
    {2107, "se", "sme", "Sami", "", ""},
    {3131, "se", "sme", "Sami", "", ""},
    {4155, "smj", "smj", "Sami", "", ""},
    {5179, "smj", "smj", "Sami", "", ""},
    {6203, "sma", "sma", "Sami", "", ""},
    {7227, "sma", "sma", "Sami", "", ""},
    {8251, "sms", "sms", "Sami", "", ""},
    {9275, "smn", "smn", "Sami", "", ""},
    {1050, "sr", "scc", "serbian", "", ""},
    {2074, "sr", "scc", "serbian", "RS", "Latn"},
    {3098, "sr", "scc", "serbian", "RS", "Cyrl"},
    {1074, "tn", "afr", "afrikaans", "ZA", ""},
    {1115, "si", "sin", "sri lanka", "LK", ""},
    {1051, "sk", "slo", "slovak", "SK", ""},
    {1060, "sl", "slv", "slovenian", "SI", ""},
    {1034, "es", "spa", "spanish", "ES", "es"},
    {2058, "es", "spa", "spanish", "MX", "mx"},
    {3082, "es", "spa", "spanish", "", ""},
    {4106, "es", "spa", "spanish", "GT", "gt"},
    {5130, "es", "spa", "spanish", "CR", "cr"},
    {6154, "es", "spa", "spanish", "PA", "pa"},
    {7178, "es", "spa", "spanish", "DO", "do"},
    {8202, "es", "spa", "spanish", "VE", "ve"},
    {9226, "es", "spa", "spanish", "CO", "co"},
    {10250, "es", "spa", "spanish", "PE", "pe"},
    {11274, "es", "spa", "spanish", "AR", "ar"},
    {12298, "es", "spa", "spanish", "EC", "ec"},
    {13322, "es", "spa", "spanish", "CL", "cl"},
    {14346, "es", "spa", "spanish", "UY", "uy"},
    {15370, "es", "spa", "spanish", "PY", "py"},
    {16394, "es", "spa", "spanish", "BO", "bo"},
    {17418, "es", "spa", "spanish", "SV", "sv"},
    {18442, "es", "spa", "spanish", "HN", "hn"},
    {19466, "es", "spa", "spanish", "NI", "ni"},
    {20490, "es", "spa", "spanish", "PR", "pr"},
    {1053, "sv", "swe", "swedish", "SE", ""},
    {2077, "sv", "swe", "swedish", "FI", "fi"},
    {73, "ta", "tam", "indian", "", ""},
    {1054, "th", "tha", "thai", "TH", ""},
    {1055, "tr", "tur", "turkish", "TR", ""},
    {1058, "uk", "ukr", "ukrainian", "UA", ""},
    {1056, "ur", "urd", "pakistan", "PK", "pk"},
    {1066, "vi", "vie", "vietnamese", "VN", ""},
    {1106, "cy", "wel", "english", "GB", "gb"},
    {1076, "xh", "xho", "afrikaans", "ZA", ""},
    {1077, "zu", "zul", "afrikaans", "ZA", ""},
};
// clang-format on

const VDialectRow* FindDialectRow(DialectCode code) {
    // Rows are tried from the top and the first one with the code wins. This matters because a few
    // codes stand in two rows: 1044 gives the "no" row and not "nb", and 1050 gives the Croatian
    // row and not the Serbian one. Reordering the table therefore changes the answers of the
    // look-ups built on this function.
    for (const VDialectRow& row : sDialectsList) {
        if (row.fDialectCode == code)
            return &row;
    }
    // Null means that no row has the code, so a caller must test for it before reading a text,
    // unless the code came from the table itself.
    return nullptr;
}

namespace {

// Only A to Z are shifted; digits, signs and bytes beyond ASCII come back as they are.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

/// Whole-string equality of ASCII texts without regard to ASCII case (never the C library's
/// locale-dependent comparison).
bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    // The walk stops at the end of the shorter text, so neither pointer runs past its terminator.
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // Both texts must have ended together: "en" against "eng" leaves the second at 'g' and gives
    // false, while two empty texts are equal.
    return *a == 0 && *b == 0;
}

/// A part of a tag as a C string for the table searches. Only ASCII can equal a table text, so a
/// unit beyond ASCII becomes a byte that equals none; a part that would not fit the 256-byte buffer
/// of the tag look-ups equals none either (false).
bool PartAsAscii(const UniChar* units, int32_t count, std::string& out) {
    // The range is tested before anything is written, so a refused part leaves the caller's string
    // as it was.
    if (count < 0 || count > 255)
        return false;
    out.clear();
    for (int32_t i = 0; i < count; ++i)
        out.push_back(units[i] <= 0x7F ? char(units[i]) : char(0x7F));
    return true;
}

/// Sets the string to the text (cleared for null); true when it is not empty.
bool AssignText(VString& out, const char* text) {
    // Clearing comes first so that the null case also leaves an empty string and not the caller's
    // old text.
    out.Clear();
    if (text == nullptr)
        return false;
    out.FromCString(text);
    // An empty table text counts as a failure just as null does: the region of 1042 is "", so
    // asking for it gives false although the dialect is known.
    return !out.IsEmpty();
}

/// The linguistic equality, diacritics and case off, of the tables' texts: one collator for the
/// process, made on first use and kept (its texts are the table's English ones).
bool LinguisticallyEqual(const VString& a, const VString& b) {
    // The static is initialised once, on the first call, and its result is kept even when it is
    // null. The reference that Create hands out is never released, so the collator stays valid
    // until the process ends.
    static VCollator* const sCollator = VCollator_system::Create(DC_ENGLISH_US, nullptr);
    // Without a collator the texts are compared unit for unit, and then case and diacritics do
    // count.
    if (sCollator == nullptr)
        return a.GetLength() == b.GetLength() && std::u16string(a.GetCPointer(), size_t(a.GetLength())) ==
                                                     std::u16string(b.GetCPointer(), size_t(b.GetLength()));
    // The last argument false is what switches case and diacritics off, so "French" equals
    // "french" here.
    return sCollator->EqualString(a.GetCPointer(), a.GetLength(), b.GetCPointer(), b.GetLength(), false);
}

// The result starts as a copy of the input, and that copy is returned when the mapping fails, so a
// caller gets a usable text in each case.
VString LowerCased(const VString& text) {
    VString lower(text);
    const int32_t length = text.GetLength();
    if (length == 0)
        return lower;
    // Lower-casing can lengthen a text: U+0130 may become "i" followed by a combining dot, two
    // units for one. Three units of room are given for each source unit.
    std::u16string buffer(size_t(length) * 3, u'\0');
    int32_t mapped = int32_t(buffer.size());
    // `mapped` enters as the room in the buffer and is read afterwards as the length of the
    // result. The second test keeps a reported length larger than the buffer from being used to
    // read past its end.
    if (XMacIntlMgr::ToUpperLowerCase(text.GetCPointer(), length, buffer.data(), mapped, false) &&
        mapped <= int32_t(buffer.size()))
        lower.FromUniString(buffer.data(), mapped);
    return lower;
}

/// The parts of a text split at every `separator`, empty parts included.
std::vector<std::u16string> SplitAt(const VString& text, UniChar separator) {
    // There is at least one part, even for an empty text, which gives one empty part. Callers rely
    // on this when they read the first part without testing the size.
    std::vector<std::u16string> parts;
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t start = 0;
    // The loop runs one step past the last unit so that the end of the text closes the last part
    // as a separator would. For "fr-ca", index 2 emits units 0 to 1 and sets start to 3, then
    // index 5 emits units 3 to 4. The test for the end must precede the read of units[i].
    for (int32_t i = 0; i <= length; ++i) {
        if (i == length || units[i] == separator) {
            parts.emplace_back(units + start, units + i);
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Codes and texts

void VIntlMgr::GetAllDialects(std::vector<DialectCode>& outCodes) {
    // Codes are appended to what the vector already holds. A code that stands in two rows, such as
    // 1065, is listed twice.
    outCodes.reserve(outCodes.size() + kDialectCount);
    for (const VDialectRow& row : sDialectsList)
        outCodes.push_back(row.fDialectCode);
}

void VIntlMgr::GetDialectsHavingCollator(std::vector<std::pair<VString, DialectCode>>& outDialects) {
    outDialects.reserve(outDialects.size() + kDialectCount);
    // The language text comes from the first row with the code, not from the row being walked. The
    // "nb" row with code 1044 is therefore listed as "no", in agreement with
    // GetISO6391LanguageCode. The pointer needs no null test because the code was just read from
    // the table.
    for (const VDialectRow& row : sDialectsList)
        outDialects.emplace_back(VString(FindDialectRow(row.fDialectCode)->fISO6391), row.fDialectCode);
}

// The whole code must match a row: 1033 is a dialect code, but its low byte 9 alone is not,
// whereas 1 is, because Arabic has a row without a region.
bool VIntlMgr::IsDialectCode(DialectCode code) { return FindDialectRow(code) != nullptr; }

bool VIntlMgr::IsRightToLeftDialect(DialectCode code) {
    // The test is on the language and not on the whole code, so the sixteen regional Arabic codes
    // from 1025 to 16385 share one case. The case values are the low bytes of the table's codes:
    // 1037 is 0x40D, whose low byte is 13.
    switch (PrimaryLanguageOf(ResolveDialectCode(code))) {
    case 1:  // Arabic
    case 13: // Hebrew
    case 32: // Urdu
    case 41: // Persian
        return true;
    default:
        return false;
    }
}

// The pointer leads into the static table, so it stays valid for the whole process and must not be
// freed.
const char* VIntlMgr::GetISO6391LanguageCode(DialectCode code) {
    const VDialectRow* row = FindDialectRow(code);
    return row != nullptr ? row->fISO6391 : nullptr;
}

bool VIntlMgr::GetISO6391LanguageCode(DialectCode code, VString& outCode) {
    // An unknown code arrives here as null, which AssignText turns into an empty string and false.
    return AssignText(outCode, GetISO6391LanguageCode(code));
}

bool VIntlMgr::GetISO6392LanguageCode(DialectCode code, VString& outCode) {
    const VDialectRow* row = FindDialectRow(code);
    return AssignText(outCode, row != nullptr ? row->fISO6392 : nullptr);
}

// The name is the table's own text and does not identify a dialect: the Gujarati, Hindi, Marathi
// and Malayalam rows all carry "india".
bool VIntlMgr::GetISOLanguageName(DialectCode code, VString& outName) {
    const VDialectRow* row = FindDialectRow(code);
    return AssignText(outName, row != nullptr ? row->fName : nullptr);
}

bool VIntlMgr::GetISO3166RegionCode(DialectCode code, VString& outCode) {
    return AssignText(outCode, GetISO3166RegionCode(code));
}

// Unlike the overload that fills a string, this one tells two cases apart: null for an unknown
// code and an empty text for a known dialect without a region, such as 1042.
const char* VIntlMgr::GetISO3166RegionCode(DialectCode code) {
    const VDialectRow* row = FindDialectRow(code);
    return row != nullptr ? row->fISO3166 : nullptr;
}

// The subtag is not always a region: 1028 gives "Hant" and 2052 gives "Hans", which are scripts.
// For a row without a subtag, such as 1036, the string is empty and the result false.
bool VIntlMgr::GetRFC3066BisSubTagRegionCode(DialectCode code, VString& outCode) {
    const VDialectRow* row = FindDialectRow(code);
    return AssignText(outCode, row != nullptr ? row->fRFC3066BisSubTag : nullptr);
}

bool VIntlMgr::GetBCP47LanguageCode(DialectCode code, VString& outTag) {
    outTag.Clear();
    const VDialectRow* row = FindDialectRow(code);
    if (row == nullptr)
        return false;
    outTag.FromCString(row->fISO6391);
    // The region column is used here and not the subtag column, so 1028 becomes "zh-TW" and 1036
    // "fr-FR". A row without a region gives the language alone, as "ko" for 1042, with no trailing
    // hyphen.
    if (row->fISO3166[0] != 0) {
        outTag.AppendUniChar(u'-');
        outTag.AppendCString(row->fISO3166);
    }
    return !outTag.IsEmpty();
}

// Builds the tag from the subtag column, in the table's own letter case: 3084 gives "fr-ca" with a
// hyphen as separator, and 1036 gives plain "fr" because its subtag is empty.
bool VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(DialectCode code, VString& outTag, UniChar separator) {
    outTag.Clear();
    const VDialectRow* row = FindDialectRow(code);
    if (row == nullptr || row->fISO6391[0] == 0)
        return false;
    outTag.FromCString(row->fISO6391);
    if (row->fRFC3066BisSubTag[0] != 0) {
        outTag.AppendUniChar(separator);
        outTag.AppendCString(row->fRFC3066BisSubTag);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Tag and name searches

bool VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(const char* language, const char* region, DialectCode& outCode,
                                                        bool fallBack, bool primary) {
    // The output is set before the first return, so a failed search leaves DC_SYSTEM and not an
    // old value.
    outCode = DC_SYSTEM;
    if (language == nullptr)
        return false;
    const VDialectRow* whole = nullptr;
    // Looks for the row that stands for the language as a whole, the first one without a subtag.
    // For "es" that is 3082, since 1034 has the subtag "es". For "zh" there is none, as each
    // Chinese row has a subtag.
    for (const VDialectRow& row : sDialectsList) {
        if (row.fRFC3066BisSubTag[0] == 0 && EqualsIgnoringAsciiCase(row.fISO6391, language)) {
            whole = &row;
            break;
        }
    }
    // Without a region the language row is the answer and `fallBack` plays no part; "zh" alone
    // therefore fails.
    if (region == nullptr) {
        if (whole == nullptr)
            return false;
        outCode = primary ? DefaultSublanguageOf(whole->fDialectCode) : whole->fDialectCode;
        return true;
    }
    // The region is compared with the subtag column, so "zh-Hant" finds 1028 but "en-US" finds
    // nothing here, the row 1033 having an empty subtag. An empty region, as from "fr-", equals an
    // empty subtag and finds 1036.
    for (const VDialectRow& row : sDialectsList) {
        if (EqualsIgnoringAsciiCase(row.fISO6391, language) && EqualsIgnoringAsciiCase(row.fRFC3066BisSubTag, region)) {
            outCode = row.fDialectCode;
            return true;
        }
    }
    // An unmatched region, such as the one in "en-US", is dropped and the language decides,
    // through DefaultSublanguageOf whatever `primary` says. A language without a row of its own
    // still fails.
    if (fallBack && whole != nullptr) {
        outCode = DefaultSublanguageOf(whole->fDialectCode);
        return true;
    }
    return false;
}

bool VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(const VString& tag, DialectCode& outCode, bool fallBack,
                                                        bool primary) {
    outCode = DC_SYSTEM;
    std::vector<std::u16string> parts = SplitAt(tag, u'-');
    // The underscore is tried only when the tag has no hyphen, so "fr_ca" and "fr-ca" give the
    // same parts.
    if (parts.size() == 1)
        parts = SplitAt(tag, u'_');
    // At most a language and one subtag are understood; "zh-Hant-TW" has three parts and is
    // refused.
    if (parts.size() > 2)
        return false;
    std::string language;
    std::string region;
    if (!PartAsAscii(parts[0].data(), int32_t(parts[0].size()), language))
        return false;
    // A missing region is passed as null and not as an empty text, because the table search treats
    // the two differently.
    if (parts.size() == 1)
        return GetDialectCodeWithRFC3066BisLanguageCode(language.c_str(), nullptr, outCode, fallBack, primary);
    if (!PartAsAscii(parts[1].data(), int32_t(parts[1].size()), region))
        return false;
    return GetDialectCodeWithRFC3066BisLanguageCode(language.c_str(), region.c_str(), outCode, fallBack, primary);
}

bool VIntlMgr::GetDialectCodeWithISOLanguageName(const VString& name, DialectCode& outCode) {
    // The equality ignores case, so the name needs no lower-casing first.
    for (const VDialectRow& row : sDialectsList) {
        // Rows with a subtag are passed over, so a regional row cannot answer for a name.
        if (row.fRFC3066BisSubTag[0] == 0 && LinguisticallyEqual(VString(row.fName), name)) {
            // Keeps the language in the low byte and sets the sublanguage bits to 0x400, whatever
            // the row had. "arabic" finds the row with code 1 and gives 0x401, which is 1025;
            // "portuguese" finds 2070 (0x816) and gives 0x416, which is 1046.
            outCode = (row.fDialectCode & 0xFF) | 0x400;
            return true;
        }
    }
    return false;
}

// Grades how close two tags are: 4 for the same tag, 3 when only the first has a subtag, 2 when
// only the second has one, 1 when both have different ones, 0 for no match and -1 when either tag
// is not recognised.
int32_t VIntlMgr::Compare2RFC3066LanguageCodes(const VString& a, const VString& b) {
    const VString lowerA = LowerCased(a);
    const VString lowerB = LowerCased(b);
    DialectCode code = DC_SYSTEM;
    // The look-ups serve only to validate the tags; the code they find is not used. They also
    // refuse tags of more than two parts, so the splits below yield one or two parts each.
    if (!GetDialectCodeWithRFC3066BisLanguageCode(lowerA, code, true, true) ||
        !GetDialectCodeWithRFC3066BisLanguageCode(lowerB, code, true, true))
        return -1;
    const std::u16string unitsA(lowerA.GetCPointer(), size_t(lowerA.GetLength()));
    const std::u16string unitsB(lowerB.GetCPointer(), size_t(lowerB.GetLength()));
    // Both texts are already in lower case, so "fr-CA" and "fr-ca" are the same tag here.
    if (unitsA == unitsB)
        return 4;
    const std::vector<std::u16string> partsA = SplitAt(lowerA, u'-');
    const std::vector<std::u16string> partsB = SplitAt(lowerB, u'-');
    const bool sameLanguage = partsA[0] == partsB[0];
    // The order of the arguments counts: "fr-ca" against "fr" gives 3, and "fr" against "fr-ca"
    // gives 2 in the next test.
    if (partsA.size() == 2 && partsB.size() == 1)
        return sameLanguage ? 3 : 0;
    if (partsA.size() == 1 && partsB.size() == 2)
        return sameLanguage ? 2 : 0;
    // Equal tags have already returned 4, so the same language here means different subtags:
    // "fr-ca" against "fr-be" gives 1.
    if (partsA.size() == 2 && partsB.size() == 2)
        return sameLanguage ? 1 : 0;
    return 0;
}

bool VIntlMgr::GetLocalizedLanguageName(DialectCode /*code*/, VString& /*outName*/) { return false; }

bool VIntlMgr::GetLocalizedLanguageNameFromBCP47(const VString& /*tag*/, VString& /*outName*/) { return false; }

// ---------------------------------------------------------------------------------------------------------
// Scripts and Mac language codes

int32_t VIntlMgr::DialectCodeToScriptCode(DialectCode code) {
    struct ScriptCodes {
        int32_t fScript;
        std::initializer_list<DialectCode> fCodes;
    };
    // Whole codes are listed because the language alone does not decide the script: 0x404 (1028)
    // gives 2 but 0x804 (2052) gives 3, and Serbian gives 9 for 0x81A but 8 for 0xC1A. A dialect
    // added to the main table must be entered here as well to get a script.
    static const ScriptCodes sScripts[] = {
        {0, {0x403,  0x406,  0x407,  0x409,  0x40A,  0x40B,  0x40C,  0x410,  0x413,  0x414,  0x416,  0x41C,  0x41D,
             0x421,  0x42C,  0x42D,  0x42E,  0x436,  0x43B,  0x43E,  0x452,  0x462,  0x46E,  0x807,  0x809,  0x80A,
             0x80C,  0x810,  0x813,  0x814,  0x816,  0x81D,  0x82E,  0x83B,  0x83C,  0xC07,  0xC09,  0xC0A,  0xC0C,
             0xC3B,  0x1007, 0x1009, 0x100A, 0x100C, 0x103B, 0x1407, 0x1409, 0x140A, 0x140C, 0x141A, 0x143B, 0x1809,
             0x180A, 0x183B, 0x1C09, 0x1C0A, 0x1C3B, 0x2000, 0x2009, 0x200A, 0x203B, 0x2409, 0x240A, 0x243B, 0x2809,
             0x280A, 0x2C09, 0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
        {1, {0x411}},
        {2, {0x404, 0x1004}},
        {3, {0x804, 0xC04}},
        {4, {0x412, 0x812}},
        {5,
         {0x401, 0x801, 0xC01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3801,
          0x3C01, 0x4001}},
        {6, {0x40D}},
        {7, {0x408}},
        {8, {0x402, 0x419, 0x422, 0x423, 0x428, 0x42F, 0x444, 0x450, 0x82C, 0x843, 0xC1A, 0x1C1A}},
        {9, {0x405, 0x40E, 0x415, 0x41B, 0x425, 0x426, 0x427, 0x443, 0x81A, 0x181A}},
        {10, {0x41A, 0x424, 0x101A}},
        {11, {0x40F, 0x438}},
        {12, {0x429}},
        {13, {0x418}},
        {14, {0x41E}},
        {15, {0x42A}},
        {16, {0x41F}},
    };
    for (const ScriptCodes& script : sScripts) {
        for (DialectCode known : script.fCodes) {
            if (known == code)
                return script.fScript;
        }
    }
    // A code in none of the lists gives -1, even when it has a dialect row: 1, Arabic without a
    // region, is one such code. Script 0 is a real answer, so callers must test for a negative
    // value and not for zero.
    return -1;
}

DialectCode VIntlMgr::MAC_LanguageCodeToDialectCode(int32_t macLanguageCode) {
    static const struct {
        int32_t fMac;
        DialectCode fDialect;
    } sMap[] = {{1, 1036},  {2, 1031},  {3, 1040},  {4, 1043},  {5, 1053},   {6, 3082},   {7, 1030},
                {8, 2070},  {9, 1044},  {10, 1037}, {11, 1041}, {12, 1025},  {13, 1035},  {14, 1032},
                {15, 1039}, {17, 1055}, {18, 1050}, {19, 1028}, {22, 1054},  {23, 1042},  {24, 1063},
                {25, 1045}, {26, 1038}, {28, 1062}, {30, 1080}, {31, 1065},  {32, 1049},  {33, 2052},
                {36, 1052}, {37, 1048}, {38, 1029}, {39, 1051}, {40, 1060},  {42, 2074},  {44, 1026},
                {45, 1058}, {46, 1059}, {80, 1066}, {81, 1057}, {129, 1069}, {130, 1027}, {141, 1078}};
    // The keys have gaps, so the map is searched and not indexed. The values are full dialect
    // codes: 6 gives 3082, the Spanish row without a subtag.
    for (const auto& entry : sMap) {
        if (entry.fMac == macLanguageCode)
            return entry.fDialect;
    }
    // A code that is not in the map, 0 and 16 among them, gives US English, so a caller cannot
    // tell an unknown code from English by the result.
    return DC_ENGLISH_US;
}

// ---------------------------------------------------------------------------------------------------------
// Localization folders

void VIntlMgr::GetLocalizationFolderNames(DialectCode code, std::vector<VString>& outNames) {
    // For an unknown code nothing is appended, and names already in the vector stay.
    const VDialectRow* row = FindDialectRow(code);
    if (row == nullptr)
        return;
    VString first;
    // The hyphenated tag is the name that later candidates are measured against, so it must be
    // filled before addWhenDifferent is called.
    GetRFC3066BisLanguageCodeWithDialectCode(code, first, u'-');
    auto add = [&outNames](const VString& name) {
        VString folder(name);
        folder.AppendCString(".lproj");
        outNames.push_back(folder);
    };
    // A candidate is compared with the first name alone and not with the others already added. The
    // comparison ignores case, so one that differs from the first just in its letter case is left
    // out.
    auto addWhenDifferent = [&](const VString& name) {
        if (!LinguisticallyEqual(name, first))
            add(name);
    };

    // The names go out from the tag to the spelled-out language. For 1036 the list is "fr.lproj",
    // "fr_FR.lproj" and "French.lproj": the underscore form and the bare language both equal "fr"
    // and are dropped.
    add(first);
    VString candidate;
    GetRFC3066BisLanguageCodeWithDialectCode(code, candidate, u'_');
    addWhenDifferent(candidate);
    candidate.FromCString(row->fISO6391);
    addWhenDifferent(candidate);
    // Without this test a dialect that has no region, such as 1042, would add a name ending in a
    // bare underscore, "ko_".
    if (row->fISO3166[0] != 0) {
        candidate.FromCString(row->fISO6391);
        candidate.AppendUniChar(u'_');
        candidate.AppendCString(row->fISO3166);
        addWhenDifferent(candidate);
    }
    if (row->fName[0] != 0) {
        std::string name(row->fName);
        // Only the first letter is raised, so "new zealand" becomes "New zealand". The range test
        // leaves a name that already begins with a capital, such as "Sami", as it is.
        if (name[0] >= 'a' && name[0] <= 'z')
            name[0] = char(name[0] - 'a' + 'A');
        // The name is added without comparing it with the first one.
        add(VString(name.c_str()));
    }
}

} // namespace corv
