// A driver that does nothing: the fetch benchmark loads it through the driver manager to measure what the
// manager itself costs a call. Every call succeeds at once; a statement's result has N rows where its text ends
// with "_N", and its fetches and SQLGetData deliver nothing.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

namespace {

/// Every handle the stub gives out: a statement's state is used, the others' is not.
struct StubHandle {
    SQLSMALLINT fType = 0;
    // A statement without a result has 0 here, so its first fetch already ends with SQL_NO_DATA.
    long long fRows = 0;
    long long fFetched = 0;
    // The caller's row counter, set through SQL_ATTR_ROWS_FETCHED_PTR and only borrowed: it must
    // stay valid while fetches run, since SQLFetch writes through it. Null means no count is
    // wanted.
    SQLULEN* fRowsFetched = nullptr;
    /// What the manager reads back as the statement's four implicit descriptors.
    StubHandle* fDescriptors[4] = {};
};

// The cast is unchecked, so the handle must be one that SQLAllocHandle gave out; the functions
// that use a statement's state also need it not to be null.
StubHandle* Stub(SQLHANDLE handle) { return static_cast<StubHandle*>(handle); }

/// The number after the last '_' of a statement's text.
template <class Char> long long RowsOfText(const Char* text, SQLINTEGER length) {
    if (text == nullptr)
        return 0;
    SQLINTEGER end = length;
    // SQL_NTS stands for a text that ends at its null character, so the length is counted here, in
    // characters rather than bytes for wide text.
    if (end == SQL_NTS) {
        end = 0;
        while (text[end] != 0)
            ++end;
    }
    // One pass is enough: each '_' resets the number, digits extend it and other characters are
    // passed over. "SELECT 1 FROM t_250" reaches 1, drops it at the '_' and ends with 250. A text
    // without '_' gives the number its digits form, and one without digits gives 0.
    long long rows = 0;
    for (SQLINTEGER i = 0; i < end; ++i) {
        if (text[i] == '_')
            rows = 0;
        else if (text[i] >= '0' && text[i] <= '9')
            rows = rows * 10 + (text[i] - '0');
    }
    return rows;
}

// Resetting both counters lets a statement run again without SQL_CLOSE in between and fetch from
// its first row.
SQLRETURN StartResult(SQLHSTMT statement, long long rows) {
    Stub(statement)->fRows = rows;
    Stub(statement)->fFetched = 0;
    return SQL_SUCCESS;
}

SQLRETURN GetStatementAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value) {
    StubHandle* handle = Stub(statement);
    // The position in this list picks the entry of fDescriptors, so a descriptor attribute gives
    // the same handle for as long as the statement lives.
    const SQLINTEGER descriptors[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                      SQL_ATTR_IMP_PARAM_DESC};
    for (int i = 0; i < 4; ++i) {
        if (attribute == descriptors[i] && value != nullptr) {
            *static_cast<SQLHDESC*>(value) = handle->fDescriptors[i];
            return SQL_SUCCESS;
        }
    }
    // Other attributes read as 0, even those set before. The zero is written at the full width of
    // SQLULEN, so the caller's buffer must have room for that.
    if (value != nullptr)
        *static_cast<SQLULEN*>(value) = 0;
    return SQL_SUCCESS;
}

SQLRETURN SetStatementAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value) {
    if (attribute == SQL_ATTR_ROWS_FETCHED_PTR)
        Stub(statement)->fRowsFetched = static_cast<SQLULEN*>(value);
    return SQL_SUCCESS;
}

