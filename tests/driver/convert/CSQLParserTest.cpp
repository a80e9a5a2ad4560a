// Values between the library's kinds and the application's C types: every kind into every C type
// with the lengths, pieces and refusals the fetch reports, and every C type into its library value.
#include "driver/convert/CSQLParser.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include "driver/convert/CRowForm.h"
#include "driver/convert/DateTimeText.h"
#include "driver/convert/SQLStates.h"
#include "driver/convert/StringUtils.h"

#include "tests/support/NumericTestSupport.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace {

using corv::VString;
using corv::VValueSingle;
using driver_test::Numeric;
using Value = std::shared_ptr<VValueSingle>;

/// The library runs while a test does.
class CSQLParserTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture object for each test, so every test body runs against a
    // library started just before it. What a body declares is destroyed before TearDown runs, so
    // the values of its rows go while the library is still up. A library value at namespace scope
    // would be built before SetUp; keep such constants to plain types, as kIdentifierBytes does.
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

// The raw object bytes in the host's byte order, so the argument's exact type fixes both length
// and pattern: BytesOf(int16_t(-3)) is 2 bytes, BytesOf(2.5f) is 4 and BytesOf(2.5) is 8. Write
// the cast in a row even where the number alone would read the same.
template <class T> std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

/// The UTF-32 bytes of a text and its terminator.
std::string WideBytes(const std::wstring& text) {
    // The added 1 takes in the zero that c_str() guarantees. The totals in the tables count
    // wchar_t as 4 bytes: L"ab" gives 3 units and so 12 bytes.
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// The helper chosen decides the kind of the library value, and with it the conversion a row
// exercises: Long(7), Long8(7) and Decimal(L"7") hold one number but take different ways through
// the parser.
Value Text(const wchar_t* text) { return std::make_shared<VString>(text); }
Value Long(int32_t value) { return std::make_shared<corv::VLong>(value); }
Value Long8(int64_t value) { return std::make_shared<corv::VLong8>(value); }
Value Word(int16_t value) { return std::make_shared<corv::VWord>(value); }
Value Byte(int8_t value) { return std::make_shared<corv::VByte>(value); }
Value Boolean(bool value) { return std::make_shared<corv::VBoolean>(value); }
Value Real(double value) { return std::make_shared<corv::VReal>(value); }
// The digits come from text and not from a double, so a value such as 123.455, which no double
// holds exactly, reaches the rounding rows as the exact half they need.
Value Decimal(const wchar_t* text) {
    auto value = std::make_shared<corv::VFloat>();
    value->FromString(VString(text));
    return value;
}
Value Duration(int64_t milliseconds) { return std::make_shared<corv::VDuration>(milliseconds); }
// The fields are given as UTC. The rows expect the same fields back from a conversion, so a shift
// into a local time zone would show as a failed row.
Value Time(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
           int16_t millisecond) {
    auto time = std::make_shared<corv::VTime>();
    time->FromUTCTime(year, month, day, hour, minute, second, millisecond);
    return time;
}
// Callers such as Blob("\x01") pass a temporary string that is gone before the blob is read, so
// the rows depend on the blob keeping bytes of its own. The length goes along explicitly because
// the bytes may contain zeros.
Value Blob(const std::string& bytes) {
    return std::make_shared<corv::VBlobWithPtr>(bytes.data(), uint32_t(bytes.size()));
}
/// The identifier of the bytes 0x00, 0x11 ... 0xFF.
Value Identifier() {
    corv::VUUIDBuffer bytes;
    // For the 16 bytes of an identifier the largest product is 0x11 * 15 = 0xFF, so the cast to a
    // byte loses nothing. Sixteen different bytes make a swapped or reversed field visible in the
    // GUID rows.
    for (int i = 0; i < corv::VUUIDBuffer::kSize; ++i)
        bytes.fBytes[i] = uint8_t(0x11 * i);
    return std::make_shared<corv::VUUID>(bytes);
}
// The explicit 16 is needed because the first byte is zero and would otherwise end the string at
// length 0. The bytes equal those of Identifier(), so the row that refuses a blob as a GUID shows
// that the kind decides, not the length or the content.
const std::string kIdentifierBytes("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
// The value holds 7 before it is made NULL, so a conversion that overlooked the NULL state would
// deliver a visible 7 instead of the expected total of -1 and an untouched buffer.
Value Null() {
    auto value = std::make_shared<corv::VLong>(7);
    value->SetNull(true);
    return value;
}

/// The text of a library value in UTF-8, for the rows that check what a C value became.
std::string TextOf(const VValueSingle& value) {
    // The kind's own GetString makes the text, which is then encoded in UTF-8. The C string is
    // allocated for the caller and released here with free, which accepts a null pointer. A failed
    // encoding gives "<no text>", so the calling row fails with a readable mismatch instead of
    // reading through null.
    VString text;
    value.GetString(text);
    int32_t size = 0;
    char* bytes = StringUtils::CreateCString(corv::VTC_UTF8, text, &size);
    std::string out = bytes != nullptr ? bytes : "<no text>";
    std::free(bytes);
    return out;
}

/// The structure a conversion writes when no precision is given: the driver's default precision.
SQL_NUMERIC_STRUCT Delivered(int8_t scale, bool positive, uint64_t low, uint64_t high = 0) {
    SQL_NUMERIC_STRUCT numeric = Numeric(scale, positive, low, high);
    // The precision is one of the 19 bytes the rows compare, so it must be what the parser writes
    // when SetPrecision was not called. The loop at the end of the NUMERIC test shows that default
    // as 16.
    numeric.precision = SQLCHAR(kNumericDefaultPrecision);
    return numeric;
}

/// One library value converted into a C type, in a buffer of `capacity` bytes from `offset` on.
struct IntoC {
    const char* name;
    Value value;
    Eodbc3Type cType;
    // Matters for NUMERIC targets only; the rows of the other C types pass 0.
    int16_t scale;
    int32_t capacity;
    // Counted in bytes of the converted form, not of the library value. In the text of the blob 0A
    // FF 00 7F, offset 3 is the second F of "0AFF007F"; in wide text, offset 16 is the fifth
    // character.
    int64_t offset;
    CSQLParser::EConversion outcome;
    // The length of the whole converted form whatever the capacity and offset are: text counts its
    // terminator, so "abc" is 4 bytes narrow and 16 wide, while binary data has none. A NULL value
    // gives -1 and a refused conversion 0.
    int32_t total;
    /// The bytes the buffer holds afterwards.
    std::string held;
};

constexpr auto eConverted = CSQLParser::eConverted;
constexpr auto eOutOfRange = CSQLParser::eOutOfRange;
constexpr auto eNotConvertible = CSQLParser::eNotConvertible;
constexpr auto eInvalidCharacter = CSQLParser::eInvalidCharacter;

// Runs each row through a parser of its own and checks four things: the outcome, the length of the
// whole form, the bytes this piece holds, and that the rest of the buffer was left alone. A failed
// ASSERT returns from here, so the rows after it are not run; a failed EXPECT lets the table go
// on.
void ExpectConversions(const IntoC* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const IntoC& row = rows[i];
        SCOPED_TRACE(row.name);
        // A buffer of the application, with a pattern past the capacity to see that nothing goes beyond it.
        unsigned char buffer[96];
        // The fill is renewed for each row, so bytes left by an earlier row cannot pass for the
        // output of this one.
        std::memset(buffer, 0xA5, sizeof buffer);
        CSQLParser parser;
        parser.SetCType(row.cType);
        // The C type and the target buffer are set before the value is given, because _Init with a
        // value does the conversion at once and writes into the adopted buffer.
        ASSERT_TRUE(parser._AdoptBuffer(buffer, row.capacity));
        EXPECT_EQ(parser._Init(*row.value, row.scale, row.offset), row.outcome);
        EXPECT_EQ(parser.GetTotalLength(), row.total);
        // An ASSERT, because the next checks read and skip exactly this many bytes. The held
        // length includes a text's terminator: "abcdef" cut to a capacity of 4 holds "abc" and a
        // zero, so 4 of its 7 bytes. For a NULL or refused value it is 0.
        ASSERT_EQ(parser.GetHeldLength(), int32_t(row.held.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), row.held.size()), row.held);
        // The check starts right after the held bytes and not at the capacity, so unused room
        // inside the capacity must stay untouched too. With 22 bytes for wide text 20 are held,
        // and bytes 20 and 21 must still show the pattern.
        for (size_t b = row.held.size(); b < sizeof buffer; ++b)
            ASSERT_EQ(buffer[b], 0xA5) << "byte " << b << " was written";
    }
}

