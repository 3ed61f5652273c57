// Every reply the SMTP server sends, exactly as it goes on the wire (the reply writer adds CR LF).
// "%s" marks where a reply carries the client's argument or a looked-up name; fillReply() puts
// them in, in order.
#pragma once

#include <string_view>

namespace marrowin::smtp_reply {

// Session
inline constexpr std::string_view kGreeting = "220 KestreVane Server ready ESMTP";
inline constexpr std::string_view kRequiresDomain = "501 requires domain address";
inline constexpr std::string_view kHelo = "250 Kestrevane Hello %s [%s], pleased to meet you";
// EHLO answers with these five lines, in this order; the first takes the same names as HELO,
// SIZE the session's size limit (1024000 unless set otherwise).
inline constexpr std::string_view kEhlo[] = {
    "250-Kestrevane Hello %s [%s], pleased to meet you",
    "250-ENHANCEDSTATUSCODES",
    "250-AUTH PLAIN LOGIN CRAM-MD5",
    "250-SIZE %d",
    "250 8BITMIME",
};
// Listed before the last EHLO line, in this order: STARTTLS while TLS is offered and not yet on
// (RFC 3207, 4), then each extension that is on.
inline constexpr std::string_view kEhloStartTls = "250-STARTTLS";
inline constexpr std::string_view kEhloPipelining = "250-PIPELINING";
inline constexpr std::string_view kEhloSmtpUtf8 = "250-SMTPUTF8";
inline constexpr std::string_view kCommandOk = "250 2.0.0 Command ok";
inline constexpr std::string_view kResetState = "250 2.0.0 Reset state";
inline constexpr std::string_view kClosing = "221 2.0.0 Kestrevane closing connection";
inline constexpr std::string_view kUnrecognized = "500 5.5.1 Unrecognized Command";

// Mail transaction
inline constexpr std::string_view kSendHelloFirst = "503 5.5.2 Send hello first";
inline constexpr std::string_view kSenderAlreadySpecified = "503 5.5.0 Sender already specified";
inline constexpr std::string_view kMailParameterError = "501 5.5.4 MAIL parameter error";
inline constexpr std::string_view kInvalidAddress = "501 5.1.7 Invailed address";
// The null reverse path "<>" (RFC 5321, 4.5.5) is echoed like any other: "250 2.1.0 <>... Sender
// ok".
inline constexpr std::string_view kSenderOk = "250 2.1.0 %s... Sender ok";
inline constexpr std::string_view kSenderFirst = "503 5.5.2 Sender first";
inline constexpr std::string_view kRcptParameterError = "501 5.5.4 RCPT parameter error";
inline constexpr std::string_view kRelayRejected = "550 5.7.1 %s... Relay operation rejected";
inline constexpr std::string_view kUnknownUser = "550 5.7.1 %s... Unknown User";
inline constexpr std::string_view kRecipientOk = "250 2.1.5 %s... Recipient ok";
inline constexpr std::string_view kRecipientFirst = "503 5.0.0 Recipient first";
inline constexpr std::string_view kStartMailInput = "354 Start mail input; end with <CRLF>.<CRLF>";
inline constexpr std::string_view kMessageAccepted = "250 2.0.0 Message accepted for delivery";
// SMTPUTF8 on: an address with bytes above 127 in a transaction whose MAIL did not ask for it
// (RFC 6531, 3.5).
inline constexpr std::string_view kNonAsciiSender =
    "553 5.6.7 Non-ASCII addresses not permitted for that sender";
inline constexpr std::string_view kNonAsciiRecipient =
    "553 5.6.7 Non-ASCII addresses not permitted for that recipient";
// Size enforcement on: at MAIL for a larger SIZE=, after the data for a larger message
// (RFC 1870, 6.1 and 6.3; RFC 3463, 5.3.4).
inline constexpr std::string_view kMessageSizeExceeded =
    "552 5.3.4 Message size exceeds fixed maximum message size";

// AUTH
inline constexpr std::string_view kAlreadyAuthenticated = "503 5.5.0 Already Authenticated";
inline constexpr std::string_view kAuthNotAvailable = "503 5.3.3 AUTH not available";
inline constexpr std::string_view kAuthDuringTransaction =
    "503 5.5.0 AUTH not permitted during a mail transaction";
inline constexpr std::string_view kAuthMechanismMissing =
    "501 5.5.2 AUTH mechanism must be specified";
inline constexpr std::string_view kAuthMechanismUnknown =
    "504 5.3.3 AUTH mechanism %s not available";
// An empty challenge still has its space (RFC 4954, 4): some clients insist on "334 ".
inline constexpr std::string_view kAuthContinue = "334 ";
inline constexpr std::string_view kAuthUsernamePrompt = "334 VXNlcm5hbWU6";  // "Username:"
inline constexpr std::string_view kAuthPasswordPrompt = "334 UGFzc3dvcmQ6";  // "Password:"
inline constexpr std::string_view kAuthChallenge = "334 %s";
inline constexpr std::string_view kAuthSucceeded = "235 2.0.0 Authentication successful";
inline constexpr std::string_view kAuthFailed = "535 5.7.0 Authentication failed";
// A response that is not base64, and the client's "*", each end the exchange with 501
// (RFC 4954, 4).
inline constexpr std::string_view kAuthNotBase64 =
    "501 5.5.2 Cannot Base64-decode Client responses";
inline constexpr std::string_view kAuthCanceled = "501 5.0.0 Authentication canceled";

// STARTTLS (RFC 3207)
inline constexpr std::string_view kReadyToStartTls = "220 2.0.0 Ready to start TLS";
inline constexpr std::string_view kStartTlsParameters =
    "501 5.5.4 Syntax error (no parameters allowed)";
inline constexpr std::string_view kTlsAlreadyActive = "503 5.5.1 TLS already active";
inline constexpr std::string_view kMustStartTls = "530 5.7.0 Must issue a STARTTLS command first";

}  // namespace marrowin::smtp_reply
