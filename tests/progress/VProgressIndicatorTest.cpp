// Progress indicators: nested sessions, reports and their stop answers, the fraction done, messages, snapshots
// and collectors, and the bag and JSON forms of a session.
#include "corvel/progress/VProgressIndicator.h"

#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/progress/VProgressManager.h"
#include "corvel/values/VScalars.h"

#include "tests/support/Adopted.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::UTF8;

/// The names and texts of a bag's attributes in order, as "name=text".
std::vector<std::string> Attributes(const VValueBag& bag) {
    std::vector<std::string> out;
    // Attribute positions count from 1, so the loop runs up to and including the count. A position
    // without a value still adds an entry, with empty text, and so shows up in a comparison.
    for (VIndex i = 1; i <= bag.GetAttributesCount(); ++i) {
        VString name;
        VString text;
        if (const VValueSingle* value = bag.GetNthAttribute(i, &name))
            value->GetString(text);
        out.push_back(UTF8(name) + "=" + UTF8(text));
    }
    return out;
}

/// A session read from a delta bag that holds only a value, or only a message.
VProgressIndicatorInfo Valued(int64_t value) {
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    // The flags decide what LoadFromBag takes: a field whose bit is missing is passed over even if
    // the bag holds it. Both attributes are therefore needed for the value to arrive.
    bag->SetAttribute(StPackedDictionaryKey("fUpdateFlags", 12), VLong(VProgressIndicatorInfo::kValueChanged));
    bag->SetAttribute(StPackedDictionaryKey("fValue", 6), VLong8(value));
    VProgressIndicatorInfo info;
    EXPECT_EQ(info.LoadFromBag(*bag), VE_OK);
    return info;
}

// The message counterpart of Valued: its bit and its text together, with every other field left
// out of the bag.
VProgressIndicatorInfo Messaged(const char* message) {
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    bag->SetAttribute(StPackedDictionaryKey("fUpdateFlags", 12), VLong(VProgressIndicatorInfo::kMessageChanged));
    bag->SetAttribute(StPackedDictionaryKey("fMessage", 8), VString(message));
    VProgressIndicatorInfo info;
    EXPECT_EQ(info.LoadFromBag(*bag), VE_OK);
    return info;
}

/// An indicator made for each test while the library runs.
class VProgressIndicatorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a library
    // that did not start.
    void SetUp() override { ASSERT_TRUE(fLibrary.IsStarted()); }
    // Must stay declared before fIndicator. Members are built in this order and destroyed in
    // reverse, so the indicator is made after the library start and is gone before fLibrary ends.
    test::StStartedProcess fLibrary;
    VRefPtr<VProgressIndicator> fIndicator = Adopted(new VProgressIndicator);
};

TEST_F(VProgressIndicatorTest, ReportsWhileIdleChangeNothing) {
    // True means that the caller may go on working. Without a session there is nothing to stop, so
    // the reports answer true and drop their values.
    EXPECT_TRUE(fIndicator->Progress(5));
    EXPECT_TRUE(fIndicator->Increment(2));
    fIndicator->SetMessage(VString("ignored"));
    fIndicator->SetMaxValue(9);
    EXPECT_EQ(fIndicator->GetCurrentValue(), 0);
    EXPECT_EQ(fIndicator->GetMaxValue(), 0);
    EXPECT_EQ(fIndicator->GetChangeCounter(), 0);
    EXPECT_EQ(fIndicator->GetSessionCount(), 0);
    // The text is filled beforehand to show that GetMessage writes nothing at all while idle,
    // rather than emptying its argument.
    VString text("untouched");
    fIndicator->GetMessage(text);
    EXPECT_EQ(UTF8(text), "untouched");
    fIndicator->EndSession();
    EXPECT_EQ(fIndicator->GetSessionVersion(), 0) << "ending nothing changes nothing";
}

