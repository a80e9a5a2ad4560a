// The driver's channel to the server: the socket and its TLS side, request framing and IDs, reply headers, the
// read window, the idle limit of the reads and the resynchronisation of a reply stream out of step.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

#include "driver/wire/CBuffer.h"
#include "driver/wire/CallMarks.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace corv {
class VSslDelegate;
class XBsdTCPSocket;
} // namespace corv

/// One connection's byte stream to the server. Values write their stream forms onto it and read them back from it,
/// little-endian. A request is the request ID ("<connection number>.<request counter> "), a command, header lines
/// and CR LF CR LF, in UTF-8; its reply is a text header ending with CR LF CR LF, then binary data read through the
/// stream from the request's receive buffer. Requests are strictly sequential.
///
/// The channel knows no handle: the caller gives each request its receive buffer's size and the idle limit of its
/// reads, and maps what an operation answers to diagnostics. What happens inside the reads that the caller did not
/// start itself (a wait that ends without the reply, a peer found gone when the stream opens) is kept as events, in
/// order, for the caller to take (TakeEvents) and report.
///
/// A reply that does not come in time leaves the stream out of step: the next request brings it back in step first
/// (Resynchronise), or gives the link up.
///
/// Concurrency: one thread at a time (the connection's lock); only the call marks of the exchange (Limits) may be
/// set from another thread, by a cancel.
class ServerChannel : public corv::VStream {
public:
    /// Tries of a resynchronisation, and the most bytes it discards in all before it gives up.
    static constexpr int32_t kResynchronisationTries = 17;
    static constexpr uint64_t kMaxResynchronisationDiscard = 64 * 1024 * 1024;
    /// The failure of a read whose wait ended without the reply: the idle limit passed, or the wait was cancelled.
    static constexpr corv::VError kReadTimedOut = corv::VE_STREAM_NOT_OPENED_FOR_READING;

    /// Why the last read of the current exchange failed.
    enum EReadFailure {
        eReadOK,
        /// No byte for longer than the limit (the stream is out of step).
        eReadTimedOut,
        /// The wait was cancelled (the stream is out of step).
        eReadCancelled,
        /// The socket failed or the peer closed it: the link is lost.
        eReadLinkLost,
    };
    /// What happened inside a read or a write, in the order it happened.
    enum EEvent {
        /// A wait for the reply passed its idle limit.
        eWaitTimedOut,
        /// A wait for the reply was cancelled.
        eWaitCancelled,
        /// The stream found the link dead when it opened.
        eFoundDead,
    };
    /// How a request operation ended.
    enum EStatus {
        eOK,
        /// No socket: nothing was sent or read.
        eNotConnected,
        /// The link was given up before the request (or its resynchronisation failed).
        eLinkLost,
        /// The receive buffer of the packet size could not be had.
        eNoReceiveBuffer,
        /// The request text could not be converted.
        eNoRequestMemory,
        /// The request could not be sent.
        eSendFailed,
        /// The reply could not be read (the link is lost).
        eReadFailed,
        /// The wait for the reply ended without it (an event says why; the stream is out of step).
        eWaitEnded,
        /// The reply header passed CReplyHeader::kMaxBytes.
        eHeaderTooLong,
        /// The server refused the request: its reply header is given.
        eRefused,
        /// The reply belongs to another request: its header is given; the stream is out of step.
        eOtherReply,
    };

    /// What a request takes from its caller: the size of its receive buffer, the idle limit of its reply's reads in
    /// seconds (0: none), the most milliseconds that its reply's reads may take together from the request on,
    /// whatever comes meanwhile (negative: no such bound), the marks of the call whose cancel ends them (borrowed, a
    /// cancel taken back by the wait it ends; null: nothing ends them), and what makes the probes of a
    /// resynchronisation on the way the caller's own.
    struct Limits {
        int32_t fPacketSize = 1;
        int32_t fWaitSeconds = 0;
        int32_t fWholeMs = -1;
        CallMarks* fCallMarks = nullptr;
        uint32_t fProbeSalt = 0;
    };

    explicit ServerChannel(uint32_t connectionNumber);
    /// Closes the socket.
    ~ServerChannel() override;
    ServerChannel(const ServerChannel&) = delete;
    ServerChannel& operator=(const ServerChannel&) = delete;

    // ---- The link.

    /// Connects a new socket to `host` and `port` (the old one dropped), each address within `timeoutMs` and all of
    /// them together within `wholeMs` (negative: no limit, for either); the stream is in step and the link not lost.
    /// False when nothing connected.
    bool Connect(const corv::VString& host, uint16_t port, int32_t timeoutMs, int32_t wholeMs);
    /// Puts the socket under TLS; false (the socket dropped) when no TLS side results.
    bool StartTLS();
    /// The certificate authorities that the TLS side trusts besides the platform's own.
    bool TrustCertificateAuthorities(const corv::VString& file, const corv::VString& folder);
    /// The TLS handshake, limited to `limitMs` (negative: no limit).
    bool HandShake(int32_t limitMs);
    /// Why the server's certificate was refused, when it was; empty otherwise.
    corv::VString GetVerificationFailure() const;
    /// Closes and deletes the socket and its TLS side.
    void Drop();
    /// Closes the stream's reading and writing, whatever the last transfer gave.
    void CloseTransfers();

    /// True while the channel holds a socket, without looking at it.
    bool IsConnected() const { return fSocket != nullptr; }
    /// True while the link is not lost and the socket holds bytes to read or its peer has not closed it (a look
    /// that consumes nothing).
    bool IsAlive();
    /// The link is lost: requests fail until the channel connects again.
    void LoseLink() { fBroken = true; }
    bool IsLinkLost() const { return fBroken; }
    /// Set when a reply did not come in time or a resynchronisation failed: later replies may belong to earlier
    /// requests.
    bool IsOutOfStep() const { return fOutOfStep; }

