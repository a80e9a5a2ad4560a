// Tests of the memory streams: reading edges shared by all three, growth, resizing and positioning
// past the end, and each stream's own rules (handles, caller memory, the owned buffer).
#include "corvel/values/VMemoryStreams.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/kernel/mac/XMacMemoryHandles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// The value of each digit equals its position, so a byte read at the wrong offset shows at once.
// The terminating zero is not part of the data: the users below pass a length of 10 or go through
// std::string.
constexpr char kTen[] = "0123456789";

/// Reads the whole stream (which must be closed) and closes it again.
Bytes ReadAll(VStream& stream) {
    // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns Bytes.
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    Bytes bytes(size_t(stream.GetSize()));
    // The data pointer of an empty vector may be null, so an empty stream is opened and closed
    // without a read.
    if (!bytes.empty()) {
        EXPECT_EQ(stream.GetData(bytes.data(), uint32_t(bytes.size())), VE_OK);
    }
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    return bytes;
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes from position 0 and leaves the stream closed. It does not cut longer data that was there
// before. A failed ASSERT returns from Fill alone, and the caller goes on.
void Fill(VStream& stream, const std::string& text) {
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutData(text.data(), uint32_t(text.size())), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
}

// Brackets each test with the library's enter and leave calls. Streams local to a test body are
// destroyed before TearDown, so their memory goes back while the library is still entered.
class MemoryStreamTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- Reading edges common to the three streams ------------------------------------------------------------

struct ReaderFactory {
    // Becomes part of the gtest test name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    // Gives a new, closed stream that holds the ten digits. It may be called repeatedly, and each
    // call yields an independent stream.
    std::function<std::unique_ptr<VStream>()> make;
};

// gtest finds this overload by argument-dependent lookup and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const ReaderFactory& factory, std::ostream* out) { *out << factory.name; }

class MemoryStreamReadingTest : public ::testing::TestWithParam<ReaderFactory> {
protected:
    void SetUp() override {
        _EnterLibrary();
        // The factory runs here and not when the suite is registered, because two of the three
        // streams allocate while being filled and need the library entered.
        fStream = GetParam().make();
        ASSERT_EQ(fStream->OpenReading(), VE_OK);
    }
    void TearDown() override {
        fStream.reset(); // its memory belongs to the managers
        _LeaveLibrary();
    }
    std::unique_ptr<VStream> fStream;
};

// From position 6 of 10 a request for 16 bytes finds 4. The call reports end of data although it
// delivered bytes, so a caller has to look at the count as well as the result.
TEST_P(MemoryStreamReadingTest, AShortReadDeliversTheRestAndStoresEndOfData) {
    char buffer[16] = {};
    ASSERT_EQ(fStream->SetPos(6), VE_OK);
    uint32_t got = 0;
    EXPECT_EQ(fStream->GetData(buffer, 16, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "6789");
    EXPECT_EQ(fStream->GetPos(), 10);
}

// Position 10, just behind the last byte, is legal and 11 is not. Too far and negative give
// different errors, and a refused move leaves the position where it was.
TEST_P(MemoryStreamReadingTest, PositionsOutsideTheDataAreRefused) {
    struct Row {
        int64_t position;
        VError expected;
    } rows[] = {{0, VE_OK},
                {10, VE_OK},
                {11, VE_STREAM_EOF},
                {int64_t(1) << 40, VE_STREAM_EOF},
                {-1, VE_STREAM_BAD_ARGUMENT},
                {INT64_MIN, VE_STREAM_BAD_ARGUMENT}};
    // Each row gets a fresh stream because a stream keeps its last error, which would otherwise
    // carry over into the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        std::unique_ptr<VStream> stream = GetParam().make();
        ASSERT_EQ(stream->OpenReading(), VE_OK);
        // Starting at 3 makes a refused move visible: 3 is neither the start, nor the end, nor a
        // position asked for in the table.
        ASSERT_EQ(stream->SetPos(3), VE_OK);
        EXPECT_EQ(stream->SetPos(row.position), row.expected);
        EXPECT_EQ(stream->GetPos(), row.expected == VE_OK ? row.position : 3);
        EXPECT_EQ(stream->GetSize(), 10); // the data never grows under a reader
    }
}

TEST_P(MemoryStreamReadingTest, AtTheEndNothingIsDelivered) {
    ASSERT_EQ(fStream->SetPos(10), VE_OK);
    // The odd starting values prove two things: the count is really set to 0, and the caller's
    // byte is not touched.
    uint8_t byte = 0xEE;
    uint32_t got = 99;
    EXPECT_EQ(fStream->GetData(&byte, 1, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(byte, 0xEE);
}

// The ConstPtr stream reads kTen in place, which is possible because kTen has static storage. The
// other two are filled through their own write path, so these cases cover their reopening for
// reading as well.
INSTANTIATE_TEST_SUITE_P(
    AllMemoryStreams, MemoryStreamReadingTest,
    ::testing::Values(ReaderFactory{"ConstPtr", [] { return std::unique_ptr<VStream>(new VConstPtrStream(kTen, 10)); }},
                      ReaderFactory{"Ptr",
                                    [] {
                                        auto stream = std::make_unique<VPtrStream>();
                                        Fill(*stream, kTen);
                                        return std::unique_ptr<VStream>(std::move(stream));
                                    }},
                      ReaderFactory{"Handle",
                                    [] {
                                        auto stream = std::make_unique<VHandleStream>();
                                        Fill(*stream, kTen);
                                        return std::unique_ptr<VStream>(std::move(stream));
                                    }}),
    [](const ::testing::TestParamInfo<ReaderFactory>& info) { return std::string(info.param.name); });

// ---- VPtrStream ----------------------------------------------------------------------------------------

TEST_F(MemoryStreamTest, PtrStreamGrowsAndKeepsEveryByte) {
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    Bytes expected;
    for (int i = 0; i < 3000; ++i) {
        // The loop counter goes into the chunk in three forms, so a lost or repeated block changes
        // the contents: i = 300 gives 44, 1, then 1 to 4, then 132. Chunks of 7 bytes also
        // straddle power-of-two boundaries when the buffer grows.
        const uint8_t chunk[7] = {uint8_t(i), uint8_t(i >> 8), 1, 2, 3, 4, uint8_t(i * 3)};
        ASSERT_EQ(stream.PutData(chunk, 7), VE_OK);
        expected.insert(expected.end(), chunk, chunk + 7);
    }
    EXPECT_EQ(stream.GetPos(), 21000);
    EXPECT_EQ(stream.GetSize(), 21000);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(ReadAll(stream), expected);
}

// Reopening for writing goes back to position 0 without emptying the stream, so "ab" replaces two
// letters of "hello" and "llo" stays.
TEST_F(MemoryStreamTest, PtrStreamWritesOverTheDataFromPositionZeroOnReopen) {
    VPtrStream stream;
    Fill(stream, "hello");
    Fill(stream, "ab");
    EXPECT_EQ(ReadAll(stream), AsBytes("abllo"));
}

TEST_F(MemoryStreamTest, PtrStreamSetSizeAlwaysSetsTheLengthAndZeroesWhatItAdds) {
    struct Row {
        const char* name;
        int64_t size;
        VError expected;
        // Left empty for a row that grows the stream; the loop then fills in the letters followed
        // by zeros. Refused sizes spell their contents out, since nothing can be derived from the
        // size.
        Bytes contents;
        // The position is pulled back when the data becomes shorter than it: from 10 to 4, or to
        // 0. Growth and refusal leave it at 10.
        int64_t positionAfter;
    } rows[] = {
        {"the capacity", 1024, VE_OK, {}, 10},
        {"a little more", 20, VE_OK, {}, 10},
        {"less", 4, VE_OK, AsBytes("ABCD"), 4},
        {"nothing", 0, VE_OK, {}, 0},
        {"below 0", -1, VE_STREAM_BAD_ARGUMENT, AsBytes("ABCDEFGHIJ"), 10},
        {"past 4 GiB", int64_t(1) << 32, VE_STREAM_NO_MEMORY, AsBytes("ABCDEFGHIJ"), 10},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // For size 20 this builds ten letters and ten zeros. The row of size 0 is kept out by the
        // second condition and stays empty.
        if (row.contents.empty() && row.size > 0) {
            row.contents = AsBytes("ABCDEFGHIJ");
            row.contents.resize(size_t(row.size), 0);
        }
        VPtrStream stream;
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(stream.PutData("ABCDEFGHIJ", 10), VE_OK); // amortised growth: a capacity of 1024
        EXPECT_EQ(stream.SetSize(row.size), row.expected);
        EXPECT_EQ(stream.GetPos(), row.positionAfter);
        EXPECT_EQ(stream.GetSize(), int64_t(row.contents.size()));
        const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
        // An emptied stream has no buffer to point at, so the range below must not be built from
        // its null pointer.
        if (row.size == 0) {
            EXPECT_EQ(data, nullptr);
        } else {
            EXPECT_EQ(Bytes(data, data + stream.GetSize()), row.contents);
        }
    }
}

// The move itself grows the data: the size is 6 before anything more is written. Positions 2 to 5
// hold zeros and "z" lands at 6, seven bytes in total.
TEST_F(MemoryStreamTest, PtrStreamPositionPastTheEndWhileWritingExtendsWithZeros) {
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("ab", 2), VE_OK);
    ASSERT_EQ(stream.SetPos(6), VE_OK);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(stream.PutData("z", 1), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(ReadAll(stream), (Bytes{'a', 'b', 0, 0, 0, 0, 'z'}));
}

TEST_F(MemoryStreamTest, PtrStreamWithoutMemoryFailsItsWrites) {
    VCppMemMgr* saved = VObject::sCppMemMgr;
    VObject::sCppMemMgr = nullptr;
    VPtrStream stream; // its buffer has no memory manager to draw on
    // Put back before the first ASSERT, which could return early and leave later tests without a
    // manager. The write below still fails, so the buffer goes by the manager that was set when it
    // was constructed.
    VObject::sCppMemMgr = saved;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("ab", 2), VE_STREAM_NO_MEMORY);
    EXPECT_EQ(stream.GetPos(), 0);
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST_F(MemoryStreamTest, SwappedArrayWritesWithoutATemporaryBlockStoreNoMemory) {
    // Constructed while the manager is still set, so the stream's own buffer can allocate and the
    // failure comes from the temporary block alone.
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.SetNeedSwap(true);
    const int32_t longs[] = {1, 2};
    VCppMemMgr* saved = VObject::sCppMemMgr;
    VObject::sCppMemMgr = nullptr; // VMemory::NewPtr answers null
    // The result is kept and checked after the manager is back, so that no assertion runs while
    // allocation is switched off.
    const VError result = stream.PutLongs(longs, 2);
    VObject::sCppMemMgr = saved;
    EXPECT_EQ(result, VE_STREAM_NO_MEMORY);
    EXPECT_EQ(stream.GetSize(), 0);
}

// ---- VConstPtrStream -----------------------------------------------------------------------------------

TEST_F(MemoryStreamTest, ConstPtrStreamRefusesEveryWrite) {
    char data[] = "abc";
    VConstPtrStream stream(data, 3);
    EXPECT_EQ(stream.OpenWriting(), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_FALSE(stream.IsWriting());
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(ReadAll(stream), AsBytes("abc")); // the successful open cleared the error
    EXPECT_STREQ(data, "abc");
}

// With a null pointer the stated length of 100 is ignored. Opening still succeeds, and the first
// read reports end of data.
TEST_F(MemoryStreamTest, ConstPtrStreamOverNoMemoryIsEmpty) {
    VConstPtrStream stream(nullptr, 100);
    EXPECT_EQ(stream.GetSize(), 0);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t byte;
    EXPECT_EQ(stream.GetData(&byte, 1), VE_STREAM_EOF);
}

// ---- VHandleStream -------------------------------------------------------------------------------------

class HandleStreamTest : public MemoryStreamTest {
protected:
    void SetUp() override {
        // The base fixture enters the library first; the manager is looked up after that.
        MemoryStreamTest::SetUp();
        fMgr = VMemory::sMemoryMgr;
        ASSERT_NE(fMgr, nullptr);
    }
    // Copies the whole handle, slack included, and leaves the lock as it found it. An empty handle
    // is answered without locking.
    Bytes HandleBytes(OpaqueHandle* handle) {
        const uint32_t size = fMgr->GetHandleSize(handle);
        if (size == 0)
            return {};
        const auto* data = static_cast<const uint8_t*>(fMgr->LockHandle(handle));
        Bytes bytes(data, data + size);
        fMgr->UnlockHandle(handle);
        return bytes;
    }
    // Borrowed, not owned. Keeping it here lets a test go on using the manager while the static
    // pointer is set to null.
    VMemoryMgr* fMgr = nullptr;
};

// Given the address of a null handle, the stream creates one and stores it there. The handle stays
// with the caller, who disposes of it after the streams are gone.
TEST_F(HandleStreamTest, ACallersHandleReceivesTheDataAndOutlivesTheStream) {
    OpaqueHandle* handle = nullptr;
    {
        VHandleStream stream(&handle);
        ASSERT_NE(handle, nullptr);
        Fill(stream, "hello");
        EXPECT_FALSE(fMgr->IsLocked(handle));
    }
    EXPECT_EQ(HandleBytes(handle), AsBytes("hello"));
    {
        VHandleStream stream(&handle); // an existing handle: writing starts at 0 over its bytes
        EXPECT_EQ(stream.GetSize(), 5);
        Fill(stream, "ab");
        EXPECT_EQ(ReadAll(stream), AsBytes("abllo"));
    }
    EXPECT_EQ(HandleBytes(handle), AsBytes("abllo"));
    fMgr->DisposeHandle(handle);
}

TEST_F(HandleStreamTest, ClosingWithoutSetSizeKeepsTheZeroedSlack) {
    OpaqueHandle* handle = nullptr;
    VHandleStream stream(&handle);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("abc", 3), VE_OK);
    EXPECT_EQ(fMgr->GetHandleSize(handle), 3u + 1024u);
    // With false the handle is not trimmed: it keeps 1027 bytes while GetSize answers 3. The plain
    // close in Fill does trim, as the five bytes of "hello" above show.
    EXPECT_EQ(stream.CloseWriting(false), VE_OK);
    EXPECT_EQ(stream.GetSize(), 3); // the data written, not the slack
    Bytes expected = AsBytes("abc");
    expected.resize(3 + 1024, 0);
    EXPECT_EQ(HandleBytes(handle), expected);
    fMgr->DisposeHandle(handle);
}

TEST_F(HandleStreamTest, ACopyOfAClosedStreamHoldsItsData) {
    VHandleStream source;
    Fill(source, "payload");
    EXPECT_EQ(source.GetSize(), 7);
    VHandleStream copy(&source);
    EXPECT_EQ(copy.GetSize(), 7);
    EXPECT_EQ(ReadAll(copy), AsBytes("payload"));
    // The write turns the copy into "Xayload". A shared handle would make that visible in the
    // source.
    Fill(copy, "X");
    EXPECT_EQ(ReadAll(source), AsBytes("payload")); // the copy has a handle of its own
}

TEST_F(HandleStreamTest, AHandleLockedElsewhereCanBeReadButNotWritten) {
    OpaqueHandle* handle = fMgr->NewHandleFromData("abc", 3);
    // This lock stands for another user of the memory. Writing may have to resize the handle and
    // is refused; reading needs no resize.
    fMgr->LockHandle(handle);
    {
        VHandleStream stream(&handle);
        EXPECT_EQ(stream.OpenWriting(), VE_STREAM_NOT_OPENED_FOR_WRITING);
        EXPECT_FALSE(stream.IsWriting());
        EXPECT_EQ(ReadAll(stream), AsBytes("abc"));
    }
    EXPECT_TRUE(fMgr->IsLocked(handle)); // our lock is still there, the stream's is gone
    // A single unlock is enough to free the handle, which shows that the stream's own lock and
    // unlock were balanced.
    fMgr->UnlockHandle(handle);
    EXPECT_FALSE(fMgr->IsLocked(handle));
    fMgr->DisposeHandle(handle);
}

TEST_F(HandleStreamTest, WithoutAHandleManagerThereIsNoHandle) {
    VMemoryMgr* saved = VMemory::sMemoryMgr;
    VMemory::sMemoryMgr = nullptr;
    auto stream = std::make_unique<VHandleStream>();
    // The handle is requested during construction, so restoring the manager afterwards does not
    // help this stream: both opens still report a missing handle.
    VMemory::sMemoryMgr = saved;
    EXPECT_EQ(stream->OpenReading(), VE_STREAM_NO_HANDLE);
    EXPECT_EQ(stream->OpenWriting(), VE_STREAM_NO_HANDLE);
    EXPECT_FALSE(stream->IsWriting());
    EXPECT_EQ(stream->GetDataPtr(), nullptr);
}

// After "ab" the handle has room for 2 + 1024 bytes, so position 2000 forces a resize. "z" makes
// the size 2001 and SetSize adds four more zeros. The refused position -1 changes no data.
TEST_F(HandleStreamTest, PositionAndSizePastTheEndWhileWritingAddZeros) {
    VHandleStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("ab", 2), VE_OK);
    ASSERT_EQ(stream.SetPos(2000), VE_OK); // beyond the slack: the handle grows
    EXPECT_EQ(stream.GetSize(), 2000);
    EXPECT_EQ(stream.PutData("z", 1), VE_OK);
    EXPECT_EQ(stream.SetSize(2005), VE_OK);
    EXPECT_EQ(stream.SetPos(-1), VE_STREAM_BAD_ARGUMENT);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseWriting();
    Bytes expected(2005, 0);
    expected[0] = 'a';
    expected[1] = 'b';
    expected[2000] = 'z';
    EXPECT_EQ(ReadAll(stream), expected);
}

TEST_F(HandleStreamTest, AFailedGrowthStoresNoMemoryAndKeepsTheData) {
    OpaqueHandle* handle = fMgr->NewHandleFromData("abc", 3);
    {
        VHandleStream stream(&handle);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(stream.SetPos(3), VE_OK);
        // Writing 4 bytes at position 3 needs 7, but the handle holds 3, so the write has to
        // allocate and meets the injected failure.
        XMacMemoryHandles::FailNextAllocations(1);
        EXPECT_EQ(stream.PutData("defg", 4), VE_STREAM_NO_MEMORY);
        // Resets the injection, so that a failure left unused cannot hit a later allocation.
        XMacMemoryHandles::FailNextAllocations(0);
        EXPECT_EQ(stream.GetPos(), 3);
        EXPECT_EQ(stream.GetSize(), 3);
        ASSERT_NE(stream.GetDataPtr(), nullptr); // locked again after the failed resize
        EXPECT_EQ(std::memcmp(stream.GetDataPtr(), "abc", 3), 0);
        EXPECT_TRUE(fMgr->IsLocked(handle));
        // Closing answers again the error the stream keeps, looked at above.
        (void)stream.CloseWriting();
    }
    EXPECT_FALSE(fMgr->IsLocked(handle));
    EXPECT_EQ(HandleBytes(handle), AsBytes("abc"));
    fMgr->DisposeHandle(handle);
}

// Resizing has to give up the lock and take it again. Going from 6 bytes to 2, to 0 and back to 2
// must end with exactly one lock, which the close releases.
TEST_F(HandleStreamTest, ShrinkingAndEmptyingKeepTheLockBalanced) {
    OpaqueHandle* handle = fMgr->NewHandleFromData("abcdef", 6);
    {
        VHandleStream stream(&handle);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(stream.SetSize(2), VE_OK);
        EXPECT_EQ(stream.GetPos(), 0);
        EXPECT_EQ(stream.SetSize(0), VE_OK);
        EXPECT_EQ(stream.PutData("xy", 2), VE_OK);
        EXPECT_NE(stream.GetDataPtr(), nullptr);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        // The pointer is offered while the stream is open; after the close the handle is unlocked
        // and its memory may move.
        EXPECT_EQ(stream.GetDataPtr(), nullptr);
    }
    EXPECT_FALSE(fMgr->IsLocked(handle));
    EXPECT_EQ(HandleBytes(handle), AsBytes("xy"));
    fMgr->DisposeHandle(handle);
}

// There is no CloseReading here on purpose: the destructor has to drop the lock, yet must leave
// the caller's handle alive.
TEST_F(HandleStreamTest, DestroyingAnOpenStreamUnlocksACallersHandle) {
    OpaqueHandle* handle = fMgr->NewHandleFromData("abc", 3);
    {
        VHandleStream stream(&handle);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        EXPECT_TRUE(fMgr->IsLocked(handle));
    }
    EXPECT_FALSE(fMgr->IsLocked(handle));
    fMgr->DisposeHandle(handle);
}

} // namespace
} // namespace corv
