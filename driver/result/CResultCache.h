// The client-side cache of result rows, and the reading of the server's row stream into it.
#pragma once

#include "corvel/values/VValueSingle.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/CRowForm.h"
#include "driver/convert/ODBCParsing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corv {
class VStream;
} // namespace corv

/// What lets a page keep the bytes of the stream's read window where they lie: fTake(fContext, n) moves the
/// stream past the first n bytes of its read window and hands over the block that holds them, where they stay
/// (C allocator, freed by the cache); or it answers null, with nothing changed, and the cache copies them.
struct WindowTaker {
    void* (*fTake)(void* context, uint32_t length) = nullptr;
    void* fContext = nullptr;
};

/// One row of a result: a value per column from column 0, the bookmark; a null pointer or a null value
/// stands for SQL NULL. The row owns its values.
using CRow = std::vector<std::unique_ptr<corv::VValueSingle>>;

/// The rows of one page of a result (the rows base ... base + count - 1, 0-based within the result) with a
/// status per row (SQL_ROW_SUCCESS, or SQL_ROW_ERROR for a row one of whose values the server could not give).
/// The cache owns its rows and their values.
///
/// A page read from the server replaces the one held; the value objects of the rows it held are kept and
/// read into again, so that a forward scan allocates values only for its first page. Memory stays bounded by
/// the largest page held, whatever the size of the result.
///
/// The values of the usual kinds (RowFormOf) are kept as the stream forms the server sent, when the connection
/// holds them whole: a fetch delivers most of them straight from those bytes (CSQLParser::FormDeliveryOf), and a
/// cell's value object is read from its form only when it is asked for (GetValue). The bytes stay in the blocks
/// the connection received them in when it hands them over (WindowTaker), else the cache copies them, so that a
/// row's bytes are read once between the socket and the application's buffers.
///
/// Row stream: for each row, for each column from the first column read (column 0 when the server sends the
/// bookmark, column 1 otherwise), a status byte: "0" NULL; "1" the value's stream form, of the class of the
/// column's SQL type; "2" a 32-bit code, the value NULL and the row an error row (the cache keeps the cell's
/// column and code); 0xFF a 32-bit code, the page stops there. Any other byte is invalid.
///
/// A text or bytes whose form announces more bytes than the stream's maximum read length (the longest value the
/// connection takes) is passed over: its bytes are read and dropped, so that the stream stays in step with the
/// rest of the page, and its cell is NULL and an error cell of its row, with its length.
class CResultCache {
public:
    /// How reading a page ended.
    enum EPageEnd {
        eComplete,
        /// A status byte could not be read.
        eStatusUnreadable,
        /// A status byte 0xFF stopped the page; the code that followed is given (0 when it could not be read).
        eStopped,
        /// A status byte that is none of the four.
        eInvalidStatus,
        /// A value, or the code after a status byte "2", could not be read.
        eValueUnreadable,
    };

    CResultCache() = default;
    ~CResultCache();
    CResultCache(const CResultCache&) = delete;
    CResultCache& operator=(const CResultCache&) = delete;

    /// Describes the rows to read from now on: the SQL types of the columns 1 ... c (normalised for ODBC 3),
    /// and whether the server sends column 0. Forgets every row held.
    void SetColumns(const std::vector<Eodbc3Type>& types, bool serverSendsBookmark);
    /// Deletes every row and value; the base becomes 0.
    void Flush();

    /// Reads `count` rows from the stream as the rows first ... first + count - 1 of the result, replacing the
    /// rows held. Rows are allocated as they arrive, not ahead of the count. A page that does not end in
    /// eComplete leaves the cache empty; after eStopped `outStopCode` holds the code. The rows whose bytes the
    /// stream's read window holds whole are kept as those bytes, in place when `taker` takes them.
    EPageEnd ReadPage(corv::VStream& stream, int32_t first, int32_t count, int32_t* outStopCode,
                      const WindowTaker& taker = WindowTaker());
    /// Appends a row made elsewhere (its values the cache's from now on) after the rows held, with the status
    /// SQL_ROW_SUCCESS. False when memory fails: the row then keeps its values.
    bool AppendRow(CRow&& row);

    /// The bytes the stream gave for the last page read, status bytes included; 0 before one was read whole.
    int64_t GetPageBytes() const { return fPageBytes; }
    /// The 0-based index of the first row held, and the number of rows held.
    int32_t GetBase() const { return fBase; }
    int32_t GetRowCount() const { return int32_t(fCount); }
    bool Holds(int64_t rowIndex) const { return rowIndex >= fBase && rowIndex < int64_t(fBase) + int64_t(fCount); }
    /// The value of a column of a held row into `outValue`: null for SQL NULL and for a column beyond the row. A
    /// value kept as its form is read into the row's object first (and kept there). False, with null, when
    /// memory fails. The object stays until the page is replaced. Requires: Holds(rowIndex).
    bool GetValue(int64_t rowIndex, int32_t column, const corv::VValueSingle** outValue);
    /// The forms a held row keeps, for a caller that goes through its cells (valid until the cache changes).
    struct RowForms {
        /// The row's cells, a column each: the form the cell keeps, or null. The next row's follow.
        const uint8_t* const* fCells;
        const ERowForm* fKinds;
        size_t fWidth;
        /// The stream form the row's cell of `column` keeps, with the form's kind into `outKind`; null when the
        /// cell's value is its object or NULL.
        const uint8_t* Get(int32_t column, ERowForm* outKind) const {
            if (size_t(column) >= fWidth || fCells[column] == nullptr)
                return nullptr;
            *outKind = fKinds[column];
            return fCells[column];
        }
    };
    /// Requires: Holds(rowIndex).
    RowForms GetRowForms(int64_t rowIndex) const {
        return RowForms{_CellsOf(size_t(rowIndex - fBase)), fForms.data(), fForms.size()};
    }
    /// The SQL type whose value class carries a column's values (SetColumns); eODBC_UNKNOWN beyond the columns.
    Eodbc3Type GetColumnType(int32_t column) const {
        return size_t(column) < fTypes.size() ? fTypes[size_t(column)] : eODBC_UNKNOWN;
    }
    /// The status of a held row. Requires: Holds(rowIndex).
    uint16_t GetRowStatus(int64_t rowIndex) const { return fStatus[size_t(rowIndex - fBase)]; }
    /// A cell the server could not give a value of: its column and the server's code; or a value passed over for its
    /// length, with the bytes its form announced after the length (a text's UTF-16 units two bytes each).
    struct ErrorCell {
        int32_t fColumn = 0;
        int32_t fCode = 0;
        /// The bytes of a value passed over; -1 for a cell the server could not give.
        int64_t fLength = -1;
    };
    /// The cells of a held row that the server could not give, in column order (none for a row of status
    /// SQL_ROW_SUCCESS). Requires: Holds(rowIndex).
    std::vector<ErrorCell> GetErrorCells(int64_t rowIndex) const;

