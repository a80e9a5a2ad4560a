// The handle classes linked in directly: the start and stop of the library by the first and the last
// handle, the handle tree, the rules by which records change the return code, and the text helpers.
#include "driver/handles/CSQLHandle.h"

#include "corvel/kernel/VObject.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"

#include "driver/api/ODBCEntry.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHEnvironment.h"
#include "driver/handles/CHStatement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds the driver's environments, connections and statements directly and checks what they
// share: the library's lifetime, the handle tree, diagnostic records, return codes and attribute
// and text helpers. A CHEnvironment is the root of a tree, and CreateChild adds connections below
// it and statements below those. The first live handle starts the library and the end of the last
// one stops it. That state is static and so shared by the whole process, which is why the fixture
// demands a stopped library before and after a test. LibraryRuns takes the process pointer held by
// CSQLHandle as the sign that it runs.
bool LibraryRuns() { return CSQLHandle::sCorvelProcess != nullptr; }

/// Every test starts and ends with the library stopped.
class CSQLHandleTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test works on a library
    // that an earlier one left started.
    void SetUp() override { ASSERT_FALSE(LibraryRuns()); }
    void TearDown() override {
        // Removes heap handles left by a test that stopped early at an ASSERT. Handles that are
        // locals of a test body are already destroyed when TearDown runs, so they are not met
        // here.
        CSQLHandle::DeleteAll();
        EXPECT_FALSE(LibraryRuns());
        EXPECT_EQ(CSQLHandle::sHandlesPool, nullptr);
    }
};

TEST_F(CSQLHandleTest, TheFirstHandleStartsTheLibraryAndTheLastStopsIt) {
    // More than one round is needed to show that the library can start again after a full stop,
    // not just once in a process.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* environment = new CHEnvironment;
        ASSERT_FALSE(environment->IsConstructionFailed());
        ASSERT_TRUE(LibraryRuns());
        // The driver keeps its own pointer to the process object; it has to be the very instance
        // the library knows.
        EXPECT_EQ(corv::VProcess::sInstance, CSQLHandle::sCorvelProcess);
        EXPECT_TRUE(corv::VTaskMgr::sInstanceInited);
        EXPECT_TRUE(corv::VTask::IsCurrentMain()) << "the thread of the first handle is the main task";
        EXPECT_NE(corv::VObject::sCppMemMgr, nullptr);
        ASSERT_NE(CSQLHandle::sSQLKeywords, nullptr);

        CSQLHandle* connection = environment->CreateChild(eConnection);
        ASSERT_NE(connection, nullptr);
        CSQLHandle* statement = connection->CreateChild(eStatement);
        ASSERT_NE(statement, nullptr);
        // One handle of a tree goes while its parents live, so the count of live handles must not
        // reach its end here.
        delete statement;
        EXPECT_TRUE(LibraryRuns()) << "handles are still alive";
        // The connection is not deleted by hand: deleting the environment takes its children
        // along, as the stopped library below shows.
        delete environment;

        EXPECT_FALSE(LibraryRuns());
        EXPECT_EQ(corv::VProcess::sInstance, nullptr);
        EXPECT_FALSE(corv::VTaskMgr::sInstanceInited);
        EXPECT_EQ(CSQLHandle::sSQLKeywords, nullptr);
        EXPECT_EQ(corv::VObject::sCppMemMgr, nullptr) << "the library was left";
        // The connection went with its environment, so the pointer no longer names a live handle;
        // the answer must be eNoHandle and not the type it once had.
        EXPECT_EQ(CSQLHandle::GetHandleType(connection), eNoHandle);
    }
}

