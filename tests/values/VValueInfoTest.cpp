// Tests of the kind registry, the descriptor base, the empty value's descriptor and the
// descriptor templates (default, scalar, array).
#include "corvel/values/VValueInfo.h"

#include "corvel/values/VValue.h"
#include "corvel/values/VValueSingle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace corv {
namespace {

/// Test kinds, far from the library's own.
constexpr ValueKind kKindA = 64100;
// Serves as a second key, for descriptors whose own kind and registry key differ.
constexpr ValueKind kKindB = 64101;
// Shared by the four scalar descriptors below. When two of them are alive together, a lookup finds
// the later one, so such tests call their descriptors directly.
constexpr ValueKind kScalarKind = 64102;
constexpr ValueKind kArrayKind = 64103;

/// A descriptor whose values are VEmpty; it counts its creations.
class CountingInfo : public VValueInfo {
public:
    explicit CountingInfo(ValueKind kind) : VValueInfo(kind) {}
    // The first number is what GetKind reports, the second is the key the registry uses.
    CountingInfo(ValueKind kind, ValueKind registryKind) : VValueInfo(kind, registryKind) {}
    // Makes a new value for each call, which the caller must delete. The count shows which of
    // several descriptors a registry lookup really used.
    VValue* Generate() const override {
        ++fGenerated;
        return new VEmpty();
    }
    // This form and LoadFromPtr go through the plain Generate, so fGenerated counts all three ways
    // of creating a value.
    VValue* Generate(VBlob*) const override { return Generate(); }
    VValue* LoadFromPtr(const void*, bool) const override { return Generate(); }
    void* ByteSwapPtr(void* data, bool) const override { return data; }
    // Mutable because the Generate functions are const.
    mutable int fGenerated = 0;
};

TEST(VValueInfoTest, UnknownKindsGiveNull) {
    // The registry is shared by the whole process, so kKindA is unknown here only because the
    // descriptors of other tests remove their keys when destroyed. A descriptor left registered
    // would make this test depend on the order of tests.
    for (ValueKind kind : {ValueKind(12), ValueKind(14), ValueKind(65534), kKindA}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kind), nullptr);
        EXPECT_EQ(VValue::NewValueFromValueKind(kind), nullptr);
    }
}

TEST(VValueInfoTest, EmptyKindIsRegisteredAtLoad) {
    // Nothing in the test registers this descriptor; it is a static object that enters itself when
    // constructed.
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_EMPTY), &VEmpty::sInfo);
    EXPECT_EQ(VEmpty::sInfo.GetKind(), VK_EMPTY);
    EXPECT_EQ(VEmpty::sInfo.GetRegistryKind(), VK_EMPTY);
    std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_EMPTY));
    ASSERT_NE(made.get(), nullptr);
    EXPECT_EQ(made->GetValueInfo(), &VEmpty::sInfo);
    EXPECT_TRUE(made->IsNull());
    EXPECT_TRUE(made->IsDirty());
    EXPECT_NE(made->IsVValueSingle(), nullptr);
}

TEST(VValueInfoTest, ConstructionRegistersAndDestructionUnregisters) {
    {
        // The registry stores the address of the descriptor, here one on the stack. The destructor
        // therefore has to remove the key at the end of this block, or later lookups would return
        // a dangling pointer.
        CountingInfo info(kKindA);
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), &info);
        std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(kKindA));
        EXPECT_NE(made.get(), nullptr);
        EXPECT_EQ(info.fGenerated, 1);
    }
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
    EXPECT_EQ(VValue::NewValueFromValueKind(kKindA), nullptr);
}

