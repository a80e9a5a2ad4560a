// VStream: states, position, sticky error, typed reads and writes.
#include "corvel/values/VStream.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VMemoryMgr.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/progress/VProgressIndicator.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverter.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"
#include "corvel/values/VValue.h"
#include "corvel/values/VValueInfo.h"

#include <algorithm>
#include <cstring>

namespace corv {

namespace {

/// Tag of the temporary block of reversed numbers.
constexpr VMemTag kSwapBlockTag = VMemTag(FourCC("stm "));
/// Chunk of PutContentInto.
constexpr uint32_t kCopyChunk = 4096;

constexpr const char* kReadingTitle = "Reading From Stream";
constexpr const char* kWritingTitle = "Writing to Stream";

} // namespace

VStream::VStream() = default;

VStream::~VStream() {
    _ReleaseConverters();
    if (fProgressIndicator != nullptr)
        fProgressIndicator->Release();
}

VError VStream::_Fail(VError error) {
    _StoreLastError(error);
    return _ThrowError(error);
}

void VStream::_StoreLastError(VError error) {
    fLastError = error;
    _RefreshReadWindow();
}

// ---- The read window -----------------------------------------------------------------------------------

void VStream::_RefreshReadWindow() {
    const bool open =
        fIsReading && fLastError == VE_OK && !fNeedSwap && fProgressIndicator == nullptr && fOfferedData != nullptr;
    fWindowBase = open ? reinterpret_cast<uintptr_t>(fOfferedData) - uint64_t(fOfferedStart) : 0;
    fWindowEnd = open ? fOfferedStart + fOfferedSize : -1;
}

void VStream::OfferReadWindow(int64_t start, const void* data, int64_t size) {
    const bool valid = data != nullptr && size >= 0 && start >= 0;
    fOfferedData = valid ? static_cast<const uint8_t*>(data) : nullptr;
    fOfferedStart = valid ? start : 0;
    fOfferedSize = valid ? size : 0;
    _RefreshReadWindow();
}

void VStream::_WithdrawWindowBelow(int64_t position) {
    if (fOfferedData != nullptr && position < fOfferedStart)
        OfferReadWindow(nullptr, 0);
}

// ---- Converters ------------------------------------------------------------------------------------

namespace {

/// Keeps a held converter that can convert; releases one that cannot and leaves null. True when one is kept.
template <class CONVERTER> bool KeepIfValid(CONVERTER*& converter) {
    if (converter->IsValid())
        return true;
    converter->Release();
    converter = nullptr;
    return false;
}

} // namespace

bool VStream::_RetainToUnicodeConverter() {
    if (fToUnicode == nullptr)
        fToUnicode = VTextConverters::Get()->RetainToUnicodeConverter(fCharSet);
    return KeepIfValid(fToUnicode);
}

bool VStream::_RetainFromUnicodeConverter() {
    if (fFromUnicode == nullptr)
        fFromUnicode = VTextConverters::Get()->RetainFromUnicodeConverter(fCharSet);
    return KeepIfValid(fFromUnicode);
}

void VStream::_ReleaseConverters() {
    if (fToUnicode != nullptr)
        fToUnicode->Release();
    if (fFromUnicode != nullptr)
        fFromUnicode->Release();
    fToUnicode = nullptr;
    fFromUnicode = nullptr;
}

VError VStream::SetCharSet(CharSet charSet) {
    if (fLastError != VE_OK)
        return fLastError;
    _ReleaseConverters();
    fCharSet = charSet;
    if (fIsReading && !_RetainToUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    if (fIsWriting && !_RetainFromUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    return fLastError;
}

// ---- Text --------------------------------------------------------------------------------------------------

namespace {

/// The character classes of the bytes and the transitions of the Flexible and Economical UTF-8 Decoder in its
/// first published form: 256 classes, then 9 states by 16 classes. State 0 accepts, state 1 rejects.
constexpr uint8_t kUTF8Automaton[256 + 9 * 16] = {
    // 0x00 to 0x7F: ASCII
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    // 0x80 to 0x8F, 0x90 to 0x9F: continuation bytes
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, //
    // 0xA0 to 0xBF: continuation bytes
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, //
    // 0xC0 and 0xC1 never occur; 0xC2 to 0xDF lead two bytes
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, //
    // 0xE0 to 0xEF lead three bytes (0xE0 and 0xED with a narrower second byte); 0xF0 to 0xF4 lead four
    // bytes (0xF0 and 0xF4 with a narrower second byte); 0xF5 to 0xFF never occur
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, //
    // The transitions, one row of 16 classes per state.
    0, 1, 2, 3, 5, 8, 7, 1, 1, 1, 4, 6, 1, 1, 1, 1, // 0: between characters
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 1: rejected
    1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, // 2: one continuation byte to come
    1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, // 3: two to come
    1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, // 4: after 0xE0, 0xA0 to 0xBF
    1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, // 5: after 0xED, 0x80 to 0x9F
    1, 1, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, // 6: after 0xF0, 0x90 to 0xBF
    1, 3, 1, 1, 1, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, // 7: after 0xF1 to 0xF3, three to come
    1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 8: after 0xF4, 0x80 to 0x8F
};

/// The text of the error of a character cut by the end of the data.
constexpr const char* kUnterminatedConversion = "unterminated unicode conversion.";

/// The window that the UTF-8 test of the character-set guess looks at.
constexpr uint32_t kGuessWindow = 2048;
/// The block that GetText(text) decodes at a time.
constexpr uint32_t kTextBlock = 4096;
/// The block that GetText(text, count, fast) decodes at a time.
constexpr uint32_t kCharsBlock = 32;
/// Room for the bytes of a character that a line read carries from one read to the next.
constexpr uint32_t kLineCarryRoom = 16;

/// The width of the units in which a line's ends are looked for: the code units of the Unicode forms, bytes for
/// every other set.
uint32_t LineUnitSize(CharSet charSet) {
    switch (charSet) {
    case VTC_UTF16_BE:
    case VTC_UTF16_LE:
        return 2;
    case VTC_UTF32_BE:
    case VTC_UTF32_LE:
    case VTC_UTF32_RAW_BE:
    case VTC_UTF32_RAW_NATIVE:
        return 4;
    default:
        return 1;
    }
}

/// The unit at `bytes` in the order of `charSet`.
uint32_t LineUnitAt(const uint8_t* bytes, uint32_t unitSize, CharSet charSet) {
    const bool bigEndian = charSet == VTC_UTF16_BE || charSet == VTC_UTF32_BE || charSet == VTC_UTF32_RAW_BE;
    uint32_t unit = 0;
    for (uint32_t i = 0; i < unitSize; ++i)
        unit |= uint32_t(bytes[i]) << (8 * (bigEndian ? unitSize - 1 - i : i));
    return unit;
}

} // namespace

bool DetectUTF8(const unsigned char* bytes, int32_t count) {
    uint32_t state = 0;
    for (int32_t i = 0; i < count; ++i) {
        state = kUTF8Automaton[256 + state * 16 + kUTF8Automaton[bytes[i]]];
        if (state == 1)
            return false;
    }
    return state == 0;
}

VError VStream::_FailConversion(bool cutAtEnd) {
    _StoreLastError(VE_STREAM_TEXT_CONVERSION_FAILURE);
    if (!cutAtEnd)
        return _ThrowError(fLastError);
    const VString text(kUnterminatedConversion);
    return _ThrowError(fLastError, &text);
}

VError VStream::WriteBOM() {
    uint32_t size = 0;
    const auto* mark = static_cast<const uint8_t*>(VTextConverters::Get()->GetBOMForCharSet(fCharSet, &size));
    for (uint32_t i = 0; i < size && fLastError == VE_OK; ++i)
        // A failed write keeps its error in the stream, which ends the loop and is the answer.
        (void)Put(mark[i]);
    return fLastError;
}

VError VStream::GuessCharSetFromLeadingBytes(CharSet defaultSet, bool checkUTF8, bool* outHadBOM) {
    if (outHadBOM != nullptr)
        *outHadBOM = false;
    CharSet guess = defaultSet;
    uint8_t b[4] = {0, 0, 0, 0};
    uint32_t n = 0;
    bool readable = false;
    {
        // Looking is not failing: a stream shorter than four bytes raises nothing.
        StErrorContextInstaller quiet(false, true);
        const VError read = GetData(b, sizeof(b), &n);
        if (read == VE_STREAM_EOF)
            _StoreLastError(VE_OK);
        readable = fLastError == VE_OK;
    }
    if (readable) {
        bool mark = true;
        uint32_t giveBack = 0;
        if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            guess = VTC_UTF8;
            giveBack = n == 4 ? 1 : 0;
        } else if (n == 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) {
            guess = VTC_UTF32_BE;
        } else if (n == 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
            guess = VTC_UTF32_LE;
        } else if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)) {
            guess = b[0] == 0xFE ? VTC_UTF16_BE : VTC_UTF16_LE;
            giveBack = n >= 3 ? n - 2 : 0;
        } else {
            mark = false;
            giveBack = n;
            if (n == 4 && b[3] != 0 && b[2] == 0 && b[0] == 0 && b[1] != 0)
                guess = VTC_UTF16_BE;
            else if (n == 4 && b[3] == 0 && b[2] != 0 && b[0] != 0 && b[1] == 0)
                guess = VTC_UTF16_LE;
            else if ((defaultSet == VTC_UTF16_BE || defaultSet == VTC_UTF16_LE) && n == 4 &&
                     std::all_of(b, b + 4, [](uint8_t c) { return c >= 1 && c <= 127; }))
                guess = VTC_UTF8;
        }
        // Bytes just read are given back whole; a stream already in error keeps that error, which the answer carries.
        (void)UngetData(b + n - giveBack, giveBack);
        if (outHadBOM != nullptr)
            *outHadBOM = mark;
        if (checkUTF8 && !mark && fLastError == VE_OK) {
            const int64_t size = GetSize();
            // A stream that cannot tell its size offers the whole window.
            const uint32_t window =
                size < 0 ? kGuessWindow : uint32_t(std::clamp<int64_t>(size - fPosition, 0, kGuessWindow));
            uint8_t bytes[kGuessWindow];
            uint32_t got = 0;
            if (window > 0) {
                StErrorContextInstaller quiet(false, true);
                if (GetData(bytes, window, &got) == VE_STREAM_EOF)
                    _StoreLastError(VE_OK);
            }
            if (got == 0 || DetectUTF8(bytes, int32_t(got)))
                guess = VTC_UTF8;
            // Bytes just read are given back whole; a stream already in error keeps that error, which the answer
            // carries.
            (void)UngetData(bytes, got);
        }
    }
    return SetCharSet(guess);
}

