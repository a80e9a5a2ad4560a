// Tests of the time value: descriptor, stamps, packed and stream forms in literal bytes and their checks, field
// validation, the Gregorian day numbers, the Julian calendar, the millisecond count, arithmetic and local time.
#include "corvel/values/VTime.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VSystem.h"
#include "corvel/text/VString.h"
#include "corvel/values/VFloat.h"
#include "corvel/values/VScalars.h"

#include "tests/support/StTimeZone.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/TimeTestSupport.h"
#include "tests/support/ValueStreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

namespace corv {
namespace {

using test::Bytes;
using test::Fields;
using test::LocalFields;
using test::T;
using test::UTCFields;

/// A time that is null and clean, holding the fields of 2011-11-11, to show what an operation does to both.
VTime NullClean() {
    VTime t = T(2011, 11, 11);
    t.SetNull(true);
    t.SetDirty(false);
    return t;
}

/// 2024-03-15 12:34:56.789: year 0x07E8, month 3, day 0x0F, 45,296,789 (0x02B32C95) milliseconds of the day.
constexpr uint64_t kStamp = 0x07E8030F02B32C95;

// ---- Descriptor, stamps and packed form

TEST(VTimeTest, KindEightCreatesZeroDates) {
    // The kind table and the class must share one descriptor object, so the addresses are compared
    // and not just the contents.
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_TIME), &VTime::sInfo);
    EXPECT_EQ(VTime::sInfo.GetKind(), VK_TIME);
    EXPECT_EQ(VTime::sInfo.GetAvgSpace(), 8u);
    // A null data pointer is accepted here because the size does not depend on the data: a packed
    // time takes 8 bytes whatever it holds.
    EXPECT_EQ(VTime::sInfo.GetSizeOfValueDataPtr(nullptr), 8u);
    // The two routes to a new value, by kind number and through the descriptor, must give the same
    // result, so one loop checks both.
    VValue* const made[] = {VValue::NewValueFromValueKind(VK_TIME), VTime::sInfo.Generate(nullptr)};
    for (VValue* value : made) {
        // Both routes hand their object to the caller, who must delete it. The unique_ptr does
        // that at the end of each pass.
        std::unique_ptr<VValue> owned(value);
        ASSERT_NE(owned, nullptr);
        // typeid of the dereferenced pointer gives the dynamic type, so a factory that made
        // another kind of VValue would fail here. The static_cast to VTime further down relies on
        // this type.
        EXPECT_EQ(typeid(*owned), typeid(VTime));
        EXPECT_EQ(owned->GetValueInfo(), &VTime::sInfo);
        EXPECT_FALSE(owned->IsNull());
        EXPECT_TRUE(owned->IsDirty());
        EXPECT_EQ(owned->GetSpace(0), 8u);
        EXPECT_EQ(owned->GetStreamSpace(), 8u);
        EXPECT_EQ(static_cast<VTime*>(owned.get())->GetStamp(), 0u);
    }
    EXPECT_EQ(VTime(eInitWithZero).GetStamp(), 0u);
    const uint64_t stamp = kStamp;
    // The second argument outranks the pointer: with false the stamp is taken from it, with true
    // the stamp is 0 although the pointer still leads to kStamp.
    EXPECT_EQ(VTime(&stamp, false).GetStamp(), kStamp);
    EXPECT_EQ(VTime(&stamp, true).GetStamp(), 0u);
}

TEST(VTimeTest, TheStampPacksTheFields) {
    const VTime t = T(2024, 3, 15, 12, 34, 56, 789);
    EXPECT_EQ(t.GetStamp(), kStamp);
    EXPECT_EQ(UTCFields(t), (Fields{2024, 3, 15, 12, 34, 56, 789}));
    // kStamp needs 59 bits and a double holds 53, so the conversion rounds. The comparison is
    // still exact because both sides round the same integer in the same way.
    EXPECT_EQ(t.GetReal(), double(kStamp));

    // Ten bytes for an eight byte form: the form goes to packed + 1, and the 0xCC byte at each end
    // shows whether the write strayed outside it. The offset also means that the address need not
    // be aligned for a 64-bit number.
    unsigned char packed[10];
    std::memset(packed, 0xCC, sizeof packed);
    EXPECT_EQ(t.WriteToPtr(packed + 1, false, 0), packed + 9);
    // The stamp lies low byte first: 0x02B32C95 milliseconds give 95 2C B3 02, then come day 0F,
    // month 03, and year 0x07E8 as E8 07.
    const unsigned char expected[] = {0xCC, 0x95, 0x2C, 0xB3, 0x02, 0x0F, 0x03, 0xE8, 0x07, 0xCC};
    EXPECT_EQ(0, std::memcmp(packed, expected, sizeof packed));

    // Starting null and clean makes the two flag checks below meaningful: the load itself has to
    // clear the one and set the other.
    VTime loaded = NullClean();
    EXPECT_EQ(loaded.LoadFromPtr(packed + 1, false), packed + 9);
    EXPECT_EQ(loaded.GetStamp(), kStamp);
    EXPECT_FALSE(loaded.IsNull());
    EXPECT_TRUE(loaded.IsDirty());
    std::unique_ptr<VValue> made(VTime::sInfo.LoadFromPtr(packed + 1, false));
    EXPECT_EQ(static_cast<VTime*>(made.get())->GetStamp(), kStamp);
    EXPECT_EQ(VTime(kStamp), t);

    // The swap works in place and reverses the eight bytes as one number, so from here on the
    // buffer no longer holds a form that LoadFromPtr would read as kStamp.
    EXPECT_EQ(VTime::sInfo.ByteSwapPtr(packed + 1, true), packed + 9);
    const unsigned char swapped[] = {0x07, 0xE8, 0x03, 0x0F, 0x02, 0xB3, 0x2C, 0x95};
    EXPECT_EQ(0, std::memcmp(packed + 1, swapped, 8));
}

