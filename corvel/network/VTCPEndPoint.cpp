// VTCPEndPoint: reads and writes with time-outs, select I/O mode, read notifications, TLS promotion, closing,
// and the postpone and restore cycle; the client factory.
#include "corvel/network/VTCPEndPoint.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/ITCPEndPointManager.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPSelectIOHandler.h"
#include "corvel/network/VTCPSelectIOPool.h"
#include "corvel/network/internal/VTCPEndPointTrace.h"
#include "corvel/network/mac/XBsdSelectIO.h"
#include "corvel/network/mac/XBsdTCPSocket.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace corv {

namespace {

/// The wait of a select-mode read before it hands the wait to the reactor.
constexpr int32_t kSelectWaitMs = 100;
/// The first pause of a restore that failed lies in [kRetryFloorMs, 29000]; the retries stop once the pause would
/// pass kRetryLimitMs.
constexpr int32_t kRetryFloorMs = 5000;
constexpr int32_t kRetryLimitMs = 179999;

uint32_t Now() { return VSystem::GetCurrentTime(); }

int32_t ElapsedSince(uint32_t start) { return int32_t(VSystem::_DeltaCount(start, Now())); }

/// The current UTC time as VTime's millisecond count.
int64_t UTCMilliseconds() {
    // Idle and postpone times are kept on this clock, while waits and transfer times use the
    // system's millisecond counter from Now. Values of the two must not be mixed.
    VTime now;
    VTime::Now(now);
    return now.GetMilliseconds();
}

VString Decimal(int64_t value) {
    VString text;
    text.FromLong8(value);
    return text;
}

/// A restore pause step: `random` modulo `range` seconds, at least kRetryFloorMs.
int32_t RetryStep(int32_t range) {
    // With a range of 30, a random 63 leaves 3, which makes 3000 ms and is lifted to 8000; a
    // random 35 leaves 5, and its 5000 ms stay as they are.
    const int32_t step = (VSystem::Random(true) % range) * 1000;
    return step < kRetryFloorMs ? step + kRetryFloorMs : step;
}

/// Stores `value`, retained, in `slot` under `lock`, and releases what the slot held once the lock is left.
template <class T> void ReplaceRetained(std::mutex& lock, T*& slot, T* value) {
    // Retaining the new value first keeps the object alive when the slot already holds that same
    // value.
    if (value != nullptr)
        value->Retain();
    T* old;
    {
        std::lock_guard<std::mutex> guard(lock);
        old = std::exchange(slot, value);
    }
    // The last Release runs a destructor, which may need the same mutex or take long, so it must
    // not happen inside the guarded block.
    if (old != nullptr)
        old->Release();
}

/// What `slot` holds, read under `lock` and retained for the caller, or null.
template <class T> T* RetainUnder(std::mutex& lock, T* const& slot) {
    // The retain happens while the lock is held. Otherwise ReplaceRetained could release the
    // object between the moment it is read and the moment it is retained.
    std::lock_guard<std::mutex> guard(lock);
    if (slot != nullptr)
        slot->Retain();
    return slot;
}

} // namespace

// ---- Read notifications ----------------------------------------------------------------------------------

VReadNotificationMessage::VReadNotificationMessage(VMessage* message) : fMessage(message), fTask(VTask::GetCurrent()) {
    if (fMessage != nullptr)
        fMessage->Retain();
    // The task that makes the holder is the one that later gets the notifications. SetMessage
    // replaces the message alone, so the target task stays the same for the holder's whole life.
    if (fTask != nullptr)
        fTask->Retain();
}

VReadNotificationMessage::~VReadNotificationMessage() {
    if (fMessage != nullptr)
        fMessage->Release();
    if (fTask != nullptr)
        fTask->Release();
}

void VReadNotificationMessage::SetMessage(VMessage* message) { ReplaceRetained(fLock, fMessage, message); }

VMessage* VReadNotificationMessage::RetainMessage() const { return RetainUnder(fLock, fMessage); }

// The message retains the endpoint because it is executed later, in another task's queue, when the
// poster may have let go of the endpoint.
ReadNotificationMessage::ReadNotificationMessage(VTCPEndPoint* endpoint) : fEndPoint(endpoint) {
    if (fEndPoint != nullptr)
        fEndPoint->Retain();
}

ReadNotificationMessage::~ReadNotificationMessage() {
    if (fEndPoint != nullptr)
        fEndPoint->Release();
}

uint32_t ReadNotificationMessage::GetCoalescingSignature() const { return kSERVER_NET_SIGNATURE; }

bool ReadNotificationMessage::DoCoalesce(VMessage*) { return false; }

// This is the message posted when the watcher gave none of its own. It consumes no input: it
// writes a trace record, and with tracing off it does nothing.
void ReadNotificationMessage::DoExecute() {
    VTCPEndPointTrace trace("ReadNotificationMessage::DoExecute");
    if (!trace)
        return;
    trace.PutAddresses(fEndPoint);
    trace.PutModes(fEndPoint);
    trace.Log();
}

// ---- Counting the operations on the socket ---------------------------------------------------------------

class VTCPEndPoint::StIO {
public:
    // Scopes may nest, and each adds its own count: _TracedTransfer holds one while DoRead takes
    // another. If a close begins between the two, the inner scope is refused, while the outer one
    // still keeps the socket from being deleted.
    explicit StIO(VTCPEndPoint* endpoint) : fEndPoint(endpoint), fEntered(endpoint->_EnterIO()) {}
    ~StIO() {
        // A refused scope added nothing to the count, so it must not take anything off either.
        if (fEntered)
            fEndPoint->_LeaveIO();
    }
    StIO(const StIO&) = delete;
    StIO& operator=(const StIO&) = delete;

    /// There is a socket, and it stays until the scope ends.
    explicit operator bool() const { return fEntered; }

private:
    VTCPEndPoint* fEndPoint;
    bool fEntered;
};

// The test and the increment share the mutex under which _DropSocket sets fClosing. No operation
// can thus start once a close has begun, and the count that the close waits on can only fall.
bool VTCPEndPoint::_EnterIO() {
    std::lock_guard<std::mutex> lock(fStateMutex);
    if (fClosing || fSocket.load() == nullptr)
        return false;
    ++fIOCount;
    return true;
}

// The last operation to leave wakes a waiting close. Without a close nobody waits on the
// condition, so no notification is sent.
void VTCPEndPoint::_LeaveIO() {
    std::lock_guard<std::mutex> lock(fStateMutex);
    if (--fIOCount == 0 && fClosing)
        fIOEnded.notify_all();
}

// ---- Construction ----------------------------------------------------------------------------------------

VTCPEndPoint::VTCPEndPoint(XBsdTCPSocket* socket) { _Init(socket, nullptr); }

VTCPEndPoint::VTCPEndPoint(XBsdTCPSocket* socket, VTCPSelectIOPool* pool) { _Init(socket, pool); }

// The endpoint takes the socket over and deletes it when it is dropped, but it shares the pool and
// so retains it. A null socket is allowed and gives an endpoint that refuses transfers until
// AttachSocket.
void VTCPEndPoint::_Init(XBsdTCPSocket* socket, VTCPSelectIOPool* pool) {
    VTCPEndPointFactory::GenerateSessionID(fSessionID);
    fSocket.store(socket);
    if (socket != nullptr) {
        fSocketFD.store(socket->GetRawSocket());
        fIP = socket->GetIP();
        fPort = socket->GetPort();
        fIsSSL.store(socket->IsSSL());
        // A socket promoted before the endpoint existed brings its TLS side along; the endpoint
        // owns that delegate from here and deletes it when the socket is dropped.
        if (socket->IsSSL())
            fSSLDelegate.store(socket->CreateAndGetSSLDelegate());
    }
    fSimpleID = ServerNetTools::GetNextSimpleID();
    fLastInputTime.store(Now());
    // The clamp matters because the field is unsigned: a setting of -1 would otherwise turn into
    // 4294967295 ms, and select-mode reads would practically never reach the reactor.
    fSelectIODelay.store(uint32_t(std::max<int32_t>(0, ServerNetTools::GetSelectIODelay())));
    if (pool != nullptr)
        pool->Retain();
    fPool.store(pool);
}

VTCPEndPoint::~VTCPEndPoint() {
    (void)Close();
    // Close left nothing of the socket; a delegate attached after it is still the endpoint's.
    delete fSSLDelegate.exchange(nullptr);
    // The pool is let go after Close, because closing may still have to take the socket out of one
    // of its handlers.
    if (VTCPSelectIOPool* pool = fPool.exchange(nullptr))
        pool->Release();
    if (fRegistered.load())
        (void)ITCPEndPointManager::Get()->Remove(this);
    // A holder is still here when NotifyReadWithMessage made one but the watch could not be
    // registered; the paths that end a watch take it out themselves.
    if (fHolder != nullptr)
        fHolder->Release();
}

