// The base of the driver's four handle classes: the handle tree, the set of live handles, the start
// and stop of the library, typed attribute slots and diagnostic records.
#include "driver/handles/CSQLHandle.h"

#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/network/VServerNetManager.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include "driver/convert/ODBCParsing.h"
#include "driver/convert/StringUtils.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

using corv::VString;

std::set<CSQLHandle*>* CSQLHandle::sHandlesPool = nullptr;

std::atomic<CSQLHandle*> CSQLHandle::sLastLiveHandle{nullptr};

namespace {
/// Guards sHandlesPool (the pointer and the set) and the stores of sLastLiveHandle, for the threads that make,
/// destroy and look up handles of different connections at once, and for SQLCancel, whose look-up and mark of its
/// statement take no handle's lock. The thread that changes the set takes it to change it; every look-up but that of
/// sLastLiveHandle takes it to read. No other lock is taken while it is held.
std::mutex sHandlesPoolMutex;
} // namespace
corv::VProcess* CSQLHandle::sCorvelProcess = nullptr;
VString* CSQLHandle::sSQLKeywords = nullptr;

namespace {

/// The start-up flags the driver gives the process object.
constexpr uint32_t kProcessInitFlags = 0x81;
/// The IP policy the network manager starts with: IPv6 names with an IPv4 fallback.
constexpr corv::IpPolicy kNetIpPolicy = corv::IP_POLICY_V6_WITH_V4_FALLBACK;

/// The longest string attribute, in bytes: its block adds a terminator.
constexpr int32_t kMaxStringAttributeBytes = INT32_MAX - int32_t(sizeof(wchar_t));

/// The words SQLGetInfo answers for SQL_KEYWORDS.
constexpr wchar_t kSQLKeywords[] =
    L"ABSOLUTE,ACTION,ADA,ADD,ALL,ALLOCATE,ALTER,AND,ANY,ARE,AS,ASC,ASSERTION,AT,AUTHORIZATION,AVG,"
    L"BEGIN,BETWEEN,BIT,BIT_LENGTH,BOTH,BY,CASCADE,CASCADED,CASE,CAST,CATALOG,BOOLEAN,BLOB,CLOB,CHAR,"
    L"CHAR_LENGTH,CHARACTER,CHARACTER_LENGTH,CHECK,CLOSE,COALESCE,COLLATE,COLLATION,COLUMN,COMMIT,"
    L"CONNECT,CONNECTION,CONSTRAINT,CONSTRAINTS,CONTINUE,CONVERT,CORRESPONDING,COUNT,CREATE,CROSS,"
    L"CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,DATE,DAY,DEALLOCATE,"
    L"DEC,DECIMAL,DECLARE,DEFAULT,DEFERRABLE,DEFERRED,DELETE,DESC,DESCRIBE,DESCRIPTOR,DIAGNOSTICS,"
    L"DISCONNECT,DISTINCT,DOMAIN,DOUBLE,DROP,ELSE,END,END-EXEC,ESCAPE,EXCEPT,EXCEPTION,EXEC,EXECUTE,"
    L"EXISTS,EXTERNAL,EXTRACT,FALSE,FETCH,FIRST,FLOAT,FOR,FOREIGN,FORTRAN,FOUND,FROM,FULL,GET,GLOBAL,"
    L"GO,GOTO,GRANT,GROUP,HAVING,HOUR,IDENTITY,IMMEDIATE,IN,INCLUDE,INDEX,INDICATOR,INITIALLY,INPUT,"
    L"INSENSITIVE,INSERT,INT,INTEGER,INTERSECT,INTERVAL,INTO,IS,ISOLATION,INT8,INT16,INT32,INT64,KEY,"
    L"LANGUAGE,LAST,LEADING,LEFT,LEVEL,LIKE,LOCAL,LOWER,LIMIT,MATCH,MAX,MIN,MINUTE,MODULE,MONTH,"
    L"NAMES,NATIONAL,NATURAL,NCHAR,NEXT,NO,NONE,NOT,NULL,NULLIF,NUMERIC,OCTET_LENGTH,OF,ON,ONLY,OPEN,"
    L"OPTION,OR,ORDER,OUTPUT,OVERLAPS,PAD,PARTIAL,PASCAL,PLI,POSITION,PRECISION,PREPARE,PRESERVE,"
    L"PRIMARY,PRIOR,PRIVILEGES,PROCEDURE,PUBLIC,READ,REAL,REFERENCES,RELATIVE,RESTRICT,REVOKE,RIGHT,"
    L"ROLLBACK,ROWS,SCHEMA,SCROLL,SECOND,SECTION,SELECT,SESSION,SESSION_USER,SET,SIZE,SMALLINT,SOME,"
    L"SPACE,SQL,SQLCA,SQLCODE,SQLERROR,SQLSTATE,SQLWARNING,SUBSTRING,SUM,SYSTEM_USER,TABLE,TEMPORARY,"
    L"THEN,TIME,TIMESTAMP,TIMEZONE_HOUR,TIMEZONE_MINUTE,TEXT,TO,TRAILING,TRANSACTION,TRANSLATE,"
    L"TRANSLATION,TRIM,TRUE,UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USAGE,USER,USING,VALUE,VALUES,VARCHAR,"
    L"VARYING,VIEW,WHEN,WHENEVER,WHERE,WITH,WORK,WRITE,YEAR,ZONE";

} // namespace

