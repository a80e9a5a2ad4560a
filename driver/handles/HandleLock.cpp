// The lock of the calls on one connection or environment, and the store of such locks.
#include "driver/handles/HandleLock.h"

namespace {

/// The lock given back last (the others after it through fNextGivenBack), and their guard (constant-initialised and
/// never destroyed: locks are given back while the process exits too). The locks given back stay reachable.
std::mutex sStoreMutex;
HandleLock* sGivenBack = nullptr;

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

HandleLock::Owned HandleLock::Make() {
    {
        const std::lock_guard<std::mutex> guard(sStoreMutex);
        if (HandleLock* lock = sGivenBack) {
            sGivenBack = lock->fNextGivenBack;
            lock->fNextGivenBack = nullptr;
            return Owned(lock);
        }
    }
    return Owned(new HandleLock);
}

void HandleLock::GiveBack(HandleLock* lock) noexcept {
    if (lock == nullptr)
        return;
    const std::lock_guard<std::mutex> guard(sStoreMutex);
    lock->fNextGivenBack = sGivenBack;
    sGivenBack = lock;
}
