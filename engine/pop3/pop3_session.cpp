#include "engine/pop3/pop3_session.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Libraly/base64.h"
#include "engine/core/version.h"
#include "engine/pop3/apop.h"
#include "engine/pop3/pop3_maildrop.h"
#include "engine/pop3/pop3_parser.h"
#include "engine/pop3/pop3_replies.h"
#include "engine/relay/pop_before_smtp.h"
#include "engine/sasl/sasl.h"
#include "platform/clock.h"

namespace marrowin {

namespace {

using namespace pop3_reply;

struct FaultStageRow {
    Pop3Command command;
    FaultStage stage;
};

// The commands fault rules can stop.
constexpr FaultStageRow kFaultStages[] = {
    {Pop3Command::User, FaultStage::User}, {Pop3Command::Pass, FaultStage::Pass},
    {Pop3Command::Apop, FaultStage::Apop}, {Pop3Command::Auth, FaultStage::Auth},
    {Pop3Command::Stat, FaultStage::Stat}, {Pop3Command::List, FaultStage::List},
    {Pop3Command::Uidl, FaultStage::Uidl}, {Pop3Command::Retr, FaultStage::Retr},
    {Pop3Command::Top, FaultStage::Top},   {Pop3Command::Dele, FaultStage::Dele},
    {Pop3Command::Rset, FaultStage::Rset}, {Pop3Command::Quit, FaultStage::Quit},
};

class Pop3Session final : public Session {
  public:
    Pop3Session(const Pop3Context& context, ServerControl& server, int descriptor,
                const sockaddr_storage& peer, const PeerNames& names)
        : Session(server, descriptor, peer), context_(context), saslOn_(context.sasl.load()) {
        loginRecord_.address = names.numeric;
        loginRecord_.hostName = names.host;
        useFaultRules(context.faultRules.current(), FaultServer::Pop3);
    }

  private:
    // One row per command the parser knows, Unknown and NoLine included; every handler gets
    // the whole line.
    static const CommandHandler<Pop3Session, Pop3Command> kHandlers[];

    // The APOP stamp is made fresh for each greeting.
    std::string greeting() override {
        apopTimestamp_ = makeApopTimestamp();
        return fillReply(kGreeting, apopTimestamp_);
    }

    Flow handleLine(const std::optional<std::string>& line) override;

    void releaseProtocolState() override { maildrop_.release(); }

    std::mutex& forceCloseLock() override {
        static std::mutex shared;
        return shared;
    }

    Flow tooFew(Pop3Command command) {
        return reply(fillReply(kTooFewArguments, pop3Keyword(command)));
    }

    void refusePassword(std::string_view name) {
        noteFailedAuthentication();
        reply(fillReply(kPasswordIncorrect, name));
    }

    // Shared by PASS and APOP once the password is settled.
    void login(std::string_view name, std::string_view password) {
        const bool randomUidl = context_.randomUidl.load();
        switch (maildrop_.openMaildrop(context_.store, name, password, randomUidl)) {
            case MaildropOutcome::Opened:
                maildrop_.refreshCounts();
                reply(fillReply(kLoggedIn, name, maildrop_.messageCount(), maildrop_.octetTotal()));
                authenticated_ = true;
                return;
            case MaildropOutcome::Locked:
                reply(fillReply(kLocked, name));
                return;
            case MaildropOutcome::UnknownUser:
            case MaildropOutcome::WrongPassword:
                refusePassword(name);
                return;
        }
    }

    Flow user(std::string_view line) {
        if (authenticated_) return reply(kAuthFailure);
        const auto argument = pop3Argument(line, Pop3Command::User);
        if (!argument) return tooFew(Pop3Command::User);
        login_.userName = untilLineEnd(*argument);
        login_.userGiven = true;
        const bool known = context_.store.accountExists(login_.userName);
        return reply(fillReply(known ? kPasswordRequired : kUnknownUser, login_.userName));
    }

