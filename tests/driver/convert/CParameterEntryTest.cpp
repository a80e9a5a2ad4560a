// The value a parameter travels with, made from its C type for its SQL type as the statement makes it: the number of
// an integer text, the empty values, the text forms of ODBC, the refusal of dates and times that have no such fields,
// and the SQLSTATE of each refusal.
#include "driver/convert/CParameterEntry.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/SQLStates.h"

#include "tests/support/NumericTestSupport.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using corv::test::UTF8;
using driver_test::Numeric;

/// What a parameter is sent as, in the words of the tables: "text 'abc'" for a text, "blob 'hex digits'" for bytes,
/// "time yyyy-mm-dd hh:mm:ss.fff" for a time, "duration ms" for a duration, "kind n 'text'" for a value of another
/// kind, or the SQLSTATE of its refusal.
struct Sent {
    std::string fWhat;
    std::unique_ptr<corv::VValueSingle> fValue;
};

/// The date the tables' conversions take for today.
constexpr DATE_STRUCT kToday{2024, 2, 29};

/// The statement's conversion of one parameter: PrepareConversion, then CreateValue, in the character set on the
/// tables' today.
Sent Send(Eodbc3Type cType, Eodbc3Type sqlType, const void* data, int64_t length,
          corv::CharSet charSet = corv::VTC_UTF8, bool isUnsigned = false) {
    CParameterEntry entry;
    entry.fCType = cType;
    entry.fSQLType = sqlType;
    entry.fData = data;
    entry.fLength = length;
    entry.fUnsigned = isUnsigned;
    entry.fStatus = ValueStatus::kValue;
    Sent sent;
    if (!entry.PrepareConversion(charSet)) {
        sent.fWhat = "no memory";
        return sent;
    }
    CSQLParser::EConversion failure = CSQLParser::eConverted;
    sent.fValue.reset(entry.CreateValue(ConversionContext{charSet, kToday}, &failure));
    if (sent.fValue == nullptr) {
        const auto [code, text] = SQLStates::ConversionFailure(failure, EConversionSubject::eParameter);
        sent.fWhat = UTF8(corv::VString(SQLStates::Row(code).fSQLState));
        EXPECT_NE(std::wstring(text), L"") << "a refusal says why";
        return sent;
    }
    const corv::VValueSingle& value = *sent.fValue;
    const corv::ValueKind kind = value.GetValueInfo()->GetKind();
    if (kind == corv::VK_BLOB) {
        const auto& blob = static_cast<const corv::VBlob&>(value);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t i = 0; i < blob.GetSize(); ++i) {
            const auto byte = static_cast<const unsigned char*>(blob.GetDataPtr())[i];
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        sent.fWhat = "blob '" + hex + "'";
        return sent;
    }
    EXPECT_FALSE(value.IsNull()) << "a value is sent, not NULL";
    if (kind == corv::VK_TIME) {
        int16_t f[7] = {};
        static_cast<const corv::VTime&>(value).GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        char fields[64];
        std::snprintf(fields, sizeof fields, "time %04d-%02d-%02d %02d:%02d:%02d.%03d", f[0], f[1], f[2], f[3], f[4],
                      f[5], f[6]);
        sent.fWhat = fields;
        return sent;
    }
    if (kind == corv::VK_DURATION) {
        sent.fWhat = "duration " + std::to_string(value.GetLong8OrMilliSeconds());
        return sent;
    }
    corv::VString text;
    value.GetString(text);
    sent.fWhat =
        (kind == corv::VK_STRING ? std::string("text") : "kind " + std::to_string(int(kind))) + " '" + UTF8(text) + "'";
    return sent;
}

/// The library runs while a test does.
class CParameterEntryTest : public ::testing::Test {
protected:
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

TEST_F(CParameterEntryTest, AnIntegerTextTravelsAsItsNumberOrIsRefusedOutOfRange) {
    const struct {
        const char* fText;
        Eodbc3Type fSQLType;
        std::optional<int64_t> fNumber; // none: refused as out of range
    } rows[] = {
        {" 127 ", eODBC_TINYINT, 127},
        {"128", eODBC_TINYINT, std::nullopt},
        {"-128", eODBC_TINYINT, -128},
        {"1e3", eODBC_INTEGER, 1000},
        {"1.5e1", eODBC_SMALLINT, 15},
        {"12e-1", eODBC_INTEGER, 1},
        {"-1.9", eODBC_INTEGER, -1},
        {"0.000", eODBC_INTEGER, 0},
        {"1e4", eODBC_SMALLINT, 10000},
        {"1e5", eODBC_SMALLINT, std::nullopt},
        {"0e999999999999", eODBC_BIGINT, 0},
        {"1e999999999999", eODBC_BIGINT, std::nullopt},
        {"9223372036854775807", eODBC_BIGINT, INT64_MAX},
        {"-9223372036854775808", eODBC_BIGINT, INT64_MIN},
        {"9223372036854775808", eODBC_BIGINT, std::nullopt},
        {"18446744073709551617", eODBC_BIGINT, std::nullopt},
        {"000000000000000000000042.00000000000000000000000", eODBC_BIGINT, 42},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fText);
        CParameterEntry entry;
        entry.fCType = eODBC_CHAR;
        entry.fSQLType = row.fSQLType;
        entry.fData = row.fText;
        entry.fLength = int64_t(std::strlen(row.fText));
        ASSERT_TRUE(entry.PrepareConversion(corv::VTC_UTF8));
        CSQLParser::EConversion failure = CSQLParser::eNotConvertible;
        const std::unique_ptr<corv::VValueSingle> value(
            entry.CreateValue(ConversionContext{corv::VTC_UTF8, kToday}, &failure));
        if (row.fNumber.has_value()) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetLong8(), *row.fNumber);
        } else {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(failure, CSQLParser::eOutOfRange);
        }
    }
}

