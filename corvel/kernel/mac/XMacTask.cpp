// The platform tasks behind VTask: POSIX threads with guarded stacks, and cooperative fibers.
#include "corvel/kernel/mac/XMacTask.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VInterlocked.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/VMacFiber.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/kernel/mac/XMacTaskMgr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <link.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace corv {

namespace {

size_t PageSize() {
    static const size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? size_t(page) : size_t(4096);
    }();
    return size;
}

size_t RoundUpToPage(size_t bytes) {
    const size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

/// Bytes of static thread-local storage that every new thread carries at the top of its stack: the
/// TLS segments of the loaded modules, each aligned.
size_t StaticTLSBytes() {
    size_t total = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type == PT_TLS)
                    *static_cast<size_t*>(data) += header.p_memsz + header.p_align;
            }
            return 0;
        },
        &total);
    return total;
}

/// The smallest stack a task thread gets: the system's minimum, the static TLS and the thread
/// descriptor that the C library places on the stack, and room for the task's own frames.
size_t MinimumStackSize() {
    static const size_t size = [] {
        long systemMinimum = sysconf(_SC_THREAD_STACK_MIN);
        if (systemMinimum < PTHREAD_STACK_MIN)
            systemMinimum = PTHREAD_STACK_MIN;
        constexpr size_t kWorkingRoom = 128 * 1024;
        return RoundUpToPage(size_t(systemMinimum) + StaticTLSBytes() + kWorkingRoom);
    }();
    return size;
}

void WaitSemaphore(sem_t* semaphore) {
    while (sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

/// Waits at most `milliseconds` on the monotonic clock, resuming after interruptions.
void TimedWaitSemaphore(sem_t* semaphore, int32_t milliseconds) {
    if (milliseconds <= 0) {
        sem_trywait(semaphore);
        return;
    }
    const timespec deadline = XMacSystem::GetMonotonicDeadline(milliseconds);
    while (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

int32_t KernelThreadID() { return int32_t(gettid()); }

/// The utime, stime and starttime fields (clock ticks) of a thread of this process.
bool ReadThreadStat(int32_t tid, uint64_t& outUser, uint64_t& outSystem, uint64_t& outStart) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char buffer[1024];
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = 0;
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const char* fields = std::strrchr(buffer, ')');
    if (fields == nullptr)
        return false;
    // After ")": state (3), then fields 4 ... ; utime is 14, stime 15, starttime 22.
    unsigned long long values[20] = {};
    char state = 0;
    const int read = std::sscanf(fields + 1,
                                 " %c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                                 "%llu %llu %llu",
                                 &state, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5],
                                 &values[6], &values[7], &values[8], &values[9], &values[10], &values[11], &values[12],
                                 &values[13], &values[14], &values[15], &values[16], &values[17], &values[18]);
    if (read < 20)
        return false;
    // values[k] is field k + 4.
    outUser = values[10];
    outSystem = values[11];
    outStart = values[18];
    return true;
}

/// A thread's user and system CPU seconds, and the instant it started in seconds of CLOCK_BOOTTIME.
struct ThreadTimes {
    double fUser = 0.0;
    double fSystem = 0.0;
    double fStart = 0.0;
};

/// The times of thread `tid` of this process; false for the id 0 or when the system cannot tell.
bool ReadThreadTimes(int32_t tid, ThreadTimes& outTimes) {
    uint64_t user = 0, system = 0, start = 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (tid == 0 || ticksPerSecond <= 0 || !ReadThreadStat(tid, user, system, start))
        return false;
    outTimes.fUser = double(user) / double(ticksPerSecond);
    outTimes.fSystem = double(system) / double(ticksPerSecond);
    outTimes.fStart = double(start) / double(ticksPerSecond);
    return true;
}

/// Threads of tasks destroyed on their own thread: joined and their stacks freed once they ended.
struct Orphan {
    pthread_t thread;
    void* stack;
    size_t size;
};
std::mutex sOrphanMutex;
std::vector<Orphan>* sOrphans = nullptr;

} // namespace

// ---- XMacTask --------------------------------------------------------------------------------------

XMacTask::~XMacTask() {
    if (fFiber != nullptr) {
        delete static_cast<_FiberData*>(fFiber->GetData());
        fFiber->SetData(nullptr);
        DeleteFiber(fFiber);
        fFiber = nullptr;
    }
}

XMacTaskMgr* XMacTask::GetManager() { return &VTaskMgr::Get()->GetMacTaskMgr(); }

uint32_t XMacTask::GetCurrentFreeStackSize() const {
    char here = 0;
    const char* local = &here;
    if (fStackTop == nullptr || local > fStackTop)
        return 0;
    const size_t used = size_t(fStackTop - local);
    return used >= fStackSize ? 0 : uint32_t(fStackSize - used);
}

bool XMacTask::GetCPUUsage(double& outUsage) const {
    outUsage = 0.0;
    ThreadTimes times;
    timespec now;
    if (!ReadThreadTimes(fThreadPort.load(), times) || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return false;
    const double elapsed = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - times.fStart;
    if (elapsed > 0.0)
        outUsage = (times.fUser + times.fSystem) / elapsed;
    return true;
}

bool XMacTask::GetCPUTimes(double& outSystemSeconds, double& outUserSeconds) const {
    outSystemSeconds = 0.0;
    outUserSeconds = 0.0;
    ThreadTimes times;
    if (!ReadThreadTimes(fThreadPort.load(), times))
        return false;
    outSystemSeconds = times.fSystem;
    outUserSeconds = times.fUser;
    return true;
}

void XMacTask::_Run() {
    char top = 0;
    fStackTop = &top;
    // A thread made here is known from its creation on; a fiber's thread becomes known now.
    if (!IsThreadKnown()) {
        fThread = pthread_self();
        fThreadKnown.store(true);
    }
    fThreadPort.store(KernelThreadID());
    XMacTaskMgr::SetCurrentTaskKey(fTask);
    fTask->_Run();
    Exit(fReturnTask == fTask ? nullptr : fReturnTask);
}

// ---- XMacTask_preemptive ---------------------------------------------------------------------------

XMacTask_preemptive::XMacTask_preemptive(VTask* task, bool wrapsCallingThread, bool fiberMode) : XMacTask(task) {
    fFiberMode = fiberMode;
    sem_init(&fStartSemaphore, 0, 0);
    sem_init(&fWakeSemaphore, 0, 0);
    sem_init(&fReadySemaphore, 0, 0);
    if (!wrapsCallingThread)
        return;
    fWrapsThread = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            fStackSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
            fStackTop = static_cast<char*>(low) + size;
        }
        pthread_attr_destroy(&attributes);
    }
    fThread = pthread_self();
    fThreadKnown = true;
    fThreadPort = KernelThreadID();
    fSystemID = fThreadPort;
    if (fiberMode) {
        fFiber = VMacFiber::GetCurrentFiber();
        fReturnTask = task;
        if (fFiber != nullptr) {
            auto* data = static_cast<_FiberData*>(fFiber->GetData());
            if (data == nullptr) {
                data = new _FiberData;
                fFiber->SetData(data);
            }
            data->SetTask(task, fSystemID);
        }
    }
}

