// Idlers: objects that a task calls in the idle passes of its message loop.
#include "corvel/kernel/IIdleable.h"

#include "corvel/kernel/VTask.h"

namespace corv {

// ---- IIdleable -------------------------------------------------------------------------------------

IIdleable::IIdleable() : fLink(new VIdlerLink(this)) {}

IIdleable::~IIdleable() {
    // The task is left first; _Clear then takes the link's lock, and so waits for an idle message
    // that is calling DoIdle on another thread. Messages still queued keep the link alive by their
    // own references and find it cleared.
    StopIdling();
    fLink->_Clear();
    fLink->Release();
}

void IIdleable::DoIdle() {}

void IIdleable::StartIdling(VTask* task) {
    VTask* previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fIdling = true;
        // Already registered with this task: setting the flag was enough, and a second
        // registration is avoided.
        if (task == fTask)
            return;
        previous = fTask;
        fTask = task;
        if (task != nullptr)
            task->Retain();
    }
    // The task's lists are changed outside the idler's own lock: unregistering may wait for a call
    // of this idler in progress, and that call reads the idler's state.
    if (previous != nullptr) {
        previous->UnregisterIdler(this);
        // Released only after unregistering, since this may be the last reference to the task.
        previous->Release();
    }
    if (task != nullptr)
        task->RegisterIdler(this);
}

void IIdleable::StartIdling() { StartIdling(VTask::GetCurrent()); }

void IIdleable::StopIdling() {
    VTask* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fTask == nullptr)
            return;
        fIdling = false;
        // Taking the pointer out under the lock lets just one of several concurrent callers
        // unregister and release the task.
        task = fTask;
        fTask = nullptr;
    }
    task->UnregisterIdler(this);
    task->Release();
}

void IIdleable::Idle() {
    // IsIdling has let go of fMutex before DoIdle runs, so DoIdle may itself call StopIdling,
    // which locks that non-recursive mutex.
    if (IsIdling())
        DoIdle();
}

bool IIdleable::IsIdling() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fIdling;
}

VTask* IIdleable::GetIdlingTask() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fTask;
}

// ---- VIdlerLink ------------------------------------------------------------------------------------

bool VIdlerLink::CallIdle() {
    // The lock is recursive because DoExecute already holds it when it calls this.
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    if (fIdler == nullptr || !fIdler->IsIdling())
        return false;
    fIdler->DoIdle();
    return true;
}

void VIdlerLink::_Clear() {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fIdler = nullptr;
}

// ---- XIdleMessage ----------------------------------------------------------------------------------

XIdleMessage::XIdleMessage(IIdleable* idler) : fLink(idler->_GetLink()) { fLink->Retain(); }

XIdleMessage::~XIdleMessage() { fLink->Release(); }

void XIdleMessage::DoExecute() {
    std::lock_guard<std::recursive_mutex> guard(fLink->fMutex);
    // An idler that is gone or has stopped gets no further message, which ends the chain.
    if (!fLink->CallIdle())
        return;
    VTask* task = VTask::GetCurrent();
    // Looked at again because DoIdle may have destroyed its own idler, which clears the link on
    // this same thread.
    if (task == nullptr || fLink->fIdler == nullptr)
        return;
    // The new message retains the link, not the idler, so a pending message does not prolong the
    // idler's life.
    auto* next = new XIdleMessage(fLink->fIdler);
    next->PostTo(task, false, 16);
    next->Release();
}

} // namespace corv
