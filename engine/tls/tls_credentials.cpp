#include "engine/tls/tls_credentials.h"

#include <openssl/err.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "engine/tls/pem_files.h"
#include "engine/tls/self_signed.h"

namespace marrowin::tls {

namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The folder that holds the key is the owner's alone; its parents are ordinary data folders.
std::optional<TlsError> prepareFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return TlsError{folder.string() + ": " + std::strerror(errno)};
    }
    if (chmod(folder.c_str(), 0700) != 0) {
        return TlsError{folder.string() + ": " + std::strerror(errno)};
    }
    return std::nullopt;
}

bool matchingPair(X509* certificate, EVP_PKEY* key) {
    const bool matching = X509_check_private_key(certificate, key) == 1;
    ERR_clear_error();
    return matching;
}

// Valid now and still valid `kRenewalMarginSeconds` from now.
bool validThroughMargin(X509* certificate, std::time_t now) {
    std::time_t later = now + kRenewalMarginSeconds;
    return X509_cmp_time(X509_get0_notBefore(certificate), &now) < 0 &&
           X509_cmp_time(X509_get0_notAfter(certificate), &later) > 0;
}

TlsCredentials assemble(std::vector<X509Ptr> certificates, PkeyPtr key,
                        const CredentialSource& files, bool generated) {
    TlsCredentials credentials;
    credentials.certificate = std::move(certificates.front());
    for (size_t i = 1; i < certificates.size(); ++i) {
        credentials.chain.push_back(std::move(certificates[i]));
    }
    credentials.key = std::move(key);
    credentials.fingerprint = sha256Fingerprint(credentials.certificate.get());
    credentials.certificateFile = files.certificateFile;
    credentials.keyFile = files.keyFile;
    credentials.generated = generated;
    return credentials;
}

Outcome<TlsCredentials> loadUserPair(const CredentialSource& source) {
    if (source.keyFile.empty()) {
        return TlsError{source.certificateFile.string() + ": no key file given for it"};
    }
    if (source.certificateFile.empty()) {
        return TlsError{source.keyFile.string() + ": no certificate file given for it"};
    }
    Outcome<std::vector<X509Ptr>> certificates = readCertificates(source.certificateFile);
    if (auto* error = std::get_if<TlsError>(&certificates)) return *error;
    Outcome<PkeyPtr> key = readPrivateKey(source.keyFile);
    if (auto* error = std::get_if<TlsError>(&key)) return *error;
    auto& chain = std::get<std::vector<X509Ptr>>(certificates);
    if (!matchingPair(chain.front().get(), std::get<PkeyPtr>(key).get())) {
        return TlsError{source.keyFile.string() +
                        ": the key does not belong to the certificate in " +
                        source.certificateFile.string()};
    }
    return assemble(std::move(chain), std::move(std::get<PkeyPtr>(key)), source, false);
}

CredentialSource generatedFiles(const std::filesystem::path& folder) {
    return {folder / kGeneratedCertificateFile, folder / kGeneratedKeyFile};
}

// The kept pair when it is still fit to use; any fault (missing, unreadable, damaged, another
// key, expiring) means it is made anew, since nobody but this layer writes these files.
std::optional<TlsCredentials> reuseGenerated(const CredentialSource& files, std::time_t now) {
    Outcome<std::vector<X509Ptr>> certificates = readCertificates(files.certificateFile);
    Outcome<PkeyPtr> key = readPrivateKey(files.keyFile);
    if (!std::holds_alternative<std::vector<X509Ptr>>(certificates) ||
        !std::holds_alternative<PkeyPtr>(key)) {
        return std::nullopt;
    }
    auto& chain = std::get<std::vector<X509Ptr>>(certificates);
    X509* leaf = chain.front().get();
    if (!matchingPair(leaf, std::get<PkeyPtr>(key).get()) || !validThroughMargin(leaf, now)) {
        return std::nullopt;
    }
    chain.resize(1);
    return assemble(std::move(chain), std::move(std::get<PkeyPtr>(key)), files, true);
}

// The key goes first: a crash between the two renames leaves a pair that does not match, which the
// next start replaces.
Outcome<TlsCredentials> makeGenerated(const CredentialSource& files, std::time_t now) {
    Outcome<SelfSignedPair> made = makeSelfSignedPair(hostName(), now);
    if (auto* error = std::get_if<TlsError>(&made)) return *error;
    SelfSignedPair& pair = std::get<SelfSignedPair>(made);
    if (auto error = writeFileAtomically(files.keyFile, privateKeyPem(pair.key.get()), 0600)) {
        return *error;
    }
    if (auto error = writeFileAtomically(files.certificateFile,
                                         certificatesPem({pair.certificate.get()}), 0644)) {
        return *error;
    }
    std::vector<X509Ptr> certificates;
    certificates.push_back(std::move(pair.certificate));
    return assemble(std::move(certificates), std::move(pair.key), files, true);
}

Outcome<TlsCredentials> loadOrMakeGenerated(std::time_t now) {
    const std::filesystem::path folder = generatedCredentialFolder();
    if (folder.empty()) {
        return TlsError{"no folder for the generated certificate: HOME is not set"};
    }
    if (auto error = prepareFolder(folder)) return *error;
    const CredentialSource files = generatedFiles(folder);
    if (std::optional<TlsCredentials> kept = reuseGenerated(files, now)) return std::move(*kept);
    return makeGenerated(files, now);
}

}  // namespace

Outcome<TlsCredentials> loadOrMakeCredentials(const CredentialSource& source, std::time_t now) {
    if (source.userPair()) return loadUserPair(source);
    return loadOrMakeGenerated(now);
}

std::filesystem::path generatedCredentialFolder() {
    // A relative XDG_DATA_HOME is not a data folder: the XDG base-directory rules ignore it.
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (std::filesystem::path home = homeFolder(); !home.empty()) {
        data = home / ".local" / "share";
    } else {
        return {};
    }
    return data / "marrowin" / "tls";
}

std::string sha256Fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::optional<TlsError> exportCertificate(const TlsCredentials& credentials,
                                          const std::filesystem::path& file) {
    std::vector<X509*> certificates{credentials.certificate.get()};
    for (const X509Ptr& certificate : credentials.chain) certificates.push_back(certificate.get());
    const std::string pem = certificatesPem(certificates);
    if (pem.empty()) return TlsError{file.string() + ": cannot encode the certificate as PEM"};
    return writeFileAtomically(file, pem, 0644);
}

}  // namespace marrowin::tls
