// Tests of the identifier value: its text forms from strings and C texts, the null rules of each way in, the stream
// and packed forms in literal bytes, generation, the cached text, comparisons and the conversions with other kinds.
#include "corvel/values/VUUID.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the identifier's 16 bytes out, so a failed comparison prints them as a list of numbers.
// The null flag is not part of the result, which is why the tests check IsNull separately.
Bytes BytesOf(const VUUID& u) { return Bytes(u.GetBuffer().fBytes, u.GetBuffer().fBytes + VUUIDBuffer::kSize); }

/// `prefix` followed by `fill` up to 16 bytes.
Bytes Padded(Bytes prefix, uint8_t fill) {
    // resize writes `fill` only into the elements it adds, so {1, 2, 3, 4, 5} with 0 becomes those
    // five bytes and eleven zeros; a prefix longer than 16 would be cut.
    prefix.resize(VUUIDBuffer::kSize, fill);
    return prefix;
}

// `bytes` must hold at most 16 elements, because std::copy writes as many as it is given. Fewer
// are allowed: the braces zero the whole buffer first, so the rest stays 0.
VUUIDBuffer BufferOf(const Bytes& bytes) {
    VUUIDBuffer buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.fBytes);
    return buffer;
}

// Goes through GetString and then UTF-8, so expected texts can be written as plain char literals.
std::string Text(const VUUID& u) {
    VString s;
    u.GetString(s);
    return test::UTF8(s);
}

// The bytes stand in the order of the written digits: 6F9619FF gives 6F 96 19 FF. No group is
// reversed as in the little-endian GUID layout, and the tests rely on this one order for texts,
// streams and packed data.
const Bytes kGuid = {0x6F, 0x96, 0x19, 0xFF, 0x8B, 0x86, 0xD0, 0x11, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};

// Encloses each test in library entry and exit. Locals of a test body are destroyed when the body
// returns, before TearDown, so the values a test makes are gone by the time _LeaveLibrary runs.
class VUUIDTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- Text forms