// A real or a decimal goes into an integer type as its integer part when the type's class holds it, and is refused
// out of range otherwise, not wrapped or cut at the class's limit; an infinity or a NaN is no number of any type.
TEST_F(CParameterEntryTest, NumbersGoIntoIntegersAsTheirIntegerPartOrAreRefused) {
    const double minus25 = -2.5;
    const double threeBillion = 3e9;
    const double huge = 1e300;
    const double lowest = -0x1p63;
    const double beyondLowest = -0x1p63 * (1 + 0x1p-52);
    const double top = 0x1p63;
    const double belowTop = 0x1p63 - 1024;
    const float nearTop = 127.9f;
    const double nan = __builtin_nan("");
    const double infinity = __builtin_inf();
    const float minusInfinity = -__builtin_inff();
    const SQL_NUMERIC_STRUCT topOfBigint = Numeric(0, true, uint64_t(INT64_MAX));
    const SQL_NUMERIC_STRUCT beyondBigint = Numeric(0, true, uint64_t(INT64_MAX) + 1);
    const SQL_NUMERIC_STRUCT negativeFraction = Numeric(3, false, 32768999);
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        Eodbc3Type fSQLType;
        const char* fSent;
    } rows[] = {
        {"a fraction is cut toward zero", eODBC_DOUBLE, &minus25, eODBC_INTEGER, "kind 4 '-2'"},
        {"beyond INTEGER", eODBC_DOUBLE, &threeBillion, eODBC_INTEGER, "22003"},
        {"within BIGINT", eODBC_DOUBLE, &threeBillion, eODBC_BIGINT, "kind 5 '3000000000'"},
        {"beyond every integer", eODBC_DOUBLE, &huge, eODBC_BIGINT, "22003"},
        {"the lowest BIGINT", eODBC_DOUBLE, &lowest, eODBC_BIGINT, "kind 5 '-9223372036854775808'"},
        {"below the lowest BIGINT", eODBC_DOUBLE, &beyondLowest, eODBC_BIGINT, "22003"},
        // 2^63 is one beyond the largest BIGINT, and no integer of 64 bits holds it.
        {"2^63 is beyond BIGINT", eODBC_DOUBLE, &top, eODBC_BIGINT, "22003"},
        {"the largest double below 2^63", eODBC_DOUBLE, &belowTop, eODBC_BIGINT, "kind 5 '9223372036854774784'"},
        {"a real just below the TINYINT limit", eODBC_REAL, &nearTop, eODBC_TINYINT, "kind 2 '127'"},
        {"the top of BIGINT as a decimal", eODBC_NUMERIC, &topOfBigint, eODBC_BIGINT, "kind 5 '9223372036854775807'"},
        {"a decimal beyond BIGINT", eODBC_NUMERIC, &beyondBigint, eODBC_BIGINT, "22003"},
        {"a decimal's fraction is cut toward zero", eODBC_NUMERIC, &negativeFraction, eODBC_SMALLINT,
         "kind 3 '-32768'"},
        {"a NaN into an integer", eODBC_DOUBLE, &nan, eODBC_INTEGER, "22003"},
        {"a NaN into DOUBLE", eODBC_DOUBLE, &nan, eODBC_DOUBLE, "22003"},
        {"an infinity into REAL", eODBC_DOUBLE, &infinity, eODBC_REAL, "22003"},
        {"an infinity into a text", eODBC_DOUBLE, &infinity, eODBC_CHAR, "22003"},
        {"a negative infinity into NUMERIC", eODBC_REAL, &minusInfinity, eODBC_NUMERIC, "22003"},
        {"a conversion ODBC does not define comes first", eODBC_DOUBLE, &nan, eODBC_TYPE_DATE, "07006"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, 0).fWhat, row.fSent);
    }
}

// A real goes into a text as the shortest text that reads back as it, a float's for a float, and into a decimal as the
// number of that text: every digit a double needs, no more than a float has.
TEST_F(CParameterEntryTest, RealsGoIntoTextsAndDecimalsAsTheirShortestText) {
    const double sum = 0.1 + 0.2;
    const double largest = std::numeric_limits<double>::max();
    const double lowest = -largest;
    const double smallest = std::numeric_limits<double>::min();
    const double subnormal = std::numeric_limits<double>::denorm_min();
    const double beyond15 = 1e16 + 2;
    const double twoTo53 = 0x1p53;
    const double third = 1.0 / 3;
    const double huge = 1e300;
    const float tenth = 0.1f;
    const float largestFloat = std::numeric_limits<float>::max();
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        Eodbc3Type fSQLType;
        const char* fSent;
    } rows[] = {
        {"0.1 + 0.2", eODBC_DOUBLE, &sum, eODBC_CHAR, "text '0.30000000000000004'"},
        {"the largest double", eODBC_DOUBLE, &largest, eODBC_WCHAR, "text '1.7976931348623157E+308'"},
        {"the lowest double", eODBC_DOUBLE, &lowest, eODBC_CHAR, "text '-1.7976931348623157E+308'"},
        {"the smallest normal double", eODBC_DOUBLE, &smallest, eODBC_CHAR, "text '2.2250738585072014E-308'"},
        {"the smallest subnormal double", eODBC_DOUBLE, &subnormal, eODBC_CHAR, "text '5E-324'"},
        {"an integer beyond 15 digits", eODBC_DOUBLE, &beyond15, eODBC_CHAR, "text '10000000000000002'"},
        {"a large power of ten", eODBC_DOUBLE, &huge, eODBC_CHAR, "text '1E+300'"},
        {"a float's own digits", eODBC_REAL, &tenth, eODBC_CHAR, "text '0.1'"},
        {"the largest float", eODBC_REAL, &largestFloat, eODBC_WCHAR, "text '3.4028235E+38'"},
        {"0.1 + 0.2 into a decimal", eODBC_DOUBLE, &sum, eODBC_DOUBLE, "kind 7 '0.30000000000000004'"},
        {"2^53 into a decimal", eODBC_DOUBLE, &twoTo53, eODBC_NUMERIC, "kind 7 '9007199254740992.0'"},
        {"a third into a decimal", eODBC_DOUBLE, &third, eODBC_DOUBLE, "kind 7 '0.3333333333333333'"},
        {"a float into a decimal", eODBC_REAL, &tenth, eODBC_DOUBLE, "kind 7 '0.1'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, 0).fWhat, row.fSent);
    }
    // The largest double's decimal reads back as it, not as the infinity beyond it.
    const Sent decimal = Send(eODBC_DOUBLE, eODBC_DOUBLE, &largest, 0);
    ASSERT_NE(decimal.fValue, nullptr);
    EXPECT_EQ(decimal.fValue->GetReal(), largest);
}

