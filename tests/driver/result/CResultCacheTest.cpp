// The result cache: a page read from bytes held whole, whose usual values it keeps as their stream forms, holds
// the same values as the page read through a medium that offers no bytes in place, whose values it reads into
// objects, and so does a page whose runs of rows are kept where the medium holds them; a bad form fails the page
// either way.
#include "driver/result/CResultCache.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/support/PieceStream.h"
#include "tests/support/RowStream.h"
#include "tests/support/SizelessStream.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using corv::VValueSingle;
using corv::test::RowStream;

class CResultCacheTest : public ::testing::Test {
protected:
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

corv::VTime Stamp(int16_t year, int16_t month, int16_t day, int32_t milliseconds) {
    corv::VTime time;
    time.FromUTCTime(year, month, day, int16_t(milliseconds / 3600000), int16_t(milliseconds / 60000 % 60),
                     int16_t(milliseconds / 1000 % 60), int16_t(milliseconds % 1000));
    return time;
}

corv::VFloat Number(const wchar_t* text) {
    corv::VFloat number;
    number.FromString(corv::VString(text));
    return number;
}

/// The text of every value of a page, "NULL" for SQL NULL, row by row.
/// The stream form a held cell keeps, as a fetch finds it; null when the cell's value is its object or NULL.
const uint8_t* FormOf(const CResultCache& cache, int64_t row, int32_t column) {
    ERowForm kind = ERowForm::eNone;
    return cache.GetRowForms(row).Get(column, &kind);
}

std::vector<std::string> Texts(CResultCache& cache, int32_t columns) {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < cache.GetRowCount(); ++row) {
        for (int32_t column = 1; column <= columns; ++column) {
            const VValueSingle* value = nullptr;
            EXPECT_TRUE(cache.GetValue(cache.GetBase() + row, column, &value));
            std::string text = "NULL";
            if (value != nullptr) {
                corv::VString string;
                value->GetString(string);
                text = std::to_string(value->GetValueInfo()->GetKind()) + ":" + corv::test::UTF8(string);
            }
            texts.push_back(text);
        }
    }
    return texts;
}

const std::vector<Eodbc3Type> kTypes = {eODBC_INTEGER, eODBC_SMALLINT,       eODBC_BIGINT,    eODBC_REAL,
                                        eODBC_DOUBLE,  eODBC_TYPE_TIMESTAMP, eODBC_TYPE_DATE, eODBC_WCHAR};

/// Rows of every kept kind beside the values the cache reads into objects: NULLs, a zero date (NULL in the
/// server's time columns, which are timestamps), an empty text, a number too long to keep, a number of value 0.
std::vector<uint8_t> Page() {
    RowStream rows;
    rows.Value(corv::VLong(-7))
        .Value(corv::VWord(-300))
        .Value(corv::VLong8(INT64_MIN))
        .Value(corv::VReal(2.5))
        .Value(Number(L"-1234.5600"))
        .Value(Stamp(2024, 2, 29, 86399999))
        .Value(Stamp(1999, 12, 31, 0))
        .Value(corv::VString(L"caf\u00e9"));
    rows.Null().Null().Null().Null().Null().Null().Null().Null();
    rows.Value(corv::VLong(1))
        .Value(corv::VWord(2))
        .Value(corv::VLong8(3))
        .Value(corv::VReal(-0.0))
        .Value(Number(L"0"))
        .Value(corv::VTime(uint64_t(0)))
        .Value(Stamp(1, 1, 1, 1))
        .Value(corv::VString(L""));
    rows.Value(corv::VLong(INT32_MAX))
        .Null()
        .Value(corv::VLong8(0))
        .Null()
        .Value(Number(L"1234567890123456789012345678901234567890123456789012345678901234567890.5"))
        .Null()
        .Value(Stamp(2000, 1, 1, 0))
        .Value(corv::VString(std::u16string(300, u'x').c_str()));
    return rows.Take();
}

