#include "engine/smtp/smtp_auth.h"

#include <algorithm>

#include "engine/smtp/smtp_parser.h"

namespace marrowin {

namespace {

struct MechanismName {
    std::string_view name;
    AuthMechanism mechanism;
};

// Tried in this order; the first name that starts the argument wins.
constexpr MechanismName kMechanisms[] = {
    {"CRAM-MD5", AuthMechanism::CramMd5},
    {"PLAIN", AuthMechanism::Plain},
    {"LOGIN", AuthMechanism::Login},
};

std::string_view skipBlanks(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string_view withoutLineEnd(std::string_view line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

}  // namespace

AuthMechanism selectAuthMechanism(std::string_view argument) {
    for (const MechanismName& entry : kMechanisms) {
        if (startsWithNoCase(argument, entry.name)) return entry.mechanism;
    }
    return AuthMechanism::None;
}

std::string mechanismToken(std::string_view argument) {
    const size_t end = argument.find_first_of(std::string_view("\0\r\n ", 4));
    return std::string(argument.substr(0, end));
}

std::optional<std::string> initialResponse(std::string_view argument, std::string_view mechanism) {
    const std::optional<size_t> after = findNoCase(argument, mechanism);
    if (!after) return std::nullopt;
    const std::string_view response = withoutLineEnd(skipBlanks(argument.substr(*after)));
    if (response.empty()) return std::nullopt;
    return std::string(response);
}

bool loginPasswordMatches(std::string_view line, std::string_view storedPassword) {
    return decodeResponseExactly(line) == storedPassword;
}

}  // namespace marrowin
