// Tests of VString search, replacement and case: the linguistic and exact searches, the replacements, the
// similarity measure, case mapping and the removal of white space.
#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"

#include "tests/support/Adopted.h"
#include "tests/support/StringTestSupport.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::StringOf;
using test::UnitsOf;

/// The string tests, with the library started for the linguistic operations.
class VStringSearchTest : public test::LinguisticStringTest {};

// ---- Searching

TEST_F(VStringSearchTest, FindSearchesLinguisticallyFromAPosition) {
    // Positions are 1-based and 0 means not found. A hit is counted from the start of the text,
    // not from fPos: "c" sought from 4 in "abcabc" gives 6.
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fPattern;
        int32_t fPos;
        // This flag governs case as well as accents. With false, "b" matches the B of "ABC" at 2;
        // with true it matches nothing.
        bool fDiacritical;
        int32_t fExpected;
    };
    const Row rows[] = {
        {"the first match", u"abcabc", u"c", 1, true, 3},
        {"from a position", u"abcabc", u"c", 4, true, 6},
        {"at the position itself", u"abcabc", u"a", 4, true, 4},
        {"case ignored", u"ABC", u"b", 1, false, 2},
        {"case kept", u"ABC", u"b", 1, true, 0},
        {"accents ignored", u"\u00E9t\u00E9", u"e", 2, false, 3},
        {"not found", u"abc", u"d", 1, false, 0},
        {"an empty pattern at the position", u"abc", u"", 2, true, 2},
        {"a position before the text", u"abc", u"a", -5, true, 1},
        {"a position after the text", u"abc", u"a", 9, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // Start positions are clamped on the low side: -5 acts as 1 and finds "a" at 1, while 9 in
        // a text of 3 units gives 0.
        EXPECT_EQ(StringOf(row.fText).Find(StringOf(row.fPattern), row.fPos, row.fDiacritical), row.fExpected);
    }
}

// The search compares units without a collator, and takes lengths as arguments instead of relying
// on terminators. An empty pattern matches at 1 even in an empty text.
TEST_F(VStringSearchTest, FindRawStringFindsTheFirstExactOccurrence) {
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fPattern;
        int32_t fExpected;
    };
    // The b of this 300-unit pattern matches only the last unit of the 501-unit text, so the match
    // begins at 501 - 300 + 1 = 202. Earlier starts agree on 299 units and then fail.
    const std::u16string longPattern = std::u16string(299, u'a') + u"b";
    // The partial matches check how far the search moves on after a mismatch. In "abababababac"
    // the starts 1 and 3 both fail on the eighth unit and 5 matches; a jump that is too long would
    // miss it.
    const Row rows[] = {
        {"an empty pattern", u"abc", u"", 1},
        {"an empty pattern in an empty text", u"", u"", 1},
        {"an empty text", u"", u"a", 0},
        {"after a partial match", u"aaab", u"aab", 2},
        {"a periodic pattern", u"abababababac", u"abababac", 5},
        {"units, not letters", u"ABC", u"b", 0},
        {"a pattern longer than the text", u"ab", u"abc", 0},
        {"a long pattern", std::u16string(500, u'a') + u"b", longPattern, 202},
        {"a long pattern absent", std::u16string(500, u'a'), longPattern, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(VString::FindRawString(row.fText.data(), int32_t(row.fText.size()), row.fPattern.data(),
                                         int32_t(row.fPattern.size())),
                  row.fExpected);
    }
    // A null text and a negative length both give 0, the same answer as not found.
    EXPECT_EQ(VString::FindRawString(nullptr, 3, u"a", 1), 0);
    EXPECT_EQ(VString::FindRawString(u"abc", -1, u"a", 1), 0);
}