TEST_F(CResultCacheTest, KeptFormsHoldTheValuesThatObjectsHold) {
    const std::vector<uint8_t> page = Page();
    CResultCache kept;
    kept.SetColumns(kTypes, false);
    corv::VConstPtrStream whole(page.data(), uint32_t(page.size()));
    ASSERT_EQ(whole.OpenReading(), corv::VE_OK);
    int32_t stop = 0;
    ASSERT_EQ(kept.ReadPage(whole, 10, 4, &stop), CResultCache::eComplete);
    EXPECT_NE(FormOf(kept, 10, 1), nullptr) << "a row held whole keeps its forms";
    EXPECT_EQ(FormOf(kept, 12, 1), nullptr) << "a row with a value the cache does not keep is read into objects";

    CResultCache objects;
    objects.SetColumns(kTypes, false);
    corv::test::SizelessStream medium(page);
    ASSERT_EQ(medium.OpenReading(), corv::VE_OK);
    ASSERT_EQ(objects.ReadPage(medium, 10, 4, &stop), CResultCache::eComplete);
    EXPECT_EQ(FormOf(objects, 10, 1), nullptr);

    for (int32_t column = 1; column <= int32_t(kTypes.size()); ++column)
        EXPECT_EQ(kept.GetLongestLength(column), objects.GetLongestLength(column)) << column;
    const std::vector<std::string> expected = Texts(objects, int32_t(kTypes.size()));
    EXPECT_EQ(Texts(kept, int32_t(kTypes.size())), expected);
    EXPECT_EQ(expected[8 * 2 + 5], "NULL") << "the zero date of a time column";
    EXPECT_EQ(FormOf(kept, 10, 1), nullptr) << "a value asked for is its object from then on";
}

TEST_F(CResultCacheTest, RowsThatStraddleTheWindowHoldTheSameValuesAsRowsHeldWhole) {
    // Three times the rows of every kind, then rows of kept forms only, read from a medium that holds the bytes a
    // piece at a time: each row the window holds whole is kept in place, the others are read cell by cell, and
    // every value, length and size is the one the objects give. A second page read into the same cache keeps
    // nothing of the first.
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> page = Page();
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    RowStream kept;
    for (int32_t row = 0; row < 6; ++row) {
        kept.Value(corv::VLong(row))
            .Value(corv::VWord(int16_t(-row)))
            .Null()
            .Value(corv::VReal(row / 4.0))
            .Value(Number(L"12.5"))
            .Value(Stamp(2020, 5, int16_t(row + 1), row))
            .Null()
            .Value(corv::VString(std::u16string(size_t(row + 1), u'a').c_str()));
    }
    const std::vector<uint8_t> tail = kept.Take();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const int32_t rows = 18;
    const auto columns = int32_t(kTypes.size());

    CResultCache objects;
    objects.SetColumns(kTypes, false);
    corv::test::SizelessStream medium(bytes);
    ASSERT_EQ(medium.OpenReading(), corv::VE_OK);
    int32_t stop = 0;
    ASSERT_EQ(objects.ReadPage(medium, 0, rows, &stop), CResultCache::eComplete);
    const std::vector<std::string> expected = Texts(objects, columns);

    const std::vector<uint8_t> other = RowStream().Null().Null().Null().Null().Null().Null().Null().Null().Take();
    for (const size_t piece : {size_t(1), size_t(7), size_t(40), size_t(97), bytes.size()})
        for (const bool inPlaceRuns : {false, true}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + (inPlaceRuns ? ", runs kept in place" : ""));
            CResultCache cache;
            cache.SetColumns(kTypes, false);
            for (int32_t round = 0; round < 2; ++round) {
                corv::test::PieceStream stream(bytes, piece);
                ASSERT_EQ(stream.OpenReading(), corv::VE_OK);
                // A taker that takes every run of rows where it lies, in the block of the stream's window.
                WindowTaker taker;
                if (inPlaceRuns) {
                    taker.fTake = corv::test::PieceStream::Take;
                    taker.fContext = &stream;
                }
                ASSERT_EQ(cache.ReadPage(stream, 0, rows, &stop, taker), CResultCache::eComplete);
                EXPECT_EQ(cache.GetPageBytes(), int64_t(bytes.size()));
                if (piece == bytes.size()) {
                    EXPECT_NE(FormOf(cache, rows - 1, 8), nullptr) << "a row held whole keeps its forms";
                    EXPECT_EQ(stream.GetTaken(), inPlaceRuns ? 4 : 0)
                        << "a run before each of the three rows of objects, one after";
                }
                for (int32_t column = 1; column <= columns; ++column)
                    EXPECT_EQ(cache.GetLongestLength(column), objects.GetLongestLength(column)) << column;
                EXPECT_EQ(Texts(cache, columns), expected);

                corv::test::PieceStream next(other, piece);
                ASSERT_EQ(next.OpenReading(), corv::VE_OK);
                ASSERT_EQ(cache.ReadPage(next, rows, 1, &stop), CResultCache::eComplete);
                EXPECT_EQ(Texts(cache, columns), std::vector<std::string>(size_t(columns), "NULL"));
            }
        }
}

