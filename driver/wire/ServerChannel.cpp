// The driver's channel to the server: the socket and its TLS side, request framing and IDs, reply headers, the
// read window, the idle limit of the reads and the resynchronisation of a reply stream out of step.
#include "driver/wire/ServerChannel.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VSslDelegate.h"
#include "corvel/network/VTCPClientSocket.h"
#include "corvel/text/VTextConverters.h"

#include "driver/wire/ReplyHeader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

using corv::VError;
using corv::VString;

namespace {

/// The longest value the stream accepts from one length it reads, until its connection sets the longest value it
/// takes.
constexpr int64_t kMaxStreamReadLength = 64 * 1024 * 1024;
/// The idle limit of the reads of a resynchronisation, in seconds.
constexpr int32_t kResynchronisationIdleSeconds = 1;
/// The slices of a wait: how soon a cancel from another thread is seen.
constexpr uint32_t kSliceMs = 50;

/// The start of every resynchronisation probe: no reply of the server holds it.
constexpr char kProbeMarker[] = "~ORVANE.ODBC.RESYNCHRONISATION.PROBE~Q7X2K9W4~";
static_assert(sizeof kProbeMarker - 1 == 46, "the probe marker has 46 characters");

/// Seconds as milliseconds, within the 32-bit range.
uint32_t Milliseconds(int32_t seconds) {
    const int64_t ms = int64_t(seconds) * 1000;
    return ms > INT32_MAX ? uint32_t(INT32_MAX) : (ms < 0 ? 0u : uint32_t(ms));
}

} // namespace

ServerChannel::ServerChannel(uint32_t connectionNumber) : fConnectionNumber(connectionNumber) {
    fOwnBuffer.Init();
    SetMaxReadLength(kMaxStreamReadLength);
}

ServerChannel::~ServerChannel() { Drop(); }

// ---- The link ----------------------------------------------------------------------------------------------

bool ServerChannel::Connect(const VString& host, uint16_t port, int32_t timeoutMs, int32_t wholeMs) {
    Drop();
    fCurrentBuffer = nullptr;
    fBroken = false;
    fOutOfStep = false;
    // The socket's time-outs know no "none": the longest one it takes stands for it.
    fSocket =
        corv::VTCPClientSocket::NewClientConnectedSock(host, port, timeoutMs < 0 ? INT32_MAX : timeoutMs, wholeMs);
    return fSocket != nullptr;
}

bool ServerChannel::StartTLS() {
    if (fSocket != nullptr && fSocket->PromoteToSSL(nullptr) == corv::VE_OK)
        fTLSChannel = fSocket->CreateAndGetSSLDelegate();
    if (fTLSChannel == nullptr)
        Drop();
    return fTLSChannel != nullptr;
}

bool ServerChannel::TrustCertificateAuthorities(const VString& file, const VString& folder) {
    return fTLSChannel != nullptr && fTLSChannel->SetTrustedCALocation(file, folder) == corv::VE_OK;
}

bool ServerChannel::HandShake(int32_t limitMs) {
    if (fTLSChannel == nullptr)
        return false;
    if (limitMs < 0)
        return fTLSChannel->DummyWriteToTriggerHandshake() == corv::VE_OK;
    if (fSocket->SetBlocking(false) != corv::VE_OK)
        return false;
    const auto limit = uint32_t(limitMs);
    const uint32_t start = corv::VSystem::GetCurrentTime();
    bool done = false;
    for (;;) {
        const VError error = fTLSChannel->DummyWriteToTriggerHandshake();
        if (error == corv::VE_OK) {
            done = true;
            break;
        }
        const uint32_t elapsed = corv::VSystem::GetCurrentTime() - start;
        if (error != corv::VE_SRVR_WOULD_BLOCK || elapsed >= limit)
            break;
        const int32_t left = int32_t(limit - elapsed);
        const VError waited = fTLSChannel->GetState() == corv::VSslDelegate::eStateWantsWritable
                                  ? fSocket->WaitForWrite(left)
                                  : fSocket->WaitForRead(left);
        if (waited != corv::VE_OK)
            break;
    }
    return fSocket->SetBlocking(true) == corv::VE_OK && done;
}

