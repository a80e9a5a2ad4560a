// XMacDecimal over GMP (exact integer work, division and roots) and MPFR (the transcendental functions).
#include "corvel/values/mac/XMacDecimal.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/random.h>

namespace corv {

namespace {

/// log2(10): the bits that one decimal digit needs.
constexpr double kBitsPerDigit = 3.3219280948873623;
/// Guard bits of every MPFR evaluation beyond the digits asked for.
constexpr mpfr_prec_t kGuardBits = 64;
/// Rounds of refinement of an enclosure (each doubles the precision) before its lower end is taken.
constexpr int kEnclosureRounds = 3;
/// Exponents read from text saturate here, far outside the range, so that they never overflow.
constexpr int64_t kTextExponentCap = int64_t(1) << 50;

/// Copies `n` bytes from `from`, or with `repeat` the eight bytes at `from` over and over, without a call (a copy
/// loop of unknown length becomes a call of memcpy): eight bytes at a time, the last eight overlapping those
/// before, and a run shorter than eight in two overlapping pieces.
void CopyShortRun(char* to, const char* from, int64_t n, bool repeat) {
    if (n >= 8) {
        for (int64_t k = 0; k + 8 <= n; k += 8)
            std::memcpy(to + k, repeat ? from : from + k, 8);
        std::memcpy(to + n - 8, repeat ? from : from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, repeat ? from : from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, repeat ? from : from + n - 2, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

/// An mpz_t that frees itself.
class Mpz {
public:
    Mpz() { mpz_init(fValue); }
    ~Mpz() { mpz_clear(fValue); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    operator mpz_ptr() { return fValue; }
    operator mpz_srcptr() const { return fValue; }

private:
    mpz_t fValue;
};

/// An mpfr_t that frees itself.
class Mpfr {
public:
    Mpfr() { mpfr_init2(fValue, MPFR_PREC_MIN); }
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(fValue, precision); }
    ~Mpfr() { mpfr_clear(fValue); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    /// Changes the precision; the value becomes NaN.
    void SetPrecision(mpfr_prec_t precision) { mpfr_set_prec(fValue, precision); }
    operator mpfr_ptr() { return fValue; }
    operator mpfr_srcptr() const { return fValue; }

private:
    mpfr_t fValue;
};

/// The places of a rounded operation within the limits.
int64_t ClampPlaces(int64_t places) { return std::clamp<int64_t>(places, 1, XMacDecimal::kMaxDigits); }

mpfr_prec_t BitsForDigits(int64_t digits) { return mpfr_prec_t(double(digits) * kBitsPerDigit) + 1; }

/// The exponent of the last digit: x = sign x d1...dN x 10^q.
int64_t LastDigitExponent(const XMacDecimal& x) { return int64_t(x.GetExponent()) - x.GetDigitCount(); }

void PowerOfTen(mpz_ptr out, int64_t k) { mpz_ui_pow_ui(out, 10, static_cast<unsigned long>(k)); }

/// The signed integer d1...dN of x (or its magnitude).
void SignificandOf(const XMacDecimal& x, mpz_ptr out, bool magnitude = false) {
    mpz_set_str(out, x.GetDigits().c_str(), 10);
    if (!magnitude && x.GetSign() < 0)
        mpz_neg(out, out);
}

/// Sets x and y to the signed significands of a and b aligned on the smaller of their last-digit exponents,
/// which is returned: a = x x 10^q, b = y x 10^q. Within the limits the alignment adds at most about three
/// hundred thousand digits.
int64_t Align(const XMacDecimal& a, const XMacDecimal& b, mpz_ptr x, mpz_ptr y) {
    const int64_t qa = LastDigitExponent(a);
    const int64_t qb = LastDigitExponent(b);
    const int64_t q = std::min(qa, qb);
    Mpz scale;
    SignificandOf(a, x);
    SignificandOf(b, y);
    if (qa > q) {
        PowerOfTen(scale, qa - q);
        mpz_mul(x, x, scale);
    }
    if (qb > q) {
        PowerOfTen(scale, qb - q);
        mpz_mul(y, y, scale);
    }
    return q;
}

/// The decimal digits of |z|.
std::string DigitsOf(mpz_srcptr z) {
    std::string text(mpz_sizeinbase(z, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, z);
    text.resize(std::strlen(text.c_str()));
    if (!text.empty() && text[0] == '-')
        text.erase(0, 1);
    return text;
}

/// Rounds |digits| (the digits of 0.digits x 10^exponent) to `places` digits, halves away from zero.
void RoundDigits(std::string& digits, int64_t& exponent, int64_t places) {
    if (int64_t(digits.size()) <= places)
        return;
    const bool up = digits[size_t(places)] >= '5';
    digits.resize(size_t(places));
    if (!up)
        return;
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Every digit was 9: the carry makes a new leading 1.
    digits.insert(digits.begin(), '1');
    ++exponent;
}

/// out = z x 10^q.
bool AssignInteger(XMacDecimal& out, mpz_srcptr z, int64_t q) {
    const std::string digits = DigitsOf(z);
    return out.SetFields(mpz_sgn(z), q + int64_t(digits.size()), digits);
}

/// out = z x 10^q rounded to `places` digits.
bool AssignRoundedInteger(XMacDecimal& out, mpz_srcptr z, int64_t q, int64_t places, int32_t sign) {
    std::string digits = DigitsOf(z);
    int64_t exponent = q + int64_t(digits.size());
    RoundDigits(digits, exponent, places);
    return out.SetFields(mpz_sgn(z) == 0 ? 0 : sign, exponent, digits);
}

/// The integer next to x in the direction of `divide` (mpz_fdiv_q toward minus infinity, mpz_cdiv_q toward
/// plus infinity).
bool IntegerPart(const XMacDecimal& x, void (*divide)(mpz_ptr, mpz_srcptr, mpz_srcptr), XMacDecimal& result) {
    if (x.IsInteger()) {
        result = x;
        return true;
    }
    Mpz z;
    Mpz scale;
    SignificandOf(x, z);
    PowerOfTen(scale, -LastDigitExponent(x));
    divide(z, z, scale);
    return AssignInteger(result, z, 0);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// Appends the decimal text of `value` (int64 text fits 20 characters).
void AppendInteger(std::string& text, int64_t value) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, r.ptr);
}

// ---- MPFR

/// Sets `out` (at its precision) to x rounded toward `rnd`; answers whether that was exact.
bool ToMpfr(const XMacDecimal& x, mpfr_ptr out, mpfr_rnd_t rnd) {
    if (x.IsZero()) {
        mpfr_set_zero(out, 1);
        return true;
    }
    // An integer significand and an exponent: no decimal point, so the locale plays no part.
    std::string text;
    text.reserve(x.GetDigits().size() + 24);
    if (x.GetSign() < 0)
        text.push_back('-');
    text.append(x.GetDigits());
    text.push_back('e');
    AppendInteger(text, LastDigitExponent(x));
    return mpfr_strtofr(out, text.c_str(), nullptr, 10, rnd) == 0;
}

/// out = y rounded to `places` digits; false (and 0) for a NaN, an infinity or an exponent out of range.
bool FromMpfr(mpfr_srcptr y, int64_t places, XMacDecimal& out) {
    if (mpfr_nan_p(y) || mpfr_inf_p(y)) {
        out = XMacDecimal();
        return false;
    }
    if (mpfr_zero_p(y)) {
        out = XMacDecimal();
        return true;
    }
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, 10, size_t(std::max<int64_t>(places, 2)), y, MPFR_RNDN);
    if (text == nullptr) {
        out = XMacDecimal();
        return false;
    }
    std::string digits(text);
    mpfr_free_str(text);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.erase(0, 1);
    int64_t e = int64_t(exponent);
    RoundDigits(digits, e, places);
    return out.SetFields(negative ? -1 : 1, e, digits);
}

/// The result of `evaluate` over the inputs to `places` digits, from an enclosure: each input is taken
/// rounded down and up, the function is evaluated at every corner rounded down and up, and the smallest
/// and largest results must round to the same decimal. Otherwise the precision doubles; after the last
/// round the lower end is taken. A NaN or an infinity anywhere is a domain error.
template <class EVALUATE>
bool Enclose(const XMacDecimal* const* inputs, int count, int64_t places, mpfr_prec_t precision, EVALUATE evaluate,
             XMacDecimal& result) {
    Mpfr low[2];
    Mpfr high[2];
    bool exact[2] = {true, true};
    Mpfr value;
    Mpfr smallest;
    Mpfr largest;
    XMacDecimal lower;
    XMacDecimal upper;
    bool ok = false;
    for (int round = 0; round < kEnclosureRounds; ++round, precision *= 2) {
        for (int i = 0; i < count; ++i) {
            low[i].SetPrecision(precision);
            high[i].SetPrecision(precision);
            exact[i] = ToMpfr(*inputs[i], low[i], MPFR_RNDD);
            ToMpfr(*inputs[i], high[i], MPFR_RNDU);
        }
        value.SetPrecision(precision);
        smallest.SetPrecision(precision);
        largest.SetPrecision(precision);
        bool first = true;
        bool domainError = false;
        for (int corner = 0; corner < (1 << count) && !domainError; ++corner) {
            mpfr_srcptr args[2] = {nullptr, nullptr};
            bool skip = false;
            for (int i = 0; i < count; ++i) {
                const bool useHigh = (corner >> i) & 1;
                skip = skip || (useHigh && exact[i]);
                args[i] = useHigh ? static_cast<mpfr_srcptr>(high[i]) : static_cast<mpfr_srcptr>(low[i]);
            }
            if (skip)
                continue;
            for (mpfr_rnd_t rnd : {MPFR_RNDD, MPFR_RNDU}) {
                evaluate(value, args, rnd);
                if (mpfr_nan_p(value) || mpfr_inf_p(value)) {
                    domainError = true;
                    break;
                }
                if (first || mpfr_less_p(value, smallest))
                    mpfr_set(smallest, value, MPFR_RNDD);
                if (first || mpfr_greater_p(value, largest))
                    mpfr_set(largest, value, MPFR_RNDU);
                first = false;
            }
        }
        if (domainError) {
            ok = false;
            lower = XMacDecimal();
            break;
        }
        const bool lowerOK = FromMpfr(smallest, places, lower);
        const bool upperOK = FromMpfr(largest, places, upper);
        ok = lowerOK && upperOK;
        if (!ok) {
            // An end outside the exponent range: an overflow or an underflow.
            lower = XMacDecimal();
            break;
        }
        if (lower == upper)
            break;
    }
    result = lower;
    // The constants and pools that MPFR keeps per thread are not kept between calls: no thread leaves
    // memory behind, and no state outlives an operation.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    return ok;
}

/// The precision of an evaluation to `places` digits whose argument has the exponent `exponent`: a large
/// argument needs its integer digits as well (the periodic functions reduce it, exp scales with it).
mpfr_prec_t EvaluationBits(int64_t places, int32_t exponent) {
    return BitsForDigits(places) + kGuardBits + (exponent > 0 ? BitsForDigits(exponent) : 0);
}

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

MpfrUnary MpfrFunctionOf(EDecimalFunction function) {
    switch (function) {
    case EDecimalFunction::eLog:
        return mpfr_log;
    case EDecimalFunction::eExp:
        return mpfr_exp;
    case EDecimalFunction::eLog10:
        return mpfr_log10;
    case EDecimalFunction::eSin:
        return mpfr_sin;
    case EDecimalFunction::eAsin:
        return mpfr_asin;
    case EDecimalFunction::eCos:
        return mpfr_cos;
    case EDecimalFunction::eAcos:
        return mpfr_acos;
    case EDecimalFunction::eTan:
        return mpfr_tan;
    case EDecimalFunction::eAtan:
        return mpfr_atan;
    case EDecimalFunction::eSinh:
        return mpfr_sinh;
    case EDecimalFunction::eAsinh:
        return mpfr_asinh;
    case EDecimalFunction::eCosh:
        return mpfr_cosh;
    case EDecimalFunction::eAcosh:
        return mpfr_acosh;
    case EDecimalFunction::eTanh:
        return mpfr_tanh;
    case EDecimalFunction::eAtanh:
        return mpfr_atanh;
    case EDecimalFunction::eSqrt:
    case EDecimalFunction::eCbrt:
        break;
    }
    return nullptr;
}

/// The `degree`-th root of x (degree 2 or 3) to `places` digits, from the integer root of x's
/// significand scaled by a power of ten that keeps the degree's alignment.
bool Root(const XMacDecimal& x, unsigned degree, int64_t places, XMacDecimal& result) {
    if (x.IsZero()) {
        result = XMacDecimal();
        return true;
    }
    if (x.GetSign() < 0 && degree % 2 == 0) {
        result = XMacDecimal();
        return false;
    }
    const int64_t q = LastDigitExponent(x);
    const int64_t d = int64_t(degree);
    // The root must have at least places + 1 digits, so that the digit after the last kept one is exact.
    int64_t shift = std::max<int64_t>(0, d * (places + 1) - x.GetDigitCount());
    while (((q - shift) % d + d) % d != 0)
        ++shift;
    Mpz scaled;
    Mpz scale;
    SignificandOf(x, scaled, true);
    PowerOfTen(scale, shift);
    mpz_mul(scaled, scaled, scale);
    // The integer root truncates, so its digits are the leading digits of the exact root.
    mpz_root(scaled, scaled, degree);
    return AssignRoundedInteger(result, scaled, (q - shift) / d, places, x.GetSign());
}

/// The number 1.
const XMacDecimal& One() {
    static const XMacDecimal sOne(1);
    return sOne;
}

} // namespace

// ---- Fields and normalisation

void XMacDecimal::_SetZero() {
    fSign = 0;
    fExponent = 0;
    fDigits.assign(1, '0');
}

bool XMacDecimal::_Assign(int32_t sign, int64_t exponent, std::string digits) {
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        _SetZero();
        return true;
    }
    digits.erase(0, first);
    exponent -= int64_t(first);
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.size() > size_t(kMaxDigits)) {
        RoundDigits(digits, exponent, kMaxDigits);
        digits.erase(digits.find_last_not_of('0') + 1);
    }
    if (exponent > kMaxExponent || exponent < -kMaxExponent) {
        _SetZero();
        return false;
    }
    fSign = int8_t(sign < 0 ? -1 : 1);
    fExponent = int32_t(exponent);
    fDigits = std::move(digits);
    return true;
}

bool XMacDecimal::SetFields(int32_t sign, int64_t exponent, std::string_view digits) {
    // The digits are checked in one pass without branches; the zeros around them are then skipped from
    // either end, which usually stops at once.
    bool valid = true;
    for (const char c : digits)
        valid &= IsDigit(c);
    if (!valid) {
        _SetZero();
        return false;
    }
    size_t first = 0;
    const std::string_view kept = TrimmedDigits(digits, &first);
    const bool allZero = kept.empty();
    if (digits.empty() || sign < -1 || sign > 1 || (sign == 0) != allZero) {
        _SetZero();
        return false;
    }
    if (allZero) {
        _SetZero();
        return true;
    }
    // The zeros around the digits are left out before anything is copied; a number within the digit limit is stored as
    // it is, the others are rounded by _Assign.
    exponent -= int64_t(first);
    if (kept.size() > size_t(kMaxDigits))
        return _Assign(sign, exponent, std::string(kept));
    if (exponent > kMaxExponent || exponent < -kMaxExponent) {
        _SetZero();
        return false;
    }
    fSign = int8_t(sign < 0 ? -1 : 1);
    fExponent = int32_t(exponent);
    // A value read into again usually has room for the new digits in the string it holds.
    if (kept.size() <= fDigits.size()) {
        std::memmove(fDigits.data(), kept.data(), kept.size());
        fDigits.resize(kept.size());
    } else {
        fDigits.assign(kept.data(), kept.size());
    }
    return true;
}

// ---- Conversions

void XMacDecimal::SetLong(int64_t value) {
    std::string text;
    AppendInteger(text, value);
    const bool negative = value < 0;
    if (negative)
        text.erase(0, 1);
    const int64_t exponent = int64_t(text.size());
    _Assign(negative ? -1 : 1, exponent, std::move(text));
}

bool XMacDecimal::SetDouble(double value) {
    if (!std::isfinite(value)) {
        _SetZero();
        return false;
    }
    // 15 significant digits in scientific notation take at most 23 characters ("-d.dddddddddddddde-308").
    char buffer[32];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    return SetText(std::string_view(buffer, size_t(r.ptr - buffer)));
}

bool XMacDecimal::SetText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    int32_t sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    std::string digits;
    int64_t integerDigits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            digits.push_back(text[i]);
            if (!seenPoint)
                ++integerDigits;
        } else if (text[i] == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (digits.empty()) {
        _SetZero();
        return false;
    }
    int64_t scale = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negative = text[j] == '-';
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                scale = std::min(kTextExponentCap, scale * 10 + (text[j] - '0'));
            if (negative)
                scale = -scale;
            i = j;
        }
    }
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const bool whole = i == text.size();
    return _Assign(sign, integerDigits + scale, std::move(digits)) && whole;
}

