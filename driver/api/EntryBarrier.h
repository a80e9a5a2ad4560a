// The error barrier of the exported functions: no exception of the driver's code reaches the driver manager.
#pragma once

#include "driver/ODBCHeaders.h"

#include <exception>
#include <new>

/// Every exported function runs its work behind this barrier, as the one place where what the code beneath may
/// throw becomes a diagnostic: an exhausted memory (std::bad_alloc) is HY001, anything else HY000, each with the
/// exception's text, on the call's handle when it is a live handle; the call answers SQL_ERROR.
namespace EntryBarrier {

/// Pushes the record of an exception that left a call's work on `handle` (nothing when it is no live handle) and
/// answers SQL_ERROR. `failure` is null for an exception that is no std::exception.
SQLRETURN ReportOutOfMemory(SQLHANDLE handle, const std::bad_alloc& failure) noexcept;
SQLRETURN ReportFailure(SQLHANDLE handle, const std::exception* failure) noexcept;

/// Runs the work of an entry point whose diagnostics go to `handle`.
template <class Work> SQLRETURN Run(SQLHANDLE handle, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc& failure) {
        return ReportOutOfMemory(handle, failure);
    } catch (const std::exception& failure) {
        return ReportFailure(handle, &failure);
    } catch (...) {
        return ReportFailure(handle, nullptr);
    }
}

/// Runs the work of the setup entry, which has no handle: a failure is FALSE.
template <class Work> BOOL RunSetup(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return FALSE;
    }
}

} // namespace EntryBarrier
