// The process-wide registry of progress indicators, and the session information sent to a remote display.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/progress/VProgressIndicator.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace corv {

class VValueBag;

/// The whole session stack of an indicator, or what changed since a previous reading, for another process.
/// Its bag form (kind "DistantSessionInfo") is what travels.
class VRemoteProgressSessionInfo : public VObject {
public:
    /// Change flags: which parts are meaningful. kCurrentSession and kSessionStack exclude each other; the
    /// first wins.
    static constexpr uint32_t kSessionCount = 0x01;
    static constexpr uint32_t kChangesVersion = 0x02;
    static constexpr uint32_t kSessionVersion = 0x04;
    static constexpr uint32_t kMasterSessionVersion = 0x08;
    static constexpr uint32_t kUserAbort = 0x10;
    static constexpr uint32_t kCanInterrupt = 0x20;
    static constexpr uint32_t kCurrentSession = 0x40;
    static constexpr uint32_t kSessionStack = 0x80;

    VRemoteProgressSessionInfo() = default;
    /// A copy of `*other`, or a reset info for null.
    explicit VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo* other);
    VRemoteProgressSessionInfo(const VRemoteProgressSessionInfo& other);
    /// Copies everything but the current update flags.
    VRemoteProgressSessionInfo& operator=(const VRemoteProgressSessionInfo& other);
    ~VRemoteProgressSessionInfo() override;

    /// Every counter, flag and version 0, no session.
    void Reset();

    /// "fFlags", then the attributes of the bits set; the current session as "fCurrent" (a delta against
    /// the last session of `previous` when that has the same session count, else complete), or every
    /// session, complete, as "fSessionStack". The kind becomes "DistantSessionInfo". 0.
    [[nodiscard]] VError SaveToBag(VValueBag& ioBag, VString& outKind,
                                   const VRemoteProgressSessionInfo* previous) const;
    /// Reads the bag form, appending its sessions to the stack (reset the info first to read anew). 0.
    [[nodiscard]] VError LoadFromBag(const VValueBag& bag);

    uint32_t fChangeFlags = 0;
    int32_t fSessionCount = 0;
    /// Outermost first, the current session last.
    std::deque<VProgressIndicatorInfo> fStack;
    int32_t fChangesVersion = 0;
    int32_t fMasterSessionVersion = 0;
    int32_t fSessionVersion = 0;
    bool fUserAbort = false;
    bool fCanInterrupt = false;
    /// The update flags of the received current session (set by LoadFromBag).
    uint32_t fCurrentUpdateFlags = 0;
};

/// The process-wide registry of progress indicators by UUID, from Init to Deinit. The map holds no
/// references: an indicator is in it from its constructor to its destructor, and a look-up retains it only
/// while it is still alive. Of two indicators with the same UUID only the first is registered.
class VProgressManager : public VObject {
public:
    using Snapshots = std::vector<VRefPtr<VRefCountedSessionInfo>>;

    /// Creates the registry when there is none. True.
    static bool Init();
    /// Deletes the registry (indicators are not touched). True.
    static bool Deinit();
    /// The registry, or null.
    static VProgressManager* Get() { return sProgressManager.load(); }

    /// Forward to the registry; nothing (null) without one.
    static void RegisterProgress(VProgressIndicator* indicator);
    static void UnregisterProgress(VProgressIndicator* indicator);
    static VProgressIndicator* RetainProgress(const VUUID& uuid);

    /// Adds the indicator unless its UUID is registered already.
    void _RegisterProgress(VProgressIndicator* indicator);
    /// Removes the entry of the indicator's UUID when that entry is this indicator.
    void _UnregisterProgress(VProgressIndicator* indicator);
    /// The registered indicator, retained, or null.
    VProgressIndicator* _RetainProgress(const VUUID& uuid);
    /// The first indicator in UUID order whose user info equals the text (without regard to case), retained.
    VProgressIndicator* _RetainProgressIndicator(const VString& userInfo);
    /// The snapshots of the running indicators (asking each for a fresh one, which a later call gets). 0.
    [[nodiscard]] VError GetAllProgressInfo(Snapshots& outSnapshots);
    /// The "ProgressInfo" element of the first indicator of that user info, or of every indicator without one. 0.
    [[nodiscard]] VError _GetProgressInfo(VValueBag& ioBag, const VString* userInfo);
    /// Adds the element "ProgressInfo" filled by the indicator's SaveInfoToBag.
    [[nodiscard]] VError _ProgressInfoToBag(VValueBag& ioBag, const VProgressIndicator* indicator);

private:
    /// Every registered indicator that is still alive, retained. Requires: the lock is held.
    std::vector<VRefPtr<VProgressIndicator>> _RetainAll();

    VProgressManager();
    ~VProgressManager() override;

    mutable VCriticalSection fLock;
    std::map<VUUID, VProgressIndicator*> fIndicators;

    static std::atomic<VProgressManager*> sProgressManager;
};

} // namespace corv