std::string XMacDecimal::ToFixedText() const {
    std::string text(GetFixedTextLength(), '\0');
    WriteFixedText(text.data());
    return text;
}

size_t XMacDecimal::GetFixedTextLength() const { return FixedTextLength(_Fields()); }

void XMacDecimal::WriteFixedText(char* out) const { WriteFixedText(_Fields(), out); }

void XMacDecimal::WriteFixedText(const Fields& fields, char* out) {
    if (fields.fSign == 0) {
        std::memcpy(out, "0.0", 3);
        return;
    }
    const auto n = int64_t(fields.fDigits.size());
    const int64_t e = fields.fExponent;
    const char* digits = fields.fDigits.data();
    // The texts are a few bytes long: their pieces are copied without calls.
    auto copy = [&out](const char* from, int64_t bytes) {
        CopyShortRun(out, from, bytes, false);
        out += bytes;
    };
    auto zeros = [&out](int64_t bytes) {
        CopyShortRun(out, "00000000", bytes, true);
        out += bytes;
    };
    if (fields.fSign < 0)
        *out++ = '-';
    if (e <= 0) {
        *out++ = '0';
        *out++ = '.';
        zeros(-e);
        copy(digits, n);
    } else if (e >= n) {
        copy(digits, n);
        zeros(e - n);
        *out++ = '.';
        *out++ = '0';
    } else {
        copy(digits, e);
        *out++ = '.';
        copy(digits + e, n - e);
    }
}

