// Test support: TCP endpoints over fresh loopback connections, a postpone delegate and a session of the test's own.
#pragma once

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/Session.h"
#include "corvel/network/VNetAddress.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/VTCPSelectIOPool.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "tests/kernel/TaskTestSupport.h"
#include "tests/network/NetTestSupport.h"
#include "tests/network/TlsMaterialSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corv::test {

class TestPostponeDelegate;

/// A body run on a task of its own (a library task, which may start tasks in turn, as the reactor's pool does),
/// joined by Join or at the end of the scope.
class StTaskRun {
public:
    explicit StTaskRun(std::function<void()> body) : fBody(std::move(body)) {
        fTask = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask* self) -> int32_t {
            static_cast<StTaskRun*>(self->GetKindData())->fBody();
            return 0;
        });
        fTask->SetKindData(this);
        fStarted = fTask->Run();
        EXPECT_TRUE(fStarted);
    }
    ~StTaskRun() { Join(); }
    StTaskRun(const StTaskRun&) = delete;
    StTaskRun& operator=(const StTaskRun&) = delete;

    /// Waits for the body to end; whether it did within about ten seconds.
    bool Join() {
        if (fTask == nullptr)
            return true;
        const bool ended = !fStarted || WaitUntil([this] { return fTask->GetState() == TS_DEAD; });
        if (ended) {
            fTask->Release();
            fTask = nullptr;
        }
        return ended;
    }

private:
    std::function<void()> fBody;
    VTask* fTask = nullptr;
    bool fStarted = false;
};

/// The library started with the network manager and the test certificates; a select I/O pool; endpoints over
/// fresh loopback connections, each with the descriptor of a plain peer of the test's own. Everything is let go at
/// the end, the session manager's task included, so that nothing outlives its test.
class EndPointTest : public TlsMaterialTest {
protected:
    void SetUp() override {
        TlsMaterialTest::SetUp();
        fPool = new VTCPSelectIOPool();
        fListener.reset(XBsdTCPSocket::NewServerListeningSock(VNetAddress(VString("127.0.0.1"), 0), -1, true));
        ASSERT_NE(fListener, nullptr);
    }
    void TearDown() override {
        VTCPSessionManager* manager = VTCPSessionManager::Get();
        manager->Stop();
        manager->SetPeriod(VTCPSessionManager::kDefaultPeriodMs);
        manager->SetKeepAliveTimeout(VTCPSessionManager::kDefaultKeepAliveTimeoutMs);
        // Closed first, so that no watch or keep-alive entry holds one of them any more.
        for (VTCPEndPoint* endpoint : fEndPoints) {
            endpoint->Close();
            endpoint->Release();
        }
        fEndPoints.clear();
        (void)fPool->Close();
        fPool->Release();
        for (int fd : fPeers)
            close(fd);
        fListener.reset();
        TlsMaterialTest::TearDown();
    }

    /// The endpoint of the accepted end of a new connection (owned by the fixture, on the pool), and the peer. A
    /// chain promotes the socket before the endpoint is made, which then takes its delegate from it.
    VTCPEndPoint* Accepted(int& outPeer, VKeyCertChain* chain = nullptr, bool blocking = true) {
        outPeer = ConnectToLoopback(AF_INET, fListener->GetServicePort());
        EXPECT_NE(outPeer, -1);
        fPeers.push_back(outPeer);
        XBsdTCPSocket* accepted = fListener->Accept(5000);
        EXPECT_NE(accepted, nullptr);
        if (accepted == nullptr)
            return nullptr;
        EXPECT_EQ(accepted->SetBlocking(blocking), VE_OK);
        if (chain != nullptr) {
            EXPECT_EQ(accepted->PromoteToSSL(chain), VE_OK);
        }
        return Keep(new VTCPEndPoint(accepted, fPool));
    }

    /// The endpoint of a client connection made by the factory to a listener of the test's own, and the peer.
    VTCPEndPoint* Client(int& outPeer, LoopbackListener& listener) {
        VError error = VE_OK;
        VTCPEndPoint* endpoint = VTCPEndPointFactory::DoCreateClientConnection(VString("127.0.0.1"), listener.GetPort(),
                                                                               false, true, 5000, fPool, error);
        EXPECT_EQ(error, VE_OK);
        outPeer = listener.Accept();
        EXPECT_NE(outPeer, -1);
        fPeers.push_back(outPeer);
        return endpoint != nullptr ? Keep(endpoint) : nullptr;
    }

    /// Gives the endpoint a new postpone delegate of the test's and registers it with the session manager by a first
    /// Use (released again); the delegate.
    static VRefPtr<TestPostponeDelegate> Postponable(VTCPEndPoint* endpoint);

