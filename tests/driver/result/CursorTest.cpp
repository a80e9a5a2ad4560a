// The cursor linked in directly: the fetch and SQLGetData deliver a cached cell alike, whether the cache keeps it as
// its stream form or as its object and whether it goes straight into the buffer or through the general conversion;
// SQLGetData cuts a text into pieces; the cursor's moves follow ODBC's orientations.
#include "driver/result/Cursor.h"

#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/support/RowStream.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using corv::test::RowStream;

// The types stand in column order: columns count from 1, so column n has kTypes[n - 1]. Every page
// that is read with these types must write its values in this order, four to a row.
const std::vector<Eodbc3Type> kTypes = {eODBC_INTEGER, eODBC_WCHAR, eODBC_TYPE_TIMESTAMP, eODBC_DOUBLE};

/// Two rows of an integer, a text, a timestamp and a decimal.
std::vector<uint8_t> Page() {
    corv::VTime stamp;
    // The 125 milliseconds give the timestamp a fraction, which its text form must show as ".125".
    stamp.FromUTCTime(2024, 2, 29, 23, 59, 58, 125);
    corv::VFloat number;
    number.FromString(corv::VString(L"-1234.56"));
    RowStream rows;
    // The accented letter makes the text 12 characters but 13 bytes in UTF-8, so a wrong count of
    // one for the other shows in the lengths.
    rows.Value(corv::VLong(-7)).Value(corv::VString(L"caf\u00e9 au lait")).Value(stamp).Value(number);
    // The second row holds the largest 32-bit integer, a text of 16 ASCII characters that the
    // piecewise reading counts on, and a NULL timestamp.
    rows.Value(corv::VLong(INT32_MAX)).Value(corv::VString(L"plain ASCII text")).Null().Value(corv::VFloat());
    return rows.Take();
}

/// One target of a column, a buffer of two rows column-wise, with its lengths.
struct Bound {
    // The target points into this object's own vector and length array. A copied Bound would still
    // deliver into the buffers of the first one, and the object must outlive each fill or read
    // that uses its target.
    Bound(int32_t column, Eodbc3Type cType, int64_t bufferLength) : fColumn(column), fBytes(size_t(2 * bufferLength)) {
        fTarget.fData = fBytes.data();
        fTarget.fBufferLength = bufferLength;
        // Length and indicator share one array, so a NULL shows as a negative value in the same
        // slot where a length would be.
        fTarget.fIndicator = fLengths;
        fTarget.fOctetLength = fLengths;
        fTarget.fCType = cType;
        fTarget.fSQLType = kTypes[size_t(column - 1)];
        fTarget.fByteSize = ODBCParsing::GetByteSize(cType, bufferLength);
        // The second row starts one byte size, not one buffer length, after the first. The buffer
        // of twice the length holds both rows as long as the byte size is no more than the length.
        fTarget.fStride = fTarget.fByteSize;
        fTarget.fIndicatorStride = sizeof(SQLLEN);
    }
    int32_t fColumn;
    std::vector<unsigned char> fBytes;
    SQLLEN fLengths[2] = {};
    TargetDesc fTarget;
};

/// What a delivery left: the bytes of the row's buffer up to its length, the length, the records.
struct Delivered {
    std::string fBytes;
    SQLLEN fLength = 0;
    // For a fetch the records of both rows stand in the first row's entry, since one fill reports
    // them together.
    std::string fStates;
};

/// What a cursor reported, one word each (without the rows and columns of a fetch's values).
std::string Words(const std::vector<CursorReport>& reports) {
    // Each word begins with a space, so the results of several calls can be joined with += and
    // still compare equal to the result of one call over all the reports.
    std::string words;
    for (const CursorReport& report : reports) {
        switch (report.fKind) {
        case CursorReport::eRowsetInNoDataZone:
            words += " rowset-in-no-data-zone";
            break;
        case CursorReport::eNoInternalBuffer:
            words += " no-internal-buffer";
            break;
        case CursorReport::eNullWithoutIndicator:
            words += " null-without-indicator";
            break;
        case CursorReport::eTruncated:
            words += " truncated";
            break;
        case CursorReport::eConversion:
            words += " conversion-" + std::to_string(int(report.fOutcome));
            break;
        case CursorReport::eErrorCell:
            words += " error-cell-" + std::to_string(report.fCode);
            break;
        case CursorReport::eValueTooLong:
            words += " too-long-" + std::to_string(report.fLength);
            break;
        }
    }
    return words;
}

