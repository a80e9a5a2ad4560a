// Tests of the international manager's dates and times: the locale's styles as ICU gives them for each locale,
// month and weekday names, durations, skeletons and the library's own pattern formatter with its runs.
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/text/VIntlMgr.h"
#include "corvel/text/VString.h"
#include "corvel/values/VTime.h"

#include "tests/support/Adopted.h"
#include "tests/support/StTimeZone.h"
#include "tests/support/TextTestSupport.h"
#include "tests/support/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corv {
namespace {

using test::T;
using test::Text;
using test::UTF8;

constexpr DialectCode kEnglishUS = 1033;
constexpr DialectCode kFrench = 1036;
constexpr DialectCode kGerman = 1031;
constexpr DialectCode kJapanese = 1041;

/// The narrow no-break space that ICU's English patterns put before AM and PM.
const std::string kNarrowSpace = "\xE2\x80\xAF";

// Each test runs with the library entered and the process's zone fixed, so the local texts do not
// depend on the machine. Managers are made on first use and shared within one test.
class VIntlMgrDatesTest : public testing::Test {
protected:
    void SetUp() override { _EnterLibrary(); }
    void TearDown() override {
        // The map is a member and outlives TearDown. Clearing it here drops its references while
        // the library is still entered; left to the fixture's destructor, that would come after
        // _LeaveLibrary.
        fManagers.clear();
        _LeaveLibrary();
    }

    /// A manager of the dialect, in the locale of the dialect's language tag.
    VIntlMgr& Manager(DialectCode dialect) {
        // Indexing the map puts in a null pointer for a dialect not seen before, and the reference
        // lets a new manager be stored in that same entry.
        VRefPtr<VIntlMgr>& manager = fManagers[dialect];
        if (!manager)
            manager = test::Adopted(VIntlMgr::Create(dialect, dialect, 1));
        EXPECT_NE(manager.Get(), nullptr);
        return *manager;
    }

