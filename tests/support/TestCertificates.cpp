// Test support: certificates generated with the OpenSSL 3 API and written as PEM files.
#include "tests/support/TestCertificates.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv::test {

namespace {

// Makes throwaway X.509 certificates and keys with OpenSSL and writes them as PEM files for tests.
// The TestCertificates constructor first tries the files its parent process names in an
// environment variable; failing that, it makes a folder, the keys, two self-signed authorities and
// the certificates below them. An authority must exist before what it signs, and the folder is put
// in the variable only once the files are written. The destructor restores the variable, which is
// the state shared with child processes. The free functions beside the class build single PEM
// texts in memory or read a file back.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

/// One extension by its configuration text; false when OpenSSL refuses it.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The key identifiers are computed from the certificates given here, so the subject's public
    // key must be set before an extension is added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    // X509_add_ext stores a copy, so the extension made here is freed whether or not it was added.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

/// The validity of a certificate, in seconds from now.
struct Validity {
    // Backdated by an hour, so that a certificate checked at once, or by a clock slightly behind,
    // is already valid.
    long fFrom = -3600;
    long fUntil = 30L * 24 * 3600;
};

/// A certificate for `commonName` with `key`, issued by `issuer` (itself when null) and signed with
/// `issuerKey`; an authority when `subjectAltNames` is null, else a server certificate for them.
Cert MakeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                     const char* subjectAltNames, Validity validity = Validity()) {
    Cert cert(X509_new());
    // Versions are stored from zero: 2 means X.509 v3, the version that can carry extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) != 1)
        return nullptr;
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.fFrom);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.fUntil);
    // This is the certificate's own name object: entries are added in place, and it must not be
    // freed here.
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvel tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // Without an issuer the certificate is its own signer and its own subject becomes the issuer
    // name, so the subject must be complete by now.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_pubkey(cert.get(), key) != 1 || X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1)
        return nullptr;
    // Authorities get a key identifier too, because "keyid:always" below fails when the issuer has
    // none to copy.
    bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (subjectAltNames == nullptr) {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             AddExtension(cert.get(), signer, NID_subject_alt_name, subjectAltNames);
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's length, so 0 means failure.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool WriteCertificate(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = PEM_write_X509(file, cert) == 1;
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // too, since buffered bytes may reach the file only then.
    return std::fclose(file) == 0 && written;
}

// Writes unencrypted PKCS#8, so the key loads without a passphrase. A true answer also means that
// the mode was set to 0600.
bool WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written && chmod(path.c_str(), 0600) == 0;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

/// What a memory BIO holds, as text.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The data stays in the BIO's own buffer, so it is copied out by length before the BIO is
    // freed.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, size_t(length)) : std::string();
}

// The last entry is the prefix "IP:" followed by the IPv6 address "::1".
constexpr const char* kServerNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

} // namespace

std::string MakeRsaKeyPem(int bits, bool traditional) {
    Key key(EVP_RSA_gen(unsigned(bits)));
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!key || !bio)
        return std::string();
    const int written =
        traditional ? PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                    : PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return written == 1 ? BioText(bio.get()) : std::string();
}

// Selects a ready group by name instead of searching for a prime: "ffdhe2048" uses the type DH,
// "dh_2048_256" the type DHX.
std::string MakeNamedDHParamsPem(const char* group) {
    const std::string name(group);
    // The RFC 5114 groups carry a subgroup order: they are X9.42 parameters.
    const char* type = name.rfind("dh_", 0) == 0 ? "DHX" : "DH";
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr),
                                                                   &EVP_PKEY_CTX_free);
    // The array only refers to the text of `group`, and length 0 has OpenSSL measure it, so it
    // must be zero-terminated.
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0), OSSL_PARAM_END};
    EVP_PKEY* made = nullptr;
    // The order is fixed: the group can be set only after the initialisation, and has to be set
    // before the generation.
    if (!context || EVP_PKEY_paramgen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_params(context.get(), parameters) != 1 || EVP_PKEY_paramgen(context.get(), &made) != 1)
        return std::string();
    Key key(made);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    return bio && PEM_write_bio_Parameters(bio.get(), key.get()) == 1 ? BioText(bio.get()) : std::string();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    // Tests the input stream, which has failed when the file could not be opened. An existing
    // empty file gives the same empty string.
    return file ? content.str() : std::string();
}

