// The catalog results: tables, views, columns and keys read from the server's system tables, the results that are
// always empty, and the table of the data types.
#include "driver/catalog/CatalogResults.h"

#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "driver/catalog/CatalogNames.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/StringUtils.h"
#include "driver/convert/TypeTable.h"
#include "driver/handles/CHStatement.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using corv::VString;
using corv::VValueSingle;

namespace {

// ---- The columns of the results ------------------------------------------------------------------------------

constexpr const char* kText = "VK_TEXT";
constexpr const char* kWord = "VK_WORD";
constexpr const char* kLong = "VK_LONG";
/// A column that ODBC's reference of the function marks "not NULL": no row holds NULL in it.
constexpr bool kNoNulls = true;

constexpr ColumnDescriptor kTablesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText}, {"TABLE_TYPE", kText}, {"REMARKS", kText},
};

constexpr ColumnDescriptor kColumnsColumns[] = {
    {"TABLE_CAT", kText},
    {"TABLE_SCHEM", kText},
    {"TABLE_NAME", kText, kNoNulls},
    {"COLUMN_NAME", kText, kNoNulls},
    {"DATA_TYPE", kWord, kNoNulls},
    {"TYPE_NAME", kText, kNoNulls},
    {"COLUMN_SIZE", kLong},
    {"BUFFER_LENGTH", kLong},
    {"DECIMAL_DIGITS", kWord},
    {"NUM_PREC_RADIX", kWord},
    {"NULLABLE", kWord, kNoNulls},
    {"REMARKS", kText},
    {"COLUMN_DEF", kText},
    {"SQL_DATA_TYPE", kWord, kNoNulls},
    {"SQL_DATETIME_SUB", kWord},
    {"CHAR_OCTET_LENGTH", kLong},
    {"ORDINAL_POSITION", kLong, kNoNulls},
    {"IS_NULLABLE", kText},
};

constexpr ColumnDescriptor kPrimaryKeysColumns[] = {
    {"TABLE_CAT", kText},
    {"TABLE_SCHEM", kText},
    {"TABLE_NAME", kText, kNoNulls},
    {"COLUMN_NAME", kText, kNoNulls},
    {"KEY_SEQ", kWord, kNoNulls},
    {"PK_NAME", kText},
};

constexpr ColumnDescriptor kForeignKeysColumns[] = {
    {"PKTABLE_CAT", kText},
    {"PKTABLE_SCHEM", kText},
    {"PKTABLE_NAME", kText, kNoNulls},
    {"PKCOLUMN_NAME", kText, kNoNulls},
    {"FKTABLE_CAT", kText},
    {"FKTABLE_SCHEM", kText},
    {"FKTABLE_NAME", kText, kNoNulls},
    {"FKCOLUMN_NAME", kText, kNoNulls},
    {"KEY_SEQ", kWord, kNoNulls},
    {"UPDATE_RULE", kWord},
    {"DELETE_RULE", kWord},
    {"FK_NAME", kText},
    {"PK_NAME", kText},
    {"DEFERRABILITY", kWord},
};

constexpr ColumnDescriptor kSpecialColumnsColumns[] = {
    {"SCOPE", kWord},
    {"COLUMN_NAME", kText, kNoNulls},
    {"DATA_TYPE", kWord, kNoNulls},
    {"TYPE_NAME", kText, kNoNulls},
    {"COLUMN_SIZE", kLong},
    {"BUFFER_LENGTH", kLong},
    {"DECIMAL_DIGITS", kWord},
    {"PSEUDO_COLUMN", kWord},
};

constexpr ColumnDescriptor kTypeInfoColumns[] = {
    {"TYPE_NAME", kText, kNoNulls},
    {"DATA_TYPE", kWord, kNoNulls},
    {"COLUMN_SIZE", kLong},
    {"LITERAL_PREFIX", kText},
    {"LITERAL_SUFFIX", kText},
    {"CREATE_PARAMS", kText},
    {"NULLABLE", kWord, kNoNulls},
    {"CASE_SENSITIVE", kWord, kNoNulls},
    {"SEARCHABLE", kWord, kNoNulls},
    {"UNSIGNED_ATTRIBUTE", kWord},
    {"FIXED_PREC_SCALE", kWord, kNoNulls},
    {"AUTO_UNIQUE_VALUE", kWord},
    {"LOCAL_TYPE_NAME", kText},
    {"MINIMUM_SCALE", kWord},
    {"MAXIMUM_SCALE", kWord},
    {"SQL_DATA_TYPE", kWord, kNoNulls},
    {"SQL_DATETIME_SUB", kWord},
    {"NUM_PREC_RADIX", kLong},
    {"INTERVAL_PRECISION", kWord},
};

