#include "engine/core/session.h"

#include <cxxabi.h>

#include "engine/core/server_control.h"
#include "platform/clock.h"

namespace marrowin {

namespace {
constexpr const char* kCloseMarker = "<<<<<<<<close>>>>>>>>\r\n";
}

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
    reply(greeting());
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
