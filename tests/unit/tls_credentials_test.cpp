// labels: unit
// The server's certificate: the generated pair (made once, kept privately, remade when unfit), a
// user's pair used as given, the fingerprint and the exported file, and a client that trusts only
// the exported file completing a TLS handshake with it.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tls/pem_files.h"
#include "engine/tls/self_signed.h"
#include "engine/tls/tls_credentials.h"

namespace marrowin::tls {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

std::string independentFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(X509_digest(certificate, EVP_sha256(), digest, &length), 1);
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += pair;
    }
    return text;
}

PkeyPtr newKey() {
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// A certificate for `key` signed by `issuerKey` (itself when `issuer` is null): a CA, or a server
// leaf for localhost.
X509Ptr issue(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    static long serial = 1;
    X509Ptr certificate(X509_new());
    X509* x = certificate.get();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
    X509_set_pubkey(x, key);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    const char* constraints = ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
    for (auto [nid, value] : {std::pair{NID_basic_constraints, constraints},
                              std::pair{NID_subject_alt_name, ca ? nullptr : "DNS:localhost"}}) {
        if (!value) continue;
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(x, issuerKey, EVP_sha256());
    return certificate;
}

class TlsCredentialsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "tls_credentials_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
        setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
        folder_ = scratch_ / "data" / "marrowin" / "tls";
    }
    void TearDown() override {
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(scratch_);
    }

    static TlsCredentials load(const CredentialSource& source = {},
                               std::time_t now = std::time(nullptr)) {
        Outcome<TlsCredentials> result = loadOrMakeCredentials(source, now);
        if (auto* error = std::get_if<TlsError>(&result)) {
            ADD_FAILURE() << error->message;
            return {};
        }
        return std::move(std::get<TlsCredentials>(result));
    }

    static std::string loadError(const CredentialSource& source) {
        Outcome<TlsCredentials> result = loadOrMakeCredentials(source);
        auto* error = std::get_if<TlsError>(&result);
        return error ? error->message : "(loaded)";
    }

    // A user's pair on disk: a leaf for localhost issued by a CA of its own, the leaf first in the
    // certificate file, then the CA.
    CredentialSource writeUserPair() {
        PkeyPtr caKey = newKey();
        caCertificate_ = issue("Test CA", caKey.get(), nullptr, caKey.get(), true);
        userKey_ = newKey();
        userLeaf_ = issue("Test server", userKey_.get(), caCertificate_.get(), caKey.get(), false);
        CredentialSource source{scratch_ / "chain.pem", scratch_ / "server.key"};
        writeFile(source.certificateFile, certificatesPem({userLeaf_.get(), caCertificate_.get()}));
        writeFile(source.keyFile, privateKeyPem(userKey_.get()));
        return source;
    }

    fs::path certFile() const { return folder_ / kGeneratedCertificateFile; }
    fs::path keyFile() const { return folder_ / kGeneratedKeyFile; }

    fs::path scratch_;
    fs::path folder_;
    std::optional<std::string> savedDataHome_;
    X509Ptr caCertificate_;
    X509Ptr userLeaf_;
    PkeyPtr userKey_;
};

TEST_F(TlsCredentialsTest, GeneratedPairIsMadeOnceAndReused) {
    TlsCredentials first = load();
    ASSERT_TRUE(first.certificate && first.key);
    EXPECT_TRUE(first.generated);
    EXPECT_EQ(first.certificateFile, certFile());
    EXPECT_EQ(first.keyFile, keyFile());
    EXPECT_TRUE(first.chain.empty());
    const std::string certText = readFile(certFile());
    const std::string keyText = readFile(keyFile());

    TlsCredentials second = load();
    EXPECT_EQ(second.fingerprint, first.fingerprint);
    EXPECT_EQ(readFile(certFile()), certText);
    EXPECT_EQ(readFile(keyFile()), keyText);
    EXPECT_EQ(X509_check_private_key(second.certificate.get(), second.key.get()), 1);
}

TEST_F(TlsCredentialsTest, GeneratedKeyIsKeptPrivately) {
    fs::create_directories(folder_);
    chmod(folder_.c_str(), 0755);
    load();
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    // Nothing but the pair is left behind (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cert.pem", "key.pem"}));
}

