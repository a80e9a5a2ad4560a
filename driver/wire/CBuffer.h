// CBuffer: the receive buffer of one request, with the request's ID.
#pragma once

#include "corvel/text/VString.h"

#include "driver/wire/CallMarks.h"

#include <cstdint>
#include <memory>

/// The bytes received for one request and not consumed yet, in a block of a fixed capacity (C
/// allocator), and the request ID the reply must carry. The connection owns one for its own requests;
/// each statement owns one, which carries the marks of the statement's calls to the waits of its requests.
class CBuffer {
public:
    CBuffer() = default;
    /// Frees the bytes.
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    /// Every field zero or null (the bytes and the ID freed) but the call marks.
    void Init();
    /// Frees the bytes; filled, offset and capacity become 0.
    void Flush();
    /// Drops what is buffered and takes a new block of `size` bytes (none for 0). False when the block
    /// cannot be had: the buffer then has no room.
    bool SetSize(uint32_t size);

    /// Where received bytes go: after the filled bytes.
    char* GetWritableBuffer() const;
    /// The room left: capacity minus filled minus offset (0 without a block).
    uint32_t GetWritableSize() const;
    /// Counts `n` more received bytes, at most the room left; answers what was counted.
    uint32_t AddFilledChunk(uint32_t n);
    /// Copies min(n, filled) bytes from the read offset into `destination` and consumes them; when all
    /// are consumed the offset returns to 0. Answers the bytes copied.
    uint32_t CopyBytesTo(void* destination, uint32_t n);
    /// The first byte not consumed yet (null without a block); GetFilled bytes follow it.
    const char* GetReadPointer() const { return fBytes == nullptr ? nullptr : fBytes + fOffset; }
    /// Consumes min(n, filled) bytes that a reader took from GetReadPointer itself, as CopyBytesTo would.
    void Consume(uint32_t n);
    /// Goes on in `fresh`, a block of the capacity (C allocator, owned from now on), with the bytes not consumed
    /// moved to its start; answers the block held before, whose bytes stay where they are (the caller's to free).
    /// Requires: a block is held.
    char* ExchangeBlock(char* fresh);
    /// How many buffered bytes the reply-header reader may take next: 0 when nothing is buffered; 1 when
    /// the next byte is LF; 2 when it is CR; otherwise up to and including the first CR LF CR LF among
    /// the buffered bytes, or all of them when there is none.
    uint32_t GetAnswerSize() const;

    uint32_t GetFilled() const { return fFilled; }
    uint32_t GetCapacity() const { return fCapacity; }

    /// The marks of the calls whose cancel ends the waits of the replies to the requests made on this buffer
    /// (borrowed; null, the default, for none: nothing cancels them).
    void SetCallMarks(CallMarks* marks) { fCallMarks = marks; }
    CallMarks* GetCallMarks() const { return fCallMarks; }

    /// Replaces the request ID with `id` (owned; null for none).
    void AdoptRequestID(corv::VString* id);
    /// The request ID, or an empty string.
    void GetRequestID(corv::VString& out) const;

private:
    uint32_t fFilled = 0;
    uint32_t fOffset = 0;
    uint32_t fCapacity = 0;
    char* fBytes = nullptr;
    std::unique_ptr<corv::VString> fRequestID;
    CallMarks* fCallMarks = nullptr;
};
