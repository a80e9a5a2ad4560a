// The logger: levels and mask, the ring, listeners, the reader task, error and assertion entries, passwords.
#include "corvel/kernel/ILogger.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacBundle.h"

#include "tests/support/Adopted.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include "TaskTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::UTF8;

/// A listener that keeps what it receives: the entries (retained), the size of each batch, and for each batch the
/// name and kind of the task it was called on. Calls are appended to a shared order log when one is given.
class RecordingListener : public ILogListener {
public:
    // The order log is borrowed, not owned, so it must outlive the last batch this listener
    // receives. Without one, the name goes unused.
    explicit RecordingListener(std::string name = "", std::vector<std::string>* order = nullptr)
        : fName(std::move(name)), fOrder(order) {}

    // Runs on whichever task flushes the logger, so everything is recorded under the mutex that
    // the test's accessors take too. One call adds one element each to the batch sizes, task names
    // and task kinds, which keeps the three vectors parallel.
    void PutLogBags(const std::vector<const VValueBag*>& entries) override {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const VValueBag* entry : entries) {
            // The listener keeps its own reference, because the entry must stay readable after the
            // logger has let go of it. The destructor gives it back.
            entry->Retain();
            fEntries.push_back(entry);
        }
        fBatches.push_back(entries.size());
        VTask* task = VTask::GetCurrent();
        VString taskName;
        // Code outside any task has no current one. The batch is then recorded with an empty name
        // and kind 0 instead of being skipped, so the indexes still match.
        if (task != nullptr)
            task->GetName(taskName);
        fTaskNames.push_back(UTF8(taskName));
        fTaskKinds.push_back(task != nullptr ? task->GetKind() : 0);
        if (fOrder != nullptr)
            fOrder->push_back(fName);
        // Notified last and still under the lock, so that a woken waiter finds the whole batch
        // recorded, its task included.
        fChanged.notify_all();
    }

    /// Waits at most ten seconds for `count` entries in all.
    bool WaitForEntries(size_t count) {
        std::unique_lock<std::mutex> lock(fMutex);
        // The condition is tested before the first wait, so a batch that came earlier counts. It
        // asks for at least `count`, since one batch can carry the total past it. A timeout
        // answers false, which fails the test instead of hanging it.
        return fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fEntries.size() >= count; });
    }

    size_t CountEntries() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fEntries.size();
    }

    /// The message of entry `index`.
    std::string MessageAt(size_t index) {
        std::lock_guard<std::mutex> lock(fMutex);
        VString text;
        // An index past the end leaves the text empty, so a missing entry shows up as a failed
        // comparison and not as a read out of bounds.
        if (index < fEntries.size())
            ILoggerBagKeys::message.Get(fEntries[index], text);
        return UTF8(text);
    }

    // The pointer is borrowed: it stays valid as long as the listener lives, and the caller must
    // not release it. An index past the end gives null.
    const VValueBag* EntryAt(size_t index) {
        std::lock_guard<std::mutex> lock(fMutex);
        return index < fEntries.size() ? fEntries[index] : nullptr;
    }

    // Answers a copy made under the lock, so the caller can compare it while batches still arrive.
    std::vector<size_t> Batches() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fBatches;
    }

    /// The name and kind of the task of the first batch.
    std::pair<std::string, uint32_t> FirstTask() {
        std::lock_guard<std::mutex> lock(fMutex);
        // Before any batch the answer is an empty name with kind 0, which cannot be mistaken for
        // the logger's task.
        return fTaskNames.empty() ? std::make_pair(std::string(), 0u) : std::make_pair(fTaskNames[0], fTaskKinds[0]);
    }

protected:
    // Protected, because the listener is reference counted: it ends with its last reference, not
    // by a direct delete or at the end of a scope. An entry received twice was retained twice and
    // is released twice.
    ~RecordingListener() override {
        for (const VValueBag* entry : fEntries)
            entry->Release();
    }

private:
    std::string fName;
    // Listeners may share this vector, but fMutex belongs to one listener and does not guard it
    // between them. Sharing therefore needs the batches to be delivered one after the other.
    std::vector<std::string>* fOrder;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<const VValueBag*> fEntries;
    std::vector<size_t> fBatches;
    std::vector<std::string> fTaskNames;
    std::vector<uint32_t> fTaskKinds;
};

