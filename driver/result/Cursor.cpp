// The row side of a statement: the result cache, the cursor's position and its moves, the targets of a fetch, the
// pieces of SQLGetData, and the one delivery of a cached value into an application's buffer.
#include "driver/result/Cursor.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/values/VValueSingle.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

using corv::VValueSingle;

namespace {

using cursor_internal::Advanced;
using cursor_internal::TerminatorOf;

/// The most bytes of the server's row stream a later page of a forward scan grows to: a long scan makes few round
/// trips while the cache holds a bounded amount, whatever the size of the result.
constexpr int64_t kForwardPageBytes = int64_t(1) << 19;

/// The rows of the next page of a forward scan, after a page of `heldRows` rows that took `heldBytes` of the stream:
/// twice as many, as far as rows of the same size stay within kForwardPageBytes; never fewer than the first page's
/// `firstPageRows`. Without the bytes of the last page, the first page's size.
int64_t ForwardPageRows(int64_t heldRows, int64_t heldBytes, int64_t firstPageRows) {
    if (heldRows <= 0 || heldBytes <= 0)
        return firstPageRows;
    const int64_t rowBytes = std::max<int64_t>(1, heldBytes / heldRows);
    return std::max(firstPageRows, std::min(heldRows * 2, kForwardPageBytes / rowBytes));
}

} // namespace

Cursor::~Cursor() { FreeDynamicBlocks(); }

// ---- The result ----------------------------------------------------------------------------------------------

void Cursor::FlushCache() {
    fCache.Flush();
    ForgetPieces();
    fPieceSource.reset();
}

int64_t Cursor::GetPageRows(int32_t first) const {
    const int64_t held = fCache.GetRowCount();
    const bool forward = held > 0 && int64_t(first) == int64_t(fCache.GetBase()) + held;
    return forward ? ForwardPageRows(held, fCache.GetPageBytes(), fFirstPageRows) : fFirstPageRows;
}

// ---- The position --------------------------------------------------------------------------------------------

int64_t Cursor::_NextRowsetStart(int16_t orientation, int64_t offset, int64_t rowsetSize, int64_t lastRow,
                                 const int32_t* bookmark) {
    const int64_t afterEnd = lastRow + 1;
    const int64_t current = fRowsetStart;
    const bool beforeStart = current <= 0;
    const bool pastEnd = current > lastRow;
    auto firstWithWarning = [this]() {
        fReports.push_back(CursorReport{CursorReport::eRowsetInNoDataZone});
        return int64_t(1);
    };
    auto absolute = [&](int64_t k) -> int64_t {
        if (k < 0) {
            if (-k <= lastRow)
                return lastRow + k + 1;
            return -k > rowsetSize ? 0 : firstWithWarning();
        }
        if (k == 0)
            return 0;
        return k <= lastRow ? k : afterEnd;
    };
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // From within the result, NextRowsetStart moved on.
        return beforeStart ? 1 : afterEnd;
    case SQL_FETCH_FIRST:
        return 1;
    case SQL_FETCH_LAST:
        return rowsetSize <= lastRow ? lastRow - rowsetSize + 1 : 1;
    case SQL_FETCH_PRIOR:
        if (beforeStart || current == 1)
            return 0;
        if (pastEnd)
            return lastRow < rowsetSize ? firstWithWarning() : lastRow - rowsetSize + 1;
        return current > rowsetSize ? current - rowsetSize : firstWithWarning();
    case SQL_FETCH_ABSOLUTE:
        return absolute(offset);
    case SQL_FETCH_RELATIVE:
        if ((beforeStart && offset > 0) || (pastEnd && offset < 0))
            return absolute(offset);
        if (beforeStart)
            return 0;
        if (pastEnd)
            return afterEnd;
        if (current + offset < 1) {
            if (current == 1)
                return 0;
            return -offset > rowsetSize ? 0 : firstWithWarning();
        }
        return current + offset <= lastRow ? current + offset : afterEnd;
    case SQL_FETCH_BOOKMARK: {
        // The driver's bookmarks are 0-based row indexes.
        const int64_t row = bookmark != nullptr ? int64_t(*bookmark) + 1 + offset : current;
        return row < 1 ? 0 : (row > lastRow ? afterEnd : row);
    }
    default:
        return current;
    }
}

