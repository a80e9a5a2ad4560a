// Tests of the system code-page converters, their factories, the CharSet map and their place in the registry.
#include "corvel/text/mac/XMacTextConverters.h"

#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/text/mac/XMacIntlMgr.h"

#include "tests/support/Adopted.h"
#include "tests/support/RecordingHeap.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;
using test::StringOf;
using test::UnitsOf;

// Preset for the unsigned counts. A converter that returns without writing its count leaves this
// value behind, and the comparison with a real length then fails.
constexpr uint32_t kUnmatched = 0xFFFFFFFF;

/// Decodes `in` with room for `capacity` units; the counts start at values no conversion gives.
struct Decoded {
    bool ok;
    uint32_t consumed;
    Units units;
};

// The buffer is four units longer than the capacity the converter is told, and those four hold
// U+FFFF. They must be unchanged after the call, so a write just past the capacity shows up. The
// produced count is checked here; the consumed count is only handed back, for the caller to
// compare.
Decoded Decode(VToUnicodeConverter& converter, const Bytes& in, int32_t capacity) {
    std::vector<UniChar> out(size_t(capacity) + 4, u'\xFFFF');
    uint32_t consumed = kUnmatched;
    // Minus one is no count a conversion gives, so a value left unwritten fails the first check
    // after the call.
    int32_t produced = -1;
    const bool ok = converter.Convert(in.data(), uint32_t(in.size()), &consumed, out.data(), capacity, &produced);
    EXPECT_GE(produced, 0);
    EXPECT_LE(produced, capacity);
    for (size_t i = size_t(capacity); i < out.size(); ++i)
        EXPECT_EQ(out[i], u'\xFFFF') << "written beyond the capacity";
    // The EXPECT checks above report and go on, so a negative count can reach this line. Taking it
    // as zero keeps the range from running backwards.
    return {ok, consumed, Units(out.data(), out.data() + (produced > 0 ? produced : 0))};
}

struct Encoded {
    bool ok;
    // Counts UTF-16 units, not characters: a surrogate pair adds two.
    int32_t consumed;
    Bytes bytes;
};

