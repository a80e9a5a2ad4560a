// The driver module's exports: exactly the ODBC entry points and the setup entry.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"

#include <cstdio>
#include <set>
#include <string>

namespace driver_test {
namespace {

/// The names of the symbols that the module defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    // The -D option reads the dynamic symbol table, and --defined-only leaves out what the module
    // merely imports, such as the C library's functions, which would otherwise land in the set.
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the set stays empty, which the comparison with the expected names reports as
    // a failure.
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The name is the last column of a line of nm: "0000000000012340 T SQLFetch" gives
        // "SQLFetch".
        const size_t blank = text.rfind(' ');
        names.insert(blank == std::string::npos ? text : text.substr(blank + 1));
    }
    // The exit status tells a failure of nm itself apart from a module whose names merely differ.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

// The sets are compared whole, so the test fails both for an entry point that is missing and for a
// symbol that leaks out of the module. Whoever adds an entry point, or removes one, must change
// this list in the same step; its order does not matter, since a std::set sorts it.
TEST(DriverExportsTest, TheModuleExportsOnlyTheEntryPoints) {
    const std::set<std::string> expected = {
        "ConfigDSN",
        "SQLAllocHandle",
        "SQLAllocHandleStd",
        "SQLAllocStmt",
        "SQLBindCol",
        "SQLBindParam",
        "SQLBindParameter",
        "SQLBulkOperations",
        "SQLCancel",
        "SQLCloseCursor",
        "SQLColAttributeW",
        "SQLColumnPrivilegesW",
        "SQLColumnsW",
        "SQLConnectW",
        "SQLDescribeColW",
        "SQLDescribeParam",
        "SQLDisconnect",
        "SQLDriverConnectW",
        "SQLEndTran",
        "SQLExecDirectW",
        "SQLExecute",
        "SQLExtendedFetch",
        "SQLFetch",
        "SQLFetchScroll",
        "SQLForeignKeysW",
        "SQLFreeHandle",
        "SQLFreeStmt",
        "SQLGetConnectAttrW",
        "SQLGetConnectOptionW",
        "SQLGetData",
        "SQLGetDescFieldW",
        "SQLGetDescRecW",
        "SQLGetDiagFieldW",
        "SQLGetDiagRecW",
        "SQLGetEnvAttr",
        "SQLGetInfoW",
        "SQLGetStmtAttrW",
        "SQLGetTypeInfoW",
        "SQLMoreResults",
        "SQLNativeSqlW",
        "SQLNumParams",
        "SQLNumResultCols",
        "SQLParamData",
        "SQLPrepareW",
        "SQLPrimaryKeysW",
        "SQLProcedureColumnsW",
        "SQLProceduresW",
        "SQLPutData",
        "SQLRowCount",
        "SQLSetConnectAttrW",
        "SQLSetDescFieldW",
        "SQLSetDescRec",
        "SQLSetEnvAttr",
        "SQLSetPos",
        "SQLSetStmtAttrW",
        "SQLSpecialColumnsW",
        "SQLStatisticsW",
        "SQLTablePrivilegesW",
        "SQLTablesW",
    };
    EXPECT_EQ(DefinedDynamicSymbols(DriverPath()), expected);
}

} // namespace
} // namespace driver_test
