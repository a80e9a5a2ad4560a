// The descriptor handle: its header, its records, its kind and the statement it serves.
#include "driver/handles/CHDescriptor.h"

#include "corvel/text/VString.h"

#include "driver/convert/StringUtils.h"
#include "driver/convert/TypeTable.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

/// One record field: its identifier, slot type and initial value, and whether the application may
/// only read it.
struct FieldDefinition {
    int32_t fIdentifier;
    // Selects the member of the slot's value that SetAttribute writes: its switch on the slot type
    // reads what the constructor of the page copied from here.
    int32_t fType;
    int64_t fInitial;
    bool fReadOnly;
};

// Pointers and lengths share the 64-bit slot type, so one row type serves both. Bind stores a
// pointer through fPointer, while the general branch of SetAttribute stores the same field through
// fInt64.
constexpr int32_t kPointer = AttributeValue::kInt64;
constexpr int32_t kLength = AttributeValue::kInt64;
constexpr int32_t kInt32 = AttributeValue::kInt32;
constexpr int32_t kInt16 = AttributeValue::kInt16;
constexpr int32_t kString = AttributeValue::kString;

/// Pointers and lengths are as wide as ODBC makes them here (SQLPOINTER, SQLLEN, SQLULEN).
constexpr FieldDefinition kFields[AttributesPage::kFieldCount] = {
    {SQL_DESC_DATA_PTR, kPointer, 0, false},
    {SQL_DESC_INDICATOR_PTR, kPointer, 0, false},
    {SQL_DESC_OCTET_LENGTH_PTR, kPointer, 0, false},
    {SQL_DESC_AUTO_UNIQUE_VALUE, kInt32, 0, true},
    {SQL_DESC_BASE_COLUMN_NAME, kString, 0, true},
    {SQL_DESC_BASE_TABLE_NAME, kString, 0, true},
    {SQL_DESC_CASE_SENSITIVE, kInt32, 0, true},
    {SQL_DESC_CATALOG_NAME, kString, 0, true},
    {SQL_DESC_CONCISE_TYPE, kInt16, SQL_C_DEFAULT, false},
    {SQL_DESC_DATETIME_INTERVAL_CODE, kInt16, 0, false},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, kInt32, 0, false},
    {SQL_DESC_DISPLAY_SIZE, kLength, 0, true},
    {SQL_DESC_FIXED_PREC_SCALE, kInt16, 0, true},
    {SQL_DESC_LABEL, kString, 0, true},
    {SQL_DESC_LENGTH, kLength, 0, false},
    {SQL_DESC_LITERAL_PREFIX, kString, 0, true},
    {SQL_DESC_LITERAL_SUFFIX, kString, 0, true},
    {SQL_DESC_LOCAL_TYPE_NAME, kString, 0, true},
    {SQL_DESC_NAME, kString, 0, false},
    {SQL_DESC_NULLABLE, kInt16, 0, true},
    {SQL_DESC_NUM_PREC_RADIX, kInt32, 0, false},
    {SQL_DESC_OCTET_LENGTH, kLength, 0, false},
    {SQL_DESC_PARAMETER_TYPE, kInt16, 0, false},
    {SQL_DESC_PRECISION, kInt16, 0, false},
    {SQL_DESC_ROWVER, kInt16, 0, true},
    {SQL_DESC_SCALE, kInt16, 0, false},
    {SQL_DESC_SCHEMA_NAME, kString, 0, true},
    {SQL_DESC_SEARCHABLE, kInt16, SQL_PRED_SEARCHABLE, true},
    {SQL_DESC_TABLE_NAME, kString, 0, true},
    {SQL_DESC_TYPE, kInt16, SQL_C_DEFAULT, false},
    {SQL_DESC_TYPE_NAME, kString, 0, true},
    {SQL_DESC_UNNAMED, kInt16, 0, true},
    {SQL_DESC_UNSIGNED, kInt16, 0, true},
    {SQL_DESC_UPDATABLE, kInt16, 0, true},
};

/// The rights that reach a field the application may only read: the application's read and the driver's.
constexpr uint32_t kReadOnlyRights = eAppRead | eDriverRead | eDriverWrite;

/// A header field of the statement and the statement attribute it is for each role; 0 where the
/// role has none.
struct StatementHeaderField {
    int32_t fField;
    int32_t fAPD;
    int32_t fIPD;
    int32_t fARD;
    int32_t fIRD;
};