// The mirror of Decode, with four guard bytes of 0xEE behind the capacity. Here the input count is
// signed and the output count unsigned, the other way round from decoding, so the two preset
// values change places.
Encoded Encode(VFromUnicodeConverter& converter, const Units& in, uint32_t capacity) {
    std::vector<uint8_t> out(size_t(capacity) + 4, 0xEE);
    int32_t consumed = -1;
    uint32_t produced = kUnmatched;
    const bool ok = converter.Convert(in.data(), int32_t(in.size()), &consumed, out.data(), capacity, &produced);
    EXPECT_LE(produced, capacity);
    for (size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written beyond the capacity";
    // A count above the capacity, the preset value included, gives no bytes, because the range
    // would otherwise end outside the buffer.
    return {ok, consumed, Bytes(out.data(), out.data() + (produced <= capacity ? produced : 0))};
}

// ---------------------------------------------------------------------------------------------------------
// The map and the platform encodings

TEST(XMacTextConvertersTest, CharSetToTextEncoding) {
    struct Case {
        CharSet charSet;
        TextEncoding encoding;
    };
    // The Unicode forms share the base 0x0100 and differ only in the third argument, the format: 0
    // for UTF-16, 3 for UTF-32, 2 for UTF-8 and 1 for UTF-7. A set without an encoding, be it a
    // named one such as VTC_UTF16_BE or an unmapped number such as 12345, must give
    // kTextEncodingUnknown and not fall back to the default. The system default and VTC_MAC_ROMAN
    // give the same value.
    constexpr Case cases[] = {
        {VTC_SYSTEM_DEFAULT, CreateTextEncoding(0x0000, 0, 0)},
        {VTC_UTF16_NATIVE, CreateTextEncoding(0x0100, 0, 0)},
        {VTC_UTF32_NATIVE, CreateTextEncoding(0x0100, 0, 3)},
        {VTC_UTF8, CreateTextEncoding(0x0100, 0, 2)},
        {VTC_UTF7, CreateTextEncoding(0x0100, 0, 1)},
        {VTC_UTF16_BE, kTextEncodingUnknown},
        {VTC_UTF32_BE, kTextEncodingUnknown},
        {VTC_UTF32_RAW_NATIVE, kTextEncodingUnknown},
        {VTC_UNKNOWN, kTextEncodingUnknown},
        {12345, kTextEncodingUnknown},
        {VTC_MAC_ROMAN, CreateTextEncoding(0x0000, 0, 0)},
        {VTC_MAC_BALTIC, CreateTextEncoding(0x001D, 0, 0)},
        {VTC_ISO_8859_10, CreateTextEncoding(0x020A, 0, 0)},
        {VTC_ISO_8859_15, CreateTextEncoding(0x020F, 0, 0)},
        {VTC_IBM_437, CreateTextEncoding(0x0400, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        EXPECT_EQ(XMacToUnicodeConverter::CharSetToTextEncoding(c.charSet), c.encoding);
    }
    // These two pin the packing itself: the format and the base put in by CreateTextEncoding come
    // out again unchanged.
    EXPECT_EQ(GetTextEncodingFormat(CreateTextEncoding(0x0100, 0, 3)), 3u);
    EXPECT_EQ(GetTextEncodingBase(CreateTextEncoding(0x0A01, 0, 0)), 0x0A01u);
}

/// Per row of the map: whether this platform converts the set, and a sample both ways.
struct RowCase {
    CharSet charSet;
    bool valid;
    Bytes bytes;
    Units text;
};

// The order is part of the test: the cases are compared with sMAC_CharSetMap by index, so a row
// added to the map needs its case at the same position. Each sample must survive both directions,
// which rules out bytes that decode to a character the encoder writes differently. In Mac Arabic,
// for example, 0xA0 decodes to a space, which encodes as 0x20. The ISO-2022-JP sample ends in
// ASCII, so the encoder has no closing escape sequence to add.
const RowCase kRowCases[] = {
    {VTC_US_ASCII, true, {0x41, 0x7A}, u"Az"},
    {VTC_EBCDIC_037, true, {0xC1, 0x81, 0x6F}, u"Aa?"},
    {VTC_MAC_ROMAN, true, {0x8E, 0xDB}, u"\u00E9\u20AC"},
    {VTC_WIN_1252, true, {0x80, 0xE9}, u"\u20AC\u00E9"},
    {VTC_MAC_CENTRAL_EUROPE, true, {0x84}, u"\u0104"},
    {VTC_WIN_1250, true, {0x8C}, u"\u015A"},
    {VTC_MAC_CYRILLIC, true, {0x80}, u"\u0410"},
    {VTC_WIN_1251, true, {0xC0}, u"\u0410"},
    {VTC_MAC_GREEK, true, {0xB0, 0xBF}, u"\u0391\u03A9"},
    {VTC_WIN_1253, true, {0xD9}, u"\u03A9"},
    {VTC_MAC_TURKISH, true, {0xDA}, u"\u011E"},
    {VTC_WIN_1254, true, {0xD0}, u"\u011E"},
    {VTC_MAC_ARABIC, true, {0x41, 0xC7, 0xB1, 0xA5}, u"A\u0627\u0661\u066A"},
    {VTC_WIN_1256, true, {0xDA}, u"\u0639"},
    {VTC_MAC_HEBREW, true, {0xE0, 0xA6, 0xCB}, u"\u05D0\u20AA\u05B8"},
    {VTC_WIN_1255, true, {0xE0}, u"\u05D0"},
    {VTC_MAC_BALTIC, true, {0x84}, u"\u0104"},
    {VTC_WIN_1257, true, {0xC0}, u"\u0104"},
    {VTC_SHIFT_JIS, true, {0x41, 0x88, 0x9F}, u"A\u4E9C"},
    {VTC_WINDOWS_31J, true, {0x87, 0x40, 0x88, 0x9F}, u"\u2460\u4E9C"},
    {VTC_ISO_2022_JP, true, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x61}, u"\u4E9Ca"},
    {VTC_MAC_JAPANESE, true, {0x5C, 0x7E, 0x88, 0x9F, 0xB1}, u"\\~\u4E9C\uFF71"},
    {VTC_BIG5, true, {0xA4, 0x40}, u"\u4E00"},
    {VTC_EUC_KR, true, {0xB0, 0xA1}, u"\uAC00"},
    {VTC_KOI8_R, true, {0xE1}, u"\u0410"},
    {VTC_ISO_8859_1, true, {0xE9}, u"\u00E9"},
    {VTC_ISO_8859_2, true, {0xA3}, u"\u0141"},
    {VTC_ISO_8859_3, true, {0xA1}, u"\u0126"},
    {VTC_ISO_8859_4, true, {0xA2}, u"\u0138"},
    {VTC_ISO_8859_5, true, {0xB0}, u"\u0410"},
    {VTC_ISO_8859_6, true, {0xC1}, u"\u0621"},
    {VTC_ISO_8859_7, true, {0xC1}, u"\u0391"},
    {VTC_ISO_8859_8, true, {0xE0}, u"\u05D0"},
    {VTC_ISO_8859_9, true, {0xD0}, u"\u011E"},
    {VTC_ISO_8859_10, true, {0xA1}, u"\u0104"},
    {VTC_ISO_8859_13, true, {0xC0}, u"\u0104"},
    {VTC_ISO_8859_15, true, {0xA4}, u"\u20AC"},
    {VTC_GB2312, true, {0x41, 0xB0, 0xA1}, u"A\u554A"},
    {VTC_GB2312_80, true, {0x30, 0x21}, u"\u554A"},
    {VTC_MAC_CHINESE_SIMPLIFIED, true, {0x41, 0xB0, 0xA1}, u"A\u554A"},
    {VTC_WIN_936, true, {0xB0, 0xA1}, u"\u554A"},
    {VTC_MAC_CHINESE_TRADITIONAL, true, {0xA4, 0x40, 0xA1, 0x40}, u"\u4E00\u3000"},
    {VTC_WIN_950, true, {0xA4, 0x40}, u"\u4E00"},
    {VTC_IBM_437, true, {0x82}, u"\u00E9"},
    {VTC_UTF32_LE, true, {0x41, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00}, u"A\U0001F600"},
};

TEST(XMacTextConvertersTest, EveryRowOfTheMapHasItsCase) {
    size_t rows = 0;
    // The map carries no length; a row whose fBase is 0xFFFF ends it, so that value cannot serve
    // as the base of a real row.
    for (const XMacCharSetMapEntry* row = sMAC_CharSetMap; row->fBase != 0xFFFF; ++row) {
        SCOPED_TRACE(row->fCharSet);
        // This must stop the test, not just report: if the map has more rows than there are cases,
        // the next line would read past the end of kRowCases.
        ASSERT_LT(rows, std::size(kRowCases));
        EXPECT_EQ(kRowCases[rows].charSet, row->fCharSet); // the cases follow the map's order
        ++rows;
    }
    // Catches the opposite mismatch, cases left over after the map has ended.
    EXPECT_EQ(rows, std::size(kRowCases));
    // The loop stopped at the end row without counting it, so rows is now its index.
    const XMacCharSetMapEntry& end = sMAC_CharSetMap[rows];
    EXPECT_EQ(end.fCharSet, 0);
    EXPECT_EQ(end.fBase, 0xFFFF);
}

TEST(XMacTextConvertersTest, EachRowOpensAndConvertsBothWays) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.charSet);
        // Calling the constructors directly, not the factories, leaves an object to question even
        // where IsValid is false; a factory would give null instead.
        const VRefPtr<XMacToUnicodeConverter> decoder = test::Adopted(new XMacToUnicodeConverter(c.charSet));
        const VRefPtr<XMacFromUnicodeConverter> encoder = test::Adopted(new XMacFromUnicodeConverter(c.charSet));
        EXPECT_EQ(decoder->IsValid(), c.valid);
        EXPECT_EQ(encoder->IsValid(), c.valid);
        const TextEncoding encoding = XMacToUnicodeConverter::CharSetToTextEncoding(c.charSet);
        EXPECT_NE(encoding, kTextEncodingUnknown);
        EXPECT_EQ(decoder->GetTextEncoding(), encoding);
        EXPECT_EQ(encoder->GetTextEncoding(), encoding);
        if (c.valid) {
            // Room for 64 is far above the longest sample, so no case is cut and the consumed
            // counts must equal the full lengths.
            const Decoded d = Decode(*decoder, c.bytes, 64);
            EXPECT_TRUE(d.ok);
            EXPECT_EQ(d.consumed, c.bytes.size());
            EXPECT_EQ(d.units, c.text);
            const Encoded e = Encode(*encoder, c.text, 64);
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(e.consumed, int32_t(c.text.size()));
            EXPECT_EQ(e.bytes, c.bytes);
        } else {
            // A set the platform cannot convert converts nothing.
            const Decoded d = Decode(*decoder, {0x41}, 8);
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.consumed, 0u);
            const Encoded e = Encode(*encoder, u"A", 8);
            EXPECT_FALSE(e.ok);
            EXPECT_EQ(e.consumed, 0);
        }
    }
}

