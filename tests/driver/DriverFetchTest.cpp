// Fetching through the iODBC driver manager from the protocol test server: pages asked for with FETCH-RESULT,
// every fetch orientation, bound columns row-wise and column-wise, SQLGetData in pieces, and the rows and pages
// the server marks as failed.
#include "StatementTestSupport.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace driver_test {
namespace {

// Checks both sides of a fetch: what the application sees (return codes, bound buffers, row
// status, diagnostics) and which requests the server recorded. A test connects, fills a table
// through ServerSql, executes a query and fetches; Mark() set before a step narrows Requests and
// FetchedPages to what came after it. Where paging matters, DefaultPageSize is smaller than the
// row count, so a fetch has to cross pages. Server().Script prepares a damaged reply for a named
// command and so must come just before the call that should meet it. Page ranges and scripted rows
// count from 0, while column a and the row numbers count from 1.
class DriverFetchTest : public StatementTest {
protected:
    /// A table t of `rows` rows: a INTEGER from 1 and b TEXT "row <a>".
    void MakeRows(int rows) {
        ServerSql("create table t (a INTEGER, b TEXT)");
        // The recursion starts at 1 unconditionally and adds i + 1 while i < rows, so rows = 3
        // gives 1, 2, 3. The seed row is there whatever the count: MakeRows(0) would still insert
        // row 1.
        std::string insert = "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                             std::to_string(rows) + ") insert into t select i, 'row ' || i from n";
        ServerSql(insert);
    }
    /// The FIRST-ROW-INDEX and LAST-ROW-INDEX of every FETCH-RESULT since the mark.
    std::vector<std::pair<int, int>> FetchedPages() {
        std::vector<std::pair<int, int>> pages;
        // Both indexes are inclusive and count from 0. std::stoi throws on text that is not a
        // number, so a request without usable indexes fails the test instead of being left out of
        // the list.
        for (const corv::test::RecordedRequest& request : Requests("FETCH-RESULT"))
            pages.emplace_back(std::stoi(HeaderValue(request, "FIRST-ROW-INDEX")),
                               std::stoi(HeaderValue(request, "LAST-ROW-INDEX")));
        return pages;
    }
    // Gives the 1-based number of the current row, 0 when the cursor stands on none. The check is
    // an EXPECT because a gtest ASSERT cannot be used in a function that returns a value; if the
    // call fails, the 0 set beforehand is returned.
    SQLULEN RowNumber() {
        SQLULEN number = 0;
        EXPECT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
        return number;
    }
};

TEST_F(DriverFetchTest, RowsBeyondTheFirstPageAreAskedForAPageAtATime) {
    // Five rows a page over 23 rows make four full pages and a last one of three rows.
    Connect("DefaultPageSize = 5\n");
    MakeRows(23);
    // Set after the table is filled, so the requests counted below belong to the query alone.
    Mark();
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<corv::test::RecordedRequest> executes = Requests("EXECUTE-STATEMENT");
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(HeaderValue(executes[0], "FIRST-PAGE-SIZE"), "5");

    SQLINTEGER a = 0;
    SQLCHAR b[16];
    SQLLEN aLength = 0;
    SQLLEN bLength = 0;
    // Bindings last across fetches, so the loop only calls SQLFetch and finds each row in the same
    // a and b.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, &aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b, &bLength), SQL_SUCCESS);
    for (int row = 1; row <= 23; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(a, row);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), "row " + std::to_string(row));
        // The length leaves out the terminator: 5 for "row 9", 6 for "row 10".
        EXPECT_EQ(bLength, SQLLEN(("row " + std::to_string(row)).size()));
    }
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(fStatement));
    // The first page came with the execution; each later one is asked for once, as large as the first.
    const std::vector<std::pair<int, int>> expected = {{5, 9}, {10, 14}, {15, 19}, {20, 22}};
    // Indexes 0 to 4 are missing because the execution delivered them. The last range ends at 22,
    // the index of row 23, and is not widened to a full page up to 24. The fetch that returned
    // SQL_NO_DATA added no request either, since the list is compared whole.
    EXPECT_EQ(FetchedPages(), expected);
    for (const corv::test::RecordedRequest& request : Requests("FETCH-RESULT")) {
        EXPECT_EQ(HeaderValue(request, "COMMAND-INDEX"), "0");
        EXPECT_EQ(HeaderValue(request, "OUTPUT-MODE"), "RELEASE");
        EXPECT_NE(HeaderValue(request, "STATEMENT-ID"), "0");
    }
}