// ---- Modes -----------------------------------------------------------------------------------------------

void VTCPEndPoint::SetIsBlocking(bool blocking) {
    fIsBlocking.store(blocking);
    // In select mode the wish is recorded but the socket stays non-blocking, since the reactor
    // depends on that. To make the socket really blocking, select mode has to be left first.
    if (blocking && fIsSelectIO.load())
        return;
    StIO io(this);
    if (io)
        (void)fSocket.load()->SetBlocking(blocking);
}

void VTCPEndPoint::SetIsSelectIO(bool selectIO) {
    if (selectIO == fIsSelectIO.load())
        return;
    // Leaving select mode changes the flag alone. The socket remains non-blocking until
    // SetIsBlocking(true) is called.
    if (!selectIO) {
        fIsSelectIO.store(false);
        return;
    }
    // Without a pool there is no reactor to wait in, so the request is dropped silently. The pool
    // must be set before this mode is switched on.
    if (fPool.load() == nullptr)
        return;
    // The socket is made non-blocking before the flag goes up, so that no read takes the
    // select-mode path with a socket that could block.
    SetIsBlocking(false);
    fIsSelectIO.store(true);
}

void VTCPEndPoint::SetSelectIOPool(VTCPSelectIOPool* pool) {
    // The new pool is retained before the old one is released, which makes setting the same pool
    // again harmless to its reference count.
    if (pool != nullptr)
        pool->Retain();
    if (VTCPSelectIOPool* old = fPool.exchange(pool))
        old->Release();
}

VError VTCPEndPoint::SetNoDelay(bool noDelay) {
    StIO io(this);
    if (!io)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    return fSocket.load()->SetNoDelay(noDelay);
}

// ---- The public reads and writes -------------------------------------------------------------------------

VError VTCPEndPoint::Read(void* buffer, uint32_t* ioLength) { return ReadWithTimeout(buffer, ioLength, 0); }

// A time-out of 0 picks the untimed transfer, so whether the call waits depends on the socket's
// blocking mode.
VError VTCPEndPoint::Write(const void* buffer, uint32_t* ioLength) { return WriteWithTimeout(buffer, ioLength, 0); }

VError VTCPEndPoint::ReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    return _TracedTransfer(true, buffer, ioLength, timeoutMs);
}

VError VTCPEndPoint::WriteWithTimeout(const void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    // The const is cast away so that reads and writes can share one path; on the writing side the
    // bytes are passed on as const again and are not changed.
    return _TracedTransfer(false, const_cast<void*>(buffer), ioLength, timeoutMs);
}

VError VTCPEndPoint::ReadExactly(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    return _TracedExactTransfer(true, buffer, ioLength, timeoutMs);
}

VError VTCPEndPoint::WriteExactly(const void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    return _TracedExactTransfer(false, const_cast<void*>(buffer), ioLength, timeoutMs);
}

void VTCPEndPoint::_TraceTransferBefore(VTCPEndPointTrace& trace, const uint32_t* ioLength, int32_t timeoutMs,
                                        bool exact) {
    trace.PutAddresses(this);
    trace.PutAsked(ioLength);
    // The record of an exact transfer has the time-out before the modes, and the other record has
    // it after them, hence the two tests.
    if (exact)
        trace.PutTimeout(timeoutMs);
    trace.PutModes(this);
    if (!exact)
        trace.PutTimeout(timeoutMs);
}

VError VTCPEndPoint::_TracedTransfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    // Keeps the socket's descriptor stable for the record.
    StIO io(this);
    const char* message = reading ? "VTCPEndPoint::Read" : "VTCPEndPoint::Write";
    VTCPEndPointTrace trace(message);
    if (trace)
        _TraceTransferBefore(trace, ioLength, timeoutMs, false);
    int32_t spent = 0;
    const VError error =
        reading ? DoRead(buffer, ioLength, timeoutMs, &spent) : DoWrite(buffer, ioLength, timeoutMs, &spent);
    if (trace) {
        if (reading)
            trace.PutReceived(ioLength);
        else
            trace.PutSent(ioLength);
        if (timeoutMs > 0)
            trace.PutSpent(spent);
        trace.PutError(error);
        trace.Log();
    }
    // By now the length is what the transfer left there and no longer what was asked for, so the
    // dump follows the result. It is called whether or not a trace record was opened.
    if (ioLength != nullptr)
        VTCPEndPointTrace::Dump(this, message, buffer, *ioLength);
    return error;
}

VError VTCPEndPoint::_TracedExactTransfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    StIO io(this);
    VTCPEndPointTrace trace(reading ? "VTCPEndPoint::ReadExactly" : "VTCPEndPoint::WriteExactly");
    if (trace)
        _TraceTransferBefore(trace, ioLength, timeoutMs, true);
    // Without a time-out a non-blocking socket is made blocking for the call; in select mode a read keeps its mode.
    bool switched = false;
    // The scope is tested first because there may be no socket to ask. The switch is remembered
    // only if it worked, so the mode is put back below exactly when this call changed it.
    if (io && timeoutMs <= 0 && (!reading || !fIsSelectIO.load()) && !fSocket.load()->IsBlocking())
        switched = fSocket.load()->SetBlocking(true) == VE_OK;
    const VError error =
        reading ? DoReadExactly(buffer, ioLength, timeoutMs) : DoWriteExactly(buffer, ioLength, timeoutMs);
    // The socket pointer still holds here: `switched` implies that the scope above was entered,
    // and a close waits until that scope ends.
    if (switched)
        (void)fSocket.load()->SetBlocking(false);
    if (trace) {
        trace.PutError(error);
        if (reading)
            trace.PutReceived(ioLength);
        else
            trace.PutSent(ioLength);
        trace.Log();
    }
    if (ioLength != nullptr)
        VTCPEndPointTrace::Dump(this, reading ? "ReadExactly" : "VTCPEndPoint::WriteExactly", buffer, *ioLength);
    return error;
}

// ---- The I/O hooks ---------------------------------------------------------------------------------------
//
// | precondition or result        | DoRead | DoReadExactly | DoWrite | DoWriteExactly |
// | no socket                     | 16 r   | 16 r          | 16 r    | 16 r           |
// | time-out < 0, (exact) no len. | corv 3 r                                           |
// | force-closed                  | 1      | 1             | 2       | 2              |
// | ('srvr', 50) time-out         | 17     | 17            | 18      | 18             |
// | ('srvr', 51) socket gone      | 3 r    | 3 r           | 3 r     | 3 r            |
// | ('srvr', 52) would block      | 5      | 1 r           | 5       | 2 r            |
// | ('srvr', 59) peer closed      | 23     | 23            | 2 r     | 2 r            |
// | any other error               | 1 r    | 1 r           | 2 r     | 2 r            |
// (r: reported, that is pushed and signalled.) An operation woken because the socket is being taken away fails with
// ('srvr', 3) reported, and one woken by a force-close with the force-closed code: neither hands back a count.

VError VTCPEndPoint::_MapResult(VError result, bool reading, bool exact) {
    // Time-outs, the peer's close of a read and the would block of a plain transfer are expected
    // outcomes and come back without a report. Everything else that failed goes through
    // ReportError, so that it is pushed and may reach the critical error handler.
    const VError failed = reading ? VE_SRVR_READ_FAILED : VE_SRVR_WRITE_FAILED;
    switch (result) {
    case VE_OK:
        return VE_OK;
    case VE_SRVR_TIMEOUT:
        return reading ? VE_SRVR_READ_TIMEOUT : VE_SRVR_WRITE_TIMEOUT;
    case VE_SRVR_SOCKET_GONE:
        return ReportError(VE_SRVR_CONNECTION_LOST, true, true);
    case VE_SRVR_WOULD_BLOCK:
        // A plain transfer may be tried again later, but an exact one has promised all its bytes,
        // so having to stop halfway counts as a failure.
        return exact ? ReportError(failed, true, true) : VE_SRVR_ENDPOINT_WOULD_BLOCK;
    case VE_SRVR_PEER_CLOSED:
        return reading ? VE_SRVR_CLOSED_BY_PEER : ReportError(failed, true, true);
    default:
        return ReportError(failed, true, true);
    }
}