VString ServerChannel::GetVerificationFailure() const {
    return fTLSChannel != nullptr ? fTLSChannel->GetVerificationFailure() : VString();
}

void ServerChannel::Drop() {
    _WithdrawReadWindow();
    delete fTLSChannel;
    fTLSChannel = nullptr;
    if (fSocket != nullptr) {
        // The socket goes whatever its close gave: nothing more is sent or read on it.
        (void)fSocket->Close(false);
        delete fSocket;
        fSocket = nullptr;
    }
    fCurrentBuffer = nullptr;
}

void ServerChannel::CloseTransfers() {
    _WithdrawReadWindow();
    // The stream closes whatever its last transfer gave.
    if (IsReading())
        (void)CloseReading();
    if (IsWriting())
        (void)CloseWriting(true);
}

bool ServerChannel::IsAlive() {
    if (fSocket == nullptr || fBroken)
        return false;
    // Bytes still to be read keep a connection alive, whatever became of the peer. Otherwise a look at the socket
    // that consumes nothing: a peer that closed, cleanly or not, makes it dead.
    _SyncReadWindow();
    const bool buffered = (fCurrentBuffer != nullptr && fCurrentBuffer->GetFilled() > 0) ||
                          (fTLSChannel != nullptr && fTLSChannel->GetBufferedDataLen() > 0);
    return buffered || fSocket->IsReadable();
}

void ServerChannel::ForgetRequestBuffer(const CBuffer* buffer) {
    if (fWindowBuffer == buffer)
        _WithdrawReadWindow();
    if (fCurrentBuffer == buffer) {
        fCurrentBuffer = nullptr;
        // The call marks came with the buffer's owner, which goes.
        fCallMarks = nullptr;
    }
}

std::vector<ServerChannel::EEvent> ServerChannel::TakeEvents() {
    std::vector<EEvent> events;
    events.swap(fEvents);
    return events;
}

// ---- Requests ----------------------------------------------------------------------------------------------

bool ServerChannel::_PrepareRequestBuffer(CBuffer& buffer, int32_t packetSize) {
    _WithdrawReadWindow();
    fCurrentBuffer = &buffer;
    // Without room nothing could be read: the request fails rather than wait.
    return buffer.SetSize(uint32_t(std::max(packetSize, 1)));
}

ServerChannel::EStatus ServerChannel::OpenRequest(CBuffer& buffer, const VString& text, const Limits& limits) {
    if (fSocket == nullptr)
        return eNotConnected;
    // A reply still on its way from an earlier request would be taken for this one's.
    fReadFailure = eReadOK;
    if (!fBroken && fOutOfStep && !Resynchronise(limits.fPacketSize, limits.fProbeSalt))
        LoseLink();
    if (fBroken)
        return eLinkLost;
    if (!_PrepareRequestBuffer(buffer, limits.fPacketSize))
        return eNoReceiveBuffer;
    fWaitSeconds = std::max(limits.fWaitSeconds, 0);
    fWholeMs = limits.fWholeMs;
    fExchangeStart = corv::VSystem::GetCurrentTime();
    fCallMarks = limits.fCallMarks;
    const std::string id = std::to_string(fConnectionNumber) + "." + std::to_string(fRequestCounter++) + " ";
    buffer.AdoptRequestID(new VString(id.c_str()));
    VString request(id.c_str());
    request.AppendString(text);
    request.AppendCString("\r\n\r\n");
    corv::StStringConverter<char> utf8(request, corv::VTC_UTF8);
    if (!utf8.IsOK())
        return eNoRequestMemory;
    if (DoPutData(utf8.GetCPointer(), utf8.GetSize()) != corv::VE_OK)
        return eSendFailed;
    return eOK;
}

