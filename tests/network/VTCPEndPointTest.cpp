// TCP endpoints on loopback: the outcomes of reads and writes, exact transfers, select mode with the reactor,
// closing from another thread, read notifications, TLS on both sides, postpone and restore, and the factory.
#include "corvel/network/VTCPEndPoint.h"

#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/Session.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPSelectIOPool.h"

#include "tests/network/TlsTestClient.h"
#include "tests/support/EndPointTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>

namespace corv::test {
namespace {

/// The hooks, callable from a test.
class HookedEndPoint : public VTCPEndPoint {
public:
    using VTCPEndPoint::DoReadExactly;
    using VTCPEndPoint::DoWriteExactly;
    using VTCPEndPoint::VTCPEndPoint;
};

// Reads once and cuts the text to the count the endpoint reports, so a failed read that reports 0
// gives an empty string. A test must look at outError to tell a failure from silence. A timeoutMs
// of 0 sets no deadline: on a blocking endpoint the call waits until data or an end comes.
std::string ReadText(VTCPEndPoint* endpoint, VError& outError, int32_t timeoutMs = 0, uint32_t size = 256) {
    std::string buffer(size, '\0');
    uint32_t length = size;
    outError = endpoint->ReadWithTimeout(buffer.data(), &length, timeoutMs);
    buffer.resize(length);
    return buffer;
}

// Sends the whole text through the exact write without a deadline. The count that was really sent
// is dropped, so a test that cares about a partial write has to call the endpoint itself.
VError WriteText(VTCPEndPoint* endpoint, const std::string& text) {
    uint32_t length = uint32_t(text.size());
    return endpoint->WriteExactly(text.data(), &length, 0);
}

/// Makes the descriptor an open file that is no socket.
void ReplaceWithNonSocket(int fd) {
    // The file is open for reading and writing, so a transfer fails because the descriptor is no
    // socket and not because of its access mode.
    const int other = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_NE(other, -1);
    // dup2 closes the socket and puts the file under the same number. The endpoint still holds a
    // valid descriptor, which it can close later without hitting somebody else's.
    ASSERT_EQ(dup2(other, fd), fd);
    // The copy made by dup2 stays open by itself; only the spare number is given back.
    close(other);
}

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- The outcomes of the hooks -------------------------------------------------------------------------------

/// One outcome: what is done to a fresh connection, the operation, and its code, whether it is pushed and the
/// length it leaves.
struct OutcomeRow {
    const char* name;
    // Runs after the endpoint is built and before the errors are flushed, so whatever it pushes is
    // not counted for the operation. The peer is the raw descriptor of the other end.
    std::function<void(VTCPEndPoint* endpoint, int peer)> prepare;
    // Sets the length it asks for itself and leaves in it what the endpoint reported, which the
    // loop then checks.
    std::function<VError(VTCPEndPoint* endpoint, uint32_t& length)> operation;
    VError expected;
    // True if the code is also found on the task's error stack; false if it is only returned.
    // Ordinary events such as a time-out or a would-block are only returned.
    bool pushed;
};

// One read of up to 4096 bytes. The buffer is static and shared by the calls, which is enough
// because the rows run one after another and look only at the code and the length.
VError PlainRead(VTCPEndPoint* endpoint, uint32_t& length, int32_t timeoutMs) {
    static char buffer[4096];
    // The length goes in as the room in the buffer and comes back as the bytes read.
    length = sizeof(buffer);
    return endpoint->ReadWithTimeout(buffer, &length, timeoutMs);
}

// One write of 64 KiB. On a connection that was filled before, not all of it can be taken, which
// is what the time-out and would-block rows need.
VError PlainWrite(VTCPEndPoint* endpoint, uint32_t& length, int32_t timeoutMs) {
    static const std::string data(65536, 'w');
    length = uint32_t(data.size());
    return endpoint->WriteWithTimeout(data.data(), &length, timeoutMs);
}

TEST_F(EndPointTest, EachOutcomeOfAReadOrWriteGivesItsCodeOnAFreshConnection) {
    const auto nothing = [](VTCPEndPoint*, int) {};
    // Shutting down both directions sends the end of the stream while the descriptor stays open
    // for the fixture. The short sleep lets that end arrive before the operation starts.
    const auto peerCloses = [](VTCPEndPoint*, int peer) {
        shutdown(peer, SHUT_RDWR);
        SleepMs(20);
    };
    // The rows that use this count on the socket being left non-blocking as well as full: a write
    // with time-out 0 is expected to answer would-block, where a blocking socket would wait.
    const auto full = [](VTCPEndPoint* endpoint, int) { FillUntilItWouldBlock(endpoint); };
    const auto nonBlocking = [](VTCPEndPoint* endpoint, int) { endpoint->SetIsBlocking(false); };
    const auto noSocket = [](VTCPEndPoint* endpoint, int) { ReplaceWithNonSocket(endpoint->GetRawSocket()); };
    // The endpoint is not told, so it goes on using a number that no longer belongs to an open
    // file. The row that uses this must take the socket object away from it again.
    const auto closedUnderneath = [](VTCPEndPoint* endpoint, int) { close(endpoint->GetRawSocket()); };
    const auto forceClosed = [](VTCPEndPoint* endpoint, int) { endpoint->ForceClose(); };
    // Calls the hook directly and not ReadExactly, so the socket stays non-blocking and the
    // would-block reaches the hook, which must turn it into a failed read. The cast holds because
    // the loop below builds each endpoint as a HookedEndPoint.
    const auto exactRead = [](VTCPEndPoint* endpoint, uint32_t& length) {
        static char buffer[16];
        length = sizeof(buffer);
        return static_cast<HookedEndPoint*>(endpoint)->DoReadExactly(buffer, &length, 0);
    };
    // The counterpart for writing: on a full, non-blocking connection the hook cannot move its 64
    // KiB and has to report a failed write.
    const auto exactWrite = [](VTCPEndPoint* endpoint, uint32_t& length) {
        static const std::string data(65536, 'e');
        length = uint32_t(data.size());
        return static_cast<HookedEndPoint*>(endpoint)->DoWriteExactly(data.data(), &length, 0);
    };
    const OutcomeRow rows[] = {
        {"a read that times out", nothing, [](auto e, auto& l) { return PlainRead(e, l, 100); }, VE_SRVR_READ_TIMEOUT,
         false},
        {"a write that times out", full, [](auto e, auto& l) { return PlainWrite(e, l, 100); }, VE_SRVR_WRITE_TIMEOUT,
         false},
        {"a read of a connection the peer closed", peerCloses, [](auto e, auto& l) { return PlainRead(e, l, 0); },
         VE_SRVR_CLOSED_BY_PEER, false},
        {"a write to a connection the peer closed", peerCloses,
         [](auto e, auto& l) {
             // The first writes after the peer's close can still succeed, since the kernel takes
             // the data before the peer's reset comes back. The row therefore repeats up to 100
             // times, 10 ms apart, so for about a second, until a write fails.
             VError error = VE_OK;
             for (int i = 0; i < 100 && error == VE_OK; ++i) {
                 error = PlainWrite(e, l, 0);
                 SleepMs(error == VE_OK ? 10 : 0);
             }
             return error;
         },
         VE_SRVR_WRITE_FAILED, true},
        {"a non-blocking read without data", nonBlocking, [](auto e, auto& l) { return PlainRead(e, l, 0); },
         VE_SRVR_ENDPOINT_WOULD_BLOCK, false},
        {"a non-blocking write that would block", full, [](auto e, auto& l) { return PlainWrite(e, l, 0); },
         VE_SRVR_ENDPOINT_WOULD_BLOCK, false},
        {"an exact read that would block", nonBlocking, exactRead, VE_SRVR_READ_FAILED, true},
        {"an exact write that would block", full, exactWrite, VE_SRVR_WRITE_FAILED, true},
        {"a read of a descriptor that is no socket", noSocket, [](auto e, auto& l) { return PlainRead(e, l, 0); },
         VE_SRVR_CONNECTION_LOST, true},
        {"a write on a descriptor that is no socket", noSocket, [](auto e, auto& l) { return PlainWrite(e, l, 0); },
         VE_SRVR_CONNECTION_LOST, true},
        {"a read of a descriptor closed underneath", closedUnderneath,
         [](auto e, auto& l) {
             // The result is taken before the detach, because afterwards the endpoint has no
             // socket to read from.
             const VError error = PlainRead(e, l, 0);
             // Its number may be given to the next connection: the endpoint must never close it again.
             delete e->DetachSocket();
             return error;
         },
         VE_SRVR_CONNECTION_LOST, true},
        {"a read into no buffer", nothing,
         [](auto e, auto& l) {
             // A count above 0 makes the null buffer the reason for the failure. Compare the last
             // row, where a null buffer with a count of 0 succeeds.
             l = 8;
             return e->Read(nullptr, &l);
         },
         VE_SRVR_READ_FAILED, true},
        {"a write of no buffer", nothing,
         [](auto e, auto& l) {
             // As for the read: 8 bytes are asked for, so the missing buffer matters, and the
             // length must come back as 0.
             l = 8;
             return e->Write(nullptr, &l);
         },
         VE_SRVR_WRITE_FAILED, true},
        {"a negative time-out", nothing, [](auto e, auto& l) { return PlainRead(e, l, -1); }, VE_NET_INVALID_ARGUMENT,
         true},
        {"an exact read without a length", nothing,
         [](auto e, auto& l) {
             // The call gets no length to write to, so the variable is cleared here; otherwise the
             // loop's check for 0 would see the starting value.
             l = 0;
             return e->ReadExactly(nullptr, nullptr, 0);
         },
         VE_NET_INVALID_ARGUMENT, true},
        {"a read after ForceClose", forceClosed, [](auto e, auto& l) { return PlainRead(e, l, 0); },
         VE_SRVR_READ_FAILED, false},
        {"a write after ForceClose", forceClosed, [](auto e, auto& l) { return PlainWrite(e, l, 0); },
         VE_SRVR_WRITE_FAILED, false},
        {"an exact read of nothing", nothing,
         [](auto e, auto& l) {
             // Nothing has to move, so the missing buffer does not matter and the call succeeds
             // without waiting for the peer.
             l = 0;
             return e->ReadExactly(nullptr, &l, 0);
         },
         VE_OK, false},
    };
    // Each row gets its own listener and connection, since several of them ruin the socket they
    // work on.
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        int peer = -1;
        XBsdTCPSocket* socket = XBsdTCPSocket::NewClientConnectedSock(VString("127.0.0.1"), listener.GetPort(), 5000);
        ASSERT_NE(socket, nullptr);
        peer = listener.Accept();
        ASSERT_NE(peer, -1);
        fPeers.push_back(peer);
        VTCPEndPoint* endpoint = Keep(new HookedEndPoint(socket, fPool));
        row.prepare(endpoint, peer);
        // Preparing a connection may push errors of its own; they are dropped so that the stack
        // holds only what the operation pushes.
        VTask::FlushErrors();
        // A value that is neither 0 nor a count used by the rows, so a length nobody wrote cannot
        // pass the check for 0.
        uint32_t length = 12345;
        EXPECT_EQ(row.operation(endpoint, length), row.expected);
        // An outcome that is not pushed must leave the stack empty, which shows here as VE_OK.
        EXPECT_EQ(TakeLastCode(), row.pushed ? row.expected : VE_OK);
        // Failures must report that no bytes moved. The write that times out is exempt, and the
        // row for an empty exact read succeeds, so neither has its length checked.
        if (row.expected != VE_OK && row.expected != VE_SRVR_WRITE_TIMEOUT) {
            EXPECT_EQ(length, 0u);
        }
    }
}

// An endpoint built on a null socket is a legal object: transfers fail with one common code, both
// returned and pushed, while the queries give neutral answers such as -1, false or an empty
// address.
TEST_F(EndPointTest, AnEndpointWithoutASocketReportsItForEveryTransfer) {
    VTCPEndPoint* empty = Keep(new VTCPEndPoint(nullptr, fPool));
    char buffer[4] = {};
    const std::function<VError(uint32_t*)> transfers[] = {
        [&](uint32_t* l) { return empty->Read(buffer, l); },
        [&](uint32_t* l) { return empty->Write(buffer, l); },
        [&](uint32_t* l) { return empty->ReadExactly(buffer, l, 0); },
        [&](uint32_t* l) { return empty->WriteExactly(buffer, l, 0); },
        [&](uint32_t* l) { return empty->DirectSocketRead(buffer, l); },
    };
    for (const auto& transfer : transfers) {
        // Set anew in each round, because the transfer before may have changed it.
        uint32_t length = sizeof(buffer);
        EXPECT_EQ(transfer(&length), VE_SRVR_NO_ENDPOINT);
        EXPECT_EQ(TakeLastCode(), VE_SRVR_NO_ENDPOINT);
    }
    EXPECT_EQ(empty->GetRawSocket(), -1);
    EXPECT_FALSE(empty->IsReadable());
    EXPECT_FALSE(empty->WaitForInput(0));
    // Having no socket is what counts as postponed, even though Postpone was never called here.
    EXPECT_TRUE(empty->IsPostponed());
    EXPECT_EQ(empty->PromoteToSSL(false, nullptr), VE_SRVR_NO_ENDPOINT);
    EXPECT_EQ(empty->SetNoDelay(true), VE_SRVR_NO_ENDPOINT);
    EXPECT_EQ(empty->GetPort(), -1);
    EXPECT_TRUE(empty->GetIP().IsEmpty());
}

TEST_F(EndPointTest, ABlockedReadWakesWhenAnotherThreadForceClosesAndTheSocketStaysUntilClose) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    std::atomic<VError> result{VE_OK};
    // Starts at 1 so that the 0 checked below proves that the failed read reset its length.
    std::atomic<uint32_t> got{1};
    // The read has to block on a thread of its own, so that this one is free to close the
    // connection.
    std::thread reader([&] {
        char buffer[64];
        uint32_t length = sizeof(buffer);
        result.store(endpoint->Read(buffer, &length));
        got.store(length);
    });
    // Gives the reader time to enter the blocking read. Should it be late all the same, a read
    // after ForceClose has the same code and length, as the table of outcomes shows.
    SleepMs(100);
    EXPECT_EQ(endpoint->ForceClose(), VE_OK);
    // The reader must be finished before Close gives the descriptor up, or it could still be using
    // it.
    reader.join();
    EXPECT_EQ(result.load(), VE_SRVR_READ_FAILED);
    EXPECT_EQ(got.load(), 0u);
    // The descriptor is still the endpoint's: only Close gives it up.
    EXPECT_NE(endpoint->GetRawSocket(), -1);
    EXPECT_EQ(endpoint->Close(), VE_OK);
    EXPECT_EQ(endpoint->GetRawSocket(), -1);
}

