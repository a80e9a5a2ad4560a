// The fiber scheduler interface of the task manager, and the null scheduler.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"

namespace corv {

/// What the task manager asks of a fiber scheduler: fiber tasks yield through it and wait on flags
/// through it instead of blocking their thread.
class IFiberScheduler : public IRefCountable {
public:
    /// Lets other fibers run.
    virtual void Yield() = 0;
    /// Lets other fibers run at once.
    virtual void YieldNow() = 0;
    /// Lets other fibers run until `*flag` differs from `value`.
    virtual void WaitFlag(int32_t* flag, int32_t value) = 0;
    /// As WaitFlag, at most `milliseconds`.
    virtual void WaitFlagWithTimeout(int32_t* flag, int32_t value, int32_t milliseconds) = 0;
    virtual void SetSystemEventPolling(bool polling) = 0;
    virtual bool WithSystemEventPolling() = 0;
    virtual void PollAndExecuteUpdateEvent() = 0;
    virtual void SetDirectUpdate(bool direct) = 0;
    /// Makes the scheduler re-examine its waiting fibers.
    virtual void WakeUpSystemEventPolling() = 0;
    virtual void RequiresSystemEventPolling() = 0;
    virtual void SetSystemCallCFRunloop(bool call) = 0;
    virtual bool ExecuteInProcess0() = 0;
    virtual void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool allowed) = 0;
};

/// The null scheduler: every operation returns at once. With it, a fiber's waits and yields return at
/// once, so a fiber runs until it ends or hands control on itself.
class VScheduler_void : public VObject, public IFiberScheduler {
public:
    void Yield() override {}
    void YieldNow() override {}
    void WaitFlag(int32_t*, int32_t) override {}
    void WaitFlagWithTimeout(int32_t*, int32_t, int32_t) override {}
    void SetSystemEventPolling(bool) override {}
    bool WithSystemEventPolling() override { return true; }
    void PollAndExecuteUpdateEvent() override {}
    void SetDirectUpdate(bool) override {}
    void WakeUpSystemEventPolling() override {}
    void RequiresSystemEventPolling() override {}
    void SetSystemCallCFRunloop(bool) override {}
    bool ExecuteInProcess0() override { return false; }
    void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool) override {}
    /// Does nothing.
    void CheckWindowUpdate(void* /*window*/) {}
};

} // namespace corv
