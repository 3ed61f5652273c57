#include "engine/smtp/smtp_parser.h"

namespace marrowin {

SmtpCommand parseSmtpCommand(std::optional<std::string_view> line) {
    if (!line) return SmtpCommand::NoLine;
    return matchCommand(*line, kSmtpKeywords, SmtpCommand::Unknown);
}

std::optional<std::string> commandArgument(std::string_view line, std::string_view keyword) {
    const std::optional<size_t> after = findNoCase(line, keyword);
    if (!after) return std::nullopt;
    size_t start = *after;
    while (start < line.size() && line[start] == ' ') ++start;
    // A bare CR or a NUL ends the argument too, so neither can reach a reply that echoes it.
    const size_t end = line.find_first_of(std::string_view("\r\n\0", 3), start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

AddressResult normalizeAddress(std::string_view argument) {
    const size_t open = argument.find('<');
    const bool bracketed = open != std::string_view::npos;
    const size_t start = bracketed ? open + 1 : 0;
    const size_t at = argument.find('@', start);
    if (at == std::string_view::npos) return {AddressStatus::NoAt, {}};

    const size_t close = argument.find('>', at + 1);
    size_t domainEnd;
    if (bracketed) {
        if (close == std::string_view::npos) return {AddressStatus::UnbalancedBrackets, {}};
        domainEnd = close;
    } else {
        if (close != std::string_view::npos) return {AddressStatus::UnbalancedBrackets, {}};
        domainEnd = argument.find_first_of(std::string_view("\0\r ", 3), at + 1);
        if (domainEnd == std::string_view::npos) domainEnd = argument.size();
    }

    AddressResult result;
    result.address.localPart = std::string(argument.substr(start, at - start));
    result.address.domain = std::string(argument.substr(at + 1, domainEnd - at - 1));
    result.address.normalized = "<" + result.address.localPart + "@" + result.address.domain + ">";
    return result;
}

bool isNullReversePath(std::string_view argument) {
    return argument == "<>" || argument.starts_with("<> ");
}

std::optional<std::string> localUserName(std::string_view argument) {
    // The address: after the first "<" up to the ">" after it, or up to the first blank.
    const size_t open = argument.find('<');
    const bool bracketed = open != std::string_view::npos;
    const size_t start = bracketed ? open + 1 : 0;
    const size_t end = bracketed ? argument.find('>', start)
                                 : argument.find_first_of(std::string_view("\0\r\n ", 4));
    const std::string_view address =
        argument.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t at = address.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view domain = address.substr(at + 1);
    if (domain.size() != kLocalDomain.size() || !startsWithNoCase(domain, kLocalDomain))
        return std::nullopt;
    size_t first = 0;
    while (first < at && (address[first] == '<' || address[first] == ' ')) ++first;
    return std::string(address.substr(first, at - first));
}

}  // namespace marrowin
