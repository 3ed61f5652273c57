#include "engine/pop3/pop3_session.h"

#include <array>
#include <string>
#include <string_view>

#include "engine/core/version.h"
#include "engine/pop3/apop.h"
#include "engine/pop3/pop3_maildrop.h"
#include "engine/pop3/pop3_parser.h"
#include "engine/pop3/pop3_replies.h"
#include "engine/relay/pop_before_smtp.h"

namespace marrowin {

namespace {

using namespace pop3_reply;

class Pop3Session final : public Session {
  public:
    Pop3Session(const Pop3Context& context, ServerControl& server, int descriptor,
                const sockaddr_storage& peer, const PeerNames& names)
        : Session(server, descriptor, peer), context_(context) {
        loginRecord_.address = names.numeric;
        loginRecord_.hostName = names.host;
    }

  private:
    // Every handler gets the whole line; false ends the command loop.
    using Handler = bool (Pop3Session::*)(std::string_view line);

    // One handler per command, indexed by the parser's code.
    static const std::array<Handler, kPop3CommandCount> kHandlers;

    void greet() override {
        if (sessionOpen()) return;
        openTranscript();
        setSessionOpen(true);
        apopTimestamp_ = makeApopTimestamp();
        reply(replyText(kGreeting, apopTimestamp_));
    }

    bool handleLine(const std::optional<std::string>& line) override {
        const Pop3Command command = parsePop3Command(line);
        const Handler handler = kHandlers[static_cast<size_t>(command)];
        // As for SMTP, a NUL ends the line's text, so nothing after it reaches a reply.
        std::string_view text = line ? std::string_view(*line) : std::string_view();
        return (this->*handler)(text.substr(0, text.find('\0')));
    }

    void releaseProtocolState() override { maildrop_.release(); }

    std::mutex& forceCloseLock() override {
        static std::mutex shared;
        return shared;
    }

    void reply(std::string_view text) { channel().writeReply(text); }
    // A guard clause's one reply; the session goes on.
    bool answer(std::string_view text) {
        reply(text);
        return true;
    }

    bool tooFew(Pop3Command command) {
        return answer(replyText(kTooFewArguments, pop3Keyword(command)));
    }

    // Shared by PASS and APOP once the password is settled.
    void login(std::string_view name, std::string_view password) {
        const bool randomUidl = context_.randomUidl.load();
        switch (maildrop_.openMaildrop(context_.store, name, password, randomUidl)) {
            case MaildropOutcome::Opened:
                maildrop_.refreshCounts();
                reply(replyText(kLoggedIn, name, maildrop_.messageCount(), maildrop_.octetTotal()));
                authenticated_ = true;
                return;
            case MaildropOutcome::Locked:
                reply(replyText(kLocked, name));
                return;
            case MaildropOutcome::UnknownUser:
            case MaildropOutcome::WrongPassword:
                reply(replyText(kPasswordIncorrect, name));
                return;
        }
    }

    bool user(std::string_view line) {
        if (authenticated_) return answer(kAuthFailure);
        const auto argument = pop3Argument(line, Pop3Command::User);
        if (!argument) return tooFew(Pop3Command::User);
        userName_ = untilLineEnd(*argument);
        userGiven_ = true;
        const bool known = context_.store.accountExists(userName_);
        return answer(replyText(known ? kPasswordRequired : kUnknownUser, userName_));
    }

    bool pass(std::string_view line) {
        if (authenticated_) return answer(kAuthFailure);
        if (!userGiven_) return answer(kUserFirst);
        const auto argument = pop3Argument(line, Pop3Command::Pass);
        if (!argument) return answer(kPassWithoutArgument);
        password_ = untilLineEnd(*argument);
        login(userName_, password_);
        return true;
    }

    bool apop(std::string_view line) {
        if (authenticated_) return answer(kAlreadyAuthenticated);
        const auto argument = pop3Argument(line, Pop3Command::Apop);
        if (!argument) return tooFew(Pop3Command::Apop);
        const auto parts = splitApopArgument(*argument);
        if (!parts) return tooFew(Pop3Command::Apop);
        userName_ = parts->name;
        password_ = context_.store.lookupPassword(userName_).value_or(std::string());
        // A wrong digest and an unknown name get the same reply, so neither can be probed.
        if (!checkApopDigest(apopTimestamp_, password_, parts->digest))
            return answer(replyText(kPasswordIncorrect, userName_));
        login(userName_, password_);
        return true;
    }

    bool noop(std::string_view) { return answer(authenticated_ ? kCommandOk : kUnknownCommand); }

    bool stat(std::string_view) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        return answer(replyText(kStat, maildrop_.messageCount(), maildrop_.octetTotal()));
    }