TEST_F(VUUIDTest, StringsGiveTheirDigitsOrTheirBytes) {
    // The rows lie around the limit of 32 hexadecimal digits. With 32 or more, hyphens and braces
    // are skipped and each digit pair makes a byte. With 31, the characters themselves are stored
    // and cut at 16, so the digits come out as '6', 'F', '9' and so on.
    struct Row {
        const char* name;
        std::u16string text;
        Bytes bytes;
    } rows[] = {
        {"braced with hyphens", u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", kGuid},
        {"lower-case digits", u"6f9619ff8b86d011b42d00c04fc964ff", kGuid},
        {"digits after the 32nd are not read", u"6F9619FF8B86D011B42D00C04FC964FF0123", kGuid},
        {"32 zero digits", u"00000000-0000-0000-0000-000000000000", Bytes(16, 0)},
        // Fewer than 32 digits: the text's own bytes over blanks.
        {"a short text", u"abc", Padded({0x61, 0x62, 0x63}, 0x20)},
        {"the empty text", u"", Bytes(16, 0x20)},
        {"31 digits", u"6F9619FF8B86D011B42D00C04FC964F",
         Bytes({'6', 'F', '9', '6', '1', '9', 'F', 'F', '8', 'B', '8', '6', 'D', '0', '1', '1'})},
        // UTF-8 of eight two-byte characters fills the 16 bytes; the ninth does not fit and is dropped whole.
        {"characters that do not all fit", u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
         Bytes({0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9})},
        {"a character cut at the end", u"abcdefghijklmno\u00E9",
         Padded({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}, 0x20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new identifier starts null, so the IsNull check below shows that FromString itself
        // clears the flag.
        VUUID u;
        VString text;
        text.FromUniString(row.text.data(), int32_t(row.text.size()));
        u.FromString(text);
        EXPECT_EQ(BytesOf(u), row.bytes);
        EXPECT_FALSE(u.IsNull()); // a text always gives an identifier, zero bytes included
        EXPECT_TRUE(u.IsDirty());
    }
}

TEST_F(VUUIDTest, TheTextFormIs32UpperCaseDigits) {
    EXPECT_EQ(Text(VUUID(BufferOf(kGuid))), "6F9619FF8B86D011B42D00C04FC964FF");
    EXPECT_EQ(Text(VUUID()), std::string(32, '0')); // the null identifier has a text too
    VUUID u;
    VString s;
    s.FromCString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // The XML reader takes the braced, hyphenated form like FromString; the punctuation is not
    // kept, so the text read back has just the 32 digits.
    u.FromXMLString(s);
    EXPECT_EQ(Text(u), "6F9619FF8B86D011B42D00C04FC964FF");
    EXPECT_EQ(u.FromJSONString(s, 0), VE_OK);
    EXPECT_EQ(BytesOf(u), kGuid);
}

// Here the length of the text decides, not its count of digits. Three or sixteen characters are
// copied as they are, over zeros and not over blanks as in FromString; 32 are read as digit pairs,
// so "6x" gives 0x60; twenty change nothing.
TEST_F(VUUIDTest, CTextsOfSixteenOrThirtyTwoCharacters) {
    struct Row {
        const char* name;
        const char* text;
        Bytes bytes;
        bool isNull;
    } rows[] = {
        {"three characters", "abc", Padded({0x61, 0x62, 0x63}, 0), false},
        {"sixteen characters", "0123456789abcdef",
         Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}), false},
        {"32 hexadecimal digits", "6f9619FF8B86D011B42D00C04FC964FF", kGuid, false},
        {"a non-digit reads as 0", "6x9619FF8B86D011B42D00C04FC964FF",
         Bytes({0x60, 0x96, 0x19, 0xFF, 0x8B, 0x86, 0xD0, 0x11, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}),
         false},
        {"twenty characters change nothing", "01234567890123456789", Bytes(16, 0), true},
        {"the empty text", "", Bytes(16, 0), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VUUID u(row.text);
        EXPECT_EQ(BytesOf(u), row.bytes);
        EXPECT_EQ(u.IsNull(), row.isNull);
    }
    // The row with twenty characters started from a null value, where "unchanged" and "cleared"
    // look alike. Starting from kGuid tells the two apart.
    VUUID kept(BufferOf(kGuid));
    kept.FromBuffer("01234567890123456789");
    EXPECT_EQ(BytesOf(kept), kGuid); // any other length leaves the bytes alone
}

// ---- Null rules

TEST_F(VUUIDTest, BytesFromOutsideAreNullExactlyWhenAllZero) {
    // FromString makes even 32 zero digits a non-null identifier. Its clone is null nevertheless,
    // as if built from the bare bytes, while the copy constructor used further down carries the
    // flag over. Cloning and copying are therefore not interchangeable for an all-zero identifier.
    VUUID fromText;
    VString zeros;
    zeros.FromCString("00000000000000000000000000000000");
    fromText.FromString(zeros);
    ASSERT_FALSE(fromText.IsNull());
    const std::unique_ptr<VValue> clone(fromText.Clone());
    EXPECT_TRUE(clone->IsNull());
    EXPECT_TRUE(clone->IsDirty());

    const Bytes zero(16, 0);
    VUUID loaded(BufferOf(kGuid));
    // The returned pointer is just past the 16 bytes read, so a caller can step through packed
    // data. `loaded` held kGuid before, so the zero bytes must both replace its content and set
    // the flag.
    EXPECT_EQ(loaded.LoadFromPtr(zero.data(), false), zero.data() + 16);
    EXPECT_TRUE(loaded.IsNull());
    // The descriptor's LoadFromPtr creates a value that the caller owns, and applies the same
    // rule: bytes that are not all zero give a non-null identifier.
    const std::unique_ptr<VValue> made(VUUID::sInfo.LoadFromPtr(kGuid.data(), false));
    EXPECT_FALSE(made->IsNull());
    EXPECT_EQ(BytesOf(*static_cast<VUUID*>(made.get())), kGuid);

    VUUID copy(fromText); // a copy keeps the flag, not the rule
    EXPECT_FALSE(copy.IsNull());
    // Setting a buffer judges the bytes afresh: the same sixteen zeros that were not null in
    // `copy` a line earlier now make it null.
    copy.FromBuffer(BufferOf(zero));
    EXPECT_TRUE(copy.IsNull());
}

// SetNull(true) and Clear must both wipe the old bytes. Without that, a null identifier would
// still show its former digits through GetBuffer and GetString, and would differ from sNullUUID
// byte for byte.
TEST_F(VUUIDTest, MakingNullZeroesTheBytes) {
    VUUID u(BufferOf(kGuid));
    u.SetNull(true);
    EXPECT_EQ(BytesOf(u), Bytes(16, 0));
    VUUID v(BufferOf(kGuid));
    v.Clear();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(BytesOf(v), Bytes(16, 0));
    EXPECT_TRUE(VUUID::sNullUUID.IsNull());
    EXPECT_EQ(BytesOf(VUUID::sNullUUID), Bytes(16, 0));
}

// ---- Stream and packed forms

TEST_F(VUUIDTest, TheStreamFormIsTheSixteenBytesInEitherOrder) {
    // The swap setting must have no effect, because an identifier is a sequence of bytes and not a
    // number. Reversing even one group would break the comparison with the literal bytes.
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "plain");
        VPtrStream stream;
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        stream.SetNeedSwap(swap);
        EXPECT_EQ(VUUID(BufferOf(kGuid)).WriteToStream(&stream, 0), VE_OK);
        // A null identifier is written as sixteen zero bytes without any null marker. The flag is
        // lost on the way, so the identifier read back from them below is not null.
        EXPECT_EQ(stream.PutUUID(VUUID::sNullUUID), VE_OK);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
        Bytes expected = kGuid;
        expected.resize(32, 0);
        ASSERT_EQ(stream.GetSize(), 32);
        EXPECT_EQ(Bytes(data, data + 32), expected);

        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // The setting is made again after opening for reading, so the test does not depend on
        // whether it outlives the writing session.
        stream.SetNeedSwap(swap);
        VUUID first;
        // Starts as kGuid, so ending with zeros proves the read replaced it. The calls are also
        // crossed: what WriteToStream wrote is read by GetUUID, and what PutUUID wrote by
        // ReadFromStream, so both pairs must share one format.
        VUUID second(BufferOf(kGuid));
        EXPECT_EQ(stream.GetUUID(first), VE_OK);
        EXPECT_EQ(second.ReadFromStream(&stream, 0), VE_OK);
        EXPECT_EQ(BytesOf(first), kGuid);
        EXPECT_EQ(BytesOf(second), Bytes(16, 0));
        EXPECT_FALSE(second.IsNull()); // read bytes are never null, even all zero
    }
}

