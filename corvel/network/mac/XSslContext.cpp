// SslFramework::XContext over OpenSSL 3, and the error-queue reporting.
#include "corvel/network/mac/XSslContext.h"

#include "corvel/kernel/VError.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/mac/XSslKeyCertChain.h"
#include "corvel/text/CharSet.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace corv {

// ---- The error queue -------------------------------------------------------------------------------

void vThrowThreadErrorStackRec() {
    // ERR_get_error removes the earliest entry and answers 0 once the queue is empty, so the
    // entries are gathered first and walked backwards: a queue of A, B, C is pushed as C, B, A.
    std::vector<unsigned long> entries;
    for (unsigned long entry = ERR_get_error(); entry != 0; entry = ERR_get_error())
        entries.push_back(entry);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        char text[200];
        // ERR_error_string_n cuts the text to the buffer and always ends it with a zero, which the
        // strlen below relies on.
        ERR_error_string_n(*it, text, sizeof(text));
        const VString p1(text, uint32_t(std::strlen(text)), VTC_UTF8);
        _ThrowError(VE_SRVR_TLS_LIBRARY_ERROR, &p1);
    }
}

VError vThrowThreadErrorStack(VError error) {
    if (error == VE_OK)
        return VE_OK;
    vThrowThreadErrorStackRec();
    ERR_clear_error();
    return _ThrowError(error);
}

void vClearThreadErrorStack() { ERR_clear_error(); }

// ---- The context -----------------------------------------------------------------------------------

SslFramework::XContext::XContext() = default;

SslFramework::XContext::~XContext() {
    // This drops only the object's own reference. Each OpenSSL connection holds another, so the
    // context's memory lives on until the last of them is freed.
    if (fContext != nullptr)
        SSL_CTX_free(fContext);
}

void SslFramework::XContext::InitLibrary() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

