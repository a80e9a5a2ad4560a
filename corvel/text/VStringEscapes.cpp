// VString text escapes: the XML and JSON forms, the exchange with JSON values, script names, date shapes, the
// validity test and the Base64 wrappers.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/Base64Coder.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/text/internal/VJSONEscape.h"

#include <climits>
#include <cstring>

namespace corv {

namespace {

constexpr VError kErrorTextTooLong = VE_CORV(107);
constexpr VError kErrorNoMemory = VE_CORV(100);
constexpr VError kErrorCharacterCut = VE_CORV(210);

constexpr char kHexDigits[] = "0123456789ABCDEF";

// ---- XML

/// The XML escape of one unit into `out` (at most 7 units), or 0 when it stands for itself.
int32_t XMLEscape(UniChar c, bool controls, UniChar (&out)[8]) {
    const char* entity = nullptr;
    switch (c) {
    case u'"':
        entity = "&quot;";
        break;
    case u'&':
        entity = "&amp;";
        break;
    case u'\'':
        entity = "&apos;";
        break;
    case u'<':
        entity = "&lt;";
        break;
    case u'>':
        entity = "&gt;";
        break;
    default:
        break;
    }
    if (entity != nullptr) {
        int32_t n = 0;
        for (; entity[n] != 0; ++n)
            out[n] = UniChar(entity[n]);
        return n;
    }
    const bool isControl = (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
    if (!controls || !isControl)
        return 0;
    // "&#x", two upper-case hexadecimal digits (every control fits in two), ";".
    out[0] = u'&';
    out[1] = u'#';
    out[2] = u'x';
    out[3] = UniChar(kHexDigits[(c >> 4) & 0xF]);
    out[4] = UniChar(kHexDigits[c & 0xF]);
    out[5] = u';';
    return 6;
}

/// Whether `units` at `i` of `length` hold the ASCII text `form` whole.
bool HasForm(const UniChar* units, int32_t i, int32_t length, const char* form) {
    const int32_t n = int32_t(std::strlen(form));
    if (int64_t(i) + n > length)
        return false;
    for (int32_t k = 0; k < n; ++k) {
        if (units[i + k] != UniChar(static_cast<unsigned char>(form[k])))
            return false;
    }
    return true;
}

/// The XML form at `i` (a '&'): its unit and its length, or 0 when none matches.
int32_t XMLForm(const UniChar* units, int32_t i, int32_t length, UniChar& outUnit) {
    struct Entity {
        const char* fText;
        UniChar fUnit;
    };
    static constexpr Entity kEntities[] = {
        {"&amp;", u'&'}, {"&gt;", u'>'}, {"&quot;", u'"'}, {"&lt;", u'<'}, {"&apos;", u'\''},
    };
    for (const Entity& entity : kEntities) {
        if (HasForm(units, i, length, entity.fText)) {
            outUnit = entity.fUnit;
            return int32_t(std::strlen(entity.fText));
        }
    }
    if (!HasForm(units, i, length, "&#x"))
        return 0;
    // The value is kept modulo 0x10000: a reference beyond 16 bits gives its low 16 bits.
    uint32_t value = 0;
    int32_t j = i + 3;
    for (int32_t digit; j < length && (digit = internal::HexDigitValue(units[j])) >= 0; ++j)
        value = ((value << 4) | uint32_t(digit)) & 0xFFFF;
    if (j == i + 3 || j >= length || units[j] != u';' || value == 0)
        return 0;
    outUnit = UniChar(value);
    return j + 1 - i;
}

/// The units before the first zero unit.
int32_t ScannedLength(const UniChar* units, int32_t length) {
    int32_t n = 0;
    while (n < length && units[n] != 0)
        ++n;
    return n;
}

// ---- JSON

/// The JSON escape of one unit into `out`, or 0 units when it stands for itself.
int32_t JSONEscape(UniChar c, uint32_t options, UniChar (&out)[6]) {
    UniChar shortForm = 0;
    switch (c) {
    case 0x08:
        shortForm = u'b';
        break;
    case 0x09:
        shortForm = u't';
        break;
    case 0x0A:
        shortForm = u'n';
        break;
    case 0x0C:
        shortForm = u'f';
        break;
    case 0x0D:
        shortForm = u'r';
        break;
    case u'"':
        shortForm = u'"';
        break;
    case u'\\':
        shortForm = u'\\';
        break;
    default:
        break;
    }
    if (shortForm != 0) {
        out[0] = u'\\';
        out[1] = shortForm;
        return 2;
    }
    const bool extra = (options & internal::kJSONExtraEscapes) != 0 && (c == u'&' || c == u'\'');
    if (c >= 0x20 && c != 0x7F && !extra)
        return 0;
    out[0] = u'\\';
    out[1] = u'u';
    out[2] = u'0';
    out[3] = u'0';
    out[4] = UniChar(kHexDigits[(c >> 4) & 0xF]);
    out[5] = UniChar(kHexDigits[c & 0xF]);
    return 6;
}

/// Writes the JSON string form of the units at `out`, which has room for the worst case; answers the units
/// written.
int32_t WriteJSONStringForm(const UniChar* units, int32_t count, uint32_t options, UniChar* out) {
    const bool quoted = (options & internal::kJSONQuoted) != 0;
    const bool escaping = (options & internal::kJSONNoEscape) == 0;
    int32_t n = 0;
    if (quoted)
        out[n++] = u'"';
    for (int32_t i = 0; i < count; ++i) {
        UniChar escape[6];
        const int32_t size = escaping ? JSONEscape(units[i], options, escape) : 0;
        if (size == 0) {
            out[n++] = units[i];
        } else {
            for (int32_t k = 0; k < size; ++k)
                out[n++] = escape[k];
        }
    }
    if (quoted)
        out[n++] = u'"';
    return n;
}

/// The room the JSON form of `count` units may need beyond what the string holds already, its quotation
/// marks and two units to spare included; false when it could pass the 32-bit length limit.
bool JSONRoom(int64_t start, int32_t count, uint32_t options, int32_t& outRoom) {
    const int64_t perUnit = (options & internal::kJSONNoEscape) != 0 ? 1 : 6;
    const int64_t end = start + perUnit * count + 4;
    if (end > int64_t(INT32_MAX))
        return false;
    outRoom = int32_t(end);
    return true;
}

} // namespace

VError internal::AppendJSONStringForm(const UniChar* units, int32_t count, uint32_t options, VString& ioOut) {
    if (units == nullptr || count < 0)
        count = 0;
    const UniChar* buffer = ioOut.GetCPointer();
    if (count > 0 && units >= buffer && units <= buffer + ioOut.GetCapacity()) {
        // The units lie in the string that grows: they are read from a copy.
        VString copy;
        if (!copy.FromUniString(units, count))
            return kErrorNoMemory;
        return AppendJSONStringForm(copy.GetCPointer(), count, options, ioOut);
    }
    const int32_t start = ioOut.GetLength();
    int32_t room = 0;
    if (!JSONRoom(start, count, options, room))
        return kErrorTextTooLong;
    UniChar* out = ioOut.GetCPointerForWrite(room);
    if (out == nullptr)
        return kErrorNoMemory;
    ioOut.Validate(start + WriteJSONStringForm(units, count, options, out + start));
    return VE_OK;
}

// ---- XML

void VString::TranscodeToXML(bool controls) {
    if (fLength == 0)
        return;
    const int32_t end = ScannedLength(fString, fLength);
    VString result; // made at the first escape only
    bool escaped = false;
    int32_t copied = 0;
    for (int32_t i = 0; i < end; ++i) {
        UniChar escape[8];
        const int32_t n = XMLEscape(fString[i], controls, escape);
        if (n == 0)
            continue;
        if (!escaped) {
            result._PrepareWriteKeepContent(fLength + fLength / 2);
            escaped = true;
        }
        result.AppendUniChars(fString + copied, i - copied);
        result.AppendUniChars(escape, n);
        copied = i + 1;
    }
    if (!escaped)
        return; // nothing needed an escape: the string is not touched
    result.AppendUniChars(fString + copied, fLength - copied);
    FromString(result);
}

void VString::TranscodeFromXML() {
    const int32_t end = ScannedLength(fString, fLength);
    VString result; // made at the first form only
    bool decoded = false;
    int32_t copied = 0;
    for (int32_t i = 0; i < end; ++i) {
        if (fString[i] != u'&')
            continue;
        UniChar unit = 0;
        const int32_t n = XMLForm(fString, i, fLength, unit);
        if (n == 0)
            continue;
        if (!decoded) {
            result._PrepareWriteKeepContent(fLength);
            decoded = true;
        }
        result.AppendUniChars(fString + copied, i - copied);
        result.AppendUniChar(unit);
        copied = i + n;
    }
    if (!decoded)
        return; // no form: the string is not touched
    result.AppendUniChars(fString + copied, fLength - copied);
    FromString(result);
}

void VString::GetXMLString(VString& out, uint32_t /*options*/) const {
    out.FromString(*this);
    out.TranscodeToXML(false);
}

bool VString::FromXMLString(const VString& text) {
    FromString(text);
    TranscodeFromXML();
    return true;
}

// ---- JSON

VError VString::GetJSONString(VString& out, uint32_t options) const {
    if (&out == this) {
        const VString copy(*this);
        return copy.GetJSONString(out, options);
    }
    if ((options & internal::kJSONNoEscape) != 0 && (options & internal::kJSONQuoted) == 0) {
        out.FromString(*this);
        return VE_OK;
    }
    int32_t room = 0;
    if (!JSONRoom(0, fLength, options, room))
        return kErrorTextTooLong;
    if (!out._PrepareWriteKeepContent(room))
        return kErrorNoMemory;
    out.fLength = WriteJSONStringForm(fString, fLength, options, out.fString);
    out.fString[out.fLength] = 0;
    out._SetNotNullAndDirty();
    return VE_OK;
}

VError VString::FromJSONString(const VString& text, uint32_t options) {
    if ((options & internal::kJSONNoEscape) != 0) {
        FromString(text);
        return VE_OK;
    }
    const int32_t length = text.fLength;
    if (!_PrepareWriteKeepContent(length))
        return kErrorNoMemory;
    // Read after the preparation: when `text` is this string its units have moved with the buffer. Every
    // escape is at least as long as its unit, so the units written never pass those still to be read.
    const UniChar* in = text.fString;
    UniChar* out = fString;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const UniChar c = in[i];
        if (c != u'\\') {
            out[n++] = c;
            continue;
        }
        if (i + 1 >= length)
            break; // a last backslash is dropped
        const UniChar escaped = in[++i];
        switch (escaped) {
        case u'b':
            out[n++] = 0x08;
            break;
        case u'f':
            out[n++] = 0x0C;
            break;
        case u'n':
            out[n++] = 0x0A;
            break;
        case u'r':
            out[n++] = 0x0D;
            break;
        case u't':
            out[n++] = 0x09;
            break;
        case u'u': {
            if (i + 4 >= length) {
                out[n++] = u'u'; // fewer than four units follow: the text ends here
                i = length;
                break;
            }
            uint32_t value = 0;
            for (int32_t k = 1; k <= 4; ++k) {
                const int32_t digit = internal::HexDigitValue(in[i + k]);
                if (digit >= 0)
                    value = (value << 4) | uint32_t(digit); // a unit that is no digit is passed over
            }
            out[n++] = UniChar(value);
            i += 4;
            break;
        }
        default:
            out[n++] = escaped;
            break;
        }
    }
    fLength = n;
    fString[n] = 0;
    _SetNotNullAndDirty();
    return VE_OK;
}

VError VString::GetJSONValue(VJSONValue& json, uint32_t /*options*/) const {
    if (IsNull())
        json.SetNull();
    else
        json.SetString(*this);
    return VE_OK;
}

VError VString::FromJSONValue(const VJSONValue& json) {
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    Clear();
    return json.GetString(*this);
}

// ---- Names, shapes and validity

void VString::GetCleanJSName(VString& out) const {
    if (&out == this) {
        VString name;
        GetCleanJSName(name);
        out.FromString(name);
        return;
    }
    out.Clear();
    if (fLength == 0)
        return;
    auto isDigit = [](UniChar c) { return c >= u'0' && c <= u'9'; };
    for (int32_t i = 0; i < fLength; ++i) {
        const UniChar c = fString[i];
        if (c == u'$' || c == u'_' || isDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            // A name never begins with a digit, also when the units before it were dropped.
            if (out.GetLength() == 0 && isDigit(c))
                out.AppendUniChar(u'_');
            out.AppendUniChar(c);
        }
    }
}

bool VString::IsISODate() const { return internal::IsISODateText(fString, fLength); }

bool VString::IsNonAmbigousDate() const { return internal::IsNonAmbiguousDateText(fString, fLength); }

bool VString::IsStringValid() const {
    if (!_IsInline() && VObject::sCppMemMgr != nullptr && !VObject::sCppMemMgr->CheckPtr(fString))
        return false;
    return fLength <= 0 || fString[fLength] == 0;
}

// ---- Base64

bool VString::EncodeBase64(const void* data, uint32_t size) {
    if (data == nullptr || size == 0)
        return false;
    VMemoryBuffer text;
    if (!Base64Coder::Encode(data, size, text, 0))
        return false;
    const uint32_t count = text.GetDataSize();
    if (count > uint32_t(INT32_MAX) || !_PrepareWholeContent(int32_t(count)))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(text.GetDataPtr());
    for (uint32_t i = 0; i < count; ++i)
        fString[i] = bytes[i];
    fLength = int32_t(count);
    fString[fLength] = 0;
    _SetNotNullAndDirty();
    return true;
}

bool VString::EncodeBase64(CharSet charSet) {
    if (IsNull() || fLength == 0)
        return true;
    const StStringConverter<char> bytes(*this, charSet);
    return EncodeBase64(bytes.GetCPointer(), bytes.GetSize());
}

bool VString::DecodeBase64(VMemoryBuffer& out) const {
    if (fLength == 0)
        return Base64Coder::Decode(nullptr, 0, out, Base64Coder::eLenient);
    VCppMemMgr* mgr = VObject::sCppMemMgr;
    auto* bytes = mgr != nullptr
                      ? static_cast<unsigned char*>(mgr->Malloc(uint32_t(fLength), false, VMemoryBuffer::kTag, -1))
                      : nullptr;
    if (bytes == nullptr) {
        _ThrowError(kErrorNoMemory);
        return false;
    }
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] >= 0x80) {
            mgr->Free(bytes);
            _ThrowError(kErrorCharacterCut);
            return false;
        }
        bytes[i] = static_cast<unsigned char>(fString[i]);
    }
    const bool ok = Base64Coder::Decode(bytes, uint32_t(fLength), out, Base64Coder::eLenient);
    mgr->Free(bytes);
    return ok;
}

bool VString::DecodeBase64(CharSet charSet) {
    if (IsNull() || fLength == 0)
        return true;
    VMemoryBuffer bytes;
    if (!DecodeBase64(bytes))
        return false;
    FromBlock(bytes.GetDataPtr(), bytes.GetDataSize(), charSet);
    return true;
}

} // namespace corv
