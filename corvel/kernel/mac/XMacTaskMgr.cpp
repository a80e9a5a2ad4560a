// The platform part of the task manager: thread keys, platform-task creation, thread names.
#include "corvel/kernel/mac/XMacTaskMgr.h"

#include "corvel/kernel/VTask.h"
#include "corvel/kernel/mac/VMacFiber.h"
#include "corvel/kernel/mac/XMacTask.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace corv {

namespace {

/// The keys of one thread. `task`, `taskID` and `fiber` are valid only while `generation` is the current one.
struct ThreadRecord {
    VTask* task = nullptr;
    /// The id of `task` when the key was set: what every lock asks for, kept so that asking is one read.
    VTaskID taskID = 0;
    VMacFiber* fiber = nullptr;
    uint32_t generation = 0;
    VTaskID foreignID = 0;
};

thread_local ThreadRecord tRecord;
std::atomic<uint32_t> sGeneration{1};

ThreadRecord& CurrentRecord() {
    ThreadRecord& record = tRecord;
    const uint32_t generation = sGeneration.load();
    if (record.generation != generation) {
        record.task = nullptr;
        record.taskID = 0;
        record.fiber = nullptr;
        record.generation = generation;
    }
    return record;
}

/// Stack bounds of the calling thread: its lowest address and its size.
bool GetThreadStack(char*& outLow, size_t& outSize) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return false;
    void* low = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    outLow = static_cast<char*>(low);
    outSize = size;
    return ok;
}

} // namespace

XMacTaskMgr::XMacTaskMgr() = default;
XMacTaskMgr::~XMacTaskMgr() = default;

bool XMacTaskMgr::Init(bool fiberMode) {
    // A new start: keys stored during an earlier one no longer count.
    sGeneration.fetch_add(1);
    fFiberMode = fiberMode;
    if (fiberMode)
        ConvertThreadToFiber(new _FiberData);
    return true;
}

XMacTask* XMacTaskMgr::Create(VTask* task, ETaskStyle style) {
    switch (style) {
    case eTaskStylePreemptive:
        return XMacTask_preemptive::Create(task);
    case eTaskStyleFiber:
        return fFiberMode ? new XMacTask_fiber(task) : nullptr;
    }
    return nullptr;
}

XMacTask_preemptive* XMacTaskMgr::CreateMain(VTask* task) {
    XMacTask_preemptive* platformTask = XMacTask_preemptive::CreateMain(task, fFiberMode);
    SetCurrentTaskKey(task);
    return platformTask;
}

uint32_t XMacTaskMgr::ComputeMainTaskStackSize() const {
    char* low = nullptr;
    size_t size = 0;
    if (!GetThreadStack(low, size))
        return 0;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

uint32_t XMacTaskMgr::GetCurrentFreeStackSize() const {
    VTask* task = VTask::GetCurrent();
    if (task != nullptr && task->GetPlatformTask() != nullptr)
        return task->GetPlatformTask()->GetCurrentFreeStackSize();
    return GetCurrentFreeStackSizeStatic();
}

uint32_t XMacTaskMgr::GetCurrentFreeStackSizeStatic() {
    char* low = nullptr;
    size_t size = 0;
    if (!GetThreadStack(low, size))
        return 0;
    char here = 0;
    char* local = &here;
    if (local < low || local >= low + size)
        return 0;
    const size_t free = size_t(local - low);
    return free > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(free);
}

void XMacTaskMgr::_BuildThreadName(const VString& name, VTaskID id, char* out, size_t maxBytes) {
    if (maxBytes == 0)
        return;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (id = %d)", int(id));
    StStringConverter<char> utf8(name, VTC_UTF8);
    const size_t nameBytes = utf8.GetSize();
    const size_t suffixBytes = std::strlen(suffix);
    const size_t total = nameBytes + suffixBytes;
    // Byte i of the whole text, name then suffix, and 0 past its end.
    auto byteAt = [&](size_t i) -> unsigned char {
        if (i < nameBytes)
            return static_cast<unsigned char>(utf8.GetCPointer()[i]);
        if (i < total)
            return static_cast<unsigned char>(suffix[i - nameBytes]);
        return 0;
    };
    size_t length = total < maxBytes ? total : maxBytes;
    // Never end inside a character: the first byte left out must not be a continuation byte.
    while (length > 0 && (byteAt(length) & 0xC0) == 0x80)
        --length;
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(byteAt(i));
    out[length] = 0;
}

void XMacTaskMgr::SetCurrentThreadName(const VString& name, VTaskID id) {
    // The system keeps 15 bytes of a thread's name.
    char text[16];
    _BuildThreadName(name, id, text, sizeof text - 1);
    pthread_setname_np(pthread_self(), text);
}

void XMacTaskMgr::YieldToFiber(VTask* task) {
    VTask* current = VTask::GetCurrent();
    if (current == nullptr || task == nullptr || task == current)
        return;
    XMacTask* currentPlatform = current->GetPlatformTask();
    XMacTask* targetPlatform = task->GetPlatformTask();
    if (currentPlatform == nullptr || targetPlatform == nullptr || targetPlatform->GetFiber() == nullptr ||
        GetFiberKey() == nullptr)
        return;
    // A dead fiber has handed control on for good and never takes it back.
    if (task->GetState() >= 4)
        return;
    if (currentPlatform->GetReturnTask() != targetPlatform->GetReturnTask())
        return;
    SwitchToFiber(targetPlatform->GetFiber());
    SetCurrentTaskKey(current);
}

void XMacTaskMgr::YieldThread() { ::sched_yield(); }

VTask* XMacTaskMgr::GetCurrentTaskKey() { return CurrentRecord().task; }

void XMacTaskMgr::SetCurrentTaskKey(VTask* task) {
    ThreadRecord& record = CurrentRecord();
    record.task = task;
    record.taskID = task != nullptr ? task->GetID() : 0;
}

VTaskID XMacTaskMgr::GetCurrentTaskIDKey() {
    const ThreadRecord& record = tRecord;
    return record.generation == sGeneration.load() ? record.taskID : 0;
}

VTaskID XMacTaskMgr::GetForeignIDKey() { return tRecord.foreignID; }

void XMacTaskMgr::SetForeignIDKey(VTaskID id) { tRecord.foreignID = id; }

VMacFiber* XMacTaskMgr::GetFiberKey() { return CurrentRecord().fiber; }

void XMacTaskMgr::SetFiberKey(VMacFiber* fiber) { CurrentRecord().fiber = fiber; }

} // namespace corv
