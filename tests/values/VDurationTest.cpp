// Tests of the duration value: descriptor, packed and stream forms in literal bytes, conversions with every kind,
// parts, arithmetic, and the ISO 8601, XML, JSON and formatted texts.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"
#include "corvel/values/VTime.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/ValueStreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

namespace corv {
namespace {

using test::Bytes;
using test::UTF8;

// Serves two roles: as a double fed to FromReal and Multiply it ends in INT64_MIN, and as the
// argument of a VFloat it makes a null decimal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VString S(const char* text) {
    VString s;
    s.FromCString(text);
    return s;
}

/// A decimal read from text.
VFloat F(const char* text) {
    VFloat f;
    f.FromString(S(text));
    return f;
}

/// A duration of `count` milliseconds that is null and clean, so that a setter shows what it does to the flags.
VDuration NullClean(int64_t count) {
    VDuration d(count);
    d.SetNull(true);
    // Cleared last, so the value starts clean whatever the constructor and SetNull did to the
    // flag.
    d.SetDirty(false);
    return d;
}

// Takes the duration as it is, null included: a null one yields a text of -1 parts rather than an
// empty string.
std::string ISO(const VDuration& d) {
    VString s;
    d.GetXMLString(s, VDuration::kXMLOptionISO8601);
    return UTF8(s);
}

// Reads the text into a duration that starts at 77, null and clean, so a result of 0 is proof that
// the count was written. The expectations here run for every text passed in, so each one, the
// empty text too, must be accepted and leave the value dirty and not null. They do not stop the
// caller, which still gets the count to compare.
int64_t FromXML(const char* text) {
    VDuration d = NullClean(77);
    EXPECT_TRUE(d.FromXMLString(S(text)));
    EXPECT_FALSE(d.IsNull());
    EXPECT_TRUE(d.IsDirty());
    return d.ConvertToMilliseconds();
}

// ---- Descriptor and packed form

TEST(VDurationTest, KindNineCreatesDurations) {
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_DURATION), &VDuration::sInfo);
    EXPECT_EQ(VDuration::sInfo.GetKind(), VK_DURATION);
    EXPECT_EQ(VDuration::sInfo.GetAvgSpace(), 8u);
    // The size is fixed at 8 and does not depend on the data, which is why a null pointer will do
    // here.
    EXPECT_EQ(VDuration::sInfo.GetSizeOfValueDataPtr(nullptr), 8u);
    // Two ways to create an empty duration, by kind and through the descriptor. Both hand over a
    // raw pointer that the caller must delete, so the loop puts each into a unique_ptr at once.
    VValue* const made[] = {VValue::NewValueFromValueKind(VK_DURATION), VDuration::sInfo.Generate(nullptr)};
    for (VValue* value : made) {
        std::unique_ptr<VValue> owned(value);
        ASSERT_NE(owned, nullptr);
        // typeid of the dereferenced pointer gives the dynamic type, so this tells a real
        // VDuration from another class that merely reports the same kind.
        EXPECT_EQ(typeid(*owned), typeid(VDuration));
        EXPECT_EQ(owned->GetValueInfo(), &VDuration::sInfo);
        EXPECT_FALSE(owned->IsNull());
        EXPECT_TRUE(owned->IsDirty());
        EXPECT_TRUE(owned->CanBeEvaluated());
        EXPECT_EQ(owned->GetSpace(0), 8u);
        EXPECT_EQ(owned->GetStreamSpace(), 8u);
        EXPECT_EQ(static_cast<VDuration*>(owned.get())->ConvertToMilliseconds(), 0);
    }
    // The constructor from a pointer reads the count only when its second argument is false; with
    // true the count is 0 even though the pointer leads to 1234.
    const int64_t count = 1234;
    EXPECT_EQ(VDuration(&count, false).ConvertToMilliseconds(), 1234);
    EXPECT_EQ(VDuration(&count, true).ConvertToMilliseconds(), 0);
}

