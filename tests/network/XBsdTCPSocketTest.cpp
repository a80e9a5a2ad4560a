// The TCP client socket on loopback: connecting, time-outs, reads and writes, closing and resets.
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"

#include "tests/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <thread>

namespace corv::test {
namespace {

// Gives null when no connection is made. The 10 second default is a ceiling for connections
// expected to succeed; tests of time-outs pass their own value.
SocketPtr Open(const char* host, int port, int32_t timeoutMs = 10000) {
    return SocketPtr(XBsdTCPSocket::NewClientConnectedSock(VString(host), port, timeoutMs));
}

// Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFFF to 4 is 5 ms.
int32_t ElapsedSince(uint32_t start) { return int32_t(VSystem::GetCurrentTime() - start); }

/// A client socket connected to a loopback listener, and the listener's side of the connection.
class SocketTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ASSERT_TRUE(fListener.IsValid());
    }
    // A peer of -1 means there is nothing to close. A test that closes the peer itself must set it
    // back to -1, or this would close the same number a second time, perhaps after it was reused.
    void TearDown() override {
        if (fPeer != -1)
            close(fPeer);
        fClient.reset();
        NetFixture::TearDown();
    }
    // Connecting first and accepting second works on one thread because the listener's queue
    // completes the handshake. A failed assertion here returns to the test and does not end it.
    void ConnectPair() {
        fClient = Open("127.0.0.1", fListener.GetPort());
        ASSERT_NE(fClient, nullptr);
        fPeer = fListener.Accept();
        ASSERT_NE(fPeer, -1);
    }

    LoopbackListener fListener;
    SocketPtr fClient;
    int fPeer = -1;
};

TEST_F(SocketTest, ConnectsToALiteralOrANameAndKeepsOnlyTheName) {
    // The name may resolve to either loopback: listen on both where the machine has both.
    LoopbackListener v6(AF_INET6, 16, fListener.GetPort());
    struct Row {
        const char* fName;
        const char* fHost;
        // A literal address leaves the kept host empty; a name is kept as it was given.
        const char* fKeptHost;
    };
    const Row rows[] = {
        {"IPv4 literal", "127.0.0.1", ""},
        {"local host name", "localhost", "localhost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        SocketPtr client = Open(row.fHost, fListener.GetPort());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->GetState(), XBsdTCPSocket::eStateConnectedClient);
        EXPECT_TRUE(client->IsBlocking());
        EXPECT_FALSE(client->IsSSL());
        // For a client, the service port is the remote port it connected to, not its own local
        // one.
        EXPECT_EQ(client->GetServicePort(), fListener.GetPort());
        EXPECT_EQ(UTF8(client->GetHost()), row.fKeptHost);
        EXPECT_TRUE(ServerNetTools::IsLoopBack(client->GetIP())) << UTF8(client->GetIP());
        EXPECT_TRUE(client->IsReadable());
    }
}

TEST_F(SocketTest, PolicyThreeOnLocalhostReachesTheIPv4Listener) {
    // Only an IPv4 listener: policy 3 must still end on 127.0.0.1, whether the resolver gives the name an IPv4
    // address alone or ::1 first (which refuses, so that the name's IPv4 address is tried after it).
    StIpPolicy policy(IP_POLICY_V6_WITH_V4_FALLBACK);
    SocketPtr client = Open("localhost", fListener.GetPort());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(UTF8(client->GetIP()), "127.0.0.1");
}

TEST_F(SocketTest, AddressesAreTriedInTurnUntilOneConnects) {
    // Supplies a port number on which connections are refused, so an address that fails at once
    // can be placed ahead of a working one.
    const ClosedPort gone;
    const int refusing = gone.GetPort();
    ASSERT_NE(refusing, 0);
    auto addresses = [](std::initializer_list<int> ports) {
        VNetAddressList list;
        for (const int port : ports) {
            XBsdNetAddr address;
            EXPECT_EQ(address.FromIpAndPort(VString("127.0.0.1"), port), VE_OK);
            list.PushXNetAddr(address);
        }
        return list;
    };
    StErrorContextInstaller context;
    // The name's first address refuses: the next one is tried, with the name kept for the socket.
    SocketPtr client(XBsdTCPSocket::NewClientConnectedSock(addresses({refusing, fListener.GetPort()}),
                                                           VString("db.example.test"), 10000));
    ASSERT_NE(client, nullptr);
    // The two addresses differ only in their port, so the port proves that the second one
    // connected.
    EXPECT_EQ(client->GetServicePort(), fListener.GetPort());
    EXPECT_EQ(UTF8(client->GetHost()), "db.example.test");
    const std::vector<VError> codes = InnermostCodes();
    // The refusal stays on the stack although the call as a whole succeeded. It is searched for,
    // not compared with the whole list, so other codes may stand beside it.
    EXPECT_NE(std::find(codes.begin(), codes.end(), PosixCode(ECONNREFUSED)), codes.end()) << "the first refusal";
    // None connects: no socket.
    EXPECT_EQ(XBsdTCPSocket::NewClientConnectedSock(addresses({refusing, refusing}), VString("db.example.test"), 1000),
              nullptr);
    // An empty list has nothing to try and ends like a list of failures, with no socket.
    EXPECT_EQ(XBsdTCPSocket::NewClientConnectedSock(VNetAddressList(), VString("db.example.test"), 1000), nullptr);
}

TEST_F(SocketTest, ARefusedPortGivesNoSocketAndTheRefusalOnTheStack) {
    const ClosedPort closed;
    const int port = closed.GetPort();
    ASSERT_NE(port, 0);
    StErrorContextInstaller context;
    // A refusal is an error and is pushed, unlike a connection that merely runs out of time, which
    // leaves the stack empty.
    EXPECT_EQ(Open("127.0.0.1", port), nullptr);
    const std::vector<VError> codes = InnermostCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), PosixCode(ECONNREFUSED)), codes.end());
}

