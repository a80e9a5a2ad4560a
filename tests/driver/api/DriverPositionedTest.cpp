// Positioned and bulk changes through the iODBC driver manager against the protocol test server: SQLSetPos and
// SQLBulkOperations send the rows with BULK-MODIFY, the rows change in SQLite, the keys of added rows come back
// into the bookmark buffers, and every refusal leaves its diagnostic and the table as it was.
#include "StatementTestSupport.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace driver_test {
namespace {

/// A VK_STRING's stream form: minus its length, then its UTF-16 units (ASCII here).
std::string StringForm(const std::string& ascii) {
    // "deux" becomes -4 in four bytes and then eight bytes of text, twelve in all. The length is
    // copied in the host's byte order, which has to agree with the least-significant-first numbers
    // in the expected bodies.
    const int32_t length = -int32_t(ascii.size());
    std::string bytes(reinterpret_cast<const char*>(&length), 4);
    // Each character gives its own byte and then a zero byte, which is UTF-16 with the low byte
    // first. That holds for ASCII only.
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// Holds the buffers that a rowset is bound to, with helpers to look at a change from each side. A
// test usually calls Open and Fetch, edits the buffers, calls SQLSetPos or SQLBulkOperations, and
// then compares Status (what the application is told), Items (what the table holds) and
// BulkRequests (what was sent). Mark goes before the change, so that only its own requests are
// counted.
class DriverPositionedTest : public StatementTest {
protected:
    // One more than the largest rowset used with these arrays, which is three. The spare name,
    // fName[3], lends its bytes to the refusal cases that bind another buffer for qty.
    static constexpr SQLULEN kRows = 4;

    void SetUp() override {
        StatementTest::SetUp();
        ASSERT_TRUE(Server().SetUpdatableResults(true)) << Server().GetError();
        // Pages of two rows: rowsets of three rows span pages, and rows of a rowset leave the cache.
        ASSERT_NO_FATAL_FAILURE(Connect("DefaultPageSize = 2\n"));
        // The tests lean on these rows. Row 2 has a NULL qty, name refuses NULL, and id is an
        // INTEGER PRIMARY KEY, so SQLite numbers an added row one above the greatest key present:
        // 4 comes next.
        ServerSql("create table items (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, qty SMALLINT);"
                  " insert into items values (1, 'one', 5), (2, 'two', null), (3, 'three', 7)");
        // The one buffer array without an initialiser, so it is cleared here.
        std::memset(fName, 0, sizeof fName);
    }

    /// The rows of items as "id name qty", NULL as "-".
    std::vector<std::string> Items() {
        // Reads through ServerRows and not through fStatement, so the open cursor and its rowset
        // are not disturbed. The second row starts out as "2 two -".
        std::vector<std::string> items;
        for (const auto& row : ServerRows("select id, name, qty from items order by id")) {
            std::string text = std::to_string(row[0].GetInteger()) + " " + row[1].GetString() + " ";
            text += row[2].IsNull() ? "-" : std::to_string(row[2].GetInteger());
            items.push_back(text);
        }
        return items;
    }

    /// Executes the query with a static cursor of `rowsetSize` rows, the row status array and the rows fetched
    /// set, and binds the bookmark, name (CHAR) and qty (SMALLINT) column-wise.
    void Open(SQLULEN rowsetSize, const std::string& sql = "select name, qty from items order by id") {
        // Set before the execution, since ODBC does not let the cursor type, concurrency or
        // bookmark use change under an open cursor. The status array and the fetch count are
        // passed by address and written by later calls, so they must outlive the cursor. A failed
        // ASSERT leaves only this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        for (const auto& [attribute, value] :
             std::vector<std::pair<SQLINTEGER, SQLPOINTER>>{{SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC)},
                                                            {SQL_ATTR_CONCURRENCY, AsPointer(SQL_CONCUR_LOCK)},
                                                            {SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_VARIABLE)},
                                                            {SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(int64_t(rowsetSize))},
                                                            {SQL_ATTR_ROW_STATUS_PTR, fStatus},
                                                            {SQL_ATTR_ROWS_FETCHED_PTR, &fFetched}})
            ASSERT_EQ(SQLSetStmtAttrW(fStatement, attribute, value, 0), SQL_SUCCESS) << attribute;
        ASSERT_EQ(ExecDirect(sql), SQL_SUCCESS) << UTF8(StatementStates());
        // In column-wise binding the buffer length is also the step from one row to the next for
        // texts: row i of the rowset has its name at fName[i], 21 bytes after the one before.
        ASSERT_EQ(SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, fKey, sizeof fKey[0], fKeyLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, fName, sizeof fName[0], fNameLength), SQL_SUCCESS);
        // The length of 0 does no harm, as ODBC ignores it for a fixed-size C type and steps by
        // the size of the type.
        ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_SHORT, fQty, 0, fQtyLength), SQL_SUCCESS);
    }
    void Fetch() {
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a test that must have a plain
        // success checks the fetch itself.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0))) << UTF8(StatementStates());
    }

    void SetName(size_t row, const char* name) {
        // The name must fit in 20 characters and a terminator. The index counts from 0 while
        // SQLSetPos counts from 1, so SetName(1, ...) edits the row that SQLSetPos calls 2.
        std::strcpy(reinterpret_cast<char*>(fName[row]), name);
        fNameLength[row] = SQL_NTS;
    }
    // A copy, so the result does not change with later calls. `rows` may not exceed kRows.
    std::vector<SQLUSMALLINT> Status(size_t rows) const { return std::vector<SQLUSMALLINT>(fStatus, fStatus + rows); }
    /// SQL_ATTR_ROW_NUMBER: the current row's number in the result.
    SQLULEN RowNumber() {
        SQLULEN number = 0;
        EXPECT_EQ(SQLGetStmtAttrW(fStatement, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
        return number;
    }
    /// Column `column` of the current row as an integer's text, "-" for NULL.
    std::string ReadNumber(SQLUSMALLINT column) {
        // Reading uses the column up: a second SQLGetData for it answers SQL_NO_DATA until the
        // cursor is positioned again. NULL shows in the length alone, so the length is tested
        // before the number is used.
        SQLINTEGER number = 0;
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_SLONG, &number, 0, &length), SQL_SUCCESS)
            << UTF8(StatementStates());
        return length == SQL_NULL_DATA ? "-" : std::to_string(number);
    }
    /// Column `column` of the current row as a text, "-" for NULL.
    std::string Read(SQLUSMALLINT column) {
        // Room for 31 characters. A longer text would be cut, answer SQL_SUCCESS_WITH_INFO and so
        // fail the expectation.
        SQLCHAR text[32] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
            << UTF8(StatementStates());
        return length == SQL_NULL_DATA ? "-" : std::string(reinterpret_cast<char*>(text));
    }
    std::vector<corv::test::RecordedRequest> BulkRequests() { return Requests("BULK-MODIFY"); }

    // Filled by each fetch, and changed by SQLSetPos and SQLBulkOperations for the rows they
    // handle.
    SQLUSMALLINT fStatus[kRows] = {};
    SQLULEN fFetched = 0;
    // The bookmarks bound as column 0. They are output of a fetch or an add, and input to the
    // changes by bookmark.
    SQLUINTEGER fKey[kRows] = {};
    SQLLEN fKeyLength[kRows] = {};
    // VARCHAR(20) and its terminator.
    SQLCHAR fName[kRows][21];
    SQLLEN fNameLength[kRows] = {};
    SQLSMALLINT fQty[kRows] = {};
    // Output of a fetch and input of a change. A fetched NULL leaves SQL_NULL_DATA here, so a test
    // that gives the row a value must also set this to 0.
    SQLLEN fQtyLength[kRows] = {};
};