constexpr ColumnDescriptor kProceduresColumns[] = {
    {"PROCEDURE_CAT", kText},    {"PROCEDURE_SCHEM", kText},   {"PROCEDURE_NAME", kText, kNoNulls},
    {"NUM_INPUT_PARAMS", kText}, {"NUM_OUTPUT_PARAMS", kText}, {"NUM_RESULT_SETS", kText},
    {"REMARKS", kText},          {"PROCEDURE_TYPE", kWord},
};

constexpr ColumnDescriptor kProcedureColumnsColumns[] = {
    {"PROCEDURE_CAT", kText},
    {"PROCEDURE_SCHEM", kText},
    {"PROCEDURE_NAME", kText, kNoNulls},
    {"COLUMN_NAME", kText, kNoNulls},
    {"COLUMN_TYPE", kWord, kNoNulls},
    {"DATA_TYPE", kWord, kNoNulls},
    {"TYPE_NAME", kText, kNoNulls},
    {"COLUMN_SIZE", kLong},
    {"BUFFER_LENGTH", kLong},
    {"DECIMAL_DIGITS", kWord},
    {"NUM_PREC_RADIX", kWord},
    {"NULLABLE", kWord, kNoNulls},
    {"REMARKS", kText},
    {"COLUMN_DEF", kText},
    {"SQL_DATA_TYPE", kWord, kNoNulls},
    {"SQL_DATETIME_SUB", kWord},
    {"CHAR_OCTET_LENGTH", kLong},
    {"ORDINAL_POSITION", kLong, kNoNulls},
    {"IS_NULLABLE", kText},
};

constexpr ColumnDescriptor kTablePrivilegesColumns[] = {
    {"TABLE_CAT", kText},         {"TABLE_SCHEM", kText},         {"TABLE_NAME", kText, kNoNulls}, {"GRANTOR", kText},
    {"GRANTEE", kText, kNoNulls}, {"PRIVILEGE", kText, kNoNulls}, {"IS_GRANTABLE", kText},
};

constexpr ColumnDescriptor kColumnPrivilegesColumns[] = {
    {"TABLE_CAT", kText},
    {"TABLE_SCHEM", kText},
    {"TABLE_NAME", kText, kNoNulls},
    {"COLUMN_NAME", kText, kNoNulls},
    {"GRANTOR", kText},
    {"GRANTEE", kText, kNoNulls},
    {"PRIVILEGE", kText, kNoNulls},
    {"IS_GRANTABLE", kText},
};

constexpr ColumnDescriptor kStatisticsColumns[] = {
    {"TABLE_CAT", kText},        {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText, kNoNulls}, {"NON_UNIQUE", kWord},
    {"INDEX_QUALIFIER", kText},  {"INDEX_NAME", kText},  {"TYPE", kWord, kNoNulls},       {"ORDINAL_POSITION", kWord},
    {"COLUMN_NAME", kText},      {"ASC_OR_DESC", kText}, {"CARDINALITY", kLong},          {"PAGES", kLong},
    {"FILTER_CONDITION", kText},
};

template <size_t Count> void Describe(CHStatement* statement, const ColumnDescriptor (&columns)[Count]) {
    statement->BuildEmptyResultSet(columns, int32_t(Count));
}

/// Whether a verbose type has a subcode: the dates, times and intervals.
bool HasSubcode(int16_t verbose) { return verbose == SQL_DATETIME || verbose == SQL_INTERVAL; }

// ---- The data types ------------------------------------------------------------------------------------------

/// The leading precision of the interval: the two digits of days of its column size.
constexpr int16_t kIntervalLeadingPrecision = 2;

/// SQL_DATA_TYPE: SQL_DATETIME or SQL_INTERVAL for the dates, times and intervals, which SQL_DATETIME_SUB completes,
/// the type as it is shown for any other.
int16_t VerboseType(const TypeRow& row, int16_t shown) { return HasSubcode(row.fVerbose) ? row.fVerbose : shown; }

// ---- Catalog rows --------------------------------------------------------------------------------------------

/// Appends the values of one catalog row in column order, a null pointer for NULL. Values come from the
/// ordinary allocator: a failure throws std::bad_alloc, and the values appended so far stay with the row.
class RowWriter {
public:
    explicit RowWriter(CRow& row) : fRow(row) {}

