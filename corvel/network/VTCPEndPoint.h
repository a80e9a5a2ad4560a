// VTCPEndPoint: the reference-counted, buffered TCP connection object of the server-side machinery, its
// postpone delegate and its read notifications.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VMessage.h"
#include "corvel/kernel/VObject.h"
#include "corvel/network/VTCPSelectAction.h"
#include "corvel/text/VString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corv {

class VKeyCertChain;
class VSslDelegate;
class VTask;
class VTCPEndPoint;
class VTCPEndPointTrace;
class VTCPSelectIOHandler;
class VTCPSelectIOPool;
class VTCPServerSession;
class XBsdTCPSocket;

/// What the owner of an endpoint gives the session manager so that an idle endpoint can give up its
/// socket and get a new one later. The library has no implementation of its own.
class IPostponeDelegate : public IRefCountable {
public:
    /// 0 lets the session manager postpone the idle endpoint now.
    [[nodiscard]] virtual VError PreparePostpone(VTCPEndPoint* endpoint) = 0;
    /// A new connected endpoint to the same peer, retained for the caller, with `outError` 0; or null with
    /// an error. ('srvr', 24) and ('srvr', 30) end the retries of VTCPEndPoint::Use.
    virtual VTCPEndPoint* RetainReconnectedEndPoint(VTCPEndPoint* endpoint, VError& outError) = 0;
};

/// The message that a watched endpoint posts when its socket becomes readable, and the task it goes to
/// (the task that made the holder). Both retained.
class VReadNotificationMessage : public VObject, public IRefCountable {
public:
    /// The message (may be null) and the calling task.
    explicit VReadNotificationMessage(VMessage* message);
    VReadNotificationMessage(const VReadNotificationMessage&) = delete;
    VReadNotificationMessage& operator=(const VReadNotificationMessage&) = delete;

    /// Retains the new message and releases the old one.
    void SetMessage(VMessage* message);
    /// The message, retained for the caller, or null.
    VMessage* RetainMessage() const;
    /// The task (borrowed), or null when the holder was made outside a task.
    VTask* GetTask() const { return fTask; }

protected:
    ~VReadNotificationMessage() override;

private:
    mutable std::mutex fLock;
    VMessage* fMessage;
    VTask* fTask;
};

/// The notification posted for a watched endpoint when no message of the owner's was given: it holds the
/// endpoint for its life and only writes a trace record when executed. While one waits in a task's queue,
/// another one is not queued.
class ReadNotificationMessage : public VMessage {
public:
    explicit ReadNotificationMessage(VTCPEndPoint* endpoint);

    /// 'srvr'.
    uint32_t GetCoalescingSignature() const override;
    /// False: a newer notification is not queued behind this one.
    bool DoCoalesce(VMessage* newer) override;
    void DoExecute() override;

    VTCPEndPoint* GetEndPoint() const { return fEndPoint; }

protected:
    ~ReadNotificationMessage() override;

private:
    VTCPEndPoint* fEndPoint;
};

/// One TCP connection: the socket it owns and, for TLS, the delegate it owns, with reads and writes under
/// time-outs, exact reads and writes, a select I/O mode in which long waits for input go to the reactor of
/// its pool, one-shot read notifications, promotion to TLS, a forced close that unblocks a pending read,
/// and the postpone and restore cycle that the session manager drives.
///
/// Reference-counted: a new endpoint has the count 1, its creator's. The owner calls Close before letting
/// it go: a watch of the reactor holds a reference, and so does a keep-alive entry of the session manager,
/// and Close ends both. Errors are ('srvr', n) and ('corv', n); a reported code is pushed (and passed to the
/// critical-error handler when signalling is on), the others are returned alone (see the I/O hooks).
///
/// Concurrency: one task at a time does I/O on an endpoint, and another task may Close, ForceClose or
/// Postpone it meanwhile. Every operation that touches the socket counts itself while it runs; closing and
/// postponing first wake what is waiting (the reactor registration removed, both directions of the socket
/// shut down) and then wait for those operations to end before the socket and the TLS delegate go, so that
/// none of them sees a freed object or a descriptor number given to another connection. A read woken that
/// way fails with ('srvr', 3) and never hands back what it read. The use lock is the owner's bracket
/// (Use ... UnUse) that the session manager only tries; the watch state and the socket's place are guarded
/// by a lock of their own that is never held while the endpoint calls out.
///
/// Trace records of the public I/O and close operations go to the process logger when it takes level 1;
/// dump records of the bytes moved only for an endpoint whose dumps were turned on, and level 0 admitted.
class VTCPEndPoint : public VObject, public IRefCountable {
public:
    /// Takes over the socket (which may be null); a TLS socket's delegate comes from the socket.
    explicit VTCPEndPoint(XBsdTCPSocket* socket);
    /// The same with a pool, which is retained.
    VTCPEndPoint(XBsdTCPSocket* socket, VTCPSelectIOPool* pool);
    VTCPEndPoint(const VTCPEndPoint&) = delete;
    VTCPEndPoint& operator=(const VTCPEndPoint&) = delete;