void AttributeValue::FreeString() {
    if (fType == kString) {
        std::free(fString);
        fString = nullptr;
    }
}

AttributeValue* FindAttributeEntry(AttributeEntry* entries, size_t count, int32_t identifier) {
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].fIdentifier == identifier)
            return &entries[i].fValue;
    }
    return nullptr;
}

// ---- Life --------------------------------------------------------------------------------------------

CSQLHandle::CSQLHandle(CSQLHandle* parent, EHandleType type) : fCharSet(corv::VTC_UTF8), fHandleType(type) {
    // An environment and a connection lock their own calls; a statement or a descriptor takes its connection's lock.
    if (parent == nullptr || type == eEnvironment || type == eConnection)
        fOwnLock = HandleLock::Make();
    fLock = fOwnLock != nullptr ? fOwnLock.get() : parent->fLock;
    _StartUp();
    fParent = parent;
    if (parent != nullptr) {
        fCharSet = parent->fCharSet;
        fOpenQuery = parent->fOpenQuery;
        fMSAccess = parent->fMSAccess;
        fWindev = parent->fWindev;
    }
}

void CSQLHandle::_StartUp() {
    if (sCorvelProcess == nullptr && !_StartLibrary()) {
        fConstructionFailed = true;
        PushError(eHY001, L"Can't init the threading system.");
        return;
    }
    // A handle that cannot be tracked leaves the set as it was; when the set holds no other handle, the library
    // that runs for it stops as the last handle would stop it.
    struct StStopWhenUntracked {
        ~StStopWhenUntracked() {
            if (!fArmed)
                return;
            bool empty = false;
            {
                const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
                empty = sHandlesPool->empty();
            }
            if (empty)
                _StopLibrary();
        }
        bool fArmed = true;
    } stop;
    {
        const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
        sHandlesPool->insert(this);
    }
    stop.fArmed = false;
}

bool CSQLHandle::_StartLibrary() {
    corv::_EnterLibrary();
    // The process object goes again, as the library stops, until all that the library keeps is made: a memory
    // failure leaves the library stopped (still entered).
    auto process = std::make_unique<corv::VProcess>();
    if (!process->Init(kProcessInitFlags)) {
        // The library stays entered: the next first handle enters it again, which changes nothing.
        return false;
    }
    auto pool = std::make_unique<std::set<CSQLHandle*>>();
    auto keywords = std::make_unique<VString>(kSQLKeywords);
    // Its result is not looked at: a host without a usable network still gets its handles.
    corv::VServerNetManager::Init(nullptr, kNetIpPolicy);
    sCorvelProcess = process.release();
    {
        const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
        sHandlesPool = pool.release();
    }
    sSQLKeywords = keywords.release();
    return true;
}

void CSQLHandle::_StopLibrary() {
    {
        const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
        delete sHandlesPool;
        sHandlesPool = nullptr;
    }
    delete sSQLKeywords;
    sSQLKeywords = nullptr;
    corv::VServerNetManager::DeInit();
    delete sCorvelProcess;
    sCorvelProcess = nullptr;
    corv::_LeaveLibrary();
}

