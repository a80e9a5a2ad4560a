// Fuzz target of the PEM readers: arbitrary text as a key, certificates and DH parameters of a chain, as DH
// parameters alone, and as the key text that the RSA encryption wraps again.
#include "corvel/kernel/VMemoryBuffer.h"
#include "corvel/network/ServerNetTools.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetManager.h"

#include "tests/support/FuzzLibrary.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using corv::test::Check;

/// The bytes up to the next zero byte (or the end) into `outPart`; the position after it.
size_t TakePart(const uint8_t* data, size_t size, size_t from, corv::VMemoryBuffer& outPart) {
    size_t end = from;
    while (end < size && data[end] != 0)
        ++end;
    outPart.PutData(0, data + from, uint32_t(end - from));
    return end < size ? end + 1 : end;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int result = corv::test::EnterLibraryForTheRun();
    // The TLS layer and its context.
    corv::VServerNetManager::Get();
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corv;
    if (size > 65536)
        return 0;
    VMemoryBuffer key;
    VMemoryBuffer cert;
    VMemoryBuffer dh;
    size_t at = TakePart(data, size, 0, key);
    at = TakePart(data, size, at, cert);
    TakePart(data, size, at, dh);

    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(key, cert, dh);
    if (chain != nullptr) {
        Check(chain->HasKeyAndCertificate());
        SslFramework::ReleaseKeyCertChain(chain);
    }

    VMemoryBuffer whole;
    whole.PutData(0, data, uint32_t(size));
    VMemoryBuffer cleaned;
    CleanPemFile(whole, cleaned);
    // Line ends are converted up to the first zero unit of the text.
    const auto* text = static_cast<const char*>(cleaned.GetDataPtr());
    const size_t converted =
        cleaned.GetDataSize() == 0 ? 0 : std::strlen(std::string(text, cleaned.GetDataSize()).c_str());
    Check(converted == 0 || std::memchr(text, '\r', converted) == nullptr);
    const int32_t bits = SslFramework::GetDHparamsSize(whole);
    Check(bits >= 0);

    // Small keys only: a large one would make every run slow, not find more.
    if (size < 4096) {
        const char plain[] = "fuzz";
        unsigned char output[512];
        uint32_t length = sizeof(output);
        const VError error =
            ServerNetTools::Encrypt(reinterpret_cast<const char*>(data), uint32_t(size), plain, 4, output, &length);
        Check(length <= sizeof(output));
        Check(error != VE_OK || length > 0);
    }
    return 0;
}
