// The client-side cache of result rows, and the reading of the server's row stream into it.
#include "driver/CResultCache.h"

#include "corvel/text/VString.h"
#include "corvel/values/VBlob.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VValueSingle.h"

#include <algorithm>
#include <new>

using corv::VValueSingle;

namespace {

/// The status bytes of the row stream.
constexpr uint8_t kStatusNull = '0';
constexpr uint8_t kStatusValue = '1';
constexpr uint8_t kStatusError = '2';
constexpr uint8_t kStatusStop = 0xFF;

} // namespace

CResultCache::~CResultCache() { Flush(); }

void CResultCache::SetColumns(const std::vector<Eodbc3Type>& types, bool serverSendsBookmark) {
    Flush();
    fTypes.assign(1, eODBC_INTEGER);
    fTypes.insert(fTypes.end(), types.begin(), types.end());
    fFirstColumnRead = serverSendsBookmark ? 0 : 1;
    fLongest.assign(fTypes.size(), -1);
}

void CResultCache::Flush() {
    _DeleteRowsFrom(0);
    fStatus.clear();
    fStatus.shrink_to_fit();
    fCount = 0;
    fBase = 0;
}

void CResultCache::_DeleteRowsFrom(size_t from) {
    for (size_t i = from; i < fRows.size(); ++i) {
        for (VValueSingle* value : fRows[i])
            delete value;
    }
    fRows.resize(std::min(from, fRows.size()));
    if (from == 0)
        fRows.shrink_to_fit();
}

bool CResultCache::_PrepareRow(size_t index, int32_t rowIndex) {
    try {
        if (index == fRows.size())
            fRows.emplace_back();
        if (index == fStatus.size())
            fStatus.push_back(SQL_ROW_SUCCESS);
        CRow& row = fRows[index];
        // A row kept from an earlier page of another width (a local row) is made again.
        if (row.size() != fTypes.size()) {
            for (VValueSingle* value : row)
                delete value;
            row.assign(fTypes.size(), nullptr);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    fStatus[index] = SQL_ROW_SUCCESS;
    if (fFirstColumnRead == 1) {
        // The driver makes the bookmark of a result the server does not send it for: the row's index.
        CRow& row = fRows[index];
        if (row[0] == nullptr)
            row[0] = new (std::nothrow) corv::VLong(rowIndex);
        else
            row[0]->FromLong(rowIndex);
        if (row[0] == nullptr)
            return false;
    }
    return true;
}

CResultCache::EPageEnd CResultCache::_ReadColumn(corv::VStream& stream, CRow& row, size_t index, int32_t column,
                                                 int32_t* outStopCode) {
    VValueSingle*& cell = row[size_t(column)];
    uint8_t status = 0;
    if (stream.Get(status) != corv::VE_OK)
        return eStatusUnreadable;
    switch (status) {
    case kStatusValue: {
        const Eodbc3Type type = fTypes[size_t(column)];
        if (cell == nullptr) {
            cell = ODBCParsing::CreateVValue(type);
            if (cell == nullptr)
                return eValueUnreadable;
        }
        if (cell->IsNull())
            cell->SetNull(false);
        if (cell->ReadFromStream(&stream, 0) != corv::VE_OK)
            return eValueUnreadable;
        int64_t length = -1;
        if (type == eODBC_CHAR || type == eODBC_WCHAR)
            length = int64_t(static_cast<const corv::VString*>(cell)->GetLength()) * 4 + 4;
        else if (type == eODBC_BINARY)
            length = int64_t(static_cast<const corv::VBlob*>(cell)->GetSize());
        else if (type == eODBC_TYPE_DATE && static_cast<const corv::VTime*>(cell)->GetStamp() == 0)
            cell->SetNull(true); // the zero date of a date column is no date
        if (length > fLongest[size_t(column)])
            fLongest[size_t(column)] = length;
        return eComplete;
    }
    case kStatusNull:
        if (cell != nullptr)
            cell->SetNull(true);
        return eComplete;
    case kStatusError: {
        // The server could not give this value: it is NULL and the row an error row; the code is not reported.
        int32_t code = 0;
        if (stream.Get(code) != corv::VE_OK)
            return eValueUnreadable;
        fStatus[index] = SQL_ROW_ERROR;
        if (cell != nullptr)
            cell->SetNull(true);
        return eComplete;
    }
    case kStatusStop: {
        int32_t code = 0;
        stream.Get(code);
        *outStopCode = code;
        return eStopped;
    }
    default:
        return eInvalidStatus;
    }
}

CResultCache::EPageEnd CResultCache::ReadPage(corv::VStream& stream, int32_t first, int32_t count,
                                              int32_t* outStopCode) {
    *outStopCode = 0;
    fCount = 0;
    fBase = first;
    std::fill(fLongest.begin(), fLongest.end(), -1);
    if (fTypes.empty())
        fTypes.assign(1, eODBC_INTEGER);
    const int32_t lastColumn = int32_t(fTypes.size()) - 1;
    for (int32_t i = 0; i < count; ++i) {
        const auto index = size_t(i);
        if (!_PrepareRow(index, first + i)) {
            fCount = 0;
            return eValueUnreadable;
        }
        CRow& row = fRows[index];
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
    // Rows beyond this page are kept for the next one only up to its size: a page far larger than the others
    // does not hold its memory for the rest of the result.
    if (fRows.size() > fCount * 2 + 16)
        _DeleteRowsFrom(fCount);
    return eComplete;
}

bool CResultCache::AppendRow(CRow* row) {
    try {
        // Rows kept for reuse after the rows held make room for it.
        _DeleteRowsFrom(fCount);
        fRows.push_back(std::move(*row));
        fStatus.resize(fRows.size(), SQL_ROW_SUCCESS);
        fStatus[fRows.size() - 1] = SQL_ROW_SUCCESS;
        fCount = fRows.size();
    } catch (const std::bad_alloc&) {
        for (VValueSingle* value : *row)
            delete value;
        delete row;
        return false;
    }
    delete row;
    return true;
}
