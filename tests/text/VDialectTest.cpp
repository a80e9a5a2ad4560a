// Tests of the dialect table and its look-ups between dialect codes, ISO codes, language tags and names.
#include "corvel/text/VDialect.h"

#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"

#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corv {
namespace {

using Units = std::u16string;

using test::StringOf;
using test::UTF8;

// ---------------------------------------------------------------------------------------------------------
// The table

TEST(VDialectTest, TheTableHasItsRowsInOrder) {
    // Look-ups by code and by name take the first row that matches, so the order of the rows is
    // part of what the table means. It is not sorted by number: 1078 comes first and 1077 last.
    EXPECT_EQ(sDialectsList[0].fDialectCode, 1078u);
    EXPECT_EQ(sDialectsList[kDialectCount - 1].fDialectCode, 1077u);
    std::map<DialectCode, int> seen;
    for (const VDialectRow& row : sDialectsList) {
        EXPECT_NE(row.fISO6391[0], 0) << row.fDialectCode;
        ++seen[row.fDialectCode];
    }
    std::vector<DialectCode> twice;
    for (const auto& entry : seen) {
        if (entry.second > 1)
            twice.push_back(entry.first);
    }
    // A new row that reuses another code fails here. A look-up by code would never reach its
    // texts, because the earlier row is found first.
    EXPECT_EQ(twice, (std::vector<DialectCode>{1044, 1050, 1065}));
    // The first row of a code is the one found.
    EXPECT_STREQ(FindDialectRow(1044)->fISO6391, "no");
    // The tag "sr" gives 1050 too, as a later test shows, yet the row found for that number is the
    // one of "hr".
    EXPECT_STREQ(FindDialectRow(1050)->fISO6391, "hr");
    EXPECT_STREQ(FindDialectRow(1065)->fISO6392, "per");
    EXPECT_EQ(FindDialectRow(4242), nullptr);
}

TEST(VDialectTest, GetAllDialectsAppendsEveryRowInOrder) {
    // The 7 stands for what a caller already had. The function appends and does not clear, hence
    // the one extra entry in the size and the first row at index 1.
    std::vector<DialectCode> codes = {7};
    VIntlMgr::GetAllDialects(codes);
    ASSERT_EQ(codes.size(), size_t(kDialectCount) + 1);
    EXPECT_EQ(codes[0], 7u);
    EXPECT_EQ(codes[1], 1078u);
    EXPECT_EQ(codes.back(), 1077u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1044u), 2);

    std::vector<std::pair<VString, DialectCode>> pairs;
    VIntlMgr::GetDialectsHavingCollator(pairs);
    ASSERT_EQ(pairs.size(), size_t(kDialectCount));
    EXPECT_EQ(UTF8(pairs[0].first), "af");
    EXPECT_EQ(pairs[0].second, 1078u);
    // Row 95 (Bokmal) has the code 1044, whose first row is Norwegian.
    EXPECT_EQ(UTF8(pairs[94].first), "no");
    EXPECT_EQ(pairs[94].second, 1044u);
}

// Expected texts of one code. An empty region or subtag is a fact about the row and not a gap in
// the case: the getters must then return false and leave an empty string.
struct CodeTextsCase {
    DialectCode code;
    const char* iso6391;
    const char* iso6392;
    const char* name;
    const char* region;
    const char* subtag;
    const char* bcp47;
    // Built from the subtag and not from the region, which is why 1028 is zh-Hant here but zh-TW
    // as a BCP 47 tag. The separator is the caller's choice.
    const char* rfc3066Hyphen;
    const char* rfc3066Underscore;
};

