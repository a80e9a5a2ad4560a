// SslFramework: the life of the process-wide TLS context and the checks of its facade.
#include "corvel/network/SslFramework.h"

#include "corvel/files/VFSObjectIterator.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFolder.h"
#include "corvel/kernel/VDebugMgr.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/internal/VNetText.h"
#include "corvel/network/internal/VPemFile.h"
#include "corvel/network/mac/XSslContext.h"
#include "corvel/network/mac/XSslCrypto.h"

#include <new>
#include <string>

namespace corv {

// Keeps one process-wide TLS context and passes requests on to it, to key-certificate chains or to
// the crypto helpers. Init creates the context and DeInit frees it; in between, the calls that
// change it first obtain it through RequireContext, which reports its absence. PEM buffers meant
// for the context are cleaned before the back end parses them, and the variants that take DH files
// or certificate folders load each file into a buffer and reuse the buffer variants. Chains are
// built apart from the context and enter it only through LoadIntoGlobalContext, which consults the
// flag kept here.
const VString SslFramework::CONST_DEFAULT_CIPHER_LIST(
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:kEDH+AESGCM:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA256:DHE-RSA-AES256-SHA256:DHE-DSS-AES256-SHA:"
    "DHE-RSA-AES256-SHA:AES128-GCM-SHA256:AES256-GCM-SHA384:AES128:AES256:HIGH:!aNULL:!eNULL:!EXPORT:!DES:"
    "!3DES:!MD5:!PSK:!RC4");

// Owned by this class and null outside the span from a successful Init to DeInit. It is a plain
// pointer with no lock, so Init and DeInit must not overlap with each other or with calls that use
// the context.
SslFramework::XContext* SslFramework::gContext = nullptr;
// Atomic, unlike the context pointer, so it can be switched while another thread reads it.
// VKeyCertChain::LoadIntoGlobalContext reads it once per load.
std::atomic<bool> SslFramework::gForceCleanCertExtras{false};

namespace {

/// The context, or null with ('srvr', 38) pushed.
SslFramework::XContext* RequireContext() {
    // The error is pushed here once, so callers just return VE_SRVR_TLS_NOT_INITIALIZED
    // themselves; throwing it again there would push it twice.
    SslFramework::XContext* context = SslFramework::GetContext();
    if (context == nullptr)
        _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED);
    return context;
}

} // namespace

VError SslFramework::Init() {
    // A repeated call keeps the existing context and its settings and reports success.
    if (gContext != nullptr)
        return VE_OK;
    XContext::InitLibrary();
    XContext* context = new (std::nothrow) XContext();
    if (context == nullptr)
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    // The context becomes the process's only once it is whole.
    if (context->Init() != VE_OK) {
        // gContext is still null at this point, so dropping the half-built object leaves nothing
        // behind and a later Init starts afresh.
        delete context;
        return VE_SRVR_TLS_CANNOT_INITIALIZE;
    }
    gContext = context;
    return VE_OK;
}

