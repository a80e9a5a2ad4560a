// The select I/O reactor on loopback: reads and their ends, deadlines, watches, registration and the pool.
#include "corvel/network/VTCPSelectIOHandler.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/VTCPSelectIOPool.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "tests/support/EndPointTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace corv::test {
namespace {

// The difference is reduced to 32 bits, so it stays right when the clock wraps: from 4294967290 to
// 10 gives 16. It is signed to compare with the limits of the tests.
int32_t ElapsedSince(uint32_t start) { return int32_t(VSystem::GetCurrentTime() - start); }

// The sleep can take longer than asked but not less, so the tests use it to give another thread
// time and never as an upper bound.
void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

/// A pool, and loopback connections whose accepted ends are endpoints of the pool.
class SelectIOTest : public EndPointTest {
protected:
    /// A new connection: the endpoint of its accepted end (non-blocking, and promoted with the chain when one is
    /// given), and the descriptor of the peer.
    VTCPEndPoint* Connect(int& outPeer, VKeyCertChain* chain = nullptr) { return Accepted(outPeer, chain, false); }

    /// A new connection registered for reading: its handler, or null with the failure recorded.
    VTCPSelectIOHandler* ConnectForReading(VTCPEndPoint*& outEndPoint, int& outPeer) {
        // The endpoint is handed out even when the registration fails.
        outEndPoint = Connect(outPeer);
        return outEndPoint != nullptr ? AddForReading(outEndPoint) : nullptr;
    }

    /// Registers the endpoint for reading; the handler, or null with the failure recorded.
    VTCPSelectIOHandler* AddForReading(VTCPEndPoint* endpoint) {
        VError error = VE_OK;
        // The pool can answer null and leave the error at VE_OK, as it does for a missing
        // endpoint, so callers still have to check the handler they get from here.
        VTCPSelectIOHandler* handler = fPool->AddSocketForReading(endpoint, error);
        EXPECT_EQ(error, VE_OK);
        return error == VE_OK ? handler : nullptr;
    }