TEST(VValueInfoTest, TheLastRegistrationWinsAndEitherDestructionRemovesTheKey) {
    // Both orders of destruction matter, since the key belongs to `second` while `first` is still
    // alive.
    for (bool destroyFirstOneFirst : {true, false}) {
        SCOPED_TRACE(destroyFirstOneFirst);
        auto first = std::make_unique<CountingInfo>(kKindA);
        auto second = std::make_unique<CountingInfo>(kKindA);
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), second.get());
        std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(kKindA));
        // The later registration replaces the earlier one, so the value was made by `second` and
        // the count of `first` stays 0.
        EXPECT_EQ(first->fGenerated, 0);
        EXPECT_EQ(second->fGenerated, 1);

        (destroyFirstOneFirst ? first : second).reset();
        // Removal goes by key, not by owner. When `first` goes first, the entry of the living
        // `second` disappears too, and `second` can no longer be found. A kind should therefore
        // have one descriptor at a time if lookups must keep working.
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
        EXPECT_EQ(VValue::NewValueFromValueKind(kKindA), nullptr);
        (destroyFirstOneFirst ? second : first).reset();
        // The second destruction finds its key already gone and has to accept that.
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
    }
}

TEST(VValueInfoTest, RegistryKindIsTheKey) {
    // The descriptor reports kKindA but is found only under kKindB; its own kind stays
    // unregistered.
    CountingInfo info(kKindA, kKindB);
    EXPECT_EQ(info.GetKind(), kKindA);
    EXPECT_EQ(info.GetRegistryKind(), kKindB);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindB), &info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
}

TEST(VValueInfoTest, ExplicitRegistrationAndUnregistration) {
    CountingInfo info(kKindA);
    // The destructor will unregister `info` once more at the end of the test, so removing an
    // absent key must be harmless.
    VValue::UnregisterValueInfo(&info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
    VValue::RegisterValueInfo(&info);
    // Registering the same descriptor again is allowed and leaves the lookup as it was.
    VValue::RegisterValueInfo(&info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), &info);
    // Null is ignored in both calls, and the existing entry stays.
    VValue::RegisterValueInfo(nullptr);
    VValue::UnregisterValueInfo(nullptr);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), &info);
    // Unregistering a descriptor removes its key whatever the key holds.
    {
        // `other` takes the key over from `info`. Unregistering `info` then removes the entry
        // although it points to `other`.
        CountingInfo other(kKindA);
        VValue::UnregisterValueInfo(&info);
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
    }
}

/// Overrides the two primary packed comparisons so the LIKE forms show what they forward to.
class PrimaryInfo : public CountingInfo {
public:
    // For the same flag the two overrides return opposite results: true gives CR_BIGGER from the
    // full comparison and CR_SMALLER from the one on beginnings. A LIKE form that called the wrong
    // one, or dropped the flag, would therefore return the wrong result.
    PrimaryInfo() : CountingInfo(kKindA) {}
    CompareResult CompareTwoPtrToData(const void*, const void*, bool diacritical) const override {
        return diacritical ? CR_BIGGER : CR_SMALLER;
    }
    CompareResult CompareTwoPtrToDataBegining(const void*, const void*, bool diacritical) const override {
        return diacritical ? CR_SMALLER : CR_BIGGER;
    }
};

TEST(VValueInfoTest, BaseComparisonsAndSizes) {
    const CountingInfo plain(kKindA);
    const int a = 1;
    const int b = 2;
    const VCompareOptions options;
    // The base comparisons do not look at the data: 1 and 2 are equal to them. A descriptor that
    // does not override them thus treats all its packed values as equal.
    EXPECT_EQ(plain.CompareTwoPtrToData(&a, &b, true), CR_EQUAL);
    EXPECT_EQ(plain.CompareTwoPtrToDataBegining(&a, &b, true), CR_EQUAL);
    EXPECT_EQ(plain.CompareTwoPtrToData_Like(&a, &b, true), CR_EQUAL);
    EXPECT_EQ(plain.CompareTwoPtrToDataBegining_Like(&a, &b, true), CR_EQUAL);
    EXPECT_EQ(plain.CompareTwoPtrToDataWithOptions(&a, &b, options), CR_EQUAL);
    EXPECT_EQ(plain.GetSizeOfValueDataPtr(&a), 0u);
    EXPECT_EQ(plain.GetAvgSpace(), 0u);
    char buffer[8];
    // Not const, because DebugDump takes the size by reference and changes it.
    int32_t size = 8;
    EXPECT_EQ(plain.DebugDump(buffer, size), 7);
    EXPECT_EQ(size, 0);
}

