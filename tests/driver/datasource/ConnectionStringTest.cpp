// The connection strings: their attributes as the ODBC grammar reads them, what an application's string gives a
// connect, and the completed string written back so that it reads back whole.
#include "driver/datasource/ConnectionString.h"

#include "corvel/text/VString.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using corv::VString;
using driver_test::Wide;

/// The value of the key, "<absent>" when it has none.
std::wstring Value(const CKeyValues& values, EDataSourceKey key) {
    // A key that is set to an empty text gives "" and not "<absent>"; the rows for keys without =
    // rely on this.
    return values.Get(key) != nullptr ? Wide(*values.Get(key)) : L"<absent>";
}

/// The pairs joined by ";", as a completed string carries them.
VString Joined(const std::vector<VString>& pairs) {
    VString text;
    for (const VString& pair : pairs) {
        // The separator goes before a pair, not after it, so the joined string has no ; at its
        // end.
        if (!text.IsEmpty())
            text.AppendUniChar(';');
        text.AppendString(pair);
    }
    return text;
}

// A key is looked up in the whole string, without regard to case, and its first occurrence wins.
// In PWD={a;b=c}}d} the ; and = inside the braces are plain characters, }} stands for one }, and
// the single } closes the value, which gives a;b=c}d. Blanks are cut inside the braces too: {ab }
// gives ab.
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
            // Null means that the key does not occur. A key without = gives an empty string
            // instead, so callers can tell the two apart.
            EXPECT_EQ(value, nullptr);
        } else {
            // Building a std::wstring from a null pointer is undefined, so the test must stop here
            // when nothing came back.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::wstring(value), row.value);
        }
        // The caller owns the returned buffer and gives it back with free, which does nothing for
        // null; one call serves both branches.
        std::free(value);
    }

    // An empty attribute between two separators stays in place: it marks a completed string given back.
    const auto parts = ConnectionString::Split(VString(L"DSN=x;;UID=y;"));
    // The three parts are DSN=x, the empty one and UID=y. The last ; ends UID=y and does not open
    // a fourth.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[1].fKey.IsEmpty());
    // This flag keeps an attribute without = apart from one whose value is empty.
    EXPECT_FALSE(parts[1].fHasValue);
    EXPECT_TRUE(parts[1].fEndedBySemicolon);
    EXPECT_TRUE(parts[2].fEndedBySemicolon);
}

// The value is put between PWD= and a second attribute. Written without braces, "a;SSL=false"
// would break into two attributes, and its SSL would come before the real one and win.
TEST(ConnectionStringTest, ValuesWrittenIntoAConnectionStringReadBackWhole) {
    for (const wchar_t* value : {L"plain", L"a;SSL=false", L"{braced}", L"{open", L"x}}y", L"=;{}"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(value)));
        VString text(L"PWD=");
        ConnectionString::AppendValue(text, VString(value));
        text.AppendString(VString(L";SSL=true"));
        const auto parts = ConnectionString::Split(text);
        // Exactly two parts show that the value neither opened an attribute of its own nor
        // swallowed the one behind it.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(Wide(parts[0].fValue), value);
        EXPECT_EQ(Wide(parts[1].fKey), L"SSL");
    }
}

