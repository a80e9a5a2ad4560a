// Listening and accepting sockets on loopback, alone and through the accept iterator over several listeners.
#include "corvel/network/mac/XBsdAcceptIterator.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corv::test {
namespace {

/// Whether the machine can listen on ::1.
bool HasIPv6Loopback() {
    LoopbackListener probe(AF_INET6);
    return probe.IsValid();
}

// Port 0 lets the system pick a free port, which callers read back with GetServicePort. The -1
// means no descriptor is handed in, so the factory makes its own. The result may be null, so
// callers assert on it first.
SocketPtr ListenOn(const char* ip) {
    return SocketPtr(XBsdTCPSocket::NewServerListeningSock(VNetAddress(VString(ip), 0), -1, true));
}

// The subtraction is unsigned, so a clock that wraps between the two readings still gives the
// right span: a start of 0xFFFFFFF0 and a current time of 0x10 give 0x20, that is 32 ms.
int32_t ElapsedSince(uint32_t start) { return int32_t(VSystem::GetCurrentTime() - start); }

using ServerSocketTest = NetFixture;

TEST_F(ServerSocketTest, AListeningSocketAcceptsBlockingConnectionsWithItsServicePort) {
    struct Row {
        const char* fName;
        const char* fIP;
        int fFamily;
    };
    const Row rows[] = {{"IPv4", "127.0.0.1", AF_INET}, {"IPv6", "::1", AF_INET6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // Skipping just this row keeps the IPv4 result on machines without ::1.
        if (row.fFamily == AF_INET6 && !HasIPv6Loopback())
            continue;
        SocketPtr listener = ListenOn(row.fIP);
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->GetState(), XBsdTCPSocket::eStateListening);
        EXPECT_FALSE(listener->IsBlocking());
        ASSERT_GT(listener->GetServicePort(), 0);
        // The system completes the handshake in the listener's queue, so connecting before Accept
        // needs no second thread.
        const int client = ConnectToLoopback(row.fFamily, listener->GetServicePort());
        ASSERT_NE(client, -1);
        SocketPtr accepted(listener->Accept(5000));
        ASSERT_NE(accepted, nullptr);
        EXPECT_EQ(accepted->GetState(), XBsdTCPSocket::eStateAccepted);
        // The listener itself is non-blocking, so this checks that the accepted socket does not
        // take over that mode.
        EXPECT_TRUE(accepted->IsBlocking());
        // An accepted socket reports the port it was accepted on, not the client's own port. The
        // iterator tests rely on this to tell which listener a connection came from.
        EXPECT_EQ(accepted->GetServicePort(), listener->GetServicePort());
        ASSERT_TRUE(SendAll(client, "hello"));
        char buffer[8];
        // The length goes in as the room in the buffer and comes back as the bytes read: 8 in, 5
        // out for "hello".
        uint32_t length = sizeof(buffer);
        EXPECT_EQ(accepted->ReadWithTimeout(buffer, &length, 5000), VE_OK);
        EXPECT_EQ(std::string(buffer, length), "hello");
        close(client);
    }
}

TEST_F(ServerSocketTest, AcceptWithoutAWaitingConnectionGivesNothingAtOnceOrAfterItsTimeOut) {
    SocketPtr listener = ListenOn("127.0.0.1");
    ASSERT_NE(listener, nullptr);
    {
        // The inner scope gives this half its own error context, so the EAGAIN pushed here cannot
        // show up in the emptiness check of the second half.
        StErrorContextInstaller errors;
        const uint32_t start = VSystem::GetCurrentTime();
        EXPECT_EQ(listener->Accept(0), nullptr);
        EXPECT_LT(ElapsedSince(start), 1000);
        // With a time-out of 0 the empty queue is reported as a pushed EAGAIN, whereas a wait that
        // runs out leaves the stack empty.
        EXPECT_EQ(InnermostCodes(), std::vector<VError>{PosixCode(EAGAIN)});
    }
    StErrorContextInstaller errors;
    const uint32_t start = VSystem::GetCurrentTime();
    EXPECT_EQ(listener->Accept(150), nullptr);
    // The lower bound sits 10 ms under the time-out, which tolerates a coarse clock.
    EXPECT_GE(ElapsedSince(start), 140);
    EXPECT_LT(ElapsedSince(start), 150 + kLateWaitMarginMs);
    // A time-out pushes nothing.
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(ServerSocketTest, TheAnyAddressOfAPortTakesIPv4ClientsOnlyUnderPoliciesThatMapThem) {
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    struct Row {
        const char* fName;
        IpPolicy fPolicy;
        bool fIPv4Accepted;
    };
    const Row rows[] = {{"policy 3 maps IPv4 clients", IP_POLICY_V6_WITH_V4_FALLBACK, true},
                        {"policy 4 is IPv6 alone", IP_POLICY_V6_ONLY, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The policy object must exist before the listener is made and lasts until the end of this
        // iteration, so it covers the connection attempts too.
        StIpPolicy policy(row.fPolicy);
        // This form takes a port and no address, so the policy in force decides what the listener
        // binds to. Both rows expect "::".
        SocketPtr listener(XBsdTCPSocket::NewServerListeningSock(0, -1, true));
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(UTF8(listener->GetIP()), "::");
        const int v6 = ConnectToLoopback(AF_INET6, listener->GetServicePort());
        EXPECT_NE(v6, -1);
        // A result of -1 is a valid outcome here: under policy 4 nothing answers on the IPv4 side
        // of this port.
        const int v4 = ConnectToLoopback(AF_INET, listener->GetServicePort());
        EXPECT_EQ(v4 != -1, row.fIPv4Accepted);
        for (int fd : {v6, v4}) {
            if (fd != -1)
                close(fd);
        }
    }
}

TEST_F(ServerSocketTest, AGivenDescriptorIsTakenAsBoundAndStaysItsOwnersOnFailure) {
    LoopbackListener bound(AF_INET);
    ASSERT_TRUE(bound.IsValid());
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is bound but not yet listening when it is handed over. Port 0 was asked for,
    // so the real port is known to the system alone until it is read back.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    SocketPtr listener(XBsdTCPSocket::NewServerListeningSock(VNetAddress(VString("127.0.0.1"), 0), fd, false));
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->GetRawSocket(), fd);
    // The address passed in carried port 0, so a positive value shows that the port was taken from
    // the descriptor.
    EXPECT_GT(listener->GetServicePort(), 0);
    listener.reset();

    // A port already taken: the descriptor made for it is closed again, and the reason stays pushed.
    StErrorContextInstaller errors;
    // The listener named bound is still alive and holds this port, which is what makes the new
    // bind fail.
    EXPECT_EQ(XBsdTCPSocket::NewServerListeningSock(VNetAddress(VString("127.0.0.1"), bound.GetPort()), -1, false),
              nullptr);
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{PosixCode(EADDRINUSE)});
}

// ---- The accept iterator ---------------------------------------------------------------------------

class AcceptIteratorTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        fFirst = ListenOn("127.0.0.1");
        fSecond = ListenOn("127.0.0.1");
        ASSERT_NE(fFirst, nullptr);
        ASSERT_NE(fSecond, nullptr);
        // The order of these two calls is the order in which the iterator visits the listeners,
        // and the tests depend on fFirst coming first. The iterator gets plain pointers, while the
        // fixture keeps ownership.
        ASSERT_EQ(fIterator.AddServiceSocket(fFirst.get()), VE_OK);
        ASSERT_EQ(fIterator.AddServiceSocket(fSecond.get()), VE_OK);
    }
    void TearDown() override {
        for (int fd : fClients)
            close(fd);
        NetFixture::TearDown();
    }
    // A failed assertion leaves just this helper, not the calling test. The descriptor is stored
    // only after the check, so TearDown closes none but valid ones.
    void Connect(const SocketPtr& listener) {
        const int fd = ConnectToLoopback(AF_INET, listener->GetServicePort());
        ASSERT_NE(fd, -1);
        fClients.push_back(fd);
    }

    SocketPtr fFirst;
    SocketPtr fSecond;
    // Members are destroyed in reverse order, so declaring the iterator after the listeners makes
    // it go before the sockets it points to.
    XBsdAcceptIterator fIterator;
    std::vector<int> fClients;
};

