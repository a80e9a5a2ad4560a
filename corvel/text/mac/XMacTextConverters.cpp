// The system code-page converters over ICU's converters, and the map of CharSets to platform encodings.
#include "corvel/text/mac/XMacTextConverters.h"

#include "corvel/kernel/VError.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace corv {

const XMacCharSetMapEntry sMAC_CharSetMap[] = {
    {VTC_US_ASCII, 0x0600, 0, 0},
    {VTC_EBCDIC_037, 0x0C02, 0, 0},
    {VTC_MAC_ROMAN, 0x0000, 0, 0},
    {VTC_WIN_1252, 0x0500, 0, 0},
    {VTC_MAC_CENTRAL_EUROPE, 0x001D, 0, 0},
    {VTC_WIN_1250, 0x0501, 0, 0},
    {VTC_MAC_CYRILLIC, 0x0007, 0, 0},
    {VTC_WIN_1251, 0x0502, 0, 0},
    {VTC_MAC_GREEK, 0x0006, 0, 0},
    {VTC_WIN_1253, 0x0503, 0, 0},
    {VTC_MAC_TURKISH, 0x0023, 0, 0},
    {VTC_WIN_1254, 0x0504, 0, 0},
    {VTC_MAC_ARABIC, 0x0004, 0, 0},
    {VTC_WIN_1256, 0x0506, 0, 0},
    {VTC_MAC_HEBREW, 0x0005, 0, 0},
    {VTC_WIN_1255, 0x0505, 0, 0},
    {VTC_MAC_BALTIC, 0x001D, 0, 0}, // the Mac has no Baltic encoding: Central European stands in
    {VTC_WIN_1257, 0x0507, 0, 0},
    {VTC_SHIFT_JIS, 0x0A01, 0, 0},
    {VTC_WINDOWS_31J, 0x0420, 0, 0},
    {VTC_ISO_2022_JP, 0x0820, 0, 0},
    {VTC_MAC_JAPANESE, 0x0001, 0, 0},
    {VTC_BIG5, 0x0A03, 0, 0},
    {VTC_EUC_KR, 0x0940, 0, 0},
    {VTC_KOI8_R, 0x0A02, 0, 0},
    {VTC_ISO_8859_1, 0x0201, 0, 0},
    {VTC_ISO_8859_2, 0x0202, 0, 0},
    {VTC_ISO_8859_3, 0x0203, 0, 0},
    {VTC_ISO_8859_4, 0x0204, 0, 0},
    {VTC_ISO_8859_5, 0x0205, 0, 0},
    {VTC_ISO_8859_6, 0x0206, 0, 0},
    {VTC_ISO_8859_7, 0x0207, 0, 0},
    {VTC_ISO_8859_8, 0x0208, 0, 0},
    {VTC_ISO_8859_9, 0x0209, 0, 0},
    {VTC_ISO_8859_10, 0x020A, 0, 0},
    {VTC_ISO_8859_13, 0x020D, 0, 0},
    {VTC_ISO_8859_15, 0x020F, 0, 0},
    {VTC_GB2312, 0x0421, 0, 0},
    {VTC_GB2312_80, 0x0630, 0, 0},
    {VTC_MAC_CHINESE_SIMPLIFIED, 0x0019, 0, 0},
    {VTC_WIN_936, 0x0421, 0, 0},
    {VTC_MAC_CHINESE_TRADITIONAL, 0x0002, 0, 0},
    {VTC_WIN_950, 0x0423, 0, 0},
    {VTC_IBM_437, 0x0400, 0, 0},
    {VTC_UTF32_LE, 0x0100, 0, 3},
    {0, 0xFFFF, 0, 0},
};

