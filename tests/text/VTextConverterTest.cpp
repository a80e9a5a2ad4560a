// Tests of the in-house converters on raw buffers: counts, invalid input, output-full stops, growth.
#include "corvel/text/VTextConverter.h"

#include "corvel/kernel/VMemoryCpp.h"

#include "tests/support/RecordingHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

/// The result of one decoding into a buffer of exactly `room` units (so that a write beyond it is caught by the address
/// sanitizer).
struct Decoded {
    bool ok;
    uint32_t consumed;
    Units units;
};

// Runs one conversion and checks what holds for any input: the produced count lies between zero
// and the room, and no more bytes are consumed than were given. The checks are EXPECT rather than
// ASSERT because gtest's fatal checks need a function that returns void.
Decoded Decode(VToUnicodeConverter& converter, const Bytes& in, int32_t room) {
    std::vector<UniChar> out(size_t(room > 0 ? room : 0));
    // Both presets lie outside the allowed range for the inputs here, so a converter that returns
    // without setting its counts fails the checks below instead of passing by chance.
    uint32_t consumed = 0xDEAD;
    int32_t produced = -7;
    // An empty input or a room of zero goes in as a null pointer, so the zero-length cases also
    // exercise null buffers. The room is passed on as given, even if negative, while the vector is
    // then empty.
    const bool ok = converter.Convert(in.empty() ? nullptr : in.data(), uint32_t(in.size()), &consumed,
                                      out.empty() ? nullptr : out.data(), room, &produced);
    EXPECT_GE(produced, 0);
    EXPECT_LE(produced, room > 0 ? room : 0);
    EXPECT_LE(consumed, in.size());
    // A negative count is taken as zero, so that a converter that left the preset -7 gives an
    // empty text here and not a reversed range.
    return {ok, consumed, Units(out.data(), out.data() + (produced > 0 ? produced : 0))};
}

// Mirror of Decoded with the units of measure swapped: consumed counts UTF-16 units here and the
// output is bytes. A surrogate pair therefore adds 2 to consumed.
struct Encoded {
    bool ok;
    int32_t consumed;
    Bytes bytes;
};

// Encoding counterpart of Decode. With a capacity of 0 the destination is null, which the UTF-8
// encoder takes as a request to measure; with nothing allowed to fit, the expected result is the
// same.
Encoded Encode(VFromUnicodeConverter& converter, const Units& in, uint32_t capacity) {
    Bytes out(capacity);
    int32_t consumed = -7;
    uint32_t produced = 0xDEAD;
    const bool ok = converter.Convert(in.data(), int32_t(in.size()), &consumed, out.empty() ? nullptr : out.data(),
                                      capacity, &produced);
    EXPECT_GE(consumed, 0);
    EXPECT_LE(size_t(consumed), in.size());
    EXPECT_LE(produced, capacity);
    // Cut to what was produced, so the tests can compare whole vectors. The clamp keeps a wrong
    // count, such as the preset 0xDEAD, from enlarging the buffer with zero bytes.
    out.resize(produced <= capacity ? produced : capacity);
    return {ok, consumed, out};
}

// More units than any case using it produces, so that in those cases the conversion ends because
// of the input and never because the output is full.
constexpr int32_t kRoom = 64;

// ---------------------------------------------------------------------------------------------------------
// UTF-8 decoding

struct UTF8DecodeCase {
    const char* what;
    Bytes in;
    // Counted in UTF-16 units, not bytes: a four-byte sequence needs a room of 2.
    int32_t room;
    bool ok;
    // Counted in bytes from the start of the input. When ok is false it includes the rejected
    // bytes, so a caller can go on right behind them.
    uint32_t consumed;
    Units out;
};

