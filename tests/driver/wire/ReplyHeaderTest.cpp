// The receive buffer, the gathering of a reply header as its bytes arrive, and the reading of its lines.
#include "driver/wire/ReplyHeader.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"
#include "driver/wire/CBuffer.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using corv::VString;
using driver_test::Wide;

/// Puts bytes into the buffer's room as a read would.
void Receive(CBuffer& buffer, const std::string& bytes) {
    // The room is checked before the copy, which has no bound of its own. A failed ASSERT leaves
    // only this function; the caller goes on.
    ASSERT_LE(bytes.size(), buffer.GetWritableSize());
    std::memcpy(buffer.GetWritableBuffer(), bytes.data(), bytes.size());
    // The copy alone does not make the bytes count as received; this call does, and it returns how
    // many it accepted.
    ASSERT_EQ(buffer.AddFilledChunk(uint32_t(bytes.size())), bytes.size());
}

/// Gathers a header from pieces that arrive one after the other in a buffer of `capacity` bytes, as the
/// connection reads: what is buffered, else one byte of the next arrival. Returns what is left for the
/// stream: what stayed buffered and the pieces not read yet.
std::string Gather(CReplyHeader& header, const std::vector<std::string>& pieces, uint32_t capacity) {
    CBuffer buffer;
    EXPECT_TRUE(buffer.SetSize(capacity));
    size_t next = 0;
    // Each pass either takes buffered bytes through TakeFrom or, with nothing buffered, receives
    // one piece and hands its first byte to Append. Both ways into the header are thus used in one
    // run, and a piece arrives only when the buffer is drained and its whole capacity is free.
    while (header.GetState() == CReplyHeader::eIncomplete) {
        if (buffer.GetAnswerSize() > 0) {
            header.TakeFrom(buffer);
            continue;
        }
        // When the pieces run out before the header ends, the loop stops here and the caller finds
        // the state still incomplete.
        if (next == pieces.size())
            break;
        Receive(buffer, pieces[next++]);
        char byte = 0;
        EXPECT_EQ(buffer.CopyBytesTo(&byte, 1), 1u);
        header.Append(&byte, 1);
    }
    // The buffered bytes come before the unread pieces, so the rest is in the order of arrival.
    std::string rest(buffer.GetFilled(), '\0');
    buffer.CopyBytesTo(rest.data(), buffer.GetFilled());
    while (next < pieces.size())
        rest += pieces[next++];
    return rest;
}

TEST(CBufferTest, TheAnswerSizeStopsAtTheEndOfAHeader) {
    struct Row {
        const char* name;
        std::string buffered;
        uint32_t size;
    };
    // An end of header split across two arrivals can leave "\n" or "\r\n" at the front of the
    // buffer with binary data right behind it, so the answer stops after these bytes. In the fifth
    // row "0.1 OK" and two line ends make 6 + 4 = 10 bytes, and the two binary bytes stay out.
    const Row rows[] = {
        {"nothing", "", 0},
        {"a line feed next", "\nabc", 1},
        {"a carriage return next", "\r\nabc", 2},
        {"a lone carriage return", "\r", 1},
        {"up to the end of the header", std::string("0.1 OK\r\n\r\n\x01\x02", 12), 10},
        {"no end yet: all", "0.1 OK\r\nRow-Count: 3", 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CBuffer buffer;
        ASSERT_TRUE(buffer.SetSize(64));
        Receive(buffer, row.buffered);
        EXPECT_EQ(buffer.GetAnswerSize(), row.size);
    }
    // A buffer that was given no size answers each of these calls with 0.
    CBuffer none;
    EXPECT_EQ(none.GetAnswerSize(), 0u) << "no block";
    EXPECT_EQ(none.GetWritableSize(), 0u);
    EXPECT_EQ(none.AddFilledChunk(5), 0u);
}

TEST(CBufferTest, ConsumedBytesFreeTheRoomOnlyWhenAllAreTaken) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(8));
    EXPECT_EQ(buffer.AddFilledChunk(20), 8u) << "at most the room left";
    char out[8];
    EXPECT_EQ(buffer.CopyBytesTo(out, 3), 3u);
    // Three of the eight bytes are taken, yet there is no room: the five left keep their place
    // behind the offset. Taking them too, in the next call, frees all eight at once.
    EXPECT_EQ(buffer.GetWritableSize(), 0u) << "the offset still takes its place";
    EXPECT_EQ(buffer.CopyBytesTo(out, 8), 5u);
    EXPECT_EQ(buffer.GetWritableSize(), 8u);
    EXPECT_EQ(buffer.CopyBytesTo(out, 8), 0u);
    EXPECT_TRUE(buffer.SetSize(0));
    EXPECT_EQ(buffer.GetCapacity(), 0u);

    // The string is made with new and handed over; nothing here deletes it.
    buffer.AdoptRequestID(new VString("0.7 "));
    VString id;
    buffer.GetRequestID(id);
    EXPECT_EQ(Wide(id), L"0.7 ");
    // Init drops the request ID, and reading it afterwards overwrites the text that `id` still
    // held with an empty one.
    buffer.Init();
    buffer.GetRequestID(id);
    EXPECT_TRUE(id.IsEmpty());
}

