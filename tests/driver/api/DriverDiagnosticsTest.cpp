// Diagnostic records through the driver's own entry points (dlopen): order, messages, the read-out
// of SQLGetDiagRecW and SQLGetDiagFieldW, and the calls that answer from later parts of the driver.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <cstring>
#include <functional>
#include <string>

namespace driver_test {
namespace {

// Gives each test its own connected handles with a statement allocated on them. A test makes a
// call through the driver's entry points, most often one that must fail, and then reads the
// records back from the handle that was passed to it. Records belong to a handle, so the type and
// handle used for reading must match those of the call under test.
class DriverDiagnosticsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use fStatement without
    // checking it.
    void SetUp() override { ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &fStatement), SQL_SUCCESS); }

    /// Leaves two records on the environment: HY092 first, then HY001 (the newest).
    void TwoRecordsOnTheEnvironment() {
        // The query of attribute 999 fails once but leaves both records. ASSERT_EQ leaves only
        // this helper when it fails, and the calling test goes on.
        SQLINTEGER value = 0;
        ASSERT_EQ(d.SQLGetEnvAttr(h.fEnv, 999, &value, 0, nullptr), SQL_ERROR);
    }

    ConnectedDriverHandles h;
    // Refers into h, so h must stay declared before it: members are initialised in the order of
    // their declaration.
    const DriverLibrary& d = h.fDriver;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
};

// The expected texts in full. The tests also take lengths and cut texts from them, and the short
// cuts "Mem" and "Inva" further down rely on the standard text coming first in the message.
const std::wstring kHY001 = Message(L"Memory allocation error", L"Can't get the attribute/option value.");
const std::wstring kHY092 = Message(L"Invalid attribute/option identifier", L"CSQLHandle:_GetAvailableAttribute");

TEST_F(DriverDiagnosticsTest, RecordsComeNewestFirstAndStayUntilTheNextCall) {
    TwoRecordsOnTheEnvironment();
    // The size is asserted fatally because the lines after it index the vector.
    const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_ENV, h.fEnv);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fState, L"HY001");
    EXPECT_EQ(records[0].fMessage, kHY001);
    EXPECT_EQ(records[1].fState, L"HY092");
    EXPECT_EQ(records[1].fMessage, kHY092);
    EXPECT_EQ(records[1].fNative, 0);
    EXPECT_EQ(ReadDiagnostics(SQL_HANDLE_ENV, h.fEnv).size(), 2u) << "reading them keeps them";
    SQLINTEGER version = 0;
    // Even a successful call on the handle drops the old records. Only the diagnostic calls leave
    // them in place, which is why the read above could be repeated.
    EXPECT_EQ(d.SQLGetEnvAttr(h.fEnv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_ENV, h.fEnv).empty()) << "the next call clears them";
}

TEST_F(DriverDiagnosticsTest, AMessageWithoutSpecificTextIsTheStandardTextAlone) {
    SQLWCHAR empty[] = L"";
    // With SQL_NTS the length is taken from the terminator, here zero characters, and the driver
    // refuses it as a bad length.
    EXPECT_EQ(d.SQLPrepareW(fStatement, empty, SQL_NTS), SQL_ERROR);
    const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_STMT, fStatement);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, L"HY090");
    EXPECT_EQ(records[0].fMessage, L"Invalid string or buffer length");
}

