// The single value (the hub of the conversions between kinds) and the empty value.
#pragma once

#include "corvel/values/VValue.h"
#include "corvel/values/VValueInfo.h"

#include <cstdint>

namespace corv {

enum JSONType : int32_t;

/// A value holding one datum. Each kind converts itself to every other through the getters and
/// takes every other through the setters; the defaults here answer zero, false or an emptied
/// target and take nothing, so a kind overrides only the conversions it supports.
class VValueSingle : public VValue {
public:
    constexpr VValueSingle() noexcept = default;
    VValueSingle(const VValueSingle&) = default;
    VValueSingle& operator=(const VValueSingle&) = default;
    ~VValueSingle() override;

    /// With a process object: the value's text (GetString), cut to size / 2 units, copied as
    /// native UTF-16 without terminator; size becomes the bytes written. Without one, size
    /// becomes 0. Answers CharSet 2 (UTF-16 native) in both cases.
    CharSet DebugDump(char* buffer, int32_t& size) const override;

    const VValueSingle* IsVValueSingle() const override;
    VValueSingle* IsVValueSingle() override;

    /// FromString(text); 0.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// GetString(text); 0.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    /// Clear, then VE_CORV_NOT_IMPLEMENTED, returned without raising it.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;
    /// JSON null in `json`, then VE_CORV_NOT_IMPLEMENTED, returned without raising it.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;

    // ---- Getters: this value converted to another kind.

    virtual bool GetBoolean() const;
    virtual int8_t GetByte() const;
    virtual int16_t GetWord() const;
    virtual int32_t GetLong() const;
    virtual int64_t GetLong8() const;
    /// GetLong8; durations answer their milliseconds.
    virtual int64_t GetLong8OrMilliSeconds() const;
    virtual double GetReal() const;
    /// Fills `out` with this value as a decimal; Clear of out here.
    virtual void GetFloat(VFloat& out) const;
    /// Fills `out` with this value as a duration; Clear of out here.
    virtual void GetDuration(VDuration& out) const;
    /// Fills `out` with this value as a time; Clear of out here.
    virtual void GetTime(VTime& out) const;
    /// Fills `out` with this value's text; Clear of out here.
    virtual void GetString(VString& out) const;
    /// Fills `out` with this value as an identifier; Clear of out here.
    virtual void GetVUUID(VUUID& out) const;
    /// Fills `out` (any single kind) with this value; Clear of out here.
    virtual void GetValue(VValueSingle& out) const;

    // ---- Setters: the content replaced by another kind's datum. Nothing here.

    virtual void FromBoolean(bool value);
    virtual void FromByte(int8_t value);
    virtual void FromWord(int16_t value);
    virtual void FromLong(int32_t value);
    virtual void FromLong8(int64_t value);
    virtual void FromReal(double value);
    virtual void FromFloat(const VFloat& value);
    virtual void FromDuration(const VDuration& value);
    virtual void FromTime(const VTime& value);
    virtual void FromString(const VString& value);
    virtual void FromVUUID(const VUUID& value);
    virtual void FromValue(const VValueSingle& value);

    /// GetString(out); the options are not used here.
    virtual void GetXMLString(VString& out, uint32_t options) const;
    /// FromString(text); true.
    virtual bool FromXMLString(const VString& text);

    /// The order of this value relative to `other`, after converting other to this value's kind.
    virtual CompareResult CompareTo(const VValueSingle& other, bool diacritical) const = 0;
    /// CompareTo gives CR_EQUAL.
    virtual bool EqualTo(const VValueSingle& other, bool diacritical) const;

    /// A new value of `kind` holding this value and its null flag, owned by the caller; null when
    /// the kind is unknown or is not a single value.
    VValueSingle* ConvertTo(ValueKind kind) const;

    /// A new value that the JSON writer can write as a JSON scalar, owned by the caller: the integer kinds and
    /// the decimal give a VReal of GetReal, a duration a VReal of its seconds (of its milliseconds with
    /// `inMilliseconds`), the UUID a VString of its text, each null when `value` is null; every other kind
    /// (Booleans, reals, times, strings among them) a Clone of `value`. Null only when that clone is no single
    /// value.
    static VValueSingle* ConvertVValueToJSONScalar(const VValueSingle& value, bool inMilliseconds);
    /// The JSON kind of a value kind: JSON_true for the Boolean, JSON_number for the real, JSON_date for the
    /// time, JSON_string for the string, JSON_null for every other kind.
    static JSONType ValueKindToJsonType(ValueKind kind);

    // ---- Conversion primitives shared by the kinds.

    /// The double truncated toward zero to 32 bits; NaN and values outside the 32-bit range give
    /// -2147483648.
    static int32_t TruncRealToLong(double value);
    /// The double truncated toward zero to 64 bits; NaN and values outside the 64-bit range give
    /// -9223372036854775808.
    static int64_t TruncRealToLong8(double value);

    /// Room that RealToText always suffices with, terminator included.
    static constexpr int32_t kRealTextSize = 32;
    /// The text of printf's "%.14G" as in the C locale, whatever the process locale ('.' as the
    /// decimal mark, "INF", "-INF", "NAN"), zero-terminated in `buffer`; answers its length.
    /// A buffer too small for the text (see kRealTextSize) receives an empty text and 0.
    static int32_t RealToText(double value, char* buffer, int32_t size);
    /// The longest prefix of `text` that strtod accepts in the C locale, whatever the process
    /// locale; 0.0 when there is none. `end`, when given, receives the address past the prefix
    /// (`text` itself when nothing was accepted).
    static double TextToReal(const char* text, const char** end);
};

class VEmpty;

/// The descriptor of kind 0: every creation gives a new VEmpty, reading nothing.
class VEmpty_info : public VValueInfo {
public:
    VEmpty_info();
    ~VEmpty_info() override;

    VValue* Generate() const override;
    VValue* Generate(VBlob* blob) const override;
    VValue* LoadFromPtr(const void* data, bool refOnly) const override;
    /// `data` unchanged: the empty value has no packed form.
    void* ByteSwapPtr(void* data, bool fromNative) const override;
};

/// The value that holds nothing (kind 0): always built null and dirty; it converts to zero,
/// false or an emptied target, takes nothing and compares with nothing.
class VEmpty : public VValueSingle {
public:
    VEmpty() noexcept { fFlags = uint8_t(kFlagNull | kFlagDirty); }
    /// Null and dirty whatever the source's flags.
    VEmpty(const VEmpty&) noexcept : VEmpty() {}
    VEmpty& operator=(const VEmpty&) noexcept { return *this; }
    ~VEmpty() override;

    const VValueInfo* GetValueInfo() const override;
    /// A new VEmpty, null and dirty.
    VValue* Clone() const override;
    bool CanBeEvaluated() const override;
    /// CR_UNCOMPARABLE.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;

    static const VEmpty_info sInfo;
};

} // namespace corv
