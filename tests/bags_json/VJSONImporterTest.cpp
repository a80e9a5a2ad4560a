// Tests of the JSON text reader: values, lenient and strict modes, option bits, positioned errors, dates,
// nesting limits and reading from streams.
#include "corvel/bags_json/VJSONImporter.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/values/VMemoryStreams.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/StCommaLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::Stringified;
using test::Text;
using test::UTF8;

constexpr uint32_t kStrict = VJSONImporter::kStrict;
// Text of the "expected" parameter wherever a value may start. The rows below compare it whole, so
// a token added to or moved within the reader's list has to change here too.
const std::string kValueExpected = "\" 0-9 null true false { [";
// The list with the closing bracket also applies after a comma in strict mode: in "[1,\n x]" the
// rejected x is the second element and is still reported with this text.
const std::string kFirstElementExpected = "\" 0-9 null true false { [ ]";

class VJSONImporterTest : public test::JSONFixture {
protected:
    /// The innermost errors as "number name=value ...; ..." with the reader's parameters.
    static std::string Described() {
        // Parameters the error does not carry are left out, while one that is present but empty is
        // printed. At the end of the text the reader reports an empty token, so the result reads
        // "554 found= expected=...", with nothing after "found=".
        std::string text;
        for (VErrorBase* error : InnermostErrors()) {
            if (!text.empty())
                text += "; ";
            text += std::to_string(ErrorNumber(error->GetError()));
            for (const char* name : {"found", "expected", "token", "source", "line", "position"}) {
                const std::string value = ErrorParameter(error, name);
                if (value != "<absent>")
                    text += std::string(" ") + name + "=" + value;
            }
        }
        return text;
    }
    /// Parses UTF-8 text; the result code, the value's compact text (or "undefined") and the errors.
    struct Outcome {
        VError result;
        std::string value;
        std::string errors;
    };
    static Outcome Parse(const std::string& text, uint32_t options) {
        // Errors pile up in the task, so they are flushed first; otherwise Described() would also
        // list what an earlier row of the same test raised.
        VTask::FlushErrors();
        VJSONValue value;
        const VError result = VJSONImporter::ParseString(Text(text), value, options);
        // The word undefined stands without quotes, which keeps it apart from a string value of
        // the same text, as Stringified() puts quotes around strings. The members of a braced list
        // are evaluated from left to right, so Described() runs last and would also show an error
        // raised while the value is written.
        return {result, value.IsUndefined() ? "undefined" : Stringified(value), Described()};
    }
};

TEST_F(VJSONImporterTest, ValuesAndWhatFollowsThem) {
    struct Row {
        const char* text;
        uint32_t options;
        const char* value;
    };
    // Numbers are compared after a round trip through the writer: 0.5e+3 comes back as 500, 1E2 as
    // 100, and -0 keeps its sign. Of two properties with the same name the later value wins. With
    // options 0, bare words are taken as strings, so the incomplete literal tru becomes "tru"
    // instead of failing as it does in strict mode.
    const Row rows[] = {
        {"{}", kStrict, "{}"},
        {"[]", kStrict, "[]"},
        {" {\"a\" : [1, -0, 0.5e+3, 1E2, \"x\"], \"b\": {\"c\": null}, \"d\": true, \"e\": false}", kStrict,
         "{\"a\":[1,-0,500,100,\"x\"],\"b\":{\"c\":null},\"d\":true,\"e\":false}"},
        {"{} word", kStrict, "{}"}, // text after the first complete value is not read
        {"1 2", kStrict, "1"},      //
        {"{\"a\":1,\"a\":2}", 0, "{\"a\":2}"},
        {"\t\r\n 12.75 ", kStrict, "12.75"},
        {"1e\xE2\x88\x92"
         "2",
         kStrict, "0.01"}, // a MINUS SIGN in the exponent
        {"{a:hello, b : [x, tru]}", 0, "{\"a\":\"hello\",\"b\":[\"x\",\"tru\"]}"},
        {"\"abc", 0, "\"abc\""},    // an unterminated string ends with the text
        {"\"ab\\", 0, "\"ab\""},    // a backslash as the last unit ends the string
        {"\"ab\\u12", 0, "\"ab\""}, // fewer than four units after the u
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Outcome outcome = Parse(row.text, row.options);
        EXPECT_EQ(outcome.result, VE_OK);
        EXPECT_EQ(outcome.value, row.value);
        // Text that lenient reading completes by itself, such as a string without its closing
        // quote, must leave no error behind, not even next to a VE_OK result.
        EXPECT_EQ(outcome.errors, "");
    }
}