TEST(VTimeTest, ABadDateInAStampOrPackedFormGivesTheNullTime) {
    struct Row {
        const char* name;
        uint64_t stamp;
        bool kept;
    };
    // Read a stamp as four hex digits of year, two of month, two of day and eight of milliseconds:
    // 0x07E7021D00000000 is 2023-02-29 at midnight. Month and day are signed bytes, so 0xFF in the
    // month is -1, and the year is signed too, so 0xFFFF is year -1.
    const Row rows[] = {
        {"a valid date", kStamp, true},
        {"the zero date with a time of day", 0x0000000000000005, true},
        {"29 February of a leap year", 0x07E8021D00000000, true},
        {"month 0", 0x07E8000500000000, false},
        {"month 13", 0x07E80D0100000000, false},
        {"a negative month", 0x07E8FF0100000000, false},
        {"day 0", 0x07E8030000000000, false},
        {"day 32", 0x07E8012000000000, false},
        {"a negative day", 0x07E801FF00000000, false},
        {"30 February", 0x07E8021E00000000, false},
        {"29 February of a common year", 0x07E7021D00000000, false},
        {"31 April", 0x07E8041F00000000, false},
        {"a negative year", 0xFFFF0C1F00000000, false},
        {"year 0 and month 0 but a day", 0x0000000100000000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A refused date loses everything, the time of day included, so the expected stamp is 0
        // and not the input with its date removed.
        const uint64_t expected = r.kept ? r.stamp : 0;
        VTime fromStamp = NullClean();
        fromStamp.FromStamp(r.stamp);
        VTime loaded = NullClean();
        // The address of the integer can serve as a packed form because that form is the stamp
        // with its low byte first, which is how a little-endian machine keeps the integer in
        // memory.
        loaded.LoadFromPtr(&r.stamp, false);
        const VTime constructed(r.stamp);
        const VTime fromPointer(&r.stamp, false);
        std::unique_ptr<VValue> made(VTime::sInfo.LoadFromPtr(&r.stamp, false));
        // Five ways in, one rule: setting a stamp, loading into an existing time, both
        // constructors and the descriptor's factory must agree on each row. The last pointer is
        // only borrowed, and made keeps ownership.
        const VTime* const results[] = {&fromStamp, &loaded, &constructed, &fromPointer,
                                        static_cast<VTime*>(made.get())};
        for (const VTime* t : results) {
            EXPECT_EQ(t->GetStamp(), expected);
            // Stamp 0 alone does not tell a null time from the zero date, so the null flag is
            // checked separately.
            EXPECT_EQ(t->IsNull(), !r.kept);
            EXPECT_TRUE(t->IsDirty());
        }
    }
}

TEST(VTimeTest, DescriptorsCompareStampsUnsignedAndValuesFieldBySignedField) {
    // A year before 0 has the high bit of its stamp set: the packed order puts it last, the field order first.
    VTime early = T(2024, 3, 15);
    // AddYears is used because it does not validate: 2024 - 3000 is year -976, which is 0xFC30 in
    // 16 bits. Setting such a stamp directly would give the null time, as the negative year row of
    // the preceding test shows.
    early.AddYears(-3000);
    const uint64_t stamps[] = {early.GetStamp(), T(2024, 3, 15).GetStamp()};
    // As unsigned numbers 0xFC30... is above 0x07E8..., so the descriptor calls the earlier date
    // bigger. The second call swaps the operands and must mirror the answer.
    EXPECT_EQ(VTime::sInfo.CompareTwoPtrToData(&stamps[0], &stamps[1], false), CR_BIGGER);
    EXPECT_EQ(VTime::sInfo.CompareTwoPtrToDataWithOptions(&stamps[1], &stamps[0], VCompareOptions()), CR_SMALLER);
    // This also reads a packed operand, but it is a method of the value and so compares signed
    // fields: -976 is below 2024. The two orders disagree only where a sign bit is set.
    EXPECT_EQ(early.CompareToSameKindPtr(&stamps[1], false), CR_SMALLER);
    EXPECT_EQ(early.CompareTo(T(2024, 3, 15)), CR_SMALLER);

    struct Row {
        const char* name;
        VTime a;
        VTime b;
        CompareResult expected;
    };
    // The rows use dates whose fields are not negative, so each kind of comparison called on the
    // values has one common answer.
    const Row rows[] = {
        {"later hour", T(2024, 3, 15, 10), T(2024, 3, 15, 9), CR_BIGGER},
        {"earlier day", T(2024, 3, 14, 23), T(2024, 3, 15, 0), CR_SMALLER},
        {"the same instant", T(2024, 3, 15, 1, 2, 3, 4), T(2024, 3, 15, 1, 2, 3, 4), CR_EQUAL},
        {"the zero date first", VTime(), T(0, 1, 1), CR_SMALLER},
        {"null flags are not looked at", NullClean(), T(2011, 11, 11), CR_EQUAL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The Ptr variants take their right operand in packed form, so the stamp of b is kept in a
        // variable whose address can be passed.
        const uint64_t packed = r.b.GetStamp();
        EXPECT_EQ(r.a.CompareTo(r.b), r.expected);
        // The cast sends the operand in as a base class reference, so the general comparison has
        // to recognise a time and then give the same answer as the direct one.
        EXPECT_EQ(r.a.CompareTo(static_cast<const VValueSingle&>(r.b), true), r.expected);
        EXPECT_EQ(r.a.CompareToSameKind(&r.b, false), r.expected);
        EXPECT_EQ(r.a.CompareToSameKindWithOptions(&r.b, VCompareOptions()), r.expected);
        EXPECT_EQ(r.a.CompareToSameKindPtr(&packed, false), r.expected);
        EXPECT_EQ(r.a.EqualToSameKindPtr(&packed, false), r.expected == CR_EQUAL);
        // The six operators are derived from the one expected result, so a row cannot pass with
        // operators that contradict each other, such as both < and >= being true.
        EXPECT_EQ(r.a == r.b, r.expected == CR_EQUAL);
        EXPECT_EQ(r.a != r.b, r.expected != CR_EQUAL);
        EXPECT_EQ(r.a < r.b, r.expected == CR_SMALLER);
        EXPECT_EQ(r.a > r.b, r.expected == CR_BIGGER);
        EXPECT_EQ(r.a <= r.b, r.expected != CR_BIGGER);
        EXPECT_EQ(r.a >= r.b, r.expected != CR_SMALLER);
    }
}

// ---- Stream form

/// The memory streams take their buffers from the memory manager.
class VTimeStreamTest : public testing::Test {
protected:
    // Enter and leave form a pair around each single test, since gtest runs SetUp and TearDown for
    // every TEST_F. A test that uses the memory streams therefore belongs in this fixture.
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override { _LeaveLibrary(); }
};

TEST_F(VTimeStreamTest, StreamFormIsYearMonthDayAndMilliseconds) {
    // Each field is written in turn, year first, with its own bytes in little-endian order. This
    // differs from the packed form, which begins with the low byte of the milliseconds.
    const Bytes little = {0xE8, 0x07, 0x03, 0x0F, 0x95, 0x2C, 0xB3, 0x02};
    // Swapping turns the bytes of the year and of the milliseconds around, while month and day are
    // single bytes and stay as they are. The result reads like the hex digits of kStamp.
    const Bytes big = {0x07, 0xE8, 0x03, 0x0F, 0x02, 0xB3, 0x2C, 0x95};
    const VTime t(kStamp);
    EXPECT_EQ(test::StreamBytes(t, false), little);
    EXPECT_EQ(test::StreamBytes(t, true), big);
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "little-endian");
        // A good date changes neither flag.
        VTime read = NullClean();
        // The bytes and the swap flag must change together: the swapped form is only readable with
        // swapping on.
        EXPECT_EQ(test::ReadStreamBytes(read, swap ? big : little, swap), VE_OK);
        EXPECT_EQ(read.GetStamp(), kStamp);
        EXPECT_TRUE(read.IsNull());
        EXPECT_FALSE(read.IsDirty());
    }
    // A null time writes its fields; the zero date with a time of day travels as it is.
    VTime nullTime = t;
    // The stream has no place for the null flag: a null time and a non-null one with the same
    // fields give the same eight bytes, so the flag has to travel by other means.
    nullTime.SetNull(true);
    EXPECT_EQ(test::StreamBytes(nullTime, false), little);
    const Bytes zeroDate = {0, 0, 0, 0, 0x80, 0xEE, 0x36, 0x00};
    EXPECT_EQ(test::StreamBytes(T(0, 0, 0, 1), false), zeroDate);
    VTime read;
    // The last four bytes are 0x0036EE80, which is 3,600,000 milliseconds or one hour. With year,
    // month and day all 0 the time is accepted, although month 0 with a nonzero day would be
    // refused.
    EXPECT_EQ(test::ReadStreamBytes(read, zeroDate, false), VE_OK);
    EXPECT_EQ(read.GetStamp(), 3600000u);
    EXPECT_FALSE(read.IsNull());
}

