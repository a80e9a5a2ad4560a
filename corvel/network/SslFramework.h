// SslFramework: the process-wide TLS layer and its client context.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/text/VString.h"

#include <atomic>
#include <cstdint>

namespace corv {

class VFilePath;
class VFolder;
class VKeyCertChain;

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
    [[nodiscard]] static VError Init();
    /// Frees the context. Returns 0.
    [[nodiscard]] static VError DeInit();
    /// The context, null before Init or after a failed one.
    static XContext* GetContext();

    /// The cipher list of TLS 1.2; an empty text means CONST_DEFAULT_CIPHER_LIST. A list the library
    /// rejects pushes its errors and ('srvr', 39).
    [[nodiscard]] static VError SetDefaultCipherList(const VString& cipherList);
    /// The names of the ciphers in effect, in the library's order, joined by ':'.
    [[nodiscard]] static VError GetDefaultCipherList(VString* outCipherList);
    /// The lowest protocol accepted: 1 TLS 1.0, 2 TLS 1.1, 3 (or any other value) TLS 1.2.
    [[nodiscard]] static VError SetMinTLSVersion(int32_t version);
    [[nodiscard]] static VError GetMinTLSVersion(int32_t* outVersion);
    /// Whether connections may be made to servers without secure renegotiation; off by default.
    [[nodiscard]] static VError SetLegacyServerConnect(bool allowed);
    /// Adds trusted certificate authorities: a PEM file of certificates and/or a folder of hashed
    /// certificates (an empty text skips it). A location the library cannot load pushes its errors
    /// and ('srvr', 46).
    [[nodiscard]] static VError AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath);
    static bool DoesCipherSuiteSupportPFS();
    /// The TLS library's version text, read once.
    static VString GetSSLVersion();
    /// Whether the TLS library is a release rather than a pre-release.
    static bool IsSSLVersionRelease();

    static const VString CONST_DEFAULT_CIPHER_LIST;

    // ---- Certificates, keys and DH parameters of the context. PEM texts are cleaned (CleanPemFile)
    // first and read without ever asking for a passphrase. Each change of the context is start-up work:
    // it is refused, with its code and the reason pushed, while connections made from the context exist.
    // A failed read pushes the OpenSSL error queue and the operation's code.

    /// The smallest DH prime accepted, read or generated.
    static constexpr int32_t kMinDHParamsBits = 2048;

    /// The certificate every connection presents unless it has a chain of its own: 45 unreadable,
    /// 46 refused.
    [[nodiscard]] static VError SetDefaultCertificate(const VMemoryBuffer& pem);
    /// Its private key: 47 unreadable, 48 refused.
    [[nodiscard]] static VError SetDefaultPrivateKey(const VMemoryBuffer& pem);
    /// Appends the first certificate of the text to the context's extra chain certificates: 45, 46.
    [[nodiscard]] static VError AddIntermediateCertificate(const VMemoryBuffer& pem);
    /// Trusts the certificates of a PEM file and offers their names to clients as the accepted
    /// authorities: 46 (also for a path of more than 2047 bytes).
    [[nodiscard]] static VError AddRootCertificate(const VFilePath& file);
    /// AddRootCertificate for a file whose extension is "pem" (any case); 0 and nothing for another.
    [[nodiscard]] static VError AddRootCertificates(const VFilePath& file);
    /// AddIntermediateCertificate for every visible ".pem" file of the folder, going on after a
    /// failure: the last failure (45 unreadable file, 46 refused), or 0.
    [[nodiscard]] static VError AddCertificateDirectory(const VFolder& folder);
    /// Frees the context's extra chain certificates.
    [[nodiscard]] static VError CleanExtraCert();
    /// DH parameters of at least kMinDHParamsBits for DHE, and the curve of EC parameters in the same
    /// text as the only ECDHE group (without them the library's default groups stay): 67. An empty text
    /// changes nothing.
    [[nodiscard]] static VError SetDefaultDHparams(const VMemoryBuffer& pem);
    /// The bit length of the DH prime of the text or of the file (read whole); 0 when there is none, the
    /// file is missing or cannot be read.
    static int32_t GetDHparamsSize(const VMemoryBuffer& pem);
    static int32_t GetDHparamsSize(const VFilePath& file);
    /// Whether the text or file holds DH parameters of at least kMinDHParamsBits that pass the library's
    /// check.
    static bool CheckDHparams(const VMemoryBuffer& pem);
    static bool CheckDHparams(const VFilePath& file);
    /// New DH parameters as PEM into `outPem`: of `bits` when that lies between kMinDHParamsBits and
    /// 32768, else kMinDHParamsBits; the generator 5 when asked, else 2. It stops, failing, when the
    /// calling task is dying: ('srvr', 68). Needs no context.
    [[nodiscard]] static VError GenerateDHparams(VMemoryBuffer& outPem, int32_t bits, int32_t generator);
    /// Whether LoadIntoGlobalContext first frees the context's extra chain certificates. False at load.
    static void SetForceCleanCertExtras(bool force);
    static bool GetForceCleanCertExtras();

    // ---- Key-certificate chains.

    /// A new chain (count 1, the caller's) from the three PEM texts (VKeyCertChain::Init), or null.
    static VKeyCertChain* RetainKeyCertChain(const VMemoryBuffer& key, const VMemoryBuffer& cert,
                                             const VMemoryBuffer& dh);
    /// A new chain from files of a folder: the key file (refused, with ('srvr', 47), when group or others
    /// may read it) and the certificate file (a missing one: ('srvr', 58)), the DH file when named and
    /// present; then every other ".pem" file of the folder as an intermediate (58 pushed when there were
    /// such files and none could be loaded). Null when the key, the certificate or the chain fails.
    static VKeyCertChain* RetainKeyCertChain(const VFolder& folder, const VString& keyName, const VString& certName,
                                             const VString& dhName);
    /// Adds a reference to the chain (none for null) and returns it.
    static VKeyCertChain* RetainKeyCertChain(VKeyCertChain* chain);
    /// Drops the caller's reference and nulls the pointer.
    static void ReleaseKeyCertChain(VKeyCertChain*& chain);
    /// The chain's forms, with ('srvr', 38) pushed for a null chain.
    [[nodiscard]] static VError PushIntermediateCertificate(VKeyCertChain* chain, const VMemoryBuffer& pem);
    [[nodiscard]] static VError LoadIntoGlobalContext(VKeyCertChain* chain);

    // ---- RSA private-key encryption.

    /// PKCS#1 v1.5 encryption (block type 1) with the RSA private key of the PEM text: the data in blocks
    /// of at most the key's size less 11 bytes, each giving one block of the key's size in `output`
    /// while it fits in *ioOutputLength bytes, which becomes the count written. ('srvr', 43) for a null
    /// output, an unreadable or non-RSA key, or a block that does not fit (with the count written so far).
    [[nodiscard]] static VError Encrypt(const char* keyText, uint32_t keyLength, const void* data, uint32_t length,
                                        void* output, uint32_t* ioOutputLength);
    /// The output to reserve for `dataLength` bytes under a key of `keySize` bytes: K + 11 when the data
    /// are shorter than K - 11 bytes, else (K + 11) * (N / (K - 11) + 1). 0 for a key of 11 bytes or
    /// less, or a size beyond 32 bits.
    static uint32_t GetEncryptedPKCS1DataSize(uint32_t keySize, uint32_t dataLength);

private:
    static XContext* gContext;
    static std::atomic<bool> gForceCleanCertExtras;
};

} // namespace corv
