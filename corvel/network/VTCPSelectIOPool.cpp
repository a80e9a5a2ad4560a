// VTCPSelectIOPool: the choice of a handler for a socket, and the handlers' end.
#include "corvel/network/VTCPSelectIOPool.h"

#include "corvel/kernel/VError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/VTCPSelectIOHandler.h"

namespace corv {

namespace {

/// How long Close waits for one handler's task to end.
constexpr int32_t kStopWaitMs = 2000;

} // namespace

VTCPSelectIOPool::VTCPSelectIOPool() = default;

VTCPSelectIOPool::~VTCPSelectIOPool() {
    Close();
    for (VTCPSelectIOHandler* handler : fStopped)
        handler->Release();
}

VTCPSelectIOHandler* VTCPSelectIOPool::AddSocketForReading(VTCPEndPoint* endpoint, VError& ioError) {
    return _AddSocket(endpoint, nullptr, nullptr, ioError);
}

VTCPSelectIOHandler* VTCPSelectIOPool::AddSocketForWatching(VTCPEndPoint* endpoint, void* data,
                                                            TCPSelectWatchCallback callback, VError& ioError) {
    return _AddSocket(endpoint, data, callback, ioError);
}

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
    ioError = offer(made);
    fHandlers.push_back(made);
    return made;
}

VError VTCPSelectIOPool::Close() {
    std::vector<VTCPSelectIOHandler*> stopping;
    {
        StLocker locker(&fLock);
        stopping.swap(fHandlers);
    }
    for (VTCPSelectIOHandler* handler : stopping)
        handler->Stop();
    for (VTCPSelectIOHandler* handler : stopping)
        handler->WaitForDeath(kStopWaitMs);
    StLocker locker(&fLock);
    fStopped.insert(fStopped.end(), stopping.begin(), stopping.end());
    return VE_OK;
}

} // namespace corv