    RowWriter& Null() {
        fRow.emplace_back();
        return *this;
    }
    /// A zero-terminated UTF-32 text; null gives NULL.
    RowWriter& Text(const wchar_t* text) { return text != nullptr ? Push(std::make_unique<VString>(text)) : Null(); }
    /// Null gives NULL.
    RowWriter& Text(const VString* text) { return text != nullptr ? Push(std::make_unique<VString>(*text)) : Null(); }
    RowWriter& Word(int32_t value) { return Push(std::make_unique<corv::VWord>(int16_t(value))); }
    RowWriter& Long(int64_t value) { return Push(std::make_unique<corv::VLong>(int32_t(value))); }
    RowWriter& Bookmark(int64_t index) { return Push(std::make_unique<corv::VLong8>(index)); }
    /// The value where the column applies to the row, else NULL.
    RowWriter& WordIf(bool applies, int32_t value) { return applies ? Word(value) : Null(); }
    RowWriter& LongIf(bool applies, int64_t value) { return applies ? Long(value) : Null(); }
    RowWriter& TextIf(bool applies, const wchar_t* text) { return applies ? Text(text) : Null(); }

private:
    RowWriter& Push(std::unique_ptr<VValueSingle> value) {
        fRow.push_back(std::move(value));
        return *this;
    }

    CRow& fRow;
};

/// What every row callback knows: the statement whose result it fills.
struct CatalogContext {
    CHStatement* fStatement = nullptr;
};

/// A row callback over a body that reads the query's row and appends the catalog row; a memory failure
/// becomes HY001 on the statement, with its own text, and the row is dropped with the values appended to it. The
/// statement that calls back stops reading the query's rows at that failure.
template <class Context, bool (*Body)(CRow&, void* const*, Context&)>
bool Guarded(CRow& row, void* const* buffers, void* userData) {
    auto& context = *static_cast<Context*>(userData);
    try {
        return Body(row, buffers, context);
    } catch (const std::bad_alloc&) {
        context.fStatement->PushError(eHY001, L"Can't allocate a catalog row.");
        return false;
    }
}

const wchar_t* TextAt(void* const* buffers, size_t column) { return static_cast<const wchar_t*>(buffers[column]); }

int32_t NumberAt(void* const* buffers, size_t column) {
    int32_t value = 0;
    std::memcpy(&value, buffers[column], sizeof value);
    return value;
}

/// The C types in which the callbacks read the queries' columns.
constexpr Eodbc3Type kAsText = eODBC_WCHAR;
constexpr Eodbc3Type kAsNumber = eODBC_INTEGER;

template <size_t Count>
bool Run(CHStatement* statement, const VString& query, RowCallback callback, void* context,
         const Eodbc3Type (&types)[Count]) {
    return statement->RequestAndCallbackForeachRow(query, callback, context, types, int32_t(Count));
}

// ---- Arguments -----------------------------------------------------------------------------------------------

bool IsEmptyArgument(const SQLWCHAR* text, SQLSMALLINT length) {
    return StringUtils::ComputeODBCWStringCharLength(text, length) == 0 || text[0] == 0;
}

/// A column of a server type as the catalog rows give it.
struct DescribedColumn {
    /// DATA_TYPE, as the application is shown it.
    int16_t fDataType = 0;
    const wchar_t* fTypeName = nullptr;
    int32_t fSize = 0;
    /// BUFFER_LENGTH, and CHAR_OCTET_LENGTH of a text or bytes.
    int32_t fOctets = 0;
    int16_t fDigits = 0;
    bool fHasDigits = false;
    /// SQL_DATA_TYPE and SQL_DATETIME_SUB.
    int16_t fVerbose = 0;
    int16_t fSubcode = 0;
    /// NUM_PREC_RADIX; 0 where none applies.
    int16_t fRadix = 0;
    bool fCharacters = false;
};

