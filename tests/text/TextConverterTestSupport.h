// Test support for the converter tests: a memory manager of the test's own that can refuse blocks.
#pragma once

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

/// The C library's heap, refusing every block larger than a limit.
class RefusingHeap : public VMemCppImpl_stdlib {
public:
    void* Malloc(uint32_t inSize, uint8_t inIsPage, bool inIsObject, VMemTag inTag) override {
        return inSize > fLimit ? nullptr : VMemCppImpl_stdlib::Malloc(inSize, inIsPage, inIsObject, inTag);
    }
    void* Realloc(void* inBlock, uint32_t inSize) override {
        return inSize > fLimit ? nullptr : VMemCppImpl_stdlib::Realloc(inBlock, inSize);
    }
    uint32_t fLimit = UINT32_MAX;
};

/// Installs a memory manager over a RefusingHeap for the lifetime of the object and puts the previous one back
/// afterwards. Requires: every block taken while it is installed is freed before it goes.
class TestMemoryManager {
public:
    TestMemoryManager() : fHeap(new RefusingHeap()), fManager(new VCppMemMgr(fHeap)), fSaved(VObject::sCppMemMgr) {
        VObject::sCppMemMgr = fManager;
    }
    ~TestMemoryManager() {
        VObject::sCppMemMgr = fSaved;
        delete fManager;
    }
    TestMemoryManager(const TestMemoryManager&) = delete;
    TestMemoryManager& operator=(const TestMemoryManager&) = delete;

    /// Blocks of more than `inLimit` bytes are refused from now on.
    void RefuseAbove(uint32_t inLimit) { fHeap->fLimit = inLimit; }

private:
    RefusingHeap* fHeap; // adopted by fManager
    VCppMemMgr* fManager;
    VCppMemMgr* fSaved;
};

} // namespace corv
