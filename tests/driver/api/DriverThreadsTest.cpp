// One connection from two threads through the iODBC driver manager, as a client that runs each query on a worker
// thread calls it: a table of two-thread sequences (the end of a transaction against the free of an open statement,
// two statements executing and fetching, a cancel against an execution, the free of a statement against a fetch on
// another), each two hundred rounds started together, every row read compared with what was stored, and the
// connection serving a statement in step after each.
#include "StatementTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver_test {
namespace {

/// The rows of the table r: k from 1 to kRows, t "row <k>" and as many "ü" as k modulo 7.
constexpr int kRows = 60;
/// The rounds of each sequence.
constexpr int kRounds = 200;

std::string StoredText(int k) {
    std::string text = "row " + std::to_string(k) + " ";
    for (int i = 0; i < k % 7; ++i)
        text += "\xC3\xBC";
    return text;
}

/// The newest of the states (newest first, joined by blanks) is the refusal of a call on a statement whose cursor
/// another thread closed: a fetch's function sequence error, as the driver (HY010) or the driver manager (its S1010)
/// reports it, or SQLGetData's invalid cursor state (24000).
bool IsOfAClosedCursor(const std::wstring& states) {
    const std::wstring newest = states.substr(0, 5);
    return newest == L"HY010" || newest == L"S1010" || newest == L"24000";
}

/// Spins `steps` short whiles, so that a step of one thread lands later and later within the other's.
void Dawdle(int steps) {
    std::atomic<int64_t> spin{0};
    for (int64_t i = 0; i < int64_t(steps) * 20000; ++i)
        spin.fetch_add(1, std::memory_order_relaxed);
}

/// Two threads that run their steps round by round, each round started together.
class Rounds {
public:
    /// Runs `first(round)` on one thread and `second(round)` on another for every round of `rounds`.
    static void SideBySide(int rounds, const std::function<void(int)>& first, const std::function<void(int)>& second) {
        Rounds start;
        std::thread other([&] {
            for (int round = 0; round < rounds; ++round) {
                start.Meet(round);
                second(round);
            }
        });
        for (int round = 0; round < rounds; ++round) {
            start.Meet(round);
            first(round);
        }
        other.join();
    }

private:
    /// Waits until both threads reached the round.
    void Meet(int round) {
        std::unique_lock<std::mutex> lock(fMutex);
        if (++fArrived[round % 2] == 2) {
            fArrived[round % 2] = 0;
            fReleased = round;
            fMet.notify_all();
            return;
        }
        fMet.wait(lock, [&] { return fReleased >= round; });
    }

