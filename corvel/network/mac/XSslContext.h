// SslFramework::XContext: the process-wide OpenSSL context, and the reporting of OpenSSL's error queue.
#pragma once

#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/mac/XSslPem.h"

#include <cstdint>

struct ssl_ctx_st;
struct ssl_st;

namespace corv {

/// The OpenSSL context of every connection of the process. Option changes and reads take the options
/// lock; OpenSSL 3 locks its own shared state.
class SslFramework::XContext : public VObject {
public:
    XContext();
    /// Frees the OpenSSL context.
    ~XContext() override;
    XContext(const XContext&) = delete;
    XContext& operator=(const XContext&) = delete;

    /// Loads the library's error texts once per process.
    static void InitLibrary();

    /// Makes the context: TLS 1.2 at least and at most, the fixed options, the platform's default
    /// trust locations, verify depth 10, the default cipher list. 0, or ('srvr', 40) not pushed.
    [[nodiscard]] VError Init();
    /// Rebuilds the options: server cipher preference, no tickets, no compression, and legacy server
    /// connect only when allowed.
    void SetLegacyServerConnect(bool allowed);
    /// The OpenSSL option bits in effect.
    uint64_t GetOptions() const;
    /// 1 TLS 1.0, 2 TLS 1.1, any other value TLS 1.2, as the lowest protocol.
    void SetMinTLSVersion(int32_t version);
    int32_t GetMinTLSVersion() const;
    [[nodiscard]] VError SetDefaultCipherList(const VString& cipherList);
    [[nodiscard]] VError GetDefaultCipherList(VString& outCipherList) const;
    [[nodiscard]] VError AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath);

    ssl_ctx_st* GetOpenSSLContext() const { return fContext; }

    // ---- Connections. The certificates, keys and parameters below are the process's start-up
    // material: each change is refused, with its code and a text saying why, while a connection made
    // from the context exists, so that the context never changes under a handshake.

    /// A new OpenSSL connection of the context, counted until ConnectionFreed; null when OpenSSL fails.
    ssl_st* NewConnection();
    /// Frees a connection made by NewConnection (of this or an earlier context).
    static void ConnectionFreed(ssl_st* connection);
    /// The connections made by NewConnection and not freed yet.
    static int32_t CountLiveConnections();

    // ---- Material, from PEM text that CleanPemFile has normalised.

    /// The first certificate of the text: ('srvr', 45) when none can be read, 46 when refused.
    [[nodiscard]] VError SetDefaultCertificate(const void* pem, uint32_t size);
    /// The first private key of the text (never asking for a passphrase): 47 unreadable, 48 refused.
    [[nodiscard]] VError SetDefaultPrivateKey(const void* pem, uint32_t size);
    /// Appends the first certificate of the text to the extra chain certificates: 45, 46.
    [[nodiscard]] VError AddIntermediateCertificate(const void* pem, uint32_t size);
    /// Trusts the certificates of a PEM file (a UTF-8 POSIX path) and makes their names the list of
    /// authorities offered to clients: 46.
    [[nodiscard]] VError AddRootCertificate(const char* path);
    /// Frees the extra chain certificates.
    [[nodiscard]] VError CleanExtraCert();
    /// The first DH parameters of the text, of at least SslFramework::kMinDHParamsBits (67); then the
    /// curve named by EC parameters of the text, when there are some, becomes the only ECDH group
    /// (otherwise the library's default groups stay).
    [[nodiscard]] VError SetDHparams(const void* pem, uint32_t size);
    /// The chain's key, certificate, intermediates and parameters; the extra chain certificates are
    /// freed first when asked.
    [[nodiscard]] VError LoadKeyCertChain(const VKeyCertChain::XChain& chain, bool cleanExtraCertificates);

private:
    void _ApplyOptions();
    /// Runs `change` (answering a VError) under the material lock when no connection exists; otherwise
    /// pushes and returns `refused` with the reason.
    template <class Change> [[nodiscard]] VError _ChangeMaterial(VError refused, Change change);

    ssl_ctx_st* fContext = nullptr;
    bool fLegacyServerConnect = false;
    mutable VCriticalSection fOptionsLock;
    /// Held while a connection is made and while the material changes.
    VCriticalSection fMaterialLock;
};

/// Reads the first DH parameters of PEM text, of at least SslFramework::kMinDHParamsBits; null with
/// the reasons and ('srvr', 67) pushed.
XSslPem::PKeyPtr vReadUsableDHParams(const void* pem, uint32_t size);

/// Pushes one ('srvr', 49) per entry of the calling thread's OpenSSL error queue, each with its text as
/// "p1", from the most recent to the earliest (the earliest ends on top), emptying the queue.
void vThrowThreadErrorStackRec();
/// 0 for 0; otherwise vThrowThreadErrorStackRec, then `error` pushed. Returns `error`.
VError vThrowThreadErrorStack(VError error);
/// Empties the calling thread's OpenSSL error queue.
void vClearThreadErrorStack();

} // namespace corv