ServerChannel::EStatus ServerChannel::CloseRequest(CBuffer& buffer, corv::CharSet charSet, VString& header,
                                                   int32_t packetSize) {
    header.Clear();
    if (fSocket == nullptr)
        return eNotConnected;
    if (!_PrepareRequestBuffer(buffer, packetSize))
        return eNoReceiveBuffer;
    CReplyHeader reply;
    while (reply.GetState() == CReplyHeader::eIncomplete) {
        if (buffer.GetAnswerSize() > 0) {
            reply.TakeFrom(buffer);
            continue;
        }
        char byte = 0;
        uint32_t count = 1;
        const VError error = _Receive(&byte, &count);
        if (error != corv::VE_OK || count == 0)
            // A reply that did not come in time may still come: the wait left the stream out of step.
            return error == kReadTimedOut ? eWaitEnded : eReadFailed;
        reply.Append(&byte, 1);
    }
    if (reply.GetState() == CReplyHeader::eTooLong)
        return eHeaderTooLong;
    reply.Decode(charSet, header);
    VString id;
    buffer.GetRequestID(id);
    if (ReplyHeaderLines::IsSuccess(header, id)) {
        // The binary part of the reply is read through the stream, from the buffer where it is.
        _OfferReadWindow(GetPos());
        return eOK;
    }
    return ReplyHeaderLines::IsReplyTo(header, id) ? eRefused : eOtherReply;
}

bool ServerChannel::SendPayload(const void* bytes, uint32_t count) { return DoPutData(bytes, count) == corv::VE_OK; }

bool ServerChannel::Resynchronise(int32_t packetSize, uint32_t salt) {
    if (fBroken || fReadFailure == eReadTimedOut || fReadFailure == eReadCancelled)
        return false;
    _WithdrawReadWindow();
    fResynchronising = true;
    bool synchronised = false;
    if (fSocket != nullptr) {
        if (fCurrentBuffer == nullptr)
            fCurrentBuffer = &fOwnBuffer;
        uint64_t discarded = 0;
        bool room = fCurrentBuffer->GetCapacity() > 0 || fCurrentBuffer->SetSize(uint32_t(std::max(packetSize, 1)));
        for (int32_t attempt = kResynchronisationTries; room && attempt >= 1 && !synchronised; --attempt) {
            const std::string line = kProbeMarker + std::to_string(fRequestCounter) + std::to_string(attempt) +
                                     std::to_string(salt) + std::to_string(fConnectionNumber);
            const std::string probe = line + "\r\n\r\n";
            if (DoPutData(probe.data(), uint32_t(probe.size())) != corv::VE_OK) {
                if (!IsAlive())
                    break;
                continue;
            }
            const std::string expected =
                line + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n";
            size_t matched = 0;
            while (matched < expected.size() && discarded < kMaxResynchronisationDiscard) {
                char byte = 0;
                uint32_t count = 1;
                if (_Receive(&byte, &count) != corv::VE_OK || count == 0)
                    break;
                if (byte == expected[matched]) {
                    ++matched;
                } else {
                    discarded += matched + 1;
                    matched = 0;
                }
            }
            synchronised = matched == expected.size();
            if (discarded >= kMaxResynchronisationDiscard)
                break;
        }
    }
    fResynchronising = false;
    // A stream that cannot be brought back in step cannot be read again.
    fOutOfStep = !synchronised;
    if (!synchronised)
        LoseLink();
    return synchronised;
}

// ---- The stream --------------------------------------------------------------------------------------------

VError ServerChannel::_ErrorIfDead() {
    if (IsAlive())
        return corv::VE_OK;
    fEvents.push_back(eFoundDead);
    return corv::VE_STREAM_NOT_OPENED;
}

VError ServerChannel::DoOpenReading() { return _ErrorIfDead(); }

VError ServerChannel::DoOpenWriting() { return _ErrorIfDead(); }

// The reply's length is never known ahead: the lengths read are bounded by the maximum read length.
int64_t ServerChannel::DoGetSize() { return -1; }

VError ServerChannel::DoSetSize(int64_t) { return corv::VE_CORV(2); }

