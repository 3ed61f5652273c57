#include "engine/core/session.h"

#include <cxxabi.h>

#include "engine/core/server_control.h"
#include "platform/clock.h"

namespace marrowin {

namespace {
constexpr const char* kCloseMarker = "<<<<<<<<close>>>>>>>>\r\n";
}

Session::Session(ServerControl& server, int descriptor, const sockaddr_storage& peer)
    : server_(server), channel_(server.pacing()), peer_(peer) {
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
        channel_.connection().close();
        throw;
    } catch (...) {
        forceClose();
    }
    // Whatever ended the session, its own thread is the one that closes the descriptor.
    channel_.connection().close();
}

void Session::commandLoop() {
    // A forced close (time-out, server stop) ends the dialogue; lines still queued are dropped.
    while (sessionOpen()) {
        setAwaitingInput(true);
        // The delay paces replies; a gone peer gets none, so what it sent is carried out at once.
        if (!channel_.peerGone()) platform::sleepMs(server_.pacing().commandReadDelayMs);
        std::optional<std::string> line = channel_.readLine();
        setAwaitingInput(false);
        if (handleLine(line) == Flow::Close) return;
    }
}

void Session::greet() {
    if (sessionOpen()) return;
    openTranscript();
    setSessionOpen(true);
    reply(greeting());
}

Flow Session::reply(std::string_view text) {
    channel_.writeReply(text);
    return Flow::Continue;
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
    platform::sleepMs(server_.pacing().closeLingerMs);
    if (!released_.exchange(true)) releaseProtocolState();
    {
        std::lock_guard lock(channel_.ioLock());
        channel_.transcript().rawLine(kCloseMarker);
        channel_.connection().close();
    }
    transcriptFile_.close();
    setSessionOpen(false);
}

void Session::forceClose() {
    if (!sessionOpen()) return;
    std::lock_guard lock(forceCloseLock());
    channel_.connection().shutdownBoth();
    setSessionOpen(false);
    transcriptFile_.close();
    if (!released_.exchange(true)) releaseProtocolState();
}

}  // namespace marrowin
