// XMacStackCrawl: a captured call stack of the calling thread (the platform's backtrace).
#include "corvel/kernel/mac/XMacStackCrawl.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/VString.h"

#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>

namespace corv {

namespace {
/// Frames captured before skipping: room for the kept frames and the usual number skipped.
constexpr int kCapturedFrames = 58;
} // namespace

XMacStackCrawl::~XMacStackCrawl() = default;

// Not inlined, so that this call is always the innermost frame that callers count when skipping.
__attribute__((noinline)) void XMacStackCrawl::LoadFrames(uint32_t inSkip, uint32_t inMostToKeep) {
    void* captured[kCapturedFrames];
    const int count = ::backtrace(captured, kCapturedFrames);
    fCount = 0;
    if (count <= 0)
        return;
    // A tool that wraps backtrace (a sanitizer) adds frames of its own inside this one: start at
    // this call's frame, the one just before the return address into the caller.
    uint32_t first = 0;
    void* const caller = __builtin_return_address(0);
    for (int i = 1; i < count; ++i) {
        if (captured[i] == caller) {
            first = uint32_t(i - 1);
            break;
        }
    }
    const uint32_t available = uint32_t(count) - first;
    if (available <= inSkip)
        return;
    uint32_t keep = available - inSkip;
    if (keep > inMostToKeep)
        keep = inMostToKeep;
    if (keep > kMaxFrames)
        keep = kMaxFrames;
    for (uint32_t i = 0; i < keep; ++i)
        fFrames[i] = captured[first + inSkip + i];
    fCount = keep;
}

void XMacStackCrawl::Dump(FILE* inFile) const {
    if (inFile == nullptr || fCount == 0)
        return;
    char** symbols = ::backtrace_symbols(fFrames, int(fCount));
    for (uint32_t i = 0; i < fCount; ++i)
        std::fprintf(inFile, "  :: frame %u: %s\n", unsigned(fCount - 1 - i), symbols != nullptr ? symbols[i] : "?");
    std::free(symbols);
}

void XMacStackCrawl::Dump(VString& ioText) const {
    for (uint32_t i = 0; i < fCount; ++i) {
        ioText.AppendCString("   {");
        ioText.AppendLong(int32_t(fCount - 1 - i));
        ioText.AppendCString("} ");
        VString address;
        address.FromHexLong(uint64_t(reinterpret_cast<uintptr_t>(fFrames[i])), true);
        ioText.AppendString(address);
        ioText.AppendCString(" - ");
        Dl_info info{};
        if (::dladdr(fFrames[i], &info) != 0 && info.dli_sname != nullptr) {
            VString name;
            VSystem::DemangleSymbol(info.dli_sname, name);
            ioText.AppendString(name);
        } else {
            ioText.AppendCString("<inline>");
        }
        ioText.AppendUniChar(u'\n');
    }
}

bool XMacStackCrawl::operator<(const XMacStackCrawl& other) const {
    if (fCount != other.fCount)
        return fCount < other.fCount;
    for (uint32_t i = 0; i < fCount; ++i) {
        if (fFrames[i] != other.fFrames[i])
            return reinterpret_cast<uintptr_t>(fFrames[i]) < reinterpret_cast<uintptr_t>(other.fFrames[i]);
    }
    return false;
}

} // namespace corv
