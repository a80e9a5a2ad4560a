// Tests of the international manager: creation, locale strings, characters, case mapping, words and system dialects.
#include "corvel/text/VIntlMgr.h"

#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VString.h"
#include "corvel/text/mac/XMacLocale.h"
#include "corvel/values/VValue.h"

#include "tests/support/Adopted.h"
#include "tests/support/RecordingHeap.h"
#include "tests/support/TempFolderFixture.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace corv {
namespace {

using Units = std::u16string;
using test::StringOf;
using test::UnitsOf;

using Env = std::map<std::string, std::string>;

/// Sets the locale variables of the environment for the object's lifetime: every variable the
/// library reads is unset except the ones given, and all are put back afterwards.
class ScopedLocaleEnvironment {
public:
    // The keys of `values` must be names from kVariables: others would be set here but neither
    // saved nor put back by the destructor. Passing an empty map leaves all six variables unset,
    // which the "nothing set" cases use.
    explicit ScopedLocaleEnvironment(const Env& values) {
        // The process's current dialect is resolved once; resolve it from the real environment.
        VIntlMgr::ResolveDialectCode(DC_NONE);
        for (const char* name : kVariables) {
            // getenv points into the environment itself, and a later setenv or unsetenv may
            // invalidate that pointer, so the value is copied into a std::string before the
            // variable is removed.
            const char* old = std::getenv(name);
            if (old != nullptr)
                fSaved[name] = old;
            ::unsetenv(name);
        }
        // The given values go in only after the loop above has saved and cleared the whole list.
        // Setting them earlier would let that loop record them as the old values and then erase
        // them.
        for (const auto& value : values)
            ::setenv(value.first.c_str(), value.second.c_str(), 1);
    }
    // A name missing from fSaved was not set before, so it is unset again. A variable that was set
    // but empty is in the map with an empty string and comes back as set, which keeps the two
    // states apart.
    ~ScopedLocaleEnvironment() {
        for (const char* name : kVariables) {
            auto found = fSaved.find(name);
            if (found != fSaved.end())
                ::setenv(name, found->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    // A copy would carry the same saved values and put the environment back twice, the first time
    // while the other object still relies on its own settings.
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

private:
    // This list drives saving, clearing and restoring alike, so a variable added to a test case
    // must be added here too. Otherwise a value from the developer's shell could decide the
    // result.
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"};
    // Holds only the variables that existed at construction; absence from the map is what tells
    // the destructor to unset a name.
    std::map<std::string, std::string> fSaved;
};

/// Every test runs with a memory manager of its own, so that the manager's heap blocks are real.
class VIntlMgrTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after the body's locals,
    // so managers held in local references are released while it is still in place.
    test::StRecordingMemoryManager fMemory;
};

// ---------------------------------------------------------------------------------------------------------
// Creation

TEST_F(VIntlMgrTest, CreateTwiceGivesDistinctManagersAndCollators) {
    const VRefPtr<VIntlMgr> a = test::Adopted(VIntlMgr::Create(DC_FRENCH, DC_FRENCH, 1));
    const VRefPtr<VIntlMgr> b = test::Adopted(VIntlMgr::Create(DC_FRENCH, DC_FRENCH, 1));
    ASSERT_NE(a.Get(), nullptr);
    ASSERT_NE(b.Get(), nullptr);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_NE(a->GetCollator(), b->GetCollator());
    EXPECT_EQ(a->GetDialectCode(), DC_FRENCH);
    EXPECT_EQ(a->GetCollator()->GetDialectCode(), DC_FRENCH);
    // A count of 1 shows that the wrapper took over the reference that Create returned and did not
    // add one of its own.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->GetKeywordOptions(), VIntlMgr::kKeywordAlphaNum);
    // This is the default wildcard. The clone test relies on it to tell a copied collator setting
    // from a fresh one.
    EXPECT_EQ(a->GetWildChar(), u'@');
}

TEST_F(VIntlMgrTest, CreateFallsBackToKnownDialects) {
    struct DialectCase {
        const char* name;
        DialectCode dialect;
        DialectCode collation;
        DialectCode expectedDialect;
        DialectCode expectedCollation;
    };
    // A code holds its primary language in the low ten bits: 0x2C0C gives 0x00C, French, so an
    // unknown sublanguage falls back to plain French. 0x047F gives 0x07F, which matches no known
    // language, so it ends at 1033. 3084 is 0x0C0C, also French, but known in its own right and
    // therefore kept. Dialect and collation are settled separately, as the two Thai rows show.
    static constexpr DialectCase kCases[] = {
        {"unknown French sublanguage", 0x2C0C, 0x2C0C, DC_FRENCH, DC_FRENCH},
        {"unknown primary language", 0x047F, 0x047F, 1033, 1033},
        {"Thai collates as English", 1033, DC_THAI, 1033, 1033},
        {"only the collation of Thai is replaced", DC_THAI, 1031, DC_THAI, 1031},
        {"known sublanguage stays", 3084, 3084, 3084, 3084},
        {"rows whose primary language is 0", 8192, 8192, 8192, 8192},
    };
    for (const DialectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(c.dialect, c.collation, 1));
        ASSERT_NE(manager.Get(), nullptr);
        EXPECT_EQ(manager->GetDialectCode(), c.expectedDialect);
        EXPECT_EQ(manager->GetCollator()->GetDialectCode(), c.expectedCollation);
    }
}

TEST_F(VIntlMgrTest, TheCurrentDialectIsResolvedOnceAndKnown) {
    // DC_NONE, DC_USER and DC_SYSTEM all lead to the same process-wide dialect. Its value depends
    // on the machine, so the test compares the answers with each other and checks only that the
    // code is a known one.
    const DialectCode current = VIntlMgr::ResolveDialectCode(DC_NONE);
    EXPECT_TRUE(VIntlMgr::IsDialectCode(current));
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(DC_USER), current);
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(DC_SYSTEM), current);
    // Explicit codes pass through unchanged, even 0x2C0C, which Create would replace by DC_FRENCH.
    // Falling back to a known dialect is thus a step of Create and not of this method.
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(0x2C0C), 0x2C0Cu);
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(1036), 1036u);

    // Zero for both dialects asks Create for the current one, so the manager must report the code
    // resolved above.
    const VRefPtr<VIntlMgr> process = test::Adopted(VIntlMgr::Create(0, 0, 1));
    ASSERT_NE(process.Get(), nullptr);
    EXPECT_EQ(process->GetDialectCode(), current);
}

