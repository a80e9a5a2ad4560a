// VTCPSelectIOPool: the choice of a handler for a socket, and the handlers' end.
#include "corvel/network/VTCPSelectIOPool.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/VTCPSelectIOHandler.h"

#include <mutex>
#include <vector>

namespace corv {

namespace {

/// How long Close waits for one handler's task to end.
constexpr int32_t kStopWaitMs = 2000;

/// The handlers whose pool went on their own task, kept until their task has ended. Never destroyed, so that
/// handlers still retired when the process ends stay reachable.
std::mutex& RetiredLock() {
    // The static is made on first use, and the language lets several tasks arrive here at once and
    // still makes only one mutex.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::vector<VTCPSelectIOHandler*>& Retired() {
    static auto* retired = new std::vector<VTCPSelectIOHandler*>();
    return *retired;
}

} // namespace

// Creating a pool is one of the two moments when retired handlers are freed; the other is the end
// of a pool's destructor.
VTCPSelectIOPool::VTCPSelectIOPool() { _ReapRetiredHandlers(); }

// Close moves whatever is still registered into fStopped, so after it that list holds each handler
// on which this pool still owes a Release, those of earlier Close calls included.
VTCPSelectIOPool::~VTCPSelectIOPool() {
    (void)Close();
    const VTask* current = VTask::GetCurrent();
    for (VTCPSelectIOHandler* handler : fStopped) {
        // When the pool ends on this handler's own task, a Release could free the object whose
        // code is still running. The pool's reference passes to the retired list instead, and a
        // later reap gives it back.
        if (handler == current) {
            std::lock_guard<std::mutex> lock(RetiredLock());
            Retired().push_back(handler);
        } else {
            handler->Release();
        }
    }
    // A handler retired just above is the current task, so this pass skips it and frees only those
    // left behind earlier whose task has ended.
    _ReapRetiredHandlers();
}

void VTCPSelectIOPool::_ReapRetiredHandlers() {
    const VTask* current = VTask::GetCurrent();
    std::vector<VTCPSelectIOHandler*> ended;
    {
        std::lock_guard<std::mutex> lock(RetiredLock());
        std::vector<VTCPSelectIOHandler*>& retired = Retired();
        for (auto it = retired.begin(); it != retired.end();) {
            if (*it != current && (*it)->GetState() == TS_DEAD) {
                ended.push_back(*it);
                // erase returns the element after the removed one, so the iterator advances by
                // itself only in the other branch.
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The releases wait until the lock is gone: the mutex is not recursive, so a release that led
    // back to the retired list would block on itself.
    for (VTCPSelectIOHandler* handler : ended)
        handler->Release();
}

VTCPSelectIOHandler* VTCPSelectIOPool::AddSocketForReading(VTCPEndPoint* endpoint, VError& ioError) {
    return _AddSocket(endpoint, nullptr, nullptr, ioError);
}

VTCPSelectIOHandler* VTCPSelectIOPool::AddSocketForWatching(VTCPEndPoint* endpoint, void* data,
                                                            TCPSelectWatchCallback callback, VError& ioError) {
    return _AddSocket(endpoint, data, callback, ioError);
}

// The first handler that answers VE_OK ends the search, and refusals by existing handlers never
// reach ioError. The lock is held from the search to the insertion, so two callers cannot both
// miss a handler that one of them is just adding.
VTCPSelectIOHandler* VTCPSelectIOPool::_AddSocket(VTCPEndPoint* endpoint, void* data, TCPSelectWatchCallback callback,
                                                  VError& ioError) {
    if (endpoint == nullptr) {
        ServerNetTools::ThrowNetError(VE_SRVR_NO_ENDPOINT);
        ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
        return nullptr;
    }
    const int32_t socket = endpoint->GetRawSocket();
    if (socket < 0) {
        ioError = VE_SRVR_ENDPOINT_UNUSABLE;
        return nullptr;
    }
    VSslDelegate* delegate = endpoint->GetSSLDelegate();
    const auto offer = [&](VTCPSelectIOHandler* handler) {
        return callback != nullptr ? handler->AddSocketForWatching(socket, endpoint, data, callback)
                                   : handler->AddSocketForReading(socket, delegate);
    };
    StLocker locker(&fLock);
    for (VTCPSelectIOHandler* handler : fHandlers) {
        if (offer(handler) == VE_OK)
            return handler;
    }
    auto* made = new VTCPSelectIOHandler();
    if (!made->Run()) {
        made->Release();
        ioError = _ThrowError(VE_CANNOT_INITIALIZE);
        return nullptr;
    }
    // The new handler joins the list even when it refuses the socket: its task is already running,
    // and Close can only stop handlers it finds there.
    ioError = offer(made);
    fHandlers.push_back(made);
    return made;
}

// The list is emptied under the lock but the handlers are stopped outside it, so registration is
// not blocked during the waits. A second call finds only handlers made since the first.
VError VTCPSelectIOPool::Close() {
    std::vector<VTCPSelectIOHandler*> stopping;
    {
        StLocker locker(&fLock);
        stopping.swap(fHandlers);
    }
    // Every handler is told to stop before the first wait, so their tasks wind down side by side.
    // With three handlers the waits add up to 6000 ms at worst.
    for (VTCPSelectIOHandler* handler : stopping)
        handler->Stop();
    for (VTCPSelectIOHandler* handler : stopping) {
        handler->WaitForDeath(kStopWaitMs);
        // Nothing serves the actions of an ended task any more: the endpoints its watches hold are let go.
        if (handler->GetState() == TS_DEAD)
            handler->ReleaseActions();
    }
    StLocker locker(&fLock);
    // Handlers whose task outlived the wait are kept here too, so their pointers stay valid until
    // the pool goes.
    fStopped.insert(fStopped.end(), stopping.begin(), stopping.end());
    return VE_OK;
}

} // namespace corv