// Each test runs with its own started library. The cursors, streams and values local to a test
// body are gone before TearDown stops the library.
class CursorTest : public ::testing::Test {
protected:
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    /// What the cursor reported since the last call.
    static std::string TakeStates(Cursor& cursor) { return Words(cursor.TakeReports()); }
    /// A cursor whose cache holds the page: held whole (the usual values kept as their forms) or read through a
    /// medium that offers no bytes in place (every value an object).
    std::unique_ptr<Cursor> CursorOver(const std::vector<uint8_t>& page, bool kept) {
        auto cursor = std::make_unique<Cursor>();
        cursor->GetCache().SetColumns(kTypes, false);
        const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(page, kept);
        // The checks here are EXPECT, since GoogleTest's ASSERT macros can only be used in
        // functions that return void. A failure is recorded and the cursor is still returned.
        EXPECT_EQ(stream->OpenReading(), corv::VE_OK);
        int32_t stop = 0;
        // Both rows are read in one go from row 0 on. The stream ends with this function, so what
        // the tests fetch later comes out of the cache.
        EXPECT_EQ(cursor->GetCache().ReadPage(*stream, 0, 2, &stop), CResultCache::eComplete);
        // The row count is set by hand to the two rows just read and must change with the page.
        cursor->SetRowCount(2);
        return cursor;
    }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

// The row counts from 0 within the bound buffers, whatever row of the result was delivered there.
Delivered OfRow(const Bound& bound, int64_t row) {
    Delivered delivered;
    delivered.fLength = bound.fLengths[row];
    // A NULL's negative length gives no bytes, and a length beyond the target is capped at its
    // byte size. A text of 13 bytes cut by a 6-byte buffer still reports 13, and without the cap
    // the copy would run past the row.
    const int64_t shown = std::min<int64_t>(std::max<SQLLEN>(delivered.fLength, 0), bound.fTarget.fByteSize);
    delivered.fBytes.assign(reinterpret_cast<const char*>(bound.fBytes.data()) + row * bound.fTarget.fStride,
                            size_t(shown));
    return delivered;
}

// Four ways are gathered for each case: the fetch and SQLGetData, first over forms and then over
// objects. The table's values are checked against the first row of the first way only; the other
// ways, and the second row, are held to that first way.
TEST_F(CursorTest, AFetchAndSQLGetDataDeliverACellAlikeByEveryWay) {
    const std::vector<uint8_t> page = Page();
    // The lengths are those of the whole value, not of what fitted: 12 wide characters of 4 bytes
    // are 48, and the accented text is 13 bytes in UTF-8 even where the buffer takes only 6.
    const struct Case {
        const char* fName;
        int32_t fColumn;
        Eodbc3Type fCType;
        int64_t fBufferLength;
        /// The first row's length as ODBC gives it, and its first bytes.
        SQLLEN fLength;
        const char* fStart;
    } cases[] = {
        {"an integer straight", 1, eODBC_INTEGER, 4, 4, "\xF9\xFF\xFF\xFF"},
        {"an integer as text, converted", 1, eODBC_CHAR, 16, 2, "-7"},
        {"a text into wide characters", 2, eODBC_WCHAR, 128, 12 * 4, "c\0\0\0a"},
        {"a text into bytes", 2, eODBC_CHAR, 64, 13, "caf\xC3\xA9 au lait"},
        {"a text cut by its buffer", 2, eODBC_CHAR, 6, 13, "caf\xC3"},
        {"a timestamp straight, a NULL after it", 3, eODBC_TYPE_TIMESTAMP, 16, 16, "\xE8\x07\x02\x00\x1D\x00"},
        {"a timestamp as text", 3, eODBC_CHAR, 32, 23, "2024-02-29 23:59:58.125"},
        {"a decimal as text", 4, eODBC_CHAR, 32, 8, "-1234.56"},
        {"a decimal as a double, converted", 4, eODBC_DOUBLE, 8, 8, ""},
    };
    Cursor::ConvertSettings settings;
    settings.fCharSet = corv::VTC_UTF8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        // Each row as the fetch, then SQLGetData, delivered it, from a cache of forms and from one of objects; the
        // fetch's records are those of both rows.
        std::vector<std::vector<Delivered>> ways;
        for (const bool kept : {true, false}) {
            std::unique_ptr<Cursor> cursor = CursorOver(page, kept);
            Bound fetched(c.fColumn, c.fCType, c.fBufferLength);
            // Targets are indexed by column number, so there is one more than there are columns
            // and entry 0 stands for none of the four. The columns not under test keep a default
            // target.
            std::vector<TargetDesc> targets(kTypes.size() + 1);
            targets[size_t(c.fColumn)] = fetched.fTarget;
            ASSERT_TRUE(cursor->SetTargets(std::move(targets), Cursor::TargetsKey()));
            Cursor::RowsetFill fill;
            // A fill counts rows from 1, while GetData below counts them from 0: row 1 here is row
            // 0 there.
            fill.fStart = 1;
            fill.fRowsetSize = 2;
            fill.fLastRow = 2;
            ASSERT_TRUE(cursor->FillRowset(fill, settings));
            EXPECT_EQ(fill.fDelivered, 2);
            std::vector<Delivered> byFetch = {OfRow(fetched, 0), OfRow(fetched, 1)};
            byFetch[0].fStates = TakeStates(*cursor);
            std::vector<Delivered> byGetData;
            for (int64_t row = 0; row < 2; ++row) {
                // A new cursor for each row keeps the offset that one read leaves in its column
                // from touching the next read.
                std::unique_ptr<Cursor> reader = CursorOver(page, kept);
                Bound read(c.fColumn, c.fCType, c.fBufferLength);
                reader->GetData(row, c.fColumn, read.fTarget, settings);
                // The buffer is new too and GetData writes to its start, so the result is in row 0
                // of the buffer for either row of the result.
                byGetData.push_back(OfRow(read, 0));
                byGetData.back().fStates = TakeStates(*reader);
            }
            // The records of both reads are moved into the first entry, the way the fetch's are
            // kept, so the states compare entry by entry.
            byGetData[0].fStates += byGetData[1].fStates;
            byGetData[1].fStates.clear();
            ways.push_back(byFetch);
            ways.push_back(byGetData);
        }
        EXPECT_EQ(ways[0][0].fLength, c.fLength);
        // The comparison runs up to the first zero byte of the expected start. For the integer -7
        // that takes in all four bytes, for the wide text just the "c"; what follows is covered by
        // the comparison of the ways.
        EXPECT_EQ(ways[0][0].fBytes.substr(0, std::strlen(c.fStart)), c.fStart);
        for (const std::vector<Delivered>& way : ways) {
            for (size_t row = 0; row < 2; ++row) {
                EXPECT_EQ(way[row].fBytes, ways[0][row].fBytes) << row;
                EXPECT_EQ(way[row].fLength, ways[0][row].fLength) << row;
                EXPECT_EQ(way[row].fStates, ways[0][row].fStates) << row;
            }
        }
    }
}

