// A typed C++ face over the engine's nine exports: named servers and switches instead of code
// numbers, results as bool or int. It holds no state of its own, so any number of clients may
// exist; the exports themselves are engine-wide.
#pragma once

#include <cstdint>
#include <string>

#include "marrowin/engine_api.h"

namespace marrowin {

enum class Server : int32_t {
    System = MARROWIN_SYSTEM,  // the SYSTEM log only
    Smtp = MARROWIN_SMTP,
    Pop3 = MARROWIN_POP3,
};

// The protocol switches, each with the server and setting code that carry it.
enum class Switch {
    SmtpAuthRequired,
    SmtpLogMailBody,
    SmtpMailThrough,
    SmtpPopBeforeSmtp,
    Pop3LogMailBody,
    Pop3RandomUidl,
    // The extensions clients negotiate, each off by default.
    SmtpPipelining,   // PIPELINING listed
    SmtpUtf8,         // SMTPUTF8 listed and UTF-8 addresses taken
    SmtpEnforceSize,  // messages held to the size limit
    Pop3Sasl,         // POP3 AUTH PLAIN and CRAM-MD5
};

// The servers' pacing from their next start.
enum class PacingChoice : int32_t {
    Design = MARROWIN_PACING_DESIGN,  // the designed pauses (the default)
    Off = MARROWIN_PACING_OFF,        // no deliberate pause, for CI
};

// TLS on a server, chosen before it starts.
enum class TlsChoice : int32_t {
    Off = MARROWIN_TLS_OFF,
    Offered = MARROWIN_TLS_OFFERED,    // STARTTLS / STLS listed and accepted
    Required = MARROWIN_TLS_REQUIRED,  // no credentials or mail before TLS
};

class EngineClient {
  public:
    // True when the server listens after the call. Port 0 means the server's default port; ipv6
    // asks for an IPv6 listener besides the IPv4 one (the server runs on IPv4 alone without it).
    bool startServer(Server server, int port, bool ipv6) const {
        return Server_Initialize(code(server), port, ipv6 ? 1 : 0) != MARROWIN_START_FAILED;
    }
    // Returns at once; the listeners end soon after. closeServer waits for them.
    void requestStop(Server server) const {
        Server_Command(code(server), MARROWIN_REQUEST_STOP, 0, 0);
    }
    void closeServer(Server server) const { Server_Close(code(server)); }
    void statusReport(Server server) const {
        Server_Command(code(server), MARROWIN_STATUS_REPORT, 0, 0);
    }
    // The control panel's order: both servers are asked to stop before either is waited for,
    // so neither waits for the other's sessions.
    void shutDown() const {
        requestStop(Server::Pop3);
        requestStop(Server::Smtp);
        closeServer(Server::Pop3);
        closeServer(Server::Smtp);
    }

    void setSwitch(Switch which, bool on) const {
        const Setting setting = settingOf(which);
        Server_State(setting.server, setting.code, on ? 1 : 0, 0);
    }

    // The size the EHLO reply lists as SIZE (and Switch::SmtpEnforceSize holds messages to), in
    // bytes; 0 for no fixed maximum. Copied into each SMTP session when it is accepted.
    void setSmtpSizeLimit(int32_t bytes) const {
        Server_State(MARROWIN_SMTP, MARROWIN_SMTP_SIZE_LIMIT, bytes, 0);
    }

    // Both servers', read when each starts.
    void setPacing(PacingChoice pacing) const {
        Server_State(MARROWIN_SYSTEM, MARROWIN_SYSTEM_PACING, static_cast<int32_t>(pacing), 0);
    }

    // Read when the server starts (SMTP or POP3).
    void setTlsMode(Server server, TlsChoice mode) const {
        const int32_t setting =
            server == Server::Smtp ? MARROWIN_SMTP_TLS_MODE : MARROWIN_POP3_TLS_MODE;
        Server_State(code(server), setting, static_cast<int32_t>(mode), 0);
    }
    // A port beside the server's own whose connections start TLS at once; 0 for none. Read when
    // the server starts.
    void setImplicitTlsPort(Server server, int port) const {
        const int32_t setting =
            server == Server::Smtp ? MARROWIN_SMTP_TLS_PORT : MARROWIN_POP3_TLS_PORT;
        Server_State(code(server), setting, port, 0);
    }
    // The PEM files both servers' TLS uses from their next start; empty or null for the pair the
    // engine makes for itself.
    void setTlsFiles(const char* certificateFile, const char* keyFile) const {
        MailBox_State(MARROWIN_POP3, MARROWIN_SET_TLS_CERTIFICATE, certificateFile, nullptr);
        MailBox_State(MARROWIN_POP3, MARROWIN_SET_TLS_KEY, keyFile, nullptr);
    }

