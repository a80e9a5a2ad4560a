// Doubles through the iODBC driver manager and the protocol test server, as clients bind and read them: a double
// bound as SQL_DOUBLE reaches a DOUBLE column as the same double, one bound as a text reaches a text column as the
// shortest text that reads back as it, and either comes back with its own bits as SQL_C_DOUBLE, as text (SQL_C_CHAR
// and SQL_C_WCHAR, parsed back with std::from_chars) and as its 8 bytes (SQL_C_BINARY).
#include "StatementTestSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace driver_test {
namespace {

/// What a client reads back of one row: the DOUBLE column as a double, as text, as wide text and as bytes, and the
/// text column as a double and as text.
struct ReadBack {
    double fReal = 0;
    std::string fRealText;
    std::string fRealWideText;
    std::string fRealBytes;
    double fTextReal = 0;
    std::string fText;
};

class DriverDoublesTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        Connect();
        ServerSql("create table d (k INTEGER, r DOUBLE, t TEXT)");
    }

    /// Each double as row k (its index), into the DOUBLE column bound as SQL_DOUBLE and into the text column bound as
    /// SQL_VARCHAR, through one statement prepared once and executed for each with the same bound buffers.
    void InsertEach(const std::vector<double>& reals) {
        ASSERT_EQ(Prepare("insert into d (k, r, t) values (?, ?, ?)"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLINTEGER k = 0;
        double real = 0;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &real, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_VARCHAR, 24, 0, &real, 0, nullptr),
                  SQL_SUCCESS);
        for (size_t i = 0; i < reals.size(); ++i) {
            k = SQLINTEGER(i);
            real = reals[i];
            ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << i << " " << UTF8(StatementStates());
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    }

    /// Every row in the order of k, each column read with SQLGetData in the C types a client reads a double with (a
    /// column of the query for each, each read once).
    std::vector<ReadBack> ReadEach() {
        std::vector<ReadBack> rows;
        EXPECT_EQ(ExecDirect("select r, r, r, r, t, t from d order by k"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLRETURN fetched;
        while ((fetched = SQLFetch(fStatement)) == SQL_SUCCESS) {
            ReadBack row;
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_DOUBLE, &row.fReal, 0, &length), SQL_SUCCESS);
            // A buffer of the display size and the terminator holds the whole text.
            char text[25];
            std::memset(text, 0x5A, sizeof text);
            EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
            row.fRealText = length >= 0 && length < SQLLEN(sizeof text) ? std::string(text, size_t(length)) : "?";
            EXPECT_EQ(text[row.fRealText.size()], 0);
            SQLWCHAR wide[25];
            EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_WCHAR, wide, sizeof wide, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
            for (SQLLEN c = 0; c < length / SQLLEN(sizeof(SQLWCHAR)); ++c)
                row.fRealWideText += char(wide[c]);
            unsigned char bytes[16];
            EXPECT_EQ(SQLGetData(fStatement, 4, SQL_C_BINARY, bytes, sizeof bytes, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
            row.fRealBytes = std::string(reinterpret_cast<char*>(bytes), size_t(std::clamp<SQLLEN>(length, 0, 16)));
            EXPECT_EQ(SQLGetData(fStatement, 5, SQL_C_DOUBLE, &row.fTextReal, 0, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
            char stored[64] = {};
            EXPECT_EQ(SQLGetData(fStatement, 6, SQL_C_CHAR, stored, sizeof stored, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
            row.fText = stored;
            rows.push_back(row);
        }
        EXPECT_EQ(fetched, SQL_NO_DATA) << UTF8(StatementStates());
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        return rows;
    }

    /// Whether two doubles have the same bits.
    static bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    /// Whether a text reads back whole as the double, by std::from_chars, and is no longer than a double's display
    /// size.
    static bool ReadsBackAs(const std::string& text, double real) {
        double back = 0;
        const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), back);
        return text.size() <= 24 && read.ec == std::errc() && read.ptr == text.data() + text.size() &&
               SameBits(back, real);
    }

    /// Checks one row read back against the double it was made of.
    static void ExpectWhole(const ReadBack& row, double real) {
        EXPECT_TRUE(SameBits(row.fReal, real)) << "the DOUBLE column as SQL_C_DOUBLE: " << row.fReal;
        EXPECT_TRUE(ReadsBackAs(row.fRealText, real)) << "the DOUBLE column as SQL_C_CHAR: " << row.fRealText;
        EXPECT_EQ(row.fRealWideText, row.fRealText) << "as SQL_C_WCHAR the same text";
        EXPECT_EQ(row.fRealBytes, std::string(reinterpret_cast<const char*>(&real), sizeof real))
            << "as SQL_C_BINARY its 8 bytes";
        EXPECT_TRUE(SameBits(row.fTextReal, real)) << "the text column as SQL_C_DOUBLE: " << row.fTextReal;
        EXPECT_EQ(row.fText, row.fRealText) << "the text column holds the same shortest text";
    }
};

TEST_F(DriverDoublesTest, EachDoubleComesBackWithItsOwnBitsWhicheverWayItTravels) {
    const struct {
        const char* fName;
        double fReal;
        const char* fText;
    } table[] = {
        {"0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004"},
        {"pi", 3.141592653589793, "3.141592653589793"},
        {"2^53", 0x1p53, "9007199254740992"},
        {"1e16 + 2", 1e16 + 2, "10000000000000002"},
        {"the largest double", std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {"the lowest double", -std::numeric_limits<double>::max(), "-1.7976931348623157E+308"},
        {"the smallest normal double", std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
        {"the smallest subnormal double", std::numeric_limits<double>::denorm_min(), "5E-324"},
        {"a third", 1.0 / 3, "0.3333333333333333"},
    };
    std::vector<double> reals;
    for (const auto& row : table)
        reals.push_back(row.fReal);
    Mark();
    InsertEach(reals);

    // The first value on the wire: the decimal of its 17 digits (0.30000000000000004 x 10^0, the digits in pairs,
    // the last alone in its tens, then a zero byte for each pair), beside its text of 19 characters.
    const std::vector<corv::test::RecordedRequest> executions = Requests("EXECUTE-STATEMENT");
    ASSERT_EQ(executions.size(), std::size(table));
    EXPECT_EQ(HeaderValue(executions[0], "PARAMETER-TYPES"), "VK_LONG VK_FLOAT VK_TEXT");
    std::string text;
    for (const char c : std::string("0.30000000000000004"))
        text += std::string({c, 0});
    EXPECT_EQ(Hex(executions[0].fBody), Hex("1" + Bytes({0, 0, 0, 0}) + "1" + Bytes({0, 0, 0, 0, 1, 17, 0, 0, 0}) +
                                            Bytes({0x1E, 0, 0, 0, 0, 0, 0, 0, 0x28}) + std::string(8, '\0') + "1" +
                                            Bytes({0xED, 0xFF, 0xFF, 0xFF}) + text));

    // The server holds the same double and the text.
    const auto stored = ServerRows("select typeof(r), r, t from d order by k");
    ASSERT_EQ(stored.size(), std::size(table));
    const std::vector<ReadBack> rows = ReadEach();
    ASSERT_EQ(rows.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].fName);
        EXPECT_EQ(stored[i][0].GetString(), "real");
        EXPECT_TRUE(SameBits(stored[i][1].GetNumber(), table[i].fReal)) << stored[i][1].GetNumber();
        EXPECT_EQ(stored[i][2].GetString(), table[i].fText);
        EXPECT_EQ(rows[i].fRealText, table[i].fText);
        ExpectWhole(rows[i], table[i].fReal);
    }
}

TEST_F(DriverDoublesTest, AnyFiniteDoubleComesBackWithItsOwnBits) {
    // Random bit patterns: every exponent and sign alike, subnormals among them. The seed is in each failure.
    const uint64_t seed = 20240601;
    std::mt19937_64 bits(seed);
    std::vector<double> reals;
    std::vector<uint64_t> patterns;
    while (reals.size() < 400) {
        const uint64_t pattern = bits();
        double real;
        std::memcpy(&real, &pattern, sizeof real);
        // A zero has no sign as the server's decimal: the patterns of the two zeros are left to the table.
        if (!std::isfinite(real) || real == 0)
            continue;
        reals.push_back(real);
        patterns.push_back(pattern);
    }
    InsertEach(reals);
    const std::vector<ReadBack> rows = ReadEach();
    ASSERT_EQ(rows.size(), reals.size());
    for (size_t i = 0; i < reals.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", draw " << i << ", bits " << std::hex << patterns[i]);
        ExpectWhole(rows[i], reals[i]);
        if (HasFailure())
            break;
    }
}

TEST_F(DriverDoublesTest, AFloatGoesAsItsOwnShortestTextAndComesBackTheSameFloat) {
    const float tenth = 0.1f;
    const float largest = std::numeric_limits<float>::max();
    for (const auto& [value, text] : {std::pair<float, const char*>{tenth, "0.1"}, {largest, "3.4028235E+38"}}) {
        SCOPED_TRACE(text);
        ServerSql("delete from d");
        ASSERT_EQ(Prepare("insert into d (k, r, t) values (0, ?, ?)"), SQL_SUCCESS) << UTF8(StatementStates());
        float real = value;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_DOUBLE, 15, 0, &real, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_VARCHAR, 24, 0, &real, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
        EXPECT_EQ(ServerRows("select t from d")[0][0].GetString(), text);
        ASSERT_EQ(ExecDirect("select r, t from d"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        for (SQLUSMALLINT column : {1, 2}) {
            float back = 0;
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_FLOAT, &back, 0, &length), SQL_SUCCESS);
            EXPECT_EQ(std::memcmp(&back, &value, sizeof back), 0) << column << ": " << back;
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverDoublesTest, ADoubleIntoBytesTooShortForItIsOutOfRangeAndNothingIsWritten) {
    ServerSql("insert into d values (1, 1.5, '')");
    ASSERT_EQ(ExecDirect("select r from d"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    unsigned char bytes[7];
    std::memset(bytes, 0x5A, sizeof bytes);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_BINARY, bytes, sizeof bytes, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"22003");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\x5A'));
}

// A double goes into an integer type as its integer part when the type holds it: 2^63, one beyond the largest BIGINT,
// is refused and nothing is stored, the largest double below it is stored whole, and -2^63 is the lowest BIGINT.
TEST_F(DriverDoublesTest, ADoubleBeyondBigintIsRefusedAtItsBoundary) {
    ServerSql("create table b (n BIGINT)");
    const struct {
        const char* fName;
        double fReal;
        const char* fStored; // null: refused with 22003
    } rows[] = {
        {"2^63", 0x1p63, nullptr},
        {"the largest double below 2^63", 0x1p63 - 1024, "9223372036854774784"},
        {"-2^63", -0x1p63, "-9223372036854775808"},
        {"the largest double below -2^63", -0x1p63 - 2048, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        ServerSql("delete from b");
        double real = row.fReal;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_BIGINT, 0, 0, &real, 0, nullptr),
                  SQL_SUCCESS);
        const SQLRETURN rc = ExecDirect("insert into b (n) values (?)");
        const auto stored = ServerRows("select cast(n as text) from b");
        if (row.fStored == nullptr) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(StatementStates(), L"22003");
            EXPECT_TRUE(stored.empty());
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << UTF8(StatementStates());
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0][0].GetString(), row.fStored);
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
}

} // namespace
} // namespace driver_test
