// The connection handle: its attributes, its children, and the byte stream of its server connection.
#pragma once

#include "corvel/text/VString.h"
#include "corvel/values/VStream.h"

#include "driver/CBuffer.h"
#include "driver/CSQLHandle.h"
#include "driver/DataSourceStore.h"

#include <array>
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
/// Concurrency: none; the application calls the driver from one thread at a time.
class CHConnection : public CSQLHandle, public corv::VStream {
public:
    /// The port of a data source that names none.
    static constexpr uint16_t kDefaultPort = 19812;
    /// Tries of a resynchronisation, and the most bytes it discards in all before it gives up.
    static constexpr int32_t kResynchronisationTries = 17;
    static constexpr uint64_t kMaxResynchronisationDiscard = 64 * 1024 * 1024;
    /// The failure of a read that waited longer than the idle limit (it pushes its own record).
    static constexpr corv::VError kReadTimedOut = corv::VE_STREAM_NOT_OPENED_FOR_READING;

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
    /// Ends the transaction: one COMMIT or ROLLBACK for each statement, or one of its own when it has none.
    void SQLEndTran(int16_t completion) override;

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
    SQLRETURN OpenRequest(CBuffer& buffer, const corv::VString& text);
    /// Reads the reply header of the request of `buffer` into `header` (when given) and checks it: a
    /// reply that is not "<request ID>OK" pushes 08004 with the server's text and error code. A reply
    /// that belongs to another request resynchronises the stream; after a reply that did not come in
    /// time the stream is out of step, and a disconnection just closes it.
    /// The binary part of the reply stays in the buffer. Answers the stored code.
    SQLRETURN CloseRequest(CBuffer& buffer, corv::VString* header);
    /// OpenRequest, the payload (when given) written after the header, then CloseRequest.
    SQLRETURN Request(CBuffer& buffer, const corv::VString& text, corv::VString* header, const void* payload,
                      uint32_t payloadLength);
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
    /// Host "127.0.0.1", port 19812, user name, page size and image formats emptied, the idle limit
    /// back to SQL_ATTR_LOGIN_TIMEOUT; the data-source name "DEFAULT" too when `resetName`.
    void _InitConnectionCaracteristics(bool resetName);

    // The stream: opening probes the connection; reads and writes go through the TLS channel when
    // there is one, else the socket; reads are buffered in the current request buffer.
    corv::VError DoOpenReading() override;
    corv::VError DoOpenWriting() override;
    int64_t DoGetSize() override;
    corv::VError DoSetSize(int64_t size) override;
    corv::VError DoSetPos(int64_t position) override;
    corv::VError DoPutData(const void* buffer, uint32_t count) override;
    corv::VError DoGetData(void* buffer, uint32_t* ioCount) override;

private:
    void _ProbeConnectionDead(AttributeValue* slot);
    /// HY010 "No database connection." and ('corv', 201) when the connection is dead.
    corv::VError _ErrorIfNotConnected();
    bool _OpenRequest(CBuffer& buffer, const corv::VString& text);
    bool _CloseRequest(CBuffer& buffer, corv::VString& header);
    /// Makes the buffer current and gives it a block of the packet size; HY001 when it cannot be had.
    bool _PrepareRequestBuffer(CBuffer& buffer);
    /// The TLS handshake, limited to `seconds` (no limit for 0 or less).
    bool _HandShake(int32_t seconds);
    /// Closes and deletes the socket and the TLS channel.
    void _DropSocket();
    int32_t _GetPacketSize();
    /// The reads of the stream and of the reply headers: the buffered bytes first, then the socket (or the
    /// TLS channel) into the current request buffer, with the idle limit of the moment.
    corv::VError _Receive(void* buffer, uint32_t* ioCount);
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
    /// Borrowed: the connection's own buffer or a statement's.
    CBuffer* fCurrentBuffer = nullptr;
    /// The buffer whose bytes the read window offers (null when none), and the stream position of its
    /// first byte not consumed when it was offered.
    CBuffer* fWindowBuffer = nullptr;
    int64_t fWindowStart = 0;
    CBuffer fOwnBuffer;
    /// The slot whose value, in seconds, limits idle reads: SQL_ATTR_LOGIN_TIMEOUT until the login
    /// succeeded, null afterwards.
    AttributeValue* fTimeoutSource = nullptr;
    std::array<AttributeEntry, 18> fAttributes;
};