std::string XMacDecimal::ToScientificText() const {
    std::string text;
    text.reserve(fDigits.size() + 16);
    if (fSign < 0)
        text.push_back('-');
    text.push_back(fDigits[0]);
    text.push_back('.');
    if (fDigits.size() > 1)
        text.append(fDigits, 1, std::string::npos);
    else
        text.push_back('0');
    const int64_t scientific = IsZero() ? 0 : int64_t(fExponent) - 1;
    text.push_back('E');
    text.push_back(scientific < 0 ? '-' : '+');
    AppendInteger(text, scientific < 0 ? -scientific : scientific);
    return text;
}

std::string XMacDecimal::ToIntegerText() const {
    if (IsZero() || fExponent <= 0)
        return "0";
    const size_t n = fDigits.size();
    const size_t e = size_t(fExponent);
    std::string text;
    text.reserve(e + 1);
    if (fSign < 0)
        text.push_back('-');
    text.append(fDigits, 0, std::min(e, n));
    if (e > n)
        text.append(e - n, '0');
    return text;
}

int32_t XMacDecimal::Compare(const XMacDecimal& a, const XMacDecimal& b) {
    if (a.fSign != b.fSign)
        return a.fSign < b.fSign ? -1 : 1;
    if (a.fSign == 0)
        return 0;
    int32_t magnitude = 0;
    if (a.fExponent != b.fExponent) {
        magnitude = a.fExponent > b.fExponent ? 1 : -1;
    } else {
        // Normalised digits: a shorter run that is a prefix of the other is the smaller number.
        const int c = a.fDigits.compare(b.fDigits);
        magnitude = c == 0 ? 0 : (c > 0 ? 1 : -1);
    }
    return a.fSign > 0 ? magnitude : -magnitude;
}