/// Describes a column of the server type code (with its DATA_LENGTH, two bytes a character of a text) as the type
/// table describes a table's column: as a query's result column of it, but for the MSAccess switch's texts and GUIDs.
/// A code the driver does not know travels as text.
DescribedColumn DescribeColumn(const CHStatement* statement, int32_t serverType, int32_t dataLength) {
    Eodbc3Type valueType = ODBCParsing::GetType(serverType);
    if (valueType == eODBC_UNKNOWN)
        valueType = eODBC_WCHAR;
    const TypeDescription described =
        TypeTable::Describe(valueType, dataLength, TypeUse::eCatalog, statement->GetTypeSwitches());
    const TypeRow& row = *described.fRow;
    DescribedColumn out;
    out.fDataType = statement->GetShownType(described.fReported);
    out.fTypeName = row.fTypeName;
    out.fSize = int32_t(described.CatalogColumnSize());
    out.fOctets = int32_t(described.fOctetLength);
    out.fHasDigits = row.HasDecimalDigits();
    out.fDigits = out.fHasDigits ? row.fDecimalDigits : int16_t(0);
    out.fVerbose = VerboseType(row, out.fDataType);
    out.fSubcode = row.fSubcode;
    out.fRadix = row.fRadix;
    out.fCharacters = row.fVariable;
    return out;
}

} // namespace

/// Finishes a catalog call: a failed call leaves no cursor open; the text columns of a result made are as long as
/// their longest value.
void CatalogResults::Finish(CHStatement* statement) {
    if (!statement->Succeeded())
        statement->CloseCursor();
    else
        statement->DescribeLocalTexts();
}

namespace {

// ---- Tables and views ----------------------------------------------------------------------------------------

bool TablesRow(CRow& row, void* const* buffers, CatalogContext&) {
    // Temporary tables are not listed.
    if (NumberAt(buffers, 1) != 0)
        return false;
    RowWriter(row).Null().Null().Text(TextAt(buffers, 0)).Text(L"TABLE").Null();
    return true;
}

bool ViewsRow(CRow& row, void* const* buffers, CatalogContext&) {
    RowWriter(row).Null().Null().Text(TextAt(buffers, 0)).Text(L"VIEW").Null();
    return true;
}

} // namespace

void CatalogResults::Tables(CHStatement* statement, const SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                            const SQLWCHAR* schema, SQLSMALLINT schemaLength, const SQLWCHAR* table,
                            SQLSMALLINT tableLength, const SQLWCHAR* tableTypes, SQLSMALLINT tableTypesLength) {
    Describe(statement, kTablesColumns);
    if (!statement->Succeeded())
        return;
    // The enumerations: "%" with the other names empty strings (a null pointer is none) lists the table types, the
    // catalogs or the schemas. The driver knows tables and views, and no catalog or schema.
    const bool noCatalog = CatalogNames::IsEmptyString(catalog, catalogLength);
    const bool noSchema = CatalogNames::IsEmptyString(schema, schemaLength);
    const bool noTable = CatalogNames::IsEmptyString(table, tableLength);
    if (noCatalog && noSchema && noTable && CatalogNames::IsEveryName(tableTypes, tableTypesLength)) {
        int64_t index = 0;
        for (const wchar_t* type : {L"TABLE", L"VIEW"}) {
            CRow row;
            RowWriter(row).Bookmark(index++).Null().Null().Null().Text(type).Null();
            statement->AddToRowSet(std::move(row));
        }
        return;
    }
    if (noTable && ((CatalogNames::IsEveryName(catalog, catalogLength) && noSchema) ||
                    (CatalogNames::IsEveryName(schema, schemaLength) && noCatalog)))
        return;
    if (!IsEmptyArgument(catalog, catalogLength))
        statement->PushError(e01000, L"Catalog not implemented in Orvane.\nCan't return catalogs list.");
    if (!IsEmptyArgument(schema, schemaLength))
        statement->PushError(e01000, L"Schema not implemented in Orvane.\nCan't return schemas list.");
    if (!statement->Succeeded())
        return;

    // "%" alone (or no pattern) is every table; any other name is one table's, and the empty name none's.
    VString literal;
    if (!CatalogNames::TableLiteral(table, tableLength, literal))
        return;
    const CatalogNames::TableTypes types = CatalogNames::ReadTableTypes(tableTypes, tableTypesLength);
    CatalogContext context{statement};
    if (types.fTables) {
        VString query("select [table_name],[temporary] from [_user_tables]");
        if (literal.IsEmpty()) {
            query.AppendCString(" order by [table_name]");
        } else {
            query.AppendCString(" where [table_name]=");
            query.AppendString(literal);
        }
        Run(statement, query, Guarded<CatalogContext, TablesRow>, &context, {kAsText, kAsNumber});
    }
    if (types.fViews && statement->Succeeded()) {
        VString query("select [view_name] from [_user_views]");
        if (literal.IsEmpty()) {
            query.AppendCString(" order by [view_name]");
        } else {
            query.AppendCString(" where [view_name]=");
            query.AppendString(literal);
        }
        Run(statement, query, Guarded<CatalogContext, ViewsRow>, &context, {kAsText});
    }
}