TEST_F(EndPointTest, ExactTransfersGatherPiecesAndMoveWholeBuffers) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    // The pieces of 3, 3 and 4 bytes come 30 ms apart, so one plain read would normally return
    // just the first; the exact read has to go on until it has all 10.
    std::thread sender([peer] {
        for (const char* piece : {"abc", "def", "ghij"}) {
            SendAll(peer, piece);
            SleepMs(30);
        }
    });
    char buffer[10];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(endpoint->ReadExactly(buffer, &length, 5000), VE_OK);
    sender.join();
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::string(buffer, length), "abcdefghij");

    // A non-blocking socket is made blocking for an exact write without time-out, and put back.
    endpoint->SetIsBlocking(false);
    // 4 MiB may be more than the socket buffers hold, so the peer is read on another thread at the
    // same time. Without that reader the write, which has no time-out, could wait forever.
    const std::string big(4 * 1024 * 1024, 'b');
    std::string received;
    std::thread receiver([&] { received = ReceiveUpTo(peer, big.size()); });
    length = uint32_t(big.size());
    EXPECT_EQ(endpoint->WriteExactly(big.data(), &length, 0), VE_OK);
    receiver.join();
    EXPECT_EQ(length, big.size());
    EXPECT_EQ(received.size(), big.size());
    // With no data left, a blocking socket would hang here; the would-block answer shows that the
    // non-blocking mode was put back after the exact write.
    uint32_t none = 1;
    EXPECT_EQ(endpoint->Read(buffer, &none), VE_SRVR_ENDPOINT_WOULD_BLOCK);

    // A time-out ends an exact read that gets part of its count.
    SendAll(peer, "xy");
    // Five bytes are asked for and two come. Unlike a plain read that times out, the exact read
    // reports the part it got, so the caller knows that 2 bytes of the buffer are filled.
    length = 5;
    EXPECT_EQ(endpoint->ReadExactly(buffer, &length, 200), VE_SRVR_READ_TIMEOUT);
    EXPECT_EQ(length, 2u);
}

