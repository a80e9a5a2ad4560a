// The trace and dump records of TCP endpoints, captured from the process's logger by a recording listener.
#include "corvel/network/internal/VTCPEndPointTrace.h"

#include "corvel/bags_json/VValueBag.h"
#include "corvel/kernel/ILogger.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/network/VTCPEndPoint.h"
#include "corvel/network/VTCPSelectIOPool.h"
#include "corvel/network/mac/XBsdTCPSocket.h"

#include "tests/network/NetTestSupport.h"
#include "tests/support/RecordingLogListener.h"
#include "tests/support/StartedProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using Names = std::vector<std::string>;

/// The keys every record starts with.
const Names kHead = {"level", "component_signature", "task_id", "message"};
// The tests compare whole key lists with vector equality, so the order of these names is checked
// as strictly as the names themselves.
const Names kAddresses = {"local_addr", "peer_addr", "local_port", "peer_port"};
const Names kModes = {"socket", "is_blocking", "is_select_io", "is_ssl"};

// Appends the parts in argument order and keeps duplicates, so a wrong order in a call fails the
// comparison. Join({kHead, {"socket", "error_code"}}) gives six names: the four of the head, then
// the two.
Names Join(std::initializer_list<Names> parts) {
    Names joined;
    for (const Names& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

/// The library started with a logger, as a host asks for it; the network manager as the driver starts it; a client
/// endpoint on a connection to a listener of the test's own.
class EndPointTraceTest : public ::testing::Test {
protected:
    EndPointTraceTest() : fLibrary(0x81 | VProcess::kInitWithLogger) {}

    // The listener is attached before the first connection exists, so nothing an endpoint records
    // can escape it. Tracing stays off here; each test switches on what it needs.
    void SetUp() override {
        ASSERT_TRUE(fLibrary.IsStarted());
        VServerNetManager::Init(nullptr, IP_POLICY_V6_WITH_V4_FALLBACK);
        fLogger = fLibrary.Get().GetLogger();
        ASSERT_NE(fLogger, nullptr);
        fListener = new RecordingLogListener();
        ASSERT_TRUE(fLogger->AddLogListener(fListener));
        fEndPoint = Connect(fPeer);
        ASSERT_NE(fEndPoint, nullptr);
    }
    // The endpoint goes first, while the listener can still take its records. The listener is
    // detached from the logger before its own reference is dropped, and the manager is shut down
    // after everything that used it.
    void TearDown() override {
        if (fEndPoint != nullptr) {
            // For a test that closed the endpoint itself this is a second close, so its result is
            // not looked at. The reference still has to be given back.
            fEndPoint->Close();
            fEndPoint->Release();
        }
        if (fPeer != -1)
            close(fPeer);
        fLogger->RemoveLogListener(fListener);
        fListener->Release();
        // Several tests provoke failures on purpose; their errors would otherwise remain in the
        // context of the task.
        VTask::FlushErrors();
        VServerNetManager::DeInit();
    }

    /// A new client endpoint to the listener, and its peer.
    VTCPEndPoint* Connect(int& outPeer) {
        VError error = VE_OK;
        // The last of the two flags asks for a blocking socket: endpoints made here record
        // is_blocking as true, while the one made with false in the factory test records false.
        VTCPEndPoint* endpoint = VTCPEndPointFactory::DoCreateClientConnection(VString("127.0.0.1"), fServer.GetPort(),
                                                                               false, true, 5000, nullptr, error);
        // One thread can connect first and accept afterwards, because the system completes a
        // loopback connection while it waits in the listener's queue.
        outPeer = fServer.Accept();
        return endpoint;
    }

    /// The records of levels 0 to `maxLevel` (0 and 1 unless told) the logger kept since the last call.
    std::vector<std::vector<LogAttribute>> TakeRecords(uint32_t maxLevel = kLogTrace) {
        // The flush has to come before the entries are read, or a record still held by the logger
        // would be missing here and turn up in a later call. The clearing lets each caller count
        // just the records of its own step.
        fLogger->Flush();
        std::vector<std::vector<LogAttribute>> records = fListener->Entries(maxLevel);
        fListener->Clear();
        return records;
    }

    // Attributes are compared as text, so numbers are brought to the same decimal form. The 64-bit
    // parameter keeps error codes and ids from changing sign on the way.
    static std::string Decimal(int64_t value) { return std::to_string(value); }

    // Declared first, so it is destroyed last: members go in reverse order, and the listening
    // socket below is gone before the library is.
    StStartedProcess fLibrary;
    ILogger* fLogger = nullptr;
    RecordingLogListener* fListener = nullptr;
    LoopbackListener fServer;
    VTCPEndPoint* fEndPoint = nullptr;
    int fPeer = -1;
};

TEST_F(EndPointTraceTest, NothingIsRecordedWhileTheLoggerKeepsNeitherTraceNorDump) {
    // Dumps are enabled on the endpoint so that the logger's own switches are the one thing left
    // that can hold them back.
    fEndPoint->SetByteDumpsEnabled(true);
    uint32_t length = 5;
    ASSERT_EQ(fEndPoint->Write("hello", &length), VE_OK);
    char buffer[8];
    length = sizeof(buffer);
    // The peer has sent nothing, so this read runs into its 50 ms limit. It is here for the path
    // it takes, not for its result.
    fEndPoint->ReadWithTimeout(buffer, &length, 50);
    fEndPoint->Close();
    EXPECT_TRUE(TakeRecords().empty());
}

TEST_F(EndPointTraceTest, EachOperationRecordsItsKeysInItsOrderAndChangesNothingOfItsResult) {
    fLogger->WithTrace(true);
    // The eight bytes are exactly what the three reads of the table use up: 3 + 3 + 2. A longer
    // read in one row would leave a later row waiting for data that never comes.
    SendAll(fPeer, "abcdefgh");
    // The first row reads without a time-out of its own, so the data must have arrived before the
    // table starts.
    ASSERT_TRUE(fEndPoint->WaitForInput(5000));
    char buffer[16];
    struct Row {
        const char* name;
        std::function<VError()> operation;
        const char* message; // null for a record of the result alone
        Names keys;
    };
    // The two heads hold the same keys but place ms_timeout differently: after the modes for a
    // plain transfer, before them for an exact one. The endings differ too: a plain transfer puts
    // the count before error_code, an exact one after it.
    const Names transferHead = Join({kHead, kAddresses, {"count_bytes_asked"}, kModes, {"ms_timeout"}});
    const Names exactHead = Join({kHead, kAddresses, {"count_bytes_asked", "ms_timeout"}, kModes});
    // The rows share one endpoint and run in this order. The force-close and the close stand last
    // because no transfer could follow them; each row's lambda sets its own length, since the call
    // overwrites it.
    const Row rows[] = {
        {"a read",
         [&] {
             uint32_t length = 3;
             return fEndPoint->Read(buffer, &length);
         },
         "VTCPEndPoint::Read", Join({transferHead, {"count_bytes_received", "error_code"}})},
        {"a timed read",
         [&] {
             uint32_t length = 3;
             return fEndPoint->ReadWithTimeout(buffer, &length, 1000);
         },
         "VTCPEndPoint::Read", Join({transferHead, {"count_bytes_received", "ms_spent", "error_code"}})},
        {"a timed write",
         [&] {
             uint32_t length = 2;
             return fEndPoint->WriteWithTimeout("hi", &length, 1000);
         },
         "VTCPEndPoint::Write", Join({transferHead, {"count_bytes_sent", "ms_spent", "error_code"}})},
        {"an exact read",
         [&] {
             uint32_t length = 2;
             return fEndPoint->ReadExactly(buffer, &length, 1000);
         },
         "VTCPEndPoint::ReadExactly", Join({exactHead, {"error_code", "count_bytes_received"}})},
        {"an exact write",
         [&] {
             uint32_t length = 2;
             return fEndPoint->WriteExactly("ok", &length, 0);
         },
         "VTCPEndPoint::WriteExactly", Join({exactHead, {"error_code", "count_bytes_sent"}})},
        // The record of a watch holds its result alone, so the logger reads it at its default level.
        {"a watch", [&] { return fEndPoint->NotifyReadWithMessage(nullptr); }, nullptr, {"error_code"}},
        {"a force-close", [&] { return fEndPoint->ForceClose(); }, "VTCPEndPoint::ForceClose",
         Join({kHead, kModes, {"error_code"}})},
        {"a close", [&] { return fEndPoint->Close(); }, "VTCPEndPoint::Close", Join({kHead, kModes, {"error_code"}})},
    };
    // Taken once, because every operation here, the later write included, runs on the task of the
    // test itself.
    const std::string taskID = Decimal(VTaskMgr::GetCurrentTaskID());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The returned code is kept and compared with the one in the record. The table claims no
        // particular result, just that both say the same.
        const VError result = row.operation();
        const auto records = TakeRecords(row.message != nullptr ? kLogTrace : kLogInfo);
        // One operation gives one record, so an exact transfer must not add records for the steps
        // it is made of. The assertion also guards the access to the first element.
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(AttributeNames(record), row.keys);
        // The record of a watch has none of the head's keys, so these values can be checked for
        // the other rows alone.
        if (row.message != nullptr) {
            EXPECT_EQ(AttributeValue(record, "level"), "1");
            EXPECT_EQ(AttributeValue(record, "component_signature"), Decimal(kSERVER_NET_SIGNATURE));
            EXPECT_EQ(AttributeValue(record, "task_id"), taskID);
            EXPECT_EQ(AttributeValue(record, "message"), row.message);
        }
        EXPECT_EQ(AttributeValue(record, "error_code"), Decimal(int64_t(result)));
    }
    // The values of a transfer's record, on a new connection.
    fEndPoint->Release();
    // The old peer is closed before its variable is overwritten. The fields then hold the new
    // pair, which is what TearDown cleans up.
    close(fPeer);
    fEndPoint = Connect(fPeer);
    ASSERT_NE(fEndPoint, nullptr);
    // Drops whatever the change of connection recorded, so that the single record counted below is
    // the write's.
    TakeRecords();
    uint32_t length = 3;
    ASSERT_EQ(fEndPoint->WriteWithTimeout("xyz", &length, 500), VE_OK);
    const auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    // Comparing the full list checks keys, values and order at once. The endpoint is the client
    // side, so peer_port is the listener's port and local_port the one the system chose. The time
    // spent varies from run to run, so it is copied from the record itself and not really checked.
    const std::vector<LogAttribute> expected = {
        {"level", "1"},
        {"component_signature", Decimal(kSERVER_NET_SIGNATURE)},
        {"task_id", taskID},
        {"message", "VTCPEndPoint::Write"},
        {"local_addr", "127.0.0.1"},
        {"peer_addr", "127.0.0.1"},
        {"local_port", Decimal(ServerNetTools::GetLocalPort(fEndPoint))},
        {"peer_port", Decimal(fServer.GetPort())},
        {"count_bytes_asked", "3"},
        {"socket", Decimal(fEndPoint->GetRawSocket())},
        {"is_blocking", "true"},
        {"is_select_io", "false"},
        {"is_ssl", "false"},
        {"ms_timeout", "500"},
        {"count_bytes_sent", "3"},
        {"ms_spent", AttributeValue(records[0], "ms_spent")},
        {"error_code", "0"},
    };
    EXPECT_EQ(records[0], expected);
}

TEST_F(EndPointTraceTest, TheFactoryAndTheNotificationMessageRecordWhatTheyDid) {
    fLogger->WithTrace(true);
    // Nothing listens on this port, so the connection attempt fails and the factory has a failure
    // to record.
    const ClosedPort closed;
    const int port = closed.GetPort();
    ASSERT_NE(port, 0);
    VError error = VE_OK;
    EXPECT_EQ(
        VTCPEndPointFactory::CreateClientConnection(VString("127.0.0.1"), port, false, true, 1000, nullptr, error),
        nullptr);
    auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    // A failed creation has no endpoint to describe: its record gives the socket as -1 and the
    // error, without the other modes. The successful creation below lists all four modes instead.
    EXPECT_EQ(AttributeNames(records[0]), Join({kHead, {"socket", "error_code"}}));
    EXPECT_EQ(AttributeValue(records[0], "message"), "VTCPEndPointFactory::CreateClientConnection");
    EXPECT_EQ(AttributeValue(records[0], "socket"), "-1");
    EXPECT_EQ(AttributeValue(records[0], "error_code"), Decimal(int64_t(VE_SRVR_CANNOT_CONNECT)));
    VTask::FlushErrors();

    VTCPEndPoint* made = VTCPEndPointFactory::CreateHTTPClientConnection(VString("127.0.0.1"), fServer.GetPort(), false,
                                                                         false, 1000, nullptr, error);
    ASSERT_NE(made, nullptr);
    const int peer = fServer.Accept();
    // Taken before the notification runs, so that each of the two steps is counted by itself.
    records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(AttributeNames(records[0]), Join({kHead, kModes, {"error_code"}}));
    EXPECT_EQ(AttributeValue(records[0], "message"), "VTCPEndPointFactory::CreateHTTPClientConnection");
    EXPECT_EQ(AttributeValue(records[0], "socket"), Decimal(made->GetRawSocket()));
    EXPECT_EQ(AttributeValue(records[0], "is_blocking"), "false");

    VRefPtr<ReadNotificationMessage> notification;
    notification.Adopt(new ReadNotificationMessage(made));
    // Executed directly on this thread rather than posted, so its record is there when the call
    // returns.
    notification->DoExecute();
    records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    // Unlike the other records of this test, this one ends with the modes and has no error_code.
    EXPECT_EQ(AttributeNames(records[0]), Join({kHead, kAddresses, kModes}));
    EXPECT_EQ(AttributeValue(records[0], "message"), "ReadNotificationMessage::DoExecute");
    made->Close();
    made->Release();
    close(peer);
}

TEST_F(EndPointTraceTest, ARecordOfAnEndpointWithoutSocketLeavesNoErrorOfItsOwn) {
    fLogger->WithTrace(true);
    VTCPEndPoint* empty = new VTCPEndPoint(nullptr);
    char buffer[4];
    uint32_t length = sizeof(buffer);
    // Emptied right before the read, so that the errors counted below can come from nothing else.
    VTask::FlushErrors();
    EXPECT_EQ(empty->Read(buffer, &length), VE_SRVR_NO_ENDPOINT);
    // The failed address lookups of the record stay with the record.
    const VErrorTaskContext* stack = VTask::GetErrorContext(false);
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->GetStack().empty());
    const std::vector<VErrorBase*>& errors = stack->GetStack().back()->GetErrors();
    // Building the record asks for addresses this endpoint does not have. Had those failures
    // leaked into the task's context, there would be more than the read's own error here.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->GetError(), VE_SRVR_NO_ENDPOINT);
    const auto records = TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(AttributeValue(records[0], "peer_addr"), "");
    // The missing port appears as 65535, which is -1 in sixteen unsigned bits, whereas the missing
    // socket appears as -1 itself.
    EXPECT_EQ(AttributeValue(records[0], "peer_port"), "65535");
    EXPECT_EQ(AttributeValue(records[0], "socket"), "-1");
    empty->Release();
    TakeRecords();
}