// A piece of text is at most capacity - 1 characters and a terminator. "abcdef" into 4 bytes gives
// "abc" at offset 0 and "def" at offset 3, both with the total 7. A capacity of 1 leaves room for
// the terminator alone. An offset past the end, 9 in a text of 3, writes nothing at all, not even
// a terminator, and still counts as converted.
TEST_F(CSQLParserTest, ValuesBecomeTextWithTheirTerminatorCutToTheBuffer) {
    const std::string empty;
    // A decimal whose text fills 64 bytes, 65 with its terminator.
    const std::string long64 = "12345678901234567890123456789012.3456789012345678901234567890123";
    // The characters are digits and a point, so widening them one by one is enough. 32 digits, the
    // point and 31 digits make the 64; the row that reads from offset 45 with 16 bytes gets the 15
    // characters 45 to 59 and a terminator.
    const Value decimal64 = Decimal(std::wstring(long64.begin(), long64.end()).c_str());
    // The expected total is the written length plus one, times 4 for wide text. 1.0 / 3 is written
    // in 18 characters, so its total is 19, and a capacity of 8 takes it 7 at a time. The lowest
    // double needs 24 characters and fills its 25 bytes exactly. A decimal without a fraction
    // keeps ".0", so 7 is "7.0" and wide 16 bytes. The last character of the emoji row is a single
    // wchar_t, giving 3 units and 12 bytes.
    const IntoC rows[] = {
        {"a text", Text(L"abc"), eODBC_CHAR, 0, 64, 0, eConverted, 4, std::string("abc\0", 4)},
        {"an empty text", Text(L""), eODBC_CHAR, 0, 64, 0, eConverted, 1, std::string(1, '\0')},
        {"a text in UTF-8", Text(L"\u00e9t\u00e9"), eODBC_CHAR, 0, 64, 0, eConverted, 6,
         std::string("\xc3\xa9t\xc3\xa9\0", 6)},
        {"a cut text", Text(L"abcdef"), eODBC_CHAR, 0, 4, 0, eConverted, 7, std::string("abc\0", 4)},
        {"the next piece", Text(L"abcdef"), eODBC_CHAR, 0, 4, 3, eConverted, 7, std::string("def\0", 4)},
        {"a piece past the end", Text(L"abc"), eODBC_CHAR, 0, 4, 9, eConverted, 4, empty},
        {"room for the terminator only", Text(L"abc"), eODBC_CHAR, 0, 1, 0, eConverted, 4, std::string(1, '\0')},
        {"an integer", Long(-5), eODBC_CHAR, 0, 64, 0, eConverted, 3, std::string("-5\0", 3)},
        {"a long long", Long8(5000000000), eODBC_CHAR, 0, 64, 0, eConverted, 11, std::string("5000000000\0", 11)},
        {"a Boolean is a bit's digit", Boolean(true), eODBC_CHAR, 0, 64, 0, eConverted, 2, std::string("1\0", 2)},
        {"a false Boolean", Boolean(false), eODBC_CHAR, 0, 64, 0, eConverted, 2, std::string("0\0", 2)},
        {"a real", Real(2.5), eODBC_CHAR, 0, 64, 0, eConverted, 4, std::string("2.5\0", 4)},
        // A real's text is the shortest that reads back as the same double, at most a double's display size.
        {"a real of every digit it needs", Real(0.1 + 0.2), eODBC_CHAR, 0, 64, 0, eConverted, 20,
         std::string("0.30000000000000004\0", 20)},
        {"the lowest real in its display size", Real(-std::numeric_limits<double>::max()), eODBC_CHAR, 0, 25, 0,
         eConverted, 25, std::string("-1.7976931348623157E+308\0", 25)},
        {"the smallest subnormal real", Real(std::numeric_limits<double>::denorm_min()), eODBC_CHAR, 0, 64, 0,
         eConverted, 7, std::string("5E-324\0", 7)},
        {"a cut real", Real(1.0 / 3), eODBC_CHAR, 0, 8, 0, eConverted, 19, std::string("0.33333\0", 8)},
        {"the next piece of a real", Real(1.0 / 3), eODBC_CHAR, 0, 8, 7, eConverted, 19, std::string("3333333\0", 8)},
        {"a wide real", Real(1e16 + 2), eODBC_WCHAR, 0, 96, 0, eConverted, 72, WideBytes(L"10000000000000002")},
        {"a decimal", Decimal(L"-123.455"), eODBC_CHAR, 0, 64, 0, eConverted, 9, std::string("-123.455\0", 9)},
        {"a decimal of 64 characters", decimal64, eODBC_CHAR, 0, 96, 0, eConverted, 65, long64 + '\0'},
        {"a piece of a decimal of 64 characters", decimal64, eODBC_CHAR, 0, 16, 45, eConverted, 65,
         long64.substr(45, 15) + '\0'},
        // A decimal no longer than a double's display size in one notation or the other, every digit kept.
        {"a decimal of 24 characters", Decimal(L"-1234567890123456789.123"), eODBC_CHAR, 0, 64, 0, eConverted, 25,
         std::string("-1234567890123456789.123\0", 25)},
        {"a large decimal in scientific notation", Decimal(L"1e300"), eODBC_CHAR, 0, 64, 0, eConverted, 9,
         std::string("1.0E+300\0", 9)},
        {"a small one", Decimal(L"-0.0000000000000000000000025"), eODBC_CHAR, 0, 64, 0, eConverted, 9,
         std::string("-2.5E-24\0", 9)},
        {"a wide one", Decimal(L"1e300"), eODBC_WCHAR, 0, 64, 0, eConverted, 36, WideBytes(L"1.0E+300")},
        {"a wide text", Text(L"ab"), eODBC_WCHAR, 0, 64, 0, eConverted, 12, WideBytes(L"ab")},
        {"a wide decimal", Decimal(L"7"), eODBC_WCHAR, 0, 64, 0, eConverted, 16, WideBytes(L"7.0")},
        {"a character beyond 16 bits is one unit", Text(L"a\U0001F600"), eODBC_WCHAR, 0, 64, 0, eConverted, 12,
         WideBytes(L"a\U0001F600")},
        {"NULL", Null(), eODBC_CHAR, 0, 64, 0, eConverted, -1, empty},
    };
    ExpectConversions(rows, std::size(rows));
}

// Both the capacity and the offset are rounded down to whole 4-byte characters. A capacity of 22
// counts as 5 units, 4 characters and the zero; an offset of 18 counts as character 4. Below 4
// bytes not even the zero fits and nothing is written, yet the outcome is a conversion with the
// full total of 44.
TEST_F(CSQLParserTest, WideTextGoesIntoByteCountedBuffersInWholeCharacters) {
    const Value ten = Text(L"0123456789");
    // The pieces follow each other at offsets 0, 16 and 32. The step is 16 and not the 20 bytes
    // written, because the terminator of a piece is not part of the text; stepping by the capacity
    // would skip a character at every piece.
    const IntoC rows[] = {
        {"20 bytes hold 4 characters and a zero", ten, eODBC_WCHAR, 0, 20, 0, eConverted, 44, WideBytes(L"0123")},
        {"the next piece begins at byte 16", ten, eODBC_WCHAR, 0, 20, 16, eConverted, 44, WideBytes(L"4567")},
        {"the last piece ends with the text's own zero", ten, eODBC_WCHAR, 0, 20, 32, eConverted, 44, WideBytes(L"89")},
        {"22 bytes take whole characters only", ten, eODBC_WCHAR, 0, 22, 0, eConverted, 44, WideBytes(L"0123")},
        {"an offset inside a character starts at that character", ten, eODBC_WCHAR, 0, 20, 18, eConverted, 44,
         WideBytes(L"4567")},
        {"4 bytes hold the zero alone", ten, eODBC_WCHAR, 0, 4, 0, eConverted, 44, WideBytes(L"")},
        {"3 bytes hold nothing", ten, eODBC_WCHAR, 0, 3, 0, eConverted, 44, std::string()},
    };
    ExpectConversions(rows, std::size(rows));
}

TEST_F(CSQLParserTest, NumbersGoIntoIntegerTargetsOrAreOutOfRange) {
    const std::string none;
    // The two refusals mean different things. A text that is not a number from end to end, such as
    // "12abc" or "1e", is eInvalidCharacter, while a proper number too large for the target, such
    // as "99999999999" for LONG, is eOutOfRange. In both the total is 0 and nothing is written.
    // The capacity is 8 even for narrow targets, so a write wider than the type would be caught.
    const IntoC rows[] = {
        {"a long into LONG", Long(-5), eODBC_INTEGER, 0, 8, 0, eConverted, 4, BytesOf(int32_t(-5))},
        {"a long long into SBIGINT", Long8(-5000000000), eODBC_BIGINT, 0, 8, 0, eConverted, 8,
         BytesOf(int64_t(-5000000000))},
        {"a word into TINYINT", Word(-128), eODBC_TINYINT, 0, 8, 0, eConverted, 1, BytesOf(int8_t(-128))},
        {"255 fits an unsigned TINYINT", Word(255), eODBC_TINYINT, 0, 8, 0, eConverted, 1, BytesOf(uint8_t(255))},
        {"256 fits no TINYINT", Word(256), eODBC_TINYINT, 0, 8, 0, eOutOfRange, 0, none},
        {"-129 fits no TINYINT", Word(-129), eODBC_TINYINT, 0, 8, 0, eOutOfRange, 0, none},
        {"a byte into SHORT", Byte(-3), eODBC_SMALLINT, 0, 8, 0, eConverted, 2, BytesOf(int16_t(-3))},
        {"a Boolean into LONG", Boolean(true), eODBC_INTEGER, 0, 8, 0, eConverted, 4, BytesOf(int32_t(1))},
        {"5000000000 fits no LONG", Long8(5000000000), eODBC_INTEGER, 0, 8, 0, eOutOfRange, 0, none},
        {"4294967295 fits an unsigned LONG", Long8(4294967295), eODBC_INTEGER, 0, 8, 0, eConverted, 4,
         BytesOf(uint32_t(4294967295u))},
        {"a real is truncated", Real(-3.99), eODBC_SMALLINT, 0, 8, 0, eConverted, 2, BytesOf(int16_t(-3))},
        {"a large real fits no SBIGINT", Real(1e30), eODBC_BIGINT, 0, 8, 0, eOutOfRange, 0, none},
        {"a decimal is truncated", Decimal(L"-123.999"), eODBC_INTEGER, 0, 8, 0, eConverted, 4, BytesOf(int32_t(-123))},
        {"2^64 - 1 fits an unsigned SBIGINT", Decimal(L"18446744073709551615"), eODBC_BIGINT, 0, 8, 0, eConverted, 8,
         BytesOf(uint64_t(18446744073709551615u))},
        {"2^64 fits no SBIGINT", Decimal(L"18446744073709551616"), eODBC_BIGINT, 0, 8, 0, eOutOfRange, 0, none},
        {"-2^63 fits SBIGINT", Decimal(L"-9223372036854775808"), eODBC_BIGINT, 0, 8, 0, eConverted, 8,
         BytesOf(INT64_MIN)},
        {"a huge decimal", Decimal(L"1e400"), eODBC_SMALLINT, 0, 8, 0, eOutOfRange, 0, none},
        {"a text is read as a number", Text(L" 42.9"), eODBC_INTEGER, 0, 8, 0, eConverted, 4, BytesOf(int32_t(42))},
        {"a text beyond 32 bits", Text(L"99999999999"), eODBC_INTEGER, 0, 8, 0, eOutOfRange, 0, none},
        {"a text that is no number is refused", Text(L"abc"), eODBC_SMALLINT, 0, 8, 0, eInvalidCharacter, 0, none},
        {"a number followed by more is no number", Text(L"12abc"), eODBC_INTEGER, 0, 8, 0, eInvalidCharacter, 0, none},
        {"an exponent without digits is no number", Text(L"1e"), eODBC_BIGINT, 0, 8, 0, eInvalidCharacter, 0, none},
        {"a NULL value writes nothing", Null(), eODBC_INTEGER, 0, 8, 0, eConverted, -1, none},
    };
    ExpectConversions(rows, std::size(rows));
}

// BIT takes any number and tells whether its whole part is non-zero: -9 and the text "12" give 1,
// while 0.5 is cut to 0 first. BINARY takes a real as its 8 raw bytes or not at all: with room for
// 7 it is out of range, where a blob would have been cut into pieces.
TEST_F(CSQLParserTest, NumbersGoIntoBitRealAndBinaryTargets) {
    // Apart from -0.1, which stays a double throughout, the reals that are delivered hold exactly
    // in float and double, so comparing raw bytes is not upset by rounding. The text "1,5" is
    // refused because a comma is no decimal point.
    const IntoC rows[] = {
        {"a real into BINARY is its eight bytes", Real(-0.1), eODBC_BINARY, 0, 16, 0, eConverted, 8, BytesOf(-0.1)},
        {"a real into BINARY too short for them", Real(1.5), eODBC_BINARY, 0, 7, 0, eOutOfRange, 0, ""},
        {"a decimal has no bytes of its own", Decimal(L"1.5"), eODBC_BINARY, 0, 16, 0, eNotConvertible, 0, ""},
        {"a non-zero integer is 1", Long(-9), eODBC_BIT, 0, 8, 0, eConverted, 1, std::string(1, '\1')},
        {"zero is 0", Long8(0), eODBC_BIT, 0, 8, 0, eConverted, 1, std::string(1, '\0')},
        {"a real below 1 is 0", Real(0.5), eODBC_BIT, 0, 8, 0, eConverted, 1, std::string(1, '\0')},
        {"a text of a number", Text(L"12"), eODBC_BIT, 0, 8, 0, eConverted, 1, std::string(1, '\1')},
        {"a decimal into FLOAT", Decimal(L"2.5"), eODBC_REAL, 0, 8, 0, eConverted, 4, BytesOf(2.5f)},
        {"a long into DOUBLE", Long(-7), eODBC_DOUBLE, 0, 8, 0, eConverted, 8, BytesOf(-7.0)},
        {"a text into DOUBLE", Text(L"1.25e2"), eODBC_DOUBLE, 0, 8, 0, eConverted, 8, BytesOf(125.0)},
        {"a text that is no number into DOUBLE", Text(L"1,5"), eODBC_DOUBLE, 0, 8, 0, eInvalidCharacter, 0, ""},
        {"a text that is no number into BIT", Text(L"yes"), eODBC_BIT, 0, 8, 0, eInvalidCharacter, 0, ""},
    };
    ExpectConversions(rows, std::size(rows));
}

