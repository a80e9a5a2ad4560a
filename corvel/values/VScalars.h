// The scalar values: VBoolean, VByte, VWord, VLong, VLong8 and VReal, and their kind descriptors.
#pragma once

#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"

#include <cstdint>

namespace corv {

// Every scalar holds one datum after the value flags. Its packed form (LoadFromPtr, WriteToPtr) is
// the datum in the host's byte order; its stream form (ReadFromStream, WriteToStream) is
// little-endian unless the stream swaps, each number reversed as a whole. Neither form carries
// the kind or the null flag: a null value writes its datum, and reading a stream form changes
// neither the null nor the dirty flag. Conversions never fail: values out of a kind's range are
// cut to its low bits, and reals are truncated toward zero with TruncRealToLong(8), so NaN and
// out-of-range reals give the most negative integer. Comparisons answer CR_BIGGER when this
// value is the greater one.
//
// The plain text forms are the string's: GetString hands the datum to the string's setter of the
// kind (FromBoolean, FromWord, FromLong, FromLong8, FromReal) and FromString reads the string with
// its getter, so the string's rules for numbers in text apply.
//
// The conversions from VFloat and VDuration keep VValueSingle's defaults until those kinds join
// the library; the JSON value forms (VJSONValue) join with the JSON classes.

/// A Boolean (kind 1): an unsigned byte holding 0 or 1. Packed form one byte (read: non-zero is
/// true); stream form a 16-bit 0 or 1 (read: non-zero is true). Its text is "true" or "false".
class VBoolean : public VValueSingle {
public:
    /// False, not null, dirty.
    VBoolean() noexcept = default;
    explicit VBoolean(bool value) noexcept : fValue(value ? 1 : 0) {}
    /// With `clear` (or a null `value`) false; otherwise true when *value is not 0.
    VBoolean(const uint8_t* value, bool clear) noexcept : fValue(!clear && value != nullptr && *value != 0) {}
    VBoolean(const VBoolean&) = default;
    VBoolean& operator=(const VBoolean&) = default;
    ~VBoolean() override;

    const VValueInfo* GetValueInfo() const override;
    /// False, not null, dirty.
    void Clear() override;
    /// The same datum and flags, dirty.
    VValue* Clone() const override;

    bool GetBoolean() const override;
    int8_t GetByte() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    /// 0.0 or 1.0.
    double GetReal() const override;
    /// out.FromBoolean(datum).
    void GetString(VString& out) const override;
    /// out.FromBoolean(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the argument is true when it is not 0 (a NaN is true); not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// The source's null flag, dirty, and its GetBoolean.
    void FromString(const VString& value) override;
    /// The source's GetBoolean, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    /// "true" or "false"; the options are not used.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// "0", "1", and "false" or "true" in any letter case; any other text is refused (false) and
    /// leaves the value unchanged. On success: not null, dirty, true.
    bool FromXMLString(const VString& text) override;
    /// "true" or "false"; 0.
    VError GetJSONString(VString& text, uint32_t options) const override;
    /// FromXMLString; a refused text makes the value false (not null, dirty). 0.
    VError FromJSONString(const VString& text, uint32_t options) override;

    /// Unsigned order of the two data (false first). Requires: `other` is a VBoolean.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    /// Against the packed byte at `data`, unsigned.
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetBoolean.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    /// Copies the datum and null flag; dirty; true. Requires: `other` is a VBoolean.
    bool FromValueSameKind(const VValue* other) override;

    /// Datum from the byte at `data` (true when not 0), not null, dirty; returns data + 1.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// Writes 0 or 1; returns data + 1. `max` is not used.
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 1.
    uint32_t GetSpace(uint32_t max) const override;
    /// Reads a 16-bit number: true when not 0. Returns the stream's last error.
    VError ReadFromStream(VStream* stream, int32_t param) override;
    /// Writes the 16-bit 0 or 1. Returns the stream's last error.
    VError WriteToStream(VStream* stream, int32_t param) const override;
    /// 2.
    uint32_t GetStreamSpace() const override;

    static const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> sInfo;

private:
    uint8_t fValue = 0;
};

/// A signed byte (kind 2). Packed form one byte; stream form the value sign-extended to 16 bits
/// (read: the low 8 bits of the 16).
class VByte : public VValueSingle {
public:
    VByte() noexcept = default;
    explicit VByte(int8_t value) noexcept : fValue(value) {}
    /// With `clear` (or a null `value`) 0; otherwise *value.
    VByte(const int8_t* value, bool clear) noexcept : fValue(clear || value == nullptr ? 0 : *value) {}
    VByte(const VByte&) = default;
    VByte& operator=(const VByte&) = default;
    ~VByte() override;

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VValue* Clone() const override;

