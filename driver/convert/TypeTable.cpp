// The one table of the SQL types the driver describes, and the description of a column or a parameter made from it.
#include "driver/convert/TypeTable.h"

#include "driver/ODBCHeaders.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

/// The longest text or bytes the server holds: their stream forms count them in 32 bits.
constexpr int32_t kLongest = 2147483647;

/// The longest text a duration has: a sign, the hours of the longest count of milliseconds in 64 bits (13 digits),
/// minutes, seconds and milliseconds ("-2562047788015:12:55.808").
constexpr int64_t kDurationTextSize = 24;

constexpr int16_t kNone = TypeRow::kNoDigits;
constexpr int16_t kYes = SQL_TRUE;
constexpr int16_t kNo = SQL_FALSE;
/// Every type of the server is compared with every predicate, LIKE too, and its columns may hold NULL unless
/// declared otherwise.
constexpr int16_t kSearch = SQL_SEARCHABLE;
constexpr int16_t kNulls = SQL_NULLABLE;

// clang-format off
/// The display sizes are ODBC's (a sign and the digits, a decimal's precision and two, a double's 24), never shorter
/// than the longest text the driver writes for a value of the type as SQL_C_CHAR; the server's times are durations to
/// the millisecond, which may pass a day or be negative, and its timestamps hold milliseconds.
constexpr TypeRow kRows[] = {
    // type, described as, reported, request name, TYPE_NAME, column size, display size, decimal digits, radix,
    // precision, C size, verbose type, subcode, variable, searchable, unsigned, nullable
    {eODBC_CHAR, eODBC_CHAR, SQL_LONGVARCHAR, L"VK_TEXT", L"TEXT", kLongest, 0, kNone, 0, 0, 0,
     SQL_CHAR, 0, true, kSearch, kYes, kNulls},
    {eODBC_WCHAR, eODBC_CHAR, SQL_WLONGVARCHAR, L"VK_TEXT", L"TEXT", kLongest, 0, kNone, 0, 0, 0,
     SQL_WCHAR, 0, true, kSearch, kYes, kNulls},
    {eODBC_BINARY, eODBC_BINARY, SQL_LONGVARBINARY, L"VK_BLOB", L"BLOB", kLongest, 0, kNone, 0, 0, 0,
     SQL_BINARY, 0, true, kSearch, kYes, kNulls},
    {eODBC_BIT, eODBC_BIT, SQL_BIT, L"VK_BOOLEAN", L"BOOLEAN", 1, 1, 0, 10, 1, 1,
     SQL_BIT, 0, false, kSearch, kYes, kNulls},
    {eODBC_TINYINT, eODBC_TINYINT, SQL_TINYINT, L"VK_BYTE", L"BYTE", 3, 4, 0, 10, 3, 1,
     SQL_TINYINT, 0, false, kSearch, kNo, kNulls},
    {eODBC_SMALLINT, eODBC_SMALLINT, SQL_SMALLINT, L"VK_WORD", L"INT16", 5, 6, 0, 10, 5, 2,
     SQL_SMALLINT, 0, false, kSearch, kNo, kNulls},
    {eODBC_INTEGER, eODBC_INTEGER, SQL_INTEGER, L"VK_LONG", L"INT32", 10, 11, 0, 10, 10, 4,
     SQL_INTEGER, 0, false, kSearch, kNo, kNulls},
    {eODBC_BIGINT, eODBC_BIGINT, SQL_BIGINT, L"VK_LONG8", L"INT64", 19, 20, 0, 10, 19, 8,
     SQL_BIGINT, 0, false, kSearch, kNo, kNulls},
    {eODBC_NUMERIC, eODBC_NUMERIC, SQL_NUMERIC, L"VK_FLOAT", L"DOUBLE PRECISION", kNumericDefaultPrecision,
     kNumericDefaultPrecision + 2, 0, 10, kNumericDefaultPrecision, int32_t(sizeof(SQL_NUMERIC_STRUCT)),
     SQL_NUMERIC, 0, false, kSearch, kNo, kNulls},
    {eODBC_REAL, eODBC_DOUBLE, SQL_REAL, L"VK_REAL", L"REAL", 7, 14, kNone, 2, 24, 4,
     SQL_REAL, 0, false, kSearch, kNo, kNulls},
    {eODBC_DOUBLE, eODBC_DOUBLE, SQL_DOUBLE, L"VK_FLOAT", L"DOUBLE PRECISION", 15, kDoubleDisplaySize, kNone, 2, 53, 8,
     SQL_DOUBLE, 0, false, kSearch, kNo, kNulls},
    {eODBC_TYPE_DATE, eODBC_TYPE_DATE, SQL_TYPE_DATE, L"VK_TIME", L"TIMESTAMP", 10, 10, kNone, 0, 0,
     int32_t(sizeof(SQL_DATE_STRUCT)), SQL_DATETIME, SQL_CODE_DATE, false, kSearch, kYes, kNulls},
    // "hh:mm:ss.fff".
    {eODBC_TYPE_TIME, eODBC_TYPE_TIME, SQL_TYPE_TIME, L"VK_DURATION", L"DURATION", 9 + kTimestampDigits,
     kDurationTextSize, kTimestampDigits, 0, kTimestampDigits, int32_t(sizeof(SQL_TIME_STRUCT)),
     SQL_DATETIME, SQL_CODE_TIME, false, kSearch, kYes, kNulls},
    {eODBC_TYPE_TIMESTAMP, eODBC_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, L"VK_TIME", L"TIMESTAMP", kTimestampSize,
     kTimestampSize, kTimestampDigits, 0, kTimestampDigits, int32_t(sizeof(SQL_TIMESTAMP_STRUCT)),
     SQL_DATETIME, SQL_CODE_TIMESTAMP, false, kSearch, kYes, kNulls},
    // Two digits of days.
    {eODBC_INTERVAL_DAY_TO_SECOND, eODBC_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, L"VK_DURATION",
     L"DURATION", 11, kDurationTextSize, 0, 0, 0, int32_t(sizeof(SQL_INTERVAL_STRUCT)),
     SQL_INTERVAL, SQL_CODE_DAY_TO_SECOND, false, kSearch, kYes, kNulls},
    // The characters of "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    {eODBC_GUID, eODBC_GUID, SQL_GUID, L"VK_UUID", L"UUID", 36, 36, kNone, 0, 36, int32_t(sizeof(SQLGUID)),
     SQL_GUID, 0, false, kSearch, kNo, kNulls},
};
// clang-format on

