// Atomic read-modify-write operations on 32-bit integers and pointers, each with a full barrier.
#include "corvel/kernel/VInterlocked.h"

#include <atomic>

namespace corv {

// The values live in plain memory owned by the callers; the builtins give sequentially consistent
// read-modify-writes on them without requiring std::atomic storage.
namespace {
constexpr int kOrder = __ATOMIC_SEQ_CST;
}

int32_t VInterlocked::Increment(int32_t* value) { return __atomic_add_fetch(value, 1, kOrder); }

int32_t VInterlocked::Decrement(int32_t* value) { return __atomic_sub_fetch(value, 1, kOrder); }

int32_t VInterlocked::AtomicAdd(int32_t* value, int32_t addend) { return __atomic_fetch_add(value, addend, kOrder); }

int32_t VInterlocked::CompareExchange(int32_t* value, int32_t expected, int32_t newValue) {
    int32_t found = expected;
    // A strong compare-exchange never fails spuriously, so no retry is needed while the value still matches.
    __atomic_compare_exchange_n(value, &found, newValue, false, kOrder, kOrder);
    return found;
}

void* VInterlocked::CompareExchangePtr(void** value, void* expected, void* newValue) {
    void* found = expected;
    __atomic_compare_exchange_n(value, &found, newValue, false, kOrder, kOrder);
    return found;
}

int32_t VInterlocked::Exchange(int32_t* value, int32_t newValue) {
    return __atomic_exchange_n(value, newValue, kOrder);
}

void* VInterlocked::ExchangeVoidPtr(void** value, void* newValue) {
    return __atomic_exchange_n(value, newValue, kOrder);
}

bool VInterlocked::TestAndSet(int32_t* value, uint32_t bit) {
    const uint32_t mask = uint32_t(1) << (bit & 31);
    auto* word = reinterpret_cast<uint32_t*>(value);
    return (__atomic_fetch_or(word, mask, kOrder) & mask) != 0;
}

bool VInterlocked::TestAndClear(int32_t* value, uint32_t bit) {
    const uint32_t mask = uint32_t(1) << (bit & 31);
    auto* word = reinterpret_cast<uint32_t*>(value);
    return (__atomic_fetch_and(word, ~mask, kOrder) & mask) != 0;
}

} // namespace corv
