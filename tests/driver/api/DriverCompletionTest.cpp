// SQLDriverConnect's completions and the completed connection string, called on the driver itself (the
// driver manager answers prompts on its own), against the protocol test server.
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "DriverTestSupport.h"

#include <string>
#include <vector>

namespace driver_test {
namespace {

// Expected start of a completed string when the application gave neither DSN nor DRIVER. The
// braces are part of the expected text, whereas a plain DRIVER={Orvane} comes back without them.
const std::string kDriverPart = "DRIVER={Orvane v17 ODBC Driver 32-bit}";

/// A plain server, a data source "orvane" for it, and the driver's own handles.
class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed start ends SetUp here, and GoogleTest then skips the test body, so no test runs
        // without its server.
        ASSERT_TRUE(fSetup.Start(EServerCertificate::kNone)) << fSetup.GetError();
        WriteDataSource("UID = dsnuser\nPWD = dsnpass\n");
    }
    // The result is not checked: a test that has already disconnected gets SQL_SUCCESS_WITH_INFO
    // here.
    void TearDown() override { d.SQLDisconnect(h.fDbc); }

    void WriteDataSource(const std::string& lines) {
        // The extra lines come last and so land in the [orvane] section.
        fFiles.WriteOdbcIni("[ODBC Data Sources]\norvane = Orvane\n\n[orvane]\nDriver = Orvane\n" +
                            fSetup.DataSourceLines() + lines);
    }
    SQLRETURN DriverConnect(const std::string& text, SQLUSMALLINT completion, SQLWCHAR* out = nullptr,
                            SQLSMALLINT bufferBytes = 0, SQLSMALLINT* outLength = nullptr) {
        std::wstring in = Wide(text);
        // The buffer's size goes in as bytes, not characters: with a SQLWCHAR of 4 bytes, 8000
        // means 2000 characters, terminator included.
        return d.SQLDriverConnectW(h.fDbc, nullptr, in.data(), SQL_NTS, out, bufferBytes, outLength, completion);
    }
    /// The completed string of the data source "orvane" as the driver writes it, all of it.
    std::string Completed() const {
        // The order of the pairs counts, because a test compares prefixes of this string. No
        // separator follows the last pair.
        return "DSN=orvane;Server=127.0.0.1;Port=" + std::to_string(fSetup.GetServer().GetPort()) +
               ";UID=dsnuser;PWD=dsnpass;SSL=false;PhysicalConnectionTimeout=30;LoginTimeout=30;QueryTimeout=240;"
               "DefaultPageSize=100;NetworkCacheSize=128;CharsEncoding=UTF-8;OpenQuery=false;MSAccess=false;"
               "Windev=false;MaxValueSize=512";
    }
    size_t Logins() {
        // Counts over the server's whole record, so a test that connects repeatedly has to expect
        // a running total or subtract an earlier count.
        size_t logins = 0;
        for (const corv::test::RecordedRequest& request : fSetup.GetRequests())
            logins += request.fCommand == "LOGIN";
        return logins;
    }

    DataSourceFolder fFiles;
    ServerSetup fSetup;
    DriverHandles h;
    // Refers into h, so h must be declared before it.
    const DriverLibrary& d = h.fDriver;
};

TEST_F(CompletionTest, TheCompletedStringNamesTheDriverAndEveryValueInUse) {
    std::vector<SQLWCHAR> out(2048, L'#');
    // No length can be -1, so a length that the driver leaves unwritten shows.
    SQLSMALLINT length = -1;
    ASSERT_EQ(DriverConnect("DSN=orvane", SQL_DRIVER_NOPROMPT, out.data(), 8000, &length), SQL_SUCCESS);
    EXPECT_EQ(UTF8(out.data()), Completed());
    // The length counts characters without the terminator. The text is ASCII, so its UTF-8 size is
    // the same number.
    EXPECT_EQ(length, SQLSMALLINT(Completed().size()));
    ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, nullptr);
    // Needed before the next connect, which on a live connection would log in no second time and
    // return SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);

    // Given back, it connects to the same data source.
    std::wstring back(out.data());
    EXPECT_EQ(d.SQLDriverConnectW(h.fDbc, nullptr, back.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(Logins(), 2u);
    EXPECT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);

    // Without a data source or a driver of the application's, the driver names itself.
    ASSERT_EQ(
        DriverConnect(fSetup.ConnectionAttributes() + "UID=tester", SQL_DRIVER_NOPROMPT, out.data(), 8000, &length),
        SQL_SUCCESS);
    EXPECT_EQ(UTF8(out.data()).substr(0, kDriverPart.size() + 1), kDriverPart + ";");
}