// A row's presence alone decides where a field lives: GetAttributePtr and SetAttribute send each
// field found here to the statement, and IsRecordField answers false for it. A field added here
// therefore stops reaching the records.
constexpr StatementHeaderField kStatementHeaderFields[] = {
    {SQL_DESC_ARRAY_SIZE, SQL_ATTR_PARAMSET_SIZE, 0, SQL_ATTR_ROW_ARRAY_SIZE, 0},
    {SQL_DESC_ARRAY_STATUS_PTR, SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAM_STATUS_PTR, SQL_ATTR_ROW_OPERATION_PTR,
     SQL_ATTR_ROW_STATUS_PTR},
    {SQL_DESC_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_OFFSET_PTR, 0, SQL_ATTR_ROW_BIND_OFFSET_PTR, 0},
    {SQL_DESC_BIND_TYPE, SQL_ATTR_PARAM_BIND_TYPE, 0, SQL_ATTR_ROW_BIND_TYPE, 0},
    {SQL_DESC_ROWS_PROCESSED_PTR, 0, SQL_ATTR_PARAMS_PROCESSED_PTR, 0, SQL_ATTR_ROWS_FETCHED_PTR},
    {CHDescriptor::SQLORVANE_DESC_DYNAMIC_BIND, 0, 0, CHDescriptor::kDynamicBindAttribute, 0},
};

// Null means that the field is not kept by the statement; callers use the answer as that test as
// well as for the attributes of the row.
const StatementHeaderField* FindStatementHeaderField(int32_t field) {
    for (const StatementHeaderField& row : kStatementHeaderFields) {
        if (row.fField == field)
            return &row;
    }
    return nullptr;
}

/// What setting a record's CONCISE_TYPE to a type brings: NUM_PREC_RADIX, DISPLAY_SIZE and PRECISION, the type
/// table's; the variable-length types take the last two from the record's OCTET_LENGTH.
struct TypeDefaults {
    int32_t fRadix;
    int64_t fDisplaySize;
    int16_t fPrecision;
    bool fFromOctetLength;
};

// Packs a number into the pointer argument of SetAttribute, which unpacks it through intptr_t
// again; the signed type on both sides brings a negative number back unchanged.
void* AsValue(int64_t number) { return reinterpret_cast<void*>(intptr_t(number)); }

} // namespace

std::atomic<uint64_t> CHDescriptor::sGenerations{0};

// ---- Records ---------------------------------------------------------------------------------------------

AttributesPage::AttributesPage() {
    // The table and the page's slots have the same size, kFieldCount, so index i means the same
    // field in both. A new row needs the count raised with it.
    for (size_t i = 0; i < kFieldCount; ++i) {
        AttributeEntry& entry = fFields[i];
        entry.fIdentifier = kFields[i].fIdentifier;
        entry.fValue.fType = kFields[i].fType;
        // An empty string needs no block: a slot without one reads as the empty text.
        entry.fValue.fInt64 = kFields[i].fInitial;
    }
}

AttributesPage::~AttributesPage() {
    for (AttributeEntry& entry : fFields)
        entry.fValue.FreeString();
}

// Null for an identifier without a row in kFields. The code below dereferences the answer
// unchecked where it passes a fixed identifier, so the rows it names (types, lengths, precision,
// type name, pointers) must stay in the table.
AttributeValue* AttributesPage::Find(int32_t identifier) {
    return FindAttributeEntry(fFields.data(), fFields.size(), identifier);
}

bool AttributesPage::IsField(int32_t identifier) {
    for (const FieldDefinition& field : kFields) {
        if (field.fIdentifier == identifier)
            return true;
    }
    return false;
}

// An unknown identifier answers false, the same as a writable field, so GetAttributePtr tests the
// slot for null separately.
bool AttributesPage::IsReadOnly(int32_t identifier) {
    for (const FieldDefinition& field : kFields) {
        if (field.fIdentifier == identifier)
            return field.fReadOnly;
    }
    return false;
}

// ---- Life ------------------------------------------------------------------------------------------------

CHDescriptor::CHDescriptor(CSQLHandle* connection) : CSQLHandle(connection, eDescriptor) {
    _IsConstructorFailure(eConnection, connection);
    _Init();
}

CHDescriptor::~CHDescriptor() {
    // Also after a failed construction: its record 0 was made all the same.
    _FlushAttributes();
    // A statement must not keep a descriptor that is gone.
    if (CSQLHandle* connection = GetParent()) {
        // All statements of the connection are told, not just fStatement, because an application's
        // descriptor may serve several of them. The call goes through the base handle, so no cast
        // to the statement class is needed.
        for (CSQLHandle* child : connection->GetChildren()) {
            if (child->GetType() == eStatement)
                child->ForgetDescriptor(this);
        }
    }
}

// The count starts at -1, for no records at all, and the last step raises it to 0, which makes
// record 0. The order matters: _InitAttributes after that step would put the count back to -1 and
// hide the record from _Record.
void CHDescriptor::_Init() {
    _InitAttributes();
    fStatement = nullptr;
    fKindFlags = 0;
    SetSQL_DESC_COUNT(0);
}

void CHDescriptor::_InitAttributes() {
    fCount = ATTR_INIT_INT16(-1);
    fAllocType = ATTR_INIT_INT16(SQL_DESC_ALLOC_AUTO);
}

// Frees the records and sets the count back to -1, so that _Record answers null for every number
// until SetSQL_DESC_COUNT makes record 0 again. Slot pointers taken from the records before are no
// longer valid.
void CHDescriptor::_FlushAttributes() {
    MarkChanged();
    for (AttributesPage* record : fRecords)
        delete record;
    fRecords.clear();
    fCount.fInt16 = -1;
}

