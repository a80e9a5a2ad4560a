// Tests of the time's text forms: the RFC 3339 writer's options and reader's forms, the JSON and XML forms, RFC 822,
// the string reader, the "day!month!year" form, the local form and the compiler's build stamps.
#include "corvel/bags_json/VJSONValue.h"
#include "corvel/kernel/VTask.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VTime.h"

#include "tests/support/StCommaLocale.h"
#include "tests/support/StTimeZone.h"
#include "tests/support/StartedProcess.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace corv {
namespace {

using test::Fields;
using test::T;
using test::Text;
using test::UTCFields;
using test::UTF8;

// Setting a real date before the null flag means a writer that overlooks the flag has 2011-11-11
// to print, which the null texts expected below would not match.
VTime NullTime() {
    VTime t = T(2011, 11, 11);
    t.SetNull(true);
    return t;
}

// The string starts as "stale", so a writer that appended to it or left it alone would fail the
// comparison.
std::string Rfc3339(const VTime& t, uint32_t options) {
    VString s("stale");
    t.GetRfc3339String(s, options);
    return UTF8(s);
}

/// What a text reads as: null, or the UTC fields.
struct Read {
    // When this is set, operator== skips the fields, so two nulls are equal whatever their fields
    // hold.
    bool null;
    Fields fields;
    bool operator==(const Read& o) const { return null == o.null && (null || fields == o.fields); }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a Read in failure
// messages.
std::ostream& operator<<(std::ostream& os, const Read& r) {
    if (r.null)
        return os << "null";
    return os << r.fields[0] << "-" << r.fields[1] << "-" << r.fields[2] << "T" << r.fields[3] << ":" << r.fields[4]
              << ":" << r.fields[5] << "." << r.fields[6];
}

Read ReadOf(const VTime& t) { return {t.IsNull(), UTCFields(t)}; }
constexpr Read kNull = {true, {}};
// The fields are in UTC, as UTCFields returns them; a row for a local text must give the hour
// after conversion. The defaults make a bare date its midnight.
Read At(int16_t y, int16_t mo, int16_t d, int16_t h = 0, int16_t mi = 0, int16_t s = 0, int16_t ms = 0) {
    return {false, {y, mo, d, h, mi, s, ms}};
}

// GoogleTest builds a new fixture for each test, so every test begins in the zone one hour east,
// even after one that called fZone.Use. Members are built in order: the process starts before the
// zone is set and outlives it.
class VTimeTextTest : public testing::Test {
protected:
    /// The library started as a host starts it: the display text and the month names of RFC 822 go through the
    /// current task's international manager.
    test::StStartedProcess fProcess;

