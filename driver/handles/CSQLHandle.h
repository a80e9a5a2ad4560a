// The base of the driver's four handle classes: the handle tree, the set of live handles, the start
// and stop of the library, typed attribute slots and diagnostic records.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include "driver/ODBCHeaders.h"
#include "driver/convert/TypeTable.h"
#include "driver/handles/CDiagRec.h"
#include "driver/handles/HandleLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CHDescriptor;

namespace corv {
class VProcess;
class VString;
class VValueSingle;
} // namespace corv

/// The access asked of an attribute slot. Entry points read with eAppRead and write with eAppWrite;
/// the driver's own code reads with eDriverRead, writes with eDriverWrite and looks up with eAllRights.
enum EAccessRights : uint32_t {
    eAppRead = 0x001,
    eDriverRead = 0x002,
    eAppWrite = 0x100,
    eDriverWrite = 0x200,
    eAllRights = 0x303,
};

/// One typed attribute slot. The type codes are ODBC type numbers: kInt32 a 32-bit integer, kInt16 a
/// 16-bit integer, kInt64 a value as wide as ODBC makes it on this platform (SQLLEN, SQLULEN or a
/// pointer: 8 bytes), kString a zero-terminated UTF-32 text in a block that the slot owns (C allocator).
struct AttributeValue {
    static constexpr int32_t kInt32 = SQL_INTEGER;
    static constexpr int32_t kInt16 = SQL_SMALLINT;
    static constexpr int32_t kInt64 = SQL_BIGINT;
    static constexpr int32_t kString = SQL_WCHAR;

    int32_t fType = 0;
    union {
        int32_t fInt32;
        int16_t fInt16;
        int64_t fInt64;
        void* fPointer;
        wchar_t* fString;
    };

    AttributeValue() : fInt64(0) {}
    /// Frees the string block of a string slot and leaves it without one.
    void FreeString();
};

/// An attribute slot with its identifier, for the classes that keep their slots in a table.
struct AttributeEntry {
    int32_t fIdentifier;
    AttributeValue fValue;
};

/// The slot of `identifier` among `count` entries, or null.
AttributeValue* FindAttributeEntry(AttributeEntry* entries, size_t count, int32_t identifier);

/// One entry of a list of attribute requests: the identifier, the application's value or buffer, and
/// for reads the buffer length in bytes, replaced by the length returned.
struct AttributeParser {
    int32_t fIdentifier;
    void* fPointer;
    int32_t fLength;
};

/// The handle types.
enum EHandleType : int16_t {
    eNoHandle = 0,
    eEnvironment = SQL_HANDLE_ENV,
    eConnection = SQL_HANDLE_DBC,
    eStatement = SQL_HANDLE_STMT,
    eDescriptor = SQL_HANDLE_DESC,
};

/// The abstract handle. A handle owns its children and its diagnostic records. Every live handle
/// is in `sHandlesPool`, the only test by which the entry points accept a handle. The first handle
/// of the process starts the library; the destruction of the last one stops it.
///
/// The stored return code is what entry points return: 0 and 1 mean that the call has not failed.
/// Records exist only while it is not 0.
///
/// Concurrency: any call may come from any thread. A handle is called under its lock (StHandleLock): an environment
/// has one of its own, a connection too, and its statements and descriptors take their connection's. A handle is
/// changed and destroyed only under its lock (its parent's too when it is made or destroyed, the children being the
/// parent's), so that a call finds nothing of its connection changed or freed by another thread while it lasts. The
/// set of live handles has a guard of its own, so that a look-up is safe from any thread; SQLCancel's look-up and mark
/// of its statement is made under it (CancelCallOf), with no handle's lock.
class CSQLHandle {
public:
    /// Makes a handle of the type and runs the start-up step; then attaches the parent (borrowed;
    /// null for an environment) and copies from it the character set and the three compatibility
    /// flags. It does not insert itself in the parent's children: CreateChild does.
    CSQLHandle(CSQLHandle* parent, EHandleType type);
    /// Destroys the children (lowest address first), leaves the parent and the set of live handles,
    /// deletes the records, and stops the library when no handle is left.
    virtual ~CSQLHandle();
    CSQLHandle(const CSQLHandle&) = delete;
    CSQLHandle& operator=(const CSQLHandle&) = delete;

    // ---- Tree and life.

