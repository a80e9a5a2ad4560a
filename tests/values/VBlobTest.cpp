// Tests of the blob values: stream and packed forms in literal bytes, bounded and short stream reads, offsets at and
// past the end, zeroed growth, null rules, the read-only view, comparisons, conversions and the memory stream over a
// blob.
#include "corvel/values/VBlob.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VBlobStream.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"

#include "tests/support/RecordingHeap.h"
#include "tests/support/SizelessStream.h"
#include "tests/support/ValueStreamForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads through the VBlob base, so it serves owning blobs and views alike. An empty blob is not
// read at all, since an empty vector may have no buffer to point to.
Bytes BytesOf(const VBlob& blob) {
    Bytes bytes(blob.GetSize());
    if (!bytes.empty()) {
        EXPECT_EQ(blob.GetData(bytes.data(), uint32_t(bytes.size()), 0), VE_OK);
    }
    return bytes;
}

// Byte i has the value i, so bytes copied from a wrong offset are seen at once.
Bytes Hundred() {
    Bytes bytes(100);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

class VBlobTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

// ---- Forms

TEST_F(VBlobTest, StreamFormsInLiteralBytes) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // Swapping concerns the four bytes of the length and not the contents: 3 is written as 03 00
    // 00 00 or 00 00 00 03, and the letters follow in the same order.
    struct Row {
        const char* name;
        Bytes bytes;
        bool swap;
        Bytes form;
    } rows[] = {
        {"three bytes", Bytes(abc, abc + 3), false, {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
        {"three bytes, swapped", Bytes(abc, abc + 3), true, {0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'}},
        {"empty", {}, false, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VBlobWithPtr owned(row.bytes.data(), uint32_t(row.bytes.size()));
        const VConstBlobWithPtr view(row.bytes.data(), uint32_t(row.bytes.size()));
        EXPECT_EQ(test::WrittenForm(owned, row.swap), row.form);
        EXPECT_EQ(test::WrittenForm(view, row.swap), row.form);
        // The announced space counts the length too: 4 + 3 = 7 for three bytes and 4 for an empty
        // blob.
        EXPECT_EQ(owned.GetStreamSpace(), uint32_t(row.form.size()));

        VConstPtrStream stream(row.form.data(), uint32_t(row.form.size()));
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // The reader has to be set as the writer was. Without the swap, 00 00 00 03 would read as
        // 0x03000000, some 50 million bytes.
        stream.SetNeedSwap(row.swap);
        VBlobWithPtr read(abc, 2); // what it held before goes
        EXPECT_EQ(read.ReadFromStream(&stream, 0), VE_OK);
        EXPECT_EQ(BytesOf(read), row.bytes);
        EXPECT_EQ(stream.GetPos(), int64_t(row.form.size()));
    }
}

TEST_F(VBlobTest, PackedFormAndDescriptor) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    const VBlobWithPtr blob(abc, 3);
    // Two bytes more than the blob asks for, filled with 0xCC, show that WriteToPtr stops after
    // the 4 + 3 bytes it needs.
    Bytes packed(blob.GetSpace(0) + 2, 0xCC);
    EXPECT_EQ(blob.WriteToPtr(packed.data(), false, 0), packed.data() + 7);
    EXPECT_EQ(packed, (Bytes{0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0xCC, 0xCC}));
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(packed.data()), 7u);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_BLOB), &VBlob::sInfo);

    const std::unique_ptr<VValue> loaded(VBlob::sInfo.LoadFromPtr(packed.data(), false));
    EXPECT_EQ(BytesOf(*static_cast<VBlob*>(loaded.get())), Bytes(abc, abc + 3));
    const std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_BLOB));
    // The kind makes an owning blob, not a view. It starts empty but not null.
    ASSERT_NE(dynamic_cast<VBlobWithPtr*>(made.get()), nullptr);
    EXPECT_FALSE(made->IsNull());
    EXPECT_FALSE(made->CanBeEvaluated());
    EXPECT_EQ(static_cast<VBlob*>(made.get())->GetSize(), 0u);

    // Swaps the length in place and answers the address just behind it, not behind the contents.
    // This comes after the loads above because the length no longer reads as 3 without swapping.
    EXPECT_EQ(VBlob::sInfo.ByteSwapPtr(packed.data(), true), packed.data() + 4);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x03}));

    // A packed length of 0 or less leaves a blob as it was.
    VBlobWithPtr kept(abc, 3);
    const Bytes empty = {0x00, 0x00, 0x00, 0x00};
    const Bytes negative = {0xFF, 0xFF, 0xFF, 0xFF};
    // Only the length is passed over, hence + 4. The packed form differs here from the stream
    // form, where a length of 0 empties the blob.
    EXPECT_EQ(kept.LoadFromPtr(empty.data(), false), empty.data() + 4);
    EXPECT_EQ(kept.LoadFromPtr(negative.data(), false), negative.data() + 4);
    EXPECT_EQ(BytesOf(kept), Bytes(abc, abc + 3));
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(negative.data()), 4u);
}

