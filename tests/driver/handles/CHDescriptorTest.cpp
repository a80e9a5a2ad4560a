// The descriptor's helpers for the statement engine, on the handle classes linked in directly: the
// decimal digits of a record and the count of fetched rows written for the statement.
#include "driver/handles/CHDescriptor.h"

#include "driver/handles/CHEnvironment.h"
#include "driver/handles/CHStatement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class CHDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fEnvironment = std::make_unique<CHEnvironment>();
        fConnection = fEnvironment->CreateChild(eConnection);
        ASSERT_NE(fConnection, nullptr);
        fStatement = static_cast<CHStatement*>(fConnection->CreateChild(eStatement));
        ASSERT_NE(fStatement, nullptr);
        fARD = fStatement->GetDescriptor(SQL_ATTR_APP_ROW_DESC);
        ASSERT_NE(fARD, nullptr);
    }
    void TearDown() override { fEnvironment.reset(); }

    void SetField(int16_t record, int32_t field, int64_t value) {
        fARD->SetAttribute(field, reinterpret_cast<void*>(intptr_t(value)), 0, record, eDriverWrite);
        ASSERT_TRUE(fARD->Succeeded());
    }

    std::unique_ptr<CHEnvironment> fEnvironment;
    CSQLHandle* fConnection = nullptr;
    CHStatement* fStatement = nullptr;
    CHDescriptor* fARD = nullptr;
};

TEST_F(CHDescriptorTest, DecimalDigitsAreThePrecisionOfTimesAndTheScaleOfNumerics) {
    fARD->SetSQL_DESC_COUNT(1);
    SetField(1, SQL_DESC_PRECISION, 3);
    SetField(1, SQL_DESC_SCALE, 2);
    struct Row {
        int16_t type;
        int16_t digits;
    };
    const Row rows[] = {{SQL_C_TYPE_TIME, 3}, {SQL_C_TYPE_TIMESTAMP, 3}, {SQL_C_INTERVAL_DAY_TO_SECOND, 3},
                        {SQL_C_NUMERIC, 2},   {SQL_C_LONG, 0},           {SQL_C_CHAR, 0},
                        {SQL_C_TYPE_DATE, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // Only the concise type itself: the defaults a type brings would change the precision.
        AttributeValue* concise = fARD->GetAttributePtr(SQL_DESC_CONCISE_TYPE, 1, eDriverRead);
        ASSERT_NE(concise, nullptr);
        concise->fInt16 = row.type;
        EXPECT_EQ(fARD->GetDecimalDigits(1), row.digits);
    }
    EXPECT_EQ(fARD->GetDecimalDigits(2), 0) << "a record that is not there";
}

} // namespace