// ---- Select mode ---------------------------------------------------------------------------------------------

TEST_F(EndPointTest, SelectModeAnswersWouldBlockAfterRecentInputAndWaitsInTheReactorAfterSilence) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    // Turning select mode on also makes the socket non-blocking, which the check of IsBlocking
    // pins down.
    endpoint->SetIsSelectIO(true);
    ASSERT_TRUE(endpoint->IsSelectIO());
    EXPECT_FALSE(endpoint->IsBlocking());
    // With a delay of 60000 ms the young connection counts as recently active, so a read without
    // data comes back at once instead of going to the reactor.
    endpoint->SetSelectIODelay(60000);
    VError error = VE_OK;
    const uint32_t start = VSystem::GetCurrentTime();
    EXPECT_EQ(ReadText(endpoint, error), "");
    EXPECT_EQ(error, VE_SRVR_ENDPOINT_WOULD_BLOCK);
    // The bound is generous for a slow machine, yet far below the delay of 60 seconds, so it still
    // shows that the read did not wait.
    EXPECT_LT(VSystem::GetCurrentTime() - start, 5000u);

    // Silence longer than the delay: the read waits in the reactor for the data.
    endpoint->SetSelectIODelay(0);
    // The data comes 300 ms late, so the read finds nothing at first and has to be woken by the
    // reactor.
    std::thread sender([peer] {
        SleepMs(300);
        SendAll(peer, "hello");
    });
    EXPECT_EQ(ReadText(endpoint, error), "hello");
    EXPECT_EQ(error, VE_OK);
    sender.join();

    // The reactor's deadline ends a timed read; pieces across the reactor make an exact read.
    EXPECT_EQ(ReadText(endpoint, error, 200), "");
    EXPECT_EQ(error, VE_SRVR_READ_TIMEOUT);
    // Pieces of 2, 3 and 1 bytes arrive 150 ms apart, about 450 ms in all, well within the 10
    // seconds of the read. The exact read has to go back to waiting after each until it has 6
    // bytes.
    std::thread pieces([peer] {
        for (const char* piece : {"12", "345", "6"}) {
            SleepMs(150);
            SendAll(peer, piece);
        }
    });
    char buffer[6];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(endpoint->ReadExactly(buffer, &length, 10000), VE_OK);
    pieces.join();
    EXPECT_EQ(std::string(buffer, length), "123456");

    // The peer's close ends a select-mode read with a lost connection.
    shutdown(peer, SHUT_WR);
    // The code depends on the mode: the same end of the stream gives VE_SRVR_CLOSED_BY_PEER to a
    // plain blocking read, as the table of outcomes shows.
    EXPECT_EQ(ReadText(endpoint, error), "");
    EXPECT_EQ(error, VE_SRVR_CONNECTION_LOST);
}

