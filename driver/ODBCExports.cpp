// The exported ODBC entry points and the setup entry: each forwards to the driver's own function.
#include "driver/ODBCEntry.h"

/// The version script keeps exactly these symbols; the driver is otherwise built with hidden visibility.
#define ORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// The ODBCEntry:: qualifier is essential in each of these bodies: without it the call would name
// the exported function itself and recurse without end. The C linkage matters as well, because a
// driver manager looks the functions up by their plain, unmangled names.
ORVANE_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return ODBCEntry::SQLAllocHandle(type, input, output);
}

// Has its own target instead of calling the export above, so any difference between the two ways
// of allocating is decided in ODBCEntry.
ORVANE_EXPORT SQLRETURN SQL_API SQLAllocHandleStd(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return ODBCEntry::SQLAllocHandleStd(type, input, output);
}

// The ODBC 2 form of allocating a statement; an ODBC 3 application reaches the same goal through
// SQLAllocHandle with the statement type.
ORVANE_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC connection, SQLHSTMT* output) {
    return ODBCEntry::SQLAllocStmt(connection, output);
}

// SQLHANDLE is an untyped pointer, so type is the only thing in the call that tells which kind of
// object is to be freed.
ORVANE_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return ODBCEntry::SQLFreeHandle(type, handle);
}

// Despite the name, only SQL_DROP gives up the handle. The other options close the cursor or
// release bindings, and the statement remains usable.
ORVANE_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
    return ODBCEntry::SQLFreeStmt(statement, option);
}

// Depending on the attribute, value is a pointer or an integer stored in the pointer itself. It
// must therefore not be dereferenced at this level.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length) {
    return ODBCEntry::SQLSetEnvAttr(environment, attribute, value, length);
}

// Here value is an output buffer, unlike in the setter. Its size matters for text, while integer
// attributes have a fixed width.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return ODBCEntry::SQLGetEnvAttr(environment, attribute, value, bufferLength, outLength);
}

// As with environment attributes, value may be an integer in pointer form. For text, length is in
// bytes and not in characters.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER length) {
    return ODBCEntry::SQLSetConnectAttrW(connection, attribute, value, length);
}

// bufferLength and outLength count bytes for text, so a caller with a wide buffer must not pass
// its character count.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return ODBCEntry::SQLGetConnectAttrW(connection, attribute, value, bufferLength, outLength);
}

// The ODBC 2 form has no buffer length and no returned length, so the function behind it gets
// nothing that tells the size of the caller's buffer.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC connection, SQLUSMALLINT option, SQLPOINTER value) {
    return ODBCEntry::SQLGetConnectOptionW(connection, option, value);
}

// Some statement attributes are addresses that the driver keeps and uses during later executes and
// fetches, so value may have to stay valid long after this call.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length) {
    return ODBCEntry::SQLSetStmtAttrW(statement, attribute, value, length);
}

// The attribute decides what is written to value: an integer, a pointer or a descriptor handle.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return ODBCEntry::SQLGetStmtAttrW(statement, attribute, value, bufferLength, outLength);
}

// The field decides how value is read, and for header fields the record number has no meaning.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field,
                                                 SQLPOINTER value, SQLINTEGER length) {
    return ODBCEntry::SQLSetDescFieldW(descriptor, record, field, value, length);
}

// The width of the result depends on the field, so the caller's variable must match it;
// bufferLength does not protect a number.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field,
                                                 SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return ODBCEntry::SQLGetDescFieldW(descriptor, record, field, value, bufferLength, outLength);
}

// data, octetLength and indicator are deferred: a descriptor holds the addresses, and they are
// read or written at a later execute or fetch. They must still be valid then. There is no W in the
// name because no text is passed.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT type,
                                              SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                              SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLength,
                                              SQLLEN* indicator) {
    return ODBCEntry::SQLSetDescRec(descriptor, record, type, subType, length, precision, scale, data, octetLength,
                                    indicator);
}

// Returns the column name as text, hence the W that the setter lacks. bufferLength counts
// characters here, in contrast to the bytes of SQLGetDescFieldW.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC descriptor, SQLSMALLINT record, SQLWCHAR* name,
                                               SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                               SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                               SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    return ODBCEntry::SQLGetDescRecW(descriptor, record, name, bufferLength, nameLength, type, subType, length,
                                     precision, scale, nullable);
}

// The handle is an environment or a connection as type says. With an environment the request
// covers its connections, not a single one.
ORVANE_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    return ODBCEntry::SQLEndTran(type, handle, completion);
}

// Reads errors that earlier calls left on the handle, with records numbered from 1. The state
// buffer needs six characters, five for the code and one for the terminator, and bufferLength
// counts characters of the message.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                               SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                               SQLSMALLINT* messageLength) {
    return ODBCEntry::SQLGetDiagRecW(type, handle, record, state, nativeError, message, bufferLength, messageLength);
}

// Record 0 addresses the header fields. For text, bufferLength is in bytes, unlike in
// SQLGetDiagRecW, so the two calls need different sizes for the same buffer.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                 SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT bufferLength,
                                                 SQLSMALLINT* outLength) {
    return ODBCEntry::SQLGetDiagFieldW(type, handle, record, field, value, bufferLength, outLength);
}

