// VFloat: the decimal value of arbitrary precision (kind 7), its descriptor and its packed and stream forms.
#pragma once

#include "corvel/values/VValueInfo.h"
#include "corvel/values/VValueSingle.h"
#include "corvel/values/mac/XMacDecimal.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace corv {

class VFloat;

/// The descriptor of kind 7: creates decimals and works on their packed forms.
class VFloat_info : public VValueInfo_default<VFloat, VK_FLOAT> {
public:
    VFloat_info();
    ~VFloat_info() override;

    /// A new decimal (not null, dirty) read from the packed form at `data`.
    VValue* LoadFromPtr(const void* data, bool refOnly) const override;
    /// Reverses the exponent and the digit count in place; returns data + 9 + N, N read in the host's
    /// order (before the swap when `fromNative`, after it otherwise).
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    /// The numeric order of the two packed numbers; the flag and the options are not used.
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
    /// 9 + N of the packed form at `data`.
    uint32_t GetSizeOfValueDataPtr(const void* data) const override;
    /// 25.
    uint32_t GetAvgSpace() const override;
};

namespace internal {
/// The two digits of each byte of a decimal's stream form, 0 ... 99.
struct DecimalDigitPairs {
    char fText[200];
    constexpr DecimalDigitPairs() : fText() {
        for (int value = 0; value < 100; ++value) {
            fText[2 * value] = char('0' + value / 10);
            fText[2 * value + 1] = char('0' + value % 10);
        }
    }
};
inline constexpr DecimalDigitPairs kDecimalDigitPairs;
} // namespace internal

/// A decimal number sign x 0.d1...dN x 10^E (see XMacDecimal for its limits and rounding).
///
/// Packed form (9 + N bytes, host order, unaligned) and stream form (the same fields, the two 32-bit
/// ones reversed when the stream swaps): exponent E (int32), sign (int8: -1, 0, 1), N (int32), then N
/// bytes of which the first (N + 1) / 2 hold the digits two to a byte (10 x d1 + d2, ...; an odd last
/// digit in the tens) and the rest are 0. 123 streams as 03 00 00 00 01 03 00 00 00 0C 1E 00. Neither
/// form carries the kind or the null flag, and reading one changes neither flag.
///
/// Text form: every digit, no exponent, always a point and a digit after it ("123.0", "-0.25", "0.0").
///
/// Setters that only take a number through SetNull(false) (FromBoolean, FromWord, FromLong,
/// FromLong8, FromFloat, FromString) make the value dirty only when the null flag changes; FromReal,
/// FromValueSameKind and the assignments always make it dirty. The arithmetic writes into the number
/// of `result` and leaves its flags alone; `this` is the left operand, and `result` may be this value.
/// Rounded operations work to at least 30 significant digits, or more as each states. Nothing raises an
/// error; a domain error (division by zero, the logarithm of a number not above 0...) gives 0.
///
/// The conversions from and to the other value kinds go through their own slots (their GetFloat and
/// FromFloat). A duration is given and taken in milliseconds, so the two conversions undo each other.
class VFloat : public VValueSingle {
public:
    /// The fewest significant digits of a rounded operation.
    static constexpr int32_t kMinPlaces = 30;

    /// 0, not null, dirty.
    VFloat() = default;
    /// A copy of the number; the flags of `source` plus dirty.
    VFloat(const VFloat& source);
    /// `value` rounded to 15 significant digits, dirty; null (and 0) when it is not finite.
    explicit VFloat(double value);
    explicit VFloat(int32_t value);
    explicit VFloat(int64_t value);
    /// The number read from the packed form at `data`; the Boolean is not used.
    VFloat(const unsigned char* data, bool refOnly);
    ~VFloat() override;

    /// Copies the number, then the null flag of `source`; dirty.
    VFloat& operator=(const VFloat& source);
    /// Not finite: null, the number unchanged. Else rounded to 15 significant digits, not null. Dirty.
    VFloat& operator=(double value);
    /// Not null, dirty.
    VFloat& operator=(int32_t value);

    const VValueInfo* GetValueInfo() const override;
    /// The number becomes 0; the flags are not touched.
    void Clear() override;
    VValue* Clone() const override;
    bool CanBeEvaluated() const override;

