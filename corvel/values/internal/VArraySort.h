// The one sorting loop of the value arrays: selection sort for short ranges, an iterative quicksort otherwise.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/values/VValue.h"

namespace corv::internal {

/// Sorts positions `first` to `last` (inclusive) through `compare(i, j)`, the order of element i relative to element
/// j in the wanted order (CR_BIGGER when i comes after j), and `swap(i, j)`, which exchanges two elements (i may
/// equal j). Not stable.
///
/// Up to 9 elements: a selection sort that moves the greatest element of each shrinking range to its end, taking the
/// earliest of equal greatest elements. Beyond: quicksort on the middle element, partitioning by two scans that pass
/// elements equal to the pivot; the larger part waits on a fixed stack while the smaller one is sorted, so the stack
/// never holds more than log2 of the count.
template <class COMPARE, class SWAP> void SortRange(VIndex first, VIndex last, COMPARE compare, SWAP swap) {
    if (last - first < 1)
        return;
    if (last - first < 9) {
        for (VIndex end = last; end > first; --end) {
            VIndex greatest = first;
            for (VIndex j = first + 1; j <= end; ++j) {
                if (compare(j, greatest) == CR_BIGGER)
                    greatest = j;
            }
            swap(greatest, end);
        }
        return;
    }
    struct Range {
        VIndex fLo;
        VIndex fHi;
    };
    Range pending[64];
    int32_t depth = 0;
    VIndex lo = first;
    VIndex hi = last;
    for (;;) {
        swap(lo, lo + (hi + 1 - lo) / 2);
        VIndex i = lo + 1;
        VIndex j = hi;
        for (;;) {
            while (i <= hi && compare(i, lo) != CR_BIGGER)
                ++i;
            while (j > lo && compare(j, lo) != CR_SMALLER)
                --j;
            if (i >= j)
                break;
            swap(i, j);
            ++i;
            --j;
        }
        swap(lo, j);
        // Left lo .. j - 1, right i .. hi; between them only elements equal to the pivot.
        Range left{lo, j - 1};
        Range right{i, hi};
        const bool leftIsLarger = (left.fHi - left.fLo) > (right.fHi - right.fLo);
        const Range& larger = leftIsLarger ? left : right;
        const Range& smaller = leftIsLarger ? right : left;
        if (larger.fHi - larger.fLo >= 1)
            pending[depth++] = larger;
        if (smaller.fHi - smaller.fLo >= 1) {
            lo = smaller.fLo;
            hi = smaller.fHi;
        } else if (depth > 0) {
            --depth;
            lo = pending[depth].fLo;
            hi = pending[depth].fHi;
        } else {
            break;
        }
    }
}

} // namespace corv::internal
