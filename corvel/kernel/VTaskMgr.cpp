// The task manager: task ids for the task-owned locks.
#include "corvel/kernel/VTaskMgr.h"

#include "corvel/kernel/VInterlocked.h"

namespace corv {

bool VTaskMgr::sInstanceInited = false;

namespace {
// Ids of threads that are not tasks count down from -1; the counter stays for the life of the process.
int32_t sForeignIDCounter = 0;
thread_local VTaskID tForeignID = 0;

VTaskID DrawForeignID() {
    for (;;) {
        const int32_t id = VInterlocked::Decrement(&sForeignIDCounter);
        if (id < 0)
            return id;
        // Wrapped past the most negative id: restart at -1.
        VInterlocked::CompareExchange(&sForeignIDCounter, id, 0);
    }
}
} // namespace

VTaskID VTaskMgr::GetCurrentTaskID() {
    if (!__atomic_load_n(&sInstanceInited, __ATOMIC_ACQUIRE))
        return 0;
    // No thread is a task yet (tasks come with the task back end), so every caller is a foreign thread.
    if (tForeignID == 0)
        tForeignID = DrawForeignID();
    return tForeignID;
}

} // namespace corv
