// The leak counter, its stack crawls and the leak dump file beside the main bundle.
#include "corvel/kernel/VLeaksChecker.h"

#include "corvel/kernel/mac/XMacBundle.h"
#include "corvel/kernel/mac/XMacStackCrawl.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corv {
namespace {

TEST(VLeaksCheckerTest, RegisteredBlocksCountOnlyWhileChecking) {
    VLeaksChecker checker;
    XMacStackCrawl crawl;
    // With checking off, registering leaves the crawl without frames and the counter at 0.
    checker.RegisterBlock(crawl);
    EXPECT_EQ(crawl.GetCount(), 0u);
    EXPECT_EQ(checker.GetLeaksCount(), 0);

    // SetLeaksCheck returns the previous state: false on this first call, true when checking is
    // switched off at the end.
    EXPECT_FALSE(checker.SetLeaksCheck(true));
    EXPECT_TRUE(checker.IsCheckingLeaks());
    checker.RegisterBlock(crawl);
    EXPECT_GE(crawl.GetCount(), 1u);
    EXPECT_LE(crawl.GetCount(), 8u);
    EXPECT_NE(crawl.GetFrame(0), nullptr);
    // Asking for the frame just past the last one yields null, so a walk over the frames can stop
    // there.
    EXPECT_EQ(crawl.GetFrame(crawl.GetCount()), nullptr);
    EXPECT_EQ(checker.GetLeaksCount(), 1);

    XMacStackCrawl empty;
    checker.UnregisterBlock(empty); // no frame: not a registered block
    EXPECT_EQ(checker.GetLeaksCount(), 1);
    checker.UnregisterBlock(crawl);
    EXPECT_EQ(checker.GetLeaksCount(), 0);
    EXPECT_TRUE(checker.SetLeaksCheck(false));
}

// A crawl left without frames is not counted as a leak. This matches UnregisterBlock, which
// ignores an empty crawl, so the counter stays balanced.
TEST(VLeaksCheckerTest, SkippingMoreFramesThanTheStackHoldsKeepsNone) {
    VLeaksChecker checker;
    checker.SetLeaksCheck(true);
    checker.SetStackFramesToSkip(1000);
    XMacStackCrawl crawl;
    checker.RegisterBlock(crawl);
    EXPECT_EQ(crawl.GetCount(), 0u);
    EXPECT_EQ(checker.GetLeaksCount(), 0);
}

TEST(VLeaksCheckerTest, CrawlKeepsAtMostWhatIsAskedAndSkipsFromTheInnermost) {
    XMacStackCrawl all, skipped;
    all.LoadFrames(0, XMacStackCrawl::kMaxFrames);
    // The arguments are frames to skip, then the most to keep. Skipping 1 makes entry 0 this test
    // and entry 1 its caller, which is entry 2 of the full crawl.
    skipped.LoadFrames(1, 2);
    ASSERT_GE(all.GetCount(), 3u);
    ASSERT_EQ(skipped.GetCount(), 2u);
    // Frame 0 of `all` is LoadFrames itself; frame 1 is this test, reached from two different call sites.
    EXPECT_EQ(skipped.GetFrame(1), all.GetFrame(2));
    XMacStackCrawl many;
    many.LoadFrames(0, 500);
    EXPECT_LE(many.GetCount(), XMacStackCrawl::kMaxFrames);
}

TEST(VLeaksCheckerTest, MainBundleIsTheExecutablesFolderByDefault) {
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length. On
    // failure that is -1, which the assertion stops before it is converted to size_t.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(length, 0);
    std::string folder(exe, size_t(length));
    folder.resize(folder.rfind('/'));
    EXPECT_EQ(XMacBundle::GetMainBundlePath(), folder);
}

/// A temporary folder that stands in for the main bundle's folder.
class VLeaksCheckerDumpFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemporary.IsMade()) << fTemporary.GetError();
        fFolder = fTemporary.GetPath();
    }
    // The bundle path is set through a static call and outlives the fixture, so it must not keep
    // pointing at this test's folder.
    void TearDown() override { XMacBundle::SetMainBundlePath(""); }

    // A file that can't be opened reads as an empty string, so callers compare contents rather
    // than rely on an error.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const corv::test::StTemporaryFolder fTemporary{"corv-leaks-"};
    std::string fFolder;
};

