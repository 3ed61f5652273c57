// The engine-wide records: the protocol switches and settings, the SYSTEM log and the two servers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/log_sink.h"
#include "engine/core/server_control.h"
#include "engine/pop3/pop3_context.h"
#include "engine/smtp/smtp_context.h"
#include "engine/tls/tls_credentials.h"
#include "marrowin/engine_api.h"

namespace marrowin {

class Engine;

enum ServerCode : int { kSmtp = MARROWIN_SMTP, kPop3 = MARROWIN_POP3 };

struct Switches {
    std::atomic<bool> smtpAuthRequired{false};
    std::atomic<bool> smtpLogMailBody{true};
    std::atomic<bool> pop3LogMailBody{true};
    std::atomic<bool> pop3RandomUidl{false};
    std::atomic<bool> smtpMailThrough{false};
    std::atomic<bool> smtpPopBeforeSmtp{true};
    // The extensions clients negotiate, all off unless asked for.
    std::atomic<bool> smtpPipelining{false};
    std::atomic<bool> smtpUtf8{false};
    std::atomic<bool> smtpEnforceSize{false};
    std::atomic<bool> pop3Sasl{false};
    std::atomic<int32_t> smtpSizeLimit{MARROWIN_SMTP_DEFAULT_SIZE_LIMIT};

    // Server_State: (server, setting) pairs that name no switch are ignored.
    void set(int server, int setting, bool on);
    // Server_State's numeric settings: the SMTP size limit, when the value is 0 or more.
    void setNumber(int server, int setting, int32_t value);
};

// What the servers' TLS is made from at each start: a mode per server and one certificate pair.
class TlsSettings {
  public:
    // Server_State: a TLS mode setting with a known mode value, or an implicit-TLS port.
    void set(int server, int setting, int value);
    TlsMode mode(int server) const;
    // Empty: the generated pair.
    void setCertificateFile(std::string file);
    void setKeyFile(std::string file);
    // The mode, and unless it is Off the transports, for a server that is starting.
    TlsSetup setUp(int server) const;
    // The named pair, or the generated one (made now when missing): what a start would use.
    tls::Outcome<tls::TlsCredentials> credentials() const;

  private:
    std::atomic<TlsMode> smtpMode_{TlsMode::Off};
    std::atomic<TlsMode> pop3Mode_{TlsMode::Off};
    std::atomic<int> smtpPort_{0};
    std::atomic<int> pop3Port_{0};
    mutable std::mutex filesLock_;
    // One load at a time, so two callers never both make the generated pair.
    mutable std::mutex loadLock_;
    std::string certificateFile_;
    std::string keyFile_;
};

// The pacing a server starts with.
using PacingChooser = std::function<PacingSetup()>;

class EngineState {
  public:
    explicit EngineState(Engine& engine);
    ~EngineState();

    // Closes both servers and ends their sessions. False when a session thread is still running
    // after the unload wait: it may yet use every record of the engine.
    bool shutDown();

    Switches switches;
    TlsSettings tls;
    // Read when a server starts (and by each message injection).
    std::atomic<PacingProfile> pacingProfile{PacingProfile::Design};
    // Server_State with server SYSTEM: the pacing profile; other pairs are ignored.
    void setPacing(int server, int setting, int value);
    // The fault rules each new session follows, and the seed of their chance= draws.
    FaultRuleHolder faultRules;
    // Server_State with server SYSTEM: the fault seed; other pairs are ignored.
    void setFaultSeed(int server, int setting, int value);

    // The SYSTEM log: discarded until a window is attached.
    SystemLog& systemLog() { return systemLog_; }
    void attachSystemWindow(int32_t window) { systemLog_.attachWindow(window); }
    void detachSystemWindow() { systemLog_.attachWindow(0); }

    // 1 = SMTP, 2 = POP3; null for any other code.
    ServerControl* server(int code);
    MailStore& store() { return *store_; }
    PopBeforeSmtpList& popBeforeSmtp() { return *popBeforeSmtp_; }

  private:
    PacingChooser pacingChooser();

    Engine& engine_;
    std::unique_ptr<PopBeforeSmtpList> popBeforeSmtp_;
    SystemLog systemLog_;
    std::unique_ptr<MailStore> store_;
    // What each protocol's sessions may use; made before the servers, gone after them.
    SmtpContext smtpContext_;
    Pop3Context pop3Context_;
    std::unique_ptr<ServerControl> pop3_;
    std::unique_ptr<ServerControl> smtp_;
};

}  // namespace marrowin
