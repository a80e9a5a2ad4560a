// Environment, connection, statement and descriptor header attributes through the driver's own entry
// points (dlopen): defaults, widths, write rules and their messages.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace driver_test {
namespace {

// Checks attributes by tables: a test lists rows of expected defaults or writes, and
// ExpectDefaults or ExpectWrites runs them through small lambdas that bind the driver's get and
// set functions to one handle. Rows of a write table run in order on the same handle, so a row can
// depend on the value an earlier one left behind. Tests of connection defaults and write rules use
// a separate unconnected handle, while the others work on the connected handles of the fixture.
// Strings, stored statement values, the shared query time-out and descriptor fields have loops or
// steps of their own.
class DriverAttributesTest : public ::testing::Test {
protected:
    SQLHSTMT NewStatement() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value. After a failure the caller goes on with whatever handle the driver left.
        EXPECT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &statement), SQL_SUCCESS);
        return statement;
    }

    ConnectedDriverHandles h;
    // Refers into h, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    const DriverLibrary& d = h.fDriver;
};

/// A default of an attribute and the width ODBC gives it.
struct Default {
    SQLINTEGER attribute;
    // Bytes the driver must write into the buffer, which is also the length it must report, except
    // for the query time-out of a statement.
    size_t width;
    int64_t value;
};

/// A write of an attribute: what it answers, with which record, and what reads back.
struct Write {
    const char* name;
    SQLINTEGER attribute;
    // Wide enough for plain numbers and for addresses alike. AsPointer turns it into the pointer
    // argument that the ODBC setters take.
    int64_t value;
    SQLRETURN rc;
    // Null in the rows that expect SQL_SUCCESS, where there is no record to describe.
    const wchar_t* state;
    const wchar_t* specific;
    // The value expected after the write: the written one, the one kept from before, one the
    // driver put in its place, or one of the two markers below.
    int64_t readBack;
};

/// Reads one attribute into a buffer of the given length, with an optional length output.
using ReadAttribute = std::function<SQLRETURN(SQLINTEGER attribute, void* buffer, SQLINTEGER* length)>;
/// Writes one attribute.
using WriteAttribute = std::function<SQLRETURN(SQLINTEGER attribute, SQLPOINTER value)>;

/// A read-back that is not a value: the application cannot read the attribute ...
constexpr int64_t kReadRefused = INT64_MIN;
/// ... or can, and its value is not the one written.
constexpr int64_t kReadNotChecked = INT64_MIN + 1;

/// Each default with its width: the bytes written and the length given back (the query time-out of a
/// statement is the connection's, and its length is not written).
void ExpectDefaults(const Default* rows, size_t count, bool ofStatement, const ReadAttribute& read) {
    for (size_t i = 0; i < count; ++i) {
        const Default& row = rows[i];
        SCOPED_TRACE(row.attribute);
        // A new buffer for each row, so that Written counts only the bytes of this read.
        PatternBuffer buffer;
        // No valid length is negative, so a remaining -1 shows that the driver did not touch the
        // output.
        SQLINTEGER length = -1;
        // Fatal, since the checks below would otherwise judge a buffer that the driver never
        // filled.
        ASSERT_EQ(read(row.attribute, buffer.bytes, &length), SQL_SUCCESS);
        EXPECT_EQ(buffer.Written(), row.width);
        // Only the statement's read of the time-out leaves the length alone. The same attribute
        // read from a connection reports its 8 bytes, which is why the caller has to say which
        // handle it tests.
        if (ofStatement && row.attribute == SQL_ATTR_QUERY_TIMEOUT) {
            EXPECT_EQ(length, -1);
        } else {
            EXPECT_EQ(size_t(length), row.width);
        }
        EXPECT_EQ(buffer.Value(), row.value);
    }
}

