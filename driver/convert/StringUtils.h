// Conversions between the application's texts (UTF-32 wchar_t) and the library's strings, and the driver's small
// text helpers: quoted literals, ASCII case, trimming, numeric literals and the texts of reals.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VString.h"

#include "driver/convert/ODBCParsing.h"

#include <cstdint>

/// Static conversions of application texts. Every block is taken from the C allocator and freed by
/// the caller with `free`. Application texts are UTF-32; a length of SQL_NTS (-3) means that the
/// text is zero-terminated.
class StringUtils {
public:
    StringUtils() = delete;

    /// 0 for a null text; `length` when it is 0 or more; the text's character count for SQL_NTS;
    /// 0 for any other negative length.
    static int32_t ComputeODBCWStringCharLength(const wchar_t* text, int32_t length);
    /// The length that SQL_NTS gives character data of the C type at `data`: the bytes of a CHAR text or of a
    /// WCHAR one up to its terminator (not counted); 0 for any other C type.
    static int64_t TerminatedLength(Eodbc3Type cType, const void* data);

    /// Clears `out`, then makes it the text's first `length` characters (SQL_NTS: up to its
    /// terminator), stopping at an embedded zero, every backslash dropped when asked. A null text, a
    /// length of 0, an empty text or a negative length other than SQL_NTS leave it empty. Characters
    /// that are no Unicode scalar value become U+FFFD. Answers the length of `out` in UTF-16 units.
    static int32_t VStringFromODBCWString(const wchar_t* text, int32_t length, corv::VString& out,
                                          bool removeBackslashes);
    /// The same conversion, as an SQL literal: a non-empty result between "[" and "]" loses both
    /// brackets, every single quote is doubled and the whole is enclosed in single quotes. True when
    /// the result is not empty.
    static bool VStringFromODBCWStringAsRequestParameter(const wchar_t* text, int32_t length, corv::VString& out,
                                                         bool removeBackslashes);
    /// The text as an SQL string literal: enclosed in single quotes, every single quote in it doubled.
    static corv::VString QuotedLiteral(const corv::VString& text);

    /// A new zero-terminated copy of `count` characters; null for a null text, a count below 1 or
    /// when memory fails.
    static wchar_t* CreateUniCString(const wchar_t* text, int32_t count);
    /// A new zero-terminated UTF-32 copy of the string; null when memory fails.
    static wchar_t* CreateUniCString(const corv::VString& text);
    /// The zero-terminated bytes decoded from the character set into a new UTF-32 string; a null or
    /// empty input gives a new empty string. Null when memory fails.
    static wchar_t* CreateUniCString(corv::CharSet charSet, const char* bytes);

    /// The string encoded in the character set with a terminating zero, in a block of exactly that
    /// size; `outSize` (when given) counts the terminator, 0 on failure. Null on failure.
    static char* CreateCString(corv::CharSet charSet, const corv::VString& text, int32_t* outSize);
    /// The same from a zero-terminated UTF-32 text; a null text gives a one-byte empty string.
    static char* CreateCString(corv::CharSet charSet, const wchar_t* text, int32_t* outSize);

    // ---- Base64 of texts.

    /// `out` receives the standard Base64 (padding, no line breaks) of the text's UTF-8 bytes; an empty
    /// text gives an empty output. True when the output is not empty.
    static bool B64Encode(const corv::VString& text, corv::VString& out);
    /// `out` receives the bytes decoded from the Base64 text, read as UTF-8; an empty or malformed input
    /// gives an empty output. True when the output is not empty.
    static bool B64Decode(const corv::VString& base64, corv::VString& out);

    // ---- Texts of keys and values.

    /// Whether the two texts are equal when ASCII letters are compared without regard to case.
    static bool EqualsIgnoringASCIICase(const corv::VString& a, const corv::VString& b);
    /// The text without the white space (characters up to U+0020) at its ends.
    static corv::VString Trimmed(const corv::VString& text);
    /// Whether the text is a number as ODBC reads one from character data: white space around it, an optional
    /// sign, digits with an optional decimal point (one digit at least), an optional exponent.
    static bool IsNumericLiteral(const corv::VString& text);

    /// The most characters of WriteRealText: those of a double, "-2.2250738585072014E-308", its display size.
    static constexpr int32_t kRealTextCapacity = kDoubleDisplaySize;
    /// The shortest text that reads back as the same number, a double's or a float's own (the digits of
    /// std::to_chars, in plain or in scientific notation, whichever is shorter, plain when they tie), its letters in
    /// upper case ("1E+16", "-1.7976931348623157E+308", "0.1", "INF"), without a terminator, into `out`, which has
    /// room for kRealTextCapacity bytes. Answers the characters written.
    static int32_t WriteRealText(double value, char* out);
    static int32_t WriteRealText(float value, char* out);

    /// The number of UTF-32 characters of the string (a surrogate pair is one character).
    static int32_t GetUTF32Length(const corv::VString& text);
    /// Writes at most `maxChars` whole characters of the string as UTF-32, without a terminator;
    /// answers the characters written.
    static int32_t CopyToUTF32(const corv::VString& text, wchar_t* out, int32_t maxChars);
};
