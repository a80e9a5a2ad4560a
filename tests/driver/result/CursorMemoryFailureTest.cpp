// The cursor under a memory failure, in the program whose operator new fails where the test says: new targets that
// cannot be made leave the targets held before whole, and the rows go on into their buffers.
#include "corvel/values/VScalars.h"

#include "driver/result/Cursor.h"

#include "tests/support/FailingAllocation.h"
#include "tests/support/RowStream.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

/// The targets of one INTEGER column into `value`, its length into `length`.
std::vector<TargetDesc> IntegerInto(SQLINTEGER* value, SQLLEN* length) {
    std::vector<TargetDesc> targets(2);
    TargetDesc& target = targets[1];
    target.fData = value;
    target.fBufferLength = sizeof *value;
    target.fIndicator = length;
    target.fOctetLength = length;
    target.fCType = eODBC_INTEGER;
    target.fSQLType = eODBC_INTEGER;
    target.fByteSize = sizeof *value;
    target.fStride = sizeof *value;
    target.fIndicatorStride = sizeof *length;
    return targets;
}

TEST(CursorMemoryFailureTest, TargetsThatCannotBeMadeLeaveThoseHeldBefore) {
    // The library the values are written with runs.
    const corv::test::StStartedLibrary library;
    Cursor cursor;
    cursor.GetCache().SetColumns({eODBC_INTEGER}, false);
    corv::test::RowStream rows;
    rows.Value(corv::VLong(41)).Value(corv::VLong(42));
    const std::vector<uint8_t> page = rows.Take();
    const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(page, true);
    ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
    int32_t stop = 0;
    ASSERT_EQ(cursor.GetCache().ReadPage(*stream, 0, 2, &stop), CResultCache::eComplete);
    cursor.SetRowCount(2);

    SQLINTEGER before = 0;
    SQLLEN beforeLength = 0;
    Cursor::TargetsKey beforeKey;
    beforeKey.fBindType = 1;
    ASSERT_TRUE(cursor.SetTargets(IntegerInto(&before, &beforeLength), beforeKey));
    SQLINTEGER after = 0;
    SQLLEN afterLength = 0;
    Cursor::TargetsKey afterKey;
    afterKey.fBindType = 2;
    int failures = 0;
    for (int64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        std::vector<TargetDesc> targets = IntegerInto(&after, &afterLength);
        bool thrown = false;
        bool failed = false;
        {
            const corv::test::StFailingAllocation failure(n);
            try {
                cursor.SetTargets(std::move(targets), afterKey);
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            failed = failure.HasFailed();
        }
        if (!failed)
            break;
        ASSERT_TRUE(thrown);
        ++failures;
        // The targets, their key and their bound columns are those held before: a row goes into their buffer.
        EXPECT_TRUE(cursor.GetTargetsKey() == beforeKey);
        ASSERT_EQ(cursor.GetTargets().size(), 2u);
        EXPECT_EQ(cursor.GetTargets()[1].fData, &before);
        Cursor::RowsetFill fill;
        fill.fStart = 1 + n % 2;
        fill.fRowsetSize = 1;
        fill.fLastRow = 2;
        Cursor::ConvertSettings settings;
        before = 0;
        ASSERT_TRUE(cursor.FillRowset(fill, settings));
        EXPECT_EQ(fill.fDelivered, 1);
        EXPECT_EQ(before, 41 + n % 2);
        EXPECT_EQ(beforeLength, 4);
        EXPECT_EQ(after, 0);
    }
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(cursor.GetTargetsKey() == afterKey);
    EXPECT_EQ(cursor.GetTargets()[1].fData, &after);
}

} // namespace
