// The connection strings: their attributes as the ODBC grammar reads them, what an application's string gives a
// connect, and the completed string written back so that it reads back whole.
#include "driver/datasource/ConnectionString.h"

#include "corvel/text/VString.h"

#include "driver/handles/CHEnvironment.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstdlib>
#include <string>

namespace {

using corv::VString;
using driver_test::Wide;

TEST(ConnectionStringTest, ConnectionStringsFollowTheODBCGrammar) {
    struct Row {
        const char* name;
        const wchar_t* text;
        const wchar_t* key;
        const wchar_t* value; // null: the key does not occur
    };
    const Row rows[] = {
        {"plain", L"DSN=x;UID=y", L"UID", L"y"},
        {"first of two", L"UID=a;UID=b", L"uid", L"a"},
        {"blanks around key and value", L" UID = {ab } ;PWD=p", L"UID", L"ab"},
        {"braces hold ; = and a doubled }", L"PWD={a;b=c}}d};UID=u", L"PWD", L"a;b=c}d"},
        {"a ; inside braces is no separator", L"PWD={x;UID=evil};DSN=d", L"UID", nullptr},
        {"an unclosed brace runs to the end", L"PWD={x;UID=evil", L"PWD", L"x;UID=evil"},
        {"an = inside a plain value", L"PWD=a=b;UID=u", L"PWD", L"a=b"},
        {"a key without =", L"UID;PWD=p", L"UID", L""},
        {"a key not there", L"DSN=x", L"UID", nullptr},
        {"a longer key", L"GUID=x", L"UID", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wchar_t* value = ConnectionString::CreateValueStringFromKey(VString(row.key), VString(row.text));
        if (row.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::wstring(value), row.value);
        }
        std::free(value);
    }

    // An empty attribute between two separators stays in place: it marks a completed string given back.
    const auto parts = ConnectionString::Split(VString(L"DSN=x;;UID=y;"));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[1].fKey.IsEmpty());
    EXPECT_FALSE(parts[1].fHasValue);
    EXPECT_TRUE(parts[1].fEndedBySemicolon);
    EXPECT_TRUE(parts[2].fEndedBySemicolon);
}

TEST(ConnectionStringTest, ValuesWrittenIntoAConnectionStringReadBackWhole) {
    for (const wchar_t* value : {L"plain", L"a;SSL=false", L"{braced}", L"x}}y", L"=;{}"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(value)));
        VString text(L"PWD=");
        ConnectionString::AppendValue(text, VString(value));
        text.AppendString(VString(L";SSL=true"));
        const auto parts = ConnectionString::Split(text);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(Wide(parts[0].fValue), value);
        EXPECT_EQ(Wide(parts[1].fKey), L"SSL");
    }
}

} // namespace
