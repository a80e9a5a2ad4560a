// The entry points of handles, attributes, descriptor records and transactions.
#include "driver/api/ODBCEntry.h"
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHEnvironment.h"
#include "driver/handles/CHStatement.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

/// SQL_ROWSET_SIZE of ODBC 2 is SQL_ATTR_ROW_ARRAY_SIZE.
int32_t _StmtAttributeMapper(int32_t attribute) {
    return attribute == SQL_ROWSET_SIZE ? SQL_ATTR_ROW_ARRAY_SIZE : attribute;
}

/// The parent type a handle of `type` needs; eNoHandle for a type that is not a child type.
EHandleType RequiredParentType(SQLSMALLINT type) {
    switch (type) {
    case SQL_HANDLE_DBC:
        return eEnvironment;
    case SQL_HANDLE_STMT:
    case SQL_HANDLE_DESC:
        return eConnection;
    default:
        return eNoHandle;
    }
}

/// The attribute write of an entry point: the generic write with application rights on the live handle of the type.
/// `kNeedData` is the entry point's mark.
template <EDataAtExecution kNeedData>
SQLRETURN SetAttributeOf(SQLHANDLE handle, EHandleType type, int32_t identifier, void* value, int32_t length,
                         int16_t record) {
    return WithHandle<CSQLHandle, kNeedData>(
        handle, type, [&](CSQLHandle* target) { target->SetAttribute(identifier, value, length, record, eAppWrite); });
}

/// The attribute read of an entry point; `outLength` receives the length when the read did not fail. `kNeedData` is the
/// entry point's mark.
template <EDataAtExecution kNeedData>
SQLRETURN GetAttributeOf(SQLHANDLE handle, EHandleType type, int32_t identifier, void* buffer, int32_t bufferLength,
                         int32_t* outLength, int16_t record) {
    return WithHandle<CSQLHandle, kNeedData>(handle, type, [&](CSQLHandle* target) {
        int32_t length = bufferLength;
        target->GetAttribute(identifier, buffer, &length, record, eAppRead);
        if (outLength != nullptr && target->Succeeded())
            *outLength = length;
    });
}

/// Reads a numeric descriptor field and writes it into an output of `outputSize` bytes, widened or
/// narrowed from the field's own width. Nothing is written when the field cannot be read.
void ReadNumberInto(CSQLHandle* handle, int32_t field, int16_t record, void* output, size_t outputSize) {
    if (output == nullptr)
        return;
    int64_t raw = 0;
    int32_t length = sizeof raw;
    int32_t type = 0;
    handle->GetAttribute(field, &raw, &length, record, eAppRead, &type);
    int64_t value = 0;
    switch (type) {
    case AttributeValue::kInt16: {
        int16_t v;
        std::memcpy(&v, &raw, sizeof v);
        value = v;
        break;
    }
    case AttributeValue::kInt32: {
        int32_t v;
        std::memcpy(&v, &raw, sizeof v);
        value = v;
        break;
    }
    case AttributeValue::kInt64:
        value = raw;
        break;
    default:
        return;
    }
    if (outputSize == sizeof(int16_t)) {
        const auto v = int16_t(value);
        std::memcpy(output, &v, sizeof v);
    } else {
        std::memcpy(output, &value, sizeof value);
    }
}

/// Whether a read of the field may go on: a field of a record beyond the count answers SQL_NO_DATA, one of a negative
/// record 07009.
bool HasRecordToRead(CHDescriptor* descriptor, int32_t field, int16_t record) {
    if (!CHDescriptor::IsRecordField(field))
        return true;
    if (record < 0) {
        descriptor->PushError(e07009);
        return false;
    }
    if (record > descriptor->GetSQL_DESC_COUNT()) {
        descriptor->SetReturnCode(SQL_NO_DATA);
        return false;
    }
    return true;
}

} // namespace

bool RefuseDuringDataAtExecution(CSQLHandle* handle) {
    switch (handle->GetType()) {
    case eStatement:
        return static_cast<CHStatement*>(handle)->RefuseDuringDataAtExecution();
    case eDescriptor:
        return static_cast<CHDescriptor*>(handle)->RefuseWhileAStatementWaitsForData();
    case eConnection:
        return static_cast<CHConnection*>(handle)->RefuseWhileAStatementWaitsForData();
    default:
        return false;
    }
}

