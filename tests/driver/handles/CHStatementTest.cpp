// The statement class linked in directly, against the protocol test server: the rows of an internal query handed to
// a row callback, those it keeps becoming the statement's local result, and a callback's exception leaving nothing
// behind.
#include "driver/handles/CHStatement.h"

#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "driver/handles/CHConnection.h"
#include "driver/handles/CHEnvironment.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using corv::VString;
using driver_test::EServerCertificate;
using driver_test::ServerSetup;

class CHStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError();
        fEnvironment = std::make_unique<CHEnvironment>();
        fConnection = static_cast<CHConnection*>(fEnvironment->CreateChild(eConnection));
        ASSERT_NE(fConnection, nullptr);
        CKeyValues values;
        values.Set(eKeyServer, VString("127.0.0.1"));
        values.Set(eKeyPort, VString(std::to_wstring(fSetup.GetServer().GetPort()).c_str()));
        values.Set(eKeyUID, VString("tester"));
        values.Set(eKeyLoginTimeout, VString("5"));
        fConnection->Connect(values);
        ASSERT_EQ(fConnection->GetReturnCode(), SQL_SUCCESS);
        fStatement = static_cast<CHStatement*>(fConnection->CreateChild(eStatement));
        ASSERT_NE(fStatement, nullptr);
    }
    void TearDown() override {
        if (fConnection != nullptr)
            fConnection->Disconnect();
        fEnvironment.reset();
    }

    ServerSetup fSetup;
    std::unique_ptr<CHEnvironment> fEnvironment;
    CHConnection* fConnection = nullptr;
    CHStatement* fStatement = nullptr;
};

/// What the callbacks below do with each row of the query: keep the rows whose number is odd, appending it, and
/// throw std::bad_alloc at the row `throwAt` (0: never) after appending its value.
struct Keeper {
    int32_t throwAt = 0;
    std::vector<int32_t> seen;
};

bool KeepOddRows(CRow& row, void* const* buffers, void* userData) {
    auto& keeper = *static_cast<Keeper*>(userData);
    int32_t number = 0;
    std::memcpy(&number, buffers[0], sizeof number);
    keeper.seen.push_back(number);
    row.push_back(std::make_unique<corv::VLong>(number));
    if (number == keeper.throwAt)
        throw std::bad_alloc();
    return number % 2 == 1;
}

constexpr Eodbc3Type kNumber[] = {eODBC_INTEGER};
const char kFourRows[] = "SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4";

const ColumnDescriptor kNumberColumn[] = {{"N", "VK_LONG"}};

/// The values of column 1 of every row the statement fetches from its result.
std::vector<int32_t> FetchAll(CHStatement& statement) {
    std::vector<int32_t> values;
    while (statement.FetchScroll(SQL_FETCH_NEXT, 0, nullptr) == SQL_SUCCESS) {
        int32_t value = -1;
        SQLLEN length = 0;
        EXPECT_EQ(statement.GetData(1, eODBC_INTEGER, &value, sizeof value, &length), SQL_SUCCESS);
        values.push_back(value);
    }
    return values;
}

TEST_F(CHStatementTest, TheRowsACallbackKeepsBecomeTheResultAfterThoseKeptBefore) {
    fStatement->BuildEmptyResultSet(kNumberColumn, 1);
    Keeper keeper;
    ASSERT_TRUE(fStatement->RequestAndCallbackForeachRow(VString(kFourRows), KeepOddRows, &keeper, kNumber, 1));
    EXPECT_TRUE(fStatement->Succeeded());
    EXPECT_EQ(keeper.seen, (std::vector<int32_t>{1, 2, 3, 4}));
    keeper.seen.clear();
    ASSERT_TRUE(fStatement->RequestAndCallbackForeachRow(VString(kFourRows), KeepOddRows, &keeper, kNumber, 1));
    EXPECT_EQ(fStatement->GetUpdateCountValue(), 4);
    EXPECT_EQ(FetchAll(*fStatement), (std::vector<int32_t>{1, 3, 1, 3}));
}

TEST_F(CHStatementTest, AMemoryFailureInACallbackLeavesTheResultAsItWasAndLeaksNothing) {
    // The rows kept before the failure and the value the failing row holds are deleted on the way out (the leak
    // checker of the sanitizer build sees to it); the statement keeps none of them.
    Keeper keeper;
    keeper.throwAt = 4;
    fStatement->BuildEmptyResultSet(kNumberColumn, 1);
    EXPECT_THROW(fStatement->RequestAndCallbackForeachRow(VString(kFourRows), KeepOddRows, &keeper, kNumber, 1),
                 std::bad_alloc);
    EXPECT_EQ(keeper.seen, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(fStatement->GetUpdateCountValue(), 0);
    // The statement goes on: the same query without the failure gives its rows.
    keeper = Keeper();
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(VString(kFourRows), KeepOddRows, &keeper, kNumber, 1));
    EXPECT_EQ(fStatement->GetUpdateCountValue(), 2);
    EXPECT_EQ(FetchAll(*fStatement), (std::vector<int32_t>{1, 3}));
}

} // namespace
