// The statement handle: its attributes, its four implicit descriptors and its cursor state.
#include "driver/CHStatement.h"

#include "driver/CHConnection.h"
#include "driver/CHDescriptor.h"

#include <new>

namespace {

/// The descriptor attributes in the order in which a descriptor's role is looked up, with the role bits.
struct DescriptorRole {
    int32_t fAttribute;
    uint32_t fRole;
};
// Only GetRoleOf depends on this order. A descriptor that the application put into both the APD
// and the ARD attribute is reported as kAPD, because that row comes first.
constexpr DescriptorRole kDescriptorRoles[] = {
    {SQL_ATTR_APP_PARAM_DESC, CHDescriptor::kAPD},
    {SQL_ATTR_IMP_PARAM_DESC, CHDescriptor::kIPD},
    {SQL_ATTR_APP_ROW_DESC, CHDescriptor::kARD},
    {SQL_ATTR_IMP_ROW_DESC, CHDescriptor::kIRD},
};

// The range test works because ODBC numbers the four descriptor attributes consecutively, from
// SQL_ATTR_APP_ROW_DESC (10010) to SQL_ATTR_IMP_PARAM_DESC (10013).
bool IsDescriptorAttribute(int32_t identifier) {
    return identifier >= SQL_ATTR_APP_ROW_DESC && identifier <= SQL_ATTR_IMP_PARAM_DESC;
}

uint32_t RoleOf(int32_t attribute) {
    for (const DescriptorRole& role : kDescriptorRoles) {
        if (role.fAttribute == attribute)
            return role.fRole;
    }
    return 0;
}

/// The dynamic-bind switch of SQLORVANE_ATTR_DYNAMIC_BIND.
constexpr int64_t kDynamicBind = 8;

} // namespace

// _Init runs even when the parent check has failed, because the destructor works on the fields and
// the attribute table in either case.
CHStatement::CHStatement(CSQLHandle* connection) : CSQLHandle(connection, eStatement) {
    _IsConstructorFailure(eConnection, connection);
    _Init();
}

CHStatement::~CHStatement() {
    // Also after a failed construction: descriptors made before the failure must not be left behind.
    _Flush();
}

void CHStatement::_Init() {
    // This must come before the early return below: CloseCursor, which the destructor reaches
    // through _Flush, writes to the SQL_ATTR_ROW_NUMBER slot without a null check. The method is
    // virtual, but called during construction it runs this class's version, not an override in a
    // derived class.
    _InitAttributes();
    fServerStatementID = 0;
    fCursorOpen = false;
    fCachedRowCount = 0;
    fCommandIndex = -1;
    fUpdatable = false;
    fRowCount = 0;
    fUpdateCount = 0;
    fUpdateCountKnown = false;
    if (IsConstructionFailed())
        return;
    // The first failure ends the loop. Descriptors made up to then stay in their fields, where
    // _Flush finds them.
    for (int32_t attribute :
         {SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_APP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC}) {
        if (_CreateDescriptor(attribute) == nullptr)
            return;
    }
}

