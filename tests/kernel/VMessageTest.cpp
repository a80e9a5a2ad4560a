// Messages: sending, posting, coalescing, cancelling, delays, the waiting loops and idlers.
#include "corvel/kernel/VMessage.h"

#include "corvel/kernel/IIdleable.h"
#include "corvel/kernel/VMessageQueue.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::BlockingWatch;
using test::FunctionTask;
using test::KillAndWait;
using test::MessageLoopTask;
using test::NewFunctionTask;
using test::OnForeignThread;
using test::Signal;
using test::TaskMgrFixture;
using test::WaitUntil;

using Clock = std::chrono::steady_clock;

/// Counts the messages it receives and notes the task that executed the last one.
class CountingTarget : public IMessageable {
public:
    // The task is stored before the count goes up, so a test that has seen the new count also
    // finds the task of that execution in `fExecutingTask`.
    void DoMessage(VMessage*) override {
        fExecutingTask = VTask::GetCurrent();
        fCount.fetch_add(1);
    }
    std::atomic<int> fCount{0};
    std::atomic<VTask*> fExecutingTask{nullptr};
};

/// A message that runs a function when executed.
class FunctionMessage : public VMessage {
public:
    explicit FunctionMessage(std::function<void()> body) : fBody(std::move(body)) {}
    // Runs the body in whichever task executes the message. It takes the place of the delivery to
    // the target, so a FunctionMessage sent to a CountingTarget leaves that target's `fCount` as
    // it was.
    void DoExecute() override { fBody(); }

private:
    std::function<void()> fBody;
};

/// A message with a coalescing signature; queued ones answer `fAccept` to newer ones.
class CoalescingMessage : public VMessage {
public:
    CoalescingMessage(uint32_t signature, bool accept) : fSignature(signature), fAccept(accept) {}
    uint32_t GetCoalescingSignature() const override { return fSignature; }
    // Called on the message already in the queue, with the newer one as argument. The counter lets
    // a test tell "asked and accepted" from "not asked at all", which both end with the newer
    // message queued.
    bool DoCoalesce(VMessage*) override {
        fAsked.fetch_add(1);
        return fAccept;
    }
    std::atomic<int> fAsked{0};

private:
    uint32_t fSignature;
    bool fAccept;
};

/// A new message of class T, held.
template <class T = VMessage, class... Args> VRefPtr<T> NewMessage(Args&&... args) {
    // Adopted takes over the reference that `new` brings, so a count of 1 in the tests means that
    // only the test still holds the message.
    return Adopted(new T(std::forward<Args>(args)...));
}

// Two kinds of receiver are used here. The worker runs its own message loop, so its messages are
// executed concurrently with the test. The main task executes queued messages only inside the
// calls a test makes, which lets tests inspect a queue that stands still.
class VMessageTest : public TaskMgrFixture {
protected:
    /// A task executing its messages, and a target that belongs to it.
    void StartWorker() {
        fWorker = Adopted<VTask>(new MessageLoopTask);
        // A target belongs to the task that created it, here the main one, so it has to be moved
        // to the worker explicitly.
        fWorkerTarget.SetMessagingTask(fWorker->GetID());
        // A failed ASSERT returns from this helper only. The calling test would carry on with a
        // worker that does not run.
        ASSERT_TRUE(fWorker->Run());
    }
    /// Ends the worker and lets it go.
    void EndWorker() {
        KillAndWait(fWorker.Get());
        // The empty pointer tells TearDown that the worker has already ended, so a test may call
        // EndWorker itself.
        fWorker = VRefPtr<VTask>();
    }
    void TearDown() override {
        // The worker has to be dead before the fixture's own teardown and before `fWorkerTarget`
        // is destroyed, since it may still be executing messages for that target.
        if (fWorker)
            EndWorker();
        TaskMgrFixture::TearDown();
    }
    /// Executes the main task's messages until `condition` holds (idle passes included).
    bool ServeUntil(const std::function<bool()>& condition) {
        // Every poll runs a message pass first and tests the condition afterwards, so the
        // condition sees the effects of that pass. It must be called from the main task, because
        // ExecuteMessages serves the calling task.
        return WaitUntil([&] {
            VTask::ExecuteMessages(true);
            return condition();
        });
    }

    VRefPtr<VTask> fWorker;
    CountingTarget fWorkerTarget;
};

// ---- SendTo --------------------------------------------------------------------------------------------