namespace {

// Platform statuses, the numbers under which conversion failures are raised in the 'CARB' component.
constexpr int32_t kStatusNoErr = 0;
constexpr int32_t kStatusParamErr = -50;
constexpr int32_t kStatusMemFullErr = -108;
constexpr int32_t kStatusMalformedInputErr = -8739;
constexpr int32_t kStatusUndefinedElementErr = -8740;
constexpr int32_t kStatusCorruptConverterErr = -8748;
constexpr int32_t kStatusPartialCharErr = -8753;
constexpr int32_t kStatusOutputBufferFull = -8785;

/// One platform encoding that this platform converts, by the ICU converter that does the work.
struct PlatformEncoding {
    uint16_t fBase;
    uint16_t fFormat;
    const char* fConverterName;
    /// The encoding has a shift state that its output must leave in the initial state.
    bool fStateful;
};

// Mac OS Arabic (0x04) and Mac OS Hebrew (0x05) are converted by the tables below. ICU has no Mac OS Japanese,
// Simplified or Traditional Chinese: their nearest converters stand in (Shift_JIS with ASCII in the single bytes,
// EUC-CN, Big5), without the Mac's own single bytes (0x80, 0xA0, 0xFD to 0xFF) and extension rows.
constexpr PlatformEncoding sPlatformEncodings[] = {
    {0x0000, 0, "macos-0_2-10.2", false},     // Mac OS Roman
    {0x0001, 0, "ibm-943_P15A-2003", false},  // Mac OS Japanese: Shift_JIS, 0x5C the backslash
    {0x0002, 0, "windows-950-2000", false},   // Mac OS Traditional Chinese: Big5
    {0x0006, 0, "macos-6_2-10.4", false},     // Mac OS Greek
    {0x0007, 0, "macos-7_3-10.2", false},     // Mac OS Cyrillic
    {0x0019, 0, "ibm-1383_P110-1999", false}, // Mac OS Simplified Chinese: EUC-CN (GB 2312)
    {0x001D, 0, "macos-29-10.2", false},      // Mac OS Central European
    {0x0023, 0, "macos-35-10.2", false},      // Mac OS Turkish
    {0x0100, kUnicode16BitFormat, "UTF16_PlatformEndian", false},
    {0x0100, kUnicodeUTF7Format, "UTF-7", true},
    {0x0100, kUnicodeUTF8Format, "UTF-8", false},
    {0x0100, kUnicodeUTF32Format, "UTF32_PlatformEndian", false},
    {0x0201, 0, "ISO-8859-1", false},
    {0x0202, 0, "ISO-8859-2", false},
    {0x0203, 0, "ISO-8859-3", false},
    {0x0204, 0, "ISO-8859-4", false},
    {0x0205, 0, "ISO-8859-5", false},
    {0x0206, 0, "ISO-8859-6", false},
    {0x0207, 0, "ISO-8859-7", false},
    {0x0208, 0, "ISO-8859-8", false},
    {0x0209, 0, "ISO-8859-9", false},
    {0x020A, 0, "ISO-8859-10", false},
    {0x020D, 0, "ISO-8859-13", false},
    {0x020F, 0, "ISO-8859-15", false},
    {0x0400, 0, "ibm-437_P100-1995", false},  // DOS Latin US
    {0x0420, 0, "ibm-943_P15A-2003", false},  // DOS Japanese, Windows-31J
    {0x0421, 0, "windows-936-2000", false},   // DOS Simplified Chinese, GBK
    {0x0423, 0, "windows-950-2000", false},   // DOS Traditional Chinese
    {0x0500, 0, "ibm-5348_P100-1997", false}, // Windows Latin 1: all 256 bytes, 0x81 0x8D 0x8F 0x90 0x9D as C1 controls
    {0x0501, 0, "ibm-5346_P100-1998", false}, // Windows Latin 2
    {0x0502, 0, "ibm-5347_P100-1998", false}, // Windows Cyrillic
    {0x0503, 0, "ibm-5349_P100-1998", false}, // Windows Greek
    {0x0504, 0, "ibm-5350_P100-1998", false}, // Windows Turkish
    {0x0505, 0, "ibm-9447_P100-2002", false}, // Windows Hebrew
    {0x0506, 0, "ibm-9448_X100-2005", false}, // Windows Arabic
    {0x0507, 0, "ibm-9449_P100-2002", false}, // Windows Baltic
    {0x0600, 0, "US-ASCII", false},
    {0x0630, 0, "ibm-5478_P100-1995", false},          // GB 2312-80 as its two-byte codes 0x21 to 0x7E
    {0x0820, 0, "ISO_2022,locale=ja,version=0", true}, // ISO-2022-JP
    {0x0940, 0, "ibm-970_P110_P110-2006_U2", false},   // EUC-KR
    {0x0A01, 0, "ibm-943_P15A-2003", false},           // Shift_JIS
    {0x0A02, 0, "ibm-878_P100-1996", false},           // KOI8-R
    {0x0A03, 0, "windows-950-2000", false},            // Big5
    {0x0C02, 0, "ibm-37_P100-1995", false},            // EBCDIC code page 037
};

const PlatformEncoding* FindPlatformEncoding(TextEncoding inEncoding) {
    if (GetTextEncodingVariant(inEncoding) != 0)
        return nullptr;
    for (const PlatformEncoding& e : sPlatformEncodings) {
        if (e.fBase == GetTextEncodingBase(inEncoding) && e.fFormat == GetTextEncodingFormat(inEncoding))
            return &e;
    }
    return nullptr;
}

/// The one mapping of ICU's failures to platform statuses.
int32_t StatusOfICUError(UErrorCode inError) {
    switch (inError) {
    case U_ILLEGAL_CHAR_FOUND:
    case U_TRUNCATED_CHAR_FOUND:
    case U_ILLEGAL_ESCAPE_SEQUENCE:
    case U_UNSUPPORTED_ESCAPE_SEQUENCE:
        return kStatusMalformedInputErr;
    case U_INVALID_CHAR_FOUND:
        return kStatusUndefinedElementErr;
    case U_MEMORY_ALLOCATION_ERROR:
        return kStatusMemFullErr;
    case U_ILLEGAL_ARGUMENT_ERROR:
        return kStatusParamErr;
    default:
        return kStatusCorruptConverterErr;
    }
}

/// The from-Unicode callback: a character the set cannot hold becomes the converter's substitution string ("?" in
/// the set), written in the right shift state; malformed text (a lone surrogate) stops the conversion.
void U_CALLCONV SubstituteUnmappable(const void* /*inContext*/, UConverterFromUnicodeArgs* ioArgs,
                                     const UChar* /*inUnits*/, int32_t /*inLength*/, UChar32 /*inCodePoint*/,
                                     UConverterCallbackReason inReason, UErrorCode* ioError) {
    if (inReason == UCNV_UNASSIGNED) {
        *ioError = U_ZERO_ERROR;
        ucnv_cbFromUWriteSub(ioArgs, 0, ioError);
    }
}

/// The to-Unicode callback: every malformed or unmapped byte sequence stops the conversion, except, in a stateful
/// encoding (`inContext` non-null), an escape sequence that directly follows another one. ICU refuses such an empty
/// segment, but the output of the encoder, cut into pieces that each return to the initial state, holds one wherever
/// the next piece begins with a shift.
void U_CALLCONV StopOnInvalidInput(const void* inContext, UConverterToUnicodeArgs* /*ioArgs*/, const char* inUnits,
                                   int32_t inLength, UConverterCallbackReason inReason, UErrorCode* ioError) {
    if (inContext != nullptr && inReason == UCNV_IRREGULAR && *ioError == U_ILLEGAL_ESCAPE_SEQUENCE && inLength > 0 &&
        inUnits[0] == 0x1B)
        *ioError = U_ZERO_ERROR; // the shift has been made; nothing to write
}

/// How each direction calls ICU.
struct ToUnicodeDirection {
    using Source = char;
    using Target = UChar;
    static void Run(UConverter* inConverter, Target** ioTarget, const Target* inTargetLimit, const Source** ioSource,
                    const Source* inSourceLimit, int32_t* outOffsets, bool inFlush, UErrorCode* ioError) {
        ucnv_toUnicode(inConverter, ioTarget, inTargetLimit, ioSource, inSourceLimit, outOffsets, inFlush, ioError);
    }
    static size_t Pending(const UConverter* inConverter) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t n = ucnv_toUCountPending(inConverter, &error);
        return U_SUCCESS(error) && n > 0 ? size_t(n) : 0;
    }
    static size_t InvalidLength(const UConverter* inConverter) {
        char units[32];
        int8_t length = int8_t(sizeof(units));
        UErrorCode error = U_ZERO_ERROR;
        ucnv_getInvalidChars(inConverter, units, &length, &error);
        return U_SUCCESS(error) && length > 0 ? size_t(length) : 0;
    }
};

