// Converters between the bytes of one character set and UTF-16 units, and the library's own Unicode forms.
#include "corvel/text/VTextConverter.h"

#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/VString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "CharSets 2, 4 and 6 are the host's order and are defined as "
                                                         "little-endian");
static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

namespace corv {

namespace {

/// The error raised when a buffer for a conversion cannot be had.
constexpr VError kConversionFailed = VE_CORV(300);

/// A count given as a signed number; a negative one means nothing.
inline uint64_t Clamped(int32_t n) { return n > 0 ? uint64_t(n) : 0; }

/// What a conversion may use of a buffer: nothing of a null one.
inline uint64_t Usable(const void* buffer, int32_t n) { return buffer != nullptr ? Clamped(n) : 0; }
inline uint32_t Usable(const void* buffer, uint32_t n) { return buffer != nullptr ? n : 0; }

/// The largest unit count of a string.
constexpr uint64_t kMaxChars = uint64_t(std::numeric_limits<int32_t>::max());

inline uint32_t Load32(const uint8_t* p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? internal::ByteSwap(v) : v;
}

inline void Store32(uint8_t* p, uint32_t v, bool swap) {
    if (swap)
        v = internal::ByteSwap(v);
    std::memcpy(p, &v, 4);
}

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool IsSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

/// Lead-byte marks of a UTF-8 sequence by its length.
constexpr uint8_t sFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

/// UTF-8 length of a code point of at most U+10FFFF.
inline uint64_t UTF8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

/// Writes the UTF-8 form of `cp` (at most U+10FFFF) of `len` bytes.
inline void PutUTF8(uint8_t* out, uint32_t cp, uint64_t len) {
    for (uint64_t k = len - 1; k > 0; --k) {
        out[k] = uint8_t(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = uint8_t(cp | sFirstByteMark[len]);
}

inline void SetOut(uint32_t* out, uint64_t v) {
    if (out != nullptr)
        *out = uint32_t(v);
}
inline void SetOut(int32_t* out, uint64_t v) {
    if (out != nullptr)
        *out = int32_t(v);
}

/// Room for `units` more units behind the string's text, to be written by the caller, who then calls
/// Validate(old length + units); null when the string cannot grow (it raised its own error).
UniChar* ExtendForAppend(VString& ioDestination, uint32_t units) {
    const int32_t oldLength = ioDestination.GetLength();
    UniChar* buffer = nullptr;
    if (units <= kMaxChars - uint64_t(oldLength))
        buffer = ioDestination.GetCPointerForWrite(oldLength + int32_t(units));
    return buffer == nullptr ? nullptr : buffer + oldLength;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Base classes

VToUnicodeConverter::~VToUnicodeConverter() = default;

bool VToUnicodeConverter::IsValid() const { return true; }

int32_t VToUnicodeConverter::GetCharSize() const { return 2; }

bool VToUnicodeConverter::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                        VString& ioDestination) {
    SetOut(outBytesConsumed, 0);
    const int32_t startLength = ioDestination.GetLength();
    const bool wasNull = ioDestination.IsNull();
    const uint8_t* source = static_cast<const uint8_t*>(inSource);
    uint32_t consumedInAll = 0;
    // Each round decodes into room for every remaining byte plus one unit, which holds the text of any set whose
    // characters take at least one byte per unit; a round that fills it goes on with the rest.
    for (;;) {
        const uint32_t remaining = inSourceBytes - consumedInAll;
        const int32_t oldLength = ioDestination.GetLength();
        const uint64_t room = uint64_t(remaining) + 1;
        UniChar* buffer = nullptr;
        if (room <= kMaxChars - uint64_t(oldLength))
            buffer = ioDestination.GetCPointerForWrite(oldLength + int32_t(room));
        bool ok = false;
        uint32_t consumed = 0;
        int32_t produced = 0;
        if (buffer == nullptr)
            _ThrowError(kConversionFailed); // "conversion failed (EnsureSize failed)."
        else
            ok = Convert(source + consumedInAll, remaining, &consumed, buffer + oldLength, int32_t(room), &produced);
        if (!ok) {
            _RestoreString(ioDestination, startLength, wasNull);
            SetOut(outBytesConsumed, 0);
            return false;
        }
        consumed = consumed > remaining ? remaining : consumed;
        produced = produced < 0 ? 0 : produced > int32_t(room) ? int32_t(room) : produced;
        ioDestination.Validate(oldLength + produced);
        consumedInAll += consumed;
        SetOut(outBytesConsumed, consumedInAll);
        // A round that produced nothing stops: what is left begins an incomplete character.
        if (consumedInAll == inSourceBytes || produced == 0)
            return true;
    }
}

void VToUnicodeConverter::_RestoreString(VString& ioString, int32_t inLength, bool inWasNull) {
    // The units written behind the old length overwrote the terminator: write it again.
    ioString.Validate(inLength);
    if (inWasNull)
        ioString.SetNull(true);
}

VFromUnicodeConverter::~VFromUnicodeConverter() = default;

bool VFromUnicodeConverter::IsValid() const { return true; }

bool VFromUnicodeConverter::ConvertRealloc(const UniChar* inSource, int32_t inSourceChars, void*& ioBuffer,
                                           uint32_t& ioBytesInBuffer, uint32_t inExtraBytes) {
    const UniChar* source = inSource;
    uint64_t remaining = Clamped(inSourceChars);
    uint64_t consumedInAll = 0;
    uint64_t producedInAll = 0;
    // Each round grows the block by the encoder's reservation for the units left (and two more), or by the bytes a
    // unit took so far when that is more, then encodes until the room is full: a long text of wider characters grows
    // its block a few times, not once for each part of what is left. A round that took units but filled its room
    // starts another one.
    for (;;) {
        const int32_t charSize = GetCharSize();
        uint64_t rate = uint64_t(charSize > 0 ? charSize : 1);
        if (consumedInAll > 0)
            rate = std::max(rate, (producedInAll + consumedInAll - 1) / consumedInAll);
        const uint64_t room = rate * (remaining + 2);
        const uint64_t newSize = uint64_t(ioBytesInBuffer) + inExtraBytes + room;
        VCppMemMgr* mgr = VObject::sCppMemMgr;
        void* block = nullptr;
        if (mgr != nullptr && newSize <= std::numeric_limits<uint32_t>::max())
            block = mgr->Realloc(ioBuffer, uint32_t(newSize));
        if (block == nullptr) {
            _ThrowError(kConversionFailed); // "mem failure"
            return false;
        }
        ioBuffer = block;
        uint8_t* bytes = static_cast<uint8_t*>(block);
        const uint64_t limit = uint64_t(ioBytesInBuffer) + room; // the extra bytes stay free for the caller
        bool tookUnits = false;
        uint32_t producedLast = 0;
        do {
            int32_t consumed = 0;
            uint32_t produced = 0;
            const uint32_t free = uint32_t(limit - ioBytesInBuffer);
            if (!Convert(source, int32_t(remaining), &consumed, bytes + ioBytesInBuffer, free, &produced))
                return false;
            const uint64_t took = consumed < 0 ? 0 : uint64_t(consumed) > remaining ? remaining : uint64_t(consumed);
            produced = produced > free ? free : produced;
            ioBytesInBuffer += produced;
            producedInAll += produced;
            consumedInAll += took;
            source += took;
            remaining -= took;
            tookUnits = tookUnits || took > 0;
            producedLast = produced;
        } while (remaining > 0 && producedLast > 0);
        // Units are left and the last call wrote nothing although units were taken: the room is full. Any other stop
        // leaves units that cannot be encoded on their own (a high surrogate that ends the text).
        if (remaining > 0 && tookUnits && producedLast == 0)
            continue;
        return true;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Null and Swap: UTF-16 bytes

template <bool SWAP>
bool VToUnicodeConverter_UTF16<SWAP>::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                              UniChar* inDestination, int32_t inDestinationChars,
                                              int32_t* outProducedChars) {
    const uint64_t room = Usable(inDestination, inDestinationChars);
    const uint32_t available = Usable(inSource, inSourceBytes);
    uint64_t bytes = available < 2 * room ? available : 2 * room;
    bytes &= ~uint64_t(1);
    if (bytes > 0)
        std::memcpy(inDestination, inSource, bytes);
    if constexpr (SWAP)
        internal::ByteSwapElements(inDestination, sizeof(UniChar), bytes / 2);
    SetOut(outBytesConsumed, bytes);
    SetOut(outProducedChars, bytes / 2);
    return true;
}

template <bool SWAP>
bool VToUnicodeConverter_UTF16<SWAP>::ConvertString(const void* inSource, uint32_t inSourceBytes,
                                                    uint32_t* outBytesConsumed, VString& ioDestination) {
    inSourceBytes = Usable(inSource, inSourceBytes);
    SetOut(outBytesConsumed, 0);
    const uint32_t units = inSourceBytes / 2;
    const int32_t oldLength = ioDestination.GetLength();
    UniChar* out = ExtendForAppend(ioDestination, units);
    if (out == nullptr)
        return false;
    if (units > 0)
        std::memcpy(out, inSource, 2 * uint64_t(units));
    if constexpr (SWAP)
        internal::ByteSwapElements(out, sizeof(UniChar), units);
    ioDestination.Validate(oldLength + int32_t(units));
    // An odd last byte is half of a unit: it stays unconsumed, as in Convert.
    SetOut(outBytesConsumed, inSourceBytes & ~1u);
    return true;
}

template <bool SWAP>
bool VFromUnicodeConverter_UTF16<SWAP>::Convert(const UniChar* inSource, int32_t inSourceChars,
                                                int32_t* outCharsConsumed, void* inBuffer, uint32_t inBufferSize,
                                                uint32_t* outBytesProduced) {
    const uint64_t units = Usable(inSource, inSourceChars);
    inBufferSize = Usable(inBuffer, inBufferSize);
    uint64_t bytes = 2 * units < inBufferSize ? 2 * units : inBufferSize;
    bytes &= ~uint64_t(1);
    if (bytes > 0)
        std::memcpy(inBuffer, inSource, bytes);
    if constexpr (SWAP)
        internal::ByteSwapElements(inBuffer, sizeof(UniChar), bytes / 2);
    SetOut(outCharsConsumed, bytes / 2);
    SetOut(outBytesProduced, bytes);
    return true;
}

template <bool SWAP> int32_t VFromUnicodeConverter_UTF16<SWAP>::GetCharSize() const { return 2; }

template class VToUnicodeConverter_UTF16<false>;
template class VToUnicodeConverter_UTF16<true>;
template class VFromUnicodeConverter_UTF16<false>;
template class VFromUnicodeConverter_UTF16<true>;

// ---------------------------------------------------------------------------------------------------------
// UTF-32

VToUnicodeConverter_UTF32::VToUnicodeConverter_UTF32(bool inSwap) : fSwap(inSwap) {}

bool VToUnicodeConverter_UTF32::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                        UniChar* inDestination, int32_t inDestinationChars, int32_t* outProducedChars) {
    const uint8_t* in = static_cast<const uint8_t*>(inSource);
    const uint64_t room = Usable(inDestination, inDestinationChars);
    inSourceBytes = Usable(inSource, inSourceBytes);
    uint64_t i = 0;
    uint64_t o = 0;
    bool result = true;
    while (inSourceBytes - i >= 4) {
        const uint32_t v = Load32(in + i, fSwap);
        if (v < 0x10000) {
            if (IsSurrogate(v)) {
                result = false;
                break;
            }
            if (room - o < 1)
                break; // output full
            inDestination[o++] = UniChar(v);
        } else if (v <= 0x10FFFF) {
            if (room - o < 2)
                break; // output full
            inDestination[o++] = UniChar(0xD800 + ((v - 0x10000) >> 10));
            inDestination[o++] = UniChar(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            result = false; // not a character: skipped, and the conversion reported as failed
        }
        i += 4;
    }
    SetOut(outBytesConsumed, i);
    SetOut(outProducedChars, o);
    return result;
}

VFromUnicodeConverter_UTF32::VFromUnicodeConverter_UTF32(bool inSwap) : fSwap(inSwap) {}

namespace {

/// The UTF-32 encoding with the byte order fixed at compile time, so that the byte stores cannot make the
/// loop reload the converter's flag.
template <bool SWAP>
bool EncodeUTF32(const UniChar* inSource, uint64_t units, uint8_t* out, uint64_t outBytes, uint64_t& ioUnits,
                 uint64_t& ioBytes) {
    uint64_t i = 0;
    uint64_t o = 0;
    bool result = true;
    while (i < units) {
        // A run of units outside the surrogates, as long as both sides have room for it.
        const uint64_t run = std::min(units - i, (outBytes - o) / 4);
        uint64_t k = 0;
        for (; k < run && !IsSurrogate(inSource[i + k]); ++k)
            Store32(out + o + 4 * k, uint32_t(inSource[i + k]), SWAP);
        i += k;
        o += 4 * k;
        if (i == units)
            break;
        uint32_t cp = uint32_t(inSource[i]);
        if (IsSurrogate(cp) && (!IsHighSurrogate(cp) || i + 1 == units || !IsLowSurrogate(uint32_t(inSource[i + 1])))) {
            result = false; // a lone surrogate fails even when the output is full
            break;
        }
        if (outBytes - o < 4)
            break; // the output is full
        cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(inSource[i + 1]) - 0xDC00);
        Store32(out + o, cp, SWAP);
        o += 4;
        i += 2;
    }
    ioUnits = i;
    ioBytes = o;
    return result;
}

} // namespace

bool VFromUnicodeConverter_UTF32::Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed,
                                          void* inBuffer, uint32_t inBufferSize, uint32_t* outBytesProduced) {
    const uint64_t units = Usable(inSource, inSourceChars);
    const uint64_t outBytes = Usable(inBuffer, inBufferSize);
    uint8_t* out = static_cast<uint8_t*>(inBuffer);
    uint64_t i = 0;
    uint64_t o = 0;
    const bool result = fSwap ? EncodeUTF32<true>(inSource, units, out, outBytes, i, o)
                              : EncodeUTF32<false>(inSource, units, out, outBytes, i, o);
    SetOut(outCharsConsumed, i);
    SetOut(outBytesProduced, o);
    return result;
}

int32_t VFromUnicodeConverter_UTF32::GetCharSize() const { return 4; }

// ---------------------------------------------------------------------------------------------------------
// Raw 32-bit units

VToUnicodeConverter_UTF32_Raw::VToUnicodeConverter_UTF32_Raw(bool inSwap) : fSwap(inSwap) {}

bool VToUnicodeConverter_UTF32_Raw::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                            UniChar* inDestination, int32_t inDestinationChars,
                                            int32_t* outProducedChars) {
    const uint64_t room = Usable(inDestination, inDestinationChars);
    inSourceBytes = Usable(inSource, inSourceBytes);
    const uint64_t units = (inSourceBytes / 4 < room) ? inSourceBytes / 4 : room;
    const uint8_t* in = static_cast<const uint8_t*>(inSource);
    // Front to back, so that a destination laid over the source is still read before it is written.
    for (uint64_t i = 0; i < units; ++i)
        inDestination[i] = UniChar(Load32(in + 4 * i, fSwap) & 0xFFFF);
    SetOut(outBytesConsumed, 4 * units);
    SetOut(outProducedChars, units);
    return true;
}

bool VToUnicodeConverter_UTF32_Raw::ConvertString(const void* inSource, uint32_t inSourceBytes,
                                                  uint32_t* outBytesConsumed, VString& ioDestination) {
    inSourceBytes = Usable(inSource, inSourceBytes);
    SetOut(outBytesConsumed, 0);
    const uint32_t units = inSourceBytes / 4;
    const int32_t oldLength = ioDestination.GetLength();
    UniChar* out = ExtendForAppend(ioDestination, units);
    if (out == nullptr)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(inSource);
    for (uint32_t i = 0; i < units; ++i)
        out[i] = UniChar(Load32(in + 4 * uint64_t(i), fSwap) & 0xFFFF);
    ioDestination.Validate(oldLength + int32_t(units));
    SetOut(outBytesConsumed, 4 * uint64_t(units));
    return true;
}

VFromUnicodeConverter_UTF32_Raw::VFromUnicodeConverter_UTF32_Raw(bool inSwap) : fSwap(inSwap) {}

bool VFromUnicodeConverter_UTF32_Raw::Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed,
                                              void* inBuffer, uint32_t inBufferSize, uint32_t* outBytesProduced) {
    inBufferSize = Usable(inBuffer, inBufferSize);
    const uint64_t given = Usable(inSource, inSourceChars);
    const uint64_t units = given < inBufferSize / 4 ? given : inBufferSize / 4;
    uint8_t* out = static_cast<uint8_t*>(inBuffer);
    // Back to front, so that a source laid at the start of the destination is read before it is written.
    for (uint64_t i = units; i > 0; --i)
        Store32(out + 4 * (i - 1), uint32_t(inSource[i - 1]), fSwap);
    SetOut(outCharsConsumed, units);
    SetOut(outBytesProduced, 4 * units);
    return true;
}

int32_t VFromUnicodeConverter_UTF32_Raw::GetCharSize() const { return 4; }

// ---------------------------------------------------------------------------------------------------------
// UTF-8

namespace {

/// What a UTF-8 lead byte announces: the number of trail bytes (0 for an ASCII byte, -1 for a byte that cannot start a
/// character) and the range allowed for the first trail byte, which rules out overlong forms, encoded surrogates and
/// values above U+10FFFF. Every later trail byte is 0x80 to 0xBF.
struct LeadInfo {
    int trail;
    uint8_t low;
    uint8_t high;
};

inline LeadInfo GetLeadInfo(uint8_t b) {
    if (b < 0x80)
        return {0, 0, 0};
    if (b < 0xC2)
        return {-1, 0, 0}; // a trail byte, or the lead of an overlong two-byte form
    if (b < 0xE0)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b < 0xF0)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b < 0xF4)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {-1, 0, 0}; // F5 to FF: beyond U+10FFFF, or the old five- and six-byte forms
}

} // namespace