/// The driver's facts the manager asks for: its ODBC version, and nothing else of note.
SQLRETURN GetInfo(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length, SQLSMALLINT* written, bool wide) {
    const char* text = type == SQL_DRIVER_ODBC_VER ? "03.52" : "";
    if (type == SQL_DRIVER_ODBC_VER || type == SQL_DRIVER_NAME || type == SQL_DBMS_NAME) {
        const size_t count = std::strlen(text);
        if (wide) {
            auto* out = static_cast<SQLWCHAR*>(value);
            // The length comes in bytes while room counts characters, the terminator included.
            // With a two-byte SQLWCHAR, 12 bytes give room 6 and the whole "03.52"; 8 bytes give
            // room 4, so "03." and a terminator at index 3.
            const size_t room = length > 0 ? size_t(length) / sizeof(SQLWCHAR) : 0;
            for (size_t i = 0; out != nullptr && i + 1 < room && i < count; ++i)
                out[i] = SQLWCHAR(text[i]);
            if (out != nullptr && room > 0)
                out[count < room ? count : room - 1] = 0;
            // Reports the bytes of the whole text without its terminator, even when less was
            // copied: 10 for "03.52" with a two-byte SQLWCHAR.
            if (written != nullptr)
                *written = SQLSMALLINT(count * sizeof(SQLWCHAR));
        } else {
            auto* out = static_cast<char*>(value);
            if (out != nullptr && length > 0) {
                // strncpy writes no terminator when the text fills the buffer, hence the 0 put in
                // the last byte: a length of 4 gives "03.".
                std::strncpy(out, text, size_t(length));
                out[length - 1] = 0;
            }
            if (written != nullptr)
                *written = SQLSMALLINT(count);
        }
        return SQL_SUCCESS;
    }
    // The length alone decides how much is cleared: four bytes when it allows them, otherwise two,
    // also for a length of 0, so that a 16-bit variable is not overrun.
    if (value != nullptr && length >= SQLSMALLINT(sizeof(SQLUINTEGER)))
        std::memset(value, 0, sizeof(SQLUINTEGER));
    else if (value != nullptr)
        std::memset(value, 0, sizeof(SQLUSMALLINT));
    if (written != nullptr)
        *written = 0;
    return SQL_SUCCESS;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* output) {
    if (output == nullptr)
        return SQL_ERROR;
    auto* handle = new StubHandle;
    handle->fType = type;
    // The statement owns these four descriptors, and SQLFreeHandle deletes them with it. They have
    // none of their own.
    if (type == SQL_HANDLE_STMT) {
        for (StubHandle*& descriptor : handle->fDescriptors) {
            descriptor = new StubHandle;
            descriptor->fType = SQL_HANDLE_DESC;
        }
    }
    *output = handle;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle) {
    StubHandle* stub = Stub(handle);
    if (stub != nullptr) {
        // Handles other than statements hold four null pointers here, and deleting null does
        // nothing, so the type need not be checked.
        for (StubHandle* descriptor : stub->fDescriptors)
            delete descriptor;
    }
    delete stub;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
    if (option == SQL_DROP)
        return SQLFreeHandle(SQL_HANDLE_STMT, statement);
    // With no rows left to give, the next SQLFetch returns SQL_NO_DATA until the statement is
    // executed again. The handle and its row counter pointer stay.
    if (option == SQL_CLOSE)
        Stub(statement)->fRows = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    if (value != nullptr)
        *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLConnectW(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length, SQLSMALLINT* written) {
    return GetInfo(type, value, length, written, false);
}
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length, SQLSMALLINT* written) {
    return GetInfo(type, value, length, written, true);
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC, SQLUSMALLINT function, SQLUSMALLINT* supported) {
    if (supported == nullptr)
        return SQL_SUCCESS;
    // The ODBC 3 answer is a bitmap with one bit per function, so 0xFF bytes mark them all as
    // supported. The older form is an array of 100 elements with one value each, and a single
    // function takes one value.
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS)
        std::memset(supported, 0xFF, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
    else if (function == SQL_API_ALL_FUNCTIONS)
        std::fill(supported, supported + 100, SQLUSMALLINT(SQL_TRUE));
    else
        *supported = SQL_TRUE;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
    return StartResult(statement, RowsOfText(text, length));
}
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
    return StartResult(statement, RowsOfText(text, length));
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT* count) {
    if (count != nullptr)
        *count = 5;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return SetStatementAttribute(statement, attribute, value);
}
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return SetStatementAttribute(statement, attribute, value);
}
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    return GetStatementAttribute(statement, attribute, value);
}
SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    return GetStatementAttribute(statement, attribute, value);
}

// Bindings are accepted but not kept, which is why SQLFetch has no column buffers to fill.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) {
    StubHandle* handle = Stub(statement);
    // A text ending in "_2" gives two successful fetches, then SQL_NO_DATA on the third and later
    // ones. The row counter is not written at the end, so it keeps the 1 of the last row.
    if (handle->fFetched >= handle->fRows)
        return SQL_NO_DATA;
    ++handle->fFetched;
    if (handle->fRowsFetched != nullptr)
        *handle->fRowsFetched = 1;
    return SQL_SUCCESS;
}

// Neither the buffer nor the length indicator is written; both keep what the caller had in them.
SQLRETURN SQL_API SQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                SQLSMALLINT*) {
    return SQL_NO_DATA;
}
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*) {
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) { return SQL_SUCCESS; }

} // extern "C"