// A rejected sequence consumes just the bytes that could still have begun a valid character. E2 82
// 41 consumes 2, since E2 82 is a good start and 41 breaks it; E0 80 AF consumes 1, since 80 can't
// follow E0. For the same reason F4 90 at the end of the input fails at once instead of waiting
// for more bytes: no continuation could make it valid.
TEST(VTextConverterUTF8, DecodesWellFormedAndStopsOnIllFormedInput) {
    // A text holding a zero unit is built with an explicit length, because the constructor that
    // takes only a pointer would stop at the zero and expect just "A".
    const UTF8DecodeCase cases[] = {
        {"empty input", {}, kRoom, true, 0, u""},
        {"no room", {0x41}, 0, true, 0, u""},
        {"ASCII", {0x61, 0x62, 0x63}, kRoom, true, 3, u"abc"},
        {"embedded zero", {0x41, 0x00, 0x42}, kRoom, true, 3, Units(u"A\0B", 3)},
        {"two bytes", {0x41, 0xC3, 0xA9}, kRoom, true, 3, u"A\u00E9"},
        // The first character of each length.
        {"first of two bytes", {0xC2, 0x80}, kRoom, true, 2, u"\u0080"},
        {"first of three bytes", {0xE0, 0xA0, 0x80}, kRoom, true, 3, u"\u0800"},
        {"first of four bytes", {0xF0, 0x90, 0x80, 0x80}, kRoom, true, 4, u"\U00010000"},
        {"three bytes", {0xE2, 0x82, 0xAC}, kRoom, true, 3, u"\u20AC"},
        {"last before surrogates", {0xED, 0x9F, 0xBF}, kRoom, true, 3, u"\uD7FF"},
        {"first after surrogates", {0xEE, 0x80, 0x80}, kRoom, true, 3, u"\uE000"},
        {"U+FFFF", {0xEF, 0xBF, 0xBF}, kRoom, true, 3, u"\uFFFF"},
        {"byte-order mark is text", {0xEF, 0xBB, 0xBF, 0x41}, kRoom, true, 4, u"\uFEFFA"},
        {"four bytes to a pair", {0xF0, 0x9F, 0x98, 0x80}, kRoom, true, 4, u"\U0001F600"},
        {"last code point", {0xF4, 0x8F, 0xBF, 0xBF}, kRoom, true, 4, u"\U0010FFFF"},
        // Cut by the end of the input: left unconsumed, true.
        {"lead of two at end", {0x41, 0xC3}, kRoom, true, 1, u"A"},
        {"three cut after two", {0x41, 0xE2, 0x82}, kRoom, true, 1, u"A"},
        {"four cut after three", {0xF0, 0x9F, 0x98}, kRoom, true, 0, u""},
        {"lone four-byte lead at end", {0xF0}, kRoom, true, 0, u""},
        {"ED at end", {0xED}, kRoom, true, 0, u""},
        // Output full.
        {"room for two of three", {0x61, 0x62, 0x63}, 2, true, 2, u"ab"},
        {"pair without room for two", {0xF0, 0x9F, 0x98, 0x80}, 1, true, 0, u""},
        {"pair after a unit, room two", {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, true, 1, u"A"},
        // Ill-formed: false, the ill-formed part consumed, the text before it produced.
        {"stray trail byte", {0x80, 0x41}, kRoom, false, 1, u""},
        {"trail byte after text", {0x41, 0x80}, kRoom, false, 2, u"A"},
        {"overlong slash", {0xC0, 0xAF}, kRoom, false, 1, u""},
        {"overlong C1", {0xC1, 0xBF}, kRoom, false, 1, u""},
        {"overlong three bytes", {0xE0, 0x80, 0xAF}, kRoom, false, 1, u""},
        {"overlong three bytes high", {0xE0, 0x9F, 0xBF}, kRoom, false, 1, u""},
        {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, kRoom, false, 1, u""},
        {"encoded high surrogate", {0xED, 0xA0, 0x80}, kRoom, false, 1, u""},
        {"encoded low surrogate", {0xED, 0xB0, 0x80}, kRoom, false, 1, u""},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, kRoom, false, 1, u""},
        {"above U+10FFFF cut", {0xF4, 0x90}, kRoom, false, 1, u""},
        {"lead F5", {0xF5, 0x80, 0x80, 0x80}, kRoom, false, 1, u""},
        {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, kRoom, false, 1, u""},
        {"six-byte form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, kRoom, false, 1, u""},
        {"byte FF", {0x41, 0xFF}, kRoom, false, 2, u"A"},
        {"lead then ASCII", {0xE2, 0x41}, kRoom, false, 1, u""},
        {"lead, trail, then ASCII", {0xE2, 0x82, 0x41}, kRoom, false, 2, u""},
        {"four-byte lead then lead", {0xF0, 0x9F, 0xC3, 0xA9}, kRoom, false, 2, u""},
    };
    // One converter serves the whole table, so the cases also show that nothing carries over
    // between calls. Had the cut F0 9F 98 been remembered, the cases after it would give other
    // counts or text.
    VToUnicodeConverter_UTF8 converter;
    for (const UTF8DecodeCase& c : cases) {
        // Adds the case's name to any failure below, including those raised inside Decode; without
        // it a failing row couldn't be told from the others.
        SCOPED_TRACE(c.what);
        const Decoded d = Decode(converter, c.in, c.room);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.units, c.out);
    }
}

