// The TLS context's certificates, keys and DH parameters, DH generation, and RSA private-key encryption.
#include "corvel/network/SslFramework.h"

#include "corvel/files/VFolder.h"
#include "corvel/kernel/VTask.h"
#include "corvel/network/VKeyCertChain.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XSslContext.h"

#include "tests/network/TlsMaterialSupport.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>

namespace corv::test {
namespace {

// Tests the process-wide TLS context through the static functions of SslFramework, then the RSA
// encryption that stands beside it. Effects on the context are checked in two ways: by reading the
// same SSL_CTX through OpenSSL, and by running a real handshake on loopback with RunTlsServerTurn.
// Since the context outlives a test, the fixture empties its extra certificates around each one,
// and the tests that narrow its key-exchange groups replace it when they end. Changes to the
// context need a moment without live connections, so delegates must be gone before the next setter
// runs. Encryption is compared with the openssl command line.
SSL_CTX* Context() { return SslFramework::GetContext()->GetOpenSSLContext(); }

// Asks for the extra certificates only. The plain OpenSSL getter falls back to the chain of the
// current certificate when there are no extras, which would hide the difference between the two
// places an intermediate can be kept. The stack stays the context's property and is not freed
// here; without extras it is null and counts as 0.
int CountExtraCertificates() {
    STACK_OF(X509)* extras = nullptr;
    SSL_CTX_get_extra_chain_certs_only(Context(), &extras);
    return extras != nullptr ? sk_X509_num(extras) : 0;
}

/// The context starts each test without extra chain certificates and ends it so.
class SslFrameworkTest : public TlsMaterialTest {
protected:
    // The null check must come before Context(), which dereferences the result. A fatal failure
    // here keeps the test body from running, so no test starts on a context that still holds extra
    // certificates or is held by a live connection.
    void SetUp() override {
        TlsMaterialTest::SetUp();
        ASSERT_NE(SslFramework::GetContext(), nullptr);
        ASSERT_EQ(SslFramework::CleanExtraCert(), VE_OK);
        // A chain an earlier test gave the context's certificate goes too.
        SSL_CTX_clear_chain_certs(Context());
    }
    // Cleaning succeeds only when no connection made from the context is left, so this also
    // catches a delegate a test forgot. The forced cleaning is a static setting and would
    // otherwise carry over into later tests. Both steps come before the base class shuts the
    // network manager down.
    void TearDown() override {
        EXPECT_EQ(SslFramework::CleanExtraCert(), VE_OK);
        SslFramework::SetForceCleanCertExtras(false);
        TlsMaterialTest::TearDown();
    }
};

TEST_F(SslFrameworkTest, TheDefaultCertificateAndKeyServeServersWithoutAChainOfTheirOwn) {
    const TestCertificates& files = *sCertificates;
    {
        StErrorContextInstaller errors;
        EXPECT_EQ(SslFramework::SetDefaultCertificate(PemBuffer("no certificate")), VE_SRVR_CERTIFICATE_REJECTED);
        EXPECT_EQ(SslFramework::SetDefaultPrivateKey(PemBuffer("no key")), VE_SRVR_PRIVATE_KEY_REJECTED);
        // The certificate and the key have codes of their own, and the last error of the level
        // belongs to the key, which was refused second.
        EXPECT_EQ(InnermostCodes().back(), VE_SRVR_PRIVATE_KEY_REJECTED);
    }
    ASSERT_EQ(SslFramework::SetDefaultCertificate(PemBuffer(File(files.GetChainedServerCertFile()))), VE_OK);
    ASSERT_EQ(SslFramework::SetDefaultPrivateKey(PemBuffer(File(files.GetChainedServerKeyFile()))), VE_OK);
    // The intermediate travels with the default certificate only while the context holds it.
    {
        StErrorContextInstaller errors(false, true);
        // The client trusts the test authority alone and the server sends just its own
        // certificate, so the client cannot build the path through the intermediate and refuses
        // the handshake.
        EXPECT_FALSE(RunTlsServerTurn(nullptr, files.GetCAFile()).fClientHandshake);
    }
    ASSERT_EQ(SslFramework::AddIntermediateCertificate(PemBuffer(File(files.GetIntermediateCAFile()))), VE_OK);
    EXPECT_EQ(CountExtraCertificates(), 1);
    const TlsServerTurn turn = RunTlsServerTurn(nullptr, files.GetCAFile());
    EXPECT_TRUE(turn.fClientHandshake);
    // The server's certificate and the intermediate make 2; the authority itself is not sent.
    EXPECT_EQ(turn.fPeerChainLength, 2);
    EXPECT_EQ(turn.fAnswer, "pong");
    // The turn has already deleted its delegate, so the context may be changed again.
    EXPECT_EQ(SslFramework::CleanExtraCert(), VE_OK);
    EXPECT_EQ(CountExtraCertificates(), 0);
}

TEST_F(SslFrameworkTest, AChainLoadedIntoTheContextServesEveryServerWithoutOne) {
    const TestCertificates& files = *sCertificates;
    // The server's certificate comes first and its issuer after it, in one buffer.
    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(
        PemBuffer(File(files.GetChainedServerKeyFile())),
        PemBuffer(File(files.GetChainedServerCertFile()) + File(files.GetIntermediateCAFile())), PemBuffer());
    ASSERT_NE(chain, nullptr);
    // An extra certificate loaded before is discarded first when asked.
    ASSERT_EQ(SslFramework::AddIntermediateCertificate(PemBuffer(File(files.GetCAFile()))), VE_OK);
    SslFramework::SetForceCleanCertExtras(true);
    ASSERT_EQ(SslFramework::LoadIntoGlobalContext(chain), VE_OK);
    EXPECT_TRUE(chain->IsLoadedIntoGlobalContext());
    // The count is 0 although the chain has an intermediate: the earlier extra certificate was
    // discarded, and the intermediate is kept with the certificate, not among the extras. The
    // handshake below shows that it is still sent.
    EXPECT_EQ(CountExtraCertificates(), 0);
    // The context holds references of its own.
    SslFramework::ReleaseKeyCertChain(chain);
    const TlsServerTurn turn = RunTlsServerTurn(nullptr, files.GetCAFile());
    EXPECT_TRUE(turn.fClientHandshake);
    EXPECT_EQ(turn.fPeerChainLength, 2);
    StErrorContextInstaller errors;
    // A null chain gives the same code as a missing TLS library, even though the context exists
    // here.
    EXPECT_EQ(SslFramework::LoadIntoGlobalContext(nullptr), VE_SRVR_TLS_NOT_INITIALIZED);
}

TEST_F(SslFrameworkTest, TheContextIsNotChangedWhileConnectionsMadeFromItExist) {
    const TestCertificates& files = *sCertificates;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Nothing answers on the other end of the pair, so no handshake can complete: the existence of
    // the delegate is enough to count as a live connection.
    std::unique_ptr<VSslDelegate> delegate(VSslDelegate::NewClientDelegate(pair[0], nullptr));
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(SslFramework::XContext::CountLiveConnections(), 1);
    {
        StErrorContextInstaller errors;
        // The material in this block is valid, so each refusal comes from the live connection and
        // not from the content. The codes are those used for unusable material; only the error's
        // parameter p1 names the real reason.
        EXPECT_EQ(SslFramework::SetDefaultCertificate(PemBuffer(File(files.GetServerCertFile()))),
                  VE_SRVR_CERTIFICATE_UNUSABLE);
        EXPECT_EQ(SslFramework::SetDefaultPrivateKey(PemBuffer(File(files.GetServerKeyFile()))),
                  VE_SRVR_PRIVATE_KEY_UNUSABLE);
        EXPECT_EQ(SslFramework::AddIntermediateCertificate(PemBuffer(File(files.GetIntermediateCAFile()))),
                  VE_SRVR_CERTIFICATE_UNUSABLE);
        EXPECT_EQ(SslFramework::SetDefaultDHparams(PemBuffer(MakeNamedDHParamsPem("ffdhe2048"))),
                  VE_SRVR_DH_PARAMS_UNREADABLE);
        EXPECT_EQ(SslFramework::CleanExtraCert(), VE_SRVR_CERTIFICATE_UNUSABLE);
        EXPECT_NE(ErrorParameter(InnermostErrors().front(), "p1").find("serves connections"), std::string::npos);
    }
    EXPECT_EQ(CountExtraCertificates(), 0);
    // The delegate goes while its descriptor is still open. The test closes both ends itself.
    delegate.reset();
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(SslFramework::XContext::CountLiveConnections(), 0);
    // The same call with the same file was refused above; only the live connection has gone since.
    EXPECT_EQ(SslFramework::AddIntermediateCertificate(PemBuffer(File(files.GetIntermediateCAFile()))), VE_OK);
    EXPECT_EQ(CountExtraCertificates(), 1);
}

TEST_F(SslFrameworkTest, RootsComeFromPemFilesAndNameTheAuthoritiesOfferedToClients) {
    WriteFile("roots.PEM", File(sCertificates->GetCAFile()));
    WriteFile("roots.crt", File(sCertificates->GetCAFile()));
    // OpenSSL counts a missing list as -1, so the number before is remembered instead of assuming
    // 0.
    const int before = sk_X509_NAME_num(SSL_CTX_get_client_CA_list(Context()));
    // The content is the same as in the .PEM file, so only the extension decides: a file with
    // another one is passed over with VE_OK, and the case of the letters does not matter.
    EXPECT_EQ(SslFramework::AddRootCertificates(FilePath("roots.crt")), VE_OK);
    EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(Context())), before);
    EXPECT_EQ(SslFramework::AddRootCertificates(FilePath("roots.PEM")), VE_OK);
    EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(Context())), 1);
    StErrorContextInstaller errors;
    EXPECT_EQ(SslFramework::AddRootCertificates(FilePath("missing.pem")), VE_SRVR_CERTIFICATE_UNUSABLE);
    EXPECT_EQ(LastCode(), VE_SRVR_CERTIFICATE_UNUSABLE);
    EXPECT_EQ(SslFramework::AddRootCertificate(VFilePath()), VE_SRVR_CERTIFICATE_UNUSABLE);
}