// A driver manager commonly takes the presence of this symbol as the sign of a Unicode driver and
// then converts the narrow calls of applications itself. Removing or renaming it would affect far
// more than this one call.
ORVANE_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC connection, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                            SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return ODBCEntry::SQLConnectW(connection, dsn, dsnLength, user, userLength, password, passwordLength);
}

// The completion value is passed on unchecked; ConnectWithValues answers an unknown one with
// eHY110.
ORVANE_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC connection, SQLHWND window, SQLWCHAR* in,
                                                  SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT bufferLength,
                                                  SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return ODBCEntry::SQLDriverConnectW(connection, window, in, inLength, out, bufferLength, outLength, completion);
}

// Ends the connection but not the handle, which can connect again or be given back through
// SQLFreeHandle.
ORVANE_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection) { return ODBCEntry::SQLDisconnect(connection); }

// The lengths are SQLINTEGER, where the connecting calls use SQLSMALLINT, so a statement may be
// longer than 32767 characters.
ORVANE_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC connection, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                              SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return ODBCEntry::SQLNativeSqlW(connection, in, inLength, out, bufferLength, outLength);
}

// The result is text or a number of 16 or more bits, depending on type, so value stays an untyped
// pointer down to the code that knows the type.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* outLength) {
    return ODBCEntry::SQLGetInfoW(connection, type, value, bufferLength, outLength);
}

// Belongs to the ODBC installer interface, not to the call interface: it returns BOOL instead of
// SQLRETURN, takes narrow strings and has no handle on which an error could be recorded.
ORVANE_EXPORT BOOL INSTAPI ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
    return ODBCEntry::ConfigDSN(window, request, driver, attributes);
}

// value and indicator are deferred: they are read when the statement executes, so a buffer that
// goes out of scope before then breaks the execution and not this call.
ORVANE_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType,
                                                 SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                                                 SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                                 SQLLEN* indicator) {
    return ODBCEntry::SQLBindParameter(statement, number, ioType, valueType, parameterType, columnSize, digits, value,
                                       bufferLength, indicator);
}

// The shorter standard form, without a direction and without a buffer length, so it suits input
// parameters only. The arguments after number sit one place earlier than in SQLBindParameter.
ORVANE_EXPORT SQLRETURN SQL_API SQLBindParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT valueType,
                                             SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT digits,
                                             SQLPOINTER value, SQLLEN* indicator) {
    return ODBCEntry::SQLBindParam(statement, number, valueType, parameterType, columnSize, digits, value, indicator);
}

// The target is filled by later fetches and must live until it is unbound; a null target unbinds
// the column. Column 0 stands for the bookmark.
ORVANE_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                           SQLLEN bufferLength, SQLLEN* indicator) {
    return ODBCEntry::SQLBindCol(statement, column, type, target, bufferLength, indicator);
}

// Parameters are numbered from 1, in the order of their markers in the prepared text.
ORVANE_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* type,
                                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return ODBCEntry::SQLDescribeParam(statement, number, type, size, digits, nullable);
}

ORVANE_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count) {
    return ODBCEntry::SQLNumParams(statement, count);
}

// A count of 0 is a valid answer and means that the statement yields no result set.
ORVANE_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
    return ODBCEntry::SQLNumResultCols(statement, count);
}

// bufferLength and nameLength count characters of the name, not bytes.
ORVANE_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name,
                                                SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                                SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return ODBCEntry::SQLDescribeColW(statement, column, name, bufferLength, nameLength, type, size, digits, nullable);
}

// The field decides which output is used: text fields fill text, with lengths in bytes, and
// numeric ones fill number.
ORVANE_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field,
                                                 SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength,
                                                 SQLLEN* number) {
    return ODBCEntry::SQLColAttributeW(statement, column, field, text, bufferLength, textLength, number);
}

// length counts characters, or is SQL_NTS for a terminated text. Nothing runs until SQLExecute.
ORVANE_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
    return ODBCEntry::SQLPrepareW(statement, text, length);
}

// Prepares and runs in one step, so parameters must have been bound beforehand.
ORVANE_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
    return ODBCEntry::SQLExecDirectW(statement, text, length);
}

// Needs an earlier SQLPrepareW. When parameters were bound as data at execution, the answer is
// SQL_NEED_DATA, and the statement runs only after the SQLParamData and SQLPutData calls.
ORVANE_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT statement) { return ODBCEntry::SQLExecute(statement); }

// Alternates with SQLPutData: each call finishes the previous parameter and hands back the pointer
// bound for the next one, by which the application recognises it. The call after the last
// parameter runs the statement.
ORVANE_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT statement, SQLPOINTER* value) {
    return ODBCEntry::SQLParamData(statement, value);
}

// May be called several times for one parameter to send a long value in pieces; length is in bytes
// or a special value such as SQL_NULL_DATA.
ORVANE_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT statement, SQLPOINTER data, SQLLEN length) {
    return ODBCEntry::SQLPutData(statement, data, length);
}