TEST_F(VMessageTest, SendToATargetOfTheCallingTaskExecutesAtOnce) {
    CountingTarget target;
    VRefPtr<VMessage> message = NewMessage();
    // Caller and target share a task, so nothing is queued: the count is already 1 when SendTo
    // returns, without any ExecuteMessages call.
    EXPECT_TRUE(message->SendTo(&target));
    EXPECT_EQ(target.fCount, 1);
    EXPECT_TRUE(message->Answered());
    EXPECT_FALSE(message->IsInFlight());
    // A time-out makes no difference within one task, and an answered message can be sent again.
    EXPECT_TRUE(message->SendTo(&target, 100));
    EXPECT_EQ(target.fCount, 2);
}

TEST_F(VMessageTest, SendToAnotherTaskWaitsForItsExecutionThere) {
    StartWorker();
    VRefPtr<VMessage> message = NewMessage();
    EXPECT_TRUE(message->SendTo(&fWorkerTarget));
    // No polling is needed here: SendTo comes back only after the worker has executed the message.
    EXPECT_EQ(fWorkerTarget.fCount, 1);
    EXPECT_EQ(fWorkerTarget.fExecutingTask, fWorker.Get());
    EXPECT_TRUE(message->SendTo(&fWorkerTarget, 10000));
    EXPECT_EQ(fWorkerTarget.fCount, 2);
    // The worker drops the queue's reference once Execute has returned.
    EXPECT_TRUE(WaitUntil([&] { return message->GetRefCount() == 1; }));
}

TEST_F(VMessageTest, SendToATargetThatAcceptsNothingAnswersFalse) {
    StartWorker();
    VRefPtr<VMessage> message = NewMessage();
    fWorkerTarget.StopMessaging();
    EXPECT_FALSE(message->SendTo(&fWorkerTarget, 1000));
    EXPECT_FALSE(message->PostTo(&fWorkerTarget));
    // A refused message is not used up. The same object goes through as soon as the target accepts
    // messages again.
    fWorkerTarget.StartMessaging();
    EXPECT_TRUE(message->SendTo(&fWorkerTarget, 10000));
    EXPECT_FALSE(message->SendTo(nullptr));
    EXPECT_FALSE(message->PostTo(nullptr));

    // A target whose task ended, and one of a host thread (no task has its id).
    EndWorker();
    EXPECT_FALSE(message->SendTo(&fWorkerTarget, 1000));
    EXPECT_FALSE(message->PostTo(&fWorkerTarget));
    OnForeignThread([&] {
        CountingTarget hostTarget;
        EXPECT_FALSE(message->SendTo(&hostTarget, 1000));
        EXPECT_FALSE(message->PostTo(&hostTarget));
    });
    // Of all the attempts above, only the one made after StartMessaging was executed.
    EXPECT_EQ(fWorkerTarget.fCount, 1);
}

TEST_F(VMessageTest, SendToTimingOutWithdrawsTheMessageFromTheQueue) {
    StartWorker();
    VRefPtr<VSyncEvent> gate = Adopted(new VSyncEvent);
    // The blocker keeps the worker busy until the gate is unlocked. Capturing the gate by value
    // gives the message its own reference to the event.
    VRefPtr<FunctionMessage> blocker = NewMessage<FunctionMessage>([gate] { gate->Lock(); });
    ASSERT_TRUE(blocker->PostTo(&fWorkerTarget));
    VRefPtr<VMessage> message = NewMessage();
    // The message stands behind the blocker, so it cannot be executed within the 30 ms.
    EXPECT_FALSE(message->SendTo(&fWorkerTarget, 30));
    EXPECT_TRUE(message->IsAborted());
    EXPECT_FALSE(message->IsInFlight());
    // Out of the worker's queue: it will not be executed later, nor take a later flight's context.
    EXPECT_EQ(fWorker->CountMessagesFor(&fWorkerTarget), 0);
    // The queue's reference is gone by the time the timed-out SendTo returns, so this is checked
    // without waiting.
    EXPECT_EQ(message->GetRefCount(), 1);
    // The worker must be let go before the next send, which would otherwise time out behind the
    // blocker as well.
    gate->Unlock();
    VRefPtr<VMessage> after = NewMessage();
    // `after` is queued last. Once it has been executed, anything still queued ahead of it would
    // have been executed and counted too.
    EXPECT_TRUE(after->SendTo(&fWorkerTarget, 10000));
    EXPECT_EQ(fWorkerTarget.fCount, 1); // only `after`
}

