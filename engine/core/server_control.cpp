#include "engine/core/server_control.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/thread.h"

namespace marrowin {

namespace {

std::string format(const char* pattern, auto... values) {
    char text[600];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// accept(2) errors that leave the connection queued until descriptors or memory are freed.
bool outOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Each write goes out at once. Nagle's algorithm would hold a write that follows one not yet
// acknowledged (a message after its +OK line, the second line of a reply) until the client's
// delayed ACK, 40 ms on Linux: without the designed pauses, that would be the pace.
void sendWithoutDelay(int connection) {
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

ServerControl::ServerControl(const Pacing& pacing, SystemLog& systemLog, ServerProfile profile)
    : madeWith_(pacing),
      pacing_(&pacing),
      systemLog_(systemLog),
      profile_(std::move(profile)),
      registry_(pacing) {}

ServerControl::~ServerControl() {
    close();
    registry_.expireAll();
}

void ServerControl::log(std::string_view text) {
    systemLog_.line(text, profile_.tag);
}

std::shared_ptr<Session> ServerControl::makeSession(int descriptor, const sockaddr_storage& peer,
                                                    const PeerNames& names) {
    return profile_.makeSession(*this, descriptor, peer, names);
}

bool ServerControl::start(int port, bool ipv6) {
    if (running()) return true;
    port &= 0xffff;
    const PacingSetup pacingSetup =
        profile_.pacingAtStart ? profile_.pacingAtStart() : PacingSetup{};
    pacing_.store(pacingSetup.pacing ? pacingSetup.pacing : &madeWith_);
    tls_ = profile_.setUpTls ? profile_.setUpTls() : TlsSetup{};
    if (!tls_.error.empty()) {
        // Never a plain server where a secure one was asked for.
        log(format("KestreVane accept port %d failed: %s", port, tls_.error.c_str()));
        tls_ = {};
        return false;
    }
    ipv6Active_.store(ipv6);
    if (ipv6 && listenV6_.openListening(port, true)) {
        log("IPv6 Ready");
    } else {
        log("IPv4 Ready");
        ipv6Active_.store(false);
    }
    if (!listenV4_.openListening(port, false)) {
        // Without this line a failed start would look like a running server.
        log(format("KestreVane accept port %d failed: %s", port, listenV4_.error().c_str()));
        listenV6_.close();
        return false;
    }
    const int tlsPort = tls_.implicitPort & 0xffff;
    if (tlsPort != 0 && !listenTls_.openListening(tlsPort, false)) {
        log(format("KestreVane accept port %d failed: TLS port %d: %s", port, tlsPort,
                   listenTls_.error().c_str()));
        listenV4_.close();
        listenV6_.close();
        tls_ = {};
        return false;
    }
    // As on the plain port, IPv6 is a bonus: without it the TLS port serves IPv4 alone.
    const bool tlsOnV6 =
        tlsPort != 0 && ipv6Active_.load() && listenTlsV6_.openListening(tlsPort, true);
    // Listening before the ready line goes out, so a client that reads it can connect at once.
    ::listen(listenV4_.descriptor(), SOMAXCONN);
    if (ipv6Active_.load()) ::listen(listenV6_.descriptor(), SOMAXCONN);
    if (tlsPort != 0) ::listen(listenTls_.descriptor(), SOMAXCONN);
    if (tlsOnV6) ::listen(listenTlsV6_.descriptor(), SOMAXCONN);
    if (!tls_.summary.empty()) log(tls_.summary);
    if (!pacingSetup.summary.empty()) log(pacingSetup.summary);
    if (profile_.onStart) profile_.onStart();
    runState_.store(RunState::Running);
    stopEvent_.arm();
    registry_.setStop(false);  // here, not in a listener: a late listener would undo a stop
    listenerThreadV4_ = platform::startLowPriorityThread([this] { listen(listenV4_, false); });
    if (ipv6Active_.load()) {
        listenerThreadV6_ = platform::startLowPriorityThread([this] { listen(listenV6_, false); });
    }
    if (tlsPort != 0) {
        listenerThreadTls_ = platform::startLowPriorityThread([this] { listen(listenTls_, true); });
        if (tlsOnV6) {
            listenerThreadTlsV6_ =
                platform::startLowPriorityThread([this] { listen(listenTlsV6_, true); });
        }
        log(format("KestreVane TLS accept port %d ready...", tlsPort));
    }
    log(format("KestreVane accept port %d ready...", port));
    return true;
}

void ServerControl::close() {
    if (!running()) return;
    runState_.store(RunState::StopRequested);
    stopEvent_.signal();
    if (listenerThreadV4_.joinable()) listenerThreadV4_.join();
    listenV4_.close();
    if (listenerThreadV6_.joinable()) listenerThreadV6_.join();
    listenV6_.close();
    if (listenerThreadTls_.joinable()) listenerThreadTls_.join();
    listenTls_.close();
    if (listenerThreadTlsV6_.joinable()) listenerThreadTlsV6_.join();
    listenTlsV6_.close();
    log("Server Close");
    runState_.store(RunState::Stopped);
}

void ServerControl::requestStop() {
    // Only a running server has a stop to request: a stopped one stays startable.
    RunState running = RunState::Running;
    runState_.compare_exchange_strong(running, RunState::StopRequested);
    stopEvent_.signal();
}

void ServerControl::statusReport() {
    auto line = [this](const std::string& text) {
        log(text);
        platform::sleepMs(pacing().statusLineGapMs);
    };
    line(running() ? "Server: ready" : "Server: closed");
    line(ipv6Active_.load() ? "IPv6: ok" : "IPv6: no");
    line(format("Connect: %d", acceptCount_.load()));
    registry_.reap();
    line(format("Connecting: %d", static_cast<int>(registry_.count())));
    if (profile_.statusLine) line(profile_.statusLine());
    if (running() && (tls_.mode != TlsMode::Off || tls_.implicitPort != 0)) line(tlsStatusLine());
}

// Only a server started with TLS says so: without it the report stays as it always was.
std::string ServerControl::tlsStatusLine() const {
    const char* mode = tls_.mode == TlsMode::Required  ? "required"
                       : tls_.mode == TlsMode::Offered ? "offered"
                                                       : "off";
    if (tls_.implicitPort == 0) return format("TLS: %s", mode);
    return format("TLS: %s, port %d", mode, tls_.implicitPort & 0xffff);
}

void ServerControl::listen(SocketRecord& socket, bool implicitTls) {
    const int descriptor = socket.descriptor();
    registry_.armWake();
    std::thread watchdog = platform::startLowPriorityThread([this] { registry_.watchSessions(); });

    for (;;) {
        pollfd waits[2] = {{stopEvent_.descriptor(), POLLIN, 0}, {descriptor, POLLIN, 0}};
        const int ready = poll(waits, 2, pacing().listenerWaitMs);
        if (runState_.load() == RunState::StopRequested) break;
        const uint32_t turnStart = platform::tickCount();
        if (ready > 0 && (waits[1].revents & POLLIN)) acceptPending(descriptor, implicitTls);
        // A turn lasts the prescribed time including the admission, so a burst of clients is
        // admitted at exactly one per turn.
        const int spent = static_cast<int>(platform::tickCount() - turnStart);
        // A stop cuts the pause short, so closing a server does not wait out a turn.
        stopEvent_.wait(std::max(0, pacing().listenerTurnMs - spent));
    }

    registry_.expireAll();
    registry_.setStop(true);
    registry_.signalWake();
    watchdog.join();
}

void ServerControl::acceptPending(int listening, bool implicitTls) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int connection =
        accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection >= 0) {
        outOfResourcesLogged_.store(false);
        if (pacing().sendAtOnce) sendWithoutDelay(connection);
        admit(connection, peer, implicitTls);
        return;
    }
    const int error = errno;
    if (!outOfResources(error)) return;
    // The connection stays queued and the socket readable, so every turn would fail the same way:
    // one line until an accept works again, and a longer pause that a stop still cuts short.
    if (!outOfResourcesLogged_.exchange(true))
        log(format("accept...failed: %s; connections wait in the queue", std::strerror(error)));
    stopEvent_.wait(pacing().acceptRetryMs);
}

void ServerControl::admit(int descriptor, const sockaddr_storage& peer, bool implicitTls) {
    const PeerNames names = lookupPeerNames(peer);
    log(format("accept...%s [%s]", names.host.c_str(), names.numeric.c_str()));
    std::shared_ptr<Session> session = makeSession(descriptor, peer, names);
    if (implicitTls) session->startTlsBeforeGreeting();
    auto entry = std::make_shared<SessionEntry>(*this, std::move(session));
    // Counted before the session can greet, so a client that has its greeting sees itself counted.
    acceptCount_.fetch_add(1);
    try {
        entry->start();
    } catch (const std::exception& error) {
        // Out of threads (a process limit): this connection is closed with its session, unseen
        // by the counts, and the listener goes on.
        acceptCount_.fetch_sub(1);
        log(format("accept...closed, no session thread: %s", error.what()));
        return;
    }
    registry_.append(std::move(entry));
    registry_.signalWake();
}

}  // namespace marrowin
