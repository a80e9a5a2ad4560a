// CBuffer: the receive buffer of one request, with the request's ID.
#include "driver/wire/CBuffer.h"

#include <cstdlib>
#include <cstring>

// Keeps unread bytes as one contiguous run in a malloc'd block: fOffset marks its start, fFilled
// its length, and the room for new bytes follows it. A receiver calls SetSize, writes at
// GetWritableBuffer and reports the count through AddFilledChunk; readers drain the run with
// CopyBytesTo or Consume. Space before fOffset becomes writable again when the run empties or
// ExchangeBlock moves it.
CBuffer::~CBuffer() { std::free(fBytes); }

void CBuffer::Init() {
    Flush();
    fRequestID.reset();
}

void CBuffer::Flush() {
    std::free(fBytes);
    fBytes = nullptr;
    fFilled = 0;
    fOffset = 0;
    fCapacity = 0;
}

bool CBuffer::SetSize(uint32_t size) {
    Flush();
    if (size == 0)
        return true;
    fBytes = static_cast<char*>(std::malloc(size));
    if (fBytes == nullptr)
        return false;
    fCapacity = size;
    return true;
}

char* CBuffer::GetWritableBuffer() const { return fBytes == nullptr ? nullptr : fBytes + fOffset + fFilled; }

// With capacity 100, offset 20 and 30 filled, writing resumes at byte 50 and 50 bytes of room
// remain.
uint32_t CBuffer::GetWritableSize() const { return fBytes == nullptr ? 0 : fCapacity - fFilled - fOffset; }

uint32_t CBuffer::AddFilledChunk(uint32_t n) {
    const uint32_t room = GetWritableSize();
    const uint32_t added = n < room ? n : room;
    fFilled += added;
    return added;
}

uint32_t CBuffer::CopyBytesTo(void* destination, uint32_t n) {
    const uint32_t copied = n < fFilled ? n : fFilled;
    if (copied == 0 || destination == nullptr)
        return 0;
    std::memcpy(destination, fBytes + fOffset, copied);
    Consume(copied);
    return copied;
}

void CBuffer::Consume(uint32_t n) {
    const uint32_t consumed = n < fFilled ? n : fFilled;
    fOffset += consumed;
    fFilled -= consumed;
    if (fFilled == 0)
        fOffset = 0;
}

char* CBuffer::ExchangeBlock(char* fresh) {
    if (fFilled > 0)
        std::memmove(fresh, fBytes + fOffset, fFilled);
    char* const held = fBytes;
    fBytes = fresh;
    // fFilled and fCapacity carry over unchanged, so `fresh` must be as large as the old block.
    fOffset = 0;
    return held;
}

uint32_t CBuffer::GetAnswerSize() const {
    if (fBytes == nullptr || fFilled == 0)
        return 0;
    const char* start = fBytes + fOffset;
    // A header end can be split between receives: after "\r\n\r" was consumed, a lone LF finishes
    // it, and answering 1 keeps the body bytes behind it unread.
    if (start[0] == '\n')
        return 1;
    if (start[0] == '\r')
        return 2 <= fFilled ? 2 : fFilled;
    static const char kEnd[] = "\r\n\r\n";
    for (uint32_t i = 0; i + 4 <= fFilled; ++i) {
        if (std::memcmp(start + i, kEnd, 4) == 0)
            return i + 4;
    }
    return fFilled;
}

void CBuffer::AdoptRequestID(corv::VString* id) { fRequestID.reset(id); }

void CBuffer::GetRequestID(corv::VString& out) const {
    if (fRequestID != nullptr)
        out = *fRequestID;
    else
        out.Clear();
}