namespace {

// ---- Columns -------------------------------------------------------------------------------------------------

struct ColumnsContext : CatalogContext {
    /// The view whose columns are being listed, and how many of them were.
    std::wstring fView;
    int32_t fViewColumns = 0;
    /// The one column asked for (its name as the query's rows give it), or empty for every column.
    VString fColumn;
};

/// Appends the row of one column: its SQL type, sizes and digits as a query of it describes its result column, its
/// radix and character octet length where they apply, and its nullability.
bool AppendColumnRow(CRow& row, ColumnsContext& context, const wchar_t* table, const wchar_t* column,
                     int32_t serverType, bool nullable, int32_t dataLength, int32_t ordinal) {
    const DescribedColumn described = DescribeColumn(context.fStatement, serverType, dataLength);
    RowWriter(row)
        .Null()
        .Null()
        .Text(table)
        .Text(column)
        .Word(described.fDataType)
        .Text(described.fTypeName)
        .Long(described.fSize)
        .Long(described.fOctets)
        .WordIf(described.fHasDigits, described.fDigits)
        .WordIf(described.fRadix != 0, described.fRadix)
        .Word(nullable ? SQL_NULLABLE : SQL_NO_NULLS)
        .Null()
        .Null()
        .Word(described.fVerbose)
        .WordIf(HasSubcode(described.fVerbose), described.fSubcode)
        .LongIf(described.fCharacters, described.fOctets)
        .Long(ordinal)
        .Text(nullable ? L"YES" : L"NO");
    return true;
}

bool ColumnsTableRow(CRow& row, void* const* buffers, ColumnsContext& context) {
    return AppendColumnRow(row, context, TextAt(buffers, 0), TextAt(buffers, 1), NumberAt(buffers, 2),
                           NumberAt(buffers, 3) != 0, NumberAt(buffers, 5), NumberAt(buffers, 4));
}

bool ColumnsViewRow(CRow& row, void* const* buffers, ColumnsContext& context) {
    // A view's columns come in their order, numbered from 1 within each view.
    const wchar_t* view = TextAt(buffers, 0);
    if (context.fView != view) {
        context.fView = view;
        context.fViewColumns = 0;
    }
    const int32_t ordinal = context.fViewColumns + 1;
    context.fViewColumns = ordinal;
    // A view's columns are numbered by their place in it, so the column asked for is chosen here.
    if (!context.fColumn.IsEmpty() && !context.fColumn.EqualToString(VString(TextAt(buffers, 1)), false))
        return false;
    return AppendColumnRow(row, context, view, TextAt(buffers, 1), NumberAt(buffers, 2), NumberAt(buffers, 3) != 0,
                           NumberAt(buffers, 4), ordinal);
}

} // namespace

void CatalogResults::Columns(CHStatement* statement, const SQLWCHAR* table, SQLSMALLINT tableLength,
                             const SQLWCHAR* column, SQLSMALLINT columnLength) {
    statement->CloseCursor();
    Describe(statement, kColumnsColumns);
    // A pattern of no characters matches only an empty name, which no table, view or column has.
    if (!statement->Succeeded() || CatalogNames::IsEmptyString(table, tableLength) ||
        CatalogNames::IsEmptyString(column, columnLength))
        return;
    VString literal;
    const bool named = CatalogNames::PatternLiteral(table, tableLength, literal);
    // "%" alone is every column; any other name is one column's.
    std::wstring columnName;
    VString columnLiteral;
    const bool oneColumn = CatalogNames::ColumnLiteral(column, columnLength, columnName, columnLiteral);
    VString query("select [TABLE_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[COLUMN_ID],[DATA_LENGTH]"
                  " from [_USER_COLUMNS]");
    if (named) {
        query.AppendCString(" where [TABLE_NAME]=");
        query.AppendString(literal);
    }
    if (oneColumn) {
        query.AppendCString(named ? " and [COLUMN_NAME]=" : " where [COLUMN_NAME]=");
        query.AppendString(columnLiteral);
    }
    query.AppendCString(named ? " order by [COLUMN_ID]" : " order by [TABLE_NAME],[COLUMN_ID]");
    ColumnsContext context;
    context.fStatement = statement;
    if (oneColumn)
        context.fColumn = VString(columnName.c_str());
    const bool kept = Run(statement, query, Guarded<ColumnsContext, ColumnsTableRow>, &context,
                          {kAsText, kAsText, kAsNumber, kAsNumber, kAsNumber, kAsNumber});
    // A name that is no table's may be a view's.
    if ((!named || !kept) && statement->Succeeded()) {
        statement->FlushErrors();
        VString views(
            "select [VIEW_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[DATA_LENGTH] from [_USER_VIEW_COLUMNS]");
        if (named) {
            views.AppendCString(" where [VIEW_NAME]=");
            views.AppendString(literal);
        } else {
            views.AppendCString(" order by [VIEW_NAME]");
        }
        Run(statement, views, Guarded<ColumnsContext, ColumnsViewRow>, &context,
            {kAsText, kAsText, kAsNumber, kAsNumber, kAsNumber});
    }
}

