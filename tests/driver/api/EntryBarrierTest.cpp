// The error barrier of the exported functions, linked in directly: what the work of a call throws becomes the
// call's SQL_ERROR and a record on its handle, and never leaves the barrier.
#include "driver/api/EntryBarrier.h"

#include "driver/handles/CHEnvironment.h"
#include "driver/handles/CSQLHandle.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// Has no std::exception base, so a handler for standard exceptions passes it by and it has no
// what() to read; it stands for anything else that can be thrown.
struct NotAStandardException {};

/// A live environment of the handle classes linked in, freed after the test.
class EntryBarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        fEnvironment = new CHEnvironment;
        ASSERT_FALSE(fEnvironment->IsConstructionFailed());
    }
    void TearDown() override { CSQLHandle::DeleteAll(); }

    CHEnvironment* fEnvironment = nullptr;
};

TEST_F(EntryBarrierTest, AnExceptionOfTheWorkBecomesARecordOnTheHandle) {
    // The first two rows expect the exception's own what() as the record's text, with HY001 kept
    // for std::bad_alloc; the third has no text to give, so a fixed sentence is expected.
    const struct {
        const char* name;
        void (*fThrow)();
        const wchar_t* state;
        const wchar_t* text;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, L"HY001", L"std::bad_alloc"},
        {"standard", [] { throw std::length_error("vector too long"); }, L"HY000", L"vector too long"},
        {"other", [] { throw NotAStandardException(); }, L"HY000", L"An unknown exception ended the call."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one environment, so its records are cleared first: the count of exactly
        // 1 below then belongs to this case alone.
        fEnvironment->FlushErrors();
        const SQLRETURN result = EntryBarrier::Run(fEnvironment, [&]() -> SQLRETURN {
            c.fThrow();
            return SQL_SUCCESS;
        });
        EXPECT_EQ(result, SQL_ERROR);
        EXPECT_EQ(fEnvironment->GetReturnCode(), SQL_ERROR);
        ASSERT_EQ(fEnvironment->GetDiagRecCount(), 1);
        const CDiagRec* record = fEnvironment->GetDiagRec(1);
        // A SQLSTATE is five characters, so the length is given and no terminator is relied on.
        EXPECT_EQ(std::wstring(SQLStates::Row(record->GetCode()).fSQLState, 5), c.state);
        wchar_t text[128] = {};
        record->GetText(text, sizeof text);
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

TEST_F(EntryBarrierTest, WorkThatDoesNotThrowAnswersItsOwnCode) {
    // SQL_NO_DATA is neither success nor error, which shows that the code passes through
    // unchanged.
    EXPECT_EQ(EntryBarrier::Run(fEnvironment, [] { return SQLRETURN(SQL_NO_DATA); }), SQL_NO_DATA);
    EXPECT_EQ(fEnvironment->GetDiagRecCount(), 0);
    EXPECT_EQ(EntryBarrier::RunSetup([] { return BOOL(TRUE); }), TRUE);
}

TEST_F(EntryBarrierTest, WithoutALiveHandleTheCallStillAnswersSQLError) {
    int notAHandle = 0;
    // A null handle, then the address of a plain int, which was never made as a handle.
    for (SQLHANDLE handle : {SQLHANDLE(nullptr), SQLHANDLE(&notAHandle)}) {
        EXPECT_EQ(EntryBarrier::Run(handle, []() -> SQLRETURN { throw std::bad_alloc(); }), SQL_ERROR);
    }
    // The live environment was not the handle of these calls, so it must not receive their
    // records.
    EXPECT_EQ(fEnvironment->GetDiagRecCount(), 0);
    // RunSetup takes no handle, so FALSE is all that this test can see of the exception.
    EXPECT_EQ(EntryBarrier::RunSetup([]() -> BOOL { throw std::runtime_error("setup"); }), FALSE);
}

} // namespace
