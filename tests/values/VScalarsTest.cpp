// Tests of the scalar values: conversion tables, comparisons, packed and stream forms in literal
// bytes, text forms and the descriptors registered by kind.
#include "corvel/values/VScalars.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VMemoryStreams.h"
#include "corvel/values/VStream.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/ValueStreamBytes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace corv {
namespace {

// A NaN is unequal to itself, so results that may be NaN are compared with SameReal and not with
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using test::UTF8;

/// The same double, NaN included.
bool SameReal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

/// A new scalar of `kind` holding `integer` (kinds 1 to 5, cut to the kind's width by the test)
/// or `real` (kind 6), built with the class's own constructor so that no setter takes part.
std::unique_ptr<VValueSingle> MakeScalar(ValueKind kind, int64_t integer, double real) {
    // The casts keep the low bits, as the kinds' own conversions do. A Boolean turns a non-zero
    // integer into 1, so MakeScalar(VK_BOOLEAN, 3, 0) reads back as 1.
    switch (kind) {
    case VK_BOOLEAN:
        return std::make_unique<VBoolean>(integer != 0);
    case VK_BYTE:
        return std::make_unique<VByte>(int8_t(integer));
    case VK_WORD:
        return std::make_unique<VWord>(int16_t(integer));
    case VK_LONG:
        return std::make_unique<VLong>(int32_t(integer));
    case VK_LONG8:
        return std::make_unique<VLong8>(integer);
    default:
        return std::make_unique<VReal>(real);
    }
}

// The order matters: SettersStoreWhatEachKindHolds uses the index both here and in
// SetterCase::stored, with VReal last at index 5.
constexpr ValueKind kScalarKinds[] = {VK_BOOLEAN, VK_BYTE, VK_WORD, VK_LONG, VK_LONG8, VK_REAL};

// ---- Registry and descriptors

struct KindCase {
    ValueKind kind;
    const VValueInfo* info;
    const std::type_info* type;
    // Bytes of the packed form, as written by WriteToPtr.
    uint32_t space;
    // Bytes of the stream form. It differs from the packed size for Boolean and Byte, which travel
    // as 16 bits.
    uint32_t streamSpace;
};

TEST(VScalarsTest, RegistryCreatesEachKind) {
    const KindCase cases[] = {
        {VK_BOOLEAN, &VBoolean::sInfo, &typeid(VBoolean), 1, 2}, {VK_BYTE, &VByte::sInfo, &typeid(VByte), 1, 2},
        {VK_WORD, &VWord::sInfo, &typeid(VWord), 2, 2},          {VK_LONG, &VLong::sInfo, &typeid(VLong), 4, 4},
        {VK_LONG8, &VLong8::sInfo, &typeid(VLong8), 8, 8},       {VK_REAL, &VReal::sInfo, &typeid(VReal), 8, 8},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // Compares addresses: the registry must hand out the class's own static descriptor, not an
        // equal copy.
        EXPECT_EQ(VValue::ValueInfoFromValueKind(c.kind), c.info);
        EXPECT_EQ(c.info->GetKind(), c.kind);
        EXPECT_EQ(c.info->GetRegistryKind(), c.kind);
        EXPECT_EQ(c.info->GetAvgSpace(), c.space);
        // These kinds have a fixed size, so the descriptor answers without looking at the data and
        // null is allowed.
        EXPECT_EQ(c.info->GetSizeOfValueDataPtr(nullptr), c.space);

        // The registry returns a new object that the caller owns. It starts with datum 0, not
        // null, and already dirty.
        std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(c.kind));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(typeid(*value), *c.type);
        EXPECT_EQ(value->GetValueInfo(), c.info);
        EXPECT_FALSE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());
        EXPECT_TRUE(value->CanBeEvaluated());
        EXPECT_EQ(value->GetSpace(0), c.space);
        EXPECT_EQ(value->GetStreamSpace(), c.streamSpace);
        ASSERT_NE(value->IsVValueSingle(), nullptr);
        EXPECT_EQ(value->IsVValueSingle()->GetLong8(), 0);

        // Generate accepts a null argument and still creates a value of the right class, which the
        // caller owns.
        std::unique_ptr<VValue> fromBlob(c.info->Generate(nullptr));
        EXPECT_EQ(typeid(*fromBlob), *c.type);
    }
}

TEST(VScalarsTest, DescriptorsLoadAndSwapPackedForms) {
    // One buffer with the six packed forms at odd offsets, as containers pack them.
    const unsigned char packed[] = {0xEE, 0x05, 0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12,
                                    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81};
    // Offset 0 is a filler byte. The Boolean is at 1, the byte at 2, the word at 3, the long at 5
    // and the eight-byte integer at 9. The Boolean's 0x05 must load as 1.
    std::unique_ptr<VValue> b(VBoolean::sInfo.LoadFromPtr(packed + 1, false));
    std::unique_ptr<VValue> y(VByte::sInfo.LoadFromPtr(packed + 2, false));
    std::unique_ptr<VValue> w(VWord::sInfo.LoadFromPtr(packed + 3, false));
    std::unique_ptr<VValue> l(VLong::sInfo.LoadFromPtr(packed + 5, false));
    std::unique_ptr<VValue> q(VLong8::sInfo.LoadFromPtr(packed + 9, false));
    EXPECT_EQ(b->IsVValueSingle()->GetLong(), 1);
    EXPECT_EQ(y->IsVValueSingle()->GetLong(), -2);
    EXPECT_EQ(w->IsVValueSingle()->GetLong(), 0x1234);
    EXPECT_EQ(l->IsVValueSingle()->GetLong(), 0x12345678);
    // The last packed byte, 0x81, becomes the top byte and sets the sign, so this also covers a
    // negative number.
    EXPECT_EQ(q->IsVValueSingle()->GetLong8(), int64_t(0x8102030405060708ULL));
    EXPECT_FALSE(q->IsNull());
    EXPECT_TRUE(q->IsDirty());

    // The third byte is a guard. The swap must reverse two bytes, leave the guard alone and return
    // the address just behind the word, which lets a caller walk through packed values.
    unsigned char word[3] = {0x34, 0x12, 0xAA};
    EXPECT_EQ(VWord::sInfo.ByteSwapPtr(word, true), word + 2);
    EXPECT_EQ(word[0], 0x12);
    EXPECT_EQ(word[1], 0x34);
    EXPECT_EQ(word[2], 0xAA);

    unsigned char byte = 0x7F;
    // A single byte has nothing to reverse, but the returned pointer must still advance by one.
    EXPECT_EQ(VByte::sInfo.ByteSwapPtr(&byte, true), &byte + 1);
    EXPECT_EQ(byte, 0x7F);

    double real = 1.0;
    unsigned char expected[8];
    std::memcpy(expected, &real, 8);
    // The second argument is false here and true in the calls above; the bytes are reversed either
    // way.
    EXPECT_EQ(VReal::sInfo.ByteSwapPtr(&real, false), reinterpret_cast<unsigned char*>(&real) + 8);
    unsigned char swapped[8];
    // The result is examined as bytes, because a reversed double is no longer a meaningful number.
    std::memcpy(swapped, &real, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(swapped[i], expected[7 - i]);
}

TEST(VScalarsTest, DescriptorComparisons) {
    const int32_t longs[] = {-5, 7};
    EXPECT_EQ(VLong::sInfo.CompareTwoPtrToData(&longs[0], &longs[1], false), CR_SMALLER);
    EXPECT_EQ(VLong::sInfo.CompareTwoPtrToData(&longs[1], &longs[0], false), CR_BIGGER);
    EXPECT_EQ(VLong::sInfo.CompareTwoPtrToDataBegining(&longs[0], &longs[0], false), CR_EQUAL);
    // The Boolean's byte compares unsigned.
    const uint8_t bools[] = {0, 1};
    EXPECT_EQ(VBoolean::sInfo.CompareTwoPtrToData(&bools[1], &bools[0], false), CR_BIGGER);
    const int8_t bytes[] = {-1, 1};
    // Stored as 0xFF, -1 would be the bigger one in an unsigned comparison, so this shows that the
    // byte is compared signed.
    EXPECT_EQ(VByte::sInfo.CompareTwoPtrToData(&bytes[0], &bytes[1], false), CR_SMALLER);

    // 0.1 + 0.2 is within the fixed epsilon of 0.3, but not the same double.
    const double sum = 0.1 + 0.2;
    const double third = 0.3;
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&sum, &third, false), CR_EQUAL);
    // With true as the last argument the descriptor drops the epsilon and sees that 0.1 + 0.2 is
    // slightly above 0.3.
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&sum, &third, true), CR_BIGGER);
    const double nan = kNaN;
    const double one = 1.0;
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&nan, &one, false), CR_SMALLER);
    // Both directions answer smaller, so this comparison gives no usable order once a NaN is
    // present. The variant with options does.
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&one, &nan, false), CR_SMALLER);
}