    bool list(std::string_view line) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        const auto argument = pop3Argument(line, Pop3Command::List);
        if (!argument) {
            reply(replyText(kListHeader, maildrop_.messageCount(), maildrop_.octetTotal()));
            return listEvery(kListLine, [](const MessageRecord& m) { return m.size(); });
        }
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.exists(n)) return answer(replyText(kNoSuchMessage, n));
        return answer(replyText(kListOne, n, maildrop_.message(n).size()));
    }

    // One reply per message without a deletion mark, under its own number, then the end line.
    template <typename Field>
    bool listEvery(std::string_view pattern, Field field) {
        for (int32_t n = 1; n <= maildrop_.highestNumber(); ++n) {
            if (maildrop_.exists(n)) reply(replyText(pattern, n, field(maildrop_.message(n))));
        }
        return answer(kEnd);
    }

    bool retr(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Retr);
        if (!argument) return tooFew(Pop3Command::Retr);
        const int32_t n = parseMessageNumber(*argument);
        maildrop_.refreshCounts();
        if (!maildrop_.exists(n)) return answer(replyText(kNoSuchMessage, n));
        const MessageRecord& message = maildrop_.message(n);
        reply(replyText(kRetr, message.size()));
        // The stored text already ends with its "." line; it goes out unchanged.
        channel().writeMessageData(message.view());
        return true;
    }

    bool top(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Top);
        if (!argument) return tooFew(Pop3Command::Top);
        const int32_t n = parseMessageNumber(*argument);
        maildrop_.refreshCounts();
        if (!maildrop_.exists(n)) return answer(replyText(kNoSuchMessage, n));
        reply(kTop);
        channel().writeMessageData(topText(maildrop_.message(n), topLineCount(*argument)));
        return answer(kEnd);
    }

    bool dele(std::string_view line) {
        if (!authenticated_) return unknown({});
        const auto argument = pop3Argument(line, Pop3Command::Dele);
        if (!argument) return tooFew(Pop3Command::Dele);
        maildrop_.refreshCounts();
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.markDeleted(n)) return answer(replyText(kNoSuchMessage, n));
        return answer(replyText(kDeleted, n));
    }

    bool uidl(std::string_view line) {
        if (!authenticated_) return unknown({});
        maildrop_.refreshCounts();
        const auto argument = pop3Argument(line, Pop3Command::Uidl);
        if (!argument) {
            reply(kUidlHeader);
            return listEvery(kUidlLine, [](const MessageRecord& m) { return m.uniqueName; });
        }
        const int32_t n = parseMessageNumber(*argument);
        if (!maildrop_.inRange(n)) return answer(replyText(kOutOfRange, n));
        if (!maildrop_.exists(n)) return answer(replyText(kNoSuchMessage, n));
        return answer(replyText(kUidlOne, n, maildrop_.message(n).uniqueName));
    }

    bool rset(std::string_view) {
        if (!authenticated_) return unknown({});
        maildrop_.unmarkAll();
        maildrop_.refreshCounts();
        return answer(replyText(kReset, maildrop_.messageCount(), maildrop_.octetTotal()));
    }

    bool quit(std::string_view) {
        // The update state of RFC 1939 happens before the reply: the login is recorded and the
        // mailbox is free again by the time the client reads "+OK", not a second later when the
        // connection closes, so a client that reconnects at once finds it unlocked.
        if (authenticated_) {
            loginRecord_.userName = userName_;
            context_.popBeforeSmtp.recordPop3Login(loginRecord_);
        }
        maildrop_.release();
        reply(kSignOff);
        return false;
    }

    // Allowed before and after login (RFC 2449, 5).
    bool capa(std::string_view) {
        reply(kCapaHeader);
        for (std::string_view capability : kCapabilities) reply(capability);
        reply(replyText(kImplementation, engineVersionText()));
        return answer(kEnd);
    }

    bool unknown(std::string_view) { return answer(kUnknownCommand); }

    // A client that hung up cannot use its maildrop any more: free it now, as QUIT does, rather
    // than a second later at the close.
    bool noLine(std::string_view) {
        maildrop_.release();
        return false;
    }

    const Pop3Context& context_;
    std::string apopTimestamp_;
    bool authenticated_ = false;
    bool userGiven_ = false;
    std::string userName_;
    std::string password_;
    Pop3Maildrop maildrop_;
    Pop3LoginRecord loginRecord_;
};

constexpr std::array<Pop3Session::Handler, kPop3CommandCount> Pop3Session::kHandlers{
    &Pop3Session::user,    &Pop3Session::pass,   &Pop3Session::noop, &Pop3Session::quit,
    &Pop3Session::apop,    &Pop3Session::retr,   &Pop3Session::top,  &Pop3Session::stat,
    &Pop3Session::list,    &Pop3Session::dele,   &Pop3Session::uidl, &Pop3Session::rset,
    &Pop3Session::unknown, &Pop3Session::noLine, &Pop3Session::capa,
};

}  // namespace

std::shared_ptr<Session> makePop3Session(const Pop3Context& context, ServerControl& server,
                                         int descriptor, const sockaddr_storage& peer,
                                         const PeerNames& names) {
    return std::make_shared<Pop3Session>(context, server, descriptor, peer, names);
}

}  // namespace marrowin
