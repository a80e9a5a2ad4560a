// Binding and descriptors through the iODBC driver manager, on a connection to the protocol test server: the
// manager's own routes to the driver's binding calls, and descriptors allocated and reached through it.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <string>
#include <vector>

namespace driver_test {
namespace {

class DriverManagerBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError();
        fFiles.WriteOdbcIni("[ODBC Data Sources]\norvane = Orvane\n\n[orvane]\nDriver = Orvane\n" +
                            fSetup.DataSourceLines());
        SQLWCHAR dsn[] = L"orvane";
        SQLWCHAR user[] = L"tester";
        SQLWCHAR password[] = L"secret";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnectW(fDbc, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStatement), SQL_SUCCESS);
    }
    void TearDown() override {
        if (fStatement != SQL_NULL_HSTMT) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        }
    }

    SQLHDESC Descriptor(SQLINTEGER attribute) {
        SQLHDESC descriptor = SQL_NULL_HDESC;
        EXPECT_EQ(SQLGetStmtAttrW(fStatement, attribute, &descriptor, 0, nullptr), SQL_SUCCESS);
        return descriptor;
    }
    /// A numeric field read through the driver manager, with the width ODBC gives it (SQLLEN for lengths and
    /// pointers, SQLSMALLINT for the others asked here).
    int64_t Field(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        PatternBuffer buffer;
        EXPECT_EQ(SQLGetDescFieldW(descriptor, record, field, buffer.bytes, 0, nullptr), SQL_SUCCESS)
            << "field " << field;
        return buffer.Value();
    }
    /// The fields of a parameter record that binding sets.
    std::vector<int64_t> ParameterRecord(SQLSMALLINT record) {
        const SQLHDESC apd = Descriptor(SQL_ATTR_APP_PARAM_DESC);
        std::vector<int64_t> values;
        for (const SQLSMALLINT field :
             {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH, SQL_DESC_DISPLAY_SIZE,
              SQL_DESC_PRECISION, SQL_DESC_DATA_PTR, SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR})
            values.push_back(Field(apd, record, field));
        return values;
    }

    DataSourceFolder fFiles;
    ServerSetup fSetup;
    ManagerHandles fHandles;
    const SQLHDBC fDbc = fHandles.fDbc;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
};

TEST_F(DriverManagerBindingTest, AnInputParameterBindsAlikeWhicheverCallTheManagerMakesAndWhateverTheIndicatorHolds) {
    SQLCHAR text[64] = "abc";
    SQLLEN indicator = 0;
    // The application's own call with a buffer length, and the indicator set only later, as applications do.
    std::vector<int64_t> first;
    for (const SQLLEN held : {SQLLEN(-77777), SQLLEN(SQL_NTS), SQLLEN(3), SQLLEN(SQL_NULL_DATA)}) {
        SCOPED_TRACE(held);
        indicator = held;
        ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, sizeof text,
                                   &indicator),
                  SQL_SUCCESS);
        const std::vector<int64_t> record = ParameterRecord(1);
        if (first.empty())
            first = record;
        EXPECT_EQ(record, first);
    }
    // The manager brings an input parameter to the driver's SQLBindParam, which is given no buffer length.
    EXPECT_EQ(first.at(3), 256) << "the octet length";
    // The ODBC 3 call without a buffer length gives the same record.
    ASSERT_EQ(SQLBindParam(fStatement, 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(ParameterRecord(1), first);
    EXPECT_EQ(Field(Descriptor(SQL_ATTR_APP_PARAM_DESC), 1, SQL_DESC_CONCISE_TYPE), SQL_C_CHAR);
    EXPECT_EQ(Field(Descriptor(SQL_ATTR_APP_PARAM_DESC), 1, SQL_DESC_INDICATOR_PTR), int64_t(intptr_t(&indicator)));

    // An output parameter reaches the driver's own SQLBindParameter, buffer length and all.
    ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, sizeof text,
                               &indicator),
              SQL_SUCCESS);
    EXPECT_EQ(Field(Descriptor(SQL_ATTR_APP_PARAM_DESC), 2, SQL_DESC_OCTET_LENGTH), int64_t(sizeof text));
    EXPECT_EQ(Field(Descriptor(SQL_ATTR_APP_PARAM_DESC), 0, SQL_DESC_COUNT), 2);
}

TEST_F(DriverManagerBindingTest, DescriptorsAreReachedAndAllocatedThroughTheManager) {
    SQLINTEGER target = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_LONG, &target, 0, &indicator), SQL_SUCCESS);
    const SQLHDESC ard = Descriptor(SQL_ATTR_APP_ROW_DESC);
    EXPECT_EQ(Field(ard, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(Field(ard, 2, SQL_DESC_DATA_PTR), int64_t(intptr_t(&target)));
    SQLWCHAR name[8];
    SQLSMALLINT nameLength = -1;
    SQLSMALLINT type = 0;
    SQLLEN length = 0;
    SQLSMALLINT nullable = -1;
    EXPECT_EQ(SQLGetDescRecW(ard, 2, name, 8, &nameLength, &type, nullptr, &length, nullptr, nullptr, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(nameLength, 0);
    EXPECT_EQ(type, SQL_C_LONG);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(nullable, SQL_NULLABLE);

    // A field the application cannot write: the driver's records, through the manager.
    EXPECT_EQ(SQLSetDescFieldW(ard, 2, SQL_DESC_NULLABLE, AsPointer(0), 0), SQL_ERROR);
    const std::vector<Diagnostic> records = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DESC, ard);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].fState, L"HY092");
    EXPECT_EQ(SpecificText(records[0]), L"Unavailable descriptor attribute.");

    // A header field written through the descriptor is the statement's attribute.
    ASSERT_EQ(SQLSetDescFieldW(ard, 0, SQL_DESC_ARRAY_SIZE, AsPointer(12), 0), SQL_SUCCESS);
    SQLULEN rows = 0;
    ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 12u);

    // The application's own descriptor as the row descriptor: columns bind into it.
    SQLHDESC mine = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &mine), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_APP_ROW_DESC, mine, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_WCHAR, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Field(mine, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(Field(mine, 1, SQL_DESC_OCTET_LENGTH), int64_t(sizeof name));
    EXPECT_EQ(Field(ard, 0, SQL_DESC_COUNT), 2) << "the implicit one is left as it was";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
}

} // namespace
} // namespace driver_test
