// XSslPem: reading OpenSSL objects out of PEM text, and the owners that free them.
#pragma once

#include "corvel/kernel/VKernelTypes.h"

#include <cstdint>
#include <memory>

struct bio_st;
struct evp_pkey_st;
struct stack_st_X509;
struct x509_st;

namespace corv {

/// Reading of PEM text held in memory. Nothing here ever asks for a passphrase: an encrypted key is
/// simply unreadable. A failed read leaves its reasons in the calling thread's OpenSSL error queue.
class XSslPem {
public:
    struct BioFree {
        void operator()(bio_st* bio) const;
    };
    struct PKeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    struct X509Free {
        void operator()(x509_st* certificate) const;
    };
    struct X509StackFree {
        void operator()(stack_st_X509* certificates) const;
    };
    using BioPtr = std::unique_ptr<bio_st, BioFree>;
    using PKeyPtr = std::unique_ptr<evp_pkey_st, PKeyFree>;
    using X509Ptr = std::unique_ptr<x509_st, X509Free>;
    using X509StackPtr = std::unique_ptr<stack_st_X509, X509StackFree>;

    XSslPem() = delete;

    /// A memory BIO that reads the bytes in place; null when they are more than the library takes or
    /// memory runs out.
    static BioPtr NewReader(const void* bytes, uint32_t size);
    /// The next certificate of the reader, or null.
    static X509Ptr ReadCertificate(bio_st* reader);
    /// The first private key of the text (any kind the library knows, PKCS#8 or traditional), or null.
    static PKeyPtr ReadPrivateKey(const void* bytes, uint32_t size);
    /// The first block "DH PARAMETERS" or "X9.42 DH PARAMETERS" of the text, or null.
    static PKeyPtr ReadDHParams(const void* bytes, uint32_t size);
    /// The curve (the library's NID) named by the first block "EC PARAMETERS" of the text that names
    /// one; 0 when there is none. Leaves nothing in the error queue.
    static int32_t ReadNamedCurve(const void* bytes, uint32_t size);
    /// Whether the earliest queued error only says that the text holds no further PEM block; if so,
    /// the queue is emptied.
    static bool TakeEndOfText();

    /// The passphrase callback given to every PEM read: it never asks and answers no passphrase.
    static int NoPassphrase(char* buffer, int size, int writing, void* data);
};

} // namespace corv
