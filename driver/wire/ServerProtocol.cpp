// The server protocol: the text of every request the driver sends and the typed readings of the replies' headers.
#include "driver/wire/ServerProtocol.h"

#include "driver/convert/StringUtils.h"
#include "driver/wire/ReplyHeader.h"

#include <memory>
#include <string>
#include <utility>

using corv::VString;

namespace {

// The CR LF goes before the line, so a request never ends in a line break and the caller can
// append a value straight after a name.
void AppendLine(VString& request, const char* line) {
    request.AppendCString("\r\n");
    request.AppendCString(line);
}

// The name brings its own colon and blank: "STATEMENT-ID: " with 7 gives the line "STATEMENT-ID:
// 7".
void AppendNumberLine(VString& request, const char* name, int64_t number) {
    AppendLine(request, name);
    request.AppendCString(std::to_string(number).c_str());
}

/// The command and the line of a statement text in Base64.
VString StatementRequest(const char* command, const VString& statement) {
    VString request(command);
    VString base64;
    // Requests are split into lines by CR LF, so a line break inside the statement would otherwise
    // read as the start of another header line.
    StringUtils::B64Encode(statement, base64);
    AppendLine(request, "STATEMENT-BASE64: ");
    request.AppendString(base64);
    return request;
}

/// The tokens of a header line, or an empty list.
ReplyList ReadList(const char* name, const VString& header) {
    // Null stands for a line without a list; it becomes an empty ReplyList, so callers test
    // HasTokens or First and never see the null.
    std::unique_ptr<std::vector<VString>> tokens = ReplyHeaderLines::CreateStringVector(VString(name), header);
    if (tokens == nullptr)
        return ReplyList();
    // The tokens are moved, not copied, into a deque because ReplyList takes them from the front;
    // the vector is dropped on return.
    return ReplyList(
        std::deque<VString>(std::make_move_iterator(tokens->begin()), std::make_move_iterator(tokens->end())));
}

constexpr char kOutputMode[] = "OUTPUT-MODE: RELEASE";

} // namespace

// ---- Requests --------------------------------------------------------------------------------------------------

