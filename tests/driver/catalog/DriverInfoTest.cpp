// SQLGetInfo through the iODBC driver manager and through the driver's own entry point, on connections
// to the protocol test server: the answer of every information type, texts cut to the buffer, fixed-size
// answers whatever the buffer length, refused types, and the answers taken from the connection.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace driver_test {
namespace {

// The kind decides which check ExpectAnswer runs and how many bytes InfoBuffer::Number reads: two
// for kInt16, four for kInt32.
enum class EKind { kText, kInt16, kInt32 };

/// The answer of one information type.
struct Answer {
    // Only a label for failure traces. The number in fType is what is asked for, so a label need
    // not be a macro name, as "SQL_OJ_CAPABILITIES of ODBC 2" shows.
    const char* fName;
    SQLUSMALLINT fType;
    EKind fKind;
    // The expected value of both integer kinds, a 16-bit one widened to 32 bits so that one
    // comparison serves both. Zero and unused for texts.
    uint32_t fNumber;
    // The expected characters without the terminator. Empty and unused for numbers.
    std::wstring fText;
};

// These three builders set the kind together with the member it uses and leave the other one zero
// or empty, so a table row cannot pair a text with an integer kind.
Answer Text(const char* name, SQLUSMALLINT type, std::wstring text) { return {name, type, EKind::kText, 0, text}; }
Answer Int16(const char* name, SQLUSMALLINT type, uint32_t number) { return {name, type, EKind::kInt16, number, {}}; }
Answer Int32(const char* name, SQLUSMALLINT type, uint32_t number) { return {name, type, EKind::kInt32, number, {}}; }

/// The driver's keywords in their order, comma-joined.
std::wstring Keywords() {
    // Spaces and line breaks only separate the words, so the lines may be wrapped anywhere. The
    // order of the words does count, because the joined text is compared as a whole, and it is not
    // strictly alphabetical: BOOLEAN, BLOB and CLOB come between CATALOG and CHAR. Sorting the
    // list would break the comparison.
    const char* words = R"(
        ABSOLUTE ACTION ADA ADD ALL ALLOCATE ALTER AND ANY ARE AS ASC ASSERTION AT AUTHORIZATION AVG BEGIN
        BETWEEN BIT BIT_LENGTH BOTH BY CASCADE CASCADED CASE CAST CATALOG BOOLEAN BLOB CLOB CHAR CHAR_LENGTH
        CHARACTER CHARACTER_LENGTH CHECK CLOSE COALESCE COLLATE COLLATION COLUMN COMMIT CONNECT CONNECTION
        CONSTRAINT CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE CROSS CURRENT CURRENT_DATE
        CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATE DAY DEALLOCATE DEC DECIMAL DECLARE DEFAULT
        DEFERRABLE DEFERRED DELETE DESC DESCRIBE DESCRIPTOR DIAGNOSTICS DISCONNECT DISTINCT DOMAIN DOUBLE DROP
        ELSE END END-EXEC ESCAPE EXCEPT EXCEPTION EXEC EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FIRST FLOAT
        FOR FOREIGN FORTRAN FOUND FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING HOUR IDENTITY IMMEDIATE IN
        INCLUDE INDEX INDICATOR INITIALLY INPUT INSENSITIVE INSERT INT INTEGER INTERSECT INTERVAL INTO IS
        ISOLATION INT8 INT16 INT32 INT64 KEY LANGUAGE LAST LEADING LEFT LEVEL LIKE LOCAL LOWER LIMIT MATCH MAX
        MIN MINUTE MODULE MONTH NAMES NATIONAL NATURAL NCHAR NEXT NO NONE NOT NULL NULLIF NUMERIC OCTET_LENGTH
        OF ON ONLY OPEN OPTION OR ORDER OUTPUT OVERLAPS PAD PARTIAL PASCAL PLI POSITION PRECISION PREPARE
        PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC READ REAL REFERENCES RELATIVE RESTRICT REVOKE RIGHT
        ROLLBACK ROWS SCHEMA SCROLL SECOND SECTION SELECT SESSION SESSION_USER SET SIZE SMALLINT SOME SPACE SQL
        SQLCA SQLCODE SQLERROR SQLSTATE SQLWARNING SUBSTRING SUM SYSTEM_USER TABLE TEMPORARY THEN TIME
        TIMESTAMP TIMEZONE_HOUR TIMEZONE_MINUTE TEXT TO TRAILING TRANSACTION TRANSLATE TRANSLATION TRIM TRUE
        UNION UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE VALUES VARCHAR VARYING VIEW WHEN WHENEVER
        WHERE WITH WORK WRITE YEAR ZONE)";
    std::istringstream in(words);
    std::string word;
    std::string joined;
    // Extraction skips any run of white space, so the indentation adds nothing to the text. The
    // first word gets no comma and each later one is preceded by one: "ABSOLUTE", then
    // "ABSOLUTE,ACTION".
    while (in >> word)
        joined += (joined.empty() ? "" : ",") + word;
    return Wide(joined);
}