// Doubles of any bits: each goes into a text of at most 24 characters that reads back as the same double, and into a
// decimal and the server's real that give it back.
TEST_F(CParameterEntryTest, AnyDoubleReadsBackFromItsTextAndItsDecimal) {
    const uint64_t seed = 0x5EEDD0B1E5ull;
    std::mt19937_64 bits(seed);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t pattern = bits();
        double real;
        std::memcpy(&real, &pattern, sizeof real);
        if (!std::isfinite(real))
            continue;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", draw " << i << ", bits " << std::hex << pattern);
        const Sent text = Send(eODBC_DOUBLE, eODBC_CHAR, &real, 0);
        ASSERT_NE(text.fValue, nullptr) << text.fWhat;
        const std::string written = text.fWhat.substr(6, text.fWhat.size() - 7);
        EXPECT_LE(written.size(), 24u);
        double back = 0;
        const std::from_chars_result read = std::from_chars(written.data(), written.data() + written.size(), back);
        ASSERT_EQ(read.ec, std::errc()) << written;
        EXPECT_EQ(read.ptr, written.data() + written.size()) << written;
        EXPECT_EQ(std::memcmp(&back, &real, sizeof real), 0) << written;
        for (const Eodbc3Type sqlType : {eODBC_DOUBLE, eODBC_REAL}) {
            const Sent number = Send(eODBC_DOUBLE, sqlType, &real, 0);
            ASSERT_NE(number.fValue, nullptr) << number.fWhat;
            const double value = number.fValue->GetReal();
            EXPECT_EQ(std::memcmp(&value, &real, sizeof real), 0) << sqlType;
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

// Characters and bytes of length 0, with a value pointer, are the empty value of a text or of bytes, and no value of
// the other types.
TEST_F(CParameterEntryTest, EmptyCharactersAndBytesAreEmptyValuesNotNULL) {
    const char noText[] = "xyz";
    const wchar_t noWide[] = L"xyz";
    const unsigned char noBytes[] = {0xAB, 0xCD};
    const struct {
        Eodbc3Type fCType;
        const void* fData;
        Eodbc3Type fSQLType;
        const char* fSent;
    } rows[] = {
        {eODBC_CHAR, noText, eODBC_CHAR, "text ''"},
        {eODBC_CHAR, noText, eODBC_WCHAR, "text ''"},
        {eODBC_WCHAR, noWide, eODBC_WCHAR, "text ''"},
        {eODBC_WCHAR, noWide, eODBC_CHAR, "text ''"},
        {eODBC_BINARY, noBytes, eODBC_BINARY, "blob ''"},
        {eODBC_BINARY, noBytes, eODBC_CHAR, "text ''"},
        {eODBC_BINARY, noBytes, eODBC_WCHAR, "text ''"},
        {eODBC_CHAR, noText, eODBC_BINARY, "blob ''"},
        {eODBC_WCHAR, noWide, eODBC_BINARY, "blob ''"},
        // The empty text and the empty bytes are no number, date, time or identifier.
        {eODBC_CHAR, noText, eODBC_INTEGER, "22018"},
        {eODBC_CHAR, noText, eODBC_BIT, "22018"},
        {eODBC_CHAR, noText, eODBC_DOUBLE, "22018"},
        {eODBC_WCHAR, noWide, eODBC_TYPE_TIMESTAMP, "22018"},
        {eODBC_CHAR, noText, eODBC_TYPE_DATE, "22018"},
        {eODBC_CHAR, noText, eODBC_TYPE_TIME, "22018"},
        // The empty bytes are not as long as a number, a date or a time; bytes go into no identifier.
        {eODBC_BINARY, noBytes, eODBC_INTEGER, "22003"},
        {eODBC_BINARY, noBytes, eODBC_BIGINT, "22003"},
        {eODBC_BINARY, noBytes, eODBC_TYPE_TIMESTAMP, "22003"},
        {eODBC_BINARY, noBytes, eODBC_GUID, "07006"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fCType << " into " << row.fSQLType);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, 0).fWhat, row.fSent);
    }
    // The text that the Windev path makes first is the empty text too.
    for (const Eodbc3Type cType : {eODBC_CHAR, eODBC_WCHAR, eODBC_BINARY}) {
        CParameterEntry entry;
        entry.fCType = cType;
        entry.fSQLType = eODBC_CHAR;
        entry.fData = noWide;
        entry.fLength = 0;
        ASSERT_TRUE(entry.MakeText(corv::VTC_UTF8));
        ASSERT_NE(entry.fText, nullptr);
        EXPECT_TRUE(entry.fText->IsEmpty());
        EXPECT_FALSE(entry.fText->IsNull());
    }
}