TEST_F(VMessageTest, MessagesLeftInTheQueueOfAnEndingTaskAreAborted) {
    StartWorker();
    VRefPtr<VSyncEvent> gate = Adopted(new VSyncEvent);
    Signal blocked;
    VRefPtr<FunctionMessage> blocker = NewMessage<FunctionMessage>([&] {
        blocked.Set();
        gate->Lock();
        VTask::Exit(nullptr); // the task ends inside this message
    });
    ASSERT_TRUE(blocker->PostTo(&fWorkerTarget));
    // The worker has to be inside the blocker before the next message is sent. Otherwise the count
    // of 1 awaited below could be the blocker itself, still in the queue.
    ASSERT_TRUE(blocked.Wait());
    VRefPtr<VMessage> message = NewMessage();
    // -1 stands for "SendTo has not returned", which keeps that case apart from a result of false,
    // stored as 0.
    std::atomic<int> sent{-1};
    // The send has no time-out and needs a task of its own: the main task must stay free to unlock
    // the gate, and would wait forever if it sent the message itself.
    VRefPtr<FunctionTask> sender = NewFunctionTask([&](VTask*) { sent = message->SendTo(&fWorkerTarget) ? 1 : 0; });
    ASSERT_TRUE(sender->Run());
    // Unlocking earlier could end the worker before the message is queued. SendTo would then be
    // refused for want of a task, and the abort of a queued message would go untested.
    ASSERT_TRUE(WaitUntil([&] { return fWorker->CountMessagesFor(&fWorkerTarget) == 1; }));
    gate->Unlock();
    // The sender can only end if the abort wakes its SendTo, which has no time limit.
    ASSERT_TRUE(sender->WaitForDeath(10000));
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(message->IsAborted());
    EXPECT_EQ(fWorkerTarget.fCount, 0);
}

// ---- PostTo --------------------------------------------------------------------------------------------

TEST_F(VMessageTest, PostingAQueuedMessageAgainQueuesNothing) {
    CountingTarget target; // belongs to the main task, which executes only when asked
    VRefPtr<VMessage> message = NewMessage();
    EXPECT_TRUE(message->PostTo(&target));
    EXPECT_TRUE(message->IsInFlight());
    // Posting a message that is already queued answers true but adds no second entry, whereas
    // SendTo on it answers false and executes nothing.
    EXPECT_TRUE(message->PostTo(&target));
    EXPECT_FALSE(message->SendTo(&target));
    VTask* mainTask = VTask::GetCurrent();
    EXPECT_EQ(mainTask->CountMessagesFor(&target), 1);
    EXPECT_TRUE(mainTask->IsAnyMessagePending());
    EXPECT_EQ(target.fCount, 0);
    // ExecuteMessages answers whether it executed anything: true for the one queued message, false
    // on the second call with the queue empty.
    EXPECT_TRUE(VTask::ExecuteMessages(false));
    EXPECT_EQ(target.fCount, 1);
    EXPECT_TRUE(message->Answered());
    EXPECT_FALSE(VTask::ExecuteMessages(false));
    // Executed messages may fly again; executing at once needs the flag.
    EXPECT_TRUE(message->PostTo(&target, true));
    EXPECT_EQ(target.fCount, 2);
}

TEST_F(VMessageTest, CoalescingSignatureLetsTheQueuedMessageRefuseANewerOne) {
    struct Case {
        uint32_t signature;
        bool accept;
        bool secondQueued;
    };
    constexpr Case kCases[] = {
        {7, false, false}, {7, true, true}, {0, false, true}, // no signature: never coalesces
    };
    VTask* mainTask = VTask::GetCurrent();
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.signature << " " << c.accept);
        CountingTarget target;
        VRefPtr<CoalescingMessage> first = NewMessage<CoalescingMessage>(c.signature, c.accept);
        VRefPtr<CoalescingMessage> second = NewMessage<CoalescingMessage>(c.signature, c.accept);
        // The signature differs from the other two in every case (8 against 7, or 1 against 0), so
        // this message is queued without `first` being asked.
        VRefPtr<CoalescingMessage> other = NewMessage<CoalescingMessage>(c.signature + 1, false);
        ASSERT_TRUE(first->PostTo(&target));
        // PostTo answers false when the queued message refuses the newer one, and the newer one is
        // then not in flight.
        EXPECT_EQ(second->PostTo(&target), c.secondQueued);
        EXPECT_EQ(second->IsInFlight(), c.secondQueued);
        EXPECT_TRUE(other->PostTo(&target)); // another signature
        // With signature 7, `first` is asked once, by `second`. With signature 0 it is not asked,
        // so `second` is queued although `fAccept` is false.
        EXPECT_EQ(first->fAsked, c.signature != 0 ? 1 : 0);
        // For {7, false} the queue holds `first` and `other`, so 2. For {7, true} and {0, false}
        // `second` is there too, so 3. The single pass below executes them all.
        EXPECT_EQ(mainTask->CountMessagesFor(&target), c.secondQueued ? 3 : 2);
        VTask::ExecuteMessages(false);
        EXPECT_EQ(target.fCount, c.secondQueued ? 3 : 2);
    }
}