/// A new entry of a level and message.
VRefPtr<VValueBag> Entry(uint32_t level, const char* message) {
    // The caller receives the only reference. In `LogBag(Entry(...).Get())` the temporary lives
    // until the call has returned, so a logger that keeps the entry must retain it itself.
    VRefPtr<VValueBag> entry = Adopted(new VValueBag);
    ILoggerBagKeys::level.Set(entry.Get(), level);
    ILoggerBagKeys::message.Set(entry.Get(), VString(message));
    return entry;
}

/// Empties the ring and answers how many entries it held.
int32_t Drain(VLogger& logger) {
    std::vector<const VValueBag*> entries;
    // Read empties the ring and passes one reference per entry to the caller, so each must be
    // released here or it would leak.
    const int32_t count = logger.Read(entries, false);
    for (const VValueBag* entry : entries)
        entry->Release();
    return count;
}

// ---- Levels and the mask ---------------------------------------------------------------------------------------

TEST(VLoggerTest, NothingIsKeptBeforeStartAndTheDefaultMaskAdmitsAssertToFatal) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    for (uint32_t level = 0; level < 8; ++level)
        EXPECT_FALSE(logger->ShouldLog(level)) << level;
    logger->LogBag(Entry(kLogError, "too early").Get());
    // Nothing was queued for later either: the entry logged before the start is gone, not waiting.
    EXPECT_EQ(Drain(*logger), 0);

    logger->Start();
    EXPECT_TRUE(logger->IsStarted());
    // After a start, levels 0 and 1 are refused and 2 to 7 admitted.
    for (uint32_t level = 0; level < 8; ++level)
        EXPECT_EQ(logger->ShouldLog(level), level >= 2) << level;
    // Trace is level 1, so this asks for level 33, which counts as 33 - 32 = 1 and is refused like
    // trace itself.
    EXPECT_FALSE(logger->ShouldLog(kLogTrace + 32));
    logger->LogBag(Entry(kLogTrace, "refused").Get());
    logger->LogBag(Entry(kLogWarning, "kept").Get());
    EXPECT_EQ(Drain(*logger), 1);
}

// Pairs a named setter of the logger with the one level it must switch.
struct SetterRow {
    const char* fName;
    bool (ILogger::*fSetter)(bool);
    uint32_t fLevel;
};

const SetterRow kSetterRows[] = {
    {"WithDump", &ILogger::WithDump, 0},     {"WithTrace", &ILogger::WithTrace, 1},
    {"WithAssert", &ILogger::WithAssert, 2}, {"WithDebug", &ILogger::WithDebug, 3},
    {"WithInfo", &ILogger::WithInfo, 4},     {"WithWarning", &ILogger::WithWarning, 5},
    {"WithError", &ILogger::WithError, 6},   {"WithFatal", &ILogger::WithFatal, 7},
};

TEST(VLoggerTest, EachSetterSwitchesItsLevelAndAnswersThePreviousState) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    for (const SetterRow& row : kSetterRows) {
        SCOPED_TRACE(row.fName);
        // Repeats the default mask: off for levels 0 and 1, on from 2. Each row flips its level
        // and then restores it, so the next row starts from the default again. For WithDump the
        // calls are WithDump(true), answering false, then WithDump(false), answering true.
        const bool before = row.fLevel >= 2;
        EXPECT_EQ((logger.Get()->*row.fSetter)(!before), before);
        EXPECT_EQ(logger->ShouldLog(row.fLevel), !before);
        EXPECT_EQ((logger.Get()->*row.fSetter)(before), !before);
        EXPECT_EQ(logger->ShouldLog(row.fLevel), before);
    }
    // Any level counts modulo 32.
    EXPECT_FALSE(logger->WithTag(33, true));
    // Level 33 falls on 33 - 32 = 1. The loop had left trace off, hence the false answered above,
    // and switching 33 on has now admitted trace.
    EXPECT_TRUE(logger->ShouldLog(kLogTrace));
}