// ---- The targets ---------------------------------------------------------------------------------------------

bool Cursor::SetTargets(std::vector<TargetDesc>&& targets, const TargetsKey& key) {
    // The bound columns are worked out aside: a memory failure keeps the targets and the key held before.
    decltype(fBoundColumns) bound;
    for (size_t column = 0; column < targets.size(); ++column) {
        if (targets[column].fData != nullptr)
            bound.push_back(_BoundColumnOf(int32_t(column), targets[column]));
    }
    std::vector<CSQLParser::FormTarget> formTargets;
    for (const BoundColumn& column : bound) {
        CSQLParser::FormTarget target;
        target.fColumn = column.fColumn;
        target.fCType = column.fCType;
        target.fSize = column.fByteSize;
        target.fUnit = column.fUnit;
        target.fData = static_cast<char*>(column.fTarget->fData);
        target.fOctetLength = column.fTarget->fOctetLength;
        // An indicator that is the length's pointer receives the length alone.
        target.fIndicator =
            column.fTarget->fIndicator != column.fTarget->fOctetLength ? column.fTarget->fIndicator : nullptr;
        formTargets.push_back(target);
    }
    // Nothing below allocates; the bound columns point into the targets' block, which the move hands over.
    fTargets = std::move(targets);
    fBoundColumns = std::move(bound);
    fFormTargets = std::move(formTargets);
    fTargetsKey = key;
    return true;
}

void Cursor::ForgetDescriptor(const void* descriptor) {
    if (fTargetsKey.fARD == descriptor)
        fTargetsKey.fARD = nullptr;
    if (fTargetsKey.fIRD == descriptor)
        fTargetsKey.fIRD = nullptr;
    // A descriptor made later at the same address starts at the same generation: its targets are not these.
    for (GetDataTarget& kept : fGetDataTargets) {
        if (kept.fKey.fIRD == descriptor || kept.fKey.fARD == descriptor)
            kept.fKey = GetDataKey();
    }
}

void Cursor::SetGetDataTarget(int32_t column, const GetDataKey& key, const TargetDesc& target) {
    if (fGetDataTargets.size() <= size_t(column))
        fGetDataTargets.resize(size_t(column) + 1);
    GetDataTarget& kept = fGetDataTargets[size_t(column)];
    kept.fKey = key;
    kept.fTarget = target;
    kept.fTarget.fData = nullptr;
    kept.fTarget.fIndicator = nullptr;
    kept.fTarget.fOctetLength = nullptr;
    kept.fBound = _BoundColumnOf(column, kept.fTarget);
}

// ---- Delivery ------------------------------------------------------------------------------------------------

Cursor::EConverted Cursor::_Unavailable() {
    fReports.push_back(CursorReport{CursorReport::eNoInternalBuffer});
    return eUnavailable;
}

void Cursor::_ReportValue(CursorReport::EKind kind, int32_t column) {
    CursorReport report;
    report.fKind = kind;
    report.fRow = fFillRowNumber;
    report.fColumn = column;
    report.fOfSeveralRows = fFillOfSeveralRows;
    fReports.push_back(report);
}

void Cursor::_ReportConversion(CSQLParser::EConversion outcome, int32_t column) {
    _ReportValue(CursorReport::eConversion, column);
    fReports.back().fOutcome = outcome;
}

