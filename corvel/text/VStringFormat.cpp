// VString formatting and splitting: the printf-like operations, {name} placeholders, sub-strings, joining,
// trimming, line ends and concatenation.
#include "corvel/bags_json/VPackedDictionary.h"
#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VObject.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/text/internal/VStringIntl.h"
#include "corvel/text/mac/XMacCFormat.h"
#include "corvel/values/VArrayString.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

namespace corv {

namespace {

constexpr VError kErrorNoMemory = VE_CORV(107);

// ---- The printf-like operations

/// The C-formatted output of one call keeps at most this many bytes.
constexpr size_t kPrintfLimit = 1023;
/// Widths and precisions are cut to this: more prints nothing further within the limit.
constexpr int kMaxFieldSize = int(kPrintfLimit) + 1;

/// The argument list of one call, walked conversion by conversion.
struct ArgumentList {
    va_list fList;
};

/// The output of one call: the bytes of the literal parts and the C conversions, within the limit, handed to
/// the string in runs between the objects' texts. A zero byte ends the output, as the end of a C string.
class StPrintfOutput {
public:
    explicit StPrintfOutput(VString& target) : fTarget(target) {}
    StPrintfOutput(const StPrintfOutput&) = delete;
    StPrintfOutput& operator=(const StPrintfOutput&) = delete;

    bool IsFull() const { return fLeft == 0; }

    /// Copies as many of the bytes as the limit leaves room for.
    void Append(const char* bytes, size_t count) {
        const size_t n = std::min(count, fLeft);
        std::memcpy(fBuffer + fFill, bytes, n);
        _Added(n);
        if (n < count)
            fLeft = 0;
    }

    /// One conversion of the C library, cut to the room left; a conversion that fails prints nothing.
    template <class T> void Convert(const char* directive, T value) {
        const int written = XMacCFormat::Format(fBuffer + fFill, fLeft + 1, directive, value);
        if (written < 0)
            return;
        const size_t n = std::min(size_t(written), fLeft);
        _Added(n);
        if (size_t(written) > n)
            fLeft = 0;
    }

    /// An object's text, standing for a marker of ";;;", the address as %p prints it and ";;;" within the
    /// limit: when the marker does not fit, the output ends here.
    void AppendObject(const void* address, const VString& text) {
        char marker[64];
        const int markerSize = std::snprintf(marker, sizeof marker, ";;;%p;;;", address);
        if (markerSize < 0 || size_t(markerSize) > fLeft) {
            fLeft = 0;
            return;
        }
        Flush();
        fTarget.AppendString(text);
        fLeft -= size_t(markerSize);
    }

    /// Appends the bytes gathered so far to the string, as a C string.
    void Flush() {
        fBuffer[fFill] = 0;
        fTarget.AppendCString(fBuffer);
        fFill = 0;
    }

private:
    void _Added(size_t n) {
        if (const void* zero = std::memchr(fBuffer + fFill, 0, n)) {
            fFill += size_t(static_cast<const char*>(zero) - (fBuffer + fFill));
            fLeft = 0;
            return;
        }
        fFill += n;
        fLeft -= n;
    }