bool VToUnicodeConverter_UTF8::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                       UniChar* inDestination, int32_t inDestinationChars, int32_t* outProducedChars) {
    const uint8_t* in = static_cast<const uint8_t*>(inSource);
    const uint64_t room = Usable(inDestination, inDestinationChars);
    inSourceBytes = Usable(inSource, inSourceBytes);
    uint64_t i = 0;
    uint64_t o = 0;
    bool result = true;
    while (i < inSourceBytes && o < room) {
        const uint8_t lead = in[i];
        if (lead < 0x80) {
            inDestination[o++] = UniChar(lead);
            ++i;
            continue;
        }
        const LeadInfo info = GetLeadInfo(lead);
        if (info.trail < 0) {
            result = false;
            i += 1; // the offending byte
            break;
        }
        const uint64_t need = uint64_t(info.trail);
        const uint64_t available = inSourceBytes - i - 1;
        // Check the trail bytes that are there; the first that cannot continue the sequence ends it.
        uint64_t good = 0;
        while (good < need && good < available) {
            const uint8_t t = in[i + 1 + good];
            const uint8_t lo = good == 0 ? info.low : 0x80;
            const uint8_t hi = good == 0 ? info.high : 0xBF;
            if (t < lo || t > hi)
                break;
            ++good;
        }
        if (good < need && good < available) {
            result = false;
            i += 1 + good; // the ill-formed part: the lead and the trail bytes that fitted it
            break;
        }
        if (good < need)
            break; // cut by the end of the input: left unconsumed
        uint32_t v = lead & (0x7F >> (need + 1));
        for (uint64_t k = 1; k <= need; ++k)
            v = (v << 6) | (in[i + k] & 0x3F);
        if (v >= 0x10000) {
            if (room - o < 2)
                break; // no room for the pair: stops before the character
            inDestination[o++] = UniChar(0xD800 + ((v - 0x10000) >> 10));
            inDestination[o++] = UniChar(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            inDestination[o++] = UniChar(v);
        }
        i += 1 + need;
    }
    SetOut(outBytesConsumed, i);
    SetOut(outProducedChars, o);
    return result;
}

namespace {

/// Encodes UTF-16 units or 32-bit wide characters as UTF-8. A high surrogate takes the next unit as its low
/// half (stopping before a pair cut by the end of the text); a lone low surrogate or a value above U+10FFFF
/// fails. A null destination measures. Stops when the output is full.
template <class Unit>
bool EncodeUTF8(const Unit* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                uint32_t inBufferSize, uint32_t* outBytesProduced) {
    const uint64_t count = Usable(inSource, inSourceChars);
    uint8_t* out = static_cast<uint8_t*>(inBuffer);
    uint64_t i = 0;
    uint64_t o = 0;
    bool result = true;
    while (i < count) {
        // An ASCII run, as far as both sides have room: a block of units at a time with one test for the
        // block, then unit by unit.
        constexpr uint64_t kBlock = 8;
        const uint64_t room = std::min<uint64_t>(count - i, inBufferSize - o);
        uint64_t k = 0;
        for (; k + kBlock <= room; k += kBlock) {
            uint32_t any = 0;
            for (uint64_t b = 0; b < kBlock; ++b)
                any |= uint32_t(inSource[i + k + b]);
            if (any >= 0x80)
                break;
            if (out != nullptr) {
                for (uint64_t b = 0; b < kBlock; ++b)
                    out[o + k + b] = uint8_t(inSource[i + k + b]);
            }
        }
        for (; k < room && uint32_t(inSource[i + k]) < 0x80; ++k) {
            if (out != nullptr)
                out[o + k] = uint8_t(inSource[i + k]);
        }
        i += k;
        o += k;
        if (i == count)
            break;
        uint32_t cp = uint32_t(inSource[i]);
        if (cp < 0x80)
            break; // the output is full
        uint64_t taken = 1;
        if (IsHighSurrogate(cp)) {
            if (i + 1 == count)
                break; // the pair is cut by the end of the text
            const uint32_t next = uint32_t(inSource[i + 1]);
            if (!IsLowSurrogate(next)) {
                result = false;
                break;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
            taken = 2;
        } else if (IsLowSurrogate(cp) || cp > 0x10FFFF) {
            result = false;
            break;
        }
        const uint64_t len = UTF8Length(cp);
        if (inBufferSize - o < len)
            break; // output full
        if (out != nullptr)
            PutUTF8(out + o, cp, len);
        o += len;
        i += taken;
    }
    SetOut(outCharsConsumed, i);
    SetOut(outBytesProduced, o);
    return result;
}

} // namespace

bool VFromUnicodeConverter_UTF8::Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed,
                                         void* inBuffer, uint32_t inBufferSize, uint32_t* outBytesProduced) {
    return EncodeUTF8(inSource, inSourceChars, outCharsConsumed, inBuffer, inBufferSize, outBytesProduced);
}

int32_t VFromUnicodeConverter_UTF8::GetCharSize() const { return 1; }

bool VFromUnicodeConverter_UTF8::ConvertFrom_wchar(const wchar_t* inSource, int32_t inSourceChars,
                                                   int32_t* outCharsConsumed, void* inBuffer, uint32_t inBufferSize,
                                                   uint32_t* outBytesProduced) {
    return EncodeUTF8(inSource, inSourceChars, outCharsConsumed, inBuffer, inBufferSize, outBytesProduced);
}

// ---------------------------------------------------------------------------------------------------------
// Void

bool VToUnicodeConverter_Void::IsValid() const { return false; }

bool VToUnicodeConverter_Void::Convert(const void*, uint32_t, uint32_t* outBytesConsumed, UniChar*, int32_t,
                                       int32_t* outProducedChars) {
    SetOut(outBytesConsumed, 0);
    SetOut(outProducedChars, 0);
    return false;
}

int32_t VToUnicodeConverter_Void::GetCharSize() const { return 1; }

bool VFromUnicodeConverter_Void::IsValid() const { return false; }

bool VFromUnicodeConverter_Void::Convert(const UniChar*, int32_t, int32_t* outCharsConsumed, void*, uint32_t,
                                         uint32_t* outBytesProduced) {
    SetOut(outCharsConsumed, 0);
    SetOut(outBytesProduced, 0);
    return false;
}

int32_t VFromUnicodeConverter_Void::GetCharSize() const { return 2; }

} // namespace corv