// Into a text type a value takes ODBC's character form, whichever of the two text types it is.
TEST_F(CParameterEntryTest, ValuesGoIntoTextsInODBCsCharacterForms) {
    const unsigned char bits[] = {0, 1, 2};
    const SQLGUID guid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    const SQLGUID small{0x1, 0x2, 0xA, {0, 0, 0, 0, 0, 0, 0, 0x0B}};
    const char utf8[] = "caf\xc3\xa9 \xe4\xb8\xad";
    const char latin[] = "caf\xe9";
    const char zeroInside[] = {'a', 0, 'b'};
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.intval.day_second = {1, 2, 3, 4, 5000000};
    SQL_INTERVAL_STRUCT negative{};
    negative.interval_type = SQL_IS_DAY_TO_SECOND;
    negative.interval_sign = SQL_TRUE;
    negative.intval.day_second = {0, 0, 0, 1, 0};
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        int64_t fLength;
        corv::CharSet fCharSet;
        const char* fSent;
    } rows[] = {
        {"a bit of 0", eODBC_BIT, &bits[0], 0, corv::VTC_UTF8, "text '0'"},
        {"a bit of 1", eODBC_BIT, &bits[1], 0, corv::VTC_UTF8, "text '1'"},
        {"a bit other than 0 is 1", eODBC_BIT, &bits[2], 0, corv::VTC_UTF8, "text '1'"},
        {"a GUID with hyphens", eODBC_GUID, &guid, 0, corv::VTC_UTF8, "text '00112233-4455-6677-8899-AABBCCDDEEFF'"},
        {"a GUID's fields are numbers of all their digits", eODBC_GUID, &small, 16, corv::VTC_UTF8,
         "text '00000001-0002-000A-0000-00000000000B'"},
        {"bytes are their characters", eODBC_BINARY, utf8, 10, corv::VTC_UTF8, "text 'caf\xc3\xa9 \xe4\xb8\xad'"},
        {"bytes of their length", eODBC_BINARY, utf8, 3, corv::VTC_UTF8, "text 'caf'"},
        {"bytes in the connection's character set", eODBC_BINARY, latin, 4, corv::VTC_WIN_1252, "text 'caf\xc3\xa9'"},
        {"bytes end at a zero, as characters do", eODBC_BINARY, zeroInside, 3, corv::VTC_UTF8, "text 'a'"},
        {"bytes of a length below 0 are none", eODBC_BINARY, utf8, SQL_NTS, corv::VTC_UTF8, "text ''"},
        {"an interval is its duration's text", eODBC_INTERVAL_DAY_TO_SECOND, &interval, 0, corv::VTC_UTF8,
         "text '26:03:04.005'"},
        {"a negative interval", eODBC_INTERVAL_DAY_TO_SECOND, &negative, 0, corv::VTC_UTF8, "text '-00:00:01'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        for (const Eodbc3Type sqlType : {eODBC_CHAR, eODBC_WCHAR})
            EXPECT_EQ(Send(row.fCType, sqlType, row.fData, row.fLength, row.fCharSet).fWhat, row.fSent) << sqlType;
    }
    // Bytes into BINARY stay bytes, and a bit into BIT a Boolean.
    EXPECT_EQ(Send(eODBC_BINARY, eODBC_BINARY, zeroInside, 3).fWhat, "blob '610062'");
    EXPECT_EQ(Send(eODBC_BIT, eODBC_BIT, &bits[1], 0).fWhat, "kind 1 'true'");
}

// What no value of the SQL type is made of is refused, never sent as another value: bytes are a number, a date or a
// time only as long as the C value of its type, and no identifier; a number is a bit when it is 0 or 1; a structure
// goes into bytes as its own bytes, and a number into the interval as seconds.
TEST_F(CParameterEntryTest, BytesNumbersAndStructuresGoWhereODBCTakesThemOrAreRefused) {
    const unsigned char four[] = {0x2A, 0, 0, 0};
    const SQLDOUBLE third = 1.0 / 3;
    const SQLBIGINT lowest = INT64_MIN;
    const DATE_STRUCT noSuchDay{2023, 2, 30};
    const TIMESTAMP_STRUCT stamp{2024, 5, 6, 7, 8, 9, 10000000};
    const SQLINTEGER integer = 0x01020304;
    const SQLDOUBLE half = 0.5;
    const SQLDOUBLE one = 1;
    const SQLINTEGER two = 2;
    const SQLINTEGER minusOne = -1;
    const SQLDOUBLE seconds = 90.0015;
    const SQLINTEGER ninety = 90;
    const DATE_STRUCT date{2024, 5, 6};
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        Eodbc3Type fSQLType;
        const void* fData;
        int64_t fLength;
        const char* fSent;
    } rows[] = {
        {"the bytes of an integer", eODBC_BINARY, eODBC_INTEGER, four, 4, "kind 4 '42'"},
        {"bytes shorter than a double", eODBC_BINARY, eODBC_DOUBLE, four, 4, "22003"},
        {"bytes longer than a small integer", eODBC_BINARY, eODBC_SMALLINT, four, 4, "22003"},
        {"the bytes of a double", eODBC_BINARY, eODBC_DOUBLE, &third, 8, "kind 7 '0.3333333333333333'"},
        {"the bytes of a BIGINT", eODBC_BINARY, eODBC_BIGINT, &lowest, 8, "kind 5 '-9223372036854775808'"},
        {"the bytes of a timestamp", eODBC_BINARY, eODBC_TYPE_TIMESTAMP, &stamp, 16, "time 2024-05-06 07:08:09.010"},
        {"the bytes of a date the calendar does not have", eODBC_BINARY, eODBC_TYPE_DATE, &noSuchDay, 6, "22007"},
        {"bytes shorter than a timestamp", eODBC_BINARY, eODBC_TYPE_TIMESTAMP, four, 4, "22003"},
        {"bytes are no identifier", eODBC_BINARY, eODBC_GUID, four, 4, "07006"},
        {"an integer into bytes is its own bytes", eODBC_INTEGER, eODBC_BINARY, &integer, 0, "blob '04030201'"},
        {"a date into bytes is its structure", eODBC_TYPE_DATE, eODBC_BINARY, &date, 0, "blob 'e80705000600'"},
        {"a half is no bit", eODBC_DOUBLE, eODBC_BIT, &half, 0, "22003"},
        {"2 is no bit", eODBC_INTEGER, eODBC_BIT, &two, 0, "22003"},
        {"-1 is no bit", eODBC_INTEGER, eODBC_BIT, &minusOne, 0, "22003"},
        {"1 is a bit", eODBC_DOUBLE, eODBC_BIT, &one, 0, "kind 1 'true'"},
        {"a number into the interval is seconds", eODBC_DOUBLE, eODBC_INTERVAL_DAY_TO_SECOND, &seconds, 0,
         "duration 90001"},
        {"an integer into the interval", eODBC_INTEGER, eODBC_INTERVAL_DAY_TO_SECOND, &ninety, 0, "duration 90000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, row.fLength).fWhat, row.fSent);
    }
}

