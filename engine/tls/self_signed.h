// The certificate Marrowin makes for itself so that TLS works without any setup: a self-signed
// server certificate for the names a client on this machine uses to reach the servers.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tls/openssl_handles.h"
#include "engine/tls/tls_error.h"

namespace marrowin::tls {

inline constexpr const char* kSelfSignedCommonName = "Marrowin test certificate";
// Made valid from a day before `now`, so that a client whose clock runs behind accepts it.
inline constexpr long kBackdateSeconds = 24 * 60 * 60;
inline constexpr int kValidityDays = 3652;  // ten years

struct SelfSignedPair {
    X509Ptr certificate;
    PkeyPtr key;
};

// The DNS names it covers: localhost, the servers' mail domain and the host name when that is a
// usable DNS name of its own. (127.0.0.1 and ::1 are added as IP addresses.)
std::vector<std::string> selfSignedDnsNames(std::string_view hostName);

// An ECDSA P-256 key and a certificate for it, signed by itself with SHA-256.
Outcome<SelfSignedPair> makeSelfSignedPair(std::string_view hostName, std::time_t now);

}  // namespace marrowin::tls
