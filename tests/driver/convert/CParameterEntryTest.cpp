// A parameter bound as character data for an integer type: the number its text says travels, its fraction cut
// off and its exponent applied, and a number the type cannot hold is refused.
#include "driver/convert/CParameterEntry.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/CharSet.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include "driver/handles/CHEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

/// The library runs while a test does.
class CParameterEntryTest : public ::testing::Test {
protected:
    void SetUp() override { fEnvironment = std::make_unique<CHEnvironment>(); }
    void TearDown() override { fEnvironment.reset(); }

    std::unique_ptr<CHEnvironment> fEnvironment;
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
        const std::unique_ptr<corv::VValueSingle> value(entry.CreateValue(corv::VTC_UTF8, &failure));
        if (row.fNumber.has_value()) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetLong8(), *row.fNumber);
        } else {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(failure, CSQLParser::eOutOfRange);
        }
    }
}

} // namespace

TEST(CParameterEntryTimeTest, ATimeOfDaySentAsATimestampFallsOnToday) {
    CHEnvironment environment;
    const TIME_STRUCT clock{7, 8, 9};
    CParameterEntry entry;
    entry.fCType = eODBC_TYPE_TIME;
    entry.fSQLType = eODBC_TYPE_TIMESTAMP;
    entry.fData = &clock;
    entry.fStatus = ValueStatus::kValue;
    ASSERT_TRUE(entry.PrepareConversion(corv::VTC_UTF8));
    int16_t before[7] = {};
    corv::VSystem::GetSystemLocalTime(before);
    CSQLParser::EConversion failure = CSQLParser::eConverted;
    const std::unique_ptr<corv::VValueSingle> value(entry.CreateValue(corv::VTC_UTF8, &failure));
    int16_t after[7] = {};
    corv::VSystem::GetSystemLocalTime(after);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->GetValueInfo()->GetKind(), corv::VK_TIME);
    int16_t f[7] = {};
    static_cast<const corv::VTime&>(*value).GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    // Today, whichever side of midnight the call fell.
    const std::vector<int16_t> date(f, f + 3);
    EXPECT_TRUE(date == std::vector<int16_t>(before, before + 3) || date == std::vector<int16_t>(after, after + 3));
    EXPECT_EQ(std::vector<int16_t>(f + 3, f + 7), (std::vector<int16_t>{7, 8, 9, 0}));

    // An hour that no day has is refused, not sent as some other time.
    const TIME_STRUCT bad{25, 0, 0};
    entry.fData = &bad;
    EXPECT_EQ(std::unique_ptr<corv::VValueSingle>(entry.CreateValue(corv::VTC_UTF8, &failure)), nullptr);
}
