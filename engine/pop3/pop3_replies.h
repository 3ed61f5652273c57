// Every reply text the POP3 server sends, exactly as it goes out (without the CR LF the reply
// writer adds). "%d" and "%s" mark where fillReply() puts its arguments.
#pragma once

#include <string_view>

namespace marrowin::pop3_reply {

inline constexpr std::string_view kGreeting = "+OK KestreVane POP Server starting. %s";
inline constexpr std::string_view kSignOff = "+OK KestreVane POP server signing off.";
inline constexpr std::string_view kUnknownCommand = "-ERR Unkown Command.";
inline constexpr std::string_view kTooFewArguments = "-ERR Too few arguments for the %s command.";

inline constexpr std::string_view kAuthFailure = "-ERR [AUTH] authentication failure.";
inline constexpr std::string_view kPasswordRequired = "+OK Password required for %s.";
inline constexpr std::string_view kUnknownUser = "-ERR %s is Unkown User.";
inline constexpr std::string_view kUserFirst = "-ERR USER Command first.";
inline constexpr std::string_view kPassWithoutArgument = "-ERR PASS Command.";
inline constexpr std::string_view kLoggedIn = "+OK %s has %d messages in %d octets.";
inline constexpr std::string_view kPasswordIncorrect =
    "-ERR [AUTH] Password supplied for %s is incorrect.";
inline constexpr std::string_view kLocked = "-ERR [AUTH] %s is locked.";
inline constexpr std::string_view kAlreadyAuthenticated = "-ERR Already Authenticated";

inline constexpr std::string_view kCommandOk = "+OK Command ok";
inline constexpr std::string_view kStat = "+OK %d %d";
inline constexpr std::string_view kListHeader = "+OK %d message (%d octets)";
inline constexpr std::string_view kListLine = "%d %d";
inline constexpr std::string_view kListOne = "+OK %d %d";
inline constexpr std::string_view kNoSuchMessage = "-ERR Message %d does not exist.";
inline constexpr std::string_view kRetr = "+OK %d octets";
inline constexpr std::string_view kTop = "+OK Message follows";
inline constexpr std::string_view kDeleted = "+OK Message %d has been deleted";
inline constexpr std::string_view kReset = "+OK Maildrop has %d message (%d octets)";
inline constexpr std::string_view kUidlHeader = "+OK uidl command accepted.";
inline constexpr std::string_view kUidlLine = "%d %s";
inline constexpr std::string_view kUidlOne = "+OK %d %s";
inline constexpr std::string_view kOutOfRange = "-ERR Message %d out of range.";
// CAPA (RFC 2449): what this server really offers. SASL only while AUTH is on, and STLS only
// while TLS is offered and not yet on. The IMPLEMENTATION line is added by the session, with
// the version.
inline constexpr std::string_view kCapaHeader = "+OK Capability list follows";
inline constexpr std::string_view kCapabilities[] = {"USER", "TOP", "UIDL"};
inline constexpr std::string_view kCapabilitySasl = "SASL PLAIN CRAM-MD5";
inline constexpr std::string_view kCapabilityStls = "STLS";
inline constexpr std::string_view kImplementation = "IMPLEMENTATION Marrowin %s";
// STLS (RFC 2595, 4); the refusals use the response codes of RFC 2449 and RFC 3206.
inline constexpr std::string_view kBeginTls = "+OK Begin TLS negotiation";
inline constexpr std::string_view kTlsAlreadyActive = "-ERR Command not permitted when TLS active";
inline constexpr std::string_view kStlsAfterLogin =
    "-ERR Command not permitted in TRANSACTION state";
inline constexpr std::string_view kTlsRequired = "-ERR [AUTH] TLS required: use STLS first";

// AUTH (RFC 5034). A login answers as PASS does; a refused exchange gets one of the last three.
// An empty challenge still has its space.
inline constexpr std::string_view kSaslContinue = "+ ";
inline constexpr std::string_view kSaslChallenge = "+ %s";
inline constexpr std::string_view kSaslMechanismUnknown = "-ERR Unrecognized authentication type.";
inline constexpr std::string_view kSaslFailed = "-ERR [AUTH] Authentication failed.";
inline constexpr std::string_view kSaslNotBase64 = "-ERR Cannot Base64-decode client response.";
inline constexpr std::string_view kSaslCanceled = "-ERR Authentication canceled.";

// Ends every multi-line answer.
inline constexpr std::string_view kEnd = ".";

}  // namespace marrowin::pop3_reply
