// The connection handle: its attributes, its children, its login and goodbyes, and its channel to the server.
#pragma once

#include "corvel/text/VString.h"

#include "driver/datasource/ConnectionSettings.h"
#include "driver/datasource/DataSourceStore.h"
#include "driver/handles/CSQLHandle.h"
#include "driver/wire/CBuffer.h"
#include "driver/wire/ServerChannel.h"
#include "driver/wire/ServerProtocol.h"

#include <array>
#include <atomic>
#include <cstdint>

/// The connection handle (type 2), a child of an environment. Its children are its statements and
/// descriptors, the implicit descriptors of its statements included.
///
/// It owns the channel on which the driver talks to the server (ServerChannel): values write their stream forms onto
/// the channel and read them back from it. The connection frames each request with the limits of its attributes and
/// turns what the channel answers into diagnostics. The connection and its statements share one channel and one
/// request counter; requests are strictly sequential.
///
/// Every wait for a reply has a limit: the login time-out while logging in and for the connection's own
/// requests (transactions, goodbyes), the query time-out (0: none) for the statements' requests. A reply that
/// does not come in time leaves the stream out of step: the next request brings it back in step first, or
/// gives the link up.
///
/// With SQL_ATTR_AUTOCOMMIT off, the statements form one transaction, which the connection's own statement that
/// begins a transaction opens before the first statement and only SQLEndTran ends (the statements are
/// ServerRequest::ETransactionStatement).
///
/// Concurrency: the connection, its channel and its children are used under the connection's lock (CSQLHandle), one
/// call at a time from whichever thread: the requests of its statements, each with its reply, go one after another;
/// only a statement's cancel request may be set from another thread while the statement waits for a reply.
class CHConnection : public CSQLHandle {
public:
    /// Which limit a request's reply is waited for with: the statements' query time-out, or the login time-out
    /// of the requests that belong to no statement.
    enum EWait { eStatementWait, eConnectionWait };

    /// Requires a live environment as parent, else the construction fails.
    explicit CHConnection(CSQLHandle* environment);
    /// Destroys the statements and descriptors first, then disconnects when connected.
    ~CHConnection() override;

    using CSQLHandle::SetAttribute;
    /// The slots of the connection attributes, for any rights within eAllRights. A lookup of
    /// SQL_ATTR_CONNECTION_DEAD probes the connection first.
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// True when SQL_ATTR_CONNECTION_DEAD, probed now, says that the connection is dead.
    bool IsDead();
    /// True while the connection holds a socket, without looking at it.
    bool IsConnected() const { return fChannel.IsConnected(); }
    /// Ends the transaction. In manual-commit mode: one commit or rollback of its own when a transaction is
    /// open (a rollback closes the statements' cursors first). In autocommit mode: one for each statement, or
    /// one of its own when it has none. True when it ended; a link lost on the way gives 08007.
    bool SQLEndTran(int16_t completion) override;
    /// Whether SQL_ATTR_AUTOCOMMIT is on.
    bool IsAutoCommit();
    /// A call that no statement of the connection in the middle of a data-at-execution sequence allows (the
    /// transaction's end, the disconnection): HY010 and true when one waits for data, else false.
    bool RefuseWhileAStatementWaitsForData();
    /// In manual-commit mode without an open transaction: the statement that begins one. False on a failure
    /// (recorded).
    /// Statements call it before each request that executes.
    bool BeginTransaction();
    /// Sends the statement that commits or rolls back on `buffer` and reads its reply whole; a link that fails on
    /// the way, which leaves the outcome unknown, gives 08007 after the failure's own record. False on a failure
    /// (recorded).
    bool EndTransaction(CBuffer& buffer, int16_t completion);

    // ---- Connecting.

    /// Opens the TCP connection (under TLS when the data source asks), runs the handshake and logs in
    /// with the key values; a failure leaves its records and the connection disconnected. A live
    /// connection gets 01000 "Already connected." and is left as it is.
    void Connect(const CKeyValues& values);
    /// Logs out and closes the connection (the goodbyes of ServerRequest::Goodbyes, while the peer is alive and
    /// the stream in step); 01002 when not connected.
    void Disconnect();
    /// The connect dialog: there is none, so it declines (false).
    bool DriverPrompt(void* window, const CKeyValues& values);
    /// The data source a connect names becomes the connection's data-source name.
    void SetDataSourceName(const corv::VString& name) { fDataSourceName = name; }

    // ---- Requests.