CSQLHandle::~CSQLHandle() {
    if (sCorvelProcess != nullptr && sHandlesPool != nullptr) {
        _DeleteChilds();
        if (fParent != nullptr) {
            fParent->fChildren.erase(this);
            fParent = nullptr;
        }
    }
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
        if (sHandlesPool != nullptr) {
            sHandlesPool->erase(this);
            last = sHandlesPool->empty();
        }
        sLastLiveHandle.store(nullptr, std::memory_order_release);
    }
    // The records hold library strings: they go while the library still runs.
    _FlushDiagRecs();
    if (last)
        _StopLibrary();
}

void CSQLHandle::_LeaveLiveHandles() {
    const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
    if (sHandlesPool != nullptr)
        sHandlesPool->erase(this);
    sLastLiveHandle.store(nullptr, std::memory_order_release);
}

CSQLHandle* CSQLHandle::CreateChild(EHandleType type) {
    // The child lives in the set of live handles from its construction: until it is one of the children, it is
    // destroyed on the way out, also by a memory failure.
    std::unique_ptr<CSQLHandle> child(_CreateChild(type));
    if (child == nullptr || child->fConstructionFailed)
        return nullptr;
    fChildren.insert(child.get());
    return child.release();
}

EHandleType CSQLHandle::_LookUpHandleType(const void* p) {
    if (p == nullptr)
        return eNoHandle;
    auto* handle = static_cast<CSQLHandle*>(const_cast<void*>(p));
    const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
    if (sHandlesPool == nullptr || sHandlesPool->find(handle) == sHandlesPool->end())
        return eNoHandle;
    sLastLiveHandle.store(handle, std::memory_order_release);
    return handle->fHandleType;
}

bool CSQLHandle::_IsStillLive(const CSQLHandle* handle) {
    auto* live = const_cast<CSQLHandle*>(handle);
    const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
    if (sHandlesPool == nullptr || sHandlesPool->find(live) == sHandlesPool->end())
        return false;
    sLastLiveHandle.store(live, std::memory_order_release);
    return true;
}

bool CSQLHandle::CancelCallOf(const void* p) {
    if (p == nullptr)
        return false;
    auto* handle = static_cast<CSQLHandle*>(const_cast<void*>(p));
    const std::lock_guard<std::mutex> guard(sHandlesPoolMutex);
    if (sHandlesPool == nullptr || sHandlesPool->find(handle) == sHandlesPool->end() ||
        handle->fHandleType != eStatement)
        return false;
    return handle->CancelCall();
}

HandleLock& CSQLHandle::GetProcessLock() {
    static HandleLock* const lock = HandleLock::Make().release();
    return *lock;
}

void CSQLHandle::DeleteAll() {
    while (sHandlesPool != nullptr && !sHandlesPool->empty())
        delete *sHandlesPool->begin();
}

void CSQLHandle::_DeleteChilds() {
    while (!fChildren.empty()) {
        CSQLHandle* child = *fChildren.begin();
        // A connection of an environment goes under its own lock, which a call on it or on its statements may hold:
        // the lock outlives it.
        std::optional<StHandleLock> lock;
        if (child->fLock != fLock)
            lock.emplace(child);
        delete child;
    }
}

bool CSQLHandle::_IsConstructorFailure(EHandleType expectedParentType, CSQLHandle* parent) {
    if (GetHandleType(parent) != expectedParentType)
        _SetConstructorFailure(L"Not an available parent.");
    return fConstructionFailed;
}

void CSQLHandle::_SetConstructorFailure(const wchar_t* text) {
    fConstructionFailed = true;
    PushError(eHY001, text);
}

int32_t CSQLHandle::GetODBCVersion() const {
    return fParent != nullptr ? fParent->GetODBCVersion() : int32_t(SQL_OV_ODBC3);
}

bool CSQLHandle::SQLEndTran(int16_t completion) {
    const std::vector<CSQLHandle*> children(fChildren.begin(), fChildren.end());
    // The newest record of each child that failed, copied while the child's lock is held.
    std::vector<std::unique_ptr<CDiagRec>> failures;
    for (CSQLHandle* child : children) {
        // Descriptors hold no transaction.
        if (child->GetType() == eDescriptor)
            continue;
        if (std::unique_ptr<CDiagRec> failure = _EndChildTransaction(child, completion))
            failures.push_back(std::move(failure));
    }
    if (failures.empty())
        return true;
    // The children's requests may have left their records here as well: each failure is told once, as the
    // child that failed tells it.
    FlushErrors();
    for (const std::unique_ptr<CDiagRec>& record : failures)
        PushError(record.get());
    return false;
}

