// One server: its listening sockets and listener threads, its sessions, its traffic window and the
// start, stop and status report behind the exports. What sets one protocol's server apart from the
// other's is its profile, which the composition root supplies; this layer knows no protocol.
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
#include "engine/core/pacing.h"
#include "engine/core/session_registry.h"
#include "engine/core/socket_record.h"
#include "engine/core/transport.h"

namespace marrowin {

class ServerControl;

using SessionFactory = std::function<std::shared_ptr<Session>(
    ServerControl&, int descriptor, const sockaddr_storage& peer, const PeerNames& names)>;

// What a server offers of TLS from its start to its close. A factory is there unless the mode is
// Off; an error (naming the file and the fault) fails the start.
struct TlsSetup {
    TlsMode mode = TlsMode::Off;
    int implicitPort = 0;  // a listener that starts TLS at once (SMTPS, POP3S); 0 for none
    std::shared_ptr<const SecureTransportFactory> factory;
    std::string summary;  // the SYSTEM line about the certificate in use
    std::string error;
};

// The pacing of one run of a server (it must outlive the server) and, when it is not the
// designed one, the SYSTEM line that says so.
struct PacingSetup {
    const Pacing* pacing = nullptr;
    std::string summary;
};

// Everything protocol-specific a server does outside its sessions.
struct ServerProfile {
    int code = 0;                       // the server's number in the exports
    const char* tag = "";               // names its SYSTEM lines and its transcript files
    bool pausesAfterAdmission = false;  // the pacing's admission pause after each session starts
    // Read as each session is accepted: whether its traffic log shows message text.
    std::function<bool()> logMailBody = [] { return true; };
    // Runs as the server starts, once it listens and before its listeners run.
    std::function<void()> onStart;
    // The status report's last line, after the lines every server reports; none when empty.
    std::function<std::string()> statusLine;
    SessionFactory makeSession;
    // Runs first at each start: the TLS mode and, unless it is Off, the certificate's transports.
    std::function<TlsSetup()> setUpTls;
    // Runs at each start: the pacing of that run. Without it the server keeps the pacing it was
    // made with.
    std::function<PacingSetup()> pacingAtStart;
};

// Stopped before the first start and after a close. A stop request ends the listeners, but the
// server counts as running until close() has joined them.
enum class RunState { Stopped, Running, StopRequested };

class ServerControl {
  public:
    ServerControl(const Pacing& pacing, SystemLog& systemLog, ServerProfile profile);
    ~ServerControl();

    // True when the server listens after the call (it was running already, or its port opened).
    bool start(int port, bool ipv6);
    void close();
    void requestStop();
    void statusReport();

    int code() const { return profile_.code; }
    const char* tag() const { return profile_.tag; }
    bool running() const { return runState_.load() != RunState::Stopped; }
    int acceptCount() const { return acceptCount_.load(); }
    // As chosen at the last start; a session keeps the one it was accepted under.
    const Pacing& pacing() const { return *pacing_.load(); }
    TrafficWindowSink& trafficSink() { return trafficSink_; }
    SessionRegistry& registry() { return registry_; }
    int admissionSleepMs() const {
        return profile_.pausesAfterAdmission ? pacing().admissionPauseMs : 0;
    }
    bool logMailBody() const { return profile_.logMailBody(); }
    // As chosen at the last start; sessions keep their own reference to the factory.
    TlsMode tlsMode() const { return tls_.mode; }
    std::shared_ptr<const SecureTransportFactory> tlsFactory() const { return tls_.factory; }
    std::shared_ptr<Session> makeSession(int descriptor, const sockaddr_storage& peer,
                                         const PeerNames& names);
    // One SYSTEM line about this server.
    void log(std::string_view text);

  private:
    void listen(SocketRecord& socket, bool implicitTls);
    std::string tlsStatusLine() const;
    // Accepts one queued connection and admits it; out of descriptors, it reports and pauses.
    void acceptPending(int listening, bool implicitTls);
    void admit(int descriptor, const sockaddr_storage& peer, bool implicitTls);

    const Pacing& madeWith_;
    std::atomic<const Pacing*> pacing_;
    SystemLog& systemLog_;
    const ServerProfile profile_;
    TlsSetup tls_;  // written by start() before the listener threads exist
    TrafficWindowSink trafficSink_;
    SessionRegistry registry_;
    std::atomic<RunState> runState_{RunState::Stopped};
    ArmedEvent stopEvent_{platform::Event::Reset::Manual};
    std::atomic<int> acceptCount_{0};
    std::atomic<bool> ipv6Active_{false};
    std::atomic<bool> outOfResourcesLogged_{false};  // since the last accept that worked
    SocketRecord listenV4_;
    SocketRecord listenV6_;
    SocketRecord listenTls_;    // IPv4, when the TLS setup names an implicit port
    SocketRecord listenTlsV6_;  // the same port on IPv6, when the server has IPv6
    std::thread listenerThreadV4_;
    std::thread listenerThreadV6_;
    std::thread listenerThreadTls_;
    std::thread listenerThreadTlsV6_;
};

}  // namespace marrowin