    /// Hands the endpoint to the fixture, which closes and releases it at the end.
    VTCPEndPoint* Keep(VTCPEndPoint* endpoint) {
        fEndPoints.push_back(endpoint);
        return endpoint;
    }
    /// Takes the endpoint back from the fixture (the caller has its reference).
    void Forget(VTCPEndPoint* endpoint) { fEndPoints.erase(std::find(fEndPoints.begin(), fEndPoints.end(), endpoint)); }

    /// The last code of the innermost error level, 0 without one; the level is emptied.
    static VError TakeLastCode() {
        const std::vector<VError> codes = InnermostCodes();
        VTask::FlushErrors();
        return codes.empty() ? VE_OK : codes.back();
    }

    /// Fills the connection until a non-blocking write of the endpoint would block; the peer reads nothing.
    static void FillUntilItWouldBlock(VTCPEndPoint* endpoint) {
        endpoint->SetIsBlocking(false);
        std::vector<char> chunk(65536, 'x');
        for (int i = 0; i < 10000; ++i) {
            uint32_t length = uint32_t(chunk.size());
            if (endpoint->Write(chunk.data(), &length) != VE_OK)
                break;
        }
        VTask::FlushErrors();
    }

    VTCPSelectIOPool* fPool = nullptr;
    SocketPtr fListener;
    std::vector<VTCPEndPoint*> fEndPoints;
    std::vector<int> fPeers;
};

/// A postpone delegate whose answers the test sets: PreparePostpone answers `fPrepareAnswer`; a reconnection
/// answers `fReconnectError` with no endpoint, or else the endpoint `fReconnect` makes.
class TestPostponeDelegate : public IPostponeDelegate {
public:
    VError PreparePostpone(VTCPEndPoint*) override {
        fPrepared.fetch_add(1);
        return fPrepareAnswer.load();
    }
    VTCPEndPoint* RetainReconnectedEndPoint(VTCPEndPoint*, VError& outError) override {
        fReconnects.fetch_add(1);
        outError = fReconnectError.load();
        if (outError != VE_OK || !fReconnect)
            return nullptr;
        return fReconnect();
    }

    std::atomic<VError> fPrepareAnswer{VE_OK};
    std::atomic<VError> fReconnectError{VE_OK};
    std::function<VTCPEndPoint*()> fReconnect;
    std::atomic<int> fPrepared{0};
    std::atomic<int> fReconnects{0};
};

inline VRefPtr<TestPostponeDelegate> EndPointTest::Postponable(VTCPEndPoint* endpoint) {
    VRefPtr<TestPostponeDelegate> delegate;
    delegate.Adopt(new TestPostponeDelegate());
    endpoint->SetPostponeDelegate(delegate.Get());
    EXPECT_EQ(endpoint->Use(true), VE_OK);
    EXPECT_EQ(endpoint->UnUse(), VE_OK);
    return delegate;
}

/// Another thread holds the endpoint in use (its use lock taken by a first Use) until Release or the end of the scope.
class StHeldInUse {
public:
    explicit StHeldInUse(VTCPEndPoint* endpoint)
        : fThread([this, endpoint] {
              endpoint->Use(true);
              fHeld.store(true);
              while (!fReleased.load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              endpoint->UnUse();
          }) {
        WaitUntil([this] { return fHeld.load(); });
    }
    ~StHeldInUse() { Release(); }
    StHeldInUse(const StHeldInUse&) = delete;
    StHeldInUse& operator=(const StHeldInUse&) = delete;

    void Release() {
        fReleased.store(true);
        if (fThread.joinable())
            fThread.join();
    }

private:
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fReleased{false};
    std::thread fThread;
};

/// A server session of the test's own: its id text and id, time-out and keep-alive delay, and an optional
/// keep-alive request and expected response. Raises `fDestroyed` when it goes.
class TestServerSession : public VTCPServerSession {
public:
    TestServerSession(const VString& idText, const VUUID& id, uint32_t timeoutMs, uint32_t keepAliveDelayMs,
                      std::atomic<bool>* destroyed = nullptr)
        : fDestroyed(destroyed) {
        SetIDText(idText);
        SetID(id);
        SetTimeout(timeoutMs);
        SetKeepAliveDelay(keepAliveDelayMs);
    }
    /// The exchange: `request` sent, `response` expected.
    void SetExchange(const std::string& request, const std::string& response) {
        fRequest = request;
        fResponse = response;
    }

    const char* GetKeepAliveRequest(uint32_t& outLength) override {
        outLength = uint32_t(fRequest.size());
        return fRequest.empty() ? nullptr : fRequest.data();
    }
    const char* GetKeepAliveResponse(uint32_t& outLength) override {
        outLength = uint32_t(fResponse.size());
        return fResponse.empty() ? nullptr : fResponse.data();
    }

protected:
    ~TestServerSession() override {
        if (fDestroyed != nullptr)
            fDestroyed->store(true);
    }

private:
    std::atomic<bool>* fDestroyed;
    std::string fRequest;
    std::string fResponse;
};

} // namespace corv::test
