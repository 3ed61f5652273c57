#include "engine/smtp/smtp_session.h"

#include <utility>
#include <vector>

#include "Libraly/base64.h"
#include "Libraly/identifiers.h"
#include "engine/core/socket_record.h"
#include "engine/relay/pop_before_smtp.h"
#include "engine/smtp/smtp_auth.h"
#include "engine/smtp/smtp_replies.h"
#include "engine/store/mail_store.h"
#include "engine/store/message_record.h"
#include "platform/clock.h"

namespace marrowin {

using namespace smtp_reply;

constexpr CommandHandler<SmtpSession, SmtpCommand> SmtpSession::kHandlers[] = {
    {SmtpCommand::Helo, &SmtpSession::onHelo},
    {SmtpCommand::Ehlo, &SmtpSession::onEhlo},
    {SmtpCommand::Noop, &SmtpSession::onNoop},
    {SmtpCommand::Quit, &SmtpSession::onQuit},
    {SmtpCommand::Mail, &SmtpSession::onMail},
    {SmtpCommand::Rcpt, &SmtpSession::onRcpt},
    {SmtpCommand::Data, &SmtpSession::onData},
    {SmtpCommand::Auth, &SmtpSession::onAuth},
    {SmtpCommand::Rset, &SmtpSession::onRset},
    {SmtpCommand::Unknown, &SmtpSession::onUnknown},
    {SmtpCommand::Starttls, &SmtpSession::onStarttls},
    {SmtpCommand::NoLine, &SmtpSession::onNoLine},
};

namespace {

struct FaultStageRow {
    SmtpCommand command;
    FaultStage stage;
};

// The commands fault rules can stop; DATA's end mark is a stage of its own (finishMessage).
constexpr FaultStageRow kFaultStages[] = {
    {SmtpCommand::Helo, FaultStage::Helo}, {SmtpCommand::Ehlo, FaultStage::Helo},
    {SmtpCommand::Auth, FaultStage::Auth}, {SmtpCommand::Mail, FaultStage::Mail},
    {SmtpCommand::Rcpt, FaultStage::Rcpt}, {SmtpCommand::Data, FaultStage::Data},
    {SmtpCommand::Rset, FaultStage::Rset}, {SmtpCommand::Noop, FaultStage::Noop},
    {SmtpCommand::Quit, FaultStage::Quit},
};

// RCPT's address as given, without its angle brackets: what a fault rule's user= is held to.
std::string recipientAddress(std::string_view line) {
    const std::string argument = commandArgument(line, "RCPT TO:").value_or("");
    const size_t open = argument.find('<');
    if (open == std::string::npos) return argument.substr(0, argument.find(' '));
    const size_t close = argument.find('>', open);
    return argument.substr(open + 1, close == std::string::npos ? close : close - open - 1);
}

}  // namespace

SmtpSession::SmtpSession(const SmtpContext& context, ServerControl& server, int descriptor,
                         const sockaddr_storage& peer)
    : Session(server, descriptor, peer),
      context_(context),
      authRequiredAtAccept_(context.authRequired.load()),
      mailThrough_(context.mailThrough.load()),
      extensions_{.pipelining = context.pipelining.load(),
                  .smtpUtf8 = context.smtpUtf8.load(),
                  .sizeLimit = context.sizeLimit.load(),
                  .enforceSize = context.enforceSize.load()},
      client_(freshClient()) {
    useFaultRules(context.faultRules.current(), FaultServer::Smtp);
}

std::string SmtpSession::greeting() {
    return std::string(kGreeting);
}

Flow SmtpSession::handleLine(const std::optional<std::string>& line) {
    static_assert(
        handlesEachOnce(kSmtpKeywords, kHandlers, {SmtpCommand::Unknown, SmtpCommand::NoLine}));
    // Lines are texts to the handlers: a NUL ends them, as it ends what a client means by them.
    std::string_view text = line ? std::string_view(*line) : std::string_view();
    const SmtpCommand command = parseSmtpCommand(line);
    if (!allowedBeforeTls(command)) return reply(kMustStartTls);
    text = text.substr(0, text.find('\0'));
    if (const std::optional<Flow> fault = faultBefore(command, text)) return *fault;
    return dispatchCommand(*this, kHandlers, command, text);
}

std::optional<Flow> SmtpSession::faultBefore(SmtpCommand command, std::string_view line) {
    for (const FaultStageRow& row : kFaultStages) {
        if (row.command != command) continue;
        // RCPT is held to its recipient, every other stage to the authenticated user.
        const std::string user =
            command == SmtpCommand::Rcpt ? recipientAddress(line) : client_.userName;
        return applyFault(row.stage, user);
    }
    return std::nullopt;
}

bool SmtpSession::allowedBeforeTls(SmtpCommand command) const {
    if (tlsMode() != TlsMode::Required || secure()) return true;
    switch (command) {
        case SmtpCommand::Helo:
        case SmtpCommand::Ehlo:
        case SmtpCommand::Starttls:
        case SmtpCommand::Noop:
        case SmtpCommand::Rset:
        case SmtpCommand::Quit:
        case SmtpCommand::Unknown:
        case SmtpCommand::NoLine:
            return true;
        case SmtpCommand::Mail:
        case SmtpCommand::Rcpt:
        case SmtpCommand::Data:
        case SmtpCommand::Auth:
            return false;
    }
    return false;
}

Flow SmtpSession::onHelo(std::string_view line) {
    return greetClient(line, false);
}

Flow SmtpSession::onEhlo(std::string_view line) {
    return greetClient(line, true);
}

// A later greeting is answered as the first (RFC 5321, 4.1.4): it resets the transaction as RSET
// does and keeps authentication and any POP-before-SMTP grant, so a client that greets again
// after AUTH can still send.
Flow SmtpSession::greetClient(std::string_view line, bool extended) {
    if (!findNoCase(line, extended ? "EHLO " : "HELO ")) return reply(kRequiresDomain);

    // The client's own argument is not used: the reply names the peer as the resolver sees it.
    const PeerNames names = lookupPeerNames(peer());
    if (extended) {
        reply(fillReply(kEhlo[0], names.host, names.numeric));
        replyExtensions();
    } else {
        reply(fillReply(kHelo, names.host, names.numeric));
    }
    tx_ = {};
    client_.ehloGreeting = extended;
    client_.greeted = true;
    // Read live: the switch may change while connections are open. A later greeting may grant
    // what an earlier one did not, and never takes a grant back.
    if (context_.popBeforeSmtpOn.load() && context_.popBeforeSmtp.contains(names.numeric)) {
        client_.popBeforeSmtpGranted = true;
    }
    return Flow::Continue;
}

SmtpClientState SmtpSession::freshClient() const {
    SmtpClientState client;
    client.authRequired = authRequiredAtAccept_;
    return client;
}

void SmtpSession::replyExtensions() {
    // What a session offers goes before the last line, the only one that starts "250 ".
    const size_t last = std::size(kEhlo) - 1;
    for (size_t i = 1; i < last; ++i) reply(fillReply(kEhlo[i], extensions_.sizeLimit));
    if (tlsMode() != TlsMode::Off && !secure()) reply(kEhloStartTls);
    if (extensions_.pipelining) reply(kEhloPipelining);
    if (extensions_.smtpUtf8) reply(kEhloSmtpUtf8);
    reply(kEhlo[last]);
}

Flow SmtpSession::onStarttls(std::string_view line) {
    // With TLS off the command stays unknown, as it always was.
    if (tlsMode() == TlsMode::Off) return reply(kUnrecognized);
    if (secure()) return reply(kTlsAlreadyActive);
    if (!commandArgument(line, "STARTTLS").value_or("").empty()) return reply(kStartTlsParameters);
    reply(kReadyToStartTls);
    if (!upgradeToTls()) return Flow::Close;
    // Nothing learnt in the clear carries over: the client greets again, and a POP-before-SMTP
    // grant is looked up again at that greeting (RFC 3207, 4.2).
    client_ = freshClient();
    tx_ = {};
    return Flow::Continue;
}

Flow SmtpSession::onNoop(std::string_view) {
    return reply(kCommandOk);
}

Flow SmtpSession::onRset(std::string_view) {
    reply(kResetState);
    // Only the transaction goes: authentication, the POP-before-SMTP grant and the kind of
    // greeting stay, and the session counts as greeted even if it never was.
    tx_ = {};
    client_.greeted = true;
    return Flow::Continue;
}

Flow SmtpSession::onQuit(std::string_view) {
    client_.greeted = false;
    reply(kClosing);
    return Flow::Close;
}

Flow SmtpSession::onUnknown(std::string_view) {
    return reply(kUnrecognized);
}

// The line reader gave up: the client hung up or fell silent.
Flow SmtpSession::onNoLine(std::string_view) {
    return Flow::Close;
}

Flow SmtpSession::onMail(std::string_view line) {
    if (!client_.greeted) return reply(kSendHelloFirst);
    if (tx_.sender) return reply(kSenderAlreadySpecified);
    const std::optional<std::string> argument = commandArgument(line, "MAIL FROM:");
    if (!argument) return reply(kMailParameterError);
    // The null reverse path has no "@" and is still a sender: bounces and read receipts use it.
    if (!isNullReversePath(*argument) && !normalizeAddress(*argument).ok())
        return reply(kInvalidAddress);
    // The parameters count only for the extensions that are on; any other is ignored, as ever.
    const AddressAndParameters parts = splitAddressParameters(*argument);
    const std::optional<std::string_view> utf8Parameter =
        esmtpParameter(parts.parameters, "SMTPUTF8");
    const bool utf8 = extensions_.smtpUtf8 && utf8Parameter && utf8Parameter->empty();
    if (const auto refused = refuseAddressBytes(parts.address, utf8, kNonAsciiSender))
        return reply(*refused);
    const std::optional<uint64_t> declaredSize = declaredMessageSize(parts.parameters);
    if (declaredSize && exceedsSizeLimit(*declaredSize)) return reply(kMessageSizeExceeded);

    reply(fillReply(kSenderOk, *argument));
    tx_ = {};  // MAIL starts a new transaction
    tx_.sender = *argument;
    tx_.utf8 = utf8;
    return Flow::Continue;
}

std::optional<std::string_view> SmtpSession::refuseAddressBytes(
    std::string_view address, bool utf8, std::string_view withoutSmtpUtf8) const {
    // With SMTPUTF8 off, bytes above 127 pass as they always have.
    if (!extensions_.smtpUtf8 || isAscii(address)) return std::nullopt;
    if (!utf8) return withoutSmtpUtf8;
    if (!isUtf8(address)) return kInvalidAddress;
    return std::nullopt;
}

bool SmtpSession::exceedsSizeLimit(uint64_t size) const {
    return extensions_.enforceSize && extensions_.sizeLimit > 0 &&
           size > static_cast<uint64_t>(extensions_.sizeLimit);
}

Flow SmtpSession::onRcpt(std::string_view line) {
    if (!client_.greeted) return reply(kSendHelloFirst);
    if (!tx_.sender) return reply(kSenderFirst);
    const std::optional<std::string> argument = commandArgument(line, "RCPT TO:");
    if (!argument) return reply(kRcptParameterError);
    if (!normalizeAddress(*argument).ok()) return reply(kInvalidAddress);
    const std::string_view address = splitAddressParameters(*argument).address;
    if (const auto refused = refuseAddressBytes(address, tx_.utf8, kNonAsciiRecipient))
        return reply(*refused);
    // The relay gate covers local recipients too.
    if (client_.authRequired && !client_.authenticated && !client_.popBeforeSmtpGranted) {
        return reply(fillReply(kRelayRejected, *argument));
    }

    // Recipients in other domains are accepted and never reached: nothing leaves this server.
    if (std::optional<std::string> user = localUserName(*argument)) {
        if (!context_.store.accountExists(*user)) {
            return reply(fillReply(kUnknownUser, *argument));
        }
        tx_.localRecipients.push_back(std::move(*user));
    }
    reply(fillReply(kRecipientOk, *argument));
    tx_.recipientGiven = true;
    return Flow::Continue;
}

Flow SmtpSession::onData(std::string_view) {
    if (!client_.greeted) return reply(kSendHelloFirst);
    if (!tx_.sender) return reply(kSenderFirst);
    if (!tx_.recipientGiven) return reply(kRecipientFirst);
    reply(kStartMailInput);

    // Data that stopped before its end mark (the client hung up or fell silent) is no message:
    // nothing is stored, no success is reported, and the session ends as for a lost line. The
    // channel itself tells the watchdog when it waits for the data.
    std::string data = channel().readMessageData();
    if (findEndOfData(data) != data.size()) return Flow::Close;
    const Flow flow = finishMessage(std::move(data));
    // The reply to DATA ends the transaction (RFC 5321, 4.1.4): the next MAIL starts a new one
    // on the same connection.
    tx_ = {};
    return flow;
}

Flow SmtpSession::finishMessage(std::string data) {
    const FaultRule* fault = faultAt(FaultStage::DataEnd, client_.userName);
    if (!fault) return acceptMessage(std::move(data));
    // The rule's reply stands for the acceptance: only a 2xx one keeps the message.
    if (fault->outcome == FaultOutcome::Reply) {
        if (fault->replyText.starts_with('2')) keepMessage(std::move(data));
        return carryOutFault(*fault).value_or(Flow::Continue);
    }
    // A drop, or a session ended during the pause, keeps nothing; otherwise it goes on as always.
    if (const std::optional<Flow> flow = carryOutFault(*fault)) return *flow;
    return acceptMessage(std::move(data));
}

Flow SmtpSession::acceptMessage(std::string data) {
    // The size is the message's own, as SIZE= counts it: no stuffed dots, no end mark
    // (RFC 1870, 3). It holds under mail-through too.
    if (exceedsSizeLimit(StoredText::contentSizeOf(data))) return reply(kMessageSizeExceeded);
    keepMessage(std::move(data));
    return reply(kMessageAccepted);
}

void SmtpSession::keepMessage(std::string data) {
    // Mail-through accepts and discards.
    if (mailThrough_) return;
    deliver(std::move(data));
}

void SmtpSession::deliver(std::string data) {
    // One text, shared by every mailbox that receives it.
    MailStore& store = context_.store;
    const MessageRecord record(makeMessageText(std::move(data)), store.makeUniqueName());
    for (const std::string& user : tx_.localRecipients) store.deliverToMailbox(user, record);
}

Flow SmtpSession::onAuth(std::string_view line) {
    if (client_.authenticated && client_.authRequired) return reply(kAlreadyAuthenticated);
    if (!client_.ehloGreeting) return reply(kAuthNotAvailable);
    if (tx_.sender || tx_.recipientGiven) return reply(kAuthDuringTransaction);
    // Blanks before the mechanism are skipped: "AUTH  CRAM-MD5" names CRAM-MD5.
    const std::optional<std::string> argument = commandArgument(line, "AUTH ");
    if (!argument || argument->empty()) return reply(kAuthMechanismMissing);

    AuthOutcome outcome = AuthOutcome::WrongCredentials;
    switch (selectAuthMechanism(*argument)) {
        case AuthMechanism::CramMd5:
            outcome = authCramMd5();
            break;
        case AuthMechanism::Plain:
            outcome = authPlain(*argument);
            break;
        case AuthMechanism::Login:
            outcome = authLogin(*argument);
            break;
        case AuthMechanism::None:
            return reply(fillReply(kAuthMechanismUnknown, mechanismToken(*argument)));
    }
    // A continuation line that never came ends the session like any missing line.
    if (outcome == AuthOutcome::LineMissing) return Flow::Close;
    if (outcome != AuthOutcome::Succeeded) return refuseCredentials(outcome);

    reply(kAuthSucceeded);
    // Setting authRequired too makes any later AUTH "Already Authenticated".
    client_.authenticated = true;
    client_.userName = authName_;
    client_.authRequired = true;
    return Flow::Continue;
}

// Every refused AUTH exchange ends here, whatever the mechanism and whatever was wrong: the one
// place that sees each failed authentication.
Flow SmtpSession::refuseCredentials(AuthOutcome outcome) {
    noteFailedAuthentication();
    switch (outcome) {
        case AuthOutcome::NotBase64:
            return reply(kAuthNotBase64);
        case AuthOutcome::Canceled:
            return reply(kAuthCanceled);
        case AuthOutcome::WrongCredentials:
        case AuthOutcome::Malformed:
        case AuthOutcome::Succeeded:
        case AuthOutcome::LineMissing:
            break;
    }
    return reply(kAuthFailed);
}

std::optional<SmtpSession::AuthOutcome> SmtpSession::refusedResponse(std::string_view line) {
    switch (checkClientResponse(line)) {
        case ResponseCheck::Canceled:
            return AuthOutcome::Canceled;
        case ResponseCheck::NotBase64:
            return AuthOutcome::NotBase64;
        case ResponseCheck::Base64:
            return std::nullopt;
    }
    return AuthOutcome::NotBase64;
}

SmtpSession::AuthOutcome SmtpSession::authPlain(std::string_view argument) {
    std::optional<std::string> response = initialResponse(argument, "PLAIN ");
    if (!response) {
        reply(kAuthContinue);
        response = channel().readLine();
        if (!response) return AuthOutcome::LineMissing;
    }
    if (const auto refused = refusedResponse(*response)) return *refused;
    const std::optional<PlainCredentials> credentials = decodePlainResponse(*response);
    if (!credentials) return AuthOutcome::Malformed;
    authName_ = credentials->userName;
    const std::optional<std::string> stored = context_.store.lookupPassword(credentials->userName);
    return stored && *stored == credentials->password ? AuthOutcome::Succeeded
                                                      : AuthOutcome::WrongCredentials;
}

SmtpSession::AuthOutcome SmtpSession::authLogin(std::string_view argument) {
    // An initial response on the AUTH line is the user name (RFC 4954); without one, ask.
    std::optional<std::string> userLine = initialResponse(argument, "LOGIN ");
    if (!userLine) {
        reply(kAuthUsernamePrompt);
        userLine = channel().readLine();
        if (!userLine) return AuthOutcome::LineMissing;
    }
    if (const auto refused = refusedResponse(*userLine)) return *refused;
    authName_ = decodeResponseText(*userLine);
    const std::optional<std::string> stored = context_.store.lookupPassword(authName_);

    // An unknown name is asked for its password too, so names cannot be probed.
    reply(kAuthPasswordPrompt);
    const std::optional<std::string> passwordLine = channel().readLine();
    if (!passwordLine) return AuthOutcome::LineMissing;
    if (const auto refused = refusedResponse(*passwordLine)) return *refused;
    return stored && loginPasswordMatches(*passwordLine, *stored) ? AuthOutcome::Succeeded
                                                                  : AuthOutcome::WrongCredentials;
}

SmtpSession::AuthOutcome SmtpSession::authCramMd5() {
    // A fresh challenge each time (time, thread and tick count), so an old response fails.
    CramMd5Exchange exchange;
    exchange.challenge = makeCramChallenge(platform::kernelThreadId());
    reply(fillReply(kAuthChallenge, libraly::base64Encode(exchange.challenge)));
    const std::optional<std::string> line = channel().readLine();
    if (!line) return AuthOutcome::LineMissing;
    if (const auto refused = refusedResponse(*line)) return *refused;

    exchange.userName = cramUserName(*line);
    authName_ = exchange.userName;
    const std::optional<std::string> stored = context_.store.lookupPassword(exchange.userName);
    if (!stored) return AuthOutcome::WrongCredentials;
    exchange.storedPassword = *stored;
    return verifyCramMd5(exchange, *line) ? AuthOutcome::Succeeded : AuthOutcome::WrongCredentials;
}

std::shared_ptr<Session> makeSmtpSession(const SmtpContext& context, ServerControl& server,
                                         int descriptor, const sockaddr_storage& peer,
                                         const PeerNames&) {
    return std::make_shared<SmtpSession>(context, server, descriptor, peer);
}

}  // namespace marrowin