    /// One read through the handler: its code, the length it answered and the bytes within it.
    struct ReadResult {
        VError fError = VE_OK;
        uint32_t fLength = 0;
        std::string fData;
        // Neither 0 nor -1 nor an error the tests expect, so a later check for 0 proves that the
        // handler wrote the value.
        int32_t fSystemResult = 7;
        int32_t fSystemError = 7;
    };
    // The length goes in as the capacity and comes out as the handler leaves it. A time-out leaves
    // it alone, so the data is then the whole zero-filled buffer. A time-out of 0 sets no
    // deadline: the tests wait that way until data, a close or a removal ends the read.
    static ReadResult Read(CTCPSelectIOHandler* handler, int32_t socket, uint32_t timeoutMs, uint32_t capacity = 64) {
        ReadResult result;
        std::string buffer(capacity, '\0');
        uint32_t length = capacity;
        result.fError =
            handler->Read(socket, buffer.data(), &length, &result.fSystemResult, &result.fSystemError, timeoutMs);
        result.fLength = length;
        result.fData = buffer.substr(0, length);
        return result;
    }
};

TEST_F(SelectIOTest, AReadWaitsForTheDataAndAnotherReadFollowsOnTheSameRegistration) {
    int peer = -1;
    VTCPEndPoint* endpoint = nullptr;
    VTCPSelectIOHandler* handler = ConnectForReading(endpoint, peer);
    ASSERT_NE(handler, nullptr);
    // Registering alone makes the action active; no read has been asked for yet.
    EXPECT_EQ(handler->GetActiveReadCount(), 1);
    std::thread writer([peer] {
        // The delay lets the read start waiting first, so it has to be woken by the arrival and
        // does not just find the data there.
        SleepMs(200);
        SendAll(peer, "hello");
    });
    const ReadResult first = Read(handler, endpoint->GetRawSocket(), 0);
    writer.join();
    EXPECT_EQ(first.fError, VE_OK);
    EXPECT_EQ(first.fData, "hello");
    // The socket is not added again: a read that succeeded leaves its registration ready for the
    // next.
    ASSERT_TRUE(SendAll(peer, "again"));
    const ReadResult second = Read(handler, endpoint->GetRawSocket(), 5000);
    EXPECT_EQ(second.fError, VE_OK);
    EXPECT_EQ(second.fData, "again");
    EXPECT_GT(handler->GetCycleCount(), 0u);
    // A read of nothing is answered at once.
    uint32_t length = 0;
    // With a length of zero neither the missing buffer nor the missing deadline matters, since
    // nothing is waited for.
    EXPECT_EQ(handler->Read(endpoint->GetRawSocket(), nullptr, &length, nullptr, nullptr, 0), VE_OK);
}

TEST_F(SelectIOTest, AReadEndsWithItsDeadlineThePeersCloseOrASocketError) {
    struct Row {
        const char* fName;
        int fAction; // 0 nothing, 1 the peer closes, 2 the peer resets
        uint32_t fTimeoutMs;
        VError fExpected;
        uint32_t fLength; // of a capacity of 64
    };
    // A time-out says by its code alone that nothing came: the length stays as the caller gave it.
    const Row rows[] = {
        {"the deadline passes", 0, 200, VE_SRVR_READ_TIMEOUT, 64},
        {"the peer closes", 1, 0, VE_SRVR_CONNECTION_LOST, 0},
        {"the peer resets the connection", 2, 0, VE_SRVR_READ_FAILED, 0},
    };
    // Each row gets a connection of its own, because a finished action would answer the reads of
    // the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        int peer = -1;
        VTCPEndPoint* endpoint = nullptr;
        VTCPSelectIOHandler* handler = ConnectForReading(endpoint, peer);
        ASSERT_NE(handler, nullptr);
        // Closing just the sending direction gives the endpoint its end of stream, while the
        // descriptor stays valid for the fixture to close.
        if (row.fAction == 1)
            shutdown(peer, SHUT_WR);
        if (row.fAction == 2) {
            // The helper closes the descriptor itself, so it is taken off the fixture's list;
            // otherwise its number would be closed a second time. It is the last entry because the
            // connection was made just above.
            ResetAndClose(peer);
            fPeers.pop_back();
        }
        const uint32_t start = VSystem::GetCurrentTime();
        const ReadResult result = Read(handler, endpoint->GetRawSocket(), row.fTimeoutMs);
        EXPECT_EQ(result.fError, row.fExpected);
        EXPECT_EQ(result.fLength, row.fLength);
        // One expression covers both outcomes: 64 untouched zeros after a time-out, an empty
        // string where the length is 0.
        EXPECT_EQ(result.fData, std::string(row.fLength, '\0'));
        // A reset makes the system call fail and leaves its errno. An orderly close and a deadline
        // are no failed calls, so both values are 0.
        if (row.fAction == 2) {
            EXPECT_EQ(result.fSystemResult, -1);
            EXPECT_EQ(result.fSystemError, ECONNRESET);
        } else {
            EXPECT_EQ(result.fSystemResult, 0);
            EXPECT_EQ(result.fSystemError, 0);
        }
        // Just the lower bound is checked, since a busy machine can delay the return.
        if (row.fTimeoutMs != 0) {
            EXPECT_GE(ElapsedSince(start), int32_t(row.fTimeoutMs));
        }
        // The action stays finished: the next read gets its error at once, until the socket is added again.
        const uint32_t again = VSystem::GetCurrentTime();
        // This read has no deadline, so it would hang if the finished action were waited on again.
        const ReadResult next = Read(handler, endpoint->GetRawSocket(), 0);
        EXPECT_EQ(next.fError, row.fExpected);
        EXPECT_EQ(next.fLength, row.fLength);
        EXPECT_LT(ElapsedSince(again), 100);
        // A finished action no longer counts as active but is still registered, which is why the
        // removal below succeeds.
        EXPECT_EQ(handler->GetActiveReadCount(), 0);
        EXPECT_EQ(handler->RemoveSocketForReading(endpoint->GetRawSocket()), VE_OK);
    }
}