/// Every answer that is the same on every connection of the driver.
std::vector<Answer> ConstantAnswers() {
    // Rows are grouped by kind, and each is asked in a call of its own. The kind matters as much
    // as the value: ExpectAnswer also checks the reported length and that nothing is written past
    // it, so a 32-bit answer listed as Int16 fails even when its low half matches. Rows expecting
    // zero still prove a write, since an untouched buffer reads as 0xA5A5A5A5.
    return {
        Text("SQL_DRIVER_NAME", 6, L"Orvane ODBC x32"),
        Text("SQL_DRIVER_VER", 7, L"17.00.0.0"),
        Text("SQL_SEARCH_PATTERN_ESCAPE", 14, L"\\"),
        Text("SQL_DATABASE_NAME", 16, L""),
        Text("SQL_CATALOG_TERM", 42, L""),
        Text("SQL_SPECIAL_CHARACTERS", 94, L""),
        Text("SQL_DBMS_NAME", 17, L"Orvane"),
        Text("SQL_DBMS_VER", 18, L"17.00.0000.0000"),
        Text("SQL_IDENTIFIER_QUOTE_CHAR", 29, L"`"),
        Text("SQL_SCHEMA_TERM", 39, L"Owner"),
        Text("SQL_PROCEDURE_TERM", 40, L"Procedure"),
        Text("SQL_CATALOG_NAME_SEPARATOR", 41, L"."),
        Text("SQL_TABLE_TERM", 45, L"Table"),
        Text("SQL_KEYWORDS", 89, Keywords()),
        Text("SQL_XOPEN_CLI_YEAR", 10000, L"1995"),
        Text("SQL_ACCESSIBLE_TABLES", 19, L"Y"),
        Text("SQL_ACCESSIBLE_PROCEDURES", 20, L"Y"),
        Text("SQL_EXPRESSIONS_IN_ORDERBY", 27, L"Y"),
        Text("SQL_MULT_RESULT_SETS", 36, L"Y"),
        Text("SQL_INTEGRITY", 73, L"Y"),
        Text("SQL_LIKE_ESCAPE_CLAUSE", 113, L"Y"),
        Text("SQL_DESCRIBE_PARAMETER", 10002, L"Y"),
        Text("SQL_ROW_UPDATES", 11, L"N"),
        Text("SQL_PROCEDURES", 21, L"N"),
        Text("SQL_DATA_SOURCE_READ_ONLY", 25, L"N"),
        Text("SQL_MULTIPLE_ACTIVE_TXN", 37, L"N"),
        Text("SQL_COLUMN_ALIAS", 87, L"N"),
        Text("SQL_ORDER_BY_COLUMNS_IN_SELECT", 90, L"N"),
        Text("SQL_MAX_ROW_SIZE_INCLUDES_LONG", 103, L"N"),
        Text("SQL_NEED_LONG_DATA_LEN", 111, L"N"),
        Text("SQL_CATALOG_NAME", 10003, L"N"),

        Int16("SQL_MAX_DRIVER_CONNECTIONS", 0, 0),
        Int16("SQL_MAX_CONCURRENT_ACTIVITIES", 1, 0),
        Int16("SQL_CONCAT_NULL_BEHAVIOR", 22, 0),
        Int16("SQL_MAX_CURSOR_NAME_LEN", 31, 0),
        Int16("SQL_MAX_CATALOG_NAME_LEN", 34, 0),
        Int16("SQL_FILE_USAGE", 84, 0),
        Int16("SQL_NULL_COLLATION", 85, 0),
        Int16("SQL_MAX_COLUMNS_IN_GROUP_BY", 97, 0),
        Int16("SQL_MAX_COLUMNS_IN_INDEX", 98, 0),
        Int16("SQL_MAX_COLUMNS_IN_ORDER_BY", 99, 0),
        Int16("SQL_MAX_COLUMNS_IN_SELECT", 100, 0),
        Int16("SQL_MAX_COLUMNS_IN_TABLE", 101, 0),
        Int16("SQL_MAX_TABLES_IN_SELECT", 106, 0),
        Int16("SQL_CATALOG_LOCATION", 114, 0),
        Int16("SQL_NON_NULLABLE_COLUMNS", 75, 1),
        Int16("SQL_ACTIVE_ENVIRONMENTS", 116, 1),
        Int16("SQL_ODBC_API_CONFORMANCE", 9, 2),
        Int16("SQL_ODBC_SQL_CONFORMANCE", 15, 2),
        Int16("SQL_CURSOR_COMMIT_BEHAVIOR", 23, 2),
        Int16("SQL_CURSOR_ROLLBACK_BEHAVIOR", 24, 1),
        Int16("SQL_TXN_CAPABLE", 46, 2),
        Int16("SQL_CORRELATION_NAME", 74, 2),
        Int16("SQL_GROUP_BY", 88, 2),
        Int16("SQL_IDENTIFIER_CASE", 28, 4),
        Int16("SQL_QUOTED_IDENTIFIER_CASE", 93, 4),
        Int16("SQL_MAX_COLUMN_NAME_LEN", 30, 30),
        Int16("SQL_MAX_SCHEMA_NAME_LEN", 32, 30),
        Int16("SQL_MAX_TABLE_NAME_LEN", 35, 30),
        Int16("SQL_MAX_USER_NAME_LEN", 107, 30),
        Int16("SQL_MAX_IDENTIFIER_LEN", 10005, 30),
        Int16("SQL_MAX_PROCEDURE_NAME_LEN", 33, 92),

        Int32("SQL_DEFAULT_TXN_ISOLATION", 26, 2),
        Int32("SQL_SCROLL_CONCURRENCY", 43, 0),
        Int32("SQL_SYSTEM_FUNCTIONS", 51, 0),
        Int32("SQL_CONVERT_BINARY", 54, 0),
        Int32("SQL_CONVERT_VARBINARY", 69, 0),
        Int32("SQL_CONVERT_LONGVARBINARY", 71, 0),
        Int32("SQL_STATIC_SENSITIVITY", 83, 0),
        Int32("SQL_SCHEMA_USAGE", 91, 0),
        Int32("SQL_CATALOG_USAGE", 92, 0),
        Int32("SQL_UNION", 96, 0),
        Int32("SQL_MAX_INDEX_SIZE", 102, 0),
        Int32("SQL_MAX_ROW_SIZE", 104, 0),
        Int32("SQL_MAX_STATEMENT_LEN", 105, 0),
        Int32("SQL_MAX_CHAR_LITERAL_LEN", 108, 0),
        Int32("SQL_MAX_BINARY_LITERAL_LEN", 112, 0),
        Int32("SQL_ALTER_DOMAIN", 117, 0),
        Int32("SQL_CONVERT_INTERVAL_YEAR_MONTH", 124, 0),
        Int32("SQL_CREATE_ASSERTION", 127, 0),
        Int32("SQL_CREATE_CHARACTER_SET", 128, 0),
        Int32("SQL_CREATE_COLLATION", 129, 0),
        Int32("SQL_CREATE_DOMAIN", 130, 0),
        Int32("SQL_CREATE_SCHEMA", 131, 0),
        Int32("SQL_CREATE_TRANSLATION", 133, 0),
        Int32("SQL_CREATE_VIEW", 134, 0),
        Int32("SQL_DROP_ASSERTION", 136, 0),
        Int32("SQL_DROP_CHARACTER_SET", 137, 0),
        Int32("SQL_DROP_COLLATION", 138, 0),
        Int32("SQL_DROP_DOMAIN", 139, 0),
        Int32("SQL_DROP_SCHEMA", 140, 0),
        Int32("SQL_DROP_TRANSLATION", 142, 0),
        Int32("SQL_DYNAMIC_CURSOR_ATTRIBUTES2", 145, 0),
        Int32("SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2", 147, 0),
        Int32("SQL_INDEX_KEYWORDS", 148, 0),
        Int32("SQL_INFO_SCHEMA_VIEWS", 149, 0),
        Int32("SQL_KEYSET_CURSOR_ATTRIBUTES2", 151, 0),
        Int32("SQL_SQL92_FOREIGN_KEY_DELETE_RULE", 156, 0),
        Int32("SQL_SQL92_FOREIGN_KEY_UPDATE_RULE", 157, 0),
        Int32("SQL_SQL92_GRANT", 158, 0),
        Int32("SQL_SQL92_REVOKE", 162, 0),
        Int32("SQL_SQL92_ROW_VALUE_CONSTRUCTOR", 163, 0),
        Int32("SQL_STATIC_CURSOR_ATTRIBUTES2", 168, 0),
        Int32("SQL_DTC_TRANSITION_COST", 1750, 0),
        Int32("SQL_ASYNC_MODE", 10021, 0),
        Int32("SQL_MAX_ASYNC_CONCURRENT_STATEMENTS", 10022, 0),
        Int32("SQL_FETCH_DIRECTION", 8, 0xBF),
        Int32("SQL_POS_OPERATIONS", 79, 0x1D),
        Int32("SQL_DROP_TABLE", 141, 1),
        Int32("SQL_DROP_VIEW", 143, 1),
        Int32("SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1", 146, 0x70E41),
        Int32("SQL_PARAM_ARRAY_ROW_COUNTS", 153, SQL_PARC_NO_BATCH),
        Int32("SQL_PARAM_ARRAY_SELECTS", 154, SQL_PAS_NO_SELECT),
        Int32("SQL_CURSOR_SENSITIVITY", 10001, 1),
        Int32("SQL_BATCH_ROW_COUNT", 120, 2),
        Int32("SQL_STANDARD_CLI_CONFORMANCE", 166, 2),
        Int32("SQL_CONVERT_FUNCTIONS", 48, 3),
        Int32("SQL_POSITIONED_STATEMENTS", 80, 0),
        Int32("SQL_BATCH_SUPPORT", 121, 3),
        Int32("SQL_ODBC_INTERFACE_CONFORMANCE", 152, 3),
        Int32("SQL_DDL_INDEX", 170, 3),
        Int32("SQL_INSERT_STATEMENT", 172, 3),
        Int32("SQL_LOCK_TYPES", 78, 1),
        Int32("SQL_SQL92_DATETIME_FUNCTIONS", 155, 7),
        Int32("SQL_SQL_CONFORMANCE", 118, 8),
        Int32("SQL_TXN_ISOLATION_OPTION", 72, 0xA),
        Int32("SQL_GETDATA_EXTENSIONS", 81, 0xF),
        Int32("SQL_SQL92_VALUE_EXPRESSIONS", 165, 0xF),
        Int32("SQL_SUBQUERIES", 95, 0x17),
        Int32("SQL_BOOKMARK_PERSISTENCE", 82, 0x1D),
        Int32("SQL_SCROLL_OPTIONS", 44, 0x1F),
        Int32("SQL_OJ_CAPABILITIES", 115, 0x27),
        Int32("SQL_OJ_CAPABILITIES of ODBC 2", 65003, 0x27),
        Int32("SQL_SQL92_NUMERIC_VALUE_FUNCTIONS", 159, 0x3F),
        Int32("SQL_AGGREGATE_FUNCTIONS", 169, 0x7F),
        Int32("SQL_SQL92_STRING_FUNCTIONS", 164, 0xEE),
        Int32("SQL_SQL92_RELATIONAL_JOIN_OPERATORS", 161, 0x158),
        Int32("SQL_TIMEDATE_ADD_INTERVALS", 109, 0x15F),
        Int32("SQL_TIMEDATE_DIFF_INTERVALS", 110, 0x15F),
        Int32("SQL_CONVERT_CHAR", 56, 0x301),
        Int32("SQL_DATETIME_LITERALS", 119, 0x1007),
        Int32("SQL_CREATE_TABLE", 132, 0x1601),
        Int32("SQL_SQL92_PREDICATES", 160, 0x1F07),
        Int32("SQL_CONVERT_BIGINT", 53, 0x63FB),
        Int32("SQL_CONVERT_DECIMAL", 58, 0x63FB),
        Int32("SQL_CONVERT_DOUBLE", 59, 0x63FB),
        Int32("SQL_CONVERT_FLOAT", 60, 0x63FB),
        Int32("SQL_CONVERT_INTEGER", 61, 0x63FB),
        Int32("SQL_CONVERT_LONGVARCHAR", 62, 0x63FB),
        Int32("SQL_CONVERT_NUMERIC", 63, 0x63FB),
        Int32("SQL_CONVERT_REAL", 64, 0x63FB),
        Int32("SQL_CONVERT_SMALLINT", 65, 0x63FB),
        Int32("SQL_CONVERT_TINYINT", 68, 0x63FB),
        Int32("SQL_CONVERT_VARCHAR", 70, 0x63FB),
        Int32("SQL_CONVERT_BIT", 55, 0x73FB),
        Int32("SQL_CONVERT_DATE", 57, 0x8301),
        Int32("SQL_CONVERT_TIME", 66, 0x163FB),
        Int32("SQL_CONVERT_TIMESTAMP", 67, 0x263FB),
        Int32("SQL_DYNAMIC_CURSOR_ATTRIBUTES1", 144, 0x70E4F),
        Int32("SQL_KEYSET_CURSOR_ATTRIBUTES1", 150, 0x70E4F),
        Int32("SQL_STATIC_CURSOR_ATTRIBUTES1", 167, 0x70E4F),
        Int32("SQL_CONVERT_INTERVAL_DAY_TIME", 123, 1074171),
        Int32("SQL_TIMEDATE_FUNCTIONS", 52, 2072574),
        Int32("SQL_STRING_FUNCTIONS", 50, 16547775),
        Int32("SQL_NUMERIC_FUNCTIONS", 49, 16777215),
    };
}

