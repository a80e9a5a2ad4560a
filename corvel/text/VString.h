// The library's UTF-16 text type: storage, sharing and editing, and the string as a value of kind 10.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/CharSet.h"
#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corv {

class VArrayString;
class VCollator;
class VString;
class VValueBag;
template <uint32_t kGranularity, uint32_t kGrowthDivisor, uint32_t kMaxGrowth> class VMemoryBufferT;
using VMemoryBuffer = VMemoryBufferT<1024, 2, 1048576>;

/// The descriptor of kind 10 (registered under 10): creates strings and works on their packed
/// form, a 32-bit unit count in the host's byte order followed by that many UTF-16 units, with no
/// terminator and no null mark. The linguistic comparisons use the current task's international
/// manager.
class VString_info : public VValueInfo {
public:
    VString_info();
    ~VString_info() override;

    /// A new empty, not null string.
    VValue* Generate() const override;
    /// A new empty, not null string; the blob is not used.
    VValue* Generate(VBlob* blob) const override;
    /// A new string holding the packed form at `data`.
    VValue* LoadFromPtr(const void* data, bool refOnly) const override;
    /// Reverses the byte order of the count and of every unit in place; the count is read as
    /// stored when `fromNative`, byte-reversed otherwise. Returns data + 4 + 2 x count.
    void* ByteSwapPtr(void* data, bool fromNative) const override;

    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const override;
    /// `a`'s text cut to the shorter length against `b`'s whole text.
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const override;
    /// With the options' manager: LIKE when asked; with begins-with both texts are cut to the
    /// shorter length.
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
    /// 4 + 2 x the count.
    uint32_t GetSizeOfValueDataPtr(const void* data) const override;
    /// 64.
    uint32_t GetAvgSpace() const override;
};

/// A plain record holding one reference on a shared string heap block (the JSON values keep their
/// texts this way). A null buffer means no text. The block's 32-bit reference count lies at the
/// unit index (capacity + 2) rounded down to an even number, as for every shareable string block.
struct VInlineString {
    int32_t fLength = 0;
    UniChar* fString = nullptr;
    int32_t fMaxLength = 0;

    /// Adds a reference to the block (nothing without a buffer).
    void RetainBlock() const;
    /// Drops the record's reference; the last one frees the block. The record is left without text.
    void ReleaseBlock();
};

/// UTF-16 text: code units with a length, a capacity and a terminating zero unit. Positions are
/// 1-based and 0 means that nothing was found; no operation treats a surrogate pair as one character.
///
/// The buffer is one of three kinds: the inline buffer inside the object; a heap block of the
/// memory manager shared copy-on-write between strings, its reference count stored after the
/// units; or a private buffer (a caller's buffer, or one taken from the C library's heap before the
/// memory manager exists) that is never shared.
///
/// The string is a single value of kind 10. Its null and dirty bits are the value's; the upper bits
/// of the value's flags byte describe the buffer. Linguistic comparisons, begins- and ends-with
/// tests and the Boolean and integer readings go through the current task's international
/// manager; the operations named Raw compare units and consult no locale.
class VString : public VValueSingle {
public:
    // ---- Construction. Every constructor leaves the string dirty.

    /// Empty, not null, on the inline buffer.
    constexpr VString() noexcept : fString(fTerminatorRoom), fInlineBuffer(fTerminatorRoom) {}
    /// Empty; null when `isNull` is true.
    explicit VString(bool isNull);
    /// Shares a shareable source's block; otherwise copies the units. Copies the null state.
    VString(const VString& source);
    /// One unit; the zero unit gives an empty string.
    explicit VString(UniChar c);
    /// The units before the first zero unit; a null pointer gives an empty string.
    VString(const UniChar* text);
    /// Zero-terminated UTF-32 text. Characters above U+10FFFF and surrogate values are replaced by U+FFFD.
    VString(const wchar_t* text);
    /// As VString(const wchar_t*); the second argument is not read. Requires: `text` is zero-terminated.
    VString(wchar_t* text, uint32_t unused);
    /// A C string: unit by unit when every byte is ASCII, else decoded as UTF-8.
    VString(const char* text);
    /// The bytes decoded from `charSet` (FromBlock).
    VString(const void* bytes, uint32_t byteCount, CharSet charSet);
    /// Works on the caller's buffer without copying it; the string never frees it, never shares it,
    /// and leaves it once it must grow beyond it. The length is the number of units before the first
    /// zero unit among the buffer's bytes / 2 units, at most the capacity bytes / 2 - 1. When `bytes`
    /// is 0xFFFFFFFF the buffer's size is unknown: the text must be zero-terminated and the capacity
    /// is its length. A buffer too small for a terminator (or a null one) gives an empty inline string.
    VString(UniChar* buffer, uint32_t bytes);
    /// As above with the given length, clamped to 0 ... capacity; the units are taken as they are
    /// until first written. A null buffer gives a null, empty string on the inline buffer.
    VString(UniChar* buffer, int32_t length, uint32_t bytes);
    /// Shares the record's block (count + 1); a record without a buffer gives an empty string.
    explicit VString(const VInlineString& record);
    /// Uses the record's block without taking a reference: the string does not own it (and copies
    /// it before its first write), but copies of the string share the block properly. The Boolean
    /// only selects this form. Requires: the record outlives the string's use of the block.
    VString(const VInlineString& record, bool adopt);

