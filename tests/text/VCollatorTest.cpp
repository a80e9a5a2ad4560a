// Tests of the collator: linguistic comparison and search, begins/ends tests and LIKE matching.
#include "corvel/text/VCollator.h"

#include "corvel/text/VString.h"

#include "tests/support/Adopted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using Units = std::u16string;

/// A collator of English (United States) over the system comparison.
class VCollatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Adopt takes over the reference that Create hands out without adding one;
        // CreateSetsDialectWildcardAndOptions relies on this when it expects a count of 1.
        fCollator.Adopt(VCollator_system::Create(DC_ENGLISH_US, nullptr));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use fCollator without checking it again.
        ASSERT_TRUE(fCollator);
    }

    // Like the helpers below, this passes lengths in UTF-16 units taken from the strings. The
    // tests compare the answer with exactly -1, 0 or 1, not just with its sign.
    int32_t Compare(const Units& a, const Units& b, bool diacritical) {
        return fCollator->CompareString(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), diacritical);
    }
    bool Like(const Units& text, const Units& pattern, bool diacritical) {
        return fCollator->EqualString_Like(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                           diacritical);
    }
    // The answer is a position counted from 1, with 0 for no match; `length` receives how many
    // units of the text were matched.
    int32_t Find(const Units& text, const Units& pattern, bool diacritical, int32_t* length) {
        return fCollator->FindString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                     diacritical, length);
    }
    // The search is for the last occurrence, but the position is still counted from the start of
    // the text: "bc" in "abcabc" is at 5.
    int32_t FindLast(const Units& text, const Units& pattern, bool diacritical, int32_t* length) {
        return fCollator->ReversedFindString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                             diacritical, length);
    }

    // GoogleTest makes a new fixture for each test, so a wildcard changed by one test does not
    // reach the next.
    VRefPtr<VCollator> fCollator;
};

/// A system collator whose wildcard counts only at the ends of a pattern (options bit 1).
class EndsOnlyCollator : public VCollator_system {
public:
    // The bit is added to the options that the base constructor set, so the rest of the collator's
    // behaviour stays that of the plain one.
    EndsOnlyCollator() : VCollator_system(DC_ENGLISH_US, nullptr) { fOptions |= kOptionWildCharOnlyAtEnds; }
};

/// A new EndsOnlyCollator, held.
VRefPtr<VCollator> NewEndsOnlyCollator() { return test::Adopted<VCollator>(new EndsOnlyCollator()); }

// ---------------------------------------------------------------------------------------------------------
// Comparison

struct CompareCase {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    // Counts case as well as accents: "ABC" equals "abc" when this is false and sorts after it
    // when true.
    bool diacritical;
    // The order of `a` relative to `b`: -1, 0 or 1.
    int32_t expected;
};

// Each row is checked through two entry points: the order itself, and EqualString, which has to be
// true exactly where the order is 0. That catches an equality test that departs from the
// comparison, for instance on full-width letters or decomposed accents.
TEST_F(VCollatorTest, CompareStringOrdersEmptyTextsFirstAndFollowsTheFlag) {
    static constexpr CompareCase kCases[] = {
        {"empty text first", u"", u"a", true, -1},
        {"empty text last", u"a", u"", true, 1},
        {"two empty texts", u"", u"", false, 0},
        {"case ignored", u"ABC", u"abc", false, 0},
        {"case counted", u"ABC", u"abc", true, 1},
        {"accents ignored", u"\u00E9t\u00E9", u"ete", false, 0},
        {"accents counted", u"\u00E9t\u00E9", u"ete", true, 1},
        {"letters before case, ignoring", u"a", u"B", false, -1},
        {"letters before case, counting", u"a", u"B", true, -1},
        // Width is ignored either way: full-width letters equal their usual forms.
        {"full width", u"\uFF21\uFF22\uFF23", u"ABC", true, 0},
        // A composed and a decomposed e with acute accent are the same text.
        {"composed and decomposed", u"caf\u00E9", u"cafe\u0301", true, 0},
    };
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare(c.a, c.b, c.diacritical), c.expected);
        // The rows hold zero-terminated literals, so a temporary Units measures each one in units.
        EXPECT_EQ(
            fCollator->EqualString(c.a, int32_t(Units(c.a).size()), c.b, int32_t(Units(c.b).size()), c.diacritical),
            c.expected == 0);
    }
}

