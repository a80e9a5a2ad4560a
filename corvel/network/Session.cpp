// VTCPSessionManager: the endpoint lists, the stored sessions, the keep-alive table and the task's cycles.
#include "corvel/network/Session.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/values/VTime.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace corv {

namespace {

/// How long Stop waits for the task beyond its own work: a cycle runs at most two exchange time-outs per entry.
constexpr int32_t kStopWaitFloorMs = 5000;
/// How long Stop waits, once the task let go of the manager, for its thread to end.
constexpr int32_t kDeathWaitMs = 2000;

// Reads the date clock through VTime, the scale in which fPostponedAt is stamped, so two readings
// subtract to a span in milliseconds. The keep-alive table counts with VSystem::GetCurrentTime
// instead; values of the two clocks must not be mixed.
int64_t UTCMilliseconds() {
    VTime now;
    VTime::Now(now);
    return now.GetMilliseconds();
}

/// Holds one level of a lock for a scope, when it could be taken.
class StTryLocker {
public:
    // Keeps Lock's answer for the whole scope. The guarded data may be touched only after the
    // object has been tested as true.
    explicit StTryLocker(VCriticalSection& section) : fSection(section), fLocked(section.Lock()) {}
    // Unlocks only a level this object took, so a failed Lock does not undo a level held by
    // someone else.
    ~StTryLocker() {
        if (fLocked)
            fSection.Unlock();
    }
    // A copy would unlock the same level a second time.
    StTryLocker(const StTryLocker&) = delete;
    StTryLocker& operator=(const StTryLocker&) = delete;

    explicit operator bool() const { return fLocked; }

private:
    VCriticalSection& fSection;
    bool fLocked;
};

/// References taken on endpoints or sessions that are released when the scope ends, after the locks of the scope
/// are gone (a release may be the last, and the object then takes itself out of the manager's lists).
template <class T> class StHeld {
public:
    StHeld() = default;
    // Releases once per entry, so an object entered twice is released twice. For the releases to
    // come after the unlock, the holder must be declared before the locker: locals are destroyed
    // in reverse order.
    ~StHeld() {
        for (T* object : fObjects)
            object->Release();
    }
    StHeld(const StHeld&) = delete;
    StHeld& operator=(const StHeld&) = delete;

    /// Takes a reference when the object is still alive; whether it did.
    bool TryHold(T* object) {
        // TryRetain refuses an object whose count has already reached 0. Nothing is recorded then,
        // and the destructor will not release it.
        if (object == nullptr || !object->TryRetain())
            return false;
        fObjects.push_back(object);
        return true;
    }
    /// Takes over a reference the caller had.
    void Adopt(T* object) {
        // Takes no reference of its own: the one handed in is the one the destructor gives back.
        if (object != nullptr)
            fObjects.push_back(object);
    }

private:
    std::vector<T*> fObjects;
};

} // namespace

// ---- The server session ----------------------------------------------------------------------------------

VTCPServerSession::VTCPServerSession() = default;

VTCPServerSession::~VTCPServerSession() = default;

// Without a request _HandleForKeepAlive returns VE_OK before it touches the endpoint, and the
// table entry stays where it is.
const char* VTCPServerSession::GetKeepAliveRequest(uint32_t& outLength) {
    outLength = 0;
    return nullptr;
}

// A derived class must override both methods: with a request but no expected answer, the request
// is not sent either.
const char* VTCPServerSession::GetKeepAliveResponse(uint32_t& outLength) {
    outLength = 0;
    return nullptr;
}

// The comparison is strict: with a time-out of 1000 and a stamp of 5000, the session is still
// alive at 6000 and timed out at 6001.
bool VTCPServerSession::IsTimedOut() const {
    return fTimeout != 0 && UTCMilliseconds() - fPostponedAt.load() > int64_t(fTimeout);
}

VError VTCPServerSession::Postpone() {
    // The stamp comes before the store, because the manager's task can judge the session as soon
    // as it is in the list; with an older stamp it could be released at once.
    fPostponedAt.store(UTCMilliseconds());
    // When the lock cannot be taken the session is not in the list, and the reference is still the
    // caller's to release.
    return VTCPSessionManager::Get()->StoreServerSession(this);
}

// ---- The manager -----------------------------------------------------------------------------------------

