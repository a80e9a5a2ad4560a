// Test support: a read-only stream that offers its bytes in place a piece at a time, as a connection's receive
// buffer holds a reply.
#pragma once

#include "corvel/values/VStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace corv::test {

/// A stream over fixed bytes that offers the next `piece` bytes from the position as its read window when it opens
/// and after each read through the medium, so that values and rows straddle the window's end. Like a network
/// connection it cannot tell its size (its maximum read length is 1 MiB). Writing is refused with 204.
class PieceStream : public VStream {
public:
    PieceStream(std::vector<uint8_t> bytes, size_t piece) : fBytes(std::move(bytes)), fPiece(piece) {
        SetMaxReadLength(1 << 20);
    }

protected:
    VError DoOpenReading() override {
        _Offer(0);
        return VE_OK;
    }
    VError DoGetData(void* buffer, uint32_t* ioCount) override {
        const size_t position = std::min(size_t(GetPos()), fBytes.size());
        const uint32_t n = uint32_t(std::min(size_t(*ioCount), fBytes.size() - position));
        if (n > 0)
            std::memcpy(buffer, fBytes.data() + position, n);
        const bool shortRead = n < *ioCount;
        *ioCount = n;
        _Offer(position + n);
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return -1; }
    VError DoPutData(const void*, uint32_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }
    VError DoSetSize(int64_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }

private:
    void _Offer(size_t from) {
        const size_t size = std::min(fPiece, fBytes.size() - std::min(from, fBytes.size()));
        OfferReadWindow(int64_t(from), fBytes.data() + from, int64_t(size));
    }

    std::vector<uint8_t> fBytes;
    size_t fPiece;
};

} // namespace corv::test