/// The way SQLGetInfo is reached: through the driver manager or straight into the driver.
enum class EPath { kDriverManager, kDirect };

// GoogleTest appends this to the name of each instance, which must be unique in its suite and made
// of letters, digits or underscores. A test then reads as
// Paths/DriverInfoTest.EveryInformationTypeAnswersItsValue/Direct.
std::string PathName(const ::testing::TestParamInfo<EPath>& info) {
    return info.param == EPath::kDirect ? "Direct" : "DriverManager";
}

/// A big buffer filled with a pattern, to see what a call wrote.
struct InfoBuffer {
    // The size must stay within SQLSMALLINT, at most 32767, because it is passed as the buffer
    // length. It must also hold the longest expected text, the keyword list, which has fewer than
    // 2000 characters and so takes less than 8000 bytes at four bytes a character.
    static constexpr size_t kSize = 16384;
    // The pattern is not zero, so that a written terminator or a zero number differs from bytes
    // nobody touched.
    static constexpr unsigned char kPattern = 0xA5;
    // Each check builds a fresh buffer, so bytes left by an earlier call cannot pass for an
    // answer.
    InfoBuffer() { std::memset(bytes, kPattern, sizeof bytes); }
    /// True when no byte from `from` on was written.
    bool UntouchedFrom(size_t from) const {
        // With `from` at 0 the whole buffer must be untouched. With `from` at kSize or beyond
        // there is nothing to look at and the result is true.
        for (size_t i = from; i < kSize; ++i) {
            if (bytes[i] != kPattern)
                return false;
        }
        return true;
    }
    /// The zero-terminated wide text at the start.
    std::wstring Text() const {
        std::wstring text;
        // The bound keeps the last read inside the buffer when no terminator was written. The text
        // then runs on into pattern characters and fails the comparison instead of reading past
        // the end.
        for (size_t i = 0; i + sizeof(SQLWCHAR) <= kSize; i += sizeof(SQLWCHAR)) {
            SQLWCHAR c;
            // Copying the bytes out avoids reading the byte array through a pointer to another
            // type.
            std::memcpy(&c, bytes + i, sizeof c);
            if (c == 0)
                break;
            text += c;
        }
        return text;
    }
    // Reads only the width of the kind, in the machine's byte order. If a 16-bit answer of 30 were
    // read as four bytes on a little-endian machine, the pattern behind it would turn it into
    // 0xA5A5001E.
    uint32_t Number(EKind kind) const {
        if (kind == EKind::kInt16) {
            SQLUSMALLINT n;
            std::memcpy(&n, bytes, sizeof n);
            return n;
        }
        SQLUINTEGER n;
        std::memcpy(&n, bytes, sizeof n);
        return n;
    }
    // Aligned for the integers that a call may store at the start, because the array alone would
    // promise only byte alignment.
    alignas(8) unsigned char bytes[kSize];
};

