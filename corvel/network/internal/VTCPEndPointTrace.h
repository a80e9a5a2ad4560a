// VTCPEndPointTrace: the trace and dump records of TCP endpoints, given to the process logger.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class ILogger;
class VTCPEndPoint;
class VValueBag;

/// One trace record of an endpoint operation: level 1, the component 'srvr', the current task's id and the
/// operation's text, then the keys its Put operations add in their order, logged by Log. Nothing is built (and the
/// record tests false) unless the process has a logger that takes level 1.
class VTCPEndPointTrace {
public:
    explicit VTCPEndPointTrace(const char* message);
    /// A record that holds only what its Put operations add: no level (the logger takes it at its default
    /// level), component, task or message. Built, as the others, only when the logger takes level 1.
    enum EResultOnly { eResultOnly };
    explicit VTCPEndPointTrace(EResultOnly);
    /// Releases a record that was not logged.
    ~VTCPEndPointTrace();
    VTCPEndPointTrace(const VTCPEndPointTrace&) = delete;
    VTCPEndPointTrace& operator=(const VTCPEndPointTrace&) = delete;

    explicit operator bool() const { return fBag != nullptr; }

    /// `local_addr`, `peer_addr`, `local_port`, `peer_port`.
    void PutAddresses(VTCPEndPoint* endpoint);
    /// `socket`, `is_blocking`, `is_select_io`, `is_ssl`.
    void PutModes(VTCPEndPoint* endpoint);
    void PutSocket(int64_t socket);
    /// The count in, or -1 without a length: `count_bytes_asked`.
    void PutAsked(const uint32_t* ioLength);
    /// The count moved, or -1 without a length: `count_bytes_received`, `count_bytes_sent`.
    void PutReceived(const uint32_t* ioLength);
    void PutSent(const uint32_t* ioLength);
    void PutTimeout(int32_t milliseconds);
    void PutSpent(int32_t milliseconds);
    void PutError(VError error);
    /// Hands the record to the logger.
    void Log();

    /// The dump records of `count` bytes that moved, 100 a record, when the endpoint's dumps are on and the logger
    /// takes level 0; none for a count of 0.
    static void Dump(const VTCPEndPoint* endpoint, const char* message, const void* data, uint32_t count);

private:
    ILogger* fLogger;
    VValueBag* fBag;
};

} // namespace corv
