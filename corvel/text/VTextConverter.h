// Converters between the bytes of one character set and UTF-16 units, and the library's own Unicode forms.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VObject.h"

namespace corv {

class VString;

/// Decodes the bytes of one character set into UTF-16 units. Reference-counted: a new converter's count is 1 and
/// belongs to its creator. Obtain shared ones from VTextConverters.
///
/// Contract of every Convert: decodes as much as fits and reports exactly how far it got. True with fewer bytes
/// consumed than given means that the output is full or that the input ends inside a character (those bytes stay
/// unconsumed); false means invalid input. Callers continue from the consumed count. Nothing is read or written outside
/// the given buffers; the out-pointers may be null.
class VToUnicodeConverter : public VObject, public IRefCountable {
public:
    VToUnicodeConverter() = default;
    VToUnicodeConverter(const VToUnicodeConverter&) = delete;
    VToUnicodeConverter& operator=(const VToUnicodeConverter&) = delete;
    ~VToUnicodeConverter() override;

    /// False for a converter that cannot convert anything (the Void converter).
    virtual bool IsValid() const;

    /// Decodes `inSourceBytes` bytes and appends the text to `ioDestination`. On success reports the bytes consumed:
    /// bytes that begin an incomplete character at the end are left out. On failure the string is as it was before the
    /// call and the consumed count is 0.
    virtual bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                               VString& ioDestination);

    /// Decodes into `inDestination`, which has room for `inDestinationChars` units.
    virtual bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                         UniChar* inDestination, int32_t inDestinationChars, int32_t* outProducedChars) = 0;

    /// Bytes per character the decoder assumes when it sizes a buffer.
    virtual int32_t GetCharSize() const;

protected:
    /// Puts a string that a failed conversion appended to back to its length and null state.
    static void _RestoreString(VString& ioString, int32_t inLength, bool inWasNull);
};

/// Encodes UTF-16 units into the bytes of one character set. Reference-counted like the decoder.
///
/// Contract of every Convert: encodes as much as fits and reports exactly how far it got. True with fewer units
/// consumed than given means that the output is full or that the text ends inside a surrogate pair; false means invalid
/// input (a lone surrogate, a set that cannot convert). Nothing is written outside the given buffer; the out-pointers
/// may be null.
class VFromUnicodeConverter : public VObject, public IRefCountable {
public:
    VFromUnicodeConverter() = default;
    VFromUnicodeConverter(const VFromUnicodeConverter&) = delete;
    VFromUnicodeConverter& operator=(const VFromUnicodeConverter&) = delete;
    ~VFromUnicodeConverter() override;

    /// False for a converter that cannot convert anything (the Void converter).
    virtual bool IsValid() const;

    /// Encodes the text behind the `ioBytesInBuffer` bytes already held in `ioBuffer`, a block of the memory manager
    /// (null to start one), growing the block as needed and keeping `inExtraBytes` free bytes behind the encoded text
    /// for the caller (a terminator). On success `ioBytesInBuffer` counts every encoded byte. When the block cannot
    /// grow, raises 'corv' error 300 and returns false with the block and the count unchanged. The caller frees the
    /// block with the memory manager.
    virtual bool ConvertRealloc(const UniChar* inSource, int32_t inSourceChars, void*& ioBuffer,
                                uint32_t& ioBytesInBuffer, uint32_t inExtraBytes);

    /// Encodes into `inBuffer` of `inBufferSize` bytes.
    virtual bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                         uint32_t inBufferSize, uint32_t* outBytesProduced) = 0;

    /// Bytes the encoder reserves per UTF-16 unit when it sizes a buffer; not an exact bound.
    virtual int32_t GetCharSize() const = 0;
};

// ---------------------------------------------------------------------------------------------------------
// UTF-16: in the host's order (CharSet 2, the Null converters: the bytes are the units) or in the other order
// (CharSet 1, the Swap converters: copied like the Null form, then every unit byte-swapped).

/// Decodes UTF-16: min(bytes, 2 x room) rounded down to even is copied; an odd last byte stays unconsumed.
template <bool SWAP> class VToUnicodeConverter_UTF16 : public VToUnicodeConverter {
public:
    bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                       VString& ioDestination) override;
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;
};