TEST_F(CResultCacheTest, AWindowThatEndsInsideARowLeavesEveryValueAsTheStreamHasIt) {
    // Rows of two INTEGERs and a text, the first window ending inside the first row, its block holding bytes that are
    // not the stream's after it, as a receive buffer holds what it received before. The row is read from the stream
    // cell by cell, whatever those bytes would read as, and the rows after it are kept where the next window holds
    // them: every value and the page's bytes are those of the page read whole, the runs copied or kept in place.
    const std::vector<Eodbc3Type> types = {eODBC_INTEGER, eODBC_INTEGER, eODBC_WCHAR};
    auto page = [](bool nullAfterFirst) {
        RowStream rows;
        if (nullAfterFirst)
            rows.Value(corv::VLong(0x01020304)).Null().Value(corv::VString(L"abc"));
        else
            rows.Value(corv::VLong(1)).Value(corv::VLong(0x0A0B0C0D)).Value(corv::VString(L"abc"));
        rows.Value(corv::VLong(5)).Value(corv::VLong(6)).Value(corv::VString(L"de"));
        rows.Null().Value(corv::VLong(7)).Null();
        return rows.Take();
    };
    struct Case {
        const char* fName;
        bool fNullAfterFirst;
        size_t fCut;
    };
    // The first row's status bytes are at 0, 5 and, after a second INTEGER (6 to 9), 10.
    const Case cases[] = {
        {"one byte before the end of an INTEGER, a NULL after it", true, 4},
        {"one byte before the end of an INTEGER, a text after it", false, 9},
        {"between two columns, a NULL after them", true, 5},
        {"between two columns, a text after them", false, 10},
    };
    // What the block holds after the window: the status bytes of NULLs, as an earlier page of NULLs left them.
    const std::vector<uint8_t> foreign(16, '0');
    for (const Case& row : cases) {
        const std::vector<uint8_t> bytes = page(row.fNullAfterFirst);
        CResultCache whole;
        whole.SetColumns(types, false);
        corv::VConstPtrStream wholeStream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(wholeStream.OpenReading(), corv::VE_OK);
        int32_t stop = 0;
        ASSERT_EQ(whole.ReadPage(wholeStream, 0, 3, &stop), CResultCache::eComplete);
        const std::vector<std::string> expected = Texts(whole, 3);
        for (const bool inPlaceRuns : {false, true}) {
            SCOPED_TRACE(std::string(row.fName) + (inPlaceRuns ? ", runs kept in place" : ""));
            CResultCache cache;
            cache.SetColumns(types, false);
            corv::test::PieceStream stream(bytes, {row.fCut}, foreign);
            ASSERT_EQ(stream.OpenReading(), corv::VE_OK);
            WindowTaker taker;
            if (inPlaceRuns) {
                taker.fTake = corv::test::PieceStream::Take;
                taker.fContext = &stream;
            }
            EXPECT_EQ(cache.ReadPage(stream, 0, 3, &stop, taker), CResultCache::eComplete);
            if (cache.GetRowCount() != 3)
                continue;
            EXPECT_EQ(cache.GetPageBytes(), int64_t(bytes.size()));
            EXPECT_EQ(FormOf(cache, 0, 1), nullptr) << "the first row is read cell by cell";
            EXPECT_NE(FormOf(cache, 1, 1), nullptr) << "the next window holds the rows after it";
            EXPECT_EQ(stream.GetTaken(), inPlaceRuns ? 1 : 0);
            EXPECT_EQ(Texts(cache, 3), expected);
        }
    }
}

