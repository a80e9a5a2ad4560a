// The marks of a statement's calls for a cancel from another thread.
#include "driver/wire/CallMarks.h"

bool CallMarks::Cancel() {
    int32_t expected = kInCall;
    return fWord.compare_exchange_strong(expected, kCancelled, std::memory_order_acq_rel) || expected == kCancelled;
}