TEST(CReplyHeaderTest, AHeaderIsGatheredWholeHoweverItsBytesArrive) {
    const std::string header = "0.2 OK\r\nColumn-Aliases: [\xC3\xA9t\xC3\xA9] [\xF0\x9F\x98\x80]\r\n\r\n";
    // The length is given because the middle byte is zero and would end a C string.
    const std::string binary("\x01\x00\x02", 3);
    std::vector<std::string> oneByteEach;
    for (char c : header + binary)
        oneByteEach.emplace_back(1, c);
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        uint32_t capacity;
    };
    const Row rows[] = {
        {"in one piece", {header + binary}, 4096},
        {"one byte at a time", oneByteEach, 4096},
        {"a character and the end split across reads",
         {header.substr(0, 26), header.substr(26, header.size() - 28), header.substr(header.size() - 2) + binary},
         4096},
        {"through a buffer smaller than the header", {header + binary}, 64},
        {"zero bytes before it", {std::string("\0\0", 2) + header + binary}, 4096},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CReplyHeader gathered;
        CBuffer buffer;
        ASSERT_TRUE(buffer.SetSize(row.capacity));
        std::string rest;
        if (row.capacity < header.size()) {
            // The whole reply arrives in buffer-sized reads.
            std::vector<std::string> reads;
            const std::string all = row.pieces[0];
            for (size_t i = 0; i < all.size(); i += row.capacity)
                reads.push_back(all.substr(i, row.capacity));
            rest = Gather(gathered, reads, row.capacity);
        } else {
            rest = Gather(gathered, row.pieces, row.capacity);
        }
        ASSERT_EQ(gathered.GetState(), CReplyHeader::eComplete);
        VString held;
        // ISO 8859-1 maps each byte to one character, so the gathered bytes can be compared one by
        // one with those sent, whatever they mean in UTF-8.
        gathered.Decode(corv::VTC_ISO_8859_1, held);
        EXPECT_EQ(corv::test::Latin1Bytes(held), header);
        EXPECT_EQ(rest, binary) << "the binary part stays for the stream";
        VString text;
        // The same header is decoded a second time, now as UTF-8. This works on the whole header,
        // so a character whose bytes came in two reads is put together correctly.
        gathered.Decode(corv::VTC_UTF8, text);
        const auto aliases = ReplyHeaderLines::CreateStringVector(VString("Column-Aliases"), text);
        ASSERT_NE(aliases, nullptr);
        ASSERT_EQ(aliases->size(), 2u);
        EXPECT_EQ(Wide((*aliases)[0]), L"[\u00E9t\u00E9]");
        EXPECT_EQ(Wide((*aliases)[1]), L"[\U0001F600]");
    }
}

TEST(CReplyHeaderTest, AHeaderThatNeverEndsIsRefusedAtItsBound) {
    CReplyHeader header;
    const std::string line(4096, 'x');
    size_t given = 0;
    // The second condition ends the loop even if the header were not refused; `given` can pass the
    // bound by one line of 4096 bytes at most.
    while (header.GetState() == CReplyHeader::eIncomplete && given <= CReplyHeader::kMaxBytes) {
        header.Append(line.data(), uint32_t(line.size()));
        given += line.size();
    }
    EXPECT_EQ(header.GetState(), CReplyHeader::eTooLong);
    VString held;
    // A refused header can still be decoded, and what it holds stays within the bound.
    header.Decode(corv::VTC_ISO_8859_1, held);
    EXPECT_LE(size_t(held.GetLength()), CReplyHeader::kMaxBytes);
    header.Clear();
    // After Clear the header gathers again. Of the nine bytes offered, the four of the two line
    // ends are taken and the five of "after" are left to the caller.
    EXPECT_EQ(header.Append("\r\n\r\nafter", 9), 4u) << "nothing is taken after the end";
    EXPECT_EQ(header.GetState(), CReplyHeader::eComplete);
}

