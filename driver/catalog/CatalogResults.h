// The catalog results: what each catalog function makes the statement's result, read from the server's system
// tables or made by the driver itself.
#pragma once

#include "driver/ODBCHeaders.h"

class CHStatement;

/// The work of the catalog functions on a live statement, after their arguments were checked. Each closes the
/// statement's cursor and makes its result the statement's: the rows the server's system tables give, or an empty
/// result of the function's columns; a failure is recorded on the statement. Names are taken as given, a length of
/// SQL_NTS for a zero-terminated one. To the columns and the keys, a name of no characters (which a null pointer is
/// not) is no table's or column's: their result is empty, and the server is not asked. Each result describes the
/// columns that ODBC's reference of the function marks "not NULL" as never holding NULL, the others as nullable, and
/// (once Finish has run) its text columns as wide varying texts no longer than their longest value.
namespace CatalogResults {

/// The tables and views, filtered by their type names (a list of quoted or plain names, or empty for all), of the name
/// the table pattern gives (a null pointer and "%" are every name, an empty one no table's); or, for "%" with the
/// other names empty strings, the table types (TableType), the catalogs (CatalogName) or the schemas (SchemaName),
/// which there are none of. "%" with another name given is no enumeration.
void Tables(CHStatement* statement, const SQLWCHAR* catalog, SQLSMALLINT catalogLength, const SQLWCHAR* schema,
            SQLSMALLINT schemaLength, const SQLWCHAR* table, SQLSMALLINT tableLength, const SQLWCHAR* tableTypes,
            SQLSMALLINT tableTypesLength);
/// The columns of the tables and views, filtered by column name, each described as a query's result column of it; a
/// null pointer is every table or column.
void Columns(CHStatement* statement, const SQLWCHAR* table, SQLSMALLINT tableLength, const SQLWCHAR* column,
             SQLSMALLINT columnLength);
/// The columns of a table's own primary key; HY009 for a null pointer.
void PrimaryKeys(CHStatement* statement, const SQLWCHAR* table, SQLSMALLINT tableLength);
/// The foreign keys between the tables; a null pointer is every table on its side.
void ForeignKeys(CHStatement* statement, const SQLWCHAR* pkTable, SQLSMALLINT pkTableLength, const SQLWCHAR* fkTable,
                 SQLSMALLINT fkTableLength);
/// The columns that identify a table's rows, described as SQLColumns describes them; HY009 for a null pointer as the
/// table of the best row id.
void SpecialColumns(CHStatement* statement, SQLUSMALLINT identifierType, const SQLWCHAR* table, SQLSMALLINT tableLength,
                    SQLUSMALLINT nullable);
/// The data types: the rows whose DATA_TYPE is the type asked for, or all of them for SQL_ALL_TYPES, ordered by
/// DATA_TYPE and then by how closely each type maps to it; HY004 for a code that is no SQL type.
void GetTypeInfo(CHStatement* statement, SQLSMALLINT dataType);
/// The results that are always empty.
void Statistics(CHStatement* statement);
void Procedures(CHStatement* statement);
void ProcedureColumns(CHStatement* statement);
void TablePrivileges(CHStatement* statement);
void ColumnPrivileges(CHStatement* statement);

/// Ends a catalog call: a failed call leaves no cursor open; a call that made its result describes the result's text
/// columns by the rows made (CHStatement::DescribeLocalTexts).
void Finish(CHStatement* statement);

} // namespace CatalogResults