    Flow pass(std::string_view line) {
        if (authenticated_) return reply(kAuthFailure);
        if (!login_.userGiven) return reply(kUserFirst);
        const auto argument = pop3Argument(line, Pop3Command::Pass);
        if (!argument) return reply(kPassWithoutArgument);
        login_.password = untilLineEnd(*argument);
        login(login_.userName, login_.password);
        return Flow::Continue;
    }

    Flow apop(std::string_view line) {
        if (authenticated_) return reply(kAlreadyAuthenticated);
        const auto argument = pop3Argument(line, Pop3Command::Apop);
        if (!argument) return tooFew(Pop3Command::Apop);
        const auto parts = splitApopArgument(*argument);
        if (!parts) return tooFew(Pop3Command::Apop);
        login_.userName = parts->name;
        login_.password = context_.store.lookupPassword(login_.userName).value_or(std::string());
        // A wrong digest and an unknown name get the same reply, so neither can be probed.
        if (!checkApopDigest(apopTimestamp_, login_.password, parts->digest)) {
            refusePassword(login_.userName);
            return Flow::Continue;
        }
        login(login_.userName, login_.password);
        return Flow::Continue;
    }

    // How one AUTH exchange ended, and for a success whose maildrop to open.
    enum class SaslOutcome { Succeeded, WrongCredentials, NotBase64, Canceled, LineMissing };
    struct SaslResult {
        SaslOutcome outcome;
        std::string userName;
        std::string password;
    };
    using SaslMechanism = SaslResult (Pop3Session::*)(std::optional<std::string_view> initial);
    struct SaslMechanismRow {
        std::string_view name;
        SaslMechanism run;
    };
    // The mechanisms CAPA lists.
    static const SaslMechanismRow kSaslMechanisms[];
    // The row whose name is exactly name (ASCII case ignored); null for none.
    static const SaslMechanismRow* findSaslMechanism(std::string_view name);

    // AUTH mechanism [initial-response] (RFC 5034, 4). A success logs in exactly as PASS does.
    Flow auth(std::string_view line) {
        // With SASL off the command stays unknown, as it always was.
        if (!saslOn_) return unknown({});
        if (authenticated_) return reply(kAlreadyAuthenticated);
        std::string_view words = pop3Argument(line, Pop3Command::Auth).value_or("");
        words = words.substr(0, words.find_first_of("\r\n"));
        words.remove_prefix(std::min(words.find_first_not_of(' '), words.size()));
        const size_t space = words.find(' ');
        const std::string_view name = words.substr(0, space);
        if (name.empty()) return tooFew(Pop3Command::Auth);
        std::optional<std::string_view> initial;
        if (space != std::string_view::npos) initial = words.substr(space + 1);

        const SaslMechanismRow* mechanism = findSaslMechanism(name);
        if (!mechanism) return reply(kSaslMechanismUnknown);
        SaslResult result = (this->*mechanism->run)(initial);
        // A continuation line that never came ends the session like any missing line.
        if (result.outcome == SaslOutcome::LineMissing) return noLine({});
        if (result.outcome != SaslOutcome::Succeeded) return refuseSasl(result.outcome);
        login_.userName = std::move(result.userName);
        login_.password = std::move(result.password);
        login(login_.userName, login_.password);
        return Flow::Continue;
    }

    // Every refused AUTH exchange counts as a wrong password: a burst of guesses is paced.
    Flow refuseSasl(SaslOutcome outcome) {
        noteFailedAuthentication();
        if (outcome == SaslOutcome::NotBase64) return reply(kSaslNotBase64);
        if (outcome == SaslOutcome::Canceled) return reply(kSaslCanceled);
        return reply(kSaslFailed);
    }

    // The client's response: the initial one when it gave one, else the line after the
    // challenge; none when that line never came.
    std::optional<std::string> saslResponse(std::optional<std::string_view> initial,
                                            std::string_view challenge) {
        if (initial) return std::string(*initial);
        reply(challenge);
        return channel().readLine();
    }

