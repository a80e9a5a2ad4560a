// XSslPem over OpenSSL 3.
#include "corvel/network/mac/XSslPem.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>

namespace corv {

void XSslPem::BioFree::operator()(bio_st* bio) const { BIO_free(bio); }
void XSslPem::PKeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }
void XSslPem::X509Free::operator()(x509_st* certificate) const { X509_free(certificate); }
// The stack owns its certificates as well as its own storage, so a certificate pushed on it must
// be released by its former owner, or it would be freed twice.
void XSslPem::X509StackFree::operator()(stack_st_X509* certificates) const {
    sk_X509_pop_free(certificates, X509_free);
}

// Without a callback of its own the library would prompt for a passphrase on the terminal; the
// negative answer makes the read of an encrypted key fail instead.
int XSslPem::NoPassphrase(char*, int, int, void*) { return -1; }

XSslPem::BioPtr XSslPem::NewReader(const void* bytes, uint32_t size) {
    // BIO_new_mem_buf takes the length as an int, and a negative one makes it look for a
    // terminating zero in the bytes.
    if (size > uint32_t(INT_MAX))
        return nullptr;
    // The library refuses a null address even for an empty text, so a size of 0 gets the address
    // of this byte, which is then not read.
    static const char kNothing = 0;
    return BioPtr(BIO_new_mem_buf(size == 0 ? &kNothing : bytes, int(size)));
}

XSslPem::X509Ptr XSslPem::ReadCertificate(bio_st* reader) {
    // A null reader counts as a failed read, so the result of NewReader can be passed on
    // unchecked.
    return X509Ptr(reader == nullptr ? nullptr : PEM_read_bio_X509(reader, nullptr, &NoPassphrase, nullptr));
}

XSslPem::PKeyPtr XSslPem::ReadPrivateKey(const void* bytes, uint32_t size) {
    BioPtr reader = NewReader(bytes, size);
    if (!reader)
        return nullptr;
    return PKeyPtr(PEM_read_bio_PrivateKey(reader.get(), nullptr, &NoPassphrase, nullptr));
}

namespace {

/// Calls `visit` (name, DER bytes, their count) for each PEM block of the text in turn, until it answers
/// true; whether one did. Blocks carrying headers (encrypted ones) are passed over.
template <class Visit> bool FindBlock(const void* bytes, uint32_t size, Visit visit) {
    XSslPem::BioPtr reader = XSslPem::NewReader(bytes, size);
    if (!reader)
        return false;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // The end of the text also ends here, with the library's reason left in the error queue
        // for the caller to judge or clear.
        if (PEM_read_bio(reader.get(), &name, &header, &data, &length) != 1)
            return false;
        const bool found = header[0] == 0 && visit(name, data, length);
        // The block is freed right after the visit, so a visitor must decode what it needs and
        // keep no pointer into the bytes.
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (found)
            return true;
    }
}

} // namespace

XSslPem::PKeyPtr XSslPem::ReadDHParams(const void* bytes, uint32_t size) {
    PKeyPtr parameters;
    FindBlock(bytes, size, [&](const char* name, const unsigned char* data, long length) {
        int type;
        // The DER bytes do not tell the two layouts apart, so the key type has to come from the
        // block's name.
        if (std::strcmp(name, PEM_STRING_DHPARAMS) == 0)
            type = EVP_PKEY_DH;
        else if (std::strcmp(name, PEM_STRING_DHXPARAMS) == 0)
            type = EVP_PKEY_DHX;
        else
            return false;
        // The decoder advances the pointer it is given, so it works on a copy.
        const unsigned char* cursor = data;
        parameters.reset(d2i_KeyParams(type, nullptr, &cursor, length));
        // A damaged block ends the search: it is the parameters asked for.
        return true;
    });
    // Success empties the whole queue of the thread; after a failure the reasons stay for the
    // caller to report.
    if (parameters)
        ERR_clear_error();
    return parameters;
}

int32_t XSslPem::ReadNamedCurve(const void* bytes, uint32_t size) {
    int32_t curve = 0;
    // A text without a curve is no failure, but the search then queues an error at its end; the
    // mark lets such entries be dropped while older ones stay.
    ERR_set_mark();
    FindBlock(bytes, size, [&](const char* name, const unsigned char* data, long length) {
        if (std::strcmp(name, PEM_STRING_ECPARAMETERS) != 0)
            return false;
        const unsigned char* cursor = data;
        EC_GROUP* group = d2i_ECPKParameters(nullptr, &cursor, length);
        // Unlike a damaged DH block, one that cannot be decoded or names no curve lets the search
        // go on to the next block.
        if (group == nullptr)
            return false;
        const int nid = EC_GROUP_get_curve_name(group);
        EC_GROUP_free(group);
        curve = nid == NID_undef ? 0 : int32_t(nid);
        return curve != 0;
    });
    ERR_pop_to_mark();
    return curve;
}

bool XSslPem::TakeEndOfText() {
    // The oldest entry decides, so the reads must start with an empty queue. An empty queue gives
    // 0 here, which is no PEM error, and the answer is false.
    const unsigned long earliest = ERR_peek_error();
    if (ERR_GET_LIB(earliest) != ERR_LIB_PEM || ERR_GET_REASON(earliest) != PEM_R_NO_START_LINE)
        return false;
    ERR_clear_error();
    return true;
}

} // namespace corv
