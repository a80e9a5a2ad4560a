// Key-certificate chains: building them from PEM texts and from folders, and presenting them on loopback.
#include "corvel/network/VKeyCertChain.h"

#include "corvel/files/VFolder.h"
#include "corvel/network/SslFramework.h"
#include "corvel/network/VServerNetErrors.h"
#include "corvel/network/mac/XSslContext.h"

#include "tests/network/TlsMaterialSupport.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

namespace corv::test {
namespace {

/// Releases a chain when the scope ends.
struct ChainRelease {
    // Gives back one reference instead of deleting, because a chain is reference-counted and a
    // delegate may still hold another. unique_ptr calls this only for a non-null pointer, so a
    // refused RetainKeyCertChain() needs no check here.
    void operator()(VKeyCertChain* chain) const { chain->Release(); }
};
using ChainPtr = std::unique_ptr<VKeyCertChain, ChainRelease>;

/// The text with every LF turned into CR LF, after a UTF-8 byte-order mark.
std::string WithCRLFAndBOM(const std::string& text) {
    std::string converted = "\xEF\xBB\xBF";
    for (char c : text) {
        // The CR goes in first and the LF itself is appended by the statement after, so "a\n" ends
        // as a, CR, LF. The input must use plain LF; a text that already has CR LF would get a
        // second CR.
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

/// A private key protected by the passphrase "secret".
std::string EncryptedKeyPem() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    // The array is not const because OpenSSL takes the passphrase through a non-const pointer. The
    // length 6 passed with it leaves out the terminating zero. With the passphrase given directly,
    // the null callback is not needed for a prompt.
    static char passphrase[] = "secret";
    PEM_write_bio_PrivateKey(bio, key, EVP_aes_128_cbc(), reinterpret_cast<unsigned char*>(passphrase), 6, nullptr,
                             nullptr);
    char* data = nullptr;
    // The pointer obtained here leads into the BIO's own buffer, which has no terminating zero.
    // The text must therefore be copied by length, and before BIO_free() releases the buffer.
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, size_t(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return text;
}

// The BEGIN and END lines are well formed but '!' is outside the base64 alphabet, so a reader
// finds a certificate and then fails inside it. Plain text without such lines would merely look
// like the end of the list.
const char kDamagedCertificate[] = "-----BEGIN CERTIFICATE-----\n!!!!not base64!!!!\n-----END CERTIFICATE-----\n";

using KeyCertChainTest = TlsMaterialTest;

// Runs Init() on a new chain for each row and compares the returned code, the recorded error and
// the state that is left. One expected code drives all of these checks.
TEST_F(KeyCertChainTest, AChainIsBuiltFromAKeyItsCertificateTheIntermediatesAndDHParameters) {
    const TestCertificates& files = *sCertificates;
    const std::string key = File(files.GetChainedServerKeyFile());
    const std::string leaf = File(files.GetChainedServerCertFile());
    // The order matters: the certificate that belongs to the key comes first, and what follows it
    // counts as intermediates. Three certificates in the text thus give an intermediate count of
    // 2.
    const std::string twoIntermediates = leaf + File(files.GetIntermediateCAFile()) + File(files.GetCAFile());
    const std::string dh2048 = MakeNamedDHParamsPem("ffdhe2048");
    const std::string dh1536 = MakeNamedDHParamsPem("modp_1536");
    // An empty DH text means "no parameters" in the rows below and is accepted. If generation
    // failed silently, the 1536-bit row would test that case instead of a group that is too small.
    ASSERT_FALSE(dh2048.empty());
    ASSERT_FALSE(dh1536.empty());
    struct Row {
        const char* fName;
        std::string fKey;
        std::string fCert;
        std::string fDH;
        VError fExpected;
        int32_t fIntermediates;
    };
    // A failing row expects 0 intermediates even when part of its material was good. In the
    // damaged-certificate row the first certificate is readable, yet nothing of it may remain in
    // the chain.
    const Row rows[] = {
        {"a key and its certificate", key, leaf, "", VE_OK, 0},
        {"a certificate followed by two intermediates", key, twoIntermediates, "", VE_OK, 2},
        {"CR LF line ends after a byte-order mark", WithCRLFAndBOM(key), WithCRLFAndBOM(twoIntermediates), "", VE_OK,
         2},
        {"DH parameters of 2048 bits", key, leaf, dh2048, VE_OK, 0},
        {"no private key", "not a key", leaf, "", VE_SRVR_PRIVATE_KEY_REJECTED, 0},
        {"a key behind a passphrase, which is never asked for", EncryptedKeyPem(), leaf, "",
         VE_SRVR_PRIVATE_KEY_REJECTED, 0},
        {"no certificate, with valid DH parameters", key, "not a certificate", dh2048, VE_SRVR_CERTIFICATE_REJECTED, 0},
        {"a damaged certificate after the first", key, leaf + kDamagedCertificate, "", VE_SRVR_CERTIFICATE_UNUSABLE, 0},
        {"DH parameters of 1536 bits", key, leaf, dh1536, VE_SRVR_DH_PARAMS_UNREADABLE, 0},
        {"DH parameters that cannot be read", key, leaf, "-----BEGIN DH PARAMETERS-----\n",
         VE_SRVR_DH_PARAMS_UNREADABLE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // Each row installs its own, so that the LastCode() check concerns this row's Init() and
        // not an error of an earlier row.
        StErrorContextInstaller errors;
        ChainPtr chain(new VKeyCertChain());
        EXPECT_EQ(chain->Init(PemBuffer(row.fKey), PemBuffer(row.fCert), PemBuffer(row.fDH)), row.fExpected);
        EXPECT_EQ(LastCode(), row.fExpected);
        EXPECT_EQ(chain->HasKeyAndCertificate(), row.fExpected == VE_OK);
        EXPECT_EQ(chain->GetIntermediateCount(), row.fIntermediates);
        // Both halves are needed. The 1536-bit row has a non-empty text but fails, so it expects
        // false; the plain key-and-certificate row succeeds with an empty text and expects false
        // too.
        EXPECT_EQ(chain->HasDHParams(), row.fExpected == VE_OK && !row.fDH.empty());
    }
}

TEST_F(KeyCertChainTest, IntermediatesArePushedOneByOne) {
    const TestCertificates& files = *sCertificates;
    // The caller owns the reference that comes back, and ChainPtr takes it over. That is the
    // single reference counted at the end of this test.
    ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetChainedServerKeyFile())),
                                                    PemBuffer(File(files.GetChainedServerCertFile())), PemBuffer()));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(SslFramework::PushIntermediateCertificate(chain.get(), PemBuffer(File(files.GetIntermediateCAFile()))),
              VE_OK);
    StErrorContextInstaller errors;
    // Neither this refused push nor the one on a null chain may change the list, so the count
    // stays at the 1 that the accepted push produced.
    EXPECT_EQ(chain->PushIntermediateCertificate(PemBuffer("nothing")), VE_SRVR_CERTIFICATE_UNUSABLE);
    EXPECT_EQ(SslFramework::PushIntermediateCertificate(nullptr, PemBuffer()), VE_SRVR_TLS_NOT_INITIALIZED);
    EXPECT_EQ(chain->GetIntermediateCount(), 1);
    // A second reference through the framework, dropped again.
    VKeyCertChain* second = SslFramework::RetainKeyCertChain(chain.get());
    // The count is read as 2 through one pointer and later as 1 through the other, which shows
    // that both name the same object and no copy was made.
    EXPECT_EQ(second->GetRefCount(), 2);
    // The release also sets the caller's pointer to null. The chain itself lives on through the
    // reference that ChainPtr holds.
    SslFramework::ReleaseKeyCertChain(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(chain->GetRefCount(), 1);
}

// Runs the same exchange twice, changing only whether the server's PEM text includes the
// intermediate. The client is given the root alone, so it can link the server's certificate to it
// only through what the server sends.
TEST_F(KeyCertChainTest, AServerPresentsItsChainWholeToAClientThatTrustsOnlyTheRoot) {
    const TestCertificates& files = *sCertificates;
    struct Row {
        const char* fName;
        bool fWithIntermediate;
    };
    const Row rows[] = {{"with the intermediate", true}, {"without it, the client cannot verify", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The server's own certificate must stay first in the text; the intermediate is appended
        // behind it or left out.
        const std::string cert =
            File(files.GetChainedServerCertFile()) + (row.fWithIntermediate ? File(files.GetIntermediateCAFile()) : "");
        ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetChainedServerKeyFile())),
                                                        PemBuffer(cert), PemBuffer()));
        ASSERT_NE(chain, nullptr);
        StErrorContextInstaller errors(false, true);
        const TlsServerTurn turn = RunTlsServerTurn(chain.get(), files.GetCAFile());
        EXPECT_EQ(turn.fClientHandshake, row.fWithIntermediate);
        EXPECT_EQ(turn.fServerRead, row.fWithIntermediate);
        // The length of 2 is the server's certificate plus the intermediate; the root was never
        // put into the chain. In the other row there is no completed handshake, so these values
        // are not examined.
        if (row.fWithIntermediate) {
            EXPECT_EQ(turn.fPeerChainLength, 2);
            EXPECT_EQ(turn.fAnswer, "pong");
        }
        // The delegate held its own reference while it lived.
        EXPECT_EQ(chain->GetRefCount(), 1);
    }
}

