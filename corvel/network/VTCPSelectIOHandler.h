// VTCPSelectIOHandler: a task that waits for many sockets at once and serves their reads and watches.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/VTCPSelectAction.h"
#include "corvel/network/mac/XBsdSelectIO.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace corv {

class VSslDelegate;
class VTCPEndPoint;

/// What a select I/O handler offers its callers.
class CTCPSelectIOHandler {
public:
    /// A read action for the socket, read through `delegate` when not null (not owned).
    [[nodiscard]] virtual VError AddSocketForReading(int32_t socket, VSslDelegate* delegate) = 0;
    /// One read through the socket's read action, blocking the caller until it ends.
    [[nodiscard]] virtual VError Read(int32_t socket, char* buffer, uint32_t* ioLength, int32_t* outSystemResult,
                                      int32_t* outSystemError, uint32_t timeoutMs) = 0;
    [[nodiscard]] virtual VError RemoveSocketForReading(int32_t socket) = 0;
    /// A watch action for the socket, calling `callback` with the endpoint (retained) and the data.
    [[nodiscard]] virtual VError AddSocketForWatching(int32_t socket, VTCPEndPoint* endpoint, void* data,
                                                      TCPSelectWatchCallback callback) = 0;
    [[nodiscard]] virtual VError RemoveSocketForWatching(int32_t socket) = 0;
    /// Ends the handler's task.
    virtual void Stop() = 0;

protected:
    virtual ~CTCPSelectIOHandler();
};

/// A handler: the task "ServerNet select I/O handler", which waits in cycles of at most 100 ms for the
/// sockets of its actions and serves them in the order they were added; registrations, removals and
/// reads wake the wait at once. It holds at most kMaxActiveActions active actions, one per socket.
///
/// Actions are read and changed under the handler's lock, which the task holds while it serves them
/// (watch callbacks included; a callback may call back into the handler, which is re-entrant for its
/// task, but must not wait for a task that does). The lock is not held during the wait. Callers of
/// Read wait on the action's event, without the lock.
///
/// Errors: registration and removal codes (('srvr', 6, 7, 8, 10, 22)) are returned without pushing. A
/// read ends with data, or with ('srvr', 3) when the peer closed the connection, the socket was removed
/// or the handler stopped; ('srvr', 1) with the failing call's result and errno when the socket failed;
/// ('srvr', 17) when its deadline passed. A read action that ended in failure stays finished: a later
/// Read returns its error at once, until the socket is removed and added again.
class VTCPSelectIOHandler : public CTCPSelectIOHandler, public VTask {
public:
    /// The most actions a handler keeps active at once.
    static constexpr int32_t kMaxActiveActions = 2047;

    /// Created, not running: VTask::Run starts it.
    VTCPSelectIOHandler();
    VTCPSelectIOHandler(const VTCPSelectIOHandler&) = delete;
    VTCPSelectIOHandler& operator=(const VTCPSelectIOHandler&) = delete;

    /// ('srvr', 6) when the handler already holds an action of the socket, of either kind; ('srvr', 8)
    /// when it is full or stopped; ('srvr', 10) for a negative socket.
    [[nodiscard]] VError AddSocketForReading(int32_t socket, VSslDelegate* delegate) override;
    /// Arms the socket's read action with the buffer and the length (in: capacity; out: the bytes
    /// read, 0 on failure; left as given when the deadline passed, ('srvr', 17)) and a deadline
    /// `timeoutMs` from now (0: none), then waits until it ends.
    /// ('srvr', 7) when the socket has no read action; ('srvr', 6) when another read of it is pending;
    /// the stored error of a finished action at once; 0 at once for a length of 0. On failure the two
    /// out-parameters (when given) receive the failing call's result and error. A null length, or a
    /// null buffer for a length above 0: ('corv', 3) pushed.
    [[nodiscard]] VError Read(int32_t socket, char* buffer, uint32_t* ioLength, int32_t* outSystemResult,
                              int32_t* outSystemError, uint32_t timeoutMs) override;
    /// Removes the first action of the socket, of either kind; a read pending on it ends with
    /// ('srvr', 3) and length 0. ('srvr', 7) when the socket has none.
    [[nodiscard]] VError RemoveSocketForReading(int32_t socket) override;
    /// ('srvr', 22) when the handler already holds an action of the socket; otherwise as
    /// AddSocketForReading.
    [[nodiscard]] VError AddSocketForWatching(int32_t socket, VTCPEndPoint* endpoint, void* data,
                                              TCPSelectWatchCallback callback) override;
    [[nodiscard]] VError RemoveSocketForWatching(int32_t socket) override;
    /// Kills the task and wakes it; its loop ends at once, and every read still pending ends with
    /// ('srvr', 3).
    void Stop() override;
    /// Takes every action out and releases it on the calling thread (a read still pending ends with
    /// ('srvr', 3)), so that the endpoints watches hold are let go. Requires: the task has ended.
    void ReleaseActions();

    /// The actions of either kind that are active.
    int32_t GetActiveReadCount();
    /// The cycles whose wait found sockets ready.
    uint64_t GetCycleCount() const { return fCycleCount.load(); }

protected:
    /// Releases every action (a read still pending ends with ('srvr', 3)).
    ~VTCPSelectIOHandler() override;
    /// Waits 500 ms, then gives up the activity token.
    void DoInit() override;
    /// The cycles, until the task is dying.
    bool DoRun() override;
    /// Ends the reads still pending and refuses every later registration and read.
    void DoDeInit() override;

private:
    template <class Make> [[nodiscard]] VError _Add(int32_t socket, VError alreadyThere, Make make);
    [[nodiscard]] VError _Remove(int32_t socket);
    /// The first action of the socket, or null. Requires: the caller holds fLock.
    VTCPSelectAction* _Find(int32_t socket) const;
    /// Requires: the caller holds fLock.
    int32_t _CountActive() const;
    /// Ends every read still pending with `error`. Requires: the caller holds fLock.
    void _AbortPendingReads(VError error);
    /// One wait and the service of what it found.
    void _Cycle();

    std::vector<VRefPtr<VTCPSelectAction>> fActions;
    VCriticalSection fLock;
    XBsdSelectIO fPoller;
    /// The descriptors of the current wait; only the task touches it.
    std::vector<XBsdSelectIO::Entry> fEntries;
    /// The number of the current wait. Changed under fLock.
    uint64_t fWaitCount = 0;
    std::atomic<uint64_t> fCycleCount{0};
    /// Set when the loop has ended. Changed under fLock.
    bool fStopped = false;
};

} // namespace corv