// The value bytes hold the magnitude times ten to the scale, rounded with halves going away from
// zero, and the sign stands apart. 123.455 at scale 2 is 12345.5 and becomes 12346; -123.455 gives
// the same 12346 with the sign cleared. The scale is kept between 0 and 15, so 20 acts as 15 and
// -2 as 0.
TEST_F(CSQLParserTest, NumericTargetsAreRoundedToTheirScaleHalvesUp) {
    const std::string none;
    // The range check applies to the scaled number. 2^128 - 1 fits the 16 value bytes at scale 0
    // and one more does not; 1e37 would fit alone, but scale 2 makes it 1e39, beyond 2^128. The 19
    // bytes are precision, scale, sign and the 16 value bytes.
    const IntoC rows[] = {
        {"123.455 at scale 2", Decimal(L"123.455"), eODBC_NUMERIC, 2, 19, 0, eConverted, 19,
         BytesOf(Delivered(2, true, 12346))},
        {"123.454 at scale 2", Decimal(L"123.454"), eODBC_NUMERIC, 2, 19, 0, eConverted, 19,
         BytesOf(Delivered(2, true, 12345))},
        {"-123.455 keeps its sign and rounds away from zero", Decimal(L"-123.455"), eODBC_NUMERIC, 2, 19, 0, eConverted,
         19, BytesOf(Delivered(2, false, 12346))},
        {"scale 0", Decimal(L"2.5"), eODBC_NUMERIC, 0, 19, 0, eConverted, 19, BytesOf(Delivered(0, true, 3))},
        {"a scale above 15 is 15", Long(1), eODBC_NUMERIC, 20, 19, 0, eConverted, 19,
         BytesOf(Delivered(15, true, 1000000000000000))},
        {"a negative scale is 0", Decimal(L"7.6"), eODBC_NUMERIC, -2, 19, 0, eConverted, 19,
         BytesOf(Delivered(0, true, 8))},
        {"a text", Text(L"-0.125"), eODBC_NUMERIC, 3, 19, 0, eConverted, 19, BytesOf(Delivered(3, false, 125))},
        {"a real", Real(0.1), eODBC_NUMERIC, 1, 19, 0, eConverted, 19, BytesOf(Delivered(1, true, 1))},
        {"all 16 value bytes", Decimal(L"340282366920938463463374607431768211455"), eODBC_NUMERIC, 0, 19, 0, eConverted,
         19, BytesOf(Delivered(0, true, ~uint64_t(0), ~uint64_t(0)))},
        {"beyond 16 value bytes", Decimal(L"340282366920938463463374607431768211456"), eODBC_NUMERIC, 0, 19, 0,
         eOutOfRange, 0, none},
        {"the scale counts", Decimal(L"1e37"), eODBC_NUMERIC, 2, 19, 0, eOutOfRange, 0, none},
        {"a real that is no number", Real(std::numeric_limits<double>::infinity()), eODBC_NUMERIC, 2, 19, 0,
         eOutOfRange, 0, none},
    };
    ExpectConversions(rows, std::size(rows));
    // A precision given is the one the structure tells, up to the 38 digits its value bytes hold.
    for (const auto& [given, told] : {std::pair<int16_t, int>{10, 10}, {38, 38}, {60, 38}, {0, 16}, {-3, 16}}) {
        SCOPED_TRACE(given);
        SQL_NUMERIC_STRUCT numeric{};
        CSQLParser parser;
        parser.SetCType(eODBC_NUMERIC);
        // Set before the conversion, since the structure is filled during _Init. 10 and 38 are
        // told as given, 60 is lowered to 38, and 0 and -3 count as not given and tell the default
        // of 16.
        parser.SetPrecision(given);
        ASSERT_TRUE(parser._AdoptBuffer(&numeric, sizeof numeric));
        ASSERT_EQ(parser._Init(*Decimal(L"1.5"), 1, 0), eConverted);
        EXPECT_EQ(int(numeric.precision), told);
        EXPECT_EQ(int(numeric.scale), 1);
        // 1.5 at scale 1 is the integer 15, and val starts with its least significant byte. The
        // precision given changes what the structure tells, not the number it carries.
        EXPECT_EQ(int(numeric.val[0]), 15);
    }
}

// Two digits make one byte, and the total and the offset count the resulting bytes, without a
// terminator. "00112233" is 4 bytes: a capacity of 3 takes 00 11 22, and offset 3 then gives 33.
// An odd digit at the end has no partner and is dropped without a refusal, so "123" gives the
// single byte 12.
TEST_F(CSQLParserTest, TextsGiveBinaryBytesFromTheirHexadecimalDigits) {
    const IntoC rows[] = {
        {"lower-case digits", Text(L"0aff"), eODBC_BINARY, 0, 16, 0, eConverted, 2, std::string("\x0a\xff", 2)},
        {"upper-case digits", Text(L"C0DE"), eODBC_BINARY, 0, 16, 0, eConverted, 2, std::string("\xc0\xde", 2)},
        {"an odd last digit is left", Text(L"123"), eODBC_BINARY, 0, 16, 0, eConverted, 1, std::string("\x12", 1)},
        {"a cut value", Text(L"00112233"), eODBC_BINARY, 0, 3, 0, eConverted, 4, std::string("\x00\x11\x22", 3)},
        {"the next piece", Text(L"00112233"), eODBC_BINARY, 0, 3, 3, eConverted, 4, std::string("\x33", 1)},
    };
    ExpectConversions(rows, std::size(rows));
}

// The milliseconds appear only when they are not zero, so the length varies: 3723004 is 1 h, 2
// min, 3 s and 4 ms, written "01:02:03.004" with a total of 13, while 3723000 gives "01:02:03"
// with 9. Hours are not folded into days, so 26 hours stay "26", and a sign adds one character in
// front.
TEST_F(CSQLParserTest, DurationsAreTextOfHoursMinutesAndSeconds) {
    const IntoC rows[] = {
        {"with milliseconds", Duration(3723004), eODBC_CHAR, 0, 64, 0, eConverted, 13,
         std::string("01:02:03.004\0", 13)},
        {"without", Duration(3723000), eODBC_CHAR, 0, 64, 0, eConverted, 9, std::string("01:02:03\0", 9)},
        {"beyond a day the hours go on", Duration(26 * 3600000 + 5), eODBC_CHAR, 0, 64, 0, eConverted, 13,
         std::string("26:00:00.005\0", 13)},
        {"a negative one keeps its sign", Duration(-1500), eODBC_CHAR, 0, 64, 0, eConverted, 14,
         std::string("-00:00:01.500\0", 14)},
        {"wide", Duration(61000), eODBC_WCHAR, 0, 64, 0, eConverted, 36, WideBytes(L"00:01:01")},
    };
    ExpectConversions(rows, std::size(rows));
}

// The form has a fixed width: 19 characters and the terminator make 20, and milliseconds, written
// only when not zero, add a point and three digits for 24. The year is padded to four digits, so
// 987 is "0987". Midnight is written out, so a fetched time does not change its shape with its
// value.
TEST_F(CSQLParserTest, TimesAreTextInTheTimestampFormOfODBC) {
    const IntoC rows[] = {
        {"a time at midnight keeps its time of day", Time(2024, 2, 29, 0, 0, 0, 0), eODBC_CHAR, 0, 64, 0, eConverted,
         20, std::string("2024-02-29 00:00:00\0", 20)},
        {"a time of day follows the date", Time(987, 12, 1, 13, 4, 5, 0), eODBC_CHAR, 0, 64, 0, eConverted, 20,
         std::string("0987-12-01 13:04:05\0", 20)},
        {"milliseconds come last", Time(2024, 2, 29, 0, 0, 0, 7), eODBC_CHAR, 0, 64, 0, eConverted, 24,
         std::string("2024-02-29 00:00:00.007\0", 24)},
        {"a short buffer takes a terminated piece", Time(2024, 2, 29, 13, 14, 15, 678), eODBC_CHAR, 0, 8, 0, eConverted,
         24, std::string("2024-02\0", 8)},
        {"wide", Time(2024, 2, 29, 0, 0, 0, 0), eODBC_WCHAR, 0, 128, 0, eConverted, 80,
         WideBytes(L"2024-02-29 00:00:00")},
    };
    ExpectConversions(rows, std::size(rows));
}

// A time and a duration within a day are written as DateTimeText writes a timestamp and a time of day for a parameter:
// the fetched text and the parameter's text of the same fields are one and the same.
TEST_F(CSQLParserTest, FetchedTimesAndParametersShareOneTextForm) {
    // The fractions are nanoseconds in whole milliseconds: 0, 999 and 10. A finer fraction would
    // not survive in the library's time, and the two texts would differ for that reason alone.
    const TIMESTAMP_STRUCT stamps[] = {
        {2024, 2, 29, 0, 0, 0, 0},
        {1, 1, 1, 23, 59, 59, 999000000},
        {9999, 12, 31, 12, 0, 5, 10000000},
    };
    for (const TIMESTAMP_STRUCT& stamp : stamps) {
        // The expected text comes from the code that writes parameters, not from a literal, so a
        // change of the form on one side only fails here.
        const std::string expected = TextOf(DateTimeText::TextOf(eODBC_TYPE_TIMESTAMP, &stamp));
        SCOPED_TRACE(expected);
        const Value time = Time(stamp.year, int16_t(stamp.month), int16_t(stamp.day), int16_t(stamp.hour),
                                int16_t(stamp.minute), int16_t(stamp.second), int16_t(stamp.fraction / 1000000));
        // The same time of day as a count of milliseconds, for the duration. 12:00:05 with
        // 10000000 ns is 43205 s and 10 ms, which makes 43205010. Hours, minutes and seconds of
        // the stamps stay within a day, where the duration's text and the clock's text can agree.
        const int64_t ofDay = ((stamp.hour * 60 + stamp.minute) * 60 + stamp.second) * 1000 + stamp.fraction / 1000000;
        const std::string clock =
            TextOf(DateTimeText::ClockText(TIME_STRUCT{stamp.hour, stamp.minute, stamp.second}, stamp.fraction));
        // make_pair drops the const of its arguments, so both entries are a pair of Value and
        // string and can share one braced list. The time is compared with the timestamp text and
        // the duration with the clock text.
        for (const auto& [value, text] : {std::make_pair(time, expected), std::make_pair(Duration(ofDay), clock)}) {
            for (const Eodbc3Type cType : {eODBC_CHAR, eODBC_WCHAR}) {
                CSQLParser parser;
                parser.SetCType(cType);
                // No buffer is adopted, so the parser keeps the converted text itself.
                // CreateVValue then reads that text back into a library string, which lets one
                // comparison serve both the narrow and the wide form.
                ASSERT_EQ(parser._Init(*value, 0, 0), eConverted);
                // CreateVValue hands over a new object that the caller must delete, hence the
                // unique_ptr here and wherever it is called in these tests.
                const std::unique_ptr<VValueSingle> delivered(parser.CreateVValue());
                ASSERT_NE(delivered, nullptr);
                EXPECT_EQ(TextOf(*delivered), text);
            }
        }
    }
}

