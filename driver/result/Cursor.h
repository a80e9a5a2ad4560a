// The row side of a statement: the result cache, the cursor's position and its moves, the targets of a fetch, the
// pieces of SQLGetData, and the one delivery of a cached value into an application's buffer.
#pragma once

#include "driver/ODBCHeaders.h"
#include "driver/convert/CSQLParser.h"
#include "driver/convert/ODBCParsing.h"
#include "driver/result/CResultCache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace corv {
class VValueSingle;
}

namespace cursor_internal {

template <class T> T* Advanced(T* pointer, int64_t bytes) {
    return pointer == nullptr ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + bytes);
}

/// The unit of a character C type's terminator: 1 for CHAR, 4 for WCHAR, 0 for the others.
inline int64_t TerminatorOf(Eodbc3Type cType) {
    return cType == eODBC_CHAR ? 1 : (cType == eODBC_WCHAR ? int64_t(sizeof(wchar_t)) : 0);
}

/// The length and indicator of a value of `total` bytes delivered whole, `step` bytes on from a target's first
/// ones: its length without the terminator's `unit` bytes, and 0 into an indicator apart from the length.
inline void StoreWholeLength(SQLLEN* octetLength, SQLLEN* indicator, int64_t step, int32_t total, int64_t unit) {
    if (octetLength != nullptr)
        *Advanced(octetLength, step) = static_cast<SQLLEN>(total - unit);
    if (indicator != nullptr && indicator != octetLength)
        *Advanced(indicator, step) = 0;
}

} // namespace cursor_internal

/// One column's target of a fetch: the application's buffer, its length and indicators, the C type and scale the ARD
/// gives, and the column's SQL type.
struct TargetDesc {
    void* fData = nullptr;
    int64_t fBufferLength = 0;
    SQLLEN* fIndicator = nullptr;
    SQLLEN* fOctetLength = nullptr;
    Eodbc3Type fCType = eODBC_UNKNOWN;
    int16_t fScale = 0;
    /// The ARD record's PRECISION, which a NUMERIC target's structure takes.
    int16_t fPrecision = 0;
    Eodbc3Type fSQLType = eODBC_UNKNOWN;
    /// The type whose value class carries the column's values to and from the server.
    Eodbc3Type fValueType = eODBC_UNKNOWN;
    /// The bytes the conversion may write (ODBCParsing::GetByteSize of the C type and the buffer length).
    int64_t fByteSize = 0;
    /// The bytes from one row's buffer to the next, and from one row's indicators to the next.
    int64_t fStride = 0;
    int64_t fIndicatorStride = 0;
};
/// What the cursor could not deliver, kept for the statement that owns it to record as a diagnostic: the cursor knows
/// no handle. A report about a value names the row of the rowset it belongs to (1-based; Cursor::kNoRow for
/// SQLGetData's value, which is about no rowset row) and its column, and whether the rowset has several rows.
struct CursorReport {
    enum EKind : uint8_t {
        /// A move set the rowset in the zone before the first row: it starts at the first row.
        eRowsetInNoDataZone,
        /// A buffer of the delivery could not be had.
        eNoInternalBuffer,
        /// A NULL for a column bound without an indicator.
        eNullWithoutIndicator,
        /// A text or binary value cut to its buffer.
        eTruncated,
        /// A value that did not convert into its target's C type (fOutcome says how).
        eConversion,
        /// A value the server could not give (fCode is the server's code).
        eErrorCell,
        /// A value longer than the connection takes, passed over (fLength is its length in the server's bytes).
        eValueTooLong,
    };
    EKind fKind = eRowsetInNoDataZone;
    CSQLParser::EConversion fOutcome = CSQLParser::eConverted;
    int32_t fCode = 0;
    int64_t fLength = 0;
    int64_t fRow = -1;
    int32_t fColumn = -1;
    bool fOfSeveralRows = false;
};

