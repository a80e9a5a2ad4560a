// Test support: the global operator new of a test program made to fail on the allocation the test names.
#pragma once

#include <cstdint>

namespace corv::test {

/// For its scope, the allocation number `n` (0 the first) that operator new makes on this thread from now on throws
/// std::bad_alloc (the nothrow forms answer null), once; the others are made as usual. Only a program that links
/// FailingAllocation.cpp, which replaces the global operator new and delete over malloc, has it.
class StFailingAllocation {
public:
    explicit StFailingAllocation(int64_t n);
    ~StFailingAllocation();
    StFailingAllocation(const StFailingAllocation&) = delete;
    StFailingAllocation& operator=(const StFailingAllocation&) = delete;

    /// Whether the allocation named failed (false when fewer were made).
    bool HasFailed() const;
};

} // namespace corv::test
