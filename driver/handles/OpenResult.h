// The statement's open result on the server: the server's statement, the result the cursor is on, its update counts
// and what the last reply told of the results still to come.
#pragma once

#include "driver/ODBCHeaders.h"
#include "driver/wire/ServerProtocol.h"

#include <cstdint>
#include <deque>

/// The server side of a statement's current result. The rows themselves are the cursor's.
struct OpenResult {
    /// Forgets the result: no server statement, no cursor, no counts, nothing described.
    void Close();
    /// No update count is known for the current result.
    void ForgetUpdateCount() {
        fUpdateCount = 0;
        fUpdateCountKnown = false;
    }
    void SetUpdateCount(SQLLEN count) {
        fUpdateCount = count;
        fUpdateCountKnown = true;
    }
    /// Takes the next of the later update counts as the current one; false when none is left.
    bool TakeLaterUpdateCount();

    /// The server's statement that keeps the cursor, 0 for none.
    int32_t fServerStatementID = 0;
    bool fCursorOpen = false;
    /// The statement was executed (or a catalog function made its result) and its cursor was not closed since: what
    /// a fetch needs.
    bool fExecuted = false;
    /// The index of the current result among the text's results, -1 before the first.
    int32_t fCommandIndex = -1;
    bool fUpdatable = false;
    SQLLEN fUpdateCount = 0;
    bool fUpdateCountKnown = false;
    /// The counts of the later update-count results, read after the first result's bytes.
    std::deque<int64_t> fLaterUpdateCounts;
    /// What the last reply told of the text's results (and, after a preparation, of its parameters), taken result by
    /// result.
    ResultDescription fDescription;
};