    VString& fTarget;
    char fBuffer[kPrintfLimit + 1];
    size_t fFill = 0;
    size_t fLeft = kPrintfLimit;
};

/// The text of an object argument of %S, %A or %V.
void ObjectText(char conversion, const VObject* object, VString& out) {
    if (object == nullptr || (VObject::sCppMemMgr != nullptr && VObject::sCppMemMgr->CheckVObject(object) == nullptr)) {
        out.FromCString("@@invalid VObject@@");
        return;
    }
    switch (conversion) {
    case 'A':
        if (const auto* value = dynamic_cast<const VValueSingle*>(object))
            value->GetString(out);
        else
            out.FromCString("@@invalid VValueSingle@@");
        break;
    case 'S':
        if (const auto* text = dynamic_cast<const VString*>(object))
            out.FromString(*text);
        else
            out.FromCString("@@invalid VString@@");
        break;
    default:
        object->DebugDump(out);
        break;
    }
}

/// Reads decimal digits at `p`, saturating at kMaxFieldSize.
int ReadField(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = std::min(value * 10 + (*p - '0'), kMaxFieldSize);
        ++p;
    }
    return value;
}

/// The UTF-8 text of `count` wide characters (up to the zero one when count is -1; invalid ones as U+FFFD), at
/// most `maxBytes` bytes of whole characters when that is not negative.
std::string WideToUTF8(const wchar_t* text, int32_t count, int32_t maxBytes) {
    if (count < 0) {
        // Every character gives a byte at least: more than maxBytes of them are never read.
        const size_t limit = maxBytes >= 0 ? size_t(maxBytes) : size_t(INT32_MAX / sizeof(wchar_t));
        size_t n = 0;
        while (n < limit && text[n] != 0)
            ++n;
        count = int32_t(n);
    }
    VString units;
    units.FromBlock(text, uint32_t(count) * uint32_t(sizeof(wchar_t)), VTC_UTF32_NATIVE);
    const StStringConverter<char> bytes(units, VTC_UTF8);
    std::string utf8(bytes.GetCPointer(), bytes.GetSize());
    if (maxBytes >= 0 && utf8.size() > size_t(maxBytes)) {
        size_t cut = size_t(maxBytes);
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        utf8.resize(cut);
    }
    return utf8;
}

/// The length modifiers of the C library's printf, by the size of the argument they name.
enum class Length { kInt, kLong, kLongLong, kMax, kSize, kPtrDiff, kLongDouble };

/// Formats the conversion that starts at the '%' at `percent`, reading its arguments by their real types.
/// Returns the format position after it.
const char* ConvertOne(const char* percent, ArgumentList& arguments, StPrintfOutput& out) {
    const char* p = percent + 1;
    switch (*p) {
    case 0:
        out.Append("%", 1);
        return p;
    case '%':
        out.Append("%", 1);
        return p + 1;
    case 'S':
    case 'A':
    case 'V': {
        const auto* object = va_arg(arguments.fList, const VObject*);
        VString text;
        ObjectText(*p, object, text);
        out.AppendObject(object, text);
        return p + 1;
    }
    default:
        break;
    }

    // The directive is rebuilt from its parts, so that it stays short whatever the format holds: each flag
    // once, the fields as numbers (a '*' field read from the arguments), the length modifier, the conversion.
    char directive[40];
    size_t n = 0;
    directive[n++] = '%';
    bool flags[6] = {};
    static constexpr char kFlags[] = "-+ #0'";
    for (const char* f; *p != 0 && (f = std::strchr(kFlags, *p)) != nullptr; ++p)
        flags[f - kFlags] = true;
    int width = -1;
    if (*p == '*') {
        const int given = va_arg(arguments.fList, int);
        if (given < 0)
            flags[0] = true; // a negative width is the '-' flag and its magnitude
        width = given == INT_MIN ? kMaxFieldSize : std::min(given < 0 ? -given : given, kMaxFieldSize);
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        width = ReadField(p);
    }
    int precision = -1;
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            const int given = va_arg(arguments.fList, int);
            precision = given < 0 ? -1 : std::min(given, kMaxFieldSize); // a negative one is as if omitted
            ++p;
        } else {
            precision = ReadField(p);
        }
    }
    Length length = Length::kInt;
    const char* lengthText = p;
    switch (*p) {
    case 'h':
        p += p[1] == 'h' ? 2 : 1;
        break;
    case 'l':
        length = p[1] == 'l' ? Length::kLongLong : Length::kLong;
        p += p[1] == 'l' ? 2 : 1;
        break;
    case 'q':
        length = Length::kLongLong;
        ++p;
        break;
    case 'L':
        length = Length::kLongDouble;
        ++p;
        break;
    case 'j':
        length = Length::kMax;
        ++p;
        break;
    case 'z':
    case 'Z':
        length = Length::kSize;
        ++p;
        break;
    case 't':
        length = Length::kPtrDiff;
        ++p;
        break;
    default:
        break;
    }
    const size_t lengthSize = size_t(p - lengthText);
    const char conversion = *p;

    for (size_t i = 0; i < sizeof flags; ++i) {
        if (flags[i])
            directive[n++] = kFlags[i];
    }
    if (width >= 0)
        n += size_t(std::snprintf(directive + n, sizeof directive - n, "%d", width));
    // Wide characters and strings are written as UTF-8 through "%s" with the flags and the width, whatever
    // the locale's encoding.
    char textDirective[sizeof directive];
    std::memcpy(textDirective, directive, n);
    size_t textDirectiveSize = n;
    if (precision >= 0)
        n += size_t(std::snprintf(directive + n, sizeof directive - n, ".%d", precision));
    std::memcpy(directive + n, lengthText, lengthSize);
    n += lengthSize;
    directive[n++] = conversion;
    directive[n] = 0;
    textDirective[textDirectiveSize++] = 's';
    textDirective[textDirectiveSize] = 0;

    switch (conversion) {
    case 'd':
    case 'i':
        switch (length) {
        case Length::kLong:
            out.Convert(directive, va_arg(arguments.fList, long));
            break;
        case Length::kLongLong:
        case Length::kLongDouble: // "%Ld" is the C library's "%lld"
            out.Convert(directive, va_arg(arguments.fList, long long));
            break;
        case Length::kMax:
            out.Convert(directive, va_arg(arguments.fList, intmax_t));
            break;
        case Length::kSize:
            out.Convert(directive, va_arg(arguments.fList, std::make_signed_t<size_t>));
            break;
        case Length::kPtrDiff:
            out.Convert(directive, va_arg(arguments.fList, ptrdiff_t));
            break;
        default:
            out.Convert(directive, va_arg(arguments.fList, int));
            break;
        }
        return p + 1;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        switch (length) {
        case Length::kLong:
            out.Convert(directive, va_arg(arguments.fList, unsigned long));
            break;
        case Length::kLongLong:
        case Length::kLongDouble:
            out.Convert(directive, va_arg(arguments.fList, unsigned long long));
            break;
        case Length::kMax:
            out.Convert(directive, va_arg(arguments.fList, uintmax_t));
            break;
        case Length::kSize:
            out.Convert(directive, va_arg(arguments.fList, size_t));
            break;
        case Length::kPtrDiff:
            out.Convert(directive, va_arg(arguments.fList, std::make_unsigned_t<ptrdiff_t>));
            break;
        default:
            out.Convert(directive, va_arg(arguments.fList, unsigned int));
            break;
        }
        return p + 1;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == Length::kLongDouble)
            out.Convert(directive, va_arg(arguments.fList, long double));
        else
            out.Convert(directive, va_arg(arguments.fList, double));
        return p + 1;
    case 'c':
        if (length == Length::kLong) {
            const wchar_t c = wchar_t(va_arg(arguments.fList, wint_t));
            out.Convert(textDirective, WideToUTF8(&c, 1, -1).c_str());
        } else {
            out.Convert(directive, va_arg(arguments.fList, int));
        }
        return p + 1;
    case 's':
        if (length == Length::kLong) {
            const auto* text = va_arg(arguments.fList, const wchar_t*);
            const std::string utf8 =
                text == nullptr
                    ? std::string("(null)").substr(0, precision >= 0 ? size_t(precision) : std::string::npos)
                    : WideToUTF8(text, -1, precision);
            out.Convert(textDirective, utf8.c_str());
        } else {
            out.Convert(directive, va_arg(arguments.fList, const char*));
        }
        return p + 1;
    case 'p':
        out.Convert(directive, va_arg(arguments.fList, void*));
        return p + 1;
    case 'n':
        // The count of bytes written is not stored: a text is never a way to write to memory.
        (void)va_arg(arguments.fList, void*);
        return p + 1;
    default:
        // No conversion of the C library: its characters as text, no argument taken.
        if (*p == 0) {
            out.Append(percent, size_t(p - percent));
            return p;
        }
        out.Append(percent, size_t(p + 1 - percent));
        return p + 1;
    }
}

