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

AddressAndParameters splitAddressParameters(std::string_view argument) {
    const size_t open = argument.find('<');
    size_t end = std::string_view::npos;
    if (open == std::string_view::npos) {
        end = argument.find(' ');
    } else {
        const size_t at = argument.find('@', open + 1);
        end = argument.find('>', at == std::string_view::npos ? open + 1 : at + 1);
        if (end != std::string_view::npos) ++end;
    }
    if (end == std::string_view::npos) return {argument, {}};
    return {argument.substr(0, end), argument.substr(end)};
}

std::optional<std::string_view> esmtpParameter(std::string_view parameters,
                                               std::string_view keyword) {
    while (!parameters.empty()) {
        const size_t start = parameters.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        parameters.remove_prefix(start);
        const std::string_view parameter = parameters.substr(0, parameters.find(' '));
        parameters.remove_prefix(parameter.size());
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (name.size() != keyword.size() || !startsWithNoCase(name, keyword)) continue;
        return name.size() == parameter.size() ? std::string_view()
                                               : parameter.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<uint64_t> declaredMessageSize(std::string_view parameters) {
    const std::optional<std::string_view> value = esmtpParameter(parameters, "SIZE");
    if (!value || value->empty()) return std::nullopt;
    uint64_t size = 0;
    for (const char digit : *value) {
        if (digit < '0' || digit > '9') return std::nullopt;
        const auto value = static_cast<uint64_t>(digit - '0');
        size = size > (UINT64_MAX - value) / 10 ? UINT64_MAX : size * 10 + value;
    }
    return size;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 127) return false;
    }
    return true;
}

bool isUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 1;
        // The range the second byte must fall in; the ones after it are all 0x80-0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (text.size() - at < length) return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
        }
        at += length;
    }
    return true;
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