/// The row side of one statement's result. It holds the result cache, the row count and the first page's size, the
/// cursor's position (the first row of the current rowset, its size, the rows the last fetch delivered and the current
/// row among them), the targets of the bound columns, the piece state of SQLGetData and the driver's own buffers of
/// dynamic binding.
///
/// Every value reaches an application's buffer through one delivery: the kept stream form straight into the buffer
/// when it fits whole (CSQLParser's form deliveries), else the value object straight when it fits whole
/// (CSQLParser::DeliverDirect), else the general conversion, which cuts texts into pieces, grows dynamic buffers and
/// tells what does not convert. The fetch and SQLGetData both call it. A rowset of several rows first delivers the
/// kept forms column by column (CSQLParser's column deliveries, the same bytes as the form deliveries), a rowset of
/// one row those of its row in one pass (CSQLParser::DeliverRowForms), and then each row's cells that did not go
/// that way through the one delivery.
///
/// The cursor asks nothing of the server: its owner reads the pages it needs into the cache. Its diagnostics go onto
/// the handle it was made for (the statement that owns it).
class Cursor {
public:
    /// What delivering one value into a target gave.
    enum EConverted {
        eDelivered,
        /// Cut, with 01004.
        eTruncated,
        /// Not delivered, with its record (22002, 22003, 07006, 22018, HY001).
        eFailed,
        /// The cached value could not be had (HY001); nothing was written.
        eUnavailable,
        /// SQLGetData found nothing left of the value (it went whole already, or a later piece in another C type
        /// found its converted form ended): nothing was written.
        eNothingLeft,
    };
    /// What every column of one fetch converts with, read once for the fetch.
    struct ConvertSettings {
        /// The bytes SQL_ATTR_ROW_BIND_OFFSET_PTR adds to every buffer and indicator.
        int64_t fBindOffset = 0;
        bool fDynamic = false;
        /// The MSAccess compatibility of the data source: a duration into a timestamp takes today's date.
        bool fMSAccess = false;
        corv::CharSet fCharSet = 0;
    };
    /// The descriptors and bind type the targets were worked out from, with the descriptors' generations.
    struct TargetsKey {
        const void* fARD = nullptr;
        const void* fIRD = nullptr;
        uint64_t fARDGeneration = 0;
        uint64_t fIRDGeneration = 0;
        int64_t fBindType = -1;
        bool operator==(const TargetsKey& other) const {
            return fARD == other.fARD && fIRD == other.fIRD && fARDGeneration == other.fARDGeneration &&
                   fIRDGeneration == other.fIRDGeneration && fBindType == other.fBindType;
        }
    };
    /// A cell of a row of the rowset (fRowNumber, 1-based) that the server could not give.
    struct RowError {
        int64_t fRowNumber = 0;
        CResultCache::ErrorCell fCell;
    };
    /// A rowset being filled from the cache, from the row number fStart on (1-based): the rows delivered so far and
    /// whether one of them is an error row (one the server could not give, or one a value of which did not convert),
    /// with the cells of the rows the server could not give. Such a row's buffers are left as they were: its values
    /// are not data.
    struct RowsetFill {
        int64_t fStart = 0;
        int64_t fRowsetSize = 0;
        int64_t fLastRow = 0;
        /// One status per row of the rowset, or null.
        SQLUSMALLINT* fStatusArray = nullptr;
        int64_t fDelivered = 0;
        bool fErrorRows = false;
        std::vector<RowError> fRowErrors;
        /// The 0-based index of the next row to deliver.
        int64_t NextIndex() const { return fStart - 1 + fDelivered; }
    };
    /// A buffer of dynamic binding that a delivery grew: the ARD record of its column takes it.
    struct GrownBlock {
        int16_t fColumn = 0;
        void* fBlock = nullptr;
        int64_t fSize = 0;
    };

    /// The row of no rowset row.
    static constexpr int64_t kNoRow = -1;

    Cursor() = default;
    /// Frees the buffers of dynamic binding.
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // ---- The result.