TEST_F(CResultCacheTest, TheLongestLengthCountsTheValuesHeldNotTheNulls) {
    // A text column whose page holds only NULLs has no longest length, and one with a text and NULLs has the text's
    // (4 bytes a unit and 4 for the terminator), however the rows were read.
    struct Case {
        const char* fName;
        std::vector<uint8_t> fPage;
        int64_t fLongest;
    };
    const std::vector<Case> cases = {
        {"NULLs only", RowStream().Value(corv::VLong(1)).Null().Value(corv::VLong(2)).Null().Take(), -1},
        {"a text among NULLs",
         RowStream().Value(corv::VLong(1)).Null().Value(corv::VLong(2)).Value(corv::VString(L"abc")).Take(), 16},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.fName) + (inPlace ? ", held whole" : ", through the medium"));
            CResultCache cache;
            cache.SetColumns({eODBC_INTEGER, eODBC_WCHAR}, false);
            const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(c.fPage, inPlace);
            ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
            int32_t stop = 0;
            ASSERT_EQ(cache.ReadPage(*stream, 0, 2, &stop), CResultCache::eComplete);
            EXPECT_EQ(cache.GetLongestLength(2), c.fLongest);
        }
    }
}

TEST_F(CResultCacheTest, TheRowsAppendedCountInTheLongestLength) {
    // A text counts its UTF-16 units (a character beyond the BMP two), bytes their bytes; a NULL, a value of another
    // class than its column's, and a number count for nothing. A page read afterwards counts its own values only.
    CResultCache cache;
    cache.SetColumns({eODBC_WCHAR, eODBC_INTEGER, eODBC_BINARY, eODBC_WCHAR}, false);
    auto row = [](std::unique_ptr<VValueSingle> text, std::unique_ptr<VValueSingle> bytes,
                  std::unique_ptr<VValueSingle> other) {
        CRow made;
        made.push_back(std::make_unique<corv::VLong>(0));
        made.push_back(std::move(text));
        made.push_back(std::make_unique<corv::VLong>(123456));
        made.push_back(std::move(bytes));
        made.push_back(std::move(other));
        return made;
    };
    auto nullText = std::make_unique<corv::VString>(L"a much longer text than any");
    nullText->SetNull(true);
    ASSERT_TRUE(cache.AppendRow(
        row(std::make_unique<corv::VString>(L"ab"), std::make_unique<corv::VBlobWithPtr>("0123456789", 10), nullptr)));
    ASSERT_TRUE(cache.AppendRow(row(std::make_unique<corv::VString>(L"a\U0001F600"),
                                    std::make_unique<corv::VBlobWithPtr>("01", 2), std::move(nullText))));
    ASSERT_TRUE(cache.AppendRow(row(nullptr, nullptr, std::make_unique<corv::VWord>(7))));
    EXPECT_EQ(cache.GetLongestLength(1), 16);
    EXPECT_EQ(cache.GetLongestLength(2), -1);
    EXPECT_EQ(cache.GetLongestLength(3), 10);
    EXPECT_EQ(cache.GetLongestLength(4), -1);

    const std::vector<uint8_t> page =
        RowStream().Value(corv::VString(L"ab")).Value(corv::VLong(1)).Null().Value(corv::VString(L"x")).Take();
    corv::test::SizelessStream stream(page);
    ASSERT_EQ(stream.OpenReading(), corv::VE_OK);
    int32_t stop = 0;
    ASSERT_EQ(cache.ReadPage(stream, 0, 1, &stop), CResultCache::eComplete);
    EXPECT_EQ(cache.GetLongestLength(1), 12);
    EXPECT_EQ(cache.GetLongestLength(3), -1);
    EXPECT_EQ(cache.GetLongestLength(4), 8);
}

