// Tests of VString formatting and splitting: the printf-like operations and their object conversions, {name}
// placeholders, sub-strings, joining, trimming, line ends and concatenation.
#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/StringTestSupport.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::StringOf;
using test::UnitsOf;
using test::UTF8;

/// The string tests, with the library started for the linguistic operations.
class VStringFormatTest : public test::LinguisticStringTest {};

/// An object of the root class whose debug text is its own UTF-8 text.
class DumpedObject : public VObject {
public:
    // Keeps the pointer and makes no copy, so the text has to outlive the object. The test passes
    // a string literal.
    explicit DumpedObject(const char* text) : fText(text) {}
    // On entry size is the room in the buffer, on return the number of bytes written. A text
    // longer than the room is cut, and no terminating zero is added, so a caller must rely on
    // size.
    CharSet DebugDump(char* buffer, int32_t& size) const override {
        const int32_t n = std::min(size, int32_t(std::strlen(fText)));
        std::memcpy(buffer, fText, size_t(n));
        size = n;
        return 7;
    }

private:
    const char* fText;
};

/// VPrintf called with the arguments of a variadic function, as a caller of the list form does.
VString ThroughVPrintf(const char* format, ...) {
    // The old text must not show up in the result, which proves that VPrintf empties the string,
    // while AppendPrintf would keep it.
    VString s("old text");
    va_list arguments;
    va_start(arguments, format);
    // The list is handed on after va_start and closed by va_end in this same function. VPrintf may
    // advance it, so it is not used again afterwards.
    s.VPrintf(format, arguments);
    va_end(arguments);
    return s;
}

// An argument passed through an ellipsis is not converted to a base class. The conversion is
// therefore made here, so that every object arrives as the same pointer type, the one the null row
// below casts to.
const VObject* Obj(const VObject& object) { return &object; }

// ---- Printf