    /// The largest length the last page read, or the rows appended since, held in a column of SQL type CHAR or
    /// WCHAR (4 bytes a UTF-16 unit, and 4 for the terminator) or BINARY (its bytes); -1 when the column is of
    /// another type or held no value.
    int64_t GetLongestLength(int32_t column) const {
        return size_t(column) < fLongest.size() ? fLongest[size_t(column)] : -1;
    }

private:
    /// The cells of the row at `index` among the rows held, a column of fForms each.
    const uint8_t* const* _CellsOf(size_t index) const { return fCells.data() + index * fForms.size(); }
    const uint8_t** _CellsOf(size_t index) { return fCells.data() + index * fForms.size(); }
    /// The row at `index` among the rows held, made or emptied for a new page.
    void _PrepareRow(size_t index);
    /// The objects of the page's row at `index`, a column each: made (null) when the row has none yet.
    CRow& _ObjectsOf(size_t index);
    /// Sets to NULL the object of the cell of `column` in the page's row at `index`, when the row has one: a cell
    /// the page reads as NULL.
    [[gnu::noinline]] void _ForgetObject(size_t index, size_t column);
    /// ReadPage, whose memory failures throw.
    EPageEnd _ReadPage(corv::VStream& stream, int32_t first, int32_t count, int32_t* outStopCode,
                       const WindowTaker& taker);
    /// Reads one column of a row being read; eComplete when it was read.
    EPageEnd _ReadColumn(corv::VStream& stream, CRow& row, size_t index, int32_t column, int32_t* outStopCode);
    /// Reads the value of a text or bytes column into `cell`, or passes it over when its form announces more bytes
    /// than the stream's maximum read length: `outPassedOver` set, the cell NULL and an error cell of the row at
    /// `index`. False when the stream fails.
    bool _ReadTextOrBytes(corv::VStream& stream, corv::VValueSingle& cell, Eodbc3Type type, size_t index,
                          int32_t column, bool* outPassedOver);
    /// The forms of the columns, from their types.
    void _DescribeForms();
    /// Deletes the rows from `from` on, values included.
    void _DeleteRowsFrom(size_t from);
    /// Scans the row at `index` in the bytes from `start` to `end` (of the read window): when they hold all of it and
    /// each of its cells is NULL or a form the cache keeps, its cells point at their forms there and its length is
    /// given. 0, no cell pointing at a form, otherwise.
    size_t _ScanRow(size_t index, const uint8_t* start, const uint8_t* end, int64_t maxReadLength);
    /// Takes the `length` bytes of the rows from `firstRow` to before `endRow`, scanned in the read window from
    /// `start` on, from the stream: in place when the taker takes them, else copied, their cells moved with them.
    /// They are kept until the next page. False when the stream fails the read.
    bool _TakeRun(corv::VStream& stream, const uint8_t* start, size_t length, size_t firstRow, size_t endRow,
                  const WindowTaker& taker);
    /// Frees the bytes of the last page.
    void _FreeChunks();

    /// The SQL type of each column from 0 (the bookmark, SQL_INTEGER).
    std::vector<Eodbc3Type> fTypes;
    int32_t fFirstColumnRead = 1;
    /// Rows held: the first fCount; the others are kept with their values for the next page. A page's row has no
    /// objects (empty) until one of its values needs one, then an object or null for each column.
    std::vector<CRow> fRows;
    size_t fCount = 0;
    /// The first rows held that the last page read (the others were appended): their bookmark, when the server
    /// does not send it, is made when it is asked for.
    size_t fPageRows = 0;
    std::vector<uint16_t> fStatus;
    /// The error cells of the page read, by the index of their row among the rows held, in the order read.
    struct RowErrorCell {
        size_t fIndex = 0;
        ErrorCell fCell;
    };
    std::vector<RowErrorCell> fErrorCells;
    int32_t fBase = 0;
    std::vector<int64_t> fLongest;
    /// The form kept for the values of each column from 0 (eNone: objects).
    std::vector<ERowForm> fForms;
    /// The size of each column's form when any bytes of that size make it (FixedRowFormSize), else 0.
    std::vector<uint8_t> fFixedSizes;
    /// For each cell of the rows held, row by row, a cell a column of fForms: the form it keeps, in fChunks, or null
    /// when its value is the row's object (or NULL).
    std::vector<const uint8_t*> fCells;
    /// The bytes of the page's rows kept as the server sent them (status bytes and forms), in blocks of the C
    /// allocator: those the stream's medium handed over, or copies.
    std::vector<void*> fChunks;
    int64_t fPageBytes = 0;
};
