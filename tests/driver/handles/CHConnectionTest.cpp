// The connection class linked in directly: statement texts rewritten for the server, requests without a
// connection, and the resynchronisation of a reply stream left half read, against the protocol test server.
#include "driver/handles/CHConnection.h"

#include "corvel/text/VString.h"

#include "driver/handles/CHEnvironment.h"
#include "driver/wire/ReplyHeader.h"
#include "driver/wire/ServerProtocol.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

using corv::VString;
using driver_test::EServerCertificate;
using driver_test::ServerSetup;
using driver_test::Wide;

TEST(NativeSQLTest, QuotedIdentifiersEscapesAndMarkers) {
    struct Row {
        const char* name;
        const wchar_t* text;
        const wchar_t* rewritten;
        int32_t markers;
    };
    const Row rows[] = {
        {"double quotes", L"select \"a b\" from t", L"select [a b] from t", 0},
        {"back quotes", L"select `c` from `t`", L"select [c] from [t]", 0},
        {"a doubled quote stands for one", L"select \"\"x", L"select \"x", 0},
        {"a repeated identifier goes", L"select \"a\" \"a\" from t", L"select [a]  from t", 0},
        {"no closing quote", L"select \"open", L"select [open", 0},
        {"quotes inside single quotes stay", L"select 'say \"hi\" `x`' from t", L"select 'say \"hi\" `x`' from t", 0},
        {"an escaped underscore", L"like 'a\\_b' or c like a\\_b", L"like 'a\\_b' or c like a_b", 0},
        {"a single quote in a quoted identifier opens no literal",
         L"select \"it's\" where n like 'a\\_b' or m like a\\_b", L"select [it's] where n like 'a\\_b' or m like a_b",
         0},
        {"markers", L"where a = ? and b = '?' and [c?] = 1 and d = ?",
         L"where a = ? and b = '?' and [c?] = 1 and d = ?", 2},
        {"an escaped marker and one in a quoted identifier", L"where a = \\? and \"b?\" = ?",
         L"where a = \\? and [b?] = ?", 1},
        {"white space at the ends", L" \t select 1 \r\n", L"select 1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VString text(row.text);
        EXPECT_EQ(CHConnection::NativeSQL(text), row.markers);
        EXPECT_EQ(Wide(text), row.rewritten);
    }
}

/// An environment and a connection of the driver's own classes; the library runs while they live.
class CHConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fEnvironment = new CHEnvironment;
        ASSERT_FALSE(fEnvironment->IsConstructionFailed());
        fConnection = static_cast<CHConnection*>(fEnvironment->CreateChild(eConnection));
        ASSERT_NE(fConnection, nullptr);
    }
    void TearDown() override { delete fEnvironment; }

    /// Connects to the server with a receive buffer of `kilobytes`.
    void ConnectTo(ServerSetup& setup, const wchar_t* kilobytes) {
        CKeyValues values;
        values.Set(eKeyServer, VString("127.0.0.1"));
        values.Set(eKeyPort, VString(std::to_wstring(setup.GetServer().GetPort()).c_str()));
        values.Set(eKeyUID, VString("tester"));
        values.Set(eKeyLoginTimeout, VString("5"));
        values.Set(eKeyNetworkCacheSize, VString(kilobytes));
        fConnection->Connect(values);
        ASSERT_EQ(fConnection->GetReturnCode(), SQL_SUCCESS);
    }
    /// Executes the statement; its rows are left unread.
    int32_t Execute(const char* statement) {
        const VString request = ServerRequest::Execute(VString(statement), fConnection->GetSettings().fPageSizeText,
                                                       fConnection->GetSettings().fImageFormatsText);
        VString header;
        EXPECT_EQ(fConnection->Request(fConnection->GetOwnBuffer(), request, &header, nullptr, 0), SQL_SUCCESS);
        return ReplyHeaderLines::GetLong(VString("Statement-ID"), header);
    }
    SQLRETURN Close(int32_t statementID, VString& header) {
        VString request("CLOSE-STATEMENT\r\nSTATEMENT-ID: ");
        request.AppendLong(statementID);
        return fConnection->Request(fConnection->GetOwnBuffer(), request, &header, nullptr, 0);
    }

    CHEnvironment* fEnvironment = nullptr;
    CHConnection* fConnection = nullptr;
};

