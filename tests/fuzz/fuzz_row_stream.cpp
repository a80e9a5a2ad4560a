// Fuzz target: arbitrary bytes read as the row stream of a page, for columns of every type the server names,
// by the result cache's reader; a second page read into the same cache reuses the rows of the first. No crash,
// and memory bounded by the bytes given: a count of rows far above what the bytes hold allocates nothing ahead.
// A value kept as its stream form is delivered into every usual C type exactly as its value object is, and a row's
// forms in one pass exactly as each form alone. Each page is read again through read windows cut where the input
// says, each followed by bytes that are not the stream's, its runs of rows copied or taken where they lie: it ends
// as the page read whole does and holds the same rows. The second page takes short values only: longer texts and
// bytes are passed over, in step, wherever the windows cut them.
#include "corvel/kernel/VErrorContext.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/handles/CHEnvironment.h"
#include "driver/result/CResultCache.h"

#include "tests/support/PieceStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// The SQL types of the server's type names: every value class a row carries.
constexpr Eodbc3Type kTypes[] = {eODBC_BIT,
                                 eODBC_TINYINT,
                                 eODBC_SMALLINT,
                                 eODBC_INTEGER,
                                 eODBC_BIGINT,
                                 eODBC_REAL,
                                 eODBC_DOUBLE,
                                 eODBC_TYPE_DATE,
                                 eODBC_TYPE_TIMESTAMP,
                                 eODBC_TYPE_TIME,
                                 eODBC_INTERVAL_DAY_TO_SECOND,
                                 eODBC_WCHAR,
                                 eODBC_CHAR,
                                 eODBC_BINARY,
                                 eODBC_GUID};

/// The C types a form is delivered into.
constexpr Eodbc3Type kCTypes[] = {eODBC_TINYINT, eODBC_SMALLINT, eODBC_INTEGER, eODBC_BIGINT,         eODBC_REAL,
                                  eODBC_DOUBLE,  eODBC_CHAR,     eODBC_WCHAR,   eODBC_TYPE_TIMESTAMP, eODBC_TYPE_DATE};

/// One delivery: taken or not, the total length and the buffer.
struct Delivery {
    bool fTaken = false;
    int32_t fTotal = 0;
    unsigned char fBytes[256];
};

/// The cell's form delivered into each C type, then its value object: the same outcome, bytes and length, but
/// for a decimal's number, which only the object gives.
void CheckFormDelivery(CResultCache& cache, int64_t row, int32_t column) {
    ERowForm kind = ERowForm::eNone;
    const uint8_t* form = cache.GetRowForms(row).Get(column, &kind);
    if (form == nullptr)
        return;
    Delivery fromForm[std::size(kCTypes)];
    for (size_t i = 0; i < std::size(kCTypes); ++i) {
        std::memset(fromForm[i].fBytes, 0xA5, sizeof fromForm[i].fBytes);
        fromForm[i].fTaken = CSQLParser::FormDeliveryOf(kind)(form, kCTypes[i], corv::VTC_UTF8, fromForm[i].fBytes,
                                                              sizeof fromForm[i].fBytes, &fromForm[i].fTotal);
    }
    const corv::VValueSingle* value = nullptr;
    if (!cache.GetValue(row, column, &value) || cache.GetRowForms(row).Get(column, &kind) != nullptr)
        std::abort();
    for (size_t i = 0; i < std::size(kCTypes); ++i) {
        Delivery fromValue;
        std::memset(fromValue.fBytes, 0xA5, sizeof fromValue.fBytes);
        fromValue.fTaken =
            value != nullptr && CSQLParser::DeliverDirect(*value, kCTypes[i], corv::VTC_UTF8, fromValue.fBytes,
                                                          sizeof fromValue.fBytes, &fromValue.fTotal);
        const bool numberOfDecimal =
            kind == ERowForm::eDecimal && (kCTypes[i] == eODBC_REAL || kCTypes[i] == eODBC_DOUBLE);
        if (fromForm[i].fTaken && (!fromValue.fTaken || fromForm[i].fTotal != fromValue.fTotal ||
                                   std::memcmp(fromForm[i].fBytes, fromValue.fBytes, sizeof fromValue.fBytes) != 0))
            std::abort();
        if (!fromForm[i].fTaken && fromValue.fTaken && !numberOfDecimal)
            std::abort();
    }
}