    // ---- Modes.

    /// Records the wish and applies it to the socket, except that in select mode a wish for blocking is
    /// only recorded.
    virtual void SetIsBlocking(bool blocking);
    virtual bool IsBlocking() const { return fIsBlocking.load(); }
    virtual bool IsSelectIO() const { return fIsSelectIO.load(); }
    /// False leaves select mode (the socket's mode unchanged); true, given a pool, makes the endpoint
    /// non-blocking and enters it; without a pool nothing happens.
    virtual void SetIsSelectIO(bool selectIO);
    /// The silence (ms) after which a select-mode read waits in the reactor.
    virtual void SetSelectIODelay(uint32_t milliseconds) { fSelectIODelay.store(milliseconds); }

    // ---- Reading and writing. Lengths: in, the count asked; out, the count moved. Time-outs in ms, 0 for
    // none; below 0 is refused with ('corv', 3).

    [[nodiscard]] virtual VError Read(void* buffer, uint32_t* ioLength);
    [[nodiscard]] virtual VError Write(const void* buffer, uint32_t* ioLength);
    [[nodiscard]] virtual VError ReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] virtual VError WriteWithTimeout(const void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    /// Loops until the whole count came; the length becomes what came. A non-blocking socket outside select
    /// mode is made blocking for a call without time-out.
    [[nodiscard]] virtual VError ReadExactly(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    /// Loops until the whole count went; as ReadExactly for the blocking mode.
    [[nodiscard]] virtual VError WriteExactly(const void* buffer, uint32_t* ioLength, int32_t timeoutMs);

    // ---- Read notifications.

    /// Watches the socket in the reactor: the first readiness posts `message` (or a ReadNotificationMessage
    /// when it is null) to the calling task, once; DisableReadCallback ends the watch. ('srvr', 22) when the
    /// endpoint already watches, ('srvr', 10) without a pool or a socket.
    [[nodiscard]] virtual VError NotifyReadWithMessage(VMessage* message);

    // ---- Closing.

    /// Ends a watch and a read waiting in the reactor, waits for the operations in progress, sends the TLS
    /// close notification, closes and deletes the socket and the delegate. Returns 0.
    [[nodiscard]] virtual VError Close();
    /// Ends the watch, then makes every later read fail with ('srvr', 1) and write with ('srvr', 2) at once
    /// and wakes a read or write in progress (both directions shut down). The socket stays until Close.
    [[nodiscard]] virtual VError ForceClose();

    // ---- State.

    /// The socket's IsReadable; false without a socket.
    virtual bool IsReadable();
    /// The socket's TLS flag; without a socket the endpoint's.
    virtual bool IsSSL() const;
    /// The socket's descriptor, -1 without a socket.
    virtual int32_t GetRawSocket() const { return fSocketFD.load(); }
    virtual int32_t GetSimpleID() const { return fSimpleID; }
    virtual void EnableCriticalErrorSignal() { fSignalCriticalError.store(true); }
    virtual void DisableCriticalErrorSignal() { fSignalCriticalError.store(false); }
    virtual bool IsSignalingCriticalError() const { return fSignalCriticalError.load(); }
    /// Returns 0.
    [[nodiscard]] virtual VError EnableAutoReconnect();
    /// Also takes a registered endpoint out of the session manager. Returns 0.
    [[nodiscard]] virtual VError DisableAutoReconnect();
    virtual bool AutoReconnectIsEnabled() const { return fAutoReconnect.load(); }

    // ---- Session support (the session manager drives these). Time-outs in ms, 0 for never.

    virtual uint32_t GetIdleTimeout() const { return fIdleTimeout.load(); }
    virtual void SetIdleTimeout(uint32_t milliseconds) { fIdleTimeout.store(milliseconds); }
    /// The idle time-out is set and more of it passed since the last UnUse (since the zero date when none).
    virtual bool IsIdleTimedOut() const;
    virtual uint32_t GetPostponeTimeout() const { return fPostponeTimeout.load(); }
    virtual void SetPostponeTimeout(uint32_t milliseconds) { fPostponeTimeout.store(milliseconds); }
    /// The postpone time-out is set and more of it passed since the last Postpone.
    virtual bool IsPostponeTimedOut() const;
    /// Takes the use lock when it is free or already the caller's; whether it did.
    virtual bool TryToUse();
    /// Takes the use lock when `lock` (('srvr', 101) when it cannot), registers the endpoint with the session
    /// manager the first time, and restores a postponed endpoint through its postpone delegate (retrying with
    /// growing pauses while the delegate fails): ('srvr', 10) without a delegate or when the delegate gives
    /// nothing, ('srvr', 15) when the manager does not hold it as postponed, or the delegate's last error.
    [[nodiscard]] virtual VError Use(bool lock);
    /// Releases the use lock once (the release time becomes now, unless the session manager's task calls).
    /// ('srvr', 101) when the caller does not hold it.
    [[nodiscard]] virtual VError UnUse();
    /// VTCPSessionManager::AddForKeepAlive with the session; a null session: ('srvr', 9) pushed.
    [[nodiscard]] virtual VError StartKeepAlive(VTCPServerSession* session);
    [[nodiscard]] virtual VError StopKeepAlive();

    // ---- Socket and delegate.

    /// The socket becomes the endpoint's (a different one it still had is closed and deleted); a TLS socket
    /// gives its delegate when the endpoint has none.
    void AttachSocket(XBsdTCPSocket* socket);
    /// Returns the socket and forgets it. Requires: no operation of the endpoint is in progress.
    XBsdTCPSocket* DetachSocket();
    /// Sets the delegate; a previous one stays its holder's (detach it first).
    void AttachSSLDelegate(VSslDelegate* delegate);
    /// Returns the delegate and forgets it. Requires: no operation of the endpoint is in progress.
    VSslDelegate* DetachSSLDelegate();
    /// The TLS delegate (borrowed), or null.
    VSslDelegate* GetSSLDelegate() const { return fSSLDelegate.load(); }
    /// The pool (borrowed), or null.
    VTCPSelectIOPool* GetSelectIOPool() const { return fPool.load(); }
    /// Retains the pool and uses it from then on (the previous one is released).
    void SetSelectIOPool(VTCPSelectIOPool* pool);

    // ---- Direct socket work.

    /// One read through the delegate, else the socket; ('srvr', 16) reported without a socket.
    [[nodiscard]] VError DirectSocketRead(void* buffer, uint32_t* ioLength);
    /// The timed form of the same.
    [[nodiscard]] VError DirectSocketRead(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    /// Whether the socket becomes readable within the time; false without a socket.
    bool WaitForInput(int32_t milliseconds);
    bool HasUnreadData(int32_t milliseconds) { return WaitForInput(milliseconds); }
    /// The socket's SetNoDelay; ('srvr', 16) reported without a socket.
    [[nodiscard]] VError SetNoDelay(bool noDelay);

    // ---- Watching.

    /// Watches the socket with the callback and its data: ('srvr', 22) when already watching, ('srvr', 10)
    /// without a pool or a socket; otherwise the pool's answer.
    [[nodiscard]] VError SetReadCallback(TCPSelectWatchCallback callback, void* data);
    /// Ends the watch and returns to select mode; 0 when not watching.
    [[nodiscard]] VError DisableReadCallback();
    bool IsWatching() const;
    /// The watch callback of NotifyReadWithMessage, in the reactor's task: posts the holder's message (or a
    /// new ReadNotificationMessage) to the holder's task and answers false, so that the watch ends.
    static bool DoNotifyReadCallback(int32_t socket, VTCPEndPoint* endpoint, void* holder, int32_t error);

    // ---- TLS.

    /// The socket is promoted with the chain (retained by it), the TLS delegate replaced by a new one from the
    /// socket (the one replaced is freed), and with `handshake` the handshake runs now under the socket's
    /// host name. ('srvr', 16) reported without a socket, ('srvr', 56) pushed when no delegate results.
    [[nodiscard]] VError PromoteToSSL(bool handshake, VKeyCertChain* chain);
    /// The same with a chain read from the PEM texts of a certificate and a key.
    [[nodiscard]] VError PromoteToSSL(bool handshake, const VMemoryBuffer& certificate, const VMemoryBuffer& key);
    /// A non-empty text becomes the socket's host name, sent in the TLS handshake.
    void SetServerNameIdentification(const VString& name);

    // ---- Session support.

    /// Gives up the socket and the TLS delegate (the endpoint keeps its identity, its TLS flag and its
    /// registration); a read waiting on them fails with ('srvr', 3). Returns 0.
    [[nodiscard]] VError Postpone();
    /// No socket.
    bool IsPostponed() const;
    /// Retained (the previous one released).
    void SetPostponeDelegate(IPostponeDelegate* delegate);
    /// The postpone delegate, retained for the caller, or null.
    IPostponeDelegate* RetainPostponeDelegate() const;
    bool IsRegistered() const { return fRegistered.load(); }
    /// The session manager's registration record.
    void _SetRegistered(bool registered) { fRegistered.store(registered); }

    // ---- Errors.

    /// ServerNetTools::SignalNetError with the code when signalling is on.
    void SignalCriticalError(VError error);
    /// Pushes a non-zero code when `push`, signals it when `signal` and signalling is on; returns it.
    [[nodiscard]] VError ReportError(VError error, bool push, bool signal);
    /// Pushes ('srvr', 1) with "key1" the failing call's result and "key2" "-1"; returns it.
    [[nodiscard]] VError GetSystemReadError(int32_t result);
    /// EBADF or ENOTSOCK, or a result of -1 with the errno 0, ECONNABORTED or ECONNRESET.
    static bool ClientConnectionIsDropped(int32_t result, int32_t err);

    // ---- Identity.

    /// The peer's address text for a client socket (the socket's at construction), empty without one.
    void GetIP(VString& outIP) const { outIP = fIP; }
    VString GetIP() const { return fIP; }
    int32_t GetPort() const { return fPort; }
    const VString& GetSessionID() const { return fSessionID; }

    // ---- Dumps.

    /// Dump records hold the bytes that moved, in printable form. Off at construction: turn them on only for
    /// a connection that carries no credentials.
    void SetByteDumpsEnabled(bool enabled) { fByteDumps.store(enabled); }
    bool AreByteDumpsEnabled() const { return fByteDumps.load(); }

protected:
    /// Close, then releases the pool, takes the endpoint out of the session manager and releases the
    /// notification holder.
    ~VTCPEndPoint() override;

    /// The I/O hooks: the preconditions, one call (or the loop of the exact forms) and the mapping of its
    /// result. `outElapsedMs`, when given, receives the ms a timed call spent.
    [[nodiscard]] virtual VError DoRead(void* buffer, uint32_t* ioLength, int32_t timeoutMs, int32_t* outElapsedMs);
    [[nodiscard]] virtual VError DoReadExactly(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] virtual VError DoWrite(const void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                         int32_t* outElapsedMs);
    [[nodiscard]] virtual VError DoWriteExactly(const void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] virtual VError DoClose();
    [[nodiscard]] virtual VError DoForceClose();

private:
    friend class VTCPEndPointFactory;
    /// Counts one operation on the socket for its scope (see _EnterIO).
    class StIO;

    /// Where the read path meets a waiting reader's registration.
    enum EWatchState : int32_t { eNotWatching = 0, eArming = 1, eWatching = 2 };

    void _Init(XBsdTCPSocket* socket, VTCPSelectIOPool* pool);
    /// Counts an operation on the socket: false (nothing counted) when there is none or it is going.
    bool _EnterIO();
    void _LeaveIO();
    /// Gives up the socket and the delegate as Close and Postpone do: the reactor's registrations end, what
    /// waits on the socket is woken, the operations in progress are waited for, then the TLS close
    /// notification goes, the socket is closed and both are deleted.
    void _DropSocket();

    /// The preconditions of the I/O hooks: a socket, a time-out of 0 or more, (exact forms) a length, and no
    /// force-close. A refusal sets the length to 0.
    [[nodiscard]] VError _CheckPreconditions(const StIO& io, uint32_t* ioLength, int32_t timeoutMs, bool reading,
                                             bool exact);
    /// One plain or timed call on the delegate or the socket.
    [[nodiscard]] VError _Transfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                   int32_t* outElapsedMs);
    [[nodiscard]] VError _Read_SelectIO(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] VError _ReadExactly_SelectIO(void* buffer, uint32_t count, int32_t timeoutMs);
    /// The hand-over of a select-mode read to the reactor.
    [[nodiscard]] VError _ReadInReactor(void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] VError _DoSslReadWithTimeout(void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                               int32_t* outElapsedMs);
    /// Runs the TLS handshake, waiting at most `timeoutMs` in all (0: one wait of no time).
    [[nodiscard]] VError _HandShakeWithin(int32_t timeoutMs);
    [[nodiscard]] VError _DoSslWriteWithTimeout(const void* buffer, uint32_t* ioLength, int32_t timeoutMs,
                                                int32_t* outElapsedMs);
    /// The result of one call mapped for a hook (see the table of the hooks in the source).
    [[nodiscard]] VError _MapResult(VError result, bool reading, bool exact);
    /// The public transfers: the operation's trace record around the hook, then its dump records.
    [[nodiscard]] VError _TracedTransfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    [[nodiscard]] VError _TracedExactTransfer(bool reading, void* buffer, uint32_t* ioLength, int32_t timeoutMs);
    /// The keys a transfer's record has before it runs, in the order of the plain or exact forms.
    void _TraceTransferBefore(VTCPEndPointTrace& trace, const uint32_t* ioLength, int32_t timeoutMs, bool exact);
    /// The loop of the exact forms: calls until `count` bytes moved (*ioMoved counts them).
    [[nodiscard]] VError _TransferExactly(bool reading, char* bytes, uint32_t count, uint32_t* ioMoved,
                                          int32_t timeoutMs);

    VString fSessionID;
    /// Replaced only under fStateMutex; deleted only when no operation counts itself.
    std::atomic<XBsdTCPSocket*> fSocket{nullptr};
    /// The socket's descriptor, -1 without one.
    std::atomic<int32_t> fSocketFD{-1};
    VString fIP;
    int32_t fPort = -1;
    std::atomic<bool> fIsSSL{false};
    std::atomic<bool> fIsBlocking{true};
    std::atomic<bool> fIsSelectIO{false};
    std::atomic<bool> fAutoReconnect{false};
    std::atomic<bool> fInUse{false};
    int32_t fSimpleID = 0;
    std::atomic<VTCPSelectIOPool*> fPool{nullptr};
    std::atomic<uint32_t> fLastInputTime{0};
    std::atomic<uint32_t> fSelectIODelay{300};
    std::atomic<uint32_t> fIdleTimeout{0};
    VCriticalSection fUseLock;
    /// VTime::GetMilliseconds of the last UnUse; 0, the zero date, before the first.
    std::atomic<int64_t> fLastReleaseTime{0};
    std::atomic<uint32_t> fPostponeTimeout{0};
    std::atomic<int64_t> fPostponedAt{0};
    std::atomic<bool> fSignalCriticalError{false};
    std::atomic<bool> fForceClosed{false};
    std::atomic<bool> fRegistered{false};
    std::atomic<bool> fByteDumps{false};
    std::atomic<VSslDelegate*> fSSLDelegate{nullptr};

    /// Guards the fields below it, the postpone delegate and the replacement of the socket and delegate.
    mutable std::mutex fStateMutex;
    std::condition_variable fIOEnded;
    /// The operations in progress on the socket.
    int32_t fIOCount = 0;
    /// Set while Close, ForceClose's wake-up or Postpone take the socket away: no operation starts.
    bool fClosing = false;
    /// The handler holding the socket for a select-mode read in progress; not retained (the pool owns it).
    VTCPSelectIOHandler* fHandler = nullptr;
    EWatchState fWatchState = eNotWatching;
    VTCPSelectIOHandler* fWatchHandler = nullptr;
    int32_t fWatchSocket = -1;
    VReadNotificationMessage* fHolder = nullptr;
    IPostponeDelegate* fPostponeDelegate = nullptr;
};

/// Opens client endpoints.
class VTCPEndPointFactory {
public:
    VTCPEndPointFactory() = delete;

    /// A new UUID as its 32 upper-case hexadecimal digits.
    static void GenerateSessionID(VString& outID);
    /// A connected endpoint (count 1, the caller's) on the pool, promoted to TLS when asked (the handshake
    /// comes with the first transfer), its socket in the blocking mode asked; null with ('srvr', 30) pushed
    /// when the connection cannot be opened, promoted or configured.
    static VTCPEndPoint* DoCreateClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                  int32_t timeoutMs, VTCPSelectIOPool* pool, VError& outError);
    /// The same, with the TLS handshake run at once under the host's name, within the time-out.
    static VTCPEndPoint* _CreateHTTPClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                     int32_t timeoutMs, VTCPSelectIOPool* pool, VError& outError);
    /// The two above with their trace records.
    static VTCPEndPoint* CreateClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                int32_t timeoutMs, VTCPSelectIOPool* pool, VError& outError);
    static VTCPEndPoint* CreateHTTPClientConnection(const VString& host, int32_t port, bool tls, bool blocking,
                                                    int32_t timeoutMs, VTCPSelectIOPool* pool, VError& outError);
};

} // namespace corv