TEST_F(TlsCredentialsTest, GeneratedPairIsRemadeWhenUnfit) {
    const std::time_t now = std::time(nullptr);
    const long day = 24 * 60 * 60;
    auto keepPairMadeAt = [&](std::time_t made) {
        auto pair = std::get<SelfSignedPair>(makeSelfSignedPair("", made));
        writeFile(certFile(), certificatesPem({pair.certificate.get()}));
        writeFile(keyFile(), privateKeyPem(pair.key.get()));
    };
    // A kept pair whose certificate ends `secondsLeft` from now.
    auto keepPairEnding = [&](long secondsLeft) {
        keepPairMadeAt(now - kValidityDays * day + secondsLeft);
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool remade;
    };
    std::vector<Case> cases = {
        {"certificate deleted", [&] { fs::remove(certFile()); }, true},
        {"key deleted", [&] { fs::remove(keyFile()); }, true},
        {"key is garbage", [&] { writeFile(keyFile(), "garbage\n"); }, true},
        {"certificate is garbage",
         [&] { writeFile(certFile(), "-----BEGIN CERTIFICATE-----\nAAA"); }, true},
        {"key of another pair", [&] { writeFile(keyFile(), privateKeyPem(newKey().get())); }, true},
        {"expired", [&] { keepPairEnding(-day); }, true},
        {"expiring within a day", [&] { keepPairEnding(day / 2); }, true},
        {"two days left", [&] { keepPairEnding(2 * day); }, false},
        {"not yet valid (clock set back)", [&] { keepPairMadeAt(now + 2 * day); }, true},
    };
    // Permissions do not stop root from reading.
    if (geteuid() != 0)
        cases.push_back({"key unreadable", [&] { chmod(keyFile().c_str(), 0); }, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(CredentialSource{}, now);
        c.spoil();
        const std::string before = readFile(certFile());
        TlsCredentials after = load(CredentialSource{}, now);
        ASSERT_TRUE(after.certificate);
        EXPECT_EQ(readFile(certFile()) != before, c.remade);
        // What was returned is what was kept, and it is a matching pair.
        auto kept = readCertificates(certFile());
        ASSERT_TRUE(std::holds_alternative<std::vector<X509Ptr>>(kept));
        EXPECT_EQ(independentFingerprint(std::get<0>(kept).front().get()), after.fingerprint);
        EXPECT_EQ(X509_check_private_key(after.certificate.get(), after.key.get()), 1);
        EXPECT_EQ(modeOf(keyFile()), 0600u);
    }
}

TEST_F(TlsCredentialsTest, GeneratedCertificateIsALeafForTheLocalNames) {
    TlsCredentials credentials = load();
    X509* certificate = credentials.certificate.get();
    ASSERT_TRUE(certificate);
    for (const char* host : {"localhost", "kestrevane.localhost"}) {
        EXPECT_EQ(X509_check_host(certificate, host, 0, 0, nullptr), 1) << host;
    }
    for (const char* address : {"127.0.0.1", "::1"}) {
        EXPECT_EQ(X509_check_ip_asc(certificate, address, 0), 1) << address;
    }
    EXPECT_EQ(X509_check_host(certificate, "example.com", 0, 0, nullptr), 0);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (const std::string& name : selfSignedDnsNames(host)) {
        EXPECT_EQ(X509_check_host(certificate, name.c_str(), 0, 0, nullptr), 1) << name;
    }

    EXPECT_EQ(X509_check_ca(certificate), 0);
    EXPECT_NE(X509_get_extended_key_usage(certificate) & XKU_SSL_SERVER, 0u);
    EXPECT_NE(X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE, 0u);
    EXPECT_NE(X509_get0_subject_key_id(certificate), nullptr);
    EXPECT_EQ(X509_self_signed(certificate, 1), 1);
    EXPECT_TRUE(EVP_PKEY_is_a(credentials.key.get(), "EC"));
    EXPECT_EQ(EVP_PKEY_get_bits(credentials.key.get()), 256);

    char commonName[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, commonName,
                              sizeof commonName);
    EXPECT_STREQ(commonName, kSelfSignedCommonName);

    // About ten years from about now.
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate),
                   X509_get0_notAfter(certificate));
    EXPECT_EQ(days, kValidityDays + 1);
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(certificate)), 0);
}

TEST(SelfSignedNames, HostNameIsAddedOnlyWhenItIsAUsableNewDnsName) {
    const std::vector<std::string> fixed{"localhost", "kestrevane.localhost"};
    struct Case {
        const char* host;
        const char* added;  // nullptr: nothing added
    } cases[] = {
        {"", nullptr},
        {"localhost", nullptr},
        {"LocalHost", nullptr},
        {"kestrevane.localhost", nullptr},
        {"MailBox-7", "mailbox-7"},
        {"box.example.org", "box.example.org"},
        {"bad_name", nullptr},
        {"two..dots", nullptr},
        {"trailing.", nullptr},
        {"space name", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = fixed;
        if (c.added) expected.push_back(c.added);
        EXPECT_EQ(selfSignedDnsNames(c.host), expected) << c.host;
    }
}

TEST(SelfSignedSerials, DifferBetweenCertificates) {
    auto a = std::get<SelfSignedPair>(makeSelfSignedPair("", std::time(nullptr)));
    auto b = std::get<SelfSignedPair>(makeSelfSignedPair("", std::time(nullptr)));
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.certificate.get()),
                               X509_get0_serialNumber(b.certificate.get())),
              0);
}

