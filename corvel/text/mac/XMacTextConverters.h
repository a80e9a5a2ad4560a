// The system code-page converters: every character set that the library's own Unicode converters do not serve.
#pragma once

#include "corvel/text/CharSet.h"
#include "corvel/text/VTextConverter.h"

#include <cstdint>

namespace corv {

/// A platform text encoding: the encoding base in bits 0 to 15, the variant in bits 16 to 25 and the format in bits
/// 26 to 31.
using TextEncoding = uint32_t;

/// The encoding of a set the platform does not know.
constexpr TextEncoding kTextEncodingUnknown = 0xFFFF;
/// The base of the Unicode encodings; their format tells the form.
constexpr uint32_t kTextEncodingUnicodeDefault = 0x0100;

// Formats of the Unicode encodings.
constexpr uint32_t kUnicode16BitFormat = 0; ///< UTF-16 in the host's order
constexpr uint32_t kUnicodeUTF7Format = 1;
constexpr uint32_t kUnicodeUTF8Format = 2;
constexpr uint32_t kUnicodeUTF32Format = 3; ///< UTF-32 in the host's order

constexpr TextEncoding CreateTextEncoding(uint32_t inBase, uint32_t inVariant, uint32_t inFormat) {
    return (inBase & 0xFFFFu) | ((inVariant & 0x3FFu) << 16) | ((inFormat & 0x3Fu) << 26);
}
constexpr uint32_t GetTextEncodingBase(TextEncoding inEncoding) { return inEncoding & 0xFFFFu; }
constexpr uint32_t GetTextEncodingVariant(TextEncoding inEncoding) { return (inEncoding >> 16) & 0x3FFu; }
constexpr uint32_t GetTextEncodingFormat(TextEncoding inEncoding) { return (inEncoding >> 26) & 0x3Fu; }

/// One row of sMAC_CharSetMap: a CharSet and the parts of its platform encoding.
struct XMacCharSetMapEntry {
    CharSet fCharSet;
    uint16_t fBase;
    uint16_t fVariant;
    uint16_t fFormat;
};

/// The platform encodings of the code-page CharSets, ended by the row {0, 0xFFFF}. A row names the encoding of its
/// set whether or not this platform can convert it; the converters of a set it cannot convert are not valid.
extern const XMacCharSetMapEntry sMAC_CharSetMap[];

/// The platform's converter object behind one system converter (private to the implementation).
class XMacTextCodec;

/// Decodes the bytes of a code page into UTF-16.
///
/// Each Convert starts in the initial state of the encoding: the shift state of a stateful encoding (ISO-2022-JP,
/// UTF-7) is not carried from one call to the next. Safe to use from several threads at once: the calls take turns
/// on the converter object.
class XMacToUnicodeConverter : public VToUnicodeConverter {
public:
    /// The platform encoding of `inCharSet`: -2 is Mac OS Roman; 2, 4, 7 and 8 are Unicode in the 16-bit, UTF-32,
    /// UTF-8 and UTF-7 formats; the sets of sMAC_CharSetMap give their row; every other set gives
    /// kTextEncodingUnknown.
    static TextEncoding CharSetToTextEncoding(CharSet inCharSet);

    explicit XMacToUnicodeConverter(CharSet inCharSet);
    ~XMacToUnicodeConverter() override;

    /// True when the platform can convert the set.
    bool IsValid() const override;

    /// Decodes as much as fits. A character cut by the end of the input stays unconsumed (true); a full output is
    /// success. A byte sequence that is malformed or has no Unicode mapping fails: raises the platform status as a
    /// 'CARB' error and reports 0 bytes consumed and 0 units produced. An empty input gives 0, 0 and true.
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* inDestination,
                 int32_t inDestinationChars, int32_t* outProducedChars) override;

    TextEncoding GetTextEncoding() const { return fEncoding; }

private:
    const TextEncoding fEncoding;
    XMacTextCodec* const fCodec; // null when the platform cannot convert the set
};

/// Encodes UTF-16 into a code page. Threads as for the decoder.
class XMacFromUnicodeConverter : public VFromUnicodeConverter {
public:
    explicit XMacFromUnicodeConverter(CharSet inCharSet);
    ~XMacFromUnicodeConverter() override;

    /// True when the platform can convert the set.
    bool IsValid() const override;

    /// Encodes as much as fits. A character that the set cannot hold (a surrogate pair counts as one) becomes "?" in
    /// the set's own coding, and the conversion goes on with the rest of the text; when the "?" does not fit, the
    /// character stays unconsumed like any other that does not fit. A high surrogate that ends the text stays
    /// unconsumed (true). The output of a stateful encoding ends in its initial state, so that the text of the next
    /// call can follow it. A lone surrogate fails: raises the platform status as a 'CARB' error and reports 0 units
    /// consumed and 0 bytes produced. A capacity of 0 or an empty text gives 0, 0 and true.
    bool Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed, void* inBuffer,
                 uint32_t inBufferSize, uint32_t* outBytesProduced) override;

    /// The bytes reserved per UTF-16 unit, by the encoding's format: formats 0 to 7 give 2, 1, 1, 4, 2, 2, 4, 4, any
    /// other 1. Code pages have the format 0 and reserve 2. Stateful encodings (ISO-2022-JP, UTF-7) reserve 4, room for
    /// the shifts around a character.
    int32_t GetCharSize() const override;

    TextEncoding GetTextEncoding() const { return fEncoding; }

private:
    const TextEncoding fEncoding;
    XMacTextCodec* const fCodec; // null when the platform cannot convert the set
};

} // namespace corv