/// Each write with its answer and its record, then the value read back.
void ExpectWrites(SQLSMALLINT type, SQLHANDLE handle, const Write* rows, size_t count, const WriteAttribute& write,
                  const ReadAttribute& read) {
    for (size_t i = 0; i < count; ++i) {
        const Write& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(write(row.attribute, AsPointer(row.value)), row.rc);
        // Must come before the read below: a further call on the same handle replaces the records
        // that the write left.
        ExpectOnlyRecord(type, handle, row.state, row.specific);
        PatternBuffer buffer;
        const SQLRETURN rc = read(row.attribute, buffer.bytes, nullptr);
        // The buffer is not looked at here, as a refused read delivers no value.
        if (row.readBack == kReadRefused) {
            EXPECT_EQ(rc, SQL_ERROR) << "the application cannot read it either";
        } else if (row.readBack == kReadNotChecked) {
            EXPECT_EQ(rc, SQL_SUCCESS);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_EQ(buffer.Value(), row.readBack) << "a refused value leaves the attribute as it was";
        }
    }
}

// The defaults are read first, because the write rows change the same environment.
TEST_F(DriverAttributesTest, EnvironmentDefaultsAndWriteRules) {
    const Default defaults[] = {
        {SQL_ATTR_ODBC_VERSION, 4, 3},
        {SQL_ATTR_CONNECTION_POOLING, 4, 0},
        {SQL_ATTR_CP_MATCH, 4, 0},
        {SQL_ATTR_OUTPUT_NTS, 4, 1},
    };
    const ReadAttribute read = [&](SQLINTEGER attribute, void* buffer, SQLINTEGER* length) {
        return d.SQLGetEnvAttr(h.fEnv, attribute, buffer, 0, length);
    };
    ExpectDefaults(defaults, std::size(defaults), false, read);
    // The order matters. Version 2 is stored, version 4 is refused and so still reads 2, and
    // version 3 then restores the default. Where the driver substitutes a value it answers
    // SQL_SUCCESS_WITH_INFO with 01S02, and the read-back is the substitute: pooling on reads 0,
    // and no terminators reads 1.
    const Write writes[] = {
        {"version 2", SQL_ATTR_ODBC_VERSION, 2, SQL_SUCCESS, nullptr, nullptr, 2},
        {"version 4", SQL_ATTR_ODBC_VERSION, 4, SQL_ERROR, L"HY024",
         L"Available are: SQL_OV_ODBC3=3 or SQL_OV_ODBC2=2.", 2},
        {"version 3", SQL_ATTR_ODBC_VERSION, 3, SQL_SUCCESS, nullptr, nullptr, 3},
        {"pooling off", SQL_ATTR_CONNECTION_POOLING, 0, SQL_SUCCESS, nullptr, nullptr, 0},
        {"pooling on", SQL_ATTR_CONNECTION_POOLING, 1, SQL_SUCCESS_WITH_INFO, L"01S02",
         L"No connecting pooling supported: Changed for SQL_CP_OFF.", 0},
        {"relaxed match", SQL_ATTR_CP_MATCH, 1, SQL_SUCCESS_WITH_INFO, L"01S02",
         L"No connection pooling supported: Changed for SQL_CP_STRICT_MATCH.", 0},
        {"no terminators", SQL_ATTR_OUTPUT_NTS, 0, SQL_SUCCESS_WITH_INFO, L"01S02",
         L"SQL_TRUE assumed for SQL_ATTR_OUTPUT_NTS", 1},
        {"terminators", SQL_ATTR_OUTPUT_NTS, 1, SQL_SUCCESS, nullptr, nullptr, 1},
    };
    ExpectWrites(
        SQL_HANDLE_ENV, h.fEnv, writes, std::size(writes),
        [&](SQLINTEGER attribute, SQLPOINTER value) { return d.SQLSetEnvAttr(h.fEnv, attribute, value, 0); }, read);
}

