// Tests of the single value's default conversions, ConvertTo, the debug dump, the conversion
// primitives (truncation and locale-independent real text) and the empty value.
#include "corvel/values/VValueSingle.h"

#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/text/VString.h"
#include "corvel/values/VValueInfo.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corv {
namespace {

using test::UnitsOf;

/// A single value that overrides nothing but what must be: it answers every conversion with
/// VValueSingle's defaults. It counts Clear and records the text given to FromString.
class PlainSingle : public VValueSingle {
public:
    VValue* Clone() const override { return new PlainSingle(*this); }
    // Answers a preset result whatever the operands are, so a test can drive EqualTo through each
    // outcome.
    CompareResult CompareTo(const VValueSingle&, bool) const override { return fCompare; }
    void Clear() override { ++fClears; }

    // Opens the protected flag byte to the tests, so they can notice a change in either bit that
    // the named accessors would report separately.
    uint8_t RawFlags() const { return fFlags; }
    void SetRawFlags(uint8_t flags) { fFlags = flags; }

    CompareResult fCompare = CR_EQUAL;
    int fClears = 0;
};

/// Answers fixed results from GetString and GetLong8, records FromString, and fills GetValue
/// targets through their FromLong.
class TextSingle : public PlainSingle {
public:
    // The pointer is stored, not the characters, so the text must outlive the value and its
    // clones; the tests pass string literals.
    explicit TextSingle(const char* text = "") : fText(text) {}
    VValue* Clone() const override { return new TextSingle(*this); }
    void GetString(VString& out) const override { out.FromCString(fText); }
    // Differs from the 7 that GetValue hands out, so a test can tell which of the two paths
    // supplied a number.
    int64_t GetLong8() const override { return 42; }
    void FromString(const VString& value) override { fReceived = UnitsOf(value); }
    // Writes through the target's own setter and leaves its null flag alone; ConvertTo has to copy
    // that flag itself.
    void GetValue(VValueSingle& out) const override { out.FromLong(7); }

