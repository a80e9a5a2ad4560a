// The connection handle: its attributes, its login and goodbyes, its requests over the channel to the server and its
// transactions, and the native form of a statement text.
#include "driver/handles/CHConnection.h"

#include "corvel/kernel/VSystem.h"

#include "driver/convert/StringUtils.h"
#include "driver/datasource/ConnectionSettings.h"
#include "driver/wire/ServerProtocol.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using corv::VError;
using corv::VString;

std::atomic<uint32_t> CHConnection::sCurrentConnectionID{0};

namespace {

/// The largest receive buffer an application may ask for.
constexpr uint32_t kMaxPacketSize = 1048576;
/// The receive buffer of a data source that names none, and the largest one a data source may ask for.
constexpr int32_t kDefaultPacketSize = 131072;
constexpr int64_t kMaxDataSourcePacketSize = 10485760;
/// The query time-out of a new connection, in seconds; its statements share it.
constexpr int64_t kDefaultQueryTimeout = 240;
const wchar_t kNoServer[] = L"Is the SQL Server Started ?\nClient unable to establish connection.";

/// Seconds as milliseconds, within the 32-bit range.
int32_t Milliseconds(int64_t seconds) {
    const int64_t ms = seconds * 1000;
    return ms > INT32_MAX ? INT32_MAX : (ms < 0 ? 0 : int32_t(ms));
}

/// The time-outs of one connect: the login time-out bounds the TCP connect, the TLS handshake and the login's
/// reply together, the connection time-out the TCP connect alone; 0 is no limit for either.
class ConnectDeadline {
public:
    ConnectDeadline(uint32_t loginSeconds, uint32_t connectionSeconds)
        : fStart(corv::VSystem::GetCurrentTime()), fLoginMs(Milliseconds(loginSeconds)),
          fConnectionMs(connectionSeconds == 0 ? -1 : Milliseconds(connectionSeconds)) {}

    /// The limit of each address of the TCP connect (negative: none).
    int32_t GetConnectionMs() const { return fConnectionMs; }
    /// What is left of the login time-out (negative: none).
    int32_t GetLeftMs() const {
        if (fLoginMs == 0)
            return -1;
        const auto elapsed = int64_t(corv::VSystem::GetCurrentTime() - fStart);
        return int32_t(std::max<int64_t>(fLoginMs - elapsed, 0));
    }
    /// The login time-out passed.
    bool IsPast() const { return GetLeftMs() == 0; }

private:
    uint32_t fStart;
    int32_t fLoginMs;
    int32_t fConnectionMs;
};

} // namespace

// ---- Life --------------------------------------------------------------------------------------------

CHConnection::CHConnection(CSQLHandle* environment)
    : CSQLHandle(environment, eConnection),
      fConnectionNumber(sCurrentConnectionID.fetch_add(1, std::memory_order_relaxed)), fChannel(fConnectionNumber) {
    _IsConstructorFailure(eEnvironment, environment);
    _InitAttributes();
    _InitConnectionCaracteristics(true);
}

CHConnection::~CHConnection() {
    // The statements may still talk to the server through the channel: they go first.
    _DeleteChilds();
    if (!IsConstructionFailed() && fChannel.IsConnected())
        Disconnect();
    fChannel.Drop();
    _FlushAttributes();
}

void CHConnection::_InitAttributes() {
    // Widths as ODBC gives them: SQLULEN for the query time-out, SQL_ATTR_ASYNC_ENABLE and
    // SQL_ATTR_ODBC_CURSORS, a pointer for SQL_ATTR_QUIET_MODE, SQLUINTEGER for the others.
    fAttributes = {{
        {SQL_ATTR_QUERY_TIMEOUT, ATTR_INIT_LEN(kDefaultQueryTimeout)},
        {SQL_ATTR_ACCESS_MODE, ATTR_INIT_INT32(SQL_MODE_READ_WRITE)},
        {SQL_ATTR_ASYNC_ENABLE, ATTR_INIT_LEN(SQL_ASYNC_ENABLE_OFF)},
        {SQL_ATTR_AUTO_IPD, ATTR_INIT_INT32(SQL_FALSE)},
        {SQL_ATTR_AUTOCOMMIT, ATTR_INIT_INT32(SQL_AUTOCOMMIT_ON)},
        {SQL_ATTR_CONNECTION_DEAD, ATTR_INIT_INT32(SQL_CD_TRUE)},
        {SQL_ATTR_CONNECTION_TIMEOUT, ATTR_INIT_INT32(30)},
        {SQL_ATTR_LOGIN_TIMEOUT, ATTR_INIT_INT32(30)},
        {SQL_ATTR_METADATA_ID, ATTR_INIT_INT32(SQL_TRUE)},
        {SQL_ATTR_ODBC_CURSORS, ATTR_INIT_LEN(SQL_CUR_USE_DRIVER)},
        {SQL_ATTR_PACKET_SIZE, ATTR_INIT_INT32(kDefaultPacketSize)},
        {SQL_ATTR_TRACE, ATTR_INIT_INT32(SQL_OPT_TRACE_OFF)},
        {SQL_ATTR_TRANSLATE_OPTION, ATTR_INIT_INT32(0)},
        {SQL_ATTR_TXN_ISOLATION, ATTR_INIT_INT32(0)},
        {SQL_ATTR_QUIET_MODE, ATTR_INIT_PTR(nullptr)},
        {SQL_ATTR_TRACEFILE, ATTR_INIT_STR()},
        {SQL_ATTR_TRANSLATE_LIB, ATTR_INIT_STR()},
        {SQL_ATTR_CURRENT_CATALOG, ATTR_INIT_STR()},
    }};
}