TEST_F(DriverAttributesTest, UnknownAttributesAndMissingBuffersAreRefused) {
    SQLINTEGER value = 0;
    EXPECT_EQ(d.SQLSetEnvAttr(h.fEnv, 999, AsPointer(1), 0), SQL_ERROR);
    // Uses at, so that a missing record fails the test with an exception instead of reading past
    // the end of the vector.
    EXPECT_EQ(ReadDiagnostics(SQL_HANDLE_ENV, h.fEnv).at(0).fMessage,
              Message(L"Invalid attribute/option identifier", L"CSQLHandle:_GetAvailableAttribute"));
    // A read that finds no attribute says so twice: the unknown identifier, then the failed read.
    EXPECT_EQ(d.SQLGetEnvAttr(h.fEnv, 999, &value, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_ENV, h.fEnv), L"HY001 HY092");
    EXPECT_EQ(d.SQLGetConnectAttrW(h.fDbc, 4242, &value, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, h.fDbc), L"HY001 HY092");
    // An arbitrary value that no read delivers, to show below that the failed call leaves the
    // length output alone.
    SQLINTEGER length = -5;
    // Only the value buffer is missing. The attribute is known and the length output valid, so the
    // refusal can only come from the null buffer.
    EXPECT_EQ(d.SQLGetEnvAttr(h.fEnv, SQL_ATTR_ODBC_VERSION, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(ReadDiagnostics(SQL_HANDLE_ENV, h.fEnv).at(0).fMessage,
              Message(L"Invalid use of null pointer", L"NULL attribute recipe"));
    EXPECT_EQ(length, -5) << "no length after a failed read";
}

TEST_F(DriverAttributesTest, ConnectionDefaultsHaveTheirODBCWidths) {
    // A connection before it connects.
    DriverHandles unconnected;
    // The query time-out, asynchronous mode, cursor library and quiet mode take 8 bytes, the
    // others 4. The 8 stands for the size of SQLULEN and of a pointer, so the table holds for a
    // 64-bit build. A connection that was never opened reads as dead, hence the 1 for
    // SQL_ATTR_CONNECTION_DEAD.
    const Default defaults[] = {
        {SQL_ATTR_QUERY_TIMEOUT, 8, 240},     {SQL_ATTR_ACCESS_MODE, 4, 0},
        {SQL_ATTR_ASYNC_ENABLE, 8, 0},        {SQL_ATTR_AUTO_IPD, 4, 0},
        {SQL_ATTR_AUTOCOMMIT, 4, 1},          {SQL_ATTR_CONNECTION_DEAD, 4, 1},
        {SQL_ATTR_CONNECTION_TIMEOUT, 4, 30}, {SQL_ATTR_LOGIN_TIMEOUT, 4, 30},
        {SQL_ATTR_METADATA_ID, 4, 1},         {SQL_ATTR_ODBC_CURSORS, 8, 2},
        {SQL_ATTR_PACKET_SIZE, 4, 131072},    {SQL_ATTR_TRACE, 4, 0},
        {SQL_ATTR_TRANSLATE_OPTION, 4, 0},    {SQL_ATTR_TXN_ISOLATION, 4, 0},
        {SQL_ATTR_QUIET_MODE, 8, 0},
    };
    ExpectDefaults(defaults, std::size(defaults), false, [&](SQLINTEGER attribute, void* buffer, SQLINTEGER* length) {
        return d.SQLGetConnectAttrW(unconnected.fDbc, attribute, buffer, 0, length);
    });
    // The ODBC 2 call has no length arguments, so the variable must have the attribute's own width
    // of 4 bytes. It has to find the same default of 30 as the row above.
    SQLUINTEGER timeout = 0;
    EXPECT_EQ(d.SQLGetConnectOptionW(unconnected.fDbc, SQL_LOGIN_TIMEOUT, &timeout), SQL_SUCCESS);
    EXPECT_EQ(timeout, 30u);
}

TEST_F(DriverAttributesTest, ConnectionWriteRules) {
    // A connection before it connects.
    DriverHandles unconnected;
    // Only its address is used, as a pointer value that a cut to 32 bits would be likely to
    // change.
    int quiet = 0;
    // SQL_SUCCESS does not always mean that the value was taken: connection dead and metadata id
    // still read 1 after a write of 0. Packet sizes are brought into a range, so 0 becomes 1,
    // 4294967295 becomes 1048576, and 5000 stays. Autocommit 2 reads 0 and not the default 1,
    // because the row before it switched autocommit off.
    const Write writes[] = {
        {"query time-out", SQL_ATTR_QUERY_TIMEOUT, 17, SQL_SUCCESS, nullptr, nullptr, 17},
        {"async on", SQL_ATTR_ASYNC_ENABLE, 1, SQL_ERROR, L"HYC00",
         L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.", 0},
        {"async off", SQL_ATTR_ASYNC_ENABLE, 0, SQL_SUCCESS, nullptr, nullptr, 0},
        {"autocommit off", SQL_ATTR_AUTOCOMMIT, 0, SQL_SUCCESS, nullptr, nullptr, 0},
        {"autocommit 2", SQL_ATTR_AUTOCOMMIT, 2, SQL_SUCCESS_WITH_INFO, L"01S02",
         L"SQL_ATTR_AUTOCOMMIT not changed as you provided an unavailable value for it.", 0},
        {"connection dead", SQL_ATTR_CONNECTION_DEAD, 0, SQL_SUCCESS, nullptr, nullptr, 1},
        {"metadata id off", SQL_ATTR_METADATA_ID, 0, SQL_SUCCESS, nullptr, nullptr, 1},
        {"packet size 0", SQL_ATTR_PACKET_SIZE, 0, SQL_SUCCESS, nullptr, nullptr, 1},
        {"packet size all ones", SQL_ATTR_PACKET_SIZE, 4294967295LL, SQL_SUCCESS, nullptr, nullptr, 1048576},
        {"packet size 5000", SQL_ATTR_PACKET_SIZE, 5000, SQL_SUCCESS, nullptr, nullptr, 5000},
        {"login time-out", SQL_ATTR_LOGIN_TIMEOUT, 7, SQL_SUCCESS, nullptr, nullptr, 7},
        {"connection time-out", SQL_ATTR_CONNECTION_TIMEOUT, 9, SQL_SUCCESS, nullptr, nullptr, 9},
        {"read only", SQL_ATTR_ACCESS_MODE, 1, SQL_SUCCESS, nullptr, nullptr, 1},
        {"automatic IPD", SQL_ATTR_AUTO_IPD, 1, SQL_SUCCESS, nullptr, nullptr, 1},
        {"trace", SQL_ATTR_TRACE, 1, SQL_SUCCESS, nullptr, nullptr, 1},
        {"translate option", SQL_ATTR_TRANSLATE_OPTION, 3, SQL_SUCCESS, nullptr, nullptr, 3},
        {"isolation", SQL_ATTR_TXN_ISOLATION, 8, SQL_SUCCESS, nullptr, nullptr, 8},
        {"cursors", SQL_ATTR_ODBC_CURSORS, 0, SQL_SUCCESS, nullptr, nullptr, 0},
        {"quiet mode", SQL_ATTR_QUIET_MODE, int64_t(intptr_t(&quiet)), SQL_SUCCESS, nullptr, nullptr,
         int64_t(intptr_t(&quiet))},
    };
    ExpectWrites(
        SQL_HANDLE_DBC, unconnected.fDbc, writes, std::size(writes),
        [&](SQLINTEGER attribute, SQLPOINTER value) {
            return d.SQLSetConnectAttrW(unconnected.fDbc, attribute, value, 0);
        },
        [&](SQLINTEGER attribute, void* buffer, SQLINTEGER* length) {
            return d.SQLGetConnectAttrW(unconnected.fDbc, attribute, buffer, 0, length);
        });
}

TEST_F(DriverAttributesTest, StringAttributesCopyAndCutByCharacters) {
    // Room for the longest text of the table, five characters and the terminator. An SQLWCHAR has
    // 4 bytes here, on which all byte lengths in this test rest.
    SQLWCHAR out[16];
    SQLINTEGER length = -1;
    // The catalog is still empty at this point. The length must be a written 0, which the -1 set
    // before makes visible.
    ASSERT_EQ(d.SQLGetConnectAttrW(h.fDbc, SQL_ATTR_CURRENT_CATALOG, out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::wstring(out), L"");

    struct Row {
        const char* name;
        const SQLWCHAR* value;
        // In bytes, not characters, or SQL_NTS for a terminated text.
        SQLINTEGER length;
        SQLRETURN rc;
        // Null where the write succeeds, and then no record is looked up.
        const wchar_t* specific;
        const wchar_t* readBack;
    };
    SQLWCHAR text[] = L"abcd\U0001F600";
    // Each row starts from the catalog the previous one left. 8 bytes are two characters and store
    // "ab". The lengths 6, which is no multiple of 4, and 0 are refused and leave "ab" in place. A
    // null text clears the catalog, and its length of 12 is not used to read anything. The emoji
    // is a single SQLWCHAR, so the first row reads back 5 characters or 20 bytes.
    const Row rows[] = {
        {"terminated", text, SQL_NTS, SQL_SUCCESS, nullptr, L"abcd\U0001F600"},
        {"byte length", text, 8, SQL_SUCCESS, nullptr, L"ab"},
        {"odd byte length", text, 6, SQL_ERROR, L"Must be an even >0 buffer length.", L"ab"},
        {"zero length", text, 0, SQL_ERROR, L"Must be an even >0 buffer length.", L"ab"},
        {"no text", nullptr, 12, SQL_SUCCESS, nullptr, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cast is only needed because the ODBC prototype takes a pointer to non-const data.
        EXPECT_EQ(d.SQLSetConnectAttrW(h.fDbc, SQL_ATTR_CURRENT_CATALOG, const_cast<SQLWCHAR*>(row.value), row.length),
                  row.rc);
        if (row.specific != nullptr) {
            EXPECT_EQ(ReadDiagnostics(SQL_HANDLE_DBC, h.fDbc).at(0).fMessage,
                      Message(L"Invalid string or buffer length", row.specific));
        }
        // Wipes the text of the previous row, so that a read which writes nothing cannot pass by
        // leftovers.
        std::memset(out, 0, sizeof out);
        ASSERT_EQ(d.SQLGetConnectAttrW(h.fDbc, SQL_ATTR_CURRENT_CATALOG, out, sizeof out, &length), SQL_SUCCESS);
        EXPECT_EQ(std::wstring(out), row.readBack);
        // Counted in bytes and without the terminator: "ab" gives 8.
        EXPECT_EQ(length, SQLINTEGER(std::wcslen(row.readBack) * sizeof(SQLWCHAR)));
    }

    // Three characters, so each successful read below must report 12 bytes, however much of the
    // text fits.
    ASSERT_EQ(d.SQLSetConnectAttrW(h.fDbc, SQL_ATTR_TRACEFILE, const_cast<SQLWCHAR*>(L"xyz"), SQL_NTS), SQL_SUCCESS);
    struct Read {
        const char* name;
        SQLINTEGER bufferLength;
        SQLRETURN rc;
        const wchar_t* state;
        const wchar_t* specific;
        // Null marks a read that must be refused.
        const wchar_t* text;
    };
    // The terminator takes its place in the buffer: 16 bytes hold "xyz" and the terminator, 8
    // bytes hold "x" and the terminator, 4 bytes only the terminator. 6 bytes are not whole
    // characters, and 2 bytes are less than one, which has a message of its own.
    const Read reads[] = {
        {"whole", 16, SQL_SUCCESS, nullptr, nullptr, L"xyz"},
        {"cut to one character", 8, SQL_SUCCESS_WITH_INFO, L"01004", nullptr, L"x"},
        {"room for the terminator only", 4, SQL_SUCCESS_WITH_INFO, L"01004", nullptr, L""},
        {"not whole characters", 6, SQL_ERROR, L"HY090",
         L"Must be an even buffer length ((charLength+1)*sizeof(SQLWCHAR)).", nullptr},
        {"below one character", 2, SQL_ERROR, L"HY090", L"Buffer length must be greater than sizeof(SQLWCHAR).",
         nullptr},
    };
    for (const Read& row : reads) {
        SCOPED_TRACE(row.name);
        SQLWCHAR buffer[8];
        // Every character becomes 0x5A5A5A5A, the value that the last check of the loop looks for
        // behind the part the driver may use.
        std::memset(buffer, 0x5A, sizeof buffer);
        length = -1;
        EXPECT_EQ(d.SQLGetConnectAttrW(h.fDbc, SQL_ATTR_TRACEFILE, buffer, row.bufferLength, &length), row.rc);
        ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, row.state, row.specific);
        if (row.text == nullptr) {
            // A refused read must not report a length either. The content of the buffer is not
            // compared in this case.
            EXPECT_EQ(length, -1);
            continue;
        }
        EXPECT_EQ(std::wstring(buffer), row.text);
        EXPECT_EQ(length, 12) << "the whole length, so that the caller can size a second try";
        // Dividing the bytes by 4 gives the index of the first character outside the announced
        // length, for instance 2 for 8 bytes. The real buffer has 8 characters, so this index
        // stays inside it even for the longest row.
        EXPECT_EQ(buffer[row.bufferLength / 4], SQLWCHAR(0x5A5A5A5A)) << "nothing past the buffer";
    }
}

TEST_F(DriverAttributesTest, StatementDefaultsAreWholeSQLULENsAndPointers) {
    SQLHSTMT statement = NewStatement();
    // Unlike on a connection, every attribute here is 8 bytes wide, the metadata id and the
    // numeric ones included. A default written with only 4 bytes would leave part of the caller's
    // SQLULEN unset.
    const Default defaults[] = {
        {SQL_ATTR_CURSOR_SENSITIVITY, 8, 0},
        {SQL_ATTR_CURSOR_SCROLLABLE, 8, 0},
        {SQL_ATTR_MAX_ROWS, 8, 0},
        {SQL_ATTR_NOSCAN, 8, 0},
        {SQL_ATTR_MAX_LENGTH, 8, 0},
        {SQL_ATTR_ASYNC_ENABLE, 8, 0},
        {SQL_ATTR_ROW_BIND_TYPE, 8, 0},
        {SQL_ATTR_CURSOR_TYPE, 8, 0},
        {SQL_ATTR_CONCURRENCY, 8, 1},
        {SQL_ATTR_KEYSET_SIZE, 8, 0},
        {SQL_ROWSET_SIZE, 8, 1},
        {SQL_ATTR_SIMULATE_CURSOR, 8, 0},
        {SQL_ATTR_RETRIEVE_DATA, 8, 1},
        {SQL_ATTR_USE_BOOKMARKS, 8, 0},
        {SQL_ATTR_ROW_NUMBER, 8, 0},
        {SQL_ATTR_ENABLE_AUTO_IPD, 8, 0},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, 8, 0},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, 8, 0},
        {SQL_ATTR_PARAM_BIND_TYPE, 8, 0},
        {SQL_ATTR_PARAM_OPERATION_PTR, 8, 0},
        {SQL_ATTR_PARAM_STATUS_PTR, 8, 0},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, 8, 0},
        {SQL_ATTR_PARAMSET_SIZE, 8, 1},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, 8, 0},
        {SQL_ATTR_ROW_OPERATION_PTR, 8, 0},
        {SQL_ATTR_ROW_STATUS_PTR, 8, 0},
        {SQL_ATTR_ROWS_FETCHED_PTR, 8, 0},
        {SQL_ATTR_ROW_ARRAY_SIZE, 8, 1},
        {1227, 8, 0},
        {1228, 8, 0},
        {SQL_ATTR_METADATA_ID, 8, 1},
        {SQL_ATTR_QUERY_TIMEOUT, 8, 240},
    };
    // Passing true exempts the query time-out from the length check; its value of 240 is still
    // compared.
    ExpectDefaults(defaults, std::size(defaults), true, [&](SQLINTEGER attribute, void* buffer, SQLINTEGER* length) {
        return d.SQLGetStmtAttrW(statement, attribute, buffer, 0, length);
    });
}

