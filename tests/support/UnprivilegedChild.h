// Test support: runs a test body in a child process that drops to an unprivileged user when run as root.
#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corv::test {

/// Permission checks do not hold for the superuser.
inline bool RunsAsRoot() { return ::geteuid() == 0; }

/// Runs `body` in a forked child and returns what it reported: an empty text when the body found nothing
/// wrong. When the tests run as root, the child first gives `folder` to the user "nobody" and drops to that
/// user (groups, group and user), so the body meets the permission checks of an ordinary user; the body should
/// build what it works on itself, so that it owns it. The child keeps `groups` as its supplementary groups (none
/// by default). Reports of the child are limited to 64 KiB.
inline std::string RunUnprivileged(const std::string& folder, const std::function<std::string()>& body,
                                   const std::vector<gid_t>& groups = {}) {
    int channel[2];
    if (::pipe(channel) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        if (RunsAsRoot()) {
            const struct passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr)
                report = "no user nobody";
            else if (::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                report = std::string("chown: ") + std::strerror(errno);
            else if (::setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0 ||
                     ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                report = std::string("dropping privileges: ") + std::strerror(errno);
            else if (::geteuid() == 0)
                report = "still the superuser";
        }
        if (report.empty())
            report = body();
        if (report.size() > 65536)
            report.resize(65536);
        size_t written = 0;
        while (written < report.size()) {
            const ssize_t put = ::write(channel[1], report.data() + written, report.size() - written);
            if (put <= 0)
                break;
            written += size_t(put);
        }
        ::close(channel[1]);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(buffer, size_t(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (the child ended abnormally)";
    return report;
}

} // namespace corv::test
