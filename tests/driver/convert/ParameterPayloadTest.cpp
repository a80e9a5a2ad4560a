// The parameters of a request built from the descriptors' records: the type names and the bytes each length and
// indicator gives, the values given at execution, the preparation that reads no buffer, the Windev switch, the C
// types and signs a descriptor can be given, and the SQLSTATE of every refusal.
#include "driver/convert/ParameterPayload.h"

#include "corvel/text/CharSet.h"

#include "driver/convert/ConversionContext.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Runs hand-made descriptor records through one call of the payload builder and compares what
// comes out with bytes the tests put together themselves. Record makes the input, Build turns the
// payload into an Outcome (either a refusal's code, or type names and bytes), and SentText,
// SentNumber, kNull and kNotSent give the expected bytes. Bytes are compared through Hex, so that
// a failure prints readable pairs. Records hold the addresses of the test's local buffers, which
// must therefore stay alive until Build has returned.
class ParameterPayloadTest : public corv::test::StartedLibraryTest {
protected:
    ParameterPayloadTest() : StartedLibraryTest(true) {}
};

/// Bytes joined.
Bytes operator+(Bytes a, const Bytes& b) {
    // The left operand is a copy, so a chain such as kNull + SentText(...) leaves the shared
    // constants as they were.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// The status byte of a value and a text's stream form: its length in UTF-16 units, negated, as 32 bits, then the
/// units, little-endian (the characters here are all of the first plane).
Bytes SentText(const std::u16string& text) {
    // The braces matter: they make one byte, 0x31, where parentheses would make 49 zero bytes.
    Bytes bytes{'1'};
    // "abc" has 3 units, so the length is -3, or 0xFFFFFFFD, and the bytes are 31 fd ff ff ff 61
    // 00 62 00 63 00. An empty text has length 0 and ends after its four zero bytes.
    const auto length = uint32_t(-int32_t(text.size()));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(length >> shift));
    for (const char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

/// The status byte of a value and `size` bytes of a number, little-endian.
Bytes SentNumber(uint64_t number, int size) {
    Bytes bytes{'1'};
    // Lowest byte first: SentNumber(7, 4) gives 31 07 00 00 00. The size may not pass 8, since a
    // shift by 64 bits or more is undefined.
    for (int i = 0; i < size; ++i)
        bytes.push_back(uint8_t(number >> (8 * i)));
    return bytes;
}

// The character '0', 0x30, which is not the zero byte of kNotSent: a NULL is a value that was
// sent, while kNotSent stands for no value.
const Bytes kNull{'0'};
const Bytes kNotSent{0};

/// A record of the C type (and the SQL type the IPD gives, none by default) over the buffer and its pointers.
ParameterRecord Record(Eodbc3Type cType, const void* data, const SQLLEN* indicator,
                       Eodbc3Type sqlType = eODBC_UNKNOWN) {
    // The octet length, its pointer and the sign stay as a new record has them; the tests that
    // need them set them on the returned record.
    ParameterRecord record;
    record.fCType = cType;
    record.fSQLType = sqlType;
    record.fData = data;
    record.fIndicator = indicator;
    return record;
}

/// What a payload came to: its refusal's code, or its type names and bytes.
struct Outcome {
    // Empty when the payload was accepted; the other two fields are then what it sends.
    std::optional<Eodbc3ErrorCode> fRefusal;
    std::string fTypes;
    Bytes fBytes;
};

Outcome Build(EParameterMode mode, const std::vector<ParameterRecord>& records,
              const std::vector<std::optional<ParameterValueAtExecution>>& given, bool windev) {
    const ParameterPayload payload =
        ParameterPayload::Build(mode, records, given, windev, ConversionContext(corv::VTC_UTF8));
    Outcome outcome;
    if (const auto& refusal = payload.GetRefusal()) {
        outcome.fRefusal = refusal->fCode;
        EXPECT_NE(std::wstring(refusal->fText), L"") << "a refusal says why";
        EXPECT_TRUE(payload.GetTypeNames().empty()) << "nothing of a refused payload is sent";
        EXPECT_EQ(payload.GetSize(), 0u) << "nothing of a refused payload is sent";
        // The types and bytes stay empty, which is why the refusal rows of the tables expect ""
        // and {}.
        return outcome;
    }
    // Names are joined by single spaces, with none in front of the first, as in "VK_TEXT VK_LONG
    // VK_TEXT".
    for (const corv::VString& name : payload.GetTypeNames())
        outcome.fTypes += (outcome.fTypes.empty() ? "" : " ") + corv::test::UTF8(name);
    const auto* data = static_cast<const unsigned char*>(payload.GetData());
    // A payload of no bytes may have no data pointer; the outcome's bytes then stay empty.
    if (data != nullptr)
        outcome.fBytes.assign(data, data + payload.GetSize());
    return outcome;
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    // Room for two digits, the space and the terminator.
    char pair[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    return text;
}

// Each row is one marker executed alone, with no value given at execution, so its outcome depends
// on the record and the Windev switch only.
TEST_F(ParameterPayloadTest, EachLengthAndIndicatorGivesItsValueOrItsRefusal) {
    // The application's buffers and indicators.
    char abc[] = "abc";
    // The two trailing blanks tell the Windev rows apart: a zero length gives "ab", cut after
    // reading up to the terminator, while without the switch it gives an empty text.
    char blanks[] = "ab  ";
    char number[] = "12";
    char notANumber[] = "12abc";
    wchar_t wide[] = L"xy";
    int32_t seven = 7;
    int16_t three = 3;
    unsigned char bytes[] = {0xCA, 0xFE};
    const SQLLEN nts = SQL_NTS;
    const SQLLEN null = SQL_NULL_DATA;
    const SQLLEN two = 2;
    const SQLLEN zero = 0;
    const SQLLEN defaultParam = SQL_DEFAULT_PARAM;
    const SQLLEN atExecution = SQL_DATA_AT_EXEC;
    // The macro gives -10 - 100 = -110; values from -100 down announce data at execution, so -99
    // in the list below is just outside them.
    const SQLLEN lengthAtExecution = SQL_LEN_DATA_AT_EXEC(10);
    // Neither lengths nor any of ODBC's values: between SQL_NTS and SQL_DEFAULT_PARAM, after it, just above the
    // lengths of data at execution.
    const SQLLEN badLengths[] = {-4, -6, SQL_LEN_DATA_AT_EXEC_OFFSET + 1};

    // The two pointers disagree on purpose: the indicator says 0 and the length says 2, so "ab"
    // can only come from the length pointer.
    ParameterRecord lengthApart = Record(eODBC_CHAR, abc, &zero);
    lengthApart.fOctetLengthPointer = &two;
    // The reverse disagreement: a usable length of 2 must not hide the NULL that the indicator
    // announces.
    ParameterRecord nullApart = Record(eODBC_CHAR, abc, &null);
    nullApart.fOctetLengthPointer = &two;
    ParameterRecord fixedWithoutIndicator = Record(eODBC_INTEGER, &seven, nullptr);
    fixedWithoutIndicator.fOctetLength = 4;
    // The octet length of 2 would cut the text to "ab"; the row expects all of "abc", since
    // without an indicator the terminator decides.
    ParameterRecord textWithOctetLength = Record(eODBC_CHAR, abc, nullptr);
    textWithOctetLength.fOctetLength = 2;

    // An empty refusal means the types and bytes are expected; in a refusal row both are empty.
    struct Case {
        const char* name;
        ParameterRecord record;
        bool windev;
        std::optional<Eodbc3ErrorCode> refusal;
        const char* types;
        Bytes sent;
    };
    // The lengths of texts and bytes differ in sign: two bytes of a blob are preceded by +2 (02 00
    // 00 00), two characters of a text by -2 (fe ff ff ff). Where the IPD names a type, the value
    // is converted first: the text "12" goes as the four bytes 0c 00 00 00.
    std::vector<Case> cases = {
        {"a text up to its terminator", Record(eODBC_CHAR, abc, &nts), false, {}, "VK_TEXT", SentText(u"abc")},
        {"a text of the length given", Record(eODBC_CHAR, abc, &two), false, {}, "VK_TEXT", SentText(u"ab")},
        {"a text without an indicator ends with its terminator, whatever the octet length",
         textWithOctetLength,
         false,
         {},
         "VK_TEXT",
         SentText(u"abc")},
        {"a wide text up to its terminator", Record(eODBC_WCHAR, wide, &nts), false, {}, "VK_TEXT", SentText(u"xy")},
        {"the length pointer apart from the indicator gives the length",
         lengthApart,
         false,
         {},
         "VK_TEXT",
         SentText(u"ab")},
        {"the indicator apart from the length says NULL", nullApart, false, {}, "", kNull},
        {"NULL", Record(eODBC_INTEGER, &seven, &null), false, {}, "", kNull},
        {"NULL with a null value pointer", Record(eODBC_INTEGER, nullptr, &null), false, {}, "", kNull},
        {"a fixed-size value without an indicator", fixedWithoutIndicator, false, {}, "VK_LONG", SentNumber(7, 4)},
        {"a small integer", Record(eODBC_SMALLINT, &three, &zero), false, {}, "VK_WORD", SentNumber(3, 2)},
        {"bytes of the length given",
         Record(eODBC_BINARY, bytes, &two),
         false,
         {},
         "VK_BLOB",
         Bytes{'1', 2, 0, 0, 0, 0xCA, 0xFE}},
        {"an empty text is a value", Record(eODBC_CHAR, blanks, &zero), false, {}, "VK_TEXT", SentText(u"")},
        {"an empty wide text is a value", Record(eODBC_WCHAR, wide, &zero), false, {}, "VK_TEXT", SentText(u"")},
        {"Windev: an empty text is the text up to its terminator without its trailing blanks",
         Record(eODBC_CHAR, blanks, &zero),
         true,
         {},
         "VK_TEXT",
         SentText(u"ab")},
        {"Windev: an empty wide text likewise", Record(eODBC_WCHAR, wide, &zero), true, {}, "VK_TEXT", SentText(u"xy")},
        {"Windev: a text with a length is that length",
         Record(eODBC_CHAR, blanks, &two),
         true,
         {},
         "VK_TEXT",
         SentText(u"ab")},
        {"Windev: empty bytes are empty",
         Record(eODBC_BINARY, bytes, &zero),
         true,
         {},
         "VK_BLOB",
         Bytes{'1', 0, 0, 0, 0}},
        {"the IPD's type is the type sent",
         Record(eODBC_CHAR, number, &nts, eODBC_INTEGER),
         false,
         {},
         "VK_LONG",
         SentNumber(12, 4)},
        {"data at execution its value did not come for is not sent",
         Record(eODBC_CHAR, abc, &atExecution),
         false,
         {},
         "",
         kNotSent},
        {"a length at execution likewise", Record(eODBC_CHAR, abc, &lengthAtExecution), false, {}, "", kNotSent},
        {"SQL_DEFAULT_PARAM is for procedure calls",
         Record(eODBC_SMALLINT, &three, &defaultParam),
         false,
         e07S01,
         "",
         {}},
        {"a null value pointer for a value", Record(eODBC_CHAR, nullptr, &two), false, eHY009, "", {}},
        {"a null value pointer for a fixed-size value", Record(eODBC_INTEGER, nullptr, &zero), false, eHY009, "", {}},
        {"a marker without a record", Record(eODBC_UNKNOWN, abc, &nts), false, e07002, "", {}},
        {"a record of the default C type", Record(eODBC_DEFAULT, abc, &nts), false, e07002, "", {}},
        {"a text that is no value of its SQL type",
         Record(eODBC_CHAR, notANumber, &nts, eODBC_INTEGER),
         false,
         e22018,
         "",
         {}},
    };
    // The loop must go by reference: the record keeps the address of the length, and a copy made
    // by the loop would be gone by the time the rows are run.
    for (const SQLLEN& bad : badLengths)
        cases.push_back({"a length that is none of ODBC's", Record(eODBC_CHAR, abc, &bad), false, eHY090, "", {}});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = Build(EParameterMode::eExecute, {row.record}, {}, row.windev);
        EXPECT_EQ(outcome.fRefusal, row.refusal);
        EXPECT_EQ(outcome.fTypes, row.types);
        EXPECT_EQ(Hex(outcome.fBytes), Hex(row.sent));
    }
}

// The value given replaces the record's C type, buffer and indicator; only the SQL type is still
// taken from the record.
TEST_F(ParameterPayloadTest, AValueGivenAtExecutionIsSentAsGivenWhateverTheBuffersHold) {
    // The record's buffers say something else altogether: an integer whose indicator announces data at execution.
    const SQLLEN atExecution = SQL_DATA_AT_EXEC;
    // Were the buffer read, 99 would show up as 63 00 00 00 in the bytes sent.
    const int32_t stale = 99;
    const ParameterRecord record = Record(eODBC_INTEGER, &stale, &atExecution);
    const unsigned char hi[] = {'h', 'i'};
    const unsigned char blanks[] = {' ', ' '};
    const int32_t minusOne = -1;
    // All four bytes are ff, so the same memory is -1 when read as signed and 4294967295 when read
    // as unsigned.
    const auto* minusOneBytes = reinterpret_cast<const unsigned char*>(&minusOne);
    struct Case {
        const char* name;
        ParameterValueAtExecution given;
        Eodbc3Type sqlType;
        bool windev;
        const char* types;
        Bytes sent;
    };
    // The last member of a given value says NULL, and it alone separates the NULL row from the
    // empty text, both of length 0. The Windev rows differ from those of a bound buffer: a length
    // of 0 stays an empty text and blanks are not cut. Widened to 8 bytes, -1 is eight ff, while
    // 4294967295 is four ff and four 00.
    const Case cases[] = {
        {"a text as long as its pieces",
         {eODBC_CHAR, false, hi, 2, false},
         eODBC_UNKNOWN,
         false,
         "VK_TEXT",
         SentText(u"hi")},
        {"NULL", {eODBC_CHAR, false, hi, 0, true}, eODBC_UNKNOWN, false, "", kNull},
        {"an empty text", {eODBC_CHAR, false, hi, 0, false}, eODBC_UNKNOWN, false, "VK_TEXT", SentText(u"")},
        {"Windev: an empty text is still the empty text",
         {eODBC_CHAR, false, hi, 0, false},
         eODBC_UNKNOWN,
         true,
         "VK_TEXT",
         SentText(u"")},
        {"Windev: blanks are kept",
         {eODBC_CHAR, false, blanks, 2, false},
         eODBC_UNKNOWN,
         true,
         "VK_TEXT",
         SentText(u"  ")},
        {"into the IPD's type",
         {eODBC_INTEGER, false, minusOneBytes, 4, false},
         eODBC_BIGINT,
         false,
         "VK_LONG8",
         SentNumber(uint64_t(-1), 8)},
        {"unsigned as it was collected",
         {eODBC_INTEGER, true, minusOneBytes, 4, false},
         eODBC_BIGINT,
         false,
         "VK_LONG8",
         SentNumber(4294967295u, 8)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A copy for each row, so that one row's SQL type does not carry over to the next.
        ParameterRecord typed = record;
        typed.fSQLType = row.sqlType;
        const Outcome outcome = Build(EParameterMode::eExecute, {typed}, {row.given}, row.windev);
        EXPECT_EQ(outcome.fRefusal, std::nullopt);
        EXPECT_EQ(outcome.fTypes, row.types);
        EXPECT_EQ(Hex(outcome.fBytes), Hex(row.sent));
    }
}

TEST_F(ParameterPayloadTest, ThePreparationSendsAByteOfNoValueForEachMarkerAndReadsNoBuffer) {
    // Buffers not filled yet: pointers that no read may follow (a read is a fault), a record of no type at all.
    const auto* unfilled = reinterpret_cast<const SQLLEN*>(uintptr_t(8));
    ParameterRecord record = Record(eODBC_CHAR, unfilled, unfilled);
    record.fOctetLengthPointer = unfilled;
    // The record in the middle has no type, which at execution is refused with 07002; the
    // preparation accepts it.
    const std::vector<ParameterRecord> records = {record, Record(eODBC_UNKNOWN, nullptr, nullptr), record};
    for (const bool windev : {false, true}) {
        const Outcome outcome = Build(EParameterMode::ePrepare, records, {}, windev);
        EXPECT_EQ(outcome.fRefusal, std::nullopt);
        EXPECT_EQ(outcome.fTypes, "");
        // One zero byte for each of the three markers, and no type name.
        EXPECT_EQ(Hex(outcome.fBytes), Hex(kNotSent + kNotSent + kNotSent));
    }
    const Outcome none = Build(EParameterMode::ePrepare, {}, {}, false);
    EXPECT_EQ(none.fRefusal, std::nullopt);
    EXPECT_TRUE(none.fBytes.empty()) << "a text without markers sends no bytes";
}

// Order matters twice: the bytes follow the markers, and of several faulty records the first one
// decides the code.
TEST_F(ParameterPayloadTest, TheMarkersGoInTheirOrderAndTheFirstRefusalRefusesThemAll) {
    char abc[] = "abc";
    int32_t seven = 7;
    const SQLLEN nts = SQL_NTS;
    const SQLLEN null = SQL_NULL_DATA;
    const SQLLEN bad = -4;
    const unsigned char hi[] = {'h', 'i'};
    const ParameterRecord text = Record(eODBC_CHAR, abc, &nts);
    const ParameterRecord integer = Record(eODBC_INTEGER, &seven, nullptr);
    const ParameterRecord nullText = Record(eODBC_CHAR, abc, &null);
    const ParameterRecord unbound = Record(eODBC_UNKNOWN, nullptr, nullptr);
    const ParameterRecord badLength = Record(eODBC_CHAR, abc, &bad);
    const std::optional<ParameterValueAtExecution> none;
    const ParameterValueAtExecution given{eODBC_CHAR, false, hi, 2, false};

    // The list of given values may hold empty entries and be shorter than the records. The first
    // marker has an empty entry and the last two have none, so their records are read; the second
    // sends "hi" in place of its buffer's "abc".
    const Outcome sent = Build(EParameterMode::eExecute, {nullText, text, integer, text}, {none, given}, false);
    EXPECT_EQ(sent.fRefusal, std::nullopt);
    // Three names for four markers: the NULL in front adds a byte but no name, so names and
    // markers cannot be paired by index.
    EXPECT_EQ(sent.fTypes, "VK_TEXT VK_LONG VK_TEXT");
    EXPECT_EQ(Hex(sent.fBytes), Hex(kNull + SentText(u"hi") + SentNumber(7, 4) + SentText(u"abc")));

    // The first marker that cannot go says why, whatever comes after it.
    EXPECT_EQ(Build(EParameterMode::eExecute, {text, unbound, badLength}, {}, false).fRefusal, e07002);
    // The same two faulty records in the other order give the other code.
    EXPECT_EQ(Build(EParameterMode::eExecute, {text, badLength, unbound}, {}, false).fRefusal, eHY090);
    // A marker whose value came at execution needs no record of its own.
    const Outcome givenOnly = Build(EParameterMode::eExecute, {unbound}, {given}, false);
    // The same record without a type is refused with 07002 when no value is given for it.
    EXPECT_EQ(givenOnly.fRefusal, std::nullopt);
    EXPECT_EQ(Hex(givenOnly.fBytes), Hex(SentText(u"hi")));
}

TEST_F(ParameterPayloadTest, TheCTypeAndSignOfTheDescriptorAreWhatTheValueIsReadAs) {
    // The same bytes read as each C type a descriptor's SQL_DESC_TYPE or SQL_DESC_CONCISE_TYPE can give, with the
    // sign its SQL_DESC_UNSIGNED says, into a big integer.
    alignas(8) unsigned char ones[8];
    std::memset(ones, 0xFF, sizeof ones);
    // 3,000,000,000 is 0xB2D05E00, stored lowest byte first. Read as a signed long it would be
    // -1294967296, so the row fails if the sign is ignored. The alignment lets the buffer be read
    // as any of the integer types, up to 8 bytes.
    alignas(8) unsigned char large[8] = {0x00, 0x5E, 0xD0, 0xB2, 0x00, 0x00, 0x00, 0x00}; // 3,000,000,000
    const SQLLEN zero = 0;
    struct Case {
        const char* name;
        Eodbc3Type cType;
        bool isUnsigned;
        const unsigned char* data;
        std::optional<Eodbc3ErrorCode> refusal;
        uint64_t stored;
    };
    // Eight ff bytes show both the width read and the sign: an unsigned short takes two of them
    // and gives 65535, a signed one gives -1. The unsigned big integer, 2^64 - 1, does not fit the
    // signed target and is refused with 22003.
    const Case cases[] = {
        {"a signed long", eODBC_INTEGER, false, ones, {}, uint64_t(-1)},
        {"an unsigned long", eODBC_INTEGER, true, ones, {}, 4294967295u},
        {"an unsigned long beyond a signed one", eODBC_INTEGER, true, large, {}, 3000000000u},
        {"a signed short", eODBC_SMALLINT, false, ones, {}, uint64_t(-1)},
        {"an unsigned short", eODBC_SMALLINT, true, ones, {}, 65535},
        {"a signed tiny integer", eODBC_TINYINT, false, ones, {}, uint64_t(-1)},
        {"an unsigned tiny integer", eODBC_TINYINT, true, ones, {}, 255},
        {"a signed big integer", eODBC_BIGINT, false, ones, {}, uint64_t(-1)},
        {"an unsigned big integer beyond a signed one", eODBC_BIGINT, true, ones, e22003, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The indicator of 0 is no length for these types: the size read comes from the C type.
        ParameterRecord record = Record(row.cType, row.data, &zero, eODBC_BIGINT);
        record.fUnsigned = row.isUnsigned;
        const Outcome outcome = Build(EParameterMode::eExecute, {record}, {}, false);
        EXPECT_EQ(outcome.fRefusal, row.refusal);
        // For a refused row, Build has already checked that nothing is sent.
        if (!row.refusal) {
            EXPECT_EQ(outcome.fTypes, "VK_LONG8");
            EXPECT_EQ(Hex(outcome.fBytes), Hex(SentNumber(row.stored, 8)));
        }
    }
}

} // namespace
