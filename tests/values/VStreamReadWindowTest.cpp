// Tests of the read window of the memory streams: the reads it serves give what the medium gives, and it
// steps aside at the end of the data, for a stored error, for swapping, for a progress indicator and
// across re-openings.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/values/VMemoryStreams.h"

#include "tests/support/Adopted.h"
#include "tests/support/StartedProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corv {
namespace {

using Bytes = std::vector<uint8_t>;

/// The int32 0x04030201, the double 1.5 and the int16 0xBBAA, little-endian: 14 bytes.
Bytes Sample() {
    Bytes bytes(14);
    const int32_t i = 0x04030201;
    const double d = 1.5;
    const uint16_t w = 0xBBAA;
    std::memcpy(bytes.data(), &i, sizeof i);
    std::memcpy(bytes.data() + 4, &d, sizeof d);
    std::memcpy(bytes.data() + 12, &w, sizeof w);
    return bytes;
}

/// What a test sees of the medium behind the window.
class MediumWatch {
public:
    virtual ~MediumWatch() = default;
    /// The calls of DoGetData: reads the window did not serve.
    int fMediumReads = 0;
};

/// A memory stream that counts the reads reaching its medium.
template <class BASE> class Watched : public BASE, public MediumWatch {
public:
    using BASE::BASE;

protected:
    VError DoGetData(void* buffer, uint32_t* ioCount) override {
        ++fMediumReads;
        return BASE::DoGetData(buffer, ioCount);
    }
};

void Fill(VStream& stream, const Bytes& bytes) {
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutData(bytes.data(), uint32_t(bytes.size())), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
}

struct StreamMaker {
    const char* name;
    /// Makes a closed stream over the bytes, which outlive it.
    std::function<std::unique_ptr<VStream>(const Bytes&)> make;
    /// Whether the stream takes new data between two readings.
    bool writable;
};

void PrintTo(const StreamMaker& maker, std::ostream* out) { *out << maker.name; }

template <class STREAM> std::unique_ptr<VStream> FilledStream(const Bytes& bytes) {
    auto stream = std::make_unique<Watched<STREAM>>();
    Fill(*stream, bytes);
    return stream;
}

class VStreamReadWindowTest : public ::testing::TestWithParam<StreamMaker> {
protected:
    void SetUp() override {
        fLibrary.emplace();
        ASSERT_TRUE(fLibrary->IsStarted());
        fBytes = Sample();
        fStream = GetParam().make(fBytes);
        fWatch = dynamic_cast<MediumWatch*>(fStream.get());
        ASSERT_NE(fWatch, nullptr);
        ASSERT_EQ(fStream->OpenReading(), VE_OK);
    }
    void TearDown() override {
        fStream.reset(); // its memory belongs to the managers
        fLibrary.reset();
    }