// A read parked in the reactor sits in no system call of its own, so taking the socket away must
// wake it explicitly. Each of the three ways has to do so, and with the same code.
TEST_F(EndPointTest, AReadWaitingInTheReactorFailsWhenAnotherThreadTakesTheSocketAway) {
    const std::pair<const char*, std::function<void(VTCPEndPoint*)>> rows[] = {
        {"Close", [](VTCPEndPoint* e) { EXPECT_EQ(e->Close(), VE_OK); }},
        {"ForceClose", [](VTCPEndPoint* e) { EXPECT_EQ(e->ForceClose(), VE_OK); }},
        {"Postpone", [](VTCPEndPoint* e) { EXPECT_EQ(e->Postpone(), VE_OK); }},
    };
    for (const auto& [name, takeAway] : rows) {
        SCOPED_TRACE(name);
        int peer = -1;
        VTCPEndPoint* endpoint = Accepted(peer);
        ASSERT_NE(endpoint, nullptr);
        endpoint->SetIsSelectIO(true);
        // No delay sends the read to the reactor instead of answering would-block.
        endpoint->SetSelectIODelay(0);
        std::atomic<VError> result{VE_OK};
        // Starts with a text that no read returns, so the empty string below proves that the read
        // came back. It is a plain string and may be looked at only after Join.
        std::string got = "unset";
        StTaskRun reader([&] {
            VError error = VE_OK;
            got = ReadText(endpoint, error);
            result.store(error);
        });
        // Long enough for the read to be waiting in the reactor before the socket goes.
        SleepMs(300);
        takeAway(endpoint);
        ASSERT_TRUE(reader.Join());
        // Compare the blocked read outside select mode, which gives VE_SRVR_READ_FAILED when the
        // endpoint is force-closed.
        EXPECT_EQ(result.load(), VE_SRVR_CONNECTION_LOST);
        EXPECT_EQ(got, "");
        // What the peer sends later is never read.
        SendAll(peer, "late");
        VError error = VE_OK;
        ReadText(endpoint, error);
        // Only failure is required, not one code, since the three ways leave the endpoint in
        // different states: ForceClose keeps the descriptor, Close does not.
        EXPECT_NE(error, VE_OK);
        // That last read may push an error, which must not reach the next row.
        VTask::FlushErrors();
    }
}

TEST_F(EndPointTest, ASelectModeTLSReadStartsTheHandshakeAndReadsThroughTheReactor) {
    PemBuffer certificate(File(sCertificates->GetServerCertFile()));
    PemBuffer key(File(sCertificates->GetServerKeyFile()));
    // The client has to exist before the Accept below, which waits at most 5 seconds for its
    // connection.
    TlsTestClient client(fListener->GetServicePort(), sCertificates->GetCAFile());
    XBsdTCPSocket* accepted = fListener->Accept(5000);
    ASSERT_NE(accepted, nullptr);
    VTCPEndPoint* endpoint = Keep(new VTCPEndPoint(accepted, fPool));
    // The promotion returns before any handshake took place; the first transfer sets that off.
    ASSERT_EQ(endpoint->PromoteToSSL(false, certificate, key), VE_OK);
    EXPECT_TRUE(endpoint->IsSSL());
    endpoint->SetIsSelectIO(true);
    // Nothing happened on the connection yet: the read sends the empty write that starts the handshake, then the
    // reactor finishes it and brings the data, although the connection is young.
    char buffer[16];
    // Only 4 of the 16 bytes are asked for: an exact read for the whole buffer would wait for data
    // the client does not send.
    uint32_t length = 4;
    EXPECT_EQ(endpoint->ReadExactly(buffer, &length, 10000), VE_OK);
    EXPECT_EQ(std::string(buffer, length), "ping");
    length = 4;
    EXPECT_EQ(endpoint->WriteExactly("pong", &length, 5000), VE_OK);
    // The client has to be finished before its answer is looked at.
    EXPECT_TRUE(client.Finish());
    EXPECT_EQ(client.GetAnswer(), "pong");
}

// ---- Read notifications --------------------------------------------------------------------------------------

/// A message that counts its executions.
class CountingMessage : public VMessage {
public:
    // The counter is atomic so that it can be read whichever thread runs the message.
    void DoExecute() override { fExecuted.fetch_add(1); }
    std::atomic<int> fExecuted{0};
};

TEST_F(EndPointTest, ANotificationIsPostedOncePerWatchAndDisablingReturnsToSelectMode) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    VRefPtr<CountingMessage> message;
    // Adopt takes over the reference that the new message is born with, so the test's pointer is
    // its owner and can read the counter after the message has run.
    message.Adopt(new CountingMessage());
    ASSERT_EQ(endpoint->NotifyReadWithMessage(message.Get()), VE_OK);
    EXPECT_TRUE(endpoint->IsWatching());
    EXPECT_EQ(endpoint->NotifyReadWithMessage(message.Get()), VE_SRVR_ALREADY_WATCHED);
    // A second watch is refused by the returned code alone; nothing is pushed.
    EXPECT_EQ(TakeLastCode(), VE_OK);
    SendAll(peer, "a");
    EXPECT_TRUE(WaitUntil([&] {
        // The message is queued for this task and runs when the task executes its queue. Each
        // round must do that, or the counter would not move.
        VTask::ExecuteMessages(false);
        return message->fExecuted.load() == 1;
    }));
    // The watch ended with that notification: more data posts nothing.
    SendAll(peer, "b");
    // Time for an unwanted second notification to arrive, so that the count of 1 afterwards means
    // something.
    SleepMs(300);
    VTask::ExecuteMessages(false);
    EXPECT_EQ(message->fExecuted.load(), 1);
    // Watched reads take the plain path, blocking.
    VError error = VE_OK;
    // Both bytes are still there: a notification only tells that there is input and does not read
    // it.
    EXPECT_EQ(ReadText(endpoint, error), "ab");

    EXPECT_EQ(endpoint->DisableReadCallback(), VE_OK);
    EXPECT_FALSE(endpoint->IsWatching());
    EXPECT_TRUE(endpoint->IsSelectIO());
    // Disabling twice is harmless: without a watch the call has nothing to end and still succeeds.
    EXPECT_EQ(endpoint->DisableReadCallback(), VE_OK);
    // A new watch notifies again.
    ASSERT_EQ(endpoint->NotifyReadWithMessage(message.Get()), VE_OK);
    SendAll(peer, "c");
    // The counter was not reset, so the new watch brings it from 1 to 2.
    EXPECT_TRUE(WaitUntil([&] {
        VTask::ExecuteMessages(false);
        return message->fExecuted.load() == 2;
    }));
}