VError SslFramework::DeInit() {
    // Deleting null is harmless, so DeInit may be called without a context or twice. Pointers
    // obtained earlier from GetContext dangle from here on; resetting gContext makes later calls
    // report a missing context and lets Init build a new one.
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
    // A null outVersion is accepted: the call then only tells whether a context exists.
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

// ---- Certificates, keys and DH parameters ---------------------------------------------------------

namespace {

/// Runs `change` with the context and the cleaned text; ('srvr', 38) pushed without a context.
template <class Change> [[nodiscard]] VError WithCleanText(const VMemoryBuffer& pem, Change change) {
    // The context is checked before the text is cleaned, so without one no work is done and
    // `change` never runs.
    SslFramework::XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    // This buffer lives only for the duration of the call, so `change` must not keep the pointer
    // it receives. Text that cannot be decoded leaves the buffer empty, and `change` is still
    // called, with size 0, so that the back end's own read decides the error.
    VMemoryBuffer cleaned;
    CleanPemFile(pem, cleaned);
    return change(*context, cleaned.GetDataPtr(), cleaned.GetDataSize());
}

/// The content of a PEM file named by a path; false when it is missing or cannot be read.
bool ReadPemFile(const VFilePath& path, VMemoryBuffer& outContent) {
    if (!path.IsFile())
        return false;
    VRefPtr<VFile> file;
    // Adopt takes over the reference that comes with the new object, so the file is released when
    // the function returns.
    file.Adopt(new VFile(path));
    return internal::ReadPemFile(*file, outContent) == VE_OK;
}

/// "[task id] place : what name\n" to the debug messages.
void TellDebug(const char* format, const VString& name) { DebugMsg(format, int(VTask::GetCurrentID()), &name); }

/// Whether two file names are the same, ignoring case and diacritics.
bool SameName(const VString& a, const VString& b) { return a.EqualToString(b, false); }

const VString kPemExtension("pem");

} // namespace

VError SslFramework::SetDefaultCertificate(const VMemoryBuffer& pem) {
    return WithCleanText(pem, [](XContext& context, const void* text, uint32_t size) {
        return context.SetDefaultCertificate(text, size);
    });
}

VError SslFramework::SetDefaultPrivateKey(const VMemoryBuffer& pem) {
    return WithCleanText(pem, [](XContext& context, const void* text, uint32_t size) {
        return context.SetDefaultPrivateKey(text, size);
    });
}

VError SslFramework::AddIntermediateCertificate(const VMemoryBuffer& pem) {
    return WithCleanText(pem, [](XContext& context, const void* text, uint32_t size) {
        return context.AddIntermediateCertificate(text, size);
    });
}

VError SslFramework::AddRootCertificate(const VFilePath& file) {
    /// The longest path handed to the library.
    constexpr size_t kMaxPathBytes = 2047;
    XContext* context = RequireContext();
    if (context == nullptr)
        return VE_SRVR_TLS_NOT_INITIALIZED;
    // The limit applies to the UTF-8 form of the path, not to its characters: 2047 bytes pass and
    // 2048 are refused, and an accented letter counts for more than one byte.
    VString posixPath;
    file.GetPosixPath(posixPath);
    const std::string path = internal::ToUTF8(posixPath);
    if (path.empty() || path.size() > kMaxPathBytes) {
        // The path itself becomes the start of the error's text, so the pushed error names the
        // offending file.
        posixPath.AppendString(VString(": no file path of at most 2047 bytes"));
        return _ThrowError(VE_SRVR_CERTIFICATE_UNUSABLE, &posixPath);
    }
    return context->AddRootCertificate(path.c_str());
}

VError SslFramework::AddRootCertificates(const VFilePath& file) {
    // Any other extension counts as success and does nothing, not even the context check, so a
    // caller can pass files of mixed kinds without filtering them.
    if (!file.MatchExtension(kPemExtension, false))
        return VE_OK;
    VString name;
    file.GetName(name);
    const VError error = AddRootCertificate(file);
    TellDebug(error == VE_OK ? "[%d] AddCertificateDirectory : Added root certificate %S\n"
                             : "[%d] AddCertificateDirectory : Fail to set certificate %S\n",
              name);
    return error;
}

VError SslFramework::AddCertificateDirectory(const VFolder& folder) {
    // Holds the last failure and is never reset by a later success: if the first file fails and
    // the second is added, the first file's error is returned, yet the second certificate stays in
    // the context. A result other than VE_OK therefore doesn't mean that nothing was added.
    VError result = VE_OK;
    for (VFileIterator file(&folder, FI_WANT_FILES | FI_RESOLVE_ALIASES); file.IsValid(); ++file) {
        if (!file->MatchExtension(kPemExtension))
            continue;
        VString name;
        file->GetName(name);
        VMemoryBuffer content;
        if (internal::ReadPemFile(*file.Current(), content) != VE_OK) {
            TellDebug("[%d] AddCertificateDirectory : Fail to load buffer for %S\n", name);
            result = _ThrowError(VE_SRVR_CERTIFICATE_REJECTED, &name);
            continue;
        }
        if (AddIntermediateCertificate(content) != VE_OK) {
            TellDebug("[%d] AddCertificateDirectory : Fail to set certificate %S\n", name);
            // Whatever code AddIntermediateCertificate gave, the folder's result becomes this one;
            // the code is only recorded here, not pushed again.
            result = VE_SRVR_CERTIFICATE_UNUSABLE;
            continue;
        }
        TellDebug("[%d] AddCertificateDirectory : Added intermediate certificate %S\n", name);
    }
    return result;
}

VError SslFramework::CleanExtraCert() {
    XContext* context = RequireContext();
    return context == nullptr ? VE_SRVR_TLS_NOT_INITIALIZED : context->CleanExtraCert();
}

VError SslFramework::SetDefaultDHparams(const VMemoryBuffer& pem) {
    // Tested on the raw text before the context is looked up, so an empty buffer succeeds even
    // without a context. Text that is not empty but cleans down to nothing still reaches
    // SetDHparams.
    if (pem.GetDataSize() == 0)
        return VE_OK;
    return WithCleanText(
        pem, [](XContext& context, const void* text, uint32_t size) { return context.SetDHparams(text, size); });
}

int32_t SslFramework::GetDHparamsSize(const VMemoryBuffer& pem) {
    // A result of 0 covers both a missing context, which also pushes an error, and an empty text,
    // which pushes nothing here.
    if (RequireContext() == nullptr || pem.GetDataSize() == 0)
        return 0;
    VMemoryBuffer cleaned;
    CleanPemFile(pem, cleaned);
    return XSslCrypto::GetDHparamsBits(cleaned.GetDataPtr(), cleaned.GetDataSize());
}

int32_t SslFramework::GetDHparamsSize(const VFilePath& file) {
    VMemoryBuffer content;
    // Checking the context first avoids reading the file for nothing; the buffer variant then
    // checks it again.
    return RequireContext() != nullptr && ReadPemFile(file, content) ? GetDHparamsSize(content) : 0;
}

bool SslFramework::CheckDHparams(const VMemoryBuffer& pem) {
    // This one comparison also rejects a missing context, an empty text and unreadable parameters,
    // since each of them gives a size of 0. It runs first so that the library's check is made only
    // on primes that are long enough.
    if (GetDHparamsSize(pem) < kMinDHParamsBits)
        return false;
    VMemoryBuffer cleaned;
    CleanPemFile(pem, cleaned);
    return XSslCrypto::CheckDHparams(cleaned.GetDataPtr(), cleaned.GetDataSize());
}

bool SslFramework::CheckDHparams(const VFilePath& file) {
    VMemoryBuffer content;
    return RequireContext() != nullptr && ReadPemFile(file, content) && CheckDHparams(content);
}

VError SslFramework::GenerateDHparams(VMemoryBuffer& outPem, int32_t bits, int32_t generator) {
    constexpr int32_t kMaxBits = 32768;
    // A size out of range falls back to the minimum instead of being clamped to the nearest limit:
    // 3072 stays 3072, but both 1024 and 40000 become 2048.
    const int32_t primeBits = bits >= kMinDHParamsBits && bits <= kMaxBits ? bits : kMinDHParamsBits;
    return XSslCrypto::GenerateDHparams(outPem, primeBits, generator == 5 ? 5 : 2);
}

void SslFramework::SetForceCleanCertExtras(bool force) { gForceCleanCertExtras.store(force); }

bool SslFramework::GetForceCleanCertExtras() { return gForceCleanCertExtras.load(); }

// ---- Key-certificate chains ------------------------------------------------------------------------

VKeyCertChain* SslFramework::RetainKeyCertChain(const VMemoryBuffer& key, const VMemoryBuffer& cert,
                                                const VMemoryBuffer& dh) {
    VKeyCertChain* chain = new (std::nothrow) VKeyCertChain();
    if (chain == nullptr) {
        _ThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    // The new chain carries one reference. On failure, Release drops it and so destroys the chain;
    // on success that reference passes to the caller, who must give it back through
    // ReleaseKeyCertChain.
    if (chain->Init(key, cert, dh) != VE_OK) {
        chain->Release();
        return nullptr;
    }
    return chain;
}

VKeyCertChain* SslFramework::RetainKeyCertChain(const VFolder& folder, const VString& keyName, const VString& certName,
                                                const VString& dhName) {
    VMemoryBuffer key;
    VMemoryBuffer cert;
    VMemoryBuffer dh;
    VRefPtr<VFile> keyFile;
    keyFile.Adopt(folder.RetainRelativeFile(keyName, FPS_POSIX));
    // A null file object and a file reported as not found end in the same code, so both push the
    // missing-file error with the name. Other failures, such as a refused key file, push nothing
    // more here; they skip the certificate and return null below.
    VError error = keyFile ? internal::ReadKeyFile(*keyFile, key) : VE_FILE_NOT_FOUND;
    if (error == VE_FILE_NOT_FOUND)
        _ThrowError(VE_SRVR_MATERIAL_FILE_MISSING, &keyName);
    if (error == VE_OK) {
        VRefPtr<VFile> certFile;
        certFile.Adopt(folder.RetainRelativeFile(certName, FPS_POSIX));
        error = certFile ? internal::ReadPemFile(*certFile, cert) : VE_FILE_NOT_FOUND;
        if (error == VE_FILE_NOT_FOUND)
            _ThrowError(VE_SRVR_MATERIAL_FILE_MISSING, &certName);
    }
    if (error != VE_OK)
        return nullptr;
    if (!dhName.IsEmpty()) {
        VRefPtr<VFile> dhFile;
        dhFile.Adopt(folder.RetainRelativeFile(dhName, FPS_POSIX));
        // A named DH file that doesn't exist is tolerated and leaves `dh` empty, which makes Init
        // skip DH parameters. One that exists but cannot be read fails the whole call.
        if (dhFile && dhFile->Exists() && internal::ReadPemFile(*dhFile, dh) != VE_OK)
            return nullptr;
    }
    VKeyCertChain* chain = RetainKeyCertChain(key, cert, dh);
    if (chain == nullptr)
        return nullptr;

    // The other PEM files of the folder are the intermediates, in the folder's order.
    const VString reserved[] = {
        keyName, certName, dhName, VString("key.pem"), VString("cert.pem"), VString("dhparams.pem")};
    int32_t loaded = 0;
    int32_t failed = 0;
    for (VFileIterator file(&folder, FI_WANT_FILES | FI_RESOLVE_ALIASES); file.IsValid(); ++file) {
        VString name;
        file->GetName(name);
        bool isReserved = false;
        // The standard names are skipped even when the caller chose others: with the key in
        // "site.pem", a "key.pem" lying in the same folder is not taken for an intermediate. The
        // empty-name test matters because dhName may be empty.
        for (const VString& other : reserved)
            isReserved = isReserved || (!other.IsEmpty() && SameName(name, other));
        if (isReserved || !file->MatchExtension(kPemExtension))
            continue;
        VMemoryBuffer content;
        if (internal::ReadPemFile(*file.Current(), content) == VE_OK &&
            chain->PushIntermediateCertificate(content) == VE_OK) {
            ++loaded;
        } else {
            // A bad intermediate is only counted and logged; the loop goes on and the chain is
            // kept.
            ++failed;
            TellDebug("[%d] RetainKeyCertChain : Fail to load intermediate certificate %S\n", name);
        }
    }
    // With none loaded and two failed, an error is pushed; with one loaded and one failed, only
    // the debug message tells. The chain is returned in both cases, so callers that care must look
    // at the pushed errors, not just for null.
    if (loaded == 0 && failed > 0)
        _ThrowError(VE_SRVR_MATERIAL_FILE_MISSING);
    return chain;
}

VKeyCertChain* SslFramework::RetainKeyCertChain(VKeyCertChain* chain) {
    if (chain != nullptr)
        chain->Retain();
    return chain;
}

// Taking the pointer by reference lets the caller's own variable be nulled, so a second call with
// it does nothing. Other holders keep the chain alive through their own references.
void SslFramework::ReleaseKeyCertChain(VKeyCertChain*& chain) {
    if (chain != nullptr)
        chain->Release();
    chain = nullptr;
}

VError SslFramework::PushIntermediateCertificate(VKeyCertChain* chain, const VMemoryBuffer& pem) {
    return chain == nullptr ? _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED) : chain->PushIntermediateCertificate(pem);
}

VError SslFramework::LoadIntoGlobalContext(VKeyCertChain* chain) {
    return chain == nullptr ? _ThrowError(VE_SRVR_TLS_NOT_INITIALIZED) : chain->LoadIntoGlobalContext();
}

// ---- RSA private-key encryption --------------------------------------------------------------------

VError SslFramework::Encrypt(const char* keyText, uint32_t keyLength, const void* data, uint32_t length, void* output,
                             uint32_t* ioOutputLength) {
    // Null data is allowed when length is 0. On this early return *ioOutputLength is left as it
    // was, unlike a failure inside the encryption.
    if (output == nullptr || ioOutputLength == nullptr || keyText == nullptr || (data == nullptr && length > 0))
        return _ThrowError(VE_SRVR_RSA_ENCRYPTION_FAILED);
    // Kept apart from *ioOutputLength, which is the capacity going in and the count coming out. It
    // is stored even on failure: with a 256-byte key, 300 bytes of data and room for 300, the
    // first block of 245 bytes writes 256, the second doesn't fit, and the caller gets 256 with
    // the error.
    uint32_t written = 0;
    const VError error =
        XSslCrypto::RsaPrivateEncrypt(keyText, keyLength, data, length, output, *ioOutputLength, written);
    *ioOutputLength = written;
    return error;
}

uint32_t SslFramework::GetEncryptedPKCS1DataSize(uint32_t keySize, uint32_t dataLength) {
    constexpr uint32_t kPadding = 11;
    // Without this test keySize - kPadding would be zero, and then a divisor, for a key of 11
    // bytes, and would wrap around to a huge number for a shorter one.
    if (keySize <= kPadding)
        return 0;
    // Calculated in 64 bits so that neither the sum nor the product below can wrap before the
    // final range test.
    const uint64_t block = uint64_t(keySize) + kPadding;
    // For a 256-byte key, block is 267 and the data limit 245: 100 bytes give 267, 245 give 267 *
    // 2 = 534, and 500 give 267 * 3 = 801. It is a size to reserve, not the exact length that
    // Encrypt writes.
    const uint64_t size =
        dataLength < keySize - kPadding ? block : block * (uint64_t(dataLength) / (keySize - kPadding) + 1);
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

} // namespace corv
