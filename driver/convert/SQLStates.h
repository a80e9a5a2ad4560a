// The driver's SQLSTATEs by name with their standard texts, and the state and text of a value that did not convert:
// defined below the folders that record diagnostics, so that what converts a value can say why it refuses one.
#pragma once

#include "driver/convert/CSQLParser.h"

#include <cstdint>
#include <utility>

/// A row of the table of SQLSTATEs (SQLStates::Row), named by its SQLSTATE.
enum Eodbc3ErrorCode : int32_t {
    e00000 = 0,
    e01000 = 1,
    e01001 = 2,
    e01002 = 3,
    e01003 = 4,
    e01004 = 5,
    e01006 = 6,
    e01007 = 7,
    e01S00 = 8,
    e01S01 = 9,
    e01S02 = 10,
    e01S06 = 11,
    e01S07 = 12,
    e01S08 = 13,
    e01S09 = 14,
    e07001 = 15,
    e07002 = 16,
    e07005 = 17,
    e07006 = 18,
    e07009 = 19,
    e07S01 = 20,
    e08001 = 21,
    e08002 = 22,
    e08003 = 23,
    e08004 = 24,
    e08007 = 25,
    e08S01 = 26,
    e21S01 = 27,
    e21S02 = 28,
    e22001 = 29,
    e22002 = 30,
    e22003 = 31,
    e22007 = 32,
    e22008 = 33,
    e22012 = 34,
    e22015 = 35,
    e22018 = 36,
    e22019 = 37,
    e22025 = 38,
    e22026 = 39,
    e23000 = 40,
    e24000 = 41,
    e25000 = 42,
    e25S01 = 43,
    e25S02 = 44,
    e25S03 = 45,
    e28000 = 46,
    e34000 = 47,
    e3C000 = 48,
    e3D000 = 49,
    e3F000 = 50,
    e40001 = 51,
    e40002 = 52,
    e40003 = 53,
    e42000 = 54,
    e42S01 = 55,
    e42S02 = 56,
    e42S11 = 57,
    e42S12 = 58,
    e42S21 = 59,
    e42S22 = 60,
    e44000 = 61,
    eHY000 = 62,
    eHY001 = 63,
    eHY003 = 64,
    eHY004 = 65,
    eHY007 = 66,
    eHY008 = 67,
    eHY009 = 68,
    eHY010 = 69,
    eHY011 = 70,
    eHY012 = 71,
    eHY013 = 72,
    eHY014 = 73,
    eHY015 = 74,
    eHY016 = 75,
    eHY017 = 76,
    eHY018 = 77,
    eHY019 = 78,
    eHY020 = 79,
    eHY021 = 80,
    eHY024 = 81,
    eHY090 = 82,
    eHY091 = 83,
    eHY092 = 84,
    eHY095 = 85,
    eHY096 = 86,
    eHY097 = 87,
    eHY098 = 88,
    eHY099 = 89,
    eHY100 = 90,
    eHY101 = 91,
    eHY103 = 92,
    eHY104 = 93,
    eHY105 = 94,
    eHY106 = 95,
    eHY107 = 96,
    eHY109 = 97,
    eHY110 = 98,
    eHY111 = 99,
    eHYC00 = 100,
    eHYT00 = 101,
    eHYT01 = 102,
    eIM007 = 103,
    eS1C00 = 104,
};

/// What a value that did not convert was: a fetched value meant for the application's C type, a parameter's value
/// meant for its parameter's type, or a bound value of a bulk change meant for its column's type.
enum class EConversionSubject { eFetchedValue, eParameter, eBulkValue };

/// One row of the table of SQLSTATEs: the five-character SQLSTATE and its standard message text.
struct SQLStateRow {
    const wchar_t* fSQLState;
    const wchar_t* fText;
};

namespace SQLStates {

/// The number of rows of the table, one for each code.
constexpr int32_t kErrorCount = 105;

/// The table row of `code`. Requires: 0 <= code < kErrorCount.
const SQLStateRow& Row(Eodbc3ErrorCode code);

/// The code and the text of a conversion that failed with `outcome`: 22003 for a value out of the target's range,
/// 07006 for a kind that does not convert, 22007 and 22008 for a date or time whose fields no date or time has
/// (into a date, time or interval type, into any other), 22018 for any other (a text that is no value of the
/// target).
std::pair<Eodbc3ErrorCode, const wchar_t*> ConversionFailure(CSQLParser::EConversion outcome,
                                                             EConversionSubject subject);

} // namespace SQLStates
