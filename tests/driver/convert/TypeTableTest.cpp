// The type table: the rules that tie the fields of a row, the name and code tables that map onto its rows, the
// descriptions it makes of columns and parameters under the compatibility switches, and the codes that are SQL types.
#include "driver/convert/TypeTable.h"

#include "corvel/text/VString.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/DateTimeText.h"
#include "driver/convert/StringUtils.h"
#include "driver/handles/CHEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using corv::VString;

constexpr int64_t kLongest = 2147483647;

std::wstring Wide(const VString& text) {
    wchar_t* copy = StringUtils::CreateUniCString(text);
    std::wstring result = copy != nullptr ? copy : L"<null>";
    std::free(copy);
    return result;
}

std::string Narrow(const VString& text) {
    const std::wstring wide = Wide(text);
    return std::string(wide.begin(), wide.end());
}

/// The rows of the table, for range loops.
std::vector<const TypeRow*> AllRows() {
    std::vector<const TypeRow*> rows;
    for (size_t i = 0; i < TypeTable::RowCount(); ++i)
        rows.push_back(&TypeTable::Rows()[i]);
    return rows;
}

/// The library runs while a test does: names are compared through the current dialect.
class TypeTableTest : public ::testing::Test {
protected:
    void SetUp() override { fEnvironment = std::make_unique<CHEnvironment>(); }
    void TearDown() override { fEnvironment.reset(); }

    std::unique_ptr<CHEnvironment> fEnvironment;
};

TEST_F(TypeTableTest, EachTypeHasOneRowThatFindFinds) {
    for (const TypeRow* row : AllRows()) {
        SCOPED_TRACE(row->fType);
        EXPECT_EQ(TypeTable::Find(row->fType), row);
        EXPECT_EQ(&TypeTable::Row(row->fType), row);
    }
    for (const int32_t code : {0, 3, 99, -12, 111, 1000, -1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TypeTable::Find(Eodbc3Type(code)), nullptr);
    }
}

TEST_F(TypeTableTest, ThePrecisionCountsDigitsOrBitsAsItsRadixSays) {
    // Radix 10: the precision is the column size in digits; radix 2: the bits of the mantissa of the C type, which
    // only the reals have; no radix: no number.
    for (const TypeRow* row : AllRows()) {
        SCOPED_TRACE(row->fType);
        switch (row->fType) {
        case eODBC_REAL:
            EXPECT_EQ(row->fRadix, 2);
            EXPECT_EQ(row->fPrecision, std::numeric_limits<float>::digits);
            break;
        case eODBC_DOUBLE:
            EXPECT_EQ(row->fRadix, 2);
            EXPECT_EQ(row->fPrecision, std::numeric_limits<double>::digits);
            break;
        default:
            EXPECT_NE(row->fRadix, 2);
            if (row->fRadix == 10) {
                EXPECT_EQ(row->fPrecision, row->fColumnSize);
            }
            break;
        }
        EXPECT_EQ(row->IsNumber(), ODBCParsing::IsNumberType(row->fType));
        EXPECT_EQ(row->CatalogColumnSize(), row->IsNumber() ? row->fPrecision : row->fColumnSize);
    }
}