TEST_F(TlsCredentialsTest, UserPairIsUsedAsGiven) {
    const CredentialSource source = writeUserPair();
    const std::string certText = readFile(source.certificateFile);
    const std::string keyText = readFile(source.keyFile);

    TlsCredentials credentials = load(source);
    ASSERT_TRUE(credentials.certificate);
    EXPECT_FALSE(credentials.generated);
    EXPECT_EQ(X509_cmp(credentials.certificate.get(), userLeaf_.get()), 0);
    ASSERT_EQ(credentials.chain.size(), 1u);
    EXPECT_EQ(X509_cmp(credentials.chain[0].get(), caCertificate_.get()), 0);
    EXPECT_EQ(EVP_PKEY_eq(credentials.key.get(), userKey_.get()), 1);
    EXPECT_EQ(credentials.fingerprint, independentFingerprint(userLeaf_.get()));
    EXPECT_EQ(credentials.certificateFile, source.certificateFile);
    EXPECT_EQ(credentials.keyFile, source.keyFile);

    EXPECT_EQ(readFile(source.certificateFile), certText);
    EXPECT_EQ(readFile(source.keyFile), keyText);
    EXPECT_FALSE(fs::exists(folder_)) << "a user pair makes nothing";
}

TEST_F(TlsCredentialsTest, UserPairFaultsAreNamedAndNeverFallBack) {
    const CredentialSource good = writeUserPair();
    const fs::path missing = scratch_ / "missing.pem";
    const fs::path text = scratch_ / "notes.txt";
    writeFile(text, "just some text\n");
    const fs::path otherKey = scratch_ / "other.key";
    writeFile(otherKey, privateKeyPem(newKey().get()));
    const fs::path keyOnly = scratch_ / "key-in-cert-file.pem";
    writeFile(keyOnly, privateKeyPem(userKey_.get()));
    const fs::path encrypted = scratch_ / "encrypted.key";
    {
        BioPtr bio(BIO_new_file(encrypted.c_str(), "w"));
        char phrase[] = "secret";
        PEM_write_bio_PrivateKey(bio.get(), userKey_.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                 phrase);
    }
    const fs::path damaged = scratch_ / "damaged.pem";
    writeFile(damaged, readFile(good.certificateFile) +
                           "-----BEGIN CERTIFICATE-----\n!!\n"
                           "-----END CERTIFICATE-----\n");

    struct Case {
        const char* name;
        CredentialSource source;
        fs::path named;  // the file the message must name
        const char* says;
    } cases[] = {
        {"missing certificate", {missing, good.keyFile}, missing, "No such file"},
        {"missing key", {good.certificateFile, missing}, missing, "No such file"},
        {"certificate not PEM", {text, good.keyFile}, text, "no PEM certificate"},
        {"only a key in the certificate file",
         {keyOnly, good.keyFile},
         keyOnly,
         "no PEM certificate"},
        {"damaged third certificate", {damaged, good.keyFile}, damaged, "certificate 3"},
        {"key not PEM", {good.certificateFile, text}, text, "no PEM private key"},
        {"key of another certificate",
         {good.certificateFile, otherKey},
         otherKey,
         "does not belong"},
        {"encrypted key", {good.certificateFile, encrypted}, encrypted, "encrypted"},
        {"certificate without key",
         {good.certificateFile, {}},
         good.certificateFile,
         "no key file"},
        {"key without certificate", {{}, good.keyFile}, good.keyFile, "no certificate file"},
        {"folder as certificate", {scratch_, good.keyFile}, scratch_, "directory"},
    };
    for (const Case& c : cases) {
        const std::string message = loadError(c.source);
        EXPECT_NE(message.find(c.named.string()), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_FALSE(fs::exists(folder_)) << "an unusable user pair never falls back";
    EXPECT_EQ(ERR_peek_error(), 0u) << "no OpenSSL errors left queued";
}

TEST_F(TlsCredentialsTest, UnwritableDataFolderIsAnErrorNamingIt) {
    writeFile(scratch_ / "data", "a file where the folder should be");
    const std::string message = loadError({});
    EXPECT_NE(message.find((scratch_ / "data").string()), std::string::npos) << message;
}

TEST_F(TlsCredentialsTest, FingerprintIsColonSeparatedUpperCaseSha256) {
    TlsCredentials credentials = load();
    EXPECT_TRUE(
        std::regex_match(credentials.fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
        << credentials.fingerprint;
    EXPECT_EQ(credentials.fingerprint, independentFingerprint(credentials.certificate.get()));
}

TEST_F(TlsCredentialsTest, ExportWritesTheCertificatesAsPem) {
    const fs::path exported = scratch_ / "trust-me.pem";
    for (bool user : {false, true}) {
        SCOPED_TRACE(user ? "user pair" : "generated pair");
        TlsCredentials credentials = load(user ? writeUserPair() : CredentialSource{});
        ASSERT_EQ(exportCertificate(credentials, exported), std::nullopt);
        auto read = readCertificates(exported);
        ASSERT_TRUE(std::holds_alternative<std::vector<X509Ptr>>(read));
        const auto& certificates = std::get<std::vector<X509Ptr>>(read);
        ASSERT_EQ(certificates.size(), user ? 2u : 1u);
        EXPECT_EQ(independentFingerprint(certificates[0].get()), credentials.fingerprint);
        EXPECT_EQ(readFile(exported).find("PRIVATE KEY"), std::string::npos);
        EXPECT_EQ(modeOf(exported), 0644u);
    }
    const auto error = exportCertificate(load(), scratch_ / "no-such-folder" / "cert.pem");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message.find("no-such-folder/cert.pem"), std::string::npos) << error->message;
}

// A server holding the generated credentials and a client that trusts only the exported file, as
// `curl --cacert` or Python's ssl with a cafile do (X509_STRICT as Python 3.13 sets it), talking
// through an in-memory pipe. Returns the client's verification result, or -1 when the handshake
// failed for another reason.
long clientVerdict(const TlsCredentials& credentials, const fs::path& trusted, const char* host,
                   bool address, int maxVersion) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> serverContext(
        SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> clientContext(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_use_certificate(serverContext.get(), credentials.certificate.get());
    SSL_CTX_use_PrivateKey(serverContext.get(), credentials.key.get());
    SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_max_proto_version(clientContext.get(), maxVersion);
    EXPECT_EQ(SSL_CTX_load_verify_locations(clientContext.get(), trusted.c_str(), nullptr), 1);
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(clientContext.get()), X509_V_FLAG_X509_STRICT);

    std::unique_ptr<SSL, decltype(&SSL_free)> server(SSL_new(serverContext.get()), SSL_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> client(SSL_new(clientContext.get()), SSL_free);
    if (address) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(client.get()), host);
    } else {
        SSL_set1_host(client.get(), host);
        SSL_set_tlsext_host_name(client.get(), host);
    }
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    SSL_set_bio(client.get(), clientEnd, clientEnd);
    SSL_set_bio(server.get(), serverEnd, serverEnd);
    SSL_set_connect_state(client.get());
    SSL_set_accept_state(server.get());

    bool done = false;
    for (int turn = 0; turn < 50 && !done; ++turn) {
        const int clientStep = SSL_do_handshake(client.get());
        const int serverStep = SSL_do_handshake(server.get());
        done = clientStep == 1 && serverStep == 1;
        const int clientError = SSL_get_error(client.get(), clientStep);
        if (clientStep != 1 && clientError != SSL_ERROR_WANT_READ &&
            clientError != SSL_ERROR_WANT_WRITE) {
            break;
        }
    }
    const long verdict = SSL_get_verify_result(client.get());
    ERR_clear_error();
    return done || verdict != X509_V_OK ? verdict : -1;
}

TEST_F(TlsCredentialsTest, ClientTrustingTheExportedFileAcceptsTheServer) {
    TlsCredentials credentials = load();
    const fs::path exported = scratch_ / "marrowin.pem";
    ASSERT_EQ(exportCertificate(credentials, exported), std::nullopt);
    struct Case {
        const char* host;
        bool address;
        int maxVersion;
        long verdict;
    } cases[] = {
        {"localhost", false, TLS1_3_VERSION, X509_V_OK},
        {"localhost", false, TLS1_2_VERSION, X509_V_OK},
        {"kestrevane.localhost", false, TLS1_3_VERSION, X509_V_OK},
        {"127.0.0.1", true, TLS1_3_VERSION, X509_V_OK},
        {"::1", true, TLS1_2_VERSION, X509_V_OK},
        {"mail.example.com", false, TLS1_3_VERSION, X509_V_ERR_HOSTNAME_MISMATCH},
        {"192.0.2.1", true, TLS1_3_VERSION, X509_V_ERR_IP_ADDRESS_MISMATCH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clientVerdict(credentials, exported, c.host, c.address, c.maxVersion), c.verdict)
            << c.host << " TLS max " << std::hex << c.maxVersion;
    }

    // Trusting some other certificate instead must fail, or the cases above prove nothing.
    const fs::path stranger = scratch_ / "stranger.pem";
    auto other = std::get<SelfSignedPair>(makeSelfSignedPair("", std::time(nullptr)));
    writeFile(stranger, certificatesPem({other.certificate.get()}));
    EXPECT_NE(clientVerdict(credentials, stranger, "localhost", false, TLS1_3_VERSION), X509_V_OK);
}

}  // namespace
}  // namespace marrowin::tls
