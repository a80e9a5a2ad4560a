// The result cache under a memory failure, in the program whose operator new fails where the test says: a row made
// elsewhere that cannot be appended stays its maker's with all its values, and the rows held are as they were.
#include "corvel/values/VScalars.h"

#include "driver/result/CResultCache.h"

#include "tests/support/FailingAllocation.h"
#include "tests/support/RowStream.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

/// The integer of a column of a held row; -1 for NULL.
int32_t NumberAt(CResultCache& cache, int64_t row, int32_t column) {
    const corv::VValueSingle* value = nullptr;
    EXPECT_TRUE(cache.GetValue(row, column, &value));
    return value != nullptr ? value->GetLong() : -1;
}

TEST(CResultCacheMemoryFailureTest, ARowThatCannotBeAppendedKeepsItsValues) {
    // The library the values are written with runs.
    const corv::test::StStartedLibrary library;
    CResultCache cache;
    cache.SetColumns({eODBC_INTEGER}, false);
    corv::test::RowStream rows;
    rows.Value(corv::VLong(41)).Value(corv::VLong(42));
    const std::vector<uint8_t> page = rows.Take();
    const std::unique_ptr<corv::VStream> stream = corv::test::PageStream(page, true);
    ASSERT_EQ(stream->OpenReading(), corv::VE_OK);
    int32_t stop = 0;
    ASSERT_EQ(cache.ReadPage(*stream, 0, 2, &stop), CResultCache::eComplete);

    int failures = 0;
    for (int64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        const int32_t count = cache.GetRowCount();
        CRow row;
        row.push_back(std::make_unique<corv::VLong>(100 + count));
        row.push_back(std::make_unique<corv::VLong>(count));
        const corv::VValueSingle* const first = row[0].get();
        bool appended = false;
        bool failed = false;
        {
            const corv::test::StFailingAllocation failure(n);
            appended = cache.AppendRow(std::move(row));
            failed = failure.HasFailed();
        }
        if (!failed) {
            ASSERT_TRUE(appended);
            EXPECT_EQ(cache.GetRowCount(), count + 1);
            EXPECT_EQ(NumberAt(cache, count, 0), 100 + count) << "the row's own values are the cache's";
            EXPECT_EQ(NumberAt(cache, count, 1), count);
            break;
        }
        ++failures;
        EXPECT_FALSE(appended);
        // The row is its maker's still, with its values; the sanitizer build sees that none is lost or freed twice.
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[0].get(), first);
        EXPECT_EQ(row[1]->GetLong(), count);
        EXPECT_EQ(cache.GetRowCount(), count);
        EXPECT_EQ(NumberAt(cache, 0, 1), 41);
        EXPECT_EQ(NumberAt(cache, 1, 1), 42);
    }
    EXPECT_GT(failures, 0) << "appending a row allocates";
}

} // namespace
