// XMacStackCrawl: a captured call stack of the calling thread (the platform's backtrace).
#pragma once

#include <cstdint>
#include <cstdio>

namespace corv {

class VString;

/// Up to 48 return addresses of the frames of a call stack, innermost first.
class XMacStackCrawl {
public:
    /// The most frames a crawl keeps.
    static constexpr uint32_t kMaxFrames = 48;

    XMacStackCrawl() = default;
    XMacStackCrawl(const XMacStackCrawl&) = default;
    XMacStackCrawl& operator=(const XMacStackCrawl&) = default;
    virtual ~XMacStackCrawl();

    /// Captures the calling thread's stack, drops the `inSkip` innermost frames (this call is the
    /// innermost) and keeps at most `inMostToKeep` of the next ones (never more than kMaxFrames).
    /// Keeps no frame when no more frames were captured than are skipped.
    void LoadFrames(uint32_t inSkip, uint32_t inMostToKeep);

    /// The number of frames kept.
    uint32_t GetCount() const { return fCount; }

    /// Writes one line per kept frame, "  :: frame N: symbol", N counting down to 0; nothing without frames.
    void Dump(FILE* inFile) const;
    /// Appends one line per kept frame, "   {N} 0xADDRESS - name\n", N counting down to 0, the name being the
    /// demangled symbol that holds the address or "<inline>" when the address has none; nothing without frames.
    void Dump(VString& ioText) const;

    /// Fewer frames order first; between crawls of as many frames, the first differing address decides.
    bool operator<(const XMacStackCrawl& other) const;
    /// The return address of frame `inIndex` (0 is the innermost kept); null outside the kept frames.
    void* GetFrame(uint32_t inIndex) const { return inIndex < fCount ? fFrames[inIndex] : nullptr; }

private:
    void* fFrames[kMaxFrames] = {};
    uint32_t fCount = 0;
};

} // namespace corv
