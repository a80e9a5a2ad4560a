// The server protocol: the text of every request the driver sends and the typed readings of the replies' headers.
// Every command word and header name of the protocol is written here once; nothing here knows a handle or an ODBC
// state. The status bytes of its value streams are in driver/convert/ValueStatus.h, below, where the parameters and
// the result cache reach them too.
#pragma once

#include "corvel/text/VString.h"

#include <cstdint>
#include <deque>
#include <vector>

/// The requests: each answers its text from the command to its last header line, lines separated by CR LF. The
/// channel adds the request ID before it and CR LF CR LF after it. Numbers are written in decimal, texts of
/// statements in the Base64 of their UTF-8.
namespace ServerRequest {

/// "LOGIN" with the user's name and password in Base64 and the protocol's version.
corv::VString Login(const corv::VString& userName, const corv::VString& password);
/// The goodbyes that end a session, in the order they are sent: "LOGOUT", then "QUIT".
std::vector<corv::VString> Goodbyes();
/// "PREPARE-STATEMENT" of a statement text, asking for its parameters' description when it has markers.
corv::VString Prepare(const corv::VString& statement, bool describeParameters);
/// "EXECUTE-STATEMENT" of a statement text, its rows sent as they are released, its first page of
/// `firstPageSize` rows (the data source's text) and, when `imageFormats` is not empty, the image formats the
/// driver prefers.
corv::VString Execute(const corv::VString& statement, const corv::VString& firstPageSize,
                      const corv::VString& imageFormats);
/// Appends the server type names of the parameters sent with a prepare or an execute; nothing when there are none.
void AppendParameterTypes(corv::VString& request, const std::vector<corv::VString>& typeNames);

/// The statements of the connection's own that end or begin its transaction.
enum ETransactionStatement { eStartTransaction, eCommit, eRollback };
/// "EXECUTE-STATEMENT" of a transaction statement ("START TRANSACTION", "COMMIT" or "ROLLBACK").
corv::VString Transaction(ETransactionStatement statement);

/// "FETCH-RESULT" of the rows `firstRow` ... `lastRow` (0-based) of a result of a server statement.
corv::VString FetchPage(int64_t statementID, int64_t commandIndex, int64_t firstRow, int64_t lastRow);
/// "CLOSE-STATEMENT" of a server statement.
corv::VString CloseStatement(int64_t statementID);
/// "BULK-MODIFY" of `rowCount` rows of a result of a server statement (the key "ROW-COUNT " has its blank before
/// the colon).
corv::VString BulkModify(int32_t statementID, int32_t commandIndex, int32_t rowCount);

} // namespace ServerRequest

/// One list of a result description: the blank-separated tokens of one header line, taken from the front result
/// by result. An absent or empty line gives an empty list.
class ReplyList {
public:
    ReplyList() = default;
    explicit ReplyList(std::deque<corv::VString> tokens) : fTokens(std::move(tokens)) {}

    /// The first token not yet taken, or null when none is left.
    const corv::VString* First() const { return fTokens.empty() ? nullptr : &fTokens.front(); }
    /// Takes the first token; nothing when none is left.
    void Pop() {
        if (!fTokens.empty())
            fTokens.pop_front();
    }
    /// Whether a token is left.
    bool HasTokens() const { return !fTokens.empty(); }
    /// The tokens not yet taken, in order.
    const std::deque<corv::VString>& GetTokens() const { return fTokens; }
    void Append(const corv::VString& token) { fTokens.push_back(token); }
    void Clear() { fTokens.clear(); }

private:
    std::deque<corv::VString> fTokens;
};

/// One result as its description gives it, taken from the fronts of a ResultDescription's lists.
struct DescribedResult {
    /// What the description held.
    enum EFault {
        eSound,
        /// No result is left to describe.
        eNoResult,
        /// Some of the five lists a result needs hold no token: nothing sure is known of it.
        ePartial,
        /// The row count is no number, negative or beyond 32 bits.
        eBadRowCount,
        /// Fewer column types than columns: the columns before the first without a type are given.
        eFewerColumnTypes,
        /// The column count is no number, negative, beyond a SQLSMALLINT, or, for the last result described, fewer
        /// than the column types left.
        eBadColumnCount,
    };
    /// One column: its server type name, its name (the alias without the quotes around it; empty when none is
    /// given), whether it can be updated, and whether it may hold NULL.
    struct Column {
        corv::VString fTypeName;
        corv::VString fName;
        bool fUpdatable = false;
        bool fNullable = true;
    };