// The refusal depends on the kind alone and comes as eNotConvertible, even where the milliseconds
// would fit the target: a duration of 3999 is not read as 3 or 3999. A text that merely fails to
// parse gets eInvalidCharacter instead.
TEST_F(CSQLParserTest, TimesAndDurationsAreNoNumbers) {
    // ODBC converts no date or time into a number.
    const std::string none;
    const IntoC rows[] = {
        {"a duration into LONG", Duration(3999), eODBC_INTEGER, 0, 8, 0, eNotConvertible, 0, none},
        {"a duration into DOUBLE", Duration(1500), eODBC_DOUBLE, 0, 8, 0, eNotConvertible, 0, none},
        {"a duration into NUMERIC", Duration(1234), eODBC_NUMERIC, 3, 19, 0, eNotConvertible, 0, none},
        {"a time into SBIGINT", Time(2000, 1, 1, 0, 0, 1, 0), eODBC_BIGINT, 0, 8, 0, eNotConvertible, 0, none},
        {"a time into BIT", Time(2000, 1, 1, 0, 0, 1, 0), eODBC_BIT, 0, 8, 0, eNotConvertible, 0, none},
    };
    ExpectConversions(rows, std::size(rows));
}

// The structure asked for selects the fields: 13:14:15.678 into TIME drops the milliseconds, and
// TIMESTAMP carries them as 678000000 ns. A duration fills only the day and the smaller fields of
// a timestamp, with year and month 0, and gives TIME what is left beyond whole days. The total is
// the structure's size, 6 or 16 bytes.
TEST_F(CSQLParserTest, TimesAndDurationsFillDateAndTimeStructures) {
    const Value time = Time(2024, 2, 29, 13, 14, 15, 678);
    // 2 days and 3 hours are 51 hours, with 4 minutes 3064 minutes, and 5006 ms add 5 s and 6 ms.
    // As a time of day this is 03:04:05, the 2 days being left out.
    const Value duration = Duration(((2 * 24 + 3) * 60 + 4) * 60000 + 5006);
    const std::string none;
    // A text may have spaces around it or be an escape clause, and its parts are picked as those
    // of a time are: a timestamp text gives its date or its time of day, and a date alone gives a
    // timestamp at midnight. Well-formed text with impossible fields, such as 2023-02-30 or
    // 25:00:00, is eInvalidCharacter like plain words. A negative duration has a kind that goes
    // into TIME but a value that does not, so it is eOutOfRange.
    const IntoC rows[] = {
        {"the date of a time", time, eODBC_TYPE_DATE, 0, 16, 0, eConverted, 6, BytesOf(DATE_STRUCT{2024, 2, 29})},
        {"the time of a time", time, eODBC_TYPE_TIME, 0, 16, 0, eConverted, 6, BytesOf(TIME_STRUCT{13, 14, 15})},
        {"a whole time", time, eODBC_TYPE_TIMESTAMP, 0, 16, 0, eConverted, 16,
         BytesOf(TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 678000000})},
        {"a duration has no date", duration, eODBC_TYPE_DATE, 0, 16, 0, eNotConvertible, 0, none},
        {"the time of day of a duration", duration, eODBC_TYPE_TIME, 0, 16, 0, eConverted, 6,
         BytesOf(TIME_STRUCT{3, 4, 5})},
        {"a whole duration", duration, eODBC_TYPE_TIMESTAMP, 0, 16, 0, eConverted, 16,
         BytesOf(TIMESTAMP_STRUCT{0, 0, 2, 3, 4, 5, 6000000})},
        {"a negative duration has no time of day", Duration(-1000), eODBC_TYPE_TIME, 0, 16, 0, eOutOfRange, 0, none},
        {"an integer is no date", Long8(20240229), eODBC_TYPE_DATE, 0, 16, 0, eNotConvertible, 0, none},
        {"a real is no timestamp", Real(0), eODBC_TYPE_TIMESTAMP, 0, 16, 0, eNotConvertible, 0, none},
        {"a Boolean is no time", Boolean(true), eODBC_TYPE_TIME, 0, 16, 0, eNotConvertible, 0, none},
        {"a blob is no date", Blob("\x01"), eODBC_TYPE_DATE, 0, 16, 0, eNotConvertible, 0, none},
        {"a date text", Text(L" 2024-02-29 "), eODBC_TYPE_DATE, 0, 16, 0, eConverted, 6,
         BytesOf(DATE_STRUCT{2024, 2, 29})},
        {"a timestamp text", Text(L"2024-02-29 13:14:15.678"), eODBC_TYPE_TIMESTAMP, 0, 16, 0, eConverted, 16,
         BytesOf(TIMESTAMP_STRUCT{2024, 2, 29, 13, 14, 15, 678000000})},
        {"a date's escape clause", Text(L"{d '1999-12-31'}"), eODBC_TYPE_TIMESTAMP, 0, 16, 0, eConverted, 16,
         BytesOf(TIMESTAMP_STRUCT{1999, 12, 31, 0, 0, 0, 0})},
        {"a time text", Text(L"01:02:03"), eODBC_TYPE_TIME, 0, 16, 0, eConverted, 6, BytesOf(TIME_STRUCT{1, 2, 3})},
        {"a text that is no date", Text(L"abc"), eODBC_TYPE_DATE, 0, 16, 0, eInvalidCharacter, 0, none},
        {"a day the calendar does not have", Text(L"2023-02-30"), eODBC_TYPE_DATE, 0, 16, 0, eInvalidCharacter, 0,
         none},
        {"a text that is no time", Text(L"noon"), eODBC_TYPE_TIME, 0, 16, 0, eInvalidCharacter, 0, none},
        {"the time of day of a timestamp text", Text(L"2024-02-29 13:14:15"), eODBC_TYPE_TIME, 0, 16, 0, eConverted, 6,
         BytesOf(TIME_STRUCT{13, 14, 15})},
        {"the date of a timestamp text", Text(L"2024-02-29 13:14:15"), eODBC_TYPE_DATE, 0, 16, 0, eConverted, 6,
         BytesOf(DATE_STRUCT{2024, 2, 29})},
        {"an hour that no day has", Text(L"25:00:00"), eODBC_TYPE_TIME, 0, 16, 0, eInvalidCharacter, 0, none},
    };
    ExpectConversions(rows, std::size(rows));
}

// The fields are unsigned and hold magnitudes; the sign is carried only by interval_sign. The
// fraction is in nanoseconds, so 6 ms is passed as 6000000.
SQL_INTERVAL_STRUCT Interval(bool negative, SQLUINTEGER day, SQLUINTEGER hour, SQLUINTEGER minute, SQLUINTEGER second,
                             SQLUINTEGER fraction) {
    // The rows compare the structure as one run of 28 bytes, so it starts zeroed rather than with
    // whatever its storage held.
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    interval.intval.day_second = {day, hour, minute, second, fraction};
    return interval;
}

// The sign is taken off first and the magnitude split into fields: -(3600000 + 1) ms is hour 1 and
// fraction 1000000 with the sign set. Plain numbers count seconds, so -90 is minus 1 minute 30 and
// 1.5 is 1 s and 500000000 ns. Hours in a text carry into days here, 26:00:01.5 being 1 day and 2
// hours, although the text of a duration lets them run on.
TEST_F(CSQLParserTest, IntervalsCarryTheirSign) {
    // INT64_MAX / 10 fits 64 bits as seconds but not after the step to milliseconds, a factor of
    // 1000. The row expects that to be found as out of range, not to wrap into a plausible
    // interval.
    const IntoC rows[] = {
        {"a duration", Duration(((2 * 24 + 3) * 60 + 4) * 60000 + 5006), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0,
         eConverted, 28, BytesOf(Interval(false, 2, 3, 4, 5, 6000000))},
        {"a negative duration", Duration(-(3600000 + 1)), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0, eConverted, 28,
         BytesOf(Interval(true, 0, 1, 0, 0, 1000000))},
        {"seconds of an integer", Long(-90), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0, eConverted, 28,
         BytesOf(Interval(true, 0, 0, 1, 30, 0))},
        {"seconds of a real", Real(1.5), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0, eConverted, 28,
         BytesOf(Interval(false, 0, 0, 0, 1, 500000000))},
        {"more seconds than milliseconds can count", Long8(INT64_MAX / 10), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0,
         eOutOfRange, 0, std::string()},
        {"a text of hours, minutes and seconds", Text(L"26:00:01.5"), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0,
         eConverted, 28, BytesOf(Interval(false, 1, 2, 0, 1, 500000000))},
        {"a text that is no interval", Text(L"soon"), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0, eInvalidCharacter, 0,
         std::string()},
        {"a time is no interval", Time(2000, 1, 1, 0, 0, 1, 0), eODBC_INTERVAL_DAY_TO_SECOND, 0, 32, 0, eNotConvertible,
         0, std::string()},
    };
    ExpectConversions(rows, std::size(rows));
}