// ---- Handles -----------------------------------------------------------------------------------------

SQLRETURN internalSQLAllocHandle(EHandleType type, CSQLHandle* parent, SQLHANDLE* output) {
    if (output == nullptr)
        return SQL_ERROR;
    *output = nullptr;
    CSQLHandle* handle = nullptr;
    if (parent == nullptr) {
        std::unique_ptr<CHEnvironment> environment(new CHEnvironment);
        if (environment->IsConstructionFailed())
            return SQL_ERROR;
        handle = environment.release();
    } else {
        handle = parent->CreateChild(type);
        if (handle != nullptr && handle->GetType() == eDescriptor)
            handle->SetAttribute(SQL_DESC_ALLOC_TYPE, reinterpret_cast<void*>(intptr_t(SQL_DESC_ALLOC_USER)), 0, 0,
                                 eDriverWrite);
    }
    *output = handle;
    return handle != nullptr ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN ODBCEntry::SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    // Nothing made, nothing to use by mistake.
    if (output != nullptr)
        *output = nullptr;
    if (type == SQL_HANDLE_ENV) {
        // An environment has no parent: no handle takes the call, and none tells why it failed. The first one starts
        // the library, under the process's lock.
        const StHandleLock lock;
        return input == nullptr ? internalSQLAllocHandle(eEnvironment, nullptr, output) : SQL_ERROR;
    }
    // The parent is a live handle of any type; a wrong one is told on it.
    return WithHandle<CSQLHandle, NeedData::SQLAllocHandle>(
        input, HandleTypes::Any(), [&](CSQLHandle* parent) -> SQLRETURN {
            const EHandleType required = RequiredParentType(type);
            if (required == eNoHandle) {
                // Not a handle type: nothing is made.
                parent->PushError(eHY092);
                return SQL_ERROR;
            }
            if (parent->GetType() != required) {
                parent->PushError(eHY092);
                return SQL_INVALID_HANDLE;
            }
            // Statements and descriptors belong to an open connection.
            if (required == eConnection && !static_cast<CHConnection*>(parent)->IsConnected())
                return parent->PushError(e08003, L"The connection is not open.");
            return internalSQLAllocHandle(EHandleType(type), parent, output);
        });
}

SQLRETURN ODBCEntry::SQLAllocHandleStd(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return SQLAllocHandle(type, input, output);
}

SQLRETURN ODBCEntry::SQLAllocStmt(SQLHDBC connection, SQLHSTMT* output) {
    return SQLAllocHandle(SQL_HANDLE_STMT, connection, output);
}

SQLRETURN ODBCEntry::SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    // The work answers its code itself: the handle may be gone after it.
    const auto work = [&](CSQLHandle* target) -> SQLRETURN {
        if (type == SQL_HANDLE_DESC && static_cast<CHDescriptor*>(target)->GetAllocType() == SQL_DESC_ALLOC_AUTO)
            return target->PushError(eHY017, L"Invalid use of an automatically allocated descriptor handle.");
        // A connection is freed once it was disconnected.
        if (type == SQL_HANDLE_DBC && static_cast<CHConnection*>(target)->IsConnected())
            return target->PushError(eHY010, L"The connection is still open: SQLDisconnect comes first.");
        delete target;
        return SQL_SUCCESS;
    };
    // A statement or a descriptor goes under its connection's lock; a connection leaves its environment's children,
    // and the last environment stops the library.
    if (type == SQL_HANDLE_DBC || type == SQL_HANDLE_ENV)
        return WithHandle<CSQLHandle, NeedData::SQLFreeHandle, ELocks::eParentToo>(handle, EHandleType(type), work);
    return WithHandle<CSQLHandle, NeedData::SQLFreeHandle>(handle, EHandleType(type), work);
}

