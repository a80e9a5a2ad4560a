// The context of a conversion: its character set, and today's date, read from the system's clock for an execution or
// given.
#include "driver/convert/ConversionContext.h"

#include "corvel/kernel/VSystem.h"
#include "corvel/text/CharSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<int16_t> Fields(const DATE_STRUCT& date) { return {date.year, int16_t(date.month), int16_t(date.day)}; }

} // namespace

// An execution's context reads the clock when its date is first asked for: the date of the clock's reading before or
// after that, whichever side of midnight it fell, and then the same date for every later conversion.
TEST(ConversionContextTest, AnExecutionsDateIsTodaysAndKept) {
    const ConversionContext context(corv::VTC_WIN_1252);
    EXPECT_EQ(context.GetCharSet(), corv::VTC_WIN_1252);
    int16_t before[7] = {};
    corv::VSystem::GetSystemLocalTime(before);
    const std::vector<int16_t> date = Fields(context.GetToday());
    int16_t after[7] = {};
    corv::VSystem::GetSystemLocalTime(after);
    EXPECT_TRUE(date == std::vector<int16_t>(before, before + 3) || date == std::vector<int16_t>(after, after + 3));
    EXPECT_EQ(Fields(context.GetToday()), date);

    // A date given is the context's today, whatever the clock says.
    const ConversionContext given(corv::VTC_UTF8, DATE_STRUCT{1999, 12, 31});
    EXPECT_EQ(given.GetCharSet(), corv::VTC_UTF8);
    EXPECT_EQ(Fields(given.GetToday()), (std::vector<int16_t>{1999, 12, 31}));
}
