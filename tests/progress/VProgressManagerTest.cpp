// The progress registry, the registry entries, the identification for a remote peer, and the remote session
// information with its deltas and the mirroring of a remote indicator.
#include "corvel/progress/VProgressManager.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/support/Adopted.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace corv {
namespace {

using test::Adopted;
using test::UTF8;

// Equal fills give equal UUIDs, and a smaller fill sorts first, which the tests use to fix the
// order of the entries.
VUUID UUIDOf(uint8_t fill) {
    VUUIDBuffer bytes;
    std::memset(bytes.fBytes, fill, sizeof bytes.fBytes);
    return VUUID(bytes);
}

// Uses no fixture, because the fixture would start the library before the body could look at the
// state without it.
TEST(VProgressManagerBeforeInitTest, NothingIsFoundWithoutTheRegistry) {
    ASSERT_EQ(VProgressManager::Get(), nullptr);
    // An indicator can be made without the registry; it is just not entered anywhere. The static
    // lookup below copes with the missing registry too and answers null.
    VRefPtr<VProgressIndicator> early = Adopted(new VProgressIndicator);
    EXPECT_FALSE(Adopted(VProgressManager::RetainProgress(early->GetUUID())));
    // Declared after early, so it is destroyed first, and early's destructor then runs after the
    // library object has ended.
    test::StStartedProcess library;
    ASSERT_TRUE(library.IsStarted());
    EXPECT_FALSE(Adopted(VProgressManager::RetainProgress(early->GetUUID()))) << "made before the registry";
    VRefPtr<VProgressIndicator> later = Adopted(new VProgressIndicator);
    EXPECT_EQ(Adopted(VProgressManager::RetainProgress(later->GetUUID())), later);
}

class VProgressManagerTest : public ::testing::Test {
protected:
    // Fatal on purpose: the tests call through VProgressManager::Get() without checking it for
    // null.
    void SetUp() override { ASSERT_TRUE(fLibrary.IsStarted()); }
    test::StStartedProcess fLibrary;
};

TEST_F(VProgressManagerTest, OnlyTheFirstOfTwoIndicatorsWithOneUUIDIsRegistered) {
    VRefPtr<VProgressIndicator> first = Adopted(new VProgressIndicator(UUIDOf(7), 0));
    {
        // Has the same UUID but a different second argument, and still does not displace the first
        // indicator's entry.
        VRefPtr<VProgressIndicator> duplicate = Adopted(new VProgressIndicator(UUIDOf(7), 5));
        EXPECT_EQ(Adopted(VProgressManager::RetainProgress(UUIDOf(7))), first);
    }
    // The duplicate has been destroyed by now. Its destructor must not remove an entry merely
    // because the UUID matches, since that entry belongs to the first indicator.
    EXPECT_EQ(Adopted(VProgressManager::RetainProgress(UUIDOf(7))), first) << "the duplicate's end leaves it";
    // Drops the last reference. The lookups above gave theirs back through Adopted, so the
    // indicator is destroyed here and its entry goes with it.
    first = VRefPtr<VProgressIndicator>();
    EXPECT_FALSE(Adopted(VProgressManager::RetainProgress(UUIDOf(7))));
}

/// Looks itself up while it is being destroyed: its count is 0, it is still registered.
class SelfSeekingIndicator : public VProgressIndicator {
public:
    // The result goes to a variable of the test, since the indicator no longer exists when the
    // test reads it.
    explicit SelfSeekingIndicator(bool* outFoundWhileDying) : fFound(outFoundWhileDying) {}
    ~SelfSeekingIndicator() override {
        // A derived destructor runs before that of its base, so the indicator's own clean-up is
        // still to come and the lookup meets the entry. It has to answer null: a new reference
        // would point to an object already being destroyed.
        VProgressIndicator* found = VProgressManager::RetainProgress(GetUUID());
        *fFound = found != nullptr;
        if (found != nullptr)
            found->Release();
    }
    bool* fFound;
};

TEST_F(VProgressManagerTest, AnIndicatorWhoseLastReferenceWentIsNotHandedOut) {
    // Starts as true, so the check at the end passes only if the destructor ran and found nothing.
    bool foundWhileDying = true;
    // Held by a raw pointer so that the test itself decides when the last reference goes.
    auto* indicator = new SelfSeekingIndicator(&foundWhileDying);
    indicator->SetUserInfo(VString("Copying"));
    VRefPtr<VProgressIndicator> byName = Adopted(VProgressManager::Get()->_RetainProgressIndicator(VString("copying")));
    EXPECT_EQ(byName.Get(), indicator) << "user infos compare without regard to case";
    // The lookup by name added a reference. It must go first, or the Release below would not be
    // the last one.
    byName = VRefPtr<VProgressIndicator>();
    indicator->Release();
    EXPECT_FALSE(foundWhileDying);
}

TEST_F(VProgressManagerTest, SnapshotsOfTheRunningIndicatorsAndTheirRegistryEntries) {
    // The fills 1 and 2 place the running indicator before the idle one in the entries read below.
    VRefPtr<VProgressIndicator> running = Adopted(new VProgressIndicator(UUIDOf(1), 0));
    VRefPtr<VProgressIndicator> idle = Adopted(new VProgressIndicator(UUIDOf(2), 0));
    running->SetUserInfo(VString("job"));
    running->SetTitle(VString("Copy"));
    running->BeginSession(10, VString("outer"));
    running->BeginSession(5, VString("inner"));

    VProgressManager::Snapshots snapshots;
    // The call hands out the snapshots that exist and asks for new ones. None exists before the
    // first report, so the list stays empty.
    EXPECT_EQ(VProgressManager::Get()->GetAllProgressInfo(snapshots), VE_OK);
    EXPECT_TRUE(snapshots.empty()) << "asked for, built at the next report";
    running->Progress(1);
    EXPECT_EQ(VProgressManager::Get()->GetAllProgressInfo(snapshots), VE_OK);
    // The idle indicator has made no report, so it has no snapshot and adds nothing to the list.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0]->GetSessions().size(), 2u);

    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    // A null name selects all indicators. Unlike the snapshots, this form lists the idle one too.
    EXPECT_EQ(VProgressManager::Get()->_GetProgressInfo(*bag, nullptr), VE_OK);
    const VBagArray* entries = bag->GetElements(StPackedDictionaryKey("ProgressInfo", 12));
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->GetCount(), 2) << "one entry per indicator, in UUID order";
    // Elements count from 1, so this is the running indicator's entry.
    const VValueBag* entry = entries->GetNth(1);
    VString text;
    ASSERT_TRUE(entry->GetAttribute(StPackedDictionaryKey("UserInfo", 8), text));
    EXPECT_EQ(UTF8(text), "job");
    ASSERT_TRUE(entry->GetAttribute(StPackedDictionaryKey("Title", 5), text));
    EXPECT_EQ(UTF8(text), "Copy");
    VLong count;
    ASSERT_TRUE(entry->GetAttribute(StPackedDictionaryKey("SessionCount", 12), count));
    EXPECT_EQ(count.GetLong(), 2);
    const VBagArray* sessions = entry->GetElements(StPackedDictionaryKey("SessionInfo", 11));
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(sessions->GetCount(), 2);
    EXPECT_EQ(entries->GetNth(2)->GetElements(StPackedDictionaryKey("SessionInfo", 11)), nullptr)
        << "an idle indicator lists no session";