// A date, time or timestamp whose fields no date or time has is never sent: 22007 into the date and time types,
// 22008 into the texts and bytes, whichever it would have become; only the fields that the conversion takes count.
TEST_F(CParameterEntryTest, DatesAndTimesOfNoSuchFieldsAreRefusedWhateverTheirType) {
    const TIMESTAMP_STRUCT beyond{2024, 13, 45, 99, 99, 99, 1};
    const TIMESTAMP_STRUCT noLeapDay{2023, 2, 29, 10, 11, 12, 13000000};
    const TIMESTAMP_STRUCT noHour{2024, 2, 29, 99, 0, 0, 0};
    const TIMESTAMP_STRUCT wholeSecond{2024, 2, 29, 1, 2, 3, 1000000000};
    const TIMESTAMP_STRUCT last{9999, 12, 31, 23, 59, 59, 999999999};
    const TIMESTAMP_STRUCT first{1, 1, 1, 0, 0, 0, 0};
    const TIME_STRUCT hour25{25, 0, 0};
    const TIME_STRUCT minute60{1, 60, 0};
    const TIME_STRUCT latest{23, 59, 59};
    const DATE_STRUCT april31{2024, 4, 31};
    const DATE_STRUCT zero{0, 0, 0};
    const DATE_STRUCT leapDay{2024, 2, 29};
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        Eodbc3Type fSQLType;
        const char* fSent;
    } rows[] = {
        {"every field beyond, as a text", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_CHAR, "22008"},
        {"every field beyond, as a wide text", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_WCHAR, "22008"},
        {"every field beyond, as bytes", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_BINARY, "22008"},
        {"every field beyond, as a timestamp", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_TYPE_TIMESTAMP, "22007"},
        {"every field beyond, as a date", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_TYPE_DATE, "22007"},
        {"every field beyond, as a time", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_TYPE_TIME, "22007"},
        {"a conversion ODBC does not define comes first", eODBC_TYPE_TIMESTAMP, &beyond, eODBC_INTEGER, "07006"},
        {"no leap day, as a timestamp", eODBC_TYPE_TIMESTAMP, &noLeapDay, eODBC_TYPE_TIMESTAMP, "22007"},
        {"no leap day, as a text", eODBC_TYPE_TIMESTAMP, &noLeapDay, eODBC_CHAR, "22008"},
        {"a time leaves the date out", eODBC_TYPE_TIMESTAMP, &noLeapDay, eODBC_TYPE_TIME, "duration 36672013"},
        {"hour 99 makes no duration", eODBC_TYPE_TIMESTAMP, &noHour, eODBC_TYPE_TIME, "22007"},
        {"a fraction of a whole second, as a time", eODBC_TYPE_TIMESTAMP, &wholeSecond, eODBC_TYPE_TIME, "22007"},
        {"a fraction of a whole second, as a text", eODBC_TYPE_TIMESTAMP, &wholeSecond, eODBC_CHAR, "22008"},
        {"the last instant", eODBC_TYPE_TIMESTAMP, &last, eODBC_TYPE_TIMESTAMP, "time 9999-12-31 23:59:59.999"},
        {"the last instant as a text", eODBC_TYPE_TIMESTAMP, &last, eODBC_CHAR, "text '9999-12-31 23:59:59.999999999'"},
        {"the first day", eODBC_TYPE_TIMESTAMP, &first, eODBC_TYPE_DATE, "time 0001-01-01 00:00:00.000"},
        {"hour 25 makes no duration", eODBC_TYPE_TIME, &hour25, eODBC_TYPE_TIME, "22007"},
        {"hour 25 as a text", eODBC_TYPE_TIME, &hour25, eODBC_CHAR, "22008"},
        {"hour 25 as a timestamp", eODBC_TYPE_TIME, &hour25, eODBC_TYPE_TIMESTAMP, "22007"},
        {"minute 60", eODBC_TYPE_TIME, &minute60, eODBC_TYPE_TIME, "22007"},
        {"the latest time of day", eODBC_TYPE_TIME, &latest, eODBC_TYPE_TIME, "duration 86399000"},
        {"the latest time of day as a text", eODBC_TYPE_TIME, &latest, eODBC_WCHAR, "text '23:59:59'"},
        {"April has no 31st", eODBC_TYPE_DATE, &april31, eODBC_TYPE_DATE, "22007"},
        {"April has no 31st, as a timestamp", eODBC_TYPE_DATE, &april31, eODBC_TYPE_TIMESTAMP, "22007"},
        {"April has no 31st, as a text", eODBC_TYPE_DATE, &april31, eODBC_CHAR, "22008"},
        {"the zero date", eODBC_TYPE_DATE, &zero, eODBC_TYPE_DATE, "22007"},
        {"a leap day", eODBC_TYPE_DATE, &leapDay, eODBC_TYPE_DATE, "time 2024-02-29 00:00:00.000"},
        {"a leap day as a text", eODBC_TYPE_DATE, &leapDay, eODBC_CHAR, "text '2024-02-29'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, 0).fWhat, row.fSent);
    }
    // The refusals' states are the same for a bound value of a bulk change.
    EXPECT_EQ(SQLStates::ConversionFailure(CSQLParser::eInvalidDatetime, EConversionSubject::eBulkValue).first, e22007);
    EXPECT_EQ(SQLStates::ConversionFailure(CSQLParser::eDatetimeOverflow, EConversionSubject::eBulkValue).first,
              e22008);
}