namespace ServerRequest {

VString Login(const VString& userName, const VString& password) {
    VString user;
    VString secret;
    StringUtils::B64Encode(userName, user);
    StringUtils::B64Encode(password, secret);
    VString request("LOGIN");
    AppendLine(request, "REPLY-WITH-BASE64-TEXT: Y");
    AppendLine(request, "USER-NAME-BASE64: ");
    request.AppendString(user);
    AppendLine(request, "USER-PASSWORD-BASE64: ");
    request.AppendString(secret);
    AppendLine(request, "PROTOCOL-VERSION: 0.1a");
    return request;
}

std::vector<VString> Goodbyes() { return {VString("LOGOUT"), VString("QUIT")}; }

// Builds the text itself instead of through StatementRequest because the describe-parameters line
// has to stand between the command and the statement.
VString Prepare(const VString& statement, bool describeParameters) {
    VString request("PREPARE-STATEMENT");
    if (describeParameters)
        AppendLine(request, "describe-parameters:Y");
    VString base64;
    StringUtils::B64Encode(statement, base64);
    AppendLine(request, "STATEMENT-BASE64: ");
    request.AppendString(base64);
    return request;
}

VString Execute(const VString& statement, const VString& firstPageSize, const VString& imageFormats) {
    VString request = StatementRequest("EXECUTE-STATEMENT", statement);
    AppendLine(request, kOutputMode);
    AppendLine(request, "FIRST-PAGE-SIZE: ");
    request.AppendString(firstPageSize);
    // Without preferred formats the whole line is left out rather than sent with an empty value.
    if (!imageFormats.IsEmpty()) {
        AppendLine(request, "PREFERRED-IMAGE-TYPES: ");
        request.AppendString(imageFormats);
    }
    return request;
}

// Works on a finished Prepare or Execute text, which is still open at its end. The name has no
// trailing blank because each type brings one: INT and TEXT give "PARAMETER-TYPES: INT TEXT".
void AppendParameterTypes(VString& request, const std::vector<VString>& typeNames) {
    if (typeNames.empty())
        return;
    AppendLine(request, "PARAMETER-TYPES:");
    for (const VString& name : typeNames) {
        request.AppendCString(" ");
        request.AppendString(name);
    }
}

// The text travels like any other statement, in Base64 under EXECUTE-STATEMENT, but without a
// first page size. Any value other than the first two enumerators gives ROLLBACK.
VString Transaction(ETransactionStatement statement) {
    const char* text = statement == eStartTransaction ? "START TRANSACTION"
                       : statement == eCommit         ? "COMMIT"
                                                      : "ROLLBACK";
    VString request = StatementRequest("EXECUTE-STATEMENT", VString(text));
    AppendLine(request, kOutputMode);
    return request;
}

VString FetchPage(int64_t statementID, int64_t commandIndex, int64_t firstRow, int64_t lastRow) {
    VString request("FETCH-RESULT");
    AppendNumberLine(request, "STATEMENT-ID: ", statementID);
    AppendNumberLine(request, "COMMAND-INDEX: ", commandIndex);
    AppendNumberLine(request, "FIRST-ROW-INDEX: ", firstRow);
    AppendNumberLine(request, "LAST-ROW-INDEX: ", lastRow);
    AppendLine(request, kOutputMode);
    return request;
}

VString CloseStatement(int64_t statementID) {
    VString request("CLOSE-STATEMENT");
    AppendNumberLine(request, "STATEMENT-ID: ", statementID);
    return request;
}

VString BulkModify(int32_t statementID, int32_t commandIndex, int32_t rowCount) {
    VString request("BULK-MODIFY");
    AppendNumberLine(request, "STATEMENT-ID: ", statementID);
    AppendNumberLine(request, "COMMAND-INDEX: ", commandIndex);
    AppendNumberLine(request, "ROW-COUNT : ", rowCount);
    return request;
}

} // namespace ServerRequest

// ---- Result descriptions ---------------------------------------------------------------------------------------

ResultDescription ResultDescription::Read(const VString& header, EKind kind) {
    // The kind decides which one extra list is read; the other stays empty. A prepared description
    // therefore has no row counts, and TakeResult leaves fHasRowCount false for it. The
    // nullability list is never filled here.
    ResultDescription description;
    if (kind == eExecuted)
        description.fRowCounts = ReadList("Row-Count", header);
    else
        description.fParameterTypes = ReadList("Parameter-Types", header);
    description.fColumnTypes = ReadList("Column-Types", header);
    description.fColumnCounts = ReadList("Column-Count", header);
    description.fColumnAliases = ReadList("Column-Aliases", header);
    description.fColumnUpdateability = ReadList("Column-Updateability", header);
    description.fResultTypes = ReadList("Result-Type", header);
    return description;
}

// Fills the same lists a server reply would, so TakeResult reads a local result by the same path.
// At least one column is needed: with none, only the kind and the column count hold tokens and
// TakeResult answers ePartial.
ResultDescription ResultDescription::Local(const std::vector<VString>& names, const std::vector<VString>& types,
                                           const std::vector<bool>& noNulls) {
    ResultDescription description;
    for (size_t i = 0; i < names.size() && i < types.size(); ++i) {
        description.fColumnAliases.Append(names[i]);
        description.fColumnTypes.Append(types[i]);
        description.fColumnUpdateability.Append(VString("N"));
        // The sense turns round here: a true in noNulls becomes "N", not nullable. Three columns
        // with noNulls {true} give N, Y, Y.
        description.fColumnNullability.Append(VString(i < noNulls.size() && noNulls[i] ? "N" : "Y"));
    }
    description.fResultTypes.Append(VString("Row-Set"));
    // Uses the same shorter length as the loop, so the count matches the types appended;
    // TakeResult checks one against the other.
    description.fColumnCounts.Append(VString(std::to_string(std::min(names.size(), types.size())).c_str()));
    description.fRowCounts.Append(VString("0"));
    return description;
}