// Shared by the test below and by the later one on the values themselves, whose rows leave
// `diacritical` false and do not pass it on.
struct RealOptionsCase {
    double a;
    double b;
    bool diacritical;
    double epsilon;
    CompareResult expected;
};

// The epsilon counts while `diacritical` is false: 1.0 and 1.4 differ by 0.4 and are equal under
// 0.5, while 1.6 is too far away. With `diacritical` true the same 1.0 and 1.4 are ordered. Equal
// infinities need care, because their difference is NaN and lies within no epsilon.
TEST(VScalarsTest, RealDescriptorOrdersUnderOptions) {
    const RealOptionsCase cases[] = {
        // NaN sorts first and equals NaN: a total order for sorting.
        {kNaN, 1.0, false, 1e-6, CR_SMALLER},
        {1.0, kNaN, false, 1e-6, CR_BIGGER},
        {kNaN, kNaN, false, 1e-6, CR_EQUAL},
        {kNaN, -kInf, true, 0.0, CR_SMALLER},
        {1.0, 1.4, false, 0.5, CR_EQUAL},
        {1.0, 1.6, false, 0.5, CR_SMALLER},
        {1.6, 1.0, false, 0.5, CR_BIGGER},
        {1.0, 1.4, true, 0.5, CR_SMALLER},
        {0.1 + 0.2, 0.3, true, 1.0, CR_BIGGER},
        // The same number is equal under any epsilon, 0 included.
        {2.5, 2.5, false, 0.0, CR_EQUAL},
        {kInf, kInf, false, 1e-6, CR_EQUAL},
        {-kInf, kInf, false, 1e-6, CR_SMALLER},
    };
    for (const RealOptionsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b << " diacritical " << c.diacritical << " epsilon "
                                        << c.epsilon);
        VCompareOptions options;
        options.SetDiacritical(c.diacritical);
        options.SetEpsilon(c.epsilon);
        EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&c.a, &c.b, options), c.expected);
    }
}

// ---- Conversion tables

struct GetterCase {
    ValueKind kind;
    // Used by the five integer kinds; `real` is used by VK_REAL alone.
    int64_t integer;
    double real;
    // From here on, the expected answer of each getter for the one stored datum.
    bool boolean;
    int8_t byte;
    int16_t word;
    int32_t long4;
    int64_t long8;
    double asReal;
};

// Integers are cut to their low bits: 0x0180 has the low byte 0x80, which is -128. Reals lose
// their fraction toward zero, and one that does not fit gives the smallest integer of the width,
// even 1e19, which is positive. Truth is tested on the real itself, so 0.5 is true although its
// integer getters answer 0.
TEST(VScalarsTest, GettersConvertEveryKind) {
    const GetterCase cases[] = {
        {VK_BOOLEAN, 0, 0, false, 0, 0, 0, 0, 0.0},
        {VK_BOOLEAN, 1, 0, true, 1, 1, 1, 1, 1.0},
        {VK_BYTE, -1, 0, true, -1, -1, -1, -1, -1.0},
        {VK_BYTE, -128, 0, true, -128, -128, -128, -128, -128.0},
        {VK_WORD, 0x1234, 0, true, 0x34, 0x1234, 0x1234, 0x1234, 4660.0},
        {VK_WORD, 0x0180, 0, true, -128, 0x0180, 0x0180, 0x0180, 384.0},
        {VK_WORD, -32768, 0, true, 0, -32768, -32768, -32768, -32768.0},
        {VK_LONG, 300, 0, true, 44, 300, 300, 300, 300.0},
        {VK_LONG, 0x12345678, 0, true, 0x78, 0x5678, 0x12345678, 0x12345678, 305419896.0},
        {VK_LONG, INT32_MIN, 0, true, 0, 0, INT32_MIN, INT32_MIN, -2147483648.0},
        {VK_LONG, 0, 0, false, 0, 0, 0, 0, 0.0},
        {VK_LONG8, int64_t(0x123456789ABCDEF0), 0, true, -16, -8464, -1698898192, int64_t(0x123456789ABCDEF0),
         1311768467463790320.0},
        {VK_LONG8, 0x100000000, 0, true, 0, 0, 0, 0x100000000, 4294967296.0},
        // 2^53 + 1 has no double; the nearest is 2^53.
        {VK_LONG8, 9007199254740993, 0, true, 1, 1, 1, 9007199254740993, 9007199254740992.0},
        {VK_LONG8, INT64_MIN, 0, true, 0, 0, 0, INT64_MIN, -9223372036854775808.0},
        {VK_REAL, 0, 3.99, true, 3, 3, 3, 3, 3.99},
        {VK_REAL, 0, -3.99, true, -3, -3, -3, -3, -3.99},
        {VK_REAL, 0, 0.5, true, 0, 0, 0, 0, 0.5},
        {VK_REAL, 0, -0.0, false, 0, 0, 0, 0, -0.0},
        {VK_REAL, 0, 65537.5, true, 1, 1, 65537, 65537, 65537.5},
        {VK_REAL, 0, 300.7, true, 44, 300, 300, 300, 300.7},
        {VK_REAL, 0, 2147483647.9, true, -1, -1, INT32_MAX, 2147483647, 2147483647.9},
        {VK_REAL, 0, 1e10, true, 0, 0, INT32_MIN, 10000000000, 1e10},
        {VK_REAL, 0, -1e19, true, 0, 0, INT32_MIN, INT64_MIN, -1e19},
        {VK_REAL, 0, 1e19, true, 0, 0, INT32_MIN, INT64_MIN, 1e19},
        {VK_REAL, 0, kInf, true, 0, 0, INT32_MIN, INT64_MIN, kInf},
        {VK_REAL, 0, kNaN, true, 0, 0, INT32_MIN, INT64_MIN, kNaN},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " integer " << c.integer << " real " << c.real);
        const std::unique_ptr<VValueSingle> value = MakeScalar(c.kind, c.integer, c.real);
        EXPECT_EQ(value->GetBoolean(), c.boolean);
        // For a real, the byte and the word are the low bits of the 32-bit result. 1e10 does not
        // fit 32 bits and gives INT32_MIN, whose low bits are 0; the low 16 bits of the 64-bit
        // result would be 0xE400.
        EXPECT_EQ(value->GetByte(), c.byte);
        EXPECT_EQ(value->GetWord(), c.word);
        EXPECT_EQ(value->GetLong(), c.long4);
        EXPECT_EQ(value->GetLong8(), c.long8);
        EXPECT_EQ(value->GetLong8OrMilliSeconds(), c.long8);
        // SameReal accepts NaN against NaN. It also takes -0.0 and 0.0 as the same, so the sign of
        // a zero is not checked.
        EXPECT_TRUE(SameReal(value->GetReal(), c.asReal)) << value->GetReal();
    }
}

