// The environment handle: the ODBC version and the environment attributes.
#pragma once

#include "driver/handles/CSQLHandle.h"

/// The environment handle (type 1): the root of a handle tree. Its children are connections.
class CHEnvironment : public CSQLHandle {
public:
    /// A new environment; when the library could not be started its construction failed.
    CHEnvironment();
    ~CHEnvironment() override;

    /// 3 or 2, as SQL_ATTR_ODBC_VERSION last set it; 3 at first.
    int32_t GetODBCVersion() const override { return fODBCVersion; }

    using CSQLHandle::SetAttribute;
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

protected:
    /// A connection, whatever the type asked for.
    CSQLHandle* _CreateChild(EHandleType type) override;
    virtual void _InitAttributes();
    virtual void _FlushAttributes();

private:
    void _Init();
    void _Flush();

    int32_t fODBCVersion = 3;
    AttributeValue fConnectionPooling;
    AttributeValue fCPMatch;
    AttributeValue fODBCVersionSlot;
    AttributeValue fOutputNTS;
};