TEST_F(CSQLHandleTest, TheKeywordListIsTheDriversOwn) {
    CHEnvironment environment;
    const corv::VString& keywords = *CSQLHandle::sSQLKeywords;
    std::wstring text;
    // Characters of a VString are numbered from 1, so the loop runs up to and including the
    // length.
    for (int32_t i = 1; i <= keywords.GetLength(); ++i)
        text += wchar_t(keywords.GetUniChar(i));
    // A reverse search limited to position 0 can match only at the start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind(L"ABSOLUTE,ACTION,ADA,ADD,", 0), 0u);
    // These fragments pin the order of the entries as it stands, which is not strictly
    // alphabetical: BOOLEAN follows CATALOG.
    EXPECT_NE(text.find(L",CATALOG,BOOLEAN,BLOB,CLOB,CHAR,"), std::wstring::npos);
    EXPECT_NE(text.find(L",IS,ISOLATION,INT8,INT16,INT32,INT64,KEY,"), std::wstring::npos);
    EXPECT_NE(text.find(L",TIMEZONE_MINUTE,TEXT,TO,"), std::wstring::npos);
    // The expected tail is 16 characters long: 6 for ",WRITE" and 5 each for ",YEAR" and ",ZONE".
    // A changed tail needs a new count.
    EXPECT_EQ(text.substr(text.size() - 16), L",WRITE,YEAR,ZONE");
    EXPECT_EQ(text.find(L' '), std::wstring::npos);
    // Two commas in a row would mean an empty keyword.
    EXPECT_EQ(text.find(L",,"), std::wstring::npos);
}

TEST_F(CSQLHandleTest, AFailedStartLeavesTheLibraryEnteredAndTheNextHandleStartsIt) {
    // A task manager that already runs makes the process start-up fail.
    ASSERT_TRUE(corv::VTaskMgr::Init(nullptr));
    // The variable starts with its own address, a value that is not null, so the null found below
    // proves that the failed call wrote to it.
    SQLHANDLE output = &output;
    EXPECT_EQ(internalSQLAllocHandle(eEnvironment, nullptr, &output), SQL_ERROR);
    EXPECT_EQ(output, nullptr);
    EXPECT_FALSE(LibraryRuns());
    EXPECT_EQ(CSQLHandle::sHandlesPool, nullptr);
    EXPECT_NE(corv::VObject::sCppMemMgr, nullptr) << "the library is not left";
    // Takes away the task manager this test started itself; while it ran, the next allocation
    // would fail in the same way.
    corv::VTaskMgr::DeInit();

    ASSERT_EQ(internalSQLAllocHandle(eEnvironment, nullptr, &output), SQL_SUCCESS);
    EXPECT_TRUE(LibraryRuns());
    EXPECT_EQ(CSQLHandle::GetHandleType(output), eEnvironment);
    // The handle comes back as a void pointer and must be cast to its class before it can be
    // deleted.
    delete static_cast<CSQLHandle*>(output);
}

TEST_F(CSQLHandleTest, AChildOfTheWrongParentFailsAndItsReasonGoesToTheParent) {
    CHEnvironment environment;
    // Only the parent is wrong here. The object itself exists, so failure is read from
    // IsConstructionFailed and not from a null pointer.
    CHStatement statement(&environment);
    EXPECT_TRUE(statement.IsConstructionFailed());
    const CDiagRec* record = environment.GetDiagRec(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCode(), eHY001);
    EXPECT_TRUE(record->GetSpecificText().EqualToUSASCIICString("Not an available parent."));
    // A caller whose allocation failed has no handle to ask, so the record is found on the parent
    // and the failed child holds none.
    EXPECT_EQ(statement.GetDiagRecCount(), 0);
    EXPECT_EQ(CSQLHandle::GetHandleType(environment.CreateChild(eDescriptor)), eConnection)
        << "an environment makes connections, whatever the type asked for";
    EXPECT_EQ(CSQLHandle::GetHandleType(nullptr), eNoHandle);
}

