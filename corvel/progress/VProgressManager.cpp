// The process-wide registry of progress indicators, and the session information sent to a remote display.
#include "corvel/progress/VProgressManager.h"

#include "corvel/bags_json/VBagKey.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/values/VScalars.h"

namespace corv {

// Keeps a process-wide table of live progress indicators and turns their state into bags that
// another process can read. The static entry points load one atomic pointer and forward to the
// registry, or do nothing while there is none. The map is used under fLock and owns no references,
// so a look-up must win TryRetain before it hands an indicator out. References collected for a
// whole pass are released after the lock, because dropping a last one leads back into
// _UnregisterProgress. VRemoteProgressSessionInfo works apart from the registry: its fChangeFlags
// decide which parts SaveToBag writes and LoadFromBag reads.
std::atomic<VProgressManager*> VProgressManager::sProgressManager{nullptr};

namespace {

/// The bag form of a remote session info.
namespace VRemoteProgressSessionInfoBagKeys {
const StBagKeyNoDefault<uint32_t, VLong> flags("fFlags");
const StBagKeyNoDefault<int32_t, VLong> sessionCount("fSessionCount");
const StBagKeyNoDefault<int32_t, VLong> changesVersion("fChangesVersion");
const StBagKeyNoDefault<int32_t, VLong> sessionVersion("fSessionVersion");
const StBagKeyNoDefault<int32_t, VLong> masterSessionVersion("fMasterSessionVersion");
const StBagKeyNoDefault<bool, VBoolean> userAbort("fUserAbort");
const StBagKeyNoDefault<bool, VBoolean> canInterrupt("fCanInterrupt");
const StPackedDictionaryKey current("fCurrent", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey sessionStack("fSessionStack", StPackedDictionaryKey::Borrow());
// Looked up in the bag of the current session, not in the outer bag that holds the attributes
// above.
const StBagKeyNoDefault<uint32_t, VLong> sessionUpdateFlags("fUpdateFlags");
} // namespace VRemoteProgressSessionInfoBagKeys

const StPackedDictionaryKey kProgressInfo("ProgressInfo", StPackedDictionaryKey::Borrow());
const VString kDistantSessionInfoKind("DistantSessionInfo");

} // namespace

// ---- VRemoteProgressSessionInfo -----------------------------------------------------------------------------

VRemoteProgressSessionInfo::VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo* other) {
    // The copy goes through operator=, which leaves fCurrentUpdateFlags out, so that field is 0 in
    // the new object with or without a source.
    if (other != nullptr)
        *this = *other;
}

// fCurrentUpdateFlags is missing from the list and so starts at 0. A field added to the class has
// to be added here, in operator= and in Reset.
VRemoteProgressSessionInfo::VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo& other)
    : VObject(other), fChangeFlags(other.fChangeFlags), fSessionCount(other.fSessionCount), fStack(other.fStack),
      fChangesVersion(other.fChangesVersion), fMasterSessionVersion(other.fMasterSessionVersion),
      fSessionVersion(other.fSessionVersion), fUserAbort(other.fUserAbort), fCanInterrupt(other.fCanInterrupt) {}

VRemoteProgressSessionInfo& VRemoteProgressSessionInfo::operator=(const VRemoteProgressSessionInfo& other) {
    if (this == &other)
        return *this;
    // The target's own fCurrentUpdateFlags survives an assignment, whereas the copy constructor
    // starts it at 0.
    fChangeFlags = other.fChangeFlags;
    fSessionCount = other.fSessionCount;
    fStack = other.fStack;
    fChangesVersion = other.fChangesVersion;
    fMasterSessionVersion = other.fMasterSessionVersion;
    fSessionVersion = other.fSessionVersion;
    fUserAbort = other.fUserAbort;
    fCanInterrupt = other.fCanInterrupt;
    return *this;
}

VRemoteProgressSessionInfo::~VRemoteProgressSessionInfo() = default;