    /// Sends a request on `buffer`, which becomes the current request buffer (sized to the packet
    /// size; what it held is dropped) and keeps the request ID. Answers the stored code.
    /// A stream out of step is first brought back in step; when that fails, the link is given up (08S01). The
    /// reply will be waited for with the limit `wait` names; a statement's wait ends too with a cancel of the call
    /// whose marks its buffer carries (CBuffer::SetCallMarks).
    SQLRETURN OpenRequest(CBuffer& buffer, const corv::VString& text, EWait wait = eStatementWait);
    /// Reads the reply header of the request of `buffer` into `header` (when given) and checks it: a
    /// reply that is not "<request ID>OK" pushes the server's text and error code, as 08004 during the login,
    /// afterwards with the code CDiagRec::GetServerErrorCode gives. A reply that belongs to another request
    /// (08S01 after the login) resynchronises the stream; after a reply that did not come in time the stream
    /// is out of step, and a disconnection just closes it.
    /// The binary part of the reply stays in the buffer. Answers the stored code.
    SQLRETURN CloseRequest(CBuffer& buffer, corv::VString* header);
    /// OpenRequest, the payload (when given) written after the header, then CloseRequest.
    SQLRETURN Request(CBuffer& buffer, const corv::VString& text, corv::VString* header, const void* payload,
                      uint32_t payloadLength, EWait wait = eStatementWait);
    /// Resynchronises a broken reply stream: sends probes that the server answers as unknown commands
    /// and drops everything read before the answer of one of them. False when no try succeeded.
    bool FlushStream();
    /// Pushes the records of what happened inside the channel's reads and writes since they were last taken: a wait
    /// that passed its limit (HYT00, or 08001 "Timeout on network byte-reading." during the login), a cancelled
    /// wait (HY008), a link found dead as the stream opened (HY010 "No database connection."). Requires: a caller
    /// that read from or wrote to the channel itself calls it before it looks at the connection's records.
    void ReportChannelEvents();
    /// Rewrites a statement text for the server in place (quoted identifiers in square brackets,
    /// escaped underscores, white space at the ends removed; single-quoted literals stay as they are)
    /// and answers the number of its parameter markers.
    static int32_t NativeSQL(corv::VString& text);

    // ---- State.

    const corv::VString& GetDataSourceName() const { return fDataSourceName; }
    /// The settings read for the last connect; before one, or after a disconnection, host 127.0.0.1 and the
    /// defaults. A connect refused for a bad setting keeps the server it named and the defaults.
    const ConnectionSettings& GetSettings() const { return fSettings; }
    const corv::VString& GetHost() const { return fSettings.fServer; }
    uint16_t GetPort() const { return fSettings.fPort; }
    /// The user logged in, while connected.
    const corv::VString& GetUserName() const { return fUserName; }
    /// Why the last read of the current exchange failed; eReadOK after a request is sent.
    ServerChannel::EReadFailure GetReadFailure() const { return fChannel.GetReadFailure(); }
    /// The channel to the server: the stream the values of the requests and replies are written to and read from.
    ServerChannel& GetChannel() { return fChannel; }

    CBuffer& GetOwnBuffer() { return fChannel.GetOwnBuffer(); }
    /// Stops reading through `buffer` when it is the current request buffer. Requires: a statement calls
    /// it before its buffer goes, since the connection only borrows it.
    void ForgetRequestBuffer(const CBuffer* buffer) { fChannel.ForgetRequestBuffer(buffer); }

    /// The number the next connection of the process takes; never reset.
    static std::atomic<uint32_t> sCurrentConnectionID;

protected:
    /// A statement for eStatement, a descriptor for eDescriptor, null for any other type.
    CSQLHandle* _CreateChild(EHandleType type) override;
    virtual void _InitAttributes();
    /// Frees the three string attributes.
    virtual void _FlushAttributes();
    /// The settings of no connect (host "127.0.0.1", the defaults) and no user name; the data-source name
    /// "DEFAULT" too when `resetName`.
    void _InitConnectionCaracteristics(bool resetName);

private:
    void _ProbeConnectionDead(AttributeValue* slot);
    /// Sends a request whose reply is waited for as `wait` says, and within `wholeMs` in all (negative: no such
    /// bound); a failure is pushed.
    bool _OpenRequest(CBuffer& buffer, const corv::VString& text, EWait wait, int32_t wholeMs = -1);
    bool _CloseRequest(CBuffer& buffer, corv::VString& header);
    /// Executes a statement of the connection's own (one that begins, commits or rolls back a transaction) on
    /// `buffer` with the login time-out, its reply read whole (the update count that follows its header included).
    /// `sent` tells whether the request went to the server.
    bool _RunTransactionStatement(CBuffer& buffer, ServerRequest::ETransactionStatement statement, bool& sent);
    int32_t _GetPacketSize();
    int32_t _GetSlotNumber(int32_t identifier);

    uint32_t fConnectionNumber;
    corv::VString fDataSourceName;
    ConnectionSettings fSettings;
    corv::VString fUserName;
    /// Set once the login succeeded, until the connection closes.
    bool fLoggedIn = false;
    /// The statement that begins a transaction was sent and none that commits or rolls back since.
    bool fTransactionOpen = false;
    /// The application set SQL_ATTR_LOGIN_TIMEOUT or SQL_ATTR_CONNECTION_TIMEOUT: a data source's value does
    /// not replace it.
    bool fLoginTimeoutSet = false;
    bool fConnectionTimeoutSet = false;
    ServerChannel fChannel;
    std::array<AttributeEntry, 18> fAttributes;
};