/// Encodes UTF-16: min(2 x units, capacity) rounded down to even is copied.
template <bool SWAP> class VFromUnicodeConverter_UTF16 : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;
    /// 2.
    int32_t GetCharSize() const override;
};

extern template class VToUnicodeConverter_UTF16<false>;
extern template class VToUnicodeConverter_UTF16<true>;
extern template class VFromUnicodeConverter_UTF16<false>;
extern template class VFromUnicodeConverter_UTF16<true>;

using VToUnicodeConverter_Null = VToUnicodeConverter_UTF16<false>;
using VFromUnicodeConverter_Null = VFromUnicodeConverter_UTF16<false>;
using VToUnicodeConverter_Swap = VToUnicodeConverter_UTF16<true>;
using VFromUnicodeConverter_Swap = VFromUnicodeConverter_UTF16<true>;

// ---------------------------------------------------------------------------------------------------------
// UTF-32 (CharSets 4 and, with the swap flag, 3): real code points, surrogate pairs for U+10000 and up.

/// Decodes whole 4-byte units; trailing bytes stay unconsumed. A surrogate value stops the decoding with false,
/// unconsumed; a value above U+10FFFF is consumed and skipped, and the result is false.
class VToUnicodeConverter_UTF32 : public VToUnicodeConverter {
public:
    /// `inSwap`: the bytes are in the other order than the host's (big-endian).
    explicit VToUnicodeConverter_UTF32(bool inSwap);
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;

private:
    const bool fSwap;
};

/// Encodes code points as 4-byte units; a lone surrogate stops the encoding with false, unconsumed.
class VFromUnicodeConverter_UTF32 : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32(bool inSwap);
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override;

private:
    const bool fSwap;
};

// ---------------------------------------------------------------------------------------------------------
// Raw 32-bit form (CharSets 6 and, with the swap flag, 5): one 32-bit unit per UTF-16 unit.

/// Decodes the low 16 bits of each whole 32-bit unit; no surrogate handling; always true.
class VToUnicodeConverter_UTF32_Raw : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_UTF32_Raw(bool inSwap);
    bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                       VString& ioDestination) override;
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;

private:
    const bool fSwap;
};

/// Encodes each UTF-16 unit zero-extended to 32 bits; no surrogate handling; always true.
class VFromUnicodeConverter_UTF32_Raw : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32_Raw(bool inSwap);
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override;

private:
    const bool fSwap;
};

// ---------------------------------------------------------------------------------------------------------
// UTF-8 (CharSet 7), also the encoding of C strings.

/// Decodes well-formed UTF-8 only. A stray trail byte, an overlong form, an encoded surrogate, a value above U+10FFFF
/// or a lead byte followed by a byte that cannot continue it stops the decoding with false; the bytes of the ill-formed
/// sequence up to the offending byte count as consumed, so a caller that skips them resynchronises on the next byte
/// that can start a character. A sequence cut by the end of the input stays unconsumed and the result is true.
class VToUnicodeConverter_UTF8 : public VToUnicodeConverter {
public:
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;
};

/// Encodes UTF-16 as UTF-8 of at most 4 bytes per character. A null destination measures: the counts are those of a
/// real conversion into the given capacity. A high surrogate that ends the text stays unconsumed (true); a lone
/// surrogate stops the encoding with false, unconsumed.
class VFromUnicodeConverter_UTF8 : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override;

    /// Encodes 32-bit wide text (UTF-32) as UTF-8, with the counts of Convert in wide characters. A surrogate pair
    /// spread over two wide characters is combined; any other surrogate value and any value above U+10FFFF stops the
    /// encoding with false, unconsumed. A null destination measures.
    bool ConvertFrom_wchar(const wchar_t* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                           uint32_t inBufferSize, uint32_t* outBytesProduced);
};

// ---------------------------------------------------------------------------------------------------------
// Void: the converters of a set that nothing can convert.

class VToUnicodeConverter_Void : public VToUnicodeConverter {
public:
    bool IsValid() const override;
    /// Consumes and produces nothing; false.
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;
    int32_t GetCharSize() const override;
};

class VFromUnicodeConverter_Void : public VFromUnicodeConverter {
public:
    bool IsValid() const override;
    /// Consumes and produces nothing; false.
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override;
};

} // namespace corv