/// The protocol test server, a data source "orvane" for it, and an environment and a connection reached
/// through the path of the parameter.
class DriverInfoTest : public ::testing::TestWithParam<EPath> {
protected:
    // Starts the server and describes it in the data source, but opens no handle: each test picks
    // the ODBC version and the moment of connecting. The start comes first because the data source
    // lines are taken from fSetup. A failed start is fatal, and GoogleTest then skips the test
    // body.
    void SetUp() override {
        ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError();
        // The user given here is the one SQL_USER_NAME answers when the connection string is just
        // "DSN=orvane".
        fFiles.WriteOdbcIni("[ODBC Data Sources]\norvane = Orvane\n\n[orvane]\nDriver = Orvane\n" +
                            fSetup.DataSourceLines() + "UID = tester\n");
    }
    // GoogleTest also runs this after a fatal failure in a test, so Close has to cope with handles
    // that were never allocated.
    void TearDown() override { Close(); }

    bool Direct() const { return GetParam() == EPath::kDirect; }

    /// An environment of the ODBC version and a connection in it.
    void Open(SQLINTEGER version = SQL_OV_ODBC3) {
        // The handles belong to the side that made them: the driver manager hands out its own, not
        // the driver's. Each later call on fEnv and fDbc must therefore take the same path. On
        // both paths the version is set before the connection is allocated, as ODBC requires, and
        // it decides some of the answers.
        if (Direct()) {
            ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
            ASSERT_EQ(d.SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, AsPointer(version), 0), SQL_SUCCESS);
            ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
            ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, AsPointer(version), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
        }
    }
    // Frees the connection before the environment, since an environment cannot be freed while it
    // still holds connections.
    void Close() {
        if (fDbc != SQL_NULL_HDBC) {
            // The result is ignored on purpose: a test may end without having connected, or after
            // disconnecting by itself, and the disconnect then fails harmlessly. Freeing the
            // handle must succeed in either case.
            Direct() ? d.SQLDisconnect(fDbc) : SQLDisconnect(fDbc);
            EXPECT_EQ(Direct() ? d.SQLFreeHandle(SQL_HANDLE_DBC, fDbc) : SQLFreeHandle(SQL_HANDLE_DBC, fDbc),
                      SQL_SUCCESS);
            // Clearing the handle turns a second Close into a no-op.
            fDbc = SQL_NULL_HDBC;
        }
        if (fEnv != SQL_NULL_HENV) {
            EXPECT_EQ(Direct() ? d.SQLFreeHandle(SQL_HANDLE_ENV, fEnv) : SQLFreeHandle(SQL_HANDLE_ENV, fEnv),
                      SQL_SUCCESS);
            fEnv = SQL_NULL_HENV;
        }
    }
    /// Opens and connects with the connection string.
    void Connect(const std::string& text = "DSN=orvane", SQLINTEGER version = SQL_OV_ODBC3) {
        Open(version);
        // The call takes a pointer to modifiable characters, so it needs a string of its own
        // rather than a literal.
        std::wstring in = Wide(text);
        // SQL_DRIVER_NOPROMPT keeps the call from opening a dialog, and the null output arguments
        // say that the completed connection string is not wanted.
        const SQLRETURN rc =
            Direct() ? d.SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                     : SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        // SQL_SUCCESS_WITH_INFO fails here too, so a connection that raises a warning does not
        // count as connected. The records are read only when the assertion fails, because the
        // message is not evaluated otherwise.
        ASSERT_EQ(rc, SQL_SUCCESS) << testing::PrintToString(UTF8(Records().empty() ? L"" : Records()[0].fMessage));
    }
    // Asks through the wide entry point, where the buffer length and the returned length of a text
    // count bytes, not characters.
    SQLRETURN Info(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
        return Direct() ? d.SQLGetInfoW(fDbc, type, value, bufferLength, length)
                        : SQLGetInfoW(fDbc, type, value, bufferLength, length);
    }
    // Reading the records neither clears them nor adds any, so a failure message may read them
    // again after a check has done so.
    std::vector<Diagnostic> Records() {
        return ReadDiagnostics(Direct() ? d.SQLGetDiagRecW : &::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc);
    }
    /// The connection holds exactly one record of the state, or none without one.
    void ExpectOnly(const wchar_t* state) {
        // Call this straight after the call under test, because the next ODBC function on the same
        // connection discards these records.
        const std::vector<Diagnostic> records = Records();
        if (state == nullptr) {
            EXPECT_TRUE(records.empty()) << UTF8(records.empty() ? L"" : records[0].fMessage);
            return;
        }
        // Fatal, because the next line reads the first record and must not run on an empty list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fState, state);
    }
    /// Asks for the answer with a buffer of plenty and checks its value, its length and the bytes written.
    void ExpectAnswer(const Answer& answer) {
        SCOPED_TRACE(answer.fName);
        InfoBuffer buffer;
        // No answer has a negative length, so -99 left in place shows that the call did not set
        // it.
        SQLSMALLINT length = -99;
        ASSERT_EQ(Info(answer.fType, buffer.bytes, SQLSMALLINT(InfoBuffer::kSize), &length), SQL_SUCCESS)
            << UTF8(Records().empty() ? L"" : Records()[0].fMessage);
        // An answer that fits must not leave a warning behind, even though the return code was
        // already plain success.
        ExpectOnly(nullptr);
        switch (answer.fKind) {
        case EKind::kText:
            EXPECT_EQ(buffer.Text(), answer.fText);
            // For the 15 characters of "Orvane ODBC x32" at four bytes each, the length is 60 and
            // the terminator takes bytes 60 to 63. Nothing may be written from byte 64 on.
            EXPECT_EQ(length, SQLSMALLINT(answer.fText.size() * sizeof(SQLWCHAR))) << "bytes, terminator excluded";
            EXPECT_TRUE(buffer.UntouchedFrom((answer.fText.size() + 1) * sizeof(SQLWCHAR)));
            break;
        case EKind::kInt16:
            EXPECT_EQ(buffer.Number(answer.fKind), answer.fNumber);
            EXPECT_EQ(length, 2);
            // Catches an answer stored as 32 bits where the type has 16: its value could still
            // read correctly, but bytes 2 and 3 would be overwritten.
            EXPECT_TRUE(buffer.UntouchedFrom(2));
            break;
        case EKind::kInt32:
            EXPECT_EQ(buffer.Number(answer.fKind), answer.fNumber);
            EXPECT_EQ(length, 4);
            EXPECT_TRUE(buffer.UntouchedFrom(4));
            break;
        }
    }

    // Members are destroyed in reverse order, so the server setup goes before the folder. TearDown
    // runs ahead of both and closes the connection while the server setup still exists.
    DataSourceFolder fFiles;
    ServerSetup fSetup;
    const DriverLibrary& d = DriverLibrary::Get();
    // A null handle means "not allocated", which is how Close knows what there is to free.
    SQLHENV fEnv = SQL_NULL_HENV;
    SQLHDBC fDbc = SQL_NULL_HDBC;
};

