// The settings of a connection: the key values merged from the application's, the data source's and the defaults,
// and the settings read from them (the texts as given, the defaults of the keys without text, and a refusal that
// names the key of each bad number or Boolean).
#include "driver/datasource/ConnectionSettings.h"

#include "corvel/text/VString.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <memory>
#include <string>

namespace {

using corv::VString;
using driver_test::Wide;

// Exercises the two steps that turn key values into a connection's settings. Merge lays the
// application's values over a data source's entries and the defaults, and Read turns a set of
// values into typed fields or gives an error text. The tests fill a CKeyValues by hand, call one
// of the two and compare texts through Wide. The fixture starts the library before a test's body
// and lets it go afterwards, so the VStrings the body makes live only while the library is up.
class ConnectionSettingsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test sees a library that an earlier
    // one has used.
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    // The body's local values are already gone when this runs; the library therefore ends after
    // the last VString of the test.
    void TearDown() override { fLibrary.reset(); }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

// One settings object is read twice. The second read, from an empty set, must replace what the
// first one left: the port goes from 65535 back to its default and the cache size from 64 to no
// value.
TEST_F(ConnectionSettingsTest, TheValuesAreReadOnceAndTheKeysWithoutTextTakeTheirDefaults) {
    CKeyValues values;
    values.Set(eKeyServer, VString("db.example.test"));
    // The numbers sit on the edges of their ranges: 65535 is the last port, 0 the lowest timeout,
    // 2147483647 the largest 32-bit signed number and 1023 the largest value size that is taken.
    values.Set(eKeyPort, VString("65535"));
    // Upper and mixed case are given on purpose, since the Booleans are read without regard to
    // case.
    values.Set(eKeySSL, VString("TRUE"));
    values.Set(eKeyOpenQuery, VString("False"));
    values.Set(eKeyLoginTimeout, VString("0"));
    values.Set(eKeyQueryTimeout, VString("2147483647"));
    values.Set(eKeyNetworkCacheSize, VString("64"));
    values.Set(eKeyDefaultPageSize, VString("0100"));
    values.Set(eKeyCharsEncoding, VString("MacRoman"));
    values.Set(eKeyMaxValueSize, VString("1023"));
    // A key that is set but holds no text is no error; the password comes out empty.
    values.Set(eKeyPWD, VString());
    ConnectionSettings settings;
    VString error;
    // The fields are compared only after a successful read, so a refusal stops the test here and
    // prints its text.
    ASSERT_TRUE(ConnectionSettings::Read(values, settings, error)) << Wide(error).c_str();
    EXPECT_EQ(Wide(settings.fServer), L"db.example.test");
    EXPECT_EQ(settings.fPort, 65535);
    EXPECT_TRUE(settings.fTLS);
    EXPECT_FALSE(settings.fOpenQuery);
    EXPECT_EQ(settings.fLoginTimeout, 0);
    EXPECT_EQ(settings.fQueryTimeout, 2147483647);
    EXPECT_EQ(settings.fNetworkCacheKilobytes, 64);
    // A number parsed and written again would give 100; the leading zero shows that the text
    // itself is kept.
    EXPECT_EQ(Wide(settings.fPageSizeText), L"0100") << "the page size goes to the server as it was given";
    EXPECT_EQ(settings.fCharSet, corv::VTC_SYSTEM_DEFAULT);
    EXPECT_EQ(settings.fMaxValueMegabytes, 1023);
    EXPECT_TRUE(settings.fPassword.IsEmpty());

    CKeyValues none;
    ASSERT_TRUE(ConnectionSettings::Read(none, settings, error));
    EXPECT_EQ(Wide(settings.fServer), L"localhost");
    EXPECT_EQ(settings.fPort, ConnectionSettings::kDefaultPort);
    EXPECT_FALSE(settings.fTLS);
    // No value is a state of its own here, apart from a size of 0, so code that uses the field
    // must ask before it takes the number.
    EXPECT_FALSE(settings.fNetworkCacheKilobytes.has_value());
    EXPECT_EQ(settings.fCharSet, corv::VTC_UTF8);
    EXPECT_EQ(settings.fMaxValueMegabytes, 512);
}

// The rows lie just outside the ranges or break the form of a number. The port of 23 digits is too
// large even for 64 bits, so the reader must notice overflow instead of wrapping round. A sign is
// refused even where the number would fit: "-0" and "+5" both fail.
TEST_F(ConnectionSettingsTest, ABadValueIsRefusedWithTheNameOfItsKey) {
    const struct {
        EDataSourceKey fKey;
        const char* fValue;
        // The whole message is compared, so a change of a range or of the wording has to be made
        // here too.
        const wchar_t* fText;
    } rows[] = {
        {eKeyPort, "0", L"The data source's Port is not a number from 1 to 65535."},
        {eKeyPort, "65536", L"The data source's Port is not a number from 1 to 65535."},
        {eKeyPort, "99999999999999999999999", L"The data source's Port is not a number from 1 to 65535."},
        {eKeyPort, "80x", L"The data source's Port is not a number from 1 to 65535."},
        {eKeyPhysicalConnectionTimeout, "-",
         L"The data source's PhysicalConnectionTimeout is not a number from 0 to "
         L"2147483647."},
        {eKeyLoginTimeout, "2147483648", L"The data source's LoginTimeout is not a number from 0 to 2147483647."},
        {eKeyQueryTimeout, "+5", L"The data source's QueryTimeout is not a number from 0 to 2147483647."},
        {eKeyLoginTimeout, "-0", L"The data source's LoginTimeout is not a number from 0 to 2147483647."},
        {eKeyDefaultPageSize, "-0", L"The data source's DefaultPageSize is not a number from 0 to 2147483647."},
        {eKeyDefaultPageSize, "ten", L"The data source's DefaultPageSize is not a number from 0 to 2147483647."},
        {eKeySSL, "1", L"The data source's SSL is neither true nor false."},
        {eKeyMSAccess, "truee", L"The data source's MSAccess is neither true nor false."},
        {eKeyWindev, "yes", L"The data source's Windev is neither true nor false."},
        {eKeyMaxValueSize, "0", L"The data source's MaxValueSize is not a number from 1 to 1023."},
        {eKeyMaxValueSize, "1024", L"The data source's MaxValueSize is not a number from 1 to 1023."},
    };
    // Only the row's key is set. The others have no text and take their defaults, so the refusal
    // can come from this key alone.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fValue);
        CKeyValues values;
        values.Set(row.fKey, VString(row.fValue));
        ConnectionSettings settings;
        VString error;
        EXPECT_FALSE(ConnectionSettings::Read(values, settings, error));
        EXPECT_EQ(Wide(error), row.fText);
    }
}

