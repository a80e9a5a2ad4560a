// Tests of the tests' temporary folders and certificates: what a test makes it removes, and a child process leaves
// its parent's.
#include "tests/support/TemporaryFolder.h"

#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corv::test {
namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

/// Runs `body` in a forked child, which ends through exit() with the code it answers (its objects on the stack left
/// as they are, as a child process may end); the child's exit code.
int InChild(int (*body)(const std::string&), const std::string& argument) {
    const pid_t child = ::fork();
    if (child == 0)
        std::exit(body(argument));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(TemporaryFolderTest, AFolderGoesWithItsContentsAtTheEndOfItsScopeAlsoWhenAFatalFailureLeftItEarly) {
    std::string path;
    const auto fill = [&path] {
        const StTemporaryFolder folder("corv-support-");
        ASSERT_TRUE(folder.IsMade()) << folder.GetError();
        path = folder.GetPath();
        ASSERT_EQ(::mkdir((path + "/closed").c_str(), 0700), 0);
        std::ofstream(path + "/closed/file") << "x";
        // A folder its owner can no longer read or enter is removed too.
        ASSERT_EQ(::chmod((path + "/closed").c_str(), 0), 0);
        // A fatal failure here returns from the scope as its end does.
        ASSERT_TRUE(Exists(path));
    };
    fill();
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(Exists(path));
}

TEST(TemporaryFolderTest, AChildProcessThatLeavesTheScopeOfItsParentsFolderLeavesItToItsParent) {
    auto folder = std::make_unique<StTemporaryFolder>("corv-support-");
    ASSERT_TRUE(folder->IsMade()) << folder->GetError();
    const std::string path = folder->GetPath();
    std::ofstream(path + "/kept") << "x";
    const pid_t child = ::fork();
    if (child == 0) {
        // The child's copy of the folder's scope ends in the child.
        folder.reset();
        std::_Exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(Exists(path + "/kept"));
    folder.reset();
    EXPECT_FALSE(Exists(path));
}

TEST(TemporaryFolderTest, ACertificatesChildTakesItsParentsFilesAndLeavesThemToItsParent) {
    std::string folder;
    {
        const TestCertificates certificates;
        ASSERT_TRUE(certificates.IsValid()) << certificates.GetError();
        folder = certificates.GetFolder();
        // The child makes nothing of its own: what a child that ends without its clean-up made would stay.
        EXPECT_EQ(InChild(
                      [](const std::string& parent) {
                          int code = 0;
                          {
                              const TestCertificates inherited;
                              if (!inherited.IsValid() || inherited.GetFolder() != parent ||
                                  inherited.GetCAFile() != parent + "/ca.pem")
                                  code = 2;
                          }
                          return code != 0 ? code : Exists(parent + "/ca.pem") ? 0 : 3;
                      },
                      folder),
                  0);
        EXPECT_TRUE(Exists(folder + "/server-key.pem")) << "the parent's files stay while it holds them";
        // The parent's own next certificates are its own.
        const TestCertificates second;
        ASSERT_TRUE(second.IsValid()) << second.GetError();
        EXPECT_NE(second.GetFolder(), folder);
    }
    EXPECT_FALSE(Exists(folder)) << "the parent removes its files";
}

} // namespace
} // namespace corv::test
