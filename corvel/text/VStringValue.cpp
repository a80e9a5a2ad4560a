// VString as a value of kind 10: its descriptor, comparisons, conversions, packed and stream forms, hash.
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/internal/VByteOrder.h"
#include "corvel/text/VCollator.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"
#include "corvel/text/internal/VStringIntl.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VStream.h"
#include "corvel/values/VTime.h"
#include "corvel/values/VUUID.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>

namespace corv {

namespace {

/// A text given by its units and length, as the comparisons take it.
struct TextRef {
    const UniChar* fUnits;
    int32_t fLength;

    /// The first `n` units (all of them when n is larger).
    TextRef Cut(int32_t n) const { return TextRef{fUnits, std::min(fLength, std::max(n, 0))}; }
};

TextRef Ref(const VString& s) { return TextRef{s.GetCPointer(), s.GetLength()}; }

/// The unit count of the packed form at `data`; a negative count (a damaged form) reads as 0.
int32_t PackedLength(const void* data) {
    int32_t n;
    std::memcpy(&n, data, sizeof n);
    return n < 0 ? 0 : n;
}

/// The text of a packed form. The form need not be aligned: units that do not lie on a 2-byte
/// boundary are copied into a string of their own before anyone reads them as units.
class StPackedText {
public:
    explicit StPackedText(const void* data) {
        const int32_t n = PackedLength(data);
        const char* units = static_cast<const char*>(data) + sizeof(int32_t);
        if ((reinterpret_cast<uintptr_t>(units) & (alignof(UniChar) - 1)) == 0) {
            fRef = TextRef{reinterpret_cast<const UniChar*>(units), n};
        } else {
            fCopy.FromBlock(units, uint32_t(n) * uint32_t(sizeof(UniChar)), VTC_UTF16_NATIVE);
            fRef = Ref(fCopy);
        }
    }
    StPackedText(const StPackedText&) = delete;
    StPackedText& operator=(const StPackedText&) = delete;