TEST_F(VTimeStreamTest, BadDatesAndShortReadsFromAStream) {
    struct Row {
        const char* name;
        Bytes bytes;
        VError error;
        uint64_t stamp;
        bool null;
    };
    // A bad date is not a stream error: all its bytes were read, so the result is VE_OK with the
    // null time. In the short rows the outcome is that of missing bytes counting as 0: a lone 0x95
    // gives 0x95 milliseconds, a missing day is day 0 and therefore bad, and no bytes at all make
    // the valid zero date.
    const Row rows[] = {
        {"month 13", {0xE8, 0x07, 0x0D, 0x01, 0, 0, 0, 0}, VE_OK, 0, true},
        {"day 0", {0xE8, 0x07, 0x03, 0x00, 0, 0, 0, 0}, VE_OK, 0, true},
        {"a negative day", {0xE8, 0x07, 0x03, 0x80, 0, 0, 0, 0}, VE_OK, 0, true},
        {"31 April", {0xE8, 0x07, 0x04, 0x1F, 0, 0, 0, 0}, VE_OK, 0, true},
        {"29 February 2023", {0xE7, 0x07, 0x02, 0x1D, 0, 0, 0, 0}, VE_OK, 0, true},
        {"a negative year", {0xFF, 0xFF, 0x01, 0x01, 0, 0, 0, 0}, VE_OK, 0, true},
        {"milliseconds cut short", {0xE8, 0x07, 0x03, 0x0F, 0x95}, VE_STREAM_EOF, 0x07E8030F00000095, false},
        {"the day missing", {0xE8, 0x07, 0x03}, VE_STREAM_EOF, 0, true},
        {"nothing", {}, VE_STREAM_EOF, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The start is a real date that is not null, so a stamp of 0 shows that the fields were
        // overwritten, and a null flag can only come from the read.
        VTime read = T(2011, 11, 11);
        EXPECT_EQ(test::ReadStreamBytes(read, r.bytes, false), r.error);
        EXPECT_EQ(read.GetStamp(), r.stamp);
        EXPECT_EQ(read.IsNull(), r.null);
    }
}

// The fields that the delivery of a kept stream form reads from it are those of the time ReadFromStream reads, and a
// form of a bad date is refused as ReadFromStream makes it the null time: early days, the last days of the months,
// and every field out of range in a day that would be valid in any month.
TEST_F(VTimeStreamTest, FieldsOfAStreamFormAreThoseOfTheTimeReadFromIt) {
    // The rows carry no expected result because two readers are checked against each other. The
    // milliseconds are little-endian and signed: FF 5B 26 05 is 86,399,999, and 98 B1 A2 FA is
    // -90,001,000, which is minus 25 hours and one second.
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"the first of the year", {0xE8, 0x07, 0x01, 0x01, 0x95, 0x2C, 0xB3, 0x02}},
        {"28 February of a common year", {0xE7, 0x07, 0x02, 0x1C, 0xFF, 0x5B, 0x26, 0x05}},
        {"29 February of a leap year", {0xE8, 0x07, 0x02, 0x1D, 0, 0, 0, 0}},
        {"29 February of a common year", {0xE7, 0x07, 0x02, 0x1D, 0, 0, 0, 0}},
        {"31 January", {0xE8, 0x07, 0x01, 0x1F, 0x01, 0, 0, 0}},
        {"31 April", {0xE8, 0x07, 0x04, 0x1F, 0, 0, 0, 0}},
        {"month 0", {0xE8, 0x07, 0x00, 0x05, 0, 0, 0, 0}},
        {"month 13", {0xE8, 0x07, 0x0D, 0x05, 0, 0, 0, 0}},
        {"a negative month", {0xE8, 0x07, 0xFF, 0x05, 0, 0, 0, 0}},
        {"day 0", {0xE8, 0x07, 0x03, 0x00, 0, 0, 0, 0}},
        {"a negative day", {0xE8, 0x07, 0x03, 0x80, 0, 0, 0, 0}},
        {"a negative year", {0xFF, 0xFF, 0x03, 0x05, 0, 0, 0, 0}},
        {"year 0", {0x00, 0x00, 0x03, 0x05, 0, 0, 0, 0}},
        {"the zero date with a time of day", {0, 0, 0, 0, 0x80, 0xEE, 0x36, 0x00}},
        // The milliseconds as a writer may send them: past the day's end, or negative.
        {"the last millisecond of a day", {0xE8, 0x07, 0x03, 0x05, 0xFF, 0x5B, 0x26, 0x05}},
        {"a day's milliseconds and more", {0xE8, 0x07, 0x03, 0x05, 0x00, 0x5C, 0x26, 0x05}},
        {"the largest count of milliseconds", {0xE8, 0x07, 0x03, 0x05, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"milliseconds -1", {0xE8, 0x07, 0x03, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"minus a day, an hour and a second", {0xE8, 0x07, 0x03, 0x05, 0x98, 0xB1, 0xA2, 0xFA}},
        {"the smallest count of milliseconds", {0xE8, 0x07, 0x03, 0x05, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        VTime read;
        // An assertion that ends the test, since the comparison below means nothing if the
        // reference reading failed. The rows all have the full eight bytes, so even a bad date
        // reads with VE_OK.
        ASSERT_EQ(test::ReadStreamBytes(read, r.bytes, false), VE_OK);
        // The fill of -1 makes a field that was never written differ from the usual expected
        // values.
        int16_t fields[7] = {-1, -1, -1, -1, -1, -1, -1};
        // Only a bare pointer is passed, without a length, so the caller must supply a complete
        // eight byte form.
        const bool kept = VTime::FieldsOfStreamForm(r.bytes.data(), fields);
        EXPECT_EQ(kept, !read.IsNull());
        // For a refused form only the refusal is compared. The contents of the array are then left
        // open.
        if (!kept)
            continue;
        int16_t expected[7] = {};
        read.GetUTCTime(expected[0], expected[1], expected[2], expected[3], expected[4], expected[5], expected[6]);
        // This form of std::equal takes no end for the second range, so both arrays need the same
        // seven elements in the same order: year, month, day, hour, minute, second, millisecond.
        EXPECT_TRUE(std::equal(std::begin(fields), std::end(fields), std::begin(expected)));
    }
}

// The time fields of a count of milliseconds truncate toward zero, each field keeping the count's sign, whatever
// the count: within a day, past it and negative.
TEST(VTimeTest, MillisecondsOfADaySplitIntoTheirFields) {
    // INT32_MAX as an example: 2,147,483,647 holds 596 hours, leaving 1,883,647, then 31 minutes,
    // leaving 23,647, then 23 seconds and 647 milliseconds. INT32_MIN ends in -648, and its
    // positive counterpart does not fit in 32 bits, so the split cannot begin by negating the
    // count.
    const struct {
        int32_t milliseconds;
        int16_t fields[4];
    } rows[] = {
        {0, {0, 0, 0, 0}},
        {86399999, {23, 59, 59, 999}},
        {86400000, {24, 0, 0, 0}},
        {INT32_MAX, {596, 31, 23, 647}},
        {-1, {0, 0, 0, -1}},
        {-90001000, {-25, 0, -1, 0}},
        {INT32_MIN, {-596, -31, -23, -648}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.milliseconds);
        // The function gets the whole seven field array but owns only the last four places. The
        // sevens must survive in the date fields, and each -9 must be replaced.
        int16_t fields[7] = {7, 7, 7, -9, -9, -9, -9};
        VTime::SplitMillisecondsOfDay(r.milliseconds, fields);
        EXPECT_EQ(std::vector<int16_t>(fields, fields + 7),
                  (std::vector<int16_t>{7, 7, 7, r.fields[0], r.fields[1], r.fields[2], r.fields[3]}));
    }
}

// ---- Fields

TEST(VTimeTest, FromUTCTimeValidatesTheFields) {
    struct Row {
        const char* name;
        Fields in;
        bool valid;
        int32_t millisecondsOfDay;
    };
    // The column of milliseconds matters only in valid rows. For 23:59:59.999 it is 86,399,999.
    // The zero date skips the range checks, so 25 hours give 90,000,000, and hour -1 with 5
    // milliseconds gives -3,600,000 + 5 = -3,599,995.
    const Row rows[] = {
        {"29 February of a year divisible by 400", {2000, 2, 29, 0, 0, 0, 0}, true, 0},
        {"29 February of a leap year", {2024, 2, 29, 23, 59, 59, 999}, true, 86399999},
        {"29 February of a century year", {1900, 2, 29, 0, 0, 0, 0}, false, 0},
        {"29 February of a common year", {2023, 2, 29, 0, 0, 0, 0}, false, 0},
        {"31 April", {2024, 4, 31, 0, 0, 0, 0}, false, 0},
        {"day 32", {2024, 1, 32, 0, 0, 0, 0}, false, 0},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0}, false, 0},
        {"month 0", {2024, 0, 5, 0, 0, 0, 0}, false, 0},
        {"month 13", {2024, 13, 5, 0, 0, 0, 0}, false, 0},
        {"year -1", {-1, 12, 31, 0, 0, 0, 0}, false, 0},
        {"the first day of year 0", {0, 1, 1, 0, 0, 0, 0}, true, 0},
        {"the last day of year 32767", {32767, 12, 31, 12, 0, 0, 0}, true, 43200000},
        {"hour 24", {2024, 1, 1, 24, 0, 0, 0}, false, 0},
        {"minute 60", {2024, 1, 1, 0, 60, 0, 0}, false, 0},
        {"second 60", {2024, 1, 1, 0, 0, 60, 0}, false, 0},
        {"millisecond 1000", {2024, 1, 1, 0, 0, 0, 1000}, false, 0},
        {"millisecond -1", {2024, 1, 1, 0, 0, 0, -1}, false, 0},
        {"a negative hour", {2024, 1, 1, -1, 0, 0, 0}, false, 0},
        {"year 0 and month 0 but a day", {0, 0, 1, 0, 0, 0, 0}, false, 0},
        {"the zero date holds 25 hours unchecked", {0, 0, 0, 25, 0, 0, 0}, true, 90000000},
        {"the zero date holds negative fields unchecked", {0, 0, 0, -1, 0, 0, 5}, true, -3599995},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting from a null time with other fields shows that a valid call clears the flag, and
        // that an invalid one does not leave 2011-11-11 behind.
        VTime t = NullClean();
        t.FromUTCTime(r.in[0], r.in[1], r.in[2], r.in[3], r.in[4], r.in[5], r.in[6]);
        EXPECT_EQ(t.IsNull(), !r.valid);
        EXPECT_TRUE(t.IsDirty());
        if (!r.valid) {
            // The null time with zeroed fields.
            EXPECT_EQ(t.GetStamp(), 0u);
            EXPECT_EQ(UTCFields(t), Fields{});
            continue;
        }
        // The low 32 bits of the stamp are the milliseconds of the day. Both sides are made
        // unsigned so that the negative count of the last row compares by its bit pattern and is
        // not mixed up with the date above it.
        EXPECT_EQ(uint32_t(t.GetStamp()), uint32_t(r.millisecondsOfDay));
        // Month 0 in a valid row means the zero date, which is accepted without a date check and
        // so is left out here.
        if (r.in[1] != 0) {
            EXPECT_TRUE(VTime::CheckDate(r.in[0], r.in[1], r.in[2]));
            EXPECT_EQ(UTCFields(t), r.in);
        }
    }
    // The zero date's time of day does not count.
    EXPECT_EQ(T(0, 0, 0, 25).GetMilliseconds(), 0);
}

TEST(VTimeTest, CopiesKeepTheNullFlag) {
    const VTime source = NullClean();
    const VTime copy(source);
    EXPECT_TRUE(copy.IsNull());
    // The source is clean, so the dirty flag is not copied: a copy starts dirty, while the null
    // flag and the fields come from the source.
    EXPECT_TRUE(copy.IsDirty());
    EXPECT_EQ(copy.GetStamp(), source.GetStamp());
    std::unique_ptr<VValue> clone(source.Clone());
    EXPECT_TRUE(clone->IsNull());
    EXPECT_TRUE(clone->IsDirty());
    VTime assigned = T(2024, 1, 1);
    // The target is made clean first. As the source is clean too, the dirty flag seen afterwards
    // can only have been set by the assignment.
    assigned.SetDirty(false);
    assigned = source;
    EXPECT_TRUE(assigned.IsNull());
    EXPECT_TRUE(assigned.IsDirty());
    EXPECT_EQ(assigned.GetStamp(), source.GetStamp());
    VTime same = T(2024, 1, 1);
    EXPECT_TRUE(same.FromValueSameKind(&source));
    EXPECT_TRUE(same.IsNull());
    EXPECT_EQ(same.GetStamp(), source.GetStamp());

    // FromTime and GetValue copy the fields and the null flag.
    VTime target = T(2024, 1, 1);
    // The data goes from source into the argument, the reverse of FromValue, where the argument is
    // the source.
    source.GetValue(target);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetStamp(), source.GetStamp());
    VTime fromValue = T(2024, 1, 1);
    fromValue.FromValue(T(2000, 5, 6));
    EXPECT_EQ(UTCFields(fromValue), (Fields{2000, 5, 6, 0, 0, 0, 0}));

    // Clear and NullIfZero.
    VTime cleared = NullClean();
    cleared.Clear();
    EXPECT_FALSE(cleared.IsNull());
    EXPECT_EQ(cleared.GetStamp(), 0u);
    VTime zero = T(0, 0, 0, 5);
    // A time of day of five hours does not save the zero date from becoming null: only the date
    // part decides.
    zero.NullIfZero();
    EXPECT_TRUE(zero.IsNull());
    VTime date = T(2000, 1, 1);
    date.NullIfZero();
    EXPECT_FALSE(date.IsNull());
}