VTCPSessionManager VTCPSessionManager::sInstance;

VTCPSessionManager::VTCPSessionManager() = default;

VTCPSessionManager::~VTCPSessionManager() {
    // What is still registered belongs to owners that are gone by now: only the task is ended.
    VTask* task = nullptr;
    {
        StLocker locker(&fTaskLock);
        // Taking the pointer out under the lock lets just one of Stop and this destructor end the
        // task and release it.
        task = std::exchange(fTask, nullptr);
    }
    if (task != nullptr) {
        // Kill comes before the wake-up, so that the woken task finds itself dying and leaves
        // without running another cycle.
        task->Kill();
        fWakeEvent->Unlock();
        // Waits for the signal Run gives as its last use of the manager, but no longer than 10
        // seconds, so that the process can end even if an exchange hangs.
        fTaskDone->Lock(int32_t(kDefaultPeriodMs));
        task->Release();
    }
    if (fWakeEvent != nullptr)
        fWakeEvent->Release();
    // Run holds a reference of its own on this event, so this release cannot destroy it while the
    // task is still signalling.
    if (fTaskDone != nullptr)
        fTaskDone->Release();
}

ITCPEndPointManager* ITCPEndPointManager::Get() { return VTCPSessionManager::Get(); }

void VTCPSessionManager::DebugMessage(const VString&, VTCPEndPoint*, VError) {}