void VRemoteProgressSessionInfo::Reset() {
    fChangeFlags = 0;
    fSessionCount = 0;
    fStack.clear();
    fChangesVersion = 0;
    fMasterSessionVersion = 0;
    fSessionVersion = 0;
    fUserAbort = false;
    fCanInterrupt = false;
    fCurrentUpdateFlags = 0;
}

VError VRemoteProgressSessionInfo::SaveToBag(VValueBag& ioBag, VString& outKind,
                                             const VRemoteProgressSessionInfo* previous) const {
    namespace keys = VRemoteProgressSessionInfoBagKeys;
    // Written whatever the flags are, because the reader needs them to know which attributes to
    // look for. With fChangeFlags 0x41 and a non-empty stack, the bag gets fFlags, fSessionCount
    // and the current session.
    keys::flags.Set(&ioBag, fChangeFlags);
    if ((fChangeFlags & kSessionCount) != 0)
        keys::sessionCount.Set(&ioBag, fSessionCount);
    if ((fChangeFlags & kChangesVersion) != 0)
        keys::changesVersion.Set(&ioBag, fChangesVersion);
    if ((fChangeFlags & kSessionVersion) != 0)
        keys::sessionVersion.Set(&ioBag, fSessionVersion);
    if ((fChangeFlags & kMasterSessionVersion) != 0)
        keys::masterSessionVersion.Set(&ioBag, fMasterSessionVersion);
    if ((fChangeFlags & kUserAbort) != 0)
        keys::userAbort.Set(&ioBag, fUserAbort);
    if ((fChangeFlags & kCanInterrupt) != 0)
        keys::canInterrupt.Set(&ioBag, fCanInterrupt);
    // Receives the kind that each session reports, which is then dropped: outKind is set at the
    // end to the kind of the outer bag.
    VString kind;
    if ((fChangeFlags & kCurrentSession) != 0 && !fStack.empty()) {
        // A delta needs the same number of sessions on both sides, so that the two last entries
        // stand at the same depth. Counts 2 and 2 allow it; with 2 before and 3 now the last
        // session is written complete. A negative previous count or an empty previous stack also
        // rules it out.
        const bool delta = previous != nullptr && previous->fSessionCount >= 0 &&
                           previous->fSessionCount == fSessionCount && !previous->fStack.empty();
        VRefPtr<VValueBag> session;
        session.Adopt(new VValueBag);
        // Saving a session into a bag always succeeds.
        (void)fStack.back().SaveToBag(*session, kind, delta ? &previous->fStack.back() : nullptr);
        ioBag.AddElement(keys::current, session.Get());
    } else if ((fChangeFlags & kSessionStack) != 0) {
        VRefPtr<VBagArray> list;
        list.Adopt(new VBagArray);
        // The entries go out in stack order, which LoadFromBag restores by appending them one
        // after the other.
        for (const VProgressIndicatorInfo& entry : fStack) {
            VRefPtr<VValueBag> session;
            session.Adopt(new VValueBag);
            // Saving a session into a bag always succeeds.
            (void)entry.SaveToBag(*session, kind, nullptr);
            list->AddTail(session.Get());
        }
        ioBag.SetElements(keys::sessionStack, list.Get());
    }
    outKind.FromString(kDistantSessionInfoKind);
    return VE_OK;
}

