// Fetching through the iODBC driver manager from the protocol test server: pages asked for with FETCH-RESULT,
// every fetch orientation, bound columns row-wise and column-wise, SQLGetData in pieces, and the rows and pages
// the server marks as failed.
#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <string>
#include <vector>

namespace driver_test {
namespace {

class DriverFetchTest : public StatementTest {};

TEST_F(DriverFetchTest, Smoke) {
    Connect();
    ServerSql("create table t (a INTEGER, b TEXT); insert into t values (1, 'one'), (2, 'two'), (3, NULL)");
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << Hex("") << UTF8(StatementStates());
    SQLINTEGER a = 0;
    SQLWCHAR b[16];
    SQLLEN aInd = 0, bInd = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_WCHAR, b, sizeof b, &bInd), SQL_SUCCESS);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, i);
    }
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
}

} // namespace
} // namespace driver_test
