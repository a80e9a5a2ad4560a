// VTCPSelectIOPool: hands sockets to select I/O handlers, starting a new handler when every one refuses.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/network/VTCPSelectAction.h"

#include <cstdint>
#include <vector>

namespace corv {

class VTCPEndPoint;
class VTCPSelectIOHandler;

/// The handlers of a set of endpoints. A socket is offered to each handler in the order they were made;
/// when none takes it (every one full, or already holding that socket), a new handler is made and
/// started. The pool owns its handlers: Close stops them, and they are freed with the pool, so that a
/// handler an endpoint still knows stays valid while the endpoint holds the pool.
///
/// Reference-counted: a new pool has the count 1, its creator's. The lock guards the handler list only.
///
/// A watch holds its endpoint, which holds its pool, which owns the handler holding the watch. The ring is
/// broken at two places: the endpoint's Close (and ForceClose, and DisableReadCallback) takes its watch
/// out, and the pool's Close, once a handler's task has ended, releases that handler's actions on the
/// caller's thread, letting go the endpoints that only a watch still held. A pool whose last reference goes
/// on one of its own handlers' tasks (an endpoint let go inside a watch callback) does not free that handler
/// under its running task: the handler is retired, and freed by a later pool once its task has ended.
class VTCPSelectIOPool : public IRefCountable {
public:
    VTCPSelectIOPool();
    VTCPSelectIOPool(const VTCPSelectIOPool&) = delete;
    VTCPSelectIOPool& operator=(const VTCPSelectIOPool&) = delete;

    /// Registers the endpoint's socket for reading (through its TLS delegate when it has one) with a
    /// handler and returns that handler. The caller sets `ioError` to 0 first: a new handler's refusal
    /// is stored there (the handler is returned all the same), a socket below 0 gives ('srvr', 10), and
    /// a handler that cannot be started ('corv', 4) pushed; null is returned for these. A null endpoint
    /// pushes ('srvr', 16) and ('srvr', 9) and leaves `ioError` as it was.
    VTCPSelectIOHandler* AddSocketForReading(VTCPEndPoint* endpoint, VError& ioError);
    /// The same for a watch with the callback and its data.
    VTCPSelectIOHandler* AddSocketForWatching(VTCPEndPoint* endpoint, void* data, TCPSelectWatchCallback callback,
                                              VError& ioError);
    /// Stops every handler (waiting a little for each task to end) and forgets them for registration;
    /// the actions of those whose task ended are released, the handlers are freed with the pool. Returns 0.
    [[nodiscard]] VError Close();

protected:
    /// Close, then frees the handlers.
    ~VTCPSelectIOPool() override;

private:
    /// Frees the retired handlers whose task has ended (never the calling task's own).
    static void _ReapRetiredHandlers();

    VTCPSelectIOHandler* _AddSocket(VTCPEndPoint* endpoint, void* data, TCPSelectWatchCallback callback,
                                    VError& ioError);

    /// The handlers taking registrations, in creation order; the pool holds one reference on each.
    std::vector<VTCPSelectIOHandler*> fHandlers;
    /// The handlers Close stopped, still referenced until the pool goes.
    std::vector<VTCPSelectIOHandler*> fStopped;
    VCriticalSection fLock;
};

} // namespace corv