TEST_P(DriverInfoTest, EveryInformationTypeAnswersItsValue) {
    Connect();
    // Assertions inside ExpectAnswer leave only that function, so one wrong answer does not keep
    // the rest from being checked. The label in the trace tells which one failed.
    for (const Answer& answer : ConstantAnswers())
        ExpectAnswer(answer);
    // The port is known only once the server has started, so this answer cannot stand in the
    // constant table.
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(fSetup.GetServer().GetPort());
    // These depend on the data source, its user or the ODBC version. The last kind shows in the
    // test below, where an ODBC 2 environment gets "02.00" instead of "03.52" and 0x3 instead of
    // 0x28.
    std::vector<Answer> fromConnection = {
        Text("SQL_DATA_SOURCE_NAME", 2, L"orvane"), Text("SQL_SERVER_NAME", 13, server),
        Text("SQL_USER_NAME", 47, L"tester"),       Text("SQL_DRIVER_ODBC_VER", 77, L"03.52"),
        Text("SQL_COLLATION_SEQ", 10004, L"UTF-8"), Int32("SQL_ALTER_TABLE", 86, 0x28),
    };
    // The driver manager answers SQL_ODBC_VER with its own version.
    if (Direct())
        fromConnection.push_back(Text("SQL_ODBC_VER", 10, L"03.52.0000"));
    for (const Answer& answer : fromConnection)
        ExpectAnswer(answer);
}