TEST_F(SelectIOTest, RemovingASocketWakesItsPendingReadWithAnExplicitError) {
    int peer = -1;
    VTCPEndPoint* endpoint = nullptr;
    VTCPSelectIOHandler* handler = ConnectForReading(endpoint, peer);
    ASSERT_NE(handler, nullptr);
    const int32_t socket = endpoint->GetRawSocket();
    std::thread remover([handler, socket] {
        // Long enough for the read in the main thread to be waiting when the socket is taken away.
        SleepMs(300);
        handler->RemoveSocketForReading(socket);
    });
    const ReadResult result = Read(handler, socket, 0);
    remover.join();
    EXPECT_EQ(result.fError, VE_SRVR_CONNECTION_LOST);
    EXPECT_EQ(result.fLength, 0u);
    StErrorContextInstaller errors;
    // The other thread has removed the socket already, so all three calls find nothing registered.
    EXPECT_EQ(handler->RemoveSocketForReading(socket), VE_SRVR_NOT_REGISTERED);
    EXPECT_EQ(handler->RemoveSocketForWatching(socket), VE_SRVR_NOT_REGISTERED);
    EXPECT_EQ(Read(handler, socket, 0).fError, VE_SRVR_NOT_REGISTERED);
    // These codes are returned to the caller alone and leave nothing in the error context.
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(SelectIOTest, ASocketIsHeldOnceByAHandlerAndThePoolTakesItToAnother) {
    int peer = -1;
    VTCPEndPoint* endpoint = nullptr;
    VTCPSelectIOHandler* first = ConnectForReading(endpoint, peer);
    ASSERT_NE(first, nullptr);
    const int32_t socket = endpoint->GetRawSocket();
    StErrorContextInstaller errors;
    // A handler holds a socket once, whether for reading or for watching. Both attempts are
    // refused, each with a code that names its own case.
    EXPECT_EQ(first->AddSocketForReading(socket, nullptr), VE_SRVR_ALREADY_REGISTERED_FOR_READING);
    EXPECT_EQ(first->AddSocketForWatching(socket, endpoint, nullptr, nullptr), VE_SRVR_ALREADY_WATCHED);
    EXPECT_EQ(first->AddSocketForReading(-1, nullptr), VE_SRVR_ENDPOINT_UNUSABLE);
    // The first handler would refuse this socket again, so the pool has to go on to another one.
    VTCPSelectIOHandler* second = AddForReading(endpoint);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The first handler accepts a new socket again.
    int otherPeer = -1;
    VTCPEndPoint* other = Connect(otherPeer);
    ASSERT_NE(other, nullptr);
    // The first handler is not given up after its refusal: a socket it does not hold yet goes to
    // it again, and the read below shows that it still works.
    EXPECT_EQ(AddForReading(other), first);
    ASSERT_TRUE(SendAll(otherPeer, "x"));
    EXPECT_EQ(Read(first, other->GetRawSocket(), 5000).fData, "x");
    EXPECT_TRUE(InnermostCodes().empty());
}

TEST_F(SelectIOTest, ThePoolRefusesAMissingEndpointOrSocket) {
    StErrorContextInstaller errors;
    VError error = VE_OK;
    EXPECT_EQ(fPool->AddSocketForReading(nullptr, error), nullptr);
    // A missing endpoint shows in the null result and in the recorded codes, not in this variable.
    // An endpoint without a socket, tried below, is reported through the variable.
    EXPECT_EQ(error, VE_OK);
    EXPECT_EQ(InnermostCodes(), (std::vector<VError>{VE_SRVR_NO_ENDPOINT, VE_SRVR_INVALID_ARGUMENT}));
    auto* empty = new VTCPEndPoint(nullptr, fPool);
    // Handed to the fixture's list so that it is cleaned up with the other endpoints.
    fEndPoints.push_back(empty);
    EXPECT_EQ(fPool->AddSocketForWatching(empty, nullptr, nullptr, error), nullptr);
    EXPECT_EQ(error, VE_SRVR_ENDPOINT_UNUSABLE);
}

// The callback is a plain function without captures, so it reports through globals. They are
// atomic because it runs on the handler's task while the test polls them.
std::atomic<int> sCalls{0};
std::atomic<int32_t> sLastError{-1};

bool CountAndStop(int32_t, VTCPEndPoint*, void* data, int32_t error) {
    sCalls.fetch_add(1);
    sLastError.store(error);
    // The answer comes from the watch's data: null, as the test passes, says false and ends the
    // watch after one call.
    return data != nullptr;
}

TEST_F(SelectIOTest, AWatchCallbackThatAnswersFalseIsCalledOnceAndKeepsItsEndpointMeanwhile) {
    int peer = -1;
    VTCPEndPoint* endpoint = Connect(peer);
    ASSERT_NE(endpoint, nullptr);
    sCalls = 0;
    VError error = VE_OK;
    VTCPSelectIOHandler* handler = fPool->AddSocketForWatching(endpoint, nullptr, &CountAndStop, error);
    ASSERT_EQ(error, VE_OK);
    ASSERT_NE(handler, nullptr);
    // One reference is the test's, the other the watch's, which keeps the endpoint alive for the
    // callback.
    EXPECT_EQ(endpoint->GetRefCount(), 2);
    // Unread data keeps the socket readable, so a watch that went on would be called again in the
    // cycles that follow.
    ASSERT_TRUE(SendAll(peer, "data that nobody reads"));
    // Polls for up to about 100 times 20 ms, two seconds. The pause after it leaves time for an
    // unwanted second call, and for the error to be stored, which happens after the count.
    for (int i = 0; i < 100 && sCalls.load() == 0; ++i)
        SleepMs(20);
    SleepMs(300);
    EXPECT_EQ(sCalls.load(), 1);
    EXPECT_EQ(sLastError.load(), 0);
    EXPECT_EQ(handler->GetActiveReadCount(), 0);
    // The watch has ended but stays registered, and its reference goes with the removal: the count
    // falls from 2 to 1.
    EXPECT_EQ(handler->RemoveSocketForWatching(endpoint->GetRawSocket()), VE_OK);
    EXPECT_EQ(endpoint->GetRefCount(), 1);
}

TEST_F(SelectIOTest, AStoppedHandlerEndsThePendingReadAndTakesNothingMore) {
    int peer = -1;
    VTCPEndPoint* endpoint = nullptr;
    VTCPSelectIOHandler* handler = ConnectForReading(endpoint, peer);
    ASSERT_NE(handler, nullptr);
    ReadResult result;
    std::thread reader([&] { result = Read(handler, endpoint->GetRawSocket(), 0); });
    // Gives the reader time to be waiting inside the handler before the pool is closed.
    SleepMs(700);
    EXPECT_EQ(fPool->Close(), VE_OK);
    // The result is written by the other thread, so it must not be looked at before the join.
    reader.join();
    EXPECT_EQ(result.fError, VE_SRVR_CONNECTION_LOST);
    // The number need not be a real socket, because a stopped handler refuses before it would use
    // it.
    EXPECT_EQ(handler->AddSocketForReading(12345, nullptr), VE_SRVR_HANDLER_FULL);
    // The pool starts a new handler for the next socket.
    EXPECT_NE(AddForReading(endpoint), handler);
}

TEST_F(SelectIOTest, AHandlerHoldsAtMost2047ActiveActions) {
    VTCPSelectIOHandler* handler = new VTCPSelectIOHandler();
    // Sockets without a pending read are never waited on: any numbers do for the count.
    for (int32_t i = 0; i < VTCPSelectIOHandler::kMaxActiveActions; ++i)
        ASSERT_EQ(handler->AddSocketForReading(100000 + i, nullptr), VE_OK);
    EXPECT_EQ(handler->GetActiveReadCount(), VTCPSelectIOHandler::kMaxActiveActions);
    // Watches and reads share one limit, so a handler filled with reads has no place for a watch
    // either.
    EXPECT_EQ(handler->AddSocketForWatching(99999, nullptr, nullptr, nullptr), VE_SRVR_HANDLER_FULL);
    // Taking one away frees exactly the place that the next addition uses.
    EXPECT_EQ(handler->RemoveSocketForReading(100000), VE_OK);
    EXPECT_EQ(handler->AddSocketForReading(99999, nullptr), VE_OK);
    // A handler whose task never ran ends a read at once.
    uint32_t length = 4;
    char buffer[4];
    EXPECT_EQ(handler->Read(99999, buffer, &length, nullptr, nullptr, 0), VE_SRVR_CONNECTION_LOST);
    // Unlike a time-out, a lost connection sets the length to 0.
    EXPECT_EQ(length, 0u);
    handler->Release();
}

TEST_F(SelectIOTest, ADescriptorThatIsNoSocketFailsTheReadWithItsErrno) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    VTCPSelectIOHandler* handler = new VTCPSelectIOHandler();
    // This handler belongs to no pool, so the test starts its task, and later stops it, by itself.
    ASSERT_TRUE(handler->Run());
    ASSERT_EQ(handler->AddSocketForReading(pipeEnds[0], nullptr), VE_OK);
    // With its writing end closed the pipe counts as readable, so the wait ends and the receive is
    // really tried; it fails because a pipe is no socket.
    close(pipeEnds[1]);
    const ReadResult result = Read(handler, pipeEnds[0], 5000);
    EXPECT_EQ(result.fError, VE_SRVR_READ_FAILED);
    EXPECT_EQ(result.fSystemResult, -1);
    EXPECT_EQ(result.fSystemError, ENOTSOCK);
    handler->Stop();
    // The task has to be over before the handler is released and the descriptor it waited on is
    // closed.
    EXPECT_TRUE(handler->WaitForDeath(5000));
    handler->Release();
    close(pipeEnds[0]);
}