VError VStream::GetText(VString& text) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!_RetainToUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    StErrorContextInstaller keep;
    uint8_t buffer[kTextBlock];
    uint32_t pending = 0;
    const int64_t size = GetSize();
    do {
        const uint32_t want = uint32_t(std::clamp<int64_t>(size - fPosition, 0, kTextBlock - pending));
        uint32_t got = 0;
        if (want > 0)
            // A failed read delivers what it could and keeps its error in the stream, which the loop reads.
            (void)GetData(buffer + pending, want, &got);
        const uint32_t total = pending + got;
        uint32_t consumed = 0;
        const bool converted = total > 0 && fToUnicode->ConvertString(buffer, total, &consumed, text);
        pending = total - consumed;
        std::memmove(buffer, buffer + consumed, pending);
        if (consumed == 0 || !converted || fLastError != VE_OK)
            break;
    } while (fPosition < size);
    if (pending > 0 && fLastError == VE_OK)
        _FailConversion(true);
    return fLastError;
}

VError VStream::GetText(VString& text, int32_t count, bool fast) {
    if (count <= 0 || fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (!_RetainToUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    const bool utf16 = fCharSet == VTC_UTF16_BE || fCharSet == VTC_UTF16_LE;
    // Room for the characters asked, or for those the data still holds when it can tell: a reservation made from
    // the caller's count alone would be bounded by nothing.
    int64_t room = count;
    const int64_t size = GetSize();
    if (size >= 0)
        room = std::min<int64_t>(room, std::max<int64_t>(size - fPosition, 0) / (utf16 ? 2 : 1) + 1);
    const int32_t start = text.GetLength();
    if (int64_t(start) + room > INT32_MAX)
        return _Fail(VE_STREAM_NO_MEMORY);
    UniChar* units = text.GetCPointerForWrite(start + int32_t(room));
    if (units == nullptr)
        return _Fail(VE_STREAM_NO_MEMORY);

    if (utf16) {
        // The units are read straight into the string; an odd last byte is given back.
        uint32_t got = 0;
        // A failed read delivers what it could and keeps its error in the stream, which is the answer.
        (void)GetData(units + start, uint32_t(room) * 2, &got);
        if ((got & 1) != 0) {
            // Giving back a byte just read cannot fail.
            (void)UngetData(reinterpret_cast<uint8_t*>(units + start) + got - 1, 1);
            // A lone byte is no character: the data still ends here for this read.
            if (got == 1 && fLastError == VE_OK)
                _StoreLastError(VE_STREAM_EOF);
        }
        const int32_t read = int32_t(got / 2);
        if (fCharSet == VTC_UTF16_BE)
            internal::ByteSwapElements(units + start, 2, uint32_t(read));
        text.Validate(start + read);
        return fLastError;
    }
    text.Validate(start);

    StErrorContextInstaller filter(VE_STREAM_EOF, VE_OK);
    uint8_t buffer[kCharsBlock];
    uint32_t pending = 0;
    int32_t appended = 0;
    while (appended < count && fLastError == VE_OK) {
        const uint32_t want = uint32_t(std::min<int64_t>(kCharsBlock - pending, 2 * int64_t(count - appended) + 10));
        uint32_t got = 0;
        // A failed read delivers what it could and keeps its error in the stream, which the loop reads.
        (void)GetData(buffer + pending, want, &got);
        const uint32_t total = pending + got;
        if (total == 0)
            break;
        const int32_t before = text.GetLength();
        uint32_t consumed = 0;
        const bool converted = fToUnicode->ConvertString(buffer, total, &consumed, text);
        const int32_t produced = text.GetLength() - before;
        if (converted && appended + produced < count) {
            appended += produced;
            pending = total - consumed;
            std::memmove(buffer, buffer + consumed, pending);
            if (got == 0)
                break; // the data ended inside a character
            continue;
        }
        if (converted && appended + produced == count) {
            // Every character asked was read: the end of the data met on the way is no error.
            if (fLastError == VE_STREAM_EOF)
                _StoreLastError(VE_OK);
            // Giving back bytes just read cannot fail.
            (void)UngetData(buffer + consumed, total - consumed);
            break;
        }
        // Too many characters, or bytes that do not decode.
        if (fLastError == VE_STREAM_EOF)
            _StoreLastError(VE_OK);
        if (converted && fast) {
            // Giving back bytes just read cannot fail.
            (void)UngetData(buffer + consumed, total - consumed);
            break;
        }
        text.Truncate(before);
        uint32_t used = 0;
        bool failed = false;
        while (appended < count && used < total) {
            // One character at a time: the fewest bytes that make one.
            bool progressed = false;
            for (uint32_t n = 1; n <= total - used && !failed; ++n) {
                UniChar one[4];
                uint32_t took = 0;
                int32_t made = 0;
                if (!fToUnicode->Convert(buffer + used, n, &took, one, 4, &made)) {
                    failed = true;
                } else if (took > 0) {
                    text.AppendUniChars(one, made);
                    appended += made;
                    used += took;
                    progressed = true;
                    break;
                }
            }
            if (!progressed)
                break; // bytes that do not decode, or the bytes ran out inside a character
        }
        // Giving back bytes just read cannot fail.
        (void)UngetData(buffer + used, total - used);
        if (failed)
            _FailConversion(false);
        break;
    }
    return fLastError;
}

VError VStream::GetTextLine(VString& line, bool keepEnd, const UniChar* terminator) {
    line.Clear();
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (!_RetainToUnicodeConverter())
        return _Fail(VE_STREAM_NO_CONVERTER);
    StErrorContextInstaller filter(VE_STREAM_EOF, VE_OK);
    const uint32_t unit = LineUnitSize(fCharSet);
    const uint32_t chunk = 256 * unit;
    // The bytes read and not yet decoded: what the last read brought, after the start of a character that the
    // read before cut. The first `scanned` bytes hold no line end.
    uint8_t buffer[256 * 4 + kLineCarryRoom];
    uint32_t length = 0;
    uint32_t scanned = 0;
    bool delivered = false;

    // Decodes the first `count` bytes onto the line and drops them; with `whole`, bytes that do not end a
    // character fail the read (210), otherwise they stay for the next read.
    auto decode = [&](uint32_t count, bool whole) {
        uint32_t consumed = 0;
        const bool converted = count == 0 || fToUnicode->ConvertString(buffer, count, &consumed, line);
        if (!converted || (whole && consumed < count)) {
            _FailConversion(converted);
            return false;
        }
        std::memmove(buffer, buffer + consumed, length - consumed);
        length -= consumed;
        scanned = scanned > consumed ? scanned - consumed : 0;
        return true;
    };

    for (;;) {
        uint32_t got = 0;
        if (fLastError == VE_OK && length + chunk <= sizeof(buffer))
            // A failed read delivers what it could and keeps its error in the stream, which the loop reads.
            (void)GetData(buffer + length, chunk, &got);
        length += got;
        delivered = delivered || got > 0;
        const uint32_t whole = length - length % unit;
        // Look for the line's end among the whole units not looked at yet.
        for (uint32_t at = scanned; at < whole; at += unit) {
            const uint32_t u = LineUnitAt(buffer + at, unit, fCharSet);
            uint32_t end = at + unit; // just past the line's end
            bool keptAsCR = false;
            if (terminator != nullptr && u == (unit == 1 ? (*terminator & 0xFFu) : uint32_t(*terminator))) {
                // The terminator is part of the line when it is kept.
            } else if (u == 10 && (terminator == nullptr || unit > 1)) {
                keptAsCR = true;
            } else if (u == 13 && terminator == nullptr) {
                keptAsCR = true;
                if (end + unit > length && fLastError == VE_OK) {
                    // A CR that ends what was read: one more unit tells whether an LF follows.
                    uint32_t more = 0;
                    // A failed read delivers what it could and keeps its error in the stream, read below.
                    (void)GetData(buffer + length, end + unit - length, &more);
                    length += more;
                }
                if (end + unit <= length && LineUnitAt(buffer + end, unit, fCharSet) == 10)
                    end += unit;
            } else {
                continue;
            }
            // Giving back bytes just read cannot fail.
            (void)UngetData(buffer + end, length - end);
            length = end;
            if (fLastError == VE_STREAM_EOF)
                _StoreLastError(VE_OK);
            const uint32_t textBytes = keptAsCR || !keepEnd ? at : end;
            if (decode(textBytes, true) && keptAsCR && keepEnd)
                line.AppendUniChar(13);
            return fLastError;
        }
        scanned = whole;
        if (got == 0 || fLastError != VE_OK) {
            // The data ended without a line end (or a read failed): the rest is the last line.
            if (fLastError == VE_STREAM_EOF && delivered)
                _StoreLastError(VE_OK);
            if (decode(length, true) && keepEnd && delivered && fLastError == VE_OK)
                line.AppendUniChar(13);
            return fLastError;
        }
        if (!decode(scanned, false))
            return fLastError;
    }
}

VError VStream::GetTTRLine(VArrayString& fields) {
    fields.Clear();
    VString line;
    const VError result = GetTextLine(line, false);
    if (result == VE_OK || result == VE_STREAM_EOF)
        line.GetSubStrings(u'\t', fields, true, false);
    return result;
}

VError VStream::PutText(const VString& text) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    StStringConverter<char> bytes(text, fCharSet, fCarriageReturnMode);
    if (!bytes.IsOK())
        return _FailConversion(false);
    return _PutChecked(bytes.GetCPointer(), bytes.GetSize());
}

VError VStream::PutPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The stream keeps a failed write's error, which is the answer.
    (void)PutVPrintf(format, arguments);
    va_end(arguments);
    return fLastError;
}

