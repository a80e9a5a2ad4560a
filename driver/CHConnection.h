// The connection handle: its attributes and its children.
#pragma once

#include "driver/CSQLHandle.h"

#include <array>

/// The connection handle (type 2), a child of an environment. Its children are its statements and
/// descriptors, the implicit descriptors of its statements included.
///
/// A connection is created disconnected; connecting and the server exchanges are added on top of
/// the attributes kept here.
class CHConnection : public CSQLHandle {
public:
    /// Requires a live environment as parent, else the construction fails.
    explicit CHConnection(CSQLHandle* environment);
    ~CHConnection() override;

    using CSQLHandle::SetAttribute;
    /// The slots of the connection attributes, for any rights within eAllRights. A lookup of
    /// SQL_ATTR_CONNECTION_DEAD probes the connection first.
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// True when SQL_ATTR_CONNECTION_DEAD, probed now, says that the connection is dead.
    bool IsDead();

protected:
    /// A statement for eStatement, a descriptor for eDescriptor, null for any other type.
    CSQLHandle* _CreateChild(EHandleType type) override;
    virtual void _InitAttributes();
    /// Frees the three string attributes.
    virtual void _FlushAttributes();

private:
    void _ProbeConnectionDead(AttributeValue* slot);

    std::array<AttributeEntry, 18> fAttributes;
};
