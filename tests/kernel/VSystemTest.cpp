// Tests of the system services: clocks, dates and time zones, host facts and virtual memory.
#include "corvel/kernel/VSystem.h"

#include "corvel/kernel/mac/XMacSystem.h"
#include "corvel/text/VString.h"

#include "tests/support/StTimeZone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace corv {
namespace {

// ---- Clocks -----------------------------------------------------------------------------------------------

TEST(VSystemClockTest, DeltaIsModularAcrossTheWrap) {
    // The expected delta is now minus start in 32-bit unsigned arithmetic, so no row needs a
    // special case for the wrap: 0x10 - 0xFFFFFFF0 is 0x20, and equal readings give 0.
    struct Case {
        uint32_t start;
        uint32_t now;
        uint32_t delta;
    };
    constexpr Case kCases[] = {
        {5, 10, 5},
        {10, 10, 0},
        {0xFFFFFFF0u, 0x10u, 0x20u}, // now wrapped past zero: the start is numerically later
        {0xFFFFFFFFu, 0u, 1u},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}, // a start just after now is almost a full turn ago
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " -> " << c.now);
        EXPECT_EQ(VSystem::_DeltaCount(c.start, c.now), c.delta);
    }
}

// Checks both conversions against arithmetic done here in a wider type, so that neither a lost
// high bit nor a rounding difference can hide.
TEST(VSystemClockTest, NanosecondConversionsNeverOverflowAndWrapAt32Bits) {
    constexpr uint64_t kCases[] = {0,
                                   16666666,   // just below one tick
                                   16666667,   // one tick
                                   1000000000, // 60 ticks
                                   uint64_t(1) << 40,
                                   uint64_t(307445734561825860), // ns * 60 would pass 2^64
                                   UINT64_MAX};
    for (uint64_t ns : kCases) {
        SCOPED_TRACE(ns);
        // UINT64_MAX * 60 does not fit in 64 bits, so the reference product is taken in 128. The
        // division truncates: 16666666 * 60 is 999999960, which gives 0 ticks, and 16666667 * 60
        // is 1000000020, which gives 1.
        unsigned __int128 exactTicks = (unsigned __int128)ns * 60u / 1000000000u;
        // The cast keeps the low 32 bits, which is the wrap expected of the tick count.
        EXPECT_EQ(VSystem::_NanosecondsToTicks(ns), uint32_t(exactTicks));
        EXPECT_EQ(VSystem::_NanosecondsToMilliseconds(ns), uint32_t(ns / 1000000u));
    }
    // 2^32 milliseconds after zero the count is back at zero.
    EXPECT_EQ(VSystem::_NanosecondsToMilliseconds((uint64_t(1) << 32) * 1000000u), 0u);
    // The integer division gives 16666666, so adding 1 names the first nanosecond at which the
    // count reaches one tick.
    EXPECT_EQ(VSystem::_NanosecondsToTicks(1000000000u / 60u + 1), 1u);
}

TEST(VSystemClockTest, DelayLetsTheMonotonicClocksAdvance) {
    int64_t counterBefore = 0;
    // The profiling counter is read first here and last after the delay, so its span encloses
    // those of the other two clocks.
    VSystem::GetProfilingCounter(counterBefore);
    uint32_t msBefore = VSystem::GetCurrentTime();
    uint32_t ticksBefore = VSystem::GetCurrentTicks();
    VSystem::Delay(60);
    // The subtraction is unsigned, so the elapsed time stays right even if the millisecond count
    // wraps during the delay.
    uint32_t elapsedMs = VSystem::GetCurrentTime() - msBefore;
    uint32_t elapsedTicks = VSystem::GetCurrentDeltaTicks(ticksBefore);
    int64_t counterAfter = 0;
    VSystem::GetProfilingCounter(counterAfter);

    EXPECT_GE(elapsedMs, 60u);
    // At 60 ticks a second, 60 ms are 3.6 ticks. Two truncated readings that far apart differ by 3
    // or more, so asking for 4 would fail now and then.
    EXPECT_GE(elapsedTicks, 3u);
    EXPECT_LT(elapsedTicks, 0x80000000u); // a positive span, not a wrapped difference
    EXPECT_EQ(VSystem::GetProfilingFrequency(), 1000000000);
    // With the frequency of 1000000000 checked above, one count is a nanosecond and 60 ms are
    // 60000000 counts.
    EXPECT_GE(counterAfter - counterBefore, int64_t(60) * 1000000);
}

