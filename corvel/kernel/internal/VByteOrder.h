// The one byte-order helper of the library: reversing the bytes of fixed-size numbers in place or by value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace corv::internal {

/// The value with its bytes in reverse order. Works for integers, enumerations, floating-point numbers and
/// other trivially copyable types of 1, 2, 4 or 8 bytes.
template <class T> inline T ByteSwap(T value) {
    static_assert(std::is_trivially_copyable_v<T>, "ByteSwap reverses plain values only");
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "1, 2, 4 or 8 bytes");
    if constexpr (sizeof(T) == 1) {
        return value;
    } else {
        using Bits =
            std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof(T));
        if constexpr (sizeof(T) == 2)
            bits = __builtin_bswap16(bits);
        else if constexpr (sizeof(T) == 4)
            bits = __builtin_bswap32(bits);
        else
            bits = __builtin_bswap64(bits);
        std::memcpy(&value, &bits, sizeof(T));
        return value;
    }
}

/// Reverses the bytes of `*value` in place.
template <class T> inline void ByteSwapInPlace(T* value) { *value = ByteSwap(*value); }

/// Reverses the bytes of each of `count` values of type `Bits` stored one after the other at `bytes`, which needs
/// no alignment.
template <class Bits> inline void ByteSwapRun(unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i, bytes += sizeof(Bits)) {
        Bits v;
        std::memcpy(&v, bytes, sizeof(Bits));
        v = ByteSwap(v);
        std::memcpy(bytes, &v, sizeof(Bits));
    }
}

/// Reverses the bytes of each of `count` elements of `size` bytes at `data`, which needs no alignment.
inline void ByteSwapElements(void* data, size_t size, size_t count) {
    auto* bytes = static_cast<unsigned char*>(data);
    switch (size) {
    case 2:
        ByteSwapRun<uint16_t>(bytes, count);
        break;
    case 4:
        ByteSwapRun<uint32_t>(bytes, count);
        break;
    case 8:
        ByteSwapRun<uint64_t>(bytes, count);
        break;
    default:
        // Any other width: reverse each element's bytes one by one.
        for (size_t i = 0; size > 1 && i < count; ++i, bytes += size)
            for (size_t a = 0, b = size - 1; a < b; ++a, --b) {
                const unsigned char t = bytes[a];
                bytes[a] = bytes[b];
                bytes[b] = t;
            }
        break;
    }
}

/// True on a big-endian host (never on the platforms built here, kept so that callers say what they mean).
constexpr bool kHostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

} // namespace corv::internal