// Compares pointers only and never looks into the endpoint. The caller must hold fEndPointsLock,
// and must not be iterating over the same list, since the erase invalidates its iterators.
bool VTCPSessionManager::_Erase(std::vector<VTCPEndPoint*>& list, VTCPEndPoint* endpoint) {
    auto found = std::find(list.begin(), list.end(), endpoint);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// ---- Endpoints -------------------------------------------------------------------------------------------

VError VTCPSessionManager::Add(VTCPEndPoint* endpoint) {
    {
        // The inner scope lets go of the list before _Start takes fTaskLock, so the two locks are
        // not nested here.
        StTryLocker locker(fEndPointsLock);
        if (!locker)
            return VE_SRVR_LOCK_FAILED;
        // Duplicates are not looked for: an endpoint added twice has two entries, and one Remove
        // takes out one of them.
        fActive.push_back(endpoint);
    }
    // Its outcome is not reported: the endpoint stays registered even when no task could be
    // started.
    _Start();
    return VE_OK;
}

VError VTCPSessionManager::Remove(VTCPEndPoint* endpoint) {
    StTryLocker locker(fEndPointsLock);
    if (!locker)
        return VE_SRVR_LOCK_FAILED;
    // The postponed list is searched only when the active one had no entry. An endpoint in neither
    // list still gives VE_OK.
    if (!_Erase(fActive, endpoint))
        _Erase(fPostponed, endpoint);
    return VE_OK;
}

VError VTCPSessionManager::Restore(VTCPEndPoint* endpoint) {
    StTryLocker locker(fEndPointsLock);
    if (!locker)
        return VE_SRVR_LOCK_FAILED;
    // Both changes happen under one hold of the lock, so nobody who takes it sees the endpoint
    // between the lists.
    _Erase(fPostponed, endpoint);
    fActive.push_back(endpoint);
    return VE_OK;
}

bool VTCPSessionManager::IsPostponed(VTCPEndPoint* endpoint) {
    // Takes the lock anew for each look, so it is not held between the first look and the check,
    // which takes it for itself.
    const auto held = [this, endpoint] {
        StLocker locker(&fEndPointsLock);
        return std::find(fPostponed.begin(), fPostponed.end(), endpoint) != fPostponed.end();
    };
    if (held())
        return true;
    (void)_CheckPostponedConnections();
    // The second look is needed because the check may just have moved this endpoint, or others, to
    // the postponed list.
    return held();
}

bool VTCPSessionManager::IsActive(VTCPEndPoint* endpoint) {
    StLocker locker(&fEndPointsLock);
    return std::find(fActive.begin(), fActive.end(), endpoint) != fActive.end();
}

// Both callers have the endpoint's use lock when they come here and give it back afterwards,
// whatever this returns.
VError VTCPSessionManager::_PostponeThroughDelegate(VTCPEndPoint* endpoint) {
    VRefPtr<IPostponeDelegate> delegate;
    // The delegate arrives with a reference, which the VRefPtr takes over and releases on every
    // return path.
    delegate.Adopt(endpoint->RetainPostponeDelegate());
    if (!delegate)
        return VE_SRVR_SESSION_NOT_FOUND;
    // The delegate is asked first; if it refuses, the endpoint's own Postpone is not called and
    // the refusal is the result.
    const VError prepared = delegate->PreparePostpone(endpoint);
    return prepared != VE_OK ? prepared : endpoint->Postpone();
}

VError VTCPSessionManager::ForcePostpone(VTCPEndPoint* endpoint) {
    if (endpoint == nullptr)
        return VE_SRVR_NO_ENDPOINT;
    StHeld<VTCPEndPoint> held;
    StTryLocker locker(fEndPointsLock);
    if (!locker)
        return VE_SRVR_LOCK_FAILED;
    // The search comes first because the pointer may be used only once it is known to be listed;
    // the hold then keeps the endpoint alive until after the unlock.
    if (std::find(fActive.begin(), fActive.end(), endpoint) == fActive.end() || !held.TryHold(endpoint))
        return VE_SRVR_INVALID_ARGUMENT;
    // An endpoint in use stays in the active list, so VE_OK alone does not tell that it was
    // postponed.
    if (!endpoint->TryToUse())
        return VE_OK;
    const VError postponed = _PostponeThroughDelegate(endpoint);
    const VError released = endpoint->UnUse();
    _Erase(fActive, endpoint);
    fPostponed.push_back(endpoint);
    // The postpone's error takes precedence; that of UnUse is returned only when the postpone
    // succeeded.
    return postponed != VE_OK ? postponed : released;
}

VError VTCPSessionManager::_HandleForIdleTimeOut(VTCPEndPoint* endpoint) {
    if (endpoint == nullptr)
        return VE_SRVR_NO_ENDPOINT;
    if (!endpoint->TryToUse())
        return VE_OK;
    // The idle time is judged with the use lock held, so no other task can begin to use the
    // endpoint between the test and the postpone.
    const VError postponed = endpoint->IsIdleTimedOut() ? _PostponeThroughDelegate(endpoint) : VE_OK;
    const VError released = endpoint->UnUse();
    return postponed != VE_OK ? postponed : released;
}

VError VTCPSessionManager::_HandleForPostponedTimeOut(VTCPEndPoint* endpoint, bool& outExpired) {
    // Set before the early returns, so an endpoint that is null or in use is reported as not
    // expired.
    outExpired = false;
    if (endpoint == nullptr) {
        ServerNetTools::ThrowNetError(VE_SRVR_NO_ENDPOINT);
        return ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
    }
    if (!endpoint->TryToUse())
        return VE_OK;
    outExpired = endpoint->IsPostponeTimedOut();
    return endpoint->UnUse();
}

VError VTCPSessionManager::_CheckPostponedConnections() {
    // Released after the lock, since the last release of an endpoint takes it out of the lists.
    StHeld<VTCPEndPoint> held;
    StTryLocker locker(fEndPointsLock);
    if (!locker)
        return VE_SRVR_LOCK_FAILED;
    VError result = VE_OK;
    // Endpoints going away (their count already 0) are passed over; they take themselves out.
    std::vector<VTCPEndPoint*> active;
    // Works on a copy of the list, because the loop below erases from fActive while it goes
    // through the endpoints.
    for (VTCPEndPoint* endpoint : fActive) {
        if (held.TryHold(endpoint))
            active.push_back(endpoint);
    }
    for (VTCPEndPoint* endpoint : active) {
        result = _HandleForIdleTimeOut(endpoint);
        if (result != VE_OK) {
            // It stays open and still counts itself as registered.
            _Erase(fActive, endpoint);
        } else if (endpoint->IsPostponed() && _Erase(fActive, endpoint)) {
            fPostponed.push_back(endpoint);
        }
    }
    // Copied only after the idle pass, so endpoints that were postponed a moment ago are checked
    // in the same round. They are then held twice and released twice.
    std::vector<VTCPEndPoint*> postponed;
    for (VTCPEndPoint* endpoint : fPostponed) {
        if (held.TryHold(endpoint))
            postponed.push_back(endpoint);
    }
    for (VTCPEndPoint* endpoint : postponed) {
        // An expired endpoint stays postponed until Use restores it or it is closed.
        bool expired = false;
        result = _HandleForPostponedTimeOut(endpoint, expired);
    }
    return result;
}

// ---- Server sessions -------------------------------------------------------------------------------------

VError VTCPSessionManager::StoreServerSession(VTCPServerSession* session) {
    if (session == nullptr)
        return ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
    {
        StTryLocker locker(fSessionsLock);
        if (!locker)
            return VE_SRVR_LOCK_FAILED;
        // From here on the reference belongs to the list; on the earlier returns it remains with
        // the caller.
        fSessions.push_back(session);
    }
    _Start();
    return VE_OK;
}

VTCPServerSession* VTCPSessionManager::RemoveServerSession(const VString& idText, VError& outError) {
    outError = VE_OK;
    StTryLocker locker(fSessionsLock);
    if (!locker) {
        outError = VE_SRVR_LOCK_FAILED;
        return nullptr;
    }
    for (auto it = fSessions.begin(); it != fSessions.end(); ++it) {
        if ((*it)->GetIDText().EqualToString(idText, false)) {
            // The pointer is copied before the erase invalidates the iterator. There is no
            // Release: the list's reference passes to the caller.
            VTCPServerSession* session = *it;
            fSessions.erase(it);
            return session;
        }
    }
    outError = VE_SRVR_SESSION_NOT_FOUND;
    return nullptr;
}

VError VTCPSessionManager::ReleaseServerSessions(const VUUID& id) {
    if (id.IsNull() || id.GetBuffer().IsZero())
        return VE_OK;
    StHeld<VTCPServerSession> released;
    StTryLocker locker(fSessionsLock);
    if (!locker)
        return VE_SRVR_LOCK_FAILED;
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        if ((*it)->GetID().GetBuffer() == id.GetBuffer()) {
            // Adopt without a Retain moves the list's own reference to the holder, which releases
            // it after the unlock.
            released.Adopt(*it);
            // The iterator advances only in the other branch, since erase already returns the next
            // element; two matching neighbours are thus both found.
            it = fSessions.erase(it);
        } else {
            ++it;
        }
    }
    return VE_OK;
}

