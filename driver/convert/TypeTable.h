// The one table of the SQL types the driver describes: per type its reported code, names, sizes, digits, radix and
// precision, its verbose type, and the attributes the type table of the catalog lists; and the one description of a
// column or a parameter made from it.
#pragma once

#include "driver/convert/ODBCParsing.h"

#include <cstddef>
#include <cstdint>

/// One SQL type. Sizes are ODBC's: the column size of Appendix D's tables (digits for the numbers, characters of the
/// text form for the dates, times and GUIDs, the longest value the server holds for texts and bytes), the display
/// size (the characters of the longest text the driver writes for a value, or more), the precision and its radix.
struct TypeRow {
    /// The driver's code of the type (ODBC 3's concise code).
    Eodbc3Type fType;
    /// The type a column or a parameter is described as when its values travel in this type's class: a text is
    /// SQL_CHAR and the server's real, an 8-byte double, SQL_DOUBLE, so that SQL_C_DEFAULT gives each its whole value.
    Eodbc3Type fDescribedAs;
    /// The code (ODBC 3) a column or a parameter described as this type is reported with: the server's texts and bytes
    /// carry no declared length and reach the longest a value holds, so they are the long types, which clients read in
    /// pieces.
    int16_t fReported;
    /// The name of the type in a request ("VK_TEXT" ...); null for none.
    const wchar_t* fRequestName;
    /// TYPE_NAME: the name descriptors, SQLColumns and SQLGetTypeInfo give the type; null for none.
    const wchar_t* fTypeName;
    int32_t fColumnSize;
    /// 0 for a text or bytes, whose display size follows from their octet length.
    int64_t fDisplaySize;
    /// The decimal digits of a column of the type: a second's fraction, the scale of an exact number; kNoDigits where
    /// decimal digits do not apply.
    int16_t fDecimalDigits;
    /// 10 where the precision counts digits, 2 where it counts bits, 0 where no radix applies.
    int16_t fRadix;
    /// SQL_DESC_PRECISION of a descriptor record of the type; a text's and bytes' follow their octet length.
    int16_t fPrecision;
    /// The byte size of the type's C type; 0 for a text or bytes.
    int32_t fByteSize;
    /// SQL_DESC_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE: SQL_DATETIME or SQL_INTERVAL and its subcode for the dates,
    /// times and the interval, the type itself and 0 otherwise.
    int16_t fVerbose;
    int16_t fSubcode;
    /// A text or bytes: no size of its own.
    bool fVariable;
    /// SEARCHABLE, UNSIGNED_ATTRIBUTE (and the descriptors' SQL_DESC_UNSIGNED) and NULLABLE of the type.
    int16_t fSearchable;
    int16_t fUnsigned;
    int16_t fNullable;

    static constexpr int16_t kNoDigits = -1;

    bool HasDecimalDigits() const { return fDecimalDigits != kNoDigits; }
    /// Whether the type holds characters (CHAR or WCHAR).
    bool IsText() const { return fVariable && fType != eODBC_BINARY; }
    /// Whether the type holds a number: BIT, the integers, REAL, DOUBLE and NUMERIC.
    bool IsNumber() const { return fRadix != 0; }
    /// COLUMN_SIZE of a catalog result: a number's precision in its radix (digits or bits), else the column size.
    int64_t CatalogColumnSize() const;
    /// The display size of a value of `octetLength` octets for a text or bytes (a byte shows as two hexadecimal
    /// digits), the type's own for any other type.
    int64_t DisplaySize(int64_t octetLength) const;
};

/// The compatibility switches of a connection that change how a type is described.
struct TypeSwitches {
    bool fWindev = false;
    bool fOpenQuery = false;
    bool fMSAccess = false;
};

/// Where a description is given: a result column (SQLDescribeCol, SQLColAttribute), a parameter marker
/// (SQLDescribeParam) or a column of a table in a catalog result (SQLColumns, SQLSpecialColumns).
enum class TypeUse : uint8_t { eResult, eParameter, eCatalog };

/// A column or a parameter as the driver describes it.
struct TypeDescription {
    /// The row of the type the description shows (that of its reported code); null for a type without one.
    const TypeRow* fRow = nullptr;
    /// The code (ODBC 3) it is reported with, before the application's version and the switches show it.
    int16_t fReported = 0;
    int64_t fColumnSize = 0;
    /// The bytes of a value (SQL_DESC_OCTET_LENGTH, BUFFER_LENGTH, CHAR_OCTET_LENGTH).
    int64_t fOctetLength = 0;

    /// COLUMN_SIZE of a catalog result: a number's precision in its radix (digits or bits), else the column size.
    int64_t CatalogColumnSize() const;
};

/// The table and the description made from it. No diagnostic is pushed here.
class TypeTable {
public:
    TypeTable() = delete;

    /// The row of a type; null for a type without one.
    static const TypeRow* Find(Eodbc3Type type);
    /// The row of a type; the row of SQL_CHAR for a type without one, so that a reader always has a row.
    static const TypeRow& Row(Eodbc3Type type);
    /// Every row, in the table's order, and their count.
    static const TypeRow* Rows();
    static size_t RowCount();

    /// Describes a column or a parameter whose values travel in the class of `valueType` (ODBCParsing::GetType's type;
    /// a type without a row is described as itself, of no size and without a row). A text or bytes of a result is
    /// of `declaredLength` (the longest the server holds, or a length the result declares); a parameter's and a
    /// table's column in the catalog are as long as the longest the server holds, but for the MSAccess switch below,
    /// which takes the column's declared DATA_LENGTH.
    /// - A result column: a text of the Windev switch is SQL_CHAR of 255 characters, of the OpenQuery and MSAccess
    ///   switches SQL_LONGVARCHAR of 65,535.
    /// - A catalog column: under the MSAccess switch a text is a wide text of its declared length (two octets a
    ///   character) and a GUID a wide text of 32 characters; otherwise as a result column without switches.
    /// - A parameter: as a result column without switches.
    static TypeDescription Describe(Eodbc3Type valueType, int64_t declaredLength, TypeUse use,
                                    const TypeSwitches& switches);

    /// A text column of a result the driver builds itself (the catalog's), whose longest value has `characters`
    /// UTF-16 units: a wide varying text (SQL_WVARCHAR) of that size, at least 1, two octets a character, so that a
    /// client that binds by the description gets every value whole.
    static TypeDescription DescribeBuiltText(int64_t characters);

    /// Whether an application's code is an SQL type of its ODBC version: one that ODBCParsing::ODBC3Datatype knows, but
    /// for the codes of C types alone (SQL_C_DEFAULT, the signed and unsigned integers).
    static bool IsSQLTypeCode(int32_t code, int32_t odbcVersion);
};
