// Big-endian numbers of the platform's file formats (type codes, the resource-file layout), read and written at
// byte addresses that need no alignment.
#pragma once

#include "corvel/kernel/internal/VByteOrder.h"

#include <cstdint>
#include <cstring>

namespace corv::internal {

/// The big-endian number of `sizeof(T)` bytes at `bytes`.
template <class T> inline T ReadBigEndian(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return kHostIsBigEndian ? value : ByteSwap(value);
}

/// Writes `value` big-endian at `bytes`.
template <class T> inline void WriteBigEndian(unsigned char* bytes, T value) {
    const T stored = kHostIsBigEndian ? value : ByteSwap(value);
    std::memcpy(bytes, &stored, sizeof(T));
}

} // namespace corv::internal
