// Test support: the ODBC numeric structure made from its fields.
#pragma once

#include "driver/ODBCHeaders.h"

#include <cstdint>

namespace driver_test {

/// A numeric structure of the scale and sign whose 128-bit magnitude is `high` and `low` (little-endian in `val`),
/// with no precision.
inline SQL_NUMERIC_STRUCT Numeric(int8_t scale, bool positive, uint64_t low, uint64_t high = 0) {
    SQL_NUMERIC_STRUCT numeric{};
    numeric.scale = SQLSCHAR(scale);
    numeric.sign = positive ? 1 : 0;
    for (int i = 0; i < 8; ++i) {
        numeric.val[i] = SQLCHAR(low >> (8 * i));
        numeric.val[8 + i] = SQLCHAR(high >> (8 * i));
    }
    return numeric;
}

} // namespace driver_test
