// Test support: a heap implementation over malloc that records what the memory manager asks of it.
#pragma once

#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VMemoryCpp.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace corv::testing_support {

/// What a RecordingHeap was asked, kept by the test because the manager deletes the heap.
struct HeapLog {
    std::vector<uint32_t> fMallocSizes;
    std::vector<VMemTag> fMallocTags;
    std::vector<bool> fMallocObjectFlags;
    int fFrees = 0;
    int fReallocs = 0;
    uint32_t fLimit = UINT32_MAX;          // larger requests are refused
    std::map<void*, uint32_t> fLiveBlocks; // block -> size asked
};

/// A heap over malloc that logs every call, fills new blocks with 0xAA and refuses sizes above a limit.
class RecordingHeap : public XMemCppImpl {
public:
    explicit RecordingHeap(HeapLog* log) : fLog(log) {}
    ~RecordingHeap() override {
        for (auto& block : fLog->fLiveBlocks)
            std::free(block.first);
        fLog->fLiveBlocks.clear();
    }
    void Init(VCppMemMgr*) override {}
    void* Malloc(uint32_t size, uint8_t, bool isObject, VMemTag tag) override {
        fLog->fMallocSizes.push_back(size);
        fLog->fMallocTags.push_back(tag);
        fLog->fMallocObjectFlags.push_back(isObject);
        if (size > fLog->fLimit)
            return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        std::memset(block, 0xAA, size);
        fLog->fLiveBlocks[block] = size;
        return block;
    }
    void Free(void* block) override {
        if (block == nullptr)
            return;
        ++fLog->fFrees;
        fLog->fLiveBlocks.erase(block);
        std::free(block);
    }
    void* Realloc(void*, uint32_t) override {
        ++fLog->fReallocs;
        return nullptr;
    }
    uint32_t GetPtrSize(const void* block) const override {
        auto found = fLog->fLiveBlocks.find(const_cast<void*>(block));
        return found == fLog->fLiveBlocks.end() ? 0 : found->second;
    }
    bool CheckPtr(const void*) const override { return true; }
    bool Check(const void*) const override { return true; }
    bool AddAllocation(VSize, void*, uint8_t) override { return false; }
    int32_t CountAllocations() const override { return 1; }
    void SetAutoAllocationState(bool) override {}
    void GetStats(VMemStats& stats, int16_t) override { stats.fUsedMem += 1; }
    VSize GetTotalAllocation() const override { return 77; }
    void GetMemUsageInfo(uint32_t& total, uint32_t& used) const override {
        total = 77;
        used = 7;
    }

private:
    HeapLog* fLog;
};

} // namespace corv::testing_support
