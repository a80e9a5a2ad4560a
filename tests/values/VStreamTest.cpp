// Tests of the byte stream core: states, sticky errors, byte layouts of every number width in both
// orders, signature opens, giving bytes back, bounded length reads, handles, hex, copies and values.
#include "corvel/values/VStream.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/text/CharSet.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValue.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies out the whole data of a memory stream from its first byte, wherever the position stands.
// A null data pointer answers an empty vector, so a stream that holds nothing compares equal to
// `Bytes()` and no range is built from a null pointer.
Bytes Contents(VPtrStream& stream) {
    const auto* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    return data == nullptr ? Bytes() : Bytes(data, data + stream.GetSize());
}

// Reverses the whole sequence, which gives the other byte order only when the bytes are those of
// one number. For several numbers it has to be applied number by number, as the swapped array test
// does.
Bytes Reversed(Bytes bytes) { return Bytes(bytes.rbegin(), bytes.rend()); }

/// A memory stream whose medium can be made to fail, and that counts the medium's calls.
class ScriptedStream : public VPtrStream {
public:
    /// DoPutData calls that succeed before every further one fails with fPutError.
    int fPutBudget = 1 << 30;
    // What a write answers once the budget is spent. The tests look for this same value in later
    // calls to see that the stream kept the medium's own error and did not replace it.
    VError fPutError = VE_CORV(9001);
    // What the medium answers to an opening for reading. A test can set an error, see the opening
    // fail, then set VE_OK and open the same object again.
    VError fOpenReadingResult = VE_OK;
    VError fFlushResult = VE_OK;
    /// DoGetSize answers -1, as a medium that cannot tell its size.
    bool fUnknownSize = false;
    // Counts failed writes as well as successful ones, so an unchanged count proves that the
    // stream refused a write by itself, without asking the medium.
    int fPutCalls = 0;
    int fFlushCalls = 0;
    // The order of the opening, flush and closing calls. Writes are counted but not logged, so a
    // test can compare the log literally whatever was written before.
    std::vector<std::string> fLog;

protected:
    // Answers the scripted result without calling the base class.
    VError DoOpenReading() override {
        fLog.push_back("open-reading");
        return fOpenReadingResult;
    }
    VError DoPutData(const void* buffer, uint32_t count) override {
        ++fPutCalls;
        // The budget is compared before it is lowered: with 3, the first three calls see 3, 2 and
        // 1 and pass, and the fourth sees 0 and fails. A failing call hands nothing to the base,
        // so the contents stay at what was accepted. A test can assign the budget again at any
        // time to let writes through.
        if (fPutBudget-- <= 0)
            return fPutError;
        return VPtrStream::DoPutData(buffer, count);
    }
    VError DoFlush() override {
        ++fFlushCalls;
        fLog.push_back("flush");
        return fFlushResult;
    }
    // The log entry carries the flag, so a test can tell `CloseWriting(false)` from a closing that
    // sets the size. The base class is not called.
    VError DoCloseWriting(bool setSize) override {
        fLog.push_back(setSize ? "close-writing(set)" : "close-writing");
        return VE_OK;
    }
    // With -1 the stream cannot compare a length with the bytes that remain, which lets a test get
    // past that check to the read behind it.
    int64_t DoGetSize() override { return fUnknownSize ? -1 : VPtrStream::DoGetSize(); }
};

// Runs each test between entering and leaving the library. Streams, values and handles belong in
// the test body: its locals are destroyed before TearDown runs, while the library is still
// entered.
class VStreamTest : public ::testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }

    /// A stream open for reading over `bytes`, in the given order.
    std::unique_ptr<VConstPtrStream> Reader(const Bytes& bytes, bool swap = false) {
        // The bytes are copied into the fixture because callers pass temporaries, and the stream
        // reads from memory that must outlive it. A second call replaces these bytes under an
        // earlier reader, so a test uses one reader at a time.
        fData = bytes;
        auto stream = std::make_unique<VConstPtrStream>(fData.data(), uint32_t(fData.size()));
        stream->SetNeedSwap(swap);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_EQ(stream->OpenReading(), VE_OK);
        return stream;
    }

    /// What `write` puts on a fresh stream, in the given order.
    static Bytes Written(const std::function<void(VStream&)>& write, bool swap) {
        // A new stream for each call, so the result holds nothing but what `write` put there. The
        // order is set before opening, but `write` may still change it, as the test of the endian
        // setters does. The contents are taken after closing, when a flush has had its chance to
        // run.
        VPtrStream stream;
        stream.SetNeedSwap(swap);
        EXPECT_EQ(stream.OpenWriting(), VE_OK);
        write(stream);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        return Contents(stream);
    }

    // Backs the stream of the latest `Reader` call and has to stay unchanged while that stream is
    // in use.
    Bytes fData;
};

// ---- Byte layouts of the numbers -------------------------------------------------------------------------

struct NumberRow {
    const char* name;
    // Writes exactly one number and checks the result of its own call. One number per row is what
    // allows the other byte order to be had by reversing the whole row.
    std::function<void(VStream&)> put;
    /// Reads one number and tells whether it is the one written.
    std::function<bool(VStream&)> getsBack;
    // The bytes expected without swapping. The tests take them for the host order too, so these
    // expectations hold on a little-endian host.
    Bytes littleEndian;
};

