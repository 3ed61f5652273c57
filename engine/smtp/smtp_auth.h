// The SMTP side of AUTH (RFC 4954): choosing the mechanism, the initial response on the AUTH line
// and LOGIN's password; the response checks PLAIN and CRAM-MD5 share with POP3 are in
// engine/sasl. Pure functions over texts of any length, callable without a session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/sasl/sasl.h"

namespace marrowin {

enum class AuthMechanism { CramMd5, Plain, Login, None };

// The first of CRAM-MD5, PLAIN and LOGIN that starts the argument (ASCII case ignored); what
// follows the name is not checked.
AuthMechanism selectAuthMechanism(std::string_view argument);
// The mechanism name a client asked for: the argument up to the first NUL, CR, LF or space.
std::string mechanismToken(std::string_view argument);

// The initial response of "AUTH PLAIN <base64>" or "AUTH LOGIN <base64>" (mechanism given with
// its trailing space, "PLAIN "): the text after it, blanks skipped, up to the line end; none when
// the client sent nothing there.
std::optional<std::string> initialResponse(std::string_view argument, std::string_view mechanism);

// LOGIN's password line must decode to the stored password, exactly.
bool loginPasswordMatches(std::string_view line, std::string_view storedPassword);

}  // namespace marrowin
