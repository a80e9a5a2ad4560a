// Test support: a category of the C library's locale switched for a scope.
#pragma once

#include <clocale>
#include <string>

namespace corv::test {

/// Switches a category of the process's locale (LC_ALL, LC_CTYPE ...) to the locale named, when the host has it, for
/// a scope; restores the previous locale of the category.
class StLocale {
public:
    StLocale(int category, const char* name) : fCategory(category) {
        fSaved = std::setlocale(category, nullptr);
        fActive = std::setlocale(category, name) != nullptr;
    }
    ~StLocale() { std::setlocale(fCategory, fSaved.c_str()); }
    StLocale(const StLocale&) = delete;
    StLocale& operator=(const StLocale&) = delete;
    /// Whether the host has the locale and the category is in it.
    bool IsActive() const { return fActive; }

private:
    int fCategory;
    std::string fSaved;
    bool fActive = false;
};

} // namespace corv::test