    const char* fText;
    std::u16string fReceived;
};

/// Holds the last value given to FromLong; the target of the conversion tests.
class LongTarget : public PlainSingle {
public:
    VValue* Clone() const override { return new LongTarget(*this); }
    void FromLong(int32_t value) override { fDatum = value; }
    int32_t fDatum = 0;
};

/// A multiple value that counts its destructions.
class CountedMultiple : public VValueMultiple {
public:
    ~CountedMultiple() override { ++sDestroyed; }
    VIndex GetCount() const override { return 0; }
    // Static because the object is already gone when the test looks. It is not reset between
    // tests, so a test must compare it with the count it took beforehand.
    static int sDestroyed;
};
int CountedMultiple::sDestroyed = 0;

TEST(VValueSingleTest, FreshValueIsDirtyAndNotNull) {
    PlainSingle value;
    // The byte 2 is the dirty bit without the null bit.
    EXPECT_EQ(value.RawFlags(), 2);
    EXPECT_EQ(value.IsVValueSingle(), &value);
    EXPECT_EQ(static_cast<const PlainSingle&>(value).IsVValueSingle(), &value);
}

TEST(VValueSingleTest, DefaultGettersAnswerZero) {
    PlainSingle value;
    EXPECT_FALSE(value.GetBoolean());
    EXPECT_EQ(value.GetByte(), 0);
    EXPECT_EQ(value.GetWord(), 0);
    EXPECT_EQ(value.GetLong(), 0);
    EXPECT_EQ(value.GetLong8(), 0);
    EXPECT_EQ(value.GetLong8OrMilliSeconds(), 0);
    EXPECT_EQ(value.GetReal(), 0.0);

    // Starts with text so that the default GetString is seen to empty it, and to do so without
    // making it null.
    VString text("abc");
    value.GetString(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(text.IsNull());

    PlainSingle target;
    value.GetValue(target);
    // The default GetValue clears the target it was given; the source must stay as it was.
    EXPECT_EQ(target.fClears, 1);
    EXPECT_EQ(value.fClears, 0);
}

TEST(VValueSingleTest, DefaultSettersChangeNothing) {
    const VString text("12");
    PlainSingle source;
    const std::vector<std::pair<const char*, std::function<void(PlainSingle&)>>> setters = {
        {"FromBoolean", [](auto& v) { v.FromBoolean(true); }}, {"FromByte", [](auto& v) { v.FromByte(int8_t(5)); }},
        {"FromWord", [](auto& v) { v.FromWord(int16_t(5)); }}, {"FromLong", [](auto& v) { v.FromLong(5); }},
        {"FromLong8", [](auto& v) { v.FromLong8(5); }},        {"FromReal", [](auto& v) { v.FromReal(5.5); }},
        {"FromString", [&](auto& v) { v.FromString(text); }},  {"FromValue", [&](auto& v) { v.FromValue(source); }},
    };
    // Covers the four combinations of the null and dirty bits. A default setter must not clear the
    // null bit or set the dirty bit, since it has stored nothing.
    for (uint8_t flags : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        for (const auto& [name, call] : setters) {
            SCOPED_TRACE(std::string(name) + " on flags " + std::to_string(flags));
            PlainSingle value;
            value.SetRawFlags(flags);
            call(value);
            EXPECT_EQ(value.RawFlags(), flags);
            EXPECT_EQ(value.fClears, 0);
            EXPECT_EQ(value.GetLong8(), 0);
        }
    }
}

TEST(VValueSingleTest, TextFormsGoThroughGetStringAndFromString) {
    TextSingle value("xyz");
    VString out;
    // Sets each option bit to show that the default ignores them and passes on GetString's text
    // unchanged.
    value.GetXMLString(out, 0xFFFFFFFF);
    EXPECT_EQ(UnitsOf(out), u"xyz");
    // Emptied first, otherwise the text left by the XML call would satisfy the JSON check.
    out.Clear();
    EXPECT_EQ(value.GetJSONString(out, 0), VE_OK);
    EXPECT_EQ(UnitsOf(out), u"xyz");

    EXPECT_TRUE(value.FromXMLString(VString("from xml")));
    EXPECT_EQ(value.fReceived, u"from xml");
    EXPECT_EQ(value.FromJSONString(VString("from json"), 0), VE_OK);
    EXPECT_EQ(value.fReceived, u"from json");

    EXPECT_EQ(value.GetLong8OrMilliSeconds(), 42);
}

TEST(VValueSingleTest, JSONValueFormsAnswerNotImplemented) {
    PlainSingle value;
    VJSONValue json(1.0);
    // The error does not leave the value alone: the default first clears it, which the count of
    // one shows. Derived classes that keep this default lose their content on a JSON read.
    EXPECT_EQ(value.FromJSONValue(json), VE_CORV(2));
    EXPECT_EQ(value.fClears, 1);
    EXPECT_EQ(value.GetJSONValue(json, 0), VE_CORV(2));
    // The number given at the start is replaced by JSON null although the call fails.
    EXPECT_TRUE(json.IsNull());
}

// Uncomparable values count as not equal, just like smaller and bigger ones.
TEST(VValueSingleTest, EqualToIsCompareToEqual) {
    PlainSingle value;
    PlainSingle other;
    for (CompareResult r : {CR_SMALLER, CR_EQUAL, CR_BIGGER, CR_UNCOMPARABLE}) {
        SCOPED_TRACE(int(r));
        value.fCompare = r;
        EXPECT_EQ(value.EqualTo(other, true), r == CR_EQUAL);
    }
}

/// Points the process object at a stand-in for the duration of a scope; nothing dereferences it.
class StFakeProcess {
public:
    // Saves the former pointer before replacing it, so the destructor can put back whatever was
    // there. DebugDumpWithoutProcessWritesNothing relies on this, as it requires a null pointer.
    StFakeProcess() : fSaved(VProcess::sInstance) { VProcess::sInstance = reinterpret_cast<VProcess*>(&fStandIn); }
    ~StFakeProcess() { VProcess::sInstance = fSaved; }
    StFakeProcess(const StFakeProcess&) = delete;
    StFakeProcess& operator=(const StFakeProcess&) = delete;

private:
    VProcess* fSaved;
    alignas(16) unsigned char fStandIn[64] = {};
};

TEST(VValueSingleTest, DebugDumpCopiesTheTextAsNativeUTF16) {
    struct Case {
        int32_t size;
        int32_t written;
    };
    // The size is a count of bytes going in and coming out. The text has 6 units, so 12 bytes; 7
    // bytes of room take 3 whole units, so 6 bytes, and 1 byte takes none. A negative size counts
    // as no room.
    constexpr Case kCases[] = {{100, 12}, {12, 12}, {7, 6}, {2, 2}, {1, 0}, {0, 0}, {-4, 0}};
    TextSingle value("abcdef");
    StFakeProcess process;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        char buffer[128];
        // The known filler makes an extra byte visible: the one right after the written part must
        // still be 0x55, which also rules out a terminator.
        std::memset(buffer, 0x55, sizeof buffer);
        int32_t size = c.size;
        EXPECT_EQ(value.DebugDump(buffer, size), 2);
        EXPECT_EQ(size, c.written);
        EXPECT_EQ(std::memcmp(buffer, u"abcdef", size_t(c.written)), 0);
        EXPECT_EQ(uint8_t(buffer[c.written]), 0x55) << "no terminator, nothing past the text";
    }
}

TEST(VValueSingleTest, DebugDumpWithoutProcessWritesNothing) {
    // The dump depends on the process object, so the test is meaningful only while none is
    // installed.
    ASSERT_EQ(VProcess::sInstance, nullptr);
    TextSingle value("abcdef");
    char buffer[32] = {};
    int32_t size = 32;
    EXPECT_EQ(value.DebugDump(buffer, size), 2);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0);
}