    CResultCache& GetCache() { return fCache; }
    const CResultCache& GetCache() const { return fCache; }
    /// Flushes the cache and forgets the SQLGetData pieces.
    void FlushCache();
    /// The rows of the current result, and the rows of its first page (the size of a page not asked for in a
    /// forward scan).
    int32_t GetRowCount() const { return fRowCount; }
    void SetRowCount(int32_t rows) { fRowCount = rows; }
    void SetFirstPageRows(int32_t rows) { fFirstPageRows = rows; }
    /// The rows of the current result that a fetch may reach: `maxRows` (SQL_ATTR_MAX_ROWS) when positive and smaller.
    int64_t GetLastRowNumber(int64_t maxRows) const { return maxRows > 0 && maxRows < fRowCount ? maxRows : fRowCount; }
    /// The rows of the page to ask for from row `first` (0-based), as the cache stands: a forward scan (the page
    /// starts where the page held ended) asks for growing pages, any other move for pages of the first page's size.
    int64_t GetPageRows(int32_t first) const;

    // ---- The position.

    /// The 1-based number of the first row of the current rowset (0 before the first row, beyond the last row after
    /// it), the rowset size of the fetch that made it, and the rows that fetch delivered.
    int64_t GetRowsetStart() const { return fRowsetStart; }
    int64_t GetRowsFetched() const { return fRowsFetched; }
    /// A new rowset: its first row is the current row.
    void SetRowset(int64_t start, int64_t size) {
        fRowsetStart = start;
        fRowsetSize = size;
        fCurrentIndex = start - 1;
    }
    void SetRowsFetched(int64_t rows) { fRowsFetched = rows; }
    /// Before the first row again.
    void ForgetPosition() { SetRowset(0, 0); }
    /// The current row, the one SQLGetData reads: the rowset's first row after a fetch, the row SQLSetPos positioned
    /// the cursor on since. Its place in the rowset (0-based), and its index in the result (0-based; for a deleted
    /// row an index below -1, which no cache holds).
    int64_t GetCurrentRow() const {
        return IsCurrentRowDeleted() ? kDeletedIndex - fCurrentIndex : fCurrentIndex - (fRowsetStart - 1);
    }
    int64_t GetCurrentIndex() const { return fCurrentIndex; }
    /// Makes the row `row` of the rowset (0-based) the current one, `deleted` when SQLSetPos deleted it, and starts
    /// SQLGetData afresh on it. Moves of the cursor still go from the rowset's first row.
    void PositionOn(int64_t row, bool deleted) {
        fCurrentIndex = deleted ? kDeletedIndex - row : fRowsetStart - 1 + row;
        ForgetPieces();
    }
    /// Whether the current row was deleted: SQLGetData reads nothing of it.
    bool IsCurrentRowDeleted() const { return fCurrentIndex <= kDeletedIndex; }
    /// The new rowset start that the orientation gives from the current one, as ODBC defines it; 01S06 when it had to
    /// stop at the first row. `bookmark` is the one SQL_FETCH_BOOKMARK moves from (null for none).
    int64_t NextRowsetStart(int16_t orientation, int64_t offset, int64_t rowsetSize, int64_t lastRow,
                            const int32_t* bookmark) {
        // The next rowset after one within the result, the move of nearly every fetch, is worked out here.
        if (orientation == SQL_FETCH_NEXT && fRowsetStart > 0 && fRowsetStart <= lastRow) {
            // The rowset size of the fetch that made the current rowset.
            const int64_t next = fRowsetStart + (fRowsetSize > 0 ? fRowsetSize : rowsetSize);
            return next <= lastRow ? next : lastRow + 1;
        }
        return _NextRowsetStart(orientation, offset, rowsetSize, lastRow, bookmark);
    }

    // ---- The targets.

    /// The targets of the columns 0 ... c, and the key they were worked out for.
    const std::vector<TargetDesc>& GetTargets() const { return fTargets; }
    const TargetsKey& GetTargetsKey() const { return fTargetsKey; }
    /// The targets of a new key; the bound columns (those with a buffer) are worked out with them. True: a memory
    /// failure throws and keeps the targets held before.
    bool SetTargets(std::vector<TargetDesc>&& targets, const TargetsKey& key);
    /// A descriptor that goes: targets worked out from it are worked out again.
    void ForgetDescriptor(const void* descriptor);

