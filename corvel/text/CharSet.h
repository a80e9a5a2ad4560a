// Named codes of the text encodings (CharSet values) and the line-end modes of text conversions.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

namespace corv {

/// The system's default 8-bit encoding (Mac OS Roman); served by the system converters.
constexpr CharSet VTC_SYSTEM_DEFAULT = -2;
/// No encoding, or an unknown one: what the look-ups answer when they find nothing.
constexpr CharSet VTC_UNKNOWN = 0;

// Unicode forms, converted by the library's own code.
constexpr CharSet VTC_UTF16_BE = 1;
/// UTF-16 little-endian, the native order of the host.
constexpr CharSet VTC_UTF16_LE = 2;
constexpr CharSet VTC_UTF16_NATIVE = VTC_UTF16_LE;
constexpr CharSet VTC_UTF32_BE = 3;
/// UTF-32 little-endian, the native order of the host.
constexpr CharSet VTC_UTF32_LE = 4;
constexpr CharSet VTC_UTF32_NATIVE = VTC_UTF32_LE;
/// One big-endian 32-bit unit per UTF-16 unit, without surrogate handling.
constexpr CharSet VTC_UTF32_RAW_BE = 5;
/// One native 32-bit unit per UTF-16 unit, without surrogate handling.
constexpr CharSet VTC_UTF32_RAW_NATIVE = 6;
constexpr CharSet VTC_UTF8 = 7;
/// The encoding of C strings throughout the library.
constexpr CharSet VTC_STDLIB_CHAR = VTC_UTF8;
constexpr CharSet VTC_UTF7 = 8;

// Sets served by the system converters.
constexpr CharSet VTC_US_ASCII = 9;
constexpr CharSet VTC_EBCDIC_037 = 10;
constexpr CharSet VTC_IBM_437 = 11;

constexpr CharSet VTC_MAC_ROMAN = 100;
constexpr CharSet VTC_WIN_1252 = 101;
constexpr CharSet VTC_MAC_CENTRAL_EUROPE = 102;
constexpr CharSet VTC_WIN_1250 = 103;
constexpr CharSet VTC_MAC_CYRILLIC = 104;
constexpr CharSet VTC_WIN_1251 = 105;
constexpr CharSet VTC_MAC_GREEK = 106;
constexpr CharSet VTC_WIN_1253 = 107;
constexpr CharSet VTC_MAC_TURKISH = 108;
constexpr CharSet VTC_WIN_1254 = 109;
constexpr CharSet VTC_MAC_ARABIC = 110;
constexpr CharSet VTC_WIN_1256 = 111;
constexpr CharSet VTC_MAC_HEBREW = 112;
constexpr CharSet VTC_WIN_1255 = 113;
/// The Mac counterpart of Windows Baltic; the Mac has none, so it is converted as Mac Central European.
constexpr CharSet VTC_MAC_BALTIC = 114;
constexpr CharSet VTC_WIN_1257 = 115;
constexpr CharSet VTC_MAC_CHINESE_SIMPLIFIED = 116;
/// GBK, Windows code page 936.
constexpr CharSet VTC_WIN_936 = 117;
constexpr CharSet VTC_MAC_CHINESE_TRADITIONAL = 118;
/// Windows code page 950.
constexpr CharSet VTC_WIN_950 = 119;
constexpr CharSet VTC_MAC_JAPANESE = 120;

constexpr CharSet VTC_SHIFT_JIS = 1000;
constexpr CharSet VTC_ISO_2022_JP = 1001;
constexpr CharSet VTC_BIG5 = 1002;
constexpr CharSet VTC_EUC_KR = 1003;
constexpr CharSet VTC_KOI8_R = 1004;
constexpr CharSet VTC_ISO_8859_1 = 1005;
constexpr CharSet VTC_ISO_8859_2 = 1006;
constexpr CharSet VTC_ISO_8859_3 = 1007;
constexpr CharSet VTC_ISO_8859_4 = 1008;
constexpr CharSet VTC_ISO_8859_5 = 1009;
constexpr CharSet VTC_ISO_8859_6 = 1010;
constexpr CharSet VTC_ISO_8859_7 = 1011;
constexpr CharSet VTC_ISO_8859_8 = 1012;
constexpr CharSet VTC_ISO_8859_9 = 1013;
constexpr CharSet VTC_ISO_8859_10 = 1014;
constexpr CharSet VTC_ISO_8859_13 = 1015;
/// GB2312 as DOS Simplified Chinese (code page 936).
constexpr CharSet VTC_GB2312 = 1016;
constexpr CharSet VTC_GB2312_80 = 1017;
constexpr CharSet VTC_ISO_8859_15 = 1018;
/// Windows-31J, DOS Japanese (code page 932).
constexpr CharSet VTC_WINDOWS_31J = 1019;

/// How line ends are written when text is converted or written.
enum ECarriageReturnMode : int32_t {
    eCRM_KEEP = 1, ///< line ends stay as they are
    eCRM_CRLF = 2,
    eCRM_CR = 3,
    eCRM_LF = 4
};

} // namespace corv
