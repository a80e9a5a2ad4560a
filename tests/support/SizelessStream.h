// Test support: a read-only stream that, like a network connection, cannot tell its size.
#pragma once

#include "corvel/values/VStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace corv::test {

/// A stream over fixed bytes whose DoGetSize answers -1: lengths read from it are bounded only by its maximum read
/// length (1 MiB), and the data may end before a length says. Writing is refused with 204.
class SizelessStream : public VStream {
public:
    explicit SizelessStream(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) { SetMaxReadLength(1 << 20); }

protected:
    VError DoPutData(const void*, uint32_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }
    VError DoGetData(void* buffer, uint32_t* ioCount) override {
        const size_t position = size_t(GetPos());
        const uint32_t available = uint32_t(fBytes.size() - std::min(position, fBytes.size()));
        const uint32_t n = std::min(*ioCount, available);
        if (n > 0)
            std::memcpy(buffer, fBytes.data() + position, n);
        const bool shortRead = n < *ioCount;
        *ioCount = n;
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return -1; }
    VError DoSetSize(int64_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }

private:
    std::vector<uint8_t> fBytes;
};

} // namespace corv::test
