// XBSDSystem: processes, executables and symbolic links over POSIX and Linux facilities.
#include "corvel/kernel/mac/XBSDSystem.h"

#include "corvel/kernel/mac/XMacError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corv {

namespace {

/// The longest candidate path the search tries: its buffer holds 1024 bytes and a terminator.
constexpr size_t kMaxCandidateLength = 1024;

// For example, pid 42 and "comm" give "/proc/42/comm".
std::string ProcFile(int32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

/// The owner's, else the group's, else the others' execute bit of a regular file, for the effective ids.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes; a folder fails here even
    // though its execute bits are usually set.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The first class that matches decides alone, with no fall-through: a file of mode 0655 owned
    // by the caller is refused, although its group and others may execute it.
    if (info.st_uid == ::geteuid())
        return (info.st_mode & S_IXUSR) != 0;
    if (info.st_gid == ::getegid())
        return (info.st_mode & S_IXGRP) != 0;
    return (info.st_mode & S_IXOTH) != 0;
}

} // namespace

int32_t XBSDSystem::GetCurrentProcessID() { return int32_t(::getpid()); }

void XBSDSystem::GetProcessList(std::vector<int32_t>& ioIDs) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    while (const struct dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // strtol reports overflow through errno and leaves it untouched on success, so a stale
        // value would reject a good entry.
        errno = 0;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Keeps "1234" but drops "self" (no digits) and "12ab" (text left over); the range test
        // must precede the narrowing to int32_t.
        if (errno == 0 && end != entry->d_name && *end == 0 && id > 0 && id <= INT32_MAX)
            ioIDs.push_back(int32_t(id));
    }
    ::closedir(proc);
}

bool XBSDSystem::GetProcessName(int32_t pid, std::string& outName) {
    if (pid <= 0)
        return false;
    std::ifstream comm(ProcFile(pid, "comm"));
    std::string name;
    if (!comm || !std::getline(comm, name))
        return false;
    // Assigned only after the read succeeded, which keeps the caller's string unchanged on
    // failure.
    outName = name;
    return true;
}

bool XBSDSystem::GetProcessPath(int32_t pid, std::string& outPath) {
    if (pid <= 0)
        return false;
    const std::string link = ProcFile(pid, "exe");
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target silently and writes no terminator, so a completely filled buffer
    // counts as cut and is refused.
    if (length <= 0 || size_t(length) >= buffer.size())
        return false;
    buffer.resize(size_t(length));
    outPath = buffer;
    return true;
}

bool XBSDSystem::KillProcess(int32_t pid) { return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0; }

bool XBSDSystem::WaitForSubProcess(int32_t pid, bool wait, int32_t& outReason) {
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 when the child still runs; the zeroed si_pid then
    // differs from pid and leads to reason 2.
    std::memset(&info, 0, sizeof info);
    if (pid <= 0) {
        outReason = 1;
        return false;
    }
    int result = 0;
    do {
        // WEXITED covers normal exits and deaths by signal alike. Success reaps the child, so
        // asking again for the same pid normally ends in ECHILD, reason 1.
        result = ::waitid(P_PID, id_t(pid), &info, WEXITED | (wait ? 0 : WNOHANG));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        outReason = errno == ECHILD ? 1 : 4;
        return false;
    }
    if (info.si_pid == pid)
        return true;
    outReason = 2;
    return false;
}

bool XBSDSystem::SearchExecutablePath(const std::string& name, std::string& outPath) {
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos) {
        // Given a null buffer, realpath allocates its result with malloc, hence the free deleter;
        // a relative name is resolved against the current folder.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr), &std::free);
        if (resolved == nullptr || !IsExecutableFile(resolved.get()))
            return false;
        outPath = resolved.get();
        return true;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string elements(path);
    size_t start = 0;
    // For "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and 14 ends the loop: the last
    // element has no colon, so end is 13 and start moves one past it.
    while (start <= elements.size()) {
        size_t end = elements.find(':', start);
        if (end == std::string::npos)
            end = elements.size();
        std::string candidate = elements.substr(start, end - start);
        start = end + 1;
        // An empty element names no folder: it is not taken as the current one.
        if (candidate.empty())
            continue;
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        // A candidate of exactly 1024 characters is still tried; a longer one is passed over and
        // the search goes on with the next element.
        if (candidate.size() > kMaxCandidateLength)
            continue;
        if (IsExecutableFile(candidate)) {
            outPath = candidate;
            return true;
        }
    }
    return false;
}

VError XBSDSystem::CreateSymbolicLink(const char* targetPath, const char* linkPath) {
    if (targetPath == nullptr || linkPath == nullptr)
        return ThrowPosixError(EINVAL);
    // The target need not exist for this to succeed. ThrowLastPosixError reads errno, so no other
    // call may come between the two.
    if (::symlink(targetPath, linkPath) != 0)
        return ThrowLastPosixError();
    return VE_OK;
}

} // namespace corv
