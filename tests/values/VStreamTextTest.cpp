// Tests of the stream's text operations: byte-order marks, the character-set guess and its UTF-8 test, reading
// all text, a number of characters and lines, and writing text in the stream's set and line-end mode.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VStream.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;
using test::StringOf;
using test::UnitsOf;

// Converts char by char, so the length and any zero bytes are kept; the tests pass it ASCII text,
// where one character is one byte.
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns a copy, so the result outlives the stream; Written relies on this because its stream is
// a local. A null data pointer gives an empty vector before any pointer arithmetic is done on it.
Bytes Contents(VPtrStream& stream) {
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    return data == nullptr ? Bytes() : Bytes(data, data + stream.GetSize());
}

class VStreamTextTest : public ::testing::Test {
protected:
    // Enters the library before each test of this fixture and leaves it in TearDown, so the two
    // calls stay paired. The DetectUTF8Test cases are plain TESTs and run without this pair.
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }

    /// A stream open for reading over `bytes` in `charSet`.
    VConstPtrStream& Reader(const Bytes& bytes, CharSet charSet = VTC_UTF8) {
        // The bytes are copied into the fixture first, because callers pass temporaries and the
        // stream is built on a raw pointer. A second call in the same test replaces both the bytes
        // and the stream, so a reference from an earlier call must not be used after it.
        fData = bytes;
        fReader = std::make_unique<VConstPtrStream>(fData.data(), uint32_t(fData.size()));
        // EXPECT is used here rather than ASSERT because a fatal assertion can only stand in a
        // function that returns void. A failed open therefore shows up as a failure here, and the
        // test goes on.
        EXPECT_EQ(fReader->SetCharSet(charSet), VE_OK);
        EXPECT_EQ(fReader->OpenReading(), VE_OK);
        return *fReader;
    }

    /// The text encoded in `charSet` by the registry's encoder, line ends as they are.
    static Bytes Encoded(const Units& text, CharSet charSet) {
        VRefPtr<VFromUnicodeConverter> encoder;
        encoder.Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(charSet));
        // Four bytes for each UTF-16 unit cover the widest case, UTF-32, where one unit such as
        // u"a" takes four bytes; a surrogate pair also takes four but is allowed eight. The extra
        // four keep the buffer from being empty when the text is.
        Bytes out(text.size() * 4 + 4);
        int32_t consumed = 0;
        uint32_t produced = 0;
        EXPECT_TRUE(encoder->Convert(text.data(), int32_t(text.size()), &consumed, out.data(), uint32_t(out.size()),
                                     &produced));
        // Conversion may stop early, so the test checks that the whole text went in; otherwise a
        // shortened encoding would pass for the expected bytes.
        EXPECT_EQ(consumed, int32_t(text.size()));
        out.resize(produced);
        return out;
    }

    /// What `write` puts on a fresh stream open for writing in `charSet` and `mode`.
    static Bytes Written(CharSet charSet, ECarriageReturnMode mode, const std::function<void(VStream&)>& write) {
        // Set and mode are chosen before the stream is opened, and the contents are taken only
        // after it is closed. The callback makes its own expectations on each write, as this
        // method sees just the finished bytes.
        VPtrStream stream;
        EXPECT_EQ(stream.SetCharSet(charSet), VE_OK);
        stream.SetCarriageReturnMode(mode);
        EXPECT_EQ(stream.OpenWriting(), VE_OK);
        write(stream);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        // After closing, the position must stand at the end of the data, so the size counts
        // exactly what was written.
        EXPECT_EQ(stream.GetPos(), stream.GetSize());
        return Contents(stream);
    }

    /// Every line until the end of the data, with the result of each read.
    static std::vector<std::pair<Units, VError>> Lines(VStream& stream, bool keepEnd,
                                                       const UniChar* terminator = nullptr) {
        // The read that fails is stored too, so an expected list ends with the failing result. For
        // "ab\ncd\n" without ends it is {"ab", OK}, {"cd", OK}, {"", VE_STREAM_EOF}.
        std::vector<std::pair<Units, VError>> lines;
        // The bound keeps a stream that never reports its end from hanging the test; the longest
        // expected list here is far shorter than 100.
        for (int i = 0; i < 100; ++i) {
            // The old content must be gone after the read; if GetTextLine appended or left the
            // string alone, "stale" would appear in the list.
            VString line("stale");
            const VError result = stream.GetTextLine(line, keepEnd, terminator);
            lines.emplace_back(UnitsOf(line), result);
            if (result != VE_OK)
                break;
        }
        return lines;
    }

    // Declared before fReader so that it is destroyed after it: members go in reverse order, and
    // the stream points into these bytes.
    Bytes fData;
    std::unique_ptr<VConstPtrStream> fReader;
};

// ---- Byte-order marks -----------------------------------------------------------------------------------

