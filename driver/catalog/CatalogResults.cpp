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

// ---- The data types ------------------------------------------------------------------------------------------

/// One row of the type table: an SQL type (its code of ODBC 3) that the driver reports or that the server takes. The
/// rest of the row comes from the type as a column of it is described: its name, column size and decimal digits.
struct DatatypeRow {
    int16_t fCode;
    /// SEARCHABLE.
    int16_t fSearchable;
    /// AUTO_UNIQUE_VALUE of a number.
    bool fAutoUnique;
};

/// The types the driver reports columns with, then those the server takes as well. The rows go out ordered by the
/// DATA_TYPE they are shown with; of the rows shown with one code, the type of that code comes first and the others
/// follow in this order.
constexpr DatatypeRow kDatatypes[] = {
    {SQL_BIT, SQL_PRED_BASIC, false},
    {SQL_TINYINT, SQL_PRED_BASIC, true},
    {SQL_SMALLINT, SQL_PRED_BASIC, true},
    {SQL_INTEGER, SQL_PRED_BASIC, true},
    {SQL_BIGINT, SQL_PRED_BASIC, true},
    {SQL_DOUBLE, SQL_PRED_BASIC, false},
    {SQL_TYPE_TIMESTAMP, SQL_PRED_BASIC, false},
    {SQL_TYPE_TIME, SQL_PRED_BASIC, false},
    {SQL_LONGVARCHAR, SQL_PRED_CHAR, false},
    {SQL_LONGVARBINARY, SQL_PRED_BASIC, false},
    {SQL_GUID, SQL_PRED_BASIC, false},
    // The texts of the MSAccess switch, and the types of parameters: texts, bytes, reals, decimals, dates, the
    // interval.
    {SQL_WCHAR, SQL_PRED_CHAR, false},
    {SQL_CHAR, SQL_PRED_CHAR, false},
    {SQL_BINARY, SQL_PRED_BASIC, false},
    {SQL_REAL, SQL_PRED_BASIC, false},
    {SQL_NUMERIC, SQL_PRED_BASIC, false},
    {SQL_TYPE_DATE, SQL_PRED_BASIC, false},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_PRED_BASIC, false},
};

/// The leading precision of the interval: the two digits of days of its column size.
constexpr int16_t kIntervalLeadingPrecision = 2;

/// The verbose type of SQL_DATA_TYPE: SQL_DATETIME or SQL_INTERVAL for the dates, times and intervals, which
/// SQL_DATETIME_SUB completes, the type as it is shown for any other.
int16_t VerboseType(Eodbc3Type type, int16_t shown, int16_t* outSubcode) {
    const int16_t verbose = CHDescriptor::GetVerboseDatetimeDatatypes(type, outSubcode);
    return verbose == SQL_DATETIME || verbose == SQL_INTERVAL ? verbose : shown;
}

/// Whether NUM_PREC_RADIX applies to the type: the numbers, whose column sizes count decimal digits (radix 10).
bool HasRadix(Eodbc3Type type) { return ODBCParsing::IsNumberType(type); }

/// Whether decimal digits (a scale) apply to the type, as ODBC's decimal digits do: the exact numbers, and the times,
/// timestamps and intervals with a fraction of a second; NULL for every other type.
bool HasDecimalDigits(Eodbc3Type type) {
    switch (type) {
    case eODBC_BIT:
    case eODBC_TINYINT:
    case eODBC_SMALLINT:
    case eODBC_INTEGER:
    case eODBC_BIGINT:
    case eODBC_NUMERIC:
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return true;
    default:
        return false;
    }
}

/// Whether a verbose type has a subcode: the dates, times and intervals.
bool HasSubcode(int16_t verbose) { return verbose == SQL_DATETIME || verbose == SQL_INTERVAL; }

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

/// What the rows of a catalog call that describes columns on a scratch statement know.
struct ScratchContext : CatalogContext {
    CHStatement* fScratch = nullptr;
};

/// A column of a server type as the catalog rows give it.
struct DescribedColumn {
    /// DATA_TYPE, as the application is shown it.
    int16_t fDataType = 0;
    VString fTypeName;
    int32_t fSize = 0;
    /// BUFFER_LENGTH, and CHAR_OCTET_LENGTH of a text or bytes.
    int32_t fOctets = 0;
    int16_t fDigits = 0;
    bool fHasDigits = false;
    /// SQL_DATA_TYPE and SQL_DATETIME_SUB.
    int16_t fVerbose = 0;
    int16_t fSubcode = 0;
    bool fRadix = false;
    bool fCharacters = false;
};

