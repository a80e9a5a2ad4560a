// The process-wide registry of text converters, character-set names and byte-order marks, and StStringConverter.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VTextConverter.h"

#include <cstdint>
#include <vector>

namespace corv {

class VString;

/// Hands out converters by CharSet and knows the character-set names with their IANA MIB numbers. One instance lives
/// from its first use to the end of the process; the in-house converters are created once and shared, since they hold
/// no state between calls.
class VTextConverters : public VObject {
public:
    /// The instance, created on first use (safe from several threads at once).
    static VTextConverters* Get();

    /// The instance once created; null before the first Get.
    static VTextConverters* sInstance;

    VTextConverters(const VTextConverters&) = delete;
    VTextConverters& operator=(const VTextConverters&) = delete;
    ~VTextConverters() override;

    /// A decoder for `inCharSet` holding a reference for the caller; never null. A set that nothing converts gets a
    /// Void converter, whose IsValid is false.
    VToUnicodeConverter* RetainToUnicodeConverter(CharSet inCharSet);
    /// An encoder for `inCharSet` holding a reference for the caller; never null (see above).
    VFromUnicodeConverter* RetainFromUnicodeConverter(CharSet inCharSet);

    /// The shared UTF-8 decoder and encoder, borrowed: the converters of C strings.
    VToUnicodeConverter* GetStdLibToUnicodeConverter() const { return fUTF8ToUnicode; }
    VFromUnicodeConverter* GetStdLibFromUnicodeConverter() const { return fUTF8FromUnicode; }

    /// Empties `outString`, then decodes the whole block into it. CharSet 2 is copied, and succeeds exactly when the
    /// byte count is even. Bytes that begin an incomplete character at the end are dropped. Returns the conversion's
    /// result.
    bool ConvertToVString(const void* inBytes, uint32_t inByteCount, CharSet inCharSet, VString& outString);
    /// One Convert of `inString` into `inBuffer` of `inBufferSize` bytes by the encoder of `inCharSet`.
    bool ConvertFromVString(const VString& inString, int32_t* outCharsConsumed, void* inBuffer, uint32_t inBufferSize,
                            uint32_t* outBytesProduced, CharSet inCharSet);

    // Character-set names. Names compare with ASCII letters in either case (IANA names are ASCII and case-insensitive);
    // every look-up takes the first match in the table.

    /// The set's first name; `outName` is empty when the set has none.
    void GetNameFromCharSet(CharSet inCharSet, VString& outName) const;
    /// The set of a name; VTC_UNKNOWN when the name is unknown.
    CharSet GetCharSetFromName(const VString& inName) const;
    /// The set's IANA MIB number; 0 when none.
    int32_t GetMIBEnumFromCharSet(CharSet inCharSet) const;
    /// The MIB number of a name; 0 when the name is unknown.
    int32_t GetMIBEnumFromName(const VString& inName) const;
    /// The set of a MIB number; VTC_UNKNOWN when none.
    CharSet GetCharSetFromMIBEnum(int32_t inMIBEnum) const;
    /// The first name with that MIB number; `outName` is empty when there is none.
    void GetNameFromMIBEnum(int32_t inMIBEnum, VString& outName) const;

    /// Replaces both lists with the names offered to web pages and their sets, in table order.
    void EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const;
    /// Replaces both lists with one name per run of rows of a set (its first), sorted by name with case ignored,
    /// punctuation before digits before letters; equal names keep the later one first.
    void EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const;

    /// True when the bytes begin with a byte-order mark; reports its size and set (0 and VTC_UNKNOWN when there is
    /// none). Either out-pointer may be null.
    bool ParseBOM(const void* inBytes, uint32_t inByteCount, uint32_t* outBOMSize, CharSet* outCharSet) const;
    /// The byte-order mark of UTF-8, UTF-16 and UTF-32 (static bytes, not to be freed), or null with size 0 for every
    /// other set.
    const void* GetBOMForCharSet(CharSet inCharSet, uint32_t* outSize) const;

private:
    VTextConverters();

