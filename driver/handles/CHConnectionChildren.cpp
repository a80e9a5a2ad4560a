// The connection's operations over its children: making its statements and descriptors, and ending the
// transaction of each statement.
#include "driver/handles/CHConnection.h"
#include "driver/handles/CHDescriptor.h"
#include "driver/handles/CHStatement.h"

CSQLHandle* CHConnection::_CreateChild(EHandleType type) {
    switch (type) {
    case eStatement:
        return new CHStatement(this);
    case eDescriptor:
        return new CHDescriptor(this);
    default:
        return nullptr;
    }
}

bool CHConnection::RefuseWhileAStatementWaitsForData() {
    for (CSQLHandle* child : GetChildren()) {
        if (child->IsWaitingForData()) {
            PushError(eHY010, L"A statement of the connection waits for the data of its parameters.");
            return true;
        }
    }
    return false;
}

bool CHConnection::SQLEndTran(int16_t completion) {
    // A connection that never connected has no transaction to end.
    if (!IsConnected())
        return true;
    if (RefuseWhileAStatementWaitsForData())
        return false;
    if (!IsAutoCommit()) {
        // A rollback closes the cursors, as ODBC's SQL_CB_CLOSE says; a commit keeps them.
        if (completion == SQL_ROLLBACK) {
            for (CSQLHandle* child : GetChildren()) {
                if (child->GetType() == eStatement)
                    static_cast<CHStatement*>(child)->CloseCursor();
            }
        }
        return !fTransactionOpen || EndTransaction(GetOwnBuffer(), completion);
    }
    for (CSQLHandle* child : GetChildren()) {
        if (child->GetType() == eStatement)
            return CSQLHandle::SQLEndTran(completion);
    }
    // Without a statement the transaction still ends, on the connection's own request buffer.
    if (IsDead()) {
        PushError(e08S01, L"The connection to the server was lost.");
        return false;
    }
    return EndTransaction(GetOwnBuffer(), completion);
}