VError VTCPEndPoint::_CheckPreconditions(const StIO& io, uint32_t* ioLength, int32_t timeoutMs, bool reading,
                                         bool exact) {
    // The first refusal wins: a missing socket hides a negative time-out, and a bad argument hides
    // a force-close. The force-closed code is not reported, because the endpoint's own side asked
    // for it.
    VError refused = VE_OK;
    if (!io)
        refused = ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    else if (timeoutMs < 0 || (exact && ioLength == nullptr))
        refused = ReportError(VE_NET_INVALID_ARGUMENT, true, true);
    else if (fForceClosed.load())
        refused = reading ? VE_SRVR_READ_FAILED : VE_SRVR_WRITE_FAILED;
    // A refused transfer moved nothing.
    if (refused != VE_OK && ioLength != nullptr)
        *ioLength = 0;
    return refused;
}

VError VTCPEndPoint::_Transfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                               int32_t* outElapsedMs) {
    // The caller must hold an StIO scope. It keeps both pointers valid until the transfer returns,
    // which is why the socket is not tested for null here.
    XBsdTCPSocket* socket = fSocket.load();
    VSslDelegate* delegate = fSSLDelegate.load();
    if (outElapsedMs != nullptr)
        *outElapsedMs = 0;
    // Four ways lead out of here: timed or untimed, through TLS or straight to the socket. They
    // return the lower layer's codes, which the callers translate with _MapResult.
    if (timeoutMs > 0) {
        if (delegate != nullptr)
            return reading ? _DoSslReadWithTimeout(buffer, ioLength, timeoutMs, outElapsedMs)
                           : _DoSslWriteWithTimeout(buffer, ioLength, timeoutMs, outElapsedMs);
        return reading ? socket->ReadWithTimeout(buffer, ioLength, timeoutMs, outElapsedMs)
                       : socket->WriteWithTimeout(buffer, ioLength, timeoutMs, outElapsedMs);
    }
    if (delegate != nullptr)
        return reading ? delegate->Read(buffer, ioLength) : delegate->Write(buffer, ioLength);
    return reading ? socket->Read(buffer, ioLength) : socket->Write(buffer, ioLength);
}

VError VTCPEndPoint::DoRead(void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs) {
    StIO io(this);
    const VError refused = _CheckPreconditions(io, ioLength, timeoutMs, true, false);
    if (refused != VE_OK)
        return refused;
    // An endpoint that is being watched is already registered with the reactor, so its reads go
    // straight to the socket or the TLS layer instead of registering a second time.
    if (fIsSelectIO.load() && !IsWatching()) {
        if (ioLength == nullptr)
            return ReportError(VE_NET_INVALID_ARGUMENT, true, true);
        const uint32_t start = Now();
        // Each attempt overwrites the length with its count, so the request is kept for the
        // repeats.
        const uint32_t asked = *ioLength;
        VError error = _Read_SelectIO(buffer, ioLength, timeoutMs);
        int32_t elapsed = ElapsedSince(start);
        if (outElapsedMs != nullptr)
            *outElapsedMs = elapsed;
        // Without TLS a would block goes back to the caller at once. With TLS the bytes that
        // arrived may not have completed a record, so another try can succeed.
        if (error != VE_SRVR_ENDPOINT_WOULD_BLOCK || fSSLDelegate.load() == nullptr)
            return error;
        // The TLS layer may have taken a partial record: the read goes on while time is left.
        while (elapsed < timeoutMs) {
            *ioLength = asked;
            // The next try gets what is left: with 1000 ms in all and 400 ms gone it may use 600.
            // With a time-out of 0 the loop is not entered.
            error = _Read_SelectIO(buffer, ioLength, timeoutMs - elapsed);
            elapsed = ElapsedSince(start);
            if (outElapsedMs != nullptr)
                *outElapsedMs = elapsed;
            if (error != VE_SRVR_ENDPOINT_WOULD_BLOCK)
                return error;
        }
        return VE_SRVR_ENDPOINT_WOULD_BLOCK;
    }
    const VError result = _Transfer(true, buffer, ioLength, timeoutMs, outElapsedMs);
    // A force-close shuts the socket down under a waiting read, which may then look like a close
    // by the peer or a system error. The flag decides the code, while a read that had already
    // succeeded keeps its bytes.
    if (result != VE_OK && fForceClosed.load()) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return VE_SRVR_READ_FAILED;
    }
    return _MapResult(result, true, false);
}

VError VTCPEndPoint::DoWrite(const void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs) {
    StIO io(this);
    const VError refused = _CheckPreconditions(io, ioLength, timeoutMs, false, false);
    if (refused != VE_OK)
        return refused;
    const VError result = _Transfer(false, const_cast<void*>(buffer), ioLength, timeoutMs, outElapsedMs);
    // As in DoRead, a failure after a force-close gets the force-closed code whatever the socket
    // said, and a completed write is still reported as done.
    if (result != VE_OK && fForceClosed.load()) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return VE_SRVR_WRITE_FAILED;
    }
    return _MapResult(result, false, false);
}

VError VTCPEndPoint::DoReadExactly(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    StIO io(this);
    const VError refused = _CheckPreconditions(io, ioLength, timeoutMs, true, true);
    if (refused != VE_OK)
        return refused;
    // From here on the caller's length means bytes moved, so the request is saved and the length
    // starts at 0.
    const uint32_t count = *ioLength;
    *ioLength = 0;
    if (count == 0)
        return VE_OK;
    if (fIsSelectIO.load() && !IsWatching()) {
        // Success sets the full count. After a failure the length stays 0, even if some bytes had
        // already reached the buffer, whereas _TransferExactly below leaves the partial count.
        const VError error = _ReadExactly_SelectIO(buffer, count, timeoutMs);
        if (error == VE_OK)
            *ioLength = count;
        return error;
    }
    return _TransferExactly(true, static_cast<char*>(buffer), count, ioLength, timeoutMs);
}

VError VTCPEndPoint::DoWriteExactly(const void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    StIO io(this);
    const VError refused = _CheckPreconditions(io, ioLength, timeoutMs, false, true);
    if (refused != VE_OK)
        return refused;
    const uint32_t count = *ioLength;
    *ioLength = 0;
    // An empty request succeeds before the socket or the TLS layer is touched, so it does not
    // start a handshake either.
    if (count == 0)
        return VE_OK;
    return _TransferExactly(false, static_cast<char*>(const_cast<void*>(buffer)), count, ioLength, timeoutMs);
}

// Repeats partial transfers until `count` bytes have moved. The total in *ioMoved must start at 0
// and is also the offset: with 10 bytes asked and 4 moved, the next round asks for 6 at bytes + 4.
VError VTCPEndPoint::_TransferExactly(bool reading, char* bytes, uint32_t count, uint32_t* ioMoved, int32_t timeoutMs) {
    const VError forceClosed = reading ? VE_SRVR_READ_FAILED : VE_SRVR_WRITE_FAILED;
    int32_t remaining = timeoutMs;
    while (*ioMoved < count) {
        uint32_t length = count - *ioMoved;
        int32_t elapsed = 0;
        // With a time-out, the timed form with the time left (a single poll once it is used up).
        const VError result =
            timeoutMs > 0 ? _Transfer(reading, bytes + *ioMoved, &length, std::max<int32_t>(remaining, 0), &elapsed)
                          : _Transfer(reading, bytes + *ioMoved, &length, 0, nullptr);
        *ioMoved += length;
        // The bytes of the failing round were added just before, so the caller's length shows how
        // far the transfer came.
        if (result != VE_OK)
            return fForceClosed.load() ? forceClosed : _MapResult(result, reading, true);
        // Each round is charged with the time it reports: of 1000 ms, a round of 300 leaves 700
        // for the next.
        if (timeoutMs > 0)
            remaining -= elapsed;
        if (*ioMoved < count) {
            // A round that moved some bytes succeeds even if a force-close came meanwhile, so the
            // flag is looked at before another round begins.
            if (fForceClosed.load())
                return forceClosed;
            VTaskMgr::Yield();
            // Other tasks may have run during the yield, so a read makes sure that the socket
            // still has a descriptor before it goes on.
            if (reading && fSocket.load()->GetRawSocket() == -1)
                return ReportError(VE_SRVR_CONNECTION_LOST, true, true);
        }
    }
    return VE_OK;
}

// ---- Select-mode reads -----------------------------------------------------------------------------------