TEST_F(EndPointTraceTest, DumpsHoldTheBytesInPrintableFormOnlyForAnEndpointThatAskedForThem) {
    fLogger->WithTrace(true);
    fLogger->WithDump(true);
    // At a hundred bytes a record, 250 bytes give the ranges 0-99, 100-199 and 200-249. The
    // unprintable bytes sit at the edges of these ranges, so a split that is off by one puts a dot
    // in the wrong record.
    std::string data(250, 'a');
    data[0] = '\x01';
    data[99] = '\n';
    data[100] = '\x7F';
    data[249] = '\xC3';
    const auto readAll = [&] {
        SendAll(fPeer, data);
        std::string buffer(data.size(), '\0');
        uint32_t length = uint32_t(buffer.size());
        EXPECT_EQ(fEndPoint->ReadExactly(buffer.data(), &length, 5000), VE_OK);
        // The dots belong to the dump alone: the caller's buffer must still hold the original
        // bytes.
        EXPECT_EQ(buffer, data);
    };
    // Off unless asked for: the trace record alone.
    readAll();
    EXPECT_EQ(TakeRecords().size(), 1u);

    fEndPoint->SetByteDumpsEnabled(true);
    readAll();
    auto records = TakeRecords();
    // One trace record and three dumps, the trace first; the loop below therefore starts at index
    // 1.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(AttributeValue(records[0], "message"), "VTCPEndPoint::ReadExactly");
    const struct {
        const char* offset;
        std::string text;
    } dumps[] = {
        {"0", "." + std::string(98, 'a') + "."},
        {"100", "." + std::string(99, 'a')},
        {"200", std::string(49, 'a') + "."},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& dump = records[i + 1];
        EXPECT_EQ(AttributeNames(dump), Join({kHead, {"dump_offset", "dump_buffer"}}));
        EXPECT_EQ(AttributeValue(dump, "level"), "0");
        // The dump of an exact read carries the bare method name, while its trace record and the
        // dump of a plain write carry the class name as well.
        EXPECT_EQ(AttributeValue(dump, "message"), "ReadExactly");
        EXPECT_EQ(AttributeValue(dump, "dump_offset"), dumps[i].offset);
        EXPECT_EQ(AttributeValue(dump, "dump_buffer"), dumps[i].text);
    }

    // Writes dump what they sent; a read that moved nothing dumps nothing.
    uint32_t length = 3;
    ASSERT_EQ(fEndPoint->Write("w\tw", &length), VE_OK);
    records = TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(AttributeValue(records[1], "message"), "VTCPEndPoint::Write");
    // The tab is 0x09, below the printable range, so it becomes a dot.
    EXPECT_EQ(AttributeValue(records[1], "dump_buffer"), "w.w");
    char buffer[8];
    length = sizeof(buffer);
    EXPECT_EQ(fEndPoint->ReadWithTimeout(buffer, &length, 50), VE_SRVR_READ_TIMEOUT);
    // The read timed out, so the one record is its trace.
    EXPECT_EQ(TakeRecords().size(), 1u);
}

