// Tests of the JSON text writer (compact and pretty text, escapes, dates, cycles, custom objects, streams) and
// of the flat JSON builders.
#include "corvel/bags_json/VJSONWriter.h"

#include "corvel/bags_json/VJSONArray.h"
#include "corvel/bags_json/VJSONImporter.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/bags_json/VJSONTestSupport.h"
#include "tests/support/StCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::AdoptedValue;
using test::Date;
using test::NewArrayValue;
using test::NewObjectValue;
using test::Parsed;
using test::S;
using test::Stringified;
using test::Text;
using test::UTF8;

// Follows JSON values out to text or to a stream, and back through the parser where the round trip
// matters. Writer options are combined as bits, and Stringified returns either the text or the
// error number in angle brackets, so failures can be compared like any other result. The later
// tests cover the flat builders, which append element texts without making JSON values, and the
// reader that splits such an array text again. Several tests prefill their outputs to show what a
// call overwrites and what it leaves alone.
class VJSONWriterTest : public test::JSONFixture {};

// Undefined, NaN and the infinities are written as null, so they do not read back as what they
// were. Reals carry fourteen significant digits: 1/3 becomes 0.33333333333333.
TEST_F(VJSONWriterTest, ScalarsAndEmptyContainers) {
    struct Row {
        const char* name;
        VJSONValue value;
        const char* text;
    };
    const Row rows[] = {
        {"empty object", NewObjectValue(), "{}"},
        {"empty array", NewArrayValue(), "[]"},
        {"null", VJSONValue(JSON_null), "null"},
        {"undefined", VJSONValue(JSON_undefined), "null"},
        {"true", VJSONValue(JSON_true), "true"},
        {"false", VJSONValue(JSON_false), "false"},
        {"real", VJSONValue(2.5), "2.5"},
        {"fourteen digits", VJSONValue(1.0 / 3.0), "0.33333333333333"},
        {"large", VJSONValue(1e21), "1E+21"},
        {"NaN", VJSONValue(std::numeric_limits<double>::quiet_NaN()), "null"},
        {"infinity", VJSONValue(-std::numeric_limits<double>::infinity()), "null"},
        {"string", VJSONValue(S("x")), "\"x\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Stringified(row.value, VJSONWriter::kQuoted), row.text);
        // Pretty output must not alter these texts: scalars have nothing to indent, and empty
        // containers stay closed on one line.
        EXPECT_EQ(Stringified(row.value, VJSONWriter::kQuoted | VJSONWriter::kPretty), row.text);
    }
    // Without quotes, strings and names are written bare.
    EXPECT_EQ(Stringified(Parsed("{\"a\":\"x y\",\"b\":[\"z\"]}"), 0), "{a:x y,b:[z]}");
}

TEST_F(VJSONWriterTest, StringsAreEscaped) {
    // The spaces after \x1F and \x7F end those hex escapes; a letter such as d directly behind
    // would be read as another hex digit.
    static const char kUnits[] = "q\" b\\ n\n c\x1F d\x7F s/ a& p' t\t r\r f\f b\b z\0!";
    // The length is passed explicitly because the text contains a zero character; reading it as a
    // C string would lose the end. Subtracting 1 drops only the terminator.
    const VJSONValue value(Text(std::string(kUnits, sizeof(kUnits) - 1)));
    EXPECT_EQ(Stringified(value, VJSONWriter::kQuoted),
              "\"q\\\" b\\\\ n\\n c\\u001F d\\u007F s/ a& p' t\\t r\\r f\\f b\\b z\\u0000!\"");
    EXPECT_EQ(Stringified(VJSONValue(S("a&b'c")), VJSONWriter::kQuoted | VJSONWriter::kExtraEscapes),
              "\"a\\u0026b\\u0027c\"");
    // Without escaping, the inner quote and the line break go out raw, so this result is not valid
    // JSON.
    EXPECT_EQ(Stringified(VJSONValue(S("a\"b\n")), VJSONWriter::kQuoted | VJSONWriter::kNoEscape), "\"a\"b\n\"");
    EXPECT_EQ(Stringified(VJSONValue(Text("\xC3\xA9\xF0\x9F\x98\x80")), VJSONWriter::kQuoted),
              "\"\xC3\xA9\xF0\x9F\x98\x80\"");
    // Property names take the same form.
    EXPECT_EQ(Stringified(Parsed("{\"a\\\"b\":1}"), VJSONWriter::kQuoted), "{\"a\\\"b\":1}");
}

TEST_F(VJSONWriterTest, PrettyTextIndentsWithTabs) {
    EXPECT_EQ(Stringified(Parsed("{\"a\":1}"), VJSONWriter::kQuoted | VJSONWriter::kPretty), "{\n\t\"a\": 1\n}");
    // Each level adds one tab, and a closing bracket returns to the depth of the line that opened
    // it. Here 1 sits two tabs deep and its bracket closes at one, while the empty containers
    // inside are not broken over lines.
    EXPECT_EQ(Stringified(Parsed("{\"a\":[1,{}],\"b\":{\"c\":[]}}"), VJSONWriter::kQuoted | VJSONWriter::kPretty),
              "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": {\n\t\t\"c\": []\n\t}\n}");
    EXPECT_EQ(Stringified(Parsed("[[1]]"), VJSONWriter::kPretty), "[\n\t[\n\t\t1\n\t]\n]");
    EXPECT_EQ(Stringified(Parsed("{\"a\":1,\"b\":[2,3]}"), VJSONWriter::kQuoted), "{\"a\":1,\"b\":[2,3]}");
}

// The date-only form needs 0x200; without it the same date is written as midnight with a Z.
// Dropping 0x01 removes the quotes, and adding 0x1000 puts "!!" on both sides inside them.
TEST_F(VJSONWriterTest, DatesByOption) {
    const VJSONValue date = Date(2024, 3, 5);
    EXPECT_EQ(Stringified(date, 0x01 | 0x200), "\"2024-03-05\"");
    EXPECT_EQ(Stringified(date, 0x01), "\"2024-03-05T00:00:00.000Z\"");
    EXPECT_EQ(Stringified(date, 0x200), "2024-03-05");
    EXPECT_EQ(Stringified(date, 0x01 | 0x200 | 0x1000), "\"!!2024-03-05!!\"");

    // Midnight in local time, one hour east of UTC.
    const char* savedZone = std::getenv("TZ");
    // The text is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. Afterwards savedZone serves only to tell whether TZ was set at all.
    const std::string saved = savedZone != nullptr ? savedZone : "";
    // POSIX reverses the sign: CET-1 is one hour ahead of UTC. Local midnight on March 5 is
    // therefore 23:00 UTC on March 4, which moves the written date back a day.
    setenv("TZ", "CET-1", 1);
    VSystem::SystemDateTimeChanged();
    EXPECT_EQ(Stringified(date, 0x01 | 0x200 | 0x80), "\"2024-03-04T23:00:00.000Z\"");
    // An empty TZ is not the same as an unset one, so the two cases are restored differently. The
    // check above is an EXPECT, not an ASSERT, so this runs even when it fails.
    if (savedZone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Called after TZ is put back just as after it was changed, so that the library follows both
    // changes and later tests see the original zone.
    VSystem::SystemDateTimeChanged();
}

TEST_F(VJSONWriterTest, ACycleFailsAndLeavesTheOutputAlone) {
    VJSONValue object = NewObjectValue();
    object.SetProperty(S("self"), object);
    VString out("former");
    EXPECT_EQ(object.Stringify(out, VJSONWriter::kQuoted), VE_JSON_CYCLE);
    EXPECT_EQ(UTF8(out), "former");
    // The failure leaves exactly one innermost error, not one for each level unwound.
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_JSON_CYCLE});

    VJSONValue array = NewArrayValue();
    array.GetArray()->Push(VJSONValue(1.0));
    // The number 1 comes before the cycle, so the writer has already passed an element when it
    // fails; the caller's text must still show nothing of it.
    array.GetArray()->Push(array);
    EXPECT_EQ(array.Stringify(out, 0), VE_JSON_CYCLE);
    EXPECT_EQ(UTF8(out), "former");

    // The same container twice, not inside itself, is written twice.
    const VJSONValue shared = Parsed("{\"x\":1}");
    VJSONValue twice = NewArrayValue();
    twice.GetArray()->Push(shared);
    twice.GetArray()->Push(shared);
    // Only a container met again inside itself is a cycle. Refusing any container seen before
    // would wrongly reject this array.
    EXPECT_EQ(Stringified(twice), "[{\"x\":1},{\"x\":1}]");

    // With the binary fallback asked for, the cycle travels as its binary form inside an object (the bytes 05, the
    // name "self", FF and the pointer "#", then FF FF, each byte a windows-1252 character in UTF-8), the errors of
    // the failed text are dropped, and the text reads back as the cycle.
    VTask::FlushErrors();
    ASSERT_EQ(object.Stringify(out, VJSONWriter::kQuoted | VJSONWriter::kBinaryFallback), VE_OK);
    EXPECT_EQ(UTF8(out), "{\"__PRIVATE_BINARY_OBJECT\":\"BQQAcwBlAGwAZgDDvwEAAAAjAMO/w78=\"}");
    EXPECT_TRUE(InnermostCodes().empty());
    const VJSONValue back = Parsed(UTF8(out));
    ASSERT_TRUE(back.IsObject());
    // Pointer equality shows that the cycle itself was rebuilt, not a copy nested one level deep.
    EXPECT_EQ(back.GetProperty(S("self")).GetObject(), back.GetObject());
}

/// A custom object with a binary signature that writes its own text when asked.
class SelfWriting : public IJSONObject {
public:
    // The hook fills both the text and the error and returns handled, and its text goes into the
    // result as it stands. It must therefore add its own quotes according to the writer's options.
    EJSONStatus IJSON_Stringify(const VJSONObject*, VJSONWriter& writer, VString& out, VError* error) override {
        out.FromCString((writer.GetOptions() & VJSONWriter::kQuoted) != 0 ? "\"custom\"" : "custom");
        *error = VE_OK;
        return JSON_status_handled;
    }
    uint32_t IJSON_GetBinarySignature() override { return FourCC("test"); }
};

TEST_F(VJSONWriterTest, CustomObjectsWriteThemselvesUnlessABinaryFormIsRequired) {
    VRefPtr<SelfWriting> custom;
    custom.Adopt(new SelfWriting());
    const VJSONValue object = AdoptedValue(new VJSONObject(custom.Get(), false, nullptr));
    VJSONValue holder = NewObjectValue();
    holder.SetProperty(S("c"), object);
    EXPECT_EQ(Stringified(holder, VJSONWriter::kQuoted), "{\"c\":\"custom\"}");
    // The custom object sits inside a plain one, so its refusal has to fail the whole text instead
    // of leaving out the property.
    EXPECT_EQ(Stringified(holder, VJSONWriter::kQuoted | VJSONWriter::kNoBinaryCustomObjects), "<error 911>");
    // The fallback writes the binary form, which this custom object cannot give (the default hook's 216).
    EXPECT_EQ(Stringified(holder, VJSONWriter::kQuoted | VJSONWriter::kBinaryFallback), "<error 216>");
}

TEST_F(VJSONWriterTest, SharedObjectsAreWrittenUnderTheirLocker) {
    VJSONValue shared = NewObjectValue(true);
    VStorageLocker* locker = shared.GetObject()->GetLocker();
    // Both properties are set between Use and EndUse, and the test stops here if the locker cannot
    // be taken. The child is attached to the parent before it gets its own property.
    ASSERT_TRUE(locker->Use());
    VJSONValue child = NewObjectValue(true);
    shared.SetProperty(S("child"), child);
    child.SetProperty(S("n"), VJSONValue(1.0));
    locker->EndUse();
    EXPECT_EQ(Stringified(shared), "{\"child\":{\"n\":1}}");
}

// The numbers chosen fit in the writer's fourteen digits; a value such as 1/3 would not read back
// as the same double.
TEST_F(VJSONWriterTest, TextWrittenIsReadBackToTheSameValue) {
    const char* texts[] = {
        "{\"a\":[1,2.5,-3e-7,\"x\\ty\",true,false,null,{}],\"b\":{\"c\":[[]]},\"\\u00e9\":\"\\u001f\"}",
        "[\"\\\\\",\"\\\"\",\"/\",\"\\b\\f\\n\\r\"]",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const VJSONValue value = Parsed(text);
        for (uint32_t options : {0x01u, 0x09u, 0x401u}) {
            VString written;
            ASSERT_EQ(value.Stringify(written, options), VE_OK);
            VJSONValue back;
            ASSERT_EQ(VJSONImporter::ParseString(written, back, VJSONImporter::kStrict), VE_OK) << UTF8(written);
            EXPECT_TRUE(back.DeepEqualTo(value, VCompareOptions()));
        }
    }
}

TEST_F(VJSONWriterTest, NumbersIgnoreTheProcessLocale) {
    test::StCommaLocale commaLocale;
    if (!commaLocale.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    // Parsing and writing both run under the comma locale. A decimal comma would turn 2.5 into
    // 2,5, which in an array reads as two elements.
    EXPECT_EQ(Stringified(Parsed("[2.5,-0.125,1e300]")), "[2.5,-0.125,1E+300]");
    // The flat builder is checked separately because it takes the real directly, without a JSON
    // value in between.
    VJSONArrayWriter writer;
    writer.AddReal(0.5);
    VString text;
    writer.GetArray(text);
    EXPECT_EQ(UTF8(text), "[0.5]");
}

TEST_F(VJSONWriterTest, StreamsReceiveUTF8AfterAMark) {
    VPtrStream stream;
    EXPECT_EQ(VJSONWriter::StringifyValueToStream(&stream, Parsed("{\"\\u00e9\":1}"), VJSONWriter::kQuoted), VE_OK);
    // The call must end the writing it started, so that the stream's size and data can be read
    // straight afterwards.
    EXPECT_FALSE(stream.IsWriting());
    const std::string expected = "\xEF\xBB\xBF{\"\xC3\xA9\":1}";
    ASSERT_EQ(stream.GetSize(), int64_t(expected.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(stream.GetDataPtr()), expected.size()), expected);

    // A value that cannot be written leaves the stream untouched; a null stream succeeds.
    VJSONValue cyclic = NewArrayValue();
    cyclic.GetArray()->Push(cyclic);
    VPtrStream untouched;
    EXPECT_EQ(VJSONWriter::StringifyValueToStream(&untouched, cyclic, 0), VE_JSON_CYCLE);
    // Not even the mark is written, so the failure has to be found before the stream receives
    // anything.
    EXPECT_EQ(untouched.GetSize(), 0);
    // The value is the cyclic one that has just failed, so success here means that a null stream
    // is accepted before the value is looked at.
    EXPECT_EQ(VJSONWriter::StringifyValueToStream(nullptr, cyclic, 0), VE_OK);
}

// ---- Flat builders --------------------------------------------------------------------------------------

TEST_F(VJSONWriterTest, TheArrayWriterBuildsAndResets) {
    VJSONArrayWriter writer;
    VString text;
    writer.GetArray(text, true);
    EXPECT_EQ(UTF8(text), "[]");
    writer.AddLong(1);
    writer.AddBool(true);
    // Without the second argument the builder is emptied once its text is handed out, which is why
    // the next result is [2] and not [1,true,2].
    writer.GetArray(text);
    EXPECT_EQ(UTF8(text), "[1,true]");
    writer.AddLong(2);
    writer.GetArray(text);
    EXPECT_EQ(UTF8(text), "[2]");

    const int32_t longs[] = {3, -4};
    const int16_t words[] = {5};
    const double reals[] = {0.25};
    const uint8_t bools[] = {0, 7};
    writer.AddLongs(longs, 2);
    // A null pointer adds nothing even with a count of 3, as does a count of 0 or a null C string
    // below. None of them may leave a stray comma.
    writer.AddLongs(nullptr, 3);
    writer.AddWords(words, 1);
    writer.AddReals(reals, 0);
    writer.AddReals(reals, 1);
    writer.AddBools(bools, 2);
    // Options apply to each call: this string is quoted and escaped, while c and d, added with 0,
    // go in bare.
    writer.AddString(S("a\"b"), VJSONWriter::kQuoted);
    writer.AddString(static_cast<const char*>(nullptr), VJSONWriter::kQuoted);
    writer.AddStrings({S("c"), S("d")}, 0);
    writer.Add(VLong(6), 0);
    VJSONArrayWriter inner;
    inner.AddLong(7);
    writer.AddJSONArray(inner);
    writer.GetArray(text, true);
    EXPECT_EQ(UTF8(text), "[3,-4,5,0.25,false,true,\"a\\\"b\",c,d,6,[7]]");
    // Adding the inner builder to the outer one has emptied it, so its [7] cannot be added a
    // second time by mistake.
    inner.GetArray(text);
    EXPECT_EQ(UTF8(text), "[]");
    writer.AddLong(8); // a kept text is reopened
    writer.GetArray(text);
    EXPECT_EQ(UTF8(text), "[3,-4,5,0.25,false,true,\"a\\\"b\",c,d,6,[7],8]");
}

TEST_F(VJSONWriterTest, TheObjectWriterEscapesNamesAndSkipsEmptyOnes) {
    VJSONSingleObjectWriter writer;
    // Refused members return false and leave no trace, so the first accepted one follows the
    // opening brace without a comma.
    EXPECT_FALSE(writer.AddMember(VString(), VLong(1), 0));
    EXPECT_FALSE(writer.AddMember(S(""), VLong(1), 0));
    EXPECT_TRUE(writer.AddMember(S("a"), VLong(1), 0));
    EXPECT_TRUE(writer.AddMember(S("q\"uote"), S("x\ny"), VJSONWriter::kQuoted));
    VString text;
    writer.GetObject(text);
    EXPECT_EQ(UTF8(text), "{\"a\":1,\"q\\\"uote\":\"x\\ny\"}");
    // Unlike GetArray by default, GetObject keeps the content. A member added later goes in before
    // the closing brace, as "b" does below.
    writer.GetObject(text); // closed once
    EXPECT_EQ(UTF8(text), "{\"a\":1,\"q\\\"uote\":\"x\\ny\"}");
    EXPECT_TRUE(writer.AddMember(S("b"), VBoolean(true), 0));
    writer.GetObject(text);
    EXPECT_EQ(UTF8(text), "{\"a\":1,\"q\\\"uote\":\"x\\ny\",\"b\":true}");
    VJSONValue back;
    EXPECT_EQ(VJSONImporter::ParseString(text, back, VJSONImporter::kStrict), VE_OK);
}

// The reader yields one flat list: text before the first bracket is skipped, nested arrays are
// left out, but the names and values inside braces count as elements. An unclosed array gives an
// error and no elements, even when an inner bracket is closed.
TEST_F(VJSONWriterTest, TheArrayReaderSplitsElementTexts) {
    struct Row {
        const char* text;
        VError error;
        std::vector<std::string> elements;
    };
    const Row rows[] = {
        {"[1, \"x\", [2, [3]]]", VE_OK, {"1", "x"}},
        {"prefix [\"a\\nb\", {\"k\": v}, true]", VE_OK, {"a\nb", "k", "v", "true"}},
        {"[]", VE_OK, {}},
        {"[1, 2", VE_JSON_MALFORMED, {}},
        {"[1, [2]", VE_JSON_MALFORMED, {}},
        {"no bracket", VE_JSON_MALFORMED, {}},
        {"", VE_JSON_MALFORMED, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const VJSONArrayReader reader(S(row.text));
        // Starting from 1 shows that success is written too, not merely left unset.
        VError error = 1;
        EXPECT_EQ(reader.GetCountOfElements(&error), int32_t(row.elements.size()));
        EXPECT_EQ(error, row.error);
        // With appending off, the earlier entry must go in every row, including those that fail
        // and end with an empty list.
        std::vector<VString> texts{S("kept")};
        EXPECT_EQ(reader.ToArrayString(texts, false), row.error);
        std::vector<std::string> elements;
        for (const VString& text : texts)
            elements.push_back(UTF8(text));
        EXPECT_EQ(elements, row.elements);
    }

    VJSONArrayReader reader(S("[\"12\", -3.5, True, x]"));
    // No size is passed to the reader, so the caller must provide room for every element, four in
    // this text.
    int16_t shorts[4] = {};
    int32_t longs[4] = {};
    double reals[4] = {};
    uint8_t bools[4] = {};
    EXPECT_EQ(reader.ToArrayShort(shorts), VE_OK);
    EXPECT_EQ(reader.ToArrayLong(longs), VE_OK);
    EXPECT_EQ(reader.ToArrayReal(reals), VE_OK);
    EXPECT_EQ(reader.ToArrayBool(bools), VE_OK);
    EXPECT_EQ(shorts[0], 12);
    EXPECT_EQ(longs[1], -3); // up to the decimal separator
    EXPECT_EQ(reals[1], -3.5);
    // "True" is accepted despite its capital, while the unknown word x becomes 0 without an error.
    EXPECT_EQ(bools[2], 1);
    EXPECT_EQ(bools[3], 0);
    std::vector<VString> appended{S("first")};
    EXPECT_EQ(reader.ToArrayString(appended, true), VE_OK);
    // The former entry plus the four elements read.
    EXPECT_EQ(appended.size(), 5u);

    reader.FromJSONString(S("[1"));
    EXPECT_EQ(reader.ToArrayLong(longs), VE_JSON_MALFORMED);
    // Malformed text is reported even when there is no array to fill.
    EXPECT_EQ(reader.ToArrayLong(nullptr), VE_JSON_MALFORMED);
}

} // namespace
} // namespace corv