TEST_F(CResultCacheTest, ANullOnTheNextPageIsNotTheValueOfTheLastOne) {
    const std::vector<Eodbc3Type> types = {eODBC_INTEGER, eODBC_WCHAR};
    CResultCache cache;
    cache.SetColumns(types, false);
    int32_t stop = 0;
    const std::vector<uint8_t> first = RowStream().Value(corv::VLong(5)).Value(corv::VString(L"\u00e9")).Take();
    corv::test::SizelessStream medium(first);
    ASSERT_EQ(medium.OpenReading(), corv::VE_OK);
    ASSERT_EQ(cache.ReadPage(medium, 0, 1, &stop), CResultCache::eComplete);
    ASSERT_EQ(Texts(cache, 2).size(), 2u);

    const std::vector<uint8_t> second = RowStream().Null().Null().Take();
    corv::VConstPtrStream whole(second.data(), uint32_t(second.size()));
    ASSERT_EQ(whole.OpenReading(), corv::VE_OK);
    ASSERT_EQ(cache.ReadPage(whole, 1, 1, &stop), CResultCache::eComplete);
    EXPECT_EQ(Texts(cache, 2), (std::vector<std::string>{"NULL", "NULL"}));
}

// A page holds its own values whichever way the pages before it were read (held whole, so kept as forms, or cell by
// cell into objects) and whether their values were asked for (which makes the rows' objects) or not.
TEST_F(CResultCacheTest, APageHoldsItsValuesWhateverThePagesBeforeLeftInItsRows) {
    const std::vector<uint8_t> page = Page();
    auto readPage = [&](CResultCache& cache, bool whole, int32_t first) {
        int32_t stop = 0;
        if (whole) {
            corv::VConstPtrStream stream(page.data(), uint32_t(page.size()));
            EXPECT_EQ(stream.OpenReading(), corv::VE_OK);
            EXPECT_EQ(cache.ReadPage(stream, first, 4, &stop), CResultCache::eComplete);
        } else {
            corv::test::SizelessStream stream(page);
            EXPECT_EQ(stream.OpenReading(), corv::VE_OK);
            EXPECT_EQ(cache.ReadPage(stream, first, 4, &stop), CResultCache::eComplete);
        }
    };
    CResultCache reference;
    reference.SetColumns(kTypes, false);
    readPage(reference, true, 0);
    const std::vector<std::string> expected = Texts(reference, int32_t(kTypes.size()));
    for (const bool firstWhole : {true, false}) {
        for (const bool asked : {true, false}) {
            for (const bool secondWhole : {true, false}) {
                SCOPED_TRACE(std::string(firstWhole ? "whole" : "cell by cell") + (asked ? ", asked, " : ", ") +
                             (secondWhole ? "whole" : "cell by cell"));
                CResultCache cache;
                cache.SetColumns(kTypes, false);
                readPage(cache, firstWhole, 0);
                if (asked) {
                    EXPECT_EQ(Texts(cache, int32_t(kTypes.size())), expected);
                }
                readPage(cache, secondWhole, 4);
                EXPECT_EQ(Texts(cache, int32_t(kTypes.size())), expected);
                readPage(cache, !secondWhole, 8);
                EXPECT_EQ(Texts(cache, int32_t(kTypes.size())), expected);
            }
        }
    }
}

