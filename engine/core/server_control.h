// One server (SMTP or POP3): its listening sockets and listener threads, its sessions, its traffic
// window and the start, stop and status report behind the exports.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/armed_event.h"
#include "engine/core/log_sink.h"
#include "engine/core/session_registry.h"
#include "engine/core/socket_record.h"

namespace marrowin {

class Engine;

enum ServerCode : int { kSmtp = 1, kPop3 = 2 };

// Stopped before the first start and after a close. A stop request ends the listeners, but the
// server counts as running until close() has joined them.
enum class RunState { Stopped, Running, StopRequested };

class ServerControl {
  public:
    using SessionFactory = std::function<std::shared_ptr<Session>(
        ServerControl&, int descriptor, const sockaddr_storage& peer, const PeerNames& names)>;

    ServerControl(Engine& engine, int code, SessionFactory makeSession);
    ~ServerControl();

    // True when the server listens after the call (it was running already, or its port opened).
    bool start(int port, bool ipv6);
    void close();
    void requestStop();
    void statusReport();

    int code() const { return code_; }
    const char* tag() const { return code_ == kSmtp ? "SMTP" : "POP3"; }
    bool running() const { return runState_.load() != RunState::Stopped; }
    int acceptCount() const { return acceptCount_.load(); }
    Engine& engine() { return engine_; }
    const Pacing& pacing() const;
    TrafficWindowSink& trafficSink() { return trafficSink_; }
    SessionRegistry& registry() { return registry_; }
    int admissionSleepMs() const;
    // One SYSTEM line on this server's channel.
    void log(std::string_view text);

  private:
    void listen(SocketRecord& socket);
    void admit(int descriptor, const sockaddr_storage& peer);

    Engine& engine_;
    const int code_;
    SessionFactory makeSession_;
    TrafficWindowSink trafficSink_;
    SessionRegistry registry_;
    std::atomic<RunState> runState_{RunState::Stopped};
    ArmedEvent stopEvent_{platform::Event::Reset::Manual};
    std::atomic<int> acceptCount_{0};
    std::atomic<bool> ipv6Active_{false};
    SocketRecord listenV4_;
    SocketRecord listenV6_;
    std::thread listenerThreadV4_;
    std::thread listenerThreadV6_;
};

}  // namespace marrowin