    std::mutex fMutex;
    std::condition_variable fMet;
    int fArrived[2] = {0, 0};
    int fReleased = -1;
};

class DriverThreadsTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // Small pages: a fetch asks for the rows beyond them in requests of its own, between the other thread's.
        Connect("DefaultPageSize = 4\n");
        std::string insert = "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                             std::to_string(kRows) + ") insert into r select i, 'row ' || i || ' ' || " +
                             "substr('\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC', 1, i % 7) from n";
        ServerSql("create table r (k INTEGER PRIMARY KEY, t TEXT)");
        ServerSql(insert);
        ASSERT_EQ(ServerRows("select t from r where k = 13")[0][0].GetString(), StoredText(13));
    }

    /// What a statement answered and read: its code, its states (newest first), the rows fetched.
    struct Outcome {
        SQLRETURN fCode = SQL_SUCCESS;
        std::wstring fStates;
        std::vector<int> fKeys;
    };

    /// The next row of a statement, k and t read with SQLGetData and compared with what was stored; its key into
    /// `outcome`. False when the fetch or a read did not deliver (its code and states in `outcome`).
    bool FetchRow(SQLHSTMT statement, Outcome& outcome) {
        const auto delivered = [&](SQLRETURN code) {
            outcome.fCode = code;
            if (code == SQL_ERROR)
                outcome.fStates = StatementStates(statement);
            return code == SQL_SUCCESS;
        };
        if (!delivered(SQLFetch(statement)))
            return false;
        SQLINTEGER k = 0;
        SQLLEN kLength = 0;
        SQLWCHAR t[64] = {};
        SQLLEN tLength = 0;
        if (!delivered(SQLGetData(statement, 1, SQL_C_LONG, &k, 0, &kLength)) ||
            !delivered(SQLGetData(statement, 2, SQL_C_WCHAR, t, sizeof t, &tLength)))
            return false;
        EXPECT_EQ(kLength, SQLLEN(sizeof k));
        EXPECT_EQ(std::wstring(t), Wide(StoredText(k))) << "k = " << k;
        EXPECT_EQ(tLength, SQLLEN(Wide(StoredText(k)).size() * sizeof(SQLWCHAR)));
        outcome.fKeys.push_back(k);
        return true;
    }

    /// Executes the text on the statement and fetches every row.
    Outcome Query(SQLHSTMT statement, const std::string& sql) {
        Outcome outcome;
        outcome.fCode = ExecDirect(sql, statement);
        if (outcome.fCode != SQL_SUCCESS) {
            outcome.fStates = StatementStates(statement);
            return outcome;
        }
        while (FetchRow(statement, outcome)) {
        }
        if (outcome.fCode == SQL_NO_DATA)
            outcome.fCode = SQL_SUCCESS;
        return outcome;
    }

    /// The keys from `first` to `last`.
    static std::vector<int> Keys(int first, int last) {
        std::vector<int> keys;
        for (int k = first; k <= last; ++k)
            keys.push_back(k);
        return keys;
    }

    /// The connection's states through the driver manager, newest first, joined by blanks.
    std::wstring ConnectionStates() {
        std::wstring states;
        for (const Diagnostic& record : ReadDiagnostics(&::SQLGetDiagRecW, SQL_HANDLE_DBC, fDbc))
            states += (states.empty() ? L"" : L" ") + record.fState;
        return states;
    }

    /// A new statement of the connection.
    SQLHSTMT NewStatement() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &statement), SQL_SUCCESS);
        return statement;
    }

    /// The connection serves a statement in step: a query whose rows are all read and compared.
    void ExpectInStep() {
        ASSERT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
        const Outcome whole = Query(fStatement, "SELECT k, t FROM r ORDER BY k");
        EXPECT_EQ(whole.fCode, SQL_SUCCESS) << UTF8(whole.fStates);
        EXPECT_EQ(whole.fKeys, Keys(1, kRows));
        EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS);
    }
};