TEST(VLoggerTest, LevelFourIsStoredAsAnAbsentLevel) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    logger->LogMessage(kLogInfo, VString("plain"), VString("tests"));
    logger->LogMessage(kLogWarning, VString("warned"), VString("tests"));
    std::vector<const VValueBag*> entries;
    ASSERT_EQ(logger->Read(entries, false), 2);
    // The attribute is missing from the bag, yet the key still reads as 4: that is the value it
    // answers when nothing is stored. Level 5 is stored and read as such.
    EXPECT_FALSE(entries[0]->AttributeExists(ILoggerBagKeys::level));
    EXPECT_EQ(ILoggerBagKeys::level.Get(entries[0]), 4u);
    EXPECT_EQ(ILoggerBagKeys::level.Get(entries[1]), 5u);
    VString source;
    EXPECT_TRUE(ILoggerBagKeys::source.Get(entries[0], source));
    EXPECT_EQ(UTF8(source), "tests");
    // An entry without a level is of level 4, which the mask can refuse.
    logger->WithInfo(false);
    VRefPtr<VValueBag> bare = Adopted(new VValueBag);
    logger->LogBag(bare.Get());
    // The earlier Read had emptied the ring, so a count of 0 means that the bare entry was
    // refused.
    EXPECT_EQ(Drain(*logger), 0);
    for (const VValueBag* entry : entries)
        entry->Release();
}

// ---- The ring ----------------------------------------------------------------------------------------------------

TEST(VLoggerTest, TheRingHoldsAtMost999EntriesAndDropsTheNewest) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    // The messages are the numbers 0 to 999, so the text of the last entry read tells which one
    // was lost. With room for 999, entries 0 to 998 stay and 999 is dropped.
    for (int i = 0; i < 1000; ++i)
        logger->LogBag(Entry(kLogInfo, std::to_string(i).c_str()).Get());
    std::vector<const VValueBag*> entries;
    ASSERT_EQ(logger->Read(entries, false), 999);
    VString last;
    ILoggerBagKeys::message.Get(entries.back(), last);
    EXPECT_EQ(UTF8(last), "998"); // the 1000th was dropped
    for (const VValueBag* entry : entries)
        entry->Release();

    // Emptied, it takes 999 again, wherever its indexes stand now.
    for (int i = 0; i < 1001; ++i)
        logger->LogBag(Entry(kLogInfo, "again").Get());
    // 1001 entries were offered, so two were dropped this time. The second drain finds nothing
    // because the first emptied the ring.
    EXPECT_EQ(Drain(*logger), 999);
    EXPECT_EQ(Drain(*logger), 0);
}

TEST(VLoggerTest, EntriesAreRetainedUntilHandedOn) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    VRefPtr<VValueBag> entry = Entry(kLogError, "kept");
    logger->LogBag(entry.Get());
    // One reference is the test's, the other the logger's.
    EXPECT_EQ(entry->GetRefCount(), 2);
    logger->Flush(); // no listener: the entry is dropped
    EXPECT_EQ(entry->GetRefCount(), 1);
    logger->LogBag(entry.Get());
    // This was the only reference to the logger, so assigning an empty one destroys it while the
    // entry is still in its ring.
    logger = VRefPtr<VLogger>(); // the logger's end releases what waits
    EXPECT_EQ(entry->GetRefCount(), 1);
}

// ---- Listeners ---------------------------------------------------------------------------------------------------

TEST(VLoggerTest, TheNewestListenerHearsFirstAndEachListenerIsAddedOnce) {
    // No task manager: no reader task can start, so the flushes are the test's.
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    // Declared before the listeners that write to it, so that it is destroyed after them.
    std::vector<std::string> order;
    auto a = Adopted(new RecordingListener("A", &order));
    auto b = Adopted(new RecordingListener("B", &order));
    EXPECT_FALSE(logger->AddLogListener(nullptr));
    EXPECT_TRUE(logger->AddLogListener(a.Get()));
    EXPECT_TRUE(logger->AddLogListener(b.Get()));
    EXPECT_FALSE(logger->AddLogListener(a.Get()));
    // The refused second addition took no further reference: one is the test's and one the
    // logger's.
    EXPECT_EQ(a->GetRefCount(), 2);

    logger->LogBag(Entry(kLogError, "one").Get());
    logger->LogBag(Entry(kLogError, "two").Get());
    logger->Flush();
    // Two entries waited, but each listener was called once with both of them. The order log
    // therefore holds two names, not four, with B, added last, in front.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(a->Batches(), (std::vector<size_t>{2}));
    // Newest first holds for listeners only: within a batch the entries keep the order in which
    // they were logged.
    EXPECT_EQ(a->MessageAt(0), "one");
    EXPECT_EQ(a->MessageAt(1), "two");
    logger->Flush(); // nothing waits: nobody is called
    EXPECT_EQ(order.size(), 2u);

    EXPECT_TRUE(logger->RemoveLogListener(b.Get()));
    EXPECT_FALSE(logger->RemoveLogListener(b.Get()));
    EXPECT_FALSE(logger->RemoveLogListener(nullptr));
    EXPECT_EQ(b->GetRefCount(), 1);
    logger->LogBag(Entry(kLogError, "three").Get());
    logger->Flush();
    // Only A was added by the third flush, as B had been removed before it.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "A"}));
    logger = VRefPtr<VLogger>();
    EXPECT_EQ(a->GetRefCount(), 1);
}