TEST_F(CompletionTest, AValueThatHoldsSeparatorsIsBracedSoThatItReadsBack) {
    std::vector<SQLWCHAR> out(2048, 0);
    SQLSMALLINT length = 0;
    // Inside braces "}}" stands for one "}", so the password is "x;SSL=true}". If the braces were
    // not honoured, its middle would be read as a pair that turns TLS on.
    const std::string text = "DRIVER={Orvane};" + fSetup.ConnectionAttributes() + "UID=tester;PWD={x;SSL=true}}}";
    ASSERT_EQ(DriverConnect(text, SQL_DRIVER_NOPROMPT, out.data(), 8000, &length), SQL_SUCCESS);
    const std::string completed = UTF8(out.data());
    EXPECT_EQ(completed.substr(0, 14), "DRIVER=Orvane;") << "no data source: the driver as the application named it";
    // The password comes back with its brace doubled again, and the SSL=false right after it shows
    // that the setting itself was not touched.
    EXPECT_NE(completed.find(";PWD={x;SSL=true}}};SSL=false;"), std::string::npos) << completed;
    // An empty pair would change the meaning when the string is given back: in
    // "DSN=orvane;;UID=other" the UID after it has no effect.
    EXPECT_EQ(completed.find(";;"), std::string::npos) << "no empty pair";
}

TEST_F(CompletionTest, AShortBufferHoldsTheWholePairsThatFitAndTheLengthIsTheWholeString) {
    const std::string whole = Completed();
    // A buffer whose end falls inside the password's pair: the pair is left out whole.
    const size_t password = whole.find(";PWD=") + 1;
    struct Row {
        const char* fName;
        SQLSMALLINT fBytes;
    };
    // Sizes are in bytes, 4 to a character. 40 bytes are 10 characters: "DSN=orvane" alone fills
    // them and leaves no room for the terminator, so the result is empty. "PWD=dsnpass" has 11
    // characters: adding 6 to its start cuts the pair after "PWD=ds", adding 11 just fits it, and
    // the final 1 is the terminator.
    const Row rows[] = {
        {"900 bytes", 900},
        {"40 bytes", 40},
        {"ending inside the password's pair", SQLSMALLINT((password + 6 + 1) * sizeof(SQLWCHAR))},
        {"ending right after it", SQLSMALLINT((password + 11 + 1) * sizeof(SQLWCHAR))},
        {"room for the terminator alone", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The buffer is larger than the size the driver is told, and its filler shows a write past
        // that size: for 900 bytes, the character at index 225 must still be "#".
        std::vector<SQLWCHAR> out(1024, L'#');
        SQLSMALLINT length = -1;
        ASSERT_EQ(DriverConnect("DSN=orvane", SQL_DRIVER_NOPROMPT, out.data(), row.fBytes, &length),
                  SQL_SUCCESS_WITH_INFO);
        ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, L"01004");
        const std::string written = UTF8(out.data());
        EXPECT_LT(written.size(), size_t(row.fBytes) / 4) << "within the buffer, its terminator included";
        EXPECT_EQ(out[size_t(row.fBytes) / 4], L'#') << "nothing written beyond it";
        EXPECT_EQ(whole.compare(0, written.size(), written), 0) << written;
        // Must be strictly shorter, as the 01004 record reports a cut; the next check then looks
        // at the separator that follows the last pair written.
        ASSERT_LT(written.size(), whole.size());
        EXPECT_TRUE(written.empty() || whole[written.size()] == ';') << "it ends where a pair ends: " << written;
        const size_t shown = written.find("PWD");
        EXPECT_TRUE(shown == std::string::npos || written.compare(shown, 11, "PWD=dsnpass") == 0)
            << "the password's pair whole or not at all";
        EXPECT_EQ(length, SQLSMALLINT(whole.size())) << "the length of the whole string";
        // Without this the next row would get the "Already connected." record instead of 01004.
        EXPECT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);
    }
    // A buffer of less than one character holds nothing, and is told all the same.
    std::vector<SQLWCHAR> out(2, L'#');
    SQLSMALLINT length = -1;
    // Two bytes are half a character, so not even a terminator fits. This differs from the 4-byte
    // row, where an empty string is written.
    ASSERT_EQ(DriverConnect("DSN=orvane", SQL_DRIVER_NOPROMPT, out.data(), 2, &length), SQL_SUCCESS_WITH_INFO);
    ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, L"01004");
    EXPECT_EQ(out[0], L'#') << "nothing written";
    EXPECT_EQ(length, SQLSMALLINT(whole.size()));
}

