// Fetching through the iODBC driver manager from the protocol test server: pages asked for with FETCH-RESULT,
// every fetch orientation, bound columns row-wise and column-wise, SQLGetData in pieces, numeric structures, and the
// rows and pages the server marks as failed.
#include "StatementTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace driver_test {
namespace {

// The tests fill tables through ServerSql, run queries on fStatement, and judge two things: what
// arrived in the application's buffers, and which requests the server recorded on the way. Rows
// are counted from 1 in the tests and in ODBC, but from 0 in the page headers and in the server's
// scripts, so row 5 has index 4 there.
class DriverFetchTest : public StatementTest {
protected:
    /// A table t of `rows` rows: a INTEGER from 1 and b TEXT "row <a>".
    void MakeRows(int rows) {
        // The recursive query counts up from 1 while i is below `rows`: for 3 it yields 1, 2 and
        // 3. Its first SELECT gives a row in any case, so a count below 1 still makes one row.
        ServerSql("create table t (a INTEGER, b TEXT)");
        std::string insert = "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                             std::to_string(rows) + ") insert into t select i, 'row ' || i from n";
        ServerSql(insert);
    }
    /// The FIRST-ROW-INDEX and LAST-ROW-INDEX of every FETCH-RESULT since the mark.
    std::vector<std::pair<int, int>> FetchedPages() {
        // Both ends of a pair are inclusive and count from 0: {5, 14} is ten rows, the sixth to
        // the fifteenth. The first page is missing here, because it comes with the reply to
        // EXECUTE-STATEMENT. A test calls Mark after it has made its table and before the fetches
        // that it wants to judge.
        std::vector<std::pair<int, int>> pages;
        for (const corv::test::RecordedRequest& request : Requests("FETCH-RESULT"))
            pages.emplace_back(std::stoi(HeaderValue(request, "FIRST-ROW-INDEX")),
                               std::stoi(HeaderValue(request, "LAST-ROW-INDEX")));
        return pages;
    }
    // The call is expected to succeed even when the cursor is on no row; the number is 0 then,
    // which the test of the orientations relies on for its steps that end in SQL_NO_DATA.
    SQLULEN RowNumber() {
        SQLULEN number = 0;
        EXPECT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
        return number;
    }
};

TEST_F(DriverFetchTest, RowsBeyondTheFirstPageAreAskedForInPagesThatGrowInAForwardScan) {
    Connect("DefaultPageSize = 5\n");
    MakeRows(23);
    // Set after the table is filled, so that the statements that made it are not among the
    // requests counted below.
    Mark();
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<corv::test::RecordedRequest> executes = Requests("EXECUTE-STATEMENT");
    // An ASSERT and not an EXPECT, since the next line reads the first element.
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(HeaderValue(executes[0], "FIRST-PAGE-SIZE"), "5");

    SQLINTEGER a = 0;
    SQLCHAR b[16];
    SQLLEN aLength = 0;
    SQLLEN bLength = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, &aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b, &bLength), SQL_SUCCESS);
    for (int row = 1; row <= 23; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, row);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "row " + std::to_string(row));
        // The length counts the characters without the terminator: 5 for "row 1", 6 for "row 10".
        EXPECT_EQ(bLength, SQLLEN(("row " + std::to_string(row)).size()));
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(fStatement));
    // The first page came with the execution; each later one is asked for once, twice the one before, up to the
    // end of the result.
    const std::vector<std::pair<int, int>> expected = {{5, 14}, {15, 22}};
    // The execution brings indexes 0 to 4. The next page has twice five rows, 5 to 14; the one
    // after it would have twenty, 15 to 34, and is cut to the last index, 22. That SQL_NO_DATA was
    // returned above without a third request shows that the driver knows where the result ends.
    EXPECT_EQ(FetchedPages(), expected);
    for (const corv::test::RecordedRequest& request : Requests("FETCH-RESULT")) {
        EXPECT_EQ(HeaderValue(request, "COMMAND-INDEX"), "0");
        EXPECT_EQ(HeaderValue(request, "OUTPUT-MODE"), "RELEASE");
        EXPECT_NE(HeaderValue(request, "STATEMENT-ID"), "0");
    }
}

// The same rule over more steps: after the 100 rows of the execution come pages of 200, 400, 800
// and 1600 rows, and then 3200, of which only the 1900 from index 3100 to 4999 exist.
TEST_F(DriverFetchTest, ALongForwardScanDoublesItsPages) {
    Connect("DefaultPageSize = 100\n");
    MakeRows(5000);
    Mark();
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    for (int row = 1; row <= 5000; ++row) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << row << UTF8(StatementStates());
        // An ASSERT, so that one row out of place ends the test at that row and does not report
        // each of the thousands behind it.
        ASSERT_EQ(a, row);
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(fStatement));
    const std::vector<std::pair<int, int>> doubling = {{100, 299}, {300, 699}, {700, 1499}, {1500, 3099}, {3100, 4999}};
    EXPECT_EQ(FetchedPages(), doubling);
}

// A page doubles only as long as the rows seen so far let it stay near half a megabyte. With rows
// of some 8 KB the pages of 20 and 40 rows fit; one of 80 would take about 640 KB, so the growth
// ends at about 65 rows.
TEST_F(DriverFetchTest, PagesOfLargeRowsStopGrowingAtAboutHalfAMegabyte) {
    Connect("DefaultPageSize = 10\n");
    // Rows of some 8 KB each on the wire.
    ServerSql("create table wide (a INTEGER, b TEXT)");
    // The precision repeats the character, which makes a text of 4000 times 'x'. At two bytes a
    // character, as the server sends it, that is the 8 KB of a row.
    ServerSql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
              "insert into wide select i, printf('%.4000c', 'x') from n");
    Mark();
    SQLINTEGER a = 0;
    ASSERT_EQ(ExecDirect("select a, b from wide order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    for (int row = 1; row <= 600; ++row) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << row << UTF8(StatementStates());
        ASSERT_EQ(a, row);
    }
    const std::vector<std::pair<int, int>> pages = FetchedPages();
    // With four pages the loop below has at least one to look at: it starts at the third and
    // leaves out the last, which holds whatever number of rows remains.
    ASSERT_GE(pages.size(), 4u);
    // Ten rows came with the execution, so the first page asked for is one of twenty, and the next
    // of forty. Both are still below the limit, and their bounds are therefore exact.
    EXPECT_EQ(pages[0], std::make_pair(10, 29));
    EXPECT_EQ(pages[1], std::make_pair(30, 69));
    for (size_t page = 2; page + 1 < pages.size(); ++page) {
        SCOPED_TRACE(page);
        const int rows = pages[page].second - pages[page].first + 1;
        // The lower bound is the size of the first page. The bounds are loose because the exact
        // number depends on how the driver measures a row; that each page starts right after the
        // one before is exact.
        EXPECT_GE(rows, 10);
        EXPECT_LE(rows, 70) << "no more rows than half a megabyte holds";
        EXPECT_EQ(pages[page].first, pages[page - 1].second + 1);
    }
}

// The counterpart of the test above: there the limit stops the growth, here the first page already
// exceeds it, and the limit must not shrink the pages below the size that was configured.
TEST_F(DriverFetchTest, PagesOfLargeRowsAreNeverSmallerThanTheFirstPage) {
    // A first page of 100 rows of some 8 KB each is more than half a megabyte already: the later pages keep its size.
    Connect("DefaultPageSize = 100\n");
    ServerSql("create table wide (a INTEGER, b TEXT)");
    ServerSql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 450) "
              "insert into wide select i, printf('%.4000c', 'x') from n");
    Mark();
    SQLINTEGER a = 0;
    ASSERT_EQ(ExecDirect("select a, b from wide order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    for (int row = 1; row <= 450; ++row) {
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << row << UTF8(StatementStates());
        ASSERT_EQ(a, row);
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(fStatement));
    // Neither doubled nor cut: 100 rows each, and the 50 that remain in the last one.
    const std::vector<std::pair<int, int>> pages = {{100, 199}, {200, 299}, {300, 399}, {400, 449}};
    EXPECT_EQ(FetchedPages(), pages);
}

// A long forward scan makes the pages grow, which would be a waste for a jump that may need a
// single row of its page. The test scans nearly to the end, then moves about and expects pages of
// the configured 50 rows again.
TEST_F(DriverFetchTest, MovesAfterALongForwardScanAskForPagesOfTheFirstPagesSize) {
    Connect("DefaultPageSize = 50\n");
    MakeRows(3000);
    // The moves below go backwards and jump, so the test asks for a cursor that scrolls. The type
    // is set before the execution, as ODBC does not let it change while a cursor is open.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a = 0;
    SQLCHAR b[16];
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b, nullptr), SQL_SUCCESS);
    for (int row = 1; row <= 2900; ++row)
        ASSERT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << row;
    EXPECT_EQ(a, 2900);
    // The mark comes after the scan: the large pages of the scan are not to be judged, only those
    // the moves ask for.
    Mark();
    struct Move {
        SQLSMALLINT orientation;
        SQLLEN offset;
        int row;
    };
    // Each move starts where the one before it ended: from row 2999, reached by the prior move,
    // -1500 leads to row 1499. The rows are far apart so that the moves cannot all be served from
    // one page.
    const Move moves[] = {{SQL_FETCH_ABSOLUTE, 10, 10},    {SQL_FETCH_NEXT, 0, 11},           {SQL_FETCH_LAST, 0, 3000},
                          {SQL_FETCH_PRIOR, 0, 2999},      {SQL_FETCH_RELATIVE, -1500, 1499}, {SQL_FETCH_FIRST, 0, 1},
                          {SQL_FETCH_ABSOLUTE, 2000, 2000}};
    for (const Move& move : moves) {
        SCOPED_TRACE(move.row);
        // Reset, so that a move that delivers nothing cannot pass with the value of the move
        // before.
        a = 0;
        ASSERT_EQ(SQLFetchScroll(fStatement, move.orientation, move.offset), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, move.row);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "row " + std::to_string(move.row));
    }
    for (const std::pair<int, int>& page : FetchedPages()) {
        SCOPED_TRACE(page.first);
        // A page has 50 rows unless the result ends sooner: one that begins at index 2980 has 20,
        // since 3000 - 2980 is less than 50.
        EXPECT_EQ(page.second - page.first + 1, std::min(50, 3000 - page.first));
    }
}

// One cursor goes through a fixed chain of moves over ten rows with a rowset of three. Return
// code, row number, number of rows, row statuses and values are checked after each move, and at
// the end the pages that were asked for. A page of four rows is no multiple of the rowset, so
// rowsets also cross page boundaries.
TEST_F(DriverFetchTest, EveryOrientationMovesTheRowsetAsODBCDefines) {
    Connect("DefaultPageSize = 4\n");
    MakeRows(10);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    // Without this attribute the bookmark step at the end of the chain has nothing to work with;
    // like the cursor type, it is set before the execution.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    SQLUSMALLINT status[3];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a[3];
    SQLLEN lengths[3];
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, lengths), SQL_SUCCESS);
    SQLINTEGER bookmark = 4; // the 0-based index of row 5
    // The driver is given the address, not the number: the bookmark is read from this variable
    // when the bookmark step is fetched.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);

    struct Step {
        const char* name;
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        int first; // the first row of the rowset; 0 when none
        int rows;
    };
    // The order matters, because a step starts from the position the step before it left. The last
    // rowset begins at 10 - 3 + 1 = 8, and -2 from there gives 6. Absolute -1 is row 10, with one
    // row only. The bookmark names row 5, and the offset 1 makes it 6. A new step in the middle
    // changes the start of the steps behind it.
    const Step steps[] = {
        {"next from before the start", SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 3},
        {"next", SQL_FETCH_NEXT, 0, SQL_SUCCESS, 4, 3},
        {"prior", SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 1, 3},
        {"prior from the first rowset", SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0, 0},
        {"next again", SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 3},
        {"last", SQL_FETCH_LAST, 0, SQL_SUCCESS, 8, 3},
        {"next after the last", SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0, 0},
        {"prior from after the end", SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 8, 3},
        {"relative back", SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 6, 3},
        {"relative nowhere", SQL_FETCH_RELATIVE, 0, SQL_SUCCESS, 6, 3},
        {"absolute from the end", SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, 10, 1},
        {"absolute 0", SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, 0, 0},
        {"absolute", SQL_FETCH_ABSOLUTE, 2, SQL_SUCCESS, 2, 3},
        {"absolute at the rowset size", SQL_FETCH_ABSOLUTE, 3, SQL_SUCCESS, 3, 3},
        {"prior from a rowset at the rowset size: the first rowset", SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, 1, 3},
        {"absolute again", SQL_FETCH_ABSOLUTE, 2, SQL_SUCCESS, 2, 3},
        {"relative before the start", SQL_FETCH_RELATIVE, -3, SQL_SUCCESS_WITH_INFO, 1, 3},
        {"first", SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 3},
        {"absolute past the end", SQL_FETCH_ABSOLUTE, 11, SQL_NO_DATA, 0, 0},
        {"relative from after the end", SQL_FETCH_RELATIVE, -1, SQL_SUCCESS, 10, 1},
        {"bookmark", SQL_FETCH_BOOKMARK, 1, SQL_SUCCESS, 6, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The values of the step before are cleared, so that each row must really be delivered
        // again, even when a step lands on the same rowset as the last.
        std::memset(a, 0, sizeof a);
        ASSERT_EQ(SQLFetchScroll(fStatement, step.orientation, step.offset), step.rc) << UTF8(StatementStates());
        // State 01S06 tells that a move would have begun before the first row and was turned into
        // a fetch of the first rowset. This happens twice: prior from row 3, where 3 - 3 = 0, and
        // relative -3 from row 2, which would be -1. The distance is no more than the rowset size
        // in both cases; prior from the very first rowset gives SQL_NO_DATA instead.
        if (step.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(StatementStates(), L"01S06");
        }
        // A step without rows has `first` 0 and `rows` 0: the row number and the count of rows
        // fetched must be written as 0 too, not left at what the last rowset had.
        EXPECT_EQ(RowNumber(), static_cast<SQLULEN>(step.first));
        EXPECT_EQ(fetched, static_cast<SQLULEN>(step.rows));
        for (int i = 0; i < 3; ++i) {
            if (i < step.rows) {
                EXPECT_EQ(a[i], step.first + i) << "row " << i;
                EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
            } else {
                // The entries beyond the rows delivered are filled as well, for the one-row rowset
                // at row 10 and for the steps with SQL_NO_DATA, where all three say that there is
                // no row.
                EXPECT_EQ(status[i], SQL_ROW_NOROW);
            }
        }
    }
    // Every page asked for lies within the result.
    for (const auto& [first, last] : FetchedPages()) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first, last);
        // Index 9 is row 10, the last one. A rowset that reaches past the end must not make the
        // driver ask for rows that do not exist.
        EXPECT_LE(last, 9);
    }
}

