// The client-side cache of result rows, and the reading of the server's row stream into it.
#include "driver/result/CResultCache.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include "driver/convert/ValueStatus.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

using corv::VValueSingle;

namespace {

/// The length GetLongestLength counts for a value of a column of the SQL type: 4 bytes a UTF-16 unit of a text and
/// 4 for its terminator, the bytes of bytes; -1 for any other type.
int64_t CountedLength(const VValueSingle& cell, Eodbc3Type type) {
    if (ODBCParsing::IsTextType(type))
        return int64_t(static_cast<const corv::VString&>(cell).GetLength()) * 4 + 4;
    if (type == eODBC_BINARY)
        return int64_t(static_cast<const corv::VBlob&>(cell).GetSize());
    return -1;
}

} // namespace

CResultCache::~CResultCache() { Flush(); }

void CResultCache::SetColumns(const std::vector<Eodbc3Type>& types, bool serverSendsBookmark) {
    Flush();
    fTypes.assign(1, eODBC_INTEGER);
    fTypes.insert(fTypes.end(), types.begin(), types.end());
    fFirstColumnRead = serverSendsBookmark ? 0 : 1;
    fLongest.assign(fTypes.size(), -1);
    _DescribeForms();
}

void CResultCache::_DescribeForms() {
    fForms.clear();
    for (const Eodbc3Type type : fTypes)
        fForms.push_back(RowFormOf(type));
    // The bookmark the driver makes is an object.
    if (fFirstColumnRead == 1 && !fForms.empty())
        fForms[0] = ERowForm::eNone;
    fFixedSizes.clear();
    for (const ERowForm form : fForms)
        fFixedSizes.push_back(uint8_t(FixedRowFormSize(form)));
}

void CResultCache::Flush() {
    _DeleteRowsFrom(0);
    fStatus.clear();
    fStatus.shrink_to_fit();
    fErrorCells.clear();
    fErrorCells.shrink_to_fit();
    fCells.clear();
    fCells.shrink_to_fit();
    _FreeChunks();
    fChunks.shrink_to_fit();
    fPageBytes = 0;
    fCount = 0;
    fPageRows = 0;
    fBase = 0;
}

void CResultCache::_DeleteRowsFrom(size_t from) {
    fRows.resize(std::min(from, fRows.size()));
    if (from == 0)
        fRows.shrink_to_fit();
}

void CResultCache::_FreeChunks() {
    for (void* chunk : fChunks)
        std::free(chunk);
    fChunks.clear();
}

void CResultCache::_PrepareRow(size_t index) {
    // A row kept from an earlier page of another width (a local row) is emptied: a page's row has its objects only
    // once one of its values needs one (_ObjectsOf).
    if (index == fRows.size())
        fRows.emplace_back();
    else if (fRows[index].size() != fTypes.size())
        fRows[index].clear();
    if (index == fStatus.size())
        fStatus.push_back(SQL_ROW_SUCCESS);
    // The cells grow by as many rows as they hold, so that a growing page resizes them now and then, not each row.
    const size_t width = fForms.size();
    if (fCells.size() < (index + 1) * width)
        fCells.resize(std::max((index + 1) * width, 2 * fCells.size()), nullptr);
    fStatus[index] = SQL_ROW_SUCCESS;
}

inline size_t CResultCache::_ScanRow(size_t index, const uint8_t* start, const uint8_t* end, int64_t maxReadLength) {
    const size_t width = fForms.size();
    const uint8_t** const cells = _CellsOf(index);
    const ERowForm* const forms = fForms.data();
    const uint8_t* const fixedSizes = fFixedSizes.data();
    // Not a row of kept forms and NULLs, or not whole in the bytes: it is read cell by cell (which makes each value
    // what the stream says), and keeps no form.
    auto refuse = [cells, width] {
        std::fill_n(cells, width, nullptr);
        return size_t(0);
    };
    // The bookmark the driver makes is an object.
    if (fFirstColumnRead == 1)
        cells[0] = nullptr;
    // p stays within the bytes: a form is taken only when they hold all of it.
    const uint8_t* p = start;
    for (size_t column = size_t(fFirstColumnRead); column < width; ++column) {
        if (p == end)
            return refuse();
        const uint8_t status = *p++;
        if (status == ValueStatus::kValue) {
            uint32_t size = fixedSizes[column];
            if (size != 0) {
                if (end - p < int64_t(size))
                    return refuse();
            } else {
                const ERowForm form = forms[column];
                int64_t units = 0;
                size = MeasureRowForm(form, p, end - p, maxReadLength, &units);
                if (size == 0)
                    return refuse();
                if (form == ERowForm::eText && units * 4 + 4 > fLongest[column])
                    fLongest[column] = units * 4 + 4;
            }
            cells[column] = p;
            p += size;
        } else if (status == ValueStatus::kNull) {
            _ForgetObject(index, column);
            cells[column] = nullptr;
        } else {
            return refuse();
        }
    }
    return size_t(p - start);
}