TEST(VDurationTest, PackedFormIsTheSignedCountInHostOrder) {
    const VDuration d(-1500);
    // Eight bytes of data between two guard bytes of 0xCC. Writing at packed + 1 also makes the
    // address unaligned, so the packed form must not rely on alignment, and the guards show a
    // write that runs over either end.
    unsigned char packed[10];
    std::memset(packed, 0xCC, sizeof packed);
    EXPECT_EQ(d.WriteToPtr(packed + 1, false, 0), packed + 9);
    // 1500 is 0x05DC, so -1500 is 0xFFFFFFFFFFFFFA24 and its lowest byte, 0x24, comes first. These
    // literal bytes hold for a little-endian host only.
    const unsigned char expected[] = {0xCC, 0x24, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC};
    EXPECT_EQ(0, std::memcmp(packed, expected, sizeof packed));

    // Starts null and clean, because loading the packed form must reset both flags; reading the
    // stream form, tested below, leaves them alone.
    VDuration loaded = NullClean(5);
    EXPECT_EQ(loaded.LoadFromPtr(packed + 1, false), packed + 9);
    EXPECT_EQ(loaded.ConvertToMilliseconds(), -1500);
    EXPECT_FALSE(loaded.IsNull());
    EXPECT_TRUE(loaded.IsDirty());
    // The descriptor's LoadFromPtr returns a new value that the caller owns, unlike the member
    // function, which fills an existing value and returns the position after the 8 bytes.
    std::unique_ptr<VValue> made(VDuration::sInfo.LoadFromPtr(packed + 1, false));
    EXPECT_EQ(static_cast<VDuration*>(made.get())->ConvertToMilliseconds(), -1500);

    // The descriptor reverses the 8 bytes; twice gives them back.
    EXPECT_EQ(VDuration::sInfo.ByteSwapPtr(packed + 1, true), packed + 9);
    const unsigned char swapped[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA, 0x24};
    EXPECT_EQ(0, std::memcmp(packed + 1, swapped, 8));
    // The bytes are reversed again although the second argument is now false, so the direction
    // makes no difference to the result. The whole array is compared afterwards to check the guard
    // bytes as well.
    VDuration::sInfo.ByteSwapPtr(packed + 1, false);
    EXPECT_EQ(0, std::memcmp(packed, expected, sizeof packed));

    // Packed counts compare as signed numbers.
    const int64_t counts[] = {-1, 1};
    EXPECT_EQ(VDuration::sInfo.CompareTwoPtrToData(&counts[0], &counts[1], false), CR_SMALLER);
    EXPECT_EQ(VDuration::sInfo.CompareTwoPtrToDataWithOptions(&counts[1], &counts[0], VCompareOptions()), CR_BIGGER);
    EXPECT_EQ(VDuration(-1).CompareToSameKindPtr(&counts[1], true), CR_SMALLER);
    EXPECT_TRUE(VDuration(1).EqualToSameKindPtr(&counts[1], false));
}

// ---- Stream form