    ~VString() override;

    /// Replaces the whole text (FromString).
    VString& operator=(const VString& source);

    /// A new heap object whose inline buffer holds `inlineCapacity` units, empty, dirty; null when
    /// memory fails. Delete it with `delete`.
    static VString* NewString(int32_t inlineCapacity);
    /// Units before the zero unit; 0 for a null pointer.
    static int32_t UniCStringLength(const UniChar* text);

    /// The process-wide empty string (not null, inline buffer, capacity 0).
    static const VString sEmpty;

    /// Objects of this family may be larger than their class (NewString), so they are freed unsized.
    static void operator delete(void* object);
    /// The ordinary allocation, paired with the unsized operator delete.
    static void* operator new(size_t size);

    // ---- Reading.

    int32_t GetLength() const { return fLength; }
    bool IsEmpty() const { return fLength == 0; }
    /// Units the current buffer can hold, the terminator not counted.
    int32_t GetCapacity() const { return fMaxLength; }
    /// Units the inline buffer can hold (0 for a plain VString).
    int32_t GetInlineCapacity() const { return fInlineCapacity; }
    /// The units, followed by a zero unit. Valid until the string is next changed.
    const UniChar* GetCPointer() const { return fString; }
    /// Makes the buffer the string's own (copy-on-write) and able to hold `units` units, keeping the
    /// text; null on failure. After writing, the caller sets the length with Validate.
    UniChar* GetCPointerForWrite(int32_t units);

    /// The unit at `pos`; 0 outside 1 ... length or for a null string.
    UniChar GetUniChar(int32_t pos) const;
    /// `count` units from `pos` (fewer at the end) into `out`; `count` 0 gives an empty `out`, a
    /// position outside the text or a negative count clears `out`.
    void GetSubString(int32_t pos, int32_t count, VString& out) const;
    /// Position of the first unit equal to `c`, searching from `pos` (clamped to 1 ... length)
    /// towards the end, or towards position 1 when `backwards`; 0 when absent or empty.
    int32_t FindUniChar(UniChar c, int32_t pos = 1, bool backwards = false) const;
    /// Linguistic search of `s` in the units from `pos` (clamped to 1 ... length + 1) to the end, by
    /// the current task's collator with the diacritical choice: the position of the match in this
    /// text, 0 when there is none. An empty `s` is found at `pos` in a text that has units from there.
    int32_t Find(const VString& s, int32_t pos, bool diacritical) const;

    // ---- Assignment: the whole content is replaced; afterwards not null and dirty unless stated.

    /// Shares a shareable source's block, copies any other; a null source makes the string null.
    void FromString(const VString& source) override;
    /// Shares the record's block (count + 1); a record without a buffer gives an empty string.
    void FromString(const VInlineString& record);
    /// Copies `count` units (a negative count copies none). False when memory fails (string unchanged).
    bool FromUniString(const UniChar* units, int32_t count);
    /// One unit; the zero unit empties the string.
    void FromUniChar(UniChar c);
    /// A C string: unit by unit when every byte is ASCII, else decoded as UTF-8.
    void FromCString(const char* text);
    /// The bytes decoded from `charSet`; false when the conversion fails.
    bool FromBlock(const void* bytes, uint32_t byteCount, CharSet charSet);
    /// As FromBlock, in the character set of a leading byte-order mark when there is one.
    bool FromBlockWithOptionalBOM(const void* bytes, uint32_t byteCount, CharSet charSet);
    /// Releases the buffer and returns to the inline buffer, empty; not null, dirty.
    void Clear() override;
    /// As Clear, leaving the null and dirty bits alone.
    void _Clear();

    // ---- Appending and editing. Each writing operation copies a shared block first; afterwards
    // the string is not null and dirty. When memory fails the text is left unchanged.

    VString& AppendUniChar(UniChar c) {
        // Room in a buffer of the string's own: the unit and the terminator, nothing else.
        const int32_t length = fLength;
        if (__builtin_expect(length < fMaxLength && _IsWritableInPlace(), 1)) {
            UniChar* units = fString;
            units[length] = c;
            units[length + 1] = 0;
            fLength = length + 1;
            _SetNotNullAndDirty();
            return *this;
        }
        return _AppendUniCharThroughReplace(c);
    }
    /// Appends `count` units (none for a negative count).
    VString& AppendUniChars(const UniChar* units, int32_t count);
    VString& AppendString(const VString& s);
    /// Appends a C string (ASCII unit by unit, else decoded as UTF-8).
    VString& AppendCString(const char* text);
    /// Appends the bytes decoded from `charSet`.
    VString& AppendBlock(const void* bytes, uint32_t byteCount, CharSet charSet);