TEST_F(VUUIDTest, AShortReadKeepsWhatCameAndIsNotNull) {
    const Bytes five = {1, 2, 3, 4, 5};
    VConstPtrStream stream(five.data(), uint32_t(five.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    VUUID u;
    // Only five of the sixteen bytes exist. They are kept and the other eleven stay 0 from
    // construction, so neither the bytes nor the null flag tell a caller that the read failed;
    // only the returned error does.
    EXPECT_EQ(u.ReadFromStream(&stream, 0), VE_STREAM_EOF);
    EXPECT_FALSE(u.IsNull());
    EXPECT_EQ(BytesOf(u), Padded(five, 0));
}

TEST_F(VUUIDTest, DescriptorOfKindThirteen) {
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_UUID), &VUUID::sInfo);
    // A value generated for this kind starts null and dirty, and the caller owns it.
    const std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_UUID));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsNull());
    EXPECT_TRUE(made->IsDirty());
    EXPECT_EQ(VUUID::sInfo.GetSizeOfValueDataPtr(kGuid.data()), 16u);
    EXPECT_EQ(VUUID::sInfo.GetAvgSpace(), 16u);
    Bytes packed = kGuid;
    // Swapping leaves the bytes as they are and returns the pointer it was given, not one past the
    // data. Code that walks packed data must advance by GetSizeOfValueDataPtr here.
    EXPECT_EQ(VUUID::sInfo.ByteSwapPtr(packed.data(), true), packed.data());
    EXPECT_EQ(packed, kGuid);

    // Four bytes more than an identifier needs, all 0xCC, so that a write running past the
    // sixteenth byte would show in written[16].
    Bytes written(20, 0xCC);
    const VUUID u(BufferOf(kGuid));
    EXPECT_EQ(u.GetSpace(0), 16u);
    EXPECT_EQ(u.WriteToPtr(written.data(), false, 0), written.data() + 16);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 16), kGuid);
    EXPECT_EQ(written[16], 0xCC);
}

