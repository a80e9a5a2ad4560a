// Tests of VString as a value: kind and descriptor, number texts, conversions, raw and linguistic comparisons,
// hash, packed and stream forms.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VStream.h"

#include "tests/support/Adopted.h"
#include "tests/support/SizelessStream.h"
#include "tests/support/StCommaLocale.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/StringTestSupport.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::BlockCount;
using test::FixedCapacityString;
using test::StringOf;
using test::UnitsOf;

/// The bytes of `units` as a little-endian stream or packed form lays them out.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    // Each int is narrowed to its low byte, so one table row can mix character literals such as
    // 'a' with values such as 0xFE, without a cast at each element.
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

/// The decimal separator of the user's current locale, which every manager reads at its creation.
VString CurrentDecimalSeparator() {
    // A manager that cannot be created gives an empty string here instead of a null dereference;
    // the caller asserts that the separator is not empty, so the failure shows up there.
    const VRefPtr<VIntlMgr> manager = test::Adopted(VIntlMgr::Create(DC_NONE, DC_NONE, 1));
    return manager ? VString(manager->GetDecimalSeparator()) : VString();
}

// Fixture for the tests that watch the heap: they compare the counts of LiveBlocks() and
// Mallocs(), and have blocks refused through RefuseBlocks().
class VStringValueTest : public test::StringHeapTest {};

// Fixture for results that depend on collation, where case and accents may or may not count:
// ordering, LIKE, begins and ends with, and the reading of "true".
class VStringLinguisticTest : public test::LinguisticStringTest {};

using StCommaLocaleForStrings = test::StCommaLocale;

// The kind number is part of stored data: StreamFormInLiteralBytes expects it as the bytes 0x0A
// 0x00 in front of a value. A changed number would make values already written unreadable through
// the registry.
TEST_F(VStringValueTest, KindTenIsRegisteredAndCreatesEmptyStrings) {
    ASSERT_EQ(VValue::ValueInfoFromValueKind(VK_STRING), &VString::sInfo);
    EXPECT_EQ(VString::sInfo.GetKind(), VK_STRING);
    EXPECT_EQ(VString::sInfo.GetRegistryKind(), VK_STRING);
    EXPECT_EQ(VString::sInfo.GetAvgSpace(), 64u);

    // The registry hands over a new object that the caller owns. It starts empty, not null and
    // dirty, which the checks below pin one by one.
    std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_STRING));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetValueInfo(), &VString::sInfo);
    EXPECT_FALSE(made->IsNull());
    EXPECT_TRUE(made->IsDirty());
    VValueSingle* single = made->IsVValueSingle();
    ASSERT_NE(single, nullptr);
    auto* s = dynamic_cast<VString*>(single);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsEmpty());

    // Generate accepts a null pointer and still gives a value with the string descriptor.
    std::unique_ptr<VValue> fromBlob(VString::sInfo.Generate(nullptr));
    EXPECT_EQ(fromBlob->GetValueInfo(), &VString::sInfo);

    // Every string class answers the one descriptor.
    const VStr<8> inlined;
    // Code that looks at the descriptor cannot tell a VStr or a VOsTypeString from a plain
    // VString. The class that owns the buffer is no part of the value's kind.
    const VOsTypeString code(FourCC("TEXT"));
    EXPECT_EQ(inlined.GetValueInfo(), &VString::sInfo);
    EXPECT_EQ(code.GetValueInfo(), &VString::sInfo);
}

TEST_F(VStringValueTest, CloneSharesTheBlockAndKeepsTheNullState) {
    const VString s = StringOf(u"shared text");
    std::unique_ptr<VValue> clone(s.Clone());
    auto* copy = dynamic_cast<VString*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // Equal pointers prove that the text was not copied; the count of 2 below stands for `s` and
    // its clone.
    EXPECT_EQ(copy->GetCPointer(), s.GetCPointer());
    EXPECT_EQ(BlockCount(s), 2);
    EXPECT_EQ(UnitsOf(*copy), u"shared text");

    // A VStr whose text is inline gives a plain string holding a copy.
    VStr<20> inlined;
    // The text has 12 units once the '!' is added, which fits the 20 units of the inline buffer.
    inlined.FromString(s);
    inlined.AppendUniChar(u'!');
    std::unique_ptr<VValue> plain(inlined.Clone());
    EXPECT_EQ(UnitsOf(*static_cast<VString*>(plain.get())), u"shared text!");
    // A clone that pointed into the inline buffer would dangle as soon as the VStr is gone, so its
    // text must lie elsewhere.
    EXPECT_NE(static_cast<VString*>(plain.get())->GetCPointer(), inlined.GetCPointer());

    const VString null(true);
    std::unique_ptr<VValue> nullClone(null.Clone());
    EXPECT_TRUE(nullClone->IsNull());
}