struct FromUnicodeDirection {
    using Source = UChar;
    using Target = char;
    static void Run(UConverter* inConverter, Target** ioTarget, const Target* inTargetLimit, const Source** ioSource,
                    const Source* inSourceLimit, int32_t* outOffsets, bool inFlush, UErrorCode* ioError) {
        ucnv_fromUnicode(inConverter, ioTarget, inTargetLimit, ioSource, inSourceLimit, outOffsets, inFlush, ioError);
    }
    static size_t Pending(const UConverter* inConverter) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUCountPending(inConverter, &error);
        return U_SUCCESS(error) && n > 0 ? size_t(n) : 0;
    }
    static size_t InvalidLength(const UConverter* inConverter) {
        UChar units[32];
        int8_t length = int8_t(sizeof(units) / sizeof(units[0]));
        UErrorCode error = U_ZERO_ERROR;
        ucnv_getInvalidUChars(inConverter, units, &length, &error);
        return U_SUCCESS(error) && length > 0 ? size_t(length) : 0;
    }
};

/// What one conversion did.
struct ConversionResult {
    int32_t fStatus; // kStatusNoErr, kStatusOutputBufferFull, kStatusPartialCharErr or a failure
    size_t fConsumed;
    size_t fProduced;
};

/// Units written per ICU call; the offsets of one call are kept on the stack.
constexpr ptrdiff_t kWindow = 1024;