    /// Inserts `c` before the unit at `pos`; appends when pos > length; nothing for c = 0 or pos < 1.
    void Insert(UniChar c, int32_t pos);
    /// Inserts `s` before the unit at `pos`; appends when pos > length; nothing for pos < 1.
    void Insert(const VString& s, int32_t pos);
    /// Removes `count` units from `pos` (up to the end); nothing for pos < 1, count < 0, pos > length.
    void Remove(int32_t pos, int32_t count);
    /// Replaces `count` units from `pos` (up to the end) by `s`; nothing for count < 1, pos < 1,
    /// pos > length.
    void Replace(const VString& s, int32_t pos, int32_t count);
    /// Keeps `count` units from `pos` (fewer at the end). `pos` is clamped to 1 ... length + 1 and a
    /// negative count to 0.
    void SubString(int32_t pos, int32_t count);
    /// Cuts the text to max(n, 0) units when n < length; the null and dirty bits are left alone.
    void Truncate(int32_t n);
    /// Exchanges the two texts (with their null states).
    void Swap(VString& other);
    /// Replaces the unit at `pos`; false for a position outside 1 ... length, a null string or a
    /// memory failure. The null and dirty bits are left alone.
    bool SetUniChar(int32_t pos, UniChar c);
    /// For a caller that wrote units into the buffer: sets the length to `n` and writes the
    /// terminator; not null, dirty. False when n < 0 or n > capacity.
    bool Validate(int32_t n);

    // ---- Formatting. The printf-like operations take literal formats of the C library's printf with
    // three conversions of their own, right after the '%': %S prints a VString, %A a single value's text
    // (GetString) and %V any object's debug text (VObject::DebugDump). Their arguments are read as
    // `const VObject*`; a null one prints "@@invalid VObject@@", an object of the wrong class
    // "@@invalid VString@@" or "@@invalid VValueSingle@@". Numbers are written as in the C locale
    // ('.' as the decimal mark), whatever the process locale, and wide characters and strings (%lc, %ls,
    // the precision counting bytes of whole characters) as UTF-8. The output of the C conversions and the
    // literal parts is cut at 1023 bytes, an object counting as its marker (";;;", its address as %p
    // prints it, ";;;"): an object whose marker does not fit is not printed, nor is anything after a
    // cut or after a zero byte. %n stores nothing; a conversion the C library does not name is
    // copied as text and takes no argument. The bytes are read as UTF-8 (ASCII unit by unit).

    /// Appends the formatted text; returns the string.
    VString& AppendPrintf(const char* format, ...);
    /// Empties the string as Truncate(0) does, then appends the formatted text.
    void Printf(const char* format, ...);
    /// As Printf with an argument list, which is read through a copy (the caller's list is left as it was).
    void VPrintf(const char* format, va_list arguments);
    /// Appends the formatted text; the argument list is read through a copy.
    void _Printf(const char* format, va_list arguments);

    /// Replaces each {name} placeholder by the text (GetString) of the bag's attribute of that name.
    /// "{{", a name followed by "}}" (but in the last unit), empty braces and names holding a space are
    /// no placeholders; inserted texts are not scanned again. A name missing from the bag is removed
    /// with `removeMissing`, else left. Nothing happens for a null or empty bag or a text of fewer
    /// than 2 units. Returns the string.
    VString& Format(const VValueBag* bag, bool removeMissing);

    /// Splits the text at each `separator` unit into `parts` (emptied first), each part trimmed of
    /// spaces with `trim`; empty parts are kept only with `keepEmpty` (then a separator in the last
    /// unit adds an empty last part, and an empty text gives one part, a copy of it). True when the
    /// separator occurs.
    bool GetSubStrings(UniChar separator, std::vector<VString>& parts, bool keepEmpty, bool trim) const;
    /// The same into a string array: emptied (Destroy), then each part appended (AppendString).
    bool GetSubStrings(UniChar separator, VArrayString& parts, bool keepEmpty, bool trim) const;
    /// As above with a separator text found linguistically (diacritical choice) by the current task's
    /// collator; the text after a match starts at the match plus the separator's own length. An empty
    /// text gives no part; an empty separator, or one not found, one part holding the whole text.
    bool GetSubStrings(const VString& separator, std::vector<VString>& parts, bool keepEmpty, bool trim,
                       bool diacritical) const;
    /// Replaces the text by the parts separated by `separator`, allocating once; an empty vector
    /// empties the string (Clear). False, the text unchanged, when the buffer cannot be had.
    bool Join(const std::vector<VString>& parts, const VString& separator);
    bool Join(const std::vector<VString>& parts, UniChar separator);
    /// Removes the leading and trailing U+0020 units; a text of spaces only is emptied (Clear).
    void TrimeSpaces();
    /// The line-end convention of the first CR or LF unit: eCRM_LF for LF, eCRM_CRLF for CR LF,
    /// eCRM_CR for another CR; `defaultMode` when the text has neither.
    ECarriageReturnMode GetCarriageReturnMode(ECarriageReturnMode defaultMode) const;
    /// Rewrites every line end (CR LF, lone CR, lone LF) before the first zero unit in `mode`, after
    /// making the buffer the string's own; eCRM_KEEP changes nothing. The null and dirty bits are left
    /// alone. False, the text unchanged, when the buffer cannot be had or grow.
    bool ConvertCarriageReturns(ECarriageReturnMode mode);

