// Cooperative fibers: threads of which exactly one of a chain runs, handing control over explicitly.
#include "corvel/kernel/mac/VMacFiber.h"

#include "corvel/kernel/mac/XMacTask.h"
#include "corvel/kernel/mac/XMacTaskMgr.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace corv {

/// The hand-over state of one fiber. `active` is true while the fiber is the one of its chain that
/// runs; `disposed` tells a fiber's own thread to end.
class VMacFiberThreadState {
public:
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fActive = false;
    bool fDisposed = false;
    bool fHasThread = false;
    pthread_t fThread{};
};

VMacFiber::~VMacFiber() = default;

VMacFiber* VMacFiber::ConvertThreadToFiber(void* data) {
    if (VMacFiber* existing = XMacTaskMgr::GetFiberKey())
        return existing;
    auto* fiber = new VMacFiber_thread(data);
    XMacTaskMgr::SetFiberKey(fiber);
    return fiber;
}

VMacFiber* VMacFiber::CreateFiber(uint32_t stackSize, FiberProc entry, void* data) {
    auto* fiber = new VMacFiber_thread(entry, data);
    if (!fiber->_Start(stackSize)) {
        delete fiber;
        return nullptr;
    }
    return fiber;
}

VMacFiber* VMacFiber::GetCurrentFiber() { return XMacTaskMgr::GetFiberKey(); }

void* VMacFiber::GetFiberData() {
    VMacFiber* fiber = XMacTaskMgr::GetFiberKey();
    return fiber != nullptr ? fiber->GetData() : nullptr;
}

void VMacFiber::ExitToFiber(VMacFiber* target) {
    auto* self = static_cast<VMacFiber_thread*>(XMacTaskMgr::GetFiberKey());
    assert(self != nullptr && !self->IsConverted());
    if (self == nullptr || target == nullptr)
        return;
    self->_SwitchTo(static_cast<VMacFiber_thread*>(target), true);
}

VMacFiber_thread::VMacFiber_thread(void* data)
    : VMacFiber(data), fState(new VMacFiberThreadState), fEntry(nullptr), fConverted(true) {
    fState->fActive = true;
}

VMacFiber_thread::VMacFiber_thread(FiberProc entry, void* data)
    : VMacFiber(data), fState(new VMacFiberThreadState), fEntry(entry), fConverted(false) {}

VMacFiber_thread::~VMacFiber_thread() {
    if (fConverted || !fState->fHasThread) {
        delete fState;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(fState->fMutex);
        fState->fDisposed = true;
    }
    fState->fCondition.notify_all();
    if (pthread_equal(pthread_self(), fState->fThread)) {
        // Deleted from its own thread: that thread ends at its next hand-over and still needs the
        // state until then, so the state is left to it.
        pthread_detach(fState->fThread);
        return;
    }
    pthread_join(fState->fThread, nullptr);
    delete fState;
}

bool VMacFiber_thread::IsValid() const { return fConverted || fState->fHasThread; }

bool VMacFiber_thread::_Start(uint32_t stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const size_t size = XMacTask_preemptive::_ComputeStackSize(stackSize);
    pthread_attr_setstacksize(&attributes, size);
    const int err = pthread_create(&fState->fThread, &attributes, &VMacFiber_thread::_ThreadProc, this);
    pthread_attr_destroy(&attributes);
    fState->fHasThread = (err == 0);
    return err == 0;
}

void* VMacFiber_thread::_ThreadProc(void* param) {
    auto* fiber = static_cast<VMacFiber_thread*>(param);
    VMacFiberThreadState* state = fiber->fState;
    XMacTaskMgr::SetFiberKey(fiber);
    {
        std::unique_lock<std::mutex> lock(state->fMutex);
        state->fCondition.wait(lock, [state] { return state->fActive || state->fDisposed; });
        if (state->fDisposed)
            return nullptr;
    }
    fiber->fEntry(fiber->GetData());
    // The entry returned without handing control on: nothing of this fiber is left to run, so the
    // thread waits for the fiber's deletion.
    std::unique_lock<std::mutex> lock(state->fMutex);
    state->fCondition.wait(lock, [state] { return state->fDisposed; });
    return nullptr;
}

void VMacFiber_thread::_Activate() {
    {
        std::lock_guard<std::mutex> guard(fState->fMutex);
        fState->fActive = true;
    }
    fState->fCondition.notify_all();
}

void VMacFiber_thread::_SwitchTo(VMacFiber_thread* target, bool forGood) {
    VMacFiberThreadState* state = fState;
    {
        std::lock_guard<std::mutex> guard(state->fMutex);
        state->fActive = false;
    }
    target->_Activate();
    std::unique_lock<std::mutex> lock(state->fMutex);
    state->fCondition.wait(lock, [state, forGood] { return (state->fActive && !forGood) || state->fDisposed; });
    if (state->fDisposed && !fConverted) {
        lock.unlock();
        // The fiber was deleted while it waited: its thread ends here.
        pthread_exit(nullptr);
    }
}

void VMacFiber_thread::Run() {
    auto* caller = static_cast<VMacFiber_thread*>(XMacTaskMgr::GetFiberKey());
    if (caller == this)
        return;
    assert(caller != nullptr && "switching fibers from a thread that is no fiber");
    if (caller == nullptr)
        return;
    caller->_SwitchTo(this, false);
}

VMacFiber* ConvertThreadToFiber(void* data) { return VMacFiber::ConvertThreadToFiber(data); }

VMacFiber* CreateFiberEx(uint32_t, uint32_t stackSize, uint32_t, FiberProc entry, void* data) {
    return VMacFiber::CreateFiber(stackSize, entry, data);
}

VMacFiber* GetCurrentFiber() { return VMacFiber::GetCurrentFiber(); }

void* GetFiberData() { return VMacFiber::GetFiberData(); }

void SwitchToFiber(VMacFiber* fiber) {
    if (fiber != nullptr)
        fiber->Run();
}

void DeleteFiber(VMacFiber* fiber) {
    if (fiber == nullptr)
        return;
    if (XMacTaskMgr::GetFiberKey() == fiber)
        XMacTaskMgr::SetFiberKey(nullptr);
    delete fiber;
}

} // namespace corv
