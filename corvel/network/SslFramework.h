// SslFramework: the process-wide TLS layer and its client context.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/text/VString.h"

#include <cstdint>

namespace corv {

/// Static facade over the process-wide TLS context. The context speaks TLS 1.2 only by default, with
/// the server's cipher order, no session tickets, no compression, the default cipher list, verify depth
/// 10 and the platform's default trust locations; a client verifies the server's chain and name.
///
/// Every operation but Init, DeInit, GetContext and the two version queries pushes and returns
/// ('srvr', 38) when there is no context (DoesCipherSuiteSupportPFS then answers false).
class SslFramework {
public:
    /// The context; its body lives with the TLS back end.
    class XContext;

    SslFramework() = delete;

    /// Once per process: the TLS library and the context. 0, or ('srvr', 40) without pushing; a
    /// context that fails to initialise is dropped, so a later Init tries again.
    static VError Init();
    /// Frees the context. Returns 0.
    static VError DeInit();
    /// The context, null before Init or after a failed one.
    static XContext* GetContext();

    /// The cipher list of TLS 1.2; an empty text means CONST_DEFAULT_CIPHER_LIST. A list the library
    /// rejects pushes its errors and ('srvr', 39).
    static VError SetDefaultCipherList(const VString& cipherList);
    /// The names of the ciphers in effect, in the library's order, joined by ':'.
    static VError GetDefaultCipherList(VString* outCipherList);
    /// The lowest protocol accepted: 1 TLS 1.0, 2 TLS 1.1, 3 (or any other value) TLS 1.2.
    static VError SetMinTLSVersion(int32_t version);
    static VError GetMinTLSVersion(int32_t* outVersion);
    /// Whether connections may be made to servers without secure renegotiation; off by default.
    static VError SetLegacyServerConnect(bool allowed);
    /// Adds trusted certificate authorities: a PEM file of certificates and/or a folder of hashed
    /// certificates (an empty text skips it). A location the library cannot load pushes its errors
    /// and ('srvr', 46).
    static VError AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath);
    static bool DoesCipherSuiteSupportPFS();
    /// The TLS library's version text, read once.
    static VString GetSSLVersion();
    /// Whether the TLS library is a release rather than a pre-release.
    static bool IsSSLVersionRelease();

    static const VString CONST_DEFAULT_CIPHER_LIST;

private:
    static XContext* gContext;
};

} // namespace corv