Cursor::EConverted Cursor::_ConvertColumn(const VValueSingle* value, const TargetDesc& given, int64_t row,
                                          int32_t column, const ConvertSettings& settings) {
    // The delivery has tried the direct ways: this is the general conversion, from the column's piece on.
    ClearGetDataOffsetIfNeeded(column);
    CSQLParser& parser = fParser;
    TargetDesc target = given;
    const Eodbc3Type cType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
    const int64_t bindOffset = settings.fBindOffset;
    auto* data = Advanced(static_cast<char*>(target.fData), bindOffset + row * target.fStride);
    SQLLEN* indicator = Advanced(target.fIndicator, bindOffset + row * target.fIndicatorStride);
    SQLLEN* octetLength = Advanced(target.fOctetLength, bindOffset + row * target.fIndicatorStride);
    const bool dynamic = settings.fDynamic;
    const int64_t unit = TerminatorOf(cType);
    int64_t byteSize = std::min<int64_t>(target.fByteSize, INT32_MAX);

    auto deliverNull = [&]() {
        if (cType == eODBC_CHAR && byteSize >= 2)
            data[0] = 0;
        else if (cType == eODBC_WCHAR && byteSize >= 5)
            std::memset(data, 0, sizeof(wchar_t));
        else if (dynamic && data != nullptr && unit == 0 && byteSize > 0)
            // The driver's own buffer holds no stale or unset bytes where the value is NULL.
            std::memset(data, 0, size_t(byteSize));
        if (indicator != nullptr) {
            *indicator = SQL_NULL_DATA;
        } else if (!dynamic) {
            _ReportValue(CursorReport::eNullWithoutIndicator, column);
            return eFailed;
        }
        return eDelivered;
    };
    if (value == nullptr)
        return deliverNull();

    const int64_t offset = fGetDataOffset;
    // A later piece comes from the value's converted form, made once, so that a value read in many pieces is
    // converted once or twice, not once a piece.
    int64_t sourceTotal = 0;
    const unsigned char* const source =
        offset > 0 ? _PieceSourceOf(*value, target, cType, settings, &sourceTotal) : nullptr;
    parser._Init(settings.fCharSet);
    parser.SetCType(cType);
    parser.SetPrecision(target.fPrecision);
    if (data != nullptr && byteSize > 0)
        parser._AdoptBuffer(data, int32_t(byteSize));
    CSQLParser::EConversion converted = CSQLParser::eConverted;
    if (source != nullptr)
        parser._Deliver(source, sourceTotal, offset, int32_t(unit));
    else
        converted = parser._Init(*value, target.fScale, offset);
    if (converted != CSQLParser::eConverted) {
        _ReportConversion(converted, column);
        return eFailed;
    }
    if (settings.fMSAccess && cType == eODBC_TYPE_TIMESTAMP && value->GetValueInfo()->GetKind() == corv::VK_DURATION &&
        data != nullptr && byteSize >= int64_t(sizeof(TIMESTAMP_STRUCT))) {
        auto* stamp = reinterpret_cast<TIMESTAMP_STRUCT*>(data);
        if (stamp->year == 0 && stamp->month == 0 && stamp->day == 0) {
            int16_t now[7] = {};
            corv::VSystem::GetSystemLocalTime(now);
            stamp->year = now[0];
            stamp->month = SQLUSMALLINT(now[1]);
            stamp->day = SQLUSMALLINT(now[2]);
        }
    }
    const int64_t total = parser.GetTotalLength();
    // A later piece that finds everything delivered (its C type another than the earlier pieces'): nothing is left,
    // and nothing is written.
    if (offset > 0 && offset >= total)
        return eNothingLeft;
    int64_t remaining = total - offset;
    fGetDataOffset = offset + std::max<int64_t>(byteSize - unit, 0);
    EConverted result = eDelivered;
    if (remaining > byteSize) {
        if (dynamic && offset == 0) {
            if (!_GrowDynamicBlock(column, remaining, target))
                return eFailed;
            data = static_cast<char*>(target.fData);
            byteSize = remaining;
            parser._Init(settings.fCharSet);
            parser.SetCType(cType);
            parser._AdoptBuffer(data, int32_t(byteSize));
            parser._Init(*value, target.fScale, 0);
            fGetDataOffset = std::max<int64_t>(byteSize - unit, 0);
        } else if (ODBCParsing::IsTextOrBytesType(cType)) {
            _ReportValue(CursorReport::eTruncated, column);
            result = eTruncated;
            fCutCType = cType;
            fCutTotal = total;
        }
    }
    const SQLLEN length = static_cast<SQLLEN>(remaining - unit);
    if (octetLength != nullptr)
        *octetLength = length;
    if (indicator != nullptr && indicator != octetLength)
        *indicator = 0;
    return result;
}