TEST(VValueInfoTest, LikeFormsForwardWithTheirFlag) {
    PrimaryInfo info;
    const int a = 1;
    const int b = 2;
    // No LIKE function is overridden in PrimaryInfo, so CR_BIGGER can come only from the base
    // forwarding to CompareTwoPtrToData with true.
    EXPECT_EQ(info.CompareTwoPtrToData_Like(&a, &b, true), CR_BIGGER);
    EXPECT_EQ(info.CompareTwoPtrToData_Like(&a, &b, false), CR_SMALLER);
    EXPECT_EQ(info.CompareTwoPtrToDataBegining_Like(&a, &b, true), CR_SMALLER);
    EXPECT_EQ(info.CompareTwoPtrToDataBegining_Like(&a, &b, false), CR_BIGGER);
}

TEST(VEmptyInfoTest, EveryCreationIsANewEmptyValue) {
    const unsigned char data[4] = {9, 8, 7, 6};
    // The three values exist at the same time and each is deleted on its own, so a shared instance
    // would be freed twice. The bytes given to LoadFromPtr have no effect, as an empty value has
    // no data.
    for (VValue* made :
         {VEmpty::sInfo.Generate(), VEmpty::sInfo.Generate(nullptr), VEmpty::sInfo.LoadFromPtr(data, true)}) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetValueInfo(), &VEmpty::sInfo);
        EXPECT_TRUE(made->IsNull());
        EXPECT_TRUE(made->IsDirty());
        delete made;
    }
    unsigned char swapped[4] = {1, 2, 3, 4};
    // Nothing is swapped and the pointer comes back without advancing, which agrees with the data
    // size of 0.
    EXPECT_EQ(VEmpty::sInfo.ByteSwapPtr(swapped, false), swapped);
    EXPECT_EQ(swapped[0], 1);
    EXPECT_EQ(VEmpty::sInfo.GetSizeOfValueDataPtr(data), 0u);
    EXPECT_EQ(VEmpty::sInfo.CompareTwoPtrToData(data, swapped, true), CR_EQUAL);
}

/// A test scalar over T: datum 0, not null and dirty when built; LoadFromPtr reads one T.
template <class T> class TestScalar : public VValueSingle {
public:
    VValue* Clone() const override { return new TestScalar(*this); }
    CompareResult CompareTo(const VValueSingle&, bool) const override { return CR_EQUAL; }
    const void* LoadFromPtr(const void* data, bool) override {
        // Copied with memcpy because packed data need not be aligned for T.
        std::memcpy(&fDatum, data, sizeof(T));
        SetNull(false);
        SetDirty(true);
        // Returns the position after the datum, so packed values can be read one after another.
        return static_cast<const char*>(data) + sizeof(T);
    }
    T fDatum = 0;
};

using LongInfo = VValueInfo_scalar<TestScalar<int32_t>, kScalarKind, int32_t>;
using RealInfo = VValueInfo_scalar<TestScalar<double>, kScalarKind, double>;
using BooleanInfo = VValueInfo_scalar<TestScalar<uint8_t>, kScalarKind, uint8_t>;
using TimeInfo = VValueInfo_scalar<TestScalar<uint64_t>, kScalarKind, uint64_t>;

TEST(VValueInfoScalarTest, GeneratedScalarsHaveFlags2) {
    const LongInfo info;
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kScalarKind), &info);
    const int32_t packed = -123456;
    // Unlike VEmpty, a generated scalar is not null: it holds the datum 0. Each of the three calls
    // gives a new value to delete.
    for (VValue* made : {info.Generate(), info.Generate(nullptr), VValue::NewValueFromValueKind(kScalarKind)}) {
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->IsNull());
        EXPECT_TRUE(made->IsDirty());
        EXPECT_EQ(static_cast<TestScalar<int32_t>*>(made)->fDatum, 0);
        delete made;
    }
    std::unique_ptr<VValue> loaded(info.LoadFromPtr(&packed, false));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_EQ(static_cast<TestScalar<int32_t>*>(loaded.get())->fDatum, -123456);
    EXPECT_FALSE(loaded->IsNull());
    EXPECT_TRUE(loaded->IsDirty());
    EXPECT_EQ(info.GetSizeOfValueDataPtr(&packed), 4u);
    EXPECT_EQ(info.GetAvgSpace(), 4u);
}