// The test takes the driver at its word: it reads the abilities of each cursor type from
// SQLGetInfo, then tries the moves and operations. What is listed has to work, and an operation of
// SQLSetPos or SQLBulkOperations that is not listed has to be refused with HYC00. A change to the
// information or to the cursor therefore needs the other one changed with it.
TEST_F(DriverFetchTest, EachCursorTypeDoesWhatSQLGetInfoSaysOfIt) {
    // 600 rows over pages of 50: a move to row 500 asks for a page of its own.
    Connect("DefaultPageSize = 50\n");
    MakeRows(600);
    auto info = [this](SQLUSMALLINT type) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetInfoW(fDbc, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
        return value;
    };
    const SQLUINTEGER scrollOptions = info(SQL_SCROLL_OPTIONS);
    // One cursor type under its three names in ODBC: a bit of the scroll options, a value of the
    // statement attribute, and the information type whose bits say what the cursor can do.
    struct CursorType {
        const char* name;
        SQLUINTEGER option; // its bit in SQL_SCROLL_OPTIONS
        SQLULEN type;
        SQLUSMALLINT attributes; // the information type of its abilities
    };
    const CursorType types[] = {
        {"forward-only", SQL_SO_FORWARD_ONLY, SQL_CURSOR_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1},
        {"static", SQL_SO_STATIC, SQL_CURSOR_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES1},
        {"keyset-driven", SQL_SO_KEYSET_DRIVEN, SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES1},
        {"dynamic", SQL_SO_DYNAMIC, SQL_CURSOR_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES1},
    };
    // Moves from before the first row, each run for the ability it needs: the row each lands on.
    struct Move {
        SQLSMALLINT orientation;
        SQLLEN offset;
        int row;
    };
    // The moves run only if the bit `ability` is set in the attributes of the cursor type at hand.
    struct Moves {
        const char* name;
        SQLUINTEGER ability;
        std::vector<Move> moves;
    };
    // Declared outside the loops, because the statement keeps its address as the bookmark pointer
    // while the moves run. It is filled on row 1 and read by the bookmark move.
    SQLINTEGER bookmark = 0;
    // Each list begins on a fresh execution, before the first row, so relative 500 is row 500 and
    // not 501. From there prior gives 499, and -9 gives 490. The bookmark list needs its first
    // move, since the bookmark of row 1 has to be read before 499 rows can be counted from it.
    const Moves abilities[] = {
        {"next", SQL_CA1_NEXT, {{SQL_FETCH_NEXT, 0, 1}, {SQL_FETCH_NEXT, 0, 2}}},
        {"absolute",
         SQL_CA1_ABSOLUTE,
         {{SQL_FETCH_ABSOLUTE, 500, 500}, {SQL_FETCH_LAST, 0, 600}, {SQL_FETCH_FIRST, 0, 1}}},
        {"relative",
         SQL_CA1_RELATIVE,
         {{SQL_FETCH_RELATIVE, 500, 500}, {SQL_FETCH_PRIOR, 0, 499}, {SQL_FETCH_RELATIVE, -9, 490}}},
        // The bookmark of row 1 (SQLGetData of column 0 after the first move), and 499 rows on.
        {"bookmark", SQL_CA1_BOOKMARK, {{SQL_FETCH_NEXT, 0, 1}, {SQL_FETCH_BOOKMARK, 499, 500}}},
    };
    // The expected values are read with the same query and the same order, so that the element
    // `row - 1` belongs to the row a move lands on.
    const std::vector<std::vector<corv::test::JsonValue>> stored = ServerRows("select a, b from t order by a");
    for (const CursorType& cursor : types) {
        SCOPED_TRACE(cursor.name);
        EXPECT_NE(scrollOptions & cursor.option, 0u) << "SQL_ATTR_CURSOR_TYPE takes every cursor type";
        // ODBC refuses a new cursor type while a cursor is open. That is why every block below
        // ends by closing its cursor before the loop comes back here.
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, AsPointer(int64_t(cursor.type)), 0), SQL_SUCCESS)
            << UTF8(StatementStates());
        // 99 is no cursor type, so a call that succeeds without writing the value is noticed.
        SQLULEN type = 99;
        ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, cursor.type) << "the type as asked for, not another";
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
        const SQLUINTEGER attributes = info(cursor.attributes);
        for (const Moves& ability : abilities) {
            // A forward-only cursor is described by its next moves alone.
            if ((attributes & ability.ability) == 0)
                continue;
            SCOPED_TRACE(ability.name);
            ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
            SQLINTEGER a = 0;
            SQLCHAR b[16];
            ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b, nullptr), SQL_SUCCESS);
            for (const Move& move : ability.moves) {
                SCOPED_TRACE(move.row);
                a = 0;
                ASSERT_EQ(SQLFetchScroll(fStatement, move.orientation, move.offset), SQL_SUCCESS)
                    << UTF8(StatementStates());
                EXPECT_EQ(a, stored[size_t(move.row) - 1][0].GetInteger());
                EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), stored[size_t(move.row) - 1][1].GetString());
                // Only a move to row 1 fetches the bookmark; in the bookmark list this is the step
                // that gives the following SQL_FETCH_BOOKMARK its starting point.
                if (move.orientation == SQL_FETCH_NEXT && move.row == 1) {
                    ASSERT_EQ(SQLGetData(fStatement, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, nullptr),
                              SQL_SUCCESS)
                        << UTF8(StatementStates());
                }
            }
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
            // Closing the cursor keeps the bindings. They point to `a` and `b`, which end with
            // this round of the loop, so they have to be removed before another fetch writes
            // through them.
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        }

        // What SQLSetPos and SQLBulkOperations take on a rowset of three rows at row 500, and what they refuse.
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
        // The rowset holds the rows 500, 501 and 502. No column is bound, so the value is read
        // with SQLGetData once the operations are done.
        ASSERT_EQ(ExecDirect("select a, b from t where a >= 500 order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        struct Operation {
            const char* name;
            SQLUINTEGER ability;
            std::function<SQLRETURN()> call;
        };
        // Yields a function that makes the call later, so that the table can hold operations which
        // are carried out only when the loop reaches them. The row is the second of the rowset,
        // row 501.
        auto setPos = [this](SQLUSMALLINT operation, SQLUSMALLINT lock) {
            return [this, operation, lock] { return SQLSetPos(fStatement, 2, operation, lock); };
        };
        const Operation operations[] = {
            {"a position", SQL_CA1_POS_POSITION, setPos(SQL_POSITION, SQL_LOCK_NO_CHANGE)},
            {"an exclusive lock", SQL_CA1_LOCK_EXCLUSIVE, setPos(SQL_POSITION, SQL_LOCK_EXCLUSIVE)},
            {"an unlock", SQL_CA1_LOCK_UNLOCK, setPos(SQL_POSITION, SQL_LOCK_UNLOCK)},
            {"a refresh", SQL_CA1_POS_REFRESH, setPos(SQL_REFRESH, SQL_LOCK_NO_CHANGE)},
            {"a fetch by bookmark", SQL_CA1_BULK_FETCH_BY_BOOKMARK,
             [this] { return SQLBulkOperations(fStatement, SQL_FETCH_BY_BOOKMARK); }},
        };
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            const bool listed = (attributes & operation.ability) != 0;
            // Both outcomes are fixed: success if the bit is listed, an error otherwise. The state
            // HYC00 says that the driver does not offer the feature, as opposed to an error in the
            // call's arguments.
            EXPECT_EQ(operation.call(), listed ? SQL_SUCCESS : SQL_ERROR) << UTF8(StatementStates());
            if (!listed) {
                EXPECT_EQ(StatementStates(), L"HYC00");
            }
        }
        EXPECT_NE(attributes & SQL_CA1_LOCK_NO_CHANGE, 0u) << "the lock type of the position";
        SQLINTEGER a = 0;
        ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS) << UTF8(StatementStates());
        // After the fetch the cursor stands on the first row of the rowset, 500. Reading 501
        // proves that the positioning took effect and that the operations after it, refused or
        // not, left the cursor there.
        EXPECT_EQ(a, 501) << "the row positioned on";
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // Back to one row, for the moves of the next cursor type bind single variables and not
        // arrays.
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);
        // No cursor names, no positioned statements: the server takes no SELECT FOR UPDATE either.
        EXPECT_EQ(attributes & (SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_SELECT_FOR_UPDATE), 0u);
    }
    // The statement itself is refused, which agrees with the information that leaves the
    // positioned statements out.
    EXPECT_EQ(ExecDirect("select a from t for update"), SQL_ERROR);
    EXPECT_EQ(info(SQL_POSITIONED_STATEMENTS), 0u);
}

