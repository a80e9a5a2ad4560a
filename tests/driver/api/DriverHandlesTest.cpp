// The driver's handles through its own entry points (dlopen): allocation and freeing of the four
// kinds, parents, implicit descriptors, transactions and the kind check of every entry point.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <cstring>
#include <functional>
#include <string>

namespace driver_test {
namespace {

// Drives handles through their whole life and asks after each step whether the driver still
// accepts them. A test starts with the connected environment and connection in h, gets a statement
// from NewStatement and its descriptors from Implicit, then frees, swaps or misuses them and
// probes the outcome with IsLive. Return codes are checked along with diagnostic records, since
// some refusals must leave a record on a given handle and others none at all. GoogleTest builds a
// new fixture for each test, so a test may free the shared connection or environment without
// affecting the next one.
class DriverHandlesTest : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros need a function that
    // returns void. A failed allocation therefore still returns, and the caller goes on with
    // whatever the driver left in the variable.
    SQLHSTMT NewStatement() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_EQ(h.fDriver.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &statement), SQL_SUCCESS);
        return statement;
    }
    // Returns whichever descriptor the attribute names at the moment. That is the statement's own
    // one only while no application descriptor has been set in its place, which the replacement
    // test relies on.
    SQLHDESC Implicit(SQLHSTMT statement, SQLINTEGER attribute) {
        SQLHDESC descriptor = SQL_NULL_HDESC;
        EXPECT_EQ(h.fDriver.SQLGetStmtAttrW(statement, attribute, &descriptor, 0, nullptr), SQL_SUCCESS);
        return descriptor;
    }
    /// Whether the driver still takes `handle` as a live handle of its kind.
    bool IsLive(SQLSMALLINT type, SQLHANDLE handle) {
        SQLINTEGER number = 0;
        // Record 0 is the diagnostic header, so the call succeeds on a live handle even when it
        // has no records. The number read is ignored, and ODBC's diagnostic functions post no
        // records about themselves, so probing leaves the handle's records for later checks.
        return h.fDriver.SQLGetDiagFieldW(type, handle, 0, SQL_DIAG_NUMBER, &number, 0, nullptr) == SQL_SUCCESS;
    }

    // Must stay declared before d: members are initialised in declaration order, and d is a
    // reference into this object.
    ConnectedDriverHandles h;
    const DriverLibrary& d = h.fDriver;
};

// Frees from the leaves upwards, descriptor and statement before connection, and probes after each
// step, so a free that removed too little or too much shows up at the step that caused it.
TEST_F(DriverHandlesTest, AllocatesAndFreesEveryKind) {
    SQLHSTMT statement = NewStatement();
    SQLHDESC descriptor = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &descriptor), SQL_SUCCESS);
    ASSERT_NE(statement, nullptr);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_NE(statement, descriptor);
    // The first element spells out its pair type so that the list's element type can be deduced;
    // the bare braces after it are then converted to the same type.
    for (const auto& [type, handle] : {std::pair<SQLSMALLINT, SQLHANDLE>{SQL_HANDLE_ENV, h.fEnv},
                                       {SQL_HANDLE_DBC, h.fDbc},
                                       {SQL_HANDLE_STMT, statement},
                                       {SQL_HANDLE_DESC, descriptor}})
        EXPECT_TRUE(IsLive(type, handle)) << type;

    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_DESC, descriptor), SQL_SUCCESS);
    EXPECT_FALSE(IsLive(SQL_HANDLE_DESC, descriptor)) << "a freed handle is refused";
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_FALSE(IsLive(SQL_HANDLE_STMT, statement));
    // A connection is freed once it is disconnected.
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_DBC, h.fDbc), SQL_ERROR);
    // The refused free has to leave the connection in place, because its record can only be read
    // through a handle that is still valid.
    ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, L"HY010", L"The connection is still open: SQLDisconnect comes first.");
    EXPECT_TRUE(IsLive(SQL_HANDLE_DBC, h.fDbc));
    ASSERT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_DBC, h.fDbc), SQL_SUCCESS);
    EXPECT_FALSE(IsLive(SQL_HANDLE_DBC, h.fDbc));
    // Freeing goes downwards only: with its connection gone, the environment is still accepted.
    EXPECT_TRUE(IsLive(SQL_HANDLE_ENV, h.fEnv));
}

