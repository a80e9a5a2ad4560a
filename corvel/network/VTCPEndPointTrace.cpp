// VTCPEndPointTrace: building the trace and dump records of TCP endpoints, and the dump record's text.
#include "corvel/network/internal/VTCPEndPointTrace.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VTCPEndPoint.h"

#include <algorithm>
#include <new>

namespace corv {

namespace {

/// The bytes of one dump record.
constexpr int32_t kDumpBytes = 100;
/// The offset FillDumpBag answers when there is nothing to dump, so that a dump loop ends.
constexpr int32_t kNoMoreDump = 2147483647;

/// The process logger when it takes `level`, else null.
ILogger* LoggerFor(uint32_t level) {
    VProcess* process = VProcess::sInstance;
    ILogger* logger = process != nullptr ? process->GetLogger() : nullptr;
    return logger != nullptr && logger->ShouldLog(level) ? logger : nullptr;
}

/// A new record of the level with its component, task and message; null when no memory is left.
VValueBag* NewRecord(uint32_t level, const char* message) {
    auto* bag = new (std::nothrow) VValueBag();
    if (bag == nullptr)
        return nullptr;
    ILoggerBagKeys::level.Set(bag, level);
    ILoggerBagKeys::component_signature.Set(bag, kSERVER_NET_SIGNATURE);
    ILoggerBagKeys::task_id.Set(bag, VTaskMgr::GetCurrentTaskID());
    ILoggerBagKeys::message.Set(bag, VString(message));
    return bag;
}

/// The printable form of a byte: itself from 0x20 to 0x7E, else '.'.
char Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? char(byte) : '.'; }

} // namespace

VTCPEndPointTrace::VTCPEndPointTrace(const char* message)
    : fLogger(LoggerFor(kLogTrace)), fBag(fLogger != nullptr ? NewRecord(kLogTrace, message) : nullptr) {}

VTCPEndPointTrace::VTCPEndPointTrace(EResultOnly)
    : fLogger(LoggerFor(kLogTrace)), fBag(fLogger != nullptr ? new (std::nothrow) VValueBag() : nullptr) {}

VTCPEndPointTrace::~VTCPEndPointTrace() {
    if (fBag != nullptr)
        fBag->Release();
}

void VTCPEndPointTrace::PutAddresses(VTCPEndPoint* endpoint) {
    if (fBag == nullptr)
        return;
    // A record changes nothing of the operation: the failed lookups of an endpoint without a socket stay here.
    StErrorContextInstaller quiet(false, true);
    ILoggerBagKeys::local_addr.Set(fBag, ServerNetTools::GetLocalIP(endpoint));
    ILoggerBagKeys::peer_addr.Set(fBag, ServerNetTools::GetPeerIP(endpoint));
    ILoggerBagKeys::local_port.Set(fBag, ServerNetTools::GetLocalPort(endpoint));
    ILoggerBagKeys::peer_port.Set(fBag, ServerNetTools::GetPeerPort(endpoint));
}

void VTCPEndPointTrace::PutModes(VTCPEndPoint* endpoint) {
    if (fBag == nullptr || endpoint == nullptr)
        return;
    PutSocket(endpoint->GetRawSocket());
    ILoggerBagKeys::is_blocking.Set(fBag, endpoint->IsBlocking());
    ILoggerBagKeys::is_select_io.Set(fBag, endpoint->IsSelectIO());
    ILoggerBagKeys::is_ssl.Set(fBag, endpoint->IsSSL());
}

void VTCPEndPointTrace::PutSocket(int64_t socket) { ILoggerBagKeys::socket.Set(fBag, socket); }

void VTCPEndPointTrace::PutAsked(const uint32_t* ioLength) {
    ILoggerBagKeys::count_bytes_asked.Set(fBag, ioLength != nullptr ? int32_t(*ioLength) : -1);
}

void VTCPEndPointTrace::PutReceived(const uint32_t* ioLength) {
    ILoggerBagKeys::count_bytes_received.Set(fBag, ioLength != nullptr ? int32_t(*ioLength) : -1);
}

void VTCPEndPointTrace::PutSent(const uint32_t* ioLength) {
    ILoggerBagKeys::count_bytes_sent.Set(fBag, ioLength != nullptr ? int32_t(*ioLength) : -1);
}

void VTCPEndPointTrace::PutTimeout(int32_t milliseconds) { ILoggerBagKeys::ms_timeout.Set(fBag, milliseconds); }

void VTCPEndPointTrace::PutSpent(int32_t milliseconds) { ILoggerBagKeys::ms_spent.Set(fBag, milliseconds); }

void VTCPEndPointTrace::PutError(VError error) { ILoggerBagKeys::error_code.Set(fBag, error); }

void VTCPEndPointTrace::Log() {
    if (fBag == nullptr)
        return;
    fLogger->LogBag(fBag);
    fBag->Release();
    fBag = nullptr;
}

void VTCPEndPointTrace::Dump(const VTCPEndPoint* endpoint, const char* message, const void* data, uint32_t count) {
    if (endpoint == nullptr || !endpoint->AreByteDumpsEnabled() || count == 0 || data == nullptr)
        return;
    ILogger* logger = LoggerFor(kLogDump);
    if (logger == nullptr)
        return;
    const auto length = int32_t(std::min<uint32_t>(count, uint32_t(kNoMoreDump)));
    for (int32_t offset = 0; offset < length;) {
        VValueBag* bag = NewRecord(kLogDump, message);
        if (bag == nullptr)
            return;
        offset = ServerNetTools::FillDumpBag(bag, data, length, offset);
        logger->LogBag(bag);
        bag->Release();
    }
}

// ---- The dump record's text --------------------------------------------------------------------------------

int32_t ServerNetTools::FillDumpBag(VValueBag* bag, const void* data, int32_t length, int32_t offset) {
    if (offset < 0 || offset >= length || length <= 0 || data == nullptr || bag == nullptr)
        return kNoMoreDump;
    const int32_t count = std::min(length - offset, kDumpBytes);
    char text[kDumpBytes];
    const auto* bytes = static_cast<const uint8_t*>(data) + offset;
    for (int32_t i = 0; i < count; ++i)
        text[i] = Printable(bytes[i]);
    // Only printable ASCII is left, so the UTF-8 reading is exact.
    VString dumped;
    dumped.FromBlock(text, uint32_t(count), VTC_UTF8);
    ILoggerBagKeys::dump_offset.Set(bag, offset);
    ILoggerBagKeys::dump_buffer.Set(bag, dumped);
    return offset + count;
}

} // namespace corv
