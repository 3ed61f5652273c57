#include "engine/tls/self_signed.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace marrowin::tls {

namespace {

constexpr std::string_view kMailDomain = "kestrevane.localhost";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Letters, digits and hyphens in dot-separated labels (RFC 1123, 2.1); anything else could not be
// put in a dNSName, and a client would never match it anyway.
bool dnsName(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') {
        return false;
    }
    size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (++label > 63) return false;
    }
    return true;
}

// 128 random bits: RFC 5280 (4.1.2.2) asks for a positive number of at most 20 octets, and a
// random one keeps two certificates made on one machine from sharing issuer and serial.
bool setRandomSerial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    std::unique_ptr<BIGNUM, OpenSslFree<BN_free>> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!number) return false;
    if (BN_is_zero(number.get())) BN_one(number.get());
    return BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool setValidity(X509* certificate, std::time_t now) {
    return X509_time_adj_ex(X509_getm_notBefore(certificate), 0, -kBackdateSeconds, &now) &&
           X509_time_adj_ex(X509_getm_notAfter(certificate), kValidityDays, 0, &now);
}

bool setNames(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    const auto* commonName = reinterpret_cast<const unsigned char*>(kSelfSignedCommonName);
    return X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8, commonName, -1, -1,
                                      0) == 1 &&
           X509_set_issuer_name(certificate, subject) == 1;
}

bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool addName(GENERAL_NAMES* names, int type, const std::string& value) {
    GENERAL_NAME* name = a2i_GENERAL_NAME(nullptr, nullptr, nullptr, type, value.c_str(), 0);
    if (name == nullptr) return false;
    if (sk_GENERAL_NAME_push(names, name) == 0) {
        GENERAL_NAME_free(name);
        return false;
    }
    return true;
}

// Clients match the host they dialled against these and ignore the common name (RFC 6125, 6.4.4).
bool addSubjectAltNames(X509* certificate, std::string_view hostName) {
    std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES_free>> names(
        sk_GENERAL_NAME_new_null());
    if (!names) return false;
    for (const std::string& dns : selfSignedDnsNames(hostName)) {
        if (!addName(names.get(), GEN_DNS, dns)) return false;
    }
    for (const char* address : {"127.0.0.1", "::1"}) {
        if (!addName(names.get(), GEN_IPADD, address)) return false;
    }
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0,
                             X509V3_ADD_DEFAULT) == 1;
}

// A leaf, not a CA. A client that is given this file as its trust store uses it as a trust anchor
// by its name and key alone (RFC 5280, 6.1.1 (d)), so CA:TRUE is not needed, and without it the key
// cannot vouch for other certificates to anyone who trusts this one. keyCertSign would need CA:TRUE
// (RFC 5280, 4.2.1.3), and ECDSA in TLS only signs (digitalSignature).
bool addExtensions(X509* certificate, std::string_view hostName) {
    return addExtension(certificate, NID_basic_constraints, "critical,CA:FALSE") &&
           addExtension(certificate, NID_key_usage, "critical,digitalSignature") &&
           addExtension(certificate, NID_ext_key_usage, "serverAuth") &&
           addExtension(certificate, NID_subject_key_identifier, "hash") &&
           addExtension(certificate, NID_authority_key_identifier, "keyid:always") &&
           addSubjectAltNames(certificate, hostName);
}

Outcome<X509Ptr> signedCertificate(EVP_PKEY* key, std::string_view hostName, std::time_t now) {
    X509Ptr certificate(X509_new());
    const bool made = certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
                      setRandomSerial(certificate.get()) && setValidity(certificate.get(), now) &&
                      setNames(certificate.get()) && X509_set_pubkey(certificate.get(), key) == 1 &&
                      addExtensions(certificate.get(), hostName) &&
                      X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    ERR_clear_error();
    if (!made) return TlsError{"cannot make the self-signed certificate (OpenSSL refused)"};
    return certificate;
}

}  // namespace

std::vector<std::string> selfSignedDnsNames(std::string_view hostName) {
    std::vector<std::string> names{"localhost", std::string(kMailDomain)};
    const std::string host = lowerCase(hostName);
    if (dnsName(host) && std::find(names.begin(), names.end(), host) == names.end()) {
        names.push_back(host);
    }
    return names;
}

Outcome<SelfSignedPair> makeSelfSignedPair(std::string_view hostName, std::time_t now) {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        ERR_clear_error();
        return TlsError{"cannot make an ECDSA P-256 key (OpenSSL refused)"};
    }
    Outcome<X509Ptr> certificate = signedCertificate(key.get(), hostName, now);
    if (auto* error = std::get_if<TlsError>(&certificate)) return *error;
    return SelfSignedPair{std::move(std::get<X509Ptr>(certificate)), std::move(key)};
}

}  // namespace marrowin::tls