    EFault fFault = eSound;
    /// The column count as the server gives it (0 when it is no count the result can have).
    int16_t fColumnCount = 0;
    /// Whether any column of this result or of the later ones can be updated.
    bool fAnyUpdatable = false;
    /// Whether the description gives a row count: without one, no result follows this one.
    bool fHasRowCount = false;
    int32_t fRowCount = 0;
    /// The result is an update count (one column, a kind "Update-Count..."): the count follows on the stream.
    bool fUpdateCount = false;
    std::vector<Column> fColumns;
};

/// The description of the results of a prepared or executed text, as its reply's header gives it: for each result in
/// turn, its kind ("Row-Set" or "Update-Count..."), its row count (an execution's), its column count, and then, one
/// per column, the columns' server types, aliases and updateability ("Y" or "N"); a preparation's also the
/// parameters' server types. The server says nothing of a column's nullability: its columns may all hold NULL, and
/// only a result the driver describes itself lists the nullability of its columns ("Y" or "N"). The lists are read
/// result by result (the statement takes tokens from their fronts as it moves from one result to the next).
struct ResultDescription {
    /// What a reply describes besides its results: an execution its row counts, a preparation its parameters.
    enum EKind { ePrepared, eExecuted };

    ReplyList fResultTypes;
    ReplyList fRowCounts;
    ReplyList fColumnCounts;
    ReplyList fColumnTypes;
    ReplyList fColumnAliases;
    ReplyList fColumnUpdateability;
    ReplyList fColumnNullability;
    ReplyList fParameterTypes;

    /// The lists of a reply's header.
    static ResultDescription Read(const corv::VString& header, EKind kind);
    /// The description of one result made by the driver itself: a row set of no row whose columns have the names
    /// and server type names given and are not updatable; those that `noNulls` marks (true at their index) never hold
    /// NULL, the others (and those beyond its end) may.
    static ResultDescription Local(const std::vector<corv::VString>& names, const std::vector<corv::VString>& types,
                                   const std::vector<bool>& noNulls);

    /// How many of the five lists every result needs (kinds, column counts, column types, aliases, updateability)
    /// hold a token: 5 for a result described whole, 0 when no result is left.
    int CountResultLists() const;
    /// Takes the next result's description from the lists. A result described in part only takes nothing; one whose
    /// column count or row count is no count takes nothing but its column count; a column without a type ends the
    /// reading there. The columns of the last column count are all the column types left. A column of no nullability
    /// listed may hold NULL.
    DescribedResult TakeResult();
    /// Whether a result kind names an update count: it begins with "Update-Count", compared linguistically without
    /// regard to case (ReplyCarriesUpdateCount compares the kind of a transaction statement's reply in ASCII; each
    /// reads as it always has).
    static bool IsUpdateCount(const corv::VString& resultType);
    /// Whether a column's updateability says it can be updated.
    static bool IsUpdatable(const corv::VString& updateability);
    void Clear();
};

/// The header of the reply to an execution, read: its results, the server's statement, and the rows of the first
/// page that follow the header.
struct ExecuteReply {
    /// What makes a reply no true description of its result.
    enum EFault {
        eSound,
        /// The first result's row count is missing, no number, negative or beyond 32 bits.
        eBadRowCount,
        /// The rows sent are no number, negative, or more than the result holds.
        eBadFirstPage,
    };

    ResultDescription fDescription;
    /// The server's statement that keeps the result (0: none).
    int32_t fStatementID = 0;
    /// The rows of the first page that follow the header.
    int64_t fRowsSent = 0;
    EFault fFault = eSound;

    static ExecuteReply Read(const corv::VString& header);
};

/// The header of the reply to "FETCH-RESULT": whether the page holds the rows asked for. A header that does not say
/// how many rows it sent is taken to send those asked for.
bool PageReplyHolds(const corv::VString& header, int64_t rowsAsked);

/// Whether the reply to a statement of the connection's own ("START TRANSACTION", "COMMIT", "ROLLBACK") carries an
/// update count after its header: its first result kind begins with "Update-Count", ASCII letters compared without
/// regard to case.
bool ReplyCarriesUpdateCount(const corv::VString& header);

/// The server's refusal of a request: its code and text.
struct ServerError {
    /// The number of the header "Error-Code" (0 when there is none).
    int32_t fCode = 0;
    /// What follows "Error-Description:"; without that line, the whole header.
    corv::VString fText;

    static ServerError Read(const corv::VString& header);
};