TEST(VValueInfoScalarTest, ByteSwapReversesOneDatumInPlace) {
    // The blocks below work on this one array in turn, each starting from the result of the one
    // before. The last byte, 0xEE, is a guard that none of the swaps may touch.
    unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE};
    {
        const LongInfo info;
        // Only the first four bytes are reversed, and the result points past them, so a run of
        // packed values can be swapped step by step.
        EXPECT_EQ(info.ByteSwapPtr(bytes, true), bytes + 4);
        const unsigned char expected[9] = {4, 3, 2, 1, 5, 6, 7, 8, 0xEE};
        EXPECT_EQ(std::memcmp(bytes, expected, 9), 0);
    }
    {
        const RealInfo info;
        EXPECT_EQ(info.ByteSwapPtr(bytes, false), bytes + 8);
        // All eight bytes are reversed, starting from 4 3 2 1 5 6 7 8. The flag is false here and
        // true above, yet both calls swap.
        const unsigned char expected[9] = {8, 7, 6, 5, 1, 2, 3, 4, 0xEE};
        EXPECT_EQ(std::memcmp(bytes, expected, 9), 0);
    }
    {
        const BooleanInfo info;
        EXPECT_EQ(info.ByteSwapPtr(bytes, true), bytes + 1);
        // Reversing a single byte leaves it as it is, so the 8 from the previous block remains;
        // only the pointer moves, by one.
        EXPECT_EQ(bytes[0], 8);
        EXPECT_EQ(info.GetAvgSpace(), 1u);
    }
}

TEST(VValueInfoScalarTest, IntegerOrder) {
    const LongInfo info;
    // The last case rules out ordering by subtraction: INT32_MIN - INT32_MAX does not fit in 32
    // bits and would wrap to 1, which looks like "bigger". For integers the diacritical flag makes
    // no difference.
    constexpr struct {
        int32_t a, b;
        CompareResult order;
    } kCases[] = {{1, 2, CR_SMALLER}, {2, 1, CR_BIGGER}, {-5, -5, CR_EQUAL}, {INT32_MIN, INT32_MAX, CR_SMALLER}};
    const VCompareOptions options;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(info.CompareTwoPtrToData(&c.a, &c.b, false), c.order);
        EXPECT_EQ(info.CompareTwoPtrToData(&c.a, &c.b, true), c.order);
        EXPECT_EQ(info.CompareTwoPtrToDataBegining(&c.a, &c.b, true), c.order);
        EXPECT_EQ(info.CompareTwoPtrToData_Like(&c.a, &c.b, true), c.order);
        EXPECT_EQ(info.CompareTwoPtrToDataWithOptions(&c.a, &c.b, options), c.order);
    }
    // Unaligned packed data.
    unsigned char bytes[9] = {};
    const int32_t three = 3;
    const int32_t four = 4;
    // The two integers start at offsets 1 and 5, as they may in packed data, so the comparison
    // must not assume that its pointers are aligned for int32_t.
    std::memcpy(bytes + 1, &three, 4);
    std::memcpy(bytes + 5, &four, 4);
    EXPECT_EQ(info.CompareTwoPtrToData(bytes + 1, bytes + 5, false), CR_SMALLER);
}

TEST(VValueInfoScalarTest, UnsignedStorageComparesUnsigned) {
    const BooleanInfo boolean;
    const uint8_t zero = 0;
    const uint8_t high = 0xFF;
    // As a signed byte 0xFF would be -1 and sort below 0, so the order shows that the storage type
    // is taken as unsigned.
    EXPECT_EQ(boolean.CompareTwoPtrToData(&high, &zero, false), CR_BIGGER);
    const TimeInfo time;
    const uint64_t small = 1;
    // Only the top bit is set; read as a signed 64-bit number this would be the lowest value and
    // not a large one.
    const uint64_t big = 0x8000000000000000u;
    EXPECT_EQ(time.CompareTwoPtrToData(&small, &big, false), CR_SMALLER);
    EXPECT_EQ(time.GetSizeOfValueDataPtr(&small), 8u);
}

