// XBSDSystem: processes, executables and symbolic links over POSIX and Linux facilities.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <string>
#include <vector>

namespace corv {

/// Static platform bodies of the process and executable services of VSystem. Texts are UTF-8.
class XBSDSystem {
public:
    XBSDSystem() = delete;

    /// Appends the ids of all processes of the system (the numeric entries of /proc), without emptying first.
    /// The calling process's id.
    static int32_t GetCurrentProcessID();
    static void GetProcessList(std::vector<int32_t>& ioIDs);
    /// The short command name of the process; false, with `outName` unchanged, when there is no such process.
    static bool GetProcessName(int32_t pid, std::string& outName);
    /// The full path of the process's executable; false, unchanged, when it cannot be read.
    static bool GetProcessPath(int32_t pid, std::string& outPath);
    /// Sends SIGKILL; false for an id of 0 or less (which would reach a process group or every process) and
    /// when the signal is refused.
    static bool KillProcess(int32_t pid);
    /// Whether the child `pid` has terminated (reaping it), waiting for it when `wait`. When false,
    /// `outReason` receives 1 when the process is not a child of this one, 2 when it still runs, 4 on any
    /// other failure.
    static bool WaitForSubProcess(int32_t pid, bool wait, int32_t& outReason);
    /// The executable `name` (UTF-8): a name holding "/" is resolved to an absolute path; any other name is
    /// searched along the "PATH" elements in order, empty elements and candidates longer than the path buffer
    /// being skipped. Found when the result is a regular file whose execute bit for the effective user (owner,
    /// else group, else others) is set.
    static bool SearchExecutablePath(const std::string& name, std::string& outPath);
    /// Creates the symbolic link `linkPath` to `targetPath` (both zero-terminated UTF-8). On failure pushes
    /// ('POSX', errno) and returns it.
    [[nodiscard]] static VError CreateSymbolicLink(const char* targetPath, const char* linkPath);
};

} // namespace corv