// ---- Exact arithmetic

bool XMacDecimal::Add(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result) {
    if (b.IsZero()) {
        result = a;
        return true;
    }
    if (a.IsZero()) {
        result = b;
        return true;
    }
    Mpz x;
    Mpz y;
    const int64_t q = Align(a, b, x, y);
    mpz_add(x, x, y);
    return AssignInteger(result, x, q);
}

bool XMacDecimal::Subtract(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result) {
    XMacDecimal negated;
    Negate(b, negated);
    return Add(a, negated, result);
}

bool XMacDecimal::Multiply(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result) {
    if (a.IsZero() || b.IsZero()) {
        result._SetZero();
        return true;
    }
    Mpz x;
    Mpz y;
    SignificandOf(a, x);
    SignificandOf(b, y);
    mpz_mul(x, x, y);
    return AssignInteger(result, x, LastDigitExponent(a) + LastDigitExponent(b));
}

bool XMacDecimal::Divide(const XMacDecimal& a, const XMacDecimal& b, int32_t places, XMacDecimal& result) {
    if (b.IsZero()) {
        result._SetZero();
        return false;
    }
    if (a.IsZero()) {
        result._SetZero();
        return true;
    }
    const int64_t p = ClampPlaces(places);
    // Scaled so that the integer quotient has places + 1 or places + 2 digits: the digit after the last
    // kept one is then exact, which is all that rounding halves away from zero needs.
    const int64_t shift = p - a.GetDigitCount() + b.GetDigitCount() + 1;
    Mpz x;
    Mpz y;
    Mpz scale;
    SignificandOf(a, x, true);
    SignificandOf(b, y, true);
    if (shift >= 0) {
        PowerOfTen(scale, shift);
        mpz_mul(x, x, scale);
    } else {
        PowerOfTen(scale, -shift);
        mpz_mul(y, y, scale);
    }
    mpz_tdiv_q(x, x, y);
    return AssignRoundedInteger(result, x, LastDigitExponent(a) - LastDigitExponent(b) - shift, p, a.fSign * b.fSign);
}