TEST_F(TypeTableTest, TheDisplaySizeHoldsTheLongestTextTheDriverWrites) {
    char real[StringUtils::kRealTextCapacity];
    auto doubleText = [&](double value) { return std::string(real, size_t(StringUtils::WriteRealText(value, real))); };
    const DATE_STRUCT date{9999, 12, 31};
    const TIMESTAMP_STRUCT stamp{9999, 12, 31, 23, 59, 59, 999000000};
    // A decimal of its default precision: the digits, a sign and a point.
    const std::string numeric = "-" + std::string(size_t(kNumericDefaultPrecision - 1), '9') + ".9";
    struct Case {
        Eodbc3Type type;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {eODBC_BIT, {"0", "1"}},
        {eODBC_TINYINT, {std::to_string(std::numeric_limits<int8_t>::min())}},
        {eODBC_SMALLINT, {std::to_string(std::numeric_limits<int16_t>::min())}},
        {eODBC_INTEGER, {std::to_string(std::numeric_limits<int32_t>::min())}},
        {eODBC_BIGINT, {std::to_string(std::numeric_limits<int64_t>::min())}},
        {eODBC_NUMERIC, {numeric}},
        {eODBC_DOUBLE,
         {doubleText(-std::numeric_limits<double>::max()), doubleText(-std::numeric_limits<double>::min()),
          doubleText(-std::numeric_limits<double>::denorm_min()), doubleText(-1.2345678901234567e-300),
          doubleText(-0.1234567890123456)}},
        {eODBC_TYPE_DATE, {Narrow(DateTimeText::DateText(date))}},
        {eODBC_TYPE_TIMESTAMP, {Narrow(DateTimeText::StampText(stamp))}},
        // The server's times are durations to the millisecond: the longest count of milliseconds in 64 bits.
        {eODBC_TYPE_TIME, {"-2562047788015:12:55.808"}},
        {eODBC_INTERVAL_DAY_TO_SECOND, {"-2562047788015:12:55.808"}},
        {eODBC_GUID, {"01234567-89ab-cdef-0123-456789abcdef"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.type);
        for (const std::string& text : row.texts) {
            SCOPED_TRACE(text);
            EXPECT_GE(TypeTable::Row(row.type).fDisplaySize, int64_t(text.size()));
        }
    }
    // A text shows its characters, bytes two hexadecimal digits each.
    EXPECT_EQ(TypeTable::Row(eODBC_CHAR).DisplaySize(40), 40);
    EXPECT_EQ(TypeTable::Row(eODBC_WCHAR).DisplaySize(40), 40);
    EXPECT_EQ(TypeTable::Row(eODBC_BINARY).DisplaySize(40), 80);
}

TEST_F(TypeTableTest, TheColumnSizeOfADateTimeOrGUIDIsTheLengthOfItsText) {
    // ODBC's text forms: "yyyy-mm-dd", "hh:mm:ss.fff" and "yyyy-mm-dd hh:mm:ss.fff" with the milliseconds the server's
    // times hold, "dd hh:mm:ss" with two digits of days, and a GUID's 36 characters.
    const DATE_STRUCT date{2024, 2, 29};
    const TIME_STRUCT clock{23, 59, 59};
    const TIMESTAMP_STRUCT stamp{2024, 2, 29, 23, 59, 59, 123000000};
    struct Case {
        Eodbc3Type type;
        std::wstring text;
    };
    const Case cases[] = {
        {eODBC_TYPE_DATE, Wide(DateTimeText::DateText(date))},
        {eODBC_TYPE_TIME, Wide(DateTimeText::ClockText(clock, 123000000))},
        {eODBC_TYPE_TIMESTAMP, Wide(DateTimeText::StampText(stamp))},
        {eODBC_INTERVAL_DAY_TO_SECOND, L"12 23:59:59"},
        {eODBC_GUID, L"01234567-89ab-cdef-0123-456789abcdef"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(TypeTable::Row(row.type).fColumnSize, int32_t(row.text.size()));
    }
    // Every other type that is no number has no size of its own: the longest text or bytes the server holds.
    for (const TypeRow* row : AllRows()) {
        SCOPED_TRACE(row->fType);
        if (row->fVariable) {
            EXPECT_EQ(row->fColumnSize, kLongest);
            EXPECT_EQ(row->fByteSize, 0);
            EXPECT_EQ(row->fDisplaySize, 0);
        }
        EXPECT_EQ(row->fVariable, ODBCParsing::IsTextOrBytesType(row->fType));
        EXPECT_EQ(row->IsText(), ODBCParsing::IsTextType(row->fType));
    }
    // A GUID's precision is its column size.
    EXPECT_EQ(TypeTable::Row(eODBC_GUID).fPrecision, 36);
}

TEST_F(TypeTableTest, TheOctetLengthOfAFixedTypeIsItsCSize) {
    struct Case {
        Eodbc3Type type;
        size_t size;
    };
    const Case cases[] = {
        {eODBC_BIT, sizeof(SQLCHAR)},
        {eODBC_TINYINT, sizeof(SQLSCHAR)},
        {eODBC_SMALLINT, sizeof(SQLSMALLINT)},
        {eODBC_INTEGER, sizeof(SQLINTEGER)},
        {eODBC_BIGINT, sizeof(SQLBIGINT)},
        {eODBC_REAL, sizeof(SQLREAL)},
        {eODBC_DOUBLE, sizeof(SQLDOUBLE)},
        {eODBC_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
        {eODBC_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
        {eODBC_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
        {eODBC_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
        {eODBC_INTERVAL_DAY_TO_SECOND, sizeof(SQL_INTERVAL_STRUCT)},
        {eODBC_GUID, sizeof(SQLGUID)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(TypeTable::Row(row.type).fByteSize, int32_t(row.size));
        EXPECT_EQ(ODBCParsing::GetByteSize(row.type, 5000000000), int64_t(row.size));
    }
    for (const TypeRow* row : AllRows()) {
        SCOPED_TRACE(row->fType);
        EXPECT_EQ(row->fVariable, row->fByteSize == 0);
    }
}

TEST_F(TypeTableTest, TheNameAndCodeTablesAreRowsOfTheTable) {
    for (const TypeRow* row : AllRows()) {
        SCOPED_TRACE(row->fType);
        // Each type's request name is a server type name, whose row is the type's, or that of the type its values
        // travel in (a decimal's is the server's double): its size is that row's C size, or the longest text or bytes.
        VString requestName;
        ODBCParsing::GetTypeName(row->fType, requestName);
        EXPECT_EQ(Wide(requestName), row->fRequestName);
        Eodbc3Type found = row->fType;
        int32_t size = -1;
        ASSERT_TRUE(ODBCParsing::GetType(requestName, found, size, false));
        const TypeRow* carrier = TypeTable::Find(found);
        ASSERT_NE(carrier, nullptr);
        EXPECT_EQ(size, carrier->fVariable ? carrier->fColumnSize : carrier->fByteSize);
        EXPECT_TRUE(found == row->fType || carrier->fRequestName == std::wstring(row->fRequestName));
        // TYPE_NAME.
        const std::unique_ptr<VString> typeName(ODBCParsing::CreateTypeNameForRequest(row->fType));
        ASSERT_NE(typeName, nullptr);
        EXPECT_EQ(Wide(*typeName), row->fTypeName);
        // A type is described as a type that describes itself, and reported with a code of that type.
        const TypeRow& described = TypeTable::Row(row->fDescribedAs);
        EXPECT_EQ(ODBCParsing::DescribedType(row->fType), row->fDescribedAs);
        EXPECT_EQ(described.fDescribedAs, described.fType);
        EXPECT_EQ(ODBCParsing::ODBC3Datatype(row->fReported, SQL_OV_ODBC3), row->fType);
        EXPECT_EQ(ODBCParsing::ReportedType(row->fType), row->fReported);
        // The verbose type and its subcode.
        const bool dated = row->fVerbose == SQL_DATETIME || row->fVerbose == SQL_INTERVAL;
        EXPECT_EQ(row->fSubcode != 0, dated);
        if (!dated) {
            EXPECT_EQ(ODBCParsing::ODBC3Datatype(row->fVerbose, SQL_OV_ODBC3), row->fType);
        }
    }
    // Every server type code, and every server type name of one, has its row.
    for (int32_t code = 1; code <= 20; ++code) {
        SCOPED_TRACE(code);
        ASSERT_NE(TypeTable::Find(ODBCParsing::GetType(code)), nullptr);
        const std::unique_ptr<VString> name(ODBCParsing::CreateTypeNameForRequest(code));
        if (name != nullptr) {
            Eodbc3Type type = eODBC_UNKNOWN;
            int32_t size = 0;
            EXPECT_TRUE(ODBCParsing::GetType(*name, type, size, false) || Wide(*name) == L"IMAGE");
        }
    }
}

TEST_F(TypeTableTest, DescriptionsOfColumnsAndParameters) {
    const TypeSwitches plain{};
    TypeSwitches windev;
    windev.fWindev = true;
    TypeSwitches openQuery;
    openQuery.fOpenQuery = true;
    TypeSwitches msAccess;
    msAccess.fMSAccess = true;
    struct Case {
        const char* name;
        Eodbc3Type valueType;
        int64_t declared;
        TypeUse use;
        TypeSwitches switches;
        Eodbc3Type rowType;
        int16_t reported;
        int64_t size;
        int64_t octets;
        int64_t catalogSize;
    };
    const Case cases[] = {
        {"a result's text, as long as it was described", eODBC_WCHAR, kLongest, TypeUse::eResult, plain, eODBC_CHAR,
         SQL_LONGVARCHAR, kLongest, kLongest, kLongest},
        {"a result's text of a declared length", eODBC_WCHAR, 40, TypeUse::eResult, plain, eODBC_CHAR, SQL_LONGVARCHAR,
         40, 40, 40},
        {"Windev's text", eODBC_WCHAR, kLongest, TypeUse::eResult, windev, eODBC_CHAR, SQL_CHAR, 255, kLongest, 255},
        {"OpenQuery's memo", eODBC_WCHAR, kLongest, TypeUse::eResult, openQuery, eODBC_CHAR, SQL_LONGVARCHAR, 65535,
         kLongest, 65535},
        {"MSAccess's memo", eODBC_WCHAR, kLongest, TypeUse::eResult, msAccess, eODBC_CHAR, SQL_LONGVARCHAR, 65535,
         kLongest, 65535},
        {"the server's real, a double", eODBC_REAL, 0, TypeUse::eResult, plain, eODBC_DOUBLE, SQL_DOUBLE, 15, 8, 53},
        {"a result's bytes", eODBC_BINARY, 100, TypeUse::eResult, windev, eODBC_BINARY, SQL_LONGVARBINARY, 100, 100,
         100},
        {"a catalog's text: the longest, whatever its declared length", eODBC_WCHAR, 16, TypeUse::eCatalog, plain,
         eODBC_CHAR, SQL_LONGVARCHAR, kLongest, kLongest, kLongest},
        {"a catalog's text under MSAccess: wide, of its declared length", eODBC_WCHAR, 16, TypeUse::eCatalog, msAccess,
         eODBC_WCHAR, SQL_WCHAR, 8, 16, 8},
        {"a catalog's GUID under MSAccess: a wide text of 32", eODBC_GUID, 16, TypeUse::eCatalog, msAccess, eODBC_WCHAR,
         SQL_WCHAR, 32, 64, 32},
        {"a catalog's GUID", eODBC_GUID, 16, TypeUse::eCatalog, plain, eODBC_GUID, SQL_GUID, 36, 16, 36},
        {"a catalog's double: its bits", eODBC_DOUBLE, 8, TypeUse::eCatalog, msAccess, eODBC_DOUBLE, SQL_DOUBLE, 15, 8,
         53},
        {"a catalog's timestamp", eODBC_TYPE_TIMESTAMP, 8, TypeUse::eCatalog, plain, eODBC_TYPE_TIMESTAMP,
         SQL_TYPE_TIMESTAMP, 23, 16, 23},
        {"a parameter's text: no switch, the longest", eODBC_WCHAR, 0, TypeUse::eParameter, windev, eODBC_CHAR,
         SQL_LONGVARCHAR, kLongest, kLongest, kLongest},
        {"a parameter's duration", eODBC_TYPE_TIME, 0, TypeUse::eParameter, msAccess, eODBC_TYPE_TIME, SQL_TYPE_TIME,
         12, 6, 12},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TypeDescription described = TypeTable::Describe(row.valueType, row.declared, row.use, row.switches);
        ASSERT_NE(described.fRow, nullptr);
        EXPECT_EQ(described.fRow->fType, row.rowType);
        EXPECT_EQ(described.fReported, row.reported);
        EXPECT_EQ(described.fColumnSize, row.size);
        EXPECT_EQ(described.fOctetLength, row.octets);
        EXPECT_EQ(described.CatalogColumnSize(), row.catalogSize);
    }
    // A type without a row is itself, of no size.
    const TypeDescription unknown = TypeTable::Describe(eODBC_DEFAULT, 30, TypeUse::eResult, plain);
    EXPECT_EQ(unknown.fRow, nullptr);
    EXPECT_EQ(unknown.fReported, eODBC_DEFAULT);
    EXPECT_EQ(unknown.fColumnSize, 0);
}

TEST_F(TypeTableTest, ATextTheDriverBuildsIsAWideVaryingTextOfItsLongestValue) {
    struct Case {
        int64_t characters;
        int64_t size;
    };
    // A column of no value, or of empty texts alone, still has a size a buffer can be made of.
    const Case cases[] = {{0, 1}, {-1, 1}, {1, 1}, {101, 101}, {70000, 70000}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.characters);
        const TypeDescription described = TypeTable::DescribeBuiltText(row.characters);
        ASSERT_NE(described.fRow, nullptr);
        EXPECT_EQ(described.fRow->fType, eODBC_WCHAR);
        EXPECT_EQ(described.fReported, SQL_WVARCHAR);
        EXPECT_EQ(described.fColumnSize, row.size);
        EXPECT_EQ(described.fOctetLength, row.size * int64_t(sizeof(SQLWCHAR)));
    }
}

TEST_F(TypeTableTest, TheCodesOfCTypesAloneAreNoSQLTypes) {
    struct Case {
        int32_t code;
        bool odbc3;
        bool odbc2;
    };
    const Case cases[] = {
        {SQL_C_DEFAULT, false, false},
        {SQL_C_SSHORT, false, false},
        {SQL_C_USHORT, false, false},
        {SQL_C_SLONG, false, false},
        {SQL_C_ULONG, false, false},
        {SQL_C_STINYINT, false, false},
        {SQL_C_UTINYINT, false, false},
        {SQL_C_SBIGINT, false, false},
        {SQL_C_UBIGINT, false, false},
        {1234, false, false},
        {SQL_CHAR, true, true},
        {SQL_WLONGVARCHAR, true, true},
        {SQL_BIGINT, true, true},
        {SQL_TINYINT, true, true},
        {SQL_TYPE_TIMESTAMP, true, true},
        {SQL_TIMESTAMP, true, true},
        {SQL_INTERVAL_HOUR, true, true},
        {SQL_GUID, true, true},
        {-96, false, true},
        {-89, false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(TypeTable::IsSQLTypeCode(row.code, SQL_OV_ODBC3), row.odbc3);
        EXPECT_EQ(TypeTable::IsSQLTypeCode(row.code, SQL_OV_ODBC2), row.odbc2);
    }
}

} // namespace