TEST_F(VStreamTextTest, WriteBOMWritesTheMarkOfTheSet) {
    struct Row {
        const char* name;
        CharSet charSet;
        // The mark alone. It is empty for the sets that have none, where WriteBOM must still
        // succeed and write nothing.
        Bytes bytes;
    };
    const Row rows[] = {
        {"UTF-16 big-endian", VTC_UTF16_BE, {0xFE, 0xFF}},
        {"UTF-16 little-endian", VTC_UTF16_LE, {0xFF, 0xFE}},
        {"UTF-32 big-endian", VTC_UTF32_BE, {0x00, 0x00, 0xFE, 0xFF}},
        {"UTF-32 little-endian", VTC_UTF32_LE, {0xFF, 0xFE, 0x00, 0x00}},
        {"UTF-8", VTC_UTF8, {0xEF, 0xBB, 0xBF}},
        {"raw 32-bit", VTC_UTF32_RAW_NATIVE, {}},
        {"Mac Roman", VTC_SYSTEM_DEFAULT, {}},
        {"Windows Latin 1", VTC_WIN_1252, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes written = Written(row.charSet, eCRM_CR, [](VStream& stream) {
            EXPECT_EQ(stream.WriteBOM(), VE_OK);
            EXPECT_EQ(stream.PutText(VString("A")), VE_OK);
        });
        // The letter is encoded separately and appended to the mark, which shows that text follows
        // the mark directly. UTF-16 big-endian expects FE FF 00 41, while Windows Latin 1 expects
        // just 41.
        Bytes expected = row.bytes;
        const Bytes a = Encoded(u"A", row.charSet);
        expected.insert(expected.end(), a.begin(), a.end());
        EXPECT_EQ(written, expected);
    }
}

// A refusal is both returned and stored, so a caller that checks only GetLastError after several
// writes still finds it.
TEST_F(VStreamTextTest, WriteBOMOnAStreamNotOpenStoresTheRefusal) {
    VPtrStream stream;
    EXPECT_EQ(stream.SetCharSet(VTC_UTF8), VE_OK);
    EXPECT_EQ(stream.WriteBOM(), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);
}

// ---- The character-set guess ----------------------------------------------------------------------------

TEST_F(VStreamTextTest, GuessCharSetFromLeadingBytes) {
    // The defaultSet and checkUTF8 fields are the arguments; guess, mark and position are what the
    // stream must report afterwards. The position is the length of the mark when one was found,
    // and 0 otherwise, since bytes that were only looked at are given back.
    struct Row {
        const char* name;
        Bytes bytes;
        CharSet defaultSet;
        bool checkUTF8;
        CharSet guess;
        bool mark;
        int64_t position;
    };
    const Bytes ascii2048(2048, 'a');
    // 2046 letters and three bytes make 2049, so a window of 2048 bytes holds only E2 82 of the
    // last character. The UTF-8 test then fails and the default set is kept, although the data as
    // a whole is good UTF-8.
    Bytes cutInWindow(2046, 'a'); // the window ends inside a three-byte character
    cutInWindow.insert(cutInWindow.end(), {0xE2, 0x82, 0xAC});
    // One letter fewer puts the last byte of the character at the end of the 2048 bytes, so the
    // same test succeeds.
    Bytes wholeInWindow(2045, 'a');
    wholeInWindow.insert(wholeInWindow.end(), {0xE2, 0x82, 0xAC});
    // The rows pin the order of the checks. FF FE 00 00 must be taken as UTF-32 before its first
    // two bytes are taken as a UTF-16 mark, and a mark wins even when the UTF-8 test is asked for.
    // Without a mark, zero bytes point to UTF-16; four ASCII bytes overrule a UTF-16 default, but
    // three are too few and keep it. Empty input passes the UTF-8 test, so asking for that test
    // turns the default into UTF-8.
    const Row rows[] = {
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 0x41}, VTC_SYSTEM_DEFAULT, false, VTC_UTF8, true, 3},
        {"UTF-8 mark alone", {0xEF, 0xBB, 0xBF}, VTC_SYSTEM_DEFAULT, false, VTC_UTF8, true, 3},
        {"UTF-32 big-endian mark", {0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, 0x41}, VTC_UTF8, false, VTC_UTF32_BE, true, 4},
        {"UTF-32 little-endian mark", {0xFF, 0xFE, 0x00, 0x00, 0x41, 0, 0, 0}, VTC_UTF8, false, VTC_UTF32_LE, true, 4},
        {"UTF-16 big-endian mark", {0xFE, 0xFF, 0x00, 0x41}, VTC_UTF8, false, VTC_UTF16_BE, true, 2},
        {"UTF-16 little-endian mark", {0xFF, 0xFE, 0x41, 0x00}, VTC_UTF8, false, VTC_UTF16_LE, true, 2},
        {"UTF-16 mark and one byte", {0xFF, 0xFE, 0x41}, VTC_UTF8, false, VTC_UTF16_LE, true, 2},
        {"UTF-16 mark alone", {0xFF, 0xFE}, VTC_SYSTEM_DEFAULT, false, VTC_UTF16_LE, true, 2},
        {"a mark ends the guess", {0xFE, 0xFF, 0xD8, 0x00}, VTC_UTF8, true, VTC_UTF16_BE, true, 2},
        {"zero bytes of UTF-16 little-endian", {0x41, 0x00, 0x42, 0x00}, VTC_UTF8, false, VTC_UTF16_LE, false, 0},
        {"zero bytes of UTF-16 big-endian", {0x00, 0x41, 0x00, 0x42}, VTC_UTF8, false, VTC_UTF16_BE, false, 0},
        {"ASCII with a UTF-16 default", {0x41, 0x42, 0x43, 0x44}, VTC_UTF16_LE, false, VTC_UTF8, false, 0},
        {"ASCII with the system default",
         {0x41, 0x42, 0x43, 0x44},
         VTC_SYSTEM_DEFAULT,
         false,
         VTC_SYSTEM_DEFAULT,
         false,
         0},
        {"three ASCII bytes keep a UTF-16 default", {0x41, 0x42, 0x43}, VTC_UTF16_BE, false, VTC_UTF16_BE, false, 0},
        {"ASCII with the UTF-8 test", {0x41, 0x42, 0x43, 0x44}, VTC_SYSTEM_DEFAULT, true, VTC_UTF8, false, 0},
        {"UTF-8 text with the test", {0x41, 0xC3, 0xA9, 0x42, 0x43}, VTC_SYSTEM_DEFAULT, true, VTC_UTF8, false, 0},
        {"Latin 1 text with the test",
         {0x41, 0xE9, 0x42, 0x43},
         VTC_SYSTEM_DEFAULT,
         true,
         VTC_SYSTEM_DEFAULT,
         false,
         0},
        {"nothing to read", {}, VTC_SYSTEM_DEFAULT, false, VTC_SYSTEM_DEFAULT, false, 0},
        {"nothing to read with the test", {}, VTC_SYSTEM_DEFAULT, true, VTC_UTF8, false, 0},
        {"the whole window is ASCII", ascii2048, VTC_WIN_1252, true, VTC_UTF8, false, 0},
        {"the window cuts a character", cutInWindow, VTC_WIN_1252, true, VTC_WIN_1252, false, 0},
        {"a character ends the window", wholeInWindow, VTC_WIN_1252, true, VTC_UTF8, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The stream starts in the system default set, so each other expected set can only come
        // from the guess.
        VConstPtrStream& stream = Reader(row.bytes, VTC_SYSTEM_DEFAULT);
        // Starts as the opposite of the expected value, so the check fails if the call leaves the
        // flag untouched.
        bool mark = !row.mark;
        EXPECT_EQ(stream.GuessCharSetFromLeadingBytes(row.defaultSet, row.checkUTF8, &mark), VE_OK);
        EXPECT_EQ(stream.GetCharSet(), row.guess);
        EXPECT_EQ(mark, row.mark);
        EXPECT_EQ(stream.GetPos(), row.position);
        // Looking ahead in data shorter than the window runs into its end, and that must not
        // remain as a stored error, or the reads that follow would be refused.
        EXPECT_EQ(stream.GetLastError(), VE_OK);
        // The bytes given back are read again.
        const uint32_t rest = uint32_t(row.bytes.size() - size_t(row.position));
        Bytes again(rest);
        // Rows that hold only a mark, or nothing, have no byte left to read, and asking for one
        // would be a different test.
        if (rest > 0) {
            EXPECT_EQ(stream.GetData(again.data(), rest), VE_OK);
            EXPECT_EQ(again, Bytes(row.bytes.begin() + row.position, row.bytes.end()));
        }
    }
}