TEST_F(VStringFormatTest, ConversionsOfTheCLibraryAndObjectsMix) {
    const VString xyz("xyz");
    const VLong twelve(12);
    const DumpedObject dumped("dumped");
    const VObject plain;
    // The same three semicolons also stand in a format below. Both have to come out as plain text
    // and must not be mistaken for the place where an object's text goes.
    const VString withMarkers("a;;;b");
    struct Row {
        const char* fName;
        std::string fExpected;
        VString fActual;
    };
    // Most rows end in an object conversion on purpose: if a length modifier, a star or %n took
    // the wrong amount from the argument list, the object pointer after it would be misread. The
    // conversions %S and %A check the kind of object and write a marker text when it does not fit.
    // In %3.4ls the precision counts bytes: two for the first character and three for the second
    // exceed four, so only the first is written, padded to three bytes.
    const Row rows[] = {
        {"a string", "5-xyz", VString().AppendPrintf("%d-%S", 5, Obj(xyz))},
        {"a null object", "5-@@invalid VObject@@", VString().AppendPrintf("%d-%S", 5, (const VObject*)nullptr)},
        {"a single value by its text", "12", VString().AppendPrintf("%A", Obj(twelve))},
        {"a string is a single value", "xyz", VString().AppendPrintf("%A", Obj(xyz))},
        {"the debug text of an object", "[dumped]", VString().AppendPrintf("[%V]", Obj(dumped))},
        {"the debug text of a string is its text", "xyz", VString().AppendPrintf("%V", Obj(xyz))},
        {"the root object's debug text is empty", "<>", VString().AppendPrintf("<%V>", Obj(plain))},
        {"a string wanted", "@@invalid VString@@", VString().AppendPrintf("%S", Obj(twelve))},
        {"a value wanted", "@@invalid VValueSingle@@", VString().AppendPrintf("%A", Obj(plain))},
        {"a literal percent before an object", "100% xyz", VString().AppendPrintf("100%% %S", Obj(xyz))},
        {"objects after wide integers and reals", "1099511627776 2.500000 -7 xyz",
         VString().AppendPrintf("%lld %f %jd %S", 1LL << 40, 2.5, intmax_t(-7), Obj(xyz))},
        {"objects after every length modifier", "-1 -2 3 4 5 0.5 6 xyz 12",
         VString().AppendPrintf("%hhd %hd %zu %lu %td %.1Lf %llx %S %A", -1, -2, size_t(3), 4UL, ptrdiff_t(5), 0.5L,
                                6ULL, Obj(xyz), Obj(twelve))},
        {"star fields take their arguments", "[  ab] [1.50] [7    ] xyz",
         VString().AppendPrintf("[%*s] [%.*f] [%*d] %S", 4, "ab", 2, 1.5, -5, 7, Obj(xyz))},
        {"flags, width and precision", "+005|0x1f|  3.1e+00|abc",
         VString().AppendPrintf("%+04d|%#x|%9.1e|%.3s", 5, 31, 3.14, "abcdef")},
        {"characters and pointers", "c|(nil)", VString().AppendPrintf("%c|%p", 'c', (void*)nullptr)},
        {"wide characters and strings as UTF-8", "\xC3\xA9\xE2\x82\xAC|\xC3\xA9",
         VString().AppendPrintf("%ls|%lc", L"\u00E9\u20AC", wint_t(L'\u00E9'))},
        {"a wide string cut to whole characters", "[ \xC3\xA9]|[(nu]",
         VString().AppendPrintf("[%3.4ls]|[%.3ls]", L"\u00E9\u20AC", (const wchar_t*)nullptr)},
        {"markers in the format and in an object's text", "x;;;a;;;b;;;y",
         VString().AppendPrintf("x;;;%S;;;y", Obj(withMarkers))},
        {"UTF-8 in the format and in a C string", "\xC3\xA9-\xE2\x82\xAC-xyz",
         VString().AppendPrintf("\xC3\xA9-%s-%S", "\xE2\x82\xAC", Obj(xyz))},
        {"a zero character ends the text", "a", VString().AppendPrintf("a%cb%S", 0, Obj(xyz))},
        {"%n stores nothing and takes its pointer", "abxyz", VString().AppendPrintf("ab%n%S", (int*)nullptr, Obj(xyz))},
        {"an unknown conversion is text and takes nothing", "%y xyz", VString().AppendPrintf("%y %S", Obj(xyz))},
        {"a percent sign at the end", "50%", VString().AppendPrintf("50%")},
        {"an object conversion only right after the percent sign", "%5S xyz",
         VString().AppendPrintf("%5S %S", Obj(xyz))},
        {"a null format", "", VString().AppendPrintf(nullptr)},
        {"the list form empties the string first", "7-xyz", ThroughVPrintf("%d-%S", 7, Obj(xyz))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(UTF8(row.fActual), row.fExpected);
        // Also holds for the null format, which yields an empty string that is not null.
        EXPECT_FALSE(row.fActual.IsNull());
    }
}

TEST_F(VStringFormatTest, PrintfEmptiesTheStringAndAppendPrintfAppends) {
    VString s("previous");
    s.Printf("%d", 1);
    EXPECT_EQ(UTF8(s), "1");
    // Printf has to clear the null state even when it writes no character at all.
    VString null(true);
    null.Printf("%s", "");
    EXPECT_FALSE(null.IsNull());
    EXPECT_TRUE(null.IsEmpty());
    // The reference returned is the string itself, so calls can be chained, as the tables in these
    // tests do on temporaries.
    VString& same = s.AppendPrintf("+%d", 2);
    EXPECT_EQ(&same, &s);
    EXPECT_EQ(UTF8(s), "1+2");
}

TEST_F(VStringFormatTest, OutputIsCutAt1023BytesAndObjectTextsAreNotCounted) {
    const VString xyz("xyz");
    const std::string longLiteral(1100, 'a');
    const VString longObject(std::string(2000, 'o').c_str());
    struct Row {
        const char* fName;
        VString fActual;
        int32_t fLength;
        const char* fEnd; // the last units expected
    };
    // The 1023 bytes limit the text made by the C library, including the room an object's marker
    // takes until the object's own text replaces it. After %1020d only three bytes are left, the
    // marker does not fit and the object is lost, giving 1020. After %1000d it fits and the three
    // units of the object give 1003. The object of 2000 units passes uncut, as its length is not
    // counted. In the first row the digit stands behind 1029 spaces and is cut off.
    const Row rows[] = {
        {"a wide number", VString().AppendPrintf("%1030d", 7), 1023, " "},
        {"a long literal", VString().AppendPrintf(longLiteral.c_str()), 1023, "a"},
        {"exactly the limit, then nothing", VString().AppendPrintf("%1023d%d%S", 1, 2, Obj(xyz)), 1023, "1"},
        {"a marker beyond the cut", VString().AppendPrintf("%1020d%S", 1, Obj(xyz)), 1020, "1"},
        {"a marker that fits", VString().AppendPrintf("%1000d%S", 1, Obj(xyz)), 1003, "1xyz"},
        {"an object longer than the limit", VString().AppendPrintf("<%S>", Obj(longObject)), 2002, "o>"},
        {"a huge precision is cut too", VString().AppendPrintf("%.5000f", 1.0), 1023, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(row.fActual.GetLength(), row.fLength);
        const std::string text = UTF8(row.fActual);
        // Comparing only the end shows where the cut fell, without spelling out a thousand units
        // for each row.
        EXPECT_EQ(text.substr(text.size() - std::strlen(row.fEnd)), row.fEnd);
    }
}

TEST_F(VStringFormatTest, RealsUseAFullStopWhateverTheLocale) {
    // The locale is in force only while this object lives, which is why both checks stand in the
    // same scope.
    test::StCommaLocale comma;
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    EXPECT_EQ(UTF8(VString().AppendPrintf("%.2f %g %e", 1.5, 0.25, 2.0)), "1.50 0.25 2.000000e+00");
    // The apostrophe flag asks for grouped thousands. It is accepted, but no separator of the
    // locale is written.
    EXPECT_EQ(UTF8(VString().AppendPrintf("%'d", 1234567)), "1234567");
}

// ---- Placeholders

TEST_F(VStringFormatTest, FormatFillsPlaceholdersByTheBraceRules) {
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("name", StPackedDictionaryKey::Borrow()), VString("Ann"));
    bag.SetAttribute(StPackedDictionaryKey("n", StPackedDictionaryKey::Borrow()), VLong(42));
    // The value contains its own placeholder. If inserted text were scanned again, filling it
    // would never come to an end.
    bag.SetAttribute(StPackedDictionaryKey("self", StPackedDictionaryKey::Borrow()), VString("{self}"));
    bag.SetAttribute(StPackedDictionaryKey("empty", StPackedDictionaryKey::Borrow()), VString());
    // The name of 300 units is more than a bag key can take. The rows expect such a placeholder to
    // be left as it is, like empty braces.
    const std::string longName = "{" + std::string(300, 'x') + "}";
    struct Row {
        const char* fName;
        std::string fText;
        bool fRemoveMissing;
        std::string fExpected;
    };
    // A doubled closing brace blocks the replacement only when something follows it: in {name}} x
    // the placeholder stays, but when the second brace is the last unit, {name}} becomes Ann}.
    // After a removal the scan continues where the placeholder stood, so {who}{name} gives Ann. A
    // name that is present with an empty value is filled with nothing, whatever the removal flag
    // says.
    const Row rows[] = {
        {"a name", "Hello {name}!", false, "Hello Ann!"},
        {"two names and a number", "{name}{name} {n}", false, "AnnAnn 42"},
        {"doubled braces", "{{name}}", false, "{{name}}"},
        {"a doubled closing brace", "{name}} x", false, "{name}} x"},
        {"a doubled closing brace in the last unit is not seen", "{name}}", false, "Ann}"},
        {"a name with a space", "{na me}", false, "{na me}"},
        {"empty braces", "a{}b", false, "a{}b"},
        {"an unclosed brace", "a{name", false, "a{name"},
        {"a missing name stays", "Hello {who}!", false, "Hello {who}!"},
        {"a missing name is removed", "Hello {who}!", true, "Hello !"},
        {"after a removal the scan goes on", "{who}{name}", true, "Ann"},
        {"an inserted text is not scanned again", "a{self}b", false, "a{self}b"},
        {"an empty value", "[{empty}]", false, "[]"},
        {"a name too long for a bag is the empty name", longName, false, longName},
        {"one unit", "{", true, "{"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s(row.fText.c_str());
        VString& same = s.Format(&bag, row.fRemoveMissing);
        EXPECT_EQ(&same, &s);
        EXPECT_EQ(UTF8(s), row.fExpected);
    }
}

TEST_F(VStringFormatTest, FormatWithoutAttributesChangesNothing) {
    const VValueBag empty;
    // The cast gives both elements of the list the same type, without which the loop would not
    // compile.
    for (const VValueBag* bag : {static_cast<const VValueBag*>(nullptr), &empty}) {
        VString s("Hello {name}!");
        s.SetDirty(false);
        // Removal of missing names is asked for, yet the placeholder stays: without a bag, or with
        // one that holds no attributes, the call returns before scanning. This differs from a
        // filled bag that merely lacks the name.
        s.Format(bag, true);
        EXPECT_EQ(UTF8(s), "Hello {name}!");
        EXPECT_FALSE(s.IsDirty());
    }
}

// ---- Splitting and joining

struct SplitRow {
    const char* fName;
    std::u16string fText;
    bool fKeepEmpty;
    bool fTrim;
    std::vector<std::u16string> fParts;
    // The expected return value, which tells whether the separator occurred, not whether there are
    // parts: abc gives one part and false.
    bool fFound;
};

// Turns the parts into standard strings, so that a whole list can be compared at once and a
// failure prints its content.
std::vector<std::u16string> Units(const std::vector<VString>& parts) {
    std::vector<std::u16string> out;
    for (const VString& part : parts)
        out.push_back(UnitsOf(part));
    return out;
}

TEST_F(VStringFormatTest, GetSubStringsAtAUnitWithAndWithoutEmptyParts) {
    // With empty parts kept, n separators give n + 1 parts, so a comma alone gives two. Trimming
    // comes before the test for emptiness: the last part of the trimmed row is two spaces, becomes
    // empty and is dropped. Without a separator the whole text is the single part, except that an
    // empty text is dropped as well unless empty parts are kept.
    const SplitRow rows[] = {
        {"an empty part dropped", u"a,,b", false, false, {u"a", u"b"}, true},
        {"an empty part kept", u"a,,b", true, false, {u"a", u"", u"b"}, true},
        {"a separator last, dropped", u"a,", false, false, {u"a"}, true},
        {"a separator last, kept", u"a,", true, false, {u"a", u""}, true},
        {"a separator first, kept", u",a", true, false, {u"", u"a"}, true},
        {"a separator alone", u",", true, false, {u"", u""}, true},
        {"no separator", u"abc", false, false, {u"abc"}, false},
        {"the empty text, kept", u"", true, false, {u""}, false},
        {"the empty text, dropped", u"", false, false, {}, false},
        {"trimmed parts", u" a , b ,  ", false, true, {u"a", u"b"}, true},
        {"trimmed to empty, kept", u" , ", true, true, {u"", u""}, true},
        {"only spaces are trimmed", u"\ta\t, b", false, true, {u"\ta\t", u"b"}, true},
    };
    for (const SplitRow& row : rows) {
        SCOPED_TRACE(row.fName);
        // The stale entry shows that the list is emptied first, even where no part is added.
        std::vector<VString> parts{VString("stale")};
        EXPECT_EQ(StringOf(row.fText).GetSubStrings(u',', parts, row.fKeepEmpty, row.fTrim), row.fFound);
        EXPECT_EQ(Units(parts), row.fParts);
    }
}

TEST_F(VStringFormatTest, GetSubStringsAtATextFoundLinguistically) {
    struct Row {
        SplitRow fSplit;
        std::u16string fSeparator;
        // In these rows it decides about case: when false, the separator x also matches X, so
        // 1x2X3 falls into three parts instead of two.
        bool fDiacritical;
    };
    // Matches do not overlap: four hyphens are two separators with an empty part between them. An
    // empty separator matches nowhere and returns the text whole. For an empty text this overload
    // gives no parts even when empty ones are kept, while the one for a single unit gives one
    // empty part.
    const Row rows[] = {
        {{"a text separator", u"a--b----c", false, false, {u"a", u"b", u"c"}, true}, u"--", true},
        {{"empty parts kept", u"a--b----c", true, false, {u"a", u"b", u"", u"c"}, true}, u"--", true},
        {{"a separator first and last", u"--a--", true, false, {u"", u"a", u""}, true}, u"--", true},
        {{"trimmed", u" a -- b ", false, true, {u"a", u"b"}, true}, u"--", true},
        {{"case ignored", u"1x2X3", false, false, {u"1", u"2", u"3"}, true}, u"x", false},
        {{"case kept", u"1x2X3", false, false, {u"1", u"2X3"}, true}, u"x", true},
        {{"not found", u"abc", true, false, {u"abc"}, false}, u"--", true},
        {{"an empty separator", u"abc", false, false, {u"abc"}, false}, u"", true},
        {{"the empty text", u"", true, false, {}, false}, u"--", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fSplit.fName);
        std::vector<VString> parts{VString("stale")};
        EXPECT_EQ(StringOf(row.fSplit.fText)
                      .GetSubStrings(StringOf(row.fSeparator), parts, row.fSplit.fKeepEmpty, row.fSplit.fTrim,
                                     row.fDiacritical),
                  row.fSplit.fFound);
        EXPECT_EQ(Units(parts), row.fSplit.fParts);
    }
}

TEST_F(VStringFormatTest, JoinAllocatesOnceAndMayReadItself) {
    const std::vector<VString> parts{VString("a"), VString("b"), VString("c")};
    const VString semicolon("; ");
    VString s;
    // The count is taken after the inputs exist, so it covers the joining alone. The result has
    // seven units, and a single allocation means that its full length is known before the first
    // part is copied.
    const int before = Mallocs();
    EXPECT_TRUE(s.Join(parts, semicolon));
    EXPECT_EQ(UTF8(s), "a; b; c");
    EXPECT_EQ(Mallocs() - before, 1);

    EXPECT_TRUE(s.Join(parts, u','));
    EXPECT_EQ(UTF8(s), "a,b,c");
    // A single part gets no separator, and the previous content is replaced.
    EXPECT_TRUE(s.Join({VString("x")}, VString("; ")));
    EXPECT_EQ(UTF8(s), "x");

    VString null(true);
    // Joining an empty list succeeds and turns a null string into an empty one.
    EXPECT_TRUE(null.Join({}, u','));
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_FALSE(null.IsNull());

    // The string among the parts, and the string as its own separator.
    std::vector<VString> own{VString("first part"), VString("second")};
    // The target is the first of its own parts. Emptying it before the parts are read would lose
    // the text that has to come first.
    EXPECT_TRUE(own[0].Join(own, u'+'));
    EXPECT_EQ(UTF8(own[0]), "first part+second");
    VString separator("--");
    // The separator is needed twice, so it must not be overwritten while the result is being
    // built.
    EXPECT_TRUE(separator.Join(parts, separator));
    EXPECT_EQ(UTF8(separator), "a--b--c");

    VString kept("kept");
    const VString longSeparator("a separator long enough for a block of its own");
    // A refused block has to be noticed before the old content is given up.
    WithBlocksRefused([&] { EXPECT_FALSE(kept.Join(parts, longSeparator)); });
    EXPECT_EQ(UTF8(kept), "kept");
}

TEST_F(VStringFormatTest, TrimeSpacesRemovesOnlyTheSpaceUnit) {
    struct Row {
        const char* fName;
        std::u16string fText;
        std::u16string fExpected;
    };
    // Trimming stops at the first unit that is not a space, so a space shielded by a tab stays
    // too, as in the tab row.
    const Row rows[] = {
        {"both ends", u"  a b  ", u"a b"}, {"spaces only", u"   ", u""}, {"tabs stay", u"\ta \t", u"\ta \t"},
        {"nothing to trim", u"ab", u"ab"}, {"the empty text", u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        s.TrimeSpaces();
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        EXPECT_FALSE(s.IsNull());
    }
}

// ---- Line ends

TEST_F(VStringFormatTest, TheFirstLineEndGivesTheMode) {
    struct Row {
        const char* fName;
        std::u16string fText;
        ECarriageReturnMode fDefault;
        ECarriageReturnMode fExpected;
    };
    // The rows with a line end use a default that differs from the expected mode, so a function
    // that just returned the default would fail. A carriage return at the very end has no unit
    // behind it to look at and counts as a plain CR.
    const Row rows[] = {
        {"LF", u"a\nb\r\n", eCRM_CR, eCRM_LF}, {"CR LF", u"a\r\nb\n", eCRM_CR, eCRM_CRLF},
        {"CR", u"a\rb\r\n", eCRM_LF, eCRM_CR}, {"CR last", u"a\r", eCRM_LF, eCRM_CR},
        {"none", u"ab", eCRM_KEEP, eCRM_KEEP}, {"none, another default", u"", eCRM_CRLF, eCRM_CRLF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(StringOf(row.fText).GetCarriageReturnMode(row.fDefault), row.fExpected);
    }
}

TEST_F(VStringFormatTest, ConvertCarriageReturnsRewritesEveryLineEnd) {
    // Holds each of the three kinds once. The pair CR LF is one line end and must not become two,
    // whereas LF followed by CR, as in a row below, is two.
    const std::u16string mixed = u"a\rb\nc\r\nd";
    // Only the two line ends before the zero unit are converted. To CR LF the five units become
    // seven: four for the two line ends, then the zero, the line feed and the b unchanged.
    const std::u16string withZero(u"\n\r\0\nb", 5);
    struct Row {
        const char* fName;
        std::u16string fText;
        ECarriageReturnMode fMode;
        std::u16string fExpected;
    };
    const Row rows[] = {
        {"to CR LF", mixed, eCRM_CRLF, u"a\r\nb\r\nc\r\nd"},
        {"to LF", mixed, eCRM_LF, u"a\nb\nc\nd"},
        {"to CR", mixed, eCRM_CR, u"a\rb\rc\rd"},
        {"kept", mixed, eCRM_KEEP, mixed},
        {"line ends at both ends", u"\n\r", eCRM_CRLF, u"\r\n\r\n"},
        {"nothing after a zero unit, CR LF", withZero, eCRM_CRLF, std::u16string(u"\r\n\r\n\0\nb", 7)},
        {"nothing after a zero unit, LF", withZero, eCRM_LF, std::u16string(u"\n\n\0\nb", 5)},
        {"an unknown mode", mixed, ECarriageReturnMode(9), mixed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        VString s = StringOf(row.fText);
        // Holds the same text as the string being converted, so that a conversion writing into
        // shared storage would show up in the last check.
        const VString shared(s);
        s.SetDirty(false);
        EXPECT_TRUE(s.ConvertCarriageReturns(row.fMode));
        EXPECT_EQ(UnitsOf(s), row.fExpected);
        // The conversion does not mark the string as changed, even in the rows where the text
        // differs afterwards. Code that depends on the flag will not notice it.
        EXPECT_FALSE(s.IsDirty());
        EXPECT_EQ(UnitsOf(shared), row.fText);
    }

    // Growing beyond an inline buffer needs a block: without one the text stays as it was.
    VStr<5> small(L"a\nb\nc");
    // Each of the two line feeds gains a carriage return, so five units would become seven. The
    // failure must show before the inline text is touched.
    WithBlocksRefused([&] { EXPECT_FALSE(small.ConvertCarriageReturns(eCRM_CRLF)); });
    EXPECT_EQ(UnitsOf(small), u"a\nb\nc");
}

// ---- Concatenation

TEST_F(VStringFormatTest, PlusMakesANewString) {
    const VString a("ab");
    const VString b("cd");
    // Neither operand is changed, and two empty strings give an empty sum.
    const VString sum = a + b;
    EXPECT_EQ(UTF8(sum), "abcd");
    EXPECT_EQ(UTF8(a), "ab");
    EXPECT_EQ(UTF8(VString() + VString()), "");
}

} // namespace
} // namespace corv