TEST(VSystemClockTest, DelayOfZeroOrLessReturnsAtOnce) {
    // Negative delays matter because -1 read as an unsigned count of milliseconds would be a wait
    // of about 49 days.
    constexpr int32_t kCases[] = {0, -1, -1000, INT32_MIN};
    uint32_t before = VSystem::GetCurrentTime();
    for (int32_t ms : kCases)
        VSystem::Delay(ms);
    // The bound covers all four calls together and leaves ample room for a busy machine, while
    // still catching a delay of a second or more.
    EXPECT_LT(VSystem::GetCurrentTime() - before, 500u);
}

TEST(VSystemClockTest, DoubleClickTicksFromThePreference) {
    struct Case {
        bool hasValue;
        double seconds;
        uint32_t ticks;
    };
    // A usable preference is scaled by 60: 0.25 s gives 15 ticks and 1.0 s gives 60. A missing,
    // zero, negative or NaN value falls back to 30, and a value too large for 32 bits saturates at
    // UINT32_MAX. The 0.5 row cannot tell scaling from the fallback, since both give 30.
    const Case kCases[] = {
        {false, 0.0, 30}, {true, 0.5, 30}, {true, 0.25, 15},         {true, 0.0, 30},
        {true, -2.0, 30}, {true, 1.0, 60}, {true, std::nan(""), 30}, {true, 1e300, UINT32_MAX},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.hasValue << " " << c.seconds);
        EXPECT_EQ(VSystem::_DoubleClicTicksFromSeconds(c.hasValue, c.seconds), c.ticks);
    }
    // This platform keeps no such preference.
    EXPECT_EQ(VSystem::GetDoubleClicTicks(), 30u);
}

// ---- Dates and time zones ---------------------------------------------------------------------------------

/// Sets TZ for one test and restores the process's zone afterwards.
class VSystemZoneTest : public testing::Test {
protected:
    void UseZone(const char* inZone) { fZone.Use(inZone); }

private:
    // GoogleTest builds a new fixture object for each test, so this member lives for exactly one
    // test, including one that an assertion ends early.
    test::StTimeZone fZone;
};

// One instant written twice. Both arrays hold year, month counted from 1, day, hour, minute,
// second and millisecond, in the order the conversions use.
struct DateCase {
    const char* zone;
    int16_t utc[7];
    int16_t local[7];
    bool ambiguousLocal = false; // a wall time that occurs twice: only UTC to local is one answer
};

// Pairs of the same instant in UTC and in a zone, around daylight-saving changes, the ends of months
// and years, and February of leap and common years.
constexpr DateCase kDateCases[] = {
    {"Europe/Paris", {2024, 1, 15, 12, 0, 0, 0}, {2024, 1, 15, 13, 0, 0, 0}},
    {"Europe/Paris", {2024, 7, 15, 12, 0, 0, 0}, {2024, 7, 15, 14, 0, 0, 0}},
    {"Europe/Paris", {2024, 3, 31, 0, 59, 59, 0}, {2024, 3, 31, 1, 59, 59, 0}},
    {"Europe/Paris", {2024, 3, 31, 1, 0, 0, 0}, {2024, 3, 31, 3, 0, 0, 0}},
    {"Europe/Paris", {2024, 10, 27, 0, 59, 59, 0}, {2024, 10, 27, 2, 59, 59, 0}, true},
    {"Europe/Paris", {2024, 10, 27, 1, 0, 0, 0}, {2024, 10, 27, 2, 0, 0, 0}, true},
    {"Europe/Paris", {2024, 10, 27, 2, 0, 0, 0}, {2024, 10, 27, 3, 0, 0, 0}},
    {"Europe/Paris", {2023, 12, 31, 23, 30, 0, 0}, {2024, 1, 1, 0, 30, 0, 0}},
    {"Europe/Paris", {2024, 2, 28, 23, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 0}},
    {"Europe/Paris", {2024, 2, 29, 23, 0, 0, 0}, {2024, 3, 1, 0, 0, 0, 0}},
    {"Europe/Paris", {2023, 2, 28, 23, 0, 0, 0}, {2023, 3, 1, 0, 0, 0, 0}},
    {"America/New_York", {2024, 3, 10, 6, 59, 59, 0}, {2024, 3, 10, 1, 59, 59, 0}},
    {"America/New_York", {2024, 3, 10, 7, 0, 0, 0}, {2024, 3, 10, 3, 0, 0, 0}},
    {"America/New_York", {2024, 11, 3, 5, 59, 59, 0}, {2024, 11, 3, 1, 59, 59, 0}, true},
    {"America/New_York", {2024, 11, 3, 6, 0, 0, 0}, {2024, 11, 3, 1, 0, 0, 0}, true},
    {"America/New_York", {2024, 11, 3, 7, 0, 0, 0}, {2024, 11, 3, 2, 0, 0, 0}},
    {"America/New_York", {2024, 1, 1, 3, 0, 0, 0}, {2023, 12, 31, 22, 0, 0, 0}},
    {"America/New_York", {2024, 5, 1, 3, 0, 0, 0}, {2024, 4, 30, 23, 0, 0, 0}},
    // A fixed zone five hours east of UTC: century years, of which only those divisible by 400 leap.
    {"XST-5", {2000, 2, 28, 20, 0, 0, 0}, {2000, 2, 29, 1, 0, 0, 0}},
    {"XST-5", {2100, 2, 28, 20, 0, 0, 0}, {2100, 3, 1, 1, 0, 0, 0}},
    {"XST-5", {1900, 2, 28, 20, 0, 0, 0}, {1900, 3, 1, 1, 0, 0, 0}},
    {"XST-5", {2023, 4, 30, 19, 0, 0, 0}, {2023, 5, 1, 0, 0, 0, 0}},
    {"XST-5", {1969, 12, 31, 23, 59, 59, 0}, {1970, 1, 1, 4, 59, 59, 0}},
};