// ---- Reading from streams

TEST_F(VBlobTest, LengthsBeyondTheDataOrTheLimitAreRefusedBeforeAnyAllocation) {
    // The error tells the cause: EOF when the stream has fewer bytes than the length says (16
    // announced, 2 left), a bad argument for a negative length such as -2, and no memory when the
    // bytes are there but exceed the stream's maximum.
    struct Row {
        const char* name;
        Bytes form;
        int64_t maxReadLength;
        VError expected;
    } rows[] = {
        {"longer than the data", {0x10, 0x00, 0x00, 0x00, 'a', 'b'}, INT32_MAX, VE_STREAM_EOF},
        {"two gigabytes", {0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX, VE_STREAM_EOF},
        {"negative", {0xFE, 0xFF, 0xFF, 0xFF}, INT32_MAX, VE_STREAM_BAD_ARGUMENT},
        {"beyond the stream's maximum", {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 2, VE_STREAM_NO_MEMORY},
        {"the length cut short", {0x03, 0x00}, INT32_MAX, VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        // Read whole, or the length read by the caller and the rest by the blob (ReadFromStreamAfterLength).
        for (bool lengthFirst : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (lengthFirst ? ", its length read first" : ""));
            test::StRecordingMemoryManager memory;
            VConstPtrStream stream(row.form.data(), uint32_t(row.form.size()));
            ASSERT_EQ(stream.OpenReading(), VE_OK);
            stream.SetMaxReadLength(row.maxReadLength);
            const uint8_t xy[] = {'x', 'y'};
            VBlobWithPtr blob(xy, 2);
            // Counted after the blob has its own two bytes, so that an equal count below means the
            // read itself allocated nothing, whatever length it was given.
            const int before = memory.CountMallocs();
            int32_t length = 0;
            // Where the length itself is cut short, GetLong fails and there is no length to hand
            // on. The blob then reads from the stream as in the other case and has to answer the
            // same error.
            const bool lengthRead = lengthFirst && stream.GetLong(length) == VE_OK;
            EXPECT_EQ(lengthRead ? blob.ReadFromStreamAfterLength(&stream, length) : blob.ReadFromStream(&stream, 0),
                      row.expected);
            // The stream keeps the error even where the blob is the one to refuse the length, so a
            // caller may look at either.
            EXPECT_EQ(stream.GetLastError(), row.expected);
            EXPECT_EQ(memory.CountMallocs(), before);
            EXPECT_EQ(BytesOf(blob), Bytes(xy, xy + 2));
        }
    }
}

TEST_F(VBlobTest, TheBytesAfterALengthReadByTheCallerAreTheBlob) {
    const Bytes form = {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x77};
    VConstPtrStream stream(form.data(), uint32_t(form.size()));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32_t length = 0;
    ASSERT_EQ(stream.GetLong(length), VE_OK);
    VBlobWithPtr blob;
    // Takes exactly the number of bytes it is told and no length of its own. The 0x77 behind them
    // stays for the next reader: the position is 4 + 3 = 7.
    EXPECT_EQ(blob.ReadFromStreamAfterLength(&stream, length), VE_OK);
    EXPECT_EQ(BytesOf(blob), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(stream.GetPos(), 7);
}

TEST_F(VBlobTest, AShortReadKeepsTheSizeGivenWithZerosForTheMissingBytes) {
    // Six bytes are announced and two follow. Over this stream the length is not refused
    // beforehand, so the read begins and runs out of data midway.
    test::SizelessStream stream({0x06, 0x00, 0x00, 0x00, 'a', 'b'});
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    const Bytes old(8, 0xEE);
    VBlobWithPtr blob(old.data(), 6); // the same size: its bytes must not show through
    // An error here does not mean an untouched blob, as it does for the refused lengths: it has
    // taken the announced size, with the bytes that arrived in front.
    EXPECT_EQ(blob.ReadFromStream(&stream, 0), VE_STREAM_EOF);
    EXPECT_EQ(BytesOf(blob), (Bytes{'a', 'b', 0, 0, 0, 0}));
}

TEST_F(VBlobTest, ReadingALengthOfZeroEmptiesTheBlob) {
    const Bytes form = {0x00, 0x00, 0x00, 0x00};
    VConstPtrStream stream(form.data(), 4);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    VBlobWithPtr blob("abc", 3);
    EXPECT_EQ(blob.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(blob.GetDataPtr(), nullptr);
}

// ---- Bytes at offsets

TEST_F(VBlobTest, GetDataCopiesWhatLiesBeforeTheEnd) {
    const Bytes hundred = Hundred();
    const VBlobWithPtr owned(hundred.data(), 100);
    const VConstBlobWithPtr view(hundred.data(), 100);
    // An offset and a count are clipped to the end: 10 bytes at 95 of 100 copy 5 and answer EOF.
    // Asking for 0 bytes at the very end is no error. A negative offset is a bad argument and not
    // an end of stream.
    struct Row {
        uint32_t count;
        int32_t offset;
        uint32_t copied;
        VError expected;
    } rows[] = {
        {10, 0, 10, VE_OK},
        {10, 90, 10, VE_OK},
        {10, 95, 5, VE_STREAM_EOF},
        {10, 100, 0, VE_STREAM_EOF},
        {10, 150, 0, VE_STREAM_EOF},
        {0, 100, 0, VE_OK},
        {10, -1, 0, VE_STREAM_BAD_ARGUMENT},
        {10, INT32_MIN, 0, VE_STREAM_BAD_ARGUMENT},
    };
    // The casts give both pointers the same type, which the braced list needs; each row then runs
    // on the owning blob and on the view.
    for (const VBlob* blob : {static_cast<const VBlob*>(&owned), static_cast<const VBlob*>(&view)}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.count << " at " << row.offset);
            Bytes buffer(row.count, 0xEE);
            // Starts at a number no row expects, so a call that fails without setting the count is
            // noticed.
            uint32_t copied = 99;
            EXPECT_EQ(blob->GetData(buffer.data(), row.count, row.offset, &copied), row.expected);
            EXPECT_EQ(copied, row.copied);
            // The rows with a negative offset copy 0 bytes and skip this loop, so the cast to
            // size_t doesn't meet a negative number.
            for (uint32_t i = 0; i < row.copied; ++i)
                EXPECT_EQ(buffer[i], hundred[size_t(row.offset) + i]);
            for (uint32_t i = row.copied; i < row.count; ++i)
                EXPECT_EQ(buffer[i], 0xEE); // nothing written beyond what was copied
        }
    }
}

TEST_F(VBlobTest, GrowthIsZeroedWhateverTheHeapHeld) {
    test::StRecordingMemoryManager memory; // its new blocks are full of 0xAA
    VBlobWithPtr blob;
    // Starts from null to show that PutData alone makes the blob not null again.
    blob.SetNull(true);
    EXPECT_EQ(blob.PutData("hello", 5, 0), VE_OK);
    EXPECT_FALSE(blob.IsNull());
    EXPECT_EQ(BytesOf(blob), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    // The blob ends at 5 and the byte goes to 8, so offsets 5 to 7 have to be filled and the size
    // becomes 8 + 1 = 9.
    EXPECT_EQ(blob.PutData("!", 1, 8), VE_OK); // a gap of three bytes
    EXPECT_EQ(BytesOf(blob), (Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0, '!'}));
    EXPECT_EQ(blob.SetSize(12), VE_OK);
    EXPECT_EQ(BytesOf(blob), (Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0, '!', 0, 0, 0}));
    EXPECT_EQ(blob.SetSize(2), VE_OK);
    EXPECT_EQ(blob.SetSize(4), VE_OK); // bytes cut and grown again are zero, not what was there
    EXPECT_EQ(BytesOf(blob), (Bytes{'h', 'e', 0, 0}));
}

TEST_F(VBlobTest, PutDataRefusesNegativeOffsetsAndEndsPastFourGigabytes) {
    VBlobWithPtr blob("abc", 3);
    blob.SetNull(true); // empties it
    EXPECT_EQ(blob.GetSize(), 0u);
    // The null above emptied the blob, so it needs its bytes back to show that the refusals below
    // keep them.
    ASSERT_EQ(blob.PutData("abc", 3, 0), VE_OK);
    EXPECT_EQ(blob.PutData("x", 1, -1), VE_STREAM_BAD_ARGUMENT);
    // The end would be 2147483647 + 4294967295 = 6442450942, which wraps to 2147483646 in 32 bits
    // and would then look possible. The source has nowhere near that many bytes, so the refusal
    // must come before it is read.
    EXPECT_EQ(blob.PutData("x", 0xFFFFFFFFu, INT32_MAX), VE_STREAM_NO_MEMORY);
    EXPECT_EQ(BytesOf(blob), (Bytes{'a', 'b', 'c'}));
}

TEST_F(VBlobTest, WithoutMemoryTheBlobKeepsItsBytes) {
    test::StRecordingMemoryManager memory;
    VBlobWithPtr blob("abcd", 4);
    memory.RefuseAbove(8);
    EXPECT_EQ(blob.SetSize(100), VE_STREAM_NO_MEMORY);
    // The vector Hundred returns is a temporary that lives until the end of the whole expression,
    // so its pointer is valid during the call.
    EXPECT_EQ(blob.FromData(Hundred().data(), 100), VE_STREAM_NO_MEMORY);
    blob.SetNull(true);
    blob.SetNull(false);
    EXPECT_EQ(blob.PutData("12345678", 8, 0), VE_OK); // within the limit
    // The result would have 8 + 100 = 108 bytes. As the larger block is refused, the eight bytes
    // written before stay as they are, with none of the new ones added.
    EXPECT_EQ(blob.PutData(Hundred().data(), 100, 8), VE_STREAM_NO_MEMORY);
    EXPECT_EQ(BytesOf(blob), (Bytes{'1', '2', '3', '4', '5', '6', '7', '8'}));
    memory.RefuseAbove(UINT32_MAX);
    const VBlobWithPtr copy(blob);
    EXPECT_EQ(BytesOf(copy), BytesOf(blob));
}

// ---- Null and clearing

TEST_F(VBlobTest, NullEmptiesAndClearMakesEmptyAndNotNull) {
    VBlobWithPtr blob("abc", 3);
    blob.SetNull(true);
    EXPECT_EQ(blob.GetSize(), 0u);
    // Null and empty both have size 0, so IsNull is what tells them apart. Clear takes the blob
    // from the first state to the second.
    blob.Clear();
    EXPECT_FALSE(blob.IsNull());
    EXPECT_EQ(blob.GetSize(), 0u);
    // The blob cloned here is a temporary, gone before the next line. The clone can therefore be
    // read only if it has bytes of its own.
    const std::unique_ptr<VValue> clone(VBlobWithPtr("xyz", 3).Clone());
    EXPECT_EQ(BytesOf(*static_cast<VBlob*>(clone.get())), (Bytes{'x', 'y', 'z'}));
}

TEST_F(VBlobTest, AReadOnlyViewRefusesEveryChange) {
    const char bytes[] = "abc";
    VConstBlobWithPtr view(bytes, 3);
    EXPECT_EQ(view.SetSize(10), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(view.PutData("x", 1, 0), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(view.FromData("xy", 2), VE_STREAM_NOT_OPENED_FOR_WRITING);
    // Clear has no result to report a refusal with; that it changed nothing shows in the
    // comparison of the bytes below.
    view.Clear();
    const Bytes form = {0x01, 0x00, 0x00, 0x00, 'z'};
    VConstPtrStream stream(form.data(), 5);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(view.ReadFromStream(&stream, 0), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(BytesOf(view), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(view.GetDataPtr(), bytes); // a view, not a copy
    EXPECT_STREQ(bytes, "abc");
    // Cloning a view gives another view of the same memory, unlike the clone of an owning blob.
    // The buffer has to outlive the clone as well.
    const std::unique_ptr<VValue> clone(view.Clone());
    EXPECT_EQ(static_cast<VBlob*>(clone.get())->GetDataPtr(), bytes);
    Bytes packed(7);
    EXPECT_EQ(view.WriteToPtr(packed.data(), false, 0), packed.data() + 7);
    EXPECT_EQ(packed, (Bytes{0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}));
    // A view can be packed but not loaded. The refusal is a null pointer, where an owning blob
    // answers the address behind what it read.
    EXPECT_EQ(view.LoadFromPtr(packed.data(), false), nullptr);
}

// ---- Comparisons and conversions

TEST_F(VBlobTest, BlobsCompareOnlyWithBlobsByTheirBytes) {
    const VBlobWithPtr ab("ab", 2);
    const VBlobWithPtr abc("abc", 3);
    const VBlobWithPtr high("\x80", 1);
    const VConstBlobWithPtr abView("ab", 2);
    // When one blob is the beginning of the other, the shorter is the smaller. An owning blob and
    // a view compare by contents, so "ab" equals "ab" across the two classes.
    EXPECT_EQ(ab.CompareToSameKind(&abc, false), CR_SMALLER);
    EXPECT_EQ(abc.CompareToSameKind(&ab, false), CR_BIGGER);
    EXPECT_EQ(ab.CompareToSameKind(&abView, false), CR_EQUAL);
    // 'a' is 97 and the other byte 128. Taken as signed it would be -128 and the order would turn
    // round.
    EXPECT_EQ(abc.CompareToSameKind(&high, false), CR_SMALLER); // unsigned bytes
    EXPECT_TRUE(abView.EqualToSameKind(&ab, true));
    // CompareTo does not order blobs even against each other. Code that wants an order by bytes
    // has to call CompareToSameKind.
    EXPECT_EQ(ab.CompareTo(abc, false), CR_UNCOMPARABLE);
    EXPECT_EQ(ab.CompareTo(VLong(1), false), CR_UNCOMPARABLE);
    VString text;
    text.FromCString("ab");
    EXPECT_EQ(ab.CompareTo(text, false), CR_UNCOMPARABLE);
}

TEST_F(VBlobTest, BytesGoOnlyToAndFromBlobs) {
    const VConstBlobWithPtr view("abc", 3);
    VBlobWithPtr target("zz", 2);
    view.GetValue(target);
    EXPECT_EQ(BytesOf(target), (Bytes{'a', 'b', 'c'}));

    VLong number(5);
    // A blob has nothing to give a number, so the number keeps its 5 and does not become null.
    target.GetValue(number);
    EXPECT_EQ(number.GetLong(), 5);
    EXPECT_FALSE(number.IsNull());
    target.FromValue(number); // not a blob: only the Clear
    EXPECT_EQ(target.GetSize(), 0u);
    EXPECT_FALSE(target.IsNull());
    target.FromValue(view);
    EXPECT_EQ(BytesOf(target), (Bytes{'a', 'b', 'c'}));

    VBlobWithPtr same;
    VBlobWithPtr nullBlob("q", 1);
    // FromValueSameKind carries null over as well, so a target that held bytes ends up null.
    // Another kind or a null pointer is answered with false.
    nullBlob.SetNull(true);
    EXPECT_TRUE(same.FromValueSameKind(&view));
    EXPECT_EQ(BytesOf(same), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(same.FromValueSameKind(&nullBlob));
    EXPECT_TRUE(same.IsNull());
    EXPECT_FALSE(same.FromValueSameKind(&number));
    EXPECT_FALSE(same.FromValueSameKind(nullptr));

    VConstBlobWithPtr otherView("q", 1);
    // Between views the pointer is taken over, not the bytes, so both now look at the same memory.
    // A view can't take from an owning blob, though an owning blob above took the bytes of a view.
    EXPECT_TRUE(otherView.FromValueSameKind(&view));
    EXPECT_EQ(otherView.GetDataPtr(), view.GetDataPtr());
    EXPECT_FALSE(otherView.FromValueSameKind(&target)); // a view takes only a view

    // The cast picks the constructor that takes any VBlob, which copies the bytes of a view into a
    // blob that owns them.
    const VBlobWithPtr copied(static_cast<const VBlob&>(view));
    EXPECT_EQ(BytesOf(copied), (Bytes{'a', 'b', 'c'}));
    // Counts the three bytes of contents without the four of the length that the stream and packed
    // forms add.
    EXPECT_EQ(copied.GetFullSpaceOnDisk(), 3u);
}

// ---- The stream over a blob

TEST_F(VBlobTest, AStreamWritesValuesIntoTheBlobAndReadsThemBack) {
    VBlobWithPtr blob;
    VBlobStream stream(&blob);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutLong(0x01020304), VE_OK);
    EXPECT_EQ(stream.PutData("xy", 2), VE_OK);
    // Six bytes are written so far, four of the long and two letters. Moving to 8 leaves offsets 6
    // and 7 to be filled, and the 'z' makes the size 9. The long lies in the blob with its low
    // byte first.
    ASSERT_EQ(stream.SetPos(8), VE_OK); // past the end: zeros
    EXPECT_EQ(stream.PutData("z", 1), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(BytesOf(blob), (Bytes{0x04, 0x03, 0x02, 0x01, 'x', 'y', 0, 0, 'z'}));

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32_t number = 0;
    EXPECT_EQ(stream.GetLong(number), VE_OK);
    EXPECT_EQ(number, 0x01020304);
    EXPECT_EQ(stream.SetPos(10), VE_STREAM_EOF); // a reader never grows the blob
    EXPECT_EQ(blob.GetSize(), 9u);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
    // The stream keeps an error once it has met one, so each failing call gets a reading session
    // of its own.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.SetPos(-1), VE_STREAM_BAD_ARGUMENT);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    ASSERT_EQ(stream.SetPos(7), VE_OK);
    char rest[4] = {};
    uint32_t got = 0;
    // Two bytes lie between position 7 and the end at 9. They are delivered along with the error,
    // and got tells how many of the four are valid.
    EXPECT_EQ(stream.GetData(rest, 4, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 2u);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();

    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // Opening for writing again has not emptied the blob: the two bytes left after the cut are the
    // first two of the earlier contents.
    EXPECT_EQ(stream.SetSize(2), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(BytesOf(blob), (Bytes{0x04, 0x03}));
}

TEST_F(VBlobTest, AStreamOverAReadOnlyBlobOnlyReads) {
    const VConstBlobWithPtr view("abc", 3);
    // The stream is given a blob that isn't const, so the view is copied first. The copy is still
    // a read-only view, which is what the refused write below depends on.
    VConstBlobWithPtr writable(view);
    VBlobStream stream(&writable);
    // Opening for writing succeeds even over a read-only blob; the refusal comes with the first
    // write. Callers have to look at the result of PutData and not rely on the opening.
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("x", 1), VE_STREAM_NOT_OPENED_FOR_WRITING);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseWriting();
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    char bytes[3] = {};
    EXPECT_EQ(stream.GetData(bytes, 3), VE_OK);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(stream.CloseReading(), VE_OK);

    VBlobStream own; // a blob of its own
    ASSERT_EQ(own.OpenWriting(), VE_OK);
    EXPECT_EQ(own.PutData("hi", 2), VE_OK);
    EXPECT_EQ(own.CloseWriting(), VE_OK);
    // Without a blob passed in, what was written is reached through GetBlob.
    EXPECT_EQ(BytesOf(*own.GetBlob()), (Bytes{'h', 'i'}));
}

} // namespace
} // namespace corv