// Tests that need a running task manager and a current task: the logger can start its reader task
// here, and the tests set properties on the task they run in.
class VLoggerTaskTest : public test::TaskMgrFixture {};

TEST_F(VLoggerTaskTest, TheLoggerTaskHandsEntriesToTheListenersOnItsOwn) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    auto listener = Adopted(new RecordingListener);
    ASSERT_TRUE(logger->AddLogListener(listener.Get()));
    logger->LogMessage(kLogWarning, VString("first"), VString("tests"));
    // Waiting here before logging more shows that the reader goes on after its first batch. The
    // next two entries may come in one batch or in two, so the later wait counts entries, not
    // batches.
    ASSERT_TRUE(listener->WaitForEntries(1));
    logger->LogMessage(kLogWarning, VString("second"), VString("tests"));
    logger->LogMessage(kLogWarning, VString("third"), VString("tests"));
    ASSERT_TRUE(listener->WaitForEntries(3));
    EXPECT_EQ(listener->MessageAt(2), "third");
    // The batch came from the logger's own task, not from a flush on the test's task.
    EXPECT_EQ(listener->FirstTask(), std::make_pair(std::string("Logger"), FourCC("LOGG")));
    // The logger goes while its task runs: the task is ended and waited for.
    logger = VRefPtr<VLogger>();
    EXPECT_EQ(listener->GetRefCount(), 1);
}

TEST_F(VLoggerTaskTest, StartAndStopRepeatedlyLoseNothingAndKeepNothingWhileStopped) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    auto listener = Adopted(new RecordingListener);
    ASSERT_TRUE(logger->AddLogListener(listener.Get()));
    // The listener is added once, before the first start, and has to stay registered through all
    // the rounds.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        logger->Start();
        logger->LogMessage(kLogError, VString(std::to_string(round).c_str()), VString("tests"));
        logger->Stop(); // the reader ends; what it had not handed on yet is flushed
        EXPECT_FALSE(logger->IsStarted());
        // Ended, not only on its way out: a process stopping its managers next finds no task of the logger's
        // still at work.
        std::vector<VRefPtr<VTask>> tasks;
        VTaskMgr::Get()->GetTasks(tasks);
        for (const VRefPtr<VTask>& task : tasks) {
            // A finished task may still be listed, so the check is on its state, not on its
            // absence.
            if (task->GetKind() == FourCC("LOGG")) {
                EXPECT_EQ(task->GetState(), TS_DEAD);
            }
        }
        // No wait is needed, since Stop returns after the flush. After round 0 there is one entry,
        // after round 19 there are 20. Had a message logged while stopped been kept, the next
        // round's count would be too high.
        EXPECT_EQ(listener->CountEntries(), size_t(round + 1));
        logger->LogMessage(kLogError, VString("while stopped"), VString("tests"));
    }
    // Checks the last message logged while stopped, which no later round would reveal.
    logger->Flush();
    EXPECT_EQ(listener->CountEntries(), 20u);
    EXPECT_EQ(listener->MessageAt(19), "19");
}

