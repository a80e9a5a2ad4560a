// Conversions between the application's texts (UTF-32 wchar_t) and the library's strings, and the driver's small
// text helpers: quoted literals, ASCII case, trimming, numeric literals and the texts of reals.
#include "driver/convert/StringUtils.h"

#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/text/Base64Coder.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

using corv::UniChar;
using corv::VString;

namespace {

constexpr int32_t kNTS = -3;

// A character above U+FFFF is stored as a high unit followed by a low one: U+1F600 is D83D DE00.
bool IsLowSurrogate(UniChar c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(UniChar c) { return c >= 0xD800 && c <= 0xDBFF; }

// The single zeroed character is the terminator itself. Null when memory fails.
wchar_t* NewEmptyUniCString() { return static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t))); }

// Takes in the control characters and also zero, which matters to IsNumericLiteral; a no-break
// space (U+00A0) is not blank.
bool IsBlank(UniChar c) { return c <= ' '; }

bool IsDigit(UniChar c) { return c >= '0' && c <= '9'; }

UniChar FoldASCII(UniChar c) { return c >= 'a' && c <= 'z' ? UniChar(c - 'a' + 'A') : c; }

/// The units from `first` (0-based) up to `end` (excluded), without white space at either end.
VString TrimmedRange(const UniChar* units, int32_t first, int32_t end) {
    while (first < end && IsBlank(units[first]))
        ++first;
    // The test against `first` keeps a text of blanks alone from being walked past its start: the
    // first loop has then already brought `first` to `end`, and the result is empty. For "  ab "
    // the range 0 to 5 shrinks to 2 to 4.
    while (end > first && IsBlank(units[end - 1]))
        --end;
    VString out;
    out.AppendUniChars(units + first, end - first);
    return out;
}

} // namespace

int32_t StringUtils::ComputeODBCWStringCharLength(const wchar_t* text, int32_t length) {
    if (text == nullptr)
        return 0;
    // A given length is taken at its word, without a look for a terminator. VStringFromODBCWString
    // does stop at an embedded zero, so its result can be shorter than this answer.
    if (length >= 0)
        return length;
    if (length == kNTS)
        return int32_t(std::wcslen(text));
    return 0;
}

// Counts bytes, not characters: "abc" as WCHAR gives 12 where wchar_t has four bytes. For the two
// text types `data` must be non-null and terminated; for others it is not read.
int64_t StringUtils::TerminatedLength(Eodbc3Type cType, const void* data) {
    if (cType == eODBC_CHAR)
        return int64_t(std::strlen(static_cast<const char*>(data)));
    if (cType == eODBC_WCHAR)
        return int64_t(std::wcslen(static_cast<const wchar_t*>(data))) * int64_t(sizeof(wchar_t));
    return 0;
}

int32_t StringUtils::VStringFromODBCWString(const wchar_t* text, int32_t length, VString& out, bool removeBackslashes) {
    out.Clear();
    // The order matters: the first character is read only once the pointer is known to be non-null
    // and the length not 0, as a text of length 0 need not have a readable character.
    if (text == nullptr || length == 0 || text[0] == 0 || (length < 0 && length != kNTS))
        return 0;
    // With a given length the text need not be terminated: wcsnlen looks at no more than `length`
    // characters.
    const size_t count = length == kNTS ? std::wcslen(text) : wcsnlen(text, size_t(length));
    std::wstring copy;
    copy.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!(removeBackslashes && text[i] == L'\\'))
            copy.push_back(text[i]);
    }
    // The copy supplies the terminator that this constructor relies on. No zero can be inside it,
    // because the count ended before the first one.
    out = VString(copy.c_str());
    return out.GetLength();
}

bool StringUtils::VStringFromODBCWStringAsRequestParameter(const wchar_t* text, int32_t length, VString& out,
                                                           bool removeBackslashes) {
    VString value;
    VStringFromODBCWString(text, length, value, removeBackslashes);
    out.Clear();
    // Nothing is quoted for an empty value, so `out` stays empty rather than becoming ''. A text
    // of backslashes alone ends here too when they are dropped.
    if (value.IsEmpty())
        return false;
    const int32_t last = value.GetLength();
    // Positions are 1-based. "[Orders]" has 8 units, so 6 are taken from position 2. "[]" gives an
    // empty value, which still becomes the literal '' and answers true.
    if (last >= 2 && value.GetUniChar(1) == '[' && value.GetUniChar(last) == ']') {
        VString inner;
        if (last > 2)
            value.GetSubString(2, last - 2, inner);
        value = inner;
    }
    out = QuotedLiteral(value);
    return true;
}