// The clients connect in the reverse order of the listeners, so the results can follow the
// listeners' order only if arrival order plays no part.
TEST_F(AcceptIteratorTest, TwoWaitingConnectionsComeFromOneWaitInTheOrderOfTheListeners) {
    Connect(fSecond);
    Connect(fFirst);
    // Both connections are waiting before the first call.
    ASSERT_EQ(fFirst->WaitForAccept(5000), VE_OK);
    // Without both waits, the iterator's first wait might find a single listener ready, and the
    // second connection would then come from a new wait with the flag false.
    ASSERT_EQ(fSecond->WaitForAccept(5000), VE_OK);
    XBsdTCPSocket* socket = nullptr;
    // The flag starts with the opposite of the expected value, so a call that left it unwritten
    // would be caught.
    bool fromEarlierWait = true;
    ASSERT_EQ(fIterator.GetNewConnectedSocket(&socket, 5000, &fromEarlierWait), VE_OK);
    // The caller owns the returned socket. Wrapping it at once frees the raw pointer variable for
    // the next call.
    SocketPtr first(socket);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(fromEarlierWait);
    EXPECT_EQ(first->GetServicePort(), fFirst->GetServicePort());
    ASSERT_EQ(fIterator.GetNewConnectedSocket(&socket, 5000, &fromEarlierWait), VE_OK);
    SocketPtr second(socket);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(fromEarlierWait);
    EXPECT_EQ(second->GetServicePort(), fSecond->GetServicePort());
    // Nothing is left of that wait, and nothing else waits.
    EXPECT_EQ(fIterator.GetNewConnectedSocket(&socket, 0, &fromEarlierWait), VE_SRVR_TIMEOUT);
    // The variable still held the second socket's address before this call, so null shows that a
    // time-out clears it.
    EXPECT_EQ(socket, nullptr);
    EXPECT_FALSE(fromEarlierWait);
}

