// Descriptors through the driver's own entry points (dlopen): record fields with their widths and
// rights, the record count, the defaults a type brings, the statement's header fields, records set and
// read whole, and what binding columns and parameters puts into the descriptors.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "StatementTestSupport.h"

#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace driver_test {
namespace {

// Checks how a descriptor's records and header fields are created, typed, refused and read back,
// with every call made through the function table of the loaded driver. The fixture gives each
// test a new statement and one application-allocated descriptor, and looks up the statement's
// implicit descriptors by attribute. Tests run tables of rows against the same handles, so a row
// starts from the state the rows before it left, and the order of some tables matters. The two
// binding tests share one table of expected records, checked by ExpectBound; this forward
// declaration lets the fixture declare that method before the table's type is defined.
struct Bound;

class DriverDescriptorsTest : public ::testing::Test {
protected:
    /// The record holds what binding the row's type gives, with the data and the indicator.
    void ExpectBound(SQLHDESC descriptor, SQLSMALLINT record, const Bound& row, void* data, SQLLEN* indicator);

    // Both handles hang on the same connection. A failed ASSERT here makes GoogleTest skip the
    // test body, so the tests may use both handles without checking them.
    void SetUp() override {
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_STMT, h.fDbc, &fStatement), SQL_SUCCESS);
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DESC, h.fDbc, &fMine), SQL_SUCCESS);
    }

    // Gives the descriptor that serves the statement in that role at the time of the call. Once an
    // application's descriptor has been set as the row descriptor, the same call would give that
    // one, so a test that needs the implicit handle must fetch it before the switch.
    SQLHDESC Implicit(SQLINTEGER attribute) {
        SQLHDESC descriptor = SQL_NULL_HDESC;
        EXPECT_EQ(d.SQLGetStmtAttrW(fStatement, attribute, &descriptor, 0, nullptr), SQL_SUCCESS);
        return descriptor;
    }

    /// A numeric field read into a pattern buffer: what the read answers, its width and its value.
    struct Number {
        SQLRETURN rc;
        size_t width;
        int64_t value;
    };
    // The return code comes back unjudged, so that callers can expect SQL_NO_DATA or SQL_ERROR as
    // well as success. The field is read twice and both reads must answer alike. Each call
    // replaces the diagnostics of the one before, so States after a failed Read shows the records
    // of the second read only.
    Number Read(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        // The values read include addresses, whose last byte may be any: the wider of two reads, over two patterns
        // that no byte matches both of, is the width written.
        PatternBuffer first(0xA5);
        // The bits of 0x5A are those of 0xA5 inverted. A value whose last byte is 0xA5 looks a
        // byte short in the first buffer, but in the second that byte changes from 0x5A and is
        // counted.
        PatternBuffer second(0x5A);
        const SQLRETURN rc = d.SQLGetDescFieldW(descriptor, record, field, first.bytes, 0, nullptr);
        EXPECT_EQ(d.SQLGetDescFieldW(descriptor, record, field, second.bytes, 0, nullptr), rc);
        // On a tie the first buffer is taken, which holds the same value as the second.
        const PatternBuffer& wider = second.Written() > first.Written() ? second : first;
        return {rc, wider.Written(), wider.Value()};
    }
    // Uses EXPECT because a method that returns a value cannot use ASSERT. After a failed read the
    // test goes on with whatever the pattern buffer gives, so a second failure on the same field
    // usually follows from this one.
    int64_t Value(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        const Number number = Read(descriptor, record, field);
        EXPECT_EQ(number.rc, SQL_SUCCESS) << "field " << field << " of record " << record;
        return number.value;
    }
    // For text fields, which Read cannot take because it passes a buffer length of 0. Size and
    // length are in bytes here, as SQLGetDescFieldW counts them, so the length is compared with
    // the character count times the size of a character. The wide string functions need SQLWCHAR
    // to be wchar_t.
    std::wstring Text(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field) {
        SQLWCHAR text[64];
        // The filler keeps an untouched buffer from passing as an empty text: a test that expects
        // L"" passes only if the driver wrote the terminator itself.
        std::wmemset(text, L'#', std::size(text));
        // Starts at a value no text can have, so a length the driver did not set fails the
        // comparison below.
        SQLINTEGER length = -1;
        EXPECT_EQ(d.SQLGetDescFieldW(descriptor, record, field, text, sizeof text, &length), SQL_SUCCESS);
        EXPECT_EQ(size_t(length), std::wcslen(text) * sizeof(SQLWCHAR));
        return text;
    }
    // The value travels in the pointer argument itself: an integer field takes it as a number, a
    // pointer field as an address the caller has cast to int64_t. The length is 0, so text fields
    // are written with SQLSetDescFieldW directly. The return code is handed on for tests of
    // refusals.
    SQLRETURN Set(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, int64_t value) {
        return d.SQLSetDescFieldW(descriptor, record, field, AsPointer(value), 0);
    }

    // Must stay declared before the next member, which refers to a part of it: members are
    // initialised in the order of their declaration.
    ConnectedDriverHandles h;
    const DriverLibrary& d = h.fDriver;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
    // Allocated on the connection, not by the statement, so it has no role until a test sets it as
    // a statement attribute. A test that frees it sets it back to the null handle.
    SQLHDESC fMine = SQL_NULL_HDESC;
};

TEST_F(DriverDescriptorsTest, EveryRecordFieldStartsAtItsValueWithTheWidthODBCGivesIt) {
    // Record 0 exists without this; the count of 1 adds record 1, so that the loop below can
    // compare the two.
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    struct Row {
        SQLSMALLINT field;
        size_t width;
        int64_t value;
    };
    // The widths are those of a 64-bit build: 8 bytes for pointers and SQLLEN, 4 for SQLINTEGER, 2
    // for SQLSMALLINT. A driver that writes a field too wide would overrun the application's
    // variable, one that writes it too narrow would leave old bytes in it. The two type fields and
    // SQL_DESC_SEARCHABLE are listed with named start values, not with a plain 0.
    const Row rows[] = {
        {SQL_DESC_DATA_PTR, 8, 0},
        {SQL_DESC_INDICATOR_PTR, 8, 0},
        {SQL_DESC_OCTET_LENGTH_PTR, 8, 0},
        {SQL_DESC_AUTO_UNIQUE_VALUE, 4, 0},
        {SQL_DESC_CASE_SENSITIVE, 4, 0},
        {SQL_DESC_CONCISE_TYPE, 2, SQL_C_DEFAULT},
        {SQL_DESC_DATETIME_INTERVAL_CODE, 2, 0},
        {SQL_DESC_DATETIME_INTERVAL_PRECISION, 4, 0},
        {SQL_DESC_DISPLAY_SIZE, 8, 0},
        {SQL_DESC_FIXED_PREC_SCALE, 2, 0},
        {SQL_DESC_LENGTH, 8, 0},
        {SQL_DESC_NULLABLE, 2, 0},
        {SQL_DESC_NUM_PREC_RADIX, 4, 0},
        {SQL_DESC_OCTET_LENGTH, 8, 0},
        {SQL_DESC_PARAMETER_TYPE, 2, 0},
        {SQL_DESC_PRECISION, 2, 0},
        {SQL_DESC_ROWVER, 2, 0},
        {SQL_DESC_SCALE, 2, 0},
        {SQL_DESC_SEARCHABLE, 2, SQL_PRED_SEARCHABLE},
        {SQL_DESC_TYPE, 2, SQL_C_DEFAULT},
        {SQL_DESC_UNNAMED, 2, 0},
        {SQL_DESC_UNSIGNED, 2, 0},
        {SQL_DESC_UPDATABLE, 2, 0},
    };
    // Record 0 is the bookmark record and record 1 the one just added; both must start alike.
    for (const SQLSMALLINT record : {0, 1}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "field " << row.field << " of record " << record);
            const Number number = Read(fMine, record, row.field);
            EXPECT_EQ(number.rc, SQL_SUCCESS);
            EXPECT_EQ(number.width, row.width);
            EXPECT_EQ(number.value, row.value);
        }
        // The text fields have no fixed width, so they are read through Text, which also checks
        // that the length is 0 and the terminator is written.
        for (const SQLSMALLINT field :
             {SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_BASE_TABLE_NAME, SQL_DESC_CATALOG_NAME, SQL_DESC_LABEL,
              SQL_DESC_LITERAL_PREFIX, SQL_DESC_LITERAL_SUFFIX, SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_NAME,
              SQL_DESC_SCHEMA_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_TYPE_NAME}) {
            SCOPED_TRACE(testing::Message() << "text field " << field << " of record " << record);
            EXPECT_EQ(Text(fMine, record, field), L"");
        }
    }
}