TEST(VTextConverterUTF8, NullOutPointersAndNegativeRoomAreSafe) {
    VToUnicodeConverter_UTF8 converter;
    const uint8_t in[] = {0x41, 0x42};
    UniChar out[2];
    // Both count pointers are optional. With them null, the only evidence of the conversion is the
    // output, so the second unit is checked to show that both bytes were decoded.
    EXPECT_TRUE(converter.Convert(in, 2, nullptr, out, 2, nullptr));
    EXPECT_EQ(out[1], u'B');
    // Preset to a value other than zero, so the checks prove that the counts are written even when
    // nothing is converted.
    uint32_t consumed = 9;
    int32_t produced = 9;
    // A negative room counts as no room: the call succeeds and leaves the input unconsumed, though
    // the buffer pointer is good.
    EXPECT_TRUE(converter.Convert(in, 2, &consumed, out, -5, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0);
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8 encoding

struct UTF8EncodeCase {
    const char* what;
    Units in;
    uint32_t capacity;
    bool ok;
    // Counted in UTF-16 units up to the place where the encoder stopped. Unlike in the decoder, a
    // rejected unit is not included: A, DC00, B gives 1, the index of the bad unit.
    int32_t consumed;
    Bytes out;
};

constexpr uint32_t kCapacity = 64;

// The place of a surrogate decides the result. A high one at the very end may be completed by the
// next call, so it stays unconsumed and the result is true; a low one with no high before it, or a
// high one followed by something else, can't be repaired and gives false.
TEST(VTextConverterUTF8, EncodesUTF16) {
    // Some literals are split in two because a hexadecimal escape takes in all the hex digits that
    // follow: written in one piece, \xDC00 and B would become a single escape \xDC00B. The
    // explicit lengths count units.
    const UTF8EncodeCase cases[] = {
        {"empty", u"", kCapacity, true, 0, {}},
        {"ASCII", u"Ab", kCapacity, true, 2, {0x41, 0x62}},
        {"zero unit", Units(u"\0", 1), kCapacity, true, 1, {0x00}},
        // The ends of each length.
        {"last of one byte", u"\u007F", kCapacity, true, 1, {0x7F}},
        {"first of two bytes", u"\u0080", kCapacity, true, 1, {0xC2, 0x80}},
        {"two bytes", u"\u00E9", kCapacity, true, 1, {0xC3, 0xA9}},
        {"last of two bytes", u"\u07FF", kCapacity, true, 1, {0xDF, 0xBF}},
        {"first of three bytes", u"\u0800", kCapacity, true, 1, {0xE0, 0xA0, 0x80}},
        {"three bytes", u"\u20AC", kCapacity, true, 1, {0xE2, 0x82, 0xAC}},
        {"U+FFFF", u"\uFFFF", kCapacity, true, 1, {0xEF, 0xBF, 0xBF}},
        {"first pair", u"\U00010000", kCapacity, true, 2, {0xF0, 0x90, 0x80, 0x80}},
        {"pair", u"\U0001F600", kCapacity, true, 2, {0xF0, 0x9F, 0x98, 0x80}},
        {"last pair", u"\U0010FFFF", kCapacity, true, 2, {0xF4, 0x8F, 0xBF, 0xBF}},
        {"pair cut at the end", Units(u"A\xD83D", 2), kCapacity, true, 1, {0x41}},
        {"lone low surrogate", Units(u"\xDC00", 1), kCapacity, false, 0, {}},
        {"lone low after text",
         Units(u"A\xDC00"
               u"B",
               3),
         kCapacity,
         false,
         1,
         {0x41}},
        {"high not followed by low",
         Units(u"\xD800"
               u"A",
               2),
         kCapacity,
         false,
         0,
         {}},
        {"two highs", Units(u"\xD800\xD800\xDC00", 3), kCapacity, false, 0, {}},
        // Output full: stops before the character that does not fit, true.
        {"room for one of two", u"AB", 1, true, 1, {0x41}},
        {"no room for two bytes", u"\u00E9", 1, true, 0, {}},
        {"no room for a pair", u"\U0001F600", 3, true, 0, {}},
        {"pair after text", u"A\U0001F600", 4, true, 1, {0x41}},
        {"zero capacity", u"A", 0, true, 0, {}},
    };
    VFromUnicodeConverter_UTF8 converter;
    for (const UTF8EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = Encode(converter, c.in, c.capacity);
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.consumed, c.consumed);
        EXPECT_EQ(e.bytes, c.out);
    }
}

// With a null destination the UTF-8 encoder writes nothing but still counts, and the capacity
// still limits it. A capacity of 10 ends at 7 bytes and 4 units, because the last character needs
// 4 bytes and only 3 are left. With 11 everything fits: 11 bytes from 6 units, the pair counting
// as two.
TEST(VTextConverterUTF8, NullDestinationMeasuresUpToTheCapacity) {
    VFromUnicodeConverter_UTF8 converter;
    const Units text = u"A\u00E9B\u20AC\U0001F600"; // 1 + 2 + 1 + 3 + 4 bytes
    struct Case {
        uint32_t capacity;
        int32_t consumed;
        uint32_t produced;
    } const cases[] = {{100, 6, 11}, {11, 6, 11}, {10, 4, 7}, {4, 3, 4}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        int32_t consumed = -1;
        // Neither preset is a possible result, so each row proves that both counts are set, the
        // one with capacity 0 included.
        uint32_t produced = 0xDEAD;
        EXPECT_TRUE(converter.Convert(text.data(), int32_t(text.size()), &consumed, nullptr, c.capacity, &produced));
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(produced, c.produced);
    }
}

struct WideCase {
    const char* what;
    // Kept as 32-bit numbers, so that the table can hold values that are no code points and
    // doesn't depend on the sign of wchar_t. The test converts them before the call.
    std::vector<uint32_t> in;
    uint32_t capacity;
    bool ok;
    // Counted in wide characters: U+1F600 held in one counts 1, while the same character held as
    // D83D DE00 counts 2.
    int32_t consumed;
    Bytes out;
};

// A wide character may hold a whole code point or half of a surrogate pair, and both must give the
// same four bytes. DBFF DC00 joins to 0x10000 + (0x3FF << 10) = 0x10FC00, encoded as F4 8F B0 80.
// The rules for lone surrogates match those of the UTF-16 input.
TEST(VTextConverterUTF8, EncodesWideText) {
    const WideCase cases[] = {
        {"ASCII", {0x41, 0x42}, kCapacity, true, 2, {0x41, 0x42}},
        {"length ends",
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000},
         kCapacity,
         true,
         6,
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80}},
        {"supplementary", {0x1F600}, kCapacity, true, 1, {0xF0, 0x9F, 0x98, 0x80}},
        {"last code point", {0x10FFFF}, kCapacity, true, 1, {0xF4, 0x8F, 0xBF, 0xBF}},
        {"pair in two wide characters", {0xD83D, 0xDE00}, kCapacity, true, 2, {0xF0, 0x9F, 0x98, 0x80}},
        {"high surrogate at the end", {0x41, 0xD83D}, kCapacity, true, 1, {0x41}},
        {"high surrogate before text", {0xD83D, 0x41}, kCapacity, false, 0, {}},
        {"lone low surrogate", {0x41, 0xDC00}, kCapacity, false, 1, {0x41}},
        // The ends of the surrogate range.
        {"last before the surrogates", {0xD7FF}, kCapacity, true, 1, {0xED, 0x9F, 0xBF}},
        {"first high surrogate alone", {0xD800, 0x41}, kCapacity, false, 0, {}},
        {"first high surrogate at the end", {0x41, 0xD800}, kCapacity, true, 1, {0x41}},
        {"last high and first low", {0xDBFF, 0xDC00}, kCapacity, true, 2, {0xF4, 0x8F, 0xB0, 0x80}},
        {"first high and last low", {0xD800, 0xDFFF}, kCapacity, true, 2, {0xF0, 0x90, 0x8F, 0xBF}},
        {"last low surrogate alone", {0x41, 0xDFFF}, kCapacity, false, 1, {0x41}},
        {"first after the surrogates", {0xE000}, kCapacity, true, 1, {0xEE, 0x80, 0x80}},
        // Never five- or six-byte forms: beyond U+10FFFF is invalid input.
        {"U+110000", {0x41, 0x110000}, kCapacity, false, 1, {0x41}},
        {"0x7FFFFFFF", {0x7FFFFFFF}, kCapacity, false, 0, {}},
        {"0x80000000", {0x80000000}, kCapacity, false, 0, {}},
        {"no room", {0x41, 0x20AC}, 3, true, 1, {0x41}},
    };
    VFromUnicodeConverter_UTF8 converter;
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The values above 0xFFFF need a wchar_t of 32 bits to survive the cast. Where that type
        // is signed, 0x80000000 turns negative, so its row checks that a negative value isn't
        // taken for a small ASCII code.
        std::vector<wchar_t> in;
        for (uint32_t v : c.in)
            in.push_back(wchar_t(v));
        // Each capacity in the table is above zero, so the destination is never null and the call
        // always writes instead of measuring.
        Bytes out(c.capacity);
        int32_t consumed = -1;
        uint32_t produced = 0xDEAD;
        const bool ok =
            converter.ConvertFrom_wchar(in.data(), int32_t(in.size()), &consumed, out.data(), c.capacity, &produced);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(consumed, c.consumed);
        // Fatal on purpose: the resize below would otherwise stretch the buffer to a wrong count
        // and bury the real failure under a long comparison.
        ASSERT_LE(produced, c.capacity);
        out.resize(produced);
        EXPECT_EQ(out, c.out);
    }
}

