// labels: unit concurrency
// Sessions that hang, and shutdowns that must not wait for them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/smtp/smtp_session.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace {

using namespace marrowin;

Pacing fastPacing() {
    return Pacing().scaled(0.02);
}

using testing_support::freePort;
using testing_support::RecordingWindow;

int connectTo(int port) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = testing_support::loopbackAddress(port);
    EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return client;
}

// A session stuck outside any read, as one whose reply never gets through, until it is shut down.
class StuckSession final : public Session {
  public:
    using Session::Session;

  private:
    void greet() override {
        openTranscript();
        setSessionOpen(true);
        pollfd hangUp{channel().connection().descriptor(), POLLRDHUP, 0};
        while (poll(&hangUp, 1, 10) == 0) {
        }
    }
    std::string greeting() override { return {}; }
    Flow handleLine(const std::optional<std::string>&) override { return Flow::Close; }
};

TEST(ServerLifecycleTest, WatchdogExpiresASessionStuckOutsideARead) {
    RecordingWindow log;  // outlives the engine: its log thread may still be posting a line
    Engine engine(fastPacing());
    engine.state().attachSystemWindow(log.handle);
    ServerProfile profile;
    profile.code = kSmtp;
    profile.tag = "SMTP";
    profile.makeSession = [](ServerControl& control, int descriptor, const sockaddr_storage& peer,
                             const PeerNames&) {
        return std::make_shared<StuckSession>(control, descriptor, peer);
    };
    ServerControl server(engine.pacing(), engine.state().systemLog(), std::move(profile));
    const int port = freePort();
    server.start(port, false);
    const int client = connectTo(port);

    ASSERT_TRUE(log.waitFor("SMTP Session [0-9a-f]{8} start"));
    ASSERT_TRUE(log.waitFor("SMTP Session [0-9a-f]{8} Timeout"));
    ASSERT_TRUE(log.waitFor("SMTP Session [0-9a-f]{8} close"));
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);  // the server's side is gone
    close(client);
    server.close();
    engine.state().detachSystemWindow();
}

TEST(ServerLifecycleTest, CloseAndUnloadDoNotWaitForASessionBlockedOnItsWindow) {
    RecordingWindow traffic;
    traffic.holdOn = "220 KestreVane Server ready ESMTP";
    int client;
    {
        Engine engine(fastPacing());
        ServerControl& smtp = *engine.state().server(kSmtp);
        smtp.trafficSink().setWindow(traffic.handle);
        const int port = freePort();
        smtp.start(port, false);
        client = connectTo(port);
        ASSERT_TRUE(traffic.waitForHeld());
        // The session is now inside the window callback; closing must still finish.
        smtp.requestStop();
        smtp.close();
        EXPECT_FALSE(smtp.running());
        traffic.release();
    }  // unload waits for the released session thread
    close(client);
    EXPECT_NE(traffic.text.find("220 KestreVane Server ready ESMTP"), std::string::npos);
}

// Unload gives up on a session that stays in its window past the wait, but the engine stays
// allocated for it: once the window answers, the session ends without touching freed records.
TEST(ServerLifecycleTest, RetiringLeavesTheEngineToASessionThatOutlivesTheWait) {
    RecordingWindow traffic;
    traffic.holdOn = "220 KestreVane Server ready ESMTP";
    Pacing pacing = fastPacing();
    pacing.unloadWaitMs = 200;
    auto* engine = new Engine(pacing);
    ServerControl& smtp = *engine->state().server(kSmtp);
    smtp.trafficSink().setWindow(traffic.handle);
    const int port = freePort();
    smtp.start(port, false);
    const int client = connectTo(port);
    ASSERT_TRUE(traffic.waitForHeld());

    Engine::retire(engine);
    traffic.release();
    EXPECT_TRUE(platform::waitForDetachedThreads(30000));
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
    close(client);
}

TEST(ServerLifecycleTest, BothListenersShareOneRegistryAndCount) {
    RecordingWindow log;  // outlives the engine: its log thread may still be posting a line
    Engine engine(fastPacing());
    engine.state().attachSystemWindow(log.handle);
    ServerControl& pop3 = *engine.state().server(kPop3);
    const int port = freePort();
    pop3.start(port, true);
    const int v4 = connectTo(port);
    int v6 = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(v6, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(log.waitFor("POP3 Session [0-9a-f]{8} start", 2));
    pop3.close();  // the listeners have ended: their counts are in
    EXPECT_EQ(pop3.acceptCount(), 2);
    EXPECT_TRUE(log.waitFor("POP3 Session [0-9a-f]{8} Timeout", 2));
    EXPECT_EQ(pop3.registry().count(), 0u);
    close(v4);
    close(v6);
    engine.state().detachSystemWindow();
}

// Closing a server wakes the watchdogs of both its listeners: with a watchdog sleep far longer
// than the test's limit, a close that waited for either sleep would never finish in time.
TEST(ServerLifecycleTest, CloseWithBothListenersDoesNotWaitOutAWatchdogSleep) {
    Pacing pacing = fastPacing();
    pacing.watchdogWaitMs = 600000;
    pacing.listenerTurnMs = 600000;
    Engine engine(pacing);
    for (bool ipv6 : {false, true}) {
        ServerControl& smtp = *engine.state().server(kSmtp);
        ASSERT_TRUE(smtp.start(freePort(), ipv6));
        platform::sleepMs(50);  // both watchdogs asleep
        auto closing = std::async(std::launch::async, [&] { smtp.close(); });
        EXPECT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "Server close waited for a watchdog, ipv6 " << ipv6;
        closing.wait();
    }
}

}  // namespace