// ---- Comparisons

TEST_F(VUUIDTest, TheBytesCompareAsUnsignedInOrder) {
    // 0x80 as a signed byte is -128 and would sort below 0x7F; unsigned, 128 is above 127. The
    // first differing byte decides, so the 0xFF that follows in `low` does not matter.
    const VUUID low(BufferOf(Padded({0x7F, 0xFF}, 0)));
    const VUUID high(BufferOf(Padded({0x80}, 0)));
    EXPECT_EQ(low.CompareToSameKind(&high, false), CR_SMALLER);
    EXPECT_EQ(high.CompareToSameKind(&low, false), CR_BIGGER);
    EXPECT_EQ(high.CompareTo(VUUID(BufferOf(Padded({0x80}, 0))), false), CR_EQUAL);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(low != high);
    // The packed comparisons work on raw bytes without building values, and must give the same
    // order as the comparisons of values above.
    EXPECT_EQ(VUUID::sInfo.CompareTwoPtrToData(low.GetBuffer().fBytes, high.GetBuffer().fBytes, false), CR_SMALLER);
    VCompareOptions options;
    EXPECT_EQ(VUUID::sInfo.CompareTwoPtrToDataWithOptions(high.GetBuffer().fBytes, low.GetBuffer().fBytes, options),
              CR_BIGGER);
    EXPECT_EQ(high.CompareToSameKindPtr(low.GetBuffer().fBytes, false), CR_BIGGER);

    VString text;
    high.GetString(text);
    EXPECT_EQ(high.CompareTo(text, false), CR_UNCOMPARABLE); // even a string of its own digits
}

// ---- Generation and the cached text

TEST_F(VUUIDTest, GeneratedIdentifiersAreRandomOfVersionFour) {
    const VUUID a(true);
    const VUUID b(true);
    EXPECT_FALSE(a.IsNull());
    EXPECT_NE(a, b);
    for (const VUUID* u : {&a, &b}) {
        // Random identifiers carry two fixed marks: the upper half of byte 6 is 4, and the top two
        // bits of byte 8 are 10. Byte 8 thus lies between 0x80 and 0xBF; 0xA7 & 0xC0, for
        // instance, is 0x80.
        EXPECT_EQ(u->GetBuffer().fBytes[6] >> 4, 4);
        EXPECT_EQ(u->GetBuffer().fBytes[8] & 0xC0, 0x80);
    }
    VUUID c = a;
    c.Regenerate();
    EXPECT_NE(c, a);
    const VUUID none(false);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none, VUUID::sNullUUID);
}