/// The texts of the compatibility switches' result columns: Windev's applications read a fixed text of 255
/// characters, OpenQuery's and MSAccess's a memo of 65,535.
constexpr int64_t kWindevTextSize = 255;
constexpr int64_t kMemoTextSize = 65535;
/// MSAccess's GUID in the catalog: a text of 32 characters, two octets each.
constexpr int64_t kMSAccessGUIDSize = 32;

/// The codes of the rows lie between these; the index of each code's row is made from the table at compile time, so
/// that a look-up costs an index.
constexpr int32_t kLowestCode = -11;
constexpr int32_t kHighestCode = 110;

constexpr std::array<int8_t, kHighestCode - kLowestCode + 1> MakeIndex() {
    std::array<int8_t, kHighestCode - kLowestCode + 1> index{};
    for (int8_t& at : index)
        at = -1;
    for (size_t i = 0; i < std::size(kRows); ++i)
        index[size_t(kRows[i].fType - kLowestCode)] = int8_t(i);
    return index;
}

constexpr auto kIndex = MakeIndex();

} // namespace

int64_t TypeRow::DisplaySize(int64_t octetLength) const {
    if (!fVariable)
        return fDisplaySize;
    return fType == eODBC_BINARY ? 2 * octetLength : octetLength;
}

int64_t TypeRow::CatalogColumnSize() const { return IsNumber() ? fPrecision : fColumnSize; }

int64_t TypeDescription::CatalogColumnSize() const {
    return fRow != nullptr && fRow->IsNumber() ? fRow->fPrecision : fColumnSize;
}

const TypeRow* TypeTable::Find(Eodbc3Type type) {
    if (type < kLowestCode || type > kHighestCode)
        return nullptr;
    const int8_t at = kIndex[size_t(type - kLowestCode)];
    return at >= 0 ? &kRows[size_t(at)] : nullptr;
}

const TypeRow& TypeTable::Row(Eodbc3Type type) {
    const TypeRow* row = Find(type);
    return row != nullptr ? *row : kRows[0];
}

const TypeRow* TypeTable::Rows() { return kRows; }

size_t TypeTable::RowCount() { return std::size(kRows); }

TypeDescription TypeTable::Describe(Eodbc3Type valueType, int64_t declaredLength, TypeUse use,
                                    const TypeSwitches& switches) {
    TypeDescription out;
    const TypeRow* found = Find(valueType);
    if (found == nullptr) {
        // No row: the type as it is, of no size.
        out.fReported = int16_t(valueType);
        out.fOctetLength = declaredLength;
        return out;
    }
    const TypeRow& value = *found;
    const TypeRow& described = Row(value.fDescribedAs);
    out.fRow = &described;
    out.fReported = described.fReported;
    // A result's column takes the length it was described with; a parameter and a table's column in the catalog, as a
    // query's result column of it, the longest the server holds.
    const int64_t length = use == TypeUse::eResult ? declaredLength : described.fColumnSize;
    out.fColumnSize = described.fVariable ? length : described.fColumnSize;
    out.fOctetLength = described.fVariable ? length : described.fByteSize;
    if (use == TypeUse::eCatalog && switches.fMSAccess && (value.fType == eODBC_WCHAR || value.fType == eODBC_GUID)) {
        const bool text = value.fType == eODBC_WCHAR;
        out.fRow = &Row(eODBC_WCHAR);
        out.fReported = SQL_WCHAR;
        out.fColumnSize = text ? declaredLength / 2 : kMSAccessGUIDSize;
        out.fOctetLength = text ? declaredLength : 2 * kMSAccessGUIDSize;
    } else if (use == TypeUse::eResult && described.fType == eODBC_CHAR) {
        if (switches.fWindev) {
            out.fReported = SQL_CHAR;
            out.fColumnSize = kWindevTextSize;
        } else if (switches.fOpenQuery || switches.fMSAccess) {
            out.fReported = SQL_LONGVARCHAR;
            out.fColumnSize = kMemoTextSize;
        }
    }
    return out;
}

TypeDescription TypeTable::DescribeBuiltText(int64_t characters) {
    TypeDescription out;
    out.fRow = &Row(eODBC_WCHAR);
    out.fReported = SQL_WVARCHAR;
    out.fColumnSize = std::max<int64_t>(1, characters);
    out.fOctetLength = out.fColumnSize * int64_t(sizeof(SQLWCHAR));
    return out;
}

bool TypeTable::IsSQLTypeCode(int32_t code, int32_t odbcVersion) {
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