TEST_F(CSQLHandleTest, AStatementMakesItsFourImplicitDescriptorsUnderTheConnection) {
    CHEnvironment environment;
    CSQLHandle* connection = environment.CreateChild(eConnection);
    auto* statement = static_cast<CHStatement*>(connection->CreateChild(eStatement));
    ASSERT_NE(statement, nullptr);
    // The descriptors hang beside the statement, as children of the connection, so one CreateChild
    // adds 1 + 4 = 5 entries.
    EXPECT_EQ(connection->GetChildren().size(), 5u) << "the statement and its four descriptors";
    struct Row {
        SQLINTEGER attribute;
        uint32_t kind;
    };
    const Row rows[] = {{SQL_ATTR_APP_PARAM_DESC, CHDescriptor::kAPD},
                        {SQL_ATTR_IMP_PARAM_DESC, CHDescriptor::kIPD},
                        {SQL_ATTR_APP_ROW_DESC, CHDescriptor::kARD},
                        {SQL_ATTR_IMP_ROW_DESC, CHDescriptor::kIRD}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attribute);
        CHDescriptor* descriptor = statement->GetDescriptor(row.attribute);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->GetParent(), connection);
        EXPECT_EQ(descriptor->GetAllocType(), SQL_DESC_ALLOC_AUTO);
        // The type is a set of bits: two flags common to implicit descriptors of a statement,
        // joined with the one bit that tells the four apart.
        EXPECT_EQ(descriptor->GetDescriptorType(),
                  CHDescriptor::kImplicit | CHDescriptor::kBoundToStatement | row.kind);
        EXPECT_EQ(descriptor->GetSQL_DESC_COUNT(), 0);
    }
    // Although the descriptors are the connection's children, they end with the statement they
    // belong to; none may stay in the connection's list.
    delete statement;
    EXPECT_TRUE(connection->GetChildren().empty());
}

TEST_F(CSQLHandleTest, PushesChangeTheReturnCodeByClass) {
    struct Row {
        const char* name;
        SQLRETURN before;
        Eodbc3ErrorCode code;
        SQLRETURN after;
        int32_t records;
    };
    // A warning raises success to SQL_SUCCESS_WITH_INFO but leaves a stronger code alone, an error
    // replaces the code by SQL_ERROR, and e00000 neither stores a record nor touches the code.
    const Row rows[] = {
        {"warning on success", SQL_SUCCESS, e01004, SQL_SUCCESS_WITH_INFO, 1},
        {"warning on an error", SQL_ERROR, e01S02, SQL_ERROR, 1},
        {"error on a warning", SQL_SUCCESS_WITH_INFO, eHY000, SQL_ERROR, 1},
        {"warning on no data", SQL_NO_DATA, e01000, SQL_NO_DATA, 1},
        {"error on need data", SQL_NEED_DATA, e08S01, SQL_ERROR, 1},
        {"no error", SQL_SUCCESS_WITH_INFO, e00000, SQL_SUCCESS_WITH_INFO, 0},
    };
    CHEnvironment environment;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Flushing comes first because it also sets the return code back to SQL_SUCCESS, which
        // would wipe out the code set on the next line.
        environment.FlushErrors();
        environment.SetReturnCode(row.before);
        EXPECT_EQ(environment.PushError(row.code, L"text", 42), row.after);
        EXPECT_EQ(environment.GetReturnCode(), row.after);
        EXPECT_EQ(environment.GetDiagRecCount(), row.records);
        // Without a record GetDiagRec gives a null pointer, so the row for e00000 must not get
        // here.
        if (row.records > 0) {
            EXPECT_EQ(environment.GetDiagRec(1)->GetNativeError(), 42);
        }
    }
    environment.FlushErrors();
    EXPECT_EQ(environment.GetReturnCode(), SQL_SUCCESS);
    EXPECT_EQ(environment.GetDiagRecCount(), 0);
}