// ---- Splitting

/// The units of `count` from `first` (0-based), trimmed of spaces with `trim`.
VString PartOf(const UniChar* units, int32_t first, int32_t count, bool trim) {
    VString part;
    part.FromUniString(units + first, count);
    if (trim)
        part.TrimeSpaces();
    return part;
}

/// A CR not followed by LF or an LF not preceded by CR, at `i` of the first `end` units.
bool IsLoneLineEnd(const UniChar* units, int32_t i, int32_t end) {
    return (units[i] == u'\r' && (i + 1 >= end || units[i + 1] != u'\n')) ||
           (units[i] == u'\n' && (i == 0 || units[i - 1] != u'\r'));
}

} // namespace

// ---- Printf

VString& VString::AppendPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    _Printf(format, arguments);
    va_end(arguments);
    return *this;
}

void VString::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(format, arguments);
    va_end(arguments);
}

void VString::VPrintf(const char* format, va_list arguments) {
    Truncate(0);
    _Printf(format, arguments);
}

void VString::_Printf(const char* format, va_list arguments) {
    ArgumentList list;
    va_copy(list.fList, arguments);
    StPrintfOutput out(*this);
    const char* p = format != nullptr ? format : "";
    while (*p != 0 && !out.IsFull()) {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            out.Append(p, std::strlen(p));
            break;
        }
        out.Append(p, size_t(percent - p));
        if (out.IsFull())
            break;
        p = ConvertOne(percent, list, out);
    }
    out.Flush();
    va_end(list.fList);
}

