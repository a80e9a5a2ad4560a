// The international manager and the linguistic search behind the string's linguistic operations.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VCollator;
class VIntlMgr;

namespace internal {

/// The international manager of the string's linguistic operations: the current task's. The task
/// layer does not hand its manager out yet, so the process's manager stands in for it: made on first
/// use as the process start-up makes it (the current dialect, options 1) and kept for the life of the
/// process. Null when no manager can be made.
VIntlMgr* CurrentIntlMgr();

/// The collator's FindString of `pattern` in `text` (the current manager's collator when `collator`
/// is null): a 1-based position or 0, and the number of units matched in `outMatched`. Without any
/// collator the search is exact (FindRawString), the matched length the pattern's.
int32_t LinguisticFind(VCollator* collator, const UniChar* text, int32_t textSize, const UniChar* pattern,
                       int32_t patternSize, bool diacritical, int32_t& outMatched);

} // namespace internal
} // namespace corv