/// Test kinds, far from the library's own.
constexpr ValueKind kLongTargetKind = 64001;
constexpr ValueKind kMultipleKind = 64002;

TEST(VValueSingleTest, ConvertToFillsANewValueAndCopiesTheNullFlag) {
    // The kind is registered for as long as this object lives, so it must be declared before
    // ConvertTo and stay in scope while the converted value is in use.
    const VValueInfo_default<LongTarget, kLongTargetKind> info;
    for (bool sourceNull : {false, true}) {
        SCOPED_TRACE(sourceNull);
        TextSingle source;
        source.SetNull(sourceNull);
        VValueSingle* converted = source.ConvertTo(kLongTargetKind);
        ASSERT_NE(converted, nullptr);
        // The 7 comes from TextSingle's GetValue, which shows that ConvertTo fills the new value
        // through that method. The cast is valid because the kind was registered with LongTarget.
        EXPECT_EQ(static_cast<LongTarget*>(converted)->fDatum, 7);
        EXPECT_EQ(converted->IsNull(), sourceNull);
        EXPECT_TRUE(converted->IsDirty());
        delete converted;
    }
}

// ConvertTo creates the object before it can see that it is not a single value. It must then
// delete it, because the null it returns leaves the caller nothing to free.
TEST(VValueSingleTest, ConvertToAKindThatIsNotASingleValueDeletesIt) {
    const VValueInfo_default<CountedMultiple, kMultipleKind> info;
    TextSingle source;
    const int before = CountedMultiple::sDestroyed;
    EXPECT_EQ(source.ConvertTo(kMultipleKind), nullptr);
    EXPECT_EQ(CountedMultiple::sDestroyed, before + 1);
}

TEST(VValueSingleTest, ConvertToAnUnknownKindIsNull) {
    TextSingle source;
    // The last kind was registered in an earlier test, but its info object was local there, so the
    // kind must be unknown again.
    for (ValueKind kind : {ValueKind(12), ValueKind(65534), kLongTargetKind}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(source.ConvertTo(kind), nullptr);
    }
}