// ---- Placeholders

VString& VString::Format(const VValueBag* bag, bool removeMissing) {
    if (bag == nullptr || bag->IsEmpty() || fLength < 2)
        return *this;
    int32_t cursor = 1;
    int32_t length = fLength;
    while (cursor < length) {
        const int32_t open = FindUniChar(u'{', std::clamp(cursor, 1, length));
        if (open == 0)
            break;
        cursor = open + 1;
        if (open + 1 < length && GetUniChar(open + 1) == u'{') {
            cursor = open + 2; // "{{" stays as it is
            continue;
        }
        const int32_t close = FindUniChar(u'}', open);
        if (close == 0)
            break;
        if (close + 1 < length && GetUniChar(close + 1) == u'}') {
            cursor = close + 2;
            continue;
        }
        if (close == open + 1 || std::find(fString + open, fString + close - 1, u' ') != fString + close - 1)
            continue;
        VString name;
        GetSubString(open + 1, close - open - 1, name);
        // A name of more than 255 bytes in UTF-8 is the empty name, which bags do not normally hold.
        const StPackedDictionaryKey key(name);
        if (const VValueSingle* value = bag->GetAttribute(key)) {
            VString text;
            value->GetString(text);
            Replace(text, open, close - open + 1);
            cursor = open + text.GetLength();
        } else if (removeMissing) {
            Remove(open, close - open + 1);
            cursor = open;
        }
        length = fLength;
    }
    return *this;
}

// ---- Splitting and joining

bool VString::GetSubStrings(UniChar separator, std::vector<VString>& parts, bool keepEmpty, bool trim) const {
    parts.clear();
    if (fLength == 0) {
        if (keepEmpty)
            parts.push_back(*this);
        return false;
    }
    bool found = false;
    int32_t cursor = 1;
    while (cursor <= fLength) {
        const int32_t at = FindUniChar(separator, cursor);
        const int32_t end = at != 0 ? at : fLength + 1;
        VString part = PartOf(fString, cursor - 1, end - cursor, trim);
        if (keepEmpty || !part.IsEmpty())
            parts.push_back(part);
        if (at == 0)
            break;
        found = true;
        if (at == fLength && keepEmpty)
            parts.emplace_back();
        cursor = at + 1;
    }
    return found;
}

bool VString::GetSubStrings(UniChar separator, VArrayString& parts, bool keepEmpty, bool trim) const {
    std::vector<VString> pieces;
    const bool found = GetSubStrings(separator, pieces, keepEmpty, trim);
    parts.Destroy();
    for (const VString& piece : pieces)
        parts.AppendString(piece);
    return found;
}

bool VString::GetSubStrings(const VString& separator, std::vector<VString>& parts, bool keepEmpty, bool trim,
                            bool diacritical) const {
    parts.clear();
    if (fLength == 0)
        return false;
    const int32_t separatorLength = separator.GetLength();
    int32_t matched = 0;
    int32_t at = separatorLength == 0 ? 0
                                      : internal::LinguisticFind(nullptr, fString, fLength, separator.fString,
                                                                 separatorLength, diacritical, matched);
    if (at == 0) {
        parts.push_back(*this);
        return false;
    }
    int32_t cursor = 0;
    for (;;) {
        if (at == 0) {
            VString part = PartOf(fString, cursor, fLength - cursor, trim);
            if (keepEmpty || !part.IsEmpty())
                parts.push_back(part);
            break;
        }
        if (at == 1) {
            if (keepEmpty)
                parts.emplace_back();
        } else {
            VString part = PartOf(fString, cursor, at - 1, trim);
            if (keepEmpty || !part.IsEmpty())
                parts.push_back(part);
        }
        // The next part starts after the separator's own length, whatever the length matched.
        const int64_t next = int64_t(cursor) + at - 1 + separatorLength;
        if (next >= fLength) {
            if (next == fLength && keepEmpty)
                parts.emplace_back();
            break;
        }
        cursor = int32_t(next);
        at = internal::LinguisticFind(nullptr, fString + cursor, fLength - cursor, separator.fString, separatorLength,
                                      diacritical, matched);
    }
    return true;
}

