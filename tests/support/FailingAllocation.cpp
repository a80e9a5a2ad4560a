// Test support: the replaced global operator new and delete behind StFailingAllocation.
#include "tests/support/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

/// The allocations still to be made before the one that fails; negative while none is to fail.
thread_local int64_t tBeforeFailure = -1;
thread_local bool tFailed = false;

/// A block of `size` bytes, or null for the allocation that is to fail (or when malloc has none).
void* Allocate(std::size_t size) noexcept {
    if (tBeforeFailure == 0) {
        tBeforeFailure = -1;
        tFailed = true;
        return nullptr;
    }
    if (tBeforeFailure > 0)
        --tBeforeFailure;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

namespace corv::test {

StFailingAllocation::StFailingAllocation(int64_t n) {
    tBeforeFailure = n;
    tFailed = false;
}

StFailingAllocation::~StFailingAllocation() { tBeforeFailure = -1; }

bool StFailingAllocation::HasFailed() const { return tFailed; }

} // namespace corv::test

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