    const TextRef& Get() const { return fRef; }

private:
    VString fCopy;
    TextRef fRef{nullptr, 0};
};

/// The other string of a same-kind operation; a missing one stands for the empty text.
const VString& AsString(const VValue* other) {
    return other != nullptr ? *static_cast<const VString*>(other) : VString::sEmpty;
}

/// Appends ASCII text of a known length (number texts).
void AppendASCII(VString& s, const char* text, size_t n) {
    UniChar units[32];
    n = std::min(n, sizeof units / sizeof units[0]);
    for (size_t i = 0; i < n; ++i)
        units[i] = static_cast<unsigned char>(text[i]);
    s.AppendUniChars(units, int32_t(n));
}

template <class T> void AppendDecimal(VString& s, T value) {
    char text[24] = {}; // Initialised only to quiet a false maybe-uninitialized warning at -O3.
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    AppendASCII(s, text, size_t(result.ptr - text));
}

/// Room for the UTF-16 text of four UTF-8 bytes.
constexpr int32_t kOsTypeUnits = 5;

/// Decodes the code's four bytes, most significant first, as UTF-8 into `units`; answers the
/// number of units. Decoding into a local buffer keeps a four-character code within the 4-unit
/// inline buffer of a VOsTypeString.
int32_t DecodeOsType(uint32_t code, UniChar (&units)[kOsTypeUnits]) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                    static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    uint32_t consumed = 0;
    int32_t produced = 0;
    if (!VTextConverters::Get()->GetStdLibToUnicodeConverter()->Convert(bytes, sizeof bytes, &consumed, units,
                                                                        kOsTypeUnits, &produced))
        return 0;
    return std::clamp(produced, 0, kOsTypeUnits);
}

// ---- The international manager: without one the operations take the order of the units.

using internal::CurrentIntlMgr;

CompareResult ToCompareResult(int32_t order) { return order < 0 ? CR_SMALLER : (order > 0 ? CR_BIGGER : CR_EQUAL); }

/// The order when no manager could be made: the units alone, with ASCII letters folded to upper
/// case unless `diacritical`. Consults no locale.
CompareResult RawOrder(TextRef a, TextRef b, bool diacritical) {
    auto fold = [diacritical](UniChar c) {
        return (!diacritical && c >= 'a' && c <= 'z') ? UniChar(c - 'a' + 'A') : c;
    };
    const int32_t common = std::min(a.fLength, b.fLength);
    for (int32_t i = 0; i < common; ++i) {
        const UniChar x = fold(a.fUnits[i]);
        const UniChar y = fold(b.fUnits[i]);
        if (x != y)
            return x < y ? CR_SMALLER : CR_BIGGER;
    }
    return a.fLength == b.fLength ? CR_EQUAL : (a.fLength < b.fLength ? CR_SMALLER : CR_BIGGER);
}

CompareResult IntlCompare(VIntlMgr* mgr, TextRef a, TextRef b, bool diacritical, bool like) {
    if (mgr == nullptr)
        return RawOrder(a, b, diacritical);
    return ToCompareResult(like ? mgr->CompareString_Like(a.fUnits, a.fLength, b.fUnits, b.fLength, diacritical)
                                : mgr->CompareString(a.fUnits, a.fLength, b.fUnits, b.fLength, diacritical));
}

bool IntlEqual(VIntlMgr* mgr, TextRef a, TextRef b, bool diacritical, bool like) {
    if (mgr == nullptr)
        return RawOrder(a, b, diacritical) == CR_EQUAL;
    return like ? mgr->EqualString_Like(a.fUnits, a.fLength, b.fUnits, b.fLength, diacritical)
                : mgr->EqualString(a.fUnits, a.fLength, b.fUnits, b.fLength, diacritical);
}

bool IntlBeginsWith(VIntlMgr* mgr, TextRef text, TextRef pattern, bool diacritical) {
    if (mgr == nullptr || mgr->GetCollator() == nullptr)
        return text.fLength >= pattern.fLength && RawOrder(text.Cut(pattern.fLength), pattern, diacritical) == CR_EQUAL;
    return mgr->GetCollator()->BeginsWithString(text.fUnits, text.fLength, pattern.fUnits, pattern.fLength, diacritical,
                                                nullptr);
}

bool IntlEndsWith(VIntlMgr* mgr, TextRef text, TextRef pattern, bool diacritical) {
    if (mgr == nullptr || mgr->GetCollator() == nullptr) {
        return text.fLength >= pattern.fLength &&
               RawOrder(TextRef{text.fUnits + text.fLength - pattern.fLength, pattern.fLength}, pattern, diacritical) ==
                   CR_EQUAL;
    }
    return mgr->GetCollator()->EndsWithString(text.fUnits, text.fLength, pattern.fUnits, pattern.fLength, diacritical,
                                              nullptr);
}

/// The first unit of the manager's decimal separator; '.' without a manager, 0 (nothing ends a
/// number) when the manager has none.
UniChar IntlDecimalSeparator(VIntlMgr* mgr) {
    if (mgr == nullptr)
        return '.';
    return mgr->GetDecimalSeparator().GetUniChar(1);
}

/// The manager of comparisons with options: the options' own, else the current task's.
VIntlMgr* OptionsIntlMgr(const VCompareOptions& options) {
    VIntlMgr* mgr = options.GetIntlManager();
    return mgr != nullptr ? mgr : CurrentIntlMgr();
}

} // namespace

VIntlMgr* internal::CurrentIntlMgr() { return VTask::GetCurrentIntlManager(); }

// ---- Identity

const VValueInfo* VString::GetValueInfo() const { return &sInfo; }

VValue* VString::Clone() const { return new VString(*this); }

CharSet VString::DebugDump(char* buffer, int32_t& size) const {
    int64_t bytes = 0;
    if (buffer != nullptr && size >= 2)
        bytes = std::min<int64_t>((int64_t(size) - 2) & ~int64_t(1), int64_t(fLength) * int64_t(sizeof(UniChar)));
    if (bytes > 0)
        std::memcpy(buffer, fString, size_t(bytes));
    size = int32_t(bytes);
    return VTC_UTF16_NATIVE;
}

// ---- Raw comparisons

bool VString::EqualToStringRaw(const VString& other) const {
    return fLength == other.fLength &&
           (fLength == 0 || std::memcmp(fString, other.fString, size_t(fLength) * sizeof(UniChar)) == 0);
}

