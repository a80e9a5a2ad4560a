// XMacBundle: the main bundle facts of the host (its location and its Info.plist values) on this platform.
#include "corvel/kernel/mac/XMacBundle.h"

#include <fcntl.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace corv {

namespace {

// The process-wide settings behind XMacBundle; fMutex guards the other fields, and each accessor
// holds it while it reads or writes them.
struct BundleFacts {
    std::mutex fMutex;
    std::string fPath;                          // set by the host or a test; empty: the executable's folder
    std::map<std::string, std::string> fValues; // Info.plist values set by the host or a test
    bool fCaseSensitiveAccepted = true;
};

BundleFacts& Facts() {
    static BundleFacts* sFacts = new BundleFacts; // never destroyed: usable from any static destructor
    return *sFacts;
}

std::string RunningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminator and cuts silently: a full buffer is treated as a failure, and
    // the string below is built from the explicit length.
    if (length <= 0 || size_t(length) >= sizeof(buffer))
        return std::string();
    return std::string(buffer, size_t(length));
}

std::string ExecutableFolder() {
    std::string path = RunningExecutable();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // "/opt/x/app" becomes "/opt/x", while "/app" keeps its slash and becomes "/", not an empty
    // path that would read as not found.
    path.resize(slash == 0 ? 1 : slash);
    return path;
}

} // namespace

std::string XMacBundle::GetMainBundlePath() {
    {
        BundleFacts& facts = Facts();
        std::lock_guard<std::mutex> lock(facts.fMutex);
        // The returned string is copied before the guard unlocks. The fallback after this block
        // touches no shared field, so it runs without the lock.
        if (!facts.fPath.empty())
            return facts.fPath;
    }
    return ExecutableFolder();
}

void XMacBundle::SetMainBundlePath(const std::string& inPath) {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    facts.fPath = inPath;
}

std::string XMacBundle::GetExecutablePath() {
    const std::string executable = RunningExecutable();
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // Must be called without fMutex held, since GetMainBundlePath locks it and std::mutex is not
    // recursive. With the location set to "/tmp/b" and "/opt/x/app" running, the result is
    // "/tmp/b/app"; whether that file exists is not checked.
    std::string folder = GetMainBundlePath();
    // The empty test comes first because back() is undefined on an empty string.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + executable.substr(slash + 1);
}

bool XMacBundle::IsCaseSensitiveInstallAccepted() {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    return facts.fCaseSensitiveAccepted;
}

void XMacBundle::SetCaseSensitiveInstallAccepted(bool inAccepted) {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    facts.fCaseSensitiveAccepted = inAccepted;
}

bool XMacBundle::GetInfoDictionaryValue(const std::string& inKey, std::string& outValue) {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    auto found = facts.fValues.find(inKey);
    // Presence is decided by the key, so a stored empty text still returns true.
    if (found == facts.fValues.end()) {
        outValue.clear();
        return false;
    }
    outValue = found->second;
    return true;
}

void XMacBundle::SetInfoDictionaryValue(const std::string& inKey, const std::string& inValue) {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    // Adds the key or replaces its earlier value.
    facts.fValues[inKey] = inValue;
}

void XMacBundle::RemoveInfoDictionaryValue(const std::string& inKey) {
    BundleFacts& facts = Facts();
    std::lock_guard<std::mutex> lock(facts.fMutex);
    facts.fValues.erase(inKey);
}

FILE* XMacBundle::CreateNewPrivateFile(const std::string& inPath) {
    // O_CREAT with O_EXCL makes the existence check and the creation one atomic step, which a
    // separate test beforehand could not. O_CLOEXEC keeps the descriptor out of programs started
    // by exec.
    const int fd = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "w");
    // On success the stream owns the descriptor and fclose closes both; after a failed fdopen it
    // is still owned here and would leak unless closed.
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace corv
