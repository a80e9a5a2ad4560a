// VUUID: the 16-byte universally unique identifier (kind 13), its byte record and its descriptor.
#pragma once

#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueScalar.h"

#include <cstdint>

namespace corv {

class VString;
class VUUID;

/// The 16 bytes of an identifier, in the order in which the system produces them and the text form writes them.
/// Ordered as unsigned bytes, first byte first.
struct VUUIDBuffer {
    static constexpr int32_t kSize = 16;

    uint8_t fBytes[kSize];

    /// True when every byte is 0 (the null identifier).
    bool IsZero() const;
    /// -1, 0 or 1: the order of this record relative to `other`.
    int32_t Compare(const VUUIDBuffer& other) const;

    friend bool operator==(const VUUIDBuffer& a, const VUUIDBuffer& b) { return a.Compare(b) == 0; }
    friend bool operator!=(const VUUIDBuffer& a, const VUUIDBuffer& b) { return a.Compare(b) != 0; }
    friend bool operator<(const VUUIDBuffer& a, const VUUIDBuffer& b) { return a.Compare(b) < 0; }
    friend bool operator>(const VUUIDBuffer& a, const VUUIDBuffer& b) { return a.Compare(b) > 0; }
};

/// The 16 zero bytes of the null identifier.
extern const VUUIDBuffer kNULL_UUID_DATA;

/// The descriptor of kind 13: identifiers and their packed forms (16 bytes, never reversed).
class VUUID_info : public VValueInfo_default<VUUID, VK_UUID> {
public:
    VUUID_info();
    ~VUUID_info() override;

    /// A new null identifier (16 zero bytes), dirty.
    VValue* Generate() const override;
    VValue* Generate(VBlob* blob) const override;
    /// A new identifier from the 16 bytes at `data`: null when they are all 0; dirty.
    VValue* LoadFromPtr(const void* data, bool refOnly) const override;
    /// `data` unchanged: the bytes have no order to reverse.
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    /// The 16 bytes compared as unsigned bytes in order; the flag and the options are not used.
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
    /// 16.
    uint32_t GetSizeOfValueDataPtr(const void* data) const override;
    /// 16.
    uint32_t GetAvgSpace() const override;
};

/// A universally unique identifier: 16 bytes. The null identifier is 16 zero bytes; the operations that take bytes
/// from outside (the constructors from bytes, FromBuffer, LoadFromPtr, Clone) make the value null exactly when the
/// bytes are all 0, and SetNull(true) and Clear zero the bytes. The text, stream and copy operations set the null
/// flag as each states, so a value may hold 16 zero bytes without being null.
///
/// Text form: 32 upper-case hexadecimal digits, two per byte, high digit first, no separators or braces. Packed and
/// stream forms: the 16 bytes as they are, never reversed. New identifiers come from the system (XMacUUID).
///
/// A value may keep its text form in a cached string (GetCachedConvertedString); every operation that changes the
/// identifier refreshes it: the cached string takes the new text and the value's null flag.
class VUUID : public VValueScalar<VUUID, VUUIDBuffer> {
public:
    /// The null identifier: null, dirty.
    VUUID() noexcept;
    /// With `generate`, a new identifier from the system (not null); else, or when the system gives none, the null
    /// identifier (null). Dirty.
    explicit VUUID(bool generate);
    /// The 16 bytes; null when they are all 0. Dirty.
    explicit VUUID(const VUUIDBuffer& bytes);
    /// FromBuffer(text), from 16 zero bytes.
    explicit VUUID(const char* text);
    /// The bytes and the null flag of `source`, dirty; no cached text.
    VUUID(const VUUID& source);
    /// FromVUUID(source).
    VUUID& operator=(const VUUID& source);
    /// Deletes the cached text.
    ~VUUID() override;

    /// 16 zero bytes, null, dirty; refreshed.
    void Clear() override;
    /// A new identifier from the bytes: null when they are all 0, dirty, no cached text.
    VValue* Clone() const override;

    /// A new identifier from the system; not null; dirty; refreshed. When the system gives none, the bytes stay
    /// as they were (and the value is not null all the same).
    void Regenerate();
    /// SetNull(isNull), dirty, refreshed.
    void _GotValue(bool isNull);