TEST_F(SslFrameworkTest, AFolderOfIntermediatesLoadsEveryPemFileAndReportsTheLastFailure) {
    MakeFolder("intermediates");
    WriteFile("intermediates/intermediate.pem", File(sCertificates->GetIntermediateCAFile()));
    WriteFile("intermediates/broken.pem", "no certificate here");
    WriteFile("intermediates/readme.txt", "not read");
    VRefPtr<VFolder> folder;
    folder.Adopt(new VFolder(FolderPath("intermediates")));
    StErrorContextInstaller errors;
    // The folder's order does not matter: the broken file makes the result a failure whether it is
    // read first or last, yet the good one is still loaded. The .txt file adds neither a
    // certificate nor an error of its own.
    EXPECT_EQ(SslFramework::AddCertificateDirectory(*folder), VE_SRVR_CERTIFICATE_UNUSABLE);
    EXPECT_EQ(CountExtraCertificates(), 1);
}

TEST_F(SslFrameworkTest, DHParametersAreMeasuredCheckedAndSetFromTextsAndFiles) {
    const std::string ffdhe = MakeNamedDHParamsPem("ffdhe2048");
    const std::string modp1536 = MakeNamedDHParamsPem("modp_1536");
    const std::string x942 = MakeNamedDHParamsPem("dh_2048_256");
    const std::string curve = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";
    ASSERT_FALSE(ffdhe.empty());
    ASSERT_FALSE(modp1536.empty());
    // Makes sure the row below really tests the other PEM label and not a plain DH PARAMETERS
    // block.
    ASSERT_NE(x942.find("X9.42 DH PARAMETERS"), std::string::npos);
    // The curve of a row narrows the context's groups.
    const StFreshTlsContextAtEnd freshContext;
    // Size, check and setting are expected separately because they can disagree: the 1536-bit
    // group is readable and measured as 1536, but fails the check and is refused. An empty text
    // has size 0 and fails the check, yet setting it succeeds.
    struct Row {
        const char* fName;
        std::string fText;
        int32_t fBits;
        bool fChecks;
        VError fSet;
    };
    const Row rows[] = {
        {"a named 2048-bit group", ffdhe, 2048, true, VE_OK},
        {"X9.42 parameters with a subgroup", x942, 2048, true, VE_OK},
        {"a curve before the parameters", curve + ffdhe, 2048, true, VE_OK},
        {"too few bits", modp1536, 1536, false, VE_SRVR_DH_PARAMS_UNREADABLE},
        {"CR LF line ends",
         [&] {
             std::string text;
             for (char c : ffdhe)
                 text += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return text;
         }(),
         2048, true, VE_OK},
        {"no parameters", "nothing", 0, false, VE_SRVR_DH_PARAMS_UNREADABLE},
        {"an empty text changes nothing", "", 0, false, VE_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StErrorContextInstaller errors(false, true);
        EXPECT_EQ(SslFramework::GetDHparamsSize(PemBuffer(row.fText)), row.fBits);
        EXPECT_EQ(SslFramework::CheckDHparams(PemBuffer(row.fText)), row.fChecks);
        EXPECT_EQ(SslFramework::SetDefaultDHparams(PemBuffer(row.fText)), row.fSet);
        // The file is overwritten for each row, so the variants taking a path must agree with
        // those taking a buffer on the same bytes.
        WriteFile("dh.pem", row.fText);
        EXPECT_EQ(SslFramework::GetDHparamsSize(FilePath("dh.pem")), row.fBits);
        EXPECT_EQ(SslFramework::CheckDHparams(FilePath("dh.pem")), row.fChecks);
    }
    EXPECT_EQ(SslFramework::GetDHparamsSize(FilePath("missing.pem")), 0);
    EXPECT_FALSE(SslFramework::CheckDHparams(FilePath("missing.pem")));
}

TEST_F(SslFrameworkTest, ACurveNamedBesideTheParametersBecomesTheOnlyECDHGroup) {
    const TestCertificates& files = *sCertificates;
    // The cipher used below authenticates with RSA, so the server needs an RSA certificate and
    // key.
    VKeyCertChain* chain = SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetRsaServerKeyFile())),
                                                            PemBuffer(File(files.GetRsaServerCertFile())), PemBuffer());
    ASSERT_NE(chain, nullptr);
    const std::string curve = "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n";
    const StFreshTlsContextAtEnd freshContext;
    struct Row {
        const char* fName;
        std::string fText;
        bool fX25519;
        bool fP256;
    };
    // The order matters: the first row needs the default groups, and the second narrows them for
    // the rest of the test.
    const Row rows[] = {
        {"without a curve the library's default groups stay", MakeNamedDHParamsPem("ffdhe2048"), true, true},
        {"prime256v1 alone", MakeNamedDHParamsPem("ffdhe2048") + curve, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ASSERT_EQ(SslFramework::SetDefaultDHparams(PemBuffer(row.fText)), VE_OK);
        StErrorContextInstaller errors(false, true);
        // The client offers one ECDHE cipher and one group, so the handshake succeeds only if the
        // context accepts that group; there is no other key exchange to fall back on.
        EXPECT_EQ(RunTlsServerTurn(chain, files.GetCAFile(), "ECDHE-RSA-AES128-GCM-SHA256", "X25519").fClientHandshake,
                  row.fX25519);
        EXPECT_EQ(RunTlsServerTurn(chain, files.GetCAFile(), "ECDHE-RSA-AES128-GCM-SHA256", "P-256").fClientHandshake,
                  row.fP256);
    }
    SslFramework::ReleaseKeyCertChain(chain);
}