// A text for a date, a time or a timestamp is a literal of one of them as ODBC's table of character data has it: a
// timestamp's time of day has no room in a date (22008, never cut), a time takes a timestamp's time of day, and a
// text that is no such value (an hour or a day that none has among them) is no value of the type (22018). A timestamp
// structure with a time of day is no date either.
TEST_F(CParameterEntryTest, DateAndTimeTextsAndStructuresAreTakenAsODBCsTablesSay) {
    const TIMESTAMP_STRUCT morning{2023, 1, 1, 10, 0, 0, 0};
    const TIMESTAMP_STRUCT aMillisecond{2023, 1, 1, 0, 0, 0, 1000000};
    const TIMESTAMP_STRUCT midnight{2023, 1, 1, 0, 0, 0, 0};
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        Eodbc3Type fSQLType;
        const char* fSent;
    } rows[] = {
        {"a date", eODBC_CHAR, "2023-01-01", eODBC_TYPE_DATE, "time 2023-01-01 00:00:00.000"},
        {"a timestamp at midnight is a date", eODBC_CHAR, "2023-01-01 00:00:00", eODBC_TYPE_DATE,
         "time 2023-01-01 00:00:00.000"},
        {"a timestamp with a time of day is no date", eODBC_CHAR, "2023-01-01 10:00:00", eODBC_TYPE_DATE, "22008"},
        {"nor is one of a millisecond", eODBC_CHAR, "2023-01-01 00:00:00.001", eODBC_TYPE_DATE, "22008"},
        {"nor its escape clause", eODBC_CHAR, "{ts '2023-01-01 10:00:00'}", eODBC_TYPE_DATE, "22008"},
        {"a time of day is no date", eODBC_CHAR, "{t '10:00:00'}", eODBC_TYPE_DATE, "22018"},
        {"the 30th of February is no date", eODBC_CHAR, "2023-02-30", eODBC_TYPE_DATE, "22018"},
        {"a time", eODBC_CHAR, "10:11:12", eODBC_TYPE_TIME, "duration 36672000"},
        {"a timestamp's time of day", eODBC_CHAR, "2023-01-01 10:11:12", eODBC_TYPE_TIME, "duration 36672000"},
        {"a timestamp's time of day with its fraction", eODBC_CHAR, "2023-01-01 10:11:12.5", eODBC_TYPE_TIME,
         "duration 36672500"},
        {"hour 25 is no time of day", eODBC_CHAR, "25:00:00", eODBC_TYPE_TIME, "22018"},
        {"nor in an escape clause", eODBC_CHAR, "{t '25:00:00'}", eODBC_TYPE_TIME, "22018"},
        {"nor in a timestamp", eODBC_CHAR, "{ts '2023-01-01 24:00:00'}", eODBC_TYPE_TIME, "22018"},
        {"an interval of more hours than a day", eODBC_CHAR, "25:00:00", eODBC_INTERVAL_DAY_TO_SECOND,
         "duration 90000000"},
        {"a timestamp's date and time", eODBC_CHAR, "2023-01-01 10:11:12", eODBC_TYPE_TIMESTAMP,
         "time 2023-01-01 10:11:12.000"},
        {"a timestamp structure with a time of day is no date", eODBC_TYPE_TIMESTAMP, &morning, eODBC_TYPE_DATE,
         "22008"},
        {"nor one of a millisecond", eODBC_TYPE_TIMESTAMP, &aMillisecond, eODBC_TYPE_DATE, "22008"},
        {"one at midnight is a date", eODBC_TYPE_TIMESTAMP, &midnight, eODBC_TYPE_DATE, "time 2023-01-01 00:00:00.000"},
        {"a timestamp structure with a time of day as a timestamp", eODBC_TYPE_TIMESTAMP, &morning,
         eODBC_TYPE_TIMESTAMP, "time 2023-01-01 10:00:00.000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        const int64_t length = row.fCType == eODBC_CHAR ? SQL_NTS : 0;
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, length).fWhat, row.fSent);
    }
}

