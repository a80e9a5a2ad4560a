// Progress indicators: nested sessions of long operations, their snapshots and their bag and JSON forms.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"
#include "corvel/values/VUUID.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace corv {

class VJSONObject;
class VProgressIndicator;
class VRemoteProgressSessionInfo;
class VStream;
class VValueBag;
class VValueSingle;

/// Gives extra information about a session, on the working task when a snapshot is built.
class IProgressInfoCollector {
public:
    virtual ~IProgressInfoCollector();
    /// A new reference to an object of extra information, or null; `outermost` is true for the first session
    /// of the walk.
    virtual VJSONObject* CollectInfo(VProgressIndicator* indicator, bool outermost) = 0;
};

/// One session: its message (which may hold placeholders, see GetMessage), value and maximum (-1
/// or any value of 0 or less: undetermined), start time, interruptible flag and a bag of extra information.
class VProgressIndicatorInfo : public VObject {
public:
    /// Update bits of the bag form.
    static constexpr uint32_t kMessageChanged = 0x01;
    static constexpr uint32_t kValueChanged = 0x02;
    static constexpr uint32_t kMaxChanged = 0x04;
    static constexpr uint32_t kStartTimeChanged = 0x08;
    static constexpr uint32_t kInterruptibleChanged = 0x10;
    static constexpr uint32_t kExtraInfoVersionChanged = 0x20;
    static constexpr uint32_t kExtraInfoChanged = 0x40;
    static constexpr uint32_t kComplete = 0x400;

    /// Value and maximum 0, no message, interruptible, a new UUID, the creating task's id (0 outside a task).
    VProgressIndicatorInfo();
    /// Copies everything: the extra bag cloned, the collected object shared.
    VProgressIndicatorInfo(const VProgressIndicatorInfo& other);
    /// The same, keeping this info's remote flag.
    VProgressIndicatorInfo& operator=(const VProgressIndicatorInfo& other);
    ~VProgressIndicatorInfo() override;

    /// `*other` as operator= does; for null the values of a new info (the UUID and the task id stay).
    void AssignFrom(const VProgressIndicatorInfo* other);
    /// Value, maximum and start time 0, no message, extra bag (its version raised), collector or collected
    /// object; the interruptible flag, UUID and task id stay.
    void Reset();

    int32_t GetTaskID() const { return fTaskID; }
    const VUUID& GetUUID() const { return fUUID; }
    /// The message as it was set, placeholders included.
    const VString& GetRawMessage() const { return fMessage; }
    int64_t GetValue() const { return fValue; }
    int64_t GetMax() const { return fMax; }
    uint32_t GetStartTime() const { return fStartTime; }
    bool CanInterrupt() const { return fInterruptible; }
    bool IsRemote() const { return fRemote; }
    int32_t GetExtraInfoVersion() const { return fExtraInfoVersion; }
    IProgressInfoCollector* GetCollector() const { return fCollector; }
    /// Borrowed.
    VJSONObject* GetCollectedJSON() const { return fCollectedJSON; }

    /// Stores an attribute in the extra bag (made when absent) and raises its version.
    void SetAttribute(const VString& name, const VValueSingle& value);
    /// Removes one when the bag exists, raising its version.
    void RemoveAttribute(const VString& name);
    /// A new reference to the extra bag, or null.
    VValueBag* RetainExtraInfoBag() const;

    /// The message with its placeholders filled: {maxValue}, {curValue}, {rateValue} (the value per cent of
    /// the maximum, truncated, 0 when negative or without a maximum), {startTime} (a VTime: now less the
    /// elapsed time) and {duration} (a VDuration: the milliseconds since the start); a placeholder of another
    /// name is removed. An empty message leaves `outText` as it was.
    void GetMessage(VString& outText) const;
    /// Clears the object, then sets "message", "maxValue", "currentValue", "interruptible", "remote", "uuid",
    /// "taskId", "startTime" (local time, "yyyy-mm-dd hh:mm:ss:mmm") and "duration" (elapsed milliseconds) in
    /// this order, then merges in the collected object. 0.
    [[nodiscard]] VError GetJSONObject(VJSONObject& outObject) const;

    /// The bag form, kind "VProgressIndicatorInfo": without `previous` every field ("fUpdateFlags" 0x400
    /// first); with it only the fields that differ from it, "fUpdateFlags" last with their bits. The extra
    /// bag travels as a clone in the element "ExtraInfo". 0.
    [[nodiscard]] VError SaveToBag(VValueBag& ioBag, VString& outKind, const VProgressIndicatorInfo* previous) const;
    /// Reads the bag form: every field when "fUpdateFlags" is absent or has 0x400, else those of its bits;
    /// absent fields stay (an absent message empties it). 0.
    [[nodiscard]] VError LoadFromBag(const VValueBag& bag);
    /// Applies a received session: the whole of it with 0x400, else the fields of the bits 1, 2, 4, 0x10,
    /// 0x20 and 0x40 (not the start time).
    void UpdateFromRemoteInfo(const VProgressIndicatorInfo& info, uint32_t updateFlags);

private:
    friend class VProgressIndicator;

