// SslFramework::XContext: the process-wide OpenSSL context, and the reporting of OpenSSL's error queue.
#pragma once

#include "corvel/kernel/VCriticalSection.h"
#include "corvel/kernel/VObject.h"
#include "corvel/network/SslFramework.h"

#include <cstdint>

struct ssl_ctx_st;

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
    VError Init();
    /// Rebuilds the options: server cipher preference, no tickets, no compression, and legacy server
    /// connect only when allowed.
    void SetLegacyServerConnect(bool allowed);
    /// The OpenSSL option bits in effect.
    uint64_t GetOptions() const;
    /// 1 TLS 1.0, 2 TLS 1.1, any other value TLS 1.2, as the lowest protocol.
    void SetMinTLSVersion(int32_t version);
    int32_t GetMinTLSVersion() const;
    VError SetDefaultCipherList(const VString& cipherList);
    VError GetDefaultCipherList(VString& outCipherList) const;
    VError AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath);

    ssl_ctx_st* GetOpenSSLContext() const { return fContext; }

private:
    void _ApplyOptions();

    ssl_ctx_st* fContext = nullptr;
    bool fLegacyServerConnect = false;
    mutable VCriticalSection fOptionsLock;
};

/// Pushes one ('srvr', 49) per entry of the calling thread's OpenSSL error queue, each with its text as
/// "p1", from the most recent to the earliest (the earliest ends on top), emptying the queue.
void vThrowThreadErrorStackRec();
/// 0 for 0; otherwise vThrowThreadErrorStackRec, then `error` pushed. Returns `error`.
VError vThrowThreadErrorStack(VError error);
/// Empties the calling thread's OpenSSL error queue.
void vClearThreadErrorStack();

} // namespace corv