CompareResult VString::CompareToStringRaw(const VString& other) const {
    const int32_t common = std::min(fLength, other.fLength);
    if (common > 0) {
        // memcmp compares the bytes as they lie in memory, as unsigned bytes.
        const int r = std::memcmp(fString, other.fString, size_t(common) * sizeof(UniChar));
        if (r != 0)
            return r < 0 ? CR_SMALLER : CR_BIGGER;
    }
    if (fLength == other.fLength)
        return CR_EQUAL;
    return fLength < other.fLength ? CR_SMALLER : CR_BIGGER;
}

bool VString::EqualToUSASCIICString(const char* text) const {
    int32_t i = 0;
    if (text != nullptr) {
        for (; text[i] != 0; ++i) {
            // A byte of 0x80 or above stands for the unit 0xFF80 and up, as a signed byte widened.
            const UniChar widened = UniChar(int16_t(static_cast<signed char>(text[i])));
            if (i >= fLength || fString[i] != widened)
                return false;
        }
    }
    return i == fLength || fString[i] == 0;
}

// ---- Linguistic comparisons

CompareResult VString::CompareToString(const VString& other, bool diacritical) const {
    return IntlCompare(CurrentIntlMgr(), Ref(*this), Ref(other), diacritical, false);
}

CompareResult VString::CompareToString_Like(const VString& pattern, bool diacritical) const {
    return IntlCompare(CurrentIntlMgr(), Ref(*this), Ref(pattern), diacritical, true);
}

bool VString::EqualToString(const VString& other, bool diacritical) const {
    return IntlEqual(CurrentIntlMgr(), Ref(*this), Ref(other), diacritical, false);
}

bool VString::EqualToString_Like(const VString& pattern, bool diacritical) const {
    return IntlEqual(CurrentIntlMgr(), Ref(*this), Ref(pattern), diacritical, true);
}

bool VString::BeginsWith(const VString& s, bool diacritical) const {
    // Of a longer text only the first units take part: enough for any linguistic match of s.
    const int32_t examined = int32_t(std::min<int64_t>(fLength, int64_t(s.fLength) + 16));
    return IntlBeginsWith(CurrentIntlMgr(), Ref(*this).Cut(examined), Ref(s), diacritical);
}

bool VString::EndsWith(const VString& s, bool diacritical) const {
    return IntlEndsWith(CurrentIntlMgr(), Ref(*this), Ref(s), diacritical);
}

bool VString::operator==(const wchar_t* literal) const { return EqualToString(VString(literal), false); }

CompareResult VString::CompareTo(const VValueSingle& other, bool diacritical) const {
    VStr<255> text;
    other.GetString(text);
    return CompareToString(text, diacritical);
}

// ---- Same-kind comparisons

CompareResult VString::CompareToSameKind(const VValue* other, bool diacritical) const {
    return IntlCompare(CurrentIntlMgr(), Ref(*this), Ref(AsString(other)), diacritical, false);
}

CompareResult VString::CompareBeginingToSameKind(const VValue* other, bool diacritical) const {
    const TextRef b = Ref(AsString(other));
    return IntlCompare(CurrentIntlMgr(), Ref(*this).Cut(b.fLength), b, diacritical, false);
}

bool VString::EqualToSameKind(const VValue* other, bool diacritical) const {
    return IntlEqual(CurrentIntlMgr(), Ref(*this), Ref(AsString(other)), diacritical, false);
}

bool VString::FromValueSameKind(const VValue* other) {
    if (other == nullptr)
        return false;
    FromString(AsString(other));
    return true;
}

CompareResult VString::CompareToSameKindPtr(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this), form.Get(), diacritical, false);
}

CompareResult VString::Swap_CompareToSameKindPtr(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), form.Get(), Ref(*this), diacritical, false);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this).Cut(form.Get().fLength), form.Get(), diacritical, false);
}

bool VString::IsTheBeginingToSameKindPtr(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this), form.Get().Cut(fLength), diacritical, false) == CR_EQUAL;
}

bool VString::EqualToSameKindPtr(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlEqual(CurrentIntlMgr(), Ref(*this), form.Get(), diacritical, false);
}

CompareResult VString::CompareToSameKind_Like(const VValue* other, bool diacritical) const {
    return IntlCompare(CurrentIntlMgr(), Ref(*this), Ref(AsString(other)), diacritical, true);
}