TEST_F(KeyCertChainTest, ADelegateHoldsTheChainItPresentsAndAClientGoesOnWithoutOneItCannotLoad) {
    const TestCertificates& files = *sCertificates;
    ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetServerKeyFile())),
                                                    PemBuffer(File(files.GetServerCertFile())), PemBuffer()));
    ASSERT_NE(chain, nullptr);
    // Init() is never called on this one, so it holds neither key nor certificate and stands for a
    // chain that cannot be loaded.
    ChainPtr unusable(new VKeyCertChain());
    // No handshake takes place here; the delegates only need a valid descriptor. The same pair[0]
    // serves all of them in turn, so this test depends on a delegate leaving the descriptor open,
    // and it closes both ends itself.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        std::unique_ptr<VSslDelegate> delegate(server ? VSslDelegate::NewServerDelegate(pair[0], chain.get(), false)
                                                      : VSslDelegate::NewClientDelegate(pair[0], chain.get()));
        ASSERT_NE(delegate, nullptr);
        // One reference belongs to ChainPtr and one to the delegate. Destroying the delegate must
        // give its own back, which brings the count to 1 before the next round.
        EXPECT_EQ(chain->GetRefCount(), 2);
        delegate.reset();
        EXPECT_EQ(chain->GetRefCount(), 1);
    }
    StErrorContextInstaller errors;
    // A client may connect without a certificate of its own, so it gets a delegate anyway. The
    // count of 1 shows that this delegate kept no reference to the chain it could not load. A
    // server cannot do without one and gets null.
    std::unique_ptr<VSslDelegate> client(VSslDelegate::NewClientDelegate(pair[0], unusable.get()));
    EXPECT_NE(client, nullptr);
    EXPECT_EQ(unusable->GetRefCount(), 1);
    EXPECT_EQ(VSslDelegate::NewServerDelegate(pair[0], unusable.get(), false), nullptr);
    // The parentheses build two equal entries: one from the client attempt, which succeeded all
    // the same, and one from the server attempt. Braces would make a list of the number 2 and the
    // code.
    EXPECT_EQ(InnermostCodes(), std::vector<VError>(2, VE_SRVR_CERTIFICATE_UNUSABLE));
    // The client delegate goes before its descriptor is closed, so that it never outlives the
    // socket it was made for.
    client.reset();
    close(pair[0]);
    close(pair[1]);
}

