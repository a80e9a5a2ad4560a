// HTTP text helpers: header names, ASCII comparisons, numbers, content types, fields and MIME kinds.
#include "corvel/network/HTTPTools.h"

#include "corvel/text/VTextConverters.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

namespace corv::test {
namespace {

// Table-driven checks of the static HTTPTools functions, using plain TEST cases that share no
// fixture and no file-level state. A test lists its inputs and expected results as rows, then
// loops over them with SCOPED_TRACE so that a failure names its row. Texts come back as VString
// and are compared as UTF-8. Where a function fills output arguments, the test gives them values
// beforehand, so leaving a text output untouched shows up as a failure.
TEST(HTTPToolsTest, CommonHeaderNamesByCode) {
    const struct {
        int32_t fCode;
        const char* fName;
    } rows[] = {{0, "Accept"},
                {5, "Access-Control-Request-Headers"},
                {21, "TE"},
                {22, "Upgrade"},
                {44, "Content-Type"},
                {55, "WWW-Authenticate"},
                {58, "X-Version"},
                {59, ""},
                {-1, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fCode);
        // The casts let codes without a name reach the lookup: 59, one past X-Version, and -1 must
        // both give an empty text, so both ends of the range have to be checked.
        EXPECT_EQ(UTF8(HTTPTools::GetHTTPHeaderName(HTTPCommonHeaderCode(row.fCode))), row.fName);
    }
    EXPECT_EQ(UTF8(HTTPTools::STRING_HEADER_ACCEPT_CHARSET), "Accept-Charset");
    EXPECT_EQ(UTF8(HTTPTools::STRING_HEADER_CONTENT_DISPOSITION), "Content-Disposition");
    EXPECT_EQ(UTF8(HTTPTools::STRING_HEADER_TRANSFER_ENCODING), "Transfer-Encoding");
    EXPECT_EQ(UTF8(HTTPTools::CONST_TEXT_PLAIN_UTF_8), "text/plain; charset=utf-8");
    EXPECT_EQ(UTF8(HTTPTools::CONST_MIME_MESSAGE_ENCODING_URL), "application/x-www-form-urlencoded");
}

TEST(HTTPToolsTest, ASCIIComparisonsFoldOnlyTheLettersAToZ) {
    struct Row {
        const char* fName;
        VString fText;
        const char* fPattern;
        bool fCaseSensitive;
        bool fEqual;
        // One-based position of the first match, 0 when there is none: in "text/html; charset=x"
        // the pattern starts at the 12th character.
        int32_t fFound;
        bool fEnds;
    };
    // An empty pattern is found at 1 and ends any text, yet does not equal "abc". In the last row
    // only the accented letters can cause the mismatch, because T and t would fold.
    const Row rows[] = {
        {"same text", VString("Content-Type"), "content-type", false, true, 1, true},
        {"case matters when asked", VString("Content-Type"), "content-type", true, false, 0, false},
        {"inside", VString("text/html; charset=x"), "CHARSET=", false, false, 12, false},
        {"empty pattern", VString("abc"), "", false, false, 1, true},
        {"pattern longer than the text", VString("ab"), "abc", false, false, 0, false},
        {"ending", VString("image/PNG"), "png", false, false, 7, true},
        {"non-ASCII letters do not fold", VString(L"\u00C9T\u00C9"), "\xC3\xA9t\xC3\xA9", false, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(HTTPTools::EqualASCIICString(row.fText, row.fPattern, row.fCaseSensitive), row.fEqual);
        EXPECT_EQ(HTTPTools::EqualASCIIVString(row.fText, VString(row.fPattern), row.fCaseSensitive), row.fEqual);
        EXPECT_EQ(HTTPTools::FindASCIICString(row.fText, row.fPattern, row.fCaseSensitive), row.fFound);
        EXPECT_EQ(HTTPTools::FindASCIIVString(row.fText, VString(row.fPattern), row.fCaseSensitive), row.fFound);
        // Beginning with the pattern is the same as finding it at position 1, so this expectation
        // is derived and has no column of its own.
        EXPECT_EQ(HTTPTools::BeginsWithASCIICString(row.fText, row.fPattern, row.fCaseSensitive), row.fFound == 1);
        EXPECT_EQ(HTTPTools::EndsWithASCIICString(row.fText, row.fPattern, row.fCaseSensitive), row.fEnds);
        EXPECT_EQ(HTTPTools::EndsWithASCIIVString(row.fText, VString(row.fPattern), row.fCaseSensitive), row.fEnds);
    }
    // A null pattern is not treated as an empty one: it is found nowhere (0), while an empty
    // pattern is found at 1.
    EXPECT_FALSE(HTTPTools::EqualASCIICString(VString("a"), nullptr, false));
    EXPECT_EQ(HTTPTools::FindASCIICString(VString("a"), nullptr, false), 0);
}

TEST(HTTPToolsTest, TrimmingRemovesEveryLeadingAndTrailingUnit) {
    const struct {
        const char* fText;
        char fUnit;
        const char* fTrimmed;
    } rows[] = {{"  a b  ", ' ', "a b"}, {"   ", ' ', ""}, {"\"x\"", '"', "x"}, {"abc", ' ', "abc"}, {"", ' ', ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        VString text(row.fText);
        // The text is trimmed in place. The blank inside "a b" stays, and a text made up only of
        // the unit becomes empty.
        HTTPTools::TrimUniChar(text, UniChar(row.fUnit));
        EXPECT_EQ(UTF8(text), row.fTrimmed);
    }
}

TEST(HTTPToolsTest, NumbersAreTheDigitsBeforeTheDecimalMark) {
    const struct {
        const char* fText;
        int32_t fValue;
    } rows[] = {{"-12", -12},      {"1-2", 12},   {"3.75", 3},
                {"", 0},           {"abc42", 42}, {" 1 024 ", 1024},
                {"4294967297", 1}, {"0-5", -5},   {"2147483647", 2147483647}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        // Characters that are not digits are skipped, and a minus counts only while the value is
        // still zero: "0-5" gives -5 but "1-2" gives 12. Values wrap at 32 bits, so 4294967297
        // (2^32 + 1) gives 1.
        EXPECT_EQ(HTTPTools::GetLongFromString(VString(row.fText)), row.fValue);
    }
}

TEST(HTTPToolsTest, ContentTypeAndCharsetSplitOnlyWhenACharsetIsNamed) {
    const CharSet utf8 = VTextConverters::Get()->GetCharSetFromName(VString("UTF-8"));
    const CharSet latin1 = VTextConverters::Get()->GetCharSetFromName(VString("ISO-8859-1"));
    // Were UTF-8 unknown to the converters, its row would expect VTC_UNKNOWN and could no longer
    // tell a recognised charset from a missed one.
    ASSERT_NE(utf8, VTC_UNKNOWN);
    const struct {
        const char* fValue;
        const char* fContentType;
        CharSet fCharSet;
    } rows[] = {
        {"text/html; charset=UTF-8", "text/html", utf8},
        {"text/plain;CHARSET=ISO-8859-1", "text/plain", latin1},
        {"text/html; level=1", "text/html; level=1", VTC_UNKNOWN},
        {"text/html; charset=", "text/html", VTC_UNKNOWN},
        {"", "", VTC_UNKNOWN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fValue);
        VString type("stale");
        CharSet charSet = -7;
        // A parameter other than charset stays part of the type, as "; level=1" does. A charset
        // without a value is still cut off, but its code is VTC_UNKNOWN.
        HTTPTools::ExtractContentTypeAndCharset(VString(row.fValue), type, charSet);
        EXPECT_EQ(UTF8(type), row.fContentType);
        EXPECT_EQ(charSet, row.fCharSet);
    }
}

TEST(HTTPToolsTest, FieldsSplitIntoNameAndUnquotedValue) {
    const struct {
        const char* fText;
        bool fSplit;
        const char* fName;
        const char* fValue;
    } rows[] = {
        {"name=\"a b\"", true, "name", "a b"},
        {" name = \" a b \" ", true, "name", "a b"},
        {"a=b=c", true, "a", "b"},
        {"flag", false, "flag", ""},
        {"=x", true, "", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        VString name("stale");
        VString value("stale");
        // The second equals sign ends the value, so "a=b=c" gives "b". Blanks go both outside and
        // inside the quotes. Without an equals sign the result is false, the whole text becomes
        // the name and the value is cleared.
        EXPECT_EQ(HTTPTools::ExtractFieldNameValue(VString(row.fText), name, value), row.fSplit);
        EXPECT_EQ(UTF8(name), row.fName);
        EXPECT_EQ(UTF8(value), row.fValue);
    }
}

TEST(HTTPToolsTest, MimeKindsOfImagesTextLikeTypesAndTheRest) {
    const struct {
        const char* fType;
        int32_t fKind;
    } rows[] = {{"IMAGE/PNG", 3},
                {"text/html", 2},
                {"application/json", 2},
                {"application/rss+xml", 2},
                {"Application/XML", 2},
                {"application/javascript", 2},
                {"application/octet-stream", 1},
                {"application/ld+json", 1},
                {"", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fType);
        // Kind 3 is for images, 2 for text-like types and 1 for the rest, whatever the case of the
        // letters. A "+json" ending does not make a type text-like: application/ld+json stays at
        // 1.
        EXPECT_EQ(HTTPTools::GetMimeTypeKind(VString(row.fType)), row.fKind);
    }
}

} // namespace
} // namespace corv::test
