// The descriptor handle: its header, its records, its kind and the statement it serves.
#pragma once

#include "driver/convert/ODBCParsing.h"
#include "driver/handles/CSQLHandle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/// One descriptor record: its 34 fields, each in a typed slot. Destroying a record frees its string
/// blocks.
class AttributesPage {
public:
    static constexpr size_t kFieldCount = 34;

    /// Every field at its initial value; the strings are empty.
    AttributesPage();
    ~AttributesPage();
    AttributesPage(const AttributesPage&) = delete;
    AttributesPage& operator=(const AttributesPage&) = delete;

    /// The slot of a field, or null for an identifier that is no record field.
    AttributeValue* Find(int32_t identifier);
    /// The application gave the record its SQL type (a parameter's, with SQLBindParameter or the record's type
    /// fields): a description of the server's does not replace it.
    bool IsTypedByApplication() const { return fTypedByApplication; }
    void SetTypedByApplication(bool typed) { fTypedByApplication = typed; }
    /// True for a record field that the application reads but cannot write.
    static bool IsReadOnly(int32_t identifier);
    /// True for the identifier of a record field.
    static bool IsField(int32_t identifier);

private:
    std::array<AttributeEntry, kFieldCount> fFields;
    bool fTypedByApplication = false;
};

/// The descriptor handle (type 4), a child of a connection: the four implicit descriptors of every
/// statement, and those the application allocates and gives a statement as its application
/// descriptors. The header holds SQL_DESC_COUNT (the highest record number, record 0 being the
/// bookmark record; -1 while there is no record) and SQL_DESC_ALLOC_TYPE; the header fields of the
/// statement (SQL_DESC_ARRAY_SIZE ...) are the statement's attributes, read and written through the
/// descriptor by its role.
class CHDescriptor : public CSQLHandle {
public:
    /// Kind flags: an implicit descriptor is kImplicit plus the bit of its role.
    static constexpr uint32_t kAPD = 0x01;
    static constexpr uint32_t kIPD = 0x02;
    static constexpr uint32_t kARD = 0x04;
    static constexpr uint32_t kIRD = 0x08;
    static constexpr uint32_t kImplicit = 0x10;
    /// In GetDescriptorType: the descriptor serves a live statement.
    static constexpr uint32_t kBoundToStatement = 0x20;
    /// The private header field of an ARD that is the statement's SQLORVANE_ATTR_DYNAMIC_BIND.
    static constexpr int32_t SQLORVANE_DESC_DYNAMIC_BIND = 2000;
    /// The statement's private attribute SQLORVANE_ATTR_DYNAMIC_BIND, which that field stands for.
    static constexpr int32_t kDynamicBindAttribute = 1000;

    /// Requires a live connection as parent, else the construction fails.
    explicit CHDescriptor(CSQLHandle* connection);
    /// Statements that hold this descriptor as an application descriptor go back to their implicit ones.
    ~CHDescriptor() override;

    using CSQLHandle::SetAttribute;
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// True for a field of the records, false for the header's (SQL_DESC_COUNT, SQL_DESC_ALLOC_TYPE and the
    /// statement's fields).
    static bool IsRecordField(int32_t identifier);

    /// The kind flags; with a live owning statement also kBoundToStatement and the bit of the first
    /// role, in the order APD, IPD, ARD, IRD, in which the statement holds this descriptor. An owning
    /// statement that is no longer live is forgotten.
    uint32_t GetDescriptorType();
    void SetKindFlags(uint32_t flags) { fKindFlags = flags; }

    /// The statement this descriptor serves (borrowed), or null.
    CSQLHandle* GetStatement() const { return fStatement; }
    void SetStatement(CSQLHandle* statement) { fStatement = statement; }
    /// A change that no statement in the middle of a data-at-execution sequence may see: HY010 and true when a
    /// statement of the connection that holds this descriptor waits for data, else false.
    bool RefuseWhileAStatementWaitsForData();

    int16_t GetSQL_DESC_COUNT() const { return fCount.fInt16; }
    /// Sets SQL_DESC_COUNT through the store, with driver rights: records are added or destroyed.
    void SetSQL_DESC_COUNT(int16_t count);
    int16_t GetAllocType() const { return fAllocType.fInt16; }

    /// Binds a record: its data pointer, its lengths (a fixed-size type takes the column size of its
    /// type), its type with the defaults that the type brings, its nullability, signedness, verbose
    /// type and interval code, its type name, and its indicator and octet-length pointers (both
    /// `indicator`). Requires: the record exists (0 to SQL_DESC_COUNT), else 07009 and nothing changes.
    void Bind(int16_t record, Eodbc3Type type, void* data, int64_t length, SQLLEN* indicator);

