// One diagnostic record of a handle.
#include "driver/handles/CDiagRec.h"

#include "driver/convert/StringUtils.h"

#include <algorithm>
#include <cwchar>

CDiagRec::CDiagRec(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t rowNumber,
                   int32_t columnNumber)
    : fCode(code), fNativeError(nativeError), fRowNumber(rowNumber), fColumnNumber(columnNumber) {
    if (text != nullptr)
        fText = corv::VString(text);
}

void CDiagRec::GetSQLState(wchar_t* out) const {
    if (out != nullptr)
        std::wmemcpy(out, SQLStates::Row(fCode).fSQLState, 5);
}

int32_t CDiagRec::GetText(wchar_t* out, int32_t bytes) const {
    if (out == nullptr || bytes < 5)
        return 0;
    const int32_t written = StringUtils::CopyToUTF32(fText, out, bytes / 4 - 1);
    out[written] = 0;
    return written;
}

namespace {

/// The server's error numbers that tell what kind of refusal a statement met.
struct ServerErrorRow {
    int32_t fServerError;
    Eodbc3ErrorCode fCode;
};
constexpr ServerErrorRow kServerErrors[] = {
    {3119, e23000}, // a constraint failed
    {3300, e42000}, // a syntax error
    {3301, e42S02}, // no such table
    {3302, e42S22}, // no such column
};

} // namespace

Eodbc3ErrorCode CDiagRec::GetServerErrorCode(int32_t serverError) {
    for (const ServerErrorRow& row : kServerErrors) {
        if (row.fServerError == serverError)
            return row.fCode;
    }
    return eHY000;
}

int32_t CDiagRec::GetTextForOutput(wchar_t* out, int32_t bytes) const {
    if (out == nullptr || bytes < 5)
        return 0;
    const int32_t room = bytes / 4;
    const wchar_t* standard = SQLStates::Row(fCode).fText;
    int32_t written = std::min<int32_t>(int32_t(std::wcslen(standard)), room - 1);
    std::wmemcpy(out, standard, size_t(written));
    out[written] = 0;
    // The separator only when at least two characters of room remain besides the terminator.
    if (!fText.IsEmpty() && room - 1 - written >= 2) {
        out[written++] = sHeaderEnd[0];
        out[written++] = sHeaderEnd[1];
        out[written] = 0;
        written += GetText(out + written, (room - written) * 4);
    }
    return written;
}

int32_t CDiagRec::GetTextLengthForOutput() const {
    int32_t length = int32_t(std::wcslen(SQLStates::Row(fCode).fText));
    if (!fText.IsEmpty())
        length += 2 + StringUtils::GetUTF32Length(fText);
    return length;
}

wchar_t* CDiagRec::CreateText() const { return StringUtils::CreateUniCString(fText); }
