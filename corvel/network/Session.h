// The TCP session manager, the process-wide watcher of endpoints and server sessions, and the server session base.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/network/ITCPEndPointManager.h"
#include "corvel/text/VString.h"
#include "corvel/values/VUUID.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace corv {

class VSyncEvent;
class VTask;
class VTCPEndPoint;

/// The base of a server's per-client session: it may be parked in the session manager (Postpone) until it
/// times out or is taken back by its id text, and it supplies the keep-alive exchange of its connection. The
/// derived class sets the id text, the id, the time-out and the keep-alive delay.
///
/// Reference-counted: a new session has the count 1, its creator's.
class VTCPServerSession : public VObject, public IRefCountable {
public:
    static constexpr uint32_t kDefaultKeepAliveDelayMs = 30000;

    VTCPServerSession();
    VTCPServerSession(const VTCPServerSession&) = delete;
    VTCPServerSession& operator=(const VTCPServerSession&) = delete;

    /// The bytes of the keep-alive request and their count, or null (the base's answer, which turns
    /// keep-alive off for the session).
    virtual const char* GetKeepAliveRequest(uint32_t& outLength);
    /// The bytes expected in answer, or null.
    virtual const char* GetKeepAliveResponse(uint32_t& outLength);

    const VString& GetIDText() const { return fIDText; }
    const VUUID& GetID() const { return fID; }
    /// How long a stored session lives (ms); 0 for ever.
    uint32_t GetTimeout() const { return fTimeout; }
    /// The time after the keep-alive start from which exchanges run (ms).
    uint32_t GetKeepAliveDelay() const { return fKeepAliveDelay; }
    /// The monotonic ms at which the session entered the keep-alive table.
    uint32_t GetKeepAliveStart() const { return fKeepAliveStart.load(); }
    void _SetKeepAliveStart(uint32_t milliseconds) { fKeepAliveStart.store(milliseconds); }

    /// The time-out is set and more of it passed since Postpone.
    bool IsTimedOut() const;
    /// Stamps the session and stores it in the session manager, which takes over the caller's reference.
    [[nodiscard]] VError Postpone();

protected:
    ~VTCPServerSession() override;

    void SetIDText(const VString& text) { fIDText = text; }
    void SetID(const VUUID& id) { fID.FromVUUID(id); }
    void SetTimeout(uint32_t milliseconds) { fTimeout = milliseconds; }
    void SetKeepAliveDelay(uint32_t milliseconds) { fKeepAliveDelay = milliseconds; }

private:
    VString fIDText;
    VUUID fID;
    uint32_t fTimeout = 0;
    /// VTime::GetMilliseconds of the last Postpone; 0, the zero date, before it.
    std::atomic<int64_t> fPostponedAt{0};
    std::atomic<uint32_t> fKeepAliveStart{0};
    uint32_t fKeepAliveDelay = kDefaultKeepAliveDelayMs;
};

/// The process-wide watcher of TCP endpoints and server sessions, a static singleton built at load. Its task,
/// "TCP Session Manager", starts with the first registration and wakes every period (10 s) to postpone the
/// endpoints idle longer than their idle time-out (when their postpone delegate agrees), to drop the stored
/// sessions whose time-out passed, and to run the keep-alive exchanges that are due.
///
/// Lists: the active and postponed endpoints are not retained (an endpoint takes itself out when it closes or
/// goes; the checks retain what they work on for their length); the stored sessions are held by one reference
/// each, taken over from whoever stored them; the keep-alive table retains its endpoint and session (the
/// endpoint's Close takes its entry out). The manager never waits for an endpoint in use: it only tries its
/// use lock and passes it over when another task holds it, for the idle check and the keep-alive exchange alike.
///
/// Results are VError values; ('srvr', 101) means a lock could not be taken and is never pushed.
class VTCPSessionManager : public VObject, public ITCPEndPointManager {
public:
    static constexpr uint32_t kDefaultPeriodMs = 10000;
    static constexpr uint32_t kDefaultKeepAliveTimeoutMs = 10000;

    static VTCPSessionManager* Get() { return &sInstance; }

    // ---- Endpoints.

    /// Appends the endpoint to the active list and starts the task.
    [[nodiscard]] VError Add(VTCPEndPoint* endpoint) override;
    /// Removes its first occurrence from the active list, or else from the postponed list.
    [[nodiscard]] VError Remove(VTCPEndPoint* endpoint) override;
    /// Takes the endpoint out of the postponed list when it is there and appends it to the active list.
    [[nodiscard]] VError Restore(VTCPEndPoint* endpoint) override;
    /// Whether the endpoint is in the postponed list, after one postponed check when it is not.
    bool IsPostponed(VTCPEndPoint* endpoint) override;
    /// Whether the endpoint is in the active list.
    bool IsActive(VTCPEndPoint* endpoint);
    /// Postpones an active endpoint now (when no other task uses it): ('srvr', 16) for null, ('srvr', 9) when it
    /// is not active, ('srvr', 14) without a postpone delegate, else the delegate's refusal; the endpoint goes to
    /// the postponed list whatever the postpone's outcome.
    [[nodiscard]] VError ForcePostpone(VTCPEndPoint* endpoint);

