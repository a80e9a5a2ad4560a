// Shared pieces of the driver tests: the built driver loaded with dlopen, its entry points, and
// helpers for wide texts and diagnostics.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace driver_test {

/// The path of the built driver module.
const char* DriverPath();

/// The entry points of the built driver, reached through dlopen and dlsym: calls that do not pass
/// through the driver manager.
struct DriverLibrary {
    /// Loaded once for the process; a test fails when the module or one of its entry points is missing.
    static const DriverLibrary& Get();

    void* fModule = nullptr;
#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData) type(*name) parameters = nullptr;
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments) type(*name) parameters = nullptr;
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY
};

/// One diagnostic record as SQLGetDiagRecW gives it.
struct Diagnostic {
    std::wstring fState;
    SQLINTEGER fNative = 0;
    std::wstring fMessage;
};

/// The handle's records, newest first, read through the driver's own SQLGetDiagRecW.
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle);
/// The same through another SQLGetDiagRecW: the driver manager's for its own handles.
std::vector<Diagnostic> ReadDiagnostics(decltype(&::SQLGetDiagRecW) getDiagRec, SQLSMALLINT type, SQLHANDLE handle);
/// The SQLSTATEs of the handle's records, newest first, joined by blanks.
std::wstring States(SQLSMALLINT type, SQLHANDLE handle);

/// The text after the ":\n" of a record's message; empty when there is none.
std::wstring SpecificText(const Diagnostic& record);
/// Without a state: the handle holds no record. With one: exactly one record of that state, and of
/// that specific text when one is given.
void ExpectOnlyRecord(SQLSMALLINT type, SQLHANDLE handle, const wchar_t* state, const wchar_t* specific = nullptr);

/// The standard text of an SQLSTATE, ":\n" and a specific text: the message of a driver record.
std::wstring Message(const std::wstring& standard, const std::wstring& specific);

/// A buffer of 16 bytes filled with a pattern, to see how many bytes a read wrote. A value whose last bytes are the
/// pattern's looks narrower: a read of values that may end so is made over two patterns.
struct PatternBuffer {
    explicit PatternBuffer(unsigned char fill = 0xA5) : pattern(fill) { std::memset(bytes, fill, sizeof bytes); }
    /// The bytes written from the start, up to the first byte still holding the pattern at the end.
    size_t Written() const {
        size_t n = sizeof bytes;
        while (n > 0 && bytes[n - 1] == pattern)
            --n;
        return n;
    }
    /// The value written, read with the width of what was written (2, 4 or 8 bytes).
    int64_t Value() const {
        int64_t value = 0;
        if (Written() == 2) {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            value = v;
        } else if (Written() <= 4) {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            value = v;
        } else {
            std::memcpy(&value, bytes, 8);
        }
        return value;
    }
    unsigned char pattern;
    alignas(8) unsigned char bytes[16];
};

/// A number passed where ODBC passes an integer in a pointer argument.
inline SQLPOINTER AsPointer(int64_t value) { return reinterpret_cast<SQLPOINTER>(intptr_t(value)); }

/// An environment and a connection of the driver, allocated through the driver's own entry points
/// for each test and freed after it.
class DriverHandles {
public:
    DriverHandles();
    ~DriverHandles();
    DriverHandles(const DriverHandles&) = delete;
    DriverHandles& operator=(const DriverHandles&) = delete;

    const DriverLibrary& fDriver;
    SQLHENV fEnv = SQL_NULL_HENV;
    SQLHDBC fDbc = SQL_NULL_HDBC;
};

} // namespace driver_test