// Selects which From method ApplySetter calls; the kind of the target value is chosen separately.
enum class Setter { kBoolean, kByte, kWord, kLong, kLong8, kReal };

struct SetterCase {
    Setter setter;
    // The argument of the integer setters; kReal passes `real` instead.
    int64_t integer;
    double real;
    /// What VBoolean, VByte, VWord, VLong and VLong8 store, read back with GetLong8.
    int64_t stored[5];
    /// What VReal stores.
    double storedReal;
};

// The integers in the table fit the argument type they are cast to, so a cut seen in the result
// was made by the value and not by these casts.
void ApplySetter(VValueSingle& value, const SetterCase& c) {
    switch (c.setter) {
    case Setter::kBoolean:
        value.FromBoolean(c.integer != 0);
        break;
    case Setter::kByte:
        value.FromByte(int8_t(c.integer));
        break;
    case Setter::kWord:
        value.FromWord(int16_t(c.integer));
        break;
    case Setter::kLong:
        value.FromLong(int32_t(c.integer));
        break;
    case Setter::kLong8:
        value.FromLong8(c.integer);
        break;
    case Setter::kReal:
        value.FromReal(c.real);
        break;
    }
}

// Each argument is stored in six kinds. 70000 is 0x11170: the byte keeps 0x70, or 112, the word
// 0x1170, or 4464, and the wider kinds the whole number. The real 1e10 reaches the byte and the
// word as 0, the long as INT32_MIN and the eight-byte integer unchanged.
TEST(VScalarsTest, SettersStoreWhatEachKindHolds) {
    const SetterCase cases[] = {
        {Setter::kBoolean, 1, 0, {1, 1, 1, 1, 1}, 1.0},
        {Setter::kBoolean, 0, 0, {0, 0, 0, 0, 0}, 0.0},
        {Setter::kByte, -1, 0, {1, -1, -1, -1, -1}, -1.0},
        {Setter::kByte, 5, 0, {1, 5, 5, 5, 5}, 5.0},
        {Setter::kWord, 300, 0, {1, 44, 300, 300, 300}, 300.0},
        {Setter::kWord, -32768, 0, {1, 0, -32768, -32768, -32768}, -32768.0},
        {Setter::kLong, 300, 0, {1, 44, 300, 300, 300}, 300.0},
        {Setter::kLong, 70000, 0, {1, 112, 4464, 70000, 70000}, 70000.0},
        {Setter::kLong, INT32_MIN, 0, {1, 0, 0, INT32_MIN, INT32_MIN}, -2147483648.0},
        {Setter::kLong, 0, 0, {0, 0, 0, 0, 0}, 0.0},
        // The Boolean tests the whole argument: a value whose low 32 bits are 0 is still true.
        {Setter::kLong8, 0x100000000, 0, {1, 0, 0, 0, 0x100000000}, 4294967296.0},
        {Setter::kLong8, -1, 0, {1, -1, -1, -1, -1}, -1.0},
        {Setter::kLong8, 9007199254740993, 0, {1, 1, 1, 1, 9007199254740993}, 9007199254740992.0},
        {Setter::kReal, 0, 3.99, {1, 3, 3, 3, 3}, 3.99},
        {Setter::kReal, 0, -3.99, {1, -3, -3, -3, -3}, -3.99},
        {Setter::kReal, 0, 0.5, {1, 0, 0, 0, 0}, 0.5},
        {Setter::kReal, 0, 300.7, {1, 44, 300, 300, 300}, 300.7},
        {Setter::kReal, 0, 1e10, {1, 0, 0, INT32_MIN, 10000000000}, 1e10},
        {Setter::kReal, 0, -1e300, {1, 0, 0, INT32_MIN, INT64_MIN}, -1e300},
        {Setter::kReal, 0, kNaN, {1, 0, 0, INT32_MIN, INT64_MIN}, kNaN},
        {Setter::kReal, 0, 0.0, {0, 0, 0, 0, 0}, 0.0},
    };
    for (const SetterCase& c : cases) {
        // k indexes kScalarKinds and, below 5, also the `stored` array of the row.
        for (size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "setter " << int(c.setter) << " integer " << c.integer << " real "
                                            << c.real << " into kind " << kScalarKinds[k]);
            std::unique_ptr<VValueSingle> value = MakeScalar(kScalarKinds[k], 9, 9.0);
            // The flags start opposite to what a setter must leave behind, so a setter that
            // forgets to clear null or to mark the value dirty is caught.
            value->SetNull(true);
            value->SetDirty(false);
            ApplySetter(*value, c);
            EXPECT_FALSE(value->IsNull());
            EXPECT_TRUE(value->IsDirty());
            // VReal has its own expected field because reading it with GetLong8 would drop the
            // fraction.
            if (k < 5)
                EXPECT_EQ(value->GetLong8(), c.stored[k]);
            else
                EXPECT_TRUE(SameReal(value->GetReal(), c.storedReal)) << value->GetReal();
        }
    }
}

TEST(VScalarsTest, FromValueReadsTheSourceByTheTargetsGetter) {
    VLong source300(300);
    VLong source70000(70000);
    VByte byte;
    byte.FromValue(source300);
    EXPECT_EQ(byte.GetLong(), 44);
    // VByte reads the source's GetWord: the low 16 bits of 70000 are 4464, whose low byte is 0x70.
    byte.FromValue(source70000);
    EXPECT_EQ(byte.GetLong(), 0x70);

    VWord word;
    word.FromValue(source70000);
    EXPECT_EQ(word.GetLong(), 4464);

    VBoolean boolean;
    // The Boolean asks the real for its truth and not for an integer; cut to an integer, 0.5 would
    // be 0 and therefore false.
    boolean.FromValue(VReal(0.5));
    EXPECT_TRUE(boolean.GetBoolean());

    VLong8 long8;
    // The source's own getter deals with the range: -1e19 is below the 64-bit minimum and becomes
    // INT64_MIN.
    long8.FromValue(VReal(-1e19));
    EXPECT_EQ(long8.GetLong8(), INT64_MIN);

    VReal real;
    // 2^53 + 1 is not representable as a double, so the copy rounds to 2^53.
    real.FromValue(VLong8(9007199254740993));
    EXPECT_EQ(real.GetReal(), 9007199254740992.0);

    // The source's null flag is copied along with its datum.
    VLong nullSource(12);
    nullSource.SetNull(true);
    VLong target(1);
    target.SetDirty(false);
    target.FromValue(nullSource);
    EXPECT_TRUE(target.IsNull());
    EXPECT_TRUE(target.IsDirty());
    // The datum is copied even though the source is null, so clearing the flag later would reveal
    // 12.
    EXPECT_EQ(target.GetLong(), 12);
    // Copying from a value that is not null clears the flag again.
    target.FromValue(VLong(3));
    EXPECT_FALSE(target.IsNull());
}