TEST_F(VStringValueTest, NullStateComesFromTheValueBase) {
    VString s = StringOf(u"some text to release");
    // The dirty mark is taken off first, so that finding it set afterwards proves that SetNull put
    // it there.
    s.SetDirty(false);
    s.SetNull(true);
    EXPECT_TRUE(s.IsNull());
    EXPECT_TRUE(s.IsDirty());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(LiveBlocks(), 0u); // DoNullChanged gave the block back
    // The same calls through the base class, as code that knows only VValue makes them: leaving
    // the null state and clearing must still reach the string.
    VValue& asValue = s;
    asValue.SetNull(false);
    EXPECT_FALSE(s.IsNull());
    asValue.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

// ---- Number texts

TEST_F(VStringValueTest, FromNumbersWritesDecimalText) {
    // The setter is kept as a function because each row calls another method with another argument
    // type; one loop can then check the text and the state flags for them all.
    struct Row {
        const char* name;
        std::function<void(VString&)> set;
        std::u16string text;
    };
    // The minimum values matter because they have no positive counterpart in their own type, so a
    // writer that simply negates would overflow. The real rows match printf's %.14G: one third
    // stops after 14 digits, 1e20 turns to an exponent with a capital E, the exponent has at least
    // two digits (E-07), and 100.0 has no fraction.
    const Row rows[] = {
        {"byte 0xFF is signed", [](VString& s) { s.FromByte(int8_t(-1)); }, u"-1"},
        {"byte 127", [](VString& s) { s.FromByte(int8_t(127)); }, u"127"},
        {"word min", [](VString& s) { s.FromWord(INT16_MIN); }, u"-32768"},
        {"long 0", [](VString& s) { s.FromLong(0); }, u"0"},
        {"long min", [](VString& s) { s.FromLong(INT32_MIN); }, u"-2147483648"},
        {"long max", [](VString& s) { s.FromLong(INT32_MAX); }, u"2147483647"},
        {"long8 min", [](VString& s) { s.FromLong8(INT64_MIN); }, u"-9223372036854775808"},
        {"ulong8 max", [](VString& s) { s.FromULong8(UINT64_MAX); }, u"18446744073709551615"},
        {"true", [](VString& s) { s.FromBoolean(true); }, u"true"},
        {"false", [](VString& s) { s.FromBoolean(false); }, u"false"},
        {"real 1.5", [](VString& s) { s.FromReal(1.5); }, u"1.5"},
        {"real 14 digits", [](VString& s) { s.FromReal(1.0 / 3.0); }, u"0.33333333333333"},
        {"real exponent", [](VString& s) { s.FromReal(1e20); }, u"1E+20"},
        {"real small", [](VString& s) { s.FromReal(-2.5e-7); }, u"-2.5E-07"},
        {"real integer", [](VString& s) { s.FromReal(100.0); }, u"100"},
        {"four-character code", [](VString& s) { s.FromOsType(FourCC("TEXT")); }, u"TEXT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from a longer text shows that no old units stay behind, and starting from null
        // shows that the setter lifts that state. The dirty mark is removed last, since SetNull
        // itself can set it.
        for (bool startNull : {false, true}) {
            VString s = StringOf(u"previous text that is longer");
            s.SetNull(startNull);
            s.SetDirty(false);
            row.set(s);
            EXPECT_EQ(UnitsOf(s), row.text);
            EXPECT_FALSE(s.IsNull());
            EXPECT_TRUE(s.IsDirty());
        }
    }
}

TEST_F(VStringValueTest, AppendsAndFreeFunctionsWriteDecimalText) {
    VString s = StringOf(u"n=");
    // Each append gives back the string, so calls can be chained; the numbers are written after
    // the existing "n=" and do not replace it.
    s.AppendLong(-42).AppendUniChar(u' ').AppendLong8(INT64_MIN).AppendUniChar(u' ').AppendULong8(7);
    s.AppendUniChar(u' ').AppendReal(0.25).AppendUniChar(u' ').AppendOsType(FourCC("abcd"));
    EXPECT_EQ(UnitsOf(s), u"n=-42 -9223372036854775808 7 0.25 abcd");

    // The casts pick the overload, and with it the width and the sign under which the bits are
    // read.
    EXPECT_EQ(UnitsOf(ToString(int32_t(INT32_MIN))), u"-2147483648");
    EXPECT_EQ(UnitsOf(ToString(int64_t(-5))), u"-5");
    EXPECT_EQ(UnitsOf(ToString(uint64_t(UINT64_MAX))), u"18446744073709551615");
    // All 32 bits set must give 4294967295; read as a signed number the same bits would be -1.
    EXPECT_EQ(UnitsOf(ToString(uint32_t(0xFFFFFFFF))), u"4294967295");
}

TEST_F(VStringValueTest, RealTextUsesAFullStopWhateverTheLocale) {
    // The C library's number functions follow the locale's decimal mark, so under such a locale a
    // plain printf would write "1,5" and strtod would stop at the full stop. The object has to
    // stay in scope for the whole test.
    StCommaLocaleForStrings locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "the host has no locale with a decimal comma";
    VString s;
    s.FromReal(1.5);
    EXPECT_EQ(UnitsOf(s), u"1.5");
    // So the text reads back as the same real.
    EXPECT_EQ(s.GetReal(), 1.5);
    // 1234.0625 is 1234 + 1/16, which a double holds exactly, and its eight digits are below the
    // 14 that are written. The round trip can therefore be compared for exact equality.
    s.FromReal(-1234.0625);
    EXPECT_EQ(s.GetReal(), -1234.0625);
    EXPECT_EQ(StringOf(u"2.75").GetReal(), 2.75);
}

TEST_F(VStringValueTest, HexadecimalText) {
    struct Row {
        const char* name;
        std::function<void(VString&)> set;
        std::u16string text;
    };
    // With the prefix the digits are padded to a whole width of 2, 4, 8 or 16: the byte 0x5 gives
    // 0x05, a 32-bit 0 gives 0x0000, five digits give eight and nine give sixteen. Without it
    // nothing is padded, so 0 is "0". Signed values show the bits of their own width: an int8_t of
    // -1 is FF, not FFFFFFFF.
    const Row rows[] = {
        {"8 bits", [](VString& s) { s.FromHexLong(uint8_t(0xFF), false); }, u"FF"},
        {"8 bits prefixed", [](VString& s) { s.FromHexLong(uint8_t(0xFF), true); }, u"0xFF"},
        {"8 bits small prefixed", [](VString& s) { s.FromHexLong(uint8_t(0x5), true); }, u"0x05"},
        {"8 bits signed", [](VString& s) { s.FromHexLong(int8_t(-1), false); }, u"FF"},
        {"32 bits zero", [](VString& s) { s.FromHexLong(uint32_t(0), false); }, u"0"},
        {"32 bits zero prefixed", [](VString& s) { s.FromHexLong(uint32_t(0), true); }, u"0x0000"},
        {"32 bits five digits", [](VString& s) { s.FromHexLong(uint32_t(0x12345), true); }, u"0x00012345"},
        {"32 bits signed", [](VString& s) { s.FromHexLong(int32_t(-2), false); }, u"FFFFFFFE"},
        {"64 bits four digits", [](VString& s) { s.FromHexLong(uint64_t(0x1234), true); }, u"0x1234"},
        {"64 bits five digits", [](VString& s) { s.FromHexLong(uint64_t(0x12345), true); }, u"0x00012345"},
        {"64 bits nine digits", [](VString& s) { s.FromHexLong(uint64_t(0x123456789), true); }, u"0x0000000123456789"},
        {"64 bits plain", [](VString& s) { s.FromHexLong(uint64_t(0xABCDEF0123456789), false); }, u"ABCDEF0123456789"},
        {"64 bits signed", [](VString& s) { s.FromHexLong(int64_t(-1), true); }, u"0xFFFFFFFFFFFFFFFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VString s = StringOf(u"some earlier text");
        // Starting from null checks that writing digits also makes the string a value again.
        s.SetNull(true);
        row.set(s);
        EXPECT_EQ(UnitsOf(s), row.text);
        EXPECT_FALSE(s.IsNull());
        // The unit after the text must be zero, because users of the C pointer find the end by it.
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
    }

    // A buffer that cannot be prepared clears the string.
    FixedCapacityString fixed;
    // Four digits do not fit this string's buffer. The result is no text at all rather than the
    // first digits, which would read as another number.
    fixed.FromHexLong(uint64_t(0x1234), false);
    EXPECT_TRUE(fixed.IsEmpty());
    EXPECT_FALSE(fixed.IsNull());

    struct ReadRow {
        std::u16string text;
        uint64_t value;
    };
    // Units that are not hexadecimal digits are skipped and do not end the number: "12 34" gives
    // 0x1234, and in "0x1aB" the 0 adds nothing, the x is passed over and 1aB remains. Text
    // without a digit gives 0. Seventeen digits are more than 64 bits hold; both such rows expect
    // all bits set.
    const ReadRow reads[] = {
        {u"", 0},
        {u"FF", 0xFF},
        {u"0x1aB", 0x1AB},
        {u"12 34", 0x1234},
        {u"g-z", 0},
        {u"FFFFFFFFFFFFFFFFF", UINT64_MAX},
        {u"1FFFFFFFFFFFFFFFF", UINT64_MAX},
    };
    for (const ReadRow& row : reads) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        EXPECT_EQ(StringOf(row.text).GetHexLong(), row.value);
    }
}

TEST_F(VStringValueTest, FourCharacterCodes) {
    struct Row {
        std::u16string text;
        uint32_t code;
    };
    // The first character goes into the highest byte and missing ones are filled with spaces
    // (0x20): "ab" gives 0x61622020 and the empty text four spaces. Of "abcdef" the first four
    // count. In the last row one byte is left after "abc", too few for the two of é, so a space
    // takes its place.
    const Row rows[] = {
        {u"ab", 0x61622020},
        {u"abcdef", 0x61626364},
        {u"", 0x20202020},
        {u"TEXT", 0x54455854},
        // é takes two UTF-8 bytes; a character that does not fit whole is left out.
        {u"\u00E9", 0xC3A92020},
        {u"abc\u00E9", 0x61626320},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(StringOf(row.text).GetOsType(), row.code);
    }

    const VOsTypeString code(FourCC("abcd"));
    EXPECT_EQ(UnitsOf(code), u"abcd");
    // The capacity counts text units only: the buffer has room for a terminator after the four,
    // which is why index 4 can be read below.
    EXPECT_EQ(code.GetCapacity(), 4);
    EXPECT_EQ(code.GetInlineCapacity(), 4);
    EXPECT_EQ(code.GetCPointer()[4], 0);
    // The code's bytes are decoded as UTF-8, so the number of units can be below four: C3 A9 make
    // one unit and the two 0x21 one each, three in all.
    const VOsTypeString accented(0xC3A92121); // é!!
    EXPECT_EQ(UnitsOf(accented), u"\u00E9!!");
}

TEST_F(VStringValueTest, ToBlockWritesPrefixTextAndTerminator) {
    struct Row {
        const char* name;
        std::u16string text;
        uint32_t size;
        CharSet charSet;
        bool zeroTerminate;
        bool lengthPrefix;
        // Bytes of text written, without prefix and terminator.
        uint32_t result;
        std::vector<uint8_t> bytes; // the buffer afterwards, 0xEE where untouched
    };
    // The size is in bytes, and the overhead is taken off before the text is cut. UTF-8 with both
    // extras in 4 bytes leaves 4 - 1 - 1 = 2 for text; UTF-16 with a terminator in 6 bytes leaves
    // 4, so two units. The UTF-16 prefix takes two bytes and counts units, 2 for "ab", while the
    // result counts bytes, 4. If the overhead alone does not fit, the buffer stays untouched.
    const Row rows[] = {
        {"utf-8 plain", u"ab", 6, VTC_UTF8, false, false, 2, Bytes({'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE})},
        {"utf-8 terminated", u"ab", 6, VTC_UTF8, true, false, 2, Bytes({'a', 'b', 0, 0xEE, 0xEE, 0xEE})},
        {"utf-8 prefixed", u"ab", 6, VTC_UTF8, true, true, 2, Bytes({2, 'a', 'b', 0, 0xEE, 0xEE})},
        {"utf-8 cut to the room", u"abcdef", 4, VTC_UTF8, true, true, 2, Bytes({2, 'a', 'b', 0})},
        {"utf-8 multi-byte", u"\u00E9", 4, VTC_UTF8, true, false, 2, Bytes({0xC3, 0xA9, 0, 0xEE})},
        {"utf-16 plain", u"ab", 6, VTC_UTF16_NATIVE, false, false, 4, Bytes({'a', 0, 'b', 0, 0xEE, 0xEE})},
        {"utf-16 prefixed and terminated", u"ab", 8, VTC_UTF16_NATIVE, true, true, 4,
         Bytes({2, 0, 'a', 0, 'b', 0, 0, 0})},
        {"utf-16 cut to the room", u"abc", 6, VTC_UTF16_NATIVE, true, false, 4, Bytes({'a', 0, 'b', 0, 0, 0})},
        {"empty terminated", u"", 3, VTC_UTF8, true, true, 0, Bytes({0, 0, 0xEE})},
        {"too small for the overhead", u"ab", 1, VTC_UTF8, true, true, 0, Bytes({0xEE})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The filler differs from zero, so a terminator that was written can be told from a byte
        // that was left alone.
        std::vector<uint8_t> buffer(row.size, 0xEE);
        EXPECT_EQ(StringOf(row.text).ToBlock(buffer.data(), row.size, row.charSet, row.zeroTerminate, row.lengthPrefix),
                  row.result);
        EXPECT_EQ(buffer, row.bytes);
    }

    // A length that does not fit its prefix: prefix 0 and result 0, the text written all the same.
    const VString longText = StringOf(std::u16string(300, u'x'));
    // A one-byte prefix counts to 255, and the text has 300 bytes. The text then fills bytes 1 to
    // 300 and the terminator is byte 301, so a caller must look at the result and not only at the
    // buffer.
    std::vector<uint8_t> buffer(400, 0xEE);
    EXPECT_EQ(longText.ToBlock(buffer.data(), 400, VTC_UTF8, true, true), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    EXPECT_EQ(buffer[300], 'x');
    EXPECT_EQ(buffer[301], 0);
}

TEST_F(VStringValueTest, ConversionsToOtherKindsGoThroughTheirTextRules) {
    struct Row {
        std::u16string text;
        int64_t long8;
        int32_t long4;
        int16_t word;
        double real;
    };
    // Two readings of one text. The integer one gathers the ASCII digits and passes over the rest,
    // so "1 234" is 1234 and " 2e3x" is 23; the real one takes the prefix that strtod accepts,
    // giving 1.0 and 2000.0. The 64-bit value is formed first and then tested against the narrower
    // range: 2^64 + 1 wraps to 1 and so fits a word, while 32768 does not and gives 0. No text
    // here holds a '.' or ',', since the decimal separator would end the integer.
    const Row rows[] = {
        {u"", 0, 0, 0, 0.0},
        {u"0", 0, 0, 0, 0.0},
        {u"1 234", 1234, 1234, 1234, 1.0},
        {u"a1b2", 12, 12, 12, 0.0},
        {u"+5", 5, 5, 5, 5.0},
        {u"--5", -5, -5, -5, 0.0},
        {u"-12abc34", -1234, -1234, -1234, -12.0},
        {u"0-7", -7, -7, -7, 0.0}, // a minus while the value is still 0 counts
        {u"7-1", 71, 71, 71, 7.0}, // one after a non-zero digit does not
        {u"32767", 32767, 32767, 32767, 32767.0},
        {u"32768", 32768, 32768, 0, 32768.0}, // out of the word's range: 0, not clamped
        {u"-32768", -32768, -32768, -32768, -32768.0},
        {u"3000000000", 3000000000LL, 0, 0, 3e9},
        {u"-2147483648", INT32_MIN, INT32_MIN, 0, -2147483648.0},
        {u"9223372036854775807", INT64_MAX, 0, 0, 9223372036854775807.0},
        {u"9223372036854775808", INT64_MIN, 0, 0, 9223372036854775808.0},
        {u"18446744073709551617", 1, 1, 1, 18446744073709551617.0}, // wraps modulo 2^64
        {u" 2e3x", 23, 23, 23, 2000.0},
        {u"0x1A", 1, 1, 1, 26.0},        // strtod reads hexadecimal floats
        {u"\u0661\u0662", 0, 0, 0, 0.0}, // only ASCII digits count
    };
    for (const Row& row : rows) {
        // Narrowing each unit to a char is enough for a label, though not exact: U+0661 U+0662
        // appears as "ab".
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        const VString s = StringOf(row.text);
        EXPECT_EQ(s.GetLong8(), row.long8);
        EXPECT_EQ(s.GetLong(), row.long4);
        EXPECT_EQ(s.GetWord(), row.word);
        // A string has no separate reading as milliseconds; it answers its plain 64-bit integer.
        EXPECT_EQ(s.GetLong8OrMilliSeconds(), row.long8);
        EXPECT_DOUBLE_EQ(s.GetReal(), row.real);
        EXPECT_EQ(s.GetByte(), 0); // the string does not answer bytes
    }
}

TEST_F(VStringValueTest, RealsReadTheLongestAcceptedPrefix) {
    StCommaLocaleForStrings locale; // whether or not the host has one, '.' is the mark
    // Trailing text is ignored and leading blanks are passed over, as strtod does; a text without
    // a number at its start gives 0.0. The word "inf" is accepted too, so a caller must be ready
    // for a result that is not finite.
    EXPECT_DOUBLE_EQ(StringOf(u"3.25").GetReal(), 3.25);
    EXPECT_DOUBLE_EQ(StringOf(u"-0.5abc").GetReal(), -0.5);
    EXPECT_DOUBLE_EQ(StringOf(u"1E-3").GetReal(), 0.001);
    EXPECT_DOUBLE_EQ(StringOf(u" 2.5e3x").GetReal(), 2500.0);
    EXPECT_EQ(StringOf(u"abc").GetReal(), 0.0);
    EXPECT_TRUE(std::isinf(StringOf(u"inf").GetReal()));
    // A long text goes through a heap block of the converter.
    std::u16string longText(2000, u' ');
    // The 2000 blanks make the text long without changing its value, since leading blanks are
    // skipped.
    longText += u"6.5";
    EXPECT_DOUBLE_EQ(StringOf(longText).GetReal(), 6.5);
    // The number ends at the first unit outside ASCII, whatever follows it, even a lone surrogate.
    const struct {
        const char* name;
        std::u16string text;
        double real;
    } rows[] = {
        {"a euro sign after the number", u"12.5\u20AC", 12.5},
        {"a letter with accent inside the digits", u"4\u00E92", 4.0},
        {"a lone low surrogate after the number", std::u16string(u"3.5\xDC00", 4), 3.5},
        {"a high surrogate without its low half", std::u16string(u"-2.25\xD800x", 7), -2.25},
        {"a lone low surrogate before the number",
         std::u16string(u"\xDC00"
                        u"7",
                        2),
         0.0},
        {"64 digits, the most the small copy holds", std::u16string(62, u'0') + u"25", 25.0},
        {"65 digits", std::u16string(63, u'0') + u"25", 25.0},
        {"a fraction of 100 digits", u"0." + std::u16string(98, u'0') + u"5", 5e-99},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(StringOf(row.text).GetReal(), row.real);
    }
}

/// A single value of another kind that gives and takes text, to stand for any kind.
class TextValue : public VValueSingle {
public:
    explicit TextValue(std::u16string text) : fText(std::move(text)) {}
    void GetString(VString& out) const override { out.FromUniString(fText.data(), int32_t(fText.size())); }
    // Passes the value on as text through the target's own FromString, so any target that reads
    // text can take it.
    void GetValue(VValueSingle& out) const override {
        VString text;
        GetString(text);
        out.FromString(text);
    }
    void FromString(const VString& value) override { fText = UnitsOf(value); }
    void Clear() override { fText.clear(); }
    // No test here compares a TextValue, so a fixed answer is enough.
    CompareResult CompareTo(const VValueSingle&, bool) const override { return CR_EQUAL; }
    VValue* Clone() const override { return new TextValue(fText); }
    // Public so that a test can look at the text received without going through another
    // conversion.
    std::u16string fText;
};

TEST_F(VStringValueTest, OtherKindsTakeAndGiveTheText) {
    const VString s = StringOf(u"the text");
    TextValue other(u"");
    // Apart from the constructor and Clear, fText changes only in FromString, so the text found
    // below must have come in by that call.
    s.GetValue(other);
    EXPECT_EQ(other.fText, u"the text");

    VString target;
    s.GetString(target);
    EXPECT_EQ(target.GetCPointer(), s.GetCPointer()); // shared, not copied

    TextValue source(u"from the other kind");
    // The string knows nothing of this class; it gets the text through the virtual methods of
    // VValueSingle, and AppendValue below does the same at the end of existing text.
    target.FromValue(source);
    EXPECT_EQ(UnitsOf(target), u"from the other kind");
    target.AppendUniChar(u' ').AppendValue(source);
    EXPECT_EQ(UnitsOf(target), u"from the other kind from the other kind");

    // The value model's conversion by kind number makes a string of the value's text.
    TextValue value(u"converted");
    // TextValue has no conversion of its own, so this is the one inherited from the value classes.
    // The caller owns the new value, and a null pointer is checked for before it is used.
    std::unique_ptr<VValueSingle> converted(value.ConvertTo(VK_STRING));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetValueInfo(), &VString::sInfo);
    EXPECT_EQ(UnitsOf(*static_cast<VString*>(converted.get())), u"converted");

    VString sameKind;
    EXPECT_TRUE(sameKind.FromValueSameKind(&s));
    EXPECT_EQ(UnitsOf(sameKind), u"the text");
}

TEST_F(VStringValueTest, ConversionTablesWithTheScalarKinds) {
    struct Row {
        ValueKind kind;
        std::u16string text; // converted to the kind
        std::u16string back; // the kind's value converted back to text
        int64_t long8;       // the kind's value as a 64-bit integer
    };
    // The way back shows what each kind kept. "TRUE" returns in lower case, "1" is false because
    // only the word true counts, "x-32768" loses its x, and "-0.125x" ends at the x. A real gives
    // its integer by cutting off the fraction: 2.5 is 2 and -0.125 is 0.
    const Row rows[] = {
        {VK_BOOLEAN, u"TRUE", u"true", 1},
        {VK_BOOLEAN, u"1", u"false", 0},
        {VK_BYTE, u"-1", u"-1", -1},
        {VK_WORD, u"x-32768", u"-32768", -32768},
        {VK_LONG, u"1 234", u"1234", 1234},
        {VK_LONG, u"3000000000", u"0", 0}, // beyond 32 bits the text gives 0
        {VK_LONG8, u"-9223372036854775808", u"-9223372036854775808", INT64_MIN},
        {VK_REAL, u"2.5", u"2.5", 2},
        {VK_REAL, u"1e20", u"1E+20", INT64_MIN}, // beyond 64 bits a real truncates to the most negative
        {VK_REAL, u"-0.125x", u"-0.125", 0},
        {VK_STRING, u"text", u"text", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << ": "
                                        << std::string(row.text.begin(), row.text.end()));
        // A kind that the registry does not know has no descriptor and cannot be a target of
        // ConvertTo. GTEST_SKIP returns from the test function, so the test ends at that row.
        if (VValue::ValueInfoFromValueKind(row.kind) == nullptr)
            GTEST_SKIP() << "kind " << row.kind << " is not part of the library";
        const VString text = StringOf(row.text);
        std::unique_ptr<VValueSingle> value(text.ConvertTo(row.kind));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
        EXPECT_FALSE(value->IsNull());
        EXPECT_EQ(value->GetLong8(), row.long8);

        std::unique_ptr<VValueSingle> back(value->ConvertTo(VK_STRING));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(UnitsOf(*static_cast<VString*>(back.get())), row.back);
        // The second way to the same text: FromValue on an existing string has to agree with
        // ConvertTo, which makes a new one.
        VString viaText;
        viaText.FromValue(*value);
        EXPECT_EQ(UnitsOf(viaText), row.back);
        // Any kind compares with a string by its text.
        EXPECT_EQ(StringOf(row.back).CompareTo(*value, true), CR_EQUAL);
    }

    // A null string gives a null value of every kind, and the other way round.
    std::unique_ptr<VValueSingle> nullLong(VString(true).ConvertTo(VK_LONG));
    ASSERT_NE(nullLong, nullptr);
    EXPECT_TRUE(nullLong->IsNull());
    std::unique_ptr<VValueSingle> nullText(nullLong->ConvertTo(VK_STRING));
    ASSERT_NE(nullText, nullptr);
    EXPECT_TRUE(nullText->IsNull());
    EXPECT_TRUE(static_cast<VString*>(nullText.get())->IsEmpty());
}

// ---- Raw comparisons and the hash

TEST_F(VStringValueTest, RawComparisonsCompareMemory) {
    struct Row {
        std::u16string a;
        std::u16string b;
        CompareResult order;
    };
    // The bytes are compared in memory order, and units are stored low byte first: U+0100 lies as
    // 00 01 and U+00FF as FF 00, so the greater code comes out smaller. When one text is the start
    // of the other, the longer is bigger. The last row shows that the length counts and not the
    // first zero unit.
    const Row rows[] = {
        {u"", u"", CR_EQUAL},
        {u"", u"a", CR_SMALLER},
        {u"abc", u"abc", CR_EQUAL},
        {u"abc", u"abd", CR_SMALLER},
        {u"abc", u"ab", CR_BIGGER},
        {u"ABC", u"abc", CR_SMALLER},
        {u"\u0100", u"\u00FF", CR_SMALLER}, // the low bytes 00 and FF are compared first
        {u"\u0201", u"\u0102", CR_SMALLER},
        {std::u16string(u"a\0b", 3), u"a", CR_BIGGER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a.size() << "/" << row.b.size());
        const VString a = StringOf(row.a);
        const VString b = StringOf(row.b);
        EXPECT_EQ(a.CompareToStringRaw(b), row.order);
        // Exchanging the two sides must give the opposite answer, otherwise sorting with this
        // order would not be consistent.
        EXPECT_EQ(b.CompareToStringRaw(a), VValue::InvertCompResult(row.order));
        EXPECT_EQ(a.EqualToStringRaw(b), row.order == CR_EQUAL);
    }

    struct CRow {
        std::u16string text;
        const char* c;
        bool equal;
    };
    // Each byte is widened as a signed char: \xE9 is negative and becomes 0xFFE9, which equals
    // U+FFE9 but not U+00E9. So the method answers for ASCII text alone. A null pointer counts as
    // the empty text, and the comparison ends at the C string's zero byte when the text has a zero
    // unit there.
    const CRow cRows[] = {
        {u"ab", "ab", true},
        {u"ab", "abc", false},
        {u"abc", "ab", false},
        {u"", "", true},
        {u"", nullptr, true},
        {u"\uFFE9", "\xE9", true},
        {u"\u00E9", "\xE9", false},
        {std::u16string(u"ab\0c", 4), "ab", true}, // the text holds a zero unit after the bytes
    };
    for (const CRow& row : cRows) {
        SCOPED_TRACE(row.c == nullptr ? "(null)" : row.c);
        EXPECT_EQ(StringOf(row.text).EqualToUSASCIICString(row.c), row.equal);
    }
    // A caller's buffer whose unit after the length is not zero: the length decides.
    UniChar units[] = {'a', 'b', 'c', 0};
    // The text is the first two of four units; the size is given in bytes, 8 here. Reading one
    // unit past the length would find the 'c' and make "abc" match.
    const VString wrapped(units, 2, sizeof units);
    EXPECT_TRUE(wrapped.EqualToUSASCIICString("ab"));
    EXPECT_FALSE(wrapped.EqualToUSASCIICString("abc"));
}

TEST_F(VStringValueTest, HashIsStableAndReadsAtMostSixteenUnits) {
    struct Row {
        std::u16string text;
        uint32_t hash;
    };
    // The lengths 16 and 17 stand on both sides of the limit beyond which the middle is left out;
    // 32 and 33 give shifts of 0 and 1. A change to the hash at one of these borders would show in
    // one of these rows.
    const Row rows[] = {
        {u"", 0},
        {u"a", 1062},
        {u"abc", 516202353},
        // Pinned values: hashes may be kept, so they never change between builds.
        {u"0123456789abcdef", 0x1135FD72u},
        {u"0123456789abcdefX", 0xBFE41393u},
        {std::u16string(32, u'q'), 0xC4CDFE60u}, // a shift by the length modulo 32: 0
        {std::u16string(33, u'q'), 0xB89D2D93u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.size());
        EXPECT_EQ(StringOf(row.text).GetHashValue(), row.hash);
    }

    // Of a text longer than 16 units only the length, the first 8 and the last 8 units count.
    const std::u16string head = u"ABCDEFGH";
    const std::u16string tail = u"STUVWXYZ";
    // Both middles have ten units, so the two texts share length, head and tail and must collide.
    // The longer middle below changes the length alone, and the final small z changes the last
    // unit alone.
    const VString one = StringOf(head + u"middle one" + tail);
    const VString other = StringOf(head + u"other mid!" + tail);
    EXPECT_EQ(one.GetHashValue(), other.GetHashValue());
    EXPECT_NE(one.GetHashValue(), StringOf(head + u"middle one!" + tail).GetHashValue());
    EXPECT_NE(one.GetHashValue(), StringOf(head + u"middle one" + u"STUVWXYz").GetHashValue());
}

// ---- Packed form

TEST_F(VStringValueTest, PackedFormLayoutInLiteralBytes) {
    const VString s = StringOf(u"ab");
    // The form takes 4 bytes for the count and 2 for each unit: 4 + 2 * 2 = 8. The argument is an
    // upper limit, where 0 means none; 6 cuts the answer and 20 leaves it at 8.
    EXPECT_EQ(s.GetSpace(0), 8u);
    EXPECT_EQ(s.GetSpace(6), 6u);
    EXPECT_EQ(s.GetSpace(20), 8u);
    uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The result points just behind the last byte written, so the next value can be placed there.
    EXPECT_EQ(s.WriteToPtr(buffer, false, 0), buffer + 8);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12),
              Bytes({0x02, 0x00, 0x00, 0x00, 'a', 0x00, 'b', 0x00, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(VString::sInfo.GetSizeOfValueDataPtr(buffer), 8u);

    // A null string is written as an empty one.
    const VString null(true);
    // The null state is not kept in this form: a null string comes back as an empty one, and who
    // needs the difference must store it elsewhere.
    EXPECT_EQ(null.WriteToPtr(buffer, false, 0), buffer + 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), Bytes({0, 0, 0, 0}));
}

TEST_F(VStringValueTest, PackedFormRespectsTheLimit) {
    const VString s = StringOf(u"0123456789");
    std::vector<uint8_t> buffer(32, 0xEE);
    // (12 - 4) / 2 = 4 units fit. The count written is that of the units kept and not the original
    // 10, so the cut form can be read back by itself. The check covers 13 bytes to show that the
    // one behind the limit was left alone.
    EXPECT_EQ(s.WriteToPtr(buffer.data(), false, 12), buffer.data() + 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 13),
              Bytes({4, 0, 0, 0, '0', 0, '1', 0, '2', 0, '3', 0, 0xEE}));
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(s.WriteToPtr(buffer.data(), false, 13), buffer.data() + 12); // an odd byte left over
    // With room for the count alone the form is a complete empty string: count 0, no units.
    EXPECT_EQ(s.WriteToPtr(buffer.data(), false, 4), buffer.data() + 4);
    EXPECT_EQ(buffer[0], 0);
    // Below the count's own room nothing is written.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The unchanged pointer is how a caller learns that nothing was written.
    EXPECT_EQ(s.WriteToPtr(buffer.data(), false, 3), buffer.data());
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(VStringValueTest, PackedFormRoundTrips) {
    for (const test::EdgeString& edge : test::kEdgeStrings) {
        SCOPED_TRACE(edge.name);
        const VString s = StringOf(edge.units);
        // One byte of offset: the form need not be aligned.
        for (size_t offset : {size_t(0), size_t(1)}) {
            std::vector<uint8_t> buffer(offset + s.GetSpace(0) + 2, 0xEE);
            void* end = s.WriteToPtr(buffer.data() + offset, false, 0);
            EXPECT_EQ(static_cast<uint8_t*>(end), buffer.data() + offset + s.GetSpace(0));

            // The target begins with other text and as null, so both must be replaced by the load
            // and not merely added to.
            VString back = StringOf(u"earlier");
            back.SetNull(true);
            // Loading ends at the very address where writing ended, which is what allows values
            // packed one behind the other to be read in a row.
            EXPECT_EQ(back.LoadFromPtr(buffer.data() + offset, false), end);
            EXPECT_EQ(UnitsOf(back), edge.units);
            EXPECT_FALSE(back.IsNull());

            // The descriptor's version creates a new string instead of filling one; the caller
            // owns it.
            std::unique_ptr<VValue> made(VString::sInfo.LoadFromPtr(buffer.data() + offset, false));
            EXPECT_EQ(UnitsOf(*static_cast<VString*>(made.get())), edge.units);

            EXPECT_TRUE(s.EqualToSameKindPtr(buffer.data() + offset, true));
        }
    }
}

TEST_F(VStringValueTest, ByteSwapOfThePackedForm) {
    // A count of 2, the units U+0061 and U+0100, and a guard byte that must stay as it is. The
    // flag says whether the data is in the host's order now: a count read the wrong way round
    // would be 0x02000000 and send the swap far beyond the form.
    std::vector<uint8_t> form = Bytes({0x02, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x01, 0xEE});
    // From the host's order: the count is read as stored.
    EXPECT_EQ(VString::sInfo.ByteSwapPtr(form.data(), true), form.data() + 8);
    EXPECT_EQ(form, Bytes({0x00, 0x00, 0x00, 0x02, 0x00, 0x61, 0x01, 0x00, 0xEE}));
    // And back: the count is read byte-reversed.
    EXPECT_EQ(VString::sInfo.ByteSwapPtr(form.data(), false), form.data() + 8);
    EXPECT_EQ(form, Bytes({0x02, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x01, 0xEE}));
    VString back;
    back.LoadFromPtr(form.data(), false);
    EXPECT_EQ(UnitsOf(back), u"a\u0100");

    // A damaged form with a negative count swaps no units.
    std::vector<uint8_t> damaged = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
    // The count is -1 in either byte order, so its four bytes look the same after the swap. The
    // result and the size below both stop behind the count, which keeps a bad count from leading
    // into foreign memory.
    EXPECT_EQ(VString::sInfo.ByteSwapPtr(damaged.data(), true), damaged.data() + 4);
    EXPECT_EQ(damaged, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}));
    EXPECT_EQ(VString::sInfo.GetSizeOfValueDataPtr(damaged.data()), 4u);
}

TEST_F(VStringValueTest, SizeInStreamAndDebugDump) {
    // This is not the number of bytes that WriteToStream puts out: for "ab" that is 8, while 14 is
    // what the same text takes in the older form (4 + 4 + 2 * 2 + 2). The empty string takes its
    // length field alone in both.
    EXPECT_EQ(StringOf(u"ab").GetSizeInStream(), 14u);
    EXPECT_EQ(StringOf(u"").GetSizeInStream(), 4u);
    EXPECT_EQ(VString(true).GetSizeInStream(), 4u);

    const VString s = StringOf(u"abcdef");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The size goes in as the room in the buffer and comes back as the bytes written: 8 - 2 = 6,
    // so three units. No terminator is added, as the '#' behind them shows, so a reader must go by
    // the returned size.
    int32_t size = 8;
    EXPECT_EQ(s.DebugDump(buffer, size), VTC_UTF16_NATIVE);
    EXPECT_EQ(size, 6); // at most size - 2 bytes
    EXPECT_EQ(std::memcmp(buffer, u"abc", 6), 0);
    EXPECT_EQ(buffer[6], '#');
    size = 16;
    s.DebugDump(buffer, size);
    EXPECT_EQ(size, 12); // at most the text
    // Less than the two bytes held back gives 0, not a negative size.
    size = 1;
    s.DebugDump(buffer, size);
    EXPECT_EQ(size, 0);
}

// ---- Stream forms

/// The bytes that WriteToStream puts on a memory stream.
std::vector<uint8_t> StreamBytes(const VString& s, bool swap) {
    // The swap setting is made before anything is written, so that it covers the length as well as
    // the units.
    VPtrStream stream;
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(s.WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(stream.CloseWriting(true), VE_OK);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    // The bytes are copied out because the stream and its data end with this function. A null data
    // pointer is answered with an empty vector, which avoids arithmetic on it.
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + stream.GetSize());
}

/// Reads `s` from `bytes` on a read-only memory stream; answers the stream's last error and, through
/// `position`, where the stream stopped. With `lengthFirst` the caller reads the first length and the string the
/// rest (ReadFromStreamAfterLength).
VError ReadString(VString& s, const std::vector<uint8_t>& bytes, bool swap = false, int64_t* position = nullptr,
                  bool lengthFirst = false) {
    // The swap setting must be the one the bytes were written with, or the length is read with its
    // bytes reversed.
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    stream.SetNeedSwap(swap);
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    int32_t n = 0;
    // A length that cannot be read is 0 for the string, as for ReadFromStream.
    const VError result =
        lengthFirst ? ((void)stream.GetLong(n), s.ReadFromStreamAfterLength(&stream, n)) : s.ReadFromStream(&stream, 0);
    // The string reports no error of its own: its result has to be the one the stream remembers.
    // The position is taken before the stream is closed.
    EXPECT_EQ(result, stream.GetLastError());
    if (position != nullptr)
        *position = stream.GetPos();
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
    return result;
}

TEST_F(VStringValueTest, StreamFormInLiteralBytes) {
    // The length is stored negated: -2 is FE FF FF FF. The sign tells the current form from the
    // older one, whose length is positive, so a reader can decide after the first four bytes. Zero
    // means the empty string and has nothing behind it.
    EXPECT_EQ(StreamBytes(StringOf(u"ab"), false), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x62, 0x00}));
    // Both the length and each unit are reversed, not only the length.
    EXPECT_EQ(StreamBytes(StringOf(u"ab"), true), Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x61, 0x00, 0x62}));
    EXPECT_EQ(StreamBytes(StringOf(u""), false), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(StreamBytes(VString(true), false), Bytes({0, 0, 0, 0}));
    // The length counts UTF-16 units and not characters: é is one and U+1F600 a surrogate pair of
    // two (D83D DE00), so 3 is stored, as -3.
    EXPECT_EQ(StreamBytes(StringOf(u"\u00E9\U0001F600"), false),
              Bytes({0xFD, 0xFF, 0xFF, 0xFF, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));

    // The value's own kind goes in front when the stream writes a value.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // With true the stream writes the kind before the value; GetValue needs it later to find the
    // class to create.
    EXPECT_EQ(stream.PutValue(StringOf(u"ab"), true), VE_OK);
    EXPECT_EQ(stream.CloseWriting(true), VE_OK);
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    EXPECT_EQ(std::vector<uint8_t>(data, data + stream.GetSize()),
              Bytes({0x0A, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x62, 0x00}));
}

TEST_F(VStringValueTest, StreamFormRoundTrips) {
    for (const test::EdgeString& edge : test::kEdgeStrings) {
        SCOPED_TRACE(edge.name);
        for (bool swap : {false, true}) {
            for (bool lengthFirst : {false, true}) {
                // The text goes through all four combinations of byte order and of who reads the
                // length. The target starts null, not dirty and filled, so each of the checks
                // below can only hold if the read did its work.
                const VString s = StringOf(edge.units);
                VString back = StringOf(u"earlier");
                back.SetNull(true);
                back.SetDirty(false);
                EXPECT_EQ(ReadString(back, StreamBytes(s, swap), swap, nullptr, lengthFirst), VE_OK);
                EXPECT_EQ(UnitsOf(back), edge.units);
                EXPECT_FALSE(back.IsNull());
                EXPECT_TRUE(back.IsDirty());
            }
        }
    }

    // A long text: the buffer is made ready for the whole length once.
    const VString longText = StringOf(std::u16string(5000, u'L'));
    VString back;
    EXPECT_EQ(ReadString(back, StreamBytes(longText, false)), VE_OK);
    EXPECT_TRUE(back.EqualToStringRaw(longText));

    // A value read back by the stream through the kind registry.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutValue(StringOf(u"by kind"), true), VE_OK);
    EXPECT_EQ(stream.CloseWriting(true), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // The stream makes the object from the kind it finds and hands it over; no VString is named in
    // the call.
    std::unique_ptr<VValue> made(stream.GetValue());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetValueInfo(), &VString::sInfo);
    EXPECT_EQ(UnitsOf(*static_cast<VString*>(made.get())), u"by kind");
    EXPECT_EQ(stream.GetLastError(), VE_OK);
}

TEST_F(VStringValueTest, AStringSharingItsBlockReadsIntoItsOwn) {
    VString s = StringOf(u"an earlier text, long enough for the units read");
    s.AppendUniChar(u'.'); // in place: the block is found the string's own
    // From here on both strings use one block. Reading the units straight into it would change the
    // copy too, so the string must take a block of its own first.
    const VString copy(s);
    EXPECT_EQ(ReadString(s, StreamBytes(StringOf(u"read"), false)), VE_OK);
    EXPECT_EQ(UnitsOf(s), u"read");
    EXPECT_EQ(UnitsOf(copy), u"an earlier text, long enough for the units read.");
    EXPECT_NE(s.GetCPointer(), copy.GetCPointer());
}

TEST_F(VStringValueTest, EmptyFormGivesAnEmptyNotNullString) {
    VString s = StringOf(u"earlier");
    s.SetNull(true);
    // A zero length ends the form at once: no code and no units are read. The string must still
    // lose its old text and its null state.
    EXPECT_EQ(ReadString(s, Bytes({0, 0, 0, 0})), VE_OK);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());
}

TEST_F(VStringValueTest, OlderStreamFormIsStillRead) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool swap;
        std::u16string text; // afterwards; the string held "kept" before
        int64_t position;
    };
    // The older form is a positive length n, a four-byte code, n units and a zero unit. Codes 1
    // and 2 are read as units: 4 + 4 + 2 * 2 + 2 = 14 bytes. For the codes 7 and 0 the string
    // keeps its text and n + 1 bytes are skipped: 8 + 3 = 11 and 8 + 2 = 10. The position matters
    // as much as the text, because the next value starts there; the trailing 0xEE must stay
    // unread.
    const Row rows[] = {
        {"code 2", Bytes({2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0xEE}), false, u"ab", 14},
        {"code 1 is read in the stream's order too", Bytes({2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}), false,
         u"ab", 14},
        {"swapped", Bytes({0, 0, 0, 2, 0, 0, 0, 2, 0, 'a', 0, 'b', 0, 0}), true, u"ab", 14},
        {"code 7 skips n + 1 bytes", Bytes({2, 0, 0, 0, 7, 0, 0, 0, 'a', 'b', 0, 0xEE}), false, u"kept", 11},
        {"code 0 skips n + 1 bytes", Bytes({1, 0, 0, 0, 0, 0, 0, 0, 'a', 0}), false, u"kept", 10},
    };
    for (const Row& row : rows) {
        for (bool lengthFirst : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (lengthFirst ? ", its length read first" : ""));
            VString s = StringOf(u"kept");
            int64_t position = 0;
            EXPECT_EQ(ReadString(s, row.bytes, row.swap, &position, lengthFirst), VE_OK);
            EXPECT_EQ(UnitsOf(s), row.text);
            EXPECT_EQ(position, row.position);
            EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
        }
    }
}

