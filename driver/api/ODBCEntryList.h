// The one list of the driver's exported functions: each entry gives the function's name, its return type, its
// parameters, the arguments that pass them on, the handle that the error barrier reports on, and what the function
// does while a statement waits for the data of its parameters (EDataAtExecution of ODBCEntry.h): eRefused, HY010 on
// its handle before any work when that handle is such a statement, a descriptor one of them holds or the connection
// of one of them; eAllowed, it runs. Allowed are the calls of the sequence itself (SQLParamData, SQLPutData), its
// end (SQLCancel), the freeing of the statement, the diagnostics, and the calls on an environment or on a connection
// that do not end its work (SQLEndTran's own work refuses the end of a connection's transaction, reached from its
// environment too). A function that only forwards to another has that one's mark. The exports (their trampolines and
// the version script), ODBCEntry's declarations, the marks and the tests' table of entry points are all made from it.
//
// No include guard: the includer defines ODBC_ENTRY (and ODBC_SETUP_ENTRY, for the setup entry ConfigDSN)
// first, and the ODBC types must be declared. An entry begins its line; the build reads the names from here.
//
// ODBC_ENTRY(return type, name, (parameters), (arguments), handle argument, during data at execution)

// Handles and attributes.
ODBC_ENTRY(SQLRETURN, SQLAllocHandle, (SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output), (type, input, output),
           input, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLAllocHandleStd, (SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output), (type, input, output),
           input, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLAllocStmt, (SQLHDBC connection, SQLHSTMT* output), (connection, output), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLFreeHandle, (SQLSMALLINT type, SQLHANDLE handle), (type, handle), handle, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLFreeStmt, (SQLHSTMT statement, SQLUSMALLINT option), (statement, option), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLSetEnvAttr, (SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
           (environment, attribute, value, length), environment, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLGetEnvAttr,
           (SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
            SQLINTEGER* outLength),
           (environment, attribute, value, bufferLength, outLength), environment, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLSetConnectAttrW,
           (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
           (connection, attribute, value, length), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLGetConnectAttrW,
           (SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* outLength),
           (connection, attribute, value, bufferLength, outLength), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLGetConnectOptionW, (SQLHDBC connection, SQLUSMALLINT option, SQLPOINTER value),
           (connection, option, value), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLSetStmtAttrW, (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
           (statement, attribute, value, length), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLGetStmtAttrW,
           (SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* outLength),
           (statement, attribute, value, bufferLength, outLength), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLSetDescFieldW,
           (SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length),
           (descriptor, record, field, value, length), descriptor, eRefused)
ODBC_ENTRY(SQLRETURN, SQLGetDescFieldW,
           (SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
            SQLINTEGER* outLength),
           (descriptor, record, field, value, bufferLength, outLength), descriptor, eRefused)
ODBC_ENTRY(SQLRETURN, SQLSetDescRec,
           (SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
            SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLength, SQLLEN* indicator),
           (descriptor, record, type, subType, length, precision, scale, data, octetLength, indicator), descriptor,
           eRefused)
ODBC_ENTRY(SQLRETURN, SQLGetDescRecW,
           (SQLHDESC descriptor, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
            SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
            SQLSMALLINT* nullable),
           (descriptor, record, name, bufferLength, nameLength, type, subType, length, precision, scale, nullable),
           descriptor, eRefused)
ODBC_ENTRY(SQLRETURN, SQLEndTran, (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion),
           (type, handle, completion), handle, eAllowed)

// Diagnostics (they keep the handle's records).
ODBC_ENTRY(SQLRETURN, SQLGetDiagRecW,
           (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state, SQLINTEGER* nativeError,
            SQLWCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* messageLength),
           (type, handle, record, state, nativeError, message, bufferLength, messageLength), handle, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLGetDiagFieldW,
           (SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
            SQLSMALLINT bufferLength, SQLSMALLINT* outLength),
           (type, handle, record, field, value, bufferLength, outLength), handle, eAllowed)

// Connections and information.
ODBC_ENTRY(SQLRETURN, SQLConnectW,
           (SQLHDBC connection, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
            SQLWCHAR* password, SQLSMALLINT passwordLength),
           (connection, dsn, dsnLength, user, userLength, password, passwordLength), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLDriverConnectW,
           (SQLHDBC connection, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
            SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion),
           (connection, window, in, inLength, out, bufferLength, outLength, completion), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLDisconnect, (SQLHDBC connection), (connection), connection, eRefused)
ODBC_ENTRY(SQLRETURN, SQLNativeSqlW,
           (SQLHDBC connection, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out, SQLINTEGER bufferLength,
            SQLINTEGER* outLength),
           (connection, in, inLength, out, bufferLength, outLength), connection, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLGetInfoW,
           (SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* outLength),
           (connection, type, value, bufferLength, outLength), connection, eAllowed)
ODBC_SETUP_ENTRY(BOOL, ConfigDSN, (HWND window, WORD request, LPCSTR driver, LPCSTR attributes),
                 (window, request, driver, attributes))

// Statements.
ODBC_ENTRY(SQLRETURN, SQLBindParameter,
           (SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT valueType,
            SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
            SQLLEN* indicator),
           (statement, number, ioType, valueType, parameterType, columnSize, digits, value, bufferLength, indicator),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLBindParam,
           (SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT valueType, SQLSMALLINT parameterType,
            SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN* indicator),
           (statement, number, valueType, parameterType, columnSize, digits, value, indicator), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLBindCol,
           (SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN bufferLength,
            SQLLEN* indicator),
           (statement, column, type, target, bufferLength, indicator), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLDescribeParam,
           (SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
            SQLSMALLINT* nullable),
           (statement, number, type, size, digits, nullable), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLNumParams, (SQLHSTMT statement, SQLSMALLINT* count), (statement, count), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLNumResultCols, (SQLHSTMT statement, SQLSMALLINT* count), (statement, count), statement,
           eRefused)
ODBC_ENTRY(SQLRETURN, SQLDescribeColW,
           (SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
            SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable),
           (statement, column, name, bufferLength, nameLength, type, size, digits, nullable), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLColAttributeW,
           (SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
            SQLSMALLINT* textLength, SQLLEN* number),
           (statement, column, field, text, bufferLength, textLength, number), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLPrepareW, (SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length), (statement, text, length),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLExecDirectW, (SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length),
           (statement, text, length), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLExecute, (SQLHSTMT statement), (statement), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLParamData, (SQLHSTMT statement, SQLPOINTER* value), (statement, value), statement, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLPutData, (SQLHSTMT statement, SQLPOINTER data, SQLLEN length), (statement, data, length),
           statement, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLCancel, (SQLHSTMT statement), (statement), statement, eAllowed)
ODBC_ENTRY(SQLRETURN, SQLCloseCursor, (SQLHSTMT statement), (statement), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLRowCount, (SQLHSTMT statement, SQLLEN* count), (statement, count), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLMoreResults, (SQLHSTMT statement), (statement), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLFetch, (SQLHSTMT statement), (statement), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLFetchScroll, (SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset),
           (statement, orientation, offset), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLExtendedFetch,
           (SQLHSTMT statement, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount, SQLUSMALLINT* rowStatus),
           (statement, orientation, offset, rowCount, rowStatus), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLGetData,
           (SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN bufferLength,
            SQLLEN* indicator),
           (statement, column, type, target, bufferLength, indicator), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLSetPos, (SQLHSTMT statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock),
           (statement, row, operation, lock), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLBulkOperations, (SQLHSTMT statement, SQLSMALLINT operation), (statement, operation), statement,
           eRefused)

// Catalog.
ODBC_ENTRY(SQLRETURN, SQLGetTypeInfoW, (SQLHSTMT statement, SQLSMALLINT type), (statement, type), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLTablesW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType,
            SQLSMALLINT tableTypeLength),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, tableType, tableTypeLength),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLColumnsW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
            SQLSMALLINT columnLength),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLPrimaryKeysW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLForeignKeysW,
           (SQLHSTMT statement, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
            SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
            SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
            SQLSMALLINT fkTableLength),
           (statement, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength, fkCatalog,
            fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLSpecialColumnsW,
           (SQLHSTMT statement, SQLUSMALLINT identifierType, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
            SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
            SQLUSMALLINT nullable),
           (statement, identifierType, catalog, catalogLength, schema, schemaLength, table, tableLength, scope,
            nullable),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLStatisticsW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
            SQLUSMALLINT accuracy),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, unique, accuracy), statement,
           eRefused)
ODBC_ENTRY(SQLRETURN, SQLProceduresW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength),
           (statement, catalog, catalogLength, schema, schemaLength, procedure, procedureLength), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLProcedureColumnsW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength, SQLWCHAR* column,
            SQLSMALLINT columnLength),
           (statement, catalog, catalogLength, schema, schemaLength, procedure, procedureLength, column, columnLength),
           statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLTablePrivilegesW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength), statement, eRefused)
ODBC_ENTRY(SQLRETURN, SQLColumnPrivilegesW,
           (SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
            SQLSMALLINT columnLength),
           (statement, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength),
           statement, eRefused)