TEST_F(ConnectionSettingsTest, TheApplicationsValuesLieOverTheDataSourcesAndTheDefaultsFillTheRest) {
    const driver_test::DataSourceFolder folder;
    // The entries prepare the cases below: blanks round the server to be removed, a user and
    // password that belong together, SSL without a value, and a timeout that differs from the
    // default. Port is left out.
    folder.WriteOdbcIni("[orvane]\nServer =  db.example.test  \nUID = dsnuser\nPWD = dsnpass\nSSL =\n"
                        "QueryTimeout = 9\n");
    /// The values an application gives, null for a key it does not give.
    struct Given {
        const wchar_t* dsn;
        const wchar_t* user;
        const wchar_t* password;
    };
    struct Row {
        const char* name;
        Given given;
        const wchar_t* dsn; // what the merge gives: "<absent>" for none
        const wchar_t* server;
        const wchar_t* user;
        const wchar_t* password;
    };
    const Row rows[] = {
        {"the data source's values, white space at their ends removed",
         {L"orvane", nullptr, nullptr},
         L"orvane",
         L"db.example.test",
         L"dsnuser",
         L"dsnpass"},
        {"a user of the application's own drops the data source's password",
         {L"orvane", L"other", nullptr},
         L"orvane",
         L"db.example.test",
         L"other",
         L"<absent>"},
        {"a user and a password of the application's own",
         {L"orvane", L"other", L""},
         L"orvane",
         L"db.example.test",
         L"other",
         L""},
        {"a star gives nothing", {L"orvane", L"*", L"*"}, L"orvane", L"db.example.test", L"dsnuser", L"dsnpass"},
        {"a data source that is not there: the defaults",
         {L"missing", nullptr, nullptr},
         L"missing",
         L"localhost",
         L"<absent>",
         L"<absent>"},
        {"no data source: the defaults, the files not read",
         {nullptr, L"u", nullptr},
         L"<absent>",
         L"localhost",
         L"u",
         L"<absent>"},
        {"a data source of a star or an empty name is none",
         {L"*", nullptr, nullptr},
         L"<absent>",
         L"localhost",
         L"<absent>",
         L"<absent>"},
        {"an empty name", {L"", nullptr, nullptr}, L"<absent>", L"localhost", L"<absent>", L"<absent>"},
    };
    // Get returns a null pointer for a key that is not there. Keeping that apart from an empty
    // text matters for the password: an application's L"" stays as "", while a dropped one reads
    // "<absent>".
    const auto value = [](const CKeyValues& values, EDataSourceKey key) {
        return values.Get(key) != nullptr ? Wide(*values.Get(key)) : std::wstring(L"<absent>");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CKeyValues given;
        // A null member leaves its key unset, which is not the same as setting it to an empty
        // text.
        if (row.given.dsn != nullptr)
            given.Set(eKeyDSN, VString(row.given.dsn));
        if (row.given.user != nullptr)
            given.Set(eKeyUID, VString(row.given.user));
        if (row.given.password != nullptr)
            given.Set(eKeyPWD, VString(row.given.password));
        // With the user "other" and no password, the merge must not pair that user with "dsnpass"
        // from the file; with "*" for both, the file's user and password stand.
        const CKeyValues merged = ConnectionSettings::Merge(given);
        EXPECT_EQ(value(merged, eKeyDSN), row.dsn);
        EXPECT_EQ(value(merged, eKeyServer), row.server);
        EXPECT_EQ(value(merged, eKeyUID), row.user);
        EXPECT_EQ(value(merged, eKeyPWD), row.password);
        // A key the data source names without a value takes its default, as one it does not name.
        EXPECT_EQ(value(merged, eKeySSL), L"false");
        // The server tells whether the file's section was used: its rows expect the 9 written
        // there, the others the default of 240. The conversion to std::wstring makes == compare
        // the characters and not two pointers.
        EXPECT_EQ(value(merged, eKeyQueryTimeout), row.server == std::wstring(L"db.example.test") ? L"9" : L"240");
        // The file names no port, so the default holds whether or not a data source was found.
        EXPECT_EQ(value(merged, eKeyPort), L"19812");
    }
}

} // namespace