// Cuts toward zero, so -3.99 gives -3. NaN and numbers out of range on either side give INT32_MIN,
// including large positive ones. That result is therefore ambiguous: -2147483648.99 reaches it by
// truncation and 1e10 by overflow.
TEST(VValueSingleTest, TruncRealToLongTable) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr struct {
        double in;
        int32_t out;
    } kCases[] = {
        {3.99, 3},
        {-3.99, -3},
        {-0.0, 0},
        {2147483647.0, 2147483647},
        {2147483647.99, 2147483647},
        {2147483648.0, INT32_MIN},
        {1e10, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.99, INT32_MIN},
        {-2147483647.99, -2147483647},
        {-2147483649.0, INT32_MIN},
        {kNaN, INT32_MIN},
        {kInf, INT32_MIN},
        {-kInf, INT32_MIN},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VValueSingle::TruncRealToLong(c.in), c.out);
    }
}

// The limits are tested with neighbouring doubles, because near 2^63 they lie far apart: the next
// one below is 1024 smaller, and the next one beyond -2^63 is 2048 away. A limit written as 2^63 -
// 1 would round up to 2^63.
TEST(VValueSingleTest, TruncRealToLong8Table) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr struct {
        double in;
        int64_t out;
    } kCases[] = {
        {-3.99, -3},
        {1e10, 10000000000},
        {9223372036854774784.0, 9223372036854774784}, // the largest double below 2^63
        {9223372036854775808.0, INT64_MIN},
        {1e19, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
        {-9223372036854774784.0, -9223372036854774784},
        {-9223372036854777856.0, INT64_MIN}, // the next double below -2^63
        {kNaN, INT64_MIN},
        {kInf, INT64_MIN},
        {-kInf, INT64_MIN},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VValueSingle::TruncRealToLong8(c.in), c.out);
    }
}

struct RealTextCase {
    double value;
    const char* text;
};

// The text has 14 significant digits, which hides the binary error of 0.1 + 0.2. The exponent form
// starts at 1E+14, where a 15th digit would be needed, and below 0.0001. The table also serves the
// locale test, so its texts must hold there too.
const RealTextCase kRealTextCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {1.5, "1.5"},
    {-12.25, "-12.25"},
    {0.1 + 0.2, "0.3"},
    {1.0 / 3.0, "0.33333333333333"},
    {99999999999999.0, "99999999999999"},
    {100000000000000.0, "1E+14"},
    {123456789.125, "123456789.125"},
    {1e20, "1E+20"},
    {0.0001, "0.0001"},
    {0.00001, "1E-05"},
    {1.7976931348623157e308, "1.7976931348623E+308"},
    {5e-324, "4.9406564584125E-324"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
};

TEST(VValueSingleTest, RealToTextIsPrintf14GInTheCLocale) {
    for (const RealTextCase& c : kRealTextCases) {
        SCOPED_TRACE(c.text);
        char buffer[VValueSingle::kRealTextSize];
        const int32_t length = VValueSingle::RealToText(c.value, buffer, int32_t(sizeof buffer));
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(length, int32_t(std::strlen(c.text)));
        // The reference: the C library in the C locale, which is the test process's locale.
        char reference[64];
        // snprintf follows the process locale, so this reference is valid only while the C locale
        // is active; a locale switched by another test must have been restored.
        std::snprintf(reference, sizeof reference, "%.14G", c.value);
        EXPECT_STREQ(buffer, reference);
    }
}