/// Converts the whole source as one text, from the initial state, reporting exactly the whole characters that were
/// written. Requires: inSourceCount > 0, inTargetCount > 0, neither pointer null.
///
/// ICU checks for room before it reads a character, and puts what does not fit of a character's output into an
/// overflow buffer of the converter. Such a character is given back whole: its first unit is found through the
/// offsets ICU gives for each written unit (the index of the source character that produced it; -1 for the rest of a
/// character taken from the overflow buffer).
template <class Direction>
ConversionResult ConvertAll(UConverter* inConverter, const typename Direction::Source* inSource, size_t inSourceCount,
                            typename Direction::Target* inTarget, size_t inTargetCount) {
    using Source = typename Direction::Source;
    using Target = typename Direction::Target;
    ucnv_reset(inConverter);
    const Source* source = inSource;
    const Source* const sourceLimit = inSource + inSourceCount;
    Target* target = inTarget;
    Target* const targetLimit = inTarget + inTargetCount;
    int32_t offsets[kWindow];
    int64_t lastSource = -1; // the source index of the last character written
    size_t lastTarget = 0;   // the index of its first unit
    UErrorCode error = U_ZERO_ERROR;
    for (;;) {
        const Source* const callSource = source;
        Target* const callTarget = target;
        Target* const windowLimit = targetLimit - target > kWindow ? target + kWindow : targetLimit;
        error = U_ZERO_ERROR;
        Direction::Run(inConverter, &target, windowLimit, &source, sourceLimit, offsets, true, &error);
        for (ptrdiff_t i = 0; i < target - callTarget; ++i) {
            if (offsets[i] < 0)
                continue;
            const int64_t at = int64_t(callSource - inSource) + offsets[i];
            if (at != lastSource) {
                lastSource = at;
                lastTarget = size_t(callTarget - inTarget) + size_t(i);
            }
        }
        if (error != U_BUFFER_OVERFLOW_ERROR || target == targetLimit)
            break;
    }
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        // The output is full. Output held back in the converter means that the last character did not fit whole.
        Target probe[64];
        Target* probeTarget = probe;
        const Source* none = source;
        UErrorCode probeError = U_ZERO_ERROR;
        Direction::Run(inConverter, &probeTarget, probe + 64, &none, none, nullptr, false, &probeError);
        if (probeTarget != probe) {
            if (lastSource < 0)
                return {kStatusOutputBufferFull, 0, 0};
            return {kStatusOutputBufferFull, size_t(lastSource), lastTarget};
        }
        const size_t read = size_t(source - inSource);
        const size_t pending = Direction::Pending(inConverter);
        return {kStatusOutputBufferFull, read > pending ? read - pending : 0, size_t(target - inTarget)};
    }
    if (error == U_TRUNCATED_CHAR_FOUND) {
        // A character cut by the end of the source: its units stay unconsumed.
        const size_t read = size_t(source - inSource);
        const size_t cut = Direction::InvalidLength(inConverter);
        return {kStatusPartialCharErr, read > cut ? read - cut : 0, size_t(target - inTarget)};
    }
    if (U_FAILURE(error))
        return {StatusOfICUError(error), 0, 0};
    return {kStatusNoErr, inSourceCount, size_t(target - inTarget)};
}