TEST_F(DriverAttributesTest, StatementWriteRules) {
    SQLHSTMT statement = NewStatement();
    // Its address serves as a pointer value to store. No statement is executed here, so no row
    // status is expected in it.
    int status = 0;
    // The length 0x100000005 would read back as 5 if the driver kept only 32 bits. A parameter set
    // of 5 is an error and one of 0 is replaced with a notice, but both leave 1. The two
    // implementation descriptors can be read though not written, and their handles are not known
    // beforehand, so only the success of the read is checked.
    const Write writes[] = {
        {"maximum rows", SQL_ATTR_MAX_ROWS, 5, SQL_SUCCESS, nullptr, nullptr, 5},
        {"a length beyond 32 bits", SQL_ATTR_MAX_LENGTH, 0x100000005LL, SQL_SUCCESS, nullptr, nullptr, 0x100000005LL},
        {"status pointer", SQL_ATTR_ROW_STATUS_PTR, int64_t(intptr_t(&status)), SQL_SUCCESS, nullptr, nullptr,
         int64_t(intptr_t(&status))},
        {"async on", SQL_ATTR_ASYNC_ENABLE, 1, SQL_ERROR, L"HYC00",
         L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.", 0},
        {"parameter set of 5", SQL_ATTR_PARAMSET_SIZE, 5, SQL_ERROR, L"HYC00",
         L"Arrays of parameters are not supported: SQL_ATTR_PARAMSET_SIZE must be 1.", 1},
        {"parameter set of 0", SQL_ATTR_PARAMSET_SIZE, 0, SQL_SUCCESS_WITH_INFO, L"01S02",
         L"SQL_ATTR_PARAMSET_SIZE must be set to 1.", 1},
        {"metadata id off", SQL_ATTR_METADATA_ID, 0, SQL_SUCCESS, nullptr, nullptr, 1},
        {"rowset size is the row array size", SQL_ROWSET_SIZE, 7, SQL_SUCCESS, nullptr, nullptr, 7},
        {"bookmark attribute", SQL_GET_BOOKMARK, 1, SQL_ERROR, L"HY092", L"CSQLHandle:_GetAvailableAttribute",
         kReadRefused},
        {"the driver's own attribute", 1000, 8, SQL_ERROR, L"HY092", L"You tried to access a private attribute.",
         kReadRefused},
        {"implementation row descriptor", SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, L"HY092",
         L"You tried to access SQL_ATTR_IMP_XXX_DESC private attribute.", kReadNotChecked},
        {"implementation parameter descriptor", SQL_ATTR_IMP_PARAM_DESC, 0, SQL_ERROR, L"HY092",
         L"You tried to access SQL_ATTR_IMP_XXX_DESC private attribute.", kReadNotChecked},
    };
    ExpectWrites(
        SQL_HANDLE_STMT, statement, writes, std::size(writes),
        [&](SQLINTEGER attribute, SQLPOINTER value) { return d.SQLSetStmtAttrW(statement, attribute, value, 0); },
        [&](SQLINTEGER attribute, void* buffer, SQLINTEGER* length) {
            return d.SQLGetStmtAttrW(statement, attribute, buffer, 0, length);
        });
    // The table wrote 7 through SQL_ROWSET_SIZE. Reading it under the other name shows that both
    // identifiers reach one value.
    SQLULEN arraySize = 0;
    EXPECT_EQ(d.SQLGetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, &arraySize, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(arraySize, 7u);
}

TEST_F(DriverAttributesTest, StoredStatementAttributesKeepTheWholeValue) {
    SQLHSTMT statement = NewStatement();
    // These are the attributes of the defaults table without the ones that follow rules of their
    // own: asynchronous mode, parameter set size, metadata id and query time-out. SQL_ROWSET_SIZE
    // is left out too, as it shares its value with SQL_ATTR_ROW_ARRAY_SIZE.
    const SQLINTEGER stored[] = {SQL_ATTR_CURSOR_SENSITIVITY,
                                 SQL_ATTR_CURSOR_SCROLLABLE,
                                 SQL_ATTR_MAX_ROWS,
                                 SQL_ATTR_NOSCAN,
                                 SQL_ATTR_MAX_LENGTH,
                                 SQL_ATTR_ROW_BIND_TYPE,
                                 SQL_ATTR_CURSOR_TYPE,
                                 SQL_ATTR_CONCURRENCY,
                                 SQL_ATTR_KEYSET_SIZE,
                                 SQL_ATTR_SIMULATE_CURSOR,
                                 SQL_ATTR_RETRIEVE_DATA,
                                 SQL_ATTR_USE_BOOKMARKS,
                                 SQL_ATTR_ROW_NUMBER,
                                 SQL_ATTR_ENABLE_AUTO_IPD,
                                 SQL_ATTR_FETCH_BOOKMARK_PTR,
                                 SQL_ATTR_PARAM_BIND_OFFSET_PTR,
                                 SQL_ATTR_PARAM_BIND_TYPE,
                                 SQL_ATTR_PARAM_OPERATION_PTR,
                                 SQL_ATTR_PARAM_STATUS_PTR,
                                 SQL_ATTR_PARAMS_PROCESSED_PTR,
                                 SQL_ATTR_ROW_BIND_OFFSET_PTR,
                                 SQL_ATTR_ROW_OPERATION_PTR,
                                 SQL_ATTR_ROW_STATUS_PTR,
                                 SQL_ATTR_ROWS_FETCHED_PTR,
                                 SQL_ATTR_ROW_ARRAY_SIZE,
                                 1227,
                                 1228};
    for (size_t i = 0; i < std::size(stored); ++i) {
        SCOPED_TRACE(stored[i]);
        // Distinct values, each beyond 32 bits.
        const int64_t value = 0x100000000LL * int64_t(i + 1) + int64_t(i);
        // For i = 2 the value is 0x300000002; a driver that cut it to 32 bits would read back 2.
        // Many of these attributes are pointers, and the made-up addresses are harmless only as
        // long as the statement is neither executed nor fetched from.
        EXPECT_EQ(d.SQLSetStmtAttrW(statement, stored[i], AsPointer(value), 0), SQL_SUCCESS);
        PatternBuffer buffer;
        EXPECT_EQ(d.SQLGetStmtAttrW(statement, stored[i], buffer.bytes, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(buffer.Value(), value);
    }
}

// Writes through one statement and reads through another and through the connection, so a copy
// kept per statement would show up as the default of 240.
TEST_F(DriverAttributesTest, TheQueryTimeoutIsTheConnections) {
    SQLHSTMT first = NewStatement();
    SQLHSTMT second = NewStatement();
    ASSERT_EQ(d.SQLSetStmtAttrW(first, SQL_ATTR_QUERY_TIMEOUT, AsPointer(17), 0), SQL_SUCCESS);
    SQLULEN timeout = 0;
    // Differs from every length the driver could give, so that an untouched output can be told
    // from a written one.
    SQLINTEGER length = -9;
    EXPECT_EQ(d.SQLGetStmtAttrW(second, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(timeout, 17u);
    EXPECT_EQ(length, -9) << "the length is not written";
    EXPECT_EQ(d.SQLGetConnectAttrW(h.fDbc, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(timeout, 17u);
    // A failed read of it is reported on the connection.
    EXPECT_EQ(d.SQLGetStmtAttrW(second, SQL_ATTR_QUERY_TIMEOUT, nullptr, 0, nullptr), SQL_ERROR);
    // The records are taken from the connection handle although the failing call was made on a
    // statement.
    EXPECT_EQ(States(SQL_HANDLE_DBC, h.fDbc), L"HY009");
}

TEST_F(DriverAttributesTest, DescriptorHeaderFields) {
    SQLHDESC descriptor = SQL_NULL_HDESC;
    // Allocated explicitly on the connection and not taken from a statement, which decides the
    // allocation type expected at the end.
    ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &descriptor), SQL_SUCCESS);
    struct Row {
        const char* name;
        // The count to write, where -100 means that nothing is written and the fresh descriptor is
        // read as it is.
        int64_t value;
        SQLSMALLINT count;
    };
    // All rows use the same descriptor. The negative row follows one that stored 3, so its 0 shows
    // that -2 is turned into 0 and not merely ignored.
    const Row rows[] = {{"fresh", -100, 0}, {"three", 3, 3}, {"negative", -2, 0}, {"zero", 0, 0}, {"big", 900, 900}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value != -100) {
            EXPECT_EQ(d.SQLSetDescFieldW(descriptor, 0, SQL_DESC_COUNT, AsPointer(row.value), 0), SQL_SUCCESS);
        }
        PatternBuffer buffer;
        SQLINTEGER length = 0;
        ASSERT_EQ(d.SQLGetDescFieldW(descriptor, 0, SQL_DESC_COUNT, buffer.bytes, 0, &length), SQL_SUCCESS);
        // The count is an SQLSMALLINT, so exactly 2 bytes may be written; a wider write would
        // overrun the variable of an application.
        EXPECT_EQ(buffer.Written(), 2u);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(buffer.Value(), row.count);
    }
    // The allocation type is read-only for applications. The value offered differs from the real
    // one, so the read below would reveal a write that was reported as refused but carried out all
    // the same.
    EXPECT_EQ(d.SQLSetDescFieldW(descriptor, 0, SQL_DESC_ALLOC_TYPE, AsPointer(SQL_DESC_ALLOC_AUTO), 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, descriptor), L"HY091");
    SQLSMALLINT allocType = 0;
    EXPECT_EQ(d.SQLGetDescFieldW(descriptor, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_USER);
}

} // namespace
} // namespace driver_test
