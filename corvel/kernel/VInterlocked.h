// Atomic read-modify-write operations on 32-bit integers and pointers, each with a full barrier.
#pragma once

#include <cstdint>

namespace corv {

/// Static atomic operations. Every operation is sequentially consistent.
/// Bits are numbered from the least significant bit of the 32-bit value; bit 31 is the sign bit.
class VInterlocked {
public:
    /// Returns the new value.
    static int32_t Increment(int32_t* value);
    /// Returns the new value.
    static int32_t Decrement(int32_t* value);
    /// Returns the value before the addition.
    static int32_t AtomicAdd(int32_t* value, int32_t addend);
    /// Stores `newValue` when `*value` equals `expected`; returns the value found (== expected on success).
    static int32_t CompareExchange(int32_t* value, int32_t expected, int32_t newValue);
    static void* CompareExchangePtr(void** value, void* expected, void* newValue);
    /// Returns the old value.
    static int32_t Exchange(int32_t* value, int32_t newValue);
    static void* ExchangeVoidPtr(void** value, void* newValue);
    /// Sets bit `bit` and returns its previous state.
    static bool TestAndSet(int32_t* value, uint32_t bit);
    /// Clears bit `bit` and returns its previous state.
    static bool TestAndClear(int32_t* value, uint32_t bit);
};

} // namespace corv
