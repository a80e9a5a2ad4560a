// XMacSystem: the platform back end of VSystem, over POSIX and Linux facilities.
#include "corvel/kernel/mac/XMacSystem.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <memory>
#include <mntent.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace corv {

namespace {

std::atomic<VSize> sPageSize{0};

// The fixed version this layer answers: the library needs a release of at least 10.10.
constexpr int32_t kSystemMajor = 10;
constexpr int32_t kSystemMinor = 13;
constexpr int32_t kSystemPatch = 6;

// How far ahead the next change of the local zone's offset is looked for, and the step of the search.
constexpr int64_t kTransitionHorizon = 400 * 86400;
constexpr int64_t kTransitionStep = 86400;

VSize RoundUpToPages(VSize inSize) {
    VSize page = XMacSystem::GetVMPageSize();
    if (inSize > ~VSize(0) - (page - 1))
        return 0;
    return (inSize + page - 1) & ~(page - 1);
}

/// Reads a whole small file of /proc, /sys or /etc (whose size stat may not tell) into `outText`.
bool ReadWholeFile(const char* inPath, std::string& outText) {
    int fd = ::open(inPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    outText.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            outText.append(buffer, size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

/// Parses a hexadecimal number at `ioPos` of `inText`, moving `ioPos` past it.
bool ParseHex(const std::string& inText, size_t& ioPos, uintptr_t& outValue) {
    uintptr_t value = 0;
    size_t start = ioPos;
    while (ioPos < inText.size()) {
        char c = inText[ioPos];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
        ++ioPos;
    }
    outValue = value;
    return ioPos > start;
}

/// Parses a decimal number without sign at `ioPos`, moving `ioPos` past it. False without a digit or for a number
/// beyond 64 bits.
bool ParseDecimal(const std::string& inText, size_t& ioPos, uint64_t& outValue) {
    uint64_t value = 0;
    size_t start = ioPos;
    while (ioPos < inText.size() && inText[ioPos] >= '0' && inText[ioPos] <= '9') {
        const uint64_t digit = uint64_t(inText[ioPos] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++ioPos;
    }
    outValue = value;
    return ioPos > start;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string TrimmedLine(const std::string& inText) {
    size_t begin = 0;
    size_t end = inText.size();
    while (begin < end && IsWhiteSpace(inText[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(inText[end - 1]))
        --end;
    return inText.substr(begin, end - begin);
}

/// The value of `inKey` in an os-release file: KEY=value, the value optionally quoted with ' or ", in
/// which a backslash escapes the next character.
bool FindOSReleaseValue(const std::string& inText, const char* inKey, std::string& outValue) {
    const size_t keyLength = std::strlen(inKey);
    size_t pos = 0;
    while (pos < inText.size()) {
        size_t lineEnd = inText.find('\n', pos);
        if (lineEnd == std::string::npos)
            lineEnd = inText.size();
        if (lineEnd - pos > keyLength && inText.compare(pos, keyLength, inKey) == 0 && inText[pos + keyLength] == '=') {
            size_t cursor = pos + keyLength + 1;
            std::string value;
            char quote = 0;
            if (cursor < lineEnd && (inText[cursor] == '"' || inText[cursor] == '\'')) {
                quote = inText[cursor];
                ++cursor;
            }
            while (cursor < lineEnd && inText[cursor] != quote) {
                if (quote == '"' && inText[cursor] == '\\' && cursor + 1 < lineEnd)
                    ++cursor;
                value.push_back(inText[cursor]);
                ++cursor;
            }
            outValue = quote != 0 ? value : TrimmedLine(value);
            return true;
        }
        pos = lineEnd + 1;
    }
    return false;
}

/// The local zone's state at `inInstant`: its offset east of GMT and its daylight-saving flag.
/// Requires: tzset() was called since the last change of TZ.
bool LocalZoneState(int64_t inInstant, long& outOffset, int& outIsDST) {
    time_t instant = time_t(inInstant);
    struct tm fields;
    if (::localtime_r(&instant, &fields) == nullptr)
        return false;
    outOffset = fields.tm_gmtoff;
    outIsDST = fields.tm_isdst > 0 ? 1 : 0;
    return true;
}

/// Reads `inPath` as one decimal number.
bool ReadNumberFile(const char* inPath, uint64_t& outValue) {
    std::string text;
    if (!ReadWholeFile(inPath, text))
        return false;
    size_t pos = 0;
    return ParseDecimal(text, pos, outValue);
}

/// CPU time of the process and the instant it was measured at, both in nanoseconds of CLOCK_BOOTTIME.
struct CPUSample {
    uint64_t fCPU = 0;
    uint64_t fWall = 0;
};

// The window below which a new measure of the process's CPU use repeats the previous one: a shorter
// span tells nothing but the granularity of the clocks.
constexpr uint64_t kMinimumCPUWindow = 250000000u;

std::mutex sCPUMutex;
bool sCPUHasSample = false;
CPUSample sCPULastSample;
double sCPULastUse = 0.0;

uint64_t ClockNanoseconds(clockid_t inClock) {
    struct timespec ts;
    if (::clock_gettime(inClock, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

/// The instant the process started, in nanoseconds of CLOCK_BOOTTIME (field 22 of /proc/self/stat).
bool ProcessStartNanoseconds(uint64_t& outStart) {
    std::string stat;
    if (!ReadWholeFile("/proc/self/stat", stat))
        return false;
    size_t pos = stat.rfind(')');
    if (pos == std::string::npos)
        return false;
    // After the command's closing parenthesis come the fields from 3 (state) on.
    int field = 2;
    while (pos < stat.size() && field < 22) {
        if (stat[pos] == ' ') {
            ++field;
            while (pos < stat.size() && stat[pos] == ' ')
                ++pos;
        } else {
            ++pos;
        }
    }
    uint64_t ticks = 0;
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (field != 22 || !ParseDecimal(stat, pos, ticks) || ticksPerSecond <= 0)
        return false;
    outStart = ticks / uint64_t(ticksPerSecond) * 1000000000u +
               ticks % uint64_t(ticksPerSecond) * 1000000000u / uint64_t(ticksPerSecond);
    return true;
}

} // namespace

// ---- Clocks -------------------------------------------------------------------------------------------

uint64_t XMacSystem::GetMonotonicNanoseconds() { return ClockNanoseconds(CLOCK_MONOTONIC); }

timespec XMacSystem::GetMonotonicDeadline(int32_t inMilliseconds) {
    timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += inMilliseconds / 1000;
    deadline.tv_nsec += long(inMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

void XMacSystem::Delay(int32_t inMilliseconds) {
    if (inMilliseconds <= 0)
        return;
    struct timespec request;
    request.tv_sec = inMilliseconds / 1000;
    request.tv_nsec = long(inMilliseconds % 1000) * 1000000L;
    struct timespec remaining;
    while (::nanosleep(&request, &remaining) == -1) {
        if (errno != EINTR)
            break;
        request = remaining;
    }
}

bool XMacSystem::GetDoubleClickThreshold(double& /*outSeconds*/) {
    // A shared library has no desktop preference store to read on this platform.
    return false;
}

// ---- Dates --------------------------------------------------------------------------------------------

void XMacSystem::GetSystemTime(bool inLocal, int16_t outTime[7], uint32_t inMillisecondsAgo) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t milliseconds = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - int64_t(inMillisecondsAgo);
    now.tv_sec = time_t(milliseconds / 1000);
    now.tv_nsec = long(milliseconds % 1000) * 1000000;
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    if (inLocal) {
        ::tzset();
        ::localtime_r(&now.tv_sec, &fields);
    } else {
        ::gmtime_r(&now.tv_sec, &fields);
    }
    outTime[0] = int16_t(fields.tm_year + 1900);
    outTime[1] = int16_t(fields.tm_mon + 1);
    outTime[2] = int16_t(fields.tm_mday);
    outTime[3] = int16_t(fields.tm_hour);
    outTime[4] = int16_t(fields.tm_min);
    outTime[5] = int16_t(fields.tm_sec);
    outTime[6] = int16_t(now.tv_nsec / 1000000);
}

bool XMacSystem::ConvertTime(bool inFromLocalToUTC, int16_t ioTime[7]) {
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    fields.tm_year = int(ioTime[0]) - 1900;
    fields.tm_mon = int(ioTime[1]) - 1;
    fields.tm_mday = ioTime[2];
    fields.tm_hour = ioTime[3];
    fields.tm_min = ioTime[4];
    fields.tm_sec = ioTime[5];
    fields.tm_isdst = -1;
    // A successful conversion always sets the week day; -1 left in it tells a failure from the valid
    // instant -1 (one second before the epoch).
    fields.tm_wday = -1;
    time_t instant;
    struct tm converted;
    if (inFromLocalToUTC) {
        instant = ::mktime(&fields);
        if (fields.tm_wday == -1 || ::gmtime_r(&instant, &converted) == nullptr)
            return false;
    } else {
        instant = ::timegm(&fields);
        ::tzset();
        if (fields.tm_wday == -1 || ::localtime_r(&instant, &converted) == nullptr)
            return false;
    }
    const long year = long(converted.tm_year) + 1900;
    if (year < INT16_MIN || year > INT16_MAX)
        return false;
    ioTime[0] = int16_t(year);
    ioTime[1] = int16_t(converted.tm_mon + 1);
    ioTime[2] = int16_t(converted.tm_mday);
    ioTime[3] = int16_t(converted.tm_hour);
    ioTime[4] = int16_t(converted.tm_min);
    ioTime[5] = int16_t(converted.tm_sec);
    return true;
}

int64_t XMacSystem::GetRealTimeSeconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec);
}

void XMacSystem::ComputeGMTOffsets(int64_t inNow, int32_t& outStandardOffset, int32_t& outCurrentOffset,
                                   int64_t& outValidUntil) {
    long offset = 0;
    int isDST = 0;
    if (!LocalZoneState(inNow, offset, isDST)) {
        outStandardOffset = 0;
        outCurrentOffset = 0;
        outValidUntil = inNow + kTransitionStep;
        return;
    }
    outCurrentOffset = int32_t(offset);

    // Look for the first instant after `inNow` at which the zone's offset or daylight-saving flag
    // changes: day by day, then to the second by bisection.
    bool found = false;
    int64_t before = inNow;
    int64_t after = inNow;
    long nextOffset = offset;
    int nextIsDST = isDST;
    for (int64_t probe = inNow + kTransitionStep; probe <= inNow + kTransitionHorizon; probe += kTransitionStep) {
        long probeOffset;
        int probeIsDST;
        if (!LocalZoneState(probe, probeOffset, probeIsDST))
            break;
        if (probeOffset != offset || probeIsDST != isDST) {
            found = true;
            after = probe;
            nextOffset = probeOffset;
            nextIsDST = probeIsDST;
            break;
        }
        before = probe;
    }
    if (found) {
        while (after - before > 1) {
            int64_t middle = before + (after - before) / 2;
            long middleOffset;
            int middleIsDST;
            if (LocalZoneState(middle, middleOffset, middleIsDST) && middleOffset == offset && middleIsDST == isDST)
                before = middle;
            else
                after = middle;
        }
        outValidUntil = after;
    } else {
        outValidUntil = inNow + kTransitionHorizon;
    }

    // The standard offset is the one that holds outside daylight saving: when daylight saving is in force
    // and ends at the next transition, the offset after it; else the current offset less one hour.
    if (isDST == 0)
        outStandardOffset = int32_t(offset);
    else if (found && nextIsDST == 0)
        outStandardOffset = int32_t(nextOffset);
    else
        outStandardOffset = int32_t(offset - 3600);
}

void XMacSystem::UpdateGMTOffset(int32_t& outStandardOffset, int32_t& outCurrentOffset, int64_t& outValidUntil) {
    ::tzset();
    ComputeGMTOffsets(GetRealTimeSeconds(), outStandardOffset, outCurrentOffset, outValidUntil);
}

void XMacSystem::ResetSystemTimeZone() {
    // tzset reads TZ again, and /etc/localtime when TZ is unset and the file changed.
    ::tzset();
}

std::string XMacSystem::FormatCurrentLocalTime(const char* inFormat) {
    char text[200];
    const time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) == nullptr)
        return std::string();
    return std::string(text, ::strftime(text, sizeof text, inFormat, &local));
}

// ---- Operating system and host ------------------------------------------------------------------------

namespace {

/// The version set by a host or a test, major * 10000 + minor * 100 + patch; 0: the fixed one.
std::atomic<int32_t> sSetSystemVersion{0};

} // namespace

void XMacSystem::GetSystemVersion(int32_t& outMajor, int32_t& outMinor, int32_t& outPatch) {
    const int32_t set = sSetSystemVersion.load();
    if (set == 0) {
        outMajor = kSystemMajor;
        outMinor = kSystemMinor;
        outPatch = kSystemPatch;
        return;
    }
    outMajor = set / 10000;
    outMinor = set / 100 % 100;
    outPatch = set % 100;
}

void XMacSystem::SetSystemVersion(int32_t inMajor, int32_t inMinor, int32_t inPatch) {
    sSetSystemVersion.store(inMajor <= 0 ? 0 : inMajor * 10000 + (inMinor % 100) * 100 + inPatch % 100);
}

int32_t XMacSystem::GetMacOSXVersionDecimal() {
    int32_t major;
    int32_t minor;
    int32_t patch;
    GetSystemVersion(major, minor, patch);
    return major * 10000 + minor * 100 + patch;
}

std::string XMacSystem::GetMacOSXFormattedVersionString() {
    std::string text;
    std::string name;
    std::string version;
    if (ReadWholeFile("/etc/os-release", text) || ReadWholeFile("/usr/lib/os-release", text)) {
        FindOSReleaseValue(text, "NAME", name);
        FindOSReleaseValue(text, "VERSION_ID", version);
    }
    return name + " (" + version + ")";
}

bool XMacSystem::GetSystemBuildNumber(std::string& outText) {
    struct utsname names;
    if (::uname(&names) != 0 || names.release[0] == 0)
        return false;
    outText = names.release;
    return true;
}

bool XMacSystem::GetComputerManufacturer(std::string& outText) {
    std::string text;
    if (!ReadWholeFile("/sys/class/dmi/id/product_name", text))
        return false;
    text = TrimmedLine(text);
    if (text.empty())
        return false;
    outText = text;
    return true;
}

bool XMacSystem::GetProcessorBrand(std::string& outText) {
    std::string info;
    if (!ReadWholeFile("/proc/cpuinfo", info))
        return false;
    size_t pos = 0;
    while (pos < info.size()) {
        size_t lineEnd = info.find('\n', pos);
        if (lineEnd == std::string::npos)
            lineEnd = info.size();
        static const char kKey[] = "model name";
        if (info.compare(pos, sizeof kKey - 1, kKey) == 0) {
            size_t colon = info.find(':', pos);
            if (colon != std::string::npos && colon < lineEnd) {
                size_t begin = colon + 1;
                // The one blank that follows the colon belongs to the layout, not to the brand.
                if (begin < lineEnd && info[begin] == ' ')
                    ++begin;
                outText = info.substr(begin, lineEnd - begin);
                return true;
            }
        }
        pos = lineEnd + 1;
    }
    return false;
}

int32_t XMacSystem::GetNumberOfProcessors() {
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 && count < INT32_MAX ? int32_t(count) : 0;
}

int32_t XMacSystem::GetPhysicalCoreCount() {
    // Each distinct (package, core) pair of the online processors is one physical core.
    std::string online;
    if (!ReadWholeFile("/sys/devices/system/cpu/online", online))
        return 0;
    std::set<std::pair<uint64_t, uint64_t>> cores;
    size_t pos = 0;
    while (pos < online.size()) {
        uint64_t first = 0;
        if (!ParseDecimal(online, pos, first))
            break;
        uint64_t last = first;
        if (pos < online.size() && online[pos] == '-') {
            ++pos;
            if (!ParseDecimal(online, pos, last))
                break;
        }
        for (uint64_t cpu = first; cpu <= last && cpu < 65536; ++cpu) {
            char path[96];
            uint64_t package = 0;
            uint64_t core = 0;
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%llu/topology/physical_package_id",
                          static_cast<unsigned long long>(cpu));
            bool ok = ReadNumberFile(path, package);
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%llu/topology/core_id",
                          static_cast<unsigned long long>(cpu));
            if (ok && ReadNumberFile(path, core))
                cores.emplace(package, core);
        }
        if (pos < online.size() && online[pos] == ',')
            ++pos;
        else
            break;
    }
    return cores.size() < size_t(INT32_MAX) ? int32_t(cores.size()) : 0;
}

bool XMacSystem::GetHostName(std::string& outText) {
    char name[256];
    if (::gethostname(name, sizeof name) != 0)
        return false;
    name[sizeof name - 1] = 0;
    if (name[0] == 0)
        return false;
    outText = name;
    return true;
}

bool XMacSystem::GetLoginUserName(std::string& outText) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? size_t(suggested) : size_t(16384), '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        int status = ::getpwuid_r(::getuid(), &entry, &buffer[0], buffer.size(), &found);
        if (status == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || found == nullptr)
            return false;
        break;
    }
    // The full name is the first comma-separated part of the comment field; the login name stands in
    // for it when there is none.
    std::string fullName = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
    fullName = TrimmedLine(fullName.substr(0, fullName.find(',')));
    if (fullName.empty())
        fullName = entry.pw_name != nullptr ? entry.pw_name : "";
    if (fullName.empty())
        return false;
    outText = fullName;
    return true;
}

bool XMacSystem::DemangleSymbol(const char* inMangledName, std::string& outText) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(inMangledName, nullptr, nullptr, &status);
    if (demangled == nullptr)
        return false;
    bool ok = status == 0;
    if (ok)
        outText = demangled;
    std::free(demangled);
    return ok;
}

int32_t XMacSystem::CRandom() { return int32_t(::random() & 0x7FFFFFFF); }

bool XMacSystem::FillRandomBytes(void* outBytes, size_t inCount) {
    auto* bytes = static_cast<uint8_t*>(outBytes);
    size_t filled = 0;
    while (filled < inCount) {
        const ssize_t n = ::getrandom(bytes + filled, inCount - filled, 0);
        if (n > 0)
            filled += size_t(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

int32_t XMacSystem::SecureRandom() {
    uint32_t value = 0;
    if (FillRandomBytes(&value, sizeof value))
        return int32_t(value & 0x7FFFFFFFu);
    // Without the kernel's source (a kernel older than 3.17) the C library's generator is all there is.
    return CRandom();
}

void XMacSystem::Beep() {
    // There is no alert sound for a library to play; a terminal on standard error rings its bell.
    if (::isatty(STDERR_FILENO) == 1) {
        ssize_t written = ::write(STDERR_FILENO, "\a", 1);
        (void)written;
    }
}

void XMacSystem::TrapIntoDebugger() {
    if (IsDebuggerAttached())
        std::raise(SIGTRAP);
}

bool XMacSystem::IsDebuggerAttached() {
    std::string status;
    if (!ReadWholeFile("/proc/self/status", status))
        return false;
    const size_t field = status.find("\nTracerPid:");
    if (field == std::string::npos)
        return false;
    size_t at = field + 11;
    while (at < status.size() && (status[at] == ' ' || status[at] == '\t'))
        ++at;
    return at < status.size() && status[at] >= '1' && status[at] <= '9';
}

FILE* XMacSystem::OpenFileForWriting(const std::string& inPath, bool inAppend) {
    const int fd =
        ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (inAppend ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, inAppend ? "a" : "w");
    if (file == nullptr)
        ::close(fd);
    return file;
}

int64_t XMacSystem::GetOpenFileSize(FILE* inFile) {
    struct stat info;
    if (inFile == nullptr || ::fstat(::fileno(inFile), &info) != 0)
        return -1;
    return int64_t(info.st_size);
}

// ---- Memory and processor use -------------------------------------------------------------------------

uint64_t XMacSystem::GetPhysicalMemSize() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? uint64_t(pages) * GetVMPageSize() : 0;
}

uint64_t XMacSystem::GetPhysicalFreeMemSize() {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? uint64_t(pages) * GetVMPageSize() : 0;
}

uint64_t XMacSystem::GetApplicationPhysicalMemSize() {
    // /proc/self/statm: total and resident pages, first and second.
    std::string statm;
    size_t pos = 0;
    uint64_t total = 0;
    uint64_t resident = 0;
    if (!ReadWholeFile("/proc/self/statm", statm) || !ParseDecimal(statm, pos, total) || pos >= statm.size())
        return 0;
    ++pos;
    return ParseDecimal(statm, pos, resident) ? resident * GetVMPageSize() : 0;
}

uint64_t XMacSystem::VirtualMemoryUsedSize() {
    std::string statm;
    size_t pos = 0;
    uint64_t total = 0;
    if (!ReadWholeFile("/proc/self/statm", statm) || !ParseDecimal(statm, pos, total))
        return 0;
    return total * GetVMPageSize();
}

double XMacSystem::GetApplicationProcessorsUse() {
    CPUSample now;
    now.fCPU = ClockNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    now.fWall = ClockNanoseconds(CLOCK_BOOTTIME);
    if (now.fWall == 0)
        return -1.0;
    std::lock_guard<std::mutex> guard(sCPUMutex);
    const bool first = !sCPUHasSample;
    if (first) {
        CPUSample start;
        if (!ProcessStartNanoseconds(start.fWall) || start.fWall >= now.fWall)
            return -1.0;
        sCPULastSample = start;
        sCPUHasSample = true;
    }
    if (first || now.fWall - sCPULastSample.fWall >= kMinimumCPUWindow) {
        uint64_t cpu = now.fCPU >= sCPULastSample.fCPU ? now.fCPU - sCPULastSample.fCPU : 0;
        sCPULastUse = double(cpu) / double(now.fWall - sCPULastSample.fWall);
        sCPULastSample = now;
    }
    return sCPULastUse;
}

// ---- Machine reports ------------------------------------------------------------------------------------------

namespace {

/// The longest interface name the kernel gives (IFNAMSIZ less the terminator).
constexpr size_t kMaxInterfaceName = 15;
/// IPv6 address flags of the kernel that make an address unusable for a report: temporary, failed duplicate
/// detection, deprecated, tentative.
constexpr uint32_t kUnusableIPv6Flags = 0x01 | 0x08 | 0x20 | 0x40;
/// How long a network volume may take to answer its size.
constexpr auto kNetworkVolumeTimeout = std::chrono::seconds(2);
/// The most entries read from a folder of links.
constexpr int kMaxFolderEntries = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void SkipBlanks(const std::string& inText, size_t& ioPos, size_t inEnd) {
    while (ioPos < inEnd && IsBlank(inText[ioPos]))
        ++ioPos;
}

/// Parses up to `inMaxDigits` hexadecimal digits at `ioPos`; false without one or with more.
bool ParseHexField(const std::string& inText, size_t& ioPos, size_t inEnd, size_t inMaxDigits, uint64_t& outValue) {
    uint64_t value = 0;
    const size_t start = ioPos;
    while (ioPos < inEnd && std::isxdigit(static_cast<unsigned char>(inText[ioPos]))) {
        if (ioPos - start == inMaxDigits)
            return false;
        const char c = inText[ioPos];
        value = value * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        ++ioPos;
    }
    outValue = value;
    return ioPos > start;
}

/// Calls `inLine` with the bounds of each line; stops with false at the first line it refuses.
template <class LineReader> bool ForEachLine(const std::string& inText, LineReader inLine) {
    size_t pos = 0;
    while (pos < inText.size()) {
        size_t end = inText.find('\n', pos);
        if (end == std::string::npos)
            end = inText.size();
        if (!inLine(pos, end))
            return false;
        pos = end + 1;
    }
    return true;
}

/// The position of `inChar` between `inBegin` and `inEnd`, or `inEnd`.
size_t FindInLine(const std::string& inText, char inChar, size_t inBegin, size_t inEnd) {
    const void* found = std::memchr(inText.data() + inBegin, inChar, inEnd - inBegin);
    return found != nullptr ? size_t(static_cast<const char*>(found) - inText.data()) : inEnd;
}

/// Reads every line with `inLine`, which adds its entry to the vector it is given or refuses the line. When every
/// line is accepted the entries are appended to `ioEntries`; else nothing is and the answer is false.
template <class Entry, class LineReader>
bool ReadEntries(const std::string& inText, std::vector<Entry>& ioEntries, LineReader inLine) {
    std::vector<Entry> entries;
    if (!ForEachLine(inText, [&](size_t begin, size_t end) { return inLine(begin, end, entries); }))
        return false;
    ioEntries.insert(ioEntries.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    return true;
}

/// Reads the decimal numbers between `inPos` and `inEnd`, separated by blanks (the first may follow at once), into
/// `outFields`; false for anything else, for a number beyond 64 bits or for more than `inMax` numbers.
bool ParseDecimalFields(const std::string& inText, size_t inPos, size_t inEnd, uint64_t* outFields, size_t inMax,
                        size_t& outCount) {
    outCount = 0;
    size_t pos = inPos;
    for (;;) {
        const size_t before = pos;
        SkipBlanks(inText, pos, inEnd);
        if (pos == inEnd)
            return true;
        if ((pos == before && outCount > 0) || outCount == inMax || !ParseDecimal(inText, pos, outFields[outCount]) ||
            pos > inEnd)
            return false;
        ++outCount;
    }
}

/// A name that can stand as one component of a path under /sys or /dev.
bool IsSafeName(const std::string& inName) {
    return !inName.empty() && inName != "." && inName != ".." && inName.find('/') == std::string::npos &&
           inName.size() <= 255;
}

bool PathExists(const std::string& inPath) { return ::access(inPath.c_str(), F_OK) == 0; }

std::string RealPath(const std::string& inPath) {
    char* resolved = ::realpath(inPath.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string LastComponent(const std::string& inPath) {
    const size_t slash = inPath.find_last_of('/');
    return slash == std::string::npos ? inPath : inPath.substr(slash + 1);
}

std::string LowerCase(std::string inText) {
    for (char& c : inText)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return inText;
}

/// A link name of udev's, its "\xNN" escapes decoded.
std::string DecodeLinkName(const std::string& inName) {
    std::string decoded;
    for (size_t i = 0; i < inName.size(); ++i) {
        uint64_t byte = 0;
        size_t pos = i + 2;
        if (inName.compare(i, 2, "\\x") == 0 && ParseHexField(inName, pos, std::min(inName.size(), i + 4), 2, byte) &&
            pos == i + 4) {
            decoded.push_back(char(byte));
            i += 3;
        } else {
            decoded.push_back(inName[i]);
        }
    }
    return decoded;
}

/// The name of the link in `inFolder` that leads to `inTarget` (a resolved path), decoded; empty without one.
std::string FindLinkTo(const char* inFolder, const std::string& inTarget) {
    DIR* folder = ::opendir(inFolder);
    if (folder == nullptr)
        return std::string();
    std::string found;
    int count = 0;
    while (dirent* entry = ::readdir(folder)) {
        if (++count > kMaxFolderEntries)
            break;
        const std::string name = entry->d_name;
        if (!IsSafeName(name) || name[0] == '.')
            continue;
        if (RealPath(std::string(inFolder) + "/" + name) == inTarget) {
            found = DecodeLinkName(name);
            break;
        }
    }
    ::closedir(folder);
    return found;
}

/// The names in a folder (such as a block device's "slaves"), in the folder's order.
std::vector<std::string> FolderNames(const std::string& inFolder) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(inFolder.c_str());
    if (folder == nullptr)
        return names;
    while (dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (IsSafeName(name) && name[0] != '.' && names.size() < size_t(kMaxFolderEntries))
            names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

std::string ReadTrimmed(const std::string& inPath) {
    std::string text;
    return ReadWholeFile(inPath.c_str(), text) ? TrimmedLine(text) : std::string();
}

bool IsNetworkFileSystem(const char* inType) {
    static const char* const kTypes[] = {"nfs",  "nfs4",      "cifs",       "smb3",           "smbfs", "ncpfs", "afs",
                                         "ceph", "glusterfs", "fuse.sshfs", "fuse.glusterfs", "9p",    "davfs"};
    for (const char* type : kTypes) {
        if (std::strcmp(inType, type) == 0)
            return true;
    }
    return false;
}

/// statvfs of a mount point; a network volume gets a bounded time to answer (a server that is gone can hold the
/// call without end), else it is left out.
bool StatVolume(const char* inMountPoint, bool inNetwork, struct statvfs& outStat) {
    if (!inNetwork)
        return ::statvfs(inMountPoint, &outStat) == 0;
    struct Pending {
        std::mutex fMutex;
        std::condition_variable fDone;
        bool fFinished = false;
        bool fOK = false;
        struct statvfs fStat {};
        std::string fPath;
    };
    auto pending = std::make_shared<Pending>();
    pending->fPath = inMountPoint;
    try {
        std::thread([pending] {
            struct statvfs stat {};
            const bool ok = ::statvfs(pending->fPath.c_str(), &stat) == 0;
            std::lock_guard<std::mutex> lock(pending->fMutex);
            pending->fStat = stat;
            pending->fOK = ok;
            pending->fFinished = true;
            pending->fDone.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(pending->fMutex);
    if (!pending->fDone.wait_for(lock, kNetworkVolumeTimeout, [&] { return pending->fFinished; }) || !pending->fOK)
        return false;
    outStat = pending->fStat;
    return true;
}

/// The protocol by which a whole disk (its folder under /sys) is attached, lower-cased.
std::string DiskInterface(const std::string& inWholeDisk) {
    const std::string resolved = RealPath(inWholeDisk);
    if (resolved.find("/usb") != std::string::npos)
        return "usb";
    if (LastComponent(inWholeDisk).compare(0, 4, "nvme") == 0)
        return "nvme";
    if (ReadTrimmed(inWholeDisk + "/device/vendor") == "ATA")
        return "sata";
    const std::string subsystem = RealPath(inWholeDisk + "/device/subsystem");
    return subsystem.empty() ? std::string() : LowerCase(LastComponent(subsystem));
}

/// The disk object of a block device given by its folder under /sys.
XMacSystem::DiskInfo DiskFromSysfs(const std::string& inDevice) {
    XMacSystem::DiskInfo disk;
    uint64_t sectors = 0;
    if (ReadNumberFile((inDevice + "/size").c_str(), sectors))
        disk.fSize = sectors / 2; // 512-byte sectors
    const std::string whole =
        PathExists(inDevice + "/partition") ? inDevice.substr(0, inDevice.find_last_of('/')) : inDevice;
    disk.fDescription = ReadTrimmed(whole + "/device/model");
    disk.fInterface = DiskInterface(whole);
    const std::string node = RealPath("/dev/" + LastComponent(inDevice));
    if (!node.empty()) {
        disk.fIdentifier = FindLinkTo("/dev/disk/by-partuuid", node);
        if (disk.fIdentifier.empty())
            disk.fIdentifier = FindLinkTo("/dev/disk/by-uuid", node);
    }
    return disk;
}

/// The kind of a network adapter: "wifi" for a wireless one, else the kernel's device type, else "ethernet" for an
/// Ethernet link, else the link type's number.
std::string AdapterType(const std::string& inName) {
    if (!IsSafeName(inName))
        return std::string();
    const std::string base = "/sys/class/net/" + inName;
    if (PathExists(base + "/wireless") || PathExists(base + "/phy80211"))
        return "wifi";
    std::string uevent;
    if (ReadWholeFile((base + "/uevent").c_str(), uevent)) {
        std::string type;
        ForEachLine(uevent, [&](size_t begin, size_t end) {
            if (uevent.compare(begin, 8, "DEVTYPE=") == 0)
                type = TrimmedLine(uevent.substr(begin + 8, end - begin - 8));
            return true;
        });
        if (type == "wlan")
            return "wifi";
        if (!type.empty())
            return type;
    }
    uint64_t linkType = 0;
    if (!ReadNumberFile((base + "/type").c_str(), linkType))
        return std::string();
    return linkType == 1 ? std::string("ethernet") : std::to_string(linkType);
}

std::mutex sReportsMutex;                               // guards the saved counters of the differential reports
std::vector<XMacSystem::ProcessorTicks> sSavedCPUTicks; // the previous processor-load query
bool sHasLastNetworkQuery = false;
uint64_t sLastQueryNanoseconds = 0;
double sLastReceivedNetworkValue = 0;
double sLastSentNetworkValue = 0;

} // namespace

bool XMacSystem::ParseProcessorTicks(const std::string& inText, std::vector<ProcessorTicks>& outTicks) {
    const size_t before = outTicks.size();
    const bool read =
        ReadEntries(inText, outTicks, [&](size_t begin, size_t end, std::vector<ProcessorTicks>& ioTicks) {
            // The per-processor lines: "cpu", the processor's number, then at least four counters.
            if (end - begin < 4 || inText.compare(begin, 3, "cpu") != 0 || !std::isdigit(uint8_t(inText[begin + 3])))
                return true;
            size_t pos = begin + 3;
            uint64_t number = 0;
            uint64_t fields[10] = {};
            size_t count = 0;
            if (!ParseDecimal(inText, pos, number) || pos == end || !IsBlank(inText[pos]) ||
                !ParseDecimalFields(inText, pos, end, fields, 10, count) || count < 4)
                return false;
            // user nice system idle iowait irq softirq steal guest guest_nice; the guests are in user and nice already.
            ProcessorTicks processor;
            processor.fUser = fields[0];
            processor.fNice = fields[1];
            processor.fSystem = fields[2] + fields[5] + fields[6] + fields[7];
            processor.fIdle = fields[3] + fields[4];
            ioTicks.push_back(processor);
            return true;
        });
    if (read && outTicks.size() > before)
        return true;
    outTicks.resize(before);
    return false;
}

bool XMacSystem::ParseInterfaceCounters(const std::string& inText, std::vector<InterfaceCounters>& outCounters) {
    return ReadEntries(inText, outCounters, [&](size_t begin, size_t end, std::vector<InterfaceCounters>& ioCounters) {
        // The two header lines hold '|', the others "name: 16 counters".
        const size_t colon = FindInLine(inText, ':', begin, end);
        size_t pos = begin;
        SkipBlanks(inText, pos, end);
        if (FindInLine(inText, '|', begin, end) != end || pos == end)
            return true;
        if (colon == end)
            return false;
        InterfaceCounters entry;
        entry.fName = TrimmedLine(inText.substr(begin, colon - begin));
        uint64_t fields[16] = {};
        size_t count = 0;
        if (entry.fName.empty() || entry.fName.size() > kMaxInterfaceName ||
            !ParseDecimalFields(inText, colon + 1, end, fields, 16, count) || count < 9)
            return false;
        entry.fReceived = fields[0];
        entry.fSent = fields[8];
        ioCounters.push_back(std::move(entry));
        return true;
    });
}

bool XMacSystem::ParseIPv6AddressFlags(const std::string& inText, std::vector<IPv6AddressFlags>& outAddresses) {
    return ReadEntries(inText, outAddresses, [&](size_t begin, size_t end, std::vector<IPv6AddressFlags>& ioAddresses) {
        size_t pos = begin;
        SkipBlanks(inText, pos, end);
        if (pos == end)
            return true;
        // 32 hexadecimal digits, then the index, the prefix length, the scope and the flags, then the name.
        IPv6AddressFlags entry;
        if (end - pos < 32)
            return false;
        for (size_t i = 0; i < 16; ++i) {
            uint64_t byte = 0;
            size_t digits = pos + 2 * i;
            if (!ParseHexField(inText, digits, pos + 2 * i + 2, 2, byte) || digits != pos + 2 * i + 2)
                return false;
            entry.fAddress[i] = uint8_t(byte);
        }
        pos += 32;
        uint64_t fields[4] = {};
        for (uint64_t& field : fields) {
            const size_t before = pos;
            SkipBlanks(inText, pos, end);
            if (pos == before || !ParseHexField(inText, pos, end, 8, field))
                return false;
        }
        entry.fFlags = uint32_t(fields[3]);
        const size_t before = pos;
        SkipBlanks(inText, pos, end);
        size_t nameEnd = pos;
        while (nameEnd < end && !IsBlank(inText[nameEnd]))
            ++nameEnd;
        entry.fInterface = inText.substr(pos, nameEnd - pos);
        size_t rest = nameEnd;
        SkipBlanks(inText, rest, end);
        if (pos == before || entry.fInterface.empty() || entry.fInterface.size() > kMaxInterfaceName || rest != end)
            return false;
        ioAddresses.push_back(std::move(entry));
        return true;
    });
}

bool XMacSystem::GetProcessorsPercentageUse(double& outLoad) {
    std::string text;
    std::vector<ProcessorTicks> ticks;
    if (!ReadWholeFile("/proc/stat", text) || !ParseProcessorTicks(text, ticks))
        return false;
    std::lock_guard<std::mutex> lock(sReportsMutex);
    // A first query, or processors that came or went since the last one: this query only records.
    if (sSavedCPUTicks.size() != ticks.size()) {
        sSavedCPUTicks = ticks;
        return false;
    }
    ProcessorTicks total;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const ProcessorTicks& now = ticks[i];
        const ProcessorTicks& before = sSavedCPUTicks[i];
        if (now.fUser < before.fUser || now.fSystem < before.fSystem || now.fIdle < before.fIdle ||
            now.fNice < before.fNice) {
            sSavedCPUTicks = ticks; // counters that went back: a processor was restarted
            return false;
        }
        total.fUser += now.fUser - before.fUser;
        total.fSystem += now.fSystem - before.fSystem;
        total.fIdle += now.fIdle - before.fIdle;
        total.fNice += now.fNice - before.fNice;
    }
    sSavedCPUTicks = ticks;
    const uint64_t all = total.fUser + total.fSystem + total.fIdle + total.fNice;
    // The sums run over every processor, so the share is the whole machine's already.
    outLoad = all == 0 ? 0.0 : double(all - total.fIdle) / double(all);
    return true;
}

bool XMacSystem::GetInOutNetworkStats(double& outReceived, double& outSent) {
    std::string text;
    std::vector<InterfaceCounters> counters;
    if (!ReadWholeFile("/proc/net/dev", text) || !ParseInterfaceCounters(text, counters))
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    std::set<std::string> loopbacks;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr && (entry->ifa_flags & IFF_LOOPBACK) != 0)
            loopbacks.insert(entry->ifa_name);
    }
    ::freeifaddrs(list);
    const uint64_t now = GetMonotonicNanoseconds();
    double received = 0;
    double sent = 0;
    for (const InterfaceCounters& entry : counters) {
        if (loopbacks.count(entry.fName) == 0) {
            received += double(entry.fReceived);
            sent += double(entry.fSent);
        }
    }
    std::lock_guard<std::mutex> lock(sReportsMutex);
    const bool hadPrevious = sHasLastNetworkQuery;
    const bool grew = received >= sLastReceivedNetworkValue && sent >= sLastSentNetworkValue;
    const uint64_t elapsed = now - sLastQueryNanoseconds;
    const double previousReceived = sLastReceivedNetworkValue;
    const double previousSent = sLastSentNetworkValue;
    sHasLastNetworkQuery = true;
    sLastQueryNanoseconds = now;
    sLastReceivedNetworkValue = received;
    sLastSentNetworkValue = sent;
    // A counter that went down (an interface left, a counter wrapped) gives no rate, nor does a span of no time.
    if (!hadPrevious || !grew || elapsed == 0)
        return false;
    const double seconds = double(elapsed) / 1e9;
    outReceived = (received - previousReceived) / seconds;
    outSent = (sent - previousSent) / seconds;
    return true;
}

void XMacSystem::GetNetworkAdaptersInformations(std::vector<NetworkAdapter>& outAdapters) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    std::string text;
    std::vector<IPv6AddressFlags> flags;
    if (ReadWholeFile("/proc/net/if_inet6", text))
        ParseIPv6AddressFlags(text, flags);
    std::map<std::string, std::vector<std::pair<std::string, bool>>> collected;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr || entry->ifa_netmask == nullptr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if ((family != AF_INET && family != AF_INET6) || entry->ifa_netmask->sa_family != family)
            continue;
        const unsigned wanted = IFF_UP | IFF_MULTICAST;
        if ((entry->ifa_flags & wanted) != wanted || (entry->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) != 0)
            continue;
        char address[INET6_ADDRSTRLEN] = {};
        const void* bytes =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
        if (::inet_ntop(family, bytes, address, sizeof address) == nullptr)
            continue;
        if (family == AF_INET6) {
            bool usable = true;
            for (const IPv6AddressFlags& known : flags) {
                if (known.fInterface == entry->ifa_name && std::memcmp(known.fAddress, bytes, 16) == 0)
                    usable = (known.fFlags & kUnusableIPv6Flags) == 0;
            }
            if (!usable)
                continue;
        }
        collected[entry->ifa_name].emplace_back(address, family == AF_INET6);
    }
    ::freeifaddrs(list);
    // The adapters in the order of their indexes, each with the addresses it kept.
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr)
        return;
    std::vector<std::pair<unsigned, std::string>> interfaces;
    for (const struct if_nameindex* name = names; name->if_index != 0 && name->if_name != nullptr; ++name)
        interfaces.emplace_back(name->if_index, name->if_name);
    ::if_freenameindex(names);
    std::sort(interfaces.begin(), interfaces.end());
    for (const auto& interface : interfaces) {
        auto found = collected.find(interface.second);
        if (found == collected.end())
            continue;
        NetworkAdapter adapter;
        adapter.fName = interface.second;
        adapter.fType = AdapterType(interface.second);
        adapter.fAddresses = found->second;
        outAdapters.push_back(std::move(adapter));
    }
}

void XMacSystem::GetDiskPartitionsInfos(std::vector<VolumeInfo>& outVolumes) {
    FILE* mounts = ::setmntent("/proc/self/mounts", "r");
    if (mounts == nullptr)
        return;
    mntent entry{};
    std::vector<char> buffer(16384);
    while (::getmntent_r(mounts, &entry, buffer.data(), int(buffer.size())) != nullptr) {
        if (entry.mnt_fsname == nullptr || entry.mnt_dir == nullptr || entry.mnt_type == nullptr)
            continue;
        const bool network = IsNetworkFileSystem(entry.mnt_type);
        const std::string source = entry.mnt_fsname;
        // A volume without a disk of its own (a pseudo or memory file system) is left out.
        if (!network && source.compare(0, 5, "/dev/") != 0)
            continue;
        struct stat device {};
        if (!network && (::stat(source.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)))
            continue;
        struct statvfs volume {};
        if (!StatVolume(entry.mnt_dir, network, volume) || volume.f_blocks == 0)
            continue;
        VolumeInfo info;
        info.fMountPoint = entry.mnt_dir;
        info.fFileSystem = entry.mnt_type;
        info.fCapacity = uint64_t((unsigned __int128)(volume.f_frsize) * volume.f_blocks >> 10);
        info.fAvailable = uint64_t((unsigned __int128)(volume.f_frsize) * volume.f_bfree >> 10);
        if (network) {
            const size_t cut = source.find_last_of("/:");
            info.fName = cut == std::string::npos ? source : source.substr(cut + 1);
            DiskInfo disk;
            disk.fInterface = "network";
            disk.fSize = info.fCapacity;
            info.fDiskKind = VolumeInfo::kOneDisk;
            info.fDisks.push_back(disk);
            outVolumes.push_back(std::move(info));
            continue;
        }
        const std::string node = RealPath(source);
        info.fName = node.empty() ? std::string() : FindLinkTo("/dev/disk/by-label", node);
        if (info.fName.empty())
            info.fName = info.fMountPoint == "/" ? info.fMountPoint : LastComponent(info.fMountPoint);
        const std::string sysfs = RealPath("/sys/dev/block/" + std::to_string(major(device.st_rdev)) + ":" +
                                           std::to_string(minor(device.st_rdev)));
        if (!sysfs.empty()) {
            // A logical volume (device mapper, software RAID) stands on the disks listed as its slaves.
            const std::vector<std::string> slaves = FolderNames(sysfs + "/slaves");
            if (!slaves.empty()) {
                info.fDiskKind = VolumeInfo::kDiskArray;
                for (const std::string& slave : slaves) {
                    const std::string slaveDevice = RealPath("/sys/class/block/" + slave);
                    if (!slaveDevice.empty())
                        info.fDisks.push_back(DiskFromSysfs(slaveDevice));
                }
            } else {
                info.fDiskKind = VolumeInfo::kOneDisk;
                info.fDisks.push_back(DiskFromSysfs(sysfs));
            }
        }
        outVolumes.push_back(std::move(info));
    }
    ::endmntent(mounts);
}

// ---- Virtual memory -----------------------------------------------------------------------------------

VSize XMacSystem::GetVMPageSize() {
    VSize page = sPageSize.load();
    if (page == 0) {
        long value = ::sysconf(_SC_PAGESIZE);
        page = value > 0 ? VSize(value) : VSize(4096);
        sPageSize.store(page);
    }
    return page;
}

void* XMacSystem::VirtualAlloc(VSize inSize, const void* inHintAddress) {
    VSize size = RoundUpToPages(inSize);
    if (size == 0) {
        // As mmap answers: nothing to map, or more than the address space.
        errno = inSize == 0 ? EINVAL : ENOMEM;
        return nullptr;
    }
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (inHintAddress != nullptr) {
        if ((reinterpret_cast<uintptr_t>(inHintAddress) & (GetVMPageSize() - 1)) != 0) {
            errno = EINVAL;
            return nullptr;
        }
        flags |= MAP_FIXED_NOREPLACE;
    }
    void* address = ::mmap(const_cast<void*>(inHintAddress), size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    if (inHintAddress != nullptr && address != inHintAddress) {
        // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a mere hint: the range at
        // the hint is taken, which such a kernel reports as the flag would have.
        ::munmap(address, size);
        errno = EEXIST;
        return nullptr;
    }
    return address;
}

void* XMacSystem::VirtualAllocPhysicalMemory(VSize inSize, const void* inHintAddress, bool& outWired) {
    outWired = false;
    void* address = VirtualAlloc(inSize, inHintAddress);
    if (address != nullptr && ::mlock(address, RoundUpToPages(inSize)) == 0)
        outWired = true;
    return address;
}

void XMacSystem::VirtualFree(void* inAddress, VSize inSize) {
    if (inAddress == nullptr)
        return;
    VSize size = RoundUpToPages(inSize);
    if (size != 0)
        ::munmap(inAddress, size);
}

bool XMacSystem::VirtualQuery(const void* inAddress, VSize& outSize, int32_t& outState, void*& outBaseAddress) {
    outSize = 0;
    outState = 0;
    outBaseAddress = nullptr;
    std::string maps;
    if (!ReadWholeFile("/proc/self/maps", maps))
        return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(inAddress);
    size_t pos = 0;
    while (pos < maps.size()) {
        size_t lineEnd = maps.find('\n', pos);
        if (lineEnd == std::string::npos)
            lineEnd = maps.size();
        uintptr_t start = 0;
        uintptr_t end = 0;
        size_t cursor = pos;
        bool parsed =
            ParseHex(maps, cursor, start) && cursor < lineEnd && maps[cursor] == '-' && ParseHex(maps, ++cursor, end);
        // The vsyscall page lies beyond the user address space: the space below it cannot be mapped,
        // so it counts as no region at all.
        bool beyondUserSpace = maps.find("[vsyscall]", pos) < lineEnd;
        if (parsed && !beyondUserSpace && end > address) {
            if (start > address) {
                outSize = VSize(start - address);
                outState = 1;
                outBaseAddress = const_cast<void*>(inAddress);
            } else {
                outSize = VSize(end - start);
                outState = 0;
                outBaseAddress = reinterpret_cast<void*>(start);
            }
            return true;
        }
        pos = lineEnd + 1;
    }
    return false;
}

} // namespace corv