TEST_F(DriverFetchTest, EveryOrientationMovesTheRowsetAsODBCDefines) {
    // Pages of four and rowsets of three do not line up: the rowset of rows 4 to 6 takes row 4
    // from the first page and rows 5 and 6 from the second.
    Connect("DefaultPageSize = 4\n");
    MakeRows(10);
    // A forward-only cursor, the ODBC default, moves with SQL_FETCH_NEXT only; the steps below
    // need one that scrolls. Cursor type and bookmark use must be set before the statement is
    // executed.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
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
    // The driver gets the address, not the value, so bookmark has to live until the last step, the
    // one that uses it: row 5 plus the step's offset of 1 starts the rowset at row 6.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);

    // The orientation and offset are the input of one SQLFetchScroll; rc, first and rows are what
    // must come of it.
    struct Step {
        const char* name;
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        int first; // the first row of the rowset; 0 when none
        int rows;
    };
    // The steps form a chain: each starts where the one before left the cursor, so adding,
    // removing or moving one changes the results expected after it. A step that ends in
    // SQL_NO_DATA moves the cursor too: prior from the first rowset leaves it before the start, so
    // the next step yields row 1 again, and absolute 11 leaves it after the end, so relative -1
    // yields row 10 alone. Relative -3 from row 2 would start at -1; as 3 is not more than the
    // rowset size, ODBC gives the first rowset with a warning.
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
        {"relative before the start", SQL_FETCH_RELATIVE, -3, SQL_SUCCESS_WITH_INFO, 1, 3},
        {"first", SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 3},
        {"absolute past the end", SQL_FETCH_ABSOLUTE, 11, SQL_NO_DATA, 0, 0},
        {"relative from after the end", SQL_FETCH_RELATIVE, -1, SQL_SUCCESS, 10, 1},
        {"bookmark", SQL_FETCH_BOOKMARK, 1, SQL_SUCCESS, 6, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared so that values left by the previous step cannot satisfy the checks of this one.
        std::memset(a, 0, sizeof a);
        ASSERT_EQ(SQLFetchScroll(fStatement, step.orientation, step.offset), step.rc) << UTF8(StatementStates());
        // 01S06 is the ODBC state for a fetch that reached before the first row and was answered
        // with the first rowset.
        if (step.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(StatementStates(), L"01S06");
        }
        EXPECT_EQ(RowNumber(), static_cast<SQLULEN>(step.first));
        EXPECT_EQ(fetched, static_cast<SQLULEN>(step.rows));
        // Slots beyond the rows delivered must say SQL_ROW_NOROW, also after SQL_NO_DATA, where it
        // holds for all three. Absolute -1 delivers row 10 only, so slots 1 and 2 are marked.
        for (int i = 0; i < 3; ++i) {
            if (i < step.rows) {
                EXPECT_EQ(a[i], step.first + i) << "row " << i;
                EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
            } else {
                EXPECT_EQ(status[i], SQL_ROW_NOROW);
            }
        }
    }
    // Every page asked for lies within the result.
    for (const auto& [first, last] : FetchedPages()) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first, last);
        // Ten rows end at index 9, so a page of four starting at index 8 has to be cut to 8 to 9.
        EXPECT_LE(last, 9);
    }
}

