// The connection handle: its attributes and its children.
#include "driver/CHConnection.h"

#include "driver/CHDescriptor.h"
#include "driver/CHStatement.h"

namespace {

/// The largest receive buffer an application may ask for.
constexpr uint32_t kMaxPacketSize = 1048576;
/// The query time-out of a new connection, in seconds; its statements share it.
constexpr int64_t kDefaultQueryTimeout = 240;

} // namespace

// The slots are filled even when the parent check fails, so the destructor finds initialised
// entries to flush. During construction the virtual _InitAttributes resolves to this class's
// version, so an override in a subclass would not run here.
CHConnection::CHConnection(CSQLHandle* environment) : CSQLHandle(environment, eConnection) {
    _IsConstructorFailure(eEnvironment, environment);
    _InitAttributes();
}

CHConnection::~CHConnection() { _FlushAttributes(); }

// The 18 entries fill the fixed-size array declared in the header, so a new attribute needs that
// size raised as well as a case in SetAttribute. The width chosen here must match the member that
// SetAttribute writes.
void CHConnection::_InitAttributes() {
    // Widths as ODBC gives them: SQLULEN for the query time-out, SQL_ATTR_ASYNC_ENABLE and
    // SQL_ATTR_ODBC_CURSORS, a pointer for SQL_ATTR_QUIET_MODE, SQLUINTEGER for the others.
    fAttributes = {{
        {SQL_ATTR_QUERY_TIMEOUT, ATTR_INIT_LEN(kDefaultQueryTimeout)},
        {SQL_ATTR_ACCESS_MODE, ATTR_INIT_INT32(SQL_MODE_READ_WRITE)},
        {SQL_ATTR_ASYNC_ENABLE, ATTR_INIT_LEN(SQL_ASYNC_ENABLE_OFF)},
        {SQL_ATTR_AUTO_IPD, ATTR_INIT_INT32(SQL_FALSE)},
        {SQL_ATTR_AUTOCOMMIT, ATTR_INIT_INT32(SQL_AUTOCOMMIT_ON)},
        {SQL_ATTR_CONNECTION_DEAD, ATTR_INIT_INT32(SQL_CD_TRUE)},
        {SQL_ATTR_CONNECTION_TIMEOUT, ATTR_INIT_INT32(30)},
        {SQL_ATTR_LOGIN_TIMEOUT, ATTR_INIT_INT32(30)},
        {SQL_ATTR_METADATA_ID, ATTR_INIT_INT32(SQL_TRUE)},
        {SQL_ATTR_ODBC_CURSORS, ATTR_INIT_LEN(SQL_CUR_USE_DRIVER)},
        {SQL_ATTR_PACKET_SIZE, ATTR_INIT_INT32(131072)},
        {SQL_ATTR_TRACE, ATTR_INIT_INT32(SQL_OPT_TRACE_OFF)},
        {SQL_ATTR_TRANSLATE_OPTION, ATTR_INIT_INT32(0)},
        {SQL_ATTR_TXN_ISOLATION, ATTR_INIT_INT32(0)},
        {SQL_ATTR_QUIET_MODE, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_TRACEFILE, ATTR_INIT_STR()},
        {SQL_ATTR_TRANSLATE_LIB, ATTR_INIT_STR()},
        {SQL_ATTR_CURRENT_CATALOG, ATTR_INIT_STR()},
    }};
}

// Visits numeric and pointer slots as well as the string ones, so FreeString has to tolerate
// entries that hold no string.
void CHConnection::_FlushAttributes() {
    for (AttributeEntry& entry : fAttributes)
        entry.fValue.FreeString();
}

CSQLHandle* CHConnection::_CreateChild(EHandleType type) {
    switch (type) {
    case eStatement:
        return new CHStatement(this);
    case eDescriptor:
        return new CHDescriptor(this);
    default:
        return nullptr;
    }
}

// One bit within eAllRights is enough to pass; read and write rights are not told apart here. The
// result points into fAttributes, so it must not be used after the connection is gone.
AttributeValue* CHConnection::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    AttributeValue* slot = FindAttributeEntry(fAttributes.data(), fAttributes.size(), identifier);
    if (slot == nullptr) {
        PushError(eHY092, L"CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
    // The probe runs before the slot is handed out, so the caller reads the refreshed value and
    // not the one left by an earlier lookup.
    if (identifier == SQL_ATTR_CONNECTION_DEAD)
        _ProbeConnectionDead(slot);
    return slot;
}

void CHConnection::_ProbeConnectionDead(AttributeValue* slot) {
    // Without a socket to the server the connection is dead.
    slot->fInt32 = SQL_CD_TRUE;
}

bool CHConnection::IsDead() {
    AttributeValue* slot = GetAttributePtr(SQL_ATTR_CONNECTION_DEAD, 0, eDriverRead);
    // A failed lookup counts as dead, as does a value other than SQL_CD_FALSE.
    return slot == nullptr || slot->fInt32 != SQL_CD_FALSE;
}

// The pointer argument carries either a number or a real pointer, depending on the identifier. The
// slot must be the one that belongs to that identifier, since it is written without a null or type
// check.
void CHConnection::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    const auto whole = reinterpret_cast<intptr_t>(value);
    // SQLUINTEGER values come in the low 32 bits of the pointer.
    const auto number = uint32_t(whole);
    switch (identifier) {
    case SQL_ATTR_QUERY_TIMEOUT:
        // This slot is as wide as a pointer, so the whole value is kept and not just its low 32
        // bits.
        slot->fInt64 = whole;
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        // The slot is not written in either case: zero is already its value, and a refused request
        // leaves it so.
        if (whole != 0)
            PushError(eHYC00, L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        break;
    case SQL_ATTR_AUTOCOMMIT:
        if (number == SQL_AUTOCOMMIT_OFF || number == SQL_AUTOCOMMIT_ON)
            slot->fInt32 = int32_t(number);
        else
            PushError(e01S02, L"SQL_ATTR_AUTOCOMMIT not changed as you provided an unavailable value for it.");
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        break;
    case SQL_ATTR_METADATA_ID:
        slot->fInt32 = SQL_TRUE;
        break;
    case SQL_ATTR_ODBC_CURSORS:
        slot->fInt64 = whole;
        break;
    case SQL_ATTR_PACKET_SIZE:
        // Clamps to 1 through 1048576: 0 becomes 1, 65536 stays, 2000000 becomes 1048576. The
        // comparison is unsigned, so -1 arrives as 4294967295 and also ends at the maximum.
        slot->fInt32 = int32_t(number == 0 ? 1 : (number > kMaxPacketSize ? kMaxPacketSize : number));
        break;
    case SQL_ATTR_QUIET_MODE:
        slot->fPointer = value;
        break;
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG:
        // The slot takes over the pointer without copying the text, so the value must be an
        // allocation that FreeString can release later. The old string goes first, so passing the
        // slot's current pointer would leave it dangling.
        slot->FreeString();
        slot->fString = static_cast<wchar_t*>(value);
        break;
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_TXN_ISOLATION:
        slot->fInt32 = int32_t(number);
        break;
    default:
        // An identifier without a case leaves the slot as it was and pushes no record.
        break;
    }
}