    /// A new child of the type made by _CreateChild, inserted in the children; null when none could
    /// be made (a child that failed construction is destroyed; its reasons are on this handle).
    CSQLHandle* CreateChild(EHandleType type);
    /// The type of `p` when it is a live handle; eNoHandle for null, for anything else, or when no
    /// handle lives. Safe from any thread while others make and destroy handles; the handle must not be destroyed
    /// meanwhile, which its lock ensures (IsStillLive tells, once it is taken).
    static EHandleType GetHandleType(const void* p) {
        // The handle found last is live until a destruction forgets it: most calls of an application go on with
        // the handle of the call before, and find it here without a lock.
        if (p != nullptr && p == sLastLiveHandle.load(std::memory_order_acquire))
            return static_cast<const CSQLHandle*>(p)->fHandleType;
        return _LookUpHandleType(p);
    }
    /// Whether a handle found live before its lock was taken still lives, now that the calling thread holds its
    /// lock (StHandleLock): a thread that held the lock before may have destroyed it.
    static bool IsStillLive(const CSQLHandle* handle) {
        // A handle is destroyed only under its lock, and its destruction forgets the handle found last before the lock
        // is given up: the handle found last now, its lock held, is live.
        if (__builtin_expect(handle == sLastLiveHandle.load(std::memory_order_acquire), 1))
            return true;
        return _IsStillLive(handle);
    }
    /// SQLCancel from another thread: when `p` is a live statement, under the guard of the set of live handles (which
    /// its destruction waits for), its CancelCall. False for anything else.
    static bool CancelCallOf(const void* p);
    /// Destroys live handles, lowest address first, until none lives.
    static void DeleteAll();
    /// The lock of the handle's calls: its own for an environment or a connection (given back as it goes, after its
    /// destruction), its connection's for a statement or a descriptor.
    HandleLock* GetLock() const { return fLock; }
    /// The lock of the calls that make the first environment or destroy the last one: the start and the stop of the
    /// library. Taken before any handle's lock.
    static HandleLock& GetProcessLock();

    EHandleType GetType() const { return fHandleType; }
    CSQLHandle* GetParent() const { return fParent; }
    const std::set<CSQLHandle*>& GetChildren() const { return fChildren; }
    bool IsConstructionFailed() const { return fConstructionFailed; }
    corv::CharSet GetCharSet() const { return fCharSet; }
    bool IsOpenQuery() const { return fOpenQuery != 0; }
    bool IsMSAccess() const { return fMSAccess != 0; }
    bool IsWindev() const { return fWindev != 0; }
    /// The switches as the type table's descriptions take them.
    TypeSwitches GetTypeSwitches() const { return {IsWindev(), IsOpenQuery(), IsMSAccess()}; }

    /// The ODBC version (2 or 3) of the environment at the root.
    virtual int32_t GetODBCVersion() const;
    /// Ends the transaction (commit 0, rollback 1) on every child but descriptors, in address order; then pushes
    /// a copy of the newest record of each child whose transaction end failed (HY000 "ChildHandle error." for
    /// one without a record). True when every child ended its transaction.
    virtual bool SQLEndTran(int16_t completion);

    // ---- Diagnostics.

    /// The stored return code.
    SQLRETURN GetReturnCode() const { return fReturnCode; }
    /// True while the stored code is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
    bool Succeeded() const { return uint16_t(fReturnCode) < 2; }
    /// Sets the stored code (the statement engine sets SQL_NEED_DATA and SQL_NO_DATA).
    void SetReturnCode(SQLRETURN code) { fReturnCode = code; }

    /// Appends a record (`text`: zero-terminated UTF-32 or null) and updates the stored code: an
    /// 01xxx code turns 0 into 1, every other code but 00000 makes it -1. A handle whose construction
    /// failed hands the push to its parent (without one, nothing is kept and the answer is -1).
    /// Answers the stored code.
    SQLRETURN PushError(Eodbc3ErrorCode code, const wchar_t* text = nullptr, int32_t nativeError = 0);
    /// Pushes a copy of the record; null answers the stored code.
    SQLRETURN PushError(const CDiagRec* record);
    /// Appends a record about one row of an operation on rows (`rowNumber`, 1-based within the rowset) and one
    /// of its columns, as PushError does. An error fails a single-row operation; in an operation on several rows
    /// (`ofSeveralRows`) the other rows went through, so that the stored code becomes SQL_SUCCESS_WITH_INFO at
    /// most.
    SQLRETURN PushRowError(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t rowNumber,
                           int32_t columnNumber, bool ofSeveralRows);
    /// The n-th record as an application reads them (1 is the first); null when n is not positive or above the
    /// count. The records about no row come first, newest first; then those of each row, in row order, and
    /// within a row in the order pushed.
    const CDiagRec* GetDiagRec(int32_t n) const;
    int32_t GetDiagRecCount() const { return int32_t(fDiagRecs.size()); }
    /// When the stored code is not 0: _FlushErrors, every record deleted, the stored code 0.
    void FlushErrors() {
        if (fReturnCode != SQL_SUCCESS)
            _FlushStoredErrors();
    }
    /// The records and the stored code at a moment, so that the records pushed after it can be taken back.
    class DiagnosticsMark {
    public:
        DiagnosticsMark() = default;