    bool GetBoolean() const override;
    int8_t GetByte() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
    /// out.FromWord(datum).
    void GetString(VString& out) const override;
    /// out.FromWord(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the low 8 bits of the argument (of its truncation for a real); not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// The source's null flag, dirty, and the low 8 bits of its GetWord.
    void FromString(const VString& value) override;
    /// The low 8 bits of the source's GetWord, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetLong (this byte sign-extended).
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    bool FromValueSameKind(const VValue* other) override;

    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 1.
    uint32_t GetSpace(uint32_t max) const override;
    VError ReadFromStream(VStream* stream, int32_t param) override;
    VError WriteToStream(VStream* stream, int32_t param) const override;
    /// 2.
    uint32_t GetStreamSpace() const override;

    static const VValueInfo_scalar<VByte, VK_BYTE, int8_t> sInfo;

private:
    int8_t fValue = 0;
};

/// A signed 16-bit integer (kind 3). Packed and stream forms two bytes.
class VWord : public VValueSingle {
public:
    VWord() noexcept = default;
    explicit VWord(int16_t value) noexcept : fValue(value) {}
    VWord(const int16_t* value, bool clear) noexcept : fValue(clear || value == nullptr ? 0 : *value) {}
    VWord(const VWord&) = default;
    VWord& operator=(const VWord&) = default;
    ~VWord() override;

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VValue* Clone() const override;

    bool GetBoolean() const override;
    /// The low 8 bits.
    int8_t GetByte() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
    /// out.FromWord(datum).
    void GetString(VString& out) const override;
    /// out.FromWord(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the low 16 bits of the argument (of its truncation for a real); not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// The source's null flag, dirty, and the low 16 bits of its GetLong.
    void FromString(const VString& value) override;
    /// The source's GetWord, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetLong.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    bool FromValueSameKind(const VValue* other) override;

    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 2.
    uint32_t GetSpace(uint32_t max) const override;
    VError ReadFromStream(VStream* stream, int32_t param) override;
    VError WriteToStream(VStream* stream, int32_t param) const override;

    static const VValueInfo_scalar<VWord, VK_WORD, int16_t> sInfo;

private:
    int16_t fValue = 0;
};

/// A signed 32-bit integer (kind 4). Packed and stream forms four bytes.
class VLong : public VValueSingle {
public:
    VLong() noexcept = default;
    explicit VLong(int32_t value) noexcept : fValue(value) {}
    VLong(const int32_t* value, bool clear) noexcept : fValue(clear || value == nullptr ? 0 : *value) {}
    VLong(const VLong&) = default;
    VLong& operator=(const VLong&) = default;
    ~VLong() override;

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VValue* Clone() const override;

    bool GetBoolean() const override;
    /// The low 8 bits.
    int8_t GetByte() const override;
    /// The low 16 bits.
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
    /// out.FromLong(datum): the decimal text.
    void GetString(VString& out) const override;
    /// out.FromLong(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the low 32 bits of the argument; a real truncated toward zero. Not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// The source's null flag, dirty, and its GetLong.
    void FromString(const VString& value) override;
    /// The source's GetLong, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetLong.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    bool FromValueSameKind(const VValue* other) override;

    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 4.
    uint32_t GetSpace(uint32_t max) const override;
    VError ReadFromStream(VStream* stream, int32_t param) override;
    VError WriteToStream(VStream* stream, int32_t param) const override;

    static const VValueInfo_scalar<VLong, VK_LONG, int32_t> sInfo;

private:
    int32_t fValue = 0;
};

/// A signed 64-bit integer (kind 5). Packed and stream forms eight bytes.
class VLong8 : public VValueSingle {
public:
    VLong8() noexcept = default;
    explicit VLong8(int64_t value) noexcept : fValue(value) {}
    VLong8(const int64_t* value, bool clear) noexcept : fValue(clear || value == nullptr ? 0 : *value) {}
    VLong8(const VLong8&) = default;
    VLong8& operator=(const VLong8&) = default;
    ~VLong8() override;

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VValue* Clone() const override;

