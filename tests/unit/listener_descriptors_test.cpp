// labels: unit
// A listener that cannot accept for want of descriptors: the queued connection keeps its socket
// readable, so the listener must say so once, pause, and take the client once descriptors are free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "platform/clock.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace {

using namespace marrowin;
using testing_support::RecordingWindow;

constexpr const char* kOutOfDescriptors =
    "SMTP accept...failed: Too many open files; connections wait in the queue";
constexpr const char* kGreeting = "220 KestreVane Server ready ESMTP\r\n";

// Every descriptor this process may still open, held under a lowered limit until destroyed.
class DescriptorFamine {
  public:
    DescriptorFamine() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 2048);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int held; (held = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(held);
    }
    ~DescriptorFamine() {
        for (const int held : held_) close(held);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

  private:
    rlimit saved_{};
    std::vector<int> held_;
};

// A client socket made while descriptors are free, to connect while they are not.
int unconnectedClient() {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{20, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return client;
}

void connectTo(int client, int port) {
    const sockaddr_in address = testing_support::loopbackAddress(port);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

std::string firstLine(int client) {
    std::string text;
    for (char byte; !text.ends_with('\n') && recv(client, &byte, 1, 0) == 1;) text.push_back(byte);
    return text;
}

struct Served {
    RecordingWindow log;  // outlives the engine: its log thread may still be posting a line
    RecordingWindow traffic;
    Engine engine;
    ServerControl& smtp;
    int port = testing_support::freePort();

    explicit Served(const Pacing& pacing) : engine(pacing), smtp(*engine.state().server(kSmtp)) {
        engine.state().attachSystemWindow(log.handle);
        smtp.trafficSink().setWindow(traffic.handle);  // no transcript file to open
        smtp.start(port, false);
        // Also runs the regex code once while descriptors are free: a sanitizer's first check of
        // a type may need one.
        EXPECT_TRUE(log.waitFor("SMTP KestreVane accept port [0-9]+ ready"));
        // And one whole session, destruction included, for the same reason: under a shortage a
        // first check there would find no descriptor and report a healthy object as broken.
        {
            testing_support::LoopbackClient warmUp(port);
            warmUp.line();
        }
        EXPECT_TRUE(log.waitFor("SMTP Session [0-9a-f]{8} close"));
        for (int waited = 0; smtp.registry().count() > 0 && waited < 10000; waited += 10) {
            smtp.registry().reap();
            platform::sleepMs(10);
        }
        platform::sleepMs(200);  // the session thread lets go of its session as it ends
    }
    ~Served() {
        smtp.close();
        engine.state().detachSystemWindow();
    }
};

TEST(ListenerDescriptorsTest, OneLinePerShortageAndTheQueuedClientIsTakenOnceDescriptorsAreFree) {
    Served served(Pacing().scaled(0.02));  // listener turns of 4 ms, pauses of 20 ms
    constexpr int kWarmUp = 1;             // the session Served ran first
    for (int shortage = 1; shortage <= 2; ++shortage) {
        const int client = unconnectedClient();
        {
            DescriptorFamine famine;
            connectTo(client, served.port);
            ASSERT_TRUE(served.log.waitFor(kOutOfDescriptors, shortage));
            platform::sleepMs(300);  // many turns, each finding the socket readable
            EXPECT_EQ(served.log.count(kOutOfDescriptors), shortage);
        }
        EXPECT_EQ(firstLine(client), kGreeting);
        EXPECT_EQ(served.smtp.acceptCount(), kWarmUp + shortage);
        close(client);
        // The next shortage starts with no session still running on a descriptor of its own.
        ASSERT_TRUE(served.log.waitFor("SMTP Session [0-9a-f]{8} close", kWarmUp + shortage));
    }
}

TEST(ListenerDescriptorsTest, TheListenerPausesAfterAShortageAndAStopCutsThePauseShort) {
    Pacing pacing = Pacing().scaled(0.02);
    pacing.acceptRetryMs = 600000;
    Served served(pacing);
    const int client = unconnectedClient();
    {
        DescriptorFamine famine;
        connectTo(client, served.port);
        ASSERT_TRUE(served.log.waitFor(kOutOfDescriptors));
    }
    platform::sleepMs(300);                   // free again, but the listener is still pausing
    EXPECT_EQ(served.smtp.acceptCount(), 1);  // the warm-up session only
    auto closed = std::async(std::launch::async, [&] { served.smtp.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    close(client);
}

}  // namespace
