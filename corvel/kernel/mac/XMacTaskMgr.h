// The platform part of the task manager: thread keys, platform-task creation, thread names.
#pragma once

#include "corvel/kernel/VObject.h"

namespace corv {

class VMacFiber;
class VString;
class VTask;
class XMacTask;
class XMacTask_preemptive;

/// Task styles, declared with the tasks (VTask.h).
enum ETaskStyle : int32_t;

/// The data a fiber carries: the task it runs and that task's id (0 without a task).
struct _FiberData {
    VTask* fTask = nullptr;
    VTaskID fID = 0;

    void SetTask(VTask* task, VTaskID id) {
        fTask = task;
        fID = id;
    }
};

/// Makes the platform tasks and keeps the per-thread keys of the task manager: the current task, the
/// id of a thread that is not a task, and the thread's fiber.
///
/// The current-task and fiber keys belong to one start of the task manager: Init opens a new
/// generation, and a value stored during an earlier one reads as empty, so a thread that outlived a
/// shut-down never finds a task that the shut-down destroyed.
class XMacTaskMgr : public VObject {
public:
    XMacTaskMgr();
    ~XMacTaskMgr() override;
    XMacTaskMgr(const XMacTaskMgr&) = delete;
    XMacTaskMgr& operator=(const XMacTaskMgr&) = delete;

    /// Records the fiber mode and, in fiber mode, turns the calling thread into a fiber. Always true.
    bool Init(bool fiberMode);
    void Deinit() {}
    void TaskStarted(VTask*) {}
    void TaskStopped(VTask*) {}

    bool IsFiberMode() const { return fFiberMode; }

    /// Style 1: a thread waiting for its start signal; style 3: a fiber task, in fiber mode only.
    /// Null for any other style, or when the thread cannot be created (an error is raised).
    XMacTask* Create(VTask* task, ETaskStyle style);
    /// Wraps the calling thread for the main task and makes the task the thread's current task.
    XMacTask_preemptive* CreateMain(VTask* task);

    /// The stack size of the calling thread.
    uint32_t ComputeMainTaskStackSize() const;
    /// Free bytes below the caller on its stack: from the task's own record for a task, else from the
    /// thread's stack bounds.
    uint32_t GetCurrentFreeStackSize() const;
    /// Free bytes below the caller on the calling thread's stack, from the thread's stack bounds.
    static uint32_t GetCurrentFreeStackSizeStatic();

    /// Names the calling OS thread `name` followed by " (id = <id>)", in UTF-8, cut to the 15 bytes the
    /// system keeps without splitting a character.
    static void SetCurrentThreadName(const VString& name, VTaskID id);
    /// The UTF-8 thread name for `name` and `id`, cut to at most `maxBytes` bytes on a character boundary.
    static void _BuildThreadName(const VString& name, VTaskID id, char* out, size_t maxBytes);

    /// Switches to `task`'s fiber when it returns to the same task as the current one.
    void YieldToFiber(VTask* task);
    /// Gives the processor to another ready thread, if any (sched_yield).
    static void YieldThread();

    // ---- Per-thread keys.

    /// The calling thread's task in the current generation, or null.
    static VTask* GetCurrentTaskKey();
    /// Also keeps the task's id beside the key, as the id stands now (0 for none or while it is not drawn).
    static void SetCurrentTaskKey(VTask* task);
    /// The id kept with the calling thread's task key in the current generation; 0 when there is no task
    /// or its id was not drawn yet when the key was set.
    static VTaskID GetCurrentTaskIDKey();
    /// The id drawn for the calling thread when it is not a task; 0 when none was drawn. Kept for the
    /// thread's whole life, across starts of the task manager.
    static VTaskID GetForeignIDKey();
    static void SetForeignIDKey(VTaskID id);
    /// The calling thread's fiber in the current generation, or null.
    static VMacFiber* GetFiberKey();
    static void SetFiberKey(VMacFiber* fiber);

private:
    bool fFiberMode = false;
};

} // namespace corv
