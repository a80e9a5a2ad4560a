// The connection handle: its attributes, its children, and the byte stream of its server connection.
#pragma once

#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

#include "driver/datasource/DataSourceStore.h"
#include "driver/handles/CSQLHandle.h"
#include "driver/wire/CBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace corv {
class VSslDelegate;
class XBsdTCPSocket;
} // namespace corv

/// The connection handle (type 2), a child of an environment. Its children are its statements and
/// descriptors, the implicit descriptors of its statements included.
///
/// It is also the byte stream on which the driver talks to the server: values write their stream
/// forms onto it and read them back from it, little-endian. A request is the request ID ("<connection
/// number>.<request counter> "), a command, header lines and CR LF CR LF, in UTF-8; its reply is a
/// text header ending with CR LF CR LF, then binary data read through the stream. The connection and
/// its statements share one socket and one request counter; requests are strictly sequential.
///
/// Every wait for a reply has a limit: the login time-out while logging in and for the connection's own
/// requests (transactions, goodbyes), the query time-out (0: none) for the statements' requests. A reply that
/// does not come in time leaves the stream out of step: the next request brings it back in step first, or
/// gives the link up.
///
/// With SQL_ATTR_AUTOCOMMIT off, the statements form one transaction, which "START TRANSACTION" opens before
/// the first statement and only SQLEndTran ends.
///
/// Concurrency: the application calls the driver from one thread at a time; only the cancel request may be set
/// from another thread while a statement waits for its reply.
class CHConnection : public CSQLHandle, public corv::VStream {
public:
    /// The port of a data source that names none.
    static constexpr uint16_t kDefaultPort = 19812;
    /// Tries of a resynchronisation, and the most bytes it discards in all before it gives up.
    static constexpr int32_t kResynchronisationTries = 17;
    static constexpr uint64_t kMaxResynchronisationDiscard = 64 * 1024 * 1024;
    /// The failure of a read whose wait ended without the reply: the idle limit passed, or the statement was
    /// cancelled (the wait pushes its own record).
    static constexpr corv::VError kReadTimedOut = corv::VE_STREAM_NOT_OPENED_FOR_READING;

    /// Which limit a request's reply is waited for with: the statements' query time-out, or the login time-out
    /// of the requests that belong to no statement.
    enum EWait { eStatementWait, eConnectionWait };
    /// Why the last read of the current exchange failed.
    enum EReadFailure {
        eReadOK,
        /// No byte for longer than the limit (HYT00 pushed; the stream is out of step).
        eReadTimedOut,
        /// The statement was cancelled while it waited (HY008 pushed; the stream is out of step).
        eReadCancelled,
        /// The socket failed or the peer closed it: the link is lost.
        eReadLinkLost,
    };

    /// Requires a live environment as parent, else the construction fails.
    explicit CHConnection(CSQLHandle* environment);
    /// Destroys the statements and descriptors first, then disconnects when connected.
    ~CHConnection() override;