TEST(XMacTextConvertersTest, UnicodeFormsThroughThePlatform) {
    struct Case {
        CharSet charSet;
        Bytes bytes;
        Units text;
    };
    // These sets have no row in the map and so no case in kRowCases. In the UTF-7 bytes, + opens a
    // base64 run, ImIDkQ holds the 32 bits of 2262 0391 in six characters, and the full stop
    // closes the run without a minus because it is not a base64 character. The native UTF-16 bytes
    // are little-endian: 3D D8 00 DE is the pair D83D DE00.
    const Case cases[] = {
        {VTC_UTF7, {0x41, 0x2B, 0x49, 0x6D, 0x49, 0x44, 0x6B, 0x51, 0x2E}, u"A\u2262\u0391."},
        {VTC_UTF8, {0x61, 0xF0, 0x9F, 0x98, 0x80}, u"a\U0001F600"},
        {VTC_UTF16_NATIVE, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, u"A\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        XMacToUnicodeConverter decoder(c.charSet);
        XMacFromUnicodeConverter encoder(c.charSet);
        ASSERT_TRUE(decoder.IsValid());
        ASSERT_TRUE(encoder.IsValid());
        const Decoded d = Decode(decoder, c.bytes, 32);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.consumed, c.bytes.size());
        EXPECT_EQ(d.units, c.text);
        const Encoded e = Encode(encoder, c.text, 32);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.bytes, c.bytes);
    }
}