TEST_F(EndPointTraceTest, ADumpRecordTakesAtMostAHundredBytesFromItsOffset) {
    const uint8_t bytes[] = {0x00, 0x09, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xC3, 0xA9, 0xFF, 0x7A};
    // Each call fills a new bag, so no text is left over from the call before. The result is the
    // offset at which the next record would start.
    const auto fill = [](const void* data, int32_t length, int32_t offset, std::string* outText) {
        VRefPtr<VValueBag> bag;
        bag.Adopt(new VValueBag());
        const int32_t next = ServerNetTools::FillDumpBag(bag.Get(), data, length, offset);
        VString text;
        ILoggerBagKeys::dump_buffer.Get(bag.Get(), text);
        if (outText != nullptr)
            *outText = UTF8(text);
        return next;
    };
    std::string text;
    // Every byte outside 0x20-0x7E is a dot, whatever the locale says of it.
    EXPECT_EQ(fill(bytes, sizeof(bytes), 0, &text), int32_t(sizeof(bytes)));
    // The first three bytes are below 0x20 and give three dots; 0x20, 0x41 and 0x7E print as they
    // are; the five from 0x7F to 0xFF give dots, and 0x7A is the z.
    EXPECT_EQ(text, "... A~.....z");
    EXPECT_EQ(fill(bytes, sizeof(bytes), 10, &text), 12);
    EXPECT_EQ(text, ".z");
    const std::string big(250, 'q');
    EXPECT_EQ(fill(big.data(), 250, 0, nullptr), 100);
    // From offset 200 a full record would reach 300, so it is cut at the length: 50 characters,
    // and 250 as the next offset.
    EXPECT_EQ(fill(big.data(), 250, 200, &text), 250);
    EXPECT_EQ(text.size(), 50u);
    // The largest int32_t stands for "nothing to dump here". It lies beyond every offset within
    // the data, so it cannot be mistaken for a place to go on from.
    constexpr int32_t kEnd = 2147483647;
    // The first case passes the 250 that the last partial record returned, which is how a walk
    // over the data comes to its end: 0, 100, 200, 250, then kEnd.
    const struct {
        const void* data;
        int32_t length;
        int32_t offset;
    } ends[] = {
        {big.data(), 250, 250}, {big.data(), 0, 0}, {big.data(), -5, 0}, {nullptr, 10, 0}, {big.data(), 250, -1}};
    for (const auto& end : ends) {
        SCOPED_TRACE(testing::Message() << end.length << " " << end.offset);
        EXPECT_EQ(fill(end.data, end.length, end.offset, nullptr), kEnd);
    }
    // Called without the helper, which always supplies a bag.
    EXPECT_EQ(ServerNetTools::FillDumpBag(nullptr, big.data(), 250, 0), kEnd);
}

} // namespace
} // namespace corv::test