    /// Two hours east of UTC, so that local and UTC texts differ.
    test::StTimeZone fZone{"XST-2"};
    // In the fixture's zone this is 15:04:05 on the same day, so only the hour moves. The
    // one-digit month, minute and second show where a format pads with zeros.
    const VTime fTime = T(2024, 3, 15, 13, 4, 5, 250); // a Friday
    std::map<DialectCode, VRefPtr<VIntlMgr>> fManagers;
};

TEST_F(VIntlMgrDatesTest, DatesInTheLocalesStyles) {
    struct Row {
        DialectCode dialect;
        EOSFormats format;
        std::string text;
    };
    // The long date carries the weekday, as ICU's full date style does. ICU's own long style would
    // give March 15, 2024 in English, without the Friday.
    const Row rows[] = {
        {kEnglishUS, eOS_SHORT_FORMAT, "3/15/24"},
        {kEnglishUS, eOS_MEDIUM_FORMAT, "Mar 15, 2024"},
        {kEnglishUS, eOS_LONG_FORMAT, "Friday, March 15, 2024"},
        {kFrench, eOS_SHORT_FORMAT, "15/03/2024"},
        {kFrench, eOS_MEDIUM_FORMAT, "15 mars 2024"},
        {kFrench, eOS_LONG_FORMAT, "vendredi 15 mars 2024"},
        {kGerman, eOS_SHORT_FORMAT, "15.03.24"},
        {kGerman, eOS_LONG_FORMAT, "Freitag, 15. M\xC3\xA4rz 2024"},
        {kJapanese, eOS_SHORT_FORMAT, "2024/03/15"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dialect << " " << row.format);
        VString out("stale");
        Manager(row.dialect).FormatDate(fTime, out, row.format, true);
        EXPECT_EQ(UTF8(out), row.text);
    }
    // 3 is not one of the styles. FormatDate then leaves the output alone, while FormatTime and
    // FormatDuration empty it, so a caller cannot rely on one rule for the three.
    VString untouched("stale");
    Manager(kEnglishUS).FormatDate(fTime, untouched, EOSFormats(3), true);
    EXPECT_EQ(UTF8(untouched), "stale");
}

TEST_F(VIntlMgrDatesTest, TimesInUTCAndInTheProcesssZone) {
    struct Row {
        DialectCode dialect;
        EOSFormats format;
        // True for UTC, false for the process's zone. The zone changes the clock time and, in the
        // long style, also the zone's text: GMT becomes GMT+2.
        bool utc;
        std::string text;
    };
    const Row rows[] = {
        {kEnglishUS, eOS_SHORT_FORMAT, true, "1:04" + kNarrowSpace + "PM"},
        {kEnglishUS, eOS_SHORT_FORMAT, false, "3:04" + kNarrowSpace + "PM"},
        {kEnglishUS, eOS_MEDIUM_FORMAT, true, "1:04:05" + kNarrowSpace + "PM"},
        {kEnglishUS, eOS_LONG_FORMAT, true, "1:04:05" + kNarrowSpace + "PM GMT"},
        {kEnglishUS, eOS_LONG_FORMAT, false, "3:04:05" + kNarrowSpace + "PM GMT+2"},
        {kFrench, eOS_SHORT_FORMAT, true, "13:04"},
        {kFrench, eOS_SHORT_FORMAT, false, "15:04"},
        {kFrench, eOS_MEDIUM_FORMAT, false, "15:04:05"},
        {kGerman, eOS_LONG_FORMAT, true, "13:04:05 GMT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dialect << " " << row.format << " " << row.utc);
        VString out("stale");
        Manager(row.dialect).FormatTime(fTime, out, row.format, row.utc);
        EXPECT_EQ(UTF8(out), row.text);
    }
    VString none("stale");
    Manager(kFrench).FormatTime(fTime, none, EOSFormats(3), true);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(VIntlMgrDatesTest, LocalTextsFollowTheOffsetOfTheirDate) {
    // CET is one hour east of UTC, and CEST, two hours east, runs from the last Sunday of March to
    // the last Sunday of October. Noon UTC is therefore 13:00 in January and 14:00 in July.
    fZone.Use("CET-1CEST,M3.5.0,M10.5.0/3");
    VString winter, summer;
    Manager(kFrench).FormatTime(T(2024, 1, 15, 12), winter, eOS_SHORT_FORMAT, false);
    Manager(kFrench).FormatTime(T(2024, 7, 15, 12), summer, eOS_SHORT_FORMAT, false);
    EXPECT_EQ(UTF8(winter), "13:00");
    EXPECT_EQ(UTF8(summer), "14:00");
    VString date;
    // 23:30 UTC plus two hours is 01:30 on 16 July, so the day must be taken after the shift to
    // local time.
    Manager(kFrench).FormatDate(T(2024, 7, 15, 23, 30), date, eOS_SHORT_FORMAT, false);
    EXPECT_EQ(UTF8(date), "16/07/2024");
}

TEST_F(VIntlMgrDatesTest, DurationsAsATimeOfDay) {
    struct Row {
        DialectCode dialect;
        EOSFormats format;
        int64_t milliseconds;
        // The narrow space is joined on as a string of its own. Written inside the literal, the
        // escape \xAF right before AM would swallow the A, which is a hexadecimal digit.
        std::string text;
    };
    // 3,723,000 milliseconds, read as 01:02:03 after midnight. A further 999 are cut and not
    // rounded up, so the seconds stay at 03. Of 25 hours, 24 drop out as a whole day and 1:00 is
    // left.
    const int64_t hms = (3600 + 2 * 60 + 3) * 1000;
    const Row rows[] = {
        {kEnglishUS, eOS_SHORT_FORMAT, hms, "1:02" + kNarrowSpace + "AM"},
        {kEnglishUS, eOS_MEDIUM_FORMAT, hms + 999, "1:02:03" + kNarrowSpace + "AM"},
        {kEnglishUS, eOS_SHORT_FORMAT, 25 * 3600 * 1000, "1:00" + kNarrowSpace + "AM"}, // the days do not show
        {kFrench, eOS_SHORT_FORMAT, hms, "01:02"},
        {kGerman, eOS_MEDIUM_FORMAT, hms, "01:02:03"},
    };
    for (const char* zone : {"XST-2", "XST+7"}) {
        // A duration has no zone. If the process's zone got in, 01:02 would show as 03:02 with
        // XST-2, two hours east, and as 18:02 with XST+7, seven hours west.
        fZone.Use(zone); // whatever the process's zone
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << zone << " " << row.dialect << " " << row.milliseconds);
            VString out("stale");
            Manager(row.dialect).FormatDuration(VDuration(row.milliseconds), out, row.format);
            EXPECT_EQ(UTF8(out), row.text);
        }
    }
    VString none("stale");
    Manager(kFrench).FormatDuration(VDuration(hms), none, EOSFormats(-1));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(VIntlMgrDatesTest, MonthAndWeekDayNames) {
    struct Row {
        DialectCode dialect;
        std::string march, shortMarch, friday, shortFriday;
    };
    const Row rows[] = {
        {kEnglishUS, "March", "Mar", "Friday", "Fri"},
        {kFrench, "mars", "mars", "vendredi", "ven."},
        {kGerman, "M\xC3\xA4rz", "M\xC3\xA4rz", "Freitag", "Fr."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialect);
        VIntlMgr& manager = Manager(row.dialect);
        VString s;
        // Months count from 1 but weekdays from 0 for Sunday, so March is 3 and Friday is 5.
        manager.GetMonthName(3, false, s);
        EXPECT_EQ(UTF8(s), row.march);
        manager.GetMonthName(3, true, s);
        EXPECT_EQ(UTF8(s), row.shortMarch);
        manager.GetWeekDayName(5, false, s);
        EXPECT_EQ(UTF8(s), row.friday);
        manager.GetWeekDayName(5, true, s);
        EXPECT_EQ(UTF8(s), row.shortFriday);
        // A number out of range empties the string. Zero is refused here, though it is a valid
        // weekday.
        for (int32_t month : {0, 13, -1}) {
            VString cleared("stale");
            manager.GetMonthName(month, false, cleared);
            EXPECT_TRUE(cleared.IsEmpty()) << month;
        }
        for (int32_t weekday : {-1, 7}) {
            VString cleared("stale");
            manager.GetWeekDayName(weekday, true, cleared);
            EXPECT_TRUE(cleared.IsEmpty()) << weekday;
        }
    }
    VString sunday, january, december;
    Manager(kEnglishUS).GetWeekDayName(0, false, sunday);
    Manager(kEnglishUS).GetMonthName(1, false, january);
    Manager(kEnglishUS).GetMonthName(12, false, december);
    EXPECT_EQ(UTF8(sunday) + " " + UTF8(january) + " " + UTF8(december), "Sunday January December");
}

TEST_F(VIntlMgrDatesTest, SkeletonsGiveTheLocalesPattern) {
    struct Row {
        DialectCode dialect;
        std::string text;
    };
    const Row rows[] = {
        {kEnglishUS, "Mar 15, 2024"},
        {kFrench, "15 mars 2024"},
        {kGerman, "15. M\xC3\xA4rz 2024"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialect);
        VString out("stale");
        // The skeleton names the fields wanted, not their order or punctuation. The locale
        // supplies those, so the same yMMMd gives Mar 15, 2024 in English and 15 mars 2024 in
        // French.
        Manager(row.dialect).GetImpl().FormatVTimeWithTemplate(fTime, out, VString("yMMMd"), true);
        EXPECT_EQ(UTF8(out), row.text);
    }
}

TEST_F(VIntlMgrDatesTest, PatternFormatterRuns) {
    struct Row {
        const char* pattern;
        VTime time;
        std::string text;
    };
    const VTime friday = fTime; // 2024-03-15 13:04:05 UTC, a Friday
    // Five past midnight tells the hour letters apart: h gives 12, k gives 24, and H and K give 0.
    const VTime justAfterMidnight = T(2024, 3, 15, 0, 5, 9);
    // A run longer than its letter allows is cut into several. DDDD on 1 February, day 32, is a
    // run of three and a run of one: 032, then 32. EEEEEEE is six and one: Fr, then Fri. S, z and
    // Z write nothing, but the dot and the spaces around them stay.
    const Row rows[] = {
        {"yyyy-MM-dd", friday, "2024-03-15"},
        {"yy", friday, "2024"}, // a number is never cut
        {"y", friday, "2024"},
        {"yyyyyy", friday, "002024"},
        {"M/d", friday, "3/15"},
        {"MMM", friday, "Mar"},
        {"LLLL", friday, "March"},
        {"MMMMM", friday, "M"},
        {"MMMMMMM", friday, "M03"}, // a run of five, then one of two
        {"E", friday, "Fri"},
        {"EEEE", friday, "Friday"},
        {"EEEEE", friday, "F"},
        {"EEEEEE", friday, "Fr"},
        {"EEEEEEE", friday, "FrFri"},
        {"G GGGG GGGGG", friday, "AD Anno Domini A"},
        {"hh:mm a", justAfterMidnight, "12:05 AM"},
        {"HH:mm:ss", justAfterMidnight, "00:05:09"},
        {"H:m:s", justAfterMidnight, "0:5:9"},
        {"k K h a", justAfterMidnight, "24 0 12 AM"},
        {"k K h a", friday, "13 1 1 PM"},
        {"DDDD", T(2024, 2, 1), "03232"},
        {"D", T(2024, 12, 31), "366"},
        {"gggggggg", friday, "02460384"},
        {"ss.SSS zzzz Z", friday, "05.  "},
        {"'quoted'", friday, "'ot15'"}, // quotes have no meaning: q, u and e write nothing, d the day
        {"", friday, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        VString out("stale");
        Manager(kEnglishUS).FormatDateTimeWithPattern(row.time, VString(row.pattern), true, nullptr, out);
        EXPECT_EQ(UTF8(out), row.text);
    }
}

TEST_F(VIntlMgrDatesTest, PatternFormatterNamesLocalTimeAndMonthText) {
    VString out;
    Manager(kFrench).FormatDateTimeWithPattern(fTime, VString("EEEE d MMMM"), true, nullptr, out);
    EXPECT_EQ(UTF8(out), "vendredi 15 mars");
    const VString monthText("Germinal");
    // A given month text replaces the month's name in MMM and MMMM and lends its first letter to
    // MMMMM. The number that MM writes does not change.
    Manager(kFrench).FormatDateTimeWithPattern(fTime, VString("MMM|MMMM|MMMMM|MM"), true, &monthText, out);
    EXPECT_EQ(UTF8(out), "Germinal|Germinal|G|03");
    // Local time, two hours east: 23:30 UTC is the next day.
    Manager(kEnglishUS)
        .FormatDateTimeWithPattern(T(2024, 3, 15, 23, 30), VString("yyyy-MM-dd HH:mm EEE"), false, nullptr, out);
    // The weekday comes from the shifted time as well: Friday in UTC is Saturday here.
    EXPECT_EQ(UTF8(out), "2024-03-16 01:30 Sat");
}

} // namespace
} // namespace corv