// With two letters almost every start is a partial match, so repeats of all kinds within these
// lengths are covered: 255 texts times 31 patterns.
TEST_F(VStringSearchTest, FindRawStringAgreesWithASimpleSearchOnEveryShortText) {
    // Every text of up to 7 units and every pattern of up to 4 units over two letters.
    auto all = [](size_t maxLength) {
        std::vector<std::u16string> out{u""};
        // The strings grow by length. begin is the first string of the longest length so far, and
        // end is fixed before the inner loop, so that loop never reaches the strings it adds.
        for (size_t begin = 0; out.back().size() < maxLength;) {
            const size_t end = out.size();
            for (size_t i = begin; i < end; ++i) {
                // The strings are read by index because push_back may move the vector's storage,
                // which would invalidate iterators.
                out.push_back(out[i] + u'a');
                out.push_back(out[i] + u'b');
            }
            begin = end;
        }
        return out;
    };
    for (const std::u16string& text : all(7)) {
        for (const std::u16string& pattern : all(4)) {
            const size_t at = text.find(pattern);
            // std::u16string::find counts from 0 and reports npos, so the result is shifted to the
            // 1-based convention with 0 for not found.
            const int32_t expected = at == std::u16string::npos ? 0 : int32_t(at) + 1;
            ASSERT_EQ(
                VString::FindRawString(text.data(), int32_t(text.size()), pattern.data(), int32_t(pattern.size())),
                expected)
                << "text " << test::UTF8(StringOf(text)) << ", pattern " << test::UTF8(StringOf(pattern));
        }
    }
}

// ---- Exact replacement

TEST_F(VStringSearchTest, ExchangeRawStringReplacesLeftToRightWithoutOverlaps) {
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fOld;
        std::u16string fNew;
        int32_t fPos;
        // An upper limit on replacements, not a demand: "aaa" with count 2 becomes "xyxya", and
        // INT32_MAX replaces whatever is there.
        int32_t fCount;
        std::u16string fExpected;
    };
    // The search resumes after the inserted text, so "aXa" with a to aa ends as "aaXaa" and does
    // not grow without end. From position 2 of "abcabc" the first occurrence has already begun, so
    // only the one at 4 is replaced.
    const Row rows[] = {
        {"shorter, every occurrence", u"aaaa", u"aa", u"b", 1, INT32_MAX, u"bb"},
        {"longer, a count", u"aaa", u"a", u"xy", 1, 2, u"xyxya"},
        {"equal lengths", u"abcXabc", u"abc", u"xyz", 1, INT32_MAX, u"xyzXxyz"},
        {"from a position", u"abcabc", u"abc", u"x", 2, INT32_MAX, u"abcx"},
        {"removed", u"a-b-c", u"-", u"", 1, INT32_MAX, u"abc"},
        {"the inserted text is not searched", u"aXa", u"a", u"aa", 1, INT32_MAX, u"aaXaa"},
        {"units, not letters", u"aAa", u"A", u"b", 1, INT32_MAX, u"aba"},
        {"an empty pattern", u"abc", u"", u"x", 1, INT32_MAX, u"abc"},
        {"count 0", u"abc", u"b", u"x", 1, 0, u"abc"},
        {"no occurrence", u"abc", u"d", u"x", 1, INT32_MAX, u"abc"},
        {"a position after the text", u"abc", u"c", u"x", 4, INT32_MAX, u"abc"},
        {"a position before the text", u"abc", u"a", u"x", -3, INT32_MAX, u"xbc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        // This copy shares the block with s, so the exchange has to move s to a block of its own
        // before writing.
        const VString shared(s);
        s.SetDirty(false);
        s.ExchangeRawString(StringOf(row.fOld), StringOf(row.fNew), row.fPos, row.fCount);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        // The dirty bit must be set exactly when the text changed; an exchange that finds nothing
        // leaves it clear.
        EXPECT_EQ(s.IsDirty(), row.fExpected != row.fText);
        EXPECT_EQ(UnitsOf(shared), row.fText);
    }
}

TEST_F(VStringSearchTest, ExchangeRawStringGrowsOnceAndMayReadItself) {
    std::u16string text;
    std::u16string expected;
    for (int i = 0; i < 2000; ++i) {
        text += u"a-";
        expected += u"a<->";
    }
    VString s = StringOf(text);
    const VString from(u"-");
    const VString to(u"<->");
    // The strings from and to are built before the count is read, so the single block allowed
    // below belongs to the exchange. The text grows from 4000 to 8000 units over 2000
    // replacements, which rules out growing at each one.
    const int before = Mallocs();
    s.ExchangeRawString(from, to, 1, INT32_MAX);
    EXPECT_EQ(Mallocs() - before, 1);
    EXPECT_EQ(UnitsOf(s), expected);

    // The pattern, and then the replacement, is the string being edited. Both must be read as they
    // were before the edit: b replaced by "ab" in "ab" gives "aab".
    VString self(u"abc");
    self.ExchangeRawString(self, VString(u"x"), 1, 1);
    EXPECT_EQ(UnitsOf(self), u"x");
    VString twice(u"ab");
    twice.ExchangeRawString(VString(u"b"), twice, 1, 1);
    EXPECT_EQ(UnitsOf(twice), u"aab");

    VString kept = StringOf(u"aaa");
    const VString a(u"a");
    const VString longer(std::u16string(200, u'x').c_str());
    // The result would need 3 * 200 = 600 units. When the block is refused, no part of the
    // replacement may show in the text.
    WithBlocksRefused([&] { kept.ExchangeRawString(a, longer, 1, INT32_MAX); });
    EXPECT_EQ(UnitsOf(kept), u"aaa");
}