std::unique_ptr<CDiagRec> CSQLHandle::_EndChildTransaction(CSQLHandle* child, int16_t completion) {
    // A connection of an environment ends its transaction under its own lock.
    std::optional<StHandleLock> lock;
    if (child->fLock != fLock)
        lock.emplace(child);
    if (child->SQLEndTran(completion))
        return nullptr;
    const CDiagRec* record = child->GetDiagRec(1);
    if (record == nullptr)
        return std::make_unique<CDiagRec>(eHY000, L"ChildHandle error.", 0);
    const std::unique_ptr<wchar_t, decltype(&std::free)> text(
        record->GetSpecificText().IsEmpty() ? nullptr : record->CreateText(), &std::free);
    return std::make_unique<CDiagRec>(record->GetCode(), text.get(), record->GetNativeError());
}

// ---- Diagnostics -------------------------------------------------------------------------------------

SQLRETURN CSQLHandle::PushError(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError) {
    return PushRowError(code, text, nativeError, CDiagRec::kNoRowNumber, CDiagRec::kNoColumnNumber, false);
}

SQLRETURN CSQLHandle::PushRowError(Eodbc3ErrorCode code, const wchar_t* text, int32_t nativeError, int64_t rowNumber,
                                   int32_t columnNumber, bool ofSeveralRows) {
    if (fConstructionFailed) {
        return fParent != nullptr
                   ? fParent->PushRowError(code, text, nativeError, rowNumber, columnNumber, ofSeveralRows)
                   : SQL_ERROR;
    }
    if (code == e00000)
        return fReturnCode;
    const wchar_t* state = SQLStates::Row(code).fSQLState;
    if ((state[0] == L'0' && state[1] == L'1') || ofSeveralRows) {
        if (fReturnCode == SQL_SUCCESS)
            fReturnCode = SQL_SUCCESS_WITH_INFO;
    } else {
        fReturnCode = SQL_ERROR;
    }
    // The records are kept last read first: those of rows stand before the records of no row, the rows of higher
    // numbers first, and a row's records are read in the order pushed.
    auto at = fDiagRecs.end();
    if (rowNumber != CDiagRec::kNoRowNumber) {
        at = std::find_if(fDiagRecs.begin(), fDiagRecs.end(),
                          [rowNumber](const CDiagRec* record) { return record->GetRowNumber() <= rowNumber; });
    }
    fDiagRecs.insert(at, new CDiagRec(code, text, nativeError, rowNumber, columnNumber));
    _PushError(code, text);
    return fReturnCode;
}

SQLRETURN CSQLHandle::PushError(const CDiagRec* record) {
    if (record == nullptr)
        return fReturnCode;
    wchar_t* text = record->GetSpecificText().IsEmpty() ? nullptr : record->CreateText();
    const SQLRETURN result = PushError(record->GetCode(), text, record->GetNativeError());
    std::free(text);
    return result;
}

void CSQLHandle::_PushLastError(const CSQLHandle* other) {
    if (other != nullptr)
        PushError(other->GetDiagRec(1));
}

void CSQLHandle::_PushError(Eodbc3ErrorCode, const wchar_t*) {}

uint32_t CSQLHandle::GetRoleOf(const CHDescriptor*) { return 0; }

void CSQLHandle::ForgetDescriptor(const CHDescriptor*) {}

const CDiagRec* CSQLHandle::GetDiagRec(int32_t n) const {
    // Kept last read first (PushRowError).
    if (n <= 0 || size_t(n) > fDiagRecs.size())
        return nullptr;
    return fDiagRecs[fDiagRecs.size() - size_t(n)];
}

void CSQLHandle::_FlushStoredErrors() {
    _FlushErrors();
    _FlushDiagRecs();
    fReturnCode = SQL_SUCCESS;
}