    // ---- Delivery.

    /// Fills the bound columns of the rows of the rowset from the cache, until the rowset is full, the result ends, or
    /// a row is not cached: true when done, false when the page of fill.NextIndex() is to be read into the cache first.
    bool FillRowset(RowsetFill& fill, const ConvertSettings& settings) {
        // A rowset of one row, the fetch of one row at a time, goes straight to the row.
        if (fill.fRowsetSize == 1 && fill.fDelivered == 0)
            return _FillOneRow(fill, settings);
        return _FillRows(fill, settings);
    }
    /// Keeps a report of each error cell with its row, its column and the server's code (or the length of a value
    /// passed over). Each fails a single-row operation; in an operation on several rows (`ofSeveralRows`) they make it
    /// SQL_SUCCESS_WITH_INFO at most.
    void ReportRowErrors(const std::vector<RowError>& errors, bool ofSeveralRows);
    /// Whether a call left reports to take. A delivery that reports answers eFailed, eTruncated or eUnavailable,
    /// never eDelivered.
    bool HasReports() const { return !fReports.empty(); }
    /// The reports of the calls since the last time, in order; the owner records each after every call that may make
    /// one (a move, a fill, SQLGetData, the reports of error cells).
    std::vector<CursorReport> TakeReports() { return std::exchange(fReports, std::vector<CursorReport>()); }
    /// The error cells of the cached row `index` as the row `rowNumber` of the rowset (none for a row without error).
    std::vector<RowError> RowErrorsOf(int64_t index, int64_t rowNumber) const;
    /// SQLGetData of `column` of the cached row `index` into the target (its indicator and octet-length pointers
    /// receive the length), continuing at the column's next piece when it is the column SQLGetData read last;
    /// eNothingLeft, nothing written, when its value went whole already (IsDeliveredWhole).
    /// Requires: the cache holds the row; the target has a buffer.
    EConverted GetData(int64_t index, int32_t column, const TargetDesc& target, const ConvertSettings& settings) {
        if (IsDeliveredWhole(column))
            return eNothingLeft;
        fFillRowNumber = kNoRow;
        return _Deliver<true>(index, fCache.GetRowForms(index), _BoundColumnOf(column, target), 0, settings.fBindOffset,
                              settings.fCharSet, settings);
    }
    /// What SQLGetData's target of a column is worked out from: the IRD (the column's SQL type), the ARD for
    /// SQL_ARD_TYPE (the NUMERIC precision and scale; null otherwise), with their generations, and the C type and
    /// buffer length of the call.
    struct GetDataKey {
        const void* fIRD = nullptr;
        const void* fARD = nullptr;
        uint64_t fIRDGeneration = 0;
        uint64_t fARDGeneration = 0;
        Eodbc3Type fCType = eODBC_UNKNOWN;
        int64_t fBufferLength = -1;
        bool operator==(const GetDataKey& other) const {
            return fIRD == other.fIRD && fARD == other.fARD && fIRDGeneration == other.fIRDGeneration &&
                   fARDGeneration == other.fARDGeneration && fCType == other.fCType &&
                   fBufferLength == other.fBufferLength;
        }
    };
    /// Whether SQLGetData's target of `column` was worked out for `key` and still holds.
    bool HasGetDataTarget(int32_t column, const GetDataKey& key) const {
        return size_t(column) < fGetDataTargets.size() && fGetDataTargets[size_t(column)].fKey == key;
    }
    /// Keeps `target` (without its buffer and indicators) as SQLGetData's target of `column` for `key`.
    void SetGetDataTarget(int32_t column, const GetDataKey& key, const TargetDesc& target);
    /// SQLGetData of `column` of the cached row `index` into `buffer` through the column's target kept for the call's
    /// key (SetGetDataTarget), `length` receiving the length or SQL_NULL_DATA; continuing at the column's next piece
    /// when it is the column SQLGetData read last, eNothingLeft as the other GetData. The settings' bind offset does
    /// not apply.
    /// Requires: the cache holds the row; HasGetDataTarget(column, the call's key); `buffer` is not null.
    EConverted GetData(int64_t index, int32_t column, void* buffer, SQLLEN* length, const ConvertSettings& settings) {
        if (IsDeliveredWhole(column))
            return eNothingLeft;
        GetDataTarget& kept = fGetDataTargets[size_t(column)];
        kept.fTarget.fData = buffer;
        kept.fTarget.fIndicator = length;
        kept.fTarget.fOctetLength = length;
        kept.fBound.fTarget = &kept.fTarget;
        fFillRowNumber = kNoRow;
        return _Deliver<true>(index, fCache.GetRowForms(index), kept.fBound, 0, 0, settings.fCharSet, settings);
    }
    /// SQLGetData of the first piece of `column` of the cached row `index` into `buffer` through the column's target
    /// kept for `key`, when the value's form goes straight into it: the same bytes, length and piece state as GetData.
    /// False, with nothing written, for any other call: a later piece, a target not kept for the key, a row not cached
    /// or in error, a value that is NULL, an object, cut or beyond the form's delivery; GetData then does it.
    bool GetDataStraight(int64_t index, int32_t column, const GetDataKey& key, void* buffer, SQLLEN* length,
                         corv::CharSet charSet) {
        if (column == fGetDataColumn || !HasGetDataTarget(column, key) || !fCache.Holds(index))
            return false;
        const uint16_t rowStatus = fCache.GetRowStatus(index);
        if (rowStatus == SQL_ROW_ERROR)
            return false;
        const BoundColumn& bound = fGetDataTargets[size_t(column)].fBound;
        int32_t total = 0;
        if (!_DeliverForm(fCache.GetRowForms(index), bound, charSet, buffer, &total))
            return false;
        // The call has one pointer for its length and indicator: it takes the length, as StoreWholeLength writes it.
        if (length != nullptr)
            *length = static_cast<SQLLEN>(total - bound.fUnit);
        fFillRowNumber = kNoRow;
        fGetDataColumn = column;
        _DeliveredWholePiece();
        return true;
    }
    /// Makes the column the one of a first piece (offset 0) when it is not SQLGetData's current column; answers whether
    /// it did.
    bool ClearGetDataOffsetIfNeeded(int32_t column) {
        if (column != fGetDataColumn || (uint32_t(column) & 0x8000) != 0) {
            fGetDataColumn = column;
            fGetDataOffset = 0;
            fGetDataWhole = false;
            fPieceSource.reset();
            return true;
        }
        return false;
    }
    /// Whether SQLGetData's current column is `column` and has been delivered whole (its last piece, a NULL, a
    /// fixed-size value): a later call for it finds nothing left, whatever C type it asks for.
    bool IsDeliveredWhole(int32_t column) const { return fGetDataWhole && column == fGetDataColumn; }
    /// SQLGetData starts afresh: no column is its current one, so that the next call of any column starts it anew
    /// (ClearGetDataOffsetIfNeeded), its converted form of the pieces included.
    void ForgetPieces() {
        fGetDataColumn = -1;
        fGetDataOffset = 0;
    }