TEST_F(CSQLHandleTest, RecordsAreNumberedFromTheNewestAndCopiedWhole) {
    CHEnvironment environment;
    environment.PushError(e01004);
    environment.PushError(eHY090, L"second", 7);
    // The newer eHY090 takes number 1 and pushes e01004 to number 2; numbers outside 1 to the
    // count give null.
    EXPECT_EQ(environment.GetDiagRec(1)->GetCode(), eHY090);
    EXPECT_EQ(environment.GetDiagRec(2)->GetCode(), e01004);
    EXPECT_EQ(environment.GetDiagRec(0), nullptr);
    EXPECT_EQ(environment.GetDiagRec(3), nullptr);
    EXPECT_EQ(environment.GetDiagRec(-1), nullptr);

    CSQLHandle* connection = environment.CreateChild(eConnection);
    // Only record 1 of the source is copied, with its code, native error and text. It acts like a
    // push, so the connection's return code becomes SQL_ERROR.
    connection->_PushLastError(&environment);
    const CDiagRec* copy = connection->GetDiagRec(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCode(), eHY090);
    EXPECT_EQ(copy->GetNativeError(), 7);
    EXPECT_TRUE(copy->GetSpecificText().EqualToUSASCIICString("second"));
    EXPECT_EQ(connection->GetReturnCode(), SQL_ERROR);
    // A null source adds nothing: the count stays at 1.
    connection->_PushLastError(nullptr);
    EXPECT_EQ(connection->GetDiagRecCount(), 1);
}

TEST_F(CSQLHandleTest, RecordsOfRowsFollowTheOthersInRowOrder) {
    CHEnvironment environment;
    // Pushed out of order, as a fetch over several pages may find them.
    EXPECT_EQ(environment.PushRowError(eHY000, L"third row", 3, 3, 2, true), SQL_SUCCESS_WITH_INFO);
    // After the text come the native error, the row, the column and a flag that says whether the
    // operation has other rows. Here they are 1, row 1 and column 2.
    environment.PushRowError(e42000, L"first row, column 2", 1, 1, 2, true);
    environment.PushError(e01S01);
    environment.PushRowError(eHY000, L"first row, column 4", 2, 1, 4, true);
    environment.PushError(e01004);
    EXPECT_EQ(environment.GetReturnCode(), SQL_SUCCESS_WITH_INFO) << "the other rows went through";
    struct Expected {
        Eodbc3ErrorCode code;
        int64_t row;
        int32_t column;
        int32_t native;
    };
    // Records without a row come first, the newest ahead: e01004, pushed last, precedes e01S01.
    // Then come rows 1, 1 and 3, although row 3 was pushed first. The two records of row 1 were
    // pushed in the order of their columns, so this data does not tell those two orders apart.
    const Expected expected[] = {
        {e01004, CDiagRec::kNoRowNumber, CDiagRec::kNoColumnNumber, 0},
        {e01S01, CDiagRec::kNoRowNumber, CDiagRec::kNoColumnNumber, 0},
        {e42000, 1, 2, 1},
        {eHY000, 1, 4, 2},
        {eHY000, 3, 2, 3},
    };
    ASSERT_EQ(environment.GetDiagRecCount(), 5);
    for (int32_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const CDiagRec* record = environment.GetDiagRec(n);
        EXPECT_EQ(record->GetCode(), expected[n - 1].code);
        EXPECT_EQ(record->GetRowNumber(), expected[n - 1].row);
        EXPECT_EQ(record->GetColumnNumber(), expected[n - 1].column);
        EXPECT_EQ(record->GetNativeError(), expected[n - 1].native);
    }

    // The only row of an operation: its error fails it.
    environment.FlushErrors();
    // With the flag false the same kind of error gives SQL_ERROR, where the pushes above gave only
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(environment.PushRowError(eHY000, nullptr, 9, 1, 1, false), SQL_ERROR);
    // An error stored before stays one, whatever rows come after.
    EXPECT_EQ(environment.PushRowError(eHY000, nullptr, 9, 2, 1, true), SQL_ERROR);
}