VError VTCPSessionManager::ReleaseAllServerSessions() {
    std::vector<VTCPServerSession*> sessions;
    {
        StTryLocker locker(fSessionsLock);
        if (!locker)
            return VE_SRVR_LOCK_FAILED;
        // The swap empties the list at once, so the releases run without the lock. A session
        // stored meanwhile enters the new list and is not released here.
        sessions.swap(fSessions);
    }
    for (VTCPServerSession* session : sessions)
        session->Release();
    return VE_OK;
}

void VTCPSessionManager::_CheckServerSessions() {
    StHeld<VTCPServerSession> released;
    StTryLocker locker(fSessionsLock);
    if (!locker)
        return;
    for (auto it = fSessions.begin(); it != fSessions.end();) {
        if ((*it)->IsTimedOut()) {
            released.Adopt(*it);
            it = fSessions.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Keep-alive ------------------------------------------------------------------------------------------

VError VTCPSessionManager::AddForKeepAlive(VTCPEndPoint* endpoint, VTCPServerSession* session) {
    if (endpoint == nullptr || session == nullptr)
        return ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
    {
        StTryLocker locker(fKeepAliveLock);
        if (!locker)
            return VE_SRVR_LOCK_FAILED;
        // Tested under the same hold of the lock as the insertion, so two callers cannot both
        // enter the same id.
        if (fKeepAlive.count(endpoint->GetSimpleID()) != 0)
            return ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
        endpoint->Retain();
        session->Retain();
        // Counting starts at registration, so the first exchange waits for the session's full
        // keep-alive delay.
        session->_SetKeepAliveStart(VSystem::GetCurrentTime());
        fKeepAlive[endpoint->GetSimpleID()] = {endpoint, session};
    }
    _Start();
    return VE_OK;
}

bool VTCPSessionManager::_DropKeepAlive(VTCPEndPoint* endpoint) {
    KeepAliveEntry entry{};
    {
        StLocker locker(&fKeepAliveLock);
        auto found = fKeepAlive.find(endpoint->GetSimpleID());
        // The id alone is not enough: an entry under the same id that belongs to another endpoint
        // is left in place.
        if (found == fKeepAlive.end() || found->second.fEndPoint != endpoint)
            return false;
        entry = found->second;
        fKeepAlive.erase(found);
    }
    // Released after the unlock, since a last release may call back into the manager. The caller
    // needs a reference of its own if it goes on using the endpoint.
    entry.fSession->Release();
    entry.fEndPoint->Release();
    return true;
}

VError VTCPSessionManager::RemoveFromKeepAlive(VTCPEndPoint* endpoint) {
    if (endpoint == nullptr || !_DropKeepAlive(endpoint))
        return ServerNetTools::ThrowNetError(VE_SRVR_SESSION_NOT_FOUND);
    return VE_OK;
}

VError VTCPSessionManager::_HandleForKeepAlive(VTCPEndPoint* endpoint, VTCPServerSession* session) {
    if (endpoint == nullptr)
        return VE_SRVR_NO_ENDPOINT;
    if (session == nullptr)
        return VE_SRVR_INVALID_ARGUMENT;
    uint32_t requestLength = 0;
    const char* request = session->GetKeepAliveRequest(requestLength);
    if (request == nullptr || requestLength == 0)
        return VE_OK;
    uint32_t responseLength = 0;
    const char* response = session->GetKeepAliveResponse(responseLength);
    if (response == nullptr || responseLength == 0)
        return VE_OK;
    // Both modes are noted before they are changed, so that the connection can be given back to
    // its user as it was.
    const bool blocking = endpoint->IsBlocking();
    const bool selectIO = endpoint->IsSelectIO();
    if (selectIO)
        endpoint->SetIsSelectIO(false);
    if (blocking)
        endpoint->SetIsBlocking(false);
    // Clamped because the time-out is passed as a signed number: 0xFFFFFFFF becomes 0x7FFFFFFF
    // instead of turning negative.
    const auto timeout = int32_t(std::min<uint32_t>(fKeepAliveTimeout.load(), 0x7FFFFFFF));
    uint32_t length = requestLength;
    VError error = endpoint->WriteExactly(request, &length, timeout);
    if (error == VE_OK) {
        std::vector<char> answer(responseLength);
        // Set again because the write was given the address of the same variable and may have
        // changed it.
        length = responseLength;
        error = endpoint->ReadExactly(answer.data(), &length, timeout);
        // The answer must match byte for byte. A mismatch gives an error that _CheckKeepAlive does
        // not count as a lost connection, so the entry stays.
        if (error == VE_OK && std::memcmp(answer.data(), response, responseLength) != 0)
            error = VE_SRVR_KEEP_ALIVE_FAILED;
    }
    // Reached after a failed exchange too, so the modes are restored in every case.
    endpoint->SetIsBlocking(blocking);
    endpoint->SetIsSelectIO(selectIO);
    return error;
}

void VTCPSessionManager::_CheckKeepAlive() {
    std::vector<KeepAliveEntry> due;
    // These holders last until the function ends, so a due pair stays valid in the loop below even
    // if its entry is taken out meanwhile.
    StHeld<VTCPEndPoint> heldEndPoints;
    StHeld<VTCPServerSession> heldSessions;
    {
        StTryLocker locker(fKeepAliveLock);
        if (!locker)
            return;
        const uint32_t now = VSystem::GetCurrentTime();
        for (const auto& [id, entry] : fKeepAlive) {
            // With the default delay of 30000 and a start of 1000, the entry is skipped at 31000
            // and due at 31001. The start is not moved on after an exchange, so a due entry comes
            // up again in each later cycle.
            if (VSystem::_DeltaCount(entry.fSession->GetKeepAliveStart(), now) <= entry.fSession->GetKeepAliveDelay())
                continue;
            // A plain Retain is enough here: the table's own reference keeps the count above 0
            // while the lock is held.
            entry.fEndPoint->Retain();
            entry.fSession->Retain();
            heldEndPoints.Adopt(entry.fEndPoint);
            heldSessions.Adopt(entry.fSession);
            due.push_back(entry);
        }
    }
    // The exchanges run without the table's lock, so that registrations and an endpoint's close never wait for
    // them; an endpoint another task uses is passed over this time.
    for (const KeepAliveEntry& entry : due) {
        if (!entry.fEndPoint->TryToUse())
            continue;
        const VError error = _HandleForKeepAlive(entry.fEndPoint, entry.fSession);
        (void)entry.fEndPoint->UnUse();
        // Other errors leave the entry in place, and the exchange is tried again in the next
        // cycle.
        if (error == VE_SRVR_CONNECTION_LOST || error == VE_SRVR_CLOSED_BY_PEER)
            _DropKeepAlive(entry.fEndPoint);
    }
}

// ---- The task --------------------------------------------------------------------------------------------

void VTCPSessionManager::_Start() {
    StLocker locker(&fTaskLock);
    if (fTask != nullptr)
        return;
    if (fWakeEvent == nullptr) {
        fWakeEvent = new VSyncEvent();
        fTaskDone = new VSyncEvent();
    }
    auto* task = new (std::nothrow) VTask(this, 0, eTaskStylePreemptive, &VTCPSessionManager::Run);
    if (task == nullptr)
        return;
    task->SetName(VString("TCP Session Manager"));
    task->SetKind(kTaskKind);
    // Run finds the manager through this pointer, so it must be set before the task starts.
    task->SetKindData(this);
    // Clears signals left by an earlier Stop; otherwise the new task would wake at once, and the
    // next Stop would take the old signal for the end of this task.
    fWakeEvent->Reset();
    fTaskDone->Reset();
    // A caller that is not a task cannot start one: the next registration from a task will.
    if (!task->Run()) {
        // fTask is still null at this point, which is what lets a later registration try again.
        task->Release();
        return;
    }
    fTask = task;
}

void VTCPSessionManager::Stop() {
    (void)ReleaseAllServerSessions();
    VTask* task;
    {
        StLocker locker(&fTaskLock);
        task = std::exchange(fTask, nullptr);
    }
    if (task == nullptr)
        return;
    task->Kill();
    fWakeEvent->Unlock();
    // Stop called from the manager's own task must not wait, since it would be waiting for itself.
    if (VTask::GetCurrent() != task) {
        // A cycle ends within its exchanges' time-outs; then the thread itself ends.
        const auto limit = int32_t(std::min<uint64_t>(2ull * fKeepAliveTimeout.load() + kStopWaitFloorMs, 0x7FFFFFFF));
        // With the default time-out the limit is 2 * 10000 + 5000 = 25000 ms, after which Stop
        // goes on without the signal.
        fTaskDone->Lock(limit);
        const uint32_t start = VSystem::GetCurrentTime();
        // The signal comes shortly before the thread ends, so its state is polled every
        // millisecond, for about 2 seconds at most.
        while (task->GetState() != TS_DEAD && VSystem::_DeltaCount(start, VSystem::GetCurrentTime()) < kDeathWaitMs)
            VSystem::Delay(1);
    }
    task->Release();
}

int32_t VTCPSessionManager::Run(VTask* task) {
    auto* manager = task != nullptr ? static_cast<VTCPSessionManager*>(task->GetKindData()) : nullptr;
    if (manager == nullptr)
        return 0;
    // The events outlive the manager's own use of them until the signal is complete.
    VSyncEvent* done = manager->fTaskDone;
    // Keeps the event alive through Unlock even if the manager, woken by that signal, has already
    // released its own reference.
    done->Retain();
    manager->_DoRun(task);
    // From this signal on the manager may be gone, so only the local pointer is used.
    done->Unlock();
    done->Release();
    return 0;
}

void VTCPSessionManager::_DoRun(VTask* task) {
    VTask::ReleaseCurrentActivityToken();
    while (!task->IsDying()) {
        VTask::FlushErrors();
        // Returns at a wake-up or when the period is over; a new period set during the wait
        // applies from the next cycle.
        fWakeEvent->Lock(int32_t(std::min<uint32_t>(fPeriod.load(), 0x7FFFFFFF)));
        fWakeEvent->Reset();
        // Asked again after the wait, so a task woken by Stop or the destructor leaves without
        // starting the checks.
        if (task->IsDying())
            return;
        // Errors the checks raise are dropped at the start of the next cycle.
        (void)_CheckPostponedConnections();
        _CheckServerSessions();
        _CheckKeepAlive();
    }
}

} // namespace corv