VError VStream::PutVPrintf(const char* format, va_list arguments) {
    VStr<255> text;
    text.VPrintf(format, arguments);
    return PutText(text);
}

// ---- Progress ----------------------------------------------------------------------------------------

// The only places that talk to the progress indicator: BeginSession(maximum, title); Progress(position)
// answering whether to go on; EndSession. The position is reported, so that a reading session runs up to its
// maximum, the size.

void VStream::SetProgressIndicator(VProgressIndicator* indicator) {
    CopyRefCountable(&fProgressIndicator, indicator);
    _RefreshReadWindow();
}

void VStream::_BeginProgressSession(int64_t maximum, const char* title) {
    fProgressIndicator->BeginSession(maximum, VString(title));
}

bool VStream::_TellProgress() { return fProgressIndicator->Progress(fPosition); }

void VStream::_EndProgressSession() { fProgressIndicator->EndSession(); }

// ---- State and position ------------------------------------------------------------------------------

VError VStream::_Open(bool forWriting) {
    if (fIsReading || fIsWriting)
        return _ThrowError(VE_STREAM_ALREADY_OPENED);
    if (forWriting ? fIsReadOnly : fIsWriteOnly)
        return _ThrowError(forWriting ? VE_STREAM_NOT_OPENED_FOR_WRITING : VE_STREAM_NOT_OPENED_FOR_READING);
    if (!(forWriting ? _RetainFromUnicodeConverter() : _RetainToUnicodeConverter()))
        return _ThrowError(VE_STREAM_NO_CONVERTER);
    fPosition = 0;
    OfferReadWindow(nullptr, 0); // an earlier opening's offer is gone
    _StoreLastError(forWriting ? DoOpenWriting() : DoOpenReading());
    if (fLastError != VE_OK)
        return fLastError;
    (forWriting ? fIsWriting : fIsReading) = true;
    _RefreshReadWindow();
    if (fProgressIndicator != nullptr)
        _BeginProgressSession(forWriting ? -1 : DoGetSize(), forWriting ? kWritingTitle : kReadingTitle);
    return fLastError;
}

