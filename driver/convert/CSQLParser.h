// One value held in an ODBC C type, with its conversions from and to the library's values.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/ODBCParsing.h"

#include <cstdint>

enum class ERowForm : uint8_t;

namespace corv {
class VBlob;
class VDuration;
class VString;
class VValueSingle;
} // namespace corv

/// One value in the bytes of an ODBC C type (the C structures of ODBC 3.52 for the fixed types). It
/// converts an application's value into a library value for a request (CreateVValue), and a library
/// value from the result cache into an application's buffer for a fetch (_Init with a value).
///
/// The buffer is an inline one of kInlineCapacity bytes, a block the parser allocated (and frees), or
/// an application's buffer adopted with _AdoptBuffer, which is written but never freed.
///
/// No diagnostic is pushed here: a conversion answers its outcome and the caller reports it (a text cut
/// by the buffer is seen from the total length, which is the value's whole length).
class CSQLParser {
public:
    static constexpr int32_t kInlineCapacity = 1024;

    /// The outcome of a conversion into the C type, or of a parameter's C value into its SQL type.
    enum EConversion {
        eConverted,
        /// The value does not fit the C type's range (SQLSTATE 22003); nothing was written.
        eOutOfRange,
        /// The value's kind does not convert to the C type (SQLSTATE 07006); nothing was written.
        eNotConvertible,
        /// A text that is no value of the C type: no number, date, time or identifier (SQLSTATE 22018); nothing was
        /// written.
        eInvalidCharacter,
        /// A date, time or timestamp C value whose fields no date or time has, for a date, time, timestamp or interval
        /// SQL type (SQLSTATE 22007); nothing is sent.
        eInvalidDatetime,
        /// A date, time or timestamp C value whose fields no date or time has, for any other SQL type, such as a text
        /// (SQLSTATE 22008); nothing is sent.
        eDatetimeOverflow,
        /// A date or time whose SQL type has no room for all of it: a timestamp with a time of day, or a text of one,
        /// for a date (SQLSTATE 22008); nothing is sent.
        eDatetimeTruncated,
        /// The value's form in the C type is longer than the 2 GiB a conversion delivers (SQLSTATE HY001); nothing was
        /// written.
        eNoRoom,
    };

    /// Empty, in UTF-8.
    CSQLParser();
    ~CSQLParser();
    /// _Clone of the other.
    CSQLParser(const CSQLParser& other);
    CSQLParser& operator=(const CSQLParser& other);

    // ---- The C values that the application's types hold, each loaded with copying.
    explicit CSQLParser(bool value);
    explicit CSQLParser(signed char value);
    explicit CSQLParser(unsigned char value);
    explicit CSQLParser(int16_t value);
    explicit CSQLParser(uint16_t value);
    explicit CSQLParser(int32_t value);
    explicit CSQLParser(uint32_t value);
    explicit CSQLParser(int64_t value);
    explicit CSQLParser(uint64_t value);
    explicit CSQLParser(float value);
    explicit CSQLParser(double value);
    /// A zero-terminated text of bytes in the character set.
    CSQLParser(corv::CharSet charSet, const char* text);
    /// A zero-terminated UTF-32 text.
    CSQLParser(corv::CharSet charSet, const wchar_t* text);
    explicit CSQLParser(const DATE_STRUCT& value);
    explicit CSQLParser(const TIME_STRUCT& value);
    explicit CSQLParser(const TIMESTAMP_STRUCT& value);
    explicit CSQLParser(const SQL_INTERVAL_STRUCT& value);
    explicit CSQLParser(const SQL_NUMERIC_STRUCT& value);
    explicit CSQLParser(const SQLGUID& value);

    /// Empties the parser (C type 0, scale and precision 0, the inline buffer, lengths 0) in the character set.
    void _Init(corv::CharSet charSet) {
        _FreeBuffer();
        fCType = eODBC_UNKNOWN;
        fScale = 0;
        fPrecision = 0;
        fCharSet = charSet;
    }
    /// Loads a C value of `length` bytes at `data` (null: that many zero bytes). The fixed C types
    /// take their own size. CHAR and WCHAR: SQL_NULL_DATA makes a NULL value (total length -1),
    /// SQL_NTS the zero-terminated text with its terminator, a length shorter than one character
    /// nothing; a text not terminated within its length gets a terminator when copied. BINARY: a
    /// length of 0 or below holds no byte. With `copy` the bytes are copied (into a block of the parser's
    /// own when the current buffer is too small); without it the caller's bytes are used where they
    /// are, and must live as long as the parser uses them. False when memory fails (nothing held).
    bool _Init(Eodbc3Type cType, const void* data, int64_t length, bool copy);
    /// Converts a library value into the parser's C type, into the current buffer, delivering the
    /// converted form from byte `offset` on: as many bytes as the capacity holds. A text cut this way
    /// ends with a terminator (CHAR a zero byte, WCHAR a zero character); the caller continues at a
    /// later offset. `scale` is the number of decimal digits of a NUMERIC target. A NULL value gives
    /// the total length -1 and writes nothing.
    EConversion _Init(const corv::VValueSingle& value, int16_t scale, int64_t offset);