XMacTask_preemptive* XMacTask_preemptive::CreateMain(VTask* task, bool fiberMode) {
    return new XMacTask_preemptive(task, true, fiberMode);
}

XMacTask_preemptive* XMacTask_preemptive::Create(VTask* task) {
    _ReapOrphans();
    auto* platformTask = new XMacTask_preemptive(task, false, GetManager()->IsFiberMode());
    if (!platformTask->_CreateThread()) {
        delete platformTask;
        return nullptr;
    }
    return platformTask;
}

size_t XMacTask_preemptive::_ComputeStackSize(uint32_t requested) {
    return std::max(RoundUpToPage(requested), MinimumStackSize());
}

bool XMacTask_preemptive::_CreateThread() {
    const size_t stackSize = _ComputeStackSize(fTask->GetStackSize());
    const size_t page = PageSize();
    const size_t allocation = stackSize + page;
    void* memory = mmap(nullptr, allocation, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        ThrowLastPosixError();
        return false;
    }
    // The lowest page stays inaccessible so that an overflowing stack faults instead of writing on.
    if (mprotect(memory, page, PROT_NONE) != 0) {
        const int err = errno;
        munmap(memory, allocation);
        ThrowPosixError(err);
        return false;
    }
    fStackMemory = memory;
    fStackAllocationSize = allocation;
    fStackSize = uint32_t(stackSize);

    pthread_attr_t attributes;
    int err = pthread_attr_init(&attributes);
    if (err == 0) {
        err = pthread_attr_setstack(&attributes, static_cast<char*>(memory) + page, stackSize);
        if (err == 0)
            err = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
        if (err == 0)
            err = pthread_create(&fThread, &attributes, &XMacTask_preemptive::_ThreadProc, this);
        pthread_attr_destroy(&attributes);
    }
    if (err != 0) {
        ThrowPosixError(err);
        munmap(fStackMemory, fStackAllocationSize);
        fStackMemory = nullptr;
        fStackAllocationSize = 0;
        return false;
    }
    fThreadKnown = true;
    // The handshake: the thread reports its kernel id, the task's id, before waiting for its start.
    WaitSemaphore(&fReadySemaphore);
    return true;
}

void* XMacTask_preemptive::_ThreadProc(void* param) {
    auto* self = static_cast<XMacTask_preemptive*>(param);
    self->fSystemID = KernelThreadID();
    sem_post(&self->fReadySemaphore);

    WaitSemaphore(&self->fStartSemaphore);
    if (self->fCancelled.load() || self->fTask->GetState() != TS_STARTING)
        return nullptr;
    if (self->fFiberMode) {
        auto* data = new _FiberData;
        data->SetTask(self->fTask, self->fTask->GetID());
        self->fFiber = VMacFiber::ConvertThreadToFiber(data);
        self->fReturnTask = self->fTask;
    }
    self->_Run();
    return nullptr;
}

