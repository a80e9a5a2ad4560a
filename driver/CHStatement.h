// The statement handle: its attributes, its four implicit descriptors and its cursor state.
#pragma once

#include "driver/CSQLHandle.h"

#include <array>
#include <set>

class CHConnection;
class CHDescriptor;

/// The statement handle (type 3), a child of a connection. It makes four implicit descriptors
/// (application and implementation parameter and row descriptors), which are children of the
/// connection and serve this statement. Preparing, executing and fetching are added on top of the
/// attributes and the cursor state kept here.
class CHStatement : public CSQLHandle {
public:
    /// The private attribute by which the driver binds every result column itself.
    static constexpr int32_t SQLORVANE_ATTR_DYNAMIC_BIND = 1000;

    /// Requires a live connection as parent, else the construction fails.
    explicit CHStatement(CSQLHandle* connection);
    /// Closes the cursor and destroys the implicit descriptors.
    ~CHStatement() override;

    using CSQLHandle::SetAttribute;
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// Ends the transaction for this statement on its connection (rollback also closes the cursor).
    void SQLEndTran(int16_t completion) override;

    /// Closes the cursor and forgets the current result; answers whether a cursor was open.
    bool CloseCursor();
    /// Stores the update count of the current result; a null pointer pushes HY009.
    void GetUpdateCount(SQLLEN* outCount);
    SQLLEN GetUpdateCountValue() const { return fUpdateCount; }

    /// The descriptor that the attribute (SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_PARAM_DESC,
    /// SQL_ATTR_APP_ROW_DESC or SQL_ATTR_IMP_ROW_DESC) holds now, or null.
    CHDescriptor* GetDescriptor(int32_t attribute);
    /// The role bit (CHDescriptor::kAPD ...) of the first of the four descriptor attributes, in the
    /// order APD, IPD, ARD, IRD, that holds `descriptor`; 0 when none does.
    uint32_t GetRoleOf(const CHDescriptor* descriptor);
    /// Called by a descriptor that is being destroyed: an application descriptor that this statement
    /// holds gives way to the implicit one; an implicit one is forgotten.
    void _ForgetDescriptor(const CHDescriptor* descriptor);

    /// Under the OpenQuery flag, adds the column to the columns that the OpenQuery fetch marks (flag
    /// true) or removes it; nothing without the flag. Closing the cursor empties the set.
    void SetOpenQueryFetchIndicator(uint16_t column, bool flag);
    void FlushOpenQueryFetchIndicator() { fOpenQueryFetchIndicators.clear(); }

    /// The parent connection when it is alive, with its diagnostics flushed; otherwise HY010 "No
    /// database connection." on this statement and null.
    CHConnection* _GetParentIfConnected();

protected:
    /// A statement has no children.
    CSQLHandle* _CreateChild(EHandleType type) override;
    /// Flushes the diagnostics of the four descriptors the attributes hold.
    void _FlushErrors() override;
    virtual void _InitAttributes();
    virtual void _FlushAttributes();

private:
    void _Init();
    void _Flush();
    /// Creates one implicit descriptor for the attribute of its role; null (and a failed
    /// construction) when it cannot be made.
    CHDescriptor* _CreateDescriptor(int32_t attribute);
    /// The implicit descriptor of a descriptor attribute's role.
    CHDescriptor*& _ImplicitFor(int32_t attribute);
    AttributeValue* _Slot(int32_t identifier);

    std::array<AttributeEntry, 35> fAttributes;
    CHDescriptor* fAPD = nullptr;
    CHDescriptor* fIPD = nullptr;
    CHDescriptor* fARD = nullptr;
    CHDescriptor* fIRD = nullptr;

    int32_t fServerStatementID = 0;
    bool fCursorOpen = false;
    int32_t fCachedRowCount = 0;
    int32_t fCommandIndex = -1;
    bool fUpdatable = false;
    int32_t fRowCount = 0;
    SQLLEN fUpdateCount = 0;
    bool fUpdateCountKnown = false;
    std::set<uint16_t> fOpenQueryFetchIndicators;
};
