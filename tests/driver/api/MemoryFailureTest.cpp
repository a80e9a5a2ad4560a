// A memory failure inside an exported call, in a program of its own whose operator new fails where the test says:
// the call answers SQL_ERROR with HY001 on its handle, nothing half made stays behind, and the handle works on.
#include "driver/ODBCHeaders.h"
#include "driver/handles/CSQLHandle.h"

#include "tests/support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corv::test::StFailingAllocation;

/// The state of the newest record on the handle; empty without one.
std::wstring NewestState(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 256, &length)))
        return L"";
    return std::wstring(state, state + 5);
}

/// Every allocation of a call made to fail in turn, until the call gets through without a failure: `failed` checks
/// a call that failed, `undo` takes back what a call that got through made (also one whose failure was absorbed
/// beneath, as the library does for some of its own blocks). The call is expected to fail at least once.
template <class Call, class Check, class Undo> void FailEachAllocation(Call call, Check failed, Undo undo) {
    int failures = 0;
    for (int64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        SQLRETURN result = SQL_ERROR;
        bool hasFailed = false;
        {
            const StFailingAllocation failure(n);
            result = call();
            hasFailed = failure.HasFailed();
        }
        if (result == SQL_SUCCESS) {
            undo();
            if (!hasFailed)
                break;
            continue;
        }
        ASSERT_TRUE(hasFailed) << "only a memory failure fails the call";
        ++failures;
        failed(result);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GT(failures, 0) << "the call fails when memory does";
}

class MemoryFailureTest : public ::testing::Test {
protected:
    void TearDown() override { CSQLHandle::DeleteAll(); }
};

TEST_F(MemoryFailureTest, AnEnvironmentThatCannotBeMadeLeavesTheLibraryStopped) {
    SQLHENV environment = nullptr;
    FailEachAllocation([&] { return SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment); },
                       [&](SQLRETURN result) {
                           EXPECT_EQ(result, SQL_ERROR);
                           EXPECT_EQ(environment, nullptr);
                           // A later first handle starts the library again from nothing.
                           EXPECT_EQ(CSQLHandle::sCorvelProcess, nullptr);
                           EXPECT_EQ(CSQLHandle::sHandlesPool, nullptr);
                           EXPECT_EQ(CSQLHandle::sSQLKeywords, nullptr);
                       },
                       [&] {
                           SQLINTEGER version = 0;
                           EXPECT_EQ(SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr),
                                     SQL_SUCCESS);
                           EXPECT_EQ(version, SQL_OV_ODBC3);
                           EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
                           EXPECT_EQ(CSQLHandle::sCorvelProcess, nullptr);
                       });
}

TEST_F(MemoryFailureTest, AConnectionThatCannotBeMadeIsHY001OnTheEnvironmentWhichWorksOn) {
    SQLHENV environment = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment), SQL_SUCCESS);
    auto* parent = static_cast<CSQLHandle*>(environment);
    SQLHDBC connection = nullptr;
    FailEachAllocation([&] { return SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection); },
                       [&](SQLRETURN result) {
                           EXPECT_EQ(result, SQL_ERROR);
                           EXPECT_EQ(connection, nullptr);
                           EXPECT_EQ(NewestState(SQL_HANDLE_ENV, environment), L"HY001");
                           EXPECT_TRUE(parent->GetChildren().empty()) << "no child half made";
                           // The environment answers its next call, which clears the record.
                           SQLINTEGER version = 0;
                           EXPECT_EQ(SQLGetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr),
                                     SQL_SUCCESS);
                           EXPECT_EQ(NewestState(SQL_HANDLE_ENV, environment), L"");
                       },
                       [&] {
                           EXPECT_EQ(CSQLHandle::GetHandleType(connection), eConnection);
                           EXPECT_EQ(parent->GetChildren().size(), 1u);
                           EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
                       });
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
}

} // namespace
