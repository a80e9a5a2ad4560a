// The driver's SQLSTATE table and the texts of a diagnostic record.
#include "driver/handles/CDiagRec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// Checks the fixed table of SQLSTATEs and the ways a diagnostic record hands out its texts. A code
// picks the table row with the state and the standard text; a record adds a text of its own and a
// native error, and its output joins the two texts with ":\n". Room is given in bytes and lengths
// come back in characters, with four bytes to a wchar_t. The codes double as row indexes, so code
// and table must keep the same order, and texts are compared with their trailing blanks.
TEST(CDiagRecTest, TheTableHoldsTheStandardTextsAndTheDriversOwn) {
    struct Row {
        Eodbc3ErrorCode code;
        int32_t index;
        const wchar_t* state;
        const wchar_t* text;
    };
    const Row rows[] = {
        {e00000, 0, L"00000", L"NO ERROR"},
        {e01004, 5, L"01004", L"String data, right-truncated"},
        {e01003, 4, L"01003", L"NULL value eliminated in set function "},
        {e08003, 23, L"08003", L"Connection does not exist "},
        {e22018, 36, L"22018", L"Invalid character value for cast specification "},
        {e40003, 53, L"40003", L"Statement completion unknown "},
        {eHY000, 62, L"HY000", L"General error"},
        {eHY024, 81, L"HY024", L"Invalid attribute value"},
        {eHY105, 94, L"HY105", L"Invalid parameter type "},
        {eHYC00, 100, L"HYC00", L"Optional feature not implemented"},
        {eIM007, 103, L"IM007", L"Lack of parameters in connection string."},
        {eS1C00, 104, L"S1C00", L"Driver not capable."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(int32_t(row.code), row.index);
        EXPECT_STREQ(SQLStates::Row(row.code).fSQLState, row.state);
        EXPECT_STREQ(SQLStates::Row(row.code).fText, row.text);
    }
    // Walks the whole table, so that a row left empty or a state of the wrong length shows up even
    // when it is not listed above.
    for (int32_t i = 0; i < SQLStates::kErrorCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::wcslen(SQLStates::Row(Eodbc3ErrorCode(i)).fSQLState), 5u);
        EXPECT_GT(std::wcslen(SQLStates::Row(Eodbc3ErrorCode(i)).fText), 0u);
    }
}

TEST(CDiagRecTest, TheMessageIsCutByCharacters) {
    const CDiagRec record(eHY000, L"xyz", 3);
    // 13 characters of standard text, 2 for ":\n" and 3 of the record's own make 18.
    EXPECT_EQ(record.GetTextLengthForOutput(), 18);
    struct Row {
        int32_t bytes;
        const wchar_t* text;
    };
    // 8 bytes hold one character and the terminator. 60 bytes would have room for the colon, but
    // the separator is not split, so it first appears at 64; the full 18 characters need 19
    // places, or 76 bytes.
    const Row rows[] = {
        {4, nullptr},
        {8, L"G"},
        {56, L"General error"},
        {60, L"General error"},
        {64, L"General error:\n"},
        {68, L"General error:\nx"},
        {76, L"General error:\nxyz"},
        {400, L"General error:\nxyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        wchar_t out[100];
        // The marks show afterwards which places were written.
        std::fill(std::begin(out), std::end(out), L'#');
        const int32_t written = record.GetTextForOutput(out, row.bytes);
        if (row.text == nullptr) {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(out[0], L'#') << "nothing written";
            continue;
        }
        EXPECT_EQ(written, int32_t(std::wcslen(row.text)));
        EXPECT_STREQ(out, row.text);
        // The first place beyond the room must keep its mark. For 400 bytes the room is the whole
        // array, so its last place is looked at instead.
        EXPECT_EQ(out[row.bytes / 4 < 100 ? row.bytes / 4 : 99], row.bytes / 4 < 100 ? L'#' : L'#');
    }
    EXPECT_EQ(record.GetTextForOutput(nullptr, 100), 0);
}

TEST(CDiagRecTest, SpecificTextsBeyondTheBasicPlaneCountAsOneCharacter) {
    const CDiagRec record(eHY090, L"\U0001F600ab", 0);
    // The standard text has 31 characters, the separator 2, and the emoji counts as one of the
    // last 3.
    EXPECT_EQ(record.GetTextLengthForOutput(), 31 + 2 + 3);
    wchar_t out[8];
    // 12 bytes are three places: two characters and the terminator.
    EXPECT_EQ(record.GetText(out, 12), 2);
    EXPECT_STREQ(out, L"\U0001F600a");
    EXPECT_EQ(record.GetText(out, 4), 0);
    // The copy belongs to the caller, who releases it with free.
    wchar_t* copy = record.CreateText();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"\U0001F600ab");
    std::free(copy);
}

TEST(CDiagRecTest, TheSQLStateHasFiveCharactersAndARecordWithoutTextHasOnlyTheStandardText) {
    const CDiagRec record(e24000, nullptr, -12);
    EXPECT_EQ(record.GetNativeError(), -12);
    // The sixth mark must survive: the state is written as five characters without a terminator,
    // so callers have to add one themselves.
    wchar_t state[6] = {L'#', L'#', L'#', L'#', L'#', L'#'};
    record.GetSQLState(state);
    EXPECT_EQ(std::wstring(state, 6), L"24000#");
    wchar_t out[64];
    // Without a text of its own the record leaves out the separator too, so the output is the 20
    // characters of the standard text.
    EXPECT_EQ(record.GetTextForOutput(out, sizeof out), 20);
    EXPECT_STREQ(out, L"Invalid cursor state");
    EXPECT_EQ(record.GetTextLengthForOutput(), 20);
}

} // namespace
