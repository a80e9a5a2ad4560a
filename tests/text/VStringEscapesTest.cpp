// Tests of the string's text escapes: XML and JSON both ways, the exchange with JSON values, script names, date
// shapes, the validity test and the Base64 wrappers.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"

#include "tests/support/RecordingHeap.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/StringTestSupport.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::StringOf;
using test::UnitsOf;

using VStringEscapesTest = test::StringHeapTest;

/// The whole literal, embedded zero units included.
template <size_t N> std::u16string Units(const char16_t (&literal)[N]) { return std::u16string(literal, N - 1); }

// ---- XML

TEST_F(VStringEscapesTest, TranscodeToXMLEscapesTheFiveUnitsAndOptionallyControls) {
    struct Row {
        const char* fName;
        std::u16string fText;
        bool fControls;
        std::u16string fExpected;
    };
    // The length is given so that all ten units are counted out explicitly. With the option set,
    // tab, line feed and carriage return still stay as they are, and the other seven become
    // references with two upper-case hexadecimal digits, such as 0x0B to &#x0B;.
    const std::u16string controls(u"\x01\t\n\r\x7F\x0B\x0C\x0E\x1F\x08", 10);
    // Escaping stops at the first zero unit but the text does not: three units, less-than, zero,
    // less-than, become six, with the first less-than escaped and the last one carried over raw.
    // The lengths are passed by hand because a plain literal would end at its zero.
    const Row rows[] = {
        {"the apostrophe, ampersand and less-than", u"a<b & 'c'", false, u"a&lt;b &amp; &apos;c&apos;"},
        {"the quotation mark and greater-than", u"\"x\" > y", false, u"&quot;x&quot; &gt; y"},
        {"controls as references", controls, true, u"&#x01;\t\n\r&#x7F;&#x0B;&#x0C;&#x0E;&#x1F;&#x08;"},
        {"controls kept without the option", controls, false, controls},
        {"nothing after a zero unit", std::u16string(u"<\0<", 3), true, std::u16string(u"&lt;\0<", 6)},
        {"other units stay", u"\u00E9\U0001F600/", true, u"\u00E9\U0001F600/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        s.TranscodeToXML(row.fControls);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
    }

    // A text that needs no escape is not touched at all.
    VString plain(u"plain text");
    // The flag is cleared first, so that a call which marks the string as changed without changing
    // it is caught below.
    plain.SetDirty(false);
    // Together with the flag, the allocation count shows that the text is scanned before anything
    // is built. An implementation that made an escaped copy and then found it equal would fail
    // here.
    const int before = Mallocs();
    plain.TranscodeToXML(true);
    EXPECT_FALSE(plain.IsDirty());
    EXPECT_EQ(Mallocs(), before);
}

TEST_F(VStringEscapesTest, TranscodeFromXMLReadsTheEntitiesAndHexadecimalReferences) {
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fExpected;
    };
    // A reference is cut to its low 16 bits before it is tested for zero: &#x10041; gives 0x0041,
    // the letter A, while &#x10000; gives zero and therefore stays as text, just like &#x0;. Names
    // and the x are matched by exact case. The result of one replacement is not read again, so
    // &amp;lt; ends as &lt; and not as a less-than.
    const Row rows[] = {
        {"the apostrophe", u"&apos;x&apos;", u"'x'"},
        {"the five entities", u"&amp;&gt;&quot;&lt;&apos;", u"&>\"<'"},
        {"upper-case X and an empty reference stay", u"&#x41;&#X41;&#x;", u"A&#X41;&#x;"},
        {"lower-case digits", u"&#x4a;&#x00e9;", u"J\u00E9"},
        {"beyond 16 bits, the low 16 bits", u"&#x10041;", u"A"},
        {"a zero value stays", u"&#x0;&#x10000;", u"&#x0;&#x10000;"},
        {"no semicolon", u"&#x41 &amp", u"&#x41 &amp"},
        {"decoded once", u"&amp;lt;", u"&lt;"},
        {"decimal references and other entities stay", u"&#65;&nbsp;&AMP;", u"&#65;&nbsp;&AMP;"},
        {"nothing after a zero unit", std::u16string(u"&lt;\0&lt;", 9), std::u16string(u"<\0&lt;", 6)},
        {"a lone ampersand", u"a & b&", u"a & b&"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        s.TranscodeFromXML();
        EXPECT_EQ(UnitsOf(s), row.fExpected);
    }

    VString plain(u"no entity &here");
    // As in the escaping test, a lone ampersand that starts no entity must not count as a change.
    plain.SetDirty(false);
    plain.TranscodeFromXML();
    EXPECT_FALSE(plain.IsDirty());
}

TEST_F(VStringEscapesTest, XMLFormsGoBothWays) {
    // Units keeps the zero unit and the tail after it, which a conversion from a bare pointer
    // would lose. The whole text, tail included, has to survive both directions.
    const std::u16string text = Units(u"<a href=\"x\">Tom & 'Jerry'\x01\x7F\t</a>\0tail");
    const VString source = StringOf(text);
    VString xml(u"stale");
    // Even with every option bit set, 0x01 and 0x7F pass through unescaped here, unlike
    // TranscodeToXML with its flag on.
    source.GetXMLString(xml, 0xFFFFFFFF);
    EXPECT_EQ(UnitsOf(xml),
              Units(u"&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;\x01\x7F\t&lt;/a&gt;\0tail"));
    VString back(u"stale");
    EXPECT_TRUE(back.FromXMLString(xml));
    EXPECT_EQ(UnitsOf(back), text);

    // The round trip holds because both directions stop at the same zero unit and because decoding
    // runs once: a source text that already contains &lt; is escaped to &amp;lt; and comes back as
    // &lt;.
    for (const test::EdgeString& edge : test::kEdgeStrings) {
        SCOPED_TRACE(edge.name);
        VString s = StringOf(edge.units);
        s.TranscodeToXML(true);
        s.TranscodeFromXML();
        EXPECT_EQ(UnitsOf(s), edge.units);
    }
}

// ---- JSON

/// A text, the options of a JSON form and the text expected.
struct JSONRow {
    const char* fName;
    std::u16string fText;
    // A set of bits. In the rows below, 0x01 adds the surrounding quotation marks, 0x10 turns
    // escaping off and 0x400 also escapes the ampersand and the apostrophe. They combine, so 0x401
    // gives a quoted text with the extra escapes.
    uint32_t fOptions;
    std::u16string fExpected;
};

TEST_F(VStringEscapesTest, GetJSONStringEscapesByTheTable) {
    const JSONRow rows[] = {
        {"quoted", u"\"\\\n\x1F", 0x01, u"\"\\\"\\\\\\n\\u001F\""},
        {"the extra escapes", u"&'/", 0x401, u"\"\\u0026\\u0027/\""},
        {"without the extra escapes", u"&'/", 0, u"&'/"},
        {"short forms and controls", std::u16string(u"\b\t\f\r\x7F\0\x01", 7), 0, u"\\b\\t\\f\\r\\u007F\\u0000\\u0001"},
        {"other units as they are", u"\u00E9\U0001F600", 0, u"\u00E9\U0001F600"},
        {"no escaping", u"\"\\\n", 0x10, u"\"\\\n"},
        {"no escaping, quoted", u"\"\\\n", 0x11, u"\"\"\\\n\""},
        {"the empty text, quoted", u"", 0x01, u"\"\""},
    };
    for (const JSONRow& row : rows) {
        SCOPED_TRACE(row.fName);
        // The old content shows that the result replaces the output and is not appended to it,
        // also for the empty text.
        VString out(u"stale text");
        EXPECT_EQ(StringOf(row.fText).GetJSONString(out, row.fOptions), VE_OK);
        EXPECT_EQ(UnitsOf(out), row.fExpected);
        EXPECT_FALSE(out.IsNull());
    }

    // Into itself, and into a copy that shares its block.
    VString self(u"a\"b");
    // Source and output are one object, so the source has to be read before the output is emptied
    // or overwritten.
    EXPECT_EQ(self.GetJSONString(self, 0x01), VE_OK);
    EXPECT_EQ(UnitsOf(self), u"\"a\\\"b\"");
    const VString source(u"x\ny");
    // The copy holds the same block as its source. Writing the result straight into that block
    // would change the source too, which the last check on source rules out.
    VString copy(source);
    EXPECT_EQ(source.GetJSONString(copy, 0), VE_OK);
    EXPECT_EQ(UnitsOf(copy), u"x\\ny");
    EXPECT_EQ(UnitsOf(source), u"x\ny");

    // No room: 100 returned and the output left as it was.
    const VString longText(std::u16string(100, u'x').c_str());
    VString kept(u"kept");
    // The quoted form needs 102 units, the 100 of the text and two quotation marks, so a block has
    // to be asked for and is refused.
    WithBlocksRefused([&] { EXPECT_EQ(longText.GetJSONString(kept, 0x01), VE_CORV(100)); });
    EXPECT_EQ(UnitsOf(kept), u"kept");
}

TEST_F(VStringEscapesTest, FromJSONStringReadsTheEscapes) {
    const JSONRow rows[] = {
        {"a unit by four digits", u"a\\u00e9b", 0, u"a\u00E9b"},
        {"a unit that is no digit is passed over", u"a\\u12g4", 0, u"a\u0124"},
        {"fewer than four units", u"a\\u12", 0, u"au"},
        {"four units exactly at the end", u"\\u0041", 0, u"A"},
        {"the text goes on after the four units", u"\\u0041BC", 0, u"ABC"},
        {"a surrogate pair", u"\\uD83D\\uDE00", 0, u"\U0001F600"},
        {"a last backslash is dropped", u"ab\\", 0, u"ab"},
        {"the short forms", u"\\b\\f\\n\\r\\t", 0, u"\b\f\n\r\t"},
        {"any other unit stands for itself", u"\\\"\\\\\\/\\x", 0, u"\"\\/x"},
        {"no escaping", u"a\\nb", 0x10, u"a\\nb"},
        {"the empty text", u"", 0, u""},
    };
    for (const JSONRow& row : rows) {
        SCOPED_TRACE(row.fName);
        // The string starts out null, so the check after the call shows that reading even an empty
        // text gives an empty string and not a null one.
        VString s(true);
        EXPECT_EQ(s.FromJSONString(StringOf(row.fText), row.fOptions), VE_OK);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        EXPECT_FALSE(s.IsNull());
    }

    VString self(u"x\\ty\\u0041");
    EXPECT_EQ(self.FromJSONString(self, 0), VE_OK);
    EXPECT_EQ(UnitsOf(self), u"x\tyA");
    const VString source(u"\\n");
    // Here the string is its own source and also shares its block with another string. Decoding in
    // place would shorten the text under both, so the untouched source is checked as well.
    VString shared(source);
    EXPECT_EQ(shared.FromJSONString(shared, 0), VE_OK);
    EXPECT_EQ(UnitsOf(shared), u"\n");
    EXPECT_EQ(UnitsOf(source), u"\\n");
}

TEST_F(VStringEscapesTest, JSONFormsGoBothWays) {
    for (const uint32_t options : {0u, 0x400u}) {
        for (const test::EdgeString& edge : test::kEdgeStrings) {
            SCOPED_TRACE(edge.name);
            VString json;
            ASSERT_EQ(StringOf(edge.units).GetJSONString(json, options), VE_OK);
            VString back;
            ASSERT_EQ(back.FromJSONString(json, 0), VE_OK);
            EXPECT_EQ(UnitsOf(back), edge.units);
        }
    }
    std::u16string everyAscii;
    // Runs over the 128 units from 0 to 0x7F, so that each ASCII unit passes through the escaping
    // and back, whether or not it has a short form.
    for (char16_t c = 0; c < 0x80; ++c)
        everyAscii += c;
    VString json;
    ASSERT_EQ(StringOf(everyAscii).GetJSONString(json, 0x401), VE_OK);
    VString back;
    ASSERT_EQ(back.FromJSONString(json, 0), VE_OK);
    // FromJSONString does not strip the surrounding quotation marks that 0x01 added. A caller who
    // passes a quoted form gets them back as part of the text.
    EXPECT_EQ(UnitsOf(back), u"\"" + everyAscii + u"\"");
}

TEST_F(VStringEscapesTest, JSONValuesCarryTheTextAndTheNullState) {
    VJSONValue json;
    EXPECT_EQ(VString(true).GetJSONValue(json, 0), VE_OK);
    EXPECT_TRUE(json.IsNull());
    const VString text(u"a block of its own text");
    EXPECT_EQ(text.GetJSONValue(json, 0), VE_OK);
    ASSERT_TRUE(json.IsString());
    EXPECT_EQ(test::BlockCount(text), 2); // the JSON value shares the string's block
    VString back;
    EXPECT_EQ(back.FromJSONValue(json), VE_OK);
    EXPECT_EQ(UnitsOf(back), u"a block of its own text");

    struct Row {
        const char* fName;
        VJSONValue fValue;
        bool fNull;
        std::u16string fExpected;
    };
    // Only JSON null makes the string null. An undefined value empties it but leaves it not null,
    // and other scalars arrive as their text.
    const Row rows[] = {
        {"null", VJSONValue(JSON_null), true, u""},
        {"undefined", VJSONValue(), false, u""},
        {"a number", VJSONValue(1.5), false, u"1.5"},
        {"true", VJSONValue(JSON_true), false, u"true"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s(u"stale");
        EXPECT_EQ(s.FromJSONValue(row.fValue), VE_OK);
        EXPECT_EQ(s.IsNull(), row.fNull);
        EXPECT_EQ(UnitsOf(s), row.fExpected);
    }
}

// ---- Names, shapes, validity

TEST_F(VStringEscapesTest, CleanScriptNamesAndDateShapes) {
    struct NameRow {
        const char* fName;
        std::u16string fText;
        std::u16string fExpected;
    };
    // The underscore is decided by the first unit that is kept, not by the first unit of the
    // source: in -1st the hyphen is dropped, the digit comes first and the result is _1st. A text
    // with nothing to keep gives an empty name without an underscore.
    const NameRow names[] = {
        {"a leading digit", u"9 lives!", u"_9lives"},
        {"the empty text", u"", u""},
        {"kept units", u"$a_Z9-x", u"$a_Z9x"},
        {"non-ASCII letters dropped", u"\u00E9t\u00E9", u"t"},
        {"a digit first once the units before it are dropped", u"-1st", u"_1st"},
        {"nothing kept", u"-+ \u00E9", u""},
    };
    for (const NameRow& row : names) {
        SCOPED_TRACE(row.fName);
        VString out(u"stale");
        StringOf(row.fText).GetCleanJSName(out);
        EXPECT_EQ(UnitsOf(out), row.fExpected);
    }
    // Dropping the hyphen and adding the underscore leave three units, so an implementation
    // writing over its own source could overwrite the digit before reading it.
    VString self(u"1-a");
    self.GetCleanJSName(self);
    EXPECT_EQ(UnitsOf(self), u"_1a");

    struct DateRow {
        const char* fName;
        std::u16string fText;
        bool fISO;
        bool fNonAmbiguous;
    };
    // The two tests do not overlap: a date between double exclamation marks is not an ISO date,
    // and a bare ISO date is not a marked one. Both want exactly two digits for the month.
    const DateRow dates[] = {
        {"an ISO date", u"2024-01-31", true, false},          {"a one-digit month", u"2024-1-31", false, false},
        {"a marked date", u"!!2024-01-31!!", false, true},    {"a letter for a digit", u"2024-0a-31", false, false},
        {"one mark missing", u"!!2024-01-31!", false, false}, {"the empty text", u"", false, false},
    };
    for (const DateRow& row : dates) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(StringOf(row.fText).IsISODate(), row.fISO);
        EXPECT_EQ(StringOf(row.fText).IsNonAmbigousDate(), row.fNonAmbiguous);
    }
}

TEST_F(VStringEscapesTest, AStringIsValidWhenItsTextIsTerminated) {
    EXPECT_TRUE(VString().IsStringValid());
    EXPECT_TRUE(VString(u"heap text").IsStringValid());
    // With a length of 2 the unit behind the text is the letter c, so the text is not terminated.
    // With a length of 4 that unit is the zero at index 4. The last constructor argument is the
    // buffer's size in bytes, not in units.
    UniChar buffer[5] = {u'a', u'b', u'c', u'd', 0};
    EXPECT_FALSE(VString(buffer, int32_t(2), uint32_t(sizeof buffer)).IsStringValid());
    EXPECT_TRUE(VString(buffer, int32_t(4), uint32_t(sizeof buffer)).IsStringValid());
}

// ---- Base64

TEST_F(VStringEscapesTest, Base64OfBytesAndOfText) {
    VString s(u"stale");
    EXPECT_TRUE(s.EncodeBase64("abc", 3));
    EXPECT_EQ(UnitsOf(s), u"YWJj");
    // Zero bytes and a null pointer are both refused, and the earlier result has to stay in the
    // string.
    EXPECT_FALSE(s.EncodeBase64("abc", 0));
    EXPECT_FALSE(s.EncodeBase64(nullptr, 3));
    EXPECT_EQ(UnitsOf(s), u"YWJj");

    // The character set decides the bytes that are encoded. In UTF-8 this text has five, C3 A9 74
    // C3 A9, which give eight characters with one padding sign.
    VString text(u"\u00E9t\u00E9");
    EXPECT_TRUE(text.EncodeBase64(VTC_UTF8));
    EXPECT_EQ(UnitsOf(text), u"w6l0w6k=");
    EXPECT_TRUE(text.DecodeBase64(VTC_UTF8));
    EXPECT_EQ(UnitsOf(text), u"\u00E9t\u00E9");

    // One unit in big-endian UTF-16 is the two bytes 00 E9, hence AOk=. The opposite byte order
    // would give another text.
    VString latin(u"\u00E9");
    EXPECT_TRUE(latin.EncodeBase64(VTC_UTF16_BE));
    EXPECT_EQ(UnitsOf(latin), u"AOk=");

    VMemoryBuffer bytes;
    // Spaces and line ends are skipped wherever they stand, also within a group of four
    // characters.
    EXPECT_TRUE(VString(u" YW\r\nJj ").DecodeBase64(bytes));
    ASSERT_EQ(bytes.GetDataSize(), 3u);
    EXPECT_EQ(std::memcmp(bytes.GetDataPtr(), "abc", 3), 0);
    // Decoding into a buffer reports an empty string as false, while the form that decodes the
    // string in place returns true for it.
    EXPECT_FALSE(VString().DecodeBase64(bytes));
    EXPECT_FALSE(VString(u"Y*Jj").DecodeBase64(bytes));

    // Empty and null strings are left alone with the result true.
    for (const bool isNull : {false, true}) {
        VString empty(isNull);
        EXPECT_TRUE(empty.EncodeBase64(VTC_UTF8));
        EXPECT_TRUE(empty.DecodeBase64(VTC_UTF8));
        EXPECT_EQ(empty.IsNull(), isNull);
        EXPECT_TRUE(empty.IsEmpty());
    }

    VString kept(u"kept");
    VString invalid(u"not base64!");
    EXPECT_FALSE(invalid.DecodeBase64(VTC_UTF8));
    EXPECT_EQ(UnitsOf(invalid), u"not base64!");
    // The 100 bytes become 136 characters, 34 groups of four, so the result needs a block. The
    // source is built before blocks are refused.
    const std::string longBytes(100, 'x');
    WithBlocksRefused([&] { EXPECT_FALSE(kept.EncodeBase64(longBytes.data(), uint32_t(longBytes.size()))); });
    EXPECT_EQ(UnitsOf(kept), u"kept");
}

/// The library is started for the test, with a memory manager, so that raised errors reach the task's error
/// stack.
class VStringErrorsTest : public test::StartedLibraryTest {
protected:
    // Lets a test make allocations fail by a size limit, while the errors raised by that can still
    // be looked up in the task's context.
    test::StRecordingMemoryManager fMemory;
};

TEST_F(VStringErrorsTest, DecodingBase64RaisesForUnitsBeyondASCII) {
    {
        // Each part installs its own context in its own scope, so that the codes found at its end
        // come from that part alone.
        StErrorContextInstaller context;
        VMemoryBuffer bytes;
        EXPECT_FALSE(VString(u"YW\u00E9Jj").DecodeBase64(bytes));
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_CORV(210)});
    }
    {
        StErrorContextInstaller context;
        VString text(u"\u00E9");
        EXPECT_FALSE(text.DecodeBase64(VTC_UTF8));
        EXPECT_EQ(UnitsOf(text), u"\u00E9");
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_CORV(210)});
    }
    {
        // A character within ASCII but outside the Base64 alphabet, such as the asterisk, only
        // gives the result false. Callers who look at errors alone will not notice it, in contrast
        // to the units beyond ASCII above.
        StErrorContextInstaller context;
        VMemoryBuffer bytes;
        EXPECT_TRUE(VString(u"YWJj").DecodeBase64(bytes));
        EXPECT_FALSE(VString(u"Y*Jj").DecodeBase64(bytes));
        EXPECT_TRUE(InnermostCodes().empty());
    }
    {
        StErrorContextInstaller context;
        const VString text(u"YWJj");
        VMemoryBuffer bytes;
        // The text and the buffer exist before the limit is set, so the refusal hits the decoding
        // itself. The limit is lifted again before the codes are compared.
        fMemory.RefuseAbove(0);
        EXPECT_FALSE(text.DecodeBase64(bytes));
        fMemory.RefuseAbove(UINT32_MAX);
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{VE_CORV(100)});
    }
}

} // namespace
} // namespace corv