/// The generator of DH parameters in PEM, 0 when they cannot be read.
unsigned long GeneratorOf(const std::string& pem) {
    // The BIO reads the string in place without copying it. It can be freed right after parsing,
    // because the parsed parameters do not refer to it.
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* parameters = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
    // Null makes EVP_PKEY_get_bn_param allocate the number, which is then the caller's to free.
    // Both frees below accept null, so the failing paths need no branches.
    BIGNUM* generator = nullptr;
    const bool read = parameters != nullptr && EVP_PKEY_get_bn_param(parameters, OSSL_PKEY_PARAM_FFC_G, &generator);
    const unsigned long value = read ? BN_get_word(generator) : 0;
    BN_free(generator);
    EVP_PKEY_free(parameters);
    return value;
}

TEST_F(SslFrameworkTest, GeneratedParametersHaveAtLeast2048BitsAndTheGenerator2Or5) {
    // Too few bits ask for 2048, and the generator 3 for 2: one generation checks both.
    PemBuffer generated;
    ASSERT_EQ(SslFramework::GenerateDHparams(generated, 100, 3), VE_OK);
    EXPECT_NE(generated.Text().find("-----BEGIN DH PARAMETERS-----"), std::string::npos);
    EXPECT_EQ(SslFramework::GetDHparamsSize(generated), 2048);
    EXPECT_TRUE(SslFramework::CheckDHparams(generated));
    EXPECT_EQ(GeneratorOf(generated.Text()), 2u);
    EXPECT_EQ(SslFramework::SetDefaultDHparams(generated), VE_OK);
}

