// One diagnostic record of a handle.
#pragma once

#include "corvel/text/VString.h"

#include "driver/convert/CSQLParser.h"
#include "driver/convert/SQLStates.h"

#include <cstdint>
#include <utility>

/// A diagnostic record: the driver error code, the native error (the server's error number or 0),
/// the specific text (possibly empty), and the row and column it is about (kNoRowNumber and
/// kNoColumnNumber when it is about none).
///
/// The application's message is the standard text of the code's SQLSTATE, ":\n" and the specific
/// text, or the standard text alone when there is no specific text.
class CDiagRec {
public:
    /// The row and column numbers of a record about no row or column (SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER).
    static constexpr int64_t kNoRowNumber = -1;
    static constexpr int32_t kNoColumnNumber = -1;

    /// `text` (zero-terminated UTF-32, or null for none) becomes the specific text; `rowNumber` is the
    /// 1-based row of the rowset the record is about, `columnNumber` its column.
    CDiagRec(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t rowNumber = kNoRowNumber,
             int32_t columnNumber = kNoColumnNumber);
    CDiagRec(const CDiagRec&) = delete;
    CDiagRec& operator=(const CDiagRec&) = delete;

    Eodbc3ErrorCode GetCode() const { return fCode; }
    int32_t GetNativeError() const { return fNativeError; }
    const corv::VString& GetSpecificText() const { return fText; }
    int64_t GetRowNumber() const { return fRowNumber; }
    int32_t GetColumnNumber() const { return fColumnNumber; }

    /// The code of a request the server refused after the login, by the server's error number: the refusals
    /// that applications act on have a class of their own (a syntax error 42000, an unknown table 42S02, an
    /// unknown column 42S22, a constraint that failed 23000), every other refusal is HY000. Class 08 stays
    /// for the link itself.
    static Eodbc3ErrorCode GetServerErrorCode(int32_t serverError);
    /// Writes the five SQLSTATE characters (no terminator); nothing when `out` is null.
    void GetSQLState(wchar_t* out) const;

    /// The specific text as zero-terminated UTF-32, cut to bytes / 4 - 1 characters. Writes nothing
    /// and answers 0 when `out` is null or `bytes` is below 5. Answers the characters written, the
    /// terminator not counted.
    int32_t GetText(wchar_t* out, int32_t bytes) const;
    /// The application's message as zero-terminated UTF-32 in `bytes` bytes, cut by characters. Writes
    /// nothing and answers 0 when `out` is null or `bytes` is below 5. Answers the characters
    /// written, the terminator not counted.
    int32_t GetTextForOutput(wchar_t* out, int32_t bytes) const;
    /// The characters of the whole message, the terminator not counted.
    int32_t GetTextLengthForOutput() const;
    /// A new zero-terminated UTF-32 copy of the specific text, freed by the caller with `free`; null
    /// when memory fails.
    wchar_t* CreateText() const;

    /// What stands between the standard text and the specific text.
    static constexpr wchar_t sHeaderEnd[] = L":\n";

private:
    Eodbc3ErrorCode fCode;
    int32_t fNativeError;
    int64_t fRowNumber;
    int32_t fColumnNumber;
    corv::VString fText;
};
