// The task manager: task ids for the task-owned locks.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// Process-wide registry of tasks. Between Init and DeInit it hands out task ids, also to host
/// threads that are not tasks, so that task-owned locks tell their owners apart.
class VTaskMgr {
public:
    /// True between a successful Init and DeInit; every current-task lookup tests it first.
    static bool sInstanceInited;

    /// 0 while the manager is not initialised; else the current task's id, or, for a thread that is
    /// not a task, a negative id drawn once for the thread's whole life.
    static VTaskID GetCurrentTaskID();
};

} // namespace corv