TEST_F(VProgressIndicatorTest, NestedSessionsRestoreTheOuterOneAndVersionTheirRuns) {
    // The long form gives maximum, starting value, message, interruptible flag and collector.
    // Starting at 1 lets the checks below tell a restored outer session from a cleared one.
    fIndicator->BeginSession(4, 1, VString("outer {curValue}"), true, nullptr);
    EXPECT_EQ(fIndicator->GetSessionVersion(), 1);
    fIndicator->SetMaxValue(8);
    fIndicator->BeginSession(100, VString("inner"));
    EXPECT_EQ(fIndicator->GetSessionVersion(), 1) << "a nested session keeps the version";
    EXPECT_EQ(fIndicator->GetSessionCount(), 2);
    // The reports act on the inner session only: 50, then 55 after the increment, then 40 after
    // the decrement.
    EXPECT_TRUE(fIndicator->Progress(50));
    EXPECT_TRUE(fIndicator->Increment(5));
    EXPECT_TRUE(fIndicator->Decrement(15));
    EXPECT_EQ(fIndicator->GetCurrentValue(), 40);
    fIndicator->EndSession();
    EXPECT_EQ(fIndicator->GetSessionCount(), 1);
    // The inner session's 40 is discarded with it, and the outer one comes back with its starting
    // value 1 and the maximum 8 set before the nesting.
    EXPECT_EQ(fIndicator->GetCurrentValue(), 1);
    EXPECT_EQ(fIndicator->GetMaxValue(), 8);
    VString text;
    // Placeholders are filled when the message is read, from the session that is current then,
    // hence "outer 1".
    fIndicator->GetMessage(text);
    EXPECT_EQ(UTF8(text), "outer 1");
    fIndicator->EndSession();
    // The version rises when the first session begins and again when the last one ends. It is thus
    // odd during a run and even while idle: 1, 2, then 3 for the next run.
    EXPECT_EQ(fIndicator->GetSessionVersion(), 2);
    EXPECT_EQ(fIndicator->GetCurrentValue(), 1) << "the last session's values stay";
    EXPECT_EQ(fIndicator->GetMaxValue(), 0) << "but the maximum reads 0 while idle";
    // Each step counts once: two begins, SetMaxValue, Progress, Increment, Decrement and two ends
    // make 8.
    EXPECT_EQ(fIndicator->GetChangeCounter(), 8);

    fIndicator->BeginUndeterminedSession(VString("again"));
    EXPECT_EQ(fIndicator->GetSessionVersion(), 3);
    // An undetermined session has the maximum -1, which differs from the 0 read while idle.
    EXPECT_EQ(fIndicator->GetMaxValue(), -1);
    fIndicator->EndSession();
}

