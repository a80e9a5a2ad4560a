// The type metadata of the server's types through the iODBC driver manager against the protocol test server: one
// answer for each column in SQLDescribeColW, SQLColAttributeW, the implementation row descriptor, SQLColumnsW and
// SQLGetTypeInfoW, with the column sizes, decimal digits and octet lengths that ODBC defines for each SQL type.
#include "StatementTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace driver_test {
namespace {

/// One column of a table of every server type, and how ODBC describes it.
struct TypeCase {
    const char* name;
    /// The type the column is declared with (the test server's type table makes the server's type of it).
    const char* declared;
    SQLSMALLINT type;
    /// SQL_DESC_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE.
    SQLSMALLINT verbose;
    SQLSMALLINT code;
    /// The column size, SQLColumns' too: a text's or bytes' the longest the server holds, whatever it was declared
    /// with.
    SQLULEN size;
    /// The bytes of a value in its default C type (SQL_DESC_OCTET_LENGTH, BUFFER_LENGTH); for a text or bytes the
    /// longest the server holds.
    SQLLEN octets;
    /// The characters of the longest text of a value as SQL_C_CHAR, or more.
    SQLLEN display;
    /// The decimal digits (the digits of a second's fraction for a timestamp and a time).
    SQLSMALLINT digits;
    /// The type's name, one in SQL_DESC_TYPE_NAME, SQLColumns' TYPE_NAME and SQLGetTypeInfo's.
    const wchar_t* typeName;
    /// A number's NUM_PREC_RADIX and precision (SQL_DESC_PRECISION, the catalog's COLUMN_SIZE): 10 and its digits, or 2
    /// and its bits; 0 where no radix applies, and then the precision of a GUID (its column size) or none (-1).
    SQLSMALLINT radix;
    SQLSMALLINT precision;
};

constexpr SQLLEN kLongest = 2147483647;

/// Whether decimal digits apply to the type, as ODBC has them: the exact numbers, times and timestamps.
bool HasDigits(const struct TypeCase& row) {
    switch (row.type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

/// COLUMN_SIZE of the catalog: a number's precision in its radix, digits or bits; any other type's column size.
SQLULEN CatalogSize(const TypeCase& row) { return row.radix != 0 ? static_cast<SQLULEN>(row.precision) : row.size; }

constexpr TypeCase kTypes[] = {
    {"a Boolean", "BOOLEAN", SQL_BIT, SQL_BIT, 0, 1, 1, 1, 0, L"BOOLEAN", 10, 1},
    {"a byte", "TINYINT", SQL_TINYINT, SQL_TINYINT, 0, 3, 1, 4, 0, L"BYTE", 10, 3},
    {"a word", "SMALLINT", SQL_SMALLINT, SQL_SMALLINT, 0, 5, 2, 6, 0, L"INT16", 10, 5},
    {"a long", "INTEGER", SQL_INTEGER, SQL_INTEGER, 0, 10, 4, 11, 0, L"INT32", 10, 10},
    {"a long long", "BIGINT", SQL_BIGINT, SQL_BIGINT, 0, 19, 8, 20, 0, L"INT64", 10, 19},
    {"the server's real, a double", "DOUBLE", SQL_DOUBLE, SQL_DOUBLE, 0, 15, 8, 24, 0, L"DOUBLE PRECISION", 2, 53},
    {"a decimal", "DECIMAL", SQL_DOUBLE, SQL_DOUBLE, 0, 15, 8, 24, 0, L"DOUBLE PRECISION", 2, 53},
    {"a time, described as a timestamp to the millisecond", "DATETIME", SQL_TYPE_TIMESTAMP, SQL_DATETIME,
     SQL_CODE_TIMESTAMP, 23, 16, 23, 3, L"TIMESTAMP", 0, -1},
    {"a duration, described as a time to the millisecond", "TIME", SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME, 12, 6,
     24, 3, L"DURATION", 0, -1},
    {"a string of a declared length", "VARCHAR(12)", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 0, kLongest, kLongest, kLongest,
     0, L"TEXT", 0, -1},
    {"a text", "TEXT", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 0, kLongest, kLongest, kLongest, 0, L"TEXT", 0, -1},
    {"a blob of a declared length", "BLOB(255)", SQL_LONGVARBINARY, SQL_LONGVARBINARY, 0, kLongest, kLongest,
     2 * kLongest, 0, L"BLOB", 0, -1},
    {"an image", "IMAGE", SQL_LONGVARBINARY, SQL_LONGVARBINARY, 0, kLongest, kLongest, 2 * kLongest, 0, L"BLOB", 0, -1},
    {"a UUID", "UUID", SQL_GUID, SQL_GUID, 0, 36, 16, 36, 0, L"UUID", 0, 36},
};

class DriverMetadataTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        std::string create = "create table kinds (";
        for (size_t i = 0; i < std::size(kTypes); ++i)
            create += (i > 0 ? ", c" : "c") + std::to_string(i + 1) + " " + kTypes[i].declared;
        ServerSql(create + ")");
    }

    SQLLEN Attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = -77;
        EXPECT_EQ(SQLColAttributeW(fStatement, column, field, nullptr, 0, nullptr, &value), SQL_SUCCESS)
            << UTF8(StatementStates());
        return value;
    }

