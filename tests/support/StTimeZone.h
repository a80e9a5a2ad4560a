// Test support: a scope in which the process's time zone (TZ) may be changed, restored when the scope ends.
#pragma once

#include "corvel/kernel/VSystem.h"

#include <cstdlib>
#include <string>
#include <time.h>

namespace corv::test {

/// Remembers TZ when built and puts it back when destroyed; Use switches to another zone meanwhile. The system
/// services re-read the zone at each change.
class StTimeZone {
public:
    StTimeZone() {
        const char* tz = std::getenv("TZ");
        fHadTZ = tz != nullptr;
        if (fHadTZ)
            fSavedTZ = tz;
    }
    /// Switches at once to `zone`.
    explicit StTimeZone(const char* zone) : StTimeZone() { Use(zone); }
    ~StTimeZone() {
        if (fHadTZ)
            ::setenv("TZ", fSavedTZ.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        VSystem::SystemDateTimeChanged();
    }
    StTimeZone(const StTimeZone&) = delete;
    StTimeZone& operator=(const StTimeZone&) = delete;

    /// The process's zone becomes `zone` (a zone name or a POSIX TZ text).
    void Use(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        VSystem::SystemDateTimeChanged();
    }

private:
    bool fHadTZ = false;
    std::string fSavedTZ;
};

} // namespace corv::test