CompareResult VString::CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const {
    const TextRef b = Ref(AsString(other));
    return IntlCompare(CurrentIntlMgr(), Ref(*this).Cut(b.fLength), b, diacritical, true);
}

bool VString::EqualToSameKind_Like(const VValue* other, bool diacritical) const {
    return IntlEqual(CurrentIntlMgr(), Ref(*this), Ref(AsString(other)), diacritical, true);
}

CompareResult VString::CompareToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this), form.Get(), diacritical, true);
}

CompareResult VString::Swap_CompareToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), form.Get(), Ref(*this), diacritical, true);
}

CompareResult VString::CompareBeginingToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this).Cut(form.Get().fLength), form.Get(), diacritical, true);
}

bool VString::IsTheBeginingToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlCompare(CurrentIntlMgr(), Ref(*this), form.Get().Cut(fLength), diacritical, true) == CR_EQUAL;
}

bool VString::EqualToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlEqual(CurrentIntlMgr(), Ref(*this), form.Get(), diacritical, true);
}

bool VString::Swap_EqualToSameKindPtr_Like(const void* data, bool diacritical) const {
    const StPackedText form(data);
    return IntlEqual(CurrentIntlMgr(), form.Get(), Ref(*this), diacritical, true);
}

CompareResult VString::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const {
    const TextRef b = Ref(AsString(other));
    TextRef a = Ref(*this);
    if (options.IsBeginsWith())
        a = a.Cut(b.fLength);
    return IntlCompare(OptionsIntlMgr(options), a, b, options.IsDiacritical(), options.IsLike());
}

bool VString::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const {
    return IntlEqual(OptionsIntlMgr(options), Ref(*this), Ref(AsString(other)), options.IsDiacritical(),
                     options.IsLike());
}

CompareResult VString::CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    const StPackedText form(data);
    TextRef a = Ref(*this);
    TextRef b = form.Get();
    if (options.IsBeginsWith()) {
        const int32_t common = std::min(a.fLength, b.fLength);
        a = a.Cut(common);
        b = b.Cut(common);
    }
    return IntlCompare(OptionsIntlMgr(options), a, b, options.IsDiacritical(), options.IsLike());
}

bool VString::EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    const StPackedText form(data);
    return IntlEqual(OptionsIntlMgr(options), Ref(*this), form.Get(), options.IsDiacritical(), options.IsLike());
}

CompareResult VString::Swap_CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const {
    const StPackedText form(data);
    TextRef a = form.Get();
    TextRef b = Ref(*this);
    if (options.IsBeginsWith()) {
        const int32_t common = std::min(a.fLength, b.fLength);
        a = a.Cut(common);
        b = b.Cut(common);
    }
    return IntlCompare(OptionsIntlMgr(options), a, b, options.IsDiacritical(), options.IsLike());
}

// ---- Conversion to other kinds

bool VString::GetBoolean() const {
    static constexpr UniChar kTrue[] = {'t', 'r', 'u', 'e'};
    return fLength > 0 && IntlEqual(CurrentIntlMgr(), Ref(*this), TextRef{kTrue, 4}, false, false);
}

int64_t VString::GetLong8() const {
    uint64_t v = 0;
    bool negative = false;
    bool separatorKnown = false;
    UniChar separator = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const UniChar c = fString[i];
        if (c >= '0' && c <= '9') {
            v = v * 10 + unsigned(c - '0');
        } else if (c == '-') {
            if (v == 0)
                negative = true;
        } else {
            if (!separatorKnown) {
                separator = IntlDecimalSeparator(CurrentIntlMgr());
                separatorKnown = true;
            }
            if (separator != 0 && c == separator)
                break;
        }
    }
    // Two's complement: the text of 2^63 gives the most negative value.
    return int64_t(negative ? uint64_t(0) - v : v);
}

int16_t VString::GetWord() const {
    const int64_t v = GetLong8();
    return (v >= INT16_MIN && v <= INT16_MAX) ? int16_t(v) : int16_t(0);
}

int32_t VString::GetLong() const {
    const int64_t v = GetLong8();
    return (v >= INT32_MIN && v <= INT32_MAX) ? int32_t(v) : 0;
}

