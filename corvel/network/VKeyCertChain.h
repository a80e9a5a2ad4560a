// VKeyCertChain: the private key, certificate, intermediates and DH parameters that one TLS connection presents.
#pragma once

#include "corvel/kernel/IRefCountable.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/kernel/VObject.h"

#include <cstdint>

struct ssl_st;

namespace corv {

/// Decodes PEM text as text (the encoding named by a leading byte-order mark, else UTF-8), turns every
/// line end into LF and writes it back as UTF-8, without terminator, into `outPem` (emptied first). Text
/// that cannot be decoded leaves `outPem` empty.
void CleanPemFile(const VMemoryBuffer& pem, VMemoryBuffer& outPem);

/// The material one connection presents: a private key with its certificate, the intermediate
/// certificates sent after it, and optional DH parameters for DHE. Each connection that uses a chain
/// gets it loaded into its own connection object; the process-wide TLS context is changed only by
/// LoadIntoGlobalContext, at start-up.
///
/// Reference-counted: a new chain has the count 1, owned by its creator; a delegate that uses it holds
/// one more. Built by one task (Init, PushIntermediateCertificate), then read by any.
class VKeyCertChain : public VObject, public IRefCountable {
public:
    /// The OpenSSL objects; their body lives with the TLS back end.
    class XChain;

    /// No key, no certificate.
    VKeyCertChain();
    VKeyCertChain(const VKeyCertChain&) = delete;
    VKeyCertChain& operator=(const VKeyCertChain&) = delete;

    /// Reads the first private key of `key` (never asking for a passphrase; ('srvr', 47)), the first
    /// certificate of `cert` (('srvr', 45)) with every further certificate of it as an intermediate
    /// (a damaged one: ('srvr', 46)), and, when `dh` is not empty, its DH parameters of at least 2048
    /// bits (('srvr', 67)). Each text is cleaned first. On failure the chain has no key and no
    /// certificate. The reasons are pushed.
    [[nodiscard]] VError Init(const VMemoryBuffer& key, const VMemoryBuffer& cert, const VMemoryBuffer& dh);
    /// Appends the first certificate of the text to the intermediates: ('srvr', 46).
    [[nodiscard]] VError PushIntermediateCertificate(const VMemoryBuffer& pem);
    /// Makes a connection object present the chain: ('srvr', 38) for null, 46 for a certificate it
    /// refuses, 48 for a key that does not suit it, 67 for parameters. Each failure is pushed.
    [[nodiscard]] VError LoadIntoConnection(ssl_st* connection) const;
    /// Makes the process-wide context present the chain to every connection that has none of its own
    /// (its extra chain certificates are freed first while SslFramework::GetForceCleanCertExtras holds).
    /// ('srvr', 38) without a context; refused, as every change of the context is, while connections
    /// made from it exist.
    [[nodiscard]] VError LoadIntoGlobalContext();

    bool IsLoadedIntoGlobalContext() const { return fLoadedIntoGlobalContext; }
    bool HasKeyAndCertificate() const;
    int32_t GetIntermediateCount() const;
    bool HasDHParams() const;

protected:
    ~VKeyCertChain() override;

private:
    XChain* fChain;
    bool fLoadedIntoGlobalContext = false;
};

} // namespace corv
