// Test support: a throwaway certificate authority and server certificates, made at test time as PEM files.
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <memory>
#include <optional>
#include <string>

namespace corv::test {

/// A certificate authority and three server certificates with P-256 keys, an intermediate authority
/// with a server certificate of its own, and a server certificate with an RSA key, generated when
/// constructed and written as PEM files into a new temporary folder ($TMPDIR, else /tmp) that the
/// destructor removes. Nothing is shipped: every run makes its own. Valid from an hour ago for 30 days, but
/// the expired one.
/// Key files are readable by their owner only.
/// A process that a test process started (a death test runs its test again in a child process, which may end
/// without any clean-up) takes the files of its parent's latest certificates, which the parent made and removes,
/// instead of making its own: the parent names them to its children in CORVEL_TEST_CERTIFICATES while they exist.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    /// Whether every file was made; the reason otherwise.
    bool IsValid() const { return fError.empty(); }
    const std::string& GetError() const { return fError; }

    const std::string& GetFolder() const { return fFolder; }
    /// The authority's certificate, the trust anchor a client adds.
    const std::string& GetCAFile() const { return fCAFile; }
    /// A server certificate for DNS:localhost, IP:127.0.0.1 and IP:::1, issued by the authority.
    const std::string& GetServerCertFile() const { return fServerCertFile; }
    const std::string& GetServerKeyFile() const { return fServerKeyFile; }
    /// A server certificate for DNS:wrong-name.invalid only, issued by the authority.
    const std::string& GetWrongNameCertFile() const { return fWrongNameCertFile; }
    const std::string& GetWrongNameKeyFile() const { return fWrongNameKeyFile; }
    /// A certificate for the same names as the server's, issued by another authority whose
    /// certificate is not written anywhere, so that nothing trusts it.
    const std::string& GetUntrustedCertFile() const { return fUntrustedCertFile; }
    const std::string& GetUntrustedKeyFile() const { return fUntrustedKeyFile; }
    /// An intermediate authority issued by the authority, and a server certificate for the server's names
    /// issued by it (the file holds that certificate alone).
    const std::string& GetIntermediateCAFile() const { return fIntermediateCAFile; }
    const std::string& GetChainedServerCertFile() const { return fChainedServerCertFile; }
    const std::string& GetChainedServerKeyFile() const { return fChainedServerKeyFile; }
    /// A server certificate for the server's names with a 2048-bit RSA key, issued by the authority.
    const std::string& GetRsaServerCertFile() const { return fRsaServerCertFile; }
    const std::string& GetRsaServerKeyFile() const { return fRsaServerKeyFile; }
    /// Certificates of the server's key (GetServerKeyFile), issued by the authority: one for the server's names
    /// that expired an hour ago, one for DNS:f*.example.test (a partial wildcard) and one for DNS:*.example.test.
    const std::string& GetExpiredCertFile() const { return fExpiredCertFile; }
    const std::string& GetPartialWildcardCertFile() const { return fPartialWildcardCertFile; }
    const std::string& GetWildcardCertFile() const { return fWildcardCertFile; }

private:
    /// Takes the parent's certificates when it names them; false when it does not.
    bool _TakeInherited();
    /// The files' paths in fFolder.
    void _NameFiles();

    std::string fError;
    /// The folder made for the files (none for the parent's), and the value of CORVEL_TEST_CERTIFICATES before this
    /// one named its own files there.
    std::unique_ptr<StTemporaryFolder> fOwnFolder;
    bool fNamed = false;
    std::optional<std::string> fPreviouslyNamed;
    std::string fFolder;
    std::string fCAFile;
    std::string fServerCertFile;
    std::string fServerKeyFile;
    std::string fWrongNameCertFile;
    std::string fWrongNameKeyFile;
    std::string fUntrustedCertFile;
    std::string fUntrustedKeyFile;
    std::string fIntermediateCAFile;
    std::string fChainedServerCertFile;
    std::string fChainedServerKeyFile;
    std::string fRsaServerCertFile;
    std::string fRsaServerKeyFile;
    std::string fExpiredCertFile;
    std::string fPartialWildcardCertFile;
    std::string fWildcardCertFile;
};

/// The PEM text of a new RSA private key of `bits` bits: "RSA PRIVATE KEY" when `traditional`, else
/// PKCS#8 "PRIVATE KEY". Empty when it cannot be made.
std::string MakeRsaKeyPem(int bits, bool traditional);
/// The PEM text of DH parameters of a group the library knows by name ("ffdhe2048", "modp_1536",
/// "dh_2048_256" and the like), made at once without a generation. Empty when it cannot be made.
std::string MakeNamedDHParamsPem(const char* group);
/// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

} // namespace corv::test
