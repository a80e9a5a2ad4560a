// Progress indicators: nested sessions of long operations, their snapshots and their bag and JSON forms.
#include "corvel/progress/VProgressIndicator.h"

#include "corvel/bags_json/VBagKey.h"
#include "corvel/bags_json/VJSONObject.h"
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/progress/VProgressManager.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"

#include <algorithm>
#include <cstdio>

namespace corv {

namespace {

/// The bag form of a session.
namespace VProgressIndicatorInfoBagKeys {
// SaveToBag and LoadFromBag both go through these keys, so the names are the exchanged form of a
// session: changing one makes bags written earlier unreadable in that field.
const StBagKeyNoDefault<uint32_t, VLong> updateFlags("fUpdateFlags");
const StBagKeyNoDefault<VString, VString> message("fMessage");
const StBagKeyNoDefault<int64_t, VLong8> value("fValue");
const StBagKeyNoDefault<int64_t, VLong8> max("fMax");
const StBagKeyNoDefault<uint32_t, VLong> startTime("fStartTime");
const StBagKeyNoDefault<bool, VBoolean> canInterrupt("fCanInterrupt");
const StBagKeyNoDefault<int32_t, VLong> extraInfoBagVersion("fExtraInfoBagVersion");
/// The element that carries the extra-info bag, written and read under the one name.
const StPackedDictionaryKey extraInfo("ExtraInfo", StPackedDictionaryKey::Borrow());
} // namespace VProgressIndicatorInfoBagKeys

/// The registry entry of an indicator.
namespace VProgressIndicatorBagKeys {
const StBagKeyNoDefault<VString, VString> userInfo("UserInfo");
const StBagKeyNoDefault<int32_t, VLong> sessionCount("SessionCount");
const StBagKeyNoDefault<VString, VString> title("Title");
// This is the indicator's default for new sessions; each session's own flag travels in its
// SessionInfo element.
const StBagKeyNoDefault<bool, VBoolean> canInterrupt("CanInterrupt");
const StPackedDictionaryKey sessionInfo("SessionInfo", StPackedDictionaryKey::Borrow());
} // namespace VProgressIndicatorBagKeys

/// The identification of an indicator for a remote peer.
namespace VProgressIndicatorRemoteBagKeys {
const StPackedDictionaryKey uuid("uuid", StPackedDictionaryKey::Borrow());
const StPackedDictionaryKey version("version", StPackedDictionaryKey::Borrow());
} // namespace VProgressIndicatorRemoteBagKeys

const VString kInfoKind("VProgressIndicatorInfo");
const VString kIndicatorKind("VProgressIndicator");

/// The milliseconds since `start`, a time of VSystem::GetCurrentTime.
uint32_t ElapsedSince(uint32_t start) { return VSystem::_DeltaCount(start, VSystem::GetCurrentTime()); }

/// The calling task is dying or dead.
bool CurrentTaskIsDying() {
    // A thread without a task object counts as not dying. The comparison relies on the states from
    // TS_DYING on being the last ones in order.
    VTask* task = VTask::GetCurrent();
    return task != nullptr && task->GetState() >= TS_DYING;
}

/// An info with the values of a new one (for the empty slots of a summary).
const VProgressIndicatorInfo& EmptySlot() {
    // Allocated once and never deleted, so it stays usable while other static objects are being
    // destroyed. Its UUID and task ID are set by the first call, and the slots filled from it
    // share them.
    static const VProgressIndicatorInfo* const sEmpty = new VProgressIndicatorInfo;
    return *sEmpty;
}

} // namespace

IProgressInfoCollector::~IProgressInfoCollector() = default;

// ---- VProgressIndicatorInfo -----------------------------------------------------------------------------

VProgressIndicatorInfo::VProgressIndicatorInfo() : fUUID(true) {
    // The info remembers the task that creates it; a copy or an assignment then takes over the
    // source's task ID instead.
    if (VTask* task = VTask::GetCurrent())
        fTaskID = task->GetID();
}

VProgressIndicatorInfo::VProgressIndicatorInfo(const VProgressIndicatorInfo& other) : VObject(other) {
    _CopyFields(other);
    // Only construction copies the remote flag. Assignment leaves it alone, so an existing info
    // keeps its own flag whatever values it takes over.
    fRemote = other.fRemote;
}

VProgressIndicatorInfo& VProgressIndicatorInfo::operator=(const VProgressIndicatorInfo& other) {
    if (this != &other)
        _CopyFields(other);
    return *this;
}

VProgressIndicatorInfo::~VProgressIndicatorInfo() {
    _DropExtraInfo();
    _SetCollectedJSON(nullptr);
}

// The extra-info bag is cloned, so attributes set later on one side do not show on the other. The
// collected JSON object is shared through its reference count, and the collector is copied as it
// stands, with no retain or release here.
void VProgressIndicatorInfo::_CopyFields(const VProgressIndicatorInfo& other) {
    fTaskID = other.fTaskID;
    fUUID = other.fUUID;
    fMessage.FromString(other.fMessage);
    fValue = other.fValue;
    fMax = other.fMax;
    fStartTime = other.fStartTime;
    fInterruptible = other.fInterruptible;
    VValueBag* extra = other.fExtraInfoBag != nullptr ? other.fExtraInfoBag->Clone() : nullptr;
    _DropExtraInfo();
    fExtraInfoBag = extra;
    fExtraInfoVersion = other.fExtraInfoVersion;
    fCollector = other.fCollector;
    _SetCollectedJSON(other.fCollectedJSON);
}

// A null source blanks the values but keeps the UUID, the task ID and the remote flag; the
// interruptible flag goes back to true and the extra-info version to 0.
void VProgressIndicatorInfo::AssignFrom(const VProgressIndicatorInfo* other) {
    if (other != nullptr) {
        *this = *other;
        return;
    }
    fMessage.Clear();
    fValue = 0;
    fMax = 0;
    fStartTime = 0;
    fInterruptible = true;
    _DropExtraInfo();
    fExtraInfoVersion = 0;
    fCollector = nullptr;
    _SetCollectedJSON(nullptr);
}

// Unlike AssignFrom with null, this keeps the interruptible flag and moves the extra-info version
// forward, so that a comparison with an earlier copy still shows a difference.
void VProgressIndicatorInfo::Reset() {
    fValue = 0;
    fMax = 0;
    fStartTime = 0;
    fMessage.Clear();
    if (fExtraInfoBag != nullptr) {
        _DropExtraInfo();
        ++fExtraInfoVersion;
    }
    fCollector = nullptr;
    _SetCollectedJSON(nullptr);
}

void VProgressIndicatorInfo::_DropExtraInfo() {
    if (fExtraInfoBag != nullptr)
        fExtraInfoBag->Release();
    fExtraInfoBag = nullptr;
}

// The info takes a reference of its own and the caller keeps the one it has. The new object is
// retained before the old one is released, and setting the same object again changes no count.
void VProgressIndicatorInfo::_SetCollectedJSON(VJSONObject* object) {
    if (object == fCollectedJSON)
        return;
    if (object != nullptr)
        object->Retain();
    VJSONObject* old = fCollectedJSON;
    fCollectedJSON = object;
    if (old != nullptr)
        old->Release();
}

void VProgressIndicatorInfo::SetAttribute(const VString& name, const VValueSingle& value) {
    if (fExtraInfoBag == nullptr)
        fExtraInfoBag = new VValueBag;
    fExtraInfoBag->SetAttribute(StPackedDictionaryKey(name), value);
    // The version stands for the bag's content when two infos are compared, so every change of the
    // bag has to raise it. It rises even when the value set equals the old one.
    ++fExtraInfoVersion;
}

void VProgressIndicatorInfo::RemoveAttribute(const VString& name) {
    // Without a bag there is nothing to remove, and the version stays, so no change is announced.
    if (fExtraInfoBag == nullptr)
        return;
    fExtraInfoBag->RemoveAttribute(StPackedDictionaryKey(name));
    ++fExtraInfoVersion;
}

// The caller gets the live bag, not a copy, and must release it; later attribute changes show in
// it. The answer is null when no attribute was ever set or the bag was dropped.
VValueBag* VProgressIndicatorInfo::RetainExtraInfoBag() const {
    if (fExtraInfoBag != nullptr)
        fExtraInfoBag->Retain();
    return fExtraInfoBag;
}

// The stored message is a template: a copy of it is formatted with the bag of values, so fMessage
// itself stays unchanged for the next call. An empty message leaves outText as it was, so the
// caller should pass a string whose content it can accept.
void VProgressIndicatorInfo::GetMessage(VString& outText) const {
    if (fMessage.IsEmpty())
        return;
    VRefPtr<VValueBag> values;
    values.Adopt(new VValueBag);
    // The product is formed in 128 bits because a value above about 9.2e16 times 100 no longer
    // fits in 64. For example 50 of 200 gives 25 and 1 of 3 gives 33. A maximum of 0 gives 0
    // without dividing; a maximum of -1 with the value 5 gives -500, which is stored as 0 below.
    const __int128 rate = fMax == 0 ? 0 : __int128(fValue) * 100 / fMax;
    values->SetAttribute(StPackedDictionaryKey("maxValue", StPackedDictionaryKey::Borrow()), VLong8(fMax));
    values->SetAttribute(StPackedDictionaryKey("curValue", StPackedDictionaryKey::Borrow()), VLong8(fValue));
    values->SetAttribute(StPackedDictionaryKey("rateValue", StPackedDictionaryKey::Borrow()),
                         VLong8(rate < 0 || rate > INT64_MAX ? 0 : int64_t(rate)));
    const uint32_t elapsed = ElapsedSince(fStartTime);
    // fStartTime is a 32-bit millisecond count and not a calendar time, so the date of the start
    // is found backwards, by taking the elapsed time from the present.
    VTime started(eInitWithCurrentTime);
    started.Substract(VDuration(elapsed));
    values->SetAttribute(StPackedDictionaryKey("startTime", StPackedDictionaryKey::Borrow()), started);
    values->SetAttribute(StPackedDictionaryKey("duration", StPackedDictionaryKey::Borrow()), VDuration(elapsed));
    outText.FromString(fMessage);
    outText.Format(values.Get(), true);
}

VError VProgressIndicatorInfo::GetJSONObject(VJSONObject& outObject) const {
    outObject.Clear();
    VString message;
    GetMessage(message);
    const uint32_t elapsed = ElapsedSince(fStartTime);
    int16_t started[7] = {};
    XMacSystem::GetSystemTime(true, started, elapsed);
    char startText[64];
    // The milliseconds follow a colon, not a point: 9 seconds and 42 milliseconds end the text as
    // 09:042.
    std::snprintf(startText, sizeof startText, "%04d-%02d-%02d %02d:%02d:%02d:%03d", started[kDATE_YEAR],
                  started[kDATE_MONTH], started[kDATE_DAY], started[kDATE_HOUR], started[kDATE_MINUTE],
                  started[kDATE_SECOND], started[kDATE_MILLISECOND]);
    VString uuid;
    fUUID.GetString(uuid);
    outObject.SetProperty(VString("message"), VJSONValue(message));
    // The counts go out as doubles, which hold whole numbers exactly up to 2 to the 53rd; beyond
    // that the low digits are rounded.
    outObject.SetProperty(VString("maxValue"), VJSONValue(double(fMax)));
    outObject.SetProperty(VString("currentValue"), VJSONValue(double(fValue)));
    // Both flags are written as the numbers 1 and 0, not as JSON booleans.
    outObject.SetProperty(VString("interruptible"), VJSONValue(fInterruptible ? 1.0 : 0.0));
    outObject.SetProperty(VString("remote"), VJSONValue(fRemote ? 1.0 : 0.0));
    outObject.SetProperty(VString("uuid"), VJSONValue(uuid));
    outObject.SetProperty(VString("taskId"), VJSONValue(double(fTaskID)));
    outObject.SetProperty(VString("startTime"), VJSONValue(VString(startText)));
    outObject.SetProperty(VString("duration"), VJSONValue(double(elapsed)));
    // The collector's properties join last, when the object already holds the session's own.
    if (fCollectedJSON != nullptr)
        // Merging always succeeds.
        (void)outObject.MergeWith(fCollectedJSON, false);
    return VE_OK;
}

// Without a previous state every saved field is written under the flag kComplete; with one, only
// the fields that differ, with a flag for each. If just the value went from 3 to 4, the bag holds
// fValue 4 and kValueChanged alone in fUpdateFlags. The UUID, the task ID, the remote flag and the
// collected JSON are not part of this form.
VError VProgressIndicatorInfo::SaveToBag(VValueBag& ioBag, VString& outKind,
                                         const VProgressIndicatorInfo* previous) const {
    namespace keys = VProgressIndicatorInfoBagKeys;
    outKind.FromString(kInfoKind);
    const bool complete = previous == nullptr;
    if (complete)
        keys::updateFlags.Set(&ioBag, kComplete);
    uint32_t flags = 0;
    if (complete || !fMessage.EqualToStringRaw(previous->fMessage)) {
        keys::message.Set(&ioBag, fMessage);
        flags |= kMessageChanged;
    }
    if (complete || fValue != previous->fValue) {
        keys::value.Set(&ioBag, fValue);
        flags |= kValueChanged;
    }
    if (complete || fMax != previous->fMax) {
        keys::max.Set(&ioBag, fMax);
        flags |= kMaxChanged;
    }
    if (complete || fStartTime != previous->fStartTime) {
        keys::startTime.Set(&ioBag, fStartTime);
        flags |= kStartTimeChanged;
    }
    if (complete || fInterruptible != previous->fInterruptible) {
        keys::canInterrupt.Set(&ioBag, fInterruptible);
        flags |= kInterruptibleChanged;
    }
    // The versions are compared instead of the bags' contents, so the previous state must be an
    // earlier copy of this same session for the answer to mean anything.
    if (complete || fExtraInfoVersion != previous->fExtraInfoVersion) {
        keys::extraInfoBagVersion.Set(&ioBag, fExtraInfoVersion);
        flags |= kExtraInfoVersionChanged;
    }
    if (fExtraInfoBag != nullptr && (complete || fExtraInfoVersion != previous->fExtraInfoVersion)) {
        VRefPtr<VValueBag> copy;
        // The saved element is a clone, so attributes set on the session afterwards do not alter a
        // bag already handed out.
        copy.Adopt(fExtraInfoBag->Clone());
        if (copy)
            ioBag.ReplaceElement(keys::extraInfo, copy.Get());
        flags |= kExtraInfoChanged;
    }
    // The complete form wrote its flags at the start, and the bits gathered on the way must not
    // replace them.
    if (!complete)
        keys::updateFlags.Set(&ioBag, flags);
    return VE_OK;
}

void VProgressIndicatorInfo::_ReplaceExtraInfoFromBag(const VValueBag& bag) {
    const VBagArray* elements = bag.GetElements(VProgressIndicatorInfoBagKeys::extraInfo);
    // Exactly one element is accepted: with none or several the info ends up without an extra-info
    // bag. GetNth counts from 1.
    VValueBag* copy = elements != nullptr && elements->GetCount() == 1 ? elements->GetNth(1)->Clone() : nullptr;
    _DropExtraInfo();
    fExtraInfoBag = copy;
}

VError VProgressIndicatorInfo::LoadFromBag(const VValueBag& bag) {
    namespace keys = VProgressIndicatorInfoBagKeys;
    uint32_t flags = 0;
    // A bag without the flags entry is read as a complete one. Otherwise a field whose flag is not
    // set keeps its present value, which is how a differential bag is laid over an earlier state.
    const bool complete = !keys::updateFlags.Get(&bag, flags) || (flags & kComplete) != 0;
    if (complete || (flags & kMessageChanged) != 0) {
        // A message that is announced but missing from the bag becomes empty instead of staying
        // the old one.
        if (!keys::message.Get(&bag, fMessage))
            fMessage.Clear();
    }
    if (complete || (flags & kValueChanged) != 0)
        keys::value.Get(&bag, fValue);
    if (complete || (flags & kMaxChanged) != 0)
        keys::max.Get(&bag, fMax);
    if (complete || (flags & kInterruptibleChanged) != 0)
        keys::canInterrupt.Get(&bag, fInterruptible);
    if (complete || (flags & kStartTimeChanged) != 0)
        keys::startTime.Get(&bag, fStartTime);
    if (complete || (flags & kExtraInfoVersionChanged) != 0)
        keys::extraInfoBagVersion.Get(&bag, fExtraInfoVersion);
    if (complete || (flags & kExtraInfoChanged) != 0)
        _ReplaceExtraInfoFromBag(bag);
    return VE_OK;
}

// Applies a differential update to a mirrored session: fields without a flag keep their values,
// and the UUID and task ID change only with a complete update.
void VProgressIndicatorInfo::UpdateFromRemoteInfo(const VProgressIndicatorInfo& info, uint32_t updateFlags) {
    if ((updateFlags & kComplete) != 0) {
        *this = info;
        return;
    }
    if ((updateFlags & kMessageChanged) != 0)
        fMessage.FromString(info.fMessage);
    if ((updateFlags & kValueChanged) != 0)
        fValue = info.fValue;
    if ((updateFlags & kMaxChanged) != 0)
        fMax = info.fMax;
    if ((updateFlags & kInterruptibleChanged) != 0)
        fInterruptible = info.fInterruptible;
    if ((updateFlags & kExtraInfoVersionChanged) != 0)
        fExtraInfoVersion = info.fExtraInfoVersion;
    if ((updateFlags & kExtraInfoChanged) != 0) {
        // A flagged change whose source has no bag removes the bag here. The clone keeps the
        // received info and this one independent of each other.
        VValueBag* copy = info.fExtraInfoBag != nullptr ? info.fExtraInfoBag->Clone() : nullptr;
        _DropExtraInfo();
        fExtraInfoBag = copy;
    }
}

// ---- VRefCountedSessionInfo -----------------------------------------------------------------------------

VRefCountedSessionInfo::VRefCountedSessionInfo(std::vector<VProgressIndicatorInfo>&& sessions)
    : fSessions(std::move(sessions)) {}

VRefCountedSessionInfo::~VRefCountedSessionInfo() = default;

// ---- VProgressIndicator: life -----------------------------------------------------------------------------

VProgressIndicator::VProgressIndicator() : VProgressIndicator(VUUID(true), 0) {}

VProgressIndicator::VProgressIndicator(const VUUID& uuid, int32_t sessionVersion)
    : fUUID(uuid), fSessionVersion(sessionVersion) {
    // Registration comes when the UUID and the session version are already set, so the manager is
    // given an indicator that can be identified.
    VProgressManager::RegisterProgress(this);
}

VProgressIndicator::~VProgressIndicator() {
    // Unregistering comes before the snapshot is released, so that the manager stops listing the
    // indicator before it loses its parts.
    VProgressManager::UnregisterProgress(this);
    if (fSnapshot != nullptr)
        fSnapshot->Release();
}

// ---- Sessions -------------------------------------------------------------------------------------------

void VProgressIndicator::BeginSession(int64_t maximum, int64_t value, const VString& message, bool interruptible,
                                      IProgressInfoCollector* collector) {
    // Open sessions form a stack whose top is fCurrent, while the enclosing ones wait in
    // fSuspended, outermost first. While any session is open, fSessionCount is therefore the size
    // of fSuspended plus 1, and every push or pop must keep it so.
    StLocker locker(&fMainLock);
    ++fChangeCounter;
    // The session version moves when the outermost session opens and again when it ends, not for
    // nested ones. From 0, the first opening gives 1, a nested session leaves it at 1, and the
    // last end gives 2.
    if (fSessionCount == 0)
        ++fSessionVersion;
    else
        fSuspended.push_back(fCurrent);
    // fCurrent still holds the values of the enclosing or last ended session here, so whatever is
    // not assigned below, such as the extra-info attributes, carries over into the new one.
    fCurrent.fMessage.FromString(message);
    fCurrent.fMax = maximum;
    fCurrent.fValue = value;
    fCurrent.fInterruptible = interruptible;
    fCurrent.fStartTime = VSystem::GetCurrentTime();
    fCurrent.fCollector = collector;
    // The JSON object came from the former collector and must not be shown as information of this
    // session.
    fCurrent._SetCollectedJSON(nullptr);
    ++fSessionCount;
    // The hook runs with fMainLock held and receives the new depth, 1 for the outermost session.
    DoBeginSession(fSessionCount);
}

void VProgressIndicator::BeginSession(int64_t maximum, const VString& message, IProgressInfoCollector* collector) {
    BeginSession(maximum, 0, message, fDefaultInterruptible, collector);
}

void VProgressIndicator::BeginSession(int64_t maximum, const VString& message, bool interruptible,
                                      IProgressInfoCollector* collector) {
    BeginSession(maximum, 0, message, interruptible, collector);
}

void VProgressIndicator::BeginUndeterminedSession(const VString& message) {
    // A maximum of -1 marks a session whose length is unknown; the computed progress is then the
    // bare value instead of a fraction.
    BeginSession(-1, 0, message, fDefaultInterruptible, nullptr);
}

void VProgressIndicator::BeginUndeterminedSession(const VString& message, bool interruptible,
                                                  IProgressInfoCollector* collector) {
    BeginSession(-1, 0, message, interruptible, collector);
}

void VProgressIndicator::_EndSession() {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    // A snapshot already asked for is taken now, while the ending session can still be seen and
    // its collector asked.
    _CheckCollectInfo();
    ++fChangeCounter;
    if (!fSuspended.empty()) {
        fCurrent = fSuspended.back();
        fSuspended.pop_back();
    }
    // The count goes down only after the hook, so one session's begin and end hooks receive the
    // same depth. By now fCurrent already holds the enclosing session, if there is one.
    DoEndSession(fSessionCount);
    --fSessionCount;
    if (fSessionCount == 0)
        ++fSessionVersion;
}

void VProgressIndicator::_EndMirroredSessions() {
    StLocker locker(&fMainLock);
    // Mirrored sessions lie above the local ones, so with a base of 2 and a count of 5 three
    // sessions end. _EndSession takes fMainLock again while it is held here, so the lock has to be
    // one its holder can take repeatedly.
    while (fSessionCount > fMirrorBaseCount)
        _EndSession();
}

void VProgressIndicator::EndSession() {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    // Remote sessions are not the caller's to end one by one: all of them are closed first, and
    // then the local session beneath. When there was no local one, the last call finds a count of
    // 0 and does nothing.
    if (fMirroring) {
        _EndMirroredSessions();
        fMirroring = false;
    }
    _EndSession();
}

// Leaves the mirroring mode along with its sessions, so that only an update carrying a whole stack
// can start it again.
void VProgressIndicator::_CloseRemoteSession() {
    StLocker locker(&fMainLock);
    if (!fMirroring)
        return;
    _EndMirroredSessions();
    fMirroring = false;
}

// Closes the mirrored sessions but stays in the mirroring mode, so the next remote update is still
// handled as one for a running mirror.
void VProgressIndicator::_CleanRemoteSession() {
    StLocker locker(&fMainLock);
    if (fMirroring)
        _EndMirroredSessions();
}

bool VProgressIndicator::IsMirroring() const {
    StLocker locker(&fMainLock);
    return fMirroring;
}

// ---- Reports --------------------------------------------------------------------------------------------

bool VProgressIndicator::_Report(int64_t value, bool relative) {
    {
        // The lock covers only the change of the value and is let go before DoProgress, which
        // yields the processor; otherwise threads reading the indicator would wait through that
        // time.
        StLocker locker(&fMainLock);
        // A snapshot that is due is taken here, on the reporting thread, and shows the value
        // before this report.
        _CheckCollectInfo();
        // Without a session there is nothing to report and no ground to stop, so the work goes on;
        // DoProgress is not called.
        if (fSessionCount == 0)
            return true;
        ++fChangeCounter;
        fCurrent.fValue = relative ? fCurrent.fValue + value : value;
    }
    bool goOn = DoProgress();
    // The test uses the indicator's default flag, not the one of the current session. The answer
    // false only asks the caller to stop; the sessions stay open until it ends them.
    if (GetCanInterrupt() && CurrentTaskIsDying())
        goOn = false;
    return goOn;
}

bool VProgressIndicator::Progress(int64_t value) { return _Report(value, false); }

bool VProgressIndicator::Increment(int64_t delta) { return _Report(delta, true); }

bool VProgressIndicator::Decrement(int64_t delta) { return _Report(-delta, true); }

bool VProgressIndicator::DoProgress() {
    VTaskMgr::Yield();
    // Only the abort value 1 stops the work.
    return GetUserAbort() != 1;
}

void VProgressIndicator::DoBeginSession(int32_t) {}

void VProgressIndicator::DoEndSession(int32_t) {}

// ---- Changes of the current session -----------------------------------------------------------------------

void VProgressIndicator::_ChangeMessage(const VString& message, int64_t value, bool relative) {
    // The message and the value change under one lock, so a reader never sees the new message with
    // the old value.
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    _CheckCollectInfo();
    ++fChangeCounter;
    fCurrent.fMessage.FromString(message);
    fCurrent.fValue = relative ? fCurrent.fValue + value : value;
}

// A relative change by 0 leaves the value as it is.
void VProgressIndicator::SetMessage(const VString& message) { _ChangeMessage(message, 0, true); }

void VProgressIndicator::SetMessageAndValue(const VString& message, int64_t value) {
    _ChangeMessage(message, value, false);
}

void VProgressIndicator::SetMessageAndIncrementValue(const VString& message, int64_t delta) {
    _ChangeMessage(message, delta, true);
}

void VProgressIndicator::SetMaxValue(int64_t maximum) {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    ++fChangeCounter;
    fCurrent.fMax = maximum;
}

void VProgressIndicator::SetCanInterrupt(bool interruptible, bool forCurrentSession) {
    StLocker locker(&fMainLock);
    // The default serves sessions opened later without a flag of their own and is what
    // GetCanInterrupt answers. It can be set with no session open, leaves open sessions alone and
    // does not count as a change.
    if (!forCurrentSession) {
        fDefaultInterruptible = interruptible;
        return;
    }
    if (fSessionCount == 0)
        return;
    ++fChangeCounter;
    fCurrent.fInterruptible = interruptible;
}

void VProgressIndicator::SetAttribute(const VString& name, const VValueSingle& value) {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    // The attribute belongs to the innermost session alone and disappears from view when that
    // session ends.
    ++fChangeCounter;
    fCurrent.SetAttribute(name, value);
}

void VProgressIndicator::RemoveAttribute(const VString& name) {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    ++fChangeCounter;
    fCurrent.RemoveAttribute(name);
}

void VProgressIndicator::SetProgressInfoCollector(IProgressInfoCollector* collector,
                                                  IProgressInfoCollector** outPrevious) {
    StLocker locker(&fMainLock);
    // Cleared before the test for a session, so that a caller who means to restore the former
    // collector has a defined value even when nothing was installed.
    if (outPrevious != nullptr)
        *outPrevious = nullptr;
    if (fSessionCount == 0)
        return;
    if (outPrevious != nullptr)
        *outPrevious = fCurrent.fCollector;
    fCurrent.fCollector = collector;
}

// Restarts the current session in place: its depth, the enclosing sessions and its attributes
// stay, while the interruptible flag returns to true and the collector is dropped, whatever
// BeginSession was given.
void VProgressIndicator::Reset(const VString& message, int64_t maximum, int64_t value) {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    fCurrent.fMessage.FromString(message);
    fCurrent.fMax = maximum;
    fCurrent.fValue = value;
    fCurrent.fInterruptible = true;
    // A new start time also makes the remote form of GetProgressInfo regard this as another
    // session.
    fCurrent.fStartTime = VSystem::GetCurrentTime();
    fCurrent.fCollector = nullptr;
    fCurrent._SetCollectedJSON(nullptr);
}

void VProgressIndicator::SetProgressInfo(const VProgressIndicatorInfo& info) {
    StLocker locker(&fMainLock);
    if (fSessionCount == 0)
        return;
    // The assignment brings the UUID, start time and collector of the given info too, but not its
    // remote flag.
    fCurrent = info;
    ++fChangeCounter;
}

// ---- Reading --------------------------------------------------------------------------------------------

int32_t VProgressIndicator::GetSessionCount() const { return _ReadLocked(fSessionCount); }

// Unlike GetMaxValue, this does not look at the session count: after the last session has ended it
// still answers that session's value.
int64_t VProgressIndicator::GetCurrentValue() const { return _ReadLocked(fCurrent.fValue); }

int64_t VProgressIndicator::GetMaxValue() const {
    StLocker locker(&fMainLock);
    return fSessionCount == 0 ? 0 : fCurrent.fMax;
}

void VProgressIndicator::GetMessage(VString& outMessage) const {
    StLocker locker(&fMainLock);
    // With no session open the caller's string is left untouched.
    if (fSessionCount > 0)
        fCurrent.GetMessage(outMessage);
}

int32_t VProgressIndicator::GetSessionVersion() const { return _ReadLocked(fSessionVersion); }

int32_t VProgressIndicator::GetChangeCounter() const { return _ReadLocked(fChangeCounter); }

// Answers the default for new sessions, which may differ from the flag of the current one.
bool VProgressIndicator::GetCanInterrupt() const { return _ReadLocked(fDefaultInterruptible); }

int32_t VProgressIndicator::GetUserAbort() const { return _ReadLocked(fUserAbort); }

VString VProgressIndicator::GetTitle() const { return _ReadLocked(fTitle); }

VString VProgressIndicator::GetUserInfo() const { return _ReadLocked(fUserInfo); }

void VProgressIndicator::SetTitle(const VString& title) {
    StLocker locker(&fMainLock);
    fTitle.FromString(title);
}

void VProgressIndicator::SetUserInfo(const VString& userInfo) {
    StLocker locker(&fMainLock);
    fUserInfo.FromString(userInfo);
}

float VProgressIndicator::ComputePercentDone() const {
    StLocker locker(&fMainLock);
    return _ComputePercentDoneLocked();
}

// Despite the name the result is a fraction, between 0 and 1 as long as the values lie within
// their maxima. The caller must hold fMainLock.
float VProgressIndicator::_ComputePercentDoneLocked() const {
    if (fSessionCount == 0)
        return 0.0f;
    // Without a usable maximum there is no fraction to form, so the bare value is the answer and
    // the enclosing sessions are ignored.
    if (fCurrent.fMax <= 0)
        return float(fCurrent.fValue);
    // Each session fills one step of the session around it. With 2 of 4 outside and 5 of 10
    // inside, the sum is 2/4 and the rest 5/(4*10), together 0.625. The divisor is a double
    // because the product of several maxima could overflow an integer.
    double divisor = 1.0;
    double sum = 0.0;
    for (const VProgressIndicatorInfo& outer : fSuspended) {
        // An enclosing session of unknown length gives no scale for those inside it; leaving here
        // also keeps a maximum of 0 out of the divisor.
        if (outer.fMax <= 0)
            return 0.0f;
        divisor *= double(outer.fMax);
        sum += double(outer.fValue) / divisor;
    }
    return float(sum + double(fCurrent.fValue) / (divisor * double(fCurrent.fMax)));
}

// Holding the lock over several calls gives one consistent reading, and since its holder can take
// it again, the methods here may be called in between. Each Lock needs its Unlock.
void VProgressIndicator::Lock() const { fMainLock.Lock(); }

void VProgressIndicator::Unlock() const { fMainLock.Unlock(); }

bool VProgressIndicator::IsManagerValid() const { return true; }

// ---- Snapshots ------------------------------------------------------------------------------------------

void VProgressIndicator::UpdateSessionsInfos() {
    StLocker locker(&fMainLock);
    // This only asks for a snapshot; the next report, message change or session end takes it, so
    // the collectors run on the working thread. Several requests made before that are met by one
    // snapshot.
    if (fSessionCount > 0)
        ++fUpdateCounter;
}

// Takes the snapshot that was asked for, if one is due. The caller must hold fMainLock, because
// the session stack is walked and the collected objects are replaced in it.
void VProgressIndicator::_CheckCollectInfo() {
    // The counter is read once and this value is remembered at the end, so a request made
    // meanwhile, for instance by a collector, stays due.
    const int32_t due = fUpdateCounter.load();
    if (due == fLastCollected || fSessionCount == 0)
        return;
    std::vector<VProgressIndicatorInfo> sessions;
    sessions.reserve(fSuspended.size() + 1);
    bool outermost = true;
    auto collect = [&](VProgressIndicatorInfo& session) {
        if (session.fCollector != nullptr) {
            // The collector hands over a reference, which is released below once the session has
            // taken its own. The flag tells it whether it is asked for the outermost session, the
            // first one visited.
            VJSONObject* collected = session.fCollector->CollectInfo(this, outermost);
            if (collected != session.fCollectedJSON)
                session._SetCollectedJSON(collected);
            if (collected != nullptr)
                collected->Release();
        }
        outermost = false;
        // The copy is made after the JSON was renewed, so the snapshot carries the fresh
        // information and stays unaffected by later changes of the session's values.
        sessions.push_back(session);
    };
    for (VProgressIndicatorInfo& session : fSuspended)
        collect(session);
    collect(fCurrent);
    auto* snapshot = new VRefCountedSessionInfo(std::move(sessions));
    VRefCountedSessionInfo* old = nullptr;
    {
        // The second lock covers only the exchange of the pointer, so RetainSessionsInfos does not
        // wait for collectors. The old snapshot is released outside it, and a reader still holding
        // that snapshot keeps it alive.
        StLocker snapshotLocker(&fSnapshotLock);
        old = fSnapshot;
        fSnapshot = snapshot;
    }
    if (old != nullptr)
        old->Release();
    fLastCollected = due;
}

// The caller must release what it gets, which is null until a first snapshot was taken. The
// snapshot may describe sessions that have ended since.
VRefCountedSessionInfo* VProgressIndicator::RetainSessionsInfos() const {
    StLocker locker(&fSnapshotLock);
    if (fSnapshot != nullptr)
        fSnapshot->Retain();
    return fSnapshot;
}

// ---- Registry and remote side ------------------------------------------------------------------------------

VError VProgressIndicator::SaveInfoToBag(VValueBag& ioBag) const {
    namespace keys = VProgressIndicatorBagKeys;
    StLocker locker(&fMainLock);
    keys::userInfo.Set(&ioBag, fUserInfo);
    keys::sessionCount.Set(&ioBag, fSessionCount);
    keys::title.Set(&ioBag, fTitle);
    keys::canInterrupt.Set(&ioBag, fDefaultInterruptible);
    // Each session is saved in its complete form, since no earlier state is given to compare with.
    auto addSession = [&ioBag](const VProgressIndicatorInfo& session) {
        VRefPtr<VValueBag> sessionBag;
        sessionBag.Adopt(new VValueBag);
        VString kind;
        // Saving a session into a bag always succeeds.
        (void)session.SaveToBag(*sessionBag, kind, nullptr);
        ioBag.AddElement(keys::sessionInfo, sessionBag.Get());
    };
    // The elements run from the outermost session to the current one, and their number matches
    // SessionCount.
    for (const VProgressIndicatorInfo& session : fSuspended)
        addSession(session);
    if (fSessionCount > 0)
        addSession(fCurrent);
    return VE_OK;
}

VError VProgressIndicator::WriteInfoForRemote(VStream& stream) const {
    int32_t version = 0;
    {
        // Only the version needs the lock. The stream is written without it, so a slow peer does
        // not hold up the reports of the working thread.
        StLocker locker(&fMainLock);
        version = fSessionVersion;
    }
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream.PutWord(1);
    (void)stream.PutUUID(fUUID);
    (void)stream.PutLong(version);
    return stream.GetLastError();
}

VError VProgressIndicator::WriteInfoForRemote(VValueBag& ioBag, VString& outKind) const {
    namespace keys = VProgressIndicatorRemoteBagKeys;
    ioBag.SetAttribute(keys::uuid, fUUID);
    // The version is read through the locking getter, as it can change while the indicator is in
    // use.
    ioBag.SetAttribute(keys::version, VLong(GetSessionVersion()));
    outKind.FromString(kIndicatorKind);
    return VE_OK;
}

bool VProgressIndicator::GetProgressInfo(VRemoteProgressSessionInfo& outInfo,
                                         const VRemoteProgressSessionInfo* previous) const {
    // A busy lock is not waited for: the answer is false, as for no change, and outInfo is
    // untouched, so the caller can simply ask again later.
    if (!fMainLock.TryToLock())
        return false;
    outInfo.fChangeFlags = 0;
    // Sessions are appended, so outInfo must arrive with an empty stack. The current session comes
    // last, where the comparison below looks for it in the previous reading.
    auto copyStack = [&] {
        for (const VProgressIndicatorInfo& session : fSuspended)
            outInfo.fStack.push_back(session);
        outInfo.fStack.push_back(fCurrent);
    };
    bool result = true;
    if (previous == nullptr) {
        outInfo.fUserAbort = fUserAbort != 0;
        outInfo.fCanInterrupt = fDefaultInterruptible;
        outInfo.fSessionCount = fSessionCount;
        outInfo.fSessionVersion = fSessionVersion;
        outInfo.fMasterSessionVersion = fMirroredVersion;
        outInfo.fChangesVersion = fChangeCounter;
        outInfo.fChangeFlags = 0xBF;
        copyStack();
    } else if (fChangeCounter == previous->fChangesVersion) {
        // Nothing changed since the previous reading. Only the change flags were written, as 0, so
        // the caller should keep the previous reading for its next comparison.
        result = false;
    } else {
        uint32_t flags = VRemoteProgressSessionInfo::kSessionCount | VRemoteProgressSessionInfo::kChangesVersion |
                         VRemoteProgressSessionInfo::kSessionVersion |
                         VRemoteProgressSessionInfo::kMasterSessionVersion;
        // Both flags are kept whether they changed or not, so that this reading can be the next one's previous.
        outInfo.fUserAbort = fUserAbort != 0;
        outInfo.fCanInterrupt = fDefaultInterruptible;
        if (outInfo.fUserAbort != previous->fUserAbort)
            flags |= VRemoteProgressSessionInfo::kUserAbort;
        if (outInfo.fCanInterrupt != previous->fCanInterrupt)
            flags |= VRemoteProgressSessionInfo::kCanInterrupt;
        outInfo.fSessionCount = fSessionCount;
        outInfo.fChangesVersion = fChangeCounter;
        outInfo.fSessionVersion = fSessionVersion;
        outInfo.fMasterSessionVersion = fMirroredVersion;
        const bool sameCount = fSessionCount == previous->fSessionCount;
        // The start time identifies the current session. If one session ends and another begins at
        // the same depth, the count stays the same but the start differs, and the whole stack is
        // sent; with the same start only the current session goes out.
        const bool sameSession =
            sameCount && !previous->fStack.empty() && fCurrent.fStartTime == previous->fStack.back().fStartTime;
        if ((sameCount && fSessionCount == 0) || sameSession) {
            if (fSessionCount > 0) {
                outInfo.fStack.push_back(fCurrent);
                flags |= VRemoteProgressSessionInfo::kCurrentSession;
            }
        } else {
            flags |= VRemoteProgressSessionInfo::kSessionStack;
            copyStack();
        }
        outInfo.fChangeFlags = flags;
    }
    fMainLock.Unlock();
    return result;
}

// Picks at most three sessions: the outermost and the two innermost. Of five sessions, those at
// index 0, 3 and 4 are given, with fGivenCount 3 and fSessionCount 5.
void VProgressIndicator::_FillSummary(const std::vector<const VProgressIndicatorInfo*>& sessions,
                                      VProgressSessionInfo& outInfo) const {
    const size_t n = sessions.size();
    // All slots are blanked first, because outInfo may still hold an earlier reading with more
    // sessions.
    for (VProgressIndicatorInfo& slot : outInfo.fSessions)
        slot.AssignFrom(&EmptySlot());
    if (n >= 1)
        outInfo.fSessions[0] = *sessions[0];
    if (n == 2)
        outInfo.fSessions[1] = *sessions[1];
    if (n >= 3) {
        outInfo.fSessions[1] = *sessions[n - 2];
        outInfo.fSessions[2] = *sessions[n - 1];
    }
    outInfo.fGivenCount = int32_t(std::min<size_t>(n, 3));
    outInfo.fSessionCount = int32_t(n);
}

bool VProgressIndicator::GetProgressInfo(VProgressSessionInfo& outInfo) {
    std::vector<const VProgressIndicatorInfo*> sessions;
    // Local work is read through a snapshot, so that collectors run on the working thread;
    // mirrored sessions are read directly from the stack.
    if (!IsMirroring()) {
        UpdateSessionsInfos();
        VRefPtr<VRefCountedSessionInfo> snapshot;
        snapshot.Adopt(RetainSessionsInfos());
        // Before the first snapshot there is nothing to show. The request just made is met by a
        // later report, so another call can succeed.
        if (!snapshot)
            return false;
        // The pointers lead into the snapshot, which the local reference keeps alive until the
        // summary is filled.
        for (const VProgressIndicatorInfo& session : snapshot->GetSessions())
            sessions.push_back(&session);
        StLocker locker(&fMainLock);
        _FillSummary(sessions, outInfo);
        // The fraction and the change counter are those of this moment and can be newer than the
        // sessions, which come from the last snapshot.
        outInfo.fFractionDone = _ComputePercentDoneLocked();
        outInfo.fChangesVersion = fChangeCounter;
        return true;
    }
    // A busy lock gives false without waiting, just as when no session is open; outInfo is
    // unchanged in both cases.
    if (!fMainLock.TryToLock())
        return false;
    const bool open = fSessionCount > 0;
    if (open) {
        for (const VProgressIndicatorInfo& session : fSuspended)
            sessions.push_back(&session);
        sessions.push_back(&fCurrent);
        // The pointers lead to the live sessions, so the copying must be finished before the lock
        // is let go.
        _FillSummary(sessions, outInfo);
        outInfo.fFractionDone = _ComputePercentDoneLocked();
        outInfo.fChangesVersion = fChangeCounter;
    }
    fMainLock.Unlock();
    return open;
}

bool VProgressIndicator::GetProgressInfo(const VUUID& uuid, VProgressIndicatorInfo& outInfo) const {
    StLocker locker(&fMainLock);
    // The current session is tried first, since a nested session can carry the same UUID as the
    // one around it.
    if (fCurrent.fUUID == uuid) {
        outInfo = fCurrent;
        return true;
    }
    const VProgressIndicatorInfo* found = nullptr;
    // The loop does not stop at the first match, so among suspended sessions with equal UUIDs the
    // innermost is given.
    for (const VProgressIndicatorInfo& session : fSuspended) {
        if (session.fUUID == uuid)
            found = &session;
    }
    if (found != nullptr)
        outInfo = *found;
    return found != nullptr;
}

// Opens a session as the peer sent it, its start time included. Unlike BeginSession it leaves the
// session version and change counter alone, as the caller sets them to the peer's numbers, and it
// relies on the caller's lock.
void VProgressIndicator::_OpenMirroredSession(const VProgressIndicatorInfo& session) {
    if (fSessionCount > 0)
        fSuspended.push_back(fCurrent);
    fCurrent = session;
    ++fSessionCount;
    DoBeginSession(fSessionCount);
}

void VProgressIndicator::UpdateFromRemoteInfo(const VRemoteProgressSessionInfo& info) {
    using Remote = VRemoteProgressSessionInfo;
    StLocker locker(&fMainLock);
    // An abort is only ever added: once the value is not 0, the peer can no longer change it.
    if ((info.fChangeFlags & Remote::kUserAbort) != 0 && fUserAbort == 0)
        fUserAbort = info.fUserAbort ? 1 : 0;
    if ((info.fChangeFlags & Remote::kCanInterrupt) != 0)
        fDefaultInterruptible = info.fCanInterrupt;

    auto openAll = [&] {
        for (const VProgressIndicatorInfo& session : info.fStack)
            _OpenMirroredSession(session);
    };
    if (!fMirroring) {
        // Mirroring starts only with a whole, non-empty stack; any other session update has
        // nothing here to apply to and is ignored.
        if ((info.fChangeFlags & Remote::kSessionStack) != 0 && info.fSessionCount != 0) {
            fMirroring = true;
            // The local depth is kept as the floor down to which mirrored sessions are closed
            // later.
            fMirrorBaseCount = fSessionCount;
            fMirroredVersion = info.fSessionVersion;
            // The peer's version is taken as this indicator's own only when no local session is
            // open; otherwise the local version must stay, because later updates are checked
            // against it.
            if (fSessionCount == 0)
                fSessionVersion = info.fSessionVersion;
            // From here on the counter follows the peer's, so an update with an equal counter is
            // known to be applied already.
            fChangeCounter = info.fChangesVersion;
            openAll();
        }
        return;
    }
    // The mirror closes when the peer has no session left. With local sessions beneath, it also
    // closes when the peer names another session version than the present one, as its update then
    // belongs to a different run of this indicator.
    if (info.fSessionCount == 0 || (fMirrorBaseCount > 0 && info.fMasterSessionVersion != fSessionVersion)) {
        _EndMirroredSessions();
        fMirroring = false;
        return;
    }
    if ((info.fChangeFlags & Remote::kCurrentSession) != 0) {
        if (fChangeCounter != info.fChangesVersion && !info.fStack.empty()) {
            // The peer's flags choose the fields taken over, so the others keep their mirrored
            // values.
            fCurrent.UpdateFromRemoteInfo(info.fStack.back(), info.fCurrentUpdateFlags);
            fChangeCounter = info.fChangesVersion;
        }
    } else if ((info.fChangeFlags & Remote::kSessionStack) != 0 && info.fSessionVersion == fMirroredVersion) {
        if (fChangeCounter != info.fChangesVersion && !info.fStack.empty()) {
            // For the same remote run the sessions are replaced in place, without the begin and
            // end hooks.
            fCurrent = info.fStack.back();
            // The remote sessions stand above the local ones that were open when mirroring began.
            for (size_t i = 0; i + 1 < info.fStack.size(); ++i) {
                // With two local sessions beneath, fSuspended holds them at index 0 and 1, so the
                // first remote session belongs at index 2. The bound check passes over entries
                // that have no place in the local stack.
                const size_t local = size_t(fMirrorBaseCount) + i;
                if (local < fSuspended.size())
                    fSuspended[local] = info.fStack[i];
            }
            fChangeCounter = info.fChangesVersion;
        }
    } else if ((info.fChangeFlags & Remote::kSessionStack) != 0) {
        // A stack of another remote run replaces the old one by closing and opening, so the hooks
        // run for each session.
        _EndMirroredSessions();
        // Both numbers are set after the closing, because _EndSession raises the change counter,
        // and the session version too when the last session ends.
        fSessionVersion = info.fSessionVersion;
        fChangeCounter = info.fChangesVersion;
        openAll();
    }
}

} // namespace corv
