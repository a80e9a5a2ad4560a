// The data-at-execution sequence on its own: the order in which parameters are asked for, what SQLPutData may put
// and what it takes of the application's bytes, and the values the execution reads.
#include "driver/handles/DataAtExecution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using EPut = DataAtExecution::EPut;

/// The parameters of a sequence: a text, an integer and bytes, numbered 2, 5 and 7, each with a token of its own.
class DataAtExecutionTest : public ::testing::Test {
protected:
    // The three tokens are addresses of separate array elements, so a test can tell by the pointer
    // which parameter is asked for.
    void Begin() {
        fSequence.Begin(
            {{2, eODBC_CHAR, &fTokens[0]}, {5, eODBC_INTEGER, &fTokens[1]}, {7, eODBC_BINARY, &fTokens[2]}});
    }
    static std::string BytesOf(const DataAtExecution::Value& value) {
        // The qualified name calls the class's own BytesOf, not this helper. Building the string
        // from a pointer and a size keeps zero bytes inside the value.
        return std::string(reinterpret_cast<const char*>(DataAtExecution::BytesOf(value)), value.fBytes.size());
    }

    // Only the addresses of these elements matter; their contents are never read.
    char fTokens[3] = {};
    DataAtExecution fSequence;
};

TEST_F(DataAtExecutionTest, ParametersAreAskedForInTurnAndTheirValuesSettleAsTheSequenceMovesOn) {
    EXPECT_FALSE(fSequence.IsUnderWay());
    fSequence.Begin({});
    EXPECT_FALSE(fSequence.IsUnderWay()) << "no parameter, no sequence";
    // Begin only loads the list. The sequence then stands before its first parameter, so Current
    // is null and a Put is refused until Next is called.
    Begin();
    ASSERT_TRUE(fSequence.IsUnderWay());
    EXPECT_EQ(fSequence.Current(), nullptr) << "nothing is asked for before SQLParamData";
    EXPECT_EQ(fSequence.Put("x", 1), EPut::eNoParameter);

    const DataAtExecution::Parameter* asked = fSequence.Next();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->fNumber, 2);
    EXPECT_EQ(asked->fToken, &fTokens[0]);
    EXPECT_TRUE(fSequence.AwaitsPut());
    char hello[] = "hello ";
    // SQL_NTS takes the 6 bytes up to the terminator, and the next call takes 5 of the 6
    // characters of "world!", which together give the 11 bytes "hello world".
    ASSERT_EQ(fSequence.Put(hello, SQL_NTS), EPut::eTaken);
    ASSERT_EQ(fSequence.Put("world!", 5), EPut::eTaken);
    // A parameter that has a piece no longer awaits one, yet further pieces of a text are still
    // accepted, as the second Put showed.
    EXPECT_FALSE(fSequence.AwaitsPut());
    EXPECT_EQ(fSequence.ValueOf(2), nullptr) << "not settled while it is asked for";

    // Moving on is what settles the value before: ValueOf(2) was null until this call.
    asked = fSequence.Next();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->fNumber, 5);
    ASSERT_NE(fSequence.ValueOf(2), nullptr);
    EXPECT_EQ(BytesOf(*fSequence.ValueOf(2)), "hello world");
    const int32_t number = 4242;
    // The length 0 does not make an integer empty; its size follows from its type, and all of its
    // bytes are taken.
    ASSERT_EQ(fSequence.Put(&number, 0), EPut::eTaken);

    asked = fSequence.Next();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->fNumber, 7);
    ASSERT_EQ(fSequence.Put("\x01\x02", 0), EPut::eTaken) << "an empty piece is a value";

    // This last call also settles parameter 7. It leaves no current parameter, so the Put below
    // has nowhere to go.
    EXPECT_EQ(fSequence.Next(), nullptr) << "every parameter has its value";
    EXPECT_TRUE(fSequence.IsUnderWay()) << "until the execution ends it";
    EXPECT_EQ(fSequence.Put("x", 1), EPut::eNoParameter);
    ASSERT_NE(fSequence.ValueOf(5), nullptr);
    EXPECT_EQ(BytesOf(*fSequence.ValueOf(5)), std::string(reinterpret_cast<const char*>(&number), sizeof number));
    ASSERT_NE(fSequence.ValueOf(7), nullptr);
    EXPECT_TRUE(fSequence.ValueOf(7)->fBytes.empty());
    EXPECT_FALSE(fSequence.ValueOf(7)->fNull);
    EXPECT_NE(DataAtExecution::BytesOf(*fSequence.ValueOf(7)), nullptr) << "an empty value is read from somewhere";
    EXPECT_EQ(fSequence.ValueOf(3), nullptr) << "a parameter of no data at execution";

    // Values stay readable only up to End, so an execution must read them before it.
    fSequence.End();
    EXPECT_FALSE(fSequence.IsUnderWay());
    EXPECT_EQ(fSequence.ValueOf(2), nullptr) << "the values go with the sequence";
    EXPECT_EQ(fSequence.Next(), nullptr);
}