TEST_F(DriverFetchTest, AnODBC2ApplicationFetchesInEveryDirectionSQLGetInfoGives) {
    // An application of ODBC 2 through the driver manager, with SQLExtendedFetch: the fetch of row 500 lands on row
    // 500, and the direction the information leaves out is refused.
    Connect("DefaultPageSize = 50\n");
    MakeRows(600);
    const std::vector<std::vector<corv::test::JsonValue>> stored = ServerRows("select a, b from t order by a");
    // The ODBC version belongs to an environment, so the application of ODBC 2 needs handles of
    // its own next to those of the fixture.
    const ManagerHandles odbc2(SQL_OV_ODBC2);
    const SQLHDBC connection = odbc2.fDbc;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // An ASSERT inside a helper ends only the helper. The macro ends this test too, which cannot
    // go on without the connection.
    ASSERT_NO_FATAL_FAILURE(ConnectAlso(connection));
    auto info = [&](SQLUSMALLINT type) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetInfoW(connection, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
        return value;
    };
    // These three information types are the ODBC 2 way to ask for what the cursor attributes tell
    // in ODBC 3. The expectations below are derived from their bits.
    const SQLUINTEGER directions = info(SQL_FETCH_DIRECTION);
    const SQLUINTEGER positions = info(SQL_POS_OPERATIONS);
    const SQLUINTEGER locks = info(SQL_LOCK_TYPES);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_ON), 0), SQL_SUCCESS);
    // Not const, because SQLExecDirectW takes a pointer to characters that are not const. The
    // query runs twice, here and for the rowset of three.
    std::wstring query = L"select a, b from t order by a";
    ASSERT_EQ(SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 0;
    SQLCHAR b[16];
    ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(statement, 2, SQL_C_CHAR, b, sizeof b, nullptr), SQL_SUCCESS);

    SQLINTEGER bookmark500 = 0;
    struct Step {
        const char* name;
        SQLUINTEGER direction;
        SQLUSMALLINT type;
        // A function and not a number: the offset of the bookmark step is known only after the
        // step that reads the bookmark of row 500 has run, long after this table is built.
        std::function<SQLLEN()> offset;
        int row;
    };
    auto fixed = [](SQLLEN offset) { return [offset] { return offset; }; };
    // The steps form a chain: 1, then 500, 501, back to 500, and -10 from there gives 490; the
    // first row, the last one, and row 500 once more by its bookmark. The rows hold only as long
    // as the steps before them were carried out.
    const Step steps[] = {
        {"next", SQL_FD_FETCH_NEXT, SQL_FETCH_NEXT, fixed(0), 1},
        {"absolute", SQL_FD_FETCH_ABSOLUTE, SQL_FETCH_ABSOLUTE, fixed(500), 500},
        {"next after it", SQL_FD_FETCH_NEXT, SQL_FETCH_NEXT, fixed(0), 501},
        {"prior", SQL_FD_FETCH_PRIOR, SQL_FETCH_PRIOR, fixed(0), 500},
        {"relative", SQL_FD_FETCH_RELATIVE, SQL_FETCH_RELATIVE, fixed(-10), 490},
        {"first", SQL_FD_FETCH_FIRST, SQL_FETCH_FIRST, fixed(0), 1},
        {"last", SQL_FD_FETCH_LAST, SQL_FETCH_LAST, fixed(0), 600},
        // ODBC 2's bookmark is the offset itself.
        {"bookmark", SQL_FD_FETCH_BOOKMARK, SQL_FETCH_BOOKMARK, [&] { return SQLLEN(bookmark500); }, 500},
        {"resume, of ODBC 1", 0x40, 7, fixed(0), 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const bool listed = (directions & step.direction) != 0;
        // Values that the call is not expected to give, so that a count or a status that was never
        // written fails the checks.
        SQLULEN rows = 99;
        SQLUSMALLINT status = 99;
        a = 0;
        const SQLRETURN rc = SQLExtendedFetch(statement, step.type, step.offset(), &rows, &status);
        // A direction that the driver does not list has to be refused; a step of this kind ends
        // here, as there is no row to compare.
        if (!listed) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(StatementStates(statement), L"HYC00");
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << UTF8(StatementStates(statement));
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(status, SQL_ROW_SUCCESS);
        EXPECT_EQ(a, stored[size_t(step.row) - 1][0].GetInteger());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), stored[size_t(step.row) - 1][1].GetString());
        // The bookmark is read while the cursor stands on row 500. The later step hands it back as
        // the offset, without the bookmark pointer that the ODBC 3 test sets.
        if (step.row == 500 && step.type == SQL_FETCH_ABSOLUTE) {
            ASSERT_EQ(SQLGetData(statement, 0, SQL_C_BOOKMARK, &bookmark500, 0, nullptr), SQL_SUCCESS);
        }
    }

    // A rowset of three at row 500: a position with the lock type listed, the operation and locks left out refused.
    ASSERT_EQ(SQLFreeStmt(statement, SQL_CLOSE), SQL_SUCCESS);
    // The bindings point to a single number and a single text. With the rowset of three set next,
    // the fetch would write the second and third row beyond them.
    ASSERT_EQ(SQLFreeStmt(statement, SQL_UNBIND), SQL_SUCCESS);
    // SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE, not from
    // SQL_ATTR_ROW_ARRAY_SIZE, which is the attribute of SQLFetch and SQLFetchScroll.
    ASSERT_EQ(SQLSetStmtAttrW(statement, SQL_ROWSET_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    SQLULEN rows = 0;
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQLExtendedFetch(statement, SQL_FETCH_ABSOLUTE, 500, &rows, status), SQL_SUCCESS);
    EXPECT_EQ(rows, 3u);
    struct Operation {
        const char* name;
        // Worked out beforehand from the information the driver gave. A plain position needs two
        // bits, the operation itself and the lock type "no change" that goes with it.
        bool listed;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
    };
    const Operation operations[] = {
        {"a position", (positions & SQL_POS_POSITION) != 0 && (locks & SQL_LCK_NO_CHANGE) != 0, SQL_POSITION,
         SQL_LOCK_NO_CHANGE},
        {"a refresh", (positions & SQL_POS_REFRESH) != 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE},
        {"an exclusive lock", (locks & SQL_LCK_EXCLUSIVE) != 0, SQL_POSITION, SQL_LOCK_EXCLUSIVE},
        {"an unlock", (locks & SQL_LCK_UNLOCK) != 0, SQL_POSITION, SQL_LOCK_UNLOCK},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        // The third row of a rowset that begins at 500, therefore row 502, which SQLGetData reads
        // below.
        const SQLRETURN rc = SQLSetPos(statement, 3, operation.operation, operation.lock);
        EXPECT_EQ(rc, operation.listed ? SQL_SUCCESS : SQL_ERROR) << UTF8(StatementStates(statement));
        if (!operation.listed) {
            EXPECT_EQ(StatementStates(statement), L"HYC00");
        }
    }
    ASSERT_EQ(SQLGetData(statement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(a, 502) << "the row positioned on";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
}

// Row-wise binding steps from one row to the next by the size of a structure. The test fills two
// arrays of four rows through one binding, by changing the bind offset between the fetches, and
// checks a truncated text and a rowset that is only half full.
TEST_F(DriverFetchTest, RowWiseBindingFillsRowsetsAtTheBindOffset) {
    Connect();
    MakeRows(6);
    ServerSql("update t set b = 'a longer text' where a = 2");
    // The size of this structure is given as the bind type: the driver finds row i of a column at
    // the bound address plus i times that size, plus the bind offset.
    struct Row {
        SQLINTEGER a;
        SQLLEN aLength;
        SQLWCHAR b[8];
        SQLLEN bLength;
    };
    Row rows[2][4];
    // The zeros are needed later, when the test proves that nothing was written for the rows that
    // do not exist.
    std::memset(rows, 0, sizeof rows);
    SQLUSMALLINT status[4];
    SQLULEN fetched = 0;
    // The statement keeps the address of this variable and reads it anew at every fetch. It is 0
    // for the first rowset; changing it is enough to move all columns and their lengths, without
    // binding again.
    SQLLEN offset = 0;
    for (const auto& [attribute, value] :
         std::vector<std::pair<SQLINTEGER, SQLPOINTER>>{{SQL_ATTR_ROW_BIND_TYPE, AsPointer(sizeof(Row))},
                                                        {SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4)},
                                                        {SQL_ATTR_ROW_STATUS_PTR, status},
                                                        {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
                                                        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset}})
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, attribute, value, 0), SQL_SUCCESS) << attribute;
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    // Only the fields of the very first row are bound; the addresses of all the others follow from
    // the bind type and the offset.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &rows[0][0].a, 0, &rows[0][0].aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_WCHAR, rows[0][0].b, sizeof rows[0][0].b, &rows[0][0].bLength),
              SQL_SUCCESS);

    // The first rowset: row 2's text does not fit its buffer.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_EQ(fetched, 4u);
    // The warning belongs to the second row alone. The others keep a plain success, although the
    // fetch as a whole returns SQL_SUCCESS_WITH_INFO.
    const SQLUSMALLINT firstStatus[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(firstStatus, firstStatus + 4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[0][i].a, i + 1);
        EXPECT_EQ(rows[0][i].aLength, 4);
    }
    EXPECT_EQ(std::wstring(rows[0][0].b), L"row 1");
    EXPECT_EQ(rows[0][0].bLength, static_cast<SQLLEN>(5 * sizeof(SQLWCHAR)));
    EXPECT_EQ(std::wstring(rows[0][1].b), L"a longe") << "seven characters and the terminator";
    // The text has 13 characters, of which 7 fit beside the terminator. The length is that of the
    // whole text in bytes, not of the part delivered, so the application can tell how much it
    // lacks.
    EXPECT_EQ(rows[0][1].bLength, static_cast<SQLLEN>(13 * sizeof(SQLWCHAR))) << "the whole length";

    // The second rowset lands in the second array, moved there by the offset; only two rows are left.
    offset = static_cast<SQLLEN>(sizeof rows[0]);
    // The offset is now the size of four rows, which turns the address of rows[0][0] into that of
    // rows[1][0]. A rowset that is merely short is a plain success; the number of rows and the
    // statuses tell that two are missing.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(fetched, 2u);
    const SQLUSMALLINT secondStatus[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(secondStatus, secondStatus + 4));
    EXPECT_EQ(rows[1][0].a, 5);
    EXPECT_EQ(rows[1][1].a, 6);
    EXPECT_EQ(std::wstring(rows[1][1].b), L"row 6");
    EXPECT_EQ(rows[1][2].a, 0) << "nothing written beyond the rows fetched";
    EXPECT_EQ(rows[0][0].a, 1) << "the first array is left alone";
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
}

// Rows received in many small blocks (a receive buffer of 4 KiB, pages of 300 rows) come whole, each value as the
// server sent it, whether the rows lie within a block or straddle two, a rowset at a time and one row at a time.
TEST_F(DriverFetchTest, RowsComeWholeWhateverBlocksTheyWereReceivedIn) {
    // Both settings are chosen small: with 4 KiB blocks a page of 300 rows is spread over several
    // of them, and many rows begin in one block and end in the next.
    Connect("NetworkCacheSize = 4\nDefaultPageSize = 300\n");
    ServerSql("create table t (a INTEGER, b TEXT, c DECIMAL)");
    // Each value follows from the row number, so any row can be checked by itself. Row 42 has a
    // NULL text, 42 being a multiple of 7. Row 40 has 40 % 37 = 3 letters and, as a multiple of 5,
    // an accented one after them; its third column is "1000.5". The lengths change from row to
    // row, which moves the block boundaries through the rows.
    ServerSql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) insert into t "
              "select i, case when i % 7 = 0 then null else substr('abcdefghijklmnopqrstuvwxyz0123456789', 1, i % 37) "
              "|| case when i % 5 = 0 then char(233) else '' end end, (i * 25) || '.5' from n");
    // The same rule as in the INSERT above, as UTF-8, where the accented letter takes two bytes.
    // The two have to be changed together.
    auto text = [](int i) {
        if (i % 7 == 0)
            return std::string("NULL");
        return std::string("abcdefghijklmnopqrstuvwxyz0123456789").substr(0, size_t(i % 37)) +
               (i % 5 == 0 ? "\xC3\xA9" : "");
    };
    // The longest text has 36 characters and the accented letter, 38 bytes and a terminator, so
    // nothing is cut and every fetch is a plain success.
    struct Row {
        SQLINTEGER a;
        SQLLEN aLength;
        SQLCHAR b[48];
        SQLLEN bLength;
        SQLCHAR c[16];
        SQLLEN cLength;
    };
    // 2000 rows are 54 rowsets of 37 and one of 2, which covers a short rowset at the end. A
    // rowset of one row is the other case, where each fetch delivers a single row.
    for (const size_t rowset : {size_t(37), size_t(1)}) {
        SCOPED_TRACE("rowsets of " + std::to_string(rowset));
        // At the start of the round, where the first round has no cursor yet: SQL_CLOSE accepts
        // that, while SQLCloseCursor would fail.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        std::vector<Row> rows(rowset);
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_BIND_TYPE, AsPointer(sizeof(Row)), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(rowset), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect("select a, b, c from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &rows[0].a, 0, &rows[0].aLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, rows[0].b, sizeof rows[0].b, &rows[0].bLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_CHAR, rows[0].c, sizeof rows[0].c, &rows[0].cLength), SQL_SUCCESS);
        int next = 1;
        SQLRETURN fetch = SQL_SUCCESS;
        // The loop also stops at the first failed check, which avoids a report for each of the
        // rows that follow. Any other return code, a warning included, ends it as well and shows
        // in the comparison with SQL_NO_DATA below.
        while ((fetch = SQLFetch(fStatement)) == SQL_SUCCESS && !HasFailure()) {
            for (SQLULEN r = 0; r < fetched; ++r, ++next) {
                const Row& row = rows[r];
                EXPECT_EQ(row.a, next);
                // The buffer is looked at only when the length does not say NULL, because the text
                // of an earlier rowset may still be in it.
                const std::string b = row.bLength == SQL_NULL_DATA ? "NULL" : reinterpret_cast<const char*>(row.b);
                EXPECT_EQ(b, text(next)) << next;
                EXPECT_EQ(row.bLength, row.bLength == SQL_NULL_DATA ? SQL_NULL_DATA : SQLLEN(b.size())) << next;
                EXPECT_EQ(reinterpret_cast<const char*>(row.c), std::to_string(next * 25) + ".5") << next;
            }
        }
        EXPECT_EQ(fetch, SQL_NO_DATA) << UTF8(StatementStates());
        // `next` is the number of the row expected next, so 2001 means that all 2000 rows came,
        // each exactly once and in order.
        EXPECT_EQ(next, 2001);
    }
}

