// XSslCrypto over OpenSSL 3: DH parameters through EVP_PKEY, RSA through EVP_PKEY_sign without a digest.
#include "corvel/network/mac/XSslCrypto.h"

#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XSslContext.h"
#include "corvel/network/mac/XSslPem.h"

#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace corv {

namespace {

// Lets every early return below free the key context without a call of its own.
struct PKeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PKeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, PKeyContextFree>;

/// The generation's progress: stops it when the calling task is dying, else lets others run.
int GenerationProgress(EVP_PKEY_CTX*) {
    // OpenSSL calls this repeatedly during the prime search. Answering 0 makes EVP_PKEY_paramgen
    // fail, so a dying task gets VE_SRVR_DH_PARAMS_NOT_GENERATED. A thread without a current task
    // is never stopped this way.
    const VTask* task = VTask::GetCurrent();
    if (task != nullptr && task->IsDying())
        return 0;
    VTaskMgr::Yield();
    return 1;
}

} // namespace

int32_t XSslCrypto::GetDHparamsBits(const void* pem, uint32_t size) {
    XSslPem::PKeyPtr parameters = XSslPem::ReadDHParams(pem, size);
    // Unreadable text is answered by 0 alone, so the reader's errors are dropped instead of being
    // left for a later report on this thread.
    ERR_clear_error();
    return parameters ? int32_t(EVP_PKEY_get_bits(parameters.get())) : 0;
}

bool XSslCrypto::CheckDHparams(const void* pem, uint32_t size) {
    XSslPem::PKeyPtr parameters = XSslPem::ReadDHParams(pem, size);
    bool passed = false;
    if (parameters) {
        PKeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, parameters.get(), nullptr));
        // The check can also answer a negative value, so only 1 counts as passed. No minimum size
        // is asked here, unlike in vReadUsableDHParams.
        passed = context && EVP_PKEY_param_check(context.get()) == 1;
    }
    ERR_clear_error();
    return passed;
}

VError XSslCrypto::GenerateDHparams(VMemoryBuffer& outPem, int32_t bits, int32_t generator) {
    outPem.SetDataSize(0);
    vClearThreadErrorStack();
    PKeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    // A safe prime with the generator asked for (PKCS #3 parameters).
    char type[] = "generator";
    // The settings hold pointers to `type`, `primeBits` and `base`, not copies, so these variables
    // must live until EVP_PKEY_CTX_set_params has run.
    size_t primeBits = size_t(bits);
    int base = generator;
    const OSSL_PARAM settings[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_FFC_TYPE, type, 0),
                                   OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_FFC_PBITS, &primeBits),
                                   OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_DH_GENERATOR, &base), OSSL_PARAM_END};
    EVP_PKEY* made = nullptr;
    bool generated =
        context && EVP_PKEY_paramgen_init(context.get()) == 1 && EVP_PKEY_CTX_set_params(context.get(), settings) == 1;
    if (generated) {
        EVP_PKEY_CTX_set_cb(context.get(), &GenerationProgress);
        generated = EVP_PKEY_paramgen(context.get(), &made) == 1;
    }
    // `made` is still null when the generation did not run, which leaves an empty owner.
    XSslPem::PKeyPtr parameters(made);
    if (!generated)
        return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_NOT_GENERATED);
    // The writer names the block by the parameters' kind: "X9.42 DH PARAMETERS" when they carry a subgroup
    // order, else "DH PARAMETERS".
    XSslPem::BioPtr writer(BIO_new(BIO_s_mem()));
    char* text = nullptr;
    long length = 0;
    // The order matters: `text` points into the writer's own memory, so its bytes are copied to
    // outPem before the writer is freed, and only once the length is known to be positive.
    if (!writer || PEM_write_bio_Parameters(writer.get(), parameters.get()) != 1 ||
        (length = BIO_get_mem_data(writer.get(), &text)) <= 0 || !outPem.PutData(0, text, uint32_t(length))) {
        outPem.SetDataSize(0);
        return vThrowThreadErrorStack(VE_SRVR_DH_PARAMS_NOT_GENERATED);
    }
    return VE_OK;
}

VError XSslCrypto::RsaPrivateEncrypt(const void* keyPem, uint32_t keySize, const void* data, uint32_t length,
                                     void* output, uint32_t capacity, uint32_t& outWritten) {
    outWritten = 0;
    vClearThreadErrorStack();
    XSslPem::PKeyPtr key = XSslPem::ReadPrivateKey(keyPem, keySize);
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1)
        return vThrowThreadErrorStack(VE_SRVR_RSA_ENCRYPTION_FAILED);
    // The size is that of the modulus in bytes: 256 for a 2048-bit key, which leaves 245 bytes of
    // data per block.
    const int keyBytes = EVP_PKEY_get_size(key.get());
    // PKCS#1 v1.5 padding takes 11 bytes of every block.
    if (keyBytes <= 11)
        return vThrowThreadErrorStack(VE_SRVR_RSA_ENCRYPTION_FAILED);
    // Empty input succeeds with nothing written, but only after the key has been found usable.
    if (length == 0)
        return VE_OK;
    // No digest is set on the context, so the data is padded and signed as it stands, without a
    // digest identifier in front.
    PKeyContextPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return vThrowThreadErrorStack(VE_SRVR_RSA_ENCRYPTION_FAILED);
    const uint32_t blockSize = uint32_t(keyBytes) - 11;
    const auto* source = static_cast<const unsigned char*>(data);
    auto* target = static_cast<unsigned char*>(output);
    // With a 2048-bit key, 500 bytes go as blocks of 245, 245 and 10 and need 768 bytes of output.
    // With a capacity of 600 the third block is refused, and outWritten stays at 512 for the two
    // already written.
    for (uint32_t done = 0; done < length;) {
        // The sum is made in 64 bits so that it cannot wrap round and pass the test.
        if (uint64_t(outWritten) + uint32_t(keyBytes) > capacity)
            return vThrowThreadErrorStack(VE_SRVR_RSA_ENCRYPTION_FAILED);
        const uint32_t count = length - done < blockSize ? length - done : blockSize;
        // The length is the room offered on the way in and the bytes produced on the way out, so
        // it is set again for each block.
        size_t signatureLength = size_t(keyBytes);
        if (EVP_PKEY_sign(context.get(), target + outWritten, &signatureLength, source + done, count) != 1)
            return vThrowThreadErrorStack(VE_SRVR_RSA_ENCRYPTION_FAILED);
        outWritten += uint32_t(signatureLength);
        done += count;
    }
    return VE_OK;
}

} // namespace corv