VError VTCPEndPoint::_Read_SelectIO(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    // Tries the cheap way first, a short wait on the socket, and hands the wait to the reactor
    // when nothing came. Its codes are already those of the endpoint, and DoRead returns them
    // without _MapResult.
    XBsdTCPSocket* socket = fSocket.load();
    if (socket == nullptr)
        return ServerNetTools::ThrowNetError(VE_SRVR_NO_ENDPOINT);
    VSslDelegate* delegate = fSSLDelegate.load();
    if (delegate != nullptr) {
        // Decrypted bytes are looked for before the socket is waited on, since the socket may stay
        // silent while the TLS layer still holds data. The request is then cut to what is there:
        // 4096 asked with 100 buffered reads 100.
        bool ready = false;
        if (delegate->GetState() == VSslDelegate::eStateNew) {
            // Nothing happened on the connection yet: an empty write starts the handshake, and the wait goes to
            // the reactor.
            (void)delegate->DummyWriteToTriggerHandshake();
        } else if (const uint32_t buffered = delegate->GetBufferedDataLen(); buffered > 0) {
            *ioLength = std::min(*ioLength, buffered);
            ready = true;
        } else {
            ready = socket->WaitForRead(kSelectWaitMs) == VE_OK;
        }
        if (ready) {
            const VError read = delegate->Read(buffer, ioLength);
            // Readiness of the socket does not promise a whole TLS record, so would block is
            // possible even now. It is translated so that DoRead and _ReadExactly_SelectIO
            // recognise it and try again.
            return read == VE_SRVR_WOULD_BLOCK ? VE_SRVR_ENDPOINT_WOULD_BLOCK : read;
        }
    } else {
        const VError waited = socket->WaitForRead(kSelectWaitMs);
        if (waited == VE_OK) {
            // The time is noted as soon as the socket is ready. Even a readiness that brings no
            // bytes thus restarts the delay tested below.
            fLastInputTime.store(Now());
            int err = 0;
            const int32_t received = XBsdSelectIO::Receive(socket->GetRawSocket(), buffer, *ioLength, err);
            if (received > 0) {
                *ioLength = uint32_t(received);
                return VE_OK;
            }
            // Readiness followed by 0 bytes is how TCP shows that the peer has ended its side. In
            // this mode it is reported as a lost connection.
            if (received == 0) {
                *ioLength = 0;
                return ReportError(VE_SRVR_CONNECTION_LOST, true, true);
            }
            // A readiness that brought nothing after all is a wait like any other.
            if (!XBsdSelectIO::IsRetryable(err)) {
                *ioLength = 0;
                return GetSystemReadError(received);
            }
        } else if (waited != VE_SRVR_TIMEOUT) {
            *ioLength = 0;
            return GetSystemReadError(-1);
        }
        // While input is recent the caller is told to try again, and the reactor is used after a
        // quieter spell. With a delay of 300 ms, input 250 ms ago gives would block, and input 350
        // ms ago moves on to the reactor.
        if (uint32_t(ElapsedSince(fLastInputTime.load())) <= fSelectIODelay.load()) {
            *ioLength = 0;
            return VE_SRVR_ENDPOINT_WOULD_BLOCK;
        }
    }
    return _ReadInReactor(buffer, ioLength, timeoutMs);
}

// Registers the socket with a handler, waits there and takes it out again. fHandler marks who must
// undo the registration: whoever removes it from the field under the mutex also removes the socket
// from the handler.
VError VTCPEndPoint::_ReadInReactor(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    VTCPSelectIOPool* pool = fPool.load();
    const int32_t fd = fSocketFD.load();
    if (pool == nullptr) {
        *ioLength = 0;
        // With no pool there is nowhere to wait, so the read ends as one that found nothing.
        return VE_SRVR_ENDPOINT_WOULD_BLOCK;
    }
    VError error = VE_OK;
    VTCPSelectIOHandler* handler = pool->AddSocketForReading(this, error);
    if (error != VE_OK || handler == nullptr) {
        *ioLength = 0;
        return error != VE_OK ? error : VE_SRVR_ENDPOINT_UNUSABLE;
    }
    bool registered;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // Testing the flags and publishing the handler under one lock leaves no gap: a close or
        // force-close either finds the handler and wakes it, or has set its flag in time to be
        // seen here.
        registered = !fClosing && !fForceClosed.load();
        if (registered)
            fHandler = handler;
    }
    if (!registered) {
        // Closed while the socket was being registered: the registration is undone here.
        (void)handler->RemoveSocketForReading(fd);
        *ioLength = 0;
        return ReportError(VE_SRVR_CONNECTION_LOST, true, false);
    }
    int32_t systemResult = 0;
    int32_t systemError = 0;
    VError result =
        handler->Read(fd, static_cast<char*>(buffer), ioLength, &systemResult, &systemError, uint32_t(timeoutMs));
    // The handler leaves the length as given when the deadline passes; the endpoint's length is the count moved.
    if (result == VE_SRVR_READ_TIMEOUT)
        *ioLength = 0;
    // A passed deadline is pushed here like a failure, with the system's result and error number
    // as its two keys. Would block remains silent.
    if (result != VE_OK && result != VE_SRVR_ENDPOINT_WOULD_BLOCK) {
        const VString key1 = Decimal(systemResult);
        const VString key2 = Decimal(systemError);
        ServerNetTools::ThrowNetError(result, &key1, &key2);
    }
    bool known;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // If the field no longer holds this handler, another call took it and is removing the
        // socket, so it must not be removed a second time here.
        known = fHandler == handler;
        fHandler = nullptr;
    }
    if (known) {
        (void)handler->RemoveSocketForReading(fd);
    } else {
        // A close, a force-close or a postpone took the socket from the reactor meanwhile: what the read may have
        // brought is not handed back.
        *ioLength = 0;
        result = ReportError(VE_SRVR_CONNECTION_LOST, true, false);
    }
    // Bytes that are really handed back count as input and restart the select delay for the next
    // read.
    if (*ioLength != 0)
        fLastInputTime.store(Now());
    return result;
}

VError VTCPEndPoint::_ReadExactly_SelectIO(void* buffer, uint32_t count, int32_t timeoutMs) {
    // With a time-out of 0 the start is not needed: the loop then runs until all bytes are there
    // or something fails.
    const uint32_t start = timeoutMs != 0 ? Now() : 0;
    int32_t remaining = timeoutMs;
    if (fSocket.load() == nullptr)
        return ServerNetTools::ThrowNetError(VE_SRVR_CONNECTION_LOST);
    auto* bytes = static_cast<char*>(buffer);
    uint32_t got = 0;
    for (;;) {
        uint32_t length = count - got;
        const VError error = _Read_SelectIO(bytes + got, &length, remaining);
        // Would block is no failure for an exact read; it means another round. Any other code ends
        // the read at once.
        if (error != VE_OK && error != VE_SRVR_ENDPOINT_WOULD_BLOCK)
            return error;
        got += length;
        if (got >= count)
            return VE_OK;
        if (timeoutMs != 0) {
            const int32_t elapsed = ElapsedSince(start);
            // The time left is worked out from the start of the whole read, so pauses between
            // rounds count too: 1500 ms into a limit of 2000, the next round gets 500.
            if (elapsed >= timeoutMs)
                return VE_SRVR_READ_TIMEOUT;
            remaining = timeoutMs - elapsed;
        }
        if (fForceClosed.load())
            return VE_SRVR_READ_FAILED;
        VTaskMgr::Yield();
        // The yield let other tasks run. A descriptor of -1 means that the socket was closed under
        // the endpoint, so waiting for the rest would be pointless.
        if (fSocket.load()->GetRawSocket() == -1)
            return ServerNetTools::ThrowNetError(VE_SRVR_CONNECTION_LOST);
    }
}

// ---- Timed TLS transfers ---------------------------------------------------------------------------------

namespace {

/// One timed TLS transfer loop: `transfer` once, then, while the TLS layer wants the socket, a wait for what it
/// wants within the time left. The socket is non-blocking for the loop when the endpoint is blocking.
template <class Transfer>
[[nodiscard]] VError TimedTLSLoop(XBsdTCPSocket* socket, VSslDelegate* delegate, bool endpointBlocks, int32_t timeoutMs,
                                  uint32_t asked, uint32_t& outCount, int32_t& outElapsed, Transfer transfer) {
    // On a blocking socket the TLS call itself would wait for the peer without regard to the
    // time-out. Non-blocking, it returns would block, and the waiting is done below with a limit.
    const bool switched = endpointBlocks && socket->SetBlocking(false) == VE_OK;
    int32_t remaining = timeoutMs;
    VError error;
    do {
        // The transfer overwrites the length with its count, so each round starts again from the
        // full request.
        uint32_t length = asked;
        error = transfer(&length);
        outCount = length;
        // The loop is over as soon as anything moved, so a partial transfer counts as a result. It
        // also ends on success and on any error other than would block.
        if (length != 0 || error != VE_SRVR_WOULD_BLOCK)
            break;
        int32_t waited = 0;
        // The TLS state decides what to wait for, not the direction of the transfer: a read may
        // have to send handshake data first, and a write may have to receive some.
        if (delegate->GetState() == VSslDelegate::eStateWantsWritable)
            error = socket->WaitForWrite(remaining, &waited);
        else if (delegate->GetState() == VSslDelegate::eStateWantsReadable)
            error = socket->WaitForRead(remaining, &waited);
        else
            break;
        outElapsed += waited;
        // The waits share one budget: after 200 of 500 ms, the next may last 300. A wait that
        // fails or runs out ends the loop with its own code, and _MapResult makes a time-out of
        // the latter.
        remaining -= waited;
    } while (error == VE_OK);
    if (switched)
        (void)socket->SetBlocking(true);
    return error;
}

} // namespace

