// Test support: a heap implementation over malloc that records what the memory manager asks of it, and a scope
// that installs a memory manager over one.
#pragma once

#include "corvel/kernel/VMemStats.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace corv::test {

/// What a RecordingHeap was asked, kept by the test because the manager deletes the heap. The heap takes fMutex
/// around each call, so tasks on several threads may share it; the test reads the log when they are done.
struct HeapLog {
    struct Block {
        uint32_t fSize; // as asked
        VMemTag fTag;
    };

    std::vector<uint32_t> fMallocSizes;
    std::vector<VMemTag> fMallocTags;
    std::vector<bool> fMallocObjectFlags;
    int fFrees = 0;
    int fReallocs = 0;
    /// Blocks given back that the heap never handed out (they are freed all the same).
    int fForeignFrees = 0;
    uint32_t fLimit = UINT32_MAX; // larger requests are refused
    std::map<void*, Block> fLiveBlocks;
    std::mutex fMutex;

    /// The live block at `p`, or {0, 0}.
    Block BlockOf(const void* p) {
        std::lock_guard<std::mutex> lock(fMutex);
        auto found = fLiveBlocks.find(const_cast<void*>(p));
        return found == fLiveBlocks.end() ? Block{0, 0} : found->second;
    }
};

/// A heap over malloc that logs every call, fills new blocks with 0xAA and refuses sizes above a limit.
class RecordingHeap : public XMemCppImpl {
public:
    explicit RecordingHeap(HeapLog* log) : fLog(log) {}
    ~RecordingHeap() override {
        std::lock_guard<std::mutex> lock(fLog->fMutex);
        for (auto& block : fLog->fLiveBlocks)
            std::free(block.first);
        fLog->fLiveBlocks.clear();
    }
    void Init(VCppMemMgr*) override {}
    void* Malloc(uint32_t size, uint8_t, bool isObject, VMemTag tag) override {
        std::lock_guard<std::mutex> lock(fLog->fMutex);
        fLog->fMallocSizes.push_back(size);
        fLog->fMallocTags.push_back(tag);
        fLog->fMallocObjectFlags.push_back(isObject);
        if (size > fLog->fLimit)
            return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        std::memset(block, 0xAA, size);
        fLog->fLiveBlocks[block] = HeapLog::Block{size, tag};
        return block;
    }
    void Free(void* block) override {
        if (block == nullptr)
            return;
        std::lock_guard<std::mutex> lock(fLog->fMutex);
        ++fLog->fFrees;
        if (fLog->fLiveBlocks.erase(block) == 0)
            ++fLog->fForeignFrees;
        std::free(block);
    }
    void* Realloc(void*, uint32_t) override {
        std::lock_guard<std::mutex> lock(fLog->fMutex);
        ++fLog->fReallocs;
        return nullptr;
    }
    uint32_t GetPtrSize(const void* block) const override {
        std::lock_guard<std::mutex> lock(fLog->fMutex);
        auto found = fLog->fLiveBlocks.find(const_cast<void*>(block));
        return found == fLog->fLiveBlocks.end() ? 0 : found->second.fSize;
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

/// Installs a memory manager over a RecordingHeap for its scope and puts the previous manager back afterwards.
/// Requires: every block taken while it is installed is freed before it goes (the heap frees what is left).
class StRecordingMemoryManager {
public:
    StRecordingMemoryManager() : fManager(new VCppMemMgr(new RecordingHeap(&fLog))), fSaved(VObject::sCppMemMgr) {
        VObject::sCppMemMgr = fManager;
    }
    ~StRecordingMemoryManager() {
        VObject::sCppMemMgr = fSaved;
        delete fManager;
    }
    StRecordingMemoryManager(const StRecordingMemoryManager&) = delete;
    StRecordingMemoryManager& operator=(const StRecordingMemoryManager&) = delete;

    HeapLog& GetLog() { return fLog; }
    VCppMemMgr* GetManager() const { return fManager; }
    /// Blocks of more than `limit` bytes are refused from now on.
    void RefuseAbove(uint32_t limit) {
        std::lock_guard<std::mutex> lock(fLog.fMutex);
        fLog.fLimit = limit;
    }
    /// The blocks asked for so far, refused ones included.
    int CountMallocs() {
        std::lock_guard<std::mutex> lock(fLog.fMutex);
        return int(fLog.fMallocSizes.size());
    }
    /// The blocks handed out and not given back.
    size_t CountLiveBlocks() {
        std::lock_guard<std::mutex> lock(fLog.fMutex);
        return fLog.fLiveBlocks.size();
    }

private:
    HeapLog fLog; // before fManager: the heap writes into it until the manager is deleted
    VCppMemMgr* fManager;
    VCppMemMgr* fSaved;
};

} // namespace corv::test