TEST_P(DriverInfoTest, AnODBC2EnvironmentGetsTheODBC2Answers) {
    Connect("DSN=orvane", SQL_OV_ODBC2);
    ExpectAnswer(Text("SQL_DRIVER_ODBC_VER", 77, L"02.00"));
    ExpectAnswer(Int32("SQL_ALTER_TABLE", 86, 0x3));
    if (Direct())
        ExpectAnswer(Text("SQL_ODBC_VER", 10, L"02.00.0000"));
}

TEST_P(DriverInfoTest, TextsAreCutToWholeCharactersAndGiveTheirWholeLength) {
    Connect();
    const std::wstring name = L"Orvane ODBC x32";
    // 15 characters of four bytes make 60, the length every row must report however little was
    // written.
    const SQLSMALLINT whole = SQLSMALLINT(name.size() * sizeof(SQLWCHAR));
    // Two members describe the written part because zero characters can mean two things: a lone
    // terminator or nothing at all.
    struct Row {
        const char* fName;
        SQLSMALLINT fBufferLength;
        bool fCut;
        size_t fCharacters; // written before the terminator
        bool fWritten;      // a terminator at least
    };
    // The buffer length is rounded down to whole characters and one place is kept for the
    // terminator. 64 bytes hold all 15 characters, while 60 and 63 both give 15 places and so 14
    // characters. 8 bytes hold one character, 4 only the terminator, and 3 or 0 have no room even
    // for that.
    const Row rows[] = {
        {"room for the text and its terminator", SQLSMALLINT(whole + 4), false, name.size(), true},
        {"no room for the terminator", whole, true, name.size() - 1, true},
        {"a length between whole characters", SQLSMALLINT(whole + 3), true, name.size() - 1, true},
        {"room for one character", 8, true, 1, true},
        {"room for the terminator alone", 4, true, 0, true},
        {"less than one character", 3, true, 0, false},
        {"no room at all", 0, true, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        InfoBuffer buffer;
        SQLSMALLINT length = -99;
        EXPECT_EQ(Info(SQL_DRIVER_NAME, buffer.bytes, row.fBufferLength, &length),
                  row.fCut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        // 01004 is the state for text cut on the right. It is expected even when nothing was
        // written, since the caller still lacks the text.
        ExpectOnly(row.fCut ? L"01004" : nullptr);
        EXPECT_EQ(length, whole) << "the whole text's length";
        if (row.fWritten) {
            EXPECT_EQ(buffer.Text(), name.substr(0, row.fCharacters));
            // With 63 bytes the 14 characters and the terminator end at byte 60, so the three
            // spare bytes must keep the pattern, as must everything behind the buffer.
            EXPECT_TRUE(buffer.UntouchedFrom((row.fCharacters + 1) * sizeof(SQLWCHAR)));
        } else {
            EXPECT_TRUE(buffer.UntouchedFrom(0)) << "nothing before or in a buffer without room";
        }
    }
}

TEST_P(DriverInfoTest, ANullBufferGivesTheLengthAlone) {
    Connect();
    // Texts report their bytes without the terminator, and numbers report their width: two for the
    // 16-bit type, four for the 32-bit one.
    const struct {
        SQLUSMALLINT fType;
        SQLSMALLINT fLength;
    } rows[] = {{SQL_DRIVER_NAME, 60},
                {SQL_KEYWORDS, SQLSMALLINT(Keywords().size() * 4)},
                {SQL_TXN_CAPABLE, 2},
                {SQL_GETDATA_EXTENSIONS, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fType);
        // Without a buffer its length must not matter. 0 is too small for any of these answers and
        // 400 is too small for the keyword list, yet neither may count as a cut text.
        for (const SQLSMALLINT bufferLength : {SQLSMALLINT(0), SQLSMALLINT(400)}) {
            SQLSMALLINT length = -99;
            EXPECT_EQ(Info(row.fType, nullptr, bufferLength, &length), SQL_SUCCESS);
            ExpectOnly(nullptr);
            EXPECT_EQ(length, row.fLength);
        }
    }
}

TEST_P(DriverInfoTest, FixedSizeAnswersAreWrittenWholeWhateverTheBufferLength) {
    Connect();
    // 0 and 1 are too short for either number, and 2 is enough for the 16-bit one only. The
    // outcome must be the same for each of them.
    std::vector<SQLSMALLINT> lengths = {0, 1, 2};
    // The driver manager refuses a negative length before the driver sees it.
    if (Direct())
        lengths.push_back(-1);
    for (const SQLSMALLINT bufferLength : lengths) {
        SCOPED_TRACE(bufferLength);
        for (const Answer& answer : {Int16("SQL_TXN_CAPABLE", 46, 2), Int32("SQL_GETDATA_EXTENSIONS", 81, 0xF)}) {
            SCOPED_TRACE(answer.fName);
            InfoBuffer buffer;
            SQLSMALLINT length = -99;
            EXPECT_EQ(Info(answer.fType, buffer.bytes, bufferLength, &length), SQL_SUCCESS);
            ExpectOnly(nullptr);
            EXPECT_EQ(buffer.Number(answer.fKind), answer.fNumber);
            // The width follows from the kind, not from the buffer length: with a length of 1 the
            // 32-bit answer still fills four bytes, and not a byte more.
            const size_t width = answer.fKind == EKind::kInt16 ? 2 : 4;
            EXPECT_EQ(length, SQLSMALLINT(width));
            EXPECT_TRUE(buffer.UntouchedFrom(width));
        }
    }
}

TEST_P(DriverInfoTest, TypesTheDriverDoesNotAnswerAreRefusedWithoutWriting) {
    Connect();
    struct Row {
        const char* fName;
        SQLUSMALLINT fType;
        bool fManagerAnswers; // the driver manager answers it without asking the driver
    };
    // The numbers are spread over the range. Some lie right beside answered ones, as 38 does
    // between 37 and 39; 200 falls in the gap between 172 and 1750, and 10006 in the one between
    // 10005 and 10021. 65535 is the largest value the argument can hold.
    const Row rows[] = {
        {"SQL_DRIVER_HDBC", 3, true},
        {"SQL_DRIVER_HENV", 4, true},
        {"SQL_DRIVER_HSTMT", 5, true},
        {"SQL_ODBC_SAG_CLI_CONFORMANCE", 12, false},
        {"SQL_OUTER_JOINS", 38, false},
        {"SQL_DRIVER_HLIB", 76, true},
        {"SQL_CONVERT_WCHAR", 122, false},
        {"SQL_CONVERT_WLONGVARCHAR", 125, false},
        {"SQL_CONVERT_WVARCHAR", 126, false},
        {"SQL_DRIVER_HDESC", 135, false},
        {"SQL_DM_VER", 171, true},
        {"a number between the driver's", 200, false},
        {"a number past the driver's", 10006, false},
        {"the last number", 65535, false},
    };
    for (const Row& row : rows) {
        // Through the driver manager these would show its own answer rather than the driver's
        // refusal, so they are checked only on the direct path.
        if (row.fManagerAnswers && !Direct())
            continue;
        SCOPED_TRACE(row.fName);
        InfoBuffer buffer;
        SQLSMALLINT length = -99;
        // 64 bytes would be room enough for a number or a handle, so the refusal can only come
        // from the type. HY096 is the state for an information type out of range.
        EXPECT_EQ(Info(row.fType, buffer.bytes, 64, &length), SQL_ERROR);
        ExpectOnly(L"HY096");
        // A refused call leaves the caller's length as it was, not zero.
        EXPECT_EQ(length, -99);
        EXPECT_TRUE(buffer.UntouchedFrom(0));
    }
}

// Runs each test of this fixture once per path. The fixtures derived from it below do not inherit
// these tests and have suites of their own.
INSTANTIATE_TEST_SUITE_P(Paths, DriverInfoTest, ::testing::Values(EPath::kDriverManager, EPath::kDirect), PathName);

/// Straight into the driver: what the driver manager does not let through, and a connection that answers
/// before it is connected and after it disconnected.
class DriverInfoDirectTest : public DriverInfoTest {};

TEST_P(DriverInfoDirectTest, ANegativeLengthForATextIsRefused) {
    // The driver manager refuses a negative length itself.
    Connect();
    InfoBuffer buffer;
    SQLSMALLINT length = -99;
    // Only texts care about the sign: the fixed-size test passes -1 on this same path and gets its
    // number. Here the call must fail without touching the buffer or the length.
    EXPECT_EQ(Info(SQL_DRIVER_NAME, buffer.bytes, -4, &length), SQL_ERROR);
    ExpectOnlyRecord(SQL_HANDLE_DBC, fDbc, L"HY090", L"You provided a minus buffer length.");
    EXPECT_EQ(length, -99);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_P(DriverInfoDirectTest, TheConnectionsAnswersFollowItsState) {
    // Allocates the handles without connecting, because the first row asks a connection that has
    // never been connected.
    Open();
    // One step in the life of a single connection: what to do first, then the four answers
    // expected in the state it leads to.
    struct Row {
        const char* fName;
        std::string fConnectionString; // empty: the state left by the row before
        bool fDisconnectFirst;
        std::wstring fDataSource;
        std::wstring fServer;
        std::wstring fUser;
        std::wstring fCollation;
    };
    const std::wstring port = std::to_wstring(fSetup.GetServer().GetPort());
    // Lets the last row reach the same server without naming a data source.
    const std::string server = fSetup.ConnectionAttributes();
    // The rows run in order and build on each other. Disconnecting brings back the default data
    // source and server and the empty user, but the character set of the last connection stays:
    // the third row still answers MAC ROMAN. The fourth row connects without naming a character
    // set and gets UTF-8 again, so the setting does not carry over into a new connection.
    const Row rows[] = {
        {"not connected yet", "", false, L"DEFAULT", L"127.0.0.1:19812", L"", L"UTF-8"},
        {"a data source, a user beyond the basic plane, another character set",
         "DSN=orvane;UID=t\xF0\x9F\x98\x80r;CharsEncoding=MacRoman", false, L"orvane", L"127.0.0.1:" + port,
         L"t\U0001F600r", L"MAC ROMAN"},
        {"disconnected", "", true, L"DEFAULT", L"127.0.0.1:19812", L"", L"MAC ROMAN"},
        {"no data source", "DRIVER={Orvane};" + server + "UID=other", false, L"DEFAULT", L"127.0.0.1:" + port, L"other",
         L"UTF-8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // Done before any connect, so that a row could ask for both. In the table the disconnected
        // row has an empty string and stays disconnected.
        if (row.fDisconnectFirst) {
            ASSERT_EQ(d.SQLDisconnect(fDbc), SQL_SUCCESS);
        }
        if (!row.fConnectionString.empty()) {
            std::wstring in = Wide(row.fConnectionString);
            ASSERT_EQ(d.SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                      SQL_SUCCESS);
        }
        // The types are asked by number and each answer is checked in full, so this also proves
        // that an unconnected connection returns plain success and leaves no record.
        ExpectAnswer(Text("SQL_DATA_SOURCE_NAME", 2, row.fDataSource));
        ExpectAnswer(Text("SQL_SERVER_NAME", 13, row.fServer));
        ExpectAnswer(Text("SQL_USER_NAME", 47, row.fUser));
        ExpectAnswer(Text("SQL_COLLATION_SEQ", 10004, row.fCollation));
        // Constants do not wait for a connection.
        ExpectAnswer(Text("SQL_DRIVER_NAME", 6, L"Orvane ODBC x32"));
    }
}

TEST_P(DriverInfoDirectTest, TextsOfTheConnectionAreCutByCharactersAndTheirLengthFitsSixteenBits) {
    Open();
    struct Row {
        const char* fName;
        std::string fUser; // UTF-8
        SQLSMALLINT fBufferLength;
        std::wstring fWritten;
        SQLSMALLINT fLength;
    };
    // In the first row three characters need 16 bytes with the terminator, so 12 bytes hold two
    // characters and the terminator, and the length is 3 * 4 = 12. In the second row 9000 * 4 =
    // 36000 does not fit a signed 16-bit length. The answer is 32764, or 8191 * 4, the largest
    // multiple of four up to 32767.
    const Row rows[] = {
        {"a character beyond the basic plane is one character", "t\xF0\x9F\x98\x80r", 12, L"t\U0001F600", 12},
        {"a length beyond 16 bits says the most whole characters it can", std::string(9000, 'u'), 16, L"uuu", 32764},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        std::wstring in = Wide("DSN=orvane;UID=" + row.fUser);
        ASSERT_EQ(d.SQLDriverConnectW(fDbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        InfoBuffer buffer;
        SQLSMALLINT length = 0;
        EXPECT_EQ(d.SQLGetInfoW(fDbc, SQL_USER_NAME, buffer.bytes, row.fBufferLength, &length), SQL_SUCCESS_WITH_INFO);
        ExpectOnly(L"01004");
        EXPECT_EQ(buffer.Text(), row.fWritten);
        // Both buffer lengths are multiples of four and the cut text fills them to the end with
        // its terminator, so the first untouched byte is the one at the buffer length.
        EXPECT_TRUE(buffer.UntouchedFrom(size_t(row.fBufferLength)));
        EXPECT_EQ(length, row.fLength);
        // Both rows use the same handle, and a connected one cannot be connected again.
        ASSERT_EQ(d.SQLDisconnect(fDbc), SQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DriverInfoDirectTest, ::testing::Values(EPath::kDirect), PathName);

/// An application of narrow text gets the driver's wide answers converted by the driver manager.
class DriverInfoNarrowTest : public DriverInfoTest {};

TEST_P(DriverInfoNarrowTest, NarrowApplicationsGetTheTextsInTheirCharacters) {
    Connect();
    // A short text, the longest one and a single character. All of them are ASCII, so each
    // character takes one byte in the narrow answer.
    for (const Answer& answer : {Text("SQL_DRIVER_NAME", 6, L"Orvane ODBC x32"), Text("SQL_KEYWORDS", 89, Keywords()),
                                 Text("SQL_IDENTIFIER_QUOTE_CHAR", 29, L"`")}) {
        SCOPED_TRACE(answer.fName);
        // The driver manager asks the driver for four bytes a character, counted in 16 bits.
        char text[4096] = {};
        // At four bytes a character a buffer of 4096 becomes 16384, which still fits a signed
        // 16-bit count. From 8192 characters on it would be 32768 and no longer fit.
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLGetInfo(fDbc, answer.fType, text, sizeof text, &length), SQL_SUCCESS)
            << UTF8(Records().empty() ? L"" : Records()[0].fMessage);
        EXPECT_EQ(Wide(text), answer.fText);
        // Here the length counts narrow characters: 15 for the driver's name, where the wide call
        // reports 60.
        EXPECT_EQ(length, SQLSMALLINT(answer.fText.size()));
    }
    SQLUSMALLINT number = 0;
    // Numbers pass through unconverted. A buffer length of 0 and a null length pointer are both
    // allowed for them.
    EXPECT_EQ(SQLGetInfo(fDbc, SQL_TXN_CAPABLE, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 2);
}

// Only the driver manager path fits, because the test calls the manager's SQLGetInfo, which needs
// a connection handle that the manager itself made.
INSTANTIATE_TEST_SUITE_P(Paths, DriverInfoNarrowTest, ::testing::Values(EPath::kDriverManager), PathName);

} // namespace
} // namespace driver_test