TEST(ReplyHeaderLinesTest, OnlyTheRequestsOwnIDAndOKMakeASuccess) {
    struct Row {
        const char* name;
        const char* header;
        bool success;
        bool replyTo;
    };
    // The ID is compared with its trailing blank: "0.4 " does not match the start of "0.41 OK". A
    // reply can be the request's own without being a success, as the ERROR and OKAY rows show.
    const Row rows[] = {
        {"its ID and OK", "0.4 OK\r\n\r\n", true, true},
        {"without regard to case", "0.4 ok\r\n\r\n", true, true},
        {"its ID and an error", "0.4 ERROR\r\nError-Code:7\r\n\r\n", false, true},
        {"another request's ID", "0.3 OK\r\n\r\n", false, false},
        {"an ID that only begins like it", "0.41 OK\r\n\r\n", false, false},
        {"OK not at its place", "x 0.4 OK\r\n\r\n", false, false},
        {"OK without its line end", "0.4 OKAY\r\n\r\n", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VString header(row.header);
        EXPECT_EQ(ReplyHeaderLines::IsSuccess(header, VString("0.4 ")), row.success);
        EXPECT_EQ(ReplyHeaderLines::IsReplyTo(header, VString("0.4 ")), row.replyTo);
    }
}

TEST(ReplyHeaderLinesTest, TheErrorTextIsTheDescriptionsLineOrTheWholeHeader) {
    struct Row {
        const char* name;
        const char* header;
        const wchar_t* text;
        int32_t code;
    };
    // The description keeps the blank after its colon. Without a description the text is the
    // header less its closing line ends. A code is read up to a blank, so "-12 more" gives -12,
    // while "12x" and a number too large for 32 bits give 0 instead of a part of it.
    const Row rows[] = {
        {"the last line", "0.4 ERROR\r\nError-Code:4711\r\nError-Description: Table not found\r\n\r\n",
         L" Table not found", 4711},
        {"a line after it", "0.4 ERROR\r\nError-Description:Bad\r\nError-Code: -12 more\r\n\r\n", L"Bad", -12},
        {"no description", "0.3 OK\r\n\r\n", L"0.3 OK", 0},
        {"a code that is no number", "0.4 ERROR\r\nError-Code:12x\r\nError-Description:x\r\n\r\n", L"x", 0},
        {"a code beyond 32 bits", "0.4 ERROR\r\nError-Code:99999999999\r\n\r\n", L"0.4 ERROR\r\nError-Code:99999999999",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VString header(row.header);
        VString text;
        ReplyHeaderLines::GetErrorText(header, text);
        EXPECT_EQ(Wide(text), row.text);
        EXPECT_EQ(ReplyHeaderLines::GetLong(VString("Error-Code"), header), row.code);
    }
}

TEST(ReplyHeaderLinesTest, HeaderValuesSplitIntoTokensAndBase64FormsAreDecoded) {
    // Decoding takes blocks of the library.
    const corv::test::StStartedLibrary library;
    // Two keys carry the suffix "-Base64" here, yet they are looked up by their plain names below.
    const VString header("0.1 OK\r\nResult-Type: Row-Set\r\nColumn-Types:  VK_LONG   VK_STRING\r\n"
                         "Column-Aliases: [a b] \"c]d\" 'e\"f' [open\r\nColumn-Updateability:\r\n"
                         "Parameter-Types-Base64: VktfTE9ORyBWS19SRUFM\r\nStatement-ID-Base64: !!\r\n"
                         "Row-Count:3\r\n\r\n");
    struct Row {
        const char* name;
        const char* key;
        std::vector<std::wstring> tokens; // empty: null
    };
    // Names match without regard to case but only as a whole: "Row-Count" does not answer for
    // "Row-Count-Sent". A blank inside brackets or quotes does not split a token, and an unclosed
    // "[open" runs to the end of its line.
    const Row rows[] = {
        {"one token", "Result-Type", {L"Row-Set"}},
        {"runs of blanks", "column-types", {L"VK_LONG", L"VK_STRING"}},
        {"quoted tokens keep their delimiters", "Column-Aliases", {L"[a b]", L"\"c]d\"", L"'e\"f'", L"[open"}},
        {"an empty value", "Column-Updateability", {}},
        {"Base64", "Parameter-Types", {L"VK_LONG", L"VK_REAL"}},
        {"Base64 that does not decode is taken as it is", "Statement-ID", {L"!!"}},
        {"no blank after the colon", "Row-Count", {L"3"}},
        {"absent", "Row-Count-Sent", {}},
        {"the first line is no header", "0.1 OK", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tokens = ReplyHeaderLines::CreateStringVector(VString(row.key), header);
        // An absent line and a line without a value both give null, so a caller cannot tell them
        // apart and has to test the pointer before using it.
        if (row.tokens.empty()) {
            EXPECT_EQ(tokens, nullptr);
            continue;
        }
        ASSERT_NE(tokens, nullptr);
        std::vector<std::wstring> got;
        for (const VString& token : *tokens)
            got.push_back(Wide(token));
        EXPECT_EQ(got, row.tokens);
    }
    EXPECT_EQ(ReplyHeaderLines::GetLong(VString("Row-Count"), header), 3);
    // A value that is no number reads as 0, the same as a count of zero.
    EXPECT_EQ(ReplyHeaderLines::GetLong(VString("Column-Types"), header), 0);
}

} // namespace