// ---- Linguistic replacement

TEST_F(VStringSearchTest, ExchangeReplacesWhatTheCollatorFinds) {
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fPattern;
        std::u16string fReplacement;
        int32_t fPos;
        int32_t fCount;
        bool fDiacritical;
        std::u16string fExpected;
    };
    // With accents ignored, "e" matches both U+00E9 units and the result is "xtx"; with accents
    // kept it matches neither. As in the exact exchange, inserted text is not searched again, so
    // "aa" with a to aa gives "aaaa".
    const Row rows[] = {
        {"accents ignored", u"\u00E9t\u00E9", u"e", u"x", 1, INT32_MAX, false, u"xtx"},
        {"accents kept", u"\u00E9t\u00E9", u"e", u"x", 1, INT32_MAX, true, u"\u00E9t\u00E9"},
        {"case ignored, a count", u"aAa", u"a", u"b", 1, 2, false, u"bba"},
        {"from a position", u"aAa", u"a", u"b", 2, INT32_MAX, false, u"abb"},
        {"the replacement is not searched", u"aa", u"a", u"aa", 1, INT32_MAX, true, u"aaaa"},
        {"removed", u"a, b, c", u", ", u"", 1, INT32_MAX, true, u"abc"},
        {"an empty pattern", u"abc", u"", u"x", 1, INT32_MAX, true, u"abc"},
        {"count 0", u"abc", u"b", u"x", 1, 0, true, u"abc"},
        {"not found", u"abc", u"d", u"x", 1, INT32_MAX, true, u"abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        s.Exchange(StringOf(row.fPattern), StringOf(row.fReplacement), row.fPos, row.fCount, row.fDiacritical, nullptr);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
    }

    // A collator of the caller's: here one whose wildcard is no concern, the manager's own.
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(DC_NONE, DC_NONE, 1));
    ASSERT_TRUE(manager && manager->GetCollator() != nullptr);
    VString s(u"Straße");
    // The match has 6 units and the pattern 7, because the sharp s equals SS here. The exchange
    // must remove the length found in the text, not the length of the pattern.
    s.Exchange(VString(u"STRASSE"), VString(u"road"), 1, 1, false, manager->GetCollator());
    EXPECT_EQ(UnitsOf(s), u"road");
}

