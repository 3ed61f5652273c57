// The server's certificate and key for TLS: either a pair the user names, or one this layer makes
// on first use and keeps in the user's data folder. The later TLS transport builds its contexts
// from a TlsCredentials.
//
// Loading happens once, at server start, on the calling thread; it reads and may write files and
// holds no lock. The result is not changed afterwards, so threads may read it (and hand its X509
// and EVP_PKEY to OpenSSL, which counts references) without locking.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/tls/openssl_handles.h"
#include "engine/tls/tls_error.h"

namespace marrowin::tls {

// Both empty: the generated pair. Otherwise both name PEM files, used as they are and never
// written; the certificate file holds the leaf first, then any intermediates.
struct CredentialSource {
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;

    bool userPair() const { return !certificateFile.empty() || !keyFile.empty(); }
};

struct TlsCredentials {
    X509Ptr certificate;         // the leaf
    std::vector<X509Ptr> chain;  // what follows the leaf in a user's file; empty when generated
    PkeyPtr key;
    std::string fingerprint;  // SHA-256 of the leaf, "AB:CD:..."
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
    bool generated = false;
};

// The file names of the generated pair inside its folder.
inline constexpr const char* kGeneratedCertificateFile = "cert.pem";
inline constexpr const char* kGeneratedKeyFile = "key.pem";
// A generated certificate this close to its end is replaced rather than reused.
inline constexpr long kRenewalMarginSeconds = 24 * 60 * 60;

// The user's pair, or the generated one: reused while it is a readable, matching pair that is
// valid for at least another day, made anew otherwise. `now` is for tests.
Outcome<TlsCredentials> loadOrMakeCredentials(const CredentialSource& source,
                                              std::time_t now = std::time(nullptr));

// $XDG_DATA_HOME/marrowin/tls, or ~/.local/share/marrowin/tls; empty when there is no home.
std::filesystem::path generatedCredentialFolder();

// The usual way certificates are shown for pinning: upper-case hex pairs joined by colons.
std::string sha256Fingerprint(X509* certificate);

// Writes the leaf and its chain as PEM to the named file, for a client to trust.
std::optional<TlsError> exportCertificate(const TlsCredentials& credentials,
                                          const std::filesystem::path& file);

}  // namespace marrowin::tls