/// Whether the TLS library offers finite-field DHE ciphers at all (a system may build it without them).
bool HasDHECiphers() {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    // OpenSSL returns 1 if the list selects at least one cipher, and "kDHE" selects those with
    // ephemeral Diffie-Hellman key exchange. A null context gives false without the call, and
    // SSL_CTX_free() accepts null.
    const bool offered = context != nullptr && SSL_CTX_set_cipher_list(context, "kDHE") == 1;
    SSL_CTX_free(context);
    // A refused cipher list leaves an entry in OpenSSL's error queue for this thread. Left there,
    // it could be mistaken for the error of a later TLS call.
    ERR_clear_error();
    return offered;
}

TEST_F(KeyCertChainTest, AChainIsLoadedIntoOneConnectionWithItsParameters) {
    const TestCertificates& files = *sCertificates;
    ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetRsaServerKeyFile())),
                                                    PemBuffer(File(files.GetRsaServerCertFile())),
                                                    PemBuffer(MakeNamedDHParamsPem("ffdhe2048"))));
    ASSERT_NE(chain, nullptr);
    // The connection is made from the shared context, but the chain is loaded into this one
    // connection only. The test owns the SSL object and frees it below.
    SSL* connection = SSL_new(SslFramework::GetContext()->GetOpenSSLContext());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(chain->LoadIntoConnection(connection), VE_OK);
    EXPECT_NE(SSL_get_certificate(connection), nullptr);
    // The connection holds references of its own.
    chain.reset();
    EXPECT_NE(SSL_get_certificate(connection), nullptr);
    SSL_free(connection);
    StErrorContextInstaller errors;
    ChainPtr empty(new VKeyCertChain());
    // The chain is empty as well, but the missing connection decides the result: the code is the
    // one for TLS not initialized, not the one for an unusable certificate.
    EXPECT_EQ(empty->LoadIntoConnection(nullptr), VE_SRVR_TLS_NOT_INITIALIZED);
}