TEST(VDialectTest, TextsOfACode) {
    static constexpr CodeTextsCase kCases[] = {
        {1033, "en", "eng", "english", "US", "", "en-US", "en", "en"},
        {3084, "fr", "fre", "french", "CA", "ca", "fr-CA", "fr-ca", "fr_ca"},
        {1028, "zh", "chi", "chinese", "TW", "Hant", "zh-TW", "zh-Hant", "zh_Hant"},
        {2074, "sr", "scc", "serbian", "RS", "Latn", "sr-RS", "sr-Latn", "sr_Latn"},
        {1025, "ar", "ara", "arabic", "SA", "sa", "ar-SA", "ar-sa", "ar_sa"},
        {94, "am", "amh", "amharic", "", "", "am", "am", "am"},
        {1083, "se", "sme", "Sami", "", "", "se", "se", "se"},
        {1044, "no", "nor", "norwegian", "NO", "", "no-NO", "no", "no"},
    };
    for (const CodeTextsCase& c : kCases) {
        SCOPED_TRACE(c.code);
        // One string serves the whole case, so each getter has to replace what the one before it
        // wrote. For code 94 the name amharic is still in it when the region is asked for, and
        // must be gone afterwards.
        VString s("stale");
        EXPECT_TRUE(VIntlMgr::GetISO6391LanguageCode(c.code, s));
        EXPECT_EQ(UTF8(s), c.iso6391);
        EXPECT_STREQ(VIntlMgr::GetISO6391LanguageCode(c.code), c.iso6391);
        EXPECT_TRUE(VIntlMgr::GetISO6392LanguageCode(c.code, s));
        EXPECT_EQ(UTF8(s), c.iso6392);
        EXPECT_TRUE(VIntlMgr::GetISOLanguageName(c.code, s));
        EXPECT_EQ(UTF8(s), c.name);
        EXPECT_EQ(VIntlMgr::GetISO3166RegionCode(c.code, s), c.region[0] != 0);
        EXPECT_EQ(UTF8(s), c.region);
        // The form that returns a pointer gives an empty string for a known code without a region,
        // such as 94. For an unknown code it gives null, as the next test shows.
        EXPECT_STREQ(VIntlMgr::GetISO3166RegionCode(c.code), c.region);
        EXPECT_EQ(VIntlMgr::GetRFC3066BisSubTagRegionCode(c.code, s), c.subtag[0] != 0);
        EXPECT_EQ(UTF8(s), c.subtag);
        EXPECT_TRUE(VIntlMgr::GetBCP47LanguageCode(c.code, s));
        EXPECT_EQ(UTF8(s), c.bcp47);
        EXPECT_TRUE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(c.code, s, u'-'));
        EXPECT_EQ(UTF8(s), c.rfc3066Hyphen);
        EXPECT_TRUE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(c.code, s, u'_'));
        EXPECT_EQ(UTF8(s), c.rfc3066Underscore);
        EXPECT_TRUE(VIntlMgr::IsDialectCode(c.code));
    }
}

TEST(VDialectTest, AnUnknownCodeHasNoTexts) {
    // The low ten bits of 0x2C0C are 12, the same as in 1036 (0x40C), French. Sharing the language
    // part is not enough: the look-ups by code need the whole number and do not fall back to
    // French.
    const DialectCode unknown = 0x2C0C;
    EXPECT_FALSE(VIntlMgr::IsDialectCode(unknown));
    EXPECT_EQ(VIntlMgr::GetISO6391LanguageCode(unknown), nullptr);
    EXPECT_EQ(VIntlMgr::GetISO3166RegionCode(unknown), nullptr);
    VString s("stale");
    EXPECT_FALSE(VIntlMgr::GetISO6391LanguageCode(unknown, s));
    EXPECT_TRUE(s.IsEmpty());
    // The failed call before has emptied the string, so it is filled again. Otherwise the next
    // check would pass even if the getter left its output alone.
    s.FromCString("stale");
    EXPECT_FALSE(VIntlMgr::GetISOLanguageName(unknown, s));
    EXPECT_TRUE(s.IsEmpty());
    s.FromCString("stale");
    EXPECT_FALSE(VIntlMgr::GetBCP47LanguageCode(unknown, s));
    EXPECT_TRUE(s.IsEmpty());
    s.FromCString("stale");
    EXPECT_FALSE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(unknown, s));
    EXPECT_TRUE(s.IsEmpty());
    s.FromCString("kept");
    // These two return false without touching the output, unlike the getters above, which empty
    // it. One check after both calls is therefore enough.
    EXPECT_FALSE(VIntlMgr::GetLocalizedLanguageName(1033, s));
    EXPECT_FALSE(VIntlMgr::GetLocalizedLanguageNameFromBCP47(VString("en-US"), s));
    EXPECT_EQ(UTF8(s), "kept");
}

// ---------------------------------------------------------------------------------------------------------
// Tags and names

struct TagCase {
    const char* name;
    const char16_t* tag;
    // Whether a tag whose second part matches no row may be answered from the row of its language
    // as a whole. A language without such a row, like zh, still finds nothing.
    bool fallBack;
    // Whether a bare language code is raised to its first sublanguage: ar is 1 without it and 1 +
    // 1024 = 1025 with it. A row that already has a sublanguage, like fr with 1036, comes out the
    // same either way.
    bool primary;
    bool found;
    // Checked even when nothing is found: the look-up then writes DC_SYSTEM over whatever the
    // caller had in the variable.
    DialectCode code;
};

