// VTCPSelectAction and its kinds: the work a select I/O handler does on one socket.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

class VSslDelegate;
class VSyncEvent;
class VTCPEndPoint;

/// The callback of a watch action, called in the handler's task with the socket, the endpoint, the
/// caller's data and an error number (0 when the socket became readable, else its pending error).
/// Answering false finishes the watch.
using TCPSelectWatchCallback = bool (*)(int32_t socket, VTCPEndPoint* endpoint, void* data, int32_t error);

/// One socket's work in a select I/O handler. An action is active while its error is 0; once set, the
/// error stays and the action is finished: no longer watched, no longer counted. Its state is read and
/// changed under the handler's lock; the caller of a read waits without it.
///
/// Reference-counted: a new action has the count 1; the handler's list holds one reference.
class VTCPSelectAction : public VObject, public IRefCountable {
public:
    enum EType : int32_t { eTypeRead = 0, eTypeWatch = 1 };

    explicit VTCPSelectAction(int32_t socket);
    VTCPSelectAction(const VTCPSelectAction&) = delete;
    VTCPSelectAction& operator=(const VTCPSelectAction&) = delete;

    /// eTypeRead or eTypeWatch.
    virtual int32_t GetType() const = 0;
    /// The socket was found readable (or closed, or in error, which a read tells).
    virtual void DoAction() = 0;
    /// The socket reported an error condition, or the wait itself failed: the pending socket error,
    /// when there is one, finishes the action.
    virtual void HandleError() = 0;
    /// Whether the next wait watches the socket for the action.
    virtual bool IsWaiting() const = 0;

    int32_t GetSocket() const { return fSocket; }
    [[nodiscard]] VError GetError() const { return fError; }
    bool IsActive() const { return fError == VE_OK; }
    int32_t GetSystemResult() const { return fSystemResult; }
    int32_t GetSystemError() const { return fSystemError; }

    /// The deadline: `timeoutMs` from now on the monotonic clock; 0 for none.
    void SetDeadline(uint32_t timeoutMs);
    /// Whether a deadline is set and more than its time has passed at `now`, measured by difference so
    /// that the clock's wrap does no harm.
    bool IsPastDeadline(uint32_t now) const;

    /// The handler's bookkeeping: the action's place among the descriptors of the handler's wait number
    /// `wait`; -1 when it was not watched in that wait, or was removed since.
    void _SetWaitSlot(uint64_t wait, int32_t slot) {
        fWait = wait;
        fWaitSlot = slot;
    }
    int32_t _GetWaitSlot(uint64_t wait) const { return fWait == wait ? fWaitSlot : -1; }

protected:
    ~VTCPSelectAction() override;
    /// Finishes the action with `error` and the failing call's facts.
    void _Finish(VError error, int32_t systemResult, int32_t systemError);
    /// Whether the socket has an error pending (its value in `outError`), or its error cannot be read (the
    /// errno in `outError`).
    bool _FindPendingError(int32_t& outError) const;

private:
    int32_t fSocket;
    uint32_t fArmedAt = 0;
    uint32_t fTimeoutMs = 0;
    int32_t fSystemResult = 0;
    int32_t fSystemError = 0;
    VError fError = VE_OK;
    uint64_t fWait = 0;
    int32_t fWaitSlot = -1;
};

/// A read into a caller's buffer: armed by the handler's Read, served by the handler's task, and waited
/// for by the caller on the completion event. Through a TLS delegate when there is one (not owned).
class VTCPSelectReadAction : public VTCPSelectAction {
public:
    VTCPSelectReadAction(int32_t socket, VSslDelegate* delegate);

    int32_t GetType() const override { return eTypeRead; }
    /// Reads what is there into the buffer and completes; a peer that closed gives ('srvr', 3), a failed
    /// receive ('srvr', 1) with its result and errno. Nothing while no read is pending, or when the
    /// socket (or the TLS layer) has nothing after all.
    void DoAction() override;
    void HandleError() override;
    /// An active action with a read pending.
    bool IsWaiting() const override;
    /// A pending read whose TLS delegate already holds decrypted bytes, which no wait would announce.
    bool HasBufferedInput() const;

    /// Arms one read of at most *ioLength bytes into `buffer`, with its deadline.
    void Arm(char* buffer, uint32_t* ioLength, uint32_t timeoutMs);
    /// Completes a pending read with `error`, length 0 (its removal, the handler's end). Finishes the
    /// action as well.
    void Abort(VError error);
    /// Completes a pending read whose deadline passed with ('srvr', 17), the caller's length as it gave
    /// it: a time-out tells by its code alone that nothing came. Finishes the action as well.
    void Expire();

    /// True when no read is pending; true at creation. Yields the processor after the test.
    bool IsProcessed();
    /// False also resets the completion event.
    void SetProcessed(bool processed);
    /// Waits for the completion event without limit.
    void WaitForAction();
    /// Marks the read done, signals the event, yields the processor.
    void NotifyActionComplete();

protected:
    ~VTCPSelectReadAction() override;

private:
    /// Records `count` bytes read (or the failure) and completes.
    void _Complete(uint32_t count, VError error, int32_t systemResult, int32_t systemError);
    /// Records the failure, if any, and completes, leaving the caller's buffer and length alone.
    void _End(VError error, int32_t systemResult, int32_t systemError);
    bool _IsPending() const;

    char* fBuffer = nullptr;
    uint32_t* fLength = nullptr;
    VSyncEvent* fEvent;
    mutable VCriticalSection fFlagLock;
    bool fProcessed = true;
    VSslDelegate* fDelegate;
};

/// A watch: the callback is called each time the socket is readable, until it answers false or the
/// socket reports an error. The endpoint is retained for the action's life.
class VTCPSelectWatchAction : public VTCPSelectAction {
public:
    VTCPSelectWatchAction(int32_t socket, VTCPEndPoint* endpoint, void* data, TCPSelectWatchCallback callback);

    int32_t GetType() const override { return eTypeWatch; }
    /// The callback with error 0; false finishes the watch with ('srvr', 1).
    void DoAction() override;
    /// A pending socket error finishes the watch with ('srvr', 1) and is given to the callback.
    void HandleError() override;
    bool IsWaiting() const override { return IsActive(); }
    /// Calls the callback with the error number; answers what it answered.
    bool TriggerReadCallback(int32_t error);

protected:
    ~VTCPSelectWatchAction() override;

private:
    VTCPEndPoint* fEndPoint;
    void* fData;
    TCPSelectWatchCallback fCallback;
};

} // namespace corv