TEST_F(AcceptIteratorTest, TheShortFormWaitsAgainWhenTheEarlierWaitHasNothingLeft) {
    Connect(fFirst);
    XBsdTCPSocket* socket = nullptr;
    ASSERT_EQ(fIterator.GetNewConnectedSocket(&socket, 5000), VE_OK);
    SocketPtr first(socket);
    ASSERT_NE(first, nullptr);
    // The cursor still has the second listener to look at; the short form goes on to a new wait.
    Connect(fSecond);
    // A call that looked no further than the earlier wait would come back empty, since only the
    // first listener was ready then.
    ASSERT_EQ(fIterator.GetNewConnectedSocket(&socket, 5000), VE_OK);
    SocketPtr second(socket);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetServicePort(), fSecond->GetServicePort());
}

TEST_F(AcceptIteratorTest, TimeOutsAndBadArgumentsAreAnswered) {
    // A non-null marker that is never dereferenced: it lets the check after the time-out prove
    // that the pointer was overwritten with null.
    XBsdTCPSocket* socket = reinterpret_cast<XBsdTCPSocket*>(1);
    bool fromEarlierWait = false;
    StErrorContextInstaller errors;
    const uint32_t start = VSystem::GetCurrentTime();
    EXPECT_EQ(fIterator.GetNewConnectedSocket(&socket, 120, &fromEarlierWait), VE_SRVR_TIMEOUT);
    EXPECT_GE(ElapsedSince(start), 110);
    EXPECT_LT(ElapsedSince(start), 120 + kLateWaitMarginMs);
    EXPECT_EQ(socket, nullptr);
    // A negative time-out counts as already run out and, like an ordinary one, pushes nothing.
    EXPECT_EQ(fIterator.GetNewConnectedSocket(&socket, -1, &fromEarlierWait), VE_SRVR_TIMEOUT);
    EXPECT_TRUE(InnermostCodes().empty());
    EXPECT_EQ(fIterator.GetNewConnectedSocket(nullptr, 0, &fromEarlierWait), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(fIterator.GetNewConnectedSocket(nullptr, 0), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(fIterator.AddServiceSocket(nullptr), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(fIterator.ClearServiceSockets(), VE_OK);
    // With no listeners left there is nothing to wait on, so the answer is an invalid argument and
    // not a time-out.
    EXPECT_EQ(fIterator.GetNewConnectedSocket(&socket, 0, &fromEarlierWait), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(InnermostCodes(), std::vector<VError>(3, VE_NET_INVALID_ARGUMENT));
}

} // namespace
} // namespace corv::test