    // ---- Search, replacement and case. The exact forms compare units; the others go through the
    // current task's international manager and its collator.

    /// 1-based position of the first occurrence of `pattern` (m units) in `text` (n units) by exact
    /// comparison (Knuth-Morris-Pratt), 0 when there is none; an empty pattern gives 1. A negative
    /// length counts as 0. 0 as well when memory for the table of a long pattern cannot be had.
    static int32_t FindRawString(const UniChar* text, int32_t n, const UniChar* pattern, int32_t m);
    /// Replaces up to `count` occurrences of `oldText`, searched exactly from `pos` (at least 1) on,
    /// by `newText`, left to right, without overlaps and without searching the inserted text; the
    /// buffer is reallocated at most once. Nothing for count < 1, an empty `oldText`, no occurrence, or
    /// when the buffer cannot be had; else the string becomes not null and dirty.
    void ExchangeRawString(const VString& oldText, const VString& newText, int32_t pos, int32_t count);
    /// Replaces up to `count` occurrences of `pattern` found linguistically (diacritical choice) in the
    /// units from `pos` on by `replacement`, through `collator` or else the current task's; matches do
    /// not overlap and the replacement is never searched. Nothing for count < 1, an empty pattern or no
    /// match.
    void Exchange(const VString& pattern, const VString& replacement, int32_t pos, int32_t count, bool diacritical,
                  VCollator* collator);
    /// Replaces up to `count` units `oldChar` at or after `pos` by `newChar`, in place. Nothing for an
    /// empty or null string, pos < 1 or pos > length, or count < 1; the null and dirty bits are left alone.
    void Exchange(UniChar oldChar, UniChar newChar, int32_t pos, int32_t count);
    /// The length of the longest common subsequence of the two unit sequences divided by this length;
    /// 0 when either text is empty or memory cannot be had.
    double SimilarToString(const VString& other) const;
    /// Case mapping by the current task's international manager; the Boolean is handed on to it.
    void ToUpperCase(bool unused);
    void ToLowerCase(bool unused);
    /// Normalisation by the current task's international manager (modes 2 and 4).
    void Decompose();
    void Compose();
    /// Removes the leading and/or trailing run of white space (the manager's IsSpace with `flag`, or
    /// U+0020 and U+0009 without a manager) and writes the counts removed to the outputs that are not
    /// null (0 for a side not asked or with nothing to remove). Removing leading units makes the string
    /// not null and dirty; the trailing side cuts as Truncate does.
    void RemoveWhiteSpaces(bool leading, bool trailing, int32_t* outLeading, int32_t* outTrailing, VIntlMgr* manager,
                           bool flag);

    // ---- Text escapes and Base64.