TEST_F(CHConnectionTest, WithoutAConnectionNothingIsSentOrRead) {
    EXPECT_EQ(fConnection->OpenRequest(fConnection->GetOwnBuffer(), VString("LOGOUT")), SQL_ERROR);
    ASSERT_EQ(fConnection->GetDiagRecCount(), 1);
    EXPECT_EQ(fConnection->GetDiagRec(1)->GetCode(), eHY010);
    EXPECT_EQ(Wide(fConnection->GetDiagRec(1)->GetSpecificText()), L"No SQLConnect done on this ConnectionHandle.");
    fConnection->FlushErrors();
    EXPECT_NE(fConnection->GetChannel().OpenReading(), corv::VE_OK);
    EXPECT_NE(fConnection->GetChannel().OpenWriting(), corv::VE_OK);
    EXPECT_FALSE(fConnection->FlushStream());
    EXPECT_TRUE(fConnection->IsDead());
}

TEST_F(CHConnectionTest, ARowStreamLeftHalfReadIsFlushedAndTheNextRequestIsInStep) {
    ServerSetup setup;
    ASSERT_TRUE(setup.Start(EServerCertificate::kNone)) << setup.GetError();
    ASSERT_TRUE(setup.GetServer().Sql(
        "create table t (a TEXT); with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
        "insert into t select 'row number ' || i || ' of a result larger than the receive buffer' from n"))
        << setup.GetServer().GetError();
    // A receive buffer of one kilobyte: most of the rows are still in the socket after the header.
    ConnectTo(setup, L"1");

    struct Row {
        const char* name;
        bool flush;
    };
    for (const Row& row : {Row{"flushed", true}, Row{"not flushed: the next reply is found out of step", false}}) {
        SCOPED_TRACE(row.name);
        const int32_t statement = Execute("select a from t");
        ASSERT_GT(statement, 0);
        if (row.flush) {
            EXPECT_TRUE(fConnection->FlushStream());
        }
        // The ID the server received with the last close, which its reply must carry.
        const auto lastCloseID = [&setup] {
            std::string id;
            for (const corv::test::RecordedRequest& request : setup.GetRequests())
                if (request.fCommand == "CLOSE-STATEMENT")
                    id = request.fId;
            return VString(id.c_str());
        };
        VString header;
        const SQLRETURN rc = Close(statement, header);
        VString id = lastCloseID();
        ASSERT_FALSE(id.IsEmpty());
        if (row.flush) {
            EXPECT_EQ(rc, SQL_SUCCESS);
            id.AppendCString(" OK\r\n\r\n");
            EXPECT_EQ(Wide(header), Wide(id));
            continue;
        }
        // Row bytes read as a reply header: a failure, after which the stream is brought back in step.
        // The statement was closed all the same, so the server's answer to a second close is its own
        // error, under the right request ID.
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(fConnection->GetDiagRec(1)->GetCode(), e08S01) << "after the login, a failure of the link";
        fConnection->FlushErrors();
        EXPECT_EQ(Close(statement, header), SQL_ERROR);
        EXPECT_EQ(fConnection->GetDiagRec(1)->GetNativeError(), 3020);
        const VString first = id;
        id = lastCloseID();
        EXPECT_NE(Wide(id), Wide(first)) << "the second close has an ID of its own";
        id.AppendCString(" ERROR\r\n");
        EXPECT_EQ(Wide(header).substr(0, size_t(id.GetLength())), Wide(id));
        fConnection->FlushErrors();
    }

    // The probes came between the requests and said nothing of their own.
    int probes = 0;
    for (const corv::test::RecordedRequest& request : setup.GetRequests())
        probes += request.fCommand.empty();
    EXPECT_GE(probes, 2);

    fConnection->Disconnect();
    EXPECT_EQ(fConnection->GetReturnCode(), SQL_SUCCESS);
}

TEST_F(CHConnectionTest, AConnectionWhosePeerWentAwayConnectsAgain) {
    ServerSetup first;
    ASSERT_TRUE(first.Start(EServerCertificate::kNone)) << first.GetError();
    ConnectTo(first, L"128");
    first.GetServer().Stop();
    ServerSetup second;
    ASSERT_TRUE(second.Start(EServerCertificate::kNone)) << second.GetError();
    // Dead, so not "Already connected": the old socket goes and a new one is made.
    ConnectTo(second, L"128");
    EXPECT_FALSE(fConnection->IsDead());
    ASSERT_EQ(second.GetRequests().size(), 1u);
    EXPECT_EQ(second.GetRequests()[0].fCommand, "LOGIN");
}

TEST_F(CHConnectionTest, AResynchronisationGivesUpWhenThePeerIsGone) {
    ServerSetup setup;
    ASSERT_TRUE(setup.Start(EServerCertificate::kNone)) << setup.GetError();
    ConnectTo(setup, L"128");
    setup.GetServer().Stop();
    EXPECT_FALSE(fConnection->FlushStream());
    EXPECT_TRUE(fConnection->IsDead());
}

} // namespace
