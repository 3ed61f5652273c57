#include "engine/sasl/sasl.h"

#include <algorithm>

#include "Libraly/base64.h"
#include "Libraly/hmac_md5.h"
#include "Libraly/identifiers.h"
#include "Libraly/md5.h"

namespace marrowin {

namespace {

std::string_view untilNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string_view withoutLineEnd(std::string_view line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

}  // namespace

std::string decodeResponseText(std::string_view line) {
    const std::string decoded = libraly::base64Decode(line);
    return std::string(untilNul(decoded));
}

ResponseCheck checkClientResponse(std::string_view line) {
    std::string_view text = line;
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    if (text == "*") return ResponseCheck::Canceled;
    if (text == "=" || libraly::isBase64(text)) return ResponseCheck::Base64;
    return ResponseCheck::NotBase64;
}

std::optional<PlainCredentials> decodePlainResponse(std::string_view line) {
    const std::string decoded = decodeResponseExactly(line);
    const std::string_view bytes = decoded;
    if (std::count(bytes.begin(), bytes.end(), '\0') != 2) return std::nullopt;
    const size_t firstNul = bytes.find('\0');
    const size_t secondNul = bytes.find('\0', firstNul + 1);
    PlainCredentials credentials;
    credentials.authorizationId = std::string(bytes.substr(0, firstNul));
    credentials.userName = std::string(bytes.substr(firstNul + 1, secondNul - firstNul - 1));
    credentials.password = std::string(bytes.substr(secondNul + 1));
    return credentials;
}

std::string decodeResponseExactly(std::string_view line) {
    const std::string_view text = withoutLineEnd(line);
    size_t significant = text.size();
    while (significant > 0 && text[significant - 1] == '=') --significant;
    std::string bytes = libraly::base64Decode(text);
    // Every 4 characters carry 3 bytes; padding and a short final group carry none beyond that.
    bytes.resize(std::min(bytes.size(), significant * 3 / 4));
    return bytes;
}

std::string makeCramChallenge(uint32_t seed) {
    return libraly::makeMessageId(seed, "kestrevane");
}

std::string cramUserName(std::string_view line) {
    const std::string text = decodeResponseText(line);
    return text.substr(0, text.find(' '));
}

bool verifyCramMd5(const CramMd5Exchange& exchange, std::string_view responseLine) {
    libraly::CMD5 md5;
    libraly::hmacMd5(md5, exchange.challenge.data(), exchange.challenge.size(),
                     exchange.storedPassword.data(), exchange.storedPassword.size());
    const std::string expected = exchange.userName + " " + md5.hexDigest();
    return decodeResponseExactly(responseLine) == expected;
}

}  // namespace marrowin