bool XMacDecimal::IntegerDivide(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& result) {
    if (b.IsZero()) {
        result._SetZero();
        return false;
    }
    if (a.IsZero() || a.fExponent < b.fExponent) {
        // |a| < |b|: the quotient is 0.
        result._SetZero();
        return true;
    }
    Mpz x;
    Mpz y;
    // The common scale cancels in the quotient.
    Align(a, b, x, y);
    mpz_tdiv_q(x, x, y);
    return AssignInteger(result, x, 0);
}

bool XMacDecimal::IntegerDivRemainder(const XMacDecimal& a, const XMacDecimal& b, XMacDecimal& remainder) {
    if (b.IsZero()) {
        remainder._SetZero();
        return false;
    }
    if (a.IsZero() || a.fExponent < b.fExponent) {
        // |a| < |b|: the quotient is 0 and the remainder a itself.
        remainder = a;
        return true;
    }
    Mpz x;
    Mpz y;
    const int64_t q = Align(a, b, x, y);
    // Truncating division: the remainder has the sign of a.
    mpz_tdiv_r(x, x, y);
    return AssignInteger(remainder, x, q);
}

bool XMacDecimal::Pow(const XMacDecimal& a, const XMacDecimal& e, int32_t places, XMacDecimal& result) {
    const int64_t p = ClampPlaces(places);
    if (e.IsZero()) {
        result = One();
        return true;
    }
    if (a.IsZero()) {
        // 0 to a positive power is 0; to a negative one it has no value.
        result._SetZero();
        return e.fSign > 0;
    }
    if (e.IsInteger() && e.fExponent <= 18) {
        const std::string text = e.ToIntegerText();
        int64_t n = 0;
        std::from_chars(text.data(), text.data() + text.size(), n);
        const uint64_t magnitude = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
        if (magnitude <= uint64_t(kMaxDigits) && uint64_t(a.GetDigitCount()) * magnitude <= uint64_t(kMaxDigits)) {
            Mpz x;
            SignificandOf(a, x);
            mpz_pow_ui(x, x, static_cast<unsigned long>(magnitude));
            XMacDecimal power;
            if (!AssignInteger(power, x, LastDigitExponent(a) * int64_t(magnitude))) {
                result._SetZero();
                return false;
            }
            if (n > 0) {
                result = std::move(power);
                return true;
            }
            return Divide(One(), power, int32_t(p), result);
        }
    }
    const XMacDecimal* inputs[2] = {&a, &e};
    return Enclose(
        inputs, 2, p, EvaluationBits(p, std::max(a.fExponent, e.fExponent)),
        [](mpfr_ptr out, const mpfr_srcptr* args, mpfr_rnd_t rnd) { mpfr_pow(out, args[0], args[1], rnd); }, result);
}

