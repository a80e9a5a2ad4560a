// The status bytes of the protocol's value streams: the byte before each parameter of a request, each value of a
// bulk change and each cell of a row. They are defined here once, below the folders that write and read them.
#pragma once

#include <cstdint>

/// The byte before a value of the protocol's value streams, and what follows it.
namespace ValueStatus {

/// NULL: nothing follows.
constexpr uint8_t kNull = '0';
/// A value follows, in the stream form of its class.
constexpr uint8_t kValue = '1';
/// Rows: the server could not give this value. A 32-bit code follows; the value is NULL, the row an error row.
constexpr uint8_t kError = '2';
/// Rows: the page stops here. A 32-bit code follows.
constexpr uint8_t kStop = 0xFF;
/// Parameters: a marker that no parameter is sent for. Nothing follows.
constexpr uint8_t kNotSent = 0;

} // namespace ValueStatus