    /// The bytes become `bytes`; null when they are all 0; dirty; refreshed.
    void FromBuffer(const VUUIDBuffer& bytes);
    /// From a zero-terminated C text of n characters: n <= 16, the characters followed by 16 - n zero bytes; n = 32,
    /// one hexadecimal digit per character (any other character gives the digit 0); any other length leaves the
    /// bytes as they are. Then null when the bytes are all 0; dirty; refreshed. A null text is the empty one.
    void FromBuffer(const char* text);
    /// Copies the 16 bytes out.
    void ToBuffer(VUUIDBuffer& out) const;
    const VUUIDBuffer& GetBuffer() const { return fValue; }

    // ---- Conversions.

    /// The bytes and the null flag of `source`; dirty; refreshed.
    void FromVUUID(const VUUID& source) override;
    /// out.FromVUUID(this).
    void GetVUUID(VUUID& out) const override;
    /// out.FromVUUID(this).
    void GetValue(VValueSingle& out) const override;
    /// value.GetVUUID(this).
    void FromValue(const VValueSingle& value) override;
    /// The 32-digit text form (32 zeros for the null identifier). When `out` cannot hold 32 units it is left as it
    /// was.
    void GetString(VString& out) const override;
    /// The hexadecimal digits of the text, in order, fill the bytes (high half first; every other unit is skipped;
    /// the scan stops after the 32nd digit). With fewer than 32 digits (an empty text too), BuildFromAnsiString.
    /// Either way not null (even when the bytes are all 0); dirty; refreshed. FromXMLString and FromJSONString read
    /// the text this way too.
    void FromString(const VString& text) override;
    /// The bytes become blanks (0x20) overwritten from the first by the text's UTF-8, at most 16 bytes (whole
    /// characters); not null; dirty; refreshed.
    void BuildFromAnsiString(const VString& text);
    /// The cached text: created on first request when `create` is set (the text form, with this value's null
    /// flag) and kept; else null when there is none. Owned by this value.
    VString* GetCachedConvertedString(bool create);

    /// The JSON text of the text form (the string's own JSON text, with the same options); its result.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    /// A JSON null makes the value null; anything else is read as text (FromString). 0.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;
    /// JSON null for a null identifier, else a JSON string of the text form. 0.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;

    // ---- Forms and comparisons (the packed form, GetSpace, WriteToStream and the byte-order comparisons are the
    // scalar template's: the 16 bytes as they are).

    /// The bytes and the null flag of `other`; dirty; refreshed; true (false for a null `other`).
    /// Requires: `other` is a VUUID.
    bool FromValueSameKind(const VValue* other) override;
    /// The 16 bytes at `data`; null when they are all 0; dirty; refreshed. Returns data + 16.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// Reads 16 bytes straight into the identifier (a failed read keeps what was delivered over the old bytes);
    /// then not null, even when the bytes are all 0 or the read failed; dirty; refreshed. The stream's last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    /// For another identifier the byte order (CompareToSameKind); for any other kind CR_UNCOMPARABLE.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;

    friend bool operator==(const VUUID& a, const VUUID& b) { return a.fValue == b.fValue; }
    friend bool operator!=(const VUUID& a, const VUUID& b) { return a.fValue != b.fValue; }
    /// The byte order: the first differing byte, as unsigned, decides.
    friend bool operator<(const VUUID& a, const VUUID& b) { return a.fValue < b.fValue; }

    static const VUUID_info sInfo;
    /// A null identifier that lives from load to exit.
    static const VUUID sNullUUID;

protected:
    /// When the value has become null, zeroes the bytes and makes the cached text null.
    void DoNullChanged() override;

private:
    friend class VValueScalar<VUUID, VUUIDBuffer>;

    /// The value holds new bytes: null when `nullWhenZero` and they are all 0, else not null; dirty; refreshed.
    void _Took(bool nullWhenZero);
    /// Sets the cached text, when there is one, to the text form and the value's null flag.
    void _Refresh();

    VString* fCachedString = nullptr;
};

} // namespace corv
