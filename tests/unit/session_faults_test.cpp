// labels: unit concurrency
// Clients that vanish, stall or never read, a flood of connections, and shutdown while sessions
// are busy: on a fast-paced engine over real loopback sockets, so the 30-second and 3-minute
// limits take a fraction of a second.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/store/mail_store.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace marrowin {
namespace {

using testing_support::freePort;
using testing_support::LoopbackClient;
using testing_support::RecordingWindow;

using namespace std::chrono_literals;

constexpr const char* kLocal = "@kestrevane.localhost";

Pacing fastPacing() {
    return Pacing().scaled(0.02);
}

// Both servers on one fast engine, every log attached to a recording window.
class SessionFaults : public ::testing::Test {
  protected:
    virtual Pacing pacing() const { return fastPacing(); }

    void SetUp() override {
        engine_ = std::make_unique<Engine>(pacing());
        engine_->state().attachSystemWindow(system_.handle);
        smtp().trafficSink().setWindow(smtpTraffic_.handle);
        pop3().trafficSink().setWindow(pop3Traffic_.handle);
        store().setAccount("alice", "secret");
        smtpPort_ = freePort();
        pop3Port_ = freePort();
        smtp().start(smtpPort_, false);
        pop3().start(pop3Port_, false);
    }
    void TearDown() override { engine_.reset(); }

    ServerControl& smtp() { return *engine_->state().server(kSmtp); }
    ServerControl& pop3() { return *engine_->state().server(kPop3); }
    MailStore& store() { return engine_->store(); }

    // Every session of the server that started has been reported closed.
    bool allSessionsClosed(const std::string& tag) {
        const int started = system_.count(tag + " Session [0-9a-f]{8} start");
        return system_.waitFor(tag + " Session [0-9a-f]{8} close", started);
    }