// The bytes begin with a UTF-8 mark and the default differs from the current set, so a guess of
// any kind would show as a change. Only the flag is written: it becomes false.
TEST_F(VStreamTextTest, GuessCharSetOnAStreamInErrorChangesNothing) {
    VConstPtrStream& stream = Reader({0xEF, 0xBB, 0xBF}, VTC_WIN_1252);
    stream.StoreError(VE_CORV(9001));
    bool mark = true;
    EXPECT_EQ(stream.GuessCharSetFromLeadingBytes(VTC_UTF16_LE, true, &mark), VE_CORV(9001));
    EXPECT_FALSE(mark);
    EXPECT_EQ(stream.GetCharSet(), VTC_WIN_1252);
    EXPECT_EQ(stream.GetPos(), 0);
}

TEST_F(VStreamTextTest, GuessCharSetOnAClosedStreamStoresTheRefusal) {
    VConstPtrStream stream(nullptr, 0);
    // A null flag pointer is passed, as a caller who does not care about the mark would do. UTF-8
    // is the default given, yet the refused call must leave the new stream in its system default
    // set.
    EXPECT_EQ(stream.GuessCharSetFromLeadingBytes(VTC_UTF8, false, nullptr), VE_STREAM_NOT_OPENED_FOR_READING);
    EXPECT_EQ(stream.GetCharSet(), VTC_SYSTEM_DEFAULT);
}

// ---- The UTF-8 test -------------------------------------------------------------------------------------

/// Well-formed UTF-8 as the library's own decoder sees it: every byte decodes, none is left over.
bool DecoderAccepts(const uint8_t* bytes, uint32_t count) {
    VToUnicodeConverter_UTF8 decoder;
    // Eight units are enough: the callers pass at most four bytes, and UTF-8 never decodes to more
    // units than it has bytes.
    UniChar out[8];
    uint32_t consumed = 0;
    int32_t produced = 0;
    // Both parts are needed. Comparing the consumed count also rejects input that ends inside a
    // character, such as 41 E2 82, even where the conversion itself reports success.
    return decoder.Convert(bytes, count, &consumed, out, 8, &produced) && consumed == count;
}

TEST(DetectUTF8Test, NamedSequences) {
    struct Row {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    // The refused forms sit next to accepted ones. F4 8F BF BF is U+10FFFF and F4 90 80 80 would
    // be U+110000; C0 80 and E0 80 80 would both spell U+0000 in too many bytes; ED A0 80 would be
    // the surrogate U+D800.
    const Row rows[] = {
        {"empty", {}, true},
        {"ASCII", BytesOf("plain text\n"), true},
        {"two bytes", {0xC3, 0xA9}, true},
        {"three bytes", {0xE2, 0x82, 0xAC}, true},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"the last character", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"cut at the end", {0x41, 0xE2, 0x82}, false},
        {"a stray continuation byte", {0x41, 0x80}, false},
        {"an overlong form", {0xC0, 0x80}, false},
        {"an overlong three-byte form", {0xE0, 0x80, 0x80}, false},
        {"an encoded surrogate", {0xED, 0xA0, 0x80}, false},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"a byte that never occurs", {0x41, 0xFF, 0x41}, false},
        {"rejected early, however it goes on", {0xC3, 0x41, 0xC3, 0xA9}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DetectUTF8(row.bytes.data(), int32_t(row.bytes.size())), row.ok);
    }
    // A count below zero is treated like zero, so the null pointer is not read and the answer is
    // the same as for empty data.
    EXPECT_TRUE(DetectUTF8(nullptr, -5));
}

