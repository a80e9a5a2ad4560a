// An application of narrow characters through the iODBC driver manager: the manager turns the text of its calls into
// the wide text the driver takes by the process's locale, while the values of parameters and results travel as they
// are.
#include "tests/support/StLocale.h"

#include "StatementTestSupport.h"

#include <clocale>
#include <string>

namespace driver_test {
namespace {

/// A text of two- and three-byte characters of UTF-8: "héllo wörld €".
const std::string kText = "h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac";

class DriverNarrowTextTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ServerSql("create table notes (k INTEGER, t TEXT)");
    }

    /// SQLExecDirect of the narrow text.
    SQLRETURN NarrowExecDirect(const std::string& sql) {
        std::string text = sql;
        return SQLExecDirect(fStatement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    }

    /// The text of the first column of the first row of a narrow query, read as SQL_C_CHAR; "<none>" when there is no
    /// row.
    std::string NarrowText(const std::string& sql) {
        EXPECT_EQ(NarrowExecDirect(sql), SQL_SUCCESS) << UTF8(StatementStates());
        std::string text = "<none>";
        if (SQLFetch(fStatement) == SQL_SUCCESS) {
            char buffer[64] = {};
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(fStatement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
            text.assign(buffer, size_t(length));
        }
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
        return text;
    }

    /// The statement texts the server was asked to execute since the mark.
    std::vector<std::string> Executed() {
        std::vector<std::string> texts;
        for (const corv::test::RecordedRequest& request : Requests("EXECUTE-STATEMENT"))
            texts.push_back(request.fStatement);
        return texts;
    }
};

TEST_F(DriverNarrowTextTest, AStatementBeyondASCIIEndsAtItsFirstSuchByteInTheCLocaleAndGoesWholeInAUTF8One) {
    Connect();
    struct Case {
        const char* name;
        const char* locale;
        std::string key;
        bool whole;
    };
    // A program starts in the C locale, whatever the environment says, until it calls setlocale.
    const Case cases[] = {
        {"the C locale, where a program starts", "C", "1", false},
        {"a UTF-8 locale", "C.UTF-8", "2", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        corv::test::StLocale locale(LC_ALL, row.locale);
        ASSERT_TRUE(locale.IsActive()) << row.locale;
        const std::string insert = "INSERT INTO notes (k, t) VALUES (" + row.key + ", '" + kText + "')";
        Mark();
        if (row.whole) {
            ASSERT_EQ(NarrowExecDirect(insert), SQL_SUCCESS) << UTF8(StatementStates());
            EXPECT_EQ(Executed(), std::vector<std::string>({insert}));
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
            const auto stored = ServerRows("select t from notes where k = " + row.key);
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0][0].GetString(), kText);
            EXPECT_EQ(NarrowText("SELECT t FROM notes WHERE k = " + row.key), kText);
        } else {
            // The conversion stops before the é: what follows in the driver manager's buffer, as long as the rest of
            // the application's text, is none of it, and the literal is never closed.
            EXPECT_EQ(NarrowExecDirect(insert), SQL_ERROR);
            EXPECT_EQ(StatementStates(), L"42000");
            const std::vector<std::string> executed = Executed();
            ASSERT_EQ(executed.size(), 1u);
            const std::string ascii = "INSERT INTO notes (k, t) VALUES (" + row.key + ", 'h";
            EXPECT_EQ(executed[0].substr(0, ascii.size()), ascii);
            EXPECT_EQ(executed[0].find("llo w"), std::string::npos) << executed[0];
            ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
            EXPECT_TRUE(ServerRows("select t from notes where k = " + row.key).empty());
        }
    }
}

TEST_F(DriverNarrowTextTest, ParametersAndResultsOfTextBeyondASCIITravelAsUTF8InTheCLocale) {
    Connect();
    corv::test::StLocale locale(LC_ALL, "C");
    ASSERT_TRUE(locale.IsActive());
    std::string insert = "INSERT INTO notes (k, t) VALUES (?, ?)";
    ASSERT_EQ(SQLPrepare(fStatement, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_SUCCESS)
        << UTF8(StatementStates());
    SQLINTEGER key = 3;
    std::string value = kText;
    SQLLEN valueLength = SQLLEN(value.size());
    ASSERT_EQ(SQLBindParameter(fStatement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStatement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, value.data(),
                               SQLLEN(value.size()), &valueLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStatement), SQL_SUCCESS) << UTF8(StatementStates());
    ASSERT_EQ(SQLFreeStmt(fStatement, SQL_RESET_PARAMS), SQL_SUCCESS);
    const auto stored = ServerRows("select t from notes where k = 3");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].GetString(), kText);
    // The statement's text is ASCII; the value read back is the bytes stored.
    EXPECT_EQ(NarrowText("SELECT t FROM notes WHERE k = 3"), kText);
}

} // namespace
} // namespace driver_test