TEST(VDialectTest, DialectCodeOfAnRFC3066BisTag) {
    static constexpr TagCase kCases[] = {
        {"traditional Chinese", u"zh-Hant", true, true, true, 1028},
        {"simplified Chinese with an underscore", u"zh_Hans", true, true, true, 2052},
        // The row of English as a whole is 1033 itself: no row has the subtag US, and the fall-back gives 9 | 0x400.
        {"region fallback from the whole-language row", u"en-US", true, true, true, 1033},
        {"no fallback", u"en-US", false, true, false, DC_SYSTEM},
        // The row of Arabic as a whole (code 1) is a bare language: the fall-back goes to its first sublanguage.
        {"region fallback from a bare-language row", u"ar-XX", true, true, true, 1025},
        {"bare-language row without fallback", u"ar-XX", false, false, false, DC_SYSTEM},
        {"region", u"fr-CA", true, true, true, 3084},
        {"subtags compare without regard to case", u"FR-ca", true, true, true, 3084},
        {"language alone", u"fr", true, true, true, 1036},
        {"language alone, not primary", u"fr", false, false, true, 1036},
        {"Arabic as a whole", u"ar", false, false, true, 1},
        {"Arabic's primary sublanguage", u"ar", true, true, true, 1025},
        {"underscore", u"de_CH", true, true, true, 2055},
        {"three parts", u"zh-Hant-TW", true, true, false, DC_SYSTEM},
        {"three parts with underscores", u"fr_ca_x", true, true, false, DC_SYSTEM},
        {"no row stands for Chinese as a whole", u"zh-CN", true, true, false, DC_SYSTEM},
        {"unknown language", u"xx", true, true, false, DC_SYSTEM},
        {"empty", u"", true, true, false, DC_SYSTEM},
        {"non-ASCII", u"f\u00E9-ca", true, true, false, DC_SYSTEM},
    };
    for (const TagCase& c : kCases) {
        SCOPED_TRACE(c.name);
        DialectCode code = 12345;
        EXPECT_EQ(VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(StringOf(c.tag), code, c.fallBack, c.primary),
                  c.found);
        EXPECT_EQ(code, c.code);
    }

    DialectCode code = 12345;
    EXPECT_TRUE(VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode("sr", "latn", code, false, false));
    EXPECT_EQ(code, 2074u);
    EXPECT_TRUE(VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode("sr", nullptr, code, false, false));
    EXPECT_EQ(code, 1050u);
    // Without a language there is nothing to find, even with both switches on, and the 1050 of the
    // call before is overwritten.
    EXPECT_FALSE(VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(nullptr, "ca", code, true, true));
    EXPECT_EQ(code, DC_SYSTEM);
    // A part too long for the look-up's buffer finds nothing.
    EXPECT_FALSE(
        VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(StringOf(u"fr-" + Units(300, u'c')), code, false, true));
}

TEST(VDialectTest, DialectCodeOfAnEnglishName) {
    struct NameCase {
        const char* what;
        const char16_t* name;
        bool found;
        // On failure this look-up leaves the caller's code as it was, so the 77 set below comes
        // back. The tag look-up writes DC_SYSTEM instead, so callers cannot treat the two alike.
        DialectCode code;
    };
    static constexpr NameCase kCases[] = {
        {"the first row of the name (Galician's) wins", u"spanish", true, 1110},
        {"english", u"english", true, 1033},
        {"capitalised", u"French", true, 1036},
        {"case and diacritics ignored", u"FR\u00C9NCH", true, 1036},
        {"arabic", u"arabic", true, 1025},
        {"sami", u"sami", true, 1083},
        {"unknown", u"klingon", false, 77},
        {"empty", u"", false, 77},
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.what);
        DialectCode code = 77;
        EXPECT_EQ(VIntlMgr::GetDialectCodeWithISOLanguageName(StringOf(c.name), code), c.found);
        EXPECT_EQ(code, c.code);
    }
}