SQLRETURN ODBCEntry::SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    // The freeing of the statement, which a statement that waits for the data of its parameters allows too.
    if (option == SQL_DROP)
        return SQLFreeHandle(SQL_HANDLE_STMT, handle);
    // Taken as a plain handle, without the mark of a statement's call, as the freeing is.
    return WithHandle<CSQLHandle, NeedData::SQLFreeStmt>(handle, eStatement, [&](CSQLHandle* target) -> SQLRETURN {
        auto* statement = static_cast<CHStatement*>(target);
        switch (option) {
        case SQL_CLOSE:
            statement->CloseCursor();
            break;
        case SQL_UNBIND:
            if (CHDescriptor* ard = statement->GetDescriptor(SQL_ATTR_APP_ROW_DESC))
                ard->SetSQL_DESC_COUNT(0);
            break;
        case SQL_RESET_PARAMS:
            if (CHDescriptor* apd = statement->GetDescriptor(SQL_ATTR_APP_PARAM_DESC))
                apd->SetSQL_DESC_COUNT(0);
            // The parameters' SQL types go with their bindings: the next preparation types them by its markers.
            if (CHDescriptor* ipd = statement->GetDescriptor(SQL_ATTR_IMP_PARAM_DESC))
                ipd->ForgetApplicationTypes();
            break;
        default:
            break;
        }
        return statement->GetReturnCode();
    });
}

// ---- Attributes --------------------------------------------------------------------------------------

SQLRETURN ODBCEntry::SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return SetAttributeOf<NeedData::SQLSetEnvAttr>(environment, eEnvironment, attribute, value, length, 0);
}

SQLRETURN ODBCEntry::SQLGetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* outLength) {
    return GetAttributeOf<NeedData::SQLGetEnvAttr>(environment, eEnvironment, attribute, value, bufferLength, outLength,
                                                   0);
}

SQLRETURN ODBCEntry::SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return SetAttributeOf<NeedData::SQLSetConnectAttrW>(connection, eConnection, attribute, value, length, 0);
}

SQLRETURN ODBCEntry::SQLGetConnectAttrW(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                        SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return GetAttributeOf<NeedData::SQLGetConnectAttrW>(connection, eConnection, attribute, value, bufferLength,
                                                        outLength, 0);
}

SQLRETURN ODBCEntry::SQLGetConnectOptionW(SQLHDBC connection, SQLUSMALLINT option, SQLPOINTER value) {
    return SQLGetConnectAttrW(connection, option, value, 256, nullptr);
}

SQLRETURN ODBCEntry::SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    attribute = _StmtAttributeMapper(attribute);
    return WithHandle<CHStatement, NeedData::SQLSetStmtAttrW>(
        statement, eStatement, [&](CHStatement* handle) -> SQLRETURN {
            if (attribute != SQL_ATTR_QUERY_TIMEOUT) {
                handle->SetAttribute(attribute, value, length, 0, eAppWrite);
                return handle->GetReturnCode();
            }
            // The connection keeps the query time-out of all its statements.
            CSQLHandle* connection = handle->GetParent();
            connection->FlushErrors();
            connection->SetAttribute(SQL_ATTR_QUERY_TIMEOUT, value, length, 0, eAppWrite);
            return connection->GetReturnCode();
        });
}

SQLRETURN ODBCEntry::SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    attribute = _StmtAttributeMapper(attribute);
    if (attribute != SQL_ATTR_QUERY_TIMEOUT)
        return GetAttributeOf<NeedData::SQLGetStmtAttrW>(statement, eStatement, attribute, value, bufferLength,
                                                         outLength, 0);
    return WithHandle<CSQLHandle, NeedData::SQLGetStmtAttrW>(
        statement, eStatement, [&](CSQLHandle* handle) -> SQLRETURN {
            CSQLHandle* connection = handle->GetParent();
            connection->FlushErrors();
            int32_t length = bufferLength;
            connection->GetAttribute(SQL_ATTR_QUERY_TIMEOUT, value, &length, 0, eAppRead);
            return connection->GetReturnCode();
        });
}

SQLRETURN ODBCEntry::SQLSetDescFieldW(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                      SQLINTEGER length) {
    return WithHandle<CHDescriptor, NeedData::SQLSetDescFieldW>(handle, eDescriptor, [&](CHDescriptor* descriptor) {
        descriptor->SetAttribute(field, value, length, record, eAppWrite);
    });
}

