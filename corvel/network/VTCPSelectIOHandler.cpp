// VTCPSelectIOHandler: registration, reads and the wait loop of a select I/O handler.
#include "corvel/network/VTCPSelectIOHandler.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"

#include <cerrno>

namespace corv {

namespace {

/// The longest wait of one cycle.
constexpr int32_t kCycleMs = 100;
/// The pause of a new handler's task before its first cycle.
constexpr int32_t kStartPauseMs = 500;

VTCPSelectReadAction* AsRead(VTCPSelectAction* action) {
    return action != nullptr && action->GetType() == VTCPSelectAction::eTypeRead
               ? static_cast<VTCPSelectReadAction*>(action)
               : nullptr;
}

bool IsSingleProcessor() {
    static const bool single = VSystem::GetNumberOfProcessors() <= 1;
    return single;
}

} // namespace

CTCPSelectIOHandler::~CTCPSelectIOHandler() = default;

VTCPSelectIOHandler::VTCPSelectIOHandler() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {
    SetName(VString("ServerNet select I/O handler"));
}

VTCPSelectIOHandler::~VTCPSelectIOHandler() { ReleaseActions(); }

void VTCPSelectIOHandler::ReleaseActions() {
    // Released after the lock: a watch may hold the last reference of its endpoint.
    std::vector<VRefPtr<VTCPSelectAction>> actions;
    {
        StLocker locker(&fLock);
        _AbortPendingReads(VE_SRVR_CONNECTION_LOST);
        actions.swap(fActions);
    }
}

// ---- Registration ----------------------------------------------------------------------------------

VTCPSelectAction* VTCPSelectIOHandler::_Find(int32_t socket) const {
    for (const VRefPtr<VTCPSelectAction>& action : fActions) {
        if (action->GetSocket() == socket)
            return action.Get();
    }
    return nullptr;
}

int32_t VTCPSelectIOHandler::_CountActive() const {
    int32_t count = 0;
    for (const VRefPtr<VTCPSelectAction>& action : fActions)
        count += action->IsActive() ? 1 : 0;
    return count;
}

template <class Make> VError VTCPSelectIOHandler::_Add(int32_t socket, VError alreadyThere, Make make) {
    if (socket < 0)
        return VE_SRVR_ENDPOINT_UNUSABLE;
    {
        StLocker locker(&fLock);
        if (fStopped || GetState() >= TS_DEAD)
            return VE_SRVR_HANDLER_FULL;
        if (_Find(socket) != nullptr)
            return alreadyThere;
        if (_CountActive() >= kMaxActiveActions)
            return VE_SRVR_HANDLER_FULL;
        VRefPtr<VTCPSelectAction> action;
        action.Adopt(make());
        fActions.push_back(std::move(action));
    }
    // The wait in progress does not know the socket yet.
    fPoller.WakeUp();
    return VE_OK;
}

VError VTCPSelectIOHandler::AddSocketForReading(int32_t socket, VSslDelegate* delegate) {
    return _Add(socket, VE_SRVR_ALREADY_REGISTERED_FOR_READING,
                [&] { return new VTCPSelectReadAction(socket, delegate); });
}

VError VTCPSelectIOHandler::AddSocketForWatching(int32_t socket, VTCPEndPoint* endpoint, void* data,
                                                 TCPSelectWatchCallback callback) {
    return _Add(socket, VE_SRVR_ALREADY_WATCHED,
                [&] { return new VTCPSelectWatchAction(socket, endpoint, data, callback); });
}

VError VTCPSelectIOHandler::_Remove(int32_t socket) {
    // Released after the lock, so that what the action holds goes without it (unless the caller is a
    // callback of this handler, which holds the lock already).
    VRefPtr<VTCPSelectAction> removed;
    {
        StLocker locker(&fLock);
        for (auto it = fActions.begin(); it != fActions.end(); ++it) {
            if ((*it)->GetSocket() != socket)
                continue;
            removed = std::move(*it);
            fActions.erase(it);
            break;
        }
        if (!removed)
            return VE_SRVR_NOT_REGISTERED;
        removed->_SetWaitSlot(0, -1);
        if (VTCPSelectReadAction* read = AsRead(removed.Get()); read != nullptr && read->IsWaiting())
            read->Abort(VE_SRVR_CONNECTION_LOST);
    }
    fPoller.WakeUp();
    return VE_OK;
}

VError VTCPSelectIOHandler::RemoveSocketForReading(int32_t socket) { return _Remove(socket); }

VError VTCPSelectIOHandler::RemoveSocketForWatching(int32_t socket) { return _Remove(socket); }

int32_t VTCPSelectIOHandler::GetActiveReadCount() {
    StLocker locker(&fLock);
    return _CountActive();
}

// ---- Reads -----------------------------------------------------------------------------------------

VError VTCPSelectIOHandler::Read(int32_t socket, char* buffer, uint32_t* ioLength, int32_t* outSystemResult,
                                 int32_t* outSystemError, uint32_t timeoutMs) {
    if (ioLength == nullptr || (buffer == nullptr && *ioLength > 0))
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    VRefPtr<VTCPSelectReadAction> action;
    bool armed = false;
    {
        StLocker locker(&fLock);
        VTCPSelectReadAction* read = AsRead(_Find(socket));
        if (read == nullptr)
            return VE_SRVR_NOT_REGISTERED;
        if (read->IsWaiting())
            return VE_SRVR_ALREADY_REGISTERED_FOR_READING;
        action.Set(read);
        // A handler whose loop does not run would never end the read.
        if (read->IsActive() && (fStopped || GetState() == TS_CREATED || GetState() >= TS_DEAD))
            read->Abort(VE_SRVR_CONNECTION_LOST);
        if (read->IsActive()) {
            if (*ioLength == 0)
                return VE_OK;
            read->Arm(buffer, ioLength, timeoutMs);
            armed = true;
        }
    }
    // The action is finished, or armed and then changed by others only until its event is signalled.
    if (armed) {
        fPoller.WakeUp();
        action->WaitForAction();
    }
    const VError error = action->GetError();
    if (error != VE_OK) {
        // A time-out leaves the length as the caller gave it; every other end reports that nothing was read.
        if (error != VE_SRVR_READ_TIMEOUT)
            *ioLength = 0;
        if (outSystemResult != nullptr)
            *outSystemResult = action->GetSystemResult();
        if (outSystemError != nullptr)
            *outSystemError = action->GetSystemError();
    }
    return error;
}

void VTCPSelectIOHandler::_AbortPendingReads(VError error) {
    for (const VRefPtr<VTCPSelectAction>& action : fActions) {
        if (VTCPSelectReadAction* read = AsRead(action.Get()); read != nullptr && read->IsWaiting())
            read->Abort(error);
    }
}

// ---- The task --------------------------------------------------------------------------------------

void VTCPSelectIOHandler::Stop() {
    Kill();
    WakeUp();
    fPoller.WakeUp();
}

void VTCPSelectIOHandler::DoInit() {
    VTask::Sleep(kStartPauseMs);
    VTask::ReleaseCurrentActivityToken();
}

bool VTCPSelectIOHandler::DoRun() {
    while (!IsDying()) {
        // Errors pushed while actions are served do not outlive their cycle.
        StErrorContextInstaller cycleErrors(false, false);
        _Cycle();
    }
    return true;
}

void VTCPSelectIOHandler::DoDeInit() {
    StLocker locker(&fLock);
    fStopped = true;
    _AbortPendingReads(VE_SRVR_CONNECTION_LOST);
}

void VTCPSelectIOHandler::_Cycle() {
    int32_t active = 0;
    int32_t timeoutMs = kCycleMs;
    uint64_t wait;
    {
        StLocker locker(&fLock);
        wait = ++fWaitCount;
        fEntries.clear();
        const uint32_t now = VSystem::GetCurrentTime();
        for (const VRefPtr<VTCPSelectAction>& action : fActions) {
            if (!action->IsActive())
                continue;
            if (VTCPSelectReadAction* read = AsRead(action.Get()); read != nullptr && read->IsWaiting()) {
                if (read->IsPastDeadline(now)) {
                    read->Expire();
                    continue;
                }
                // Decrypted bytes already there: no wait would announce them.
                if (read->HasBufferedInput())
                    timeoutMs = 0;
            }
            ++active;
            if (action->IsWaiting()) {
                action->_SetWaitSlot(wait, int32_t(fEntries.size()));
                fEntries.push_back({action->GetSocket(), XBsdSelectIO::eNothing});
            }
        }
    }
    int err = 0;
    const int32_t ready = fPoller.Wait(fEntries, timeoutMs, err);
    if (active == 0 || (ready == 0 && timeoutMs != 0) || (ready < 0 && err == EINTR))
        return;
    // A copy: a callback may add or remove actions; a removed one loses its slot and is passed over. It is
    // released after the lock, since a removed watch may hold the last reference of its endpoint.
    std::vector<VRefPtr<VTCPSelectAction>> actions;
    {
        StLocker locker(&fLock);
        if (ready > 0)
            fCycleCount.fetch_add(1);
        actions = fActions;
        for (const VRefPtr<VTCPSelectAction>& action : actions) {
            if (ready < 0) {
                action->HandleError();
                continue;
            }
            const int32_t slot = action->_GetWaitSlot(wait);
            const uint8_t readiness = slot >= 0 ? fEntries[size_t(slot)].readiness : uint8_t(XBsdSelectIO::eNothing);
            const VTCPSelectReadAction* read = AsRead(action.Get());
            if ((readiness & XBsdSelectIO::eInvalid) != 0)
                action->HandleError();
            else if ((readiness & XBsdSelectIO::eReadable) != 0 || (read != nullptr && read->HasBufferedInput()))
                action->DoAction();
        }
    }
    if (IsSingleProcessor())
        VTaskMgr::YieldNow();
}

} // namespace corv