// With column-wise binding every column has its own array, whose elements lie as far apart as the
// type's size or, for texts, as the buffer length given. The rowset of four is larger than the
// page of three, so one fetch has to gather its rows from two pages.
TEST_F(DriverFetchTest, ColumnWiseBindingFillsEachColumnsArrayAcrossAPageBoundary) {
    Connect("DefaultPageSize = 3\n");
    ServerSql("create table c (a INTEGER, b TEXT, w TEXT, r DOUBLE)");
    ServerSql("insert into c values (1, 'one', 'x', 0.5), (2, NULL, 'a longer text', 1.5), (3, 'three', NULL, 2.5), "
              "(4, 'four', 'y', NULL), (5, 'five', 'z', 4.5)");
    // Each column its own array; the bind offset moves every one of them to the second set.
    struct Arrays {
        SQLINTEGER a[4];
        SQLLEN aLength[4];
        SQLCHAR b[4][8];
        SQLLEN bLength[4];
        SQLWCHAR w[4][6];
        SQLLEN wLength[4];
        SQLDOUBLE r[4];
        SQLLEN rLength[4];
    };
    Arrays sets[2];
    std::memset(sets, 0, sizeof sets);
    SQLUSMALLINT status[4];
    SQLULEN fetched = 0;
    SQLLEN offset = 0;
    // The bind type is not set, because binding by column is what a statement starts with.
    for (const auto& [attribute, value] :
         std::vector<std::pair<SQLINTEGER, SQLPOINTER>>{{SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4)},
                                                        {SQL_ATTR_ROW_STATUS_PTR, status},
                                                        {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
                                                        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset}})
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, attribute, value, 0), SQL_SUCCESS) << attribute;
    Mark();
    ASSERT_EQ(ExecDirect("select a, b, w, r from c order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    Arrays& first = sets[0];
    // A fixed-size type's elements lie its own size apart, whatever length it is bound with.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, first.a, 99, first.aLength), SQL_SUCCESS);
    // For texts the buffer length has two meanings: the room for one value and the distance to the
    // next row's value. It is therefore the size of one element, 8, and not of the whole array.
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, first.b, sizeof first.b[0], first.bLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_WCHAR, first.w, sizeof first.w[0], first.wLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 4, SQL_C_DOUBLE, first.r, 0, first.rLength), SQL_SUCCESS);

    // Rows 1 to 3 came with the execution, row 4 comes with the page that the rowset asks for.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO) << UTF8(StatementStates());
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_EQ(fetched, 4u);
    // The second page would have six rows, twice the first, but only the indexes 3 and 4 are left.
    // The rowset needs index 3; index 4 waits for the next fetch.
    const std::vector<std::pair<int, int>> pages = {{3, 4}};
    EXPECT_EQ(FetchedPages(), pages);
    const SQLUSMALLINT firstStatus[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(firstStatus, firstStatus + 4));
    struct Expected {
        SQLINTEGER a;
        const char* b; // null for NULL
        const wchar_t* w;
        SQLLEN wLength;
        double r; // negative for NULL
    };
    // Row 2 of the wide column shows the truncation: of 13 characters five fit in six places, and
    // the length is 13 * 4 = 52 bytes. The lengths assume a wide character of four bytes, which
    // makes a single letter 4.
    const Expected rows[] = {{1, "one", L"x", 4, 0.5},
                             {2, nullptr, L"a lon", 52, 1.5},
                             {3, "three", nullptr, SQL_NULL_DATA, 2.5},
                             {4, "four", L"y", 4, -1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        const Expected& row = rows[i];
        EXPECT_EQ(first.a[i], row.a);
        EXPECT_EQ(first.aLength[i], 4);
        if (row.b == nullptr) {
            EXPECT_EQ(first.bLength[i], SQL_NULL_DATA);
            EXPECT_EQ(first.b[i][0], 0) << "an empty text in a NULL's buffer";
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(first.b[i])), row.b);
            EXPECT_EQ(first.bLength[i], SQLLEN(std::strlen(row.b)));
        }
        EXPECT_EQ(first.wLength[i], row.wLength);
        if (row.w != nullptr) {
            EXPECT_EQ(std::wstring(first.w[i]), row.w);
        }
        if (row.r < 0) {
            EXPECT_EQ(first.rLength[i], SQL_NULL_DATA);
        } else {
            EXPECT_EQ(first.r[i], row.r);
        }
    }

    // The last row alone, in the second set of arrays; nothing is written for the rows of the rowset beyond it.
    offset = static_cast<SQLLEN>(sizeof(Arrays));
    // The offset, now the size of the whole structure, is added to the address of every array,
    // those of the lengths too. Row 1 of this rowset thus lands at index 0 of each array in the
    // second set.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(fetched, 1u);
    const SQLUSMALLINT secondStatus[] = {SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW, SQL_ROW_NOROW};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(secondStatus, secondStatus + 4));
    EXPECT_EQ(sets[1].a[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sets[1].b[0])), "five");
    EXPECT_EQ(std::wstring(sets[1].w[0]), L"z");
    EXPECT_EQ(sets[1].r[0], 4.5);
    // Still the zeros from the beginning: rows marked SQL_ROW_NOROW have neither values nor
    // lengths written.
    EXPECT_EQ(sets[1].a[1], 0);
    EXPECT_EQ(sets[1].bLength[1], 0);
    EXPECT_EQ(first.a[0], 1) << "the first set is left alone";
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    // The last row and the end of the result were both found in the page already received, so no
    // further request was made.
    EXPECT_EQ(FetchedPages(), pages) << "the last page held the last row";
}

// The same five texts pass through four bindings at once, narrow and wide, with enough room and
// with too little. Afterwards they are read again piece by piece, where a piece may end in the
// middle of a UTF-8 character and the pieces must still add up to the text.
TEST_F(DriverFetchTest, TextsOfEveryKindOfCharacterComeWholeIntoNarrowAndWideBuffers) {
    Connect();
    ServerSql("create table u (k INTEGER, s TEXT)");
    // ASCII, an empty text, two and three bytes of UTF-8, and a character beyond the BMP (a surrogate pair).
    ServerSql("insert into u values (1, 'plain'), (2, ''), (3, 'caf\u00e9'), (4, '\u20acuro'), (5, 'a\U0001F600b')");
    struct Row {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    const Row rows[] = {
        {"ASCII", "plain", L"plain"},
        {"empty", "", L""},
        {"two bytes", "caf\xC3\xA9", L"caf\u00e9"},
        {"three bytes", "\xE2\x82\xACuro", L"\u20acuro"},
        {"a character beyond the BMP",
         "a\xF0\x9F\x98\x80"
         "b",
         L"a\U0001F600b"},
    };
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(5), 0), SQL_SUCCESS);
    // The same column is selected four times, because a column of the result has one binding only.
    ASSERT_EQ(ExecDirect("select s, s, s, s from u order by k"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLCHAR narrow[5][16];
    SQLWCHAR wide[5][8];
    // Buffers of room for three bytes, and for two characters.
    SQLCHAR shortNarrow[5][4];
    SQLWCHAR shortWide[5][3];
    // The first index is the column, the second the row.
    SQLLEN lengths[4][5];
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, narrow, sizeof narrow[0], lengths[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_WCHAR, wide, sizeof wide[0], lengths[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_CHAR, shortNarrow, sizeof shortNarrow[0], lengths[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 4, SQL_C_WCHAR, shortWide, sizeof shortWide[0], lengths[3]), SQL_SUCCESS);
    // The warnings come from the two short buffers; the columns with enough room are checked for
    // their full texts all the same.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO) << UTF8(StatementStates());
    for (int i = 0; i < 5; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Hex(reinterpret_cast<char*>(narrow[i])), Hex(row.utf8));
        EXPECT_EQ(lengths[0][i], SQLLEN(row.utf8.size()));
        EXPECT_EQ(std::wstring(wide[i]), row.wide);
        // One wide character holds any code point here, so the text with the character beyond the
        // BMP counts three characters, 12 bytes, and not four.
        EXPECT_EQ(lengths[1][i], SQLLEN(row.wide.size() * sizeof(SQLWCHAR)));
        // A cut narrow text keeps the first bytes, a cut wide text the first characters, each with a terminator;
        // the length is the whole text's.
        EXPECT_EQ(Hex(reinterpret_cast<char*>(shortNarrow[i])), Hex(row.utf8.substr(0, 3)));
        // The narrow cut goes by bytes and may split a character: of the last text the letter and
        // the first two of the four bytes after it remain.
        EXPECT_EQ(lengths[2][i], SQLLEN(row.utf8.size()));
        EXPECT_EQ(std::wstring(shortWide[i]), row.wide.substr(0, 2));
        EXPECT_EQ(lengths[3][i], SQLLEN(row.wide.size() * sizeof(SQLWCHAR)));
    }

    // The same texts in pieces: the pieces put together are the text.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select s, s from u order by k"), SQL_SUCCESS) << UTF8(StatementStates());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        std::string pieces;
        // Room for two bytes and the terminator. The text of five bytes with the accented letter
        // comes as two bytes, two bytes and one, and the second piece ends between the two bytes
        // of that letter.
        SQLCHAR piece[3];
        SQLLEN length = 0;
        SQLRETURN rc = SQL_SUCCESS;
        // The loop runs until SQL_NO_DATA. The text without characters takes part as well: it is
        // delivered once, with length 0, before SQL_NO_DATA follows.
        while ((rc = SQLGetData(fStatement, 1, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << UTF8(StatementStates());
            pieces += reinterpret_cast<char*>(piece);
            // Ends the test if a piece is delivered twice; without this check a driver that never
            // reaches SQL_NO_DATA would keep the loop running.
            ASSERT_LE(pieces.size(), row.utf8.size());
        }
        EXPECT_EQ(Hex(pieces), Hex(row.utf8));
        std::wstring widePieces;
        // Room for a single character and its terminator, so that each character becomes a piece
        // of its own.
        SQLWCHAR widePiece[2];
        while ((rc = SQLGetData(fStatement, 2, SQL_C_WCHAR, widePiece, sizeof widePiece, &length)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << UTF8(StatementStates());
            widePieces += widePiece;
            ASSERT_LE(widePieces.size(), row.wide.size());
        }
        EXPECT_EQ(widePieces, row.wide);
    }
}

// All cases read the same fetched row, each a column in a chosen type and buffer size, call after
// call. Every call is described by its return code, by the length, which is what was left before
// the call, and by the bytes in the buffer.
TEST_F(DriverFetchTest, GetDataDeliversValuesInPiecesAndThenNoData) {
    Connect();
    ServerSql("create table t (w TEXT, c TEXT, n TEXT, i INTEGER, bin BLOB)");
    ServerSql("insert into t values ('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN', 'abcdefghij', NULL, 42, "
              "x'0102030405')");
    ASSERT_EQ(ExecDirect("select w, c, n, i, bin from t"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLCHAR early[8];
    SQLLEN length = 0;
    // The cursor is open but stands before its first row, so there is no value to read; the fetch
    // follows only after this check.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, early, sizeof early, &length), SQL_ERROR) << "no row fetched yet";
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);

    struct Piece {
        SQLRETURN rc;
        SQLLEN length;
        std::string bytes; // what the buffer holds from its start, up to the length delivered
    };
    struct Case {
        const char* name;
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLLEN bufferLength;
        std::vector<Piece> pieces;
    };
    // The bytes of the text together with its terminator, as they lie in the buffer. The
    // terminator is part of the comparison.
    auto wide = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    };
    // The lengths count down. A buffer of 44 bytes holds eleven wide characters, ten and the
    // terminator, so the 40 characters are announced as 160, 120, 80 and 40 bytes. In narrow
    // pieces of seven bytes it is 40, 33, 26, 19, 12 and 5. The piece that fits returns
    // SQL_SUCCESS, and only the call after it SQL_NO_DATA. No case may follow one on the same
    // column: reading would go on there and not start again.
    const Case cases[] = {
        {"a wide text in four pieces of ten characters",
         1,
         SQL_C_WCHAR,
         44,
         {{SQL_SUCCESS_WITH_INFO, 160, wide(L"abcdefghij")},
          {SQL_SUCCESS_WITH_INFO, 120, wide(L"klmnopqrst")},
          {SQL_SUCCESS_WITH_INFO, 80, wide(L"uvwxyzABCD")},
          {SQL_SUCCESS, 40, wide(L"EFGHIJKLMN")},
          {SQL_NO_DATA, 0, ""}}},
        {"a text that fits",
         2,
         SQL_C_CHAR,
         16,
         {{SQL_SUCCESS, 10, std::string("abcdefghij", 11)}, {SQL_NO_DATA, 0, ""}}},
        {"a NULL text", 3, SQL_C_CHAR, 16, {{SQL_SUCCESS, SQL_NULL_DATA, ""}, {SQL_NO_DATA, 0, ""}}},
        {"a text in pieces of seven bytes",
         1,
         SQL_C_CHAR,
         8,
         {{SQL_SUCCESS_WITH_INFO, 40, std::string("abcdefg", 8)},
          {SQL_SUCCESS_WITH_INFO, 33, std::string("hijklmn", 8)},
          {SQL_SUCCESS_WITH_INFO, 26, std::string("opqrstu", 8)},
          {SQL_SUCCESS_WITH_INFO, 19, std::string("vwxyzAB", 8)},
          {SQL_SUCCESS_WITH_INFO, 12, std::string("CDEFGHI", 8)},
          {SQL_SUCCESS, 5, std::string("JKLMN", 6)},
          {SQL_NO_DATA, 0, ""}}},
        {"an integer", 4, SQL_C_LONG, 0, {{SQL_SUCCESS, 4, Bytes({42, 0, 0, 0})}, {SQL_NO_DATA, 0, ""}}},
        {"the default type of a text, SQL_C_CHAR",
         2,
         SQL_C_DEFAULT,
         4,
         {{SQL_SUCCESS_WITH_INFO, 10, std::string("abc", 4)}, {SQL_SUCCESS_WITH_INFO, 7, std::string("def", 4)}}},
        {"bytes in two pieces",
         5,
         SQL_C_BINARY,
         3,
         {{SQL_SUCCESS_WITH_INFO, 5, Bytes({1, 2, 3})}, {SQL_SUCCESS, 2, Bytes({4, 5})}, {SQL_NO_DATA, 0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int number = 0;
        for (const Piece& piece : c.pieces) {
            SCOPED_TRACE(++number);
            unsigned char buffer[64];
            // The pattern makes every byte that is written visible; with -77 as the length, the
            // case of SQL_NO_DATA can prove that neither was touched.
            std::memset(buffer, 0xEE, sizeof buffer);
            length = -77;
            ASSERT_EQ(SQLGetData(fStatement, c.column, c.type, buffer, c.bufferLength, &length), piece.rc)
                << UTF8(StatementStates());
            if (piece.rc == SQL_NO_DATA) {
                // Nothing is left: nothing is written.
                EXPECT_EQ(length, -77);
                EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(buffer), sizeof buffer)),
                          Hex(std::string(sizeof buffer, '\xEE')));
                continue;
            }
            EXPECT_EQ(StatementStates(), piece.rc == SQL_SUCCESS_WITH_INFO ? L"01004" : L"");
            EXPECT_EQ(length, piece.length);
            // Compared up to the size of the piece, the terminator included; what lies behind it
            // is left open.
            EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(buffer), piece.bytes.size())), Hex(piece.bytes));
        }
    }
    // A later fetch begins every column afresh.
    ASSERT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
}

