// What every SMTP and POP3 session shares: the thread frame (greeting, command loop, close), the
// channel, the transcript and the two ways a connection ends.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/log_sink.h"
#include "engine/core/protocol_kit.h"
#include "engine/core/session_channel.h"
#include "engine/fault/fault_plan.h"

namespace marrowin {

class ServerControl;

class Session {
  public:
    Session(ServerControl& server, int descriptor, const sockaddr_storage& peer);
    virtual ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session thread's body: greeting, command loop, close. Exceptions force the close.
    void run();
    // The normal end, on the session's own thread.
    void closeSession();
    // The forced end, from any thread: shuts the connection down; the session's own thread
    // notices at its next read, ends the dialogue and closes the descriptor and its transcript.
    void forceClose();

    // For a connection accepted on an implicit-TLS port: the handshake comes before the greeting.
    // Set before the session thread starts.
    void startTlsBeforeGreeting() { tlsBeforeGreeting_ = true; }

    // True while the session waits for its client: before a command or inside one (an AUTH
    // continuation, message data). Such a wait has a time-out of its own.
    bool awaitingInput() const { return awaitingInput_.load() || channel_.waitingForClient(); }
    // How long the session has been neither waiting for its client nor moving a byte; 0 while it
    // waits. The watchdog expires a session stuck for longer than the stall time.
    int64_t stalledMs() const { return awaitingInput() ? 0 : channel_.msSinceProgress(); }
    bool sessionOpen() const { return sessionOpen_.load(); }
    // Set by the session thread as its last step.
    bool threadEnded() const { return threadEnded_.load(); }
    void markThreadEnded() { threadEnded_.store(true); }

  protected:
    // The steps every dialogue opens with: the transcript, the open state, then the greeting.
    virtual void greet();
    // The greeting line; a protocol sets up here what its greeting carries.
    virtual std::string greeting() = 0;
    // Handles one command line (none when the read gave up).
    virtual Flow handleLine(const std::optional<std::string>& line) = 0;
    // POP3 releases its maildrop here; called once by whichever close runs.
    virtual void releaseProtocolState() {}
    // The force-close lock: SMTP sessions have their own, POP3 sessions share one.
    virtual std::mutex& forceCloseLock() { return ownForceCloseLock_; }

    // Chooses the traffic log: the server's window if one is attached, else our own file.
    void openTranscript();
    void setSessionOpen(bool open) { sessionOpen_.store(open); }
    void setAwaitingInput(bool waiting) { awaitingInput_.store(waiting); }
    // A handler that refused a client's credentials says so: once the peer has gone, the lines it
    // left are not carried out past such a refusal.
    void noteFailedAuthentication() { authenticationFailed_ = true; }

    // The one reply writer of both protocols (the channel adds CR LF and logs the line);
    // Continue, so that a guard clause can end with it.
    Flow reply(std::string_view text);

    // TLS as the server offers it, and whether this connection is under it already.
    TlsMode tlsMode() const { return tlsMode_; }
    bool secure() const { return channel_.secure(); }
    // Upgrade now: the handshake on this connection, after the reply that invites it. Everything
    // the client sent before it is dropped. False when it failed and the session must end; a
    // SYSTEM line says why either way.
    bool upgradeToTls();

    // The fault rules this session follows to its end, taken as it starts.
    void useFaultRules(std::shared_ptr<const FaultPlan> plan, FaultServer server);
    // The rule that applies at this stage now (counted as applied), or null.
    const FaultRule* faultAt(FaultStage stage, std::string_view user = {});
    // Carries a rule out, with its SYSTEM line: a reply instead of the stage's own (Continue), a
    // drop (Close), or a pause after which the stage goes on as normal (none; Close when the
    // session was ended meanwhile).
    std::optional<Flow> carryOutFault(const FaultRule& rule);
    // Both at once: none when no rule applies or the stage goes on after a pause.
    std::optional<Flow> applyFault(FaultStage stage, std::string_view user = {});

    SessionChannel& channel() { return channel_; }
    ServerControl& server() { return server_; }
    const sockaddr_storage& peer() const { return peer_; }

  private:
    void commandLoop();
    void faultMarker(const std::string& what);
    // A delay counts as waiting, so the watchdog leaves it be; a stall does not, so one longer
    // than the stall time-out is expired as any stuck session. A forced close cuts either short.
    void pauseForFault(int milliseconds, bool countsAsWaiting);

    ServerControl& server_;
    SessionChannel channel_;
    const TlsMode tlsMode_;
    const std::shared_ptr<const SecureTransportFactory> tlsFactory_;
    TranscriptFile transcriptFile_;
    sockaddr_storage peer_;
    std::atomic<bool> sessionOpen_{false};
    std::atomic<bool> forced_{false};
    std::atomic<bool> awaitingInput_{false};
    bool authenticationFailed_ = false;  // by the line being handled; session thread only
    bool tlsBeforeGreeting_ = false;
    std::atomic<bool> released_{false};
    std::atomic<bool> threadEnded_{false};
    std::mutex ownForceCloseLock_;
    std::shared_ptr<const FaultPlan> faults_;
    FaultServer faultServer_ = FaultServer::Smtp;
};

}  // namespace marrowin