    private:
        friend class CSQLHandle;
        std::vector<const CDiagRec*> fRecords;
        SQLRETURN fCode = SQL_SUCCESS;
    };
    DiagnosticsMark MarkDiagnostics() const;
    /// Deletes the records pushed since the mark and gives the stored code back the value it had then. Requires: no
    /// record of the mark was deleted since.
    void TakeBackDiagnostics(const DiagnosticsMark& mark);
    /// Pushes a copy of the other handle's newest record; nothing without one.
    virtual void _PushLastError(const CSQLHandle* other);

    // ---- What a descriptor asks of the statement it serves (nothing of the other handles).

    /// The role bit of the descriptor among the handle's descriptor attributes; 0 here.
    virtual uint32_t GetRoleOf(const CHDescriptor* descriptor);
    /// Called by a descriptor that is being destroyed; nothing here.
    virtual void ForgetDescriptor(const CHDescriptor* descriptor);
    /// Whether the handle is a statement in the middle of a data-at-execution sequence, which ODBC's state tables
    /// let no call change or read but the sequence's own; false here.
    virtual bool IsWaitingForData() const { return false; }
    /// SQLCancel from another thread, with no lock: ends the wait of a call under way; false here (a statement's
    /// own).
    virtual bool CancelCall() { return false; }

    // ---- Attributes.

    /// The slot of an attribute (or descriptor field); null after pushing a diagnostic.
    virtual AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) = 0;
    /// The class's store of a value already checked and copied by the generic write: a string comes as
    /// its new block (owned from now on) with `length` its size, any other value as the
    /// pointer-sized value itself.
    virtual void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length,
                              int16_t record) = 0;

    /// Generic read into the caller's buffer; `ioLength` brings the buffer length in bytes and
    /// receives the length of the value (the whole length of a string, also when it was cut).
    /// `outType`, when given, receives the slot's type code.
    void GetAttribute(int32_t identifier, void* buffer, int32_t* ioLength, int16_t record, uint32_t rights,
                      int32_t* outType = nullptr);
    /// Generic write: a string is copied into a new block, any other value passed as it is.
    void SetAttribute(int32_t identifier, void* value, int32_t length, int16_t record, uint32_t rights);
    /// Each entry with a pointer read with application rights; entries with a null pointer are skipped.
    void GetAttributes(int32_t count, AttributeParser* list, int16_t record);
    /// Each entry with a pointer written with application rights; entries with a null pointer are skipped.
    void SetAttributes(int32_t count, AttributeParser* list, int16_t record);

    /// Writes the value's text into `buffer` as zero-terminated UTF-32. A null buffer gives 0; a
    /// length below 4 pushes HY090 and gives 0; a text that does not fit is cut with 01004. Answers
    /// the byte length of the whole text, the terminator not counted. `outCut`, when given, tells
    /// whether the text was cut.
    int32_t GetWString(const corv::VValueSingle& value, wchar_t* buffer, int32_t bytes, bool* outCut = nullptr);
    /// The SQL type shown to the application for a type: with the MSAccess flag the types that application reads,
    /// for an ODBC 2 application the date and time codes of ODBC 2, else the type itself.
    int16_t GetHackedType(int16_t type) const;
    /// The SQL type code a type the driver reports (its code of ODBC 3, ODBCParsing::ReportedType's) is shown with,
    /// as SQLDescribeCol and the catalog show it: the varying and long texts and bytes as they are, any other in the
    /// codes of the application's version, both as the compatibility switches have them.
    int16_t GetShownType(int16_t reported) const;

    // ---- Slot makers.

    static AttributeValue ATTR_INIT_INT32(int32_t value);
    static AttributeValue ATTR_INIT_INT16(int16_t value);
    static AttributeValue ATTR_INIT_PTR(void* value);
    static AttributeValue ATTR_INIT_LEN(int64_t value);
    /// A string slot holding a new block of one zero character.
    static AttributeValue ATTR_INIT_STR();

    // ---- Process-wide state.

    /// Every live handle; null while none lives.
    static std::set<CSQLHandle*>* sHandlesPool;
    /// The library's process object, made by the first handle; null while the library is stopped.
    static corv::VProcess* sCorvelProcess;
    /// The comma-separated SQL keywords; made when the library starts, null while it is stopped.
    static corv::VString* sSQLKeywords;

