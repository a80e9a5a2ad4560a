// Test support: a throwaway certificate authority and server certificates, made at test time as PEM files.
#pragma once

#include <string>

namespace corv::test {

/// A certificate authority and three server certificates with P-256 keys, generated when constructed
/// and written as PEM files into a new temporary folder ($TMPDIR, else /tmp) that the destructor
/// removes. Nothing is shipped: every run makes its own. Valid from an hour ago for 30 days.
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

private:
    std::string fError;
    std::string fFolder;
    std::string fCAFile;
    std::string fServerCertFile;
    std::string fServerKeyFile;
    std::string fWrongNameCertFile;
    std::string fWrongNameKeyFile;
    std::string fUntrustedCertFile;
    std::string fUntrustedKeyFile;
};

} // namespace corv::test