TEST_F(VStringValueTest, BadLengthsFailTheStreamWithoutAllocating) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        VError error;
    };
    // The first length is INT32_MIN, which cannot be negated in 32 bits and is refused as an
    // argument. The second asks for 3 units, 6 bytes, where 4 are left. The third asks for 2^31 -
    // 1 units, whose size in bytes no longer fits 32 bits, and the older forms use the largest
    // positive length, where adding 1 for the terminator would overflow. The last has its units
    // but lacks the two bytes of the zero unit.
    const Row rows[] = {
        {"the most negative length", Bytes({0x00, 0x00, 0x00, 0x80, 'a', 0}), VE_STREAM_BAD_ARGUMENT},
        {"more units than the stream holds", Bytes({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0}), VE_STREAM_EOF},
        {"a huge length", Bytes({0x01, 0x00, 0x00, 0x80, 'a', 0}), VE_STREAM_EOF},
        {"older form beyond the data", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0, 'a', 0}), VE_STREAM_EOF},
        {"older form skipping beyond the data", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 7, 0, 0, 0, 'a'}), VE_STREAM_EOF},
        {"older form without its terminator", Bytes({2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0}), VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VString s = StringOf(u"kept");
        // Counted after the string has its text, so that only blocks taken by the read itself can
        // make a difference.
        const int mallocs = Mallocs();
        EXPECT_EQ(ReadString(s, row.bytes), row.error);
        EXPECT_EQ(Mallocs(), mallocs) << "a buffer was taken for a length the stream cannot deliver";
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
    }

    // The configured maximum bounds a length too.
    std::vector<uint8_t> bytes = Bytes({0xDF, 0xFF, 0xFF, 0xFF}); // 33 units: 66 bytes
    bytes.resize(4 + 66, 'x');
    VConstPtrStream bounded(bytes.data(), uint32_t(bytes.size()));
    // All 66 bytes are present, so it is the limit of 64 alone that stops this read. That is why
    // the error is VE_STREAM_NO_MEMORY and not the end of the stream.
    bounded.SetMaxReadLength(64);
    ASSERT_EQ(bounded.OpenReading(), VE_OK);
    VString s;
    EXPECT_EQ(s.ReadFromStream(&bounded, 0), VE_STREAM_NO_MEMORY);
    EXPECT_TRUE(s.IsEmpty());
}