// Writing and reading are checked apart, both against the literal bytes: the reader is fed the
// expected bytes, not the ones just written. Two mistakes that cancel each other in a round trip
// would therefore still show. For example 0x1234 must be 34 12 unswapped and 12 34 swapped.
TEST_F(VStreamTest, EveryNumberWidthHasItsLiteralBytesInBothOrders) {
    const NumberRow rows[] = {
        {"PutByte",
         [](VStream& s) { EXPECT_EQ(s.PutByte(0xA5), VE_OK); },
         [](VStream& s) {
             // The target starts at a value other than the expected one, here and in the rows
             // below, so a read that reports success without storing anything fails the
             // comparison.
             uint8_t v = 0;
             EXPECT_EQ(s.GetByte(v), VE_OK);
             return v == 0xA5;
         },
         {0xA5}},
        {"Put<int8_t>",
         [](VStream& s) { EXPECT_EQ(s.Put(int8_t(-2)), VE_OK); },
         [](VStream& s) {
             int8_t v = 0;
             EXPECT_EQ(s.Get(v), VE_OK);
             return v == -2;
         },
         {0xFE}},
        {"PutWord",
         [](VStream& s) { EXPECT_EQ(s.PutWord(0x1234), VE_OK); },
         [](VStream& s) {
             int16_t v = 0;
             EXPECT_EQ(s.GetWord(v), VE_OK);
             return v == 0x1234;
         },
         {0x34, 0x12}},
        {"PutWord(-2)",
         [](VStream& s) { EXPECT_EQ(s.PutWord(-2), VE_OK); },
         [](VStream& s) {
             int16_t v = 0;
             EXPECT_EQ(s.GetWord(v), VE_OK);
             // As 16 bits, -2 is 0xFFFE, so the low byte FE comes first. The row shows that the
             // sign survives the trip through two separate bytes.
             return v == -2;
         },
         {0xFE, 0xFF}},
        {"Put<uint16_t>",
         [](VStream& s) { EXPECT_EQ(s.Put(uint16_t(0xABCD)), VE_OK); },
         [](VStream& s) {
             uint16_t v = 0;
             EXPECT_EQ(s.Get(v), VE_OK);
             return v == 0xABCD;
         },
         {0xCD, 0xAB}},
        {"PutLong",
         [](VStream& s) { EXPECT_EQ(s.PutLong(0x12345678), VE_OK); },
         [](VStream& s) {
             int32_t v = 0;
             EXPECT_EQ(s.GetLong(v), VE_OK);
             return v == 0x12345678;
         },
         {0x78, 0x56, 0x34, 0x12}},
        {"PutLong(-2)",
         [](VStream& s) { EXPECT_EQ(s.PutLong(-2), VE_OK); },
         [](VStream& s) {
             int32_t v = 0;
             EXPECT_EQ(s.GetLong(v), VE_OK);
             return v == -2;
         },
         {0xFE, 0xFF, 0xFF, 0xFF}},
        {"Put<uint32_t>",
         [](VStream& s) { EXPECT_EQ(s.Put(uint32_t(0x80000001u)), VE_OK); },
         [](VStream& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.Get(v), VE_OK);
             // The top bit is set, so the row would catch a path that goes through a signed or
             // narrower number. The low byte 01 comes first and the byte 80 last.
             return v == 0x80000001u;
         },
         {0x01, 0x00, 0x00, 0x80}},
        {"PutLong8",
         [](VStream& s) { EXPECT_EQ(s.PutLong8(0x0102030405060708LL), VE_OK); },
         [](VStream& s) {
             int64_t v = 0;
             EXPECT_EQ(s.GetLong8(v), VE_OK);
             return v == 0x0102030405060708LL;
         },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"PutLong8(INT64_MIN)",
         [](VStream& s) { EXPECT_EQ(s.PutLong8(INT64_MIN), VE_OK); },
         [](VStream& s) {
             int64_t v = 0;
             EXPECT_EQ(s.GetLong8(v), VE_OK);
             return v == INT64_MIN;
         },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"PutReal(1.0)",
         [](VStream& s) { EXPECT_EQ(s.PutReal(1.0), VE_OK); },
         [](VStream& s) {
             double v = 0;
             EXPECT_EQ(s.GetReal(v), VE_OK);
             // 1.0 has the exponent field 0x3FF and an empty fraction, that is 0x3FF0000000000000;
             // with the low byte first, F0 3F stand at the end.
             return v == 1.0;
         },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {"PutReal(-2.5)",
         [](VStream& s) { EXPECT_EQ(s.PutReal(-2.5), VE_OK); },
         [](VStream& s) {
             double v = 0;
             EXPECT_EQ(s.GetReal(v), VE_OK);
             // -2.5 is -1.25 times 2: the sign bit and the exponent 0x400 give 0xC00, and the
             // fraction .25 gives the next digit 4. The number is 0xC004000000000000, whose last
             // two bytes in this order are 04 C0.
             return v == -2.5;
         },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
        {"PutReal(0.1)",
         [](VStream& s) { EXPECT_EQ(s.PutReal(0.1), VE_OK); },
         [](VStream& s) {
             double v = 0;
             EXPECT_EQ(s.GetReal(v), VE_OK);
             // 0.1 has no exact binary form, yet comparing with == is right here: the eight bytes
             // travel as they are, so the very same double has to come back.
             return v == 0.1;
         },
         {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
    };
    for (const NumberRow& row : rows) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (swap ? " swapped" : " host order"));
            const Bytes expected = swap ? Reversed(row.littleEndian) : row.littleEndian;
            EXPECT_EQ(Written(row.put, swap), expected);
            auto reader = Reader(expected, swap);
            EXPECT_TRUE(row.getsBack(*reader));
            EXPECT_EQ(reader->GetLastError(), VE_OK);
            // The position must have moved by exactly the width of the number, which shows that
            // nothing beyond it was consumed.
            EXPECT_EQ(reader->GetPos(), int64_t(expected.size()));
        }
    }
}

TEST_F(VStreamTest, BigAndLittleEndianSettersDriveTheSwapFlag) {
    VPtrStream stream;
    EXPECT_FALSE(stream.NeedSwap());
    // The setters return the stream, so a call can be chained to them. That big-endian means
    // swapping, and little-endian does not, is true of a little-endian host.
    EXPECT_TRUE(stream.SetBigEndian().NeedSwap());
    EXPECT_FALSE(stream.SetLittleEndian().NeedSwap());
    // The stream is opened unswapped and the setter is called inside the writer, so this also
    // shows that a change of order applies to an open stream from the next number on.
    EXPECT_EQ(Written([](VStream& s) { EXPECT_EQ(s.SetBigEndian().PutLong(1), VE_OK); }, false), (Bytes{0, 0, 0, 1}));
}

TEST_F(VStreamTest, AShortNumberReadLeavesTheTargetAndStoresEndOfData) {
    auto reader = Reader({0x01, 0x02, 0x03});
    int32_t value = 77;
    // Four bytes are wanted and three are there. The three are consumed, so the position is 3, but
    // no partly filled number reaches the caller: `value` keeps its 77.
    EXPECT_EQ(reader->GetLong(value), VE_STREAM_EOF);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(reader->GetPos(), 3);
}

// ---- Arrays of numbers -------------------------------------------------------------------------------------