SQLRETURN ODBCEntry::SQLGetDescFieldW(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                                      SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return WithHandle<CHDescriptor, NeedData::SQLGetDescFieldW>(handle, eDescriptor, [&](CHDescriptor* descriptor) {
        if (!HasRecordToRead(descriptor, field, record))
            return;
        int32_t length = bufferLength;
        descriptor->GetAttribute(field, value, &length, record, eAppRead);
        if (outLength != nullptr && descriptor->Succeeded())
            *outLength = length;
    });
}

SQLRETURN ODBCEntry::SQLSetDescRec(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                                   SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                   SQLLEN* octetLength, SQLLEN* indicator) {
    return WithHandle<CHDescriptor, NeedData::SQLSetDescRec>(handle, eDescriptor, [&](CHDescriptor* descriptor) {
        if ((descriptor->GetDescriptorType() & CHDescriptor::kIRD) != 0) {
            descriptor->PushError(eHY016, L"An implementation row descriptor cannot be modified.");
            return;
        }
        // Each field as SQLSetDescField would set it, in this order; each one can fail on its own.
        const struct {
            int32_t fField;
            void* fValue;
        } fields[] = {
            {SQL_DESC_TYPE, reinterpret_cast<void*>(intptr_t(type))},
            {SQL_DESC_DATETIME_INTERVAL_CODE, reinterpret_cast<void*>(intptr_t(subType))},
            {SQL_DESC_OCTET_LENGTH, reinterpret_cast<void*>(intptr_t(length))},
            {SQL_DESC_PRECISION, reinterpret_cast<void*>(intptr_t(precision))},
            {SQL_DESC_SCALE, reinterpret_cast<void*>(intptr_t(scale))},
            {SQL_DESC_DATA_PTR, data},
            {SQL_DESC_OCTET_LENGTH_PTR, octetLength},
            {SQL_DESC_INDICATOR_PTR, indicator},
        };
        for (const auto& field : fields)
            descriptor->SetAttribute(field.fField, field.fValue, 0, record, eAppWrite);
    });
}

SQLRETURN ODBCEntry::SQLGetDescRecW(SQLHDESC handle, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                    SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    return WithHandle<CHDescriptor, NeedData::SQLGetDescRecW>(handle, eDescriptor, [&](CHDescriptor* descriptor) {
        if (!HasRecordToRead(descriptor, SQL_DESC_NAME, record))
            return;
        if (name != nullptr) {
            // The buffer length counts bytes, as for SQLGetDescField.
            int32_t bytes = bufferLength;
            int32_t fieldType = 0;
            descriptor->GetAttribute(SQL_DESC_NAME, name, &bytes, record, eAppRead, &fieldType);
            if (nameLength != nullptr && fieldType == AttributeValue::kString)
                *nameLength = SQLSMALLINT(bytes / int32_t(sizeof(SQLWCHAR)));
        }
        // Each output with the width ODBC gives it, whatever the field's own width.
        ReadNumberInto(descriptor, SQL_DESC_TYPE, record, type, sizeof *type);
        ReadNumberInto(descriptor, SQL_DESC_DATETIME_INTERVAL_CODE, record, subType, sizeof *subType);
        ReadNumberInto(descriptor, SQL_DESC_OCTET_LENGTH, record, length, sizeof *length);
        ReadNumberInto(descriptor, SQL_DESC_PRECISION, record, precision, sizeof *precision);
        ReadNumberInto(descriptor, SQL_DESC_SCALE, record, scale, sizeof *scale);
        ReadNumberInto(descriptor, SQL_DESC_NULLABLE, record, nullable, sizeof *nullable);
    });
}

// ---- Transactions ------------------------------------------------------------------------------------

SQLRETURN ODBCEntry::SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    return WithHandle<CSQLHandle, NeedData::SQLEndTran>(handle, EHandleType(type), [&](CSQLHandle* target) {
        if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC)
            target->PushError(eHY092, L"Only SQL_HANDLE_ENV or SQL_HANDLE_DBC allowed for Handle type.");
        else if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
            target->PushError(eHY012, L"Only SQL_ROLLBACK or SQL_COMMIT allowed for Completion type.");
        else
            target->SQLEndTran(completion);
    });
}
