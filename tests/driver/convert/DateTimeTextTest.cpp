// The writing of dates and times as ODBC's texts, and the fields that a date or a time has.
#include "driver/convert/DateTimeText.h"

#include "corvel/text/VString.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using corv::test::UTF8;

/// The library runs while a test does.
class DateTimeTextTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so each test starts its own library here,
    // just before its body runs.
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    // Ends the library as soon as the body is over, without waiting for the fixture's destructor.
    void TearDown() override { fLibrary.reset(); }

    // Sole owner of the running library; it is null before SetUp and again after TearDown.
    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

// Each row is one timestamp, cut into a date and a time of day, so that the separate writers and
// TextOf are held to the same expected texts.
TEST_F(DateTimeTextTest, DatesAndTimesAreWrittenInODBCsForms) {
    // The last field of a stamp counts nanoseconds. 10000000 is 10 milliseconds and gives .010,
    // since whole milliseconds take three digits; 123456700 is finer and gives .1234567, without
    // its closing zeros. Zero gives no point at all. 1500000000 loses its whole second and gives
    // .500, while the seconds stay 00.
    const struct {
        const char* name;
        TIMESTAMP_STRUCT stamp;
        const char* date;
        const char* clock;
        const char* whole;
    } rows[] = {
        {"midnight keeps its time of day", {2024, 2, 29, 0, 0, 0, 0}, "2024-02-29", "00:00:00", "2024-02-29 00:00:00"},
        {"a year of fewer digits has four", {987, 1, 2, 3, 4, 5, 0}, "0987-01-02", "03:04:05", "0987-01-02 03:04:05"},
        {"milliseconds in three digits",
         {1999, 12, 31, 23, 59, 58, 10000000},
         "1999-12-31",
         "23:59:58.010",
         "1999-12-31 23:59:58.010"},
        {"a fraction finer than milliseconds keeps its digits",
         {2024, 5, 6, 7, 8, 9, 123456700},
         "2024-05-06",
         "07:08:09.1234567",
         "2024-05-06 07:08:09.1234567"},
        {"one nanosecond", {1, 1, 1, 0, 0, 0, 1}, "0001-01-01", "00:00:00.000000001", "0001-01-01 00:00:00.000000001"},
        {"a second and more count their remainder",
         {9999, 12, 31, 0, 0, 0, 1500000000},
         "9999-12-31",
         "00:00:00.500",
         "9999-12-31 00:00:00.500"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TIMESTAMP_STRUCT& s = row.stamp;
        const DATE_STRUCT date{s.year, s.month, s.day};
        const TIME_STRUCT clock{s.hour, s.minute, s.second};
        EXPECT_EQ(UTF8(DateTimeText::DateText(date)), row.date);
        // TIME_STRUCT has no fraction, so the nanoseconds go in as an argument of their own.
        EXPECT_EQ(UTF8(DateTimeText::ClockText(clock, s.fraction)), row.clock);
        EXPECT_EQ(UTF8(DateTimeText::StampText(s)), row.whole);
        // The C values' texts are the writer's: a date, a time without a fraction, a timestamp.
        EXPECT_EQ(UTF8(DateTimeText::TextOf(eODBC_TYPE_DATE, &date)), row.date);
        // The first eight characters are the HH:MM:SS part: 23:59:58.010 is expected here as
        // 23:59:58.
        EXPECT_EQ(UTF8(DateTimeText::TextOf(eODBC_TYPE_TIME, &clock)), std::string(row.clock).substr(0, 8));
        EXPECT_EQ(UTF8(DateTimeText::TextOf(eODBC_TYPE_TIMESTAMP, &s)), row.whole);
    }
    // The pointer leads to a real integer, so the C type alone decides that the text is empty.
    const int32_t number = 7;
    EXPECT_EQ(UTF8(DateTimeText::TextOf(eODBC_INTEGER, &number)), "") << "no text of another C type";
}

// The two last flags follow from the others: a timestamp passes when its date and its time both
// pass and its fraction is below 1000000000, and into a time of day the date drops out of that
// condition. A new row should keep to this.
TEST_F(DateTimeTextTest, FieldsAreThoseOfADateOrATimeOfDayAsTheyCountForTheSQLType) {
    const struct {
        const char* name;
        TIMESTAMP_STRUCT stamp;
        bool asDate;      // its date fields, a DATE_STRUCT
        bool asTime;      // its time fields, a TIME_STRUCT
        bool asTimestamp; // the whole timestamp, into any type but a time
        bool asTimeOfDay; // the timestamp into SQL_TYPE_TIME: its date leaves out
    } rows[] = {
        {"the first day", {1, 1, 1, 0, 0, 0, 0}, true, true, true, true},
        {"the last instant", {9999, 12, 31, 23, 59, 59, 999999999}, true, true, true, true},
        {"a leap day", {2024, 2, 29, 12, 0, 0, 0}, true, true, true, true},
        {"a leap day of a year of 400", {2000, 2, 29, 12, 0, 0, 0}, true, true, true, true},
        {"no leap day of a year of 100", {1900, 2, 29, 12, 0, 0, 0}, false, true, false, true},
        {"no leap day of another year", {2023, 2, 29, 12, 0, 0, 0}, false, true, false, true},
        {"a thirty-day month has no 31st", {2024, 4, 31, 12, 0, 0, 0}, false, true, false, true},
        {"year 0", {0, 1, 1, 0, 0, 0, 0}, false, true, false, true},
        {"the zero date", {0, 0, 0, 0, 0, 0, 0}, false, true, false, true},
        {"a negative year", {-1, 1, 1, 0, 0, 0, 0}, false, true, false, true},
        {"year 10000", {10000, 1, 1, 0, 0, 0, 0}, false, true, false, true},
        {"month 0", {2024, 0, 1, 0, 0, 0, 0}, false, true, false, true},
        {"month 13", {2024, 13, 1, 0, 0, 0, 0}, false, true, false, true},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0}, false, true, false, true},
        {"hour 24", {2024, 1, 1, 24, 0, 0, 0}, true, false, false, false},
        {"minute 60", {2024, 1, 1, 0, 60, 0, 0}, true, false, false, false},
        {"second 60", {2024, 1, 1, 0, 0, 60, 0}, true, false, false, false},
        {"a fraction of a whole second", {2024, 1, 1, 0, 0, 0, 1000000000}, true, true, false, false},
        {"every field beyond", {2024, 13, 45, 99, 99, 99, 1}, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TIMESTAMP_STRUCT& s = row.stamp;
        const DATE_STRUCT date{s.year, s.month, s.day};
        const TIME_STRUCT clock{s.hour, s.minute, s.second};
        EXPECT_EQ(DateTimeText::HasValidFields(eODBC_TYPE_DATE, &date, eODBC_TYPE_DATE), row.asDate);
        EXPECT_EQ(DateTimeText::HasValidFields(eODBC_TYPE_TIME, &clock, eODBC_TYPE_TIME), row.asTime);
        // The target does not soften the check: a timestamp with hour 24 is refused even for a
        // date, although its date fields pass on their own.
        for (const Eodbc3Type sqlType : {eODBC_TYPE_TIMESTAMP, eODBC_TYPE_DATE, eODBC_CHAR, eODBC_WCHAR})
            EXPECT_EQ(DateTimeText::HasValidFields(eODBC_TYPE_TIMESTAMP, &s, sqlType), row.asTimestamp) << sqlType;
        // Month 13 at noon passes here, because only the time and the fraction count; a fraction
        // of 1000000000 still fails.
        EXPECT_EQ(DateTimeText::HasValidFields(eODBC_TYPE_TIMESTAMP, &s, eODBC_TYPE_TIME), row.asTimeOfDay);
    }
}

} // namespace
