// The catalog entry points: their arguments checked, then the catalog's results made.
#include "driver/api/ODBCEntry.h"
#include "driver/catalog/CatalogResults.h"
#include "driver/handles/CHStatement.h"

#include <initializer_list>

namespace {

/// The common pattern of a catalog entry point: the lengths of its names checked (a negative one but SQL_NTS gives
/// HY090), the work, and a failed call leaves no cursor open. `kNeedData` is the entry point's mark.
template <EDataAtExecution kNeedData, class Work>
SQLRETURN CatalogCall(SQLHSTMT handle, std::initializer_list<SQLSMALLINT> lengths, Work&& work) {
    // The lambda returns nothing, so WithHandle answers the code stored on the statement: whatever
    // the length check, the work or Finish left there. The entry point's mark is a template
    // argument, so the refusal during data at execution comes before the length check.
    return WithHandle<CHStatement, kNeedData>(handle, eStatement, [&](CHStatement* statement) {
        // The lengths are judged without their pointers, so a negative one is refused even for a
        // null name or one the driver ignores. For example, 0 and SQL_NTS (-3) pass, while -1
        // gives HY090.
        for (const SQLSMALLINT length : lengths) {
            if (length < 0 && length != SQL_NTS) {
                // The first bad length ends the call with a single record; neither the work nor
                // Finish runs after it.
                statement->PushError(eHY090, L"A name's length is negative.");
                return;
            }
        }
        // The work runs before CatalogCall returns, so the entry points' lambdas may capture their
        // arguments by reference.
        work(statement);
        // Finish comes after the work in every case, also when the work pushed an error and
        // returned early, since a return inside the work leaves only that inner lambda.
        CatalogResults::Finish(statement);
    });
}

} // namespace

SQLRETURN ODBCEntry::SQLGetTypeInfoW(SQLHSTMT handle, SQLSMALLINT type) {
    // There are no names here, so the empty list makes the length loop a no-op, and the type code
    // goes on unchecked: judging it is left to GetTypeInfo.
    return CatalogCall<NeedData::SQLGetTypeInfoW>(
        handle, {}, [&](CHStatement* statement) { CatalogResults::GetTypeInfo(statement, type); });
}

// The only catalog function here that hands the catalog and schema names on; the others leave
// those parameters unnamed and check just their lengths.
SQLRETURN ODBCEntry::SQLTablesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType,
                                SQLSMALLINT tableTypeLength) {
    return CatalogCall<NeedData::SQLTablesW>(
        handle, {catalogLength, schemaLength, tableLength, tableTypeLength}, [&](CHStatement* statement) {
            // Pointers and lengths travel as the application gave them, so SQL_NTS and null names
            // still have to be resolved beneath this call.
            CatalogResults::Tables(statement, catalog, catalogLength, schema, schemaLength, table, tableLength,
                                   tableType, tableTypeLength);
        });
}

SQLRETURN ODBCEntry::SQLColumnsW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                 SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                                 SQLSMALLINT columnLength) {
    // All four lengths are checked, though only the table and column names reach the work: a bad
    // schema length fails the call even so.
    return CatalogCall<NeedData::SQLColumnsW>(
        handle, {catalogLength, schemaLength, tableLength, columnLength},
        [&](CHStatement* statement) { CatalogResults::Columns(statement, table, tableLength, column, columnLength); });
}

SQLRETURN ODBCEntry::SQLPrimaryKeysW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                     SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength) {
    // A null table name is not refused here, unlike in SQLStatisticsW; it reaches PrimaryKeys as
    // it is.
    return CatalogCall<NeedData::SQLPrimaryKeysW>(
        handle, {catalogLength, schemaLength, tableLength},
        [&](CHStatement* statement) { CatalogResults::PrimaryKeys(statement, table, tableLength); });
}