VError ServerChannel::DoSetPos(int64_t position) {
    _SyncReadWindow();
    const int64_t ahead = position - GetPos();
    if (fCurrentBuffer == nullptr || !IsReading() || ahead < 0 || ahead > int64_t(fCurrentBuffer->GetFilled()))
        return corv::VE_CORV(2);
    fCurrentBuffer->Consume(uint32_t(ahead));
    fWindowStart = position;
    return corv::VE_OK;
}

void* ServerChannel::TakeWindowBytes(uint32_t length) {
    CBuffer* const buffer = fCurrentBuffer;
    if (buffer == nullptr || fWindowBuffer != buffer || length == 0 || length < buffer->GetCapacity() / 4)
        return nullptr;
    _SyncReadWindow();
    if (length > buffer->GetFilled())
        return nullptr;
    auto* fresh = static_cast<char*>(std::malloc(buffer->GetCapacity()));
    if (fresh == nullptr)
        return nullptr;
    // Passing the bytes by moves only the buffer's read offset: they stay in the block handed over.
    if (SetPos(GetPos() + length) != corv::VE_OK) {
        std::free(fresh);
        return nullptr;
    }
    char* const taken = buffer->ExchangeBlock(fresh);
    _OfferReadWindow(GetPos());
    return taken;
}

VError ServerChannel::DoPutData(const void* buffer, uint32_t count) {
    if (fSocket == nullptr)
        return corv::VE_STREAM_NOT_OPENED;
    _WithdrawReadWindow();
    // A request begins: what the last reply left unread is the next resynchronisation's.
    if (IsReading())
        (void)CloseReading();
    if (!IsWriting()) {
        // Opening finds the link dead when the peer closed it.
        const VError opened = OpenWriting();
        if (opened != corv::VE_OK) {
            LoseLink();
            return opened;
        }
    }
    if (buffer == nullptr)
        return corv::VE_STREAM_BAD_ARGUMENT;
    const char* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        uint32_t written = count;
        const VError error =
            fTLSChannel != nullptr ? fTLSChannel->Write(bytes, &written) : fSocket->Write(bytes, &written);
        if (error == corv::VE_SRVR_WOULD_BLOCK)
            continue;
        if (error != corv::VE_OK) {
            LoseLink();
            return corv::VE_STREAM_EOF;
        }
        bytes += written;
        count -= written;
    }
    return corv::VE_OK;
}

void ServerChannel::_OfferReadWindow(int64_t start) {
    if (fCurrentBuffer == nullptr || !IsReading()) {
        _WithdrawReadWindow();
        return;
    }
    fWindowBuffer = fCurrentBuffer;
    fWindowStart = start;
    OfferReadWindow(start, fCurrentBuffer->GetReadPointer(), fCurrentBuffer->GetFilled());
}

void ServerChannel::_SyncReadWindow() {
    if (fWindowBuffer == nullptr)
        return;
    const int64_t served = GetPos() - fWindowStart;
    if (served > 0)
        fWindowBuffer->Consume(uint32_t(std::min<int64_t>(served, fWindowBuffer->GetFilled())));
    fWindowStart = GetPos();
}

void ServerChannel::_WithdrawReadWindow() {
    if (fWindowBuffer == nullptr)
        return;
    _SyncReadWindow();
    fWindowBuffer = nullptr;
    OfferReadWindow(nullptr, 0);
}

VError ServerChannel::DoGetData(void* buffer, uint32_t* ioCount) {
    _SyncReadWindow();
    const VError error = _Receive(buffer, ioCount);
    // The stream's position moves on by what was delivered once this returns: the window starts there.
    if (error == corv::VE_OK)
        _OfferReadWindow(GetPos() + *ioCount);
    else
        _WithdrawReadWindow();
    return error;
}