TEST_F(DataAtExecutionTest, AFixedSizeTypeTakesItsStructureWholeAndOnce) {
    // Each structure alone on the heap: a read past it is one past the application's value.
    struct Case {
        const char* name;
        Eodbc3Type cType;
        size_t size;
    };
    const Case cases[] = {
        {"an integer", eODBC_INTEGER, sizeof(SQLINTEGER)},
        {"a small integer", eODBC_SMALLINT, sizeof(SQLSMALLINT)},
        {"a tiny integer", eODBC_TINYINT, 1},
        {"a bit", eODBC_BIT, 1},
        {"a big integer", eODBC_BIGINT, sizeof(SQLBIGINT)},
        {"a real", eODBC_REAL, sizeof(SQLREAL)},
        {"a double", eODBC_DOUBLE, sizeof(SQLDOUBLE)},
        {"a numeric", eODBC_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
        {"a date", eODBC_TYPE_DATE, sizeof(DATE_STRUCT)},
        {"a time", eODBC_TYPE_TIME, sizeof(TIME_STRUCT)},
        {"a timestamp", eODBC_TYPE_TIMESTAMP, sizeof(TIMESTAMP_STRUCT)},
        {"an interval", eODBC_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
        {"a GUID", eODBC_GUID, sizeof(SQLGUID)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The length must not matter for a type of fixed size. For a four-byte integer the values
        // tried are 0, 1, 16 and SQL_NTS, and each time exactly four bytes are expected.
        for (const SQLLEN length : {SQLLEN(0), SQLLEN(1), SQLLEN(row.size + 12), SQLLEN(SQL_NTS)}) {
            SCOPED_TRACE(length);
            const std::unique_ptr<unsigned char[]> value(new unsigned char[row.size]);
            // Neighbouring bytes differ, so a value that is shifted or cut short does not compare
            // equal.
            for (size_t i = 0; i < row.size; ++i)
                value[i] = static_cast<unsigned char>(0xA0 + i);
            // Begin is called again without End; it starts afresh, and nothing of the round before
            // may show through.
            fSequence.Begin({{1, row.cType, nullptr}});
            ASSERT_NE(fSequence.Next(), nullptr);
            ASSERT_EQ(fSequence.Put(value.get(), length), EPut::eTaken);
            // Sending the structure again is refused as a piece, while NULL gets the answer
            // eAfterNull, which thus also covers a NULL that follows a value.
            EXPECT_EQ(fSequence.Put(value.get(), length), EPut::eNotInPieces);
            EXPECT_EQ(fSequence.Put(nullptr, SQL_NULL_DATA), EPut::eAfterNull) << "NULL after the value";
            EXPECT_EQ(fSequence.Next(), nullptr);
            ASSERT_NE(fSequence.ValueOf(1), nullptr);
            // Neither of the two refused calls may have altered the value taken first.
            EXPECT_EQ(BytesOf(*fSequence.ValueOf(1)),
                      std::string(reinterpret_cast<const char*>(value.get()), row.size));
        }
        // A structure that is not there has no value to take.
        fSequence.Begin({{1, row.cType, nullptr}});
        ASSERT_NE(fSequence.Next(), nullptr);
        // Unlike NULL, which is announced by SQL_NULL_DATA, a null pointer with length 0 is
        // refused for a fixed size, and the parameter can still be put.
        EXPECT_EQ(fSequence.Put(nullptr, 0), EPut::eNoData);
        EXPECT_TRUE(fSequence.AwaitsPut()) << "nothing was taken";
    }
}

TEST_F(DataAtExecutionTest, NullIsTheWholeValueAndTextsCountUpToTheirTerminators) {
    struct Case {
        const char* name;
        std::vector<std::pair<const void*, SQLLEN>> puts;
        std::vector<EPut> answers;
        bool null;
        std::string bytes;
    };
    const wchar_t wide[] = L"\u00e9t";
    // Two characters are counted, so the terminator is not part of the expected bytes.
    const std::string wideBytes(reinterpret_cast<const char*>(wide), 2 * sizeof(wchar_t));
    // Each put has its answer at the same index, so both lists of a case must be equally long. In
    // the case of two texts, SQL_NTS stops at the zero after "abc" and length 2 takes "xy", giving
    // "abcxy".
    const Case cases[] = {
        {"NULL", {{nullptr, SQL_NULL_DATA}}, {EPut::eTaken}, true, ""},
        {"a piece after NULL", {{nullptr, SQL_NULL_DATA}, {"ab", 2}}, {EPut::eTaken, EPut::eAfterNull}, true, ""},
        {"NULL after NULL",
         {{nullptr, SQL_NULL_DATA}, {nullptr, SQL_NULL_DATA}},
         {EPut::eTaken, EPut::eAfterNull},
         true,
         ""},
        {"NULL after a piece", {{"ab", 2}, {nullptr, SQL_NULL_DATA}}, {EPut::eTaken, EPut::eAfterNull}, false, "ab"},
        {"a text up to its terminator and a text of a length",
         {{"abc\0def", SQL_NTS}, {"xyz", 2}},
         {EPut::eTaken, EPut::eTaken},
         false,
         "abcxy"},
        {"no bytes of no data", {{nullptr, 0}}, {EPut::eTaken}, false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fSequence.Begin({{1, eODBC_CHAR, nullptr}});
        ASSERT_NE(fSequence.Next(), nullptr);
        for (size_t i = 0; i < row.puts.size(); ++i)
            EXPECT_EQ(fSequence.Put(row.puts[i].first, row.puts[i].second), row.answers[i]) << "put " << i;
        EXPECT_EQ(fSequence.Next(), nullptr);
        const DataAtExecution::Value* value = fSequence.ValueOf(1);
        ASSERT_NE(value, nullptr);
        // NULL counts only as the first put. After "ab" it is refused and the value stays "ab",
        // and after NULL a piece cannot turn the value into a text.
        EXPECT_EQ(value->fNull, row.null);
        EXPECT_EQ(BytesOf(*value), row.bytes);
    }
    // A wide text counts its characters up to the terminator; bytes up to SQL_NTS are none.
    fSequence.Begin({{1, eODBC_WCHAR, nullptr}, {2, eODBC_BINARY, nullptr}});
    ASSERT_NE(fSequence.Next(), nullptr);
    ASSERT_EQ(fSequence.Put(wide, SQL_NTS), EPut::eTaken);
    // Moves on to the binary parameter and settles the wide text, whose bytes are compared once
    // the sequence is through.
    ASSERT_NE(fSequence.Next(), nullptr);
    // Bytes have no terminator to count up to, so SQL_NTS takes none of the two given here; the
    // put is still accepted and leaves an empty value.
    ASSERT_EQ(fSequence.Put("\x01\x02", SQL_NTS), EPut::eTaken);
    EXPECT_EQ(fSequence.Next(), nullptr);
    EXPECT_EQ(BytesOf(*fSequence.ValueOf(1)), wideBytes);
    EXPECT_EQ(BytesOf(*fSequence.ValueOf(2)), "");
}

} // namespace