    using CSQLHandle::GetCharSet;
    using CSQLHandle::SetAttribute;
    /// The slots of the connection attributes, for any rights within eAllRights. A lookup of
    /// SQL_ATTR_CONNECTION_DEAD probes the connection first.
    AttributeValue* GetAttributePtr(int32_t identifier, int16_t record, uint32_t rights) override;
    void SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t length, int16_t record) override;

    /// True when SQL_ATTR_CONNECTION_DEAD, probed now, says that the connection is dead.
    bool IsDead();
    /// True while the connection holds a socket, without looking at it.
    bool IsConnected() const { return fSocket != nullptr; }
    /// Ends the transaction. In manual-commit mode: one COMMIT or ROLLBACK of its own when a transaction is
    /// open (a rollback closes the statements' cursors first). In autocommit mode: one for each statement, or
    /// one of its own when it has none. True when it ended; a link lost on the way gives 08007.
    bool SQLEndTran(int16_t completion) override;
    /// Whether SQL_ATTR_AUTOCOMMIT is on.
    bool IsAutoCommit();
    /// In manual-commit mode without an open transaction: "START TRANSACTION". False on a failure (recorded).
    /// Statements call it before each request that executes.
    bool BeginTransaction();
    /// Sends "COMMIT" or "ROLLBACK" on `buffer` and reads its reply whole; a link that fails on the way, which
    /// leaves the outcome unknown, gives 08007 after the failure's own record. False on a failure (recorded).
    bool EndTransaction(CBuffer& buffer, int16_t completion);

    // ---- Connecting.

    /// Opens the TCP connection (under TLS when the data source asks), runs the handshake and logs in
    /// with the key values; a failure leaves its records and the connection disconnected. A live
    /// connection gets 01000 "Already connected." and is left as it is.
    void Connect(const CKeyValues& values);
    /// Logs out and closes the connection ("LOGOUT", then "QUIT", while the peer is alive and the stream
    /// in step); 01002 when not connected.
    void Disconnect();
    /// The connect dialog: there is none, so it declines (false).
    bool DriverPrompt(void* window, const CKeyValues& values);
    /// The value of `key` in the data source `dsn` (its name becomes the connection's data-source name),
    /// else `defaultValue`, without white space at its ends, as a new UTF-32 copy (C allocator); null
    /// for an empty result, and with HY001 when memory fails.
    wchar_t* CreateStringFromDSN(const wchar_t* dsn, const wchar_t* key, const wchar_t* defaultValue);

    // ---- Requests.

    /// Sends a request on `buffer`, which becomes the current request buffer (sized to the packet
    /// size; what it held is dropped) and keeps the request ID. Answers the stored code.
    /// A stream out of step is first brought back in step; when that fails, the link is given up (08S01). The
    /// reply will be waited for with the limit `wait` names.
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
    /// Appends the first-page size and, when the data source names image formats, the preferred image
    /// types to an "EXECUTE-STATEMENT" request text.
    void AddOptionalExecuteHeader(corv::VString& text) const;
    /// Resynchronises a broken reply stream: sends probes that the server answers as unknown commands
    /// and drops everything read before the answer of one of them. False when no try succeeded.
    bool FlushStream();
    /// Rewrites a statement text for the server in place (quoted identifiers in square brackets,
    /// escaped underscores, white space at the ends removed; single-quoted literals stay as they are)
    /// and answers the number of its parameter markers.
    static int32_t NativeSQL(corv::VString& text);

    // ---- State.

    uint32_t GetConnectionNumber() const { return fConnectionNumber; }
    uint32_t GetRequestCounter() const { return fRequestCounter; }
    const corv::VString& GetDataSourceName() const { return fDataSourceName; }
    const corv::VString& GetHost() const { return fHost; }
    uint16_t GetPort() const { return fPort; }
    bool IsTLS() const { return fTLS; }
    const corv::VString& GetUserName() const { return fUserName; }
    const corv::VString& GetPageSizeText() const { return fPageSizeText; }
    const corv::VString& GetImageFormatsText() const { return fImageFormatsText; }
    /// Why the last read of the current exchange failed; eReadOK after a request is sent.
    EReadFailure GetReadFailure() const { return fReadFailure; }

    /// The cancel request of the statements' waits: set (from any thread) while a statement's call is under way,
    /// it ends the call's current or next wait for a statement's reply (HY008); the waits of the connection's
    /// own requests do not look at it. A statement clears it when its call begins.
    std::atomic<bool>& GetCancelRequest() { return fCancelRequested; }
    CBuffer& GetOwnBuffer() { return fOwnBuffer; }
    /// Stops reading through `buffer` when it is the current request buffer. Requires: a statement calls
    /// it before its buffer goes, since the connection only borrows it.
    void ForgetRequestBuffer(const CBuffer* buffer) {
        if (fWindowBuffer == buffer)
            _WithdrawReadWindow();
        if (fCurrentBuffer == buffer)
            fCurrentBuffer = nullptr;
    }

    /// The number the next connection of the process takes; never reset.
    static uint32_t sCurrentConnectionID;

protected:
    /// A statement for eStatement, a descriptor for eDescriptor, null for any other type.
    CSQLHandle* _CreateChild(EHandleType type) override;
    virtual void _InitAttributes();
    /// Frees the three string attributes.
    virtual void _FlushAttributes();
    /// Host "127.0.0.1", port 19812, user name, page size and image formats emptied, not logged in; the
    /// data-source name "DEFAULT" too when `resetName`.
    void _InitConnectionCaracteristics(bool resetName);

    // The stream: opening probes the connection; reads and writes go through the TLS channel when
    // there is one, else the socket; reads are buffered in the current request buffer.
    [[nodiscard]] corv::VError DoOpenReading() override;
    [[nodiscard]] corv::VError DoOpenWriting() override;
    int64_t DoGetSize() override;
    [[nodiscard]] corv::VError DoSetSize(int64_t size) override;
    [[nodiscard]] corv::VError DoSetPos(int64_t position) override;
    [[nodiscard]] corv::VError DoPutData(const void* buffer, uint32_t count) override;
    [[nodiscard]] corv::VError DoGetData(void* buffer, uint32_t* ioCount) override;

