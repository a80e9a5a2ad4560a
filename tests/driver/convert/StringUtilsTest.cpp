// Conversions between application texts and the library's strings.
#include "driver/convert/StringUtils.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <sql.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

/// The string's text as UTF-32.
std::wstring Wide(const corv::VString& text) {
    // The copy belongs to the caller and is released with std::free, so its text is taken into the
    // result first.
    wchar_t* copy = StringUtils::CreateUniCString(text);
    // A wstring made from a null pointer is undefined, so null becomes a visible marker that
    // matches no expected text.
    std::wstring result = copy != nullptr ? copy : L"<null>";
    std::free(copy);
    return result;
}

TEST(StringUtilsTest, CharacterLengths) {
    struct Row {
        const wchar_t* text;
        int32_t length;
        int32_t characters;
    };
    // SQL_NTS is the one negative length that counts up to the terminator; -7 gives 0, as does a
    // null text whatever its length.
    const Row rows[] = {{nullptr, 5, 0}, {L"abc", 2, 2}, {L"abc", 0, 0}, {L"abc", SQL_NTS, 3}, {L"abc", -7, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(row.text, row.length), row.characters) << row.length;
}

TEST(StringUtilsTest, ApplicationTextsBecomeStrings) {
    // Counted as 4 characters, the text still ends at the zero inside it, so 'c' is never reached.
    const wchar_t embedded[] = {L'a', L'b', 0, L'c', 0};
    struct Row {
        const char* name;
        const wchar_t* text;
        int32_t length;
        bool removeBackslashes;
        const wchar_t* expected;
    };
    // Dropping backslashes is not unescaping: the pair at the end of the text vanishes whole
    // instead of leaving one. A lone surrogate, which is no character, becomes U+FFFD.
    const Row rows[] = {
        {"terminated", L"a\\b\U0001F600", SQL_NTS, false, L"a\\b\U0001F600"},
        {"counted", L"abcdef", 3, false, L"abc"},
        {"embedded zero", embedded, 4, false, L"ab"},
        {"backslashes dropped", L"a\\_b\\\\", SQL_NTS, true, L"a_b"},
        {"no text", nullptr, 3, false, L""},
        {"empty", L"", SQL_NTS, false, L""},
        {"zero length", L"abc", 0, false, L""},
        {"bad length", L"abc", -5, false, L""},
        {"not a character", L"a\xD800z", SQL_NTS, false, L"a\xFFFDz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old content shows that the output is replaced even when the result is empty.
        corv::VString out("previous");
        const int32_t length = StringUtils::VStringFromODBCWString(row.text, row.length, out, row.removeBackslashes);
        // The length returned counts UTF-16 units: the first row has 4 characters but gives 5, as
        // its last one takes two units.
        EXPECT_EQ(length, out.GetLength());
        EXPECT_EQ(Wide(out), row.expected);
    }
}

TEST(StringUtilsTest, RequestParametersAreQuotedLiterals) {
    struct Row {
        const wchar_t* text;
        bool nonEmpty;
        const wchar_t* expected;
    };
    // Brackets are removed only when they enclose the whole text, so "[x" and the inner "[b]" keep
    // theirs. Quotes inside are doubled before the text is quoted. "[]" gives the quoted empty
    // text and true, while an empty text gives no quotes and false.
    const Row rows[] = {
        {L"orders", true, L"'orders'"},
        {L"[my table]", true, L"'my table'"},
        {L"o'k", true, L"'o''k'"},
        {L"[x", true, L"'[x'"},
        {L"[]", true, L"''"},
        {L"", false, L""},
        {L"a'[b]'", true, L"'a''[b]'''"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        corv::VString out("previous");
        EXPECT_EQ(StringUtils::VStringFromODBCWStringAsRequestParameter(row.text, SQL_NTS, out, false), row.nonEmpty);
        EXPECT_EQ(Wide(out), row.expected);
    }
}

TEST(StringUtilsTest, NewUTF32Copies) {
    wchar_t* copy = StringUtils::CreateUniCString(L"abcdef", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"abc");
    std::free(copy);
    // With a length, no characters means a null pointer and not an empty string; the overload that
    // takes a character set returns an allocated empty string even for null.
    EXPECT_EQ(StringUtils::CreateUniCString(L"abc", 0), nullptr);
    EXPECT_EQ(StringUtils::CreateUniCString(nullptr, 3), nullptr);

    copy = StringUtils::CreateUniCString(corv::VTC_UTF8, "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    ASSERT_NE(copy, nullptr);
    // The eleven bytes in front of the terminator become six characters: two bytes for each of the
    // accented letter and the sharp s, four for the last one.
    EXPECT_STREQ(copy, L"gr\u00FC\u00DF \U0001F600");
    std::free(copy);
    copy = StringUtils::CreateUniCString(corv::VTC_UTF8, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"");
    std::free(copy);
}

TEST(StringUtilsTest, NewCStringsInACharacterSet) {
    struct Row {
        const char* name;
        corv::CharSet charSet;
        const wchar_t* text;
        const char* bytes;
        int32_t size;
    };
    // Sizes count bytes, not characters: 2 + 4 + 1 for the terminator makes 7 in UTF-8, and 1 + 1
    // + 1 makes 3 in windows-1252.
    const Row rows[] = {
        {"UTF-8", corv::VTC_UTF8, L"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", 7},
        {"windows-1252", corv::VTC_WIN_1252, L"\u00E9\u20AC", "\xE9\x80", 3},
        {"empty", corv::VTC_UTF8, L"", "", 1},
        {"no text", corv::VTC_UTF8, nullptr, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts at a value no row expects, so a size left unset fails.
        int32_t size = -1;
        char* block = StringUtils::CreateCString(row.charSet, row.text, &size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, row.size) << "the terminator counted";
        // Compares the terminator as well, since the size includes it.
        EXPECT_EQ(std::memcmp(block, row.bytes, size_t(row.size)), 0);
        std::free(block);
    }
}

TEST(StringUtilsTest, UTF32LengthsAndCopiesKeepSurrogatePairsWhole) {
    const corv::VString text(L"a\U0001F600b");
    // Four UTF-16 units, as the character in the middle takes a pair; in UTF-32 the same text is
    // three long.
    EXPECT_EQ(text.GetLength(), 4);
    EXPECT_EQ(StringUtils::GetUTF32Length(text), 3);
    wchar_t out[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(StringUtils::CopyToUTF32(text, out, 2), 2);
    // No terminator is written after the two characters copied: the third place still holds its
    // '#', and the string is therefore built with an explicit length.
    EXPECT_EQ(std::wstring(out, 3), L"a\U0001F600#");
    EXPECT_EQ(StringUtils::CopyToUTF32(text, out, 0), 0);
    EXPECT_EQ(StringUtils::GetUTF32Length(corv::VString()), 0);
}

TEST(StringUtilsTest, Base64OfTextsIsTheStandardFormOfTheirUTF8Bytes) {
    // The coder takes blocks of the library.
    const corv::test::StStartedLibrary library;
    struct Row {
        const char* name;
        const wchar_t* text;
        const wchar_t* base64;
    };
    // Three bytes become four characters: the 6 bytes of "tester" fill two groups exactly, while
    // the 5 of "other" leave one '='. The third text is 11 bytes in UTF-8, hence 16 characters
    // with one '='.
    const Row rows[] = {
        {"one padding", L"tester", L"dGVzdGVy"},
        {"two paddings", L"other", L"b3RoZXI="},
        {"beyond ASCII, a supplementary character", L"S\u00f6ren \U0001F600", L"U8O2cmVuIPCfmIA="},
        {"empty", L"", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        corv::VString encoded;
        // An empty text encodes to an empty one and returns false, so false alone does not tell a
        // failure from nothing to do; decoding behaves likewise.
        EXPECT_EQ(StringUtils::B64Encode(corv::VString(row.text), encoded), row.base64[0] != 0);
        EXPECT_EQ(Wide(encoded), row.base64);
        corv::VString decoded;
        EXPECT_EQ(StringUtils::B64Decode(encoded, decoded), row.text[0] != 0);
        EXPECT_EQ(Wide(decoded), row.text);
    }
    // The output starts filled to show that a failed decoding clears it; the blank and the '!' are
    // outside the Base64 alphabet.
    corv::VString decoded(L"left over");
    EXPECT_FALSE(StringUtils::B64Decode(corv::VString(L"not base64!"), decoded));
    EXPECT_TRUE(decoded.IsEmpty());
}

} // namespace
