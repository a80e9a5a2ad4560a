// The lock of the calls on one connection or environment, and the store of such locks.
#include "driver/handles/HandleLock.h"

#include <new>
#include <vector>

namespace {

/// The locks given back, for Make, and their guard. Neither is ever destroyed: a lock given back stays
/// reachable, also while the process exits.
std::mutex& StoreMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<HandleLock*>& GivenBack() {
    static auto* locks = new std::vector<HandleLock*>;
    return *locks;
}

} // namespace

void HandleLock::_WaitForTurn() {
    std::unique_lock<std::mutex> sleep(fSleep);
    fWoken.wait(sleep, [this] { return fTurns > 0; });
    --fTurns;
}

void HandleLock::_HandOver() {
    {
        const std::lock_guard<std::mutex> sleep(fSleep);
        ++fTurns;
    }
    // The lock is never freed: the waker may go on after the guard.
    fWoken.notify_one();
}

HandleLock* HandleLock::Make() {
    {
        const std::lock_guard<std::mutex> guard(StoreMutex());
        std::vector<HandleLock*>& locks = GivenBack();
        if (!locks.empty()) {
            HandleLock* lock = locks.back();
            locks.pop_back();
            return lock;
        }
    }
    return new HandleLock;
}

void HandleLock::GiveBack(HandleLock* lock) noexcept {
    if (lock == nullptr)
        return;
    const std::lock_guard<std::mutex> guard(StoreMutex());
    try {
        GivenBack().push_back(lock);
    } catch (const std::bad_alloc&) {
        // Without room in the store the lock is kept nowhere: it stays where it is all the same.
    }
}
