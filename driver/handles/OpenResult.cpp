// The statement's open result on the server.
#include "driver/handles/OpenResult.h"

// Puts a statement's result state back to its start, and moves the queued update counts, front
// first, into the current one until none is left.
void OpenResult::Close() {
    fServerStatementID = 0;
    fCursorOpen = false;
    fExecuted = false;
    fCommandIndex = -1;
    fUpdatable = false;
    ForgetUpdateCount();
    fLaterUpdateCounts.clear();
    fDescription.Clear();
}

bool OpenResult::TakeLaterUpdateCount() {
    if (fLaterUpdateCounts.empty())
        return false;
    SetUpdateCount(static_cast<SQLLEN>(fLaterUpdateCounts.front()));
    fLaterUpdateCounts.pop_front();
    return true;
}