// Covers both levels of ownership. Freeing a statement takes its implicit descriptors but not a
// descriptor allocated on the connection; freeing the environment takes everything below it.
TEST_F(DriverHandlesTest, FreeingAParentFreesItsChildrenAndTheImplicitDescriptors) {
    SQLHSTMT statement = NewStatement();
    // Fetched before the statement is freed, because afterwards there is no handle left to ask for
    // it.
    SQLHDESC ard = Implicit(statement, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC descriptor = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &descriptor), SQL_SUCCESS);

    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_FALSE(IsLive(SQL_HANDLE_DESC, ard)) << "a statement's implicit descriptors go with it";
    EXPECT_TRUE(IsLive(SQL_HANDLE_DESC, descriptor)) << "an application's descriptor stays with the connection";

    // The first statement is already gone, so a new one is needed to show that freeing the
    // environment reaches handles two levels down.
    SQLHSTMT second = NewStatement();
    // No SQLDisconnect comes first. Freeing the connection directly while it is open is an error,
    // but freeing its environment succeeds and takes the open connection along.
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_ENV, h.fEnv), SQL_SUCCESS);
    for (const auto& [type, handle] : {std::pair<SQLSMALLINT, SQLHANDLE>{SQL_HANDLE_ENV, h.fEnv},
                                       {SQL_HANDLE_DBC, h.fDbc},
                                       {SQL_HANDLE_STMT, second},
                                       {SQL_HANDLE_DESC, descriptor}})
        EXPECT_FALSE(IsLive(type, handle)) << type;
    // h outlives the test body, so the freed environment is taken out of it rather than left there
    // as a stale handle.
    h.fEnv = SQL_NULL_HENV;
}

// Separates two kinds of refusal: a parent of the wrong kind gives SQL_INVALID_HANDLE, while an
// unknown type on a live connection gives SQL_ERROR. Both leave HY092 on the parent.
TEST_F(DriverHandlesTest, AllocationChecksTheTypeAndTheParent) {
    SQLHSTMT statement = NewStatement();
    // Its address serves as a non-null pointer that the driver never handed out.
    int notAHandle = 0;
    struct Row {
        const char* name;
        SQLSMALLINT type;
        SQLHANDLE parent;
        // The real kind of the parent, not the kind the requested type would need. It is used to
        // read the parent's diagnostics after the call.
        SQLSMALLINT parentType;
        SQLRETURN rc;
        // The SQLSTATE expected on the parent. An empty string means that no record is expected,
        // and null means that the parent is no handle, so it has no diagnostics to read.
        const wchar_t* parentStates;
    };
    const Row rows[] = {
        {"environment under a handle", SQL_HANDLE_ENV, h.fDbc, SQL_HANDLE_DBC, SQL_ERROR, L""},
        {"statement under an environment", SQL_HANDLE_STMT, h.fEnv, SQL_HANDLE_ENV, SQL_INVALID_HANDLE, L"HY092"},
        {"descriptor under an environment", SQL_HANDLE_DESC, h.fEnv, SQL_HANDLE_ENV, SQL_INVALID_HANDLE, L"HY092"},
        {"connection under a connection", SQL_HANDLE_DBC, h.fDbc, SQL_HANDLE_DBC, SQL_INVALID_HANDLE, L"HY092"},
        {"connection under a statement", SQL_HANDLE_DBC, statement, SQL_HANDLE_STMT, SQL_INVALID_HANDLE, L"HY092"},
        {"no handle type", 7, h.fDbc, SQL_HANDLE_DBC, SQL_ERROR, L"HY092"},
        {"not a handle", SQL_HANDLE_STMT, &notAHandle, 0, SQL_INVALID_HANDLE, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as a non-null value, so finding null afterwards proves that the driver cleared
        // the output and did not merely leave it alone.
        SQLHANDLE out = &notAHandle;
        EXPECT_EQ(d.SQLAllocHandle(row.type, row.parent, &out), row.rc);
        // Only the row whose parent is a plain int ends here: no diagnostics can be read from it,
        // and its output is not checked.
        if (row.rc == SQL_INVALID_HANDLE && row.parentStates == nullptr)
            continue;
        // The environment row is left out, so the test makes no claim about the output of that
        // refusal.
        if (row.type != SQL_HANDLE_ENV) {
            EXPECT_EQ(out, nullptr) << "nothing is made";
        }
        EXPECT_EQ(States(row.parentType, row.parent), row.parentStates);
    }
    // A null output pointer is refused with a valid parent as well as without one. In the second
    // call there is no parent that could carry a record, so only the return code can be checked.
    EXPECT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, nullptr), SQL_ERROR);
    EXPECT_EQ(d.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, nullptr), SQL_ERROR);
}

