// The SMTP command path on arbitrary lines: the keyword parser, the case-insensitive search, the
// MAIL/RCPT argument and the address checks, held against simple models of each.
#include <optional>
#include <string>
#include <string_view>

#include "engine/smtp/smtp_parser.h"
#include "tests/fuzz/fuzz_support.h"

using namespace marrowin;

namespace {

std::optional<size_t> modelFind(std::string_view text, std::string_view pattern) {
    const size_t at = fuzz::upperAscii(text).find(pattern);
    if (at == std::string::npos) return std::nullopt;
    return at + pattern.size();
}

void checkCommand(std::string_view line) {
    static constexpr std::string_view kWords[] = {"HELO", "EHLO", "NOOP", "QUIT", "MAIL",
                                                  "RCPT", "DATA", "AUTH", "RSET", "STARTTLS"};
    static constexpr SmtpCommand kCodes[] = {
        SmtpCommand::Helo, SmtpCommand::Ehlo,    SmtpCommand::Noop, SmtpCommand::Quit,
        SmtpCommand::Mail, SmtpCommand::Rcpt,    SmtpCommand::Data, SmtpCommand::Auth,
        SmtpCommand::Rset, SmtpCommand::Starttls};
    SmtpCommand expected = SmtpCommand::Unknown;
    const std::string upper = fuzz::upperAscii(line.substr(0, 10));
    for (size_t i = 0; i < std::size(kWords); ++i) {
        const std::string word(kWords[i]);
        if (upper.starts_with(word + " ") || upper.starts_with(word + "\r\n")) {
            expected = kCodes[i];
            break;
        }
    }
    FUZZ_CHECK(parseSmtpCommand(line) == expected);
    FUZZ_CHECK(parseSmtpCommand(std::nullopt) == SmtpCommand::NoLine);
}

void checkAddress(std::string_view argument) {
    const AddressResult result = normalizeAddress(argument);
    const size_t open = argument.find('<');
    const size_t start = open == std::string_view::npos ? 0 : open + 1;
    const size_t at = argument.find('@', start);
    if (at == std::string_view::npos) {
        FUZZ_CHECK(result.status == AddressStatus::NoAt);
        return;
    }
    if (!result.ok()) {
        FUZZ_CHECK(result.status == AddressStatus::UnbalancedBrackets);
        // Bracketed without ">" after the "@", or bare with one.
        const bool closeAfterAt = argument.find('>', at + 1) != std::string_view::npos;
        FUZZ_CHECK(open == std::string_view::npos ? closeAfterAt : !closeAfterAt);
        return;
    }
    const bool closeAfterAt = argument.find('>', at + 1) != std::string_view::npos;
    FUZZ_CHECK(open == std::string_view::npos ? !closeAfterAt : closeAfterAt);
    const ParsedAddress& address = result.address;
    FUZZ_CHECK(address.localPart == argument.substr(start, at - start));
    FUZZ_CHECK(address.localPart.find('@') == std::string::npos);
    FUZZ_CHECK(argument.substr(at + 1).starts_with(address.domain));
    FUZZ_CHECK(address.domain.find('>') == std::string::npos);
    if (open != std::string_view::npos) {
        FUZZ_CHECK(argument[at + 1 + address.domain.size()] == '>');
    } else {
        FUZZ_CHECK(address.domain.find_first_of(std::string_view("\0\r ", 3)) == std::string::npos);
    }
    FUZZ_CHECK(address.normalized == "<" + address.localPart + "@" + address.domain + ">");
}

void checkLocalUser(std::string_view argument) {
    const std::optional<std::string> user = localUserName(argument);
    const std::optional<size_t> after = modelFind(argument, "@KESTREVANE.LOCALHOST");
    // Only an address that holds the local domain can name a local user.
    if (!after) FUZZ_CHECK(!user.has_value());
    if (!user) return;
    FUZZ_CHECK(argument.find(*user + "@") != std::string_view::npos);
    FUZZ_CHECK(user->empty() || (user->front() != '<' && user->front() != ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    checkCommand(line);

    for (std::string_view pattern : {"MAIL FROM:", "RCPT TO:", "AUTH ", "HELO ", "X"}) {
        const std::optional<size_t> found = findNoCase(line, pattern);
        FUZZ_CHECK(found == modelFind(line, pattern));
        if (found) FUZZ_CHECK(startsWithNoCase(line.substr(*found - pattern.size()), pattern));
    }
    FUZZ_CHECK(findNoCase(line, "") == std::optional<size_t>(0));

    for (std::string_view keyword : {"MAIL FROM:", "RCPT TO:"}) {
        const std::optional<std::string> argument = commandArgument(line, keyword);
        FUZZ_CHECK(argument.has_value() == findNoCase(line, keyword).has_value());
        if (!argument) continue;
        // An argument never carries a line end or a NUL into the reply that echoes it.
        FUZZ_CHECK(argument->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(argument->empty() || argument->front() != ' ');
        FUZZ_CHECK(line.find(*argument) != std::string_view::npos);
        checkAddress(*argument);
        checkLocalUser(*argument);
    }
    checkAddress(line);
    checkLocalUser(line);
    return 0;
}
