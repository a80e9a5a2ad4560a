// VKeyCertChain::XChain over OpenSSL 3.
#include "corvel/network/mac/XSslKeyCertChain.h"

#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XSslContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace corv {

VKeyCertChain::XChain::XChain() = default;

VKeyCertChain::XChain::~XChain() = default;

VError VKeyCertChain::XChain::ReadKey(const void* pem, uint32_t size) {
    XSslPem::PKeyPtr key = XSslPem::ReadPrivateKey(pem, size);
    if (!key)
        return vThrowThreadErrorStack(VE_SRVR_PRIVATE_KEY_REJECTED);
    fKey = std::move(key);
    return VE_OK;
}

VError VKeyCertChain::XChain::ReadCertificates(const void* pem, uint32_t size) {
    XSslPem::BioPtr reader = XSslPem::NewReader(pem, size);
    XSslPem::X509Ptr certificate = XSslPem::ReadCertificate(reader.get());
    if (!certificate)
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_REJECTED);
    XSslPem::X509StackPtr intermediates(sk_X509_new_null());
    if (!intermediates)
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    for (;;) {
        XSslPem::X509Ptr next = XSslPem::ReadCertificate(reader.get());
        if (!next)
            break;
        if (sk_X509_push(intermediates.get(), next.get()) <= 0)
            return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
        next.release();
    }
    // The text ends, or what follows is not a certificate that can be read.
    if (!XSslPem::TakeEndOfText())
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    fCertificate = std::move(certificate);
    fIntermediates = std::move(intermediates);
    return VE_OK;
}

VError VKeyCertChain::XChain::ReadDHParams(const void* pem, uint32_t size) {
    XSslPem::PKeyPtr parameters = vReadUsableDHParams(pem, size);
    if (!parameters)
        return VE_SRVR_DH_PARAMS_UNREADABLE;
    fDHParams = std::move(parameters);
    fCurve = XSslPem::ReadNamedCurve(pem, size);
    return VE_OK;
}

VError VKeyCertChain::XChain::AddIntermediate(const void* pem, uint32_t size) {
    XSslPem::BioPtr reader = XSslPem::NewReader(pem, size);
    XSslPem::X509Ptr certificate = XSslPem::ReadCertificate(reader.get());
    if (!certificate)
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    if (!fIntermediates)
        fIntermediates.reset(sk_X509_new_null());
    if (!fIntermediates || sk_X509_push(fIntermediates.get(), certificate.get()) <= 0)
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    certificate.release();
    return VE_OK;
}

void VKeyCertChain::XChain::ForgetKeyAndCertificate() {
    fKey.reset();
    fCertificate.reset();
}

int32_t VKeyCertChain::XChain::GetIntermediateCount() const {
    return fIntermediates ? int32_t(sk_X509_num(fIntermediates.get())) : 0;
}

namespace {

/// The code of a refused key and certificate: a key that is not the certificate's is the key's fault.
[[nodiscard]] VError RefusalCode() {
    return ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_PRIVATE_KEY_MISMATCH ? VE_SRVR_PRIVATE_KEY_UNUSABLE
                                                                               : VE_SRVR_CERTIFICATE_UNUSABLE;
}

/// The intermediates to give with the certificate: none at all (null) when there are none, so that the
/// context's own extra chain certificates, loaded at start-up, still follow it.
stack_st_X509* ChainOf(const XSslPem::X509StackPtr& intermediates) {
    return intermediates && sk_X509_num(intermediates.get()) > 0 ? intermediates.get() : nullptr;
}

/// The key-exchange groups of a connection and of a context: the library offers both as macros only, which take the
/// list as a writable pointer.
int SetConnectionGroups(SSL* connection, int* groups, size_t count) {
    return int(SSL_set1_groups(connection, groups, count));
}
int SetContextGroups(SSL_CTX* context, int* groups, size_t count) {
    return int(SSL_CTX_set1_groups(context, groups, count));
}

} // namespace

template <class Target>
VError VKeyCertChain::XChain::_LoadInto(Target* target,
                                        int (*useCertAndKey)(Target*, X509*, EVP_PKEY*, STACK_OF(X509) *, int),
                                        int (*setDHParams)(Target*, EVP_PKEY*),
                                        int (*setGroups)(Target*, int*, size_t)) const {
    if (!HasKeyAndCertificate())
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    if (useCertAndKey(target, fCertificate.get(), fKey.get(), ChainOf(fIntermediates), 1) != 1)
        return vThrowThreadErrorStack(RefusalCode());
    // The group before the parameters: a refusal of the group leaves the parameters as they were.
    if (fCurve != 0) {
        int curve = fCurve;
        if (setGroups(target, &curve, 1) != 1)
            return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
    }
    if (fDHParams) {
        // The target takes the reference it is given when it accepts the parameters.
        if (EVP_PKEY_up_ref(fDHParams.get()) != 1)
            return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
        if (setDHParams(target, fDHParams.get()) != 1) {
            EVP_PKEY_free(fDHParams.get());
            return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
        }
    }
    return VE_OK;
}

VError VKeyCertChain::XChain::LoadIntoConnection(ssl_st* connection) const {
    return _LoadInto(connection, &SSL_use_cert_and_key, &SSL_set0_tmp_dh_pkey, &SetConnectionGroups);
}

VError VKeyCertChain::XChain::LoadIntoContext(ssl_ctx_st* context, bool cleanExtraCertificates) const {
    if (cleanExtraCertificates && HasKeyAndCertificate())
        SSL_CTX_clear_extra_chain_certs(context);
    return _LoadInto(context, &SSL_CTX_use_cert_and_key, &SSL_CTX_set0_tmp_dh_pkey, &SetContextGroups);
}

} // namespace corv
