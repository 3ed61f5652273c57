// The SMTP command parser and the text helpers the handlers share. All of them are pure: they
// look only at their arguments, so tests and fuzzers can call them without a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/protocol_kit.h"
#include "engine/core/text_search.h"

namespace marrowin {

enum class SmtpCommand : int {
    Helo = 0,
    Ehlo = 1,
    Noop = 2,
    Quit = 3,
    Mail = 4,
    Rcpt = 5,
    Data = 6,
    Auth = 7,
    Rset = 8,
    Starttls = 9,  // RFC 3207
    Unknown = 15,
    NoLine = 16,
};

// One row per command. A keyword counts only with a space or CR LF after it, so at most one row
// matches a line and the order of the rows does not matter.
inline constexpr CommandKeyword<SmtpCommand> kSmtpKeywords[] = {
    {"HELO", SmtpCommand::Helo},         {"EHLO", SmtpCommand::Ehlo}, {"NOOP", SmtpCommand::Noop},
    {"QUIT", SmtpCommand::Quit},         {"MAIL", SmtpCommand::Mail}, {"RCPT", SmtpCommand::Rcpt},
    {"DATA", SmtpCommand::Data},         {"AUTH", SmtpCommand::Auth}, {"RSET", SmtpCommand::Rset},
    {"STARTTLS", SmtpCommand::Starttls},
};

// The command a line starts with. The line is as the line reader returned it, line end included;
// none (the read gave up) is NoLine. A keyword counts only when a space or CR LF follows it.
SmtpCommand parseSmtpCommand(std::optional<std::string_view> line);

// The argument after keyword ("MAIL FROM:", "RCPT TO:") anywhere in line: leading spaces skipped,
// up to the line end. None if the keyword is missing.
std::optional<std::string> commandArgument(std::string_view line, std::string_view keyword);

struct ParsedAddress {
    std::string localPart;
    std::string domain;
    std::string normalized;  // "<local@domain>"
};

enum class AddressStatus : int { Ok = 0, NoAt = 17, UnbalancedBrackets = 18 };

struct AddressResult {
    AddressStatus status = AddressStatus::Ok;
    ParsedAddress address;  // filled only when status is Ok
    bool ok() const { return status == AddressStatus::Ok; }
};

// Checks a MAIL or RCPT argument: an "@" is needed, and a "<" needs its ">" after the "@" while
// a bare address must not have one. Whatever follows ">" (ESMTP parameters) is ignored.
AddressResult normalizeAddress(std::string_view argument);

// True for MAIL's null reverse path "<>" (RFC 5321, 4.5.5), alone or followed by parameters.
bool isNullReversePath(std::string_view argument);

// A MAIL or RCPT argument cut where its address ends: the address (with its brackets) and the
// ESMTP parameters after it (RFC 5321, 4.1.2), blanks and all. The address ends at the ">" that
// normalizeAddress takes (the first after the "@"; for "<>" its own), or without brackets at the
// first space.
struct AddressAndParameters {
    std::string_view address;
    std::string_view parameters;
};
AddressAndParameters splitAddressParameters(std::string_view argument);

// The value of the first parameter named keyword (ASCII case ignored): the text after its "=",
// empty for a parameter without one; none when no parameter has that name.
std::optional<std::string_view> esmtpParameter(std::string_view parameters,
                                               std::string_view keyword);

// MAIL's SIZE=n (RFC 1870) in bytes: none without the parameter or when its value is not all
// digits; a value too large for 64 bits counts as the largest there is.
std::optional<uint64_t> declaredMessageSize(std::string_view parameters);

// True when no byte is above 127.
bool isAscii(std::string_view text);
// True for well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool isUtf8(std::string_view text);

// The local domain, without the "@" that introduces it.
inline constexpr std::string_view kLocalDomain = "kestrevane.localhost";

// For a recipient argument in the local domain, the user name before the domain with leading
// "<" and spaces removed; none for any other domain. The domain is what follows the address's
// last "@", up to its ">" (or, without brackets, the end or a blank before parameters), and it
// must be the local domain exactly, ASCII case ignored.
std::optional<std::string> localUserName(std::string_view argument);

}  // namespace marrowin