TEST(VTimeTest, OtherKindsNeitherGiveNorTakeATime) {
    const VTime t(kStamp);
    // The plain number getters give 0 for a time. Only GetLong8OrMilliSeconds yields the
    // millisecond count.
    EXPECT_FALSE(t.GetBoolean());
    EXPECT_EQ(t.GetLong(), 0);
    EXPECT_EQ(t.GetLong8(), 0);
    EXPECT_EQ(t.GetLong8OrMilliSeconds(), t.GetMilliseconds());
    // A decimal and a duration asked of a time are emptied.
    VFloat decimal(int32_t(5));
    t.GetFloat(decimal);
    EXPECT_TRUE(decimal == VFloat(int32_t(0)));
    // The duration starts at 5 and null, so both the emptied value and the cleared flag are
    // visible changes.
    VDuration duration(5);
    duration.SetNull(true);
    t.GetDuration(duration);
    EXPECT_EQ(duration.ConvertToMilliseconds(), 0);
    EXPECT_FALSE(duration.IsNull());
    // A number neither fills a time nor is filled by one; FromValue takes the emptied time and the null flag.
    VLong number(int32_t(7));
    number.FromTime(t);
    // The number keeps its 7, whereas the time passed to GetTime below is overwritten with the
    // zero date. A refused conversion thus leaves the object it is called on and empties the one
    // it is asked to fill.
    EXPECT_EQ(number.GetLong(), 7);
    VTime fromNumber(kStamp);
    number.GetTime(fromNumber);
    EXPECT_EQ(fromNumber.GetStamp(), 0u);
    number.SetNull(true);
    VTime viaValue(kStamp);
    viaValue.FromValue(number);
    EXPECT_EQ(viaValue.GetStamp(), 0u);
    // Stamp 0 alone would fit the zero date as well. The null flag shows that FromValue also took
    // over the state of the number.
    EXPECT_TRUE(viaValue.IsNull());
    VTime unchanged(kStamp);
    unchanged.FromLong(12);
    unchanged.FromDuration(VDuration(1000));
    EXPECT_EQ(unchanged.GetStamp(), kStamp);
    // A time compared with another kind answers CR_BIGGER here, without converting either side.
    EXPECT_EQ(t.CompareTo(number, false), CR_BIGGER);
    EXPECT_EQ(t.CompareTo(VTime(kStamp), false), CR_EQUAL);
}

