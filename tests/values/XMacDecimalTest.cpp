// Tests of the decimal layer: normalised fields, text in and out, exact and rounded arithmetic, the functions
// against independently computed values, domain errors and the limits.
#include "corvel/values/mac/XMacDecimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace corv {
namespace {

/// The number of `text`, which must read whole.
XMacDecimal D(const std::string& text) {
    // The check does not stop the test, because a helper that returns a value can't use the ASSERT
    // forms. After a failed read the caller goes on with whatever SetText left.
    XMacDecimal x;
    EXPECT_TRUE(x.SetText(text)) << text;
    return x;
}

/// Expects `x` to be the number of `expected` (compared as numbers, so "0.50" is 0.5).
void ExpectNumber(const XMacDecimal& x, const std::string& expected) {
    // Checks Compare and the equality operator separately, because both must agree that two
    // numbers are the same however their texts were written.
    EXPECT_EQ(XMacDecimal::Compare(x, D(expected)), 0) << x.ToFixedText() << " is not " << expected;
    EXPECT_EQ(x, D(expected));
}

// ---- Fields and text

struct TextCase {
    const char* name;
    const char* text;
    // What SetText returns: true only if the entire text was used. A false result may still come
    // with a number, read from the front part.
    bool whole;
    int sign;
    // The number is 0.digits times ten to this power. So 123 has exponent 3 (0.123 * 10^3), and
    // 0.005 has exponent -2 (0.5 * 10^-2).
    int exponent;
    const char* digits;
};

TEST(XMacDecimalTest, TextIsReadIntoNormalisedFields) {
    // Normalised digits have no zeros at either end, and zero has one form only, with sign 0,
    // exponent 0 and the digit 0. The exponent written in the text is one less than the stored one
    // for a single digit: 1e-100001 is stored with -100000, the lowest accepted, while 1e100000
    // would need 100001 and is refused.
    const TextCase cases[] = {
        {"integer", "123", true, 1, 3, "123"},
        {"small fraction", "0.005", true, 1, -2, "5"},
        {"negative", "-12.5", true, -1, 2, "125"},
        {"zero", "0", true, 0, 0, "0"},
        {"negative zero", "-0.000", true, 0, 0, "0"},
        {"zeros around", "007.100", true, 1, 1, "71"},
        {"blanks, plus and exponent", "  +1.50e2 ", true, 1, 3, "15"},
        {"negative exponent", "25E-3", true, 1, -1, "25"},
        {"point first", ".5", true, 1, 0, "5"},
        {"point last", "5.", true, 1, 1, "5"},
        {"exponent without digits is not read", "1e", false, 1, 1, "1"},
        {"trailing text is not read", "1.5abc", false, 1, 1, "15"},
        {"smallest exponent", "1e-100001", true, 1, -100000, "1"},
        {"not a number", "abc", false, 0, 0, "0"},
        {"a point alone", ".", false, 0, 0, "0"},
        {"empty", "", false, 0, 0, "0"},
        {"exponent too large", "1e100000", false, 0, 0, "0"},
        {"exponent too small", "1e-100002", false, 0, 0, "0"},
        {"exponent beyond 64 bits", "1e99999999999999999999999999", false, 0, 0, "0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a number other than zero, so the rows that expect zero prove that a failed
        // read clears the old value.
        XMacDecimal x(77);
        EXPECT_EQ(x.SetText(c.text), c.whole);
        EXPECT_EQ(x.GetSign(), c.sign);
        EXPECT_EQ(x.GetExponent(), c.exponent);
        EXPECT_EQ(x.GetDigits(), c.digits);
        // The count goes by the stored digits, so zero counts as one digit.
        EXPECT_EQ(x.GetDigitCount(), int32_t(std::string(c.digits).size()));
    }
}

struct OutCase {
    const char* number;
    const char* fixed;
    const char* scientific;
    // The part before the point, cut off towards zero: -2.9 gives -2, and -0.25 gives 0 without a
    // sign.
    const char* integer;
};

TEST(XMacDecimalTest, TextFormsCarryEveryDigit) {
    // The fixed and scientific forms keep at least one digit after the point, so 100 is written as
    // 100.0 and 1.0E+2. The integer form has no point at all.
    const OutCase cases[] = {
        {"123", "123.0", "1.23E+2", "123"},    {"100", "100.0", "1.0E+2", "100"},
        {"0.001", "0.001", "1.0E-3", "0"},     {"-12.5", "-12.5", "-1.25E+1", "-12"},
        {"-0.25", "-0.25", "-2.5E-1", "0"},    {"0", "0.0", "0.0E+0", "0"},
        {"1.5e3", "1500.0", "1.5E+3", "1500"}, {"12345678901.5", "12345678901.5", "1.23456789015E+10", "12345678901"},
        {"-2.9", "-2.9", "-2.9E+0", "-2"},
    };
    for (const OutCase& c : cases) {
        SCOPED_TRACE(c.number);
        const XMacDecimal x = D(c.number);
        EXPECT_EQ(x.ToFixedText(), c.fixed);
        EXPECT_EQ(x.ToScientificText(), c.scientific);
        EXPECT_EQ(x.ToIntegerText(), c.integer);
        // The fixed and scientific texts read back as the same number.
        EXPECT_EQ(D(x.ToFixedText()), x);
        // The integer text is left out of the reading back, since it drops the fraction and can't
        // restore the number.
        EXPECT_EQ(D(x.ToScientificText()), x);
    }
}

TEST(XMacDecimalTest, FieldsAreCheckedAndNormalised) {
    struct Row {
        const char* name;
        int sign;
        // The power of ten for the digits as given. Each leading zero that is removed lowers it by
        // one, and the range is judged after that.
        int64_t exponent;
        const char* digits;
        bool ok;
        const char* number;
    };
    // In the second row 0.0012300 * 10^5 is 123: two leading zeros go, and the exponent falls from
    // 5 to 3. In the last row the given exponent is still allowed, but removing the zero takes it
    // one below the minimum, so the fields are refused. The sign must be 0 exactly when all digits
    // are zero.
    const Row rows[] = {
        {"plain", 1, 3, "123", true, "123"},
        {"leading and trailing zeros", -1, 5, "0012300", true, "-123"},
        {"zero with many digits", 0, 9, "000", true, "0"},
        {"sign out of range", 2, 1, "1", false, "0"},
        {"zero sign with a digit", 0, 1, "5", false, "0"},
        {"sign without a digit", 1, 1, "00", false, "0"},
        {"not a digit", 1, 1, "1a", false, "0"},
        {"no digit", 1, 1, "", false, "0"},
        {"exponent out of range", 1, XMacDecimal::kMaxExponent + 1, "1", false, "0"},
        {"leading zeros push the exponent out", 1, -XMacDecimal::kMaxExponent, "01", false, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts at 5 so that a refused call is seen to leave zero, not the former number.
        XMacDecimal x(5);
        EXPECT_EQ(x.SetFields(r.sign, r.exponent, r.digits), r.ok);
        ExpectNumber(x, r.number);
    }
}

TEST(XMacDecimalTest, FieldsSetAgainReplaceTheDigitsHeld) {
    // A value read into again: fewer digits than it holds, more, and a part of its own digits.
    XMacDecimal x;
    ASSERT_TRUE(x.SetFields(1, 7, "1234567"));
    ExpectNumber(x, "1234567");
    ASSERT_TRUE(x.SetFields(1, 2, "12"));
    ExpectNumber(x, "12");
    ASSERT_TRUE(x.SetFields(-1, 8, "98765432"));
    ExpectNumber(x, "-98765432");
    // The view refers to the digits that x itself supplies, so SetFields must not overwrite its
    // source before it has read it. From 98765432, three digits starting at position 2 are 765.
    ASSERT_TRUE(x.SetFields(1, 3, std::string_view(x.GetDigits()).substr(2, 3)));
    ExpectNumber(x, "765");
    // The leading zero lowers the exponent from 2 to 1 and the trailing zeros go, which leaves 0.5
    // * 10^1, that is 5.
    ASSERT_TRUE(x.SetFields(1, 2, "0500"));
    ExpectNumber(x, "5");
}

TEST(XMacDecimalTest, IntegersAndDoublesConvertExactlyOrToFifteenDigits) {
    // The smallest 64-bit integer has no positive counterpart in 64 bits, so a conversion that
    // simply negated it would overflow.
    ExpectNumber(XMacDecimal(INT64_MIN), "-9223372036854775808");
    ExpectNumber(XMacDecimal(INT64_MAX), "9223372036854775807");
    ExpectNumber(XMacDecimal(0), "0");

    struct Row {
        double value;
        const char* number;
    };
    // A double is taken at fifteen significant digits, which gives 0.1 as 0.1 and not as its long
    // binary expansion. The price is seen in 123456789012345678, which becomes 123456789012346000.
    // Negative zero becomes plain zero.
    const Row rows[] = {{0.1, "0.1"},
                        {-2.5, "-2.5"},
                        {1.0 / 3.0, "0.333333333333333"},
                        {1e300, "1e300"},
                        {-0.0, "0"},
                        {123456789012345678.0, "123456789012346000"},
                        {5e-324, "4.94065645841247e-324"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        XMacDecimal x;
        EXPECT_TRUE(x.SetDouble(r.value));
        ExpectNumber(x, r.number);
    }
    XMacDecimal x(3);
    EXPECT_FALSE(x.SetDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(x.IsZero());
    // Makes x nonzero again; otherwise the zero left by the NaN case would hide whether the
    // infinity case clears it.
    x.SetLong(3);
    EXPECT_FALSE(x.SetDouble(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(x.IsZero());
}

TEST(XMacDecimalTest, CompareFollowsNumericOrder) {
    // Strictly ascending, so the positions give the expected order. Neighbours are chosen where
    // comparing digits alone would mislead: -12.5 lies below -12.45, 0.12 is a prefix of 0.123,
    // and 11 is above 10.5 though its digits are fewer.
    const std::vector<std::string> ascending = {"-1e50", "-100", "-12.5", "-12.45", "-0.001", "0",    "1e-90", "0.001",
                                                "0.1",   "0.12", "0.123", "1",      "10",     "10.5", "11",    "1e10"};
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
            // Compare must return exactly -1, 0 or 1, not just a number of the right sign. Running
            // over all pairs also covers both operand orders and each number against itself.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(XMacDecimal::Compare(D(ascending[i]), D(ascending[j])), expected);
        }
    }
}

// ---- Exact arithmetic

TEST(XMacDecimalTest, AddSubtractAndMultiplyAreExact) {
    struct Row {
        const char* a;
        const char* b;
        const char* sum;
        const char* difference;
        const char* product;
    };
    // No places are given because nothing is rounded here: 1e20 plus 1e-20 needs 41 digits and
    // keeps them all. Results are normalised again, so 999.999 plus 0.001 carries through to a
    // plain 1000, and -5 plus 5 is the ordinary zero.
    const Row rows[] = {
        {"0.1", "0.2", "0.3", "-0.1", "0.02"},
        {"999.999", "0.001", "1000", "999.998", "0.999999"},
        {"-5", "5", "0", "-10", "-25"},
        {"1e20", "1e-20", "100000000000000000000.00000000000000000001", "99999999999999999999.99999999999999999999",
         "1"},
        {"123456789", "987654321", "1111111110", "-864197532", "121932631112635269"},
        {"1.5", "-0.02", "1.48", "1.52", "-0.03"},
        {"0", "-7.25", "-7.25", "7.25", "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " and " + r.b);
        // One object receives all three results in turn, so each operation must replace the former
        // number completely.
        XMacDecimal result;
        EXPECT_TRUE(XMacDecimal::Add(D(r.a), D(r.b), result));
        ExpectNumber(result, r.sum);
        EXPECT_TRUE(XMacDecimal::Subtract(D(r.a), D(r.b), result));
        ExpectNumber(result, r.difference);
        EXPECT_TRUE(XMacDecimal::Multiply(D(r.a), D(r.b), result));
        ExpectNumber(result, r.product);
    }
}

TEST(XMacDecimalTest, ResultMayBeAnOperand) {
    XMacDecimal x = D("2.5");
    // The same object is both operands and the result, so the operation must finish reading its
    // inputs before it writes. Every step works on the outcome of the one before: 2.5, 5, 25, 25/3
    // and then its square root.
    XMacDecimal::Add(x, x, x);
    ExpectNumber(x, "5");
    XMacDecimal::Multiply(x, x, x);
    ExpectNumber(x, "25");
    XMacDecimal::Divide(x, D("3"), 30, x);
    ExpectNumber(x, "8.33333333333333333333333333333");
    XMacDecimal::Apply(EDecimalFunction::eSqrt, x, 30, x);
    ExpectNumber(x, "2.88675134594812882254574390251");
}

// ---- Rounded operations

TEST(XMacDecimalTest, DivisionRoundsToThePlacesHalvesAwayFromZero) {
    struct Row {
        const char* a;
        const char* b;
        // The number of significant digits, not of decimals: 1/343 to 30 places has two more zeros
        // after the point, which don't count.
        int32_t places;
        const char* quotient;
    };
    // An exact half goes away from zero on both sides: 0.125 at 2 places gives 0.13, and -0.125
    // gives -0.13. Rounding may also carry into a new leading digit, as 9.99 at 2 places becomes
    // 10.
    const Row rows[] = {
        {"1", "3", 30, "0.333333333333333333333333333333"},
        {"2", "3", 30, "0.666666666666666666666666666667"},
        {"-1", "7", 30, "-0.142857142857142857142857142857"},
        {"1", "343", 30, "0.00291545189504373177842565597668"},
        {"1", "8", 30, "0.125"},
        {"10", "-4", 30, "-2.5"},
        {"1", "8", 2, "0.13"},
        {"-1", "8", 2, "-0.13"},
        {"1234567890123456789012345678901234567890", "3", 40, "411522630041152263004115226300411522630"},
        {"9.99", "1", 2, "10"},
        {"0", "3", 30, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " / " + r.b);
        XMacDecimal result;
        EXPECT_TRUE(XMacDecimal::Divide(D(r.a), D(r.b), r.places, result));
        ExpectNumber(result, r.quotient);
        // An upper bound only, because trailing zeros are dropped: 1/8 at 30 places has just the
        // three digits 125.
        EXPECT_LE(result.GetDigitCount(), r.places);
    }
}

TEST(XMacDecimalTest, IntegerDivisionTruncatesAndTheRemainderKeepsTheDividendsSign) {
    struct Row {
        const char* a;
        const char* b;
        const char* quotient;
        const char* remainder;
    };
    // Quotient and remainder fit together as a = q * b + r. For -0.5 and 0.2 the exact quotient
    // -2.5 is cut to -2, and -0.5 + 0.4 leaves -0.1. For 10 and -3 the remainder is +1, since it
    // follows the dividend and not the divisor.
    const Row rows[] = {
        {"10", "3", "3", "1"},
        {"-10", "3", "-3", "-1"},
        {"10", "-3", "-3", "1"},
        {"7.5", "2", "3", "1.5"},
        {"1", "3", "0", "1"},
        {"-0.5", "0.2", "-2", "-0.1"},
        {"1e20", "7", "14285714285714285714", "2"},
        {"12", "0.25", "48", "0"},
        {"0", "5", "0", "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " div " + r.b);
        XMacDecimal q;
        XMacDecimal rem;
        // Takes no number of places: the whole part of 1e20 / 7 comes out with all its 20 digits.
        EXPECT_TRUE(XMacDecimal::IntegerDivide(D(r.a), D(r.b), q));
        EXPECT_TRUE(XMacDecimal::IntegerDivRemainder(D(r.a), D(r.b), rem));
        ExpectNumber(q, r.quotient);
        ExpectNumber(rem, r.remainder);
    }
}

TEST(XMacDecimalTest, RoundFloorAndCeil) {
    struct Row {
        const char* x;
        // Significant digits again, used by Round only; Floor and Ceil always go to a whole
        // number.
        int64_t places;
        const char* rounded;
        const char* floor;
        const char* ceil;
    };
    // Round counts from the first nonzero digit, so 0.00049 at 1 place is 0.0005 while its floor
    // is 0. For negative numbers Floor moves away from zero: -12.35 gives -13. Zero places act
    // like one, so 7.77 becomes 8.
    const Row rows[] = {
        {"12.345", 3, "12.3", "12", "13"},  {"-12.35", 3, "-12.4", "-13", "-12"}, {"999.5", 3, "1000", "999", "1000"},
        {"2.5", 1, "3", "2", "3"},          {"-2.5", 1, "-3", "-3", "-2"},        {"3", 1, "3", "3", "3"},
        {"0.00049", 1, "0.0005", "0", "1"}, {"-0.001", 5, "-0.001", "-1", "0"},   {"7.77", 0, "8", "7", "8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        XMacDecimal result;
        XMacDecimal::Round(D(r.x), r.places, result);
        ExpectNumber(result, r.rounded);
        EXPECT_TRUE(XMacDecimal::Floor(D(r.x), result));
        ExpectNumber(result, r.floor);
        EXPECT_TRUE(XMacDecimal::Ceil(D(r.x), result));
        ExpectNumber(result, r.ceil);
    }
}

TEST(XMacDecimalTest, PowersAreExactForIntegersAndRoundedOtherwise) {
    struct Row {
        const char* a;
        const char* e;
        const char* power;
    };
    // An integer exponent from zero upwards ignores the 30 places: 3^100 keeps all 48 digits.
    // Negative and fractional exponents round, so 7^-3 equals 1/343 to 30 digits. A negative base
    // is accepted with an integer exponent, and 0^0 is 1.
    const Row rows[] = {
        {"2", "10", "1024"},
        {"2", "-2", "0.25"},
        {"1.1", "2", "1.21"},
        {"-2", "3", "-8"},
        {"-1.5", "2", "2.25"},
        {"0", "0", "1"},
        {"0", "3", "0"},
        {"3", "100", "515377520732011331036461129765621272702107522001"},
        {"7", "-3", "0.00291545189504373177842565597668"},
        {"2", "0.5", "1.41421356237309504880168872421"},
        {"2", "-0.5", "0.707106781186547524400844362105"},
        {"1.5", "2.5", "2.75567596063107536047194458404"},
        {"9", "0.5", "3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " ^ " + r.e);
        XMacDecimal result;
        EXPECT_TRUE(XMacDecimal::Pow(D(r.a), D(r.e), 30, result));
        ExpectNumber(result, r.power);
    }

    // An exact integer power may have many more digits than the places.
    XMacDecimal big;
    EXPECT_TRUE(XMacDecimal::Pow(D("2"), D("100000"), 30, big));
    // 100000 times the decimal logarithm of 2 is about 30102.9996, so the power has 30103 digits.
    // A power of two never ends in 0, so no digit is trimmed and the exponent equals the digit
    // count.
    EXPECT_EQ(big.GetDigitCount(), 30103);
    EXPECT_EQ(big.GetExponent(), 30103);
    EXPECT_EQ(big.GetDigits().substr(0, 25), "9990020930143845079440327");
    // The last five digits, from position 30098 to the end, would be the first to suffer if the
    // multiplications had been rounded.
    EXPECT_EQ(big.GetDigits().substr(30098), "09376");
}

TEST(XMacDecimalTest, RootsAndFunctionsMatchIndependentValues) {
    struct Row {
        EDecimalFunction function;
        const char* name;
        const char* x;
        const char* value;
    };
    // Most values are given to 30 significant digits and must match in the last one, so functions
    // need spare digits while they work. The sine of 1e22 needs more still, because removing the
    // multiples of pi uses up the leading digits. Exact results such as the cube root of -27 must
    // come out exact, not as a nearby fraction.
    const Row rows[] = {
        {EDecimalFunction::eSqrt, "sqrt", "2", "1.41421356237309504880168872421"},
        {EDecimalFunction::eSqrt, "sqrt", "0.1", "0.316227766016837933199889354443"},
        {EDecimalFunction::eSqrt, "sqrt", "0.0004", "0.02"},
        {EDecimalFunction::eCbrt, "cbrt", "2", "1.25992104989487316476721060728"},
        {EDecimalFunction::eCbrt, "cbrt", "-27.5", "-3.01840536839884294525928239952"},
        {EDecimalFunction::eCbrt, "cbrt", "-27", "-3"},
        {EDecimalFunction::eLog, "log", "2", "0.693147180559945309417232121458"},
        {EDecimalFunction::eLog, "log", "1e-50", "-115.129254649702284200899572734"},
        {EDecimalFunction::eLog, "log", "1", "0"},
        {EDecimalFunction::eExp, "exp", "1", "2.71828182845904523536028747135"},
        {EDecimalFunction::eExp, "exp", "-100", "3.72007597602083596295969580386E-44"},
        {EDecimalFunction::eLog10, "log10", "2", "0.301029995663981195213738894724"},
        {EDecimalFunction::eLog10, "log10", "1000", "3"},
        {EDecimalFunction::eSin, "sin", "1", "0.841470984807896506652502321630"},
        {EDecimalFunction::eSin, "sin", "1e22", "-0.852200849767188801772705893753"},
        {EDecimalFunction::eAsin, "asin", "0.5", "0.523598775598298873077107230547"},
        {EDecimalFunction::eCos, "cos", "1", "0.540302305868139717400936607443"},
        {EDecimalFunction::eAcos, "acos", "0.5", "1.04719755119659774615421446109"},
        {EDecimalFunction::eTan, "tan", "1", "1.55740772465490223050697480746"},
        {EDecimalFunction::eAtan, "atan", "1", "0.785398163397448309615660845820"},
        {EDecimalFunction::eSinh, "sinh", "1", "1.17520119364380145688238185060"},
        {EDecimalFunction::eAsinh, "asinh", "1", "0.881373587019543025232609324980"},
        {EDecimalFunction::eCosh, "cosh", "1", "1.54308063481524377847790562076"},
        {EDecimalFunction::eAcosh, "acosh", "2", "1.31695789692481670862504634731"},
        {EDecimalFunction::eTanh, "tanh", "0.5", "0.462117157260009758502318483644"},
        {EDecimalFunction::eAtanh, "atanh", "0.5", "0.549306144334054845697622618461"},
    };
    for (const Row& r : rows) {
        // Several rows share a function, so the trace names the argument too.
        SCOPED_TRACE(std::string(r.name) + "(" + r.x + ")");
        XMacDecimal result;
        EXPECT_TRUE(XMacDecimal::Apply(r.function, D(r.x), 30, result));
        ExpectNumber(result, r.value);
    }
}

TEST(XMacDecimalTest, DomainErrorsAndOverflowsGiveZero) {
    struct Row {
        const char* name;
        EDecimalFunction function;
        const char* x;
    };
    // Some rows have no real result, others leave the exponent range. The exponential of 1e6 is
    // near 10^434294, far beyond a limit of 100000. A result too small is a failure as well and is
    // not quietly taken as a rounded zero.
    const Row rows[] = {
        {"log of 0", EDecimalFunction::eLog, "0"},
        {"log of a negative", EDecimalFunction::eLog, "-1"},
        {"log10 of a negative", EDecimalFunction::eLog10, "-5"},
        {"sqrt of a negative", EDecimalFunction::eSqrt, "-4"},
        {"asin beyond 1", EDecimalFunction::eAsin, "2"},
        {"acos beyond -1", EDecimalFunction::eAcos, "-1.5"},
        {"acosh below 1", EDecimalFunction::eAcosh, "0.5"},
        {"atanh of 1", EDecimalFunction::eAtanh, "1"},
        {"exp overflow", EDecimalFunction::eExp, "1e6"},
        {"exp underflow", EDecimalFunction::eExp, "-1e6"},
        {"cosh overflow", EDecimalFunction::eCosh, "-1e7"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Holds 9 beforehand, so the zero after a failure must have been written by the call.
        XMacDecimal result(9);
        EXPECT_FALSE(XMacDecimal::Apply(r.function, D(r.x), 30, result));
        EXPECT_TRUE(result.IsZero());
    }

    struct BinaryRow {
        const char* name;
        // Fits the operations that take two numbers and no places; Divide and Pow take places as
        // well and are tried separately below.
        bool (*operation)(const XMacDecimal&, const XMacDecimal&, XMacDecimal&);
        const char* a;
        const char* b;
    };
    // The operands are valid by themselves and only the result is out of range: 1e60000 squared
    // would be 1e120000, and 9e99999 doubled is 1.8e100000, one power of ten too many.
    const BinaryRow binary[] = {
        {"integer division by 0", XMacDecimal::IntegerDivide, "1", "0"},
        {"remainder by 0", XMacDecimal::IntegerDivRemainder, "1", "0"},
        {"product beyond the exponent", XMacDecimal::Multiply, "1e60000", "1e60000"},
        {"product below the exponent", XMacDecimal::Multiply, "1e-60000", "1e-60000"},
        {"sum beyond the exponent", XMacDecimal::Add, "9e99999", "9e99999"},
    };
    for (const BinaryRow& r : binary) {
        SCOPED_TRACE(r.name);
        XMacDecimal result(9);
        EXPECT_FALSE(r.operation(D(r.a), D(r.b), result));
        EXPECT_TRUE(result.IsZero());
    }

    // In turn: a reciprocal of zero, an even root of a negative number, a power too large, one too
    // small, and an exponent so huge that the result can't be in range.
    const char* const powers[][2] = {{"0", "-1"}, {"-8", "0.5"}, {"10", "200000"}, {"10", "-200000"}, {"2", "1e60"}};
    for (const auto& p : powers) {
        SCOPED_TRACE(std::string(p[0]) + " ^ " + p[1]);
        XMacDecimal result(9);
        EXPECT_FALSE(XMacDecimal::Pow(D(p[0]), D(p[1]), 30, result));
        EXPECT_TRUE(result.IsZero());
    }

    XMacDecimal result(9);
    EXPECT_FALSE(XMacDecimal::Divide(D("1"), D("0"), 30, result));
    EXPECT_TRUE(result.IsZero());
}

// ---- Limits

TEST(XMacDecimalTest, DigitCountsBeyondTheLimitAreRounded) {
    // A fraction of more digits than the limit holds, 6 after the last kept one: rounded up.
    std::string text(size_t(XMacDecimal::kMaxDigits) + 10, '1');
    // Changes the first digit beyond the limit, which alone decides the rounding here: the last
    // digit kept goes from 1 to 2.
    text[size_t(XMacDecimal::kMaxDigits)] = '6';
    XMacDecimal x;
    EXPECT_TRUE(x.SetText("0." + text));
    EXPECT_EQ(x.GetDigitCount(), XMacDecimal::kMaxDigits);
    // The fraction starts right after the point with a nonzero digit, so its exponent is 0, and
    // rounding up the last digit does not carry that far.
    EXPECT_EQ(x.GetExponent(), 0);
    EXPECT_EQ(x.GetDigits().back(), '2');

    // The sum of two numbers far apart keeps the larger one: the smaller falls below the last digit.
    XMacDecimal sum;
    // Written out in full, the sum would span 199999 digits. The operation still succeeds, because
    // losing digits is rounding and only leaving the exponent range is an error.
    EXPECT_TRUE(XMacDecimal::Add(D("1e99999"), D("1e-99999"), sum));
    ExpectNumber(sum, "1e99999");

    // A square of a number with the most digits is rounded to the most digits.
    XMacDecimal square;
    // Uses the rounded number from above, whose square would need about twice the limit of digits.
    EXPECT_TRUE(XMacDecimal::Multiply(x, x, square));
    EXPECT_EQ(square.GetDigitCount(), XMacDecimal::kMaxDigits);

    // Places beyond the limit are the limit.
    XMacDecimal third;
    // The quotient is a run of threes with no zeros to trim, so its digit count shows the number
    // of places really used.
    EXPECT_TRUE(XMacDecimal::Divide(D("1"), D("3"), INT32_MAX, third));
    EXPECT_EQ(third.GetDigitCount(), XMacDecimal::kMaxDigits);
}

// ---- Constants

TEST(XMacDecimalTest, PiHas132DigitsAndRandomNumbersLieInTheUnitInterval) {
    const XMacDecimal& pi = XMacDecimal::Pi();
    // Counts significant digits, so the 3 before the point is one of them.
    EXPECT_EQ(pi.GetDigitCount(), 132);
    ExpectNumber(pi, "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211"
                     "706798214808651328230664709384460955");

    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        XMacDecimal r;
        // Stops the test at the first failure, since the checks that follow would say nothing
        // about a number that was not drawn.
        ASSERT_TRUE(XMacDecimal::Random(r));
        EXPECT_GE(XMacDecimal::Compare(r, XMacDecimal(0)), 0);
        // The interval is half open: 0 may be drawn, 1 may not.
        EXPECT_LT(XMacDecimal::Compare(r, XMacDecimal(1)), 0);
        // Not an equality, because a drawn number that ends in zeros is stored with fewer digits.
        EXPECT_LE(r.GetDigitCount(), 30);
        seen.push_back(r.GetDigits());
    }
    // Sorting must come first, because std::unique removes only equal neighbours.
    std::sort(seen.begin(), seen.end());
    // More than 190 of the 200 digit strings must differ. This leaves room for chance repeats but
    // fails a generator that returns a constant or runs in a short cycle.
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 190);
}

} // namespace
} // namespace corv
