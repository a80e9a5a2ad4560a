// The catalog results: tables, views, columns and keys read from the server's system tables, the results that are
// always empty, and the table of the data types.
#include "driver/catalog/CatalogResults.h"

#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "driver/catalog/CatalogNames.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/convert/StringUtils.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>

using corv::VString;
using corv::VValueSingle;

namespace {

// ---- The columns of the results ------------------------------------------------------------------------------

constexpr const char* kText = "VK_TEXT";
constexpr const char* kWord = "VK_WORD";
constexpr const char* kLong = "VK_LONG";

constexpr ColumnDescriptor kTablesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText}, {"TABLE_TYPE", kText}, {"REMARKS", kText},
};

constexpr ColumnDescriptor kColumnsColumns[] = {
    {"TABLE_CAT", kText},        {"TABLE_SCHEM", kText},    {"TABLE_NAME", kText},       {"COLUMN_NAME", kText},
    {"DATA_TYPE", kWord},        {"TYPE_NAME", kText},      {"COLUMN_SIZE", kLong},      {"BUFFER_LENGTH", kLong},
    {"DECIMAL_DIGITS", kWord},   {"NUM_PREC_RADIX", kWord}, {"NULLABLE", kWord},         {"REMARKS", kText},
    {"COLUMN_DEF", kText},       {"SQL_DATA_TYPE", kWord},  {"SQL_DATETIME_SUB", kWord}, {"CHAR_OCTET_LENGTH", kLong},
    {"ORDINAL_POSITION", kLong}, {"IS_NULLABLE", kText},
};

constexpr ColumnDescriptor kPrimaryKeysColumns[] = {
    {"TABLE_CAT", kText},   {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText},
    {"COLUMN_NAME", kText}, {"KEY_SEQ", kWord},     {"PK_NAME", kText},
};

constexpr ColumnDescriptor kForeignKeysColumns[] = {
    {"PKTABLE_CAT", kText}, {"PKTABLE_SCHEM", kText}, {"PKTABLE_NAME", kText}, {"PKCOLUMN_NAME", kText},
    {"FKTABLE_CAT", kText}, {"FKTABLE_SCHEM", kText}, {"FKTABLE_NAME", kText}, {"FKCOLUMN_NAME", kText},
    {"KEY_SEQ", kWord},     {"UPDATE_RULE", kWord},   {"DELETE_RULE", kWord},  {"FKNAME", kText},
    {"PKNAME", kText},      {"DEFERRABILITY", kWord},
};

constexpr ColumnDescriptor kSpecialColumnsColumns[] = {
    {"SCOPE", kWord},       {"COLUMN_NAME", kText},   {"DATA_TYPE", kWord},     {"TYPE_NAME", kText},
    {"COLUMN_SIZE", kLong}, {"BUFFER_LENGTH", kLong}, {"DECIMAL_DIGIT", kWord}, {"PSEUDO_COLUMN", kWord},
};

constexpr ColumnDescriptor kTypeInfoColumns[] = {
    {"TYPE_NAME", kText},          {"DATA_TYPE", kWord},        {"COLUMN_SIZE", kLong},
    {"LITERAL_PREFIX", kText},     {"LITERAL_SUFFIX", kText},   {"CREATE_PARAMS", kText},
    {"NULLABLE", kWord},           {"CASE_SENSITIVE", kWord},   {"SEARCHABLE", kWord},
    {"UNSIGNED_ATTRIBUTE", kWord}, {"FIXED_PREC_SCALE", kWord}, {"AUTO_UNIQUE_VALUE", kWord},
    {"LOCAL_TYPE_NAME", kText},    {"MINIMUM_SCALE", kWord},    {"MAXIMUM_SCALE", kWord},
    {"SQL_DATA_TYPE", kWord},      {"SQL_DATETIME_SUB", kWord}, {"NUM_PREC_RADIX", kLong},
    {"INTERVAL_PRECISION", kWord},
};

constexpr ColumnDescriptor kProceduresColumns[] = {
    {"PROCEDURE_CAT", kText},     {"PROCEDURE_SCHEM", kText}, {"PROCEDURE_NAME", kText}, {"NUM_INPUT_PARAMS", kText},
    {"NUM_OUTPUT_PARAMS", kText}, {"NUM_RESULT_SETS", kText}, {"REMARKS", kText},        {"PROCEDURE_TYPE", kWord},
};