TEST_F(CSQLParserTest, DateTimeAndIntervalStructuresBecomeTimesAndDurations) {
    struct Row {
        const char* name;
        // Each row holds a finished parser built by the constructor for its C structure, so the
        // loop only has to ask for the value.
        CSQLParser parser;
        corv::ValueKind kind;
        int64_t milliseconds;
    };
    // The expected times count milliseconds on a day scale where 2000-01-01 is day 2451544.
    // Nanoseconds are cut to milliseconds: 1 s and 2999999 ns give 1002. A TIME of 25 hours is
    // accepted because it becomes a duration. In the last row the cast to int64_t comes before the
    // multiplication; 25 * (2^32 - 1) hours in milliseconds is about 3.9e17, which fits 64 bits
    // but not 32.
    const Row rows[] = {
        {"a date is a time at midnight", CSQLParser(DATE_STRUCT{2000, 1, 2}), corv::VK_TIME,
         int64_t(2451545) * 86400000},
        {"a timestamp with milliseconds", CSQLParser(TIMESTAMP_STRUCT{2000, 1, 1, 0, 0, 1, 2999999}), corv::VK_TIME,
         int64_t(2451544) * 86400000 + 1002},
        {"a time is a duration", CSQLParser(TIME_STRUCT{25, 1, 2}), corv::VK_DURATION, 25 * 3600000 + 62000},
        {"an interval", CSQLParser(Interval(false, 1, 2, 3, 4, 5000000)), corv::VK_DURATION,
         ((24 + 2) * 60 + 3) * 60000 + 4005},
        {"a negative interval", CSQLParser(Interval(true, 0, 0, 0, 1, 0)), corv::VK_DURATION, -1000},
        {"every field at its largest", CSQLParser(Interval(false, UINT32_MAX, UINT32_MAX, 0, 0, 0)), corv::VK_DURATION,
         (int64_t(UINT32_MAX) * 24 + UINT32_MAX) * 3600000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<VValueSingle> value(row.parser.CreateVValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
        // One accessor gives the milliseconds of both kinds, so the number alone would not tell a
        // time from a duration; the kind is checked first.
        EXPECT_EQ(value->GetLong8OrMilliSeconds(), row.milliseconds);
    }
    // A date that is none gives no time.
    const std::unique_ptr<VValueSingle> invalid(CSQLParser(DATE_STRUCT{2023, 2, 29}).CreateVValue());
    // 2023 is no leap year, so February 29 does not exist. The answer is an object that is NULL,
    // not a null pointer; the pointer is null where there is no value to make, as for
    // SQL_NULL_DATA.
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->IsNull());
}

// A blob's text has two digits a byte, and pieces are cut between characters, not bytes: offset 3
// of "0AFF007F" starts in the middle of the byte FF and gives "F00". For wide text, capacity 14
// counts as 3 units and offset 8 as character 2, giving "FF" and a zero. As BINARY the same blob
// has no terminator, so 3 bytes of room take 3 bytes.
TEST_F(CSQLParserTest, BlobsAreHexadecimalTextAndIdentifiersGUIDs) {
    const Value blob = Blob(std::string("\x0a\xff\x00\x7f", 4));
    // A GUID text may have braces, hyphens and digits of either case, but must come to 32
    // hexadecimal digits. Written out, an identifier has 36 characters, so its total is 37 narrow
    // and 148 wide. The wide row has 96 bytes, which is 24 units: 23 characters in 92 bytes, then
    // the zero.
    const IntoC rows[] = {
        {"a blob as text", blob, eODBC_CHAR, 0, 64, 0, eConverted, 9, std::string("0AFF007F\0", 9)},
        {"a blob as wide text", blob, eODBC_WCHAR, 0, 64, 0, eConverted, 36, WideBytes(L"0AFF007F")},
        {"an empty blob as text", Blob(""), eODBC_CHAR, 0, 64, 0, eConverted, 1, std::string(1, '\0')},
        {"a piece of a blob's text", blob, eODBC_CHAR, 0, 4, 3, eConverted, 9, std::string("F00\0", 4)},
        {"the last piece of it", blob, eODBC_CHAR, 0, 4, 6, eConverted, 9, std::string("7F\0", 3)},
        {"a piece of a blob's wide text", blob, eODBC_WCHAR, 0, 14, 8, eConverted, 36, WideBytes(L"FF")},
        {"a blob as bytes", blob, eODBC_BINARY, 0, 64, 0, eConverted, 4, std::string("\x0a\xff\x00\x7f", 4)},
        {"a piece of a blob", blob, eODBC_BINARY, 0, 3, 0, eConverted, 4, std::string("\x0a\xff\x00", 3)},
        {"the rest of it", blob, eODBC_BINARY, 0, 3, 3, eConverted, 4, std::string("\x7f", 1)},
        // The structure's first three fields read the bytes as the text does, most significant first.
        {"an identifier as GUID", Identifier(), eODBC_GUID, 0, 16, 0, eConverted, 16,
         BytesOf(SQLGUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}})},
        {"an identifier's text as GUID", Text(L"{00112233-4455-6677-8899-aabbccddeeff}"), eODBC_GUID, 0, 16, 0,
         eConverted, 16,
         BytesOf(SQLGUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}})},
        {"a text of 31 digits is no GUID", Text(L"0011223344556677889AABBCCDDEEFF"), eODBC_GUID, 0, 16, 0,
         eInvalidCharacter, 0, std::string()},
        {"a text of other characters is no GUID", Text(L"00112233445566778899AABBCCDDEEFG"), eODBC_GUID, 0, 16, 0,
         eInvalidCharacter, 0, std::string()},
        // As text, an identifier is the 36 characters with hyphens that ODBC writes a GUID as.
        {"an identifier as text", Identifier(), eODBC_CHAR, 0, 64, 0, eConverted, 37,
         std::string("00112233-4455-6677-8899-AABBCCDDEEFF\0", 37)},
        {"an identifier as wide text", Identifier(), eODBC_WCHAR, 0, 96, 0, eConverted, 148,
         WideBytes(L"00112233-4455-6677-8899-AABBCCDDEEFF").substr(0, 92) + std::string(4, '\0')},
        {"an identifier as text in pieces", Identifier(), eODBC_CHAR, 0, 10, 9, eConverted, 37,
         std::string("4455-6677\0", 10)},
    };
    ExpectConversions(rows, std::size(rows));
}

TEST_F(CSQLParserTest, AFormBeyondTwoGibibytesIsRefusedWithNothingWritten) {
    // 256 MiB of bytes as wide text: 536,870,913 characters of four bytes, beyond what a conversion delivers. Its
    // text is not made: the blob's bytes are the only memory the test takes.
    auto blob = std::make_shared<corv::VBlobWithPtr>();
    // Two digits a byte make 2^29 characters and a terminator; times 4 that is 2147483652 bytes,
    // just past the 2147483647 an int32_t total can tell. A smaller blob would fit and would not
    // reach the refusal.
    ASSERT_EQ(blob->SetSize(uint32_t(1) << 28), corv::VE_OK);
    // The second row shows that the length of the whole form decides, not the piece: a piece of 64
    // bytes from offset 4096 would fit the buffer easily and is refused all the same.
    const IntoC rows[] = {
        {"bytes as wide text", blob, eODBC_WCHAR, 0, 64, 0, CSQLParser::eNoRoom, 0, std::string()},
        {"a later piece of them", blob, eODBC_WCHAR, 0, 64, 4096, CSQLParser::eNoRoom, 0, std::string()},
    };
    ExpectConversions(rows, std::size(rows));
    // Ties the outcome to what the application sees: for a fetched value, lack of room is reported
    // as HY001, the ODBC state for a memory allocation error.
    EXPECT_EQ(SQLStates::ConversionFailure(CSQLParser::eNoRoom, EConversionSubject::eFetchedValue).first, eHY001);
}

// The capacities would hold the targets named, so a refusal here comes from the pair of kind and C
// type. Neighbouring pairs show how narrow the rule is: a blob is no GUID even with the right 16
// bytes, and an identifier or a long does not go into BINARY although a real does.
TEST_F(CSQLParserTest, KindsWithoutAWayIntoACTypeAreRefused) {
    const std::string none;
    // SQL_C_DEFAULT is not resolved to a type at this level, so a caller has to choose the
    // concrete C type first. A number outside the enumeration, here 1234, is refused in the same
    // way.
    const IntoC rows[] = {
        {"a long is no GUID", Long(1), eODBC_GUID, 0, 16, 0, eNotConvertible, 0, none},
        {"a blob is no GUID", Blob(kIdentifierBytes), eODBC_GUID, 0, 16, 0, eNotConvertible, 0, none},
        {"an identifier is no binary", Identifier(), eODBC_BINARY, 0, 16, 0, eNotConvertible, 0, none},
        {"a blob is no number", Blob("\x01"), eODBC_INTEGER, 0, 8, 0, eNotConvertible, 0, none},
        {"an identifier is no number", Identifier(), eODBC_BIGINT, 0, 8, 0, eNotConvertible, 0, none},
        {"a duration is no date", Duration(1), eODBC_TYPE_DATE, 0, 16, 0, eNotConvertible, 0, none},
        {"a long is no binary", Long(1), eODBC_BINARY, 0, 16, 0, eNotConvertible, 0, none},
        {"SQL_C_DEFAULT is no C type", Long(1), eODBC_DEFAULT, 0, 16, 0, eNotConvertible, 0, none},
        {"an unknown C type", Long(1), Eodbc3Type(1234), 0, 16, 0, eNotConvertible, 0, none},
    };
    ExpectConversions(rows, std::size(rows));
}

/// One C value loaded into the parser and the library value it becomes.
struct FromC {
    const char* name;
    Eodbc3Type cType;
    std::string bytes;
    // As ODBC passes it: a number of bytes, SQL_NTS for a text that ends at its zero, or
    // SQL_NULL_DATA. C types of a fixed size do not look at the number, so their rows pass 0 or a
    // deliberately wrong one such as 99.
    int64_t length;
    /// The kind of the value made, 0 for none.
    corv::ValueKind kind;
    /// Its text form.
    const char* text;
};

// Loads each C value and compares the kind and the UTF-8 text of the library value it becomes.
// With copy false the parser reads the row's own bytes in place; that works because the row
// outlives both the parser and the call that makes the value.
void ExpectValues(const FromC* rows, size_t count, bool copy) {
    for (size_t i = 0; i < count; ++i) {
        const FromC& row = rows[i];
        SCOPED_TRACE(row.name);
        CSQLParser parser;
        ASSERT_TRUE(parser._Init(row.cType, row.bytes.data(), row.length, copy));
        const std::unique_ptr<VValueSingle> value(parser.CreateVValue());
        // Kind 0 stands for a null pointer, which is stricter than a NULL value: the parser must
        // make no object at all.
        if (row.kind == 0) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
        EXPECT_EQ(TextOf(*value), row.text);
    }
}

// A text ends at its length or at the first zero, whichever comes first: "ab", a zero and "cd"
// with length 5 is "ab". Wide lengths are cut to whole characters, so 7 bytes are one character
// and 3 are none. A length of 0 gives an empty value, not NULL. TINYINT reads 0xFF as -1 here,
// while the fetch also lets 255 into it.
TEST_F(CSQLParserTest, CValuesBecomeLibraryValues) {
    // FLOAT and DOUBLE become different kinds: a float is the library's real, a double its
    // decimal, VK_FLOAT. A NUMERIC is its integer divided by ten to the scale, so 12345 at scale 2
    // with a minus sign is -123.45, and 12 at scale -3 is 12000.
    const FromC rows[] = {
        {"a text", eODBC_CHAR, std::string("abc\0", 4), SQL_NTS, corv::VK_STRING, "abc"},
        {"a text up to its zero", eODBC_CHAR, std::string("ab\0cd", 5), 5, corv::VK_STRING, "ab"},
        {"a text without a zero", eODBC_CHAR, "abcd", 3, corv::VK_STRING, "abc"},
        {"a length shorter than a character is the empty text", eODBC_WCHAR, WideBytes(L"ab"), 3, corv::VK_STRING, ""},
        {"no character is the empty text", eODBC_CHAR, "ab", 0, corv::VK_STRING, ""},
        {"no wide character is the empty text", eODBC_WCHAR, WideBytes(L"ab"), 0, corv::VK_STRING, ""},
        {"no byte is the empty blob", eODBC_BINARY, "ab", 0, corv::VK_BLOB, ""},
        {"SQL_NULL_DATA is no value", eODBC_CHAR, "ab", SQL_NULL_DATA, 0, ""},
        {"a wide text", eODBC_WCHAR, WideBytes(L"x\U0001F600"), SQL_NTS, corv::VK_STRING, "x\xf0\x9f\x98\x80"},
        {"a wide text of 7 bytes is one character", eODBC_WCHAR, WideBytes(L"yz"), 7, corv::VK_STRING, "y"},
        {"BIT", eODBC_BIT, std::string(1, '\2'), 0, corv::VK_BOOLEAN, "true"},
        {"TINYINT is signed", eODBC_TINYINT, std::string(1, '\xff'), 0, corv::VK_BYTE, "-1"},
        {"SHORT", eODBC_SMALLINT, BytesOf(int16_t(-300)), 99, corv::VK_WORD, "-300"},
        {"LONG", eODBC_INTEGER, BytesOf(int32_t(70000)), 1, corv::VK_LONG, "70000"},
        {"SBIGINT", eODBC_BIGINT, BytesOf(int64_t(-5000000000)), 0, corv::VK_LONG8, "-5000000000"},
        {"FLOAT is a real", eODBC_REAL, BytesOf(2.5f), 0, corv::VK_REAL, "2.5"},
        {"DOUBLE is a decimal", eODBC_DOUBLE, BytesOf(0.1), 0, corv::VK_FLOAT, "0.1"},
        // Of every digit the double needs, beyond the 15 the library's decimal of a double keeps.
        {"DOUBLE of 17 digits", eODBC_DOUBLE, BytesOf(0.1 + 0.2), 0, corv::VK_FLOAT, "0.30000000000000004"},
        {"DOUBLE of 2^53", eODBC_DOUBLE, BytesOf(0x1p53), 0, corv::VK_FLOAT, "9007199254740992.0"},
        {"NUMERIC", eODBC_NUMERIC, BytesOf(Numeric(2, false, 12345)), 0, corv::VK_FLOAT, "-123.45"},
        {"NUMERIC of a negative scale", eODBC_NUMERIC, BytesOf(Numeric(-3, true, 12)), 0, corv::VK_FLOAT, "12000.0"},
        {"NUMERIC of all 16 bytes", eODBC_NUMERIC, BytesOf(Numeric(38, true, ~uint64_t(0), ~uint64_t(0))), 0,
         corv::VK_FLOAT, "3.40282366920938463463374607431768211455"},
        {"GUID: its fields as the text reads them", eODBC_GUID,
         BytesOf(SQLGUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}), 0,
         corv::VK_UUID, "00112233445566778899AABBCCDDEEFF"},
        {"no library value for SQL_C_DEFAULT", eODBC_DEFAULT, BytesOf(int32_t(1)), 4, 0, ""},
    };
    // The table runs twice because a copied value and one used in place take different ways to
    // their length and terminator but have to give the same library value.
    ExpectValues(rows, std::size(rows), true);
    ExpectValues(rows, std::size(rows), false);
}