// An empty attribute between separators changes the meaning of a string that begins with DSN=:
// only the data source counts, and DSN=a;DRIVER={x};;UID=u gives neither driver nor user. The last
// three rows are near misses, in which the other keys still count.
TEST(ConnectionStringTest, AStringGivesTheValuesOfItsKeysAndTheDriverItNames) {
    struct Row {
        const char* name;
        const wchar_t* text;
        const wchar_t* dsn;
        const wchar_t* user;
        const wchar_t* server;
        const wchar_t* driver; // null: none named
    };
    const Row rows[] = {
        {"keys of any case, the first of a key wins", L"dsn=a;Uid=u;UID=v;DRIVER={Orvane}", L"a", L"u", L"<absent>",
         L"Orvane"},
        {"a key without = gives an empty value", L"DSN=a;UID;Server=s", L"a", L"", L"s", nullptr},
        {"a key the driver does not know gives nothing", L"Driver=x;Database=d;Server=s", L"<absent>", L"<absent>",
         L"s", L"x"},
        {"a completed string given back stands for its data source alone", L"DSN=a;DRIVER={x};;UID=u;Server=s", L"a",
         L"<absent>", L"<absent>", nullptr},
        {"a ; at the end is no empty attribute", L"DSN=a;UID=u;Server=s;", L"a", L"u", L"s", nullptr},
        {"only a string that begins with its data source is one given back", L"UID=u;DSN=a;;Server=s", L"a", L"u", L"s",
         nullptr},
        {"a DSN without = is no data source of a string given back", L"DSN;;UID=u", L"", L"u", L"<absent>", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ConnectionString::Given given = ConnectionString::Read(VString(row.text));
        EXPECT_EQ(Value(given.fValues, eKeyDSN), row.dsn);
        EXPECT_EQ(Value(given.fValues, eKeyUID), row.user);
        EXPECT_EQ(Value(given.fValues, eKeyServer), row.server);
        // Presence is compared in both directions, and the test stops on a difference, because the
        // next step dereferences the optional.
        ASSERT_EQ(given.fDriver.has_value(), row.driver != nullptr);
        if (row.driver != nullptr) {
            EXPECT_EQ(Wide(*given.fDriver), row.driver);
        }
    }
}

// The string opens with DSN= when there is a data source and with DRIVER= otherwise, not with
// both. Behind it stand the pairs that have text, and the result is then read again as an
// application's string would be.
TEST(ConnectionStringTest, TheCompletedStringNamesTheDriverAndReadsBackToTheSameValues) {
    CKeyValues values;
    values.Set(eKeyServer, VString(L"db.example.test"));
    values.Set(eKeyPort, VString(L"19812"));
    values.Set(eKeyUID, VString(L"t\U0001F600r"));
    // The ; and the } force the braces: the value is written as {a;b=c}}d}.
    values.Set(eKeyPWD, VString(L"a;b=c}d"));
    values.Set(eKeyDescription, VString(L"not written: the driver stands in its place"));
    values.Set(eKeyLoginTimeout, VString()); // no text: no pair

    // The rows keep a pointer to this text, so it must live as long as they do.
    const VString driver(L"My {Driver}");
    struct Row {
        const char* name;
        const wchar_t* dsn; // null: none
        // Null when the application named no driver; the driver then writes its own name, unless a
        // data source stands in its place.
        const VString* driver;
        const wchar_t* completed;
        const wchar_t* driverBack; // null: none read back
    };
    const Row rows[] = {
        {"no data source: the driver's own name", nullptr, nullptr,
         L"DRIVER={Orvane v17 ODBC Driver 32-bit};Server=db.example.test;Port=19812;UID=t\U0001F600r;"
         L"PWD={a;b=c}}d}",
         L"Orvane v17 ODBC Driver 32-bit"},
        {"the driver as the application named it", nullptr, &driver,
         L"DRIVER={My {Driver}}};Server=db.example.test;Port=19812;UID=t\U0001F600r;PWD={a;b=c}}d}", L"My {Driver}"},
        {"a data source names the driver", L"orvane", nullptr,
         L"DSN=orvane;Server=db.example.test;Port=19812;UID=t\U0001F600r;PWD={a;b=c}}d}", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on a copy, so that a DSN set for one row does not reach another.
        CKeyValues written = values;
        if (row.dsn != nullptr)
            written.Set(eKeyDSN, VString(row.dsn));
        const VString completed = Joined(ConnectionString::CompletedPairs(written, row.driver));
        EXPECT_EQ(Wide(completed), row.completed);

        const ConnectionString::Given back = ConnectionString::Read(completed);
        for (const EDataSourceKey key : {eKeyDSN, eKeyServer, eKeyPort, eKeyUID, eKeyPWD}) {
            // A key without text was not written and so must be absent after reading, as the DSN
            // is in the first two rows.
            EXPECT_EQ(Value(back.fValues, key), written.HasText(key) ? Value(written, key) : L"<absent>");
        }
        ASSERT_EQ(back.fDriver.has_value(), row.driverBack != nullptr);
        if (row.driverBack != nullptr) {
            EXPECT_EQ(Wide(*back.fDriver), row.driverBack);
        }
    }
}

} // namespace