bool VString::Join(const std::vector<VString>& parts, const VString& separator) {
    if (parts.empty()) {
        Clear();
        return true;
    }
    if (&separator == this) {
        const VString copy(separator);
        return Join(parts, copy);
    }
    int64_t total = int64_t(separator.fLength) * int64_t(parts.size() - 1);
    for (const VString& part : parts)
        total += part.fLength;
    if (total > INT32_MAX) {
        _ThrowError(kErrorNoMemory);
        return false;
    }
    // Parts that share this string's block keep it, since a shared block is never written; this string
    // among the parts is read from copies.
    for (const VString& part : parts) {
        if (&part == this) {
            const std::vector<VString> copies(parts);
            return Join(copies, separator);
        }
    }
    if (!_PrepareWholeContent(int32_t(total)))
        return false;
    UniChar* out = fString;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && separator.fLength > 0) {
            std::memcpy(out, separator.fString, size_t(separator.fLength) * sizeof(UniChar));
            out += separator.fLength;
        }
        if (parts[i].fLength > 0) {
            std::memcpy(out, parts[i].fString, size_t(parts[i].fLength) * sizeof(UniChar));
            out += parts[i].fLength;
        }
    }
    fLength = int32_t(total);
    fString[fLength] = 0;
    _SetNotNullAndDirty();
    return true;
}

bool VString::Join(const std::vector<VString>& parts, UniChar separator) {
    VStr<1> text;
    text.FromUniChar(separator);
    return Join(parts, text);
}

void VString::TrimeSpaces() {
    int32_t first = 0;
    while (first < fLength && fString[first] == u' ')
        ++first;
    if (first == fLength) {
        if (fLength > 0)
            Clear();
        return;
    }
    int32_t last = fLength;
    while (fString[last - 1] == u' ')
        --last;
    if (first > 0 || last < fLength)
        SubString(first + 1, last - first);
}

// ---- Line ends

ECarriageReturnMode VString::GetCarriageReturnMode(ECarriageReturnMode defaultMode) const {
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] == u'\n')
            return eCRM_LF;
        if (fString[i] == u'\r')
            return (i + 1 < fLength && fString[i + 1] == u'\n') ? eCRM_CRLF : eCRM_CR;
    }
    return defaultMode;
}

bool VString::ConvertCarriageReturns(ECarriageReturnMode mode) {
    if (mode == eCRM_KEEP)
        return true;
    if (!_PrepareWriteKeepContent(fLength))
        return false;
    const int32_t length = fLength;
    int32_t end = 0; // the units before the first zero unit are converted
    while (end < length && fString[end] != 0)
        ++end;
    if (mode == eCRM_CRLF) {
        // Each lone CR and each lone LF becomes CR LF: count them, grow once, rebuild from the end.
        int64_t grow = 0;
        for (int32_t i = 0; i < end; ++i) {
            if (IsLoneLineEnd(fString, i, end))
                ++grow;
        }
        if (grow == 0)
            return true;
        if (grow > int64_t(INT32_MAX) - length) {
            _ThrowError(kErrorNoMemory);
            return false;
        }
        if (!_PrepareWriteKeepContent(length + int32_t(grow)))
            return false;
        UniChar* buffer = fString;
        int32_t to = length + int32_t(grow);
        for (int32_t from = length - 1; from >= end; --from)
            buffer[--to] = buffer[from];
        for (int32_t from = end - 1; from >= 0; --from) {
            const UniChar c = buffer[from];
            if (IsLoneLineEnd(buffer, from, end)) {
                buffer[--to] = u'\n';
                buffer[--to] = u'\r';
            } else {
                buffer[--to] = c;
            }
        }
        fLength = length + int32_t(grow);
        buffer[fLength] = 0;
        return true;
    }
    if (mode != eCRM_CR && mode != eCRM_LF)
        return true;
    // CR LF pairs and lone line ends become the one unit of the mode: the text can only shrink.
    const UniChar unit = mode == eCRM_CR ? u'\r' : u'\n';
    UniChar* buffer = fString;
    int32_t to = 0;
    for (int32_t from = 0; from < end; ++from) {
        const UniChar c = buffer[from];
        if (c == u'\r' && from + 1 < end && buffer[from + 1] == u'\n') {
            buffer[to++] = unit;
            ++from;
        } else if (c == u'\r' || c == u'\n') {
            buffer[to++] = unit;
        } else {
            buffer[to++] = c;
        }
    }
    for (int32_t from = end; from < length; ++from)
        buffer[to++] = buffer[from];
    fLength = to;
    buffer[to] = 0;
    return true;
}

// ---- Concatenation

VString operator+(const VString& a, const VString& b) {
    VString result(a);
    result.AppendString(b);
    return result;
}

} // namespace corv