TEST_F(CResultCacheTest, APageKnowsTheBytesItTookFromTheStreamAndAFailedPageNone) {
    // Three rows of an integer (a status byte and 4 bytes) and a text of two units (a status byte, a 4-byte
    // length and 2 units of 2 bytes): 14 bytes a row, then a byte of the next reply that the page leaves.
    RowStream rows;
    for (int32_t row = 0; row < 3; ++row)
        rows.Value(corv::VLong(row)).Value(corv::VString(L"ab"));
    std::vector<uint8_t> bytes = rows.Take();
    ASSERT_EQ(bytes.size(), 42u);
    bytes.push_back('0');
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "held whole" : "through the medium");
        CResultCache cache;
        cache.SetColumns({eODBC_INTEGER, eODBC_WCHAR}, false);
        const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(bytes, inPlace);
        ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
        int32_t stop = 0;
        ASSERT_EQ(cache.ReadPage(*stream, 0, 3, &stop), CResultCache::eComplete);
        EXPECT_EQ(cache.GetPageBytes(), 42);
        // The byte left over starts a row that the stream cannot finish: the page fails and has no size.
        EXPECT_EQ(cache.ReadPage(*stream, 3, 2, &stop), CResultCache::eStatusUnreadable);
        EXPECT_EQ(cache.GetPageBytes(), 0);
    }
}

TEST_F(CResultCacheTest, ABadFormFailsThePageWhereverItIsRead) {
    // A decimal of two digits whose byte is above 99, and a decimal of sign 0 whose digits are not.
    const std::vector<std::vector<uint8_t>> bad = {
        {'1', 1, 0, 0, 0, 1, 2, 0, 0, 0, 100},
        {'1', 1, 0, 0, 0, 0, 2, 0, 0, 0, 12},
    };
    for (const std::vector<uint8_t>& page : bad) {
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(inPlace ? "held whole" : "through the medium");
            CResultCache cache;
            cache.SetColumns({eODBC_NUMERIC}, false);
            int32_t stop = 0;
            std::unique_ptr<corv::VStream> stream;
            if (inPlace)
                stream = std::make_unique<corv::VConstPtrStream>(page.data(), uint32_t(page.size()));
            else
                stream = std::make_unique<corv::test::SizelessStream>(page);
            ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
            EXPECT_EQ(cache.ReadPage(*stream, 0, 1, &stop), CResultCache::eValueUnreadable);
            EXPECT_EQ(cache.GetRowCount(), 0);
        }
    }
}

TEST_F(CResultCacheTest, TheBookmarkItMakesIsTheRowsIndexOnEveryPage) {
    CResultCache cache;
    cache.SetColumns({eODBC_INTEGER}, false);
    auto bookmark = [&](int64_t row) {
        const VValueSingle* value = nullptr;
        EXPECT_TRUE(cache.GetValue(row, 0, &value));
        return value == nullptr ? int64_t(-1) : value->GetLong8();
    };
    int32_t stop = 0;
    const std::vector<uint8_t> first = RowStream().Value(corv::VLong(1)).Value(corv::VLong(2)).Take();
    corv::VConstPtrStream whole(first.data(), uint32_t(first.size()));
    ASSERT_EQ(whole.OpenReading(), corv::VE_OK);
    ASSERT_EQ(cache.ReadPage(whole, 0, 2, &stop), CResultCache::eComplete);
    EXPECT_EQ(bookmark(0), 0);
    EXPECT_EQ(bookmark(1), 1);

    // The next page reuses the rows, asked for or not.
    const std::vector<uint8_t> second = RowStream().Null().Value(corv::VLong(4)).Take();
    corv::test::SizelessStream medium(second);
    ASSERT_EQ(medium.OpenReading(), corv::VE_OK);
    ASSERT_EQ(cache.ReadPage(medium, 40, 2, &stop), CResultCache::eComplete);
    EXPECT_EQ(bookmark(41), 41);
    EXPECT_EQ(bookmark(40), 40);

    // A row made elsewhere keeps the bookmark it came with.
    CRow local;
    local.push_back(std::make_unique<corv::VLong>(7));
    local.push_back(std::make_unique<corv::VLong>(8));
    ASSERT_TRUE(cache.AppendRow(std::move(local)));
    EXPECT_EQ(bookmark(42), 7);
    EXPECT_EQ(bookmark(40), 40);
}