// Each source kind of a value (a text, a structure, a number, bytes) into each family of SQL types (the texts, the
// integers, the reals and decimals, the bit, the dates and times, the interval, the identifier, bytes), and the
// bounds of each integer type's range: the value that travels, or the SQLSTATE of its refusal.
TEST_F(CParameterEntryTest, EachSourceKindGoesIntoEachFamilyOfTypesWithinItsRange) {
    const SQLSMALLINT minus129 = -129;
    const SQLSMALLINT minus128 = -128;
    const SQLINTEGER fortyTwo = 42;
    const SQLINTEGER smallTop = 32767;
    const SQLINTEGER beyondSmall = 32768;
    const SQLINTEGER lowestInteger = INT32_MIN;
    const SQLBIGINT beyondInteger = int64_t(INT32_MAX) + 1;
    const SQLBIGINT belowInteger = int64_t(INT32_MIN) - 1;
    const SQLSMALLINT minusSeven = -7;
    const unsigned char unsigned200 = 200;
    const unsigned char unsigned127 = 127;
    const SQLUINTEGER threeBillion = 3000000000u;
    const SQLUBIGINT largestUnsigned = UINT64_MAX;
    const SQLUBIGINT topOfBigint = uint64_t(INT64_MAX);
    const float half = 0.5f;
    const SQLDOUBLE beyondInterval = 1e16;
    const unsigned char bitOne = 1;
    const SQL_NUMERIC_STRUCT decimal = Numeric(3, true, 12345);
    const DATE_STRUCT date{2024, 5, 6};
    const TIME_STRUCT clock{7, 8, 9};
    const TIMESTAMP_STRUCT stamp{2024, 5, 6, 7, 8, 9, 0};
    const SQLGUID guid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    SQL_INTERVAL_STRUCT interval{};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.intval.day_second = {1, 2, 3, 4, 5000000};
    const wchar_t wideNumber[] = L"-42";
    const struct {
        const char* fName;
        Eodbc3Type fCType;
        const void* fData;
        int64_t fLength;
        Eodbc3Type fSQLType;
        const char* fSent;
        bool fUnsigned = false;
    } rows[] = {
        // A text, read by the SQL type's rules.
        {"a text into a small integer", eODBC_CHAR, "42", SQL_NTS, eODBC_SMALLINT, "kind 3 '42'"},
        {"a wide text into a big integer", eODBC_WCHAR, wideNumber, SQL_NTS, eODBC_BIGINT, "kind 5 '-42'"},
        {"a text below TINYINT", eODBC_CHAR, "-129", SQL_NTS, eODBC_TINYINT, "22003"},
        {"a text beyond SMALLINT", eODBC_CHAR, "32768", SQL_NTS, eODBC_SMALLINT, "22003"},
        {"a text beyond INTEGER", eODBC_CHAR, "2147483648", SQL_NTS, eODBC_INTEGER, "22003"},
        {"the lowest INTEGER as a text", eODBC_CHAR, "-2147483648", SQL_NTS, eODBC_INTEGER, "kind 4 '-2147483648'"},
        {"a text into a real", eODBC_CHAR, "2.5", SQL_NTS, eODBC_REAL, "kind 6 '2.5'"},
        {"a text into a double", eODBC_CHAR, "0.1", SQL_NTS, eODBC_DOUBLE, "kind 7 '0.1'"},
        {"a text into a decimal", eODBC_CHAR, "12.345", SQL_NTS, eODBC_NUMERIC, "kind 7 '12.345'"},
        {"a word is no double", eODBC_CHAR, "abc", SQL_NTS, eODBC_DOUBLE, "22018"},
        {"a word is no decimal", eODBC_CHAR, "abc", SQL_NTS, eODBC_NUMERIC, "22018"},
        {"true into a bit", eODBC_CHAR, "true", SQL_NTS, eODBC_BIT, "kind 1 'true'"},
        {"2 is beyond a bit", eODBC_CHAR, "2", SQL_NTS, eODBC_BIT, "22003"},
        {"yes is no bit", eODBC_CHAR, "yes", SQL_NTS, eODBC_BIT, "22018"},
        {"a text into an identifier", eODBC_CHAR, "00112233-4455-6677-8899-AABBCCDDEEFF", SQL_NTS, eODBC_GUID,
         "kind 13 '00112233445566778899AABBCCDDEEFF'"},
        {"hexadecimal digits into bytes", eODBC_CHAR, "0aFf", SQL_NTS, eODBC_BINARY, "blob '0aff'"},
        {"a text into the interval", eODBC_CHAR, "26:03:04.005", SQL_NTS, eODBC_INTERVAL_DAY_TO_SECOND,
         "duration 93784005"},
        // A structure.
        {"a date into a timestamp", eODBC_TYPE_DATE, &date, 0, eODBC_TYPE_TIMESTAMP, "time 2024-05-06 00:00:00.000"},
        {"a time into a time", eODBC_TYPE_TIME, &clock, 0, eODBC_TYPE_TIME, "duration 25689000"},
        {"a time into a timestamp falls on today", eODBC_TYPE_TIME, &clock, 0, eODBC_TYPE_TIMESTAMP,
         "time 2024-02-29 07:08:09.000"},
        {"a timestamp into bytes", eODBC_TYPE_TIMESTAMP, &stamp, 0, eODBC_BINARY,
         "blob 'e8070500060007000800090000000000'"},
        {"a date is no time", eODBC_TYPE_DATE, &date, 0, eODBC_TYPE_TIME, "07006"},
        {"a time is no date", eODBC_TYPE_TIME, &clock, 0, eODBC_TYPE_DATE, "07006"},
        {"a date is no number", eODBC_TYPE_DATE, &date, 0, eODBC_DOUBLE, "07006"},
        {"an identifier into an identifier", eODBC_GUID, &guid, 0, eODBC_GUID,
         "kind 13 '00112233445566778899AABBCCDDEEFF'"},
        {"an identifier into bytes", eODBC_GUID, &guid, 0, eODBC_BINARY, "blob '33221100554477668899aabbccddeeff'"},
        {"an identifier is no number", eODBC_GUID, &guid, 0, eODBC_INTEGER, "07006"},
        {"an interval into the interval", eODBC_INTERVAL_DAY_TO_SECOND, &interval, 0, eODBC_INTERVAL_DAY_TO_SECOND,
         "duration 93784005"},
        {"an interval is no number", eODBC_INTERVAL_DAY_TO_SECOND, &interval, 0, eODBC_BIGINT, "07006"},
        {"an interval is no timestamp", eODBC_INTERVAL_DAY_TO_SECOND, &interval, 0, eODBC_TYPE_TIMESTAMP, "07006"},
        // A number.
        {"an integer into a text", eODBC_INTEGER, &fortyTwo, 0, eODBC_CHAR, "text '42'"},
        {"a small integer into a wide text", eODBC_SMALLINT, &minusSeven, 0, eODBC_WCHAR, "text '-7'"},
        {"a decimal into a text", eODBC_NUMERIC, &decimal, 0, eODBC_CHAR, "text '12.345'"},
        {"a decimal into a double", eODBC_NUMERIC, &decimal, 0, eODBC_DOUBLE, "kind 7 '12.345'"},
        {"an integer into a double", eODBC_INTEGER, &fortyTwo, 0, eODBC_DOUBLE, "kind 7 '42.0'"},
        {"an integer into a real", eODBC_INTEGER, &fortyTwo, 0, eODBC_REAL, "kind 6 '42'"},
        {"a real into a decimal", eODBC_REAL, &half, 0, eODBC_NUMERIC, "kind 7 '0.5'"},
        {"a bit into an integer", eODBC_BIT, &bitOne, 0, eODBC_INTEGER, "kind 4 '1'"},
        {"an integer is no date", eODBC_INTEGER, &fortyTwo, 0, eODBC_TYPE_DATE, "07006"},
        {"an integer is no identifier", eODBC_INTEGER, &fortyTwo, 0, eODBC_GUID, "07006"},
        {"the lowest TINYINT", eODBC_SMALLINT, &minus128, 0, eODBC_TINYINT, "kind 2 '-128'"},
        {"below TINYINT", eODBC_SMALLINT, &minus129, 0, eODBC_TINYINT, "22003"},
        {"the top of SMALLINT", eODBC_INTEGER, &smallTop, 0, eODBC_SMALLINT, "kind 3 '32767'"},
        {"beyond SMALLINT", eODBC_INTEGER, &beyondSmall, 0, eODBC_SMALLINT, "22003"},
        {"the lowest INTEGER", eODBC_INTEGER, &lowestInteger, 0, eODBC_INTEGER, "kind 4 '-2147483648'"},
        {"beyond INTEGER", eODBC_BIGINT, &beyondInteger, 0, eODBC_INTEGER, "22003"},
        {"below INTEGER", eODBC_BIGINT, &belowInteger, 0, eODBC_INTEGER, "22003"},
        {"seconds beyond the interval", eODBC_DOUBLE, &beyondInterval, 0, eODBC_INTERVAL_DAY_TO_SECOND, "22003"},
        // An unsigned number keeps its number, and is refused where the type's class does not hold it.
        {"an unsigned tiny integer within TINYINT", eODBC_TINYINT, &unsigned127, 0, eODBC_TINYINT, "kind 2 '127'",
         true},
        {"an unsigned tiny integer beyond TINYINT", eODBC_TINYINT, &unsigned200, 0, eODBC_TINYINT, "22003", true},
        {"an unsigned tiny integer into SMALLINT", eODBC_TINYINT, &unsigned200, 0, eODBC_SMALLINT, "kind 3 '200'",
         true},
        {"an unsigned long beyond INTEGER", eODBC_INTEGER, &threeBillion, 0, eODBC_INTEGER, "22003", true},
        {"an unsigned long into BIGINT", eODBC_INTEGER, &threeBillion, 0, eODBC_BIGINT, "kind 5 '3000000000'", true},
        {"the top of BIGINT unsigned", eODBC_BIGINT, &topOfBigint, 0, eODBC_BIGINT, "kind 5 '9223372036854775807'",
         true},
        {"the largest unsigned beyond BIGINT", eODBC_BIGINT, &largestUnsigned, 0, eODBC_BIGINT, "22003", true},
        {"the largest unsigned into a text", eODBC_BIGINT, &largestUnsigned, 0, eODBC_CHAR,
         "text '18446744073709551615'", true},
        {"the largest unsigned into a decimal", eODBC_BIGINT, &largestUnsigned, 0, eODBC_NUMERIC,
         "kind 7 '18446744073709551615.0'", true},
        {"an unsigned long into the interval", eODBC_INTEGER, &threeBillion, 0, eODBC_INTERVAL_DAY_TO_SECOND,
         "duration 3000000000000", true},
        // Bytes, as the C value of the type.
        {"the byte of a bit", eODBC_BINARY, &bitOne, 1, eODBC_BIT, "kind 1 'true'"},
        {"the bytes of a real", eODBC_BINARY, &half, 4, eODBC_REAL, "kind 6 '0.5'"},
        {"the bytes of a time", eODBC_BINARY, &clock, 6, eODBC_TYPE_TIME, "duration 25689000"},
        {"bytes longer than a date", eODBC_BINARY, &stamp, 16, eODBC_TYPE_DATE, "22003"},
        {"bytes are no interval", eODBC_BINARY, &interval, 28, eODBC_INTERVAL_DAY_TO_SECOND, "07006"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(Send(row.fCType, row.fSQLType, row.fData, row.fLength, corv::VTC_UTF8, row.fUnsigned).fWhat,
                  row.fSent);
    }
}

} // namespace