// The parameters are references to arrays of exactly seven, so an array of another length does not
// compile. The checks do not stop at the first difference, so a failure shows each field that is
// wrong.
void ExpectFields(const int16_t (&inActual)[7], const int16_t (&inExpected)[7]) {
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(inActual[i], inExpected[i]) << "field " << i;
}

TEST_F(VSystemZoneTest, ConvertsBetweenUTCAndLocalBothWays) {
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.utc[0] << "-" << c.utc[1] << "-" << c.utc[2] << " "
                                        << c.utc[3] << ":" << c.utc[4] << ":" << c.utc[5]);
        UseZone(c.zone);
        int16_t fields[7];
        // The conversions rewrite the array they are given, so each one works on a copy of the
        // constant row.
        std::memcpy(fields, c.utc, sizeof fields);
        VSystem::UTCToLocalTime(fields);
        ExpectFields(fields, c.local);
        // In Paris, 02:00 on 27 October 2024 is both 00:00 and 01:00 UTC. The way back has two
        // right answers, so such rows are checked in one direction only.
        if (c.ambiguousLocal)
            continue;
        // The way back starts from the table and not from the result above, so an error in the
        // first conversion does not spread to the second.
        std::memcpy(fields, c.local, sizeof fields);
        VSystem::LocalToUTCTime(fields);
        ExpectFields(fields, c.utc);
    }
}

TEST_F(VSystemZoneTest, MillisecondsAndNonDatesPassUntouched) {
    UseZone("Europe/Paris");
    {
        int16_t fields[7] = {2024, 7, 15, 12, 0, 0, 789};
        VSystem::UTCToLocalTime(fields);
        EXPECT_EQ(fields[kDATE_HOUR], 14);
        EXPECT_EQ(fields[kDATE_MILLISECOND], 789);
        // Set between the two conversions, so the second one has to carry through a value that the
        // first never saw.
        fields[kDATE_MILLISECOND] = 4321; // not even a valid millisecond is looked at
        VSystem::LocalToUTCTime(fields);
        EXPECT_EQ(fields[kDATE_HOUR], 12);
        EXPECT_EQ(fields[kDATE_MILLISECOND], 4321);
    }
    // Year 0 with month 0 or hour 0 is no date: both conversions leave all seven fields alone.
    constexpr int16_t kNonDates[][7] = {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 5, 10, 20, 30, 40}, {0, 3, 5, 0, 20, 30, 40}};
    // Paris is still in force here and is never at zero offset from UTC today, so a conversion
    // that treated these rows as dates would move the hour.
    for (const auto& nonDate : kNonDates) {
        int16_t fields[7];
        std::memcpy(fields, nonDate, sizeof fields);
        VSystem::UTCToLocalTime(fields);
        ExpectFields(fields, nonDate);
        VSystem::LocalToUTCTime(fields);
        ExpectFields(fields, nonDate);
    }
}