    // ---- Dynamic binding.

    /// Keeps `block` (C allocator) as the dynamic buffer of `column`.
    void KeepDynamicBlock(int16_t column, void* block);
    void FreeDynamicBlocks();
    /// The buffers the deliveries grew since the last call, for the ARD.
    std::vector<GrownBlock> TakeGrownBlocks();
    bool HasGrownBlocks() const { return !fGrownBlocks.empty(); }

    // ---- Positioned changes.

    /// The rows of the current result (1-based) that SQLSetPos deleted, and whether SQLBulkOperations ran since the
    /// last fetch (the buffers then no longer hold the rowset).
    std::set<int64_t>& GetDeletedRows() { return fDeletedRows; }
    bool GetBulkSinceFetch() const { return fBulkSinceFetch; }
    void SetBulkSinceFetch(bool changed) { fBulkSinceFetch = changed; }

private:
    /// A column of fTargets that has a buffer, with what a fetch delivers into it with, made with the targets.
    struct BoundColumn {
        int32_t fColumn = 0;
        /// Its target in fTargets, which is made again only with fBoundColumns.
        const TargetDesc* fTarget = nullptr;
        /// The C type the column converts to (SQL_C_DEFAULT resolved).
        Eodbc3Type fCType = eODBC_UNKNOWN;
        /// The bytes a value may take (the target's byte size, at most INT32_MAX).
        int64_t fByteSize = 0;
        /// The terminator's bytes, which the length leaves out.
        int64_t fUnit = 0;
    };
    /// NextRowsetStart of every move but the next rowset after one within the result.
    int64_t _NextRowsetStart(int16_t orientation, int64_t offset, int64_t rowsetSize, int64_t lastRow,
                             const int32_t* bookmark);