    void _CopyFields(const VProgressIndicatorInfo& other);
    void _DropExtraInfo();
    void _SetCollectedJSON(VJSONObject* object);
    void _ReplaceExtraInfoFromBag(const VValueBag& bag);

    int32_t fTaskID = 0;
    VUUID fUUID;
    VString fMessage;
    int64_t fValue = 0;
    int64_t fMax = 0;
    uint32_t fStartTime = 0;
    bool fInterruptible = true;
    bool fRemote = false;
    VValueBag* fExtraInfoBag = nullptr;
    int32_t fExtraInfoVersion = 0;
    IProgressInfoCollector* fCollector = nullptr;
    VJSONObject* fCollectedJSON = nullptr;
};

/// A snapshot of an indicator's sessions, outermost first, the current one last. Reference-counted.
class VRefCountedSessionInfo : public VObject, public IRefCountable {
public:
    explicit VRefCountedSessionInfo(std::vector<VProgressIndicatorInfo>&& sessions);
    ~VRefCountedSessionInfo() override;
    const std::vector<VProgressIndicatorInfo>& GetSessions() const { return fSessions; }

private:
    std::vector<VProgressIndicatorInfo> fSessions;
};

/// What a display shows of an indicator: the outermost session, the one below the current one and the
/// current one (empty slots hold the values of a new info), how many of them are given, the whole count, the
/// fraction done and the change counter.
struct VProgressSessionInfo {
    VProgressIndicatorInfo fSessions[3];
    int32_t fGivenCount = 0;
    int32_t fSessionCount = 0;
    float fFractionDone = 0.0f;
    int32_t fChangesVersion = 0;
};

/// Reports the progress of long operations as a stack of nested sessions. The working task opens sessions,
/// reports and ends them; other tasks read snapshots, summaries and bag forms. Every indicator registers
/// itself with the progress manager under its UUID while it lives. Reference-counted.
///
/// The main lock guards the sessions and every field that other tasks read; readers that cannot take it at
/// once answer false rather than wait. The snapshot lock guards the snapshot alone; lock order: the registry
/// lock, the main lock, the snapshot lock.
class VProgressIndicator : public VObject, public IRefCountable {
public:
    /// A new UUID and session version 0.
    VProgressIndicator();
    VProgressIndicator(const VUUID& uuid, int32_t sessionVersion);
    ~VProgressIndicator() override;
    VProgressIndicator(const VProgressIndicator&) = delete;
    VProgressIndicator& operator=(const VProgressIndicator&) = delete;

    const VUUID& GetUUID() const { return fUUID; }

    // ---- Sessions.

    /// Opens a session above those open: value, maximum (-1: undetermined), message, interruptible flag and
    /// collector. The first session of a run raises the session version.
    void BeginSession(int64_t maximum, int64_t value, const VString& message, bool interruptible,
                      IProgressInfoCollector* collector);
    /// Value 0, the default interruptible flag, no collector unless given.
    void BeginSession(int64_t maximum, const VString& message, IProgressInfoCollector* collector = nullptr);
    void BeginSession(int64_t maximum, const VString& message, bool interruptible, IProgressInfoCollector* collector);
    void BeginUndeterminedSession(const VString& message);
    void BeginUndeterminedSession(const VString& message, bool interruptible, IProgressInfoCollector* collector);
    /// Ends the current session (nothing while idle): the one below it becomes current again, as it was.
    /// Ending the last one raises the session version and leaves its values in place.
    void EndSession();

    // ---- Reports: true while the work may go on.

    /// Sets the current value. Always true while idle. False when the user asked to stop (a remote display's
    /// abort), or, with the default interruptible flag, when the calling task is dying.
    bool Progress(int64_t value);
    bool Increment(int64_t delta = 1);
    bool Decrement(int64_t delta = 1);

    // ---- Changes of the current session; nothing while idle unless said.

    void SetMessage(const VString& message);
    void SetMessageAndValue(const VString& message, int64_t value);
    void SetMessageAndIncrementValue(const VString& message, int64_t delta);
    void SetMaxValue(int64_t maximum);
    /// With `forCurrentSession` the current session's flag; else the default flag (also while idle).
    void SetCanInterrupt(bool interruptible, bool forCurrentSession = false);
    void SetAttribute(const VString& name, const VValueSingle& value);
    void RemoveAttribute(const VString& name);
    /// Replaces the current session's collector, giving the previous one.
    void SetProgressInfoCollector(IProgressInfoCollector* collector, IProgressInfoCollector** outPrevious);
    /// Message, maximum and value; interruptible, started now, no collector. The change counter stays.
    void Reset(const VString& message, int64_t maximum, int64_t value);
    /// The current session becomes a copy of `info`.
    void SetProgressInfo(const VProgressIndicatorInfo& info);