TEST_F(SelectIOTest, TLSReadsGoThroughTheDelegateAcrossTheHandshake) {
    const TestCertificates& files = *sCertificates;
    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetServerKeyFile())),
                                                            PemBuffer(File(files.GetServerCertFile())), PemBuffer());
    ASSERT_NE(chain, nullptr);
    TlsTestClient client(fListener->GetServicePort(), files.GetCAFile());
    XBsdTCPSocket* accepted = fListener->Accept(5000);
    ASSERT_NE(accepted, nullptr);
    // Made non-blocking before the promotion, so the handshake can advance in steps as the socket
    // becomes ready instead of holding up the thread.
    EXPECT_EQ(accepted->SetBlocking(false), VE_OK);
    EXPECT_EQ(accepted->PromoteToSSL(chain), VE_OK);
    auto* endpoint = new VTCPEndPoint(accepted, fPool);
    fEndPoints.push_back(endpoint);
    ASSERT_NE(endpoint->GetSSLDelegate(), nullptr);
    VTCPSelectIOHandler* handler = AddForReading(endpoint);
    ASSERT_NE(handler, nullptr);
    // The handshake has still to take place within this read, hence the longer time-out. The
    // handler must not take its bytes for data: the first thing delivered is the client's "ping".
    const ReadResult result = Read(handler, endpoint->GetRawSocket(), 10000);
    EXPECT_EQ(result.fError, VE_OK);
    EXPECT_EQ(result.fData, "ping");
    uint32_t length = 4;
    EXPECT_EQ(endpoint->GetSSLDelegate()->Write("pong", &length), VE_OK);
    EXPECT_TRUE(client.Finish());
    EXPECT_EQ(client.GetAnswer(), "pong");
    // Balances the retain at the start of the test.
    SslFramework::ReleaseKeyCertChain(chain);
}

} // namespace
} // namespace corv::test
