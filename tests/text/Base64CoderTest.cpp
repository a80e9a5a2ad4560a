// Base64 encoding and decoding, lenient and strict.
#include "corvel/text/Base64Coder.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"

#include <gtest/gtest.h>

#include <string>

namespace corv {
namespace {

// Checks base64 encoding with its padding and line breaks, decoding in lenient and strict mode,
// and the base64 and hexadecimal texts of checksums. The fixture enters the library before a test
// body and leaves it after, so the buffers and strings local to a body are gone before the library
// is left. Encoded() turns bytes into text through a buffer of its own and Text() copies a buffer
// out, so the tests compare plain std::string values. The round trip joins both directions: it
// decodes what Encoded() made and compares the bytes.
class Base64CoderTest : public testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }

    // The size goes with the pointer, so bytes of value zero are kept; the round trip below starts
    // with one.
    static std::string Text(const VMemoryBuffer& buffer) {
        return std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
    }
    // A refused encoding is reported here but does not stop the test. Encode answers false for
    // empty input, so `bytes` must not be empty.
    static std::string Encoded(const std::string& bytes, int32_t groupsPerLine = 0) {
        VMemoryBuffer out;
        EXPECT_TRUE(Base64Coder::Encode(bytes.data(), uint32_t(bytes.size()), out, groupsPerLine));
        return Text(out);
    }
};

TEST_F(Base64CoderTest, EncodesLastGroupWithPadding) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // Lengths 1 to 6 meet each remainder modulo 3 twice: 1 gives two padding characters, 2 gives
    // one, 0 gives none. "f" is 0x66, bits 011001 10, filled up with zeros to 011001 100000: 25
    // and 32, which are Z and g.
    constexpr Case kCases[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Encoded(c.bytes), c.text);
    }
    // The length is given because the first byte is zero. The bits 000000 001111 111111 111110 are
    // 0, 15, 63 and 62, so the text also shows the two characters of the alphabet that are neither
    // letters nor digits.
    const std::string binary("\x00\xFF\xFE", 3);
    EXPECT_EQ(Encoded(binary), "AP/+");
}

TEST_F(Base64CoderTest, EmptyInputIsFalseAndLeavesTheBufferEmpty) {
    VMemoryBuffer out;
    // The buffer starts with content, so its emptiness afterwards proves that the refused Encode
    // cleared it.
    ASSERT_TRUE(out.PutData(0, "junk", 4));
    EXPECT_FALSE(Base64Coder::Encode("x", 0, out, 0));
    EXPECT_EQ(out.GetDataSize(), 0u);
    EXPECT_EQ(out.GetDataPtr(), nullptr);
    EXPECT_FALSE(Base64Coder::Encode(nullptr, 3, out, 0));
    EXPECT_FALSE(Base64Coder::Decode(nullptr, 4, out, Base64Coder::eLenient));
    EXPECT_FALSE(Base64Coder::Decode("", 0, out, Base64Coder::eStrict));
}

TEST_F(Base64CoderTest, LineBreaksAfterEveryNGroupsButNeverAtTheEnd) {
    // 57 bytes are 19 groups of three, exactly one line of 76 characters, and get no break. 60
    // bytes are 20 groups: 80 characters plus one CR LF after the first 76, so 82.
    const std::string b57(57, 'a'), b60(60, 'a');
    const std::string t57 = Encoded(b57, 19);
    EXPECT_EQ(t57.size(), 76u);
    EXPECT_EQ(t57.find('\r'), std::string::npos);
    const std::string t60 = Encoded(b60, 19);
    // This must stop the test on failure, since substr throws when its start lies beyond the end
    // of the text.
    ASSERT_EQ(t60.size(), 82u);
    EXPECT_EQ(t60.substr(76, 2), "\r\n");
    EXPECT_EQ(t60.substr(0, 76), t57);
    // Without line breaks the same bytes give one line.
    EXPECT_EQ(Encoded(b60, 0).size(), 80u);
}

TEST_F(Base64CoderTest, DecodesRoundTripsOfAllByteValues) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    // 37 leaves 1 modulo 3, so the lengths 1, 38, 75 and so on pass through all three remainders
    // and thus all forms of padding.
    for (size_t n = 1; n <= bytes.size(); n += 37) {
        SCOPED_TRACE(n);
        const std::string part = bytes.substr(0, n);
        // With a break after three groups, texts of more than 9 bytes contain CR LF, so the
        // decoding has to be lenient.
        const std::string text = Encoded(part, 3);
        VMemoryBuffer out;
        ASSERT_TRUE(Base64Coder::Decode(text.data(), uint32_t(text.size()), out, Base64Coder::eLenient));
        EXPECT_EQ(Text(out), part);
    }
}

