// VKeyCertChain: building a chain from PEM texts and loading it, and the PEM text normalisation.
#include "corvel/network/VKeyCertChain.h"

#include "corvel/kernel/VError.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/mac/XSslContext.h"
#include "corvel/network/mac/XSslKeyCertChain.h"
#include "corvel/text/CharSet.h"
#include "corvel/text/VString.h"

#include <string>

namespace corv {

// Turns PEM buffers into uniform UTF-8 text with LF line ends and feeds them to the back-end chain
// that a VKeyCertChain owns. Init must come first, since it reads the key and the certificates;
// intermediates can then be pushed, and the result loaded into one connection or into the global
// context. Cleaning reports no error: empty or undecodable input gives an empty buffer, and the
// parser that receives it decides. The output is cleared before the input is read, so the two
// buffers must be different objects.
void CleanPemFile(const VMemoryBuffer& pem, VMemoryBuffer& outPem) {
    outPem.SetDataSize(0);
    VString text;
    if (pem.GetDataSize() == 0 || !text.FromBlockWithOptionalBOM(pem.GetDataPtr(), pem.GetDataSize(), VTC_UTF8))
        return;
    text.ConvertCarriageReturns(eCRM_LF);
    const std::string bytes = internal::ToUTF8(text);
    if (!outPem.PutData(0, bytes.data(), uint32_t(bytes.size())))
        outPem.SetDataSize(0);
}

VKeyCertChain::VKeyCertChain() : fChain(new XChain()) {}

VKeyCertChain::~VKeyCertChain() { delete fChain; }

VError VKeyCertChain::Init(const VMemoryBuffer& key, const VMemoryBuffer& cert, const VMemoryBuffer& dh) {
    VMemoryBuffer cleaned;
    CleanPemFile(key, cleaned);
    // The key is read before the certificates, and each step runs only if the one before
    // succeeded. One buffer serves all three texts because CleanPemFile empties it first.
    VError error = fChain->ReadKey(cleaned.GetDataPtr(), cleaned.GetDataSize());
    if (error == VE_OK) {
        CleanPemFile(cert, cleaned);
        error = fChain->ReadCertificates(cleaned.GetDataPtr(), cleaned.GetDataSize());
    }
    if (error == VE_OK && dh.GetDataSize() > 0) {
        CleanPemFile(dh, cleaned);
        error = fChain->ReadDHParams(cleaned.GetDataPtr(), cleaned.GetDataSize());
    }
    // Any failure, even in the DH parameters alone, drops the key and certificate already read, so
    // a failed chain never keeps a usable pair.
    if (error != VE_OK)
        fChain->ForgetKeyAndCertificate();
    return error;
}

VError VKeyCertChain::PushIntermediateCertificate(const VMemoryBuffer& pem) {
    VMemoryBuffer cleaned;
    CleanPemFile(pem, cleaned);
    return fChain->AddIntermediate(cleaned.GetDataPtr(), cleaned.GetDataSize());
}

VError VKeyCertChain::LoadIntoConnection(ssl_st* connection) const {
    if (connection == nullptr)
        return _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED);
    return fChain->LoadIntoConnection(connection);
}

VError VKeyCertChain::LoadIntoGlobalContext() {
    SslFramework::XContext* context = SslFramework::GetContext();
    if (context == nullptr)
        return _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED);
    // The flag is sampled at load time, so SetForceCleanCertExtras affects only loads that start
    // after it.
    const VError error = context->LoadKeyCertChain(*fChain, SslFramework::GetForceCleanCertExtras());
    // Set on success and not cleared by a later failed load.
    if (error == VE_OK)
        fLoadedIntoGlobalContext = true;
    return error;
}

bool VKeyCertChain::HasKeyAndCertificate() const { return fChain->HasKeyAndCertificate(); }

int32_t VKeyCertChain::GetIntermediateCount() const { return fChain->GetIntermediateCount(); }

bool VKeyCertChain::HasDHParams() const { return fChain->HasDHParams(); }

} // namespace corv