    static std::optional<SaslOutcome> refusedResponse(std::string_view line) {
        switch (checkClientResponse(line)) {
            case ResponseCheck::Base64:
                return std::nullopt;
            case ResponseCheck::Canceled:
                return SaslOutcome::Canceled;
            case ResponseCheck::NotBase64:
                break;
        }
        return SaslOutcome::NotBase64;
    }

    SaslResult saslPlain(std::optional<std::string_view> initial) {
        const std::optional<std::string> response = saslResponse(initial, kSaslContinue);
        if (!response) return {SaslOutcome::LineMissing, {}, {}};
        if (const auto refused = refusedResponse(*response)) return {*refused, {}, {}};
        const std::optional<PlainCredentials> credentials = decodePlainResponse(*response);
        if (!credentials) return {SaslOutcome::WrongCredentials, {}, {}};
        // The maildrop opened is the one named: acting for another user is never granted.
        const std::string& asUser = credentials->authorizationId;
        if (!asUser.empty() && asUser != credentials->userName)
            return {SaslOutcome::WrongCredentials, {}, {}};
        const std::optional<std::string> stored =
            context_.store.lookupPassword(credentials->userName);
        if (!stored || *stored != credentials->password)
            return {SaslOutcome::WrongCredentials, {}, {}};
        return {SaslOutcome::Succeeded, credentials->userName, credentials->password};
    }

    SaslResult saslCramMd5(std::optional<std::string_view> initial) {
        // CRAM-MD5 starts with the server's challenge, so it has no initial response.
        if (initial) return {SaslOutcome::WrongCredentials, {}, {}};
        // A fresh challenge each time, so an old response fails.
        CramMd5Exchange exchange;
        exchange.challenge = makeCramChallenge(platform::kernelThreadId());
        const std::optional<std::string> response = saslResponse(
            std::nullopt, fillReply(kSaslChallenge, libraly::base64Encode(exchange.challenge)));
        if (!response) return {SaslOutcome::LineMissing, {}, {}};
        if (const auto refused = refusedResponse(*response)) return {*refused, {}, {}};
        exchange.userName = cramUserName(*response);
        const std::optional<std::string> stored = context_.store.lookupPassword(exchange.userName);
        if (!stored) return {SaslOutcome::WrongCredentials, {}, {}};
        exchange.storedPassword = *stored;
        if (!verifyCramMd5(exchange, *response)) return {SaslOutcome::WrongCredentials, {}, {}};
        return {SaslOutcome::Succeeded, exchange.userName, *stored};
    }

    Flow noop(std::string_view) { return reply(authenticated_ ? kCommandOk : kUnknownCommand); }

    Flow stat(std::string_view) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        return reply(fillReply(kStat, maildrop_.messageCount(), maildrop_.octetTotal()));
    }

