// The catalog functions through the iODBC driver manager against the protocol test server: the queries sent to
// the server's system tables (names as literals whatever they hold), the rows made of their answers, the results
// described without the server, the type table, and the server's failures.
#include "StatementTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace driver_test {
namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Fetched puts this text in place of a NULL, so that a NULL and an empty text stay different in
// the expected rows. The foreign key rows need this: PKTABLE_CAT is NULL there, while FK_NAME is
// an empty text.
const std::string kNull = "<null>";

// The query texts are compared character by character, so these constants hold the exact spelling,
// brackets and letter case included. The tests append the rest: " where [table_name]='...'" for a
// named table, " order by [table_name]" for a search of every table. The flag [temporary] is part
// of the answer and not of a condition, because temporary tables are skipped while the answer is
// read.
const std::string kTables = "select [table_name],[temporary] from [_user_tables]";
const std::string kViews = "select [view_name] from [_user_views]";
// COLUMN_ID is asked for so that ORDINAL_POSITION can be the column's place in the table even when
// a condition on COLUMN_NAME leaves one row of the answer.
const std::string kColumns =
    "select [TABLE_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[COLUMN_ID],[DATA_LENGTH] from [_USER_COLUMNS]";
// Unlike the query for tables, this one has no column number. A view's columns are numbered by
// counting the rows of the answer, so a column name must not be made a condition of it: the place
// of the column would be lost.
const std::string kViewColumns =
    "select [VIEW_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[DATA_LENGTH] from [_USER_VIEW_COLUMNS]";
// The "%s" takes the table name as a complete literal, quotes included, such as 'O''Brien'. The
// condition CONSTRAINT_TYPE='P' keeps out foreign keys that other tables have into this one.
const std::string kPrimaryKeys =
    "select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
    "[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID],[_USER_CONSTRAINTS].[CONSTRAINT_NAME] from [_USER_CONSTRAINTS],"
    "[_USER_CONS_COLUMNS] where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=%s and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]"
    "=[_USER_CONSTRAINTS].[CONSTRAINT_ID] and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='P') order by "
    "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]";
// The first "%s" takes nothing or conditions that each begin with " and ". The second takes
// nothing or order columns that each end with a comma, since [COLUMN_ID] follows it directly. With
// two empty arguments the text is still a complete statement.
const std::string kForeignKeys =
    "select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
    "[_USER_CONS_COLUMNS].[TABLE_NAME],[_USER_CONS_COLUMNS].[COLUMN_NAME],[_USER_CONS_COLUMNS].[COLUMN_ID] from "
    "[_USER_CONS_COLUMNS],[_USER_CONSTRAINTS] where ([_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS]."
    "[CONSTRAINT_ID]%s) order by %s[_USER_CONS_COLUMNS].[COLUMN_ID]";
// The first "%s" is the table name as a literal, the second is either empty or kNoNulls. The blank
// before the closing bracket is part of the text the driver sends and has to stay.
const std::string kSpecialColumns =
    "select [_USER_COLUMNS].[DATA_TYPE],[_USER_COLUMNS].[COLUMN_NAME],[_USER_COLUMNS].[COLUMN_ID],"
    "[_USER_COLUMNS].[DATA_LENGTH] from [_USER_COLUMNS],[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS] where "
    "([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=%s"
    " and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID] and [_USER_COLUMNS].[COLUMN_ID]"
    "=[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID] and [_USER_COLUMNS].[TABLE_ID]=[_USER_CONSTRAINTS].[RELATED_TABLE_ID]"
    "%s ) order by [_USER_COLUMNS].[COLUMN_ID]";
// It begins with a blank and "and" because it is put directly behind the last condition of
// kSpecialColumns. It is used when the caller asks for SQL_NO_NULLS.
const std::string kNoNulls = " and [_USER_COLUMNS].[NULLABLE]=cast(0 as Boolean)";

/// The text with each "%s" replaced by the next argument.
std::string Format(std::string text, std::initializer_list<std::string> arguments) {
    // This is where the search for the next marker begins. It moves past each inserted argument,
    // so a "%s" inside an argument is left as it is: "a=%s b=%s" with "%s" and "1" gives "a=%s
    // b=1", because the second search begins at 4 and finds the marker at 7.
    size_t at = 0;
    for (const std::string& argument : arguments) {
        at = text.find("%s", at);
        // There must be a marker for each argument. With more arguments than markers, find gives
        // npos and replace throws std::out_of_range, which fails the test instead of comparing a
        // wrong query. Markers beyond the last argument stay in the text.
        text.replace(at, 2, argument);
        at += argument.size();
    }
    return text;
}

/// A text argument of a catalog function: null when made from a null pointer.
class Arg {
public:
    // The constructor is not explicit, so that a test can hand a wide literal or nullptr straight
    // to Tables, Columns and the other helpers. The text is copied because the ODBC functions take
    // pointers to characters that are not const. The test for null comes before the copy, since a
    // std::wstring cannot be made from a null pointer.
    Arg(const wchar_t* text) : fNull(text == nullptr), fText(text != nullptr ? text : L"") {}
    // The pointer leads into this object's own text, so the object has to live until the ODBC call
    // has returned. A parameter of a helper does, and so does a local variable in a lambda that
    // makes the call itself.
    SQLWCHAR* Get() { return fNull ? nullptr : fText.data(); }

private:
    // It keeps "not given" apart from "given and empty", which the catalog functions treat
    // differently: a null table name searches every table, an empty one finds none.
    bool fNull;
    std::wstring fText;
};

// Most tests here take the same steps for each case: Mark, one catalog call on fStatement, Queries
// to compare what the server was sent, then Fetched for the rows. Mark has to come directly before
// the call, or queries of an earlier step are counted as well. Fetched comes last, as it reads the
// result to its end and closes the cursor that the next call could not be made with.
class DriverCatalogTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // The names and keys are chosen for the cases below: a quote in a table's and a view's
        // name, an underscore, which is a pattern character, in order_lines, keys and foreign keys
        // of two columns, a column without a declared type, and a view column that is an
        // expression. Many tests expect the full list of these tables and views, so one added here
        // changes the rows they expect.
        ServerSql("create table \"O'Brien\" (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, notes TEXT);"
                  "create table orders (no INT32, line SMALLINT, customer INTEGER REFERENCES \"O'Brien\","
                  " primary key (no, line));"
                  "create table parts (part UUID, no INT32, line SMALLINT, foreign key (no, line) references orders);"
                  "create table order_lines (x);"
                  "create view \"O'Brien names\" as select name, upper(name) as loud from \"O'Brien\";"
                  "create view big as select no, line from orders");
    }

    /// Every row of the statement's result, each column read with SQLGetData as a wide text.
    Rows Fetched(SQLHSTMT statement = SQL_NULL_HSTMT) {
        // A null handle stands for the fixture's own statement. The ODBC 2 test passes the
        // statement of its second connection.
        statement = statement != SQL_NULL_HSTMT ? statement : fStatement;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(statement, &columns), SQL_SUCCESS);
        Rows rows;
        for (;;) {
            const SQLRETURN fetched = SQLFetch(statement);
            if (fetched == SQL_NO_DATA)
                break;
            // The loop ends at anything but SQL_SUCCESS, since an error that lasts would otherwise
            // repeat for ever. SQL_SUCCESS_WITH_INFO counts as a failure too, so an unexpected
            // warning does not go by unseen. These are EXPECT and not ASSERT because a fatal
            // assertion can only be used in a function that returns nothing.
            EXPECT_EQ(fetched, SQL_SUCCESS) << UTF8(StatementStates(statement));
            if (fetched != SQL_SUCCESS)
                break;
            Row row;
            for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
                // The buffer takes 255 characters and the terminator. A longer value is truncated,
                // which SQLGetData reports as SQL_SUCCESS_WITH_INFO, and the expectation below
                // then fails, so a cut value cannot pass as a whole one.
                SQLWCHAR text[256];
                SQLLEN length = 0;
                EXPECT_EQ(SQLGetData(statement, column, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
                // The length is looked at first: for a NULL nothing has been written to the
                // buffer, which is not initialised.
                row.push_back(length == SQL_NULL_DATA ? kNull : UTF8(text));
            }
            rows.push_back(row);
        }
        // A catalog function needs the cursor closed.
        EXPECT_EQ(SQLFreeStmt(statement, SQL_CLOSE), SQL_SUCCESS);
        return rows;
    }

    /// The columns picked from each row.
    static Rows Picked(const Rows& rows, std::initializer_list<size_t> columns) {
        // The numbers are those of ODBC, counted from 1, and the values come in the order asked
        // for. A number beyond the row gives "<missing>", so a result with too few columns fails
        // as a readable difference and not as a read past the end. The number 0 gives it too,
        // because 0 - 1 wraps round to the largest size_t.
        Rows picked;
        for (const Row& row : rows) {
            Row chosen;
            for (size_t column : columns)
                chosen.push_back(column - 1 < row.size() ? row[column - 1] : "<missing>");
            picked.push_back(chosen);
        }
        return picked;
    }

    /// The statement texts the server was asked to execute since the mark.
    std::vector<std::string> Queries() {
        // Other commands sent to the server are left out here. A test that wants to show that
        // nothing at all was sent looks at fSetup.GetRequests(fMark) instead.
        std::vector<std::string> texts;
        for (const corv::test::RecordedRequest& request : Requests("EXECUTE-STATEMENT"))
            texts.push_back(request.fStatement);
        return texts;
    }

    /// Name and SQL type of each result column.
    std::vector<std::pair<std::string, SQLSMALLINT>> Described() {
        // Nothing is fetched and the cursor stays open, so it can be called between the catalog
        // call and Fetched. It has to come before Fetched, which closes the result it describes.
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
        std::vector<std::pair<std::string, SQLSMALLINT>> described;
        for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
            SQLWCHAR name[64];
            SQLSMALLINT type = 0;
            // The buffer length of SQLDescribeColW is a count of characters, hence 64, while
            // SQLGetData and SQLBindCol take theirs in bytes.
            EXPECT_EQ(SQLDescribeColW(fStatement, column, name, 64, nullptr, &type, nullptr, nullptr, nullptr),
                      SQL_SUCCESS);
            described.emplace_back(UTF8(name), type);
        }
        return described;
    }

    // The arguments are not in the order of SQLTablesW: table and types come first, so that the
    // many calls without catalog and schema can leave those out. SQL_NTS goes with a null pointer
    // as well, and the null then means that the argument was not given.
    SQLRETURN Tables(Arg table, Arg types, Arg catalog = nullptr, Arg schema = nullptr) {
        return SQLTablesW(fStatement, catalog.Get(), SQL_NTS, schema.Get(), SQL_NTS, table.Get(), SQL_NTS, types.Get(),
                          SQL_NTS);
    }
    // Catalog and schema are not given here nor in the helpers for keys, so these calls return
    // SQL_SUCCESS. A catalog or schema given to SQLTables brings a warning and
    // SQL_SUCCESS_WITH_INFO, which the tests would have to expect.
    SQLRETURN Columns(Arg table, Arg column = nullptr) {
        return SQLColumnsW(fStatement, nullptr, 0, nullptr, 0, table.Get(), SQL_NTS, column.Get(), SQL_NTS);
    }
    SQLRETURN PrimaryKeys(Arg table) {
        return SQLPrimaryKeysW(fStatement, nullptr, 0, nullptr, 0, table.Get(), SQL_NTS);
    }
    // The table the keys lead into comes first, the table that has the foreign keys second, as in
    // SQLForeignKeysW. A null for either one leaves that side open.
    SQLRETURN ForeignKeys(Arg pkTable, Arg fkTable) {
        return SQLForeignKeysW(fStatement, nullptr, 0, nullptr, 0, pkTable.Get(), SQL_NTS, nullptr, 0, nullptr, 0,
                               fkTable.Get(), SQL_NTS);
    }
    // The scope is fixed to SQL_SCOPE_SESSION, whose value 2 is what the rows expected of
    // SQLSpecialColumns show in their first column, SCOPE.
    SQLRETURN SpecialColumns(SQLUSMALLINT identifier, Arg table, SQLUSMALLINT nullable) {
        return SQLSpecialColumnsW(fStatement, identifier, nullptr, 0, nullptr, 0, table.Get(), SQL_NTS,
                                  SQL_SCOPE_SESSION, nullable);
    }
};

// ---- Tables --------------------------------------------------------------------------------------------------