    // ---- Requests.

    /// Sends a request on `buffer`, which becomes the current request buffer (given a block of the packet size; what
    /// it held is dropped) and keeps the request ID. A stream out of step is first brought back in step; when that
    /// fails, the link is given up. The reply's reads wait within the limits.
    EStatus OpenRequest(CBuffer& buffer, const corv::VString& text, const Limits& limits);
    /// Reads the reply header of the request of `buffer` into `header` (decoded in `charSet`) and checks it. The
    /// binary part of the reply stays in the buffer and is read through the stream.
    EStatus CloseRequest(CBuffer& buffer, corv::CharSet charSet, corv::VString& header, int32_t packetSize);
    /// Sends bytes after a request's header (a payload); false when they could not be sent.
    bool SendPayload(const void* bytes, uint32_t count);
    /// Resynchronises a broken reply stream: sends probes that the server answers as unknown commands and drops
    /// everything read before the answer of one of them (`salt` makes the probes its own). False, and the link
    /// lost, when no try succeeded. A link given up stays so, and a reply that did not come in time is waited
    /// for by the next request's resynchronisation, not by this call.
    bool Resynchronise(int32_t packetSize, uint32_t salt);

    /// Why the last read of the current exchange failed; eReadOK after a request is sent.
    EReadFailure GetReadFailure() const { return fReadFailure; }
    /// The events of the reads and writes since the last call, in order.
    std::vector<EEvent> TakeEvents();

    /// The buffer of the requests that have none of their own, and of a resynchronisation without a request.
    CBuffer& GetOwnBuffer() { return fOwnBuffer; }
    /// Hands over the `length` bytes of the read window from the stream's position on where they lie, the stream
    /// moving past them: answers the block of the current request buffer that holds them (C allocator, the
    /// caller's to free), the buffer going on in a new block with the bytes after them. Null, with nothing
    /// changed, when the window holds fewer, when they fill less than a quarter of the block (they are better
    /// copied than a whole block kept for them) or when no new block can be had.
    void* TakeWindowBytes(uint32_t length);
    /// Stops reading through `buffer` when it is the current request buffer (and forgets the exchange's call
    /// marks). Requires: its owner calls it before the buffer goes, since the channel only borrows it.
    void ForgetRequestBuffer(const CBuffer* buffer);

protected:
    // The stream: opening looks at the link; reads and writes go through the TLS side when there is one, else the
    // socket; reads are buffered in the current request buffer. The position moves only forward, and only within
    // the bytes the buffer holds, which are passed by as read.
    [[nodiscard]] corv::VError DoOpenReading() override;
    [[nodiscard]] corv::VError DoOpenWriting() override;
    int64_t DoGetSize() override;
    [[nodiscard]] corv::VError DoSetSize(int64_t size) override;
    [[nodiscard]] corv::VError DoSetPos(int64_t position) override;
    [[nodiscard]] corv::VError DoPutData(const void* buffer, uint32_t count) override;
    [[nodiscard]] corv::VError DoGetData(void* buffer, uint32_t* ioCount) override;

private:
    /// Makes the buffer current and gives it a block of the packet size; false when it cannot be had.
    bool _PrepareRequestBuffer(CBuffer& buffer, int32_t packetSize);
    /// VE_OK when the link is alive; otherwise the event eFoundDead and an error.
    [[nodiscard]] corv::VError _ErrorIfDead();
    /// Waits until the socket has bytes to read, in slices so that a cancel ends the wait soon: VE_OK, or
    /// kReadTimedOut when no byte came for `limitMs` since `idleSince` (0: no limit), the exchange's whole limit
    /// passed or the wait was cancelled (its event kept), or the socket's failure.
    [[nodiscard]] corv::VError _WaitForReply(uint32_t limitMs, uint32_t idleSince);
    /// The reads of the stream and of the reply headers: the buffered bytes first, then the socket (or the TLS
    /// side) into the current request buffer, with the idle limit of the moment.
    [[nodiscard]] corv::VError _Receive(void* buffer, uint32_t* ioCount);
    /// The received bytes of the current request buffer become the stream's read window from the stream position
    /// `start` on, so that values read themselves from the buffer without a call per read.
    void _OfferReadWindow(int64_t start);
    /// Consumes in the request buffer what the read window served since it was offered.
    void _SyncReadWindow();
    /// Syncs and withdraws the read window; required before the buffer's bytes change other than by a read.
    void _WithdrawReadWindow();

    uint32_t fConnectionNumber;
    uint32_t fRequestCounter = 0;
    corv::XBsdTCPSocket* fSocket = nullptr;
    corv::VSslDelegate* fTLSChannel = nullptr;
    bool fResynchronising = false;
    bool fOutOfStep = false;
    bool fBroken = false;
    /// The idle limit of the current exchange's reads, in seconds (0: none), and the marks of the call whose cancel
    /// ends them.
    int32_t fWaitSeconds = 0;
    CallMarks* fCallMarks = nullptr;
    /// The most milliseconds the current exchange's reads take from its request on (negative: no bound), and when
    /// the request was sent.
    int32_t fWholeMs = -1;
    uint32_t fExchangeStart = 0;
    EReadFailure fReadFailure = eReadOK;
    std::vector<EEvent> fEvents;
    /// Borrowed: the channel's own buffer or a statement's.
    CBuffer* fCurrentBuffer = nullptr;
    /// The buffer whose bytes the read window offers (null when none), and the stream position of its first byte
    /// not consumed when it was offered.
    CBuffer* fWindowBuffer = nullptr;
    int64_t fWindowStart = 0;
    CBuffer fOwnBuffer;
};