    /// Describes a record of an implementation descriptor as a column (or parameter) whose values travel in the class
    /// of `valueType` (ODBCParsing::GetType's type): Bind of the type that describes it (ODBCParsing::DescribedType)
    /// with the column size `length` of the variable types, then the code it is reported with
    /// (ODBCParsing::ReportedType) as its CONCISE_TYPE and TYPE. Requires: the record exists, else 07009.
    void DescribeValues(int16_t record, Eodbc3Type valueType, int64_t length);
    /// Gives a record of an implementation parameter descriptor the parameter's SQL type as SQLBindParameter does:
    /// CONCISE_TYPE the type as the application gave it (`sqlType`, a code of the statement's ODBC version), TYPE
    /// and DATETIME_INTERVAL_CODE as the type gives them, the column size in LENGTH for the character, binary, date,
    /// time and interval types and in PRECISION for the numbers with a precision (DECIMAL, NUMERIC, FLOAT, REAL,
    /// DOUBLE), the decimal digits in PRECISION for the types with seconds and in SCALE for DECIMAL and NUMERIC, and
    /// PARAMETER_TYPE `inputOutput`; the record is then typed by the application. Requires: the record exists and
    /// `sqlType` is a type the driver knows, else 07009 or HY004 and nothing changes.
    void TypeParameter(int16_t record, int16_t sqlType, SQLULEN columnSize, int16_t decimalDigits, int16_t inputOutput);
    /// Marks an application descriptor's record of an integer C type as the unsigned one of its size (UNSIGNED true),
    /// which the record's normalised CONCISE_TYPE does not tell.
    void SetUnsigned(int16_t record, bool isUnsigned);
    /// Whether the application typed the record (TypeParameter, or a type field set by the application).
    bool IsTypedByApplication(int16_t record) const;
    /// Every record is as a description of the server's may type it again.
    void ForgetApplicationTypes();
    /// A record back to the fields of a new one, typed by nobody; nothing for a record that does not exist.
    void ResetRecord(int16_t record);

    /// The decimal digits of a record: its PRECISION for the time, timestamp and interval types, its
    /// SCALE for NUMERIC, 0 otherwise.
    int16_t GetDecimalDigits(int16_t record);
    /// The column size ODBC defines for a type (INTEGER 10, DOUBLE 15, TYPE_DATE 10 ...), a time's with its
    /// milliseconds; the character and binary types give the longest text or bytes the server holds, 2147483647.
    static int32_t GetColumnDigitsWidth(Eodbc3Type type);
    /// The verbose type of a concise date, time or timestamp type (SQL_DATETIME) or of the interval (SQL_INTERVAL)
    /// with its subcode in `outSubcode`; any other type is answered as it is with the subcode 0.
    static int16_t GetVerboseDatetimeDatatypes(Eodbc3Type type, int16_t* outSubcode);

    /// A number that changes whenever a record or the record count may have changed, never the same for two
    /// states of two descriptors: what a fetch derives from the records stays valid while it is the same.
    uint64_t GetGeneration() const { return fGeneration; }
    /// A numeric field read with the driver's rights, 16 bits or pointer-wide; 0 when it cannot be read.
    int64_t GetField64(int32_t field, int16_t record);
    int16_t GetField16(int32_t field, int16_t record);
    /// A pointer-wide field written with the driver's rights, the descriptor marked changed; nothing when the field
    /// cannot be written.
    void SetField64(int32_t field, int16_t record, int64_t value);
    /// Records a change made through a slot that GetAttributePtr handed out.
    void MarkChanged() { fGeneration = sGenerations.fetch_add(1, std::memory_order_relaxed) + 1; }

protected:
    CSQLHandle* _CreateChild(EHandleType type) override;
    /// A push on a descriptor that serves a live statement is pushed on the statement too.
    void _PushError(Eodbc3ErrorCode code, const wchar_t* text) override;
    virtual void _InitAttributes();
    /// Destroys every record; SQL_DESC_COUNT becomes -1.
    virtual void _FlushAttributes();

private:
    void _Init();
    /// The owning statement when it is still a live statement; otherwise it is forgotten.
    CSQLHandle* _GetLiveStatement();
    /// The statement attribute that a header field of the statement is for this descriptor's role;
    /// 0 when the role has no such attribute.
    int32_t _StatementAttributeFor(int32_t field, uint32_t descriptorType) const;
    AttributeValue* _GetStatementAttributePtr(int32_t field, int16_t record, uint32_t rights);
    /// Stores a header field in the statement attribute of this descriptor's role, with the
    /// statement's own rules; what the statement reports is reported here too.
    void _SetStatementAttribute(int32_t field, void* value, int32_t length, int16_t record);
    /// Adds default records or destroys records from the end until there are `count`.
    void _ResizeRecords(size_t count);
    /// CONCISE_TYPE of a record, with the defaults that the type brings: the type normalised, but an integer C type
    /// of an application's descriptor, which keeps the code given and sets UNSIGNED by its sign.
    void _SetConciseType(int16_t record, int32_t type);
    /// TYPE and DATETIME_INTERVAL_CODE of a record as its CONCISE_TYPE gives them.
    void _SetVerboseType(int16_t record);
    /// TYPE of a record: a verbose type (SQL_DATETIME, SQL_INTERVAL) with the record's interval code, any other
    /// type as CONCISE_TYPE too.
    void _SetType(int16_t record, int16_t type);
    /// The concise type that a verbose TYPE and an interval code give, when they give one.
    void _SetTypeOfCode(int16_t record);
    /// The record when it exists (0 to SQL_DESC_COUNT), else null.
    AttributesPage* _Record(int16_t record) const;

    AttributeValue fCount;
    AttributeValue fAllocType;
    CSQLHandle* fStatement = nullptr;
    uint32_t fKindFlags = 0;
    std::vector<AttributesPage*> fRecords;
    /// SQL_DESC_BIND_TYPE is 32 bits wide, the statement attribute behind it 64: it is read through
    /// this slot.
    AttributeValue fBindTypeView;
    /// Set while the statement's own reports are copied here: they are not pushed back on it.
    bool fCopyingFromStatement = false;
    uint64_t fGeneration = 0;
    /// The last generation given out, process-wide (the descriptors of connections of other threads too).
    static std::atomic<uint64_t> sGenerations;
};