private:
    void _ProbeConnectionDead(AttributeValue* slot);
    /// HY010 "No database connection." and ('corv', 201) when the connection is dead.
    [[nodiscard]] corv::VError _ErrorIfNotConnected();
    bool _OpenRequest(CBuffer& buffer, const corv::VString& text, EWait wait);
    bool _CloseRequest(CBuffer& buffer, corv::VString& header);
    /// Makes the buffer current and gives it a block of the packet size; HY001 when it cannot be had.
    bool _PrepareRequestBuffer(CBuffer& buffer);
    /// The TLS handshake, limited to `seconds` (no limit for 0 or less).
    bool _HandShake(int32_t seconds);
    /// Closes and deletes the socket and the TLS channel.
    void _DropSocket();
    /// Executes a statement of the connection's own ("START TRANSACTION", "COMMIT", "ROLLBACK") on `buffer`
    /// with the login time-out, its reply read whole (the update count that follows its header included).
    bool _RunTransactionStatement(CBuffer& buffer, const char* statement);
    /// Waits until the socket has bytes to read, in slices so that a cancel ends the wait soon: eReadOK, or
    /// kReadTimedOut when no byte came for `limitMs` since `idleSince` (0: no limit) or the wait was
    /// cancelled (its record pushed), or the socket's failure.
    [[nodiscard]] corv::VError _WaitForReply(uint32_t limitMs, uint32_t idleSince);
    /// The link is lost: requests fail with 08S01 until the connection connects again.
    void _LoseLink() { fBroken = true; }
    int32_t _GetPacketSize();
    /// The reads of the stream and of the reply headers: the buffered bytes first, then the socket (or the
    /// TLS channel) into the current request buffer, with the idle limit of the moment.
    [[nodiscard]] corv::VError _Receive(void* buffer, uint32_t* ioCount);
    /// The received bytes of the current request buffer become the stream's read window from the stream
    /// position `start` on, so that values read themselves from the buffer without a call per read.
    void _OfferReadWindow(int64_t start);
    /// Consumes in the request buffer what the read window served since it was offered.
    void _SyncReadWindow();
    /// Syncs and withdraws the read window; required before the buffer's bytes change other than by a read.
    void _WithdrawReadWindow();
    int32_t _GetSlotNumber(int32_t identifier);

    uint32_t fConnectionNumber;
    uint32_t fRequestCounter = 0;
    corv::XBsdTCPSocket* fSocket = nullptr;
    corv::VSslDelegate* fTLSChannel = nullptr;
    corv::VString fDataSourceName;
    corv::VString fHost;
    corv::VString fPageSizeText;
    corv::VString fImageFormatsText;
    uint16_t fPort = kDefaultPort;
    bool fTLS = false;
    corv::VString fUserName;
    bool fResynchronising = false;
    /// Set when a reply did not come in time or a resynchronisation failed: later replies may belong to
    /// earlier requests.
    bool fOutOfStep = false;
    /// Set once the login succeeded, until the connection closes.
    bool fLoggedIn = false;
    /// Set when the link was lost (a failed read or write, a resynchronisation that failed): the connection is
    /// dead.
    bool fBroken = false;
    /// A "START TRANSACTION" was sent and no COMMIT or ROLLBACK since.
    bool fTransactionOpen = false;
    /// The application set SQL_ATTR_LOGIN_TIMEOUT or SQL_ATTR_CONNECTION_TIMEOUT: a data source's value does
    /// not replace it.
    bool fLoginTimeoutSet = false;
    bool fConnectionTimeoutSet = false;
    /// The idle limit of the current exchange's reads, in seconds (0: none), and whether a cancel ends them.
    int32_t fWaitSeconds = 0;
    bool fCancellable = false;
    EReadFailure fReadFailure = eReadOK;
    std::atomic<bool> fCancelRequested{false};
    /// Borrowed: the connection's own buffer or a statement's.
    CBuffer* fCurrentBuffer = nullptr;
    /// The buffer whose bytes the read window offers (null when none), and the stream position of its
    /// first byte not consumed when it was offered.
    CBuffer* fWindowBuffer = nullptr;
    int64_t fWindowStart = 0;
    CBuffer fOwnBuffer;
    std::array<AttributeEntry, 18> fAttributes;
};