TEST_F(VIntlMgrTest, CloneCopiesTheLocaleStringsAndClonesTheCollator) {
    // The comma expected below comes from this locale and not from DC_FRENCH, so the environment
    // is pinned to keep the result independent of the machine.
    ScopedLocaleEnvironment environment(Env{{"LC_ALL", "fr_FR.UTF-8"}});
    const VRefPtr<VIntlMgr> original = test::Adopted(VIntlMgr::Create(DC_FRENCH, DC_FRENCH, 1));
    ASSERT_NE(original.Get(), nullptr);
    // A wildcard other than the default '@' is set on the original first. If Clone made a new
    // collator instead of copying this one, the copy would report '@' and the check below would
    // fail.
    original->GetCollator()->SetWildChar(u'*');
    const VRefPtr<VIntlMgr> copy = test::Adopted(original->Clone());
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_NE(copy->GetCollator(), original->GetCollator());
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetDialectCode(), DC_FRENCH);
    EXPECT_EQ(copy->GetWildChar(), u'*');
    EXPECT_EQ(UnitsOf(copy->GetDecimalSeparator()), u",");
    EXPECT_EQ(UnitsOf(copy->GetShortDatePattern()), UnitsOf(original->GetShortDatePattern()));
    EXPECT_EQ(copy->GetDateOrder(), original->GetDateOrder());
    // Resetting the copy brings back '@' there while the original keeps '*', which proves that the
    // two collators share no state.
    copy->Reset();
    EXPECT_EQ(copy->GetWildChar(), u'@');
    EXPECT_EQ(original->GetWildChar(), u'*');
}

// ---------------------------------------------------------------------------------------------------------
// Locale strings

struct LocaleCase {
    // The environment variable that carries the locale. The rows alternate between LC_ALL and
    // LANG, so both routes are exercised.
    const char* variable;
    const char* locale;
    const char16_t* decimal;
    const char16_t* grouping;
    const char16_t* currency;
    const char16_t* timeSeparator;
    const char16_t* dateSeparator;
    // Follows the locale's short time pattern: the rows with true have an `a` field in shortTime,
    // and those with false use H or HH. The am and pm strings are expected in either case.
    bool useAmPm;
    DateOrder order;
    const char16_t* shortDate;
    const char16_t* shortTime;
    const char16_t* am;
    const char16_t* pm;
};

TEST_F(VIntlMgrTest, LocaleStringsComeFromTheCurrentLocale) {
    // U+202F is a narrow no-break space, which looks like an ordinary space in failure output; it
    // separates French groups and precedes the `a` field in English times. The "C" row expects the
    // same strings as en_US. U+FFE5 is the full-width yen sign.
    static constexpr LocaleCase kCases[] = {
        {"LC_ALL", "en_US.UTF-8", u".", u",", u"$", u":", u"/", true, DO_MONTH_DAY_YEAR, u"M/d/yy", u"h:mm\u202Fa",
         u"AM", u"PM"},
        {"LC_ALL", "fr_FR.UTF-8", u",", u"\u202F", u"\u20AC", u":", u"/", false, DO_DAY_MONTH_YEAR, u"dd/MM/y",
         u"HH:mm", u"AM", u"PM"},
        {"LANG", "de_DE.UTF-8", u",", u".", u"\u20AC", u":", u".", false, DO_DAY_MONTH_YEAR, u"dd.MM.yy", u"HH:mm",
         u"AM", u"PM"},
        {"LC_ALL", "C", u".", u",", u"$", u":", u"/", true, DO_MONTH_DAY_YEAR, u"M/d/yy", u"h:mm\u202Fa", u"AM", u"PM"},
        {"LANG", "ja_JP.UTF-8", u".", u",", u"\uFFE5", u":", u"/", false, DO_YEAR_MONTH_DAY, u"y/MM/dd", u"H:mm",
         u"\u5348\u524D", u"\u5348\u5F8C"},
    };
    for (const LocaleCase& c : kCases) {
        SCOPED_TRACE(c.locale);
        // Declared before the manager and so destroyed after it: the locale stays in force through
        // creation and all the getters, and each turn of the loop starts from the restored
        // environment.
        ScopedLocaleEnvironment environment(Env{{c.variable, c.locale}});
        // The dialect does not choose the locale strings: the user's current locale does.
        const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1049, 1049, 1));
        ASSERT_NE(manager.Get(), nullptr);
        EXPECT_EQ(UnitsOf(manager->GetDecimalSeparator()), c.decimal);
        EXPECT_EQ(UnitsOf(manager->GetGroupingSeparator()), c.grouping);
        EXPECT_EQ(UnitsOf(manager->GetCurrencySymbol()), c.currency);
        EXPECT_EQ(UnitsOf(manager->GetTimeSeparator()), c.timeSeparator);
        EXPECT_EQ(UnitsOf(manager->GetDateSeparator()), c.dateSeparator);
        EXPECT_EQ(manager->UseAmPm(), c.useAmPm);
        EXPECT_EQ(manager->GetDateOrder(), c.order);
        EXPECT_EQ(UnitsOf(manager->GetShortDatePattern()), c.shortDate);
        EXPECT_EQ(UnitsOf(manager->GetShortTimePattern()), c.shortTime);
        EXPECT_EQ(UnitsOf(manager->GetAMString()), c.am);
        EXPECT_EQ(UnitsOf(manager->GetPMString()), c.pm);
        // The exact medium and long patterns are left open; the test only requires that each one
        // was filled in.
        EXPECT_FALSE(manager->GetMediumDatePattern().IsEmpty());
        EXPECT_FALSE(manager->GetLongDatePattern().IsEmpty());
        EXPECT_FALSE(manager->GetMediumTimePattern().IsEmpty());
        EXPECT_FALSE(manager->GetLongTimePattern().IsEmpty());
    }
}