inline bool IsHighSurrogate(UChar u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(UChar u) { return u >= 0xDC00 && u <= 0xDFFF; }

template <class T> inline void SetOut(T* out, T value) {
    if (out != nullptr)
        *out = value;
}

} // namespace

/// The platform's converter of one encoding in one direction.
class XMacTextCodec {
public:
    /// The converter of `inEncoding` in one direction; null when the platform cannot convert it.
    static XMacTextCodec* Open(TextEncoding inEncoding, bool inFromUnicode);

    XMacTextCodec() = default;
    XMacTextCodec(const XMacTextCodec&) = delete;
    XMacTextCodec& operator=(const XMacTextCodec&) = delete;
    virtual ~XMacTextCodec() = default;

    /// The encoding has a shift state.
    virtual bool IsStateful() const { return false; }
    /// Decodes from the initial state, reporting exactly the whole characters written.
    /// Requires: both counts > 0, neither pointer null.
    virtual ConversionResult Decode(const char* inSource, size_t inSourceBytes, UniChar* inTarget,
                                    size_t inTargetChars) = 0;
    /// Encodes, the output ending in the initial state; a character the set cannot hold becomes "?".
    /// Requires: both counts > 0, neither pointer null.
    virtual ConversionResult Encode(const UniChar* inSource, size_t inSourceChars, char* inTarget,
                                    size_t inTargetBytes) = 0;
};

namespace {

/// One ICU converter object and the lock that makes its callers take turns (an ICU converter keeps state during a
/// conversion and may not be used by two threads at once).
class ICUTextCodec : public XMacTextCodec {
public:
    /// The converter of `inEncoding`; null when ICU cannot open it.
    static ICUTextCodec* Open(const PlatformEncoding& inEncoding, bool inFromUnicode) {
        const PlatformEncoding* encoding = &inEncoding;
        UErrorCode error = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(encoding->fConverterName, &error);
        if (U_FAILURE(error) || converter == nullptr)
            return nullptr;
        // Fallback mappings: the platform's fallbacks when decoding and its loose mappings when encoding.
        ucnv_setFallback(converter, true);
        if (inFromUnicode) {
            // "?" in the set's own coding; a set without ASCII (GB 2312-80) takes the full-width question mark, and
            // one without either keeps its own substitution character.
            static const UChar kQuestionMark[] = {u'?'};
            static const UChar kFullWidthQuestionMark[] = {u'\uFF1F'};
            ucnv_setSubstString(converter, kQuestionMark, 1, &error);
            if (U_FAILURE(error)) {
                error = U_ZERO_ERROR;
                ucnv_setSubstString(converter, kFullWidthQuestionMark, 1, &error);
                error = U_ZERO_ERROR;
            }
            ucnv_setFromUCallBack(converter, SubstituteUnmappable, nullptr, nullptr, nullptr, &error);
        } else {
            static const char kAcceptEmptySegments = 1;
            ucnv_setToUCallBack(converter, StopOnInvalidInput, encoding->fStateful ? &kAcceptEmptySegments : nullptr,
                                nullptr, nullptr, &error);
        }
        if (U_FAILURE(error)) {
            ucnv_close(converter);
            return nullptr;
        }
        return new ICUTextCodec(converter, encoding->fStateful);
    }

    ~ICUTextCodec() override { ucnv_close(fConverter); }

    bool IsStateful() const override { return fStateful; }

    ConversionResult Decode(const char* inSource, size_t inSourceBytes, UniChar* inTarget,
                            size_t inTargetChars) override {
        std::lock_guard<std::mutex> lock(fMutex);
        return ConvertAll<ToUnicodeDirection>(fConverter, inSource, inSourceBytes, inTarget, inTargetChars);
    }