// Row counts, nullability and parameter types are not counted, since a complete description may
// lack them.
int ResultDescription::CountResultLists() const {
    return int(fColumnCounts.HasTokens()) + int(fColumnTypes.HasTokens()) + int(fColumnAliases.HasTokens()) +
           int(fResultTypes.HasTokens()) + int(fColumnUpdateability.HasTokens());
}

DescribedResult ResultDescription::TakeResult() {
    DescribedResult result;
    // Both early returns below leave the lists untouched, so calling again gives the same answer.
    const int lists = CountResultLists();
    if (lists == 0) {
        result.fFault = DescribedResult::eNoResult;
        return result;
    }
    if (lists < 5) {
        result.fFault = DescribedResult::ePartial;
        return result;
    }
    // The last column count gives the columns of every column type left (an update count's among them).
    int64_t columns = 0;
    // Must be asked before the Pop below, while this result's own count is still in the list.
    const bool lastCount = fColumnCounts.GetTokens().size() == 1;
    const bool countRead = ReplyHeaderLines::ReadNumber(fColumnCounts.First(), columns);
    fColumnCounts.Pop();
    // The range check makes the cast to int16_t lossless, and the negative test comes before the
    // unsigned comparison, where a negative would turn huge. For the last result, a count of 2
    // with 3 types left fails here; a count of 4 passes and ends below as eFewerColumnTypes.
    // Earlier results skip that comparison because later ones own some of the types left.
    if (!countRead || columns < 0 || columns > INT16_MAX ||
        (lastCount && uint64_t(columns) < fColumnTypes.GetTokens().size())) {
        result.fFault = DescribedResult::eBadColumnCount;
        return result;
    }
    result.fColumnCount = int16_t(columns);
    // Has to run before the columns are taken, as it looks at every token still in the list.
    for (const VString& updateability : fColumnUpdateability.GetTokens()) {
        if (IsUpdatable(updateability))
            result.fAnyUpdatable = true;
    }
    int64_t rows = 0;
    // A missing row count is no fault; one that is present must fit int32_t.
    if (fRowCounts.First() != nullptr) {
        if (!ReplyHeaderLines::ReadNumber(fRowCounts.First(), rows) || rows < 0 || rows > INT32_MAX) {
            result.fFault = DescribedResult::eBadRowCount;
            return result;
        }
        result.fHasRowCount = true;
        result.fRowCount = int32_t(rows);
    }
    fRowCounts.Pop();

    const VString* kind = fResultTypes.First();
    // Both conditions are needed: an update count kind with any other column count is read as
    // ordinary columns below.
    if (result.fColumnCount == 1 && kind != nullptr && IsUpdateCount(*kind)) {
        // No columns: the count follows on the stream.
        result.fUpdateCount = true;
        // The update count still occupies one token in each per-column list. With counts "1 2" and
        // types "INT INT TEXT", dropping the first INT leaves INT TEXT for the row set that
        // follows.
        fColumnTypes.Pop();
        fColumnAliases.Pop();
        fColumnUpdateability.Pop();
        fColumnNullability.Pop();
        fResultTypes.Pop();
        return result;
    }
    for (int16_t i = 1; i <= result.fColumnCount; ++i) {
        const VString* typeName = fColumnTypes.First();
        // The kind is not taken on this way out, so with the types used up the next call answers
        // ePartial.
        if (typeName == nullptr) {
            result.fFault = DescribedResult::eFewerColumnTypes;
            return result;
        }
        DescribedResult::Column column;
        // Copied before the Pop, because typeName points into the list's front token.
        column.fTypeName = *typeName;
        fColumnTypes.Pop();
        if (const VString* alias = fColumnAliases.First()) {
            column.fName = *alias;
            const corv::UniChar opening = alias->GetLength() > 0 ? alias->GetUniChar(1) : 0;
            // The opening character alone decides, and the last character goes with it. Positions
            // count from 1: [Name] has length 6, so 4 characters from position 2 give Name. A pair
            // of quotes with nothing between gives an empty name.
            if (opening == '"' || opening == '\'' || opening == '[' || opening == '`') {
                const int32_t kept = alias->GetLength() >= 2 ? alias->GetLength() - 2 : 0;
                VString inner;
                if (kept > 0)
                    alias->GetSubString(2, kept, inner);
                column.fName = inner;
            }
        }
        fColumnAliases.Pop();
        const VString* updateability = fColumnUpdateability.First();
        column.fUpdatable = updateability != nullptr && IsUpdatable(*updateability);
        fColumnUpdateability.Pop();
        const VString* nullability = fColumnNullability.First();
        column.fNullable = nullability == nullptr || !nullability->EqualToString(VString("N"), false);
        fColumnNullability.Pop();
        result.fColumns.push_back(std::move(column));
    }
    // Taken once per result, after its columns, so the kinds stay in step with the column counts.
    fResultTypes.Pop();
    return result;
}

