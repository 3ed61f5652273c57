// The SASL pieces both protocols' AUTH commands share (SMTP: RFC 4954, POP3: RFC 5034): checking
// and decoding a client's response line, PLAIN (RFC 4616) and CRAM-MD5 (RFC 2195). Pure
// functions over texts of any length, callable without a session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrowin {

// A client response decoded as a text: the base64 of the whole line (line end included, which
// decodes as zero bits) up to the first NUL.
std::string decodeResponseText(std::string_view line);

// How a client's response line (continuation or initial response) stands before it is decoded:
// "*" cancels the exchange, and anything but base64 cannot be decoded. A lone "=" is the empty
// initial response. One line end at the end is not part of the response.
enum class ResponseCheck { Base64, Canceled, NotBase64 };
ResponseCheck checkClientResponse(std::string_view line);

struct PlainCredentials {
    std::string authorizationId;
    std::string userName;
    std::string password;
};

// Splits a PLAIN response (base64, as on the line) into its three parts. None unless the decoded
// bytes hold exactly two NULs (RFC 4616, 2: authzid NUL authcid NUL passwd).
std::optional<PlainCredentials> decodePlainResponse(std::string_view line);

// A response line decoded strictly: the line end is dropped and padding gives no bytes, so the
// result is exactly what the client encoded (characters outside the alphabet still count as
// zero bits, which no correct answer contains).
std::string decodeResponseExactly(std::string_view line);

// The CRAM-MD5 challenge: a message id for the seed in the domain "kestrevane".
std::string makeCramChallenge(uint32_t seed);

// The CRAM-MD5 user name: the decoded response up to its first space.
std::string cramUserName(std::string_view line);

struct CramMd5Exchange {
    std::string userName;
    std::string storedPassword;
    std::string challenge;
};

// True if the response line decodes to exactly "user hexdigest", the digest being the HMAC-MD5
// of the challenge under the stored password in lower-case hex.
bool verifyCramMd5(const CramMd5Exchange& exchange, std::string_view responseLine);

}  // namespace marrowin