bool XMacDecimal::Apply(EDecimalFunction function, const XMacDecimal& x, int32_t places, XMacDecimal& result) {
    const int64_t p = ClampPlaces(places);
    if (function == EDecimalFunction::eSqrt)
        return Root(x, 2, p, result);
    if (function == EDecimalFunction::eCbrt)
        return Root(x, 3, p, result);
    const MpfrUnary f = MpfrFunctionOf(function);
    if (f == nullptr) {
        result._SetZero();
        return false;
    }
    const XMacDecimal* inputs[1] = {&x};
    return Enclose(
        inputs, 1, p, EvaluationBits(p, x.fExponent),
        [f](mpfr_ptr out, const mpfr_srcptr* args, mpfr_rnd_t rnd) { f(out, args[0], rnd); }, result);
}

void XMacDecimal::Round(const XMacDecimal& x, int64_t places, XMacDecimal& result) {
    std::string digits = x.fDigits;
    int64_t exponent = x.fExponent;
    RoundDigits(digits, exponent, std::max<int64_t>(places, 1));
    // A carry at the top of the exponent range leaves the range: the result is then 0.
    if (!result._Assign(x.fSign, exponent, std::move(digits)))
        result._SetZero();
}

bool XMacDecimal::Floor(const XMacDecimal& x, XMacDecimal& result) { return IntegerPart(x, mpz_fdiv_q, result); }