TEST_F(CompletionTest, ThroughTheDriverManagerTheCompletedStringConnectsAgain) {
    ManagerHandles manager;
    const std::string byDriver = "DRIVER={Orvane};" + fSetup.ConnectionAttributes() + "UID=tester;PWD=secret";
    for (const std::string& text : {std::string("DSN=orvane"), byDriver}) {
        SCOPED_TRACE(text);
        std::wstring in = Wide(text);
        std::vector<SQLWCHAR> out(1024, 0);
        SQLSMALLINT length = 0;
        const size_t before = Logins();
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLDriverConnectW(manager.fDbc, nullptr, in.data(), SQL_NTS, out.data(),
                                            SQLSMALLINT(out.size() * sizeof(SQLWCHAR)), &length, SQL_DRIVER_NOPROMPT)));
        const std::wstring completed(out.data());
        // The driver manager finds the driver by DSN or DRIVER, so the completed string must keep
        // the one the application used.
        EXPECT_NE(completed.find(text == byDriver ? L"DRIVER=Orvane;" : L"DSN=orvane;"), std::wstring::npos)
            << UTF8(completed);
        ASSERT_EQ(SQLDisconnect(manager.fDbc), SQL_SUCCESS);
        std::wstring again = completed;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(manager.fDbc, nullptr, again.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << UTF8(completed) << "\n"
            << (ReadDiagnostics(&SQLGetDiagRecW, SQL_HANDLE_DBC, manager.fDbc).empty()
                    ? std::string()
                    : UTF8(ReadDiagnostics(&SQLGetDiagRecW, SQL_HANDLE_DBC, manager.fDbc)[0].fMessage));
        EXPECT_EQ(Logins(), before + 2);
        ASSERT_EQ(SQLDisconnect(manager.fDbc), SQL_SUCCESS);
    }
}

TEST_F(CompletionTest, CompletionsThatNeedADialogAreDeclined) {
    // Removes the user and password that SetUp wrote, so that rows without a UID really lack a
    // user.
    WriteDataSource("");
    struct Row {
        const char* fName;
        std::string fText;
        SQLUSMALLINT fCompletion;
        SQLRETURN fRc;
        const wchar_t* fState;
        const wchar_t* fText2;
        size_t fLogins;
    };
    // A missing user fails in two ways: where a dialog would be allowed the answer is SQL_NO_DATA,
    // as if it had been cancelled, and with SQL_DRIVER_NOPROMPT it is an error. SQL_DRIVER_PROMPT
    // is declined even though the user is given.
    const Row rows[] = {
        {"a prompt", "DSN=orvane;UID=tester", SQL_DRIVER_PROMPT, SQL_NO_DATA, L"01000",
         L"User cancelled the connect dialog.", 0},
        {"completion without a user", "DSN=orvane", SQL_DRIVER_COMPLETE, SQL_NO_DATA, L"01000",
         L"User cancelled the connect dialog.", 0},
        {"required completion without a user", "DSN=orvane", SQL_DRIVER_COMPLETE_REQUIRED, SQL_NO_DATA, L"01000",
         L"User cancelled the connect dialog.", 0},
        {"no prompt without a user", "DSN=orvane", SQL_DRIVER_NOPROMPT, SQL_ERROR, L"IM007", nullptr, 0},
        {"an unknown completion", "DSN=orvane;UID=tester", 7, SQL_ERROR, L"HY110", nullptr, 0},
        {"completion with all it needs", "DSN=orvane;UID=tester", SQL_DRIVER_COMPLETE, SQL_SUCCESS, nullptr, nullptr,
         1},
    };
    size_t logins = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        EXPECT_EQ(DriverConnect(row.fText, row.fCompletion), row.fRc);
        ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, row.fState, row.fText2);
        // A running total, because the server's record spans the rows. A declined row adds
        // nothing: it must not log in.
        logins += row.fLogins;
        EXPECT_EQ(Logins(), logins);
        d.SQLDisconnect(h.fDbc);
    }
}

TEST_F(CompletionTest, ASecondConnectOfALiveConnectionChangesNothing) {
    ASSERT_EQ(DriverConnect("DSN=orvane", SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    // The second call counts as a success with a warning, and the single login below shows that
    // the first connection is kept.
    EXPECT_EQ(DriverConnect("DSN=orvane", SQL_DRIVER_NOPROMPT), SQL_SUCCESS_WITH_INFO);
    ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, L"01000", L"Already connected.");
    EXPECT_EQ(Logins(), 1u);
    EXPECT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS);
    // Disconnecting twice is a warning, not an error; TearDown makes such a further call as well.
    EXPECT_EQ(d.SQLDisconnect(h.fDbc), SQL_SUCCESS_WITH_INFO);
    ExpectOnlyRecord(SQL_HANDLE_DBC, h.fDbc, L"01002", L"Disconnect error");
}

} // namespace
} // namespace driver_test