TEST_F(DriverThreadsTest, TwoThreadsOnOneConnectionEachEndRightAndReadWhatWasStored) {
    struct Sequence {
        const char* fName;
        std::function<void(int)> fFirst;
        std::function<void(int)> fSecond;
        /// SQL_ATTR_AUTOCOMMIT off while the sequence runs: the statements form one transaction.
        bool fManualCommit = false;
    };
    // A client's callback ends the transaction while another frees the statement it has just read from: the end
    // closes the open cursors of the connection (of each statement in autocommit mode, before its own rollback in
    // manual-commit mode), the free destroys one of them.
    const auto readAndFree = [&](int round) {
        SQLHSTMT statement = NewStatement();
        const int k = 1 + round % kRows;
        Outcome outcome;
        outcome.fCode = ExecDirect("SELECT k, t FROM r WHERE k >= " + std::to_string(k) + " ORDER BY k", statement);
        EXPECT_EQ(outcome.fCode, SQL_SUCCESS) << UTF8(StatementStates(statement));
        // The end may come before the fetch or the reads, after which the driver manager takes the statement
        // for prepared (the driver closes the cursor of a rollback): no row.
        if (outcome.fCode == SQL_SUCCESS && !FetchRow(statement, outcome)) {
            EXPECT_EQ(outcome.fCode, SQL_ERROR);
            EXPECT_TRUE(IsOfAClosedCursor(outcome.fStates)) << UTF8(outcome.fStates);
        } else if (outcome.fCode == SQL_SUCCESS) {
            EXPECT_EQ(outcome.fKeys, std::vector<int>{k});
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    };
    const auto endTransaction = [&](int round) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, round % 2 == 0 ? SQL_ROLLBACK : SQL_COMMIT), SQL_SUCCESS)
            << UTF8(ConnectionStates());
    };
    const Sequence sequences[] = {
        {"the end of a transaction against the free of an open statement", readAndFree, endTransaction},
        {"the end of a transaction against the free of an open statement, in manual-commit mode", readAndFree,
         endTransaction, true},
        // Each thread with a statement of its own, alloc, execute, fetch (the rows beyond the first page asked for
        // between the other's requests), read, free: each reads its own rows.
        {"two statements executing and fetching",
         [&](int round) {
             SQLHSTMT statement = NewStatement();
             const int k = 1 + (2 * round) % (kRows - 8);
             const Outcome outcome = Query(statement, "SELECT k, t FROM r WHERE k BETWEEN " + std::to_string(k) +
                                                          " AND " + std::to_string(k + 8) + " ORDER BY k");
             EXPECT_EQ(outcome.fCode, SQL_SUCCESS) << UTF8(outcome.fStates);
             EXPECT_EQ(outcome.fKeys, Keys(k, k + 8));
             EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
         },
         [&](int round) {
             SQLHSTMT statement = NewStatement();
             const int k = 1 + round % kRows;
             const Outcome outcome = Query(statement, "SELECT k, t FROM r WHERE k = " + std::to_string(k));
             EXPECT_EQ(outcome.fCode, SQL_SUCCESS) << UTF8(outcome.fStates);
             EXPECT_EQ(outcome.fKeys, std::vector<int>{k});
             EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
         }},
        // A cancel from another thread lands during a call (that call fails with HY008) or between two (it closes
        // the cursor: the next fetch or read is refused); the rows read are those stored, and the next round runs.
        {"a cancel against an execution",
         [&](int round) {
             const int k = 1 + round % (kRows - 8);
             const Outcome outcome = Query(fStatement, "SELECT k, t FROM r WHERE k BETWEEN " + std::to_string(k) +
                                                           " AND " + std::to_string(k + 8) + " ORDER BY k");
             if (outcome.fCode == SQL_SUCCESS) {
                 EXPECT_EQ(outcome.fKeys, Keys(k, k + 8));
             } else {
                 EXPECT_EQ(outcome.fCode, SQL_ERROR);
                 EXPECT_TRUE(outcome.fStates.substr(0, 5) == L"HY008" || IsOfAClosedCursor(outcome.fStates))
                     << UTF8(outcome.fStates);
                 const std::vector<int> whole = Keys(k, k + 8);
                 EXPECT_EQ(outcome.fKeys, std::vector<int>(whole.begin(), whole.begin() + outcome.fKeys.size()));
             }
             EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
         },
         [&](int round) {
             // Later and later within the other thread's round: during its execution, its fetches, between them.
             Dawdle(round % 10);
             EXPECT_EQ(SQLCancel(fStatement), SQL_SUCCESS);
         }},
        // One thread reads a long result row by row, its pages asked for as it goes, while the other makes, runs
        // and frees statements of the same connection, their cursors open as they are freed.
        {"the free of a statement against a fetch on another",
         [&](int round) {
             if (round % kRows == 0) {
                 EXPECT_EQ(SQLFreeStmt(fStatement, SQL_CLOSE), SQL_SUCCESS) << UTF8(StatementStates());
                 EXPECT_EQ(ExecDirect("SELECT k, t FROM r ORDER BY k"), SQL_SUCCESS) << UTF8(StatementStates());
             }
             Outcome outcome;
             EXPECT_TRUE(FetchRow(fStatement, outcome)) << UTF8(outcome.fStates);
             EXPECT_EQ(outcome.fKeys, std::vector<int>{1 + round % kRows});
         },
         [&](int round) {
             SQLHSTMT statement = NewStatement();
             const int k = 1 + (3 * round) % kRows;
             EXPECT_EQ(ExecDirect("SELECT k, t FROM r WHERE k >= " + std::to_string(k) + " ORDER BY k", statement),
                       SQL_SUCCESS)
                 << UTF8(StatementStates(statement));
             Outcome outcome;
             EXPECT_TRUE(FetchRow(statement, outcome)) << UTF8(outcome.fStates);
             EXPECT_EQ(outcome.fKeys, std::vector<int>{k});
             EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
         }},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.fName);
        if (sequence.fManualCommit) {
            ASSERT_EQ(SQLSetConnectAttrW(fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS)
                << UTF8(ConnectionStates());
        }
        Rounds::SideBySide(kRounds, sequence.fFirst, sequence.fSecond);
        if (sequence.fManualCommit) {
            ASSERT_EQ(SQLSetConnectAttrW(fDbc, SQL_ATTR_AUTOCOMMIT, AsPointer(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS)
                << UTF8(ConnectionStates());
        }
        ASSERT_NO_FATAL_FAILURE(ExpectInStep());
    }
}

} // namespace
} // namespace driver_test
