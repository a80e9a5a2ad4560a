// VStream: the abstract byte stream that values write their binary forms on, and its error codes.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/CharSet.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace corv {

struct OpaqueHandle;
class VDuration;
class VFloat;
class VFromUnicodeConverter;
class VArrayString;
class VProgressIndicator;
class VString;
class VTime;
class VToUnicodeConverter;
class VUUID;
class VValue;

/// The errors of every stream implementation (component 'corv').
constexpr VError VE_STREAM_BAD_ARGUMENT = VE_CORV(3);
constexpr VError VE_STREAM_NO_MEMORY = VE_CORV(100);
constexpr VError VE_STREAM_EOF = VE_CORV(200);
constexpr VError VE_STREAM_NOT_OPENED = VE_CORV(201);
constexpr VError VE_STREAM_ALREADY_OPENED = VE_CORV(202);
constexpr VError VE_STREAM_NOT_OPENED_FOR_READING = VE_CORV(203);
constexpr VError VE_STREAM_NOT_OPENED_FOR_WRITING = VE_CORV(204);
constexpr VError VE_STREAM_NO_HANDLE = VE_CORV(205);
constexpr VError VE_STREAM_USER_ABORTED = VE_CORV(206);
constexpr VError VE_STREAM_BAD_SIGNATURE = VE_CORV(207);
constexpr VError VE_STREAM_NO_CONVERTER = VE_CORV(208);
constexpr VError VE_STREAM_TEXT_CONVERSION_FAILURE = VE_CORV(210);
constexpr VError VE_STREAM_CANNOT_UNGET = VE_CORV(211);

/// True when `count` bytes are well-formed UTF-8 (a character cut at the end is not), by the automaton of
/// the Flexible and Economical UTF-8 Decoder used as a validator; true for count <= 0.
bool DetectUTF8(const unsigned char* bytes, int32_t count);

/// An abstract byte stream. The base class keeps the open states, the 64-bit position, the swap flag,
/// the sticky last error, the character set and line-end mode for text, and the typed reads and writes;
/// a concrete stream supplies the medium through the Do operations.
///
/// Numbers travel little-endian (the host's order) unless the swap flag is set, in which case every
/// number is byte-reversed on its way to DoPutData and after DoGetData.
///
/// The last error is sticky: once stored by a failing operation, every read, write and positioning
/// returns it without doing anything, until OpenReading or OpenWriting succeeds, Flush succeeds, or
/// UngetData gives back bytes after an end-of-data error. Closing does not clear it. A caller reads or
/// writes a whole sequence of values and checks the last error once. The stream's own refusals are
/// raised with _ThrowError; the results of the Do operations are stored but not raised (a medium raises
/// its own).
///
/// A memory stream open for reading offers its bytes as a read window, and a medium that receives its
/// bytes in pieces may offer each piece: while no error is stored, no byte must be swapped and no progress
/// indicator is attached, the number and byte reads that fit in it are served inline, with the same
/// results as the medium's own reads.
///
/// A stream belongs to one task at a time and takes no lock.
class VStream : public VObject {
public:
    /// Closed, at position 0, no error, no swap, neither read-only nor write-only, character set -2,
    /// line-end mode CR, no progress indicator.
    VStream();
    /// Releases the converters and the progress indicator. Does not close the stream.
    ~VStream() override;
    VStream(const VStream&) = delete;
    VStream& operator=(const VStream&) = delete;

    // ---- State and position ------------------------------------------------------------------------

