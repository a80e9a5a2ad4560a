// XMacCarbonFileDesc: the platform part of an open fork, over a POSIX file descriptor.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

namespace corv {

/// One open fork: its descriptor, whose offset is the fork's mark, and the no-cache flag. The destructor
/// closes the descriptor without looking at the result. Every operation answers ('CARB', status) or
/// ('POSX', errno) codes, 0 on success.
class XMacCarbonFileDesc : public VObject {
public:
    /// Takes over `descriptor`.
    explicit XMacCarbonFileDesc(int32_t descriptor);
    ~XMacCarbonFileDesc() override;
    XMacCarbonFileDesc(const XMacCarbonFileDesc&) = delete;
    XMacCarbonFileDesc& operator=(const XMacCarbonFileDesc&) = delete;

    int32_t GetDescriptor() const { return fDescriptor; }
    bool GetNoCache() const { return fNoCache; }
    void SetNoCache(bool noCache) { fNoCache = noCache; }

    [[nodiscard]] VError GetSize(int64_t& outSize) const;
    [[nodiscard]] VError SetSize(int64_t size) const;
    [[nodiscard]] VError GetPos(int64_t& outPos) const;
    /// Moves the mark to `pos` from the start.
    [[nodiscard]] VError SetPos(int64_t pos) const;
    /// Reads up to `count` bytes at `pos` from the start and leaves the mark after them; eofErr when fewer
    /// could be read. `outDone` receives the count read, also on failure.
    [[nodiscard]] VError Read(void* buffer, uint32_t count, int64_t pos, uint32_t& outDone) const;
    /// Writes `count` bytes at `pos` from the start and leaves the mark after them.
    [[nodiscard]] VError Write(const void* buffer, uint32_t count, int64_t pos, uint32_t& outDone) const;
    [[nodiscard]] VError Flush() const;

private:
    int32_t fDescriptor;
    bool fNoCache = false;
};

} // namespace corv