    // ---- Server sessions.

    /// Stores the session, taking over the caller's reference, and starts the task; null: ('srvr', 9) pushed.
    [[nodiscard]] VError StoreServerSession(VTCPServerSession* session);
    /// The first session whose id text equals `idText` (without regard to case and diacritics), taken out with
    /// the manager's reference; null with ('srvr', 14) (not pushed) when none.
    VTCPServerSession* RemoveServerSession(const VString& idText, VError& outError);
    /// Releases every session with the id; nothing for the null UUID.
    [[nodiscard]] VError ReleaseServerSessions(const VUUID& id);
    [[nodiscard]] VError ReleaseAllServerSessions();

    // ---- Keep-alive.

    /// Enters the pair under the endpoint's simple id, both retained, and starts the task: ('srvr', 9) pushed for
    /// a null argument or an id already entered.
    [[nodiscard]] VError AddForKeepAlive(VTCPEndPoint* endpoint, VTCPServerSession* session) override;
    /// Takes the endpoint's entry out and releases it: ('srvr', 14) pushed when there is none.
    [[nodiscard]] VError RemoveFromKeepAlive(VTCPEndPoint* endpoint) override;
    /// The same without an error when there is none; whether there was one.
    bool _DropKeepAlive(VTCPEndPoint* endpoint) override;

    // ---- The task.

    /// Releases the stored sessions and ends the task: it is woken, and waited for until it no longer touches
    /// the manager (at most the longest exchange of a cycle). A later registration starts a new task.
    void Stop();
    /// The task's entry procedure.
    static int32_t Run(VTask* task);
    /// A hook for the texts VTCPEndPoint::Use passes; does nothing.
    void DebugMessage(const VString& text, VTCPEndPoint* endpoint, VError error) override;

    /// The longest wait between cycles, and the time-out of each keep-alive write and read (ms).
    void SetPeriod(uint32_t milliseconds) { fPeriod.store(milliseconds); }
    uint32_t GetPeriod() const { return fPeriod.load(); }
    void SetKeepAliveTimeout(uint32_t milliseconds) { fKeepAliveTimeout.store(milliseconds); }
    uint32_t GetKeepAliveTimeout() const { return fKeepAliveTimeout.load(); }

    VTCPSessionManager(const VTCPSessionManager&) = delete;
    VTCPSessionManager& operator=(const VTCPSessionManager&) = delete;

private:
    VTCPSessionManager();
    /// Stops the task and waits for it.
    ~VTCPSessionManager() override;

    struct KeepAliveEntry {
        VTCPEndPoint* fEndPoint;
        VTCPServerSession* fSession;
    };

    void _Start();
    void _DoRun(VTask* task);
    /// The idle check of every active endpoint and the postponed time-out check of every postponed one; the last
    /// check's answer.
    [[nodiscard]] VError _CheckPostponedConnections();
    [[nodiscard]] VError _HandleForIdleTimeOut(VTCPEndPoint* endpoint);
    [[nodiscard]] VError _HandleForPostponedTimeOut(VTCPEndPoint* endpoint, bool& outExpired);
    /// Postpones the endpoint through its delegate: ('srvr', 14) without one.
    [[nodiscard]] VError _PostponeThroughDelegate(VTCPEndPoint* endpoint);
    /// Releases the stored sessions whose time-out passed.
    void _CheckServerSessions();
    /// Runs the exchanges that are due; entries whose connection is lost are taken out.
    void _CheckKeepAlive();
    [[nodiscard]] VError _HandleForKeepAlive(VTCPEndPoint* endpoint, VTCPServerSession* session);
    /// Erases the first occurrence of the endpoint from the list; whether there was one.
    static bool _Erase(std::vector<VTCPEndPoint*>& list, VTCPEndPoint* endpoint);

    std::vector<VTCPEndPoint*> fActive;
    std::vector<VTCPEndPoint*> fPostponed;
    VCriticalSection fEndPointsLock;
    std::vector<VTCPServerSession*> fSessions;
    VCriticalSection fSessionsLock;
    std::map<int32_t, KeepAliveEntry> fKeepAlive;
    VCriticalSection fKeepAliveLock;
    VCriticalSection fTaskLock;
    /// Guarded by fTaskLock; the manager holds one reference.
    VTask* fTask = nullptr;
    /// Made with the first task and kept; the task waits on the first between cycles and signals the second when
    /// it no longer touches the manager.
    VSyncEvent* fWakeEvent = nullptr;
    VSyncEvent* fTaskDone = nullptr;
    std::atomic<uint32_t> fPeriod{kDefaultPeriodMs};
    std::atomic<uint32_t> fKeepAliveTimeout{kDefaultKeepAliveTimeoutMs};

    static VTCPSessionManager sInstance;
};

} // namespace corv
