// VLeaksChecker: a counter of blocks registered with their call stacks, and the leak dump file.
#include "corvel/kernel/VLeaksChecker.h"

#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacStackCrawl.h"
#include "corvel/kernel/mac/XMacSystem.h"

namespace corv {

namespace {

/// The longest bundle path handled, terminating zero included.
constexpr size_t kMaxPathBytes = 4096;
/// The frames kept for each registered block.
constexpr uint32_t kFramesPerBlock = 8;

/// `inPath` without the extension of its last name: the text from the last '.' of that name, unless
/// the dot begins the name. Trailing slashes are dropped first.
std::string DeletingPathExtension(std::string inPath) {
    while (inPath.size() > 1 && inPath.back() == '/')
        inPath.pop_back();
    const size_t slash = inPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = inPath.rfind('.');
    if (dot != std::string::npos && dot > nameStart)
        inPath.resize(dot);
    return inPath;
}

} // namespace

bool VLeaksChecker::SetLeaksCheck(bool inCheck) {
    const bool previous = fCheck;
    fCheck = inCheck;
    return previous;
}

// Kept out of line so that the frames skipped count the same calls in every build.
__attribute__((noinline)) void VLeaksChecker::RegisterBlock(XMacStackCrawl& outCrawl) {
    if (!fCheck)
        return;
    outCrawl.LoadFrames(fStackFramesToSkip, kFramesPerBlock);
    if (outCrawl.GetCount() > 0)
        ++fLeaksCount;
}

void VLeaksChecker::UnregisterBlock(const XMacStackCrawl& inCrawl) {
    if (inCrawl.GetCount() > 0)
        --fLeaksCount;
}

int32_t VLeaksChecker::GetLeaksCount() const { return fLeaksCount.load(); }

FILE* VLeaksChecker::OpenDumpFile(const std::string& inSuffix) const {
    const std::string bundle = DeletingPathExtension(XMacBundle::GetMainBundlePath());
    if (bundle.empty() || bundle.size() >= kMaxPathBytes)
        return nullptr;
    FILE* file = XMacBundle::CreateNewPrivateFile(bundle + "." + inSuffix + ".leaks");
    if (file == nullptr)
        return nullptr;

    const std::string date = XMacSystem::FormatCurrentLocalTime("%A, %B %d, %Y %I:%M:%S %p\n");
    fwrite(date.data(), 1, date.size(), file);

    const int32_t leaks = GetLeaksCount();
    if (leaks == 0)
        fputs("No memory leaks.\n", file);
    else if (leaks == 1)
        fputs("You have one leak:\n\n", file);
    else
        fprintf(file, "You have %i leaks:\n\n", int(leaks));
    return file;
}

} // namespace corv
