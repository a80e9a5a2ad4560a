// SslFramework: the life of the process-wide TLS context and the checks of its facade.
#include "corvel/network/SslFramework.h"

#include "corvel/kernel/VError.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XSslContext.h"

#include <new>

namespace corv {

const VString SslFramework::CONST_DEFAULT_CIPHER_LIST(
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:kEDH+AESGCM:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA256:DHE-RSA-AES256-SHA256:DHE-DSS-AES256-SHA:"
    "DHE-RSA-AES256-SHA:AES128-GCM-SHA256:AES256-GCM-SHA384:AES128:AES256:HIGH:!aNULL:!eNULL:!EXPORT:!DES:"
    "!3DES:!MD5:!PSK:!RC4");

SslFramework::XContext* SslFramework::gContext = nullptr;

namespace {

/// The context, or null with ('srvr', 38) pushed.
SslFramework::XContext* RequireContext() {
    SslFramework::XContext* context = SslFramework::GetContext();
    if (context == nullptr)
        _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED);
    return context;
}

} // namespace

VError SslFramework::Init() {
    if (gContext != nullptr)
        return VE_OK;
    XContext::InitLibrary();
    XContext* context = new (std::nothrow) XContext();
    if (context == nullptr)
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    // The context becomes the process's only once it is whole.
    if (context->Init() != VE_OK) {
        delete context;
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    }
    gContext = context;
    return VE_OK;
}

VError SslFramework::DeInit() {
    delete gContext;
    gContext = nullptr;
    return VE_OK;
}

SslFramework::XContext* SslFramework::GetContext() { return gContext; }

VError SslFramework::SetDefaultCipherList(const VString& cipherList) {
    XContext* context = RequireContext();
    return context == nullptr ? VE_SRVR_TLS_NOT_INITIALIZED : context->SetDefaultCipherList(cipherList);
}

VError SslFramework::GetDefaultCipherList(VString* outCipherList) {
    XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    if (outCipherList == nullptr)
        return _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED);
    return context->GetDefaultCipherList(*outCipherList);
}

VError SslFramework::SetMinTLSVersion(int32_t version) {
    XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    context->SetMinTLSVersion(version);
    return VE_OK;
}

VError SslFramework::GetMinTLSVersion(int32_t* outVersion) {
    XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    if (outVersion != nullptr)
        *outVersion = context->GetMinTLSVersion();
    return VE_OK;
}

VError SslFramework::SetLegacyServerConnect(bool allowed) {
    XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    context->SetLegacyServerConnect(allowed);
    return VE_OK;
}

VError SslFramework::AddTrustedCALocation(const VString& caFilePath, const VString& caFolderPath) {
    XContext* context = RequireContext();
    return context == nullptr ? VE_SRVR_TLS_NOT_INITIALIZED : context->AddTrustedCALocation(caFilePath, caFolderPath);
}

bool SslFramework::DoesCipherSuiteSupportPFS() {
    RequireContext();
    return false;
}

} // namespace corv