namespace {

// ---- Keys ----------------------------------------------------------------------------------------------------

struct PrimaryKeysContext : CatalogContext {
    /// The key columns listed: the constraints into the table repeat them.
    std::set<std::wstring> fListed;
};

bool PrimaryKeysRow(CRow& row, void* const* buffers, PrimaryKeysContext& context) {
    if (!context.fListed.insert(TextAt(buffers, 1)).second)
        return false;
    RowWriter(row)
        .Null()
        .Null()
        .Text(TextAt(buffers, 0))
        .Text(TextAt(buffers, 1))
        .Word(NumberAt(buffers, 2))
        .Text(TextAt(buffers, 3));
    return true;
}

} // namespace

void CatalogResults::PrimaryKeys(CHStatement* statement, const SQLWCHAR* table, SQLSMALLINT tableLength) {
    statement->CloseCursor();
    if (table == nullptr) {
        statement->PushError(eHY009, L"The TableName argument is required.");
        return;
    }
    Describe(statement, kPrimaryKeysColumns);
    // No table has an empty name: its result is empty.
    VString literal;
    if (!statement->Succeeded() || !CatalogNames::Literal(table, tableLength, literal))
        return;
    // The table's own primary key ("P"): the foreign keys into the table share the constraint tables.
    VString query("select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
                  "[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID],[_USER_CONSTRAINTS].[CONSTRAINT_NAME]"
                  " from [_USER_CONSTRAINTS],[_USER_CONS_COLUMNS] where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=");
    query.AppendString(literal);
    query.AppendCString(" and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]"
                        " and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='P') order by "
                        "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]");
    PrimaryKeysContext context;
    context.fStatement = statement;
    Run(statement, query, Guarded<PrimaryKeysContext, PrimaryKeysRow>, &context,
        {kAsText, kAsText, kAsNumber, kAsText});
}

namespace {

bool ForeignKeysRow(CRow& row, void* const* buffers, CatalogContext&) {
    const wchar_t* pkTable = TextAt(buffers, 0);
    const wchar_t* pkColumn = TextAt(buffers, 1);
    const wchar_t* fkTable = TextAt(buffers, 2);
    const wchar_t* fkColumn = TextAt(buffers, 3);
    // A primary key is listed as a constraint of its table on itself: no foreign key.
    if (std::wcscmp(pkTable, fkTable) == 0 && std::wcscmp(pkColumn, fkColumn) == 0)
        return false;
    RowWriter(row)
        .Null()
        .Null()
        .Text(pkTable)
        .Text(pkColumn)
        .Null()
        .Null()
        .Text(fkTable)
        .Text(fkColumn)
        .Word(NumberAt(buffers, 4))
        .Word(SQL_NO_ACTION)
        .Word(SQL_NO_ACTION)
        .Text(L"")
        .Text(L"")
        .Word(SQL_NOT_DEFERRABLE);
    return true;
}

} // namespace

