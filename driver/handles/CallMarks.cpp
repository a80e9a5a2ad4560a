// The marks of a statement's calls for a cancel from another thread.
#include "driver/handles/CallMarks.h"

bool CallMarks::Cancel() {
    if (!fInCall.load(std::memory_order_acquire))
        return false;
    fCancelRequest->store(true);
    return true;
}