TEST_F(VLoggerTaskTest, SourcesComeFromTheCallerTheTaskOrTheProcess) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    XMacBundle::SetInfoDictionaryValue("CFBundleName", "Host Product");
    {
        VProcess process;
        // The name is removed as soon as the process object exists, so the source expected below
        // must come from what the process took while it was constructed.
        XMacBundle::RemoveInfoDictionaryValue("CFBundleName");
        VProcess* saved = VProcess::sInstance;
        VProcess::sInstance = &process;
        // With no source given and none on the task, the process's name is used.
        logger->LogMessage(kLogInfo, VString("a"), VString());
        VRefPtr<VValueBag> properties = Adopted(new VValueBag);
        ILoggerBagKeys::source.Set(properties.Get(), VString("task source"));
        VTask::GetCurrent()->SetProperties(properties.Get());
        // Again no source is given, but the task's properties now hold one, which goes before the
        // process's name. The next call gives its own, which goes before both.
        logger->LogMessage(kLogInfo, VString("b"), VString());
        logger->LogMessage(kLogInfo, VString("c"), VString("given"));
        // Taken off so that nothing logged later from this task carries the source of this test.
        VTask::GetCurrent()->SetProperties(nullptr);
        VProcess::sInstance = saved;
    }
    std::vector<const VValueBag*> entries;
    // No listener was added, so the entries stay in the ring until they are read here.
    ASSERT_EQ(logger->Read(entries, false), 3);
    const char* expected[] = {"Host Product", "task source", "given"};
    for (size_t i = 0; i < 3; ++i) {
        VString source;
        ILoggerBagKeys::source.Get(entries[i], source);
        EXPECT_EQ(UTF8(source), expected[i]) << i;
        entries[i]->Release();
    }
}

// ---- Errors and assertions -----------------------------------------------------------------------------------------

TEST_F(VLoggerTaskTest, AnErrorBecomesAnEntryOfLevelSix) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    VRefPtr<VValueBag> properties = Adopted(new VValueBag);
    ILoggerBagKeys::source.Set(properties.Get(), VString("job runner"));
    ILoggerBagKeys::jobId.Set(properties.Get(), VString("job-7"));
    VTask::GetCurrent()->SetProperties(properties.Get());
    // The error is built directly and not thrown, so it reaches this logger by the explicit call
    // alone.
    VRefPtr<VErrorBase> error = Adopted(new VErrorBase(VE_CORV(100)));
    logger->LogErrorIfNecessary(error.Get());
    logger->WithError(false);
    logger->LogErrorIfNecessary(error.Get()); // refused by the mask
    VTask::GetCurrent()->SetProperties(nullptr);

    std::vector<const VValueBag*> entries;
    // Two attempts leave one entry, because the second came after the error level was switched
    // off.
    ASSERT_EQ(logger->Read(entries, false), 1);
    const VValueBag* entry = entries[0];
    EXPECT_EQ(ILoggerBagKeys::level.Get(entry), 6u);
    uint64_t code = 0;
    EXPECT_TRUE(ILoggerBagKeys::error_code.Get(entry, code));
    EXPECT_EQ(code, VE_CORV(100));
    uint32_t component = 0;
    EXPECT_TRUE(ILoggerBagKeys::component_signature.Get(entry, component));
    EXPECT_EQ(component, FourCC("corv"));
    VString text;
    EXPECT_TRUE(ILoggerBagKeys::message.Get(entry, text));
    EXPECT_FALSE(text.IsEmpty());
    // The source and the job come from the properties of the task that logged the error; the error
    // itself was given neither.
    ILoggerBagKeys::source.Get(entry, text);
    EXPECT_EQ(UTF8(text), "job runner");
    ILoggerBagKeys::jobId.Get(entry, text);
    EXPECT_EQ(UTF8(text), "job-7");
    EXPECT_FALSE(entry->AttributeExists(ILoggerBagKeys::stack_crawl)); // nothing fills an error's crawl
    entry->Release();
}