// The opposite direction to FromValue: here the source calls the setter that suits its own kind,
// and the target decides how to cut the argument.
TEST(VScalarsTest, GetValueFillsTheTargetThroughItsSetter) {
    VLong target;
    VByte(-1).GetValue(target);
    EXPECT_EQ(target.GetLong(), -1);
    VBoolean(true).GetValue(target);
    EXPECT_EQ(target.GetLong(), 1);
    // The target's setter keeps the low 32 bits, so 0x100000005 arrives as 5.
    VLong8(0x100000005).GetValue(target);
    EXPECT_EQ(target.GetLong(), 5);
    // The fraction is dropped toward zero, giving -7 and not -8.
    VReal(-7.9).GetValue(target);
    EXPECT_EQ(target.GetLong(), -7);

    VReal real;
    VWord(-300).GetValue(real);
    EXPECT_EQ(real.GetReal(), -300.0);

    // ConvertTo goes through the registry, GetValue and the null flag.
    VLong seven(7);
    seven.SetNull(true);
    // Returns a new value that the caller owns. The source is null, yet its 7 is converted and the
    // null flag is carried over.
    std::unique_ptr<VValueSingle> converted(seven.ConvertTo(VK_REAL));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(typeid(*converted), typeid(VReal));
    EXPECT_EQ(converted->GetReal(), 7.0);
    EXPECT_TRUE(converted->IsNull());
}

// Used in both directions: GetString's test expects `text`, while FromString's test feeds it in
// and expects the number.
struct TextCase {
    ValueKind kind;
    int64_t integer;
    double real;
    const char* text;
};

// Reals use the short form where it is exact enough, so 0.1 stays "0.1". Large ones get an
// upper-case E and a signed exponent.
TEST(VScalarsTest, GetStringGivesTheTextOfTheTargetsSetter) {
    const TextCase cases[] = {
        {VK_BOOLEAN, 1, 0, "true"},
        {VK_BOOLEAN, 0, 0, "false"},
        {VK_BYTE, -1, 0, "-1"},
        {VK_WORD, -32768, 0, "-32768"},
        {VK_LONG, INT32_MIN, 0, "-2147483648"},
        {VK_LONG, 0, 0, "0"},
        {VK_LONG8, INT64_MIN, 0, "-9223372036854775808"},
        {VK_REAL, 0, 0.1, "0.1"},
        {VK_REAL, 0, -2.5, "-2.5"},
        {VK_REAL, 0, 1e20, "1E+20"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        VString text;
        MakeScalar(c.kind, c.integer, c.real)->GetString(text);
        EXPECT_EQ(UTF8(text), c.text);
        EXPECT_FALSE(text.IsNull());
    }
}

// Integer texts skip characters that are not digits, so "-12abc34" reads as -1234, whereas a real
// stops at the first one and takes 2.5 from "2.5x". "70000" gives the word 4464 but the byte 0,
// because the string's GetWord already answers 0 there. The Boolean takes "1" as false; its XML
// reader accepts "1" as true.
TEST(VScalarsTest, FromStringReadsTheTextsNumber) {
    const TextCase cases[] = {
        {VK_BOOLEAN, 1, 0, "true"},
        {VK_BOOLEAN, 0, 0, "1"},
        {VK_LONG, 1234, 0, "1 234"},
        {VK_LONG, -1234, 0, "-12abc34"},
        // The string's GetLong answers 0 outside 32 bits.
        {VK_LONG, 0, 0, "3000000000"},
        // VWord keeps the low 16 bits of the string's GetLong; VByte the low 8 of its GetWord.
        {VK_WORD, 4464, 0, "70000"},
        {VK_BYTE, 44, 0, "300"},
        {VK_BYTE, 0, 0, "70000"},
        {VK_LONG8, 3000000000, 0, "3000000000"},
        {VK_REAL, 0, 2.5, "2.5x"},
        {VK_REAL, 0, -1e-3, "-1e-3"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 99, so a row that expects 0 or false proves that something was stored.
        std::unique_ptr<VValueSingle> value = MakeScalar(c.kind, 99, 99.0);
        value->SetNull(true);
        value->SetDirty(false);
        value->FromString(VString(c.text));
        EXPECT_FALSE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());
        if (c.kind == VK_REAL)
            EXPECT_EQ(value->GetReal(), c.real);
        else
            EXPECT_EQ(value->GetLong8(), c.integer);
    }
}

TEST(VScalarsTest, FromNullStringKeepsTheDatumOfLong8AndReal) {
    // This constructor argument makes a null string, which differs from an empty one that is not
    // null.
    const VString nullText(true);
    ASSERT_TRUE(nullText.IsNull());
    for (ValueKind kind : kScalarKinds) {
        SCOPED_TRACE(kind);
        std::unique_ptr<VValueSingle> value = MakeScalar(kind, 5, 5.0);
        value->SetDirty(false);
        value->FromString(nullText);
        EXPECT_TRUE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());
        // VLong8 and VReal keep their datum; the others store the empty text's number, 0.
        const bool keeps = kind == VK_LONG8 || kind == VK_REAL;
        // The start value 5 makes the difference visible. The Boolean starts as true, so its 0 is
        // a real change too.
        EXPECT_EQ(value->GetLong8(), keeps ? 5 : 0);
    }
}

// ---- Flags, construction, cloning

TEST(VScalarsTest, ConstructionClearAndClone) {
    const int32_t five = 5;
    EXPECT_EQ(VLong(&five, false).GetLong(), 5);
    // With true the datum is not taken from the pointer: the result is 0, and not 5 with its bytes
    // reversed, which would be 0x05000000.
    EXPECT_EQ(VLong(&five, true).GetLong(), 0);
    const uint8_t seven = 7;
    // The byte 7 is reduced to 1 on construction, so the Boolean later reads and writes as a plain
    // 0 or 1.
    EXPECT_EQ(VBoolean(&seven, false).GetLong(), 1);
    const double half = 0.5;
    EXPECT_EQ(VReal(&half, false).GetReal(), 0.5);

    for (ValueKind kind : kScalarKinds) {
        SCOPED_TRACE(kind);
        std::unique_ptr<VValueSingle> value = MakeScalar(kind, 3, 3.0);
        EXPECT_FALSE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());

        // A null, clean value clones as null and dirty, with the same datum.
        value->SetNull(true);
        value->SetDirty(false);
        // Clone returns a new object owned by the caller. The null flag is copied, but the dirty
        // flag is set regardless of the source.
        std::unique_ptr<VValue> clone(value->Clone());
        EXPECT_EQ(typeid(*clone), typeid(*value));
        EXPECT_TRUE(clone->IsNull());
        EXPECT_TRUE(clone->IsDirty());
        // The Boolean was built from 3 and holds 1, so the clone shows 1 as well.
        EXPECT_EQ(clone->IsVValueSingle()->GetLong8(), kind == VK_BOOLEAN ? 1 : 3);

        value->SetNull(false);
        value->SetDirty(false);
        clone.reset(value->Clone());
        EXPECT_FALSE(clone->IsNull());
        EXPECT_TRUE(clone->IsDirty());

        value->SetNull(true);
        value->SetDirty(false);
        // Clear does not make a value null: it stores 0, removes the null flag and marks the value
        // dirty.
        value->Clear();
        EXPECT_FALSE(value->IsNull());
        EXPECT_TRUE(value->IsDirty());
        EXPECT_EQ(value->GetLong8(), 0);
        EXPECT_EQ(value->GetReal(), 0.0);
    }
}

TEST(VScalarsTest, FromValueSameKindCopiesDatumAndNullFlag) {
    VWord source(-7);
    source.SetNull(true);
    VWord target(1);
    target.SetDirty(false);
    // The source is passed by pointer and must be of the target's own kind. Datum and null flag
    // come over together, so -7 is there although the value is null.
    EXPECT_TRUE(target.FromValueSameKind(&source));
    EXPECT_EQ(target.GetLong(), -7);
    EXPECT_TRUE(target.IsNull());
    EXPECT_TRUE(target.IsDirty());

    VReal real;
    VReal pi(3.25);
    EXPECT_TRUE(real.FromValueSameKind(&pi));
    EXPECT_EQ(real.GetReal(), 3.25);
    EXPECT_FALSE(real.IsNull());
}

