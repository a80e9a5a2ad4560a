// Stack crawls: their text forms and their order.
#include "corvel/kernel/mac/XMacStackCrawl.h"

#include "corvel/text/VString.h"

#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <link.h>
#include <regex>
#include <string>

namespace corv {
namespace {

using test::UTF8;

TEST(XMacStackCrawlTest, TheTextFormNumbersTheFramesDownToZeroWithTheirAddressesAndNames) {
    // A crawl taken inside a callback of the C library, a shared library whose exported symbols dladdr finds.
    XMacStackCrawl crawl;
    ::dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* data) {
            static_cast<XMacStackCrawl*>(data)->LoadFrames(0, 8);
            return 1;
        },
        &crawl);
    ASSERT_GE(crawl.GetCount(), 3u);
    VString text;
    crawl.Dump(text);
    const std::string dump = UTF8(text);
    const std::regex line(R"(   \{([0-9]+)\} 0x[0-9A-F]{16} - [^\n]+\n)");
    int expected = int(crawl.GetCount()) - 1;
    size_t covered = 0;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), line); it != std::sregex_iterator();
         ++it, --expected) {
        EXPECT_EQ(std::stoi((*it)[1].str()), expected);
        covered += size_t(it->length());
    }
    EXPECT_EQ(expected, -1);
    EXPECT_EQ(covered, dump.size()) << dump;
    // The C library's frame has its name; the test binary exports none, so its frames have none.
    EXPECT_NE(dump.find("dl_iterate_phdr\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" - <inline>\n"), std::string::npos) << dump;
}

TEST(XMacStackCrawlTest, ACrawlWithoutFramesWritesNothing) {
    XMacStackCrawl crawl;
    crawl.LoadFrames(1000, 8);
    EXPECT_EQ(crawl.GetCount(), 0u);
    VString text("kept");
    crawl.Dump(text);
    EXPECT_EQ(UTF8(text), "kept");
    char buffer[64] = {};
    FILE* file = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(file, nullptr);
    crawl.Dump(file);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

TEST(XMacStackCrawlTest, FewerFramesOrderFirstThenTheFirstDifferingAddress) {
    XMacStackCrawl shorter, longer, same;
    shorter.LoadFrames(0, 2);
    longer.LoadFrames(0, 3);
    same = longer;
    EXPECT_TRUE(shorter < longer);
    EXPECT_FALSE(longer < shorter);
    EXPECT_FALSE(longer < same);
    EXPECT_FALSE(same < longer);
    XMacStackCrawl other;
    other.LoadFrames(0, 3); // another call site: frame 1 differs
    ASSERT_NE(other.GetFrame(1), longer.GetFrame(1));
    EXPECT_NE(other < longer, longer < other);
}

} // namespace
} // namespace corv