// The local reading is taken between two UTC readings. If both UTC readings show the same second,
// the local one belongs to that second too and can be compared field by field.
TEST_F(VSystemZoneTest, CurrentLocalTimeIsTheCurrentUTCTimeConverted) {
    UseZone("America/New_York");
    for (int attempt = 0; attempt < 5; ++attempt) {
        int16_t utc[7];
        int16_t local[7];
        int16_t utcAgain[7];
        VSystem::GetSystemUTCTime(utc);
        VSystem::GetSystemLocalTime(local);
        VSystem::GetSystemUTCTime(utcAgain);
        // Only the six fields down to the second are compared, because the milliseconds may well
        // differ between two calls.
        if (std::memcmp(utc, utcAgain, 6 * sizeof(int16_t)) != 0)
            continue; // a second passed between the readings
        EXPECT_GE(utc[kDATE_YEAR], 2020);
        EXPECT_GE(utc[kDATE_MILLISECOND], 0);
        EXPECT_LE(utc[kDATE_MILLISECOND], 999);
        // This overwrites the UTC fields, so the range checks on them have to come first.
        VSystem::UTCToLocalTime(utc);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(utc[i], local[i]) << "field " << i;
        return;
    }
    // Reached only when each of the five attempts saw the UTC fields change between its two
    // readings.
    ADD_FAILURE() << "the clock never held still for a second";
}

// Offsets are in seconds and positive east of UTC. The standard one leaves daylight saving out and
// the current one includes it: Paris in July has 3600 and 7200.
struct OffsetCase {
    const char* zone;
    int64_t instant; // seconds since the epoch
    int32_t standard;
    int32_t current;
    int64_t validUntil; // the next transition
};

// The rows around 1711846800 fix which side the boundary belongs to. One second earlier the old
// offset holds until that instant, and at the instant itself the new offset is in force and the
// end has moved on to October.
constexpr OffsetCase kOffsetCases[] = {
    {"Europe/Paris", 1705320000 /* 2024-01-15 12:00Z */, 3600, 3600, 1711846800 /* 2024-03-31 01:00Z */},
    {"Europe/Paris", 1711846799 /* one second before */, 3600, 3600, 1711846800},
    {"Europe/Paris", 1711846800 /* the change itself */, 3600, 7200, 1729990800 /* 2024-10-27 01:00Z */},
    {"Europe/Paris", 1721044800 /* 2024-07-15 12:00Z */, 3600, 7200, 1729990800},
    {"America/New_York", 1705320000, -18000, -18000, 1710054000 /* 2024-03-10 07:00Z */},
    {"America/New_York", 1721044800, -18000, -14400, 1730613600 /* 2024-11-03 06:00Z */},
    // Half an hour of daylight saving: the standard offset is +10:30, not the current one less an hour.
    {"Australia/Lord_Howe", 1705320000, 37800, 39600, 1712415600 /* 2024-04-06 15:00Z */},
};

TEST_F(VSystemZoneTest, OffsetsAndNextTransitionAroundDaylightSaving) {
    for (const OffsetCase& c : kOffsetCases) {
        SCOPED_TRACE(testing::Message() << c.zone << " at " << c.instant);
        UseZone(c.zone);
        int32_t standard = 0;
        int32_t current = 0;
        int64_t validUntil = 0;
        // The instant is passed in, so the expected values do not depend on the day the test runs.
        XMacSystem::ComputeGMTOffsets(c.instant, standard, current, validUntil);
        EXPECT_EQ(standard, c.standard);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(validUntil, c.validUntil);
    }
}

TEST_F(VSystemZoneTest, ZoneWithoutTransitionsStaysValidAhead) {
    UseZone("UTC");
    // Both offsets start at -1 because the expected answer is 0, and an output left unwritten
    // would otherwise pass.
    int32_t standard = -1;
    int32_t current = -1;
    int64_t validUntil = 0;
    XMacSystem::ComputeGMTOffsets(1705320000, standard, current, validUntil);
    EXPECT_EQ(standard, 0);
    EXPECT_EQ(current, 0);
    // No change is coming, so the offsets need no recomputation at every call.
    EXPECT_GT(validUntil, int64_t(1705320000) + 300 * 86400);
}