TEST_F(VProgressIndicatorTest, TheFractionDoneCountsOneInnerSessionPerOuterStep) {
    // One nested session as it is begun: its maximum and its starting value.
    struct Level {
        int64_t max;
        int64_t value;
    };
    struct Row {
        const char* name;
        std::vector<Level> levels; // outermost first
        float fraction;
    };
    // Each level adds its value divided by the product of all maxima down to it. For 1 of 4 with
    // 50 of 100 inside, that is 1/4 + 50/400 = 0.375; the three levels give 0.5 + 0.25 + 0.0625 =
    // 0.8125. If the current session has no positive maximum, its bare value is the answer, so the
    // result can exceed 1. An undetermined outer session gives 0.
    const Row rows[] = {
        {"idle", {}, 0.0f},
        {"one session", {{100, 25}}, 0.25f},
        {"undetermined current", {{-1, 7}}, 7.0f},
        {"maximum 0 is undetermined", {{0, 3}}, 3.0f},
        {"outer 1 of 4, inner 50 of 100", {{4, 1}, {100, 50}}, 0.375f},
        {"undetermined outer", {{-1, 1}, {100, 50}}, 0.0f},
        {"three levels", {{2, 1}, {4, 2}, {10, 5}}, 0.5f + 2.0f / 8 + 5.0f / 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new indicator for each row, because the values of a last session stay after its end
        // and could reach the next row.
        VRefPtr<VProgressIndicator> indicator = Adopted(new VProgressIndicator);
        for (const Level& level : row.levels)
            indicator->BeginSession(level.max, level.value, VString("step"), true, nullptr);
        EXPECT_FLOAT_EQ(indicator->ComputePercentDone(), row.fraction);
        for (size_t i = 0; i < row.levels.size(); ++i)
            indicator->EndSession();
    }
}

TEST_F(VProgressIndicatorTest, TheDyingTaskOrAUserAbortStopsTheWork) {
    fIndicator->BeginSession(10, VString("work"));
    EXPECT_TRUE(fIndicator->Progress(1));

    // A remote display's abort stops every report, whatever the interruptible flag.
    VRemoteProgressSessionInfo abort;
    // The change flags name the fields that the receiver takes from the info, so fUserAbort needs
    // its bit set as well.
    abort.fChangeFlags = VRemoteProgressSessionInfo::kUserAbort;
    abort.fUserAbort = true;
    VRefPtr<VProgressIndicator> aborted = Adopted(new VProgressIndicator);
    // Made uninterruptible so that the false answer below can only come from the abort.
    aborted->SetCanInterrupt(false);
    aborted->BeginSession(10, VString("work"));
    aborted->UpdateFromRemoteInfo(abort);
    EXPECT_EQ(aborted->GetUserAbort(), 1);
    EXPECT_FALSE(aborted->Progress(2));
    aborted->EndSession();

    // The dying task stops an interruptible indicator only.
    VRefPtr<VProgressIndicator> uninterruptible = Adopted(new VProgressIndicator);
    uninterruptible->SetCanInterrupt(false);
    uninterruptible->BeginSession(10, VString("work"));
    // Kill marks the current task as dying but does not end it here; the test runs on. It must
    // come after the abort checks, since a dying task would also make an interruptible indicator
    // answer false.
    VTask::GetCurrent()->Kill();
    EXPECT_FALSE(fIndicator->Progress(2));
    EXPECT_FALSE(fIndicator->Increment());
    EXPECT_TRUE(uninterruptible->Progress(2));
    // Progress set 2 and Increment added its default step of 1. A false answer asks the caller to
    // stop; it does not undo the report.
    EXPECT_EQ(fIndicator->GetCurrentValue(), 3) << "the values are set all the same";
}

TEST_F(VProgressIndicatorTest, MessagesFillTheirPlaceholders) {
    struct Row {
        const char* message;
        int64_t max;
        int64_t value;
        const char* text;
    };
    // The rate is the whole part of 100 * value / max: 3 of 8 is 37.5 and shows as 37. Without a
    // positive maximum it is 0. In the row with 2^62 - 1 of 2^62, the product with 100 does not
    // fit in 64 bits, and a double would round the value up to 2^62 and show 100 in place of 99.
    // An unknown name vanishes with its braces, doubled braces stay as written, and an empty
    // message leaves the caller's string alone.
    const Row rows[] = {
        {"{curValue} of {maxValue}", 10, 3, "3 of 10"},
        {"{rateValue}% done", 8, 3, "37% done"},
        {"{rateValue}", 0, 3, "0"},
        {"{rateValue}", -1, 3, "0"},
        {"{rateValue}", 4611686018427387904, 4611686018427387903, "99"},
        {"a{missing}b", 10, 3, "ab"},
        {"{{curValue}}", 10, 3, "{{curValue}}"},
        {"", 10, 3, "untouched"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        VRefPtr<VProgressIndicator> indicator = Adopted(new VProgressIndicator);
        indicator->BeginSession(row.max, row.value, VString(row.message), true, nullptr);
        VString text("untouched");
        indicator->GetMessage(text);
        EXPECT_EQ(UTF8(text), row.text);
        indicator->EndSession();
    }

    // The elapsed time is the milliseconds since the session began.
    const uint32_t before = VSystem::GetCurrentTime();
    fIndicator->BeginSession(10, 3, VString("{curValue} after {duration} ms"), true, nullptr);
    VString text;
    fIndicator->GetMessage(text);
    const uint32_t spent = VSystem::GetCurrentTime() - before;
    const std::string message = UTF8(text);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(message.rfind("3 after ", 0), 0u) << message;
    // The shortest valid text has 12 characters. Checking this first keeps the subtraction of 11
    // below from wrapping and leaves at least one digit for stoul.
    ASSERT_GE(message.size(), std::string("3 after 0 ms").size()) << message;
    // Cuts off the 8 characters of "3 after " and the 3 of " ms"; a 12-character message leaves
    // the single digit.
    const std::string digits = message.substr(8, message.size() - 11);
    // Fatal, because stoul would throw on text that does not start with a number.
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << message;
    EXPECT_LE(std::stoul(digits), spent);
    EXPECT_EQ(message.substr(message.size() - 3), " ms");
    fIndicator->EndSession();
}

TEST_F(VProgressIndicatorTest, ChangesOfTheCurrentSession) {
    fIndicator->BeginSession(10, VString("one"));
    fIndicator->SetMessageAndValue(VString("two"), 4);
    fIndicator->SetMessageAndIncrementValue(VString("three"), 3);
    // The first call set 4 and the second added 3 to it.
    EXPECT_EQ(fIndicator->GetCurrentValue(), 7);
    fIndicator->SetCanInterrupt(false, true);
    fIndicator->SetAttribute(VString("file"), VString("a.txt"));
    VProgressIndicatorInfo info;
    // A default-made UUID matches no session, even while one is running.
    EXPECT_FALSE(fIndicator->GetProgressInfo(VUUID(), info));

    // Taken after the setters above, so the comparisons below see only what the reset, the
    // collector call and the replacement add.
    const int32_t changes = fIndicator->GetChangeCounter();
    fIndicator->Reset(VString("reset"), 20, 2);
    EXPECT_EQ(fIndicator->GetChangeCounter(), changes) << "a reset is no change";
    EXPECT_EQ(fIndicator->GetMaxValue(), 20);
    // A non-null marker that is never dereferenced. If the call did not write the previous
    // collector, the marker would remain and the check would fail.
    IProgressInfoCollector* previous = reinterpret_cast<IProgressInfoCollector*>(1);
    fIndicator->SetProgressInfoCollector(nullptr, &previous);
    EXPECT_EQ(previous, nullptr);

    // Assigning from null gives an info whose maximum is 0. Putting it in place of the running
    // session replaces the maximum 20 and counts as one change; the collector call before it
    // counted none.
    VProgressIndicatorInfo replacement;
    replacement.AssignFrom(nullptr);
    fIndicator->SetProgressInfo(replacement);
    EXPECT_EQ(fIndicator->GetMaxValue(), 0);
    EXPECT_EQ(fIndicator->GetChangeCounter(), changes + 1);
    fIndicator->EndSession();
}

TEST_F(VProgressIndicatorTest, ASessionIsFoundByItsUUID) {
    // Never handed to the indicator. Its UUID serves further down as one that no session has.
    VProgressIndicatorInfo fresh;
    fIndicator->BeginSession(10, VString("outer"));
    fIndicator->BeginSession(10, VString("inner"));
    VProgressIndicatorInfo found;
    // Sessions pushed by BeginSession keep the current session's UUID: the current one answers.
    VRefPtr<VRefCountedSessionInfo> none = Adopted(fIndicator->RetainSessionsInfos());
    EXPECT_FALSE(none) << "no report yet";
    fIndicator->Progress(3);
    VRefPtr<VRefCountedSessionInfo> snapshot = Adopted(fIndicator->RetainSessionsInfos());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->GetSessions().size(), 2u);
    // The sessions are stored outermost first, so index 1 is the inner, current one.
    const VUUID uuid = snapshot->GetSessions()[1].GetUUID();
    EXPECT_EQ(snapshot->GetSessions()[0].GetUUID(), uuid);
    ASSERT_TRUE(fIndicator->GetProgressInfo(uuid, found));
    EXPECT_EQ(UTF8(found.GetRawMessage()), "inner");
    EXPECT_FALSE(fIndicator->GetProgressInfo(fresh.GetUUID(), found));
    fIndicator->EndSession();
    fIndicator->EndSession();
}

/// Adds {"collected": n, "outermost": flag} on each call, counting them.
class CountingCollector : public IProgressInfoCollector {
public:
    // The collector keeps no pointer to the new object, so its reference passes to the caller.
    VJSONObject* CollectInfo(VProgressIndicator*, bool outermost) override {
        auto* object = new VJSONObject;
        // Counted before it is stored, so the first object carries 1 and the number tells in which
        // order the sessions were asked.
        object->SetProperty(VString("collected"), VJSONValue(double(++fCalls)));
        object->SetProperty(VString("outermost"), VJSONValue(outermost ? JSON_true : JSON_false));
        return object;
    }
    int fCalls = 0;
};

TEST_F(VProgressIndicatorTest, SnapshotsAreBuiltByTheWorkingTaskWhenAsked) {
    CountingCollector collector;
    fIndicator->BeginSession(10, 0, VString("outer"), true, &collector);
    // Both sessions share one collector, so each snapshot built costs two calls.
    fIndicator->BeginSession(10, 0, VString("inner"), true, &collector);
    EXPECT_TRUE(fIndicator->Progress(1));
    EXPECT_EQ(collector.fCalls, 2) << "the first report builds a snapshot";
    VRefPtr<VRefCountedSessionInfo> first = Adopted(fIndicator->RetainSessionsInfos());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetSessions().back().GetValue(), 0) << "built before the report took its value";

    EXPECT_TRUE(fIndicator->Progress(2));
    // Compares pointers: the same snapshot object is handed out until a new one is built.
    EXPECT_EQ(Adopted(fIndicator->RetainSessionsInfos()), first) << "nothing was asked";
    fIndicator->UpdateSessionsInfos();
    EXPECT_EQ(Adopted(fIndicator->RetainSessionsInfos()), first) << "built at the next report, not at once";
    EXPECT_TRUE(fIndicator->Progress(3));
    VRefPtr<VRefCountedSessionInfo> second = Adopted(fIndicator->RetainSessionsInfos());
    ASSERT_NE(second, first);
    // The report of 3 built this snapshot before storing its own value, so it holds the 2 from the
    // report before.
    EXPECT_EQ(second->GetSessions().back().GetValue(), 2);
    EXPECT_EQ(collector.fCalls, 4);

    // The collected objects travel with the sessions' JSON form, after their own properties.
    VRefPtr<VJSONObject> outer = Adopted(new VJSONObject);
    VRefPtr<VJSONObject> inner = Adopted(new VJSONObject);
    EXPECT_EQ(second->GetSessions()[0].GetJSONObject(*outer), VE_OK);
    EXPECT_EQ(second->GetSessions()[1].GetJSONObject(*inner), VE_OK);
    EXPECT_TRUE(outer->GetProperty(VString("outermost")).IsTrue());
    EXPECT_EQ(inner->GetProperty(VString("outermost")).GetType(), JSON_false);
    // The second snapshot made calls 3 and 4, with the outer session asked first, so the inner
    // object carries 4.
    EXPECT_EQ(inner->GetProperty(VString("collected")).GetNumber(), 4.0);

    fIndicator->EndSession();
    fIndicator->EndSession();
    // While idle a request is no request: the next run's first report finds nothing due.
    fIndicator->UpdateSessionsInfos();
    fIndicator->BeginSession(10, VString("later"));
    EXPECT_TRUE(fIndicator->Progress(1));
    // The snapshot of the finished run is still handed out, although a new run has begun.
    EXPECT_EQ(Adopted(fIndicator->RetainSessionsInfos()), second);
    fIndicator->EndSession();
}