TEST(VValueSingleTest, RealToTextRefusesASmallBuffer) {
    char buffer[4];
    // "-1.5" needs five bytes with its terminator, so four are refused: the length is 0 and the
    // buffer holds an empty text, not a cut number. "1.5" fits exactly.
    EXPECT_EQ(VValueSingle::RealToText(-1.5, buffer, 4), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(VValueSingle::RealToText(1.5, buffer, 4), 3);
    EXPECT_STREQ(buffer, "1.5");
    EXPECT_EQ(VValueSingle::RealToText(1.5, nullptr, 4), 0);
}

struct TextRealCase {
    const char* text;
    double value;
    // Counted from the start of the text, skipped blanks included: two blanks and the six
    // characters of "-2.5e3" make 8. It is 0 when no number was found, which separates "abc" from
    // a real zero.
    int consumed;
};

// Reading stops at the first character that cannot continue the number, so "1,5" gives 1 after one
// character and "12.9.1" ends before the second point. An overflow such as "1e400" gives infinity
// and still consumes the text.
const TextRealCase kTextRealCases[] = {
    {"1.5", 1.5, 3},     {"  -2.5e3xyz", -2500.0, 8},
    {"+.5", 0.5, 3},     {"1,5", 1.0, 1},
    {"12.9.1", 12.9, 4}, {"abc", 0.0, 0},
    {"", 0.0, 0},        {"1e400", std::numeric_limits<double>::infinity(), 5},
};

TEST(VValueSingleTest, TextToRealReadsTheLongestCPrefix) {
    for (const TextRealCase& c : kTextRealCases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(VValueSingle::TextToReal(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_EQ(VValueSingle::TextToReal(c.text, nullptr), c.value);
    }
    // Starts as a pointer that is not null, so the check below proves that a null text writes null
    // to the end pointer.
    const char* end = reinterpret_cast<const char*>(&end);
    EXPECT_EQ(VValueSingle::TextToReal(nullptr, &end), 0.0);
    EXPECT_EQ(end, nullptr);
}

using StCommaLocale = test::StCommaLocale;

// Runs both tables again under a decimal comma. The "1,5" row matters most here: a reader that
// followed the locale would take all three characters and give 1.5.
TEST(VValueSingleTest, RealTextIgnoresTheProcessLocale) {
    StCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "the host has no locale with a decimal comma";
    for (const RealTextCase& c : kRealTextCases) {
        SCOPED_TRACE(c.text);
        char buffer[VValueSingle::kRealTextSize];
        VValueSingle::RealToText(c.value, buffer, int32_t(sizeof buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    for (const TextRealCase& c : kTextRealCases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(VValueSingle::TextToReal(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.consumed);
    }
}

TEST(VEmptyTest, IsNullAndDirtyAndHoldsNothing) {
    VEmpty empty;
    EXPECT_TRUE(empty.IsNull());
    EXPECT_TRUE(empty.IsDirty());
    EXPECT_FALSE(empty.CanBeEvaluated());
    EXPECT_EQ(empty.GetValueInfo(), &VEmpty::sInfo);
    EXPECT_EQ(empty.IsVValueSingle(), &empty);

    // The setters are accepted without effect, so storing into an empty value neither clears its
    // null flag nor keeps the number.
    empty.FromLong(5);
    empty.FromReal(2.5);
    empty.FromString(VString("7"));
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(empty.GetLong(), 0);
    EXPECT_EQ(empty.GetReal(), 0.0);
    EXPECT_FALSE(empty.GetBoolean());
    VString text("abc");
    empty.GetString(text);
    EXPECT_TRUE(text.IsEmpty());
}

// Even two empty values are uncomparable, so EqualTo is false for them and cannot be used to
// detect emptiness; IsNull has to serve.
TEST(VEmptyTest, ComparesWithNothing) {
    VEmpty empty;
    VEmpty other;
    PlainSingle plain;
    EXPECT_EQ(empty.CompareTo(other, true), CR_UNCOMPARABLE);
    EXPECT_EQ(empty.CompareTo(plain, false), CR_UNCOMPARABLE);
    EXPECT_FALSE(empty.EqualTo(other, true));
}

TEST(VEmptyTest, CloneIsNullAndDirtyWhateverTheFlags) {
    VEmpty empty;
    // The flags can be changed on an existing object, but a copy does not inherit them: Clone and
    // the copy constructor both start again as null and dirty.
    empty.SetNull(false);
    empty.SetDirty(false);
    ASSERT_FALSE(empty.IsNull());
    ASSERT_FALSE(empty.IsDirty());
    VValue* clone = empty.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsNull());
    EXPECT_TRUE(clone->IsDirty());
    EXPECT_EQ(clone->GetValueInfo(), &VEmpty::sInfo);
    delete clone;

    const VEmpty copy(empty);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_TRUE(copy.IsDirty());
}

} // namespace
} // namespace corv