    Flow list(std::string_view line) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        const auto argument = pop3Argument(line, Pop3Command::List);
        if (!argument) {
            reply(fillReply(kListHeader, maildrop_.messageCount(), maildrop_.octetTotal()));
            return listEvery(kListLine, [](const MessageRecord& m) { return m.contentSize(); });
        }
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.exists(n)) return reply(fillReply(kNoSuchMessage, n));
        return reply(fillReply(kListOne, n, maildrop_.message(n).contentSize()));
    }

    // One reply per message without a deletion mark, under its own number, then the end line.
    template <typename Field>
    Flow listEvery(std::string_view pattern, Field field) {
        for (int32_t n = 1; n <= maildrop_.highestNumber(); ++n) {
            if (maildrop_.exists(n)) reply(fillReply(pattern, n, field(maildrop_.message(n))));
        }
        return reply(kEnd);
    }

    Flow retr(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Retr);
        if (!argument) return tooFew(Pop3Command::Retr);
        const int32_t n = parseMessageNumber(*argument);
        maildrop_.refreshCounts();
        if (!maildrop_.exists(n)) return reply(fillReply(kNoSuchMessage, n));
        const MessageRecord& message = maildrop_.message(n);
        // The count is of the message as the client keeps it (RFC 1939, 11): no stuffed dots,
        // no end line. The stored text already ends with its "." line; it goes out unchanged.
        reply(fillReply(kRetr, message.contentSize()));
        channel().writeMessageData(message.view());
        return Flow::Continue;
    }

    Flow top(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Top);
        if (!argument) return tooFew(Pop3Command::Top);
        const int32_t n = parseMessageNumber(*argument);
        maildrop_.refreshCounts();
        if (!maildrop_.exists(n)) return reply(fillReply(kNoSuchMessage, n));
        reply(kTop);
        channel().writeMessageData(topText(maildrop_.message(n), topLineCount(*argument)));
        return reply(kEnd);
    }

    Flow dele(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Dele);
        if (!argument) return tooFew(Pop3Command::Dele);
        maildrop_.refreshCounts();
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.markDeleted(n)) return reply(fillReply(kNoSuchMessage, n));
        return reply(fillReply(kDeleted, n));
    }

    Flow uidl(std::string_view line) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        const auto argument = pop3Argument(line, Pop3Command::Uidl);
        if (!argument) {
            reply(kUidlHeader);
            return listEvery(kUidlLine, [](const MessageRecord& m) { return m.uniqueName; });
        }
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.inRange(n)) return reply(fillReply(kOutOfRange, n));
        if (!maildrop_.exists(n)) return reply(fillReply(kNoSuchMessage, n));
        return reply(fillReply(kUidlOne, n, maildrop_.message(n).uniqueName));
    }

    Flow rset(std::string_view) {
        if (!authenticated_) return unknown({});
        maildrop_.unmarkAll();
        maildrop_.refreshCounts();
        return reply(fillReply(kReset, maildrop_.messageCount(), maildrop_.octetTotal()));
    }

    Flow quit(std::string_view) {
        // The update state of RFC 1939 happens before the reply: the login is recorded and the
        // mailbox is free again by the time the client reads "+OK", not a second later when the
        // connection closes, so a client that reconnects at once finds it unlocked.
        if (authenticated_) {
            loginRecord_.userName = login_.userName;
            context_.popBeforeSmtp.recordPop3Login(loginRecord_);
        }
        maildrop_.release();
        reply(kSignOff);
        return Flow::Close;
    }

    // Allowed before and after login (RFC 2449, 5).
    Flow capa(std::string_view) {
        reply(kCapaHeader);
        for (std::string_view capability : kCapabilities) reply(capability);
        if (saslOn_) reply(kCapabilitySasl);
        if (tlsMode() != TlsMode::Off && !secure()) reply(kCapabilityStls);
        reply(fillReply(kImplementation, engineVersionText()));
        return reply(kEnd);
    }

    Flow stls(std::string_view) {
        // With TLS off the command stays unknown, as it always was.
        if (tlsMode() == TlsMode::Off) return unknown({});
        if (secure()) return reply(kTlsAlreadyActive);
        if (authenticated_) return reply(kStlsAfterLogin);
        reply(kBeginTls);
        if (!upgradeToTls()) return Flow::Close;
        // A USER given in the clear does not count under TLS. The greeting, and so the APOP
        // stamp, stay: no new greeting is sent.
        login_ = {};
        return Flow::Continue;
    }

    // While TLS is required and not yet on, nothing that carries credentials or mail runs.
    bool allowedBeforeTls(Pop3Command command) const {
        if (tlsMode() != TlsMode::Required || secure()) return true;
        // With SASL off AUTH is an unknown command, and answered as one.
        if (command == Pop3Command::Auth && !saslOn_) return true;
        return command == Pop3Command::Capa || command == Pop3Command::Stls ||
               command == Pop3Command::Quit || command == Pop3Command::Unknown ||
               command == Pop3Command::NoLine;
    }

    Flow unknown(std::string_view) { return reply(kUnknownCommand); }

    // A fault rule for the command's stage, before its handler; none when the handler runs.
    std::optional<Flow> faultBefore(Pop3Command command, std::string_view line) {
        for (const FaultStageRow& row : kFaultStages) {
            if (row.command == command) return applyFault(row.stage, faultUser(command, line));
        }
        return std::nullopt;
    }

    // Who a fault rule's user= is held to: the name on a USER or APOP line, otherwise the name
    // the session was last given (logged in or not).
    std::string faultUser(Pop3Command command, std::string_view line) const {
        const auto argument = pop3Argument(line, command);
        if (command == Pop3Command::User && argument) return std::string(untilLineEnd(*argument));
        if (command == Pop3Command::Apop && argument) {
            if (const auto parts = splitApopArgument(*argument)) return std::string(parts->name);
        }
        return login_.userName;
    }

    // A client that hung up cannot use its maildrop any more: free it now, as QUIT does, rather
    // than a second later at the close.
    Flow noLine(std::string_view) {
        maildrop_.release();
        return Flow::Close;
    }

    // What USER, PASS and APOP have given; TLS starts it afresh (RFC 2595, 4).
    struct LoginState {
        bool userGiven = false;
        std::string userName;
        std::string password;
    };

    const Pop3Context& context_;
    const bool saslOn_;  // AUTH offered: the switch as it was when the connection was accepted
    std::string apopTimestamp_;
    bool authenticated_ = false;
    LoginState login_;
    Pop3Maildrop maildrop_;
    Pop3LoginRecord loginRecord_;
};