/// The delivery of a row's forms in one pass into each C type gives each cell what its form's own delivery gives:
/// the same bytes and the length without the terminator, or the cell left over with nothing written.
void CheckRowDelivery(CResultCache& cache, int64_t row, size_t width) {
    const CResultCache::RowForms forms = cache.GetRowForms(row);
    for (const Eodbc3Type cType : kCTypes) {
        const int64_t unit = cType == eODBC_CHAR ? 1 : cType == eODBC_WCHAR ? int64_t(sizeof(wchar_t)) : 0;
        std::vector<Delivery> alone(width);
        std::vector<Delivery> inPass(width);
        std::vector<SQLLEN> lengths(width, -7);
        std::vector<CSQLParser::FormTarget> targets(width);
        for (size_t c = 0; c < width; ++c) {
            std::memset(alone[c].fBytes, 0xA5, sizeof alone[c].fBytes);
            std::memset(inPass[c].fBytes, 0xA5, sizeof inPass[c].fBytes);
            targets[c].fColumn = int32_t(c);
            targets[c].fCType = cType;
            targets[c].fSize = sizeof inPass[c].fBytes;
            targets[c].fUnit = unit;
            targets[c].fData = reinterpret_cast<char*>(inPass[c].fBytes);
            targets[c].fOctetLength = &lengths[c];
            targets[c].fIndicator = nullptr;
            ERowForm kind = ERowForm::eNone;
            const uint8_t* form = forms.Get(int32_t(c), &kind);
            alone[c].fTaken =
                form != nullptr && CSQLParser::FormDeliveryOf(kind)(form, cType, corv::VTC_UTF8, alone[c].fBytes,
                                                                    sizeof alone[c].fBytes, &alone[c].fTotal);
        }
        const uint64_t left = CSQLParser::DeliverRowForms(forms.fCells, forms.fKinds, forms.fWidth, targets.data(),
                                                          width, corv::VTC_UTF8, 0);
        for (size_t c = 0; c < width; ++c) {
            const bool taken = (left >> c & 1) == 0;
            if (taken != alone[c].fTaken ||
                std::memcmp(inPass[c].fBytes, alone[c].fBytes, sizeof alone[c].fBytes) != 0 ||
                lengths[c] != (taken ? SQLLEN(alone[c].fTotal - unit) : SQLLEN(-7)))
                std::abort();
        }
    }
}

/// The deliveries of each held row's forms and its values (each form then read into its object).
void CheckRows(CResultCache& cache, size_t width, bool bookmark) {
    for (int32_t row = 0; row < cache.GetRowCount(); ++row) {
        CheckRowDelivery(cache, cache.GetBase() + row, width);
        for (int32_t column = 0; column < int32_t(width); ++column) {
            CheckFormDelivery(cache, cache.GetBase() + row, column);
            const corv::VValueSingle* value = nullptr;
            if (cache.GetValue(cache.GetBase() + row, column, &value) && value != nullptr)
                (void)value->GetValueInfo();
            // The bookmark the cache makes, when the server sends none, is the row's index.
            if (!bookmark && column == 0 && (value == nullptr || value->GetLong8() != cache.GetBase() + row))
                std::abort();
        }
    }
}

/// A cell's value as its kind and stream form; empty for SQL NULL, "?" when memory failed.
std::string CellOf(CResultCache& cache, int64_t row, int32_t column) {
    const corv::VValueSingle* value = nullptr;
    if (!cache.GetValue(row, column, &value))
        return "?";
    if (value == nullptr)
        return std::string();
    corv::VPtrStream form;
    if (form.OpenWriting() != corv::VE_OK)
        std::abort();
    // A memory stream keeps the first error of the writes, which closing answers.
    (void)form.Put(uint16_t(value->GetValueInfo()->GetKind()));
    (void)value->WriteToStream(&form, 0);
    if (form.CloseWriting() != corv::VE_OK)
        std::abort();
    const auto* bytes = static_cast<const char*>(form.GetDataPtr());
    return std::string(bytes, bytes + form.GetSize());
}

/// The page read through windows holds what the page read whole holds: its rows, their statuses, error cells and
/// values, the longest lengths and the bytes taken.
void CheckSamePage(CResultCache& whole, CResultCache& windowed, size_t width) {
    if (windowed.GetBase() != whole.GetBase() || windowed.GetRowCount() != whole.GetRowCount() ||
        windowed.GetPageBytes() != whole.GetPageBytes())
        std::abort();
    for (int32_t column = 0; column < int32_t(width); ++column) {
        if (windowed.GetLongestLength(column) != whole.GetLongestLength(column))
            std::abort();
    }
    for (int64_t row = whole.GetBase(); row < whole.GetBase() + whole.GetRowCount(); ++row) {
        if (windowed.GetRowStatus(row) != whole.GetRowStatus(row))
            std::abort();
        const std::vector<CResultCache::ErrorCell> cells = whole.GetErrorCells(row);
        const std::vector<CResultCache::ErrorCell> windowedCells = windowed.GetErrorCells(row);
        if (!std::equal(cells.begin(), cells.end(), windowedCells.begin(), windowedCells.end(),
                        [](const CResultCache::ErrorCell& a, const CResultCache::ErrorCell& b) {
                            return a.fColumn == b.fColumn && a.fCode == b.fCode && a.fLength == b.fLength;
                        }))
            std::abort();
        for (int32_t column = 0; column < int32_t(width); ++column) {
            if (CellOf(windowed, row, column) != CellOf(whole, row, column))
                std::abort();
        }
    }
}

