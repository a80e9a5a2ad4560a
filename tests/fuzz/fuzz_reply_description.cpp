// Fuzz target of the readings of reply headers: arbitrary header text read as an execution's reply, a preparation's
// and a page's, its results taken one after the other as a statement moves through them (a result's column count
// taken only when it is a count of the columns the header describes), and its refusal.
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/wire/ReplyHeader.h"
#include "driver/wire/ServerProtocol.h"

#include "tests/support/FuzzLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using corv::test::Check;

size_t TokensLeft(const ResultDescription& description) {
    size_t count = 0;
    for (const ReplyList* list :
         {&description.fResultTypes, &description.fRowCounts, &description.fColumnCounts, &description.fColumnTypes,
          &description.fColumnAliases, &description.fColumnUpdateability, &description.fParameterTypes}) {
        for (const corv::VString& token : list->GetTokens())
            Check(!token.IsEmpty());
        count += list->GetTokens().size();
    }
    return count;
}

/// Takes every result of the description in turn, as SQLMoreResults does, until none is left or one cannot be read.
void TakeResults(ResultDescription description) {
    for (;;) {
        const size_t before = TokensLeft(description);
        // The column count as the header gives it: a count of columns when it is a number from 0 to 32767 and, for
        // the last count, one that leaves no column type over.
        int64_t count = -1;
        const bool number = ReplyHeaderLines::ReadNumber(description.fColumnCounts.First(), count);
        const bool lastCount = description.fColumnCounts.GetTokens().size() == 1;
        const size_t typesBefore = description.fColumnTypes.GetTokens().size();
        const bool trueCount =
            number && count >= 0 && count <= INT16_MAX && (!lastCount || uint64_t(count) >= typesBefore);
        const DescribedResult result = description.TakeResult();
        const size_t after = TokensLeft(description);
        Check(after <= before);
        switch (result.fFault) {
        case DescribedResult::eNoResult:
        case DescribedResult::ePartial:
            Check(after == before && result.fColumns.empty());
            return;
        case DescribedResult::eBadColumnCount:
            Check(!trueCount && result.fColumnCount == 0);
            [[fallthrough]];
        case DescribedResult::eBadRowCount:
            // Only the column count was taken.
            Check(after + 1 == before && result.fColumns.empty());
            return;
        case DescribedResult::eFewerColumnTypes:
            Check(trueCount && result.fColumnCount == count);
            Check(int64_t(result.fColumns.size()) < int64_t(result.fColumnCount));
            return;
        case DescribedResult::eSound:
            break;
        }
        // A result read whole took its column count at least, so that the walk ends; its columns are those the
        // header counts, and the last count's are every column type left.
        Check(after < before);
        Check(trueCount && result.fColumnCount == count);
        if (lastCount)
            Check(description.fColumnTypes.GetTokens().empty());
        Check(result.fRowCount >= 0);
        if (result.fUpdateCount)
            Check(result.fColumnCount == 1 && result.fColumns.empty());
        else
            Check(int64_t(result.fColumns.size()) == std::max<int64_t>(0, result.fColumnCount));
        for (const DescribedResult::Column& column : result.fColumns) {
            Check(!column.fTypeName.IsEmpty());
            Check(!column.fUpdatable || result.fAnyUpdatable);
        }
        if (!result.fHasRowCount)
            Check(result.fRowCount == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return corv::test::EnterLibraryForTheRun(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using corv::VString;
    VString header;
    header.FromBlock(data, uint32_t(size), corv::VTC_UTF8);

    const ExecuteReply executed = ExecuteReply::Read(header);
    if (executed.fFault == ExecuteReply::eSound) {
        int64_t rows = 0;
        Check(ReplyHeaderLines::ReadNumber(executed.fDescription.fRowCounts.First(), rows));
        Check(executed.fRowsSent >= 0 && executed.fRowsSent <= rows && rows <= INT32_MAX);
    } else {
        Check(executed.fRowsSent == 0);
    }
    TakeResults(executed.fDescription);
    TakeResults(ResultDescription::Read(header, ResultDescription::ePrepared));

    // A page that does not say how many rows it holds holds the rows asked for; one that does, those alone.
    const bool saysRows = ReplyHeaderLines::CreateStringVector(VString("Row-Count-Sent"), header) != nullptr;
    const int64_t asked = executed.fRowsSent;
    if (!saysRows)
        Check(PageReplyHolds(header, asked) && PageReplyHolds(header, asked + 1));
    else
        Check(!(PageReplyHolds(header, asked) && PageReplyHolds(header, asked + 1)));
    ReplyCarriesUpdateCount(header);

    const ServerError error = ServerError::Read(header);
    Check(error.fText.GetLength() <= header.GetLength());
    return 0;
}
