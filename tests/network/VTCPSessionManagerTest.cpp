// The TCP session manager with a short period: idle endpoints, endpoints in use, stored sessions and keep-alive.
#include "corvel/kernel/VSystem.h"
#include "corvel/network/Session.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/values/VUUID.h"

#include "tests/support/EndPointTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace corv::test {
namespace {

/// The period of the manager's cycles in these tests.
constexpr uint32_t kTestPeriodMs = 20;

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

/// A peer of the test's own that answers each "PING" it reads with `answer` on a thread of its own, and counts them,
/// until it is stopped or goes.
class StAnsweringPeer {
public:
    StAnsweringPeer(int peer, std::string answer)
        : fThread([this, peer, answer = std::move(answer)] {
              while (!fStop.load()) {
                  const std::string got = ReceiveUpTo(peer, 4, 50);
                  if (got.empty())
                      continue;
                  if (got != "PING")
                      return;
                  fCount.fetch_add(1);
                  SendAll(peer, answer);
              }
          }) {}
    ~StAnsweringPeer() { Stop(); }
    StAnsweringPeer(const StAnsweringPeer&) = delete;
    StAnsweringPeer& operator=(const StAnsweringPeer&) = delete;

    int Count() const { return fCount.load(); }
    void Stop() {
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
    }

private:
    std::atomic<bool> fStop{false};
    std::atomic<int> fCount{0};
    std::thread fThread;
};

/// The endpoints of the test registered with the manager, which cycles every kTestPeriodMs.
class SessionManagerTest : public EndPointTest {
protected:
    void SetUp() override {
        EndPointTest::SetUp();
        fManager = VTCPSessionManager::Get();
        fManager->SetPeriod(kTestPeriodMs);
        // An exchange still running when the test ends is waited for by the manager's stop.
        fManager->SetKeepAliveTimeout(500);
    }

    /// A client endpoint registered by a first Use, released again; its peer.
    VTCPEndPoint* Registered(int& outPeer) {
        VTCPEndPoint* endpoint = Client(outPeer, fPeerListener);
        if (endpoint == nullptr)
            return nullptr;
        EXPECT_EQ(endpoint->Use(true), VE_OK);
        EXPECT_EQ(endpoint->UnUse(), VE_OK);
        return endpoint;
    }

    /// A session that asks "PING" and expects `expected`, due `delayMs` after it enters the keep-alive table.
    static VRefPtr<TestServerSession> PingSession(uint32_t delayMs, const std::string& expected = "PONG",
                                                  std::atomic<bool>* destroyed = nullptr) {
        VRefPtr<TestServerSession> session;
        session.Adopt(new TestServerSession(VString("ping"), VUUID(true), 0, delayMs, destroyed));
        session->SetExchange("PING", expected);
        return session;
    }