TEST_F(VMessageTest, CancellingATargetAbortsOnlyItsMessages) {
    CountingTarget x, y;
    VRefPtr<VMessage> a = NewMessage();
    VRefPtr<VMessage> b = NewMessage();
    VRefPtr<VMessage> c = NewMessage();
    ASSERT_TRUE(a->PostTo(&x));
    ASSERT_TRUE(b->PostTo(&y));
    // The messages for x lie on both sides of the one for y, so cancelling has to pick entries out
    // of the queue and cannot just cut off one end.
    ASSERT_TRUE(c->PostTo(&x));
    VTaskMgr* mgr = VTaskMgr::Get();
    EXPECT_EQ(mgr->CountMessagesFor(&x), 2);
    mgr->CancelMessages(&x);
    EXPECT_TRUE(a->IsAborted());
    EXPECT_TRUE(c->IsAborted());
    EXPECT_FALSE(b->IsAborted());
    EXPECT_TRUE(b->IsInFlight());
    EXPECT_EQ(mgr->CountMessagesFor(&x), 0);
    EXPECT_EQ(mgr->CountMessagesFor(&y), 1);
    VTask::ExecuteMessages(false);
    EXPECT_EQ(x.fCount, 0);
    EXPECT_EQ(y.fCount, 1);
}

TEST_F(VMessageTest, QueueOrderAndRemoval) {
    VRefPtr<VMessageQueue> queue = Adopted(new VMessageQueue);
    CountingTarget x;
    VRefPtr<VMessage> a = NewMessage();
    VRefPtr<VMessage> b = NewMessage();
    // Gives `a` a context for x without posting it, so the queue can attribute it to that target.
    // `b` is left without one on purpose.
    ASSERT_TRUE(a->ActivateContext(&x));
    EXPECT_TRUE(queue->AddMessage(a.Get()));
    EXPECT_TRUE(queue->AddMessage(b.Get()));
    EXPECT_EQ(queue->GetStamp(), 2);
    EXPECT_EQ(queue->CountMessages(), 2);
    EXPECT_EQ(queue->CountMessagesFor(&x), 1);
    EXPECT_EQ(queue->CountMessagesFor(nullptr), 1); // b has no context
    EXPECT_TRUE(queue->RemoveMessage(b.Get()));
    // The second removal finds nothing, and reports that by answering false.
    EXPECT_FALSE(queue->RemoveMessage(b.Get()));
    EXPECT_FALSE(b->IsAborted()); // removal does not abort
    // RetainMessage takes the message off the queue and hands its reference to the caller, hence
    // Adopted. Without it the reference would never be released.
    VRefPtr<VMessage> first = Adopted(queue->RetainMessage());
    EXPECT_EQ(first, a);
    first = VRefPtr<VMessage>();
    EXPECT_TRUE(queue->IsEmpty());
    // On an empty queue RetainMessage answers null at once. Only the variant with a time-out
    // waits.
    EXPECT_EQ(queue->RetainMessage(), nullptr);
    a->Abort();
    EXPECT_TRUE(a->IsAborted());
}

TEST_F(VMessageTest, QueueWaitEndsWithAMessageOrWithSetEvent) {
    VRefPtr<VMessageQueue> queue = Adopted(new VMessageQueue);
    bool timedOut = false;
    EXPECT_EQ(queue->RetainMessageWithTimeout(10, &timedOut), nullptr);
    EXPECT_TRUE(timedOut);

    // The event is set while nobody waits. It has to be remembered, so that the next wait ends at
    // once.
    queue->SetEvent();
    EXPECT_EQ(queue->RetainMessageWithTimeout(60000, &timedOut), nullptr);
    EXPECT_FALSE(timedOut); // woken, not timed out
    // The wake-up is consumed.
    EXPECT_EQ(queue->RetainMessageWithTimeout(10, &timedOut), nullptr);
    EXPECT_TRUE(timedOut);

    // A message that arrives while the reader waits ends the wait.
    VRefPtr<VMessage> message = NewMessage();
    // Enter marks the point just before the wait, and the adder holds back until this thread is
    // blocked. The message thus arrives during the wait and not before it, which would test a
    // different path.
    BlockingWatch reading;
    std::thread adder([&] {
        EXPECT_TRUE(reading.WaitUntilBlocked());
        queue->AddMessage(message.Get());
    });
    reading.Enter();
    VRefPtr<VMessage> got = Adopted(queue->RetainMessageWithTimeout(60000, &timedOut));
    // The join comes before the checks, so the thread no longer uses the queue, the message or the
    // watch when the test leaves the scope.
    adder.join();
    EXPECT_EQ(got, message);
    EXPECT_FALSE(timedOut);
}

