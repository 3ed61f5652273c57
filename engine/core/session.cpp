#include "engine/core/session.h"

#include <cxxabi.h>

#include <algorithm>

#include "engine/core/server_control.h"
#include "platform/clock.h"

namespace marrowin {

namespace {
constexpr const char* kCloseMarker = "<<<<<<<<close>>>>>>>>\r\n";
// How often a fault's pause looks for a forced close.
constexpr int kFaultPauseSliceMs = 20;
}  // namespace

Session::Session(ServerControl& server, int descriptor, const sockaddr_storage& peer)
    : server_(server),
      channel_(server.pacing()),
      tlsMode_(server.tlsMode()),
      tlsFactory_(server.tlsFactory()),
      peer_(peer) {
    channel_.connection().attach(descriptor);
    channel_.setLogMailBody(server.logMailBody());
}

Session::~Session() = default;

void Session::run() {
    try {
        greet();
        commandLoop();
        closeSession();
    } catch (const abi::__forced_unwind&) {
        // A host that ends this thread from inside one of its callbacks (pthread_exit) unwinds
        // it; swallowing that unwind aborts the process.
        forceClose();
        transcriptFile_.close();
        channel_.connection().close();
        throw;
    } catch (...) {
        forceClose();
        transcriptFile_.close();
    }
    // Whatever ended the session, its own thread is the one that closes the descriptor.
    channel_.connection().close();
}

void Session::commandLoop() {
    // A forced close (time-out, server stop) ends the dialogue; lines still queued are dropped.
    while (!forced_.load()) {
        // The delay paces replies; a gone peer gets none, so what it sent is carried out at once.
        // The read then counts as waiting only while it waits for bytes, not while it logs.
        setAwaitingInput(true);
        if (!channel_.peerGone()) platform::sleepMs(channel_.pacing().commandReadDelayMs);
        setAwaitingInput(false);
        std::optional<std::string> line = channel_.readLine();
        authenticationFailed_ = false;
        if (handleLine(line) == Flow::Close) return;
        // Without the pause, a burst of guesses left behind by a gone peer would all be tried at
        // once; the first refused one ends them, so guessing is never faster than the pace.
        if (authenticationFailed_ && channel_.peerGone()) return;
    }
}

void Session::greet() {
    // A session forced closed before it greeted (its server stopped at once) never opens.
    if (sessionOpen() || forced_.load()) return;
    openTranscript();
    setSessionOpen(true);
    if (tlsBeforeGreeting_ && !upgradeToTls()) {
        // Ends the session as a forced close does: no reply is on its way to linger for.
        forced_.store(true);
        return;
    }
    // Made first either way: POP3's greeting sets the APOP stamp.
    const std::string line = greeting();
    if (applyFault(FaultStage::Greeting)) return;
    reply(line);
}

Flow Session::reply(std::string_view text) {
    channel_.writeReply(text);
    return Flow::Continue;
}

bool Session::upgradeToTls() {
    if (!tlsFactory_) return false;
    const SessionChannel::Upgrade upgrade = channel_.upgrade(tlsFactory_->make());
    if (!upgrade.secure) {
        server_.log("TLS handshake failed: " + upgrade.detail);
        return false;
    }
    server_.log("TLS " + upgrade.detail);
    std::lock_guard lock(channel_.ioLock());
    channel_.transcript().rawLine("<<<<<<<<TLS " + upgrade.detail + ">>>>>>>>\r\n");
    return true;
}

void Session::useFaultRules(std::shared_ptr<const FaultPlan> plan, FaultServer server) {
    faults_ = std::move(plan);
    faultServer_ = server;
}

const FaultRule* Session::faultAt(FaultStage stage, std::string_view user) {
    if (!faults_ || faults_->empty()) return nullptr;
    return faults_->match(faultServer_, stage, user);
}

std::optional<Flow> Session::applyFault(FaultStage stage, std::string_view user) {
    const FaultRule* rule = faultAt(stage, user);
    if (!rule) return std::nullopt;
    return carryOutFault(*rule);
}

std::optional<Flow> Session::carryOutFault(const FaultRule& rule) {
    const std::string stage = "Fault " + std::string(faultStageName(rule.stage)) + ": ";
    const std::string pause = std::to_string(rule.milliseconds);
    switch (rule.outcome) {
        case FaultOutcome::Reply:
            server_.log(stage + "reply " + rule.replyText);
            return reply(rule.replyText);
        case FaultOutcome::Drop:
            server_.log(stage + "drop");
            faultMarker("drop");
            // As after a forced close: no last reply is on its way, so no linger.
            forced_.store(true);
            return Flow::Close;
        case FaultOutcome::Delay:
        case FaultOutcome::Stall: {
            const bool delay = rule.outcome == FaultOutcome::Delay;
            const std::string what = (delay ? "delay " : "stall ") + pause;
            server_.log(stage + what + " ms");
            faultMarker(what);
            pauseForFault(rule.milliseconds, delay);
            if (forced_.load()) return Flow::Close;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Session::faultMarker(const std::string& what) {
    std::lock_guard lock(channel_.ioLock());
    channel_.transcript().rawLine("<<<<<<<<fault " + what + ">>>>>>>>\r\n");
}

void Session::pauseForFault(int milliseconds, bool countsAsWaiting) {
    if (countsAsWaiting) setAwaitingInput(true);
    for (int left = milliseconds; left > 0 && !forced_.load(); left -= kFaultPauseSliceMs)
        platform::sleepMs(std::min(left, kFaultPauseSliceMs));
    if (!countsAsWaiting) return;
    channel_.noteProgress();
    setAwaitingInput(false);
}

void Session::openTranscript() {
    TrafficWindowSink& window = server_.trafficSink();
    if (window.window() != 0) {
        channel_.setTranscript(&window);
        return;
    }
    transcriptFile_.open(server_.tag());
    channel_.setTranscript(&transcriptFile_);
}

void Session::closeSession() {
    if (!sessionOpen()) return;
    // After a forced close there is no last reply on its way to wait for.
    if (!forced_.load()) platform::sleepMs(channel_.pacing().closeLingerMs);
    if (!released_.exchange(true)) releaseProtocolState();
    {
        std::lock_guard lock(channel_.ioLock());
        channel_.transcript().rawLine(kCloseMarker);
        channel_.closeNotify();
        channel_.connection().close();
    }
    transcriptFile_.close();
    setSessionOpen(false);
}

void Session::forceClose() {
    forced_.store(true);
    std::lock_guard lock(forceCloseLock());
    channel_.connection().shutdownBoth();
    // The maildrop is freed now, not when the session thread gets round to its close.
    if (!released_.exchange(true)) releaseProtocolState();
}

}  // namespace marrowin
