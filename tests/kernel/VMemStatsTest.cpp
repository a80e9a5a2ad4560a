// The statistics record: clearing and its text form.
#include "corvel/kernel/VMemStats.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/CharSet.h"
#include "corvel/values/VMemoryStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corv {
namespace {

// Exercises the statistics record by writing its public fields directly and comparing what Clear,
// GetDumpText and DumpToStream make of them. GetDumpText is checked byte for byte, on an empty
// record and on filled ones. The stream test takes that text as its reference and expects the same
// characters after conversion to the stream's character set and line ends. The two empty structs
// only supply distinct type_index keys for the per-class collection.
struct ClassA {};
struct ClassB {};

TEST(VMemStatsTest, ClearZeroesTheCountersAndKeepsTheCollections) {
    VMemStats stats;
    // Setting and checking both walk this table, so the two loops cover the same counters; a
    // counter added to the record must be added here to be tested.
    uint32_t* counters[] = {&stats.fFreeMem,           &stats.fUsedMem,       &stats.fNbPages,
                            &stats.fNbObjects,         &stats.fNbSmallBlocks, &stats.fNbFreeSmallBlocks,
                            &stats.fNbUsedSmallBlocks, &stats.fNbBigBlocks,   &stats.fNbFreeBigBlocks,
                            &stats.fNbUsedBigBlocks,   &stats.fBiggestBlock,  &stats.fBiggestFreeBlock};
    uint32_t value = 1;
    // The values run from 1 to 12, none of them zero, so a counter that Clear skips keeps a value
    // the second loop reports.
    for (uint32_t* counter : counters)
        *counter = value++;
    stats.fBlocksByTag[int32_t(FourCC("memb"))] = {1, 2};
    stats.fSmallBlocksBySize[16] = 3;
    stats.Clear();
    for (uint32_t* counter : counters)
        EXPECT_EQ(*counter, 0u);
    EXPECT_EQ(stats.fBlocksByTag.size(), 1u);
    // operator[] would create a missing entry with 0, so the 3 shows that the entry itself
    // outlived Clear.
    EXPECT_EQ(stats.fSmallBlocksBySize[16], 3u);
}

TEST(VMemStatsTest, EmptyRecordText) {
    VMemStats stats;
    EXPECT_EQ(stats.GetDumpText(), "Used Mem = 0\n"
                                   "Free Mem = 0\n"
                                   "Biggest Free Block = 0\n"
                                   "\n\n"
                                   "Nb Objects = 0\n"
                                   "\n\n"
                                   "\n\n"
                                   "Blocks by Tags"
                                   "\n\n");
}

TEST(VMemStatsTest, TextListsClassesAndTagsInAscendingTagOrder) {
    VMemStats stats;
    stats.fUsedMem = 4096;
    stats.fFreeMem = 123;
    stats.fBiggestFreeBlock = 4294967295u;
    stats.fBiggestBlock = 777; // not part of the text
    stats.fNbObjects = 5;
    stats.fObjectInfo[std::type_index(typeid(ClassA))] = {"ClassA", 3, 48};
    stats.fObjectInfo[std::type_index(typeid(ClassB))] = {"ClassB", 2, 64};
    // Inserted as varr, memb, str: the expected order memb, str, varr comes from the tags' integer
    // values, not from insertion. The tag of str ends in a space, hence two blanks before its
    // colon.
    stats.fBlocksByTag[int32_t(FourCC("varr"))] = {1, 10};
    stats.fBlocksByTag[int32_t(FourCC("memb"))] = {2, 2048};
    stats.fBlocksByTag[int32_t(FourCC("str "))] = {7, 70};

    std::string classes;
    for (const auto& entry : stats.fObjectInfo) // the collection's order, whatever it is
        classes +=
            entry.second.fName + (entry.second.fName == "ClassA" ? " : 3   ,  mem = 48\n" : " : 2   ,  mem = 64\n");
    EXPECT_EQ(stats.GetDumpText(), "Used Mem = 4096\n"
                                   "Free Mem = 123\n"
                                   "Biggest Free Block = 4294967295\n"
                                   "\n\n"
                                   "Nb Objects = 5\n"
                                   "\n\n" +
                                       classes +
                                       "\n\n"
                                       "Blocks by Tags"
                                       "\n\n"
                                       "memb : 2   ,  mem = 2048\n"
                                       "str  : 7   ,  mem = 70\n"
                                       "varr : 1   ,  mem = 10\n");
}

TEST(VMemStatsTest, TagsAreDecodedAsUTF8AndBadBytesReplaced) {
    struct Row {
        uint32_t fTag;
        const char* fText;
    };
    // A tag's most significant byte is its first character, so 0xE282AC21 gives E2 82 AC and then
    // '!'. Each byte that fits no UTF-8 sequence becomes one U+FFFD, written EF BF BD. Some
    // literals are split because a hex escape would swallow a following a, b or c as another
    // digit.
    const Row kRows[] = {
        {0xC3A96162u, "\xC3\xA9"
                      "ab"}, // é then "ab": a negative tag
        {0xFF616263u, "\xEF\xBF\xBD"
                      "abc"},                                   // 0xFF is never UTF-8
        {0x61C3C3C3u, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // lead bytes without continuation
        {0xE282AC21u, "\xE2\x82\xAC!"},                         // the euro sign
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fTag);
        VMemStats stats;
        stats.fBlocksByTag[int32_t(row.fTag)] = {1, 2};
        const std::string text = stats.GetDumpText();
        const std::string line = std::string(row.fText) + " : 1   ,  mem = 2\n";
        // Stops a short text here, since the subtraction below would wrap around as an unsigned
        // value.
        ASSERT_GE(text.size(), line.size());
        EXPECT_EQ(text.substr(text.size() - line.size()), line);
    }
}

TEST(VMemStatsTest, NegativeTagsComeFirst) {
    VMemStats stats;
    stats.fBlocksByTag[int32_t(FourCC("abcd"))] = {1, 1};
    // With its top bit set this tag is negative as int32_t and sorts before abcd, though it is the
    // larger number when read as unsigned.
    stats.fBlocksByTag[int32_t(0xC3A96162u)] = {2, 2};
    const std::string text = stats.GetDumpText();
    EXPECT_LT(text.find("\xC3\xA9"
                        "ab : 2"),
              text.find("abcd : 1"));
}

TEST(VMemStatsTest, DumpToStreamWritesTheTextInTheStreamsSetAndLineEnds) {
    _EnterLibrary();
    VMemStats stats;
    stats.fUsedMem = 10;
    stats.fObjectInfo[std::type_index(typeid(ClassA))] = {"Caf\xC3\xA9", 1, 16};
    stats.fBlocksByTag[int32_t(FourCC("memb"))] = {2, 2048};
    const std::string text = stats.GetDumpText();
    struct Row {
        const char* name;
        CharSet charSet;
        ECarriageReturnMode mode;
        std::string bytes;
    };
    std::string macRoman = text; // the stream's defaults: Mac OS Roman, CR line ends
    std::replace(macRoman.begin(), macRoman.end(), '\n', '\r');
    // The two UTF-8 bytes of é become the single byte 8E, so 5 bytes are replaced by 4 and the
    // expected text gets one byte shorter.
    macRoman.replace(macRoman.find("Caf\xC3\xA9"), 5, "Caf\x8E");
    const Row rows[] = {
        {"UTF-8, line ends kept", VTC_UTF8, eCRM_KEEP, text},
        {"the stream's defaults", VTC_SYSTEM_DEFAULT, eCRM_CR, macRoman},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VPtrStream stream;
        EXPECT_EQ(stream.SetCharSet(row.charSet), VE_OK);
        stream.SetCarriageReturnMode(row.mode);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(stats.DumpToStream(&stream), VE_OK);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        const char* data = static_cast<const char*>(stream.GetDataPtr());
        EXPECT_EQ(std::string(data, data + stream.GetSize()), row.bytes);
    }
    VPtrStream closed;
    // This stream was never opened for writing, and DumpToStream hands back an error instead of
    // dropping the text silently.
    EXPECT_EQ(stats.DumpToStream(&closed), VE_CORV(204));
    _LeaveLibrary();
}

} // namespace
} // namespace corv