TEST_F(CResultCacheTest, CellsTheServerCouldNotGiveMarkTheirRowAndKeepTheirCodes) {
    // Row 0 whole; row 1 without its text (code 77); row 2 without either value (codes -2 and 3300): status byte
    // "2" and the code, 4 bytes little-endian.
    RowStream rows;
    rows.Value(corv::VLong(1)).Value(corv::VString(L"ab"));
    rows.Value(corv::VLong(2)).Bytes({0x32, 0x4D, 0x00, 0x00, 0x00});
    rows.Bytes({0x32, 0xFE, 0xFF, 0xFF, 0xFF, 0x32, 0xE4, 0x0C, 0x00, 0x00});
    const std::vector<uint8_t> page = rows.Take();
    const std::vector<uint8_t> clean = RowStream().Value(corv::VLong(4)).Value(corv::VString(L"cd")).Take();
    auto cells = [](const std::vector<CResultCache::ErrorCell>& found) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (const CResultCache::ErrorCell& cell : found)
            pairs.emplace_back(cell.fColumn, cell.fCode);
        return pairs;
    };
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "held whole" : "through the medium");
        CResultCache cache;
        cache.SetColumns({eODBC_INTEGER, eODBC_WCHAR}, false);
        const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(page, inPlace);
        ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
        int32_t stop = 0;
        ASSERT_EQ(cache.ReadPage(*stream, 20, 3, &stop), CResultCache::eComplete);
        EXPECT_EQ(cache.GetRowStatus(20), SQL_ROW_SUCCESS);
        EXPECT_EQ(cache.GetRowStatus(21), SQL_ROW_ERROR);
        EXPECT_EQ(cache.GetRowStatus(22), SQL_ROW_ERROR);
        EXPECT_TRUE(cells(cache.GetErrorCells(20)).empty());
        EXPECT_EQ(cells(cache.GetErrorCells(21)), (std::vector<std::pair<int32_t, int32_t>>{{2, 77}}));
        EXPECT_EQ(cells(cache.GetErrorCells(22)), (std::vector<std::pair<int32_t, int32_t>>{{1, -2}, {2, 3300}}));
        EXPECT_EQ(Texts(cache, 2), (std::vector<std::string>{"4:1", "10:ab", "4:2", "NULL", "NULL", "NULL"}));

        // The next page, read into the same rows, has no error cells of the page before.
        const std::unique_ptr<corv::VStream> next = corv::test::PageStream(clean, inPlace);
        ASSERT_EQ(next->OpenReading(), corv::VE_OK);
        ASSERT_EQ(cache.ReadPage(*next, 21, 1, &stop), CResultCache::eComplete);
        EXPECT_EQ(cache.GetRowStatus(21), SQL_ROW_SUCCESS);
        EXPECT_TRUE(cells(cache.GetErrorCells(21)).empty());
    }
}