// The zones are switched one after another in the same process, so an offset remembered from the
// previous zone would fail the next round.
TEST_F(VSystemZoneTest, GMTOffsetFollowsTheZoneAfterAChange) {
    constexpr const char* kZones[] = {"Europe/Paris", "America/New_York", "XST-5", "UTC"};
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        UseZone(zone);
        time_t now = ::time(nullptr);
        struct tm fields;
        ::localtime_r(&now, &fields);
        // With true the answer includes daylight saving and so depends on today's date, which is
        // why the C library supplies the expected value.
        EXPECT_EQ(VSystem::GetGMTOffset(true), int32_t(fields.tm_gmtoff));
        // The standard offset does not follow the season, so constants serve. In a POSIX zone text
        // the sign counts westward, so XST-5 is five hours east, or 18000 seconds.
        int32_t expectedStandard = std::strcmp(zone, "Europe/Paris") == 0       ? 3600
                                   : std::strcmp(zone, "America/New_York") == 0 ? -18000
                                   : std::strcmp(zone, "XST-5") == 0            ? 18000
                                                                                : 0;
        EXPECT_EQ(VSystem::GetGMTOffset(false), expectedStandard);
    }
}

// ---- Operating system and host ----------------------------------------------------------------------------

TEST(VSystemHostTest, SystemVersionRule) {
    struct Case {
        int32_t major;
        int32_t minor;
        SystemVersion asked;
        bool result;
    };
    // The major number decides first: 11.0 satisfies 10.10 despite its smaller minor, and 9.9 does
    // not. Minors compare as whole numbers, so 10.9 is below 10.10. The last row is accepted even
    // for version 0.0.
    constexpr Case kCases[] = {
        {10, 10, MAC_OSX_10_10, true},   {10, 9, MAC_OSX_10_10, false},    {11, 0, MAC_OSX_10_10, true},
        {12, 0, MAC_OSX_10_12, true},    {10, 12, MAC_OSX_10_12, true},    {10, 11, MAC_OSX_10_12, false},
        {10, 4, MAC_OSX_10_4, true},     {10, 3, MAC_OSX_10_4, false},     {9, 9, MAC_OSX_10_10, false},
        {10, 9, SystemVersion(5), true}, {10, 9, SystemVersion(15), true}, {0, 0, SystemVersion(-1), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " asked " << int(c.asked));
        EXPECT_EQ(VSystem::_IsSystemVersionOrAbove(c.major, c.minor, c.asked), c.result);
    }
    // The library's start-up asks for 10.10; this platform always passes it.
    EXPECT_TRUE(VSystem::IsSystemVersionOrAbove(MAC_OSX_10_10));
    EXPECT_TRUE(VSystem::IsSystemVersionOrAbove(MAC_OSX_10_12));
    EXPECT_GE(VSystem::MAC_GetSystemVersionDecimal(), 101000);
    EXPECT_LT(VSystem::MAC_GetSystemVersionDecimal(), 1000000);
}

TEST(VSystemHostTest, CompactsTheProcessorText) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // Runs of blanks shrink to one and the ends are trimmed, where tabs and line ends go as well.
    // A text made only of blanks becomes empty.
    constexpr Case kCases[] = {
        {"  Intel(R)   Core(TM)   i7  CPU   @ 2.60GHz  ", "Intel(R) Core(TM) i7 CPU @ 2.60GHz"},
        {"\t Brand \n", "Brand"},
        {"A  B", "A B"},
        {"A\t\tB", "A\t\tB"}, // only blanks are paired
        {"-", "-"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // The function edits the text in place and a string literal must not be written to, so
        // each case is copied into this buffer. A new case has to fit in 128 bytes with its
        // terminator.
        char buffer[128];
        std::strcpy(buffer, c.text);
        VSystem::_CompactProcessorText(buffer);
        EXPECT_STREQ(buffer, c.compact);
    }
}

/// The units of a string, for comparisons that print readably.
std::u16string Units(const VString& inString) {
    // Built from the pointer and the length, so the comparison does not depend on a terminator and
    // would show an embedded zero.
    return std::u16string(inString.GetCPointer(), size_t(inString.GetLength()));
}

std::u16string Units(const char* inText) { return Units(VString(inText)); }

TEST(VSystemHostTest, SystemDescriptionIsCachedAndShaped) {
    VString cached;
    VString fresh;
    VSystem::GetOSVersionString(cached);
    VSystem::GetFullOSName(fresh);
    EXPECT_EQ(Units(cached), Units(fresh));
    std::u16string text = Units(cached);
    // The size is asserted before back() is called, which is undefined on an empty string.
    ASSERT_GE(text.size(), 3u);
    EXPECT_NE(text.find(u" ("), std::u16string::npos);
    EXPECT_EQ(text.back(), u')');
    // The string starts with other text to show that the call replaces it and does not append.
    VString again("previous text");
    VSystem::GetOSVersionString(again);
    EXPECT_EQ(Units(again), text);
}