bool ResultDescription::IsUpdateCount(const VString& resultType) {
    // Find counts positions from 1, so 1 means the kind begins with the words; FindNoCase in
    // ReplyCarriesUpdateCount counts from 0.
    return resultType.Find(VString("Update-Count"), 1, false) == 1;
}

bool ResultDescription::IsUpdatable(const VString& updateability) {
    return updateability.EqualToString(VString("Y"), false);
}

void ResultDescription::Clear() { *this = ResultDescription(); }

// ---- Replies ---------------------------------------------------------------------------------------------------

ExecuteReply ExecuteReply::Read(const VString& header) {
    ExecuteReply reply;
    reply.fDescription = ResultDescription::Read(header, ResultDescription::eExecuted);
    reply.fStatementID = ReplyHeaderLines::GetLong(VString("Statement-ID"), header);
    // A reply that says nothing true of its result is not taken for one.
    int64_t rows = 0;
    const ReplyList sent = ReadList("Row-Count-Sent", header);
    // The row count is only looked at, not taken, so TakeResult still finds it for the first
    // result.
    if (!ReplyHeaderLines::ReadNumber(reply.fDescription.fRowCounts.First(), rows) || rows < 0 || rows > INT32_MAX)
        reply.fFault = eBadRowCount;
    else if (sent.HasTokens() && (!ReplyHeaderLines::ReadNumber(sent.First(), reply.fRowsSent) || reply.fRowsSent < 0 ||
                                  reply.fRowsSent > rows))
        reply.fFault = eBadFirstPage;
    // The check may already have stored a refused number: 25 rows sent of a result of 10 leaves 25
    // in fRowsSent, which must not be used as a page size.
    if (reply.fFault != eSound)
        reply.fRowsSent = 0;
    return reply;
}

bool PageReplyHolds(const VString& header, int64_t rowsAsked) {
    const ReplyList sentList = ReadList("Row-Count-Sent", header);
    int64_t sent = 0;
    // The match must be exact: with 100 rows asked for, a reply that says 50 does not hold.
    return !sentList.HasTokens() || (ReplyHeaderLines::ReadNumber(sentList.First(), sent) && sent == rowsAsked);
}

bool ReplyCarriesUpdateCount(const VString& header) {
    const ReplyList kinds = ReadList("Result-Type", header);
    // Looks at the first kind only; a header without kinds answers false.
    return kinds.HasTokens() && ReplyHeaderLines::FindNoCase(*kinds.First(), VString("Update-Count")) == 0;
}

ServerError ServerError::Read(const VString& header) {
    ServerError error;
    ReplyHeaderLines::GetErrorText(header, error.fText);
    error.fCode = ReplyHeaderLines::GetLong(VString("Error-Code"), header);
    return error;
}