VError VStream::OpenReading() { return _Open(false); }

VError VStream::OpenReading(uint32_t signature) {
    const VError opened = OpenReading();
    if (opened != VE_OK)
        return opened;
    uint32_t found = 0;
    // A failed read keeps its error in the stream, read below.
    (void)GetData(&found, sizeof(found));
    if (fNeedSwap)
        found = internal::ByteSwap(found);
    if (fLastError == VE_OK) {
        if (found == signature)
            return fLastError;
        if (internal::ByteSwap(found) == signature) {
            // The data's order is the other one than assumed: with the flag already set, that is the host's.
            SetNeedSwap(!fNeedSwap);
            return fLastError;
        }
        // Going back to the start of data just read cannot fail: the signature's error is the answer.
        (void)SetPos(0);
    }
    return _ThrowError(VE_STREAM_BAD_SIGNATURE);
}

VError VStream::OpenWriting() { return _Open(true); }

VError VStream::CloseReading() {
    if (!fIsReading)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_READING);
    // The medium raises its own close's error; the answer is the stream's kept error.
    (void)DoCloseReading();
    if (fProgressIndicator != nullptr)
        _EndProgressSession();
    fIsReading = false;
    OfferReadWindow(nullptr, 0);
    return fLastError;
}

VError VStream::CloseWriting(bool setSize) {
    if (!fIsWriting)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
    if (fLastError == VE_OK)
        _StoreLastError(DoFlush());
    // The medium raises its own close's error; the answer is the stream's kept error.
    (void)DoCloseWriting(setSize);
    if (fProgressIndicator != nullptr)
        _EndProgressSession();
    fIsWriting = false;
    return fLastError;
}

