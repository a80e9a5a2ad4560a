// VKeyCertChain::XChain: the OpenSSL objects of one key-certificate chain.
#pragma once

#include "corvel/kernel/VObject.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/mac/XSslPem.h"

#include <cstddef>
#include <cstdint>

struct ssl_ctx_st;
struct ssl_st;

namespace corv {

/// A private key, its certificate, the intermediate certificates sent after it and optional DH
/// parameters. Each reader replaces or adds one part and pushes the OpenSSL error queue and its code on
/// failure, leaving that part as it was.
class VKeyCertChain::XChain : public VObject {
public:
    XChain();
    ~XChain() override;
    XChain(const XChain&) = delete;
    XChain& operator=(const XChain&) = delete;

    /// The first private key of the PEM text; ('srvr', 47).
    [[nodiscard]] VError ReadKey(const void* pem, uint32_t size);
    /// The first certificate of the PEM text becomes the chain's certificate (none: ('srvr', 45)); every
    /// further one, in order, an intermediate (a damaged one: ('srvr', 46), and none of them is kept).
    [[nodiscard]] VError ReadCertificates(const void* pem, uint32_t size);
    /// The first DH parameters of the PEM text, of at least SslFramework::kMinDHParamsBits; ('srvr', 67).
    /// The curve named by EC parameters of the same text, when there are some, becomes the chain's only
    /// ECDH group; without one the target's groups stay.
    [[nodiscard]] VError ReadDHParams(const void* pem, uint32_t size);
    /// Appends the first certificate of the PEM text to the intermediates; ('srvr', 46).
    [[nodiscard]] VError AddIntermediate(const void* pem, uint32_t size);
    /// Frees the key and the certificate; the intermediates and parameters stay.
    void ForgetKeyAndCertificate();

    bool HasKeyAndCertificate() const { return fKey && fCertificate; }
    int32_t GetIntermediateCount() const;
    bool HasDHParams() const { return bool(fDHParams); }

    /// The key, the certificate and the intermediates for one connection, its DH parameters and its
    /// curve as the only ECDH group when there are some. A certificate the connection refuses gives
    /// ('srvr', 46), a key that does not suit it ('srvr', 48), parameters or curve ('srvr', 67).
    [[nodiscard]] VError LoadIntoConnection(ssl_st* connection) const;
    /// The same for a context, whose own extra chain certificates are first freed when asked.
    [[nodiscard]] VError LoadIntoContext(ssl_ctx_st* context, bool cleanExtraCertificates) const;

private:
    /// Both loads: the key, certificate and intermediates through `useCertAndKey`, the parameters
    /// through `setDHParams`, the curve through `setGroups`.
    template <class Target>
    [[nodiscard]] VError
    _LoadInto(Target* target, int (*useCertAndKey)(Target*, x509_st*, evp_pkey_st*, stack_st_X509*, int),
              int (*setDHParams)(Target*, evp_pkey_st*), int (*setGroups)(Target*, int*, size_t)) const;

    XSslPem::PKeyPtr fKey;
    XSslPem::X509Ptr fCertificate;
    XSslPem::X509StackPtr fIntermediates;
    XSslPem::PKeyPtr fDHParams;
    /// The curve (the library's NID) named beside the parameters, 0 for none.
    int32_t fCurve = 0;
};

} // namespace corv