TEST_F(VUUIDTest, TheCachedTextFollowsEveryChange) {
    VUUID u(BufferOf(kGuid));
    // With false the call only reports an existing cached text; with true it creates one if
    // needed.
    EXPECT_EQ(u.GetCachedConvertedString(false), nullptr);
    // This pointer is used through all the changes below, so each change has to update this same
    // string in place. Replacing the string would leave the pointer dangling.
    VString* cached = u.GetCachedConvertedString(true);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(u.GetCachedConvertedString(false), cached);
    EXPECT_EQ(test::UTF8(*cached), "6F9619FF8B86D011B42D00C04FC964FF");
    EXPECT_FALSE(cached->IsNull());

    u.Regenerate();
    EXPECT_EQ(test::UTF8(*cached), Text(u));
    u.Clear();
    EXPECT_TRUE(cached->IsNull()); // a null string holds no text
    VString text;
    text.FromCString("abc");
    u.FromString(text);
    // "abc" has too few digits and is stored as 61 62 63 and thirteen blanks, and the cached text
    // shows those bytes as digits. Setting a text after Clear must also lift the null state of the
    // cached string.
    EXPECT_EQ(test::UTF8(*cached), "61626320202020202020202020202020");
    EXPECT_FALSE(cached->IsNull());
    u.SetNull(true);
    EXPECT_TRUE(cached->IsNull());

    const VUUID copy(u); // a copy starts without one
    // The cast is needed because the call may create the cached text and so is not const; with
    // false it creates nothing.
    EXPECT_EQ(const_cast<VUUID&>(copy).GetCachedConvertedString(false), nullptr);
}

// ---- Conversions with the other kinds

TEST_F(VUUIDTest, ConvertsThroughTextAndWithIdentifiersOnly) {
    const VUUID guid(BufferOf(kGuid));
    VString text;
    // The string pulls the text here and the identifier pushes it below; both directions must give
    // the same digits.
    text.FromValue(guid);
    EXPECT_EQ(test::UTF8(text), "6F9619FF8B86D011B42D00C04FC964FF");
    VString other;
    guid.GetValue(other);
    EXPECT_EQ(test::UTF8(other), test::UTF8(text));

    VUUID parsed;
    parsed.FromValue(text);
    EXPECT_EQ(parsed, guid);
    VUUID viaGet;
    text.GetVUUID(viaGet);
    EXPECT_EQ(viaGet, guid);

    // A kind without an identifier form clears the target, and takes nothing from one.
    VUUID cleared(BufferOf(kGuid));
    VLong number(7);
    cleared.FromValue(number);
    EXPECT_TRUE(cleared.IsNull());
    EXPECT_EQ(BytesOf(cleared), Bytes(16, 0));
    number.FromVUUID(guid);
    EXPECT_EQ(number.GetLong(), 7);

    // ConvertTo returns a new value that the caller owns, so it goes straight into a unique_ptr.
    const std::unique_ptr<VValueSingle> converted(guid.ConvertTo(VK_STRING));
    ASSERT_NE(converted, nullptr);
    VString convertedText;
    converted->GetString(convertedText);
    EXPECT_EQ(test::UTF8(convertedText), "6F9619FF8B86D011B42D00C04FC964FF");

    VUUID same;
    EXPECT_TRUE(same.FromValueSameKind(&guid));
    EXPECT_EQ(same, guid);
    // A null source is refused with false and not dereferenced.
    EXPECT_FALSE(same.FromValueSameKind(nullptr));
}

TEST_F(VUUIDTest, JSONValuesAreNullOrText) {
    // Starts with an identifier, so the JSON null has something to clear.
    VUUID u(BufferOf(kGuid));
    VJSONValue json;
    json.SetNull();
    EXPECT_EQ(u.FromJSONValue(json), VE_OK);
    EXPECT_TRUE(u.IsNull());
    VString text;
    text.FromCString("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    json.SetString(text);
    EXPECT_EQ(u.FromJSONValue(json), VE_OK);
    EXPECT_EQ(BytesOf(u), kGuid);
    VString out;
    // The text was read with hyphens but is written without them: the bytes survive a round trip
    // through JSON, the exact spelling does not.
    EXPECT_EQ(u.GetJSONString(out, 0), VE_OK);
    EXPECT_EQ(test::UTF8(out), "6F9619FF8B86D011B42D00C04FC964FF");
}

} // namespace
} // namespace corv
