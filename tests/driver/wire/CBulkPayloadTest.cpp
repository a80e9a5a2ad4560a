// The rows of a BULK-MODIFY request as bytes: each operation's layout, NULL and value entries, and the request's
// header lines.
#include "driver/wire/CBulkPayload.h"

#include "corvel/text/VString.h"
#include "corvel/values/VScalars.h"

#include "driver/wire/ServerProtocol.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Each value is narrowed to one char, so 0xFE or a zero can stand in the list as a plain number. A
// zero is kept as a byte because the string goes by its length, not by a terminator.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out.push_back(char(b));
    return out;
}

/// The library runs while a test does.
class CBulkPayloadTest : public ::testing::Test {
protected:
    void SetUp() override { fLibrary = std::make_unique<corv::test::StStartedLibrary>(); }
    void TearDown() override { fLibrary.reset(); }

    static std::string Written(CBulkPayload& payload) {
        // The size bounds the copy because a payload holds zero bytes, such as the high byte of a
        // small count.
        return std::string(static_cast<const char*>(payload.GetData()), payload.GetSize());
    }

    std::unique_ptr<corv::test::StStartedLibrary> fLibrary;
};

TEST_F(CBulkPayloadTest, EachOperationWritesItsKeyCountAndEntries) {
    const corv::VString text("ab");
    const corv::VWord word(-2);
    // An entry is a column index counted from 0 and a pointer to its value, where null writes
    // NULL. The two bytes of 0x0102 differ, so a swapped byte order would show.
    const std::vector<CBulkPayload::Entry> entries = {{0, &text}, {2, nullptr}, {0x0102, &word}};
    struct Row {
        const char* name;
        EBulkOperation operation;
        int32_t key;
        std::vector<CBulkPayload::Entry> entries;
        std::string bytes;
    };
    // An entry is its index in two bytes, low byte first, then '1' and the value, or '0' alone for
    // NULL. The text puts a 32-bit -2 before its two 16-bit characters, while the word -2 takes
    // two bytes.
    const std::string entryBytes = Bytes({0, 0, '1', 0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, // column 1 "ab"
                                          2, 0, '0',                                         // column 3 NULL
                                          2, 1, '1', 0xFE, 0xFF});                           // column 259 -2
    // Keys take four bytes and counts two, low byte first: 513 is 0x0201 and gives 1, 2, 0, 0.
    const Row rows[] = {
        {"update: key, count, entries", eBulkUpdate, 0x01020304, entries, Bytes({'1', 4, 3, 2, 1, 3, 0}) + entryBytes},
        {"an update without entries", eBulkUpdate, -1, {}, Bytes({'1', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"add: count and entries, no key", eBulkAdd, 77, entries, Bytes({'2', 3, 0}) + entryBytes},
        {"delete: the key alone, whatever entries are given", eBulkDelete, 513, entries, Bytes({'3', 1, 2, 0, 0})},
        {"position: the entries without a count", eBulkPosition, 9, entries, Bytes({'5'}) + entryBytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CBulkPayload payload;
        ASSERT_TRUE(payload.AddRow(row.operation, row.key, row.entries));
        EXPECT_EQ(Written(payload), row.bytes);
        EXPECT_EQ(payload.GetRowCount(), 1);
    }
}

TEST_F(CBulkPayloadTest, RowsFollowEachOtherAndTheHeaderCountsThem) {
    const corv::VLong value(5);
    CBulkPayload payload;
    EXPECT_EQ(payload.GetSize(), 0u);
    ASSERT_TRUE(payload.AddRow(eBulkDelete, 7, {}));
    ASSERT_TRUE(payload.AddRow(eBulkAdd, 0, {{1, &value}}));
    // The rows touch without a separator: five bytes of delete, then ten of add. The add's key 0
    // is not written.
    EXPECT_EQ(Written(payload), Bytes({'3', 7, 0, 0, 0, '2', 1, 0, 1, 0, '1', 5, 0, 0, 0}));
    EXPECT_EQ(payload.GetRowCount(), 2);

    const corv::VString request = ServerRequest::BulkModify(12, 0, payload.GetRowCount());
    EXPECT_EQ(driver_test::Wide(request), L"BULK-MODIFY\r\nSTATEMENT-ID: 12\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 2");
}

} // namespace
