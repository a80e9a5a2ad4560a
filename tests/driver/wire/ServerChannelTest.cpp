// The channel to the server linked in directly, against the protocol test server: a request framed with its ID and
// answered, the statuses of a refusal, a silent server and a cancel, the events its caller reports, and a stream out
// of step brought back in step by the next request.
#include "driver/wire/ServerChannel.h"

#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"
#include "driver/wire/ServerProtocol.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using corv::VString;
using driver_test::EServerCertificate;
using driver_test::ServerSetup;
using driver_test::Wide;

/// The limits of a request: a receive buffer of 4 KiB, an idle limit of `seconds` and the marks of the call whose
/// cancel ends its waits (null: none).
ServerChannel::Limits Within(int32_t seconds, CallMarks* call = nullptr) {
    ServerChannel::Limits limits;
    limits.fPacketSize = 4096;
    limits.fWaitSeconds = seconds;
    limits.fCallMarks = call;
    return limits;
}

/// The channel of connection number 7, while the library runs.
class ServerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fLibrary = std::make_unique<corv::test::StStartedLibrary>();
        ASSERT_TRUE(fLibrary->IsStarted());
        fChannel = new ServerChannel(7);
    }
    void TearDown() override {
        delete fChannel;
        fLibrary.reset();
    }

    /// Connects to the server and logs in as "tester".
    void LogIn(ServerSetup& setup) {
        ASSERT_TRUE(setup.Start(EServerCertificate::kNone)) << setup.GetError();
        ASSERT_TRUE(fChannel->Connect(VString("127.0.0.1"), setup.GetServer().GetPort(), 5000, -1));
        VString user;
        StringUtils::B64Encode(VString("tester"), user);
        VString login("LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: ");
        login.AppendString(user);
        login.AppendCString("\r\nUSER-PASSWORD-BASE64: \r\nPROTOCOL-VERSION: 0.1a");
        VString header;
        ASSERT_EQ(Exchange(login, Within(5), header), ServerChannel::eOK) << Wide(header).c_str();
    }
    /// One request on the channel's own buffer and the reading of its reply header.
    ServerChannel::EStatus Exchange(const VString& text, const ServerChannel::Limits& limits, VString& header) {
        const ServerChannel::EStatus opened = fChannel->OpenRequest(fChannel->GetOwnBuffer(), text, limits);
        if (opened != ServerChannel::eOK)
            return opened;
        return fChannel->CloseRequest(fChannel->GetOwnBuffer(), corv::VTC_UTF8, header, limits.fPacketSize);
    }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
    ServerChannel* fChannel = nullptr;
};

TEST_F(ServerChannelTest, WithoutASocketNothingIsSentOrRead) {
    VString header;
    EXPECT_EQ(fChannel->OpenRequest(fChannel->GetOwnBuffer(), VString("LOGOUT"), Within(1)),
              ServerChannel::eNotConnected);
    EXPECT_EQ(fChannel->CloseRequest(fChannel->GetOwnBuffer(), corv::VTC_UTF8, header, 4096),
              ServerChannel::eNotConnected);
    EXPECT_FALSE(fChannel->IsAlive());
    EXPECT_FALSE(fChannel->Resynchronise(4096, 0));
    // Nothing used a request ID: after the login (7.0), the next request is 7.1.
    ServerSetup setup;
    ASSERT_NO_FATAL_FAILURE(LogIn(setup));
    ASSERT_EQ(Exchange(VString("NO-SUCH-COMMAND"), Within(5), header), ServerChannel::eRefused);
    EXPECT_EQ(Wide(header).substr(0, 4), L"7.1 ") << Wide(header);
}

TEST_F(ServerChannelTest, ARequestCarriesItsIDAndARefusalIsTheServersReplyToIt) {
    ServerSetup setup;
    ASSERT_NO_FATAL_FAILURE(LogIn(setup));
    VString header;
    ASSERT_EQ(Exchange(VString("NO-SUCH-COMMAND"), Within(5), header), ServerChannel::eRefused);
    const std::wstring reply = Wide(header);
    EXPECT_EQ(reply.substr(0, 10), L"7.1 ERROR\r") << reply;
    EXPECT_NE(reply.find(L"Error-Description:"), std::wstring::npos) << reply;
    EXPECT_TRUE(fChannel->TakeEvents().empty());
    EXPECT_TRUE(fChannel->IsAlive());
    ASSERT_EQ(Exchange(VString("NO-SUCH-COMMAND"), Within(5), header), ServerChannel::eRefused);
    EXPECT_EQ(Wide(header).substr(0, 4), L"7.2 ") << "each request takes the next ID";
}