namespace {

/// Where a test process names its latest certificates to its children: "<process id>:<folder>".
constexpr const char* kNamedToChildren = "CORVEL_TEST_CERTIFICATES";

} // namespace

// Accepts the files only from the direct parent. With "412:/tmp/c" and a parent id of 412 the
// folder is "/tmp/c"; in a grandchild, or in the process that set the variable, the number differs
// and new files are made.
bool TestCertificates::_TakeInherited() {
    const char* named = std::getenv(kNamedToChildren);
    if (named == nullptr)
        return false;
    const std::string text(named);
    // Only the first colon separates, so a folder path may itself contain colons.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.substr(0, colon) != std::to_string(getppid()))
        return false;
    fFolder = text.substr(colon + 1);
    _NameFiles();
    // Lists every path that _NameFiles sets. A file added there belongs here too, or a child could
    // accept a set that lacks it.
    for (const std::string* file :
         {&fCAFile, &fServerCertFile, &fServerKeyFile, &fWrongNameCertFile, &fWrongNameKeyFile, &fUntrustedCertFile,
          &fUntrustedKeyFile, &fIntermediateCAFile, &fChainedServerCertFile, &fChainedServerKeyFile,
          &fRsaServerCertFile, &fRsaServerKeyFile, &fExpiredCertFile, &fPartialWildcardCertFile, &fWildcardCertFile}) {
        // One unreadable file rejects the whole set. The paths then still name the parent's folder
        // until the constructor replaces them.
        if (access(file->c_str(), R_OK) != 0)
            return false;
    }
    return true;
}

// Needs fFolder to be set. Parent and child derive the same names from it, so passing the folder
// alone is enough.
void TestCertificates::_NameFiles() {
    fCAFile = fFolder + "/ca.pem";
    fServerCertFile = fFolder + "/server.pem";
    fServerKeyFile = fFolder + "/server-key.pem";
    fWrongNameCertFile = fFolder + "/wrong-name.pem";
    fWrongNameKeyFile = fFolder + "/wrong-name-key.pem";
    fUntrustedCertFile = fFolder + "/untrusted.pem";
    fUntrustedKeyFile = fFolder + "/untrusted-key.pem";
    fIntermediateCAFile = fFolder + "/intermediate.pem";
    fChainedServerCertFile = fFolder + "/chained-server.pem";
    fChainedServerKeyFile = fFolder + "/chained-server-key.pem";
    fRsaServerCertFile = fFolder + "/rsa-server.pem";
    fRsaServerKeyFile = fFolder + "/rsa-server-key.pem";
    fExpiredCertFile = fFolder + "/expired.pem";
    fPartialWildcardCertFile = fFolder + "/partial-wildcard.pem";
    fWildcardCertFile = fFolder + "/wildcard.pem";
}

