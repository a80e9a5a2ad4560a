// XBsdAcceptIterator over poll().
#include "corvel/network/mac/XBsdAcceptIterator.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/mac/XMacError.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include <cerrno>
#include <poll.h>

namespace corv {

XBsdAcceptIterator::XBsdAcceptIterator() = default;

XBsdAcceptIterator::~XBsdAcceptIterator() = default;

// Setting the cursor to the end drops connections still to be handed out from the last wait, so
// the next call polls with the new socket included. The caller must keep the socket alive while it
// is listed.
VError XBsdAcceptIterator::AddServiceSocket(XBsdTCPSocket* socket) {
    if (socket == nullptr)
        return VE_NET_INVALID_ARGUMENT;
    fSockets.push_back(socket);
    fCursor = fSockets.size();
    return VE_OK;
}

VError XBsdAcceptIterator::ClearServiceSockets() {
    fSockets.clear();
    fReady.clear();
    fCursor = 0;
    return VE_OK;
}

// The cursor moves on before the accept, so each ready socket is tried once per wait, even when
// Accept gives null. With sockets 0 and 2 of three ready, the first call accepts from 0 and the
// next skips 1 and accepts from 2.
XBsdTCPSocket* XBsdAcceptIterator::_AcceptFromCursor() {
    while (fCursor < fSockets.size()) {
        const size_t position = fCursor++;
        if (position < fReady.size() && fReady[position])
            return fSockets[position]->Accept(0);
    }
    return nullptr;
}

VError XBsdAcceptIterator::GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t timeoutMs,
                                                 bool* outFromEarlierWait) {
    if (outSocket == nullptr || outFromEarlierWait == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    *outSocket = nullptr;
    *outFromEarlierWait = true;
    // Tested before the leftovers of the last wait, so a negative time-out returns none of them
    // and leaves the cursor where it was.
    if (timeoutMs < 0)
        return VE_SRVR_TIMEOUT;
    // This branch never blocks. It may give VE_OK with null, when no position from the cursor on
    // was ready.
    if (fCursor < fSockets.size()) {
        *outSocket = _AcceptFromCursor();
        return VE_OK;
    }
    *outFromEarlierWait = false;
    if (fSockets.empty())
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    std::vector<pollfd> watched(fSockets.size());
    for (size_t i = 0; i < fSockets.size(); ++i)
        watched[i] = {fSockets[i]->GetRawSocket(), POLLIN, 0};
    const uint32_t start = VSystem::GetCurrentTime();
    int ready;
    for (;;) {
        // The time left, measured by difference so that a wrapping clock does no harm.
        const uint32_t spent = VSystem::_DeltaCount(start, VSystem::GetCurrentTime());
        // A poll restarted after a signal gets only the rest: with 1000 ms asked and 300 spent it
        // waits 700. Once the time is used up, 0 makes it a plain check.
        const int left = spent >= uint32_t(timeoutMs) ? 0 : int(uint32_t(timeoutMs) - spent);
        ready = poll(watched.data(), nfds_t(watched.size()), left);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return ThrowLastPosixError();
    if (ready == 0)
        return VE_SRVR_TIMEOUT;
    fReady.assign(fSockets.size(), false);
    // poll also reports errors and hang-ups that were not asked for. They count as ready, so
    // Accept is tried on such a socket as well.
    for (size_t i = 0; i < fSockets.size(); ++i)
        fReady[i] = watched[i].revents != 0;
    fCursor = 0;
    *outSocket = _AcceptFromCursor();
    return VE_OK;
}

VError XBsdAcceptIterator::GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t timeoutMs) {
    if (outSocket == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    bool fromEarlierWait = false;
    // Suppose only socket 0 of three was ready and has been served: this call then finds nothing
    // at 1 and 2, leaves the cursor at the end and returns null, so the second call polls with the
    // full time-out. There is at most one such repeat.
    VError error = GetNewConnectedSocket(outSocket, timeoutMs, &fromEarlierWait);
    if (error == VE_OK && *outSocket == nullptr && fromEarlierWait)
        error = GetNewConnectedSocket(outSocket, timeoutMs, &fromEarlierWait);
    return error;
}

} // namespace corv