VString StringUtils::QuotedLiteral(const VString& text) {
    VString out;
    out.AppendUniChar('\'');
    for (int32_t i = 1; i <= text.GetLength(); ++i) {
        const UniChar c = text.GetUniChar(i);
        out.AppendUniChar(c);
        // The second quote keeps the first from ending the literal: O'Brien becomes 'O''Brien'.
        if (c == '\'')
            out.AppendUniChar('\'');
    }
    out.AppendUniChar('\'');
    return out;
}

wchar_t* StringUtils::CreateUniCString(const wchar_t* text, int32_t count) {
    if (text == nullptr || count < 1)
        return nullptr;
    // Widened before the 1 is added, so that the largest count does not overflow 32 bits.
    auto* copy = static_cast<wchar_t*>(std::malloc((size_t(count) + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return nullptr;
    std::wmemcpy(copy, text, size_t(count));
    copy[count] = 0;
    return copy;
}

wchar_t* StringUtils::CreateUniCString(const VString& text) {
    // A UTF-16 unit gives at most one UTF-32 character.
    auto* copy = static_cast<wchar_t*>(std::malloc((size_t(text.GetLength()) + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return nullptr;
    // CopyToUTF32 writes no terminator, so its answer is the place for it; an empty text answers
    // 0.
    copy[CopyToUTF32(text, copy, text.GetLength())] = 0;
    return copy;
}

wchar_t* StringUtils::CreateUniCString(corv::CharSet charSet, const char* bytes) {
    if (bytes == nullptr || bytes[0] == 0)
        return NewEmptyUniCString();
    VString text;
    text.FromBlock(bytes, uint32_t(std::strlen(bytes)), charSet);
    return CreateUniCString(text);
}

char* StringUtils::CreateCString(corv::CharSet charSet, const VString& text, int32_t* outSize) {
    // Set first, so that each failing return below leaves 0.
    if (outSize != nullptr)
        *outSize = 0;
    corv::StStringConverter<char> converted(text, charSet);
    // A failed conversion is overlooked for an empty text, which gets a block holding just the
    // terminator.
    if (!converted.IsOK() && !text.IsEmpty())
        return nullptr;
    const uint32_t size = converted.GetSize() + 1;
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, converted.GetCPointer(), size - 1);
    block[size - 1] = 0;
    if (outSize != nullptr)
        *outSize = int32_t(size);
    return block;
}

char* StringUtils::CreateCString(corv::CharSet charSet, const wchar_t* text, int32_t* outSize) {
    if (text == nullptr)
        return CreateCString(charSet, VString(), outSize);
    return CreateCString(charSet, VString(text), outSize);
}

int32_t StringUtils::GetUTF32Length(const VString& text) {
    const UniChar* units = text.GetCPointer();
    const int32_t length = text.GetLength();
    int32_t characters = length;
    // Starts at the second unit because each step looks back one. Units "a", D83D, DE00 count 3
    // less 1, so 2; a lone surrogate still counts as a character.
    for (int32_t i = 1; i < length; ++i) {
        if (IsLowSurrogate(units[i]) && IsHighSurrogate(units[i - 1]))
            --characters;
    }
    return characters;
}

int32_t StringUtils::CopyToUTF32(const VString& text, wchar_t* out, int32_t maxChars) {
    // A negative maximum must not pass: made unsigned below, it would become a huge capacity.
    if (out == nullptr || maxChars <= 0 || text.IsEmpty())
        return 0;
    int32_t consumed = 0;
    uint32_t produced = 0;
    corv::VTextConverters::Get()->ConvertFromVString(text, &consumed, out, uint32_t(maxChars) * sizeof(wchar_t),
                                                     &produced, corv::VTC_UTF32_NATIVE);
    return int32_t(produced / sizeof(wchar_t));
}

// ---- Base64 of texts -----------------------------------------------------------------------------------

bool StringUtils::B64Encode(const VString& text, VString& out) {
    // Cleared before the input is read, so `text` and `out` must be different strings.
    out.Clear();
    if (text.IsEmpty())
        return false;
    corv::StStringConverter<char> utf8(text, corv::VTC_UTF8);
    corv::VMemoryBuffer encoded;
    if (!utf8.IsOK() || !corv::Base64Coder::Encode(utf8.GetCPointer(), utf8.GetSize(), encoded, 0))
        return false;
    out.FromBlock(encoded.GetDataPtr(), encoded.GetDataSize(), corv::VTC_US_ASCII);
    return !out.IsEmpty();
}

bool StringUtils::B64Decode(const VString& base64, VString& out) {
    out.Clear();
    if (base64.IsEmpty())
        return false;
    corv::StStringConverter<char> utf8(base64, corv::VTC_UTF8);
    corv::VMemoryBuffer decoded;
    if (!utf8.IsOK() ||
        !corv::Base64Coder::Decode(utf8.GetCPointer(), utf8.GetSize(), decoded, corv::Base64Coder::eLenient))
        return false;
    // The decoded bytes are taken as UTF-8, the form in which B64Encode encoded them.
    out.FromBlock(decoded.GetDataPtr(), decoded.GetDataSize(), corv::VTC_UTF8);
    return !out.IsEmpty();
}

// ---- Texts of keys and values --------------------------------------------------------------------------

bool StringUtils::EqualsIgnoringASCIICase(const VString& a, const VString& b) {
    // Also keeps the loop within `b`, as it runs to the length of `a`.
    if (a.GetLength() != b.GetLength())
        return false;
    const UniChar* x = a.GetCPointer();
    const UniChar* y = b.GetCPointer();
    for (int32_t i = 0; i < a.GetLength(); ++i) {
        if (FoldASCII(x[i]) != FoldASCII(y[i]))
            return false;
    }
    return true;
}

VString StringUtils::Trimmed(const VString& text) { return TrimmedRange(text.GetCPointer(), 0, text.GetLength()); }

namespace {

/// The shortest text of a double or a float in `out`, its letters in upper case; its length.
template <class Real> int32_t WriteShortestText(Real value, char* out) {
    // The overload follows Real: 0.1f gives "0.1", where the same value widened to double would
    // give "0.10000000149011612".
    const std::to_chars_result written = std::to_chars(out, out + StringUtils::kRealTextCapacity, value);
    // The room holds the longest shortest text of a double: 17 digits, a point, a sign, "e-" and 3 digits.
    const auto length = int32_t(written.ptr - out);
    for (int32_t i = 0; i < length; ++i) {
        if (out[i] >= 'a' && out[i] <= 'z')
            out[i] = char(out[i] - 'a' + 'A');
    }
    return length;
}

} // namespace

int32_t StringUtils::WriteRealText(double value, char* out) { return WriteShortestText(value, out); }

int32_t StringUtils::WriteRealText(float value, char* out) { return WriteShortestText(value, out); }

bool StringUtils::IsNumericLiteral(const VString& text) {
    const int32_t length = text.GetLength();
    const UniChar* units = text.GetCPointer();
    int32_t i = 0;
    // Past the end this gives zero, which is no sign, digit, point or "e", so the look-aheads
    // below need no bounds check. Zero does count as blank, so the loops over blanks test the
    // length themselves.
    auto at = [&](int32_t position) { return position < length ? units[position] : UniChar(0); };
    while (i < length && IsBlank(at(i)))
        ++i;
    if (at(i) == '+' || at(i) == '-')
        ++i;
    int32_t digits = 0;
    for (; IsDigit(at(i)); ++i)
        ++digits;
    if (at(i) == '.') {
        for (++i; IsDigit(at(i)); ++i)
            ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0)
        return false;
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        if (at(i) == '+' || at(i) == '-')
            ++i;
        // An exponent once begun needs a digit: "1e" and "1e+" are refused.
        if (!IsDigit(at(i)))
            return false;
        while (IsDigit(at(i)))
            ++i;
    }
    while (i < length && IsBlank(at(i)))
        ++i;
    // Anything left over refuses the text: "12abc" stops at 2 of 5.
    return i == length;
}