TestCertificates::TestCertificates() {
    // With inherited files fOwnFolder stays null and fNamed false, so the destructor touches
    // neither the parent's folder nor the variable.
    if (_TakeInherited())
        return;
    fOwnFolder = std::make_unique<StTemporaryFolder>("corvel-certs-");
    if (!fOwnFolder->IsMade()) {
        fError = fOwnFolder->GetError();
        return;
    }
    fFolder = fOwnFolder->GetPath();
    _NameFiles();

    Key caKey(EVP_EC_gen("P-256"));
    Key otherCAKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    Key wrongNameKey(EVP_EC_gen("P-256"));
    Key untrustedKey(EVP_EC_gen("P-256"));
    Key intermediateKey(EVP_EC_gen("P-256"));
    Key chainedServerKey(EVP_EC_gen("P-256"));
    Key rsaServerKey(EVP_RSA_gen(2048));
    if (!caKey || !otherCAKey || !serverKey || !wrongNameKey || !untrustedKey || !intermediateKey ||
        !chainedServerKey || !rsaServerKey) {
        fError = "cannot generate keys";
        return;
    }
    // A null issuer and the authority's own key make it self-signed. Serial numbers need to be
    // unique only per issuer, so both authorities can use 1, and `server` and `untrusted` can both
    // use 2.
    Cert ca = MakeCertificate("Corvel test authority", caKey.get(), nullptr, caKey.get(), 1, nullptr);
    Cert otherCA =
        MakeCertificate("Corvel untrusted authority", otherCAKey.get(), nullptr, otherCAKey.get(), 1, nullptr);
    if (!ca || !otherCA) {
        fError = "cannot make the authorities";
        return;
    }
    Cert server = MakeCertificate("localhost", serverKey.get(), ca.get(), caKey.get(), 2, kServerNames);
    Cert wrongName =
        MakeCertificate("wrong-name.invalid", wrongNameKey.get(), ca.get(), caKey.get(), 3, "DNS:wrong-name.invalid");
    Cert untrusted = MakeCertificate("localhost", untrustedKey.get(), otherCA.get(), otherCAKey.get(), 2, kServerNames);
    Cert intermediate =
        MakeCertificate("Corvel test intermediate", intermediateKey.get(), ca.get(), caKey.get(), 4, nullptr);
    // MakeCertificate would take a null issuer to mean self-signed, hence the guard. The check on
    // chainedServer below thereby covers a failed intermediate as well.
    Cert chainedServer = intermediate ? MakeCertificate("localhost", chainedServerKey.get(), intermediate.get(),
                                                        intermediateKey.get(), 5, kServerNames)
                                      : nullptr;
    Cert rsaServer = MakeCertificate("localhost", rsaServerKey.get(), ca.get(), caKey.get(), 6, kServerNames);
    // Those of the server's key: an expired one, and two with wildcards.
    Cert expired = MakeCertificate("localhost", serverKey.get(), ca.get(), caKey.get(), 7, kServerNames,
                                   Validity{-2L * 24 * 3600, -3600});
    Cert partialWildcard =
        MakeCertificate("f*.example.test", serverKey.get(), ca.get(), caKey.get(), 8, "DNS:f*.example.test");
    Cert wildcard = MakeCertificate("*.example.test", serverKey.get(), ca.get(), caKey.get(), 9, "DNS:*.example.test");
    if (!server || !wrongName || !untrusted || !chainedServer || !rsaServer || !expired || !partialWildcard ||
        !wildcard) {
        fError = "cannot make the server certificates";
        return;
    }
    // Stops at the first failed write; the files already written are removed with the folder.
    const bool written =
        WriteCertificate(fCAFile, ca.get()) && WriteCertificate(fServerCertFile, server.get()) &&
        WriteKey(fServerKeyFile, serverKey.get()) && WriteCertificate(fWrongNameCertFile, wrongName.get()) &&
        WriteKey(fWrongNameKeyFile, wrongNameKey.get()) && WriteCertificate(fUntrustedCertFile, untrusted.get()) &&
        WriteKey(fUntrustedKeyFile, untrustedKey.get()) && WriteCertificate(fIntermediateCAFile, intermediate.get()) &&
        WriteCertificate(fChainedServerCertFile, chainedServer.get()) &&
        WriteKey(fChainedServerKeyFile, chainedServerKey.get()) &&
        WriteCertificate(fRsaServerCertFile, rsaServer.get()) && WriteKey(fRsaServerKeyFile, rsaServerKey.get()) &&
        WriteCertificate(fExpiredCertFile, expired.get()) &&
        WriteCertificate(fPartialWildcardCertFile, partialWildcard.get()) &&
        WriteCertificate(fWildcardCertFile, wildcard.get());
    if (!written) {
        fError = "cannot write the PEM files";
        return;
    }
    // Keeps the earlier value so that sets in one process can nest: the inner one's destructor
    // names the outer one's folder again. This needs them to end in the reverse order of their
    // making.
    if (const char* previous = std::getenv(kNamedToChildren))
        fPreviouslyNamed = previous;
    // Done last, so that a child is not sent to an unfinished set. The id written here is what a
    // child compares with getppid().
    fNamed = setenv(kNamedToChildren, (std::to_string(getpid()) + ":" + fFolder).c_str(), 1) == 0;
}

TestCertificates::~TestCertificates() {
    // The folder goes with fOwnFolder; children are no longer told of it.
    if (!fNamed)
        return;
    // The optional is empty only when the variable was not set before; it is then removed rather
    // than left as an empty text.
    if (fPreviouslyNamed)
        setenv(kNamedToChildren, fPreviouslyNamed->c_str(), 1);
    else
        unsetenv(kNamedToChildren);
}

} // namespace corv::test