VError VTCPEndPoint::_DoSslReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs) {
    if (buffer == nullptr || ioLength == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    VSslDelegate* delegate = fSSLDelegate.load();
    int32_t elapsed = 0;
    VError error;
    // When the TLS layer already holds all that was asked for, the bytes are taken from it
    // directly, with no wait and no change of the socket's mode.
    if (delegate->GetBufferedDataLen() >= *ioLength) {
        error = delegate->Read(buffer, ioLength);
    } else {
        uint32_t count = 0;
        error = TimedTLSLoop(fSocket.load(), delegate, fIsBlocking.load(), timeoutMs, *ioLength, count, elapsed,
                             [&](uint32_t* length) { return delegate->Read(buffer, length); });
        *ioLength = count;
    }
    if (outElapsedMs != nullptr)
        *outElapsedMs = elapsed;
    return error == VE_OK && *ioLength == 0 ? VE_SRVR_PEER_CLOSED : error;
}

VError VTCPEndPoint::_DoSslWriteWithTimeout(const void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                            int32_t* outElapsedMs) {
    if (buffer == nullptr || ioLength == nullptr)
        return _ThrowError(VE_NET_INVALID_ARGUMENT);
    VSslDelegate* delegate = fSSLDelegate.load();
    int32_t elapsed = 0;
    uint32_t count = 0;
    // A length of 0 is allowed and has a use: the delegate then runs the handshake, and the loop
    // waits for the socket between its steps. _HandShakeWithin relies on this.
    const VError error = TimedTLSLoop(fSocket.load(), delegate, fIsBlocking.load(), timeoutMs, *ioLength, count,
                                      elapsed, [&](uint32_t* length) { return delegate->Write(buffer, length); });
    *ioLength = count;
    if (outElapsedMs != nullptr)
        *outElapsedMs = elapsed;
    return error;
}

// ---- Direct socket work ----------------------------------------------------------------------------------

VError VTCPEndPoint::DirectSocketRead(void* buffer, uint32_t* ioLength) {
    StIO io(this);
    if (!io)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    // The lower layer's code is returned as it is, without _MapResult and without the report it
    // makes, so callers see would block or the peer's close in the socket's own terms.
    return _Transfer(true, buffer, ioLength, 0, nullptr);
}

VError VTCPEndPoint::DirectSocketRead(void* buffer, uint32_t* ioLength, int32_t timeoutMs) {
    StIO io(this);
    if (!io)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    if (fSSLDelegate.load() != nullptr)
        return _DoSslReadWithTimeout(buffer, ioLength, timeoutMs, nullptr);
    return fSocket.load()->ReadWithTimeout(buffer, ioLength, timeoutMs);
}

bool VTCPEndPoint::WaitForInput(int32_t milliseconds) {
    StIO io(this);
    // This asks the socket alone. Bytes that the TLS layer has already decrypted are not counted
    // as input here.
    return io && fSocket.load()->WaitForRead(milliseconds) == VE_OK;
}

bool VTCPEndPoint::IsReadable() {
    StIO io(this);
    return io && fSocket.load()->IsReadable();
}

bool VTCPEndPoint::IsSSL() const {
    // The mutex keeps _DropSocket from clearing and deleting the socket between the load and the
    // question. Without a socket the answer is the one stored when it was dropped, so a postponed
    // endpoint still tells whether it used TLS.
    std::lock_guard<std::mutex> lock(fStateMutex);
    const XBsdTCPSocket* socket = fSocket.load();
    return socket != nullptr ? socket->IsSSL() : fIsSSL.load();
}

// ---- Watching --------------------------------------------------------------------------------------------

VError VTCPEndPoint::SetReadCallback(TCPSelectWatchCallback callback, void* data) {
    // Counted as an operation, so that a close waits until the registration is settled.
    StIO io(this);
    VTCPSelectIOPool* pool = fPool.load();
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // An arming endpoint is refused just like a watched one, so two callers cannot both
        // register the socket.
        if (fWatchState != eNotWatching)
            return VE_SRVR_ALREADY_WATCHED;
        if (!io || pool == nullptr)
            return VE_SRVR_ENDPOINT_UNUSABLE;
        // The intermediate state reserves the watch while the pool is called without the mutex.
        // IsWatching still says no, and DisableReadCallback has nothing to take out yet.
        fWatchState = eArming;
    }
    const int32_t fd = fSocketFD.load();
    VError error = VE_OK;
    VTCPSelectIOHandler* handler = pool->AddSocketForWatching(this, data, callback, error);
    if (handler == nullptr && error == VE_OK)
        error = VE_SRVR_ENDPOINT_UNUSABLE;
    bool closing;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // A close that began during the registration could not see the new handler, since the
        // fields are filled in here. The flag is therefore read under the same lock that would
        // publish them.
        closing = fClosing;
        if (error != VE_OK || closing) {
            fWatchState = eNotWatching;
        } else {
            fWatchHandler = handler;
            fWatchSocket = fd;
            fWatchState = eWatching;
        }
    }
    if (error == VE_OK && closing) {
        // A close began meanwhile and waits for this call: the watch it could not see is undone here.
        (void)handler->RemoveSocketForWatching(fd);
        return VE_SRVR_CONNECTION_LOST;
    }
    return error;
}

VError VTCPEndPoint::DisableReadCallback() {
    VTCPSelectIOHandler* handler;
    int32_t fd;
    VReadNotificationMessage* holder;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // While the watch is still being armed this returns without doing anything, as it does
        // when there is none.
        if (fWatchState != eWatching)
            return VE_OK;
        // Handler, descriptor and holder are taken out in one locked step, so of two callers
        // ending the watch just one removes the socket and releases the holder.
        handler = std::exchange(fWatchHandler, nullptr);
        fd = std::exchange(fWatchSocket, -1);
        holder = std::exchange(fHolder, nullptr);
        fWatchState = eNotWatching;
    }
    const VError result = handler->RemoveSocketForWatching(fd);
    // Undoes the switch made by NotifyReadWithMessage: the endpoint goes back to non-blocking
    // select mode, provided that it has a pool.
    SetIsBlocking(false);
    SetIsSelectIO(true);
    // The holder goes last, after the socket has left the reactor, because the callback receives
    // it as a bare pointer that does not keep it alive.
    if (holder != nullptr)
        holder->Release();
    return result;
}

bool VTCPEndPoint::IsWatching() const {
    std::lock_guard<std::mutex> lock(fStateMutex);
    return fWatchState == eWatching;
}

VError VTCPEndPoint::NotifyReadWithMessage(VMessage* message) {
    VError error = VE_SRVR_ALREADY_WATCHED;
    if (!IsWatching()) {
        VRefPtr<VReadNotificationMessage> holder;
        bool made = false;
        {
            std::lock_guard<std::mutex> lock(fStateMutex);
            // A holder left by an earlier attempt whose registration failed is used again with the
            // new message. It keeps the task it was made in as the target.
            made = fHolder == nullptr;
            if (made)
                fHolder = new VReadNotificationMessage(message);
            holder.Set(fHolder);
        }
        // The message a holder let go may hold endpoints: it goes outside the lock.
        if (!made)
            holder->SetMessage(message);
        // Select mode has to end first. With it on, SetIsBlocking(true) would merely record the
        // wish and leave the socket non-blocking.
        SetIsSelectIO(false);
        SetIsBlocking(true);
        error = SetReadCallback(&VTCPEndPoint::DoNotifyReadCallback, holder.Get());
    }
    // The record of a watch holds its result alone.
    VTCPEndPointTrace trace(VTCPEndPointTrace::eResultOnly);
    if (trace) {
        trace.PutError(error);
        trace.Log();
    }
    return error;
}