// The number of entries is tied to the size of fAttributes in the header, so a new attribute needs
// both changed. An identifier without an entry here is answered with HY092 by GetAttributePtr.
void CHStatement::_InitAttributes() {
    // Every statement attribute is an SQLULEN or a pointer.
    fAttributes = {{
        {SQL_ATTR_CURSOR_SENSITIVITY, ATTR_INIT_LEN(SQL_UNSPECIFIED)},
        {SQL_ATTR_CURSOR_SCROLLABLE, ATTR_INIT_LEN(SQL_NONSCROLLABLE)},
        {SQL_ATTR_MAX_ROWS, ATTR_INIT_LEN(0)},
        {SQL_ATTR_NOSCAN, ATTR_INIT_LEN(SQL_NOSCAN_OFF)},
        {SQL_ATTR_MAX_LENGTH, ATTR_INIT_LEN(0)},
        {SQL_ATTR_ASYNC_ENABLE, ATTR_INIT_LEN(SQL_ASYNC_ENABLE_OFF)},
        {SQL_ATTR_ROW_BIND_TYPE, ATTR_INIT_LEN(SQL_BIND_BY_COLUMN)},
        {SQL_ATTR_CURSOR_TYPE, ATTR_INIT_LEN(SQL_CURSOR_FORWARD_ONLY)},
        {SQL_ATTR_CONCURRENCY, ATTR_INIT_LEN(SQL_CONCUR_READ_ONLY)},
        {SQL_ATTR_KEYSET_SIZE, ATTR_INIT_LEN(0)},
        {SQL_ATTR_SIMULATE_CURSOR, ATTR_INIT_LEN(0)},
        {SQL_ATTR_RETRIEVE_DATA, ATTR_INIT_LEN(SQL_RD_ON)},
        {SQL_ATTR_USE_BOOKMARKS, ATTR_INIT_LEN(SQL_UB_OFF)},
        {SQL_ATTR_ROW_NUMBER, ATTR_INIT_LEN(0)},
        {SQL_ATTR_ENABLE_AUTO_IPD, ATTR_INIT_LEN(SQL_FALSE)},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_BIND_TYPE, ATTR_INIT_LEN(SQL_PARAM_BIND_BY_COLUMN)},
        {SQL_ATTR_PARAM_OPERATION_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAM_STATUS_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_PARAMSET_SIZE, ATTR_INIT_LEN(1)},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_OPERATION_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_STATUS_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROWS_FETCHED_PTR, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_ROW_ARRAY_SIZE, ATTR_INIT_LEN(1)},
        {SQLORVANE_ATTR_DYNAMIC_BIND, ATTR_INIT_LEN(0)},
        {1227, ATTR_INIT_LEN(0)},
        {1228, ATTR_INIT_LEN(0)},
        {SQL_ATTR_APP_ROW_DESC, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_APP_PARAM_DESC, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_IMP_ROW_DESC, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_IMP_PARAM_DESC, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_METADATA_ID, ATTR_INIT_LEN(SQL_TRUE)},
    }};
}

void CHStatement::_FlushAttributes() {}

CSQLHandle* CHStatement::_CreateChild(EHandleType) { return nullptr; }

// Returns a reference to the field, so that callers can replace or clear the pointer as well as
// read it. Whatever is not one of the three named attributes falls to the IRD, so pass only
// descriptor attributes.
CHDescriptor*& CHStatement::_ImplicitFor(int32_t attribute) {
    switch (attribute) {
    case SQL_ATTR_APP_PARAM_DESC:
        return fAPD;
    case SQL_ATTR_IMP_PARAM_DESC:
        return fIPD;
    case SQL_ATTR_APP_ROW_DESC:
        return fARD;
    default:
        return fIRD;
    }
}

// Null when the table has no entry for the identifier. Callers that dereference the result at once
// pass identifiers that _InitAttributes is known to list.
AttributeValue* CHStatement::_Slot(int32_t identifier) {
    return FindAttributeEntry(fAttributes.data(), fAttributes.size(), identifier);
}

CHDescriptor* CHStatement::_CreateDescriptor(int32_t attribute) {
    // The descriptor is made as a child of the connection, not of this statement, whose own
    // _CreateChild makes nothing.
    CSQLHandle* child = GetParent() != nullptr ? GetParent()->CreateChild(eDescriptor) : nullptr;
    if (child == nullptr) {
        _SetConstructorFailure(L"MemoryAllocationFailure:\nCan't allocate descriptors.");
        return nullptr;
    }
    auto* descriptor = static_cast<CHDescriptor*>(child);
    descriptor->SetStatement(this);
    descriptor->SetKindFlags(CHDescriptor::kImplicit | RoleOf(attribute));
    // The field remembers the implicit descriptor for good, while the slot holds the one in use.
    // They start out equal and differ once the application sets a descriptor of its own.
    _ImplicitFor(attribute) = descriptor;
    _Slot(attribute)->fPointer = descriptor;
    return descriptor;
}