    SQLLEN IRDField(SQLUSMALLINT column, SQLSMALLINT field) {
        SQLHDESC ird = SQL_NULL_HDESC;
        EXPECT_EQ(SQLGetStmtAttr(fStatement, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
        SQLLEN value = 0;
        EXPECT_EQ(SQLGetDescFieldW(ird, SQLSMALLINT(column), field, &value, sizeof value, nullptr), SQL_SUCCESS);
        // The 16-bit fields fill the low bytes.
        return field == SQL_DESC_CONCISE_TYPE || field == SQL_DESC_TYPE || field == SQL_DESC_DATETIME_INTERVAL_CODE
                   ? SQLLEN(SQLSMALLINT(value))
                   : value;
    }

    /// A column of the current row read as a text; "NULL" for NULL.
    std::wstring Text(SQLUSMALLINT column) {
        SQLWCHAR value[64] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_WCHAR, value, sizeof value, &length), SQL_SUCCESS);
        return length == SQL_NULL_DATA ? L"NULL" : value;
    }
    /// A column of the current row read as an integer; -1 for NULL.
    SQLLEN Number(SQLUSMALLINT column) {
        SQLLEN value = 0;
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(fStatement, column, SQL_C_SBIGINT, &value, 0, &length), SQL_SUCCESS);
        return length == SQL_NULL_DATA ? -1 : value;
    }
};

