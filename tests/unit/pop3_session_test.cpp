// labels: unit
// The POP3 session on a fast-paced engine: what a login leaves behind for SMTP, and the claim
// on the maildrop when a session ends without QUIT.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/relay_gate_fixture.h"

namespace marrowin {
namespace {

using testing_support::freePort;
using testing_support::LoopbackClient;

class Pop3SessionTest : public RelayGateFixture {
  protected:
    void SetUp() override {
        RelayGateFixture::SetUp();
        engine_.state().switches.smtpPopBeforeSmtp.store(true);
        pop3Port_ = freePort();
        engine_.state().server(kPop3)->start(pop3Port_, false);
    }
    void TearDown() override {
        engine_.state().server(kPop3)->close();
        RelayGateFixture::TearDown();
    }

    // Greeted and logged in as pat.
    void logIn(LoopbackClient& client) {
        EXPECT_EQ(client.line().substr(0, 36), "+OK KestreVane POP Server starting. ");
        EXPECT_EQ(client.command("USER pat\r\n"), "+OK Password required for pat.\r\n");
        EXPECT_EQ(client.command("PASS pw\r\n"), "+OK pat has 0 messages in 0 octets.\r\n");
    }

    void logInAndQuit() {
        LoopbackClient client(pop3Port_);
        logIn(client);
        EXPECT_EQ(client.command("QUIT\r\n"), "+OK KestreVane POP server signing off.\r\n");
        EXPECT_TRUE(client.closedSilently());
    }

    bool held() { return engine_.store().findMailbox("pat")->inUse(); }

    // The claim goes at the session's close step, shortly after the connection ends.
    bool releasedSoon() {
        for (int i = 0; i < 500 && held(); ++i) platform::sleepMs(10);
        return !held();
    }

    int pop3Port_ = 0;
};

TEST_F(Pop3SessionTest, LoginAndQuitOpenTheRelayGateFor120Seconds) {
    EXPECT_EQ(rcpt(), kRejected);
    logInAndQuit();
    EXPECT_EQ(rcpt(), kGranted);
    now_ += 100;
    logInAndQuit();  // refreshes the one entry
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 1u);
    now_ += 120;
    EXPECT_EQ(rcpt(), kGranted);
    now_ += 1;
    EXPECT_EQ(rcpt(), kRejected);
}

TEST_F(Pop3SessionTest, OnlyQuitAfterALoginIsRecorded) {
    {
        LoopbackClient client(pop3Port_);
        client.line();
        EXPECT_EQ(client.command("USER pat\r\n"), "+OK Password required for pat.\r\n");
        EXPECT_EQ(client.command("PASS wrong\r\n"),
                  "-ERR [AUTH] Password supplied for pat is incorrect.\r\n");
        EXPECT_EQ(client.command("QUIT\r\n"), "+OK KestreVane POP server signing off.\r\n");
        EXPECT_TRUE(client.closedSilently());
    }
    {
        LoopbackClient client(pop3Port_);
        logIn(client);
    }  // dropped without QUIT
    EXPECT_TRUE(releasedSoon());
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 0u);
    EXPECT_EQ(rcpt(), kRejected);
}

TEST_F(Pop3SessionTest, ClosingTheServerReleasesAHeldMaildrop) {
    LoopbackClient client(pop3Port_);
    logIn(client);
    EXPECT_TRUE(held());
    engine_.state().server(kPop3)->close();
    EXPECT_FALSE(held());
    EXPECT_TRUE(client.closedSilently());
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 0u);
}

}  // namespace
}  // namespace marrowin