TEST_F(CResultCacheTest, ValuesLongerThanTheStreamTakesArePassedOverAndMarkTheirRowTheRestReadInStep) {
    // Texts and bytes around a maximum read length of 64 bytes: 32 UTF-16 units and 64 bytes are kept, 33 units
    // (66 bytes) and 65 bytes are passed over, the row after them read whole.
    const std::u16string kept(32, u'k');
    const std::vector<uint8_t> blob64(64, 0xB6);
    const std::vector<uint8_t> blob65(65, 0xB7);
    RowStream rows;
    rows.Value(corv::VLong(1)).Value(corv::VString(kept.c_str())).Value(corv::VBlobWithPtr(blob64.data(), 64));
    rows.Value(corv::VLong(2))
        .Value(corv::VString(std::u16string(33, u'x').c_str()))
        .Value(corv::VBlobWithPtr("ab", 2));
    rows.Value(corv::VLong(3)).Value(corv::VString(L"ab")).Value(corv::VBlobWithPtr(blob65.data(), 65));
    rows.Value(corv::VLong(4)).Null().Value(corv::VBlobWithPtr("z", 1));
    const std::vector<uint8_t> page = rows.Take();
    auto cells = [](const std::vector<CResultCache::ErrorCell>& found) {
        std::vector<std::pair<int32_t, int64_t>> pairs;
        for (const CResultCache::ErrorCell& cell : found) {
            EXPECT_EQ(cell.fCode, 0);
            pairs.emplace_back(cell.fColumn, cell.fLength);
        }
        return pairs;
    };
    auto size = [](CResultCache& cache, int64_t row) {
        const VValueSingle* value = nullptr;
        EXPECT_TRUE(cache.GetValue(row, 3, &value));
        return value == nullptr ? -1 : int64_t(static_cast<const corv::VBlob*>(value)->GetSize());
    };
    struct Medium {
        const char* name;
        std::unique_ptr<corv::VStream> stream;
    };
    Medium media[] = {
        {"held whole", corv::test::PageStream(page, true)},
        {"through the medium", corv::test::PageStream(page, false)},
        {"in windows of 7 bytes", std::make_unique<corv::test::PieceStream>(page, 7)},
    };
    for (Medium& medium : media) {
        SCOPED_TRACE(medium.name);
        corv::VStream& stream = *medium.stream;
        stream.SetMaxReadLength(64);
        ASSERT_EQ(stream.OpenReading(), corv::VE_OK);
        CResultCache cache;
        cache.SetColumns({eODBC_INTEGER, eODBC_WCHAR, eODBC_BINARY}, false);
        int32_t stop = 0;
        ASSERT_EQ(cache.ReadPage(stream, 0, 4, &stop), CResultCache::eComplete);
        EXPECT_EQ(stream.GetPos(), int64_t(page.size())) << "every byte of the page read";
        EXPECT_EQ(cache.GetRowStatus(0), SQL_ROW_SUCCESS);
        EXPECT_EQ(cache.GetRowStatus(1), SQL_ROW_ERROR);
        EXPECT_EQ(cache.GetRowStatus(2), SQL_ROW_ERROR);
        EXPECT_EQ(cache.GetRowStatus(3), SQL_ROW_SUCCESS);
        EXPECT_TRUE(cells(cache.GetErrorCells(0)).empty());
        EXPECT_EQ(cells(cache.GetErrorCells(1)), (std::vector<std::pair<int32_t, int64_t>>{{2, 66}}));
        EXPECT_EQ(cells(cache.GetErrorCells(2)), (std::vector<std::pair<int32_t, int64_t>>{{3, 65}}));
        EXPECT_TRUE(cells(cache.GetErrorCells(3)).empty());
        const std::vector<std::string> texts = Texts(cache, 2);
        EXPECT_EQ(texts, (std::vector<std::string>{"4:1", "10:" + std::string(32, 'k'), "4:2", "NULL", "4:3", "10:ab",
                                                   "4:4", "NULL"}));
        EXPECT_EQ(size(cache, 0), 64);
        EXPECT_EQ(size(cache, 1), 2);
        EXPECT_EQ(size(cache, 2), -1) << "passed over: NULL";
        EXPECT_EQ(size(cache, 3), 1);
    }
}

} // namespace
