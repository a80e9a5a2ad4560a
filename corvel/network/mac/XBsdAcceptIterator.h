// XBsdAcceptIterator: waits on several listening sockets at once and hands out their connections.
#pragma once

#include "corvel/kernel/VObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corv {

class XBsdTCPSocket;

/// Listening sockets watched together. One wait finds every socket with a connection waiting; the
/// following calls hand those connections out one at a time, in the order the sockets were added,
/// before the next wait. The sockets are borrowed, not owned. Used by one task; takes no lock.
class XBsdAcceptIterator : public VObject {
public:
    XBsdAcceptIterator();
    ~XBsdAcceptIterator() override;
    XBsdAcceptIterator(const XBsdAcceptIterator&) = delete;
    XBsdAcceptIterator& operator=(const XBsdAcceptIterator&) = delete;

    /// Appends a listening socket and forgets the last wait's result. ('corv', 3), not pushed, for null.
    [[nodiscard]] VError AddServiceSocket(XBsdTCPSocket* socket);
    /// Forgets every socket and the last wait's result.
    [[nodiscard]] VError ClearServiceSockets();

    /// The next connection: from the last wait while it has sockets left to examine (then
    /// *outFromEarlierWait is true), else after a new wait of at most `timeoutMs`. 0 with the new
    /// socket (owned by the caller) in *outSocket, or with null when the socket found ready had no
    /// connection to give, or nothing was left of the last wait. ('srvr', 50), not pushed, for a
    /// negative time-out or when the wait found nothing; ('corv', 3) pushed for null out-pointers or no
    /// socket to watch; a failed wait pushes and returns ('POSX', errno).
    [[nodiscard]] VError GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t timeoutMs, bool* outFromEarlierWait);
    /// The same, waiting anew when what was left of the last wait gave no connection.
    [[nodiscard]] VError GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t timeoutMs);

private:
    /// The first socket at or after the cursor that the last wait found ready, accepted.
    XBsdTCPSocket* _AcceptFromCursor();

    std::vector<XBsdTCPSocket*> fSockets;
    /// Which sockets the last wait found ready, by position.
    std::vector<bool> fReady;
    /// The next position to examine; fSockets.size() when nothing of the last wait is left.
    size_t fCursor = 0;
};

} // namespace corv