VError SslFramework::XContext::Init() {
    // A second call keeps the existing context and puts the protocol range, verify depth and
    // cipher list back to their defaults; the options follow the current fLegacyServerConnect.
    // After a failure further down the context stays in fContext for the destructor to free.
    if (fContext == nullptr)
        fContext = SSL_CTX_new(TLS_method());
    if (fContext == nullptr)
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    // Both ends are pinned to TLS 1.2. SetMinTLSVersion can later lower the bottom, but nothing
    // here raises the top.
    if (SSL_CTX_set_min_proto_version(fContext, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(fContext, TLS1_2_VERSION) != 1)
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    // The platform's trust store may be missing or empty: that is no reason to refuse TLS, since roots
    // can be added afterwards.
    if (SSL_CTX_set_default_verify_paths(fContext) != 1)
        ERR_clear_error();
    SSL_CTX_set_verify_depth(fContext, 10);
    _ApplyOptions();
    if (SetDefaultCipherList(CONST_DEFAULT_CIPHER_LIST) != VE_OK)
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    return VE_OK;
}

void SslFramework::XContext::_ApplyOptions() {
    StLocker locker(&fOptionsLock);
    // The whole set is computed afresh from fLegacyServerConnect, under the lock that guards it,
    // rather than by flipping one bit.
    uint64_t wanted = SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION;
    if (fLegacyServerConnect)
        wanted |= SSL_OP_LEGACY_SERVER_CONNECT;
    if (SSL_CTX_get_options(fContext) != wanted) {
        // SSL_CTX_set_options only adds bits. Without clearing first, a legacy bit set earlier
        // would survive SetLegacyServerConnect(false), as would the library's own default options.
        SSL_CTX_clear_options(fContext, SSL_CTX_get_options(fContext));
        SSL_CTX_set_options(fContext, wanted);
    }
}

void SslFramework::XContext::SetLegacyServerConnect(bool allowed) {
    {
        // The inner block releases the lock before _ApplyOptions, which takes it itself. If two
        // threads interleave here, each _ApplyOptions reads the flag as it then stands, so the
        // last one leaves options that match it.
        StLocker locker(&fOptionsLock);
        fLegacyServerConnect = allowed;
    }
    _ApplyOptions();
}

uint64_t SslFramework::XContext::GetOptions() const {
    StLocker locker(&fOptionsLock);
    return SSL_CTX_get_options(fContext);
}

void SslFramework::XContext::SetMinTLSVersion(int32_t version) {
    StLocker locker(&fOptionsLock);
    // Values outside 1 and 2 fall through to TLS 1.2: after SetMinTLSVersion(7), GetMinTLSVersion
    // answers 3.
    const int protocol = version == 1 ? TLS1_VERSION : (version == 2 ? TLS1_1_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_min_proto_version(fContext, protocol);
}

int32_t SslFramework::XContext::GetMinTLSVersion() const {
    StLocker locker(&fOptionsLock);
    switch (SSL_CTX_get_min_proto_version(fContext)) {
    case TLS1_VERSION:
        return 1;
    case TLS1_1_VERSION:
        return 2;
    default:
        return 3;
    }
}

VError SslFramework::XContext::SetDefaultCipherList(const VString& cipherList) {
    // An empty list means the default one, not "no ciphers".
    const std::string list = internal::ToUTF8(cipherList.IsEmpty() ? CONST_DEFAULT_CIPHER_LIST : cipherList);
    // OpenSSL skips names it does not know and fails only when no usable cipher is left, so a list
    // with one good name and one misspelt name is accepted.
    if (SSL_CTX_set_cipher_list(fContext, list.c_str()) != 1)
        return vThrowThreadErrorStack(VE_SRVR_CIPHER_LIST_REJECTED);
    return VE_OK;
}

VError SslFramework::XContext::GetDefaultCipherList(VString& outCipherList) const {
    outCipherList.Clear();
    // The effective list is read from a throwaway connection. It is made with SSL_new rather than
    // NewConnection, so it is not counted and does not make _ChangeMaterial refuse a change.
    SSL* connection = SSL_new(fContext);
    if (connection == nullptr)
        return vThrowThreadErrorStack(VE_SRVR_TLS_CANNOT_CREATE_CONNECTION);
    std::string names;
    // The list has no count to ask for: a null name marks its end. Three ciphers give "A:B:C", and
    // an empty list gives an empty string.
    for (int index = 0;; ++index) {
        const char* name = SSL_get_cipher_list(connection, index);
        if (name == nullptr)
            break;
        if (index > 0)
            names += ':';
        names += name;
    }
    outCipherList = VString(names.data(), uint32_t(names.size()), VTC_UTF8);
    SSL_free(connection);
    return VE_OK;
}

// Unlike the material setters this does not go through _ChangeMaterial, so roots can be added
// while connections exist. Two empty paths succeed and change nothing.
VError SslFramework::XContext::AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath) {
    vClearThreadErrorStack();
    if (!caFilePath.IsEmpty()) {
        const std::string path = internal::ToUTF8(caFilePath);
        if (SSL_CTX_load_verify_file(fContext, path.c_str()) != 1)
            return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    }
    if (!caFolderPath.IsEmpty()) {
        const std::string path = internal::ToUTF8(caFolderPath);
        // The file above is read at once, while a folder is only registered and searched during
        // verification, by file names made from the subject's hash. When this step fails, the
        // roots of the file stay loaded.
        if (SSL_CTX_load_verify_dir(fContext, path.c_str()) != 1)
            return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    }
    return VE_OK;
}

// ---- Connections -----------------------------------------------------------------------------------

namespace {

/// Connections of every context, since one may outlive the context it was made from.
std::atomic<int32_t> sLiveConnections{0};

} // namespace

ssl_st* SslFramework::XContext::NewConnection() {
    // Making the connection and counting it happen under one lock, so _ChangeMaterial cannot see a
    // count of 0 while a connection already exists.
    StLocker locker(&fMaterialLock);
    SSL* connection = SSL_new(fContext);
    if (connection != nullptr)
        sLiveConnections.fetch_add(1);
    return connection;
}

void SslFramework::XContext::ConnectionFreed(ssl_st* connection) {
    if (connection == nullptr)
        return;
    // The count drops only after the free, so a change is still refused while the connection is
    // being torn down. A connection from NewConnection must end here: a bare SSL_free would leave
    // the count above 0 and block every later change.
    SSL_free(connection);
    sLiveConnections.fetch_sub(1);
}

int32_t SslFramework::XContext::CountLiveConnections() { return sLiveConnections.load(); }

template <class Change> VError SslFramework::XContext::_ChangeMaterial(VError refused, Change change) {
    // The lock covers both the test and the change, so NewConnection waits until the change is
    // complete. The count spans every context: a connection left from an earlier one also causes a
    // refusal, and `change` is then not run at all.
    StLocker locker(&fMaterialLock);
    if (sLiveConnections.load() > 0) {
        const VString reason("the TLS context serves connections: certificates, keys and parameters are loaded "
                             "before the first connection is made");
        return _ThrowError(refused, &reason);
    }
    // Entries left by earlier OpenSSL calls of this thread would otherwise be reported as causes
    // of this change's failure.
    vClearThreadErrorStack();
    return change();
}

// ---- Material --------------------------------------------------------------------------------------

XSslPem::PKeyPtr vReadUsableDHParams(const void* pem, uint32_t size) {
    XSslPem::PKeyPtr parameters = XSslPem::ReadDHParams(pem, size);
    // Both failures push their errors here, so a caller that gets null returns the code without
    // pushing it again.
    if (!parameters) {
        vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
        return nullptr;
    }
    const int bits = EVP_PKEY_get_bits(parameters.get());
    // The size is that of the prime, and parameters of exactly the minimum are accepted.
    if (bits < SslFramework::kMinDHParamsBits) {
        VString reason;
        reason.Printf("DH parameters of %d bits: at least %d are needed", bits, int(SslFramework::kMinDHParamsBits));
        _ThrowError(VE_SRVR_DH_PARAMS_UNREADABLE, &reason);
        return nullptr;
    }
    return parameters;
}

namespace {

/// Gives the first certificate of the text to `use`, which answers whether the context took it: ('srvr', 45)
/// when there is none, 46 when it is refused.
template <class Use> [[nodiscard]] VError UseFirstCertificate(const void* pem, uint32_t size, Use use) {
    XSslPem::BioPtr reader = XSslPem::NewReader(pem, size);
    // Only the first certificate is read; others in the same text are ignored.
    XSslPem::X509Ptr certificate = XSslPem::ReadCertificate(reader.get());
    if (!certificate)
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_REJECTED);
    // `use` receives the owning pointer by reference, so it can release the certificate when the
    // context takes it over. Otherwise it is freed on return.
    if (!use(certificate))
        return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
    return VE_OK;
}

} // namespace