    /// SQLGetData's target of a column with the key it was worked out for; its buffer and indicators are the call's.
    struct GetDataTarget {
        GetDataKey fKey;
        TargetDesc fTarget;
        BoundColumn fBound;
    };
    static BoundColumn _BoundColumnOf(int32_t column, const TargetDesc& target) {
        BoundColumn bound;
        bound.fColumn = column;
        bound.fTarget = &target;
        bound.fCType = target.fCType == eODBC_DEFAULT ? target.fSQLType : target.fCType;
        bound.fByteSize = std::min<int64_t>(target.fByteSize, INT32_MAX);
        bound.fUnit = cursor_internal::TerminatorOf(bound.fCType);
        return bound;
    }

    /// The kept form of the bound column's cell among `forms` straight into `data`, when it fits whole: false, nothing
    /// written, otherwise (a NULL or an object too). Its total length into `outTotal`.
    static bool _DeliverForm(const CResultCache::RowForms& forms, const BoundColumn& bound, corv::CharSet charSet,
                             void* data, int32_t* outTotal) {
        ERowForm kind = ERowForm::eNone;
        const uint8_t* form = forms.Get(bound.fColumn, &kind);
        return form != nullptr &&
               CSQLParser::FormDeliveryOf(kind)(form, bound.fCType, charSet, data, bound.fByteSize, outTotal);
    }
    /// SQLGetData's piece state after the column's value went whole: nothing is left of it.
    void _DeliveredWholePiece() {
        fGetDataOffset = 0;
        fGetDataWhole = true;
    }
    /// The converted form of SQLGetData's current column in `cType`, from which its later pieces are copied, with
    /// its length into `outTotal`: made from the value once a piece was cut in that C type; null when it cannot be
    /// had (no piece cut in it, memory), and the piece is converted from the value again.
    const unsigned char* _PieceSourceOf(const corv::VValueSingle& value, const TargetDesc& target, Eodbc3Type cType,
                                        const ConvertSettings& settings, int64_t* outTotal);

    /// FillRowset of a rowset of one row, and of any other.
    bool _FillOneRow(RowsetFill& fill, const ConvertSettings& settings);
    bool _FillRows(RowsetFill& fill, const ConvertSettings& settings);
    /// The delivery of the bound columns of the rowset's one row whose bits `left` has (the first lowest), the
    /// others delivered; its status.
    [[gnu::noinline]] uint16_t _FillLeftOver(RowsetFill& fill, int64_t index, uint64_t left,
                                             const ConvertSettings& settings);
    /// The delivery of every bound column of the rowset's one row; its status.
    [[gnu::noinline]] uint16_t _FillRowAlone(RowsetFill& fill, int64_t index, const ConvertSettings& settings);