TEST_F(SocketTest, AConnectionThatDoesNotCompleteTimesOutWithNothingPushed) {
    // A listener whose queue is full leaves further connections pending.
    LoopbackListener full(AF_INET, 0);
    ASSERT_TRUE(full.IsValid());
    std::vector<SocketPtr> fillers;
    // The fillers take up the queue and stay open in the vector for the whole test. Their results
    // are not checked, since how many connections a backlog of 0 admits is up to the system; one
    // that is not admitted costs at most its 500 ms.
    for (int i = 0; i < 2; ++i)
        fillers.push_back(Open("127.0.0.1", full.GetPort(), 500));
    // A time-out of 0 must give up after a single look, and 300 must be waited out in full.
    for (const int32_t timeoutMs : {0, 300}) {
        SCOPED_TRACE(timeoutMs);
        StErrorContextInstaller context;
        const uint32_t start = VSystem::GetCurrentTime();
        EXPECT_EQ(Open("127.0.0.1", full.GetPort(), timeoutMs), nullptr);
        const int32_t elapsed = ElapsedSince(start);
        EXPECT_GE(elapsed, timeoutMs);
        EXPECT_LT(elapsed, timeoutMs + kLateWaitMarginMs);
        EXPECT_TRUE(InnermostCodes().empty());
    }

    // Two such addresses: each gets its whole time-out, unless all of them together are bounded.
    VNetAddressList twice;
    // The same full listener is listed twice, so each attempt runs out of time and the total shows
    // how the time is shared.
    for (int i = 0; i < 2; ++i) {
        XBsdNetAddr address;
        ASSERT_EQ(address.FromIpAndPort(VString("127.0.0.1"), full.GetPort()), VE_OK);
        twice.PushXNetAddr(address);
    }
    struct Row {
        const char* fName;
        // The bound on all addresses together, in milliseconds; -1 means there is none.
        int32_t fWholeMs;
        int32_t fExpectedMs;
    };
    const Row rows[] = {
        {"each address its time-out", -1, 2 * 1000},
        {"all of them within the whole bound", 300, 300},
        {"a whole bound used up still leaves the first address its poll", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StErrorContextInstaller context;
        const uint32_t start = VSystem::GetCurrentTime();
        // Each address may take 1000 ms. Without a whole bound the two add up to 2000 ms; with a
        // bound of 300 the first address uses it all and the second adds nothing.
        EXPECT_EQ(XBsdTCPSocket::NewClientConnectedSock(twice, VString("db.example.test"), 1000, row.fWholeMs),
                  nullptr);
        const int32_t elapsed = ElapsedSince(start);
        EXPECT_GE(elapsed, row.fExpectedMs);
        EXPECT_LT(elapsed, row.fExpectedMs + kLateWaitMarginMs);
        EXPECT_TRUE(InnermostCodes().empty());
    }
}

TEST_F(SocketTest, WaitsRefuseAClosedDescriptorAndANegativeTimeOutWithoutPushing) {
    ConnectPair();
    StErrorContextInstaller context;
    // The static form takes a bare descriptor, so the closed case can be tried without closing the
    // client.
    EXPECT_EQ(XBsdTCPSocket::WaitFor(-1, XBsdTCPSocket::kREAD_SET, 100), VE_SRVR_SOCKET_GONE);
    // A negative time-out ends the wait at once, unlike poll, where it would mean waiting for
    // ever.
    EXPECT_EQ(fClient->WaitForRead(-1), VE_SRVR_TIMEOUT);
    // Starting from -1 makes the check for at least 0 prove that the call wrote the elapsed time,
    // even for a wait of no length.
    int32_t elapsed = -1;
    EXPECT_EQ(fClient->WaitForRead(0, &elapsed), VE_SRVR_TIMEOUT);
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, kLateWaitMarginMs);
    const uint32_t start = VSystem::GetCurrentTime();
    EXPECT_EQ(fClient->WaitForRead(200, &elapsed), VE_SRVR_TIMEOUT);
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(ElapsedSince(start), 200 + kLateWaitMarginMs);
    // Nothing has been sent yet, so the send buffer has room and even a wait of 0 finds the socket
    // ready.
    EXPECT_EQ(fClient->WaitForWrite(0), VE_OK);
    ASSERT_TRUE(SendAll(fPeer, "x"));
    EXPECT_EQ(fClient->WaitForRead(10000), VE_OK);
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(SocketTest, ReadsAndWritesMakeOneCallAndReportTheirCounts) {
    ConnectPair();
    StErrorContextInstaller context;
    char buffer[16];
    // A request for zero bytes must succeed. The system call returns 0 both for this and for a
    // closed peer, so the two have to be told apart.
    uint32_t length = 0;
    EXPECT_EQ(fClient->Read(buffer, &length), VE_OK);
    EXPECT_EQ(length, 0u);
    length = 0;
    EXPECT_EQ(fClient->Write("", &length), VE_OK);
    EXPECT_EQ(length, 0u);

    length = 5;
    EXPECT_EQ(fClient->Write("hello", &length), VE_OK);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(ReceiveUpTo(fPeer, 5), "hello");

    ASSERT_TRUE(SendAll(fPeer, "abc"));
    ASSERT_EQ(fClient->WaitForRead(10000), VE_OK);
    // The length must be set again before each call because it is both input and output: here 16
    // goes in and 3 comes back.
    length = sizeof(buffer);
    EXPECT_EQ(fClient->Read(buffer, &length), VE_OK);
    EXPECT_EQ(std::string(buffer, length), "abc");
    EXPECT_TRUE(InnermostCodes().empty());

    // The length is not zero, so the null buffer is a real error. The call must also bring the
    // length down to 0, so that no caller takes the 4 for a count of bytes.
    length = 4;
    EXPECT_EQ(fClient->Read(nullptr, &length), VE_NET_INVALID_ARGUMENT);
    EXPECT_EQ(length, 0u);
    length = 4;
    EXPECT_EQ(fClient->Write(nullptr, &length), VE_NET_INVALID_ARGUMENT);
    // Each refused call pushes exactly one code.
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{VE_NET_INVALID_ARGUMENT, VE_NET_INVALID_ARGUMENT}));
}