bool XMacDecimal::Ceil(const XMacDecimal& x, XMacDecimal& result) { return IntegerPart(x, mpz_cdiv_q, result); }

void XMacDecimal::Abs(const XMacDecimal& x, XMacDecimal& result) {
    result = x;
    if (result.fSign < 0)
        result.fSign = 1;
}

void XMacDecimal::Negate(const XMacDecimal& x, XMacDecimal& result) {
    result = x;
    result.fSign = int8_t(-result.fSign);
}

// ---- Constants and random numbers

const XMacDecimal& XMacDecimal::Pi() {
    static const XMacDecimal sPi = [] {
        constexpr int64_t kDigits = 132;
        Mpfr pi(BitsForDigits(kDigits) + kGuardBits);
        mpfr_const_pi(pi, MPFR_RNDN);
        XMacDecimal value;
        FromMpfr(pi, kDigits, value);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        return value;
    }();
    return sPi;
}

bool XMacDecimal::Random(XMacDecimal& result) {
    using U128 = unsigned __int128;
    constexpr int kDigits = 30;
    U128 range = 1;
    for (int i = 0; i < kDigits; ++i)
        range *= 10;
    // The largest multiple of the range below 2^128: draws at or above it are drawn again, so every
    // 30-digit run is equally likely.
    const U128 limit = ~U128(0) - (~U128(0) % range) - 1;
    U128 draw = 0;
    do {
        size_t filled = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&draw);
        while (filled < sizeof draw) {
            const ssize_t got = getrandom(bytes + filled, sizeof draw - filled, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                result._SetZero();
                return false;
            }
            filled += size_t(got);
        }
    } while (draw > limit);
    draw %= range;
    std::string digits(kDigits, '0');
    for (int i = kDigits; i-- > 0; draw /= 10)
        digits[size_t(i)] = char('0' + int(draw % 10));
    return result._Assign(1, 0, std::move(digits));
}

} // namespace corv
