// The marks of a statement's calls for a cancel from another thread: whether a call of the application is under way,
// and the cancel request that ends its waits for the server.
#pragma once

#include <atomic>

/// Whether a call is under way on a statement, and the cancel request its waits read: the parent connection's, or one
/// of its own for a statement without a connection. Only Cancel may come from another thread.
class CallMarks {
public:
    CallMarks() = default;
    CallMarks(const CallMarks&) = delete;
    CallMarks& operator=(const CallMarks&) = delete;

    /// The calls' waits read the connection's cancel request from now on.
    void UseCancelRequest(std::atomic<bool>& request) { fCancelRequest = &request; }

    /// Marks the start and the end of a call of the application; a cancel asked for before the call began is
    /// forgotten.
    ///
    /// Every call of a statement passes here: the marks are a release store each (a plain store on this
    /// processor), which Cancel reads with acquire order, and the cancel request is written only when it is set.
    /// A sequentially consistent store is a locked instruction, which would make SQLFetch and SQLGetData a fifth
    /// dearer; release and acquire are all that the cancel needs: a cancel that saw the mark reaches the call's waits.
    void Begin() {
        if (fCancelRequest->load(std::memory_order_relaxed))
            fCancelRequest->store(false);
        fInCall.store(true, std::memory_order_release);
    }
    void End() { fInCall.store(false, std::memory_order_release); }

    /// When a call is under way, sets the cancel request and answers true; false when none is. Thread-safe.
    bool Cancel();

private:
    /// Whether a call of the application is under way (read by Cancel from another thread).
    std::atomic<bool> fInCall{false};
    /// The request of a statement without a connection.
    std::atomic<bool> fOwnCancel{false};
    std::atomic<bool>* fCancelRequest = &fOwnCancel;
};