// A field whose bit is not set keeps the value it had before the call, so an object that is loaded
// repeatedly holds the latest counters and versions received.
VError VRemoteProgressSessionInfo::LoadFromBag(const VValueBag& bag) {
    namespace keys = VRemoteProgressSessionInfoBagKeys;
    // Both are cleared before reading, so that the flags of an earlier load do not decide what is
    // taken from this bag.
    fCurrentUpdateFlags = 0;
    fChangeFlags = 0;
    keys::flags.Get(&bag, fChangeFlags);
    if ((fChangeFlags & kSessionCount) != 0)
        keys::sessionCount.Get(&bag, fSessionCount);
    if ((fChangeFlags & kChangesVersion) != 0)
        keys::changesVersion.Get(&bag, fChangesVersion);
    if ((fChangeFlags & kSessionVersion) != 0)
        keys::sessionVersion.Get(&bag, fSessionVersion);
    if ((fChangeFlags & kMasterSessionVersion) != 0)
        keys::masterSessionVersion.Get(&bag, fMasterSessionVersion);
    if ((fChangeFlags & kUserAbort) != 0)
        keys::userAbort.Get(&bag, fUserAbort);
    if ((fChangeFlags & kCanInterrupt) != 0)
        keys::canInterrupt.Get(&bag, fCanInterrupt);
    if ((fChangeFlags & kCurrentSession) != 0) {
        const VBagArray* current = bag.GetElements(keys::current);
        // The current session is accepted only as a single element: with none or several, fStack
        // stays as it is.
        if (current != nullptr && current->GetCount() == 1) {
            // Starts as a default session, so fields that a delta leaves out hold their defaults
            // here, not the values of the reading before.
            VProgressIndicatorInfo session;
            // Reading a session from a bag always succeeds: absent fields keep their values.
            (void)session.LoadFromBag(*current->GetNth(1));
            fStack.push_back(session);
            keys::sessionUpdateFlags.Get(current->GetNth(1), fCurrentUpdateFlags);
        }
    } else if ((fChangeFlags & kSessionStack) != 0) {
        if (const VBagArray* stack = bag.GetElements(keys::sessionStack)) {
            // Positions in a VBagArray start at 1, so the last one is GetCount() itself.
            for (VIndex i = 1; i <= stack->GetCount(); ++i) {
                VProgressIndicatorInfo session;
                // Reading a session from a bag always succeeds: absent fields keep their values.
                (void)session.LoadFromBag(*stack->GetNth(i));
                fStack.push_back(session);
            }
        }
    }
    return VE_OK;
}

// ---- VProgressManager -----------------------------------------------------------------------------------

VProgressManager::VProgressManager() = default;

VProgressManager::~VProgressManager() = default;

// Concurrent callers may each build a registry, but only the one whose exchange finds null
// installs it; the others delete theirs. A repeated call keeps the existing registry and its
// entries.
bool VProgressManager::Init() {
    VProgressManager* expected = nullptr;
    auto* made = new VProgressManager;
    if (!sProgressManager.compare_exchange_strong(expected, made))
        delete made;
    return true;
}

// The pointer is taken out before the delete, so of two calls only one gets the registry and the
// other deletes null, which does nothing. A pointer obtained from Get before this must not be used
// afterwards.
bool VProgressManager::Deinit() {
    delete sProgressManager.exchange(nullptr);
    return true;
}

void VProgressManager::RegisterProgress(VProgressIndicator* indicator) {
    // Loaded once, so that the test and the call work on the same pointer.
    if (VProgressManager* manager = Get())
        manager->_RegisterProgress(indicator);
}

void VProgressManager::UnregisterProgress(VProgressIndicator* indicator) {
    if (VProgressManager* manager = Get())
        manager->_UnregisterProgress(indicator);
}

VProgressIndicator* VProgressManager::RetainProgress(const VUUID& uuid) {
    VProgressManager* manager = Get();
    return manager != nullptr ? manager->_RetainProgress(uuid) : nullptr;
}

void VProgressManager::_RegisterProgress(VProgressIndicator* indicator) {
    if (indicator == nullptr)
        return;
    StLocker locker(&fLock);
    // The raw pointer is stored without a retain. Unlike an assignment through operator[], emplace
    // leaves an existing entry untouched.
    fIndicators.emplace(indicator->GetUUID(), indicator);
}