void CHStatement::_Flush() {
    CloseCursor();
    for (const DescriptorRole& role : kDescriptorRoles) {
        CHDescriptor*& implicit = _ImplicitFor(role.fAttribute);
        CHDescriptor* descriptor = implicit;
        // Cleared before the delete, so that when the dying descriptor calls _ForgetDescriptor,
        // the slot that held it falls back to null.
        implicit = nullptr;
        // The connection is the parent of these descriptors, so the pointer is deleted only while
        // it still answers as a descriptor handle.
        if (descriptor != nullptr && GetHandleType(descriptor) == eDescriptor)
            delete descriptor;
    }
}

CHDescriptor* CHStatement::GetDescriptor(int32_t attribute) {
    AttributeValue* slot = IsDescriptorAttribute(attribute) ? _Slot(attribute) : nullptr;
    if (slot == nullptr || GetHandleType(slot->fPointer) != eDescriptor)
        return nullptr;
    return static_cast<CHDescriptor*>(slot->fPointer);
}

// Compares with the slots, not with the implicit fields: an implicit descriptor that the
// application has replaced has no role and gives 0.
uint32_t CHStatement::GetRoleOf(const CHDescriptor* descriptor) {
    for (const DescriptorRole& role : kDescriptorRoles) {
        if (_Slot(role.fAttribute)->fPointer == descriptor)
            return role.fRole;
    }
    return 0;
}

// All four roles are visited, since one application descriptor may sit in several slots.
void CHStatement::_ForgetDescriptor(const CHDescriptor* descriptor) {
    for (const DescriptorRole& role : kDescriptorRoles) {
        CHDescriptor*& implicit = _ImplicitFor(role.fAttribute);
        // This has to precede the slot's repair. If the implicit descriptor itself is going away,
        // the slot must receive null and not the same pointer again.
        if (implicit == descriptor)
            implicit = nullptr;
        AttributeValue* slot = _Slot(role.fAttribute);
        if (slot->fPointer == descriptor) {
            slot->fPointer = implicit;
            // SetAttribute detached the implicit descriptor when it was replaced, so it is tied to
            // this statement again on its return.
            if (implicit != nullptr)
                implicit->SetStatement(this);
        }
    }
}

void CHStatement::_FlushErrors() {
    for (const DescriptorRole& role : kDescriptorRoles) {
        if (CHDescriptor* descriptor = GetDescriptor(role.fAttribute))
            descriptor->FlushErrors();
    }
}

// The rights are checked before the lookup, from the general rule to the special ones, and each
// refusal pushes HY092 and returns null. The record number plays no part for a statement.
AttributeValue* CHStatement::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    if (identifier == SQLORVANE_ATTR_DYNAMIC_BIND && (rights & (eDriverRead | eDriverWrite)) == 0) {
        PushError(eHY092, L"You tried to access a private attribute.");
        return nullptr;
    }
    // Application read access is enough here, unlike for the dynamic-bind switch above, so an
    // application can fetch the implementation descriptors' handles.
    if ((identifier == SQL_ATTR_IMP_ROW_DESC || identifier == SQL_ATTR_IMP_PARAM_DESC) &&
        (rights & (eAppRead | eDriverRead | eDriverWrite)) == 0) {
        PushError(eHY092, L"You tried to access SQL_ATTR_IMP_XXX_DESC private attribute.");
        return nullptr;
    }
    AttributeValue* slot = _Slot(identifier);
    if (slot == nullptr)
        PushError(eHY092, L"CSQLHandle:_GetAvailableAttribute");
    return slot;
}