TEST(VDialectTest, Compare2RFC3066LanguageCodes) {
    struct CompareCase {
        const char* name;
        const char16_t* a;
        const char16_t* b;
        // How far the two agree: 4 for the same language and subtag, 3 when only the first has a
        // subtag, 2 when only the second has one, 1 when the subtags differ, 0 for different
        // languages, and -1 when one is unknown or both are empty.
        int32_t expected;
    };
    static constexpr CompareCase kCases[] = {
        {"region against language", u"fr-ca", u"fr", 3},
        {"language against region", u"fr", u"fr-ca", 2},
        {"two regions", u"fr-ca", u"fr-be", 1},
        {"case ignored", u"fr-ca", u"FR-CA", 4},
        {"unknown first", u"xx", u"fr", -1},
        {"unknown second", u"fr", u"xx", -1},
        {"two languages", u"fr", u"de", 0},
        {"two regions of two languages", u"fr-ca", u"de-ch", 0},
        {"English regions", u"en-us", u"en-gb", 1},
        {"script case ignored", u"zh-Hant", u"ZH-hant", 4},
        {"underscore is no separator", u"fr_ca", u"fr", 0},
        {"both empty", u"", u"", -1},
    };
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The order of the arguments counts: swapping fr-ca and fr turns 3 into 2. An underscore
        // does not split a tag here, whereas the tag look-up above accepts it.
        EXPECT_EQ(VIntlMgr::Compare2RFC3066LanguageCodes(StringOf(c.a), StringOf(c.b)), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Classification

TEST(VDialectTest, RightToLeftDialects) {
    struct RTLCase {
        DialectCode code;
        bool rightToLeft;
    };
    static constexpr RTLCase kCases[] = {{1056, true},   {1065, true},  {1025, true},  {1037, true},
                                         {0x3801, true}, {1033, false}, {1036, false}, {1041, false}};
    for (const RTLCase& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(VIntlMgr::IsRightToLeftDialect(c.code), c.rightToLeft);
    }
}

TEST(VDialectTest, ScriptCodes) {
    struct ScriptCase {
        DialectCode code;
        int32_t script;
    };
    // The answer hangs on the whole code: 0x1C1A, 0x181A and 0x101A share the low ten bits 0x1A
    // but give 8, 9 and 10. Zero is a real answer, given for 0x409, so a missing script must be
    // tested as -1.
    static constexpr ScriptCase kCases[] = {
        {0x409, 0},  {0x500A, 0}, {0x2000, 0}, {0x411, 1},  {0x1004, 2}, {0xC04, 3},   {0x812, 4},
        {0x4001, 5}, {0x40D, 6},  {0x408, 7},  {0x1C1A, 8}, {0x181A, 9}, {0x101A, 10}, {0x438, 11},
        {0x429, 12}, {0x418, 13}, {0x41E, 14}, {0x42A, 15}, {0x41F, 16}, {0x999, -1},  {0, -1},
    };
    for (const ScriptCase& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(VIntlMgr::DialectCodeToScriptCode(c.code), c.script);
    }
}

TEST(VDialectTest, MacLanguageCodes) {
    struct MacCase {
        int32_t mac;
        DialectCode code;
    };
    // Numbers without a dialect of their own, like 16, -1 and 999, give 1033 just as 0 does, so a
    // caller cannot tell an unknown language from English by the result.
    static constexpr MacCase kCases[] = {{0, 1033},  {1, 1036},  {2, 1031},   {6, 3082},  {19, 1028}, {33, 2052},
                                         {42, 2074}, {80, 1066}, {141, 1078}, {16, 1033}, {-1, 1033}, {999, 1033}};
    for (const MacCase& c : kCases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(VIntlMgr::MAC_LanguageCodeToDialectCode(c.mac), c.code);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Localization folders

TEST(VDialectTest, LocalizationFolderNamesMostSpecificFirst) {
    struct FolderCase {
        DialectCode code;
        // In the order they are appended: the tag with a hyphen, the tag with an underscore, the
        // language, the language with its region, and the capitalised English name. A name that
        // came up before is not repeated: for 1033 the first three are the same, which leaves one
        // en.lproj.
        std::vector<std::string> names;
    };
    const FolderCase kCases[] = {
        {1033, {"en.lproj", "en_US.lproj", "English.lproj"}},
        {1036, {"fr.lproj", "fr_FR.lproj", "French.lproj"}},
        {3084, {"fr-ca.lproj", "fr_ca.lproj", "fr.lproj", "fr_CA.lproj", "French.lproj"}},
        {1028, {"zh-Hant.lproj", "zh_Hant.lproj", "zh.lproj", "zh_TW.lproj", "Chinese.lproj"}},
        {94, {"am.lproj", "Amharic.lproj"}},
        {129, {"mi.lproj", "New zealand.lproj"}},
        {0x2C0C, {}},
    };
    for (const FolderCase& c : kCases) {
        SCOPED_TRACE(c.code);
        // An entry that is already there must stay in front of the new ones. The unknown code adds
        // nothing and leaves just this one.
        std::vector<VString> folders = {VString("kept")};
        VIntlMgr::GetLocalizationFolderNames(c.code, folders);
        std::vector<std::string> names;
        for (const VString& folder : folders)
            names.push_back(UTF8(folder));
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected);
    }
}

} // namespace
} // namespace corv