TEST_F(SocketTest, WouldBlockAndThePeersCloseAreReturnedWithoutPushing) {
    ConnectPair();
    StErrorContextInstaller context;
    char buffer[8];
    // In blocking mode the next read would hang, as the peer has sent nothing.
    ASSERT_EQ(fClient->SetBlocking(false), VE_OK);
    EXPECT_FALSE(fClient->IsBlocking());
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(fClient->Read(buffer, &length), VE_SRVR_WOULD_BLOCK);
    EXPECT_EQ(length, 0u);
    ASSERT_EQ(fClient->SetBlocking(true), VE_OK);

    close(fPeer);
    fPeer = -1;
    // The end of the stream makes a descriptor ready for reading, so the wait succeeds although no
    // data came. IsReadable then says false, and Read names the cause as the peer's close.
    ASSERT_EQ(fClient->WaitForRead(10000), VE_OK);
    EXPECT_FALSE(fClient->IsReadable());
    length = sizeof(buffer);
    EXPECT_EQ(fClient->Read(buffer, &length), VE_SRVR_PEER_CLOSED);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(SocketTest, TimedReadsWaitForLateDataAndTimeOutWhenNoneComes) {
    ConnectPair();
    StErrorContextInstaller context;
    char buffer[8];
    uint32_t length = sizeof(buffer);
    int32_t elapsed = -1;
    const uint32_t start = VSystem::GetCurrentTime();
    EXPECT_EQ(fClient->ReadWithTimeout(buffer, &length, 200, &elapsed), VE_SRVR_TIMEOUT);
    EXPECT_GE(ElapsedSince(start), 200);
    EXPECT_LT(ElapsedSince(start), 200 + kLateWaitMarginMs);
    EXPECT_GE(elapsed, 200);
    // The length went in as 8 and must come back as 0, so a caller cannot mistake the buffer's
    // size for received data.
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(InnermostCodes().empty());

    // The 50 ms delay lets the main thread enter its timed read before the data is sent, so the
    // read has to wait for it.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendAll(fPeer, "late");
    });
    length = sizeof(buffer);
    EXPECT_EQ(fClient->ReadWithTimeout(buffer, &length, 10000, &elapsed), VE_OK);
    // The thread must be joined before it goes out of scope, or the process would be terminated.
    // For that reason no ASSERT, which could return early, stands between its start and this line.
    late.join();
    EXPECT_EQ(std::string(buffer, length), "late");

    length = 3;
    EXPECT_EQ(fClient->WriteWithTimeout("abc", &length, 1000), VE_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(ReceiveUpTo(fPeer, 3), "abc");

    close(fPeer);
    fPeer = -1;
    length = sizeof(buffer);
    // The close ends the wait early and gives its own code, so callers can tell a departed peer
    // from a slow one.
    EXPECT_EQ(fClient->ReadWithTimeout(buffer, &length, 10000), VE_SRVR_PEER_CLOSED);
}

