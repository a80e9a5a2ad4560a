// The reader of the data-source files against files the tests write: where entries and sections begin
// and end, values cut to the caller's room, the empty file's skeleton, and which files are read.
#include "driver/datasource/DataSourceStore.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

/// A folder of the test's own; ODBCINI names a file in it (or is unset) for the test's life.
class DataSourceStoreTest : public ::testing::Test {
protected:
    // When the folder could not be made, gtest skips the test's body but still calls TearDown.
    void SetUp() override {
        ASSERT_TRUE(fTemporary.IsMade()) << fTemporary.GetError();
        fFolder = fTemporary.GetPath();
        // The value is copied into a string because the pointer from getenv may no longer be good
        // after the setenv below.
        if (const char* previous = std::getenv("ODBCINI"))
            fPreviousOdbcIni = previous;
        if (const char* home = std::getenv("HOME"))
            fPreviousHome = home;
        // Points the reader at the test's own file, so that the data sources of whoever runs the
        // tests are neither read nor changed.
        setenv("ODBCINI", (fFolder / "odbc.ini").c_str(), 1);
    }
    void TearDown() override {
        Restore("ODBCINI", fPreviousOdbcIni);
        Restore("HOME", fPreviousHome);
    }
    // An empty saved text stands for a variable that was not set, so the variable is removed and
    // not left behind with an empty value.
    static void Restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    void Write(const std::string& text, const char* name = "odbc.ini") {
        // Binary mode keeps the bytes as given, such as the CR of one entry. The unnamed stream
        // closes at the end of the statement, so the text is on disk before a lookup opens the
        // file.
        std::ofstream(fFolder / name, std::ios::binary) << text;
    }
    std::string Read(const char* name = "odbc.ini") {
        std::ifstream file(fFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    /// The value the reader gives, "<none: DEFAULT>" when it found nothing and gave the default.
    static std::wstring Lookup(const wchar_t* section, const wchar_t* key, int32_t length = 256,
                               int32_t* outResult = nullptr) {
        // The length handed on must not exceed these 256 characters.
        wchar_t buffer[256];
        // The length counts UTF-8 bytes with one kept for the terminator, and the result counts
        // the bytes of the value given, although the buffer holds wide characters.
        const int32_t found =
            DataSourceStore::SQLGetPrivateProfileStringW(section, key, L"DEFAULT", buffer, length, L"odbc.ini");
        if (outResult != nullptr)
            *outResult = found;
        // The buffer is shown even for a result of 0. That keeps apart a missing entry, which
        // leaves DEFAULT, and a value cut to nothing, which leaves an empty text.
        return found == 0 ? L"<none: " + std::wstring(buffer) + L">" : std::wstring(buffer);
    }

    // Declared first and so destroyed last, after the members that are set from it or beside it.
    const corv::test::StTemporaryFolder fTemporary{"orvane-store-"};
    std::filesystem::path fFolder;
    std::string fPreviousOdbcIni;
    std::string fPreviousHome;
};

// One file holds the hard cases side by side. GUID stands before UID, so a search for the bare
// letters would hit the wrong entry. Port has no value and must not take the next line for one.
// The [ in Windev's value must not end the section, or MSAccess would be lost. Section names
// differ by case: orvane and ORVANE are two sections.
TEST_F(DataSourceStoreTest, EntriesAreKeysThatBeginALine) {
    Write("[ODBC Data Sources]\norvane = Orvane\n\n"
          "[orvane]\n"
          "Description = my Server x\n"
          "GUID = guid-value\n"
          "Server = db.example\n"
          "Port =\n"
          "   UID=indented\n"
          "PWD\t=\ttabbed   \n"
          "CharsEncoding\n"
          "OpenQuery true\n"
          "Windev = a value [with a bracket\n"
          "MSAccess = after the bracket\n"
          "QueryTimeout = 12\r\n"
          "FavouriteImageFormats = PNG \xE2\x9C\x93 \xC3\xA9\n"
          "Note = see [fake]\n"
          "[ORVANE]\nServer = by case\n"
          "[other]\nServer = another section\nLoginTimeout = 9\n"
          "[split\n[name]\nServer = across lines\n");
    struct Row {
        const char* name;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Row rows[] = {
        {"blanks around =", L"orvane", L"Server", L"db.example"},
        {"no value", L"orvane", L"Port", L"<none: DEFAULT>"},
        {"blanks before the key; a longer key that ends with it is not it", L"orvane", L"UID", L"indented"},
        {"tabs around =, trailing blanks", L"orvane", L"PWD", L"tabbed"},
        {"a key alone on its line", L"orvane", L"CharsEncoding", L"<none: DEFAULT>"},
        {"a blank in place of =", L"orvane", L"OpenQuery", L"true"},
        {"a [ inside a value", L"orvane", L"Windev", L"a value [with a bracket"},
        {"does not end the section", L"orvane", L"MSAccess", L"after the bracket"},
        {"a CR ends the value", L"orvane", L"QueryTimeout", L"12"},
        {"UTF-8", L"orvane", L"FavouriteImageFormats", L"PNG \u2713 \u00E9"},
        {"another section's entry", L"orvane", L"LoginTimeout", L"<none: DEFAULT>"},
        {"a section differing in case", L"Orvane", L"Server", L"<none: DEFAULT>"},
        {"the upper-case section", L"ORVANE", L"Server", L"by case"},
        {"a name between brackets inside a value is no section", L"fake", L"Server", L"<none: DEFAULT>"},
        {"a section that is not there", L"missing", L"Server", L"<none: DEFAULT>"},
        {"a name holding a line break is no section", L"split\n[name", L"Server", L"<none: DEFAULT>"},
        {"the section after such lines", L"name", L"Server", L"across lines"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Lookup(row.section, row.key), row.value);
    }
}

TEST_F(DataSourceStoreTest, AValueIsCutToTheCallersRoomOnACharacterBoundary) {
    Write("[orvane]\nDefaultPageSize=1234567890\nDescription = \xC3\xA9\xC3\xA9\xC3\xA9\n");
    struct Row {
        const char* name;
        const wchar_t* key;
        int32_t length;
        const wchar_t* value;
        int32_t bytes;
    };
    const Row rows[] = {
        {"whole", L"DefaultPageSize", 256, L"1234567890", 10},
        {"length less one", L"DefaultPageSize", 5, L"1234", 4},
        {"a two-byte character not split", L"Description", 4, L"\u00E9", 2},
        {"one byte of room", L"DefaultPageSize", 1, L"<none: >", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Begins at a number that is no count of bytes, so a result that was never stored cannot
        // pass for one.
        int32_t bytes = -1;
        EXPECT_EQ(Lookup(L"orvane", row.key, row.length, &bytes), row.value);
        EXPECT_EQ(bytes, row.bytes);
    }
}

TEST_F(DataSourceStoreTest, AnEmptyFileGetsTheSkeletonAndAMissingOneIsNotMade) {
    Write("");
    // This lookup finds nothing, yet it is the call that fills the empty file; the text is read
    // back only after it.
    EXPECT_EQ(Lookup(L"orvane", L"Server"), L"<none: DEFAULT>");
    EXPECT_EQ(Read(), "[ODBC]\nTrace         = 0\nTraceAutoStop = 0\nTraceFile     = \nTraceLibrary  = \n\n"
                      "[ODBC Data Sources]\n\n");
    // The blanks after the = of TraceFile and TraceLibrary are part of the 99 bytes.
    EXPECT_EQ(Read().size(), 99u);

    // A file that is not there differs from an empty one: the lookup gives the default and leaves
    // the folder as it was.
    setenv("ODBCINI", (fFolder / "missing.ini").c_str(), 1);
    EXPECT_EQ(Lookup(L"orvane", L"Server"), L"<none: DEFAULT>");
    EXPECT_FALSE(std::filesystem::exists(fFolder / "missing.ini"));
}

// With ODBCINI unset, the reader takes .odbc.ini in the folder HOME names. Both variables are
// changed here, which is why the fixture saves and restores both.
TEST_F(DataSourceStoreTest, WithoutODBCINITheUsersFileIsRead) {
    unsetenv("ODBCINI");
    setenv("HOME", fFolder.c_str(), 1);
    // The section has a name that a real file on the machine is unlikely to hold, so the answer
    // comes from this file.
    Write("[orvane-store-test]\nServer = from home\n", ".odbc.ini");
    EXPECT_EQ(Lookup(L"orvane-store-test", L"Server"), L"from home");
    EXPECT_EQ(Lookup(L"orvane-store-test-absent", L"Server"), L"<none: DEFAULT>");
}

TEST_F(DataSourceStoreTest, AFileBeyondTheBoundIsNotRead) {
    // Line breaks alone fill the file up to the bound. The section and its entry, 27 bytes, lie
    // wholly beyond it, so the lookup must end with the default.
    std::string text(DataSourceStore::kMaxFileSize, '\n');
    text += "[orvane]\nServer = far away\n";
    Write(text);
    EXPECT_EQ(Lookup(L"orvane", L"Server"), L"<none: DEFAULT>");
}

} // namespace