// Checks the length the parser reports for loaded data. A copied text gains a terminator when it
// lacks one, so 2 bytes count as 3; a text used in place belongs to the application and cannot be
// extended, so it stays at 2. Fixed types take their own size whatever length is given.
TEST_F(CSQLParserTest, LoadingCValues) {
    struct Row {
        const char* name;
        Eodbc3Type cType;
        const void* data;
        int64_t length;
        bool copy;
        int32_t total;
    };
    const char text[] = "abcd";
    const wchar_t wide[] = L"abcd";
    const std::string large(5000, 'x');
    // The remaining 13 bytes are zero. All 16 must exist although the row gives the length 3,
    // because the parser reads a GUID at its full size.
    const unsigned char guid[16] = {1, 2, 3};
    // For a C type of fixed size, a missing data pointer is not NULL: the TIMESTAMP row expects 16
    // bytes, loaded as zeros. NULL is told by SQL_NULL_DATA alone, with the total -1. A negative
    // binary length other than that gives an empty value.
    const Row rows[] = {
        {"SQL_NULL_DATA is NULL", eODBC_CHAR, text, SQL_NULL_DATA, true, -1},
        {"SQL_NTS counts the zero", eODBC_CHAR, text, SQL_NTS, true, 5},
        {"a copied text without a zero gets one", eODBC_CHAR, text, 2, true, 3},
        {"a text used in place keeps its length", eODBC_CHAR, text, 2, false, 2},
        {"a wide text counts 4 bytes a character", eODBC_WCHAR, wide, SQL_NTS, true, 20},
        {"a wide text without a zero gets one", eODBC_WCHAR, wide, 8, true, 12},
        {"a length shorter than a character is nothing", eODBC_WCHAR, wide, 3, true, 0},
        {"a fixed type takes its own size", eODBC_INTEGER, text, 1, true, 4},
        {"a GUID reads its 16 bytes", eODBC_GUID, guid, 3, true, 16},
        {"no data is zero bytes", eODBC_TYPE_TIMESTAMP, nullptr, 0, true, 16},
        {"a binary length below 1 is no data", eODBC_BINARY, text, -5, true, 0},
        {"a text larger than the inline buffer is copied whole", eODBC_CHAR, large.c_str(), SQL_NTS, true, 5001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSQLParser parser;
        ASSERT_TRUE(parser._Init(row.cType, row.data, row.length, row.copy));
        EXPECT_EQ(parser.GetTotalLength(), row.total);
        // A NULL has the total -1 but holds 0 bytes, hence the maximum.
        EXPECT_EQ(parser.GetHeldLength(), std::max(row.total, 0));
    }
    // Binary data is a blob of the bytes given.
    const std::string bytes("\x00\x01\xfe", 3);
    for (const bool copy : {true, false}) {
        CSQLParser binary;
        // The first byte is zero, so reading the data as a text would give nothing; only the
        // length of 3 tells its end. Both ways of loading, copied and in place, must yield the
        // same blob.
        ASSERT_TRUE(binary._Init(eODBC_BINARY, bytes.data(), 3, copy));
        const std::unique_ptr<VValueSingle> blob(binary.CreateVValue());
        ASSERT_NE(blob, nullptr);
        ASSERT_EQ(blob->GetValueInfo()->GetKind(), corv::VK_BLOB);
        // The cast is sound only because the kind was asserted just before; if a different kind
        // came back, the ASSERT would have left the test already.
        const auto& made = static_cast<const corv::VBlob&>(*blob);
        EXPECT_EQ(std::string(static_cast<const char*>(made.GetDataPtr()), made.GetSize()), bytes);
    }
    CSQLParser parser;
    // The length check in the table shows that 5001 bytes are held. Here the text is also turned
    // back into a library value, so its content beyond the inline buffer is checked as well.
    ASSERT_TRUE(parser._Init(eODBC_CHAR, large.c_str(), SQL_NTS, true));
    const std::unique_ptr<VValueSingle> value(parser.CreateVValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(TextOf(*value), large) << "nothing of a long parameter is lost";
}

// Each constructor picks the C type from its argument. Unsigned integers become the signed library
// kind of the same width, so uint16_t 65535 is the word -1. Text is decoded with the character set
// passed in: the byte E9 in Windows-1252 comes out as C3 A9 in UTF-8.
TEST_F(CSQLParserTest, ConstructorsFromCValuesAndCopies) {
    struct Row {
        const char* name;
        CSQLParser parser;
        corv::ValueKind kind;
        const char* text;
    };
    const Row rows[] = {
        {"bool", CSQLParser(true), corv::VK_BOOLEAN, "true"},
        {"signed char", CSQLParser(static_cast<signed char>(-2)), corv::VK_BYTE, "-2"},
        {"unsigned short", CSQLParser(uint16_t(65535)), corv::VK_WORD, "-1"},
        {"int32", CSQLParser(int32_t(-8)), corv::VK_LONG, "-8"},
        {"uint64", CSQLParser(uint64_t(9)), corv::VK_LONG8, "9"},
        {"float", CSQLParser(0.5f), corv::VK_REAL, "0.5"},
        {"double", CSQLParser(0.5), corv::VK_FLOAT, "0.5"},
        {"text", CSQLParser(corv::VTC_WIN_1252, "caf\xe9"), corv::VK_STRING, "caf\xc3\xa9"},
        {"wide text", CSQLParser(corv::VTC_UTF8, L"w"), corv::VK_STRING, "w"},
        {"numeric", CSQLParser(Numeric(1, true, 5)), corv::VK_FLOAT, "0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both entries of the list are copies of the row's parser, so the loop checks that a copy
        // holds everything needed to make the value, text included.
        for (const CSQLParser& parser : {row.parser, CSQLParser(row.parser)}) {
            const std::unique_ptr<VValueSingle> value(parser.CreateVValue());
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
            EXPECT_EQ(TextOf(*value), row.text);
        }
    }
    // The parser is a temporary that ends with this statement, so the value must not refer to
    // anything inside it when it is read afterwards.
    const std::unique_ptr<VValueSingle> number(CSQLParser(int32_t(77)).CreateVValue());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetLong(), 77);
    EXPECT_EQ(CSQLParser().CreateVValue(), nullptr) << "an empty parser makes no value";
}

/// One value delivered straight into a buffer, and whether the direct path takes it.
struct Direct {
    const char* name;
    Value value;
    Eodbc3Type cType;
    corv::CharSet charSet;
    int32_t capacity;
    // False means the direct path declines the row, not that the conversion fails: long into char
    // is false here and still goes through the general conversion.
    bool direct;
};

/// The form the cache keeps for a value of the row's kind, and the value's stream form.
ERowForm FormOf(const VValueSingle& value, std::string* outForm) {
    corv::VPtrStream stream;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns one. The callers check the returned form instead.
    EXPECT_EQ(stream.OpenWriting(), corv::VE_OK);
    EXPECT_EQ(value.WriteToStream(&stream, 0), corv::VE_OK);
    // The form is taken whole above: closing has nothing to add.
    (void)stream.CloseWriting();
    // Copied out because the stream and its memory end with this function.
    outForm->assign(static_cast<const char*>(stream.GetDataPtr()), size_t(stream.GetSize()));
    // The names cross over: the library's VK_FLOAT is its decimal, and VK_REAL its double. Bytes,
    // Booleans, durations and identifiers fall to eNone, so their rows test only the direct path
    // from the object.
    switch (value.GetValueInfo()->GetKind()) {
    case corv::VK_WORD:
        return ERowForm::eWord;
    case corv::VK_LONG:
        return ERowForm::eLong;
    case corv::VK_LONG8:
        return ERowForm::eLong8;
    case corv::VK_REAL:
        return ERowForm::eReal;
    case corv::VK_TIME:
        return ERowForm::eTime;
    case corv::VK_STRING:
        return ERowForm::eText;
    case corv::VK_FLOAT:
        return ERowForm::eDecimal;
    default:
        return ERowForm::eNone;
    }
}

/// The value's stream form, where the cache keeps it, is delivered as the value itself was: the same outcome,
/// bytes and total (a decimal's number only from the object). An odd address shows that the form needs no
/// alignment.
void CheckFormDelivery(const Direct& row, bool directTaken, const unsigned char* direct, int32_t directTotal) {
    std::string form;
    const ERowForm kind = FormOf(*row.value, &form);
    // The leading space moves the form one byte on from the start of the string's storage. The
    // string has to stay alive and unchanged to the end of the function, because bytes and,
    // further down, cells point into it.
    std::string placed = " " + form;
    const auto* bytes = reinterpret_cast<const uint8_t*>(placed.data()) + 1;
    int64_t units = 0;
    // Measures how many bytes the form takes, with 0 meaning that it is not kept. The number of
    // units comes back too but is not checked here.
    const uint32_t size = MeasureRowForm(kind, bytes, int64_t(form.size()), INT32_MAX, &units);
    // The cast to VString is reached only when the kind is text, which the && guarantees. An empty
    // text is left out of the cache like a kind without a form, although the object itself can go
    // straight.
    const bool empty = kind == ERowForm::eText && static_cast<const VString&>(*row.value).GetLength() == 0;
    if (kind == ERowForm::eNone || empty) {
        EXPECT_EQ(size, 0u) << "the cache keeps no form of this value";
        return;
    }
    ASSERT_EQ(size, form.size()) << "the cache keeps the whole form";
    // One byte less at hand must give 0 and not a shorter size; otherwise a delivery would later
    // read past the end of the kept bytes.
    EXPECT_EQ(MeasureRowForm(kind, bytes, int64_t(form.size()) - 1, INT32_MAX, &units), 0u)
        << "a form cut by the end of the bytes at hand is not kept";
    unsigned char fromForm[64];
    std::memset(fromForm, 0xA5, sizeof fromForm);
    int32_t total = -7;
    // The delivery function is looked up by the kind of form, then called with the same target the
    // object had. The total starts at -7, a length no delivery gives, so a value left there is
    // recognisable.
    const bool taken = CSQLParser::FormDeliveryOf(kind)(bytes, row.cType, row.charSet, fromForm, row.capacity, &total);
    // The one place where object and form part: a decimal goes into DOUBLE or REAL straight from
    // the object but not from its form. Such a row is expected as not taken here even when its
    // direct flag is true.
    const bool number = kind == ERowForm::eDecimal && (row.cType == eODBC_DOUBLE || row.cType == eODBC_REAL);
    EXPECT_EQ(taken, directTaken && !number);
    if (taken) {
        EXPECT_EQ(total, directTotal);
        // All 64 bytes are compared, pattern included, so the form must also leave the same bytes
        // untouched as the object did.
        EXPECT_EQ(std::memcmp(fromForm, direct, sizeof fromForm), 0);
    }
    // The delivery of a row holding the form, after a NULL cell, writes the same bytes and the length without the
    // terminator, or leaves the cell over with nothing written.
    unsigned char fromRow[64];
    std::memset(fromRow, 0xA5, sizeof fromRow);
    SQLLEN length = -7;
    CSQLParser::FormTarget target;
    // The column is a zero-based index into cells: 0 is the NULL put in front and 1 the form under
    // test. A delivery that ignored the column would find the null pointer.
    target.fColumn = 1;
    target.fCType = row.cType;
    target.fSize = row.capacity;
    // The size of the terminator, taken off the total to give the length ODBC reports:
    // "abcdefghij" has the total 11 and the length 10, wide "abc" 16 and 12. Other types have no
    // terminator and use 0.
    target.fUnit = row.cType == eODBC_CHAR ? 1 : row.cType == eODBC_WCHAR ? int64_t(sizeof(wchar_t)) : 0;
    target.fData = reinterpret_cast<char*>(fromRow);
    target.fOctetLength = &length;
    target.fIndicator = nullptr;
    const uint8_t* const cells[] = {nullptr, bytes};
    const ERowForm kinds[] = {ERowForm::eLong, kind};
    // The answer has one bit for each target left over, so with a single target it is 0 when
    // delivered and 1 when not.
    EXPECT_EQ(CSQLParser::DeliverRowForms(cells, kinds, 2, &target, 1, row.charSet, 0), taken ? 0u : 1u);
    // Holds in both cases: if the form was taken, both buffers carry the same bytes, and if not,
    // both still show nothing but the pattern.
    EXPECT_EQ(std::memcmp(fromRow, fromForm, sizeof fromRow), 0);
    EXPECT_EQ(length, taken ? SQLLEN(total - target.fUnit) : SQLLEN(-7));
}

// The direct path writes exactly what the general conversion writes into the same buffer (bytes, total length),
// or leaves the value to it untouched: every pair it takes, at the edges of the ranges and the buffer sizes.
TEST_F(CSQLParserTest, DirectDeliveryMatchesTheGeneralConversion) {
    constexpr corv::CharSet kUTF8 = corv::VTC_UTF8;
    // The direct path takes a value only when it goes in whole. Ten characters need 11 bytes; with
    // 10 the general conversion has to cut them. Narrow text must be ASCII and the character set
    // UTF-8, while wide text may use another set but nothing beyond the basic plane. Lengths of 4,
    // 6, 8 and more cover runs of four units with and without a tail, and the number rows stand in
    // pairs at each side of a limit, such as 65535 and 65536 for SMALLINT.
    const Direct rows[] = {
        {"long into integer", Long(-123456), eODBC_INTEGER, kUTF8, 4, true},
        {"long into bigint", Long(INT32_MIN), eODBC_BIGINT, kUTF8, 8, true},
        {"long into smallint, unsigned top", Long(65535), eODBC_SMALLINT, kUTF8, 2, true},
        {"long into smallint, beyond", Long(65536), eODBC_SMALLINT, kUTF8, 2, false},
        {"long into smallint, lowest", Long(-32768), eODBC_SMALLINT, kUTF8, 2, true},
        {"long into smallint, below", Long(-32769), eODBC_SMALLINT, kUTF8, 2, false},
        {"word into tinyint, unsigned top", Word(255), eODBC_TINYINT, kUTF8, 1, true},
        {"word into tinyint, beyond", Word(256), eODBC_TINYINT, kUTF8, 1, false},
        {"word into tinyint, lowest", Word(-128), eODBC_TINYINT, kUTF8, 1, true},
        {"word into tinyint, below", Word(-129), eODBC_TINYINT, kUTF8, 1, false},
        {"byte into integer", Byte(-5), eODBC_INTEGER, kUTF8, 4, true},
        {"long8 into integer, unsigned top", Long8(4294967295LL), eODBC_INTEGER, kUTF8, 4, true},
        {"long8 into integer, beyond", Long8(4294967296LL), eODBC_INTEGER, kUTF8, 4, false},
        {"long8 into integer, lowest", Long8(INT32_MIN), eODBC_INTEGER, kUTF8, 4, true},
        {"long8 into integer, below", Long8(int64_t(INT32_MIN) - 1), eODBC_INTEGER, kUTF8, 4, false},
        {"long8 into bigint, lowest", Long8(INT64_MIN), eODBC_BIGINT, kUTF8, 8, true},
        {"long8 into bigint, highest", Long8(INT64_MAX), eODBC_BIGINT, kUTF8, 8, true},
        {"long into a buffer too small", Long(7), eODBC_BIGINT, kUTF8, 4, false},
        {"word into smallint", Word(-2), eODBC_SMALLINT, kUTF8, 2, true},
        {"word into a smallint too small", Word(7), eODBC_SMALLINT, kUTF8, 1, false},
        {"long into an integer too small", Long(7), eODBC_INTEGER, kUTF8, 3, false},
        {"long8 into a bigint too small", Long8(7), eODBC_BIGINT, kUTF8, 7, false},
        {"real into integer", Real(3.7), eODBC_INTEGER, kUTF8, 4, false},
        {"text into integer", Text(L"12"), eODBC_INTEGER, kUTF8, 4, false},
        {"boolean into integer", Boolean(true), eODBC_INTEGER, kUTF8, 4, false},
        {"real into double", Real(-2.5e300), eODBC_DOUBLE, kUTF8, 8, true},
        {"real into float", Real(1.0 / 3.0), eODBC_REAL, kUTF8, 4, true},
        {"real into char", Real(0.1 + 0.2), eODBC_CHAR, kUTF8, 40, true},
        {"real into char, exactly", Real(-std::numeric_limits<double>::min()), eODBC_CHAR, kUTF8, 25, true},
        {"real into char, cut", Real(1.0 / 3.0), eODBC_CHAR, kUTF8, 18, false},
        {"real into char of another set", Real(2.5), eODBC_CHAR, corv::VTC_MAC_ROMAN, 40, false},
        {"real into wchar", Real(2.5), eODBC_WCHAR, kUTF8, 40, false},
        {"real into a double too small", Real(1.5), eODBC_DOUBLE, kUTF8, 7, false},
        {"long into double", Long(-77), eODBC_DOUBLE, kUTF8, 8, true},
        {"decimal into double", Decimal(L"12345.67"), eODBC_DOUBLE, kUTF8, 8, true},
        {"time into double", Time(2001, 2, 3, 4, 5, 6, 7), eODBC_DOUBLE, kUTF8, 8, false},
        {"time into timestamp", Time(2024, 2, 29, 23, 59, 58, 999), eODBC_TYPE_TIMESTAMP, kUTF8, 16, true},
        {"time into date", Time(1999, 12, 31, 12, 0, 0, 0), eODBC_TYPE_DATE, kUTF8, 6, true},
        {"time into a timestamp too small", Time(1999, 12, 31, 12, 0, 0, 0), eODBC_TYPE_TIMESTAMP, kUTF8, 15, false},
        {"time into time", Time(1999, 12, 31, 12, 0, 0, 0), eODBC_TYPE_TIME, kUTF8, 6, false},
        {"duration into timestamp", Duration(90061001), eODBC_TYPE_TIMESTAMP, kUTF8, 16, false},
        {"text into char", Text(L"abcdefghij"), eODBC_CHAR, kUTF8, 40, true},
        {"text into char, exactly", Text(L"abcdefghij"), eODBC_CHAR, kUTF8, 11, true},
        {"text into char, cut", Text(L"abcdefghij"), eODBC_CHAR, kUTF8, 10, false},
        {"empty text into char", Text(L""), eODBC_CHAR, kUTF8, 1, true},
        {"text beyond ASCII into char", Text(L"caf\u00e9"), eODBC_CHAR, kUTF8, 40, false},
        {"text into char of another set", Text(L"abc"), eODBC_CHAR, corv::VTC_MAC_ROMAN, 40, false},
        {"long text into char, runs of four and a tail", Text(L"0123456789abcdefghijklmnopqrstuvwxyz\x7f~ABCDE"),
         eODBC_CHAR, kUTF8, 64, true},
        {"long text into char, beyond ASCII after the first runs", Text(L"abcdefghij\u00e9klm"), eODBC_CHAR, kUTF8, 40,
         false},
        {"text into char, beyond ASCII in the tail", Text(L"abcd\u0080"), eODBC_CHAR, kUTF8, 40, false},
        {"text of six into char", Text(L"uvwxyz"), eODBC_CHAR, kUTF8, 7, true},
        {"text of eight into char", Text(L"01234567"), eODBC_CHAR, kUTF8, 9, true},
        {"text of four into wchar", Text(L"wxyz"), eODBC_WCHAR, kUTF8, 20, true},
        {"text into wchar", Text(L"caf\u00e9 \u4e2d"), eODBC_WCHAR, kUTF8, 40, true},
        {"long text into wchar, runs of four and a tail", Text(L"\ud7ff\ue000ab\u00e9d\u4e2dfgh\uffff"), eODBC_WCHAR,
         kUTF8, 64, true},
        {"text beyond the basic plane in a later run into wchar", Text(L"abcdef\U0001F600gh"), eODBC_WCHAR, kUTF8, 64,
         false},
        {"text into wchar, exactly", Text(L"abc"), eODBC_WCHAR, kUTF8, 16, true},
        {"text into wchar, cut", Text(L"abc"), eODBC_WCHAR, kUTF8, 15, false},
        {"text into wchar of another set", Text(L"abc"), eODBC_WCHAR, corv::VTC_MAC_ROMAN, 40, true},
        {"text beyond the basic plane into wchar", Text(L"a\U0001F600"), eODBC_WCHAR, kUTF8, 40, false},
        {"text into binary", Text(L"0A0B"), eODBC_BINARY, kUTF8, 40, false},
        {"decimal into char", Decimal(L"-12345.67"), eODBC_CHAR, kUTF8, 40, true},
        {"decimal into char, exactly", Decimal(L"0.5"), eODBC_CHAR, kUTF8, 4, true},
        {"zero decimal into char", Decimal(L"0"), eODBC_CHAR, kUTF8, 40, true},
        {"small decimal into char", Decimal(L"-0.000120"), eODBC_CHAR, kUTF8, 40, true},
        {"decimal with zeros before the point into char", Decimal(L"1200"), eODBC_CHAR, kUTF8, 40, true},
        {"decimal of a double's display size into char", Decimal(L"-1234567890123456789.123"), eODBC_CHAR, kUTF8, 64,
         true},
        {"decimal of many digits into char", Decimal(L"123456789012345678901234567890.123456789"), eODBC_CHAR, kUTF8,
         64, false},
        {"decimal into char, cut", Decimal(L"0.5"), eODBC_CHAR, kUTF8, 3, false},
        {"decimal into char of another set", Decimal(L"1.5"), eODBC_CHAR, corv::VTC_MAC_ROMAN, 40, false},
        {"decimal into wchar", Decimal(L"1.5"), eODBC_WCHAR, kUTF8, 40, false},
        {"long into char", Long(42), eODBC_CHAR, kUTF8, 40, false},
        {"time into char", Time(2001, 2, 3, 4, 5, 6, 7), eODBC_CHAR, kUTF8, 40, false},
        {"time at midnight into char", Time(2001, 2, 3, 0, 0, 0, 0), eODBC_CHAR, kUTF8, 40, false},
        {"time into wchar", Time(2001, 2, 3, 0, 0, 0, 0), eODBC_WCHAR, kUTF8, 64, false},
        {"duration into char", Duration(3723004), eODBC_CHAR, kUTF8, 40, false},
        {"identifier into char", Identifier(), eODBC_CHAR, kUTF8, 40, false},
        {"long into numeric", Long(42), eODBC_NUMERIC, kUTF8, 19, false},
        {"long into bit", Long(42), eODBC_BIT, kUTF8, 1, false},
    };
    for (const Direct& row : rows) {
        SCOPED_TRACE(row.name);
        unsigned char general[64];
        unsigned char direct[64];
        // Both buffers start with the same pattern, so the comparison at the end can cover all 64
        // bytes and also finds a byte that only one of the two paths wrote.
        std::memset(general, 0xA5, sizeof general);
        std::memset(direct, 0xA5, sizeof direct);
        int32_t total = -7;
        const bool taken = CSQLParser::DeliverDirect(*row.value, row.cType, row.charSet, direct, row.capacity, &total);
        EXPECT_EQ(taken, row.direct);
        // Placed before the branch so that declined rows are checked from their form too: a form
        // must not deliver what the object left over.
        CheckFormDelivery(row, taken, direct, total);
        if (!taken) {
            // A declined value must leave the total and the buffer as they were, because the
            // general conversion then starts on the same target. A half-written text or a changed
            // total would be a trace of the attempt.
            EXPECT_EQ(total, -7);
            EXPECT_EQ(std::memcmp(direct, std::string(sizeof direct, '\xA5').data(), sizeof direct), 0)
                << "the direct path wrote a value it left to the general one";
            continue;
        }
        CSQLParser parser;
        // The character set is given first, since the conversion to narrow text in the later _Init
        // depends on it.
        parser._Init(row.charSet);
        parser.SetCType(row.cType);
        ASSERT_TRUE(parser._AdoptBuffer(general, row.capacity));
        ASSERT_EQ(parser._Init(*row.value, 0, 0), eConverted);
        EXPECT_EQ(total, parser.GetTotalLength());
        // Equal lengths mean that the whole form fitted. The direct path has no way to report a
        // cut, so it must decline whenever the general one would cut.
        EXPECT_EQ(parser.GetHeldLength(), total) << "the general conversion cut what the direct one delivered whole";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(direct), sizeof direct),
                  std::string(reinterpret_cast<const char*>(general), sizeof general));
    }
}