// How much of a column was read is kept for the column and not for the C type: after the value was
// delivered whole, a call in another type gives SQL_NO_DATA too. Only reading another column in
// between, or a new row, starts the column again.
TEST_F(DriverFetchTest, AColumnReadWholeGivesNoDataInEveryCTypeUntilAnotherColumnIsRead) {
    Connect();
    ServerSql("create table t (d DOUBLE, s TEXT, e TEXT, eb BLOB, n TEXT, b BLOB, i INTEGER)");
    ServerSql("insert into t values (2.5, 'abcdefghij', '', x'', NULL, x'0102030405', 42)");
    // One call of SQLGetData and what it gives: SQL_NO_DATA writes neither the buffer nor the indicator.
    struct Call {
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLLEN bufferLength;
        SQLRETURN rc;
        SQLLEN length;
        std::string bytes; // what the buffer holds from its start
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
    };
    // As in the test above, the terminator belongs to the bytes compared.
    auto wide = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    };
    const double twoAndAHalf = 2.5;
    // The number's bytes in the order of the machine, since the cases compare raw buffers whatever
    // the type.
    const std::string doubleBytes(reinterpret_cast<const char*>(&twoAndAHalf), sizeof twoAndAHalf);
    // The rule traced in the last case: the first call gives "abc" of ten characters. The double
    // in between forgets that position, so the same call gives "abc" again with length 10, not
    // "def" with 7. The fourth call follows on the same column and continues with the seven
    // characters that are left.
    const Case cases[] = {
        {"a double, then as text and as a double again",
         {{1, SQL_C_DOUBLE, 0, SQL_SUCCESS, 8, doubleBytes},
          {1, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""},
          {1, SQL_C_WCHAR, 64, SQL_NO_DATA, 0, ""},
          {1, SQL_C_DOUBLE, 0, SQL_NO_DATA, 0, ""}}},
        {"a double as text, then as a double",
         {{1, SQL_C_CHAR, 64, SQL_SUCCESS, 3, std::string("2.5", 4)}, {1, SQL_C_DOUBLE, 0, SQL_NO_DATA, 0, ""}}},
        {"a text in pieces, then wide, as bytes and narrow again",
         {{2, SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, 10, std::string("abcde", 6)},
          {2, SQL_C_CHAR, 6, SQL_SUCCESS, 5, std::string("fghij", 6)},
          {2, SQL_C_WCHAR, 64, SQL_NO_DATA, 0, ""},
          {2, SQL_C_BINARY, 64, SQL_NO_DATA, 0, ""},
          {2, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"a text whole, then in another type",
         {{2, SQL_C_WCHAR, 64, SQL_SUCCESS, 40, wide(L"abcdefghij")}, {2, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"bytes in pieces, then as text",
         {{6, SQL_C_BINARY, 4, SQL_SUCCESS_WITH_INFO, 5, Bytes({1, 2, 3, 4})},
          {6, SQL_C_BINARY, 4, SQL_SUCCESS, 1, Bytes({5})},
          {6, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"a NULL, then as a number: its indicator is not written again",
         {{5, SQL_C_CHAR, 64, SQL_SUCCESS, SQL_NULL_DATA, ""},
          {5, SQL_C_LONG, 0, SQL_NO_DATA, 0, ""},
          {5, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"an empty text is a value of length 0, once",
         {{3, SQL_C_CHAR, 64, SQL_SUCCESS, 0, std::string(1, '\0')},
          {3, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""},
          {3, SQL_C_WCHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"empty bytes are a value of length 0, once",
         {{4, SQL_C_BINARY, 64, SQL_SUCCESS, 0, ""}, {4, SQL_C_BINARY, 64, SQL_NO_DATA, 0, ""}}},
        {"an integer, then as text",
         {{7, SQL_C_LONG, 0, SQL_SUCCESS, 4, Bytes({42, 0, 0, 0})}, {7, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        // SQLGetData in any order: another column in between makes the earlier one start from its beginning.
        {"a text read whole, another column, the text again",
         {{2, SQL_C_CHAR, 64, SQL_SUCCESS, 10, std::string("abcdefghij", 11)},
          {7, SQL_C_LONG, 0, SQL_SUCCESS, 4, Bytes({42, 0, 0, 0})},
          {2, SQL_C_CHAR, 64, SQL_SUCCESS, 10, std::string("abcdefghij", 11)},
          {2, SQL_C_CHAR, 64, SQL_NO_DATA, 0, ""}}},
        {"a text's first piece, another column, the text again from its first piece",
         {{2, SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO, 10, std::string("abc", 4)},
          {1, SQL_C_DOUBLE, 0, SQL_SUCCESS, 8, doubleBytes},
          {2, SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO, 10, std::string("abc", 4)},
          {2, SQL_C_CHAR, 64, SQL_SUCCESS, 7, std::string("defghij", 8)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case executes anew, so that no column counts as read from the case before,
        // whichever column it ends with.
        ASSERT_EQ(ExecDirect("select d, s, e, eb, n, b, i from t"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
        int number = 0;
        for (const Call& call : c.calls) {
            SCOPED_TRACE(++number);
            unsigned char buffer[64];
            std::memset(buffer, 0xEE, sizeof buffer);
            SQLLEN length = -77;
            ASSERT_EQ(SQLGetData(fStatement, call.column, call.type, buffer, call.bufferLength, &length), call.rc)
                << UTF8(StatementStates());
            if (call.rc == SQL_NO_DATA) {
                EXPECT_EQ(length, -77);
                // The whole buffer is compared, not only its start, to show that a call with
                // nothing to give wrote no terminator either.
                EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(buffer), sizeof buffer)),
                          Hex(std::string(sizeof buffer, '\xEE')));
                continue;
            }
            EXPECT_EQ(StatementStates(), call.rc == SQL_SUCCESS_WITH_INFO ? L"01004" : L"");
            EXPECT_EQ(length, call.length);
            EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(buffer), call.bytes.size())), Hex(call.bytes));
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverFetchTest, ATextBeyondSixtyFourMebibytesComesWholeInPiecesNarrowAndWideAndTheConnectionGoesOn) {
    // 33,554,500 characters of the BMP, two bytes each as the server sends them: 67,109,000 bytes, beyond 64 MiB. A
    // block of 37 characters of one to three bytes of UTF-8 over and over, so that every piece begins elsewhere in
    // it and a piece out of place shows.
    const std::wstring block = L"Gr\u00f6\u00dfe-\u03a9\u03bc\u03ad\u03b3\u03b1-\u20acuro-\u65e5\u672c\u8a9e-"
                               L"\u00e7\u00e0-\u1e9e-\u0416-\ufb01-\u2603-xyzw!";
    // The number 37 is used as the block's length in the calculations below; a change to the text
    // that alters its length stops here.
    ASSERT_EQ(block.size(), 37u);
    const int64_t characters = 33554500;
    Connect();
    ServerSql("create table big (k INTEGER, s TEXT)");
    // Each byte of the zeroblob becomes "00" in hex, and each "00" is replaced by the block, so
    // the server builds the text itself and only a short statement is sent. 906,879 blocks make
    // 33,554,523 characters, slightly more than needed, and substr cuts them to the exact number.
    ServerSql("insert into big values (7, substr(replace(hex(zeroblob(" + std::to_string(characters / 37 + 1) +
              ")), '00', '" + UTF8(block) + "'), 1, " + std::to_string(characters) + "))");
    const std::string narrowBlock = UTF8(block);
    // The number of bytes in UTF-8: 906,878 whole blocks and the first 14 characters of another.
    // It cannot be taken from the number of characters, because these are one to three bytes long.
    const int64_t narrowTotal =
        characters / 37 * int64_t(narrowBlock.size()) + int64_t(UTF8(block.substr(0, size_t(characters % 37))).size());
    struct Case {
        const char* name;
        SQLSMALLINT type;
        // The narrow size is odd on purpose: its 1,000,002 bytes of text are no multiple of the
        // block's 61 bytes, so the pieces begin at changing places in the block.
        SQLLEN bufferLength;
        int64_t unit; // the bytes of a character of the buffer, and of its terminator
        int64_t total;
    };
    const Case cases[] = {
        {"wide, in pieces of a mebibyte", SQL_C_WCHAR, 1 << 20, int64_t(sizeof(wchar_t)),
         characters * int64_t(sizeof(wchar_t))},
        {"narrow, in pieces of about a megabyte", SQL_C_CHAR, 1000003, 1, narrowTotal},
    };
    std::vector<char> buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ExecDirect("select k, s from big"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        // Allocated outside the loop and refilled here for each case, so that nothing of the wide
        // text is left for the narrow one.
        buffer.assign(size_t(c.bufferLength), '#');
        // Each piece holds whole characters of the buffer and a terminator; the length is what is left.
        const int64_t room = (c.bufferLength / c.unit - 1) * c.unit;
        int64_t at = 0;
        int pieces = 0;
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = SQLGetData(fStatement, 2, c.type, buffer.data(), c.bufferLength, &length);
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << UTF8(StatementStates());
            // Each call announces exactly what is left of the total. A piece that was skipped or
            // given twice shows at the next call at the latest.
            ASSERT_EQ(length, c.total - at) << "piece " << pieces;
            // With a warning the buffer is full, and the length is no measure of what was
            // delivered; the piece is then as long as the room.
            const int64_t taken = rc == SQL_SUCCESS ? length : room;
            ASSERT_EQ(rc == SQL_SUCCESS, length <= room) << "piece " << pieces;
            // The piece's characters are those of the text from `at` on, then the terminator.
            int64_t wrong = -1;
            // The upper bound is included, because the place behind the last character has to hold
            // the terminator. The loop ends at the first difference and the assertion comes after
            // it, which avoids an assertion for each of the millions of characters.
            for (int64_t j = 0; j <= taken / c.unit && wrong < 0; ++j) {
                const int64_t character = (at + j * c.unit) / c.unit;
                // Zero before the copy: for the narrow case one byte is copied, and the others
                // have to be 0. On a little-endian machine this gives the value of that byte.
                wchar_t got = 0;
                std::memcpy(&got, buffer.data() + j * c.unit, size_t(c.unit));
                // The conversion to uint8_t keeps the bytes from 0x80 up positive. Sign extension
                // would otherwise turn 0xC3 into a value that never equals the one read.
                const wchar_t expected =
                    j == taken / c.unit ? 0
                    : c.unit == 1       ? wchar_t(uint8_t(narrowBlock[size_t(character % int64_t(narrowBlock.size()))]))
                                        : block[size_t(character % 37)];
                if (got != expected)
                    wrong = j;
            }
            ASSERT_EQ(wrong, -1) << "piece " << pieces;
            at += taken;
            ++pieces;
            if (rc == SQL_SUCCESS)
                break;
        }
        EXPECT_EQ(at, c.total);
        // The total divided by the room, rounded up: 129 pieces for the wide text, whose
        // 134,218,000 bytes come 1,048,572 at a time, and 56 for the narrow one.
        EXPECT_EQ(pieces, (c.total + room - 1) / room);
        SQLLEN length = -77;
        EXPECT_EQ(SQLGetData(fStatement, 2, c.type, buffer.data(), c.bufferLength, &length), SQL_NO_DATA);
        EXPECT_EQ(length, -77);
        SQLINTEGER k = 0;
        // The first column is read after the second one, and after a text of this size; the row
        // must still be there as a whole.
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(k, 7);
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
    // The connection goes on.
    ASSERT_EQ(ExecDirect("select count(*) from big"), SQL_SUCCESS) << UTF8(StatementStates());
    // The reply to the new statement can only be read if the large one was taken from the
    // connection to its last byte.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    SQLINTEGER count = 0;
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
}

// SQLGetData has only the indicator to tell a NULL. Without one the call fails with 22002, and the
// failed call must not count as reading the column, or the application could never learn the
// value.
TEST_F(DriverFetchTest, ANullAskedForWithoutAnIndicatorIsGivenWhenAskedForAgainWithOne) {
    Connect();
    ASSERT_EQ(ExecDirect("select NULL, 7"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    SQLCHAR text[8];
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, sizeof text, nullptr), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"22002");
    SQLLEN length = -77;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
        << UTF8(StatementStates());
    EXPECT_EQ(length, SQL_NULL_DATA);
    length = -77;
    // The NULL was given by the call before, so the column is now read and the indicator stays as
    // it is.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_NO_DATA);
    EXPECT_EQ(length, -77);
}

// Two kinds of failure that the server can mark within its rows. An error in a cell concerns one
// row, and the rest of the rowset is delivered; a stop ends the whole fetch. The test also checks
// that the connection can be used after the stop.
TEST_F(DriverFetchTest, ErrorCellsMarkTheirRowAndStopBytesFailTheFetchWith40001) {
    Connect("DefaultPageSize = 3\n");
    MakeRows(8);
    SQLUSMALLINT status[3];
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);

    // Row 2's text could not be given: the row is marked in error with a record of its own and its buffers keep
    // what they held, and the fetch says that a row is in error.
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"error_cells":[[1,2,77]]})"));
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    // Numbers that do not occur in the result, to see which elements the fetch leaves alone.
    SQLINTEGER a[3] = {-5, -5, -5};
    SQLCHAR b[3][16];
    SQLLEN aLength[3] = {-5, -5, -5};
    SQLLEN bLength[3] = {-5, -5, -5};
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b[0], bLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO) << UTF8(StatementStates());
    // Two records: the general one, that a row of the rowset is in error, and the one of that row
    // itself.
    EXPECT_EQ(StatementStates(), L"01S01 HY000");
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    // The number in the first column of row 2 arrived undamaged, but it is withheld all the same:
    // a row in error delivers none of its columns. The row after it is complete again.
    EXPECT_EQ(a[1], -5);
    EXPECT_EQ(aLength[1], -5);
    EXPECT_EQ(bLength[1], -5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[2])), "row 3");

    // A page that stops on row 5: the fetch fails, it is not the end of the result.
    ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})", R"({"stop":[4,1,17]})"));
    // The script names index 4, the second row of the page that begins at index 3. The mark makes
    // the number of requests below count from this fetch.
    Mark();
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
    const std::vector<Diagnostic> records = StatementRecords();
    ASSERT_FALSE(records.empty());
    bool stopRecord = false;
    // Every record has to carry the state 40001, and one among them the server's code 17 with the
    // text for it. The position of that record in the list is left open.
    for (const Diagnostic& record : records) {
        EXPECT_EQ(record.fState, L"40001");
        stopRecord = stopRecord ||
                     (record.fNative == 17 && SpecificText(record) == L"-1 as status byte, have to stop fetch process");
    }
    EXPECT_TRUE(stopRecord) << "the server's code on the statement";
    // A page with a bad status byte is asked for a second time, as a later test shows. A stop is
    // an answer of the server and not damage on the way, so one request is all there may be.
    EXPECT_EQ(Requests("FETCH-RESULT").size(), 1u) << "a stop is not asked again";
    // The stop is reported on the connection handle as well, in its first record.
    const std::vector<Diagnostic> connection = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
    ASSERT_FALSE(connection.empty());
    EXPECT_EQ(connection[0].fState, L"40001");
    EXPECT_EQ(connection[0].fNative, 17);

    // The connection found its way back to the replies: the next statement reads its own.
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select a from t where a = 7"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, aLength), SQL_SUCCESS);
    // Back to a single row. The cursor is already open, but the size takes effect with the next
    // fetch.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a[0], 7);
}

// The first page is part of the reply to the execution, so a stop within it is the execution's own
// failure and is not put off until the first fetch. The table has four rows, and the count at the
// end shows that the connection still answers correctly.
TEST_F(DriverFetchTest, AStopInTheFirstPageFailsTheExecutionOnStatementAndConnection) {
    Connect();
    MakeRows(4);
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"stop":[0,1,17]})"));
    EXPECT_EQ(ExecDirect("select a from t"), SQL_ERROR);
    bool native = false;
    for (const Diagnostic& record : StatementRecords()) {
        // No record with another state may appear beside the one that carries the server's code.
        EXPECT_EQ(record.fState, L"40001");
        native = native || record.fNative == 17;
    }
    EXPECT_TRUE(native);
    // The connection keeps its records of the stop: closing the cursor after the failure does not clear them.
    const std::vector<Diagnostic> connection = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
    ASSERT_FALSE(connection.empty());
    EXPECT_EQ(connection[0].fState, L"40001");
    EXPECT_EQ(connection[0].fNative, 17);
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR) << "no cursor is left";
    ASSERT_EQ(ExecDirect("select count(*) from t"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER count = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(count, 4);
}

// Index 3 lies in the second page, behind an intact row. The driver must notice the bad byte
// before it delivers anything, drop the page and ask for it again, without the application seeing
// more than a successful fetch.
TEST_F(DriverFetchTest, APageWithABadStatusByteIsAskedForOnceMore) {
    Connect("DefaultPageSize = 2\n");
    MakeRows(5);
    ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    // Scripted only after the two rows of the first page were fetched; the next fetch is the one
    // that needs the page with the indexes 2 to 4.
    ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})", R"({"bad_status":[3,1,88]})"));
    Mark();
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a, 3);
    EXPECT_EQ(StatementStates(), L"") << "the failed attempt leaves no record";
    // Twice the same range: the repeated request neither continues behind the intact row nor grows
    // like the page of a forward scan.
    const std::vector<std::pair<int, int>> pages = {{2, 4}, {2, 4}};
    EXPECT_EQ(FetchedPages(), pages);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(a, 4);
}

// A repeated page must take back only its own records. If the driver cleared the whole list before
// asking again, the warnings for rows 1 and 2 would be lost, though their texts were cut.
TEST_F(DriverFetchTest, TheRecordsOfARowsetsEarlierRowsOutliveAPageAskedForOnceMore) {
    // Rows 1 and 2 come with the first page; the rowset of four asks for the next page, whose first answer has a bad
    // status byte. What the delivery of rows 1 and 2 recorded stays when that page is asked for again.
    Connect("DefaultPageSize = 2\n");
    MakeRows(5);
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4), 0), SQL_SUCCESS);
    SQLUSMALLINT status[4] = {};
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    SQLINTEGER a[4] = {};
    char b[4][4] = {};
    SQLLEN lengths[4] = {};
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, nullptr), SQL_SUCCESS);
    // "row n" does not fit four bytes: every row's text is cut.
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b[0], lengths), SQL_SUCCESS);
    // The bad byte is in row 4, the last of the rowset, so three rows lie before it when the page
    // is given up: two of the first page and one of the second.
    ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})", R"({"bad_status":[3,1,88]})"));
    Mark();
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO) << UTF8(StatementStates());
    const std::vector<std::pair<int, int>> pages = {{2, 4}, {2, 4}};
    EXPECT_EQ(FetchedPages(), pages) << "the page is asked for again";
    EXPECT_EQ(std::vector<SQLINTEGER>(a, a + 4), (std::vector<SQLINTEGER>{1, 2, 3, 4}));
    // Rows 3 and 4 came with the second answer and still have a warning of their own, no different
    // from the two that were delivered before the repetition.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(status[row], SQL_ROW_SUCCESS_WITH_INFO) << row;
    // One 01004 for each row cut, the rows of the first page among them, and nothing of the failed answer.
    EXPECT_EQ(StatementStates(), L"01004 01004 01004 01004");
}