CSQLHandle* CHDescriptor::_CreateChild(EHandleType) { return nullptr; }

// The lookup asks with the driver's read right, which is among kReadOnlyRights, so the fields that
// are read-only to the application are within reach. The zero is the answer if the read leaves the
// value untouched.
int64_t CHDescriptor::GetField64(int32_t field, int16_t record) {
    int64_t value = 0;
    int32_t length = sizeof value;
    GetAttribute(field, &value, &length, record, eDriverRead);
    return value;
}

int16_t CHDescriptor::GetField16(int32_t field, int16_t record) {
    int16_t value = 0;
    int32_t length = sizeof value;
    GetAttribute(field, &value, &length, record, eDriverRead);
    return value;
}

// Writes the slot itself and bypasses SetAttribute, so no records are resized and no type fields
// derived. Use it for fields whose slot holds 64 bits; on SQL_DESC_BIND_TYPE it would change only
// the copy in fBindTypeView. A refused lookup changes nothing.
void CHDescriptor::SetField64(int32_t field, int16_t record, int64_t value) {
    if (AttributeValue* slot = GetAttributePtr(field, record, eDriverWrite)) {
        slot->fInt64 = value;
        MarkChanged();
    }
}

// Goes through SetAttribute, so the records are resized along with the number. The driver's right
// keeps the refusal of application writes on an implementation row descriptor from applying.
void CHDescriptor::SetSQL_DESC_COUNT(int16_t count) {
    SetAttribute(SQL_DESC_COUNT, AsValue(count), 0, 0, eDriverWrite);
}

bool CHDescriptor::RefuseWhileAStatementWaitsForData() {
    // An application's descriptor may serve several statements of its connection.
    CSQLHandle* connection = GetParent();
    if (connection == nullptr)
        return false;
    for (CSQLHandle* child : connection->GetChildren()) {
        // Both conditions are needed: a statement that waits for data but holds this descriptor in
        // no role does not block the call.
        if (child->IsWaitingForData() && child->GetRoleOf(this) != 0) {
            PushError(eHY010, L"A statement that holds the descriptor waits for the data of its parameters.");
            return true;
        }
    }
    return false;
}

// The stored pointer is checked at each use and dropped for good once the handle type no longer
// says statement. Code that needs the statement calls this, or GetDescriptorType, which does,
// before it touches fStatement.
CSQLHandle* CHDescriptor::_GetLiveStatement() {
    if (fStatement != nullptr && GetHandleType(fStatement) != eStatement)
        fStatement = nullptr;
    return fStatement;
}

// The role is asked of the statement each time and not stored, so it follows a statement that
// changes its descriptors. Without a live statement only fKindFlags remain, and kBoundToStatement
// is not added.
uint32_t CHDescriptor::GetDescriptorType() {
    uint32_t type = fKindFlags;
    if (CSQLHandle* statement = _GetLiveStatement()) {
        type |= kBoundToStatement;
        type |= statement->GetRoleOf(this);
    }
    return type;
}

void CHDescriptor::_PushError(Eodbc3ErrorCode code, const wchar_t* text) {
    // While _SetStatementAttribute copies records from the statement to the descriptor, passing
    // them on here would put them on the statement a second time.
    if (fCopyingFromStatement)
        return;
    if (CSQLHandle* statement = _GetLiveStatement())
        statement->PushError(code, text, 0);
}

// ---- Fields ----------------------------------------------------------------------------------------------

int32_t CHDescriptor::_StatementAttributeFor(int32_t field, uint32_t descriptorType) const {
    // Answers 0 for a field that is not the statement's and for one that the role lacks:
    // SQL_DESC_ARRAY_SIZE gives SQL_ATTR_PARAMSET_SIZE for the APD, SQL_ATTR_ROW_ARRAY_SIZE for
    // the ARD and 0 for the IPD and IRD. When the type carries several role bits, the first test
    // that matches wins, so the parameter roles go before the row roles.
    const StatementHeaderField* row = FindStatementHeaderField(field);
    if (row == nullptr)
        return 0;
    if ((descriptorType & kAPD) != 0)
        return row->fAPD;
    if ((descriptorType & kIPD) != 0)
        return row->fIPD;
    if ((descriptorType & kARD) != 0)
        return row->fARD;
    if ((descriptorType & kIRD) != 0)
        return row->fIRD;
    // A descriptor that a statement serves in no role: the parameter side.
    return row->fAPD != 0 ? row->fAPD : row->fIPD;
}

