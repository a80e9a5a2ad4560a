// VLeaksChecker: a counter of blocks registered with their call stacks, and the leak dump file.
#pragma once

#include "corvel/kernel/VObject.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace corv {

class XMacStackCrawl;

/// Counts the blocks registered and not yet unregistered while checking is on. Nothing in the
/// library registers blocks; a host that does so writes its report into the file of OpenDumpFile.
class VLeaksChecker : public VObject {
public:
    /// Switches checking on or off; returns the previous state.
    bool SetLeaksCheck(bool inCheck);
    bool IsCheckingLeaks() const { return fCheck; }

    /// The number of innermost frames left out of the crawls of RegisterBlock (4 at construction).
    void SetStackFramesToSkip(uint32_t inCount) { fStackFramesToSkip = inCount; }

    /// When checking is on: loads at most 8 frames of the caller's stack into `outCrawl` and counts
    /// one leak more when it holds a frame.
    void RegisterBlock(XMacStackCrawl& outCrawl);
    /// Counts one leak less when `inCrawl` holds a frame.
    void UnregisterBlock(const XMacStackCrawl& inCrawl);

    int32_t GetLeaksCount() const;

    /// Creates the dump file beside the main bundle: its location without extension, ".", `inSuffix`
    /// and ".leaks" (for /Applications/Host.app and "test": /Applications/Host.test.leaks). Writes the
    /// local date and time and a line telling the number of leaks, and hands the open file to the
    /// caller, who writes the rest and closes it. The file must not exist yet; it is made readable by
    /// its owner only. Null when the bundle location is unknown or the file cannot be made.
    FILE* OpenDumpFile(const std::string& inSuffix) const;

private:
    std::atomic<int32_t> fLeaksCount{0};
    bool fCheck = false;
    uint32_t fStackFramesToSkip = 4;
};

} // namespace corv