// ---- Calendar

TEST(VTimeTest, GregorianDayNumbersWeekDaysAndYearDays) {
    struct Row {
        Fields date;
        int64_t dayNumber;
        int32_t weekDay;
        int32_t yearDay;
    };
    // The day number is that of the midnight starting the date, cut to a whole number, so it is
    // one less than the usual noon-based Julian day: 2000-01-01 gives 2451544 and not 2451545.
    // Weekdays run from 0 for Sunday, so that Saturday is 6, and days of the year from 1.
    const Row rows[] = {
        {{2000, 1, 1}, 2451544, 6, 1},     {{1970, 1, 1}, 2440587, 4, 1},       {{0, 1, 1}, 1721059, 6, 1},
        {{0, 2, 29}, 1721118, 2, 60},      {{32767, 12, 31}, 13689324, 0, 365}, {{1582, 10, 15}, 2299160, 5, 288},
        {{1858, 11, 17}, 2400000, 3, 321}, {{2024, 1, 5}, 2460314, 5, 5},       {{2024, 3, 1}, 2460370, 5, 61},
        {{2023, 3, 1}, 2460004, 3, 60},    {{2024, 12, 31}, 2460675, 2, 366},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.date[0] << "-" << r.date[1] << "-" << r.date[2]);
        EXPECT_EQ(VTime::ComputeJulianDay(r.date[0], r.date[1], r.date[2]), r.dayNumber);
        EXPECT_EQ(VTime::ComputeWeekDay(r.date[0], r.date[1], r.date[2]), r.weekDay);
        EXPECT_EQ(VTime::ComputeYearDay(r.date[0], r.date[1], r.date[2]), r.yearDay);
        // Hour 13 lies past noon, where an astronomical Julian day would change. The day number
        // must still be that of the date alone.
        const VTime t = T(r.date[0], r.date[1], r.date[2], 13);
        EXPECT_EQ(t.GetJulianDay(), r.dayNumber);
        EXPECT_EQ(t.GetWeekDay(), r.weekDay);
        EXPECT_EQ(t.GetYearDay(), r.yearDay);
        // The start is null, so FromJulianDay has to clear the flag as well as set the date and
        // zero the time of day.
        VTime back = NullClean();
        back.FromJulianDay(r.dayNumber);
        EXPECT_EQ(UTCFields(back), r.date);
        EXPECT_FALSE(back.IsNull());
    }
    const VTime null = NullClean();
    // The fields still hold a valid date, so -1 comes from the null flag and not from the date.
    EXPECT_EQ(null.GetJulianDay(), -1);
    EXPECT_EQ(null.GetWeekDay(), -1);
    EXPECT_EQ(null.GetYearDay(), -1);
    // A month beyond 1 to 12 carries into the year.
    EXPECT_EQ(VTime::ComputeJulianDay(1999, 13, 1), 2451544);
    // Month 0 is the December before, so month 0 of 2000 is December 1999. In the next line month
    // -11 of 2001 lies twelve months before January 2001, which is January 2000.
    EXPECT_EQ(VTime::ComputeJulianDay(2000, 0, 31), VTime::ComputeJulianDay(1999, 12, 31));
    EXPECT_EQ(VTime::ComputeJulianDay(2001, -11, 1), 2451544);
}