bool VTCPEndPoint::DoNotifyReadCallback(int32_t, VTCPEndPoint* endpoint, void* data, int32_t) {
    auto* holder = static_cast<VReadNotificationMessage*>(data);
    if (endpoint == nullptr || holder == nullptr)
        return false;
    VRefPtr<VMessage> message;
    // The message is retained for this one post, so SetMessage may replace it at the same time.
    // Adopt takes over that reference instead of adding another.
    message.Adopt(holder->RetainMessage());
    VTask* target = holder->GetTask();
    // Without a message from the watcher a default one is made that keeps the endpoint alive. If
    // that allocation fails, this notification is skipped.
    if (!message && target != nullptr)
        message.Adopt(new (std::nothrow) ReadNotificationMessage(endpoint));
    if (message && target != nullptr)
        message->PostTo(target, false, 0);
    return false;
}

// ---- TLS -------------------------------------------------------------------------------------------------

VError VTCPEndPoint::PromoteToSSL(bool handshake, VKeyCertChain* chain) {
    StIO io(this);
    if (!io)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    XBsdTCPSocket* socket = fSocket.load();
    // The result is held back while the delegate is fetched. A failed promotion that still leaves
    // a delegate has it installed below, but its error is returned and fIsSSL is not set.
    const VError promoted = socket->PromoteToSSL(chain);
    VSslDelegate* delegate = socket->CreateAndGetSSLDelegate();
    if (delegate == nullptr)
        return _ThrowError(VE_SRVR_TLS_CANNOT_PROMOTE);
    VSslDelegate* replaced;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // The swap happens under the mutex, and the replaced delegate is deleted after it, so its
        // clean-up does not hold up other users of the endpoint's state.
        replaced = fSSLDelegate.exchange(delegate);
    }
    delete replaced;
    VError error = promoted;
    if (error == VE_OK && handshake) {
        // The name must be in place before the handshake, which both sends it and checks the
        // certificate against it. It comes from the socket's host, so SetServerNameIdentification
        // has to be called earlier.
        if (!socket->GetHost().IsEmpty())
            error = delegate->SetServerNameIdentification(socket->GetHost());
        if (error == VE_OK)
            error = delegate->HandShake();
    }
    if (error != VE_OK)
        return error;
    fIsSSL.store(true);
    return VE_OK;
}

VError VTCPEndPoint::PromoteToSSL(bool handshake, const VMemoryBuffer& certificate, const VMemoryBuffer& key) {
    // Checked here as well as in the other overload, so that no key or certificate is parsed for
    // an endpoint without a socket.
    if (fSocket.load() == nullptr)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    const VMemoryBuffer noParameters;
    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(key, certificate, noParameters);
    const VError error = PromoteToSSL(handshake, chain);
    // Drops the reference obtained above. A delegate that loaded the chain holds one of its own
    // and is not affected.
    SslFramework::ReleaseKeyCertChain(chain);
    return error;
}

VError VTCPEndPoint::_HandShakeWithin(int32_t timeoutMs) {
    StIO io(this);
    if (!io || fSSLDelegate.load() == nullptr)
        return ReportError(VE_SRVR_NO_ENDPOINT, true, true);
    // An empty write runs the handshake; the timed loop waits for what it wants between its steps.
    static const char kNothing = 0;
    // The length of 0 turns the write into a mere handshake step. A negative time-out is treated
    // as 0 in the call below.
    uint32_t length = 0;
    return _DoSslWriteWithTimeout(&kNothing, &length, std::max<int32_t>(timeoutMs, 0), nullptr);
}

// Stores the name as the socket's host, where PromoteToSSL looks for it, so a call after the
// handshake comes too late. A null or empty name leaves the earlier host in place.
void VTCPEndPoint::SetServerNameIdentification(const VString& name) {
    StIO io(this);
    if (io && !name.IsNull() && !name.IsEmpty())
        fSocket.load()->SetHost(name);
}

// ---- Closing ---------------------------------------------------------------------------------------------

void VTCPEndPoint::_DropSocket() {
    // Works in three steps: mark the close and take the reactor registrations, wake whatever still
    // waits, then wait for the count to reach 0 before freeing anything. It must not be called
    // inside an StIO scope of the same endpoint, because it would wait for its own caller.
    VTCPSelectIOHandler* reader;
    VTCPSelectIOHandler* watcher;
    int32_t watched;
    VReadNotificationMessage* holder;
    bool busy;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        // A second caller returns at once while the first is still at work, so returning from here
        // does not prove that the socket is gone already.
        if (fClosing || fSocket.load() == nullptr)
            return;
        fClosing = true;
        busy = fIOCount > 0;
        reader = std::exchange(fHandler, nullptr);
        // A watch that is still being armed is left alone: SetReadCallback sees fClosing, removes
        // its own registration and resets the state.
        watcher = fWatchState == eWatching ? std::exchange(fWatchHandler, nullptr) : nullptr;
        watched = std::exchange(fWatchSocket, -1);
        holder = watcher != nullptr ? std::exchange(fHolder, nullptr) : nullptr;
        if (watcher != nullptr)
            fWatchState = eNotWatching;
    }
    XBsdTCPSocket* socket = fSocket.load();
    const int32_t fd = socket->GetRawSocket();
    // Removing the socket from the reactor wakes a read waiting there; shutting the socket down wakes a read or
    // write waiting in the system. The descriptor itself stays open until nothing uses it.
    if (reader != nullptr)
        (void)reader->RemoveSocketForReading(fd);
    if (watcher != nullptr)
        (void)watcher->RemoveSocketForWatching(watched);
    if (holder != nullptr)
        holder->Release();
    // The socket is shut down only to wake operations in progress. An idle connection skips this,
    // so its TLS close notification can still be sent below.
    if (busy)
        socket->ShutdownBothWays();
    VSslDelegate* delegate;
    {
        std::unique_lock<std::mutex> lock(fStateMutex);
        // The wait gives the mutex up, so running operations can leave, while fClosing keeps new
        // ones out.
        fIOEnded.wait(lock, [this] { return fIOCount == 0; });
        // Remembers for IsSSL what the socket was, since the socket itself is about to disappear.
        fIsSSL.store(socket->IsSSL());
        fSocket.store(nullptr);
        fSocketFD.store(-1);
        delegate = fSSLDelegate.exchange(nullptr);
        // Clearing the flag lets the endpoint live on: AttachSocket can give it a new socket after
        // a postpone.
        fClosing = false;
    }
    // The close notification goes before the descriptor is closed, never onto a descriptor number given since to
    // another connection.
    if (delegate != nullptr)
        (void)delegate->Shutdown();
    if (socket->GetRawSocket() != -1) {
        // Closing a connection the peer has already broken may fail; the installed context keeps
        // such errors away from the caller.
        StErrorContextInstaller quiet(false, true);
        (void)socket->Close(false);
    }
    delete socket;
    delete delegate;
}

VError VTCPEndPoint::DoClose() {
    // The socket goes first, so that no operation is still running when the endpoint leaves the
    // manager's lists. With no socket left this does nothing, and the rest still runs, as when the
    // destructor follows an explicit Close.
    _DropSocket();
    if (fRegistered.load())
        (void)ITCPEndPointManager::Get()->Remove(this);
    ITCPEndPointManager::Get()->_DropKeepAlive(this);
    ReplaceRetained<IPostponeDelegate>(fStateMutex, fPostponeDelegate, nullptr);
    return VE_OK;
}

VError VTCPEndPoint::DoForceClose() {
    VTCPSelectIOHandler* reader;
    {
        std::lock_guard<std::mutex> lock(fStateMutex);
        if (fSocket.load() == nullptr)
            return VE_OK;
        // Taking the handler out tells the waiting _ReadInReactor that its registration is no
        // longer its own, so it discards its bytes and fails.
        reader = std::exchange(fHandler, nullptr);
        // The flag is set under the mutex that _ReadInReactor holds while it publishes its
        // handler, so a read about to wait notices it.
        fForceClosed.store(true);
    }
    if (fRegistered.load())
        (void)ITCPEndPointManager::Get()->Remove(this);
    // Counted like any operation, so that a Close running at the same time cannot delete the
    // socket before it has been shut down.
    StIO io(this);
    if (!io)
        return VE_OK;
    // The read the reactor wakes fails with ('srvr', 3); one waiting in the system wakes to the force-closed code.
    if (reader != nullptr)
        (void)reader->RemoveSocketForReading(GetRawSocket());
    // Shutting down wakes waiting reads and writes but keeps the descriptor open, so its number
    // cannot pass to another connection while they still use it. Freeing the socket is left to
    // Close.
    fSocket.load()->ShutdownBothWays();
    return VE_OK;
}

VError VTCPEndPoint::Close() {
    VTCPEndPointTrace trace("VTCPEndPoint::Close");
    // The modes are recorded before the close, while there is still a socket to describe.
    if (trace)
        trace.PutModes(this);
    const VError error = DoClose();
    if (trace) {
        trace.PutError(error);
        trace.Log();
    }
    return error;
}

