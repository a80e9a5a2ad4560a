// Test support: a scope in which the numeric locale's decimal mark is ',' (scripts/test.sh builds one).
#pragma once

#include <clocale>
#include <string>

namespace corv::test {

/// Switches the numeric category to a locale whose decimal mark is ',' for a scope, when the host has one;
/// restores the previous locale.
class StCommaLocale {
public:
    StCommaLocale() {
        fSaved = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr && *std::localeconv()->decimal_point == ',') {
                fActive = true;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, fSaved.c_str());
    }
    ~StCommaLocale() { std::setlocale(LC_NUMERIC, fSaved.c_str()); }
    StCommaLocale(const StCommaLocale&) = delete;
    StCommaLocale& operator=(const StCommaLocale&) = delete;
    bool IsActive() const { return fActive; }

private:
    std::string fSaved;
    bool fActive = false;
};

} // namespace corv::test