TEST_F(EndPointTest, TheDefaultNotificationHoldsItsEndpointAndIsNotQueuedTwice) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    VTask* current = VTask::GetCurrent();
    // The later counts are compared with this one, so they do not depend on how many references
    // the fixture holds.
    const int32_t before = endpoint->GetRefCount();
    // Two separate messages with the same signature are posted. The second is dropped because one
    // like it is already waiting, so it also lets go of its reference on the endpoint.
    for (int i = 0; i < 2; ++i) {
        VRefPtr<ReadNotificationMessage> notification;
        notification.Adopt(new ReadNotificationMessage(endpoint));
        EXPECT_EQ(notification->GetCoalescingSignature(), kSERVER_NET_SIGNATURE);
        notification->PostTo(current, false, 0);
    }
    EXPECT_EQ(current->CountMessagesFor(current), 1);
    // One more reference, held by the queued message: the endpoint cannot be freed while a
    // notification for it is waiting. It goes once the message has run.
    EXPECT_EQ(endpoint->GetRefCount(), before + 1);
    VTask::ExecuteMessages(false);
    EXPECT_EQ(endpoint->GetRefCount(), before);

    // Through a watch without a message of the owner's.
    ASSERT_EQ(endpoint->NotifyReadWithMessage(nullptr), VE_OK);
    SendAll(peer, "x");
    // The default message has no counter of its own, so the test waits for it to show up in the
    // queue and runs it afterwards.
    EXPECT_TRUE(WaitUntil([&] { return current->CountMessagesFor(current) == 1; }));
    VTask::ExecuteMessages(false);
}

TEST_F(EndPointTest, AWatchRefusesAnEndpointWithoutPoolOrSocket) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    // The pool's reactor does the watching, so without a pool there is nobody to watch the socket.
    endpoint->SetSelectIOPool(nullptr);
    EXPECT_EQ(endpoint->NotifyReadWithMessage(nullptr), VE_SRVR_ENDPOINT_UNUSABLE);
    // The refused call must not leave the endpoint marked as watched.
    EXPECT_FALSE(endpoint->IsWatching());
    VTCPEndPoint* empty = Keep(new VTCPEndPoint(nullptr, fPool));
    EXPECT_EQ(empty->NotifyReadWithMessage(nullptr), VE_SRVR_ENDPOINT_UNUSABLE);
}

TEST_F(EndPointTest, AWatchedEndpointLetGoWithoutCloseIsFreedWhenThePoolCloses) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    ASSERT_EQ(endpoint->NotifyReadWithMessage(nullptr), VE_OK);
    // The fixture has to forget the endpoint before the test releases it, or it would be released
    // twice. After the release only the watch keeps the object, so the pointer is not used any
    // more.
    Forget(endpoint);
    endpoint->Release();
    // The watch keeps it open meanwhile.
    SleepMs(100);
    char byte;
    // -1 means that nothing can be read yet. Had the endpoint been freed, its closed socket would
    // give 0, the end of the stream.
    EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(fPool->Close(), VE_OK);
    EXPECT_EQ(ReceiveUpTo(peer, 1, 5000), "");
    // An empty text alone could also mean that nothing came in time. A stream that has ended polls
    // as readable, so a result of 1 shows that the connection was really closed.
    pollfd watched = {peer, POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 0), 1);
}

TEST_F(EndPointTest, CloseEndsAWatchWhateverTheMode) {
    int peer = -1;
    VTCPEndPoint* endpoint = Accepted(peer);
    ASSERT_NE(endpoint, nullptr);
    ASSERT_EQ(endpoint->NotifyReadWithMessage(nullptr), VE_OK);
    // A watch does not switch select mode on, so Close may not rely on that flag to find out
    // whether a watch has to be ended.
    ASSERT_FALSE(endpoint->IsSelectIO());
    // Taken while the watch is on, so it includes the reference that the watch holds; after Close
    // exactly that one must be missing.
    const int32_t watched = endpoint->GetRefCount();
    EXPECT_EQ(endpoint->Close(), VE_OK);
    EXPECT_FALSE(endpoint->IsWatching());
    // The reactor's reference is gone with the watch.
    EXPECT_EQ(endpoint->GetRefCount(), watched - 1);
}

// ---- TLS -------------------------------------------------------------------------------------------------

/// A client certificate source of the test's own, which keeps a reference on its chain.
class ChainSource : public IKeyCertChainSource {
public:
    // Stores the pointer without retaining it, so the creator has to hold a reference as long as
    // the source is in use.
    explicit ChainSource(VKeyCertChain* chain) : fChain(chain) {}
    // Each call adds a reference that passes to the caller, who has to release it.
    VKeyCertChain* RetainClientCertificate() override {
        fChain->Retain();
        return fChain;
    }
    VKeyCertChain* fChain;
};

