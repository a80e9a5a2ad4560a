// Shared pieces of the driver tests: the built driver loaded with dlopen, its entry points, and
// helpers for wide texts and diagnostics.
#include "DriverTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace driver_test {

// Loads the driver module, gathers its entry points in a table of function pointers and reads
// diagnostics through them for the tests' checks. The first DriverLibrary::Get() does the loading,
// and a missing module or symbol ends the process there. ReadDiagnostics is the base on which
// States and ExpectOnlyRecord build, while Message and SpecificText join and split a record's text
// at the same ":\n". DriverHandles allocates its environment and connection through the same
// table.
const char* DriverPath() { return ORVANE_DRIVER_PATH; }

namespace {

/// The tests read data sources from files of their own: unless a test names one, ODBCINI names a file
/// that does not exist, never the machine's.
const bool kNoMachineDataSources = [] { return setenv("ODBCINI", "/nonexistent/orvane-driver-tests.ini", 0) == 0; }();

} // namespace

namespace {

// F is deduced from the table member passed as out, so the untyped address from dlsym takes on the
// signature declared there.
template <class F> void Resolve(void* module, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(module, name));
    if (out == nullptr) {
        std::fprintf(stderr, "the driver does not export %s\n", name);
        std::abort();
    }
}

DriverLibrary Load() {
    DriverLibrary library;
    // RTLD_NOW makes unresolved symbols fail here and not at some later call. RTLD_LOCAL keeps the
    // driver's ODBC names, which the driver manager exports too, out of the global symbol lookup.
    library.fModule = dlopen(DriverPath(), RTLD_NOW | RTLD_LOCAL);
    if (library.fModule == nullptr) {
        std::fprintf(stderr, "cannot load the driver %s: %s\n", DriverPath(), dlerror());
        std::abort();
    }
// The entry list that declares the members in the header is expanded here into one Resolve call
// each, so the two cannot drift apart.
#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData) Resolve(library.fModule, #name, library.name);
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments) Resolve(library.fModule, #name, library.name);
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY
    return library;
}

} // namespace

const DriverLibrary& DriverLibrary::Get() {
    static const DriverLibrary library = Load();
    return library;
}

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    return ReadDiagnostics(DriverLibrary::Get().SQLGetDiagRecW, type, handle);
}

std::vector<Diagnostic> ReadDiagnostics(decltype(&::SQLGetDiagRecW) getDiagRec, SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    // Records count from 1 and end with SQL_NO_DATA. Any other code but SQL_SUCCESS, such as that
    // for a message cut at 1024 characters, fails the test and ends the loop.
    for (SQLSMALLINT number = 1;; ++number) {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = getDiagRec(type, handle, number, state, &native, message, 1024, &length);
        if (rc == SQL_NO_DATA)
            break;
        EXPECT_EQ(rc, SQL_SUCCESS) << "record " << number;
        if (rc != SQL_SUCCESS)
            break;
        records.push_back({state, native, message});
    }
    return records;
}

std::wstring States(SQLSMALLINT type, SQLHANDLE handle) {
    std::wstring states;
    for (const Diagnostic& record : ReadDiagnostics(type, handle)) {
        if (!states.empty())
            states += L' ';
        states += record.fState;
    }
    return states;
}

std::wstring SpecificText(const Diagnostic& record) {
    const size_t separator = record.fMessage.find(L":\n");
    // The 2 skips the colon and the line break: "Error:\nabc" gives "abc".
    return separator == std::wstring::npos ? std::wstring() : record.fMessage.substr(separator + 2);
}

void ExpectOnlyRecord(SQLSMALLINT type, SQLHANDLE handle, const wchar_t* state, const wchar_t* specific) {
    const std::vector<Diagnostic> records = ReadDiagnostics(type, handle);
    if (state == nullptr) {
        EXPECT_TRUE(records.empty()) << (records.empty() ? std::string() : testing::PrintToString(records[0].fMessage));
        return;
    }
    // ASSERT_EQ leaves only this function, before records[0] is touched; the calling test goes on.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fState, state);
    if (specific != nullptr) {
        EXPECT_EQ(SpecificText(records[0]), specific);
    }
}

std::wstring Message(const std::wstring& standard, const std::wstring& specific) {
    return standard + L":\n" + specific;
}

DriverHandles::DriverHandles() : fDriver(DriverLibrary::Get()) {
    EXPECT_EQ(fDriver.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
    EXPECT_EQ(fDriver.SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
}

DriverHandles::~DriverHandles() {
    if (fEnv != SQL_NULL_HENV) {
        EXPECT_EQ(fDriver.SQLFreeHandle(SQL_HANDLE_ENV, fEnv), SQL_SUCCESS);
    }
}

} // namespace driver_test
