#include "engine/tls/pem_files.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marrowin::tls {

namespace {

// A PEM file of a certificate chain and its key is a few kilobytes; this keeps a wrong path
// (a disk image, /dev/zero) from being read whole.
constexpr size_t kLargestPemFile = 1 << 20;

TlsError fileError(const std::filesystem::path& file, std::string_view what) {
    return {file.string() + ": " + std::string(what)};
}

TlsError systemError(const std::filesystem::path& file, int error) {
    return fileError(file, std::strerror(error));
}

Outcome<std::string> readWholeFile(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError(file, errno);
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const int error = errno;
            close(fd);
            return systemError(file, error);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > kLargestPemFile) {
            close(fd);
            return fileError(file, "too large to be a PEM file");
        }
    }
    close(fd);
    return text;
}

BioPtr memoryReader(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// True when the last OpenSSL error only says that no further PEM block follows.
bool endOfPemData() {
    const unsigned long error = ERR_peek_last_error();
    return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

// A server starts unattended, so a key with a pass phrase is an error, not a terminal prompt.
int refusePassPhrase(char*, int, int, void*) {
    return -1;
}

std::string drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace

Outcome<std::vector<X509Ptr>> readCertificates(const std::filesystem::path& file) {
    Outcome<std::string> text = readWholeFile(file);
    if (auto* error = std::get_if<TlsError>(&text)) return *error;
    BioPtr bio = memoryReader(std::get<std::string>(text));
    ERR_clear_error();
    std::vector<X509Ptr> certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    const bool clean = endOfPemData();
    ERR_clear_error();
    if (!clean) {
        return fileError(file, "certificate " + std::to_string(certificates.size() + 1) +
                                   " in it is damaged (not valid PEM)");
    }
    if (certificates.empty()) return fileError(file, "no PEM certificate in it");
    return certificates;
}

Outcome<PkeyPtr> readPrivateKey(const std::filesystem::path& file) {
    Outcome<std::string> text = readWholeFile(file);
    if (auto* error = std::get_if<TlsError>(&text)) return *error;
    const std::string& pem = std::get<std::string>(text);
    BioPtr bio = memoryReader(pem);
    ERR_clear_error();
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassPhrase, nullptr));
    ERR_clear_error();
    if (key) return key;
    if (pem.find("ENCRYPTED") != std::string::npos) {
        return fileError(file, "the private key is encrypted; give it without a pass phrase");
    }
    return fileError(file, "no PEM private key in it");
}

std::string certificatesPem(const std::vector<X509*>& certificates) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    for (X509* certificate : certificates) {
        if (PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
    }
    return drain(bio.get());
}

std::string privateKeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    return drain(bio.get());
}

std::optional<TlsError> writeFileAtomically(const std::filesystem::path& file,
                                            std::string_view text, mode_t mode) {
    std::string temporary = file.string() + ".XXXXXX";
    // mkstemp makes the file 0600, so a key is never readable by others, not even briefly.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemError(file, errno);
    size_t written = 0;
    int error = 0;
    while (written < text.size() && error == 0) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) error = errno;
        if (count > 0) written += static_cast<size_t>(count);
    }
    if (error == 0 && fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error == 0) return std::nullopt;
    unlink(temporary.c_str());
    return systemError(file, error);
}

}  // namespace marrowin::tls