TEST_F(SocketTest, CloseTakesTheDescriptorOnceAndLaterCallsFindItGone) {
    ConnectPair();
    StErrorContextInstaller context;
    EXPECT_EQ(fClient->Close(false), VE_OK);
    EXPECT_EQ(fClient->GetRawSocket(), -1);
    // The empty result shows that the peer sees the end of the stream, so the descriptor was
    // really closed and not just forgotten.
    EXPECT_EQ(ReceiveUpTo(fPeer, 1), "");
    EXPECT_TRUE(InnermostCodes().empty());

    // The first close left -1 behind, so the second one fails with EBADF and cannot hit a
    // descriptor that has since been given the same number.
    EXPECT_EQ(fClient->Close(false), PosixCode(EBADF));
    EXPECT_EQ(InnermostCodes(), std::vector<VError>{PosixCode(EBADF)});
    // Emptying the context here means that the next comparison sees the codes of the read alone.
    context.GetContext()->Flush();

    char buffer[4];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(fClient->Read(buffer, &length), VE_SRVR_SOCKET_GONE);
    // A read on a closed socket leaves two codes, the system's reason and then the socket's own
    // error, while the call returns the latter.
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{PosixCode(EBADF), VE_SRVR_SOCKET_GONE}));
    context.GetContext()->Flush();
    length = 4;
    EXPECT_EQ(fClient->Write("abcd", &length), VE_SRVR_SOCKET_GONE);
    EXPECT_EQ(fClient->WaitForRead(0), VE_SRVR_SOCKET_GONE);
}