// One cursor is read again and again at the same cell, and it remembers how far it got. The test
// depends on this state, so the order of the calls matters.
TEST_F(CursorTest, SQLGetDataCutsATextIntoPiecesUntilNothingIsLeft) {
    const std::vector<uint8_t> page = Page();
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept as its form" : "an object");
        std::unique_ptr<Cursor> cursor = CursorOver(page, kept);
        Cursor::ConvertSettings settings;
        settings.fCharSet = corv::VTC_UTF8;
        char buffer[6] = {};
        SQLLEN length = 0;
        TargetDesc target;
        target.fData = buffer;
        target.fBufferLength = sizeof buffer;
        target.fIndicator = &length;
        target.fOctetLength = &length;
        target.fCType = eODBC_CHAR;
        target.fSQLType = eODBC_WCHAR;
        // No strides are set, since one cell goes into one buffer.
        target.fByteSize = ODBCParsing::GetByteSize(eODBC_CHAR, sizeof buffer);
        const char* const text = "plain ASCII text";
        std::string gathered;
        std::vector<SQLLEN> lengths;
        for (int piece = 0; piece < 4; ++piece) {
            EXPECT_EQ(cursor->GetData(1, 2, target, settings), piece < 3 ? Cursor::eTruncated : Cursor::eDelivered)
                << piece;
            // The buffer is appended as a C string, so each piece must end with its own terminator
            // or the gathered text would go wrong.
            gathered += buffer;
            lengths.push_back(length);
        }
        EXPECT_EQ(gathered, text);
        // Each length is what was left before the piece was taken: 16, then 16 - 5 = 11, then 6,
        // then 1.
        EXPECT_EQ(lengths, (std::vector<SQLLEN>{16, 11, 6, 1}));
        EXPECT_EQ(TakeStates(*cursor), " truncated truncated truncated");
        // A further piece finds nothing and writes nothing; another column starts afresh.
        length = -77;
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(cursor->GetData(1, 2, target, settings), Cursor::eNothingLeft);
        EXPECT_EQ(length, -77);
        EXPECT_EQ(std::string(buffer, sizeof buffer), "######");
        // The first call finds the offset left by the pieces of column 2, clears it and says so;
        // the second finds nothing more to clear.
        EXPECT_EQ(cursor->ClearGetDataOffsetIfNeeded(1), true);
        EXPECT_EQ(cursor->ClearGetDataOffsetIfNeeded(1), false);
    }
}