bool CResultCache::_TakeRun(corv::VStream& stream, const uint8_t* start, size_t length, size_t firstRow, size_t endRow,
                            const WindowTaker& taker) {
    if (length == 0)
        return true;
    // Room for the chunk first, so that the bytes taken are always kept.
    fChunks.reserve(fChunks.size() + 1);
    if (taker.fTake != nullptr) {
        if (void* block = taker.fTake(taker.fContext, uint32_t(length))) {
            fChunks.push_back(block);
            return true;
        }
    }
    auto* chunk = static_cast<uint8_t*>(std::malloc(length));
    if (chunk == nullptr)
        throw std::bad_alloc();
    fChunks.push_back(chunk);
    // The run lies in the read window, which a stream in error has closed: reading it cannot fail.
    if (stream.GetData(chunk, uint32_t(length)) != corv::VE_OK)
        return false;
    // The cells of the run point at their forms in the copy.
    const uint8_t** cell = _CellsOf(firstRow);
    const uint8_t** const cellsEnd = _CellsOf(endRow);
    for (; cell != cellsEnd; ++cell) {
        if (*cell != nullptr)
            *cell = chunk + (*cell - start);
    }
    return true;
}

CRow& CResultCache::_ObjectsOf(size_t index) {
    CRow& row = fRows[index];
    if (row.empty())
        row.resize(fTypes.size());
    return row;
}

void CResultCache::_ForgetObject(size_t index, size_t column) {
    // The value an earlier page left in the row's object is not this row's.
    const CRow& row = fRows[index];
    if (column < row.size() && row[column] != nullptr)
        row[column]->SetNull(true);
}