TEST(DetectUTF8Test, AgreesWithTheDecoderOnEveryShortSequence) {
    // Every sequence of one and two bytes, every three-byte sequence after a lead byte of three, and four-byte
    // sequences over the boundaries of each continuation range.
    uint8_t b[4];
    for (int b0 = 0; b0 < 256; ++b0) {
        b[0] = uint8_t(b0);
        // ASSERT stops at the first disagreement; with more than a million sequences, EXPECT could
        // flood the log. The streamed values identify the failing bytes.
        ASSERT_EQ(DetectUTF8(b, 1), DecoderAccepts(b, 1)) << b0;
        for (int b1 = 0; b1 < 256; ++b1) {
            b[1] = uint8_t(b1);
            ASSERT_EQ(DetectUTF8(b, 2), DecoderAccepts(b, 2)) << b0 << " " << b1;
        }
    }
    // These sixteen lead bytes carry the special cases for the second byte: E0 needs at least A0,
    // which excludes overlong forms, and ED at most 9F, which excludes surrogates.
    for (int b0 = 0xE0; b0 <= 0xEF; ++b0) {
        for (int b1 = 0; b1 < 256; ++b1) {
            for (int b2 = 0; b2 < 256; ++b2) {
                b[0] = uint8_t(b0);
                b[1] = uint8_t(b1);
                b[2] = uint8_t(b2);
                ASSERT_EQ(DetectUTF8(b, 3), DecoderAccepts(b, 3)) << b0 << " " << b1 << " " << b2;
            }
        }
    }
    // Trying every four-byte sequence would take too long, so each later byte takes the values on
    // both sides of a limit: 80 and BF bound any continuation byte, 90 is the lowest second byte
    // after F0, and 8F the highest after F4. Nine lead bytes, of which F5 to F8 are never valid,
    // with ten values in three places give 9000 sequences.
    const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int b0 = 0xF0; b0 <= 0xF8; ++b0) {
        for (int b1 : edges) {
            for (int b2 : edges) {
                for (int b3 : edges) {
                    const uint8_t s[4] = {uint8_t(b0), uint8_t(b1), uint8_t(b2), uint8_t(b3)};
                    ASSERT_EQ(DetectUTF8(s, 4), DecoderAccepts(s, 4)) << b0 << " " << b1 << " " << b2 << " " << b3;
                }
            }
        }
    }
}

// ---- Reading all text -----------------------------------------------------------------------------------