// The client is held to one DHE cipher, so the handshake can succeed only if the server has DH
// parameters. The cipher authenticates with RSA, hence the RSA key and certificate.
TEST_F(KeyCertChainTest, TheDHParametersOfAChainServeItsDHEConnections) {
    if (!HasDHECiphers())
        GTEST_SKIP() << "this TLS library offers no DHE cipher";
    const TestCertificates& files = *sCertificates;
    const std::string dh = MakeNamedDHParamsPem("ffdhe2048");
    struct Row {
        const char* fName;
        std::string fDH;
        bool fHandshake;
    };
    const Row rows[] = {{"with DH parameters", dh, true}, {"without, no DHE cipher is possible", "", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetRsaServerKeyFile())),
                                                        PemBuffer(File(files.GetRsaServerCertFile())),
                                                        PemBuffer(row.fDH)));
        ASSERT_NE(chain, nullptr);
        StErrorContextInstaller errors(false, true);
        const TlsServerTurn turn = RunTlsServerTurn(chain.get(), files.GetCAFile(), "DHE-RSA-AES128-GCM-SHA256");
        EXPECT_EQ(turn.fClientHandshake, row.fHandshake);
        if (row.fHandshake) {
            EXPECT_EQ(turn.fCipher, "DHE-RSA-AES128-GCM-SHA256");
        }
    }
}