VError ServerChannel::_WaitForReply(uint32_t limitMs, uint32_t idleSince) {
    for (;;) {
        if (fCallMarks != nullptr && !fResynchronising && fCallMarks->TakeCancel()) {
            fEvents.push_back(eWaitCancelled);
            fOutOfStep = true;
            fReadFailure = eReadCancelled;
            return kReadTimedOut;
        }
        uint32_t slice = kSliceMs;
        // What is left of the idle limit and of the exchange's whole limit (a resynchronisation has only its own).
        const uint32_t now = corv::VSystem::GetCurrentTime();
        uint32_t left = UINT32_MAX;
        if (limitMs > 0)
            left = limitMs - std::min(limitMs, now - idleSince);
        if (fWholeMs >= 0 && !fResynchronising)
            left = std::min(left, uint32_t(fWholeMs) - std::min(uint32_t(fWholeMs), now - fExchangeStart));
        if (left == 0) {
            if (fResynchronising)
                return corv::VE_SRVR_TIMEOUT;
            fEvents.push_back(eWaitTimedOut);
            fOutOfStep = true;
            fReadFailure = eReadTimedOut;
            return kReadTimedOut;
        }
        slice = std::min(slice, left);
        const VError waited = fSocket->WaitForRead(int32_t(slice));
        if (waited != corv::VE_SRVR_TIMEOUT)
            return waited;
    }
}

VError ServerChannel::_Receive(void* buffer, uint32_t* ioCount) {
    if (fSocket == nullptr)
        return corv::VE_STREAM_NOT_OPENED;
    // The request is sent whole: the reply's reads begin.
    if (IsWriting())
        (void)CloseWriting(true);
    if (!IsReading()) {
        // Opening forgets any earlier offer of the read window, and finds the link dead when the peer closed it
        // before a byte of the reply came.
        fWindowBuffer = nullptr;
        const VError opened = OpenReading();
        if (opened != corv::VE_OK) {
            LoseLink();
            fReadFailure = eReadLinkLost;
            return opened;
        }
    }
    if (buffer == nullptr || ioCount == nullptr)
        return corv::VE_STREAM_BAD_ARGUMENT;
    if (fCurrentBuffer == nullptr)
        fCurrentBuffer = &fOwnBuffer;
    CBuffer& received = *fCurrentBuffer;
    const int32_t limitSeconds = fResynchronising ? kResynchronisationIdleSeconds : fWaitSeconds;
    const uint32_t limit = limitSeconds > 0 ? Milliseconds(limitSeconds) : 0;
    const uint32_t wanted = *ioCount;
    char* out = static_cast<char*>(buffer);
    uint32_t delivered = 0;
    uint32_t idleSince = corv::VSystem::GetCurrentTime();
    for (;;) {
        delivered += received.CopyBytesTo(out + delivered, wanted - delivered);
        if (delivered == wanted) {
            *ioCount = delivered;
            return corv::VE_OK;
        }
        *ioCount = delivered;
        if (received.GetWritableSize() == 0)
            return corv::VE_STREAM_NO_MEMORY;
        if (fTLSChannel == nullptr || fTLSChannel->GetBufferedDataLen() == 0) {
            // The wait itself is limited: a server that stays silent is given up after the limit.
            const VError waited = _WaitForReply(limit, idleSince);
            if (waited == corv::VE_SRVR_TIMEOUT)
                return corv::VE_OK; // a resynchronisation's try ends with what came
            if (waited != corv::VE_OK) {
                if (waited != kReadTimedOut) {
                    LoseLink();
                    fReadFailure = eReadLinkLost;
                }
                return waited;
            }
        }
        uint32_t count = received.GetWritableSize();
        const VError error = fTLSChannel != nullptr ? fTLSChannel->Read(received.GetWritableBuffer(), &count)
                                                    : fSocket->Read(received.GetWritableBuffer(), &count);
        if (error == corv::VE_SRVR_WOULD_BLOCK)
            continue;
        if (error != corv::VE_OK) {
            // The peer closed the connection or the socket failed: nothing more can be read from it.
            LoseLink();
            fReadFailure = eReadLinkLost;
            return error;
        }
        if (count > 0) {
            received.AddFilledChunk(count);
            idleSince = corv::VSystem::GetCurrentTime();
        }
    }
}
