// VSslDelegate: the TLS side of one socket, its states and the network layer's error mapping.
#include "corvel/network/VSslDelegate.h"

#include "corvel/kernel/VError.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/mac/XSslConnection.h"
#include "corvel/network/mac/XSslContext.h"
#include "corvel/text/CharSet.h"

#include <new>

namespace corv {

VSslDelegate::VSslDelegate(XConnection* connection) : fConnection(connection) {}

VSslDelegate::~VSslDelegate() {
    if (fChain != nullptr)
        fChain->Release();
    delete fConnection;
}

VSslDelegate* VSslDelegate::NewDelegate(int32_t fd) {
    XConnection* connection = XConnection::Create(fd);
    // The allocation gives null instead of throwing, so both failures meet in the branch below.
    // The connection has no owner yet at that point and is deleted there; deleting null does
    // nothing.
    VSslDelegate* delegate = connection != nullptr ? new (std::nothrow) VSslDelegate(connection) : nullptr;
    if (delegate == nullptr) {
        delete connection;
        vThrowThreadErrorStack(VE_SRVR_TLS_CANNOT_CREATE_CONNECTION);
    }
    return delegate;
}

VSslDelegate* VSslDelegate::NewClientDelegate(int32_t fd, VKeyCertChain* chain) {
    vClearThreadErrorStack();
    VSslDelegate* delegate = NewDelegate(fd);
    if (delegate == nullptr)
        return nullptr;
    delegate->fConnection->SetClientMode();
    // A chain that cannot be loaded leaves the client without a certificate of its own (the load has
    // pushed why).
    if (chain != nullptr && chain->LoadIntoConnection(delegate->fConnection->GetConnection()) == VE_OK)
        delegate->_KeepChain(chain);
    return delegate;
}

VSslDelegate* VSslDelegate::NewServerDelegate(int32_t fd, VKeyCertChain* chain, bool verifyPeer) {
    vClearThreadErrorStack();
    VSslDelegate* delegate = NewDelegate(fd);
    if (delegate == nullptr)
        return nullptr;
    delegate->fConnection->SetServerMode(verifyPeer);
    // Unlike a client, a server whose chain cannot be loaded is not handed out: the delegate is
    // deleted, which frees its connection too, and the caller gets null with the load's errors
    // still pushed.
    if (chain != nullptr) {
        const VError loaded = chain->LoadIntoConnection(delegate->fConnection->GetConnection());
        if (loaded != VE_OK) {
            delete delegate;
            return nullptr;
        }
        delegate->_KeepChain(chain);
    }
    return delegate;
}

// Takes a reference of the delegate's own, which the destructor releases, so the caller may drop
// its reference right after the factory returns. It overwrites fChain without releasing it and
// therefore suits one call per delegate.
void VSslDelegate::_KeepChain(VKeyCertChain* chain) {
    chain->Retain();
    fChain = chain;
}

namespace {

std::string UTF8Text(const VString& text) { return internal::ToUTF8(text); }

} // namespace

VError VSslDelegate::SetServerNameIdentification(const VString& name) {
    fServerName.clear();
    if (!name.IsEmpty() && !name.IsNull())
        fServerName = UTF8Text(name);
    return _ApplyVerificationTarget();
}

VError VSslDelegate::SetServerIPVerification(const VString& ip) {
    fServerIP.clear();
    if (!ip.IsEmpty() && !ip.IsNull())
        fServerIP = UTF8Text(ServerNetTools::RemoveIPv6Brackets(ip));
    return _ApplyVerificationTarget();
}

VError VSslDelegate::_ApplyVerificationTarget() {
    vClearThreadErrorStack();
    // Both targets are handed over each time, with null for an empty one, so clearing a text also
    // clears it in the connection. A refused name stops the chain before the address is tried.
    const bool applied = fConnection->SetExpectedHost(fServerName.empty() ? nullptr : fServerName.c_str()) &&
                         fConnection->SetExpectedIP(fServerIP.empty() ? nullptr : fServerIP.c_str());
    return applied ? VE_OK : vThrowThreadErrorStack(VE_SRVR_TLS_CANNOT_CREATE_CONNECTION);
}

VError VSslDelegate::SetTrustedCALocation(const VString& caFilePath, const VString& caFolderPath) {
    vClearThreadErrorStack();
    const std::string file = caFilePath.IsEmpty() ? std::string() : UTF8Text(caFilePath);
    const std::string folder = caFolderPath.IsEmpty() ? std::string() : UTF8Text(caFolderPath);
    if (!fConnection->SetTrustedCALocation(file.empty() ? nullptr : file.c_str(),
                                           folder.empty() ? nullptr : folder.c_str()))
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    return VE_OK;
}

VError VSslDelegate::HandShake() {
    vClearThreadErrorStack();
    int err = 0;
    const XConnection::EResult result = fConnection->HandShake(err);
    // Waiting for the peer's data counts as success, so VE_OK does not prove that the handshake is
    // finished; later reads and writes carry it on.
    if (result == XConnection::eDone || result == XConnection::eWantsReadable)
        return VE_OK;
    // The system error is pushed before the library's errors and the operation's own code, which
    // keeps the cause ahead of its consequence.
    if (err != 0)
        vThrowPosixCombo(VE_OK, err);
    return vThrowThreadErrorStack(VE_NET_ACCESS_REFUSED);
}

VError VSslDelegate::DummyWriteToTriggerHandshake() {
    uint32_t length = 0;
    // Write refuses a null pointer, so the empty write needs the address of a real byte, although
    // that byte is not sent.
    static const char kNothing = 0;
    return Write(&kNothing, &length);
}

uint32_t VSslDelegate::GetBufferedDataLen() const { return fConnection->GetPending(); }

VString VSslDelegate::GetVerificationFailure() const {
    const char* reason = fConnection->GetVerificationFailure();
    return reason != nullptr ? VString(reason) : VString();
}

VError VSslDelegate::Read(void* buffer, uint32_t* ioLength) {
    vClearThreadErrorStack();
    // The state is reset before anything else, and _Outcome changes it when the connection wants
    // the socket or the peer has closed. The first read or write therefore ends eStateNew for
    // good, even if it fails.
    fState = eStateDone;
    if (buffer == nullptr || ioLength == nullptr) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return _ThrowError(VE_SRVR_TLS_READ_FAILED);
    }
    if (*ioLength == 0)
        return VE_OK;
    uint32_t count = 0;
    int err = 0;
    const XConnection::EResult result = fConnection->Read(buffer, *ioLength, count, err);
    *ioLength = count;
    return _Outcome(result, err, VE_SRVR_TLS_READ_FAILED);
}