const unsigned char* Cursor::_PieceSourceOf(const VValueSingle& value, const TargetDesc& target, Eodbc3Type cType,
                                            const ConvertSettings& settings, int64_t* outTotal) {
    // A blob's pieces go from its bytes where they lie, as bytes or as their hexadecimal digits.
    if (value.GetValueInfo()->GetKind() == corv::VK_BLOB)
        return nullptr;
    // The same value converted into the same C type gives the same form.
    if (fPieceSource != nullptr && fPieceSourceColumn == fGetDataColumn && fPieceSourceCType == cType) {
        *outTotal = fPieceSourceTotal;
        return fPieceSource.get();
    }
    // The form is made once a piece was cut from it, in the size the cut gave.
    if (cType != fCutCType || fCutTotal <= 0 || fCutTotal > INT32_MAX)
        return nullptr;
    std::unique_ptr<unsigned char[]> form(new (std::nothrow) unsigned char[size_t(fCutTotal)]);
    if (form == nullptr)
        return nullptr;
    CSQLParser& parser = fParser;
    parser._Init(settings.fCharSet);
    parser.SetCType(cType);
    parser.SetPrecision(target.fPrecision);
    parser._AdoptBuffer(form.get(), int32_t(fCutTotal));
    if (parser._Init(value, target.fScale, 0) != CSQLParser::eConverted || parser.GetTotalLength() != fCutTotal ||
        parser.GetHeldLength() != fCutTotal)
        return nullptr;
    fPieceSource = std::move(form);
    fPieceSourceColumn = fGetDataColumn;
    fPieceSourceCType = cType;
    fPieceSourceTotal = fCutTotal;
    *outTotal = fPieceSourceTotal;
    return fPieceSource.get();
}

[[gnu::always_inline]] inline uint16_t Cursor::_FillRow(RowsetFill& fill, int64_t index, int64_t delivered,
                                                        const int32_t* totals, const ConvertSettings& settings) {
    uint16_t status = fCache.GetRowStatus(index);
    const size_t columns = fBoundColumns.size();
    // Whether a cell of the row is left to the delivery below (every one when the row goes alone).
    const bool left = totals == nullptr || std::find(totals, totals + columns, 0) != totals + columns;
    if ((left || status == SQL_ROW_ERROR) && delivered > 0)
        ForgetPieces();
    if (status == SQL_ROW_ERROR) {
        // A row the server could not give: its buffers keep what they held.
        for (const RowError& error : RowErrorsOf(index, delivered + 1))
            fill.fRowErrors.push_back(error);
        return status;
    }
    if (!left)
        return status;
    const CResultCache::RowForms forms = fCache.GetRowForms(index);
    const int64_t bindOffset = settings.fBindOffset;
    const corv::CharSet charSet = settings.fCharSet;
    // What a value of the row does not convert into is a record of the row.
    fFillRowNumber = delivered + 1;
    fFillOfSeveralRows = fill.fRowsetSize > 1;
    auto deliver = [&](const BoundColumn& bound) {
        const EConverted converted = _Deliver<false>(index, forms, bound, delivered, bindOffset, charSet, settings);
        if (converted == eFailed || converted == eUnavailable)
            status = SQL_ROW_ERROR;
        else if (converted == eTruncated && status == SQL_ROW_SUCCESS)
            status = SQL_ROW_SUCCESS_WITH_INFO;
    };
    if (totals == nullptr) {
        for (const BoundColumn& bound : fBoundColumns)
            deliver(bound);
    } else {
        for (size_t b = 0; b < columns; ++b) {
            if (totals[b] == 0)
                deliver(fBoundColumns[b]);
        }
    }
    fFillRowNumber = kNoRow;
    return status;
}

