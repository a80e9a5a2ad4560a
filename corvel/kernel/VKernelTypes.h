// Basic scalar types and four-character codes shared by the whole library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corv {

/// A 64-bit error code: component signature in the high 32 bits, signed error number in the low 32 bits.
using VError = uint64_t;
constexpr VError VE_OK = 0;

/// An unsigned 16-bit UTF-16 code unit.
using UniChar = char16_t;

/// Integer code of a text encoding; the named codes live with the text converters.
using CharSet = int32_t;

/// Owner id of task-owned locks: positive for tasks, negative for fibers and foreign threads, 0 for none.
using VTaskID = int32_t;

using VIndex = int32_t;
using VSize = size_t;

/// A four-character code, the first character in the most significant byte: FourCC("memb") == 0x6D656D62.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

[[nodiscard]] constexpr VError MakeVError(uint32_t component, int32_t number) {
    return (VError(component) << 32) | VError(uint32_t(number));
}
constexpr uint32_t ErrorComponent(VError error) { return uint32_t(error >> 32); }
constexpr int32_t ErrorNumber(VError error) { return int32_t(uint32_t(error & 0xFFFFFFFFu)); }

constexpr uint32_t kCOMPONENT_CORV = FourCC("corv");

/// A library error of the 'corv' component.
[[nodiscard]] constexpr VError VE_CORV(int32_t number) { return MakeVError(kCOMPONENT_CORV, number); }

} // namespace corv