// A row's forms go straight into their targets, a bind offset on in the buffers and the lengths, an indicator apart
// from its length set to 0; a NULL cell, a form that does not go, and a column beyond the row are left over with
// nothing written for them, each a bit of the answer in the order of the targets.
TEST_F(CSQLParserTest, ARowsFormsGoStraightAndTheOthersAreLeftOver) {
    std::string number;
    std::string ascii;
    std::string beyond;
    ASSERT_EQ(FormOf(corv::VLong(-5), &number), ERowForm::eLong);
    ASSERT_EQ(FormOf(VString(L"ab"), &ascii), ERowForm::eText);
    ASSERT_EQ(FormOf(VString(L"caf\u00e9"), &beyond), ERowForm::eText);
    // Gives a pointer into the string it is passed, so the three forms have to stay alive and
    // unchanged until the delivery below is done.
    auto bytesOf = [](const std::string& form) { return reinterpret_cast<const uint8_t*>(form.data()); };
    const uint8_t* const cells[] = {nullptr, bytesOf(number), nullptr, bytesOf(ascii), bytesOf(beyond)};
    const ERowForm kinds[] = {ERowForm::eLong, ERowForm::eLong, ERowForm::eText, ERowForm::eText, ERowForm::eText};
    // Added in bytes to the data, length and indicator addresses alike. In an array of 8-byte
    // SQLLEN, 16 bytes are two elements, which is why index 2 is the one set and checked below;
    // the other elements stay without a value and are not read. Each buffer of 32 bytes has 16
    // before the offset and 16 for the data.
    constexpr int64_t kOffset = 16;
    constexpr size_t kTargets = 5;
    char buffers[kTargets][32];
    SQLLEN lengths[kTargets][4];
    SQLLEN indicators[kTargets][4];
    std::memset(buffers, 0x5A, sizeof buffers);
    for (size_t t = 0; t < kTargets; ++t)
        lengths[t][2] = indicators[t][2] = -7;
    // The number, the NULL, the text of ASCII, the text beyond ASCII, and a column beyond the row's five.
    const struct {
        int32_t column;
        Eodbc3Type cType;
        bool apart;
    } wanted[] = {{1, eODBC_INTEGER, true},
                  {2, eODBC_CHAR, false},
                  {3, eODBC_CHAR, true},
                  {4, eODBC_CHAR, false},
                  {7, eODBC_INTEGER, false}};
    CSQLParser::FormTarget targets[kTargets];
    for (size_t t = 0; t < kTargets; ++t) {
        targets[t].fColumn = wanted[t].column;
        targets[t].fCType = wanted[t].cType;
        targets[t].fSize = 16;
        targets[t].fUnit = wanted[t].cType == eODBC_CHAR ? 1 : 0;
        targets[t].fData = buffers[t];
        targets[t].fOctetLength = lengths[t];
        // A null indicator stands for a target without one of its own. The targets that have one
        // must find 0 in it after a delivery, next to the length.
        targets[t].fIndicator = wanted[t].apart ? indicators[t] : nullptr;
    }
    // Bit t belongs to target t, not to its column: targets 1, 3 and 4 are left over, for the
    // NULL, the text beyond ASCII and column 7, which makes 2 + 8 + 16, or 0b11010. Bits 0 and 2
    // stay clear for the number and the ASCII text.
    EXPECT_EQ(CSQLParser::DeliverRowForms(cells, kinds, 5, targets, kTargets, corv::VTC_UTF8, kOffset),
              uint64_t(0b11010));
    int32_t delivered = 0;
    // Copied byte by byte, so reading the number does not depend on how the char array is aligned.
    std::memcpy(&delivered, buffers[0] + kOffset, sizeof delivered);
    EXPECT_EQ(delivered, -5);
    EXPECT_EQ(lengths[0][2], 4);
    EXPECT_EQ(indicators[0][2], 0);
    EXPECT_EQ(std::string(buffers[2] + kOffset, 3), std::string("ab\0", 3));
    // The length leaves out the terminator: three bytes are written and 2 is reported.
    EXPECT_EQ(lengths[2][2], 2);
    EXPECT_EQ(indicators[2][2], 0);
    // For a NULL cell too, neither length nor indicator is written. Reporting the NULL is left to
    // whoever handles the bits of the answer.
    for (const size_t t : {size_t(1), size_t(3), size_t(4)}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(std::string(buffers[t], sizeof buffers[t]), std::string(sizeof buffers[t], '\x5A'));
        EXPECT_EQ(lengths[t][2], -7);
        EXPECT_EQ(indicators[t][2], -7);
    }
    EXPECT_EQ(std::string(buffers[0], size_t(kOffset)), std::string(size_t(kOffset), '\x5A'))
        << "nothing before the offset";
}