TEST_F(VCollatorTest, AWidthFormAnywhereInAShortOrLongTextIsFolded) {
    // Each length around the comparison's steps of four units and two, each place in the text, in either
    // text: one full-width letter (above U+8000) or the ideographic space (U+3000, the lowest form).
    const struct {
        const char* name;
        char16_t wide;
        char16_t narrow;
    } forms[] = {{"full-width A", u'\uFF21', u'A'}, {"ideographic space", u'\u3000', u' '}};
    for (const auto& form : forms) {
        // Lengths 1 to 9 leave every remainder of a step of four, with and without a full step
        // before it, and 9 is two steps and one unit over. They hold 1 + 2 + ... + 9 = 45 places,
        // so the two forms make 90 texts.
        for (size_t length = 1; length <= 9; ++length) {
            for (size_t place = 0; place < length; ++place) {
                SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(place) + " of " + std::to_string(length));
                // The two texts are equal but for the one place set below, so a width form missed
                // at that place is the only thing that can make them differ.
                Units wide(length, u'b');
                Units narrow(length, u'b');
                wide[place] = form.wide;
                narrow[place] = form.narrow;
                EXPECT_EQ(Compare(wide, narrow, true), 0);
                // The arguments are exchanged because the folding has to work whichever side holds
                // the width form.
                EXPECT_EQ(Compare(narrow, wide, true), 0);
                // The folded form is not an ignored one: the text still differs from one without it.
                Units other = narrow;
                other[place] = u'c';
                EXPECT_EQ(Compare(wide, other, true), -1); // 'A' and the space sort before 'c'
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Search

struct FindCase {
    const char* name;
    const char16_t* text;
    const char16_t* pattern;
    bool diacritical;
    // Counted in units from 1; 0 means that the pattern is absent.
    int32_t position;
    int32_t length;
    // The answer of the backward search, equal to `position` when there is a single occurrence.
    int32_t lastPosition;
    int32_t lastLength;
};

TEST_F(VCollatorTest, FindStringAnswersPositionsAndMatchedLengths) {
    static constexpr FindCase kCases[] = {
        {"two occurrences", u"abcabc", u"bc", true, 2, 2, 5, 2},
        {"absent", u"abcabc", u"xy", true, 0, 0, 0, 0},
        {"accents ignored", u"Le CAF\u00C9 ou le caf\u00E9", u"cafe", false, 4, 4, 15, 4},
        {"accents counted", u"Le CAF\u00C9 ou le caf\u00E9", u"caf\u00E9", true, 15, 4, 15, 4},
        // The matched text need not be as long as the pattern: the sharp s stands for "ss".
        {"sharp s for ss", u"Stra\u00DFe", u"SS", false, 5, 1, 5, 1},
        {"full-width text", u"\uFF28\uFF45\uFF4C\uFF4C\uFF4F world", u"Hello", true, 1, 5, 1, 5},
        {"overlapping occurrences", u"aaaa", u"aa", true, 1, 2, 3, 2},
        // An empty pattern is found at the start of a non-empty text, with length 0.
        {"empty pattern", u"abc", u"", true, 1, 0, 1, 0},
        {"empty text", u"", u"abc", true, 0, 0, 0, 0},
        {"both empty", u"", u"", true, 0, 0, 0, 0},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // -1 is no possible length, so a search that finds nothing but leaves the output unwritten
        // fails here; it has to store 0.
        int32_t length = -1;
        EXPECT_EQ(Find(c.text, c.pattern, c.diacritical, &length), c.position);
        EXPECT_EQ(length, c.length);
        length = -1;
        EXPECT_EQ(FindLast(c.text, c.pattern, c.diacritical, &length), c.lastPosition);
        EXPECT_EQ(length, c.lastLength);
    }
}

TEST_F(VCollatorTest, FindStringAcceptsANullLengthOutput) {
    const Units text = u"xxabc";
    const Units pattern = u"ABC";
    // "abc" starts at the third unit of "xxabc". The next call counts case, finds no "ABC" and
    // answers 0, so both outcomes are tried with a null length.
    EXPECT_EQ(fCollator->FindString(text.data(), 5, pattern.data(), 3, false, nullptr), 3);
    EXPECT_EQ(fCollator->FindString(text.data(), 5, pattern.data(), 3, true, nullptr), 0);
}

struct EndsCase {
    const char* name;
    const char16_t* text;
    const char16_t* pattern;
    bool diacritical;
    bool begins;
    // 0 both for a failed test and for an empty pattern that matches; `begins` tells the two
    // apart. The same holds for `endsLength` and `ends`.
    int32_t beginsLength;
    bool ends;
    int32_t endsLength;
};

TEST_F(VCollatorTest, BeginsAndEndsWithStringAnswerTheMatchedLength) {
    static constexpr EndsCase kCases[] = {
        {"ends only", u"abcabc", u"bc", true, false, 0, true, 2},
        {"begins only", u"abcabc", u"ab", true, true, 2, false, 0},
        {"neither", u"abcab", u"bc", true, false, 0, false, 0},
        {"empty pattern", u"abc", u"", true, true, 0, true, 0},
        {"both empty", u"", u"", true, true, 0, true, 0},
        {"empty text", u"", u"a", true, false, 0, false, 0},
        {"accents ignored", u"\u00C9t\u00E9", u"ete", false, true, 3, true, 3},
        {"accents counted at the end", u"\u00C9t\u00E9", u"\u00E9", true, false, 0, true, 1},
    };
    for (const EndsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Units text = c.text;
        const Units pattern = c.pattern;
        int32_t length = -1;
        EXPECT_EQ(fCollator->BeginsWithString(text.data(), int32_t(text.size()), pattern.data(),
                                              int32_t(pattern.size()), c.diacritical, &length),
                  c.begins);
        EXPECT_EQ(length, c.beginsLength);
        // Reset so that the length left by BeginsWithString cannot pass for the answer of
        // EndsWithString.
        length = -1;
        EXPECT_EQ(fCollator->EndsWithString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                            c.diacritical, &length),
                  c.ends);
        EXPECT_EQ(length, c.endsLength);
    }
}

// ---------------------------------------------------------------------------------------------------------
// LIKE

struct LikeCase {
    const char* name;
    const char16_t* text;
    const char16_t* pattern;
    bool diacritical;
    bool matches;
};

// The last segment of a pattern without a trailing wildcard has to lie at the end of the text. For
// "a@bc" on "abcbcbc", stopping at the first "bc" would leave "bcbc" over and refuse the text; the
// match has to take the one at units 6 and 7. "a@c@e" on "abXcYeZ" fails by the same rule, since Z
// follows the last segment.
TEST_F(VCollatorTest, EqualStringLikeWithWildcardsAnywhere) {
    static constexpr LikeCase kCases[] = {
        // The wildcard alone matches every text, the empty one included.
        {"wildcard alone, empty text", u"", u"@", true, true},
        {"wildcard alone", u"anything at all", u"@", true, true},
        {"wildcards alone, empty text", u"", u"@@@", true, true},
        // At the end: texts that begin with the rest.
        {"end: begins with the rest", u"abcdef", u"abc@", true, true},
        {"end: the rest alone", u"abc", u"abc@", true, true},
        {"end: does not begin with it", u"xabc", u"abc@", true, false},
        // At the start: texts that end with the rest.
        {"start: ends with the rest", u"xyzabc", u"@abc", true, true},
        {"start: the rest alone", u"abc", u"@abc", true, true},
        {"start: does not end with it", u"abcx", u"@abc", true, false},
        // At both ends: texts that contain the rest.
        {"both: contains the rest", u"xxabcxx", u"@abc@", true, true},
        {"both: does not contain it", u"xxabxcx", u"@abc@", true, false},
        // In the middle.
        {"middle: two gaps", u"abXcYe", u"a@c@e", true, true},
        {"middle: empty gaps", u"ace", u"a@c@e", true, true},
        {"middle: last segment missing", u"abXcY", u"a@c@e", true, false},
        {"middle: more after the last segment", u"abXcYeZ", u"a@c@e", true, false},
        {"middle: last segment at its last occurrence", u"abcbcbc", u"a@bc", true, true},
        {"middle: trailing wildcard", u"ab", u"a@b@", true, true},
        // Case and diacritics follow the flag, in the fast ASCII walk and in the linguistic rest.
        {"case ignored", u"ABC", u"abc", false, true},
        {"case counted", u"ABC", u"abc", true, false},
        {"accents ignored before a wildcard", u"\u00C9T\u00C9 2024", u"ete@", false, true},
        {"accents counted before a wildcard", u"\u00C9T\u00C9 2024", u"ete@", true, false},
        {"accented pattern", u"\u00E9t\u00E9 2024", u"\u00E9t\u00E9@", true, true},
        {"accents ignored around a wildcard", u"caf\u00E9 cr\u00E8me", u"caf@creme", false, true},
        {"accents counted around a wildcard", u"caf\u00E9 cr\u00E8me", u"caf@creme", true, false},
        {"wildcards on accented text", u"r\u00E9sum\u00E9", u"r@sum@", true, true},
        {"accented capitals ignored", u"CAF\u00C9", u"caf\u00E9", false, true},
        {"accented capitals counted", u"CAF\u00C9", u"caf\u00E9", true, false},
        // Control units other than tab, LF, VT, FF and CR are skipped.
        {"control unit in the text skipped", u"a\u0001b", u"ab", true, true},
        {"control unit in the pattern skipped", u"ab", u"a\u0007b", true, true},
        {"tab kept", u"a\tb", u"ab", true, false},
        {"carriage return kept", u"a\rb", u"ab", true, false},
        // Without wildcards a LIKE match is an equality.
        {"no wildcard: other text", u"abc", u"abd", true, false},
        {"no wildcard: text longer", u"abc", u"ab", true, false},
        {"no wildcard: text shorter", u"ab", u"abc", true, false},
    };
    for (const LikeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // This asks for a plain yes or no; the call below asks for an order, where 0 stands for a
        // match. A change to one path that the other does not follow shows up as a failure in one
        // of the two checks.
        EXPECT_EQ(Like(c.text, c.pattern, c.diacritical), c.matches);
        const Units text = c.text;
        const Units pattern = c.pattern;
        // The walk and the full comparison agree.
        EXPECT_EQ(fCollator->CompareString_Like(text.data(), int32_t(text.size()), pattern.data(),
                                                int32_t(pattern.size()), c.diacritical) == 0,
                  c.matches);
    }
}

/// The order of a text relative to a LIKE pattern, diacritics counted.
struct LikeOrderCase {
    const char* name;
    const char16_t* text;
    const char16_t* pattern;
    // 0 when the text matches the pattern, otherwise -1 or 1 for a text that sorts before or after
    // it.
    int32_t expected;
};

// Taking the array by reference keeps its length N, so the loop needs no separate count. The
// collator is a parameter because the same check serves the plain and the ends-only collator,
// whose orders for a non-match differ.
template <size_t N> void ExpectLikeOrders(VCollator& collator, const LikeOrderCase (&cases)[N]) {
    for (const LikeOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Units text = c.text;
        const Units pattern = c.pattern;
        EXPECT_EQ(collator.CompareString_Like(text.data(), int32_t(text.size()), pattern.data(),
                                              int32_t(pattern.size()), true),
                  c.expected);
    }
}

// A non-match still needs an order. For a prefix pattern it follows the letters: "abe" is greater
// than "abd@" and "abc" smaller. For "@b@" it does not: "xyz" answers -1 although x sorts after b.
TEST_F(VCollatorTest, CompareStringLikeOrdersNonMatches) {
    static constexpr LikeOrderCase kCases[] = {
        {"smaller text", u"abc", u"abd", -1},
        {"greater than the prefix", u"abe", u"abd@", 1},
        {"smaller than the prefix", u"abc", u"abd@", -1},
        {"contains nothing", u"xyz", u"@b@", -1},
        {"against the empty pattern", u"abc", u"", 1},
        {"both empty", u"", u"", 0},
    };
    ExpectLikeOrders(*fCollator, kCases);
}

TEST_F(VCollatorTest, AdversarialPatternsEndWithoutBacktracking) {
    // A text of one letter repeated and a pattern of many wildcard-separated copies of it that
    // fails only at its last unit: a backtracking matcher would try every split.
    const Units text(20000, u'a');
    Units pattern;
    for (int i = 0; i < 40; ++i)
        pattern += u"@a";
    // The pattern now has 41 segments in 82 units. The text holds no b, so the match can only
    // fail, and only at the last segment, after the forty before it have been placed.
    pattern += u"@b";
    EXPECT_FALSE(Like(text, pattern, true));
    EXPECT_FALSE(Like(text, pattern, false));

    // Only the last unit changes, and the pattern then matches. This shows that the refusal above
    // came from that unit and not from the size of the inputs.
    Units matching = pattern;
    matching.back() = u'a';
    EXPECT_TRUE(Like(text, matching, true));

    // A pattern of wildcards only, however long, matches at once.
    EXPECT_TRUE(Like(text, Units(100000, u'@'), true));

    // The last of many overlapping occurrences is found in one pass over the text.
    const Units dense(200000, u'a');
    int32_t length = 0;
    // The occurrences of "aa" start at each unit from 1 to 199999, and the last of them is the
    // answer.
    EXPECT_EQ(FindLast(dense, u"aa", true, &length), 199999);
    EXPECT_EQ(length, 2);
    // The segment after a leading wildcard has to end the text, so here too the last of the
    // overlapping occurrences is the one that counts.
    EXPECT_TRUE(Like(dense, u"@aa", false));
}

TEST_F(VCollatorTest, WildcardOnlyAtEndsMakesMiddleWildcardsOrdinary) {
    const VRefPtr<VCollator> endsOnly = NewEndsOnlyCollator();
    // A wildcard between other units is compared as itself: "a@c" no longer matches "abc" but
    // matches the text "a@c". At the first or last place it keeps its meaning, so "@b@" still asks
    // whether the text contains b.
    static constexpr LikeCase kCases[] = {
        {"middle wildcard is no wildcard", u"abc", u"a@c", true, false},
        {"middle wildcard as a unit", u"a@c", u"a@c", true, true},
        {"both ends: contains", u"abc", u"@b@", true, true},
        {"both ends: contains once", u"xbx", u"@b@", true, true},
        {"both ends: does not contain", u"xyz", u"@b@", true, false},
        {"end: begins with", u"abcdef", u"abc@", true, true},
        {"start: ends with", u"abcdef", u"@def", true, true},
        {"start: does not end with", u"abcdef", u"@abc", true, false},
        {"wildcard alone", u"x", u"@", true, true},
        {"accented prefix", u"r\u00E9sum\u00E9", u"r\u00E9s@", true, true},
        {"accents ignored at the end", u"r\u00E9sum\u00E9", u"@SUM\u00C9", false, true},
    };
    for (const LikeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Units text = c.text;
        const Units pattern = c.pattern;
        // Only the yes or no answer is checked here; the orders of the ends-only comparison have
        // the next test to themselves.
        EXPECT_EQ(endsOnly->EqualString_Like(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                             c.diacritical),
                  c.matches);
    }
}

TEST_F(VCollatorTest, WildcardOnlyAtEndsOrdersNonMatches) {
    // The order that the ends-only comparison gives when the text does not match: the text against the pattern
    // without its wildcard for a wildcard at the end, by length for a wildcard at the start or at both ends.
    const VRefPtr<VCollator> endsOnly = NewEndsOnlyCollator();
    // The length is compared with the whole pattern, wildcards included. "@abc" has four units:
    // "abcxy" with five answers 1, while "abcx" with four answers -1, so an equal length counts as
    // smaller. For "@b@" with three units the same rule gives 1 for "wxyz" and -1 for "xyz".
    static constexpr LikeOrderCase kCases[] = {
        {"no wildcard: greater text", u"abd", u"abc", 1},
        {"no wildcard: a middle wildcard is a unit", u"a@c", u"a@c", 0},
        {"end: begins with the rest", u"abcdef", u"abc@", 0},
        {"end: greater than the rest", u"abd", u"abc@", 1},
        {"end: smaller than the rest", u"abb", u"abc@", -1},
        {"start: ends with the rest", u"xyzabc", u"@abc", 0},
        {"start: longer text", u"abcxy", u"@abc", 1},
        {"start: as long as the pattern", u"abcx", u"@abc", -1},
        {"start: shorter text", u"ab", u"@abc", -1},
        {"both: contains the rest", u"xbx", u"@b@", 0},
        {"both: longer text", u"wxyz", u"@b@", 1},
        {"both: as long as the pattern", u"xyz", u"@b@", -1},
        {"both: shorter text", u"xy", u"@b@", -1},
        {"both: two wildcards match anything", u"q", u"@@", 0},
    };
    ExpectLikeOrders(*endsOnly, kCases);
}

// A search by halves in a sorted index needs the matches to lie side by side. Those of "abc@" do,
// and "@" takes the whole index, but texts matching "@abc" or "a@c" are scattered among others.
// Kana before a wildcard are refused as well, though the same katakana word is accepted without
// the wildcard.
TEST_F(VCollatorTest, PatternCompatibilityWithASortedIndex) {
    struct PatternCase {
        const char* name;
        const char16_t* pattern;
        bool compatible;
    };
    static constexpr PatternCase kCases[] = {
        {"no wildcard", u"abc", true},
        {"wildcard at the end", u"abc@", true},
        {"wildcard in the middle", u"a@c", false},
        {"wildcard at the start", u"@abc", false},
        {"wildcard alone", u"@", true},
        {"katakana before a wildcard", u"\u30AB\u30BF\u30AB\u30CA@", false},
        {"hiragana before a wildcard", u"\u3072\u3089@", false},
        {"half-width katakana before a wildcard", u"\uFF76\uFF80@", false},
        {"katakana without a wildcard", u"\u30AB\u30BF\u30AB\u30CA", true},
        {"empty", u"", true},
    };
    for (const PatternCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Units pattern = c.pattern;
        EXPECT_EQ(fCollator->IsPatternCompatibleWithDichotomyAndDiacritics(pattern.data(), int32_t(pattern.size())),
                  c.compatible);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Wildcard, identity and copies

TEST_F(VCollatorTest, SetWildCharChangesTheWildcardAndResetRestoresIt) {
    EXPECT_EQ(fCollator->GetWildChar(), u'@');
    fCollator->SetWildChar(u'*');
    EXPECT_EQ(fCollator->GetWildChar(), u'*');
    EXPECT_TRUE(Like(u"abcdef", u"abc*", true));
    // With `*` as the wildcard, `@` is an ordinary unit, so "abc@" would match only a text that
    // really ends in it.
    EXPECT_FALSE(Like(u"abcdef", u"abc@", true));
    fCollator->Reset();
    EXPECT_EQ(fCollator->GetWildChar(), u'@');
    // The options after Reset have the same value that CreateSetsDialectWildcardAndOptions expects
    // of a new collator.
    EXPECT_EQ(fCollator->GetOptions(), 1);
}

TEST_F(VCollatorTest, CreateSetsDialectWildcardAndOptions) {
    EXPECT_EQ(fCollator->GetDialectCode(), DC_ENGLISH_US);
    // Compared with the named default here, while the test above fixes its value as `@`.
    EXPECT_EQ(fCollator->GetWildChar(), VCollator::sDefaultWildChar);
    EXPECT_EQ(fCollator->GetOptions(), 1);
    // The fixture's pointer is the sole holder; a second reference here would mean that Create or
    // Adopt counted one too many.
    EXPECT_EQ(fCollator->GetRefCount(), 1);
}

TEST_F(VCollatorTest, CloneIsADistinctCollatorWithTheSameSettings) {
    // A wildcard other than the default is set before cloning, so finding it in the clone shows
    // that the setting was copied and not just initialised again.
    fCollator->SetWildChar(u'%');
    // Clone hands out a reference that the caller has to take over, hence Adopted; the count of 1
    // checked below depends on it.
    const VRefPtr<VCollator> clone = test::Adopted(fCollator->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone, fCollator);
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(clone->GetDialectCode(), fCollator->GetDialectCode());
    EXPECT_EQ(clone->GetWildChar(), u'%');
    EXPECT_EQ(clone->GetOptions(), fCollator->GetOptions());
    const Units text = u"caf\u00E9";
    const Units pattern = u"CAFE";
    // The clone is also put to work: matching settings alone would not show that it can compare.
    EXPECT_EQ(clone->CompareString(text.data(), 4, pattern.data(), 4, false), 0);
}

TEST_F(VCollatorTest, CollatorsOfOtherDialectsFollowTheirLanguage) {
    // In Swedish, a-ring sorts after z; in English it sorts with a.
    const VRefPtr<VCollator> swedish = test::Adopted<VCollator>(VCollator_system::Create(1053, nullptr));
    // Stops the test before the pointer is used, in case no collator could be made for this
    // dialect.
    ASSERT_TRUE(swedish);
    const Units aRing = u"\u00E5";
    const Units z = u"z";
    // Both collators exist at the same time and get the same two texts, so the opposite answers
    // have to come from each one's own dialect.
    EXPECT_EQ(swedish->CompareString(aRing.data(), 1, z.data(), 1, true), 1);
    EXPECT_EQ(fCollator->CompareString(aRing.data(), 1, z.data(), 1, true), -1);
}

TEST_F(VCollatorTest, SignatureNamesTheSystemAndTheCollationVersion) {
    VString signature;
    fCollator->GetStringComparisonAlgorithmSignature(signature);
    const Units text(signature.GetCPointer(), size_t(signature.GetLength()));
    // rfind starting at 0 can match only at the very beginning, so this is a test for the prefix.
    // The rest of the signature is checked just for its shape, because the version inside it
    // depends on the collation library in use.
    EXPECT_EQ(text.rfind(u"system:", 0), 0u);
    EXPECT_NE(text.find(u" (collation "), Units::npos);
    EXPECT_EQ(text.back(), u')');
}

// Four threads share the fixture's one collator and mix searches with comparisons on it, so any
// working state it keeps between calls would have to stand concurrent use.
TEST_F(VCollatorTest, OneCollatorServesSeveralThreadsAtOnce) {
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. `wrong` and
        // the fixture are shared, and both outlive the threads, which are joined before the body
        // ends.
        threads.emplace_back([this, t, &wrong] {
            const Units text = t % 2 == 0 ? Units(u"xx caf\u00E9 yy") : Units(u"zz CAFE");
            const int32_t expected = 4; // "xx café yy" and "zz CAFE" both hold it at 4
            for (int i = 0; i < 300; ++i) {
                int32_t length = 0;
                // The pattern alternates between a plain and an accented form in different case.
                // With accents and case ignored, both match either text, so the expected position
                // and length stay 4 throughout.
                const Units pattern = (i % 2 == 0) ? Units(u"cafe") : Units(u"CAF\u00C9");
                if (fCollator->FindString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                          false, &length) != expected ||
                    length != 4)
                    ++wrong;
                // The whole text is compared with the pattern: x and z both sort after c, so the
                // answer is 1 for each pairing.
                if (fCollator->CompareString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size()),
                                             false) != 1)
                    ++wrong;
            }
        });
    }
    // All threads have to be joined before the count is read, and before the vector goes:
    // destroying a std::thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace corv