TEST_F(EndPointTest, BothEndsPromoteToTLSAndTalkThroughTheirDelegates) {
    PemBuffer certificate(File(sCertificates->GetServerCertFile()));
    PemBuffer key(File(sCertificates->GetServerKeyFile()));
    // The client checks the server's certificate, so the authority that signed it must be trusted
    // before the connection is made.
    ASSERT_EQ(SslFramework::AddTrustedCALocation(VString(sCertificates->GetCAFile().c_str()), VString()), VE_OK);
    // Starts as a failure, so a server thread that gets no connection and returns early is not
    // taken for a success.
    std::atomic<VError> serverResult{VE_SRVR_READ_FAILED};
    std::string serverGot;
    // The server needs its own thread: the client's factory waits for the handshake, which only
    // goes forward while the other end takes part.
    std::thread server([&] {
        XBsdTCPSocket* accepted = fListener->Accept(10000);
        if (accepted == nullptr)
            return;
        // Without a pool the endpoint stays on the plain blocking path. It is not given to the
        // fixture, so the thread closes and releases it itself.
        auto* endpoint = new VTCPEndPoint(accepted, nullptr);
        VError error = endpoint->PromoteToSSL(true, certificate, key);
        char buffer[5];
        uint32_t length = sizeof(buffer);
        if (error == VE_OK)
            error = endpoint->ReadExactly(buffer, &length, 10000);
        serverGot.assign(buffer, length);
        // ReadExactly leaves its own count in the variable, so the write sets it again.
        length = 5;
        if (error == VE_OK)
            error = endpoint->WriteExactly("world", &length, 10000);
        serverResult.store(error);
        endpoint->Close();
        endpoint->Release();
    });
    VError error = VE_OK;
    // By address: the certificate names 127.0.0.1, which the client checks.
    VTCPEndPoint* client = VTCPEndPointFactory::CreateHTTPClientConnection(
        VString("127.0.0.1"), fListener->GetServicePort(), true, true, 5000, nullptr, error);
    ASSERT_NE(client, nullptr);
    Keep(client);
    EXPECT_EQ(error, VE_OK);
    EXPECT_TRUE(client->IsSSL());
    EXPECT_NE(client->GetSSLDelegate(), nullptr);
    EXPECT_EQ(WriteText(client, "hello"), VE_OK);
    char buffer[5];
    uint32_t length = sizeof(buffer);
    EXPECT_EQ(client->ReadExactly(buffer, &length, 10000), VE_OK);
    // serverGot is a plain string written by the server thread, so it may be read only after the
    // join.
    server.join();
    EXPECT_EQ(serverResult.load(), VE_OK);
    EXPECT_EQ(serverGot, "hello");
    EXPECT_EQ(std::string(buffer, length), "world");
}