double VString::GetReal() const {
    if (fLength == 0)
        return 0.0;
    // Number text is ASCII: the first unit outside it ends the number as it ends the ASCII copy, so no
    // charset converter is needed. A text longer than the small buffer is copied to the heap.
    constexpr int32_t kSmall = 64;
    char small[kSmall + 1];
    std::string large;
    char* text = small;
    if (fLength > kSmall) {
        large.resize(size_t(fLength) + 1);
        text = large.data();
    }
    int32_t n = 0;
    while (n < fLength && fString[n] < 0x80) {
        text[n] = char(fString[n]);
        ++n;
    }
    text[n] = 0;
    return TextToReal(text, nullptr);
}

void VString::GetFloat(VFloat& out) const { out.FromString(*this); }

void VString::GetDuration(VDuration& out) const { out.FromString(*this); }

void VString::GetTime(VTime& out) const { out.FromString(*this); }

void VString::GetString(VString& out) const { out.FromString(*this); }

void VString::GetVUUID(VUUID& out) const { out.FromString(*this); }

void VString::GetValue(VValueSingle& out) const { out.FromString(*this); }

uint64_t VString::GetHexLong() const {
    uint64_t v = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const UniChar c = fString[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            continue;
        v = (v << 4) + digit;
    }
    return v;
}

