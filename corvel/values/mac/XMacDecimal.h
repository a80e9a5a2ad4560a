// XMacDecimal: the decimal number behind VFloat, with its exact and rounded arithmetic over GMP and MPFR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corv {

/// The one-operand functions of XMacDecimal::Apply.
enum class EDecimalFunction : int32_t {
    eSqrt,
    eCbrt,
    /// Natural logarithm.
    eLog,
    eExp,
    eLog10,
    // The circular functions work in radians.
    eSin,
    eAsin,
    eCos,
    eAcos,
    eTan,
    eAtan,
    eSinh,
    eAsinh,
    eCosh,
    eAcosh,
    eTanh,
    eAtanh,
};

/// A decimal number sign x 0.d1d2...dN x 10^E, always normalised: a non-zero number has d1 != 0 and no
/// trailing zero digit; zero has sign 0, E = 0 and the single digit 0.
///
/// Limits: at most kMaxDigits significant digits and |E| <= kMaxExponent. A result with more digits is
/// rounded to kMaxDigits (halves away from zero); a result whose exponent falls outside the range is
/// refused. Every operation that can fail answers false and leaves 0 in its result: a refused exponent,
/// a domain error (division by zero, the logarithm of a number not above 0, the arc sine of a number
/// beyond 1...), text that is not a number. Nothing raises an error, allocates beyond what the limits
/// allow, or loops without bound.
///
/// Exact: the conversions from integers and text, Add, Subtract, Multiply, IntegerDivide,
/// IntegerDivRemainder, Floor, Ceil, Abs, Negate, and integer powers within the digit limit.
/// Rounded to a number of significant digits `places` (clamped to 1 ... kMaxDigits), halves away
/// from zero: Divide, Round, Sqrt and Cbrt exactly so; the other functions and the powers that are
/// not exact are rounded from an enclosure of the exact result, which is refined until its two ends
/// round alike (correct but for a result that lies exactly on a half).
///
/// Results may be one of the operands. A number is a plain value: copy it freely; it is used by one
/// thread at a time, and the operations keep no shared state but the cached pi.
class XMacDecimal {
public:
    static constexpr int32_t kMaxDigits = 100000;
    static constexpr int32_t kMaxExponent = 100000;

    /// Zero.
    XMacDecimal() = default;
    explicit XMacDecimal(int64_t value) { SetLong(value); }

    // ---- The fields.

    /// -1, 0 or 1.
    int8_t GetSign() const { return fSign; }
    /// E of sign x 0.d1...dN x 10^E.
    int32_t GetExponent() const { return fExponent; }
    /// N, at least 1.
    int32_t GetDigitCount() const { return int32_t(fDigits.size()); }
    /// d1...dN as the characters '0' to '9'.
    const std::string& GetDigits() const { return fDigits; }
    bool IsZero() const { return fSign == 0; }
    /// True when the number has no fractional digit (zero included).
    bool IsInteger() const { return fSign == 0 || fExponent >= GetDigitCount(); }

    /// Sets sign x 0.digits x 10^exponent. `digits` holds only '0' to '9' (at least one); leading and
    /// trailing zeros are allowed and normalised away. False (and 0) when a character is not a digit,
    /// when the sign is not -1, 0 or 1 or does not agree with the digits (0 exactly when every digit is
    /// 0), or when the normalised exponent is out of range.
    bool SetFields(int32_t sign, int64_t exponent, std::string_view digits);
    /// A number as sign x 0.digits x 10^exponent with no zero around its digits, as SetFields stores it; 0 has
    /// the sign 0 and no digit.
    struct Fields {
        int8_t fSign = 0;
        int64_t fExponent = 0;
        std::string_view fDigits;
    };
    /// `digits` without the zeros around them, as SetFields keeps them, and in `outLeading` how many zeros came
    /// before the first other digit; empty, every digit counted as leading, when all are zeros.
    static std::string_view TrimmedDigits(std::string_view digits, size_t* outLeading) {
        size_t first = 0;
        while (first < digits.size() && digits[first] == '0')
            ++first;
        size_t last = digits.size();
        while (last > first && digits[last - 1] == '0')
            --last;
        *outLeading = first;
        return digits.substr(first, last - first);
    }

    // ---- Conversions.