// ---------------------------------------------------------------------------------------------------------
// UTF-32

struct UTF32DecodeCase {
    const char* what;
    // Chooses the byte order given to the converter's constructor; true puts the most significant
    // byte first.
    bool bigEndian;
    Bytes in;
    int32_t room;
    bool ok;
    uint32_t consumed;
    Units out;
};

// The two kinds of bad value are treated differently. A surrogate value stops the conversion and
// stays unconsumed, so the bytes after "A" leave consumed at 4. A value above 0x10FFFF is stepped
// over and the conversion goes on: 00 00 11 00 followed by 41 00 00 00 consumes all 8 bytes and
// yields "A", yet returns false. False therefore doesn't always mean that the rest of the input is
// unread.
TEST(VTextConverterUTF32, DecodesCodePoints) {
    const UTF32DecodeCase cases[] = {
        {"LE unit", false, {0x41, 0x00, 0x00, 0x00}, kRoom, true, 4, u"A"},
        {"BE unit", true, {0x00, 0x00, 0x00, 0x41}, kRoom, true, 4, u"A"},
        {"LE supplementary", false, {0x00, 0xF6, 0x01, 0x00}, kRoom, true, 4, u"\U0001F600"},
        {"BE supplementary", true, {0x00, 0x01, 0xF6, 0x00}, kRoom, true, 4, u"\U0001F600"},
        {"LE last code point", false, {0xFF, 0xFF, 0x10, 0x00}, kRoom, true, 4, u"\U0010FFFF"},
        {"trailing bytes stay", false, {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, kRoom, true, 4, u"A"},
        {"fewer than four bytes", false, {0x41, 0x00, 0x00}, kRoom, true, 0, u""},
        {"surrogate value fails unconsumed", false, {0x41, 0, 0, 0, 0x00, 0xD8, 0, 0}, kRoom, false, 4, u"A"},
        {"BE surrogate value", true, {0x00, 0x00, 0xDC, 0x00}, kRoom, false, 0, u""},
        {"above U+10FFFF is skipped, result false",
         false,
         {0x00, 0x00, 0x11, 0x00, 0x41, 0x00, 0x00, 0x00},
         kRoom,
         false,
         8,
         u"A"},
        {"BE 0xFFFFFFFF skipped", true, {0xFF, 0xFF, 0xFF, 0xFF}, kRoom, false, 4, u""},
        // Output full: true with fewer bytes consumed.
        {"room for one of two", false, {0x41, 0, 0, 0, 0x42, 0, 0, 0}, 1, true, 4, u"A"},
        {"no room for the pair", false, {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}, 2, true, 4, u"A"},
        {"no room at all", false, {0x41, 0, 0, 0}, 0, true, 0, u""},
    };
    for (const UTF32DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, because the byte order is set at construction.
        VToUnicodeConverter_UTF32 converter(c.bigEndian);
        const Decoded d = Decode(converter, c.in, c.room);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.units, c.out);
    }
}

struct UTF32EncodeCase {
    const char* what;
    bool bigEndian;
    Units in;
    uint32_t capacity;
    bool ok;
    int32_t consumed;
    Bytes out;
};