    VTCPSessionManager* fManager = nullptr;
    LoopbackListener fPeerListener;
};

TEST_F(SessionManagerTest, AnIdleEndpointIsPostponedWhenItsDelegateAgreesAndDroppedWhenItHasNone) {
    int peer = -1;
    VTCPEndPoint* postponed = Client(peer, fPeerListener);
    VTCPEndPoint* dropped = Registered(peer);
    VTCPEndPoint* refused = Client(peer, fPeerListener);
    VTCPEndPoint* busy = Client(peer, fPeerListener);
    ASSERT_NE(busy, nullptr);
    Postponable(postponed);
    Postponable(busy);
    VRefPtr<TestPostponeDelegate> refuses = Postponable(refused);
    refuses->fPrepareAnswer.store(VE_SRVR_ENDPOINT_UNUSABLE);
    // Another thread holds the busy one in use all along.
    StHeldInUse user(busy);
    for (VTCPEndPoint* endpoint : {postponed, dropped, refused, busy})
        endpoint->SetIdleTimeout(50);

    EXPECT_TRUE(WaitUntil([&] { return postponed->IsPostponed(); }));
    EXPECT_TRUE(WaitUntil([&] { return !fManager->IsActive(dropped) && !fManager->IsActive(refused); }));
    // Dropped from the lists, they stay open and registered.
    EXPECT_FALSE(dropped->IsPostponed());
    EXPECT_TRUE(dropped->IsRegistered());
    EXPECT_FALSE(refused->IsPostponed());
    EXPECT_GE(refuses->fPrepared.load(), 1);
    // Cycles ran all along; the endpoint in use was never touched.
    EXPECT_TRUE(fManager->IsActive(busy));
    EXPECT_FALSE(busy->IsPostponed());
    user.Release();
    EXPECT_TRUE(WaitUntil([&] { return busy->IsPostponed(); }));
    EXPECT_TRUE(fManager->IsPostponed(busy));
}

TEST_F(SessionManagerTest, ForcePostponeMovesAnActiveEndpointWhateverThePostponeGives) {
    int peer = -1;
    VTCPEndPoint* endpoint = Registered(peer);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(fManager->ForcePostpone(nullptr), VE_SRVR_NO_ENDPOINT);
    // Without a delegate the postpone fails, and the endpoint moves all the same.
    EXPECT_EQ(fManager->ForcePostpone(endpoint), VE_SRVR_SESSION_NOT_FOUND);
    EXPECT_FALSE(fManager->IsActive(endpoint));
    EXPECT_TRUE(fManager->IsPostponed(endpoint));
    EXPECT_FALSE(endpoint->IsPostponed());
    EXPECT_EQ(fManager->ForcePostpone(endpoint), VE_SRVR_INVALID_ARGUMENT);
    // A restore appends it to the active list in every case, even twice.
    EXPECT_EQ(fManager->Restore(endpoint), VE_OK);
    EXPECT_EQ(fManager->Restore(endpoint), VE_OK);
    EXPECT_EQ(fManager->Remove(endpoint), VE_OK);
    EXPECT_TRUE(fManager->IsActive(endpoint));
    EXPECT_EQ(fManager->Remove(endpoint), VE_OK);
    EXPECT_FALSE(fManager->IsActive(endpoint));
}

TEST_F(SessionManagerTest, StoredSessionsAreFoundByTheirIdTextReleasedByIdAndDroppedWhenTimedOut) {
    EXPECT_EQ(fManager->StoreServerSession(nullptr), VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(TakeLastCode(), VE_SRVR_INVALID_ARGUMENT);
    const VUUID shared(true);
    std::atomic<bool> firstGone{false};
    std::atomic<bool> secondGone{false};
    std::atomic<bool> expiredGone{false};
    auto* first = new TestServerSession(VString("Séance"), shared, 0, 30000, &firstGone);
    auto* second = new TestServerSession(VString("other"), shared, 0, 30000, &secondGone);
    auto* expired = new TestServerSession(VString("brief"), VUUID(true), 50, 30000, &expiredGone);
    ASSERT_EQ(first->Postpone(), VE_OK);
    ASSERT_EQ(second->Postpone(), VE_OK);
    ASSERT_EQ(expired->Postpone(), VE_OK);

    // The cycle drops the session whose time-out passed, and only that one.
    EXPECT_TRUE(WaitUntil([&] { return expiredGone.load(); }));
    EXPECT_FALSE(firstGone.load());

    // The id texts compare linguistically, through the task's international manager.
    VTask::SetCurrentDialectCode(1033, 0);
    VError error = VE_OK;
    EXPECT_EQ(fManager->RemoveServerSession(VString("absent"), error), nullptr);
    EXPECT_EQ(error, VE_SRVR_SESSION_NOT_FOUND);
    EXPECT_EQ(TakeLastCode(), VE_OK);
    VTCPServerSession* found = fManager->RemoveServerSession(VString("SEANCE"), error);
    EXPECT_EQ(found, first);
    EXPECT_EQ(error, VE_OK);
    // Taken back, it is the caller's: stored again, it is released with the others of its id.
    ASSERT_EQ(found->Postpone(), VE_OK);
    EXPECT_EQ(fManager->ReleaseServerSessions(VUUID()), VE_OK);
    EXPECT_FALSE(firstGone.load());
    EXPECT_EQ(fManager->ReleaseServerSessions(shared), VE_OK);
    EXPECT_TRUE(firstGone.load());
    EXPECT_TRUE(secondGone.load());
}

TEST_F(SessionManagerTest, StopReleasesTheSessionsAndEndsTheTaskAtOnce) {
    fManager->SetPeriod(VTCPSessionManager::kDefaultPeriodMs);
    std::atomic<bool> gone{false};
    ASSERT_EQ((new TestServerSession(VString("s"), VUUID(true), 0, 30000, &gone))->Postpone(), VE_OK);
    SleepMs(50);
    // The task waits for the next cycle; Stop wakes it and waits for it to end.
    const uint32_t start = VSystem::GetCurrentTime();
    fManager->Stop();
    EXPECT_LT(VSystem::GetCurrentTime() - start, VTCPSessionManager::kDefaultPeriodMs);
    EXPECT_TRUE(gone.load());
    // A later registration starts a new task, which cycles again.
    fManager->SetPeriod(kTestPeriodMs);
    std::atomic<bool> expiredGone{false};
    ASSERT_EQ((new TestServerSession(VString("t"), VUUID(true), 10, 30000, &expiredGone))->Postpone(), VE_OK);
    EXPECT_TRUE(WaitUntil([&] { return expiredGone.load(); }));
}

TEST_F(SessionManagerTest, KeepAliveExchangesRunOnceDueAndAWrongAnswerKeepsTheEntry) {
    int pingPeer = -1;
    int silentPeer = -1;
    int wrongPeer = -1;
    VTCPEndPoint* ping = Client(pingPeer, fPeerListener);
    VTCPEndPoint* silent = Client(silentPeer, fPeerListener);
    VTCPEndPoint* wrong = Client(wrongPeer, fPeerListener);
    ASSERT_NE(wrong, nullptr);
    VRefPtr<TestServerSession> pinging = PingSession(0);
    VRefPtr<TestServerSession> base;
    base.Adopt(new TestServerSession(VString("b"), VUUID(true), 0, 0));
    VRefPtr<TestServerSession> mismatched = PingSession(0);
    StAnsweringPeer answering(pingPeer, "PONG");
    StAnsweringPeer answeringWrong(wrongPeer, "PONX");

    ASSERT_EQ(ping->StartKeepAlive(pinging.Get()), VE_OK);
    ASSERT_EQ(silent->StartKeepAlive(base.Get()), VE_OK);
    ASSERT_EQ(wrong->StartKeepAlive(mismatched.Get()), VE_OK);
    EXPECT_EQ(ping->StartKeepAlive(pinging.Get()), VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(TakeLastCode(), VE_SRVR_INVALID_ARGUMENT);
    EXPECT_EQ(ping->StartKeepAlive(nullptr), VE_SRVR_INVALID_ARGUMENT);

    // Every cycle exchanges with each entry that is due; a wrong answer is tried again.
    EXPECT_TRUE(WaitUntil([&] { return answering.Count() >= 3 && answeringWrong.Count() >= 3; }));
    // A session with the base operations never exchanges anything.
    char byte;
    EXPECT_EQ(recv(silentPeer, &byte, 1, MSG_DONTWAIT), -1);
    answering.Stop();
    answeringWrong.Stop();
    EXPECT_EQ(ping->StopKeepAlive(), VE_OK);
    EXPECT_EQ(ping->StopKeepAlive(), VE_SRVR_SESSION_NOT_FOUND);
    EXPECT_EQ(TakeLastCode(), VE_SRVR_SESSION_NOT_FOUND);
    EXPECT_EQ(wrong->StopKeepAlive(), VE_OK);
    EXPECT_EQ(silent->StopKeepAlive(), VE_OK);
}

TEST_F(SessionManagerTest, KeepAliveWaitsUntilTheDelayAndPassesOverAnEndpointInUse) {
    int peer = -1;
    int witnessPeer = -1;
    VTCPEndPoint* endpoint = Client(peer, fPeerListener);
    VTCPEndPoint* witness = Client(witnessPeer, fPeerListener);
    ASSERT_NE(witness, nullptr);
    VRefPtr<TestServerSession> delayed = PingSession(300);
    VRefPtr<TestServerSession> witnessing = PingSession(0);
    StAnsweringPeer answering(peer, "PONG");
    StAnsweringPeer answeringWitness(witnessPeer, "PONG");

    // In use by another thread: the exchanges pass it over, while they go on for the witness.
    StHeldInUse user(endpoint);
    const uint32_t start = VSystem::GetCurrentTime();
    ASSERT_EQ(endpoint->StartKeepAlive(delayed.Get()), VE_OK);
    ASSERT_EQ(witness->StartKeepAlive(witnessing.Get()), VE_OK);
    EXPECT_TRUE(WaitUntil([&] { return answeringWitness.Count() >= 1 && VSystem::GetCurrentTime() - start > 600; }));
    EXPECT_EQ(answering.Count(), 0);
    user.Release();
    EXPECT_TRUE(WaitUntil([&] { return answering.Count() >= 1; }));
    // None before the delay passed.
    EXPECT_GE(VSystem::GetCurrentTime() - start, 300u);
}

TEST_F(SessionManagerTest, TheKeepAliveTableHoldsItsEndpointUntilTheConnectionIsLostOrTheEndpointCloses) {
    int peer = -1;
    int otherPeer = -1;
    VTCPEndPoint* endpoint = Client(peer, fPeerListener);
    VTCPEndPoint* closing = Client(otherPeer, fPeerListener);
    ASSERT_NE(closing, nullptr);
    VRefPtr<TestServerSession> otherSession;
    otherSession.Adopt(new TestServerSession(VString("o"), VUUID(true), 0, 60000));
    ASSERT_EQ(closing->StartKeepAlive(otherSession.Get()), VE_OK);
    // An endpoint's close takes its entry out.
    EXPECT_EQ(closing->Close(), VE_OK);
    EXPECT_EQ(closing->StopKeepAlive(), VE_SRVR_SESSION_NOT_FOUND);
    VTask::FlushErrors();

    std::atomic<bool> sessionGone{false};
    {
        VRefPtr<TestServerSession> session = PingSession(0, "PONG", &sessionGone);
        ASSERT_EQ(endpoint->StartKeepAlive(session.Get()), VE_OK);
    }
    // Let go by its owner, the endpoint lives on in the table: the exchanges go on.
    Forget(endpoint);
    endpoint->Release();
    StAnsweringPeer answering(peer, "PONG");
    EXPECT_TRUE(WaitUntil([&] { return answering.Count() >= 2; }));
    answering.Stop();
    EXPECT_FALSE(sessionGone.load());
    // The peer goes: the exchange finds the connection lost and takes the entry out, which lets both go.
    shutdown(peer, SHUT_RDWR);
    EXPECT_TRUE(WaitUntil([&] { return sessionGone.load(); }));
}

} // namespace
} // namespace corv::test