TEST_F(DriverMetadataTest, EachServerTypeIsDescribedAlikeEverywhere) {
    Connect();
    ASSERT_EQ(ExecDirect("select * from kinds"), SQL_SUCCESS) << UTF8(StatementStates());
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        const TypeCase& row = kTypes[i];
        SCOPED_TRACE(row.name);
        const auto column = SQLUSMALLINT(i + 1);
        SQLWCHAR name[16];
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        ASSERT_EQ(SQLDescribeColW(fStatement, column, name, 16, nullptr, &type, &size, &digits, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(digits, row.digits);
        EXPECT_EQ(Attribute(column, SQL_DESC_CONCISE_TYPE), row.type);
        EXPECT_EQ(Attribute(column, SQL_DESC_TYPE), row.verbose);
        EXPECT_EQ(Attribute(column, SQL_DESC_DATETIME_INTERVAL_CODE), row.code);
        EXPECT_EQ(Attribute(column, SQL_DESC_OCTET_LENGTH), row.octets);
        EXPECT_EQ(Attribute(column, SQL_DESC_DISPLAY_SIZE), row.display);
        if (row.type == SQL_LONGVARCHAR || row.type == SQL_LONGVARBINARY) {
            EXPECT_EQ(static_cast<SQLULEN>(Attribute(column, SQL_DESC_LENGTH)), row.size)
                << "a text's or bytes' column size";
        }
        // ODBC 2's precision, scale and length: the column size, the decimal digits and the octet length.
        EXPECT_EQ(static_cast<SQLULEN>(Attribute(column, SQL_COLUMN_PRECISION)), row.size);
        EXPECT_EQ(Attribute(column, SQL_COLUMN_SCALE), row.digits);
        EXPECT_EQ(Attribute(column, SQL_COLUMN_LENGTH), row.octets);
        SQLWCHAR typeName[32] = {};
        SQLSMALLINT typeNameLength = 0;
        EXPECT_EQ(SQLColAttributeW(fStatement, column, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength,
                                   nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(std::wstring(typeName), row.typeName);
        EXPECT_EQ(IRDField(column, SQL_DESC_CONCISE_TYPE), row.type);
        EXPECT_EQ(IRDField(column, SQL_DESC_TYPE), row.verbose);
        EXPECT_EQ(IRDField(column, SQL_DESC_DATETIME_INTERVAL_CODE), row.code);
        EXPECT_EQ(IRDField(column, SQL_DESC_DISPLAY_SIZE), row.display);
        EXPECT_EQ(IRDField(column, SQL_DESC_OCTET_LENGTH), row.octets);
        EXPECT_EQ(Attribute(column, SQL_DESC_NUM_PREC_RADIX), row.radix);
        if (row.precision >= 0) {
            EXPECT_EQ(Attribute(column, SQL_DESC_PRECISION), row.precision);
        }
    }
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);

    SQLWCHAR table[] = L"kinds";
    ASSERT_EQ(SQLColumnsW(fStatement, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << UTF8(StatementStates());
    for (const TypeCase& row : kTypes) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Number(5), row.type) << "DATA_TYPE";
        EXPECT_EQ(Text(6), row.typeName) << "TYPE_NAME";
        EXPECT_EQ(static_cast<SQLULEN>(Number(7)), CatalogSize(row)) << "COLUMN_SIZE";
        EXPECT_EQ(Number(8), row.octets) << "BUFFER_LENGTH";
        EXPECT_EQ(Number(10), row.radix != 0 ? row.radix : -1) << "NUM_PREC_RADIX, NULL but for the numbers";
        EXPECT_EQ(Number(9), HasDigits(row) ? row.digits : -1) << "DECIMAL_DIGITS, NULL where they do not apply";
        EXPECT_EQ(Number(14), row.verbose) << "SQL_DATA_TYPE";
        EXPECT_EQ(Number(15), row.code != 0 ? row.code : -1) << "SQL_DATETIME_SUB, NULL but for the dates and times";
    }
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);

    for (const TypeCase& row : kTypes) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SQLGetTypeInfoW(fStatement, row.type), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << "the type has a row";
        EXPECT_EQ(Number(2), row.type) << "DATA_TYPE";
        EXPECT_EQ(Text(1), row.typeName) << "TYPE_NAME";
        EXPECT_EQ(static_cast<SQLULEN>(Number(3)), CatalogSize(row)) << "COLUMN_SIZE";
        EXPECT_EQ(Number(18), row.radix != 0 ? row.radix : -1) << "NUM_PREC_RADIX, NULL but for the numbers";
        EXPECT_EQ(Number(15), HasDigits(row) ? row.digits : -1) << "MAXIMUM_SCALE, NULL where it does not apply";
        EXPECT_EQ(Number(16), row.verbose) << "SQL_DATA_TYPE";
        EXPECT_EQ(Number(17), row.code != 0 ? row.code : -1) << "SQL_DATETIME_SUB, NULL but for the dates and times";
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverMetadataTest, EachTypeListedIsTheTypeOfAColumnMadeOfItsName) {
    // A client that makes a column of each TYPE_NAME the type table lists finds it described with the DATA_TYPE listed,
    // in a result and in the catalog, and as the listing says: nullable, searchable with every predicate, a number
    // not numbered by the server, described with the listed column size, radix and scale.
    Connect();
    struct Listed {
        std::wstring name;
        SQLLEN dataType;
        SQLLEN size;
        SQLLEN nullable;
        SQLLEN searchable;
        SQLLEN autoUnique;
        SQLLEN maximumScale;
        SQLLEN radix;
    };
    std::vector<Listed> listed;
    ASSERT_EQ(SQLGetTypeInfoW(fStatement, SQL_ALL_TYPES), SQL_SUCCESS) << UTF8(StatementStates());
    while (SQLFetch(fStatement) == SQL_SUCCESS)
        listed.push_back({Text(1), Number(2), Number(3), Number(7), Number(9), Number(12), Number(15), Number(18)});
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_FALSE(listed.empty());
    for (size_t i = 0; i < listed.size(); ++i) {
        const Listed& type = listed[i];
        SCOPED_TRACE(UTF8(type.name.c_str()));
        EXPECT_EQ(type.nullable, SQL_NULLABLE);
        EXPECT_EQ(type.searchable, SQL_SEARCHABLE);
        const std::string table = "listed" + std::to_string(i);
        ServerSql("create table " + table + " (c " + std::string(type.name.begin(), type.name.end()) + ")");
        ServerSql("insert into " + table + " (c) values (NULL)");
        ASSERT_EQ(ExecDirect("select c from " + table + " where c = c or c like '%' or c is null"), SQL_SUCCESS)
            << UTF8(StatementStates());
        SQLSMALLINT dataType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        ASSERT_EQ(SQLDescribeColW(fStatement, 1, nullptr, 0, nullptr, &dataType, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(dataType, type.dataType) << "the result's type";
        EXPECT_EQ(nullable, SQL_NULLABLE);
        EXPECT_EQ(Attribute(1, SQL_DESC_NUM_PREC_RADIX), type.radix < 0 ? 0 : type.radix);
        EXPECT_EQ(Attribute(1, SQL_DESC_AUTO_UNIQUE_VALUE), SQL_FALSE);
        if (type.maximumScale >= 0) {
            EXPECT_EQ(digits, type.maximumScale);
        }
        // The row holds NULL: the server numbered nothing.
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
        SQLWCHAR value[64];
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_WCHAR, value, sizeof value, &length), SQL_SUCCESS);
        EXPECT_EQ(length, SQL_NULL_DATA);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        SQLWCHAR name[16];
        std::memcpy(name, L"listed", 6 * sizeof(SQLWCHAR));
        const std::wstring number = std::to_wstring(i);
        std::memcpy(name + 6, number.c_str(), (number.size() + 1) * sizeof(SQLWCHAR));
        ASSERT_EQ(SQLColumnsW(fStatement, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(Number(5), type.dataType) << "SQLColumns' DATA_TYPE";
        EXPECT_EQ(Text(6), type.name) << "SQLColumns' TYPE_NAME";
        EXPECT_EQ(Number(7), type.size) << "SQLColumns' COLUMN_SIZE";
        EXPECT_EQ(Number(10), type.radix) << "SQLColumns' NUM_PREC_RADIX";
        EXPECT_EQ(Number(11), SQL_NULLABLE) << "SQLColumns' NULLABLE";
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverMetadataTest, TheDefaultCTypeOfEachColumnHoldsItsWholeValue) {
    Connect();
    ServerSql("insert into kinds (c4, c6, c10) values (2147483647, 0.1, 'text')");
    ASSERT_EQ(ExecDirect("select c4, c6, c10 from kinds"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER integer = 0;
    SQLDOUBLE real = 0;
    SQLCHAR text[8] = {};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_DEFAULT, &integer, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(integer, 2147483647);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_DEFAULT, &real, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(real, 0.1) << "all of the server's double, not a 4-byte float of it";
    EXPECT_EQ(length, 8);
    EXPECT_EQ(SQLGetData(fStatement, 3, SQL_C_DEFAULT, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "text");
}

TEST_F(DriverMetadataTest, ATimeColumnReadsWholeInABufferOfItsDisplaySizeAndAsADate) {
    Connect();
    ServerSql("insert into kinds (c8) values ('2024-05-06 07:08:09.010')");
    // An application sizes its text buffer by the display size, as report tools do.
    ASSERT_EQ(ExecDirect("select c8 from kinds"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttributeW(fStatement, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    ASSERT_EQ(display, 23);
    std::vector<SQLCHAR> bound(size_t(display) + 1);
    SQLLEN boundLength = 0;
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, bound.data(), SQLLEN(bound.size()), &boundLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bound.data())), "2024-05-06 07:08:09.010");
    EXPECT_EQ(boundLength, 23);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);

    // Through SQLGetData: whole as its default type and as text, its date alone as a date.
    struct Case {
        const char* name;
        SQLSMALLINT cType;
        std::vector<int> fields; // of the structure, or empty for the text
        const char* text;
    };
    const Case cases[] = {
        {"the default type", SQL_C_DEFAULT, {2024, 5, 6, 7, 8, 9, 10000000}, nullptr},
        {"a timestamp", SQL_C_TYPE_TIMESTAMP, {2024, 5, 6, 7, 8, 9, 10000000}, nullptr},
        {"a date", SQL_C_TYPE_DATE, {2024, 5, 6}, nullptr},
        {"text", SQL_C_CHAR, {}, "2024-05-06 07:08:09.010"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ExecDirect("select c8 from kinds"), SQL_SUCCESS) << UTF8(StatementStates());
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        union {
            TIMESTAMP_STRUCT stamp;
            DATE_STRUCT date;
            SQLCHAR text[32];
        } buffer{};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(fStatement, 1, row.cType, &buffer, sizeof buffer, &length), SQL_SUCCESS)
            << UTF8(StatementStates());
        if (row.text != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.text)), row.text);
        } else if (row.fields.size() == 3) {
            EXPECT_EQ(std::vector<int>({buffer.date.year, buffer.date.month, buffer.date.day}), row.fields);
        } else {
            const TIMESTAMP_STRUCT& t = buffer.stamp;
            EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, int(t.fraction)}),
                      row.fields);
        }
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverMetadataTest, EachTypesExtremesReadWholeAsTextIntoABufferOfItsDisplaySize) {
    // As a client that reads every column as text into a buffer of the display size and one more byte: the whole
    // text, no truncation, for the longest values each type holds.
    Connect();
    struct Extreme {
        const char* name;
        const char* declared;
        const char* inserted; // an SQLite literal
        const char* text;
    };
    const Extreme extremes[] = {
        {"a Boolean", "BOOLEAN", "1", "1"},
        {"the smallest byte", "TINYINT", "-128", "-128"},
        {"the smallest word", "SMALLINT", "-32768", "-32768"},
        {"the smallest long", "INTEGER", "-2147483648", "-2147483648"},
        {"the smallest long long", "BIGINT", "-9223372036854775808", "-9223372036854775808"},
        {"a real of many digits", "DOUBLE", "-99.33333333333333", "-99.33333333333333"},
        {"the largest real", "DOUBLE", "-1.7976931348623157e308", "-1.7976931348623157E+308"},
        {"the smallest real", "DOUBLE", "-2.2250738585072014e-308", "-2.2250738585072014E-308"},
        {"a decimal of the largest integer", "DECIMAL", "-9223372036854775808", "-9223372036854775808.0"},
        {"a large decimal", "DECIMAL", "1e300", "1.0E+300"},
        {"a small decimal", "DECIMAL", "'-0.0000000000000000000000000012'", "-1.2E-27"},
        {"the last timestamp", "DATETIME", "'9999-12-31 23:59:59.999'", "9999-12-31 23:59:59.999"},
        {"a timestamp at midnight", "DATETIME", "'2024-05-06'", "2024-05-06 00:00:00"},
        {"a time of day", "TIME", "'23:59:59.999'", "23:59:59.999"},
        {"the longest duration", "TIME", "'-2562047788015:12:55.808'", "-2562047788015:12:55.808"},
        {"an identifier", "UUID", "x'00112233445566778899AABBCCDDEEFF'", "00112233-4455-6677-8899-AABBCCDDEEFF"},
    };
    for (const Extreme& row : extremes) {
        SCOPED_TRACE(row.name);
        ServerSql(std::string("drop table if exists x; create table x (v ") + row.declared +
                  "); insert into x values (" + row.inserted + ")");
        ASSERT_EQ(ExecDirect("select v from x"), SQL_SUCCESS) << UTF8(StatementStates());
        SQLLEN display = 0;
        ASSERT_EQ(SQLColAttributeW(fStatement, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
        ASSERT_GT(display, 0);
        ASSERT_LT(display, 1000);
        std::vector<SQLCHAR> bound(size_t(display) + 1, 0xA5);
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_CHAR, bound.data(), SQLLEN(bound.size()), &length), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bound.data())), row.text);
        EXPECT_EQ(length, SQLLEN(std::strlen(row.text)));
        EXPECT_LE(length, display);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_F(DriverMetadataTest, ATextPastTheFirstPageLongerThanAnyBeforeItIsWithinItsDescription) {
    // The description comes from the type: no text the server holds is longer, whatever the first page showed.
    Connect();
    ServerSql("create table long (n INTEGER, tx TEXT); with recursive r(i) as (select 1 union all select i + 1 from r "
              "where i < 200) insert into long select i, case when i = 180 then printf('%.40000c', 'x') else 'ab' "
              "end from r");
    ASSERT_EQ(ExecDirect("select n, tx from long order by n"), SQL_SUCCESS) << UTF8(StatementStates());
    auto describe = [&](const char* when) {
        SCOPED_TRACE(when);
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeColW(fStatement, 2, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_LONGVARCHAR) << "long data: clients read it in pieces";
        EXPECT_EQ(size, 2147483647u);
        for (const SQLUSMALLINT field : {SQL_DESC_DISPLAY_SIZE, SQL_DESC_OCTET_LENGTH, SQL_DESC_LENGTH}) {
            SQLLEN value = 0;
            ASSERT_EQ(SQLColAttributeW(fStatement, 2, field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
            EXPECT_EQ(value, 2147483647) << field;
        }
    };
    describe("before the first fetch");
    for (int row = 1; row <= 180; ++row)
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << row << " " << UTF8(StatementStates());
    describe("on row 180");
    // Read in pieces, as a client reads long data: the whole text.
    std::string text;
    for (;;) {
        char piece[1001];
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(fStatement, 2, SQL_C_CHAR, piece, sizeof piece, &length);
        if (rc == SQL_NO_DATA)
            break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << UTF8(StatementStates());
        text += piece;
        if (rc == SQL_SUCCESS)
            break;
    }
    EXPECT_EQ(text, std::string(40000, 'x'));
    for (int row = 181; row <= 200; ++row)
        ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << row;
    EXPECT_EQ(SQLFetch(fStatement), SQL_NO_DATA);
    describe("after the last row");
}

TEST_F(DriverMetadataTest, ConversionsODBCDoesNotDefineAndTextsOfNoValueAreRefused) {
    Connect();
    ServerSql("create table c (i INTEGER, t TEXT, d DATETIME, b BLOB)");
    ServerSql("insert into c values (20240229, 'abc', '2024-02-29 13:14:15', x'0a'), (7, '12abc', NULL, NULL),"
              " (8, ' 2024-03-01 ', NULL, NULL)");
    ASSERT_EQ(ExecDirect("select i, t, d, b from c order by i desc"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    struct Refusal {
        const char* name;
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        const wchar_t* state;
    };
    const Refusal refusals[] = {
        {"an integer is no date", 1, SQL_C_TYPE_DATE, L"07006"},
        {"an integer is no timestamp", 1, SQL_C_TYPE_TIMESTAMP, L"07006"},
        {"an integer is no GUID", 1, SQL_C_GUID, L"07006"},
        {"a date is no integer", 3, SQL_C_LONG, L"07006"},
        {"bytes are no number", 4, SQL_C_DOUBLE, L"07006"},
        {"a text that is no date", 2, SQL_C_TYPE_DATE, L"22018"},
        {"a text that is no number", 2, SQL_C_LONG, L"22018"},
        {"a text that is no real", 2, SQL_C_DOUBLE, L"22018"},
        {"a text that is no identifier", 2, SQL_C_GUID, L"22018"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        unsigned char buffer[32];
        std::memset(buffer, 0xA5, sizeof buffer);
        SQLLEN length = -77;
        EXPECT_EQ(SQLGetData(fStatement, refusal.column, refusal.cType, buffer, sizeof buffer, &length), SQL_ERROR);
        EXPECT_EQ(StatementStates(), refusal.state);
        EXPECT_EQ(buffer[0], 0xA5) << "nothing written";
    }
    // A text of a date with blanks around it is a date.
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    DATE_STRUCT date{};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_TYPE_DATE, &date, 0, &length), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(std::vector<int>({date.year, date.month, date.day}), std::vector<int>({2024, 3, 1}));
    // A bound column that cannot be converted fails its row; a text of a number followed by more is no number.
    ASSERT_EQ(SQLBindCol(fStatement, 1, SQL_C_TYPE_DATE, &date, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStatement), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07006");
    SQLINTEGER number = 0;
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_LONG, &number, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"22018");
}

TEST_F(DriverMetadataTest, AnIdentifierReadsAlikeAsGUIDAndAsText) {
    Connect();
    ServerSql("create table g (u UUID)");
    ServerSql("insert into g values (x'00112233445566778899aabbccddeeff')");
    ASSERT_EQ(ExecDirect("select u, u from g"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLGUID guid{};
    SQLCHAR text[40] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_GUID, &guid, 0, &length), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(length, 16);
    ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    // As text, ODBC's form of a GUID: 36 characters with hyphens.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(length, 36);
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data2, 0x4455);
    EXPECT_EQ(guid.Data3, 0x6677);
    const unsigned char rest[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(guid.Data4, rest, sizeof rest), 0);

    // The same identifier given as a parameter is stored as the same bytes.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(Prepare("insert into g values (?)"), SQL_SUCCESS) << UTF8(StatementStates());
    SQLLEN size = sizeof guid;
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 0, 0, &guid, sizeof guid, &size),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    // The server keeps a parameter's identifier as its bytes, or as its text when the parameter is a text (ODBC's
    // form of a GUID, with hyphens): the same 32 digits either way.
    const auto rows = ServerRows("select case when typeof(u) = 'blob' then hex(u) else replace(u, '-', '') end from g");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0].GetString(), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(DriverMetadataTest, GetDataOfNoColumnOfTheResultIsAnInvalidIndex) {
    Connect();
    ASSERT_EQ(ExecDirect("select c4 from kinds union all select 1"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(fStatement, 2, SQL_C_LONG, &value, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07009") << "a column beyond the result";
    EXPECT_EQ(SQLGetData(fStatement, 0, SQL_C_LONG, &value, 0, &length), SQL_ERROR);
    EXPECT_EQ(StatementStates(), L"07009") << "the bookmark column while bookmarks are off";
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_LONG, &value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(value, 1);
}

TEST_F(DriverMetadataTest, ANumericTargetTakesThePrecisionAndScaleSetOnTheARD) {
    Connect();
    ServerSql("create table n (d DECIMAL)");
    ServerSql("insert into n values ('12.3456')");
    ASSERT_EQ(ExecDirect("select d, d from n"), SQL_SUCCESS) << UTF8(StatementStates());
    // The application's row descriptor, set field by field: the record beyond the count is added.
    SQLHDESC ard = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(fStatement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT numeric{};
    SQLLEN length = 0;
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_TYPE, AsPointer(SQL_C_NUMERIC), 0), SQL_SUCCESS)
        << UTF8(StatementStates());
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_PRECISION, AsPointer(6), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_SCALE, AsPointer(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_INDICATOR_PTR, &length, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &length, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, &numeric, 0), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLGetDescFieldW(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    EXPECT_EQ(numeric.precision, 6);
    EXPECT_EQ(numeric.scale, 3);
    EXPECT_EQ(numeric.sign, 1);
    EXPECT_EQ(numeric.val[0] | (numeric.val[1] << 8), 12346) << "12.3456 at scale 3, the half rounded up";
    // SQLGetData with SQL_ARD_TYPE takes the ARD's record of its column: the driver called directly, since the
    // driver manager refuses that type.
    DriverHandles direct;
    const DriverLibrary& d = direct.fDriver;
    ConnectDirect(direct);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    std::wstring query = L"select d, d from n";
    ASSERT_EQ(d.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(d.SQLFetch(statement), SQL_SUCCESS);
    ASSERT_EQ(d.SQLGetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 2, SQL_DESC_TYPE, AsPointer(SQL_C_NUMERIC), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 2, SQL_DESC_PRECISION, AsPointer(5), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 2, SQL_DESC_SCALE, AsPointer(1), 0), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT got{};
    ASSERT_EQ(d.SQLGetData(statement, 2, SQL_ARD_TYPE, &got, sizeof got, &length), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(got.precision, 5);
    EXPECT_EQ(got.scale, 1);
    EXPECT_EQ(got.val[0], 123);
    // A column the ARD has no record of has no type to take.
    EXPECT_EQ(d.SQLGetData(statement, 3, SQL_ARD_TYPE, &got, sizeof got, &length), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, statement), L"07009");
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(d.SQLDisconnect(direct.fDbc), SQL_SUCCESS);
}

TEST_F(DriverMetadataTest, SQLGetDataConvertsAsTheCallAndTheDescriptorsStandNow) {
    Connect();
    ServerSql("create table n (d DECIMAL, i INTEGER, s VARCHAR(8))");
    // Two rows alike: the second row reads a column again from its first piece.
    ServerSql("insert into n values ('12.3456', 42, 'abc')");
    ServerSql("insert into n values ('12.3456', 42, 'abc')");
    char text[32] = {};
    SQLLEN length = 0;
    // The same column read into another buffer length, then another C type: each call's own.
    ASSERT_EQ(ExecDirect("select d, i from n"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementStates(), L"01004");
    EXPECT_STREQ(text, "12.");
    EXPECT_EQ(length, 7);
    SQLINTEGER number = 0;
    ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_SLONG, &number, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(number, 42);
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "12.3456");
    double real = 0;
    ASSERT_EQ(SQLGetData(fStatement, 2, SQL_C_DOUBLE, &real, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(real, 42.0);
    EXPECT_EQ(length, SQLLEN(sizeof real));
    // SQL_C_DEFAULT follows the column of the result at hand: a new result of another type is read as its own.
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select s from n"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_DEFAULT, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(length, 3);
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("select i from n"), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFetch(fStatement), SQL_SUCCESS);
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(SQLGetData(fStatement, 1, SQL_C_DEFAULT, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 4) << "an INTEGER's default C type is SQL_C_SLONG";
    std::memcpy(&number, text, sizeof number);
    EXPECT_EQ(number, 42);
    // SQL_ARD_TYPE takes the ARD's record as it stands at the call, not as it stood at an earlier read of the column.
    DriverHandles direct;
    const DriverLibrary& d = direct.fDriver;
    ConnectDirect(direct);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    std::wstring query = L"select d, i from n";
    ASSERT_EQ(d.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(d.SQLFetch(statement), SQL_SUCCESS);
    SQLHDESC ard = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLGetStmtAttrW(statement, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 1, SQL_DESC_TYPE, AsPointer(SQL_C_NUMERIC), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 1, SQL_DESC_PRECISION, AsPointer(5), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 1, SQL_DESC_SCALE, AsPointer(1), 0), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT got{};
    ASSERT_EQ(d.SQLGetData(statement, 1, SQL_ARD_TYPE, &got, sizeof got, &length), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(got.scale, 1);
    EXPECT_EQ(got.val[0], 123);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 1, SQL_DESC_PRECISION, AsPointer(6), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 1, SQL_DESC_SCALE, AsPointer(2), 0), SQL_SUCCESS);
    ASSERT_EQ(d.SQLFetch(statement), SQL_SUCCESS);
    got = SQL_NUMERIC_STRUCT{};
    ASSERT_EQ(d.SQLGetData(statement, 1, SQL_ARD_TYPE, &got, sizeof got, &length), SQL_SUCCESS)
        << UTF8(States(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(got.precision, 6);
    EXPECT_EQ(got.scale, 2);
    EXPECT_EQ(got.val[0] | (got.val[1] << 8), 1235) << "12.3456 at scale 2, the half rounded up";
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(d.SQLDisconnect(direct.fDbc), SQL_SUCCESS);
}

TEST_F(DriverMetadataTest, AnODBC2ApplicationReadsThePrecisionScaleAndLengthOfODBC2) {
    // SQLColAttributes through the driver manager on an ODBC 2 environment: the precision is the column size (a
    // timestamp's 23 characters, not the 3 digits of its fraction; a text's longest), the scale the decimal digits,
    // the length the bytes of a value in its default C type, as SQLDescribeCol of the same column has them.
    Connect();
    const ManagerHandles odbc2(SQL_OV_ODBC2);
    const SQLHDBC connection = odbc2.fDbc;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_NO_FATAL_FAILURE(ConnectAlso(connection));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    std::wstring query = L"select * from kinds";
    ASSERT_EQ(SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        const TypeCase& row = kTypes[i];
        SCOPED_TRACE(row.name);
        const auto column = SQLUSMALLINT(i + 1);
        auto attribute = [&](SQLUSMALLINT field) {
            SQLLEN value = -77;
            EXPECT_EQ(SQLColAttributes(statement, column, field, nullptr, 0, nullptr, &value), SQL_SUCCESS) << field;
            return value;
        };
        EXPECT_EQ(static_cast<SQLULEN>(attribute(SQL_COLUMN_PRECISION)), row.size);
        EXPECT_EQ(attribute(SQL_COLUMN_SCALE), row.digits);
        EXPECT_EQ(attribute(SQL_COLUMN_LENGTH), row.octets);
        EXPECT_EQ(attribute(SQL_COLUMN_DISPLAY_SIZE), row.display);
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        ASSERT_EQ(SQLDescribeColW(statement, column, nullptr, 0, nullptr, nullptr, &size, &digits, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(digits, row.digits);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS);
}

TEST_F(DriverMetadataTest, AnODBC2ApplicationSeesTheTimestampAndTimeCodesOfODBC2) {
    // The driver called directly: an ODBC 2 environment of its own.
    DriverHandles direct;
    const DriverLibrary& d = direct.fDriver;
    ASSERT_EQ(d.SQLSetEnvAttr(direct.fEnv, SQL_ATTR_ODBC_VERSION, AsPointer(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    ConnectDirect(direct);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, direct.fDbc, &statement), SQL_SUCCESS);
    std::wstring query = L"select c8, c9, c4 from kinds";
    ASSERT_EQ(d.SQLExecDirectW(statement, query.data(), SQL_NTS), SQL_SUCCESS);
    const SQLSMALLINT expected[] = {SQL_TIMESTAMP, SQL_TIME, SQL_INTEGER};
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        SQLSMALLINT type = 0;
        ASSERT_EQ(d.SQLDescribeColW(statement, column, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(type, expected[column - 1]);
        SQLLEN concise = 0;
        ASSERT_EQ(d.SQLColAttributeW(statement, column, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
        EXPECT_EQ(concise, expected[column - 1]);
    }
    EXPECT_EQ(d.SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(d.SQLDisconnect(direct.fDbc), SQL_SUCCESS);
}

} // namespace
} // namespace driver_test