TEST(VLoggerTest, AFailedAssertionBecomesAnEntryOfLevelTwoWithTheCallersStack) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    // Of a path only the part after the last slash is kept; the second call shows that a name
    // without a slash stays whole.
    logger->LogAssertIfNecessary("count > 0", "/src/corvel/kernel/Sample.cpp", 42);
    logger->LogAssertIfNecessary("no folder", "Plain.cpp", 7);
    std::vector<const VValueBag*> entries;
    ASSERT_EQ(logger->Read(entries, false), 2);
    VString text;
    ILoggerBagKeys::file_name.Get(entries[0], text);
    EXPECT_EQ(UTF8(text), "Sample.cpp");
    ILoggerBagKeys::file_name.Get(entries[1], text);
    EXPECT_EQ(UTF8(text), "Plain.cpp");
    int32_t line = 0;
    EXPECT_TRUE(ILoggerBagKeys::line_number.Get(entries[0], line));
    EXPECT_EQ(line, 42);
    ILoggerBagKeys::message.Get(entries[0], text);
    EXPECT_EQ(UTF8(text), "count > 0");
    EXPECT_EQ(ILoggerBagKeys::level.Get(entries[0]), 2u);
    ASSERT_TRUE(ILoggerBagKeys::stack_crawl.Get(entries[0], text));
    // The separator stands between two frames, so finding it proves that at least two were taken.
    // The crawl must also be one line, without line feeds.
    EXPECT_NE(UTF8(text).find(" <- "), std::string::npos) << UTF8(text);
    EXPECT_EQ(UTF8(text).find('\n'), std::string::npos);
    for (const VValueBag* entry : entries)
        entry->Release();
}

// ---- Passwords ----------------------------------------------------------------------------------------------------

TEST(VLoggerTest, ThePasswordLineOfALoginRequestIsNeverKept) {
    VRefPtr<VLogger> logger = Adopted(new VLogger);
    logger->Start();
    // The password line stands between others, so the test can tell that its neighbours and the
    // line ends survive.
    const char* request = "1.1 LOGIN\r\nUSER-NAME-BASE64: ZGVtbw==\r\nUSER-PASSWORD-BASE64: c2VjcmV0\r\n"
                          "PROTOCOL-VERSION: 0.1a\r\n\r\n";
    VRefPtr<VValueBag> entry = Entry(kLogDebug, request);
    // Here the password line ends with the text, without a line feed after it; in the nested bag
    // below it ends with a bare line feed.
    ILoggerBagKeys::payload.Set(entry.Get(), "USER-PASSWORD-BASE64: c2VjcmV0");
    VRefPtr<VValueBag> nested = Adopted(new VValueBag);
    ILoggerBagKeys::dump_buffer.Set(nested.Get(), VString("USER-PASSWORD-BASE64: c2VjcmV0\nafter"));
    // Placing a bag inside the entry checks that masking reaches elements below the top level.
    entry->AddElement(StPackedDictionaryKey("parameters", StPackedDictionaryKey::Borrow()), nested.Get());
    logger->LogBag(entry.Get());

    std::vector<const VValueBag*> entries;
    ASSERT_EQ(logger->Read(entries, false), 1);
    const VValueBag* kept = entries[0];
    EXPECT_NE(kept, entry.Get()); // a copy: the caller's entry is left as it was
    VString text;
    ILoggerBagKeys::message.Get(kept, text);
    EXPECT_EQ(UTF8(text), "1.1 LOGIN\r\nUSER-NAME-BASE64: ZGVtbw==\r\nUSER-PASSWORD-BASE64: ********\r\n"
                          "PROTOCOL-VERSION: 0.1a\r\n\r\n");
    ILoggerBagKeys::payload.Get(kept, text);
    EXPECT_EQ(UTF8(text), "USER-PASSWORD-BASE64: ********");
    VBagArray* parameters = kept->GetElements(StPackedDictionaryKey("parameters", StPackedDictionaryKey::Borrow()));
    ASSERT_NE(parameters, nullptr);
    // GetNth counts from 1, so this is the first and only element.
    ILoggerBagKeys::dump_buffer.Get(parameters->GetNth(1), text);
    EXPECT_EQ(UTF8(text), "USER-PASSWORD-BASE64: ********\nafter");
    ILoggerBagKeys::message.Get(entry.Get(), text);
    // The caller's own entry still holds the value: masking was done on the copy.
    EXPECT_NE(UTF8(text).find("c2VjcmV0"), std::string::npos);
    kept->Release();

    // An entry without one is kept as it is.
    VRefPtr<VValueBag> plain = Entry(kLogDebug, "USER-NAME-BASE64: ZGVtbw==");
    logger->LogBag(plain.Get());
    ASSERT_EQ(logger->Read(entries, false), 1);
    // The same pointer means that no copy was made. Finding it at index 0 also shows that Read
    // replaces what the vector held, whose entry was released above.
    EXPECT_EQ(entries[0], plain.Get());
    entries[0]->Release();
}