TEST_F(EndPointTest, TheClientChainIsKeptByTheSocketAndTheDelegateWhileTheyLive) {
    PemBuffer certificate(File(sCertificates->GetServerCertFile()));
    PemBuffer key(File(sCertificates->GetServerKeyFile()));
    const PemBuffer none;
    // Returns a reference owned by the test, which the release at the end gives back.
    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(key, certificate, none);
    ASSERT_NE(chain, nullptr);
    ChainSource source(chain);
    VServerNetManager::Get()->SetClientCertificateSource(&source);
    LoopbackListener listener;
    VError error = VE_OK;
    // Success is expected although the listener never speaks TLS, so this call does not wait for
    // the handshake, unlike CreateHTTPClientConnection.
    VTCPEndPoint* client = VTCPEndPointFactory::DoCreateClientConnection(VString("127.0.0.1"), listener.GetPort(), true,
                                                                         true, 5000, fPool, error);
    // The source is a local object while the manager is shared by the tests, so it is taken out
    // again before the first assertion that could leave the test and destroy it.
    VServerNetManager::Get()->SetClientCertificateSource(nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(error, VE_OK);
    const int peer = listener.Accept();
    fPeers.push_back(peer);
    // The source's reference, the socket's and the delegate's: the factory let its own go.
    EXPECT_EQ(chain->GetRefCount(), 3);
    EXPECT_NE(client->GetSSLDelegate(), nullptr);
    // A second promotion replaces the delegate (the first is freed).
    EXPECT_EQ(client->PromoteToSSL(false, chain), VE_OK);
    // Still 3, because the new delegate's reference takes the place of the old one's. A first
    // delegate that was not freed would make it 4.
    EXPECT_EQ(chain->GetRefCount(), 3);
    client->Close();
    client->Release();
    // Closing and releasing the endpoint gives back both the socket's reference and the
    // delegate's, which leaves the test's own.
    EXPECT_EQ(chain->GetRefCount(), 1);
    SslFramework::ReleaseKeyCertChain(chain);
}

TEST_F(EndPointTest, AnHTTPClientWaitsForTheHandshakeNoLongerThanItsTimeout) {
    // The peer takes the connection and never speaks TLS.
    LoopbackListener silent;
    VError error = VE_OK;
    const uint32_t start = VSystem::GetCurrentTime();
    // Connecting succeeds at once, so the 300 ms are spent waiting for a handshake that never
    // comes. The caller gets no endpoint and the general code for a failed connection, not a
    // time-out code.
    EXPECT_EQ(VTCPEndPointFactory::CreateHTTPClientConnection(VString("127.0.0.1"), silent.GetPort(), true, true, 300,
                                                              fPool, error),
              nullptr);
    EXPECT_EQ(error, VE_SRVR_CANNOT_CONNECT);
    EXPECT_EQ(TakeLastCode(), VE_SRVR_CANNOT_CONNECT);
    // Wide slack over the 300 ms for a slow machine, while a wait without limit would still be
    // noticed.
    EXPECT_LT(VSystem::GetCurrentTime() - start, 5000u);
    // What it opened is closed.
    const int peer = silent.Accept();
    ASSERT_NE(peer, -1);
    fPeers.push_back(peer);
    // A TLS handshake record begins with the byte 0x16, so finding it at position 0 shows that the
    // client did start the handshake before it gave up.
    EXPECT_EQ(ReceiveUpTo(peer, 4096, 5000).find("\x16"), 0u);
}

// ---- Postpone and restore ------------------------------------------------------------------------------------

TEST_F(EndPointTest, APostponedEndpointIsRestoredThroughItsDelegateOnTheNextUse) {
    LoopbackListener listener;
    int peer = -1;
    VTCPEndPoint* endpoint = Client(peer, listener);
    ASSERT_NE(endpoint, nullptr);
    // The first use registers the endpoint.
    VRefPtr<TestPostponeDelegate> delegate = Postponable(endpoint);
    // The restore asks this function for a new endpoint on the same listener. It captures locals
    // by reference, so it may run only while this test does.
    delegate->fReconnect = [&] {
        VError error = VE_OK;
        return VTCPEndPointFactory::DoCreateClientConnection(VString("127.0.0.1"), listener.GetPort(), false, true,
                                                             5000, nullptr, error);
    };
    VTCPSessionManager* manager = VTCPSessionManager::Get();
    EXPECT_TRUE(endpoint->IsRegistered());
    EXPECT_TRUE(manager->IsActive(endpoint));
    // No use is open at this point, so there is none for UnUse to end, and it says so.
    EXPECT_EQ(endpoint->UnUse(), VE_SRVR_LOCK_FAILED);

    ASSERT_EQ(manager->ForcePostpone(endpoint), VE_OK);
    // The manager asks the delegate to prepare the endpoint, once, before it takes the socket
    // away.
    EXPECT_EQ(delegate->fPrepared.load(), 1);
    EXPECT_TRUE(endpoint->IsPostponed());
    EXPECT_TRUE(manager->IsPostponed(endpoint));
    // The peer gets no data, only the end of the connection: postponing gives the socket up, it
    // does not just set it aside.
    EXPECT_EQ(ReceiveUpTo(peer, 1, 5000), "");
    VError error = VE_OK;
    // A read does not restore the endpoint; it fails like one on an endpoint that never had a
    // socket. Only Use brings the connection back.
    ReadText(endpoint, error);
    EXPECT_EQ(error, VE_SRVR_NO_ENDPOINT);
    VTask::FlushErrors();

    // The manager's record and the delegate's new connection come together here. The endpoint
    // object stays the same, so pointers to it remain valid across the postponement.
    ASSERT_EQ(endpoint->Use(true), VE_OK);
    EXPECT_EQ(delegate->fReconnects.load(), 1);
    EXPECT_FALSE(endpoint->IsPostponed());
    EXPECT_TRUE(manager->IsActive(endpoint));
    // The restored connection is a new one with its own peer; the old peer descriptor belongs to
    // the connection that ended.
    const int restoredPeer = listener.Accept();
    ASSERT_NE(restoredPeer, -1);
    fPeers.push_back(restoredPeer);
    EXPECT_EQ(WriteText(endpoint, "again"), VE_OK);
    EXPECT_EQ(ReceiveUpTo(restoredPeer, 5), "again");
    // Closes the use opened above, so this time the call succeeds.
    EXPECT_EQ(endpoint->UnUse(), VE_OK);
}

TEST_F(EndPointTest, ARestoreThatCannotBeDoneSaysWhy) {
    LoopbackListener listener;
    VTCPSessionManager* manager = VTCPSessionManager::Get();
    struct Row {
        const char* name;
        bool withDelegate;
        // False postpones the endpoint behind the manager's back, so that the manager has no
        // record of it.
        bool postponedByManager;
        // What the delegate answers instead of connecting. With VE_OK it reports no error and
        // still has no endpoint to give, since no fReconnect is set in this test.
        VError reconnectError;
        VError expected;
    };
    const Row rows[] = {
        {"no postpone delegate", false, true, VE_OK, VE_SRVR_ENDPOINT_UNUSABLE},
        {"not held by the manager", true, false, VE_OK, VE_SRVR_POSTPONED_NOT_FOUND},
        {"the delegate ends the retries", true, true, VE_SRVR_RESTORE_ENDED, VE_SRVR_RESTORE_ENDED},
        {"the delegate cannot connect", true, true, VE_SRVR_CANNOT_CONNECT, VE_SRVR_CANNOT_CONNECT},
        {"the delegate gives nothing", true, true, VE_OK, VE_SRVR_ENDPOINT_UNUSABLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int peer = -1;
        VTCPEndPoint* endpoint = Client(peer, listener);
        ASSERT_NE(endpoint, nullptr);
        VRefPtr<TestPostponeDelegate> delegate = Postponable(endpoint);
        if (row.postponedByManager) {
            ASSERT_EQ(manager->ForcePostpone(endpoint), VE_OK);
        } else {
            // The endpoint leaves the manager first and is then postponed directly: it has no
            // socket, but the manager does not list it among the postponed ones.
            EXPECT_EQ(manager->Remove(endpoint), VE_OK);
            EXPECT_EQ(endpoint->Postpone(), VE_OK);
        }
        // Taken away only now, because postponing through the manager involves the delegate.
        if (!row.withDelegate)
            endpoint->SetPostponeDelegate(nullptr);
        delegate->fReconnectError.store(row.reconnectError);
        VTask::FlushErrors();
        EXPECT_EQ(endpoint->Use(true), row.expected);
        // Codes that come from the delegate are passed on without being pushed; those the restore
        // finds itself are pushed too. The row that cannot connect, for example, returns
        // VE_SRVR_CANNOT_CONNECT and leaves the stack empty.
        EXPECT_EQ(TakeLastCode(), row.reconnectError != VE_OK ? VE_OK : row.expected);
        EXPECT_TRUE(endpoint->IsPostponed());
        // A Use that failed to restore still counts as a use, so it has to be paired with an UnUse
        // like a successful one.
        EXPECT_EQ(endpoint->UnUse(), VE_OK);
    }
}

TEST_F(EndPointTest, ARestoreThatKeepsFailingRetriesUntilItsTaskIsEnded) {
    LoopbackListener listener;
    int peer = -1;
    VTCPEndPoint* endpoint = Client(peer, listener);
    ASSERT_NE(endpoint, nullptr);
    VRefPtr<TestPostponeDelegate> delegate = Postponable(endpoint);
    ASSERT_EQ(VTCPSessionManager::Get()->ForcePostpone(endpoint), VE_OK);
    // A time-out is an error worth another attempt. VE_SRVR_CANNOT_CONNECT and
    // VE_SRVR_RESTORE_ENDED end the restore at the first try, as the rows of the test before show.
    delegate->fReconnectError.store(VE_SRVR_TIMEOUT);

    // The task's function captures nothing, so its input and result travel in this struct. It
    // lives on this stack, so the task must be dead before the test leaves.
    struct Context {
        VTCPEndPoint* endpoint;
        std::atomic<VError> error{VE_OK};
    } context{endpoint};
    auto* task = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask* self) -> int32_t {
        auto* run = static_cast<Context*>(self->GetKindData());
        run->error.store(run->endpoint->Use(true));
        run->endpoint->UnUse();
        return 0;
    });
    // Has to be set before Run, because the task reads it as its first step.
    task->SetKindData(&context);
    ASSERT_TRUE(task->Run());
    // The first attempt fails at once; the task then pauses five seconds at least before the next.
    ASSERT_TRUE(WaitUntil([&] { return delegate->fReconnects.load() == 1; }));
    // Kill alone would leave the task in its pause between attempts; WakeUp cuts that short, so
    // the retry loop notices at once that it should end.
    task->Kill();
    task->WakeUp();
    // The wait comes before the result is read and the context goes out of scope, since the task
    // writes into it until it ends.
    EXPECT_TRUE(WaitUntil([&] { return task->GetState() == TS_DEAD; }));
    task->Release();
    // Ended while pausing, or just before: the retries stop with the delegate's last error.
    EXPECT_LE(delegate->fReconnects.load(), 2);
    EXPECT_EQ(context.error.load(), VE_SRVR_TIMEOUT);
    EXPECT_TRUE(endpoint->IsPostponed());
}