    bool GetBoolean() const override;
    /// The low 8 bits.
    int8_t GetByte() const override;
    /// The low 16 bits.
    int16_t GetWord() const override;
    /// The low 32 bits.
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    /// The nearest double.
    double GetReal() const override;
    /// out.FromLong8(datum).
    void GetString(VString& out) const override;
    /// out.FromLong8(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the argument; a real truncated toward zero. Not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// A null source makes this value null and keeps the datum; otherwise not null, dirty, and
    /// the source's GetLong8.
    void FromString(const VString& value) override;
    /// The source's GetLong8, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetLong8.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    bool FromValueSameKind(const VValue* other) override;

    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 8.
    uint32_t GetSpace(uint32_t max) const override;
    VError ReadFromStream(VStream* stream, int32_t param) override;
    VError WriteToStream(VStream* stream, int32_t param) const override;

    static const VValueInfo_scalar<VLong8, VK_LONG8, int64_t> sInfo;

private:
    int64_t fValue = 0;
};

/// An IEEE double (kind 6). Packed and stream forms its eight bytes.
///
/// Comparisons without options treat two reals as equal when they are the same number or closer
/// than 1e-6; the forms with options use the options' epsilon instead. A NaN on either side gives
/// CR_SMALLER. Text: the plain text is VString's ("%.14G", '.' as the decimal mark); the XML and
/// JSON texts are built and read here, '.' as the decimal mark whatever the process locale.
class VReal : public VValueSingle {
public:
    /// The descriptor of kind 6: the scalar descriptor of a double, with a total order under options.
    class VValueInfo_real : public VValueInfo_scalar<VReal, VK_REAL, double> {
    public:
        VValueInfo_real() = default;
        /// A NaN sorts before every number and two NaNs are equal. Numbers compare exactly when the
        /// options' diacritical member is set, else as equal when they are the same number or
        /// closer than the options' epsilon.
        CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                     const VCompareOptions& options) const override;
    };

    VReal() noexcept = default;
    explicit VReal(double value) noexcept : fValue(value) {}
    VReal(const double* value, bool clear) noexcept : fValue(clear || value == nullptr ? 0.0 : *value) {}
    VReal(const VReal&) = default;
    VReal& operator=(const VReal&) = default;
    ~VReal() override;

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VValue* Clone() const override;

    /// True when not 0 (a NaN is true).
    bool GetBoolean() const override;
    /// The low 8 bits of TruncRealToLong.
    int8_t GetByte() const override;
    /// The low 16 bits of TruncRealToLong.
    int16_t GetWord() const override;
    /// TruncRealToLong.
    int32_t GetLong() const override;
    /// TruncRealToLong8.
    int64_t GetLong8() const override;
    double GetReal() const override;
    /// out.FromReal(datum).
    void GetString(VString& out) const override;
    /// out.FromReal(datum).
    void GetValue(VValueSingle& out) const override;

    // Setters: the argument as a double (a 64-bit integer rounded to the nearest). Not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// A null source makes this value null and keeps the datum; otherwise not null, dirty, and
    /// the source's GetReal.
    void FromString(const VString& value) override;
    /// The source's GetReal, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    /// RealToXMLString of the datum; the options are not used.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// The whole text must read as a real, ',' standing for '.'; a text of 255 units or more, an
    /// empty text or any other text is refused (false) and leaves the value unchanged. On success:
    /// not null, dirty, true.
    bool FromXMLString(const VString& text) override;
    /// "%.14G" with '.' as the decimal mark; NaN and the infinities, which JSON cannot write, give
    /// "null". 0.
    VError GetJSONString(VString& text, uint32_t options) const override;
    /// FromXMLString; a refused text makes the datum 0.0 (not null, dirty). 0.
    VError FromJSONString(const VString& text, uint32_t options) override;

    /// "%.14G" with '.' as the decimal mark whatever the process locale ("INF", "-INF"); a NaN
    /// gives "NaN".
    static void RealToXMLString(double value, VString& out);

    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    /// Equal when the same number or closer than the options' epsilon; NaN: CR_SMALLER.
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Against the other's GetReal.
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;
    bool FromValueSameKind(const VValue* other) override;

    const void* LoadFromPtr(const void* data, bool refOnly) override;
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 8.
    uint32_t GetSpace(uint32_t max) const override;
    VError ReadFromStream(VStream* stream, int32_t param) override;
    VError WriteToStream(VStream* stream, int32_t param) const override;

    static const VValueInfo_real sInfo;

private:
    /// The order of two reals under an epsilon: equal when the same number or closer than
    /// `epsilon`, CR_SMALLER when either is NaN.
    static CompareResult CompareReals(double a, double b, double epsilon);

    double fValue = 0.0;
};

} // namespace corv