// ---- Comparisons

struct IntegerCompareCase {
    ValueKind kind;
    int64_t a;
    int64_t b;
    CompareResult expected;
};

// Every row runs through all the comparison entries, by value, by packed pointer and with options,
// which must agree. The rows with the extreme numbers would fail if the order were taken from the
// sign of an overflowing subtraction.
TEST(VScalarsTest, IntegerComparisonsOrderTheData) {
    const IntegerCompareCase cases[] = {
        {VK_BOOLEAN, 1, 0, CR_BIGGER},   {VK_BOOLEAN, 0, 1, CR_SMALLER},
        {VK_BOOLEAN, 1, 1, CR_EQUAL},    {VK_BYTE, -1, 1, CR_SMALLER},
        {VK_BYTE, 127, -128, CR_BIGGER}, {VK_WORD, -32768, 32767, CR_SMALLER},
        {VK_WORD, 9, 9, CR_EQUAL},       {VK_LONG, INT32_MIN, INT32_MAX, CR_SMALLER},
        {VK_LONG, 5, 4, CR_BIGGER},      {VK_LONG8, INT64_MAX, INT64_MIN, CR_BIGGER},
        {VK_LONG8, -3, -3, CR_EQUAL},
    };
    for (const IntegerCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ": " << c.a << " vs " << c.b);
        const std::unique_ptr<VValueSingle> a = MakeScalar(c.kind, c.a, 0);
        const std::unique_ptr<VValueSingle> b = MakeScalar(c.kind, c.b, 0);
        // Eight bytes are enough for the widest kind; WriteToPtr fills as many as the kind needs.
        unsigned char packed[8] = {};
        b->WriteToPtr(packed, false, 0);
        const VCompareOptions options;

        EXPECT_EQ(a->CompareToSameKind(b.get(), true), c.expected);
        EXPECT_EQ(a->CompareToSameKindPtr(packed, false), c.expected);
        EXPECT_EQ(a->CompareToSameKindWithOptions(b.get(), options), c.expected);
        EXPECT_EQ(a->CompareToSameKindPtrWithOptions(packed, options), c.expected);
        // This entry answers as if the operands were exchanged, so 5 against 4 gives smaller where
        // the plain call gives bigger.
        EXPECT_EQ(a->Swap_CompareToSameKindPtr(packed, false), VValue::InvertCompResult(c.expected));
        EXPECT_EQ(a->CompareTo(*b, false), c.expected);
        EXPECT_EQ(a->EqualToSameKind(b.get(), false), c.expected == CR_EQUAL);
        EXPECT_EQ(a->EqualToSameKindPtr(packed, false), c.expected == CR_EQUAL);
        EXPECT_EQ(a->EqualTo(*b, false), c.expected == CR_EQUAL);
    }
}

// The left operand decides how the right one is read, so the answer depends on which side a value
// stands.
TEST(VScalarsTest, CompareToConvertsTheOtherKind) {
    // VByte and VWord compare with the other's GetLong, so a byte is not cut down to 8 bits first.
    EXPECT_EQ(VByte(44).CompareTo(VLong(300), false), CR_SMALLER);
    // Cut to 8 bits, 255 would turn into -1 and compare equal. Read as a 32-bit number, it is
    // bigger.
    EXPECT_EQ(VByte(-1).CompareTo(VWord(255), false), CR_SMALLER);
    EXPECT_EQ(VWord(-1).CompareTo(VLong(-1), false), CR_EQUAL);
    EXPECT_EQ(VLong(3).CompareTo(VReal(3.99), false), CR_EQUAL);
    // The long reads the other side with GetLong, which keeps the low 32 bits of 0x100000001,
    // namely 1. The eight-byte integer in the next line sees the whole number.
    EXPECT_EQ(VLong(1).CompareTo(VLong8(0x100000001), false), CR_EQUAL);
    EXPECT_EQ(VLong8(1).CompareTo(VLong8(0x100000001), false), CR_SMALLER);
    EXPECT_EQ(VBoolean(true).CompareTo(VLong(5), false), CR_EQUAL);
    // A NaN reads as true, so false is smaller than it.
    EXPECT_EQ(VBoolean(false).CompareTo(VReal(kNaN), false), CR_SMALLER);
    // The difference of 0.0000001 lies within the epsilon, whereas the 0.5 in the next line does
    // not.
    EXPECT_EQ(VReal(3.0000001).CompareTo(VLong(3), false), CR_EQUAL);
    EXPECT_EQ(VReal(2.5).CompareTo(VLong(3), false), CR_SMALLER);
}

struct RealCompareCase {
    double a;
    double b;
    CompareResult expected;
};

// A gap of 5e-7 still counts as equal and 2e-6 no longer does, so the limit lies between them.
// With NaN, a.CompareTo(b) and b.CompareTo(a) both say smaller, so these results must not be used
// for sorting.
TEST(VScalarsTest, RealComparisonsUseTheFixedEpsilon) {
    const RealCompareCase cases[] = {
        {0.1 + 0.2, 0.3, CR_EQUAL},
        {1.0, 1.0 + 5e-7, CR_EQUAL},
        {1.0, 1.0 + 2e-6, CR_SMALLER},
        {2.0, 1.0, CR_BIGGER},
        {kInf, kInf, CR_EQUAL},
        {-kInf, kInf, CR_SMALLER},
        {1e300, 1e300, CR_EQUAL},
        // A NaN on either side gives CR_SMALLER, two NaNs included.
        {kNaN, 1.0, CR_SMALLER},
        {1.0, kNaN, CR_SMALLER},
        {kNaN, kNaN, CR_SMALLER},
    };
    for (const RealCompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        const VReal a(c.a);
        const VReal b(c.b);
        // The last argument is true, yet 0.1 + 0.2 still equals 0.3: the value's comparison keeps
        // its epsilon, unlike the descriptor's CompareTwoPtrToData, which is exact with true.
        EXPECT_EQ(a.CompareToSameKind(&b, true), c.expected);
        EXPECT_EQ(a.CompareToSameKindPtr(&c.b, true), c.expected);
        EXPECT_EQ(a.CompareTo(b, true), c.expected);
        // Equality follows the comparison, so a NaN is not equal even to another NaN.
        EXPECT_EQ(a.EqualToSameKind(&b, false), c.expected == CR_EQUAL);
        EXPECT_EQ(a.EqualToSameKindPtr(&c.b, false), c.expected == CR_EQUAL);
    }
}

// The epsilon comes from the options, and at 0.0 the tiny excess of 0.1 + 0.2 over 0.3 counts. Two
// NaNs give smaller here, while the descriptor's comparison with options calls them equal.
TEST(VScalarsTest, RealComparisonsWithOptionsUseTheirEpsilon) {
    const RealOptionsCase cases[] = {
        {1.0, 1.4, false, 0.5, CR_EQUAL},    {1.0, 1.6, false, 0.5, CR_SMALLER},
        {1.6, 1.0, false, 0.5, CR_BIGGER},   {0.1 + 0.2, 0.3, false, 0.0, CR_BIGGER},
        {2.5, 2.5, false, 0.0, CR_EQUAL},    {kNaN, kNaN, false, 1.0, CR_SMALLER},
        {kNaN, 1.0, false, 1.0, CR_SMALLER},
    };
    for (const RealOptionsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b << " epsilon " << c.epsilon);
        VCompareOptions options;
        options.SetEpsilon(c.epsilon);
        const VReal a(c.a);
        const VReal b(c.b);
        EXPECT_EQ(a.CompareToSameKindWithOptions(&b, options), c.expected);
        EXPECT_EQ(a.CompareToSameKindPtrWithOptions(&c.b, options), c.expected);
        EXPECT_EQ(a.EqualToSameKindWithOptions(&b, options), c.expected == CR_EQUAL);
        EXPECT_EQ(a.EqualToSameKindPtrWithOptions(&c.b, options), c.expected == CR_EQUAL);
    }
}