constexpr CommandHandler<Pop3Session, Pop3Command> Pop3Session::kHandlers[] = {
    {Pop3Command::User, &Pop3Session::user},     {Pop3Command::Pass, &Pop3Session::pass},
    {Pop3Command::Apop, &Pop3Session::apop},     {Pop3Command::Noop, &Pop3Session::noop},
    {Pop3Command::Stat, &Pop3Session::stat},     {Pop3Command::List, &Pop3Session::list},
    {Pop3Command::Retr, &Pop3Session::retr},     {Pop3Command::Top, &Pop3Session::top},
    {Pop3Command::Dele, &Pop3Session::dele},     {Pop3Command::Uidl, &Pop3Session::uidl},
    {Pop3Command::Rset, &Pop3Session::rset},     {Pop3Command::Quit, &Pop3Session::quit},
    {Pop3Command::Capa, &Pop3Session::capa},     {Pop3Command::Unknown, &Pop3Session::unknown},
    {Pop3Command::NoLine, &Pop3Session::noLine}, {Pop3Command::Stls, &Pop3Session::stls},
    {Pop3Command::Auth, &Pop3Session::auth},
};

constexpr Pop3Session::SaslMechanismRow Pop3Session::kSaslMechanisms[] = {
    {"PLAIN", &Pop3Session::saslPlain},
    {"CRAM-MD5", &Pop3Session::saslCramMd5},
};

const Pop3Session::SaslMechanismRow* Pop3Session::findSaslMechanism(std::string_view name) {
    for (const SaslMechanismRow& row : kSaslMechanisms) {
        if (row.name.size() == name.size() && startsWithNoCase(name, row.name)) return &row;
    }
    return nullptr;
}

Flow Pop3Session::handleLine(const std::optional<std::string>& line) {
    static_assert(
        handlesEachOnce(kPop3Keywords, kHandlers, {Pop3Command::Unknown, Pop3Command::NoLine}));
    // As for SMTP, a NUL ends the line's text, so nothing after it reaches a reply.
    std::string_view text = line ? std::string_view(*line) : std::string_view();
    const Pop3Command command = parsePop3Command(line);
    if (!allowedBeforeTls(command)) return reply(kTlsRequired);
    text = text.substr(0, text.find('\0'));
    if (const std::optional<Flow> fault = faultBefore(command, text)) return *fault;
    return dispatchCommand(*this, kHandlers, command, text);
}

}  // namespace

std::shared_ptr<Session> makePop3Session(const Pop3Context& context, ServerControl& server,
                                         int descriptor, const sockaddr_storage& peer,
                                         const PeerNames& names) {
    return std::make_shared<Pop3Session>(context, server, descriptor, peer, names);
}

}  // namespace marrowin