TEST_F(SocketTest, ADrainingCloseStopsWhenThePeerNeverStopsSending) {
    ConnectPair();
    std::atomic<bool> stop{false};
    std::thread flood([this, &stop] {
        const std::string block(4096, 'z');
        const uint32_t start = VSystem::GetCurrentTime();
        // The flood ends in one of three ways: the stop flag, 20 seconds, or a failed send. The 20
        // seconds lie well beyond the 10 allowed for the close, so the sender running dry cannot
        // be what ends a passing run.
        while (!stop.load() && ElapsedSince(start) < 20000 && SendAll(fPeer, block)) {
        }
    });
    // Data must have arrived before the close begins, so that there is something to drain.
    ASSERT_EQ(fClient->WaitForRead(10000), VE_OK);
    const uint32_t start = VSystem::GetCurrentTime();
    // Giving up on a peer that keeps sending still counts as a successful close.
    EXPECT_EQ(fClient->Close(true), VE_OK);
    const int32_t elapsed = ElapsedSince(start);
    stop.store(true);
    // A sender stuck on full buffers would not see the stop flag. Shutting the connection down
    // makes its send return, so the join can finish. The descriptor stays open for TearDown.
    shutdown(fPeer, SHUT_RDWR);
    flood.join();
    // The lower bound shows that the close went on draining for about three seconds, and the upper
    // one that it gave up by itself.
    EXPECT_GE(elapsed, 2900);
    EXPECT_LT(elapsed, 10000);
}

TEST_F(SocketTest, APeerResettingDuringWritesFailsTheWriteWithoutSignallingTheProcess) {
    // In this style the child process runs the test binary again from the start, so it sets up its
    // own listener and connection and does not inherit the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcome: 0 when both errors are as expected, 2 when the reset never
    // showed up as readable, 3 when a write gave some other result. Death by SIGPIPE is not an
    // exit with code 0, so it fails the test too.
    EXPECT_EXIT(
        {
            ConnectPair();
            ResetAndClose(fPeer);
            fPeer = -1;
            if (fClient->WaitForRead(10000) != VE_OK)
                std::_Exit(2);
            const std::string block(65536, 'w');
            VError error = VE_OK;
            for (int i = 0; i < 16 && error == VE_OK; ++i) {
                // Write replaces the length with its count, so it is set anew each round. The loop
                // sends at most 16 blocks of 64 KiB, 1 MiB in all, and stops at the first error.
                uint32_t length = uint32_t(block.size());
                error = fClient->Write(block.data(), &length);
            }
            // Writes go on failing (EPIPE after the reset) and never raise SIGPIPE.
            uint32_t length = uint32_t(block.size());
            const VError again = fClient->Write(block.data(), &length);
            const bool expected = (error == VE_SRVR_SOCKET_GONE || error == VE_SRVR_SEND_FAILED) &&
                                  (again == VE_SRVR_SOCKET_GONE || again == VE_SRVR_SEND_FAILED);
            std::_Exit(expected ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SocketTest, OnlyAConnectedClientGetsAClientDelegate) {
    ConnectPair();
    // Promotion succeeds without any traffic: the peer sends nothing here, and the delegate below
    // is still in its new state.
    EXPECT_EQ(fClient->PromoteToSSL(nullptr), VE_OK);
    EXPECT_TRUE(fClient->IsSSL());
    std::unique_ptr<VSslDelegate> delegate(fClient->CreateAndGetSSLDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->GetState(), VSslDelegate::eStateNew);
    // Each call makes a new delegate, owned by the caller.
    std::unique_ptr<VSslDelegate> another(fClient->CreateAndGetSSLDelegate());
    EXPECT_NE(another, nullptr);
    // Both delegates are alive at this point, so different addresses really mean different objects
    // and not a reused one.
    EXPECT_NE(another.get(), delegate.get());
}

} // namespace
} // namespace corv::test