VError VStream::Flush() {
    if (!fIsWriting)
        return _ThrowError(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoFlush());
    return fLastError;
}

int64_t VStream::GetSize() { return DoGetSize(); }

VError VStream::SetSize(int64_t size) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoSetSize(size));
    if (fLastError == VE_OK && fPosition > size)
        fPosition = size;
    return fLastError;
}

VError VStream::SetPos(int64_t position) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading && !fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED);
    _StoreLastError(DoSetPos(position));
    if (fLastError == VE_OK) {
        _WithdrawWindowBelow(position);
        fPosition = position;
    }
    return fLastError;
}

VError VStream::SetPosByOffset(int64_t offset) {
    if (fLastError != VE_OK)
        return fLastError;
    int64_t target = 0;
    if (__builtin_add_overflow(fPosition, offset, &target) || target < 0)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    return SetPos(target);
}

VError VStream::SetReadOnly(bool readOnly) {
    fIsReadOnly = readOnly;
    return VE_OK;
}

VError VStream::SetWriteOnly(bool writeOnly) {
    fIsWriteOnly = writeOnly;
    return VE_OK;
}

// ---- Bytes ---------------------------------------------------------------------------------------------

VError VStream::_GetDataThroughMedium(void* buffer, uint32_t count, uint32_t* outCount) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    uint32_t delivered = count;
    _StoreLastError(DoGetData(buffer, &delivered));
    delivered = std::min(delivered, count); // a medium never delivers more than asked
    fPosition += delivered;
    if (outCount != nullptr)
        *outCount = delivered;
    if (count != 0 && fProgressIndicator != nullptr && !_TellProgress() && fLastError == VE_OK)
        _Fail(VE_STREAM_USER_ABORTED);
    return fLastError;
}