void CHConnection::_FlushAttributes() {
    for (AttributeEntry& entry : fAttributes)
        entry.fValue.FreeString();
}

void CHConnection::_InitConnectionCaracteristics(bool resetName) {
    if (resetName)
        fDataSourceName = VString("DEFAULT");
    fSettings = ConnectionSettings();
    fSettings.fServer = VString("127.0.0.1");
    fUserName.Clear();
}

// ---- Attributes --------------------------------------------------------------------------------------

AttributeValue* CHConnection::GetAttributePtr(int32_t identifier, int16_t, uint32_t rights) {
    if ((rights & eAllRights) == 0) {
        PushError(eHY092, L"You tried to access a protected/private attribute.");
        return nullptr;
    }
    AttributeValue* slot = FindAttributeEntry(fAttributes.data(), fAttributes.size(), identifier);
    if (slot == nullptr) {
        PushError(eHY092, L"CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
    if (identifier == SQL_ATTR_CONNECTION_DEAD)
        _ProbeConnectionDead(slot);
    return slot;
}

void CHConnection::_ProbeConnectionDead(AttributeValue* slot) {
    slot->fInt32 = fChannel.IsAlive() ? SQL_CD_FALSE : SQL_CD_TRUE;
}

bool CHConnection::IsDead() {
    AttributeValue* slot = GetAttributePtr(SQL_ATTR_CONNECTION_DEAD, 0, eDriverRead);
    return slot == nullptr || slot->fInt32 != SQL_CD_FALSE;
}

int32_t CHConnection::_GetSlotNumber(int32_t identifier) {
    const AttributeValue* slot = FindAttributeEntry(fAttributes.data(), fAttributes.size(), identifier);
    return slot != nullptr ? slot->fInt32 : 0;
}

int32_t CHConnection::_GetPacketSize() {
    const int32_t size = _GetSlotNumber(SQL_ATTR_PACKET_SIZE);
    return size > 0 ? size : 1;
}

void CHConnection::SetAttribute(AttributeValue* slot, int32_t identifier, void* value, int32_t, int16_t) {
    const auto whole = reinterpret_cast<intptr_t>(value);
    // SQLUINTEGER values come in the low 32 bits of the pointer.
    const auto number = uint32_t(whole);
    switch (identifier) {
    case SQL_ATTR_QUERY_TIMEOUT:
        slot->fInt64 = whole;
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        if (whole != 0)
            PushError(eHYC00, L"SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        break;
    case SQL_ATTR_AUTOCOMMIT:
        if (number != SQL_AUTOCOMMIT_OFF && number != SQL_AUTOCOMMIT_ON) {
            PushError(e01S02, L"SQL_ATTR_AUTOCOMMIT not changed as you provided an unavailable value for it.");
            break;
        }
        // Autocommit on commits the open transaction; a commit that fails leaves the connection in
        // manual-commit mode with its transaction.
        if (number == SQL_AUTOCOMMIT_ON && fTransactionOpen && IsConnected() &&
            !EndTransaction(GetOwnBuffer(), SQL_COMMIT))
            break;
        slot->fInt32 = int32_t(number);
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        break;
    case SQL_ATTR_METADATA_ID:
        slot->fInt32 = SQL_TRUE;
        break;
    case SQL_ATTR_ODBC_CURSORS:
        slot->fInt64 = whole;
        break;
    case SQL_ATTR_PACKET_SIZE:
        slot->fInt32 = int32_t(number == 0 ? 1 : (number > kMaxPacketSize ? kMaxPacketSize : number));
        break;
    case SQL_ATTR_QUIET_MODE:
        slot->fPointer = value;
        break;
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG:
        slot->FreeString();
        slot->fString = static_cast<wchar_t*>(value);
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_LOGIN_TIMEOUT:
        // The application's value wins over a data source's.
        (identifier == SQL_ATTR_LOGIN_TIMEOUT ? fLoginTimeoutSet : fConnectionTimeoutSet) = true;
        slot->fInt32 = int32_t(number);
        break;
    case SQL_ATTR_ACCESS_MODE:
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_TXN_ISOLATION:
        slot->fInt32 = int32_t(number);
        break;
    default:
        break;
    }
}

// ---- Connecting --------------------------------------------------------------------------------------

bool CHConnection::DriverPrompt(void* window, const CKeyValues& values) {
    return DataSourceStore::PromptForDriverConnect(window, values);
}

void CHConnection::Connect(const CKeyValues& values) {
    if (!IsDead()) {
        PushError(e01000, L"Already connected.");
        return;
    }
    // A connection whose peer went away is still holding its socket.
    fChannel.Drop();
    _InitConnectionCaracteristics(false);
    fLoggedIn = false;
    fTransactionOpen = false;

    // Every setting is read once, and a bad one refuses the connection before anything is sent.
    ConnectionSettings settings;
    VString refused;
    if (!ConnectionSettings::Read(values, settings, refused)) {
        // The server it named stays for SQL_SERVER_NAME; the other settings keep their defaults.
        fSettings.fServer = settings.fServer;
        wchar_t* message = StringUtils::CreateUniCString(refused);
        PushError(e08001, message);
        std::free(message);
        return;
    }
    // The connection keeps its settings but the password, which serves the login alone.
    fSettings = settings;
    fSettings.fPassword.Clear();
    _SetCompatibilityFlags(settings.fOpenQuery, settings.fMSAccess, settings.fWindev);
    _SetCharSet(settings.fCharSet);
    // Every length read from the server is bounded by the longest value the connection takes.
    fChannel.SetMaxReadLength(settings.fMaxValueMegabytes * 1024 * 1024);
    if (settings.fNetworkCacheKilobytes.has_value()) {
        int64_t size = *settings.fNetworkCacheKilobytes * 1024;
        if (size < 1024)
            size = kDefaultPacketSize;
        else if (size > kMaxDataSourcePacketSize)
            size = kMaxDataSourcePacketSize;
        // Directly into the slot: a data source may ask for more than an application may.
        FindAttributeEntry(fAttributes.data(), fAttributes.size(), SQL_ATTR_PACKET_SIZE)->fInt32 = int32_t(size);
    }
    if (Succeeded()) {
        // The time-outs the application set before connecting stay.
        if (!fConnectionTimeoutSet)
            FindAttributeEntry(fAttributes.data(), fAttributes.size(), SQL_ATTR_CONNECTION_TIMEOUT)->fInt32 =
                int32_t(settings.fPhysicalConnectionTimeout);
        if (!fLoginTimeoutSet)
            FindAttributeEntry(fAttributes.data(), fAttributes.size(), SQL_ATTR_LOGIN_TIMEOUT)->fInt32 =
                int32_t(settings.fLoginTimeout);
        FindAttributeEntry(fAttributes.data(), fAttributes.size(), SQL_ATTR_QUERY_TIMEOUT)->fInt64 =
            settings.fQueryTimeout;
    }

    // A connect that the login time-out ended is told as a time-out; a server refused, unreachable or past the
    // connection time-out alone cannot be had.
    const ConnectDeadline deadline(uint32_t(_GetSlotNumber(SQL_ATTR_LOGIN_TIMEOUT)),
                                   uint32_t(_GetSlotNumber(SQL_ATTR_CONNECTION_TIMEOUT)));
    if (!fChannel.Connect(settings.fServer, settings.fPort, deadline.GetConnectionMs(), deadline.GetLeftMs())) {
        PushError(deadline.IsPast() ? eHYT00 : e08001, kNoServer);
        return;
    }
    if (settings.fTLS) {
        if (!fChannel.StartTLS()) {
            PushError(e08001, kNoServer);
            return;
        }
        if (!settings.fCertificateAuthorityFile.IsEmpty() || !settings.fCertificateAuthorityFolder.IsEmpty()) {
            if (!fChannel.TrustCertificateAuthorities(settings.fCertificateAuthorityFile,
                                                      settings.fCertificateAuthorityFolder)) {
                fChannel.Drop();
                PushError(e08001, L"The certificate authorities of the data source's SSLCAFile or SSLCAFolder "
                                  L"cannot be loaded.");
                return;
            }
        }
        // The handshake runs before the login, within its time-out, so that a server that does not
        // answer it, or cannot prove its identity, is reported as such.
        if (!fChannel.HandShake(deadline.GetLeftMs())) {
            // The login time-out that ended the handshake, else why the server's certificate was refused, when it was.
            const VString reason = fChannel.GetVerificationFailure();
            const bool timedOut = reason.IsEmpty() && deadline.IsPast();
            VString text("Client unable to establish a TLS connection: ");
            if (timedOut) {
                text.AppendCString("the login time-out expired during the TLS handshake.");
            } else {
                text.AppendCString("the server's certificate was not verified, or the TLS handshake failed.");
                if (!reason.IsEmpty())
                    text.AppendCString("\nThe server's certificate was refused: ")
                        .AppendString(reason)
                        .AppendCString(".");
            }
            fChannel.Drop();
            wchar_t* message = StringUtils::CreateUniCString(text);
            PushError(timedOut ? eHYT00 : e08001, message);
            std::free(message);
            return;
        }
    }

    if (Succeeded()) {
        fUserName = settings.fUserName;
        VString header;
        if (_OpenRequest(GetOwnBuffer(), ServerRequest::Login(fUserName, settings.fPassword), eConnectionWait,
                         deadline.GetLeftMs()))
            _CloseRequest(GetOwnBuffer(), header);
    }
    if (Succeeded())
        fLoggedIn = true;
    else
        Disconnect();
}

void CHConnection::Disconnect() {
    _InitConnectionCaracteristics(true);
    if (!fChannel.IsConnected()) {
        PushError(e01002, L"Disconnect error");
        fUserName.Clear();
        return;
    }
    fChannel.CloseTransfers();
    // A stream out of step would take the goodbyes' replies from earlier requests: it is just closed.
    if (!fChannel.IsOutOfStep() && !IsDead()) {
        VString header;
        for (const VString& goodbye : ServerRequest::Goodbyes()) {
            // An error reply keeps the stream in step; a broken exchange ends the goodbyes.
            if (!_OpenRequest(GetOwnBuffer(), goodbye, eConnectionWait))
                break;
            if (!_CloseRequest(GetOwnBuffer(), header) && (fChannel.IsOutOfStep() || IsDead()))
                break;
        }
        fChannel.CloseTransfers();
    }
    fChannel.Drop();
    fUserName.Clear();
    // The server rolls an open transaction back when its session ends.
    fTransactionOpen = false;
    fLoggedIn = false;
}

// ---- Requests ----------------------------------------------------------------------------------------

void CHConnection::ReportChannelEvents() {
    for (const ServerChannel::EEvent event : fChannel.TakeEvents()) {
        switch (event) {
        case ServerChannel::eWaitTimedOut:
            // During the login it is the login time-out.
            if (fLoggedIn)
                PushError(eHYT00);
            else
                PushError(eHYT00, L"Timeout on network byte-reading.");
            break;
        case ServerChannel::eWaitCancelled:
            PushError(eHY008);
            break;
        case ServerChannel::eFoundDead:
            PushError(eHY010, L"No database connection.");
            break;
        }
    }
}

bool CHConnection::_OpenRequest(CBuffer& buffer, const VString& text, EWait wait, int32_t wholeMs) {
    ServerChannel::Limits limits;
    limits.fPacketSize = _GetPacketSize();
    limits.fWholeMs = wholeMs;
    // The statements' requests wait with their query time-out, and a cancel of the call of the statement whose request
    // buffer it is ends their waits.
    const bool ofStatement = wait == eStatementWait && fLoggedIn;
    limits.fCallMarks = ofStatement ? buffer.GetCallMarks() : nullptr;
    const int64_t seconds =
        ofStatement ? FindAttributeEntry(fAttributes.data(), fAttributes.size(), SQL_ATTR_QUERY_TIMEOUT)->fInt64
                    : _GetSlotNumber(SQL_ATTR_LOGIN_TIMEOUT);
    limits.fWaitSeconds = int32_t(std::clamp<int64_t>(seconds, 0, INT32_MAX));
    limits.fProbeSalt = sCurrentConnectionID.load(std::memory_order_relaxed);
    const ServerChannel::EStatus status = fChannel.OpenRequest(buffer, text, limits);
    ReportChannelEvents();
    switch (status) {
    case ServerChannel::eOK:
        return true;
    case ServerChannel::eNotConnected:
        PushError(eHY010, L"No SQLConnect done on this ConnectionHandle.");
        break;
    case ServerChannel::eLinkLost:
        PushError(e08S01, L"The connection to the server was lost.");
        break;
    case ServerChannel::eNoReceiveBuffer:
        // Without room nothing could be read: the request fails rather than wait.
        PushError(eHY001, L"Can't allocate a receive buffer of the packet size.");
        break;
    case ServerChannel::eNoRequestMemory:
        PushError(eHY001, L"Can't allocate a buffer for request header.");
        break;
    default:
        PushError(e08S01, L"Can't send request header.");
        break;
    }
    return false;
}

bool CHConnection::_CloseRequest(CBuffer& buffer, VString& header) {
    const ServerChannel::EStatus status = fChannel.CloseRequest(buffer, GetCharSet(), header, _GetPacketSize());
    ReportChannelEvents();
    switch (status) {
    case ServerChannel::eOK:
        return true;
    case ServerChannel::eNotConnected:
    case ServerChannel::eWaitEnded:
        // A reply that did not come in time may still come: the wait left the stream out of step and its record.
        return false;
    case ServerChannel::eNoReceiveBuffer:
        PushError(eHY001, L"Can't allocate a receive buffer of the packet size.");
        return false;
    case ServerChannel::eHeaderTooLong:
        PushError(e08S01, L"The server's reply header is too long.");
        FlushStream();
        return false;
    case ServerChannel::eRefused:
    case ServerChannel::eOtherReply:
        break;
    default:
        PushError(e08S01, L"Can't read from server.");
        return false;
    }
    const ServerError refusal = ServerError::Read(header);
    wchar_t* message = StringUtils::CreateUniCString(refusal.fText);
    const int32_t serverError = refusal.fCode;
    // A reply to another request means that replies and requests are out of step: after the login, a failure
    // of the link. A refusal of the login is the server's rejection of the connection; one of a later request
    // has a state of its own.
    const bool inStep = status == ServerChannel::eRefused;
    PushError(!fLoggedIn ? e08004 : (inStep ? CDiagRec::GetServerErrorCode(serverError) : e08S01), message,
              serverError);
    std::free(message);
    if (!inStep)
        FlushStream();
    return false;
}

SQLRETURN CHConnection::OpenRequest(CBuffer& buffer, const VString& text, EWait wait) {
    _OpenRequest(buffer, text, wait);
    return GetReturnCode();
}

SQLRETURN CHConnection::CloseRequest(CBuffer& buffer, VString* header) {
    VString local;
    _CloseRequest(buffer, header != nullptr ? *header : local);
    return GetReturnCode();
}

SQLRETURN CHConnection::Request(CBuffer& buffer, const VString& text, VString* header, const void* payload,
                                uint32_t payloadLength, EWait wait) {
    if (!_OpenRequest(buffer, text, wait))
        return GetReturnCode();
    if (payload != nullptr && !fChannel.SendPayload(payload, payloadLength)) {
        ReportChannelEvents();
        PushError(e08S01, L"Can't send packet.");
        return GetReturnCode();
    }
    return CloseRequest(buffer, header);
}

bool CHConnection::IsAutoCommit() { return _GetSlotNumber(SQL_ATTR_AUTOCOMMIT) != SQL_AUTOCOMMIT_OFF; }

bool CHConnection::BeginTransaction() {
    if (fTransactionOpen || IsAutoCommit())
        return true;
    bool sent = false;
    if (!_RunTransactionStatement(GetOwnBuffer(), ServerRequest::eStartTransaction, sent))
        return false;
    fTransactionOpen = true;
    return true;
}

bool CHConnection::EndTransaction(CBuffer& buffer, int16_t completion) {
    bool sent = false;
    if (_RunTransactionStatement(buffer, completion == SQL_COMMIT ? ServerRequest::eCommit : ServerRequest::eRollback,
                                 sent)) {
        fTransactionOpen = false;
        return true;
    }
    // A server that refused the end keeps the transaction open. A link that failed ends it: before the request
    // went, the link's failure is all there is to tell; after, whether the server ended it is not known.
    if (fChannel.IsLinkLost() || fChannel.GetReadFailure() != ServerChannel::eReadOK) {
        fTransactionOpen = false;
        if (!sent)
            return false;
        PushError(e08007, completion == SQL_COMMIT
                              ? L"The connection failed while the transaction was committed: whether it was is not "
                                L"known."
                              : L"The connection failed while the transaction was rolled back: whether it was is not "
                                L"known.");
    }
    return false;
}

bool CHConnection::_RunTransactionStatement(CBuffer& buffer, ServerRequest::ETransactionStatement statement,
                                            bool& sent) {
    VString header;
    sent = _OpenRequest(buffer, ServerRequest::Transaction(statement), eConnectionWait);
    if (!sent || !_CloseRequest(buffer, header))
        return false;
    // The statement's update count follows the header: read, so that no byte of this reply is left behind.
    int64_t count = 0;
    if (ReplyCarriesUpdateCount(header) && fChannel.GetLong8(count) != corv::VE_OK) {
        ReportChannelEvents();
        if (fChannel.GetReadFailure() == ServerChannel::eReadOK)
            PushError(e08S01, L"Can't get update count from server.");
        return false;
    }
    return true;
}

bool CHConnection::FlushStream() {
    const bool synchronised =
        fChannel.Resynchronise(_GetPacketSize(), sCurrentConnectionID.load(std::memory_order_relaxed));
    ReportChannelEvents();
    return synchronised;
}

// ---- Statement texts ---------------------------------------------------------------------------------

int32_t CHConnection::NativeSQL(VString& text) {
    const std::u16string source(reinterpret_cast<const char16_t*>(text.GetCPointer()), size_t(text.GetLength()));
    const size_t n = source.size();

    // 1. Quoted identifiers between back quotes or double quotes go between square brackets; a doubled
    // quote outside an identifier stands for one. `inIdentifier` marks the units of the identifiers written, so
    // that a single quote in one opens no literal in the steps that follow.
    std::u16string bracketed;
    std::vector<bool> inIdentifier;
    const auto copy = [&](char16_t unit, bool identifier) {
        bracketed += unit;
        inIdentifier.push_back(identifier);
    };
    bool inLiteral = false;
    for (size_t i = 0; i < n;) {
        const char16_t c = source[i];
        if (c == u'\'') {
            inLiteral = !inLiteral;
            copy(c, false);
            ++i;
            continue;
        }
        if (inLiteral || (c != u'`' && c != u'"')) {
            copy(c, false);
            ++i;
            continue;
        }
        if (i + 1 < n && source[i + 1] == c) {
            copy(c, false);
            i += 2;
            continue;
        }
        const size_t close = source.find(c, i + 1);
        const size_t end = close == std::u16string::npos ? n : close;
        copy(u'[', true);
        for (size_t k = i + 1; k < end; ++k)
            copy(source[k], true);
        if (close == std::u16string::npos)
            break;
        copy(u']', true);
        const std::u16string written = source.substr(i, close - i + 1);
        i = close + 1;
        // The same quoted identifier written again right after it (an alias repeating the name) goes.
        if (i < n && source[i] <= u' ' && source.compare(i + 1, written.size(), written) == 0) {
            copy(source[i], false);
            i += 1 + written.size();
        }
    }

    // 2. A backslash before an underscore outside single quotes goes.
    std::u16string unescaped;
    inLiteral = false;
    for (size_t i = 0; i < bracketed.size(); ++i) {
        const char16_t c = bracketed[i];
        if (c == u'\'' && !inIdentifier[i])
            inLiteral = !inLiteral;
        if (c == u'\\' && !inLiteral && i + 1 < bracketed.size() && bracketed[i + 1] == u'_')
            continue;
        unescaped += c;
    }

    // 3. Parameter markers outside literals (quotes, square brackets) and not escaped.
    int32_t markers = 0;
    char16_t closer = 0;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char16_t c = unescaped[i];
        if (closer != 0) {
            if (c == closer)
                closer = 0;
        } else if (c == u'"' || c == u'\'') {
            closer = c;
        } else if (c == u'[') {
            closer = u']';
        } else if (c == u'\\') {
            ++i;
        } else if (c == u'?') {
            ++markers;
        }
    }

    // 4. White space at the ends goes.
    size_t first = 0;
    size_t last = unescaped.size();
    while (first < last && unescaped[first] <= u' ')
        ++first;
    while (last > first && unescaped[last - 1] <= u' ')
        --last;
    text.Clear();
    text.AppendUniChars(reinterpret_cast<const corv::UniChar*>(unescaped.data() + first), int32_t(last - first));
    return markers;
}
