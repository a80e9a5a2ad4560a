// Shared pieces of the network tests: the started library, the error stack, the IP policy and loopback peers.
#pragma once

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/mac/XBsdTCPSocket.h"
#include "corvel/text/VString.h"

#include "tests/support/ClosedPort.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace corv::test {

constexpr VError PosixCode(int err) { return MakeVError(FourCC("POSX"), err); }

/// How much later than its limit a timed-out wait may end on a loaded machine; a wait that ends later overran it.
constexpr int32_t kLateWaitMarginMs = 1500;

/// The library is started for each test: a process object exists, the test's thread is the main task,
/// and the network manager is initialised as the driver does it (no handler, policy 3).
class NetFixture : public StartedLibraryTest {
protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        VServerNetManager::Init(nullptr, IP_POLICY_V6_WITH_V4_FALLBACK);
    }
    void TearDown() override {
        VTask::FlushErrors();
        VServerNetManager::DeInit();
        StartedLibraryTest::TearDown();
    }
};

/// Sets the network manager's policy for a scope by starting it afresh with that policy, and restores
/// the previous one. Requires: the caller is the only thread using the manager.
class StIpPolicy {
public:
    explicit StIpPolicy(IpPolicy policy) : fSaved(VServerNetManager::Get()->GetIpPolicy()) { Force(policy); }
    ~StIpPolicy() { Force(fSaved); }
    StIpPolicy(const StIpPolicy&) = delete;
    StIpPolicy& operator=(const StIpPolicy&) = delete;

    static void Force(IpPolicy policy) {
        while (VServerNetManager::Get()->GetInitCount() > 0)
            VServerNetManager::DeInit();
        VServerNetManager::Init(nullptr, policy);
    }

private:
    IpPolicy fSaved;
};

/// The loopback address of a family with a port into `outAddress`; its length.
inline socklen_t LoopbackAddress(int family, int port, sockaddr_storage& outAddress) {
    outAddress = {};
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&outAddress);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(uint16_t(port));
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&outAddress);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(uint16_t(port));
    return sizeof(sockaddr_in);
}

/// A plain client of the test's own, connected to a loopback port of a family; -1 when it is refused.
inline int ConnectToLoopback(int family, int port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address;
    const socklen_t length = LoopbackAddress(family, port, address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// A listening TCP socket on the loopback address of a family, on a port the system chooses.
class LoopbackListener {
public:
    /// On `port`, or on one the system chooses for 0.
    explicit LoopbackListener(int family = AF_INET, int backlog = 16, int port = 0) : fFamily(family) {
        fSocket = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_storage address;
        socklen_t length = LoopbackAddress(family, port, address);
        if (bind(fSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fSocket, backlog) != 0) {
            close(fSocket);
            fSocket = -1;
            return;
        }
        getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    ~LoopbackListener() {
        if (fSocket != -1)
            close(fSocket);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool IsValid() const { return fSocket != -1; }
    int GetPort() const { return fPort; }
    /// The next connection, waited for at most `timeoutMs`; -1 when none came.
    int Accept(int timeoutMs = 10000) {
        pollfd watched = {fSocket, POLLIN, 0};
        if (poll(&watched, 1, timeoutMs) != 1)
            return -1;
        return accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
    }
    /// Closes the listener, so that its port refuses connections.
    void Stop() {
        if (fSocket != -1)
            close(fSocket);
        fSocket = -1;
    }

    int GetFamily() const { return fFamily; }

private:
    int fFamily;
    int fSocket = -1;
    int fPort = 0;
};

/// Closes a socket that is still open, then deletes it, as an owner must.
struct SocketCloser {
    void operator()(XBsdTCPSocket* socket) const {
        if (socket->GetRawSocket() != -1)
            (void)socket->Close(false);
        delete socket;
    }
};
using SocketPtr = std::unique_ptr<XBsdTCPSocket, SocketCloser>;

/// Writes all of `data` to a descriptor of the test's own peer; false when it cannot.
inline bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

/// Reads from a descriptor of the test's own peer until `count` bytes came, the stream ended or
/// `timeoutMs` passed without data.
inline std::string ReceiveUpTo(int fd, size_t count, int timeoutMs = 10000) {
    std::string received;
    while (received.size() < count) {
        pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, timeoutMs) != 1)
            break;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), count - received.size()), 0);
        if (got <= 0)
            break;
        received.append(buffer, size_t(got));
    }
    return received;
}

/// Makes the peer's end reset the connection when closed (SO_LINGER with a zero time), then closes it.
inline void ResetAndClose(int fd) {
    const linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(fd);
}

} // namespace corv::test