CSQLHandle::DiagnosticsMark CSQLHandle::MarkDiagnostics() const {
    DiagnosticsMark mark;
    mark.fRecords.assign(fDiagRecs.begin(), fDiagRecs.end());
    mark.fCode = fReturnCode;
    return mark;
}

void CSQLHandle::TakeBackDiagnostics(const DiagnosticsMark& mark) {
    const auto pushedSince = [&mark](const CDiagRec* record) {
        return std::find(mark.fRecords.begin(), mark.fRecords.end(), record) == mark.fRecords.end();
    };
    for (CDiagRec* record : fDiagRecs) {
        if (pushedSince(record))
            delete record;
    }
    fDiagRecs.erase(std::remove_if(fDiagRecs.begin(), fDiagRecs.end(), pushedSince), fDiagRecs.end());
    fReturnCode = mark.fCode;
}

void CSQLHandle::_FlushErrors() {}

void CSQLHandle::_FlushDiagRecs() {
    for (CDiagRec* record : fDiagRecs)
        delete record;
    fDiagRecs.clear();
}

// ---- Attributes --------------------------------------------------------------------------------------

AttributeValue CSQLHandle::ATTR_INIT_INT32(int32_t value) {
    AttributeValue slot;
    slot.fType = AttributeValue::kInt32;
    slot.fInt32 = value;
    return slot;
}

AttributeValue CSQLHandle::ATTR_INIT_INT16(int16_t value) {
    AttributeValue slot;
    slot.fType = AttributeValue::kInt16;
    slot.fInt16 = value;
    return slot;
}

AttributeValue CSQLHandle::ATTR_INIT_PTR(void* value) {
    AttributeValue slot;
    slot.fType = AttributeValue::kInt64;
    slot.fPointer = value;
    return slot;
}

AttributeValue CSQLHandle::ATTR_INIT_LEN(int64_t value) {
    AttributeValue slot;
    slot.fType = AttributeValue::kInt64;
    slot.fInt64 = value;
    return slot;
}

AttributeValue CSQLHandle::ATTR_INIT_STR() {
    AttributeValue slot;
    slot.fType = AttributeValue::kString;
    slot.fString = static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
    return slot;
}

void CSQLHandle::GetAttribute(int32_t identifier, void* buffer, int32_t* ioLength, int16_t record, uint32_t rights,
                              int32_t* outType) {
    if (buffer == nullptr) {
        PushError(eHY009, L"NULL attribute recipe");
        return;
    }
    AttributeValue* slot = GetAttributePtr(identifier, record, rights);
    if (slot == nullptr) {
        PushError(eHY001, L"Can't get the attribute/option value.");
        return;
    }
    if (outType != nullptr)
        *outType = slot->fType;
    int32_t unused = 0;
    int32_t& length = ioLength != nullptr ? *ioLength : unused;
    switch (slot->fType) {
    case AttributeValue::kInt32:
        std::memcpy(buffer, &slot->fInt32, sizeof(int32_t));
        length = sizeof(int32_t);
        break;
    case AttributeValue::kInt16:
        std::memcpy(buffer, &slot->fInt16, sizeof(int16_t));
        length = sizeof(int16_t);
        break;
    case AttributeValue::kInt64:
        std::memcpy(buffer, &slot->fInt64, sizeof(int64_t));
        length = sizeof(int64_t);
        break;
    case AttributeValue::kString: {
        if (length < int32_t(sizeof(wchar_t))) {
            PushError(eHY090, L"Buffer length must be greater than sizeof(SQLWCHAR).");
            return;
        }
        if (length % int32_t(sizeof(wchar_t)) != 0) {
            PushError(eHY090, L"Must be an even buffer length ((charLength+1)*sizeof(SQLWCHAR)).");
            return;
        }
        auto* out = static_cast<wchar_t*>(buffer);
        if (slot->fString == nullptr) {
            out[0] = 0;
            length = 0;
            return;
        }
        const int32_t whole = int32_t((std::wcslen(slot->fString) + 1) * sizeof(wchar_t));
        const int32_t copied = whole <= length ? whole : length;
        std::memcpy(out, slot->fString, size_t(copied));
        out[copied / int32_t(sizeof(wchar_t)) - 1] = 0;
        if (copied < whole)
            PushError(e01004);
        // The whole length, so that a caller whose buffer was too short can size a second try.
        length = whole - int32_t(sizeof(wchar_t));
        break;
    }
    default:
        break;
    }
}