VError VStream::SkipData(int64_t count) {
    char scratch[4096];
    while (count > 0 && fLastError == VE_OK) {
        // The window's bytes lie in place: passing them by moves the position alone, as reading them would.
        const int64_t held = fWindowEnd - fPosition;
        if (held > 0) {
            const int64_t passed = std::min(held, count);
            fPosition += passed;
            count -= passed;
            continue;
        }
        const auto chunk = uint32_t(std::min<int64_t>(count, int64_t(sizeof scratch)));
        // A failed read keeps its error in the stream, which ends the loop.
        (void)GetData(scratch, chunk);
        count -= chunk;
    }
    return fLastError;
}

VError VStream::_PutChecked(const void* buffer, uint32_t count) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    _StoreLastError(DoPutData(buffer, count));
    if (fLastError == VE_OK) {
        fPosition += count;
        if (count != 0 && fProgressIndicator != nullptr && !_TellProgress())
            _Fail(VE_STREAM_USER_ABORTED);
    }
    return fLastError;
}

VError VStream::PutData(const void* buffer, uint32_t count) { return _PutChecked(buffer, count); }

VError VStream::UngetData(const void* buffer, uint32_t count) {
    if (fLastError != VE_OK) {
        if (fLastError != VE_STREAM_EOF || count == 0)
            return fLastError;
    } else if (count == 0) {
        return VE_OK;
    }
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (fPosition < int64_t(count))
        return _Fail(VE_STREAM_CANNOT_UNGET);
    _StoreLastError(DoUngetData(buffer, count));
    if (fLastError == VE_OK) {
        _WithdrawWindowBelow(fPosition - count);
        fPosition -= count;
    }
    return fLastError;
}