TEST_F(DriverFetchTest, RowWiseBindingFillsRowsetsAtTheBindOffset) {
    Connect();
    MakeRows(6);
    // Thirteen characters against a buffer of eight: this one row will be truncated, while the
    // "row n" texts fit.
    ServerSql("update t set b = 'a longer text' where a = 2");
    // With row-wise binding each value and its length sit together in one structure, and the
    // driver steps from row to row by the structure's size.
    struct Row {
        SQLINTEGER a;
        SQLLEN aLength;
        SQLWCHAR b[8];
        SQLLEN bLength;
    };
    Row rows[2][4];
    // The zeros matter later: a slot that still holds 0 after the second fetch was not written.
    std::memset(rows, 0, sizeof rows);
    SQLUSMALLINT status[4];
    SQLULEN fetched = 0;
    SQLLEN offset = 0;
    // A bind type other than 0 is the row size and switches from column-wise to row-wise binding.
    // The last three values are addresses the driver uses at every fetch, so status, fetched and
    // offset must outlive the statement's fetches.
    for (const auto& [attribute, value] :
         std::vector<std::pair<SQLINTEGER, SQLPOINTER>>{{SQL_ATTR_ROW_BIND_TYPE, AsPointer(sizeof(Row))},
                                                        {SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(4)},
                                                        {SQL_ATTR_ROW_STATUS_PTR, status},
                                                        {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
                                                        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset}})
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, attribute, value, 0), SQL_SUCCESS) << attribute;
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    // Only the first row's addresses are given. Row i is found at address + offset + i *
    // sizeof(Row), for values and lengths alike.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &rows[0][0].a, 0, &rows[0][0].aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_WCHAR, rows[0][0].b, sizeof rows[0][0].b, &rows[0][0].bLength),
              SQL_SUCCESS);

    // The first rowset: row 2's text does not fit its buffer.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS_WITH_INFO);
    // One truncated row turns the return code of the whole fetch into SQL_SUCCESS_WITH_INFO; the
    // status array tells which row it was.
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_EQ(fetched, 4u);
    const SQLUSMALLINT firstStatus[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), std::vector<SQLUSMALLINT>(firstStatus, firstStatus + 4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[0][i].a, i + 1);
        EXPECT_EQ(rows[0][i].aLength, 4);
    }
    EXPECT_EQ(std::wstring(rows[0][0].b), L"row 1");
    EXPECT_EQ(rows[0][0].bLength, static_cast<SQLLEN>(5 * sizeof(SQLWCHAR)));
    EXPECT_EQ(std::wstring(rows[0][1].b), L"a longe") << "seven characters and the terminator";
    EXPECT_EQ(rows[0][1].bLength, static_cast<SQLLEN>(13 * sizeof(SQLWCHAR))) << "the whole length";

    // The second rowset lands in the second array, moved there by the offset; only two rows are left.
    offset = static_cast<SQLLEN>(sizeof rows[0]);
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

TEST_F(DriverFetchTest, GetDataDeliversValuesInPiecesAndThenNoData) {
    Connect();
    ServerSql("create table t (w TEXT, c TEXT, n TEXT, i INTEGER, bin BLOB)");
    // The first text has 40 characters, 26 small and 14 capital letters; the piece lengths below
    // count down from it.
    ServerSql("insert into t values ('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN', 'abcdefghij', NULL, 42, "
              "x'0102030405')");
    ASSERT_EQ(ExecDirect("select w, c, n, i, bin from t"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLCHAR early[8];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, early, sizeof early, &length), SQL_ERROR) << "no row fetched yet";
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);

    // The outcome expected of one SQLGetData call. The length is what was left before the call,
    // not what the call delivered.
    struct Piece {
        SQLRETURN rc;
        SQLLEN length;
        std::string bytes; // what the buffer holds from its start, up to the length delivered
    };
    // The pieces are read by successive calls on the same column with the same type and buffer
    // length.
    struct Case {
        const char* name;
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLLEN bufferLength;
        std::vector<Piece> pieces;
    };
    // The bytes of a wide text with its terminator, which the size + 1 takes in: every piece must
    // end in a terminator of its own, not just the last.
    auto wide = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    };
    // 44 bytes hold eleven 4-byte characters, ten of text and a terminator, so the 160 bytes of
    // column 1 shrink by 40 a call: 160, 120, 80, 40. Sixteen bytes hold three characters and a
    // terminator, hence 40 and then 28. Binary data has no terminator, so a buffer of three takes
    // three bytes. The integer passes length 0, as the buffer length is ignored for fixed-size
    // types. Order counts: column 2 was read to its end in the second case and starts again in the
    // fifth because other columns were read between.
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
        {"an integer", 4, SQL_C_LONG, 0, {{SQL_SUCCESS, 4, Bytes({42, 0, 0, 0})}, {SQL_NO_DATA, 0, ""}}},
        {"the default type of a text",
         2,
         SQL_C_DEFAULT,
         16,
         {{SQL_SUCCESS_WITH_INFO, 40, wide(L"abc")}, {SQL_SUCCESS_WITH_INFO, 28, wide(L"def")}}},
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
            // Neither the fill bytes nor the length of -77 is an expected result, so a call that
            // writes nothing cannot pass by what was left there.
            std::memset(buffer, 0xEE, sizeof buffer);
            length = -77;
            ASSERT_EQ(SQLGetData(fStatement, c.column, c.type, buffer, c.bufferLength, &length), piece.rc)
                << UTF8(StatementStates());
            if (piece.rc == SQL_NO_DATA)
                continue;
            // Each incomplete piece reports truncation; the last one must leave no record, though
            // earlier calls on the column did.
            EXPECT_EQ(StatementStates(), piece.rc == SQL_SUCCESS_WITH_INFO ? L"01004" : L"");
            EXPECT_EQ(length, piece.length);
            // Compared as hex, so that zero bytes, which wide texts are full of, show up in a
            // failure message. For the NULL text the expected bytes are empty and only the length
            // counts.
            EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(buffer), piece.bytes.size())), Hex(piece.bytes));
        }
    }
    // A later fetch begins every column afresh.
    ASSERT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
}