TEST(VValueInfoScalarTest, RealOrderWithinEpsilonUnlessExact) {
    const RealInfo info;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // For reals the diacritical flag selects exact comparison. Without it, close values are equal:
    // a difference of 5e-7 passes and 2e-6 does not. In doubles 0.1 + 0.2 is slightly above 0.3,
    // hence equal approximately but bigger exactly. Two infinities must be equal although their
    // difference is NaN. A NaN gives CR_SMALLER on either side, so swapping the operands does not
    // reverse that result.
    constexpr struct {
        double a, b;
        CompareResult approximate, exact;
    } kCases[] = {
        {0.1 + 0.2, 0.3, CR_EQUAL, CR_BIGGER},     {1.0, 1.0 + 5e-7, CR_EQUAL, CR_SMALLER},
        {1.0, 1.0 + 2e-6, CR_SMALLER, CR_SMALLER}, {2.0, 1.0, CR_BIGGER, CR_BIGGER},
        {kInf, kInf, CR_EQUAL, CR_EQUAL},          {kInf, 1.0, CR_BIGGER, CR_BIGGER},
        {kNaN, 1.0, CR_SMALLER, CR_SMALLER},       {1.0, kNaN, CR_SMALLER, CR_SMALLER},
        {kNaN, kNaN, CR_SMALLER, CR_SMALLER},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(info.CompareTwoPtrToData(&c.a, &c.b, false), c.approximate);
        EXPECT_EQ(info.CompareTwoPtrToData(&c.a, &c.b, true), c.exact);
        EXPECT_EQ(info.CompareTwoPtrToDataBegining(&c.a, &c.b, true), c.exact);
        // New options compare approximately; setting the diacritical option switches to the exact
        // order, just as the flag does in the direct calls.
        VCompareOptions options;
        EXPECT_EQ(info.CompareTwoPtrToDataWithOptions(&c.a, &c.b, options), c.approximate);
        options.SetDiacritical(true);
        EXPECT_EQ(info.CompareTwoPtrToDataWithOptions(&c.a, &c.b, options), c.exact);
    }
}

/// A test array: counts its constructions, reads nothing.
class TestArray : public VValueMultiple {
public:
    TestArray() { ++sBuilt; }
    VIndex GetCount() const override { return 0; }
    // Counts over the life of the process, so a test has to compare with the value it found at its
    // start.
    static int sBuilt;
};
int TestArray::sBuilt = 0;

TEST(VValueInfoArrayTest, EveryCreationIsANewEmptyArray) {
    const VValueInfo_array<TestArray, kArrayKind, int16_t> info;
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kArrayKind), &info);
    EXPECT_EQ(info.GetKind(), kArrayKind);
    const int before = TestArray::sBuilt;
    const unsigned char data[4] = {1, 2, 3, 4};
    for (VValue* made : {info.Generate(), info.Generate(nullptr), info.LoadFromPtr(data, false)}) {
        ASSERT_NE(made, nullptr);
        // A null result here marks the value as not single, in contrast to VEmpty.
        EXPECT_EQ(made->IsVValueSingle(), nullptr);
        // The value does not take over the kind of its descriptor: it reports VK_UNDEFINED
        // although it was made by a descriptor of kArrayKind.
        EXPECT_EQ(static_cast<TestArray*>(made)->GetValueKind(), VK_UNDEFINED);
        delete made;
    }
    // One construction for each of the three calls, so no call returns a shared or copied array.
    EXPECT_EQ(TestArray::sBuilt, before + 3);
    unsigned char swapped[2] = {1, 2};
    // As with VEmpty, swapping leaves the bytes alone and does not advance, and the data size is
    // 0.
    EXPECT_EQ(info.ByteSwapPtr(swapped, true), swapped);
    EXPECT_EQ(swapped[0], 1);
    EXPECT_EQ(info.GetSizeOfValueDataPtr(data), 0u);
}

TEST(VValueInfoDefaultTest, TwoNumberRegistration) {
    // The template argument fixes the kind that is reported, and the constructor argument replaces
    // it as registry key. This is the same split that RegistryKindIsTheKey shows for the base
    // class.
    const VValueInfo_default<VEmpty, kKindA> info(kKindB);
    EXPECT_EQ(info.GetKind(), kKindA);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindB), &info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kKindA), nullptr);
}

} // namespace
} // namespace corv