    ConversionResult Encode(const UniChar* inSource, size_t inSourceChars, char* inTarget,
                            size_t inTargetBytes) override {
        std::lock_guard<std::mutex> lock(fMutex);
        ConversionResult result =
            ConvertAll<FromUnicodeDirection>(fConverter, inSource, inSourceChars, inTarget, inTargetBytes);
        if (!fStateful || result.fConsumed == inSourceChars ||
            (result.fStatus != kStatusOutputBufferFull && result.fStatus != kStatusPartialCharErr))
            return result;
        // A stateful encoding cut before the end of the text: the output must return to the initial state, since
        // the next call starts there. Encode the consumed units again as a whole text, which ends with the return,
        // giving back characters until that fits.
        size_t units = result.fConsumed;
        for (;;) {
            if (units == 0)
                return {kStatusOutputBufferFull, 0, 0};
            ucnv_reset(fConverter);
            const UniChar* source = inSource;
            char* target = inTarget;
            UErrorCode error = U_ZERO_ERROR;
            ucnv_fromUnicode(fConverter, &target, inTarget + inTargetBytes, &source, inSource + units, nullptr, true,
                             &error);
            if (U_SUCCESS(error))
                return {result.fStatus, units, size_t(target - inTarget)};
            if (error != U_BUFFER_OVERFLOW_ERROR)
                return {StatusOfICUError(error), 0, 0};
            units -=
                (units >= 2 && IsLowSurrogate(inSource[units - 1]) && IsHighSurrogate(inSource[units - 2])) ? 2 : 1;
            result.fStatus = kStatusOutputBufferFull;
        }
    }

private:
    ICUTextCodec(UConverter* inConverter, bool inStateful) : fConverter(inConverter), fStateful(inStateful) {}

    std::mutex fMutex;
    UConverter* const fConverter;
    const bool fStateful;
};

/// The upper half (0x80 to 0xFF) of a single-byte set whose lower half is ASCII.
using UpperHalf = UniChar[128];

// From the vendor's public mapping tables. The Mac marks some of these characters as written right to left: the
// copies of ASCII punctuation, digits and space (Arabic 0xA0 to 0xAF and others, Hebrew 0xA0 to 0xBF and others)
// decode to the plain characters here, so that they encode back to their ASCII bytes; a Hebrew character that the
// Mac decodes to several units keeps one: 0x81 the ligature U+FB1F, 0xC0 the Mac's corporate-use U+F86A, 0xDE
// U+05C7 (qamats qatan). Hebrew 0xA8 and 0xA9 are the right and the left parenthesis, as the vendor maps them.
// clang-format off
constexpr UpperHalf kMacArabic = {
    0x00C4, 0x00A0, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x06BA, 0x00AB, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x2026, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00BB, 0x00F4, 0x00F6, 0x00F7, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x066A, 0x0026, 0x0027, // 0xA0
    0x0028, 0x0029, 0x002A, 0x002B, 0x060C, 0x002D, 0x002E, 0x002F, // 0xA8
    0x0660, 0x0661, 0x0662, 0x0663, 0x0664, 0x0665, 0x0666, 0x0667, // 0xB0
    0x0668, 0x0669, 0x003A, 0x061B, 0x003C, 0x003D, 0x003E, 0x061F, // 0xB8
    0x274A, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627, // 0xC0
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, // 0xC8
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637, // 0xD0
    0x0638, 0x0639, 0x063A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 0xD8
    0x0640, 0x0641, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647, // 0xE0
    0x0648, 0x0649, 0x064A, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, // 0xE8
    0x0650, 0x0651, 0x0652, 0x067E, 0x0679, 0x0686, 0x06D5, 0x06A4, // 0xF0
    0x06AF, 0x0688, 0x0691, 0x007B, 0x007C, 0x007D, 0x0698, 0x06D2, // 0xF8
};

constexpr UpperHalf kMacHebrew = {
    0x00C4, 0xFB1F, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x20AA, 0x0027, // 0xA0
    0x0029, 0x0028, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 0xA8
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0xB0
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 0xB8
    0xF86A, 0x201E, 0xF89B, 0xF89C, 0xF89D, 0xF89E, 0x05BC, 0xFB4B, // 0xC0
    0xFB35, 0x2026, 0x00A0, 0x05B8, 0x05B7, 0x05B5, 0x05B6, 0x05B4, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xFB2A, 0xFB2B, // 0xD0
    0x05BF, 0x05B0, 0x05B2, 0x05B1, 0x05BB, 0x05B9, 0x05C7, 0x05B3, // 0xD8
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, // 0xE0
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF, // 0xE8
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7, // 0xF0
    0x05E8, 0x05E9, 0x05EA, 0x007D, 0x005D, 0x007B, 0x005B, 0x007C, // 0xF8
};
// clang-format on

/// The platform encodings converted by a table of their upper half.
struct TableEncoding {
    uint16_t fBase;
    const UpperHalf* fTable;
};

constexpr TableEncoding sTableEncodings[] = {
    {0x0004, &kMacArabic},
    {0x0005, &kMacHebrew},
};

/// A single-byte set whose lower half is ASCII, by the table of its upper half. It holds no state between calls.
class TableTextCodec : public XMacTextCodec {
public:
    explicit TableTextCodec(const UpperHalf& inTable) : fTable(inTable) {
        // The inverse, sorted by unit; an upper-half copy of an ASCII character is never encoded, and of two bytes
        // of one unit the first is.
        for (uint32_t i = 0; i < 128; ++i) {
            if (inTable[i] >= 0x80)
                fInverse.push_back({inTable[i], uint8_t(0x80 + i)});
        }
        std::stable_sort(fInverse.begin(), fInverse.end(),
                         [](const Inverse& a, const Inverse& b) { return a.fUnit < b.fUnit; });
    }

