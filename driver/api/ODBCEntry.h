// The work of every exported ODBC function, and the internal functions behind them.
#pragma once

#include "driver/ODBCHeaders.h"
#include "driver/handles/CHStatement.h"
#include "driver/handles/CSQLHandle.h"

#include <cstdint>
#include <optional>
#include <type_traits>

/// One function per exported entry point, with the export's name and arguments, declared from the list of
/// ODBCEntryList.h; the exports only forward here, behind the error barrier, so the driver's functions that call
/// each other never leave the driver.
///
/// Common pattern, which every function with a handle follows through WithHandle: check that the handle is a live
/// handle of the kind the function is for (the tag in the handle decides, not the caller's word), else
/// SQL_INVALID_HANDLE; clear the handle's diagnostics (not for the two diagnostic functions); work; answer the stored
/// return code.
/// Functions whose work belongs to parts of the driver that this version does not have answer
/// HYC00 after their argument checks.
namespace ODBCEntry {

#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData) type name parameters;
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments) type name parameters;
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY

} // namespace ODBCEntry

/// What an entry point does while a statement waits for the data of its parameters (from the execution's
/// SQL_NEED_DATA to its last SQLParamData): the list of ODBCEntryList.h marks each one.
enum class EDataAtExecution {
    /// HY010 on its handle, before any work, when the handle is such a statement, a descriptor one of them holds or
    /// the connection of one of them.
    eRefused,
    /// It runs.
    eAllowed
};

/// The mark of each entry point, by its name: NeedData::SQLFetch.
namespace NeedData {

#define ODBC_ENTRY(type, name, parameters, arguments, handle, needData)                                                \
    inline constexpr EDataAtExecution name = EDataAtExecution::needData;
#define ODBC_SETUP_ENTRY(type, name, parameters, arguments)
#include "driver/api/ODBCEntryList.h"
#undef ODBC_SETUP_ENTRY
#undef ODBC_ENTRY

} // namespace NeedData

// ---- Internal functions behind the entry points.

/// Makes a handle of the type under the parent (an environment when the parent is null) into
/// `*output`: SQL_SUCCESS, or SQL_ERROR with a null output when none was made (the parent then
/// holds the reason when there is one). A null output gives SQL_ERROR.
SQLRETURN internalSQLAllocHandle(EHandleType type, CSQLHandle* parent, SQLHANDLE* output);
/// The diagnostic field of a record or of the header, as SQLGetDiagFieldW answers it.
SQLRETURN internalSQLGetDiagFieldW(CSQLHandle* handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                   SQLSMALLINT bufferLength, SQLSMALLINT* outLength);
/// The orientation check of the fetch calls, then the fetch.
SQLRETURN internalFetchScroll(CHStatement* statement, SQLSMALLINT orientation, SQLLEN offset,
                              SQLUSMALLINT* statusArray);

/// The live handles an entry point takes: one type, or any of several.
class HandleTypes {
public:
    /// The one type; none for a value that is no handle type.
    HandleTypes(EHandleType type) : fMask(_Bit(type)) {}
    /// Every handle type.
    static HandleTypes Any() { return HandleTypes(eEnvironment).Or(eConnection).Or(eStatement).Or(eDescriptor); }
    /// These types and `type`.
    HandleTypes Or(EHandleType type) const {
        HandleTypes both = *this;
        both.fMask |= _Bit(type);
        return both;
    }
    bool Has(EHandleType type) const { return type != eNoHandle && (fMask & _Bit(type)) != 0; }

private:
    static uint32_t _Bit(EHandleType type) {
        return type >= eEnvironment && type <= eDescriptor ? uint32_t(1) << uint32_t(type) : 0;
    }
    uint32_t fMask;
};

/// Whether an entry point clears the handle's diagnostics before its work: all do but the two that read them.
enum class EDiagnostics { eClear, eKeep };

/// The locks an entry point's work holds: the handle's (CSQLHandle::GetLock), or its parent's first and then its own,
/// for the work that destroys a connection (a child of its environment) or an environment (the last of which stops the
/// library: the process's lock).
enum class ELocks { eHandle, eParentToo };

/// The refusal of an entry point marked EDataAtExecution::eRefused on a handle of any type: HY010 and true when it is
/// a statement that waits for the data of its parameters, a descriptor that one of them holds or the connection of
/// one of them, else false.
bool RefuseDuringDataAtExecution(CSQLHandle* handle);

/// The common pattern of an entry point: runs `work` on the live handle behind `handle` when it is of one of the
/// `types`, under the handle's lock (and its parent's for ELocks::eParentToo), whose diagnostics are cleared first
/// (unless `diagnostics` keeps them), unless the entry point is refused while data at execution is under way
/// (`kNeedData`, the mark of the entry's list; an entry refused so clears the diagnostics); SQL_INVALID_HANDLE when
/// `handle` is no live handle of those types, also when another thread destroyed it while this one waited for its
/// lock. A statement's call is marked for SQLCancel while it lasts. The answer is what `work` returns when it returns
/// a code, else the handle's stored code afterwards (work that may destroy the handle returns its code). Requires:
/// `Handle` is the class of every type in `types` (or CSQLHandle).
template <class Handle, EDataAtExecution kNeedData, ELocks kLocks = ELocks::eHandle, class Work>
SQLRETURN WithHandle(SQLHANDLE handle, HandleTypes types, Work&& work,
                     EDiagnostics diagnostics = EDiagnostics::eClear) {
    if (!types.Has(CSQLHandle::GetHandleType(handle)))
        return SQL_INVALID_HANDLE;
    auto* target = static_cast<Handle*>(static_cast<CSQLHandle*>(handle));
    // The parent's lock comes before the handle's: an environment's before its connections', the process's before
    // any environment's.
    std::optional<StHandleLock> parentLock;
    if constexpr (kLocks == ELocks::eParentToo) {
        if (CSQLHandle* parent = target->GetParent())
            parentLock.emplace(parent);
        else
            parentLock.emplace();
    }
    const StHandleLock lock(target);
    if (!CSQLHandle::IsStillLive(target))
        return SQL_INVALID_HANDLE;
    // A statement's call may be cancelled from another thread while it waits for the server.
    std::optional<StStatementCall> call;
    if constexpr (std::is_same_v<Handle, CHStatement>)
        call.emplace(target);
    if (diagnostics == EDiagnostics::eClear)
        target->FlushErrors();
    if constexpr (kNeedData == EDataAtExecution::eRefused) {
        // A statement's own wait is a compare, inline: the fetch and SQLGetData ask it at every call.
        bool refused = false;
        if constexpr (std::is_same_v<Handle, CHStatement>)
            refused = target->RefuseDuringDataAtExecution();
        else
            refused = RefuseDuringDataAtExecution(target);
        if (refused)
            return target->GetReturnCode();
    }
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, Handle*>>) {
        work(target);
        return target->GetReturnCode();
    } else {
        return work(target);
    }
}
