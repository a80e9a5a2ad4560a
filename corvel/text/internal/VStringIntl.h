// The international manager and the linguistic search behind the string's linguistic operations.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>

namespace corv {

class VCollator;
class VIntlMgr;

namespace internal {

/// The international manager of the string's linguistic operations: the current task's, else the process's.
/// Null while the library is not started; the operations then take the order of the units.
VIntlMgr* CurrentIntlMgr();

/// The collator's FindString of `pattern` in `text` (the current manager's collator when `collator`
/// is null): a 1-based position or 0, and the number of units matched in `outMatched`. Without any
/// collator the search is exact (FindRawString), the matched length the pattern's.
int32_t LinguisticFind(VCollator* collator, const UniChar* text, int32_t textSize, const UniChar* pattern,
                       int32_t patternSize, bool diacritical, int32_t& outMatched);

} // namespace internal
} // namespace corv