VError SslFramework::XContext::SetDefaultCertificate(const void* pem, uint32_t size) {
    return _ChangeMaterial(VE_SRVR_CERTIFICATE_UNUSABLE, [&] {
        return UseFirstCertificate(pem, size, [&](XSslPem::X509Ptr& certificate) {
            // The context takes a reference of its own here, so the local pointer keeps and frees
            // its own, unlike in AddIntermediateCertificate.
            return SSL_CTX_use_certificate(fContext, certificate.get()) == 1;
        });
    });
}

VError SslFramework::XContext::SetDefaultPrivateKey(const void* pem, uint32_t size) {
    return _ChangeMaterial(VE_SRVR_PRIVATE_KEY_UNUSABLE, [&] {
        XSslPem::PKeyPtr key = XSslPem::ReadPrivateKey(pem, size);
        if (!key)
            return vThrowThreadErrorStack(VE_SRVR_PRIVATE_KEY_REJECTED);
        // OpenSSL refuses a key that does not match a certificate of the same type already in the
        // context. To replace a pair, set the new certificate first and then its key.
        if (SSL_CTX_use_PrivateKey(fContext, key.get()) != 1)
            return vThrowThreadErrorStack(VE_SRVR_PRIVATE_KEY_UNUSABLE);
        return VE_OK;
    });
}