    /// The process's zone, one hour east of UTC without daylight saving unless a test switches it.
    test::StTimeZone fZone{"XST-1"};
    // In the default zone this is 14:04:05.250 local time, so the hour in a text tells whether UTC
    // or local time was written. The month, day, minute and second of one digit show zero padding.
    const VTime fTime = T(2024, 1, 5, 13, 4, 5, 250);
};

// ---- The RFC 3339 writer --------------------------------------------------------------------------------

TEST_F(VTimeTextTest, Rfc3339WriterOptions) {
    struct Row {
        uint32_t options;
        const char* text;
    };
    // The rows fix how options combine. With 0x01 the text is UTC with "Z", with 0x02 alone it is
    // local without an offset, and with neither it is local with one. Milliseconds appear only in
    // the full form with 0x01 or 0x02, and 0x20 drops them. 0x0D sets both 0x04 and 0x08 and
    // yields the time, so 0x04 wins; 0x19 yields the plain date, so 0x10 changes nothing beside
    // 0x08.
    const Row rows[] = {
        {0x01, "2024-01-05T13:04:05.250Z"},
        {0x21, "2024-01-05T13:04:05Z"},
        {0x05, "13:04:05Z"},
        {0x09, "2024-01-05"},
        {0x0D, "13:04:05Z"},
        {0x11, "0000-00-00T13:04:05.250Z"},
        {0x31, "0000-00-00T13:04:05Z"},
        {0x19, "2024-01-05"},
        {0x02, "2024-01-05T14:04:05.250"},
        {0x22, "2024-01-05T14:04:05"},
        {0x06, "14:04:05"},
        {0x0A, "2024-01-05"},
        {0x12, "0000-00-00T14:04:05.250"},
        {0x03, "2024-01-05T13:04:05.250Z"}, // UTC wins
        {0x00, "2024-01-05T14:04:05+01:00"},
        {0x20, "2024-01-05T14:04:05+01:00"}, // never milliseconds
        {0x04, "14:04:05+01:00"},
        {0x08, "2024-01-05+01:00"},
        {0x10, "0000-00-00T14:04:05+01:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        EXPECT_EQ(Rfc3339(fTime, row.options), row.text);
        VString xml;
        // The XML text must equal the RFC 3339 text for the same options, so a change to one
        // writer's output has to hold for the other.
        fTime.GetXMLString(xml, row.options);
        EXPECT_EQ(UTF8(xml), row.text);
    }
}

TEST_F(VTimeTextTest, TheOffsetIsTheOneInForceAtTheTime) {
    struct Row {
        const char* zone;
        VTime time;
        const char* text;
    };
    // In POSIX zone strings a positive number lies west of UTC, so "CET-1" is +01:00 and "XST+5"
    // below is -05:00. Summer time runs from the last Sunday in March at 02:00 to the last Sunday
    // in October at 03:00. In 2024 it begins on 31 March at 01:00 UTC: 00:59:59 UTC is
    // 01:59:59+01:00, and one second later the local clock shows 03:00:00+02:00.
    const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
    const Row rows[] = {
        {kCentralEurope, T(2024, 1, 5, 12), "2024-01-05T13:00:00+01:00"},
        {kCentralEurope, T(2024, 7, 1, 12), "2024-07-01T14:00:00+02:00"},
        {kCentralEurope, T(2024, 3, 31, 0, 59, 59), "2024-03-31T01:59:59+01:00"}, // just before the change
        {kCentralEurope, T(2024, 3, 31, 1), "2024-03-31T03:00:00+02:00"},
        {"XST+5", T(2024, 1, 5, 2, 30), "2024-01-04T21:30:00-05:00"},
        {"XST-5:30", T(2024, 1, 5, 12), "2024-01-05T17:30:00+05:30"},
        {"UTC0", T(2024, 1, 5, 12), "2024-01-05T12:00:00+00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.zone << " " << row.text);
        fZone.Use(row.zone);
        EXPECT_EQ(Rfc3339(row.time, 0), row.text);
        // The text names the instant: read back in the same zone or in any other.
        VTime back;
        EXPECT_TRUE(back.FromRfc3339String(VString(row.text)));
        EXPECT_EQ(ReadOf(back), ReadOf(row.time));
        // No row uses this zone, nine hours west, so a reader that took the process's zone instead
        // of the written offset would return a different instant.
        fZone.Use("XST+9");
        EXPECT_TRUE(back.FromRfc3339String(VString(row.text)));
        EXPECT_EQ(ReadOf(back), ReadOf(row.time));
    }
}

TEST_F(VTimeTextTest, NullAndZeroDates) {
    // The null text ignores the options: it keeps both date and time under 0x05 and 0x09, keeps
    // its "Z" under 0x02, and has no milliseconds under 0x01.
    for (uint32_t options : {0x00u, 0x01u, 0x02u, 0x05u, 0x09u, 0x10u, 0x21u}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(Rfc3339(NullTime(), options), "0000-00-00T00:00:00Z");
    }
    VTime back = T(2020, 2, 2);
    EXPECT_TRUE(back.FromRfc3339String(VString("0000-00-00T00:00:00Z")));
    EXPECT_TRUE(back.IsNull());
    EXPECT_EQ(Rfc3339(VTime(), 0x01), "0000-00-00T00:00:00.000Z"); // the zero date is a time
    // The text just written for the zero date reads as null, so a round trip through this form
    // does not keep zero and null apart. A zero date without a time, or with a time other than
    // midnight, stays a time, as the next checks show.
    EXPECT_TRUE(back.FromRfc3339String(VString("0000-00-00T00:00:00.000Z")));
    EXPECT_TRUE(back.IsNull());
    EXPECT_TRUE(back.FromRfc3339String(VString("0000-00-00")));
    EXPECT_EQ(ReadOf(back), At(0, 0, 0));
    EXPECT_TRUE(back.FromRfc3339String(VString("0000-00-00T10:20:30Z")));
    EXPECT_EQ(ReadOf(back), At(0, 0, 0, 10, 20, 30));
}

// ---- The RFC 3339 reader --------------------------------------------------------------------------------

TEST_F(VTimeTextTest, Rfc3339ReaderForms) {
    struct Row {
        const char* text;
        bool result;
        Read read;
    };
    // The result and the null state are separate. A text of a known form with an impossible value,
    // such as 30 February or hour 25, returns true and leaves null; a text of no accepted form
    // returns false and leaves null. Offsets are subtracted: 13:04:05.250-05:30 becomes
    // 18:34:05.250, and 00:30+01:00 falls on the day before. Extra fraction digits are cut, not
    // rounded, so .9999 gives 999. A date with an offset but no time, which the writer makes for
    // 0x08, is refused.
    const Row rows[] = {
        {"2024-01-05T13:04:05.250Z", true, At(2024, 1, 5, 13, 4, 5, 250)},
        {"2024-01-05T13:04:05Z", true, At(2024, 1, 5, 13, 4, 5)},
        {"2024-01-05T13:04:05.002Z", true, At(2024, 1, 5, 13, 4, 5, 2)},
        {"2024-01-05T13:04:05.5Z", true, At(2024, 1, 5, 13, 4, 5, 500)},
        {"2024-01-05T13:04:05.9999Z", true, At(2024, 1, 5, 13, 4, 5, 999)},
        {"2024-01-05T23:59:59.999Z", true, At(2024, 1, 5, 23, 59, 59, 999)},
        {"2024-01-05", true, At(2024, 1, 5)},
        {"2024-02-29", true, At(2024, 2, 29)},
        {"2024-01-05T13:04:05+02:00", true, At(2024, 1, 5, 11, 4, 5)},
        {"2024-01-05T13:04:05.250-05:30", true, At(2024, 1, 5, 18, 34, 5, 250)},
        {"2024-01-05T00:30:00+01:00", true, At(2024, 1, 4, 23, 30)},
        {"2024-01-05T13:04:05", true, At(2024, 1, 5, 12, 4, 5)}, // local time, one hour east
        {"2024-01-05+02:00", false, kNull},
        {"13:04:05.5", true, At(0, 0, 0, 13, 4, 5, 500)},
        {"13:04", true, At(0, 0, 0, 13, 4)},
        {"3725", true, At(0, 0, 0, 1, 2)},
        {"2024-02-30T00:00:00Z", true, kNull},
        {"2023-02-29", true, kNull},
        {"-001-01-01T00:00:00Z", true, kNull},
        {"2024-13-01T00:00:00Z", true, kNull},
        {"2024-01-05T10:00Z", false, kNull},
        {"2024-01-05T25:00:00Z", true, kNull},
        {"abc", false, kNull},
        {"", false, kNull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Starting from an unrelated date shows that a refused text sets the time to null and does
        // not leave the old value in place.
        VTime t = T(1999, 9, 9);
        EXPECT_EQ(t.FromRfc3339String(VString(row.text)), row.result);
        EXPECT_EQ(ReadOf(t), row.read);
    }
    // A new VTime is the zero date and not null, so the null checked below must come from the
    // failed read.
    VTime t;
    EXPECT_FALSE(t.FromRfc3339String(VString(true)));
    EXPECT_TRUE(t.IsNull());
}

TEST_F(VTimeTextTest, Rfc3339TextDoesNotDependOnTheProcessLocale) {
    test::StCommaLocale comma;
    // Without a decimal comma in force the checks below would prove nothing about locales, so the
    // test is skipped and not counted as passed. With one, number parsing that follows the locale
    // could stop at the point and lose the 250 milliseconds.
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma";
    VTime t;
    EXPECT_TRUE(t.FromRfc3339String(VString("2024-01-05T13:04:05.250Z")));
    EXPECT_EQ(ReadOf(t), At(2024, 1, 5, 13, 4, 5, 250));
    EXPECT_EQ(Rfc3339(t, 0x01), "2024-01-05T13:04:05.250Z");
}

TEST_F(VTimeTextTest, WrittenTextsReadBack) {
    // The local forms carry some of these across a boundary: 2024-12-31T23:59:59.999 is written as
    // 00:59:59.999 on 1 January 2025. The last time is just after midnight, so one hour east it
    // still has a year of four digits.
    const VTime times[] = {fTime, T(2024, 12, 31, 23, 59, 59, 999), T(1, 1, 1), T(9999, 12, 31, 0, 0, 0, 1)};
    for (const VTime& t : times) {
        for (uint32_t options : {0x00u, 0x01u, 0x02u, 0x21u}) {
            SCOPED_TRACE(testing::Message() << Rfc3339(t, 0x01) << " " << options);
            VTime back;
            // The 0x02 text has no offset and is read as local time, so it gives back the same
            // instant only because the zone stays the same between writing and reading.
            EXPECT_TRUE(back.FromRfc3339String(VString(Rfc3339(t, options).c_str())));
            // The forms for 0x00 and 0x21 lose the milliseconds, so 23:59:59.999 is expected back
            // as 23:59:59.000.
            VTime expected = t;
            if (options != 0x01 && options != 0x02) // the forms without milliseconds
                expected.FromMilliseconds(t.GetMilliseconds() - t.GetMilliseconds() % 1000);
            EXPECT_EQ(ReadOf(back), ReadOf(expected));
        }
    }
}

// ---- JSON and XML -----------------------------------------------------------------------------------------

TEST_F(VTimeTextTest, JSONWriter) {
    struct Row {
        const char* name;
        VTime time;
        uint32_t options;
        const char* text;
    };
    // These options are numbered apart from the RFC 3339 writer's: 0 already gives UTC with
    // milliseconds, and 0x001 adds quotes. The marks of 0x1000 go inside the quotes. 0x200
    // shortens the text to a date only when the UTC time of day is exactly midnight, since one
    // millisecond more brings the full form back. A null time is written as its zero text, not as
    // a JSON null.
    const Row rows[] = {
        {"bare", fTime, 0, "2024-01-05T13:04:05.250Z"},
        {"quoted", fTime, 0x001, "\"2024-01-05T13:04:05.250Z\""},
        {"marked", fTime, 0x1000, "!!2024-01-05T13:04:05.250Z!!"},
        {"quoted and marked", fTime, 0x1001, "\"!!2024-01-05T13:04:05.250Z!!\""},
        {"midnight as a date", T(2024, 1, 5), 0x201, "\"2024-01-05\""},
        {"a millisecond past midnight", T(2024, 1, 5, 0, 0, 0, 1), 0x201, "\"2024-01-05T00:00:00.001Z\""},
        {"midnight without the option", T(2024, 1, 5), 0x001, "\"2024-01-05T00:00:00.000Z\""},
        {"a null time", NullTime(), 0x001, "\"0000-00-00T00:00:00Z\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VString s("stale");
        EXPECT_EQ(row.time.GetJSONString(s, row.options), VE_OK);
        EXPECT_EQ(UTF8(s), row.text);
    }
}

TEST_F(VTimeTextTest, JSONValues) {
    VJSONValue json;
    EXPECT_EQ(fTime.GetJSONValue(json, 0), VE_OK);
    ASSERT_TRUE(json.IsString());
    VString text;
    EXPECT_EQ(json.GetString(text), VE_OK);
    EXPECT_EQ(UTF8(text), "2024-01-05T13:04:05.250Z");
    VTime back;
    EXPECT_EQ(back.FromJSONValue(json), VE_OK);
    EXPECT_EQ(back, fTime);

    // With this option the value is a JSON date and not a string. The time of day is lost, so
    // reading it back gives midnight and not 13:04:05.250.
    EXPECT_EQ(fTime.GetJSONValue(json, 0x1), VE_OK);
    int16_t y = 0, m = 0, d = 0;
    ASSERT_TRUE(json.GetDate(&y, &m, &d));
    EXPECT_EQ(Fields({y, m, d, 0, 0, 0, 0}), Fields({2024, 1, 5, 0, 0, 0, 0}));
    EXPECT_EQ(back.FromJSONValue(json), VE_OK); // a JSON date reads as its midnight in UTC
    EXPECT_EQ(ReadOf(back), At(2024, 1, 5));

    // As a JSON value a null time becomes a JSON null, unlike in GetJSONString, which writes the
    // zero text.
    EXPECT_EQ(NullTime().GetJSONValue(json, 0), VE_OK);
    EXPECT_TRUE(json.IsNull());
    back = fTime;
    EXPECT_EQ(back.FromJSONValue(json), VE_OK);
    EXPECT_TRUE(back.IsNull());

    // VE_OK does not mean that a date was read, so a caller has to check IsNull as well.
    EXPECT_EQ(back.FromJSONString(VString("\"ignored\""), 0x001), VE_OK);
    EXPECT_TRUE(back.IsNull());
    EXPECT_EQ(back.FromJSONString(VString("!!2024-01-05T13:04:05.250Z!!"), 0), VE_OK);
    EXPECT_EQ(back, fTime);
}

TEST_F(VTimeTextTest, XMLReader) {
    struct Row {
        const char* text;
        bool result;
        Read read;
    };
    // A leading "!!" makes the reader drop two characters from each end without looking at the
    // last two. In the second row that leaves "2024-01-05T13:04:05.25", which has no "Z" and so
    // counts as local time: 12:04:05.250 in UTC. Texts with single marks are read as
    // day!month!year, and an impossible day there still returns true with a null time.
    const Row rows[] = {
        {"!!2024-01-05T13:04:05.250Z!!", true, At(2024, 1, 5, 13, 4, 5, 250)},
        {"!!2024-01-05T13:04:05.250Z", true, At(2024, 1, 5, 12, 4, 5, 250)}, // unchecked marks: "0Z" is cut
        {"2024-01-05T13:04:05.250Z", true, At(2024, 1, 5, 13, 4, 5, 250)},
        {"5!1!2024", true, At(2024, 1, 5)},
        {"31!2!2024", true, kNull},
        {"!!", true, At(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VTime t = T(1999, 9, 9);
        EXPECT_EQ(t.FromXMLString(VString(row.text)), row.result);
        EXPECT_EQ(ReadOf(t), row.read);
    }
}

// ---- RFC 822 ----------------------------------------------------------------------------------------------

TEST_F(VTimeTextTest, Rfc822) {
    VString s;
    fTime.GetRfc822String(s);
    EXPECT_EQ(UTF8(s), "Fri, 05 Jan 2024 13:04:05 GMT");
    T(2023, 10, 1, 8).GetRfc822String(s);
    EXPECT_EQ(UTF8(s), "Sun, 01 Oct 2023 08:00:00 GMT");
    // A null time keeps the layout: the weekday and month names are empty and the numbers are
    // zeros, hence the leading comma and the two spaces in a row.
    NullTime().GetRfc822String(s);
    EXPECT_EQ(UTF8(s), ", 00  0000 00:00:00 GMT");

    struct Row {
        const char* text;
        Read read;
    };
    // The weekday may be missing and the month may be in lower case, but a full month name gives
    // null. A text without digits reads as the zero date, while a day on its own gives null.
    const Row rows[] = {
        {"Fri, 05 Jan 2024 13:04:05 GMT", At(2024, 1, 5, 13, 4, 5)},
        {"Fri, 05 Jan 2024 13:04:05 +0200", At(2024, 1, 5, 13, 4, 5)}, // the zone is not applied
        {"5 jan 2024", At(2024, 1, 5)},
        {"5 January 2024", kNull},
        {"Sun, 01 Oct 2023", At(2023, 10, 1)},
        {"no digits at all", At(0, 0, 0)},
        {"05", kNull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VTime t = T(1999, 9, 9);
        t.FromRfc822String(VString(row.text));
        EXPECT_EQ(ReadOf(t), row.read);
    }
}

// ---- The string reader and the simple date ----------------------------------------------------------------

TEST_F(VTimeTextTest, StringReader) {
    struct Row {
        const char* text;
        Read read;
    };
    // The numbers are taken as UTC, from year down to milliseconds, and those after the seventh
    // are ignored. Dates with "!" put the day first, so "31!2!2024" is 31 February and null. A "!"
    // in the time part costs the time: "2024-01-05 10!30" gives midnight. An empty text is the
    // zero date here, whereas the RFC 3339 reader makes it null.
    const Row rows[] = {
        {"2024-01-05 13:04:05:250", At(2024, 1, 5, 13, 4, 5, 250)},
        {"2024/1/5", At(2024, 1, 5)},
        {"0!0!0", At(0, 0, 0)},
        {"31!2!2024", kNull},
        {"29!2!2024", At(2024, 2, 29)},
        {"2024-01-05 10!30", At(2024, 1, 5)},
        {"2024-01-05!13", kNull},
        {"2024 1 5 1 2 3 4 5 6", At(2024, 1, 5, 1, 2, 3, 4)},
        {"", At(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VTime t = T(1999, 9, 9);
        t.FromString(VString(row.text));
        EXPECT_EQ(ReadOf(t), row.read);
    }
}

TEST_F(VTimeTextTest, SimpleDateString) {
    VString s("stale");
    fTime.toSimpleDateString(s);
    EXPECT_EQ(UTF8(s), "5!1!2024");
    VTime back;
    // The text holds no time of day, so the time read back is midnight UTC and not fTime.
    EXPECT_TRUE(back.FromXMLString(s));
    EXPECT_EQ(ReadOf(back), At(2024, 1, 5));
    // The string still holds "5!1!2024" here, so the writer has to reset it to null for a null
    // time.
    NullTime().toSimpleDateString(s);
    EXPECT_TRUE(s.IsNull());
}

// ---- Local and display forms ------------------------------------------------------------------------------

TEST_F(VTimeTextTest, LocalTimeText) {
    VString s("stale");
    fTime.GetStringLocalTime(s);
    // The layout is one that FromString accepts, but FromString takes its numbers as UTC. Reading
    // this text back with it would give 14:04:05, one hour off in this zone.
    EXPECT_EQ(UTF8(s), "2024-01-05 14:04:05:250");
    NullTime().GetStringLocalTime(s);
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(VTimeTextTest, DisplayTextIsTheManagersShortDateAndTime) {
    ASSERT_TRUE(fProcess.IsStarted());
    VIntlMgr* manager = VTask::GetCurrentIntlManager();
    ASSERT_NE(manager, nullptr);
    // The expected texts come from the manager and not from literals, because the short formats
    // depend on the system's settings.
    for (bool utc : {true, false}) {
        SCOPED_TRACE(utc);
        VString date, time;
        manager->FormatDate(fTime, date, eOS_SHORT_FORMAT, utc);
        manager->FormatTime(fTime, time, eOS_SHORT_FORMAT, utc);
        // If the manager gave an empty date, the comparisons below could pass with nothing
        // formatted.
        ASSERT_FALSE(date.IsEmpty());
        VString d("x"), t("y"), whole("z");
        fTime.FormatByOS(d, t, utc);
        fTime.FormatByOS(whole, utc);
        EXPECT_EQ(UTF8(d), UTF8(date));
        EXPECT_EQ(UTF8(t), UTF8(time));
        EXPECT_EQ(UTF8(whole), UTF8(date) + " " + UTF8(time));
        if (utc) {
            // GetString takes no choice of zone and must match the UTC form, so it is compared
            // only in that pass.
            fTime.GetString(whole);
            EXPECT_EQ(UTF8(whole), UTF8(date) + " " + UTF8(time));
        }
    }
    VString d("x"), t("y"), whole("z");
    NullTime().FormatByOS(d, t, true);
    NullTime().GetString(whole);
    // For a null time the joined text must be empty too, without the space that otherwise
    // separates date and time.
    EXPECT_TRUE(d.IsEmpty() && t.IsEmpty() && whole.IsEmpty());
}

// ---- Build stamps -----------------------------------------------------------------------------------------

TEST_F(VTimeTextTest, CompilerBuildStamps) {
    struct Row {
        const char* name;
        const char* date;
        const char* time;
        Read read;
    };
    // The rows keep pointers into this string, so it must be declared before them and outlive the
    // loop.
    const std::string overlong(400, 'x');
    // The texts have the layout of __DATE__ and __TIME__, where a day of one digit is padded with
    // a space. They count as local time: 00:30 on 5 March is 23:30 UTC on 4 March. Missing and
    // overlong texts give the zero date, while a month in capitals gives null.
    const Row rows[] = {
        {"a stamp, local time", "Feb 12 2020", "10:11:12", At(2020, 2, 12, 9, 11, 12)},
        {"a day of one digit", "Mar  5 2021", "00:30:00", At(2021, 3, 4, 23, 30)},
        {"a month in lower case", "dec 31 1999", "23:59:59", At(1999, 12, 31, 22, 59, 59)},
        {"a month in capitals", "DEC 31 1999", "23:59:59", kNull},
        {"no texts", nullptr, nullptr, At(0, 0, 0)},
        {"texts beyond the buffer", overlong.c_str(), overlong.c_str(), At(0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VTime t = T(1999, 9, 9);
        t.FromCompilerDateTime(row.date, row.time);
        EXPECT_EQ(ReadOf(t), row.read);
    }
}

} // namespace
} // namespace corv