/// A task that asks for parameters after it has been told to die.
class DyingGenerator : public VTask {
public:
    DyingGenerator() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {}
    // Both fields start with the opposite of what the test expects, so a task that never reached
    // the generation would fail it.
    VError fResult = VE_OK;
    uint32_t fSize = 1;

protected:
    bool DoRun() override {
        // The kill comes first, so the generation starts in a task that is already dying and must
        // give up by itself. The error level is installed here because the code runs in the task,
        // not in the test.
        Kill();
        StErrorContextInstaller errors(false, true);
        VMemoryBuffer pem;
        fResult = SslFramework::GenerateDHparams(pem, 4096, 5);
        fSize = pem.GetDataSize();
        return false;
    }
};

TEST_F(SslFrameworkTest, AGenerationStopsWhenItsTaskIsDying) {
    VRefPtr<DyingGenerator> task;
    task.Adopt(new DyingGenerator());
    ASSERT_TRUE(task->Run());
    // The results are read only after the task has died, so the test does not race with DoRun.
    ASSERT_TRUE(task->WaitForDeath(60000));
    EXPECT_EQ(task->fResult, VE_SRVR_DH_PARAMS_NOT_GENERATED);
    EXPECT_EQ(task->fSize, 0u);
}

// ---- RSA private-key encryption --------------------------------------------------------------------