/// The library runs for the whole fuzz run, as for a host with one environment.
CHEnvironment* sEnvironment = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sEnvironment = new CHEnvironment;
    std::atexit([] { delete sEnvironment; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 1 << 16)
        return 0;
    // A malformed value raises its error on the task's stack; nobody reads it here.
    const corv::StErrorContextInstaller errors(false, true);
    // Byte 0: the column count (1 to 8), whether the runs of the windows are taken where they lie (bit 3), how many
    // window bytes follow the types (bits 4 to 6) and whether the server sends the bookmark (bit 7); bytes 1 to 2:
    // the row count asked, up to 65535; then one byte per column picks its type. Of the window bytes, the first
    // says how many of the row stream's first bytes follow each window in its block, and the others, in turn and
    // again, how many bytes each window holds (1 to 256); without them a window holds the rest of the stream. The
    // rest is the row stream.
    const size_t columns = size_t(data[0] & 0x07) + 1;
    const bool inPlaceRuns = (data[0] & 0x08) != 0;
    const size_t windowBytes = size_t(data[0] >> 4 & 0x07);
    const bool bookmark = (data[0] & 0x80) != 0;
    const int32_t rows = int32_t(data[1]) | int32_t(data[2]) << 8;
    if (size < 3 + columns + windowBytes)
        return 0;
    std::vector<Eodbc3Type> types;
    for (size_t i = 0; i < columns; ++i)
        types.push_back(kTypes[data[3 + i] % std::size(kTypes)]);
    const uint8_t* const windowSpec = data + 3 + columns;
    const uint8_t* const stream = windowSpec + windowBytes;
    const auto length = uint32_t(size - 3 - columns - windowBytes);
    const std::vector<uint8_t> streamBytes(stream, stream + length);
    std::vector<uint8_t> foreign;
    if (windowBytes > 0)
        foreign.assign(stream, stream + std::min<size_t>(windowSpec[0], length));
    std::vector<size_t> cuts;
    for (size_t cut = 0, i = 0; windowBytes > 1; ++i) {
        cut += size_t(windowSpec[1 + i % (windowBytes - 1)]) + 1;
        if (cut >= length)
            break;
        cuts.push_back(cut);
    }

    CResultCache cache;
    cache.SetColumns(types, bookmark);
    CResultCache windowed;
    windowed.SetColumns(types, bookmark);
    for (int page = 0; page < 2; ++page) {
        // The second page takes values of at most 48 bytes: the longer texts and bytes are passed over.
        const int64_t maxReadLength = page == 0 ? int64_t(1) << 20 : 48;
        corv::VConstPtrStream bytes(stream, length);
        bytes.SetMaxReadLength(maxReadLength);
        if (bytes.OpenReading() != corv::VE_OK)
            return 0;
        int32_t stopCode = 0;
        const CResultCache::EPageEnd end = cache.ReadPage(bytes, page * rows, rows, &stopCode);
        // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
        (void)bytes.CloseReading();
        // A page is whole or nothing.
        if ((end == CResultCache::eComplete) != (cache.GetRowCount() == rows))
            std::abort();

        corv::test::PieceStream pieces(streamBytes, cuts, foreign);
        pieces.SetMaxReadLength(maxReadLength);
        if (pieces.OpenReading() != corv::VE_OK)
            std::abort();
        WindowTaker taker;
        if (inPlaceRuns) {
            taker.fTake = corv::test::PieceStream::Take;
            taker.fContext = &pieces;
        }
        int32_t windowedStopCode = 0;
        if (windowed.ReadPage(pieces, page * rows, rows, &windowedStopCode, taker) != end ||
            windowedStopCode != stopCode)
            std::abort();
        // The stream holds its own first error, as above.
        (void)pieces.CloseReading();

        CheckRows(cache, columns + 1, bookmark);
        CheckRows(windowed, columns + 1, bookmark);
        CheckSamePage(cache, windowed, columns + 1);
    }
    return 0;
}