    /// Opens for reading: 202 when already open, 203 when write-only, 208 when the character set has no
    /// decoder (each raised and returned, not stored). Else the position becomes 0 and the last error
    /// becomes DoOpenReading's result; on failure the stream stays closed. Result: the last error.
    [[nodiscard]] VError OpenReading();
    /// Opens for reading, then reads a 32-bit value (byte-reversed when swapping): equal to `signature`,
    /// the result is the last error; equal to its byte-reversed form, the data is in the other order and
    /// the swap flag is flipped (set from a fresh stream). Otherwise, when no error is stored, the stream
    /// is rewound, and 207 is raised and returned (not stored).
    [[nodiscard]] VError OpenReading(uint32_t signature);
    /// Opens for writing: 202 when already open, 204 when read-only, 208 when the character set has no
    /// encoder (raised and returned, not stored). Else as OpenReading with DoOpenWriting.
    [[nodiscard]] VError OpenWriting();
    /// 203 (raised, not stored) when not open for reading; else closes. Result: the last error, unchanged.
    [[nodiscard]] VError CloseReading();
    /// 204 (raised, not stored) when not open for writing; else, when no error is stored, the last error
    /// becomes DoFlush's result; then DoCloseWriting(setSize) and the stream is closed. Result: the last error.
    [[nodiscard]] VError CloseWriting(bool setSize = true);
    /// Open for writing: the last error becomes DoFlush's result (replacing any stored error) and is
    /// returned. Else 204, raised and returned.
    [[nodiscard]] VError Flush();

    /// The size of the data (DoGetSize), whatever the state; -1 from a stream that cannot tell it.
    int64_t GetSize();
    /// Resizes the data (open for writing only, else 204 stored); a position beyond the new size moves to it.
    [[nodiscard]] VError SetSize(int64_t size);
    /// Moves to `position` (open for reading or writing, else 201 stored). Negative positions are passed
    /// to the medium, which refuses them.
    [[nodiscard]] VError SetPos(int64_t position);
    /// SetPos(position + offset); a sum below 0 stores error 3 without reaching the medium.
    [[nodiscard]] VError SetPosByOffset(int64_t offset);
    int64_t GetPos() const { return fPosition; }

    bool IsReading() const { return fIsReading; }
    bool IsWriting() const { return fIsWriting; }
    /// The last error stored; VE_OK while the stream is healthy.
    [[nodiscard]] VError GetLastError() const { return fLastError; }