TEST(XMacTextConvertersTest, CharSizes) {
    struct Case {
        CharSet charSet;
        int32_t size;
    };
    // The encoder's size follows from the format and from whether the encoding is stateful, not
    // from the widest character of the set: single-byte Windows Latin 1 gives 2 like Shift_JIS.
    // UTF-7 and ISO-2022-JP give 4, as one character may bring its shifts with it.
    constexpr Case cases[] = {
        {VTC_WIN_1252, 2},    {VTC_SHIFT_JIS, 2}, {VTC_UTF16_NATIVE, 2},
        {VTC_UTF8, 1},        {VTC_UTF32_LE, 4},  {VTC_UTF7, 4}, // stateful: room for the shifts
        {VTC_ISO_2022_JP, 4},                                    // stateful
        {VTC_MAC_ARABIC, 2},                                     // a table's encoding has format 0 too
        {12345, 2},                                              // the unknown encoding has format 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        XMacFromUnicodeConverter encoder(c.charSet);
        // No IsValid check comes first on purpose of the last case: the size must be answered for
        // 12345 too, where no encoding is known.
        EXPECT_EQ(encoder.GetCharSize(), c.size);
        XMacToUnicodeConverter decoder(c.charSet);
        // Decoding gives UTF-16 units whatever the source set is, so the size stays 2.
        EXPECT_EQ(decoder.GetCharSize(), 2);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Factories

TEST(XMacTextConvertersTest, FactoriesGiveValidConvertersOrNull) {
    struct Case {
        CharSet charSet;
        bool made;
    };
    // The factories refuse a set that has no platform encoding. VTC_UTF16_BE is refused for that
    // reason although it is a named set, and 12345 and VTC_UNKNOWN go the same way; the system
    // default and UTF-7 are made.
    constexpr Case cases[] = {
        {VTC_UNKNOWN, false},  {VTC_SYSTEM_DEFAULT, true}, {VTC_UTF7, true},
        {VTC_US_ASCII, true},  {VTC_WIN_1252, true},       {VTC_ISO_2022_JP, true},
        {VTC_UTF16_BE, false}, {VTC_MAC_ARABIC, true},     {VTC_MAC_JAPANESE, true},
        {12345, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        // The factory hands its reference to the caller, and Adopted takes it over without adding
        // one. The count of 1 checked below depends on that. A null result becomes an empty
        // pointer.
        const VRefPtr<VToUnicodeConverter> decoder = test::Adopted(XMacIntlMgr::NewToUnicodeConverter(c.charSet));
        const VRefPtr<VFromUnicodeConverter> encoder = test::Adopted(XMacIntlMgr::NewFromUnicodeConverter(c.charSet));
        EXPECT_EQ(bool(decoder), c.made);
        EXPECT_EQ(bool(encoder), c.made);
        if (decoder) {
            EXPECT_NE(dynamic_cast<XMacToUnicodeConverter*>(decoder.Get()), nullptr);
            EXPECT_TRUE(decoder->IsValid());
            EXPECT_EQ(decoder->GetRefCount(), 1);
        }
        if (encoder) {
            EXPECT_NE(dynamic_cast<XMacFromUnicodeConverter*>(encoder.Get()), nullptr);
            EXPECT_TRUE(encoder->IsValid());
            EXPECT_EQ(encoder->GetRefCount(), 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Decoding

struct DecodeCase {
    const char* what;
    CharSet charSet;
    Bytes in;
    // Room in UTF-16 units, so a character outside the BMP needs two.
    int32_t capacity;
    bool ok;
    // Bytes used up by the characters written, not bytes looked at. A caller feeding a stream
    // starts its next call at this offset.
    uint32_t consumed;
    Units out;
};

TEST(XMacTextConvertersTest, DecodingCounts) {
    // Two kinds of stop are told apart. Input cut inside a character, or output that is full, is a
    // success: the count ends after the last whole character, and the rest is left for a next
    // call. Success may therefore mean no progress, as with a single lead byte. Ill-formed input
    // is a failure that gives nothing at all: 61 80 in ASCII reports 0 consumed and no units,
    // although the a was valid. The shift case adds up as 1 + 3 + 3 + 2 + 3 = 12 bytes for two
    // characters.
    const DecodeCase cases[] = {
        {"whole text", VTC_SHIFT_JIS, {0x41, 0x88, 0x9F, 0x42}, 8, true, 4, u"A\u4E9CB"},
        {"a cut lead byte stays", VTC_SHIFT_JIS, {0x41, 0x88, 0x9F, 0x42, 0x88}, 8, true, 4, u"A\u4E9CB"},
        {"only a cut lead byte", VTC_SHIFT_JIS, {0x88}, 8, true, 0, u""},
        {"output full by a table", VTC_MAC_HEBREW, {0xE0, 0xE1, 0xE2}, 2, true, 2, u"\u05D0\u05D1"},
        {"a cut EUC-KR character", VTC_EUC_KR, {0x41, 0xB0}, 8, true, 1, u"A"},
        {"a cut escape sequence", VTC_ISO_2022_JP, {0x61, 0x1B, 0x24}, 8, true, 1, u"a"},
        {"output full", VTC_US_ASCII, {0x61, 0x62, 0x63}, 2, true, 2, u"ab"},
        {"output full before a character", VTC_SHIFT_JIS, {0x41, 0x88, 0x9F}, 1, true, 1, u"A"},
        {"no room for a pair", VTC_UTF8, {0x61, 0xF0, 0x9F, 0x98, 0x80}, 2, true, 1, u"a"},
        {"room for a pair", VTC_UTF8, {0x61, 0xF0, 0x9F, 0x98, 0x80}, 3, true, 5, u"a\U0001F600"},
        {"no room", VTC_US_ASCII, {0x61}, 0, true, 0, u""},
        {"empty input", VTC_US_ASCII, {}, 4, true, 0, u""},
        {"a byte outside ASCII", VTC_US_ASCII, {0x61, 0x80}, 4, false, 0, u""},
        {"a bad trail byte", VTC_SHIFT_JIS, {0x41, 0x88, 0x20}, 8, false, 0, u""},
        {"ill-formed UTF-8", VTC_UTF8, {0x61, 0xC3, 0x28}, 8, false, 0, u""},
        {"a byte undefined in the set", VTC_WIN_1253, {0x61, 0xD2}, 8, false, 0, u""},
        {"an empty segment between shifts",
         VTC_ISO_2022_JP,
         {0x61, 0x1B, 0x28, 0x42, 0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42},
         8,
         true,
         12,
         u"a\u4E9C"},
        {"a bad escape sequence", VTC_ISO_2022_JP, {0x61, 0x1B, 0x24, 0x5A, 0x30, 0x21}, 8, false, 0, u""},
        {"an encoded surrogate", VTC_UTF8, {0x61, 0xED, 0xA0, 0x80}, 8, false, 0, u""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        XMacToUnicodeConverter decoder(c.charSet);
        ASSERT_TRUE(decoder.IsValid());
        // Ill-formed cases still go through the checks in Decode, so a failing conversion must
        // also report a produced count between 0 and the capacity.
        const Decoded d = Decode(decoder, c.in, c.capacity);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.units, c.out);
    }
}

TEST(XMacTextConvertersTest, DecodingAcrossTheInnerWindow) {
    // 1023 letters then a pair: the pair's two units straddle the converter's 1024-unit steps.
    Bytes in(1023, 0x61);
    for (uint8_t b : {0xF0, 0x9F, 0x98, 0x80, 0x62})
        in.push_back(b);
    const Units letters(1023, u'a');
    struct Case {
        int32_t capacity;
        uint32_t consumed;
        Units out;
    };
    // With 1024 units of room, one is free after the letters, but a pair is not split, so the
    // count stays at 1023. With 1025 the pair fits and its four bytes bring the count to 1027. One
    // more unit takes the b, 1028, and with 5000 the input ends before the room does.
    const Case cases[] = {
        {1024, 1023, letters},
        {1025, 1027, letters + u"\U0001F600"},
        {1026, 1028, letters + u"\U0001F600b"},
        {5000, 1028, letters + u"\U0001F600b"},
    };
    // One decoder serves all four cases, so a conversion that stopped early must leave nothing
    // behind that changes the next one.
    XMacToUnicodeConverter decoder(VTC_UTF8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const Decoded d = Decode(decoder, in, c.capacity);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.units, c.out);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Encoding

struct EncodeCase {
    const char* what;
    CharSet charSet;
    Units in;
    uint32_t capacity;
    bool ok;
    // UTF-16 units used up. A replaced character counts as used, so an unmappable pair adds two.
    int32_t consumed;
    Bytes out;
};

TEST(XMacTextConvertersTest, EncodingCountsAndReplacement) {
    // An unmappable character gives one ? in the form of the target set: 3F in ASCII, 6F in
    // EBCDIC, 23 3F in the two-byte GB2312_80, and in ISO-2022-JP only after the return to ASCII.
    // A pair gives one ?, not two. A high surrogate at the end may be half of a pair and is left
    // over with success, while a lone surrogate elsewhere fails the whole call. The literals are
    // split after \xD83D because a hex escape would swallow a following a or b as further digits.
    const EncodeCase cases[] = {
        {"an ideograph in ASCII", VTC_US_ASCII, u"\u4E00", 8, true, 1, {0x3F}},
        {"a pair in Windows Latin 1", VTC_WIN_1252, u"\U0001F600", 8, true, 2, {0x3F}},
        {"the text goes on after the ?",
         VTC_US_ASCII,
         u"a\u4E00b\U0001F600c",
         8,
         true,
         6,
         {0x61, 0x3F, 0x62, 0x3F, 0x63}},
        {"a zero-width character", VTC_US_ASCII, u"a\uFEFF", 8, true, 2, {0x61, 0x3F}},
        {"no room for the ?", VTC_US_ASCII, u"a\u4E00", 1, true, 1, {0x61}},
        {"the ? of EBCDIC", VTC_EBCDIC_037, u"A\u4E00", 8, true, 2, {0xC1, 0x6F}},
        {"the ? of a set without ASCII", VTC_GB2312_80, u"\u554AA", 8, true, 2, {0x30, 0x21, 0x23, 0x3F}},
        {"the ? in a shift state",
         VTC_ISO_2022_JP,
         u"\u4E9C\U0001F600",
         16,
         true,
         3,
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x3F}},
        {"a high surrogate at the end stays", VTC_WIN_1252, u"ab\xD83D", 8, true, 2, {0x61, 0x62}},
        {"output full", VTC_WIN_1252, u"abc", 2, true, 2, {0x61, 0x62}},
        {"a two-byte character that does not fit", VTC_SHIFT_JIS, u"a\u4E9C", 2, true, 1, {0x61}},
        {"nothing fits", VTC_SHIFT_JIS, u"\u4E9Ca", 1, true, 0, {}},
        {"a shift state left when cut",
         VTC_ISO_2022_JP,
         u"\u4E9C\u4E9C",
         9,
         true,
         1,
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}},
        {"no room for the return to ASCII", VTC_ISO_2022_JP, u"\u4E9C", 6, true, 0, {}},
        {"a cut stateful text returns to ASCII",
         VTC_ISO_2022_JP,
         u"\u4E9C\xD83D",
         16,
         true,
         1,
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}},
        {"UTF-7 cut in a base64 run", VTC_UTF7, u"\u2262\u0391\u2262", 6, true, 1, {0x2B, 0x49, 0x6D, 0x49, 0x2D}},
        {"no room", VTC_WIN_1252, u"a", 0, true, 0, {}},
        {"empty text", VTC_WIN_1252, u"", 8, true, 0, {}},
        {"a lone high surrogate",
         VTC_WIN_1252,
         u"a\xD83D"
         u"b",
         8,
         false,
         0,
         {}},
        {"a lone low surrogate", VTC_US_ASCII, u"a\xDC00", 8, false, 0, {}},
        {"the yen sign in Mac Japanese", VTC_MAC_JAPANESE, u"\u00A5a", 8, true, 2, {0x5C, 0x61}},
        {"an ideograph in a table's set", VTC_MAC_HEBREW, u"\u05D0\u4E00b", 8, true, 3, {0xE0, 0x3F, 0x62}},
        {"a pair in a table's set", VTC_MAC_ARABIC, u"\U0001F600\u0627", 8, true, 3, {0x3F, 0xC7}},
        {"a high surrogate at the end stays in a table's set", VTC_MAC_ARABIC, u"a\xD83D", 8, true, 1, {0x61}},
        {"output full in a table's set", VTC_MAC_ARABIC, u"\u0627\u0628\u0629", 2, true, 2, {0xC7, 0xC8}},
        {"a lone low surrogate in a table's set", VTC_MAC_HEBREW, u"a\xDC00", 8, false, 0, {}},
        {"a lone high surrogate in a table's set",
         VTC_MAC_HEBREW,
         u"\xD83D"
         u"a",
         8,
         false,
         0,
         {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        XMacFromUnicodeConverter encoder(c.charSet);
        ASSERT_TRUE(encoder.IsValid());
        // For stateful sets the closing shift counts against the capacity. One ideograph in
        // ISO-2022-JP takes 3 + 2 + 3 = 8 bytes, so 6 bytes of room give nothing. With 9 the first
        // fits and the second, which would bring the total to 10, does not. In UTF-7 with room for
        // 6, U+2262 alone takes +ImI- and five bytes; adding U+0391 would need eight.
        const Encoded e = Encode(encoder, c.in, c.capacity);
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.consumed, c.consumed);
        EXPECT_EQ(e.bytes, c.out);
    }
}

TEST(XMacTextConvertersTest, CutStatefulOutputJoinsWithTheNextCall) {
    // Encoding piece by piece into small buffers and joining the pieces gives the text, whatever the size.
    const Units text = u"a\u4E9Cb\u4E9C\u4E9Cc\U0001F600d";
    // Both sets are stateful, so a piece that stopped in a shifted state would make the start of
    // the next piece decode wrongly.
    for (CharSet charSet : {VTC_ISO_2022_JP, VTC_UTF7}) {
        XMacFromUnicodeConverter encoder(charSet);
        XMacToUnicodeConverter decoder(charSet);
        // Eight is the smallest size that works for both sets: the ideograph with its two escape
        // sequences needs 8 bytes in ISO-2022-JP, and the pair needs 8 in UTF-7, a plus, six
        // base64 characters and a minus. With less, a call would use up nothing.
        for (uint32_t capacity : {8u, 9u, 10u, 12u}) {
            SCOPED_TRACE(testing::Message() << charSet << " in pieces of " << capacity);
            Bytes joined;
            size_t at = 0;
            while (at < text.size()) {
                // The call gets the whole remaining text and decides itself where to stop. With 8
                // bytes of ISO-2022-JP the first piece is the a alone, since a and the ideograph
                // together need 1 + 8 = 9.
                const Encoded e = Encode(encoder, text.substr(at), capacity);
                ASSERT_TRUE(e.ok);
                // Besides checking progress, this ends the loop: with 0 consumed, at would stand
                // still and the loop would not finish.
                ASSERT_GT(e.consumed, 0);
                at += size_t(e.consumed);
                joined.insert(joined.end(), e.bytes.begin(), e.bytes.end());
            }
            // ISO-2022-JP has no character for the pair, so one ? stands in its place; UTF-7 can
            // write the pair and returns the text unchanged.
            const Units expected = charSet == VTC_ISO_2022_JP ? u"a\u4E9Cb\u4E9C\u4E9Cc?d" : text;
            const Decoded d = Decode(decoder, joined, 64);
            EXPECT_TRUE(d.ok);
            EXPECT_EQ(d.consumed, joined.size());
            EXPECT_EQ(d.units, expected);
        }
    }
}

TEST(XMacTextConvertersTest, EncodingAcrossTheInnerWindow) {
    // Two bytes per character: output full in the middle of a character at every capacity that is odd.
    const Units text(1500, u'\u4E9C');
    XMacFromUnicodeConverter encoder(VTC_SHIFT_JIS);
    struct Case {
        uint32_t capacity;
        int32_t consumed;
    };
    // The consumed count is half the capacity rounded down, until the text runs out: 1023 bytes
    // hold 511 characters with one byte unused, 2049 hold 1024, and 4000 are more than the 3000
    // that all 1500 characters need.
    constexpr Case cases[] = {{1023, 511}, {1024, 512}, {1025, 512}, {2047, 1023}, {2049, 1024}, {4000, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const Encoded e = Encode(encoder, text, c.capacity);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.consumed, c.consumed);
        // The size must be right before the last two bytes are indexed. Those two show that the
        // output ends on a whole character, 88 9F, and not on a lead byte.
        ASSERT_EQ(e.bytes.size(), size_t(c.consumed) * 2);
        EXPECT_EQ(e.bytes[e.bytes.size() - 2], 0x88);
        EXPECT_EQ(e.bytes[e.bytes.size() - 1], 0x9F);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Windows Latin 1 and Mac OS Roman: every byte both ways

TEST(XMacTextConvertersTest, WindowsLatin1RoundTripsEveryByte) {
    Bytes all(256);
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = uint8_t(b);
    XMacToUnicodeConverter decoder(VTC_WIN_1252);
    XMacFromUnicodeConverter encoder(VTC_WIN_1252);
    const Decoded d = Decode(decoder, all, 256);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.consumed, 256u);
    // One unit per byte is what allows the pins below to use the byte as an index into the units.
    ASSERT_EQ(d.units.size(), 256u);
    struct Pin {
        uint8_t byte;
        char16_t unit;
    };
    // The bytes 81, 8D, 8F, 90 and 9D decode to the control characters of the same value and are
    // not rejected. The round trip of all 256 bytes rests on this.
    constexpr Pin pins[] = {{0x00, u'\0'},     {0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'},
                            {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'},
                            {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xFF, u'\u00FF'}};
    for (const Pin& p : pins) {
        SCOPED_TRACE(int(p.byte));
        EXPECT_EQ(d.units[p.byte], p.unit);
    }
    const Encoded e = Encode(encoder, d.units, 256);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.consumed, 256);
    EXPECT_EQ(e.bytes, all);
}

TEST(XMacTextConvertersTest, MacArabicAndHebrewByTheirTables) {
    struct Pin {
        uint8_t byte;
        char16_t unit;
    };
    struct Case {
        CharSet charSet;
        std::vector<Pin> pins;
    };
    // The pins include places where the two tables differ: A8 is an opening parenthesis in Mac
    // Arabic but a closing one in Mac Hebrew, where A9 is the opening one.
    const Case cases[] = {
        {VTC_MAC_ARABIC, {{0x41, u'A'},      {0x80, u'\u00C4'}, {0x81, u'\u00A0'}, {0x8B, u'\u06BA'}, {0xA0, u' '},
                          {0xA5, u'\u066A'}, {0xA8, u'('},      {0xAC, u'\u060C'}, {0xB0, u'\u0660'}, {0xB9, u'\u0669'},
                          {0xBF, u'\u061F'}, {0xC0, u'\u274A'}, {0xC1, u'\u0621'}, {0xDA, u'\u063A'}, {0xDC, u'\\'},
                          {0xE0, u'\u0640'}, {0xF2, u'\u0652'}, {0xF3, u'\u067E'}, {0xFB, u'{'},      {0xFE, u'\u0698'},
                          {0xFF, u'\u06D2'}}},
        {VTC_MAC_HEBREW, {{0x7E, u'~'},      {0x81, u'\uFB1F'}, {0x8B, u'\u00E3'}, {0xA6, u'\u20AA'}, {0xA8, u')'},
                          {0xA9, u'('},      {0xB5, u'5'},      {0xC0, u'\uF86A'}, {0xC1, u'\u201E'}, {0xC2, u'\uF89B'},
                          {0xC9, u'\u2026'}, {0xCA, u'\u00A0'}, {0xD0, u'\u2013'}, {0xD6, u'\uFB2A'}, {0xDE, u'\u05C7'},
                          {0xDF, u'\u05B3'}, {0xE0, u'\u05D0'}, {0xFA, u'\u05EA'}, {0xFB, u'}'},      {0xFC, u']'},
                          {0xFD, u'{'},      {0xFE, u'['},      {0xFF, u'|'}}},
    };
    Bytes all(256);
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = uint8_t(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        XMacToUnicodeConverter decoder(c.charSet);
        XMacFromUnicodeConverter encoder(c.charSet);
        const Decoded d = Decode(decoder, all, 256);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.consumed, 256u);
        ASSERT_EQ(d.units.size(), 256u);
        for (const Pin& p : c.pins) {
            SCOPED_TRACE(int(p.byte));
            EXPECT_EQ(d.units[p.byte], p.unit);
        }
        // Every byte comes back, but for the right-to-left copies of ASCII characters, which come back as ASCII.
        Bytes expected(256);
        // A unit below 0x80 comes back as the byte of that value: B5 in Mac Hebrew decodes to the
        // digit 5 and returns as 35. The other bytes must return as themselves, which also means
        // that no two of them may share a unit.
        for (size_t b = 0; b < 256; ++b)
            expected[b] = d.units[b] < 0x80 ? uint8_t(d.units[b]) : uint8_t(b);
        const Encoded e = Encode(encoder, d.units, 256);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.consumed, 256);
        EXPECT_EQ(e.bytes, expected);
        // The upper half must be fully mapped: decoding with success is not enough if a byte had
        // turned into the replacement character.
        for (size_t b = 0x80; b < 256; ++b)
            EXPECT_NE(d.units[b], u'\uFFFD') << b;
    }
}

TEST(XMacTextConvertersTest, MacRomanBothWays) {
    VTextConverters* registry = VTextConverters::Get();
    VRefPtr<VToUnicodeConverter> decoder;
    // The Retain call gives the caller a reference, and Adopt takes it over, so the pointer's
    // release balances it.
    decoder.Adopt(registry->RetainToUnicodeConverter(VTC_SYSTEM_DEFAULT));
    VRefPtr<VFromUnicodeConverter> encoder;
    encoder.Adopt(registry->RetainFromUnicodeConverter(VTC_SYSTEM_DEFAULT));
    Bytes all(256);
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = uint8_t(b);
    const Decoded d = Decode(*decoder, all, 256);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.units.size(), 256u);
    struct Pin {
        uint8_t byte;
        char16_t unit;
    };
    constexpr Pin pins[] = {{0x41, u'A'},      {0x80, u'\u00C4'}, {0x8E, u'\u00E9'},
                            {0xA5, u'\u2022'}, {0xBD, u'\u03A9'}, {0xCA, u'\u00A0'},
                            {0xDB, u'\u20AC'}, {0xF0, u'\uF8FF'}, {0xFF, u'\u02C7'}};
    for (const Pin& p : pins) {
        SCOPED_TRACE(int(p.byte));
        EXPECT_EQ(d.units[p.byte], p.unit);
    }
    const Encoded e = Encode(*encoder, d.units, 256);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.bytes, all);
    const Encoded missing = Encode(*encoder, u"\u00E9\u4E00", 8);
    EXPECT_TRUE(missing.ok);
    // The outer parentheses keep the macro from reading the comma inside the braces as the start
    // of another argument.
    EXPECT_EQ(missing.bytes, (Bytes{0x8E, 0x3F}));
    // The Mac Roman CharSet 100 is the same encoding.
    XMacFromUnicodeConverter macRoman(VTC_MAC_ROMAN);
    // Encodes the units decoded under the system default, so equal bytes show that the two
    // CharSets agree in all 256 places.
    EXPECT_EQ(Encode(macRoman, d.units, 256).bytes, all);
}

// ---------------------------------------------------------------------------------------------------------
// The registry

class XMacTextConvertersRegistryTest : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so it outlives the converters and strings
    // that a test keeps in local variables.
    test::StRecordingMemoryManager fMemory;
    VTextConverters* fRegistry = VTextConverters::Get();
};

TEST_F(XMacTextConvertersRegistryTest, HandsOutSystemConvertersForTheCodePages) {
    struct Case {
        CharSet charSet;
        bool system;
    };
    // For the last two sets the registry gives a converter of the Void classes, where the
    // factories of XMacIntlMgr give null, so the Void checks below are the exact opposite of the
    // system ones.
    constexpr Case cases[] = {
        {VTC_SYSTEM_DEFAULT, true},
        {VTC_UTF7, true},
        {VTC_US_ASCII, true},
        {VTC_EBCDIC_037, true},
        {VTC_IBM_437, true},
        {VTC_MAC_ROMAN, true},
        {VTC_WIN_1252, true},
        {VTC_WIN_1257, true},
        {VTC_SHIFT_JIS, true},
        {VTC_ISO_8859_15, true},
        {VTC_WINDOWS_31J, true},
        {VTC_MAC_ARABIC, true},
        {VTC_MAC_HEBREW, true},
        {VTC_MAC_JAPANESE, true},
        {VTC_MAC_CHINESE_SIMPLIFIED, true},
        {VTC_MAC_CHINESE_TRADITIONAL, true},
        {VTC_UNKNOWN, false},
        {12345, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        VRefPtr<VToUnicodeConverter> decoder;
        decoder.Adopt(fRegistry->RetainToUnicodeConverter(c.charSet));
        VRefPtr<VFromUnicodeConverter> encoder;
        encoder.Adopt(fRegistry->RetainFromUnicodeConverter(c.charSet));
        EXPECT_EQ(dynamic_cast<XMacToUnicodeConverter*>(decoder.Get()) != nullptr, c.system);
        EXPECT_EQ(dynamic_cast<XMacFromUnicodeConverter*>(encoder.Get()) != nullptr, c.system);
        EXPECT_EQ(dynamic_cast<VToUnicodeConverter_Void*>(decoder.Get()) != nullptr, !c.system);
        EXPECT_EQ(dynamic_cast<VFromUnicodeConverter_Void*>(encoder.Get()) != nullptr, !c.system);
    }
    // One shared pair for the system default; a new pair per request for the others.
    const VRefPtr<VToUnicodeConverter> shared1 = test::Adopted(fRegistry->RetainToUnicodeConverter(VTC_SYSTEM_DEFAULT));
    const VRefPtr<VToUnicodeConverter> shared2 = test::Adopted(fRegistry->RetainToUnicodeConverter(VTC_SYSTEM_DEFAULT));
    EXPECT_EQ(shared1, shared2);
    const VRefPtr<VFromUnicodeConverter> own1 = test::Adopted(fRegistry->RetainFromUnicodeConverter(VTC_WIN_1252));
    const VRefPtr<VFromUnicodeConverter> own2 = test::Adopted(fRegistry->RetainFromUnicodeConverter(VTC_WIN_1252));
    EXPECT_NE(own1, own2);
    // A count of 1 shows that the registry keeps no reference to a converter made for one request;
    // it goes away with its caller.
    EXPECT_EQ(own1->GetRefCount(), 1);
}

TEST_F(XMacTextConvertersRegistryTest, ConvertsVStringsThroughTheSystemConverters) {
    VString s;
    const uint8_t latin1[] = {0x63, 0x61, 0x66, 0xE9, 0x80};
    EXPECT_TRUE(fRegistry->ConvertToVString(latin1, sizeof(latin1), VTC_WIN_1252, s));
    EXPECT_EQ(UnitsOf(s), u"caf\u00E9\u20AC");

    // A Shift_JIS text that ends with the first byte of a character: that byte is dropped.
    const uint8_t sjis[] = {0x41, 0x88, 0x9F, 0x88};
    VRefPtr<VToUnicodeConverter> decoder;
    decoder.Adopt(fRegistry->RetainToUnicodeConverter(VTC_SHIFT_JIS));
    // The string starts with an x to show that ConvertString appends and does not replace.
    VString appended("x");
    uint32_t consumed = 0;
    EXPECT_TRUE(decoder->ConvertString(sjis, sizeof(sjis), &consumed, appended));
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(UnitsOf(appended), u"xA\u4E9C");

    // An invalid byte leaves the string as it was.
    const uint8_t bad[] = {0x41, 0x80};
    VRefPtr<VToUnicodeConverter> ascii;
    ascii.Adopt(fRegistry->RetainToUnicodeConverter(VTC_US_ASCII));
    // A value that is neither 0 nor a possible count, so the 0 expected below must have been
    // written by the failing call.
    consumed = 99;
    // The first byte is valid, yet nothing of it may reach the string: a failure is all or nothing
    // here too.
    EXPECT_FALSE(ascii->ConvertString(bad, 2, &consumed, appended));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(UnitsOf(appended), u"xA\u4E9C");

    // One Convert of the whole string replaces every unmappable character and goes on.
    uint8_t buffer[16] = {};
    int32_t used = 0;
    uint32_t produced = 0;
    // The six units are a, the ideograph, b, the two halves of the pair, and c. They give five
    // bytes, as the pair becomes a single ?.
    EXPECT_TRUE(fRegistry->ConvertFromVString(StringOf(u"a\u4E00b\U0001F600c"), &used, buffer, sizeof(buffer),
                                              &produced, VTC_US_ASCII));
    EXPECT_EQ(used, 6);
    EXPECT_EQ(Bytes(buffer, buffer + produced), (Bytes{0x61, 0x3F, 0x62, 0x3F, 0x63}));

    StStringConverter<char> text(StringOf(u"caf\u00E9 \u20AC \u4E00"), VTC_WIN_1252);
    EXPECT_TRUE(text.IsOK());
    // Comparing as a C string relies on the converter's block ending in a zero byte. The spaces
    // after \xE9 and \x80 also end those hex escapes.
    EXPECT_STREQ(text.GetCPointer(), "caf\xE9 \x80 ?");
}

TEST_F(XMacTextConvertersRegistryTest, LongStatefulTextThroughConvertRealloc) {
    // The shifts overrun the encoder's estimate, so the block grows; the last character, alone in the last round, must
    // find room for its shifts too.
    struct Case {
        CharSet charSet;
        Units piece;
        uint32_t pieceBytes;
    };
    const Case cases[] = {
        {VTC_ISO_2022_JP, u"a\u4E9C", 9}, // a, ESC $ B, two bytes, ESC ( B
        {VTC_UTF7, u"a\u2262", 6},        // a + I m I -
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        Units text;
        for (int i = 0; i < 300; ++i)
            text += c.piece;
        StStringConverter<char> converted(StringOf(text), c.charSet);
        ASSERT_TRUE(converted.IsOK());
        // The exact size, 2700 bytes for ISO-2022-JP and 1800 for UTF-7, holds wherever the rounds
        // are cut: each non-ASCII character stands between letters or at the end, so it needs its
        // closing shift anyway and a cut adds none.
        EXPECT_EQ(converted.GetSize(), 300 * c.pieceBytes);
        VString back;
        EXPECT_TRUE(fRegistry->ConvertToVString(converted.GetCPointer(), converted.GetSize(), c.charSet, back));
        EXPECT_EQ(UnitsOf(back), text);
    }
}

TEST_F(XMacTextConvertersRegistryTest, SharedSystemPairFromSeveralThreads) {
    const VRefPtr<VToUnicodeConverter> decoder = test::Adopted(fRegistry->RetainToUnicodeConverter(VTC_SYSTEM_DEFAULT));
    const VRefPtr<VFromUnicodeConverter> encoder =
        test::Adopted(fRegistry->RetainFromUnicodeConverter(VTC_SYSTEM_DEFAULT));
    Bytes all(256);
    for (int b = 0; b < 256; ++b)
        all[size_t(b)] = uint8_t(b);
    // Worked out before the threads start and only read by them afterwards.
    const Units expected = Decode(*decoder, all, 256).units;
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element and no lock is needed.
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs; the rest is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                UniChar units[256];
                uint32_t consumed = 0;
                int32_t produced = 0;
                uint8_t bytes[256];
                int32_t used = 0;
                uint32_t written = 0;
                const bool ok1 = decoder->Convert(all.data(), 256, &consumed, units, 256, &produced);
                // Takes the decoder's own output and count, so each round is a full trip through
                // both shared converters, with buffers that belong to the thread.
                const bool ok2 = encoder->Convert(units, produced, &used, bytes, 256, &written);
                // The order matters: the units are compared only after both calls have succeeded
                // and the count is 256, as the array is not initialized.
                if (!ok1 || !ok2 || produced != 256 || Units(units, units + 256) != expected || written != 256 ||
                    std::memcmp(bytes, all.data(), 256) != 0)
                    ++failures[t];
            }
        });
    }
    // Joining comes before the counters are read; until then the threads may still be writing to
    // them.
    for (std::thread& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
} // namespace corv