// Can arrive on another thread while a call on the same statement is still running. It also
// abandons a started SQLParamData sequence.
ORVANE_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT statement) { return ODBCEntry::SQLCancel(statement); }

// Stricter than SQLFreeStmt with SQL_CLOSE: having no open cursor is an error here, while there it
// has no effect.
ORVANE_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT statement) { return ODBCEntry::SQLCloseCursor(statement); }

// A count of -1 means that the number of rows is not known.
ORVANE_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT statement, SQLLEN* count) {
    return ODBCEntry::SQLRowCount(statement, count);
}

// SQL_NO_DATA is the normal end of the results, not a failure.
ORVANE_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT statement) { return ODBCEntry::SQLMoreResults(statement); }

// Moves forward only, like SQLFetchScroll with SQL_FETCH_NEXT.
ORVANE_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) { return ODBCEntry::SQLFetch(statement); }

// offset has a meaning only for orientations that take a position, such as absolute and relative;
// for next or first it is ignored.
ORVANE_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset) {
    return ODBCEntry::SQLFetchScroll(statement, orientation, offset);
}

// Repeated calls for the same column deliver a long value piece by piece, so the driver has to
// remember the position between calls.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                           SQLLEN bufferLength, SQLLEN* indicator) {
    return ODBCEntry::SQLGetData(statement, column, type, target, bufferLength, indicator);
}

// Rows are counted from 1 within the current rowset, and row 0 stands for the whole rowset.
ORVANE_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT statement, SQLSETPOSIROW row, SQLUSMALLINT operation,
                                          SQLUSMALLINT lock) {
    return ODBCEntry::SQLSetPos(statement, row, operation, lock);
}

// Takes its data from the bound columns, so the only choice passed here is the operation.
ORVANE_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT statement, SQLSMALLINT operation) {
    return ODBCEntry::SQLBulkOperations(statement, operation);
}

// Answers with a result set on the statement, read like that of a query; SQL_ALL_TYPES asks for
// all types.
ORVANE_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT statement, SQLSMALLINT type) {
    return ODBCEntry::SQLGetTypeInfoW(statement, type);
}

// A null name and an empty one differ: null sets no restriction, while "" asks for objects that
// have no catalog or schema. Pointer and length must therefore travel together, unaltered.
ORVANE_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                           SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                           SQLSMALLINT tableLength, SQLWCHAR* tableType, SQLSMALLINT tableTypeLength) {
    return ODBCEntry::SQLTablesW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength, tableType,
                                 tableTypeLength);
}

// Schema, table and column can be search patterns, so an underscore in a plain name matches any
// character unless it is escaped.
ORVANE_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                            SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                            SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return ODBCEntry::SQLColumnsW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                                  columnLength);
}

// Unlike in SQLColumnsW, the table is a plain name and not a pattern.
ORVANE_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                SQLSMALLINT tableLength) {
    return ODBCEntry::SQLPrimaryKeysW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

// The side that is filled in sets the direction: the primary table alone finds the keys that refer
// to it, the foreign table alone finds the keys it contains. Swapping the two groups would still
// compile, as their types are the same.
ORVANE_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT statement, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                                SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                                SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                                SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                                SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                                                SQLSMALLINT fkTableLength) {
    return ODBCEntry::SQLForeignKeysW(statement, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable,
                                      pkTableLength, fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable,
                                      fkTableLength);
}

// identifierType chooses between columns that identify a row and columns that change whenever the
// row is updated.
ORVANE_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT statement, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                                   SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                                   SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                                   SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    return ODBCEntry::SQLSpecialColumnsW(statement, identifierType, catalog, catalogLength, schema, schemaLength, table,
                                         tableLength, scope, nullable);
}

// unique limits the answer to unique indexes, and accuracy says whether the statistics must be
// current or may be whatever is at hand.
ORVANE_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                               SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    return ODBCEntry::SQLStatisticsW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength,
                                     unique, accuracy);
}

ORVANE_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                               SQLSMALLINT procedureLength) {
    return ODBCEntry::SQLProceduresW(statement, catalog, catalogLength, schema, schemaLength, procedure,
                                     procedureLength);
}

// Covers parameters and return values as well as the columns of result sets, so one procedure can
// give rows of different kinds.
ORVANE_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                     SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                                     SQLSMALLINT procedureLength, SQLWCHAR* column,
                                                     SQLSMALLINT columnLength) {
    return ODBCEntry::SQLProcedureColumnsW(statement, catalog, catalogLength, schema, schemaLength, procedure,
                                           procedureLength, column, columnLength);
}

// The table may be a pattern here, so the result can cover several tables.
ORVANE_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                    SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                    SQLSMALLINT tableLength) {
    return ODBCEntry::SQLTablePrivilegesW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

// Here only the column can be a pattern; the table is a plain name, in contrast to
// SQLTablePrivilegesW.
ORVANE_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                     SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                     SQLSMALLINT tableLength, SQLWCHAR* column,
                                                     SQLSMALLINT columnLength) {
    return ODBCEntry::SQLColumnPrivilegesW(statement, catalog, catalogLength, schema, schemaLength, table, tableLength,
                                           column, columnLength);
}