using test::SizelessStream;

TEST_F(VStringValueTest, ShortAndFailedReadsKeepOnlyWhatWasDelivered) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    // The first row announces 3 units and delivers 5 bytes: two units and half of a third, which
    // is dropped. In the older form 5 units are announced and 2 arrive.
    const Row rows[] = {
        {"current form", Bytes({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c'}), u"ab"},
        {"current form, no unit", Bytes({0xFD, 0xFF, 0xFF, 0xFF}), u""},
        // The older form keeps the units delivered, never units of the buffer that no form wrote.
        {"older form", Bytes({5, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0}), u"ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VStr<40> s; // an inline buffer full of other units
        s.FromString(StringOf(std::u16string(40, u'#')));
        // Truncating sets the length to 0 while the buffer has held '#' units. If the read set the
        // announced length instead of the delivered one, those could appear in the text.
        s.Truncate(0);
        SizelessStream stream(row.bytes);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        EXPECT_EQ(s.ReadFromStream(&stream, 0), VE_STREAM_EOF);
        EXPECT_EQ(UnitsOf(s), row.text);
        EXPECT_EQ(s.GetCPointer()[s.GetLength()], 0);
    }
    // An error already stored: nothing is read and the string is cleared.
    {
        std::vector<uint8_t> bytes = Bytes({0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0});
        VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        uint8_t tooMuch[16];
        // Asking for 16 bytes where 8 exist makes the stream store an error, which later calls
        // find. The string must then not treat the bytes as its form.
        EXPECT_EQ(stream.GetData(tooMuch, sizeof tooMuch), VE_STREAM_EOF);
        ASSERT_EQ(stream.GetLastError(), VE_STREAM_EOF);
        VString s = StringOf(u"earlier");
        s.SetNull(true);
        EXPECT_EQ(s.ReadFromStream(&stream, 0), VE_STREAM_EOF);
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_FALSE(s.IsNull());
    }
    // Writing on a stream that is not open reports its error.
    {
        VPtrStream closed;
        EXPECT_EQ(StringOf(u"ab").WriteToStream(&closed, 0), VE_STREAM_NOT_OPENED_FOR_WRITING);
    }
}

TEST_F(VStringValueTest, AStringThatCannotGrowReadsPastItsUnits) {
    // Two forms in a row: the first does not fit a fixed buffer; the second is still read whole.
    const std::vector<uint8_t> first = StreamBytes(StringOf(u"too long for it"), false);
    const std::vector<uint8_t> second = StreamBytes(StringOf(u"next"), false);
    std::vector<uint8_t> bytes = first;
    bytes.insert(bytes.end(), second.begin(), second.end());
    VConstPtrStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    FixedCapacityString fixed;
    // The stream is in order, only the string has no room, so the result is VE_OK. The units must
    // still be passed over: stopping behind the length would make the next read take text units
    // for a length.
    EXPECT_EQ(fixed.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_TRUE(fixed.IsEmpty());
    EXPECT_EQ(stream.GetPos(), int64_t(first.size()));
    VString next;
    EXPECT_EQ(next.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(UnitsOf(next), u"next");

    // The same for the older form, then for a current form when the memory manager refuses the block.
    std::vector<uint8_t> older = Bytes({5, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0, 0});
    older.insert(older.end(), second.begin(), second.end());
    VConstPtrStream olderStream(older.data(), uint32_t(older.size()));
    ASSERT_EQ(olderStream.OpenReading(), VE_OK);
    FixedCapacityString fixedToo;
    fixedToo.FromUniChar(u'k');
    EXPECT_EQ(fixedToo.ReadFromStream(&olderStream, 0), VE_OK);
    EXPECT_EQ(UnitsOf(fixedToo), u"k");
    // Refusal covers just the one read and is lifted before the checks, which may need blocks
    // themselves.
    RefuseBlocks(true);
    VString refused;
    EXPECT_EQ(refused.ReadFromStream(&olderStream, 0), VE_OK);
    RefuseBlocks(false);
    EXPECT_TRUE(refused.IsEmpty());
    // The end position proves that both forms were passed over completely, although neither text
    // was stored.
    EXPECT_EQ(olderStream.GetPos(), int64_t(older.size()));
}

// ---- Linguistic comparisons (the current task's international manager)

TEST_F(VStringLinguisticTest, LinguisticOrderDiffersFromTheRawOne) {
    struct Row {
        std::u16string a;
        std::u16string b;
        bool diacritical;
        CompareResult order;
        CompareResult raw;
    };
    // The two order columns differ where collation and memory disagree: "a" comes before "B"
    // linguistically, but 0x61 is above 0x42, and é (0xE9) is above f (0x66). Without the
    // diacritical flag case and accents fall away, so "abc" equals "ABC" while the raw order still
    // tells them apart.
    const Row rows[] = {
        {u"", u"", true, CR_EQUAL, CR_EQUAL},
        {u"", u"a", false, CR_SMALLER, CR_SMALLER},
        {u"a", u"", false, CR_BIGGER, CR_BIGGER},
        {u"a", u"B", true, CR_SMALLER, CR_BIGGER},      // 'a' is 0x61, 'B' 0x42
        {u"\u00E9", u"f", true, CR_SMALLER, CR_BIGGER}, // é sorts with e
        {u"abc", u"ABC", false, CR_EQUAL, CR_BIGGER},
        {u"\u00E9t\u00E9", u"ETE", false, CR_EQUAL, CR_BIGGER},
        {u"10", u"9", false, CR_SMALLER, CR_SMALLER}, // text, not numbers
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.a.begin(), row.a.end()) << " / "
                                        << std::string(row.b.begin(), row.b.end()));
        const VString a = StringOf(row.a);
        const VString b = StringOf(row.b);
        EXPECT_EQ(a.CompareToString(b, row.diacritical), row.order);
        EXPECT_EQ(b.CompareToString(a, row.diacritical), VValue::InvertCompResult(row.order));
        EXPECT_EQ(a.EqualToString(b, row.diacritical), row.order == CR_EQUAL);
        EXPECT_EQ(a.CompareToStringRaw(b), row.raw);
        // The forms that take a value of the same kind or any single value have to agree with the
        // string's own methods, so a caller may use whichever type it holds.
        EXPECT_EQ(a.CompareToSameKind(&b, row.diacritical), row.order);
        EXPECT_EQ(a.EqualToSameKind(&b, row.diacritical), row.order == CR_EQUAL);
        EXPECT_EQ(a.CompareTo(b, row.diacritical), row.order);
        EXPECT_EQ(a.EqualTo(b, row.diacritical), row.order == CR_EQUAL);
    }

    // Diacritical: case and accents count.
    EXPECT_FALSE(StringOf(u"abc").EqualToString(StringOf(u"ABC"), true));
    EXPECT_FALSE(StringOf(u"\u00E9").EqualToString(StringOf(u"e"), true));
    EXPECT_TRUE(StringOf(u"\u00E9").EqualToString(StringOf(u"e"), false));
    // The operators compare without regard to case and accents, unlike EqualToStringRaw; strings
    // that are equal by == can therefore have different units.
    EXPECT_TRUE(StringOf(u"ABC") == L"abc");
    EXPECT_TRUE(StringOf(u"\u00C9T\u00C9") == L"\u00E9t\u00E9");
    EXPECT_TRUE(StringOf(u"ab") != L"abc");
}

TEST_F(VStringLinguisticTest, LikeComparisonsTakeTheWildcard) {
    struct Row {
        std::u16string text;
        std::u16string pattern;
        bool diacritical;
        bool matches;
    };
    // The '@' stands for any run of units, also an empty one, and may appear at the start, inside
    // or at the end. In "abXcYe" the two wildcards cover "bX" and "Y". Case still follows the
    // flag, and a text that holds an '@' itself is matched by the wildcard too.
    const Row rows[] = {
        {u"abcdef", u"abc@", false, true}, {u"xyabc", u"@abc", false, true}, {u"abXcYe", u"a@c@e", false, true},
        {u"", u"@", false, true},          {u"ABC", u"abc", false, true},    {u"ABC", u"abc", true, false},
        {u"abd", u"abc@", false, false},   {u"abc", u"abc", true, true},     {u"a@c", u"a@c", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()) + " like " +
                     std::string(row.pattern.begin(), row.pattern.end()));
        const VString text = StringOf(row.text);
        const VString pattern = StringOf(row.pattern);
        EXPECT_EQ(text.EqualToString_Like(pattern, row.diacritical), row.matches);
        // Of the comparing forms only equal or not equal is checked; which way a text without a
        // match is ordered is left open here.
        EXPECT_EQ(text.CompareToString_Like(pattern, row.diacritical) == CR_EQUAL, row.matches);
        EXPECT_EQ(text.EqualToSameKind_Like(&pattern, row.diacritical), row.matches);
        EXPECT_EQ(text.CompareToSameKind_Like(&pattern, row.diacritical) == CR_EQUAL, row.matches);
    }
    // Without LIKE the wildcard is an ordinary character.
    EXPECT_FALSE(StringOf(u"abcdef").EqualToString(StringOf(u"abc@"), false));
}

TEST_F(VStringLinguisticTest, BooleanTextIsTrueInAnyCaseOrAccent) {
    struct Row {
        std::u16string text;
        bool value;
    };
    // The whole text must equal "true" with case and accents ignored, so ü passes for u, but a
    // blank behind the word or a mere "t" does not. Digits do not count either: "1" is false.
    const Row rows[] = {
        {u"true", true}, {u"TRUE", true}, {u"True", true},   {u"tr\u00FCe", true}, {u"yes", false},
        {u"1", false},   {u"", false},    {u"true ", false}, {u"t", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        EXPECT_EQ(StringOf(row.text).GetBoolean(), row.value);
    }
}

TEST_F(VStringLinguisticTest, BeginsAndEndsWith) {
    struct Row {
        std::u16string text;
        std::u16string s;
        bool diacritical;
        bool begins;
        bool ends;
    };
    // An empty s is at the start and the end of a text, while an empty text begins with nothing
    // but that. In "abcabc" the first "bc" is not at the end and the second is, so the search for
    // an ending must not stop at the first match.
    const Row rows[] = {
        {u"abcdef", u"abc", true, true, false},  {u"abcdef", u"def", true, false, true},
        {u"ABCDEF", u"abc", false, true, false}, {u"ABCDEF", u"abc", true, false, false},
        {u"abc", u"", true, true, true},         {u"", u"a", true, false, false},
        {u"abcabc", u"bc", true, false, true},   {u"\u00C9t\u00E9", u"ete", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()) + " / " + std::string(row.s.begin(), row.s.end()));
        EXPECT_EQ(StringOf(row.text).BeginsWith(StringOf(row.s), row.diacritical), row.begins);
        EXPECT_EQ(StringOf(row.text).EndsWith(StringOf(row.s), row.diacritical), row.ends);
    }

    // Of a long text only the first length + 16 units are examined, however long it is.
    const VString pattern = StringOf(u"abc");
    std::u16string longText = u"abc" + std::u16string(997, u'z');
    // The pattern has 3 units, so 3 + 16 = 19 of the 1000 are looked at, and the answer does not
    // depend on the rest.
    EXPECT_TRUE(StringOf(longText).BeginsWith(pattern, true));
    // Seventeen ignorable units between "ab" and "c" push the "c" out of the units examined.
    const std::u16string ignorables(17, u'\u00AD');
    // "ab" and the 17 soft hyphens fill the 19 units examined; the "c" is the twentieth. With one
    // hyphen less it would be inside.
    EXPECT_FALSE(StringOf(u"ab" + ignorables + u"c" + std::u16string(1000, u'z')).BeginsWith(pattern, true));
}

TEST_F(VStringLinguisticTest, SameKindFormsCutAndSwapAsTheirNamesSay) {
    const VString ab = StringOf(u"ab");
    const VString abc = StringOf(u"abc");
    // The buffer is sized by GetSpace(0), the full size without a limit, and the same 0 is passed
    // to WriteToPtr, so the form is not cut.
    std::vector<uint8_t> abcForm(abc.GetSpace(0));
    abc.WriteToPtr(abcForm.data(), false, 0);
    std::vector<uint8_t> abForm(ab.GetSpace(0));
    ab.WriteToPtr(abForm.data(), false, 0);

    EXPECT_EQ(ab.CompareToSameKindPtr(abcForm.data(), true), CR_SMALLER);
    // The Swap form puts the packed text on the left, so its answer is the opposite of the line
    // above.
    EXPECT_EQ(ab.Swap_CompareToSameKindPtr(abcForm.data(), true), CR_BIGGER);
    EXPECT_FALSE(ab.EqualToSameKindPtr(abcForm.data(), true));
    // This text cut to the form's length: "ab" whole against "abc".
    EXPECT_EQ(ab.CompareBeginingToSameKindPtr(abcForm.data(), true), CR_SMALLER);
    // "abc" cut to the two units of the form is "ab", hence equal; above, "ab" had nothing to cut
    // and stayed smaller.
    EXPECT_EQ(abc.CompareBeginingToSameKindPtr(abForm.data(), true), CR_EQUAL);
    EXPECT_EQ(abc.CompareBeginingToSameKind(&ab, true), CR_EQUAL);
    EXPECT_EQ(ab.CompareBeginingToSameKind(&abc, true), CR_SMALLER);
    // The form cut to this text's length.
    EXPECT_TRUE(ab.IsTheBeginingToSameKindPtr(abcForm.data(), true));
    EXPECT_FALSE(abc.IsTheBeginingToSameKindPtr(abForm.data(), true));

    const VString pattern = StringOf(u"a@");
    std::vector<uint8_t> patternForm(pattern.GetSpace(0));
    pattern.WriteToPtr(patternForm.data(), false, 0);
    EXPECT_EQ(abc.CompareToSameKindPtr_Like(patternForm.data(), true), CR_EQUAL);
    EXPECT_TRUE(abc.EqualToSameKindPtr_Like(patternForm.data(), true));
    EXPECT_EQ(abc.CompareBeginingToSameKind_Like(&pattern, true), CR_EQUAL);
    EXPECT_EQ(abc.CompareBeginingToSameKindPtr_Like(patternForm.data(), true), CR_EQUAL);
    EXPECT_TRUE(ab.IsTheBeginingToSameKindPtr_Like(patternForm.data(), true));
    // The Swap forms take the packed text as the text and this one as the pattern.
    EXPECT_TRUE(pattern.Swap_EqualToSameKindPtr_Like(abcForm.data(), true));
    EXPECT_EQ(pattern.Swap_CompareToSameKindPtr_Like(abcForm.data(), true), CR_EQUAL);
    // Here "a@" is the text and "abc" the pattern. A wildcard counts only on the pattern's side,
    // so there is no match.
    EXPECT_FALSE(abc.Swap_EqualToSameKindPtr_Like(patternForm.data(), true));
}

TEST_F(VStringLinguisticTest, ComparisonsWithOptions) {
    const VString ab = StringOf(u"ab");
    const VString abc = StringOf(u"ABC");
    std::vector<uint8_t> abcForm(abc.GetSpace(0));
    abc.WriteToPtr(abcForm.data(), false, 0);

    VCompareOptions options; // no manager named: the current task's
    options.SetDiacritical(false);
    EXPECT_EQ(ab.CompareToSameKindWithOptions(&abc, options), CR_SMALLER);
    EXPECT_FALSE(ab.EqualToSameKindWithOptions(&abc, options));

    // Begins-with: only this side is cut for a value, both sides for a packed form.
    options.SetBeginsWith(true);
    // "ab" is no longer than "ABC", so cutting this side changes nothing and the answer is that of
    // the plain comparison.
    EXPECT_EQ(ab.CompareToSameKindWithOptions(&abc, options), ab.CompareToString(abc, false));
    // Both sides are cut to the shorter length of two, and "ab" equals "AB" while case is ignored.
    EXPECT_EQ(ab.CompareToSameKindPtrWithOptions(abcForm.data(), options), CR_EQUAL);
    EXPECT_EQ(ab.Swap_CompareToSameKindPtrWithOptions(abcForm.data(), options), CR_EQUAL);
    EXPECT_EQ(abc.CompareToSameKindWithOptions(&ab, options), CR_EQUAL);
    // The Equal forms compare whole texts.
    EXPECT_FALSE(ab.EqualToSameKindPtrWithOptions(abcForm.data(), options));

    // The options object is used again, and each setting stays until it is changed, so begins-with
    // has to be switched off before whole texts are compared.
    options.SetBeginsWith(false);
    options.SetDiacritical(true);
    const VString lower = StringOf(u"abc");
    // Only the difference is checked, since whether small or capital letters come first is a
    // matter of the collation.
    EXPECT_NE(lower.CompareToSameKindPtrWithOptions(abcForm.data(), options), CR_EQUAL);
    options.SetDiacritical(false);
    EXPECT_TRUE(lower.EqualToSameKindPtrWithOptions(abcForm.data(), options));
    EXPECT_EQ(lower.Swap_CompareToSameKindPtrWithOptions(abcForm.data(), options), CR_EQUAL);

    const VString pattern = StringOf(u"a@");
    // LIKE works together with the settings already made: the diacritical flag is still off, so
    // "ABC" matches "a@" in the last check.
    options.SetLike(true);
    EXPECT_EQ(lower.CompareToSameKindWithOptions(&pattern, options), CR_EQUAL);
    EXPECT_TRUE(lower.EqualToSameKindWithOptions(&pattern, options));
    std::vector<uint8_t> patternForm(pattern.GetSpace(0));
    pattern.WriteToPtr(patternForm.data(), false, 0);
    EXPECT_TRUE(abc.EqualToSameKindPtrWithOptions(patternForm.data(), options));
}

TEST_F(VStringLinguisticTest, TheDescriptorComparesPackedForms) {
    // Gives the packed form in a vector of its own. Where its result is used without a name, the
    // vector lives to the end of the full expression, so the pointer taken from it holds for the
    // call.
    auto form = [](std::u16string_view text) {
        const VString s = StringOf(text);
        std::vector<uint8_t> bytes(s.GetSpace(0));
        s.WriteToPtr(bytes.data(), false, 0);
        return bytes;
    };
    const std::vector<uint8_t> ab = form(u"ab");
    const std::vector<uint8_t> abc = form(u"ABC");
    const std::vector<uint8_t> pattern = form(u"a@");
    const VValueInfo& info = VString::sInfo;
    // Both sides are packed bytes and no string object is passed in; this is how stored values can
    // be ordered by the descriptor alone.
    EXPECT_EQ(info.CompareTwoPtrToData(ab.data(), abc.data(), false), CR_SMALLER);
    EXPECT_EQ(info.CompareTwoPtrToData(abc.data(), ab.data(), false), CR_BIGGER);
    // The first form is cut to the length of the second, not the other way round, so the order of
    // the arguments matters: "ABC" against "ab" is equal, "ab" against "ABC" smaller.
    EXPECT_EQ(info.CompareTwoPtrToDataBegining(abc.data(), ab.data(), false), CR_EQUAL);
    EXPECT_EQ(info.CompareTwoPtrToDataBegining(ab.data(), abc.data(), false), CR_SMALLER);
    EXPECT_EQ(info.CompareTwoPtrToData_Like(abc.data(), pattern.data(), false), CR_EQUAL);
    EXPECT_EQ(info.CompareTwoPtrToDataBegining_Like(abc.data(), pattern.data(), false), CR_EQUAL);

    VCompareOptions options;
    options.SetBeginsWith(true);
    // With the begins-with option both forms are cut, so this pair is equal although the Begining
    // call above found it smaller.
    EXPECT_EQ(info.CompareTwoPtrToDataWithOptions(ab.data(), abc.data(), options), CR_EQUAL);
    options.SetBeginsWith(false);
    options.SetDiacritical(true);
    EXPECT_NE(info.CompareTwoPtrToDataWithOptions(form(u"abc").data(), abc.data(), options), CR_EQUAL);

    // Unaligned forms compare as aligned ones.
    std::vector<uint8_t> shifted(1 + abc.size());
    std::memcpy(shifted.data() + 1, abc.data(), abc.size());
    options.SetDiacritical(false);
    EXPECT_EQ(info.CompareTwoPtrToDataWithOptions(shifted.data() + 1, form(u"abc").data(), options), CR_EQUAL);
}

TEST_F(VStringValueTest, IntegerTextStopsAtTheDecimalSeparator) {
    // The manager's separator ends the number; every other unit is skipped.
    const VString separator = CurrentDecimalSeparator();
    // An empty separator would join the digits to "129" and the test would fail for a reason that
    // has nothing to do with the string.
    ASSERT_FALSE(separator.IsEmpty());
    VString text = StringOf(u"12");
    text.AppendString(separator).AppendUniChars(u"9", 1);
    EXPECT_EQ(text.GetLong8(), 12);
    // Positions in GetUniChar start at 1, so this is the first unit. The mark chosen is one that
    // is not the separator, and the same digits then run together: 12 and 9 give 129.
    const UniChar other = separator.GetUniChar(1) == u'.' ? u',' : u'.';
    VString skipped = StringOf(u"12");
    skipped.AppendUniChar(other).AppendUniChars(u"9", 1);
    EXPECT_EQ(skipped.GetLong8(), 129);
    // The real reading keeps '.' whatever the separator.
    EXPECT_DOUBLE_EQ(StringOf(u"12.9").GetReal(), 12.9);
}

} // namespace
} // namespace corv
