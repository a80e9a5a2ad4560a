// The server's type names and codes and the SQL and C type codes, each mapped onto a row of the type table
// (TypeTable.h), which gives their request names, TYPE_NAMEs, byte sizes and reported codes; the value classes of
// the columns.
#pragma once

#include <cstdint>

namespace corv {
class VString;
class VValueSingle;
} // namespace corv

/// An ODBC type number. After ODBCParsing::ODBC3Datatype the driver works with the concise codes named
/// here; each names an SQL type and the C type of the same number (SQL_C_LONG is 4, SQL_C_SHORT 5,
/// SQL_C_FLOAT 7, SQL_C_SBIGINT -5 ...). Any other number may be held, unnamed.
enum Eodbc3Type : int32_t {
    eODBC_UNKNOWN = 0,
    eODBC_CHAR = 1,
    eODBC_NUMERIC = 2,
    /// SQL_INTEGER; as a C type SQL_C_LONG.
    eODBC_INTEGER = 4,
    /// SQL_SMALLINT; as a C type SQL_C_SHORT.
    eODBC_SMALLINT = 5,
    /// SQL_REAL; as a C type SQL_C_FLOAT (4 bytes).
    eODBC_REAL = 7,
    eODBC_DOUBLE = 8,
    eODBC_TYPE_DATE = 91,
    eODBC_TYPE_TIME = 92,
    eODBC_TYPE_TIMESTAMP = 93,
    /// SQL_C_DEFAULT.
    eODBC_DEFAULT = 99,
    eODBC_INTERVAL_DAY_TO_SECOND = 110,
    eODBC_BINARY = -2,
    /// SQL_BIGINT; as a C type SQL_C_SBIGINT.
    eODBC_BIGINT = -5,
    eODBC_TINYINT = -6,
    eODBC_BIT = -7,
    eODBC_WCHAR = -8,
    eODBC_GUID = -11,
};

/// The digits a NUMERIC value is converted with when the application gives no precision: the precision a
/// descriptor record takes with the type, and the one an SQL_NUMERIC_STRUCT of SQLGetData tells.
constexpr int16_t kNumericDefaultPrecision = 16;

/// The digits of a second's fraction that the server's times hold (milliseconds): the decimal digits of a
/// timestamp column or parameter.
constexpr int16_t kTimestampDigits = 3;
/// The characters of a timestamp's text with those digits, "yyyy-mm-dd hh:mm:ss.fff": its column and display size.
constexpr int32_t kTimestampSize = 20 + kTimestampDigits;

/// The display size of a double: the characters of the longest text the driver writes for a real or a decimal of
/// the server as SQL_C_CHAR, but for a decimal of more digits than that holds in either notation.
constexpr int32_t kDoubleDisplaySize = 24;

/// The server's type tables and the conversions between type codes; what a type is comes from its row of the type
/// table. No diagnostic is pushed here.
class ODBCParsing {
public:
    ODBCParsing() = delete;

    /// The request type name of an SQL type ("VK_TEXT", "VK_LONG" ...); empty for a type without one.
    static void GetTypeName(Eodbc3Type sqlType, corv::VString& out);

    /// Looks a server type name up in the type-name table. With an empty name, the first row of type
    /// `ioType` is taken. With a name, the first row of that name (compared without regard to case and
    /// diacritics) whose type is `ioType` is taken, any type when `ioType` is 0, else the first row of
    /// the name. A taken row sets `ioType` and `outSize` (a size of 256 becomes 32004 under OpenQuery)
    /// and answers true; without a row both stay as they were and the answer is false.
    static bool GetType(const corv::VString& name, Eodbc3Type& ioType, int32_t& outSize, bool openQuery);
    /// The SQL type of a numeric server type code; eODBC_UNKNOWN for an unknown code.
    static Eodbc3Type GetType(int32_t serverTypeCode);
    /// The SQL type that describes a column or a parameter whose values travel in the class of `valueType` (the
    /// type GetType gives): a text is SQL_CHAR and the server's real, an 8-byte double, SQL_DOUBLE, so that
    /// SQL_C_DEFAULT gives each its whole value; any other type describes itself.
    static Eodbc3Type DescribedType(Eodbc3Type valueType);
    /// The SQL type code (ODBC 3) a column or parameter of the described type is reported with: the server's texts
    /// and bytes carry no declared length and reach the longest a value holds, so they are the long types
    /// (SQL_LONGVARCHAR, SQL_WLONGVARCHAR, SQL_LONGVARBINARY), which clients read in pieces; any other type is its
    /// own code.
    static int16_t ReportedType(Eodbc3Type describedType);

    /// A new string holding the SQL type name of a server type code, or null when the code has none.
    static corv::VString* CreateTypeNameForRequest(int32_t serverTypeCode);
    /// A new string holding the SQL type name of an SQL type, or null when the type has none.
    static corv::VString* CreateTypeNameForRequest(Eodbc3Type sqlType);

    /// The concise code the driver works with for a C or SQL type code given by an application of the
    /// ODBC version (2 or 3): eODBC_DEFAULT for SQL_C_DEFAULT, eODBC_UNKNOWN for an unknown code.
    static Eodbc3Type ODBC3Datatype(int32_t code, int32_t odbcVersion);
    /// The type code reported to an application of the ODBC version: version 2 gets the codes of
    /// ODBC 2 (0 for a type it has none for), version 3 the type as it is.
    static int32_t DatatypeForOutput(int32_t odbcVersion, Eodbc3Type type);

    /// A new empty value of the class that holds a column of the SQL type, owned by the caller; null
    /// for a type without one.
    static corv::VValueSingle* CreateVValue(Eodbc3Type sqlType);

    /// Whether the C type code is one of the unsigned integers (SQL_C_UTINYINT, SQL_C_USHORT, SQL_C_ULONG,
    /// SQL_C_UBIGINT), which ODBC3Datatype gives the code of the integer of their size.
    static bool IsUnsignedCType(int32_t code);
    /// The byte size of a fixed-size C type; `bufferLength` for any other C type.
    static int64_t GetByteSize(Eodbc3Type cType, int64_t bufferLength);
    /// Whether the C or SQL type holds a number: BIT, the integers, REAL, DOUBLE and NUMERIC.
    static bool IsNumberType(Eodbc3Type type);
    /// Whether the C or SQL type holds characters: CHAR or WCHAR.
    static bool IsTextType(Eodbc3Type type) { return type == eODBC_CHAR || type == eODBC_WCHAR; }
    /// Whether the C or SQL type holds characters or bytes, whose values have no size of their own: CHAR, WCHAR or
    /// BINARY.
    static bool IsTextOrBytesType(Eodbc3Type type) { return IsTextType(type) || type == eODBC_BINARY; }
};