TEST_F(VProgressIndicatorTest, TheSummaryShowsTheOutermostTheOneBelowTheCurrentAndTheCurrent) {
    VProgressSessionInfo summary;
    EXPECT_FALSE(fIndicator->GetProgressInfo(summary)) << "no snapshot yet";
    const char* names[] = {"one", "two", "three", "four"};
    for (int count = 1; count <= 4; ++count) {
        SCOPED_TRACE(count);
        fIndicator->BeginSession(10, count, VString(names[count - 1]), true, nullptr);
        // Asked for before the report, since only a report builds the snapshot that the summary
        // reads.
        fIndicator->UpdateSessionsInfos();
        // Reports the value that the session began with. The snapshot predates the report's own
        // value, and with equal values the two cannot differ.
        fIndicator->Progress(count);
        ASSERT_TRUE(fIndicator->GetProgressInfo(summary));
        EXPECT_EQ(summary.fSessionCount, count);
        EXPECT_EQ(summary.fGivenCount, std::min(count, 3));
        EXPECT_EQ(UTF8(summary.fSessions[0].GetRawMessage()), "one");
        // The second place holds the session below the current one, except that with two sessions
        // it holds the current one. Four sessions give "one", "three", "four", and "two" is left
        // out.
        const std::string second = count == 1 ? "" : count == 2 ? "two" : names[count - 2];
        EXPECT_EQ(UTF8(summary.fSessions[1].GetRawMessage()), second);
        EXPECT_EQ(UTF8(summary.fSessions[2].GetRawMessage()), count >= 3 ? names[count - 1] : "");
        // With four sessions of maximum 10 at 1, 2, 3 and 4, the fraction is 0.1 + 0.02 + 0.003 +
        // 0.0004 = 0.1234, so the session missing from the summary still counts.
        EXPECT_FLOAT_EQ(summary.fFractionDone, fIndicator->ComputePercentDone());
        EXPECT_EQ(summary.fChangesVersion, fIndicator->GetChangeCounter());
    }
    for (int count = 0; count < 4; ++count)
        fIndicator->EndSession();
}