TEST_F(VJSONImporterTest, EscapesInStrings) {
    struct Row {
        const char* name;
        // A std::string and not a C string, because two rows hold a real zero byte and a C string
        // would end there. Those rows pass their length: quote, a, zero, b, quote makes 5, and the
        // backslash in the other one makes 6.
        std::string text;
        std::u16string units;
    };
    const Row rows[] = {
        {"zero unit dropped", std::string("\"a\0b\"", 5), u"ab"},
        {"hex escape", "\"\\u0041\\u00e9\"", u"A\u00E9"},
        {"zero escape adds nothing", "\"a\\u0000b\"", u"ab"},
        {"zero unit after a backslash dropped", std::string("\"a\\\0b\"", 6), u"ab"},
        {"non-digit skipped without shift", "\"\\u12g4\"", u"\u0124"},
        {"other units stand for themselves", "\"\\q\\/\\\\\\\"\"", u"q/\\\""},
        {"short escapes", "\"\\b\\f\\n\\r\\t\"", u"\b\f\n\r\t"},
        {"surrogates pass as units", "\"\\uD83D\\uDE00\"", u"\U0001F600"},
    };
    for (const Row& row : rows) {
        // The trace uses the name, since the text itself may contain a zero byte.
        SCOPED_TRACE(row.name);
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(Text(row.text), value, kStrict), VE_OK);
        VString text;
        EXPECT_EQ(value.GetString(text), VE_OK);
        // Built from pointer and length so that a zero unit left in the string would make the
        // comparison fail instead of ending it early. The surrogate row expects two units, D83D
        // and DE00, which is how u"\U0001F600" is stored in UTF-16.
        EXPECT_EQ(std::u16string(text.GetCPointer(), size_t(text.GetLength())), row.units);
        // What was read writes and reads back as the same text.
        VString written;
        ASSERT_EQ(value.Stringify(written, 0x01), VE_OK);
        VJSONValue back;
        // Quotes, backslashes and control characters have to be escaped by the writer for this
        // strict read to succeed, so the table also checks that writer and reader agree on
        // escapes.
        ASSERT_EQ(VJSONImporter::ParseString(written, back, kStrict), VE_OK);
        VString again;
        EXPECT_EQ(back.GetString(again), VE_OK);
        EXPECT_EQ(std::u16string(again.GetCPointer(), size_t(again.GetLength())), row.units) << UTF8(written);
    }
}

