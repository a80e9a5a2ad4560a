// XSslCrypto: Diffie-Hellman parameters and RSA private-key encryption over OpenSSL.
#pragma once

#include "corvel/kernel/VKernelTypes.h"
#include "corvel/kernel/VMemoryBuffer.h"

#include <cstdint>

namespace corv {

/// The cryptographic work of the TLS layer that involves no connection. Failures push the OpenSSL error
/// queue (one ('srvr', 49) per entry) and then the operation's code, leaving the queue empty.
class XSslCrypto {
public:
    XSslCrypto() = delete;

    /// The bit length of the prime of the first DH parameters of the PEM text; 0 when there are none.
    /// Pushes nothing.
    static int32_t GetDHparamsBits(const void* pem, uint32_t size);
    /// Whether the text holds DH parameters that pass the library's check. Pushes nothing.
    static bool CheckDHparams(const void* pem, uint32_t size);
    /// New DH parameters of `bits` and `generator` (a safe prime), written as PEM into `outPem` (emptied
    /// first). The generation stops, failing, when the calling task is dying; between its steps it gives
    /// up the processor. Failure: ('srvr', 68).
    [[nodiscard]] static VError GenerateDHparams(VMemoryBuffer& outPem, int32_t bits, int32_t generator);

    /// PKCS#1 v1.5 (block type 1) encryption with the RSA private key of the PEM text: the data in blocks
    /// of the key's size less 11 bytes, each giving one block of the key's size, appended to `output`
    /// while a whole block fits in `capacity`. `outWritten` receives the bytes written. Failures, a block
    /// that does not fit included: ('srvr', 43).
    [[nodiscard]] static VError RsaPrivateEncrypt(const void* keyPem, uint32_t keySize, const void* data,
                                                  uint32_t length, void* output, uint32_t capacity,
                                                  uint32_t& outWritten);
};

} // namespace corv