// Handles made by the older functions must be the same kind of object as those from
// SQLAllocHandle, so the same probe has to accept them and SQLFreeHandle has to free the
// environment.
TEST_F(DriverHandlesTest, OlderAllocationFunctionsForward) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(d.SQLAllocStmt(h.fDbc, &statement), SQL_SUCCESS);
    EXPECT_TRUE(IsLive(SQL_HANDLE_STMT, statement));
    SQLHENV environment = SQL_NULL_HENV;
    // This is a second environment beside the one in h. The fixture does not know it, so the test
    // frees it itself.
    ASSERT_EQ(d.SQLAllocHandleStd(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    EXPECT_TRUE(IsLive(SQL_HANDLE_ENV, environment));
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
}

// Takes each of the four descriptors through the same steps: read it, check that it is live and
// distinct, try to free it, and check that the refusal left it in place.
TEST_F(DriverHandlesTest, ImplicitDescriptorsComeWholeAndCannotBeFreed) {
    SQLHSTMT statement = NewStatement();
    SQLHDESC seen[4] = {};
    const SQLINTEGER attributes[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                     SQL_ATTR_IMP_PARAM_DESC};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(attributes[i]);
        // A pointer-wide output filled with a pattern first: all eight bytes must be the handle's.
        SQLHDESC descriptor;
        std::memset(&descriptor, 0xA5, sizeof descriptor);
        // Starts at a value that no size can have, so the later check proves that the length was
        // written.
        SQLINTEGER length = -1;
        ASSERT_EQ(d.SQLGetStmtAttrW(statement, attributes[i], &descriptor, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(length, SQLINTEGER(sizeof(SQLHDESC)));
        EXPECT_TRUE(IsLive(SQL_HANDLE_DESC, descriptor));
        // Compares with every handle seen so far: no comparison in the first round and three in
        // the last, six in all, which covers each pair of the four once.
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(descriptor, seen[j]);
        }
        seen[i] = descriptor;

        // Zero is neither SQL_DESC_ALLOC_AUTO (1) nor SQL_DESC_ALLOC_USER (2), so an output left
        // unwritten cannot pass.
        SQLSMALLINT allocType = 0;
        EXPECT_EQ(d.SQLGetDescFieldW(descriptor, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO);
        EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_DESC, descriptor), SQL_ERROR);
        const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_DESC, descriptor);
        // An ASSERT, because the lines below index the first record and must not run on an empty
        // list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, L"HY017");
        EXPECT_EQ(records[0].fMessage, Message(L"Invalid use of an automatically allocated descriptor handle",
                                               L"Invalid use of an automatically allocated descriptor handle."));
        // The refusal must have no side effect: the descriptor still belongs to its statement and
        // has to remain usable.
        EXPECT_TRUE(IsLive(SQL_HANDLE_DESC, descriptor));
    }
    // The counterpart: a descriptor allocated by the application reports the other allocation
    // type, so the field really tells the two kinds apart.
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &mine), SQL_SUCCESS);
    SQLSMALLINT allocType = 0;
    EXPECT_EQ(d.SQLGetDescFieldW(mine, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_USER);
}