constexpr ColumnDescriptor kProcedureColumnsColumns[] = {
    {"PROCEDURE_CAT", kText},     {"PROCEDURE_SCHEM", kText},  {"PROCEDURE_NAME", kText}, {"COLUMN_NAME", kText},
    {"COLUMN_TYPE", kWord},       {"DATA_TYPE", kWord},        {"TYPE_NAME", kText},      {"COLUMN_SIZE", kLong},
    {"BUFFER_LENGTH", kLong},     {"DECIMAL_DIGITS", kWord},   {"NUM_PREC_RADIX", kWord}, {"NULLABLE", kWord},
    {"REMARKS", kText},           {"COLUMN_DEF", kText},       {"SQL_DATA_TYPE", kWord},  {"SQL_DATETIME_SUB", kWord},
    {"CHAR_OCTET_LENGTH", kLong}, {"ORDINAL_POSITION", kLong}, {"IS_NULLABLE", kText},
};

constexpr ColumnDescriptor kTablePrivilegesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText},   {"GRANTOR", kText},
    {"GRANTEE", kText},   {"PRIVILEGE", kText},   {"IS_GRANTABLE", kText},
};

constexpr ColumnDescriptor kColumnPrivilegesColumns[] = {
    {"TABLE_CAT", kText}, {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText}, {"COLUMN_NAME", kText},
    {"GRANTOR", kText},   {"GRANTEE", kText},     {"PRIVILEGE", kText},  {"IS_GRANTABLE", kText},
};

constexpr ColumnDescriptor kStatisticsColumns[] = {
    {"TABLE_CAT", kText},        {"TABLE_SCHEM", kText}, {"TABLE_NAME", kText},  {"NON_UNIQUE", kWord},
    {"INDEX_QUALIFIER", kText},  {"INDEX_NAME", kText},  {"TYPE", kWord},        {"ORDINAL_POSITION", kWord},
    {"COLUMN_NAME", kText},      {"ASC_OR_DESC", kText}, {"CARDINALITY", kLong}, {"PAGES", kLong},
    {"FILTER_CONDITION", kText},
};

template <size_t Count> void Describe(CHStatement* statement, const ColumnDescriptor (&columns)[Count]) {
    statement->BuildEmptyResultSet(columns, int32_t(Count));
}

// ---- The data types ------------------------------------------------------------------------------------------

/// One row of the type table.
struct DatatypeDescriptor {
    int16_t fType;
    const wchar_t* fName;
    const wchar_t* fLiteralPrefix;
    const wchar_t* fLiteralSuffix;
    const wchar_t* fCreateParams;
    int16_t fNullable;
    int16_t fCaseSensitive;
    int16_t fSearchable;
    int16_t fUnsigned;
    int16_t fFixedPrecScale;
    int16_t fAutoUniqueValue;
    int16_t fMinimumScale;
    int16_t fMaximumScale;
    int32_t fNumPrecRadix;
};