VError VSslDelegate::Write(const void* data, uint32_t* ioLength) {
    vClearThreadErrorStack();
    fState = eStateDone;
    if (data == nullptr || ioLength == nullptr) {
        if (ioLength != nullptr)
            *ioLength = 0;
        return _ThrowError(VE_SRVR_TLS_WRITE_FAILED);
    }
    uint32_t count = 0;
    int err = 0;
    XConnection::EResult result;
    if (*ioLength == 0) {
        // A write of nothing sends nothing, but runs the handshake that a first write would run.
        if (fConnection->IsHandshakeDone())
            return VE_OK;
        // The handshake leaves count at 0, so the caller's length stays 0 whatever the outcome.
        result = fConnection->HandShake(err);
    } else {
        result = fConnection->Write(data, *ioLength, count, err);
    }
    *ioLength = count;
    return _Outcome(result, err, VE_SRVR_TLS_WRITE_FAILED);
}

// Turns a connection result into a state and a code for both Read and Write; `failure` also tells
// which of the two is asking. Would block sets the state that says what to wait for and pushes
// nothing, since it is an ordinary result on a non-blocking socket.
VError VSslDelegate::_Outcome(int32_t result, int err, VError failure) {
    switch (result) {
    case XConnection::eDone:
        return VE_OK;
    case XConnection::eWantsReadable:
        fState = eStateWantsReadable;
        return VE_SRVR_WOULD_BLOCK;
    case XConnection::eWantsWritable:
        fState = eStateWantsWritable;
        return VE_SRVR_WOULD_BLOCK;
    case XConnection::ePeerClosed:
        // The peer's close ends a read; a write to a closed connection is a failed write.
        if (failure == VE_SRVR_TLS_READ_FAILED) {
            fState = eStatePeerClosed;
            // Drops what the library queued about the close, so that the peer's close is pushed as
            // a single error.
            vClearThreadErrorStack();
            return _ThrowError(VE_SRVR_PEER_CLOSED);
        }
        [[fallthrough]];
    default:
        if (err != 0)
            vThrowPosixCombo(VE_OK, err);
        return vThrowThreadErrorStack(failure);
    }
}

VError VSslDelegate::Shutdown() {
    vClearThreadErrorStack();
    fConnection->Shutdown();
    // The result of the notification is ignored, so the errors it may have queued are dropped as
    // well; otherwise they would show up in the next TLS operation.
    vClearThreadErrorStack();
    return VE_OK;
}

} // namespace corv