// GetDataStraight may refuse a cell by returning false, but then it must have changed nothing, so
// that GetData can take over. Where it returns true, its bytes, length, reports and the offset it
// leaves must match GetData's.
TEST_F(CursorTest, SQLGetDataStraightGivesWhatTheKeptTargetGivesOrLeavesTheCallToIt) {
    // Each cell of both rows through the straight way and through GetData, from two cursors over the same page; the
    // same column read again (a later piece) after either.
    const std::vector<uint8_t> page = Page();
    const struct Case {
        int32_t fColumn;
        Eodbc3Type fCType;
        int64_t fBufferLength;
    } cases[] = {
        {1, eODBC_INTEGER, 4}, {1, eODBC_CHAR, 16},  {2, eODBC_WCHAR, 128},
        {2, eODBC_CHAR, 64},   {2, eODBC_CHAR, 6},   {3, eODBC_CHAR, 32},
        {4, eODBC_CHAR, 32},   {4, eODBC_DOUBLE, 8}, {3, eODBC_TYPE_TIMESTAMP, 16},
        {4, eODBC_WCHAR, 8},   {1, eODBC_BIGINT, 8},
    };
    Cursor::ConvertSettings settings;
    settings.fCharSet = corv::VTC_UTF8;
    // Only the address of this variable matters: it stands for the descriptor in the key, and its
    // value is not read here.
    const int irdTag = 0;
    // The two counters show at the end that the table exercised both outcomes; without them the
    // test would pass even if every call were refused.
    int straight = 0;
    int left = 0;
    for (const Case& c : cases) {
        for (int64_t row = 0; row < 2; ++row) {
            SCOPED_TRACE(std::to_string(c.fColumn) + " " + std::to_string(int(c.fCType)) + " " +
                         std::to_string(c.fBufferLength) + " row " + std::to_string(row));
            Cursor::GetDataKey key;
            key.fIRD = &irdTag;
            key.fIRDGeneration = 7;
            key.fCType = c.fCType;
            key.fBufferLength = c.fBufferLength;
            // The target is kept without a data pointer or length pointers; the caller's buffers
            // are handed over with each call instead.
            TargetDesc target;
            target.fBufferLength = c.fBufferLength;
            target.fCType = c.fCType;
            target.fSQLType = kTypes[size_t(c.fColumn - 1)];
            target.fByteSize = ODBCParsing::GetByteSize(c.fCType, c.fBufferLength);
            // Two cursors are needed because each read moves the cursor's own offset in the
            // column.
            std::unique_ptr<Cursor> general = CursorOver(page, true);
            std::unique_ptr<Cursor> quick = CursorOver(page, true);
            general->SetGetDataTarget(c.fColumn, key, target);
            quick->SetGetDataTarget(c.fColumn, key, target);
            // Both buffers start with the same filler and are compared whole, so a byte written
            // past the end of the value by one way alone shows up. The length starts at -5, which
            // is neither a real length nor SQL_NULL_DATA.
            std::vector<unsigned char> expected(size_t(c.fBufferLength), 0xAB);
            std::vector<unsigned char> got(size_t(c.fBufferLength), 0xAB);
            SQLLEN expectedLength = -5;
            SQLLEN gotLength = -5;
            const bool went = quick->GetDataStraight(row, c.fColumn, key, got.data(), &gotLength, settings.fCharSet);
            if (went) {
                ++straight;
            } else {
                // Nothing written: the call is GetData's, from the same state.
                ++left;
                EXPECT_EQ(got, std::vector<unsigned char>(size_t(c.fBufferLength), 0xAB));
                EXPECT_EQ(gotLength, -5);
                // This overload takes its description of the target from SetGetDataTarget above
                // and gets just the two pointers here.
                quick->GetData(row, c.fColumn, got.data(), &gotLength, settings);
            }
            general->GetData(row, c.fColumn, expected.data(), &expectedLength, settings);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(gotLength, expectedLength);
            EXPECT_EQ(TakeStates(*quick), TakeStates(*general));
            // A later piece of the same column: the straight way leaves it, and it finds what it finds after
            // GetData.
            EXPECT_FALSE(quick->GetDataStraight(row, c.fColumn, key, got.data(), &gotLength, settings.fCharSet));
            // For the text in a 6-byte buffer this second read brings the next piece, so a
            // straight delivery that left a wrong offset would differ here from the general one.
            quick->GetData(row, c.fColumn, got.data(), &gotLength, settings);
            general->GetData(row, c.fColumn, expected.data(), &expectedLength, settings);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(gotLength, expectedLength);
            EXPECT_EQ(TakeStates(*quick), TakeStates(*general));
        }
    }
    // Both ways were taken: the table holds cells that go straight and cells that do not.
    EXPECT_GT(straight, 0);
    EXPECT_GT(left, 0);

    // A key the kept target was not worked out for, and a row the cache does not hold, are left to GetData.
    std::unique_ptr<Cursor> cursor = CursorOver(page, true);
    Cursor::GetDataKey key;
    key.fIRD = &irdTag;
    key.fIRDGeneration = 7;
    key.fCType = eODBC_INTEGER;
    key.fBufferLength = 4;
    TargetDesc target;
    target.fBufferLength = 4;
    target.fCType = eODBC_INTEGER;
    target.fSQLType = eODBC_INTEGER;
    target.fByteSize = 4;
    cursor->SetGetDataTarget(1, key, target);
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    // Each function changes one field of an otherwise matching key, so each refusal shows that
    // this field alone is compared. A field added to the key needs an entry of its own.
    for (const auto& change : std::vector<void (*)(Cursor::GetDataKey&)>{
             [](Cursor::GetDataKey& k) { k.fIRDGeneration = 8; }, [](Cursor::GetDataKey& k) { k.fBufferLength = 8; },
             [](Cursor::GetDataKey& k) { k.fCType = eODBC_BIGINT; }, [](Cursor::GetDataKey& k) { k.fIRD = nullptr; }}) {
        Cursor::GetDataKey other = key;
        change(other);
        EXPECT_FALSE(cursor->GetDataStraight(0, 1, other, &value, &length, settings.fCharSet));
    }
    // Rows count from 0 here and the cache holds rows 0 and 1, so row 2 is the first one beyond
    // it.
    EXPECT_FALSE(cursor->GetDataStraight(2, 1, key, &value, &length, settings.fCharSet));
    EXPECT_FALSE(cursor->GetDataStraight(1, 2, key, &value, &length, settings.fCharSet)) << "no target";
    EXPECT_EQ(value, 0);
    // The unchanged key still works after all the refusals, which shows that they came from the
    // key, the row or the column and that the kept target survived them.
    EXPECT_TRUE(cursor->GetDataStraight(1, 1, key, &value, &length, settings.fCharSet));
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_EQ(length, 4);
}