constexpr DatatypeDescriptor aDatatypes[] = {
    {SQL_BIT, L"BOOLEAN", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    {SQL_CHAR, L"TEXT", L"'", L"'", nullptr, 2, 1, 1, 0, 0, 0, 0, 0, 10},
    {SQL_WCHAR, L"TEXT", L"'", L"'", nullptr, 2, 1, 1, 0, 0, 0, 0, 0, 10},
    {SQL_TINYINT, L"BYTE", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {SQL_SMALLINT, L"INT16", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {SQL_INTEGER, L"INT32", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {SQL_GUID, L"UUID", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {SQL_BIGINT, L"INT64", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {SQL_REAL, L"REAL", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {SQL_DOUBLE, L"DOUBLE PRECISION", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {SQL_NUMERIC, L"DOUBLE PRECISION", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {SQL_BINARY, L"BINARY", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    {SQL_TYPE_DATE, L"TIMESTAMP", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    {SQL_TYPE_TIME, L"DURATION", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    {SQL_TYPE_TIMESTAMP, L"TIMESTAMP", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, kTimestampDigits, kTimestampDigits,
     10},
    {SQL_INTERVAL_DAY_TO_SECOND, L"DURATION", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
};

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

/// A scratch statement on the statement's connection, destroyed with this holder; HY001 on the statement
/// when none can be made.
class ScratchStatement {
public:
    explicit ScratchStatement(CHStatement* statement) {
        CSQLHandle* made =
            statement->GetParent() != nullptr ? statement->GetParent()->CreateChild(eStatement) : nullptr;
        if (made != nullptr)
            fStatement.reset(static_cast<CHStatement*>(made));
        else
            statement->PushError(eHY001, L"Memory allocation error.\nCan't allocate an internal statement.");
    }
    CHStatement* Get() const { return fStatement.get(); }

private:
    std::unique_ptr<CHStatement> fStatement;
};

/// What binding a column of a type to a scratch statement makes of it: the ARD record's concise type (for the
/// scratch statement's ODBC version), decimal digits, radix and interval code.
struct BoundType {
    Eodbc3Type fConcise = eODBC_UNKNOWN;
    int16_t fDecimalDigits = 0;
    int32_t fRadix = 0;
    int16_t fIntervalCode = 0;
};

/// What the rows of a catalog call that learns how columns of a type look from a scratch statement know.
struct ScratchContext : CatalogContext {
    CHStatement* fScratch = nullptr;
    /// The buffer the scratch statement's column is bound to; it is never fetched into.
    alignas(8) unsigned char fBindBuffer[1024];
};

bool BindScratchColumn(ScratchContext& context, Eodbc3Type type, BoundType& out) {
    CHStatement* scratch = context.fScratch;
    CHDescriptor* ard = scratch != nullptr ? scratch->GetDescriptor(SQL_ATTR_APP_ROW_DESC) : nullptr;
    if (ard == nullptr)
        return false;
    scratch->BindColumn(1, int16_t(type), context.fBindBuffer, sizeof context.fBindBuffer, nullptr);
    const AttributeValue* concise = ard->GetAttributePtr(SQL_DESC_CONCISE_TYPE, 1, eDriverRead);
    const AttributeValue* radix = ard->GetAttributePtr(SQL_DESC_NUM_PREC_RADIX, 1, eDriverRead);
    const AttributeValue* code = ard->GetAttributePtr(SQL_DESC_DATETIME_INTERVAL_CODE, 1, eDriverRead);
    if (concise == nullptr || radix == nullptr || code == nullptr)
        return false;
    out.fConcise = ODBCParsing::ODBC3Datatype(concise->fInt16, scratch->GetODBCVersion());
    out.fDecimalDigits = ard->GetDecimalDigits(1);
    out.fRadix = radix->fInt32;
    out.fIntervalCode = code->fInt16;
    return true;
}

} // namespace

/// Finishes a catalog call: a failed call leaves no cursor open.
void CatalogResults::Finish(CHStatement* statement) {
    if (!statement->Succeeded())
        statement->CloseCursor();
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
    if (!IsEmptyArgument(catalog, catalogLength))
        statement->PushError(e01000, L"Catalog not implemented in Orvane.\nCan't return catalogs list.");
    if (!IsEmptyArgument(schema, schemaLength))
        statement->PushError(e01000, L"Schema not implemented in Orvane.\nCan't return schemas list.");
    if (!statement->Succeeded())
        return;

    // "%" alone is every table; any other name is one table's.
    const VString literal = CatalogNames::TableLiteral(table, tableLength);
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

struct ColumnsContext : ScratchContext {
    /// The view whose columns are being listed, and how many of them were.
    std::wstring fView;
    int32_t fViewColumns = 0;
    /// The one column asked for (its name as the query's rows give it), or empty for every column.
    VString fColumn;
};

/// Appends the row of one column: its SQL type, sizes and nullability as the driver reports them.
bool AppendColumnRow(CRow& row, ColumnsContext& context, const wchar_t* table, const wchar_t* column,
                     int32_t serverType, bool nullable, int32_t dataLength, int32_t ordinal) {
    CHStatement* statement = context.fStatement;
    const bool msAccess = statement->IsMSAccess();
    // The column is described as a result column of its type is: its SQL type, its column size and the bytes of
    // its value in its default C type.
    Eodbc3Type type = ODBCParsing::GetType(serverType);
    int64_t size = 0;
    int64_t length = 0;
    switch (type) {
    case eODBC_WCHAR:
        // DATA_LENGTH counts two bytes a character.
        size = dataLength / 2;
        length = dataLength;
        if (!msAccess)
            type = eODBC_CHAR;
        break;
    case eODBC_CHAR:
    case eODBC_BINARY:
        size = dataLength;
        length = dataLength;
        break;
    case eODBC_GUID:
        if (msAccess) {
            type = eODBC_WCHAR;
            size = 32;
            length = 64;
            break;
        }
        [[fallthrough]];
    default:
        type = ODBCParsing::DescribedType(type);
        size = CHDescriptor::GetColumnDigitsWidth(type);
        length = ODBCParsing::GetByteSize(type, 0);
        break;
    }
    BoundType bound;
    if (!BindScratchColumn(context, type, bound))
        return false;
    const int16_t shown = statement->GetHackedType(int16_t(bound.fConcise));
    // SQL_DATA_TYPE is the verbose type, which SQL_DATETIME_SUB completes for the dates, times and intervals.
    const int16_t verbose = CHDescriptor::GetVerboseDatetimeDatatypes(bound.fConcise, nullptr);
    const int16_t dataType = verbose == SQL_DATETIME || verbose == SQL_INTERVAL ? verbose : shown;
    const std::unique_ptr<VString> typeName(ODBCParsing::CreateTypeNameForRequest(bound.fConcise));
    RowWriter(row)
        .Null()
        .Null()
        .Text(table)
        .Text(column)
        .Word(shown)
        .Text(typeName.get())
        .Long(size)
        .Long(length)
        .Word(bound.fDecimalDigits)
        .Word(bound.fRadix)
        .Word(nullable ? SQL_NULLABLE : SQL_NO_NULLS)
        .Null()
        .Null()
        .Word(dataType)
        .Word(bound.fIntervalCode)
        .Long(length)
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
    VString literal;
    const bool named = CatalogNames::PatternLiteral(table, tableLength, literal);
    // "%" alone is every column; any other name is one column's.
    std::wstring columnName;
    VString columnLiteral;
    const bool oneColumn = CatalogNames::ColumnLiteral(column, columnLength, columnName, columnLiteral);
    ScratchStatement scratch(statement);
    if (scratch.Get() == nullptr)
        return;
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
    Describe(statement, kColumnsColumns);
    if (!statement->Succeeded())
        return;
    ColumnsContext context;
    context.fStatement = statement;
    context.fScratch = scratch.Get();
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
    VString literal;
    if (!CatalogNames::Literal(table, tableLength, literal)) {
        statement->PushError(eHY009, L"The TableName argument is required.");
        return;
    }
    // The table's own primary key ("P"): the foreign keys into the table share the constraint tables.
    VString query("select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
                  "[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID],[_USER_CONSTRAINTS].[CONSTRAINT_NAME]"
                  " from [_USER_CONSTRAINTS],[_USER_CONS_COLUMNS] where ([_USER_CONSTRAINTS].[RELATED_TABLE_NAME]=");
    query.AppendString(literal);
    query.AppendCString(" and [_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]"
                        " and [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]='P') order by "
                        "[_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_ID]");
    Describe(statement, kPrimaryKeysColumns);
    if (!statement->Succeeded())
        return;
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
    Describe(statement, kForeignKeysColumns);
    if (!statement->Succeeded())
        return;
    CatalogContext context{statement};
    Run(statement, query, Guarded<CatalogContext, ForeignKeysRow>, &context,
        {kAsText, kAsText, kAsText, kAsText, kAsNumber});
}

namespace {

// ---- Special columns -----------------------------------------------------------------------------------------

struct SpecialColumnsContext : ScratchContext {
    /// The column ids listed: a column of several constraints comes once.
    std::set<int32_t> fProcessed;
};

bool SpecialColumnsRow(CRow& row, void* const* buffers, SpecialColumnsContext& context) {
    if (!context.fProcessed.insert(NumberAt(buffers, 2)).second)
        return false;
    CHStatement* statement = context.fStatement;
    const int32_t serverType = NumberAt(buffers, 0);
    BoundType bound;
    if (!BindScratchColumn(context, ODBCParsing::DescribedType(ODBCParsing::GetType(serverType)), bound))
        return false;
    // The buffer length is the column size of the type's first row in the server type table.
    Eodbc3Type found = bound.fConcise;
    int32_t bufferLength = 0;
    if (!ODBCParsing::GetType(VString(), found, bufferLength, statement->IsOpenQuery()))
        bufferLength = 0;
    const std::unique_ptr<VString> typeName(ODBCParsing::CreateTypeNameForRequest(serverType));
    RowWriter(row)
        .Word(SQL_SCOPE_SESSION)
        .Text(TextAt(buffers, 1))
        .Word(bound.fConcise)
        .Text(typeName.get())
        .Long(CHDescriptor::GetColumnDigitsWidth(bound.fConcise))
        .Long(bufferLength)
        .Word(bound.fDecimalDigits)
        .Word(SQL_PC_NOT_PSEUDO);
    return true;
}

} // namespace

void CatalogResults::SpecialColumns(CHStatement* statement, SQLUSMALLINT identifierType, const SQLWCHAR* table,
                                    SQLSMALLINT tableLength, SQLUSMALLINT nullable) {
    statement->CloseCursor();
    ScratchStatement scratch(statement);
    if (scratch.Get() == nullptr)
        return;
    // Only the best row id is known: the columns of the table's keys. There is no row version.
    VString query;
    if (identifierType == SQL_BEST_ROWID) {
        VString literal;
        if (!CatalogNames::Literal(table, tableLength, literal)) {
            statement->PushError(eHY009, L"The TableName argument is required.");
            return;
        }
        query = VString("select [_USER_COLUMNS].[DATA_TYPE],[_USER_COLUMNS].[COLUMN_NAME],[_USER_COLUMNS].[COLUMN_ID]"
                        " from [_USER_COLUMNS],[_USER_CONSTRAINTS],[_USER_CONS_COLUMNS]"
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
    context.fScratch = scratch.Get();
    Run(statement, query, Guarded<SpecialColumnsContext, SpecialColumnsRow>, &context, {kAsNumber, kAsText, kAsNumber});
}

namespace {

// ---- Data types ----------------------------------------------------------------------------------------------

/// Appends one type row, bookmarked by its index in the result.
void AddDatatypeRow(CHStatement* statement, const DatatypeDescriptor& type, int64_t index) {
    CRow row;
    const auto sqlType = Eodbc3Type(type.fType);
    int16_t subcode = 0;
    const int16_t verbose = CHDescriptor::GetVerboseDatetimeDatatypes(sqlType, &subcode);
    RowWriter(row)
        .Bookmark(index)
        .Text(type.fName)
        .Word(type.fType)
        .Long(CHDescriptor::GetColumnDigitsWidth(sqlType))
        .Text(type.fLiteralPrefix)
        .Text(type.fLiteralSuffix)
        .Text(type.fCreateParams)
        .Word(type.fNullable)
        .Word(type.fCaseSensitive)
        .Word(type.fSearchable)
        .Word(type.fUnsigned)
        .Word(type.fFixedPrecScale)
        .Word(type.fAutoUniqueValue)
        .Text(type.fName)
        .Word(type.fMinimumScale)
        .Word(type.fMaximumScale)
        .Word(verbose)
        .Word(subcode)
        .Long(type.fNumPrecRadix)
        .Word(10);
    statement->AddToRowSet(std::move(row));
}

} // namespace

void CatalogResults::GetTypeInfo(CHStatement* statement, SQLSMALLINT dataType) {
    const DatatypeDescriptor* first = std::begin(aDatatypes);
    const DatatypeDescriptor* end = std::end(aDatatypes);
    if (dataType != SQL_ALL_TYPES) {
        const Eodbc3Type wanted = ODBCParsing::ODBC3Datatype(dataType, statement->GetODBCVersion());
        if (wanted == eODBC_UNKNOWN) {
            statement->PushError(eHY004);
            return;
        }
        while (first != end && first->fType != wanted)
            ++first;
        end = first != end ? first + 1 : end;
    }
    Describe(statement, kTypeInfoColumns);
    for (int64_t index = 0; first != end && statement->Succeeded(); ++first, ++index)
        AddDatatypeRow(statement, *first, index);
}

void CatalogResults::Statistics(CHStatement* statement) { Describe(statement, kStatisticsColumns); }

void CatalogResults::Procedures(CHStatement* statement) { Describe(statement, kProceduresColumns); }

void CatalogResults::ProcedureColumns(CHStatement* statement) { Describe(statement, kProcedureColumnsColumns); }

void CatalogResults::TablePrivileges(CHStatement* statement) { Describe(statement, kTablePrivilegesColumns); }

void CatalogResults::ColumnPrivileges(CHStatement* statement) { Describe(statement, kColumnPrivilegesColumns); }