AttributeValue* CHDescriptor::_GetStatementAttributePtr(int32_t field, int16_t record, uint32_t rights) {
    const uint32_t type = GetDescriptorType();
    // Past this test fStatement can be used directly, since GetDescriptorType has just checked it.
    // A descriptor without a statement has nowhere to keep these fields, so even a read is
    // refused, with two records.
    if ((type & kBoundToStatement) == 0) {
        PushError(eHY000, L"Can't set/get a statement attribute for a unused descriptor.");
        PushError(eHY092, L"Unavailable descriptor attribute.");
        return nullptr;
    }
    const int32_t attribute = _StatementAttributeFor(field, type);
    // A field that the role has no attribute for is asked without rights: the statement refuses it.
    AttributeValue* slot =
        fStatement->GetAttributePtr(attribute != 0 ? attribute : field, record, attribute != 0 ? rights : 0);
    if (slot == nullptr) {
        PushError(eHY092, L"Unavailable descriptor attribute.");
        return nullptr;
    }
    if (field == SQL_DESC_BIND_TYPE) {
        // The statement keeps the binding type in 64 bits, while the descriptor field has 32. The
        // answer is therefore a member that each lookup fills anew: writing to it does not reach
        // the statement, which is why SetAttribute ignores the slot for these fields and goes
        // through _SetStatementAttribute.
        fBindTypeView = ATTR_INIT_INT32(int32_t(slot->fInt64));
        return &fBindTypeView;
    }
    return slot;
}

bool CHDescriptor::IsRecordField(int32_t identifier) {
    // Defined by exclusion: an identifier that no table knows answers true as well.
    // AttributesPage::IsField is the test for a field that a record really has.
    return identifier != SQL_DESC_COUNT && identifier != SQL_DESC_ALLOC_TYPE &&
           FindStatementHeaderField(identifier) == nullptr;
}

// Finds the slot in steps: the rights, the implementation row descriptor, the statement's fields,
// the two header fields kept here, then the record. The record number is looked at last, so it
// does not matter for SQL_DESC_COUNT or SQL_DESC_ALLOC_TYPE. Null is answered after at least one
// record was pushed.
AttributeValue* CHDescriptor::GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    // The implementation row descriptor describes the result: the application sets only where the rows' statuses
    // and their count go.
    if ((rights & eAppWrite) != 0 && identifier != SQL_DESC_ARRAY_STATUS_PTR &&
        identifier != SQL_DESC_ROWS_PROCESSED_PTR && (GetDescriptorType() & kIRD) != 0) {
        PushError(eHY016, L"An implementation row descriptor cannot be modified.");
        return nullptr;
    }
    if (FindStatementHeaderField(identifier) != nullptr)
        return _GetStatementAttributePtr(identifier, record, rights);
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
    default:
        break;
    }
    if (record < 0) {
        PushError(e07009);
        return nullptr;
    }
    AttributesPage* page = _Record(record);
    // An application that sets a field of a record beyond the count adds the records up to it.
    if (page == nullptr && (rights & eAppWrite) != 0 && AttributesPage::IsField(identifier)) {
        // With a count of 2, setting a field of record 5 makes records 3, 4 and 5 and a count of
        // 5. Reading record 5 instead makes nothing and ends in 07009 below. IsField in the
        // condition keeps an unknown identifier from adding records.
        SetSQL_DESC_COUNT(record);
        page = _Record(record);
    }
    if (page == nullptr) {
        PushError(e07009);
        PushError(eHY092, L"Unavailable descriptor attribute.");
        return nullptr;
    }
    AttributeValue* slot = page->Find(identifier);
    // A read-only field is refused when the request carries none of kReadOnlyRights, as one for
    // eAppWrite alone does; that refusal pushes HY092 twice, first for the access and then for the
    // attribute.
    const bool mayReadOnly = (rights & kReadOnlyRights) != 0;
    if (slot == nullptr || (AttributesPage::IsReadOnly(identifier) && !mayReadOnly)) {
        if (!mayReadOnly)
            PushError(eHY092, L"You tried to access a protected/private attribute.");
        PushError(eHY092, L"Unavailable descriptor attribute.");
        return nullptr;
    }
    // A type the application sets is the record's from now on, whatever the server describes.
    if ((rights & eAppWrite) != 0 && (identifier == SQL_DESC_TYPE || identifier == SQL_DESC_CONCISE_TYPE ||
                                      identifier == SQL_DESC_DATETIME_INTERVAL_CODE))
        page->SetTypedByApplication(true);
    return slot;
}

void CHDescriptor::_SetStatementAttribute(int32_t field, void* value, int32_t length, int16_t record) {
    CSQLHandle* statement = _GetLiveStatement();
    // Without a live statement, or when the role has no attribute for the field, the attribute is
    // 0 and the method returns without a change or a record; GetAttributePtr is where such a field
    // is reported.
    const int32_t attribute = statement != nullptr ? _StatementAttributeFor(field, GetDescriptorType()) : 0;
    AttributeValue* slot = attribute != 0 ? statement->GetAttributePtr(attribute, record, eDriverWrite) : nullptr;
    if (slot == nullptr)
        return;
    // The count taken before the call separates the new records from older ones of the statement:
    // with 2 before and 3 after, only one is copied to the descriptor.
    const int32_t before = statement->GetDiagRecCount();
    statement->SetAttribute(slot, attribute, value, length, record);
    // The statement's rules speak on the statement; the application asked the descriptor.
    fCopyingFromStatement = true;
    for (int32_t n = statement->GetDiagRecCount() - before; n >= 1; --n)
        PushError(statement->GetDiagRec(n));
    fCopyingFromStatement = false;
}