TEST(VTimeTest, DayNumbersAndDatesAreInversesOverTheWholeRange) {
    // Every day from 0000-01-01 to 32767-12-31: a valid date, one day after the previous one, whose day number is
    // the one it came from.
    VTime t;
    // This is the day before 0000-01-01, so the first pass meets the third condition below like
    // any other turn of a year.
    Fields previous = {-1, 12, 31, 0, 0, 0, 0};
    for (int64_t day = 1721059; day <= 13689324; ++day) {
        t.FromJulianDay(day);
        const Fields f = UTCFields(t);
        // A next day is the following day of the same month, the first of the next month, or 1
        // January after December. These conditions alone would let a month end early or run too
        // long. CheckDate catches days that do not exist, and converting back to the same day
        // number catches skipped ones.
        const bool nextDay = (f[2] == previous[2] + 1 && f[1] == previous[1] && f[0] == previous[0]) ||
                             (f[2] == 1 && f[1] == previous[1] + 1 && f[0] == previous[0]) ||
                             (f[2] == 1 && f[1] == 1 && previous[1] == 12 && f[0] == previous[0] + 1);
        if (!VTime::CheckDate(f[0], f[1], f[2]) || !nextDay || VTime::ComputeJulianDay(f[0], f[1], f[2]) != day) {
            // The first mismatch ends the test, since one wrong rule could otherwise report a
            // failure for many of the nearly twelve million days.
            ADD_FAILURE() << "day " << day << " gives " << f[0] << "-" << f[1] << "-" << f[2];
            return;
        }
        previous = f;
    }
    // The end is checked too, so the loop is known to have arrived at the last date of the 16-bit
    // year.
    EXPECT_EQ(previous, (Fields{32767, 12, 31, 0, 0, 0, 0}));
}

