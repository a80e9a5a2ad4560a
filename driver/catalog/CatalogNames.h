// The names and patterns that the application gives the catalog functions, as the literals of the catalog's queries,
// and the table types it asks for.
#pragma once

#include "corvel/text/VString.h"

#include "driver/ODBCHeaders.h"

#include <string>

/// What the catalog functions make of their text arguments. A text is taken up to its first zero character, and
/// `length` characters of it (SQL_NTS: up to its terminator; another negative length: none); characters that are no
/// Unicode scalar value become U+FFFD. A name becomes one string literal of the query: enclosed in single quotes, each
/// single quote in it doubled.
namespace CatalogNames {

/// Whether the argument is "%" alone: its one character (with SQL_NTS, before the terminator). SQLTables takes it for
/// every name, and for the enumerations of the catalogs, schemas and table types.
bool IsEveryName(const SQLWCHAR* text, SQLSMALLINT length);
/// Whether the argument is an empty string: a text of no characters, which a null pointer is not.
bool IsEmptyString(const SQLWCHAR* text, SQLSMALLINT length);
/// The name as a literal, one pair of brackets around it removed; false, and `out` empty, when the name is empty.
bool Literal(const SQLWCHAR* text, SQLSMALLINT length, corv::VString& out);
/// The characters of a search pattern with its escapes read: the backslash (the escape that SQLGetInfo announces)
/// stands for the character after it; a backslash at the end stands for nothing.
std::wstring Unescaped(const SQLWCHAR* text, SQLSMALLINT length);
/// The literal of a pattern that names one table (SQLColumns' table): its escapes read, then as Literal.
bool PatternLiteral(const SQLWCHAR* text, SQLSMALLINT length, corv::VString& out);
/// SQLTables' table pattern as the literal of the one name it matches, its brackets kept: true, and `out` empty, for
/// a null pointer and "%" alone (every table); false, and `out` empty, for a name that is empty once its escapes are
/// read and the white space at its ends dropped (the empty name, which no table has); otherwise true and that name.
bool TableLiteral(const SQLWCHAR* text, SQLSMALLINT length, corv::VString& out);
/// SQLColumns' column pattern, its escapes read into `outName`: "%" is every column (false); any other name is one
/// column's, as Literal into `outLiteral`.
bool ColumnLiteral(const SQLWCHAR* text, SQLSMALLINT length, std::wstring& outName, corv::VString& outLiteral);

/// The table types the application asks for, read as their names occur in its list (in any case).
struct TableTypes {
    bool fTables = true;
    bool fViews = true;
};
/// A list that names TABLE (but for the TABLE of SYSTEM TABLE) asks for the tables, one that names VIEW for the views;
/// one that names neither, but SYSTEM TABLE, for none; any other for both.
TableTypes ReadTableTypes(const SQLWCHAR* text, SQLSMALLINT length);

} // namespace CatalogNames
