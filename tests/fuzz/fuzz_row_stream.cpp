// Fuzz target: arbitrary bytes read as the row stream of a page, for columns of every type the server names,
// by the result cache's reader; a second page read into the same cache reuses the rows of the first. No crash,
// and memory bounded by the bytes given: a count of rows far above what the bytes hold allocates nothing ahead.
// A value kept as its stream form is delivered into every usual C type exactly as its value object is, and a row's
// forms in one pass exactly as each form alone.
#include "corvel/kernel/VErrorContext.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/CSQLParser.h"
#include "driver/handles/CHEnvironment.h"
#include "driver/result/CResultCache.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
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
    // Byte 0: the column count (1 to 8) and whether the server sends the bookmark; bytes 1 to 2: the row count
    // asked, up to 65535; then one byte per column picks its type; the rest is the row stream.
    const size_t columns = size_t(data[0] & 0x07) + 1;
    const bool bookmark = (data[0] & 0x80) != 0;
    const int32_t rows = int32_t(data[1]) | int32_t(data[2]) << 8;
    if (size < 3 + columns)
        return 0;
    std::vector<Eodbc3Type> types;
    for (size_t i = 0; i < columns; ++i)
        types.push_back(kTypes[data[3 + i] % std::size(kTypes)]);
    const uint8_t* stream = data + 3 + columns;
    const auto length = uint32_t(size - 3 - columns);

    CResultCache cache;
    cache.SetColumns(types, bookmark);
    for (int page = 0; page < 2; ++page) {
        corv::VConstPtrStream bytes(stream, length);
        if (bytes.OpenReading() != corv::VE_OK)
            return 0;
        int32_t stopCode = 0;
        const CResultCache::EPageEnd end = cache.ReadPage(bytes, page * rows, rows, &stopCode);
        // The stream of the fuzzer's bytes holds its own first error; closing it tells nothing more.
        (void)bytes.CloseReading();
        // A page is whole or nothing.
        if ((end == CResultCache::eComplete) != (cache.GetRowCount() == rows))
            std::abort();
        for (int32_t row = 0; row < cache.GetRowCount(); ++row) {
            CheckRowDelivery(cache, cache.GetBase() + row, columns + 1);
            for (int32_t column = 0; column <= int32_t(columns); ++column) {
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
    return 0;
}
