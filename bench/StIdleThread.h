// A second, idle thread for a benchmark's process: the C library leaves out the atomic instructions of its locks
// while a process has a single thread, and the benchmarks measure the locks as they run in an application with
// threads of its own (the driver starts none).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corv::bench {

/// Starts a thread that waits, doing nothing, until the object goes.
class StIdleThread {
public:
    StIdleThread()
        : fThread([this] {
              std::unique_lock<std::mutex> lock(fMutex);
              fChanged.wait(lock, [this] { return fStop; });
          }) {}
    ~StIdleThread() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        fChanged.notify_one();
        fThread.join();
    }
    StIdleThread(const StIdleThread&) = delete;
    StIdleThread& operator=(const StIdleThread&) = delete;

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fStop = false;
    std::thread fThread;
};

} // namespace corv::bench
