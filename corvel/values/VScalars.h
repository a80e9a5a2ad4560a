// The scalar values: VBoolean, VByte, VWord, VLong, VLong8 and VReal, and their kind descriptors.
#pragma once

#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueScalar.h"

#include <cstdint>

namespace corv {

// The six scalar kinds are VValueNumber over their storage type (see VValueScalar.h for the packed and stream
// forms and the conversion rules); each class below states only where it differs from those rules, its
// descriptor, and its XML and JSON texts. Comparisons answer CR_BIGGER when this value is the greater one.
//
// A time is neither given nor taken (GetTime clears the target, FromTime does nothing). The JSON value of a
// number is a JSON number, or JSON null for a null value; an integer kind takes a JSON number rounded down when
// that fits in the kind and 0 otherwise (VValueNumber::FromJSONValue).

/// A Boolean (kind 1): an unsigned byte holding 0 or 1. Packed form one byte (read: non-zero is true); stream form
/// a 16-bit 0 or 1 (read: non-zero is true). Every setter stores whether its argument is not 0 (a NaN is true),
/// every source is read with GetBoolean, targets get FromBoolean, and CompareTo compares with the other's
/// GetBoolean (false first). Its text is "true" or "false".
class VBoolean : public VValueNumber<VBoolean, uint8_t> {
public:
    /// False, not null, dirty.
    VBoolean() noexcept = default;
    explicit VBoolean(bool value) noexcept : VValueNumber(uint8_t(value ? 1 : 0)) {}
    /// With `clear` (or a null `value`) false; otherwise true when *value is not 0.
    VBoolean(const uint8_t* value, bool clear) noexcept : VValueNumber(value, clear) {}
    ~VBoolean() override;

    /// "true" or "false"; the options are not used.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// "0", "1", and "false" or "true" in any letter case; any other text is refused (false) and leaves the value
    /// unchanged. On success: not null, dirty, true.
    bool FromXMLString(const VString& text) override;
    /// "true" or "false"; 0.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    /// FromXMLString; a refused text makes the value false (not null, dirty). 0.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;
    /// JSON null for a null value, else JSON true or false. 0.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;
    /// The JSON value's truth (VJSONValue::GetBool), then the null flag of a JSON null; dirty. 0.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;

    static const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> sInfo;

private:
    friend class VValueScalar<VBoolean, uint8_t>;
    friend class VValueNumber<VBoolean, uint8_t>;

    using StreamForm = int16_t;
    static uint8_t Normalized(uint8_t value);
    static uint8_t DatumFromStream(int16_t form);
    static uint8_t DatumFromInteger(int64_t value);
    static uint8_t DatumFromReal(double value);
    static uint8_t DatumOf(const VValueSingle& source);
    static void GiveDatum(uint8_t value, VValueSingle& out);
    static CompareResult CompareDatumWith(uint8_t value, const VValueSingle& other);
};

/// A signed byte (kind 2). Packed form one byte; stream form the value sign-extended to 16 bits (read: the low 8
/// bits of the 16).
class VByte : public VValueNumber<VByte, int8_t> {
public:
    using VValueNumber::VValueNumber;
    ~VByte() override;

    static const VValueInfo_scalar<VByte, VK_BYTE, int8_t> sInfo;

private:
    friend class VValueScalar<VByte, int8_t>;

    using StreamForm = int16_t;
    static int8_t DatumFromStream(int16_t form);
};

/// A signed 16-bit integer (kind 3). Packed and stream forms two bytes.
class VWord : public VValueNumber<VWord, int16_t> {
public:
    using VValueNumber::VValueNumber;
    ~VWord() override;

    static const VValueInfo_scalar<VWord, VK_WORD, int16_t> sInfo;

private:
    friend class VValueNumber<VWord, int16_t>;

    /// The low 16 bits of the text's GetLong, which reads a wider range than the text's GetWord.
    static int16_t DatumOfText(const VString& text);
};

/// A signed 32-bit integer (kind 4). Packed and stream forms four bytes.
class VLong : public VValueNumber<VLong, int32_t> {
public:
    using VValueNumber::VValueNumber;
    ~VLong() override;

    static const VValueInfo_scalar<VLong, VK_LONG, int32_t> sInfo;
};

/// A signed 64-bit integer (kind 5). Packed and stream forms eight bytes. FromString of a null string makes the
/// value null and keeps its datum.
class VLong8 : public VValueNumber<VLong8, int64_t> {
public:
    using VValueNumber::VValueNumber;
    ~VLong8() override;

    static const VValueInfo_scalar<VLong8, VK_LONG8, int64_t> sInfo;

private:
    friend class VValueNumber<VLong8, int64_t>;

    static constexpr bool kNullTextKeepsDatum = true;
};

/// An IEEE double (kind 6). Packed and stream forms its eight bytes. FromString of a null string, and
/// FromJSONValue of a JSON null, make the value null and keep its datum; any other JSON value gives its number.
///
/// Comparisons without options, CompareTo included, treat two reals as equal when they are the same number or
/// closer than 1e-6; the forms with options use the options' epsilon instead. A NaN on either side gives
/// CR_SMALLER. Text: the plain text is VString's ("%.14G", '.' as the decimal mark); the XML and JSON texts are
/// built and read here, '.' as the decimal mark whatever the process locale.
class VReal : public VValueNumber<VReal, double> {
public:
    /// The descriptor of kind 6: the scalar descriptor of a double, with a total order under options.
    class VValueInfo_real : public VValueInfo_scalar<VReal, VK_REAL, double> {
    public:
        VValueInfo_real() = default;
        /// A NaN sorts before every number and two NaNs are equal. Numbers compare exactly when the options'
        /// diacritical member is set, else as equal when they are the same number or closer than the options'
        /// epsilon.
        CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                     const VCompareOptions& options) const override;
    };

    using VValueNumber::VValueNumber;
    ~VReal() override;

    /// RealToXMLString of the datum; the options are not used.
    void GetXMLString(VString& out, uint32_t options) const override;
    /// The whole text must read as a real, ',' standing for '.'; a text of 255 units or more, an empty text or any
    /// other text is refused (false) and leaves the value unchanged. On success: not null, dirty, true.
    bool FromXMLString(const VString& text) override;
    /// "%.14G" with '.' as the decimal mark; NaN and the infinities, which JSON cannot write, give "null". 0.
    [[nodiscard]] VError GetJSONString(VString& text, uint32_t options) const override;
    /// FromXMLString; a refused text makes the datum 0.0 (not null, dirty). 0.
    [[nodiscard]] VError FromJSONString(const VString& text, uint32_t options) override;

    /// "%.14G" with '.' as the decimal mark whatever the process locale ("INF", "-INF"); a NaN gives "NaN".
    static void RealToXMLString(double value, VString& out);

    static const VValueInfo_real sInfo;

private:
    friend class VValueScalar<VReal, double>;
    friend class VValueNumber<VReal, double>;

    static constexpr bool kNullTextKeepsDatum = true;
    static constexpr bool kNullJSONKeepsDatum = true;
    /// Equal when the same number or closer than the options' epsilon (1e-6 without options); a NaN on either
    /// side gives CR_SMALLER.
    static CompareResult CompareDatum(double a, double b, const VCompareOptions* options);
};

} // namespace corv
