// The protocol's requests as the bytes they travel as, and the readings of reply headers: result descriptions,
// executions' replies, pages, transaction replies and refusals.
#include "driver/wire/ServerProtocol.h"

#include "corvel/text/VString.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using corv::VString;
using driver_test::Wide;

/// The library runs while a test does.
class ServerProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    /// The tokens a list has left, joined by "|".
    static std::wstring Tokens(const ReplyList& list) {
        std::wstring out;
        // The tokens are read without being popped, so a list can be printed and still be taken
        // from afterwards.
        for (const VString& token : list.GetTokens()) {
            if (!out.empty())
                out += L"|";
            out += Wide(token);
        }
        return out;
    }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

TEST_F(ServerProtocolTest, EachRequestIsItsCommandAndHeaderLines) {
    struct Row {
        const char* name;
        VString request;
        const wchar_t* text;
    };
    // No request ends with a line end; the text stops after its last value, and further lines
    // bring their own break. Names, passwords and statements go as Base64, which keeps each on one
    // line whatever it contains. An empty image format leaves its line out. The statement ID
    // 4294967296 is 2 to the power of 32, so an ID cut to 32 bits would show as 0.
    const Row rows[] = {
        {"login", ServerRequest::Login(VString("demo"), VString("secret")),
         L"LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: ZGVtbw==\r\nUSER-PASSWORD-BASE64: c2VjcmV0\r\n"
         L"PROTOCOL-VERSION: 0.1a"},
        {"prepare without markers", ServerRequest::Prepare(VString("SELECT 1"), false),
         L"PREPARE-STATEMENT\r\nSTATEMENT-BASE64: U0VMRUNUIDE="},
        {"prepare with markers", ServerRequest::Prepare(VString("SELECT ?"), true),
         L"PREPARE-STATEMENT\r\ndescribe-parameters:Y\r\nSTATEMENT-BASE64: U0VMRUNUID8="},
        {"execute", ServerRequest::Execute(VString("SELECT 1"), VString("100"), VString()),
         L"EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: U0VMRUNUIDE=\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 100"},
        {"execute with image formats", ServerRequest::Execute(VString("SELECT 1"), VString("20"), VString(".png")),
         L"EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: U0VMRUNUIDE=\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 20\r\n"
         L"PREFERRED-IMAGE-TYPES: .png"},
        {"start transaction", ServerRequest::Transaction(ServerRequest::eStartTransaction),
         L"EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: U1RBUlQgVFJBTlNBQ1RJT04=\r\nOUTPUT-MODE: RELEASE"},
        {"commit", ServerRequest::Transaction(ServerRequest::eCommit),
         L"EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: Q09NTUlU\r\nOUTPUT-MODE: RELEASE"},
        {"rollback", ServerRequest::Transaction(ServerRequest::eRollback),
         L"EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: Uk9MTEJBQ0s=\r\nOUTPUT-MODE: RELEASE"},
        {"fetch a page", ServerRequest::FetchPage(7, 1, 100, 299),
         L"FETCH-RESULT\r\nSTATEMENT-ID: 7\r\nCOMMAND-INDEX: 1\r\nFIRST-ROW-INDEX: 100\r\nLAST-ROW-INDEX: 299\r\n"
         L"OUTPUT-MODE: RELEASE"},
        {"close a statement", ServerRequest::CloseStatement(4294967296),
         L"CLOSE-STATEMENT\r\nSTATEMENT-ID: 4294967296"},
        {"bulk modify", ServerRequest::BulkModify(12, 0, 2),
         L"BULK-MODIFY\r\nSTATEMENT-ID: 12\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Wide(row.request), row.text);
    }
    std::vector<std::wstring> goodbyes;
    for (const VString& goodbye : ServerRequest::Goodbyes())
        goodbyes.push_back(Wide(goodbye));
    // Comparing the whole vectors fixes the order too: LOGOUT comes before QUIT.
    EXPECT_EQ(goodbyes, (std::vector<std::wstring>{L"LOGOUT", L"QUIT"}));
}

TEST_F(ServerProtocolTest, ParameterTypesFollowTheRequestOnlyWhenThereAreAny) {
    VString request("EXECUTE-STATEMENT");
    // The request is changed in place. With no types it stays as it was, without even an empty
    // PARAMETER-TYPES line.
    ServerRequest::AppendParameterTypes(request, {});
    EXPECT_EQ(Wide(request), L"EXECUTE-STATEMENT");
    // The line break goes before the new line, so the request passed in must not already end with
    // one. The types are joined by single blanks.
    ServerRequest::AppendParameterTypes(request, {VString("VK_LONG"), VString("VK_STRING")});
    EXPECT_EQ(Wide(request), L"EXECUTE-STATEMENT\r\nPARAMETER-TYPES: VK_LONG VK_STRING");
}

TEST_F(ServerProtocolTest, AResultDescriptionHoldsItsListsAsTheHeaderGivesThem) {
    const VString header("1.2 OK\r\nResult-Type: Row-Set Update-Count\r\nRow-Count: 3 1\r\nColumn-Count: 2 1\r\n"
                         "Column-Types: VK_LONG VK_STRING\r\nColumn-Aliases: id \"the name\"\r\n"
                         "Column-Updateability: Y N\r\nParameter-Types: VK_LONG\r\n\r\n");
    // The same header is read twice, and the second argument decides which lists are filled: row
    // counts for an execution, parameter types for a preparation.
    const ResultDescription executed = ResultDescription::Read(header, ResultDescription::eExecuted);
    EXPECT_EQ(Tokens(executed.fResultTypes), L"Row-Set|Update-Count");
    EXPECT_EQ(Tokens(executed.fRowCounts), L"3|1");
    EXPECT_EQ(Tokens(executed.fColumnCounts), L"2|1");
    EXPECT_EQ(Tokens(executed.fColumnTypes), L"VK_LONG|VK_STRING");
    EXPECT_EQ(Tokens(executed.fColumnAliases), L"id|\"the name\"");
    EXPECT_EQ(Tokens(executed.fColumnUpdateability), L"Y|N");
    // An execution's reply is read for its row counts, a preparation's for its parameters.
    EXPECT_FALSE(executed.fParameterTypes.HasTokens());
    // Six lists hold tokens here but five are counted, so this number does not say how many lists
    // are filled.
    EXPECT_EQ(executed.CountResultLists(), 5);
    const ResultDescription prepared = ResultDescription::Read(header, ResultDescription::ePrepared);
    EXPECT_FALSE(prepared.fRowCounts.HasTokens());
    EXPECT_EQ(Tokens(prepared.fParameterTypes), L"VK_LONG");

    // Lists are taken from the front; one emptied counts no more.
    ResultDescription description = executed;
    description.fColumnCounts.Pop();
    description.fColumnCounts.Pop();
    // The list had two tokens. The third Pop finds it empty and does nothing, and First then gives
    // null, which a caller must expect.
    description.fColumnCounts.Pop();
    EXPECT_EQ(description.fColumnCounts.First(), nullptr);
    EXPECT_EQ(description.CountResultLists(), 4);
    EXPECT_EQ(ResultDescription::Read(VString("1.2 OK\r\n\r\n"), ResultDescription::eExecuted).CountResultLists(), 0);

    // Result types and update flags are compared without regard to case.
    EXPECT_TRUE(ResultDescription::IsUpdateCount(VString("Update-Count")));
    EXPECT_TRUE(ResultDescription::IsUpdateCount(VString("update-count")));
    EXPECT_FALSE(ResultDescription::IsUpdateCount(VString("Row-Set")));
    EXPECT_TRUE(ResultDescription::IsUpdatable(VString("y")));
    EXPECT_FALSE(ResultDescription::IsUpdatable(VString("N")));
}

/// A result as one line: its fault, column count, row count (or "-"), "U" for an update count, "*" when a column
/// can be updated, then each column as type:name, "+" after an updatable one.
std::wstring Described(const DescribedResult& result) {
    // The row count is printed only when its flag is set, so a result of no rows gives "0" and one
    // of unknown size "-". For example, "0 2 3 * VK_LONG:id+ VK_STRING:the name" is a sound result
    // of two columns and three rows whose first column can be updated.
    std::wstring out = std::to_wstring(int(result.fFault)) + L" " + std::to_wstring(result.fColumnCount) + L" " +
                       (result.fHasRowCount ? std::to_wstring(result.fRowCount) : L"-");
    if (result.fUpdateCount)
        out += L" U";
    if (result.fAnyUpdatable)
        out += L" *";
    // A "!" ends a column that cannot hold NULL. The expected texts without it therefore also say
    // that each of their columns may hold NULL.
    for (const DescribedResult::Column& column : result.fColumns)
        out += L" " + Wide(column.fTypeName) + L":" + Wide(column.fName) + (column.fUpdatable ? L"+" : L"") +
               (column.fNullable ? L"" : L"!");
    return out;
}

TEST_F(ServerProtocolTest, ResultsAreTakenOneAfterTheOtherFromTheDescription) {
    struct Row {
        const char* name;
        const char* lines;
        // The first number of each text is the fault: 0 for a sound result, 1 when no result is
        // left, 2 for a description in part, 3 for a bad row count, 4 for fewer column types than
        // columns and 5 for a column count that is refused.
        std::vector<std::wstring> results;
    };
    // SQLSMALLINT has 16 bits with a sign, up to 32767: 65537 cut to it would be 1 and pass for
    // one column, and 40000 would be -25536. The last result must also use up the column types.
    // With counts "1 1" and types "A B C" the first result takes A and is sound, since later ones
    // may need the rest; the second would leave C over and is refused.
    const Row rows[] = {
        {"a row set, an update count, then none",
         "Result-Type: Row-Set Update-Count\r\nRow-Count: 3 1\r\nColumn-Count: 2 1\r\n"
         "Column-Types: VK_LONG VK_STRING VK_LONG8\r\nColumn-Aliases: id \"the name\" x\r\n"
         "Column-Updateability: Y N N\r\n",
         {L"0 2 3 * VK_LONG:id+ VK_STRING:the name", L"0 1 1 U", L"1 0 -"}},
        {"the last result has no row count",
         "Result-Type: Row-Set\r\nColumn-Count: 1\r\nColumn-Types: VK_REAL\r\nColumn-Aliases: [r]\r\n"
         "Column-Updateability: N\r\n",
         {L"0 1 - VK_REAL:r", L"1 0 -"}},
        {"aliases in every quote, and one of nothing but its quotes",
         "Result-Type: Row-Set\r\nRow-Count: 0\r\nColumn-Count: 4\r\nColumn-Types: A B C D\r\n"
         "Column-Aliases: 'a' `b` \"\" plain\r\nColumn-Updateability: N N N N\r\n",
         {L"0 4 0 A:a B:b C: D:plain", L"1 0 -"}},
        {"fewer aliases than columns",
         "Result-Type: Row-Set\r\nRow-Count: 2\r\nColumn-Count: 2\r\nColumn-Types: A B\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: Y\r\n",
         {L"0 2 2 * A:a+ B:"}},
        {"a result of no column before another",
         "Result-Type: Row-Set Row-Set\r\nRow-Count: 0 1\r\nColumn-Count: 0 1\r\nColumn-Types: A\r\n"
         "Column-Aliases: a\r\nColumn-Updateability: N\r\n",
         {L"0 0 0", L"0 1 1 A:a", L"1 0 -"}},
        {"a description in part", "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: 1\r\n", {L"2 0 -"}},
        {"a row count of no number",
         "Result-Type: Row-Set\r\nRow-Count: x\r\nColumn-Count: 1\r\nColumn-Types: A\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: Y\r\n",
         {L"3 1 - *"}},
        {"fewer column types than columns",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: 3\r\nColumn-Types: A B\r\nColumn-Aliases: a b c\r\n"
         "Column-Updateability: N N N\r\n",
         {L"4 3 1 A:a B:b"}},
        // A column count that is no count takes nothing else, as a row count that is none; the next result is then
        // described in part only.
        {"a column count beyond a SQLSMALLINT (once cut to one column)",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: 65537\r\nColumn-Types: A\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: N\r\n",
         {L"5 0 -", L"2 0 -"}},
        {"a column count beyond a SQLSMALLINT (once cut to a negative)",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: 40000\r\nColumn-Types: A\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: N\r\n",
         {L"5 0 -"}},
        {"a negative column count",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: -1\r\nColumn-Types: A\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: N\r\n",
         {L"5 0 -"}},
        {"a column count of no number",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: abc\r\nColumn-Types: A\r\nColumn-Aliases: a\r\n"
         "Column-Updateability: N\r\n",
         {L"5 0 -"}},
        {"fewer columns than the column types described",
         "Result-Type: Row-Set\r\nRow-Count: 1\r\nColumn-Count: 1\r\nColumn-Types: A B\r\nColumn-Aliases: a b\r\n"
         "Column-Updateability: N N\r\n",
         {L"5 0 -"}},
        {"a last result of fewer columns than the column types left",
         "Result-Type: Row-Set Row-Set\r\nRow-Count: 1 1\r\nColumn-Count: 1 1\r\nColumn-Types: A B C\r\n"
         "Column-Aliases: a b c\r\nColumn-Updateability: N N N\r\n",
         {L"0 1 1 A:a", L"5 0 -"}},
        {"a last result of no column with a column type left",
         "Result-Type: Row-Set\r\nRow-Count: 0\r\nColumn-Count: 0\r\nColumn-Types: A\r\n"
         "Column-Aliases: a\r\nColumn-Updateability: N\r\n",
         {L"5 0 -"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows give only their own lines; the status line goes before them and the empty line
        // that ends a header after them.
        const std::string header = std::string("1.2 OK\r\n") + row.lines + "\r\n";
        // The description is not const because TakeResult uses it up. In the first row the column
        // count 2 takes the first two types, aliases and flags, so the third of each is left for
        // the update count.
        ResultDescription description = ResultDescription::Read(VString(header.c_str()), ResultDescription::eExecuted);
        std::vector<std::wstring> results;
        // Just as many results are taken as the row expects. A row with a single text, such as the
        // one with fewer aliases than columns, says nothing about a second call.
        for (size_t i = 0; i < row.results.size(); ++i)
            results.push_back(Described(description.TakeResult()));
        // A missing alias leaves the column with an empty name, and a missing update flag leaves
        // it not updatable: "B:" without a "+".
        EXPECT_EQ(results, row.results);
    }
}

TEST_F(ServerProtocolTest, ALocalResultIsARowSetOfNoRowWhoseColumnsCannotBeUpdatedAndSayWhetherTheyHoldNull) {
    // The columns beyond the nullability given may hold NULL.
    ResultDescription local =
        ResultDescription::Local({VString("TABLE_CAT"), VString("TABLE_NAME"), VString("REMARKS")},
                                 {VString("VK_STRING"), VString("VK_STRING"), VString("VK_STRING")}, {false, true});
    EXPECT_EQ(Tokens(local.fResultTypes), L"Row-Set");
    // The row count is present and 0, not absent, so the result below prints "0" where an unknown
    // count would print "-".
    EXPECT_EQ(Tokens(local.fRowCounts), L"0");
    EXPECT_EQ(Tokens(local.fColumnCounts), L"3");
    EXPECT_EQ(Tokens(local.fColumnAliases), L"TABLE_CAT|TABLE_NAME|REMARKS");
    EXPECT_EQ(Tokens(local.fColumnTypes), L"VK_STRING|VK_STRING|VK_STRING");
    EXPECT_EQ(Tokens(local.fColumnUpdateability), L"N|N|N");
    // A true in the flags passed in means that the column cannot hold NULL: {false, true} gives Y
    // and N, and the third column, which has no flag, gets Y.
    EXPECT_EQ(Tokens(local.fColumnNullability), L"Y|N|Y");
    EXPECT_EQ(Described(local.TakeResult()), L"0 3 0 VK_STRING:TABLE_CAT VK_STRING:TABLE_NAME! VK_STRING:REMARKS");
    // A local description is used up like one read from a header: its single result is gone after
    // the first call.
    EXPECT_EQ(Described(local.TakeResult()), L"1 0 -");
}

TEST_F(ServerProtocolTest, AnExecutionsReplyIsTakenForItsResultOnlyWhenItsCountsHold) {
    struct Row {
        const char* name;
        const char* lines;
        ExecuteReply::EFault fault;
        // The rows sent are 0 with each fault, even where the header names a number, as in
        // "Row-Count-Sent: 3" without a row count.
        int64_t sent;
    };
    // Both counts must be whole numbers from 0 to 2147483647, and the rows sent may equal the row
    // count but not pass it. 4294967299 is 2 to the power of 32 plus 3 and would turn into a
    // plausible 3 if it were cut to 32 bits. A missing row count is a fault, while missing rows
    // sent mean 0.
    const Row rows[] = {
        {"a first page", "Row-Count: 5\r\nRow-Count-Sent: 3\r\n", ExecuteReply::eSound, 3},
        {"no first page said", "Row-Count: 5\r\n", ExecuteReply::eSound, 0},
        {"the whole result", "Row-Count: 2147483647\r\nRow-Count-Sent: 2147483647\r\n", ExecuteReply::eSound,
         2147483647},
        {"no row count", "Row-Count-Sent: 3\r\n", ExecuteReply::eBadRowCount, 0},
        {"a row count of no number", "Row-Count: 5x\r\n", ExecuteReply::eBadRowCount, 0},
        {"a negative row count", "Row-Count: -1\r\n", ExecuteReply::eBadRowCount, 0},
        {"a row count beyond 32 bits", "Row-Count: 4294967299\r\n", ExecuteReply::eBadRowCount, 0},
        {"more rows sent than the result has", "Row-Count: 5\r\nRow-Count-Sent: 6\r\n", ExecuteReply::eBadFirstPage, 0},
        {"rows sent of no number", "Row-Count: 5\r\nRow-Count-Sent: many\r\n", ExecuteReply::eBadFirstPage, 0},
        {"negative rows sent", "Row-Count: 5\r\nRow-Count-Sent: -2\r\n", ExecuteReply::eBadFirstPage, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string header = std::string("1.3 OK\r\nStatement-ID: 9\r\n") + row.lines + "\r\n";
        const ExecuteReply reply = ExecuteReply::Read(VString(header.c_str()));
        EXPECT_EQ(reply.fFault, row.fault);
        EXPECT_EQ(reply.fRowsSent, row.sent);
        // The statement ID is read whatever the fault, so a caller has it for a refused reply as
        // well.
        EXPECT_EQ(reply.fStatementID, 9);
    }
    // Without its line the statement ID is 0, the value that stands for none.
    EXPECT_EQ(ExecuteReply::Read(VString("1.3 OK\r\nRow-Count: 1\r\n\r\n")).fStatementID, 0);
}

TEST_F(ServerProtocolTest, PagesTransactionRepliesAndRefusalsReadAsTheirHeadersSay) {
    // A page reply may leave out the rows sent; if it names them, they must equal the rows asked
    // for. 199 of 200 does not hold, and neither does the last text, which has letters O in place
    // of zeros.
    EXPECT_TRUE(PageReplyHolds(VString("1.4 OK\r\nRow-Count-Sent: 200\r\n\r\n"), 200));
    EXPECT_TRUE(PageReplyHolds(VString("1.4 OK\r\n\r\n"), 200));
    EXPECT_FALSE(PageReplyHolds(VString("1.4 OK\r\nRow-Count-Sent: 199\r\n\r\n"), 200));
    EXPECT_FALSE(PageReplyHolds(VString("1.4 OK\r\nRow-Count-Sent: 2OO\r\n\r\n"), 200));

    // Only the first result type decides, without regard to case: an update count behind a row set
    // does not count.
    EXPECT_TRUE(ReplyCarriesUpdateCount(VString("1.5 OK\r\nResult-Type: Update-Count\r\n\r\n")));
    EXPECT_TRUE(ReplyCarriesUpdateCount(VString("1.5 OK\r\nResult-Type: UPDATE-COUNT Row-Set\r\n\r\n")));
    EXPECT_FALSE(ReplyCarriesUpdateCount(VString("1.5 OK\r\nResult-Type: Row-Set Update-Count\r\n\r\n")));
    EXPECT_FALSE(ReplyCarriesUpdateCount(VString("1.5 OK\r\n\r\n")));

    const ServerError refused =
        ServerError::Read(VString("1.6 ERROR\r\nError-Code: 3301\r\nError-Description: no such table: t\r\n\r\n"));
    EXPECT_EQ(refused.fCode, 3301);
    // The blank after the colon stays in the text, so a caller that shows it has to expect it.
    EXPECT_EQ(Wide(refused.fText), L" no such table: t");
    // With neither line present, the code is 0 and the text is the header itself without its
    // closing line ends, so the message is not empty.
    const ServerError bare = ServerError::Read(VString("1.6 ERROR\r\n\r\n"));
    EXPECT_EQ(bare.fCode, 0);
    EXPECT_EQ(Wide(bare.fText), L"1.6 ERROR");
}

} // namespace