TEST_F(ServerChannelTest, AWaitThatEndsWithoutTheReplyIsAnEventAndTheNextRequestIsInStep) {
    ServerSetup setup;
    ASSERT_NO_FATAL_FAILURE(LogIn(setup));
    const struct {
        const char* fName;
        bool fCancel;
        ServerChannel::EReadFailure fFailure;
        ServerChannel::EEvent fEvent;
    } rows[] = {
        {"the idle limit passed", false, ServerChannel::eReadTimedOut, ServerChannel::eWaitTimedOut},
        {"a cancel", true, ServerChannel::eReadCancelled, ServerChannel::eWaitCancelled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_TRUE(setup.GetServer().Script(R"({"command":"CLOSE-STATEMENT"})", R"({"silence":true})"))
            << setup.GetServer().GetError();
        VString header;
        CallMarks call;
        call.Begin();
        ASSERT_EQ(fChannel->OpenRequest(fChannel->GetOwnBuffer(), VString("CLOSE-STATEMENT\r\nSTATEMENT-ID: 1"),
                                        Within(1, &call)),
                  ServerChannel::eOK);
        if (row.fCancel) {
            EXPECT_TRUE(call.Cancel());
        }
        EXPECT_EQ(fChannel->CloseRequest(fChannel->GetOwnBuffer(), corv::VTC_UTF8, header, 4096),
                  ServerChannel::eWaitEnded);
        EXPECT_EQ(fChannel->GetReadFailure(), row.fFailure);
        EXPECT_EQ(fChannel->TakeEvents(), std::vector<ServerChannel::EEvent>{row.fEvent});
        EXPECT_TRUE(fChannel->IsOutOfStep());
        EXPECT_FALSE(call.TakeCancel()) << "the wait it ended took the cancel back";
        // Probes bring the stream back in step before the next request goes.
        ASSERT_EQ(Exchange(VString("NO-SUCH-COMMAND"), Within(5), header), ServerChannel::eRefused);
        EXPECT_FALSE(fChannel->IsOutOfStep());
        EXPECT_FALSE(fChannel->IsLinkLost());
    }
}

TEST_F(ServerChannelTest, APeerThatWentAwayIsFoundDeadAndTheLinkLost) {
    ServerSetup setup;
    ASSERT_NO_FATAL_FAILURE(LogIn(setup));
    setup.GetServer().Stop();
    VString header;
    const ServerChannel::EStatus status = Exchange(VString("LOGOUT"), Within(1), header);
    EXPECT_TRUE(status == ServerChannel::eSendFailed || status == ServerChannel::eReadFailed) << status;
    EXPECT_TRUE(fChannel->IsLinkLost());
    EXPECT_FALSE(fChannel->IsAlive());
    EXPECT_EQ(fChannel->OpenRequest(fChannel->GetOwnBuffer(), VString("LOGOUT"), Within(1)), ServerChannel::eLinkLost);
}

// The bytes of a reply's read window are handed over where they lie: they stay as they were while the channel reads
// on into a new block, and the stream goes on right after them; bytes beyond the window, or too few to be worth a
// block, are refused with nothing changed. The position moves forward within the bytes received, never back.
TEST_F(ServerChannelTest, TheBytesOfTheReadWindowAreHandedOverWhereTheyLie) {
    ServerSetup setup;
    ASSERT_NO_FATAL_FAILURE(LogIn(setup));
    // 3,000 rows of one 64-bit integer, each a status byte "1" and its eight bytes: 27,000 bytes after the header,
    // many times the receive buffer of 4 KiB.
    constexpr int64_t kRows = 3000;
    constexpr int64_t kRowBytes = 9;
    VString header;
    ASSERT_EQ(Exchange(ServerRequest::Execute(VString("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                                      "WHERE x < 3000) SELECT x FROM c"),
                                              VString("3000"), VString()),
                       Within(5), header),
              ServerChannel::eOK)
        << Wide(header).c_str();
    int64_t rowsRead = 0;
    auto readRow = [&](corv::VStream& stream) {
        uint8_t status = 0;
        int64_t value = 0;
        ASSERT_EQ(stream.Get(status), corv::VE_OK);
        ASSERT_EQ(stream.Get(value), corv::VE_OK);
        EXPECT_EQ(status, '1');
        EXPECT_EQ(value, ++rowsRead);
    };
    corv::VStream& stream = *fChannel;
    int64_t available = 0;
    const uint8_t* window = stream.PeekReadWindow(&available);
    ASSERT_NE(window, nullptr);
    ASSERT_GE(available, 2048);
    EXPECT_EQ(fChannel->TakeWindowBytes(uint32_t(available + 1)), nullptr) << "more than the window holds";
    EXPECT_EQ(fChannel->TakeWindowBytes(uint32_t(kRowBytes * 10)), nullptr) << "too few for a block";
    EXPECT_EQ(stream.PeekReadWindow(&available), window) << "a refusal changes nothing";
    const std::string before(reinterpret_cast<const char*>(window), size_t(available));
    const int64_t position = stream.GetPos();
    // Two hundred rows handed over, then the rest read through the stream, in new blocks.
    const uint32_t taken = uint32_t(kRowBytes * 200);
    void* const block = fChannel->TakeWindowBytes(taken);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(stream.GetPos(), position + taken);
    rowsRead = 200;
    while (rowsRead < kRows && !HasFatalFailure())
        readRow(stream);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(window), taken), before.substr(0, taken))
        << "the bytes handed over stay as they were";
    std::free(block);
    // Moving on within what was received passes bytes by; moving back is refused.
    ASSERT_EQ(Exchange(ServerRequest::Execute(VString("SELECT 7 UNION ALL SELECT 8"), VString("2"), VString()),
                       Within(5), header),
              ServerChannel::eOK);
    const int64_t start = stream.GetPos();
    EXPECT_EQ(stream.SetPos(start + kRowBytes), corv::VE_OK);
    uint8_t status = 0;
    int64_t value = 0;
    ASSERT_EQ(stream.Get(status), corv::VE_OK);
    ASSERT_EQ(stream.Get(value), corv::VE_OK);
    EXPECT_EQ(value, 8);
    EXPECT_NE(stream.SetPos(start), corv::VE_OK);
}

} // namespace