TEST_F(VStreamTextTest, GetTextAppendsTheRestOfTheData) {
    struct Row {
        const char* name;
        CharSet charSet;
        Units text;
    };
    // In UTF-8 the letters fill bytes 0 to 4094, so the two bytes of U+00E9 fall at 4095 and 4096,
    // one on each side of the block boundary. The decoder has to carry the first into the next
    // block.
    Units long4096(4095, u'a');
    long4096 += u"\u00E9\u20AC\U0001F600 end"; // characters across the 4096-byte blocks
    const Row rows[] = {
        {"UTF-8", VTC_UTF8, u"caf\u00E9\r\n"},
        {"UTF-8 over several blocks", VTC_UTF8, long4096},
        {"UTF-16 big-endian", VTC_UTF16_BE, u"A\U0001F600"},
        {"UTF-32 little-endian", VTC_UTF32_LE, long4096},
        {"Mac Roman", VTC_SYSTEM_DEFAULT, u"\u00C4\u20AC"},
        {"Shift_JIS over several blocks", VTC_SHIFT_JIS, Units(3000, u'\u4E9C')},
        {"nothing", VTC_UTF8, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(Encoded(row.text, row.charSet), row.charSet);
        // The text begins with a character of its own, which must still be there: this GetText
        // appends, unlike GetTextLine, which replaces.
        VString text("x");
        EXPECT_EQ(stream.GetText(text), VE_OK);
        EXPECT_EQ(UnitsOf(text), u"x" + row.text);
        EXPECT_EQ(stream.GetPos(), int64_t(fData.size()));
    }
}

TEST_F(VStreamTextTest, GetTextOfBytesThatDoNotDecodeFails) {
    struct Row {
        const char* name;
        Bytes bytes;
        Units text;
    };
    // The two failures leave different text behind. A character cut off by the end still delivers
    // the "ab" before it, whereas a bad byte in the middle delivers nothing, not even the letters
    // in front of it.
    const Row rows[] = {
        {"a character cut by the end", {0x61, 0x62, 0xE2, 0x82}, u"ab"},
        {"a bad byte", {0x61, 0x62, 0xFF, 0x63}, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(row.bytes);
        VString text;
        EXPECT_EQ(stream.GetText(text), VE_STREAM_TEXT_CONVERSION_FAILURE);
        EXPECT_EQ(UnitsOf(text), row.text);
        EXPECT_EQ(stream.GetLastError(), VE_STREAM_TEXT_CONVERSION_FAILURE);
    }
}

// ---- Reading a number of characters ---------------------------------------------------------------------

TEST_F(VStreamTextTest, GetTextOfACount) {
    // The count is in UTF-16 units, while the position is in bytes. The fast flag allows more text
    // than was asked for, and the position then moves past all of it.
    struct Row {
        const char* name;
        CharSet charSet;
        Bytes bytes;
        int32_t count;
        bool fast;
        Units text;
        int64_t position;
        VError result;
    };
    // Six bytes for five characters, because the second takes two. Three characters therefore end
    // at byte 4, while the fast read takes the whole block and ends at 6.
    const Bytes hello = {'h', 0xC3, 0xA9, 'l', 'l', 'o'};
    // A surrogate pair is never split, so asking for one unit of U+1F600 returns two. A bad byte
    // matters only if it is reached: with a count of 2 the read stops before it and succeeds, with
    // 4 it returns "ab" and fails at position 2. An odd UTF-16 byte is left unread: the read that
    // gets a unit before it succeeds, and one that finds nothing else reports the end.
    const Row rows[] = {
        {"UTF-16 little-endian", VTC_UTF16_LE, {'a', 0, 'b', 0, 'c', 0}, 2, false, u"ab", 4, VE_OK},
        {"UTF-16 big-endian", VTC_UTF16_BE, {0, 'a', 0xD8, 0x3D, 0xDE, 0x00}, 3, false, u"a\U0001F600", 6, VE_OK},
        {"UTF-16 with an odd last byte", VTC_UTF16_LE, {'a', 0, 'b'}, 2, false, u"a", 2, VE_OK},
        {"UTF-16 short of the count", VTC_UTF16_LE, {'a', 0}, 5, false, u"a", 2, VE_STREAM_EOF},
        {"UTF-16 with a lone byte left", VTC_UTF16_LE, {'a'}, 1, false, u"", 0, VE_STREAM_EOF},
        {"UTF-8 exactly", VTC_UTF8, hello, 3, false, u"h\u00E9l", 4, VE_OK},
        {"UTF-8 all of it", VTC_UTF8, hello, 5, false, u"h\u00E9llo", 6, VE_OK},
        {"UTF-8 fast keeps the block", VTC_UTF8, hello, 3, true, u"h\u00E9llo", 6, VE_OK},
        {"UTF-8 short of the count", VTC_UTF8, hello, 9, false, u"h\u00E9llo", 6, VE_STREAM_EOF},
        {"UTF-8 a pair is two units", VTC_UTF8, {0xF0, 0x9F, 0x98, 0x80, 'x'}, 1, false, u"\U0001F600", 4, VE_OK},
        {"UTF-8 stops before a bad byte",
         VTC_UTF8,
         {'a', 'b', 0xFF, 'c'},
         4,
         false,
         u"ab",
         2,
         VE_STREAM_TEXT_CONVERSION_FAILURE},
        {"UTF-8 a bad byte after the count", VTC_UTF8, {'a', 'b', 0xFF, 'c'}, 2, false, u"ab", 2, VE_OK},
        {"Shift_JIS", VTC_SHIFT_JIS, {'a', 0x88, 0x9F, 'b'}, 2, false, u"a\u4E9C", 3, VE_OK},
        {"nothing asked", VTC_UTF8, hello, 0, false, u"", 0, VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(row.bytes, row.charSet);
        VString text("x");
        EXPECT_EQ(stream.GetText(text, row.count, row.fast), row.result);
        EXPECT_EQ(UnitsOf(text), u"x" + row.text);
        EXPECT_EQ(stream.GetPos(), row.position);
    }
}

// Each group is five units and ten bytes, so the text has 250 units in 500 bytes. Since 7 is not a
// multiple of 5, the reads stop at changing places: the first ends at unit 7, the second would end
// at 14, inside a surrogate pair, and goes on to 15. Text lost or repeated between calls would
// show in the final comparison.
TEST_F(VStreamTextTest, GetTextOfACountReadsOnWhereItStopped) {
    Units text;
    for (int i = 0; i < 50; ++i)
        text += u"a\u00E9\u20AC\U0001F600";
    VConstPtrStream& stream = Reader(Encoded(text, VTC_UTF8));
    VString read;
    // The loop body is empty because the condition does the reading. The last call finds fewer
    // than seven units, appends them and returns VE_STREAM_EOF, which ends the loop; the length
    // check stops it if the text comes out complete without an error.
    while (stream.GetText(read, 7, false) == VE_OK && read.GetLength() < int32_t(text.size())) {
    }
    EXPECT_EQ(UnitsOf(read), text);
    EXPECT_EQ(stream.GetPos(), int64_t(fData.size()));
}

TEST_F(VStreamTextTest, GetTextOfAHugeCountReservesOnlyWhatTheDataHolds) {
    VConstPtrStream& stream = Reader(BytesOf("abc"));
    VString text;
    EXPECT_EQ(stream.GetText(text, INT32_MAX, false), VE_STREAM_EOF);
    EXPECT_EQ(UnitsOf(text), u"abc");
    // The three bytes bound the result, so the huge count must not be used as the size to reserve.
    EXPECT_LT(text.GetCapacity(), 64);
}

// ---- Reading lines --------------------------------------------------------------------------------------

using LineList = std::vector<std::pair<Units, VError>>;

TEST_F(VStreamTextTest, LinesEndWithCROrLFOrCRLF) {
    struct Row {
        const char* name;
        Units text;
        bool keepEnd;
        LineList lines;
    };
    // With a CR after them these make 256 characters, which puts the CR at the end of a read.
    // Whether an LF belongs to it is then known only from the next read.
    const Units a255(255, u'a');
    // A kept end is given as a single CR, whichever end the data had, and a last line without an
    // end gets one as well. "\n\r\r\n\n\rx" splits into LF, CR, CR LF, LF and CR, hence five empty
    // lines before "x". Data that stops right after an end gives no extra empty line.
    const Row rows[] = {
        {"CR LF", u"ab\r\ncd", false, {{u"ab", VE_OK}, {u"cd", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"CR LF kept", u"ab\r\ncd", true, {{u"ab\r", VE_OK}, {u"cd\r", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"LF", u"ab\ncd\n", false, {{u"ab", VE_OK}, {u"cd", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"LF kept as a CR", u"ab\ncd\n", true, {{u"ab\r", VE_OK}, {u"cd\r", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"CR", u"ab\rcd", false, {{u"ab", VE_OK}, {u"cd", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"empty lines",
         u"\n\r\r\n\n\rx",
         false,
         {{u"", VE_OK}, {u"", VE_OK}, {u"", VE_OK}, {u"", VE_OK}, {u"", VE_OK}, {u"x", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"LF CR is two ends", u"a\n\rb", false, {{u"a", VE_OK}, {u"", VE_OK}, {u"b", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"nothing", u"", true, {{u"", VE_STREAM_EOF}}},
        {"600 characters without an end", Units(600, u'x'), false, {{Units(600, u'x'), VE_OK}, {u"", VE_STREAM_EOF}}},
        {"CR LF across two reads", a255 + u"\r\nb", false, {{a255, VE_OK}, {u"b", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"CR ending a read, then text", a255 + u"\rb", false, {{a255, VE_OK}, {u"b", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"CR ending a read and the data", a255 + u"\r", true, {{a255 + u"\r", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"characters across the reads",
         Units(254, u'a') + u"\u00E9\u20AC\U0001F600\n\u00E9",
         false,
         {{Units(254, u'a') + u"\u00E9\u20AC\U0001F600", VE_OK}, {u"\u00E9", VE_OK}, {u"", VE_STREAM_EOF}}},
    };
    const CharSet sets[] = {VTC_UTF8,     VTC_UTF16_LE,       VTC_UTF16_BE, VTC_UTF32_LE,
                            VTC_UTF32_BE, VTC_SYSTEM_DEFAULT, VTC_SHIFT_JIS};
    for (CharSet charSet : sets) {
        for (const Row& row : rows) {
            if (charSet == VTC_SYSTEM_DEFAULT || charSet == VTC_SHIFT_JIS) {
                if (row.text.find_first_of(u"\u00E9\u20AC") != Units::npos)
                    continue; // characters these sets cannot hold
            }
            SCOPED_TRACE(testing::Message() << row.name << " in " << charSet);
            VConstPtrStream& stream = Reader(Encoded(row.text, charSet), charSet);
            EXPECT_EQ(Lines(stream, row.keepEnd), row.lines);
        }
    }
}

TEST_F(VStreamTextTest, AMultiByteCharacterCutByAReadIsCarriedOver) {
    // A two-byte Shift_JIS character or a UTF-8 character at every place around the end of the first read.
    for (size_t lead = 250; lead <= 257; ++lead) {
        for (const Units& character : {Units(u"\u4E9C"), Units(u"\U0001F600"), Units(u"\u20AC")}) {
            const CharSet charSet = character == u"\u4E9C" ? VTC_SHIFT_JIS : VTC_UTF8;
            const Units text = Units(lead, u'a') + character + character + u"z";
            SCOPED_TRACE(testing::Message() << lead << " in " << charSet);
            VConstPtrStream& stream = Reader(Encoded(text + u"\nnext", charSet), charSet);
            EXPECT_EQ(Lines(stream, false), (LineList{{text, VE_OK}, {u"next", VE_OK}, {u"", VE_STREAM_EOF}}));
        }
    }
}

TEST_F(VStreamTextTest, LinesWithATerminator) {
    struct Row {
        const char* name;
        CharSet charSet;
        Units text;
        bool keepEnd;
        LineList lines;
    };
    // With a terminator of its own, an 8-bit stream treats CR and LF as plain text, while in
    // UTF-16 an LF still ends a line and a CR does not. A kept end is the terminator itself where
    // that ended the line, and a CR where an LF or the end of the data did.
    const Row rows[] = {
        {"8-bit", VTC_UTF8, u"a;b;c", false, {{u"a", VE_OK}, {u"b", VE_OK}, {u"c", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"8-bit kept",
         VTC_UTF8,
         u"a;b;c",
         true,
         {{u"a;", VE_OK}, {u"b;", VE_OK}, {u"c\r", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"8-bit: the line ends are text",
         VTC_UTF8,
         u"a\r\nb;c\n",
         false,
         {{u"a\r\nb", VE_OK}, {u"c\n", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"UTF-16: an LF ends the line too",
         VTC_UTF16_LE,
         u"a\nb;c\rd",
         false,
         {{u"a", VE_OK}, {u"b", VE_OK}, {u"c\rd", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"UTF-16 big-endian kept",
         VTC_UTF16_BE,
         u"a;b\n",
         true,
         {{u"a;", VE_OK}, {u"b\r", VE_OK}, {u"", VE_STREAM_EOF}}},
        {"UTF-32", VTC_UTF32_BE, u"\U0001F600;x", false, {{u"\U0001F600", VE_OK}, {u"x", VE_OK}, {u"", VE_STREAM_EOF}}},
    };
    // Passed by address, since a null pointer is how Lines asks for the ordinary line ends; it has
    // to outlive the calls in the loop.
    const UniChar semicolon = u';';
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(Encoded(row.text, row.charSet), row.charSet);
        EXPECT_EQ(Lines(stream, row.keepEnd, &semicolon), row.lines);
    }
}

TEST_F(VStreamTextTest, LinesThatDoNotDecodeFail) {
    struct Row {
        const char* name;
        CharSet charSet;
        Bytes bytes;
        Units line;
        int64_t position;
    };
    // The position shows that a failing line is still consumed together with its end: in 'a' FF
    // '\n' 'b' the stream stands at 3, before the 'b'. A bad byte empties the line, whereas a cut
    // character leaves the text decoded before it.
    const Row rows[] = {
        {"a bad byte", VTC_UTF8, {'a', 0xFF, '\n', 'b'}, u"", 3},
        {"a character cut by the line's end", VTC_UTF8, {'a', 0xE2, 0x82, '\n', 'b'}, u"a", 4},
        {"a character cut by the end of the data", VTC_UTF8, {'a', 'b', 0xE2, 0x82}, u"ab", 4},
        {"an odd last byte of UTF-16", VTC_UTF16_LE, {'a', 0, 'b'}, u"a", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(row.bytes, row.charSet);
        VString line;
        EXPECT_EQ(stream.GetTextLine(line, false), VE_STREAM_TEXT_CONVERSION_FAILURE);
        EXPECT_EQ(UnitsOf(line), row.line);
        EXPECT_EQ(stream.GetPos(), row.position);
    }
}

TEST_F(VStreamTextTest, TabSeparatedLines) {
    VConstPtrStream& stream = Reader(BytesOf("a\t\tb\r\n\nlast\t"), VTC_UTF8);
    // Tabs separate fields, so "a", two tabs and "b" give three fields and a trailing tab gives an
    // empty last one. An empty line is one empty field, not none, and so is the read that meets
    // the end of the data.
    const std::vector<std::vector<std::string>> expected = {{"a", "", "b"}, {""}, {"last", ""}, {""}};
    const VError results[] = {VE_OK, VE_OK, VE_OK, VE_STREAM_EOF};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        VArrayString fields;
        fields.AppendString(VString("stale"));
        EXPECT_EQ(stream.GetTTRLine(fields), results[i]);
        std::vector<std::string> read;
        // Indexes into the string array start at 1, so the last field is at GetCount().
        for (VIndex k = 1; k <= fields.GetCount(); ++k) {
            VString field;
            fields.GetString(field, k);
            read.push_back(test::UTF8(field));
        }
        EXPECT_EQ(read, expected[i]);
    }
    VArrayString fields;
    fields.AppendString(VString("stale"));
    // This replaces the fixture's stream, so the reference named stream is no longer valid from
    // here on. With an error already stored, the array is emptied and no field is added, unlike at
    // the end of the data, where one empty field comes back.
    VConstPtrStream& failed = Reader(BytesOf("a\tb\n"), VTC_UTF8);
    failed.StoreError(VE_CORV(9001));
    EXPECT_EQ(failed.GetTTRLine(fields), VE_CORV(9001));
    EXPECT_EQ(fields.GetCount(), 0);
}

TEST_F(VStreamTextTest, TheErrorsOfTextReadsStopTheNextReads) {
    struct Row {
        const char* name;
        CharSet charSet;
        Bytes bytes;
        // Runs the reads that lead to the failure and returns the result of the last one, which
        // must be the row's error.
        std::function<VError(VStream&)> read;
        VError error;
    };
    const Row rows[] = {
        {"a lone UTF-16 byte",
         VTC_UTF16_LE,
         {'a', 'b', 'c'},
         [](VStream& s) {
             VString text;
             // The bytes 'a' and 'b' form one UTF-16 unit, so this read succeeds; the next one has
             // only the byte 'c' and fails.
             EXPECT_EQ(s.GetText(text, 1, false), VE_OK);
             return s.GetText(text, 1, false);
         },
         VE_STREAM_EOF},
        {"a line that does not decode",
         VTC_UTF8,
         {'a', 0xFF, '\n', 'b', 'c'},
         [](VStream& s) {
             VString line;
             return s.GetTextLine(line, false);
         },
         VE_STREAM_TEXT_CONVERSION_FAILURE},
        {"a cut character",
         VTC_UTF8,
         {'a', 0xE2, 0x82},
         [](VStream& s) {
             VString text;
             return s.GetText(text);
         },
         VE_STREAM_TEXT_CONVERSION_FAILURE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream& stream = Reader(row.bytes, row.charSet);
        EXPECT_EQ(row.read(stream), row.error);
        const int64_t position = stream.GetPos();
        uint8_t byte = 0;
        // Bytes are still left in the first two rows, but the stored error must be returned in
        // place of them and the position must not move.
        EXPECT_EQ(stream.GetData(&byte, 1), row.error);
        EXPECT_EQ(stream.GetPos(), position);
    }
}

TEST_F(VStreamTextTest, GetTextLineOutsideItsState) {
    VPtrStream writing;
    ASSERT_EQ(writing.OpenWriting(), VE_OK);
    VString line("stale");
    EXPECT_EQ(writing.GetTextLine(line, false), VE_STREAM_NOT_OPENED_FOR_READING);
    // The string is cleared even when the read is refused, so a caller that ignores the result
    // does not go on with the previous line.
    EXPECT_TRUE(line.IsEmpty());
    VConstPtrStream& stream = Reader(BytesOf("ab\n"));
    stream.StoreError(VE_CORV(9001));
    EXPECT_EQ(stream.GetTextLine(line, false), VE_CORV(9001));
    EXPECT_EQ(stream.GetPos(), 0);
}

// ---- Writing text ---------------------------------------------------------------------------------------

TEST_F(VStreamTextTest, PutTextEncodesInTheSetAndTheLineEndMode) {
    struct Row {
        const char* name;
        CharSet charSet;
        ECarriageReturnMode mode;
        Units text;
        Bytes bytes;
    };
    // Holds all three kinds of line end. The converting modes must turn each into exactly one end
    // of their own, counting CR LF once: three ends come out, not four.
    const Units text = u"a\nb\r\nc\r";
    // Line ends are converted before encoding, so LF mode in UTF-16 big-endian writes "A\r\n" as
    // 00 41 00 0A. A character the set lacks becomes '?' and the write still succeeds.
    const Row rows[] = {
        {"CR, the default", VTC_UTF8, eCRM_CR, text, BytesOf("a\rb\rc\r")},
        {"CR LF", VTC_UTF8, eCRM_CRLF, text, BytesOf("a\r\nb\r\nc\r\n")},
        {"LF", VTC_UTF8, eCRM_LF, text, BytesOf("a\nb\nc\n")},
        {"kept", VTC_UTF8, eCRM_KEEP, text, BytesOf("a\nb\r\nc\r")},
        {"UTF-8", VTC_UTF8, eCRM_KEEP, u"\u00E9\U0001F600", {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}},
        {"UTF-16 big-endian", VTC_UTF16_BE, eCRM_LF, u"A\r\n", {0x00, 0x41, 0x00, 0x0A}},
        {"UTF-32 little-endian", VTC_UTF32_LE, eCRM_KEEP, u"\U0001F600", {0x00, 0xF6, 0x01, 0x00}},
        {"Mac Roman", VTC_SYSTEM_DEFAULT, eCRM_CR, u"\u00E9\n", {0x8E, 0x0D}},
        {"a character the set cannot hold", VTC_WIN_1252, eCRM_KEEP, u"a\u4E00", {'a', '?'}},
        {"nothing", VTC_UTF8, eCRM_CR, u"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes written = Written(row.charSet, row.mode, [&](VStream& stream) {
            // A first write puts something in front, which shows that the row's text is added
            // after it and does not overwrite it.
            EXPECT_EQ(stream.PutText(StringOf(u"<")), VE_OK);
            EXPECT_EQ(stream.PutText(StringOf(row.text)), VE_OK);
        });
        Bytes expected = Encoded(u"<", row.charSet);
        expected.insert(expected.end(), row.bytes.begin(), row.bytes.end());
        EXPECT_EQ(written, expected);
    }
}

TEST_F(VStreamTextTest, PutTextFailures) {
    VPtrStream closed;
    EXPECT_EQ(closed.PutText(VString("a")), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(closed.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);

    VPtrStream stream;
    EXPECT_EQ(stream.SetCharSet(VTC_UTF8), VE_OK);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutText(StringOf(Units(u"a\xDC00", 2))), VE_STREAM_TEXT_CONVERSION_FAILURE);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_TEXT_CONVERSION_FAILURE);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.PutText(VString("b")), VE_STREAM_TEXT_CONVERSION_FAILURE); // the error is sticky
}

TEST_F(VStreamTextTest, PutPrintfWritesTheFormattedText) {
    const VString name("caf\u00E9");
    const Bytes written = Written(VTC_UTF16_BE, eCRM_CRLF, [&](VStream& stream) {
        // In these formats %S takes the address of a VString, not a C string. The "\n" comes out
        // as CR LF because the formatted text goes through the stream's line-end mode, just as
        // with PutText.
        EXPECT_EQ(stream.PutPrintf("%d %S %.1f\n", 42, &name, 2.5), VE_OK);
    });
    EXPECT_EQ(written, Encoded(u"42 caf\u00E9 2.5\r\n", VTC_UTF16_BE));
    // Longer than the 255 units formatted in place.
    const std::string long600(600, 'x');
    EXPECT_EQ(Written(VTC_UTF8, eCRM_KEEP,
                      [&](VStream& stream) { EXPECT_EQ(stream.PutPrintf("<%s>", long600.c_str()), VE_OK); }),
              BytesOf("<" + long600 + ">"));
    // Numbers whatever the process's locale.
    test::StCommaLocale comma;
    // The comma locale object lives to the end of the test, so this number is formatted while it
    // is in force, and a point is still expected.
    EXPECT_EQ(Written(VTC_UTF8, eCRM_KEEP, [](VStream& stream) { EXPECT_EQ(stream.PutPrintf("%.2f", 0.25), VE_OK); }),
              BytesOf("0.25"));
    VPtrStream closed;
    EXPECT_EQ(closed.PutPrintf("%d", 1), VE_STREAM_NOT_OPENED_FOR_WRITING);
}

TEST_F(VStreamTextTest, TextWrittenIsReadBackLineByLine) {
    // The system default set has no mark, so WriteBOM adds nothing there and the guess must fall
    // back on the default passed to it.
    for (CharSet charSet : {VTC_UTF8, VTC_UTF16_BE, VTC_UTF32_LE, VTC_SYSTEM_DEFAULT}) {
        SCOPED_TRACE(charSet);
        VPtrStream stream;
        EXPECT_EQ(stream.SetCharSet(charSet), VE_OK);
        stream.SetCarriageReturnMode(eCRM_CRLF);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(stream.WriteBOM(), VE_OK);
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(stream.PutText(VString("line ").AppendLong(i).AppendCString("\n")), VE_OK);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);
        // Forgets the set used for writing, so for the other three sets the check after the guess
        // passes only if the mark was recognised.
        EXPECT_EQ(stream.SetCharSet(VTC_SYSTEM_DEFAULT), VE_OK);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // The UTF-8 test stays off: the lines are ASCII, and with it on the data without a mark
        // would be taken for UTF-8 instead of the system default. The guess also moves past the
        // mark, so the first line does not begin with it.
        ASSERT_EQ(stream.GuessCharSetFromLeadingBytes(VTC_SYSTEM_DEFAULT, false), VE_OK);
        EXPECT_EQ(stream.GetCharSet(), charSet);
        for (int i = 0; i < 300; ++i) {
            VString line;
            ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
            EXPECT_EQ(test::UTF8(line), "line " + std::to_string(i));
        }
        VString last;
        // The CR LF after the 300th line ends that line and does not open an empty one, so the
        // next read is at the end.
        EXPECT_EQ(stream.GetTextLine(last, false), VE_STREAM_EOF);
    }
}

} // namespace
} // namespace corv