    /// Fills the bound columns of the cached row `index` as the row `delivered` (0-based) of the rowset, those whose
    /// total in `totals` (a bound column each) is 0, or all of them when it is null; answers the row's status.
    uint16_t _FillRow(RowsetFill& fill, int64_t index, int64_t delivered, const int32_t* totals,
                      const ConvertSettings& settings);
    /// Delivers the kept forms of the bound columns of `rows` cached rows from `first` on, as the rows of the rowset
    /// from the 0-based `rowBase` on, column by column; answers the total of each cell, a bound column each, row by
    /// row: 0 for a cell left to the general delivery, -1 for the cells of a row the server could not give (its
    /// buffers keep what they held). Valid until the next fill. `outWhole` tells whether every cell went so, the
    /// rows then delivered. Requires: the cache holds the rows.
    const int32_t* _FillByColumn(int64_t first, int64_t rowBase, int64_t rows, const ConvertSettings& settings,
                                 bool* outWhole);
    /// The one delivery of a cached cell into the target of `bound` for the row `row` of the rowset: the kept form
    /// straight when it fits whole, else the value straight when it fits whole, else the general conversion. With
    /// kPieces (SQLGetData), a value delivered whole is the column's first piece, and a later piece goes to the general
    /// conversion from its offset; a fetch starts every column at its first piece and keeps no piece state.
    /// `bindOffset` and `charSet` are those of the settings, apart so that a loop keeps them at hand.
    template <bool kPieces>
    EConverted _Deliver(int64_t index, const CResultCache::RowForms& forms, const BoundColumn& bound, int64_t row,
                        int64_t bindOffset, corv::CharSet charSet, const ConvertSettings& settings);
    /// HY001 for a cached value that could not be had.
    [[gnu::cold]] EConverted _Unavailable();
    /// A report of a value that was not delivered or was cut: during a fill one of the row being filled and the
    /// column, else one of no row.
    void _ReportValue(CursorReport::EKind kind, int32_t column);
    void _ReportConversion(CSQLParser::EConversion outcome, int32_t column);
    /// The general conversion of one value into a target for the row `row` of the rowset, from the column's piece on.
    EConverted _ConvertColumn(const corv::VValueSingle* value, const TargetDesc& target, int64_t row, int32_t column,
                              const ConvertSettings& settings);
    /// Gives a dynamically bound column a larger block of its own.
    bool _GrowDynamicBlock(int32_t column, int64_t size, TargetDesc& target);

    /// What the calls since the last TakeReports could not deliver, in order.
    std::vector<CursorReport> fReports;
    CResultCache fCache;
    int32_t fRowCount = 0;
    int32_t fFirstPageRows = 0;
    int64_t fRowsetStart = 0;
    int64_t fRowsetSize = 0;
    int64_t fRowsFetched = 0;
    /// The current row's index in the result (0-based; -1 before the first row), or for a deleted row
    /// kDeletedIndex less its place in the rowset, an index no cache holds: a fetch sets this one field for it.
    static constexpr int64_t kDeletedIndex = -2;
    int64_t fCurrentIndex = -1;
    /// The row of the rowset (1-based) whose values a fill delivers, kNoRow outside a fill, and whether the rowset has
    /// several rows.
    int64_t fFillRowNumber = kNoRow;
    bool fFillOfSeveralRows = false;
    /// SQLGetData's current column, the offset of its next piece in its converted form, and whether its value has
    /// gone whole.
    int32_t fGetDataColumn = -1;
    int64_t fGetDataOffset = 0;
    bool fGetDataWhole = false;
    /// The C type and whole length of the value the last cut conversion delivered a piece of; the current column's
    /// converted form once a later piece was asked for (_PieceSourceOf), with its column, C type and length. It goes
    /// when the current column changes, when its value went whole and with the cache.
    Eodbc3Type fCutCType = eODBC_UNKNOWN;
    int64_t fCutTotal = 0;
    std::unique_ptr<unsigned char[]> fPieceSource;
    int32_t fPieceSourceColumn = -1;
    Eodbc3Type fPieceSourceCType = eODBC_UNKNOWN;
    int64_t fPieceSourceTotal = 0;
    /// The targets of the last fetch, kept while the descriptors behind them do not change.
    std::vector<TargetDesc> fTargets;
    /// The columns of fTargets that have a buffer.
    std::vector<BoundColumn> fBoundColumns;
    /// The bound columns as the delivery of a row's forms takes them, in the same order, made with fBoundColumns. A
    /// block that dynamic binding grows is not in them until the targets are made again: the pass is for the fills
    /// without dynamic binding.
    std::vector<CSQLParser::FormTarget> fFormTargets;
    TargetsKey fTargetsKey;
    /// The totals of _FillByColumn.
    std::vector<int32_t> fTotals;
    /// SQLGetData's targets, by column, each kept while its key holds.
    std::vector<GetDataTarget> fGetDataTargets;
    /// The conversions of the values that no direct delivery takes.
    CSQLParser fParser;
    /// The buffers of dynamic binding, by column (C allocator), and those grown since the ARD took them.
    std::vector<void*> fDynamicBlocks;
    std::vector<GrownBlock> fGrownBlocks;
    std::set<int64_t> fDeletedRows;
    bool fBulkSinceFetch = false;
};

