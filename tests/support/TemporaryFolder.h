// Test support: a temporary folder for a scope, removed with its contents at its end.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv::test {

/// Removes a tree, giving every folder back its owner's permissions first. Nothing when the path is missing.
inline void RemovePosixTree(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    ::chmod(path.c_str(), 0700);
    if (DIR* stream = ::opendir(path.c_str())) {
        std::vector<std::string> names;
        while (const struct dirent* entry = ::readdir(stream)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(stream);
        for (const std::string& name : names)
            RemovePosixTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
}

/// A new folder under $TMPDIR (when it is an absolute path, else /tmp) named `prefix` and six random characters, its
/// path resolved, removed with its contents (RemovePosixTree) when the scope ends, also when the test failed or threw
/// on the way. Only the process that made it removes it: a child process forked with it leaves it to its parent.
class StTemporaryFolder {
public:
    explicit StTemporaryFolder(const char* prefix) : fOwner(::getpid()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        pattern += "/";
        pattern += prefix;
        pattern += "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (::mkdtemp(buffer.data()) == nullptr) {
            fError = std::string("cannot make a temporary folder: ") + std::strerror(errno);
            return;
        }
        fMade = buffer.data();
        char resolved[PATH_MAX];
        if (::realpath(buffer.data(), resolved) == nullptr) {
            fError = std::string("cannot resolve the temporary folder: ") + std::strerror(errno);
            return;
        }
        fPath = resolved;
    }
    ~StTemporaryFolder() {
        if (fMade.empty() || ::getpid() != fOwner)
            return;
        RemovePosixTree(fMade);
    }
    StTemporaryFolder(const StTemporaryFolder&) = delete;
    StTemporaryFolder& operator=(const StTemporaryFolder&) = delete;

    /// Whether the folder was made and its path resolved; the reason otherwise.
    bool IsMade() const { return fError.empty(); }
    const std::string& GetError() const { return fError; }
    /// The folder's resolved path; empty when it was not made.
    const std::string& GetPath() const { return fPath; }

private:
    pid_t fOwner;
    std::string fMade;
    std::string fPath;
    std::string fError;
};

} // namespace corv::test