// Gives both application descriptors a count of 3 and then applies the options one at a time, so
// each count shows which option cleared it.
TEST_F(DriverHandlesTest, FreeStmtOptions) {
    SQLHSTMT statement = NewStatement();
    SQLHDESC ard = Implicit(statement, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC apd = Implicit(statement, SQL_ATTR_APP_PARAM_DESC);
    auto count = [&](SQLHDESC descriptor) {
        // An unwritten output would come back as -7, which matches neither 0 nor 3.
        SQLSMALLINT value = -7;
        EXPECT_EQ(d.SQLGetDescFieldW(descriptor, 0, SQL_DESC_COUNT, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    for (SQLHDESC descriptor : {ard, apd}) {
        // For an integer field the pointer argument carries the value itself, so the 3 is cast to
        // a pointer and is not an address. Setting the count directly avoids having to bind real
        // columns and parameters.
        ASSERT_EQ(d.SQLSetDescFieldW(descriptor, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    }

    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(count(ard), 0);
    // Unbinding columns must leave the parameters alone: the counts go from 3 and 3 to 0 and 3,
    // and only SQL_RESET_PARAMS brings the second one to 0.
    EXPECT_EQ(count(apd), 3);
    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(count(apd), 0);
    // Closing succeeds although this statement never opened a cursor.
    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(d.SQLFreeStmt(statement, 9), SQL_SUCCESS);
    // SQL_DROP frees the statement itself, so it has to come after the other options; ard and apd
    // must not be used from here on.
    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_DROP), SQL_SUCCESS);
    EXPECT_FALSE(IsLive(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_CLOSE), SQL_INVALID_HANDLE);
}

// Remembers the implicit row descriptor, then checks both ways back to it: setting the attribute
// to null, and freeing the application descriptor while it is in use.
TEST_F(DriverHandlesTest, ApplicationDescriptorsReplaceAndGiveBackTheImplicitOnes) {
    SQLHSTMT statement = NewStatement();
    const SQLHDESC implicitARD = Implicit(statement, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &mine), SQL_SUCCESS);

    ASSERT_EQ(d.SQLSetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    EXPECT_EQ(Implicit(statement, SQL_ATTR_APP_ROW_DESC), mine);
    ASSERT_EQ(d.SQLSetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Implicit(statement, SQL_ATTR_APP_ROW_DESC), implicitARD) << "null selects the implicit one";

    int notAHandle = 0;
    // Tries a foreign pointer on the parameter descriptor. The call must fail with a record on the
    // statement, and the attribute must go on naming a live descriptor.
    EXPECT_EQ(d.SQLSetStmtAttrW(statement, SQL_ATTR_APP_PARAM_DESC, &notAHandle, 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, statement), L"HY105");
    EXPECT_TRUE(IsLive(SQL_HANDLE_DESC, Implicit(statement, SQL_ATTR_APP_PARAM_DESC)));

    // A freed application descriptor gives the statement its implicit one back.
    ASSERT_EQ(d.SQLSetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
    EXPECT_EQ(Implicit(statement, SQL_ATTR_APP_ROW_DESC), implicitARD);
    // SQL_UNBIND works on the current row descriptor, so its success shows that the statement can
    // still use the one it got back.
    EXPECT_EQ(d.SQLFreeStmt(statement, SQL_UNBIND), SQL_SUCCESS);
}

TEST_F(DriverHandlesTest, EndTranChecksItsArgumentsAndEndsNothingOnAConnectionNeverConnected) {
    const DriverLibrary& drv = d;
    // A connection that never connected holds no transaction.
    DriverHandles unconnected;
    EXPECT_EQ(drv.SQLEndTran(SQL_HANDLE_DBC, unconnected.fDbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(drv.SQLEndTran(SQL_HANDLE_ENV, unconnected.fEnv, SQL_COMMIT), SQL_SUCCESS);
    ExpectOnlyRecord(SQL_HANDLE_DBC, unconnected.fDbc, nullptr);

    SQLHSTMT statement = NewStatement();
    // A refusal of the statement's own stays its own: the transaction end does not look at it.
    EXPECT_EQ(d.SQLExecute(statement), SQL_ERROR);
    const std::vector<Diagnostic> own = ReadDiagnostics(SQL_HANDLE_STMT, statement);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(drv.SQLEndTran(SQL_HANDLE_DBC, h.fDbc, SQL_COMMIT), SQL_SUCCESS);
    const std::vector<Diagnostic> after = ReadDiagnostics(SQL_HANDLE_STMT, statement);
    ASSERT_EQ(after.size(), 1u);
    // Comparing the text, not just the number of records, shows that the commit did not replace
    // the statement's record with another.
    EXPECT_EQ(after[0].fMessage, own[0].fMessage);
    struct Row {
        const char* name;
        SQLSMALLINT type;
        SQLHANDLE handle;
        SQLSMALLINT completion;
        const wchar_t* state;
        const wchar_t* message;
    };
    // In both rows the type matches the handle's real kind, so the handle is accepted and the
    // refusal concerns the argument. The record can therefore be read from the handle that was
    // passed.
    const Row rows[] = {
        {"statement handle", SQL_HANDLE_STMT, statement, SQL_COMMIT, L"HY092",
         L"Only SQL_HANDLE_ENV or SQL_HANDLE_DBC allowed for Handle type."},
        {"unknown completion", SQL_HANDLE_DBC, h.fDbc, 5, L"HY012",
         L"Only SQL_ROLLBACK or SQL_COMMIT allowed for Completion type."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(drv.SQLEndTran(row.type, row.handle, row.completion), SQL_ERROR);
        ExpectOnlyRecord(row.type, row.handle, row.state, row.message);
    }
    // Type and handle disagree here, so the call ends with SQL_INVALID_HANDLE. The same statement
    // passed under its true type got as far as HY092 above.
    EXPECT_EQ(drv.SQLEndTran(SQL_HANDLE_DESC, statement, SQL_COMMIT), SQL_INVALID_HANDLE)
        << "the handle's own kind decides";
}

TEST_F(DriverHandlesTest, AnEarlierFailureOfAChildDoesNotFailTheTransactionEnd) {
    SQLHDESC descriptor = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &descriptor), SQL_SUCCESS);
    // Record number -1 makes this a call that must fail, so a child of the connection has an error
    // behind it when the transaction ends. Both the connection and the environment must still
    // report success.
    ASSERT_EQ(d.SQLSetDescFieldW(descriptor, -1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_ERROR);
    EXPECT_EQ(d.SQLEndTran(SQL_HANDLE_DBC, h.fDbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(d.SQLEndTran(SQL_HANDLE_ENV, h.fEnv, SQL_ROLLBACK), SQL_SUCCESS);
}

/// One call of an entry point on a handle.
struct Call {
    const char* name;
    // Hides the differing argument lists behind one signature, so a single loop can run every
    // entry point with a handle of its choice.
    std::function<SQLRETURN(SQLHANDLE)> call;
};

// Runs tables of calls against live handles of a wrong kind, a pointer that is no handle, and
// null. A new entry point needs only a line in the table for its kind, as the groups take their
// sizes from the arrays.
TEST_F(DriverHandlesTest, EveryEntryPointRefusesAHandleOfAnotherKind) {
    SQLHSTMT statement = NewStatement();
    // Belongs to the statement, so the statement must stay allocated for as long as the descriptor
    // rows are in use.
    SQLHDESC descriptor = Implicit(statement, SQL_ATTR_APP_ROW_DESC);
    // A writable array, because ODBC declares its string inputs as pointers to non-const
    // characters. The lambdas capture it and the variables below by reference, so they may only
    // run inside this test.
    SQLWCHAR text[] = L"x";
    SQLWCHAR buffer[64] = {};
    // Also receives the statement attributes read below. Those are pointer-wide values, for which
    // integer would be too small.
    SQLLEN length = 0;
    SQLSMALLINT small = 0;
    SQLINTEGER integer = 0;
    SQLPOINTER pointer = nullptr;
    const Call statementCalls[] = {
        {"SQLFreeStmt", [&](SQLHANDLE x) { return d.SQLFreeStmt(x, SQL_CLOSE); }},
        {"SQLSetStmtAttrW", [&](SQLHANDLE x) { return d.SQLSetStmtAttrW(x, SQL_ATTR_MAX_ROWS, nullptr, 0); }},
        {"SQLSetStmtAttrW query time-out",
         [&](SQLHANDLE x) { return d.SQLSetStmtAttrW(x, SQL_ATTR_QUERY_TIMEOUT, nullptr, 0); }},
        {"SQLGetStmtAttrW", [&](SQLHANDLE x) { return d.SQLGetStmtAttrW(x, SQL_ATTR_MAX_ROWS, &length, 0, nullptr); }},
        {"SQLGetStmtAttrW query time-out",
         [&](SQLHANDLE x) { return d.SQLGetStmtAttrW(x, SQL_ATTR_QUERY_TIMEOUT, &length, 0, nullptr); }},
        {"SQLBindParameter",
         [&](SQLHANDLE x) {
             return d.SQLBindParameter(x, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &integer, 0, nullptr);
         }},
        {"SQLBindParam",
         [&](SQLHANDLE x) { return d.SQLBindParam(x, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &integer, nullptr); }},
        {"SQLBindCol", [&](SQLHANDLE x) { return d.SQLBindCol(x, 1, SQL_C_LONG, &integer, 0, nullptr); }},
        {"SQLDescribeParam", [&](SQLHANDLE x) { return d.SQLDescribeParam(x, 1, nullptr, nullptr, nullptr, nullptr); }},
        {"SQLNumParams", [&](SQLHANDLE x) { return d.SQLNumParams(x, &small); }},
        {"SQLNumResultCols", [&](SQLHANDLE x) { return d.SQLNumResultCols(x, &small); }},
        {"SQLDescribeColW",
         [&](SQLHANDLE x) { return d.SQLDescribeColW(x, 1, buffer, 64, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"SQLColAttributeW",
         [&](SQLHANDLE x) { return d.SQLColAttributeW(x, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &length); }},
        {"SQLPrepareW", [&](SQLHANDLE x) { return d.SQLPrepareW(x, text, SQL_NTS); }},
        {"SQLExecDirectW", [&](SQLHANDLE x) { return d.SQLExecDirectW(x, text, SQL_NTS); }},
        {"SQLExecute", [&](SQLHANDLE x) { return d.SQLExecute(x); }},
        {"SQLParamData", [&](SQLHANDLE x) { return d.SQLParamData(x, &pointer); }},
        {"SQLPutData", [&](SQLHANDLE x) { return d.SQLPutData(x, &integer, 4); }},
        {"SQLCancel", [&](SQLHANDLE x) { return d.SQLCancel(x); }},
        {"SQLCloseCursor", [&](SQLHANDLE x) { return d.SQLCloseCursor(x); }},
        {"SQLRowCount", [&](SQLHANDLE x) { return d.SQLRowCount(x, &length); }},
        {"SQLMoreResults", [&](SQLHANDLE x) { return d.SQLMoreResults(x); }},
        {"SQLFetch", [&](SQLHANDLE x) { return d.SQLFetch(x); }},
        {"SQLFetchScroll", [&](SQLHANDLE x) { return d.SQLFetchScroll(x, SQL_FETCH_NEXT, 0); }},
        {"SQLGetData", [&](SQLHANDLE x) { return d.SQLGetData(x, 1, SQL_C_LONG, &integer, 4, nullptr); }},
        {"SQLSetPos", [&](SQLHANDLE x) { return d.SQLSetPos(x, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }},
        {"SQLBulkOperations", [&](SQLHANDLE x) { return d.SQLBulkOperations(x, SQL_ADD); }},
        {"SQLGetTypeInfoW", [&](SQLHANDLE x) { return d.SQLGetTypeInfoW(x, SQL_ALL_TYPES); }},
        {"SQLTablesW", [&](SQLHANDLE x) { return d.SQLTablesW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
        {"SQLColumnsW",
         [&](SQLHANDLE x) { return d.SQLColumnsW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
        {"SQLPrimaryKeysW", [&](SQLHANDLE x) { return d.SQLPrimaryKeysW(x, nullptr, 0, nullptr, 0, text, SQL_NTS); }},
        {"SQLForeignKeysW",
         [&](SQLHANDLE x) {
             return d.SQLForeignKeysW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
         }},
        {"SQLSpecialColumnsW",
         [&](SQLHANDLE x) {
             return d.SQLSpecialColumnsW(x, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text, SQL_NTS, 0, 0);
         }},
        {"SQLStatisticsW",
         [&](SQLHANDLE x) { return d.SQLStatisticsW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, 0, 0); }},
        {"SQLProceduresW", [&](SQLHANDLE x) { return d.SQLProceduresW(x, nullptr, 0, nullptr, 0, text, SQL_NTS); }},
        {"SQLProcedureColumnsW",
         [&](SQLHANDLE x) { return d.SQLProcedureColumnsW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
        {"SQLTablePrivilegesW",
         [&](SQLHANDLE x) { return d.SQLTablePrivilegesW(x, nullptr, 0, nullptr, 0, text, SQL_NTS); }},
        {"SQLColumnPrivilegesW",
         [&](SQLHANDLE x) { return d.SQLColumnPrivilegesW(x, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
    };
    const Call connectionCalls[] = {
        {"SQLSetConnectAttrW",
         [&](SQLHANDLE x) { return d.SQLSetConnectAttrW(x, SQL_ATTR_LOGIN_TIMEOUT, nullptr, 0); }},
        {"SQLGetConnectAttrW",
         [&](SQLHANDLE x) { return d.SQLGetConnectAttrW(x, SQL_ATTR_LOGIN_TIMEOUT, &integer, 0, nullptr); }},
        {"SQLGetConnectOptionW", [&](SQLHANDLE x) { return d.SQLGetConnectOptionW(x, SQL_LOGIN_TIMEOUT, &integer); }},
        {"SQLConnectW", [&](SQLHANDLE x) { return d.SQLConnectW(x, text, SQL_NTS, text, SQL_NTS, text, SQL_NTS); }},
        {"SQLDriverConnectW",
         [&](SQLHANDLE x) {
             // SQL_DRIVER_NOPROMPT and the null window handle keep a connection attempt from
             // waiting for user input.
             return d.SQLDriverConnectW(x, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
         }},
        {"SQLDisconnect", [&](SQLHANDLE x) { return d.SQLDisconnect(x); }},
        {"SQLNativeSqlW", [&](SQLHANDLE x) { return d.SQLNativeSqlW(x, text, SQL_NTS, buffer, 64, &integer); }},
        {"SQLGetInfoW", [&](SQLHANDLE x) { return d.SQLGetInfoW(x, SQL_DRIVER_NAME, buffer, 64, &small); }},
    };
    const Call environmentCalls[] = {
        {"SQLSetEnvAttr", [&](SQLHANDLE x) { return d.SQLSetEnvAttr(x, SQL_ATTR_ODBC_VERSION, nullptr, 0); }},
        {"SQLGetEnvAttr", [&](SQLHANDLE x) { return d.SQLGetEnvAttr(x, SQL_ATTR_ODBC_VERSION, &integer, 0, nullptr); }},
    };
    const Call descriptorCalls[] = {
        {"SQLSetDescFieldW", [&](SQLHANDLE x) { return d.SQLSetDescFieldW(x, 0, SQL_DESC_COUNT, nullptr, 0); }},
        {"SQLGetDescFieldW", [&](SQLHANDLE x) { return d.SQLGetDescFieldW(x, 0, SQL_DESC_COUNT, &small, 0, nullptr); }},
        {"SQLSetDescRec",
         [&](SQLHANDLE x) { return d.SQLSetDescRec(x, 1, SQL_INTEGER, 0, 4, 0, 0, &integer, nullptr, nullptr); }},
        {"SQLGetDescRecW",
         [&](SQLHANDLE x) {
             return d.SQLGetDescRecW(x, 1, buffer, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    struct Group {
        // Points to the first element of one of the arrays above without owning it. The arrays
        // differ in length, so the count has to travel with it.
        const Call* calls;
        size_t count;
        SQLHANDLE wrong;
        // The true kind of the wrong handle, needed to read its diagnostics after the refused
        // call.
        SQLSMALLINT wrongType;
    };
    // Statement and connection calls are each tried on two wrong kinds, environment and descriptor
    // calls on one.
    const Group groups[] = {
        {statementCalls, std::size(statementCalls), h.fDbc, SQL_HANDLE_DBC},
        {statementCalls, std::size(statementCalls), descriptor, SQL_HANDLE_DESC},
        {connectionCalls, std::size(connectionCalls), statement, SQL_HANDLE_STMT},
        {connectionCalls, std::size(connectionCalls), h.fEnv, SQL_HANDLE_ENV},
        {environmentCalls, std::size(environmentCalls), h.fDbc, SQL_HANDLE_DBC},
        {descriptorCalls, std::size(descriptorCalls), statement, SQL_HANDLE_STMT},
    };
    for (const Group& group : groups) {
        // Each entry is called three times. The two environment calls, for example, make six calls
        // in their one group.
        for (size_t i = 0; i < group.count; ++i) {
            SCOPED_TRACE(std::string(group.calls[i].name) + " on handle type " + std::to_string(group.wrongType));
            EXPECT_EQ(group.calls[i].call(group.wrong), SQL_INVALID_HANDLE);
            // The handle is valid for its own kind, so its diagnostics can be read; a call meant
            // for another kind must not write to them.
            EXPECT_EQ(States(group.wrongType, group.wrong), L"") << "no diagnostic on the handle";
            int notAHandle = 0;
            EXPECT_EQ(group.calls[i].call(&notAHandle), SQL_INVALID_HANDLE);
            EXPECT_EQ(group.calls[i].call(nullptr), SQL_INVALID_HANDLE);
        }
    }
    // Both handles are live and only the types are swapped, so a free that ignored the type would
    // destroy a handle still in use.
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_DBC, statement), SQL_INVALID_HANDLE);
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, h.fDbc), SQL_INVALID_HANDLE);
    // A type that names no kind is an invalid handle here, whereas SQLAllocHandle answers an
    // unknown type with SQL_ERROR and a record on the parent.
    EXPECT_EQ(d.SQLFreeHandle(0, h.fDbc), SQL_INVALID_HANDLE);
}

} // namespace
} // namespace driver_test