// The slot must be the non-null entry of the same identifier, as GetAttributePtr returns it. A
// rejected value leaves the slot as it was.
void CHStatement::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    // Integer attributes travel in the pointer argument itself: a pointer value of 1 is the number
    // 1, and nothing is dereferenced.
    const auto number = int64_t(reinterpret_cast<intptr_t>(value));
    switch (identifier) {
    case SQL_ATTR_ASYNC_ENABLE:
        if (number != 0)
            PushError(eHYC00, L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        break;
    case SQL_ATTR_PARAMSET_SIZE:
        // A request for 10, for example, gets the warning 01S02 and the slot keeps 1.
        if (number == 1)
            slot->fInt64 = number;
        else
            PushError(e01S02, L"SQL_ATTR_PARAMSET_SIZE must be set to 1.");
        break;
    case SQLORVANE_ATTR_DYNAMIC_BIND:
        if (number == 0 || number == kDynamicBind)
            slot->fInt64 = number;
        else
            PushError(eHY003, L"Illegal value for SQLORVANE_ATTR_DYNAMIC_BIND.");
        break;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
        // A null value selects the implicit descriptor again, which is how an application undoes
        // its own choice.
        CHDescriptor* chosen = _ImplicitFor(identifier);
        if (value != nullptr) {
            if (GetHandleType(value) != eDescriptor) {
                PushError(eHY105);
                return;
            }
            chosen = static_cast<CHDescriptor*>(value);
        }
        auto* previous = static_cast<CHDescriptor*>(slot->fPointer);
        slot->fPointer = chosen;
        if (chosen != nullptr)
            chosen->SetStatement(this);
        // The replaced descriptor is released only if it is still a live descriptor and still
        // names this statement. Without the comparison with chosen, setting the same descriptor
        // twice would detach the one just attached.
        if (previous != nullptr && previous != chosen && GetHandleType(previous) == eDescriptor &&
            previous->GetStatement() == this)
            previous->SetStatement(nullptr);
        break;
    }
    case SQL_ATTR_METADATA_ID:
        // The argument is ignored without a diagnostic, so the attribute stays SQL_TRUE.
        slot->fInt64 = SQL_TRUE;
        break;
    default:
        slot->fInt64 = number;
        break;
    }
}

CHConnection* CHStatement::_GetParentIfConnected() {
    CSQLHandle* parent = GetParent();
    // The type is tested first, because the cast and the IsDead call are valid only on a
    // connection.
    if (GetHandleType(parent) != eConnection || static_cast<CHConnection*>(parent)->IsDead()) {
        PushError(eHY010, L"No database connection.");
        return nullptr;
    }
    parent->FlushErrors();
    return static_cast<CHConnection*>(parent);
}

void CHStatement::SQLEndTran(int16_t completion) {
    // Called for its check and its HY010 diagnostic; the connection itself is not needed here.
    if (_GetParentIfConnected() == nullptr)
        return;
    // A rollback closes the cursor even though the call then answers HYC00, while a commit leaves
    // it open.
    if (completion == SQL_ROLLBACK)
        CloseCursor();
    // The COMMIT and ROLLBACK requests travel with statement execution, which this driver version
    // does not have.
    PushError(eHYC00, L"Ending a transaction is not supported by this version of the driver.");
}

// Puts the cursor fields back to the values _Init gives them, so it may be called with no cursor
// open and then answers false.
bool CHStatement::CloseCursor() {
    const bool wasOpen = fCursorOpen;
    // No result is kept and no server cursor is opened by this driver version, so there is nothing
    // to release or to close on the server.
    fServerStatementID = 0;
    fRowCount = 0;
    fUpdateCountKnown = false;
    fUpdateCount = 0;
    fCursorOpen = false;
    fUpdatable = false;
    fCachedRowCount = 0;
    fCommandIndex = -1;
    FlushOpenQueryFetchIndicator();
    _Slot(SQL_ATTR_ROW_NUMBER)->fInt64 = 0;
    return wasOpen;
}

void CHStatement::SetOpenQueryFetchIndicator(uint16_t column, bool flag) {
    // Without the OpenQuery flag even a removal is skipped.
    if (!IsOpenQuery())
        return;
    if (flag) {
        try {
            // Adding a column twice changes nothing, and a failed allocation leaves the set as it
            // was and becomes HY001 instead of an exception for the caller.
            fOpenQueryFetchIndicators.insert(column);
        } catch (const std::bad_alloc&) {
            PushError(eHY001);
        }
    } else {
        fOpenQueryFetchIndicators.erase(column);
    }
}

// The count is 0 after construction and after CloseCursor.
void CHStatement::GetUpdateCount(SQLLEN* outCount) {
    if (outCount == nullptr) {
        PushError(eHY009);
        return;
    }
    *outCount = fUpdateCount;
}