TEST_F(DriverPositionedTest, APositionMakesARowOfTheRowsetTheOneSQLGetDataReadsAndAsksNothingOfTheServer) {
    // Seven rows over pages of two, in rowsets of three (rows of a rowset leave the cache, and the last rowset holds
    // one row) or of two (the rows of each rowset stay in the cache). The cursor is forward-only, the statement's
    // default.
    ServerSql("create table numbers (n INTEGER, label TEXT); insert into numbers values (10, 'ten'), (20, NULL), "
              "(30, 'thirty'), (40, 'forty'), (50, 'fifty'), (60, 'sixty'), (70, 'seventy')");
    // Plain numbers serve as the expected texts of two cases, and in all three they are compared
    // with rows read again and with bound values.
    std::vector<std::string> numbers;
    std::vector<std::string> labelled;
    for (const auto& row : ServerRows("select n, label from numbers order by n")) {
        numbers.push_back(std::to_string(row[0].GetInteger()));
        labelled.push_back(numbers.back() + " " + (row[1].IsNull() ? "-" : row[1].GetString()));
    }
    struct Case {
        const char* name;
        std::string sql;
        SQLULEN rowsetSize;
        bool bound; // n bound as SQL_C_SLONG, read with SQLGetData too
        // A reference to one of the two vectors above, whose identity also tells whether the case
        // reads labels.
        const std::vector<std::string>& expected;
    };
    const Case cases[] = {
        {"a rowset of one INTEGER column, nothing bound", "select n from numbers order by n", 3, false, numbers},
        {"an integer, bound, and a text", "select n, label from numbers order by n", 3, true, labelled},
        {"rowsets within the cache", "select n from numbers order by n", 2, false, numbers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares addresses, not contents: the case reads the second column exactly when it
        // expects the labelled rows.
        const bool labels = &c.expected == &labelled;
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(int64_t(c.rowsetSize)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_STATUS_PTR, fStatus, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fFetched, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(c.sql), SQL_SUCCESS) << UTF8(StatementStates());
        // Large enough for the largest rowset here, three rows. It lives for one case only, so the
        // column has to be unbound before the loop goes round.
        SQLINTEGER bound[3] = {};
        if (c.bound) {
            ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_SLONG, bound, 0, nullptr), SQL_SUCCESS);
        }
        Mark();
        // Sized in advance and filled by index, because the rows of a rowset are read from last to
        // first.
        std::vector<std::string> read(c.expected.size());
        SQLULEN first = 1; // the rowset's first row in the result
        SQLRETURN rc = SQL_SUCCESS;
        // Seven rows come as 3, 3 and 1, or as 2, 2, 2 and 1. A short last rowset is still
        // SQL_SUCCESS; SQL_NO_DATA follows it and ends the loop.
        while ((rc = SQLFetch(fStatement)) == SQL_SUCCESS) {
            SCOPED_TRACE(first);
            EXPECT_EQ(RowNumber(), first) << "a fetch makes the rowset's first row current";
            // The last row first: each position reads its own row, whatever row was read before.
            for (SQLULEN row = fFetched; row >= 1; --row) {
                SCOPED_TRACE(row);
                ASSERT_EQ(SQLSetPos(fStatement, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                    << UTF8(StatementStates());
                EXPECT_EQ(RowNumber(), first + row - 1);
                std::string text = ReadNumber(1);
                // The column went whole: it has nothing left until the cursor is positioned again.
                SQLINTEGER again = 0;
                SQLLEN length = 0;
                EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_SLONG, &again, 0, &length), SQL_NO_DATA);
                if (labels)
                    text += " " + Read(2);
                // Both numbers count from 1, hence the 2 taken off. Row 3 of the rowset that
                // begins at result row 4 is result row 6, at index 5.
                read[first + row - 2] = text;
            }
            // Goes back to the row that the loop read first and used up, to show that a new
            // position makes its columns readable again.
            ASSERT_EQ(SQLSetPos(fStatement, fFetched, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
            EXPECT_EQ(ReadNumber(1), numbers[first + fFetched - 2]) << "positioned again, the row reads afresh";
            // A row beyond those fetched is no row of the rowset.
            EXPECT_EQ(SQLSetPos(fStatement, fFetched + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(StatementStates(), L"HY107");
            EXPECT_EQ(RowNumber(), first + fFetched - 1) << "a refused position leaves the cursor where it was";
            for (SQLULEN row = 0; row < c.rowsetSize; ++row) {
                // With one row fetched into a rowset of three, the array reads SUCCESS, NOROW,
                // NOROW.
                EXPECT_EQ(fStatus[row], row < fFetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << row;
                if (c.bound && row < fFetched) {
                    // Checked after all the positions, so it also shows that moving within the
                    // rowset does not rewrite the bound buffers.
                    EXPECT_EQ(std::to_string(bound[row]), numbers[first + row - 1]) << "the buffers hold the rowset";
                }
            }
            first += fFetched;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << UTF8(StatementStates());
        // After seven rows `first` stands at 8. A position that disturbed the fetch order would
        // skip or repeat rows and end elsewhere.
        EXPECT_EQ(first, c.expected.size() + 1) << "the fetches went on from each rowset as from any other";
        EXPECT_EQ(read, c.expected);
        EXPECT_TRUE(BulkRequests().empty()) << "a position sends nothing";
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // The binding points to `bound`, which goes out of scope here, and the next case may bind
        // nothing at all.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    }

    // A catalog function's result has no server cursor: its rows take a position alike.
    std::vector<std::string> names;
    // The first pass reads one row at a time to learn the names in order. The second fetches three
    // at once and must find the same names by position.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(1), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES), SQL_SUCCESS) << UTF8(StatementStates());
    while (SQLFetch(fStatement) == SQL_SUCCESS)
        names.push_back(Read(1));
    ASSERT_GE(names.size(), 3u);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // Backwards, then forwards, so that a read which merely went on from the last row would be
    // caught.
    for (const SQLSETPOSIROW row : {3, 1, 2}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SQLSetPos(fStatement, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Read(1), names[row - 1]);
    }
}

TEST_F(DriverPositionedTest, PositionedUpdateSendsTheRowAsFetchedAndChangesIt) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    EXPECT_EQ(fFetched, 3u);
    // In a fetch these come from the bound column 0, not from the selected columns: the query does
    // not ask for id.
    const std::vector<SQLUINTEGER> keys(fKey, fKey + 3);
    EXPECT_EQ(keys, (std::vector<SQLUINTEGER>{1, 2, 3})) << "the rows' keys are their bookmarks";

    Mark();
    SetName(1, "deux");
    fQty[1] = 22;
    // The fetch left SQL_NULL_DATA here because row 2 had no qty. Without this the 22 would be
    // ignored and NULL sent.
    fQtyLength[1] = 0;
    ASSERT_EQ(SQLSetPos(fStatement, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Status(3), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_SUCCESS}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 one 5", "2 deux 22", "3 three 7"}));

    const std::vector<corv::test::RecordedRequest> requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The blank line closes the header, so this also fixes ROW-COUNT as its last field. One row is
    // sent although the rowset holds three.
    EXPECT_NE(requests[0].fHeader.find("\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 1\r\n\r\n"), std::string::npos)
        << requests[0].fHeader;
    EXPECT_NE(HeaderValue(requests[0], "STATEMENT-ID"), "0");
    // Update, key 2, two entries: column 1 the text "deux", column 2 the word 22.
    const std::string expected =
        Bytes({'1', 2, 0, 0, 0, 2, 0, 0, 0, '1'}) + StringForm("deux") + Bytes({1, 0, '1', 22, 0});
    EXPECT_EQ(requests[0].fBody, expected) << Hex(requests[0].fBody);
}

// Row number 0 addresses the whole rowset in one request. Values the test does not touch are sent
// as the fetch left them, so row 1 keeps its 5 and row 3 its name.
TEST_F(DriverPositionedTest, UpdateOfTheWholeRowsetSendsEveryRowWithItsNullsAndIgnoredColumns) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    Mark();
    SetName(0, "uno");
    fNameLength[1] = SQL_COLUMN_IGNORE; // row 2 keeps its name
    fQty[1] = 9;
    fQtyLength[1] = 0;
    fQtyLength[2] = SQL_NULL_DATA;
    ASSERT_EQ(SQLSetPos(fStatement, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Status(3), (std::vector<SQLUSMALLINT>(3, SQL_ROW_UPDATED)));
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 uno 5", "2 two 9", "3 three -"}));
    const std::vector<corv::test::RecordedRequest> requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The name includes the blank, since the header field is written with a blank before its
    // colon.
    EXPECT_EQ(HeaderValue(requests[0], "ROW-COUNT "), "3");
    // An ignored column is left out of the entry count: '1' for update, key 2, one entry, then
    // column index 1 (qty, counted from 0), '1' for a value present and the word 9.
    const std::string row2 = Bytes({'1', 2, 0, 0, 0, 1, 0, 1, 0, '1', 9, 0});
    // A NULL is an entry too, so the count stays 2. Its mark is '0' and no value bytes follow.
    const std::string row3 = Bytes({'1', 3, 0, 0, 0, 2, 0, 0, 0, '1'}) + StringForm("three") + Bytes({1, 0, '0'});
    EXPECT_NE(requests[0].fBody.find(row2 + row3), std::string::npos) << Hex(requests[0].fBody);
}

TEST_F(DriverPositionedTest, ValuesTravelInTheirColumnsClassAndBuffersAreReadWithinTheirLength) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    // qty as a text, name in a buffer that the text fills without a terminator.
    char qty[8] = {};
    SQLLEN qtyLength = 0;
    // Two guard characters stand before the four bytes that are bound. "one" and its terminator
    // just fill those four, so the fetch succeeds without cutting.
    char name[6] = {'#', '#', 0, 0, 0, 0};
    SQLLEN nameLength = 0;
    // Replaces the binding that Open made for this column, so the fetch below already uses it.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, name + 2, 4, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, qty, sizeof qty, &qtyLength), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Fetch());
    EXPECT_STREQ(qty, "5");
    Mark();
    std::memcpy(name + 2, "deux", 4);
    // SQL_NTS with no terminator in the buffer: the text has to end at the bound length of 4.
    // Reading on would send more than "deux".
    nameLength = SQL_NTS;
    std::strcpy(qty, "42");
    qtyLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(fStatement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Items().front(), "1 deux 42");
    EXPECT_EQ(std::string(name, 6), std::string("##deux", 6)) << "the buffer is read, never written";
    const std::vector<corv::test::RecordedRequest> requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The text "42" travels as the column's word.
    const std::string expected =
        Bytes({'1', 1, 0, 0, 0, 2, 0, 0, 0, '1'}) + StringForm("deux") + Bytes({1, 0, '1', 42, 0});
    EXPECT_EQ(requests[0].fBody, expected) << Hex(requests[0].fBody);
}

// Follows one deleted row through what may still be asked of it, then a delete of the whole
// rowset, and last a new execution.
TEST_F(DriverPositionedTest, PositionedDeleteRemovesTheRowWhichThenTakesNoFurtherChange) {
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    Mark();
    ASSERT_EQ(SQLSetPos(fStatement, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Status(3), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 one 5", "2 two -"}));
    std::vector<corv::test::RecordedRequest> requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A delete carries nothing but '3' and the four-byte key.
    EXPECT_EQ(requests[0].fBody, Bytes({'3', 3, 0, 0, 0})) << Hex(requests[0].fBody);

    // The delete positioned the cursor on the row, which is no data any more.
    SQLCHAR name[8] = {};
    SQLLEN nameLength = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY109");

    // Changes of the deleted row are refused before anything is sent; a position on it is taken, and SQLGetData
    // still finds nothing of it.
    for (const SQLUSMALLINT operation : {SQL_UPDATE, SQL_DELETE}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(SQLSetPos(fStatement, 3, operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(StatementStates(), L"HY109");
    }
    ASSERT_EQ(SQLSetPos(fStatement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY109");
    // Moves to a live row and back, so that the refusal is shown to depend on the current row and
    // not on what the previous call left behind.
    ASSERT_EQ(SQLSetPos(fStatement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS)
        << UTF8(StatementStates());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "two");
    ASSERT_EQ(SQLSetPos(fStatement, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_ERROR)
        << "the same call as for a row that is there";
    EXPECT_EQ(StatementStates(), L"HY109");
    EXPECT_EQ(BulkRequests().size(), 1u);

    // The whole rowset: the row that the row operation array ignores and the deleted row stay out.
    SQLUSMALLINT operations[3] = {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
    // The driver is given the address of the array, so the array must live until the attribute is
    // cleared below.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    Mark();
    ASSERT_EQ(SQLSetPos(fStatement, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    // Row 1 is ignored and keeps SUCCESS, row 2 is deleted now, and row 3 keeps the DELETED of the
    // earlier call. Just one row is left to send.
    EXPECT_EQ(Status(3), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_DELETED}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 one 5"}));
    requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderValue(requests[0], "ROW-COUNT "), "1");
    EXPECT_EQ(requests[0].fBody, Bytes({'3', 2, 0, 0, 0})) << Hex(requests[0].fBody);

    // A new execution sees the table as it is now, and its rows take changes again.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select name, qty from items order by id"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_NO_FATAL_FAILURE(Fetch());
    EXPECT_EQ(fFetched, 1u);
    ASSERT_EQ(SQLSetPos(fStatement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_TRUE(Items().empty());
}

TEST_F(DriverPositionedTest, AddedRowsGiveTheirKeysBackIntoTheBookmarkBuffers) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    Mark();
    SetName(0, "four");
    fQty[0] = 4;
    fQtyLength[0] = 0;
    SetName(1, "five");
    fQtyLength[1] = SQL_NULL_DATA;
    // Cleared so that the 4 and 5 found afterwards must have been written by the add, not left by
    // the fetch.
    fKey[0] = fKey[1] = 0;
    // SQL_ADD inserts as many rows as the rowset size says, here two, from the same buffers that
    // the fetch filled.
    ASSERT_EQ(SQLBulkOperations(fStatement, SQL_ADD), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(std::vector<SQLUINTEGER>(fKey, fKey + 2), (std::vector<SQLUINTEGER>{4, 5}));
    EXPECT_EQ(Status(2), (std::vector<SQLUSMALLINT>(2, SQL_ROW_ADDED)));
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 one 5", "2 two -", "3 three 7", "4 four 4", "5 five -"}));
    const std::vector<corv::test::RecordedRequest> requests = BulkRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderValue(requests[0], "ROW-COUNT "), "2");
    // An add has no key to send: '2' and the entry count come first, then the entries in the form
    // used by updates. The second row's qty is a NULL, marked '0'.
    const std::string expected = Bytes({'2', 2, 0, 0, 0, '1'}) + StringForm("four") + Bytes({1, 0, '1', 4, 0}) +
                                 Bytes({'2', 2, 0, 0, 0, '1'}) + StringForm("five") + Bytes({1, 0, '0'});
    EXPECT_EQ(requests[0].fBody, expected) << Hex(requests[0].fBody);

    // The keys handed back name the new rows for changes by bookmark.
    SetName(0, "quatre");
    fQtyLength[0] = SQL_COLUMN_IGNORE;
    // Leaves the second added row out of the update, although its buffers still hold a complete
    // row.
    SQLUSMALLINT operations[2] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE};
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBulkOperations(fStatement, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Items()[3], "4 quatre 4");

    // The buffers hold the added rows now, not the rowset: positioned changes wait for the next fetch.
    EXPECT_EQ(SQLSetPos(fStatement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"HY109") << UTF8(StatementRecords().front().fMessage);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    // Refills the buffers with rows 1 and 2 of the result, which makes positioned changes possible
    // again.
    ASSERT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << UTF8(StatementStates());
    SetName(0, "un");
    ASSERT_EQ(SQLSetPos(fStatement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Items()[0], "1 un 5");
}

// A time of day bound for a timestamp column of added rows falls on today's date, in each row.
TEST_F(DriverPositionedTest, AddedRowsTakeATimeOfDayForATimestampOnToday) {
    ServerSql("create table stamps (id INTEGER PRIMARY KEY, at TIMESTAMP, n SMALLINT);"
              " insert into stamps values (1, null, null)");
    // Open binds column 1 as a text. That serves for the fetch, and the binding is replaced by a
    // time below.
    ASSERT_NO_FATAL_FAILURE(Open(2, "select at, n from stamps order by id"));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    // The fetch found one row, so the second element holds nothing from the table. Setting both
    // makes n NULL in both added rows.
    fQtyLength[0] = fQtyLength[1] = SQL_NULL_DATA;
    // Two different times show that each row takes its own element, and 23:59:59 is the last
    // second that must not slip into the next day.
    TIME_STRUCT clocks[2] = {{7, 8, 9}, {23, 59, 59}};
    SQLLEN lengths[2] = {0, 0};
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_TYPE_TIME, clocks, 0, lengths), SQL_SUCCESS);
    const std::vector<int> before = LocalDate();
    ASSERT_EQ(SQLBulkOperations(fStatement, SQL_ADD), SQL_SUCCESS) << UTF8(StatementStates());
    const std::vector<int> after = LocalDate();
    // Row 1 has no timestamp and drops out, leaving the two added rows in the order of their keys.
    const auto rows = ServerRows("select at from stamps where at is not null order by id");
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Today, whichever side of midnight the operation fell.
        const std::string stored = rows[i][0].GetString();
        // The slices below need "YYYY-MM-DD hh:mm:ss", which is 19 characters: the date at 0, 5
        // and 8, the time at 11. What follows is not compared.
        ASSERT_GE(stored.size(), 19u) << stored;
        const std::vector<int> date{std::stoi(stored.substr(0, 4)), std::stoi(stored.substr(5, 2)),
                                    std::stoi(stored.substr(8, 2))};
        EXPECT_TRUE(date == before || date == after) << stored;
        char time[24];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", clocks[i].hour, clocks[i].minute, clocks[i].second);
        EXPECT_EQ(stored.substr(11, 8), time) << stored;
    }
}

// SQLSetPos with SQL_ADD inserts just the named row of the buffers, where SQLBulkOperations would
// insert both.
TEST_F(DriverPositionedTest, PositionedAddTakesTheRowOfTheBuffers) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    SetName(1, "six");
    fQty[1] = 6;
    fQtyLength[1] = 0;
    ASSERT_EQ(SQLSetPos(fStatement, 2, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(fKey[1], 4u);
    EXPECT_EQ(fKey[0], 1u) << "the other row's bookmark is left alone";
    EXPECT_EQ(Status(2), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ADDED}));
    EXPECT_EQ(Items().back(), "4 six 6");
}

TEST_F(DriverPositionedTest, RowWiseBuffersAreReadAndWrittenAtTheBindOffset) {
    // All buffers of one row together. In row-wise binding the size of this struct, padding
    // included, is the step from row to row.
    struct Row {
        SQLUINTEGER key;
        SQLLEN keyLength;
        SQLCHAR name[12];
        SQLLEN nameLength;
        SQLSMALLINT qty;
        SQLLEN qtyLength;
    };
    Row rows[2][2];
    // Cleared as raw bytes, padding included, because the end of the test compares memory as a
    // whole.
    std::memset(rows, 0, sizeof rows);
    // The rowsets land in the second array.
    SQLLEN offset = static_cast<SQLLEN>(sizeof rows[0]);
    for (const auto& [attribute, value] :
         std::vector<std::pair<SQLINTEGER, SQLPOINTER>>{{SQL_ATTR_ROW_BIND_TYPE, AsPointer(sizeof(Row))},
                                                        {SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(2)},
                                                        {SQL_ATTR_ROW_STATUS_PTR, fStatus},
                                                        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset},
                                                        {SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_VARIABLE)}})
        ASSERT_EQ(SQLSetStmtAttrW(fStatement, attribute, value, 0), SQL_SUCCESS) << attribute;
    ASSERT_EQ(ExecDirect("select name, qty from items order by id"), SQL_SUCCESS) << UTF8(StatementStates());
    // Only the first row is ever bound; the other addresses follow from the bind type and the
    // offset.
    Row& first = rows[0][0];
    ASSERT_EQ(SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, &first.key, 0, &first.keyLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, first.name, sizeof first.name, &first.nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_SHORT, &first.qty, 0, &first.qtyLength), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Fetch());
    EXPECT_EQ(rows[1][1].key, 2u);

    std::strcpy(reinterpret_cast<char*>(rows[1][1].name), "zwei");
    rows[1][1].nameLength = SQL_NTS;
    // The fetch marked this row's qty as NULL and the test leaves it so, hence "2 zwei -" below.
    ASSERT_EQ(SQLSetPos(fStatement, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << UTF8(StatementStates());
    // Prepares both rows as new ones. The keys go back to 0 so that the 4 and 5 checked below come
    // from the add.
    for (Row& row : rows[1]) {
        row.nameLength = SQL_NTS;
        row.qtyLength = SQL_NULL_DATA;
        row.key = 0;
    }
    std::strcpy(reinterpret_cast<char*>(rows[1][0].name), "vier");
    std::strcpy(reinterpret_cast<char*>(rows[1][1].name), "fuenf");
    ASSERT_EQ(SQLBulkOperations(fStatement, SQL_ADD), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(rows[1][0].key, 4u);
    EXPECT_EQ(rows[1][1].key, 5u);
    // The add writes the length of the bookmark as well as its value, also at the offset.
    EXPECT_EQ(rows[1][1].keyLength, 4);
    EXPECT_EQ(Items(), (std::vector<std::string>{"1 one 5", "2 zwei -", "3 three 7", "4 vier -", "5 fuenf -"}));
    Row untouched[2];
    std::memset(untouched, 0, sizeof untouched);
    // The first array held zeros from the start, so one changed byte would mean that a fetch or an
    // add missed the offset.
    EXPECT_EQ(std::memcmp(rows[0], untouched, sizeof untouched), 0) << "nothing lands outside the rows bound";
}

// Runs an update, a delete and an add with bookmarks that the test supplies itself. No fetch comes
// first: for changes by bookmark an open cursor and the bound keys are enough.
TEST_F(DriverPositionedTest, BulkChangesByBookmarkTakeTheKeysOfEveryBookmarkKind) {
    struct Case {
        const char* name;
        SQLSMALLINT bookmarkType;
        // Key 3 is 3, 0, 0, 0 as a 32-bit bookmark on a little-endian host, and 0, 0, 0, 3 as a
        // variable-length one.
        std::vector<unsigned char> bookmarks; // two rows' bookmark bytes, side by side: keys 1 and 3
        std::vector<unsigned char> added;     // the same for the keys 3 and 4 of two added rows
    };
    const Case cases[] = {
        {"32-bit bookmarks", SQL_C_BOOKMARK, {1, 0, 0, 0, 3, 0, 0, 0}, {3, 0, 0, 0, 4, 0, 0, 0}},
        {"variable-length bookmarks, most significant byte first",
         SQL_C_VARBOOKMARK,
         {0, 0, 0, 1, 0, 0, 0, 3},
         {0, 0, 0, 3, 0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before changed the rows, so each case puts back the three rows and with them
        // the keys that will be given out.
        ServerSql("delete from items; insert into items values (1, 'one', 5), (2, 'two', null), (3, 'three', 7)");
        ASSERT_NO_FATAL_FAILURE(Open(2));
        // A copy of the case's bytes, since the add writes new keys into the buffer.
        unsigned char bookmarks[8];
        std::memcpy(bookmarks, c.bookmarks.data(), sizeof bookmarks);
        SQLLEN lengths[2] = {4, 4};
        // Takes the place of the fKey binding made by Open. The length of 4 is also the distance
        // between the two bookmarks.
        ASSERT_EQ(SQLBindCol(fStatement, 0, c.bookmarkType, bookmarks, 4, lengths), SQL_SUCCESS);
        SetName(0, "uno");
        fQtyLength[0] = SQL_COLUMN_IGNORE;
        SetName(1, "tres");
        fQty[1] = 33;
        fQtyLength[1] = 0;
        Mark();
        ASSERT_EQ(SQLBulkOperations(fStatement, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Status(2), (std::vector<SQLUSMALLINT>(2, SQL_ROW_UPDATED)));
        EXPECT_EQ(Items(), (std::vector<std::string>{"1 uno 5", "2 two -", "3 tres 33"}));
        ASSERT_EQ(SQLBulkOperations(fStatement, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Status(2), (std::vector<SQLUSMALLINT>(2, SQL_ROW_DELETED)));
        EXPECT_EQ(Items(), (std::vector<std::string>{"2 two -"}));
        const std::vector<corv::test::RecordedRequest> requests = BulkRequests();
        ASSERT_EQ(requests.size(), 2u);
        // The same bytes for both kinds: whatever form the application uses, the key travels least
        // significant byte first.
        EXPECT_EQ(requests[1].fBody, Bytes({'3', 1, 0, 0, 0, '3', 3, 0, 0, 0})) << Hex(requests[1].fBody);

        // Added rows get their keys in the same form.
        lengths[0] = lengths[1] = 0;
        fQtyLength[0] = fQtyLength[1] = SQL_NULL_DATA;
        // The names are still in the buffers from the update. With row 2 the only one left, the
        // next keys are 3 and 4.
        ASSERT_EQ(SQLBulkOperations(fStatement, SQL_ADD), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(std::vector<unsigned char>(bookmarks, bookmarks + 8), c.added);
        EXPECT_EQ(lengths[0], 4);
        EXPECT_EQ(lengths[1], 4);
        EXPECT_EQ(Items(), (std::vector<std::string>{"2 two -", "3 uno -", "4 tres -"}));
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // The bookmark buffer and its lengths belong to this pass of the loop, so the statement
        // must not keep their addresses.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    }
}

// Each case opens a fresh rowset, spoils one thing and makes one call. The status array tells
// three kinds of refusal apart: a refused request marks every row, a value that does not convert
// marks its own row, and a call that is wrong in itself marks none.
TEST_F(DriverPositionedTest, RefusalsLeaveTheirDiagnosticAndTheTableAsItWas) {
    const SQLUSMALLINT ok = SQL_ROW_SUCCESS;
    const SQLUSMALLINT error = SQL_ROW_ERROR;
    struct Case {
        const char* name;
        std::function<void()> prepare; // after Open(3) and a fetch
        std::function<SQLRETURN()> call;
        const wchar_t* state;
        SQLINTEGER native; // the server's code; 0 for the driver's own refusals, which send nothing
        const wchar_t* text;
        // The status of the three rows after the call. The fetch had set them to SUCCESS.
        std::vector<SQLUSMALLINT> status;
    };
    // Returns the call instead of making it, because it may run only after the case's preparation.
    // The arguments are captured by value, as they are gone by then.
    auto setPos = [this](SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock = SQL_LOCK_NO_CHANGE) {
        return [this, row, operation, lock] { return SQLSetPos(fStatement, row, operation, lock); };
    };
    auto bulk = [this](SQLSMALLINT operation) {
        return [this, operation] { return SQLBulkOperations(fStatement, operation); };
    };
    auto nothing = [] {};
    const std::vector<Case> cases = {
        {"a bookmark that names no row of the row set",
         [this] { fKey[0] = 99; },
         bulk(SQL_DELETE_BY_BOOKMARK),
         L"HY000",
         3032,
         L"Bad row key",
         {error, error, error}},
        {"a row the table refuses: all rows stay as they were",
         [this] { fNameLength[1] = SQL_NULL_DATA; },
         setPos(0, SQL_UPDATE),
         L"23000",
         3119,
         L"NOT NULL",
         {error, error, error}},
        {"an update that would lock the row: the server locks none",
         [this] { SetName(1, "deux"); },
         setPos(2, SQL_UPDATE, SQL_LOCK_EXCLUSIVE),
         L"HYC00",
         0,
         L"SQL_LOCK_NO_CHANGE",
         {ok, ok, ok}},
        {"a position that would unlock the row",
         nothing,
         setPos(2, SQL_POSITION, SQL_LOCK_UNLOCK),
         L"HYC00",
         0,
         L"SQL_LOCK_NO_CHANGE",
         {ok, ok, ok}},
        {"a row beyond the rowset", nothing, setPos(4, SQL_UPDATE), L"HY107", 0, L"beyond the rows", {ok, ok, ok}},
        {"a position beyond the rowset",
         nothing,
         setPos(4, SQL_POSITION),
         L"HY107",
         0,
         L"beyond the rows",
         {ok, ok, ok}},
        {"a refresh", nothing, setPos(1, SQL_REFRESH), L"HYC00", 0, L"Optional feature", {ok, ok, ok}},
        {"a fetch by bookmark", nothing, bulk(SQL_FETCH_BY_BOOKMARK), L"HYC00", 0, L"wasn't one of", {ok, ok, ok}},
        {"a position of no row", nothing, setPos(0, SQL_POSITION), L"HY109", 0, L"SQL_POSITION", {ok, ok, ok}},
        {"changes by bookmark without the bookmark column",
         [this] { ASSERT_EQ(SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, nullptr, 0, nullptr), SQL_SUCCESS); },
         bulk(SQL_DELETE_BY_BOOKMARK),
         L"HY092",
         0,
         L"bookmark column",
         {ok, ok, ok}},
        {"an update without a bound column",
         [this] {
             // A null buffer unbinds a column. The bookmark stays bound, but it is no column that
             // an update could set.
             ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
             ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_SHORT, nullptr, 0, nullptr), SQL_SUCCESS);
         },
         setPos(1, SQL_UPDATE),
         L"21S02",
         0,
         L"No bound column",
         {ok, ok, ok}},
        {"a text for a number that it does not hold",
         [this] {
             // Bound after the fetch, so no fetched value lands in it. The three rows of the
             // rowset use fName[0] to fName[2], which leaves this element free.
             ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, fName[3], sizeof fName[3], nullptr), SQL_SUCCESS);
             // A SMALLINT ends at 32767, so the text is a proper number that the column cannot
             // hold.
             std::strcpy(reinterpret_cast<char*>(fName[3]), "70000");
         },
         setPos(1, SQL_UPDATE),
         L"22003",
         0,
         L"does not fit",
         {error, ok, ok}},
        {"a text for a number that is no number",
         [this] {
             ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_CHAR, fName[3], sizeof fName[3], nullptr), SQL_SUCCESS);
             // The leading 7 must not be taken as the value: a text counts as a number only as a
             // whole.
             std::strcpy(reinterpret_cast<char*>(fName[3]), "7 apples");
         },
         setPos(1, SQL_UPDATE),
         L"22018",
         0,
         L"cannot be read",
         {error, ok, ok}},
        {"a date for a number",
         [this] {
             ASSERT_EQ(SQLBindCol(fStatement, 2, SQL_C_TYPE_DATE, fName[3], sizeof fName[3], nullptr), SQL_SUCCESS);
             const DATE_STRUCT date{2024, 1, 2};
             // Copied as bytes, because the buffer is an array of characters and not a
             // DATE_STRUCT.
             std::memcpy(fName[3], &date, sizeof date);
         },
         setPos(1, SQL_UPDATE),
         L"07006",
         0,
         L"does not convert",
         {error, ok, ok}},
    };
    // Taken once for all cases, since no case may change the table. A change that slipped through
    // would show in its own case and in those after it.
    const std::vector<std::string> table = Items();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(3));
        ASSERT_NO_FATAL_FAILURE(Fetch());
        // An ASSERT inside the lambda ends the lambda alone. This wrapper carries the failure on
        // to the test.
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        Mark();
        EXPECT_EQ(c.call(), SQL_ERROR);
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().fState, c.state) << UTF8(records.front().fMessage);
        EXPECT_EQ(records.front().fNative, c.native);
        EXPECT_NE(records.front().fMessage.find(c.text), std::wstring::npos) << UTF8(records.front().fMessage);
        // A native code comes from the server, so exactly one request must have gone out. The
        // driver's own refusals must show none.
        EXPECT_EQ(BulkRequests().size(), c.native != 0 ? 1u : 0u);
        EXPECT_EQ(Status(3), c.status);
        EXPECT_EQ(Items(), table);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
        // Some cases leave a column unbound or bound to other memory. Dropping every binding lets
        // the next Open start from nothing.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    }
}

// The query joins items with a table of one row, so it still gives three rows, but they belong to
// no single table.
TEST_F(DriverPositionedTest, ChangesOfARowSetOfNoTableAreRefused) {
    // An update finds no column it could change and sends nothing; a delete is the server's refusal.
    ServerSql("create table other (x INTEGER); insert into other values (1)");
    ASSERT_NO_FATAL_FAILURE(Open(3, "select name, qty from items, other order by id"));
    ASSERT_NO_FATAL_FAILURE(Fetch());
    Mark();
    EXPECT_EQ(SQLSetPos(fStatement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"21S02");
    // Checked between the two calls, as the delete that follows does reach the server.
    EXPECT_TRUE(BulkRequests().empty());
    EXPECT_EQ(SQLSetPos(fStatement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    const std::vector<Diagnostic> records = StatementRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, L"HY000");
    EXPECT_EQ(records[0].fNative, 3031);
    EXPECT_EQ(fStatus[0], SQL_ROW_ERROR);
    EXPECT_EQ(Items().size(), 3u);
}

/// The driver's own answers where the driver manager lets the call through only in some states: the driver's
/// entry points called directly, on a connection to the test server.
class DriverPositionedDirectTest : public ::testing::Test {
protected:
    // gtest skips the test when an ASSERT fails here but still runs TearDown, which must therefore
    // cope with a half-finished set-up.
    void SetUp() override {
        ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError();
        ASSERT_TRUE(fSetup.GetServer().SetUpdatableResults(true)) << fSetup.GetServer().GetError();
        ASSERT_TRUE(fSetup.GetServer().Sql("create table items (id INTEGER PRIMARY KEY, name TEXT);"
                                           " insert into items values (1, 'one')"));
        // A writable string, as the call takes non-const text. SQL_DRIVER_NOPROMPT below makes the
        // connection string suffice without a dialog.
        std::wstring in = Wide("DRIVER={Orvane};" + fSetup.ConnectionAttributes() + "UID=tester;PWD=secret");
        ASSERT_EQ(
            d.SQLDriverConnectW(fHandles.fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, fHandles.fDbc, &fStatement), SQL_SUCCESS);
    }
    // The statement goes before the disconnect. It is null when SetUp failed before allocating it.
    void TearDown() override {
        if (fStatement != SQL_NULL_HSTMT) {
            EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        }
        d.SQLDisconnect(fHandles.fDbc);
    }
    /// The state and specific text of the statement's only record.
    std::wstring Only() {
        const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_STMT, fStatement);
        // With no record or with several, the count is returned in place of a text, so a step that
        // must leave none expects "records: 0".
        if (records.size() != 1)
            return L"records: " + std::to_wstring(records.size());
        return records[0].fState + L" " + SpecificText(records[0]);
    }

    // Declared before the handles, so it is destroyed after them.
    ServerSetup fSetup;
    DriverHandles fHandles;
    const DriverLibrary& d = fHandles.fDriver;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
};

// One statement goes through the steps in order, and each step relies on the state left by those
// before it: no cursor, a cursor without a rowset, a rowset, buffers used by an add, and a closed
// cursor. Moving or removing a step changes what the later ones should answer.
TEST_F(DriverPositionedDirectTest, OperationsAndCursorStatesAreChecked) {
    // Bound by the execution step and written by the add, so these variables have to outlive all
    // the steps.
    SQLUINTEGER key = 0;
    SQLWCHAR name[8] = {};
    SQLLEN nameLength = 0;
    auto setPos = [&](SQLSETPOSIROW row, SQLUSMALLINT operation) {
        return d.SQLSetPos(fStatement, row, operation, SQL_LOCK_NO_CHANGE);
    };
    struct Step {
        const char* name;
        std::function<SQLRETURN()> call;
        SQLRETURN rc;
        std::wstring record; // state, blank, specific text
    };
    const std::wstring noCursor = L"24000 The statement has no open cursor.";
    const std::wstring noRowset = L"24000 The cursor is not positioned on a rowset.";
    const Step steps[] = {
        {"an operation that is none", [&] { return setPos(1, 9); }, SQL_ERROR,
         L"HY092 Operation wasn't one of: SQL_POSITION=0,SQL_REFRESH=1,SQL_UPDATE=2,SQL_DELETE=3 or SQL_ADD=4"},
        {"a lock type that is none", [&] { return d.SQLSetPos(fStatement, 1, SQL_POSITION, 3); }, SQL_ERROR,
         L"HY092 LockType wasn't one of: SQL_LOCK_NO_CHANGE=0,SQL_LOCK_EXCLUSIVE=1 or SQL_LOCK_UNLOCK=2"},
        {"a bulk operation that is none", [&] { return d.SQLBulkOperations(fStatement, 99); }, SQL_ERROR,
         L"HY092 Operation wasn't one of: SQL_ADD=4,SQL_UPDATE_BY_BOOKMARK=5,SQL_DELETE_BY_BOOKMARK=6 or "
         L"SQL_FETCH_BY_BOOKMARK=7"},
        {"a refresh, which has no text", [&] { return setPos(1, SQL_REFRESH); }, SQL_ERROR, L"HYC00 "},
        {"an update before any execution", [&] { return setPos(1, SQL_UPDATE); }, SQL_ERROR, noCursor},
        {"an add before any execution", [&] { return d.SQLBulkOperations(fStatement, SQL_ADD); }, SQL_ERROR, noCursor},
        {"the execution",
         [&] {
             std::wstring text = L"select name from items";
             SQLRETURN rc = d.SQLExecDirectW(fStatement, text.data(), SQL_NTS);
             // Each binding runs only if the call before it succeeded, so the first failure is
             // what the step returns.
             if (rc == SQL_SUCCESS)
                 rc = d.SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, &key, 0, nullptr);
             if (rc == SQL_SUCCESS)
                 rc = d.SQLBindCol(fStatement, 1, SQL_C_WCHAR, name, sizeof name, &nameLength);
             return rc;
         },
         SQL_SUCCESS, L"records: 0"},
        {"an update before the first fetch", [&] { return setPos(1, SQL_UPDATE); }, SQL_ERROR, noRowset},
        {"the fetch", [&] { return d.SQLFetch(fStatement); }, SQL_SUCCESS, L"records: 0"},
        {"an add",
         [&] {
             // Overwrites the name fetched just before in the bound buffer, which the add then
             // reads as the new row.
             std::wcscpy(name, L"two");
             nameLength = SQL_NTS;
             return d.SQLBulkOperations(fStatement, SQL_ADD);
         },
         SQL_SUCCESS, L"records: 0"},
        {"an update after the add and before a fetch", [&] { return setPos(1, SQL_UPDATE); }, SQL_ERROR,
         L"HY109 SQLBulkOperations has used the rowset's buffers since the last fetch."},
        {"the cursor closed", [&] { return d.SQLFreeStmt(fStatement, SQL_CLOSE); }, SQL_SUCCESS, L"records: 0"},
        {"a delete by bookmark without a cursor",
         [&] { return d.SQLBulkOperations(fStatement, SQL_DELETE_BY_BOOKMARK); }, SQL_ERROR, noCursor},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The call has to come first, since Only reads the records that it left. A later call
        // replaces them, so nothing carries over from step to step.
        EXPECT_EQ(step.call(), step.rc);
        EXPECT_EQ(Only(), step.record);
    }
    // The table began with key 1, so the added row gets 2. The refused update and delete after the
    // add leave the bound bookmark alone.
    EXPECT_EQ(key, 2u) << "the added row's key";
    std::vector<std::vector<corv::test::JsonValue>> rows;
    ASSERT_TRUE(fSetup.GetServer().Sql("select id, name from items order by id", &rows));
    // Two rows: the refused changes touched nothing, and the add went in once.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1].GetString(), "two");
}

} // namespace
} // namespace driver_test