// ---- The bag and JSON forms of a session

TEST_F(VProgressIndicatorTest, TheBagFormIsCompleteOrADeltaAgainstAPreviousSession) {
    VProgressIndicatorInfo session;
    VProgressIndicatorInfo previous;
    VString kind;
    VRefPtr<VValueBag> complete = Adopted(new VValueBag);
    ASSERT_EQ(session.SaveToBag(*complete, kind, nullptr), VE_OK);
    EXPECT_EQ(UTF8(kind), "VProgressIndicatorInfo");
    // Without a previous session every field is written, default values included, and the flags
    // come first. In the deltas below they come last.
    EXPECT_EQ(Attributes(*complete),
              (std::vector<std::string>{"fUpdateFlags=1024", "fMessage=", "fValue=0", "fMax=0", "fStartTime=0",
                                        "fCanInterrupt=true", "fExtraInfoBagVersion=0"}));

    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(VProgressIndicatorInfo&);
        std::vector<std::string> attributes;
    };
    // A delta holds the fields that differ, then the flags naming them; without a difference the
    // flags are 0 and stand alone. For the extra attribute they are 96, that is 0x20 and 0x40. The
    // extra bag itself is no attribute and so is not in this list.
    const Row rows[] = {
        {"value only",
         [](VProgressIndicatorInfo& info) { info.UpdateFromRemoteInfo(Valued(5), 2); },
         {"fValue=5", "fUpdateFlags=2"}},
        {"nothing", [](VProgressIndicatorInfo&) {}, {"fUpdateFlags=0"}},
        {"an extra attribute",
         [](VProgressIndicatorInfo& info) { info.SetAttribute(VString("file"), VString("a.txt")); },
         {"fExtraInfoBagVersion=1", "fUpdateFlags=96"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Copied from the previous session, so that the only differences are those the row makes.
        VProgressIndicatorInfo changed(previous);
        row.change(changed);
        VRefPtr<VValueBag> delta = Adopted(new VValueBag);
        EXPECT_EQ(changed.SaveToBag(*delta, kind, &previous), VE_OK);
        EXPECT_EQ(Attributes(*delta), row.attributes);
    }
}

TEST_F(VProgressIndicatorTest, TheExtraInformationTravelsUnderOneElementName) {
    VProgressIndicatorInfo sent;
    sent.UpdateFromRemoteInfo(Valued(7), VProgressIndicatorInfo::kComplete);
    sent.SetAttribute(VString("file"), VString("a.txt"));
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    VString kind;
    EXPECT_EQ(sent.SaveToBag(*bag, kind, nullptr), VE_OK);
    VProgressIndicatorInfo received;
    ASSERT_EQ(received.LoadFromBag(*bag), VE_OK);
    EXPECT_EQ(received.GetValue(), 7);
    EXPECT_EQ(received.GetExtraInfoVersion(), 1);
    VRefPtr<VValueBag> extra = Adopted(received.RetainExtraInfoBag());
    ASSERT_TRUE(extra) << "saved and loaded again, the extra bag is kept";
    VString file;
    EXPECT_TRUE(extra->GetAttribute(StPackedDictionaryKey("file", 4), file));
    EXPECT_EQ(UTF8(file), "a.txt");

    // A delta reads only its fields; an absent message with its bit empties the message.
    VRefPtr<VValueBag> delta = Adopted(new VValueBag);
    // The bits and the fields disagree on purpose: the message has its bit but no text, the
    // maximum has both, and the value is present without its bit.
    delta->SetAttribute(StPackedDictionaryKey("fUpdateFlags", 12),
                        VLong(VProgressIndicatorInfo::kMessageChanged | VProgressIndicatorInfo::kMaxChanged));
    delta->SetAttribute(StPackedDictionaryKey("fMax", 4), VLong8(99));
    delta->SetAttribute(StPackedDictionaryKey("fValue", 6), VLong8(55));
    VProgressIndicatorInfo target(received);
    // Gives the target a message first, so that the empty text after loading shows that it was
    // cleared.
    target.UpdateFromRemoteInfo(Messaged("kept?"), VProgressIndicatorInfo::kMessageChanged);
    ASSERT_EQ(target.LoadFromBag(*delta), VE_OK);
    EXPECT_EQ(target.GetMax(), 99);
    EXPECT_EQ(target.GetValue(), 7) << "the value's bit is not set";
    EXPECT_EQ(UTF8(target.GetRawMessage()), "");
    VRefPtr<VValueBag> stillThere = Adopted(target.RetainExtraInfoBag());
    EXPECT_TRUE(stillThere) << "without bit 0x40 the extra bag stays";
}

TEST_F(VProgressIndicatorTest, TheJSONFormListsItsPropertiesInOrder) {
    // Begins at the value that is reported below, because the snapshot is built before the report
    // stores its value.
    fIndicator->BeginSession(10, 3, VString("{curValue} of {maxValue}"), false, nullptr);
    fIndicator->UpdateSessionsInfos();
    fIndicator->Progress(3);
    VRefPtr<VRefCountedSessionInfo> snapshot = Adopted(fIndicator->RetainSessionsInfos());
    ASSERT_TRUE(snapshot);
    VRefPtr<VJSONObject> object = Adopted(new VJSONObject);
    // This property is missing from the names expected below: filling the object first drops what
    // it held.
    object->SetProperty(VString("stale"), VJSONValue(1.0));
    ASSERT_EQ(snapshot->GetSessions().back().GetJSONObject(*object), VE_OK);
    std::vector<std::string> names;
    for (VJSONPropertyConstOrderedIterator it(object.Get(), false); it.IsValid(); it.Next())
        names.push_back(UTF8(it.GetName()));
    EXPECT_EQ(names, (std::vector<std::string>{"message", "maxValue", "currentValue", "interruptible", "remote", "uuid",
                                               "taskId", "startTime", "duration"}));
    auto text = [&object](const char* name) {
        VString out;
        EXPECT_EQ(object->GetProperty(VString(name)).GetString(out), VE_OK);
        return UTF8(out);
    };
    EXPECT_EQ(text("message"), "3 of 10");
    EXPECT_EQ(text("maxValue"), "10");
    EXPECT_EQ(text("currentValue"), "3");
    // Read as text, the flags give "0" and not "false".
    EXPECT_EQ(text("interruptible"), "0");
    EXPECT_EQ(text("remote"), "0");
    VString uuid;
    snapshot->GetSessions().back().GetUUID().GetString(uuid);
    EXPECT_EQ(text("uuid"), UTF8(uuid));
    // 32 upper-case hexadecimal digits without dashes, two for each of the 16 bytes.
    EXPECT_EQ(text("uuid").size(), 32u);
    EXPECT_EQ(text("uuid").find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(text("taskId"), std::to_string(VTask::GetCurrent()->GetID()));
    const std::string start = text("startTime");
    // The time itself varies, so only its shape is checked: 23 characters, a dash after the first
    // four, a space between date and time, and a colon, not a point, before the last three. The
    // fatal size check protects the indexing.
    ASSERT_EQ(start.size(), 23u) << start;
    EXPECT_EQ(start[4], '-');
    EXPECT_EQ(start[10], ' ');
    EXPECT_EQ(start[19], ':');
    EXPECT_GE(object->GetProperty(VString("duration")).GetNumber(), 0.0);
    fIndicator->EndSession();
}

} // namespace
} // namespace corv