VError VStream::StoreError(VError error) {
    if (fLastError != VE_OK || error == VE_OK)
        return fLastError;
    return _Fail(error);
}

VError VStream::_CheckReadLengthThroughMedium(int64_t count, uint32_t itemSize) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsReading)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_READING);
    if (count < 0)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    int64_t bytes = 0;
    if (__builtin_mul_overflow(count, int64_t(itemSize), &bytes))
        return _Fail(VE_STREAM_NO_MEMORY);
    const int64_t size = DoGetSize();
    if (size >= 0 && bytes > std::max<int64_t>(size - fPosition, 0))
        return _Fail(VE_STREAM_EOF);
    if (bytes > fMaxReadLength)
        return _Fail(VE_STREAM_NO_MEMORY);
    return VE_OK;
}

// ---- Numbers -------------------------------------------------------------------------------------------

VError VStream::_PutNumber(const void* value, uint32_t size) {
    uint8_t bytes[8];
    std::memcpy(bytes, value, size);
    if (fNeedSwap)
        internal::ByteSwapElements(bytes, size, 1);
    return _PutChecked(bytes, size);
}

VError VStream::_GetNumber(void* value, uint32_t size) {
    uint8_t bytes[8];
    uint32_t delivered = 0;
    if (GetData(bytes, size, &delivered) != VE_OK || delivered != size)
        return fLastError;
    if (fNeedSwap)
        internal::ByteSwapElements(bytes, size, 1);
    std::memcpy(value, bytes, size);
    return fLastError;
}

VError VStream::_GetNumbers(void* buffer, int32_t* ioCount, uint32_t width) {
    const int32_t count = *ioCount;
    *ioCount = 0;
    if (fLastError != VE_OK)
        return fLastError;
    if (count < 0 || uint64_t(count) * width > UINT32_MAX)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    uint32_t delivered = 0;
    // A failed read delivers what it could and keeps its error in the stream, which is the answer.
    (void)GetData(buffer, uint32_t(count) * width, &delivered);
    const uint32_t whole = delivered / width;
    if (fNeedSwap)
        internal::ByteSwapElements(buffer, width, whole);
    *ioCount = int32_t(whole);
    return fLastError;
}

VError VStream::_PutNumbers(const void* buffer, int32_t count, uint32_t width) {
    if (fLastError != VE_OK)
        return fLastError;
    if (!fIsWriting)
        return _Fail(VE_STREAM_NOT_OPENED_FOR_WRITING);
    if (count < 0 || uint64_t(count) * width > UINT32_MAX)
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    const uint32_t bytes = uint32_t(count) * width;
    if (!fNeedSwap || bytes == 0)
        return _PutChecked(buffer, bytes);
    void* reversed = VMemory::NewPtr(bytes, kSwapBlockTag);
    if (reversed == nullptr)
        return _Fail(VE_STREAM_NO_MEMORY);
    std::memcpy(reversed, buffer, bytes);
    internal::ByteSwapElements(reversed, width, uint32_t(count));
    // The stream keeps a failed write's error, which is the answer.
    (void)_PutChecked(reversed, bytes);
    VMemory::DisposePtr(reversed);
    return fLastError;
}

VError VStream::GetWords(int16_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 2); }
VError VStream::GetLongs(int32_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 4); }
VError VStream::GetLong8s(int64_t* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 8); }
VError VStream::GetReals(double* buffer, int32_t* ioCount) { return _GetNumbers(buffer, ioCount, 8); }
VError VStream::PutWords(const int16_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 2); }
VError VStream::PutLongs(const int32_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 4); }
VError VStream::PutLong8s(const int64_t* buffer, int32_t count) { return _PutNumbers(buffer, count, 8); }
VError VStream::PutReals(const double* buffer, int32_t count) { return _PutNumbers(buffer, count, 8); }

// ---- Handles, hex, copies ------------------------------------------------------------------------------

