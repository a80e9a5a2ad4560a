// Test support: a loopback port on which nothing listens, held for the test so that no other test can take it.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corv::test {

/// A loopback port on which nothing listens for as long as the object lives: bound, never listening, so that
/// connections to it are refused. (A listener's port closed again can be taken by a test running beside.)
class ClosedPort {
public:
    explicit ClosedPort(int family = AF_INET) {
        fFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            size = sizeof in6;
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(address);
            in4.sin_family = AF_INET;
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof in4;
        }
        if (fFd < 0 || ::bind(fFd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        fPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~ClosedPort() {
        if (fFd >= 0)
            ::close(fFd);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    /// The port; 0 when none could be bound.
    uint16_t GetPort() const { return fPort; }

private:
    int fFd = -1;
    uint16_t fPort = 0;
};

} // namespace corv::test