bool CResultCache::GetValue(int64_t rowIndex, int32_t column, const VValueSingle** outValue) {
    *outValue = nullptr;
    const auto index = size_t(rowIndex - fBase);
    // A page's row has a value for each column, its objects made when the first is needed.
    CRow* objects = &fRows[index];
    if (index < fPageRows) {
        try {
            objects = &_ObjectsOf(index);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    CRow& row = *objects;
    if (size_t(column) >= row.size())
        return true;
    std::unique_ptr<VValueSingle>& value = row[size_t(column)];
    if (column == 0 && fFirstColumnRead == 1 && index < fPageRows) {
        // The driver makes the bookmark of a page's row when the server does not send it: the row's index.
        if (value == nullptr)
            value = std::make_unique<corv::VLong>(int32_t(rowIndex));
        else
            value->FromLong(int32_t(rowIndex));
    } else if (size_t(column) < fForms.size()) {
        const uint8_t*& cell = _CellsOf(index)[column];
        if (cell != nullptr) {
            // The kept form becomes the row's object, as reading the page would have made it.
            if (value == nullptr)
                value.reset(ODBCParsing::CreateVValue(fTypes[size_t(column)]));
            if (value == nullptr)
                return false;
            // The form was measured within the bytes at hand when the page was read: its size is that again.
            int64_t units = 0;
            const uint32_t size = MeasureRowForm(fForms[size_t(column)], cell, INT32_MAX, INT32_MAX, &units);
            corv::VConstPtrStream stream(cell, size);
            value->SetNull(false);
            if (stream.OpenReading() != corv::VE_OK || value->ReadFromStream(&stream, 0) != corv::VE_OK)
                value->SetNull(true);
            // A stream over memory has nothing to give back when it closes.
            (void)stream.CloseReading();
            cell = nullptr;
        }
    }
    if (value != nullptr && !value->IsNull())
        *outValue = value.get();
    return true;
}

CResultCache::EPageEnd CResultCache::_ReadColumn(corv::VStream& stream, CRow& row, size_t index, int32_t column,
                                                 int32_t* outStopCode) {
    std::unique_ptr<VValueSingle>& cell = row[size_t(column)];
    uint8_t status = 0;
    if (stream.Get(status) != corv::VE_OK)
        return eStatusUnreadable;
    switch (status) {
    case ValueStatus::kValue: {
        const Eodbc3Type type = fTypes[size_t(column)];
        if (cell == nullptr) {
            cell.reset(ODBCParsing::CreateVValue(type));
            if (cell == nullptr)
                return eValueUnreadable;
        }
        if (cell->IsNull())
            cell->SetNull(false);
        if (ODBCParsing::IsTextOrBytesType(type)) {
            bool passedOver = false;
            if (!_ReadTextOrBytes(stream, *cell, type, index, column, &passedOver))
                return eValueUnreadable;
            if (passedOver)
                return eComplete;
        } else if (cell->ReadFromStream(&stream, 0) != corv::VE_OK) {
            return eValueUnreadable;
        }
        const int64_t length = CountedLength(*cell, type);
        if (type == eODBC_TYPE_TIMESTAMP && static_cast<const corv::VTime&>(*cell).GetStamp() == 0)
            cell->SetNull(true); // the zero time of the server's time columns (timestamps) is no date
        if (length > fLongest[size_t(column)])
            fLongest[size_t(column)] = length;
        return eComplete;
    }
    case ValueStatus::kNull:
        if (cell != nullptr)
            cell->SetNull(true);
        return eComplete;
    case ValueStatus::kError: {
        // The server could not give this value: it is NULL, the row an error row, and the cell's code is kept for
        // the row's diagnostics.
        int32_t code = 0;
        if (stream.Get(code) != corv::VE_OK)
            return eValueUnreadable;
        fErrorCells.push_back(RowErrorCell{index, ErrorCell{column, code}});
        fStatus[index] = SQL_ROW_ERROR;
        if (cell != nullptr)
            cell->SetNull(true);
        return eComplete;
    }
    case ValueStatus::kStop: {
        int32_t code = 0;
        // A code that cannot be read stays 0, the stop without a code.
        (void)stream.Get(code);
        *outStopCode = code;
        return eStopped;
    }
    default:
        return eInvalidStatus;
    }
}

bool CResultCache::_ReadTextOrBytes(corv::VStream& stream, VValueSingle& cell, Eodbc3Type type, size_t index,
                                    int32_t column, bool* outPassedOver) {
    // The length first: the bytes of the current forms that follow it, a text's units (minus their count) two
    // bytes each, a blob's bytes. The value reads the rest of its form, whatever it is, after it.
    int32_t n = 0;
    if (stream.Get(n) != corv::VE_OK)
        return false;
    const bool text = ODBCParsing::IsTextType(type);
    int64_t bytes = -1;
    if (text && n < 0 && n != INT32_MIN)
        bytes = -int64_t(n) * 2;
    else if (!text && n >= 0)
        bytes = n;
    if (bytes > stream.GetMaxReadLength()) {
        if (stream.SkipData(bytes) != corv::VE_OK)
            return false;
        fErrorCells.push_back(RowErrorCell{index, ErrorCell{column, 0, bytes}});
        fStatus[index] = SQL_ROW_ERROR;
        cell.SetNull(true);
        *outPassedOver = true;
        return true;
    }
    const corv::VError read = text ? static_cast<corv::VString&>(cell).ReadFromStreamAfterLength(&stream, n)
                                   : static_cast<corv::VBlobWithPtr&>(cell).ReadFromStreamAfterLength(&stream, n);
    return read == corv::VE_OK;
}

CResultCache::EPageEnd CResultCache::ReadPage(corv::VStream& stream, int32_t first, int32_t count, int32_t* outStopCode,
                                              const WindowTaker& taker) {
    // A memory failure ends the page as a value that could not be read, as a broken stream ends it: the reader of
    // the page then empties the cache and resynchronises the reply stream, which an exception would leave half read
    // for the connection's next request.
    try {
        return _ReadPage(stream, first, count, outStopCode, taker);
    } catch (const std::bad_alloc&) {
        fCount = 0;
        fBase = 0;
        return eValueUnreadable;
    }
}

CResultCache::EPageEnd CResultCache::_ReadPage(corv::VStream& stream, int32_t first, int32_t count,
                                               int32_t* outStopCode, const WindowTaker& taker) {
    *outStopCode = 0;
    fCount = 0;
    fPageRows = 0;
    fErrorCells.clear();
    fBase = first;
    _FreeChunks();
    fPageBytes = 0;
    const int64_t start = stream.GetPos();
    std::fill(fLongest.begin(), fLongest.end(), -1);
    if (fTypes.empty()) {
        fTypes.assign(1, eODBC_INTEGER);
        _DescribeForms();
    }
    const int32_t lastColumn = int32_t(fTypes.size()) - 1;
    // The rows kept from the last page with a status and cells: those of this width are ready for this one as
    // they are.
    const size_t ready = std::min({fRows.size(), fStatus.size(), fCells.size() / fForms.size()});
    const size_t width = fTypes.size();
    // The rows whose bytes the read window holds are found there by one scan each, and the run of them is then
    // taken from the stream at once: their bytes, as the server sent them, become the page's (fChunks), and their
    // cells point at the forms there. A row that is not whole in the window, or has a cell the cache keeps as an
    // object, ends the run and is read cell by cell.
    const int64_t maxReadLength = stream.GetMaxReadLength();
    const uint8_t* window = nullptr;
    const uint8_t* windowEnd = nullptr;
    size_t run = 0;
    size_t runFirst = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto index = size_t(i);
        if (index < ready && (fRows[index].size() == width || fRows[index].empty())) {
            fStatus[index] = SQL_ROW_SUCCESS;
        } else {
            _PrepareRow(index);
        }
        CRow& row = fRows[index];
        if (window == nullptr) {
            int64_t available = 0;
            window = stream.PeekReadWindow(&available);
            // A run is taken in one read, of a 32-bit count: the window is scanned that far at most.
            windowEnd = window != nullptr ? window + std::min<int64_t>(available, UINT32_MAX) : nullptr;
            run = 0;
            runFirst = index;
        }
        if (window != nullptr) {
            const size_t length = _ScanRow(index, window + run, windowEnd, maxReadLength);
            if (length != 0) {
                run += length;
                fCount = index + 1;
                continue;
            }
        } else {
            std::fill_n(_CellsOf(index), fForms.size(), nullptr);
        }
        if (!_TakeRun(stream, window, run, runFirst, index, taker)) {
            fCount = 0;
            fBase = 0;
            return eValueUnreadable;
        }
        window = nullptr;
        run = 0;
        _ObjectsOf(index);
        for (int32_t column = fFirstColumnRead; column <= lastColumn; ++column) {
            const EPageEnd end = _ReadColumn(stream, row, index, column, outStopCode);
            if (end != eComplete) {
                fCount = 0;
                fBase = 0;
                return end;
            }
        }
        fCount = index + 1;
    }
    if (!_TakeRun(stream, window, run, runFirst, fCount, taker)) {
        fCount = 0;
        fBase = 0;
        return eValueUnreadable;
    }
    fPageRows = fCount;
    fPageBytes = std::max<int64_t>(0, stream.GetPos() - start);
    // Rows beyond this page are kept for the next one only up to its size: a page far larger than the others
    // does not hold its memory for the rest of the result.
    if (fRows.size() > fCount * 2 + 16)
        _DeleteRowsFrom(fCount);
    return eComplete;
}

std::vector<CResultCache::ErrorCell> CResultCache::GetErrorCells(int64_t rowIndex) const {
    const auto index = size_t(rowIndex - fBase);
    std::vector<ErrorCell> cells;
    if (fStatus[index] != SQL_ROW_ERROR)
        return cells;
    // The page's error cells are in the order read, that of the rows.
    auto at = std::lower_bound(fErrorCells.begin(), fErrorCells.end(), index,
                               [](const RowErrorCell& cell, size_t wanted) { return cell.fIndex < wanted; });
    for (; at != fErrorCells.end() && at->fIndex == index; ++at)
        cells.push_back(at->fCell);
    return cells;
}

bool CResultCache::AppendRow(CRow&& row) {
    // The row's maker hands over rows one by one and keeps the others until then: a failure is answered here, so
    // that no row is lost on the way.
    try {
        // Rows kept for reuse after the rows held make room for it. The room for the row's status and cells
        // comes first: once the row is in, nothing can fail.
        _DeleteRowsFrom(fCount);
        fStatus.resize(fRows.size() + 1, SQL_ROW_SUCCESS);
        fStatus[fRows.size()] = SQL_ROW_SUCCESS;
        fCells.resize((fRows.size() + 1) * fForms.size(), nullptr);
        fRows.push_back(std::move(row));
        fCount = fRows.size();
        // Its texts and bytes count in the longest lengths (reading them allocates nothing).
        const CRow& appended = fRows.back();
        const size_t columns = std::min({appended.size(), fTypes.size(), fLongest.size()});
        for (size_t column = 1; column < columns; ++column) {
            const VValueSingle* cell = appended[column].get();
            const Eodbc3Type type = fTypes[column];
            const corv::ValueKind kind = ODBCParsing::IsTextType(type) ? corv::VK_STRING : corv::VK_BLOB;
            if (cell != nullptr && !cell->IsNull() && cell->GetValueInfo()->GetKind() == kind)
                fLongest[column] = std::max(fLongest[column], CountedLength(*cell, type));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