    // The SHA-256 fingerprint of the certificate the servers' TLS uses (the named pair, or the
    // engine's own, made now when missing). False with the reason in `text` when it cannot be used.
    bool tlsFingerprint(std::string& text) const {
        char buffer[MARROWIN_TLS_TEXT_SIZE] = {};
        const bool done = MailBox_State(MARROWIN_POP3, MARROWIN_TLS_FINGERPRINT, nullptr, buffer) ==
                          MARROWIN_TLS_DONE;
        text = buffer;
        return done;
    }
    // Writes that certificate as PEM to `file` for a client to import; `text` gets the
    // fingerprint, or the reason when it fails.
    bool exportTlsCertificate(const char* file, std::string& text) const {
        char buffer[MARROWIN_TLS_TEXT_SIZE] = {};
        const bool done = MailBox_State(MARROWIN_POP3, MARROWIN_EXPORT_TLS_CERTIFICATE, file,
                                        buffer) == MARROWIN_TLS_DONE;
        text = buffer;
        return done;
    }

    // Replaces the fault rules of both servers (one rule a line; empty for none), for sessions that
    // start from now on. False with the reason ("line N: ...") in `error` when a line is bad; the
    // rules there were then stay.
    bool setFaultRules(const char* rules, std::string& error) const {
        char buffer[MARROWIN_FAULT_TEXT_SIZE] = {};
        const bool set = MailBox_State(MARROWIN_POP3, MARROWIN_SET_FAULT_RULES, rules, buffer) ==
                         MARROWIN_FAULT_RULES_SET;
        error = set ? std::string() : std::string(buffer);
        return set;
    }
    // The seed of the rules' chance= draws (0 by default); it restarts their counters.
    void setFaultSeed(uint32_t seed) const {
        Server_State(MARROWIN_SYSTEM, MARROWIN_SYSTEM_FAULT_SEED, static_cast<int32_t>(seed), 0);
    }

    // A text window (TextWindow_Create) for the SYSTEM log or a server's traffic. A server without
    // a traffic window writes each new session's dialogue to a transcript file.
    void attachLog(Server server, int32_t window) const {
        Server_Log(code(server), MARROWIN_LOG_ATTACH, window, 0);
    }
    // The engine does not read the window on a detach; the control panel names the view it stops.
    void detachLog(Server server, int32_t window = 0) const {
        Server_Log(code(server), MARROWIN_LOG_DETACH, window, 0);
    }

    int version() const { return Server_Version(); }

    // True when the engine took the account (a known name gets the new password).
    bool addAccount(const char* user, const char* password) const {
        return MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, user,
                             const_cast<char*>(password)) == MARROWIN_ACCOUNT_SET;
    }
    void deleteAccount(const char* user) const {
        MailBox_State(MARROWIN_POP3, MARROWIN_DELETE_ACCOUNT, user, nullptr);
    }
    void clearMailbox(const char* user) const {
        MailBox_State(MARROWIN_POP3, MARROWIN_CLEAR_MAILBOX, user, nullptr);
    }
    int countMessages(const char* user) const {
        int32_t count = 0;
        MailBox_State(MARROWIN_POP3, MARROWIN_COUNT_MESSAGES, user, &count);
        return count;
    }
    // Replaces the window's text with the user's message at index (from 0).
    void showMessage(const char* user, int index, int32_t window) const {
        MailBox_Get(unreadServer, index, window, user);
    }
    // Puts count copies of text into the user's mailbox (all mailboxes for "admin").
    void sendMail(const char* user, const char* text, int count = 1) const {
        Server_Send(MARROWIN_POP3, count, text, user);
    }

  private:
    // MailBox_Get does not read its server argument; hosts have always passed 0.
    static constexpr int32_t unreadServer = 0;

    struct Setting {
        int32_t server;
        int32_t code;
    };

    static constexpr int32_t code(Server server) { return static_cast<int32_t>(server); }

    static constexpr Setting settingOf(Switch which) {
        switch (which) {
            case Switch::SmtpAuthRequired:
                return {MARROWIN_SMTP, MARROWIN_SMTP_AUTH_REQUIRED};
            case Switch::SmtpLogMailBody:
                return {MARROWIN_SMTP, MARROWIN_SMTP_LOG_MAIL_BODY};
            case Switch::SmtpMailThrough:
                return {MARROWIN_SMTP, MARROWIN_SMTP_MAIL_THROUGH};
            case Switch::SmtpPopBeforeSmtp:
                return {MARROWIN_SMTP, MARROWIN_SMTP_POP_BEFORE_SMTP};
            case Switch::Pop3LogMailBody:
                return {MARROWIN_POP3, MARROWIN_POP3_LOG_MAIL_BODY};
            case Switch::Pop3RandomUidl:
                return {MARROWIN_POP3, MARROWIN_POP3_RANDOM_UIDL};
            case Switch::SmtpPipelining:
                return {MARROWIN_SMTP, MARROWIN_SMTP_PIPELINING};
            case Switch::SmtpUtf8:
                return {MARROWIN_SMTP, MARROWIN_SMTP_SMTPUTF8};
            case Switch::SmtpEnforceSize:
                return {MARROWIN_SMTP, MARROWIN_SMTP_ENFORCE_SIZE};
            case Switch::Pop3Sasl:
                return {MARROWIN_POP3, MARROWIN_POP3_SASL};
        }
        return {0, 0};  // names no switch; the engine ignores it
    }
};

}  // namespace marrowin