void CatalogResults::ForeignKeys(CHStatement* statement, const SQLWCHAR* pkTable, SQLSMALLINT pkTableLength,
                                 const SQLWCHAR* fkTable, SQLSMALLINT fkTableLength) {
    statement->CloseCursor();
    Describe(statement, kForeignKeysColumns);
    // A null pointer names no table (the keys of every table on that side); an empty name is no table's, and its
    // result is empty.
    if (!statement->Succeeded() || CatalogNames::IsEmptyString(pkTable, pkTableLength) ||
        CatalogNames::IsEmptyString(fkTable, fkTableLength))
        return;
    VString pkLiteral;
    VString fkLiteral;
    const bool pkNamed = CatalogNames::Literal(pkTable, pkTableLength, pkLiteral);
    const bool fkNamed = CatalogNames::Literal(fkTable, fkTableLength, fkLiteral);
    VString query("select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
                  "[_USER_CONS_COLUMNS].[TABLE_NAME],[_USER_CONS_COLUMNS].[COLUMN_NAME],"
                  "[_USER_CONS_COLUMNS].[COLUMN_ID] from [_USER_CONS_COLUMNS],[_USER_CONSTRAINTS]"
                  " where ([_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]");
    if (fkNamed) {
        query.AppendCString(" and [_USER_CONS_COLUMNS].[TABLE_NAME]=");
        query.AppendString(fkLiteral);
    }
    if (pkNamed) {
        query.AppendCString(" and [_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=");
        query.AppendString(pkLiteral);
    }
    query.AppendCString(") order by ");
    if (!pkNamed)
        query.AppendCString("[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],");
    if (!fkNamed)
        query.AppendCString("[_USER_CONS_COLUMNS].[TABLE_NAME],");
    query.AppendCString("[_USER_CONS_COLUMNS].[COLUMN_ID]");
    CatalogContext context{statement};
    Run(statement, query, Guarded<CatalogContext, ForeignKeysRow>, &context,
        {kAsText, kAsText, kAsText, kAsText, kAsNumber});
}

namespace {

// ---- Special columns -----------------------------------------------------------------------------------------

struct SpecialColumnsContext : CatalogContext {
    /// The column ids listed: a column of several constraints comes once.
    std::set<int32_t> fProcessed;
};

bool SpecialColumnsRow(CRow& row, void* const* buffers, SpecialColumnsContext& context) {
    if (!context.fProcessed.insert(NumberAt(buffers, 2)).second)
        return false;
    // The column is described as SQLColumns describes it.
    const DescribedColumn described = DescribeColumn(context.fStatement, NumberAt(buffers, 0), NumberAt(buffers, 3));
    RowWriter(row)
        .Word(SQL_SCOPE_SESSION)
        .Text(TextAt(buffers, 1))
        .Word(described.fDataType)
        .Text(described.fTypeName)
        .Long(described.fSize)
        .Long(described.fOctets)
        .WordIf(described.fHasDigits, described.fDigits)
        .Word(SQL_PC_NOT_PSEUDO);
    return true;
}

} // namespace

void CatalogResults::SpecialColumns(CHStatement* statement, SQLUSMALLINT identifierType, const SQLWCHAR* table,
                                    SQLSMALLINT tableLength, SQLUSMALLINT nullable) {
    statement->CloseCursor();
    // Only the best row id is known: the columns of the table's keys. There is no row version. No table has an empty
    // name: its result is empty.
    VString query;
    VString literal;
    if (table == nullptr) {
        statement->PushError(eHY009, L"The TableName argument is required.");
        return;
    }
    if (identifierType == SQL_BEST_ROWID && CatalogNames::Literal(table, tableLength, literal)) {
        query = VString("select [_USER_COLUMNS].[DATA_TYPE],[_USER_COLUMNS].[COLUMN_NAME],[_USER_COLUMNS].[COLUMN_ID],"
                        "[_USER_COLUMNS].[DATA_LENGTH] from [_USER_COLUMNS],[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS]"
                        " where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=");
        query.AppendString(literal);
        query.AppendCString(" and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]"
                            " and [_USER_COLUMNS].[COLUMN_ID]=[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]"
                            " and [_USER_COLUMNS].[TABLE_ID]=[_USER_CONSTRAINTS].[RELATED_TABLE_ID]");
        if (nullable == SQL_NO_NULLS)
            query.AppendCString(" and [_USER_COLUMNS].[NULLABLE]=cast(0 as Boolean)");
        query.AppendCString(" ) order by [_USER_COLUMNS].[COLUMN_ID]");
    }
    Describe(statement, kSpecialColumnsColumns);
    if (!statement->Succeeded() || query.IsEmpty())
        return;
    SpecialColumnsContext context;
    context.fStatement = statement;
    Run(statement, query, Guarded<SpecialColumnsContext, SpecialColumnsRow>, &context,
        {kAsNumber, kAsText, kAsNumber, kAsNumber});
}