void VProgressManager::_UnregisterProgress(VProgressIndicator* indicator) {
    if (indicator == nullptr)
        return;
    // An indicator being destroyed waits here while a look-up holds the lock, so the look-up can
    // still call TryRetain on the pointer it found.
    StLocker locker(&fLock);
    auto entry = fIndicators.find(indicator->GetUUID());
    // A second indicator of the same UUID was never registered: the first one stays.
    if (entry != fIndicators.end() && entry->second == indicator)
        fIndicators.erase(entry);
}

VProgressIndicator* VProgressManager::_RetainProgress(const VUUID& uuid) {
    StLocker locker(&fLock);
    auto entry = fIndicators.find(uuid);
    // An indicator whose last reference went is on its way out: it is not handed out again.
    return entry != fIndicators.end() && entry->second->TryRetain() ? entry->second : nullptr;
}

VProgressIndicator* VProgressManager::_RetainProgressIndicator(const VString& userInfo) {
    StLocker locker(&fLock);
    for (const auto& entry : fIndicators) {
        // A match that is already on its way out fails TryRetain, and the search goes on to the
        // next one.
        if (entry.second->GetUserInfo().EqualToString(userInfo, false) && entry.second->TryRetain())
            return entry.second;
    }
    return nullptr;
}

std::vector<VRefPtr<VProgressIndicator>> VProgressManager::_RetainAll() {
    std::vector<VRefPtr<VProgressIndicator>> held;
    for (const auto& entry : fIndicators) {
        if (entry.second->TryRetain()) {
            // TryRetain has already taken the reference, so Adopt takes it over without adding
            // another and each VRefPtr releases just one.
            held.emplace_back();
            held.back().Adopt(entry.second);
        }
    }
    return held;
}

VError VProgressManager::GetAllProgressInfo(Snapshots& outSnapshots) {
    // The references are given back after the lock: a last one takes its indicator out of the map.
    std::vector<VRefPtr<VProgressIndicator>> held;
    StLocker locker(&fLock);
    held = _RetainAll();
    for (const VRefPtr<VProgressIndicator>& indicator : held) {
        if (indicator->GetSessionCount() <= 0)
            continue;
        indicator->UpdateSessionsInfos();
        VRefPtr<VRefCountedSessionInfo> snapshot;
        snapshot.Adopt(indicator->RetainSessionsInfos());
        // Snapshots are appended, so what the caller already has in outSnapshots stays. An
        // indicator that returns no snapshot is passed over.
        if (snapshot)
            outSnapshots.push_back(snapshot);
    }
    return VE_OK;
}

VError VProgressManager::_GetProgressInfo(VValueBag& ioBag, const VString* userInfo) {
    // Declared before the locker and therefore destroyed after it, so the references are released
    // with the lock free.
    std::vector<VRefPtr<VProgressIndicator>> held;
    StLocker locker(&fLock);
    held = _RetainAll();
    for (const VRefPtr<VProgressIndicator>& indicator : held) {
        if (userInfo == nullptr) {
            // Adding an indicator's element always succeeds.
            (void)_ProgressInfoToBag(ioBag, indicator.Get());
        } else if (indicator->GetUserInfo().EqualToString(*userInfo, false)) {
            // Adding an indicator's element always succeeds.
            (void)_ProgressInfoToBag(ioBag, indicator.Get());
            // One user info yields at most one element, that of the first match in UUID order.
            break;
        }
    }
    return VE_OK;
}

VError VProgressManager::_ProgressInfoToBag(VValueBag& ioBag, const VProgressIndicator* indicator) {
    if (indicator == nullptr)
        return VE_OK;
    VRefPtr<VValueBag> entry;
    entry.Adopt(new VValueBag);
    // The element is attached before it is filled, so it is in ioBag whatever SaveInfoToBag
    // returns.
    ioBag.AddElement(kProgressInfo, entry.Get());
    return indicator->SaveInfoToBag(*entry);
}

} // namespace corv
