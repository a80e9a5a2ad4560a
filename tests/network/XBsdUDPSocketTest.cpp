// Datagram sockets: broadcast sockets on loopback, empty datagrams, multicast groups under the IP policies.
#include "corvel/network/mac/XBsdUDPSocket.h"

#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace corv::test {
namespace {

struct UDPCloser {
    void operator()(XBsdUDPSocket* socket) const {
        if (socket->GetRawSocket() != -1)
            (void)socket->Close();
        delete socket;
    }
};
using UDPPtr = std::unique_ptr<XBsdUDPSocket, UDPCloser>;

/// A port no one uses right now, for a broadcast socket to bind.
int FreeUDPPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

/// Waits for the socket to become readable; whether it did within the time.
bool WaitReadable(const XBsdUDPSocket& socket, int timeoutMs = 5000) {
    pollfd watched = {socket.GetRawSocket(), POLLIN, 0};
    return poll(&watched, 1, timeoutMs) == 1;
}

using UDPSocketTest = NetFixture;

TEST_F(UDPSocketTest, ABroadcastSocketReceivesDatagramsWithTheirSenderEmptyOnesIncluded) {
    const int port = FreeUDPPort();
    UDPPtr receiver(XBsdUDPSocket::NewBroadcastSock(VString(), port));
    ASSERT_NE(receiver, nullptr);
    UDPPtr sender(XBsdUDPSocket::NewBroadcastSock(VString(), FreeUDPPort()));
    ASSERT_NE(sender, nullptr);
    const VNetAddress destination(VString("127.0.0.1"), port);
    struct Row {
        const char* fName;
        std::string fData;
    };
    const Row rows[] = {{"some bytes", "datagram"}, {"an empty datagram", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_EQ(sender->Write(row.fData.data(), uint32_t(row.fData.size()), destination), VE_OK);
        ASSERT_TRUE(WaitReadable(*receiver));
        char buffer[64];
        uint32_t length = sizeof(buffer);
        VNetAddress from;
        EXPECT_EQ(receiver->Read(buffer, &length, &from), VE_OK);
        EXPECT_EQ(std::string(buffer, length), row.fData);
        EXPECT_EQ(UTF8(from.GetIP()), "127.0.0.1");
    }
    // The socket does not block: nothing more has come.
    char buffer[8];
    uint32_t length = sizeof(buffer);
    StErrorContextInstaller errors;
    EXPECT_EQ(receiver->Read(buffer, &length), VE_SRVR_WOULD_BLOCK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(receiver->Read(nullptr, &length), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(sender->Write(nullptr, 0, destination), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(InnermostCodes(), std::vector<VError>(2, VE_NET_INVALID_ARGUMENT));
}

TEST_F(UDPSocketTest, AClosedSocketIsGoneForReadsAndWrites) {
    UDPPtr socket(XBsdUDPSocket::NewBroadcastSock(VString(), FreeUDPPort()));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Close(), VE_OK);
    EXPECT_EQ(socket->GetRawSocket(), -1);
    StErrorContextInstaller errors;
    char buffer[4];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(socket->Read(buffer, &length), VE_SRVR_SOCKET_GONE);
    EXPECT_EQ(socket->Write("x", 1, VNetAddress(VString("127.0.0.1"), 9)), VE_SRVR_SOCKET_GONE);
    // The second failure finds its code on the stack already and adds nothing.
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{PosixCode(EBADF), VE_SRVR_SOCKET_GONE}));
}

TEST_F(UDPSocketTest, AMulticastGroupMustSuitThePolicyAndHaveAnInterface) {
    {
        // Policy 3 lists IPv6: an IPv4 group suits neither way.
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        // Dropped afterwards, so that the next failure's code is not found on the stack already.
        StErrorContextInstaller errors(false, true);
        EXPECT_EQ(XBsdUDPSocket::NewMulticastSock(VString("239.1.2.3"), FreeUDPPort()), nullptr);
        EXPECT_EQ(InnermostCodes(), (std::vector<VError>{VE_NET_INVALID_ARGUMENT, VE_SRVR_MULTICAST_FAILED}));
    }
    {
        // An IPv6 group needs an interface with a global IPv6 address.
        StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
        VNetAddressList interfaces;
        (void)interfaces.FromLocalInterfaces(IP_FAMILY_V6);
        bool global = false;
        for (const VNetAddress& address : interfaces)
            global = global || (!address.IsLocal() && !address.IsLoopBack());
        StErrorContextInstaller errors(false, true);
        UDPPtr socket(XBsdUDPSocket::NewMulticastSock(VString("ff15::1234"), FreeUDPPort()));
        if (global) {
            EXPECT_NE(socket, nullptr);
        } else {
            EXPECT_EQ(socket, nullptr);
            EXPECT_EQ(InnermostCodes(), (std::vector<VError>{PosixCode(ENODEV), VE_SRVR_MULTICAST_FAILED}));
        }
    }
    {
        StIpPolicy policy(IP_POLICY_V4_ONLY);
        StErrorContextInstaller errors;
        UDPPtr socket(XBsdUDPSocket::NewMulticastSock(VString("239.1.2.3"), FreeUDPPort()));
        if (socket == nullptr && InnermostCodes().front() == PosixCode(ENODEV))
            GTEST_SKIP() << "no route for IPv4 multicast";
        ASSERT_NE(socket, nullptr);
        EXPECT_TRUE(InnermostCodes().empty());
    }
}

} // namespace
} // namespace corv::test
