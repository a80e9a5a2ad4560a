// The select actions: a read into a caller's buffer and a watch with a callback.
#include "corvel/network/VTCPSelectAction.h"

#include "corvel/kernel/VSyncEvent.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/mac/XBsdSelectIO.h"

namespace corv {

// ---- The action ------------------------------------------------------------------------------------

VTCPSelectAction::VTCPSelectAction(int32_t socket) : fSocket(socket) {}

VTCPSelectAction::~VTCPSelectAction() = default;

// The start and the length are kept instead of an end time, so IsPastDeadline needs only one
// difference.
void VTCPSelectAction::SetDeadline(uint32_t timeoutMs) {
    fArmedAt = VSystem::GetCurrentTime();
    fTimeoutMs = timeoutMs;
}

bool VTCPSelectAction::IsPastDeadline(uint32_t now) const {
    // The limit itself is still in time: armed at 1000 with 250 ms, a read is not past its
    // deadline at 1250 but is at 1251.
    return fTimeoutMs != 0 && VSystem::_DeltaCount(fArmedAt, now) > fTimeoutMs;
}

bool VTCPSelectAction::_FindPendingError(int32_t& outError) const {
    return !XBsdSelectIO::GetPendingError(fSocket, outError) || outError != 0;
}

// Overwrites an earlier result without a test, so callers first make sure that the action is still
// active.
void VTCPSelectAction::_Finish(VError error, int32_t systemResult, int32_t systemError) {
    fError = error;
    fSystemResult = systemResult;
    fSystemError = systemError;
}

// ---- The read --------------------------------------------------------------------------------------

VTCPSelectReadAction::VTCPSelectReadAction(int32_t socket, VSslDelegate* delegate)
    : VTCPSelectAction(socket), fEvent(new VSyncEvent()), fDelegate(delegate) {}

VTCPSelectReadAction::~VTCPSelectReadAction() { fEvent->Release(); }

// The flag has its own lock because IsProcessed may be called without the handler's lock.
bool VTCPSelectReadAction::_IsPending() const {
    StLocker locker(&fFlagLock);
    return !fProcessed;
}

bool VTCPSelectReadAction::IsWaiting() const { return IsActive() && _IsPending(); }

bool VTCPSelectReadAction::HasBufferedInput() const {
    return fDelegate != nullptr && IsWaiting() && fDelegate->GetBufferedDataLen() > 0;
}

void VTCPSelectReadAction::Arm(char* buffer, uint32_t* ioLength, uint32_t timeoutMs) {
    fBuffer = buffer;
    fLength = ioLength;
    SetDeadline(timeoutMs);
    // Comes last: it makes the read pending, and a pending read must already have its buffer,
    // length and deadline. It also resets the event, so the signal of an earlier read cannot end
    // the new wait.
    SetProcessed(false);
}

// Requires a pending read, since fLength is null otherwise. The count is stored first because _End
// drops the pointer.
void VTCPSelectReadAction::_Complete(uint32_t count, VError error, int32_t systemResult, int32_t systemError) {
    *fLength = count;
    _End(error, systemResult, systemError);
}

void VTCPSelectReadAction::_End(VError error, int32_t systemResult, int32_t systemError) {
    // A success leaves the error at VE_OK, so the action stays active and can be armed again.
    if (error != VE_OK)
        _Finish(error, systemResult, systemError);
    // Nothing of the caller's is touched once the read is complete.
    fBuffer = nullptr;
    fLength = nullptr;
    // Signalled last: the woken caller reads the error and system facts without the handler's
    // lock.
    NotifyActionComplete();
}

void VTCPSelectReadAction::DoAction() {
    if (!IsWaiting())
        return;
    if (fDelegate != nullptr) {
        // A copy, so that a read that would block leaves the caller's length, still the capacity
        // for the next try, unchanged.
        uint32_t count = *fLength;
        const VError read = fDelegate->Read(fBuffer, &count);
        // The TLS layer may need more of a record first: the read stays pending.
        if (read == VE_SRVR_WOULD_BLOCK)
            return;
        if (read == VE_OK && count > 0)
            _Complete(count, VE_OK, 0, 0);
        else
            _Complete(0, VE_SRVR_CONNECTION_LOST, 0, 0);
        return;
    }
    int err = 0;
    // One receive ends the read, even a short one: with a capacity of 4096 and 512 bytes there,
    // the caller gets 512. Read does not arm a length of 0, so a result of 0 means the peer
    // closed.
    const int32_t received = XBsdSelectIO::Receive(GetSocket(), fBuffer, *fLength, err);
    if (received > 0)
        _Complete(uint32_t(received), VE_OK, 0, 0);
    else if (received == 0)
        _Complete(0, VE_SRVR_CONNECTION_LOST, 0, 0);
    else if (!XBsdSelectIO::IsRetryable(err))
        _Complete(0, VE_SRVR_READ_FAILED, received, err);
}

void VTCPSelectReadAction::HandleError() {
    if (!IsWaiting())
        return;
    int32_t pending = 0;
    // When a wait fails, the handler calls this for every action; a read whose socket has no error
    // stays pending.
    if (_FindPendingError(pending))
        _Complete(0, VE_SRVR_READ_FAILED, -1, pending);
}

void VTCPSelectReadAction::Abort(VError error) {
    // Without a pending read there is no caller's length to write and nobody to wake, so only the
    // error is stored.
    if (_IsPending())
        _Complete(0, error, 0, 0);
    else
        _Finish(error, 0, 0);
}

void VTCPSelectReadAction::Expire() {
    if (_IsPending())
        _End(VE_SRVR_READ_TIMEOUT, 0, 0);
    else
        _Finish(VE_SRVR_READ_TIMEOUT, 0, 0);
}

bool VTCPSelectReadAction::IsProcessed() {
    // Tested before the yield, so the answer may be out of date when the caller gets it.
    const bool processed = _IsPending() == false;
    VTaskMgr::YieldNow();
    return processed;
}

// Passing true does not signal the event; NotifyActionComplete does that.
void VTCPSelectReadAction::SetProcessed(bool processed) {
    StLocker locker(&fFlagLock);
    fProcessed = processed;
    if (!processed)
        fEvent->Reset();
}

void VTCPSelectReadAction::WaitForAction() { fEvent->Lock(); }

void VTCPSelectReadAction::NotifyActionComplete() {
    {
        StLocker locker(&fFlagLock);
        fProcessed = true;
    }
    fEvent->Unlock();
    VTaskMgr::YieldNow();
}

// ---- The watch -------------------------------------------------------------------------------------

VTCPSelectWatchAction::VTCPSelectWatchAction(int32_t socket, VTCPEndPoint* endpoint, void* data,
                                             TCPSelectWatchCallback callback)
    : VTCPSelectAction(socket), fEndPoint(endpoint), fData(data), fCallback(callback) {
    if (fEndPoint != nullptr)
        fEndPoint->Retain();
}

VTCPSelectWatchAction::~VTCPSelectWatchAction() {
    if (fEndPoint != nullptr)
        fEndPoint->Release();
}

bool VTCPSelectWatchAction::TriggerReadCallback(int32_t error) {
    // A null callback counts as the answer false, so the first readable event finishes such a
    // watch.
    return fCallback != nullptr && fCallback(GetSocket(), fEndPoint, fData, error);
}

void VTCPSelectWatchAction::DoAction() {
    if (IsActive() && !TriggerReadCallback(0))
        _Finish(VE_SRVR_READ_FAILED, 0, 0);
}

void VTCPSelectWatchAction::HandleError() {
    if (!IsActive())
        return;
    int32_t pending = 0;
    if (!_FindPendingError(pending))
        return;
    // Finished before the callback runs, so this is the handler's last call to it and its answer
    // is ignored.
    _Finish(VE_SRVR_READ_FAILED, -1, pending);
    TriggerReadCallback(pending);
}

} // namespace corv