    /// The usual conversions written straight into a caller's buffer of `size` bytes, without a parser: the
    /// integer kinds into the integer C types, the numbers into REAL and DOUBLE, a time into TYPE_DATE and
    /// TYPE_TIMESTAMP, a string into CHAR and WCHAR, a decimal and a real into CHAR. Only when the whole converted
    /// form fits and converts: the bytes written and the total length (`outTotal`) are then those of _Init with the
    /// value at offset 0 into that buffer adopted. False, with nothing written, in every other case (another kind or
    /// C type, a value out of range or cut, a text that needs the converter), which _Init handles.
    /// Requires: `value` is not NULL; `buffer` is not null.
    static bool DeliverDirect(const corv::VValueSingle& value, Eodbc3Type cType, corv::CharSet charSet, void* buffer,
                              int64_t size, int32_t* outTotal);
    /// The delivery of the forms of one kind: DeliverDirect for the value that the cache keeps as the stream form
    /// of that kind at `bytes` (one that MeasureRowForm accepted): the same bytes and total length as DeliverDirect
    /// with the value object read from the form, or false with nothing written; also false for a decimal into REAL
    /// or DOUBLE and for a form that reads as NULL, which the object then delivers.
    using FormDelivery = bool (*)(const uint8_t* bytes, Eodbc3Type cType, corv::CharSet charSet, void* buffer,
                                  int64_t size, int32_t* outTotal);
    static FormDelivery FormDeliveryOf(ERowForm form) { return kFormDeliveries[size_t(form)]; }
    /// The cells of one column over several rows, for the delivery of their forms into the column's buffers.
    struct FormColumn {
        /// The column's cell of the first row, and the cells from one row's to the next: the cell's form, or null
        /// for a cell that keeps none.
        const uint8_t* const* fCells = nullptr;
        size_t fCellStride = 0;
        Eodbc3Type fCType = eODBC_UNKNOWN;
        corv::CharSet fCharSet = 0;
        /// The first row's buffer, the bytes from one row's buffer to the next, and the bytes a value may take.
        char* fData = nullptr;
        int64_t fStride = 0;
        int64_t fSize = 0;
        int64_t fRows = 0;
        /// A total a row, from one to the next fTotalStride on: given negative, the row is left alone; otherwise
        /// it receives its value's total length, or 0 when the form of its cell did not go (nothing written).
        int32_t* fTotals = nullptr;
        size_t fTotalStride = 1;
    };
    /// The FormDelivery of every row of a column whose forms are of one kind, row by row: the same bytes and
    /// totals as that delivery of each cell.
    using FormColumnDelivery = void (*)(const FormColumn& column);
    static FormColumnDelivery FormColumnDeliveryOf(ERowForm form) { return kFormColumnDeliveries[size_t(form)]; }

    /// A bound column of one row's delivery of its forms (DeliverRowForms): the row's cell of `fColumn` into the
    /// buffer `fData` of `fSize` bytes as `fCType`, its length without the terminator's `fUnit` bytes into
    /// `fOctetLength` and 0 into `fIndicator` (each pointer null for none; `fIndicator` null too when the length
    /// goes there).
    struct FormTarget {
        int32_t fColumn = 0;
        Eodbc3Type fCType = eODBC_UNKNOWN;
        int64_t fSize = 0;
        int64_t fUnit = 0;
        char* fData = nullptr;
        SQLLEN* fOctetLength = nullptr;
        SQLLEN* fIndicator = nullptr;
    };
    /// The FormDelivery of the cell of each target of a row, `offset` bytes on in its buffers: of the `cells` of
    /// the row (`width` of them, of the form kinds `kinds`), each a form or null. Answers the targets whose cell did
    /// not go (a bit each, the first target lowest), nothing written for them. Requires: at most 64 targets; each of
    /// `kinds` one of ERowForm's kinds.
    static uint64_t DeliverRowForms(const uint8_t* const* cells, const ERowForm* kinds, size_t width,
                                    const FormTarget* targets, size_t count, corv::CharSet charSet, int64_t offset);

    /// The text form of an identifier, as ODBC writes a GUID as characters: 36 characters, upper-case hexadecimal
    /// digits of Data1, Data2 and Data3 as the numbers they hold (most significant digit first), then of Data4's
    /// bytes, with hyphens after the 8th, 12th, 16th and 20th digits ("00112233-4455-6677-8899-AABBCCDDEEFF").
    static corv::VString TextOfGUID(const SQLGUID& guid);
    /// The text form of a duration, as a fetched one is written: "hh:mm:ss" with a point and three digits of
    /// milliseconds when there are any, as many digits of hours as there are, a negative one beginning with "-".
    static corv::VString TextOfDuration(const corv::VDuration& duration);