// Positions count from 1: 0 is before the first row and 11, one more than the 10 rows, is after
// the last. Next from 4 gives 4 + 3 = 7, while next from 9 would give 12 and stops at 11. Last
// gives 10 - 3 + 1 = 8, the start of the last full rowset.
TEST_F(CursorTest, TheMovesOfACursorFollowTheOrientations) {
    // A result of 10 rows, rowsets of 3.
    const struct Move {
        const char* fName;
        int64_t fFrom;
        int16_t fOrientation;
        int64_t fOffset;
        int64_t fTo;
        // Only the prior move that would start at 2 - 3 = -1 reports anything: it is moved to row
        // 1. The relative move to 4 - 5 = -1 ends before the start instead, without a report.
        const char* fStates;
    } moves[] = {
        {"next from before the start", 0, SQL_FETCH_NEXT, 0, 1, ""},
        {"next", 4, SQL_FETCH_NEXT, 0, 7, ""},
        {"next past the end", 9, SQL_FETCH_NEXT, 0, 11, ""},
        {"next to the last row", 7, SQL_FETCH_NEXT, 0, 10, ""},
        {"next from the last row", 10, SQL_FETCH_NEXT, 0, 11, ""},
        {"next from after the end", 11, SQL_FETCH_NEXT, 0, 11, ""},
        {"prior from before the start", 0, SQL_FETCH_PRIOR, 0, 0, ""},
        {"prior to a rowset cut at the first row", 2, SQL_FETCH_PRIOR, 0, 1, " rowset-in-no-data-zone"},
        {"prior from after the end", 11, SQL_FETCH_PRIOR, 0, 8, ""},
        {"first", 7, SQL_FETCH_FIRST, 0, 1, ""},
        {"last", 1, SQL_FETCH_LAST, 0, 8, ""},
        {"absolute from the end", 1, SQL_FETCH_ABSOLUTE, -2, 9, ""},
        {"absolute 0", 5, SQL_FETCH_ABSOLUTE, 0, 0, ""},
        {"absolute past the end", 5, SQL_FETCH_ABSOLUTE, 11, 11, ""},
        {"relative", 4, SQL_FETCH_RELATIVE, 2, 6, ""},
        {"relative before the start", 4, SQL_FETCH_RELATIVE, -5, 0, ""},
        {"a bookmark and an offset", 4, SQL_FETCH_BOOKMARK, 1, 6, ""},
    };
    // Bookmark 4 is therefore row 5, and an offset of 1 leads to row 6.
    const int32_t bookmark = 4; // the driver's bookmarks are 0-based row indexes
    for (const Move& move : moves) {
        SCOPED_TRACE(move.fName);
        // The cursor has no cached rows: the start is worked out from the numbers alone. A new
        // cursor for each move keeps reports and position from carrying over.
        Cursor cursor;
        cursor.SetRowset(move.fFrom, 3);
        EXPECT_EQ(cursor.NextRowsetStart(move.fOrientation, move.fOffset, 3, 10, &bookmark), move.fTo);
        EXPECT_EQ(TakeStates(cursor), move.fStates);
    }
}

