// The server's type names and codes, mapped onto rows of the type table, the SQL and C type codes and the value
// classes of the columns.
#include "driver/convert/ODBCParsing.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/TypeTable.h"

#include <iterator>

using corv::VString;

namespace {

/// One row of the server type-name table: a name and the SQL type it stands for, a row of the type table.
struct ServerTypeName {
    const wchar_t* fName;
    Eodbc3Type fType;
};

/// In this order: a name that several rows carry is taken from its first row unless a type is asked for.
constexpr ServerTypeName kTypeRows[] = {
    {L"VK_BOOLEAN", eODBC_BIT},
    {L"VK_BYTE", eODBC_TINYINT},
    {L"VK_WORD", eODBC_SMALLINT},
    {L"VK_LONG", eODBC_INTEGER},
    {L"VK_REAL", eODBC_REAL},
    {L"VK_FLOAT", eODBC_DOUBLE},
    {L"VK_TIME", eODBC_TYPE_TIMESTAMP},
    {L"VK_TIME", eODBC_TYPE_DATE},
    {L"VK_DURATION", eODBC_TYPE_TIME},
    {L"VK_DURATION", eODBC_INTERVAL_DAY_TO_SECOND},
    {L"VK_STRING", eODBC_WCHAR},
    {L"VK_TEXT", eODBC_WCHAR},
    {L"VK_STRING", eODBC_CHAR},
    {L"VK_TEXT", eODBC_CHAR},
    {L"VK_BLOB", eODBC_BINARY},
    {L"VK_IMAGE", eODBC_BINARY},
    {L"VK_LONG8", eODBC_BIGINT},
    {L"VARCHAR", eODBC_WCHAR},
    {L"INTERVAL", eODBC_TYPE_TIMESTAMP},
    {L"INTERVAL", eODBC_TYPE_TIME},
    {L"BOOLEAN", eODBC_BIT},
    {L"INT8", eODBC_TINYINT},
    {L"INT16", eODBC_SMALLINT},
    {L"INT32", eODBC_INTEGER},
    {L"INT64", eODBC_BIGINT},
    {L"REAL", eODBC_REAL},
    {L"DOUBLE PRECISION", eODBC_DOUBLE},
    {L"BLOB", eODBC_BINARY},
    {L"CLOB", eODBC_WCHAR},
    {L"VK_UUID", eODBC_GUID},
};

/// The size a server type name gives its type: the byte size of a fixed type, the longest value of a text or bytes.
int32_t ServerSize(Eodbc3Type type) {
    const TypeRow& row = TypeTable::Row(type);
    return row.fVariable ? row.fColumnSize : row.fByteSize;
}

/// The SQL types of the numeric server type codes 1 to 20. The server's times (8) and durations (9) are the types
/// that their names give result columns, so that a column reads alike in a result and in the catalog.
constexpr Eodbc3Type kServerCodeTypes[] = {
    eODBC_BIT,    eODBC_TINYINT, eODBC_SMALLINT,       eODBC_INTEGER,   eODBC_BIGINT,
    eODBC_REAL,   eODBC_DOUBLE,  eODBC_TYPE_TIMESTAMP, eODBC_TYPE_TIME, eODBC_WCHAR,
    eODBC_BINARY, eODBC_BINARY,  eODBC_GUID,           eODBC_WCHAR,     eODBC_BIGINT,
    eODBC_BIGINT, eODBC_WCHAR,   eODBC_BINARY,         eODBC_WCHAR,     eODBC_WCHAR,
};

/// The SQL type names of the server type codes.
struct NameOfCode {
    int32_t fCode;
    const wchar_t* fName;
};

constexpr NameOfCode kServerCodeNames[] = {
    {10, L"VARCHAR"}, {8, L"INTERVAL"}, {9, L"INTERVAL"}, {1, L"BOOLEAN"}, {2, L"INT8"},
    {3, L"INT16"},    {4, L"INT32"},    {5, L"INT64"},    {6, L"REAL"},    {7, L"DOUBLE PRECISION"},
    {11, L"BLOB"},    {12, L"IMAGE"},   {14, L"CLOB"},
};

/// The name of the first row of the table for the key, or null.
template <class Row, size_t N, class Key> const wchar_t* NameFor(const Row (&rows)[N], Key key, Key Row::*field) {
    for (const Row& row : rows) {
        if (row.*field == key)
            return row.fName;
    }
    return nullptr;
}

/// A new string holding the text; null for no text or when memory fails.
VString* NewString(const wchar_t* text) {
    VString* string = text != nullptr ? VString::NewString(0) : nullptr;
    if (string != nullptr)
        *string = VString(text);
    return string;
}

/// One pass of the name look-up; `type` 0 takes any row of the name.
const ServerTypeName* FindTypeRow(const VString& name, Eodbc3Type type, bool* nameMatched) {
    for (const ServerTypeName& row : kTypeRows) {
        if (name.IsEmpty()) {
            if (row.fType == type)
                return &row;
            continue;
        }
        if (!name.EqualToString(VString(row.fName), false))
            continue;
        *nameMatched = true;
        if (type == eODBC_UNKNOWN || type == row.fType)
            return &row;
    }
    return nullptr;
}

} // namespace

void ODBCParsing::GetTypeName(Eodbc3Type sqlType, VString& out) {
    // The default C type is no value class of its own.
    const TypeRow* row = TypeTable::Find(sqlType);
    const wchar_t* name = sqlType == eODBC_DEFAULT ? L"VK_UNKNOWN" : row != nullptr ? row->fRequestName : nullptr;
    out = VString(name != nullptr ? name : L"");
}