// Three kinds of fields do more than fill their slot: the statement's fields go to the statement,
// the count resizes the records, and the type fields derive each other. For the first kind, the
// count, SQL_DESC_TYPE and SQL_DESC_CONCISE_TYPE the slot argument is not used.
void CHDescriptor::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) {
    MarkChanged();
    const auto number = int64_t(reinterpret_cast<intptr_t>(value));
    if (FindStatementHeaderField(identifier) != nullptr) {
        _SetStatementAttribute(identifier, value, length, record);
        return;
    }
    switch (identifier) {
    case SQL_DESC_COUNT: {
        // Record 0, the bookmark record, always exists.
        const auto count = int16_t(number);
        // A count of 3 makes 4 records, 0 to 3, and fCount is then read back as 4 - 1 = 3. A count
        // of 0 or below leaves record 0 alone and gives 0.
        _ResizeRecords(count > 0 ? size_t(count) + 1 : 1);
        fCount.fInt16 = int16_t(fRecords.size() - 1);
        return;
    }
    case SQL_DESC_CONCISE_TYPE:
        // The concise type goes first, as the verbose type and the interval code are derived from
        // what it stored. When the type is refused, the second call derives them from the old
        // concise type.
        _SetConciseType(record, int16_t(number));
        _SetVerboseType(record);
        return;
    case SQL_DESC_TYPE:
        _SetType(record, int16_t(number));
        return;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        // The code is stored before the call, because _SetTypeOfCode reads it back from the record
        // together with SQL_DESC_TYPE.
        slot->fInt16 = int16_t(number);
        _SetTypeOfCode(record);
        return;
    default:
        break;
    }
    switch (slot->fType) {
    case AttributeValue::kInt16:
        slot->fInt16 = int16_t(number);
        break;
    case AttributeValue::kInt32:
        slot->fInt32 = int32_t(number);
        break;
    case AttributeValue::kInt64:
        slot->fInt64 = number;
        break;
    case AttributeValue::kString:
        // The slot takes over the block that the value points to, so the old block is freed first
        // and the new one later by the page's destructor or the next set. The caller must not free
        // it or pass it twice.
        slot->FreeString();
        slot->fString = static_cast<wchar_t*>(value);
        break;
    default:
        break;
    }
}

// Takes the number of records with record 0 included, one more than SQL_DESC_COUNT, and leaves
// fCount to the caller. Shrinking deletes from the end. Growing moves only the pointers, so slots
// of the records that stay remain valid.
void CHDescriptor::_ResizeRecords(size_t count) {
    MarkChanged();
    while (fRecords.size() > count) {
        delete fRecords.back();
        fRecords.pop_back();
    }
    // Room first, so that no record is made that the vector could not take; a memory failure keeps the records
    // made so far, and the count their caller sets from them.
    fRecords.reserve(count);
    while (fRecords.size() < count)
        fRecords.push_back(new AttributesPage);
}

AttributesPage* CHDescriptor::_Record(int16_t record) const {
    // The count and the vector are both tested: fCount is set after the resize, so for a moment
    // during a shrink it is larger than the vector allows.
    if (record < 0 || record > fCount.fInt16 || size_t(record) >= fRecords.size())
        return nullptr;
    return fRecords[size_t(record)];
}