// Two halves over one row: first what the driver says about each column, then what SQLGetData
// delivers, mostly with SQL_C_DEFAULT, where the driver chooses the C type from the column's. The
// types are the driver's view and not the declared ones: the decimal is described as a double, and
// the date as a timestamp.
TEST_F(DriverFetchTest, ColumnsAreDescribedAndFetchedInTheirDefaultTypes) {
    Connect();
    ServerSql("create table v (i INTEGER, r DOUBLE, d DECIMAL, s TEXT, ts TIMESTAMP, dt DATE, b BOOLEAN, "
              "tm TIME, bin BLOB, big BIGINT)");
    ServerSql("insert into v values (-7, 2.5, '123.45', 'text', '2024-02-29 13:14:15.678', '0000-00-00', 1, "
              "'01:02:03.004', x'0aff', 9000000000)");
    ASSERT_EQ(ExecDirect("select i as [An Alias], r, d, s, ts, dt, b, tm, bin, big from v"), SQL_SUCCESS)
        << UTF8(StatementStates());
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
    ASSERT_EQ(columns, 10);
    struct Column {
        const wchar_t* name;
        SQLSMALLINT type; // as SQLDescribeColW reports it
    };
    const Column described[] = {
        {L"An Alias", SQL_INTEGER},  {L"r", SQL_DOUBLE},          {L"d", SQL_DOUBLE}, {L"s", SQL_LONGVARCHAR},
        {L"ts", SQL_TYPE_TIMESTAMP}, {L"dt", SQL_TYPE_TIMESTAMP}, {L"b", SQL_BIT},    {L"tm", SQL_TYPE_TIME},
        {L"bin", SQL_LONGVARBINARY}, {L"big", SQL_BIGINT}};
    for (SQLUSMALLINT column = 1; column <= 10; ++column) {
        SCOPED_TRACE(column);
        // SQLDescribeColW counts the buffer and the name in characters, which is why 32 is passed
        // and wcslen compared, without a factor for the size of a character.
        SQLWCHAR name[32];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        ASSERT_EQ(SQLDescribeColW(fStatement, column, name, 32, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS)
            << UTF8(StatementStates());
        EXPECT_EQ(std::wstring(name), described[column - 1].name);
        EXPECT_EQ(nameLength, SQLSMALLINT(std::wcslen(described[column - 1].name)));
        EXPECT_EQ(type, described[column - 1].type);
        EXPECT_EQ(nullable, SQL_NULLABLE);
    }
    SQLLEN concise = 0;
    ASSERT_EQ(SQLColAttributeW(fStatement, 4, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_LONGVARCHAR) << "a text column's concise type, as SQLDescribeColW gives it";

    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER i = 0;
    SQLDOUBLE r = 0;
    SQLCHAR d[16];
    SQLCHAR s[8];
    TIMESTAMP_STRUCT ts{};
    DATE_STRUCT dt{};
    // Neither 0 nor 1, so that a call that writes nothing is not taken for a value.
    SQLCHAR bit = 9;
    TIME_STRUCT tm{};
    SQLCHAR bin[8];
    SQLBIGINT big = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_DEFAULT, &i, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_DEFAULT, &r, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(r, 2.5) << "the server's real is a double";
    // Read as text, the decimal keeps its digits as they were stored, although the column is
    // described as a double.
    EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_CHAR, d, sizeof d, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d)), "123.45");
    EXPECT_EQ(SQLGetData(fStatement, 4, SQL_C_DEFAULT, s, sizeof s, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s)), "text");
    EXPECT_EQ(SQLGetData(fStatement, 5, SQL_C_DEFAULT, &ts, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQLLEN(sizeof ts)) << "the server's time is a timestamp, its default C type too";
    // The fraction counts nanoseconds: .678 of a second is 678,000,000.
    EXPECT_EQ(std::vector<int>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, int(ts.fraction)}),
              std::vector<int>({2024, 2, 29, 13, 14, 15, 678000000}));
    // The date stored in this column is all zeros, for which a date structure has no value. The
    // call succeeds, and the indicator alone tells the NULL.
    EXPECT_EQ(SQLGetData(fStatement, 6, SQL_C_TYPE_DATE, &dt, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA) << "the zero date of a time column is NULL";
    EXPECT_EQ(SQLGetData(fStatement, 7, SQL_C_DEFAULT, &bit, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(SQLGetData(fStatement, 8, SQL_C_DEFAULT, &tm, 0, &length), SQL_SUCCESS);
    // The structure has no field for fractions; the .004 of the stored time is left out, and the
    // call is still a plain success.
    EXPECT_EQ(std::vector<int>({tm.hour, tm.minute, tm.second}), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(SQLGetData(fStatement, 9, SQL_C_DEFAULT, bin, sizeof bin, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(bin), 2)), Hex(Bytes({0x0A, 0xFF})));
    // The value is beyond 32 bits, so a conversion by way of an integer of that size would show.
    EXPECT_EQ(SQLGetData(fStatement, 10, SQL_C_SBIGINT, &big, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(big, 9000000000);
    EXPECT_EQ(SQLGetData(fStatement, 10, SQL_C_SBIGINT, &big, 0, &length), SQL_NO_DATA) << "the column was read";
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_SHORT, &i, 0, &length), SQL_SUCCESS) << "another column begins afresh";
}

// The zero date has to look exactly like a stored NULL, whether the rows are delivered several at
// a time, singly, or by SQLGetData. The four rows put a real value between two zero dates, so a
// state kept from one row to the next would show in either direction.
TEST_F(DriverFetchTest, AZeroDateIsNullHoweverItIsFetched) {
    Connect();
    ServerSql("create table z (id INTEGER, at DATETIME)");
    ServerSql("insert into z values (1, '0000-00-00'), (2, '2024-01-02 03:04:05'), (3, '0000-00-00'), (4, NULL)");
    const char* const query = "select at from z order by id";
    const std::vector<std::string> expected = {"NULL", "2024-01-02 03:04:05", "NULL", "NULL"};
    auto text = [](const SQLCHAR* buffer, SQLLEN length) {
        return length == SQL_NULL_DATA ? std::string("NULL") : std::string(reinterpret_cast<const char*>(buffer));
    };
    struct Way {
        const char* name;
        SQLULEN rowsetSize; // 0: SQLGetData
    };
    const Way ways[] = {{"bound, a rowset of several rows", 4}, {"bound, one row a fetch", 1}, {"SQLGetData", 0}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A rowset size of 0 marks the way with SQLGetData in the table. The attribute itself
        // needs at least 1.
        ASSERT_EQ(
            SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(std::max<SQLULEN>(way.rowsetSize, 1)), 0),
            SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(query), SQL_SUCCESS) << UTF8(StatementStates());
        SQLCHAR texts[4][32];
        SQLLEN lengths[4] = {-7, -7, -7, -7};
        std::memset(texts, 'x', sizeof texts);
        if (way.rowsetSize != 0) {
            ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, texts, sizeof texts[0], lengths), SQL_SUCCESS);
        }
        std::vector<std::string> fetched;
        // The row is counted up inside the body: by one with SQLGetData, by the whole rowset when
        // the column is bound. The four rows are thus one fetch or four.
        for (size_t row = 0; row < expected.size();) {
            ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
            if (way.rowsetSize == 0) {
                ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, texts[0], sizeof texts[0], &lengths[0]), SQL_SUCCESS);
                fetched.push_back(text(texts[0], lengths[0]));
                ++row;
                continue;
            }
            for (SQLULEN i = 0; i < way.rowsetSize; ++i, ++row)
                fetched.push_back(text(texts[i], lengths[i]));
        }
        EXPECT_EQ(fetched, expected);
        // The bound buffers belong to this round of the loop, and the way with SQLGetData expects
        // a column without a binding.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