TEST_F(DriverDescriptorsTest, FieldRightsAndTheirMessages) {
    // Makes records 1 and 2, so that the rows below fail for the field or its value and not
    // because the record is absent.
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
    SQLWCHAR name[] = L"price";
    const std::wstring unavailable = L"Unavailable descriptor attribute.";
    const std::wstring protectedField = L"You tried to access a protected/private attribute.";
    const std::wstring noRecord = L"";
    struct Row {
        const char* name;
        SQLSMALLINT record;
        SQLSMALLINT field;
        SQLPOINTER value;
        SQLINTEGER length;
        SQLRETURN rc;
        /// Newest first.
        std::wstring states;
        // Looked at only when the row expects a record.
        std::wstring newestText;
    };
    const Row rows[] = {
        {"a field the application writes", 1, SQL_DESC_PRECISION, AsPointer(12), 0, SQL_SUCCESS, L"", L""},
        {"a text field the application writes", 2, SQL_DESC_NAME, name, SQL_NTS, SQL_SUCCESS, L"", L""},
        {"a field the application only reads", 1, SQL_DESC_NULLABLE, AsPointer(1), 0, SQL_ERROR, L"HY092 HY092",
         unavailable},
        {"a text field the application only reads", 1, SQL_DESC_TYPE_NAME, name, SQL_NTS, SQL_ERROR, L"HY092 HY092",
         unavailable},
        {"a negative record", -1, SQL_DESC_PRECISION, AsPointer(1), 0, SQL_ERROR, L"07009", noRecord},
        {"no such field", 1, 4321, AsPointer(1), 0, SQL_ERROR, L"HY092 HY092", unavailable},
        {"a text of an odd length", 1, SQL_DESC_NAME, name, 6, SQL_ERROR, L"HY090",
         L"Must be an even >0 buffer length."},
    };
    // A row that succeeds expects no states, so it also shows that a call clears what an earlier
    // one left. Reading the states does not clear them, which lets the texts be read afterwards.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(d.SQLSetDescFieldW(fMine, row.record, row.field, row.value, row.length), row.rc);
        EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), row.states);
        // A successful row has no diagnostics, and at(0) on the empty vector would throw.
        if (!row.states.empty()) {
            const std::vector<Diagnostic> records = ReadDiagnostics(SQL_HANDLE_DESC, fMine);
            EXPECT_EQ(SpecificText(records.at(0)), row.newestText);
            // These refusals leave two records: the newest says that the attribute is unavailable,
            // the older one beneath it that the field is protected.
            if (row.states == L"HY092 HY092") {
                EXPECT_EQ(SpecificText(records.at(1)), protectedField);
            }
        }
    }
    // The first row wrote 12. The later rows that tried to write 1, to a negative record or to
    // another field, must not have reached this one.
    EXPECT_EQ(Value(fMine, 1, SQL_DESC_PRECISION), 12) << "refused writes change nothing";
    EXPECT_EQ(Value(fMine, 1, SQL_DESC_NULLABLE), 0);
    EXPECT_EQ(Text(fMine, 2, SQL_DESC_NAME), L"price");
    EXPECT_EQ(Text(fMine, 1, SQL_DESC_NAME), L"");

    // A field set beyond the count adds the records up to it.
    EXPECT_EQ(Set(fMine, 4, SQL_DESC_PRECISION, 7), SQL_SUCCESS);
    // The count was 2. Writing to record 4 raised it to 4 and made record 3 on the way, with its
    // start values.
    EXPECT_EQ(Value(fMine, 0, SQL_DESC_COUNT), 4);
    EXPECT_EQ(Value(fMine, 4, SQL_DESC_PRECISION), 7);
    EXPECT_EQ(Value(fMine, 3, SQL_DESC_PRECISION), 0) << "a fresh record between";

    // Reads of what is not there: no record beyond the count, an invalid index below record 0.
    SQLSMALLINT small = 0;
    // A record beyond the count is no error: the answer is SQL_NO_DATA and no diagnostic is left.
    // A negative record is an error with a state of its own.
    EXPECT_EQ(d.SQLGetDescFieldW(fMine, 5, SQL_DESC_PRECISION, &small, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"");
    EXPECT_EQ(d.SQLGetDescFieldW(fMine, -1, SQL_DESC_PRECISION, &small, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"07009");
    // The same unknown field gives HY092 twice when it is written; when it is read, the newer of
    // the two states is HY001.
    EXPECT_EQ(d.SQLGetDescFieldW(fMine, 1, 4321, &small, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"HY001 HY092") << "a read has the rights of a read";
    // A text read into a short buffer is cut and gives its whole length.
    SQLWCHAR cut[3];
    SQLINTEGER length = 0;
    EXPECT_EQ(d.SQLGetDescFieldW(fMine, 2, SQL_DESC_NAME, cut, sizeof cut, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(cut), L"pr");
    EXPECT_EQ(length, SQLINTEGER(5 * sizeof(SQLWCHAR)));
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"01004");
}

TEST_F(DriverDescriptorsTest, TheCountAddsFreshRecordsAndDestroysThemFromTheEnd) {
    SQLWCHAR name[] = L"kept";
    struct Row {
        const char* name;
        int64_t count;
        SQLSMALLINT readBack;
    };
    // The order matters, since each row starts at the count the one before left: 3, 1, 3, 0, then
    // a negative count that reads back as 0, then the largest SQLSMALLINT, and back to 1. The last
    // step destroys 32766 records in one call.
    const Row rows[] = {{"three", 3, 3},     {"down to one", 1, 1},         {"up again", 3, 3}, {"zero", 0, 0},
                        {"negative", -4, 0}, {"the largest", 32767, 32767}, {"one", 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written again before each change of the count, so the check below shows that this very
        // change left record 0 alone, even when the count goes to 0.
        ASSERT_EQ(d.SQLSetDescFieldW(fMine, 0, SQL_DESC_NAME, name, SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, row.count), SQL_SUCCESS);
        EXPECT_EQ(Value(fMine, 0, SQL_DESC_COUNT), row.readBack);
        EXPECT_EQ(Text(fMine, 0, SQL_DESC_NAME), L"kept") << "record 0 always stays";
        // With a count of 0 this reads record 0, which is there whatever the count is.
        EXPECT_EQ(Read(fMine, row.readBack, SQL_DESC_TYPE).rc, SQL_SUCCESS) << "the last record exists";
        // At 32767 there is no next record to ask for: 32768 does not fit in SQLSMALLINT and the
        // cast would turn it negative.
        if (row.readBack < 32767) {
            EXPECT_EQ(Read(fMine, SQLSMALLINT(row.readBack + 1), SQL_DESC_TYPE).rc, SQL_NO_DATA) << "no record beyond";
        }
    }
    // A record destroyed and made again starts afresh.
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
    // The 4 marks the old record 2. The count goes down to 1 and back up to 2, and the scale must
    // then read 0; a 4 would mean that the record had only been hidden.
    ASSERT_EQ(Set(fMine, 2, SQL_DESC_SCALE, 4), SQL_SUCCESS);
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
    EXPECT_EQ(Value(fMine, 2, SQL_DESC_SCALE), 0);
    // SQLFreeStmt forgets the bound columns and parameters.
    SQLINTEGER value = 0;
    // Binding column 3 alone brings the count to 3, and binding parameter 2 below brings that of
    // the parameters to 2, although the lower numbers were never bound: the count is the highest
    // record, not the number of bindings.
    ASSERT_EQ(d.SQLBindCol(fStatement, 3, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(d.SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Value(Implicit(SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_COUNT), 3);
    EXPECT_EQ(Value(Implicit(SQL_ATTR_APP_PARAM_DESC), 0, SQL_DESC_COUNT), 2);
    // Each option empties one descriptor only, SQL_UNBIND that of the columns and SQL_RESET_PARAMS
    // that of the parameters, so both calls are needed before the counts below are 0.
    ASSERT_EQ(d.SQLFreeStmt(fStatement, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(d.SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(Value(Implicit(SQL_ATTR_APP_ROW_DESC), 0, SQL_DESC_COUNT), 0);
    EXPECT_EQ(Value(Implicit(SQL_ATTR_APP_PARAM_DESC), 0, SQL_DESC_COUNT), 0);
}

TEST_F(DriverDescriptorsTest, AConciseTypeBringsItsDefaults) {
    ASSERT_EQ(Set(fMine, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    // The type is what the test writes, the concise type what it reads back. They differ where the
    // driver folds several codes into one, as SQL_DECIMAL into SQL_C_NUMERIC.
    struct Row {
        const char* name;
        int64_t type;
        int64_t concise;
        int64_t radix;
        int64_t displaySize;
        int64_t precision;
    };
    // OCTET_LENGTH is 40 when each type is set. A display size holds the longest text of a value of the type: a
    // sign and the digits, a byte in two digits, a bit's digit, a GUID's 36 characters, a double's 24, a duration's
    // 24 (the server's times may pass a day and hold milliseconds). The precision counts digits (radix 10) for the
    // exact numbers, bits (radix 2) for the reals.
    const Row rows[] = {
        {"char", SQL_C_CHAR, SQL_C_CHAR, 0, 40, 40},
        {"varchar is char", SQL_VARCHAR, SQL_C_CHAR, 0, 40, 40},
        {"wide char", SQL_C_WCHAR, SQL_C_WCHAR, 0, 40, 40},
        {"binary", SQL_C_BINARY, SQL_C_BINARY, 0, 80, 40},
        {"guid, its precision its column size", SQL_C_GUID, SQL_C_GUID, 0, 36, 36},
        {"bit", SQL_C_BIT, SQL_C_BIT, 10, 1, 1},
        {"unsigned tiny integer, its code kept", SQL_C_UTINYINT, SQL_C_UTINYINT, 10, 4, 3},
        {"big integer, its code kept", SQL_C_SBIGINT, SQL_C_SBIGINT, 10, 20, 19},
        {"numeric", SQL_C_NUMERIC, SQL_C_NUMERIC, 10, 18, 16},
        {"decimal is numeric", SQL_DECIMAL, SQL_C_NUMERIC, 10, 18, 16},
        {"unsigned long, its code kept", SQL_C_ULONG, SQL_C_ULONG, 10, 11, 10},
        {"signed long, its code kept", SQL_C_SLONG, SQL_C_SLONG, 10, 11, 10},
        {"short", SQL_C_SHORT, SQL_C_SHORT, 10, 6, 5},
        {"float", SQL_C_FLOAT, SQL_C_FLOAT, 2, 14, 24},
        {"SQL_FLOAT is real", SQL_FLOAT, SQL_C_FLOAT, 2, 14, 24},
        {"double", SQL_C_DOUBLE, SQL_C_DOUBLE, 2, 24, 53},
        {"date", SQL_C_TYPE_DATE, SQL_C_TYPE_DATE, 0, 10, 0},
        {"the date of ODBC 2", SQL_C_DATE, SQL_C_TYPE_DATE, 0, 10, 0},
        {"time, with the milliseconds of the server's times", SQL_C_TYPE_TIME, SQL_C_TYPE_TIME, 0, 24, 3},
        {"timestamp, with the milliseconds of the server's times", SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 0, 23,
         3},
        {"every interval", SQL_C_INTERVAL_YEAR, SQL_C_INTERVAL_DAY_TO_SECOND, 0, 24, 0},
        {"the default on a row descriptor", SQL_C_DEFAULT, SQL_C_DEFAULT, 4, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text and binary types take their sizes from this length: 40 gives a text a display
        // size of 40, and binary data 80, two digits a byte. It is set in each row because an
        // earlier type may have changed it.
        ASSERT_EQ(Set(fMine, 1, SQL_DESC_OCTET_LENGTH, 40), SQL_SUCCESS);
        // A value that must be gone after the type is set: the check below expects 0 for every
        // type, the interval included.
        ASSERT_EQ(Set(fMine, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 6), SQL_SUCCESS);
        // Moves the record to another type first. Neighbouring rows can expect the same values, as
        // char and varchar do, and without this step the second would pass even if its write did
        // nothing.
        ASSERT_EQ(Set(fMine, 1, SQL_DESC_TYPE, SQL_C_LONG), SQL_SUCCESS);
        EXPECT_EQ(Set(fMine, 1, SQL_DESC_CONCISE_TYPE, row.type), SQL_SUCCESS);
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_CONCISE_TYPE), row.concise);
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_NUM_PREC_RADIX), row.radix);
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_DISPLAY_SIZE), row.displaySize);
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_PRECISION), row.precision);
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION), 0);
        // The verbose type follows: the concise type, or the verbose type of a date, time or interval.
        const int64_t verbose = row.concise >= SQL_C_TYPE_DATE && row.concise <= SQL_C_TYPE_TIMESTAMP ? SQL_DATETIME
                                : row.concise > 100 && row.concise < 114                              ? SQL_INTERVAL
                                                                                                      : row.concise;
        // SQL_C_TYPE_TIME is 92, within 91 to 93, so its verbose type is SQL_DATETIME.
        // SQL_C_INTERVAL_DAY_TO_SECOND is 110, between 100 and 114, so it gives SQL_INTERVAL.
        // SQL_C_DEFAULT is 99, outside both ranges, and stays itself.
        EXPECT_EQ(Value(fMine, 1, SQL_DESC_TYPE), verbose);
    }

    // Refused types change nothing.
    ASSERT_EQ(Set(fMine, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SHORT), SQL_SUCCESS);
    SQLHDESC apd = Implicit(SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = Implicit(SQL_ATTR_IMP_PARAM_DESC);
    // Unlike record 0, record 1 has to be made before its type can be refused; without it the
    // refusals would meet an absent record.
    ASSERT_EQ(Set(apd, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    ASSERT_EQ(Set(ipd, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    struct Refusal {
        const char* name;
        SQLHDESC descriptor;
        int64_t type;
        const wchar_t* text;
    };
    const Refusal refusals[] = {
        {"the default on a parameter descriptor", apd, SQL_C_DEFAULT,
         L"SQL_C_DEFAULT supported only for row descriptors."},
        {"the default on the other one", ipd, SQL_C_DEFAULT, L"SQL_C_DEFAULT supported only for row descriptors."},
        {"no type", fMine, 1234, L"The parameter Type wasn't a valid data type."},
        {"an interval code of ODBC 2 in ODBC 3", fMine, -80, L"The parameter Type wasn't a valid data type."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Read anew for each refusal, since the rows use three descriptors whose records hold
        // different types.
        const int64_t before = Value(refusal.descriptor, 1, SQL_DESC_CONCISE_TYPE);
        EXPECT_EQ(Set(refusal.descriptor, 1, SQL_DESC_CONCISE_TYPE, refusal.type), SQL_ERROR);
        ExpectOnlyRecord(SQL_HANDLE_DESC, refusal.descriptor, L"HY003", refusal.text);
        EXPECT_EQ(Value(refusal.descriptor, 1, SQL_DESC_CONCISE_TYPE), before);
    }
    // An application of ODBC 2 has its own codes.
    ASSERT_EQ(d.SQLSetEnvAttr(h.fEnv, SQL_ATTR_ODBC_VERSION, AsPointer(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    EXPECT_EQ(Set(fMine, 1, SQL_DESC_CONCISE_TYPE, -80), SQL_SUCCESS);
    EXPECT_EQ(Value(fMine, 1, SQL_DESC_CONCISE_TYPE), SQL_C_INTERVAL_DAY_TO_SECOND);
}

TEST_F(DriverDescriptorsTest, HeaderFieldsOfTheStatementAreItsAttributesByRole) {
    const SQLHDESC apd = Implicit(SQL_ATTR_APP_PARAM_DESC);
    const SQLHDESC ipd = Implicit(SQL_ATTR_IMP_PARAM_DESC);
    const SQLHDESC ard = Implicit(SQL_ATTR_APP_ROW_DESC);
    const SQLHDESC ird = Implicit(SQL_ATTR_IMP_ROW_DESC);
    struct Row {
        const char* name;
        SQLHDESC descriptor;
        SQLSMALLINT field;
        /// 0: the role has no such attribute.
        SQLINTEGER attribute;
        // Width of the field when it is read through the descriptor; 0 in the rows without an
        // attribute, where nothing is read.
        size_t width;
    };
    const Row rows[] = {
        {"APD array size", apd, SQL_DESC_ARRAY_SIZE, SQL_ATTR_PARAMSET_SIZE, 8},
        {"ARD array size", ard, SQL_DESC_ARRAY_SIZE, SQL_ATTR_ROW_ARRAY_SIZE, 8},
        {"IPD array size", ipd, SQL_DESC_ARRAY_SIZE, 0, 0},
        {"IRD array size", ird, SQL_DESC_ARRAY_SIZE, 0, 0},
        {"APD status array", apd, SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_PARAM_OPERATION_PTR, 8},
        {"IPD status array", ipd, SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_PARAM_STATUS_PTR, 8},
        {"ARD status array", ard, SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_ROW_OPERATION_PTR, 8},
        {"IRD status array", ird, SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_ROW_STATUS_PTR, 8},
        {"APD bind offset", apd, SQL_DESC_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_OFFSET_PTR, 8},
        {"ARD bind offset", ard, SQL_DESC_BIND_OFFSET_PTR, SQL_ATTR_ROW_BIND_OFFSET_PTR, 8},
        {"IRD bind offset", ird, SQL_DESC_BIND_OFFSET_PTR, 0, 0},
        {"APD bind type", apd, SQL_DESC_BIND_TYPE, SQL_ATTR_PARAM_BIND_TYPE, 4},
        {"ARD bind type", ard, SQL_DESC_BIND_TYPE, SQL_ATTR_ROW_BIND_TYPE, 4},
        {"IPD rows processed", ipd, SQL_DESC_ROWS_PROCESSED_PTR, SQL_ATTR_PARAMS_PROCESSED_PTR, 8},
        {"IRD rows processed", ird, SQL_DESC_ROWS_PROCESSED_PTR, SQL_ATTR_ROWS_FETCHED_PTR, 8},
        {"APD rows processed", apd, SQL_DESC_ROWS_PROCESSED_PTR, 0, 0},
        {"the driver's own field", ard, 2000, 0, 0},
    };
    // In the loop only its address is used, as a base for distinct 64-bit values that are stored
    // and compared but not followed. After the loop it receives the array size.
    SQLULEN number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The size of the parameter set can only be 1; every other value is one of its own.
        const int64_t value = row.attribute == SQL_ATTR_PARAMSET_SIZE ? 1 : int64_t(&number) + row.field;
        if (row.attribute == 0) {
            // The implementation row descriptor is the driver's to write.
            EXPECT_EQ(Set(row.descriptor, 0, row.field, value), SQL_ERROR);
            // The implicit row descriptor refuses the write as a whole with HY016; the other roles
            // refuse just the field. A read gives the same pair of states on all of them, as the
            // checks below show.
            EXPECT_EQ(States(SQL_HANDLE_DESC, row.descriptor), row.descriptor == ird ? L"HY016" : L"HY092");
            EXPECT_EQ(Read(row.descriptor, 0, row.field).rc, SQL_ERROR);
            EXPECT_EQ(States(SQL_HANDLE_DESC, row.descriptor), L"HY001 HY092");
            continue;
        }
        // A write through the descriptor is seen by the statement, and the other way round.
        EXPECT_EQ(Set(row.descriptor, 0, row.field, value), SQL_SUCCESS);
        PatternBuffer buffer;
        ASSERT_EQ(d.SQLGetStmtAttrW(fStatement, row.attribute, buffer.bytes, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(buffer.Value(), value);
        // Differs from the value just written through the descriptor, so the read that follows can
        // only be right if it sees the statement's write. For the parameter set size it is 1 + 4 =
        // 5, which the statement refuses, and the field stays at 1.
        const int64_t next = value + 4;
        ASSERT_EQ(d.SQLSetStmtAttrW(fStatement, row.attribute, AsPointer(next), 0),
                  row.attribute == SQL_ATTR_PARAMSET_SIZE ? SQL_ERROR : SQL_SUCCESS);
        const Number read = Read(row.descriptor, 0, row.field);
        EXPECT_EQ(read.rc, SQL_SUCCESS);
        EXPECT_EQ(read.width, row.width);
        const int64_t expected = row.attribute == SQL_ATTR_PARAMSET_SIZE ? 1 : next;
        // A bind type is 4 bytes wide in the descriptor, while the statement attribute above gave
        // back all 64 bits. The low half is expected, widened with its sign: 0x7FFE80000010 reads
        // as 0x80000010, that is -2147483632.
        EXPECT_EQ(read.value, row.width == 4 ? int64_t(int32_t(expected)) : expected);
    }
    // The statement's own rules hold, and what they say is said on the descriptor.
    EXPECT_EQ(Set(apd, 0, SQL_DESC_ARRAY_SIZE, 5), SQL_ERROR);
    ExpectOnlyRecord(SQL_HANDLE_DESC, apd, L"HYC00",
                     L"Arrays of parameters are not supported: SQL_ATTR_PARAMSET_SIZE must be 1.");
    EXPECT_EQ(Value(apd, 0, SQL_DESC_ARRAY_SIZE), 1);
    // An application's descriptor serves in the role the statement gives it, and in none before.
    EXPECT_EQ(Set(fMine, 0, SQL_DESC_ARRAY_SIZE, 9), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"HY092 HY000");
    EXPECT_EQ(SpecificText(ReadDiagnostics(SQL_HANDLE_DESC, fMine).at(1)),
              L"Can't set/get a statement attribute for a unused descriptor.");
    // From here the descriptor has the row role, and the same write as before succeeds and shows
    // up as the statement's row array size of 9.
    ASSERT_EQ(d.SQLSetStmtAttrW(fStatement, SQL_ATTR_APP_ROW_DESC, fMine, 0), SQL_SUCCESS);
    EXPECT_EQ(Set(fMine, 0, SQL_DESC_ARRAY_SIZE, 9), SQL_SUCCESS);
    ASSERT_EQ(d.SQLGetStmtAttrW(fStatement, SQL_ATTR_ROW_ARRAY_SIZE, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 9u);
}

TEST_F(DriverDescriptorsTest, RecordsOfADescriptorThatServesAStatementShowOnTheStatement) {
    const SQLHDESC ard = Implicit(SQL_ATTR_APP_ROW_DESC);
    SQLSMALLINT type = 0;
    // A negative record is just an easy way to a diagnostic. The call names only the descriptor,
    // and the record must be found on the statement as well.
    EXPECT_EQ(d.SQLGetDescFieldW(ard, -1, SQL_DESC_TYPE, &type, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, ard), L"07009");
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStatement), L"07009");
    // A call on the statement clears them on both.
    SQLULEN rows = 0;
    // Any call that succeeds on the statement would do; the attribute and its value do not matter
    // here.
    EXPECT_EQ(d.SQLGetStmtAttrW(fStatement, SQL_ATTR_MAX_ROWS, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(States(SQL_HANDLE_DESC, ard), L"");
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStatement), L"");
    // An application's descriptor that serves no statement keeps its records to itself.
    EXPECT_EQ(d.SQLGetDescFieldW(fMine, -1, SQL_DESC_TYPE, &type, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStatement), L"");
}

TEST_F(DriverDescriptorsTest, RecordsAreSetAndReadWhole) {
    const SQLHDESC ard = Implicit(SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(Set(ard, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
    SQLWCHAR name[] = L"amount";
    // Set by itself because SQLSetDescRec has no argument for the name. Reading it back below also
    // shows that the whole-record write leaves the name alone.
    ASSERT_EQ(d.SQLSetDescFieldW(ard, 2, SQL_DESC_NAME, name, SQL_NTS), SQL_SUCCESS);
    char data[8];
    SQLLEN octetLength = 0;
    SQLLEN indicator = 0;
    // The verbose type and the subcode together make a timestamp. The length needs more than 32
    // bits, so a driver that cut it would give back 0x23456789, and the precision of 7 and scale
    // of 3 differ so that a swap would show.
    ASSERT_EQ(
        d.SQLSetDescRec(ard, 2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 0x123456789, 7, 3, data, &octetLength, &indicator),
        SQL_SUCCESS);
    EXPECT_EQ(Value(ard, 2, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(Value(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Value(ard, 2, SQL_DESC_OCTET_LENGTH), 0x123456789) << "a length beyond 32 bits";
    EXPECT_EQ(Value(ard, 2, SQL_DESC_DATA_PTR), int64_t(intptr_t(data)));
    EXPECT_EQ(Value(ard, 2, SQL_DESC_OCTET_LENGTH_PTR), int64_t(intptr_t(&octetLength)));
    EXPECT_EQ(Value(ard, 2, SQL_DESC_INDICATOR_PTR), int64_t(intptr_t(&indicator)));

    SQLWCHAR out[16];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLSMALLINT subType = 0;
    SQLLEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    // Starts at -1 so that the 0 expected below must have been written.
    SQLSMALLINT nullable = -1;
    EXPECT_EQ(
        d.SQLGetDescRecW(ard, 2, out, sizeof out, &nameLength, &type, &subType, &length, &precision, &scale, &nullable),
        SQL_SUCCESS);
    EXPECT_EQ(std::wstring(out), L"amount");
    EXPECT_EQ(nameLength, 6);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(subType, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(length, 0x123456789);
    EXPECT_EQ(precision, 7);
    EXPECT_EQ(scale, 3);
    EXPECT_EQ(nullable, 0);
    // A short name buffer cuts the name and still tells its whole length.
    SQLWCHAR shortName[4];
    // The buffer goes in as its size in bytes, but the length comes back in characters: four
    // characters hold "amo" and the terminator, and the length is 6. The null pointers stand for
    // outputs that are not wanted, and the call accepts them.
    EXPECT_EQ(d.SQLGetDescRecW(ard, 2, shortName, sizeof shortName, &nameLength, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(shortName), L"amo");
    EXPECT_EQ(nameLength, 6);

    // A record that cannot be: each field of the record fails as its own write would.
    EXPECT_EQ(d.SQLSetDescRec(fMine, -1, SQL_INTEGER, 0, 4, 0, 0, data, nullptr, nullptr), SQL_ERROR);
    // One state for each of the eight values the call sets: type, subcode, length, precision,
    // scale, and the data, length and indicator pointers. The driver does not stop at the first
    // failure. The whole-record read below reports the bad index just once.
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"07009 07009 07009 07009 07009 07009 07009 07009");
    // A marker no read here would give, which shows below that neither the failed read nor the one
    // without data wrote the length.
    length = 0x5A5A;
    EXPECT_EQ(
        d.SQLGetDescRecW(fMine, -1, out, sizeof out, &nameLength, &type, nullptr, &length, nullptr, nullptr, nullptr),
        SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, fMine), L"07009");
    EXPECT_EQ(length, 0x5A5A) << "outputs of fields that could not be read stay as they were";
    // A record beyond the count: set, it is added; read before, there is none.
    EXPECT_EQ(
        d.SQLGetDescRecW(fMine, 3, out, sizeof out, &nameLength, &type, nullptr, &length, nullptr, nullptr, nullptr),
        SQL_NO_DATA);
    EXPECT_EQ(length, 0x5A5A);
    EXPECT_EQ(d.SQLSetDescRec(fMine, 3, SQL_INTEGER, 0, 4, 0, 0, data, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(fMine, 0, SQL_DESC_COUNT), 3);
    EXPECT_EQ(
        d.SQLGetDescRecW(fMine, 3, out, sizeof out, &nameLength, &type, nullptr, &length, nullptr, nullptr, nullptr),
        SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
}

/// What binding puts into one record of a descriptor.
struct Bound {
    const char* name;
    // The code and the length below are the arguments of the bind call; the members after them are
    // the fields expected in the record.
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    // Binding folds the signed and unsigned codes into one and keeps the sign in a field of its
    // own: SQL_C_ULONG reads back as SQL_C_LONG with SQL_DESC_UNSIGNED true. Setting the concise
    // type directly keeps the code instead, as the test of the defaults shows.
    int64_t concise;
    // Expected in both SQL_DESC_LENGTH and SQL_DESC_OCTET_LENGTH.
    int64_t length;
    int64_t verbose;
    // The date, time or interval subcode, 0 for the other types.
    int64_t code;
    int64_t isUnsigned;
    const wchar_t* typeName;
};

/// Binding types: a fixed-size type has the length of its type, whatever length comes with it.
const Bound kBound[] = {
    {"char", SQL_C_CHAR, 64, SQL_C_CHAR, 64, SQL_C_CHAR, 0, SQL_TRUE, L"TEXT"},
    {"wide char", SQL_C_WCHAR, 200, SQL_C_WCHAR, 200, SQL_C_WCHAR, 0, SQL_TRUE, L"TEXT"},
    {"binary", SQL_C_BINARY, 100, SQL_C_BINARY, 100, SQL_C_BINARY, 0, SQL_TRUE, L"BLOB"},
    {"long", SQL_C_LONG, 999, SQL_C_LONG, 4, SQL_C_LONG, 0, SQL_FALSE, L"INT32"},
    {"unsigned long", SQL_C_ULONG, 0, SQL_C_LONG, 4, SQL_C_LONG, 0, SQL_TRUE, L"INT32"},
    {"short", SQL_C_SSHORT, 0, SQL_C_SHORT, 2, SQL_C_SHORT, 0, SQL_FALSE, L"INT16"},
    {"unsigned tiny integer", SQL_C_UTINYINT, 0, SQL_C_TINYINT, 1, SQL_C_TINYINT, 0, SQL_TRUE, L"BYTE"},
    {"big integer", SQL_C_SBIGINT, 0, SQL_BIGINT, 8, SQL_BIGINT, 0, SQL_FALSE, L"INT64"},
    {"bit", SQL_C_BIT, 0, SQL_C_BIT, 1, SQL_C_BIT, 0, SQL_TRUE, L"BOOLEAN"},
    {"float", SQL_C_FLOAT, 0, SQL_C_FLOAT, 4, SQL_C_FLOAT, 0, SQL_FALSE, L"REAL"},
    {"double", SQL_C_DOUBLE, 0, SQL_C_DOUBLE, 8, SQL_C_DOUBLE, 0, SQL_FALSE, L"DOUBLE PRECISION"},
    {"numeric, sized as the server's decimal", SQL_C_NUMERIC, 19, SQL_C_NUMERIC, 8, SQL_C_NUMERIC, 0, SQL_FALSE,
     L"DOUBLE PRECISION"},
    {"guid", SQL_C_GUID, 0, SQL_C_GUID, 16, SQL_C_GUID, 0, SQL_FALSE, L"UUID"},
    {"date", SQL_C_TYPE_DATE, 0, SQL_C_TYPE_DATE, 6, SQL_DATETIME, SQL_CODE_DATE, SQL_TRUE, L"TIMESTAMP"},
    {"time", SQL_C_TYPE_TIME, 0, SQL_C_TYPE_TIME, 6, SQL_DATETIME, SQL_CODE_TIME, SQL_TRUE, L"DURATION"},
    {"timestamp", SQL_C_TYPE_TIMESTAMP, 0, SQL_C_TYPE_TIMESTAMP, 16, SQL_DATETIME, SQL_CODE_TIMESTAMP, SQL_TRUE,
     L"TIMESTAMP"},
    {"interval", SQL_C_INTERVAL_DAY_TO_SECOND, 0, SQL_C_INTERVAL_DAY_TO_SECOND, 28, SQL_INTERVAL,
     SQL_CODE_DAY_TO_SECOND, SQL_TRUE, L"DURATION"},
};

// Shared by columns and parameters, whose application descriptors must come out the same for the
// same C type. The bind calls take one pointer for both length and null indicator, so the
// indicator is expected in two fields. A new row of kBound is checked by both binding tests.
void DriverDescriptorsTest::ExpectBound(SQLHDESC descriptor, SQLSMALLINT record, const Bound& row, void* data,
                                        SQLLEN* indicator) {
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_DATA_PTR), int64_t(intptr_t(data)));
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_CONCISE_TYPE), row.concise);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_LENGTH), row.length);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_OCTET_LENGTH), row.length);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_TYPE), row.verbose);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_DATETIME_INTERVAL_CODE), row.code);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_NULLABLE), SQL_NULLABLE);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_UNSIGNED), row.isUnsigned);
    EXPECT_EQ(Text(descriptor, record, SQL_DESC_TYPE_NAME), row.typeName);
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_INDICATOR_PTR), int64_t(intptr_t(indicator)));
    EXPECT_EQ(Value(descriptor, record, SQL_DESC_OCTET_LENGTH_PTR), int64_t(intptr_t(indicator)));
}

TEST_F(DriverDescriptorsTest, BindingAColumnFillsItsRecordOfTheRowDescriptor) {
    const SQLHDESC ard = Implicit(SQL_ATTR_APP_ROW_DESC);
    // Smaller than some of the lengths bound below. That does no harm because nothing is fetched:
    // binding only records the address.
    char target[8];
    SQLLEN indicator = 0;
    for (const Bound& row : kBound) {
        SCOPED_TRACE(row.name);
        // The same column is bound again for each type, so whatever the last type left in the
        // record must be overwritten, such as the subcode of a timestamp when the interval
        // follows. Column 1 is not bound yet, and the count is 2 all the same.
        ASSERT_EQ(d.SQLBindCol(fStatement, 2, row.cType, target, row.bufferLength, &indicator), SQL_SUCCESS);
        EXPECT_EQ(Value(ard, 0, SQL_DESC_COUNT), 2);
        ExpectBound(ard, 2, row, target, &indicator);
    }
    // The type's defaults come with it: those of a text from its length.
    ASSERT_EQ(d.SQLBindCol(fStatement, 1, SQL_C_CHAR, target, 30, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(ard, 1, SQL_DESC_DISPLAY_SIZE), 30);
    EXPECT_EQ(Value(ard, 1, SQL_DESC_PRECISION), 30);
    EXPECT_EQ(Value(ard, 1, SQL_DESC_INDICATOR_PTR), 0);
    EXPECT_EQ(Value(ard, 0, SQL_DESC_COUNT), 2) << "a lower column does not lower the count";
    // SQL_C_DEFAULT stays for the fetch to decide, and has no type name.
    ASSERT_EQ(d.SQLBindCol(fStatement, 1, SQL_C_DEFAULT, target, 30, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT);
    EXPECT_EQ(Text(ard, 1, SQL_DESC_TYPE_NAME), L"");
    // The bookmark column is record 0, which is not nullable.
    ASSERT_EQ(d.SQLBindCol(fStatement, 0, SQL_C_BOOKMARK, target, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(ard, 0, SQL_DESC_CONCISE_TYPE), SQL_C_LONG);
    EXPECT_EQ(Value(ard, 0, SQL_DESC_NULLABLE), SQL_NO_NULLS);

    struct Refusal {
        const char* name;
        SQLUSMALLINT column;
        SQLSMALLINT type;
        const wchar_t* state;
        const wchar_t* text;
    };
    // Column 40000 fits the unsigned argument of SQLBindCol but not the signed 16-bit record
    // number of a descriptor, hence the limit of 32767.
    const Refusal refusals[] = {
        {"no type", 1, 1234, L"HY003", L"The argument Type was neither a valid data type nor SQL_C_DEFAULT."},
        {"a column beyond what a descriptor counts", 40000, SQL_C_LONG, L"07009",
         L"The ColumnNumber argument is above 32767."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(d.SQLBindCol(fStatement, refusal.column, refusal.type, target, 4, nullptr), SQL_ERROR);
        ExpectOnlyRecord(SQL_HANDLE_STMT, fStatement, refusal.state, refusal.text);
        // The refusal must come before any record is added: the count stays at the 2 that the
        // earlier bindings left.
        EXPECT_EQ(Value(ard, 0, SQL_DESC_COUNT), 2);
    }
}

TEST_F(DriverDescriptorsTest, ColumnsBindIntoTheApplicationsRowDescriptorWhenItHasOne) {
    // Fetched before the switch below; afterwards the attribute would give the application's
    // descriptor and the implicit one could not be watched.
    const SQLHDESC implicit = Implicit(SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(d.SQLSetStmtAttrW(fStatement, SQL_ATTR_APP_ROW_DESC, fMine, 0), SQL_SUCCESS);
    SQLINTEGER target = 0;
    ASSERT_EQ(d.SQLBindCol(fStatement, 1, SQL_C_LONG, &target, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(fMine, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(Value(fMine, 1, SQL_DESC_DATA_PTR), int64_t(intptr_t(&target)));
    EXPECT_EQ(Value(implicit, 0, SQL_DESC_COUNT), 0);
    // Freed, the application's descriptor gives the statement its own back, as it was.
    ASSERT_EQ(d.SQLFreeHandle(SQL_HANDLE_DESC, fMine), SQL_SUCCESS);
    // The handle is gone, so the member must not go on naming it.
    fMine = SQL_NULL_HDESC;
    ASSERT_EQ(d.SQLBindCol(fStatement, 2, SQL_C_SHORT, &target, 0, nullptr), SQL_SUCCESS);
    // The statement fell back to the implicit descriptor, whose count was still 0, so binding
    // column 2 brings it to 2. The column bound into the freed descriptor is not carried over.
    EXPECT_EQ(Value(implicit, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(Value(implicit, 2, SQL_DESC_CONCISE_TYPE), SQL_C_SHORT);
}

TEST_F(DriverDescriptorsTest, BindingAParameterGivesTheAPDItsCTypeAndTheIPDItsSQLType) {
    const SQLHDESC apd = Implicit(SQL_ATTR_APP_PARAM_DESC);
    const SQLHDESC ipd = Implicit(SQL_ATTR_IMP_PARAM_DESC);
    char value[8];
    SQLLEN indicator = 0;
    for (const Bound& row : kBound) {
        SCOPED_TRACE(row.name);
        // The SQL type, size and digits stay the same while the C type changes from row to row, so
        // the implementation descriptor must keep SQL_VARCHAR whatever the application's side
        // becomes.
        ASSERT_EQ(d.SQLBindParameter(fStatement, 3, SQL_PARAM_INPUT, row.cType, SQL_VARCHAR, 77, 5, value,
                                     row.bufferLength, &indicator),
                  SQL_SUCCESS);
        EXPECT_EQ(Value(apd, 0, SQL_DESC_COUNT), 3);
        ExpectBound(apd, 3, row, value, &indicator);
        EXPECT_EQ(Value(ipd, 0, SQL_DESC_COUNT), 3);
        EXPECT_EQ(Value(ipd, 3, SQL_DESC_CONCISE_TYPE), SQL_VARCHAR);
    }
    // The SQL type, the column size and the decimal digits go where SQLBindParameter puts them: the size in LENGTH or
    // PRECISION, the digits in SCALE or in PRECISION for the types with seconds.
    struct Typed {
        const char* name;
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        SQLSMALLINT digits;
        SQLSMALLINT inputOutput;
        int64_t verbose;
        int64_t code;
        int64_t length; // -1: not the column size's field
        // As with the length, -1 in this member and the next means that the field is not checked
        // for the type.
        int64_t precision;
        int64_t scale;
    };
    const Typed typed[] = {
        {"a variable text", SQL_VARCHAR, 20, 0, SQL_PARAM_INPUT, SQL_VARCHAR, 0, 20, -1, -1},
        {"a long wide text", SQL_WLONGVARCHAR, 100000, 0, SQL_PARAM_INPUT, SQL_WLONGVARCHAR, 0, 100000, -1, -1},
        {"bytes", SQL_VARBINARY, 255, 0, SQL_PARAM_INPUT_OUTPUT, SQL_VARBINARY, 0, 255, -1, -1},
        {"a decimal", SQL_DECIMAL, 12, 4, SQL_PARAM_INPUT, SQL_DECIMAL, 0, -1, 12, 4},
        {"a double", SQL_DOUBLE, 15, 0, SQL_PARAM_INPUT, SQL_DOUBLE, 0, -1, 15, -1},
        {"a big integer", SQL_BIGINT, 19, 0, SQL_PARAM_INPUT, SQL_BIGINT, 0, -1, -1, -1},
        {"a timestamp", SQL_TYPE_TIMESTAMP, 23, 3, SQL_PARAM_INPUT, SQL_DATETIME, SQL_CODE_TIMESTAMP, 23, 3, -1},
        {"a date", SQL_TYPE_DATE, 10, 0, SQL_PARAM_INPUT, SQL_DATETIME, SQL_CODE_DATE, 10, -1, -1},
        {"an interval with seconds", SQL_INTERVAL_HOUR_TO_SECOND, 12, 2, SQL_PARAM_INPUT, SQL_INTERVAL,
         SQL_CODE_HOUR_TO_SECOND, 12, 2, -1},
    };
    // Parameter 2 is bound again for each row. The decimal's size 12 and digits 4 go to precision
    // and scale; the timestamp's 23 and 3 go to length and precision, because its digits count
    // fractions of a second.
    for (const Typed& row : typed) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(d.SQLBindParameter(fStatement, 2, row.inputOutput, SQL_C_CHAR, row.sqlType, row.columnSize,
                                     row.digits, value, sizeof value, &indicator),
                  SQL_SUCCESS);
        EXPECT_EQ(Value(apd, 2, SQL_DESC_CONCISE_TYPE), SQL_C_CHAR);
        EXPECT_EQ(Value(ipd, 2, SQL_DESC_CONCISE_TYPE), row.sqlType);
        EXPECT_EQ(Value(ipd, 2, SQL_DESC_TYPE), row.verbose);
        EXPECT_EQ(Value(ipd, 2, SQL_DESC_DATETIME_INTERVAL_CODE), row.code);
        EXPECT_EQ(Value(ipd, 2, SQL_DESC_PARAMETER_TYPE), row.inputOutput);
        if (row.length >= 0) {
            EXPECT_EQ(Value(ipd, 2, SQL_DESC_LENGTH), row.length);
        }
        if (row.precision >= 0) {
            EXPECT_EQ(Value(ipd, 2, SQL_DESC_PRECISION), row.precision);
        }
        if (row.scale >= 0) {
            EXPECT_EQ(Value(ipd, 2, SQL_DESC_SCALE), row.scale);
        }
    }
    // SQL_C_DEFAULT takes the parameter's SQL type.
    ASSERT_EQ(d.SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, value, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Value(apd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    EXPECT_EQ(Value(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);

    struct Refusal {
        const char* name;
        SQLUSMALLINT number;
        SQLSMALLINT valueType;
        SQLSMALLINT parameterType;
        SQLPOINTER data;
        const wchar_t* state;
        const wchar_t* text;
    };
    // With SQL_C_DEFAULT on both sides there is no SQL type to take the C type from, so the SQL
    // type is blamed with HY004. Parameter 0 is refused, while column 0 is allowed as the
    // bookmark. 32768 is the first number that does not fit a record index.
    const Refusal refusals[] = {
        {"no value", 1, SQL_C_LONG, SQL_INTEGER, nullptr, L"HY009",
         L"The application provided a null inParameterValuePtr."},
        {"no type at all", 1, SQL_C_DEFAULT, SQL_C_DEFAULT, value, L"HY004",
         L"The ParameterType argument is no SQL data type."},
        {"no valid C type", 1, 1234, SQL_VARCHAR, value, L"HY003", L"The parameter Type wasn't a valid data type."},
        {"no valid SQL type", 1, SQL_C_LONG, 4321, value, L"HY004", L"The ParameterType argument is no SQL data type."},
        {"parameter 0", 0, SQL_C_LONG, SQL_INTEGER, value, L"07009",
         L"Null ColumnNumber argument supported for SQLBindCol, not for SQLBindParameter."},
        {"a parameter beyond what a descriptor counts", 32768, SQL_C_LONG, SQL_INTEGER, value, L"07009",
         L"The ParameterNumber argument is above 32767."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(d.SQLBindParameter(fStatement, refusal.number, SQL_PARAM_INPUT, refusal.valueType,
                                     refusal.parameterType, 0, 0, refusal.data, 4, nullptr),
                  SQL_ERROR);
        ExpectOnlyRecord(SQL_HANDLE_STMT, fStatement, refusal.state, refusal.text);
        // The count stays at the 3 of the first loop, even for number 32768, and a refusal must
        // leave neither descriptor half changed.
        EXPECT_EQ(Value(apd, 0, SQL_DESC_COUNT), 3);
        EXPECT_EQ(Value(apd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
        EXPECT_EQ(Value(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    }
}

TEST_F(DriverDescriptorsTest, BindParamSizesNothingByWhatTheIndicatorHoldsWhenBinding) {
    const SQLHDESC apd = Implicit(SQL_ATTR_APP_PARAM_DESC);
    // The fields that a size taken from the indicator could change, and the pointers that binding
    // stores.
    const SQLSMALLINT fields[] = {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE,          SQL_DESC_LENGTH,
                                  SQL_DESC_OCTET_LENGTH, SQL_DESC_DISPLAY_SIZE,  SQL_DESC_PRECISION,
                                  SQL_DESC_DATA_PTR,     SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR};
    SQLWCHAR text[] = L"abc";
    SQLLEN indicator = 0;
    // The same record whatever the indicator holds, and as SQLBindParameter makes it with the same
    // length.
    std::vector<int64_t> first;
    // SQLBindParam has no argument for the buffer length, which tempts a driver to read one from
    // the indicator. At bind time the indicator may still hold anything; it counts only at
    // execution. The values cover a special code, a plausible length, a meaningless negative
    // number and the code for null.
    for (const SQLLEN held : {SQLLEN(SQL_NTS), SQLLEN(12), SQLLEN(-77777), SQLLEN(SQL_NULL_DATA)}) {
        SCOPED_TRACE(held);
        // Set before the call, so a driver that looked at the indicator while binding would see
        // this value.
        indicator = held;
        ASSERT_EQ(d.SQLBindParam(fStatement, 1, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, text, &indicator), SQL_SUCCESS);
        std::vector<int64_t> values;
        for (const SQLSMALLINT field : fields)
            values.push_back(Value(apd, 1, field));
        if (first.empty())
            first = values;
        // The first pass compares the record with itself; the later passes are the ones that can
        // fail here.
        EXPECT_EQ(values, first);
    }
    // Ties the record to an absolute size: SQLBindParam must have recorded the same lengths as a
    // binding with a buffer of 256 bytes.
    ASSERT_EQ(
        d.SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, text, 256, &indicator),
        SQL_SUCCESS);
    for (size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(Value(apd, 1, fields[i]), first[i]) << "field " << fields[i];
    // A type of fixed size gets its own 4 bytes, and the call accepts a null indicator.
    ASSERT_EQ(d.SQLBindParam(fStatement, 2, SQL_C_LONG, SQL_INTEGER, 0, 0, text, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Value(apd, 2, SQL_DESC_OCTET_LENGTH), 4);
}

} // namespace
} // namespace driver_test