    ConversionResult Decode(const char* inSource, size_t inSourceBytes, UniChar* inTarget,
                            size_t inTargetChars) override {
        const size_t count = std::min(inSourceBytes, inTargetChars);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t byte = uint8_t(inSource[i]);
            inTarget[i] = byte < 0x80 ? UniChar(byte) : fTable[byte - 0x80];
        }
        return {count < inSourceBytes ? kStatusOutputBufferFull : kStatusNoErr, count, count};
    }

    ConversionResult Encode(const UniChar* inSource, size_t inSourceChars, char* inTarget,
                            size_t inTargetBytes) override {
        size_t read = 0;
        size_t written = 0;
        while (read < inSourceChars && written < inTargetBytes) {
            const UniChar unit = inSource[read];
            size_t units = 1;
            if (IsHighSurrogate(unit)) {
                if (read + 1 == inSourceChars)
                    return {kStatusPartialCharErr, read, written};
                if (!IsLowSurrogate(inSource[read + 1]))
                    return {kStatusMalformedInputErr, 0, 0};
                units = 2;
            } else if (IsLowSurrogate(unit)) {
                return {kStatusMalformedInputErr, 0, 0};
            }
            inTarget[written++] = units == 2 ? '?' : _Encode(unit);
            read += units;
        }
        return {read < inSourceChars ? kStatusOutputBufferFull : kStatusNoErr, read, written};
    }

private:
    struct Inverse {
        UniChar fUnit;
        uint8_t fByte;
    };

    /// The byte of a unit that is not a surrogate; "?" when the set has none.
    char _Encode(UniChar inUnit) const {
        if (inUnit < 0x80)
            return char(inUnit);
        const auto found = std::lower_bound(fInverse.begin(), fInverse.end(), inUnit,
                                            [](const Inverse& e, UniChar u) { return e.fUnit < u; });
        return found != fInverse.end() && found->fUnit == inUnit ? char(found->fByte) : '?';
    }

    const UpperHalf& fTable;
    std::vector<Inverse> fInverse;
};

} // namespace

XMacTextCodec* XMacTextCodec::Open(TextEncoding inEncoding, bool inFromUnicode) {
    if (GetTextEncodingVariant(inEncoding) == 0 && GetTextEncodingFormat(inEncoding) == 0) {
        for (const TableEncoding& e : sTableEncodings) {
            if (e.fBase == GetTextEncodingBase(inEncoding))
                return new TableTextCodec(*e.fTable);
        }
    }
    const PlatformEncoding* encoding = FindPlatformEncoding(inEncoding);
    return encoding != nullptr ? ICUTextCodec::Open(*encoding, inFromUnicode) : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Decoder

TextEncoding XMacToUnicodeConverter::CharSetToTextEncoding(CharSet inCharSet) {
    switch (inCharSet) {
    case VTC_SYSTEM_DEFAULT:
        return CreateTextEncoding(0x0000, 0, 0); // Mac OS Roman
    case VTC_UTF16_NATIVE:
        return CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicode16BitFormat);
    case VTC_UTF32_NATIVE:
        return CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF32Format);
    case VTC_UTF8:
        return CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF8Format);
    case VTC_UTF7:
        return CreateTextEncoding(kTextEncodingUnicodeDefault, 0, kUnicodeUTF7Format);
    default:
        break;
    }
    for (const XMacCharSetMapEntry* row = sMAC_CharSetMap; row->fBase != 0xFFFF; ++row) {
        if (row->fCharSet == inCharSet)
            return CreateTextEncoding(row->fBase, row->fVariant, row->fFormat);
    }
    return kTextEncodingUnknown;
}