// Position 0 changes nothing here, whereas ExchangeRawString treats positions before the text as
// 1.
TEST_F(VStringSearchTest, ExchangeOfAUnitWorksInPlace) {
    struct Row {
        const char* fName;
        std::u16string fText;
        int32_t fPos;
        int32_t fCount;
        std::u16string fExpected;
    };
    const Row rows[] = {
        {"from a position, one", u"aaa", 2, 1, u"aba"},
        {"every one", u"aXa", 1, INT32_MAX, u"bXb"},
        {"the last unit", u"xxa", 3, 5, u"xxb"},
        {"position 0", u"aaa", 0, 1, u"aaa"},
        {"a position after the text", u"aaa", 4, 1, u"aaa"},
        {"count 0", u"aaa", 1, 0, u"aaa"},
        {"none there", u"xyz", 1, 3, u"xyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        const VString shared(s);
        s.SetDirty(false);
        s.Exchange(u'a', u'b', row.fPos, row.fCount);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        // The bit stays clear even in the rows that change the text, unlike after
        // ExchangeRawString.
        EXPECT_FALSE(s.IsDirty());
        EXPECT_EQ(UnitsOf(shared), row.fText);
    }
    // A null string has no units to exchange and must not turn into an empty one.
    VString null(true);
    null.Exchange(u'a', u'b', 1, 1);
    EXPECT_TRUE(null.IsNull());
}

// ---- Similarity, case, white space

TEST_F(VStringSearchTest, SimilarityIsTheLongestCommonSubsequenceOverThisLength) {
    struct Row {
        const char* fName;
        std::u16string fThis;
        std::u16string fOther;
        double fExpected;
    };
    // The common subsequence is divided by the length of this string alone, so the measure is not
    // symmetric: "abcd" in "xaxbxcxdx" gives 4/4, and "abcd" against "bd" gives 2/4. An empty
    // string gives 0, not a division by zero.
    const Row rows[] = {
        {"one unit differs", u"abc", u"axc", 2.0 / 3.0},
        {"the same", u"abc", u"abc", 1.0},
        {"reversed", u"ab", u"ba", 0.5},
        {"a subsequence", u"abcd", u"xaxbxcxdx", 1.0},
        {"longer than the other", u"abcd", u"bd", 0.5},
        {"nothing common", u"abc", u"xyz", 0.0},
        {"this empty", u"", u"abc", 0.0},
        {"the other empty", u"abc", u"", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_DOUBLE_EQ(StringOf(row.fThis).SimilarToString(StringOf(row.fOther)), row.fExpected);
    }
}

TEST_F(VStringSearchTest, CaseMappingGoesThroughTheManager) {
    // Upper case turns the sharp s into SS, so 10 units become 11, and lower case does not bring
    // it back.
    VString s(u"Stra\u00DFe \u00E9t\u00E9");
    s.ToUpperCase(false);
    EXPECT_EQ(UnitsOf(s), u"STRASSE \u00C9T\u00C9");
    s.ToLowerCase(false);
    EXPECT_EQ(UnitsOf(s), u"strasse \u00E9t\u00E9");

    VString empty;
    // With no text to map, the calls must leave the dirty bit as it is.
    empty.SetDirty(false);
    empty.ToUpperCase(true);
    empty.ToLowerCase(true);
    EXPECT_FALSE(empty.IsDirty());
    VString null(true);
    null.ToUpperCase(false);
    EXPECT_TRUE(null.IsNull());

    // Composing joins the letter and its accent into U+00E9, and decomposing splits them again, so
    // the text ends with the two units it began with.
    VString normal(u"e\u0301");
    normal.Compose();
    normal.Decompose();
    EXPECT_EQ(UnitsOf(normal), u"e\u0301");
}

TEST_F(VStringSearchTest, RemoveWhiteSpacesReportsTheUnitsRemoved) {
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(DC_NONE, DC_NONE, 1));
    ASSERT_TRUE(manager);
    // The last row depends on the manager counting U+3000 as a space; without a manager that unit
    // is kept.
    ASSERT_TRUE(manager->IsSpace(0x3000, false));
    struct Row {
        const char* fName;
        std::u16string fText;
        bool fLeading;
        bool fTrailing;
        VIntlMgr* fManager;
        std::u16string fExpected;
        int32_t fRemovedLeading;
        int32_t fRemovedTrailing;
    };
    // Text made of white space alone is consumed by the leading side, which leaves nothing for the
    // trailing side: the counts are 4 and 0, not 4 and 4. In the last row the blank and U+3000
    // after the a count as 2.
    const Row rows[] = {
        {"white space only goes to the leading side", u"\t  \t", true, true, nullptr, u"", 4, 0},
        {"both sides", u" a b\t", true, true, nullptr, u"a b", 1, 1},
        {"the leading side only", u" a ", true, false, nullptr, u"a ", 1, 0},
        {"the trailing side only", u" a  ", false, true, nullptr, u" a", 0, 2},
        {"no space", u"ab", true, true, nullptr, u"ab", 0, 0},
        {"other spaces need a manager", u"\u3000a\u3000", true, true, nullptr, u"\u3000a\u3000", 0, 0},
        {"the manager's spaces", u"\u3000a \u3000", true, true, manager.Get(), u"a", 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        // The outputs start at -1 so that a count left unwritten is noticed; a side that is not
        // asked for must still report 0.
        int32_t leading = -1;
        int32_t trailing = -1;
        s.RemoveWhiteSpaces(row.fLeading, row.fTrailing, &leading, &trailing, row.fManager, false);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        EXPECT_EQ(leading, row.fRemovedLeading);
        EXPECT_EQ(trailing, row.fRemovedTrailing);
    }

    // The trailing side leaves the null and dirty bits alone; outputs may be null.
    VString s(u"ab  ");
    s.SetDirty(false);
    s.RemoveWhiteSpaces(false, true, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(UnitsOf(s), u"ab");
    EXPECT_FALSE(s.IsDirty());
}

} // namespace
} // namespace corv