// Stores the concise type and the fields that follow from it. The type is checked before the
// record is touched, so a refused one pushes HY003 and leaves the record as it was. SQL_DESC_TYPE
// and the interval code are left to _SetVerboseType, which callers run afterwards.
void CHDescriptor::_SetConciseType(int16_t record, int32_t code) {
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(code, GetODBCVersion());
    // The default type takes its meaning from a result column, so a descriptor in a parameter role
    // refuses it.
    if (type == eODBC_DEFAULT && (GetDescriptorType() & (kAPD | kIPD)) != 0) {
        PushError(eHY003, L"SQL_C_DEFAULT supported only for row descriptors.");
        return;
    }
    TypeDefaults defaults{};
    const TypeRow* row = TypeTable::Find(type);
    if (type == eODBC_DEFAULT) {
        defaults = {4, 0, 0, false};
    } else if (row != nullptr) {
        defaults = {row->fRadix, row->fDisplaySize, row->fPrecision, row->fVariable};
    } else if (type == eODBC_UNKNOWN) {
        PushError(eHY003, L"The parameter Type wasn't a valid data type.");
        return;
    }
    AttributesPage* page = _Record(record);
    if (page == nullptr)
        return;
    // An application's descriptor keeps an integer C type as the application gave it, its sign with it (SQL_C_ULONG,
    // SQL_C_SBIGINT ...): the value is read as that type, and the field reads back as it was set.
    const bool applicationInteger =
        (GetDescriptorType() & (kIPD | kIRD)) == 0 &&
        (type == eODBC_TINYINT || type == eODBC_SMALLINT || type == eODBC_INTEGER || type == eODBC_BIGINT);
    page->Find(SQL_DESC_CONCISE_TYPE)->fInt16 = int16_t(applicationInteger ? code : type);
    if (applicationInteger)
        page->Find(SQL_DESC_UNSIGNED)->fInt16 = ODBCParsing::IsUnsignedCType(code) ? SQL_TRUE : SQL_FALSE;
    // A recognised type without a row in the type table keeps its concise type, while radix,
    // display size and precision stay as they were.
    if (type != eODBC_DEFAULT && row == nullptr)
        return;
    // SQL_DESC_OCTET_LENGTH must be in the record by now; Bind writes it before it sets the
    // concise type for this reason. The flag comes only from a table row, so row is not null here.
    if (defaults.fFromOctetLength) {
        const int64_t octetLength = page->Find(SQL_DESC_OCTET_LENGTH)->fInt64;
        defaults.fDisplaySize = row->DisplaySize(octetLength);
        defaults.fPrecision = int16_t(octetLength);
    }
    page->Find(SQL_DESC_NUM_PREC_RADIX)->fInt32 = defaults.fRadix;
    page->Find(SQL_DESC_DISPLAY_SIZE)->fInt64 = defaults.fDisplaySize;
    page->Find(SQL_DESC_PRECISION)->fInt16 = defaults.fPrecision;
    page->Find(SQL_DESC_DATETIME_INTERVAL_PRECISION)->fInt32 = 0;
}

// Derives SQL_DESC_TYPE and the interval code from the stored concise type. A type that is neither
// a date, a time nor an interval becomes its own verbose type, with code 0, so an old code does
// not survive a change of type.
void CHDescriptor::_SetVerboseType(int16_t record) {
    AttributesPage* page = _Record(record);
    if (page == nullptr)
        return;
    int16_t code = 0;
    const auto concise = Eodbc3Type(page->Find(SQL_DESC_CONCISE_TYPE)->fInt16);
    page->Find(SQL_DESC_TYPE)->fInt16 = GetVerboseDatetimeDatatypes(concise, &code);
    page->Find(SQL_DESC_DATETIME_INTERVAL_CODE)->fInt16 = code;
}

void CHDescriptor::_SetType(int16_t record, int16_t type) {
    AttributesPage* page = _Record(record);
    if (page == nullptr)
        return;
    // A verbose type waits for its interval code to say which type it is; any other type is the concise type too.
    if (type == SQL_DATETIME || type == SQL_INTERVAL) {
        page->Find(SQL_DESC_TYPE)->fInt16 = type;
        // The code may have been set before the type; then the concise type can be formed at once.
        // Otherwise the record keeps the verbose type until SetAttribute stores a code, which
        // makes the same call.
        _SetTypeOfCode(record);
        return;
    }
    _SetConciseType(record, type);
    _SetVerboseType(record);
}

void CHDescriptor::_SetTypeOfCode(int16_t record) {
    AttributesPage* page = _Record(record);
    if (page == nullptr)
        return;
    const int16_t type = page->Find(SQL_DESC_TYPE)->fInt16;
    const int16_t code = page->Find(SQL_DESC_DATETIME_INTERVAL_CODE)->fInt16;
    // Zero means that type and code do not yet form a concise type, and the record is left as it
    // is. SQL_DATETIME with code 3 gives 91 - 1 + 3 = 93, SQL_TYPE_TIMESTAMP; SQL_INTERVAL with
    // code 10 gives 101 - 1 + 10 = 110, SQL_INTERVAL_DAY_TO_SECOND.
    int16_t concise = 0;
    if (type == SQL_DATETIME && code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP)
        concise = int16_t(SQL_TYPE_DATE - SQL_CODE_DATE + code);
    else if (type == SQL_INTERVAL && code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND)
        concise = int16_t(SQL_INTERVAL_YEAR - SQL_CODE_YEAR + code);
    if (concise != 0) {
        _SetConciseType(record, concise);
        _SetVerboseType(record);
    }
}

// ---- Binding and the helpers of the statement engine -----------------------------------------------------

