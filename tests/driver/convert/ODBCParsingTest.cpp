// The driver's type tables: server type names and codes, the normalisation of type codes for each
// ODBC version, the codes shown to ODBC 2 applications, the value class of a column and C type sizes.
#include "driver/convert/ODBCParsing.h"

#include "corvel/text/VString.h"
#include "corvel/values/VValueSingle.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/StringUtils.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using corv::VString;

// Turns a VString into a wide string that Google Test can compare and print. A null pointer
// becomes a marker text, so the tables can tell a missing name from an empty one.
std::wstring Wide(const VString* text) {
    if (text == nullptr)
        return L"<null>";
    wchar_t* copy = StringUtils::CreateUniCString(*text);
    // The characters are copied into the result before the buffer is released, so the returned
    // string does not depend on it.
    std::wstring result = copy;
    // The buffer belongs to the caller and is released with free, not with delete.
    std::free(copy);
    return result;
}

/// The library runs while a test does: names are compared through the current dialect.
class ODBCParsingTest : public ::testing::Test {
protected:
    // Must come before any name lookup of the test, as the comparison needs the running library's
    // dialect.
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

// The type goes in as the one asked and comes out as the one found. VK_TIME asked as a date finds
// the date row of size 6; asked as an integer, which it has no row for, it falls back to its first
// row, a timestamp of size 16. An empty name searches by type alone.
TEST_F(ODBCParsingTest, ServerTypeNamesGiveATypeAndAColumnSize) {
    struct Row {
        const char* name;
        const wchar_t* typeName;
        Eodbc3Type asked;
        bool found;
        Eodbc3Type type;
        // For types of fixed length this is the size of the C structure, such as 16 for a
        // timestamp; texts and binaries have the largest int32_t, 2147483647.
        int32_t size;
    };
    const Row rows[] = {
        {"the first row of a name: the server's time is a timestamp", L"VK_TIME", eODBC_UNKNOWN, true,
         eODBC_TYPE_TIMESTAMP, 16},
        {"the row of the type asked", L"VK_TIME", eODBC_TYPE_DATE, true, eODBC_TYPE_DATE, 6},
        {"a type the name has no row of", L"VK_TIME", eODBC_INTEGER, true, eODBC_TYPE_TIMESTAMP, 16},
        {"a string is wide, as long as the longest text", L"VK_STRING", eODBC_UNKNOWN, true, eODBC_WCHAR, 2147483647},
        {"a string asked as CHAR", L"VK_STRING", eODBC_CHAR, true, eODBC_CHAR, 2147483647},
        {"the SQL name of the server's time is a timestamp's", L"INTERVAL", eODBC_UNKNOWN, true, eODBC_TYPE_TIMESTAMP,
         16},
        {"letter case does not count", L"vk_long8", eODBC_UNKNOWN, true, eODBC_BIGINT, 8},
        {"an SQL name", L"DOUBLE PRECISION", eODBC_UNKNOWN, true, eODBC_DOUBLE, 8},
        {"an image is binary", L"VK_IMAGE", eODBC_UNKNOWN, true, eODBC_BINARY, 2147483647},
        {"a UUID", L"VK_UUID", eODBC_UNKNOWN, true, eODBC_GUID, 16},
        {"no name takes the first row of the type", L"", eODBC_INTERVAL_DAY_TO_SECOND, true,
         eODBC_INTERVAL_DAY_TO_SECOND, 28},
        {"no name and no type", L"", eODBC_NUMERIC, false, eODBC_NUMERIC, -1},
        {"an unknown name", L"VK_NOTHING", eODBC_INTEGER, false, eODBC_INTEGER, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Eodbc3Type type = row.asked;
        // A size no row has. When nothing is found, -1 is expected back and the type must still be
        // the one asked.
        int32_t size = -1;
        EXPECT_EQ(ODBCParsing::GetType(VString(row.typeName), type, size, false), row.found);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(size, row.size);
    }
}

// Having a type does not mean having an SQL name: code 13 is a GUID and codes 15 to 20 have types
// too, yet their name is null. Codes 0 and 21 have neither.
TEST_F(ODBCParsingTest, ServerTypeCodesAndTheirSQLNames) {
    struct Row {
        int32_t code;
        Eodbc3Type type;
        const wchar_t* name;
    };
    const Row rows[] = {
        {0, eODBC_UNKNOWN, L"<null>"},
        {1, eODBC_BIT, L"BOOLEAN"},
        {2, eODBC_TINYINT, L"INT8"},
        {3, eODBC_SMALLINT, L"INT16"},
        {4, eODBC_INTEGER, L"INT32"},
        {5, eODBC_BIGINT, L"INT64"},
        {6, eODBC_REAL, L"REAL"},
        {7, eODBC_DOUBLE, L"DOUBLE PRECISION"},
        // The server's times and durations as result columns of those types are described.
        {8, eODBC_TYPE_TIMESTAMP, L"INTERVAL"},
        {9, eODBC_TYPE_TIME, L"INTERVAL"},
        {10, eODBC_WCHAR, L"VARCHAR"},
        {11, eODBC_BINARY, L"BLOB"},
        {12, eODBC_BINARY, L"IMAGE"},
        {13, eODBC_GUID, L"<null>"},
        {14, eODBC_WCHAR, L"CLOB"},
        {15, eODBC_BIGINT, L"<null>"},
        {16, eODBC_BIGINT, L"<null>"},
        {17, eODBC_WCHAR, L"<null>"},
        {18, eODBC_BINARY, L"<null>"},
        {19, eODBC_WCHAR, L"<null>"},
        {20, eODBC_WCHAR, L"<null>"},
        {21, eODBC_UNKNOWN, L"<null>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(ODBCParsing::GetType(row.code), row.type);
        // The caller owns the created name. The integer argument selects the lookup by server
        // code, which differs from the one by ODBC type: code 2 is a TINYINT named INT8, while
        // eODBC_TINYINT itself is named BYTE.
        const std::unique_ptr<VString> name(ODBCParsing::CreateTypeNameForRequest(row.code));
        EXPECT_EQ(Wide(name.get()), row.name);
    }
}

// The three lookups must agree on a type: the kind of the created value is the one its request
// name spells, except that the text types ask for VK_TEXT and hold a VK_STRING. Several types
// share a value class, as date and timestamp share VK_TIME, so the class does not lead back to the
// type.
TEST_F(ODBCParsingTest, SQLTypesHaveARequestNameAnSQLNameAndAValueClass) {
    struct Row {
        Eodbc3Type type;
        const wchar_t* requestName;
        const wchar_t* sqlName;
        /// The kind of the value a column of the type holds; 0 for none.
        corv::ValueKind kind;
    };
    const Row rows[] = {
        {eODBC_CHAR, L"VK_TEXT", L"TEXT", corv::VK_STRING},
        {eODBC_WCHAR, L"VK_TEXT", L"TEXT", corv::VK_STRING},
        {eODBC_NUMERIC, L"VK_FLOAT", L"DOUBLE PRECISION", corv::VK_FLOAT},
        {eODBC_DOUBLE, L"VK_FLOAT", L"DOUBLE PRECISION", corv::VK_FLOAT},
        {eODBC_INTEGER, L"VK_LONG", L"INT32", corv::VK_LONG},
        {eODBC_SMALLINT, L"VK_WORD", L"INT16", corv::VK_WORD},
        {eODBC_REAL, L"VK_REAL", L"REAL", corv::VK_REAL},
        {eODBC_BIT, L"VK_BOOLEAN", L"BOOLEAN", corv::VK_BOOLEAN},
        {eODBC_TINYINT, L"VK_BYTE", L"BYTE", corv::VK_BYTE},
        {eODBC_BIGINT, L"VK_LONG8", L"INT64", corv::VK_LONG8},
        {eODBC_TYPE_DATE, L"VK_TIME", L"TIMESTAMP", corv::VK_TIME},
        {eODBC_TYPE_TIMESTAMP, L"VK_TIME", L"TIMESTAMP", corv::VK_TIME},
        {eODBC_TYPE_TIME, L"VK_DURATION", L"DURATION", corv::VK_DURATION},
        {eODBC_INTERVAL_DAY_TO_SECOND, L"VK_DURATION", L"DURATION", corv::VK_DURATION},
        {eODBC_GUID, L"VK_UUID", L"UUID", corv::VK_UUID},
        {eODBC_BINARY, L"VK_BLOB", L"BLOB", corv::VK_BLOB},
        {eODBC_DEFAULT, L"VK_UNKNOWN", L"<null>", 0},
        {eODBC_UNKNOWN, L"", L"<null>", 0},
        {Eodbc3Type(3), L"", L"<null>", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // Starts with a text so that the rows expecting an empty name show that GetTypeName
        // replaces the old content instead of leaving it.
        VString name(L"old");
        ODBCParsing::GetTypeName(row.type, name);
        EXPECT_EQ(Wide(&name), row.requestName);
        const std::unique_ptr<VString> sqlName(ODBCParsing::CreateTypeNameForRequest(row.type));
        EXPECT_EQ(Wide(sqlName.get()), row.sqlName);
        const std::unique_ptr<corv::VValueSingle> value(ODBCParsing::CreateVValue(row.type));
        // Kind 0 marks the types without a value class, for which the result must be null.
        if (row.kind == 0) {
            EXPECT_EQ(value, nullptr);
        } else {
            // An assertion that ends the test, because the next line dereferences the pointer.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetValueInfo()->GetKind(), row.kind);
        }
    }
}

// The mapping joins many codes into one: the C and SQL codes, signed and unsigned, of a kind fall
// on a single type, and the year and minute-to-second intervals both become day to second. The
// version matters only to the negative codes -80, -92 and -96, which have a type under ODBC 2 and
// are unknown under ODBC 3.
TEST_F(ODBCParsingTest, TypeCodesAreNormalisedForEachODBCVersion) {
    struct Row {
        int32_t code;
        Eodbc3Type odbc3;
        Eodbc3Type odbc2;
    };
    const Row rows[] = {
        {SQL_C_DEFAULT, eODBC_DEFAULT, eODBC_DEFAULT},
        {0, eODBC_DEFAULT, eODBC_DEFAULT},
        {SQL_VARCHAR, eODBC_CHAR, eODBC_CHAR},
        {SQL_LONGVARCHAR, eODBC_CHAR, eODBC_CHAR},
        {SQL_DECIMAL, eODBC_NUMERIC, eODBC_NUMERIC},
        {SQL_C_ULONG, eODBC_INTEGER, eODBC_INTEGER},
        {SQL_C_SSHORT, eODBC_SMALLINT, eODBC_SMALLINT},
        {SQL_FLOAT, eODBC_REAL, eODBC_REAL},
        {SQL_DOUBLE, eODBC_DOUBLE, eODBC_DOUBLE},
        {SQL_GUID, eODBC_GUID, eODBC_GUID},
        {SQL_BIT, eODBC_BIT, eODBC_BIT},
        {SQL_DATE, eODBC_TYPE_DATE, eODBC_TYPE_DATE},
        {SQL_TIME, eODBC_TYPE_TIME, eODBC_TYPE_TIME},
        {SQL_TIMESTAMP, eODBC_TYPE_TIMESTAMP, eODBC_TYPE_TIMESTAMP},
        {SQL_INTERVAL_YEAR, eODBC_INTERVAL_DAY_TO_SECOND, eODBC_INTERVAL_DAY_TO_SECOND},
        {SQL_INTERVAL_MINUTE_TO_SECOND, eODBC_INTERVAL_DAY_TO_SECOND, eODBC_INTERVAL_DAY_TO_SECOND},
        {SQL_C_UTINYINT, eODBC_TINYINT, eODBC_TINYINT},
        {SQL_C_UBIGINT, eODBC_BIGINT, eODBC_BIGINT},
        {SQL_WLONGVARCHAR, eODBC_WCHAR, eODBC_WCHAR},
        {SQL_LONGVARBINARY, eODBC_BINARY, eODBC_BINARY},
        // The interval and wide-character codes of ODBC 2.
        {-80, eODBC_UNKNOWN, eODBC_INTERVAL_DAY_TO_SECOND},
        {-92, eODBC_UNKNOWN, eODBC_INTERVAL_DAY_TO_SECOND},
        {-96, eODBC_UNKNOWN, eODBC_WCHAR},
        {114, eODBC_UNKNOWN, eODBC_UNKNOWN},
        {-100, eODBC_UNKNOWN, eODBC_UNKNOWN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Each code is asked under both versions, so a code of ODBC 2 that leaked into ODBC 3
        // would fail here.
        EXPECT_EQ(ODBCParsing::ODBC3Datatype(row.code, SQL_OV_ODBC3), row.odbc3);
        EXPECT_EQ(ODBCParsing::ODBC3Datatype(row.code, SQL_OV_ODBC2), row.odbc2);
    }
}

// The way back from normalisation: a wide string is shown to ODBC 2 as -96, which ODBC3Datatype
// reads as eODBC_WCHAR again for that version. A type without an entry, such as 3, gives 0.
TEST_F(ODBCParsingTest, TypesShownToAnODBC2Application) {
    struct Row {
        Eodbc3Type type;
        int32_t odbc2;
    };
    const Row rows[] = {
        {eODBC_CHAR, SQL_CHAR},
        {eODBC_TYPE_DATE, eODBC_TYPE_DATE},
        {eODBC_TYPE_TIMESTAMP, eODBC_TYPE_TIMESTAMP},
        {eODBC_WCHAR, -96},
        {eODBC_TYPE_TIME, SQL_TIME},
        {eODBC_INTERVAL_DAY_TO_SECOND, -89},
        {eODBC_GUID, SQL_GUID},
        {Eodbc3Type(3), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(ODBCParsing::DatatypeForOutput(SQL_OV_ODBC2, row.type), row.odbc2);
        // For ODBC 3 the type passes through unchanged, even the value 3 that ODBC 2 gets as 0.
        EXPECT_EQ(ODBCParsing::DatatypeForOutput(SQL_OV_ODBC3, row.type), row.type);
    }
}

// The sizes follow from the ODBC structures: a timestamp is six 2-byte fields and a 4-byte
// fraction, 16 in all, and a numeric is three single bytes and a 16-byte value, 19 in all.
// Character and binary types have no size of their own and return the length passed in.
TEST_F(ODBCParsingTest, FixedCTypesHaveTheSizeOfTheirStructure) {
    struct Row {
        Eodbc3Type type;
        int64_t size;
    };
    const Row rows[] = {
        {eODBC_NUMERIC, 19},
        {eODBC_INTEGER, 4},
        {eODBC_DOUBLE, 8},
        {eODBC_SMALLINT, 2},
        {eODBC_REAL, 4},
        {eODBC_TYPE_DATE, 6},
        {eODBC_TYPE_TIME, 6},
        {eODBC_TYPE_TIMESTAMP, 16},
        {eODBC_GUID, 16},
        {eODBC_INTERVAL_DAY_TO_SECOND, 28},
        {eODBC_BIT, 1},
        {eODBC_TINYINT, 1},
        {eODBC_BIGINT, 8},
        {eODBC_CHAR, 5000000000},
        {eODBC_WCHAR, 5000000000},
        {eODBC_BINARY, 5000000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The length is beyond 32 bits on purpose of the check: cut to 32 bits it would come back
        // as 705032704. For the fixed types it must have no effect.
        EXPECT_EQ(ODBCParsing::GetByteSize(row.type, 5000000000), row.size);
    }
}

} // namespace
