// The engine-wide records: the six protocol switches, the SYSTEM log and the two servers.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "engine/core/log_sink.h"
#include "engine/core/server_control.h"

namespace marrowin {

struct Switches {
    std::atomic<bool> smtpAuthRequired{false};
    std::atomic<bool> smtpLogMailBody{true};
    std::atomic<bool> pop3LogMailBody{true};
    std::atomic<bool> pop3RandomUidl{false};
    std::atomic<bool> smtpMailThrough{false};
    std::atomic<bool> smtpPopBeforeSmtp{true};

    // Server_State: (server, setting) pairs that name no switch are ignored.
    void set(int server, int setting, bool on);
};

class EngineState {
  public:
    explicit EngineState(Engine& engine);
    ~EngineState();

    // Closes both servers and ends their sessions. False when a session thread is still running
    // after the unload wait: it may yet use every record of the engine.
    bool shutDown();

    Switches switches;

    // The SYSTEM log: discarded until a window is attached.
    void systemLog(std::string_view text, int channel);
    void attachSystemWindow(int32_t window);
    void detachSystemWindow();

    // 1 = SMTP, 2 = POP3; null for any other code.
    ServerControl* server(int code);
    MailStore& store() { return *store_; }
    PopBeforeSmtpList& popBeforeSmtp() { return *popBeforeSmtp_; }

  private:
    Engine& engine_;
    std::unique_ptr<PopBeforeSmtpList> popBeforeSmtp_;
    NullSink nullSink_;
    SystemWindowSink systemWindow_;
    std::atomic<LogSink*> systemLog_{&nullSink_};
    std::unique_ptr<MailStore> store_;
    std::unique_ptr<ServerControl> pop3_;
    std::unique_ptr<ServerControl> smtp_;
};

}  // namespace marrowin
