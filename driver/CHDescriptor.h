// The descriptor handle: its header, its kind and the statement it serves.
#pragma once

#include "driver/CSQLHandle.h"

class CHStatement;

/// The descriptor handle (type 4), a child of a connection: the four implicit descriptors of every
/// statement, and those the application allocates and gives a statement as its application
/// descriptors. The header holds SQL_DESC_COUNT (the highest record number; -1 before the first
/// record exists) and SQL_DESC_ALLOC_TYPE; the records and their fields come with the descriptor
/// records, and until then a record field is answered with HYC00.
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

    /// Requires a live connection as parent, else the construction fails.
    explicit CHDescriptor(CSQLHandle* connection);
    /// Statements that hold this descriptor as an application descriptor go back to their implicit ones.
    ~CHDescriptor() override;

    using CSQLHandle::SetAttribute;
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// The kind flags; with a live owning statement also kBoundToStatement and the bit of the first
    /// role, in the order APD, IPD, ARD, IRD, in which the statement holds this descriptor. An owning
    /// statement that is no longer live is forgotten.
    uint32_t GetDescriptorType();
    uint32_t GetKindFlags() const { return fKindFlags; }
    void SetKindFlags(uint32_t flags) { fKindFlags = flags; }

    /// The statement this descriptor serves (borrowed), or null.
    CHStatement* GetStatement() const { return fStatement; }
    void SetStatement(CHStatement* statement) { fStatement = statement; }

    int16_t GetSQL_DESC_COUNT() const { return fCount.fInt16; }
    /// Sets SQL_DESC_COUNT through the store, with driver rights.
    void SetSQL_DESC_COUNT(int16_t count);
    int16_t GetAllocType() const { return fAllocType.fInt16; }

protected:
    CSQLHandle* _CreateChild(EHandleType type) override;
    /// A push on a descriptor that serves a live statement is pushed on the statement too.
    void _PushError(Eodbc3ErrorCode code, const wchar_t* text) override;
    virtual void _InitAttributes();
    virtual void _FlushAttributes();

private:
    void _Init();
    /// The owning statement when it is still a live statement; otherwise it is forgotten.
    CHStatement* _GetLiveStatement();

    AttributeValue fCount;
    AttributeValue fAllocType;
    CHStatement* fStatement = nullptr;
    uint32_t fKindFlags = 0;
};