TEST_F(VLeaksCheckerDumpFileTest, FileIsNamedAfterTheBundleWithoutItsExtension) {
    struct Row {
        const char* fBundle;
        const char* fFile;
    };
    // Just the last extension of the last path component is cut, after dropping a trailing slash.
    // A dot in a parent folder or at the start of the name does not begin an extension.
    constexpr Row kRows[] = {
        {"/Host.app", "/Host.test.leaks"},   {"/Other.app/", "/Other.test.leaks"},
        {"/Plain", "/Plain.test.leaks"},     {"/my.dir/Tool", "/my.dir/Tool.test.leaks"},
        {"/.hidden", "/.hidden.test.leaks"}, {"/Two.dots.bundle", "/Two.dots.test.leaks"},
    };
    // The parent folder has to exist beforehand, because OpenDumpFile returns null when it is
    // missing.
    ASSERT_EQ(mkdir((fFolder + "/my.dir").c_str(), 0700), 0);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fBundle);
        XMacBundle::SetMainBundlePath(fFolder + row.fBundle);
        VLeaksChecker checker;
        FILE* file = checker.OpenDumpFile("test");
        ASSERT_NE(file, nullptr);
        fputs("rest of the report\n", file);
        // Closing flushes the buffered text, which must reach the file before it is read back.
        fclose(file);
        const std::string text = ReadFile(fFolder + row.fFile);
        EXPECT_NE(text.find("rest of the report\n"), std::string::npos);
    }
}

TEST_F(VLeaksCheckerDumpFileTest, HeaderHoldsTheDateAndTheNumberOfLeaks) {
    struct Row {
        int fLeaks;
        const char* fLine;
    };
    constexpr Row kRows[] = {{0, "No memory leaks.\n"},
                             {1, "You have one leak:\n\n"},
                             {2, "You have 2 leaks:\n\n"},
                             {12, "You have 12 leaks:\n\n"}};
    // Matches a line such as "Monday, June 03, 2024 09:05:07 PM", including its newline.
    const std::regex date("[A-Z][a-z]+day, [A-Z][a-z]+ [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M\n");
    int index = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fLeaks);
        // Each row needs its own bundle name, as a dump file that already exists is not opened
        // again. Row 0 gives Host0.app and thus Host0.run.leaks.
        const std::string bundle = fFolder + "/Host" + std::to_string(index++) + ".app";
        XMacBundle::SetMainBundlePath(bundle);
        VLeaksChecker checker;
        checker.SetLeaksCheck(true);
        XMacStackCrawl crawls[12];
        for (int i = 0; i < row.fLeaks; ++i)
            checker.RegisterBlock(crawls[i]);
        ASSERT_EQ(checker.GetLeaksCount(), row.fLeaks);
        FILE* file = checker.OpenDumpFile("run");
        ASSERT_NE(file, nullptr);
        // Nothing is written through the handle here, so the text checked below comes from
        // OpenDumpFile alone.
        fclose(file);

        const std::string path = bundle.substr(0, bundle.size() - 4) + ".run.leaks";
        const std::string text = ReadFile(path);
        // Without a newline, npos + 1 wraps to 0, the first line becomes empty and the date match
        // fails.
        const size_t firstLine = text.find('\n') + 1;
        EXPECT_TRUE(std::regex_match(text.substr(0, firstLine), date)) << text;
        EXPECT_EQ(text.substr(firstLine), row.fLine);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(VLeaksCheckerDumpFileTest, AnExistingFileOrLinkIsNeverOpened) {
    XMacBundle::SetMainBundlePath(fFolder + "/Host.app");
    const std::string path = fFolder + "/Host.test.leaks";
    { std::ofstream(path) << "keep me"; }
    VLeaksChecker checker;
    EXPECT_EQ(checker.OpenDumpFile("test"), nullptr);
    EXPECT_EQ(ReadFile(path), "keep me");

    const std::string target = fFolder + "/target";
    { std::ofstream(target) << "precious"; }
    ASSERT_EQ(symlink(target.c_str(), (fFolder + "/Host.link.leaks").c_str()), 0);
    EXPECT_EQ(checker.OpenDumpFile("link"), nullptr);
    EXPECT_EQ(ReadFile(target), "precious");

    // A plain create would follow a dangling link and make its target, so this case needs its own
    // check besides the link to an existing file.
    ASSERT_EQ(symlink((fFolder + "/absent").c_str(), (fFolder + "/Host.dangling.leaks").c_str()), 0);
    EXPECT_EQ(checker.OpenDumpFile("dangling"), nullptr);
    struct stat info;
    EXPECT_NE(lstat((fFolder + "/absent").c_str(), &info), 0); // nothing created through the link
}

TEST_F(VLeaksCheckerDumpFileTest, NoFileForAMissingFolderOrAnOverlongPath) {
    VLeaksChecker checker;
    XMacBundle::SetMainBundlePath(fFolder + "/missing/Host.app");
    EXPECT_EQ(checker.OpenDumpFile("test"), nullptr);
    // A name of 5000 characters exceeds the Linux limits for both a path component (255) and a
    // path (4096).
    XMacBundle::SetMainBundlePath(fFolder + "/" + std::string(5000, 'x') + ".app");
    EXPECT_EQ(checker.OpenDumpFile("test"), nullptr);
}

} // namespace
} // namespace corv
