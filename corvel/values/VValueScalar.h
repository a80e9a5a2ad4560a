// The templates of the values that hold one fixed-size datum: its shared forms, and the numbers' conversions.
#pragma once

#include "corvel/values/VValueSingle.h"

#include <cstdint>

namespace corv {

class VStream;

/// A value that holds one datum of the trivially copyable type T after the value flags. VALUE is the class
/// itself (it derives from this template) and names its descriptor `VALUE::sInfo`.
///
/// Holds what every such class does alike: Clear, Clone, the same-kind comparisons, FromValueSameKind, the packed
/// form (the datum's bytes in the host's order; LoadFromPtr, WriteToPtr, GetSpace) and the stream form (a number
/// of type StreamForm, little-endian unless the stream swaps, then reversed as a whole; ReadFromStream,
/// WriteToStream, GetStreamSpace). Neither form carries the kind or the null flag: a null value writes its
/// datum, and reading a stream form changes neither the null nor the dirty flag.
///
/// VALUE adapts the shared parts by declaring, under the same names, any of the protected rules below; the
/// template calls VALUE's version when there is one. A datum that is not a number (a record of bytes) travels in
/// the stream as its bytes, never reversed; its type supplies == and > for the plain CompareDatum.
///
/// The member definitions are in corvel/values/internal/VValueScalarImpl.h: the source file of VALUE includes it
/// and instantiates the template explicitly.
template <class VALUE, class T> class VValueScalar : public VValueSingle {
public:
    using Datum = T;

    /// Datum T(), not null, dirty.
    VValueScalar() noexcept = default;
    /// Holds Normalized(value).
    explicit VValueScalar(T value) noexcept;
    /// With `clear` (or a null `value`) T(); otherwise Normalized(*value).
    VValueScalar(const T* value, bool clear) noexcept;

    /// VALUE::sInfo.
    const VValueInfo* GetValueInfo() const override;
    /// Datum T(), not null, dirty.
    void Clear() override;
    /// A copy of this value (datum and flags), dirty, owned by the caller.
    VValue* Clone() const override;

    /// CompareDatum of the two data, without options. Requires: `other` is a VALUE.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    /// CompareDatum against the packed datum at `data`, taken as stored.
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    /// CompareDatum with the options.
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    /// Copies the datum and the null flag, dirty, true; false for a null `other`. Requires: `other` is a VALUE.
    bool FromValueSameKind(const VValue* other) override;

    /// Normalized datum from the packed form at `data` (no alignment needed), not null, dirty; returns
    /// data + sizeof(T). `refOnly` is not used.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// Writes the datum's bytes; returns data + sizeof(T). `refOnly` and `max` are not used.
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// sizeof(T).
    uint32_t GetSpace(uint32_t max) const override;
    /// Reads one StreamForm into zeroed bytes and keeps DatumFromStream of it: a failed read gives the datum of
    /// 0, or of what the medium delivered before failing. Returns the stream's last error. `param` is not used.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    /// Writes StreamForm(datum). Returns the stream's last error. `param` is not used.
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;
    /// sizeof(StreamForm).
    uint32_t GetStreamSpace() const override;

protected:
    // ---- The rules that VALUE may declare again.

    /// The stream form's number type.
    using StreamForm = T;
    /// The datum that a value holds for `value`: unchanged here.
    static T Normalized(T value) { return value; }
    /// The datum read from a stream form: Normalized(T(form)) here.
    static T DatumFromStream(StreamForm form);
    /// The order of `a` relative to `b`; `options` is null for the comparisons without options. The plain order
    /// of the type here, options not used.
    static CompareResult CompareDatum(T a, T b, const VCompareOptions* options);

    /// The value now holds a datum given by a setter: not null, dirty.
    void _MarkStored();
    /// The value takes a source's null flag and becomes dirty.
    void _MarkFrom(bool sourceIsNull);

    T fValue{};
};

/// A scalar number (VValueScalar over an arithmetic T) with the conversions of VValueSingle between every
/// scalar kind. The rules follow the storage type: an integer kind cuts what it is given to its low bits and
/// truncates reals toward zero with TruncRealToLong(8), so NaN and out-of-range reals give the most negative
/// integer; a real kind holds integers as the nearest double. The plain text forms are the string's: GetString
/// hands the datum to the string's setter of the kind, and FromString reads the string with its getter. The
/// decimal and the duration are given the datum the same way, and read with the getter of the datum's width.
///
/// A kind whose conversions differ from these declares the rules that differ under the same names.
template <class VALUE, class T> class VValueNumber : public VValueScalar<VALUE, T> {
public:
    using VValueScalar<VALUE, T>::VValueScalar;

    /// Datum != 0 (a NaN is true).
    bool GetBoolean() const override;
    /// The low 8 bits of DatumToLong.
    int8_t GetByte() const override;
    /// The low 16 bits of DatumToLong.
    int16_t GetWord() const override;
    /// DatumToLong.
    int32_t GetLong() const override;
    /// DatumToLong8.
    int64_t GetLong8() const override;
    /// The datum as a double (a 64-bit integer rounded to the nearest).
    double GetReal() const override;
    /// GiveDatum(out).
    void GetFloat(VFloat& out) const override;
    /// GiveDatum(out).
    void GetDuration(VDuration& out) const override;
    /// GiveDatum(out).
    void GetString(VString& out) const override;
    /// GiveDatum(out).
    void GetValue(VValueSingle& out) const override;

    // Setters: DatumFromInteger or DatumFromReal of the argument; not null, dirty.
    void FromBoolean(bool value) override;
    void FromByte(int8_t value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    void FromReal(double value) override;
    /// The source's null flag, dirty, and DatumOf it.
    void FromFloat(const VFloat& value) override;
    /// The source's null flag, dirty, and DatumOf it.
    void FromDuration(const VDuration& value) override;
    /// The source's null flag, dirty, and DatumOfText of it; with kNullTextKeepsDatum a null source makes this
    /// value null and keeps the datum.
    void FromString(const VString& value) override;
    /// DatumOf the source, then its null flag; dirty.
    void FromValue(const VValueSingle& value) override;

    /// CompareDatumWith(other).
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;

    /// JSON null for a null value, else the number JSONNumberOf(datum, options). 0.
    [[nodiscard]] VError GetJSONValue(VJSONValue& json, uint32_t options) const override;
    /// DatumFromJSONNumber of the JSON value's number, then the null flag of a JSON null; dirty. With
    /// kNullJSONKeepsDatum a JSON null makes the value null and keeps the datum. 0.
    [[nodiscard]] VError FromJSONValue(const VJSONValue& json) override;

protected:
    // ---- The conversion table, by the storage type; VALUE may declare any rule again.

    /// Integers: the low bits that fit in T. Reals: the nearest double.
    static T DatumFromInteger(int64_t value);
    /// Integers: truncated toward zero, to 64 bits for a 64-bit T, else to 32 bits and then cut to T. Reals:
    /// unchanged.
    static T DatumFromReal(double value);
    /// Integers: the low 32 bits. Reals: TruncRealToLong.
    static int32_t DatumToLong(T value);
    /// Integers: the value. Reals: TruncRealToLong8.
    static int64_t DatumToLong8(T value);
    /// A source read with the getter of T's width: the low 8 bits of GetWord, GetWord, GetLong, GetLong8, or
    /// GetReal for a real.
    static T DatumOf(const VValueSingle& source);
    /// A text read as a value: DatumOf here.
    static T DatumOfText(const VString& text);
    /// Hands `value` to `out` through the setter of T's width: FromWord for 8 and 16 bits, FromLong, FromLong8,
    /// or FromReal for a real.
    static void GiveDatum(T value, VValueSingle& out);
    /// The order of `value` relative to `other` read as T's width: other's GetLong up to 32 bits, GetLong8 for
    /// 64 bits, and for a real CompareDatum (without options) against other's GetReal.
    static CompareResult CompareDatumWith(T value, const VValueSingle& other);
    /// True when FromString of a null string makes the value null and keeps its datum.
    static constexpr bool kNullTextKeepsDatum = false;
    /// The JSON number of a datum: the datum as a double here (a 64-bit integer rounded to the nearest).
    static double JSONNumberOf(T value, uint32_t options);
    /// The datum of a JSON number. Integers: the number rounded down when that fits in T, else 0 (a NaN or
    /// an infinity gives 0). Reals: the number.
    static T DatumFromJSONNumber(double number);
    /// True when FromJSONValue of a JSON null makes the value null and keeps its datum.
    static constexpr bool kNullJSONKeepsDatum = false;

    /// Stores `value` as the datum from a setter: not null, dirty.
    void _Store(T value);
};

} // namespace corv
