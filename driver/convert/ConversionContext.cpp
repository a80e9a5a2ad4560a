// What the conversion of an application's value reads beside the value: the character set and today's date.
#include "driver/convert/ConversionContext.h"

#include "corvel/kernel/VSystem.h"

#include <cstdint>

const DATE_STRUCT& ConversionContext::GetToday() const {
    if (!fHasToday) {
        int16_t now[7] = {};
        corv::VSystem::GetSystemLocalTime(now);
        fToday = {now[0], SQLUSMALLINT(now[1]), SQLUSMALLINT(now[2])};
        fHasToday = true;
    }
    return fToday;
}