bool ODBCParsing::GetType(const VString& name, Eodbc3Type& ioType, int32_t& outSize, bool openQuery) {
    bool nameMatched = false;
    const ServerTypeName* row = FindTypeRow(name, ioType, &nameMatched);
    if (row == nullptr && nameMatched)
        row = FindTypeRow(name, eODBC_UNKNOWN, &nameMatched);
    if (row == nullptr)
        return false;
    ioType = row->fType;
    outSize = ServerSize(row->fType);
    if (outSize == 256 && openQuery)
        outSize = 32004;
    return true;
}

Eodbc3Type ODBCParsing::GetType(int32_t serverTypeCode) {
    if (serverTypeCode < 1 || serverTypeCode > int32_t(std::size(kServerCodeTypes)))
        return eODBC_UNKNOWN;
    return kServerCodeTypes[serverTypeCode - 1];
}

Eodbc3Type ODBCParsing::DescribedType(Eodbc3Type valueType) {
    const TypeRow* row = TypeTable::Find(valueType);
    return row != nullptr ? row->fDescribedAs : valueType;
}

int16_t ODBCParsing::ReportedType(Eodbc3Type describedType) {
    const TypeRow* row = TypeTable::Find(describedType);
    return row != nullptr ? row->fReported : int16_t(describedType);
}

VString* ODBCParsing::CreateTypeNameForRequest(int32_t serverTypeCode) {
    return NewString(NameFor(kServerCodeNames, serverTypeCode, &NameOfCode::fCode));
}

VString* ODBCParsing::CreateTypeNameForRequest(Eodbc3Type sqlType) {
    const TypeRow* row = TypeTable::Find(sqlType);
    return NewString(row != nullptr ? row->fTypeName : nullptr);
}

Eodbc3Type ODBCParsing::ODBC3Datatype(int32_t code, int32_t odbcVersion) {
    if (odbcVersion == SQL_OV_ODBC2) {
        // The interval, wide-character and time codes of ODBC 2.
        if (code >= -92 && code <= -80)
            code = eODBC_INTERVAL_DAY_TO_SECOND;
        else if (code >= -97 && code <= -95)
            code = eODBC_WCHAR;
        else if (code == SQL_TIME)
            code = eODBC_TYPE_TIME;
    }
    if (code >= SQL_INTERVAL_YEAR && code <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return eODBC_INTERVAL_DAY_TO_SECOND;
    switch (code) {
    case 0:
    case SQL_C_DEFAULT:
        return eODBC_DEFAULT;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        return eODBC_CHAR;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return eODBC_NUMERIC;
    case SQL_INTEGER:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return eODBC_INTEGER;
    case SQL_SMALLINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return eODBC_SMALLINT;
    case SQL_FLOAT:
    case SQL_REAL:
        return eODBC_REAL;
    case SQL_DOUBLE:
        return eODBC_DOUBLE;
    case SQL_GUID:
        return eODBC_GUID;
    case SQL_BIT:
        return eODBC_BIT;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return eODBC_TYPE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return eODBC_TYPE_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return eODBC_TYPE_TIMESTAMP;
    case SQL_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return eODBC_TINYINT;
    case SQL_BIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return eODBC_BIGINT;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
        return eODBC_WCHAR;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        return eODBC_BINARY;
    default:
        return eODBC_UNKNOWN;
    }
}

int32_t ODBCParsing::DatatypeForOutput(int32_t odbcVersion, Eodbc3Type type) {
    if (odbcVersion != SQL_OV_ODBC2)
        return type;
    switch (type) {
    case eODBC_UNKNOWN:
    case eODBC_CHAR:
    case eODBC_NUMERIC:
    case eODBC_INTEGER:
    case eODBC_SMALLINT:
    case eODBC_REAL:
    case eODBC_DOUBLE:
    case eODBC_BINARY:
    case eODBC_BIGINT:
    case eODBC_TINYINT:
    case eODBC_BIT:
    case eODBC_GUID:
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIMESTAMP:
    case eODBC_DEFAULT:
        return type;
    case eODBC_WCHAR:
        return -96;
    case eODBC_TYPE_TIME:
        return SQL_TIME;
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return -89;
    default:
        return 0;
    }
}

corv::VValueSingle* ODBCParsing::CreateVValue(Eodbc3Type sqlType) {
    switch (sqlType) {
    case eODBC_CHAR:
    case eODBC_WCHAR:
        return VString::NewString(0);
    case eODBC_NUMERIC:
    case eODBC_DOUBLE:
        return new corv::VFloat;
    case eODBC_INTEGER:
        return new corv::VLong;
    case eODBC_SMALLINT:
        return new corv::VWord;
    case eODBC_REAL:
        return new corv::VReal;
    case eODBC_BIT:
        return new corv::VBoolean;
    case eODBC_TINYINT:
        return new corv::VByte;
    case eODBC_BIGINT:
        return new corv::VLong8;
    case eODBC_TYPE_DATE:
    case eODBC_TYPE_TIMESTAMP:
        return new corv::VTime;
    case eODBC_TYPE_TIME:
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return new corv::VDuration;
    case eODBC_GUID:
        return new corv::VUUID;
    case eODBC_BINARY:
        return new corv::VBlobWithPtr;
    default:
        return nullptr;
    }
}

bool ODBCParsing::IsUnsignedCType(int32_t code) {
    return code == SQL_C_UTINYINT || code == SQL_C_USHORT || code == SQL_C_ULONG || code == SQL_C_UBIGINT;
}

int64_t ODBCParsing::GetByteSize(Eodbc3Type cType, int64_t bufferLength) {
    const TypeRow* row = TypeTable::Find(cType);
    return row != nullptr && !row->fVariable ? row->fByteSize : bufferLength;
}

bool ODBCParsing::IsNumberType(Eodbc3Type type) {
    const TypeRow* row = TypeTable::Find(type);
    return row != nullptr && row->IsNumber();
}
