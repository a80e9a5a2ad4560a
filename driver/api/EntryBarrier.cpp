// The error barrier of the exported functions: no exception of the driver's code reaches the driver manager.
#include "driver/api/EntryBarrier.h"

#include "driver/api/ODBCEntry.h"
#include "driver/handles/CSQLHandle.h"

#include <string>

namespace {

/// Pushes the record on the handle when it is live. Nothing may leave: a push that itself fails is dropped, and
/// the call still answers SQL_ERROR.
SQLRETURN Report(SQLHANDLE handle, Eodbc3ErrorCode code, const char* what) noexcept {
    try {
        // The texts of the exceptions are the library's own, in ASCII; any other byte shows as a question mark.
        std::wstring text;
        for (const char* p = what; p != nullptr && *p != 0; ++p)
            text += static_cast<unsigned char>(*p) < 0x80 ? wchar_t(*p) : L'?';
        // Under the handle's lock, which the work gave up as the exception left it; the records so far stay.
        WithHandle<CSQLHandle, EDataAtExecution::eAllowed>(
            handle, HandleTypes::Any(),
            [&](CSQLHandle* target) { target->PushError(code, text.empty() ? nullptr : text.c_str()); },
            EDiagnostics::eKeep);
    } catch (...) {
    }
    return SQL_ERROR;
}

} // namespace

SQLRETURN EntryBarrier::ReportOutOfMemory(SQLHANDLE handle, const std::bad_alloc& failure) noexcept {
    return Report(handle, eHY001, failure.what());
}

SQLRETURN EntryBarrier::ReportFailure(SQLHANDLE handle, const std::exception* failure) noexcept {
    return Report(handle, eHY000, failure != nullptr ? failure->what() : "An unknown exception ended the call.");
}
