// Test support: a read-only stream that offers its bytes a window at a time, as a connection's receive buffer holds
// a reply, and hands a window's bytes over where they lie, as the connection's channel does.
#pragma once

#include "corvel/values/VStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace corv::test {

/// A stream over fixed bytes that offers them as its read window when it opens and after each read through the
/// medium: from the position on, `piece` bytes, or up to the next of the positions given, so that values and rows
/// straddle the windows' ends. Each window lies in a block of its own (C allocator) that holds foreign bytes after it,
/// as a receive buffer holds what it received before: a read past a window's end finds them, not the stream's next
/// bytes. Like a network connection it cannot tell its size (its maximum read length is 1 MiB). Writing is refused
/// with 204.
class PieceStream : public VStream {
public:
    /// Windows of `piece` bytes, each followed by 16 bytes "0", the status bytes of NULLs.
    PieceStream(std::vector<uint8_t> bytes, size_t piece)
        : fBytes(std::move(bytes)), fPiece(std::max<size_t>(piece, 1)), fForeign(16, '0') {
        SetMaxReadLength(1 << 20);
    }
    /// Windows that end at the positions `cuts` (ascending) and at the end of the bytes, each followed by `foreign`.
    PieceStream(std::vector<uint8_t> bytes, std::vector<size_t> cuts, std::vector<uint8_t> foreign)
        : fBytes(std::move(bytes)), fCuts(std::move(cuts)), fForeign(std::move(foreign)) {
        SetMaxReadLength(1 << 20);
    }
    ~PieceStream() override { std::free(fBlock); }

    /// Hands over the `length` bytes of the read window from the position on, as the connection's channel does
    /// (ServerChannel::TakeWindowBytes): answers the block that holds them (the caller's to free), the stream moving
    /// past them and going on in a new block with the rest of the window. Null, with nothing changed, for no bytes or
    /// more than the window holds.
    void* TakeWindowBytes(uint32_t length) {
        int64_t available = 0;
        if (length == 0 || PeekReadWindow(&available) == nullptr || int64_t(length) > available)
            return nullptr;
        void* const taken = fBlock;
        const size_t end = size_t(GetPos()) + size_t(available);
        fBlock = nullptr;
        if (SetPos(GetPos() + length) != VE_OK)
            std::abort(); // the position stays within the bytes
        _Offer(size_t(GetPos()), end);
        ++fTaken;
        return taken;
    }
    /// TakeWindowBytes of the stream `context`, in the form of a result cache's window taker.
    static void* Take(void* context, uint32_t length) {
        return static_cast<PieceStream*>(context)->TakeWindowBytes(length);
    }
    /// How many blocks were handed over.
    int32_t GetTaken() const { return fTaken; }

protected:
    VError DoOpenReading() override {
        _Offer(0, _WindowEnd(0));
        return VE_OK;
    }
    VError DoGetData(void* buffer, uint32_t* ioCount) override {
        const size_t position = std::min(size_t(GetPos()), fBytes.size());
        const uint32_t n = uint32_t(std::min(size_t(*ioCount), fBytes.size() - position));
        if (n > 0)
            std::memcpy(buffer, fBytes.data() + position, n);
        const bool shortRead = n < *ioCount;
        *ioCount = n;
        _Offer(position + n, _WindowEnd(position + n));
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return -1; }
    VError DoPutData(const void*, uint32_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }
    VError DoSetSize(int64_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }

private:
    /// Where the window that starts at `from` ends.
    size_t _WindowEnd(size_t from) const {
        if (fPiece != 0)
            return std::min(from + fPiece, fBytes.size());
        const auto cut = std::upper_bound(fCuts.begin(), fCuts.end(), from);
        return cut == fCuts.end() ? fBytes.size() : std::min(*cut, fBytes.size());
    }
    /// Offers the bytes from `from` up to `end` as the window, in a new block followed by the foreign bytes.
    void _Offer(size_t from, size_t end) {
        from = std::min(from, fBytes.size());
        end = std::max(from, end);
        auto* block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(end - from + fForeign.size(), 1)));
        if (block == nullptr)
            throw std::bad_alloc();
        if (end > from)
            std::memcpy(block, fBytes.data() + from, end - from);
        if (!fForeign.empty())
            std::memcpy(block + (end - from), fForeign.data(), fForeign.size());
        OfferReadWindow(int64_t(from), block, int64_t(end - from));
        std::free(fBlock);
        fBlock = block;
    }

    std::vector<uint8_t> fBytes;
    /// The windows' size, or 0 for windows that end at the cuts.
    size_t fPiece = 0;
    std::vector<size_t> fCuts;
    std::vector<uint8_t> fForeign;
    /// The block of the window offered (null once handed over, until the next is offered).
    uint8_t* fBlock = nullptr;
    int32_t fTaken = 0;
};

} // namespace corv::test