    std::unique_ptr<LoopbackClient> smtpInTransaction() {
        auto client = std::make_unique<LoopbackClient>(smtpPort_);
        EXPECT_EQ(client->line(), "220 KestreVane Server ready ESMTP\r\n");
        EXPECT_EQ(client->command("HELO tester\r\n").substr(0, 4), "250 ");
        EXPECT_EQ(client->command("MAIL FROM:<a@example.com>\r\n").substr(0, 4), "250 ");
        EXPECT_EQ(client->command(std::string("RCPT TO:<alice") + kLocal + ">\r\n").substr(0, 4),
                  "250 ");
        EXPECT_EQ(client->command("DATA\r\n"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
        return client;
    }

    std::unique_ptr<LoopbackClient> pop3LoggedIn(int receiveBuffer = 0) {
        auto client = std::make_unique<LoopbackClient>(pop3Port_, receiveBuffer);
        EXPECT_EQ(client->line().substr(0, 3), "+OK");
        client->command("USER alice\r\n");
        EXPECT_EQ(client->command("PASS secret\r\n").substr(0, 9), "+OK alice");
        return client;
    }

    // Declared before the engine: its threads may write to them until it is gone.
    RecordingWindow system_;
    RecordingWindow smtpTraffic_;
    RecordingWindow pop3Traffic_;
    std::unique_ptr<Engine> engine_;
    int smtpPort_ = 0;
    int pop3Port_ = 0;
};

// A message is stored only when its end mark arrived. Data cut off by a client that hangs up or
// falls silent past the data time-out is dropped without a success reply, and the session ends.
TEST_F(SessionFaults, MessageDataCutOffIsNeverDelivered) {
    struct Case {
        const char* name;
        bool hangUp;
    };
    for (const Case& c : {Case{"client hangs up", true}, Case{"client falls silent", false}}) {
        SCOPED_TRACE(c.name);
        store().clearMailbox("alice");
        auto client = smtpInTransaction();
        EXPECT_EQ(client->command("first\r\n.\r\n"), "250 2.0.0 Message accepted for delivery\r\n");
        client->command("RSET\r\n");
        client->command("MAIL FROM:<a@example.com>\r\n");
        client->command(std::string("RCPT TO:<alice") + kLocal + ">\r\n");
        EXPECT_EQ(client->command("DATA\r\n").substr(0, 4), "354 ");
        client->send("Subject: cut\r\n\r\npart of a mess");
        if (c.hangUp) {
            client->hangUp();
        } else {
            EXPECT_TRUE(client->closedSilently());
        }
        EXPECT_TRUE(allSessionsClosed("SMTP"));
        EXPECT_EQ(store().countMessages("alice"), 1);
        EXPECT_EQ(store().messageText("alice", 0), "first\r\n.\r\n");
    }
}

// A client that sends commands but never reads: the server's writes give up, the watchdog expires
// the session, and the maildrop is free again afterwards.
TEST_F(SessionFaults, ClientThatNeverReadsIsExpired) {
    const std::string big = std::string(8 << 20, 'x') + "\r\n.\r\n";
    store().send(1, big, "alice", 0);
    {
        auto client = pop3LoggedIn(4096);
        std::string commands;
        for (int i = 0; i < 20; ++i) commands += "RETR 1\r\n";
        client->send(commands);
        EXPECT_TRUE(system_.waitFor("POP3 Session [0-9a-f]{8} Timeout"));
        EXPECT_TRUE(allSessionsClosed("POP3"));
    }
    // The expired session's traffic log still ends with its close line.
    EXPECT_TRUE(pop3Traffic_.waitFor("<<<<<<<<close>>>>>>>>"));
    auto again = pop3LoggedIn();
    // The size a client keeps: without the final "." line.
    EXPECT_EQ(again->command("STAT\r\n"), "+OK 1 " + std::to_string(big.size() - 3) + "\r\n");
    EXPECT_EQ(store().countMessages("alice"), 1);
}

// A client that sent a long line and went away with a reset: the bytes still queued on the
// server's side are not answered piece by piece into the void; the session ends.
TEST_F(SessionFaults, ClientThatResetsIsNotAnsweredFurther) {
    constexpr int kPieces = 40;
    LoopbackClient client(smtpPort_);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    client.send("NOOP\r\n" + std::string(kPieces * 511, 'x'));
    EXPECT_EQ(client.line(), "250 2.0.0 Command ok\r\n");
    client.reset();
    EXPECT_TRUE(allSessionsClosed("SMTP"));
    EXPECT_LT(smtpTraffic_.count("S:500 "), kPieces / 4);
}

// 500 clients connect and hang up at once. Each is admitted in its turn and closed, and the
// server still answers a normal dialogue afterwards.
TEST_F(SessionFaults, FiveHundredConnectionsDroppedAtOnce) {
    constexpr int kConnections = 500;
    {
        std::vector<std::unique_ptr<LoopbackClient>> flood;
        for (int i = 0; i < kConnections; ++i)
            flood.push_back(std::make_unique<LoopbackClient>(smtpPort_));
    }
    EXPECT_TRUE(system_.waitFor("SMTP Session [0-9a-f]{8} start", kConnections));
    EXPECT_TRUE(allSessionsClosed("SMTP"));
    LoopbackClient client(smtpPort_);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    EXPECT_EQ(client.command("NOOP\r\n"), "250 2.0.0 Command ok\r\n");
    EXPECT_EQ(client.command("QUIT\r\n"), "221 2.0.0 Kestrevane closing connection\r\n");
    EXPECT_EQ(smtp().acceptCount(), kConnections + 1);
}

// Guesses written in one burst before the client goes away are not all tried at once: after the
// peer is gone, the first refused one ends the session. A message completed before it stays.
TEST_F(SessionFaults, BurstOfGuessesLeftByAGonePeerStopsAtTheFirstRefusal) {
    const std::string transaction = std::string("MAIL FROM:<g@example.com>\r\nRCPT TO:<alice") +
                                    kLocal + ">\r\nDATA\r\nSubject: guessed\r\n\r\n";
    struct Case {
        const char* name;
        LoopbackClient client;
        std::string opening, guess, right, after;
        RecordingWindow& traffic;
        const char* tried;
    };
    // "\0alice\0wrong" and "\0alice\0secret"
    Case cases[] = {
        {"smtp", LoopbackClient(smtpPort_), "EHLO guesser\r\n" + transaction + "first\r\n.\r\n",
         "AUTH PLAIN AGFsaWNlAHdyb25n\r\n", "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n",
         transaction + "second\r\n.\r\nQUIT\r\n", smtpTraffic_, "C:AUTH "},
        {"pop3", LoopbackClient(pop3Port_), "USER alice\r\n", "PASS wrong\r\n", "PASS secret\r\n",
         "QUIT\r\n", pop3Traffic_, "C:PASS "},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.client.line();
        std::string burst = c.opening;
        for (int i = 0; i < 3000; ++i) burst += c.guess;
        c.client.send(burst + c.right + c.after);
        c.client.hangUp();
    }
    // The start lines come through the SYSTEM log's own thread: wait for them before counting.
    ASSERT_TRUE(system_.waitFor("SMTP Session [0-9a-f]{8} start"));
    ASSERT_TRUE(system_.waitFor("POP3 Session [0-9a-f]{8} start"));
    EXPECT_TRUE(allSessionsClosed("SMTP"));
    EXPECT_TRUE(allSessionsClosed("POP3"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guesses read while the client was still there are paced; none run once it is gone.
        EXPECT_LT(c.traffic.count(c.tried), 100);
    }
    ASSERT_EQ(store().countMessages("alice"), 1);
    EXPECT_EQ(store().messageText("alice", 0), "Subject: guessed\r\n\r\nfirst\r\n.\r\n");
}

// A session that waits for its client or keeps bytes moving is working, however long that takes;
// only one stuck for the stall time is expired. Each case lasts several stall times here.
class WorkingSessions : public SessionFaults {
  protected:
    Pacing pacing() const override {
        Pacing pacing = fastPacing();
        pacing.sendDelayMs = 2;  // 1000 list lines take three stall times
        return pacing;
    }
    std::chrono::milliseconds stall() const {
        return std::chrono::milliseconds(engine_->pacing().stallTimeoutMs);
    }
    // The lines of a multi-line answer up to its end line, which is not counted.
    static int linesUntilEnd(LoopbackClient& client) {
        int lines = 0;
        for (std::string line = client.line(); line != ".\r\n" && !line.empty();
             line = client.line())
            ++lines;
        return lines;
    }
    void expectNoTimeout() { EXPECT_EQ(system_.count("Session [0-9a-f]{8} Timeout"), 0); }
};

// A user types the password at the client's prompt long after the 334 challenge.
TEST_F(WorkingSessions, AuthContinuationAnsweredLateIsStillHeard) {
    LoopbackClient client(smtpPort_);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    client.send("EHLO tester\r\n");
    while (client.line().substr(0, 4) == "250-") {
    }
    EXPECT_EQ(client.command("AUTH PLAIN\r\n"), "334 \r\n");
    std::this_thread::sleep_for(3 * stall());
    // "\0alice\0secret"
    EXPECT_EQ(client.command("AGFsaWNlAHNlY3JldA==\r\n"),
              "235 2.0.0 Authentication successful\r\n");
    expectNoTimeout();
}

TEST_F(WorkingSessions, ListAndUidlOfAThousandMessagesComplete) {
    for (int i = 0; i < 10; ++i) store().send(100, "Subject: many\r\n\r\nbody\r\n", "alice", 0);
    auto client = pop3LoggedIn();
    EXPECT_EQ(client->command("LIST\r\n").substr(0, 9), "+OK 1000 ");
    EXPECT_EQ(linesUntilEnd(*client), 1000);
    EXPECT_EQ(client->command("UIDL\r\n").substr(0, 3), "+OK");
    EXPECT_EQ(linesUntilEnd(*client), 1000);
    EXPECT_EQ(client->command("NOOP\r\n"), "+OK Command ok\r\n");
    expectNoTimeout();
}

// 10 MB read in small sips over several stall times: the bytes move, so the whole message comes.
TEST_F(WorkingSessions, SlowReaderGetsTheWholeMessage) {
    std::string text(10 << 20, 'z');
    for (size_t at = 76; at < text.size(); at += 78) text.replace(at, 2, "\r\n");
    text += "\r\n.\r\n";
    store().send(1, text, "alice", 0);
    // Only the sending is measured: copying 10 MB into the traffic window is not moving bytes.
    engine_->state().switches.pop3LogMailBody.store(false);
    auto client = pop3LoggedIn(16 << 10);
    const std::string header = client->command("RETR 1\r\n");
    ASSERT_EQ(header.substr(0, 4), "+OK ");
    std::string received;
    char block[16 << 10];
    const auto started = std::chrono::steady_clock::now();
    while (!received.ends_with("\r\n.\r\n")) {
        const ssize_t got = recv(client->descriptor(), block, sizeof block, 0);
        if (got <= 0) break;
        received.append(block, static_cast<size_t>(got));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
    EXPECT_GT(std::chrono::steady_clock::now() - started, stall());
    expectNoTimeout();
}

// A session stuck in its traffic window is expired once by the watchdog; stopping the server
// afterwards does not report it timed out again.
TEST_F(WorkingSessions, StuckSessionIsTimedOutOnce) {
    smtpTraffic_.holdOn = "STUCK";
    LoopbackClient client(smtpPort_);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    client.send("NOOP STUCK\r\n");
    ASSERT_TRUE(smtpTraffic_.waitForHeld());
    ASSERT_TRUE(system_.waitFor("SMTP Session [0-9a-f]{8} Timeout"));
    smtp().requestStop();
    smtp().close();
    smtpTraffic_.release();
    EXPECT_TRUE(smtpTraffic_.waitFor("<<<<<<<<close>>>>>>>>"));
    EXPECT_TRUE(client.closedSilently());
    EXPECT_EQ(system_.count("SMTP Session [0-9a-f]{8} Timeout"), 1);
}

// For shutdown, nothing may end on its own first: data and write time-outs as shipped, and a
// watchdog that does not expire a session whose writes hang.
class ShutdownUnderLoad : public SessionFaults {
  protected:
    Pacing pacing() const override {
        Pacing pacing = fastPacing();
        pacing.dataTimeoutMs = Pacing().dataTimeoutMs;
        pacing.writeTimeoutMs = Pacing().writeTimeoutMs;
        pacing.stallTimeoutMs = 24 * 60 * 60 * 1000;
        return pacing;
    }
    // The stuck RETR's body is not copied to the traffic window: on a busy machine a session
    // thread at the lowest priority can spend longer on that copy than unload waits for it.
    void SetUp() override {
        SessionFaults::SetUp();
        engine_->state().switches.pop3LogMailBody.store(false);
    }
};

// Closing both servers and unloading while one session waits in the middle of DATA, one is
// stuck sending a RETR to a client that does not read, and one is blocked in its traffic
// window: the servers close without waiting for the window, every session is timed out, nothing
// half-received is stored, and unload finishes once the window answers.
TEST_F(ShutdownUnderLoad, SessionsMidDataMidRetrAndInASlowWindow) {
    store().send(1, std::string(8 << 20, 'y') + "\r\n.\r\n", "alice", 0);
    const int32_t storedBefore = store().countMessages("alice");

    auto midData = smtpInTransaction();
    midData->send("Subject: never finished\r\n\r\nhalf");

    auto midRetr = pop3LoggedIn(4096);
    midRetr->send("RETR 1\r\n");
    ASSERT_TRUE(pop3Traffic_.waitFor("S:\\+OK 8388610 octets"));

    smtpTraffic_.holdOn = "SLOW";
    LoopbackClient blocked(smtpPort_);
    EXPECT_EQ(blocked.line(), "220 KestreVane Server ready ESMTP\r\n");
    blocked.send("NOOP SLOW\r\n");
    ASSERT_TRUE(smtpTraffic_.waitForHeld());

    // The panel's order: request stop for both, then close POP3 and SMTP.
    auto closing = std::async(std::launch::async, [this] {
        pop3().requestStop();
        smtp().requestStop();
        pop3().close();
        smtp().close();
    });
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "close waited for a session";
    EXPECT_TRUE(system_.waitFor("SMTP Session [0-9a-f]{8} Timeout", 2));
    EXPECT_TRUE(system_.waitFor("POP3 Session [0-9a-f]{8} Timeout", 1));
    EXPECT_TRUE(system_.waitFor("(SMTP|POP3) Server Close", 2));
    EXPECT_EQ(store().countMessages("alice"), storedBefore);

    smtpTraffic_.release();
    auto unloading = std::async(std::launch::async, [this] { engine_.reset(); });
    ASSERT_EQ(unloading.wait_for(30s), std::future_status::ready) << "unload did not finish";
    EXPECT_TRUE(midData->closedSilently());
    EXPECT_TRUE(blocked.closedSilently());
}

}  // namespace
}  // namespace marrowin
