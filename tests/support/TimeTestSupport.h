// Test support: times made from their UTC fields, and their fields read back.
#pragma once

#include "corvel/values/VTime.h"

#include <array>
#include <cstdint>

namespace corv::test {

/// The seven fields of a time: year, month, day, hour, minute, second, millisecond.
using Fields = std::array<int16_t, 7>;

/// A time set from UTC fields.
inline VTime T(int16_t year, int16_t month, int16_t day, int16_t hour = 0, int16_t minute = 0, int16_t second = 0,
               int16_t millisecond = 0) {
    VTime t;
    t.FromUTCTime(year, month, day, hour, minute, second, millisecond);
    return t;
}

inline Fields UTCFields(const VTime& t) {
    Fields f{};
    t.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return f;
}

inline Fields LocalFields(const VTime& t) {
    Fields f{};
    t.GetLocalTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return f;
}

} // namespace corv::test