TEST(VSystemHostTest, ProcessorTextIsBuiltOnceWhateverTheLaterFlag) {
    VString first;
    VString later;
    VSystem::GetProcessorTypeString(first, true);
    // The flag differs from the first call, yet the text must be the same. The comparison holds
    // even if an earlier call in the process already built the text.
    VSystem::GetProcessorTypeString(later, false);
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_EQ(Units(first), Units(later));
}

TEST(VSystemHostTest, HostFactsReplaceTheCallersText) {
    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    // The starting text differs from the expected one, so a call that did nothing would be
    // noticed.
    VString build("unchanged");
    VSystem::GetSystemBuildNumber(build);
    EXPECT_EQ(Units(build), Units(names.release));

    // A name that is cut short may come back without a terminator. Zeroing the buffer and offering
    // one byte less than its size guarantees one.
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    VString host("unchanged");
    VSystem::GetHostName(host);
    EXPECT_EQ(Units(host), Units(hostName));

    VString user("unchanged");
    VSystem::GetLoginUserName(user);
    EXPECT_FALSE(user.IsEmpty());

    // This platform has nothing to say of the current user: the string stays as it was.
    VString current("kept");
    VSystem::GetCurrentUserName(current);
    EXPECT_EQ(Units(current), u"kept");
    EXPECT_TRUE(VSystem::AllowedToGetSystemInfo());
}

