// Atomic operations on 32-bit integers and pointers.
#include "corvel/kernel/VInterlocked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corv {
namespace {

TEST(VInterlockedTest, ArithmeticReturnsNewOrOldValue) {
    int32_t v = 10;
    EXPECT_EQ(VInterlocked::Increment(&v), 11);
    EXPECT_EQ(VInterlocked::Decrement(&v), 10);
    // AtomicAdd and Exchange return the value from before the change, while Increment and
    // Decrement return the new one: here the call yields 10 and leaves 15.
    EXPECT_EQ(VInterlocked::AtomicAdd(&v, 5), 10);
    EXPECT_EQ(v, 15);
    EXPECT_EQ(VInterlocked::Exchange(&v, -3), 15);
    EXPECT_EQ(v, -3);
}

TEST(VInterlockedTest, CompareExchangeStoresOnlyOnMatch) {
    int32_t v = 3;
    // The arguments are target, expected value, new value. The return is the value found, so a
    // caller knows the store happened when it equals the expected one: 3 here, but 4 below, where
    // v stays 4.
    EXPECT_EQ(VInterlocked::CompareExchange(&v, 3, 9), 3);
    EXPECT_EQ(v, 9);
    v = 4;
    EXPECT_EQ(VInterlocked::CompareExchange(&v, 3, 9), 4);
    EXPECT_EQ(v, 4);
}

TEST(VInterlockedTest, PointerExchanges) {
    int a = 0, b = 0;
    void* p = &a;
    EXPECT_EQ(VInterlocked::CompareExchangePtr(&p, &b, nullptr), &a); // mismatch: unchanged
    EXPECT_EQ(p, &a);
    EXPECT_EQ(VInterlocked::CompareExchangePtr(&p, &a, &b), &a);
    EXPECT_EQ(p, &b);
    EXPECT_EQ(VInterlocked::ExchangeVoidPtr(&p, nullptr), &b);
    EXPECT_EQ(p, nullptr);
}

struct BitCase {
    int32_t before;
    uint32_t bit;
    bool wasSet;
    int32_t afterSet;
    int32_t afterClear;
};

// Bits count from the least significant bit of the value; bit 31 is the sign bit.
constexpr BitCase kBitCases[] = {
    {5, 31, false, int32_t(0x80000005u), 5},
    {int32_t(0x80000000u), 31, true, int32_t(0x80000000u), 0},
    {0, 0, false, 1, 0},
    {5, 2, true, 5, 1},
    {0, 8, false, 0x100, 0},
    {0x00FF0000, 23, true, 0x00FF0000, 0x007F0000},
};

TEST(VInterlockedTest, BitTestAndSetAndClear) {
    for (const BitCase& c : kBitCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.before << " bit " << c.bit);
        int32_t v = c.before;
        EXPECT_EQ(VInterlocked::TestAndSet(&v, c.bit), c.wasSet);
        EXPECT_EQ(v, c.afterSet);
        // The bit is set by now whatever the row started with, so a second call must report true
        // and thus reads the current value.
        EXPECT_TRUE(VInterlocked::TestAndSet(&v, c.bit));
        // Clearing starts again from the row's input, since the set calls above may have changed
        // it.
        v = c.before;
        EXPECT_EQ(VInterlocked::TestAndClear(&v, c.bit), c.wasSet);
        EXPECT_EQ(v, c.afterClear);
        EXPECT_FALSE(VInterlocked::TestAndClear(&v, c.bit));
    }
}

TEST(VInterlockedTest, ConcurrentIncrementsAreNotLost) {
    int32_t v = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&v] {
            // Each pass adds 1 + 2 - 1 = 2, so 8 threads of 10000 passes end at 160000. An update
            // lost in one of the three calls would shift that total.
            for (int i = 0; i < 10000; ++i) {
                VInterlocked::Increment(&v);
                VInterlocked::AtomicAdd(&v, 2);
                VInterlocked::Decrement(&v);
            }
        });
    // The threads hold v by reference, so they must finish before it is read or goes out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(v, 8 * 10000 * 2);
}

} // namespace
} // namespace corv