/// What the openssl command line makes of each block of the data with the key: PKCS#1 v1.5 block type 1.
std::string CommandLineEncryption(const std::string& folder, const std::string& keyPem, const std::string& data,
                                  size_t blockSize) {
    const std::string keyFile = folder + "/cli-key.pem";
    const std::string inFile = folder + "/cli-in.bin";
    const std::string outFile = folder + "/cli-out.bin";
    std::FILE* key = std::fopen(keyFile.c_str(), "w");
    std::fwrite(keyPem.data(), 1, keyPem.size(), key);
    std::fclose(key);
    std::string encrypted;
    // One command handles one block, so the data is cut up here and the outputs are joined in
    // order. Empty data runs no command and gives an empty string. Block type 1 pads with fixed
    // bytes, not random ones, which is what allows a comparison byte for byte.
    for (size_t done = 0; done < data.size(); done += blockSize) {
        std::FILE* in = std::fopen(inFile.c_str(), "wb");
        const std::string block = data.substr(done, blockSize);
        std::fwrite(block.data(), 1, block.size(), in);
        std::fclose(in);
        const std::string command =
            "openssl rsautl -sign -inkey '" + keyFile + "' -in '" + inFile + "' -out '" + outFile + "' 2>/dev/null";
        // The text returned in place of the blocks makes the caller's comparison fail visibly.
        if (std::system(command.c_str()) != 0)
            return "<openssl failed>";
        encrypted += ReadWholeFile(outFile);
    }
    return encrypted;
}