/// Describes a column of the server type code (with its DATA_LENGTH, two bytes a character of a text) as a query's
/// result column of it is: the scratch statement's IRD describes a column whose values travel in the type's class, and
/// the row takes its type, name, size, octet length and decimal digits as SQLDescribeCol and SQLColAttribute give them.
/// A code the driver does not know travels as text. The MSAccess switch keeps its own answers: a text is a wide text
/// of its declared length, a GUID a text of 32 characters. False when the IRD cannot be read.
bool DescribeColumn(ScratchContext& context, int32_t serverType, int32_t dataLength, DescribedColumn& out) {
    CHStatement* statement = context.fStatement;
    CHDescriptor* ird = context.fScratch != nullptr ? context.fScratch->GetDescriptor(SQL_ATTR_IMP_ROW_DESC) : nullptr;
    if (ird == nullptr)
        return false;
    Eodbc3Type valueType = ODBCParsing::GetType(serverType);
    if (valueType == eODBC_UNKNOWN)
        valueType = eODBC_WCHAR;
    Eodbc3Type found = valueType;
    int32_t length = 0;
    ODBCParsing::GetType(VString(), found, length, statement->IsOpenQuery());
    ird->SetSQL_DESC_COUNT(1);
    ird->DescribeValues(1, valueType, length);
    const AttributeValue* concise = ird->GetAttributePtr(SQL_DESC_CONCISE_TYPE, 1, eDriverRead);
    const AttributeValue* maximum = ird->GetAttributePtr(SQL_DESC_LENGTH, 1, eDriverRead);
    const AttributeValue* octets = ird->GetAttributePtr(SQL_DESC_OCTET_LENGTH, 1, eDriverRead);
    const AttributeValue* name = ird->GetAttributePtr(SQL_DESC_TYPE_NAME, 1, eDriverRead);
    if (!ird->Succeeded() || concise == nullptr || maximum == nullptr || octets == nullptr || name == nullptr)
        return false;
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(concise->fInt16, SQL_OV_ODBC3);
    out.fDataType = statement->GetShownType(concise->fInt16);
    out.fTypeName = VString(name->fString != nullptr ? name->fString : L"");
    out.fSize =
        int32_t(ODBCParsing::IsTextOrBytesType(type) ? maximum->fInt64 : CHDescriptor::GetColumnDigitsWidth(type));
    out.fOctets = int32_t(octets->fInt64);
    out.fDigits = ird->GetDecimalDigits(1);
    out.fHasDigits = HasDecimalDigits(type);
    out.fVerbose = VerboseType(type, out.fDataType, &out.fSubcode);
    out.fRadix = HasRadix(type);
    out.fCharacters = ODBCParsing::IsTextOrBytesType(type);
    if (statement->IsMSAccess() && (valueType == eODBC_WCHAR || valueType == eODBC_GUID)) {
        const bool text = valueType == eODBC_WCHAR;
        out = DescribedColumn{};
        out.fDataType = statement->GetShownType(SQL_WCHAR);
        const std::unique_ptr<VString> wide(ODBCParsing::CreateTypeNameForRequest(eODBC_WCHAR));
        if (wide != nullptr)
            out.fTypeName = *wide;
        out.fSize = text ? dataLength / 2 : 32;
        out.fOctets = text ? dataLength : 64;
        out.fVerbose = out.fDataType;
        out.fCharacters = true;
    }
    return true;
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

struct ColumnsContext : ScratchContext {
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
    DescribedColumn described;
    if (!DescribeColumn(context, serverType, dataLength, described))
        return false;
    RowWriter(row)
        .Null()
        .Null()
        .Text(table)
        .Text(column)
        .Word(described.fDataType)
        .Text(&described.fTypeName)
        .Long(described.fSize)
        .Long(described.fOctets)
        .WordIf(described.fHasDigits, described.fDigits)
        .WordIf(described.fRadix, 10)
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

struct SpecialColumnsContext : ScratchContext {
    /// The column ids listed: a column of several constraints comes once.
    std::set<int32_t> fProcessed;
};

bool SpecialColumnsRow(CRow& row, void* const* buffers, SpecialColumnsContext& context) {
    if (!context.fProcessed.insert(NumberAt(buffers, 2)).second)
        return false;
    // The column is described as SQLColumns describes it.
    DescribedColumn described;
    if (!DescribeColumn(context, NumberAt(buffers, 0), NumberAt(buffers, 3), described))
        return false;
    RowWriter(row)
        .Word(SQL_SCOPE_SESSION)
        .Text(TextAt(buffers, 1))
        .Word(described.fDataType)
        .Text(&described.fTypeName)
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
    ScratchStatement scratch(statement);
    if (scratch.Get() == nullptr)
        return;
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
    context.fScratch = scratch.Get();
    Run(statement, query, Guarded<SpecialColumnsContext, SpecialColumnsRow>, &context,
        {kAsNumber, kAsText, kAsNumber, kAsNumber});
}

namespace {

// ---- Data types ----------------------------------------------------------------------------------------------

/// Whether the code is an SQL type of the application's version: one that ODBCParsing::ODBC3Datatype knows, but for
/// the codes of C types alone (SQL_C_DEFAULT, the signed and unsigned integers).
bool IsSQLType(SQLSMALLINT code, int32_t odbcVersion) {
    switch (code) {
    case SQL_C_DEFAULT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return false;
    default: {
        const Eodbc3Type type = ODBCParsing::ODBC3Datatype(code, odbcVersion);
        return type != eODBC_UNKNOWN && type != eODBC_DEFAULT;
    }
    }
}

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

/// A row of the type table as the application is shown it.
struct ShownDatatype {
    const DatatypeRow* fRow;
    int16_t fDataType;
    /// The row is shown with the code of another type (by a compatibility switch or the application's version),
    /// whose own row maps more closely to it.
    bool fStandIn;
};

/// Appends one type row, bookmarked by its index in the result. The decimal digits and signedness are those of an
/// IRD record bound with the type.
void AddDatatypeRow(CHStatement* statement, CHDescriptor* ird, const ShownDatatype& shown, int64_t index) {
    const auto type = ODBCParsing::ODBC3Datatype(shown.fRow->fCode, SQL_OV_ODBC3);
    ird->Bind(1, type, nullptr, 0, nullptr);
    const int16_t digits = ird->GetDecimalDigits(1);
    const int16_t unsignedness = ird->GetField16(SQL_DESC_UNSIGNED, 1);
    const std::unique_ptr<VString> name(ODBCParsing::CreateTypeNameForRequest(type));
    const bool text = ODBCParsing::IsTextType(type);
    const bool number = ODBCParsing::IsNumberType(type);
    int16_t subcode = 0;
    const int16_t verbose = VerboseType(type, shown.fDataType, &subcode);
    CRow row;
    RowWriter(row)
        .Bookmark(index)
        .Text(name.get())
        .Word(shown.fDataType)
        .Long(CHDescriptor::GetColumnDigitsWidth(type))
        .TextIf(text, L"'")
        .TextIf(text, L"'")
        .Null()
        .Word(SQL_NULLABLE_UNKNOWN)
        .Word(text ? SQL_TRUE : SQL_FALSE)
        .Word(shown.fRow->fSearchable)
        .WordIf(number, unsignedness)
        .Word(SQL_FALSE)
        .WordIf(number, shown.fRow->fAutoUnique ? SQL_TRUE : SQL_FALSE)
        .Text(name.get())
        .WordIf(HasDecimalDigits(type), digits)
        .WordIf(HasDecimalDigits(type), digits)
        .Word(verbose)
        .WordIf(HasSubcode(verbose), subcode)
        .LongIf(HasRadix(type), 10)
        .WordIf(type == eODBC_INTERVAL_DAY_TO_SECOND, kIntervalLeadingPrecision);
    statement->AddToRowSet(std::move(row));
}

} // namespace

void CatalogResults::GetTypeInfo(CHStatement* statement, SQLSMALLINT dataType) {
    const int32_t version = statement->GetODBCVersion();
    const bool all = dataType == SQL_ALL_TYPES;
    if (!all && !IsSQLType(dataType, version)) {
        statement->PushError(eHY004);
        return;
    }
    ScratchStatement scratch(statement);
    CHDescriptor* ird = scratch.Get() != nullptr ? scratch.Get()->GetDescriptor(SQL_ATTR_IMP_ROW_DESC) : nullptr;
    if (ird == nullptr)
        return;
    // Ordered by DATA_TYPE, then by how closely each type maps to it.
    std::vector<ShownDatatype> rows;
    for (const DatatypeRow& row : kDatatypes) {
        const int16_t shown = statement->GetShownType(row.fCode);
        rows.push_back(
            {&row, shown,
             ODBCParsing::ODBC3Datatype(shown, version) != ODBCParsing::ODBC3Datatype(row.fCode, SQL_OV_ODBC3)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ShownDatatype& a, const ShownDatatype& b) {
        return a.fDataType != b.fDataType ? a.fDataType < b.fDataType : a.fStandIn < b.fStandIn;
    });
    const int16_t wanted = all ? int16_t(0) : WantedType(statement, dataType);
    Describe(statement, kTypeInfoColumns);
    ird->SetSQL_DESC_COUNT(1);
    int64_t index = 0;
    for (const ShownDatatype& row : rows) {
        if (!statement->Succeeded())
            break;
        if (all || row.fDataType == wanted)
            AddDatatypeRow(statement, ird, row, index++);
    }
}

void CatalogResults::Statistics(CHStatement* statement) { Describe(statement, kStatisticsColumns); }

void CatalogResults::Procedures(CHStatement* statement) { Describe(statement, kProceduresColumns); }

void CatalogResults::ProcedureColumns(CHStatement* statement) { Describe(statement, kProcedureColumnsColumns); }

void CatalogResults::TablePrivileges(CHStatement* statement) { Describe(statement, kTablePrivilegesColumns); }

void CatalogResults::ColumnPrivileges(CHStatement* statement) { Describe(statement, kColumnPrivilegesColumns); }