    // ---- Reading.

    int32_t GetSessionCount() const;
    int64_t GetCurrentValue() const;
    /// 0 while idle.
    int64_t GetMaxValue() const;
    /// The current session's message with its placeholders filled; nothing while idle.
    void GetMessage(VString& outMessage) const;
    /// The fraction done, 0 to 1: each step of an outer session holds one whole inner session. 0 while idle;
    /// the current value itself when the current session is undetermined; 0 when an outer one is.
    float ComputePercentDone() const;
    float _ComputePercentDone() const { return ComputePercentDone(); }
    int32_t GetSessionVersion() const;
    int32_t GetChangeCounter() const;
    bool GetCanInterrupt() const;
    int32_t GetUserAbort() const;

    VString GetTitle() const;
    void SetTitle(const VString& title);
    /// The name under which the manager finds the indicator.
    VString GetUserInfo() const;
    void SetUserInfo(const VString& userInfo);

    /// Asks the working task for a new snapshot (while a session is open), built at its next report.
    void UpdateSessionsInfos();
    /// A new reference to the latest snapshot, or null.
    VRefCountedSessionInfo* RetainSessionsInfos() const;
    /// The main lock.
    void Lock() const;
    void Unlock() const;

    // ---- The registry and remote side.

    /// The registry entry: "UserInfo", "SessionCount", "Title", "CanInterrupt" and one complete "SessionInfo"
    /// element per session, outermost first. 0.
    [[nodiscard]] virtual VError SaveInfoToBag(VValueBag& ioBag) const;
    virtual bool IsManagerValid() const;
    /// Writes the identification for a remote peer: int16 1, the UUID's 16 bytes, int32 the session version.
    [[nodiscard]] VError WriteInfoForRemote(VStream& stream) const;
    /// The same as attributes: "uuid" (VUUID) and "version" (VLong, the session version); the kind becomes
    /// "VProgressIndicator". 0.
    [[nodiscard]] VError WriteInfoForRemote(VValueBag& ioBag, VString& outKind) const;
    /// The whole stack without `previous`; with it what changed since (false when nothing did, or when the
    /// main lock is held by another task).
    bool GetProgressInfo(VRemoteProgressSessionInfo& outInfo, const VRemoteProgressSessionInfo* previous) const;
    /// The summary for a display; false when nothing is available.
    bool GetProgressInfo(VProgressSessionInfo& outInfo);
    /// The session of that UUID, the current one first, then the last suspended one that has it.
    bool GetProgressInfo(const VUUID& uuid, VProgressIndicatorInfo& outInfo) const;
    /// Mirrors the sessions of a remote indicator.
    void UpdateFromRemoteInfo(const VRemoteProgressSessionInfo& info);
    /// While mirroring: ends the mirrored sessions and stops mirroring.
    void _CloseRemoteSession();
    /// The same without stopping.
    void _CleanRemoteSession();
    bool IsMirroring() const;

protected:
    /// Hooks of a derived indicator; nothing here.
    virtual void DoBeginSession(int32_t newCount);
    virtual void DoEndSession(int32_t count);
    /// Yields to other fibers; false when the user asked to stop.
    virtual bool DoProgress();

private:
    /// A copy of a field that other tasks write, read under the main lock.
    template <class T> T _ReadLocked(const T& field) const {
        StLocker locker(&fMainLock);
        return field;
    }
    bool _Report(int64_t value, bool relative);
    void _ChangeMessage(const VString& message, int64_t value, bool relative);
    void _EndSession();
    void _EndMirroredSessions();
    /// Pushes the current session and makes `session` current, as a mirrored session.
    void _OpenMirroredSession(const VProgressIndicatorInfo& session);
    /// Builds a new snapshot when one is due. Requires: the main lock is held.
    void _CheckCollectInfo();
    /// Requires: the main lock is held.
    float _ComputePercentDoneLocked() const;
    void _FillSummary(const std::vector<const VProgressIndicatorInfo*>& sessions, VProgressSessionInfo& outInfo) const;

    VUUID fUUID;
    mutable VCriticalSection fMainLock;
    std::deque<VProgressIndicatorInfo> fSuspended;
    VProgressIndicatorInfo fCurrent;
    int32_t fSessionCount = 0;
    int32_t fSessionVersion;
    bool fDefaultInterruptible = true;
    int32_t fUserAbort = 0;
    int32_t fChangeCounter = 0;
    VString fTitle;
    VString fUserInfo;
    mutable VCriticalSection fSnapshotLock;
    VRefCountedSessionInfo* fSnapshot = nullptr;
    std::atomic<int32_t> fUpdateCounter{0};
    int32_t fLastCollected = -1;
    bool fMirroring = false;
    int32_t fMirrorBaseCount = 0;
    int32_t fMirroredVersion = 0;
};

} // namespace corv