uint32_t VString::GetOsType() const {
    unsigned char bytes[4] = {' ', ' ', ' ', ' '};
    if (fLength > 0) {
        int32_t consumed = 0;
        uint32_t produced = 0;
        VTextConverters::Get()->ConvertFromVString(*this, &consumed, bytes, sizeof bytes, &produced, VTC_UTF8);
        for (uint32_t i = std::min<uint32_t>(produced, 4); i < 4; ++i)
            bytes[i] = ' ';
    }
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

uint32_t VString::ToBlock(void* buffer, uint32_t size, CharSet charSet, bool zeroTerminate, bool lengthPrefix) const {
    if (buffer == nullptr)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    const bool wide = charSet == VTC_UTF16_NATIVE;
    const uint32_t unit = wide ? 2 : 1;
    const uint32_t prefixBytes = lengthPrefix ? unit : 0;
    const uint32_t overhead = prefixBytes + (zeroTerminate ? unit : 0);
    // Too small for its own prefix and terminator: nothing is written.
    if (size < overhead)
        return 0;
    uint32_t produced = 0;
    if (fLength > 0 && size > overhead) {
        int32_t consumed = 0;
        VTextConverters::Get()->ConvertFromVString(*this, &consumed, out + prefixBytes, size - overhead, &produced,
                                                   charSet);
        produced = std::min(produced, size - overhead);
    }
    if (wide) {
        if (zeroTerminate)
            std::memset(out + prefixBytes + (produced & ~1u), 0, 2);
        if (lengthPrefix) {
            const uint16_t units = produced >= 0x20000 ? 0 : uint16_t(produced / 2);
            std::memcpy(out, &units, sizeof units);
            if (produced >= 0x20000)
                return 0;
        }
    } else {
        if (zeroTerminate)
            out[prefixBytes + produced] = 0;
        if (lengthPrefix) {
            out[0] = produced >= 256 ? 0 : static_cast<unsigned char>(produced);
            if (produced >= 256)
                return 0;
        }
    }
    return produced;
}

// ---- Conversion from other kinds

void VString::FromBoolean(bool value) {
    static constexpr UniChar kTrue[] = {'t', 'r', 'u', 'e'};
    static constexpr UniChar kFalse[] = {'f', 'a', 'l', 's', 'e'};
    if (value)
        FromUniString(kTrue, 4);
    else
        FromUniString(kFalse, 5);
}

void VString::FromByte(int8_t value) {
    Truncate(0);
    AppendLong(value);
}

void VString::FromWord(int16_t value) {
    Truncate(0);
    AppendLong(value);
}

void VString::FromLong(int32_t value) {
    Truncate(0);
    AppendLong(value);
}

void VString::FromLong8(int64_t value) {
    Truncate(0);
    AppendLong8(value);
}

void VString::FromULong8(uint64_t value) {
    Truncate(0);
    AppendULong8(value);
}

void VString::FromReal(double value) {
    Truncate(0);
    AppendReal(value);
}

void VString::FromFloat(const VFloat& value) { value.GetString(*this); }

void VString::FromDuration(const VDuration& value) { value.GetString(*this); }

void VString::FromTime(const VTime& value) { value.GetString(*this); }

void VString::FromVUUID(const VUUID& value) { value.GetString(*this); }

void VString::FromValue(const VValueSingle& value) { value.GetString(*this); }

void VString::FromOsType(uint32_t code) {
    UniChar units[kOsTypeUnits];
    FromUniString(units, DecodeOsType(code, units));
}

template <class T> void StringFromHexLong(VString& s, T value, bool prefix) {
    static_assert(std::is_unsigned<T>::value, "the hexadecimal text of an unsigned width");
    constexpr int32_t kBits = int32_t(sizeof(T) * 8);
    constexpr int32_t kMaxDigits = kBits / 4;
    static const char kDigits[] = "0123456789ABCDEF";

    char digits[16];
    int32_t n = 0;
    uint64_t v = value;
    do {
        digits[kMaxDigits - 1 - n] = kDigits[v & 0xF];
        v >>= 4;
        ++n;
    } while (v != 0);
    int32_t width = n;
    if (prefix) {
        if (kBits == 8)
            width = 2;
        else if (n <= 4)
            width = 4;
        else if (n <= 8 || kBits == 32)
            width = 8;
        else
            width = 16;
    }
    if (!s._PrepareWriteKeepContent(kMaxDigits + 2)) {
        s.Clear();
        return;
    }
    UniChar* out = s.fString;
    int32_t length = 0;
    if (prefix) {
        out[length++] = '0';
        out[length++] = 'x';
    }
    for (int32_t i = n; i < width; ++i)
        out[length++] = '0';
    for (int32_t i = kMaxDigits - n; i < kMaxDigits; ++i)
        out[length++] = UniChar(digits[i]);
    s.fLength = length;
    out[length] = 0;
    s._SetNotNullAndDirty();
}

template void StringFromHexLong<uint64_t>(VString&, uint64_t, bool);
template void StringFromHexLong<uint32_t>(VString&, uint32_t, bool);
template void StringFromHexLong<uint8_t>(VString&, uint8_t, bool);

void VString::FromHexLong(uint64_t value, bool prefix) { StringFromHexLong(*this, value, prefix); }
void VString::FromHexLong(int64_t value, bool prefix) { StringFromHexLong(*this, uint64_t(value), prefix); }
void VString::FromHexLong(uint32_t value, bool prefix) { StringFromHexLong(*this, value, prefix); }
void VString::FromHexLong(int32_t value, bool prefix) { StringFromHexLong(*this, uint32_t(value), prefix); }
void VString::FromHexLong(uint8_t value, bool prefix) { StringFromHexLong(*this, value, prefix); }
void VString::FromHexLong(int8_t value, bool prefix) { StringFromHexLong(*this, uint8_t(value), prefix); }

// ---- Appending number text

VString& VString::AppendLong(int32_t value) {
    AppendDecimal(*this, value);
    return *this;
}

VString& VString::AppendLong8(int64_t value) {
    AppendDecimal(*this, value);
    return *this;
}

VString& VString::AppendULong8(uint64_t value) {
    AppendDecimal(*this, value);
    return *this;
}

VString& VString::AppendReal(double value) {
    char text[kRealTextSize];
    const int32_t n = RealToText(value, text, int32_t(sizeof text));
    AppendASCII(*this, text, size_t(n));
    return *this;
}

VString& VString::AppendOsType(uint32_t code) {
    UniChar units[kOsTypeUnits];
    return AppendUniChars(units, DecodeOsType(code, units));
}

VString& VString::AppendValue(const VValueSingle& value) {
    VStr<255> text;
    value.GetString(text);
    return AppendString(text);
}

VString ToString(int32_t value) {
    VString s;
    s.AppendLong(value);
    return s;
}

VString ToString(int64_t value) {
    VString s;
    s.AppendLong8(value);
    return s;
}

VString ToString(uint64_t value) {
    VString s;
    s.AppendULong8(value);
    return s;
}

VString ToString(uint32_t value) {
    VString s;
    s.AppendLong8(int64_t(value));
    return s;
}

// ---- Packed form

void* VString::WriteToPtr(void* data, bool /*refOnly*/, uint32_t limit) const {
    if (limit != 0 && limit < sizeof(int32_t))
        return data; // no room even for the count
    int32_t units = fLength;
    if (limit != 0 && int64_t(units) * 2 + 4 > int64_t(limit))
        units = int32_t((limit - 4) / 2);
    auto* out = static_cast<char*>(data);
    std::memcpy(out, &units, sizeof units);
    if (units > 0)
        std::memcpy(out + sizeof units, fString, size_t(units) * sizeof(UniChar));
    return out + sizeof units + size_t(units) * sizeof(UniChar);
}

const void* VString::LoadFromPtr(const void* data, bool /*refOnly*/) {
    const int32_t n = PackedLength(data);
    const char* units = static_cast<const char*>(data) + sizeof(int32_t);
    // Copied as bytes: the form need not be aligned.
    FromBlock(units, uint32_t(n) * uint32_t(sizeof(UniChar)), VTC_UTF16_NATIVE);
    return units + size_t(n) * sizeof(UniChar);
}

uint32_t VString::GetSpace(uint32_t limit) const {
    const uint32_t space = uint32_t(fLength) * 2 + 4;
    return (limit != 0 && limit < space) ? limit : space;
}

// ---- Stream form

VError VString::WriteToStream(VStream* stream, int32_t /*param*/) const {
    // The stream keeps the first failed write's error, which is the answer.
    (void)stream->PutLong(-fLength);
    if (fLength > 0)
        (void)stream->PutWords(reinterpret_cast<const int16_t*>(fString), fLength);
    return stream->GetLastError();
}

VError VString::ReadFromStream(VStream* stream, int32_t /*param*/) {
    int32_t n = 0;
    (void)stream->GetLong(n); // left 0 when it could not be read: the string is then cleared
    // The current form as the fetch meets it, in the host's order: the length checked once and the units
    // copied in one block into a buffer of the string's own that holds them. Anything else goes the long way.
    if (n < 0 && n != INT32_MIN && !stream->NeedSwap()) {
        const int32_t units = -n;
        if (stream->CheckReadLength(units, sizeof(UniChar)) == VE_OK && fMaxLength >= units && _IsWritableInPlace()) {
            uint32_t bytes = 0;
            // A failed read delivers what it could and keeps its error in the stream, which is the answer.
            (void)stream->GetData(fString, uint32_t(units) * uint32_t(sizeof(UniChar)), &bytes);
            fLength = int32_t(bytes / sizeof(UniChar));
            fString[fLength] = 0;
            _SetNotNullAndDirty();
            return stream->GetLastError();
        }
    }
    return ReadFromStreamAfterLength(stream, n);
}

VError VString::ReadFromStreamAfterLength(VStream* stream, int32_t n) {
    if (n == 0) {
        Clear();
        return stream->GetLastError();
    }
    if (n < 0) {
        // The current form: -n units. The most negative number names no length: the stream's
        // check refuses it as a negative count.
        const int64_t units = n == INT32_MIN ? int64_t(n) : -int64_t(n);
        if (stream->CheckReadLength(units, sizeof(UniChar)) != VE_OK) {
            Clear();
            return stream->GetLastError();
        }
        if (!_PrepareWholeContent(int32_t(units))) {
            // Error 106 or 107 is raised. The units are read past so that the next form is read
            // from its own first byte.
            Clear();
            return stream->SkipData(units * int64_t(sizeof(UniChar)));
        }
        int32_t delivered = int32_t(units);
        // A failed read delivers what it could and keeps its error in the stream, which is the answer.
        (void)stream->GetWords(reinterpret_cast<int16_t*>(fString), &delivered);
        fLength = std::clamp(delivered, 0, int32_t(units));
        fString[fLength] = 0;
        _SetNotNullAndDirty();
        return stream->GetLastError();
    }

    // The older form: n units, then a zero unit, after a character-set code.
    int32_t charSet = 0;
    if (stream->GetLong(charSet) != VE_OK)
        return stream->GetLastError();
    if (charSet != VTC_UTF16_BE && charSet != VTC_UTF16_LE) {
        // Bytes of another set, which is not read any more: n + 1 bytes are passed over.
        if (stream->CheckReadLength(int64_t(n) + 1, 1) == VE_OK)
            return stream->SkipData(int64_t(n) + 1);
        return stream->GetLastError();
    }
    const int64_t units = int64_t(n) + 1;
    if (stream->CheckReadLength(units, sizeof(UniChar)) != VE_OK)
        return stream->GetLastError();
    if (!_PrepareWholeContent(n))
        return stream->SkipData(units * int64_t(sizeof(UniChar)));
    // The buffer holds capacity + 1 units, so the stored terminator fits after the n units. The
    // code does not choose the byte order: the units are in the stream's order.
    int32_t delivered = int32_t(units);
    // A failed read delivers what it could and keeps its error in the stream, which is the answer.
    (void)stream->GetWords(reinterpret_cast<int16_t*>(fString), &delivered);
    // A short read keeps only the units delivered: the rest of the buffer holds no text of this form.
    fLength = std::clamp(delivered, 0, n);
    fString[fLength] = 0;
    _SetNotNullAndDirty();
    return stream->GetLastError();
}

uint32_t VString::GetSizeInStream() const { return fLength == 0 ? 4 : uint32_t(fLength) * 2 + 10; }

// ---- Hash

uint32_t VString::GetHashValue() const {
    const int32_t n = fLength;
    if (n == 0)
        return 0;
    uint32_t h = uint32_t(n);
    auto mix = [&h](const UniChar* units, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            h = h * 257u + units[i];
    };
    if (n <= 16) {
        mix(fString, n);
    } else {
        mix(fString, 8);
        mix(fString + n - 8, 8);
    }
    return h + (h << (uint32_t(n) % 32));
}

// ---- The descriptor

VString_info::VString_info() : VValueInfo(VK_STRING, VK_STRING) {}
VString_info::~VString_info() = default;

VValue* VString_info::Generate() const { return new VString(); }

VValue* VString_info::Generate(VBlob* /*blob*/) const { return new VString(); }

VValue* VString_info::LoadFromPtr(const void* data, bool refOnly) const {
    auto* s = new VString();
    s->LoadFromPtr(data, refOnly);
    return s;
}

void* VString_info::ByteSwapPtr(void* data, bool fromNative) const {
    auto* bytes = static_cast<unsigned char*>(data);
    int32_t n;
    // The count as the host reads it: before the reversal when the form was native, after it otherwise.
    if (fromNative)
        std::memcpy(&n, bytes, sizeof n);
    internal::ByteSwapElements(bytes, sizeof n, 1);
    if (!fromNative)
        std::memcpy(&n, bytes, sizeof n);
    n = std::max(n, 0);
    unsigned char* units = bytes + 4;
    internal::ByteSwapElements(units, sizeof(UniChar), size_t(n));
    return units + size_t(n) * 2;
}

CompareResult VString_info::CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const {
    const StPackedText ta(a);
    const StPackedText tb(b);
    return IntlCompare(CurrentIntlMgr(), ta.Get(), tb.Get(), diacritical, false);
}

CompareResult VString_info::CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const {
    const StPackedText ta(a);
    const StPackedText tb(b);
    return IntlCompare(CurrentIntlMgr(), ta.Get().Cut(tb.Get().fLength), tb.Get(), diacritical, false);
}

CompareResult VString_info::CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const {
    const StPackedText ta(a);
    const StPackedText tb(b);
    return IntlCompare(CurrentIntlMgr(), ta.Get(), tb.Get(), diacritical, true);
}

CompareResult VString_info::CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const {
    const StPackedText ta(a);
    const StPackedText tb(b);
    return IntlCompare(CurrentIntlMgr(), ta.Get().Cut(tb.Get().fLength), tb.Get(), diacritical, true);
}

CompareResult VString_info::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                           const VCompareOptions& options) const {
    const StPackedText ta(a);
    const StPackedText tb(b);
    TextRef x = ta.Get();
    TextRef y = tb.Get();
    if (options.IsBeginsWith()) {
        const int32_t common = std::min(x.fLength, y.fLength);
        x = x.Cut(common);
        y = y.Cut(common);
    }
    return IntlCompare(OptionsIntlMgr(options), x, y, options.IsDiacritical(), options.IsLike());
}

uint32_t VString_info::GetSizeOfValueDataPtr(const void* data) const { return 4 + 2 * uint32_t(PackedLength(data)); }

uint32_t VString_info::GetAvgSpace() const { return 64; }

} // namespace corv