// What SQLColAttributeW reports must follow from the column's type alone. An application allocates
// its buffers before it fetches, so numbers taken from the rows of one page would be wrong for a
// longer value on a later one.
TEST_F(DriverFetchTest, ColumnAttributesDescribeTheResultWhateverItsPagesHold) {
    Connect("DefaultPageSize = 2\n");
    ServerSql("create table t (a INTEGER, s TEXT, d DECIMAL, ts TIMESTAMP)");
    ServerSql("insert into t values (1, 'ab', 1.5, '2024-01-02 03:04:05'), (2, 'abcdef', 2.5, NULL), "
              "(3, 'abcdefghij', NULL, NULL)");
    ASSERT_EQ(ExecDirect("select a as [Nombre], s, d, ts from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    auto number = [&](SQLUSMALLINT column, SQLUSMALLINT field) {
        // A number that no attribute here has, in case the call succeeds without writing one.
        SQLLEN value = -99;
        EXPECT_EQ(SQLColAttributeW(fStatement, column, field, nullptr, 0, nullptr, &value), SQL_SUCCESS)
            << column << " " << field << " " << UTF8(StatementStates());
        return value;
    };
    struct Number {
        const char* name;
        SQLUSMALLINT column;
        SQLUSMALLINT field;
        SQLLEN value;
    };
    // Some of the numbers explain themselves by example: "2024-01-02 03:04:05.678" has 23
    // characters, "-2147483648" has 11, and the timestamp structure takes 16 bytes. A time has the
    // concise type of a timestamp, but the verbose type that covers all date and time types.
    // 2147483647 is the largest number of 31 bits.
    const Number numbers[] = {
        {"the column count", 1, SQL_DESC_COUNT, 4},
        {"the column count, ODBC 2", 1, SQL_COLUMN_COUNT, 4},
        {"an integer's type", 1, SQL_DESC_TYPE, SQL_INTEGER},
        {"a text's type, a long one", 2, SQL_DESC_CONCISE_TYPE, SQL_LONGVARCHAR},
        {"a decimal's type, ODBC 2", 3, SQL_COLUMN_TYPE, SQL_DOUBLE},
        {"a time's type", 4, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP},
        {"a time's verbose type", 4, SQL_DESC_TYPE, SQL_DATETIME},
        {"a time's milliseconds", 4, SQL_DESC_PRECISION, 3},
        {"a time's display size", 4, SQL_DESC_DISPLAY_SIZE, 23},
        {"a time's length, ODBC 2", 4, SQL_COLUMN_LENGTH, 16},
        {"nullable", 3, SQL_DESC_NULLABLE, SQL_NULLABLE},
        {"read-only", 2, SQL_DESC_UPDATABLE, SQL_ATTR_READONLY},
        {"an integer's length", 1, SQL_DESC_OCTET_LENGTH, 4},
        {"an integer's display size: a sign and ten digits", 1, SQL_DESC_DISPLAY_SIZE, 11},
        {"a decimal's display size, a double's", 3, SQL_DESC_DISPLAY_SIZE, 24},
        // A text's description is its type's, whatever the rows hold: the longest text the server holds.
        {"the text's length", 2, SQL_DESC_OCTET_LENGTH, 2147483647},
        {"the text's display size", 2, SQL_DESC_DISPLAY_SIZE, 2147483647},
        {"the text's column size", 2, SQL_DESC_LENGTH, 2147483647},
    };
    for (const Number& row : numbers) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(number(row.column, row.field), row.value);
    }
    SQLCHAR s[16];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, s, sizeof s, &length), SQL_SUCCESS);
    for (int row = 1; row <= 3; ++row)
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // The page size is 2, so the third row, with the longest text, came with a second page. The
    // description must be the one given before the first fetch.
    EXPECT_EQ(number(2, SQL_DESC_OCTET_LENGTH), 2147483647) << "a later page changes nothing";
    EXPECT_EQ(number(2, SQL_DESC_DISPLAY_SIZE), 2147483647);

    // Names: the alias, whole, or cut to the buffer with 01004 and the whole length in bytes.
    for (const SQLUSMALLINT field : {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_COLUMN_NAME}) {
        SCOPED_TRACE(field);
        SQLWCHAR name[16];
        SQLSMALLINT nameLength = 0;
        ASSERT_EQ(SQLColAttributeW(fStatement, 1, field, name, sizeof name, &nameLength, nullptr), SQL_SUCCESS)
            << UTF8(StatementStates());
        EXPECT_EQ(std::wstring(name), L"Nombre");
        // This function counts a name in bytes, in contrast to SQLDescribeColW: six characters of
        // four bytes are 24.
        EXPECT_EQ(nameLength, SQLSMALLINT(6 * sizeof(SQLWCHAR)));
    }
    SQLWCHAR cut[4];
    // Filled with a pattern, so that a missing terminator would leave characters behind the name.
    std::memset(cut, 0x55, sizeof cut);
    SQLSMALLINT cutLength = 0;
    ASSERT_EQ(SQLColAttributeW(fStatement, 1, SQL_DESC_NAME, cut, sizeof cut, &cutLength, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_EQ(std::wstring(cut), L"Nom");
    // Four characters hold three letters and the terminator; the length is still that of the whole
    // name, so that a caller can come back with enough room.
    EXPECT_EQ(cutLength, SQLSMALLINT(6 * sizeof(SQLWCHAR)));
    SQLSMALLINT onlyLength = 0;
    ASSERT_EQ(SQLColAttributeW(fStatement, 1, SQL_DESC_NAME, nullptr, 0, &onlyLength, nullptr), SQL_SUCCESS);
    EXPECT_EQ(onlyLength, SQLSMALLINT(6 * sizeof(SQLWCHAR))) << "the length alone is no truncation";
}

// Rows can take different ways through the driver, depending on whether they fit a receive block.
// A value kept in one form for an earlier row or page must not show through when the same column
// is NULL later. The first page has a value in every column, the second one has NULLs in three and
// then in four of them... except the id, which is set in every row.
TEST_F(DriverFetchTest, ANullOnALaterPageIsNullWhateverTheEarlierPageHeldInItsColumn) {
    // Pages of two rows; a receive buffer of 1 KiB, which a text of 2000 characters does not fit.
    Connect("DefaultPageSize = 2\nNetworkCacheSize = 1\n");
    ServerSql("create table n (id INTEGER, bl BLOB, tm TIME, tx TEXT)");
    ServerSql("insert into n values (1, x'0102', '01:02:03', printf('%2000s', 'a')), (2, x'03', '04:05:06', 'b'),"
              " (3, x'05', NULL, NULL), (4, NULL, NULL, NULL)");
    ASSERT_EQ(ExecDirect("select id, bl, tm, tx from n order by id"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER id = 0;
    unsigned char blob[8];
    TIME_STRUCT time{};
    std::vector<SQLCHAR> text(4096);
    SQLLEN lengths[4] = {};
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &id, 0, &lengths[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_BINARY, blob, sizeof blob, &lengths[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_TYPE_TIME, &time, 0, &lengths[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 4, SQL_C_CHAR, text.data(), SQLLEN(text.size()), &lengths[3]), SQL_SUCCESS);
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(id, row);
        // Row 3 has a value that the cache keeps as an object (its row is read cell by cell), row 4 none.
        for (int column = 1; column < 4; ++column) {
            // Counted from 0, column 1 is the blob. Row 3 has the blob and neither time nor text;
            // row 4 has only its id.
            const bool null = row == 4 || (row == 3 && column > 1);
            EXPECT_EQ(lengths[column] == SQL_NULL_DATA, null) << "column " << column + 1;
        }
    }
    // Read with SQLGetData too, after a page that held values.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select id, bl, tm, tx from n order by id"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLLEN length = 0;
    // Three rows are enough: the first page with its values and the first NULLs behind it. The
    // blob is not read this time, so the driver also has to pass over a column nobody asked for.
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_TYPE_TIME, &time, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(length == SQL_NULL_DATA, row == 3);
        EXPECT_EQ(SQLGetData(fStatement, 4, SQL_C_CHAR, text.data(), SQLLEN(text.size()), &length), SQL_SUCCESS);
        EXPECT_EQ(length == SQL_NULL_DATA, row == 3);
    }
}

// SQLGetData needs a row under the cursor. The state 24000 is expected before the first fetch and
// again after the last, although the row values are still near at hand in the driver in both
// cases.
TEST_F(DriverFetchTest, TheCursorsStateDecidesWhatACallMayDo) {
    Connect();
    MakeRows(3);
    ASSERT_EQ(ExecDirect("select a, b from t where a = 99 or a <= 3 order by a"), SQL_SUCCESS)
        << UTF8(StatementStates());
    // A SELECT counts its rows.
    SQLLEN count = -1;
    // The number is known right after the execution, before any row is fetched.
    ASSERT_EQ(SQLRowCount(fStatement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    // No row yet: no data to get.
    SQLINTEGER a = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"24000");
    for (int row = 1; row <= 3; ++row)
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    // Past the end: none either.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"24000");
    // A cursor is closed once.
    EXPECT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS);
    // The second call finds no open cursor, which is an error for SQLCloseCursor. SQLFreeStmt with
    // SQL_CLOSE would accept it.
    EXPECT_EQ(SQLCloseCursor(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"24000");
}

TEST_F(DriverFetchTest, SQLGetDataOnLaterRowsChecksEachCallAsOnTheFirst) {
    // The columns' targets are kept from the first row on: what the later rows' calls give, and what the cursor's
    // state and the result's columns allow them, is as the first row's call would find it.
    Connect();
    ServerSql("create table t (a INTEGER, b TEXT)");
    ServerSql("insert into t values (1, 'one'), (2, NULL), (3, 'longer than eight'), (4, 'four'), (5, 'five')");
    // The result ends at its fourth row, though the page holds the fifth.
    ASSERT_EQ(SQLSetStmtAttr(fStatement, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    // The rows are ordered, so the limit of four leaves out exactly the row with 5.
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    // What the text column gives row by row: a plain value, a NULL, one that is cut, and a plain
    // one again. After the NULL and the cut the next row must show no trace of them. "longer than
    // eight" has 17 characters, of which 7 fit in the buffer of 8.
    const struct Row {
        SQLRETURN rc;
        SQLLEN length;
        const char* text;
        const wchar_t* states;
    } rows[] = {
        {SQL_SUCCESS, 3, "one", L""},
        {SQL_SUCCESS, SQL_NULL_DATA, "", L""},
        {SQL_SUCCESS_WITH_INFO, 17, "longer ", L"01004"},
        {SQL_SUCCESS, 4, "four", L""},
    };
    SQLINTEGER a = 0;
    SQLLEN length = 0;
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, row);
        EXPECT_EQ(length, 4);
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_NO_DATA) << "the column was read";
        char text[8];
        // The buffer is zeroed for the row with the NULL, whose text is compared too.
        std::memset(text, 0, sizeof text);
        const Row& expected = rows[row - 1];
        EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text, sizeof text, &length), expected.rc);
        EXPECT_EQ(StatementStates(), expected.states);
        EXPECT_EQ(length, expected.length);
        EXPECT_STREQ(text, expected.text);
        // A column read after another begins afresh; the bookmark column is not there while bookmarks are off.
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_SUCCESS);
        // Column 0 is the bookmark. The error 07009 for an index that does not exist is repeated
        // on each row, so a check made only on the first row would not be enough.
        EXPECT_EQ(SQLGetData(fStatement, 0, SQL_C_LONG, &a, 0, &length), SQL_ERROR);
        EXPECT_EQ(StatementStates(), L"07009");
    }
    // Past the end there is no row to read, though the page holds one.
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    // The fifth row was received with the page but lies beyond the limit, so the cursor has passed
    // the end and the value must not be given out.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"24000");
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS);
    // A result of one column has no second one, whatever the last result had.
    ASSERT_EQ(ExecDirect("select a * 10 from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &a, 0, &length), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a, 10);
    char text[8];
    // The result before had a second column. What the driver kept about that column must not
    // outlive its result, and the call has to fail and not deliver an old text.
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07009");
}

TEST_F(DriverFetchTest, WhatTheBuffersCannotHoldIsTold) {
    Connect();
    ServerSql("create table w (a INTEGER)");
    ServerSql("insert into w values (NULL)");
    ASSERT_EQ(ExecDirect("select a as [A long column name] from w"), SQL_SUCCESS) << UTF8(StatementStates());
    // A name cut by its buffer, with the whole name's length.
    SQLWCHAR name[5];
    SQLSMALLINT nameLength = 0;
    // The buffer is counted in characters: five places hold "A lo" and the terminator, and 18 is
    // the number of characters of the whole name.
    EXPECT_EQ(SQLDescribeColW(fStatement, 1, name, 5, &nameLength, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_EQ(std::wstring(name), L"A lo");
    EXPECT_EQ(nameLength, 18);
    // A NULL with no indicator to tell it.
    SQLINTEGER a = 7;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    // Bound columns follow the same rule as SQLGetData: a NULL needs an indicator. As the rowset
    // has one row, an error in that row makes the whole fetch fail.
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"22002");
}

// A numeric structure carries its own precision and scale, and the number in it means nothing
// without them. They come from the application's row descriptor for a bound column, and are the
// defaults for SQLGetData, whatever the descriptor's record holds.
TEST_F(DriverFetchTest, ANumericStructureTellsThePrecisionAndScaleItsValueWasConvertedWith) {
    Connect();
    ServerSql("create table n (d DECIMAL); insert into n values ('-123.456')");
    struct Row {
        const char* fName;
        bool fBound;               // else SQLGetData
        SQLSMALLINT fARDPrecision; // set on the ARD's record before the fetch; 0 leaves the record's own
        SQLSCHAR fARDScale;
        int fPrecision; // in the structure delivered
        int fScale;
        uint64_t fValue;
    };
    // The driver's default precision is the one the ARD's record takes with the type; SQLGetData of SQL_C_NUMERIC
    // converts with the defaults whatever the record holds.
    const Row rows[] = {
        {"SQLGetData", false, 0, 0, 16, 0, 123},
        {"SQLGetData, the record's precision and scale set", false, 10, 2, 16, 0, 123},
        {"a bound column of the record's defaults", true, 0, 0, 16, 0, 123},
        {"a bound column, the record's precision and scale", true, 10, 2, 10, 2, 12346},
    };
    SQLHDESC ard = SQL_NULL_HDESC;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_EQ(ExecDirect("select d from n"), SQL_SUCCESS) << UTF8(StatementStates());
        SQL_NUMERIC_STRUCT numeric;
        std::memset(&numeric, 0xA5, sizeof numeric);
        SQLLEN length = 0;
        // Every case binds first, the ones with SQLGetData as well: binding gives the record its C
        // type and its default precision and scale, which the next lines then change or leave.
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_NUMERIC, &numeric, sizeof numeric, &length), SQL_SUCCESS);
        ASSERT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
        if (row.fARDPrecision != 0) {
            ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_PRECISION, AsPointer(row.fARDPrecision), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_SCALE, AsPointer(row.fARDScale), 0), SQL_SUCCESS);
            // Setting another field of a record unbinds the column in ODBC, so the data pointer
            // has to be set again, and last.
            ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, &numeric, 0), SQL_SUCCESS);
        }
        if (!row.fBound) {
            // Without a data pointer the column is not bound and the fetch leaves it to
            // SQLGetData. The record keeps its precision and scale, which is what the second case
            // is about.
            ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, nullptr, 0), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        if (!row.fBound) {
            ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_NUMERIC, &numeric, sizeof numeric, &length), SQL_SUCCESS)
                << UTF8(StatementStates());
        }
        EXPECT_EQ(length, SQLLEN(sizeof numeric));
        EXPECT_EQ(int(numeric.precision), row.fPrecision);
        EXPECT_EQ(int(numeric.scale), row.fScale);
        // In this structure 0 is the sign of a negative number and 1 that of a positive one; the
        // value itself has no sign.
        EXPECT_EQ(int(numeric.sign), 0);
        uint64_t value = 0;
        // The bytes of the value begin with the lowest, so they are put together from the eighth
        // down: 12346 is 0x303A, stored as 0x3A, 0x30 and zeros.
        for (int i = 7; i >= 0; --i)
            value = value << 8 | numeric.val[i];
        // With scale 2, -123.456 becomes 123.46, rounded, and is stored as 12346. With the default
        // scale 0 it is 123.
        EXPECT_EQ(value, row.fValue);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