TEST_F(DriverDiagnosticsTest, GetDiagRecCutsTheMessageByCharactersAndGivesItsWholeLength) {
    TwoRecordsOnTheEnvironment();
    // Counts characters without the terminator, so a buffer needs whole + 1 characters to take the
    // message uncut.
    const SQLSMALLINT whole = SQLSMALLINT(kHY001.size());
    struct Row {
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
        /// The text written, or null when nothing is.
        const wchar_t* text;
    };
    // A buffer of exactly whole characters gives up one to the terminator, which leaves whole - 1
    // for the text.
    const std::wstring cut = kHY001.substr(0, size_t(whole) - 1);
    // Lengths are in characters. With 4 the driver writes three characters and the terminator,
    // "Mem"; with 3 or 0 it leaves the buffer alone, yet still reports the cut through
    // SQL_SUCCESS_WITH_INFO.
    const Row rows[] = {
        {SQLSMALLINT(whole + 1), SQL_SUCCESS, kHY001.c_str()},
        {whole, SQL_SUCCESS_WITH_INFO, cut.c_str()},
        {4, SQL_SUCCESS_WITH_INFO, L"Mem"},
        {3, SQL_SUCCESS_WITH_INFO, nullptr},
        {0, SQL_SUCCESS_WITH_INFO, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bufferLength);
        SQLWCHAR message[128];
        // The fill makes untouched characters recognisable: SQLWCHAR takes four bytes here, so
        // each one reads 0x5A5A5A5A until it is written.
        std::memset(message, 0x5A, sizeof message);
        SQLWCHAR state[6] = {};
        SQLSMALLINT length = -1;
        SQLINTEGER native = -1;
        EXPECT_EQ(d.SQLGetDiagRecW(SQL_HANDLE_ENV, h.fEnv, 1, state, &native, message, row.bufferLength, &length),
                  row.rc);
        // State, native error and length are expected in every row, also where the message buffer
        // is too short to be written at all.
        EXPECT_EQ(std::wstring(state), L"HY001");
        EXPECT_EQ(native, 0);
        EXPECT_EQ(length, whole) << "the whole length, so that the caller can size a second try";
        if (row.text == nullptr) {
            EXPECT_EQ(message[0], SQLWCHAR(0x5A5A5A5A)) << "nothing written";
            continue;
        }
        const size_t written = std::wcslen(row.text);
        EXPECT_EQ(std::wstring(message, written), row.text);
        // The terminator follows the text directly, and the character at index bufferLength, the
        // first one outside the buffer, must keep its fill. For the row of 4 these are message[3]
        // and message[4]. The array must therefore stay longer than whole + 1.
        EXPECT_EQ(message[written], 0);
        EXPECT_EQ(message[row.bufferLength], SQLWCHAR(0x5A5A5A5A)) << "nothing past the buffer";
    }
    SQLSMALLINT length = -1;
    // A null message pointer asks for the length alone and is no truncation, so this is
    // SQL_SUCCESS, unlike the row above that passes a real buffer with length 0.
    EXPECT_EQ(d.SQLGetDiagRecW(SQL_HANDLE_ENV, h.fEnv, 2, nullptr, nullptr, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQLSMALLINT(kHY092.size()));
}

TEST_F(DriverDiagnosticsTest, GetDiagRecRecordNumbersAndHandles) {
    TwoRecordsOnTheEnvironment();
    // The row "newest" expects SQL_SUCCESS, so the HY001 message and its terminator must fit into
    // these 64 characters. Its two texts alone take 23 + 37 = 60, so a longer text would turn the
    // row into a cut.
    SQLWCHAR message[64];
    struct Row {
        const char* name;
        SQLSMALLINT type;
        SQLHANDLE handle;
        SQLSMALLINT record;
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
    };
    // With two records present, number 3 is past the end and gives SQL_NO_DATA, while 0 and -1 are
    // errors. An environment handle under the connection type is an invalid handle. The connection
    // itself answers SQL_NO_DATA, because the records on the environment are not passed on to it.
    const Row rows[] = {
        {"newest", SQL_HANDLE_ENV, h.fEnv, 1, 64, SQL_SUCCESS},
        {"above the count", SQL_HANDLE_ENV, h.fEnv, 3, 64, SQL_NO_DATA},
        {"record 0", SQL_HANDLE_ENV, h.fEnv, 0, 64, SQL_ERROR},
        {"negative record", SQL_HANDLE_ENV, h.fEnv, -1, 64, SQL_ERROR},
        {"negative buffer length", SQL_HANDLE_ENV, h.fEnv, 1, -1, SQL_ERROR},
        {"another kind", SQL_HANDLE_DBC, h.fEnv, 1, 64, SQL_INVALID_HANDLE},
        {"no records", SQL_HANDLE_DBC, h.fDbc, 1, 64, SQL_NO_DATA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            d.SQLGetDiagRecW(row.type, row.handle, row.record, nullptr, nullptr, message, row.bufferLength, nullptr),
            row.rc);
    }
}

TEST_F(DriverDiagnosticsTest, GetDiagFieldAnswersTheHeaderAndTheRecords) {
    TwoRecordsOnTheEnvironment();
    struct Row {
        const char* name;
        SQLSMALLINT record;
        SQLSMALLINT field;
        // In bytes, unlike the buffer length of SQLGetDiagRecW, which counts characters.
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
        // The length expected in bytes, without the terminator. -7 is the value set before the
        // call and stands for a length that is not expected to be written.
        SQLSMALLINT length;
        // Bytes changed in the buffer, including the terminator of a text.
        size_t written;
        std::wstring text;
        // Compared only in rows that write two bytes, or four bytes with no text.
        int64_t number;
    };
    const std::wstring iso = L"ISO 9075";
    // With four bytes to a character, an SQLSTATE is 5 * 4 = 20 bytes long and needs 24 with its
    // terminator. A buffer of 12 bytes holds two characters and the terminator, "HY", while the
    // length still says 20. The return code is that of the failed SQLGetEnvAttr, although a
    // successful diagnostic call came in between: reading does not replace it.
    const Row rows[] = {
        {"number of records", 0, SQL_DIAG_NUMBER, 0, SQL_SUCCESS, 4, 4, L"", 2},
        {"return code", 0, SQL_DIAG_RETURNCODE, 0, SQL_SUCCESS, -7, 2, L"", SQL_ERROR},
        {"SQLSTATE", 1, SQL_DIAG_SQLSTATE, 24, SQL_SUCCESS, 20, 24, L"HY001", 0},
        {"SQLSTATE of the older record", 2, SQL_DIAG_SQLSTATE, 24, SQL_SUCCESS, 20, 24, L"HY092", 0},
        {"SQLSTATE cut", 1, SQL_DIAG_SQLSTATE, 12, SQL_SUCCESS_WITH_INFO, 20, 12, L"HY", 0},
        {"SQLSTATE of no record", 3, SQL_DIAG_SQLSTATE, 24, SQL_ERROR, -7, 0, L"", 0},
        {"native error", 1, SQL_DIAG_NATIVE, 0, SQL_SUCCESS, -7, 4, L"", 0},
        {"native error of no record", 3, SQL_DIAG_NATIVE, 0, SQL_NO_DATA, -7, 0, L"", 0},
        {"native error of record 0", 0, SQL_DIAG_NATIVE, 0, SQL_ERROR, -7, 0, L"", 0},
        {"message", 2, SQL_DIAG_MESSAGE_TEXT, 400, SQL_SUCCESS, SQLSMALLINT(kHY092.size() * 4), (kHY092.size() + 1) * 4,
         kHY092, 0},
        {"message cut", 2, SQL_DIAG_MESSAGE_TEXT, 20, SQL_SUCCESS_WITH_INFO, SQLSMALLINT(kHY092.size() * 4), 20,
         L"Inva", 0},
        {"message of no record", 5, SQL_DIAG_MESSAGE_TEXT, 400, SQL_NO_DATA, -7, 0, L"", 0},
        {"class origin", 1, SQL_DIAG_CLASS_ORIGIN, 36, SQL_SUCCESS, 32, 36, iso, 0},
        {"server name cut", 1, SQL_DIAG_SERVER_NAME, 20, SQL_SUCCESS_WITH_INFO, 32, 20, L"ISO ", 0},
        {"row count of an environment", 0, SQL_DIAG_ROW_COUNT, 0, SQL_ERROR, -7, 0, L"", 0},
        {"a field the driver does not keep", 1, SQL_DIAG_DYNAMIC_FUNCTION, 100, SQL_ERROR, -7, 0, L"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Aligned because the driver writes integers and wide characters into it and the test
        // reads it as SQLWCHAR. It is larger than the largest length in the table, 400, so that a
        // write past the stated length shows up.
        alignas(8) unsigned char buffer[512];
        std::memset(buffer, 0xA5, sizeof buffer);
        SQLSMALLINT length = -7;
        EXPECT_EQ(d.SQLGetDiagFieldW(SQL_HANDLE_ENV, h.fEnv, row.record, row.field, buffer, row.bufferLength, &length),
                  row.rc);
        // An untouched length is checked only for the return code and the native error. In the
        // other rows marked -7 the length is left open.
        if (row.length != -7 || row.field == SQL_DIAG_RETURNCODE || row.field == SQL_DIAG_NATIVE) {
            EXPECT_EQ(length, row.length);
        }
        // Finds the end of the written part by walking back over the fill. This works because the
        // values written here end in a byte other than 0xA5: a terminator ends in 0, and the
        // return code -1 ends in 0xFF.
        size_t written = sizeof buffer;
        while (written > 0 && buffer[written - 1] == 0xA5)
            --written;
        EXPECT_EQ(written, row.written) << "the bytes written, never past the buffer";
        if (!row.text.empty()) {
            EXPECT_EQ(std::wstring(reinterpret_cast<SQLWCHAR*>(buffer)), row.text);
        }
        if (row.written == 2) {
            // Two bytes are the return code, an SQLRETURN. Numbers are copied out with memcpy
            // instead of being read through a cast pointer.
            int16_t v;
            std::memcpy(&v, buffer, 2);
            EXPECT_EQ(v, row.number);
        } else if (row.written == 4 && row.text.empty()) {
            int32_t v;
            std::memcpy(&v, buffer, 4);
            EXPECT_EQ(v, row.number);
        }
    }
}

TEST_F(DriverDiagnosticsTest, TheRowCountIsAStatementsAlsoWhenAskedWithTheConnectionType) {
    for (SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DBC}) {
        SCOPED_TRACE(type);
        SQLLEN count;
        // With every byte filled, the count can be 0 only if the driver writes the full width of
        // SQLLEN. A write of just the lower four bytes would leave 0xA5 in the upper ones.
        std::memset(&count, 0xA5, sizeof count);
        SQLSMALLINT length = 0;
        EXPECT_EQ(d.SQLGetDiagFieldW(type, fStatement, 0, SQL_DIAG_ROW_COUNT, &count, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(count, 0) << "written whole";
        EXPECT_EQ(length, SQLSMALLINT(sizeof(SQLLEN)));
    }
    SQLLEN count = 0;
    // The environment type gets no such exception, so the statement handle is invalid under it.
    EXPECT_EQ(d.SQLGetDiagFieldW(SQL_HANDLE_ENV, fStatement, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(d.SQLGetDiagFieldW(SQL_HANDLE_DBC, fStatement, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
              SQL_INVALID_HANDLE)
        << "only the row count reads a statement under the connection's type";
    // Here the handle does match its type, so the answer is SQL_ERROR and not SQL_INVALID_HANDLE:
    // a connection has no row count of its own.
    EXPECT_EQ(d.SQLGetDiagFieldW(SQL_HANDLE_DBC, h.fDbc, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr), SQL_ERROR);
}

/// A statement call and the record it leaves.
struct Answer {
    const char* name;
    // Runs in the loop, not when the table is built. The lambdas capture by reference, so the
    // locals they use must live as long as the table.
    std::function<SQLRETURN()> call;
    SQLRETURN rc;
    // The SQLSTATE of the only record, or null in the rows that succeed.
    const wchar_t* state;
    /// The message, or null for the standard text alone.
    const wchar_t* specific;
};

TEST_F(DriverDiagnosticsTest, StatementCallsCheckTheirArgumentsAndAnswerForWhatIsNotThere) {
    // A statement whose connection was closed.
    ASSERT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);
    // The row "execute directly" passes length 3, so just "SEL", and still gets 08003: the answer
    // is about the connection and not about the text.
    SQLWCHAR text[] = L"SELECT 1";
    SQLINTEGER value = 0;
    // Handed to both describe calls as an output. The check after the loop relies on its start
    // value of -5.
    SQLSMALLINT small = -5;
    SQLPOINTER token = nullptr;
    // Kept in a local because the table stores only the pointer from c_str().
    const std::wstring orientations = L"For Fetch orientation, supported are:\nSQL_FETCH_NEXT=1\nSQL_FETCH_FIRST=2\n"
                                      L"SQL_FETCH_LAST=3\nSQL_FETCH_PRIOR=4\nSQL_FETCH_ABSOLUTE=5\n"
                                      L"SQL_FETCH_RELATIVE=6\nSQL_FETCH_BOOKMARK=8";
    const wchar_t* const noConnection = L"No database connection.";
    // The rows run in order on one statement, and some fix which check comes first. Orientation 7
    // gives HYC00 although nothing was executed, while SQL_FETCH_PRIOR gives HY010. SQLPutData
    // answers HY010 whatever its pointer and length are. A null target gives HY009 before the
    // missing result gives 07009. The parameter bound midway stays bound, yet describing parameter
    // 1 still fails.
    const Answer answers[] = {
        {"prepare", [&] { return d.SQLPrepareW(fStatement, text, SQL_NTS); }, SQL_ERROR, L"08003", noConnection},
        {"execute directly", [&] { return d.SQLExecDirectW(fStatement, text, 3); }, SQL_ERROR, L"08003", noConnection},
        {"execute", [&] { return d.SQLExecute(fStatement); }, SQL_ERROR, L"08003", noConnection},
        {"parameter data without an execution that asks for it", [&] { return d.SQLParamData(fStatement, &token); },
         SQL_ERROR, L"HY010", L"No parameter waits for data at execution."},
        {"fetch without an execution", [&] { return d.SQLFetch(fStatement); }, SQL_ERROR, L"HY010",
         L"The statement was not executed."},
        {"fetch backwards", [&] { return d.SQLFetchScroll(fStatement, SQL_FETCH_PRIOR, 0); }, SQL_ERROR, L"HY010",
         L"The statement was not executed."},
        {"fetch orientation 7", [&] { return d.SQLFetchScroll(fStatement, 7, 0); }, SQL_ERROR, L"HYC00",
         orientations.c_str()},
        {"put no data with no parameter waiting for data", [&] { return d.SQLPutData(fStatement, nullptr, 5); },
         SQL_ERROR, L"HY010", L"Put data was called when there was no data-at-exec binded value."},
        {"put a bad length with no parameter waiting for data", [&] { return d.SQLPutData(fStatement, &value, -7); },
         SQL_ERROR, L"HY010", L"Put data was called when there was no data-at-exec binded value."},
        {"put a NULL value with no parameter waiting for data",
         [&] { return d.SQLPutData(fStatement, nullptr, SQL_NULL_DATA); }, SQL_ERROR, L"HY010",
         L"Put data was called when there was no data-at-exec binded value."},
        {"get data without target", [&] { return d.SQLGetData(fStatement, 1, SQL_C_LONG, nullptr, 4, nullptr); },
         SQL_ERROR, L"HY009", L"You provided a null TargetPtr"},
        {"get data without a result", [&] { return d.SQLGetData(fStatement, 1, SQL_C_LONG, &value, 4, nullptr); },
         SQL_ERROR, L"07009", L"Column index overflow."},
        {"bind a parameter without value",
         [&] {
             // Both the value pointer and the length pointer are null, so the parameter has
             // nowhere to take a value from.
             return d.SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0,
                                       nullptr);
         },
         SQL_ERROR, L"HY009", L"The application provided a null inParameterValuePtr."},
        {"bind a parameter",
         [&] { return d.SQLBindParam(fStatement, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, nullptr); }, SQL_SUCCESS,
         nullptr, nullptr},
        {"bind column 0 as text", [&] { return d.SQLBindCol(fStatement, 0, SQL_C_CHAR, &value, 4, nullptr); },
         SQL_ERROR, L"07006",
         L"The ColumnNumber argument was 0\n and the TargetType argument was not SQL_C_BOOKMARK or "
         L"SQL_C_VARBOOKMARK."},
        {"bind the bookmark", [&] { return d.SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, &value, 4, nullptr); },
         SQL_SUCCESS, nullptr, nullptr},
        {"describe parameter 1", [&] { return d.SQLDescribeParam(fStatement, 1, &small, nullptr, nullptr, nullptr); },
         SQL_ERROR, L"07009", nullptr},
        {"describe a column of no result",
         [&] { return d.SQLDescribeColW(fStatement, 1, nullptr, 0, nullptr, &small, nullptr, nullptr, nullptr); },
         SQL_ERROR, L"07009", nullptr},
        {"close without a cursor", [&] { return d.SQLCloseCursor(fStatement); }, SQL_ERROR, L"24000",
         L"No cursor was open on this StatementHandle."},
        {"set position without a cursor", [&] { return d.SQLSetPos(fStatement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); },
         SQL_ERROR, L"24000", L"The statement has no open cursor."},
        {"tables", [&] { return d.SQLTablesW(fStatement, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); },
         SQL_ERROR, L"08003", noConnection},
        {"cancel", [&] { return d.SQLCancel(fStatement); }, SQL_SUCCESS, nullptr, nullptr},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        EXPECT_EQ(answer.call(), answer.rc);
        // Each call clears what the row before it left, so exactly one record can be demanded
        // although all rows share the statement.
        ExpectOnlyRecord(SQL_HANDLE_STMT, fStatement, answer.state, answer.specific);
        // Reads the records a second time, which works because reading keeps them.
        if (answer.state != nullptr && answer.specific == nullptr) {
            EXPECT_EQ(SpecificText(ReadDiagnostics(SQL_HANDLE_STMT, fStatement).at(0)), L"")
                << "the standard text alone";
        }
    }
    EXPECT_EQ(small, -5) << "no output after a failed call";
}

TEST_F(DriverDiagnosticsTest, CountsOfAFreshStatementAreZeroAndWritten) {
    SQLLEN number;
    // Same fill as for the row count above: a zero proves that all bytes were written.
    std::memset(&number, 0xA5, sizeof number);
    EXPECT_EQ(d.SQLRowCount(fStatement, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 0) << "an SQLLEN written whole";
    SQLSMALLINT count = -1;
    EXPECT_EQ(d.SQLNumResultCols(fStatement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(d.SQLNumParams(fStatement, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    std::memset(&number, 0xA5, sizeof number);
    SQLSMALLINT textLength = -1;
    // The column count belongs to the whole result, so asking with column number 1 succeeds
    // although there are no columns. The column name below needs a real column and fails for the
    // same number.
    EXPECT_EQ(d.SQLColAttributeW(fStatement, 1, SQL_DESC_COUNT, nullptr, 0, &textLength, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 0) << "the column count written whole";
    EXPECT_EQ(textLength, 0);
    EXPECT_EQ(d.SQLColAttributeW(fStatement, 1, SQL_COLUMN_NAME, nullptr, 0, nullptr, &number), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStatement), L"07009") << "no column 1";
}

TEST_F(DriverDiagnosticsTest, ConnectionCallsCheckTheirArgumentsAndAnswerForWhatIsNotThere) {
    // A connection before it connects.
    DriverHandles unconnected;
    // Also serves as a connection string in the row "driver connect without a user", where it
    // names no user because it holds no keyword=value pair. That call answers IM007, whereas
    // SQLConnectW reports a missing user as 28000.
    SQLWCHAR dsn[] = L"orvanetest";
    // Six characters long. One row passes 0 as its length, which counts as no user even though the
    // text is there; another passes the true length 6, so that only the data source is missing.
    SQLWCHAR user[] = L"tester";
    SQLWCHAR userOnly[] = L"UID=tester";
    SQLWCHAR empty[] = L"";
    SQLWCHAR buffer[64];
    SQLSMALLINT length = 0;
    // Every connect row must fail: the row "disconnect without a connection" comes after them and
    // expects to find nothing connected.
    const Answer answers[] = {
        {"connect without a user",
         [&] { return d.SQLConnectW(unconnected.fDbc, dsn, SQL_NTS, empty, SQL_NTS, nullptr, 0); }, SQL_ERROR, L"28000",
         L"A user name is required."},
        {"connect with a user of no characters",
         [&] { return d.SQLConnectW(unconnected.fDbc, dsn, SQL_NTS, user, 0, nullptr, 0); }, SQL_ERROR, L"28000",
         L"A user name is required."},
        {"connect without a data source",
         [&] { return d.SQLConnectW(unconnected.fDbc, empty, SQL_NTS, user, 6, nullptr, 0); }, SQL_ERROR, L"HY090",
         L"See the DSN string."},
        {"driver connect without a user",
         [&] {
             return d.SQLDriverConnectW(unconnected.fDbc, nullptr, dsn, SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
         },
         SQL_ERROR, L"IM007", nullptr},
        {"driver connect to a port outside the range",
         [&] {
             // Port 0 lies just below the lowest accepted value, 1. The user is given so that the
             // port is the only thing wrong.
             SQLWCHAR text[] = L"UID=tester;Port=0";
             return d.SQLDriverConnectW(unconnected.fDbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
         },
         SQL_ERROR, L"08001", L"The data source's Port is not a number from 1 to 65535."},
        {"driver connect without text",
         [&] {
             return d.SQLDriverConnectW(unconnected.fDbc, nullptr, empty, 0, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
         },
         SQL_ERROR, L"HY090", nullptr},
        {"driver connect with an unknown completion",
         [&] { return d.SQLDriverConnectW(unconnected.fDbc, nullptr, userOnly, SQL_NTS, nullptr, 0, nullptr, 9); },
         SQL_ERROR, L"HY110", nullptr},
        {"disconnect without a connection", [&] { return d.SQLDisconnect(unconnected.fDbc); }, SQL_SUCCESS_WITH_INFO,
         L"01002", L"Disconnect error"},
        {"information of an unknown type",
         [&] { return d.SQLGetInfoW(unconnected.fDbc, 9999, buffer, sizeof buffer, &length); }, SQL_ERROR, L"HY096",
         nullptr},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        EXPECT_EQ(answer.call(), answer.rc);
        ExpectOnlyRecord(SQL_HANDLE_DBC, unconnected.fDbc, answer.state, answer.specific);
    }
    // The attributes are a list ended by an empty string: the written \0 and the literal's own
    // terminator give the two zeros it needs.
    EXPECT_EQ(d.ConfigDSN(nullptr, 1, "Orvane", "DSN=x\0"), FALSE);
}

TEST_F(DriverDiagnosticsTest, NativeSqlGivesTheTextBackAndItsWholeLength) {
    SQLWCHAR text[] = L"SELECT \U0001F600 FROM t";
    // 15 characters: 7 for "SELECT ", one for the emoji, which fits into a single four-byte
    // wchar_t, and 7 for " FROM t".
    const SQLINTEGER whole = SQLINTEGER(std::wcslen(text));
    struct Row {
        const char* name;
        SQLINTEGER bufferLength;
        bool withOutput;
        SQLRETURN rc;
        std::wstring out;
    };
    // Lengths are in characters. A buffer of 8 holds the 7 characters of "SELECT " and the
    // terminator, so the cut falls right before the emoji. Without an output buffer nothing counts
    // as cut, and the call returns SQL_SUCCESS.
    const Row rows[] = {
        {"room for all", 64, true, SQL_SUCCESS, text},
        {"cut", 8, true, SQL_SUCCESS_WITH_INFO, L"SELECT "},
        {"length only", 0, false, SQL_SUCCESS, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Zeroed, so that the row without output compares equal to an empty text.
        SQLWCHAR out[64] = {};
        SQLINTEGER length = -1;
        EXPECT_EQ(d.SQLNativeSqlW(h.fDbc, text, SQL_NTS, row.withOutput ? out : nullptr, row.bufferLength, &length),
                  row.rc);
        EXPECT_EQ(length, whole);
        EXPECT_EQ(std::wstring(out), row.out);
        if (row.rc == SQL_SUCCESS_WITH_INFO) {
            // 01004 is the SQLSTATE for a truncated string and is left on the connection, the
            // handle the call was made with.
            EXPECT_EQ(States(SQL_HANDLE_DBC, h.fDbc), L"01004");
        }
    }
    SQLWCHAR empty[] = L"";
    // Empty input is refused even when no output is asked for, and here the standard text is
    // followed by a specific one, unlike in SQLPrepareW.
    EXPECT_EQ(d.SQLNativeSqlW(h.fDbc, empty, SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(ReadDiagnostics(SQL_HANDLE_DBC, h.fDbc).at(0).fMessage,
              Message(L"Invalid string or buffer length", L"Empty input string."));
}

} // namespace
} // namespace driver_test