    void SetLong(int64_t value);
    /// The double rounded to 15 significant digits; false (and 0) for a NaN or an infinity.
    bool SetDouble(double value);
    /// Reads decimal text: blanks, an optional sign, digits with an optional '.', an optional exponent
    /// ('e' or 'E', an optional sign, digits). What follows the number is not read. False when the
    /// text does not begin with a number (the number is then 0), when more than blanks follow it (the
    /// number is kept), or when its exponent is out of range (0). Locale-independent.
    bool SetText(std::string_view text);

    /// Plain notation with every digit, a '-' before a negative number, no exponent, and always a
    /// point followed by at least one digit: "123.0", "0.001", "-12.5", "0.0".
    std::string ToFixedText() const;
    /// The length of ToFixedText's text.
    size_t GetFixedTextLength() const;
    /// ToFixedText's text, without a terminator, into `out`, which has room for GetFixedTextLength() bytes.
    void WriteFixedText(char* out) const;
    /// The same two for a number given by its fields.
    static size_t FixedTextLength(const Fields& fields) {
        if (fields.fSign == 0)
            return 3;
        const size_t n = fields.fDigits.size();
        const int64_t e = fields.fExponent;
        const size_t sign = fields.fSign < 0 ? 1 : 0;
        if (e <= 0)
            return sign + 2 + size_t(-e) + n;
        if (e >= int64_t(n))
            return sign + size_t(e) + 2;
        return sign + n + 1;
    }
    static void WriteFixedText(const Fields& fields, char* out);
    /// Scientific notation with every digit: "1.23E+2", "-5.0E-3", "0.0E+0". Locale-independent.
    std::string ToScientificText() const;
    /// The integer part, truncated toward zero: "12", "-2", "0".
    std::string ToIntegerText() const;

    /// -1, 0 or 1 by numeric order.
    static int32_t Compare(const XMacDecimal& a, const XMacDecimal& b);

    // ---- Arithmetic. `result` may be an operand.

    static bool Add(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result);
    static bool Subtract(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result);
    static bool Multiply(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result);
    /// a / b to `places` significant digits.
    static bool Divide(const XMacDecimal& a, const XMacDecimal& b, int32_t places, XMacDecimal& result);
    /// The integer part of a / b (truncated toward zero).
    static bool IntegerDivide(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result);
    /// a - q x b with q the integer part of a / b: the sign of a, smaller than b in magnitude.
    static bool IntegerDivRemainder(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& remainder);
    /// a to the power e. An integer e is exact when the result fits the digit limit (e < 0: 1 / a^-e to
    /// `places` digits); otherwise to `places` digits. 0^0 is 1; 0 to a negative power and a negative
    /// number to a power that is not an integer are domain errors.
    static bool Pow(const XMacDecimal& a, const XMacDecimal& e, int32_t places, XMacDecimal& result);
    /// The function of x to `places` significant digits.
    static bool Apply(EDecimalFunction function, const XMacDecimal& x, int32_t places, XMacDecimal& result);

    /// x rounded to `places` significant digits (at least 1), halves away from zero.
    static void Round(const XMacDecimal& x, int64_t places, XMacDecimal& result);
    /// The largest integer not above x, the smallest not below it.
    static bool Floor(const XMacDecimal& x, XMacDecimal& result);
    static bool Ceil(const XMacDecimal& x, XMacDecimal& result);
    static void Abs(const XMacDecimal& x, XMacDecimal& result);
    static void Negate(const XMacDecimal& x, XMacDecimal& result);

    /// Pi to 132 significant digits.
    static const XMacDecimal& Pi();
    /// A number of up to 30 digits drawn uniformly from [0, 1) with the system's random source; false
    /// (and 0) when that source fails.
    static bool Random(XMacDecimal& result);

    friend bool operator==(const XMacDecimal& a, const XMacDecimal& b) {
        return a.fSign == b.fSign && a.fExponent == b.fExponent && a.fDigits == b.fDigits;
    }
    friend bool operator!=(const XMacDecimal& a, const XMacDecimal& b) { return !(a == b); }

private:
    /// Stores sign x 0.digits x 10^exponent from any run of digits: normalises, rounds to kMaxDigits and
    /// checks the exponent. False (and 0) when the exponent is out of range. Requires: `digits` holds
    /// only '0' to '9'; sign is -1 or 1 (ignored when every digit is 0).
    bool _Assign(int32_t sign, int64_t exponent, std::string digits);
    void _SetZero();
    Fields _Fields() const {
        return Fields{fSign, fExponent, IsZero() ? std::string_view() : std::string_view(fDigits)};
    }

    int8_t fSign = 0;
    int32_t fExponent = 0;
    std::string fDigits = "0";
};

} // namespace corv