TEST_F(SslFrameworkTest, EncryptionMatchesTheCommandLineBlockByBlockForEveryKeySize) {
    struct Row {
        int fBits;
        bool fTraditional;
        size_t fLength;
    };
    const Row rows[] = {{1024, true, 200}, {1024, false, 117}, {2048, true, 1000}, {1032, false, 5}, {512, true, 53}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fBits);
        const std::string key = MakeRsaKeyPem(row.fBits, row.fTraditional);
        ASSERT_FALSE(key.empty());
        std::string data(row.fLength, '\0');
        // The pattern repeats only after 256 bytes, so neighbouring blocks differ and a swapped or
        // repeated block would show.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + 3);
        const size_t keyBytes = size_t((row.fBits + 7) / 8);
        // The padding takes at least 11 bytes of each block, and the division rounds up. With 1024
        // bits a block of 128 bytes carries 117: 200 bytes need (200 + 116) / 117 = 2 blocks, and
        // exactly 117 need 1.
        const size_t blocks = (data.size() + keyBytes - 12) / (keyBytes - 11);
        // The 5 spare bytes show that the length returned is what was written and not the capacity
        // passed in.
        std::string output(blocks * keyBytes + 5, 'x');
        uint32_t length = uint32_t(output.size());
        ASSERT_EQ(SslFramework::Encrypt(key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()),
                                        output.data(), &length),
                  VE_OK);
        ASSERT_EQ(length, blocks * keyBytes);
        EXPECT_EQ(output.substr(0, length), CommandLineEncryption(Posix(), key, data, keyBytes - 11));
    }
}

TEST_F(SslFrameworkTest, EncryptionWritesWholeBlocksOnlyAndRefusesWhatItCannotUse) {
    const std::string key = MakeRsaKeyPem(1024, true);
    const std::string data(200, 'd');
    struct Row {
        const char* fName;
        std::string fKey;
        uint32_t fCapacity;
        VError fExpected;
        uint32_t fWritten;
    };
    // 200 bytes under a 128-byte key need two blocks, or 256 bytes. A capacity of 250 holds the
    // first block only, so the call fails but still reports 128 written; 100 does not hold even
    // one.
    const Row rows[] = {
        {"two blocks of 128 bytes", key, 256, VE_OK, 256},
        {"room for one block only", key, 250, VE_SRVR_RSA_ENCRYPTION_FAILED, 128},
        {"no room at all", key, 100, VE_SRVR_RSA_ENCRYPTION_FAILED, 0},
        {"a key that is no RSA key", File(sCertificates->GetServerKeyFile()), 256, VE_SRVR_RSA_ENCRYPTION_FAILED, 0},
        {"no key", "nothing", 256, VE_SRVR_RSA_ENCRYPTION_FAILED, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        StErrorContextInstaller errors;
        // The real buffer is larger than each capacity in the table, so the capacity passed in is
        // what limits the writing.
        std::string output(300, 'x');
        uint32_t length = row.fCapacity;
        EXPECT_EQ(SslFramework::Encrypt(row.fKey.data(), uint32_t(row.fKey.size()), data.data(), uint32_t(data.size()),
                                        output.data(), &length),
                  row.fExpected);
        EXPECT_EQ(length, row.fWritten);
        EXPECT_EQ(LastCode(), row.fExpected);
    }
    StErrorContextInstaller errors;
    char output[128];
    uint32_t length = sizeof(output);
    // No data is a success that writes nothing, not even a block of padding.
    EXPECT_EQ(SslFramework::Encrypt(key.data(), uint32_t(key.size()), data.data(), 0, output, &length), VE_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(SslFramework::Encrypt(key.data(), uint32_t(key.size()), data.data(), 10, nullptr, &length),
              VE_SRVR_RSA_ENCRYPTION_FAILED);
}

TEST_F(SslFrameworkTest, TheOutputToReserveCoversEveryBlockAndRefusesKeysTooSmall) {
    struct Row {
        uint32_t fKeySize;
        uint32_t fLength;
        uint32_t fExpected;
    };
    // The rows fit (length / (key size - 11) + 1) * (key size + 11), an upper bound and not the
    // exact size. For 128 and 117 that is 2 * 139 = 278, although one block would do; for 256 and
    // 1000 it is 5 * 267. A key of 11 bytes or less leaves no room for data and gives 0, as does a
    // result too large for 32 bits, such as 12 with UINT32_MAX.
    const Row rows[] = {
        {128, 100, 139}, {128, 117, 278}, {128, 0, 139}, {256, 1000, 267 * 5},
        {12, 0, 23},     {11, 5, 0},      {0, 5, 0},     {12, UINT32_MAX, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fKeySize << " " << row.fLength);
        EXPECT_EQ(SslFramework::GetEncryptedPKCS1DataSize(row.fKeySize, row.fLength), row.fExpected);
    }
}

} // namespace
} // namespace corv::test