VError VTCPEndPoint::ForceClose() {
    VTCPEndPointTrace trace("VTCPEndPoint::ForceClose");
    if (trace)
        trace.PutModes(this);
    // The watch is ended first because DoForceClose takes a waiting read out of the reactor but
    // leaves a watch registered.
    if (IsWatching())
        (void)DisableReadCallback();
    const VError error = DoForceClose();
    if (trace) {
        trace.PutError(error);
        trace.Log();
    }
    return error;
}

// ---- Socket and delegate ---------------------------------------------------------------------------------

void VTCPEndPoint::AttachSocket(XBsdTCPSocket* socket) {
    XBsdTCPSocket* previous = fSocket.load();
    // A different socket is dropped together with its TLS delegate before the new one comes in.
    // Attaching the socket that is already there leaves it open.
    if (previous != nullptr && previous != socket)
        _DropSocket();
    VSslDelegate* made = nullptr;
    // A delegate is made only if none is attached, so one handed over beforehand, as Use does with
    // a restored connection, keeps its TLS session.
    if (socket != nullptr && socket->IsSSL() && fSSLDelegate.load() == nullptr)
        made = socket->CreateAndGetSSLDelegate();
    std::lock_guard<std::mutex> lock(fStateMutex);
    fSocket.store(socket);
    fSocketFD.store(socket != nullptr ? socket->GetRawSocket() : -1);
    if (made != nullptr)
        fSSLDelegate.store(made);
}

XBsdTCPSocket* VTCPEndPoint::DetachSocket() {
    // The caller becomes the owner; nothing is closed or shut down here. A TLS delegate stays
    // behind and has to be taken with DetachSSLDelegate.
    std::lock_guard<std::mutex> lock(fStateMutex);
    fSocketFD.store(-1);
    return fSocket.exchange(nullptr);
}

void VTCPEndPoint::AttachSSLDelegate(VSslDelegate* delegate) {
    // The endpoint owns the delegate from now on. The previous pointer is simply overwritten, so
    // an attached delegate has to be detached first.
    std::lock_guard<std::mutex> lock(fStateMutex);
    fSSLDelegate.store(delegate);
}

VSslDelegate* VTCPEndPoint::DetachSSLDelegate() {
    std::lock_guard<std::mutex> lock(fStateMutex);
    return fSSLDelegate.exchange(nullptr);
}

// ---- Session support -------------------------------------------------------------------------------------

VError VTCPEndPoint::Postpone() {
    // Unlike DoClose this keeps the registration, the keep-alive entry and the postpone delegate,
    // which Use needs to bring the connection back. The time is noted for IsPostponeTimedOut.
    _DropSocket();
    fPostponedAt.store(UTCMilliseconds());
    return VE_OK;
}

// The missing socket is the whole criterion, so an endpoint that was closed answers yes as well.
bool VTCPEndPoint::IsPostponed() const { return fSocket.load() == nullptr; }

void VTCPEndPoint::SetPostponeDelegate(IPostponeDelegate* delegate) {
    ReplaceRetained(fStateMutex, fPostponeDelegate, delegate);
}

IPostponeDelegate* VTCPEndPoint::RetainPostponeDelegate() const { return RetainUnder(fStateMutex, fPostponeDelegate); }

bool VTCPEndPoint::IsIdleTimedOut() const {
    const uint32_t timeout = fIdleTimeout.load();
    // A time-out of 0 switches the check off. The limit itself is still in time: with 20000 ms, an
    // endpoint released 20000 ms ago is not idle yet, but at 20001 it is.
    return timeout != 0 && UTCMilliseconds() - fLastReleaseTime.load() > int64_t(timeout);
}

bool VTCPEndPoint::IsPostponeTimedOut() const {
    const uint32_t timeout = fPostponeTimeout.load();
    // Follows the same rule as the idle check, counted from the moment Postpone dropped the
    // socket.
    return timeout != 0 && UTCMilliseconds() - fPostponedAt.load() > int64_t(timeout);
}

bool VTCPEndPoint::TryToUse() {
    // Takes the lock without waiting and goes no further: unlike Use it neither registers the
    // endpoint nor restores its connection.
    if (!fUseLock.TryToLock())
        return false;
    fInUse.store(true);
    return true;
}

VError VTCPEndPoint::UnUse() {
    const VTask* current = VTask::GetCurrent();
    // The manager's own task does not refresh the release time; otherwise its visits would keep an
    // idle endpoint from ever timing out.
    if (current == nullptr || current->GetKind() != ITCPEndPointManager::kTaskKind)
        fLastReleaseTime.store(UTCMilliseconds());
    // Only the holder may release: the lock itself does not check whose level it drops.
    if (fUseLock.GetLockCount() == 0 || fUseLock.GetOwner() != VTaskMgr::GetCurrentTaskID())
        return VE_SRVR_LOCK_FAILED;
    if (!fUseLock.Unlock())
        return VE_SRVR_LOCK_FAILED;
    fInUse.store(false);
    return VE_OK;
}

// Makes the endpoint ready for work: it takes the lock if asked, registers on the first use and
// restores a postponed connection. Failures after the lock was taken return with it still held, so
// the caller has to give it back with UnUse.
VError VTCPEndPoint::Use(bool lock) {
    ITCPEndPointManager* manager = ITCPEndPointManager::Get();
    if (lock && !fUseLock.Lock())
        return VE_SRVR_LOCK_FAILED;
    fInUse.store(true);
    // The first use ends here with the result of the registration; the socket is looked at from
    // the second use on. A failed registration is tried again next time.
    if (!fRegistered.load()) {
        const VError added = manager->Add(this);
        if (added == VE_OK)
            fRegistered.store(true);
        return added;
    }
    if (fSocket.load() != nullptr)
        return VE_OK;
    VRefPtr<IPostponeDelegate> delegate;
    // The extra reference keeps the delegate alive through the attempts and pauses below, even if
    // a close drops the endpoint's own.
    delegate.Adopt(RetainPostponeDelegate());
    if (!delegate) {
        manager->DebugMessage(VString("Session not found"), this, VE_SRVR_SESSION_NOT_FOUND);
        // Two errors are pushed: first the cause, a missing session, and then the unusable
        // endpoint that is returned.
        ServerNetTools::ThrowNetError(VE_SRVR_SESSION_NOT_FOUND);
        return ServerNetTools::ThrowNetError(VE_SRVR_ENDPOINT_UNUSABLE);
    }
    // The manager must know the endpoint as postponed, since the last step asks it to move the
    // endpoint back.
    if (!manager->IsPostponed(this)) {
        manager->DebugMessage(VString("Postponed end-point not found"), this, VE_SRVR_POSTPONED_NOT_FOUND);
        return ServerNetTools::ThrowNetError(VE_SRVR_POSTPONED_NOT_FOUND);
    }
    VError error = VE_OK;
    VRefPtr<VTCPEndPoint> restored;
    restored.Adopt(delegate->RetainReconnectedEndPoint(this, error));
    if (!restored && error != VE_OK && error != VE_SRVR_RESTORE_ENDED) {
        // The attempts push their errors into a context of their own, so that those of failed
        // tries can be thrown away if a later one succeeds.
        StErrorContextInstaller attempts(true, false);
        int32_t pause = RetryStep(30);
        // Being unable to connect ends the retries, and so does the delegate's word that the
        // restore has ended. If the first attempt already gave either code, there is no pause at
        // all.
        while (error != VE_OK && error != VE_SRVR_RESTORE_ENDED && error != VE_SRVR_CANNOT_CONNECT) {
            const VTask* current = VTask::GetCurrent();
            if ((current != nullptr && current->IsDying()) || pause > kRetryLimitMs)
                break;
            // Emptying the context before each new try leaves at most the errors of the last
            // attempt for the caller.
            if (attempts.GetContext() != nullptr)
                attempts.GetContext()->Flush();
            VTask::Sleep(pause);
            // The code is reset because the delegate reports through it, and the old failure must
            // not be taken for the result of the new attempt.
            error = VE_OK;
            restored.Adopt(delegate->RetainReconnectedEndPoint(this, error));
            if (restored && error == VE_OK)
                break;
            // The pauses grow by 5 to 59 seconds each time: 10000 ms may become 40000, then 99000,
            // then 158000. A further step of 40000 gives 198000, which is past the limit and ends
            // the retries.
            pause += RetryStep(60);
        }
        // The attempts' errors stay with the caller only when the restore failed.
        if (error == VE_OK && attempts.GetContext() != nullptr)
            attempts.GetContext()->Flush();
    }
    // A delegate that reports success without an endpoint has restored nothing, so that case
    // becomes an error too.
    if (error == VE_OK && !restored)
        error = ServerNetTools::ThrowNetError(VE_SRVR_ENDPOINT_UNUSABLE);
    if (error != VE_OK) {
        manager->DebugMessage(VString("Failed to restore connection"), this, error);
        return error;
    }
    manager->DebugMessage(VString("Restored connection"), this, VE_OK);
    // The delegate goes in first so that AttachSocket finds it and does not make a new one. This
    // works because the endpoint has no socket here; otherwise AttachSocket would drop that socket
    // and delete the new delegate with it.
    AttachSSLDelegate(restored->DetachSSLDelegate());
    AttachSocket(restored->DetachSocket());
    // The helper endpoint has given away its socket and its delegate, so releasing it does not
    // touch the connection.
    restored = VRefPtr<VTCPEndPoint>();
    // The connection is already attached at this point. If the manager cannot take the endpoint
    // back, its code is returned although the socket is there.
    const VError back = manager->Restore(this);
    if (back == VE_OK) {
        fInUse.store(true);
        manager->DebugMessage(VString("Restored end-point"), this, VE_OK);
    } else {
        manager->DebugMessage(VString("Failed to restore end-point"), this, back);
    }
    return back;
}