    /// Escapes '"', '&', '\'', '<' and '>' as XML entities and, with `controls`, the control units
    /// U+0001 to U+0008, U+000B, U+000C, U+000E to U+001F and U+007F as "&#x" + at least two upper-case
    /// hexadecimal digits + ";", up to the first zero unit. A text needing no escape is not touched.
    void TranscodeToXML(bool controls);
    /// Replaces "&amp;", "&gt;", "&quot;", "&lt;", "&apos;" and "&#x" + hexadecimal digits + ";" (the
    /// value modulo 0x10000, when that is not 0) by their units, up to the first zero unit; every other
    /// entity and decimal references stay as text. A text without any is not touched.
    void TranscodeFromXML();
    /// A copy of this text, XML-escaped without the controls; the options are not read.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// The text with its XML entities replaced; true.
    bool FromXMLString(const VString& text) override;
    /// The JSON string form in `out`: with option 0x10 the text as it is, else with the escapes of
    /// JSON ('"', '\\', the controls, U+007F; with 0x400 also '&' and '\''; never '/'); between
    /// quotation marks with 0x01. 0; ('corv', 107) when the escaped form could pass the 32-bit length
    /// limit and ('corv', 100) when `out` cannot be prepared, both returned without being raised and
    /// with `out` unchanged.
    [[nodiscard]] VError GetJSONString(VString& out, uint32_t options) const override;
    /// Replaces the text by `text` with its JSON escapes read (with option 0x10, as it is): "\b", "\f",
    /// "\n", "\r", "\t", "\u" and four units (their hexadecimal digits; other units passed over; a
    /// "\u" with fewer than four units after it gives 'u' and ends the text), a backslash before any
    /// other unit gives that unit and a last backslash is dropped. 0; ('corv', 100), the text unchanged,
    /// when the buffer cannot be had.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// A null string makes `json` null; any other makes it a JSON string sharing this text. The options
    /// are not read. 0.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;
    /// A JSON null makes the string null; undefined an empty string; any other value gives its text
    /// (VJSONValue::GetString), whose error is returned.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;
    /// `out` receives the units '$', '_', ASCII digits and letters of this text, after a '_' when the
    /// first unit kept is a digit (so the name never begins with one); empty for an empty text.
    void GetCleanJSName(VString& out) const;
    /// Exactly ten units of the shape dddd-dd-dd (d an ASCII digit).
    bool IsISODate() const;
    /// Exactly fourteen units of the shape !!dddd-dd-dd!!.
    bool IsNonAmbigousDate() const;
    /// False when the memory manager rejects a buffer that is not the inline one, or when a text is
    /// not followed by its zero terminator; else true.
    bool IsStringValid() const;
    /// Replaces the text by the Base64 of the bytes (no line breaks); false, the string untouched, for
    /// no bytes or when memory fails.
    bool EncodeBase64(const void* data, uint32_t size);
    /// Replaces the text by the Base64 of its own text encoded in `charSet` (line ends kept); an empty
    /// or null string is left alone and the result is true.
    bool EncodeBase64(CharSet charSet);
    /// Decodes the Base64 text (white space removed first) into `out`. False for an empty text or text
    /// that is not Base64; raises ('corv', 100) when memory for the bytes is missing and ('corv', 210)
    /// for a unit of 128 or above, each with the result false.
    bool DecodeBase64(VMemoryBuffer& out) const;
    /// Replaces the text by its decoded Base64 bytes read in `charSet`; an empty or null string is left
    /// alone and the result is true. The result is the decoding's.
    bool DecodeBase64(CharSet charSet);

    // ---- Buffer access.

    /// The heap block with its count increased, or null when the buffer is not shareable.
    UniChar* _RetainBuffer() const;
    /// A heap block holding the text, with one reference for the caller: the shared block itself
    /// when shareable, else a new copy (tag 'strX') whose capacity equals the length. Null with both
    /// outputs 0 for an empty or null string or when memory fails.
    UniChar* RetainBuffer(int32_t* outLength, int32_t* outCapacity) const;
    /// Releases the buffer by the string's rule; the caller then repoints the string.
    void _ReleaseBuffer() const;
    /// Gives the string a buffer able to hold `units` units, keeping min(units, length) of them
    /// when `keep`; the length is left to the caller. True when the capacity is now at least `units`.
    bool _ReallocBuffer(int32_t units, bool keep);
    /// As _ReallocBuffer with the growth slack of long strings; error 106 with the fixed-capacity bit.
    bool _EnlargeBuffer(int32_t units, bool keep);
    /// Makes the buffer the string's own and able to hold `units` units, keeping the text.
    bool _PrepareWriteKeepContent(int32_t units);

    // ---- The string as a value.

    /// VString::sInfo, the descriptor of kind 10.
    const VValueInfo* GetValueInfo() const override;
    /// A new VString made by the copy constructor (a shareable block is shared), owned by the caller.
    VValue* Clone() const override;
    /// Copies the raw units, at most size - 2 bytes and at most 2 x length bytes; size becomes the
    /// bytes copied. Answers CharSet 2 (native UTF-16). Requires: size >= 2 (less copies nothing).
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    /// The descriptor of kind 10, registered when the library is loaded.
    static const VString_info sInfo;

    // ---- Comparisons. Results are CR_SMALLER, CR_EQUAL or CR_BIGGER. The linguistic ones use the
    // current task's international manager; `diacritical` true makes case and diacritics matter.

    CompareResult CompareToString(const VString& other, bool diacritical) const;
    /// `pattern` may hold the collator's LIKE wildcard.
    CompareResult CompareToString_Like(const VString& pattern, bool diacritical) const;
    bool EqualToString(const VString& other, bool diacritical) const;
    bool EqualToString_Like(const VString& pattern, bool diacritical) const;
    /// Same length and the same units.
    bool EqualToStringRaw(const VString& other) const;
    /// The units' bytes as they lie in memory (low byte first), over the shorter length; then the
    /// shorter string first.
    CompareResult CompareToStringRaw(const VString& other) const;
    /// Each byte, widened as a signed 8-bit number, equals the unit at its place, and the text
    /// ends (or holds a zero unit) right after the last byte. A null pointer is the empty text.
    bool EqualToUSASCIICString(const char* text) const;
    /// The collator's begins-with test; only the first length(s) + 16 units of this text take part.
    bool BeginsWith(const VString& s, bool diacritical) const;
    /// The collator's ends-with test.
    bool EndsWith(const VString& s, bool diacritical) const;
    /// Linguistic equality, ignoring case and diacritics, with the text of a wide literal.
    bool operator==(const wchar_t* literal) const;
    bool operator!=(const wchar_t* literal) const { return !(*this == literal); }