// A high surrogate at the end of the text gives false here, whereas the UTF-8 encoder returns true
// and leaves it for later; code that handles both must not expect the same answer. The capacity is
// used in whole groups of four bytes, so 7 holds one character and 3 holds none.
TEST(VTextConverterUTF32, EncodesCodePoints) {
    const UTF32EncodeCase cases[] = {
        {"LE", false, u"A", kCapacity, true, 1, {0x41, 0x00, 0x00, 0x00}},
        {"BE", true, u"A", kCapacity, true, 1, {0x00, 0x00, 0x00, 0x41}},
        {"LE pair", false, u"\U0001F600", kCapacity, true, 2, {0x00, 0xF6, 0x01, 0x00}},
        {"BE pair", true, u"\U0001F600", kCapacity, true, 2, {0x00, 0x01, 0xF6, 0x00}},
        {"high surrogate last", false, Units(u"A\xD83D", 2), kCapacity, false, 1, {0x41, 0, 0, 0}},
        {"high before text",
         false,
         Units(u"\xD83D"
               u"A",
               2),
         kCapacity,
         false,
         0,
         {}},
        {"lone low", true, Units(u"\xDC00", 1), kCapacity, false, 0, {}},
        // Output full: true with fewer units consumed.
        {"room for one of two", false, u"AB", 7, true, 1, {0x41, 0, 0, 0}},
        {"room for none", false, u"A", 3, true, 0, {}},
    };
    for (const UTF32EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        VFromUnicodeConverter_UTF32 converter(c.bigEndian);
        const Encoded e = Encode(converter, c.in, c.capacity);
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.consumed, c.consumed);
        EXPECT_EQ(e.bytes, c.out);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Long texts: ASCII runs around the encoders' blocks of units, at every capacity

/// One character of a long text: its UTF-16 units and its bytes in UTF-8 and in UTF-32 little-endian.
struct Piece {
    // One unit, or two for a surrogate pair. The two byte forms below must encode this same
    // character, because the long-text test takes its expected results from them and not from a
    // converter.
    Units units;
    Bytes utf8;
    Bytes utf32;
};

/// ASCII runs of 7, 8, 9 and 17 characters between characters of two, three and four bytes.
std::vector<Piece> LongTextPieces() {
    std::vector<Piece> pieces;
    // Valid for characters below 0x80 only, where the UTF-16 unit, the UTF-8 byte and the lowest
    // UTF-32 byte are the same number.
    auto ascii = [&pieces](const char* run) {
        for (const char* p = run; *p != 0; ++p)
            pieces.push_back({Units(1, char16_t(*p)), {uint8_t(*p)}, {uint8_t(*p), 0, 0, 0}});
    };
    ascii("seven..");
    pieces.push_back({u"\u00E9", {0xC3, 0xA9}, {0xE9, 0, 0, 0}});
    ascii("eight...");
    pieces.push_back({u"\u20AC", {0xE2, 0x82, 0xAC}, {0xAC, 0x20, 0, 0}});
    ascii("nine.....");
    pieces.push_back({u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}, {0x00, 0xF6, 0x01, 0x00}});
    ascii("seventeen........");
    return pieces;
}

// Tries each capacity from nothing to one byte more than needed, so the output becomes full at
// every possible place, inside characters as well as between them. The text has 44 characters in
// 45 units, taking 50 bytes in UTF-8 and 176 in UTF-32.
TEST(VTextConverterLongText, EveryCapacityGetsTheWholeCharactersThatFit) {
    const std::vector<Piece> pieces = LongTextPieces();
    Units text;
    Bytes utf8;
    Bytes utf32;
    for (const Piece& piece : pieces) {
        text += piece.units;
        utf8.insert(utf8.end(), piece.utf8.begin(), piece.utf8.end());
        utf32.insert(utf32.end(), piece.utf32.begin(), piece.utf32.end());
    }
    VFromUnicodeConverter_UTF8 toUTF8;
    VFromUnicodeConverter_UTF32 toUTF32(false);
    struct Form {
        const char* name;
        VFromUnicodeConverter& converter;
        const Bytes& whole;
        // Pointer to the member of Piece that holds this form's bytes, so one loop can compute the
        // expected cut for both encoders.
        Bytes Piece::*bytes;
    } const forms[] = {{"UTF-8", toUTF8, utf8, &Piece::utf8}, {"UTF-32", toUTF32, utf32, &Piece::utf32}};
    for (const Form& form : forms) {
        // The last round, with one byte to spare, checks that an encoder stops at the end of the
        // text and doesn't fill the room that remains.
        for (uint32_t capacity = 0; capacity <= form.whole.size() + 1; ++capacity) {
            SCOPED_TRACE(std::string(form.name) + " into " + std::to_string(capacity) + " bytes");
            // The expected cut: the longest run of whole characters whose bytes fit.
            int32_t units = 0;
            size_t bytes = 0;
            for (const Piece& piece : pieces) {
                // Stops at the first character that doesn't fit, even if a shorter one comes
                // later, since output with a gap would be wrong. In UTF-8 a capacity of 8 takes
                // the seven ASCII bytes; the next character needs two, so the cut is at 7 bytes
                // and 7 units.
                if (bytes + (piece.*form.bytes).size() > capacity)
                    break;
                bytes += (piece.*form.bytes).size();
                units += int32_t(piece.units.size());
            }
            const Encoded e = Encode(form.converter, text, capacity);
            // The text is well-formed, so a short output is no error: a caller learns of it from
            // the consumed count, not from the result.
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(e.consumed, units);
            EXPECT_EQ(e.bytes, Bytes(form.whole.begin(), form.whole.begin() + ptrdiff_t(bytes)));
        }
    }
    // Measuring UTF-8 without a destination cuts at the same places.
    for (uint32_t capacity : {0u, 7u, 8u, 9u, 16u, uint32_t(utf8.size())}) {
        SCOPED_TRACE(capacity);
        int32_t consumed = -1;
        uint32_t produced = 0xDEAD;
        EXPECT_TRUE(toUTF8.Convert(text.data(), int32_t(text.size()), &consumed, nullptr, capacity, &produced));
        // Measuring and writing must agree on the cut, or a caller that measures first would take
        // the wrong part of the text for its buffer.
        EXPECT_EQ(Encode(toUTF8, text, capacity).consumed, consumed);
        EXPECT_LE(produced, capacity);
    }
}

