// The environment handle: the ODBC version and the environment attributes.
#include "driver/handles/CHEnvironment.h"

#include "driver/handles/CHConnection.h"

namespace {

// Holds the environment's four attributes, one slot each, and the ODBC version that GetODBCVersion
// reports. GetAttributePtr checks the access rights and finds the slot for an identifier;
// SetAttribute takes a slot and judges the new value. Only the version can change: the other three
// keep the values _InitAttributes gave them.
constexpr int32_t kODBC2 = int32_t(SQL_OV_ODBC2);
constexpr int32_t kODBC3 = int32_t(SQL_OV_ODBC3);
constexpr int32_t kPoolingOff = int32_t(SQL_CP_OFF);
constexpr int32_t kStrictMatch = int32_t(SQL_CP_STRICT_MATCH);

} // namespace

CHEnvironment::CHEnvironment() : CSQLHandle(nullptr, eEnvironment) {
    // After a failed base construction the slots stay unfilled, while fODBCVersion still has 3
    // from its member initializer.
    if (!IsConstructionFailed())
        _Init();
}

CHEnvironment::~CHEnvironment() { _Flush(); }

void CHEnvironment::_Init() {
    fODBCVersion = kODBC3;
    _InitAttributes();
}

void CHEnvironment::_Flush() { _FlushAttributes(); }

// Reached from the constructor, so the virtual call runs this version even when a derived class
// overrides it.
void CHEnvironment::_InitAttributes() {
    fConnectionPooling = ATTR_INIT_INT32(kPoolingOff);
    fCPMatch = ATTR_INIT_INT32(kStrictMatch);
    fODBCVersionSlot = ATTR_INIT_INT32(kODBC3);
    fOutputNTS = ATTR_INIT_INT32(SQL_TRUE);
}

void CHEnvironment::_FlushAttributes() {}

CSQLHandle* CHEnvironment::_CreateChild(EHandleType) { return new CHConnection(this); }

AttributeValue* CHEnvironment::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    // One right out of eAllRights is enough, and reading and writing are not told apart here.
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    switch (identifier) {
    case SQL_ATTR_ODBC_VERSION:
        return &fODBCVersionSlot;
    case SQL_ATTR_CONNECTION_POOLING:
        return &fConnectionPooling;
    case SQL_ATTR_CP_MATCH:
        return &fCPMatch;
    case SQL_ATTR_OUTPUT_NTS:
        return &fOutputNTS;
    default:
        PushError(eHY092, L"CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
}

void CHEnvironment::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    // SQLINTEGER and SQLUINTEGER values come in the low 32 bits of the pointer.
    const auto number = int32_t(reinterpret_cast<intptr_t>(value));
    switch (identifier) {
    case SQL_ATTR_ODBC_VERSION:
        if (number == kODBC3 || number == kODBC2) {
            slot->fInt32 = number;
            // The version is held twice, in the slot and in this member, so both must change
            // together; a refused value such as 4 leaves both alone.
            fODBCVersion = number;
        } else {
            PushError(eHY024, L"Available are: SQL_OV_ODBC3=3 or SQL_OV_ODBC2=2.");
        }
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        // The slot is not written: another value only records the warning 01S02, and SQL_CP_OFF
        // stays.
        if (number != kPoolingOff)
            PushError(e01S02, L"No connecting pooling supported: Changed for SQL_CP_OFF.");
        break;
    case SQL_ATTR_CP_MATCH:
        if (number != kStrictMatch)
            PushError(e01S02, L"No connection pooling supported: Changed for SQL_CP_STRICT_MATCH.");
        break;
    case SQL_ATTR_OUTPUT_NTS:
        if (number != SQL_TRUE)
            PushError(e01S02, L"SQL_TRUE assumed for SQL_ATTR_OUTPUT_NTS");
        break;
    default:
        break;
    }
}