    /// The registry's own decoder or encoder for the sets it shares, borrowed; null for the others.
    VToUnicodeConverter* _GetSharedToUnicodeConverter(CharSet inCharSet) const;
    VFromUnicodeConverter* _GetSharedFromUnicodeConverter(CharSet inCharSet) const;

    // One reference each, owned by the registry.
    VToUnicodeConverter* fSystemToUnicode;
    VFromUnicodeConverter* fSystemFromUnicode;
    VToUnicodeConverter* fNullToUnicode;
    VFromUnicodeConverter* fNullFromUnicode;
    VToUnicodeConverter* fSwapToUnicode;
    VFromUnicodeConverter* fSwapFromUnicode;
    VToUnicodeConverter* fUTF32RawToUnicode;
    VFromUnicodeConverter* fUTF32RawFromUnicode;
    VToUnicodeConverter* fUTF32ToUnicode;
    VFromUnicodeConverter* fUTF32FromUnicode;
    VToUnicodeConverter* fUTF8ToUnicode;
    VFromUnicodeConverter* fUTF8FromUnicode;
};

/// The common part of StStringConverter: converts UTF-16 units into a zero-terminated byte buffer, in an inline buffer
/// of 512 bytes first and in a heap block of the memory manager only when the text does not fit. A failed conversion
/// leaves an empty, zero-terminated buffer; no error is raised.
class StStringConverterBase {
public:
    static constexpr uint32_t kInlineSize = 512;

    /// Retains the encoder of `inCharSet`.
    StStringConverterBase(CharSet inCharSet, ECarriageReturnMode inMode);
    /// Frees the heap block, if any, and releases the encoder.
    ~StStringConverterBase();

    StStringConverterBase(const StStringConverterBase&) = delete;
    StStringConverterBase& operator=(const StStringConverterBase&) = delete;

    /// True when the last conversion succeeded.
    bool IsOK() const { return fOK; }
    /// The bytes converted, the terminator not counted.
    uint32_t GetSize() const { return fLength; }

protected:
    /// Converts `inCount` units and writes `inTerminatorBytes` zero bytes behind the result.
    void _ConvertString(const UniChar* inUnits, int32_t inCount, uint32_t inTerminatorBytes);

    char* fBuffer;
    uint32_t fLength = 0;
    ECarriageReturnMode fMode;
    bool fOK = false;
    uint32_t fCapacity = kInlineSize;
    void* fHeapBlock = nullptr;
    VFromUnicodeConverter* fConverter;
    char fInlineBuffer[kInlineSize];
};

/// Scoped conversion of a VString to zero-terminated text in a character set, for C strings handed to the platform,
/// file names, numbers for the C library and debug text. The buffer is valid until the converter is destroyed.
template <class T> class StStringConverter : public StStringConverterBase {
public:
    /// Converts `inString` at once; with a mode other than eCRM_KEEP, the line ends of a copy of the text are converted
    /// to the mode first.
    explicit StStringConverter(const VString& inString, CharSet inCharSet = VTC_UTF8,
                               ECarriageReturnMode inMode = eCRM_KEEP)
        : StStringConverterBase(inCharSet, inMode) {
        ConvertString(inString);
    }
    /// Ready to convert with ConvertString.
    explicit StStringConverter(CharSet inCharSet = VTC_UTF8, ECarriageReturnMode inMode = eCRM_KEEP)
        : StStringConverterBase(inCharSet, inMode) {}

    /// Converts `inString` (replacing any earlier result) and returns the buffer.
    const T* ConvertString(const VString& inString);

    /// The zero-terminated result.
    const T* GetCPointer() const { return reinterpret_cast<const T*>(fBuffer); }
    /// The length of the result in T units, the terminator not counted.
    uint32_t GetLength() const { return fLength / sizeof(T); }
};

extern template class StStringConverter<char>;

} // namespace corv
