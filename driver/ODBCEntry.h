// The work of every exported ODBC function, and the internal functions behind them.
#pragma once

#include "driver/CHStatement.h"
#include "driver/CSQLHandle.h"
#include "driver/ODBCHeaders.h"

#include <optional>
#include <type_traits>

/// One function per exported entry point, with the export's name and arguments; the exports only
/// forward here, so the driver's functions that call each other never leave the driver.
///
/// Common pattern: check that the handle is a live handle of the kind the function is for (the tag
/// in the handle decides, not the caller's word), else SQL_INVALID_HANDLE; clear the handle's
/// diagnostics (not for the two diagnostic functions); work; answer the stored return code.
/// Functions whose work belongs to parts of the driver that this version does not have answer
/// HYC00 after their argument checks.
namespace ODBCEntry {

// ---- Handles and attributes.
SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN SQLAllocHandleStd(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN SQLAllocStmt(SQLHDBC connection, SQLHSTMT* output);
SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLGetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                        SQLINTEGER* outLength);
SQLRETURN SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLGetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                             SQLINTEGER* outLength);
SQLRETURN SQLGetConnectOptionW(SQLHDBC connection, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* outLength);
SQLRETURN SQLSetDescFieldW(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER length);
SQLRETURN SQLGetDescFieldW(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER* outLength);
SQLRETURN SQLSetDescRec(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                        SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLength,
                        SQLLEN* indicator);
SQLRETURN SQLGetDescRecW(SQLHDESC descriptor, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT bufferLength,
                         SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                         SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);

// ---- Diagnostics (they keep the handle's records).
SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                         SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                         SQLSMALLINT* messageLength);
SQLRETURN SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                           SQLSMALLINT bufferLength, SQLSMALLINT* outLength);

// ---- Connections and information.
SQLRETURN SQLConnectW(SQLHDBC connection, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                      SQLWCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN SQLDriverConnectW(SQLHDBC connection, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                            SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN SQLDisconnect(SQLHDBC connection);
SQLRETURN SQLNativeSqlW(SQLHDBC connection, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out, SQLINTEGER bufferLength,
                        SQLINTEGER* outLength);
SQLRETURN SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                      SQLSMALLINT* outLength);
BOOL ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes);

// ---- Statements.
SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT valueType,
                           SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                           SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLBindParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT valueType, SQLSMALLINT parameterType,
                       SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN* indicator);
SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN bufferLength,
                     SQLLEN* indicator);
SQLRETURN SQLDescribeParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                           SQLSMALLINT* digits, SQLSMALLINT* nullable);
SQLRETURN SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                          SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                          SQLSMALLINT* nullable);
SQLRETURN SQLColAttributeW(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                           SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
SQLRETURN SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length);
SQLRETURN SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length);
SQLRETURN SQLExecute(SQLHSTMT statement);
SQLRETURN SQLParamData(SQLHSTMT statement, SQLPOINTER* value);
SQLRETURN SQLPutData(SQLHSTMT statement, SQLPOINTER data, SQLLEN length);
SQLRETURN SQLCancel(SQLHSTMT statement);
SQLRETURN SQLCloseCursor(SQLHSTMT statement);
SQLRETURN SQLRowCount(SQLHSTMT statement, SQLLEN* count);
SQLRETURN SQLMoreResults(SQLHSTMT statement);
SQLRETURN SQLFetch(SQLHSTMT statement);
SQLRETURN SQLFetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN SQLExtendedFetch(SQLHSTMT statement, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                           SQLUSMALLINT* rowStatus);
SQLRETURN SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN bufferLength,
                     SQLLEN* indicator);
SQLRETURN SQLSetPos(SQLHSTMT statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
SQLRETURN SQLBulkOperations(SQLHSTMT statement, SQLSMALLINT operation);

// ---- Catalog.
SQLRETURN SQLGetTypeInfoW(SQLHSTMT statement, SQLSMALLINT type);
SQLRETURN SQLTablesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                     SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType,
                     SQLSMALLINT tableTypeLength);
SQLRETURN SQLColumnsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                      SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                      SQLSMALLINT columnLength);
SQLRETURN SQLPrimaryKeysW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                          SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
SQLRETURN SQLForeignKeysW(SQLHSTMT statement, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
                          SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                          SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema, SQLSMALLINT fkSchemaLength,
                          SQLWCHAR* fkTable, SQLSMALLINT fkTableLength);
SQLRETURN SQLSpecialColumnsW(SQLHSTMT statement, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                             SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                             SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN SQLStatisticsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                         SQLUSMALLINT accuracy);
SQLRETURN SQLProceduresW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                         SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength);
SQLRETURN SQLProcedureColumnsW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                               SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength,
                               SQLWCHAR* column, SQLSMALLINT columnLength);
SQLRETURN SQLTablePrivilegesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                              SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
SQLRETURN SQLColumnPrivilegesW(SQLHSTMT statement, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                               SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                               SQLSMALLINT columnLength);

} // namespace ODBCEntry

// ---- Internal functions behind the entry points.

/// Makes a handle of the type under the parent (an environment when the parent is null) into
/// `*output`: SQL_SUCCESS, or SQL_ERROR with a null output when none was made (the parent then
/// holds the reason when there is one). A null output gives SQL_ERROR.
SQLRETURN internalSQLAllocHandle(EHandleType type, CSQLHandle* parent, SQLHANDLE* output);
/// The diagnostic field of a record or of the header, as SQLGetDiagFieldW answers it.
SQLRETURN internalSQLGetDiagFieldW(CSQLHandle* handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLSMALLINT bufferLength, SQLSMALLINT* outLength);
/// The work of SQLBindCol: binds the column of the statement's ARD to the buffer with the C type (checked
/// and normalised for the statement's ODBC version).
void internalSQLBindCol(CHStatement* statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                        SQLLEN bufferLength, SQLLEN* indicator);
/// The orientation check of the fetch calls, then the fetch.
SQLRETURN internalFetchScroll(CHStatement* statement, SQLSMALLINT orientation, SQLLEN offset,
                              SQLUSMALLINT* statusArray);

/// The common pattern of an entry point: runs `work` on the live handle of the type behind `handle`,
/// whose diagnostics are cleared first, and answers the handle's stored code afterwards;
/// SQL_INVALID_HANDLE when `handle` is no live handle of the type. Requires: `Handle` is the class of
/// that type (or CSQLHandle).
template <class Handle, class Work> SQLRETURN WithHandle(SQLHANDLE handle, EHandleType type, Work&& work) {
    CSQLHandle::Lock();
    if (type == eNoHandle || CSQLHandle::GetHandleType(handle) != type) {
        CSQLHandle::Unlock();
        return SQL_INVALID_HANDLE;
    }
    auto* target = static_cast<Handle*>(static_cast<CSQLHandle*>(handle));
    // A statement's call may be cancelled from another thread while it waits for the server.
    std::optional<StStatementCall> call;
    if constexpr (std::is_same_v<Handle, CHStatement>)
        call.emplace(target);
    target->FlushErrors();
    work(target);
    const SQLRETURN result = target->GetReturnCode();
    CSQLHandle::Unlock();
    return result;
}