TEST_F(VJSONImporterTest, FailuresArePositioned) {
    struct Row {
        const char* text;
        uint32_t options;
        std::string errors;
    };
    // Each reported failure is a pair: the cause (551 unexpected token, 552 unterminated string,
    // 553 extra comma, 554 end of text), then 550 with the place. Positions count from 1 and the
    // end of the text is one past its last unit, so the four units of "  \t " give position 5. A
    // malformed number or an unterminated string is placed at its first unit, not where reading
    // stopped: "[1.]" gives 2. After "\r\n" the line starts behind the CR, so the LF takes
    // position 1 and the x in "[1,\r\n x]" is at 3.
    const Row rows[] = {
        {"", 0, "554 found= expected=" + kValueExpected + "; 550 source= line=1 position=1"},
        {"  \t ", 0, "554 found= expected=" + kValueExpected + "; 550 source= line=1 position=5"},
        {"{,", 0, "551 found=, expected=\" }; 550 source= line=1 position=2"},
        {"[1,]", 0, "553 token=]; 550 source= line=1 position=4"},
        {"{\"a\":1,}", 0, "553 token=}; 550 source= line=1 position=8"},
        {"{\"a\" 1}", 0, "551 found=1 expected=:; 550 source= line=1 position=6"},
        {"{\"a\":1 \"b\":2}", 0, "551 found=\" expected=} ,; 550 source= line=1 position=8"},
        {"[1 2]", 0, "551 found=2 expected=] ,; 550 source= line=1 position=4"},
        {"{\"a\":1,", 0, "554 found= expected=\"; 550 source= line=1 position=8"},
        {"{a:1}", kStrict, "551 found=a expected=\"; 550 source= line=1 position=2"},
        {"\"abc", kStrict, "552 token=\"; 550 source= line=1 position=1"},
        {"tru", kStrict, "551 found=tru expected=" + kValueExpected + "; 550 source= line=1 position=1"},
        {"[1,\n x]", kStrict, "551 found=x expected=" + kFirstElementExpected + "; 550 source= line=2 position=2"},
        {"[1,\r\n x]", kStrict, "551 found=x expected=" + kFirstElementExpected + "; 550 source= line=2 position=3"},
        {"\n\n  ]", 0, "551 found=] expected=" + kValueExpected + "; 550 source= line=3 position=3"},
        // More CRs than LFs, or as many: the line starts after the last CR.
        {"\r\r\n\n  ]", 0, "551 found=] expected=" + kValueExpected + "; 550 source= line=3 position=5"},
        {"01", 0, "551 found=01 expected=+- 0-9 eE; 550 source= line=1 position=1"},
        {"[1.]", 0, "551 found=1. expected=+- 0-9 eE; 550 source= line=1 position=2"},
        {"1e", 0, "551 found=1e expected=+- 0-9 eE; 550 source= line=1 position=1"},
        {"-", 0, "551 found=- expected=+- 0-9 eE; 550 source= line=1 position=1"},
        // Option 0x04 silences unexpected tokens and ends, not unterminated strings or extra commas.
        {"{,", VJSONImporter::kNoTokenErrors, ""},
        {"", VJSONImporter::kNoTokenErrors, ""},
        {"[1,]", VJSONImporter::kNoTokenErrors, "553 token=]; 550 source= line=1 position=4"},
        {"[\"a", kStrict | VJSONImporter::kNoTokenErrors, "552 token=\"; 550 source= line=1 position=2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Outcome outcome = Parse(row.text, row.options);
        // The result is the same for every kind of failure; only the errors tell them apart.
        // Silencing token errors does not turn a failure into success, so a caller using that
        // option must still check the result.
        EXPECT_EQ(outcome.result, VE_JSON_MALFORMED);
        EXPECT_EQ(outcome.errors, row.errors);
    }
}

TEST_F(VJSONImporterTest, AFailureYieldsThePartlyBuiltValueOrUndefined) {
    struct Row {
        const char* text;
        uint32_t options;
        const char* value;
    };
    // A nested container joins its parent only once it is complete. In "[[1,2],[3," the first
    // inner array is kept and the open one is lost together with its 3, while the outermost
    // container is handed over as far as it got. Text that fails before any value starts gives
    // undefined even without kUndefinedOnError.
    const Row rows[] = {
        {"[1, 2, x", kStrict, "[1,2]"},
        {"[1, 2, x", kStrict | VJSONImporter::kUndefinedOnError, "undefined"},
        {"{\"a\":1,\"b\":[2,{\"c\":", 0, "{\"a\":1}"},
        {"{\"a\":1,\"b\":[2,{\"c\":", VJSONImporter::kUndefinedOnError, "undefined"},
        {"[[1,2],[3,", 0, "[[1,2]]"},
        {"", 0, "undefined"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Outcome outcome = Parse(row.text, row.options);
        EXPECT_EQ(outcome.result, VE_JSON_MALFORMED);
        EXPECT_EQ(outcome.value, row.value);
    }
}

TEST_F(VJSONImporterTest, QuotedStringsBecomeDatesAsTheOptionsSay) {
    const uint32_t kDates = VJSONImporter::kDatesInMarks | VJSONImporter::kISODates;
    // This set accepts a date only between the marks and without a time part, so neither
    // "2015-03-04" nor the marked text with T10:20:30Z is converted.
    const uint32_t kNonAmbiguous = VJSONImporter::kDatesInMarks | VJSONImporter::kOnlyNonAmbiguousDates;
    struct Row {
        const char* text;
        uint32_t options;
        JSONType kind;
        const char* date;
    };
    // A time with an offset is moved to UTC before the day is taken: 23:30 at -02:00 is 01:30 UTC
    // on the next day, hence 2015-03-05, and 00:30 at +01:00 is 23:30 on the day before, hence
    // 2015-12-31. The calendar is checked as well: 29 February exists in 2016 but not in 2015. A
    // text that fails to convert is no error; the parse returns VE_OK and the string is kept.
    const Row rows[] = {
        {"\"!!2015-03-04!!\"", kDates, JSON_date, "2015-03-04"},
        {"\"!!2015-03-04T10:20:30Z!!\"", kDates, JSON_date, "2015-03-04"},
        {"\"2015-03-04\"", kDates, JSON_date, "2015-03-04"},
        {"\"!!2015-03-04!!\"", kNonAmbiguous, JSON_date, "2015-03-04"},
        {"\"!!2015-03-04T10:20:30Z!!\"", kNonAmbiguous, JSON_string, ""},
        {"\"2015-03-04\"", kNonAmbiguous, JSON_string, ""},
        {"\"!!2015-03-04!!\"", 0, JSON_string, ""},
        {"\"2015-03-04\"", 0, JSON_string, ""},
        {"2015", kDates, JSON_number, ""},
        // The UTC date of the moment the offset gives.
        {"\"!!2015-03-04T23:30:00.250-02:00!!\"", kDates, JSON_date, "2015-03-05"},
        {"\"!!2016-01-01T00:30:00+01:00!!\"", kDates, JSON_date, "2015-12-31"},
        {"\"!!2016-02-29!!\"", kDates, JSON_date, "2016-02-29"},
        // Texts that name no date stay strings.
        {"\"!!2015-02-29!!\"", kDates, JSON_string, ""},
        {"\"2015-13-01\"", kDates, JSON_string, ""},
        {"\"!!2015-03-04T25:00:00Z!!\"", kDates, JSON_string, ""},
        {"\"!!2015-03-04+01:00!!\"", kDates, JSON_string, ""},
        {"\"!!!!\"", kDates, JSON_string, ""},
        {"\"!!2015-03-04\"", kDates, JSON_string, ""},
    };
    for (const Row& row : rows) {
        // The options belong in the trace because the same text appears in several rows with
        // different options.
        SCOPED_TRACE(std::string(row.text) + " options " + std::to_string(row.options));
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(Text(row.text), value, row.options), VE_OK);
        EXPECT_EQ(value.GetType(), row.kind);
        // The date column is read only for rows that expect a date; the others leave it empty.
        if (row.kind == JSON_date) {
            VString text;
            EXPECT_EQ(value.GetString(text), VE_OK);
            EXPECT_EQ(UTF8(text), row.date);
        }
    }

    // The value-side entry point's presets.
    VJSONValue value;
    ASSERT_EQ(value.ParseFromString(VString("[\"2015-03-04\",\"!!2015-03-04!!\"]"), true, false), VE_OK);
    // The second element prints without its exclamation marks, which shows that it was read as a
    // date; kept as a string it would still have them.
    EXPECT_EQ(Stringified(value, 0x201), "[\"2015-03-04\",\"2015-03-04\"]");
    ASSERT_EQ(value.ParseFromString(VString("[\"2015-03-04\",\"!!2015-03-04!!\"]"), true, true), VE_OK);
    // With the second flag also true only the marked text is converted. With both flags left out,
    // as in the last call, even the marked text stays a string.
    EXPECT_EQ(value.GetArray()->GetAt(0).GetType(), JSON_string);
    EXPECT_EQ(value.GetArray()->GetAt(1).GetType(), JSON_date);
    ASSERT_EQ(value.ParseFromString(VString("[\"!!2015-03-04!!\"]")), VE_OK);
    EXPECT_EQ(value.GetArray()->GetAt(0).GetType(), JSON_string);
}

TEST_F(VJSONImporterTest, NestingIsBounded) {
    const int32_t depth = VJSONImporter::kMaxDepth;
    // Exactly kMaxDepth open containers are still accepted; the bound is the last depth that
    // works, not the first that fails.
    const Outcome deepest = Parse(std::string(size_t(depth), '[') + std::string(size_t(depth), ']'), kStrict);
    EXPECT_EQ(deepest.result, VE_OK);

    // Objects and arrays share one count: after kMaxDepth brackets, a single brace is already too
    // deep. It is the unit after the brackets, hence position depth + 1.
    const Outcome tooDeep = Parse(std::string(size_t(depth), '[') + "{\"a\":1}" + std::string(size_t(depth), ']'),
                                  kStrict | VJSONImporter::kUndefinedOnError);
    EXPECT_EQ(tooDeep.result, VE_JSON_MALFORMED);
    EXPECT_EQ(tooDeep.value, "undefined");
    // The message spells the bound out as 512 while the position is computed from kMaxDepth, so a
    // new bound needs this text changed by hand.
    EXPECT_EQ(tooDeep.errors,
              "551 found={ expected=at most 512 nested objects and arrays; 550 source= line=1 position=" +
                  std::to_string(depth + 1));

    // A hundred thousand opening brackets fail at the bound instead of exhausting the stack.
    const Outcome flood = Parse(std::string(100000, '['), 0);
    EXPECT_EQ(flood.result, VE_JSON_MALFORMED);
    const Outcome objects = Parse(std::string(50000, '{') + "", 0);
    EXPECT_EQ(objects.result, VE_JSON_MALFORMED);
    // Every level has a name and a colon, so the reader really descends through property values,
    // 20000 levels deep. The run of bare braces above has no names that could lead from one object
    // into the next.
    std::string nestedObjects;
    for (int i = 0; i < 20000; ++i)
        nestedObjects += "{\"a\":";
    EXPECT_EQ(Parse(nestedObjects, 0).result, VE_JSON_MALFORMED);
}

TEST_F(VJSONImporterTest, NumbersIgnoreTheProcessLocale) {
    // The locale object has to live until the end of the test. Parse() also writes the value back
    // to text, so both reading and writing run while the decimal comma is in force.
    test::StCommaLocale commaLocale;
    if (!commaLocale.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    // A conversion that followed the locale would stop at the point in 2.5 or take 3,5 as one
    // number. Here the comma must stay a separator, which gives four elements, with -1.25e2 read
    // as -125.
    const Outcome outcome = Parse("[2.5, -1.25e2, 3,5]", 0);
    EXPECT_EQ(outcome.result, VE_OK);
    EXPECT_EQ(outcome.value, "[2.5,-125,3,5]");
}

TEST_F(VJSONImporterTest, StreamsAreReadAsUTF8UnlessAMarkSaysOtherwise) {
    struct Row {
        const char* name;
        std::string bytes;
        const char* value;
    };
    // A mark at the start selects the encoding and does not become part of the text, otherwise the
    // strict parse would meet an unexpected unit. The UTF-16 row gives its length, 2 bytes of mark
    // and 3 units of 2 bytes, because it contains zeros. Its literal is split after the first zero
    // because \0 followed by the digit 1 would be read as the single octal escape \01.
    const Row rows[] = {
        {"plain UTF-8", "{\"caf\xC3\xA9\":[1,\r\n2]}", "{\"caf\xC3\xA9\":[1,2]}"},
        {"UTF-8 mark", "\xEF\xBB\xBF[\"\xE2\x82\xAC\"]", "[\"\xE2\x82\xAC\"]"},
        {"UTF-16 little-endian mark",
         std::string("\xFF\xFE[\0"
                     "1\0]\0",
                     8),
         "[1]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream stream(row.bytes.data(), uint32_t(row.bytes.size()));
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseStream(&stream, value, kStrict, VString("defs.json")), VE_OK);
        EXPECT_EQ(Stringified(value), row.value);
        EXPECT_FALSE(stream.IsReading()); // opened and closed again
    }

    // Errors name the source; a null stream gives undefined.
    const std::string bad = "[\n  1,\n  oops]";
    VConstPtrStream stream(bad.data(), uint32_t(bad.size()));
    VJSONValue value(1.0);
    EXPECT_EQ(VJSONImporter::ParseStream(&stream, value, kStrict, VString("/etc/defs.json")), VE_JSON_MALFORMED);
    // A source that is not empty brings its own separator, a comma and a space, inside the
    // parameter. The second space before "line" comes from Described().
    EXPECT_EQ(Described(),
              "551 found=oops expected=" + kFirstElementExpected + "; 550 source=/etc/defs.json,  line=3 position=3");
    // A null stream counts as success, yet it still overwrites the value that was passed in.
    EXPECT_EQ(VJSONImporter::ParseStream(nullptr, value, 0, VString()), VE_OK);
    EXPECT_TRUE(value.IsUndefined());
}

TEST_F(VJSONImporterTest, AStreamThatCannotBeReadLeavesTheValueAlone) {
    VPtrStream stream;
    // A write-only stream cannot be opened for reading, so the call fails before any text is
    // parsed. This differs from malformed text, which replaces the value with what was built, and
    // from a null stream, which sets it to undefined.
    ASSERT_EQ(stream.SetWriteOnly(true), VE_OK);
    VJSONValue value(7.0);
    EXPECT_NE(VJSONImporter::ParseStream(&stream, value, 0, VString()), VE_OK);
    EXPECT_EQ(value.GetNumber(), 7.0);
}

TEST_F(VJSONImporterTest, TheTokenizerServesOtherReaders) {
    // Options 0 are needed here: the bare word and the string that ends with the text are both
    // accepted as string tokens only in lenient mode.
    VJSONImporter importer(VString(" {\"k\\n\": word,[ \"q"), 0);
    VString text;
    bool quoted = false;
    VError error = VE_OK;
    struct Expected {
        VJSONImporter::JsonToken token;
        const char* text;
        bool quoted;
    };
    // The same text and quoted variables are passed to every call, so the empty entries check that
    // punctuation resets both: the colon must not still show "k\n" and true from the token before
    // it. Quoted tells "q" from the bare word, as both arrive as jsonString. The end of the text
    // is jsonNone and no error.
    const Expected expected[] = {
        {VJSONImporter::jsonBeginObject, "", false}, {VJSONImporter::jsonString, "k\n", true},
        {VJSONImporter::jsonColon, "", false},       {VJSONImporter::jsonString, "word", false},
        {VJSONImporter::jsonComma, "", false},       {VJSONImporter::jsonBeginArray, "", false},
        {VJSONImporter::jsonString, "q", true},      {VJSONImporter::jsonNone, "", false},
    };
    for (const Expected& step : expected) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(importer.GetNextJSONToken(text, &quoted, &error), step.token);
        EXPECT_EQ(UTF8(text), step.text);
        EXPECT_EQ(quoted, step.quoted);
    }
    EXPECT_EQ(error, VE_OK);
    EXPECT_STREQ(VJSONImporter::TokenToString(VJSONImporter::jsonExclamation), "!");
    EXPECT_STREQ(VJSONImporter::TokenToString(VJSONImporter::jsonNone), "");
}

} // namespace
} // namespace corv