    std::optional<test::StStartedProcess> fLibrary;
    Bytes fBytes;
    std::unique_ptr<VStream> fStream;
    MediumWatch* fWatch = nullptr;
};

TEST_P(VStreamReadWindowTest, ReadsThatFitAreServedWithoutTheMedium) {
    int32_t n = 0;
    double d = 0;
    int16_t w = 0;
    EXPECT_EQ(fStream->Get(n), VE_OK);
    EXPECT_EQ(fStream->Get(d), VE_OK);
    EXPECT_EQ(fStream->SetPos(12), VE_OK);
    EXPECT_EQ(fStream->Get(w), VE_OK);
    EXPECT_EQ(n, 0x04030201);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(uint16_t(w), 0xBBAA);
    EXPECT_EQ(fStream->GetPos(), 14);

    ASSERT_EQ(fStream->SetPos(1), VE_OK);
    uint8_t bytes[3] = {};
    uint32_t got = 0;
    EXPECT_EQ(fStream->GetData(bytes, 3, &got), VE_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(Bytes(bytes, bytes + 3), Bytes({0x02, 0x03, 0x04}));
    EXPECT_EQ(fStream->CheckReadLength(5, 2), VE_OK); // the 10 bytes left
    EXPECT_EQ(fWatch->fMediumReads, 0);
    EXPECT_EQ(fStream->GetLastError(), VE_OK);
}

TEST_P(VStreamReadWindowTest, AReadThatStraddlesTheEndDeliversTheRestAndStoresEndOfData) {
    struct Row {
        const char* name;
        int64_t start;
        uint32_t count;
        VError expected;
        uint32_t delivered;
    } rows[] = {
        {"exactly up to the end", 10, 4, VE_OK, 4},
        {"one byte past the end", 11, 4, VE_STREAM_EOF, 3},
        {"from the end", 14, 1, VE_STREAM_EOF, 0},
        {"no bytes at the end", 14, 0, VE_OK, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<VStream> stream = GetParam().make(fBytes);
        ASSERT_EQ(stream->OpenReading(), VE_OK);
        ASSERT_EQ(stream->SetPos(row.start), VE_OK);
        uint8_t buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint32_t got = 99;
        EXPECT_EQ(stream->GetData(buffer, row.count, &got), row.expected);
        EXPECT_EQ(got, row.delivered);
        EXPECT_EQ(stream->GetPos(), row.start + row.delivered);
        EXPECT_EQ(Bytes(buffer, buffer + row.delivered),
                  Bytes(fBytes.begin() + row.start, fBytes.begin() + row.start + row.delivered));
        EXPECT_EQ(buffer[row.delivered], 0xEE);
    }

    // A number cut by the end: the value stays as it was, the rest is consumed, and the error sticks.
    ASSERT_EQ(fStream->SetPos(12), VE_OK);
    int32_t n = -7;
    EXPECT_EQ(fStream->Get(n), VE_STREAM_EOF);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(fStream->GetPos(), 14);
    const int reads = fWatch->fMediumReads;
    EXPECT_EQ(fStream->SetPos(0), VE_STREAM_EOF);
    EXPECT_EQ(fStream->Get(n), VE_STREAM_EOF);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(fWatch->fMediumReads, reads);
}

TEST_P(VStreamReadWindowTest, LengthChecksAtTheEdgeOfTheWindowKeepTheirErrors) {
    struct Row {
        const char* name;
        int64_t maxReadLength;
        int64_t count;
        uint32_t itemSize;
        VError expected;
    } rows[] = {
        {"the rest exactly", INT32_MAX, 5, 2, VE_OK},
        {"one item more than the rest", INT32_MAX, 6, 2, VE_STREAM_EOF},
        {"a negative count", INT32_MAX, -1, 1, VE_STREAM_BAD_ARGUMENT},
        {"within the data, above the maximum", 9, 5, 2, VE_STREAM_NO_MEMORY},
        {"a product past 64 bits", INT32_MAX, INT64_MAX / 2, 4, VE_STREAM_NO_MEMORY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<VStream> stream = GetParam().make(fBytes);
        ASSERT_EQ(stream->OpenReading(), VE_OK);
        ASSERT_EQ(stream->SetPos(4), VE_OK);
        stream->SetMaxReadLength(row.maxReadLength);
        EXPECT_EQ(stream->CheckReadLength(row.count, row.itemSize), row.expected);
        EXPECT_EQ(stream->GetLastError(), row.expected);
    }
}

TEST_P(VStreamReadWindowTest, AnErrorStoredMidWindowStopsEveryRead) {
    int32_t n = 0;
    ASSERT_EQ(fStream->Get(n), VE_OK);
    const VError malformed = VE_CORV(9001);
    ASSERT_EQ(fStream->StoreError(malformed), malformed);

    double d = -2.0;
    EXPECT_EQ(fStream->Get(d), malformed);
    EXPECT_EQ(d, -2.0);
    uint8_t byte = 0xEE;
    uint32_t got = 99;
    EXPECT_EQ(fStream->GetData(&byte, 1, &got), malformed);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(got, 99u);
    EXPECT_EQ(fStream->CheckReadLength(1), malformed);
    EXPECT_EQ(fStream->GetPos(), 4);
    EXPECT_EQ(fWatch->fMediumReads, 0);
    // Only an end-of-data error is cleared by giving bytes back.
    EXPECT_EQ(fStream->UngetData(&n, 4), malformed);
    EXPECT_EQ(fStream->Get(d), malformed);
}

TEST_P(VStreamReadWindowTest, GivingBackBytesAfterTheEndOpensTheWindowAgain) {
    ASSERT_EQ(fStream->SetPos(12), VE_OK);
    int32_t n = 0;
    ASSERT_EQ(fStream->Get(n), VE_STREAM_EOF);
    const uint8_t tail[2] = {0xAA, 0xBB};
    ASSERT_EQ(fStream->UngetData(tail, 2), VE_OK);
    const int reads = fWatch->fMediumReads;
    int16_t w = 0;
    EXPECT_EQ(fStream->Get(w), VE_OK);
    EXPECT_EQ(uint16_t(w), 0xBBAA);
    EXPECT_EQ(fWatch->fMediumReads, reads);
}

TEST_P(VStreamReadWindowTest, SwappingTakesTheMediumAndReversesEachNumber) {
    fStream->SetNeedSwap(true);
    int32_t n = 0;
    EXPECT_EQ(fStream->Get(n), VE_OK);
    EXPECT_EQ(n, 0x01020304);
    EXPECT_EQ(fWatch->fMediumReads, 1);

    fStream->SetLittleEndian();
    double d = 0;
    EXPECT_EQ(fStream->Get(d), VE_OK);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(fWatch->fMediumReads, 1);

    fStream->SetBigEndian();
    int16_t w = 0;
    EXPECT_EQ(fStream->Get(w), VE_OK);
    EXPECT_EQ(uint16_t(w), 0xAABB);
    EXPECT_EQ(fWatch->fMediumReads, 2);

    // A signature found in the other order turns swapping on for what follows it.
    std::unique_ptr<VStream> stream = GetParam().make(fBytes);
    auto* watch = dynamic_cast<MediumWatch*>(stream.get());
    ASSERT_EQ(stream->OpenReading(0x01020304), VE_OK);
    EXPECT_TRUE(stream->NeedSwap());
    const int reads = watch->fMediumReads;
    uint64_t bits = 0;
    EXPECT_EQ(stream->Get(bits), VE_OK);
    double expected = 1.5;
    uint64_t expectedBits = 0;
    std::memcpy(&expectedBits, &expected, sizeof expected);
    EXPECT_EQ(bits, __builtin_bswap64(expectedBits));
    EXPECT_EQ(watch->fMediumReads, reads + 1);
}

// An indicator is told of every transfer, so while one is attached every read goes to the medium.
TEST_P(VStreamReadWindowTest, AnAttachedIndicatorTakesTheMedium) {
    const VRefPtr<VProgressIndicator> indicator = test::Adopted(new VProgressIndicator);
    ASSERT_EQ(fStream->CloseReading(), VE_OK);
    fStream->SetProgressIndicator(indicator.Get());
    ASSERT_EQ(fStream->OpenReading(), VE_OK);
    int32_t n = 0;
    EXPECT_EQ(fStream->Get(n), VE_OK);
    EXPECT_EQ(n, 0x04030201);
    uint8_t bytes[8] = {};
    EXPECT_EQ(fStream->GetData(bytes, 8), VE_OK);
    EXPECT_EQ(fWatch->fMediumReads, 2);

    // Detached, the window serves the reads again from the next opening.
    ASSERT_EQ(fStream->CloseReading(), VE_OK);
    fStream->SetProgressIndicator(nullptr);
    ASSERT_EQ(fStream->OpenReading(), VE_OK);
    EXPECT_EQ(fStream->Get(n), VE_OK);
    EXPECT_EQ(fWatch->fMediumReads, 2);
}

TEST_P(VStreamReadWindowTest, AReopenedStreamReadsItsCurrentData) {
    int32_t n = 0;
    ASSERT_EQ(fStream->Get(n), VE_OK);
    ASSERT_EQ(fStream->CloseReading(), VE_OK);
    // Closed: nothing is read, and the error is stored as before.
    n = -7;
    EXPECT_EQ(fStream->Get(n), VE_STREAM_NOT_OPENED_FOR_READING);
    EXPECT_EQ(n, -7);

    Bytes expected = fBytes;
    if (GetParam().writable) {
        // New data, large enough to move the buffer: the window must not keep the old address or size.
        expected.assign(64 * 1024, 0);
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = uint8_t(i * 7 + 3);
        Fill(*fStream, expected);
    }
    ASSERT_EQ(fStream->OpenReading(), VE_OK);
    EXPECT_EQ(fStream->GetPos(), 0);
    int32_t first = 0;
    EXPECT_EQ(fStream->Get(first), VE_OK);
    EXPECT_EQ(std::memcmp(&first, expected.data(), 4), 0);
    ASSERT_EQ(fStream->SetPos(int64_t(expected.size()) - 2), VE_OK);
    uint16_t last = 0;
    EXPECT_EQ(fStream->Get(last), VE_OK);
    EXPECT_EQ(std::memcmp(&last, expected.data() + expected.size() - 2, 2), 0);
    EXPECT_EQ(fStream->Get(last), VE_STREAM_EOF);
    EXPECT_EQ(fWatch->fMediumReads, 1); // only the read past the end
}

INSTANTIATE_TEST_SUITE_P(AllMemoryStreams, VStreamReadWindowTest,
                         ::testing::Values(StreamMaker{"ConstPtr",
                                                       [](const Bytes& bytes) {
                                                           return std::unique_ptr<VStream>(new Watched<VConstPtrStream>(
                                                               bytes.data(), uint32_t(bytes.size())));
                                                       },
                                                       false},
                                           StreamMaker{"Ptr", FilledStream<VPtrStream>, true},
                                           StreamMaker{"Handle", FilledStream<VHandleStream>, true}),
                         [](const ::testing::TestParamInfo<StreamMaker>& info) {
                             return std::string(info.param.name);
                         });

/// A medium that holds its bytes a piece of `fPiece` bytes at a time, as a network connection's receive buffer
/// does, and offers each piece as the window: it learns from the position what the window served.
class PiecedStream : public VStream {
public:
    PiecedStream(Bytes bytes, size_t piece) : fBytes(std::move(bytes)), fPiece(piece) {}
    int fMediumReads = 0;

protected:
    VError DoOpenReading() override {
        fHeld = 0;
        fHeldEnd = 0;
        return VE_OK;
    }
    VError DoGetData(void* buffer, uint32_t* ioCount) override {
        ++fMediumReads;
        // What the window served is gone from the piece.
        fHeld = size_t(GetPos());
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint32_t delivered = 0;
        while (delivered < *ioCount) {
            if (fHeld == fHeldEnd) {
                if (fHeldEnd == fBytes.size())
                    break;
                // The next piece replaces the one held: its bytes are copied, the old copy is gone.
                fHeldEnd = std::min(fBytes.size(), fHeldEnd + fPiece);
                fCopy.assign(fBytes.begin() + int64_t(fHeld), fBytes.begin() + int64_t(fHeldEnd));
                fCopyStart = fHeld;
            }
            out[delivered++] = fCopy[fHeld++ - fCopyStart];
        }
        const bool complete = delivered == *ioCount;
        *ioCount = delivered;
        OfferReadWindow(int64_t(fHeld), fCopy.data() + (fHeld - fCopyStart), int64_t(fHeldEnd - fHeld));
        return complete ? VE_OK : VE_STREAM_EOF;
    }
    VError DoPutData(const void*, uint32_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }
    int64_t DoGetSize() override { return -1; }
    VError DoSetSize(int64_t) override { return VE_STREAM_NOT_OPENED_FOR_WRITING; }
    VError DoUngetData(const void*, uint32_t count) override {
        fHeld -= std::min<size_t>(count, fHeld - fCopyStart);
        return VE_OK;
    }

private:
    Bytes fBytes;
    size_t fPiece;
    std::vector<uint8_t> fCopy;
    size_t fCopyStart = 0;
    size_t fHeld = 0;
    size_t fHeldEnd = 0;
};

TEST(VStreamPiecedWindowTest, EachPieceOfferedServesTheReadsWithinItAndTheMediumTakesTheRest) {
    test::StStartedProcess process;
    // Ten samples of 14 bytes in pieces of 32 bytes: numbers straddle the pieces at varying places.
    const Bytes sample = Sample();
    Bytes bytes(sample.size() * 10);
    for (size_t i = 0; i < 10; ++i)
        std::memcpy(bytes.data() + i * sample.size(), sample.data(), sample.size());
    PiecedStream stream(bytes, 32);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        int32_t first = 0;
        double second = 0;
        int16_t third = 0;
        ASSERT_EQ(stream.Get(first), VE_OK);
        ASSERT_EQ(stream.Get(second), VE_OK);
        ASSERT_EQ(stream.Get(third), VE_OK);
        EXPECT_EQ(first, 0x04030201);
        EXPECT_EQ(second, 1.5);
        EXPECT_EQ(uint16_t(third), 0xBBAA);
    }
    EXPECT_EQ(stream.GetPos(), int64_t(bytes.size()));
    // About one medium read per piece: the others were served by the windows.
    EXPECT_LE(stream.fMediumReads, int(bytes.size() / 32) + 2);
    uint8_t past = 0;
    EXPECT_EQ(stream.Get(past), VE_STREAM_EOF);
}

TEST(VStreamPiecedWindowTest, SkippedBytesArePassedOverWhereverThePiecesEndAndTheNextValueIsReadWhole) {
    test::StStartedProcess process;
    // Bytes 0, 1, 2, ... in pieces of 32: skips that end within a piece, at its end and beyond several.
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    PiecedStream stream(bytes, 32);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int64_t at = 0;
    for (const int64_t skip : {int64_t(0), int64_t(5), int64_t(26), int64_t(100), int64_t(1), int64_t(136)}) {
        SCOPED_TRACE(skip);
        ASSERT_EQ(stream.SkipData(skip), VE_OK);
        at += skip;
        EXPECT_EQ(stream.GetPos(), at);
        uint8_t next = 0;
        ASSERT_EQ(stream.Get(next), VE_OK);
        EXPECT_EQ(next, uint8_t(at * 7));
        ++at;
    }
    // Many pieces at once, in reads of the medium only where no window holds the bytes.
    const int readsBefore = stream.fMediumReads;
    ASSERT_EQ(stream.SkipData(640), VE_OK);
    at += 640;
    EXPECT_LE(stream.fMediumReads - readsBefore, 640 / 32 + 1);
    uint8_t next = 0;
    ASSERT_EQ(stream.Get(next), VE_OK);
    EXPECT_EQ(next, uint8_t(at * 7));
    // A negative count passes nothing; beyond the end the stream stores the end of the data.
    ASSERT_EQ(stream.SkipData(-3), VE_OK);
    EXPECT_EQ(stream.GetPos(), at + 1);
    EXPECT_EQ(stream.SkipData(int64_t(bytes.size())), VE_STREAM_EOF);
    EXPECT_EQ(stream.Get(next), VE_STREAM_EOF);
}

TEST(VStreamPiecedWindowTest, MovingBelowTheOfferedPieceWithdrawsTheWindow) {
    test::StStartedProcess process;
    PiecedStream stream(Sample(), 8);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32_t first = 0;
    ASSERT_EQ(stream.Get(first), VE_OK); // the medium's read: the window now offers bytes 4 to 7
    ASSERT_EQ(stream.UngetData(&first, sizeof first), VE_OK);
    const int readsBefore = stream.fMediumReads;
    int32_t again = 0;
    // Position 0 lies below the offered bytes: the read goes to the medium, which gives the same bytes.
    ASSERT_EQ(stream.Get(again), VE_OK);
    EXPECT_EQ(again, 0x04030201);
    EXPECT_EQ(stream.fMediumReads, readsBefore + 1);
}

} // namespace
} // namespace corv