VError VStream::GetHandle(OpaqueHandle*& handle) {
    handle = nullptr;
    int32_t count = 0;
    if (GetLong(count) != VE_OK || CheckReadLength(count) != VE_OK)
        return fLastError;
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    if (manager == nullptr)
        return fLastError;
    OpaqueHandle* fresh = manager->NewHandle(uint32_t(count));
    if (fresh == nullptr)
        return fLastError;
    if (count > 0) {
        void* data = manager->LockHandle(fresh);
        // A failed read keeps its error in the stream, read below.
        (void)GetData(data, uint32_t(count));
        manager->UnlockHandle(fresh);
        if (fLastError != VE_OK) {
            manager->DisposeHandle(fresh);
            return fLastError;
        }
    }
    handle = fresh;
    return fLastError;
}

VError VStream::PutHandle(OpaqueHandle* handle) {
    VMemoryMgr* manager = VMemory::sMemoryMgr;
    const uint32_t size = manager != nullptr ? manager->GetHandleSize(handle) : 0;
    if (fLastError != VE_OK)
        return fLastError;
    if (size > uint32_t(INT32_MAX))
        return _Fail(VE_STREAM_BAD_ARGUMENT);
    if (PutLong(int32_t(size)) != VE_OK || size == 0)
        return fLastError;
    const void* data = manager->LockHandle(handle);
    // The stream keeps a failed write's error, which is the answer.
    (void)PutData(data, size);
    manager->UnlockHandle(handle);
    return fLastError;
}

VError VStream::PutHexBytes(const char* bytes, uint32_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count && fLastError == VE_OK; ++i) {
        const uint8_t byte = uint8_t(bytes[i]);
        if (PutData(&kDigits[byte >> 4], 1) == VE_OK)
            // The stream keeps a failed write's error, which ends the loop and is the answer.
            (void)PutData(&kDigits[byte & 0x0F], 1);
    }
    return fLastError;
}

VError VStream::PutContentInto(VStream* destination) {
    if (destination == nullptr)
        return _ThrowError(VE_STREAM_BAD_ARGUMENT);
    const VError opened = OpenReading();
    if (opened != VE_OK)
        return opened;
    VError result = SetPos(0);
    const int64_t size = DoGetSize();
    uint8_t chunk[kCopyChunk];
    for (int64_t done = 0; result == VE_OK && done < size;) {
        const uint32_t n = uint32_t(std::min<int64_t>(size - done, kCopyChunk));
        result = GetData(chunk, n);
        if (result == VE_OK)
            result = destination->PutData(chunk, n);
        done += n;
    }
    // The copy's result is the answer; closing a source that was read has nothing to report.
    (void)CloseReading();
    return result;
}

// ---- Values --------------------------------------------------------------------------------------------

VError VStream::PutValue(const VValue& value, bool withKind) {
    if (withKind) {
        const uint16_t kind = value.GetValueInfo()->GetRegistryKind();
        // The kind's write error stays in the stream, and the value's write answers it.
        (void)Put(kind);
    }
    return value.WriteToStream(this, 0);
}

VValue* VStream::GetValue() {
    uint16_t kind = 0;
    if (Get(kind) != VE_OK)
        return nullptr;
    VValue* value = VValue::NewValueFromValueKind(kind);
    if (value != nullptr)
        // A failed read keeps its error in the stream, which the caller reads.
        (void)value->ReadFromStream(this, 0);
    return value;
}

VError VStream::PutDuration(const VDuration& value) { return PutValue(value, false); }
VError VStream::GetDuration(VDuration& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutTime(const VTime& value) { return PutValue(value, false); }
VError VStream::GetTime(VTime& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutFloat(const VFloat& value) { return PutValue(value, false); }
VError VStream::GetFloat(VFloat& value) { return value.ReadFromStream(this, 0); }
VError VStream::PutUUID(const VUUID& value) { return PutValue(value, false); }
VError VStream::GetUUID(VUUID& value) { return value.ReadFromStream(this, 0); }

// ---- The base versions of the medium -------------------------------------------------------------------

VError VStream::DoOpenReading() { return VE_OK; }
VError VStream::DoOpenWriting() { return VE_OK; }
VError VStream::DoCloseReading() { return VE_OK; }
VError VStream::DoCloseWriting(bool /*setSize*/) { return VE_OK; }
VError VStream::DoUngetData(const void* /*buffer*/, uint32_t /*count*/) { return VE_OK; }
VError VStream::DoSetPos(int64_t /*position*/) { return VE_OK; }
VError VStream::DoFlush() { return VE_OK; }

} // namespace corv
