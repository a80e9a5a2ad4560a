// The value bag's stream form and XML form, and typed values from the text of an XML attribute.
#include "corvel/bags_json/VValueBag.h"
#include "corvel/bags_json/internal/VJSONText.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/VString.h"
#include "corvel/text/internal/VJSONEscape.h"
#include "corvel/values/VArrayString.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VUUID.h"
#include "corvel/values/VValueSingle.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace corv {

namespace {

constexpr int16_t kBagStreamVersion = 1;
constexpr uint8_t kHasAttributes = 0x01;
constexpr uint8_t kHasElements = 0x02;
/// The largest count of a bag list.
constexpr uint32_t kMaxListCount = 0x3FFFFFFF;

constexpr UniChar kMinusSign = 0x2212;
/// The characters that make a text content a CDATA section.
constexpr UniChar kXMLEscapeCharsContents[] = {u'&', u'>', u'"', u'<', u'\''};
constexpr int32_t kMaxXMLIndentation = 100;

bool IsDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

/// True when the `count` units are exactly the ASCII text.
bool UnitsAre(const UniChar* units, int32_t count, const char* ascii) {
    int32_t i = 0;
    for (; i < count && ascii[i] != 0; ++i) {
        if (units[i] != UniChar(static_cast<unsigned char>(ascii[i])))
            return false;
    }
    return i == count && ascii[i] == 0;
}

/// A real from its C-locale text; null unless the whole text converts to a finite number.
VValueSingle* RealFromText(const std::string& ascii) {
    const char* end = nullptr;
    const double value = VValueSingle::TextToReal(ascii.c_str(), &end);
    if (end != ascii.c_str() + ascii.size() || !std::isfinite(value))
        return nullptr;
    return new (std::nothrow) VReal(value);
}

/// The number of an XML attribute's text after its sign: digits, optionally "." and digits, optionally "e" or "E"
/// with a sign and digits, and nothing more. Null when the text is no such number or its value is out of range.
VValueSingle* ReadXMLNumber(const UniChar* units, int32_t count, bool minus) {
    std::string ascii;
    bool integral = false;
    if (!internal::ScanDecimalNumber(units, count, false, ascii, integral))
        return nullptr;
    if (minus)
        ascii.insert(ascii.begin(), '-');
    int64_t value = 0;
    // A magnitude that a VLong8 cannot hold is a real too, not a wrapped integer.
    if (!integral || !internal::DecimalToInt64(ascii, value))
        return RealFromText(ascii);
    if (value > -(int64_t(1) << 31) && value < (int64_t(1) << 31))
        return new (std::nothrow) VLong(int32_t(value));
    return new (std::nothrow) VLong8(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Stream form

VError VValueBag::WriteToStream(VStream* stream, int32_t /*param*/) const {
    // The stream keeps a failed write's error, and the next write answers it.
    (void)stream->PutLong(int32_t(kBagStreamMagic));
    (void)stream->PutWord(kBagStreamVersion);
    (void)stream->PutWord(0);
    return _WriteToStreamMinimal(stream, true, 0);
}

VError VValueBag::ReadFromStream(VStream* stream, int32_t /*param*/) {
    Destroy();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    int32_t magic = 0;
    int16_t version = 0;
    int16_t reserved = 0;
    // A failed read keeps its error in the stream, read below.
    (void)stream->GetLong(magic);
    (void)stream->GetWord(version);
    if (stream->GetWord(reserved) != VE_OK)
        return stream->GetLastError();
    if (uint32_t(magic) != kBagStreamMagic)
        return VE_STREAM_BAD_SIGNATURE;
    if (version != kBagStreamVersion)
        return VE_BAG_BAD_VERSION;
    if (_ReadFromStreamMinimal(stream, 0) != VE_OK)
        Destroy();
    return stream->GetLastError();
}

VError VValueBag::WriteToStreamMinimal(VStream* stream, bool withIndex) const {
    return _WriteToStreamMinimal(stream, withIndex, 0);
}

VError VValueBag::_WriteToStreamMinimal(VStream* stream, bool withIndex, int32_t depth) const {
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    // A bag that holds itself, or one nested without limit, has no form a reader would take.
    if (depth > kMaxDepth)
        return stream->StoreError(VE_STREAM_BAD_ARGUMENT);
    const bool hasElements = fElements != nullptr && !fElements->IsEmpty();
    const uint8_t flags = uint8_t((fAttributes.IsEmpty() ? 0 : kHasAttributes) | (hasElements ? kHasElements : 0));
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutByte(flags);
    if ((flags & kHasAttributes) != 0)
        (void)fAttributes.WriteToStream(stream, withIndex);
    if (hasElements && fElements->_WriteKeysToStream(stream, withIndex) == VE_OK) {
        for (size_t i = 0; i < fElements->GetCount() && stream->GetLastError() == VE_OK; ++i) {
            const VBagArray* list = fElements->GetNthValue(i);
            // A name stored with a null list is written as an empty list, which reads back.
            if (list == nullptr)
                // The stream keeps a failed write's error, which ends the loop and is the answer.
                (void)stream->PutLong(0);
            else
                // The stream keeps a failed write's error, which ends the loop and is the answer.
                (void)list->_WriteToStreamMinimal(stream, depth + 1);
        }
    }
    return stream->GetLastError();
}

VError VValueBag::ReadFromStreamMinimal(VStream* stream) { return _ReadFromStreamMinimal(stream, 0); }

VError VValueBag::_ReadFromStreamMinimal(VStream* stream, int32_t depth) {
    Destroy();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    if (depth > kMaxDepth)
        return stream->StoreError(VE_STREAM_BAD_ARGUMENT);
    uint8_t flags = 0;
    if (stream->GetByte(flags) != VE_OK)
        return stream->GetLastError();
    if ((flags & kHasAttributes) != 0 && fAttributes.ReadFromStream(stream) != VE_OK)
        return stream->GetLastError();
    if ((flags & kHasElements) != 0) {
        if (!_MakeElements())
            return stream->StoreError(VE_STREAM_NO_MEMORY);
        // The stream keeps the first failed write's error, which is the answer.
        (void)fElements->ReadFromStream(stream, depth);
    }
    return stream->GetLastError();
}

VError VValueBag::_ReadFromStream_v1(VStream* stream) {
    Destroy();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    VArrayString names;
    // A failed read keeps its error in the stream, which the next read answers.
    (void)names.ReadFromStream(stream, 0);
    int32_t count = 0;
    if (stream->GetLong(count) == VE_OK && stream->CheckReadLength(count, 4) == VE_OK) {
        VString name;
        for (int32_t i = 1; i <= count && stream->GetLastError() == VE_OK; ++i) {
            int32_t kind = 0;
            if (stream->GetLong(kind) != VE_OK)
                break;
            VValue* value = VValue::NewValueFromValueKind(ValueKind(uint32_t(kind) & 0xFFFF));
            VValueSingle* single = value != nullptr ? value->IsVValueSingle() : nullptr;
            if (single != nullptr && single->ReadFromStream(stream, 0) == VE_OK && i <= names.GetCount()) {
                names.GetString(name, i);
                fAttributes.SetValue(StPackedDictionaryKey(name), *single);
            }
            delete value;
        }
    }
    VArrayString elementNames;
    // A failed read keeps its error in the stream, which the next read answers.
    (void)elementNames.ReadFromStream(stream, 0);
    if (stream->GetLong(count) == VE_OK && stream->CheckReadLength(count, 4) == VE_OK) {
        VString name;
        for (int32_t i = 1; i <= count && stream->GetLastError() == VE_OK; ++i) {
            VBagArray* list = new (std::nothrow) VBagArray();
            if (list == nullptr) {
                stream->StoreError(VE_STREAM_NO_MEMORY);
                break;
            }
            if (list->_ReadFromStreamMinimal(stream, 1) == VE_OK && i <= elementNames.GetCount()) {
                elementNames.GetString(name, i);
                SetElements(StPackedDictionaryKey(name), list);
            }
            list->Release();
        }
    }
    if (stream->GetLastError() != VE_OK)
        Destroy();
    return stream->GetLastError();
}

VError VBagArray::WriteToStreamMinimal(VStream* stream) const { return _WriteToStreamMinimal(stream, 1); }

VError VBagArray::_WriteToStreamMinimal(VStream* stream, int32_t depth) const {
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    if (fBags.size() > kMaxListCount)
        return stream->StoreError(VE_STREAM_BAD_ARGUMENT);
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(int32_t(fBags.size()));
    for (const VValueBag* bag : fBags) {
        if (bag->_WriteToStreamMinimal(stream, true, depth) != VE_OK)
            break;
    }
    return stream->GetLastError();
}

VError VBagArray::ReadFromStreamMinimal(VStream* stream) { return _ReadFromStreamMinimal(stream, 1); }

VError VBagArray::_ReadFromStreamMinimal(VStream* stream, int32_t depth) {
    Destroy();
    if (stream->GetLastError() != VE_OK)
        return stream->GetLastError();
    int32_t count = 0;
    if (stream->GetLong(count) != VE_OK)
        return stream->GetLastError();
    if (uint32_t(count) > kMaxListCount)
        return stream->StoreError(VE_STREAM_NO_MEMORY);
    // Every bag takes at least its flags byte, so a count beyond the bytes left is refused before anything grows.
    if (stream->CheckReadLength(count, 1) != VE_OK)
        return stream->GetLastError();
    for (int32_t n = 0; n < count; ++n) {
        VValueBag* bag = new (std::nothrow) VValueBag();
        if (bag == nullptr)
            return stream->StoreError(VE_STREAM_NO_MEMORY);
        if (bag->_ReadFromStreamMinimal(stream, depth) != VE_OK) {
            bag->Release();
            return stream->GetLastError();
        }
        try {
            fBags.push_back(bag); // the list takes the new bag's reference
        } catch (const std::bad_alloc&) {
            bag->Release();
            return stream->StoreError(VE_STREAM_NO_MEMORY);
        }
    }
    return VE_OK;
}

// ---------------------------------------------------------------------------------------------------------
// XML form

void VValueBag::DumpXML(VString& out, const VString& tag, bool pretty) const { _DumpXML(out, tag, pretty ? 0 : -1, 0); }

void VValueBag::_DumpXML(VString& out, const VString& tag, int32_t level) const { _DumpXML(out, tag, level, 0); }

void VValueBag::_DumpXML(VString& out, const VString& tag, int32_t level, int32_t depth) const {
    DumpXMLIndentation(out, level);
    const size_t found = fAttributes._Find(CDataAttributeName());
    const int32_t cdataSlot = found == VBagAttributes::kEnd ? -1 : int32_t(found);
    const bool hasElements = fElements != nullptr && !fElements->IsEmpty();

    out.AppendUniChar(u'<');
    out.AppendString(tag);
    DumpXMLAttributes(out, cdataSlot);
    if (cdataSlot < 0 && !hasElements)
        out.AppendUniChar(u'/');
    out.AppendUniChar(u'>');
    if (level >= 0 && (cdataSlot < 0 || hasElements))
        out.AppendUniChar(u'\n');

    if (hasElements && depth < kMaxDepth) {
        VString name;
        for (size_t i = 0; i < fElements->GetCount(); ++i) {
            const VBagArray* list = fElements->GetNthValue(i);
            if (list == nullptr)
                continue;
            fElements->_GetKey(i).GetString(name);
            for (VIndex n = 1; n <= list->GetCount(); ++n) {
                if (const VValueBag* bag = list->GetNth(n))
                    bag->_DumpXML(out, name, level >= 0 ? level + 1 : -1, depth + 1);
            }
        }
    }

    if (cdataSlot >= 0)
        DumpXMLCData(out, cdataSlot);
    else if (!hasElements)
        return; // closed by "/>"

    DumpXMLIndentation(out, level);
    out.AppendCString("</");
    out.AppendString(tag);
    out.AppendUniChar(u'>');
    if (level > 0)
        out.AppendUniChar(u'\n');
}

void VValueBag::DumpXMLIndentation(VString& out, int32_t level) {
    for (int32_t i = 0; i < level && i < kMaxXMLIndentation; ++i)
        out.AppendUniChar(u'\t');
}

void VValueBag::DumpXMLAttributes(VString& out, int32_t cdataSlot) const {
    VString text;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        if (int32_t(i) == cdataSlot || fAttributes._Equal(BagReservedKeys::objectunic, i) ||
            fAttributes._Equal(BagReservedKeys::property_name_in_jsarray, i))
            continue;
        out.AppendUniChar(u' ');
        fAttributes._GetKey(i).GetString(text);
        out.AppendString(text);
        out.AppendCString("=\"");
        // A value that cannot be made from its packed form is written as empty text.
        if (const VValueSingle* value = fAttributes.GetNthValue(i)) {
            value->GetXMLString(text, 1);
            out.AppendString(text);
        }
        out.AppendUniChar(u'"');
    }
}

void VValueBag::DumpXMLCData(VString& out, int32_t cdataSlot) const {
    VString text;
    if (const VValueSingle* value = fAttributes.GetNthValue(size_t(cdataSlot)))
        value->GetString(text);
    constexpr size_t kEscapes = sizeof(kXMLEscapeCharsContents) / sizeof(kXMLEscapeCharsContents[0]);
    if (NeedsEscapeSequence(text, kXMLEscapeCharsContents, kXMLEscapeCharsContents + kEscapes)) {
        // "]]>" would end the section: it is closed there, the brackets follow as character data, and a new
        // section opens with the greater-than sign.
        text.ExchangeRawString(VString("]]>"), VString("]]>]]<![CDATA[>"), 1, INT32_MAX);
        out.AppendCString("<![CDATA[");
        out.AppendString(text);
        out.AppendCString("]]>");
        return;
    }
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (units[i] != 0x09 && units[i] != 0x0A && units[i] != 0x0D)
            out.AppendUniChar(units[i]);
    }
}

bool VValueBag::NeedsEscapeSequence(const VString& text, const UniChar* first, const UniChar* last) {
    const UniChar* units = text.GetCPointer();
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        for (const UniChar* c = first; c < last; ++c) {
            if (units[i] == *c)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Typed values from XML text

VValueSingle* ParseXMLValue(const VString& text) {
    VString trimmed(text);
    trimmed.RemoveWhiteSpaces(true, true, nullptr, nullptr, VTask::GetCurrentIntlManager(), false);
    const UniChar* units = trimmed.GetCPointer();
    const int32_t count = trimmed.GetLength();
    int32_t i = 0;
    bool plus = false;
    bool minus = false;
    if (i < count && units[i] == u'+') {
        plus = true;
        ++i;
    } else if (i < count && (units[i] == u'-' || units[i] == kMinusSign)) {
        minus = true;
        ++i;
    }
    const bool sign = plus || minus;
    const UniChar* rest = units + i;
    const int32_t restCount = count - i;
    if (restCount > 0) {
        if (IsDigit(rest[0])) {
            if (VValueSingle* number = ReadXMLNumber(rest, restCount, minus))
                return number;
            if (!sign) {
                if (VUUID* uuid = _ParseUUIDValue(units, units + count))
                    return uuid;
            }
        } else if (!plus && UnitsAre(rest, restCount, "INF")) {
            const double infinity = std::numeric_limits<double>::infinity();
            return new (std::nothrow) VReal(minus ? -infinity : infinity);
        } else if (!sign) {
            if (UnitsAre(rest, restCount, "NaN"))
                return new (std::nothrow) VReal(std::numeric_limits<double>::quiet_NaN());
            if (UnitsAre(rest, restCount, "false"))
                return new (std::nothrow) VBoolean(false);
            if (UnitsAre(rest, restCount, "true"))
                return new (std::nothrow) VBoolean(true);
            if (rest[0] == u'{') {
                if (VUUID* uuid = _ParseUUIDValue(units, units + count))
                    return uuid;
            }
        }
    }
    return new VString(text);
}

VUUID* _ParseUUIDValue(const UniChar* first, const UniChar* last) {
    if (first == nullptr || last - first < 32)
        return nullptr;
    if (*first == u'{' && last[-1] == u'}') {
        ++first;
        --last;
    }
    VUUIDBuffer bytes{};
    int32_t digits = 0;
    for (const UniChar* p = first; p < last; ++p) {
        const int32_t value = internal::HexDigitValue(*p);
        if (value >= 0) {
            if (digits == 2 * VUUIDBuffer::kSize)
                return nullptr;
            bytes.fBytes[digits / 2] = uint8_t(bytes.fBytes[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
            ++digits;
        } else if ((*p == u'-' || *p == kMinusSign) && digits > 0 && digits < 2 * VUUIDBuffer::kSize) {
            continue; // a separator between digits
        } else {
            return nullptr;
        }
    }
    if (digits != 2 * VUUIDBuffer::kSize || !(internal::HexDigitValue(last[-1]) >= 0))
        return nullptr;
    return new (std::nothrow) VUUID(bytes);
}

} // namespace corv