TEST_F(DriverFetchTest, ErrorCellsMarkTheirRowAndStopBytesFailTheFetchWith40001) {
    // Page and rowset are both three rows, so the execution brings the first rowset and each later
    // fetch needs a page of its own.
    Connect("DefaultPageSize = 3\n");
    MakeRows(8);
    SQLUSMALLINT status[3];
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);

    // Row 2's text could not be given: the row is delivered with it NULL, and the code is not reported.
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"error_cells":[[1,2,77]]})"));
    // The scripted cell names the row from 0 and the column from 1: [1,2,77] is column b of row 2,
    // seen below as status[1] and bLength[1].
    ASSERT_EQ(ExecDirect("select a, b from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a[3];
    SQLCHAR b[3][16];
    SQLLEN aLength[3];
    SQLLEN bLength[3];
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, aLength), SQL_SUCCESS);
    // Column-wise binding: sizeof b[0], 16 bytes, is both the room for one text and the distance
    // to the next row's text.
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b[0], bLength), SQL_SUCCESS);
    // The fetch as a whole succeeds and leaves no record, so the status array is where the
    // application learns of the bad row. The row's other column is still delivered.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(StatementStates(), L"");
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(bLength[1], SQL_NULL_DATA);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[2])), "row 3");

    // A page that stops on row 5: the fetch fails, it is not the end of the result.
    ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})", R"({"stop":[4,1,17]})"));
    Mark();
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
    const std::vector<Diagnostic> records = StatementRecords();
    ASSERT_FALSE(records.empty());
    bool stopRecord = false;
    // Several records may be present, but all must carry 40001 and at least one must have the
    // server's code 17 together with the specific text. SpecificText cuts off the standard text in
    // front of it.
    for (const Diagnostic& record : records) {
        EXPECT_EQ(record.fState, L"40001");
        stopRecord = stopRecord ||
                     (record.fNative == 17 && SpecificText(record) == L"-1 as status byte, have to stop fetch process");
    }
    EXPECT_TRUE(stopRecord) << "the server's code on the statement";
    // This sets a stop apart from a bad status byte, after which the same page is asked for a
    // second time.
    EXPECT_EQ(Requests("FETCH-RESULT").size(), 1u) << "a stop is not asked again";
    // fDbc is a handle of the driver manager, so its records are read with the manager's
    // SQLGetDiagRecW and not through the driver's own entry point.
    const std::vector<Diagnostic> connection = ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
    ASSERT_FALSE(connection.empty());
    EXPECT_EQ(connection[0].fState, L"40001");
    EXPECT_EQ(connection[0].fNative, 17);

    // The connection found its way back to the replies: the next statement reads its own.
    ASSERT_EQ(SQLCloseCursor(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // Column 2 is still bound from the first query, and the next result has only one column.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select a from t where a = 7"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, a, 0, aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a[0], 7);
}

TEST_F(DriverFetchTest, AStopInTheFirstPageFailsTheExecutionOnStatementAndConnection) {
    Connect();
    MakeRows(4);
    // Row index 0 lies in the page that comes with the execution, so the error shows up in
    // SQLExecDirect and not in a later fetch.
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"stop":[0,1,17]})"));
    EXPECT_EQ(ExecDirect("select a from t"), SQL_ERROR);
    bool native = false;
    for (const Diagnostic& record : StatementRecords()) {
        EXPECT_EQ(record.fState, L"40001");
        native = native || record.fNative == 17;
    }
    EXPECT_TRUE(native);
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR) << "no cursor is left";
    // The same statement and connection must work again at once. This is an EXECUTE-STATEMENT too,
    // so the test relies on the script spoiling a single reply.
    ASSERT_EQ(ExecDirect("select count(*) from t"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER count = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &count, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(count, 4);
}

TEST_F(DriverFetchTest, APageWithABadStatusByteIsAskedForOnceMore) {
    // The execution delivers rows 1 and 2, so the third fetch is the first that needs a request.
    Connect("DefaultPageSize = 2\n");
    MakeRows(5);
    ASSERT_EQ(ExecDirect("select a from t order by a"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER a = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    // Index 3 is row 4, the second row of the page 2 to 3. Row 3 in front of it is intact, yet the
    // page is asked for again as a whole.
    ASSERT_TRUE(Server().Script(R"({"command":"FETCH-RESULT"})", R"({"bad_status":[3,1,88]})"));
    Mark();
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(a, 3);
    EXPECT_EQ(StatementStates(), L"") << "the failed attempt leaves no record";
    const std::vector<std::pair<int, int>> pages = {{2, 3}, {2, 3}};
    EXPECT_EQ(FetchedPages(), pages);
    // Row 4 is the one whose status byte was bad in the first reply; it must now arrive with its
    // proper value.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(a, 4);
}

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
    // In the order of the select list. The reported type is not always the declared one: DOUBLE is
    // expected as SQL_REAL, DECIMAL as SQL_DOUBLE and TIMESTAMP as SQL_TYPE_DATE.
    const Column described[] = {
        {L"An Alias", SQL_INTEGER}, {L"r", SQL_REAL},       {L"d", SQL_DOUBLE}, {L"s", SQL_VARCHAR},
        {L"ts", SQL_TYPE_DATE},     {L"dt", SQL_TYPE_DATE}, {L"b", SQL_BIT},    {L"tm", SQL_TYPE_TIME},
        {L"bin", SQL_BINARY},       {L"big", SQL_BIGINT}};
    for (SQLUSMALLINT column = 1; column <= 10; ++column) {
        SCOPED_TRACE(column);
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
        // SQLDescribeColW counts the name in characters, not bytes: 8 for "An Alias".
        EXPECT_EQ(nameLength, SQLSMALLINT(std::wcslen(described[column - 1].name)));
        EXPECT_EQ(type, described[column - 1].type);
        EXPECT_EQ(nullable, SQL_NULLABLE);
    }
    SQLLEN concise = 0;
    ASSERT_EQ(SQLColAttributeW(fStatement, 4, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_CHAR) << "a wide column's concise type";

    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER i = 0;
    SQLREAL r = 0;
    SQLCHAR d[16];
    SQLWCHAR s[8];
    TIMESTAMP_STRUCT ts{};
    DATE_STRUCT dt{};
    // Starts at 9, which no bit value can be, so a missing write would show.
    SQLCHAR bit = 9;
    TIME_STRUCT tm{};
    SQLCHAR bin[8];
    SQLBIGINT big = 0;
    SQLLEN length = 0;
    // SQL_C_DEFAULT takes the C type from the column's described type, so each variable must have
    // the matching size: column r is described as SQL_REAL and is read into a 4-byte SQLREAL.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_DEFAULT, &i, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_DEFAULT, &r, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(r, 2.5f);
    EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_CHAR, d, sizeof d, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d)), "123.45");
    EXPECT_EQ(SQLGetData(fStatement, 4, SQL_C_DEFAULT, s, sizeof s, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(s), L"text");
    EXPECT_EQ(SQLGetData(fStatement, 5, SQL_C_TYPE_TIMESTAMP, &ts, 0, &length), SQL_SUCCESS);
    // The fraction counts nanoseconds, so .678 seconds become 678000000.
    EXPECT_EQ(std::vector<int>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, int(ts.fraction)}),
              std::vector<int>({2024, 2, 29, 13, 14, 15, 678000000}));
    EXPECT_EQ(SQLGetData(fStatement, 6, SQL_C_TYPE_DATE, &dt, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA) << "the zero date of a date column is NULL";
    EXPECT_EQ(SQLGetData(fStatement, 7, SQL_C_DEFAULT, &bit, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(SQLGetData(fStatement, 8, SQL_C_DEFAULT, &tm, 0, &length), SQL_SUCCESS);
    // TIME_STRUCT has no field for fractions: the .004 is dropped, and the call still returns
    // plain SQL_SUCCESS.
    EXPECT_EQ(std::vector<int>({tm.hour, tm.minute, tm.second}), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(SQLGetData(fStatement, 9, SQL_C_DEFAULT, bin, sizeof bin, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(bin), 2)), Hex(Bytes({0x0A, 0xFF})));
    EXPECT_EQ(SQLGetData(fStatement, 10, SQL_C_SBIGINT, &big, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(big, 9000000000);
    EXPECT_EQ(SQLGetData(fStatement, 10, SQL_C_SBIGINT, &big, 0, &length), SQL_NO_DATA) << "the column was read";
    // Column 1 was read to its end earlier, but reading column 10 in between makes it readable
    // again, even in another C type.
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_SHORT, &i, 0, &length), SQL_SUCCESS) << "another column begins afresh";
}

} // namespace
} // namespace driver_test