// A rowset of several rows delivers what its rows fetched one by one deliver: the same bytes, lengths, indicators,
// statuses and reports in the same order, whatever each cell needs (a form straight, a NULL, a text beyond ASCII or
// cut, a number out of its C type's range, a row the server could not give), from a cache of forms and from one of
// objects.
TEST_F(CursorTest, ARowsetDeliversWhatItsRowsFetchedOneByOneDeliver) {
    corv::VTime stamp;
    stamp.FromUTCTime(2024, 2, 29, 23, 59, 58, 125);
    auto number = [](const wchar_t* text) {
        corv::VFloat value;
        value.FromString(corv::VString(text));
        return value;
    };
    const uint8_t errorCell[] = {'2', 0x39, 0x30, 0, 0};
    RowStream rows;
    // The accented text needs 13 bytes and a terminator, which is more than the 12-byte buffer, so
    // this row is cut.
    rows.Value(corv::VLong(-7)).Value(corv::VString(L"caf\u00e9 au lait")).Value(stamp).Value(number(L"-1234.56"));
    // These values sit on the edge of what fits: 32767 is the largest 16-bit integer, and 11
    // characters with their terminator fill the 12-byte buffer exactly.
    rows.Value(corv::VLong(32767)).Value(corv::VString(L"plain ASCII")).Null().Value(corv::VFloat());
    // The error cell takes the place of the text in the third row. The timestamp and the number
    // still follow it, so the row keeps its four columns and the rows after it stay in step.
    rows.Value(corv::VLong(1)).Bytes(std::vector<uint8_t>(std::begin(errorCell), std::end(errorCell)));
    rows.Value(stamp).Value(number(L"1"));
    rows.Value(corv::VLong(5))
        .Value(corv::VString(L"a text longer than its buffer"))
        .Value(stamp)
        .Value(number(L"1.5"));
    rows.Null().Value(corv::VString(L"x")).Value(stamp).Value(number(L"2.5"));
    // 70000 does not fit the 16-bit target, so this row fails in the conversion, not because of a
    // cell the server could not give.
    rows.Value(corv::VLong(70000)).Value(corv::VString(L"range")).Value(stamp).Null();
    const std::vector<uint8_t> page = rows.Take();
    // This must equal the number of rows written above, as it sizes the buffers, the page read and
    // the fills.
    constexpr int64_t kRows = 6;
    // Each row's buffers, bound row-wise: a row's bind offset moves every target to its own row.
    struct Row {
        int16_t fSmall;
        SQLLEN fSmallLength;
        char fText[12];
        SQLLEN fTextLength;
        TIMESTAMP_STRUCT fStamp;
        SQLLEN fStampLength;
        char fNumber[32];
        SQLLEN fNumberLength;
        SQLLEN fNumberIndicator;
    };
    // The number's indicator is apart from its length; the others' are the same.
    auto target = [](int32_t column, Eodbc3Type cType, void* data, int64_t length, SQLLEN* octetLength,
                     SQLLEN* indicator = nullptr) {
        TargetDesc t;
        t.fData = data;
        t.fBufferLength = length;
        // Without an indicator of its own a target uses the length's variable for both, as the
        // first three columns do.
        t.fIndicator = indicator != nullptr ? indicator : octetLength;
        t.fOctetLength = octetLength;
        t.fCType = cType;
        t.fSQLType = kTypes[size_t(column - 1)];
        t.fByteSize = ODBCParsing::GetByteSize(cType, length);
        // Both strides are the size of a whole Row, so the next row's value and its lengths are
        // found one struct further on.
        t.fStride = sizeof(Row);
        t.fIndicatorStride = sizeof(Row);
        return t;
    };
    // The function returns nothing so that ASSERT can be used in it. A failed ASSERT leaves this
    // function only, and the test goes on to the comparisons.
    auto filled = [&](bool kept, bool oneByOne, std::vector<Row>& buffers, std::vector<SQLUSMALLINT>& statuses,
                      std::string& reports, std::string& errors) {
        buffers.assign(kRows, Row{});
        // The filler also covers the padding between the fields. That lets the rows be compared
        // with memcmp later, and it shows which fields a delivery left alone.
        std::memset(buffers.data(), 0xA5, buffers.size() * sizeof(Row));
        statuses.assign(kRows, 0);
        auto cursor = std::make_unique<Cursor>();
        cursor->GetCache().SetColumns(kTypes, false);
        const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(page, kept);
        ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
        int32_t stop = 0;
        ASSERT_EQ(cursor->GetCache().ReadPage(*stream, 0, int32_t(kRows), &stop), CResultCache::eComplete);
        cursor->SetRowCount(int32_t(kRows));
        // The targets point into the first row only; the other rows are reached by the stride in
        // the joint fill and by the bind offset in the single ones.
        Row& first = buffers[0];
        std::vector<TargetDesc> targets(kTypes.size() + 1);
        targets[1] = target(1, eODBC_SMALLINT, &first.fSmall, 2, &first.fSmallLength);
        targets[2] = target(2, eODBC_CHAR, first.fText, sizeof first.fText, &first.fTextLength);
        targets[3] = target(3, eODBC_TYPE_TIMESTAMP, &first.fStamp, sizeof first.fStamp, &first.fStampLength);
        targets[4] =
            target(4, eODBC_CHAR, first.fNumber, sizeof first.fNumber, &first.fNumberLength, &first.fNumberIndicator);
        ASSERT_TRUE(cursor->SetTargets(std::move(targets), Cursor::TargetsKey()));
        for (int64_t start = 1; start <= kRows; start += oneByOne ? 1 : kRows) {
            Cursor::ConvertSettings settings;
            settings.fCharSet = corv::VTC_UTF8;
            // For start 3 the offset is two rows, which moves each pointer of the first row,
            // lengths included, to the third.
            settings.fBindOffset = oneByOne ? (start - 1) * int64_t(sizeof(Row)) : 0;
            Cursor::RowsetFill fill;
            fill.fStart = start;
            fill.fRowsetSize = oneByOne ? 1 : kRows;
            fill.fLastRow = kRows;
            // The bind offset is not what moves the statuses: the fill writes from the start of
            // the array it is given, so the pointer is moved by hand.
            fill.fStatusArray = statuses.data() + (start - 1);
            ASSERT_TRUE(cursor->FillRowset(fill, settings));
            EXPECT_EQ(fill.fDelivered, fill.fRowsetSize);
            // The joint fill contains both failing rows, so it reports errors; of the single fills
            // just those of rows 3 and 6 do.
            EXPECT_EQ(fill.fErrorRows, !oneByOne || start == 3 || start == 6);
            // Reports number rows within their own fill, starting at 1. A single fill of row 6
            // reports row 1, and adding start - 1 = 5 gives the 6 that the joint fill reports.
            for (const CursorReport& report : cursor->TakeReports())
                reports += " " + std::to_string(report.fRow + (oneByOne ? start - 1 : 0)) + ":" +
                           std::to_string(report.fColumn) + Words({report});
            for (const Cursor::RowError& error : fill.fRowErrors)
                errors += " " + std::to_string(error.fRowNumber + (oneByOne ? start - 1 : 0)) + ":" +
                          std::to_string(error.fCell.fColumn) + "/" + std::to_string(error.fCell.fCode);
        }
    };
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "forms" : "objects");
        std::vector<Row> together, alone;
        std::vector<SQLUSMALLINT> togetherStatus, aloneStatus;
        std::string togetherReports, aloneReports, togetherErrors, aloneErrors;
        filled(kept, false, together, togetherStatus, togetherReports, togetherErrors);
        filled(kept, true, alone, aloneStatus, aloneReports, aloneErrors);
        // Equal filler on both sides makes this hold for the padding and the untouched buffers
        // too, not just for the values.
        EXPECT_EQ(std::memcmp(together.data(), alone.data(), together.size() * sizeof(Row)), 0);
        EXPECT_EQ(togetherStatus, aloneStatus);
        // Rows 1 and 4 have a cut text, row 3 the error cell and row 6 the number out of range. A
        // NULL with an indicator, as in rows 2 and 5, is plain success.
        EXPECT_EQ(togetherStatus,
                  (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_ERROR,
                                             SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS, SQL_ROW_ERROR}));
        EXPECT_EQ(togetherReports, aloneReports);
        // The error cell of row 3 is not among the reports; it comes through the fill's row errors
        // below. The failed conversion of row 6 goes the other way and is found only here.
        EXPECT_EQ(togetherReports,
                  " 1:2 truncated 4:2 truncated 6:1 conversion-" + std::to_string(int(CSQLParser::eOutOfRange)));
        EXPECT_EQ(togetherErrors, aloneErrors);
        // The code 12345 is 0x3039, the bytes 39 30 00 00 of the error cell read lowest first.
        EXPECT_EQ(togetherErrors, " 3:2/12345");
        // What went straight: the values and lengths of the rows that deliver.
        EXPECT_EQ(together[1].fSmall, 32767);
        EXPECT_EQ(std::string(together[1].fText), "plain ASCII");
        EXPECT_EQ(together[1].fTextLength, 11);
        EXPECT_EQ(together[1].fStampLength, SQL_NULL_DATA);
        EXPECT_EQ(std::string(together[3].fNumber), "1.5");
        EXPECT_EQ(together[3].fNumberLength, 3);
        // With an indicator apart from the length, a value that is present sets the indicator to 0
        // and puts its 3 bytes in the length; a NULL puts SQL_NULL_DATA in the indicator.
        EXPECT_EQ(together[3].fNumberIndicator, 0);
        EXPECT_EQ(together[5].fNumberIndicator, SQL_NULL_DATA);
        EXPECT_EQ(together[4].fSmallLength, SQL_NULL_DATA);
        // The integer of row 3 is good and stands before the error cell, yet it is not delivered
        // either: one error cell holds back the whole row. The constant is the filler byte
        // repeated over an 8-byte SQLLEN.
        EXPECT_EQ(together[2].fSmallLength, SQLLEN(0xA5A5A5A5A5A5A5A5)) << "an error row's buffers keep what they held";
    }
}

} // namespace