    /// A read-only stream refuses to open for writing. Result: 0.
    [[nodiscard]] VError SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return fIsReadOnly; }
    /// A write-only stream refuses to open for reading. Result: 0.
    [[nodiscard]] VError SetWriteOnly(bool writeOnly);
    bool IsWriteOnly() const { return fIsWriteOnly; }

    bool NeedSwap() const { return fNeedSwap; }
    void SetNeedSwap(bool needSwap) {
        fNeedSwap = needSwap;
        _RefreshReadWindow();
    }
    /// Numbers travel big-endian: sets the swap flag.
    VStream& SetBigEndian() {
        SetNeedSwap(true);
        return *this;
    }
    /// Numbers travel little-endian: clears the swap flag.
    VStream& SetLittleEndian() {
        SetNeedSwap(false);
        return *this;
    }

    // ---- Text settings -------------------------------------------------------------------------------

    CharSet GetCharSet() const { return fCharSet; }
    /// With an error stored, returns it and changes nothing. Else releases both converters, keeps the
    /// set, and takes the decoder when open for reading or the encoder when open for writing; a set that
    /// has none stores 208 (raised). Result: the last error.
    [[nodiscard]] VError SetCharSet(CharSet charSet);
    ECarriageReturnMode GetCarriageReturnMode() const { return fCarriageReturnMode; }
    void SetCarriageReturnMode(ECarriageReturnMode mode) { fCarriageReturnMode = mode; }

    // ---- Text ----------------------------------------------------------------------------------------

    /// Writes the byte-order mark of the character set, one byte at a time: FE FF (UTF-16 big-endian),
    /// FF FE (UTF-16 little-endian), 00 00 FE FF (UTF-32 big-endian), FF FE 00 00 (UTF-32 little-endian),
    /// EF BB BF (UTF-8); nothing for any other set. Result: the last error.
    [[nodiscard]] VError WriteBOM();
    /// Guesses the character set from the bytes at the position and sets it (SetCharSet). A byte-order mark
    /// decides, and the position stays just after it (`*outHadBOM` true). Otherwise two 16-bit units of which
    /// one byte is 0 tell UTF-16 of that order; four ASCII bytes turn a UTF-16 default into UTF-8; else
    /// `defaultSet`. With `checkUTF8`, up to 2048 bytes that are well-formed UTF-8 (or no bytes at all) make
    /// the guess UTF-8. Without a mark the position is left where it was. An end of data met while looking
    /// is not an error; any other read error leaves `defaultSet`. Result: SetCharSet's.
    [[nodiscard]] VError GuessCharSetFromLeadingBytes(CharSet defaultSet, bool checkUTF8, bool* outHadBOM = nullptr);

    /// Appends the rest of the data, decoded from the character set. A character cut by the end of the data,
    /// or bytes that do not decode, store 210 ("unterminated unicode conversion."). Result: the last error.
    [[nodiscard]] VError GetText(VString& text);
    /// Appends up to `count` characters (UTF-16 units; a pair may make one more) read from the position, and
    /// gives back the bytes read beyond them. With `fast` every character of the last decoded block is kept,
    /// so that more than `count` may be appended. Nothing for count <= 0. Fewer characters than asked at the
    /// end of the data: 200 stored; undecodable bytes: 210; no memory for the characters: 100.
    [[nodiscard]] VError GetText(VString& text, int32_t count, bool fast);
    /// Reads one line into `line` (cleared first). A line ends at LF, CR or CR LF, or, with a terminator,
    /// at that unit (for the 8-bit sets: its low byte; for the 16- and 32-bit Unicode forms an LF ends the
    /// line too). The end is consumed; with `keepEnd` it is kept as a CR, or as the terminator itself. A last
    /// line without an end is returned with result 0 (with `keepEnd`, followed by a CR); a call at the end of
    /// the data gives an empty line and 200. A character split across the reads is carried over; bytes that
    /// do not decode, or a character cut by the end of the data, store 210. Result: the last error.
    [[nodiscard]] VError GetTextLine(VString& line, bool keepEnd, const UniChar* terminator = nullptr);
    /// Reads a line with GetTextLine(line, false) and, when a line was read (result 0, or 200 at the end of the
    /// data), replaces `fields` by its parts between TABs, empty ones included: an empty line gives one empty
    /// element. Otherwise `fields` is emptied. Result: GetTextLine's.
    [[nodiscard]] VError GetTTRLine(VArrayString& fields);
    /// Encodes the text in the character set, line ends converted to the carriage-return mode first (unless
    /// the mode is eCRM_KEEP), and writes the bytes with PutData's checks. A text the set cannot encode
    /// stores 210. Result: the last error.
    [[nodiscard]] VError PutText(const VString& text);
    /// Formats with VString's printf-like operations (VString::VPrintf: the C conversions in the C locale and
    /// %S, %A, %V for objects) and writes the text with PutText. Result: the last error.
    [[nodiscard]] VError PutPrintf(const char* format, ...);
    /// As PutPrintf with an argument list, read through a copy.
    [[nodiscard]] VError PutVPrintf(const char* format, va_list arguments);

    // ---- Bytes ---------------------------------------------------------------------------------------

    /// Reads up to `count` bytes. With an error stored, returns it and touches nothing (not even
    /// `outCount`). Not open for reading: 203 stored. Else the last error becomes DoGetData's result, the
    /// position advances by the bytes delivered (also on error) and `outCount`, when given, receives them.
    /// A short read stores an error (the memory streams: 200). Result: the last error.
    [[nodiscard]] VError GetData(void* buffer, uint32_t count, uint32_t* outCount = nullptr) {
        const int64_t position = fPosition;
        if (__builtin_expect(position + int64_t(count) <= fWindowEnd, 1)) {
            if (count != 0)
                std::memcpy(buffer, _WindowAt(position), count);
            fPosition = position + int64_t(count);
            if (outCount != nullptr)
                *outCount = count;
            return VE_OK;
        }
        return _GetDataThroughMedium(buffer, count, outCount);
    }
    /// Reads and drops `count` bytes (none for a count of 0 or below), so that the stream stays in step with what
    /// follows them; it works on every stream, also one that cannot be positioned. The bytes the read window holds
    /// are passed over where they lie, the others read through a small buffer of its own, with GetData's checks and
    /// errors. Result: the last error.
    [[nodiscard]] VError SkipData(int64_t count);
    /// Writes `count` bytes (open for writing only, else 204 stored); the position advances on success.
    [[nodiscard]] VError PutData(const void* buffer, uint32_t count);
    /// The bytes of the read window from the position on, `*outCount` of them; null, and 0, when the window holds
    /// none. Looking reads nothing: the position stays. The bytes stay valid until the next read or change of the
    /// stream.
    const uint8_t* PeekReadWindow(int64_t* outCount) const {
        const int64_t count = fWindowEnd - fPosition;
        *outCount = count > 0 ? count : 0;
        return count > 0 ? _WindowAt(fPosition) : nullptr;
    }
    /// Gives back the last `count` bytes read. A stored end-of-data error does not stop it (and is cleared
    /// when it succeeds); any other stored error is returned. Not open for reading: 203; more bytes than the
    /// position: 211 (both stored).
    [[nodiscard]] VError UngetData(const void* buffer, uint32_t count);

    /// Checks a length just read from the stream before anything is allocated for it: `count` items of
    /// `itemSize` bytes. A negative count stores error 3; more bytes than remain before the end of the
    /// data stores 200 (only for a stream that can tell its size); more than the maximum read length
    /// stores 100. Each is raised. Result: the last error.
    [[nodiscard]] VError CheckReadLength(int64_t count, uint32_t itemSize = 1) {
        // Within the read window the end of the data is known: only the maximum remains to be checked.
        const int64_t remaining = fWindowEnd - fPosition;
        if (count >= 0 && count <= remaining && uint64_t(count) * itemSize <= uint64_t(remaining) &&
            int64_t(uint64_t(count) * itemSize) <= fMaxReadLength)
            return VE_OK;
        return _CheckReadLengthThroughMedium(count, itemSize);
    }
    /// Puts the stream in error for a reader that finds the data it read malformed (or a writer that cannot
    /// produce its form): with no error stored yet, `error` is raised and stored, so that every later read and
    /// write stops; an error already stored is kept. VE_OK changes nothing. Result: the last error.
    VError StoreError(VError error);
    /// The largest block, in bytes, that one length read from the stream may announce. By default
    /// INT32_MAX, the widest the 32-bit forms can name; a stream that cannot tell its size (a network
    /// connection) should set a tighter bound.
    void SetMaxReadLength(int64_t maxBytes) { fMaxReadLength = maxBytes < 0 ? 0 : maxBytes; }
    int64_t GetMaxReadLength() const { return fMaxReadLength; }

    /// Attaches an indicator (retained; null detaches) that the stream reports to: a session from each open to
    /// the close ("Reading From Stream" up to the size, "Writing to Stream" undetermined), the position after
    /// each transfer, and a stop answer that fails the transfer with 206. Requires: the stream is closed.
    void SetProgressIndicator(VProgressIndicator* indicator);
    VProgressIndicator* GetProgressIndicator() const { return fProgressIndicator; }

    // ---- Numbers -------------------------------------------------------------------------------------

    /// Writes one number of 1, 2, 4 or 8 bytes, byte-reversed when the swap flag is set, with PutData's checks.
    template <class T> [[nodiscard]] VError Put(const T& value) {
        static_assert(std::is_arithmetic<T>::value &&
                          (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
                      "a number of 1, 2, 4 or 8 bytes");
        return _PutNumber(&value, uint32_t(sizeof(T)));
    }
    /// Reads one number written by Put. `value` is changed only when all its bytes were read.
    template <class T> [[nodiscard]] VError Get(T& value) {
        static_assert(std::is_arithmetic<T>::value &&
                          (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
                      "a number of 1, 2, 4 or 8 bytes");
        const int64_t position = fPosition;
        if (__builtin_expect(position + int64_t(sizeof(T)) <= fWindowEnd, 1)) {
            std::memcpy(&value, _WindowAt(position), sizeof(T));
            fPosition = position + int64_t(sizeof(T));
            return VE_OK;
        }
        return _GetNumber(&value, uint32_t(sizeof(T)));
    }

    [[nodiscard]] VError PutByte(uint8_t value) { return Put(value); }
    [[nodiscard]] VError PutWord(int16_t value) { return Put(value); }
    [[nodiscard]] VError PutLong(int32_t value) { return Put(value); }
    [[nodiscard]] VError PutLong8(int64_t value) { return Put(value); }
    /// An IEEE double, reversed as 8 bytes when swapping.
    [[nodiscard]] VError PutReal(double value) { return Put(value); }
    [[nodiscard]] VError GetByte(uint8_t& value) { return Get(value); }
    [[nodiscard]] VError GetWord(int16_t& value) { return Get(value); }
    [[nodiscard]] VError GetLong(int32_t& value) { return Get(value); }
    [[nodiscard]] VError GetLong8(int64_t& value) { return Get(value); }
    [[nodiscard]] VError GetReal(double& value) { return Get(value); }

    /// Read `*ioCount` numbers with one GetData; `*ioCount` becomes the number of whole numbers delivered
    /// (0 when an error was stored before). When swapping, each whole number is reversed in place.
    /// A negative count stores error 3.
    [[nodiscard]] VError GetWords(int16_t* buffer, int32_t* ioCount);
    [[nodiscard]] VError GetLongs(int32_t* buffer, int32_t* ioCount);
    [[nodiscard]] VError GetLong8s(int64_t* buffer, int32_t* ioCount);
    [[nodiscard]] VError GetReals(double* buffer, int32_t* ioCount);
    /// Write `count` numbers with one DoPutData. When swapping they are reversed in a temporary block
    /// (tag 'stm '), never in the caller's array; 100 is stored when that block cannot be had. A negative
    /// count stores error 3.
    [[nodiscard]] VError PutWords(const int16_t* buffer, int32_t count);
    [[nodiscard]] VError PutLongs(const int32_t* buffer, int32_t count);
    [[nodiscard]] VError PutLong8s(const int64_t* buffer, int32_t count);
    [[nodiscard]] VError PutReals(const double* buffer, int32_t count);

    // ---- Handles, hex, copies ------------------------------------------------------------------------

    /// Sets `handle` to null, reads a 32-bit byte count (checked with CheckReadLength) and the bytes into a
    /// new handle of the handle manager. On a failed read the handle is disposed and `handle` is null again.
    /// When no handle can be had, `handle` stays null and no error is raised. Result: the last error.
    [[nodiscard]] VError GetHandle(OpaqueHandle*& handle);
    /// Writes the handle's size as a 32-bit count and its bytes. A size above INT32_MAX, which no reader
    /// would accept, stores error 3.
    [[nodiscard]] VError PutHandle(OpaqueHandle* handle);
    /// Writes each byte as two characters of "0123456789ABCDEF", high half first, one byte per write;
    /// after the first failure the rest is skipped. Result: the last error.
    [[nodiscard]] VError PutHexBytes(const char* bytes, uint32_t count);
    /// Opens this stream for reading and copies its whole data into `destination`, which must be open for
    /// writing, in chunks of 4096 bytes; then closes this stream. Result: the error that ended the copy, or 0.
    [[nodiscard]] VError PutContentInto(VStream* destination);

    // ---- Values --------------------------------------------------------------------------------------

    /// With `withKind`, writes the value's registry kind as a 16-bit number (with PutData's checks); then
    /// always calls the value's WriteToStream(this, 0). Result: that call's result.
    [[nodiscard]] VError PutValue(const VValue& value, bool withKind = true);
    /// Reads a 16-bit kind and a new value of that kind from its stream form, owned by the caller. Null
    /// when an error is stored, or (with no error) when the kind is not registered. A value whose read
    /// failed is still returned: the caller checks the last error.
    VValue* GetValue();

    // The stream forms of single values, without their kind: the value's WriteToStream and ReadFromStream. Each
    // returns the last error; a read does not change the value's null or dirty flag (but for a time whose date is
    // bad, which becomes the null time).

    /// The 64-bit count of milliseconds.
    [[nodiscard]] VError PutDuration(const VDuration& value);
    [[nodiscard]] VError GetDuration(VDuration& value);
    /// Year (16 bits), month, day (8 bits each), milliseconds of the day (32 bits).
    [[nodiscard]] VError PutTime(const VTime& value);
    [[nodiscard]] VError GetTime(VTime& value);
    /// Exponent (32 bits), sign (8 bits), digit count N (32 bits) and N digit bytes.
    [[nodiscard]] VError PutFloat(const VFloat& value);
    [[nodiscard]] VError GetFloat(VFloat& value);
    /// The 16 bytes as they are, never reversed; a read identifier is not null, even when all zero.
    [[nodiscard]] VError PutUUID(const VUUID& value);
    [[nodiscard]] VError GetUUID(VUUID& value);

protected:
    // The medium. The base class calls these only in the states stated; a derived stream may call its own
    // Do operations directly. Their results become the last error.

    /// Called by OpenReading after its checks, the position already 0. Base: 0.
    [[nodiscard]] virtual VError DoOpenReading();
    /// Called by OpenWriting after its checks, the position already 0. Base: 0.
    [[nodiscard]] virtual VError DoOpenWriting();
    /// Called by CloseReading while open for reading; the result is not used. Base: 0.
    [[nodiscard]] virtual VError DoCloseReading();
    /// Called by CloseWriting while open for writing, after DoFlush; the result is not used. Base: 0.
    [[nodiscard]] virtual VError DoCloseWriting(bool setSize);
    /// Writes `count` bytes at the position. Called while open for writing with no error stored.
    [[nodiscard]] virtual VError DoPutData(const void* buffer, uint32_t count) = 0;
    /// Reads up to `*ioCount` bytes at the position and sets `*ioCount` to the bytes delivered; fewer than
    /// asked returns an error. Called while open for reading with no error stored.
    [[nodiscard]] virtual VError DoGetData(void* buffer, uint32_t* ioCount) = 0;
    /// Makes the last `count` bytes read available again; the base class then moves the position back.
    /// Base: 0 (enough for a medium addressed by the position alone).
    [[nodiscard]] virtual VError DoUngetData(const void* buffer, uint32_t count);
    /// The size of the data; -1 when the medium cannot tell it (then only the maximum read length bounds
    /// the lengths read).
    virtual int64_t DoGetSize() = 0;
    /// Changes the size of the data. Called while open for writing with no error stored.
    [[nodiscard]] virtual VError DoSetSize(int64_t size) = 0;
    /// Moves the medium to `position`. Called while open with no error stored. Base: 0.
    [[nodiscard]] virtual VError DoSetPos(int64_t position);
    /// Writes out what the medium holds back. Base: 0.
    [[nodiscard]] virtual VError DoFlush();

    /// Offers the medium's bytes as the read window; called by a medium's DoOpenReading. The base class
    /// opens the window while the stream reads with no error stored, no swapping and no indicator, and
    /// forgets the offer when the stream next opens or closes. Requires: the `size` bytes at `data` stay
    /// in place and unchanged until the stream closes, and DoGetData and DoUngetData are the medium's
    /// plain reads of them at the position (a derived stream that reads otherwise does not offer them).
    void OfferReadWindow(const void* data, int64_t size) { OfferReadWindow(0, data, size); }
    /// Offers `size` bytes at `data` as the bytes of the positions `start` ... `start` + `size` - 1: a medium
    /// that holds its bytes a piece at a time (a network connection's receive buffer) offers each piece as it
    /// holds it, and offers again, or withdraws with a null `data`, whenever the piece changes. Moving the
    /// position below `start` withdraws the offer. Requires: `start` is the position, or the position that the
    /// medium's DoGetData is about to deliver up to when it offers from there; the bytes stay in place and
    /// unchanged until the stream closes or the medium offers again, and the medium learns what the window
    /// served from the position (GetPos) when it is next called.
    void OfferReadWindow(int64_t start, const void* data, int64_t size);

private:
    /// Raises `error` and stores it as the last error; returns it.
    VError _Fail(VError error);
    /// Stores and raises 210: with `cutAtEnd` for a character cut by the end of the data, with the text
    /// "unterminated unicode conversion.", else for bytes or text that do not convert.
    VError _FailConversion(bool cutAtEnd);
    /// Stores `error` as the last error (VE_OK clears it) and opens or empties the read window to match.
    void _StoreLastError(VError error);
    /// Opens the read window over the offered bytes when the state allows it, else empties it.
    void _RefreshReadWindow();
    /// Withdraws the medium's offer when `position` lies below the offered bytes.
    void _WithdrawWindowBelow(int64_t position);
    /// GetData's path through the medium, taken for the reads the window cannot serve. Marked cold, as is
    /// _GetNumber, to keep it out of the way of the loops of the inline reads.
    [[nodiscard]] __attribute__((cold)) VError _GetDataThroughMedium(void* buffer, uint32_t count, uint32_t* outCount);
    [[nodiscard]] VError _CheckReadLengthThroughMedium(int64_t count, uint32_t itemSize);
    /// OpenReading or OpenWriting: the refusals, then the medium's open, the state and the progress session.
    [[nodiscard]] VError _Open(bool forWriting);
    [[nodiscard]] VError _PutNumber(const void* value, uint32_t size);
    [[nodiscard]] __attribute__((cold)) VError _GetNumber(void* value, uint32_t size);
    [[nodiscard]] VError _GetNumbers(void* buffer, int32_t* ioCount, uint32_t width);
    [[nodiscard]] VError _PutNumbers(const void* buffer, int32_t count, uint32_t width);
    /// PutData's state checks, then DoPutData, the position and the progress report.
    [[nodiscard]] VError _PutChecked(const void* buffer, uint32_t count);
    /// Takes the decoder (encoder) of the character set when none is held; false when there is none.
    bool _RetainToUnicodeConverter();
    bool _RetainFromUnicodeConverter();
    void _ReleaseConverters();

    // The progress indicator's places. Requires: an indicator is attached.
    void _BeginProgressSession(int64_t maximum, const char* title);
    /// Whether the work may go on.
    bool _TellProgress();
    void _EndProgressSession();

    /// The byte of `position` in the read window. Requires: the window holds it.
    const uint8_t* _WindowAt(int64_t position) const {
        return reinterpret_cast<const uint8_t*>(fWindowBase + uint64_t(position));
    }

    /// The read window: the bytes of the positions up to fWindowEnd - 1, that of position p at the address
    /// fWindowBase + p (an address computed as a number, so that a window starting beyond position 0 needs no
    /// pointer before its bytes); a read of n bytes fits when position + n <= fWindowEnd, and the position is
    /// never below the window's start. Empty, -1, unless open: the position is never negative, so then nothing
    /// fits, not even a read of no bytes.
    uintptr_t fWindowBase = 0;
    int64_t fWindowEnd = -1;
    int64_t fPosition = 0;
    /// The medium's offer (OfferReadWindow), null when none.
    const uint8_t* fOfferedData = nullptr;
    int64_t fOfferedStart = 0;
    int64_t fOfferedSize = 0;
    /// The attached indicator (one reference held), or null; the read window stays empty while one is attached.
    VProgressIndicator* fProgressIndicator = nullptr;
    bool fIsReading = false;
    bool fIsWriting = false;
    bool fIsReadOnly = false;
    bool fIsWriteOnly = false;
    bool fNeedSwap = false;
    VError fLastError = VE_OK;
    CharSet fCharSet = VTC_SYSTEM_DEFAULT;
    ECarriageReturnMode fCarriageReturnMode = eCRM_CR;
    /// Held references, taken on first need.
    VToUnicodeConverter* fToUnicode = nullptr;
    VFromUnicodeConverter* fFromUnicode = nullptr;
    int64_t fMaxReadLength = INT32_MAX;
};

} // namespace corv
