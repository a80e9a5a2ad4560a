// The lock of the calls on one connection (its statements and descriptors with it) or on one environment, and the
// store of such locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

/// One holder at a time, the others waiting in turn; not re-entrant: its holder never takes it again.
///
/// A count of the threads that hold the lock or wait for it, less one (-1: free). Taken and given up while no other
/// thread wants it, it costs one locked add and one locked subtract, with no call: the calls that take it are one a
/// row in a fetch, five a row in a read of columns. A thread that finds it held stays counted and sleeps on a mutex
/// and a condition variable until the holder that gives the lock up hands it over, one turn for each waiter counted:
/// the waiters take it in turn, before any thread that comes after them.
///
/// Locks come from Make and go back as their owner goes, and are never freed while the process runs: a thread that
/// found a handle live and waits for its lock while another thread frees the handle (and gives its lock back) still
/// waits on a lock, takes it in the end, finds the handle gone and gives the lock up, whoever holds it since.
class HandleLock {
public:
    HandleLock() = default;
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    /// Takes the lock, waiting while another thread holds it.
    void Lock() {
        // The increment and the decrement are sequentially consistent: on this processor a locked instruction either
        // way, which the compiler tests by its flags alone.
        if (__builtin_expect(++fCount != 0, 0))
            _WaitForTurn();
    }
    /// Gives the lock up, to the next waiter when one waits. Requires: the calling thread holds it.
    void Unlock() {
        if (__builtin_expect(--fCount >= 0, 0))
            _HandOver();
    }

    /// Gives a lock back for a later Make (null: nothing); it stays where it is, and a thread that holds it still
    /// gives it up.
    static void GiveBack(HandleLock* lock) noexcept;
    struct GiveBackDeleter {
        void operator()(HandleLock* lock) const noexcept { GiveBack(lock); }
    };
    /// A lock and its owner's hold on it, given back as it goes.
    using Owned = std::unique_ptr<HandleLock, GiveBackDeleter>;
    /// The lock of a new handle: one given back before (which a thread that found its handle gone may still hold
    /// for a moment), else a new one.
    static Owned Make();

private:
    /// Lock of a lock found held: sleeps until a turn is handed over, and takes it.
    [[gnu::cold]] void _WaitForTurn();
    /// Unlock of a lock that a thread waits for: hands a turn over and wakes a waiter.
    [[gnu::cold]] void _HandOver();

    /// The threads that hold the lock or wait for it, less one.
    std::atomic<int32_t> fCount{-1};
    /// Guards fTurns, the turns handed over and not taken yet, on which the waiters sleep.
    std::mutex fSleep;
    std::condition_variable fWoken;
    int32_t fTurns = 0;
    /// The next lock given back after this one, while this one is given back (the store's list, which allocates
    /// nothing).
    HandleLock* fNextGivenBack = nullptr;
};