void CHDescriptor::Bind(int16_t record, Eodbc3Type type, void* data, int64_t length, SQLLEN* indicator) {
    // Does not add records: the caller raises SQL_DESC_COUNT first, or gets 07009 and no change.
    AttributesPage* existing = _Record(record);
    if (existing == nullptr) {
        PushError(e07009);
        return;
    }
    MarkChanged();
    AttributesPage& page = *existing;
    page.Find(SQL_DESC_DATA_PTR)->fPointer = data;

    // A fixed-size type takes the column size of its type, whatever length comes with it.
    corv::VString name;
    ODBCParsing::GetTypeName(type, name);
    Eodbc3Type found = type;
    int32_t size = 0;
    if (ODBCParsing::GetType(name, found, size, IsOpenQuery())) {
        // A positive size replaces the given length except for text and bytes, which keep theirs.
        // A type whose size is SQL_NTS gets 512 in place of the caller's length.
        if (size > 0 && !ODBCParsing::IsTextOrBytesType(found))
            length = size;
        else if (size == SQL_NTS)
            length = 512;
    }
    // Both lengths are written before the concise type is set, since _SetConciseType computes the
    // display size and precision of variable-length types from the octet length.
    page.Find(SQL_DESC_LENGTH)->fInt64 = length;
    page.Find(SQL_DESC_OCTET_LENGTH)->fInt64 = length;

    SetAttribute(page.Find(SQL_DESC_CONCISE_TYPE), SQL_DESC_CONCISE_TYPE, AsValue(type), 0, record);
    page.Find(SQL_DESC_NULLABLE)->fInt16 = record != 0 ? SQL_NULLABLE : SQL_NO_NULLS;

    const TypeRow* row = TypeTable::Find(ODBCParsing::ODBC3Datatype(type, GetODBCVersion()));
    // Comes after the concise type was set, so it replaces the sign that _SetConciseType may have
    // stored for an application's integer type. A type without a table row counts as unsigned.
    page.Find(SQL_DESC_UNSIGNED)->fInt16 = row != nullptr ? row->fUnsigned : int16_t(SQL_TRUE);

    int16_t code = 0;
    page.Find(SQL_DESC_TYPE)->fInt16 = GetVerboseDatetimeDatatypes(type, &code);
    page.Find(SQL_DESC_DATETIME_INTERVAL_CODE)->fInt16 = code;

    const std::unique_ptr<corv::VString> typeName(ODBCParsing::CreateTypeNameForRequest(type));
    AttributeValue* typeNameSlot = page.Find(SQL_DESC_TYPE_NAME);
    // The slot owns its text: the old block goes before the new one is stored. A type without a
    // name leaves null, which reads as the empty text.
    typeNameSlot->FreeString();
    typeNameSlot->fString = typeName != nullptr ? StringUtils::CreateUniCString(*typeName) : nullptr;

    // One buffer serves as indicator and as length, so both fields point to it.
    page.Find(SQL_DESC_INDICATOR_PTR)->fPointer = indicator;
    page.Find(SQL_DESC_OCTET_LENGTH_PTR)->fPointer = indicator;
}

void CHDescriptor::DescribeValues(int16_t record, Eodbc3Type valueType, int64_t length) {
    const Eodbc3Type described = ODBCParsing::DescribedType(valueType);
    // Binds without data or indicator, so the record describes a value and points to no buffer. A
    // missing record has its 07009 from Bind, and the test for null below only returns.
    Bind(record, described, nullptr, length, nullptr);
    AttributesPage* page = _Record(record);
    const int16_t reported = ODBCParsing::ReportedType(described);
    if (page == nullptr || reported == int16_t(described))
        return;
    // The long types: their codes are their verbose types too.
    page->Find(SQL_DESC_CONCISE_TYPE)->fInt16 = reported;
    page->Find(SQL_DESC_TYPE)->fInt16 = reported;
}