// The zero date of a time column into a timestamp or a date structure: NULL, the structure left as it was, whichever
// way it is fetched. The rows whose values the cache keeps as the bytes the server sent go from them into the
// structures (a rowset of several rows column by column, one row in one pass, SQLGetData one value); a zero date is
// no such value.
TEST_F(DriverFetchTest, AZeroDateIsNullInATimestampOrADateStructure) {
    Connect();
    ServerSql("create table z (id INTEGER, at DATETIME)");
    ServerSql("insert into z values (1, '0000-00-00'), (2, '2024-01-02 03:04:05'), (3, '0000-00-00'), (4, NULL)");
    // Room for either structure, and a view of its bytes, which is how the test finds out whether
    // anything was written.
    union Stamp {
        TIMESTAMP_STRUCT fStamp;
        DATE_STRUCT fDate;
        unsigned char fBytes[sizeof(TIMESTAMP_STRUCT)];
    };
    struct Row {
        SQLINTEGER fId;
        SQLLEN fIdLength;
        Stamp fAt;
        SQLLEN fAtLength;
    };
    enum EWay { eColumnWise, eRowWise, eOneRow, eGetData };
    struct Way {
        const char* fName;
        EWay fWay;
        SQLULEN fRowsetSize;
    };
    const Way ways[] = {{"a rowset of several rows bound column-wise", eColumnWise, 4},
                        {"a rowset of several rows bound row-wise", eRowWise, 4},
                        {"bound, one row a fetch", eOneRow, 1},
                        {"SQLGetData", eGetData, 1}};
    constexpr unsigned char kUntouched = 0x5A;
    // The pattern over the size of the whole union, to compare with the rows that are NULL.
    const std::string untouched(sizeof(Stamp), char(kUntouched));
    for (const Way& way : ways) {
        for (const SQLSMALLINT type : {SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_DATE}) {
            SCOPED_TRACE(std::string(way.fName) + (type == SQL_C_TYPE_DATE ? ", a date" : ", a timestamp"));
            // For row-wise binding the bind type is the distance between two rows, and otherwise
            // the constant for binding by column. It is set in each round, since the round before
            // may have left the other one.
            const SQLULEN bindType = way.fWay == eRowWise ? sizeof(Row) : SQL_BIND_BY_COLUMN;
            ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_BIND_TYPE, AsPointer(int64_t(bindType)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(int64_t(way.fRowsetSize)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(ExecDirect("select id, at from z order by id"), SQL_SUCCESS) << UTF8(StatementStates());
            // Column-wise, the structures lie one after the other, each of the size of its type.
            const size_t size = type == SQL_C_TYPE_DATE ? sizeof(DATE_STRUCT) : sizeof(TIMESTAMP_STRUCT);
            Row rows[4];
            SQLINTEGER ids[4];
            SQLLEN idLengths[4];
            // Plain bytes and not an array of the union: a date structure takes 6 bytes and a
            // timestamp 16, and column-wise the driver puts them one after the other without gaps.
            // The alignment is that of the larger type, so both can be written in place.
            alignas(TIMESTAMP_STRUCT) unsigned char ats[4 * sizeof(TIMESTAMP_STRUCT)];
            SQLLEN atLengths[4];
            if (way.fWay == eRowWise) {
                ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &rows[0].fId, 0, &rows[0].fIdLength), SQL_SUCCESS);
                ASSERT_EQ(SQLBindCol(fStatement, 2, type, &rows[0].fAt, sizeof(Stamp), &rows[0].fAtLength),
                          SQL_SUCCESS);
            } else {
                ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, ids, 0, idLengths), SQL_SUCCESS);
                // With SQLGetData the id is still bound, and only the date column is left without
                // a binding.
                if (way.fWay != eGetData) {
                    ASSERT_EQ(SQLBindCol(fStatement, 2, type, ats, SQLLEN(size), atLengths), SQL_SUCCESS);
                }
            }
            std::vector<Row> fetched;
            while (fetched.size() < 4) {
                // Renewed before every fetch, because the ways with one row a fetch use the same
                // first element for all four rows. The lengths are filled too, with a number that
                // is not SQL_NULL_DATA.
                std::memset(rows, kUntouched, sizeof rows);
                std::memset(ats, kUntouched, sizeof ats);
                std::memset(atLengths, kUntouched, sizeof atLengths);
                ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
                if (way.fWay == eGetData) {
                    ASSERT_EQ(SQLGetData(fStatement, 2, type, ats, SQLLEN(size), &atLengths[0]), SQL_SUCCESS)
                        << UTF8(StatementStates());
                }
                for (SQLULEN r = 0; r < way.fRowsetSize; ++r) {
                    fetched.push_back(rows[r]);
                    // Whatever the way, the rows end up in one form, so the checks below are
                    // written once. For row-wise binding the copied row is already complete;
                    // otherwise it is put together from the arrays.
                    if (way.fWay != eRowWise) {
                        Row& row = fetched.back();
                        row.fId = ids[r];
                        row.fIdLength = idLengths[r];
                        // For a date only 6 bytes are copied. The rest of the union keeps the
                        // pattern that came with the copied row, so the comparison over its full
                        // size holds for both types.
                        std::memcpy(row.fAt.fBytes, ats + r * size, size);
                        row.fAtLength = atLengths[r];
                    }
                }
            }
            EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
            for (size_t r = 0; r < fetched.size(); ++r) {
                SCOPED_TRACE("row " + std::to_string(r + 1));
                const Row& row = fetched[r];
                EXPECT_EQ(row.fId, SQLINTEGER(r + 1));
                // The second row is the only one with a real value and is checked after the loop.
                // The others, two zero dates and a stored NULL, must look the same.
                if (r == 1)
                    continue;
                EXPECT_EQ(row.fAtLength, SQL_NULL_DATA);
                EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(row.fAt.fBytes), sizeof(Stamp))),
                          Hex(untouched))
                    << "a NULL writes nothing into the structure";
            }
            const Row& dated = fetched[1];
            if (type == SQL_C_TYPE_DATE) {
                EXPECT_EQ(dated.fAtLength, SQLLEN(sizeof(DATE_STRUCT)));
                // Read as a date, the value loses its time of day without a warning: the fetches
                // above all returned SQL_SUCCESS.
                const DATE_STRUCT& d = dated.fAt.fDate;
                EXPECT_EQ(std::vector<int>({d.year, d.month, d.day}), std::vector<int>({2024, 1, 2}));
            } else {
                EXPECT_EQ(dated.fAtLength, SQLLEN(sizeof(TIMESTAMP_STRUCT)));
                const TIMESTAMP_STRUCT& t = dated.fAt.fStamp;
                EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, int(t.fraction)}),
                          std::vector<int>({2024, 1, 2, 3, 4, 5, 0}));
            }
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        }
    }
}

} // namespace
} // namespace driver_test