void CSQLHandle::SetAttribute(int32_t identifier, void* value, int32_t length, int16_t record, uint32_t rights) {
    AttributeValue* slot = GetAttributePtr(identifier, record, rights);
    if (slot == nullptr)
        return;
    if (slot->fType != AttributeValue::kString) {
        if (Succeeded())
            SetAttribute(slot, identifier, value, length, record);
        return;
    }
    const wchar_t* text = static_cast<const wchar_t*>(value);
    if (text == nullptr) {
        // No text is the empty text, whatever length came with it.
        text = L"";
        length = 0;
    } else if (length == SQL_NTS) {
        length = int32_t(StringUtils::TerminatedLength(eODBC_WCHAR, text));
    } else if (length <= 0 || length % int32_t(sizeof(wchar_t)) != 0 || length > kMaxStringAttributeBytes) {
        PushError(eHY090, L"Must be an even >0 buffer length.");
        length = 0;
    }
    auto* block = static_cast<wchar_t*>(std::malloc(size_t(length) + sizeof(wchar_t)));
    if (block == nullptr) {
        PushError(eHY001, L"Can't create buffer.");
        return;
    }
    std::memcpy(block, text, size_t(length));
    block[size_t(length) / sizeof(wchar_t)] = 0;
    if (Succeeded())
        SetAttribute(slot, identifier, block, length + int32_t(sizeof(wchar_t)), record);
    else
        std::free(block);
}

void CSQLHandle::GetAttributes(int32_t count, AttributeParser* list, int16_t record) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].fPointer != nullptr)
            GetAttribute(list[i].fIdentifier, list[i].fPointer, &list[i].fLength, record, eAppRead);
    }
}

void CSQLHandle::SetAttributes(int32_t count, AttributeParser* list, int16_t record) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].fPointer != nullptr)
            SetAttribute(list[i].fIdentifier, list[i].fPointer, list[i].fLength, record, eAppWrite);
    }
}

// ---- Texts and types ---------------------------------------------------------------------------------

int32_t CSQLHandle::GetWString(const corv::VValueSingle& value, wchar_t* buffer, int32_t bytes, bool* outCut) {
    if (outCut != nullptr)
        *outCut = false;
    if (buffer == nullptr)
        return 0;
    if (bytes < int32_t(sizeof(wchar_t))) {
        PushError(eHY090, L"You provided a minus buffer length.");
        return 0;
    }
    VString text;
    value.GetString(text);
    const int32_t characters = StringUtils::GetUTF32Length(text);
    const int32_t written = StringUtils::CopyToUTF32(text, buffer, bytes / int32_t(sizeof(wchar_t)) - 1);
    buffer[written] = 0;
    if (written < characters) {
        PushError(e01004);
        if (outCut != nullptr)
            *outCut = true;
    }
    return characters * int32_t(sizeof(wchar_t));
}

int16_t CSQLHandle::GetShownType(int16_t reported) const {
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(reported, SQL_OV_ODBC3);
    // A text's or bytes' varying or long code is a code of its own.
    const bool ownCode = reported != int16_t(type) && ODBCParsing::IsTextOrBytesType(type);
    return GetHackedType(ownCode ? reported : int16_t(ODBCParsing::DatatypeForOutput(GetODBCVersion(), type)));
}

int16_t CSQLHandle::GetHackedType(int16_t type) const {
    if (fMSAccess != 0) {
        switch (type) {
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_INTERVAL_DAY_TO_SECOND:
            return SQL_TIMESTAMP;
        case SQL_REAL:
        case SQL_DOUBLE:
            return SQL_DOUBLE;
        default:
            return type;
        }
    }
    // An ODBC 3 application knows the types of ODBC 3; an ODBC 2 one gets the codes of its own version.
    if (GetODBCVersion() != SQL_OV_ODBC2)
        return type;
    switch (type) {
    case SQL_TYPE_DATE:
        return SQL_DATE;
    case SQL_TYPE_TIMESTAMP:
        return SQL_TIMESTAMP;
    case SQL_TYPE_TIME:
    case SQL_INTERVAL_DAY_TO_SECOND:
        return SQL_TIME;
    default:
        return type;
    }
}