uint16_t Cursor::_FillLeftOver(RowsetFill& fill, int64_t index, uint64_t left, const ConvertSettings& settings) {
    const size_t columns = fBoundColumns.size();
    fTotals.assign(columns, 1);
    for (size_t b = 0; b < columns; ++b) {
        if ((left >> b & 1) != 0)
            fTotals[b] = 0;
    }
    return _FillRow(fill, index, 0, fTotals.data(), settings);
}

uint16_t Cursor::_FillRowAlone(RowsetFill& fill, int64_t index, const ConvertSettings& settings) {
    return _FillRow(fill, index, 0, nullptr, settings);
}

bool Cursor::_FillRows(RowsetFill& fill, const ConvertSettings& settings) {
    // The loop's state in locals, written back when it ends.
    int64_t delivered = fill.fDelivered;
    bool errorRows = fill.fErrorRows;
    SQLUSMALLINT* const statusArray = fill.fStatusArray;
    // Over several rows, the runs of rows the cache holds go by column first (_FillByColumn): the totals of their
    // cells from the current row's on, null when the rows go one by one.
    const bool byColumn = fill.fRowsetSize > 1 && !settings.fDynamic;
    const int32_t* totals = nullptr;
    int64_t runEnd = 0;
    bool done = true;
    for (int64_t number = fill.fStart + delivered; number <= fill.fLastRow && delivered < fill.fRowsetSize; ++number) {
        const int64_t index = number - 1;
        if (byColumn && number > runEnd) {
            if (!fCache.Holds(index)) {
                done = false;
                break;
            }
            const int64_t rows = std::min({fill.fRowsetSize - delivered, fill.fLastRow - number + 1,
                                           int64_t(fCache.GetBase()) + fCache.GetRowCount() - index});
            runEnd = number + rows - 1;
            bool whole = false;
            totals = _FillByColumn(index, delivered, rows, settings, &whole);
            if (whole) {
                // Every value of the run went straight: its rows are delivered.
                if (statusArray != nullptr)
                    std::fill_n(statusArray + delivered, rows, SQLUSMALLINT(SQL_ROW_SUCCESS));
                delivered += rows;
                number = runEnd;
                continue;
            }
        } else if (!byColumn && !fCache.Holds(index)) {
            done = false;
            break;
        }
        const uint16_t status = _FillRow(fill, index, delivered, totals, settings);
        errorRows |= status == SQL_ROW_ERROR;
        if (statusArray != nullptr)
            statusArray[delivered] = status;
        ++delivered;
        if (totals != nullptr)
            totals += fBoundColumns.size();
    }
    fill.fDelivered = delivered;
    fill.fErrorRows = errorRows;
    return done;
}

