// Idlers: objects that a task calls in the idle passes of its message loop.
#pragma once

#include "corvel/kernel/VMessage.h"

#include <mutex>

namespace corv {

class VTask;
class VIdlerLink;

/// An object called by a task between its messages (VTask::CallIdlers). It holds the task it is
/// registered with (retained).
///
/// StopIdling and the destructor unregister the idler from any thread; once they return, the task no
/// longer calls it. A derived class whose task may be idling on another thread stops idling in its own
/// destructor, before its own members are gone.
class IIdleable {
public:
    IIdleable();
    /// Stops idling.
    virtual ~IIdleable();
    IIdleable(const IIdleable&) = delete;
    IIdleable& operator=(const IIdleable&) = delete;

    /// The idler's work; does nothing by default.
    virtual void DoIdle();

    /// Sets idling and registers with `task` (leaving its previous task); without a task nothing is
    /// registered.
    void StartIdling(VTask* task);
    /// As above with the current task.
    void StartIdling();
    /// Clears idling and leaves the task.
    void StopIdling();
    /// Calls DoIdle when idling.
    void Idle();

    bool IsIdling() const;
    /// The task the idler is registered with, not retained; null when none.
    VTask* GetIdlingTask() const;

    /// The link that idle messages hold to this idler; cleared when the idler is destroyed.
    VIdlerLink* _GetLink() const { return fLink; }

private:
    mutable std::mutex fMutex;
    VTask* fTask = nullptr;
    bool fIdling = false;
    VIdlerLink* fLink;
};

/// A reference-counted link from idle messages to their idler, which the idler clears when it is
/// destroyed; the idler is called only under the link's lock, so never after its destruction began.
class VIdlerLink : public IRefCountable {
public:
    explicit VIdlerLink(IIdleable* idler) : fIdler(idler) {}
    /// Calls the idler's DoIdle when it still exists and is idling; whether it did.
    bool CallIdle();
    void _Clear();

private:
    friend class XIdleMessage;

    std::recursive_mutex fMutex;
    IIdleable* fIdler;
};

/// A message that serves an idler about once per tick: DoExecute calls the idler's DoIdle while it is
/// idling and posts a new such message to the current task, 16 ms later.
class XIdleMessage : public VMessage {
public:
    explicit XIdleMessage(IIdleable* idler);
    void DoExecute() override;

protected:
    ~XIdleMessage() override;

private:
    VIdlerLink* fLink;
};

} // namespace corv