TEST_F(VIntlMgrTest, LocaleVariablesTakeTheirOrderOfPrecedence) {
    struct PrecedenceCase {
        const char* name;
        std::map<std::string, std::string> values;
        const char16_t* decimal;
    };
    // The competing variables name locales with different decimal marks, so the mark tells which
    // one won. In the LC_COLLATE row the point is that of en_US, so LC_COLLATE decides over LANG.
    // A LANGUAGE list counts by its first entry, and with nothing set the point of English is
    // used.
    const PrecedenceCase kCases[] = {
        {"LC_ALL before LANG", {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, u","},
        {"LC_COLLATE is not the numbers' variable", {{"LC_COLLATE", "en_US.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, u"."},
        {"LC_CTYPE before LANG", {{"LC_CTYPE", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, u","},
        {"LANG before LANGUAGE", {{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "en_US"}}, u","},
        {"LANGUAGE alone", {{"LANGUAGE", "fr_FR:en_US"}}, u","},
        // Set but empty counts as not set.
        {"empty LC_ALL", {{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, u","},
        {"nothing set", {}, u"."},
    };
    for (const PrecedenceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedLocaleEnvironment environment(c.values);
        const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
        ASSERT_NE(manager.Get(), nullptr);
        EXPECT_EQ(UnitsOf(manager->GetDecimalSeparator()), c.decimal);
    }
}

TEST_F(VIntlMgrTest, CanonicalLanguageIdentifiersFromPOSIXNames) {
    struct NameCase {
        const char* name;
        const char* identifier;
    };
    // The encoding after '.' is dropped, and so is a modifier after '@' unless it names a script:
    // @latin becomes Latn. China and Taiwan turn into the scripts Hans and Hant, while Hong Kong
    // keeps its region. Letter case is normalized and '-' is accepted like '_'. Names that cannot
    // be a language, such as "1234" or the single letter "x", give an empty identifier.
    static constexpr NameCase kCases[] = {
        {"fr_FR.UTF-8@euro", "fr-FR"},
        {"C", "en-US"},
        {"POSIX", "en-US"},
        {"C.UTF-8", "en-US"},
        {"zh_CN.GB2312", "zh-Hans"},
        {"zh_TW.UTF-8", "zh-Hant"},
        {"zh_HK", "zh-HK"},
        {"sr_RS@latin", "sr-Latn"},
        {"de", "de"},
        {"pt-BR", "pt-BR"},
        {"EN_us", "en-US"},
        {"", ""},
        {"1234", ""},
        {"x", ""},
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XMacLocale::CanonicalLanguageIdentifier(c.name), c.identifier);
    }
}

// ---------------------------------------------------------------------------------------------------------
// System dialects

TEST_F(VIntlMgrTest, SystemUIDialectsFollowThePreferredLanguages) {
    struct UICase {
        const char* name;
        std::map<std::string, std::string> values;
        std::vector<DialectCode> codes;
        DialectCode first;
        bool ideographic;
    };
    // LANGUAGE comes before LANG here, the reverse of the order used for the locale strings. In
    // "zh_CN:fr:xx" the list order is kept and the unknown xx yields 1033. With nothing set the
    // list is empty, yet the single-code method still answers 1033, so callers must not expect the
    // first list entry to exist.
    const UICase kCases[] = {
        {"LANGUAGE list", {{"LANGUAGE", "zh_CN:fr:xx"}}, {2052, 1036, 1033}, 2052, true},
        {"LANGUAGE before LANG", {{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, {1041}, 1041, true},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {3084}, 3084, false},
        {"LANG alone", {{"LANG", "en_US.UTF-8"}}, {1033}, 1033, false},
        {"LANG with a region", {{"LANG", "de_CH.UTF-8"}}, {2055}, 2055, false},
        {"nothing set", {}, {}, 1033, false},
    };
    for (const UICase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedLocaleEnvironment environment(c.values);
        // The vector starts with a code that no row expects, so a method that appended instead of
        // replacing the contents would be caught.
        std::vector<DialectCode> codes = {99};
        VIntlMgr::GetSystemUIDialectCodes(codes);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(VIntlMgr::GetSystemUIDialectCode(), c.first);
        EXPECT_EQ(VIntlMgr::IsSystemUIDialectIdeographic(), c.ideographic);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Comparison through the manager

TEST_F(VIntlMgrTest, ComparisonsForwardToTheCollatorWithTheOptions) {
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
    ASSERT_NE(manager.Get(), nullptr);
    // Both texts have six units and differ in the case of the first letter and in two accents.
    // Default options ignore these differences and give 0; with the diacritical option the
    // accented text sorts after the plain one and gives 1.
    const Units text = u"R\u00E9sum\u00E9";
    const Units plain = u"resume";
    const Units pattern = u"res@";
    VCompareOptions options;
    EXPECT_EQ(manager->CompareString(text.data(), 6, plain.data(), 6, options), 0);
    options.SetDiacritical(true);
    EXPECT_EQ(manager->CompareString(text.data(), 6, plain.data(), 6, options), 1);
    options.SetDiacritical(false);
    // Without the like option the '@' of the pattern is an ordinary unit, so the texts differ.
    // With it, "res@" matches a text that begins with "res", accents still being ignored.
    EXPECT_NE(manager->CompareString(text.data(), 6, pattern.data(), 4, options), 0);
    options.SetLike(true);
    EXPECT_EQ(manager->CompareString(text.data(), 6, pattern.data(), 4, options), 0);
    // The last argument plays the part of the diacritical option: false ignores case and accents,
    // true makes the capital R and the accented e count, so the same pattern no longer matches.
    EXPECT_TRUE(manager->EqualString_Like(text.data(), 6, pattern.data(), 4, false));
    EXPECT_FALSE(manager->EqualString_Like(text.data(), 6, pattern.data(), 4, true));
    EXPECT_EQ(manager->CompareString_Like(text.data(), 6, pattern.data(), 4, false), 0);
    EXPECT_TRUE(manager->EqualString(text.data(), 6, plain.data(), 6, false));
    EXPECT_EQ(manager->CompareString(text.data(), 6, plain.data(), 6, true), 1);

    VString signature;
    manager->GetKewordAlgorithmSignature(signature);
    EXPECT_EQ(UnitsOf(signature), u"AlphaNum");
    // The same string is passed again and must be replaced, not extended, because the prefix is
    // expected at position 0.
    manager->GetStringComparisonAlgorithmSignature(signature);
    // rfind with a start position of 0 can only match at the very beginning, so this is a "starts
    // with" test. What follows the prefix is left open.
    EXPECT_EQ(UnitsOf(signature).rfind(u"system:", 0), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Characters

TEST_F(VIntlMgrTest, CharacterClassesFollowTheUnicodeCategories) {
    struct CharCase {
        UniChar c;
        bool alpha;
        bool digit;
        bool punctuation;
        bool space;
    };
    // IsDigit also takes digits outside ASCII and the superscript two. IsSpace takes the no-break
    // and zero-width spaces but not tab, line feed or carriage return, which belong to no class.
    // Symbols such as '$', a lone surrogate, 0 and 0xFFFF belong to none either.
    static constexpr CharCase kCases[] = {
        {u'a', true, false, false, false},    {u'Z', true, false, false, false},   {0x00E9, true, false, false, false},
        {0x0E01, true, false, false, false}, // Thai ko kai
        {0x4E2D, true, false, false, false},  {0xFFDC, true, false, false, false}, {u'7', false, true, false, false},
        {0x00B2, false, true, false, false}, // superscript two
        {0x0663, false, true, false, false},  {0xFF19, false, true, false, false}, {u'!', false, false, true, false},
        {u'@', false, false, true, false},    {0x00AB, false, false, true, false}, {0xFF61, false, false, true, false},
        {u' ', false, false, false, true},    {0x00A0, false, false, false, true}, {0x2003, false, false, false, true},
        {0x200B, false, false, false, true},  {0x3000, false, false, false, true}, {u'\t', false, false, false, false},
        {u'\n', false, false, false, false},  {u'\r', false, false, false, false}, {u'$', false, false, false, false},
        {0xD800, false, false, false, false}, {0, false, false, false, false},     {0xFFFF, false, false, false, false},
    };
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
    ASSERT_NE(manager.Get(), nullptr);
    for (const CharCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "unit " << std::hex << uint32_t(c.c));
        EXPECT_EQ(manager->IsAlpha(c.c), c.alpha);
        EXPECT_EQ(manager->IsDigit(c.c), c.digit);
        EXPECT_EQ(manager->IsPunctuation(c.c), c.punctuation);
        EXPECT_EQ(manager->IsSpace(c.c), c.space);
        // A dead character is whatever is neither letter nor digit, so spaces, punctuation and
        // control characters all count as dead.
        EXPECT_EQ(manager->_IsItaDeadChar(c.c), !c.alpha && !c.digit);
        // IsUpper and IsLower answer false and CharType answers 0 for all the rows, 'Z' and 'a'
        // included, so these answers carry no information about a character's case.
        EXPECT_FALSE(manager->IsUpper(c.c));
        EXPECT_FALSE(manager->IsLower(c.c));
        EXPECT_EQ(manager->CharType(c.c), 0);
    }
    EXPECT_EQ(manager->CharDigitValue(u'0'), 0);
    EXPECT_EQ(manager->CharDigitValue(u'9'), 9);
    // Only '0' to '9' have a value. U+0663 passes IsDigit above but gives -1 here, so a caller has
    // to check for -1 even after IsDigit returned true.
    EXPECT_EQ(manager->CharDigitValue(0x0663), -1);
    EXPECT_EQ(manager->CharDigitValue(u'a'), -1);
}

TEST_F(VIntlMgrTest, RangesTablesAreOrderedAndSearchedFromBothEnds) {
    for (const uint16_t* table : {VIntlMgr::GetUniAlphaRanges(), VIntlMgr::GetUniDigitRanges(),
                                  VIntlMgr::GetUniPunctRanges(), VIntlMgr::GetUniSpaceRanges()}) {
        // A table starts with the number of ranges and a pivot unit. The ranges follow as pairs of
        // first and last unit, both included, so range i is at positions 2 + 2i and 3 + 2i.
        const uint16_t count = table[0];
        ASSERT_GT(count, 0);
        for (uint16_t i = 0; i < count; ++i) {
            // Equality is allowed because a range may hold a single unit, such as 0x40 to 0x40 in
            // the table further down.
            EXPECT_LE(table[2 + 2 * i], table[3 + 2 * i]);
            if (i > 0) {
                // Position 1 + 2i is the last unit of the range before. Requiring a gap of at
                // least one unit means that neighbouring ranges have been merged, as the table
                // builder does with a run.
                EXPECT_GT(table[2 + 2 * i], table[1 + 2 * i] + 1); // disjoint and not adjacent
            }
        }
    }
    EXPECT_EQ(VIntlMgr::GetUniAlphaRanges()[2], 0x41);
    EXPECT_EQ(VIntlMgr::GetUniAlphaRanges()[3], 0x5A);
    EXPECT_EQ(VIntlMgr::GetUniDigitRanges()[2], 0x30);

    // A table of three ranges, pivot 0x50: units above it are searched from the last range down.
    static constexpr uint16_t kTable[] = {3, 0x50, 0x10, 0x1F, 0x40, 0x40, 0x60, 0x6F};
    struct TestCase {
        UniChar c;
        bool inRange;
    };
    // The units sit on the range ends and beside them. 0x41 and 0x5F lie in the same gap but on
    // opposite sides of the pivot 0x50, so the upward and the downward search must both recognize
    // a gap.
    static constexpr TestCase kCases[] = {{0x0F, false}, {0x10, true},  {0x1F, true},    {0x20, false},
                                          {0x40, true},  {0x41, false}, {0x5F, false},   {0x60, true},
                                          {0x6F, true},  {0x70, false}, {0xFFFF, false}, {0, false}};
    for (const TestCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "unit " << std::hex << uint32_t(c.c));
        EXPECT_EQ(VIntlMgr::_CharTest(c.c, kTable), c.inRange);
    }
    static constexpr uint16_t kEmpty[] = {0, 0};
    // A count of 0 and a null table both mean that no unit is in range; neither may lead to
    // reading a pair.
    EXPECT_FALSE(VIntlMgr::_CharTest(0, kEmpty));
    EXPECT_FALSE(VIntlMgr::_CharTest(u'a', nullptr));
}

TEST_F(VIntlMgrTest, FillOneRangesArrayBuildsTheTableLayout) {
    // One flag word per UTF-16 unit, 0x10000 in all. The second argument of the builder is a bit
    // mask, so the value 3 at unit 10 matches mask 1 and the value 2 at unit 11 does not.
    std::vector<uint16_t> flags(0x10000, 0);
    flags[0] = 1; // a run never begins at unit 0
    flags[1] = 1;
    flags[2] = 1;
    flags[10] = 3;
    flags[11] = 2; // not of the mask
    // A run that reaches the last unit has no unmarked unit after it to end it, so the builder
    // must close it when the flags run out.
    flags[0xFFFF] = 1;
    uint16_t* table = VIntlMgr::_FillOneRangesArray(flags.data(), 1);
    ASSERT_NE(table, nullptr);
    const std::vector<uint16_t> got(table, table + 2 + 2 * table[0]);
    // Three runs: 1 to 2, 10 alone and 0xFFFF alone. The pivot is the mean of their first units,
    // (1 + 10 + 65535) / 3 = 21848 after rounding down. The sum 65546 exceeds 16 bits, so it has
    // to be added up in a wider type.
    const std::vector<uint16_t> expected = {3, uint16_t((1 + 10 + 0xFFFF) / 3), 1, 2, 10, 10, 0xFFFF, 0xFFFF};
    EXPECT_EQ(got, expected);
    // The table belongs to the caller and has to be returned through VMemory.
    VMemory::DisposePtr(table);

    std::vector<uint16_t> none(0x10000, 0);
    // Flags without a match still give a table and not null. Its pivot is simply 0, since there is
    // no number of runs to divide by.
    table = VIntlMgr::_FillOneRangesArray(none.data(), 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 0);
    VMemory::DisposePtr(table);

    VIntlMgr::_FillRangesArrays(); // leaves no result and frees its block
}

TEST_F(VIntlMgrTest, MacCharacterKinds) {
    struct MacCase {
        uint8_t c;
        // Indexed by the `kind` argument, 0 to 5.
        bool kinds[6];
    };
    // The kinds are nested only in part. '5' is in kind 5 but not in kinds 2 and 4, where 'a' and
    // '_' are. Bytes 0x80, 0xAE and 0xCF reach kinds 0 to 2, while 0xD0 is left with kind 0. Tab
    // and carriage return are in kind 0, line feed in none.
    static constexpr MacCase kCases[] = {
        {'\t', {true, false, false, false, false, false}},  {'\r', {true, false, false, false, false, false}},
        {'\n', {false, false, false, false, false, false}}, {' ', {true, false, false, false, false, false}},
        {0x7F, {false, false, false, false, false, false}}, {'a', {true, true, true, true, true, false}},
        {'5', {true, true, false, true, false, true}},      {'_', {true, true, true, true, true, false}},
        {0x80, {true, true, true, false, false, false}},    {0xAE, {true, true, true, false, false, false}},
        {0xCF, {true, true, true, false, false, false}},    {0xD0, {true, false, false, false, false, false}},
    };
    for (const MacCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << uint32_t(c.c));
        for (int32_t kind = 0; kind < 6; ++kind)
            EXPECT_EQ(VIntlMgr::IsAMacCharacter(c.c, kind), c.kinds[kind]) << "kind " << kind;
        // 6 is the first number past the known kinds and must answer false for all bytes, even for
        // 'a', which belongs to most kinds.
        EXPECT_FALSE(VIntlMgr::IsAMacCharacter(c.c, 6));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Case mapping

TEST_F(VIntlMgrTest, ToUpperLowerCaseMapsWithoutLanguageRules) {
    struct CaseCase {
        Units text;
        bool upper;
        Units expected;
    };
    // One unit can become several, so the result may be longer than the text: the sharp s turns 6
    // units into 7, and U+0390 becomes three units when upper-cased.
    const CaseCase kCases[] = {
        {u"stra\u00DFe", true, u"STRASSE"},
        {u"\u00C9T\u00C9 Istanbul", false, u"\u00E9t\u00E9 istanbul"},
        {u"i", true, u"I"},             // no Turkish dotted capital
        {u"\u0130", false, u"i\u0307"}, // the dotted capital lower-cases to two units
        {u"", true, u""},
        // Longer results than the short buffer: 255 units that map to 3 each, and longer texts.
        {Units(255, u'\u0390'), true,
         [] {
             // Builds the 255 × 3 = 765 expected units. The string constructor can repeat a single
             // unit only, not a group of three.
             Units u;
             for (int i = 0; i < 255; ++i)
                 u += u"\u0399\u0308\u0301";
             return u;
         }()},
        {Units(300, u'\u0390'), true,
         [] {
             // The same for 300 units, which gives 900.
             Units u;
             for (int i = 0; i < 300; ++i)
                 u += u"\u0399\u0308\u0301";
             return u;
         }()},
        {Units(1000, u'x'), true, Units(1000, u'X')},
    };
    // Turkish: the mapping does not follow it.
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1055, 1055, 1));
    ASSERT_NE(manager.Get(), nullptr);
    for (const CaseCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "length " << c.text.size());
        VString s = StringOf(c.text);
        // The string is changed in place, so its old contents are gone afterwards unless the
        // mapping fails.
        manager->ToUpperLowerCase(s, false, c.upper);
        EXPECT_EQ(UnitsOf(s), c.expected);
    }
}

TEST_F(VIntlMgrTest, ToUpperLowerCaseLeavesTheTextWhenMemoryFails) {
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
    ASSERT_NE(manager.Get(), nullptr);
    VString s = StringOf(Units(400, u'a'));
    // The limit starts only after the manager and the string exist. The 400 units take 800 bytes
    // and have to be there first, or the test would fail in its set-up and not in the mapping.
    fMemory.RefuseAbove(1000);
    manager->ToUpperLowerCase(s, false, true);
    // The method returns nothing, so unchanged text is the only sign of failure a caller gets.
    EXPECT_EQ(UnitsOf(s), Units(400, u'a'));
    // Lifts the limit again, so that nothing done while the test winds down is refused.
    fMemory.RefuseAbove(UINT32_MAX);
}

TEST_F(VIntlMgrTest, XMacToUpperLowerCaseReportsTheWholeLength) {
    const Units text = u"\u00DF\u00DF\u00DF";
    UniChar out[4] = {0, 0, 0, 0};
    // In and out: the room in units on entry, the length of the whole result on return.
    int32_t capacity = 4;
    EXPECT_TRUE(XMacIntlMgr::ToUpperLowerCase(text.data(), 3, out, capacity, true));
    // Three sharp s become six S, and that full length is reported although only four fitted. The
    // call still returns true, so a caller has to compare the length with its room to notice a cut
    // result.
    EXPECT_EQ(capacity, 6);
    // The four units are filled completely with no terminator, which is why the string is built
    // with an explicit length.
    EXPECT_EQ(Units(out, 4), u"SSSS");
    capacity = 0;
    EXPECT_TRUE(XMacIntlMgr::ToUpperLowerCase(text.data(), 0, out, capacity, true));
    EXPECT_EQ(capacity, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Words

TEST_F(VIntlMgrTest, WordBoundariesOfAlphaNum) {
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(DC_FRENCH, DC_FRENCH, 1));
    ASSERT_NE(manager.Get(), nullptr);
    // A leftover entry shows that the method replaces the vector's contents. Ranges are a start
    // counted from 1 and a length.
    std::vector<VTextRange> words = {{9, 9}};
    EXPECT_TRUE(manager->GetWordBoundariesWithOptions(StringOf(u"l'\u00E9t\u00E9, 2024"), words, 1));
    // The apostrophe, the comma and the space separate words: l is at 1, the accented word at 3 to
    // 5 and 2024 at 8 to 11.
    EXPECT_EQ(words, (std::vector<VTextRange>{{1, 1}, {3, 3}, {8, 4}}));

    EXPECT_TRUE(manager->GetWordBoundariesWithOptions(StringOf(u"  \u2019x\u00B2y\t"), words, 1));
    // The superscript two counts as a digit and so does not split the word: x, it and y at 4 to 6
    // form one range. The leading typographic apostrophe and the trailing tab stay outside.
    EXPECT_EQ(words, (std::vector<VTextRange>{{4, 3}}));

    // An option value that is not supported returns false and still empties the vector, so words
    // of an earlier call cannot be mistaken for a result.
    EXPECT_FALSE(manager->GetWordBoundariesWithOptions(StringOf(u"word"), words, 2));
    EXPECT_TRUE(words.empty());
    words = {{1, 1}};
    // Empty text is a success with no words, not a failure.
    EXPECT_TRUE(manager->GetWordBoundariesWithOptions(VString(), words, 0));
    EXPECT_TRUE(words.empty());
}

TEST_F(VIntlMgrTest, FindWordFindsWholeWordsOnly) {
    struct WordCase {
        const char* name;
        const char16_t* text;
        const char16_t* word;
        bool like;
        bool diacritical;
        bool found;
    };
    // In "achat, chat" the first occurrence lies inside a word, so the search has to go on to the
    // one at 8. With like, the wildcard stands for the rest of the word: "@ats" fits "chats", but
    // "@at" does not because the s is left over. The diacritical option makes case count as well
    // as accents.
    static constexpr WordCase kCases[] = {
        {"word", u"le chat noir", u"chat", false, true, true},
        {"plural is another word", u"les chats noirs", u"chat", false, true, false},
        {"after a punctuation", u"achat, chat", u"chat", false, true, true},
        {"case ignored", u"chat", u"CHAT", false, false, true},
        {"case counted", u"chat", u"CHAT", false, true, false},
        {"accents ignored", u"l'\u00E9t\u00E9, 2024", u"ete", false, false, true},
        {"accents counted", u"l'\u00E9t\u00E9, 2024", u"ete", false, true, false},
        {"like: begins a word", u"les chats noirs", u"chat@", true, true, true},
        {"like: ends a word", u"les chats noirs", u"@ats", true, true, true},
        {"like: does not end a word", u"les chats noirs", u"@at", true, true, false},
        {"no like: the wildcard is a unit", u"les chats noirs", u"chat@", false, true, false},
        {"empty word", u"les chats noirs", u"", false, true, false},
        {"empty text", u"", u"chat", false, true, false},
    };
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(DC_FRENCH, DC_FRENCH, 1));
    ASSERT_NE(manager.Get(), nullptr);
    for (const WordCase& c : kCases) {
        SCOPED_TRACE(c.name);
        VCompareOptions options;
        options.SetLike(c.like);
        options.SetDiacritical(c.diacritical);
        EXPECT_EQ(manager->FindWord(StringOf(c.text), StringOf(c.word), options), c.found);
    }
}

TEST_F(VIntlMgrTest, FindStringsKeepsMatchesByMode) {
    struct ModeCase {
        int32_t mode;
        std::vector<VTextRange> matches;
    };
    // "cat concat cats": matches at 1, 8 and 12; the words are {1,3}, {5,6} and {12,4}.
    const ModeCase kCases[] = {
        {4, {{1, 3}, {8, 3}, {12, 3}}}, {0, {{1, 3}, {8, 3}, {12, 3}}}, {3, {{1, 3}}},
        {5, {{1, 3}, {12, 3}}},         {6, {{1, 3}, {8, 3}}},
    };
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
    ASSERT_NE(manager.Get(), nullptr);
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        std::vector<VTextRange> matches = {{7, 7}};
        manager->FindStrings(StringOf(u"cat concat cats"), StringOf(u"CAT"), c.mode, false, matches);
        EXPECT_EQ(matches, c.matches);
    }
    // With the fourth argument true, case counts and "CAT" is not found; the old entry must still
    // be removed.
    std::vector<VTextRange> matches = {{7, 7}};
    manager->FindStrings(StringOf(u"cat concat cats"), StringOf(u"CAT"), 4, true, matches);
    EXPECT_TRUE(matches.empty());
    manager->FindStrings(StringOf(u"Stra\u00DFe und Strasse"), StringOf(u"ss"), 4, false, matches);
    // A match has the length it covers in the text, not that of the search string: the single
    // sharp s at 5 equals "ss" and gives length 1, while the two letters at 16 give length 2.
    EXPECT_EQ(matches, (std::vector<VTextRange>{{5, 1}, {16, 2}}));
    manager->FindStrings(StringOf(u"text"), VString(), 4, false, matches);
    EXPECT_TRUE(matches.empty());
}

TEST_F(VIntlMgrTest, ApostropheFollowedByVowel) {
    struct ApostropheCase {
        const char* name;
        const char16_t* text;
        VIndex index;
        VIndex length;
        bool expected;
    };
    // The index counts from 1. In the rows answered true the range's second unit is a straight or
    // typographic apostrophe and its fourth is E, O or Y, whatever the third is. A range of 3 does
    // not reach that unit, and one that goes past the text answers false.
    static constexpr ApostropheCase kCases[] = {
        {"accented capital vowel", u"l'\u00C9cole", 1, 4, false},
        {"vowel then capital", u"x'aEx", 1, 4, true},
        {"typographic apostrophe", u"x\u2019bOx", 1, 4, true},
        {"y counts as a vowel", u"x'bYz", 1, 4, true},
        {"consonants", u"x'bcz", 1, 4, false},
        {"range too short", u"x'aex", 1, 3, false},
        {"apostrophe not second", u"xa'ex", 1, 4, false},
        {"range beyond the text", u"x'", 1, 9, false},
        {"index beyond the text", u"x'abc", 9, 4, false},
    };
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1033, 1033, 1));
    ASSERT_NE(manager.Get(), nullptr);
    for (const ApostropheCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->_HasApostropheSecondFollowedByVowel(StringOf(c.text), c.index, c.length), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Leftovers of the interface

TEST_F(VIntlMgrTest, BidiRunsAreOneRunAtTheBaseParity) {
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(1025, 1025, 1));
    ASSERT_NE(manager.Get(), nullptr);
    const Units text = u"abc\r";
    std::vector<VBidiRun> runs(3);
    // Both vectors come in with the wrong size and values, so the checks below show that they are
    // replaced: one run and a single level of 0.
    std::vector<uint8_t> levels = {7, 7};
    // The base level 3 is odd, so the method returns 1 and the run gets level 1. The run covers 3
    // of the 4 units, leaving out the closing carriage return.
    EXPECT_EQ(manager->GetBidiRuns(text.data(), 4, runs, levels, 3, true), 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].fStart, 0);
    EXPECT_EQ(runs[0].fLength, 3);
    EXPECT_EQ(runs[0].fEmbeddingLevel, 1);
    EXPECT_EQ(levels, std::vector<uint8_t>{0});
    // Level 2 is even and gives 0, even for this Arabic manager, and now the carriage return is
    // part of the run.
    EXPECT_EQ(manager->GetBidiRuns(text.data(), 4, runs, levels, 2, false), 0);
    EXPECT_EQ(runs[0].fLength, 4);
}

TEST_F(VIntlMgrTest, DebugConvertStringCopiesOnlyBetweenEqualSets) {
    const char source[] = "abcdef";
    char destination[4] = {0, 0, 0, 0};
    // In and out: the room in the destination on entry, the number of bytes copied on return.
    int32_t length = 4;
    // Equal set numbers, 7 and 7, allow a plain copy, cut to the 4 bytes of room. No terminator is
    // written, so the result is read with its length.
    EXPECT_TRUE(VIntlMgr::DebugConvertString(source, 6, 7, destination, length, 7));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(destination, 4), "abcd");
    length = 4;
    EXPECT_FALSE(VIntlMgr::DebugConvertString(source, 6, 7, destination, length, 9));
    // A refused conversion leaves the length as it was, so the return value is what tells success
    // from failure.
    EXPECT_EQ(length, 4);
}

TEST_F(VIntlMgrTest, NoOptionalTextLibraries) {
    EXPECT_FALSE(VIntlMgr::sICU_Available);
    EXPECT_EQ(VIntlMgr::_GetMecabModel(), nullptr);
    VIntlMgr::_InitICU();
    VIntlMgr::_InitMeCab();
    VIntlMgr::ICU_Cleanup(); // must not end the Unicode library: the comparisons below still work
    // The collator is made after the cleanup and without a manager, so creating it and comparing
    // with it both have to work at that point.
    const VRefPtr<VCollator> collator = test::Adopted<VCollator>(VCollator_system::Create(1033, nullptr));
    ASSERT_TRUE(collator);
    const Units a = u"a";
    const Units b = u"b";
    EXPECT_EQ(collator->CompareString(a.data(), 1, b.data(), 1, true), -1);
}

} // namespace
} // namespace corv

// ---- Localization folders ----------------------------------------------------------------------------------

namespace corv {
namespace {

// The tests below need real folders on disk and work through static methods, so they use the
// temporary folder fixture and create no manager.
class VIntlMgrLocalizationTest : public test::TempFolderTest {
protected:
    static std::string NameOf(const VFolder& folder) {
        VString name;
        folder.GetName(name);
        return test::UTF8(name);
    }
};

TEST_F(VIntlMgrLocalizationTest, FoldersOfADialectThatExistInTheFolderPart) {
    MakeFolder("Resources");
    MakeFolder("Resources/English.lproj");
    MakeFolder("Resources/en.lproj");
    MakeFolder("Resources/fr.lproj");
    std::vector<VRefPtr<VFolder>> folders;
    // The folder part of a file path is searched.
    ASSERT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, FilePath("Resources/Info.plist"), folders));
    ASSERT_EQ(folders.size(), 2u);
    // The short name comes first although English.lproj was created first: the order is that of
    // the names tried for the dialect, not that of the disk.
    EXPECT_EQ(NameOf(*folders[0]), "en.lproj");
    EXPECT_EQ(NameOf(*folders[1]), "English.lproj");
    // The vector is not emptied first.
    EXPECT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(3084, FolderPath("Resources"), folders));
    // 3084 finds the folder of its language, fr.lproj, which is added after the two English ones.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(NameOf(*folders[2]), "fr.lproj");

    std::vector<VRefPtr<VFolder>> none;
    // No result in three ways: a known dialect without a folder, an empty path and a code that is
    // no dialect. Each returns false and adds nothing.
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(1041, FolderPath("Resources"), none));
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, VFilePath(), none));
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(1, FolderPath("Resources"), none));
    EXPECT_TRUE(none.empty());
}