SQLRETURN ODBCEntry::SQLForeignKeysW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT pkCatalogLength, SQLWCHAR*,
                                     SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength,
                                     SQLWCHAR*, SQLSMALLINT fkCatalogLength, SQLWCHAR*, SQLSMALLINT fkSchemaLength,
                                     SQLWCHAR* fkTable, SQLSMALLINT fkTableLength) {
    // Six lengths are checked, three for each side of the key, in argument order.
    return CatalogCall<NeedData::SQLForeignKeysW>(
        handle, {pkCatalogLength, pkSchemaLength, pkTableLength, fkCatalogLength, fkSchemaLength, fkTableLength},
        [&](CHStatement* statement) {
            // Either table name may be null at this point; which of the two is given is for
            // ForeignKeys to sort out.
            CatalogResults::ForeignKeys(statement, pkTable, pkTableLength, fkTable, fkTableLength);
        });
}

SQLRETURN ODBCEntry::SQLSpecialColumnsW(SQLHSTMT handle, SQLUSMALLINT identifierType, SQLWCHAR*,
                                        SQLSMALLINT catalogLength, SQLWCHAR*, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                        SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT nullable) {
    // The unnamed argument between the table length and `nullable` is the scope, which has no
    // effect on the result. The identifier type and `nullable` are passed on without a check.
    return CatalogCall<NeedData::SQLSpecialColumnsW>(
        handle, {catalogLength, schemaLength, tableLength}, [&](CHStatement* statement) {
            CatalogResults::SpecialColumns(statement, identifierType, table, tableLength, nullable);
        });
}

SQLRETURN ODBCEntry::SQLStatisticsW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                    SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT,
                                    SQLUSMALLINT) {
    return CatalogCall<NeedData::SQLStatisticsW>(
        handle, {catalogLength, schemaLength, tableLength}, [&](CHStatement* statement) {
            // The statistics are those of one table: a null name is no table.
            if (table == nullptr) {
                // This runs after the length check, so a null name with a length of -1 is HY090,
                // not HY009.
                statement->PushError(eHY009, L"The TableName argument is required.");
                return;
            }
            // Only the statement is passed: the name decides whether the call is accepted, not
            // what Statistics produces.
            CatalogResults::Statistics(statement);
        });
}

SQLRETURN ODBCEntry::SQLProceduresW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                    SQLSMALLINT schemaLength, SQLWCHAR*, SQLSMALLINT procedureLength) {
    // The procedure name filters nothing, since Procedures gets the statement alone; a negative
    // length is still an error.
    return CatalogCall<NeedData::SQLProceduresW>(
        handle, {catalogLength, schemaLength, procedureLength},
        [&](CHStatement* statement) { CatalogResults::Procedures(statement); });
}

SQLRETURN ODBCEntry::SQLProcedureColumnsW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                          SQLSMALLINT schemaLength, SQLWCHAR*, SQLSMALLINT procedureLength, SQLWCHAR*,
                                          SQLSMALLINT columnLength) {
    // As in SQLProceduresW, the arguments count only for their lengths, here with the column's as
    // a fourth.
    return CatalogCall<NeedData::SQLProcedureColumnsW>(
        handle, {catalogLength, schemaLength, procedureLength, columnLength},
        [&](CHStatement* statement) { CatalogResults::ProcedureColumns(statement); });
}

SQLRETURN ODBCEntry::SQLTablePrivilegesW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                         SQLSMALLINT schemaLength, SQLWCHAR*, SQLSMALLINT tableLength) {
    // Here a null table name is accepted, as only the lengths are looked at.
    return CatalogCall<NeedData::SQLTablePrivilegesW>(
        handle, {catalogLength, schemaLength, tableLength},
        [&](CHStatement* statement) { CatalogResults::TablePrivileges(statement); });
}

SQLRETURN ODBCEntry::SQLColumnPrivilegesW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                          SQLSMALLINT schemaLength, SQLWCHAR*, SQLSMALLINT tableLength, SQLWCHAR*,
                                          SQLSMALLINT columnLength) {
    // The table and column names are not passed on, so they cannot narrow the result.
    return CatalogCall<NeedData::SQLColumnPrivilegesW>(
        handle, {catalogLength, schemaLength, tableLength, columnLength},
        [&](CHStatement* statement) { CatalogResults::ColumnPrivileges(statement); });
}