/// The memory streams take their buffers from the memory manager.
class VDurationStreamTest : public testing::Test {
protected:
    // Runs before each test body, and TearDown after it, when the locals of the body are already
    // destroyed. Any stream made in a test therefore lives wholly between the two calls, which
    // must stay paired.
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

TEST_F(VDurationStreamTest, StreamFormIsTheCountInEightBytes) {
    struct Row {
        int64_t count;
        Bytes little;
    };
    // The expected bytes are written lowest first: 1500 is 0x05DC and gives DC 05, INT64_MIN has
    // only its top bit set and gives a last byte of 0x80. The last row has eight different bytes,
    // so any wrong order shows.
    const Row rows[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1500, {0xDC, 0x05, 0, 0, 0, 0, 0, 0}},
        {-2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(test::StreamBytes(VDuration(r.count), false), r.little);
        // The swapped form is the same eight bytes back to front, so one literal per row serves
        // for both orders. Reading must use the same swap flag as writing, which is why the loop
        // below pairs `big` with true.
        const Bytes big(r.little.rbegin(), r.little.rend());
        EXPECT_EQ(test::StreamBytes(VDuration(r.count), true), big);
        for (bool swap : {false, true}) {
            // Reading changes neither flag.
            VDuration read = NullClean(99);
            EXPECT_EQ(test::ReadStreamBytes(read, swap ? big : r.little, swap), VE_OK);
            EXPECT_EQ(read.ConvertToMilliseconds(), r.count);
            EXPECT_TRUE(read.IsNull());
            EXPECT_FALSE(read.IsDirty());
        }
    }
    // A null duration writes its count.
    EXPECT_EQ(test::StreamBytes(NullClean(1500), false), rows[1].little);
}

// A stream that ends early reports VE_STREAM_EOF but still changes the value. The three bytes 34
// 12 01 become the low bytes of the count and the missing high bytes count as 0, which gives
// 0x011234. With no bytes at all the count becomes 0, not the 0x011234 left by the read before, so
// a caller must not expect the old value after a failure.
TEST_F(VDurationStreamTest, AShortReadKeepsTheBytesDelivered) {
    VDuration read(99);
    int64_t position = 0;
    EXPECT_EQ(test::ReadStreamBytes(read, {0x34, 0x12, 0x01}, false, &position), VE_STREAM_EOF);
    EXPECT_EQ(read.ConvertToMilliseconds(), 0x011234);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(test::ReadStreamBytes(read, {}, false), VE_STREAM_EOF);
    EXPECT_EQ(read.ConvertToMilliseconds(), 0);
}

// ---- Conversions

TEST(VDurationTest, NumbersGetSecondsAndTextGetsMilliseconds) {
    struct Row {
        int64_t count;
        bool boolean;
        int8_t byte;
        int16_t word;
        int32_t l;
        int64_t l8;
        double real;
        const char* text;
    };
    // The integer getters divide by 1000 toward zero and then keep only the low bits of the
    // seconds: 300000 ms is 300 s, and 300 - 256 = 44 as a byte; 70000 s is 70000 - 65536 = 4464
    // as a word. The boolean looks at the count itself, so 999 ms is true although it is 0 whole
    // seconds.
    const Row rows[] = {
        {0, false, 0, 0, 0, 0, 0.0, "0"},
        {1500, true, 1, 1, 1, 1, 1.5, "1500"},
        {999, true, 0, 0, 0, 0, 0.999, "999"},
        {-2999, true, -2, -2, -2, -2, -2.999, "-2999"},
        {300000, true, 44, 300, 300, 300, 300.0, "300000"},
        {70000000, true, 112, 4464, 70000, 70000, 70000.0, "70000000"},
        {5000000000000000, true, 0, 20480, 658067456, 5000000000000, 5e12, "5000000000000000"},
        {INT64_MIN, true, 9, -21495, 1511828489, -9223372036854775, -9223372036854775.808, "-9223372036854775808"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        const VDuration d(r.count);
        EXPECT_EQ(d.GetBoolean(), r.boolean);
        EXPECT_EQ(d.GetByte(), r.byte);
        EXPECT_EQ(d.GetWord(), r.word);
        EXPECT_EQ(d.GetLong(), r.l);
        EXPECT_EQ(d.GetLong8(), r.l8);
        // Unlike GetLong8 just above, this getter gives the milliseconds undivided.
        EXPECT_EQ(d.GetLong8OrMilliSeconds(), r.count);
        EXPECT_DOUBLE_EQ(d.GetReal(), r.real);
        // Filled beforehand to show that GetString replaces the text, where GetFormattedString
        // appends to it.
        VString text = S("old");
        d.GetString(text);
        EXPECT_EQ(UTF8(text), r.text);
        VString json;
        EXPECT_EQ(d.GetJSONString(json, 0), VE_OK);
        EXPECT_EQ(UTF8(json), r.text);
    }
}

TEST(VDurationTest, SettersTakeSecondsAndDecimalsAndTextMilliseconds) {
    struct Row {
        const char* name;
        std::function<void(VDuration&)> set;
        int64_t count;
    };
    // Integer and real setters multiply by 1000, the decimal and text ones do not. INT64_MAX
    // seconds wraps modulo 2^64: (2^63 - 1) * 1000 leaves -1000. A real that is NaN or out of
    // range gives INT64_MIN instead. SetDuration(1, 2, 3, 4, 5) is 86400000 + 7200000 + 180000 +
    // 4000 + 5 = 93784005.
    const Row rows[] = {
        {"FromBoolean true", [](VDuration& d) { d.FromBoolean(true); }, 1000},
        {"FromBoolean false", [](VDuration& d) { d.FromBoolean(false); }, 0},
        {"FromByte", [](VDuration& d) { d.FromByte(-3); }, -3000},
        {"FromWord", [](VDuration& d) { d.FromWord(300); }, 300000},
        {"FromLong", [](VDuration& d) { d.FromLong(-70000); }, -70000000},
        {"FromLong8", [](VDuration& d) { d.FromLong8(5000000000000); }, 5000000000000000},
        {"FromLong8 beyond the range wraps", [](VDuration& d) { d.FromLong8(INT64_MAX); }, -1000},
        {"FromReal", [](VDuration& d) { d.FromReal(1.5); }, 1500},
        {"FromReal truncates toward zero", [](VDuration& d) { d.FromReal(-2.9999); }, -2999},
        {"FromReal NaN", [](VDuration& d) { d.FromReal(kNaN); }, INT64_MIN},
        {"FromReal beyond the range", [](VDuration& d) { d.FromReal(1e300); }, INT64_MIN},
        {"FromFloat takes milliseconds", [](VDuration& d) { d.FromFloat(F("2.9")); }, 2},
        {"FromFloat of a negative decimal", [](VDuration& d) { d.FromFloat(F("-1500.7")); }, -1500},
        {"FromFloat of a null decimal", [](VDuration& d) { d.FromFloat(VFloat(kNaN)); }, 0},
        {"FromString takes milliseconds", [](VDuration& d) { d.FromString(S("1500")); }, 1500},
        {"FromJSONString takes milliseconds", [](VDuration& d) { EXPECT_EQ(d.FromJSONString(S("-250"), 0), VE_OK); },
         -250},
        {"FromDuration of a null duration", [](VDuration& d) { d.FromDuration(NullClean(7)); }, 7},
        {"operator= of a null duration", [](VDuration& d) { d = NullClean(8); }, 8},
        {"FromValueSameKind of a duration",
         [](VDuration& d) {
             const VDuration other(9);
             EXPECT_TRUE(d.FromValueSameKind(&other));
         },
         9},
        {"Clear", [](VDuration& d) { d.Clear(); }, 0},
        {"SetDuration", [](VDuration& d) { d.SetDuration(1, 2, 3, 4, 5); }, 93784005},
        {"FromNbDays", [](VDuration& d) { d.FromNbDays(2); }, 172800000},
        {"FromNbHours", [](VDuration& d) { d.FromNbHours(-3); }, -10800000},
        {"FromNbMinutes", [](VDuration& d) { d.FromNbMinutes(90); }, 5400000},
        {"FromNbSeconds", [](VDuration& d) { d.FromNbSeconds(61); }, 61000},
        {"FromNbMilliseconds", [](VDuration& d) { d.FromNbMilliseconds(-5); }, -5},
        {"FromDecimalHour", [](VDuration& d) { d.FromDecimalHour(-0.5); }, -1800000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh value for each row, null and clean, so the two flag checks below prove that the
        // setter itself stored them. This holds even where the source is null: FromDuration,
        // operator= and FromFloat do not pass the null on.
        VDuration d = NullClean(77);
        r.set(d);
        EXPECT_EQ(d.ConvertToMilliseconds(), r.count);
        EXPECT_FALSE(d.IsNull());
        EXPECT_TRUE(d.IsDirty());
    }
}

TEST(VDurationTest, OtherKindsGiveAndTakeDurations) {
    // Each kind's GetDuration into a duration, and FromDuration of a 300,000 ms (300 s) duration.
    struct Row {
        const char* name;
        std::function<VValueSingle*()> make;
        int64_t givenCount;
        int64_t taken; // GetLong8 of the value after FromDuration(300,000 ms)
    };
    // The last column follows each kind's own unit and width: 300000 ms reaches the numbers as 300
    // s, which a byte wraps to 44 and a boolean reduces to 1, while decimal and string keep
    // 300000. The time row expects 0 and not 77, so its GetDuration does write the target, and its
    // FromDuration leaves a value of 0.
    const Row rows[] = {
        {"boolean", [] { return new VBoolean(true); }, 1000, 1},
        {"byte", [] { return new VByte(int8_t(-2)); }, -2000, 44},
        {"word", [] { return new VWord(int16_t(300)); }, 300000, 300},
        {"long", [] { return new VLong(int32_t(-7)); }, -7000, 300},
        {"long long", [] { return new VLong8(int64_t(5)); }, 5000, 300},
        {"real", [] { return new VReal(1.5); }, 1500, 300},
        {"decimal, in milliseconds", [] { return new VFloat(F("2.9")); }, 2, 300000},
        {"string, in milliseconds", [] { return new VString(S("1500")); }, 1500, 300000},
        {"time, which gives no duration", [] { return new VTime(uint64_t(0x07E8030F00000000)); }, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<VValueSingle> value(r.make());
        VDuration given = NullClean(77);
        value->GetDuration(given);
        EXPECT_EQ(given.ConvertToMilliseconds(), r.givenCount);

        VDuration viaValue = NullClean(77);
        viaValue.FromValue(*value);
        EXPECT_EQ(viaValue.ConvertToMilliseconds(), r.givenCount);
        EXPECT_FALSE(viaValue.IsNull());
        // Comparing with another kind converts that value by its GetDuration, so it must equal
        // what FromValue just stored. This has to come before the FromDuration below, which
        // overwrites `value`.
        EXPECT_EQ(viaValue.CompareTo(*value, false), CR_EQUAL);

        value->FromDuration(VDuration(300000));
        EXPECT_EQ(value->GetLong8(), r.taken);
    }

    // A null source makes the target null.
    VLong nullLong(int32_t(5));
    nullLong.SetNull(true);
    VDuration fromNull(1);
    fromNull.FromValue(nullLong);
    EXPECT_TRUE(fromNull.IsNull());
    EXPECT_EQ(fromNull.ConvertToMilliseconds(), 5000);
    VLong taker(int32_t(1));
    taker.FromDuration(NullClean(4000));
    EXPECT_TRUE(taker.IsNull());
    EXPECT_EQ(taker.GetLong(), 4);
    VString nullText = S("x");
    nullText.FromDuration(NullClean(4000));
    EXPECT_EQ(UTF8(nullText), "");
}

TEST(VDurationTest, DecimalsCarryMillisecondsBothWaysAndGetFloatSeconds) {
    // The decimal's conversions undo each other, beyond the doubles' exact integers too.
    for (const int64_t count : {int64_t(1500), int64_t(-1), int64_t(0), int64_t(9007199254740993), INT64_MIN}) {
        SCOPED_TRACE(count);
        VFloat f;
        f.FromDuration(VDuration(count));
        EXPECT_EQ(f.GetLong8(), count);
        // Starts null and clean because the decimal's GetDuration must set both flags, whereas the
        // duration's own GetDuration writes the count and leaves the flags of its target.
        VDuration back = NullClean(77);
        f.GetDuration(back);
        EXPECT_EQ(back.ConvertToMilliseconds(), count);
        EXPECT_FALSE(back.IsNull());
        EXPECT_TRUE(back.IsDirty());
        VDuration taken(77);
        taken.FromFloat(f);
        EXPECT_EQ(taken.ConvertToMilliseconds(), count);
    }
    // A null decimal makes the duration null and leaves its count.
    VFloat nullDecimal(kNaN);
    VDuration d(1234);
    nullDecimal.GetDuration(d);
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(d.ConvertToMilliseconds(), 1234);

    // GetFloat gives seconds.
    VFloat seconds;
    VDuration(2500).GetFloat(seconds);
    EXPECT_TRUE(seconds == F("2.5"));
    VDuration(-1).GetFloat(seconds);
    EXPECT_TRUE(seconds == F("-0.001"));
}

TEST(VDurationTest, NullChangesTheTextsAndPartsButNotTheCountOrCopies) {
    const VDuration d = NullClean(1500);
    // The numeric getters do not look at the null flag, so callers must test IsNull themselves to
    // tell a null 1500 ms from a real one.
    EXPECT_EQ(d.GetLong(), 1);
    EXPECT_EQ(d.GetReal(), 1.5);
    VString text = S("old");
    d.GetString(text);
    EXPECT_EQ(UTF8(text), "");
    EXPECT_FALSE(text.IsNull());
    int32_t parts[5] = {};
    d.GetDuration(parts[0], parts[1], parts[2], parts[3], parts[4]);
    for (int32_t part : parts)
        EXPECT_EQ(part, -1);
    // The ISO text is built from the five parts, all -1 when null. The seconds join the last two,
    // -1 - 0.001, and show the digits of the nearest single-precision number. Without the ISO
    // option the text comes from the count instead, hence "1" below.
    EXPECT_EQ(ISO(d), "P-1DT-1H-1M-1.00100004673004S");
    VString seconds;
    d.GetXMLString(seconds, 0);
    EXPECT_EQ(UTF8(seconds), "1");
    VString json;
    EXPECT_EQ(d.GetJSONString(json, 0), VE_OK);
    EXPECT_EQ(UTF8(json), "1500");

    // Copies, clones and assignments are never null.
    const VDuration copy(d);
    EXPECT_FALSE(copy.IsNull());
    EXPECT_TRUE(copy.IsDirty());
    EXPECT_EQ(copy.ConvertToMilliseconds(), 1500);
    std::unique_ptr<VValue> clone(d.Clone());
    EXPECT_FALSE(clone->IsNull());
    EXPECT_TRUE(clone->IsDirty());
    EXPECT_EQ(static_cast<VDuration*>(clone.get())->ConvertToMilliseconds(), 1500);
    // FromValueSameKind takes the null flag.
    VDuration same(3);
    EXPECT_TRUE(same.FromValueSameKind(&d));
    EXPECT_TRUE(same.IsNull());
    EXPECT_EQ(same.ConvertToMilliseconds(), 1500);
    // GetDuration hands over the count alone.
    VDuration target = NullClean(3);
    VDuration(42).GetDuration(target);
    EXPECT_EQ(target.ConvertToMilliseconds(), 42);
    EXPECT_TRUE(target.IsNull());
    EXPECT_FALSE(target.IsDirty());
}

// ---- Parts and arithmetic

TEST(VDurationTest, PartsTruncateTowardZero) {
    struct Row {
        int64_t count;
        int64_t day;
        int32_t hour, minute, second, millisecond;
        const char* formatted;
    };
    // Every part carries the sign of the count, so the parts always add up to it: -5400000 is -1 h
    // and -30 min, not -2 h and +30 min. INT64_MIN needs a day number wider than 32 bits, which is
    // why `day` is int64_t.
    const Row rows[] = {
        {-5400000, 0, -1, -30, 0, 0, "0:-1:-30:0:0"},
        {90061001, 1, 1, 1, 1, 1, "1:1:1:1:1"},
        {-90061001, -1, -1, -1, -1, -1, "-1:-1:-1:-1:-1"},
        {86399999, 0, 23, 59, 59, 999, "0:23:59:59:999"},
        {1500, 0, 0, 0, 1, 500, "0:0:0:1:500"},
        {INT64_MIN, -106751991167, -7, -12, -55, -808, "-106751991167:-7:-12:-55:-808"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        const VDuration d(r.count);
        EXPECT_EQ(d.GetDay(), r.day);
        EXPECT_EQ(d.GetHour(), r.hour);
        EXPECT_EQ(d.GetMinute(), r.minute);
        EXPECT_EQ(d.GetSecond(), r.second);
        EXPECT_EQ(d.GetMillisecond(), r.millisecond);
        int32_t days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
        d.GetDuration(days, hours, minutes, seconds, milliseconds);
        // The five-part form returns the days in 32 bits, so the largest counts lose their high
        // bits: -106751991167 days becomes 622191233. GetDay and the formatted text keep the full
        // number.
        EXPECT_EQ(days, int32_t(r.day));
        EXPECT_EQ(hours, r.hour);
        EXPECT_EQ(minutes, r.minute);
        EXPECT_EQ(seconds, r.second);
        EXPECT_EQ(milliseconds, r.millisecond);
        // The formatted text is appended.
        VString formatted = S("=");
        d.GetFormattedString(formatted);
        EXPECT_EQ(UTF8(formatted), std::string("=") + r.formatted);
    }
    // The ConvertTo functions give the whole duration in one unit, truncated toward zero, not the
    // part of that unit: -5400000 ms is -90 minutes here, while GetMinute gives -30.
    // GetDecimalHour keeps the fraction.
    EXPECT_EQ(VDuration(5400000).ConvertToHours(), 1);
    EXPECT_EQ(VDuration(-5400000).ConvertToMinutes(), -90);
    EXPECT_EQ(VDuration(5400999).ConvertToSeconds(), 5400);
    EXPECT_EQ(VDuration(5400000).GetDecimalHour(), 1.5);
}

TEST(VDurationTest, ArithmeticStoresTheNewCount) {
    struct Row {
        const char* name;
        int64_t start;
        std::function<void(VDuration&)> op;
        int64_t count;
        bool marksStored; // the result is not null and dirty; otherwise the flags are left alone
    };
    // The Adjust functions replace one part and keep the others: AdjustDay(1) on -5400000 swaps
    // day 0 for day 1 and keeps the -1 h 30 min, so 86400000 - 5400000 = 81000000. AddMinutes with
    // INT32_MAX needs a 64-bit product. The last two Remainder rows are cases where the plain %
    // operator is undefined in C++, by 0 and INT64_MIN by -1, so they need handling of their own.
    const Row rows[] = {
        {"AddDays", 0, [](VDuration& d) { d.AddDays(30); }, 2592000000, true},
        {"AddHours", 1, [](VDuration& d) { d.AddHours(-2); }, -7199999, true},
        {"AddMinutes", 0, [](VDuration& d) { d.AddMinutes(INT32_MAX); }, 128849018820000, true},
        {"AddSeconds", 500, [](VDuration& d) { d.AddSeconds(1); }, 1500, true},
        {"AddMilliseconds", INT64_MAX, [](VDuration& d) { d.AddMilliseconds(1); }, INT64_MIN, true},
        {"AddDuration", 93784005, [](VDuration& d) { d.AddDuration(-1, 0, 0, 0, -5); }, 7384000, true},
        {"AddDecimalHour", 0, [](VDuration& d) { d.AddDecimalHour(0.25); }, 900000, true},
        {"AdjustDay keeps the time of day", 93784005, [](VDuration& d) { d.AdjustDay(2); }, 180184005, true},
        {"AdjustDay of a negative duration", -5400000, [](VDuration& d) { d.AdjustDay(1); }, 81000000, true},
        {"AdjustHour", 93784005, [](VDuration& d) { d.AdjustHour(5); }, 104584005, true},
        {"AdjustHour beyond a day carries", 0, [](VDuration& d) { d.AdjustHour(25); }, 90000000, true},
        {"AdjustMinute", 93784005, [](VDuration& d) { d.AdjustMinute(0); }, 93604005, true},
        {"AdjustSecond", 93784005, [](VDuration& d) { d.AdjustSecond(59); }, 93839005, true},
        {"AdjustMillisecond", 93784005, [](VDuration& d) { d.AdjustMillisecond(999); }, 93784999, true},
        {"Add", 1000, [](VDuration& d) { d.Add(VDuration(-1500)); }, -500, false},
        {"Substract", 1000, [](VDuration& d) { d.Substract(VDuration(-1500)); }, 2500, false},
        {"Multiply", 1000, [](VDuration& d) { EXPECT_EQ(&d.Multiply(1.5), &d); }, 1500, false},
        {"Multiply truncates", -1000, [](VDuration& d) { d.Multiply(0.0015); }, -1, false},
        {"Multiply by NaN", 1000, [](VDuration& d) { d.Multiply(kNaN); }, INT64_MIN, false},
        {"Divide", 1500, [](VDuration& d) { EXPECT_EQ(&d.Divide(4.0), &d); }, 375, false},
        {"Divide by 0", 1500, [](VDuration& d) { d.Divide(0.0); }, INT64_MIN, false},
        {"Remainder has the sign of the count", -7000, [](VDuration& d) { d.Remainder(VDuration(3000)); }, -1000,
         false},
        {"Remainder by a negative count", 7000, [](VDuration& d) { d.Remainder(VDuration(-3000)); }, 1000, false},
        {"Remainder by 0 keeps the count", 7000, [](VDuration& d) { d.Remainder(VDuration(0)); }, 7000, false},
        {"Remainder of the most negative count by -1", INT64_MIN, [](VDuration& d) { d.Remainder(VDuration(-1)); }, 0,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting null and clean separates the two families: Add..., From... style calls clear
        // the null and mark dirty, while the operations on a whole duration or a factor leave a
        // null value null and a clean one clean.
        VDuration d = NullClean(r.start);
        r.op(d);
        EXPECT_EQ(d.ConvertToMilliseconds(), r.count);
        EXPECT_EQ(d.IsNull(), !r.marksStored);
        EXPECT_EQ(d.IsDirty(), r.marksStored);
    }
    // Dividing by a duration returns the ratio as a double and is a different overload from
    // dividing by a number, which changes the duration in place. A zero divisor gives infinity
    // here, but INT64_MIN there.
    EXPECT_EQ(VDuration(1500).Divide(VDuration(1000)), 1.5);
    EXPECT_TRUE(std::isinf(VDuration(1).Divide(VDuration(0))));
}

// ---- Texts

TEST(VDurationTest, ISO8601TextAndBack) {
    struct Row {
        int64_t count;
        const char* text;
    };
    // The day is written only when it is not 0, hours, minutes and seconds in every row, each with
    // its own sign. Seconds get 14 decimals only if there are milliseconds. Their digits are those
    // of a single-precision number, so 1.001 appears as 1.00100004673004; texts are compared
    // exactly, so a change of precision would break these rows.
    const Row rows[] = {
        {0, "PT0H0M0S"},
        {1500, "PT0H0M1.50000000000000S"},
        {-5400000, "PT-1H-30M0S"},
        {1001, "PT0H0M1.00100004673004S"},
        {59999, "PT0H0M59.99900054931641S"},
        {86400000, "P1DT0H0M0S"},
        {90061001, "P1DT1H1M1.00100004673004S"},
        {-90061000, "P-1DT-1H-1M-1S"},
        {-1500, "PT0H0M-1.50000000000000S"},
        {INT64_MIN, "P-106751991167DT-7H-12M-55.80799865722656S"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(ISO(VDuration(r.count)), r.text);
        // Within a year of 360 days the text reads back as its count (whole milliseconds survive the fraction).
        if (r.count != INT64_MIN) {
            // The extra digits do no harm on the way back: 1.00100004673004 s is 1001.00004673004
            // ms, and what lies beyond the whole millisecond is dropped.
            EXPECT_EQ(FromXML(r.text), r.count);
        }
    }
    // Without the option: whole seconds.
    VString seconds;
    VDuration(-2999).GetXMLString(seconds, 0);
    EXPECT_EQ(UTF8(seconds), "-2");
}

TEST(VDurationTest, XMLTextsRead) {
    struct Row {
        const char* text;
        int64_t count;
    };
    // A year counts as 360 days and a month as 30, so P1Y2M3D is 423 days, or 36547200000 ms, and
    // T4H5M6.5S adds 14706500. An M is a month before the T and a minute after it. Texts that do
    // not start with P are whole seconds, or milliseconds if they contain a colon, where "1:30"
    // reads as 130.
    const Row rows[] = {
        {"P1Y2M3DT4H5M6.5S", 36561906500},
        {"PT1000H", 3600000000},
        {"P1Y", 31104000000},
        {"P1M", 2592000000},
        {"PT5S", 5000},
        {"PT-1.5S", -1500},
        {"PT1e3S", 1000000},
        {"PT0.0005S", 0},
        {"PT1.5M", 60000},    // the minutes are an integer: the text ends at the '.'
        {"PT1H30", 3600000},  // digits after the last designator count for nothing
        {"P1D2H", 86400000},  // an 'H' before the 'T' is no designator
        {"PT1D2H", 43200000}, // nor a 'D' after it: "1D2" reads as 12
        {"P2W", 0},           // weeks are not read
        {"P", 0},
        {"pT5S", 5000}, // not "P": read as seconds, the digits wherever they stand
        {"90", 90000},  // no colon: seconds
        {"  12 s", 12000},
        {"", 0},
        {"-3", -3000},
        {"1.5", 1000},
        {"1:30", 130}, // a colon: the plain text, milliseconds
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(FromXML(r.text), r.count);
    }
    // The ISO text ends at an embedded zero.
    VDuration d;
    // The length 7 is given because the constructor would otherwise stop at the zero and never
    // pass on the "9H". If reading continued past the zero, the result would differ from the 5000
    // of PT5S.
    d.FromXMLString(test::StringOf(std::u16string(u"PT5S\0"
                                                  u"9H",
                                                  7)));
    EXPECT_EQ(d.ConvertToMilliseconds(), 5000);
}

TEST(VDurationTest, ISOTextDoesNotDependOnTheLocale) {
    test::StCommaLocale comma;
    // Under a decimal point locale the checks below would pass whether or not the code looks at
    // the locale, so the test is skipped rather than reported as passed.
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a comma decimal mark";
    EXPECT_EQ(ISO(VDuration(1500)), "PT0H0M1.50000000000000S");
    // Reading matters as much as writing: a parser that expected a comma would stop at the '.' and
    // lose the half second.
    EXPECT_EQ(FromXML("P1Y2M3DT4H5M6.5S"), 36561906500);
    EXPECT_EQ(FromXML("PT0H0M1.00100004673004S"), 1001);
}

// ---- Comparisons

TEST(VDurationTest, ComparisonsOrderSignedCountsAndIgnoreNullFlags) {
    struct Row {
        int64_t a;
        int64_t b;
        CompareResult expected;
    };
    // INT64_MAX against INT64_MIN rules out a comparison by subtraction, since the difference
    // overflows and wraps to -1, which would look smaller.
    const Row rows[] = {
        {-1, 1, CR_SMALLER}, {1500, 1500, CR_EQUAL}, {INT64_MAX, INT64_MIN, CR_BIGGER}, {0, -1, CR_BIGGER}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b);
        // Only the left side is null, so every comparison below would go wrong if a null were
        // ordered before or after other values.
        const VDuration a = NullClean(r.a);
        const VDuration b(r.b);
        EXPECT_EQ(a.CompareTo(b), r.expected);
        // The cast selects the overload for a value of any kind, which must agree with the direct
        // one when both sides are durations.
        EXPECT_EQ(a.CompareTo(static_cast<const VValueSingle&>(b), true), r.expected);
        EXPECT_EQ(a.CompareToSameKind(&b, false), r.expected);
        EXPECT_EQ(a.CompareToSameKindWithOptions(&b, VCompareOptions()), r.expected);
        EXPECT_EQ(a.EqualToSameKind(&b, true), r.expected == CR_EQUAL);
        EXPECT_EQ(a == b, r.expected == CR_EQUAL);
        EXPECT_EQ(a != b, r.expected != CR_EQUAL);
        EXPECT_EQ(a < b, r.expected == CR_SMALLER);
        EXPECT_EQ(a > b, r.expected == CR_BIGGER);
        EXPECT_EQ(a <= b, r.expected != CR_BIGGER);
        EXPECT_EQ(a >= b, r.expected != CR_SMALLER);
    }
    // Against another kind, through that kind's GetDuration: numbers in seconds, text in milliseconds.
    EXPECT_EQ(VDuration(1500).CompareTo(VLong(int32_t(2)), false), CR_SMALLER);
    EXPECT_EQ(VDuration(2000).CompareTo(VReal(2.0), false), CR_EQUAL);
    EXPECT_EQ(VDuration(1500).CompareTo(S("1500"), false), CR_EQUAL);
}

} // namespace
} // namespace corv