VError VTCPEndPoint::EnableAutoReconnect() {
    fAutoReconnect.store(true);
    return VE_OK;
}

VError VTCPEndPoint::DisableAutoReconnect() {
    fAutoReconnect.store(false);
    // The exchange makes sure that a registration is removed once, even with concurrent callers. A
    // later Use finds the flag cleared and registers again.
    if (fRegistered.exchange(false))
        (void)ITCPEndPointManager::Get()->Remove(this);
    return VE_OK;
}

VError VTCPEndPoint::StartKeepAlive(VTCPServerSession* session) {
    if (session == nullptr)
        return ServerNetTools::ThrowNetError(VE_SRVR_INVALID_ARGUMENT);
    return ITCPEndPointManager::Get()->AddForKeepAlive(this, session);
}

VError VTCPEndPoint::StopKeepAlive() { return ITCPEndPointManager::Get()->RemoveFromKeepAlive(this); }

// ---- Errors ----------------------------------------------------------------------------------------------

void VTCPEndPoint::SignalCriticalError(VError error) {
    // Each endpoint can have its signals switched off, and ReportError then still pushes the
    // error.
    if (fSignalCriticalError.load())
        ServerNetTools::SignalNetError(error);
}

VError VTCPEndPoint::ReportError(VError error, bool push, bool signal) {
    // VE_OK passes through unreported, so a result can be handed in without being tested first.
    if (error == VE_OK)
        return error;
    if (push)
        ServerNetTools::ThrowNetError(error);
    if (signal)
        SignalCriticalError(error);
    return error;
}

VError VTCPEndPoint::GetSystemReadError(int32_t result) {
    // Fills the same two keys as _ReadInReactor, the system's result and then its error, with the
    // second fixed at -1.
    const VString key1 = Decimal(result);
    const VString key2("-1");
    return ServerNetTools::ThrowNetError(VE_SRVR_READ_FAILED, &key1, &key2);
}

bool VTCPEndPoint::ClientConnectionIsDropped(int32_t result, int32_t err) {
    // These two errors say that the descriptor itself is no longer a usable socket, so the result
    // does not matter.
    if (err == EBADF || err == ENOTSOCK)
        return true;
    // A result of -1 without an error number also counts as dropped. A -1 with EAGAIN does not,
    // nor does a result of 0 without an error.
    return result == -1 && (err == 0 || err == ECONNABORTED || err == ECONNRESET);
}

// ---- The client factory ----------------------------------------------------------------------------------

void VTCPEndPointFactory::GenerateSessionID(VString& outID) {
    const VUUID id(true);
    id.GetString(outID);
}

VTCPEndPoint* VTCPEndPointFactory::DoCreateClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                            int32_t timeoutMs, VTCPSelectIOPool* pool,
                                                            VError& outError) {
    outError = VE_OK;
    // Until the endpoint is built at the end, this function owns the socket and has to close and
    // delete it on failure.
    XBsdTCPSocket* socket = XBsdTCPSocket::NewClientConnectedSock(host, port, timeoutMs);
    if (socket == nullptr) {
        outError = ServerNetTools::ThrowNetError(VE_SRVR_CANNOT_CONNECT);
        return nullptr;
    }
    // The socket is promoted but no handshake is run here; the endpoint finds the TLS side when it
    // is built, and the first transfers carry the handshake out.
    if (tls) {
        VKeyCertChain* chain = ServerNetTools::RetainClientKeyCertChain();
        // The socket keeps its own reference for the delegate it makes.
        const VError promoted = socket->PromoteToSSL(chain);
        SslFramework::ReleaseKeyCertChain(chain);
        if (promoted != VE_OK)
            outError = ServerNetTools::ThrowNetError(VE_SRVR_CANNOT_CONNECT);
    }
    if (outError == VE_OK && socket->SetBlocking(blocking) != VE_OK)
        outError = ServerNetTools::ThrowNetError(VE_SRVR_CANNOT_CONNECT);
    // Failures of the promotion and of the mode change meet here, so the socket is cleaned up in
    // one place.
    if (outError != VE_OK) {
        (void)socket->Close(false);
        delete socket;
        return nullptr;
    }
    return new VTCPEndPoint(socket, pool);
}

VTCPEndPoint* VTCPEndPointFactory::_CreateHTTPClientConnection(const VString& host, int32_t port, bool tls,
                                                               bool blocking, int32_t timeoutMs, VTCPSelectIOPool* pool,
                                                               VError& outError) {
    XBsdTCPSocket* socket = XBsdTCPSocket::NewClientConnectedSock(host, port, timeoutMs);
    if (socket == nullptr) {
        outError = ServerNetTools::ThrowNetError(VE_SRVR_CANNOT_CONNECT);
        return nullptr;
    }
    // The endpoint is built before TLS starts, unlike in DoCreateClientConnection, because the
    // timed handshake is one of its methods. It owns the socket from here.
    auto* endpoint = new VTCPEndPoint(socket, pool);
    outError = VE_OK;
    if (tls) {
        VKeyCertChain* chain = ServerNetTools::RetainClientKeyCertChain();
        // The handshake runs now, under the host's name, within the time-out: a peer that never answers it does
        // not hold the caller.
        VError promoted = endpoint->PromoteToSSL(false, chain);
        SslFramework::ReleaseKeyCertChain(chain);
        if (promoted == VE_OK)
            promoted = endpoint->_HandShakeWithin(timeoutMs);
        if (promoted != VE_OK) {
            outError = ServerNetTools::ThrowNetError(VE_SRVR_CANNOT_CONNECT);
            // Releasing the endpoint is enough to clean up: its destructor closes and frees the
            // socket and the delegate.
            endpoint->Release();
            return nullptr;
        }
    }
    // The requested mode is set after the handshake, which switches the socket by itself where it
    // has to.
    endpoint->SetIsBlocking(blocking);
    return endpoint;
}

namespace {

/// A factory entry point with its record: the endpoint's modes, or a socket of -1, then the error.
template <class Make> VTCPEndPoint* TracedCreation(const char* message, VError& outError, Make make) {
    VTCPEndPointTrace trace(message);
    // The creation runs before the record is filled in, because it sets the outError that is
    // logged below. A failed creation has no endpoint to describe, so a socket of -1 stands in the
    // record instead.
    VTCPEndPoint* endpoint = make();
    if (trace) {
        if (endpoint != nullptr)
            trace.PutModes(endpoint);
        else
            trace.PutSocket(-1);
        trace.PutError(outError);
        trace.Log();
    }
    return endpoint;
}

} // namespace

VTCPEndPoint* VTCPEndPointFactory::CreateClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                          int32_t timeoutMs, VTCPSelectIOPool* pool, VError& outError) {
    // Everything is captured by reference, so the error written by the creation is the one
    // TracedCreation records and the caller receives.
    return TracedCreation("VTCPEndPointFactory::CreateClientConnection", outError, [&] {
        return DoCreateClientConnection(host, port, tls, blocking, timeoutMs, pool, outError);
    });
}

VTCPEndPoint* VTCPEndPointFactory::CreateHTTPClientConnection(const VString& host, int32_t port, bool tls,
                                                              bool blocking, int32_t timeoutMs, VTCPSelectIOPool* pool,
                                                              VError& outError) {
    return TracedCreation("VTCPEndPointFactory::CreateHTTPClientConnection", outError, [&] {
        return _CreateHTTPClientConnection(host, port, tls, blocking, timeoutMs, pool, outError);
    });
}

} // namespace corv
