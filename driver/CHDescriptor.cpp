// The descriptor handle: its header, its kind and the statement it serves.
#include "driver/CHDescriptor.h"

#include "driver/CHStatement.h"

#include <string>

// Keeps a descriptor's two header fields, its kind flags and a borrowed pointer to the statement
// it serves. GetAttributePtr checks the rights and picks the slot; SetAttribute converts the value
// and stores it. The type query and error forwarding reach the statement through
// _GetLiveStatement, because it may go first; in the other direction, the destructor tells
// statements to drop the descriptor.
CHDescriptor::CHDescriptor(CSQLHandle* connection) : CSQLHandle(connection, eDescriptor) {
    _IsConstructorFailure(eConnection, connection);
    _Init();
}

CHDescriptor::~CHDescriptor() {
    if (!IsConstructionFailed())
        _FlushAttributes();
    // A statement must not keep a descriptor that is gone.
    if (CSQLHandle* connection = GetParent()) {
        // All statements of the connection are told, not just fStatement, because that pointer
        // names one at most while others may hold this descriptor too.
        for (CSQLHandle* child : connection->GetChildren()) {
            if (child->GetType() == eStatement)
                static_cast<CHStatement*>(child)->_ForgetDescriptor(this);
        }
    }
}

void CHDescriptor::_Init() {
    _InitAttributes();
    fStatement = nullptr;
    fKindFlags = 0;
    // Raises the count from the -1 set by _InitAttributes, so a new descriptor reports 0.
    SetSQL_DESC_COUNT(0);
}

void CHDescriptor::_InitAttributes() {
    fCount = ATTR_INIT_INT16(-1);
    fAllocType = ATTR_INIT_INT16(SQL_DESC_ALLOC_AUTO);
}

// Written directly because SetAttribute would turn -1 into 0.
void CHDescriptor::_FlushAttributes() { fCount.fInt16 = -1; }

CSQLHandle* CHDescriptor::_CreateChild(EHandleType) { return nullptr; }

void CHDescriptor::SetSQL_DESC_COUNT(int16_t count) {
    // The count travels as the pointer's own value, not as an address; SetAttribute casts it back.
    SetAttribute(SQL_DESC_COUNT, reinterpret_cast<void*>(intptr_t(count)), 0, 0, eDriverWrite);
}

CHStatement* CHDescriptor::_GetLiveStatement() {
    if (fStatement != nullptr && GetHandleType(fStatement) != eStatement)
        fStatement = nullptr;
    return fStatement;
}

uint32_t CHDescriptor::GetDescriptorType() {
    // An implicit APD in use gives 0x10 | 0x01 | 0x20 = 0x31.
    uint32_t type = fKindFlags;
    if (CHStatement* statement = _GetLiveStatement()) {
        type |= kBoundToStatement;
        type |= statement->GetRoleOf(this);
    }
    return type;
}

void CHDescriptor::_PushError(Eodbc3ErrorCode code, const wchar_t* text) {
    if (CHStatement* statement = _GetLiveStatement())
        statement->PushError(code, text, 0);
}

AttributeValue* CHDescriptor::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    switch (identifier) {
    case SQL_DESC_COUNT:
        return &fCount;
    case SQL_DESC_ALLOC_TYPE:
        // The allocation type is the driver's to set: an application that could change it could free
        // a statement's implicit descriptor.
        if ((rights & eAppWrite) != 0) {
            PushError(eHY091, L"SQL_DESC_ALLOC_TYPE is read-only.");
            return nullptr;
        }
        return &fAllocType;
    default: {
        const std::wstring text = L"The descriptor field " + std::to_wstring(identifier) +
                                  L" is not supported by this version of the driver.";
        // The string must outlive this call, since only a pointer to its characters is passed.
        PushError(eHYC00, text.c_str());
        return nullptr;
    }
    }
}

void CHDescriptor::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    // Keeps the low 16 bits, so 5 stays 5 and -3 stays negative, which the count case stores as 0.
    const auto number = int16_t(reinterpret_cast<intptr_t>(value));
    switch (identifier) {
    case SQL_DESC_COUNT:
        // Record 0, the bookmark record, always exists.
        slot->fInt16 = number > 0 ? number : 0;
        break;
    case SQL_DESC_ALLOC_TYPE:
        slot->fInt16 = number;
        break;
    default:
        break;
    }
}