// Bind fills the record with the defaults of the type, and the arguments then overwrite what the
// application specified. The order matters, since Bind would replace the concise type, the verbose
// type and the lengths. A type that is refused leaves the record untouched.
void CHDescriptor::TypeParameter(int16_t record, int16_t sqlType, SQLULEN columnSize, int16_t decimalDigits,
                                 int16_t inputOutput) {
    AttributesPage* page = _Record(record);
    if (page == nullptr) {
        PushError(e07009);
        return;
    }
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(sqlType, GetODBCVersion());
    if (type == eODBC_UNKNOWN || type == eODBC_DEFAULT) {
        PushError(eHY004, L"The ParameterType argument is no SQL data type.");
        return;
    }
    // The defaults of the type first, then what the application gave.
    int32_t size = 0;
    corv::VString name;
    ODBCParsing::GetTypeName(type, name);
    Eodbc3Type found = type;
    ODBCParsing::GetType(name, found, size, IsOpenQuery());
    Bind(record, type, nullptr, size, nullptr);
    MarkChanged();
    // The application's own code is kept, not the one ODBC3Datatype mapped it to, so the field
    // reads back as it was given.
    page->Find(SQL_DESC_CONCISE_TYPE)->fInt16 = sqlType;
    int16_t verbose = sqlType;
    int16_t code = 0;
    if (sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        verbose = SQL_INTERVAL;
        // SQL_INTERVAL_DAY_TO_SECOND, 110, gives 110 - 101 + 1 = 10, SQL_CODE_DAY_TO_SECOND.
        code = int16_t(sqlType - SQL_INTERVAL_YEAR + SQL_CODE_YEAR);
    } else {
        verbose = GetVerboseDatetimeDatatypes(type, &code);
        // For any other type GetVerboseDatetimeDatatypes answers the mapped type; the
        // application's code takes its place, so that the verbose and the concise type agree.
        if (verbose != SQL_DATETIME && verbose != SQL_INTERVAL)
            verbose = sqlType;
    }
    page->Find(SQL_DESC_TYPE)->fInt16 = verbose;
    page->Find(SQL_DESC_DATETIME_INTERVAL_CODE)->fInt16 = code;
    // The column size is unsigned and the length field signed, so a size beyond INT64_MAX is cut
    // to it instead of turning negative. The precision fields are cut again to 16 bits: a column
    // size of 40000 is stored as 32767.
    const auto sized = int64_t(std::min<uint64_t>(columnSize, uint64_t(INT64_MAX)));
    switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        page->Find(SQL_DESC_PRECISION)->fInt16 = int16_t(std::min<int64_t>(sized, INT16_MAX));
        page->Find(SQL_DESC_SCALE)->fInt16 = decimalDigits;
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        page->Find(SQL_DESC_PRECISION)->fInt16 = int16_t(std::min<int64_t>(sized, INT16_MAX));
        break;
    default:
        if (ODBCParsing::IsTextOrBytesType(type) || verbose == SQL_DATETIME || verbose == SQL_INTERVAL)
            page->Find(SQL_DESC_LENGTH)->fInt64 = sized;
        // The digits of a second's fraction.
        if (type == eODBC_TYPE_TIME || type == eODBC_TYPE_TIMESTAMP ||
            (verbose == SQL_INTERVAL && (code == SQL_CODE_SECOND || code == SQL_CODE_DAY_TO_SECOND ||
                                         code == SQL_CODE_HOUR_TO_SECOND || code == SQL_CODE_MINUTE_TO_SECOND)))
            page->Find(SQL_DESC_PRECISION)->fInt16 = decimalDigits;
        break;
    }
    page->Find(SQL_DESC_PARAMETER_TYPE)->fInt16 = inputOutput;
    // GetAttributePtr sets this mark for types set field by field; this method writes the slots
    // directly and has to set it itself.
    page->SetTypedByApplication(true);
}

void CHDescriptor::SetUnsigned(int16_t record, bool isUnsigned) {
    if (AttributesPage* page = _Record(record)) {
        page->Find(SQL_DESC_UNSIGNED)->fInt16 = isUnsigned ? SQL_TRUE : SQL_FALSE;
        MarkChanged();
    }
}

bool CHDescriptor::IsTypedByApplication(int16_t record) const {
    const AttributesPage* page = _Record(record);
    return page != nullptr && page->IsTypedByApplication();
}

// Clears the marks only; the types in the records stay as they are.
void CHDescriptor::ForgetApplicationTypes() {
    for (AttributesPage* page : fRecords)
        page->SetTypedByApplication(false);
}

// Puts the record back to the initial values of kFields and keeps the count. Slot pointers taken
// from the old record are no longer valid; a number without a record is ignored.
void CHDescriptor::ResetRecord(int16_t record) {
    if (_Record(record) == nullptr)
        return;
    MarkChanged();
    // The new record first: a memory failure leaves the old one.
    auto* fresh = new AttributesPage;
    delete fRecords[size_t(record)];
    fRecords[size_t(record)] = fresh;
}

int16_t CHDescriptor::GetDecimalDigits(int16_t record) {
    AttributesPage* page = _Record(record);
    if (page == nullptr)
        return 0;
    // The concise type decides which field holds the digits: the precision for a time, a timestamp
    // or a day-to-second interval, the scale for a numeric. The stored code is mapped first, as
    // the record may hold the application's own code.
    switch (ODBCParsing::ODBC3Datatype(page->Find(SQL_DESC_CONCISE_TYPE)->fInt16, GetODBCVersion())) {
    case eODBC_TYPE_TIME:
    case eODBC_TYPE_TIMESTAMP:
    case eODBC_INTERVAL_DAY_TO_SECOND:
        return page->Find(SQL_DESC_PRECISION)->fInt16;
    case eODBC_NUMERIC:
        return page->Find(SQL_DESC_SCALE)->fInt16;
    default:
        return 0;
    }
}

int32_t CHDescriptor::GetColumnDigitsWidth(Eodbc3Type type) {
    const TypeRow* row = TypeTable::Find(type);
    return row != nullptr ? row->fColumnSize : 0;
}

// The subcode is optional and is set to 0 for a type that is neither a date, a time nor an
// interval, so a caller's old value does not stay. A type without a table row is answered as
// itself.
int16_t CHDescriptor::GetVerboseDatetimeDatatypes(Eodbc3Type type, int16_t* outSubcode) {
    const TypeRow* row = TypeTable::Find(type);
    // A date, a time or the interval; any other type is its own verbose type.
    const bool dated = row != nullptr && (row->fVerbose == SQL_DATETIME || row->fVerbose == SQL_INTERVAL);
    if (outSubcode != nullptr)
        *outSubcode = dated ? row->fSubcode : int16_t(0);
    return dated ? row->fVerbose : int16_t(type);
}
