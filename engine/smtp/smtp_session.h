// The SMTP dialogue of one connection: greeting, command loop, the mail transaction and AUTH.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/server_control.h"
#include "engine/core/session.h"
#include "engine/smtp/smtp_context.h"
#include "engine/smtp/smtp_parser.h"

namespace marrowin {

// What one mail transaction has gathered. RSET, the end of DATA and MAIL each start a fresh one
// in one assignment; the session's greeting and authentication live outside it.
struct SmtpTransaction {
    std::optional<std::string> sender;         // MAIL's argument, as given
    bool recipientGiven = false;               // any recipient accepted, local or not
    std::vector<std::string> localRecipients;  // user names in this domain, in order
    bool utf8 = false;                         // MAIL asked for SMTPUTF8 (RFC 6531)
};

// The extensions the server offered when the connection was accepted.
struct SmtpExtensions {
    bool pipelining = false;
    bool smtpUtf8 = false;
    int64_t sizeLimit = 0;  // listed in the EHLO reply; 0 is no fixed maximum
    bool enforceSize = false;
};

// What the session has learnt of its client outside a transaction; TLS starts it afresh
// (RFC 3207, 4.2).
struct SmtpClientState {
    bool greeted = false;
    bool ehloGreeting = false;
    bool authenticated = false;
    bool popBeforeSmtpGranted = false;
    std::string userName;  // who authenticated with AUTH; fault rules' user= names them
    // The switch copy taken at accept; a successful AUTH sets it too.
    bool authRequired = false;
};

class SmtpSession final : public Session {
  public:
    SmtpSession(const SmtpContext& context, ServerControl& server, int descriptor,
                const sockaddr_storage& peer);

  private:
    // One row per command the parser knows, Unknown and NoLine included.
    static const CommandHandler<SmtpSession, SmtpCommand> kHandlers[];

    // How one AUTH exchange ended. Every outcome but Succeeded and LineMissing refuses the
    // client's credentials and is answered in refuseCredentials().
    enum class AuthOutcome {
        Succeeded,
        WrongCredentials,  // unknown user, wrong password or digest
        Malformed,         // a PLAIN message without exactly two NULs (RFC 4616)
        NotBase64,         // a response that cannot be decoded (RFC 4954, 4)
        Canceled,          // the client's "*" (RFC 4954, 4)
        LineMissing,       // the client hung up or fell silent: no reply
    };

    std::string greeting() override;
    Flow handleLine(const std::optional<std::string>& line) override;

    // One handler per command; each returns Close only when the session must end.
    Flow onHelo(std::string_view line);
    Flow onEhlo(std::string_view line);
    Flow onNoop(std::string_view line);
    Flow onRset(std::string_view line);
    Flow onQuit(std::string_view line);
    Flow onMail(std::string_view line);
    Flow onRcpt(std::string_view line);
    Flow onData(std::string_view line);
    Flow onAuth(std::string_view line);
    Flow onStarttls(std::string_view line);
    Flow onUnknown(std::string_view line);
    Flow onNoLine(std::string_view line);

    // A fault rule for the command's stage, before its handler; none when the handler runs.
    std::optional<Flow> faultBefore(SmtpCommand command, std::string_view line);
    // After the data's end mark: a rule's reply replaces the acceptance, and unless it is 2xx the
    // message is not stored.
    Flow finishMessage(std::string data);

    Flow greetClient(std::string_view line, bool extended);
    SmtpClientState freshClient() const;
    // The EHLO reply's lines after the first, from the catalogue and the session's state.
    void replyExtensions();
    // While TLS is required and not yet on, only these commands are carried out (RFC 3207, 4).
    bool allowedBeforeTls(SmtpCommand command) const;
    // Refuses a message over the enforced size limit, or keeps it and says so.
    Flow acceptMessage(std::string data);
    // True while the size limit is enforced and size is over it.
    bool exceedsSizeLimit(uint64_t size) const;
    // The refusal an address gets for its bytes above 127, if any (SMTPUTF8 on only).
    std::optional<std::string_view> refuseAddressBytes(std::string_view address, bool utf8,
                                                       std::string_view withoutSmtpUtf8) const;
    // Discards the message (mail-through) or delivers it to the listed users.
    void keepMessage(std::string data);
    void deliver(std::string data);
    Flow refuseCredentials(AuthOutcome outcome);
    // Canceled or NotBase64 for a response line that is not base64; none for one that is.
    static std::optional<AuthOutcome> refusedResponse(std::string_view line);
    AuthOutcome authPlain(std::string_view argument);
    AuthOutcome authLogin(std::string_view argument);
    AuthOutcome authCramMd5();

    const SmtpContext& context_;
    // Switch copies taken when the connection was accepted.
    const bool authRequiredAtAccept_;
    const bool mailThrough_;
    const SmtpExtensions extensions_;
    SmtpClientState client_;
    SmtpTransaction tx_;
    std::string authName_;  // the name the AUTH exchange under way gave
};

std::shared_ptr<Session> makeSmtpSession(const SmtpContext& context, ServerControl& server,
                                         int descriptor, const sockaddr_storage& peer,
                                         const PeerNames& names);

}  // namespace marrowin