TEST_F(CSQLHandleTest, ListsOfAttributesSkipEntriesWithoutAPointer) {
    CHEnvironment environment;
    SQLINTEGER version = 0;
    SQLINTEGER nts = 0;
    AttributeParser reads[] = {
        {SQL_ATTR_ODBC_VERSION, &version, 4}, {SQL_ATTR_CP_MATCH, nullptr, 4}, {SQL_ATTR_OUTPUT_NTS, &nts, 4}};
    environment.GetAttributes(3, reads, 0);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(nts, 1) << "the entry after the one without a pointer is still read";
    // When writing, an integer travels in the pointer itself. A value of 0 is therefore a null
    // pointer and looks the same as an entry without one.
    AttributeParser writes[] = {{SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(2), 0},
                                {SQL_ATTR_CP_MATCH, nullptr, 0},
                                {SQL_ATTR_OUTPUT_NTS, reinterpret_cast<void*>(1), 0}};
    environment.SetAttributes(3, writes, 0);
    EXPECT_EQ(environment.GetODBCVersion(), 2);
    EXPECT_EQ(environment.GetReturnCode(), SQL_SUCCESS);
    CSQLHandle* connection = environment.CreateChild(eConnection);
    // The statement is two levels below the environment and was never given a version.
    EXPECT_EQ(connection->CreateChild(eStatement)->GetODBCVersion(), 2) << "the root environment's version";
}

TEST_F(CSQLHandleTest, WideTextOfAValueIsCutWithAWarning) {
    CHEnvironment environment;
    // With a wchar_t of four bytes the text is four characters, the emoji being one of them, and
    // so 16 bytes without a terminator.
    const corv::VString text(L"ab\U0001F600c");
    struct Row {
        int32_t bytes;
        const wchar_t* written;
        bool cut;
    };
    // The terminator needs 4 of the bytes given. With 20 all four characters fit, with 16 three,
    // with 8 one, and with 4 only the terminator.
    const Row rows[] = {{20, L"ab\U0001F600c", false}, {16, L"ab\U0001F600", true}, {8, L"a", true}, {4, L"", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        environment.FlushErrors();
        wchar_t buffer[8];
        // The filler makes every untouched element visible, including the first one past the
        // stated size, checked at index bytes / 4.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        bool cut = false;
        EXPECT_EQ(environment.GetWString(text, buffer, row.bytes, &cut), 16) << "the whole text's bytes";
        EXPECT_EQ(std::wstring(buffer), row.written);
        EXPECT_EQ(cut, row.cut);
        EXPECT_EQ(environment.GetReturnCode(), row.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(buffer[row.bytes / 4], L'#') << "nothing past the buffer";
    }
    environment.FlushErrors();
    wchar_t buffer[2];
    // Three bytes cannot hold even one wchar_t, so this is an error with a result of 0 rather than
    // a cut text.
    EXPECT_EQ(environment.GetWString(text, buffer, 3), 0);
    EXPECT_EQ(environment.GetDiagRec(1)->GetCode(), eHY090);
    EXPECT_EQ(environment.GetWString(text, nullptr, 3), 0);
}

TEST_F(CSQLHandleTest, TypesShownToTheApplication) {
    // An ODBC 3 application sees the types of ODBC 3; an ODBC 2 one the date, time and timestamp codes of its
    // version.
    struct Row {
        int16_t type;
        int16_t odbc3;
        int16_t odbc2;
    };
    // The day-to-second interval also changes for ODBC 2, where it is shown as SQL_TIME; types
    // outside dates, times and intervals stay as they are.
    const Row rows[] = {
        {SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATE}, {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
        {SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_TIME}, {SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, SQL_TIME},
        {SQL_REAL, SQL_REAL, SQL_REAL},           {SQL_WCHAR, SQL_WCHAR, SQL_WCHAR}};
    CHEnvironment environment;
    // No version has been set yet, so this loop relies on a new environment starting as ODBC 3.
    for (const Row& row : rows)
        EXPECT_EQ(environment.GetHackedType(row.type), row.odbc3) << row.type;
    environment.SetAttribute(SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(intptr_t(SQL_OV_ODBC2)), 0, 0, eAppWrite);
    ASSERT_EQ(environment.GetODBCVersion(), SQL_OV_ODBC2);
    for (const Row& row : rows)
        EXPECT_EQ(environment.GetHackedType(row.type), row.odbc2) << row.type;
}

} // namespace