// A text into CHAR goes straight only when every unit is ASCII: at every length the runs of units take, each is its
// byte and the terminator follows; a unit beyond ASCII at any place, first, among the runs or in the tail, leaves the
// text to the general conversion with nothing written, from the value and from its kept form alike.
TEST_F(CSQLParserTest, ATextIntoCharGoesStraightOnlyWhenEveryUnitIsASCII) {
    // Lengths from 1 to 40 pass through every remainder a run of units can leave, with room to
    // spare in the 64 bytes: the longest text takes 41 with its terminator.
    for (int32_t length = 1; length <= 40; ++length) {
        std::u16string ascii;
        // The units run from 0x21 to at most 0x7A, and the last is 0x7F, the highest ASCII unit,
        // so a limit set one too low is found at the end of every length.
        for (int32_t i = 0; i < length; ++i)
            ascii.push_back(char16_t(i == length - 1 ? 0x7F : 0x21 + (i * 7) % 90));
        // -1 stands for a text with no unit beyond ASCII, the only case that is expected to go
        // straight.
        for (int32_t beyond = -1; beyond < length; ++beyond) {
            // Each unit is a trap for a different shortcut. 0x80 is the first past ASCII and 0xFF
            // the last of one byte; 0x4E2D has the low byte 0x2D, which looks like ASCII on its
            // own; 0xFF80 is negative when read as a signed 16-bit number and would slip under a
            // signed comparison.
            for (const char16_t unit : {char16_t(0x80), char16_t(0xFF), char16_t(0x4E2D), char16_t(0xFF80)}) {
                // Without a replaced unit the four texts would be the same, so the pure ASCII case
                // runs once for each length.
                if (beyond < 0 && unit != 0x80)
                    continue;
                std::u16string units = ascii;
                if (beyond >= 0)
                    units[size_t(beyond)] = unit;
                SCOPED_TRACE(testing::Message() << "length " << length << ", beyond ASCII at " << beyond);
                VString text;
                text.FromUniString(units.data(), int32_t(units.size()));
                std::string form;
                ASSERT_EQ(FormOf(text, &form), ERowForm::eText);
                for (const bool fromForm : {false, true}) {
                    unsigned char out[64];
                    std::memset(out, 0xA5, sizeof out);
                    int32_t total = -7;
                    // The same text goes once from the object and once from its stream form, with
                    // the same type, character set and room, and both are held to one expectation.
                    const bool taken = fromForm ? CSQLParser::FormDeliveryOf(ERowForm::eText)(
                                                      reinterpret_cast<const uint8_t*>(form.data()), eODBC_CHAR,
                                                      corv::VTC_UTF8, out, int64_t(sizeof out), &total)
                                                : CSQLParser::DeliverDirect(text, eODBC_CHAR, corv::VTC_UTF8, out,
                                                                            int64_t(sizeof out), &total);
                    // Starts as the untouched pattern over the whole buffer. Only a pure ASCII
                    // text puts its bytes and the zero on top, so a declined text must have
                    // written nothing, even when the offending unit comes last.
                    std::string expected(sizeof out, '\xA5');
                    if (beyond < 0) {
                        for (int32_t i = 0; i < length; ++i)
                            expected[size_t(i)] = char(units[size_t(i)]);
                        expected[size_t(length)] = '\0';
                    }
                    EXPECT_EQ(taken, beyond < 0);
                    EXPECT_EQ(total, beyond < 0 ? length + 1 : -7);
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), sizeof out), expected);
                }
            }
        }
    }
}

} // namespace