XMacTask_preemptive::~XMacTask_preemptive() {
    if (fThreadKnown && !fWrapsThread) {
        if (pthread_equal(pthread_self(), fThread)) {
            // Destroyed on its own thread, which runs on the stack about to be freed: the thread and
            // its stack are left to be joined and freed by another thread once it has ended.
            std::lock_guard<std::mutex> guard(sOrphanMutex);
            if (sOrphans == nullptr)
                sOrphans = new std::vector<Orphan>;
            sOrphans->push_back({fThread, fStackMemory, fStackAllocationSize});
            fStackMemory = nullptr;
        } else {
            fCancelled.store(true);
            sem_post(&fStartSemaphore);
            pthread_join(fThread, nullptr);
        }
    }
    if (fStackMemory != nullptr)
        munmap(fStackMemory, fStackAllocationSize);
    sem_destroy(&fStartSemaphore);
    sem_destroy(&fWakeSemaphore);
    sem_destroy(&fReadySemaphore);
    _ReapOrphans();
}

void XMacTask_preemptive::_ReapOrphans() {
    std::lock_guard<std::mutex> guard(sOrphanMutex);
    if (sOrphans == nullptr)
        return;
    const pthread_t self = pthread_self();
    for (auto it = sOrphans->begin(); it != sOrphans->end();) {
        if (pthread_equal(self, it->thread)) {
            ++it;
            continue;
        }
        if (pthread_tryjoin_np(it->thread, nullptr) == 0) {
            munmap(it->stack, it->size);
            it = sOrphans->erase(it);
        } else {
            ++it;
        }
    }
}

bool XMacTask_preemptive::Run() {
    if (!fThreadKnown || fWrapsThread)
        return false;
    sem_post(&fStartSemaphore);
    return true;
}

void XMacTask_preemptive::WakeUp() { sem_post(&fWakeSemaphore); }

void XMacTask_preemptive::Freeze() { WaitSemaphore(&fWakeSemaphore); }

void XMacTask_preemptive::Sleep(int32_t milliseconds) { TimedWaitSemaphore(&fWakeSemaphore, milliseconds); }

void XMacTask_preemptive::Exit(VTask*) {
    if (fFiber != nullptr && VMacFiber::GetCurrentFiber() == fFiber) {
        delete static_cast<_FiberData*>(fFiber->GetData());
        fFiber->SetData(nullptr);
    }
    fTask->_SetStateDead();
    // The task may be destroyed from now on; its destructor joins this thread, so nothing of the
    // task or of this object is touched after this point.
    pthread_exit(nullptr);
}

// ---- XMacTask_fiber --------------------------------------------------------------------------------

XMacTask_fiber::~XMacTask_fiber() = default;

bool XMacTask_fiber::Run() {
    VTask* current = VTask::GetCurrent();
    if (current == nullptr || VMacFiber::GetCurrentFiber() == nullptr)
        return false;
    const size_t stackSize = XMacTask_preemptive::_ComputeStackSize(fTask->GetStackSize());
    auto* data = new _FiberData;
    data->SetTask(fTask, fTask->GetID());
    VMacFiber* fiber = CreateFiberEx(0, uint32_t(stackSize), 0, &XMacTask_fiber::_ThreadProc, data);
    if (fiber == nullptr) {
        delete data;
        return false;
    }
    fStackSize = uint32_t(stackSize);
    XMacTask* callerPlatform = current->GetPlatformTask();
    fReturnTask = (callerPlatform != nullptr && callerPlatform->GetReturnTask() != nullptr)
                      ? callerPlatform->GetReturnTask()
                      : current;
    fFiber = fiber;
    SwitchToFiber(fiber);
    XMacTaskMgr::SetCurrentTaskKey(current);
    return true;
}

void XMacTask_fiber::_ThreadProc(void* fiberData) {
    auto* data = static_cast<_FiberData*>(fiberData);
    auto* platformTask = static_cast<XMacTask_fiber*>(data->fTask->GetPlatformTask());
    platformTask->_Run();
}

void XMacTask_fiber::WakeUp() {
    VInterlocked::Increment(&fWakeCounter);
    VTaskMgr::YieldNow();
}

void XMacTask_fiber::Freeze() {
    VTaskMgr::CurrentFiberWaitFlag(&fWakeCounter, VInterlocked::AtomicAdd(&fWakeCounter, 0));
}

void XMacTask_fiber::Sleep(int32_t milliseconds) {
    VTaskMgr::CurrentFiberWaitFlagWithTimeout(&fWakeCounter, VInterlocked::AtomicAdd(&fWakeCounter, 0), milliseconds);
}

void XMacTask_fiber::Exit(VTask* switchTo) {
    if (VMacFiber* self = VMacFiber::GetCurrentFiber()) {
        delete static_cast<_FiberData*>(self->GetData());
        self->SetData(nullptr);
    }
    if (switchTo == nullptr)
        switchTo = fReturnTask;
    VMacFiber* target = switchTo != nullptr && switchTo->GetPlatformTask() != nullptr
                            ? switchTo->GetPlatformTask()->GetFiber()
                            : nullptr;
    fTask->_SetStateDead();
    // From here on the task may be destroyed; the fiber's deletion ends this thread.
    VMacFiber::ExitToFiber(target);
}

} // namespace corv