TEST(CParameterEntryTimeTest, ATimeOfDaySentAsATimestampFallsOnTheContextsDate) {
    const corv::test::StStartedLibrary library;
    const TIME_STRUCT clock{7, 8, 9};
    CParameterEntry entry;
    entry.fCType = eODBC_TYPE_TIME;
    entry.fSQLType = eODBC_TYPE_TIMESTAMP;
    entry.fData = &clock;
    entry.fStatus = ValueStatus::kValue;
    ASSERT_TRUE(entry.PrepareConversion(corv::VTC_UTF8));
    // Whatever day the system's clock says: the date is the caller's, a leap day or the last of a year among them.
    for (const DATE_STRUCT today : {DATE_STRUCT{2024, 2, 29}, DATE_STRUCT{1999, 12, 31}, DATE_STRUCT{2000, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << today.year << "-" << today.month << "-" << today.day);
        CSQLParser::EConversion failure = CSQLParser::eConverted;
        const std::unique_ptr<corv::VValueSingle> value(
            entry.CreateValue(ConversionContext{corv::VTC_UTF8, today}, &failure));
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->GetValueInfo()->GetKind(), corv::VK_TIME);
        int16_t f[7] = {};
        static_cast<const corv::VTime&>(*value).GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        EXPECT_EQ(std::vector<int16_t>(f, f + 7),
                  (std::vector<int16_t>{today.year, int16_t(today.month), int16_t(today.day), 7, 8, 9, 0}));
    }

    // An hour that no day has is refused, not sent as some other time.
    const TIME_STRUCT bad{25, 0, 0};
    entry.fData = &bad;
    CSQLParser::EConversion failure = CSQLParser::eConverted;
    EXPECT_EQ(
        std::unique_ptr<corv::VValueSingle>(entry.CreateValue(ConversionContext{corv::VTC_UTF8, kToday}, &failure)),
        nullptr);
    EXPECT_EQ(failure, CSQLParser::eInvalidDatetime);
}