// ---- The process's logger -------------------------------------------------------------------------------------------

TEST(VLoggerProcessTest, TheProcessKeepsALoggerOnlyWhenAskedAndStopsItBeforeItGoes) {
    _EnterLibrary();
    // Created outside the block so that it outlives the process and can be examined after the
    // logger has stopped.
    auto listener = Adopted(new RecordingListener);
    {
        auto process = std::make_unique<VProcess>();
        ASSERT_TRUE(process->Init(0x81 | VProcess::kInitWithLogger));
        // Borrowed: the logger belongs to the process and is gone once the block ends.
        ILogger* logger = process->GetLogger();
        ASSERT_NE(logger, nullptr);
        EXPECT_TRUE(logger->IsStarted());
        ASSERT_TRUE(logger->AddLogListener(listener.Get()));

        // An error that no context filters reaches the logger through the debug manager, a debug message too,
        // without its line feed.
        VDebugMgr::Get()->SetMessagesEnabled(true);
        _ThrowError(VE_CORV(100));
        VDebugMgr::Get()->DebugMsg(VString("a message\n"));
        // Switched off again because the debug manager is shared, and later messages should not
        // reach the listener.
        VDebugMgr::Get()->SetMessagesEnabled(false);
        VTask::FlushErrors();
    } // deleting the process stops its logger, which hands on what waits
    // The count is read without waiting, as deleting the process has already delivered everything.
    // The error was raised first and has level 6; the debug message follows with level 3.
    ASSERT_EQ(listener->CountEntries(), 2u);
    EXPECT_EQ(ILoggerBagKeys::level.Get(listener->EntryAt(0)), 6u);
    EXPECT_EQ(ILoggerBagKeys::level.Get(listener->EntryAt(1)), 3u);
    EXPECT_EQ(listener->MessageAt(1), "a message");
    EXPECT_EQ(listener->GetRefCount(), 1);
    listener = VRefPtr<RecordingListener>(); // its entries' texts go back to the memory manager

    auto process = std::make_unique<VProcess>();
    // The same flags without the logger's bit give a process that has no logger.
    ASSERT_TRUE(process->Init(0x81));
    EXPECT_EQ(process->GetLogger(), nullptr);
    // The process must be gone before the library is left.
    process.reset();
    _LeaveLibrary();
}

// ---- Stack crawls on one line ---------------------------------------------------------------------------------------

struct ShortenRow {
    const char* fText;
    const char* fOneLine;
};

// A leading `corv::`, the argument list and a `const` after it are cut from each line, and lines
// are joined with an arrow. The odd rows set the limits: a `const` inside a name stays,
// `(inlined)` is not taken for the arguments, unmatched parentheses are left alone, and an empty
// line still takes its place between two arrows.
constexpr ShortenRow kShortenRows[] = {
    {"", ""},
    {"corv::VTask::_Run(long) const", "VTask::_Run"},
    {"   {1} 0x0000000000401000 - corv::VTask::Run()\n   {0} 0x0000000000402000 - main",
     "{1} 0x0000000000401000 - VTask::Run <- {0} 0x0000000000402000 - main"},
    {"non-virtual thunk to corv::VObject::DebugDump(char*, int&) const", "VObject::DebugDump"},
    {"a const b", "a const b"},
    {"f(int) (inlined)", "f (inlined)"},
    {"only)(", "only)("},
    {"first\n\nthird", "first <-  <- third"},
};

TEST(ShortenStackCrawlOneLineTest, EachLineLosesItsArgumentsAndNamespaceAndTheLinesAreJoined) {
    for (const ShortenRow& row : kShortenRows) {
        SCOPED_TRACE(row.fText);
        EXPECT_EQ(UTF8(ShortenStackCrawlOneLine(VString(row.fText))), row.fOneLine);
    }
}

TEST(ILoggerTest, SequenceNumbersCountUpFromOne) {
    // The counter is shared, so other tests may already have drawn from it: the first number is
    // only known to be 1 or more. The next is one higher as long as nothing else draws in between.
    const int64_t first = ILogger::GetSequenceNumber();
    EXPECT_GE(first, 1);
    EXPECT_EQ(ILogger::GetSequenceNumber(), first + 1);
}

} // namespace
} // namespace corv
