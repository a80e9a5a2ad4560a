// The marks of a statement's calls for a cancel from another thread: whether a call of the application is under way,
// and whether a cancel asked its waits for the server to end.
#pragma once

#include <atomic>
#include <cstdint>

/// One word that the statement's calls mark, that a cancel from another thread sets while a call is under way, and
/// that the channel's waits for the call's replies read and take back (the request buffer carries it to them).
class CallMarks {
public:
    CallMarks() = default;
    CallMarks(const CallMarks&) = delete;
    CallMarks& operator=(const CallMarks&) = delete;

    /// Marks the start and the end of a call of the application: a release store each (a plain store on this
    /// processor), which Cancel's compare-exchange reads. A cancel lands only while the mark says that a call is under
    /// way, so that none is left over for the next call to forget.
    void Begin() { fWord.store(kInCall, std::memory_order_release); }
    void End() { fWord.store(kIdle, std::memory_order_release); }

    /// When a call is under way, asks its waits to end and answers true (also when a cancel asked it already); false
    /// when none is. Thread-safe. A cancel never reaches a call of another statement.
    bool Cancel();
    /// The wait's look: true, once for each cancel, when one asked the call's waits to end.
    bool TakeCancel() {
        if (__builtin_expect(fWord.load(std::memory_order_relaxed) != kCancelled, 1))
            return false;
        int32_t expected = kCancelled;
        return fWord.compare_exchange_strong(expected, kInCall, std::memory_order_acquire);
    }

private:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kInCall = 1;
    static constexpr int32_t kCancelled = 2;

    std::atomic<int32_t> fWord{kIdle};
};