TEST_F(Base64CoderTest, WhiteSpaceIsRemovedOnlyInLenientMode) {
    const std::string text = "Zm9v\r\nYmFy";
    VMemoryBuffer out;
    EXPECT_TRUE(Base64Coder::Decode(text.data(), uint32_t(text.size()), out, Base64Coder::eLenient));
    EXPECT_EQ(Text(out), "foobar");
    EXPECT_FALSE(Base64Coder::Decode(text.data(), uint32_t(text.size()), out, Base64Coder::eStrict));

    // White space alone is a valid lenient text of no bytes: the answer is true, although the
    // result is empty.
    const std::string spaces = " \t \r\n ";
    EXPECT_TRUE(Base64Coder::Decode(spaces.data(), uint32_t(spaces.size()), out, Base64Coder::eLenient));
    EXPECT_EQ(out.GetDataSize(), 0u);
}

TEST_F(Base64CoderTest, RejectsInvalidTexts) {
    // The texts are std::string so that the last one keeps its zero byte. For the spare bits, take
    // "Zh==": h is 33, bits 100001, and its low four bits 0001 would belong to no decoded byte.
    const std::string kInvalid[] = {
        "Zm9",      // length not a multiple of 4
        "Zh==",     // "==" with nonzero low 4 bits in the second character
        "Zm9=",     // "=" with nonzero low 2 bits in the third character
        "Zm=v",     // "=" in third place, a letter in fourth
        "Z===",     // padding in second place
        "====",     // padding alone
        "Zm9vY===", // three padding characters
        "Zg==Zm9v", // padding before the last group
        "Zm9\xFF",  // 0xFF is outside the alphabet
        "Zm-v",     // URL alphabet is not accepted
        std::string("Zm\0v", 4),
    };
    for (const std::string& text : kInvalid) {
        SCOPED_TRACE(text);
        // A refused text leaves the output empty, never holding the bytes of a half-done decoding.
        for (Base64Coder::Conformance mode : {Base64Coder::eLenient, Base64Coder::eStrict}) {
            VMemoryBuffer out;
            EXPECT_FALSE(Base64Coder::Decode(text.data(), uint32_t(text.size()), out, mode));
            EXPECT_EQ(out.GetDataSize(), 0u);
        }
    }
}

TEST_F(Base64CoderTest, DigestTexts) {
    const uint8_t digest[] = {0x00, 0xAF, 0x9B};
    // The same string is used for all four calls and is not empty at the start, so each result
    // shows that the old text was replaced, not extended.
    VString text(L"stale");
    Base64Coder::DO_EncodeChecksumHexa(digest, 3, text);
    EXPECT_EQ(std::u16string(text.GetCPointer(), size_t(text.GetLength())), u"00af9b");
    // The bits of 00 AF 9B regroup as 000000 001010 111110 011011, that is 0, 10, 62 and 27: A, K,
    // + and b.
    Base64Coder::DO_EncodeChecksumBase64(digest, 3, text);
    EXPECT_EQ(std::u16string(text.GetCPointer(), size_t(text.GetLength())), u"AK+b");
    Base64Coder::DO_EncodeChecksumBase64(digest, 0, text);
    EXPECT_EQ(text.GetLength(), 0);
    Base64Coder::DO_EncodeChecksumHexa(digest, 0, text);
    EXPECT_EQ(text.GetLength(), 0);
}

TEST_F(Base64CoderTest, InverseTableMarksEverythingOutsideTheAlphabet) {
    // The table is read directly below, with no encoding or decoding before it in this test, so it
    // is initialised explicitly.
    Base64Coder::Init();
    int valid = 0;
    for (int i = 0; i < 256; ++i)
        valid += Base64Coder::sBase64Inverse[i] != 0xFF;
    EXPECT_EQ(valid, 64);
    // Padding has no value in the table, so a decoder has to treat it apart from the 64 digits.
    EXPECT_EQ(Base64Coder::sBase64Inverse[uint8_t('=')], 0xFF);
    EXPECT_EQ(Base64Coder::sBase64Inverse[uint8_t('/')], 63);
}

} // namespace
} // namespace corv