// Invalid input outranks a full output. With no bytes to spare, the run fills the buffer exactly,
// and the encoder must still look at the next unit and return false instead of reporting a mere
// lack of room.
TEST(VTextConverterLongText, ALoneSurrogateAfterAnASCIIRunFailsEvenWithTheOutputFull) {
    const Units run = u"sixteen ASCII...";
    const Units text = run + Units(u"\xDC00", 1) + u"tail";
    VFromUnicodeConverter_UTF8 toUTF8;
    VFromUnicodeConverter_UTF32 toUTF32(true);
    struct Row {
        const char* name;
        VFromUnicodeConverter& converter;
        uint32_t unitBytes;
    } const rows[] = {{"UTF-8", toUTF8, 1}, {"UTF-32", toUTF32, 4}};
    for (const Row& row : rows) {
        // With 0 the buffer is full at the bad unit, 1 is too little for a UTF-32 character, and
        // 64 would hold the rest of the text. The result must be the same each time, which also
        // shows that "tail" is never written.
        for (uint32_t extra : {0u, 1u, 64u}) {
            SCOPED_TRACE(std::string(row.name) + " with " + std::to_string(extra) + " bytes to spare");
            // The run has 16 characters, so the exact fit is 16 bytes in UTF-8 and 64 in UTF-32.
            const Encoded e = Encode(row.converter, text, uint32_t(run.size()) * row.unitBytes + extra);
            EXPECT_FALSE(e.ok);
            EXPECT_EQ(e.consumed, int32_t(run.size()));
            EXPECT_EQ(e.bytes.size(), run.size() * row.unitBytes);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Raw 32-bit units, Null and Swap

TEST(VTextConverterRaw, ThirtyTwoBitUnitsWithoutSurrogateHandling) {
    // Ends in a lone high surrogate, which the checking UTF-32 encoder refuses. The raw one widens
    // each unit by itself, so D83D simply becomes the 32-bit value 0x0000D83D.
    const Units text = Units(u"A\xD83D", 2);
    {
        VFromUnicodeConverter_UTF32_Raw native(false);
        EXPECT_EQ(Encode(native, text, kCapacity).bytes, (Bytes{0x41, 0, 0, 0, 0x3D, 0xD8, 0, 0}));
        const Encoded cut = Encode(native, text, 7); // rounded down to whole units
        EXPECT_TRUE(cut.ok);
        EXPECT_EQ(cut.consumed, 1);
        EXPECT_EQ(cut.bytes.size(), 4u);
        VFromUnicodeConverter_UTF32_Raw big(true);
        EXPECT_EQ(Encode(big, text, kCapacity).bytes, (Bytes{0, 0, 0, 0x41, 0, 0, 0xD8, 0x3D}));
    }
    {
        VToUnicodeConverter_UTF32_Raw native(false);
        // Two whole values and one byte over. The raw decoder keeps the low half of each value and
        // never makes a pair, so 0x00010041 gives one unit, where the checking decoder would give
        // two.
        const Decoded d = Decode(native, {0x41, 0x00, 0x01, 0x00, 0x3D, 0xD8, 0x00, 0x00, 0x42}, kRoom);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.consumed, 8u);                // the odd trailing byte stays
        EXPECT_EQ(d.units, Units(u"A\xD83D", 2)); // the low 16 bits of 0x00010041
        const Decoded full = Decode(native, {0x41, 0, 0, 0, 0x42, 0, 0, 0}, 1);
        EXPECT_EQ(full.consumed, 4u);
        EXPECT_EQ(full.units, u"A");
        VToUnicodeConverter_UTF32_Raw big(true);
        EXPECT_EQ(Decode(big, {0, 0, 0, 0x41, 0, 0, 0xD8, 0x3D}, kRoom).units, Units(u"A\xD83D", 2));
    }
}

// Null takes the bytes 41 00 as "A" and Swap takes 00 41 as the same unit. Both move two bytes at
// a time and leave an odd byte unconsumed; neither looks at surrogates, so a lone D83D passes
// through with a true result elsewhere reserved for valid text.
TEST(VTextConverterRaw, UTF16CopiesWholeUnits) {
    VToUnicodeConverter_Null nullDecoder;
    VToUnicodeConverter_Swap swapDecoder;
    const Decoded odd = Decode(nullDecoder, {0x41, 0x00, 0x42}, kRoom);
    EXPECT_TRUE(odd.ok);
    EXPECT_EQ(odd.consumed, 2u);
    EXPECT_EQ(odd.units, u"A");
    const Decoded full = Decode(nullDecoder, {0x41, 0x00, 0x42, 0x00}, 1);
    EXPECT_EQ(full.consumed, 2u);
    const Decoded swapped = Decode(swapDecoder, {0x00, 0x41, 0xD8, 0x3D, 0xDE}, kRoom);
    EXPECT_EQ(swapped.consumed, 4u);
    EXPECT_EQ(swapped.units, Units(u"A\xD83D", 2));

    VFromUnicodeConverter_Null nullEncoder;
    VFromUnicodeConverter_Swap swapEncoder;
    // Three bytes hold one whole unit; the third byte stays unused instead of receiving half of
    // "B".
    const Encoded n = Encode(nullEncoder, u"AB", 3);
    EXPECT_EQ(n.consumed, 1);
    EXPECT_EQ(n.bytes, (Bytes{0x41, 0x00}));
    EXPECT_EQ(Encode(swapEncoder, u"A\u20AC", kCapacity).bytes, (Bytes{0x00, 0x41, 0x20, 0xAC}));
}

// The Void pair refuses everything, but still sets both counts to zero, so a caller that ignores
// the result sees no progress and no output. IsValid lets a caller find this out before
// converting.
TEST(VTextConverterVoid, ConvertsNothing) {
    VToUnicodeConverter_Void decoder;
    VFromUnicodeConverter_Void encoder;
    EXPECT_FALSE(decoder.IsValid());
    EXPECT_FALSE(encoder.IsValid());
    const Decoded d = Decode(decoder, {0x41}, kRoom);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.consumed, 0u);
    EXPECT_TRUE(d.units.empty());
    const Encoded e = Encode(encoder, u"A", kCapacity);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.consumed, 0);
    EXPECT_TRUE(e.bytes.empty());
}