TEST_F(VMessageTest, AWakeUpWhileMessagesAreQueuedLeavesThemReadyForTheNextWait) {
    // The wake-up ends one wait without a message; the queued messages keep the event signalled, so the
    // waits that follow take them at once instead of sleeping their whole time-out.
    struct Case {
        const char* name;
        int queuedBefore;
        int queuedAfter;
    };
    constexpr Case kCases[] = {
        {"one message, then the wake-up", 1, 0},
        {"two messages, then the wake-up", 2, 0},
        {"a message on each side of the wake-up", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        VRefPtr<VMessageQueue> queue = Adopted(new VMessageQueue);
        std::vector<VRefPtr<VMessage>> messages;
        for (int i = 0; i < c.queuedBefore + c.queuedAfter; ++i)
            messages.push_back(NewMessage());
        for (int i = 0; i < c.queuedBefore; ++i)
            ASSERT_TRUE(queue->AddMessage(messages[size_t(i)].Get()));
        // The wake-up falls between the two loops, so `queuedBefore` and `queuedAfter` decide on
        // which side of it each message is added.
        queue->SetEvent();
        for (size_t i = size_t(c.queuedBefore); i < messages.size(); ++i)
            ASSERT_TRUE(queue->AddMessage(messages[i].Get()));

        // A wait that slept its whole time-out would come back empty-handed.
        bool timedOut = true;
        // The wake-up takes precedence over queued messages. In the case {1, 1} the waits yield
        // null, then the first message, then the second, and after that a time-out.
        EXPECT_EQ(queue->RetainMessageWithTimeout(5000, &timedOut), nullptr);
        EXPECT_FALSE(timedOut); // the wake-up
        for (const VRefPtr<VMessage>& expected : messages) {
            // Reset to true before each wait, so that false afterwards must have been written by
            // the call.
            timedOut = true;
            VRefPtr<VMessage> got = Adopted(queue->RetainMessageWithTimeout(5000, &timedOut));
            EXPECT_EQ(got, expected);
            EXPECT_FALSE(timedOut);
        }
        EXPECT_TRUE(queue->IsEmpty());
        // With the last message taken, the event must no longer be signalled, so this wait has to
        // sleep its 10 ms.
        EXPECT_EQ(queue->RetainMessageWithTimeout(10, &timedOut), nullptr);
        EXPECT_TRUE(timedOut);
    }
}

// ---- Delayed messages ----------------------------------------------------------------------------------

TEST_F(VMessageTest, SixteenMillisecondsAreDueAtTheNextTick) {
    VTaskMgr* mgr = VTaskMgr::Get();
    CountingTarget target;
    VRefPtr<VMessage> message = NewMessage();
    // Checked within the tick of posting, the message stays delayed; after that tick it is due.
    bool checkedWithinTheTick = false;
    // The thread may lose the processor between posting and checking, so that the tick passes in
    // between. Such an attempt proves nothing about the same tick and is repeated, up to 50 times.
    for (int attempt = 0; attempt < 50 && !checkedWithinTheTick; ++attempt) {
        const uint32_t tick = VSystem::GetCurrentTicks();
        // Spins to the start of a fresh tick, which leaves nearly the whole tick for the post and
        // the check.
        while (VSystem::GetCurrentTicks() == tick) {
        }
        const uint32_t posted = VSystem::GetCurrentTicks();
        ASSERT_TRUE(message->PostTo(&target, false, 16));
        mgr->_CheckDelayedMessages();
        const bool stillDelayed = mgr->CountDelayedMessages() == 1;
        // The clock is read after the count was taken. If it still shows `posted`, both the post
        // and the check fell within that tick.
        if (VSystem::GetCurrentTicks() == posted) {
            checkedWithinTheTick = true;
            EXPECT_TRUE(stillDelayed);
        }
        while (VSystem::GetCurrentTicks() == posted) {
        }
        mgr->_CheckDelayedMessages();
        EXPECT_EQ(mgr->CountDelayedMessages(), 0);
        // The check has moved the due message to the main task's queue. It must be executed here,
        // or it would still be in flight when the next attempt posts it.
        ASSERT_TRUE(VTask::ExecuteMessages(false));
    }
    EXPECT_TRUE(checkedWithinTheTick);
    EXPECT_GE(target.fCount, 1);
}

TEST_F(VMessageTest, DelayedMessageIsExecutedByTheTargetsTaskAfterTheDelay) {
    StartWorker();
    VRefPtr<VMessage> message = NewMessage();
    const auto start = Clock::now();
    ASSERT_TRUE(message->PostTo(&fWorkerTarget, true, 100)); // the flag is ignored with a delay
    EXPECT_EQ(fWorkerTarget.fCount, 0);
    // The manager's count takes in messages that are still delayed, not just those in a task's
    // queue.
    EXPECT_EQ(VTaskMgr::Get()->CountMessagesFor(&fWorkerTarget), 1);
    ASSERT_TRUE(WaitUntil([&] { return fWorkerTarget.fCount == 1; }));
    // The bound lies 20 ms below the requested 100, because delays are measured in whole ticks and
    // may end a little early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_EQ(fWorkerTarget.fExecutingTask, fWorker.Get());
}

TEST_F(VMessageTest, DelayedMessageOfATaskThatEndedIsDroppedWithoutAbort) {
    StartWorker();
    VRefPtr<VMessage> message = NewMessage();
    // The delay has to outlast EndWorker, so that the message is still held back when its task
    // ends.
    ASSERT_TRUE(message->PostTo(&fWorkerTarget, false, 300));
    EndWorker();
    ASSERT_TRUE(ServeUntil([&] { return VTaskMgr::Get()->CountDelayedMessages() == 0; }));
    EXPECT_FALSE(message->IsInFlight());
    // This differs from messages already in the queue of an ending task, which are aborted. Here
    // the message just leaves the delayed list, neither aborted nor answered.
    EXPECT_FALSE(message->IsAborted());
    EXPECT_FALSE(message->Answered());
    EXPECT_EQ(message->GetRefCount(), 1);
    // A delay toward a target that accepts nothing is refused at once.
    CountingTarget stopped;
    stopped.StopMessaging();
    EXPECT_FALSE(message->PostTo(&stopped, false, 100));
}

TEST_F(VMessageTest, CancellingATargetAbortsItsDelayedMessages) {
    CountingTarget target;
    VRefPtr<VMessage> message = NewMessage();
    // A minute is far longer than the test runs, so the message can leave the delayed list only
    // through the cancellation.
    ASSERT_TRUE(message->PostTo(&target, false, 60000));
    VTaskMgr::Get()->CancelMessages(&target);
    EXPECT_TRUE(message->IsAborted());
    EXPECT_EQ(VTaskMgr::Get()->CountDelayedMessages(), 0);
    EXPECT_EQ(message->GetRefCount(), 1);
}

TEST_F(VMessageTest, LongDelaysDoNotOverflow) {
    CountingTarget target;
    VRefPtr<VMessage> message = NewMessage();
    // 20 days: delay × 60 does not fit 32 bits.
    ASSERT_TRUE(message->PostTo(&target, false, 20 * 24 * 3600 * 1000));
    VTaskMgr::Get()->_CheckDelayedMessages();
    EXPECT_EQ(VTaskMgr::Get()->CountDelayedMessages(), 1);
    // Takes the message off the delayed list, where it would otherwise stay long after the test
    // and its target are gone.
    VTaskMgr::Get()->CancelMessages(&target);
}

// ---- PostToAndWaitExecutingMessages --------------------------------------------------------------------

TEST_F(VMessageTest, PostAndWaitServesTheCallersMessagesMeanwhile) {
    StartWorker();
    CountingTarget mainTarget; // belongs to the main task
    VRefPtr<VMessage> inner = NewMessage();
    std::atomic<int> innerSent{-1};
    // The inner limit of 10 s is shorter than the outer one of 20 s. If the main task did not
    // serve its messages, the inner send would fail first and leave 0 in `innerSent`.
    VRefPtr<FunctionMessage> outer =
        NewMessage<FunctionMessage>([&] { innerSent = inner->SendTo(&mainTarget, 10000) ? 1 : 0; });
    // The worker, executing `outer`, sends to the waiting main task: served while it waits.
    EXPECT_TRUE(outer->PostToAndWaitExecutingMessages(&fWorkerTarget, 20000));
    EXPECT_EQ(innerSent, 1);
    EXPECT_EQ(mainTarget.fCount, 1);
    // The same exchange without a time limit. The body sends `inner` again, which brings the main
    // target's count to 2.
    EXPECT_TRUE(outer->PostToAndWaitExecutingMessages(&fWorkerTarget));
    EXPECT_EQ(mainTarget.fCount, 2);
}

TEST_F(VMessageTest, PostAndWaitTimesOutAndWithdrawsTheMessage) {
    StartWorker();
    VRefPtr<VSyncEvent> gate = Adopted(new VSyncEvent);
    VRefPtr<FunctionMessage> blocker = NewMessage<FunctionMessage>([gate] { gate->Lock(); });
    ASSERT_TRUE(blocker->PostTo(&fWorkerTarget));
    VRefPtr<VMessage> message = NewMessage();
    EXPECT_FALSE(message->PostToAndWaitExecutingMessages(&fWorkerTarget, 30));
    EXPECT_TRUE(message->IsAborted());
    // As with SendTo, timing out takes the message back out of the worker's queue while the
    // blocker still holds the worker.
    EXPECT_EQ(fWorker->CountMessagesFor(&fWorkerTarget), 0);
    gate->Unlock();
    EXPECT_FALSE(message->PostToAndWaitExecutingMessages(nullptr, 10));
    // Starts as true, so the false expected below can only come from the call. On a host thread
    // there is no current task whose messages could be served during the wait.
    bool fromHost = true;
    OnForeignThread([&] { fromHost = message->PostToAndWaitExecutingMessages(&fWorkerTarget, 10); });
    EXPECT_FALSE(fromHost);
}

// ---- The waiting loops ---------------------------------------------------------------------------------

TEST_F(VMessageTest, WaitAndExecuteMessagesEndsAtTheQueueEventBeforeTheTime) {
    // The event comes while the main task waits.
    VTask* mainTask = VTask::GetCurrent();
    BlockingWatch waiting;
    std::thread signaller([&] {
        // Holds the event back until the main task is really blocked. Set earlier, it would only
        // show that a pending event ends the wait.
        EXPECT_TRUE(waiting.WaitUntilBlocked());
        mainTask->SetMessageQueueEvent();
    });
    bool timedOut = true;
    const auto start = Clock::now();
    waiting.Enter();
    VTask::WaitAndExecuteMessages(60000, &timedOut);
    signaller.join();
    EXPECT_FALSE(timedOut);
    // Half of the 60 s limit: well above any scheduling delay, yet low enough to show that the
    // event ended the wait and not the time.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

    VTask::WaitAndExecuteMessages(20, &timedOut);
    EXPECT_TRUE(timedOut);
    timedOut = false;
    // A time of 0 counts as timed out. The flag was reset to false just before, so true must come
    // from this call.
    VTask::WaitAndExecuteMessages(0, &timedOut);
    EXPECT_TRUE(timedOut);
    OnForeignThread([] {
        bool hostTimedOut = true;
        // Without a current task there is nothing to wait for: the call returns without using its
        // 60 s and reports no time-out.
        VTask::WaitAndExecuteMessages(60000, &hostTimedOut);
        EXPECT_FALSE(hostTimedOut);
        VTask::WaitAndExecuteMessages(); // returns at once
    });
}

TEST_F(VMessageTest, WaitAndExecuteMessagesExecutesWhatArrives) {
    VTask* mainTask = VTask::GetCurrent();
    CountingTarget target;
    VRefPtr<VMessage> message = NewMessage();
    // The event is set only after the message was executed, so the wait below must execute the
    // message and still go on waiting. Should the execution fail to happen, the event is set all
    // the same once WaitUntil gives up, and the test fails instead of hanging.
    VRefPtr<FunctionTask> poster = NewFunctionTask([&](VTask*) {
        message->PostTo(&target);
        EXPECT_TRUE(WaitUntil([&] { return target.fCount > 0; }));
        mainTask->SetMessageQueueEvent();
    });
    ASSERT_TRUE(poster->Run());
    VTask::WaitAndExecuteMessages();
    EXPECT_EQ(target.fCount, 1);
    EXPECT_TRUE(poster->WaitForDeath(10000));
}

TEST_F(VMessageTest, ATaskRespondsOnlyWhileItsMessagePassesAreRecent) {
    EXPECT_FALSE(NewFunctionTask([](VTask*) {})->IsResponding()); // never ran a pass
    VTask::ExecuteMessages(false);
    EXPECT_TRUE(VTask::GetCurrent()->IsResponding());
}

// ---- Targets and contexts ------------------------------------------------------------------------------

TEST_F(VMessageTest, AMessageToADestroyedTargetReachesNobody) {
    VRefPtr<VMessage> message = NewMessage();
    {
        CountingTarget target;
        // The target is destroyed while the message is queued. The message is not withdrawn: the
        // pass below still executes it and it counts as answered, but no DoMessage is called.
        ASSERT_TRUE(message->PostTo(&target));
    }
    EXPECT_TRUE(VTask::ExecuteMessages(false));
    EXPECT_TRUE(message->Answered());
}

TEST_F(VMessageTest, SendOrPostToGoesThroughTheGivenContext) {
    StartWorker();
    // The returned reference belongs to the caller and is adopted here. Together with the target's
    // own it makes up the 2 checked at the end.
    VRefPtr<VMessagingContext> holder = Adopted(fWorkerTarget.RetainMessagingContext());
    VMessagingContext* context = holder.Get();
    VRefPtr<VMessage> message = NewMessage();
    // With the fourth argument true the call sends and waits, so the count can be read at once.
    // The calls with false only post, and their effect has to be polled for.
    EXPECT_TRUE(message->SendOrPostTo(context, 0, false, true, 10000));
    EXPECT_EQ(fWorkerTarget.fCount, 1);
    EXPECT_TRUE(message->SendOrPostTo(context, 0, false, false, 0));
    ASSERT_TRUE(WaitUntil([&] { return fWorkerTarget.fCount == 2; }));
    // The count rises inside DoMessage, before the message's flight has ended. Posting again in
    // that gap would be taken as already queued, and the count would never reach 3.
    ASSERT_TRUE(WaitUntil([&] { return !message->IsInFlight(); }));
    EXPECT_TRUE(message->SendOrPostTo(context, 20, false, false, 0));
    ASSERT_TRUE(WaitUntil([&] { return fWorkerTarget.fCount == 3; }));
    EXPECT_FALSE(message->SendOrPostTo(nullptr, 0, false, true, 0));
    EXPECT_EQ(context->GetRefCount(), 2); // the target's and ours
}

// ---- Idlers --------------------------------------------------------------------------------------------

class CountingIdler : public IIdleable {
public:
    // Idling must stop here and not in the base destructor. By then the CountingIdler part is
    // already destroyed, and an idle pass on another thread could still call into it.
    ~CountingIdler() override { StopIdling(); }
    void DoIdle() override {
        fCalls.fetch_add(1);
        if (fPause.count() > 0)
            std::this_thread::sleep_for(fPause);
    }
    std::atomic<int> fCalls{0};
    // Not atomic, so it has to be set before StartIdling makes the idler visible to another task.
    std::chrono::microseconds fPause{0};
};

TEST_F(VMessageTest, IdlersAreCalledInIdlePassesWhileIdling) {
    CountingIdler idler, witness;
    idler.StartIdling();
    witness.StartIdling();
    EXPECT_EQ(idler.GetIdlingTask(), VTask::GetCurrent());
    ASSERT_TRUE(ServeUntil([&] { return idler.fCalls >= 2; }));
    idler.StopIdling();
    EXPECT_FALSE(idler.IsIdling());
    EXPECT_EQ(idler.GetIdlingTask(), nullptr);
    // The idler that still idles shows that idle passes went on.
    const int calls = idler.fCalls;
    const int witnessed = witness.fCalls;
    // Two further calls of the witness mean that idle passes kept running after the stop, so an
    // unchanged count for `idler` is not just a lack of passes.
    ASSERT_TRUE(ServeUntil([&] { return witness.fCalls >= witnessed + 2; }));
    EXPECT_EQ(idler.fCalls, calls);
}

TEST_F(VMessageTest, IdlerDestroyedOnAnotherThreadIsNeverCalledAfterwards) {
    // The worker idles its idlers continuously; the main thread keeps destroying them mid-call.
    StartWorker();
    // The moment of the delete relative to the worker's pass varies from run to run, so many
    // rounds are needed to hit the critical ones.
    for (int round = 0; round < 30; ++round) {
        auto* idler = new CountingIdler;
        // The pause stretches each DoIdle call to at least 200 µs, which makes it likely that the
        // delete falls into a running call.
        idler->fPause = std::chrono::microseconds(200);
        idler->StartIdling(fWorker.Get());
        // Waits for the first call, so that the worker is known to be using the idler before it is
        // destroyed.
        ASSERT_TRUE(WaitUntil([&] { return idler->fCalls > 0; }));
        delete idler; // ASan reports any later call
    }
}

TEST_F(VMessageTest, IdleMessageServesItsIdlerUntilTheIdlerIsGone) {
    VTask* mainTask = VTask::GetCurrent();
    auto* idler = new CountingIdler;
    idler->StartIdling();
    // A task is itself a valid message target. The test keeps no reference to the message, which
    // lives on through the one held by the queue.
    ASSERT_TRUE(NewMessage<XIdleMessage>(idler)->PostTo(mainTask));
    ASSERT_TRUE(ServeUntil([&] { return idler->fCalls >= 6; })); // messages and idle passes
    delete idler;
    // The idle message still queued or delayed finds its idler gone, and posts no next one.
    ASSERT_TRUE(ServeUntil([&] { return VTaskMgr::Get()->CountMessagesFor(mainTask) == 0; }));
}

} // namespace
} // namespace corv
