// The session manager as its endpoints see it: the registration, postponing and keep-alive calls an endpoint makes.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VString;
class VTCPEndPoint;
class VTCPServerSession;

/// What a TCP endpoint asks of the process-wide session manager (VTCPSessionManager, which implements it): the
/// endpoint knows the manager only through this, and the manager knows the endpoint whole.
class ITCPEndPointManager {
public:
    /// The kind tag of the manager's task, which VTCPEndPoint::UnUse tests ('SNSM').
    static constexpr uint32_t kTaskKind = 0x534E534D;

    /// The process-wide manager.
    static ITCPEndPointManager* Get();

    /// Appends the endpoint to the active list and starts the task.
    [[nodiscard]] virtual VError Add(VTCPEndPoint* endpoint) = 0;
    /// Removes its first occurrence from the active list, or else from the postponed list.
    [[nodiscard]] virtual VError Remove(VTCPEndPoint* endpoint) = 0;
    /// Takes the endpoint out of the postponed list when it is there and appends it to the active list.
    [[nodiscard]] virtual VError Restore(VTCPEndPoint* endpoint) = 0;
    /// Whether the endpoint is in the postponed list, after one postponed check when it is not.
    virtual bool IsPostponed(VTCPEndPoint* endpoint) = 0;

    /// Enters the pair for keep-alive, both retained, and starts the task: ('srvr', 9) pushed for a null argument
    /// or an endpoint already entered.
    [[nodiscard]] virtual VError AddForKeepAlive(VTCPEndPoint* endpoint, VTCPServerSession* session) = 0;
    /// Takes the endpoint's entry out and releases it: ('srvr', 14) pushed when there is none.
    [[nodiscard]] virtual VError RemoveFromKeepAlive(VTCPEndPoint* endpoint) = 0;
    /// The same without an error when there is none; whether there was one.
    virtual bool _DropKeepAlive(VTCPEndPoint* endpoint) = 0;

    /// A hook for the texts VTCPEndPoint::Use passes.
    virtual void DebugMessage(const VString& text, VTCPEndPoint* endpoint, VError error) = 0;

protected:
    ITCPEndPointManager() = default;
    ITCPEndPointManager(const ITCPEndPointManager&) = delete;
    ITCPEndPointManager& operator=(const ITCPEndPointManager&) = delete;
    virtual ~ITCPEndPointManager() = default;
};

} // namespace corv
