// The AUTH decoders and comparisons: whatever a client sends decodes without harm, and responses
// built the way a client builds them are accepted, for any user name and password.
#include <string>
#include <string_view>

#include "Libraly/base64.h"
#include "Libraly/hmac_md5.h"
#include "Libraly/md5.h"
#include "engine/smtp/smtp_auth.h"
#include "tests/fuzz/fuzz_support.h"

using namespace marrowin;

namespace {

std::string_view untilNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

void checkArbitraryLine(std::string_view line) {
    // Only "*" cancels, and whatever is not refused decodes to whole bytes.
    const ResponseCheck check = checkClientResponse(line);
    if (check == ResponseCheck::Canceled) {
        FUZZ_CHECK(line == "*" || line == "*\r\n" || line == "*\n");
    }
    const AuthMechanism mechanism = selectAuthMechanism(line);
    const std::string token = mechanismToken(line);
    FUZZ_CHECK(line.starts_with(token));
    FUZZ_CHECK(token.find_first_of(std::string_view("\0\r\n ", 4)) == std::string::npos);
    if (mechanism != AuthMechanism::None) FUZZ_CHECK(!token.empty());

    const std::string text = decodeResponseText(line);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() <= 3 * ((line.size() + 3) / 4));
    const std::string user = cramUserName(line);
    FUZZ_CHECK(text.starts_with(user));
    FUZZ_CHECK(user.find(' ') == std::string::npos);
    if (const auto plain = decodePlainResponse(line)) {
        FUZZ_CHECK(plain->authorizationId.find('\0') == std::string::npos);
        FUZZ_CHECK(plain->userName.find('\0') == std::string::npos);
        FUZZ_CHECK(plain->password.find('\0') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    checkArbitraryLine(input.rest());

    // Credentials as a client would send them. The line reader caps a line at 511 bytes, but
    // the decoders take any length.
    const std::string_view authorization = untilNul(input.field('\n'));
    const std::string_view user = untilNul(input.field('\n'));
    const std::string_view password = untilNul(input.field('\n'));
    const std::string_view tail = input.rest();

    std::string plain(authorization);
    plain.push_back('\0');
    plain.append(user).push_back('\0');
    plain.append(password);
    FUZZ_CHECK(checkClientResponse(libraly::base64Encode(plain) + "\r\n") == ResponseCheck::Base64);
    const auto decoded = decodePlainResponse(libraly::base64Encode(plain) + "\r\n");
    FUZZ_CHECK(decoded.has_value());
    // A third NUL makes the message malformed (RFC 4616, 2).
    FUZZ_CHECK(!decodePlainResponse(libraly::base64Encode(plain + '\0') + "\r\n"));
    FUZZ_CHECK(decoded->authorizationId == authorization);
    FUZZ_CHECK(decoded->userName == user);
    FUZZ_CHECK(decoded->password == password);

    // LOGIN takes the password exactly: anything more in the decoded text is a wrong password.
    const std::string encodedPassword = libraly::base64Encode(password);
    FUZZ_CHECK(loginPasswordMatches(encodedPassword + "\r\n", password));
    // The line ends at its CR LF; nothing after that belongs to it.
    FUZZ_CHECK(loginPasswordMatches(encodedPassword + "\r\n" + std::string(tail), password));
    FUZZ_CHECK(!loginPasswordMatches(libraly::base64Encode(std::string(password) + "x") + "\r\n",
                                     password));
    FUZZ_CHECK(!loginPasswordMatches(encodedPassword + "\r\n", std::string(password) + "x"));
    FUZZ_CHECK(decodeResponseText(libraly::base64Encode(user) + "\r\n") == user);

    // CRAM-MD5 with the digest a client computes from the challenge and the password.
    CramMd5Exchange exchange;
    exchange.challenge = makeCramChallenge(static_cast<uint32_t>(size));
    exchange.userName = std::string(user.substr(0, user.find(' ')));
    exchange.storedPassword = std::string(password);
    libraly::CMD5 md5;
    libraly::hmacMd5(md5, exchange.challenge.data(), exchange.challenge.size(), password.data(),
                     password.size());
    const std::string response =
        libraly::base64Encode(exchange.userName + " " + md5.hexDigest()) + "\r\n";
    FUZZ_CHECK(cramUserName(response) == exchange.userName);
    FUZZ_CHECK(verifyCramMd5(exchange, response));
    exchange.storedPassword.push_back('x');
    FUZZ_CHECK(!verifyCramMd5(exchange, response));
    return 0;
}
