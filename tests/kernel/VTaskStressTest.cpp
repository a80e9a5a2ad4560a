// Many tasks locking shared task-owned locks and exchanging messages at once.
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::TaskMgrFixture;
using test::WaitUntil;

constexpr int kTasks = 12;
constexpr int kSections = 4;
constexpr int kTurns = 300;

struct Shared {
    VCriticalSection sections[kSections];
    int64_t counters[kSections] = {};
    /// Guarded by sections[0].
    int64_t delivered = 0;
    std::atomic<int64_t> posted{0};
    std::atomic<int64_t> answered{0};
    std::atomic<int64_t> unanswered{0};
    std::atomic<int64_t> bumps{0};
    std::atomic<int> finished{0};
    /// Set once every worker is listed, so that every message finds its target's task.
    std::atomic<bool> go{false};
    std::atomic<int> ownerErrors{0};
};

/// Receives the other workers' messages; the counter it bumps is guarded by a shared section.
class Inbox : public IMessageable {
public:
    explicit Inbox(Shared* shared) : fShared(*shared) {}
    void DoMessage(VMessage*) override {
        StLocker locker(&fShared.sections[0]);
        ++fShared.counters[0];
        ++fShared.delivered;
    }

private:
    Shared& fShared;
};

/// Each turn: takes two shared sections in a fixed order (one of them twice), bumps their counters,
/// posts a message to another worker and sometimes waits for the execution of one; between turns it
/// executes the messages that arrived.
class StressWorker : public VTask {
public:
    StressWorker(Shared* shared, int index, std::vector<std::unique_ptr<Inbox>>* inboxes)
        : VTask(nullptr, 0, eTaskStylePreemptive, nullptr), fShared(shared), fIndex(index), fInboxes(inboxes),
          fRandom(uint32_t(index) * 7919u + 17u) {}

    void DoInit() override {
        while (!fShared->go)
            VTask::ExecuteMessagesWithTimeout(1, false);
    }

    bool DoRun() override {
        if (fTurn >= kTurns) {
            if (!fDone) {
                fDone = true;
                fShared->finished.fetch_add(1);
            }
            VTask::ExecuteMessagesWithTimeout(10, true);
            return true;
        }
        ++fTurn;
        const int a = int(fRandom() % kSections);
        const int b = int(fRandom() % kSections);
        const int first = std::min(a, b), second = std::max(a, b);
        {
            StLocker outer(&fShared->sections[first]);
            StLocker again(&fShared->sections[first]); // re-entry
            if (fShared->sections[first].GetOwner() != GetID())
                fShared->ownerErrors.fetch_add(1);
            ++fShared->counters[first];
            fShared->bumps.fetch_add(1);
            if (second != first) {
                StLocker inner(&fShared->sections[second]);
                ++fShared->counters[second];
                fShared->bumps.fetch_add(1);
            }
        }
        Inbox* to = (*fInboxes)[size_t((fIndex + 1 + int(fRandom() % (kTasks - 1))) % kTasks)].get();
        if (Adopted(new VMessage)->PostTo(to))
            fShared->posted.fetch_add(1);
        if (fRandom() % 8 == 0) {
            // Two workers may wait for each other: each keeps serving its own queue meanwhile.
            if (Adopted(new VMessage)->PostToAndWaitExecutingMessages(to, 20000))
                fShared->answered.fetch_add(1);
            else
                fShared->unanswered.fetch_add(1);
        }
        VTask::ExecuteMessages(true);
        return true;
    }

private:
    Shared* fShared;
    int fIndex;
    std::vector<std::unique_ptr<Inbox>>* fInboxes;
    std::minstd_rand fRandom;
    int fTurn = 0;
    bool fDone = false;
};

using VTaskStressTest = TaskMgrFixture;

TEST_F(VTaskStressTest, TasksShareLocksAndExchangeMessages) {
    Shared shared;
    std::vector<std::unique_ptr<Inbox>> inboxes;
    for (int i = 0; i < kTasks; ++i)
        inboxes.push_back(std::make_unique<Inbox>(&shared));
    std::vector<VRefPtr<StressWorker>> workers;
    for (int i = 0; i < kTasks; ++i) {
        workers.push_back(Adopted(new StressWorker(&shared, i, &inboxes)));
        inboxes[size_t(i)]->SetMessagingTask(workers.back()->GetID());
    }
    for (auto& worker : workers)
        ASSERT_TRUE(worker->Run());
    shared.go = true;

    // The main task contends for the sections too.
    int64_t mainTurns = 0;
    while (shared.finished < kTasks) {
        StLocker locker(&shared.sections[mainTurns % kSections]);
        ++shared.counters[mainTurns % kSections];
        ++mainTurns;
    }
    // Every posted message is delivered once the workers have served their queues.
    auto delivered = [&] {
        StLocker locker(&shared.sections[0]);
        return shared.delivered;
    };
    ASSERT_TRUE(WaitUntil([&] { return delivered() == shared.posted + shared.answered; }));

    for (auto& worker : workers)
        worker->Kill();
    for (auto& worker : workers)
        EXPECT_TRUE(worker->WaitForDeath(30000));
    EXPECT_EQ(shared.ownerErrors, 0);
    EXPECT_EQ(shared.unanswered, 0);
    EXPECT_EQ(shared.posted, int64_t(kTasks) * kTurns);
    int64_t total = 0;
    for (int64_t counter : shared.counters)
        total += counter;
    // No increment made under a section was lost.
    EXPECT_EQ(total, shared.bumps + delivered() + mainTurns);
    for (const VCriticalSection& section : shared.sections) {
        EXPECT_EQ(section.GetLockCount(), 0);
        EXPECT_EQ(section.GetOwner(), 0);
    }
}

} // namespace
} // namespace corv