TEST(VTextConverterBounds, NullBuffersAreUsedAsEmptyOnes) {
    VToUnicodeConverter_Null nullDecoder;
    VToUnicodeConverter_Swap swapDecoder;
    VToUnicodeConverter_UTF32 utf32Decoder(false);
    VToUnicodeConverter_UTF32_Raw rawDecoder(false);
    VToUnicodeConverter_UTF8 utf8Decoder;
    VToUnicodeConverter* decoders[] = {&nullDecoder, &swapDecoder, &utf32Decoder, &rawDecoder, &utf8Decoder};
    const uint8_t bytes[8] = {0x41, 0, 0, 0, 0x42, 0, 0, 0};
    UniChar units[8];
    for (VToUnicodeConverter* d : decoders) {
        // Names the converter by its dynamic type, so a failure shows which entry of the list
        // caused it.
        SCOPED_TRACE(typeid(*d).name());
        uint32_t consumed = 99;
        int32_t produced = 99;
        // A null source has no length, whatever count comes with it: the 8 must not be used to
        // read, and the result is that of an empty input.
        EXPECT_TRUE(d->Convert(nullptr, 8, &consumed, units, 8, &produced));
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(produced, 0);
        // A null destination is taken as no room, so the call succeeds without consuming anything,
        // just as with a full buffer.
        EXPECT_TRUE(d->Convert(bytes, 8, &consumed, nullptr, 8, &produced));
        EXPECT_EQ(consumed, 0u);
        EXPECT_EQ(produced, 0);
    }
    VFromUnicodeConverter_Null nullEncoder;
    VFromUnicodeConverter_Swap swapEncoder;
    VFromUnicodeConverter_UTF32 utf32Encoder(false);
    VFromUnicodeConverter_UTF32_Raw rawEncoder(true);
    // The UTF-8 encoder is left out because it gives a null destination another meaning: it
    // measures, and so reports units consumed and bytes produced.
    VFromUnicodeConverter* encoders[] = {&nullEncoder, &swapEncoder, &utf32Encoder, &rawEncoder};
    const UniChar text[2] = {u'A', u'B'};
    uint8_t out[16];
    for (VFromUnicodeConverter* e : encoders) {
        SCOPED_TRACE(typeid(*e).name());
        int32_t consumed = 99;
        uint32_t produced = 99;
        EXPECT_TRUE(e->Convert(nullptr, 2, &consumed, out, 16, &produced));
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(produced, 0u);
        EXPECT_TRUE(e->Convert(text, 2, &consumed, nullptr, 16, &produced));
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(produced, 0u);
    }
}