    VRefPtr<VValueBag> one = Adopted(new VValueBag);
    // Written in another case than the "job" set above and still selects that one indicator,
    // because user infos are compared without regard to case.
    const VString job("JOB");
    EXPECT_EQ(VProgressManager::Get()->_GetProgressInfo(*one, &job), VE_OK);
    ASSERT_NE(one->GetElements(StPackedDictionaryKey("ProgressInfo", 12)), nullptr);
    EXPECT_EQ(one->GetElements(StPackedDictionaryKey("ProgressInfo", 12))->GetCount(), 1);
    running->EndSession();
    running->EndSession();
}

TEST_F(VProgressManagerTest, TheIdentificationForARemotePeerInLiteralBytesAndAsABag) {
    VUUIDBuffer bytes;
    // Sixteen different bytes, so that any change of their order on the way would show.
    for (int i = 0; i < VUUIDBuffer::kSize; ++i)
        bytes.fBytes[i] = uint8_t(0xA0 + i);
    VRefPtr<VProgressIndicator> indicator = Adopted(new VProgressIndicator(VUUID(bytes), 0x01020304));
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(indicator->WriteInfoForRemote(stream), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    // 22 bytes in all: 01 00, the 16 UUID bytes in their own order, then 0x01020304 with its
    // lowest byte first as 04 03 02 01.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                                           0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x04, 0x03, 0x02, 0x01};
    const auto* written = static_cast<const uint8_t*>(stream.GetDataPtr());
    EXPECT_EQ(std::vector<uint8_t>(written, written + stream.GetSize()), expected);
    VString text;
    indicator->GetUUID().GetString(text);
    EXPECT_EQ(UTF8(text), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");

    // The bag form carries the identifier as a value of its own kind, which finds the indicator again.
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    VString kind;
    ASSERT_EQ(indicator->WriteInfoForRemote(*bag, kind), VE_OK);
    EXPECT_EQ(UTF8(kind), "VProgressIndicator");
    const VValueSingle* uuid = bag->GetAttribute(StPackedDictionaryKey("uuid", 4));
    ASSERT_NE(uuid, nullptr);
    // The cast succeeds only if the bag kept a VUUID; an identifier stored as text would give null
    // here.
    const auto* carried = dynamic_cast<const VUUID*>(uuid);
    ASSERT_NE(carried, nullptr) << "a value of kind " << uuid->GetValueInfo()->GetKind();
    EXPECT_EQ(*carried, indicator->GetUUID());
    EXPECT_EQ(Adopted(VProgressManager::RetainProgress(*carried)), indicator);
    VLong version;
    ASSERT_TRUE(bag->GetAttribute(StPackedDictionaryKey("version", 7), version));
    EXPECT_EQ(version.GetLong(), 0x01020304);
}

// ---- Remote session information

/// The bag form of a remote info read back into a fresh one, as a display in another process sees it.
VRemoteProgressSessionInfo Travelled(const VRemoteProgressSessionInfo& info, const VRemoteProgressSessionInfo* previous,
                                     uint32_t* outFlags = nullptr) {
    VRefPtr<VValueBag> bag = Adopted(new VValueBag);
    VString kind;
    // With a null previous the whole reading is written, otherwise only a delta against it. The
    // receiver starts fresh, so it shows just what travelled.
    EXPECT_EQ(info.SaveToBag(*bag, kind, previous), VE_OK);
    EXPECT_EQ(UTF8(kind), "DistantSessionInfo");
    VLong flags;
    EXPECT_TRUE(bag->GetAttribute(StPackedDictionaryKey("fFlags", 6), flags));
    if (outFlags != nullptr)
        *outFlags = uint32_t(flags.GetLong());
    VRemoteProgressSessionInfo received;
    EXPECT_EQ(received.LoadFromBag(*bag), VE_OK);
    return received;
}

TEST_F(VProgressManagerTest, ReadingsForARemotePeerCarryTheStackOrADelta) {
    VRefPtr<VProgressIndicator> indicator = Adopted(new VProgressIndicator);
    VRemoteProgressSessionInfo idle;
    ASSERT_TRUE(indicator->GetProgressInfo(idle, nullptr));
    uint32_t flags = 0;
    const VRemoteProgressSessionInfo idleReceived = Travelled(idle, nullptr, &flags);
    // All bits of the low byte except 0x40 are set in a complete reading.
    EXPECT_EQ(flags, 0xBFu);
    EXPECT_EQ(idleReceived.fStack.size(), 1u) << "an idle indicator still sends its current session";

    indicator->BeginSession(10, VString("outer"));
    VRemoteProgressSessionInfo full;
    ASSERT_TRUE(indicator->GetProgressInfo(full, nullptr));
    VRemoteProgressSessionInfo unchanged;
    // Compared with a reading of the same state there is nothing to send, and false says so.
    EXPECT_FALSE(indicator->GetProgressInfo(unchanged, &full)) << "nothing changed since";

    // A value change within the same session carries only the current session, as a delta.
    indicator->Progress(4);
    VRemoteProgressSessionInfo delta;
    ASSERT_TRUE(indicator->GetProgressInfo(delta, &full));
    // The low four bits are set here and in the stack reading further down; the bit beside them
    // tells whether the current session alone or the whole stack follows.
    EXPECT_EQ(delta.fChangeFlags, 0x0Fu | VRemoteProgressSessionInfo::kCurrentSession);
    const VRemoteProgressSessionInfo deltaReceived = Travelled(delta, &full);
    ASSERT_EQ(deltaReceived.fStack.size(), 1u);
    // Only the value differs from the earlier reading, so the session's own flags name nothing
    // else, and the message and maximum stay behind.
    EXPECT_EQ(deltaReceived.fCurrentUpdateFlags, VProgressIndicatorInfo::kValueChanged);
    EXPECT_EQ(deltaReceived.fStack.back().GetValue(), 4);

    // A new inner session makes the next reading carry the whole stack.
    indicator->BeginSession(3, VString("inner"));
    VRemoteProgressSessionInfo restacked;
    // Each reading is compared with the one sent before it, so the previous is now the delta and
    // no longer the full reading.
    ASSERT_TRUE(indicator->GetProgressInfo(restacked, &delta));
    EXPECT_EQ(restacked.fChangeFlags, 0x0Fu | VRemoteProgressSessionInfo::kSessionStack);
    const VRemoteProgressSessionInfo stackReceived = Travelled(restacked, &delta);
    ASSERT_EQ(stackReceived.fStack.size(), 2u);
    EXPECT_EQ(UTF8(stackReceived.fStack[0].GetRawMessage()), "outer");
    // The outer session arrives with the 4 reported before the nesting, since the stack carries
    // whole sessions.
    EXPECT_EQ(stackReceived.fStack[0].GetValue(), 4);
    EXPECT_EQ(UTF8(stackReceived.fStack[1].GetRawMessage()), "inner");
    EXPECT_EQ(stackReceived.fSessionCount, 2);

    // Another task holding the main lock makes a reader give up at once.
    indicator->Lock();
    // Starts as true, so the false below must come from the call in the other thread.
    bool answered = true;
    // Needs a second thread, because this one holds the lock. The join comes before Unlock, so the
    // whole attempt falls within the locked time and answered is read only after the thread has
    // ended. A reader that waited for the lock would hang here.
    std::thread([&] {
        VRemoteProgressSessionInfo blocked;
        answered = indicator->GetProgressInfo(blocked, nullptr);
    }).join();
    indicator->Unlock();
    EXPECT_FALSE(answered);
    indicator->EndSession();
    indicator->EndSession();
}

TEST_F(VProgressManagerTest, ALocalIndicatorMirrorsARemoteOne) {
    VRefPtr<VProgressIndicator> remote = Adopted(new VProgressIndicator);
    VRefPtr<VProgressIndicator> local = Adopted(new VProgressIndicator);
    remote->BeginSession(10, VString("outer"));
    remote->BeginSession(4, VString("inner"));
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(remote->GetProgressInfo(sent, nullptr));
    // The full reading puts both remote sessions on the local stack, so the current maximum is the
    // inner 4, and the version is taken over from the remote indicator.
    local->UpdateFromRemoteInfo(Travelled(sent, nullptr));
    EXPECT_TRUE(local->IsMirroring());
    EXPECT_EQ(local->GetSessionCount(), 2);
    EXPECT_EQ(local->GetMaxValue(), 4);
    EXPECT_EQ(local->GetSessionVersion(), remote->GetSessionVersion());

    remote->Progress(3);
    VRemoteProgressSessionInfo delta;
    // Taken against the reading that the local side already has. A delta holds only the current
    // session's changes and makes sense only on top of that state.
    ASSERT_TRUE(remote->GetProgressInfo(delta, &sent));
    local->UpdateFromRemoteInfo(Travelled(delta, &sent));
    EXPECT_EQ(local->GetCurrentValue(), 3) << "the delta was applied";
    EXPECT_EQ(local->GetChangeCounter(), remote->GetChangeCounter());

    remote->EndSession();
    remote->EndSession();
    VRemoteProgressSessionInfo ended;
    ASSERT_TRUE(remote->GetProgressInfo(ended, &delta));
    EXPECT_EQ(ended.fSessionCount, 0);
    // The session count of 0 in this reading ends the mirroring and removes the mirrored sessions.
    local->UpdateFromRemoteInfo(Travelled(ended, &delta));
    EXPECT_FALSE(local->IsMirroring());
    EXPECT_EQ(local->GetSessionCount(), 0) << "back to the count it had when mirroring began";

    // A remote abort reaches the local indicator's reports.
    VRemoteProgressSessionInfo abort;
    // Two bits, so both fields are taken: the abort, and the interruptible flag with its value
    // false.
    abort.fChangeFlags = VRemoteProgressSessionInfo::kUserAbort | VRemoteProgressSessionInfo::kCanInterrupt;
    abort.fUserAbort = true;
    abort.fCanInterrupt = false;
    local->UpdateFromRemoteInfo(abort);
    EXPECT_FALSE(local->GetCanInterrupt());
    local->BeginSession(1, VString("local"));
    // The abort arrived while no session was running and still stops this later one, although the
    // indicator is no longer interruptible.
    EXPECT_FALSE(local->Progress(1));
    local->EndSession();
}

TEST_F(VProgressManagerTest, MirroringAboveLocalSessionsEndsWithTheRemoteRun) {
    VRefPtr<VProgressIndicator> remote = Adopted(new VProgressIndicator);
    VRefPtr<VProgressIndicator> local = Adopted(new VProgressIndicator);
    local->BeginSession(100, VString("local"));
    remote->BeginSession(10, VString("remote"));
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(remote->GetProgressInfo(sent, nullptr));
    local->UpdateFromRemoteInfo(Travelled(sent, nullptr));
    // One local session with the mirrored one above it.
    EXPECT_EQ(local->GetSessionCount(), 2);
    // Takes away the mirrored session but leaves the mirroring on; only the closing call below
    // ends it.
    local->_CleanRemoteSession();
    EXPECT_EQ(local->GetSessionCount(), 1);
    EXPECT_TRUE(local->IsMirroring());
    local->_CloseRemoteSession();
    EXPECT_FALSE(local->IsMirroring());
    // The local session is current again with its own maximum, untouched by the mirrored one.
    EXPECT_EQ(local->GetMaxValue(), 100);
    local->EndSession();
    remote->EndSession();
}

} // namespace
} // namespace corv
