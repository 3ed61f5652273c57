// The PEM files of a certificate (chain) and its key: reading them with errors that name the
// file, and writing them so that a reader never sees half a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tls/openssl_handles.h"
#include "engine/tls/tls_error.h"

namespace marrowin::tls {

// Every certificate in the file in order (the leaf first); at least one.
Outcome<std::vector<X509Ptr>> readCertificates(const std::filesystem::path& file);
// The first private key in the file; an encrypted key is refused, never prompted for.
Outcome<PkeyPtr> readPrivateKey(const std::filesystem::path& file);

std::string certificatesPem(const std::vector<X509*>& certificates);
std::string privateKeyPem(EVP_PKEY* key);

// Writes a temporary file beside the target with the given mode, then renames it over the target.
std::optional<TlsError> writeFileAtomically(const std::filesystem::path& file,
                                            std::string_view text, mode_t mode);

}  // namespace marrowin::tls