// ---- Little helpers ------------------------------------------------------------------------------------------

TEST_F(EndPointTest, ADroppedClientConnectionIsToldByTheResultAndErrno) {
    // EBADF and ENOTSOCK mean a dropped connection whatever the result, even 5. ECONNRESET,
    // ECONNABORTED and an errno of 0 count only together with -1, so a stale ECONNRESET beside a
    // result of 0 is ignored. EAGAIN with -1 only means that nothing was ready.
    const struct {
        int32_t result;
        int32_t err;
        bool dropped;
    } rows[] = {
        {-1, 0, true},
        {5, EBADF, true},
        {0, ENOTSOCK, true},
        {-1, ECONNRESET, true},
        {-1, ECONNABORTED, true},
        {0, ECONNRESET, false},
        {-1, EAGAIN, false},
        {3, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.result << " " << row.err);
        EXPECT_EQ(VTCPEndPoint::ClientConnectionIsDropped(row.result, row.err), row.dropped);
    }
}

TEST_F(EndPointTest, TheFactoryNamesSessionsAndFailsAConnectionWithNobodyListening) {
    VString id;
    VTCPEndPointFactory::GenerateSessionID(id);
    const std::string text = UTF8(id);
    // An ID is 32 upper-case hexadecimal digits, which makes 128 bits; code that stores or parses
    // IDs can count on that form.
    ASSERT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    VString other;
    VTCPEndPointFactory::GenerateSessionID(other);
    EXPECT_FALSE(id.EqualToStringRaw(other));

    const ClosedPort closed;
    const int port = closed.GetPort();
    ASSERT_NE(port, 0);
    // Both factories must fail alike: no endpoint, and the same code in the out parameter and on
    // the error stack.
    for (bool http : {false, true}) {
        SCOPED_TRACE(http);
        VError error = VE_OK;
        VTCPEndPoint* endpoint = http ? VTCPEndPointFactory::CreateHTTPClientConnection(
                                            VString("127.0.0.1"), port, false, true, 2000, nullptr, error)
                                      : VTCPEndPointFactory::CreateClientConnection(VString("127.0.0.1"), port, false,
                                                                                    true, 2000, nullptr, error);
        EXPECT_EQ(endpoint, nullptr);
        EXPECT_EQ(error, VE_SRVR_CANNOT_CONNECT);
        EXPECT_EQ(TakeLastCode(), VE_SRVR_CANNOT_CONNECT);
    }
}

TEST_F(EndPointTest, AnEndpointKnowsItsPeerAndItsModes) {
    LoopbackListener listener;
    int peer = -1;
    VError error = VE_OK;
    VTCPEndPoint* endpoint = VTCPEndPointFactory::CreateClientConnection(VString("127.0.0.1"), listener.GetPort(),
                                                                         false, false, 5000, fPool, error);
    ASSERT_NE(endpoint, nullptr);
    Keep(endpoint);
    peer = listener.Accept();
    fPeers.push_back(peer);
    EXPECT_EQ(UTF8(endpoint->GetIP()), "127.0.0.1");
    // For a client endpoint the port is the peer's, so it equals the listener's and not the local
    // one.
    EXPECT_EQ(endpoint->GetPort(), listener.GetPort());
    EXPECT_FALSE(endpoint->IsSSL());
    // The wish starts blocking whatever the socket's mode.
    EXPECT_TRUE(endpoint->IsBlocking());
    EXPECT_EQ(ServerNetTools::GetPeerPort(endpoint), listener.GetPort());
    EXPECT_EQ(UTF8(ServerNetTools::GetLocalIP(endpoint)), "127.0.0.1");
    EXPECT_GT(endpoint->GetSimpleID(), 0);
    // Nothing was sent yet, so the wait runs out after its 10 ms.
    EXPECT_FALSE(endpoint->WaitForInput(10));
    SendAll(peer, "z");
    // This call waits up to 5 seconds for the byte to arrive. It must come before IsReadable,
    // which takes no time-out and could be asked too early.
    EXPECT_TRUE(endpoint->HasUnreadData(5000));
    EXPECT_TRUE(endpoint->IsReadable());
    EXPECT_EQ(endpoint->SetNoDelay(false), VE_OK);

    endpoint->EnableAutoReconnect();
    EXPECT_TRUE(endpoint->AutoReconnectIsEnabled());
    // Once reconnecting is enabled, a Use puts the endpoint under the session manager, where it
    // stays active after the UnUse.
    ASSERT_EQ(endpoint->Use(true), VE_OK);
    EXPECT_EQ(endpoint->UnUse(), VE_OK);
    EXPECT_TRUE(VTCPSessionManager::Get()->IsActive(endpoint));
    // Switching reconnection off also takes the endpoint out of the manager.
    endpoint->DisableAutoReconnect();
    EXPECT_FALSE(endpoint->IsRegistered());
    EXPECT_FALSE(VTCPSessionManager::Get()->IsActive(endpoint));

    // An endpoint never released counts as idle since the zero date.
    EXPECT_FALSE(endpoint->IsIdleTimedOut());
    VTCPEndPoint* fresh = Keep(new VTCPEndPoint(nullptr));
    // Even the smallest limit set here is exceeded at once, since the time counted as idle reaches
    // back to the zero date.
    fresh->SetIdleTimeout(1);
    EXPECT_TRUE(fresh->IsIdleTimedOut());
    EXPECT_EQ(ServerNetTools::GetPeerPort(nullptr), -1);
    EXPECT_TRUE(ServerNetTools::GetPeerIP(fresh).IsEmpty());
    {
        StErrorContextInstaller quiet(false, true);
        // Callers have to tell two answers apart: -1 for no endpoint at all and 65535 for an
        // endpoint without a socket.
        EXPECT_EQ(ServerNetTools::GetPeerPort(fresh), 65535);
        // Without a socket the local address falls back to the any-address, whereas the peer's
        // address above is empty.
        EXPECT_EQ(UTF8(ServerNetTools::GetLocalIP(fresh)), UTF8(VNetAddress::GetAnyIP()));
    }
}

} // namespace
} // namespace corv::test