    /// A new library value made from the loaded C value, owned by the caller: characters or bytes of length 0
    /// make the empty text or the empty blob. Null for NULL (a total length of -1), when a fixed C type's bytes are
    /// not held, or when the C type has no library value.
    corv::VValueSingle* CreateVValue() const;

    /// Frees the current buffer and uses the caller's buffer of `size` bytes from now on (written,
    /// never freed); a null buffer or a size of 0 adopts nothing and answers false.
    bool _AdoptBuffer(void* buffer, int32_t size) {
        if (buffer == nullptr || size <= 0)
            return false;
        _FreeBuffer();
        fBuffer = static_cast<unsigned char*>(buffer);
        fCapacity = size;
        fOutside = true;
        return true;
    }
    /// Delivers from a value's converted form, `total` bytes at `bytes` (a text's terminator included), as _Init
    /// with the value delivers it from byte `offset` on: the total length `total`, and the bytes from `offset` that
    /// fit in the capacity, whole units of `unit` bytes for a text (0: bytes); a cut text keeps a terminator in its
    /// last unit.
    void _Deliver(const unsigned char* bytes, int64_t total, int64_t offset, int32_t unit);
    /// The C type into which _Init with a value converts.
    void SetCType(Eodbc3Type cType) { fCType = cType; }
    /// The digits a NUMERIC target's structure says it holds (its precision field); 0 when not given, which
    /// makes it kNumericDefaultPrecision.
    void SetPrecision(int16_t precision) { fPrecision = precision; }
    /// The whole length of the value in bytes (a text's terminator included); -1 for NULL.
    int32_t GetTotalLength() const { return fTotalLength; }
    /// The bytes in the buffer.
    int32_t GetHeldLength() const { return fHeldLength; }
    corv::CharSet GetCharSet() const { return fCharSet; }
    void SetCharSet(corv::CharSet charSet) { fCharSet = charSet; }

private:
    /// The FormDelivery of each form kind, eNone's delivering nothing.
    static const FormDelivery kFormDeliveries[];
    static const FormColumnDelivery kFormColumnDeliveries[];
    /// The total length becomes `length` (0 for null bytes); at most the capacity is copied into the
    /// current buffer. True when anything is held.
    bool _FromBuffer(const void* bytes, int64_t length);
    /// Frees a block of the parser's own and goes back to the inline buffer, lengths 0.
    void _FreeBuffer() {
        if (fOwned)
            _FreeOwned();
        fBuffer = fInline;
        fCapacity = kInlineCapacity;
        fOutside = false;
        fOwned = false;
        fTotalLength = 0;
        fHeldLength = 0;
    }
    /// _FreeBuffer, C type 0, scale 0, UTF-8.
    void _Flush();
    /// The other's character set, C type and held bytes, copied.
    void _Clone(const CSQLParser& other);
    /// The held bytes, or null when none are held.
    const void* _GetDataBuffer() const { return fHeldLength > 0 ? fBuffer : nullptr; }
    /// Loads a fixed C value by copying it.
    template <class T> void _InitFixed(Eodbc3Type cType, const T& value) { _Init(cType, &value, sizeof value, true); }
    /// Frees the block of the parser's own.
    void _FreeOwned();
    /// Makes a block of the parser's own of `size` bytes the current buffer; false when memory fails.
    bool _AllocateOwned(int64_t size);

    EConversion _ToText(const corv::VValueSingle& value, int64_t offset);
    /// A string's text delivered straight from its units, when each unit is one character of the target: ASCII
    /// into UTF-8 CHAR, units that are no surrogate into WCHAR. False (nothing done) in every other case.
    bool _DeliverUnits(const corv::VString& text, int64_t offset);
    /// A blob's text, its bytes in hexadecimal, delivered from its bytes: false (nothing done) when it is longer in
    /// the C type than a conversion delivers.
    bool _DeliverHex(const corv::VBlob& blob, int64_t offset);
    EConversion _ToInteger(const corv::VValueSingle& value, int32_t bytes);
    EConversion _ToNumeric(const corv::VValueSingle& value);
    EConversion _ToBinary(const corv::VValueSingle& value, int64_t offset);
    EConversion _ToDateTime(const corv::VValueSingle& value);
    /// A text read as a value of the date, time, timestamp or interval C type.
    EConversion _FromDateTimeText(const corv::VValueSingle& text);
    EConversion _ToInterval(const corv::VValueSingle& value);

    Eodbc3Type fCType = eODBC_UNKNOWN;
    int16_t fScale = 0;
    int16_t fPrecision = 0;
    unsigned char* fBuffer;
    int32_t fCapacity = kInlineCapacity;
    int32_t fTotalLength = 0;
    int32_t fHeldLength = 0;
    /// The buffer is not the inline one; when also owned, the parser frees it.
    bool fOutside = false;
    bool fOwned = false;
    corv::CharSet fCharSet;
    alignas(16) unsigned char fInline[kInlineCapacity];
};