protected:
    /// Destroys the children, lowest address first, each under its lock when it is not this handle's.
    void _DeleteChilds();
    /// Takes the handle out of the set of live handles, so that no look-up finds it from now on (a CancelCallOf under
    /// way ends first); a statement's destructor calls it first, as a cancel reaches the statement's members.
    void _LeaveLiveHandles();
    /// Makes the child of the type; null for a type the class has no children of.
    virtual CSQLHandle* _CreateChild(EHandleType type) = 0;
    /// Called after every push; nothing here.
    virtual void _PushError(Eodbc3ErrorCode code, const wchar_t* text);
    /// Called by FlushErrors before the records go; nothing here.
    virtual void _FlushErrors();

    /// When `parent` is not a live handle of the expected type, marks the construction as failed with
    /// HY001 "Not an available parent.". Answers the construction-failure flag.
    bool _IsConstructorFailure(EHandleType expectedParentType, CSQLHandle* parent);
    /// Sets the construction-failure flag and pushes HY001 with the text (so it reaches the parent).
    void _SetConstructorFailure(const wchar_t* text);
    /// The character set of the server's reply text, as a connection sets it when it connects.
    void _SetCharSet(corv::CharSet charSet) { fCharSet = charSet; }
    /// The three compatibility flags, as a connection sets them when it connects.
    void _SetCompatibilityFlags(bool openQuery, bool msAccess, bool windev) {
        fOpenQuery = openQuery ? 1 : 0;
        fMSAccess = msAccess ? 1 : 0;
        fWindev = windev ? 1 : 0;
    }

private:
    /// GetHandleType of a handle other than the one found last: a look-up in the set of live handles.
    static EHandleType _LookUpHandleType(const void* p);
    /// IsStillLive of a handle other than the one found last: a look-up.
    static bool _IsStillLive(const CSQLHandle* handle);
    /// SQLEndTran of a child, under its own lock when it has one: null when it ended, else a copy of the child's
    /// newest record (HY000 "ChildHandle error." without one).
    std::unique_ptr<CDiagRec> _EndChildTransaction(CSQLHandle* child, int16_t completion);
    /// The handle that GetHandleType found live last; null again whenever any handle is destroyed, so that it is
    /// always a live handle or null. Written under the guard of the set of live handles. Hidden, as the driver's code
    /// is, so that the compiler reads it straight where every call compares with it, not through the global table.
    [[gnu::visibility("hidden")]] static std::atomic<CSQLHandle*> sLastLiveHandle;

    void _StartUp();
    static bool _StartLibrary();
    static void _StopLibrary();
    void _FlushDiagRecs();
    /// FlushErrors of a handle whose stored code is not 0.
    void _FlushStoredErrors();

    CSQLHandle* fParent = nullptr;
    bool fConstructionFailed = false;
    SQLRETURN fReturnCode = SQL_SUCCESS;
    corv::CharSet fCharSet;
    uint8_t fOpenQuery = 0;
    uint8_t fMSAccess = 0;
    uint8_t fWindev = 0;
    EHandleType fHandleType;
    /// The lock of the handle's calls, and for an environment or a connection its own hold on it (given back as the
    /// handle goes, also when its construction throws).
    HandleLock::Owned fOwnLock;
    HandleLock* fLock = nullptr;
    std::set<CSQLHandle*> fChildren;
    std::vector<CDiagRec*> fDiagRecs;
};

/// The lock of one entry point's call, for the scope's life.
class StHandleLock {
public:
    /// The process's lock (CSQLHandle::GetProcessLock).
    StHandleLock() : fLock(&CSQLHandle::GetProcessLock()) { fLock->Lock(); }
    /// The lock of `handle` (CSQLHandle::GetLock), a handle found live: once the lock is taken, IsStillLive tells
    /// whether it still is. Requires: the calling thread holds no lock that comes after it (the process's, then an
    /// environment's, then a connection's) nor the same one.
    explicit StHandleLock(const CSQLHandle* handle) : fLock(handle->GetLock()) { fLock->Lock(); }
    /// Gives the lock up, also when its handle went meanwhile (the lock outlives it).
    ~StHandleLock() { fLock->Unlock(); }
    StHandleLock(const StHandleLock&) = delete;
    StHandleLock& operator=(const StHandleLock&) = delete;

private:
    HandleLock* fLock;
};