XMacToUnicodeConverter::XMacToUnicodeConverter(CharSet inCharSet)
    : fEncoding(CharSetToTextEncoding(inCharSet)), fCodec(XMacTextCodec::Open(fEncoding, false)) {}

XMacToUnicodeConverter::~XMacToUnicodeConverter() { delete fCodec; }

bool XMacToUnicodeConverter::IsValid() const { return fCodec != nullptr; }

bool XMacToUnicodeConverter::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                     UniChar* inDestination, int32_t inDestinationChars, int32_t* outProducedChars) {
    SetOut(outBytesConsumed, uint32_t(0));
    SetOut(outProducedChars, int32_t(0));
    if (fCodec == nullptr || (inSource == nullptr && inSourceBytes > 0))
        return false;
    if (inSourceBytes == 0 || inDestination == nullptr || inDestinationChars <= 0)
        return true; // nothing to decode, or no room: a full output
    // ICU takes at most INT32_MAX source units per call; the rest is left for the next call.
    const size_t bytes = inSourceBytes > uint32_t(std::numeric_limits<int32_t>::max())
                             ? size_t(std::numeric_limits<int32_t>::max())
                             : size_t(inSourceBytes);
    const ConversionResult result =
        fCodec->Decode(static_cast<const char*>(inSource), bytes, inDestination, size_t(inDestinationChars));
    switch (result.fStatus) {
    case kStatusNoErr:
    case kStatusOutputBufferFull:
    case kStatusPartialCharErr:
        SetOut(outBytesConsumed, uint32_t(result.fConsumed));
        SetOut(outProducedChars, int32_t(result.fProduced));
        return true;
    default:
        _ThrowError(MakeVError(kCOMPONENT_CARBON, result.fStatus));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Encoder

XMacFromUnicodeConverter::XMacFromUnicodeConverter(CharSet inCharSet)
    : fEncoding(XMacToUnicodeConverter::CharSetToTextEncoding(inCharSet)),
      fCodec(XMacTextCodec::Open(fEncoding, true)) {}

XMacFromUnicodeConverter::~XMacFromUnicodeConverter() { delete fCodec; }

bool XMacFromUnicodeConverter::IsValid() const { return fCodec != nullptr; }

bool XMacFromUnicodeConverter::Convert(const UniChar* inSource, int32_t inSourceChars, int32_t* outCharsConsumed,
                                       void* inBuffer, uint32_t inBufferSize, uint32_t* outBytesProduced) {
    SetOut(outCharsConsumed, int32_t(0));
    SetOut(outBytesProduced, uint32_t(0));
    if (fCodec == nullptr || (inSource == nullptr && inSourceChars > 0))
        return false;
    if (inBufferSize == 0 || inBuffer == nullptr || inSourceChars <= 0)
        return true;
    const size_t room = inBufferSize > uint32_t(std::numeric_limits<int32_t>::max())
                            ? size_t(std::numeric_limits<int32_t>::max())
                            : size_t(inBufferSize);
    const ConversionResult result = fCodec->Encode(inSource, size_t(inSourceChars), static_cast<char*>(inBuffer), room);
    switch (result.fStatus) {
    case kStatusNoErr:
    case kStatusOutputBufferFull:
    case kStatusPartialCharErr:
        SetOut(outCharsConsumed, int32_t(result.fConsumed));
        SetOut(outBytesProduced, uint32_t(result.fProduced));
        return true;
    default:
        _ThrowError(MakeVError(kCOMPONENT_CARBON, result.fStatus));
        return false;
    }
}

int32_t XMacFromUnicodeConverter::GetCharSize() const {
    // A stateful encoding writes shifts around its characters: one ideograph alone in ISO-2022-JP takes 8 bytes, one
    // character in UTF-7 up to 5. A block grown by this size per unit for the units left (and two more) must hold at
    // least the next character whole, or a growing conversion would stop before it.
    if (fCodec != nullptr && fCodec->IsStateful())
        return 4;
    static constexpr int32_t kSizeByFormat[8] = {2, 1, 1, 4, 2, 2, 4, 4};
    const uint32_t format = GetTextEncodingFormat(fEncoding);
    return format < 8 ? kSizeByFormat[format] : 1;
}

} // namespace corv