TEST_F(VIntlMgrLocalizationTest, FileOfTheLegacyFolderFirst) {
    MakeFolder("R");
    MakeFolder("R/en.lproj");
    MakeFolder("R/English.lproj");
    // Strings.txt exists in both folders and OnlyHere.txt in one, so the rows can tell the
    // preferred folder from the fallback.
    WriteFile("R/en.lproj/Strings.txt", "en");
    WriteFile("R/en.lproj/OnlyHere.txt", "en");
    WriteFile("R/English.lproj/Strings.txt", "English");
    struct Row {
        const char* fileName;
        DialectCode code;
        const char* foundIn; // empty: no file
        // Whether a folder of the dialect exists, reported apart from the file: Missing.txt has
        // folders but no file, while 1041 has neither.
        bool foldersFound;
    };
    // For files English.lproj is preferred over en.lproj, the reverse of the order in which the
    // folder list returns them.
    const Row rows[] = {
        {"Strings.txt", 1033, "English.lproj", true},
        {"OnlyHere.txt", 1033, "en.lproj", true},
        {"Missing.txt", 1033, "", true},
        {"Strings.txt", 1041, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileName);
        // Starts as the opposite of the expected answer, so the check fails if the call does not
        // write it.
        bool found = !row.foldersFound;
        VRefPtr<VFile> file;
        // The returned file carries a reference for the caller; Adopt takes it over, so the file
        // is released at the end of each turn.
        file.Adopt(VIntlMgr::RetainLocalizationFile(FolderPath("R"), test::Text(row.fileName), row.code, &found));
        EXPECT_EQ(found, row.foldersFound);
        // Stops the test on a mismatch.
        ASSERT_EQ(bool(file), row.foundIn[0] != 0);
        if (file) {
            EXPECT_EQ(test::UTF8(file->GetPath().GetPath()),
                      test::UTF8(FilePath(std::string("R/") + row.foundIn + "/" + row.fileName).GetPath()));
        }
    }
    VRefPtr<VFile> file;
    // The last argument is optional: null means that the caller does not want to know about the
    // folders.
    file.Adopt(VIntlMgr::RetainLocalizationFile(FolderPath("R"), VString(L"Strings.txt"), 1033, nullptr));
    EXPECT_TRUE(file);
}

} // namespace
} // namespace corv