VError SslFramework::XContext::AddIntermediateCertificate(const void* pem, uint32_t size) {
    return _ChangeMaterial(VE_SRVR_CERTIFICATE_UNUSABLE, [&] {
        return UseFirstCertificate(pem, size, [&](XSslPem::X509Ptr& certificate) {
            // The context takes the certificate when it accepts it.
            if (SSL_CTX_add_extra_chain_cert(fContext, certificate.get()) != 1)
                return false;
            // Keeping ownership after success would free the certificate twice; releasing it
            // before a refusal would leak it.
            certificate.release();
            return true;
        });
    });
}

VError SslFramework::XContext::AddRootCertificate(const char* path) {
    return _ChangeMaterial(VE_SRVR_CERTIFICATE_UNUSABLE, [&] {
        // The file is read twice, for trust here and for the names below. Trusted certificates add
        // up over several calls, whereas the list of names is replaced by that of the latest file.
        if (SSL_CTX_load_verify_locations(fContext, path, nullptr) != 1)
            return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(path);
        if (names == nullptr)
            return vThrowThreadErrorStack(VE_SRVR_CERTIFICATE_UNUSABLE);
        // The context takes the list.
        SSL_CTX_set_client_CA_list(fContext, names);
        return VE_OK;
    });
}

VError SslFramework::XContext::CleanExtraCert() {
    // The removal itself cannot fail: an error here means that connections exist.
    return _ChangeMaterial(VE_SRVR_CERTIFICATE_UNUSABLE, [&] {
        SSL_CTX_clear_extra_chain_certs(fContext);
        return VE_OK;
    });
}

VError SslFramework::XContext::SetDHparams(const void* pem, uint32_t size) {
    return _ChangeMaterial(VE_SRVR_DH_PARAMS_UNREADABLE, [&] {
        XSslPem::PKeyPtr parameters = vReadUsableDHParams(pem, size);
        if (!parameters)
            return VE_SRVR_DH_PARAMS_UNREADABLE;
        // The group first: it is the change most likely to be refused, and a refusal leaves both as they were.
        // Not const: the library's macro casts the list to a plain pointer.
        int curve = XSslPem::ReadNamedCurve(pem, size);
        // A curve of 0 means that the text names none, and the group list is left alone. Otherwise
        // the list of one entry replaces the groups set before.
        if (curve != 0 && SSL_CTX_set1_groups(fContext, &curve, 1) != 1)
            return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
        // The context takes the parameters when it accepts them.
        if (SSL_CTX_set0_tmp_dh_pkey(fContext, parameters.get()) != 1)
            return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_UNREADABLE);
        parameters.release();
        return VE_OK;
    });
}

VError SslFramework::XContext::LoadKeyCertChain(const VKeyCertChain::XChain& chain, bool cleanExtraCertificates) {
    // The whole chain is loaded as one change, so no connection can be made between its key and
    // its certificate.
    return _ChangeMaterial(VE_SRVR_CERTIFICATE_UNUSABLE,
                           [&] { return chain.LoadIntoContext(fContext, cleanExtraCertificates); });
}

// ---- The library's version -------------------------------------------------------------------------

VString SslFramework::GetSSLVersion() {
    // The text is built once, on the first call, and later calls return copies of it.
    static const VString version(OpenSSL_version(OPENSSL_VERSION));
    return version;
}

bool SslFramework::IsSSLVersionRelease() {
    // OpenSSL 3 names a pre-release by a suffix such as "-alpha1"; a release has none.
    const char* preRelease = OPENSSL_version_pre_release();
    return preRelease == nullptr || preRelease[0] == 0;
}

} // namespace corv