TEST_F(VStreamTest, SwappedArrayWritesLeaveTheCallersArrayAndWriteHighByteFirst) {
    // These arrays are compared again after the swapped writes. Reversing the numbers in place
    // would give the right bytes on the stream and still fail the test.
    const int16_t words[] = {0x0102, -2};
    const int32_t longs[] = {0x01020304, 5};
    const int64_t long8s[] = {0x0102030405060708LL};
    const double reals[] = {1.0};
    struct Row {
        const char* name;
        std::function<void(VStream&)> put;
        Bytes littleEndian;
        // Bytes per number: the unit that is reversed when the swapped form is worked out.
        uint32_t width;
    } rows[] = {
        {"PutWords", [&](VStream& s) { EXPECT_EQ(s.PutWords(words, 2), VE_OK); }, {0x02, 0x01, 0xFE, 0xFF}, 2},
        {"PutLongs", [&](VStream& s) { EXPECT_EQ(s.PutLongs(longs, 2), VE_OK); }, {4, 3, 2, 1, 5, 0, 0, 0}, 4},
        {"PutLong8s", [&](VStream& s) { EXPECT_EQ(s.PutLong8s(long8s, 1), VE_OK); }, {8, 7, 6, 5, 4, 3, 2, 1}, 8},
        {"PutReals", [&](VStream& s) { EXPECT_EQ(s.PutReals(reals, 1), VE_OK); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Written(row.put, false), row.littleEndian);
        Bytes swapped;
        // Each number is reversed by itself and the numbers keep their order: 02 01 FE FF with
        // width 2 becomes 01 02 FF FE. Reversing the row as a whole would give FF FE 01 02, which
        // also exchanges the two numbers.
        for (size_t i = 0; i < row.littleEndian.size(); i += row.width) {
            const Bytes one(row.littleEndian.begin() + i, row.littleEndian.begin() + i + row.width);
            const Bytes reversed = Reversed(one);
            swapped.insert(swapped.end(), reversed.begin(), reversed.end());
        }
        EXPECT_EQ(Written(row.put, true), swapped);
    }
    EXPECT_EQ(words[0], 0x0102);
    EXPECT_EQ(words[1], -2);
    EXPECT_EQ(longs[0], 0x01020304);
    EXPECT_EQ(long8s[0], 0x0102030405060708LL);
    EXPECT_EQ(reals[0], 1.0);
}

TEST_F(VStreamTest, ArrayReadsReportWholeNumbersAndReverseThemWhenSwapping) {
    {
        auto reader = Reader({1, 0, 0, 0, 2, 0, 0, 0, 3, 0}); // two whole longs and two bytes
        int32_t longs[3] = {0, 0, 0};
        // The count goes in as the room in the array and comes back as the whole numbers read, in
        // numbers and not in bytes. Ten bytes hold two longs of four bytes, so 3 becomes 2.
        int32_t count = 3;
        EXPECT_EQ(reader->GetLongs(longs, &count), VE_STREAM_EOF);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(longs[0], 1);
        EXPECT_EQ(longs[1], 2);
        // The two bytes left over are consumed although they make no number. A caller that wants
        // to go on from the last whole number has to allow for them.
        EXPECT_EQ(reader->GetPos(), 10);
    }
    {
        auto reader = Reader({0x01, 0x02, 0xFF, 0xFE}, true);
        int16_t words[2] = {0, 0};
        int32_t count = 2;
        EXPECT_EQ(reader->GetWords(words, &count), VE_OK);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(words[0], 0x0102);
        EXPECT_EQ(words[1], -2);
    }
    {
        auto reader = Reader({1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, true);
        int64_t long8 = 0;
        double real = 0;
        int32_t one = 1;
        EXPECT_EQ(reader->GetLong8s(&long8, &one), VE_OK);
        EXPECT_EQ(long8, 0x0102030405060708LL);
        // The previous call wrote its result into the count, so it is set again before it serves
        // as the room for the next read.
        one = 1;
        EXPECT_EQ(reader->GetReals(&real, &one), VE_OK);
        EXPECT_EQ(real, 1.0);
    }
}

TEST_F(VStreamTest, NegativeArrayCountsAreRefused) {
    auto reader = Reader({1, 2, 3, 4});
    int32_t longs[1];
    int32_t count = -1;
    EXPECT_EQ(reader->GetLongs(longs, &count), VE_STREAM_BAD_ARGUMENT);
    // A refused count comes back as 0, so a caller that goes on to loop over the count touches
    // nothing, and the position shows that no byte was consumed.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader->GetPos(), 0);

    VPtrStream writer;
    ASSERT_EQ(writer.OpenWriting(), VE_OK);
    // `longs` has no values at this point, so the refusal has to come before the array is looked
    // at.
    EXPECT_EQ(writer.PutLongs(longs, -1), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(writer.GetSize(), 0);
}

// ---- States and sticky errors ------------------------------------------------------------------------------

TEST_F(VStreamTest, AFailedWriteIsStickyUntilTheNextSuccessfulOpen) {
    ScriptedStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutLong(1), VE_OK);
    // Spends the budget at once, so the next write reaches the medium and fails there; the first
    // number is already stored.
    stream.fPutBudget = 0;
    EXPECT_EQ(stream.PutLong(2), VE_CORV(9001));
    stream.fPutBudget = 100; // the medium would accept again: the stream must not try
    const int callsBefore = stream.fPutCalls;
    EXPECT_EQ(stream.PutLong(3), VE_CORV(9001));
    EXPECT_EQ(stream.PutData("x", 1), VE_CORV(9001));
    EXPECT_EQ(stream.SetPos(0), VE_CORV(9001));
    EXPECT_EQ(stream.SetSize(0), VE_CORV(9001));
    EXPECT_EQ(stream.fPutCalls, callsBefore);
    // The failed number moved neither the position nor the size: only the four bytes of the first
    // one count.
    EXPECT_EQ(stream.GetPos(), 4);
    EXPECT_EQ(Contents(stream), (Bytes{1, 0, 0, 0}));

    EXPECT_EQ(stream.OpenWriting(), VE_STREAM_ALREADY_OPENED);
    EXPECT_EQ(stream.GetLastError(), VE_CORV(9001)); // the refusal is not stored
    EXPECT_EQ(stream.CloseWriting(), VE_CORV(9001)); // closing keeps it
    EXPECT_EQ(stream.fFlushCalls, 0);                // and no flush runs over a stored error
    EXPECT_EQ(stream.GetLastError(), VE_CORV(9001));
    // The stream has been closed by now, so this opening is not refused, and its success is what
    // clears the stored error.
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.PutLong(4), VE_OK);
}

TEST_F(VStreamTest, AStoredErrorLeavesTheReadCountUntouched) {
    auto reader = Reader({1, 2});
    uint8_t buffer[4];
    EXPECT_EQ(reader->GetData(buffer, 4), VE_STREAM_EOF);
    // A number that no read would deliver here. It tells a call that stopped before doing
    // anything, which leaves it alone, from one that ran and delivered 0 bytes.
    uint32_t got = 12345;
    EXPECT_EQ(reader->GetData(buffer, 1, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 12345u);
    int16_t word = 5;
    EXPECT_EQ(reader->GetWord(word), VE_STREAM_EOF);
    EXPECT_EQ(word, 5);
}

TEST_F(VStreamTest, AReaderPutsTheStreamInErrorAndTheFirstErrorStays) {
    auto reader = Reader({1, 2, 3, 4});
    EXPECT_EQ(reader->StoreError(VE_OK), VE_OK); // nothing to store
    uint8_t byte = 0;
    ASSERT_EQ(reader->GetByte(byte), VE_OK);
    EXPECT_EQ(reader->StoreError(VE_STREAM_BAD_ARGUMENT), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(reader->GetLastError(), VE_STREAM_BAD_ARGUMENT);
    // Every later read stops, and a later refusal does not replace the first.
    EXPECT_EQ(reader->GetByte(byte), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(reader->GetPos(), 1);
    // The answer is the error the stream keeps and not the argument, so a caller can return the
    // result of StoreError directly and report the first cause.
    EXPECT_EQ(reader->StoreError(VE_STREAM_NO_MEMORY), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(reader->StoreError(VE_OK), VE_STREAM_BAD_ARGUMENT);
    // Only a successful open clears it.
    // Closing answers again the error the stream keeps, looked at above.
    (void)reader->CloseReading();
    EXPECT_EQ(reader->GetLastError(), VE_STREAM_BAD_ARGUMENT);
    ASSERT_EQ(reader->OpenReading(), VE_OK);
    EXPECT_EQ(reader->GetByte(byte), VE_OK);

    // A writer that cannot produce its form stops the writes after it the same way.
    VPtrStream writer;
    ASSERT_EQ(writer.OpenWriting(), VE_OK);
    EXPECT_EQ(writer.StoreError(VE_STREAM_BAD_ARGUMENT), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(writer.PutLong(1), VE_STREAM_BAD_ARGUMENT);
    EXPECT_EQ(writer.GetPos(), 0);
    EXPECT_EQ(writer.CloseWriting(), VE_STREAM_BAD_ARGUMENT);
}

TEST_F(VStreamTest, FlushReplacesTheStoredErrorAndCloseWritingFlushesFirst) {
    ScriptedStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.fPutBudget = 0;
    EXPECT_NE(stream.PutByte(1), VE_OK);
    // Flush goes to the medium although an error is stored, and its result takes that error's
    // place. The clearing matters for the rest of the test: CloseWriting does not flush over a
    // stored error, so without it the log below would lack its "flush".
    EXPECT_EQ(stream.Flush(), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    stream.fFlushResult = VE_CORV(9002);
    // The Flush above has already logged an entry; the comparison below is about the closing
    // alone.
    stream.fLog.clear();
    // A failing flush does not stop the closing: the medium's close is still called, the stream
    // ends up closed, and the caller gets the flush's error.
    EXPECT_EQ(stream.CloseWriting(false), VE_CORV(9002));
    EXPECT_EQ(stream.fLog, (std::vector<std::string>{"flush", "close-writing"}));
    EXPECT_FALSE(stream.IsWriting());
    EXPECT_EQ(stream.Flush(), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(stream.GetLastError(), VE_CORV(9002)); // the refusal is not stored
}

TEST_F(VStreamTest, OpenRefusalsAreReturnedButNotStored) {
    struct Row {
        const char* name;
        // Brings a fresh stream into the state in which `act` is to be refused. The unknown
        // character set 424242 is accepted here because the stream is closed; the converter is
        // looked for when it opens.
        std::function<void(VStream&)> prepare;
        std::function<VError(VStream&)> act;
        VError expected;
    } rows[] = {
        {"reading twice", [](VStream& s) { EXPECT_EQ(s.OpenReading(), VE_OK); },
         [](VStream& s) { return s.OpenReading(); }, VE_STREAM_ALREADY_OPENED},
        {"writing while reading", [](VStream& s) { EXPECT_EQ(s.OpenReading(), VE_OK); },
         [](VStream& s) { return s.OpenWriting(); }, VE_STREAM_ALREADY_OPENED},
        {"reading a write-only stream", [](VStream& s) { EXPECT_EQ(s.SetWriteOnly(true), VE_OK); },
         [](VStream& s) { return s.OpenReading(); }, VE_STREAM_NOT_OPENED_FOR_READING},
        {"writing a read-only stream", [](VStream& s) { EXPECT_EQ(s.SetReadOnly(true), VE_OK); },
         [](VStream& s) { return s.OpenWriting(); }, VE_STREAM_NOT_OPENED_FOR_WRITING},
        {"reading a set without a decoder", [](VStream& s) { EXPECT_EQ(s.SetCharSet(424242), VE_OK); },
         [](VStream& s) { return s.OpenReading(); }, VE_STREAM_NO_CONVERTER},
        {"writing a set without an encoder", [](VStream& s) { EXPECT_EQ(s.SetCharSet(424242), VE_OK); },
         [](VStream& s) { return s.OpenWriting(); }, VE_STREAM_NO_CONVERTER},
        {"closing a closed stream for reading", [](VStream&) {}, [](VStream& s) { return s.CloseReading(); },
         VE_STREAM_NOT_OPENED_FOR_READING},
        {"closing a closed stream for writing", [](VStream&) {}, [](VStream& s) { return s.CloseWriting(); },
         VE_STREAM_NOT_OPENED_FOR_WRITING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VPtrStream stream;
        row.prepare(stream);
        // Taken after `prepare`, since some rows open the stream there. A refused second opening
        // must leave the first one in force.
        const bool wasReading = stream.IsReading();
        EXPECT_EQ(row.act(stream), row.expected);
        EXPECT_EQ(stream.GetLastError(), VE_OK);
        EXPECT_EQ(stream.IsReading(), wasReading);
        EXPECT_FALSE(stream.IsWriting());
    }
}

TEST_F(VStreamTest, AFailedOpenIsStoredAndLeavesTheStreamClosed) {
    ScriptedStream stream;
    stream.fOpenReadingResult = VE_CORV(9003);
    // This error comes from the medium's own opening and is stored, unlike the refusals of the
    // test above. The stream stays closed, so the retry below needs no closing first.
    EXPECT_EQ(stream.OpenReading(), VE_CORV(9003));
    EXPECT_FALSE(stream.IsReading());
    EXPECT_EQ(stream.GetLastError(), VE_CORV(9003));
    stream.fOpenReadingResult = VE_OK;
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
}

// The counterpart of the refused openings: an operation on the data or the position that is called
// in the wrong state, or with an offset that cannot be, leaves its error in the stream, and the
// operations after it stop.
TEST_F(VStreamTest, DataOperationsOutsideTheirStateAreStored) {
    struct Row {
        const char* name;
        bool openForReading;
        std::function<VError(VStream&)> act;
        VError expected;
    } rows[] = {
        {"read while closed", false,
         [](VStream& s) {
             uint8_t b;
             return s.GetData(&b, 1);
         },
         VE_STREAM_NOT_OPENED_FOR_READING},
        {"write while reading", true, [](VStream& s) { return s.PutByte(1); }, VE_STREAM_NOT_OPENED_FOR_WRITING},
        {"array write while reading", true,
         [](VStream& s) {
             const int16_t w = 1;
             return s.PutWords(&w, 1);
         },
         VE_STREAM_NOT_OPENED_FOR_WRITING},
        {"resize while reading", true, [](VStream& s) { return s.SetSize(0); }, VE_STREAM_NOT_OPENED_FOR_WRITING},
        {"position while closed", false, [](VStream& s) { return s.SetPos(0); }, VE_STREAM_NOT_OPENED},
        {"offset before 0", true, [](VStream& s) { return s.SetPosByOffset(-1); }, VE_STREAM_BAD_ARGUMENT},
        {"offset overflowing", true,
         [](VStream& s) {
             // The position has to be above 0 for this row: from 0 the sum would be INT64_MAX
             // exactly and still fit, while from 1 it exceeds 64 bits.
             EXPECT_EQ(s.SetPos(1), VE_OK);
             return s.SetPosByOffset(INT64_MAX);
         },
         VE_STREAM_BAD_ARGUMENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stream for each row, because the error stored by one row would answer for the
        // next.
        auto stream = std::make_unique<VConstPtrStream>("abcd", 4);
        if (row.openForReading) {
            ASSERT_EQ(stream->OpenReading(), VE_OK);
        }
        EXPECT_EQ(row.act(*stream), row.expected);
        EXPECT_EQ(stream->GetLastError(), row.expected);
    }
}

TEST_F(VStreamTest, SetSizeBelowThePositionMovesIt) {
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutLong8(0), VE_OK);
    // The position was 8 after the long; cutting the data to 3 bytes pulls it back to the new end.
    // Growing to 6 afterwards does not move it forward again.
    EXPECT_EQ(stream.SetSize(3), VE_OK);
    EXPECT_EQ(stream.GetPos(), 3);
    EXPECT_EQ(stream.SetSize(6), VE_OK);
    EXPECT_EQ(stream.GetPos(), 3);
}

TEST_F(VStreamTest, CharSetChangesTakeTheConverterOfTheOpenState) {
    VPtrStream stream;
    EXPECT_EQ(stream.GetCharSet(), VTC_SYSTEM_DEFAULT);
    EXPECT_EQ(stream.GetCarriageReturnMode(), eCRM_CR);
    ASSERT_EQ(stream.OpenWriting(), VE_OK); // the default set opens
    EXPECT_EQ(stream.SetCharSet(VTC_UTF8), VE_OK);
    EXPECT_EQ(stream.GetCharSet(), VTC_UTF8);
    // On an open stream the converter is needed at once, so the same unknown set that a closed
    // stream accepts is an error here, and it is stored.
    EXPECT_EQ(stream.SetCharSet(424242), VE_STREAM_NO_CONVERTER);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NO_CONVERTER);
    EXPECT_EQ(stream.SetCharSet(VTC_UTF16_BE), VE_STREAM_NO_CONVERTER); // a stored error changes nothing
    // The failed change still took effect: the set stays 424242 without a converter, while the
    // later change to UTF-16 was not carried out. That is why the next opening for writing fails
    // as well.
    EXPECT_EQ(stream.GetCharSet(), 424242);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseWriting();
    EXPECT_EQ(stream.OpenWriting(), VE_STREAM_NO_CONVERTER);
}

// ---- Giving bytes back -------------------------------------------------------------------------------------

TEST_F(VStreamTest, UngettingAShortReadClearsEndOfData) {
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("abcd", 4), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    char buffer[10] = {};
    uint32_t got = 0;
    EXPECT_EQ(stream.GetData(buffer, 10, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(stream.GetPos(), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Giving back the four bytes delivered takes the position from 4 to 0 and clears the
    // end-of-data error, so the same bytes can be read again without a new opening.
    EXPECT_EQ(stream.UngetData(buffer, 4), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.GetPos(), 0);
    EXPECT_EQ(stream.GetData(buffer, 4), VE_OK);
}

TEST_F(VStreamTest, UngetDataCases) {
    struct Row {
        const char* name;
        std::function<void(VStream&)> prepare;
        uint32_t count;
        VError expected;
        // Where the stream must stand afterwards. No row moves the position: each one gives back
        // nothing or is refused.
        int64_t position;
    } rows[] = {
        {"nothing to give back", [](VStream& s) { EXPECT_EQ(s.OpenReading(), VE_OK); }, 0, VE_OK, 0},
        {"more than read",
         [](VStream& s) {
             EXPECT_EQ(s.OpenReading(), VE_OK);
             uint8_t b[2];
             // Two bytes were read and three are given back, which would put the position before
             // the start. The whole request is refused and the position stays at 2.
             EXPECT_EQ(s.GetData(b, 2), VE_OK);
         },
         3, VE_STREAM_CANNOT_UNGET, 2},
        {"not open for reading", [](VStream&) {}, 1, VE_STREAM_NOT_OPENED_FOR_READING, 0},
        {"end of data and nothing given back",
         [](VStream& s) {
             EXPECT_EQ(s.OpenReading(), VE_OK);
             uint8_t b[9];
             // Nine bytes are asked of four, so the end of the data is stored. Giving back 0 bytes
             // does not clear it: there would still be nothing to read.
             EXPECT_EQ(s.GetData(b, 9), VE_STREAM_EOF);
         },
         0, VE_STREAM_EOF, 4},
        {"another stored error",
         [](VStream& s) {
             EXPECT_EQ(s.OpenReading(), VE_OK);
             uint8_t b[2];
             EXPECT_EQ(s.GetData(b, 2), VE_OK);
             // Two bytes were read, so giving back two would fit, but the stored error is not the
             // end of the data and therefore stays.
             EXPECT_EQ(s.SetPosByOffset(-5), VE_STREAM_BAD_ARGUMENT);
         },
         2, VE_STREAM_BAD_ARGUMENT, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream stream("abcd", 4);
        row.prepare(stream);
        // The longest row gives back 3 bytes, which the literal covers with its terminating null.
        EXPECT_EQ(stream.UngetData("ab", row.count), row.expected);
        EXPECT_EQ(stream.GetLastError(), row.expected);
        EXPECT_EQ(stream.GetPos(), row.position);
    }
}

// ---- Signatures --------------------------------------------------------------------------------------------

TEST_F(VStreamTest, SignatureOpensDetectTheOrder) {
    // On a little-endian host this number is the bytes 47 41 42 56, and 56 42 41 47 in the other
    // order; the rows below are built from these two forms.
    constexpr uint32_t kSignature = 0x56424147;
    struct Row {
        const char* name;
        Bytes data;
        // The swap flag before opening. The rows set it both ways over the same bytes to show that
        // the signature found decides the order, not the earlier setting.
        bool presetSwap;
        VError result;
        bool swapAfter;
        int64_t position;
        // A signature that does not match is returned but not stored, so the stream can still be
        // read. One cut by the end of the data leaves the error of the short read.
        VError storedAfter;
    } rows[] = {
        {"host order", {0x47, 0x41, 0x42, 0x56, 0x05, 0, 0, 0}, false, VE_OK, false, 4, VE_OK},
        {"reversed", {0x56, 0x42, 0x41, 0x47, 0, 0, 0, 0x05}, false, VE_OK, true, 4, VE_OK},
        {"swapping stream over host order", {0x47, 0x41, 0x42, 0x56, 0x05, 0, 0, 0}, true, VE_OK, false, 4, VE_OK},
        {"swapping stream over reversed", {0x56, 0x42, 0x41, 0x47, 0, 0, 0, 0x05}, true, VE_OK, true, 4, VE_OK},
        {"another value rewinds",
         {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0x05},
         false,
         VE_STREAM_BAD_SIGNATURE,
         false,
         0,
         VE_OK},
        {"too short", {0x47, 0x41}, false, VE_STREAM_BAD_SIGNATURE, false, 2, VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VConstPtrStream stream(row.data.data(), uint32_t(row.data.size()));
        stream.SetNeedSwap(row.presetSwap);
        EXPECT_EQ(stream.OpenReading(kSignature), row.result);
        // The stream is open in each row, even after a bad signature: the caller may read the data
        // in another way and has to close it.
        EXPECT_TRUE(stream.IsReading());
        EXPECT_EQ(stream.NeedSwap(), row.swapAfter);
        // 4 after a match. After another value the four bytes are given back and the position is
        // 0, but a cut signature leaves the stream behind the two bytes it had.
        EXPECT_EQ(stream.GetPos(), row.position);
        EXPECT_EQ(stream.GetLastError(), row.storedAfter);
        if (row.result == VE_OK) {
            int32_t next = 0;
            // The number after the signature is stored in the same order as the signature, so
            // reading 5 proves that the detected order is in use and not only reported.
            EXPECT_EQ(stream.GetLong(next), VE_OK);
            EXPECT_EQ(next, 5);
        }
    }
}

TEST_F(VStreamTest, ASignatureOpenOfAnOpenStreamIsRefused) {
    VConstPtrStream stream("GABV", 4);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.OpenReading(0x56424147), VE_STREAM_ALREADY_OPENED);
    // The refusal comes before the signature is read, so the reading in progress has lost no
    // bytes.
    EXPECT_EQ(stream.GetPos(), 0);
}

// ---- Bounded length reads ----------------------------------------------------------------------------------

TEST_F(VStreamTest, LengthsReadAreCheckedBeforeAnythingIsAllocated) {
    struct Row {
        const char* name;
        // Wider than the 32-bit counts found in streams, so a row can ask for the negated
        // INT32_MIN, 2147483648. Times 2 it is above the maximum as well as the data, and the
        // answer is the end of the data: what remains is looked at before the maximum.
        int64_t count;
        uint32_t itemSize;
        // The limit is in bytes and applies even when the data would suffice: 9 bytes of the 12
        // left are refused under a maximum of 8. For a stream of unknown size it is the only bound
        // on a count that is not negative.
        int64_t maximum;
        bool unknownSize;
        VError expected;
    } rows[] = {
        {"INT32_MIN", INT32_MIN, 1, INT32_MAX, false, VE_STREAM_BAD_ARGUMENT},
        {"-1", -1, 1, INT32_MAX, false, VE_STREAM_BAD_ARGUMENT},
        {"all that remains", 12, 1, INT32_MAX, false, VE_OK},
        {"one more than remains", 13, 1, INT32_MAX, false, VE_STREAM_EOF},
        {"units that fit", 6, 2, INT32_MAX, false, VE_OK},
        {"units that do not fit", 7, 2, INT32_MAX, false, VE_STREAM_EOF},
        {"INT32_MAX", INT32_MAX, 1, INT32_MAX, false, VE_STREAM_EOF},
        {"minus INT32_MIN in units", -int64_t(INT32_MIN), 2, INT32_MAX, false, VE_STREAM_EOF},
        {"overflowing product", INT64_MAX / 2, 8, INT32_MAX, false, VE_STREAM_NO_MEMORY},
        {"zero", 0, 8, INT32_MAX, false, VE_OK},
        {"over the maximum", 9, 1, 8, false, VE_STREAM_NO_MEMORY},
        {"at the maximum", 8, 1, 8, false, VE_OK},
        {"unknown size under the maximum", 1000, 1, 4096, true, VE_OK},
        {"unknown size over the maximum", 4097, 1, 4096, true, VE_STREAM_NO_MEMORY},
        {"unknown size, negative", -1, 1, 4096, true, VE_STREAM_BAD_ARGUMENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStream stream;
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        // With 16 bytes and the position at 4, twelve remain: 6 items of 2 bytes fit exactly, 7
        // need 14 and do not.
        EXPECT_EQ(stream.SetSize(16), VE_OK);
        EXPECT_EQ(stream.CloseWriting(), VE_OK);
        stream.fUnknownSize = row.unknownSize;
        stream.SetMaxReadLength(row.maximum);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        ASSERT_EQ(stream.SetPos(4), VE_OK);
        EXPECT_EQ(stream.CheckReadLength(row.count, row.itemSize), row.expected);
        EXPECT_EQ(stream.GetLastError(), row.expected);
        // The check reads nothing, whatever it answers.
        EXPECT_EQ(stream.GetPos(), 4);
    }
}

TEST_F(VStreamTest, BadHandleCountsFailTheReadWithoutAHandle) {
    struct Row {
        const char* name;
        Bytes data;
        VError expected;
    } rows[] = {
        {"INT32_MIN", {0x00, 0x00, 0x00, 0x80, 1, 2}, VE_STREAM_BAD_ARGUMENT},
        {"-1", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, VE_STREAM_BAD_ARGUMENT},
        {"INT32_MAX", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, VE_STREAM_EOF},
        {"one more than remains", {0x03, 0x00, 0x00, 0x00, 1, 2}, VE_STREAM_EOF},
        {"a cut count", {0x03, 0x00}, VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto reader = Reader(row.data);
        // A pointer that is neither null nor usable, so the test sees that GetHandle itself sets
        // the null on failure. It is compared and not followed.
        OpaqueHandle* handle = reinterpret_cast<OpaqueHandle*>(uintptr_t(1)); // must come back null
        EXPECT_EQ(reader->GetHandle(handle), row.expected);
        EXPECT_EQ(handle, nullptr);
        // At most the four bytes of the count were consumed: a bad count is refused before the
        // bytes behind it are read.
        EXPECT_LE(reader->GetPos(), 4);
    }
}

// ---- Handles, hex and copies -------------------------------------------------------------------------------

TEST_F(VStreamTest, HandlesTravelAsACountAndTheirBytes) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    ASSERT_NE(manager, nullptr);
    OpaqueHandle* source = manager->NewHandleFromData("abc", 3);
    OpaqueHandle* empty = manager->NewHandle(0);
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "host order");
        // Swapping reverses the count alone; the bytes of a handle have no known structure and are
        // written as they are. The empty handle is a count of 0 with nothing after it.
        const Bytes expected =
            swap ? Bytes{0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0} : Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
        EXPECT_EQ(Written(
                      [&](VStream& s) {
                          EXPECT_EQ(s.PutHandle(source), VE_OK);
                          EXPECT_EQ(s.PutHandle(empty), VE_OK);
                      },
                      swap),
                  expected);

        auto reader = Reader(expected, swap);
        OpaqueHandle* first = nullptr;
        OpaqueHandle* second = nullptr;
        EXPECT_EQ(reader->GetHandle(first), VE_OK);
        EXPECT_EQ(reader->GetHandle(second), VE_OK);
        ASSERT_NE(first, nullptr);
        // An empty handle comes back as a handle of size 0 and not as null, so null remains the
        // sign of a failed read.
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(manager->GetHandleSize(first), 3u);
        EXPECT_EQ(std::memcmp(manager->LockHandle(first), "abc", 3), 0);
        manager->UnlockHandle(first);
        EXPECT_FALSE(manager->IsLocked(first));
        EXPECT_EQ(manager->GetHandleSize(second), 0u);
        // A handle read from the stream belongs to the caller, who has to dispose of it.
        manager->DisposeHandle(first);
        manager->DisposeHandle(second);
    }
    // The test does not lock `source` itself, so a lock seen here would be one that PutHandle took
    // to reach the bytes and did not give back.
    EXPECT_FALSE(manager->IsLocked(source));
    manager->DisposeHandle(source);
    manager->DisposeHandle(empty);
}

TEST_F(VStreamTest, AHandleReadCutShortIsDisposed) {
    auto reader = Reader({4, 0, 0, 0, 'a', 'b'});
    OpaqueHandle* handle = nullptr;
    // The count passes the check only on a stream that cannot tell its size; here it is caught first.
    EXPECT_EQ(reader->GetHandle(handle), VE_STREAM_EOF);
    EXPECT_EQ(handle, nullptr);

    ScriptedStream unknown;
    ASSERT_EQ(unknown.OpenWriting(), VE_OK);
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it:
    // joined, the last zero byte would swallow the letters a and b.
    EXPECT_EQ(unknown.PutData("\x04\x00\x00\x00"
                              "ab",
                              6),
              VE_OK);
    EXPECT_EQ(unknown.CloseWriting(), VE_OK);
    unknown.fUnknownSize = true;
    ASSERT_EQ(unknown.OpenReading(), VE_OK);
    // The size is unknown, so the count of 4 passes the check and the read itself finds two bytes.
    // The position is 6, the count and those two bytes, and the caller still gets null and no
    // partly filled handle.
    EXPECT_EQ(unknown.GetHandle(handle), VE_STREAM_EOF);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(unknown.GetPos(), 6);
}

TEST_F(VStreamTest, HexBytesAreTwoUpperCaseDigitsEach) {
    // Where char is signed, '\xAB' is a negative number; its digits must still be AB, without any
    // sign extension. The zero byte shows that the count decides the length and not a terminator.
    const char bytes[] = {'\x00', '\xAB', '\x7F', '\x10'};
    const Bytes written = Written([&](VStream& s) { EXPECT_EQ(s.PutHexBytes(bytes, 4), VE_OK); }, false);
    EXPECT_EQ(std::string(written.begin(), written.end()), "00AB7F10");

    ScriptedStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // The budget lets through "0", "0" and "A" of the eight digits, so the failure falls in the
    // middle of the second byte, and the partial contents show it.
    stream.fPutBudget = 3;
    EXPECT_EQ(stream.PutHexBytes(bytes, 4), VE_CORV(9001));
    EXPECT_EQ(stream.fPutCalls, 4); // one byte per write; the rest skipped after the failure
    const Bytes partial = Contents(stream);
    EXPECT_EQ(std::string(partial.begin(), partial.end()), "00A");
}

TEST_F(VStreamTest, PutContentIntoCopiesInChunksAndClosesTheSource) {
    // Nothing, a single byte, two round sizes and one that leaves a remainder, so that an empty, a
    // full and a partial last chunk can occur.
    for (uint32_t size : {0u, 1u, 4096u, 8192u, 10000u}) {
        SCOPED_TRACE(size);
        VPtrStream source;
        ASSERT_EQ(source.OpenWriting(), VE_OK);
        for (uint32_t i = 0; i < size; ++i)
            EXPECT_EQ(source.PutByte(uint8_t(i * 7 + i / 256)), VE_OK);
        EXPECT_EQ(source.CloseWriting(), VE_OK);
        VPtrStream destination;
        ASSERT_EQ(destination.OpenWriting(), VE_OK);
        // The source is closed at this point: PutContentInto opens it for reading and closes it
        // again, while the destination has to be open already and stays open behind the copied
        // bytes.
        EXPECT_EQ(source.PutContentInto(&destination), VE_OK);
        EXPECT_FALSE(source.IsReading());
        EXPECT_EQ(Contents(destination), Contents(source));
        EXPECT_EQ(destination.GetPos(), int64_t(size));
    }
}

TEST_F(VStreamTest, PutContentIntoStopsAtTheFirstError) {
    VConstPtrStream source("abcd", 4);
    VPtrStream closed;
    // The closed destination refuses the first write, and that error is what the call returns. The
    // source was opened by the call, so it is closed again on this path too.
    EXPECT_EQ(source.PutContentInto(&closed), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_FALSE(source.IsReading());
    EXPECT_EQ(closed.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);

    ASSERT_EQ(source.OpenReading(), VE_OK);
    VPtrStream destination;
    ASSERT_EQ(destination.OpenWriting(), VE_OK);
    // Here the source was open before the call, so the call is refused, does not close what it did
    // not open, and writes nothing to the destination.
    EXPECT_EQ(source.PutContentInto(&destination), VE_STREAM_ALREADY_OPENED);
    EXPECT_TRUE(source.IsReading());
    EXPECT_EQ(destination.GetSize(), 0);
}

// ---- Values ------------------------------------------------------------------------------------------------

constexpr ValueKind kTestKind = 64200; // 0xFAC8

/// A value whose stream form is one 32-bit number.
class TestLongValue : public VValue {
public:
    explicit TestLongValue(const VValueInfo* info, int32_t value = 0) : fInfo(info), fValue(value) {}
    const VValueInfo* GetValueInfo() const override { return fInfo; }
    // The copy shares the info pointer and belongs to the caller.
    VValue* Clone() const override { return new TestLongValue(fInfo, fValue); }
    VError ReadFromStream(VStream* stream, int32_t) override { return stream->GetLong(fValue); }
    VError WriteToStream(VStream* stream, int32_t) const override { return stream->PutLong(fValue); }

    // Not owned: the info object has to outlive the values made with it. The tests declare the
    // info first, so it is destroyed last.
    const VValueInfo* fInfo;
    int32_t fValue;
};

// Makes the test kind known to the library for as long as the object exists: a test declares one
// as a local, and GetValue then finds this kind in the stream and answers a value that points back
// to it.
class TestLongInfo : public VValueInfo {
public:
    TestLongInfo() : VValueInfo(kTestKind) {}
    // Passes itself as the info, which the test compares by address. The new value belongs to the
    // caller.
    VValue* Generate() const override { return new TestLongValue(this); }
    VValue* Generate(VBlob*) const override { return Generate(); }
    VValue* LoadFromPtr(const void*, bool) const override { return Generate(); }
    void* ByteSwapPtr(void* data, bool) const override { return data; }
};

TEST_F(VStreamTest, ValuesTravelAfterTheirKind) {
    TestLongInfo info;
    const TestLongValue value(&info, 0x01020304);
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "host order");
        // The kind 0xFAC8 is a 16-bit number in front of the value and is swapped by itself: C8 FA
        // or FA C8, then the four bytes of the long in the same order.
        const Bytes expected = swap ? Bytes{0xFA, 0xC8, 1, 2, 3, 4} : Bytes{0xC8, 0xFA, 4, 3, 2, 1};
        EXPECT_EQ(Written([&](VStream& s) { EXPECT_EQ(s.PutValue(value), VE_OK); }, swap), expected);
        auto reader = Reader(expected, swap);
        // GetValue hands over a new object, which the caller must delete.
        std::unique_ptr<VValue> read(reader->GetValue());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetValueInfo(), &info);
        // The cast is sound because the info was just found to be `info`, whose values are of this
        // class.
        EXPECT_EQ(static_cast<TestLongValue*>(read.get())->fValue, 0x01020304);
        EXPECT_EQ(reader->GetPos(), 6);
    }
    // Without its kind a value is its data alone. Such bytes cannot be read back with GetValue,
    // which would take the first two for a kind; the reader has to know what to expect.
    EXPECT_EQ(Written([&](VStream& s) { EXPECT_EQ(s.PutValue(value, false), VE_OK); }, false), (Bytes{4, 3, 2, 1}));
    // The empty value is the other extreme: a kind of 0 and no data after it.
    EXPECT_EQ(Written([](VStream& s) { EXPECT_EQ(s.PutValue(VEmpty()), VE_OK); }, false), (Bytes{0, 0}));
}

TEST_F(VStreamTest, GetValueOfAnUnknownKindConsumesTheKindOnly) {
    auto reader = Reader({12, 0, 1, 2, 3, 4});
    // Kind 12 has no info object here. Null then comes without a stored error, and the data stays
    // unread because nothing tells its length. A caller therefore has to look at GetLastError to
    // tell an unknown kind from a failed read.
    EXPECT_EQ(reader->GetValue(), nullptr);
    EXPECT_EQ(reader->GetLastError(), VE_OK);
    EXPECT_EQ(reader->GetPos(), 2);
}

TEST_F(VStreamTest, GetValueAnswersAValueWhoseReadFailed) {
    TestLongInfo info;
    auto reader = Reader({0xC8, 0xFA, 1, 2});
    std::unique_ptr<VValue> read(reader->GetValue());
    // The kind was read and the value made before its four bytes turned out to be two. A result
    // other than null is thus no proof of success, and the caller owns the object all the same.
    EXPECT_NE(read, nullptr);
    EXPECT_EQ(reader->GetLastError(), VE_STREAM_EOF);
    EXPECT_EQ(reader->GetValue(), nullptr); // an error is stored
}

TEST_F(VStreamTest, PutValueOnAClosedStreamStoresTheRefusal) {
    TestLongInfo info;
    VPtrStream stream;
    // The refusal is stored in the stream, as for numbers, so a writer can put several values and
    // look at the error once at the end.
    EXPECT_EQ(stream.PutValue(TestLongValue(&info, 1)), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);
}

TEST_F(VStreamTest, DurationsTimesAndDecimalsTravelWithoutTheirKind) {
    VFloat decimal;
    decimal.FromLong(123);
    const VDuration duration(1500);
    // The stamp packs the year, 0x07E8, into the top 16 bits, then a byte each for the month and
    // the day, and the milliseconds of the day into the low 32 bits: 0x02B32C95 is 45296789, which
    // is 12:34:56.789.
    const VTime time(uint64_t(0x07E8030F02B32C95)); // 2024-03-15 12:34:56.789
    const auto write = [&](VStream& stream) {
        EXPECT_EQ(stream.PutDuration(duration), VE_OK);
        EXPECT_EQ(stream.PutTime(time), VE_OK);
        EXPECT_EQ(stream.PutFloat(decimal), VE_OK);
    };
    // The time is written field by field and not as one 64-bit number: the year and the
    // milliseconds are swapped each by itself, and the month and day bytes stay in place. As one
    // number it would begin with 95 2C and end with E8 07.
    const Bytes little = {0xDC, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // milliseconds
                          0xE8, 0x07, 0x03, 0x0F, 0x95, 0x2C, 0xB3, 0x02, // year, month, day, milliseconds of the day
                          0x03, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x1E, 0x00}; // E, sign, N, digits
    // The same 28 bytes with each number reversed. The sign and the digits of the decimal are
    // single bytes and are equal in both tables.
    const Bytes big = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xDC, 0x07, 0xE8, 0x03, 0x0F, 0x02, 0xB3,
                       0x2C, 0x95, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x03, 0x0C, 0x1E, 0x00};
    EXPECT_EQ(Written(write, false), little);
    EXPECT_EQ(Written(write, true), big);

    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "little-endian");
        auto reader = Reader(swap ? big : little, swap);
        VDuration readDuration;
        VTime readTime;
        VFloat readDecimal;
        // Reading changes no flag.
        readDuration.SetNull(true);
        readTime.SetDirty(false);
        EXPECT_EQ(reader->GetDuration(readDuration), VE_OK);
        EXPECT_EQ(reader->GetTime(readTime), VE_OK);
        EXPECT_EQ(reader->GetFloat(readDecimal), VE_OK);
        EXPECT_EQ(readDuration, duration);
        EXPECT_TRUE(readDuration.IsNull());
        EXPECT_EQ(readTime, time);
        EXPECT_FALSE(readTime.IsDirty());
        EXPECT_TRUE(readDecimal == decimal);
        EXPECT_EQ(reader->GetPos(), int64_t(little.size()));
        // At the end the next read fails and leaves 0 in what it did not get.
        EXPECT_EQ(reader->GetDuration(readDuration), VE_STREAM_EOF);
        // Unlike GetLong, which leaves its target alone, these reads put 0 into the value when
        // they fail. The time below shows the same when the read is stopped by an error already
        // stored.
        EXPECT_EQ(readDuration.ConvertToMilliseconds(), 0);
        EXPECT_EQ(reader->GetTime(readTime), VE_STREAM_EOF);
        EXPECT_EQ(readTime.GetStamp(), 0u);
    }

    // A stream not open for writing refuses each and stores the refusal.
    VPtrStream closed;
    EXPECT_EQ(closed.PutTime(time), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(closed.PutDuration(duration), VE_STREAM_NOT_OPENED_FOR_WRITING);
    EXPECT_EQ(closed.GetLastError(), VE_STREAM_NOT_OPENED_FOR_WRITING);
}

} // namespace
} // namespace corv