namespace {

// ---- Data types ----------------------------------------------------------------------------------------------

/// The DATA_TYPE of the rows that an application asks for with an SQL type code: the code itself, but that a date,
/// time or timestamp code of either version stands for that type as the application is shown it.
int16_t WantedType(const CHStatement* statement, SQLSMALLINT code) {
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(code, statement->GetODBCVersion());
    switch (type) {
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
        return statement->GetShownType(int16_t(type));
    default:
        return code;
    }
}

/// A type as the application is shown it in the type table.
struct ShownDatatype {
    const TypeRow* fRow;
    int16_t fDataType;
    /// The row is shown with the code of another type (by a compatibility switch or the application's version),
    /// whose own row maps more closely to it.
    bool fStandIn;
};

/// The types the driver reports, each under each code it reports it with: the description of every server type as
/// a result's column and as a table's column in the catalog, as the switches and the application's version show it.
/// Ordered by DATA_TYPE, then by how closely each type maps to it, then by the server's codes.
std::vector<ShownDatatype> ShownDatatypes(const CHStatement* statement) {
    const int32_t version = statement->GetODBCVersion();
    const TypeSwitches switches = statement->GetTypeSwitches();
    std::vector<ShownDatatype> rows;
    for (int32_t code = 1; ODBCParsing::GetType(code) != eODBC_UNKNOWN; ++code) {
        for (const TypeUse use : {TypeUse::eResult, TypeUse::eCatalog}) {
            const TypeDescription described = TypeTable::Describe(ODBCParsing::GetType(code), 0, use, switches);
            const int16_t shown = statement->GetShownType(described.fReported);
            const bool listed = std::any_of(rows.begin(), rows.end(), [&](const ShownDatatype& row) {
                return row.fRow == described.fRow && row.fDataType == shown;
            });
            if (!listed)
                rows.push_back(
                    {described.fRow, shown, ODBCParsing::ODBC3Datatype(shown, version) != described.fRow->fType});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ShownDatatype& a, const ShownDatatype& b) {
        return a.fDataType != b.fDataType ? a.fDataType < b.fDataType : a.fStandIn < b.fStandIn;
    });
    return rows;
}

/// Appends one type row, bookmarked by its index in the result: its attributes are the type table's.
void AddDatatypeRow(CHStatement* statement, const ShownDatatype& shown, int64_t index) {
    const TypeRow& type = *shown.fRow;
    const bool text = type.IsText();
    const bool number = type.IsNumber();
    const int16_t verbose = VerboseType(type, shown.fDataType);
    CRow row;
    RowWriter(row)
        .Bookmark(index)
        .Text(type.fTypeName)
        .Word(shown.fDataType)
        .Long(type.CatalogColumnSize())
        .TextIf(text, L"'")
        .TextIf(text, L"'")
        .Null()
        .Word(type.fNullable)
        .Word(text ? SQL_TRUE : SQL_FALSE)
        .Word(type.fSearchable)
        .WordIf(number, type.fUnsigned)
        .Word(SQL_FALSE)
        // No type of the server numbers its values by itself.
        .WordIf(number, SQL_FALSE)
        .Text(type.fTypeName)
        .WordIf(type.HasDecimalDigits(), type.fDecimalDigits)
        .WordIf(type.HasDecimalDigits(), type.fDecimalDigits)
        .Word(verbose)
        .WordIf(HasSubcode(verbose), type.fSubcode)
        .LongIf(number, type.fRadix)
        .WordIf(type.fType == eODBC_INTERVAL_DAY_TO_SECOND, kIntervalLeadingPrecision);
    statement->AddToRowSet(std::move(row));
}

} // namespace

void CatalogResults::GetTypeInfo(CHStatement* statement, SQLSMALLINT dataType) {
    const bool all = dataType == SQL_ALL_TYPES;
    if (!all && !TypeTable::IsSQLTypeCode(dataType, statement->GetODBCVersion())) {
        statement->PushError(eHY004);
        return;
    }
    const std::vector<ShownDatatype> rows = ShownDatatypes(statement);
    const int16_t wanted = all ? int16_t(0) : WantedType(statement, dataType);
    Describe(statement, kTypeInfoColumns);
    int64_t index = 0;
    for (const ShownDatatype& row : rows) {
        if (!statement->Succeeded())
            break;
        if (all || row.fDataType == wanted)
            AddDatatypeRow(statement, row, index++);
    }
}

void CatalogResults::Statistics(CHStatement* statement) { Describe(statement, kStatisticsColumns); }

void CatalogResults::Procedures(CHStatement* statement) { Describe(statement, kProceduresColumns); }

void CatalogResults::ProcedureColumns(CHStatement* statement) { Describe(statement, kProcedureColumnsColumns); }

void CatalogResults::TablePrivileges(CHStatement* statement) { Describe(statement, kTablePrivilegesColumns); }

void CatalogResults::ColumnPrivileges(CHStatement* statement) { Describe(statement, kColumnPrivilegesColumns); }