    /// The other value's text compared linguistically with this text, whatever its kind.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;

    // The same-kind comparisons. `other` is a string (null stands for the empty text); `data` is the
    // packed form of one, aligned or not. The Begining forms cut this text to the other's length;
    // the IsTheBegining forms cut the packed text to this text's length; the Swap forms give the
    // packed text's order relative to this one.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareBeginingToSameKind(const VValue* other, bool diacritical) const override;
    bool EqualToSameKind(const VValue* other, bool diacritical) const override;
    /// FromString of the other string; true. A null pointer changes nothing: false.
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult Swap_CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareBeginingToSameKindPtr(const void* data, bool diacritical) const override;
    bool IsTheBeginingToSameKindPtr(const void* data, bool diacritical) const override;
    bool EqualToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKind_Like(const VValue* other, bool diacritical) const override;
    CompareResult CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const override;
    bool EqualToSameKind_Like(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr_Like(const void* data, bool diacritical) const override;
    CompareResult Swap_CompareToSameKindPtr_Like(const void* data, bool diacritical) const override;
    CompareResult CompareBeginingToSameKindPtr_Like(const void* data, bool diacritical) const override;
    bool IsTheBeginingToSameKindPtr_Like(const void* data, bool diacritical) const override;
    bool EqualToSameKindPtr_Like(const void* data, bool diacritical) const override;
    bool Swap_EqualToSameKindPtr_Like(const void* data, bool diacritical) const override;

    // With options: the options' manager (the current task's when it names none), LIKE when asked,
    // the options' diacritical choice. With begins-with, CompareToSameKindWithOptions cuts this text
    // to the other's length and the Ptr forms cut both texts to the shorter length; the Equal forms
    // compare whole texts.
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    bool EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    CompareResult Swap_CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;

    // ---- Conversion to other kinds.

    /// True when the text equals "true" ignoring case and diacritics.
    bool GetBoolean() const override;
    /// GetLong8 when it fits 16 bits, else 0.
    int16_t GetWord() const override;
    /// GetLong8 when it fits 32 bits, else 0.
    int32_t GetLong() const override;
    /// Every decimal digit of the text, wherever it stands, up to the first unit of the manager's
    /// decimal separator; a '-' met while the value is still 0 makes it negative. Wraps modulo 2^64.
    int64_t GetLong8() const override;
    /// The longest prefix of the text that reads as a real with '.' as the decimal mark, whatever
    /// the locale; 0 when there is none.
    double GetReal() const override;
    /// out.FromString(this): the decimal reads the text by its own rules.
    void GetFloat(VFloat& out) const override;
    /// out.FromString(this): the duration reads the text by its own rules.
    void GetDuration(VDuration& out) const override;
    /// out.FromString(this): the time reads the text by its own rules.
    void GetTime(VTime& out) const override;
    /// out.FromString(this).
    void GetString(VString& out) const override;
    /// out.FromString(this): the identifier reads the text by its own rules.
    void GetVUUID(VUUID& out) const override;
    /// out.FromString(this): the target reads the text by its own rules.
    void GetValue(VValueSingle& out) const override;
    /// The hexadecimal digits of the text, wherever they stand, as a 64-bit value (wrapping).
    uint64_t GetHexLong() const;
    /// The text's UTF-8 bytes (as many whole characters as fit in 4 bytes), padded with spaces;
    /// the first byte is the most significant.
    uint32_t GetOsType() const;
    /// Encodes the text in `charSet` into `buffer` of `size` bytes, optionally zero-terminated and
    /// preceded by its length (16 bits of units for UTF-16, one byte of bytes otherwise; a length
    /// that does not fit gives a prefix of 0 and the result 0). Answers the bytes of text written.
    uint32_t ToBlock(void* buffer, uint32_t size, CharSet charSet, bool zeroTerminate, bool lengthPrefix) const;

    // ---- Conversion from other kinds: each replaces the text; afterwards not null and dirty.

    /// "true" or "false".
    void FromBoolean(bool value) override;
    /// Decimal text of the signed value (so the byte 0xFF gives -1).
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    /// Decimal text of the unsigned value.
    virtual void FromULong8(uint64_t value);
    /// "%.14G" with '.' as the decimal mark, whatever the process locale.
    void FromReal(double value) override;
    /// value.GetString(this): the identifier's 32 hexadecimal digits.
    void FromVUUID(const VUUID& value) override;
    /// value.GetString(this).
    void FromFloat(const VFloat& value) override;
    /// value.GetString(this).
    void FromDuration(const VDuration& value) override;
    /// value.GetString(this).
    void FromTime(const VTime& value) override;
    /// value.GetString(this).
    void FromValue(const VValueSingle& value) override;
    /// The code's four bytes, most significant first, decoded as UTF-8.
    void FromOsType(uint32_t code);
    /// Upper-case hexadecimal without leading zeros ("0" for 0). With `prefix`, "0x" and the digits
    /// padded with '0' to 4, 8 or 16 (64 bits), 4 or 8 (32 bits) or 2 (8 bits) digits.
    void FromHexLong(uint64_t value, bool prefix);
    void FromHexLong(int64_t value, bool prefix);
    void FromHexLong(uint32_t value, bool prefix);
    void FromHexLong(int32_t value, bool prefix);
    void FromHexLong(uint8_t value, bool prefix);
    void FromHexLong(int8_t value, bool prefix);

    // ---- Appending number text; each returns the string.

    VString& AppendLong(int32_t value);
    VString& AppendLong8(int64_t value);
    VString& AppendULong8(uint64_t value);
    /// "%.14G" as in FromReal.
    VString& AppendReal(double value);
    /// The code's four bytes, most significant first, decoded as UTF-8.
    VString& AppendOsType(uint32_t code);
    /// The value's text.
    VString& AppendValue(const VValueSingle& value);

    // ---- Packed and stream forms, hash.

    /// The packed form: a 32-bit unit count in the host's order, then the units. With `limit` not 0
    /// only as many units as fit in limit bytes are written, and the count says so. Returns the
    /// address just past the form. Requires: limit is 0 or at least 4.
    void* WriteToPtr(void* data, bool refOnly, uint32_t limit) const override;
    /// Takes the units of the packed form at `data`; returns the address just past it.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// 2 x length + 4, or `limit` when it is not 0 and smaller.
    uint32_t GetSpace(uint32_t limit) const override;
    /// The stream form: minus the length as a 32-bit number (0 for an empty or null string), then the
    /// units, in the stream's byte order. Returns the stream's last error.
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// Reads the stream form, or the older one (a positive length, a character-set code, then the
    /// units and a zero unit for codes 1 and 2; skipped for any other code). Every length is checked
    /// against what the stream can still deliver before anything is allocated: a bad one fails the
    /// stream. Returns the stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    /// ReadFromStream after its first length `n` was read from the stream by the caller (0 when it could not be):
    /// every form and case, as ReadFromStream reads the rest of it.
    [[nodiscard]] VError ReadFromStreamAfterLength(VStream* stream, int32_t n);
    /// Size of the stream form that readers must be ready for: 4 for an empty string, else
    /// 2 x length + 10 (the older form's size).
    uint32_t GetSizeInStream() const;
    /// A hash of the length and of at most 16 units (the first and the last 8 of a longer text).
    virtual uint32_t GetHashValue() const;

protected:
    /// The buffer belongs to someone else: never released, freed or counted.
    static constexpr uint8_t kFlagNotOwned = 0x10;
    /// The buffer must not be replaced: growing raises error 106. Nothing in the library sets it.
    static constexpr uint8_t kFlagFixedCapacity = 0x20;
    /// The buffer is never shared; owned and not inline, it is freed directly.
    static constexpr uint8_t kFlagPrivate = 0x40;
    /// The owned private buffer came from the C library's heap (taken while there was no memory
    /// manager) and goes back there.
    static constexpr uint8_t kFlagCHeap = 0x80;
    static constexpr uint8_t kBufferFlags = kFlagNotOwned | kFlagPrivate | kFlagCHeap;

    struct InlineStorageTag {};
    /// For VStr<N> and NewString: the derived part provides the inline buffer and calls _InitInline.
    explicit VString(InlineStorageTag);
    /// Makes `buffer` (room for capacity + 1 units) the inline buffer: empty, capacity = inline capacity.
    void _InitInline(UniChar* buffer, int32_t inlineCapacity);
    /// Fills an empty inline string from a zero-terminated UTF-32 literal; the text stays inline
    /// (flags not owned and private, as literal constants) when it fits.
    void _InitFromLiteral(const wchar_t* literal);

    /// Called when the null state changed: a null string releases its buffer.
    void DoNullChanged() override;

private:
    bool _IsInline() const { return fString == fInlineBuffer; }
    bool _IsShareable() const;
    /// The reference count of a shareable block lies at the unit index (capacity + 2) rounded down to
    /// an even number: after the terminator, 4-byte aligned.
    static int32_t* _BlockCount(UniChar* block, int32_t capacity) {
        return reinterpret_cast<int32_t*>(block + ((capacity + 2) & ~1));
    }
    /// The inline buffer, a private one, or an owned heap block that no other string holds. A block
    /// the string holds no reference on is not: writing it would change the text of its real owner.
    /// The count is read with an acquire load: a count of 1 is the caller's own reference, which no
    /// other holder can copy, and the load orders the caller's writes after the other holders' releases.
    /// A buffer found writable stays so until the string drops it or hands out a reference to it, so the
    /// answer is kept for the next edit.
    bool _IsWritableInPlace() const {
        if (fWritableBuffer.load(std::memory_order_relaxed) == fString)
            return true;
        const bool writable =
            _IsInline() || (fFlags & kFlagPrivate) != 0 ||
            ((fFlags & kFlagNotOwned) == 0 && __atomic_load_n(_BlockCount(fString, fMaxLength), __ATOMIC_ACQUIRE) <= 1);
        if (writable)
            fWritableBuffer.store(fString, std::memory_order_relaxed);
        return writable;
    }
    /// Forgets the kept answer of _IsWritableInPlace: the buffer is dropped, or another holder may take it.
    /// Written only when set, so that strings read by several threads at once are not written.
    void _ForgetWritableBuffer() const {
        if (fWritableBuffer.load(std::memory_order_relaxed) != nullptr)
            fWritableBuffer.store(nullptr, std::memory_order_relaxed);
    }
    /// A heap block that the string may not write in place: shared by another holder, or not owned.
    bool _IsSharedBlock() const;
    /// AppendUniChar through the general edit, for a unit that does not fit in place.
    VString& _AppendUniCharThroughReplace(UniChar c);
    /// Makes room for a whole new text of `units` units (content not kept); false leaves the text.
    bool _PrepareWholeContent(int32_t units);
    /// Writes the flags only when they change: most edits find them set already.
    void _SetNotNullAndDirty() {
        if ((fFlags & (kFlagNull | kFlagDirty)) != kFlagDirty)
            fFlags = uint8_t((fFlags & ~kFlagNull) | kFlagDirty);
    }
    /// Replaces `count` units from `pos` (0-based, already clamped) by `units`.
    bool _ReplaceUnits(int32_t pos, int32_t count, const UniChar* units, int32_t unitCount);
    /// Appends UTF-32 text up to its zero; invalid values become U+FFFD.
    bool _AppendWide(const wchar_t* text);
    bool _AppendBytesUTF8(const char* bytes, uint32_t byteCount, bool viaFromBlock);
    void _UseInlineEmpty();
    /// Releases a buffer by the rule of the string's buffers: nothing for an inline or not owned
    /// one, the C library's heap for a private block taken there, a reference for a shared block.
    static void _ReleaseBufferOf(UniChar* buffer, int32_t capacity, uint8_t flags, bool isInline);

    UniChar* fString;
    int32_t fLength = 0;
    int32_t fMaxLength = 0;
    int32_t fInlineCapacity = 0;
    UniChar* fInlineBuffer;
    /// The buffer last found writable in place (_IsWritableInPlace), or null. It counts only while it is
    /// still fString; the string forgets it whenever it releases a buffer or shares one out, so that no
    /// other holder can appear behind it. Atomic because copies read the string from several threads at
    /// once and forget it too.
    mutable std::atomic<const UniChar*> fWritableBuffer{nullptr};
    /// A plain VString's inline buffer: room for the terminator only.
    UniChar fTerminatorRoom[1] = {0};

    friend struct VInlineString;
    template <class T> friend void StringFromHexLong(VString& s, T value, bool prefix);
};

/// A VString whose inline buffer holds N units: texts of up to N units never touch the memory
/// manager. String literals are VStr<N> built from a wide literal of N characters.
template <int32_t N> class VStr : public VString {
    static_assert(N >= 1, "VStr needs room for at least one unit");

public:
    VStr() : VString(InlineStorageTag()) { _InitInline(fStorage, N); }
    /// A literal constant: the UTF-32 literal's text kept inline (VStr<N> for a literal of N characters).
    template <size_t M> explicit VStr(const wchar_t (&literal)[M]) : VStr() {
        static_assert(M >= 1 && M - 1 <= size_t(N), "the literal is longer than the inline buffer");
        _InitFromLiteral(literal);
    }
    VStr(const VStr& source) : VStr() { FromString(source); }
    explicit VStr(const VString& source) : VStr() { FromString(source); }
    VStr& operator=(const VStr& source) {
        FromString(source);
        return *this;
    }
    using VString::operator=;

private:
    UniChar fStorage[N + 1];
};

template <size_t M> VStr(const wchar_t (&)[M]) -> VStr<int32_t(M - 1)>;

/// A four-character code as text: its four bytes, most significant first, decoded as UTF-8, held
/// in an inline buffer of 4 units.
class VOsTypeString : public VStr<4> {
public:
    explicit VOsTypeString(uint32_t code) { FromOsType(code); }
};

/// A new string: a copy of `a` (sharing its block) with `b` appended.
VString operator+(const VString& a, const VString& b);

/// Decimal texts of numbers.
VString ToString(int32_t value);
VString ToString(int64_t value);
VString ToString(uint64_t value);
/// The zero-extended value.
VString ToString(uint32_t value);

/// The upper-case hexadecimal text of `value` into `s` (FromHexLong of an unsigned width of 8,
/// 32 or 64 bits). When the buffer cannot be prepared the string is cleared.
template <class T> void StringFromHexLong(VString& s, T value, bool prefix);

} // namespace corv