TEST(VSystemHostTest, DemanglesItaniumSymbolsAndKeepsOthers) {
    struct Case {
        const char* symbol;
        const char* text;
    };
    // The qualifiers, parameter types and trailing const come from the encoded name. The text "_Z"
    // has the prefix but nothing valid after it, so it is returned unchanged, like a plain C name.
    constexpr Case kCases[] = {
        {"_ZN4corv7VSystem5DelayEi", "corv::VSystem::Delay(int)"},
        {"_ZNK4corv7VObject9DebugDumpEPcRi", "corv::VObject::DebugDump(char*, int&) const"},
        {"main", "main"},
        {"_Z", "_Z"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.symbol);
        VString text("previous");
        VSystem::DemangleSymbol(c.symbol, text);
        EXPECT_EQ(Units(text), Units(c.text));
    }
    // A null symbol clears the string, unlike an unrecognized one, which is copied into it.
    VString text("previous");
    VSystem::DemangleSymbol(nullptr, text);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(VSystemHostTest, ProcessorCounts) {
    uint32_t processors = VSystem::GetNumberOfProcessors();
    EXPECT_GE(processors, 1u);
    EXPECT_EQ(VSystem::GetNumberOfProcessors(), processors);
    EXPECT_EQ(long(processors), ::sysconf(_SC_NPROCESSORS_ONLN));
    uint32_t cores = VSystem::GetEnabledCoresNumber();
    EXPECT_GE(cores, 1u);
    // A core may run several hardware threads, each counted as a processor, so there can be fewer
    // cores than processors but not more.
    EXPECT_LE(cores, processors);
}

TEST(VSystemHostTest, MemoryFactsGrowWithAReservation) {
    uint64_t physical = VSystem::GetPhysicalMemSize();
    EXPECT_GT(physical, 0u);
    EXPECT_LE(VSystem::GetPhysicalFreeMemSize(), physical);
    EXPECT_GT(VSystem::GetPhysicalFreeMemSize(), 0u);

    // 64 MiB, large enough to stand out from whatever else the process allocates meanwhile.
    constexpr VSize kSize = VSize(64) << 20;
    uint64_t virtualBefore = VSystem::VirtualMemoryUsedSize();
    uint64_t residentBefore = VSystem::GetApplicationPhysicalMemSize();
    EXPECT_GT(residentBefore, 0u);
    EXPECT_LE(residentBefore, virtualBefore);

    // The volatile pointer keeps the compiler from dropping the writes below, whose values are
    // never used.
    auto* block = static_cast<volatile char*>(VSystem::VirtualAlloc(kSize, nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(VSystem::VirtualMemoryUsedSize(), virtualBefore + kSize);
    // Reserving adds to the virtual size at once, but a page takes physical memory only when
    // touched. One byte written in each page is enough.
    for (VSize i = 0; i < kSize; i += VSystem::GetVMPageSize())
        block[i] = 1;
    // Only half the growth is required, because the system may take back other resident pages of
    // the process in the meantime.
    EXPECT_GE(VSystem::GetApplicationPhysicalMemSize(), residentBefore + kSize / 2);
    // The last argument is false for a block from VirtualAlloc and true for one from
    // VirtualAllocPhysicalMemory. The cast only removes volatile.
    VSystem::VirtualFree(const_cast<char*>(block), kSize, false);
}

TEST(VSystemHostTest, ProcessCPUUseIsAFractionOfTheMachine) {
    volatile uint64_t sink = 0;
    uint32_t start = VSystem::GetCurrentTime();
    // Keeps one thread busy for 300 ms so that there is processor time to report. The volatile
    // sink keeps the loop from being optimized away.
    while (VSystem::GetCurrentTime() - start < 300)
        sink = sink + 1;
    double use = VSystem::GetApplicationProcessorsPercentageUse();
    EXPECT_GT(use, 0.0);
    // The small margin allows for rounding when the process had nearly the whole machine.
    EXPECT_LE(use, 1.0 + 1e-6);
}

TEST(VSystemHostTest, RandomNumbersAreNonNegativeAndVary) {
    for (bool useCRandom : {true, false}) {
        SCOPED_TRACE(useCRandom);
        int32_t first = VSystem::Random(useCRandom);
        bool varied = false;
        // Single repeats are allowed. The test fails only if all 64 values equal the first one, or
        // if one of them is negative.
        for (int i = 0; i < 64; ++i) {
            int32_t value = VSystem::Random(useCRandom);
            EXPECT_GE(value, 0);
            varied = varied || value != first;
        }
        EXPECT_TRUE(varied);
    }
    EXPECT_TRUE(VSystem::Init());
}

// ---- Virtual memory ---------------------------------------------------------------------------------------

TEST(VSystemVirtualMemoryTest, PageRounding) {
    const VSize page = VSystem::GetVMPageSize();
    EXPECT_EQ(long(page), ::sysconf(_SC_PAGESIZE));
    // A power of two shares no bit with the number below it, as in 4096 & 4095 == 0. Rounding by
    // masks relies on this.
    EXPECT_EQ(page & (page - 1), 0u);
    struct Case {
        VSize size;
        VSize rounded;
    };
    // With pages of 4096 bytes, 1 and 4095 both round to 4096, 4097 rounds to 8192, and 0 and
    // exact multiples stay as they are.
    const Case kCases[] = {{0, 0}, {1, page}, {page - 1, page}, {page, page}, {page + 1, 2 * page}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(VSystem::RoundUpVMPageSize(c.size), c.rounded);
    }
}

TEST(VSystemVirtualMemoryTest, ReservesZeroFilledPagesAndDescribesThem) {
    const VSize page = VSystem::GetVMPageSize();
    // Not a multiple of the page size: two pages and 100 bytes make the reservation three whole
    // pages.
    const VSize asked = page * 2 + 100;
    auto* block = static_cast<unsigned char*>(VSystem::VirtualAlloc(asked, nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % page, 0u);
    const VSize rounded = VSystem::RoundUpVMPageSize(asked);
    // The check runs to the end of the third page, past the size asked for, as that space is
    // usable too. ASSERT stops at the first wrong byte and avoids thousands of messages.
    for (VSize i = 0; i < rounded; ++i)
        ASSERT_EQ(block[i], 0) << i;
    std::memset(block, 0xA5, rounded);

    VSize size = 0;
    int32_t state = -1;
    void* base = nullptr;
    // The address asked about is inside the block, not at its start. The system may merge the
    // block with neighbouring mappings, so the region found need only contain the block, not match
    // it.
    ASSERT_TRUE(VSystem::VirtualQuery(block + page, &size, &state, &base));
    EXPECT_EQ(state, 0);
    EXPECT_LE(static_cast<unsigned char*>(base), block);
    EXPECT_GE(static_cast<unsigned char*>(base) + size, block + rounded);
    // Each output is optional, so a caller may ask only whether the query succeeds.
    EXPECT_TRUE(VSystem::VirtualQuery(block, nullptr, nullptr, nullptr));

    VSystem::VirtualFree(block, asked, false);
}

TEST(VSystemVirtualMemoryTest, HintedReservationFillsAGapAndNeverClobbers) {
    const VSize page = VSystem::GetVMPageSize();
    auto* block = static_cast<unsigned char*>(VSystem::VirtualAlloc(3 * page, nullptr));
    ASSERT_NE(block, nullptr);
    // Marks the pages on both sides of the future gap, so that a reservation which replaced one of
    // them would show as a lost value.
    block[0] = 0x11;
    block[2 * page] = 0x33;
    unsigned char* hole = block + page;
    VSystem::VirtualFree(hole, page, false);

    // The freed page is a gap below a mapped region: state 1, the address itself as base, the gap's length.
    VSize size = 0;
    int32_t state = 0;
    void* base = nullptr;
    ASSERT_TRUE(VSystem::VirtualQuery(hole, &size, &state, &base));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(base, hole);
    EXPECT_EQ(size, page);
    // Inside a gap the answer starts at the address asked for and is not rounded down to a page.
    // With 4096-byte pages, 100 bytes in leaves 3996.
    ASSERT_TRUE(VSystem::VirtualQuery(hole + 100, &size, &state, &base));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(base, hole + 100);
    EXPECT_EQ(size, page - 100);

    // Every refusal answers null and leaves errno telling why; -1 stands for a reservation that was made.
    auto refusal = [](VSize size, const void* hint) {
        // Cleared first, so that a value left by an earlier failure cannot pass for the reason of
        // this one.
        errno = 0;
        return VSystem::VirtualAlloc(size, hint) == nullptr ? errno : -1;
    };
    // A hint on a mapped page is refused and leaves its contents alone.
    EXPECT_EQ(refusal(page, block), EEXIST);
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(refusal(2 * page, hole), EEXIST); // overlaps the third page
    EXPECT_EQ(block[2 * page], 0x33);
    // Unaligned hints and empty sizes give nothing.
    EXPECT_EQ(refusal(page, hole + 1), EINVAL);
    EXPECT_EQ(refusal(0, nullptr), EINVAL);
    // The largest possible size cannot be rounded up to a page without overflowing, and it must
    // fail as out of memory instead of becoming a tiny reservation.
    EXPECT_EQ(refusal(~VSize(0), nullptr), ENOMEM);

    // The gap itself is taken exactly at the hint, zero-filled.
    void* filled = VSystem::VirtualAlloc(page, hole);
    // An exact match is required: a block placed elsewhere would leave the gap open, and the
    // checks below read through hole.
    ASSERT_EQ(filled, hole);
    EXPECT_EQ(hole[0], 0);
    ASSERT_TRUE(VSystem::VirtualQuery(hole, &size, &state, &base));
    EXPECT_EQ(state, 0);

    // With the gap filled again, the three pages are freed as one range, including the one
    // reserved separately.
    VSystem::VirtualFree(block, 3 * page, false);
}

TEST(VSystemVirtualMemoryTest, QueryAboveEveryRegionFindsNothing) {
    // The outputs start out nonzero and non-null, so the checks below show that a failed query
    // clears them and does not merely leave them alone.
    VSize size = 1;
    int32_t state = 1;
    void* base = &size;
    // This is the start of the last 4096 bytes of the address space, above anything mapped for a
    // process.
    const void* top = reinterpret_cast<const void*>(~uintptr_t(0) - 0xFFF);
    EXPECT_FALSE(VSystem::VirtualQuery(top, &size, &state, &base));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(base, nullptr);
}

TEST(VSystemVirtualMemoryTest, WiredReservationAlwaysTellsWhetherItWired) {
    const VSize page = VSystem::GetVMPageSize();
    // Both starting values are tried because the flag is purely an output, and the caller's value
    // must not affect the answer.
    for (bool initial : {true, false}) {
        bool wired = initial;
        auto* block = static_cast<unsigned char*>(VSystem::VirtualAllocPhysicalMemory(page, nullptr, wired));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[page - 1], 0);
        struct rlimit limit;
        // Wiring is required only for root or when the limit leaves room for several pages.
        // Otherwise either answer is accepted, as other locked memory may have used up the limit.
        if (::geteuid() == 0 || (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur >= 4 * page)) {
            EXPECT_TRUE(wired);
        }
        VSystem::VirtualFree(block, page, true);
    }
    // Beyond the locked-memory limit of an unprivileged process the pages still come, unwired.
    struct rlimit limit;
    // Root and an unlimited setting are left out because wiring could then succeed. The 1 GiB
    // ceiling keeps the reservation below a manageable size.
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < (rlim_t(1) << 30)) {
        bool wired = true;
        // Twice the limit and a page more cannot be wired in full. A limit of 65536 with 4096-byte
        // pages gives 135168 bytes.
        const VSize beyond = VSystem::RoundUpVMPageSize(VSize(limit.rlim_cur) * 2 + page);
        void* block = VSystem::VirtualAllocPhysicalMemory(beyond, nullptr, wired);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(wired);
        // The block is released as a wired one even though wiring failed, so a caller need not
        // remember which way it went.
        VSystem::VirtualFree(block, beyond, true);
    }
}

} // namespace
} // namespace corv