TEST(VTimeTest, DatesOfDayNumbersFarOutsideTheRangeStayDates) {
    // The year wraps to 16 bits; month and day stay in range, so no later operation leaves its tables.
    for (const int64_t day : {int64_t(0), int64_t(-1), int64_t(-123456789012), int64_t(13689325), int64_t(987654321098),
                              int64_t(INT64_MAX / 86400000), int64_t(INT64_MIN / 86400000), INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(day);
        VTime t;
        t.FromJulianDay(day);
        const Fields f = UTCFields(t);
        EXPECT_GE(f[1], 1);
        EXPECT_LE(f[1], 12);
        EXPECT_GE(f[2], 1);
        EXPECT_LE(f[2], 31);
        // The remainder of a negative number is negative or 0 in C++, so a weekday taken from a
        // day number below 0 needs an adjustment to stay within 0 to 6.
        EXPECT_GE(t.GetWeekDay(), 0);
        EXPECT_LE(t.GetWeekDay(), 6);
    }
    // The last day of year 32767 plus one is the first of the year that wraps to -32768.
    VTime t;
    t.FromJulianDay(13689325);
    EXPECT_EQ(UTCFields(t), (Fields{-32768, 1, 1, 0, 0, 0, 0}));
}

TEST(VTimeTest, LeapYears) {
    struct Row {
        int16_t year;
        bool leap;
    };
    // The list has centuries on both sides of the rule: 1900 and 2100 are divisible by 100 but not
    // by 400, while 400, 2000 and 2400 are divisible by both. 32764 is the last leap year that a
    // 16-bit year can hold.
    const Row rows[] = {{0, true},     {4, true},    {100, false},  {400, true},  {1900, false},  {2000, true},
                        {2023, false}, {2024, true}, {2100, false}, {2400, true}, {32767, false}, {32764, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.year);
        EXPECT_EQ(VTime::IsLeapYear(r.year), r.leap);
        // The leap year question, the date check and the day of the year must agree, otherwise a
        // 29 February could be accepted and then numbered wrongly.
        EXPECT_EQ(VTime::CheckDate(r.year, 2, 29), r.leap);
        EXPECT_EQ(VTime::ComputeYearDay(r.year, 12, 31), r.leap ? 366 : 365);
    }
}

TEST(VTimeTest, JulianCalendar) {
    struct Row {
        const char* name;
        Fields julian;
        Fields gregorian;
    };
    // The gap between the calendars changes with time: 13 days in 1999, 10 in 1582, and -2 in
    // years 0 and 1, where the Julian date is the later one. 1900 is a leap year only in the
    // Julian calendar, so its 29 February must be accepted here although FromUTCTime refuses it.
    const Row rows[] = {
        {"the turn of 2000", {1999, 12, 19}, {2000, 1, 1}},
        {"29 February 1900, a Julian leap day", {1900, 2, 29}, {1900, 3, 13}},
        {"the day the Gregorian calendar began", {1582, 10, 5}, {1582, 10, 15}},
        {"the first day of year 1", {1, 1, 3}, {1, 1, 1}},
        {"a day of year 0", {0, 3, 3}, {0, 3, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VTime t = NullClean();
        t.FromJulianDate(r.julian[0], r.julian[1], r.julian[2]);
        EXPECT_FALSE(t.IsNull());
        EXPECT_TRUE(t.IsDirty());
        EXPECT_EQ(UTCFields(t), r.gregorian);
        Fields julian{};
        // The five hours in the time must not move the Julian date. The remaining places of the
        // array stay 0, which lets the whole array be compared.
        T(r.gregorian[0], r.gregorian[1], r.gregorian[2], 5).GetJulianDate(julian[0], julian[1], julian[2]);
        EXPECT_EQ(julian, r.julian);
    }
    // An invalid Julian date makes the time null and leaves its fields.
    for (const Fields& bad : {Fields{2001, 2, 29}, Fields{2000, 13, 1}, Fields{2000, 4, 31}, Fields{2000, 1, 0}}) {
        VTime t = T(2024, 5, 6, 7);
        t.FromJulianDate(bad[0], bad[1], bad[2]);
        EXPECT_TRUE(t.IsNull());
        // Reading the fields of a null time gives zeros, so the stamp is put into a new time that
        // is not null to see what was kept.
        EXPECT_EQ(UTCFields(VTime(t.GetStamp())), (Fields{2024, 5, 6, 7, 0, 0, 0}));
    }
    // The ones must be overwritten: a null time gives zeros for the Julian date, even though its
    // fields hold a real one.
    Fields nullDate = {1, 1, 1};
    NullClean().GetJulianDate(nullDate[0], nullDate[1], nullDate[2]);
    EXPECT_EQ(nullDate, Fields{});
}

// ---- The millisecond count and arithmetic

TEST(VTimeTest, MillisecondCounts) {
    // The count is the day number times 86,400,000 plus the milliseconds of the day: 2451544 *
    // 86,400,000 = 211,813,401,600,000. For the instant of 2024 the day number is 2460384, and
    // 45,296,789 is added.
    EXPECT_EQ(T(2000, 1, 1).GetMilliseconds(), 211813401600000);
    EXPECT_EQ(T(1970, 1, 1).GetMilliseconds(), 210866716800000);
    EXPECT_EQ(T(2024, 3, 15, 12, 34, 56, 789).GetMilliseconds(), 212577222896789);
    // Two counts are reserved: -1 stands for the null time and 0 for the zero date.
    EXPECT_EQ(NullClean().GetMilliseconds(), -1);
    EXPECT_EQ(VTime().GetMilliseconds(), 0);

    struct Row {
        const char* name;
        int64_t count;
        uint64_t stamp;
        bool null;
    };
    const Row rows[] = {
        {"the turn of 2000", 211813401600000, 0x07D0010100000000, false},
        {"an instant of 2024", 212577222896789, kStamp, false},
        {"0 is the zero date", 0, 0, false},
        {"-1 is the null time, the fields kept", -1, T(2011, 11, 11).GetStamp(), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The null start makes the last row pass only if the old fields are kept, and the others
        // only if the flag is cleared.
        VTime t = NullClean();
        t.FromMilliseconds(r.count);
        EXPECT_EQ(t.GetStamp(), r.stamp);
        EXPECT_EQ(t.IsNull(), r.null);
        EXPECT_TRUE(t.IsDirty());
        EXPECT_EQ(t.GetMilliseconds(), r.count);
    }
    // The most distant counts still give a date.
    for (const int64_t count : {INT64_MAX, INT64_MIN, int64_t(-2)}) {
        VTime t;
        t.FromMilliseconds(count);
        // -2 lies right beside the null marker and is still an ordinary count, so the test for
        // null must be for exactly -1 and not for any negative number.
        EXPECT_FALSE(t.IsNull());
        const Fields f = UTCFields(t);
        EXPECT_GE(f[1], 1);
        EXPECT_LE(f[1], 12);
    }
}

TEST(VTimeTest, ArithmeticOnTheMillisecondCount) {
    struct Row {
        const char* name;
        VTime start;
        std::function<void(VTime&)> op;
        Fields expected;
        bool null;
    };
    // AddMonths and AddYears change the fields directly and leave the day alone, while the other
    // operations go through the millisecond count and so give the date of an actual day.
    // 90,061,001 milliseconds are one day, one hour, one minute, one second and one millisecond. A
    // null time counts as -1, so adding 0 gives -1 and thus null again.
    const Row rows[] = {
        {"AddDays back into a leap day", T(2024, 3, 1), [](VTime& t) { t.AddDays(-1); }, {2024, 2, 29}, false},
        {"AddHours across the year", T(2023, 12, 31, 23), [](VTime& t) { t.AddHours(2); }, {2024, 1, 1, 1}, false},
        {"AddMinutes", T(2024, 1, 1, 0, 59), [](VTime& t) { t.AddMinutes(1); }, {2024, 1, 1, 1, 0}, false},
        {"AddSeconds back across the century",
         T(2000, 1, 1),
         [](VTime& t) { t.AddSeconds(-1); },
         {1999, 12, 31, 23, 59, 59},
         false},
        {"AddMilliseconds",
         T(2024, 2, 28, 23, 59, 59, 999),
         [](VTime& t) { t.AddMilliseconds(1); },
         {2024, 2, 29},
         false},
        {"Add a duration",
         T(2024, 3, 15),
         [](VTime& t) { t.Add(VDuration(90061001)); },
         {2024, 3, 16, 1, 1, 1, 1},
         false},
        {"Substract a duration",
         T(2024, 3, 15),
         [](VTime& t) { t.Substract(VDuration(1)); },
         {2024, 3, 14, 23, 59, 59, 999},
         false},
        {"Add 0 to a null time keeps it null", NullClean(), [](VTime& t) { t.Add(VDuration(0)); }, {}, true},
        {"Add to the zero date counts from 0",
         VTime(),
         [](VTime& t) {
             // The zero date counts as 0, so the sum is 1500. That is no longer the zero date but
             // an ordinary count in day number 0, which is why the fields show -4713-11-25 at one
             // and a half seconds past midnight.
             t.Add(VDuration(1500));
             EXPECT_EQ(t.GetMilliseconds(), 1500);
         },
         {-4713, 11, 25, 0, 0, 1, 500},
         false},
        {"AddMonths back into the previous year",
         T(2024, 1, 15),
         [](VTime& t) { t.AddMonths(-1); },
         {2023, 12, 15},
         false},
        {"AddMonths by 13", T(2024, 1, 15), [](VTime& t) { t.AddMonths(13); }, {2025, 2, 15}, false},
        {"AddMonths by -25", T(2024, 1, 15), [](VTime& t) { t.AddMonths(-25); }, {2021, 12, 15}, false},
        {"AddMonths keeps day 31", T(2024, 1, 31), [](VTime& t) { t.AddMonths(1); }, {2024, 2, 31}, false},
        {"AddYears keeps a leap day", T(2024, 2, 29, 6), [](VTime& t) { t.AddYears(1); }, {2025, 2, 29, 6}, false},
        {"AddMonths leaves a null time null", NullClean(), [](VTime& t) { t.AddMonths(1); }, {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VTime t = r.start;
        r.op(t);
        EXPECT_EQ(t.IsNull(), r.null);
        // The rows that end null have no expected fields, as only the flag is of interest there.
        if (!r.null) {
            EXPECT_EQ(UTCFields(t), r.expected);
        }
    }
    // AddYears and AddMonths touch no flag; the null time keeps its fields there.
    VTime flags = NullClean();
    // Two months from November 2011 lead to January 2012, and the added year gives 2013. The null
    // flag does not stop the change of the fields, it only hides them from the getters.
    flags.AddMonths(2);
    flags.AddYears(1);
    EXPECT_FALSE(flags.IsDirty());
    EXPECT_EQ(UTCFields(VTime(flags.GetStamp())), (Fields{2013, 1, 11, 0, 0, 0, 0}));

    VDuration difference(5);
    difference.SetNull(true);
    // The argument is taken away from the object and the result goes into the second argument:
    // from 9 March 06:00 to 10 March 12:00 are 30 hours, or 108,000,000 milliseconds.
    T(2024, 3, 10, 12).Substract(T(2024, 3, 9, 6), difference);
    EXPECT_EQ(difference.ConvertToMilliseconds(), 108000000);
    EXPECT_FALSE(difference.IsNull());
    VTime().Substract(VTime(), difference);
    EXPECT_EQ(difference.ConvertToMilliseconds(), 0);
    T(2024, 1, 1).Substract(NullClean(), difference);
    // The null operand is not treated specially: it counts as -1, and taking away -1 adds 1.
    EXPECT_EQ(difference.ConvertToMilliseconds(), T(2024, 1, 1).GetMilliseconds() + 1);
}

// ---- Current and local time

/// The process's zone is set by each test and restored afterwards.
class VTimeZoneTest : public testing::Test {
protected:
    // A POSIX zone string gives what must be added to local time to reach UTC, so the -5 means
    // east. With no daylight saving the offset is the same on each date, and the expected fields
    // below are simply UTC plus five hours.
    test::StTimeZone fZone{"XST-5"}; // five hours east of UTC, no daylight saving
};

TEST_F(VTimeZoneTest, LocalFieldsAndTheirConversions) {
    // 22:30 UTC is 03:30 on the next local day, so the date has to change along with the hour. The
    // minutes and milliseconds show that the rest passes through unchanged.
    const VTime t = T(2024, 3, 15, 22, 30, 0, 250);
    EXPECT_EQ(LocalFields(t), (Fields{2024, 3, 16, 3, 30, 0, 250}));
    EXPECT_EQ(t.GetLocalYear(), 2024);
    EXPECT_EQ(t.GetLocalMonth(), 3);
    EXPECT_EQ(t.GetLocalDay(), 16);
    EXPECT_EQ(t.GetLocalHour(), 3);
    EXPECT_EQ(t.GetLocalMinute(), 30);
    EXPECT_EQ(t.GetLocalSecond(), 0);
    EXPECT_EQ(t.GetLocalMillisecond(), 250);
    const VDuration sinceMidnight = t.GetLocalDurationSinceMidnight();
    // 3 hours and 30 minutes are 12,600,000 milliseconds, plus the 250 of the fraction. It is
    // measured from local midnight, since from UTC midnight it would be 22 hours and 30 minutes.
    EXPECT_EQ(sinceMidnight.ConvertToMilliseconds(), 12600250);
    EXPECT_FALSE(sinceMidnight.IsNull());
    // A null time converts seven zeros, which are no date and stay zeros.
    EXPECT_EQ(LocalFields(NullClean()), Fields{});

    VTime local = NullClean();
    // These are the local fields from above, so the conversion back must arrive at the same UTC
    // time, one day earlier by the calendar.
    local.FromLocalTime(2024, 3, 16, 3, 30, 0, 250);
    EXPECT_EQ(local, t);
    EXPECT_FALSE(local.IsNull());
    // The millisecond is passed on unchecked, and FromUTCTime refuses it.
    local.FromLocalTime(2024, 3, 16, 3, 30, 0, -1);
    EXPECT_TRUE(local.IsNull());
}

TEST_F(VTimeZoneTest, LocalSettersRollIntoTheLargerFields) {
    struct Row {
        const char* name;
        std::function<void(VTime&)> set;
        Fields local;
    };
    // Each starts from local 2024-03-16 03:30:00.250 (UTC 2024-03-15 22:30:00.250).
    const Row rows[] = {
        {"SetLocalYear", [](VTime& t) { t.SetLocalYear(2020); }, {2020, 3, 16, 3, 30, 0, 250}},
        {"SetLocalMonth 0 is December before", [](VTime& t) { t.SetLocalMonth(0); }, {2023, 12, 16, 3, 30, 0, 250}},
        {"SetLocalMonth 14", [](VTime& t) { t.SetLocalMonth(14); }, {2025, 2, 16, 3, 30, 0, 250}},
        {"SetLocalDay 0 is the last of February", [](VTime& t) { t.SetLocalDay(0); }, {2024, 2, 29, 3, 30, 0, 250}},
        {"SetLocalDay 32", [](VTime& t) { t.SetLocalDay(32); }, {2024, 4, 1, 3, 30, 0, 250}},
        {"SetLocalDay -365", [](VTime& t) { t.SetLocalDay(-365); }, {2023, 3, 1, 3, 30, 0, 250}},
        {"SetLocalHour 25", [](VTime& t) { t.SetLocalHour(25); }, {2024, 3, 17, 1, 30, 0, 250}},
        {"SetLocalHour -1", [](VTime& t) { t.SetLocalHour(-1); }, {2024, 3, 15, 23, 30, 0, 250}},
        {"SetLocalMinute -1", [](VTime& t) { t.SetLocalMinute(-1); }, {2024, 3, 16, 2, 59, 0, 250}},
        {"SetLocalSecond 3600", [](VTime& t) { t.SetLocalSecond(3600); }, {2024, 3, 16, 4, 30, 0, 250}},
        {"SetLocalMillisecond 1500", [](VTime& t) { t.SetLocalMillisecond(1500); }, {2024, 3, 16, 3, 30, 1, 500}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VTime t = T(2024, 3, 15, 22, 30, 0, 250);
        // Cleaned before the call, so that the dirty flag checked afterwards must come from the
        // setter.
        t.SetDirty(false);
        r.set(t);
        EXPECT_FALSE(t.IsNull());
        EXPECT_TRUE(t.IsDirty());
        // All seven local fields are compared, so a setter must carry into the larger ones without
        // disturbing the rest: day 0 of March 2024 is 29 February, and day -365 lies 365 days
        // before that, on 1 March 2023.
        EXPECT_EQ(LocalFields(t), r.local);
    }
    // A year that no date can hold gives the null time.
    for (const int32_t year : {-1, 70000}) {
        VTime t = T(2024, 3, 15);
        // 70000 does not fit a 16-bit year and would become 4464, a valid year, if it were merely
        // cut off. The null result shows that the range is checked before the value is narrowed.
        t.SetLocalYear(year);
        EXPECT_TRUE(t.IsNull());
    }
}

TEST_F(VTimeZoneTest, NowAndTodayFollowTheSystemClock) {
    // The clock may pass a full second between two readings, which would spoil the comparison, so
    // a spoiled attempt is repeated, up to five times in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int16_t before[7];
        int16_t localBefore[7];
        // The first UTC reading must precede, and the last one follow, all the calls being
        // checked. If both show the same second, each time taken between them lies in that second
        // too.
        VSystem::GetSystemUTCTime(before);
        VSystem::GetSystemLocalTime(localBefore);
        VTime now;
        VTime::Now(now);
        const VTime initialised(eInitWithCurrentTime);
        VTime system;
        system.FromSystemTime();
        VTime today;
        // The argument counts milliseconds from the start of the day, so 3,600,000 is one o'clock.
        today.FromToday(3600000);
        int16_t after[7];
        VSystem::GetSystemUTCTime(after);
        // Only the first six fields, year to second, are compared. The milliseconds normally
        // differ between the readings and would make nearly every attempt fail.
        if (std::memcmp(before, after, 6 * sizeof(int16_t)) != 0)
            continue; // a second passed between the readings
        const VTime* const results[] = {&now, &initialised, &system};
        for (const VTime* t : results) {
            const Fields f = UTCFields(*t);
            EXPECT_FALSE(t->IsNull());
            // The milliseconds are left out again, because each of the three times was taken at a
            // slightly different moment.
            EXPECT_TRUE(std::equal(f.begin(), f.begin() + 6, before));
        }
        // One hour after local midnight of today.
        EXPECT_EQ(LocalFields(today), (Fields{localBefore[0], localBefore[1], localBefore[2], 1, 0, 0, 0}));
        // One undisturbed attempt is enough. The failure below is reached only when all the
        // attempts were spoiled.
        return;
    }
    ADD_FAILURE() << "the clock never held still for a second";
}

} // namespace
} // namespace corv