    // ---- Comparisons: the numeric order; the flag, the options and the null flags are not used.
    // Requires: `other` is a VFloat, `data` a packed decimal.

    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    bool EqualToSameKindPtrWithOptions(const void* data, const VCompareOptions& options) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical) const override;
    bool EqualToSameKind(const VValue* other, bool diacritical) const override;
    /// Copies the number, then the null flag; dirty; true.
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareToSameKindPtr(const void* data, bool diacritical) const override;
    bool EqualToSameKindPtr(const void* data, bool diacritical) const override;

    // ---- Packed and stream forms.

    /// The number becomes the packed number at `data` (invalid fields give 0); the flags are not
    /// touched. Returns data + 9 + N.
    const void* LoadFromPtr(const void* data, bool refOnly) override;
    /// Returns data + 9 + N. `max` is not used.
    void* WriteToPtr(void* data, bool refOnly, uint32_t max) const override;
    /// 9 + N.
    uint32_t GetSpace(uint32_t max) const override;
    /// Reads the stream form and checks it: N from 1 to the digit limit and within the data that
    /// remains, the exponent within its limit, the sign -1, 0 or 1 and 0 exactly when every digit is 0,
    /// every digit byte at most 99. A failed read leaves 0 in the number; a form that fails a check
    /// stores the stream error 'corv' 3 and leaves 0. The flags are not touched. Returns the stream's
    /// last error.
    [[nodiscard]] VError ReadFromStream(VStream* stream, int32_t param) override;
    [[nodiscard]] VError WriteToStream(VStream* stream, int32_t param) const override;

    /// The bytes of a stream form before its digit bytes: the exponent, the sign and the digit count, from these
    /// offsets on (the exponent from 0).
    static constexpr uint32_t kFormHeader = 9;
    static constexpr size_t kFormSignOffset = 4;
    static constexpr size_t kFormCountOffset = 5;
    /// The field of type T at `offset` of a packed or stream form, which needs no alignment.
    template <class T> static T LoadFormField(const void* form, size_t offset) {
        T value;
        std::memcpy(&value, static_cast<const unsigned char*>(form) + offset, sizeof value);
        return value;
    }
    /// Whether the fields of a stream form before its digit bytes are those of a number.
    static bool FormHeaderIsValid(int32_t exponent, int8_t sign, int32_t count) {
        return count >= 1 && count <= XMacDecimal::kMaxDigits && sign >= -1 && sign <= 1 &&
               exponent >= -XMacDecimal::kMaxExponent && exponent <= XMacDecimal::kMaxExponent;
    }
    /// The most digits of a number that MeasureSmallForm accepts.
    static constexpr int32_t kFormDigits = 64;
    /// The size of the stream form at `form`, of which `available` bytes are at hand, when it is the whole form of
    /// a number of at most kFormDigits digits that ReadFromStream accepts; else 0. A few numbers that
    /// ReadFromStream accepts give 0 too (an exponent near the lowest).
    static uint32_t MeasureSmallForm(const void* form, int64_t available) {
        constexpr int64_t kHeader = kFormHeader;
        if (available < kHeader)
            return 0;
        const auto* bytes = static_cast<const unsigned char*>(form);
        const int32_t exponent = LoadFormField<int32_t>(form, 0);
        const int8_t sign = LoadFormField<int8_t>(form, kFormSignOffset);
        const int32_t count = LoadFormField<int32_t>(form, kFormCountOffset);
        // The checks of ReadFromStream and SetFields: the header's fields in range, no digit byte above 99, the
        // sign 0 exactly when every digit is 0 (of the last byte of an odd count only its tens). An exponent that
        // trimming could take out of range is left to them.
        if (!FormHeaderIsValid(exponent, sign, count) || count > kFormDigits || kHeader + count > available ||
            int64_t(exponent) - count < -XMacDecimal::kMaxExponent)
            return 0;
        const unsigned char* const pairs = bytes + kHeader;
        const int32_t pairCount = (count + 1) / 2;
        bool above = false;
        unsigned any = 0;
        for (int32_t k = 0; k < pairCount - 1; ++k) {
            above |= pairs[k] > 99;
            any |= pairs[k];
        }
        const unsigned lastPair = pairs[pairCount - 1];
        above |= lastPair > 99;
        any |= count % 2 == 1 ? lastPair / 10 : lastPair;
        if (above || (sign == 0) != (any == 0))
            return 0;
        return kFormHeader + uint32_t(count);
    }
    /// The length of the fixed text (GetFixedTextLength) of the number of a stream form that MeasureSmallForm
    /// accepted; the text itself, without a terminator, into `out` when the length is at most `room` (nothing
    /// written otherwise), read from the digit bytes without a value object.
    static size_t WriteSmallFormFixedText(const void* form, char* out, size_t room);
    /// WriteSmallFormFixedText inline, for a caller that writes a number a row and has it in its own code.
    [[gnu::always_inline]] static size_t WriteSmallFormFixedTextInline(const void* form, char* out, size_t room) {
        const int32_t exponent = LoadFormField<int32_t>(form, 0);
        const int8_t sign = LoadFormField<int8_t>(form, kFormSignOffset);
        const int32_t count = LoadFormField<int32_t>(form, kFormCountOffset);
        const auto* pairs = static_cast<const unsigned char*>(form) + kFormHeader;
        const unsigned lastPair = pairs[(count + 1) / 2 - 1];
        const bool odd = count % 2 == 1;
        // The usual number, neither its first nor its last digit 0 as its writer sends it: its digits and exponent are
        // its fields as they stand, and the text is written from the pairs at once.
        if (sign != 0 && pairs[0] >= 10 && (odd ? lastPair / 10 : lastPair % 10) != 0) {
            const int64_t n = count;
            const int64_t e = exponent;
            const size_t minus = sign < 0 ? 1 : 0;
            const size_t length =
                e <= 0 ? minus + 2 + size_t(-e + n) : (e >= n ? minus + size_t(e) + 2 : minus + size_t(n) + 1);
            if (length > room)
                return length;
            char* p = out;
            if (sign < 0)
                *p++ = '-';
            // The n digits from `to` on.
            auto digits = [pairs, count, odd, lastPair](char* to) {
                for (int32_t k = 0; k < count / 2; ++k)
                    std::memcpy(to + 2 * k, internal::kDecimalDigitPairs.fText + 2 * pairs[k], 2);
                if (odd)
                    to[count - 1] = internal::kDecimalDigitPairs.fText[2 * lastPair];
            };
            if (e <= 0) {
                p[0] = '0';
                p[1] = '.';
                for (int64_t i = 0; i < -e; ++i)
                    p[2 + i] = '0';
                digits(p + 2 - e);
            } else if (e >= n) {
                digits(p);
                for (int64_t i = n; i < e; ++i)
                    p[i] = '0';
                p[e] = '.';
                p[e + 1] = '0';
            } else {
                // The digits after the point stand one place on, each pair written where it goes: the pairs before the
                // point, then the others one place on; of a pair the point splits (an odd e), so written past the
                // point, the first digit moves back before it.
                const int32_t before = int32_t(e / 2);
                for (int32_t k = 0; k < before; ++k)
                    std::memcpy(p + 2 * k, internal::kDecimalDigitPairs.fText + 2 * pairs[k], 2);
                for (int32_t k = before; k < count / 2; ++k)
                    std::memcpy(p + 2 * k + 1, internal::kDecimalDigitPairs.fText + 2 * pairs[k], 2);
                if (odd)
                    p[count] = internal::kDecimalDigitPairs.fText[2 * lastPair];
                if (e % 2 == 1)
                    p[e - 1] = p[e];
                p[e] = '.';
            }
            return length;
        }
        return _WriteTrimmedFixedText(form, out, room);
    }

    // ---- Conversions. The integer ones truncate toward zero.

    /// True when the number is not 0.
    bool GetBoolean() const override;
    /// GetLong cut to its low 16 bits.
    int16_t GetWord() const override;
    /// The integer part, saturated to the 32-bit range.
    int32_t GetLong() const override;
    /// The integer part, saturated to the 64-bit range.
    int64_t GetLong8() const override;
    /// The nearest double, whatever the process locale; beyond the doubles' range an infinity or 0.
    double GetReal() const override;
    /// `out` takes this value's null flag, then a copy of the number.
    void GetFloat(VFloat& out) const override;
    /// Null: `out` becomes null and keeps its count. Else the integer part (GetLong8) as milliseconds, not
    /// null, dirty: the inverse of FromDuration.
    void GetDuration(VDuration& out) const override;
    /// Null: `out` becomes null and keeps its text. Else the text form.
    void GetString(VString& out) const override;
    /// The length of the text form, whatever the null flag.
    size_t GetFixedTextLength() const { return fNumber.GetFixedTextLength(); }
    /// The text form in ASCII, without a terminator, into `out`, which has room for GetFixedTextLength() bytes.
    void WriteFixedText(char* out) const { fNumber.WriteFixedText(out); }
    /// The text form in scientific notation with every digit ("1.23E+2", "-5.0E-3", "0.0E+0"), in ASCII.
    std::string GetScientificText() const { return fNumber.ToScientificText(); }
    /// out.FromFloat(this).
    void GetValue(VValueSingle& out) const override;

    /// Not null, then 1 or 0.
    void FromBoolean(bool value) override;
    void FromWord(int16_t value) override;
    void FromLong(int32_t value) override;
    void FromLong8(int64_t value) override;
    /// Not finite: null, the number unchanged. Else rounded to 15 significant digits, not null. Dirty.
    void FromReal(double value) override;
    /// The null flag of `value`, then a copy of its number.
    void FromFloat(const VFloat& value) override;
    /// FromLong8 of the duration's milliseconds.
    void FromDuration(const VDuration& value) override;
    /// A null string makes the value null (the number unchanged). Else not null, and the text read as a
    /// decimal: optional sign, digits with an optional point, optional exponent; text that does not
    /// begin with a number gives 0.
    void FromString(const VString& value) override;
    /// The other value's GetFloat into this one: a decimal gives its number and null flag; a kind
    /// without a GetFloat of its own clears the number.
    void FromValue(const VValueSingle& value) override;

    /// Against a temporary decimal filled by GetFloat of `other` (see FromValue).
    CompareResult CompareTo(const VValueSingle& other, bool diacritical) const override;

    friend bool operator==(const VFloat& a, const VFloat& b) { return a.Compare(b) == 0; }
    friend bool operator!=(const VFloat& a, const VFloat& b) { return a.Compare(b) != 0; }
    friend bool operator<(const VFloat& a, const VFloat& b) { return a.Compare(b) < 0; }
    friend bool operator<=(const VFloat& a, const VFloat& b) { return a.Compare(b) <= 0; }
    friend bool operator>(const VFloat& a, const VFloat& b) { return a.Compare(b) > 0; }
    friend bool operator>=(const VFloat& a, const VFloat& b) { return a.Compare(b) >= 0; }

    // ---- Arithmetic.

    /// this + b, this - b, this x b, exact.
    void Add(VFloat& result, const VFloat& b) const;
    void Sub(VFloat& result, const VFloat& b) const;
    void Multiply(VFloat& result, const VFloat& b) const;
    /// this / b to the larger of 30 and this number's digit count.
    void Divide(VFloat& result, const VFloat& b) const;
    /// The integer part of this / b.
    void IntegerDivide(VFloat& result, const VFloat& b) const;
    /// this - q x b, with q the integer part of this / b.
    void IntegerDivRemainder(VFloat& remainder, const VFloat& b) const;
    /// this to the power `e`, to the largest of 30, this number's and e's digit counts; integer powers
    /// are exact when they fit the digit limit.
    void Pow(VFloat& result, const VFloat& e) const;

    // The functions of this number to the larger of 30 and its digit count (radians for the circular
    // ones, natural logarithm for Log).
    void Sqrt(VFloat& result) const;
    void Cbrt(VFloat& result) const;
    void Log(VFloat& result) const;
    void Exp(VFloat& result) const;
    void Log10(VFloat& result) const;
    void Sin(VFloat& result) const;
    void Asin(VFloat& result) const;
    void Cos(VFloat& result) const;
    void Acos(VFloat& result) const;
    void Tan(VFloat& result) const;
    void Atan(VFloat& result) const;
    void Sinh(VFloat& result) const;
    void Asinh(VFloat& result) const;
    void Cosh(VFloat& result) const;
    void Acosh(VFloat& result) const;
    void Tanh(VFloat& result) const;
    void Atanh(VFloat& result) const;

    void Abs(VFloat& result) const;
    void Negate(VFloat& result) const;
    void Floor(VFloat& result) const;
    void Ceil(VFloat& result) const;
    /// This number rounded to places + 1 significant digits, halves away from zero (a negative
    /// `places` counts as 0): Round(12.345, 2) is 12.3.
    void Round(VFloat& result, int32_t places) const;
    /// Pi to 132 significant digits.
    static void Pi(VFloat& result);
    /// A pseudo-random number from 0 up to, not including, 1.
    static void Random(VFloat& result);

    /// -1, 0 or 1.
    int16_t Sign() const;
    /// The exponent of scientific notation (E - 1); 0 for 0.
    int32_t Exponent() const;
    /// N.
    int32_t SignificantDigits() const;
    /// True when the number has no fractional digit.
    bool IsInteger() const;

    static const VFloat_info sInfo;

private:
    /// WriteSmallFormFixedText of a number with a zero digit at an end, or of 0.
    static size_t _WriteTrimmedFixedText(const void* form, char* out, size_t room);
    int32_t Compare(const VFloat& other) const { return XMacDecimal::Compare(fNumber, other.fNumber); }
    /// The places of a one-operand function of this number.
    int32_t _Places() const;
    void _Apply(EDecimalFunction function, VFloat& result) const;

    XMacDecimal fNumber;
};

} // namespace corv