// ---- Pointer forms

struct PackedCase {
    ValueKind kind;
    int64_t integer;
    double real;
    // The packed form with the low byte first, as a little-endian host lays it out.
    std::vector<unsigned char> bytes;
};

// The bytes of the reals follow from the IEEE 754 layout. 1.0 has the biased exponent 0x3FF and no
// fraction, giving 3F F0 at the top. -2.5 is -1.25 times 2, so the sign bit and the exponent 0x400
// give C0 0 and the quarter adds the 4.
std::vector<PackedCase> PackedCases() {
    return {
        {VK_BOOLEAN, 1, 0, {0x01}},
        {VK_BOOLEAN, 0, 0, {0x00}},
        {VK_BYTE, -1, 0, {0xFF}},
        {VK_WORD, 0x1234, 0, {0x34, 0x12}},
        {VK_LONG, 0x12345678, 0, {0x78, 0x56, 0x34, 0x12}},
        {VK_LONG8, 0x0102030405060708, 0, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {VK_REAL, 0, 1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {VK_REAL, 0, -2.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
    };
}

TEST(VScalarsTest, PointerFormsAreTheDatumInHostOrder) {
    for (const PackedCase& c : PackedCases()) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " integer " << c.integer << " real " << c.real);
        const std::unique_ptr<VValueSingle> value = MakeScalar(c.kind, c.integer, c.real);
        // An odd offset: packed forms are not aligned.
        unsigned char buffer[12];
        // The filler shows where writing stopped: the byte just behind the datum must still be
        // 0xCC.
        std::memset(buffer, 0xCC, sizeof buffer);
        void* end = value->WriteToPtr(buffer + 1, false, 0);
        // The returned address is one past the last byte written, so values can be packed one
        // after another.
        EXPECT_EQ(end, buffer + 1 + c.bytes.size());
        EXPECT_EQ(std::vector<unsigned char>(buffer + 1, buffer + 1 + c.bytes.size()), c.bytes);
        EXPECT_EQ(buffer[1 + c.bytes.size()], 0xCC);

        std::unique_ptr<VValueSingle> loaded = MakeScalar(c.kind, 0, 0.0);
        loaded->SetNull(true);
        loaded->SetDirty(false);
        // Loading from a pointer clears null and marks the value dirty, unlike reading from a
        // stream, which leaves both flags alone.
        EXPECT_EQ(loaded->LoadFromPtr(buffer + 1, false), buffer + 1 + c.bytes.size());
        EXPECT_FALSE(loaded->IsNull());
        EXPECT_TRUE(loaded->IsDirty());
        EXPECT_EQ(loaded->GetLong8(), value->GetLong8());
        EXPECT_EQ(loaded->GetReal(), value->GetReal());
    }
}

TEST(VScalarsTest, BooleanPointerFormReadsAnyNonZeroByteAsTrue) {
    const unsigned char seven = 7;
    VBoolean boolean;
    boolean.LoadFromPtr(&seven, false);
    EXPECT_TRUE(boolean.GetBoolean());
    unsigned char out = 0xCC;
    // The byte 7 comes back as 1: the Boolean stores a truth value, not the byte it was given.
    boolean.WriteToPtr(&out, false, 0);
    EXPECT_EQ(out, 0x01);
}

// ---- Stream forms

struct StreamCase {
    ValueKind kind;
    int64_t integer;
    double real;
    // `little` is the form without swapping and `big` the one with it. Both are written out, so
    // that an error made alike in writing and reading cannot cancel itself out.
    std::vector<unsigned char> little;
    std::vector<unsigned char> big;
};

// A sign-extended byte has its sign in the upper half: -128 is 0xFF80, written as 80 FF or FF 80.
// Where a number reads the same both ways, as -1 does in 16 bits, another row of that kind shows
// the order.
std::vector<StreamCase> StreamCases() {
    return {
        {VK_BOOLEAN, 1, 0, {0x01, 0x00}, {0x00, 0x01}},
        {VK_BOOLEAN, 0, 0, {0x00, 0x00}, {0x00, 0x00}},
        // The byte travels sign-extended to 16 bits.
        {VK_BYTE, -1, 0, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {VK_BYTE, 0x7F, 0, {0x7F, 0x00}, {0x00, 0x7F}},
        {VK_BYTE, -128, 0, {0x80, 0xFF}, {0xFF, 0x80}},
        {VK_WORD, 0x1234, 0, {0x34, 0x12}, {0x12, 0x34}},
        {VK_WORD, -2, 0, {0xFE, 0xFF}, {0xFF, 0xFE}},
        {VK_LONG, 0x12345678, 0, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
        {VK_LONG, -2, 0, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {VK_LONG8,
         0x0102030405060708,
         0,
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {VK_LONG8,
         INT64_MIN,
         0,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
         {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {VK_REAL,
         0,
         1.0,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F},
         {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {VK_REAL,
         0,
         -2.5,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0},
         {0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {VK_REAL,
         0,
         0.1,
         {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F},
         {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
    };
}

/// The memory streams take their buffers from the memory manager.
class VScalarsStreamTest : public testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

using test::ReadStreamBytes;
using test::StreamBytes;

TEST_F(VScalarsStreamTest, StreamFormsInBothByteOrders) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " integer " << c.integer << " real " << c.real);
        const std::unique_ptr<VValueSingle> value = MakeScalar(c.kind, c.integer, c.real);
        EXPECT_EQ(StreamBytes(*value, false), c.little);
        EXPECT_EQ(StreamBytes(*value, true), c.big);
        // GetStreamSpace must match what is really written.
        EXPECT_EQ(uint32_t(c.little.size()), value->GetStreamSpace());

        // The form and the swap setting are changed together, so both readings must give the same
        // number.
        for (bool swap : {false, true}) {
            SCOPED_TRACE(swap ? "swapped" : "little-endian");
            // Null and clean are the flags a setter would change, so a reader that went through a
            // setter would be noticed.
            std::unique_ptr<VValueSingle> read = MakeScalar(c.kind, 1, 1.5);
            // Reading changes neither flag.
            read->SetNull(true);
            read->SetDirty(false);
            EXPECT_EQ(ReadStreamBytes(*read, swap ? c.big : c.little, swap), VE_OK);
            EXPECT_TRUE(read->IsNull());
            EXPECT_FALSE(read->IsDirty());
            EXPECT_EQ(read->GetLong8(), value->GetLong8());
            EXPECT_EQ(read->GetReal(), value->GetReal());
        }
    }
}

TEST_F(VScalarsStreamTest, SixteenBitFormsOfBooleanAndByteAreReadLeniently) {
    // A byte keeps the low 8 bits of the 16 read.
    VByte byte;
    EXPECT_EQ(ReadStreamBytes(byte, {0x34, 0x12}, false), VE_OK);
    EXPECT_EQ(byte.GetLong(), 0x34);
    // Swapped, the same two bytes are 0x3412, and the low 8 bits are now 0x12.
    EXPECT_EQ(ReadStreamBytes(byte, {0x34, 0x12}, true), VE_OK);
    EXPECT_EQ(byte.GetLong(), 0x12);

    // Any non-zero 16-bit number is true, and writes back as 1.
    VBoolean boolean;
    // These bytes are 0x0200, whose low byte is 0. The result is true, so the test covers the
    // whole 16 bits and not the low byte.
    EXPECT_EQ(ReadStreamBytes(boolean, {0x00, 0x02}, false), VE_OK);
    EXPECT_TRUE(boolean.GetBoolean());
    EXPECT_EQ(StreamBytes(boolean, false), (std::vector<unsigned char>{0x01, 0x00}));
    EXPECT_EQ(ReadStreamBytes(boolean, {0x00, 0x00}, true), VE_OK);
    EXPECT_FALSE(boolean.GetBoolean());
}

// The stream form has no place for the null flag. A null value is written like any other, and a
// reader cannot tell from these bytes that it was null.
TEST_F(VScalarsStreamTest, NullValueWritesItsDatum) {
    VLong value(0x01020304);
    value.SetNull(true);
    EXPECT_EQ(StreamBytes(value, false), (std::vector<unsigned char>{0x04, 0x03, 0x02, 0x01}));
    value.Clear();
    // Clear removed the null flag, so it is set again to check a null value whose datum is 0.
    value.SetNull(true);
    EXPECT_EQ(StreamBytes(value, false), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x00}));
}

TEST_F(VScalarsStreamTest, ShortReadReportsEndOfDataAndKeepsTheBytesDelivered) {
    VLong value(99);
    EXPECT_EQ(ReadStreamBytes(value, {}, false), VE_STREAM_EOF);
    // The old 99 is gone although the read failed: missing bytes count as zero, so a failed read
    // does change the value.
    EXPECT_EQ(value.GetLong(), 0);

    EXPECT_EQ(ReadStreamBytes(value, {0x11, 0x22}, false), VE_STREAM_EOF);
    // The two bytes delivered fill the low end, 0x2211, and the upper half is zero.
    EXPECT_EQ(value.GetLong(), 0x2211);

    VReal real(1.5);
    EXPECT_EQ(ReadStreamBytes(real, {0x01}, false), VE_STREAM_EOF);
    double expected = 0.0;
    const unsigned char one = 0x01;
    // Builds the expected number in the same way, with one byte at the low end of a zero double.
    // The result is the smallest subnormal, so the comparison is exact.
    std::memcpy(&expected, &one, 1);
    EXPECT_EQ(real.GetReal(), expected);
}

TEST_F(VScalarsStreamTest, StreamErrorsAreReturnedAndNothingMoves) {
    // A stream not open for writing stores 204; the value returns it.
    VPtrStream closed;
    EXPECT_EQ(VLong(1).WriteToStream(&closed, 0), VE_STREAM_NOT_OPENED_FOR_WRITING);
    // The refused write must not have added anything to the stream.
    EXPECT_EQ(closed.GetSize(), 0);

    // Once a read failed, later reads return the stored error and store 0.
    const unsigned char two[] = {0x05, 0x00};
    VConstPtrStream stream(two, sizeof two);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    VLong8 first(7);
    // An eight-byte integer finds two bytes and fails, which leaves the stream with a stored
    // error.
    EXPECT_EQ(first.ReadFromStream(&stream, 0), VE_STREAM_EOF);
    VWord second(9);
    // The word fails because of that stored error, and its old 9 is replaced by 0. Code that reads
    // several values can therefore check the error after the last one.
    EXPECT_EQ(second.ReadFromStream(&stream, 0), VE_STREAM_EOF);
    EXPECT_EQ(second.GetLong(), 0);
    // Closing answers again the error the stream keeps, looked at above.
    (void)stream.CloseReading();
}

TEST_F(VScalarsStreamTest, AValueSequenceRoundTrips) {
    VPtrStream stream;
    // Set before the first write and left unchanged for the reading pass, since the bytes carry no
    // mark of their order.
    stream.SetBigEndian();
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(VBoolean(true).WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(VByte(-5).WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(VWord(-300).WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(VLong(-70000).WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(VLong8(-5000000000).WriteToStream(&stream, 0), VE_OK);
    EXPECT_EQ(VReal(-0.125).WriteToStream(&stream, 0), VE_OK);
    // Boolean and byte take two bytes like the word, so the six values need 26 bytes.
    EXPECT_EQ(stream.GetSize(), 2 + 2 + 2 + 4 + 8 + 8);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);

    // These stream forms carry no kind, so the values must be read in the order in which they were
    // written, each into an object of the same class.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    VBoolean b;
    VByte y;
    VWord w;
    VLong l;
    VLong8 q;
    VReal r;
    EXPECT_EQ(b.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(y.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(w.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(l.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(q.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(r.ReadFromStream(&stream, 0), VE_OK);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    EXPECT_TRUE(b.GetBoolean());
    EXPECT_EQ(y.GetLong(), -5);
    EXPECT_EQ(w.GetLong(), -300);
    EXPECT_EQ(l.GetLong(), -70000);
    EXPECT_EQ(q.GetLong8(), -5000000000);
    EXPECT_EQ(r.GetReal(), -0.125);
}

TEST_F(VScalarsStreamTest, StreamValuesAreRecreatedByTheirKind) {
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // PutValue puts the 16-bit kind in front of the stream form, which is what lets GetValue pick
    // the class. The long takes 04 00 and then its four bytes; the three values need 6 + 4 + 10 =
    // 20 bytes.
    EXPECT_EQ(stream.PutValue(VLong(0x01020304)), VE_OK);
    EXPECT_EQ(stream.PutValue(VBoolean(true)), VE_OK);
    EXPECT_EQ(stream.PutValue(VReal(1.0)), VE_OK);
    // Taken while the stream is still open for writing, and after the last PutValue, since growth
    // may move the buffer.
    const auto* data = static_cast<const unsigned char*>(stream.GetDataPtr());
    const std::vector<unsigned char> expected = {0x04, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x01, 0x00,
                                                 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
    EXPECT_EQ(std::vector<unsigned char>(data, data + stream.GetSize()), expected);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // Each call returns a new value that the caller owns. Separate statements keep the reads in
    // stream order.
    std::unique_ptr<VValue> first(stream.GetValue());
    std::unique_ptr<VValue> second(stream.GetValue());
    std::unique_ptr<VValue> third(stream.GetValue());
    // GetValue returns a pointer and no error code, so the stream is asked whether the three reads
    // went well.
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(typeid(*first), typeid(VLong));
    EXPECT_EQ(first->IsVValueSingle()->GetLong(), 0x01020304);
    EXPECT_EQ(typeid(*second), typeid(VBoolean));
    EXPECT_TRUE(second->IsVValueSingle()->GetBoolean());
    EXPECT_EQ(typeid(*third), typeid(VReal));
    EXPECT_EQ(third->IsVValueSingle()->GetReal(), 1.0);
}

// ---- Text forms of Booleans

struct BooleanTextCase {
    const char* text;
    bool accepted;
    // Has a meaning only where `accepted` is true.
    bool value;
};

// The two words are accepted in upper, lower or mixed case, and so are the single digits 0 and 1.
// The text must match as a whole: neither a leading space nor a second digit is tolerated.
TEST(VScalarsTest, BooleanXMLText) {
    const BooleanTextCase cases[] = {
        {"0", true, false},     {"1", true, true},       {"true", true, true},    {"TRUE", true, true},
        {"False", true, false}, {"fAlSe", true, false},  {"yes", false, false},   {"2", false, false},
        {"", false, false},     {"truee", false, false}, {" true", false, false}, {"01", false, false},
    };
    for (const BooleanTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Both starting values are needed: starting from false alone, a refused text that stored
        // false would look like one that changed nothing.
        for (bool initial : {false, true}) {
            VBoolean value(initial);
            value.SetDirty(false);
            EXPECT_EQ(value.FromXMLString(VString(c.text)), c.accepted);
            if (c.accepted) {
                EXPECT_EQ(value.GetBoolean(), c.value);
                EXPECT_TRUE(value.IsDirty());
            } else {
                // A refused text leaves the value as it was.
                EXPECT_EQ(value.GetBoolean(), initial);
                EXPECT_FALSE(value.IsDirty());
            }

            // The JSON reader makes a refused text false.
            VBoolean json(initial);
            json.SetNull(true);
            EXPECT_EQ(json.FromJSONString(VString(c.text), 0), VE_OK);
            // The JSON reader reports success in each case and clears null, so a refused text
            // cannot be told from a real "false" by its result.
            EXPECT_EQ(json.GetBoolean(), c.accepted && c.value);
            EXPECT_FALSE(json.IsNull());
        }
    }

    VString text;
    // The writers use the words and not the digits, although the XML reader accepts both.
    VBoolean(true).GetXMLString(text, 0);
    EXPECT_EQ(UTF8(text), "true");
    EXPECT_EQ(VBoolean(false).GetJSONString(text, 0), VE_OK);
    EXPECT_EQ(UTF8(text), "false");
}

// ---- Text forms of reals

struct RealXMLCase {
    double value;
    const char* xml;
    // JSON has no notation for infinities or NaN, so those rows expect null where XML has a name
    // for them.
    const char* json;
};

// The text keeps 14 significant digits, so 123456789012345678 becomes 1.2345678901235E+17 and does
// not read back as the same number. The sign of a NaN is not written.
TEST(VScalarsTest, RealXMLAndJSONText) {
    const RealXMLCase cases[] = {
        {0.1, "0.1", "0.1"},
        {-2.5, "-2.5", "-2.5"},
        {1234567.5, "1234567.5", "1234567.5"},
        {1e-5, "1E-05", "1E-05"},
        {1e20, "1E+20", "1E+20"},
        {123456789012345678.0, "1.2345678901235E+17", "1.2345678901235E+17"},
        {0.0, "0", "0"},
        {kInf, "INF", "null"},
        {-kInf, "-INF", "null"},
        {kNaN, "NaN", "null"},
        {-kNaN, "NaN", "null"},
    };
    for (const RealXMLCase& c : cases) {
        SCOPED_TRACE(c.xml);
        VString text;
        VReal(c.value).GetXMLString(text, 0);
        EXPECT_EQ(UTF8(text), c.xml);
        // The static function must give the same text as the method. `text` is reused, so this
        // also shows that the old content is replaced and not extended.
        VReal::RealToXMLString(c.value, text);
        EXPECT_EQ(UTF8(text), c.xml);
        EXPECT_EQ(VReal(c.value).GetJSONString(text, 0), VE_OK);
        EXPECT_EQ(UTF8(text), c.json);
    }
}

struct RealReadCase {
    // A std::string and not a literal, because the two long texts are built from repeated zeros.
    std::string text;
    bool accepted;
    double value;
};

// The whole text must belong to the number: "2.5x" and "1.5 " are refused here, while FromString
// takes 2.5 from "2.5x". A comma is accepted as the decimal sign, but just once. The long rows fix
// the length limit: 253 zeros and a 1 make 254 characters and pass, and one more zero is too much.
TEST(VScalarsTest, RealXMLReaderNeedsTheWholeText) {
    const RealReadCase cases[] = {
        {"2.5", true, 2.5},
        {"1,5", true, 1.5},
        {"-1e3", true, -1000.0},
        {"0", true, 0.0},
        {"INF", true, kInf},
        {"2.5x", false, 0},
        {"1.5 ", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"1,5,5", false, 0},
        {std::string(253, '0') + "1", true, 1.0},
        {std::string(254, '0') + "1", false, 0},
    };
    for (const RealReadCase& c : cases) {
        SCOPED_TRACE(c.text.size() > 20 ? "long text" : c.text);
        // A refused text must leave the datum, the null flag and the dirty flag alone, so all
        // three start at values that a successful read would change.
        VReal value(7.0);
        value.SetNull(true);
        value.SetDirty(false);
        EXPECT_EQ(value.FromXMLString(VString(c.text.c_str())), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value.GetReal(), c.value);
            EXPECT_FALSE(value.IsNull());
            EXPECT_TRUE(value.IsDirty());
        } else {
            EXPECT_EQ(value.GetReal(), 7.0);
            EXPECT_TRUE(value.IsNull());
            EXPECT_FALSE(value.IsDirty());
        }

        VReal json(7.0);
        json.SetNull(true);
        EXPECT_EQ(json.FromJSONString(VString(c.text.c_str()), 0), VE_OK);
        // The JSON reader answers VE_OK even for a refused text and stores 0.0, not null. The old
        // 7.0 is lost, unlike with the XML reader.
        EXPECT_EQ(json.GetReal(), c.accepted ? c.value : 0.0);
        EXPECT_FALSE(json.IsNull());
    }

    // Units beyond ASCII, and an embedded zero, cannot belong to a number.
    const UniChar withAccent[] = {'1', '.', 0x00E9, 0};
    VReal value(7.0);
    EXPECT_FALSE(value.FromXMLString(VString(withAccent)));
    const UniChar withZero[] = {'1', 0, '5'};
    VString zeroText;
    // The length is given because the zero lies inside the text. A reader that stopped there would
    // see "1" and accept it.
    zeroText.FromUniString(withZero, 3);
    EXPECT_FALSE(value.FromXMLString(zeroText));
    EXPECT_EQ(value.GetReal(), 7.0);
}

using StCommaLocale = test::StCommaLocale;

TEST(VScalarsTest, RealTextIgnoresTheProcessLocale) {
    StCommaLocale locale;
    // The check has a meaning only under a locale that really writes a decimal comma, so a host
    // without one skips the test.
    if (!locale.IsActive())
        GTEST_SKIP() << "the host has no locale with a decimal comma";
    VString text;
    // Under such a locale the C library's own formatting would print "-2,5", so the text forms
    // must not depend on it.
    VReal(-2.5).GetXMLString(text, 0);
    EXPECT_EQ(UTF8(text), "-2.5");
    EXPECT_EQ(VReal(0.25).GetJSONString(text, 0), VE_OK);
    EXPECT_EQ(UTF8(text), "0.25");
    VReal(1.5).GetString(text);
    EXPECT_EQ(UTF8(text), "1.5");
    VReal value;
    // A reader based on the locale would stop at the point and see 3 with text left over.
    EXPECT_TRUE(value.FromXMLString(VString("3.75")));
    EXPECT_EQ(value.GetReal(), 3.75);
    value.FromString(VString("4.5"));
    EXPECT_EQ(value.GetReal(), 4.5);
}

TEST(VScalarsTest, IntegerJSONTextIsThePlainText) {
    VString text;
    // Numbers are written without quotation marks, the same as their plain text.
    EXPECT_EQ(VLong(-42).GetJSONString(text, 0), VE_OK);
    EXPECT_EQ(UTF8(text), "-42");
    VLong8 value;
    // Twelve digits do not fit 32 bits, so this also shows that the text is read at full width and
    // not through GetLong, which answers 0 outside that range.
    EXPECT_EQ(value.FromJSONString(VString("123456789012"), 0), VE_OK);
    EXPECT_EQ(value.GetLong8(), 123456789012);
    VWord word;
    // A word built without an argument holds 0 and is written as "0", not as an empty text.
    word.GetXMLString(text, 0);
    EXPECT_EQ(UTF8(text), "0");
    EXPECT_TRUE(word.FromXMLString(VString("-17")));
    EXPECT_EQ(word.GetLong(), -17);
}

} // namespace
} // namespace corv