// The encoders that write text report the bytes of one output unit, which for UTF-8 is 1 although
// a character may take up to four. The UTF-8 decoder reports 2, the size of the UTF-16 units it
// produces. The Void answers are the other way round: 2 for the encoder and 1 for the decoder.
TEST(VTextConverterSizes, CharSizeByForm) {
    VFromUnicodeConverter_Null null;
    VFromUnicodeConverter_Swap swap;
    VFromUnicodeConverter_UTF32 utf32(false);
    VFromUnicodeConverter_UTF32_Raw raw(false);
    VFromUnicodeConverter_UTF8 utf8;
    VFromUnicodeConverter_Void voidEncoder;
    EXPECT_EQ(null.GetCharSize(), 2);
    EXPECT_EQ(swap.GetCharSize(), 2);
    EXPECT_EQ(utf32.GetCharSize(), 4);
    EXPECT_EQ(raw.GetCharSize(), 4);
    EXPECT_EQ(utf8.GetCharSize(), 1);
    EXPECT_EQ(voidEncoder.GetCharSize(), 2);
    VToUnicodeConverter_UTF8 decoder;
    VToUnicodeConverter_Void voidDecoder;
    EXPECT_EQ(decoder.GetCharSize(), 2);
    EXPECT_EQ(voidDecoder.GetCharSize(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// ConvertRealloc

class VTextConverterRealloc : public ::testing::Test {
protected:
    // Gives the tests an allocation count and a size limit. Gtest builds a new fixture for each
    // test, so neither carries over from one test to the next.
    test::StRecordingMemoryManager fMemory;
};

TEST_F(VTextConverterRealloc, GrowsTheBlockUntilTheTextFits) {
    // The UTF-8 encoder reserves one byte per unit: three-byte characters make the block grow.
    VFromUnicodeConverter_UTF8 converter;
    // Takes 3000 bytes in UTF-8, three times what the encoder sets aside at first, so one
    // reservation can't be enough.
    const Units text(1000, u'\u20AC');
    // The block already holds three bytes, which shows that ConvertRealloc appends behind the
    // given count and keeps the earlier contents when the block grows.
    void* block = VObject::sCppMemMgr->Malloc(3, false, FourCC("test"));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "ab:", 3);
    uint32_t bytes = 3;
    // Block and count are both passed in and updated: the block may be replaced by a larger one,
    // so an older copy of the pointer must not be used afterwards. The last argument asks for one
    // byte to be left free behind the text, and the count doesn't include it.
    ASSERT_TRUE(converter.ConvertRealloc(text.data(), int32_t(text.size()), block, bytes, 1));
    EXPECT_EQ(bytes, 3u + 3000u);
    EXPECT_GE(VObject::sCppMemMgr->GetPtrSize(block),
              bytes + 1); // the extra byte stays free
    const uint8_t* b = static_cast<const uint8_t*>(block);
    EXPECT_EQ(std::memcmp(b, "ab:", 3), 0);
    // The first byte of the first character and the last byte of the thousandth: together they
    // show that the rounds joined without a gap or an overlap.
    EXPECT_EQ(b[3], 0xE2);
    EXPECT_EQ(b[3 + 2999], 0xAC);
    VObject::sCppMemMgr->Free(block);
}

TEST_F(VTextConverterRealloc, ALongTextOfWiderCharactersGrowsTheBlockAFewTimes) {
    // Two-byte characters where the encoder reserves one byte a unit: after the first round the block grows by what
    // the units took, not by a reservation that fills with half of what is left, round after round.
    VFromUnicodeConverter_UTF8 converter;
    Units text(100000, u'\u00E9');
    // A single three-byte character in the middle shifts everything behind it by one byte: 99999 *
    // 2 + 3 = 200001. It begins at byte 50000 * 2 = 100000.
    text[50000] = u'\u20AC';
    // A null block with a count of zero is a valid start; the first memory is then obtained by
    // ConvertRealloc itself.
    void* block = nullptr;
    uint32_t bytes = 0;
    const int before = fMemory.CountMallocs();
    ASSERT_TRUE(converter.ConvertRealloc(text.data(), int32_t(text.size()), block, bytes, 1));
    EXPECT_EQ(bytes, 200001u);
    // Reserving one byte per remaining unit would convert only half of them each round, leaving
    // 50000, then 25000 and so on, some 17 rounds in all. The limit of 3 rules that out.
    EXPECT_LE(fMemory.CountMallocs() - before, 3);
    const uint8_t* b = static_cast<const uint8_t*>(block);
    EXPECT_EQ(b[0], 0xC3);
    EXPECT_EQ(b[1], 0xA9);
    EXPECT_EQ(b[100000], 0xE2);
    EXPECT_EQ(b[200000], 0xA9);
    VObject::sCppMemMgr->Free(block);
}

TEST_F(VTextConverterRealloc, StopsOnInvalidTextAndOnAPairCutAtTheEnd) {
    VFromUnicodeConverter_UTF8 converter;
    void* block = nullptr;
    uint32_t bytes = 0;
    const Units cut = Units(u"AB\xD83D", 3);
    // The cut pair is not an error, and ConvertRealloc has no consumed count to report it. Only
    // the byte count, 2 for three units, shows that the last unit was left out.
    EXPECT_TRUE(converter.ConvertRealloc(cut.data(), 3, block, bytes, 1));
    EXPECT_EQ(bytes, 2u);
    const Units lone = Units(u"C\xDC00", 2);
    // Called with the block and count of the previous call, so this text would be appended to
    // "AB".
    EXPECT_FALSE(converter.ConvertRealloc(lone.data(), 2, block, bytes, 1));
    // Freed after a failed call too: the block belongs to the caller whatever the result.
    VObject::sCppMemMgr->Free(block);

    VFromUnicodeConverter_Void voidEncoder;
    block = nullptr;
    bytes = 0;
    EXPECT_FALSE(voidEncoder.ConvertRealloc(cut.data(), 3, block, bytes, 1));
    VObject::sCppMemMgr->Free(block);
}

TEST_F(VTextConverterRealloc, MemoryFailureLeavesTheBlockAndCount) {
    VFromUnicodeConverter_UTF8 converter;
    void* block = VObject::sCppMemMgr->Malloc(16, false, FourCC("test"));
    ASSERT_NE(block, nullptr);
    uint32_t bytes = 5;
    // Lower than the 5 + 100 + 1 bytes the call needs, while the block has 16, so the conversion
    // can't succeed without an allocation that is refused.
    fMemory.RefuseAbove(64);
    const Units text(100, u'x');
    EXPECT_FALSE(converter.ConvertRealloc(text.data(), int32_t(text.size()), block, bytes, 1));
    // The count still describes the five bytes that were there before, so a caller can carry on
    // with the old contents after the failure.
    EXPECT_EQ(bytes, 5u);
    fMemory.RefuseAbove(UINT32_MAX);
    VObject::sCppMemMgr->Free(block); // still the caller's block
}

} // namespace
} // namespace corv