TEST_F(KeyCertChainTest, ACurveNamedBesideTheChainsParametersIsTheOnlyECDHGroupOfWhatUsesTheChain) {
    const TestCertificates& files = *sCertificates;
    const std::string dh = MakeNamedDHParamsPem("ffdhe2048");
    // This is a PEM block of another kind than the DH parameters. The rows append it to the DH
    // text, so one buffer carries both and the chain has to find each by its heading.
    const std::string p384 = "-----BEGIN EC PARAMETERS-----\nBgUrgQQAIg==\n-----END EC PARAMETERS-----\n";
    struct Row {
        const char* fName;
        std::string fDH;
        bool fIntoContext; // the chain becomes the context's default instead of one connection's
        const char* fClientGroups;
        bool fHandshake;
    };
    // The rows that load the context come last: what they load stays for the rest of the test.
    const StFreshTlsContextAtEnd freshContext;
    // The P-256 rows prove the restriction as a pair: without a named curve that client connects,
    // and with P-384 named it does not. The client offering both shows that a shared group is
    // still found among others.
    const Row rows[] = {
        {"P-384 named, a client offering P-256 alone", dh + p384, false, "P-256", false},
        {"P-384 named, a client offering P-384", dh + p384, false, "P-384", true},
        {"P-384 named, a client offering both", dh + p384, false, "P-256:P-384", true},
        {"no curve named, the context's groups stay", dh, false, "P-256", true},
        {"P-384 named, loaded into the context, a client offering P-256 alone", dh + p384, true, "P-256", false},
        {"P-384 named, loaded into the context, a client offering P-384", dh + p384, true, "P-384", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        ChainPtr chain(SslFramework::RetainKeyCertChain(PemBuffer(File(files.GetRsaServerKeyFile())),
                                                        PemBuffer(File(files.GetRsaServerCertFile())),
                                                        PemBuffer(row.fDH)));
        ASSERT_NE(chain, nullptr);
        // Here the chain is loaded into the context, and the turn below receives null in its
        // place. The server then has only the context's material to present, so the result shows
        // what the context took over.
        if (row.fIntoContext) {
            ASSERT_EQ(chain->LoadIntoGlobalContext(), VE_OK);
        }
        StErrorContextInstaller errors(false, true);
        const TlsServerTurn turn = RunTlsServerTurn(row.fIntoContext ? nullptr : chain.get(), files.GetCAFile(),
                                                    "ECDHE-RSA-AES128-GCM-SHA256", row.fClientGroups);
        EXPECT_EQ(turn.fClientHandshake, row.fHandshake);
        EXPECT_EQ(turn.fServerRead, row.fHandshake);
    }
}

TEST_F(KeyCertChainTest, AChainIsReadFromAFolderWithItsOtherPemFilesAsIntermediates) {
    const TestCertificates& files = *sCertificates;
    const std::string key = File(files.GetChainedServerKeyFile());
    const std::string cert = File(files.GetChainedServerCertFile());
    struct Row {
        const char* fName;
        mode_t fKeyMode;
        bool fWithKey;
        bool fWithCert;
        const char* fExtraName;
        std::string fExtra;
        // Kept apart from fLastCode because an error does not always mean a refusal: the row with
        // junk.pem gets its chain and still leaves VE_SRVR_MATERIAL_FILE_MISSING behind.
        bool fMade;
        VError fLastCode;
        int32_t fIntermediates;
    };
    // Key modes 0644 and 0640 are both refused, so one read bit beyond the owner's is enough. The
    // first row spells its extension in capitals and still counts one intermediate, so the case of
    // the extension does not matter.
    const Row rows[] = {
        {"key, certificate, parameters and an intermediate", 0600, true, true, "intermediate.PEM",
         File(files.GetIntermediateCAFile()), true, VE_OK, 1},
        {"a key file that others may read", 0644, true, true, "intermediate.pem", File(files.GetIntermediateCAFile()),
         false, VE_SRVR_PRIVATE_KEY_REJECTED, 0},
        {"a key file that the group may read", 0640, true, true, "intermediate.pem",
         File(files.GetIntermediateCAFile()), false, VE_SRVR_PRIVATE_KEY_REJECTED, 0},
        {"no key file", 0600, false, true, "intermediate.pem", File(files.GetIntermediateCAFile()), false,
         VE_SRVR_MATERIAL_FILE_MISSING, 0},
        {"no certificate file", 0600, true, false, "intermediate.pem", File(files.GetIntermediateCAFile()), false,
         VE_SRVR_MATERIAL_FILE_MISSING, 0},
        {"only a PEM file that holds no certificate", 0600, true, true, "junk.pem", "junk", true,
         VE_SRVR_MATERIAL_FILE_MISSING, 0},
        {"a file of another kind is not read", 0600, true, true, "notes.txt", "junk", true, VE_OK, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        // The folder is built again for every row. Otherwise a PEM file from an earlier row, such
        // as junk.pem, would still be there and be read as an intermediate.
        RemovePosixTree(Posix("chain"));
        MakeFolder("chain", 0700);
        if (row.fWithKey)
            WriteFileWithMode("chain/server-key.pem", key, row.fKeyMode);
        if (row.fWithCert)
            WriteFile("chain/server.pem", cert);
        // This file is a PEM file in the folder too, like the key and certificate. The expected
        // counts of 0 and 1 show that the three files given by name are not tried as
        // intermediates.
        WriteFile("chain/dhparams.pem", MakeNamedDHParamsPem("ffdhe2048"));
        WriteFile(std::string("chain/") + row.fExtraName, row.fExtra);
        VRefPtr<VFolder> folder;
        folder.Adopt(new VFolder(FolderPath("chain")));
        StErrorContextInstaller errors;
        ChainPtr chain(SslFramework::RetainKeyCertChain(*folder, VString("server-key.pem"), VString("server.pem"),
                                                        VString("dhparams.pem")));
        EXPECT_EQ(chain != nullptr, row.fMade);
        EXPECT_EQ(LastCode(), row.fLastCode);
        if (chain) {
            EXPECT_TRUE(chain->HasKeyAndCertificate());
            EXPECT_TRUE(chain->HasDHParams());
            EXPECT_EQ(chain->GetIntermediateCount(), row.fIntermediates);
        }
    }
}

} // namespace
} // namespace corv::test