TEST_F(DriverCatalogTest, TablesAskForTablesAndViewsByNameAndType) {
    // Each case pins both the exact queries and the rows, as a wrong query can still give the
    // right rows from a small schema.
    Connect();
    // A temporary table of the session is no table of the catalog.
    ASSERT_EQ(ExecDirect("create temp table scratch (a)"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // A search without a name is ordered by name. A search for one name has no "order by", since
    // it gives one row at most.
    const std::string everyTable = kTables + " order by [table_name]";
    const std::string everyView = kViews + " order by [view_name]";
    // The temporary table is not among them, although the query does not exclude it: the driver
    // drops its row by the flag in the second column.
    const Rows allTables = {{"O'Brien", "TABLE"}, {"order_lines", "TABLE"}, {"orders", "TABLE"}, {"parts", "TABLE"}};
    // "big" comes before "O'Brien names", so the server sorts names without regard to letter case;
    // by character codes the capital O would come first. Tables come before views because the two
    // queries are asked in that order.
    const Rows allViews = {{"big", "VIEW"}, {"O'Brien names", "VIEW"}};
    Rows all = allTables;
    all.insert(all.end(), allViews.begin(), allViews.end());
    struct Case {
        const char* name;
        const wchar_t* table;
        const wchar_t* types;
        std::vector<std::string> queries;
        Rows rows;
    };
    // The name is matched as a whole name and not as a pattern: blanks around it are dropped, a
    // backslash is removed and the character after it kept, and quotes are doubled. So x' or
    // 'a'='a becomes 'x'' or ''a''=''a', one literal that matches nothing. Of the types, TABLE and
    // VIEW each select a query in any letter case, quoted or not; SYSTEM TABLE alone selects none;
    // a list with no known type counts as no list at all, so both are asked.
    const Case cases[] = {
        {"no name, no types: every table and view", nullptr, nullptr, {everyTable, everyView}, all},
        {"% is every name", L"%", L"", {everyTable, everyView}, all},
        {"a name with a quote stays one literal",
         L"O'Brien",
         nullptr,
         {kTables + " where [table_name]='O''Brien'", kViews + " where [view_name]='O''Brien'"},
         {{"O'Brien", "TABLE"}}},
        {"a name that would close the literal",
         L"x' or 'a'='a",
         L"TABLE",
         {kTables + " where [table_name]='x'' or ''a''=''a'"},
         {}},
        {"blanks trimmed, the pattern escape read",
         L"  order\\_lines ",
         L"TABLE",
         {kTables + " where [table_name]='order_lines'"},
         {{"order_lines", "TABLE"}}},
        {"brackets are part of the name", L"[orders]", L"TABLE", {kTables + " where [table_name]='[orders]'"}, {}},
        {"tables only, in lower case", nullptr, L"table", {everyTable}, allTables},
        {"tables only, capitalised", nullptr, L"'Table'", {everyTable}, allTables},
        {"views only, in any case",
         L"O'Brien names",
         L"view",
         {kViews + " where [view_name]='O''Brien names'"},
         {{"O'Brien names", "VIEW"}}},
        {"a quoted list of both", nullptr, L"'TABLE','VIEW'", {everyTable, everyView}, all},
        {"system tables only: nothing asked", nullptr, L"SYSTEM TABLE", {}, {}},
        {"system tables and tables", nullptr, L"'SYSTEM TABLE','TABLE'", {everyTable}, allTables},
        {"a type of none of the three: both", nullptr, L"SYNONYM", {everyTable, everyView}, all},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(Tables(row.table, row.types), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Queries(), row.queries);
        const Rows rows = Fetched();
        // Columns 3 and 4 are TABLE_NAME and TABLE_TYPE. The other three are compared below, where
        // the same NULLs hold for every row.
        EXPECT_EQ(Picked(rows, {3, 4}), row.rows);
        for (const Row& fetched : rows)
            EXPECT_EQ(Picked({fetched}, {1, 2, 5}), Rows({{kNull, kNull, kNull}}));
    }
}

// The name ends where its length says, and only then are the escape and "%" read. The calls go to
// SQLTablesW directly, because the helper Tables passes SQL_NTS and could not give a length.
TEST_F(DriverCatalogTest, TablesReadANameToItsLengthAndAsAName) {
    // A table whose name really begins with "%" is needed to tell a name such as "%x" from the
    // lone "%" that means every name. It sorts before all the others.
    ServerSql("create table \"%x\" (a)");
    Connect();
    const std::string everyTable = kTables + " order by [table_name]";
    const std::string everyView = kViews + " order by [view_name]";
    const Rows orders = {{"orders", "TABLE"}};
    struct Case {
        const char* name;
        const wchar_t* table;
        SQLSMALLINT length;
        std::vector<std::string> queries;
        Rows rows;
    };
    const Case cases[] = {
        {"a length that ends after an escape: the escape stands for nothing",
         L"orders\\x",
         7,
         {kTables + " where [table_name]='orders'", kViews + " where [view_name]='orders'"},
         orders},
        {"a length within the name",
         L"orders_x",
         6,
         {kTables + " where [table_name]='orders'", kViews + " where [view_name]='orders'"},
         orders},
        {"a name that begins with % is that name",
         L"%x",
         SQL_NTS,
         {kTables + " where [table_name]='%x'", kViews + " where [view_name]='%x'"},
         {{"%x", "TABLE"}}},
        {"% alone by its length is every name",
         L"%x",
         1,
         {everyTable, everyView},
         {{"%x", "TABLE"},
          {"O'Brien", "TABLE"},
          {"order_lines", "TABLE"},
          {"orders", "TABLE"},
          {"parts", "TABLE"},
          {"big", "VIEW"},
          {"O'Brien names", "VIEW"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        // SQLTablesW takes a pointer to characters that are not const, so the literal is copied
        // into a string that lives through the call.
        std::wstring table = row.table;
        ASSERT_EQ(SQLTablesW(fStatement, nullptr, 0, nullptr, 0, table.data(), row.length, nullptr, 0), SQL_SUCCESS)
            << UTF8(StatementStates());
        EXPECT_EQ(Queries(), row.queries);
        EXPECT_EQ(Picked(Fetched(), {3, 4}), row.rows);
    }
}

// SQLTables lists catalogs, schemas or table types instead of tables when one argument is "%" and
// the others are empty strings. These cases mark the limits of that rule: a null pointer is not an
// empty string, and one further name that is not empty turns the call into an ordinary search.
TEST_F(DriverCatalogTest, TablesEnumerateTheTableTypesAndNoCatalogOrSchema) {
    Connect();
    const Rows all = {{"O'Brien", "TABLE"}, {"order_lines", "TABLE"}, {"orders", "TABLE"},
                      {"parts", "TABLE"},   {"big", "VIEW"},          {"O'Brien names", "VIEW"}};
    const std::vector<std::string> everything = {kTables + " order by [table_name]", kViews + " order by [view_name]"};
    struct Case {
        const char* name;
        const wchar_t* catalog;
        const wchar_t* schema;
        const wchar_t* table;
        const wchar_t* types;
        SQLRETURN returned;
        std::vector<std::string> queries;
        Rows rows; // all five columns, or TABLE_NAME and TABLE_TYPE of the tables
        std::wstring states;
    };
    // The warnings count the names that were given and are not empty: "%" as catalog alone gives
    // one 01000, "%" with "dbo" gives two. The table name then decides the search as usual, so an
    // empty one asks the server nothing and gives no rows, and a null one or "%" gives them all.
    const Case cases[] = {
        {"the table types: every other column NULL",
         L"",
         L"",
         L"",
         L"%",
         SQL_SUCCESS,
         {},
         {{kNull, kNull, kNull, "TABLE", kNull}, {kNull, kNull, kNull, "VIEW", kNull}},
         L""},
        {"the catalogs, which there are none of", L"%", L"", L"", nullptr, SQL_SUCCESS, {}, {}, L""},
        {"the schemas, which there are none of", L"", L"%", L"", nullptr, SQL_SUCCESS, {}, {}, L""},
        {"null pointers are no empty strings: % is a list of no known type", nullptr, nullptr, nullptr, L"%",
         SQL_SUCCESS, everything, all, L""},
        {"the types of one table are its rows",
         L"",
         L"",
         L"orders",
         L"%",
         SQL_SUCCESS,
         {kTables + " where [table_name]='orders'", kViews + " where [view_name]='orders'"},
         {{"orders", "TABLE"}},
         L""},
        {"every catalog's tables: the tables, with the warning", L"%", nullptr, nullptr, nullptr, SQL_SUCCESS_WITH_INFO,
         everything, all, L"01000"},
        // "%" with another name given is a search, warned of, of the tables of the empty name: none.
        {"every catalog of one schema is no list of catalogs",
         L"%",
         L"dbo",
         L"",
         nullptr,
         SQL_SUCCESS_WITH_INFO,
         {},
         {},
         L"01000 01000"},
        {"every schema of one catalog is no list of schemas",
         L"main",
         L"%",
         L"",
         nullptr,
         SQL_SUCCESS_WITH_INFO,
         {},
         {},
         L"01000 01000"},
        {"every catalog of one schema, every table: the tables", L"%", L"dbo", L"%", nullptr, SQL_SUCCESS_WITH_INFO,
         everything, all, L"01000 01000"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(Tables(row.table, row.types, row.catalog, row.schema), row.returned) << UTF8(StatementStates());
        // The states are read before anything else is called on the statement, since the next ODBC
        // call on a handle clears its diagnostic records.
        EXPECT_EQ(StatementStates(), row.states);
        EXPECT_EQ(Queries(), row.queries);
        const Rows rows = Fetched();
        // A case without queries lists whole rows, because the row of a table type is told from a
        // table's row by the NULLs in its other columns. Where neither queries nor rows are
        // expected, the comparison is one of two empty lists.
        EXPECT_EQ(row.queries.empty() ? rows : Picked(rows, {3, 4}), row.rows);
    }
}

// The search goes on in spite of the warnings and its rows are those of the table name alone. The
// order of the two records is part of what is tested: the schema's comes first, the catalog's
// second.
TEST_F(DriverCatalogTest, TablesWarnThatCatalogsAndSchemasAreNotKnown) {
    Connect();
    ASSERT_EQ(Tables(L"orders", nullptr, L"main", L"dbo"), SQL_SUCCESS_WITH_INFO);
    const std::vector<Diagnostic> records = StatementRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fState, L"01000");
    EXPECT_EQ(records[1].fState, L"01000");
    EXPECT_EQ(SpecificText(records[1]), L"Catalog not implemented in Orvane.\nCan't return catalogs list.");
    EXPECT_EQ(SpecificText(records[0]), L"Schema not implemented in Orvane.\nCan't return schemas list.");
    EXPECT_EQ(Picked(Fetched(), {3, 4}), Rows({{"orders", "TABLE"}}));
}

// Bookmarks count the rows of the finished result, not those of the server's answer. The temporary
// table sorts first in that answer and is skipped, so the row of O'Brien still has bookmark 0. If
// the skipped row were counted, every bookmark would lead one row too far.
TEST_F(DriverCatalogTest, CatalogRowsAreBookmarkedByTheirPlaceInTheResult) {
    Connect();
    // Listed first and skipped: the rows after it keep bookmarks that lead to them.
    ASSERT_EQ(ExecDirect("create temp table aaa (a)"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    // The cursor type and the use of bookmarks are set before the catalog call, because they apply
    // to the cursor that the call opens. A static cursor is needed to go back to a bookmark after
    // the end has been reached.
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_CURSOR_TYPE, AsPointer(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_USE_BOOKMARKS, AsPointer(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    ASSERT_EQ(Tables(nullptr, nullptr), SQL_SUCCESS) << UTF8(StatementStates());
    // It begins with -1, which is no expected bookmark, so a fetch that leaves the bound variable
    // untouched is noticed.
    SQLINTEGER bookmark = -1;
    SQLWCHAR name[64];
    SQLLEN bookmarkLength = 0;
    SQLLEN nameLength = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, &bookmarkLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_WCHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    std::vector<std::pair<SQLINTEGER, std::string>> marks;
    // The loop ends at any other return, not only at the end of the result. The comparison with
    // the six expected rows then shows whether it ended too early.
    while (SQLFetchScroll(fStatement, SQL_FETCH_NEXT, 0) == SQL_SUCCESS)
        marks.emplace_back(bookmark, UTF8(name));
    const std::vector<std::pair<SQLINTEGER, std::string>> expected = {
        {0, "O'Brien"}, {1, "order_lines"}, {2, "orders"}, {3, "parts"}, {4, "big"}, {5, "O'Brien names"}};
    EXPECT_EQ(marks, expected);
    // The statement attribute holds the address of this variable, not its value, so the variable
    // has to exist when the fetch is made. Bookmark 4 is the fifth row, the view big, after the
    // four tables. The name arrives in the buffer bound above, which is still bound.
    SQLINTEGER wanted = 4;
    ASSERT_EQ(SQLSetStmtAttrW(fStatement, SQL_ATTR_FETCH_BOOKMARK_PTR, &wanted, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStatement, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(UTF8(name), "big");
}

// For a name that does not fit, the fetch succeeds with a warning, delivers what there is room for
// with a terminator, and still reports the full length.
TEST_F(DriverCatalogTest, CatalogTextsNeverGoBeyondTheBoundBuffer) {
    Connect();
    struct Case {
        const char* name;
        // It is counted in bytes, and the figures below rest on wide characters of four bytes: 4
        // is the terminator alone, 8 one character and the terminator, and 64 is ample for the 13
        // characters and terminator of the name, which take 56.
        SQLLEN bufferLength;
        std::string delivered;
    };
    const Case cases[] = {
        {"no room at all", 0, ""},
        {"room for the terminator only", 4, ""},
        {"one character and the terminator", 8, "O"},
        {"the whole name", 64, "O'Brien names"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Tables(L"O'Brien names", L"VIEW"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLWCHAR buffer[32];
        // The buffer is filled with a pattern, so that every byte written beyond the announced
        // length shows as a change.
        std::memset(buffer, 0xA5, sizeof buffer);
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 3, SQL_C_WCHAR, buffer, row.bufferLength, &length), SQL_SUCCESS);
        const SQLRETURN fetched = SQLFetch(fStatement);
        EXPECT_EQ(fetched, row.bufferLength < 64 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        // This is the length of the whole value without its terminator, 13 * 4 = 52 bytes, in
        // every case, also when little or nothing was delivered. A client needs it to know how
        // much room to make.
        EXPECT_EQ(length, SQLLEN(13 * sizeof(SQLWCHAR)));
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
        for (size_t at = size_t(row.bufferLength); at < sizeof buffer; ++at)
            ASSERT_EQ(bytes[at], 0xA5) << "byte " << at;
        // With a length of 0 no terminator is written, so the buffer could not be read as a
        // string: the reading would go on past its end.
        if (row.bufferLength >= 4) {
            EXPECT_EQ(UTF8(std::wstring(buffer)), row.delivered);
        }
        // The buffer and its length belong to one turn of the loop. The statement lives longer, so
        // the binding is removed before their memory goes.
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

// ---- Columns -------------------------------------------------------------------------------------------------

TEST_F(DriverCatalogTest, ColumnsDescribeATableColumnByColumn) {
    Connect();
    Mark();
    // The name is that of a table and the first query gives rows, so the views are not asked. One
    // query is expected, with the quote doubled and the columns in the order of their ids.
    ASSERT_EQ(Columns(L"O'Brien"), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Queries(), std::vector<std::string>({kColumns + " where [TABLE_NAME]='O''Brien' order by [COLUMN_ID]"}));
    // The result's own texts are wide varying texts.
    const SQLSMALLINT text = SQL_WVARCHAR;
    const std::vector<std::pair<std::string, SQLSMALLINT>> described = {
        {"TABLE_CAT", text},
        {"TABLE_SCHEM", text},
        {"TABLE_NAME", text},
        {"COLUMN_NAME", text},
        {"DATA_TYPE", SQL_SMALLINT},
        {"TYPE_NAME", text},
        {"COLUMN_SIZE", SQL_INTEGER},
        {"BUFFER_LENGTH", SQL_INTEGER},
        {"DECIMAL_DIGITS", SQL_SMALLINT},
        {"NUM_PREC_RADIX", SQL_SMALLINT},
        {"NULLABLE", SQL_SMALLINT},
        {"REMARKS", text},
        {"COLUMN_DEF", text},
        {"SQL_DATA_TYPE", SQL_SMALLINT},
        {"SQL_DATETIME_SUB", SQL_SMALLINT},
        {"CHAR_OCTET_LENGTH", SQL_INTEGER},
        {"ORDINAL_POSITION", SQL_INTEGER},
        {"IS_NULLABLE", text},
    };
    // Describing comes before fetching, as Fetched closes the cursor and the description goes with
    // it.
    EXPECT_EQ(Described(), described);
    // A text is as long as the longest the server holds, whatever its declared length (DATA_LENGTH 80 and 65534); the
    // INTEGER PRIMARY KEY is the row id, never NULL. A text has no radix nor decimal digits, an integer no character
    // octet length; neither has a datetime subcode.
    const std::string longest = "2147483647";
    // The column name is VARCHAR(40) NOT NULL, but its length is not shown: its type is TEXT of
    // the full length, and what remains of the declaration is NULLABLE 0 and IS_NULLABLE "NO". The
    // column notes has neither, so it gives 1 and "YES". ORDINAL_POSITION is the column's id, 1 to
    // 3.
    const Rows expected = {
        {kNull, kNull, "O'Brien", "id", "4", "INT32", "10", "4", "0", "10", "0", kNull, kNull, "4", kNull, kNull, "1",
         "NO"},
        {kNull, kNull, "O'Brien", "name", "-1", "TEXT", longest, longest, kNull, kNull, "0", kNull, kNull, "-1", kNull,
         longest, "2", "NO"},
        {kNull, kNull, "O'Brien", "notes", "-1", "TEXT", longest, longest, kNull, kNull, "1", kNull, kNull, "-1", kNull,
         longest, "3", "YES"},
    };
    EXPECT_EQ(Fetched(), expected);
}

// The same table is described under two connection settings, because the driver's type mapping
// depends on them. Column by column the expected rows show which types change and which do not.
TEST_F(DriverCatalogTest, ColumnsReportEachServerTypeAsTheDriverShowsIt) {
    ServerSql("create table kinds (b BOOLEAN, t TINYINT, w SMALLINT, l8 BIGINT, r DOUBLE, at TIMESTAMP, span TIME,"
              " bl BLOB(255), u UUID, s VARCHAR(10), x)");
    // DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, SQL_DATA_TYPE,
    // SQL_DATETIME_SUB and CHAR_OCTET_LENGTH of each column.
    const std::string longest = "2147483647";
    // The lines are settings handed to Connect, so each setup needs a connection of its own. The
    // columns are the name of each column followed by the nine values listed above.
    struct Setup {
        const char* name;
        const char* lines;
        Rows columns;
    };
    // With MSAccess a text is measured by its declaration, with two bytes to a character:
    // VARCHAR(10) gives size 10 and 20 bytes, a column without a type 32767 and 65534. A UUID
    // becomes a text of 32 characters and 64 bytes. Times and timestamps both get code 11, yet
    // their sizes stay those of 12 characters such as hh:mm:ss.fff and 23 with the date before it.
    // DOUBLE has size 53 with radix 2, as it is counted in bits.
    const Setup setups[] = {
        {"plain: as a query's result column, bytes and texts as long as the server holds them",
         "",
         {
             {"b", "-7", "BOOLEAN", "1", "1", "0", "10", "-7", kNull, kNull},
             {"t", "-6", "BYTE", "3", "1", "0", "10", "-6", kNull, kNull},
             {"w", "5", "INT16", "5", "2", "0", "10", "5", kNull, kNull},
             {"l8", "-5", "INT64", "19", "8", "0", "10", "-5", kNull, kNull},
             {"r", "8", "DOUBLE PRECISION", "53", "8", kNull, "2", "8", kNull, kNull},
             {"at", "93", "TIMESTAMP", "23", "16", "3", kNull, "9", "3", kNull},
             {"span", "92", "DURATION", "12", "6", "3", kNull, "9", "2", kNull},
             {"bl", "-4", "BLOB", longest, longest, kNull, kNull, "-4", kNull, longest},
             {"u", "-11", "UUID", "36", "16", kNull, kNull, "-11", kNull, kNull},
             {"s", "-1", "TEXT", longest, longest, kNull, kNull, "-1", kNull, longest},
             {"x", "-1", "TEXT", longest, longest, kNull, kNull, "-1", kNull, longest},
         }},
        {"MSAccess: wide texts of their declared length, UUIDs as texts, every time a timestamp",
         "MSAccess = true\n",
         {
             {"b", "-7", "BOOLEAN", "1", "1", "0", "10", "-7", kNull, kNull},
             {"t", "-6", "BYTE", "3", "1", "0", "10", "-6", kNull, kNull},
             {"w", "5", "INT16", "5", "2", "0", "10", "5", kNull, kNull},
             {"l8", "-5", "INT64", "19", "8", "0", "10", "-5", kNull, kNull},
             {"r", "8", "DOUBLE PRECISION", "53", "8", kNull, "2", "8", kNull, kNull},
             {"at", "11", "TIMESTAMP", "23", "16", "3", kNull, "9", "3", kNull},
             {"span", "11", "DURATION", "12", "6", "3", kNull, "9", "2", kNull},
             {"bl", "-4", "BLOB", longest, longest, kNull, kNull, "-4", kNull, longest},
             {"u", "-8", "TEXT", "32", "64", kNull, kNull, "-8", kNull, "64"},
             {"s", "-8", "TEXT", "10", "20", kNull, kNull, "-8", kNull, "20"},
             {"x", "-8", "TEXT", "32767", "65534", kNull, kNull, "-8", kNull, "65534"},
         }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        Connect(setup.lines);
        ASSERT_EQ(Columns(L"kinds"), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Picked(Fetched(), {4, 5, 6, 7, 8, 9, 10, 14, 15, 16}), setup.columns);
        // A connection can only be closed properly once its statement is gone, and the next turn
        // connects again with other settings. The member is set to null so that the freed handle
        // is not used again.
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        fStatement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

// The column name goes into the query for tables only. Views are asked when there is no table name
// or when the first query gives no row, and their columns are then filtered by the driver.
TEST_F(DriverCatalogTest, ColumnsOfOneColumnName) {
    Connect();
    struct Case {
        const char* name;
        const wchar_t* table;
        const wchar_t* column;
        std::vector<std::string> queries;
        Rows rows; // TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION
    };
    // Three things are easy to break here. The view query carries no column condition, which lets
    // loud keep place 2 in its view. LOUD finds loud, so the filter for views ignores letter case.
    // A name that is no' or ''=' has each of its quotes doubled, giving 'no'' or ''''=''', and so
    // stays one literal.
    const Case cases[] = {
        {"a column of a table",
         L"O'Brien",
         L"name",
         {kColumns + " where [TABLE_NAME]='O''Brien' and [COLUMN_NAME]='name' order by [COLUMN_ID]"},
         {{"O'Brien", "name", "2"}}},
        {"a column of every table, its name a literal",
         nullptr,
         L"no' or ''='",
         {kColumns + " where [COLUMN_NAME]='no'' or ''''=''' order by [TABLE_NAME],[COLUMN_ID]",
          kViewColumns + " order by [VIEW_NAME]"},
         {}},
        {"a column of every table and view",
         nullptr,
         L"no",
         {kColumns + " where [COLUMN_NAME]='no' order by [TABLE_NAME],[COLUMN_ID]",
          kViewColumns + " order by [VIEW_NAME]"},
         {{"orders", "no", "1"}, {"parts", "no", "2"}, {"big", "no", "1"}}},
        {"a column of a view keeps its place in the view",
         L"O'Brien names",
         L"LOUD",
         {kColumns + " where [TABLE_NAME]='O''Brien names' and [COLUMN_NAME]='LOUD' order by [COLUMN_ID]",
          kViewColumns + " where [VIEW_NAME]='O''Brien names'"},
         {{"O'Brien names", "loud", "2"}}},
        {"an escaped pattern: the character after the escape is itself",
         L"order_lines",
         L"\\x",
         {kColumns + " where [TABLE_NAME]='order_lines' and [COLUMN_NAME]='x' order by [COLUMN_ID]"},
         {{"order_lines", "x", "1"}}},
        {"% is every column",
         L"orders",
         L"%",
         {kColumns + " where [TABLE_NAME]='orders' order by [COLUMN_ID]"},
         {{"orders", "no", "1"}, {"orders", "line", "2"}, {"orders", "customer", "3"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(Columns(row.table, row.column), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Queries(), row.queries);
        // Column 17 is ORDINAL_POSITION. For tables it is the COLUMN_ID of the server, such as 2
        // for no in parts, although the query leaves just one row of that table.
        EXPECT_EQ(Picked(Fetched(), {3, 4, 17}), row.rows);
    }
}

// For a view the position is a count that starts again with each view: big gives 1 and 2, then
// O'Brien names gives 1 and 2 again. A count that ran on over the whole answer would give 3 and 4.
TEST_F(DriverCatalogTest, ColumnsOfAViewAreNumberedWithinTheView) {
    Connect();
    struct Case {
        const char* name;
        const wchar_t* table;
        std::vector<std::string> queries;
        Rows rows;
    };
    // The column name is NOT NULL in the table O'Brien but shown as nullable in the view. In the
    // last case the C++ literal holds a, two backslashes and b, which the escape rule reduces to a
    // single backslash. No table has that name, so the view query follows with the same literal.
    const Case cases[] = {
        {"a view's name: no table of it, then the view",
         L"O'Brien names",
         {kColumns + " where [TABLE_NAME]='O''Brien names' order by [COLUMN_ID]",
          kViewColumns + " where [VIEW_NAME]='O''Brien names'"},
         {{"O'Brien names", "name", "1", "YES"}, {"O'Brien names", "loud", "2", "YES"}}},
        {"no name: every table, then every view",
         nullptr,
         {kColumns + " order by [TABLE_NAME],[COLUMN_ID]", kViewColumns + " order by [VIEW_NAME]"},
         {{"O'Brien", "id", "1", "NO"},
          {"O'Brien", "name", "2", "NO"},
          {"O'Brien", "notes", "3", "YES"},
          {"order_lines", "x", "1", "YES"},
          {"orders", "no", "1", "YES"},
          {"orders", "line", "2", "YES"},
          {"orders", "customer", "3", "YES"},
          {"parts", "part", "1", "YES"},
          {"parts", "no", "2", "YES"},
          {"parts", "line", "3", "YES"},
          {"big", "no", "1", "YES"},
          {"big", "line", "2", "YES"},
          {"O'Brien names", "name", "1", "YES"},
          {"O'Brien names", "loud", "2", "YES"}}},
        {"an escaped pattern: the underscore is itself",
         L"order\\_lines",
         {kColumns + " where [TABLE_NAME]='order_lines' order by [COLUMN_ID]"},
         {{"order_lines", "x", "1", "YES"}}},
        {"an escaped escape is one backslash",
         L"a\\\\b",
         {kColumns + " where [TABLE_NAME]='a\\b' order by [COLUMN_ID]", kViewColumns + " where [VIEW_NAME]='a\\b'"},
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(Columns(row.table), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Queries(), row.queries);
        // Besides name and position the rows hold IS_NULLABLE, column 18, where tables and views
        // differ for the same underlying column.
        EXPECT_EQ(Picked(Fetched(), {3, 4, 17, 18}), row.rows);
    }
}

// ---- Keys ----------------------------------------------------------------------------------------------------

TEST_F(DriverCatalogTest, PrimaryKeysListEachKeyColumnOnce) {
    Connect();
    // These tables give the keys that the shared schema lacks: a key with a name of its own, and a
    // foreign key of r into u that rests on a UNIQUE column. The second shows that a table without
    // a primary key gives no rows even though a constraint leads into it.
    ServerSql("create table named (a INTEGER, b TEXT, constraint \"Named Key\" primary key (a, b));"
              "create table u (x INTEGER UNIQUE); create table r (x INTEGER REFERENCES u (x))");
    struct Case {
        const char* name;
        const wchar_t* table;
        // This is the table name as the query must contain it, quotes doubled and enclosed. Format
        // puts it into kPrimaryKeys.
        std::string literal;
        Rows rows;
    };
    // The key's name is the server's; the keys of other tables into a table are no key of its own.
    const Case cases[] = {
        {"a key of two columns, referenced by another table",
         L"orders",
         "'orders'",
         {{kNull, kNull, "orders", "no", "1", "PK_orders"}, {kNull, kNull, "orders", "line", "2", "PK_orders"}}},
        {"a name with a quote", L"O'Brien", "'O''Brien'", {{kNull, kNull, "O'Brien", "id", "1", "PK_O'Brien"}}},
        {"a bracketed name",
         L"[orders]",
         "'orders'",
         {{kNull, kNull, "orders", "no", "1", "PK_orders"}, {kNull, kNull, "orders", "line", "2", "PK_orders"}}},
        {"a key named in its table's definition",
         L"named",
         "'named'",
         {{kNull, kNull, "named", "a", "1", "Named Key"}, {kNull, kNull, "named", "b", "2", "Named Key"}}},
        {"no key", L"order_lines", "'order_lines'", {}},
        {"no key, but a foreign key into the table", L"u", "'u'", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(PrimaryKeys(row.table), SQL_SUCCESS) << UTF8(StatementStates());
        // Brackets around the name are taken off here, so [orders] is asked for as 'orders' and
        // finds the table. SQLTables does the opposite and keeps them as part of the name. One
        // query is expected even where there is no key.
        EXPECT_EQ(Queries(), std::vector<std::string>({Format(kPrimaryKeys, {row.literal})}));
        EXPECT_EQ(Fetched(), row.rows);
    }
}

// The tables given decide both the conditions and the order. The names of the side that was left
// open come first in the order, so the keys of one other table stay together; with both sides
// given, only the column id is left to order by.
TEST_F(DriverCatalogTest, ForeignKeysListTheKeysFromAndIntoTables) {
    Connect();
    // These pieces fill the two markers of kForeignKeys: conditions with a leading " and ", order
    // columns with a trailing comma. With both tables given the condition on the foreign key's
    // table comes first, although the function takes that table second.
    const std::string byFk = " and [_USER_CONS_COLUMNS].[TABLE_NAME]=";
    const std::string byPk = " and [_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=";
    const std::string pkOrder = "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],";
    const std::string fkOrder = "[_USER_CONS_COLUMNS].[TABLE_NAME],";
    // The rows hold PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_NAME, FKCOLUMN_NAME and KEY_SEQ. KEY_SEQ
    // is the place in the key and not in the table: customer is the third column of orders and has
    // 1, while no and line are the second and third of parts and have 1 and 2.
    const Row customer = {"O'Brien", "id", "orders", "customer", "1"};
    const Row no = {"orders", "no", "parts", "no", "1"};
    const Row line = {"orders", "line", "parts", "line", "2"};
    struct Case {
        const char* name;
        const wchar_t* pkTable;
        const wchar_t* fkTable;
        std::string query;
        Rows rows;
    };
    // A table's primary key is no foreign key of it into itself.
    const Case cases[] = {
        {"the keys of a table", nullptr, L"parts", Format(kForeignKeys, {byFk + "'parts'", pkOrder}), {no, line}},
        {"the keys into a table",
         L"O'Brien",
         nullptr,
         Format(kForeignKeys, {byPk + "'O''Brien'", fkOrder}),
         {customer}},
        {"from one table into another",
         L"O'Brien",
         L"orders",
         Format(kForeignKeys, {byFk + "'orders'" + byPk + "'O''Brien'", ""}),
         {customer}},
        {"every key", nullptr, nullptr, Format(kForeignKeys, {"", pkOrder + fkOrder}), {customer, no, line}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(ForeignKeys(row.pkTable, row.fkTable), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Queries(), std::vector<std::string>({row.query}));
        const Rows rows = Fetched();
        EXPECT_EQ(Picked(rows, {3, 4, 7, 8, 9}), row.rows);
        // The rest is alike in all rows: no catalogs or schemas, 3 for both rules, which is
        // SQL_NO_ACTION, empty key names, and 7, which is SQL_NOT_DEFERRABLE. The two names are
        // empty texts and not NULL, so a change from one to the other fails here.
        for (const Row& fetched : rows)
            EXPECT_EQ(Picked({fetched}, {1, 2, 5, 6, 10, 11, 12, 13, 14}),
                      Rows({{kNull, kNull, kNull, kNull, "3", "3", "", "", "7"}}));
    }
}

// The best row id is the table's primary key, column by column. SQL_NO_NULLS only adds the
// condition kNoNulls, which leaves out nullable key columns.
TEST_F(DriverCatalogTest, SpecialColumnsGiveTheKeyColumnsAsBestRowId) {
    Connect();
    ServerSql("create table stamped (code VARCHAR(8), at TIMESTAMP, primary key (code, at))");
    struct Case {
        const char* name;
        SQLUSMALLINT identifier;
        const wchar_t* table;
        SQLUSMALLINT nullable;
        std::vector<std::string> queries;
        Rows rows;
    };
    // The columns no and line of orders were declared without NOT NULL, so with SQL_NO_NULLS
    // nothing remains, while the INTEGER PRIMARY KEY of O'Brien stays. Each row begins with the
    // scope 2 and ends with 1, SQL_PC_NOT_PSEUDO, as these are real columns. The size is followed
    // by the bytes: INT32 has 10 digits in 4 bytes, INT16 5 digits in 2.
    const Case cases[] = {
        {"a key of two columns, each once",
         SQL_BEST_ROWID,
         L"orders",
         SQL_NULLABLE,
         {Format(kSpecialColumns, {"'orders'", ""})},
         {{"2", "no", "4", "INT32", "10", "4", "0", "1"}, {"2", "line", "5", "INT16", "5", "2", "0", "1"}}},
        {"not nullable only: SQLite's keys may hold NULL",
         SQL_BEST_ROWID,
         L"orders",
         SQL_NO_NULLS,
         {Format(kSpecialColumns, {"'orders'", kNoNulls})},
         {}},
        {"the row id of a table with a quote",
         SQL_BEST_ROWID,
         L"O'Brien",
         SQL_NO_NULLS,
         {Format(kSpecialColumns, {"'O''Brien'", kNoNulls})},
         {{"2", "id", "4", "INT32", "10", "4", "0", "1"}}},
        {"a text and a time, described as SQLColumns describes them",
         SQL_BEST_ROWID,
         L"stamped",
         SQL_NULLABLE,
         {Format(kSpecialColumns, {"'stamped'", ""})},
         {{"2", "code", "-1", "TEXT", "2147483647", "2147483647", kNull, "1"},
          {"2", "at", "93", "TIMESTAMP", "23", "16", "3", "1"}}},
        {"no row version: nothing asked", SQL_ROWVER, L"orders", SQL_NULLABLE, {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(SpecialColumns(row.identifier, row.table, row.nullable), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Queries(), row.queries);
        SQLSMALLINT columns = 0;
        // The columns are counted separately because two cases give no rows, and an empty list of
        // rows would also match a result of another shape.
        ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
        EXPECT_EQ(columns, 8);
        EXPECT_EQ(Fetched(), row.rows);
    }
}

// A client may compare the two descriptions of a key column, so both calls are held against the
// same expected values, under both settings.
TEST_F(DriverCatalogTest, SpecialColumnsDescribeAKeyAsColumnsDoes) {
    // The key holds one column of each kind whose description could differ: text, UUID, timestamp,
    // floating point and integer. They are listed in the order of the key, which is the order of
    // the table too, so the rows of both calls line up.
    ServerSql("create table keyed (code VARCHAR(8), id UUID, at TIMESTAMP, r DOUBLE, n INTEGER,"
              " primary key (code, id, at, r, n))");
    // DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH and DECIMAL_DIGITS of each key column, in both results.
    struct Setup {
        const char* name;
        const char* lines;
        Rows columns;
    };
    const std::string longest = "2147483647";
    const Setup setups[] = {
        {"plain: texts as long as the server holds them",
         "",
         {{"-1", "TEXT", longest, longest, kNull},
          {"-11", "UUID", "36", "16", kNull},
          {"93", "TIMESTAMP", "23", "16", "3"},
          {"8", "DOUBLE PRECISION", "53", "8", kNull},
          {"4", "INT32", "10", "4", "0"}}},
        {"MSAccess: a text of its declared length, a UUID a text of 32 characters",
         "MSAccess = true\n",
         {{"-8", "TEXT", "8", "16", kNull},
          {"-8", "TEXT", "32", "64", kNull},
          {"11", "TIMESTAMP", "23", "16", "3"},
          {"8", "DOUBLE PRECISION", "53", "8", kNull},
          {"4", "INT32", "10", "4", "0"}}},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        Connect(setup.lines);
        ASSERT_EQ(Columns(L"keyed"), SQL_SUCCESS) << UTF8(StatementStates());
        // The same five values stand at columns 5 to 9 in the result of SQLColumns and at 3 to 7
        // in that of SQLSpecialColumns, which has no table names before them. With MSAccess the
        // VARCHAR(8) gives 8 characters and 16 bytes in both.
        EXPECT_EQ(Picked(Fetched(), {5, 6, 7, 8, 9}), setup.columns);
        ASSERT_EQ(SpecialColumns(SQL_BEST_ROWID, L"keyed", SQL_NULLABLE), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Picked(Fetched(), {3, 4, 5, 6, 7}), setup.columns);
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        fStatement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

TEST_F(DriverCatalogTest, TypeInfoOfTheCodeOfACTypeAloneIsRefused) {
    // Each integer C type's code, signed or unsigned, and the default C type, under both ODBC versions' codes: HY004,
    // and no result.
    Connect();
    // These codes are moved away from those of the SQL types by a fixed offset: SQL_C_SBIGINT is
    // SQL_BIGINT, -5, less 20, so -25, and SQL_C_UBIGINT is -27. Codes that a C type shares with
    // an SQL type, such as SQL_C_LONG with SQL_INTEGER, are not in the list, as they cannot be
    // told apart.
    for (const SQLSMALLINT code : {SQLSMALLINT(SQL_C_UBIGINT), SQLSMALLINT(SQL_C_SBIGINT), SQLSMALLINT(SQL_C_UTINYINT),
                                   SQLSMALLINT(SQL_C_STINYINT), SQLSMALLINT(SQL_C_ULONG), SQLSMALLINT(SQL_C_SLONG),
                                   SQLSMALLINT(SQL_C_USHORT), SQLSMALLINT(SQL_C_SSHORT), SQLSMALLINT(SQL_C_DEFAULT)}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(SQLGetTypeInfoW(fStatement, code), SQL_ERROR);
        // The state is read before the fetch below, which is an error itself and replaces the
        // diagnostic records.
        EXPECT_EQ(StatementStates(), L"HY004");
        EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR) << "no result to fetch from";
    }
    // The SQL type of the same size is a type.
    ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQL_BIGINT), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(Picked(Fetched(), {1, 2}), Rows({{"INT64", "-5"}}));
}

// A null name is an error for these functions, whereas SQLTables, SQLColumns and SQLForeignKeys
// take it as "not given". The check comes before anything else: asking for row versions sends no
// query even with a name, and still refuses the missing one.
TEST_F(DriverCatalogTest, KeyFunctionsRefuseAMissingTableName) {
    Connect();
    const std::pair<const char*, std::function<SQLRETURN()>> calls[] = {
        {"primary keys", [&] { return PrimaryKeys(nullptr); }},
        {"special columns", [&] { return SpecialColumns(SQL_BEST_ROWID, nullptr, SQL_NULLABLE); }},
        {"row versions", [&] { return SpecialColumns(SQL_ROWVER, nullptr, SQL_NULLABLE); }},
        {"statistics",
         [&] { return SQLStatisticsW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Mark();
        EXPECT_EQ(call(), SQL_ERROR);
        // HY009 is the state for a null pointer where none is allowed. The empty list of queries
        // below shows that the refusal is made without the server.
        EXPECT_EQ(StatementStates(), L"HY009");
        EXPECT_TRUE(Queries().empty());
    }
}

// An empty name differs from a missing one in all these functions. It matches nothing, so the
// driver can answer at once, but the result must still have the function's columns, because a
// client describes it before it fetches.
TEST_F(DriverCatalogTest, AnEmptyNameIsNoTablesAndAnswersAnEmptyResultOfTheFunctionsColumns) {
    Connect();
    // A name of length zero, whatever its buffer holds, is empty too. Each call follows one that left rows, on the
    // same handle.
    SQLWCHAR orders[] = L"orders";
    // It is an array and not a literal, since the functions take pointers to characters that are
    // not const. The array above it serves the calls that pass a length of 0: its contents must
    // then be ignored.
    SQLWCHAR empty[] = L"";
    struct Case {
        const char* name;
        std::function<SQLRETURN()> call;
        // This is the number of columns the function's result has even without rows. It tells a
        // fresh empty result from the one with 18 columns that SQLColumns left on the handle
        // before.
        SQLSMALLINT columns;
    };
    // A name can become empty on the way: blanks are dropped, and a lone backslash escapes nothing
    // and is dropped as well. One empty argument is enough, so an empty column name gives no rows
    // for a table that exists, and an empty foreign key table none for O'Brien, which other tables
    // do refer to.
    const Case cases[] = {
        {"primary keys of an empty name", [&] { return PrimaryKeys(L""); }, 6},
        {"primary keys of a name of length zero",
         [&] { return SQLPrimaryKeysW(fStatement, nullptr, 0, nullptr, 0, orders, 0); }, 6},
        {"special columns of an empty name", [&] { return SpecialColumns(SQL_BEST_ROWID, L"", SQL_NULLABLE); }, 8},
        {"special columns of a name of length zero",
         [&] {
             return SQLSpecialColumnsW(fStatement, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, orders, 0, SQL_SCOPE_SESSION,
                                       SQL_NULLABLE);
         },
         8},
        {"foreign keys into an empty name", [&] { return ForeignKeys(L"", nullptr); }, 14},
        {"foreign keys of an empty name", [&] { return ForeignKeys(nullptr, L""); }, 14},
        {"foreign keys of an empty name into a table", [&] { return ForeignKeys(L"O'Brien", L""); }, 14},
        {"tables of an empty table pattern", [&] { return Tables(L"", nullptr); }, 5},
        {"tables of a table pattern of length zero",
         [&] { return SQLTablesW(fStatement, nullptr, 0, nullptr, 0, orders, 0, nullptr, 0); }, 5},
        {"tables of an empty table pattern in no catalog or schema, of one type",
         [&] { return Tables(L"", L"TABLE", L"", L""); }, 5},
        {"tables of a pattern of blanks, which are dropped", [&] { return Tables(L"  ", L"VIEW"); }, 5},
        {"tables of a pattern whose escape stands for nothing", [&] { return Tables(L"\\", nullptr); }, 5},
        {"columns of an empty table pattern", [&] { return Columns(L""); }, 18},
        {"columns of an empty column pattern", [&] { return Columns(L"orders", L""); }, 18},
        {"columns of every table by an empty column pattern", [&] { return Columns(nullptr, L""); }, 18},
        {"statistics of an empty name",
         [&] { return SQLStatisticsW(fStatement, nullptr, 0, nullptr, 0, empty, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
         13},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The earlier result has rows and one of them is fetched before it is closed. Rows or a
        // position kept from it would show below, where the first fetch has to return SQL_NO_DATA.
        ASSERT_EQ(Columns(L"orders"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        Mark();
        ASSERT_EQ(row.call(), SQL_SUCCESS) << UTF8(StatementStates());
        // No request of any kind may have been sent, which is stricter than an empty list of
        // queries.
        EXPECT_TRUE(fSetup.GetRequests(fMark).empty());
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
        EXPECT_EQ(columns, row.columns);
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

// ---- The columns of every result -----------------------------------------------------------------------------

TEST_F(DriverCatalogTest, EveryResultNamesItsColumnsAsODBCDoesAndDescribesThoseThatNeverHoldNull) {
    Connect();
    using ColumnList = std::vector<std::pair<std::string, SQLSMALLINT>>;
    // The two short names keep the lists below readable. Each pair in them is the column's name
    // and the nullability it is described with.
    const SQLSMALLINT no = SQL_NO_NULLS;
    const SQLSMALLINT may = SQL_NULLABLE;
    struct Case {
        const char* name;
        std::function<SQLRETURN()> call;
        ColumnList columns;
    };
    SQLWCHAR orders[] = L"orders";
    SQLWCHAR empty[] = L"";
    SQLWCHAR every[] = L"%";
    // The description is one for each function, not for each set of arguments. TABLE_NAME of
    // SQLTables therefore may hold NULL in both calls, although a list of tables has a name in
    // every row.
    const Case cases[] = {
        {"tables",
         [&] { return Tables(nullptr, nullptr); },
         {{"TABLE_CAT", may}, {"TABLE_SCHEM", may}, {"TABLE_NAME", may}, {"TABLE_TYPE", may}, {"REMARKS", may}}},
        {"the table types, whose TABLE_NAME is NULL",
         [&] { return SQLTablesW(fStatement, empty, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS, every, SQL_NTS); },
         {{"TABLE_CAT", may}, {"TABLE_SCHEM", may}, {"TABLE_NAME", may}, {"TABLE_TYPE", may}, {"REMARKS", may}}},
        {"columns",
         [&] { return SQLColumnsW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"TABLE_CAT", may},
          {"TABLE_SCHEM", may},
          {"TABLE_NAME", no},
          {"COLUMN_NAME", no},
          {"DATA_TYPE", no},
          {"TYPE_NAME", no},
          {"COLUMN_SIZE", may},
          {"BUFFER_LENGTH", may},
          {"DECIMAL_DIGITS", may},
          {"NUM_PREC_RADIX", may},
          {"NULLABLE", no},
          {"REMARKS", may},
          {"COLUMN_DEF", may},
          {"SQL_DATA_TYPE", no},
          {"SQL_DATETIME_SUB", may},
          {"CHAR_OCTET_LENGTH", may},
          {"ORDINAL_POSITION", no},
          {"IS_NULLABLE", may}}},
        {"primary keys",
         [&] { return PrimaryKeys(L"orders"); },
         {{"TABLE_CAT", may},
          {"TABLE_SCHEM", may},
          {"TABLE_NAME", no},
          {"COLUMN_NAME", no},
          {"KEY_SEQ", no},
          {"PK_NAME", may}}},
        {"foreign keys",
         [&] { return ForeignKeys(nullptr, nullptr); },
         {{"PKTABLE_CAT", may},
          {"PKTABLE_SCHEM", may},
          {"PKTABLE_NAME", no},
          {"PKCOLUMN_NAME", no},
          {"FKTABLE_CAT", may},
          {"FKTABLE_SCHEM", may},
          {"FKTABLE_NAME", no},
          {"FKCOLUMN_NAME", no},
          {"KEY_SEQ", no},
          {"UPDATE_RULE", may},
          {"DELETE_RULE", may},
          {"FK_NAME", may},
          {"PK_NAME", may},
          {"DEFERRABILITY", may}}},
        {"special columns",
         [&] { return SpecialColumns(SQL_BEST_ROWID, L"orders", SQL_NULLABLE); },
         {{"SCOPE", may},
          {"COLUMN_NAME", no},
          {"DATA_TYPE", no},
          {"TYPE_NAME", no},
          {"COLUMN_SIZE", may},
          {"BUFFER_LENGTH", may},
          {"DECIMAL_DIGITS", may},
          {"PSEUDO_COLUMN", may}}},
        {"statistics",
         [&] { return SQLStatisticsW(fStatement, nullptr, 0, nullptr, 0, orders, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
         {{"TABLE_CAT", may},
          {"TABLE_SCHEM", may},
          {"TABLE_NAME", no},
          {"NON_UNIQUE", may},
          {"INDEX_QUALIFIER", may},
          {"INDEX_NAME", may},
          {"TYPE", no},
          {"ORDINAL_POSITION", may},
          {"COLUMN_NAME", may},
          {"ASC_OR_DESC", may},
          {"CARDINALITY", may},
          {"PAGES", may},
          {"FILTER_CONDITION", may}}},
        {"procedures",
         [&] { return SQLProceduresW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"PROCEDURE_CAT", may},
          {"PROCEDURE_SCHEM", may},
          {"PROCEDURE_NAME", no},
          {"NUM_INPUT_PARAMS", may},
          {"NUM_OUTPUT_PARAMS", may},
          {"NUM_RESULT_SETS", may},
          {"REMARKS", may},
          {"PROCEDURE_TYPE", may}}},
        {"procedure columns",
         [&] { return SQLProcedureColumnsW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"PROCEDURE_CAT", may},
          {"PROCEDURE_SCHEM", may},
          {"PROCEDURE_NAME", no},
          {"COLUMN_NAME", no},
          {"COLUMN_TYPE", no},
          {"DATA_TYPE", no},
          {"TYPE_NAME", no},
          {"COLUMN_SIZE", may},
          {"BUFFER_LENGTH", may},
          {"DECIMAL_DIGITS", may},
          {"NUM_PREC_RADIX", may},
          {"NULLABLE", no},
          {"REMARKS", may},
          {"COLUMN_DEF", may},
          {"SQL_DATA_TYPE", no},
          {"SQL_DATETIME_SUB", may},
          {"CHAR_OCTET_LENGTH", may},
          {"ORDINAL_POSITION", no},
          {"IS_NULLABLE", may}}},
        {"table privileges",
         [&] { return SQLTablePrivilegesW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"TABLE_CAT", may},
          {"TABLE_SCHEM", may},
          {"TABLE_NAME", no},
          {"GRANTOR", may},
          {"GRANTEE", no},
          {"PRIVILEGE", no},
          {"IS_GRANTABLE", may}}},
        {"column privileges",
         [&] { return SQLColumnPrivilegesW(fStatement, nullptr, 0, nullptr, 0, orders, SQL_NTS, nullptr, 0); },
         {{"TABLE_CAT", may},
          {"TABLE_SCHEM", may},
          {"TABLE_NAME", no},
          {"COLUMN_NAME", no},
          {"GRANTOR", may},
          {"GRANTEE", no},
          {"PRIVILEGE", no},
          {"IS_GRANTABLE", may}}},
        {"type info",
         [&] { return SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES); },
         {{"TYPE_NAME", no},
          {"DATA_TYPE", no},
          {"COLUMN_SIZE", may},
          {"LITERAL_PREFIX", may},
          {"LITERAL_SUFFIX", may},
          {"CREATE_PARAMS", may},
          {"NULLABLE", no},
          {"CASE_SENSITIVE", no},
          {"SEARCHABLE", no},
          {"UNSIGNED_ATTRIBUTE", may},
          {"FIXED_PREC_SCALE", no},
          {"AUTO_UNIQUE_VALUE", may},
          {"LOCAL_TYPE_NAME", may},
          {"MINIMUM_SCALE", may},
          {"MAXIMUM_SCALE", may},
          {"SQL_DATA_TYPE", no},
          {"SQL_DATETIME_SUB", may},
          {"NUM_PREC_RADIX", may},
          {"INTERVAL_PRECISION", may}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.call(), SQL_SUCCESS) << UTF8(StatementStates());
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(fStatement, &count), SQL_SUCCESS);
        ColumnList described;
        for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(count); ++column) {
            SQLWCHAR name[64];
            // The value -1 is none of the nullability codes, so a call that leaves the variable
            // unset cannot match an expected column.
            SQLSMALLINT nullable = -1;
            EXPECT_EQ(SQLDescribeColW(fStatement, column, name, 64, nullptr, nullptr, nullptr, nullptr, &nullable),
                      SQL_SUCCESS);
            described.emplace_back(UTF8(name), nullable);
            // The descriptor's field says the same.
            SQLLEN field = -1;
            // The same fact is asked for by a second way, since a client may use either function
            // and both have to agree. A numeric field comes back through the last argument, so no
            // text buffer is given.
            EXPECT_EQ(SQLColAttributeW(fStatement, column, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &field),
                      SQL_SUCCESS);
            EXPECT_EQ(field, nullable) << UTF8(name);
        }
        EXPECT_EQ(described, row.columns);
        // No row holds NULL where the description says none does.
        for (const Row& fetched : Fetched()) {
            // The description is held against real values here: a column said never to hold NULL
            // must not give one. Functions whose result is empty pass this step without a
            // comparison. The second bound keeps the index within both lists should their lengths
            // differ.
            for (size_t column = 0; column < fetched.size() && column < described.size(); ++column)
                EXPECT_FALSE(described[column].second == SQL_NO_NULLS && fetched[column] == kNull)
                    << described[column].first;
        }
    }
}

// ---- The text columns of every result -----------------------------------------------------------------------

/// Names longer than any bound the driver announces, of characters beyond ASCII: one beyond the BMP (two UTF-16
/// units, one character as the driver delivers it).
const std::wstring kLongTable = std::wstring(100, L't') + L"\u00e9";
// The last character is one unit where wchar_t has 32 bits, so size() is 71, but it takes two
// UTF-16 units. The driver describes the column by the latter, which is why the tests expect
// size() + 1 = 72 characters for it. The table's name has no such character and needs just its
// 101.
const std::wstring kLongColumn = std::wstring(70, L'c') + L"\U0001F600";

// It adds tables with very long names to the shared schema, for the tests that compare the
// described size of each text column with the values it delivers. They stand in a fixture of their
// own so that the rows expected by the other tests stay as they are.
class DriverCatalogTextTest : public DriverCatalogTest {
protected:
    void SetUp() override {
        DriverCatalogTest::SetUp();
        // The long table has a primary key, so that its names appear in the results for primary
        // keys and special columns too, and the second table refers to it, so that they appear
        // among the foreign keys.
        ServerSql("create table \"" + UTF8(kLongTable) + "\" (\"" + UTF8(kLongColumn) +
                  "\" INTEGER PRIMARY KEY, v TEXT);"
                  "create table referring (r INTEGER REFERENCES \"" +
                  UTF8(kLongTable) + "\")");
    }

    using Call = std::pair<const char*, std::function<SQLRETURN()>>;
    /// A call of each catalog function that gives rows when it can, the long names among them.
    std::vector<Call> Calls() {
        // The functions work on fStatement as it is when they are called, so they are used only
        // while the test is connected and after the previous cursor has been closed. The tests
        // call some of them twice, so a call must not change anything that the next one needs.
        return {
            {"tables", [&] { return Tables(nullptr, nullptr); }},
            {"the table types",
             [&] {
                 return SQLTablesW(fStatement, fEmpty, SQL_NTS, fEmpty, SQL_NTS, fEmpty, SQL_NTS, fEvery, SQL_NTS);
             }},
            {"columns", [&] { return Columns(nullptr); }},
            {"primary keys", [&] { return PrimaryKeys(kLongTable.c_str()); }},
            {"foreign keys", [&] { return ForeignKeys(nullptr, nullptr); }},
            {"special columns", [&] { return SpecialColumns(SQL_BEST_ROWID, kLongTable.c_str(), SQL_NULLABLE); }},
            {"statistics",
             [&] {
                 // The copy of the name is a local variable because it must last until
                 // SQLStatisticsW has returned.
                 Arg table(kLongTable.c_str());
                 return SQLStatisticsW(fStatement, nullptr, 0, nullptr, 0, table.Get(), SQL_NTS, SQL_INDEX_ALL,
                                       SQL_QUICK);
             }},
            {"procedures", [&] { return SQLProceduresW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); }},
            {"procedure columns",
             [&] { return SQLProcedureColumnsW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
            {"table privileges", [&] { return SQLTablePrivilegesW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); }},
            {"column privileges",
             [&] { return SQLColumnPrivilegesW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
            {"type info", [&] { return SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES); }},
        };
    }

    /// The longest value of each column of the statement's result in characters, as SQLGetData delivers them (-1
    /// for a column of NULLs only); the result is read to its end.
    std::vector<SQLLEN> LongestValues(SQLSMALLINT columns) {
        // A column that gives only NULLs keeps -1, which is below any described size, so the
        // comparison made with it holds without a special case.
        std::vector<SQLLEN> longest(size_t(columns), -1);
        while (SQLFetch(fStatement) == SQL_SUCCESS) {
            for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
                // There is room for 511 characters, far more than the 101 of the longest name, so
                // no value is cut and each length is that of the whole value. The length comes in
                // bytes and is divided by the size of a wide character.
                SQLWCHAR text[512];
                SQLLEN length = 0;
                EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
                if (length != SQL_NULL_DATA)
                    longest[column - 1] = std::max(longest[column - 1], length / SQLLEN(sizeof(SQLWCHAR)));
            }
        }
        return longest;
    }

    // These are members and not literals because SQLTablesW takes pointers to characters that are
    // not const, and because the lambda made in Calls uses them only later, when the test runs it.
    SQLWCHAR fEmpty[1] = {0};
    SQLWCHAR fEvery[2] = {L'%', 0};
};

// A client makes its buffers by the described size, so that size has to be large enough for every
// value and still small enough to allocate. The test checks both bounds for each text column and
// the exact size for a few.
TEST_F(DriverCatalogTextTest, EveryTextColumnIsAWideVaryingTextThatHoldsItsLongestValue) {
    Connect();
    // The columns whose size is pinned: as long as the longest value, the table's name; the name of a view shorter.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, SQLULEN>>>> pinned = {
        {"tables", {{"TABLE_NAME", kLongTable.size()}, {"TABLE_TYPE", 5}, {"TABLE_CAT", 1}}},
        {"columns", {{"TABLE_NAME", kLongTable.size()}, {"COLUMN_NAME", kLongColumn.size() + 1}, {"IS_NULLABLE", 3}}},
        {"primary keys", {{"COLUMN_NAME", kLongColumn.size() + 1}}},
    };
    // The name is not only for the messages: it also finds the pinned sizes of this call further
    // down, so the names in the two lists have to match.
    for (const auto& [name, call] : Calls()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(call(), SQL_SUCCESS) << UTF8(StatementStates());
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
        std::vector<std::pair<std::string, SQLULEN>> texts;
        for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
            SQLWCHAR columnName[64];
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeColW(fStatement, column, columnName, 64, nullptr, &type, &size, nullptr, nullptr),
                      SQL_SUCCESS);
            SCOPED_TRACE(UTF8(columnName));
            // The integer columns keep their types.
            if (type == SQL_SMALLINT || type == SQL_INTEGER)
                continue;
            EXPECT_EQ(type, SQL_WVARCHAR);
            // A column of NULLs only, such as TABLE_CAT, is described with 1 and not with 0. The
            // upper bound is the length that text columns of the server are reported with; used
            // here, it would ask a client for a buffer of gigabytes.
            EXPECT_GT(size, 0u);
            EXPECT_LT(size, 2147483647u);
            texts.emplace_back(UTF8(columnName), size);
            // The descriptor's fields say the same: the type, its length in characters, shown in as many, and its
            // octet length in bytes of the wide characters delivered.
            const std::pair<SQLUSMALLINT, SQLLEN> fields[] = {
                {SQL_DESC_CONCISE_TYPE, SQL_WVARCHAR},
                {SQL_DESC_TYPE, SQL_WVARCHAR},
                {SQL_COLUMN_TYPE, SQL_WVARCHAR},
                {SQL_DESC_LENGTH, SQLLEN(size)},
                {SQL_COLUMN_PRECISION, SQLLEN(size)},
                {SQL_DESC_DISPLAY_SIZE, SQLLEN(size)},
                {SQL_DESC_OCTET_LENGTH, SQLLEN(size * sizeof(SQLWCHAR))},
                {SQL_COLUMN_LENGTH, SQLLEN(size * sizeof(SQLWCHAR))},
            };
            // For TABLE_NAME of SQLTables the size is 101, so the length, precision and display
            // size are 101 and the two octet lengths 404 with wide characters of four bytes. Both
            // the ODBC 3 fields and the older SQL_COLUMN_ ones are asked, since clients use
            // either.
            for (const auto& [field, expected] : fields) {
                SQLLEN value = -1;
                EXPECT_EQ(SQLColAttributeW(fStatement, column, field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
                EXPECT_EQ(value, expected) << "field " << field;
            }
        }
        // No value is longer than its column.
        const std::vector<SQLLEN> longest = LongestValues(columns);
        // The description is read a second time, after all rows have been fetched, and compared
        // with what they really held. The cursor is still open at this point; it is closed just
        // below.
        for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
            SQLULEN size = 0;
            SQLSMALLINT type = 0;
            ASSERT_EQ(SQLDescribeColW(fStatement, column, nullptr, 0, nullptr, &type, &size, nullptr, nullptr),
                      SQL_SUCCESS);
            if (type == SQL_WVARCHAR) {
                EXPECT_GE(SQLLEN(size), longest[column - 1]) << "column " << column;
            }
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // The sizes that are pinned show that the width follows the content: 5 is the length of
        // "TABLE" and 3 that of "YES". The search is for the pair of name and size, so a column
        // that is missing fails as one of a wrong size does.
        for (const auto& [pinnedCall, sizes] : pinned) {
            if (pinnedCall != name)
                continue;
            for (const auto& column : sizes)
                EXPECT_NE(std::find(texts.begin(), texts.end(), column), texts.end())
                    << column.first << " of " << column.second;
        }
    }
}

// This goes through the steps of a generic client: describe, allocate, bind, fetch. A described
// size that is too small would show as SQL_SUCCESS_WITH_INFO, one that the driver itself does not
// keep to as a changed guard byte.
TEST_F(DriverCatalogTextTest, AClientThatBindsByTheDescriptionGetsEveryValueWhole) {
    Connect();
    // The texts bound in the wide C type, or in the default C type of their description; the numbers as 64-bit
    // integers. Each buffer holds the described size and a terminator, and is followed by bytes that stay untouched.
    constexpr size_t kGuard = 16;
    for (const SQLSMALLINT textType : {SQLSMALLINT(SQL_C_WCHAR), SQLSMALLINT(SQL_C_DEFAULT)}) {
        SCOPED_TRACE(textType);
        for (const auto& [name, call] : Calls()) {
            SCOPED_TRACE(name);
            ASSERT_EQ(call(), SQL_SUCCESS) << UTF8(StatementStates());
            SQLSMALLINT columns = 0;
            ASSERT_EQ(SQLNumResultCols(fStatement, &columns), SQL_SUCCESS);
            const auto count = static_cast<size_t>(columns);
            // All three vectors get their full size before the first column is bound. The
            // statement keeps pointers to the buffers and into lengths, so neither may grow or
            // move while the columns are bound.
            std::vector<std::vector<unsigned char>> buffers(count);
            std::vector<SQLLEN> lengths(count, 0);
            std::vector<bool> text(count, false);
            for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(columns); ++column) {
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                ASSERT_EQ(SQLDescribeColW(fStatement, column, nullptr, 0, nullptr, &type, &size, nullptr, nullptr),
                          SQL_SUCCESS);
                text[column - 1] = type == SQL_WVARCHAR;
                // The size counts characters without the terminator, so one is added: 101
                // characters take (101 + 1) * 4 = 408 bytes. A column that is not text gets the
                // eight bytes of a 64-bit integer, whatever its own size is.
                const size_t bytes = text[column - 1] ? (size + 1) * sizeof(SQLWCHAR) : sizeof(SQLBIGINT);
                std::vector<unsigned char>& buffer = buffers[column - 1];
                buffer.assign(bytes + kGuard, 0xA5);
                // The length passed is without the guard bytes, which the driver does not know of.
                // The integer columns are converted to 64 bits, so one way of reading serves
                // SQL_SMALLINT and SQL_INTEGER alike.
                ASSERT_EQ(SQLBindCol(fStatement, column, text[column - 1] ? textType : SQLSMALLINT(SQL_C_SBIGINT),
                                     buffer.data(), SQLLEN(bytes), &lengths[column - 1]),
                          SQL_SUCCESS);
            }
            Rows bound;
            for (;;) {
                const SQLRETURN fetched = SQLFetch(fStatement);
                if (fetched == SQL_NO_DATA)
                    break;
                // A truncated value gives SQL_SUCCESS_WITH_INFO and stops the test here, before
                // cut texts are compared.
                ASSERT_EQ(fetched, SQL_SUCCESS) << UTF8(StatementStates());
                Row row;
                for (size_t column = 0; column < size_t(columns); ++column) {
                    const std::vector<unsigned char>& buffer = buffers[column];
                    for (size_t at = buffer.size() - kGuard; at < buffer.size(); ++at)
                        ASSERT_EQ(buffer[at], 0xA5) << "column " << column + 1 << ", byte " << at;
                    if (lengths[column] == SQL_NULL_DATA) {
                        row.push_back(kNull);
                    } else if (text[column]) {
                        // The length has to be less than the buffer, not equal, for the terminator
                        // to fit: the longest table name gives 404 of 408 bytes. The text is then
                        // made from the length, not by looking for the terminator.
                        EXPECT_LT(size_t(lengths[column]), buffer.size() - kGuard);
                        row.push_back(UTF8(std::wstring(reinterpret_cast<const SQLWCHAR*>(buffer.data()),
                                                        size_t(lengths[column]) / sizeof(SQLWCHAR))));
                    } else {
                        SQLBIGINT number = 0;
                        // The bytes are copied out, as the buffer is an array of unsigned char and
                        // must not be read through a pointer to another type.
                        std::memcpy(&number, buffer.data(), sizeof number);
                        row.push_back(std::to_string(number));
                    }
                }
                bound.push_back(row);
            }
            // The buffers end with this turn of the loop, and Fetched below fetches again on the
            // same statement. Without the unbinding those fetches would also write to the bound
            // columns.
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
            // The same values as SQLGetData reads them.
            ASSERT_EQ(call(), SQL_SUCCESS) << UTF8(StatementStates());
            EXPECT_EQ(bound, Fetched());
        }
    }
}

// ---- Results without the server ------------------------------------------------------------------------------

TEST_F(DriverCatalogTest, EmptyResultFunctionsDescribeTheirColumnsWithoutAskingTheServer) {
    // Most of these functions have nothing to ask the server for and always give an empty result.
    // It must be described in full all the same, types included, since a client may bind its
    // columns before it sees that there are no rows.
    Connect();
    using ColumnList = std::vector<std::pair<std::string, SQLSMALLINT>>;
    const SQLSMALLINT text = SQL_WVARCHAR;
    const SQLSMALLINT word = SQL_SMALLINT;
    const SQLSMALLINT number = SQL_INTEGER;
    struct Case {
        const char* name;
        std::function<SQLRETURN()> call;
        ColumnList columns;
    };
    const Case cases[] = {
        {"procedures",
         [&] { return SQLProceduresW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"PROCEDURE_CAT", text},
          {"PROCEDURE_SCHEM", text},
          {"PROCEDURE_NAME", text},
          {"NUM_INPUT_PARAMS", text},
          {"NUM_OUTPUT_PARAMS", text},
          {"NUM_RESULT_SETS", text},
          {"REMARKS", text},
          {"PROCEDURE_TYPE", word}}},
        {"procedure columns",
         [&] { return SQLProcedureColumnsW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"PROCEDURE_CAT", text},
          {"PROCEDURE_SCHEM", text},
          {"PROCEDURE_NAME", text},
          {"COLUMN_NAME", text},
          {"COLUMN_TYPE", word},
          {"DATA_TYPE", word},
          {"TYPE_NAME", text},
          {"COLUMN_SIZE", number},
          {"BUFFER_LENGTH", number},
          {"DECIMAL_DIGITS", word},
          {"NUM_PREC_RADIX", word},
          {"NULLABLE", word},
          {"REMARKS", text},
          {"COLUMN_DEF", text},
          {"SQL_DATA_TYPE", word},
          {"SQL_DATETIME_SUB", word},
          {"CHAR_OCTET_LENGTH", number},
          {"ORDINAL_POSITION", number},
          {"IS_NULLABLE", text}}},
        {"table privileges",
         [&] { return SQLTablePrivilegesW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"TABLE_CAT", text},
          {"TABLE_SCHEM", text},
          {"TABLE_NAME", text},
          {"GRANTOR", text},
          {"GRANTEE", text},
          {"PRIVILEGE", text},
          {"IS_GRANTABLE", text}}},
        {"column privileges",
         [&] { return SQLColumnPrivilegesW(fStatement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {{"TABLE_CAT", text},
          {"TABLE_SCHEM", text},
          {"TABLE_NAME", text},
          {"COLUMN_NAME", text},
          {"GRANTOR", text},
          {"GRANTEE", text},
          {"PRIVILEGE", text},
          {"IS_GRANTABLE", text}}},
        {"statistics",
         [&] {
             // The name is given and is that of a table that exists, so the empty result does not
             // come from an empty or a missing name.
             Arg table(L"orders");
             return SQLStatisticsW(fStatement, nullptr, 0, nullptr, 0, table.Get(), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         },
         {{"TABLE_CAT", text},
          {"TABLE_SCHEM", text},
          {"TABLE_NAME", text},
          {"NON_UNIQUE", word},
          {"INDEX_QUALIFIER", text},
          {"INDEX_NAME", text},
          {"TYPE", word},
          {"ORDINAL_POSITION", word},
          {"COLUMN_NAME", text},
          {"ASC_OR_DESC", text},
          {"CARDINALITY", number},
          {"PAGES", number},
          {"FILTER_CONDITION", text}}},
        {"special columns of the row version, which there is none of",
         [&] { return SpecialColumns(SQL_ROWVER, L"orders", SQL_NULLABLE); },
         {{"SCOPE", word},
          {"COLUMN_NAME", text},
          {"DATA_TYPE", word},
          {"TYPE_NAME", text},
          {"COLUMN_SIZE", number},
          {"BUFFER_LENGTH", number},
          {"DECIMAL_DIGITS", word},
          {"PSEUDO_COLUMN", word}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Mark();
        ASSERT_EQ(row.call(), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Described(), row.columns);
        EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        // This comes after describing, fetching and closing, so it covers requests that any of
        // these steps might make and not only those of the call.
        EXPECT_TRUE(fSetup.GetRequests(fMark).empty());
    }
}

TEST_F(DriverCatalogTest, TypeInfoListsTheTypeTable) {
    Connect();
    Mark();
    ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES), SQL_SUCCESS) << UTF8(StatementStates());
    // The type table is part of the driver. No request may have been made before the rows are even
    // read.
    EXPECT_TRUE(fSetup.GetRequests(fMark).empty());
    const SQLSMALLINT text = SQL_WVARCHAR;
    const std::vector<std::pair<std::string, SQLSMALLINT>> described = {
        {"TYPE_NAME", text},
        {"DATA_TYPE", SQL_SMALLINT},
        {"COLUMN_SIZE", SQL_INTEGER},
        {"LITERAL_PREFIX", text},
        {"LITERAL_SUFFIX", text},
        {"CREATE_PARAMS", text},
        {"NULLABLE", SQL_SMALLINT},
        {"CASE_SENSITIVE", SQL_SMALLINT},
        {"SEARCHABLE", SQL_SMALLINT},
        {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT},
        {"FIXED_PREC_SCALE", SQL_SMALLINT},
        {"AUTO_UNIQUE_VALUE", SQL_SMALLINT},
        {"LOCAL_TYPE_NAME", text},
        {"MINIMUM_SCALE", SQL_SMALLINT},
        {"MAXIMUM_SCALE", SQL_SMALLINT},
        {"SQL_DATA_TYPE", SQL_SMALLINT},
        {"SQL_DATETIME_SUB", SQL_SMALLINT},
        {"NUM_PREC_RADIX", SQL_INTEGER},
        {"INTERVAL_PRECISION", SQL_SMALLINT},
    };
    EXPECT_EQ(Described(), described);
    // Every row: no create parameters, NULLABLE 1 (a column of any type may hold NULL), searchable with every
    // predicate, not fixed, the local name the name. Each type is listed once, under the code the driver reports its
    // columns with. The numbers have a radix (10 where their column sizes count decimal digits, 2 where they count
    // bits), a signedness and no auto-increment of their own; texts the quote around their literals and case; the
    // scales are the decimal digits a column of the type is described with, for the exact numbers, times and
    // timestamps; the datetime subcode is the dates' and times'; NULL where a column does not apply.
    const std::string longest = "2147483647";
    // The three functions build rows of 19 values, one function for each group of types, so that
    // the table below shows only what differs. Here the code is both DATA_TYPE and SQL_DATA_TYPE,
    // and an exact number has the scale "0" twice. A number that is not exact has NULL there:
    // DOUBLE PRECISION gives size 53, radix 2 and no scales.
    auto number = [](const std::string& name, const std::string& code, const std::string& size,
                     const std::string& unsignedness, const std::string& radix, bool exact) {
        const std::string scale = exact ? "0" : kNull;
        return Row{name, code, size, kNull, kNull, kNull, "1",   "0",   "3",  unsignedness,
                   "0",  "0",  name, scale, scale, code,  kNull, radix, kNull};
    };
    // A GUID's column size is the characters of its text; texts and bytes are as long as the server holds them.
    auto other = [](const std::string& name, const std::string& code, const std::string& size, bool text) {
        // The flag decides two things at once: texts have a quote before and after their literals
        // and are case-sensitive, while UUID and BLOB have NULL for the quotes and "0" for the
        // case.
        const std::string quote = text ? "'" : kNull;
        return Row{name, code,  size,  quote, quote, kNull, "1",  text ? "1" : "0", "3", kNull, "0", kNull,
                   name, kNull, kNull, code,  kNull, kNull, kNull};
    };
    // For dates and times DATA_TYPE and SQL_DATA_TYPE differ. The first is the concise code, 92 or
    // 93, the second the general 9, SQL_DATETIME, and the subcode tells them apart: 2 for a time,
    // 3 for a timestamp. The scale is the three digits of the fraction.
    auto dated = [](const std::string& name, const std::string& code, const std::string& size, const std::string& scale,
                    const std::string& verbose, const std::string& subcode) {
        return Row{name, code,  size, kNull, kNull, kNull,   "1",     "0",   "3",  kNull,
                   "0",  kNull, name, scale, scale, verbose, subcode, kNull, kNull};
    };
    // The rows are in ascending order of DATA_TYPE, from -11 to 93, as ODBC asks of this result. A
    // new type has to be put at the place of its code and not at the end.
    const Rows expected = {
        other("UUID", "-11", "36", false),
        number("BOOLEAN", "-7", "1", "1", "10", true),
        number("BYTE", "-6", "3", "0", "10", true),
        number("INT64", "-5", "19", "0", "10", true),
        other("BLOB", "-4", longest, false),
        other("TEXT", "-1", longest, true),
        number("INT32", "4", "10", "0", "10", true),
        number("INT16", "5", "5", "0", "10", true),
        number("DOUBLE PRECISION", "8", "53", "0", "2", false),
        dated("DURATION", "92", "12", "3", "9", "2"),
        dated("TIMESTAMP", "93", "23", "3", "9", "3"),
    };
    EXPECT_EQ(Fetched(), expected);
}

// A type is found by the code its columns are reported with under the present settings. A related
// code does not find it: a text is reported as SQL_LONGVARCHAR, so SQL_VARCHAR gives an empty
// result, which is a success and not an error.
TEST_F(DriverCatalogTest, TypeInfoOfOneTypeGivesExactlyTheRowsOfThatType) {
    struct Case {
        SQLSMALLINT type;
        Rows rows; // TYPE_NAME and DATA_TYPE
    };
    struct Setup {
        const char* name;
        const char* lines;
        std::vector<std::pair<const char*, Case>> cases;
    };
    // The settings change the answers to the same question. SQL_TIMESTAMP gives the row with 93 in
    // the plain setup, as the ODBC 2 code is taken for the newer one. With MSAccess times are
    // shown as 11 too, so two rows come back, TIMESTAMP first, and asking for SQL_TYPE_TIME gives
    // the same two in the same order.
    const Setup setups[] = {
        {"plain",
         "",
         {
             {"a type of one row", {SQL_DOUBLE, {{"DOUBLE PRECISION", "8"}}}},
             {"a decimal, which no column is reported as", {SQL_NUMERIC, {}}},
             {"a text, which no column is reported as", {SQL_CHAR, {}}},
             {"a wide text, which no column is reported as", {SQL_WCHAR, {}}},
             {"the long text a text column is reported with", {SQL_LONGVARCHAR, {{"TEXT", "-1"}}}},
             {"the bytes of a blob column", {SQL_LONGVARBINARY, {{"BLOB", "-4"}}}},
             {"VARCHAR is no CHAR", {SQL_VARCHAR, {}}},
             {"VARBINARY is no BINARY", {SQL_VARBINARY, {}}},
             {"a wide long text is no wide text", {SQL_WLONGVARCHAR, {}}},
             {"another interval is not the interval of the table", {SQL_INTERVAL_HOUR, {}}},
             {"the interval, which no column is reported as", {SQL_INTERVAL_DAY_TO_SECOND, {}}},
             {"the ODBC 2 timestamp, as the timestamp", {SQL_TIMESTAMP, {{"TIMESTAMP", "93"}}}},
         }},
        {"MSAccess: every time a timestamp, the reals doubles; the type of the code itself first",
         "MSAccess = true\n",
         {
             {"the timestamp", {SQL_TIMESTAMP, {{"TIMESTAMP", "11"}, {"DURATION", "11"}}}},
             {"a time, asked as of ODBC 3", {SQL_TYPE_TIME, {{"TIMESTAMP", "11"}, {"DURATION", "11"}}}},
             {"the double", {SQL_DOUBLE, {{"DOUBLE PRECISION", "8"}}}},
             {"a real, which no row is shown as", {SQL_REAL, {}}},
             {"the wide texts of its columns", {SQL_WCHAR, {{"TEXT", "-8"}}}},
         }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        Connect(setup.lines);
        for (const auto& [name, row] : setup.cases) {
            SCOPED_TRACE(name);
            ASSERT_EQ(SQLGetTypeInfoW(fStatement, row.type), SQL_SUCCESS) << UTF8(StatementStates());
            EXPECT_EQ(Picked(Fetched(), {1, 2}), row.rows);
        }
        // A code that is no SQL type: none at all, a C type's alone, the default C type.
        for (const SQLSMALLINT code : {SQLSMALLINT(1234), SQLSMALLINT(SQL_C_SLONG), SQLSMALLINT(SQL_C_DEFAULT)}) {
            SCOPED_TRACE(code);
            // A code that is no SQL type is an error, unlike a valid type without rows in the
            // cases above. The loop needs no closing of cursors, because a refused call leaves no
            // result.
            EXPECT_EQ(SQLGetTypeInfoW(fStatement, code), SQL_ERROR);
            EXPECT_EQ(StatementStates(), L"HY004");
        }
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        fStatement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

// A client looks up a column's type in the type table by the code and the name that SQLColumns
// gives. The two tables are kept in step by this test: a type that one of them names or codes
// differently under either setting leaves some column without its row.
TEST_F(DriverCatalogTest, EveryTypeAColumnIsReportedWithHasItsRowUnderItsName) {
    ServerSql("create table kinds (b BOOLEAN, t TINYINT, w SMALLINT, i INTEGER, l8 BIGINT, r REAL, d DECIMAL,"
              " at TIMESTAMP, span TIME, bl BLOB(255), im IMAGE, u UUID, s VARCHAR(10), c TEXT, x)");
    for (const char* lines : {"", "MSAccess = true\n"}) {
        SCOPED_TRACE(lines);
        Connect(lines);
        ASSERT_EQ(Columns(L"kinds"), SQL_SUCCESS) << UTF8(StatementStates());
        const Rows columns = Picked(Fetched(), {4, 5, 6});
        // The count is that of the columns created above. Without it an empty answer would pass,
        // since the loop would then check nothing.
        ASSERT_EQ(columns.size(), 15u);
        for (const Row& column : columns) {
            SCOPED_TRACE(column[0]);
            ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQLSMALLINT(std::stoi(column[1]))), SQL_SUCCESS);
            const Rows types = Picked(Fetched(), {1, 2});
            // The order of the two values is turned round: SQLColumns gives the code in column 5
            // before the name in column 6, SQLGetTypeInfo the name before the code. Several rows
            // may share a code, as with MSAccess, so it is enough that one of them has the right
            // name.
            EXPECT_NE(std::find(types.begin(), types.end(), Row({column[2], column[1]})), types.end());
        }
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStatement), SQL_SUCCESS);
        fStatement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

// The codes for times depend on the ODBC version the application declared, not on the data source:
// 11 and 10 for an ODBC 2 application in place of 93 and 92. Other types, such as the INTEGER
// here, keep their codes.
TEST_F(DriverCatalogTest, AnODBC2ApplicationSeesTheDateCodesOfODBC2InTheCatalog) {
    ServerSql("create table stamped (at TIMESTAMP, span TIME, n INTEGER)");
    Connect();
    // An application of ODBC 2 on the same data source, through the driver manager.
    const ManagerHandles odbc2(SQL_OV_ODBC2);
    const SQLHDBC connection = odbc2.fDbc;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // A fatal assertion inside a helper leaves only that helper. This macro ends the test as well,
    // so that no statement is allocated on a connection that was not made.
    ASSERT_NO_FATAL_FAILURE(ConnectAlso(connection));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    SQLWCHAR table[] = L"stamped";
    ASSERT_EQ(SQLColumnsW(statement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Picked(Fetched(statement), {4, 5, 6}),
              Rows({{"at", "11", "TIMESTAMP"}, {"span", "10", "DURATION"}, {"n", "4", "INT32"}}));
    // Either version's code for a timestamp is accepted in the question, but the answer shows the
    // code of ODBC 2 both times.
    for (const SQLSMALLINT code : {SQLSMALLINT(SQL_TIMESTAMP), SQLSMALLINT(SQL_TYPE_TIMESTAMP)}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(SQLGetTypeInfoW(statement, code), SQL_SUCCESS);
        EXPECT_EQ(Picked(Fetched(statement), {1, 2}), Rows({{"TIMESTAMP", "11"}}));
    }
    ASSERT_EQ(SQLGetTypeInfoW(statement, SQL_ALL_TYPES), SQL_SUCCESS);
    // In the order of those codes.
    std::vector<std::string> codes;
    for (const Row& row : Picked(Fetched(statement), {2}))
        codes.push_back(row[0]);
    // The type table has the same eleven types as for ODBC 3, but times are now 10 and 11. They
    // still come after 8, in ascending order, which is the order of the codes shown.
    EXPECT_EQ(codes, std::vector<std::string>({"-11", "-7", "-6", "-5", "-4", "-1", "4", "5", "8", "10", "11"}));
    // The second connection is the test's own, so its statement is freed here and before the
    // disconnecting, while the handles of the fixture stay as they are.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
}

// ---- Failures ------------------------------------------------------------------------------------------------

TEST_F(DriverCatalogTest, AFailedCatalogQueryIsAnError) {
    Connect();
    // Each call would succeed with rows if nothing were scripted, so the failure in the loop can
    // only come from the scripted answer. The same call is made twice, first to fail and then to
    // work.
    const std::pair<const char*, std::function<SQLRETURN()>> calls[] = {
        {"tables", [&] { return Tables(nullptr, nullptr); }},
        {"columns", [&] { return Columns(L"orders"); }},
        {"primary keys", [&] { return PrimaryKeys(L"orders"); }},
        {"foreign keys", [&] { return ForeignKeys(nullptr, L"parts"); }},
        {"special columns", [&] { return SpecialColumns(SQL_BEST_ROWID, L"orders", SQL_NULLABLE); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The scripted refusal answers one request only, which is why the second call further down
        // gets a real answer.
        ASSERT_TRUE(Server().ScriptError("EXECUTE-STATEMENT", 1107, "Table not found.")) << Server().GetError();
        // SQLTables would ask for tables and then for views. With the first query refused the
        // second must not be sent, so one query is the right count for this call too.
        Mark();
        EXPECT_EQ(call(), SQL_ERROR);
        // The server's code and text have to reach the application: the code as the native error
        // and the text within the message. The state is the general HY000, and there is a single
        // record.
        const std::vector<Diagnostic> records = StatementRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, L"HY000") << "a refusal of no kind of its own";
        EXPECT_EQ(records[0].fNative, 1107);
        EXPECT_NE(records[0].fMessage.find(L"Table not found."), std::wstring::npos) << UTF8(records[0].fMessage);
        // Only the one query, and nothing after it.
        EXPECT_EQ(Queries().size(), 1u);
        // The connection serves the next call.
        ASSERT_EQ(call(), SQL_SUCCESS) << UTF8(StatementStates());
        // Rows are expected and not just success, to show that the statement can be used again
        // after the failure and that nothing of the failed call remains in the new result.
        EXPECT_FALSE(Fetched().empty());
    }
}

TEST_F(DriverCatalogTest, ACatalogRowTheServerCouldNotGiveFailsTheCallWithTheServersCode) {
    Connect();
    // The second table's name could not be given: no catalog row is made of it.
    ASSERT_TRUE(Server().Script(R"({"command":"EXECUTE-STATEMENT"})", R"({"error_cells":[[1,1,77]]})"));
    // The first row of the answer was complete, but the call fails as a whole and gives no shorter
    // list, which a client would take for the full one.
    EXPECT_EQ(Tables(nullptr, nullptr), SQL_ERROR);
    const std::vector<Diagnostic> records = StatementRecords();
    // The failure is told in two records. The first is general, the second carries the server's
    // code 77 as its native error and names the place, with rows and columns counted from 1.
    ASSERT_EQ(records.size(), 2u) << UTF8(StatementStates());
    EXPECT_EQ(records[0].fState, L"HY000");
    EXPECT_EQ(SpecificText(records[0]), L"Internal error");
    EXPECT_EQ(records[1].fState, L"HY000");
    EXPECT_EQ(records[1].fNative, 77);
    EXPECT_EQ(SpecificText(records[1]), L"The server could not give the value of column 1 in row 2 of the result.");
}

// The driver reads the system tables by their columns but cannot rely on the types of the values.
// The views put in their place give it a number where a name is expected and a NULL where a flag
// is.
TEST_F(DriverCatalogTest, SystemTablesOfAnotherShapeAreReadSafely) {
    Connect();
    // The session's own views stand in for two system tables: view names that are numbers, and table flags
    // that are NULL.
    for (const char* sql : {"drop view temp._user_views", "create temp view _user_views as select 42 as view_name",
                            "drop view temp._user_tables",
                            "create temp view _user_tables as select 'orders' as table_name, null as temporary"
                            " union all select 'gone', 1"}) {
        // The statements are run in order on the session of the statement under test, since a
        // temporary view is seen by its own session only. Each view has to be dropped before one
        // with the same name can be created.
        SCOPED_TRACE(sql);
        ASSERT_EQ(ExecDirect(sql), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
    ASSERT_EQ(Tables(nullptr, nullptr), SQL_SUCCESS) << UTF8(StatementStates());
    // The three rows show the three rules: a NULL flag counts as not temporary, so orders is
    // listed; the flag 1 takes gone out; and the number 42 becomes the text "42" as a view's name.
    EXPECT_EQ(Picked(Fetched(), {3, 4}), Rows({{"orders", "TABLE"}, {"42", "VIEW"}}));
}

} // namespace
} // namespace driver_test