template <bool kPieces>
inline Cursor::EConverted Cursor::_Deliver(int64_t index, const CResultCache::RowForms& forms, const BoundColumn& bound,
                                           int64_t row, int64_t bindOffset, corv::CharSet charSet,
                                           const ConvertSettings& settings) {
    const TargetDesc& target = *bound.fTarget;
    if constexpr (kPieces)
        ClearGetDataOffsetIfNeeded(bound.fColumn);
    // A value fits whole only as a first piece: a later one continues where the last piece ended.
    const bool whole = !kPieces || (fGetDataOffset == 0 && target.fData != nullptr);
    char* const data = static_cast<char*>(target.fData) + bindOffset + row * target.fStride;
    int32_t total = 0;
    auto deliveredWhole = [&]() {
        cursor_internal::StoreWholeLength(target.fOctetLength, target.fIndicator,
                                          bindOffset + row * target.fIndicatorStride, total, bound.fUnit);
        if constexpr (kPieces)
            _DeliveredWholePiece();
        return eDelivered;
    };
    if (whole && _DeliverForm(forms, bound, charSet, data, &total))
        return deliveredWhole();
    const corv::VValueSingle* value = nullptr;
    if (!fCache.GetValue(index, bound.fColumn, &value))
        return _Unavailable();
    if (whole && value != nullptr &&
        CSQLParser::DeliverDirect(*value, bound.fCType, charSet, data, bound.fByteSize, &total))
        return deliveredWhole();
    const EConverted converted = _ConvertColumn(value, target, row, bound.fColumn, settings);
    // The last piece of a value, or all of it: a NULL, a fixed-size value, a text or bytes that fitted. The form its
    // later pieces came from is done with.
    if constexpr (kPieces) {
        if (converted == eDelivered) {
            _DeliveredWholePiece();
            fPieceSource.reset();
        }
    }
    return converted;
}

// The fill of a rowset of one row is part of the fetch's own code: a fetch of one row at a time runs it each row.
inline bool Cursor::_FillOneRow(RowsetFill& fill, const ConvertSettings& settings) {
    if (fill.fStart > fill.fLastRow)
        return true;
    const int64_t index = fill.fStart - 1;
    if (!fCache.Holds(index))
        return false;
    uint16_t status = fCache.GetRowStatus(index);
    const size_t columns = fBoundColumns.size();
    if (status != SQL_ROW_ERROR && !settings.fDynamic && columns - 1 < 64) {
        // The forms that go straight in one pass over the row; the cells left over then go through the one delivery
        // in column order, as those of a run of several rows do.
        const CResultCache::RowForms forms = fCache.GetRowForms(index);
        const uint64_t left = CSQLParser::DeliverRowForms(forms.fCells, forms.fKinds, forms.fWidth, fFormTargets.data(),
                                                          columns, settings.fCharSet, settings.fBindOffset);
        if (left != 0)
            status = _FillLeftOver(fill, index, left, settings);
    } else if (columns != 0 || status == SQL_ROW_ERROR) {
        // A row the server could not give (its records), dynamic binding, or more columns bound than the pass takes:
        // the row alone. A row with nothing bound (one fetched for SQLGetData) has nothing else to do.
        status = _FillRowAlone(fill, index, settings);
    }
    fill.fErrorRows |= status == SQL_ROW_ERROR;
    if (fill.fStatusArray != nullptr)
        fill.fStatusArray[0] = status;
    fill.fDelivered = 1;
    return true;
}