const int32_t* Cursor::_FillByColumn(int64_t first, int64_t rowBase, int64_t rows, const ConvertSettings& settings,
                                     bool* outWhole) {
    const int64_t bindOffset = settings.fBindOffset;
    const size_t columns = fBoundColumns.size();
    fTotals.assign(size_t(rows) * columns, 0);
    bool whole = true;
    for (int64_t r = 0; r < rows; ++r) {
        if (fCache.GetRowStatus(first + r) == SQL_ROW_ERROR) {
            std::fill_n(fTotals.begin() + r * int64_t(columns), columns, -1);
            whole = false;
        }
    }
    const CResultCache::RowForms forms = fCache.GetRowForms(first);
    for (size_t b = 0; b < columns; ++b) {
        const BoundColumn& bound = fBoundColumns[b];
        const TargetDesc& target = *bound.fTarget;
        const auto column = size_t(bound.fColumn);
        if (column >= forms.fWidth) {
            whole = false;
            continue;
        }
        CSQLParser::FormColumn run;
        run.fCells = forms.fCells + column;
        run.fCellStride = forms.fWidth;
        run.fCType = bound.fCType;
        run.fCharSet = settings.fCharSet;
        run.fData = static_cast<char*>(target.fData) + bindOffset + rowBase * target.fStride;
        run.fStride = target.fStride;
        run.fSize = bound.fByteSize;
        run.fRows = rows;
        run.fTotals = fTotals.data() + b;
        run.fTotalStride = columns;
        CSQLParser::FormColumnDeliveryOf(forms.fKinds[column])(run);
        const int32_t* total = run.fTotals;
        const int64_t step = bindOffset + rowBase * target.fIndicatorStride;
        for (int64_t r = 0; r < rows; ++r, total += columns) {
            if (*total > 0)
                cursor_internal::StoreWholeLength(target.fOctetLength, target.fIndicator,
                                                  step + r * target.fIndicatorStride, *total, bound.fUnit);
            else
                whole = false;
        }
    }
    *outWhole = whole;
    return fTotals.data();
}

std::vector<Cursor::RowError> Cursor::RowErrorsOf(int64_t index, int64_t rowNumber) const {
    std::vector<RowError> errors;
    for (const CResultCache::ErrorCell& cell : fCache.GetErrorCells(index))
        errors.push_back(RowError{rowNumber, cell});
    return errors;
}

void Cursor::ReportRowErrors(const std::vector<RowError>& errors, bool ofSeveralRows) {
    for (const RowError& error : errors) {
        const bool tooLong = error.fCell.fLength >= 0;
        fReports.push_back(CursorReport{tooLong ? CursorReport::eValueTooLong : CursorReport::eErrorCell,
                                        CSQLParser::eConverted, error.fCell.fCode, tooLong ? error.fCell.fLength : 0,
                                        error.fRowNumber, error.fCell.fColumn, ofSeveralRows});
    }
}

// ---- Dynamic binding -----------------------------------------------------------------------------------------

void Cursor::KeepDynamicBlock(int16_t column, void* block) {
    fDynamicBlocks.resize(std::max(fDynamicBlocks.size(), size_t(column) + 1), nullptr);
    fDynamicBlocks[size_t(column)] = block;
}

void Cursor::FreeDynamicBlocks() {
    for (void* block : fDynamicBlocks)
        std::free(block);
    fDynamicBlocks.clear();
    fGrownBlocks.clear();
}

std::vector<Cursor::GrownBlock> Cursor::TakeGrownBlocks() {
    std::vector<GrownBlock> grown;
    grown.swap(fGrownBlocks);
    return grown;
}

bool Cursor::_GrowDynamicBlock(int32_t column, int64_t size, TargetDesc& target) {
    void* block = size > 0 && size <= INT32_MAX ? std::malloc(size_t(size)) : nullptr;
    if (block == nullptr) {
        fReports.push_back(CursorReport{CursorReport::eNoInternalBuffer});
        return false;
    }
    if (size_t(column) < fDynamicBlocks.size() && fDynamicBlocks[size_t(column)] == target.fData) {
        if (target.fBufferLength != 0)
            std::free(fDynamicBlocks[size_t(column)]);
    } else {
        fDynamicBlocks.resize(std::max(fDynamicBlocks.size(), size_t(column) + 1), nullptr);
    }
    fDynamicBlocks[size_t(column)] = block;
    // The ARD's record takes the block once the delivery is over (TakeGrownBlocks).
    fGrownBlocks.push_back(GrownBlock{int16_t(column), block, size});
    target.fData = block;
    target.fBufferLength = size;
    return true;
}
